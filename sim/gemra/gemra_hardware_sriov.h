// The SR-IOV side of the simulated fespo: its capability in configuration space, the VF
// register windows behind the capability's VF BARs, the PF/VF mailbox of each VF and the
// VF statistics counters.
#pragma once

#include <cstdint>

namespace sim {

// The capability sits at 0x160 of configuration space (offsets are bytes of that space).
constexpr uint32_t GEMRA_SRIOV_CAPABILITY = 0x160;
constexpr uint16_t GEMRA_SRIOV_ID = 0x0010;
constexpr uint32_t GEMRA_SRIOV_CONTROL = 0x168;
constexpr uint32_t GEMRA_SRIOV_VF_ENABLE = 1u << 0;
constexpr uint32_t GEMRA_SRIOV_VF_MEMORY = 1u << 3;
constexpr uint32_t GEMRA_SRIOV_INITIAL_VFS = 0x16C;
constexpr uint32_t GEMRA_SRIOV_TOTAL_VFS = 0x16E;
constexpr uint32_t GEMRA_SRIOV_NUM_VFS = 0x170;
constexpr uint32_t GEMRA_SRIOV_FIRST_OFFSET = 0x174;
constexpr uint32_t GEMRA_SRIOV_STRIDE = 0x176;
constexpr uint32_t GEMRA_SRIOV_VF_DEVICE = 0x17A;
constexpr uint32_t GEMRA_SRIOV_PAGE_SIZES = 0x17C;
constexpr uint32_t GEMRA_SRIOV_PAGE_SIZE = 0x180;
constexpr uint32_t GEMRA_SRIOV_VF_BAR0 = 0x184;
constexpr uint32_t GEMRA_SRIOV_VF_BAR3 = 0x190;
// What the device offers: eight VFs from routing offset 0x80, two apart, device ID 0x10CA,
// 4 KiB pages (the page size field counts 4 KiB units).
constexpr uint16_t GEMRA_SRIOV_VFS = 8;
constexpr uint16_t GEMRA_SRIOV_OFFSET = 0x80;
constexpr uint16_t GEMRA_SRIOV_STRIDE_VALUE = 2;
constexpr uint16_t GEMRA_SRIOV_VF_DEVICE_ID = 0x10CA;
constexpr uint32_t GEMRA_SRIOV_SUPPORTED_PAGES = 0x553;
constexpr uint32_t GEMRA_SRIOV_PAGE_UNIT = 4096;
constexpr uint32_t GEMRA_SRIOV_BAR_MASK = ~0xFu;
// A VF's register window: at least 16 KiB apart, its BAR 3 window two strides apart.
constexpr uint32_t GEMRA_VF_WINDOW = 0x4000;
constexpr uint32_t GEMRA_VF_BAR3_STRIDES = 2;

// Where a VF's own registers live in its parent's register file (each VF a block).
constexpr uint32_t GEMRA_VF_FILE_BASE = 0x40000000;
constexpr uint32_t GEMRA_VF_FILE_STRIDE = 0x10000;
constexpr uint32_t GEMRA_VF_FILE_BAR3 = 0x8000;  // its BAR 3 window, after its registers
constexpr uint32_t GEMRA_VF_FILE_LAST_REQUEST = 0x4000;  // the VF's last message, as the PF got it

// VF registers (offsets in its window).
constexpr uint32_t GEMRA_VF_CTRL = 0x0000;
constexpr uint32_t GEMRA_VF_CTRL_RESET = 1u << 26;
constexpr uint32_t GEMRA_VF_STATUS = 0x0008;
constexpr uint32_t GEMRA_VF_MAILBOX_MEMORY = 0x0800;
constexpr uint32_t GEMRA_VF_MAILBOX = 0x0C40;
// Its statistics: 32-bit counters that run freely and wrap; the VF cannot write them.
constexpr uint32_t GEMRA_VF_GPRC = 0x0F10;
constexpr uint32_t GEMRA_VF_GPTC = 0x0F14;
constexpr uint32_t GEMRA_VF_GORC = 0x0F18;
constexpr uint32_t GEMRA_VF_GOTC = 0x0F34;
constexpr uint32_t GEMRA_VF_MPRC = 0x0F3C;
constexpr uint32_t GEMRA_VF_COUNTERS[] = {GEMRA_VF_GPRC, GEMRA_VF_GPTC, GEMRA_VF_GORC, GEMRA_VF_GOTC, GEMRA_VF_MPRC};

// The VF's mailbox control: request, acknowledgement, the VF owns the buffer, a PF message,
// a PF acknowledgement, PF reset in progress, reset done; the events but RSTI clear on read.
constexpr uint32_t GEMRA_VF_REQ = 1u << 0;
constexpr uint32_t GEMRA_VF_ACK = 1u << 1;
constexpr uint32_t GEMRA_VF_VFU = 1u << 2;
constexpr uint32_t GEMRA_VF_PFSTS = 1u << 4;
constexpr uint32_t GEMRA_VF_PFACK = 1u << 5;
constexpr uint32_t GEMRA_VF_RSTI = 1u << 6;
constexpr uint32_t GEMRA_VF_RSTD = 1u << 7;
constexpr uint32_t GEMRA_VF_READ_TO_CLEAR = 0xB0;
constexpr uint32_t GEMRA_VF_VISIBLE = GEMRA_VF_VFU | 0xF0;

// The PF's side: its control of VF n, the VFs' request (bit n) and acknowledgement (bit
// 16 + n) causes and their function-level resets (bit n), both cleared by writing 1; the
// message memory of VF n.
constexpr uint32_t GEMRA_PF_MAILBOX = 0x0C00;
constexpr uint32_t GEMRA_PF_STS = 1u << 0;
constexpr uint32_t GEMRA_PF_ACK = 1u << 1;
constexpr uint32_t GEMRA_PF_PFU = 1u << 3;
constexpr uint32_t GEMRA_MBVFICR = 0x0C80;
constexpr uint32_t GEMRA_MBVFICR_ACK_SHIFT = 16;
constexpr uint32_t GEMRA_VFLRE = 0x0C88;
constexpr uint32_t GEMRA_PF_MAILBOX_MEMORY = 0x0800;
constexpr uint32_t GEMRA_MAILBOX_WORDS = 16;
constexpr uint32_t GEMRA_MAILBOX_BYTES = 4 * GEMRA_MAILBOX_WORDS;

// The PF's agent answers the VF message set itself (the message type in bits 0-15 of word
// 0; ACK bit 31, NACK bit 30, clear-to-send bit 29): the reset with the VF's address (its
// receive-address entry, the VF number), and the set-up messages with ACK and CTS. Other
// messages stay for the PF's driver.
constexpr uint32_t GEMRA_VF_MSG_TYPE_MASK = 0xFFFF;
constexpr uint32_t GEMRA_VF_MSG_RESET = 1;
constexpr uint32_t GEMRA_VF_MSG_LAST_ANSWERED = 6;
constexpr uint32_t GEMRA_VF_MSG_ACK = 1u << 31;
constexpr uint32_t GEMRA_VF_MSG_NACK = 1u << 30;
constexpr uint32_t GEMRA_VF_MSG_CTS = 1u << 29;
constexpr uint32_t GEMRA_RAL(uint32_t Index) { return 0x05400 + 8 * Index; }

// The VFs' data path. Each VF has two queues a side, their ring blocks in its window where
// the PF has its queues 0 and 1. VF n transmits while the PF lets it (bit n of VFTE; no
// queue enable asked, as for the PF) and receives while bit n of VFRE and its receive
// queue's enable are set. A frame whose destination a receive-address entry holds goes to
// the pool that entry names (bits 18-25 of its high register, pool n VF n) when that VF
// receives; any other frame to the PF.
constexpr uint32_t GEMRA_VF_QUEUES = 2;
constexpr uint32_t GEMRA_VF_QUEUE_CONTROL = 0x28;
constexpr uint32_t GEMRA_VF_QUEUE_ENABLE = 1u << 25;
constexpr uint32_t GEMRA_VFRE = 0x0C8C;
constexpr uint32_t GEMRA_VFTE = 0x0C90;
constexpr uint32_t GEMRA_RECEIVE_ADDRESSES = 16;

}  // namespace sim
