// The serial flash of a simulated adapter as its firmware keeps it: the flash file, whose
// first module (the Shadow RAM) lies in two banks marked valid in turn, the firmware's
// working copy of the Shadow RAM in a file of its own, the dump of that copy into the
// inactive bank, power-up, and the storage faults (power lost before the Nth program
// operation, NVM writes that fail). A family derives its NVM from it and persists the
// power state and any interrupted dump with its firmware state. A layout may make the file
// the cells of a flash part: erased in sectors to 0xFF, programmed only by clearing bits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sim/core/state_file.h"

namespace sim {

// Outcome of a storage step that writes.
enum class SimFlashWrite { Done, Failed, PowerLost };

// Where the flash of a family lies and how its Shadow RAM banks are marked. A flat layout
// (no working-copy file) has its Shadow RAM in the flash's first bytes: no banks, no dump.
struct SimFlashLayout {
    const char* FlashFile;
    const char* ShadowRamFile;  // the working copy; null for a flat layout
    uint32_t BankBytes;         // the Shadow RAM banks start at 0 and at BankBytes
    uint32_t ProgramBytes;      // a dump writes the bank in program operations of this size
    bool (*BankValid)(uint16_t FirstWord);
    uint16_t (*MarkBank)(uint16_t FirstWord, bool Valid);  // the first word with the bank's mark set or cleared
    // 0: writes replace the bytes. Otherwise the file is a flash part with sectors of this
    // size: a program only clears bits, an erase sets its sectors to 0xFF, the dump erases
    // the bank before it programs it, and erase and program take these times.
    uint32_t EraseBytes = 0;
    uint32_t PageBytes = 0;           // a program operation takes one page time per page it touches
    uint64_t EraseNanoseconds = 0;    // one sector
    uint64_t ProgramNanoseconds = 0;  // one page
};

// The fault knobs of a description that the storage counts down; *Changed is set when it did.
struct SimFlashFaults {
    bool* PowerLossArmed;    // power is lost before program operation number *PowerLossAfter + 1
    uint32_t* PowerLossAfter;
    uint32_t* WriteFailures;  // the next N NVM writes fail
    bool* Changed;
};

class SimFlashImage {
public:
    SimFlashImage(std::filesystem::path Directory, const SimFlashLayout& Layout, uint32_t FlashBytes,
                  uint32_t ShadowRamBytes, SimFlashFaults Faults);
    virtual ~SimFlashImage() = default;
    SimFlashImage(const SimFlashImage&) = delete;
    SimFlashImage& operator=(const SimFlashImage&) = delete;

    // The fault record the next steps count down (the storage may outlive one command).
    void UseFaults(SimFlashFaults Faults) { Faults_ = Faults; }

    uint32_t FlashSize() const { return FlashBytes_; }
    uint32_t ShadowRamBytes() const { return ShadowRamBytes_; }

    bool ReadFlash(uint32_t Offset, std::span<uint8_t> Out);
    // One program operation of the flash part; the power-loss knob counts these.
    SimFlashWrite WriteFlash(uint32_t Offset, std::span<const uint8_t> Data);
    // Erases the sectors that hold Length bytes from Offset (a part's layout only), one
    // operation per sector, counted by the power-loss knob as programs are.
    SimFlashWrite EraseFlash(uint32_t Offset, uint32_t Length);
    bool ReadShadowRam(uint32_t Offset, std::span<uint8_t> Out);
    bool WriteShadowRam(uint32_t Offset, std::span<const uint8_t> Data);
    // The Shadow RAM as little-endian words (zeros when it cannot be read), and one word.
    std::vector<uint16_t> ShadowRamWords();
    bool ReadShadowRamWord(uint32_t Word, uint16_t* Value);
    bool WriteShadowRamWord(uint32_t Word, uint16_t Value);
    // Consumes one armed NVM write failure: true when this write is to fail.

    bool TakeWriteFailure();

    // Bank of the Shadow RAM that holds a valid mark (0 or 1), or -1.
    int ValidBank();
    // Writes the working copy into the inactive bank and moves the mark there last.
    SimFlashWrite Dump();

protected:
    // Writes the flash image and its Shadow RAM (the image's first ShadowRamBytes) as new files.
    bool CreateFiles(std::span<const uint8_t> Flash, std::string* Error);
    // Opens both files; they must be regular files of their sizes. What is open stays open.
    bool OpenFiles(std::string* Error);
    bool FilesOpen() const { return Flash_.IsOpen() && (Flat() || ShadowRam_.IsOpen()); }
    bool Flat() const { return Layout_.ShadowRamFile == nullptr; }
    void CloseFiles();
    // Power-up: settles a dump that was cut short and reloads the working copy from flash.
    bool PowerUp(std::string* Error);

    // The power state and the bank an unfinished dump was writing (-1: none), which the
    // family keeps with its firmware state and persists on SaveState.
    virtual bool& Powered() = 0;
    virtual int& DumpTarget() = 0;
    virtual bool SaveState(std::string* Error) = 0;
    // The time one flash operation takes, spent on the host's clock (the family's own).
    virtual void Spend(uint64_t) {}

    const std::filesystem::path Directory;

private:
    bool FirstWord(uint32_t Bank, uint16_t* Word);
    void LosePower();
    // Counts one operation against the power-loss knob: false when the power went.
    bool TakeOperation();

    const SimFlashLayout& Layout_;
    uint32_t FlashBytes_;
    uint32_t ShadowRamBytes_;
    SimFlashFaults Faults_;
    SimFileDescriptor Flash_;
    SimFileDescriptor ShadowRam_;
};

}  // namespace sim
