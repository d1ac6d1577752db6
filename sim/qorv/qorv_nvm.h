// The simulated module-5 NVM: a flash image built from a board description (two Shadow RAM
// banks at 0 and 64 KB, the valid one marked by bits 7:6 of its first word, with the pointer
// words, PBA block, OEM area, feature list and checksum; the link-mode metadata and the
// modules beyond them), over the flash machinery of sim/core: the firmware works on a copy of
// the valid bank and commits it into the other bank, marked valid last. The firmware's small
// state lies beside it.
//
// Files in the adapter directory: flash.bin (the serial flash), shadow_ram.bin (the
// firmware's working copy of the Shadow RAM) and firmware.state (the firmware's state in two
// checksummed slots).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/core/flash_image.h"
#include "sim/core/state_slots.h"
#include "sim/sim_host.h"

namespace sim {

constexpr const char* QorvFlashFile = "flash.bin";
constexpr const char* QorvShadowRamFile = "shadow_ram.bin";
constexpr const char* QorvStateFile = "firmware.state";
constexpr uint32_t QorvSrBankBytes = 0x10000;  // the second Shadow RAM bank's flash offset

// Where the image puts its areas (Shadow RAM words, and flash bytes beyond the Shadow RAM).
enum : uint16_t {
    QorvSrOemArea = 0x060,      // the OEM version at +0x83 / +0x84
    QorvSrPbaBlock = 0x0F0,     // size word, then up to 16 words of text
    QorvSrFeatureList = 0x110,  // length word, then {ID, value} pairs
    QorvSrPfAllocArea = 0x140,
    QorvSrVpdArea = 0x400,      // the two areas outside the checksum, when the Shadow RAM holds them
    QorvSrAltArea = 0x600,
};
// Flash bytes: the link-mode metadata, in the configuration-metadata module's place (word
// 0x4D) past the second Shadow RAM bank, and the empty immediate fields of a board too small
// for the records, inside that module.
constexpr uint32_t QorvMetadataOffset = 0x20000;
constexpr uint32_t QorvMetadataSize = 0x20000;
constexpr uint32_t QorvImmediateOffset = 0x3F000;
constexpr uint16_t QorvMapVersion = 0x2011;
constexpr uint16_t QorvNoSuperFeature = 0xFFF0;  // the ID a board without the link-mode super feature lists

uint32_t QorvShadowRamBytes(const SimQorvDescription& Board);
// The Shadow RAM the image starts with, and the whole flash built around it, for the board of
// an adapter whose functions have DeviceId (its MAC type's modules).
std::vector<uint16_t> SimQorvBuildShadowRam(const SimQorvDescription& Board, uint16_t DeviceId);
std::vector<uint8_t> SimQorvBuildFlashImage(const SimQorvDescription& Board, uint16_t DeviceId);
// 0xBABA minus the 16-bit sum of every word but the checksum word and the two 512-word
// areas that words 0x2F and 0x3E point to: what the firmware and every test compute.
uint16_t SimQorvShadowRamChecksum(std::span<const uint16_t> Words);
// The byte offset in the flash a pointer word names (bit 15: 4 KB units, else words),
// or nothing for an unset pointer.
std::optional<uint32_t> QorvPointerBytes(uint16_t Pointer);

// The link mode the image's feature list holds, or nothing when the list or its element is
// missing or leads outside the flash.
class SimQorvNvm;
std::optional<uint16_t> SimQorvStoredLinkMode(SimQorvNvm& Nvm);
// Whether the Shadow RAM's checksum word holds its sum (false when it cannot be read).
bool SimQorvChecksumGood(SimFlashImage& Nvm);
// Whether a Shadow RAM bank's first word marks it valid (bits 7:6 = 01).
constexpr bool QorvBankValid(uint16_t FirstWord) { return (FirstWord & 0x00C0) == 0x0040; }

// Firmware-side state kept between commands (firmware.state).
constexpr uint8_t QorvForeignHolder = 0xFF;  // the NVM held by another agent than a PF
struct SimQorvFirmwareState {
    bool Powered = true;
    int DumpTarget = -1;
    // The PF each function (by its number) last set as its context; its own until then.
    std::array<uint8_t, 8> PfContext{0, 1, 2, 3, 4, 5, 6, 7};
    struct Holder {
        bool Held = false;
        uint8_t Pf = 0;
        uint16_t Access = 0;
        uint64_t ExpiresMicroseconds = 0;  // on the device timer
        bool operator==(const Holder&) const = default;
    };
    Holder NvmHolder;
    bool UpdateInProcess = false;
    bool operator==(const SimQorvFirmwareState&) const = default;
};

// One adapter's NVM storage: the banked flash image over the shared machinery, and the
// firmware state beside it.
class SimQorvNvm final : public SimFlashImage {
public:
    SimQorvNvm(std::filesystem::path Directory, const SimQorvDescription& Board);

