// Host shell commands answered in-process from the host description: no real shell runs.
#pragma once

#include <string>
#include <string_view>

#include "sim/sim_session.h"

namespace sim {

constexpr int ExitCommandNotFound = 127;

struct CommandResult {
    int ExitStatus = 0;
    std::string Output;  // standard output
};

// Runs one command line: a host command, optionally piped through grep, with the
// redirections the OS layer writes (" > /dev/null 2>&1", " > & /dev/null", ">> FILE").
CommandResult RunHostCommand(SimSession& Session, std::string_view CommandLine);

}  // namespace sim
