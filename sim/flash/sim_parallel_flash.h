// A simulated parallel flash part on a byte bus (the mapped flash window): the 0xAA/0x55
// unlock sequences with ID mode, byte program, page write, sector and chip erase and the
// toggling bit 6 of a busy part; or the older program-verify command set with its block
// erase, program and the two verify commands.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/flash/sim_flash_array.h"
#include "sim/flash/sim_flash_front_ends.h"

namespace sim {

enum class SimParallelProtocol {
    ByteProgram,    // unlock, 0xA0, one byte
    PageWrite,      // unlock, 0xA0, a page of bytes taken until the next read
    ProgramVerify,  // 0x40 program, 0xC0 verify, 0x20 0x20 erase, 0xA0 erase verify
};

struct SimParallelFlashConfig {
    uint16_t Id = 0xBFD6;  // manufacturer byte at offset 0, device byte at 1 in ID mode
    SimParallelProtocol Protocol = SimParallelProtocol::ByteProgram;
    uint32_t PageSize = 128;
    uint32_t ProgramToggles = 2;  // reads that see bit 6 toggle after a program
    uint32_t EraseToggles = 4;    // ... after an erase
    uint64_t PageLoadNanoseconds = 30000;  // a page load ends when no byte came for this long
};

// One bus write as the part saw it.
struct SimBusWrite {
    uint32_t Address;
    uint8_t Value;
};

class SimParallelFlash final : public SimFlashBus {
public:
    SimParallelFlash(SimFlashStorage& Storage, const SimParallelFlashConfig& Config) : Array_(Storage), Config_(Config)
    {
    }
    uint8_t ReadByte(uint32_t Address) override;
    uint8_t PeekByte(uint32_t Address) override;
    void WriteByte(uint32_t Address, uint8_t Value) override;

    SimFlashArray& Array() { return Array_; }
    bool Busy() const { return Array_.Faults.StuckBusy ? BusyStarted_ : Toggles_ > 0; }
    // The clock a page load is timed by; without one a load ends at the next read.
    const uint64_t* Clock = nullptr;

    std::vector<SimBusWrite> Writes;
    uint64_t ChipErases = 0;

private:
    enum class State { Read, Unlocked1, Unlocked2, Program, PageLoad, EraseSetup, EraseUnlocked1, EraseUnlocked2,
                       ProgramSetup, BlockEraseSetup, Verify };
    void WriteUnlocked(uint32_t Address, uint8_t Value);
    void WriteProgramVerify(uint32_t Address, uint8_t Value);
    void CommitPage();
    void StartBusy(uint32_t Toggles);
    void EndPageLoadWhenIdle(bool Reading);

    SimFlashArray Array_;
    SimParallelFlashConfig Config_;
    State State_ = State::Read;
    bool IdMode_ = false;
    uint32_t Toggles_ = 0;
    bool BusyStarted_ = false;
    uint8_t ToggleBit_ = 0;
    std::vector<SimBusWrite> Page_;
    uint64_t LastLoad_ = 0;
};

// An EEPROM of a power-of-two number of words whose address lines above its size are not
// decoded: every word address aliases onto address mod size.
class SimEeprom {
public:
    explicit SimEeprom(uint32_t Words, uint16_t Fill = 0xFFFF) : Words_(Words, Fill) {}
    uint32_t Size() const { return static_cast<uint32_t>(Words_.size()); }
    uint16_t Read(uint32_t Word)
    {
        Reads++;
        return Words_[Word % Words_.size()];
    }
    void Write(uint32_t Word, uint16_t Value)
    {
        WordWrites.push_back(Word);
        Words_[Word % Words_.size()] = Value;
    }
    std::vector<uint16_t>& Words() { return Words_; }
    uint64_t Reads = 0;
    std::vector<uint32_t> WordWrites;  // addresses as written, before aliasing

private:
    std::vector<uint16_t> Words_;
};

}  // namespace sim
