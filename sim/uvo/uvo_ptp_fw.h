// The simulated module-7 source timers: the per-PF semaphore taken by reading, and the
// timer commands a trigger write applies (init time, init increment, adjust, read time),
// the time running at the increment value's rate on the host clock; and the PHY's port
// timers reached over the sideband, which the same trigger drives.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

struct SimUvoDevice;

// The sideband targets' registers live in the register file above every BAR: destination
// d's register A at SidebandSpaces + d << 26 + A.
constexpr uint32_t UVO_SIDEBAND_SPACES = 0x80000000;
constexpr uint32_t UVO_SIDEBAND_ADDRESS_MASK = 0x3FFFFFC;
inline uint32_t SimUvoSidebandRegister(uint8_t Destination, uint32_t Address)
{
    return UVO_SIDEBAND_SPACES + (uint32_t{Destination} << 26) + (Address & UVO_SIDEBAND_ADDRESS_MASK);
}
// Whether a destination is one of the PHY's (ports 0-7, 8-15, 16-19).
inline bool SimUvoIsPhyDestination(uint8_t Destination) { return Destination >= 2 && Destination <= 4; }
// A sideband read of a PHY register the PHY computes (serdes information, vernier status,
// PMD alignment, a timestamp that its read clears): true with the value.
bool SimUvoPtpPhyRead(SimUvoDevice& Device, uint8_t Destination, uint32_t Address, uint32_t* Value);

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
