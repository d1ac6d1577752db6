// The simulated module-7 NVM: the flash image built from a device description in the
// module-7 layout (two banks per module, the Shadow RAM with its pointers, PFA records,
// option ROM and netlist images), over the flash machinery of sim/core.
//
// Files in the adapter directory: flash.bin (the serial flash), shadow_ram.bin (the working
// copy the firmware serves Shadow RAM reads from) and firmware.state (small firmware state
// in two checksummed slots). All are read and written with pread/pwrite of the ranges a
// command needs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/flash_image.h"
#include "sim/core/state_slots.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

// Flash layout (bytes) the image is built with. Every module has two banks, the second
// right after the first.
constexpr uint32_t UvoNvmBankOffset = 0x20000;
constexpr uint32_t UvoNvmBankSize = 0x40000;
constexpr uint32_t UvoOromBankOffset = 0xA0000;
constexpr uint32_t UvoOromBankSize = 0x20000;
constexpr uint32_t UvoNetlistBankOffset = 0xE0000;
constexpr uint32_t UvoNetlistBankSize = 0x10000;
constexpr uint32_t UvoBoardBlockOffset = 0x18000;  // inside each NVM bank
constexpr uint32_t UvoFirmwareRecordOffset = 0x17000;  // inside an NVM bank: the firmware it carries
constexpr uint32_t UvoFirmwareRecordMagic = 0x52565746;
constexpr uint32_t UvoFactoryOffset = 0x100000;
// The flash part under the file: 4 KB sectors erased to 0xFF, 256-byte program pages, and
// what an erase and a page program take.
constexpr uint32_t UvoPageSize = 256;
constexpr uint64_t UvoEraseNanoseconds = 30'000'000;
constexpr uint64_t UvoProgramNanoseconds = 500'000;  // the factory-settings copy, on flashes that have room
constexpr uint16_t UvoEomPassword = 0xEE0D;      // factory header word 2 once manufacturing is closed
// The security revisions and LAD module IDs of the modules a board starts with.
constexpr uint32_t UvoNvmSrev = 5;
constexpr uint32_t UvoOromSrev = 3;
constexpr uint32_t UvoNetlistSrev = 2;
constexpr uint32_t UvoNvmLadId = 1;
constexpr uint32_t UvoOromLadId = 7;
// The external PHY image the firmware carries: its two version words.
constexpr uint32_t UvoPhyImageVersionHigh = 0x00030001;
constexpr uint32_t UvoPhyImageVersionLow = 0x00000014;

// Shadow RAM words of the firmware's own (beside those of the hardware definitions).
enum : uint16_t {
    UvoSrPortOption = 0x50,    // firmware's port-option selection word
    UvoSrFeatureTable = 0x70,  // firmware's NVM feature items: ID, value pairs, ID 0 ends
};
constexpr uint16_t UvoSrFeatureSlots = 8;
// Where the image puts the VPD, ALT and PFA areas (words).
constexpr uint16_t UvoSrVpdArea = 0x200;
constexpr uint16_t UvoSrAltArea = 0x400;
constexpr uint16_t UvoSrPfaArea = 0x800;
constexpr uint16_t UvoSrSerialMacBlock = 0x180;  // the block word 7 points to
constexpr uint16_t UvoSrSerialMacWord = 0x190;
// The pin-configuration block: a length word, the entry count, then its seven entries.
constexpr uint16_t UvoSrPinConfigBlock = 0x1A0;
constexpr uint16_t UvoSrPinConfigEntries = 7;
// The MAC records: entries and the address index (after the port's own) each starts at.
constexpr uint32_t UvoLanMacEntries = 21;
constexpr uint32_t UvoManagementMacFirst = 0x40;
constexpr uint32_t UvoManagementMacEntries = 32;
constexpr uint32_t UvoSerialMacIndex = 0x80;
constexpr uint32_t UvoPortMacFirst = 0x100;
constexpr uint32_t UvoPortMacEntries = 60;
constexpr uint32_t UvoOldLanMacFirst = 0x20;
constexpr uint32_t UvoOldMacEntries = 8;

// Port-option selection word: active index with the forced and valid bits as 0x06EA
// replies them, then the pending index and mark.
constexpr uint16_t UvoOptionActiveMask = 0x000F;
constexpr uint16_t UvoOptionForced = UVO_PORT_OPTION_FORCED;
constexpr uint16_t UvoOptionActiveValid = UVO_PORT_OPTION_VALID;
constexpr uint16_t UvoOptionPendingShift = 8;
constexpr uint16_t UvoOptionPending = 0x8000;

// Other images in the flash.
constexpr uint16_t UvoNetlistModuleId = 0x11B;
constexpr uint32_t UvoCivdSignature = 0x56494324;  // "$CIV"
constexpr uint32_t UvoCivdOffset = 512;
constexpr uint32_t UvoCivdSize = 74;

uint32_t UvoShadowRamWords(const SimFunction& Function);
// Whether the function's NVM and Shadow RAM sizes suit the layout: the banks need 1 MiB,
// the size probe reaches 16 MiB, the Shadow RAM is 8 to 64 KiB in powers of two.
bool UvoGeometryFits(const SimFunction& Function, std::string* Why);
// The Shadow RAM the image starts with, and the whole flash built around it (both empty
// when the geometry does not fit).
std::vector<uint16_t> SimUvoBuildShadowRam(const SimFunction& Function);
// What an image carries beyond the board's description (vornsim image): the firmware its
// NVM module holds, the modules' security revision, the device ID they were built for and
// an unsigned netlist. Without them the image is the one the board starts with.
struct SimUvoImageOptions {
    std::optional<std::array<uint8_t, 3>> Firmware;
    std::optional<uint32_t> Srev;
    std::optional<uint16_t> DeviceId;
    bool UnsignedNetlist = false;
};
std::vector<uint8_t> SimUvoBuildFlashImage(const SimFunction& Function, const SimUvoImageOptions& Options = {});
// 0xBABA minus the sum of every word but the checksum word and the VPD and ALT areas.
uint16_t SimUvoShadowRamChecksum(std::span<const uint16_t> Words);
// Word offset of a PFA record's type word and its body length, or nothing.
std::optional<uint32_t> SimUvoFindTlv(std::span<const uint16_t> Words, uint16_t Type, uint16_t* Length);

