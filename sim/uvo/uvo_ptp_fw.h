// The simulated module-7 source timers: the per-PF semaphore taken by reading, and the
// timer commands a trigger write applies (init time, init increment, adjust, read time),
// the time running at the increment value's rate on the host clock.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

constexpr uint32_t UVO_REG_PTP_SEMAPHORE = 0x88880;  // + 4 x PF: bit 0 held
constexpr uint32_t UVO_REG_PTP_COMMAND = 0x88810;
constexpr uint32_t UVO_REG_PTP_TRIGGER = 0x88814;

// A read that takes the semaphore (a cheap range test, asked of every read).
inline bool SimUvoPtpTakesOnRead(uint32_t Offset) { return Offset - UVO_REG_PTP_SEMAPHORE < 4 * 8; }
// The semaphore's value as it was; it is held afterwards.
uint32_t SimUvoPtpReadSemaphore(SimDeviceVisit& V, uint32_t Offset);
// A write to the trigger: the command register's command runs on its timer.
void SimUvoPtpTrigger(SimDeviceVisit& V, uint32_t Value);

}  // namespace sim
