// The module-0 register knobs of this process, by function address.
#include "sim/gemra/gemra_register_knobs.h"

#include <map>
#include <mutex>

#include "sim/sim_host.h"

namespace sim {

namespace {

// Keeps one process-wide map from function address to knobs, which setting, clearing and looking
// up all reach under the same lock.
std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, SimGemraRegisterKnobs, std::less<>>& Entries()
{
    static std::map<std::string, SimGemraRegisterKnobs, std::less<>> entries;
    return entries;
}

}  // namespace

void SetGemraRegisterKnobs(const std::string& Address, const SimGemraRegisterKnobs& Knobs)
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries()[Address] = Knobs;
}

void ClearGemraRegisterKnobs()
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries().clear();
}

SimGemraRegisterKnobs GemraRegisterKnobsOf(const SimFunction& Function)
{
    std::lock_guard<std::mutex> hold(Lock());
    // With no knobs set anywhere, the lookup ends before it asks for the function's address.
    if (Entries().empty()) {
        return {};
    }
    const auto found = Entries().find(Function.Address());
    // The caller gets a copy, so its knobs stay valid after the lock is released and the map is
    // cleared.
    return found != Entries().end() ? found->second : SimGemraRegisterKnobs{};
}

}  // namespace sim
