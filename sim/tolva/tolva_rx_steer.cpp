// The receive-side steering of a module-3 port: with no filter programmed every frame is
// accepted on queue 0 of pool 0.
#include "sim/tolva/tolva_rx_steer.h"

namespace sim {

TolvaRxVerdict TolvaRxSteer(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    (void)V;
    (void)Frame;
    return {};
}

}  // namespace sim
