// The simulated jarko and jesko transmit scheduler's registers: the QAV control with its
// fetch and launch policies and timers, the two shaped queues' idle slopes and credit
// limits, the queues' priorities, and the per-queue transmitted-frame counters.
#pragma once

#include <cstdint>

namespace sim {

// QAV control: bit 0 the mode, bit 4 most-empty-first fetching, bit 5 the fetch timer (a
// frame is fetched at the launch time its context descriptor carries), bit 8 the
// stream-reservation launch policy (clear: strict priority), bit 9 the launch timer.
constexpr uint32_t GEMRA_TQAVCTRL = 0x03570;
constexpr uint32_t GEMRA_TQAVCTRL_MODE = 1u << 0;
constexpr uint32_t GEMRA_TQAVCTRL_MOST_EMPTY = 1u << 4;
constexpr uint32_t GEMRA_TQAVCTRL_FETCH_TIMER = 1u << 5;
constexpr uint32_t GEMRA_TQAVCTRL_STREAM_RESERVATION = 1u << 8;
constexpr uint32_t GEMRA_TQAVCTRL_LAUNCH_TIMER = 1u << 9;

// The queues the scheduler runs, and the first of them that may be shaped.
constexpr uint32_t GEMRA_QAV_QUEUES = 4;
constexpr uint32_t GEMRA_QAV_SHAPED_QUEUES = 2;
// A shaped queue's credit control (bit 31 stream-reservation mode, bits 15:0 the idle
// slope) and credit limit, 0x40 apart.
constexpr uint32_t GEMRA_TQAVCC = 0x03004;
constexpr uint32_t GEMRA_TQAVHC = 0x0300C;
constexpr uint32_t GEMRA_TQAV_STRIDE = 0x40;
constexpr uint32_t GEMRA_TQAVCC_SR_MODE = 1u << 31;
constexpr uint32_t GEMRA_TQAVCC_IDLE_SLOPE_MASK = 0xFFFF;
// The idle slope that gives a shaped queue the whole link on jarko; jesko's slope unit is
// 2.5 times jarko's (its full scale is the 2.5 Gb/s link), as a fraction Numerator / Denominator.
constexpr uint32_t GEMRA_QAV_SLOPE_FULL_SCALE = 61034;
constexpr uint32_t GEMRA_QAV_JESKO_SLOPE_NUMERATOR = 5;
constexpr uint32_t GEMRA_QAV_JESKO_SLOPE_DENOMINATOR = 2;
// The queues' transmit buffer shares (6 bits each) and priorities (2 bits each; the higher
// wins, the lower queue number among equals).
constexpr uint32_t GEMRA_TXPBSIZE_QAV = 0x03404;
constexpr uint32_t GEMRA_TQAVARBCTRL = 0x03574;
constexpr uint32_t GEMRA_TQAV_PRIORITY_BITS = 2;
// Frames the queue sent; software writes 0 to restart the count.
constexpr uint32_t GEMRA_TQAV_TX_PACKETS = 0x10014;
constexpr uint32_t GEMRA_TQAV_TX_PACKETS_STRIDE = 0x100;

// A context descriptor's launch time (dword 1): jarko's in 32 ns units in bits 24:0,
// jesko's in nanoseconds in bits 29:0, both within the current second of the system time;
// 0 carries none (the frame goes at once).
constexpr uint32_t GEMRA_TXC_LAUNCH_JARKO_MASK = 0x01FFFFFF;
constexpr uint32_t GEMRA_TXC_LAUNCH_JARKO_UNIT_NS = 32;
constexpr uint32_t GEMRA_TXC_LAUNCH_JESKO_MASK = 0x3FFFFFFF;

inline uint32_t GemraQavCounter(uint32_t Queue) { return GEMRA_TQAV_TX_PACKETS + GEMRA_TQAV_TX_PACKETS_STRIDE * Queue; }

}  // namespace sim
