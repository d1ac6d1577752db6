// The simulated host behind the seam: which host directory a process uses, and the
// hooks tests need to load another one.
#pragma once

#include <filesystem>
#include <string>

#include "sim/sim_session.h"

namespace sim {

constexpr const char* HostVariable = "VORN_SIM_HOST";

// VORN_SIM_HOST, or ${XDG_STATE_HOME:-$HOME/.local/state}/vorn/sim-host; empty when
// neither the variable nor a home folder is known.
std::filesystem::path SelectedHostDirectory(bool* Explicit);

// The process's host, loaded on first use (the default host is made from the demo
// preset then); null for a missing or broken host, with the reason in Error.
SimSession* CurrentSession(std::string* Error = nullptr);

// A wait of Nanoseconds on the session's virtual clock: at once, and on a lockstep host
// with the host's other processes running meanwhile (core/lockstep_clock).
void SpendVirtualTime(SimSession& Session, uint64_t Nanoseconds);

// Writes back what the process changed (counters, runtime state); false on a failure.
bool FlushSession();

// Whether a host that cannot be loaded ends the process (exit code 2, the default) or
// answers as a broken host; tests that load many hosts in one process keep it running.
void SetBrokenHostEndsProcess(bool Ends);

// For tests: write back and forget the loaded host, so that the next call loads the one
// VORN_SIM_HOST names then.
void ReloadHostForTesting();

}  // namespace sim
