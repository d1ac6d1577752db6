// The mailbox between a physical function and its virtual functions: the API both sides
// use (the mailbox index is the VF number on the PF, 0 on a VF), the posted (polling)
// transfers, and the register protocols of the two sides. Every failure is -15.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

constexpr uint16_t GEMRA_VFMAILBOX_SIZE = 16;  // 32-bit words, both sides
constexpr uint32_t GEMRA_VF_MBX_INIT_TIMEOUT = 2000;  // polls, set by the VF's reset

// Physical-function registers: the control of VF n, the VFs' request (bit n) and
// acknowledgement (bit 16 + n) causes, their function-level resets, VF n's memory.
constexpr uint32_t GEMRA_PFMAILBOX(uint32_t Vf) { return 0x0C00 + 4 * Vf; }
constexpr uint32_t GEMRA_MBVFICR = 0x0C80;
constexpr uint32_t GEMRA_VFLRE = 0x0C88;
constexpr uint32_t GEMRA_VMBMEM(uint32_t Vf) { return 0x0800 + 64 * Vf; }
constexpr uint32_t GEMRA_PFMAILBOX_STS = 0x01;
constexpr uint32_t GEMRA_PFMAILBOX_ACK = 0x02;
constexpr uint32_t GEMRA_PFMAILBOX_PFU = 0x08;
constexpr uint32_t GEMRA_MBVFICR_VFACK_SHIFT = 16;
// The cause register's request and acknowledgement bits serve 16 VFs, and the PF's
// controls and message memories are laid out for as many.
constexpr uint16_t GEMRA_PF_MAILBOXES = 16;

// Virtual-function registers: the mailbox control and the message memory.
constexpr uint32_t GEMRA_VFMAILBOX = 0x0C40;
constexpr uint32_t GEMRA_VFMAILBOX_MEMORY = 0x0800;
constexpr uint32_t GEMRA_VFMAILBOX_REQ = 0x01;
constexpr uint32_t GEMRA_VFMAILBOX_ACK = 0x02;
constexpr uint32_t GEMRA_VFMAILBOX_VFU = 0x04;
constexpr uint32_t GEMRA_VFMAILBOX_PFSTS = 0x10;
constexpr uint32_t GEMRA_VFMAILBOX_PFACK = 0x20;
constexpr uint32_t GEMRA_VFMAILBOX_RSTI = 0x40;
constexpr uint32_t GEMRA_VFMAILBOX_RSTD = 0x80;
constexpr uint32_t GEMRA_VFMAILBOX_R2C_BITS = 0xB0;

// The API.
int32_t gemra_read_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t gemra_write_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t gemra_check_for_msg(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_check_for_ack(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_check_for_rst(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_poll_for_msg(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_poll_for_ack(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_read_posted_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t gemra_write_posted_mbx(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t gemra_init_mbx_params_pf(gemra_hw* hw);
int32_t gemra_init_mbx_params_vf(gemra_hw* hw);

// The physical function's register protocol.
int32_t gemra_check_for_msg_pf(gemra_hw* hw, uint16_t vf_number);
int32_t gemra_check_for_ack_pf(gemra_hw* hw, uint16_t vf_number);
int32_t gemra_check_for_rst_pf(gemra_hw* hw, uint16_t vf_number);
int32_t gemra_obtain_mbx_lock_pf(gemra_hw* hw, uint16_t vf_number);
int32_t gemra_write_mbx_pf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf_number);
int32_t gemra_read_mbx_pf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t vf_number);

// The virtual function's register protocol.
uint32_t gemra_read_v2p_mailbox(gemra_hw* hw);
int32_t gemra_check_for_bit_vf(gemra_hw* hw, uint32_t mask);
int32_t gemra_check_for_msg_vf(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_check_for_ack_vf(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_check_for_rst_vf(gemra_hw* hw, uint16_t mbx_id);
int32_t gemra_obtain_mbx_lock_vf(gemra_hw* hw);
int32_t gemra_write_mbx_vf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
int32_t gemra_read_mbx_vf(gemra_hw* hw, uint32_t* msg, uint16_t size, uint16_t mbx_id);
