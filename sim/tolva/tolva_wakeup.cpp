// The module-3 device's wake-up filters: a frame that reaches the port sets the status
// bits of the filters it passes (magic packet, exact, multicast, broadcast) that the
// filter control enables, against the station address in receive address 0.
#include "sim/tolva/tolva_wakeup.h"

#include "sim/core/device_store.h"
#include "sim/core/wake_frames.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_filters.h"

namespace sim {

namespace {

constexpr std::string_view WakeCounter = "tolva.wake.status_set";

std::array<uint8_t, 6> Station(const SimDeviceVisit& V)
{
    const uint32_t low = V.Get(TOLVA_RAL0);
    const uint32_t high = V.Get(TOLVA_RAH0);
    return {static_cast<uint8_t>(low),       static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low >> 16),
            static_cast<uint8_t>(low >> 24), static_cast<uint8_t>(high),     static_cast<uint8_t>(high >> 8)};
}

}  // namespace

bool TolvaWakeUpWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != TOLVA_WUS) {
        return false;
    }
    V.Set(TOLVA_WUS, V.Get(TOLVA_WUS) & ~Value);
    return true;
}

void TolvaWakeUpReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    const uint32_t enabled = V.Get(TOLVA_WUFC);
    if (enabled == 0) {
        return;
    }
    const SimWakeMatch match = SimWakeMatchOf(Frame, Station(V));
    const uint32_t seen = (match.Magic ? TOLVA_WAKE_MAGIC : 0) | (match.Exact ? TOLVA_WAKE_EXACT : 0) |
                          (match.Multicast ? TOLVA_WAKE_MULTICAST : 0) | (match.Broadcast ? TOLVA_WAKE_BROADCAST : 0);
    if ((seen & enabled) != 0) {
        V.Session.Count(WakeCounter);
        V.Set(TOLVA_WUS, V.Get(TOLVA_WUS) | (seen & enabled));
    }
}

}  // namespace sim
