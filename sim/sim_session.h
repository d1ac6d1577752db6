// One process's view of a simulated host: the loaded description, the counters, and the
// kernel-side state that lives only while the process runs (open interfaces, devices).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sim/core/dma_pool.h"
#include "sim/sim_host.h"

namespace sim {

// A counter of a busy path: named once, and found in the session's counters on its first
// count, so that later counts go straight to it. It lives no longer than its session.
struct SimCounterRef {
    std::string Name;
    uint64_t* Slot = nullptr;
};

// A management interface opened by MgmtUserInit, with the counters of its calls and the
// host's entry of the driver it reaches, named and found when it opens.
constexpr uint32_t SimFirstCallbackId = 16;
constexpr size_t SimCallbackCount = 4;  // IDs 16 to 19
struct SimOpenInterface {
    std::string Driver;  // native driver name, or the Jx module name
    bool Jx = false;     // the Jx module's interface
    bool Uvo = false;    // a module-7 driver's: every function it owns is the module-7 model's
    uint64_t Cookie = 0;
    const SimDriver* State = nullptr;                    // null for the Jx module
    std::array<SimCounterRef, SimCallbackCount> Calls;  // "mgmt.DRIVER.cbN"
    SimCounterRef Refused;                               // "mgmt.DRIVER.refused"
};

// Which function a native driver's device handle names: built from the host's functions
// on first use and again whenever an answer no longer fits the host (a function added,
// removed or moved, or given to another driver), so that a request costs one search.
struct SimDeviceIndex {
    std::vector<std::pair<uint64_t, size_t>> Entries;  // device handle, index in Host.Functions; sorted
    std::pair<uint64_t, size_t> Last{};                // the last one found: requests come in runs to one device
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
struct SimTolvaDeviceState; // tolva/tolva_device: the same of a module-3 device
struct SimGemraDeviceState; // gemra/gemra_device: the same of a module-0 device
struct SimFunctionStore;    // core/device_store: what this process keeps of any family's device
struct SimWireState;        // core/wire_state: the links and stations of the wire while the process runs

// The drivers' register counters, which every register request counts.
struct SimRegisterCounters {
    SimCounterRef Reads{"registers.read"};
    SimCounterRef Writes{"registers.write"};
    SimCounterRef Refused{"registers.refused"};
};

// The kernel side of the drivers while the process runs.
struct SimKernelState {
    std::map<uint64_t, SimOpenInterface> Interfaces;  // by management handle
    // The interface the last call went to: calls come in long runs on one handle.
    uint64_t LastHandle = 0;
    SimOpenInterface* LastInterface = nullptr;
    SimDeviceIndex Devices;
    SimRegisterCounters RegisterCounters;
    std::vector<SimCounterRef> JxCallCounters;  // one per function of the Jx driver, in its table's order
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
    uint64_t LastConfigLocation = 0;  // the location of the last one asked for (see ConfigSpaceOf)
    std::array<uint8_t, PciConfigSize>* LastConfigSpace = nullptr;
    // The functions whose VFs may decode memory windows, with their configuration spaces:
    // found once, so that an ordinary access looks at their SR-IOV control only.
    std::vector<std::pair<const SimFunction*, const std::array<uint8_t, PciConfigSize>*>> VfParents;
    bool VfParentsFound = false;
    // The last kernel device and BAR an access reached (see FindKernelDevice, FindTarget).
    std::string LastKernelAddress;
    const SimFunction* LastKernelFunction = nullptr;
    const SimFunction* LastBarFunction = nullptr;
    size_t LastBarIndex = 0;
    std::map<std::string, bool> InUse;
    std::map<uint64_t, std::string> KernelDevices;  // kernel device pointer -> function address
    std::map<uint64_t, uint32_t> KernelDeviceClaims;  // adapters holding each: it goes with the last
    std::map<std::string, uint64_t> InterruptContexts;  // function address -> its armed kernel-mode context
    bool JxLogs = false;
    std::map<std::string, std::shared_ptr<SimUvoDeviceState>> UvoDevices;  // by function address
    std::map<std::string, std::shared_ptr<SimQorvDeviceState>> QorvDevices;
    std::map<std::string, std::shared_ptr<SimTolvaDeviceState>> TolvaDevices;
    std::map<std::string, std::shared_ptr<SimGemraDeviceState>> GemraDevices;
    // The device store the last access reached, of any family: accesses come in runs to
    // one device, which then need no look-up by address. The families' maps keep every
    // store for the whole session, so the pointer stays good.
    SimFunctionStore* LastDevice = nullptr;
    std::shared_ptr<SimWireState> Wire;  // made on first use
};

// A session's counters, host entries and interfaces refer to each other by address, and
// stay where they are while it runs: entries of the host's drivers and the counters are
// only ever added to during a session, never removed.
struct SimSession {
    SimSession() = default;
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    std::filesystem::path Directory;
    SimHost Host;
    SimCounters Counters;
    SimKernelState Kernel;
    bool HostChanged = false;      // runtime state (clock, faults, module and link state) to write back
    SimHost LoadedHost;            // the description as read: what a write-back diffs against
    uint64_t WaitedSinceCall = 0;  // nanoseconds waited since the last driver call (the signal-in-wait knob)
    // Where a virtual clock's wall clock stands: its time at the virtual time beside it (0:
    // not placed yet). See HostWallClockNanoseconds.
    uint64_t WallClockAnchor = 0;
    uint64_t VirtualClockAnchor = 0;
    bool CountersChanged = false;

    // The place a counter is kept, made on first use; only a name counted for the first
    // time is copied. Busy paths count under names that stay in one place (constants), so
    // a small table by the name's address comes first, checked against the name itself;
    // then a hash of the name.
    uint64_t& Counter(std::string_view Name)
    {
        RecentCounter& recent = RecentCounters[(reinterpret_cast<uintptr_t>(Name.data()) >> 3) % RecentCounters.size()];
        if (recent.Slot != nullptr && recent.Name == Name) {
            return *recent.Slot;
        }
        auto known = CounterIndex.find(Name);
        if (known == CounterIndex.end()) {
            auto found = Counters.find(Name);
            if (found == Counters.end()) {
                found = Counters.emplace(std::string(Name), 0).first;
            }
            known = CounterIndex.emplace(found->first, &found->second).first;  // a view of the map's own key
        }
        recent = RecentCounter{known->first, known->second};
        return *known->second;
    }
    void Count(uint64_t& Slot, uint64_t By = 1)
    {
        Slot += By;
        CountersChanged = true;
    }
    void Count(std::string_view Name, uint64_t By = 1) { Count(Counter(Name), By); }
    [[gnu::always_inline]] void Count(SimCounterRef& Ref, uint64_t By = 1)
    {
        if (Ref.Slot == nullptr) {
            Ref.Slot = &Counter(Ref.Name);
        }
        Count(*Ref.Slot, By);
    }
    // A fault knob that still has answers to spoil gives up one of them, counted.
    bool TakeFault(uint32_t& Remaining, std::string_view Counter)
    {
        if (Remaining == 0) {
            return false;
        }
        Remaining--;
        HostChanged = true;
        Count(Counter);
        return true;
    }
    // Writes back what changed; Error tells why it could not.
    bool Flush(std::string* Error);

private:
    struct RecentCounter {
        std::string_view Name;  // the map's own key
        uint64_t* Slot = nullptr;
    };
    std::array<RecentCounter, 64> RecentCounters{};
    std::unordered_map<std::string_view, uint64_t*> CounterIndex;
};

}  // namespace sim
