// The NVM side's knobs of a simulated module-7 adapter: its flash mode (normal, blank,
// globally blank), the flash window, the fault knobs of its flash controller, firmware
// NVM services, firmware log and debug dump, and the capability flags its firmware reports
// for updates. They live beside the adapter's firmware state (not in host.json), in one
// file vornsim set writes and the firmware counts down; the table of knobs is the one
// place that names, reads, writes, checks and prints them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace sim {

enum class SimUvoFlashMode : uint8_t { Normal, Blank, GlobalBlank };
const char* SimUvoFlashModeText(SimUvoFlashMode Mode);

struct SimUvoNvmKnobs {
    SimUvoFlashMode Flash = SimUvoFlashMode::Normal;
    bool FlashWindow = false;       // 0x9DE74 bit 3: the flash is exposed through BAR 0
    // The flash controller (0xB7020-0xB7300).
    uint32_t SpiErrors = 0;         // the next N operations end with status bit 31 (SPI error)
    uint32_t SpiSizeMismatch = 0;   // the next N operations end with status bit 30 (data size mismatch)
    bool SpiStuck = false;          // the controller stays busy
    // Firmware NVM services.
    uint32_t NvmBusy = 0;           // the next N module erases and updates answer busy (retval 12)
    uint32_t UpdateResetLevel = 2;  // a module update's answer: 0 POR, 1 PERST, 2 EMPR, 3 invalid
    uint32_t EmprBusyPolls = 3;     // reads of 0xB8188 that show the EMP reset running
    bool ActivationEmpr = true;     // 0x0707 answers that an EMP reset may follow
    // Capabilities reported for updates.
    bool SecurityCheckDisabled = false;  // 128 bit 0
    bool UnifiedUpdate = false;          // 128 bit 3
    bool NetlistAuth = false;            // 128 bit 5
    bool PcieResetAvoidance = false;     // 118
    bool ResetRestriction = false;       // 119
    bool OromInRecovery = false;         // 144
    bool FullDump = false;               // 150: full debug dumps, tables ending at 0xFFFF
    // Firmware log and debug dump.
    bool FwLogReport40 = false;     // 0xFF32 reports 40 module entries
    uint32_t FwLogBusy = 0;         // the next N registrations answer retval 21
    bool DumpStuck = false;         // 0xFF08 answers the same table and index again
    // External PHY.
    uint32_t PhyUnreachable = 0;    // reads of the PHY's NVM that fail after it was programmed
    bool operator==(const SimUvoNvmKnobs&) const = default;
};

constexpr const char* UvoNvmKnobsFile = "nvm-knobs.json";
// The adapter's knobs (the defaults when it has no file); false with Error for a bad file.
bool SimUvoLoadNvmKnobs(const std::filesystem::path& AdapterDirectory, SimUvoNvmKnobs* Knobs, std::string* Error);
bool SimUvoSaveNvmKnobs(const std::filesystem::path& AdapterDirectory, const SimUvoNvmKnobs& Knobs,
                        std::string* Error);
bool SimUvoIsNvmKnob(const std::string& Field);
// One vornsim set key of the knobs; false with a reason.
bool SimUvoApplyNvmKnob(SimUvoNvmKnobs& Knobs, const std::string& Field, const std::string& Value,
                        std::string* Reason);
// The knobs that differ from their defaults, as " key=value" each (for vornsim show).
std::string SimUvoNvmKnobsText(const SimUvoNvmKnobs& Knobs);

struct SimUvoKnobHelp {
    const char* Key;
    const char* Text;
};
// The keys for vornsim --help, in table order.
std::span<const SimUvoKnobHelp> SimUvoNvmKnobHelp();

// Takes one from a countdown knob: true when it was not yet used up.
inline bool SimTakeCount(uint32_t& Count)
{
    if (Count == 0) {
        return false;
    }
    Count--;
    return true;
}

}  // namespace sim
