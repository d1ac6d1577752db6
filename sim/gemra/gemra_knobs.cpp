// The module-0 knobs of this process, by function address.
#include "sim/gemra/gemra_knobs.h"

#include "sim/core/process_knobs.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

SimProcessKnobTable<SimGemraKnobs>& Table()
{
    static SimProcessKnobTable<SimGemraKnobs> table;
    return table;
}

}  // namespace

void SetGemraKnobs(const std::string& Address, const SimGemraKnobs& Knobs)
{
    Table().Set(Address, Knobs);
}

void ClearGemraKnobs()
{
    Table().Clear();
}

SimGemraKnobs GemraKnobsOf(const SimFunction& Function)
{
    return Table().Empty() ? SimGemraKnobs{} : Table().Of(Function.Address());
}

}  // namespace sim
