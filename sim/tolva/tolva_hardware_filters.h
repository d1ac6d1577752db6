// The module-3 device's receive filters as the simulated device knows them: the filter
// and multicast controls, the receive addresses with their pools, the multicast hash and
// VLAN filter tables, the VLAN pool filters, the multiple-queue modes and the RSS
// registers the receive side reads for every frame, and the wake-up filters.
#pragma once

#include <cstdint>

namespace sim {

// Filter control: store bad frames, multicast and unicast promiscuous, broadcasts.
constexpr uint32_t TOLVA_FCTRL = 0x05080;
constexpr uint32_t TOLVA_FCTRL_STORE_BAD = 1u << 1;
constexpr uint32_t TOLVA_FCTRL_MULTICAST_PROMISC = 1u << 8;
constexpr uint32_t TOLVA_FCTRL_UNICAST_PROMISC = 1u << 9;
constexpr uint32_t TOLVA_FCTRL_BROADCAST = 1u << 10;

// VLAN control: the VLAN ether type in bits 0-15, the filter table in force at bit 30.
constexpr uint32_t TOLVA_VLNCTRL = 0x05088;
constexpr uint32_t TOLVA_VLNCTRL_FILTER = 1u << 30;

// Multicast control: the filter type in bits 0-1 picks the 12 address bits that select
// the hash bit, bit 2 turns the table on.
constexpr uint32_t TOLVA_MCSTCTRL = 0x05090;
constexpr uint32_t TOLVA_MCSTCTRL_TYPE = 0x3;
constexpr uint32_t TOLVA_MCSTCTRL_ENABLE = 0x4;
constexpr uint32_t TOLVA_MTA = 0x05200;  // 128 dwords, bit v % 32 of dword v / 32

// Receive addresses: the first 16 in the low block, the rest in the high one; high word
// bits 0-15 the last two bytes, bit 31 valid, bits 18-21 the pool on the first model.
constexpr uint32_t TOLVA_RAR_ENTRIES = 128;
constexpr uint32_t TOLVA_RAR_VALID = 0x80000000;
constexpr uint32_t TOLVA_RAR_PAVEK_POOL_SHIFT = 18;
constexpr uint32_t TOLVA_RAR_PAVEK_POOL_MASK = 0xF;
constexpr uint32_t TolvaRarLow(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }
constexpr uint32_t TolvaRarHigh(uint32_t Index) { return TolvaRarLow(Index) + 4; }
// The pools a receive address serves from the second model on: 0-31 low, 32-63 high.
constexpr uint32_t TolvaRarPoolsLow(uint32_t Index) { return 0x0A600 + 8 * Index; }
constexpr uint32_t TolvaRarPoolsHigh(uint32_t Index) { return 0x0A604 + 8 * Index; }

// The VLAN filter table: bit v % 32 of dword v / 32 passes VLAN v.
constexpr uint32_t TOLVA_VFTA = 0x0A000;

// Virtualisation control: bit 0 turns the pools and their VLAN pool filters on.
constexpr uint32_t TOLVA_VT_CTL = 0x051B0;
constexpr uint32_t TOLVA_VT_CTL_ENABLE = 0x1;
// The 64 VLAN pool filters: the entry (bit 31 valid, VLAN in bits 0-11) and its pools.
constexpr uint32_t TOLVA_VLVF_ENTRIES = 64;
constexpr uint32_t TOLVA_VLVF_VALID = 0x80000000;
constexpr uint32_t TOLVA_VLVF_VLAN = 0xFFF;
constexpr uint32_t TolvaVlvf(uint32_t Entry) { return 0x0F100 + 4 * Entry; }
constexpr uint32_t TolvaVlvfPoolsLow(uint32_t Entry) { return 0x0F200 + 8 * Entry; }
constexpr uint32_t TolvaVlvfPoolsHigh(uint32_t Entry) { return 0x0F204 + 8 * Entry; }

// Multiple-queue control from the second model on: bits 0-3 the mode (1 RSS, 8 pools of
// two queues, 0xA pools of four with RSS inside, 0xB and 9 pools of two with RSS inside;
// with RSS inside the redirection entry is added to the pool's first queue).
constexpr uint32_t TOLVA_MRQC = 0x05818;
constexpr uint32_t TOLVA_MRQC_MODE = 0xF;
constexpr uint32_t TOLVA_MRQC_RSS = 0x1;
constexpr uint32_t TOLVA_MRQC_POOLS = 0x8;
constexpr uint32_t TOLVA_MRQC_POOLS_RSS4 = 0xA;
constexpr uint32_t TOLVA_MRQC_POOLS_RSS2 = 0xB;
// The RSS switch sets bit 0 over the plain pool mode: pools of two with RSS inside.
constexpr uint32_t TOLVA_MRQC_POOLS_WITH_RSS = TOLVA_MRQC_POOLS | TOLVA_MRQC_RSS;
// Data-centre bridging. The later models: multiple-queue mode 2 gives each of the eight
// traffic classes 16 queues, class i from queue 16i; the receive priority map turns a
// frame's user priority n into its class (the 3-bit field n). The first model: bit 31 of
// its receive DCB control puts user priority k of pool p on queue p + 8k.
constexpr uint32_t TOLVA_MRQC_DCB = 0x2;
constexpr uint32_t TOLVA_RX_PRIORITY_MAP = 0x0C800;
constexpr uint32_t TOLVA_DCB_QUEUES_PER_CLASS = 16;
constexpr uint32_t TOLVA_PAVEK_DCB_RX = 0x050A0;
constexpr uint32_t TOLVA_PAVEK_DCB_RX_ON = 0x80000000;
constexpr uint32_t TOLVA_PAVEK_DCB_POOLS = 8;
// The first model's pools: bit 0 of its queue control puts each of its sixteen pools on
// eight queues, interleaved (pool p on queues p, p + 16, ...).
constexpr uint32_t TOLVA_PAVEK_MRQC = 0x0581C;
constexpr uint32_t TOLVA_PAVEK_MRQC_POOLS = 0x1;
constexpr uint32_t TOLVA_PAVEK_MRQC_RSS = 0x2;
// Its receive DMA control's pool bit, kept as written.
constexpr uint32_t TOLVA_PAVEK_RDRXCTL = 0x02F00;
constexpr uint32_t TOLVA_PAVEK_RDRXCTL_POOLS = 0x20;

// RSS: the 40-byte key (four bytes a dword, the first lowest), the redirection table of
// one-byte entries (queue in bits 0-3; 128 entries, 512 from the third model on, the rest
// above the flow-steering block) and the hash types the multiple-queue control enables.
constexpr uint32_t TOLVA_RSS_KEY = 0x05C80;
constexpr uint32_t TOLVA_RSS_KEY_BYTES = 40;
constexpr uint32_t TOLVA_RETA_LOW = 0x05C00;
constexpr uint32_t TOLVA_RETA_HIGH = 0x0EE00;  // dwords 32 and up, at their own index
constexpr uint32_t TOLVA_RETA_ENTRIES = 128;
constexpr uint32_t TOLVA_RETA_ENTRIES_WIDE = 512;
constexpr uint32_t TOLVA_MRQC_HASH_TCP_IPV4 = 1u << 16;
constexpr uint32_t TOLVA_MRQC_HASH_IPV4 = 1u << 17;
constexpr uint32_t TOLVA_MRQC_HASH_TCP_IPV6 = 1u << 20;
constexpr uint32_t TOLVA_MRQC_HASH_IPV6 = 1u << 21;
// Receive checksum control: bit 13 reports the RSS hash in the descriptor.
constexpr uint32_t TOLVA_RXCSUM = 0x05000;
constexpr uint32_t TOLVA_RXCSUM_HASH = 1u << 13;
// RSS types the descriptor reports.
constexpr uint8_t TOLVA_RSS_TYPE_TCP_IPV4 = 1;
constexpr uint8_t TOLVA_RSS_TYPE_IPV4 = 2;
constexpr uint8_t TOLVA_RSS_TYPE_TCP_IPV6 = 3;
constexpr uint8_t TOLVA_RSS_TYPE_IPV6 = 5;

// The 128 5-tuple filters: source and destination address and the ports as the frame
// carries them (read as little-endian dwords), the control (bits 0-1 protocol: 0 TCP,
// 1 UDP, 2 SCTP, 3 any other; bits 2-4 priority; bits 25-29 leave out source address,
// destination address, source port, destination port, protocol; bit 31 enable) and the
// queue in bits 21-27.
constexpr uint32_t TOLVA_TUPLE_FILTERS = 128;
constexpr uint32_t TOLVA_TUPLE_SOURCE = 0x0E000;
constexpr uint32_t TOLVA_TUPLE_DESTINATION = 0x0E200;
constexpr uint32_t TOLVA_TUPLE_PORTS = 0x0E400;
constexpr uint32_t TOLVA_TUPLE_CONTROL = 0x0E600;
constexpr uint32_t TOLVA_TUPLE_QUEUE = 0x0E800;
constexpr uint32_t TOLVA_TUPLE_ENABLE = 1u << 31;
constexpr uint32_t TOLVA_TUPLE_MASK_SHIFT = 25;
constexpr uint32_t TOLVA_TUPLE_PRIORITY_SHIFT = 2;
constexpr uint32_t TOLVA_TUPLE_QUEUE_SHIFT = 21;
constexpr uint32_t TOLVA_TUPLE_QUEUE_MASK = 0x7F;

// The flow-steering block (second model on). Control: bits 0-1 the buffer share, bit 3
// set once the block is ready, bit 4 perfect-match mode. Hash: perfect filters bucket in
// bits 0-12 and software id in bits 16-31; signature filters bucket in bits 0-14 and the
// signature in bits 16-30. Command: bits 0-1 add 1, remove 2, query 3 (0 once done), bit 2
// the queried filter exists, bits 5-8 the flow type, bit 8 clears the table, bit 9 drop,
// bits 16-22 the queue.
constexpr uint32_t TOLVA_FDIRCTRL = 0x0EE00;
constexpr uint32_t TOLVA_FDIRCTRL_INIT_DONE = 1u << 3;
constexpr uint32_t TOLVA_FDIRCTRL_PERFECT = 1u << 4;
constexpr uint32_t TOLVA_FDIR_SOURCE = 0x0EE18;
constexpr uint32_t TOLVA_FDIR_DESTINATION = 0x0EE1C;
constexpr uint32_t TOLVA_FDIR_PORTS = 0x0EE20;  // host order: source low, destination high
constexpr uint32_t TOLVA_FDIRHASH = 0x0EE28;
constexpr uint32_t TOLVA_FDIRCMD = 0x0EE2C;
constexpr uint32_t TOLVA_FDIRCMD_OPERATION = 0x3;
constexpr uint32_t TOLVA_FDIRCMD_ADD = 0x1;
constexpr uint32_t TOLVA_FDIRCMD_REMOVE = 0x2;
constexpr uint32_t TOLVA_FDIRCMD_QUERY = 0x3;
constexpr uint32_t TOLVA_FDIRCMD_VALID = 1u << 2;
constexpr uint32_t TOLVA_FDIRCMD_CLEAR_TABLE = 1u << 8;
constexpr uint32_t TOLVA_FDIRCMD_DROP = 1u << 9;
constexpr uint32_t TOLVA_FDIR_DESTINATION_MASK = 0x0EE3C;  // the bits left out, set
constexpr uint32_t TOLVA_FDIR_SOURCE_MASK = 0x0EE40;
constexpr uint32_t TOLVA_FDIR_TCP_MASK = 0x0EE44;  // bit-reversed port masks, left-out bits set
constexpr uint32_t TOLVA_FDIR_BUCKET_KEY = 0x0EE68;
constexpr uint32_t TOLVA_FDIR_SIGNATURE_KEY = 0x0EE6C;
constexpr uint32_t TOLVA_FDIR_INPUT_MASK = 0x0EE70;  // bit 2 pool, bit 3 layer-4 type left out
constexpr uint32_t TOLVA_FDIR_INPUT_MASK_FLEX = 1u << 4;  // the flexible bytes left out
constexpr uint32_t TOLVA_FDIRCTRL_FLEX_OFFSET_SHIFT = 16;  // bits 16-20: their offset in 16-bit words
constexpr uint32_t TOLVA_FDIR_MAX_ID = 8192;
// Cloud (tunnel) mode, control bit 22: the perfect filters match tunnelled frames alone, by
// the three cloud words written in place of the source IPv6 words: the inner destination
// MAC's bytes 0-3, its bytes 4-5 with bit 31 for a tunnel type (NVGRE), and the virtual
// network byte-swapped. The IPv6 mask register leaves out inner MAC byte k with bit 4 + k,
// the tunnel type with bit 11, and the network's bytes from the top with bits 12-15.
constexpr uint32_t TOLVA_FDIRCTRL_CLOUD = 1u << 22;
constexpr uint32_t TOLVA_FDIR_CLOUD_WORDS = 0x0EE0C;  // three
constexpr uint32_t TOLVA_FDIR_IPV6_MASK = 0x0EE74;
constexpr uint32_t TOLVA_FDIR_CLOUD_TUNNEL_TYPE = 1u << 31;
// The UDP port VXLAN frames are recognised by (bits 0-15; 0 for none), from the third
// generation on.
constexpr uint32_t TOLVA_VXLAN_PORT = 0x0507C;

// Wake-up: the filter control (a status bit is recorded only while its filter's bit is
// set here) and the status, whose bits a write of ones clears: magic packet, exact
// (directed to the station), multicast and broadcast.
constexpr uint32_t TOLVA_WUFC = 0x05808;
constexpr uint32_t TOLVA_WUS = 0x05810;
constexpr uint32_t TOLVA_WAKE_MAGIC = 1u << 1;
constexpr uint32_t TOLVA_WAKE_EXACT = 1u << 2;
constexpr uint32_t TOLVA_WAKE_MULTICAST = 1u << 3;
constexpr uint32_t TOLVA_WAKE_BROADCAST = 1u << 4;

}  // namespace sim
