// The session's record of the wire's links and stations, and the look-ups on it.
#include "sim/core/wire_state.h"

#include <algorithm>
#include <memory>

#include "sim/sim_session.h"

namespace sim {

// Every call hands out the same object, held by the session's Kernel.Wire pointer, so a change
// made through the reference is seen by all later callers.
SimWireState& SimWireStateOf(SimSession& Session)
{
    std::shared_ptr<SimWireState>& state = Session.Kernel.Wire;
    if (state == nullptr) {
        state = std::make_shared<SimWireState>();
    }
    return *state;
}

const SimStationState* SimStationOf(SimSession& Session, std::string_view Address)
{
    // Goes through SimWireStateOf, so even a look-up makes the state if the session has none yet.
    const SimWireState& state = SimWireStateOf(Session);
    const auto found = state.Stations.find(Address);
    return found != state.Stations.end() ? &found->second : nullptr;
}

SimFunction* SimWireWritablePort(SimHost& Host, const SimFunction& Function)
{
    // Identity comes first: a Function that already is an entry of the host is returned as itself.
    // Otherwise, as for a copy, the first entry with an equal address is taken.
    for (SimFunction& function : Host.Functions) {
        if (&function == &Function) {
            return &function;
        }
    }
    const std::string address = Function.Address();
    const auto found = std::find_if(Host.Functions.begin(), Host.Functions.end(),
                                    [&](const SimFunction& F) { return F.Address() == address; });
    return found != Host.Functions.end() ? &*found : nullptr;
}

}  // namespace sim
