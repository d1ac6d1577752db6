// The module-5 device's LAN engine as the simulated device knows it: the queue allocation,
// the host-memory cache's limits, segment and object registers, the queue enable, tail and
// head registers, the two queue contexts' fields it reads, and the descriptor formats.
#pragma once

#include <cstdint>

namespace sim {

// The transmit FIFO's back-pressure: the select register names the port whose signal the
// port bit (bit 2) shows (bit 3 clear, the port in bits 0-1; else bit 12 shows it); the
// status register shows the signal while it is raised; the bits written to the control
// register arm a latch that a burst filling the FIFO sets.
constexpr uint32_t QORV_REG_BACKPRESSURE_SELECT = 0x88108;
constexpr uint32_t QORV_REG_BACKPRESSURE_STATUS = 0x8817C;
constexpr uint32_t QORV_REG_BACKPRESSURE_CONTROL = 0x88180;
constexpr uint32_t QORV_BACKPRESSURE_SELECT_PORT = 0xB;
constexpr uint32_t QORV_BACKPRESSURE_SIGNALS = 0x1004;
// The port's transmit FIFO: one walk of the ring whose frames hold more bytes than this fills it
// and raises back-pressure (a burst of 255 frames of 1 KB does; one frame at a time never).
constexpr uint32_t QORV_TX_FIFO_BYTES = 160 * 1024;
constexpr uint32_t QORV_REG_QUEUE_ALLOC = 0x1C0400;  // bit 31 valid, bits 0-10 first, 16-26 last
constexpr uint32_t QORV_QUEUE_ALLOC_VALID = 0x80000000;
constexpr uint32_t QORV_LAN_QUEUES_PER_PF = 64;
constexpr uint32_t QORV_LAN_QUEUES = 1536;  // the device's queues, all functions together
constexpr uint32_t QORV_REG_MAX_FRAME = 0x1E2140;  // bits 16-31: the largest frame the MAC takes
constexpr uint32_t QORV_MAX_FRAME_AT_RESET = 9728u << 16;

// Host-memory cache limits and object sizes (log2 in bits 0-5).
constexpr uint32_t QORV_REG_HMC_TX_SIZE = 0xC2004;
constexpr uint32_t QORV_REG_HMC_QUEUE_MAX = 0xC2008;
constexpr uint32_t QORV_REG_HMC_RX_SIZE = 0xC200C;
constexpr uint32_t QORV_REG_HMC_FCOE_SIZE = 0xC2010;
constexpr uint32_t QORV_REG_HMC_FCOE_MAX = 0xC2014;
constexpr uint32_t QORV_REG_HMC_FILTER_SIZE = 0xC2018;
constexpr uint32_t QORV_HMC_TX_SIZE_LOG2 = 7;
constexpr uint32_t QORV_HMC_RX_SIZE_LOG2 = 5;
constexpr uint32_t QORV_HMC_FCOE_SIZE_LOG2 = 6;

// Segment descriptors: data high, data low (address | pages | direct | valid), command.
constexpr uint32_t QORV_REG_HMC_SD_COMMAND = 0xC0000;
constexpr uint32_t QORV_REG_HMC_SD_LOW = 0xC0100;
constexpr uint32_t QORV_REG_HMC_SD_HIGH = 0xC0200;
constexpr uint32_t QORV_REG_HMC_PD_INVALIDATE = 0xC0300;
constexpr uint32_t QORV_HMC_SD_WRITE = 0x80000000;
constexpr uint32_t QORV_HMC_SD_INDEX_MASK = 0xFFF;
constexpr uint32_t QORV_HMC_SD_VALID = 0x1;
constexpr uint32_t QORV_HMC_SD_DIRECT = 0x2;
constexpr uint32_t QORV_HMC_SD_ADDRESS_MASK = 0xFFFFF000;
constexpr uint64_t QORV_HMC_SEGMENT = 0x200000;
constexpr uint64_t QORV_HMC_PAGE = 0x1000;
constexpr uint32_t QORV_HMC_SEGMENTS = 4096;
// Object k + 1 (1 transmit, 2 receive): base in 512-byte units and count, per PF.
constexpr uint32_t QORV_REG_HMC_OBJ_BASE = 0xC6200;
constexpr uint32_t QORV_REG_HMC_OBJ_COUNT = 0xC6300;
constexpr uint32_t QORV_HMC_OBJ_STEP = 512;
constexpr uint32_t QORV_HMC_OBJ_BASE_UNIT = 512;

// Queue registers: enable (absolute queue index), tails and heads (the PF's own queue).
constexpr uint32_t QORV_REG_QTX_ENA = 0x100000;
constexpr uint32_t QORV_REG_QRX_ENA = 0x120000;
constexpr uint32_t QORV_QUEUE_REQUEST = 0x1;
constexpr uint32_t QORV_QUEUE_ENABLED = 0x4;
constexpr uint32_t QORV_QUEUE_SETTLE_READS = 2;  // reads before the status follows a request
constexpr uint32_t QORV_REG_QTX_TAIL = 0x108000;
constexpr uint32_t QORV_REG_QRX_TAIL = 0x128000;
constexpr uint32_t QORV_REG_QTX_HEAD = 0xE4000;

// Context fields the engine reads: (lowest bit, width).
struct QorvContextField {
    uint32_t Lsb;
    uint32_t Width;
};
constexpr QorvContextField QORV_TXQ_BASE = {32, 57};
constexpr QorvContextField QORV_TXQ_HEAD_WB_ENA = {160, 1};
constexpr QorvContextField QORV_TXQ_LENGTH = {161, 13};
constexpr QorvContextField QORV_TXQ_HEAD_WB_ADDR = {192, 64};
constexpr QorvContextField QORV_RXQ_BASE = {32, 57};
constexpr QorvContextField QORV_RXQ_LENGTH = {89, 13};
constexpr QorvContextField QORV_RXQ_BUFFER = {102, 7};  // 128-byte units
constexpr QorvContextField QORV_RXQ_WIDE = {116, 1};    // 32-byte descriptors
constexpr uint32_t QORV_QUEUE_BASE_UNIT = 128;

// Transmit descriptor word 1.
constexpr uint64_t QORV_TX_TYPE_MASK = 0xF;
constexpr uint64_t QORV_TX_TYPE_CONTEXT = 1;
constexpr uint64_t QORV_TX_TYPE_DONE = 15;
constexpr uint64_t QORV_TX_EOP = 0x10;
constexpr uint64_t QORV_TX_RS = 0x20;
constexpr uint64_t QORV_TX_INSERT_TAG = 0x80;
constexpr uint32_t QORV_TX_SIZE_SHIFT = 34;
constexpr uint64_t QORV_TX_SIZE_MASK = 0x3FFF;
constexpr uint32_t QORV_TX_TAG_SHIFT = 48;
// Its offload fields: the IP header's type (1 IPv6, 2 IPv4, 3 IPv4 with its checksum
// inserted), the L4 checksum to insert (1 TCP, 2 SCTP, 3 UDP), and the header lengths the
// device finds them by (MAC in 2-byte units, IP and L4 in 4-byte units).
constexpr uint32_t QORV_TX_IP_TYPE_SHIFT = 9;
constexpr uint64_t QORV_TX_IP_IPV6 = 1;
constexpr uint64_t QORV_TX_IP_IPV4_CHECKSUM = 3;
constexpr uint32_t QORV_TX_L4_TYPE_SHIFT = 12;
constexpr uint64_t QORV_TX_L4_TCP = 1;
constexpr uint64_t QORV_TX_L4_SCTP = 2;
constexpr uint64_t QORV_TX_L4_UDP = 3;
constexpr uint32_t QORV_TX_MAC_LENGTH_SHIFT = 16;
constexpr uint32_t QORV_TX_IP_LENGTH_SHIFT = 23;
constexpr uint32_t QORV_TX_L4_LENGTH_SHIFT = 30;
// A context descriptor's word 1: segment the frame that follows at the MSS of bits 50-63.
constexpr uint64_t QORV_TXC_SEGMENT = 0x10;
constexpr uint32_t QORV_TXC_MSS_SHIFT = 50;
constexpr uint64_t QORV_TXC_MSS_MASK = 0x3FFF;
// Its word 0, for a tunnelled frame: the outer IP header's type (as the data descriptor's)
// and length in 4-byte units, the tunnel (0 none, 1 or 2), and the tunnel header's length
// (up to the inner IP header) in 2-byte units.
constexpr uint64_t QORV_TXC_OUTER_IP_TYPE_MASK = 0x3;
constexpr uint32_t QORV_TXC_OUTER_IP_LENGTH_SHIFT = 2;
constexpr uint32_t QORV_TXC_TUNNEL_TYPE_SHIFT = 9;
constexpr uint64_t QORV_TXC_TUNNEL_TYPE_MASK = 0x3;
constexpr uint32_t QORV_TXC_TUNNEL_LENGTH_SHIFT = 12;

// Receive write-back word 1 (bytes 8-15) and word 0 (the first tag in bits 16-31).
constexpr uint64_t QORV_RX_DONE = 0x1;
constexpr uint64_t QORV_RX_EOP = 0x2;
constexpr uint64_t QORV_RX_TAG1 = 0x4;
constexpr uint32_t QORV_RX_PTYPE_SHIFT = 30;
constexpr uint32_t QORV_RX_LENGTH_SHIFT = 38;
constexpr uint32_t QORV_RX_TAG1_SHIFT = 16;
// Its checksum error bits: the IPv4 header's (the inner one in a tunnel the port knows), the
// TCP, UDP or SCTP checksum's, and a tunnel's outer IPv4 header's.
constexpr uint64_t QORV_RX_ERROR_IP = uint64_t{1} << 22;
constexpr uint64_t QORV_RX_ERROR_L4 = uint64_t{1} << 23;
constexpr uint64_t QORV_RX_ERROR_OUTER_IP = uint64_t{1} << 24;

// The packet types it reports: a plain L2 frame, and for IPv4 and IPv6 a row each from the
// family's first type: fragment, no transport header, UDP, TCP, SCTP, ICMP.
constexpr uint32_t QORV_PTYPE_L2 = 1;
constexpr uint32_t QORV_PTYPE_IPV4 = 22;
constexpr uint32_t QORV_PTYPE_IPV6 = 88;
enum class QorvPtypeRow : uint32_t { Fragment = 0, Payload = 1, Udp = 2, Tcp = 4, Sctp = 5, Icmp = 6 };

}  // namespace sim