    // Writes a fresh flash image and state.
    bool Create(const SimQorvDescription& Board, uint16_t DeviceId, std::string* Error);
    // Opens the files and reads the state; what is already open or read is kept.
    bool Open(std::string* Error);
    bool IsOpen() const { return FilesOpen() && Slots.IsOpen() && StateLoaded; }

    // A power-up: what the firmware held in memory (the NVM holder, PF contexts) is gone.
    bool Boot(std::string* Error);

    SimQorvFirmwareState& State() { return FirmwareState; }
    // The storage faults count down the board's knobs (the session saves them), or none.
    void UseBoardFaults(SimQorvDescription* Live);
    // Whether a knob was used up since the last call.
    bool TakeFaultsChanged() { return std::exchange(FaultsChanged, false); }
    bool SaveState(std::string* Error) override;

    // The NVM as the firmware presents it at a byte offset (module pointer 0): the working copy
    // of the Shadow RAM in its first bytes, the flash beyond. Writes there are the firmware's
    // until a commit; beyond they program the flash.
    bool ReadNvm(uint32_t Offset, std::span<uint8_t> Out);
    bool WriteNvm(uint32_t Offset, std::span<const uint8_t> Data);
    bool ReadNvmWord(uint32_t Word, uint16_t* Value);
    // The commit: the working copy written into the inactive bank, which is then marked valid
    // (the old one's mark cleared last). Unless the board's flip knob lets the banks take turns,
    // the firmware keeps the first bank in use: a commit that lands in the second bank is
    // carried back into the first the same way. A power loss at any write leaves one bank whole
    // and marked, the old words or the new. False when a write failed or the power went.
    bool Commit();
    // After the flash was programmed past the firmware (registers, bit-bang, window): a change
    // of a bank's mark loads the valid bank again, and bytes of the valid bank reach the copy.
    void FollowFlash(uint32_t Offset, uint32_t Length);
    // A word planted in the Shadow RAM from outside (a test, a blank device's Shadow RAM
    // registers): the working copy and the valid bank hold it at once.
    bool PlantShadowRam(uint32_t Offset, std::span<const uint8_t> Data);
    // The flash offset of the bank the working copy came from (the valid one, else the first).
    uint32_t ActiveBankOffset();

private:
    // How many of Length bytes from Offset lie in the Shadow RAM's working copy.
    size_t InWorkingCopy(uint32_t Offset, size_t Length);
    bool& Powered() override { return FirmwareState.Powered; }
    int& DumpTarget() override { return FirmwareState.DumpTarget; }
    bool LoadState(std::string* Error);
    std::string StateText() const;

    // The storage faults when no board's knobs are in use: none armed.
    bool PowerLossArmed = false;
    uint32_t PowerLossAfter = 0;
    uint32_t WriteFailures = 0;
    bool FaultsChanged = false;

    SimStateSlots Slots;
    SimQorvFirmwareState FirmwareState;
    bool StateLoaded = false;
    bool KeepFirstBank;  // commits end in the first bank (the board's flip knob off)
    std::optional<SimQorvFirmwareState> SavedState;
};

}  // namespace sim
