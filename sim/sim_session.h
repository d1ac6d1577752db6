// One process's view of a simulated host: the loaded description, the counters, and the
// kernel-side state that lives only while the process runs (open interfaces, devices).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "sim/sim_host.h"

namespace sim {

// A management interface opened by MgmtUserInit.
struct SimOpenInterface {
    std::string Driver;  // native driver name, or the Jx module name
    uint64_t Cookie = 0;
};

// The kernel side of the drivers while the process runs.
struct SimKernelState {
    std::map<uint64_t, SimOpenInterface> Interfaces;  // by management handle
    uint64_t NextHandle = 0x1000;
    // Per-function register files (BAR 0 offsets) until a device model stands behind them.
    std::map<std::string, std::map<uint32_t, uint32_t>> Registers;
    std::map<int, std::string> CharDevices;  // descriptor -> function address
    int NextDescriptor = 100;
};

struct SimSession {
    std::filesystem::path Directory;
    SimHost Host;
    SimCounters Counters;
    SimKernelState Kernel;
    bool HostChanged = false;      // runtime state (clock, faults, module and link state) to write back
    bool CountersChanged = false;

    void Count(const std::string& Name, uint64_t By = 1)
    {
        Counters[Name] += By;
        CountersChanged = true;
    }
    // Writes back what changed; Error tells why it could not.
    bool Flush(std::string* Error);
};

}  // namespace sim
