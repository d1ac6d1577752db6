// The module-7 device's wake-up logic on the frames that reach its port: the magic packet
// for the port's own address (sim/core/wake_frames), recorded while the port's wake-up and
// the filter are on.
#include "sim/uvo/uvo_wakeup.h"

#include <array>
#include <cstdio>

#include "sim/core/device_store.h"
#include "sim/core/wake_frames.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view WakeCounter = "uvo.wake.status_set";

// The port's address: its function's LAN address.
std::array<uint8_t, 6> Station(const SimDeviceVisit& V)
{
    std::array<uint8_t, 6> address{};
    unsigned bytes[6] = {};
    if (std::sscanf(V.Function.Mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                    &bytes[4], &bytes[5]) == 6) {
        for (size_t index = 0; index < address.size(); index++) {
            address[index] = static_cast<uint8_t>(bytes[index]);
        }
    }
    return address;
}

}  // namespace

bool SimUvoWakeUpWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != UVO_REG_WAKE_STATUS) {
        return false;
    }
    V.Set(UVO_REG_WAKE_STATUS, V.Get(UVO_REG_WAKE_STATUS) & ~Value);
    return true;
}

void SimUvoWakeUpReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if ((V.Get(UVO_REG_WAKE_PORT) & UVO_WAKE_PORT_ENABLE) == 0 ||
        (V.Get(UVO_REG_WAKE_FILTER) & UVO_WAKE_FILTER_MAGIC) == 0 || !SimWakeMatchOf(Frame, Station(V)).Magic) {
        return;
    }
    V.Session.Count(WakeCounter);
    V.Set(UVO_REG_WAKE_STATUS, V.Get(UVO_REG_WAKE_STATUS) | UVO_WAKE_STATUS_MAGIC | UVO_WAKE_STATUS_RECORDED);
}

}  // namespace sim
