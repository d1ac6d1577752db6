// Stalled writes of the module-3 EEPROM write register: the write's value and the time it
// ends are kept beside the registers, so that a read after that time can carry the write
// out as the register would have.
#include "sim/tolva/tolva_eewr_stall.h"

#include <string_view>

namespace sim {

namespace {

constexpr std::string_view StallCounter = "tolva.eeprom.eewr_stalls";
constexpr uint32_t StallEndsLow = 0xFFFFFE20;
constexpr uint32_t StallEndsHigh = 0xFFFFFE24;
constexpr uint32_t StallValue = 0xFFFFFE28;

uint64_t StallEnds(const SimDeviceVisit& V) { return uint64_t{V.Get(StallEndsHigh)} << 32 | V.Get(StallEndsLow); }

void SetStallEnds(SimDeviceVisit& V, uint64_t Ends)
{
    V.Set(StallEndsLow, static_cast<uint32_t>(Ends));
    V.Set(StallEndsHigh, static_cast<uint32_t>(Ends >> 32));
}

}  // namespace

bool TolvaEewrStallStarts(SimDeviceVisit& V, uint32_t Value)
{
    if (StallEnds(V) != 0 || !V.Session.TakeFault(V.Session.Host.Faults.TolvaEewrStalls, StallCounter)) {
        return false;
    }
    SetStallEnds(V, HostClockNanoseconds(V.Session) + TOLVA_EEWR_STALL_NS);
    V.Set(StallValue, Value);
    return true;
}

bool TolvaEewrStallEnds(SimDeviceVisit& V, uint32_t* Value)
{
    const uint64_t ends = StallEnds(V);
    if (ends == 0 || HostClockNanoseconds(V.Session) < ends) {
        return false;
    }
    SetStallEnds(V, 0);
    *Value = V.Get(StallValue);
    return true;
}

}  // namespace sim
