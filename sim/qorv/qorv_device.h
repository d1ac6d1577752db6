// A module-5 function's live device on the simulated host: its register file, kept in the
// host directory and shared by every process that opens the host (the device store of
// sim/core), the registers that tell the board and the firmware's state, the Shadow RAM
// control register, the resets, the PF and Tools admin queues over the DMA pool, and the
// native driver's admin pass-through. The firmware (qorv_firmware) answers the commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"
#include "sim/core/register_file.h"
#include "sim/sim_session.h"

namespace sim {

// <host dir>/qorv/<segment-bus-device.function>/ holds one function's device; the
// adapter's one NVM and firmware, shared by its functions, <host dir>/qorv/<segment-bus-device>/.
constexpr const char* QorvDirectoryName = "qorv";

// Where a command came in.
enum class SimQorvTransport : uint8_t { None, AdminQueue, ToolsQueue, Driver };

// An event for the receive ring of the queue the command came in on.
struct SimQorvEvent {
    SimDescriptor Descriptor{};
    std::vector<uint8_t> Data;
    std::optional<uint32_t> Vf{};  // for this VF's admin receive ring in place of the queue's
};

// Follows the admin commands that reach the device on any transport, in order: each
// request as it came in and the data it carried, before a fault knob or the firmware takes
// it (so a watcher may still arm a knob for it). For tests and tools that watch a device;
// none by default.
using SimQorvCommandTap =
    std::function<void(const SimFunction& Function, SimQorvTransport Transport, const SimDescriptor& Request,
                       const std::vector<uint8_t>& Data)>;
void SetQorvCommandTap(SimQorvCommandTap Tap);

// One module-5 function's device while its lock is held, as the firmware sees it.
struct SimQorvDevice {
    SimSession& Session;
    const SimFunction& Function;
    const std::filesystem::path& Directory;  // the adapter's NVM and firmware, locked (the adapter store's)
    SimRegisterFile& Registers;
    uint64_t TimerMicroseconds;       // the device timer
    SimQorvTransport Transport = SimQorvTransport::None;
    std::vector<SimQorvEvent> Events{};  // posted once the command is written back
    uint64_t Epoch = 0;                  // what the firmware keeps in memory is good for this epoch
    std::shared_ptr<void>* FirmwareMemory = nullptr;
    // A register as the device answers it (the board's and the state's are computed).
    std::function<uint32_t(uint32_t)> ReadRegister{};
};

// A function the model stands behind: driven by "qorvn" or "net-qorv", with a device ID
// of the family.
bool IsQorvFunction(const SimFunction& Function);
// The family's MAC type of a device ID (0: not the family's).
uint8_t QorvMacType(uint16_t DeviceId);
std::filesystem::path QorvDeviceDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function);
std::filesystem::path QorvAdapterDirectory(const std::filesystem::path& HostDirectory, const SimFunction& Function);
// The function whose description speaks for the adapter's board, NVM and firmware.
const SimFunction& QorvAdapterLead(const SimHost& Host, const SimFunction& Function);
// The adapter's board as the device builds it: its lead's description, or the defaults.
const SimQorvDescription& QorvBoard(const SimHost& Host, const SimFunction& Function);
// A register access of a native or legacy driver's register request (inside the window): its driver status.
int32_t QorvDriverRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                           uint32_t* Value);

// Whether a range of BAR 0 lies in the 4 MB register window. BAR 0 beyond it is no
// register of the device: the flash window when the board exposes it, else plain
// storage that the drivers keep as for any function.
bool QorvInRegisterWindow(uint64_t Offset, uint64_t Length);
// One aligned 32-bit register access under the device's lock. Offsets beyond the
// register window are refused (false, reads 0xFFFFFFFF, counted), as is an access to a
// device whose state cannot be read or written (Error tells why).
bool QorvAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                        uint32_t* Value, std::string* Error = nullptr);
// A byte range of BAR 0 (the diagnostic driver's mapped window and narrow accesses).
bool QorvAccessBar0(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                    uint64_t Length, bool Write);
// One request of the native driver's NVM channel whose transaction bits are 0xE00 or
// 0xF00: the admin pass-through, its status byte and its feature block. Answers the
// driver status of the request.
int32_t QorvPassThrough(SimSession& Session, const SimFunction& Function, uint32_t Command, uint32_t Config,
                        uint32_t Offset, uint32_t Length, uint8_t* Data);

// The native driver's requests on module 0, the whole flat flash (the Shadow RAM its
// first bytes), once its transaction rules let them through: reads, writes written
// through, erases, and the checksum commit. Answers the driver status.
enum class SimQorvFlashRequest : uint8_t { Read, Write, Erase, Commit };
// Bytes of a module the driver keeps: the flash for module 0 and for a module named by its
// Shadow RAM pointer word (offsets from the module's start), else none (0). Writes and erases
// of the NVM bank module reach its inactive half; Last marks a request that closes a write.
// Single marks a write that opens and closes its transaction in one request: a whole
// transfer, in the flash once it is answered. Bytes of the Shadow RAM reach the firmware's
// working copy, which it then commits as it stands (whatever word 0x3F holds).
uint32_t QorvModuleSize(const SimHost& Host, const SimFunction& Function, uint32_t Module);
int32_t QorvFlashRequest(SimSession& Session, const SimFunction& Function, SimQorvFlashRequest Request,
                         uint32_t Offset, uint32_t Length, uint8_t* Data, uint32_t Module = 0, bool Last = false,
                         bool Single = false);
// A byte range of BAR 0 beyond the register window: true when it lies in the flash window
// the board exposes there (reads give the flash, writes are ignored); false leaves it to
// the caller's plain storage.
// A BAR 0 access to the protocol engine's doorbell pages: each 32-bit write rings; reads
// answer 0. False when the range is not a doorbell page.
bool QorvAccessDoorbellPage(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                            uint64_t Length, bool Write);
bool QorvAccessFlashWindow(SimSession& Session, const SimFunction& Function, uint64_t Offset, uint8_t* Bytes,
                           uint64_t Length, bool Write);

// A host reboot: the function's registers at their reset values and, once per adapter (at
// its lead), the firmware powered up again: the NVM it held for anyone is free.
bool QorvReboot(SimSession& Session, const SimFunction& Function, std::string* Error);

// Gives every module-5 adapter as many functions as its board runs ports (after a reboot
// took a new link mode): functions beyond them go, new ones follow the last with their
// BARs laid out again in the adapter's window, interrupt lines, MAC addresses and vmnic names.
void QorvFitFunctionsToPorts(SimHost& Host);

// How the function's admin rings run (the PF's, the Tools queue's and the VFs' alike).
const SimRingRules& QorvAdminRingRules();
const SimRingCounters& QorvAdminRingCounters();

// Runs Work in one visit to the function's device under its lock (for the parts of the
// device that act on another port's behalf, such as a cable's far end): false when the
// device could not be visited.
bool QorvVisit(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work);

// Runs the protocol-engine work that fell due as host time passed (the kernel's waits).
void QorvRunDueEngines(SimSession& Session);
// Runs Work with the function's protocol engine under the device's lock (for tests).
struct SimQorvEngine;
bool WithQorvEngine(SimSession& Session, const SimFunction& Function,
                    const std::function<void(SimDeviceVisit&, std::shared_ptr<SimQorvEngine>&)>& Work);

// Runs Work on the device under its lock with its adapter's NVM to itself (creating both
// on first use) and saves its registers afterwards; for vornsim and tests.
bool WithQorvDevice(SimSession& Session, const SimFunction& Function, const std::function<void(SimQorvDevice&)>& Work,
                    std::string* Error);

}  // namespace sim
