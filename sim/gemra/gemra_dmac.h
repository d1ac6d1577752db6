// The simulated DMA coalescing of jarko and jesko: with coalescing enabled and a non-zero
// timer, a transmit tail write only hands the queue its frames; the device fetches them
// once the coalescing window that the first held write opened has run out on the virtual
// clock, and counts each window it ends. Timer 0 coalesces nothing: frames leave at once.
#pragma once

#include <cstdint>

#include "sim/core/register_file.h"

namespace sim {

struct SimDeviceVisit;

// DMA-coalescing control: bit 31 enable, bits 0-13 the timer in 64 µs units. The firmware's
// configuration: it keeps its value over a device reset.
constexpr uint32_t GEMRA_DMAC_CONTROL = 0x02508;
constexpr uint32_t GEMRA_DMAC_ENABLE = 1u << 31;
constexpr uint32_t GEMRA_DMAC_TIMER_MASK = 0x3FFF;
constexpr uint64_t GEMRA_DMAC_TIMER_UNIT_NS = 64'000;
// The number of coalescing windows that ended and moved held frames.
constexpr uint32_t GEMRA_DMAC_COUNTER = 0x03F1C;

// Ends a window whose time has come (before any access of the device).
void GemraDmacCatchUp(SimDeviceVisit& V);
// A transmit tail write of queue Queue: true when coalescing holds the frames (the tail is
// kept and the walk waits for the window's end), false for the ordinary immediate walk.
bool GemraDmacTailWritten(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail);
// A write of the coalescing control: turned off, or down to timer 0, it moves what it holds.
bool GemraDmacWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The control's value carried over a device reset.
void GemraDmacKeepOverReset(const SimDeviceVisit& V, SimRegisterValues& Registers);

}  // namespace sim
