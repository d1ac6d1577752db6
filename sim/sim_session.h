// One process's view of a simulated host: the loaded description, the counters, and the
// kernel-side state that lives only while the process runs (open interfaces, devices).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/core/dma_pool.h"
#include "sim/sim_host.h"

namespace sim {

// A management interface opened by MgmtUserInit.
struct SimOpenInterface {
    std::string Driver;  // native driver name, or the Jx module name
    uint64_t Cookie = 0;
};

// A physical range the Jx driver mapped, by the kernel address it handed out.
struct SimMappedWindow {
    uint64_t Kernel = 0;
    uint64_t Physical = 0;
    uint32_t Length = 0;
};

// A function's NVM image as loaded from its file; Dirty until written back.
struct SimNvmImage {
    std::vector<uint8_t> Bytes;
    bool Dirty = false;
};

// The NVM transaction a driver holds open for one direction of one function, and the
// request it expects next when a record comes in several chunks.
struct SimNvmTransaction {
    bool Open = false;
    uint32_t Module = 0;
    uint32_t LastConfig = 0;
    uint64_t NextOffset = 0;
    bool HasLast = false;
};

struct SimUvoDeviceState;   // uvo/uvo_device: what this process keeps of a module-7 device
struct SimQorvDeviceState;  // qorv/qorv_device: the same of a module-5 device

// The kernel side of the drivers while the process runs.
struct SimKernelState {
    std::map<uint64_t, SimOpenInterface> Interfaces;  // by management handle
    uint64_t NextHandle = 0x1000;
    // Per-function register files (BAR 0 offsets) until a device model stands behind them.
    std::map<std::string, std::map<uint32_t, uint32_t>> Registers;
    std::map<int, std::string> CharDevices;  // descriptor -> function address
    std::map<std::string, SimNvmImage> NvmImages;              // by function address
    std::map<std::string, SimNvmTransaction> NvmReads;         // by function address
    std::map<std::string, SimNvmTransaction> NvmWrites;
    int NextDescriptor = 100;

    // The Jx driver's side: low physical memory with the firmware tables (built on first
    // use), its mappings, its memory pool, the configuration spaces as written, the
    // devices marked in use and the kernel devices handed out by resource requests.
    std::vector<uint8_t> LowMemory;
    std::map<uint64_t, SimMappedWindow> Windows;
    uint64_t NextWindowAddress = 0xFFFFB00000000000ull;
    SimDmaPool Pool;
    std::map<std::string, std::array<uint8_t, PciConfigSize>> ConfigSpaces;
    std::map<std::string, bool> InUse;
    std::map<uint64_t, std::string> KernelDevices;  // kernel device pointer -> function address
    bool JxLogs = false;
    std::map<std::string, std::shared_ptr<SimUvoDeviceState>> UvoDevices;  // by function address
    std::map<std::string, std::shared_ptr<SimQorvDeviceState>> QorvDevices;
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
