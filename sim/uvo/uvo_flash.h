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
constexpr uint32_t UvoCssHeaderDwords = 0x80;       // 264 header words, copy at 288 words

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
std::vector<uint8_t> SimUvoBuildFlashImage(const SimFunction& Function);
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

private:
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
