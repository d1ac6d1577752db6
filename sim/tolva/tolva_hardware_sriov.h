// The module-3 physical function's SR-IOV capability as the simulated device shows it, and
// the PF/VF mailbox and the VF register space behind the PF's registers.
#pragma once

#include <cstdint>

namespace sim {

// The capability sits at a fixed place of configuration space on pavil and Pemra.
constexpr uint32_t TOLVA_SRIOV_CAPABILITY = 0x160;
constexpr uint16_t TOLVA_SRIOV_ID = 0x0010;
constexpr uint32_t TOLVA_SRIOV_CONTROL = 0x168;
constexpr uint16_t TOLVA_SRIOV_VF_ENABLE = 0x1;
constexpr uint32_t TOLVA_SRIOV_INITIAL_VFS = 0x16C;
constexpr uint32_t TOLVA_SRIOV_TOTAL_VFS = 0x16E;
constexpr uint32_t TOLVA_SRIOV_NUM_VFS = 0x170;
constexpr uint32_t TOLVA_SRIOV_FIRST_OFFSET = 0x174;
constexpr uint32_t TOLVA_SRIOV_STRIDE = 0x176;
constexpr uint32_t TOLVA_SRIOV_VF_DEVICE = 0x17A;
constexpr uint16_t TOLVA_SRIOV_VFS = 64;
constexpr uint16_t TOLVA_SRIOV_OFFSET = 0x180;
constexpr uint16_t TOLVA_SRIOV_STRIDE_VALUE = 2;
// VF BARs 0 and 3 (64-bit memory); 64 VFs of 16 KiB each take 1 MiB, a function's two 2 MiB.
constexpr uint32_t TOLVA_SRIOV_VF_BAR0 = 0x184;
constexpr uint32_t TOLVA_SRIOV_VF_BAR3 = 0x190;
constexpr uint32_t TOLVA_SRIOV_VF_BAR_64BIT = 0x4;
constexpr uint32_t TOLVA_SRIOV_VF_BAR_DISTANCE = 0x01000000;
constexpr uint32_t TOLVA_SRIOV_VF_BAR_SPAN = 0x00200000;

// The mailbox of VF n: its 16-word memory, the PF's and the VF's control registers (the
// VF's as the PF's register file holds it), and the PF's cause registers (16 VFs each:
// bits 15:0 a message, bits 31:16 an acknowledgement; cleared by writing 1).
constexpr uint32_t TOLVA_MAILBOX_VFS = 64;
constexpr uint32_t TOLVA_MAILBOX_WORDS = 16;
constexpr uint32_t TOLVA_PF_MAILBOX = 0x04B00;
constexpr uint32_t TOLVA_VF_MAILBOX = 0x04C00;
constexpr uint32_t TOLVA_MAILBOX_MEMORY = 0x13000;
constexpr uint32_t TOLVA_MAILBOX_ICR = 0x00710;
// VF n's control register in the PF's file: bit 26 resets the VF (its mailbox then
// shows reset done).
constexpr uint32_t TOLVA_VF_CONTROL = 0x00300;
constexpr uint32_t TOLVA_VF_CONTROL_RESET = 1u << 26;
// The VFs' function-level reset causes, 32 VFs each; cleared by writing 1.
constexpr uint32_t TOLVA_VF_RESET_CAUSE = 0x00700;
constexpr uint32_t TOLVA_MAILBOX_ICR_COUNT = 4;
constexpr uint32_t TOLVA_MAILBOX_ACK_SHIFT = 16;
// PF control: message ready for the VF, the VF's message taken, the VF owns the buffer
// (as read), the PF owns it.
constexpr uint32_t TOLVA_PF_STS = 0x01;
constexpr uint32_t TOLVA_PF_ACK = 0x02;
constexpr uint32_t TOLVA_PF_VFU = 0x04;
constexpr uint32_t TOLVA_PF_PFU = 0x08;
// VF control: request, acknowledgement, VF owns, PF owns (as read), PF message waiting,
// PF acknowledged, reset in progress, reset done; the last three but one clear when read.
constexpr uint32_t TOLVA_VF_REQ = 0x01;
constexpr uint32_t TOLVA_VF_ACK = 0x02;
constexpr uint32_t TOLVA_VF_VFU = 0x04;
constexpr uint32_t TOLVA_VF_PFU = 0x08;
constexpr uint32_t TOLVA_VF_PFSTS = 0x10;
constexpr uint32_t TOLVA_VF_PFACK = 0x20;
constexpr uint32_t TOLVA_VF_RSTI = 0x40;
constexpr uint32_t TOLVA_VF_RSTD = 0x80;
constexpr uint32_t TOLVA_VF_READ_TO_CLEAR = 0xB0;
constexpr uint32_t TOLVA_VF_EVENTS = 0xF0;

// The PF's agent acknowledges every VF message and answers a reset request itself: success,
// the VF's address (its receive-address entry VF + 1) and the multicast filter type.
constexpr uint32_t TOLVA_VF_MSG_RESET = 0x01;
constexpr uint32_t TOLVA_VF_MSG_SUCCESS = 0x80000000;
constexpr uint32_t TOLVA_VF_RESET_REPLY_WORDS = 4;
constexpr uint32_t TOLVA_RAR_LOW(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }

}  // namespace sim
