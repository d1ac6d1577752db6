// The simulated module-0 data path's registers and descriptor fields: receive and transmit
// control, the per-queue ring blocks, the receive buffer forms, the transmit and receive
// descriptors as the device reads and writes them, and the statistics it counts into.
#pragma once

#include <cstdint>
#include <iterator>

#include "sim/gemra/gemra_hardware.h"

namespace sim {

// Receive control: enable, store bad packets, unicast and multicast promiscuous, the
// loopback mode (01: the MAC's), broadcast accept, buffer size (with the extension bit).
constexpr uint32_t GEMRA_RCTL = 0x00100;
constexpr uint32_t GEMRA_RCTL_ENABLE = 1u << 1;
constexpr uint32_t GEMRA_RCTL_STORE_BAD = 1u << 2;
constexpr uint32_t GEMRA_RCTL_UNICAST_PROMISCUOUS = 1u << 3;
constexpr uint32_t GEMRA_RCTL_MULTICAST_PROMISCUOUS = 1u << 4;
constexpr uint32_t GEMRA_RCTL_LOOPBACK_SHIFT = 6;
constexpr uint32_t GEMRA_RCTL_LOOPBACK_MASK = 3;
constexpr uint32_t GEMRA_RCTL_LOOPBACK_MAC = 1;
constexpr uint32_t GEMRA_RCTL_LOOPBACK_TRANSCEIVER = 3;  // at the SerDes or transceiver
constexpr uint32_t GEMRA_RCTL_BROADCAST = 1u << 15;
constexpr uint32_t GEMRA_RCTL_SIZE_SHIFT = 16;
constexpr uint32_t GEMRA_RCTL_SIZE_MASK = 3;
constexpr uint32_t GEMRA_RCTL_SIZE_EXTENSION = 1u << 25;
// Transmit control: enable.
constexpr uint32_t GEMRA_TCTL = 0x00400;
constexpr uint32_t GEMRA_TCTL_ENABLE = 1u << 1;
// Receive filter control: the extended receive descriptors of the older parts.
constexpr uint32_t GEMRA_RFCTL = 0x05008;
constexpr uint32_t GEMRA_RFCTL_EXTENDED = 1u << 15;

// The queue blocks: queues 0-3 at 0x100 apart, the others from a second base 0x40 apart.
constexpr uint32_t GEMRA_QUEUES = 16;
constexpr uint32_t GEMRA_RX_BLOCK = 0x2800;
constexpr uint32_t GEMRA_RX_BLOCK_HIGH = 0xC000;
constexpr uint32_t GEMRA_TX_BLOCK = 0x3800;
constexpr uint32_t GEMRA_TX_BLOCK_HIGH = 0xE000;
constexpr uint32_t GEMRA_LOW_BLOCKS = 4;
constexpr uint32_t GEMRA_LOW_STRIDE = 0x100;
constexpr uint32_t GEMRA_HIGH_STRIDE = 0x40;
constexpr uint32_t GEMRA_Q_BASE_LOW = 0x00;
constexpr uint32_t GEMRA_Q_BASE_HIGH = 0x04;
constexpr uint32_t GEMRA_Q_LENGTH = 0x08;
constexpr uint32_t GEMRA_Q_SPLIT = 0x0C;  // receive only
constexpr uint32_t GEMRA_Q_HEAD = 0x10;
constexpr uint32_t GEMRA_Q_TAIL = 0x18;
constexpr uint32_t GEMRA_Q_HEAD_WB_LOW = 0x38;  // transmit only; bit 0 enables
constexpr uint32_t GEMRA_Q_HEAD_WB_HIGH = 0x3C;
constexpr uint32_t GEMRA_HEAD_WB_ENABLE = 1u << 0;
constexpr uint32_t GEMRA_DESCRIPTOR_SIZE = 16;

inline uint32_t GemraRxBlock(uint32_t Queue)
{
    return Queue < GEMRA_LOW_BLOCKS ? GEMRA_RX_BLOCK + GEMRA_LOW_STRIDE * Queue : GEMRA_RX_BLOCK_HIGH + GEMRA_HIGH_STRIDE * Queue;
}
inline uint32_t GemraTxBlock(uint32_t Queue)
{
    return Queue < GEMRA_LOW_BLOCKS ? GEMRA_TX_BLOCK + GEMRA_LOW_STRIDE * Queue : GEMRA_TX_BLOCK_HIGH + GEMRA_HIGH_STRIDE * Queue;
}

// Bogun keeps the oldest register layout: its two receive rings' blocks from 0x0110 and
// 0x0138, its transmit ring's from 0x0420, each with the registers where the later parts'
// blocks have them (base, length, head at +0x10, tail at +0x18).
constexpr uint32_t GEMRA_OLDEST_RX_BLOCKS[] = {0x0110, 0x0138};
constexpr uint32_t GEMRA_OLDEST_TX_BLOCK = 0x0420;

// The ring blocks of a queue on the generation of MAC code Code.
inline uint32_t GemraRxBlockOf(uint32_t Code, uint32_t Queue)
{
    return Code == GEMRA_OLDEST_LAYOUT_CODE && Queue < std::size(GEMRA_OLDEST_RX_BLOCKS) ? GEMRA_OLDEST_RX_BLOCKS[Queue]
                                                                                          : GemraRxBlock(Queue);
}
inline uint32_t GemraTxBlockOf(uint32_t Code, uint32_t Queue)
{
    return Code == GEMRA_OLDEST_LAYOUT_CODE && Queue == 0 ? GEMRA_OLDEST_TX_BLOCK : GemraTxBlock(Queue);
}

// Split-and-replication control of a receive queue (the parts from MAC code 63): the buffer
// in KiB in bits 0-6, the descriptor type in bits 25-27 (1: the advanced one-buffer form).
constexpr uint32_t GEMRA_SRRCTL_BUFFER_MASK = 0x7F;
constexpr uint32_t GEMRA_SRRCTL_TYPE_SHIFT = 25;
constexpr uint32_t GEMRA_SRRCTL_TYPE_MASK = 7;
constexpr uint32_t GEMRA_SRRCTL_ADVANCED = 1;

// Transmit descriptors, by dword: dword 2 holds the length (bits 0-15), the descriptor
// type (bits 20-23, extended forms) and the command byte (bits 24-31); dword 3 the status
// (bit 0 done), the packet options (bits 8-13) and the legacy VLAN tag (bits 16-31).
constexpr uint32_t GEMRA_TXD_LENGTH_MASK = 0xFFFF;
constexpr uint32_t GEMRA_TXD_TYPE_SHIFT = 20;
constexpr uint32_t GEMRA_TXD_TYPE_MASK = 0xF;
constexpr uint32_t GEMRA_TXD_TYPE_CONTEXT_EXTENDED = 0;
constexpr uint32_t GEMRA_TXD_TYPE_CONTEXT_ADVANCED = 2;
constexpr uint32_t GEMRA_TXD_EOP = 1u << 24;
constexpr uint32_t GEMRA_TXD_RS = 1u << 27;
constexpr uint32_t GEMRA_TXD_EXTENDED = 1u << 29;
constexpr uint32_t GEMRA_TXD_VLE = 1u << 30;  // legacy: insert the tag
constexpr uint32_t GEMRA_TXD_DONE = 1u << 0;
constexpr uint32_t GEMRA_TXD_INSERT_IP_CHECKSUM = 1u << 8;
constexpr uint32_t GEMRA_TXD_INSERT_L4_CHECKSUM = 1u << 9;
constexpr uint32_t GEMRA_TXD_TAG_SHIFT = 16;
// Segmentation of a data descriptor's frame: command bit 2 in the extended form (MAC codes
// 20 to 62), bit 7 in the advanced one.
constexpr uint32_t GEMRA_TXD_SEGMENT_EXTENDED = 1u << 26;
constexpr uint32_t GEMRA_TXD_SEGMENT_ADVANCED = 1u << 31;
// Context descriptors: the advanced form's MAC header length (dword 0 bits 9-15) and IP
// header length (bits 0-8); the extended form's IP and layer-4 checksum starts (the low
// bytes of dwords 0 and 1).
constexpr uint32_t GEMRA_TXC_MAC_LENGTH_SHIFT = 9;
constexpr uint32_t GEMRA_TXC_MAC_LENGTH_MASK = 0x7F;
constexpr uint32_t GEMRA_TXC_IP_LENGTH_MASK = 0x1FF;
constexpr uint32_t GEMRA_TXC_START_MASK = 0xFF;
// The extended form's IP checksum end (dword 0 bits 16-31): the last byte of the IPv4 header.
constexpr uint32_t GEMRA_TXC_IP_END_SHIFT = 16;
// Their segmentation fields in dwords 2 and 3: TCP (the extended form's bit 24, the
// advanced form's bit 11), the header length (extended: all headers; advanced: the L4
// header) in dword 3 bits 8-15 and the segment size in bits 16-31.
constexpr uint32_t GEMRA_TXC_TCP_EXTENDED = 1u << 24;
constexpr uint32_t GEMRA_TXC_TCP_ADVANCED = 1u << 11;
// SCTP packets are told apart (and their CRC checked) from fetru on.
constexpr uint32_t GEMRA_SCTP_FROM_CODE = 66;
constexpr uint32_t GEMRA_TXC_HEADER_LENGTH_SHIFT = 8;
constexpr uint32_t GEMRA_TXC_HEADER_LENGTH_MASK = 0xFF;
constexpr uint32_t GEMRA_TXC_MSS_SHIFT = 16;

// Receive write-back. Legacy: length in dword 2 bits 0-15, status in dword 3 bits 0-7
// (done, end of packet, VLAN), errors in bits 8-15, the tag in bits 16-31. Advanced: the
// status in dword 2 bits 0-19 and the errors in bits 24-31, length and tag in dword 3. Both
// forms keep the error byte's order: the CRC error first, the checksum errors at bits 5-6.
constexpr uint32_t GEMRA_RXD_DONE = 1u << 0;
constexpr uint32_t GEMRA_RXD_EOP = 1u << 1;
constexpr uint32_t GEMRA_RXD_VLAN = 1u << 3;
// Status bits of the checksums the receive checksum control had checked: TCP/UDP, IPv4.
constexpr uint32_t GEMRA_RXD_L4_CHECKED = 1u << 5;
constexpr uint32_t GEMRA_RXD_IP_CHECKED = 1u << 6;
// The advanced write-back's packet type (dword 0): bit 10 an SCTP packet (from fetru on).
constexpr uint32_t GEMRA_RXD_ADVANCED_SCTP = 1u << 10;
constexpr uint32_t GEMRA_RXD_LEGACY_ERROR_SHIFT = 8;
constexpr uint32_t GEMRA_RXD_LEGACY_CRC = 1u << 0;
constexpr uint32_t GEMRA_RXD_LEGACY_L4 = 1u << 5;
constexpr uint32_t GEMRA_RXD_LEGACY_IP = 1u << 6;
constexpr uint32_t GEMRA_RXD_ADVANCED_ERROR_SHIFT = 24;
constexpr uint32_t GEMRA_RXD_ADVANCED_L4 = 1u << 5;
constexpr uint32_t GEMRA_RXD_ADVANCED_IP = 1u << 6;
constexpr uint32_t GEMRA_RXD_ADVANCED_CRC = 1u << 0;
constexpr uint32_t GEMRA_RXD_TAG_SHIFT = 16;

// VLANs: the device control's VLAN mode takes the 802.1Q tag off a received frame into
// its descriptor; the receive control's VLAN filter admits tagged frames only of the IDs
// whose bit is set in the filter table (128 dwords; at 0x0600 in the oldest layout).
constexpr uint32_t GEMRA_CTRL_VLAN_MODE = 1u << 30;
constexpr uint32_t GEMRA_RCTL_VLAN_FILTER = 1u << 18;
constexpr uint32_t GEMRA_VFTA = 0x05600;
constexpr uint32_t GEMRA_VFTA_OLDEST = 0x00600;
constexpr uint16_t GEMRA_VLAN_ETHERTYPE = 0x8100;
constexpr uint16_t GEMRA_VLAN_ID_MASK = 0x0FFF;

// Statistics the data path counts (they clear on read).
constexpr uint32_t GEMRA_STAT_CRC_ERRORS = 0x04000;
constexpr uint32_t GEMRA_STAT_MISSED = 0x04010;
constexpr uint32_t GEMRA_STAT_GOOD_RX = 0x04074;
constexpr uint32_t GEMRA_STAT_BROADCAST_RX = 0x04078;
constexpr uint32_t GEMRA_STAT_MULTICAST_RX = 0x0407C;
constexpr uint32_t GEMRA_STAT_GOOD_TX = 0x04080;
constexpr uint32_t GEMRA_STAT_GOOD_RX_OCTETS = 0x04088;
constexpr uint32_t GEMRA_STAT_GOOD_TX_OCTETS = 0x04090;
constexpr uint32_t GEMRA_STAT_TOTAL_RX = 0x040D0;
constexpr uint32_t GEMRA_STAT_TOTAL_TX = 0x040D4;

}  // namespace sim
