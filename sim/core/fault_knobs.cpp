// Taking one spoiled answer from a fault knob.
#include "sim/core/fault_knobs.h"

#include "sim/sim_session.h"

namespace sim {

bool TakeFault(SimSession& Session, uint32_t& Remaining, const std::string& Counter)
{
    if (Remaining == 0) {
        return false;
    }
    Remaining--;
    Session.HostChanged = true;
    Session.Count(Counter);
    return true;
}

}  // namespace sim
