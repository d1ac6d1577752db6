// The module-3 knobs of this process, by function address, with each one's frame counts.
#include "sim/tolva/tolva_knobs.h"

#include <map>
#include <mutex>

#include "sim/sim_host.h"

namespace sim {

namespace {

struct Entry {
    SimTolvaKnobs Knobs;
    uint64_t Sent = 0;
    uint64_t Steered = 0;  // frames the misrouted entry picked so far
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, Entry, std::less<>>& Entries()
{
    static std::map<std::string, Entry, std::less<>> entries;
    return entries;
}

}  // namespace

void SetTolvaKnobs(const std::string& Address, const SimTolvaKnobs& Knobs)
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries()[Address] = {Knobs, 0, 0};
}

void ClearTolvaKnobs()
{
    std::lock_guard<std::mutex> hold(Lock());
    Entries().clear();
}

const SimTolvaKnobs& TolvaKnobsOf(const SimFunction& Function)
{
    static const SimTolvaKnobs none{};
    std::lock_guard<std::mutex> hold(Lock());
    const auto found = Entries().find(Function.Address());
    return found != Entries().end() ? found->second.Knobs : none;
}

bool TolvaKnobsLoseFrame(const SimFunction& Function)
{
    std::lock_guard<std::mutex> hold(Lock());
    const auto found = Entries().find(Function.Address());
    if (found == Entries().end() || found->second.Knobs.LoseEvery == 0) {
        return false;
    }
    return ++found->second.Sent % found->second.Knobs.LoseEvery == 0;
}

bool TolvaKnobsMisroute(const SimFunction& Function, uint32_t Entry)
{
    std::lock_guard<std::mutex> hold(Lock());
    const auto found = Entries().find(Function.Address());
    if (found == Entries().end() || found->second.Knobs.MisroutedRssEntry < 0 ||
        static_cast<uint32_t>(found->second.Knobs.MisroutedRssEntry) != Entry) {
        return false;
    }
    return found->second.Steered++ >= found->second.Knobs.MisrouteAfter;
}

}  // namespace sim
