// The module-3 knobs of this process, by function address, with each one's frame counts.
#include "sim/tolva/tolva_knobs.h"

#include "sim/core/process_knobs.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

struct Entry {
    SimTolvaKnobs Knobs;
    // Advances only while LoseEvery is nonzero, since the test that increments it stops earlier
    // otherwise.
    uint64_t Sent = 0;
    uint64_t Steered = 0;  // frames the misrouted entry picked so far
};

// Built on first call, so it is ready even for a caller that runs during static initialisation.
SimProcessKnobTable<Entry>& Table()
{
    static SimProcessKnobTable<Entry> table;
    return table;
}

}  // namespace

void SetTolvaKnobs(const std::string& Address, const SimTolvaKnobs& Knobs)
{
    Table().Set(Address, {Knobs, 0, 0});
}

void ClearTolvaKnobs()
{
    Table().Clear();
}

SimTolvaKnobs TolvaKnobsOf(const SimFunction& Function)
{
    return Table().Empty() ? SimTolvaKnobs{} : Table().Of(Function.Address()).Knobs;
}

bool TolvaKnobsLoseFrame(const SimFunction& Function)
{
    if (Table().Empty()) {
        return false;
    }
    return Table().With(Function.Address(), [](Entry* Found) {
        // The order guards the null entry and the modulo by zero; with LoseEvery 3, frames 3, 6
        // and 9 are lost.
        return Found != nullptr && Found->Knobs.LoseEvery != 0 && ++Found->Sent % Found->Knobs.LoseEvery == 0;
    });
}

bool TolvaKnobsMisroute(const SimFunction& Function, uint32_t Which)
{
    if (Table().Empty()) {
        return false;
    }
    return Table().With(Function.Address(), [Which](Entry* Found) {
        // The sign is tested before the cast, which would turn -1 into 0xFFFFFFFF.
        if (Found == nullptr || Found->Knobs.MisroutedRssEntry < 0 ||
            static_cast<uint32_t>(Found->Knobs.MisroutedRssEntry) != Which) {
            return false;
        }
        // Compares the count before this frame: with MisrouteAfter 2, the first two go right and
        // the third onwards are misrouted.
        return Found->Steered++ >= Found->Knobs.MisrouteAfter;
    });
}

}  // namespace sim
