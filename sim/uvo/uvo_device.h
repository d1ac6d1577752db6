// A module-7 function's live device on the simulated host: its register file with reset
// values, kept in the host directory and shared by every process that opens the host (as
// one card is, through the device store of sim/core), the register mailbox,
// the PF admin and Tools DMA control queues, the reset triggers and the transport faults.
// The firmware that answers the commands is uvo_firmware; this side only carries them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/register_file.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

struct SimDeviceVisit;

// <host dir>/uvo/<segment-bus-device.function>/ holds one function's device (its control
// file and register snapshot); the adapter's one NVM and firmware, shared by all its
// functions, live in <host dir>/uvo/<segment-bus-device>/.
constexpr const char* UvoDirectoryName = "uvo";

// Where a command came in.
enum class SimUvoTransport : uint8_t { None, Mailbox, AdminQueue, ToolsQueue, SidebandQueue };

// An event for the receive ring of the queue the command came in on.
struct SimUvoEvent {
    std::array<uint8_t, UVO_DESCRIPTOR_SIZE> Descriptor{};
    std::vector<uint8_t> Data;
};

// One module-7 function's live device while its lock is held.
struct SimUvoDevice {
    SimSession& Session;                       // counters, host description, clock
    const SimFunction& Function;
    std::filesystem::path Directory;           // <host dir>/uvo/<seg-bus-dev>/: the adapter's NVM and firmware, locked
    SimRegisterFile& Registers;                // the device's register file (persistent, saved by the device side)
    uint64_t NowNanoseconds;                   // the host clock (virtual when the host has a virtual clock)
    // Beyond the firmware contract:
    SimUvoTransport Transport = SimUvoTransport::None;  // of the command being run
    // Events the firmware wants posted once the command is written back (DMA queues only:
    // the register mailbox has no receive ring, so there they are dropped and counted).
    std::vector<SimUvoEvent> Events{};
    // What the firmware keeps in memory between its calls on this device in this process,
    // and the epoch it is good for: the epoch moves whenever another process may have
    // changed the device or its files since this process's previous visit (0: keep nothing).
    uint64_t Epoch = 0;
    std::shared_ptr<void>* FirmwareMemory = nullptr;
};

// A function the device model stands behind: driven by "uvon" or "net-uvo", or a
// device ID of the module-7 table.
bool IsUvoDeviceId(uint16_t VendorId, uint16_t DeviceId);
inline bool IsUvoDriver(std::string_view Driver) { return Driver == "uvon" || Driver == "net-uvo"; }
// Asked of every register request: the driver's name, which decides for the functions
// the module-7 drivers own, is looked at here.
inline bool IsUvoFunction(const SimFunction& Function)
{
    return IsUvoDriver(Function.Driver) || IsUvoDeviceId(Function.VendorId, Function.DeviceId);
}
std::filesystem::path UvoDeviceDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function);
// Where the NVM and firmware of the function's adapter (same segment, bus and device) live.
std::filesystem::path UvoAdapterDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function);
// The lowest-numbered module-7 function of Function's adapter in Host, the one whose
// description speaks for the adapter's NVM and firmware (Function itself when Host does
// not list it).
const SimFunction& UvoAdapterLead(const SimHost& Host, const SimFunction& Function);

// The register file a device starts with (and returns to on a CoreR, GlobalR or EMP reset).
SimRegisterValues UvoResetRegisters(const SimFunction& Function);

// One aligned 32-bit register access, under the device's lock; false when the device's
// state cannot be read or written (the access is then lost, as on a dead device, and
// counted; Error tells why).
bool UvoAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                       uint32_t* Value, std::string* Error = nullptr);
// A byte range of BAR 0 (the diagnostic driver's mapped windows and narrow ioctls), under
// one lock: whole dwords are accessed as registers, partial ones read-modify-write.
bool UvoAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                   uint64_t Length, bool Write);
// A register request of the NVM access channel (command, configuration word, offset,
// length and data of the record) as a module-7 driver handles it: through the hardware
// layer's pass-through protocol, which reaches only its short list of registers. Answers
// the driver status of the request.
int32_t UvoPassThroughRegister(SimSession& Session, const SimFunction& Function, uint32_t Command, uint32_t Config,
                               uint32_t Offset, uint32_t Length, uint8_t* Data);

// Work on the function's device in a visit of its own, as a register access has it.
bool UvoVisitDevice(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work);
// Runs Work on the device under its lock (creating it on first use) and saves its
// registers afterwards; for vornsim and tests.
bool WithUvoDevice(SimSession& Session, const SimFunction& Function, const std::function<void(SimUvoDevice&)>& Work,
                   std::string* Error);

// The firmware the devices call. By default the firmware of uvo_firmware; a test may
// put its own table (null puts the default back).
struct SimUvoFirmwareOps {
    void (*RunAdminCommand)(SimUvoDevice& Device, std::array<uint8_t, 32>& Descriptor, std::vector<uint8_t>& Buffer);
    void (*Reset)(SimUvoDevice& Device, uint32_t Level);
    bool (*Create)(SimUvoDevice& Device, std::string* Error);
};
void SetUvoFirmwareForTesting(const SimUvoFirmwareOps* Ops);

// Whether some process or thread holds the lock of the device in Directory right now
// (for tests; a lock its dead owner left is taken over and reported free).
bool UvoDeviceLockIsHeld(const std::filesystem::path& Directory);

}  // namespace sim
