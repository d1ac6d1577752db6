// Knobs a library test sets on one simulated function for the process it runs in, by the
// function's address ("SSSS:BB:DD.F"): a family's table of them, kept beside the host's
// description (vornsim cannot set them), so that a knob costs no field in the shared
// records. Every family with such knobs keeps one table of this kind.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace sim {

template <class Entry>
class SimProcessKnobTable {
public:
    // The function's entry; set again, it replaces the earlier one.
    void Set(std::string_view Address, const Entry& Value)
    {
        std::lock_guard<std::mutex> hold(Lock);
        Entries.insert_or_assign(std::string(Address), Value);
        Any = true;
    }
    // Every function back to no knobs.
    void Clear()
    {
        std::lock_guard<std::mutex> hold(Lock);
        Entries.clear();
        Any = false;
    }
    // True when no function has knobs: hot paths ask this before they name the function.
    bool Empty() const { return !Any; }
    // A copy of the function's entry (the default one when none was set).
    Entry Of(std::string_view Address)
    {
        std::lock_guard<std::mutex> hold(Lock);
        const auto found = Entries.find(Address);
        return found != Entries.end() ? found->second : Entry{};
    }
    // Visit(Entry*) under the table's lock, with null when the function has no entry: for
    // knobs that count what they have done.
    template <class Visitor>
    auto With(std::string_view Address, Visitor&& Visit)
    {
        std::lock_guard<std::mutex> hold(Lock);
        const auto found = Entries.find(Address);
        return Visit(found != Entries.end() ? &found->second : nullptr);
    }

private:
    std::mutex Lock;
    std::atomic<bool> Any = false;
    std::map<std::string, Entry, std::less<>> Entries;
};

}  // namespace sim
