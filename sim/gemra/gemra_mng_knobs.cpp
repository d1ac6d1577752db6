// The module-0 manageability, NVM-kind and QAV knobs of this process, by function address.
#include "sim/gemra/gemra_mng_knobs.h"

#include <map>
#include <mutex>

#include "sim/sim_host.h"

namespace sim {

namespace {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, SimGemraMngKnobs, std::less<>>& Entries()
{
    static std::map<std::string, SimGemraMngKnobs, std::less<>> entries;
    return entries;
}

}  // namespace

void SetGemraMngKnobs(const std::string& Address, const SimGemraMngKnobs& Knobs)
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries()[Address] = Knobs;
}

void ClearGemraMngKnobs()
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries().clear();
}

SimGemraMngKnobs GemraMngKnobsOf(const SimFunction& Function)
{
    std::lock_guard<std::mutex> hold(Lock());
    if (Entries().empty()) {
        return {};
    }
    const auto found = Entries().find(Function.Address());
    return found != Entries().end() ? found->second : SimGemraMngKnobs{};
}

}  // namespace sim