// Outcome of a storage step that writes.
using SimUvoWrite = SimFlashWrite;

// Firmware-side state kept between commands (firmware.state).
struct SimUvoFirmwareState {
    bool Powered = true;
    // The PF context each function (by its number) last set; a function's own PF until then.
    std::array<uint8_t, 8> PfContext{0, 1, 2, 3, 4, 5, 6, 7};
    int DumpTarget = -1;  // Shadow RAM bank a dump was writing, -1 for none
    struct Owner {
        uint16_t Resource = 0;
        uint8_t Pf = 0;
        uint64_t ExpiresNanoseconds = 0;
        bool operator==(const Owner&) const = default;
    };
    std::vector<Owner> Owners;
    // Whose owner time has not run out, when it is not the PF of Pf (remaining ms in *Left).
    bool HeldByOther(uint16_t Resource, uint8_t Pf, uint64_t NowNanoseconds, uint32_t* LeftMs = nullptr) const;

    // Updates: the modules whose bank a write activate switched since the firmware came up
    // (bit 0 NVM, 1 option ROM, 2 netlist), the EMP reset still running for this many reads
    // of the reset status, and the manageability errors recorded (first and last).
    uint8_t PendingActivation = 0;
    uint32_t ResetPolls = 0;
    struct ErrorCode {
        uint8_t Flags = 0;
        uint16_t Command = 0;
        uint8_t Response = 0;
        bool operator==(const ErrorCode&) const = default;
    };
    ErrorCode FirstError;
    ErrorCode LastError;
    // What the host handed over for a unified update: the package data's size and each
    // component table with its transfer flag, in order; and the sanitize requests seen.
    uint32_t PackageBytes = 0;
    struct Component {
        uint8_t TransferFlag = 0;
        uint32_t Bytes = 0;
        bool operator==(const Component&) const = default;
    };
    std::vector<Component> Components;
    uint32_t Sanitized = 0;
    // The firmware log: each module's level, the options and resolution set last, and
    // whether the host registered for its events.
    std::array<uint8_t, 32> LogLevels{};
    uint16_t LogOptions = 0;
    uint16_t LogResolution = 10;
    bool LogRegistered = false;
    // The external PHY's NVM: its firmware version and the reads it still refuses after programming.
    std::array<uint8_t, 8> PhyFirmware{1, 0, 2, 0, 0, 0, 0, 0};
    uint32_t PhyUnreachable = 0;
    std::array<uint8_t, 2> GpioValues{1, 1};  // the netlist's GPIO pins, in the firmware's table order
    bool LogSecondPiece = false;              // the next log read answers the second piece
    bool operator==(const SimUvoFirmwareState&) const = default;
};

// File names inside an adapter directory.
constexpr const char* UvoFlashFile = "flash.bin";
constexpr const char* UvoShadowRamFile = "shadow_ram.bin";
constexpr const char* UvoStateFile = "firmware.state";

// One adapter's NVM storage: the flash image of the module-7 layout over the shared flash
// machinery, and the firmware state beside it. Faults is the description's fault record:
// the storage counts its knobs down and sets FaultsChanged when it did.
class SimUvoNvm final : public SimFlashImage {
public:
    SimUvoNvm(std::filesystem::path Directory, uint32_t FlashSize, uint32_t ShadowRamBytes, SimUvoDescription& Faults,
              bool& FaultsChanged);

    // Writes a fresh flash image, working copy and state.
    bool Create(const SimFunction& Function, std::string* Error);
    // Opens the files and reads the state; what is already open or read is kept.
    bool Open(std::string* Error);
    bool IsOpen() const { return FilesOpen() && Slots.IsOpen() && StateLoaded; }
    // The fault record the next steps count down (the storage may outlive one command).
    void UseFaults(SimUvoDescription& Faults, bool& FaultsChanged);

    // Power-up: settles an interrupted dump, reloads the working copy from flash, and
    // drops what the firmware held in memory (resource owners, PF contexts).
    bool Boot(std::string* Error);

    SimUvoFirmwareState& State() { return FirmwareState; }
    // Writes the state file (into its other slot) when the state changed.
    bool SaveState(std::string* Error) override;
    // The host whose clock flash operations spend their time on (null: none is spent).
    void UseClock(SimSession* Session) { Clock = Session; }

private:
    void Spend(uint64_t Nanoseconds) override;
    SimSession* Clock = nullptr;
    bool& Powered() override { return FirmwareState.Powered; }
    int& DumpTarget() override { return FirmwareState.DumpTarget; }
    bool LoadState(std::string* Error);
    std::string StateText() const;

    SimStateSlots Slots;
    SimUvoFirmwareState FirmwareState;
    bool StateLoaded = false;
    std::optional<SimUvoFirmwareState> SavedState;  // the state file as last read or written
    bool LegacyFileGone = false;                    // the file from before the slots is removed
};

}  // namespace sim
