// How an adapter reaches its simulated flash part: two bit-bang registers whose bits are
// the SPI lines, a mapped flash window, and the FLSW flash command interface. Each front
// end answers the register or window accesses that are its own and leaves the rest.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "sim/flash/sim_serial_flash.h"

namespace sim {

// Byte access as a mapped window gives it. Peek reads without the side effects of a bus
// read (a toggling status bit, the end of a page load), for the other bytes of a wider
// access through a driver that moves whole dwords.
class SimFlashBus {
public:
    virtual ~SimFlashBus() = default;
    virtual uint8_t ReadByte(uint32_t Address) = 0;
    virtual uint8_t PeekByte(uint32_t Address) = 0;
    virtual void WriteByte(uint32_t Address, uint8_t Value) = 0;
    bool Mappable = true;  // false: the device cannot map this window for the host
};

// A serial part behind a window: the MAC's flash interface reads the cells and programs a
// written byte into them (bits can only be cleared).
class SimSerialWindow final : public SimFlashBus {
public:
    explicit SimSerialWindow(SimSerialFlash& Part) : Part_(Part) {}
    uint8_t ReadByte(uint32_t Address) override { return Part_.Array().Read(Address); }
    uint8_t PeekByte(uint32_t Address) override { return Part_.Array().Read(Address); }
    void WriteByte(uint32_t Address, uint8_t Value) override;
    uint64_t Writes = 0;

private:
    SimSerialFlash& Part_;
};

// Where the SPI lines sit: clock and chip select in one register, data out and data in in
// another (the two may be the same register).
struct SimBitBangLayout {
    uint32_t ControlRegister = 0x10;
    uint32_t ClockMask = 0x1;
    uint32_t ChipSelectMask = 0x2;
    uint32_t DataRegister = 0x10;
    uint32_t DataOutMask = 0x4;
    uint32_t DataInMask = 0x8;
};

// SPI mode 0: the part samples data out on a rising clock edge and shifts its next bit out
// on the falling one; chip select is active low. With no part on the lines data in reads 1.
class SimBitBangLines {
public:
    SimBitBangLines(SimSerialFlash* Part, const SimBitBangLayout& Layout) : Part_(Part), Layout_(Layout) {}
    // False: the offset is none of the two registers.
    bool Read(uint32_t Offset, uint32_t& Value);
    bool Write(uint32_t Offset, uint32_t Value);
    uint64_t RisingEdges = 0;
    uint64_t Transactions = 0;  // chip-select low phases

private:
    uint32_t& Register(uint32_t Offset) { return Registers_[Offset]; }
    SimSerialFlash* Part_;
    SimBitBangLayout Layout_;
    std::map<uint32_t, uint32_t> Registers_;
    bool Selected_ = false;
    bool Clock_ = false;
    bool DataIn_ = true;
    uint32_t Bits_ = 0;      // bits of the current byte period already sampled
    uint8_t Incoming_ = 0;
    uint8_t Outgoing_ = 0xFF;
};

struct SimFlswLayout {
    uint32_t ControlRegister = 0x12010;
    uint32_t DataRegister = 0x12018;
    uint32_t BurstCounterRegister = 0x1201C;
};

// One command the FLSW controller accepted.
struct SimFlswCommand {
    uint8_t Opcode;  // 0 read, 1 write, 2 sector erase
    uint32_t Address;
    uint32_t BurstBytes;
};

// The FLSW controller over a serial part: a control register (opcode in bits 24-27, the
// byte address in bits 0-23; read back: bit 28 accepted, 29 error, 30 done, 31 done
// without error), a data register moving up to four bytes, and a 12-bit burst counter.
class SimFlswController {
public:
    SimFlswController(SimSerialFlash& Part, const SimFlswLayout& Layout) : Part_(Part), Layout_(Layout) {}
    bool Read(uint32_t Offset, uint32_t& Value);
    bool Write(uint32_t Offset, uint32_t Value);

    uint32_t StepBusyPolls = 1;   // control reads that show busy after a command or a data transfer
    uint32_t EraseBusyPolls = 3;  // ... after a sector erase
    std::vector<SimFlswCommand> Commands;
    uint64_t DataReads = 0;
    uint64_t DataWrites = 0;
    uint64_t ControlPolls = 0;

private:
    uint32_t ControlValue();
    void Busy(uint32_t Polls);

    SimSerialFlash& Part_;
    SimFlswLayout Layout_;
    uint32_t Burst_ = 0;
    bool Accepted_ = false;
    bool Error_ = false;
    uint32_t BusyPolls_ = 0;
    bool BusyStarted_ = false;
    int Operation_ = -1;       // command whose data transfer is running
    uint32_t Address_ = 0;
    uint32_t Remaining_ = 0;
};

}  // namespace sim
