// A simulated SPI serial-flash part as its command set shows it: the JEDEC and the three
// legacy ID answers, the status register (busy for a set number of polls after a program
// or erase, the write-enable latch, block-protect bits that refuse writes until cleared),
// reads, the page program that wraps inside its 256-byte page, the auto-address-increment
// program, sector, block and chip erase, and the status writes. It sees whole bytes; the
// line, window and command-interface front ends bring them to it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/flash/sim_flash_array.h"

namespace sim {

// What one kind of part erases and programs with; 0 is an opcode the part does not have.
struct SimSerialProfile {
    uint8_t ChipErase;
    uint8_t SmallErase;
    uint8_t LargeErase;
    uint8_t Program;          // besides 0x02, which every part takes
    bool AutoIncrement;       // Program is the auto-address-increment program
    bool StatusWriteEnable;   // 0x50 opens a status write as a write enable does
    uint32_t SmallSector;
    uint32_t LargeSector;
};
// The 26 kinds of part the flash-part table distinguishes, numbered 1 to 26.
constexpr uint32_t SimSerialProfileCount = 26;
const SimSerialProfile& SimGetSerialProfile(uint32_t Number);

struct SimSerialFlashConfig {
    uint8_t Manufacturer = 0xEF;
    uint8_t MemoryType = 0x40;
    uint8_t Capacity = 0x13;
    uint32_t Profile = 15;
    bool AnswersJedecId = true;                 // 0x9F
    std::optional<uint16_t> LegacyId90;         // 0x90 and three address bytes
    std::optional<uint16_t> LegacyIdAB;         // 0xAB and three dummy bytes
    std::optional<uint16_t> LegacyId15;         // 0x15 alone
    uint8_t InitialStatus = 0x00;               // e.g. 0x1C: block protection on
    uint32_t ProgramBusyPolls = 2;              // status reads that show busy after a program
    uint32_t EraseBusyPolls = 3;                // ... after an erase
};

// One command as the part took it when its chip select went high.
struct SimSpiCommand {
    uint8_t Opcode;
    uint32_t Address;   // for commands that carry one
    uint32_t DataBytes;  // bytes after the opcode and address
};

class SimSerialFlash {
public:
    SimSerialFlash(SimFlashStorage& Storage, const SimSerialFlashConfig& Config);

    // The SPI bus, a byte at a time: Drive gives the byte the part shifts out during the
    // coming byte period, Receive the byte shifted in during it.
    void Select();
    void Deselect();
    uint8_t Drive();
    void Receive(uint8_t Byte);

    uint8_t Status() const { return Status_; }
    bool Busy() const;
    SimFlashArray& Array() { return Array_; }
    const SimSerialFlashConfig& Config() const { return Config_; }
    // Makes the part busy as a program or erase does (the other front ends use it).
    void StartBusy(uint32_t Polls);
    // A status read as the line front end's 0x05 command sees it, counted as a poll.
    uint8_t PollStatus();

    std::vector<SimSpiCommand> Commands;  // every command the part took, in order
    uint64_t StatusPolls = 0;

private:
    void Finish();
    uint32_t AddressBytes() const;
    bool TakesWrites() const;
    void Erase(uint32_t Address, uint32_t Sector);

    SimFlashArray Array_;
    SimSerialFlashConfig Config_;
    const SimSerialProfile& Profile_;
    uint8_t Status_;
    uint32_t BusyPolls_ = 0;
    bool BusyStarted_ = false;  // a stuck part stays busy from its first write on
    bool StatusWriteOpen_ = false;   // 0x50 seen
    bool AutoIncrementMode_ = false;
    uint32_t AutoIncrementAddress_ = 0;

    // The command being shifted in.
    bool Selected_ = false;
    std::vector<uint8_t> Received_;
    uint32_t ReadAddress_ = 0;  // next byte a read shifts out
};

}  // namespace sim
