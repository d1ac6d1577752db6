// The module-0 knobs of this process, by function address.
#include "sim/gemra/gemra_knobs.h"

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

std::map<std::string, SimGemraKnobs, std::less<>>& Entries()
{
    static std::map<std::string, SimGemraKnobs, std::less<>> entries;
    return entries;
}

}  // namespace

void SetGemraKnobs(const std::string& Address, const SimGemraKnobs& Knobs)
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries()[Address] = Knobs;
}

void ClearGemraKnobs()
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries().clear();
}

SimGemraKnobs GemraKnobsOf(const SimFunction& Function)
{
    std::lock_guard<std::mutex> hold(Lock());
    const auto found = Entries().find(Function.Address());
    return found != Entries().end() ? found->second : SimGemraKnobs{};
}

}  // namespace sim
