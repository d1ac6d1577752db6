// Taking one spoiled answer from a fault knob, and the names counters are made with.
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

const std::string& SimHexCounterName(std::string& Name, uint32_t Value, size_t Digits)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (size_t digit = 0; digit < Digits && digit < Name.size(); digit++) {
        Name[Name.size() - 1 - digit] = Hex[(Value >> (4 * digit)) & 0xF];
    }
    return Name;
}

}  // namespace sim
