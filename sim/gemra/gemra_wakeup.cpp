// The module-0 device's wake-up filters: a frame that reaches the port sets the status
// bits of the filters it passes (magic packet, exact, multicast, broadcast) that the
// filter control enables, against the station address in receive address 0.
#include "sim/gemra/gemra_wakeup.h"

#include "sim/core/device_store.h"
#include "sim/core/wake_frames.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/gemra/gemra_hardware_offload.h"

namespace sim {

namespace {

constexpr std::string_view WakeCounter = "gemra.wake.status_set";

std::array<uint8_t, 6> Station(const SimDeviceVisit& V)
{
    const uint32_t low = V.Get(GEMRA_RAL0);
    const uint32_t high = V.Get(GEMRA_RAH0);
    return {static_cast<uint8_t>(low),        static_cast<uint8_t>(low >> 8),  static_cast<uint8_t>(low >> 16),
            static_cast<uint8_t>(low >> 24),  static_cast<uint8_t>(high),      static_cast<uint8_t>(high >> 8)};
}

}  // namespace

bool GemraWakeUpWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != GEMRA_WUS) {
        return false;
    }
    V.Set(GEMRA_WUS, V.Get(GEMRA_WUS) & ~Value);
    return true;
}

void GemraWakeUpReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    const uint32_t enabled = V.Get(GEMRA_WUFC);
    if (enabled == 0) {
        return;
    }
    const SimWakeMatch match = SimWakeMatchOf(Frame, Station(V));
    const uint32_t seen = (match.Magic ? GEMRA_WAKE_MAGIC : 0) | (match.Exact ? GEMRA_WAKE_EXACT : 0) |
                          (match.Multicast ? GEMRA_WAKE_MULTICAST : 0) | (match.Broadcast ? GEMRA_WAKE_BROADCAST : 0);
    if ((seen & enabled) != 0) {
        V.Session.Count(WakeCounter);
        V.Set(GEMRA_WUS, V.Get(GEMRA_WUS) | (seen & enabled));
    }
}

}  // namespace sim
