// A module-3 port's loopback as its registers show it: the MAC's own loopback bit; and the
// port's link, down while its cable is out of the cage.
#include "sim/tolva/tolva_loopback.h"

#include "sim/core/device_store.h"
#include "sim/sim_host.h"
#include "sim/tolva/tolva_hardware_lan.h"

namespace sim {

SimWireLoopback TolvaPortLoopback(const SimDeviceVisit& V)
{
    return (V.Get(TOLVA_HLREG0) & TOLVA_HLREG0_LOOPBACK) != 0 ? SimWireLoopback::Mac : SimWireLoopback::None;
}

bool TolvaPortLinkUp(const SimDeviceVisit& V) { return V.Function.LinkUp && !V.Function.Wire.Unplugged; }

}  // namespace sim
