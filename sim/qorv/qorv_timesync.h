// The simulated module-5 device's time-sync clock on the host's (virtual) clock: the time
// that runs at the programmed increment, its adjustment, and the transmit and receive
// timestamps of time-sync frames, released when their value is read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sim/core/device_store.h"

namespace sim {

// The clock's, increment's, adjustment's and timestamps' registers (a cheap range test).
inline bool SimQorvIsTimesyncRegister(uint32_t Offset)
{
    return (Offset >= 0x1E4040 && Offset <= 0x1E4280) || (Offset >= 0x85040 && Offset < 0x85140);
}

// A read the clock answers (the time, a timestamp released); nothing otherwise.
std::optional<uint32_t> SimQorvTimesyncRead(SimDeviceVisit& V, uint32_t Offset);
// A write the clock acts on (time, increment, adjustment): true when it took it.
bool SimQorvTimesyncWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A time-sync frame (EtherType 0x88F7, tagged or not) leaving or arriving while the
// direction's time sync is on takes a timestamp when a latch is free.
void SimQorvTimesyncStamp(SimDeviceVisit& V, bool Transmit, std::span<const uint8_t> Frame);

// What vornsim show prints of the clock (empty while nothing set it): its time, its
// increment (2^-32 ns per ns) and the adjustments made with their sum.
std::string SimQorvTimesyncText(const SimRegisterFile& Registers, const SimSession& Session);

}  // namespace sim
