// A module-7 function's live device on the simulated host: its register file with reset
// values, kept in the host directory and shared by every process that opens the host (as
// one piece of hardware is, through the device store of sim/core), the register mailbox,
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
#include <vector>

#include "sim/core/register_file.h"
#include "sim/sim_session.h"

namespace sim {

// <host dir>/uvo/<segment-bus-device.function>/ holds one function's device (its control
// file and register snapshot); the adapter's one NVM and firmware, shared by all its
// functions, live in <host dir>/uvo/<segment-bus-device>/.
constexpr const char* UvoDirectoryName = "uvo";

// ---- registers (BAR 0 offsets) ----
constexpr uint32_t UVO_REG_MAILBOX_DATA = 0x81000;        // 4096-byte data window
constexpr uint32_t UVO_MAILBOX_DATA_SIZE = 4096;
constexpr uint32_t UVO_REG_MAILBOX_DESCRIPTOR = 0x82000;  // descriptor dwords 0-7; dword 0 also holds the owner marker
constexpr uint32_t UVO_REG_MAILBOX_STAMP = 0x8200C;       // descriptor dword 3: the owner's time stamp, never replied into
constexpr uint32_t UVO_REG_MAILBOX_REPLY2 = 0x82020;      // descriptor of a reply signalled by HICR bit 3
constexpr uint32_t UVO_REG_HICR = 0x82040;
constexpr uint32_t UVO_HICR_PENDING = 0x2;   // set by the host to start; stays set while the command runs
constexpr uint32_t UVO_HICR_REPLY = 0x4;     // a reply stands at 0x82000
constexpr uint32_t UVO_HICR_REPLY2 = 0x8;    // a reply stands at 0x82020
constexpr uint32_t UVO_REG_MAILBOX_ENABLED = 0x82044;  // bit 0: the mechanism is enabled (read-only)
constexpr uint32_t UVO_REG_RECOVERY_STATE = 0x83048;   // bits 16-23: firmware recovery state
constexpr uint32_t UVO_REG_PF_NUMBER = 0x9E880;        // bits 0-2
constexpr uint32_t UVO_REG_PLATFORM = 0x9DDC4;         // low byte: 1 silicon
constexpr uint32_t UVO_REG_FLASH_EXPOSED = 0x9DE74;    // bit 3: flash reachable through BAR 0
constexpr uint32_t UVO_REG_REVISION = 0x9E9AC;
constexpr uint32_t UVO_REG_NVM_MODE = 0x75750;         // bit 0: debug NVM
constexpr uint32_t UVO_REG_UNITS_LOADED = 0xB6008;     // all units loaded after a reset
constexpr uint32_t UVO_UNITS_ALL = 0x7FF;
constexpr uint32_t UVO_REG_NVM_STATUS = 0xB6100;       // present, Shadow RAM size, bank 1 valid, Shadow RAM ready
constexpr uint32_t UVO_REG_FLASH_ACCESS = 0xB6108;     // bit 6: not blank; bit 7: not globally blank
constexpr uint32_t UVO_REG_DEVICE_ID = 0xB611C;
constexpr uint32_t UVO_REG_FLUSH = 0xB612C;
constexpr uint32_t UVO_REG_FIRMWARE_STATE = 0xB6134;   // recovery bits 1-2, DPLL upgrade bits 30-31
constexpr uint32_t UVO_REG_RESET_CONTROL = 0xB8180;    // bits 0-5: reset delay count
constexpr uint32_t UVO_REG_RESET_STATUS = 0xB8188;     // bits 0-1: a device reset is in progress (read-only)
constexpr uint32_t UVO_REG_RESET_TRIGGER = 0xB8190;    // bit 0 CoreR, bit 1 GlobalR, bit 2 EMP reset
constexpr uint32_t UVO_REG_PF_RESET = 0x91000;         // bit 0: PF reset, clears when done
constexpr uint32_t UVO_REG_PF_PORT = 0x1D2400;         // + 4 x PF number: bits 0-2 the PF's port

// Reset levels as the hardware layer names its reset kinds.
constexpr uint32_t UVO_RESET_CORE = 1;
constexpr uint32_t UVO_RESET_GLOBAL = 2;
constexpr uint32_t UVO_RESET_EMP = 3;
constexpr uint32_t UVO_RESET_PF = 4;

// ---- descriptors ----
constexpr size_t UVO_DESCRIPTOR_SIZE = 32;
constexpr uint16_t UVO_FLAG_DD = 0x0001;
constexpr uint16_t UVO_FLAG_CMP = 0x0002;
constexpr uint16_t UVO_FLAG_ERR = 0x0004;
constexpr uint16_t UVO_FLAG_LARGE = 0x0200;
constexpr uint16_t UVO_FLAG_READ = 0x0400;  // the buffer carries data to the firmware
constexpr uint16_t UVO_FLAG_BUF = 0x1000;   // a buffer is attached
constexpr uint16_t UVO_RETVAL_BUSY = 12;

// Where a command came in.
enum class SimUvoTransport : uint8_t { None, Mailbox, AdminQueue, ToolsQueue };

// An event for the receive ring of the queue the command came in on.
struct SimUvoEvent {
    std::array<uint8_t, UVO_DESCRIPTOR_SIZE> Descriptor{};
    std::vector<uint8_t> Data;
};

// One module-7 function's live device while its lock is held.
struct SimUvoDevice {
    SimSession& Session;                       // counters, host description, clock
    const SimFunction& Function;
    std::filesystem::path Directory;           // <host dir>/uvo/<seg-bus-dev>/ : the adapter's NVM and firmware files; locked while this lives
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
bool IsUvoFunction(const SimFunction& Function);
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
// state cannot be read or written (the access is then lost, as on a dead device).
bool UvoAccessRegister(SimSession& Session, const SimFunction& Function, bool Write, uint32_t Offset,
                       uint32_t* Value);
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
