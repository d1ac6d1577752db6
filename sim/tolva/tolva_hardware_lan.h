// The simulated module-3 device's data path as the device defines it: the transmit and
// receive queue blocks and their registers, the receive and DMA controls, the descriptor
// layouts it reads and writes back, and the statistics registers the two sides count.
#pragma once

#include <cstdint>

#include "sim/tolva/tolva_hardware_filters.h"  // the filter control

namespace sim {

// Queue blocks. Transmit queue n at 0x6000 + 0x40 n; receive queue n at 0x1000 + 0x40 n
// below 64 and at 0xD000 + 0x40 (n - 64) from 64 on.
constexpr uint32_t TOLVA_TX_BLOCK = 0x6000;
constexpr uint32_t TOLVA_RX_BLOCK_LOW = 0x1000;
constexpr uint32_t TOLVA_RX_BLOCK_HIGH = 0xD000;
constexpr uint32_t TOLVA_QUEUE_BLOCK = 0x40;
constexpr uint32_t TOLVA_TX_QUEUES = 128;
constexpr uint32_t TOLVA_RX_QUEUES = 128;
constexpr uint32_t TOLVA_RX_LOW_QUEUES = 64;
// Offsets inside a block.
constexpr uint32_t TOLVA_Q_BASE_LOW = 0x00;
constexpr uint32_t TOLVA_Q_BASE_HIGH = 0x04;
constexpr uint32_t TOLVA_Q_LENGTH = 0x08;  // bytes, 16 a descriptor
constexpr uint32_t TOLVA_Q_HEAD = 0x10;
constexpr uint32_t TOLVA_Q_SPLIT_HIGH = 0x14;  // receive queues from 16 on: their split receive control
constexpr uint32_t TOLVA_Q_TAIL = 0x18;
constexpr uint32_t TOLVA_Q_CONTROL = 0x28;
constexpr uint32_t TOLVA_Q_HEAD_WB_LOW = 0x38;  // transmit: bit 0 enables the head write-back
constexpr uint32_t TOLVA_Q_HEAD_WB_HIGH = 0x3C;
constexpr uint32_t TOLVA_Q_ENABLE = 1u << 25;
constexpr uint32_t TOLVA_Q_VLAN_STRIP = 1u << 30;  // receive: the tag is taken off into the descriptor
constexpr uint32_t TOLVA_HEAD_WB_ENABLE = 1u << 0;

// Split receive control of queues 0-15, and its fields.
constexpr uint32_t TOLVA_SRRCTL_LOW = 0x2100;
constexpr uint32_t TOLVA_SRRCTL_LOW_QUEUES = 16;
constexpr uint32_t TOLVA_SRRCTL_BUFFER_MASK = 0x3F;  // KiB
constexpr uint32_t TOLVA_SRRCTL_ADVANCED = 1u << 25;

constexpr uint32_t TOLVA_RXCTRL = 0x3000;
constexpr uint32_t TOLVA_RXCTRL_ENABLE = 1u << 0;
constexpr uint32_t TOLVA_DMATXCTL = 0x4A80;
constexpr uint32_t TOLVA_HLREG0 = 0x4240;
constexpr uint32_t TOLVA_HLREG0_LOOPBACK = 1u << 15;
constexpr uint32_t TOLVA_MHADD = 0x4268;  // maximum frame size in bits 16-31

// Transmit descriptors. Dword 2: length in bits 0-15, the command byte from bit 24; an
// extended descriptor (bit 29) carries its type in bits 20-23.
constexpr uint32_t TOLVA_TXD_LENGTH_MASK = 0xFFFF;
constexpr uint32_t TOLVA_TXD_EOP = 1u << 24;
constexpr uint32_t TOLVA_TXD_IFCS = 1u << 25;
constexpr uint32_t TOLVA_TXD_RS = 1u << 27;
constexpr uint32_t TOLVA_TXD_VLE = 1u << 30;  // legacy: insert dword 3's tag
constexpr uint32_t TOLVA_TXD_EXTENDED = 1u << 29;
constexpr uint32_t TOLVA_TXD_TYPE_SHIFT = 20;
constexpr uint32_t TOLVA_TXD_TYPE_MASK = 0xF;
constexpr uint32_t TOLVA_TXD_TYPE_CONTEXT = 2;
constexpr uint32_t TOLVA_TXD_TYPE_DATA = 3;
constexpr uint32_t TOLVA_TXD_DONE = 1u << 0;  // dword 3
constexpr uint32_t TOLVA_TXD_TAG_SHIFT = 16;  // legacy dword 3
constexpr uint32_t TOLVA_TXD_INSERT_IP_CHECKSUM = 1u << 8;   // advanced dword 3
constexpr uint32_t TOLVA_TXD_INSERT_L4_CHECKSUM = 1u << 9;
constexpr uint32_t TOLVA_TXD_SEGMENT = 1u << 31;  // advanced dword 2: cut the frame at the MSS
// Tag insertion (congestion notification): the per-class enable byte and the tag's
// EtherType in the high half of the tag-type register; an advanced data descriptor's
// request (dword 3 bit 7) then asks for the tag, whose value is the complement of the
// transmit queue's number.
constexpr uint32_t TOLVA_TXD_INSERT_TAG = 1u << 7;
constexpr uint32_t TOLVA_TAG_CLASS_ENABLE = 0x4A90;
constexpr uint32_t TOLVA_TAG_CLASS_MASK = 0xFF;
constexpr uint32_t TOLVA_TAG_TYPE = 0x8B00;
constexpr uint32_t TOLVA_TAG_ETHERTYPE_SHIFT = 16;
constexpr uint32_t TOLVA_TAG_QUEUE_MASK = 0xFF;
// The context descriptor's header lengths (dword 0).
constexpr uint32_t TOLVA_TXC_IP_LENGTH_MASK = 0x1FF;
constexpr uint32_t TOLVA_TXC_MAC_LENGTH_SHIFT = 9;
constexpr uint32_t TOLVA_TXC_MAC_LENGTH_MASK = 0x7F;
// Dword 2: the L4 type; dword 3: the L4 header length and the maximum segment size.
constexpr uint32_t TOLVA_TXC_L4_TCP = 1u << 11;
constexpr uint32_t TOLVA_TXC_L4_SCTP = 1u << 12;
constexpr uint32_t TOLVA_TXC_L4_LENGTH_SHIFT = 8;
constexpr uint32_t TOLVA_TXC_L4_LENGTH_MASK = 0xFF;
constexpr uint32_t TOLVA_TXC_MSS_SHIFT = 16;
// Tunnel checksum offload (third generation on): the data descriptor's tunnel mark (dword 2
// bit 17, bit 26 on the PenkoEM A board; bit 16 beside it marks NVGRE) makes the context's
// MAC length the outer one, its IP length the inner header's, and dword 1 gives the outer
// IP header's length (bits 16-23) and the tunnel's up to the inner IP header (bits 24-31):
// the checksums then go into the inner headers.
constexpr uint32_t TOLVA_TXD_TUNNEL = 1u << 17;
constexpr uint32_t TOLVA_TXD_TUNNEL_PENKOEM_A = 1u << 26;
constexpr uint32_t TOLVA_TXC_OUTER_IP_SHIFT = 16;
constexpr uint32_t TOLVA_TXC_TUNNEL_SHIFT = 24;

// Receive write-back. Legacy: dword 2 the length; dword 3 status (done, end of packet,
// VLAN packet, the L4 and IPv4 checksums checked), errors from bit 8, the tag from bit 16.
// Advanced: dword 0 the RSS type and filter match, dword 1 the RSS hash, dword 2 status
// and errors from bit 24, dword 3 the length and the tag. The error bits of the checksums
// are one per layer: the L4 one (bit 6) and the IPv4 header's (bit 7).
constexpr uint32_t TOLVA_RXD_DONE = 1u << 0;
constexpr uint32_t TOLVA_RXD_EOP = 1u << 1;
constexpr uint32_t TOLVA_RXD_VLAN = 1u << 3;
constexpr uint32_t TOLVA_RXD_L4_CHECKED = 1u << 5;
constexpr uint32_t TOLVA_RXD_IP_CHECKED = 1u << 6;
constexpr uint32_t TOLVA_RXD_LEGACY_ERROR_SHIFT = 8;
constexpr uint32_t TOLVA_RXD_ADVANCED_ERROR_SHIFT = 24;
constexpr uint32_t TOLVA_RXD_ERROR_CRC = 1u << 0;  // error bits, before the shift
constexpr uint32_t TOLVA_RXD_ERROR_L4 = 1u << 6;
constexpr uint32_t TOLVA_RXD_ERROR_IP = 1u << 7;
constexpr uint32_t TOLVA_RXD_TAG_SHIFT = 16;
constexpr uint32_t TOLVA_RXD_RSS_TYPE_MASK = 0xF;  // word 0 bits 0-3: the RSS type of the hash in word 1
constexpr uint32_t TOLVA_RXD_FILTER_SHIFT = 4;
constexpr uint32_t TOLVA_RXD_FILTER_MASK = 0x7;
constexpr uint32_t TOLVA_RXD_FILTER_MATCH = 1u << 15;
// The NFS packet type of word 0, reported for RPC to or from port 2049 while the receive
// filter control's NFS field (bits 8-9) reads 2.
constexpr uint32_t TOLVA_RXD_PACKET_NFS = 1u << 11;
// The SCTP packet type of word 0 (from the second generation on; its CRC is then checked,
// status bit 5, and a bad one is the layer-4 error).
constexpr uint32_t TOLVA_RXD_PACKET_SCTP = 1u << 10;
constexpr uint32_t TOLVA_RFCTL = 0x05008;
constexpr uint32_t TOLVA_RFCTL_NFS_SHIFT = 8;
constexpr uint32_t TOLVA_RFCTL_NFS_MASK = 0x3;
constexpr uint32_t TOLVA_RFCTL_NFS_ON = 0x2;
constexpr uint16_t TOLVA_NFS_PORT = 2049;

// Statistics the data path counts (clear on read).
constexpr uint32_t TOLVA_STAT_CRC_ERRORS = 0x4000;
constexpr uint32_t TOLVA_STAT_MISSED = 0x3FA0;  // packets missed for want of a descriptor, packet buffer 0
constexpr uint32_t TOLVA_STAT_GOOD_RX = 0x4074;
constexpr uint32_t TOLVA_STAT_BROADCAST_RX = 0x4078;
constexpr uint32_t TOLVA_STAT_MULTICAST_RX = 0x407C;
constexpr uint32_t TOLVA_STAT_GOOD_TX = 0x4080;
constexpr uint32_t TOLVA_STAT_GOOD_RX_OCTETS = 0x4088;  // low dword; the high one follows
constexpr uint32_t TOLVA_STAT_GOOD_TX_OCTETS = 0x4090;
constexpr uint32_t TOLVA_STAT_TOTAL_RX = 0x40D0;
constexpr uint32_t TOLVA_STAT_TOTAL_TX = 0x40D4;
constexpr uint32_t TOLVA_STAT_QUEUE_RX = 0x1030;  // + 0x40 q for q < 16
constexpr uint32_t TOLVA_STAT_QUEUE_TX = 0x6030;
constexpr uint32_t TOLVA_STAT_QUEUE_RX_OCTETS = 0x1034;
constexpr uint32_t TOLVA_STAT_QUEUES = 16;

constexpr uint32_t TOLVA_DESCRIPTOR_SIZE = 16;

inline uint32_t TolvaTxBlock(uint32_t Queue) { return TOLVA_TX_BLOCK + TOLVA_QUEUE_BLOCK * Queue; }
inline uint32_t TolvaRxBlock(uint32_t Queue)
{
    return Queue < TOLVA_RX_LOW_QUEUES ? TOLVA_RX_BLOCK_LOW + TOLVA_QUEUE_BLOCK * Queue
                                       : TOLVA_RX_BLOCK_HIGH + TOLVA_QUEUE_BLOCK * (Queue - TOLVA_RX_LOW_QUEUES);
}
inline uint32_t TolvaSplitControl(uint32_t Queue)
{
    return Queue < TOLVA_SRRCTL_LOW_QUEUES ? TOLVA_SRRCTL_LOW + 4 * Queue : TolvaRxBlock(Queue) + TOLVA_Q_SPLIT_HIGH;
}

}  // namespace sim
