// Register offsets (BAR 0) and their fields as the `qorv` layer uses them.
#pragma once

#include <cstdint>

// ---- identity ----
constexpr uint32_t QORV_PFGEN_PORTNUM = 0x001C0480;  // bits 0-1: the port
constexpr uint32_t QORV_PFGEN_PORTNUM_MASK = 0x3;
constexpr uint32_t QORV_GLPCI_CAPSUP = 0x000BE4A8;
constexpr uint32_t QORV_GLPCI_CAPSUP_ARI_EN = 0x10;
constexpr uint32_t QORV_PF_FUNC_RID = 0x0009C000;  // the PF's requester ID
constexpr uint32_t QORV_PF_FUNC_RID_ARI_MASK = 0xFF;
constexpr uint32_t QORV_PF_FUNC_RID_MASK = 0x7;
constexpr uint32_t QORV_GLGEN_FPGA = 0x00078E8C;   // bit 1 set by the FPGA reset
constexpr uint32_t QORV_GLGEN_FPGA_RESET_BIT = 0x2;

// ---- resets ----
constexpr uint32_t QORV_GLGEN_RSTCTL = 0x000B8180;  // bits 0-5: global-reset delay, 100 ms units
constexpr uint32_t QORV_GLGEN_RSTCTL_GRSTDEL_MASK = 0x3F;
constexpr uint32_t QORV_GLGEN_RSTAT = 0x000B8188;   // bits 0-1: device reset state
constexpr uint32_t QORV_GLGEN_RSTAT_DEVSTATE_MASK = 0x3;
constexpr uint32_t QORV_GLNVM_ULD = 0x000B6008;
constexpr uint32_t QORV_GLNVM_ULD_CORER_DONE = 0x08;
constexpr uint32_t QORV_GLNVM_ULD_GLOBR_DONE = 0x10;
constexpr uint32_t QORV_PFGEN_CTRL = 0x00092400;  // bit 0: PF software reset
constexpr uint32_t QORV_PFGEN_CTRL_PFSWR = 0x1;

// ---- interrupts and queues of the PF ----
constexpr uint32_t QORV_GLPCI_CNF2 = 0x000BE494;  // bits 2-12 PF, 13-23 VF interrupt counts
constexpr uint32_t QORV_PFLAN_QALLOC = 0x001C0400;
constexpr uint32_t QORV_PF_VT_PFALLOC = 0x001C0500;
constexpr uint32_t QORV_ALLOC_VALID = 0x80000000;
constexpr uint32_t QORV_PFINT_ICR0_ENA = 0x00038800;
constexpr uint32_t QORV_PFINT_DYN_CTLN = 0x00034800;  // + 4 n
constexpr uint32_t QORV_PFINT_LNKLST0 = 0x00038500;
constexpr uint32_t QORV_PFINT_LNKLSTN = 0x00035000;  // + 4 n
constexpr uint32_t QORV_VPINT_LNKLST0 = 0x0002A800;  // + 4 VF
constexpr uint32_t QORV_VPINT_LNKLSTN = 0x00025000;  // + 4 n
constexpr uint32_t QORV_GLLAN_TXPRE_QDIS = 0x000E6500;  // + 4 (queue / 128)
constexpr uint32_t QORV_GLLAN_TXPRE_QDIS_QINDX_MASK = 0x7FF;
constexpr uint32_t QORV_GLLAN_TXPRE_QDIS_SET_QDIS = 0x40000000;
constexpr uint32_t QORV_GLLAN_TXPRE_QDIS_CLEAR_QDIS = 0x80000000;
constexpr uint32_t QORV_QINT_TQCTL = 0x0003C000;  // + 4 n
constexpr uint32_t QORV_QTX_ENA = 0x00100000;
constexpr uint32_t QORV_QINT_RQCTL = 0x0003A000;
constexpr uint32_t QORV_QRX_ENA = 0x00120000;

// ---- NVM ----
constexpr uint32_t QORV_GLNVM_GENS = 0x000B6100;  // bits 5-7: Shadow RAM size exponent
constexpr uint32_t QORV_GLNVM_GENS_SR_SIZE_SHIFT = 5;
constexpr uint32_t QORV_GLNVM_GENS_SR_SIZE_MASK = 0x7;
constexpr uint32_t QORV_GLNVM_FLA = 0x000B6108;  // bit 6 set: normal mode
constexpr uint32_t QORV_GLNVM_FLA_LOCKED = 0x40;
constexpr uint32_t QORV_GLNVM_SRCTL = 0x000B6110;
constexpr uint32_t QORV_GLNVM_SRCTL_ADDR_SHIFT = 14;
constexpr uint32_t QORV_GLNVM_SRCTL_START = 0x40000000;
constexpr uint32_t QORV_GLNVM_SRCTL_DONE = 0x80000000;
constexpr uint32_t QORV_GLNVM_SRDATA = 0x000B6114;  // bits 16-31: the word read
constexpr uint32_t QORV_GLNVM_SRDATA_SHIFT = 16;
constexpr uint32_t QORV_GLVFGEN_TIMER = 0x000881BC;  // free-running µs

// ---- ports and filters ----
constexpr uint32_t QORV_PRTGEN_CNF = 0x000B8120;  // + 4 k; bit 0 clear: port k enabled
constexpr uint32_t QORV_PRTGEN_CNF_PORT_DIS = 0x1;
constexpr uint32_t QORV_PFQF_FDALLOC = 0x000C20D0;  // low 16 bits: filter space
constexpr uint32_t QORV_PFQF_CTL_0 = 0x001C0AC0;

// ---- admin-queue register sets ----
struct qorv_adminq_regs {
    uint32_t asq_base_low, asq_base_high, asq_len, asq_head, asq_tail;
    uint32_t arq_base_low, arq_base_high, arq_len, arq_head, arq_tail;
};
constexpr qorv_adminq_regs QORV_PF_ADMINQ_REGS = {0x00080000, 0x00080100, 0x00080200, 0x00080300, 0x00080400,
                                                  0x00080080, 0x00080180, 0x00080280, 0x00080380, 0x00080480};
constexpr qorv_adminq_regs QORV_TOOLS_ADMINQ_REGS = {0x00080040, 0x00080140, 0x00080240, 0x00080340, 0x00080440,
                                                     0x000800C0, 0x000801C0, 0x000802C0, 0x000803C0, 0x000804C0};
constexpr qorv_adminq_regs QORV_VF_ADMINQ_REGS = {0x00007C00, 0x00007800, 0x00006800, 0x00006400, 0x00008400,
                                                  0x00006C00, 0x00006000, 0x00008000, 0x00007400, 0x00007000};
constexpr uint32_t QORV_AQ_LEN_ENABLE = 0x80000000;
constexpr uint32_t QORV_AQ_LEN_CRITICAL = 0x40000000;  // send length: the firmware's critical error
constexpr uint32_t QORV_AQ_HEAD_MASK = 0x3FF;         // receive head: the firmware's position
