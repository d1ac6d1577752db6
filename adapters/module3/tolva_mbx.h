// The `tolva` layer's mailbox between a physical function and each of its virtual
// functions: the entry points that dispatch through the per-VF operation sets, the PF-side
// and VF-side operations of the legacy and the acknowledged protocol, and the parameter
// routines that fill the sets.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

constexpr int32_t TOLVA_ERR_MBX = -41;        // the mailbox condition is not met
constexpr int32_t TOLVA_ERR_MBX_NOMSG = -42;  // no message to read
constexpr int32_t TOLVA_ERR_TIMEOUT = -43;    // a lock or poll timed out

constexpr uint16_t TOLVA_VFMAILBOX_SIZE = 16;  // words
constexpr uint32_t TOLVA_VF_INIT_TIMEOUT = 2000;
constexpr uint32_t TOLVA_VF_MBX_INIT_DELAY = 500;  // us

// Registers of the mailbox (n: the VF number).
constexpr uint32_t TOLVA_PFMAILBOX(uint32_t Vf) { return 0x04B00 + 4 * Vf; }
constexpr uint32_t TOLVA_PFMBMEM(uint32_t Vf) { return 0x13000 + 64 * Vf; }
constexpr uint32_t TOLVA_PFMBICR(uint32_t Index) { return 0x00710 + 4 * Index; }
constexpr uint32_t TOLVA_PFVFLRE(uint32_t Index) { return 0x00700 + 4 * Index; }
constexpr uint32_t TOLVA_PFVFLREC(uint32_t Index) { return 0x00700 + 4 * Index; }
constexpr uint32_t TOLVA_VFMAILBOX = 0x002FC;
constexpr uint32_t TOLVA_VFMBMEM = 0x00200;

constexpr uint32_t TOLVA_PFMAILBOX_STS = 0x01;  // message ready for the VF
constexpr uint32_t TOLVA_PFMAILBOX_ACK = 0x02;  // the VF's message taken
constexpr uint32_t TOLVA_PFMAILBOX_PFU = 0x08;  // buffer owned by the PF
constexpr uint32_t TOLVA_VFMAILBOX_REQ = 0x01;
constexpr uint32_t TOLVA_VFMAILBOX_ACK = 0x02;
constexpr uint32_t TOLVA_VFMAILBOX_VFU = 0x04;
constexpr uint32_t TOLVA_VFMAILBOX_PFU = 0x08;
constexpr uint32_t TOLVA_VFMAILBOX_PFSTS = 0x10;
constexpr uint32_t TOLVA_VFMAILBOX_PFACK = 0x20;
constexpr uint32_t TOLVA_VFMAILBOX_RSTI = 0x40;
constexpr uint32_t TOLVA_VFMAILBOX_RSTD = 0x80;
constexpr uint32_t TOLVA_VFMAILBOX_R2C_BITS = 0xB0;

// Entry points (mbx_id: the operation set; 0 on a VF).
int32_t tolva_read_mbx(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId);
int32_t tolva_write_mbx(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId);
int32_t tolva_check_for_msg(tolva_hw* hw, uint16_t MbxId);
int32_t tolva_check_for_ack(tolva_hw* hw, uint16_t MbxId);
int32_t tolva_check_for_rst(tolva_hw* hw, uint16_t MbxId);
int32_t tolva_clear_mbx(tolva_hw* hw, uint16_t MbxId);
int32_t tolva_poll_mbx(tolva_hw* hw, uint32_t* Message, uint16_t Size, uint16_t MbxId);

// Parameter routines: the common parameters and the operation sets of either side.
void tolva_init_mbx_params_vf(tolva_hw* hw);
void tolva_init_mbx_params_vf_acked(tolva_hw* hw);
void tolva_init_mbx_params_pf(tolva_hw* hw);
void tolva_init_mbx_params_pf_id(tolva_hw* hw, uint16_t VfNumber);
void tolva_init_mbx_params_pf_id_acked(tolva_hw* hw, uint16_t VfNumber);
// The PF parameter routine in the init_params slot of all 64 sets (the set-ups from pavil on).
void tolva_install_mbx_params_pf(tolva_hw* hw);
