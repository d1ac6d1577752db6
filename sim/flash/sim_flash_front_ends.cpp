// The flash front ends: line edges turned into SPI bytes, window bytes into programs, and
// FLSW commands into reads, programs and sector erases of the part behind them.
#include "sim/flash/sim_flash_front_ends.h"

namespace sim {

namespace {

constexpr uint32_t FLSW_ACCEPTED = 1u << 28;
constexpr uint32_t FLSW_ERROR = 1u << 29;
constexpr uint32_t FLSW_DONE = 1u << 30;
constexpr uint32_t FLSW_DONE_WITHOUT_ERROR = 1u << 31;
constexpr uint32_t FLSW_OPCODE_SHIFT = 24;
constexpr uint32_t FLSW_OPCODE_MASK = 0xF;
constexpr uint32_t FLSW_ADDRESS_MASK = 0xFFFFFF;
constexpr uint32_t FLSW_BURST_MASK = 0xFFF;
constexpr uint32_t FLSW_SECTOR = 4096;
constexpr int FLSW_READ = 0;
constexpr int FLSW_WRITE = 1;
constexpr int FLSW_ERASE = 2;

}  // namespace

void SimSerialWindow::WriteByte(uint32_t Address, uint8_t Value)
{
    // Counts the attempt, also when the array refuses the byte because its power is gone.
    Writes++;
    Part_.Array().Program(Address, Value);
}

// ---- bit-bang lines ----

bool SimBitBangLines::Read(uint32_t Offset, uint32_t& Value)
{
    if (Offset != Layout_.ControlRegister && Offset != Layout_.DataRegister) {
        return false;
    }
    Value = Register(Offset);
    if (Offset == Layout_.DataRegister) {
        // The data-in bit shows the line as the part drives it, whatever was last written to that
        // position; the other bits read back as written.
        Value = DataIn_ ? Value | Layout_.DataInMask : Value & ~Layout_.DataInMask;
    }
    return true;
}

bool SimBitBangLines::Write(uint32_t Offset, uint32_t Value)
{
    if (Offset != Layout_.ControlRegister && Offset != Layout_.DataRegister) {
        return false;
    }
    // Stored before the lines are decoded, so one write to a shared register can move chip select,
    // clock and data out together.
    Register(Offset) = Value;
    const uint32_t control = Register(Layout_.ControlRegister);
    const bool selected = (control & Layout_.ChipSelectMask) == 0;
    const bool clock = (control & Layout_.ClockMask) != 0;
    const bool dataOut = (Register(Layout_.DataRegister) & Layout_.DataOutMask) != 0;

    // Chip select is handled before the clock, so a write that changes both selects first and then
    // samples. Clearing the bit count drops a half-received byte.
    if (selected != Selected_) {
        Selected_ = selected;
        Bits_ = 0;
        if (selected) {
            Transactions++;
            if (Part_ != nullptr) {
                Part_->Select();
                // The first bit must be on the line before the first rising edge, so the byte is
                // fetched at selection and its top bit shown at once.
                Outgoing_ = Part_->Drive();
            }
            DataIn_ = Part_ == nullptr || (Outgoing_ & 0x80) != 0;
        } else {
            if (Part_ != nullptr) {
                Part_->Deselect();
            }
            DataIn_ = true;
        }
    }
    if (clock != Clock_) {
        Clock_ = clock;
        if (Selected_ && clock) {
            RisingEdges++;
            // Bits arrive highest first; after eight shifts nothing of the previous byte is left,
            // so no reset is needed.
            Incoming_ = static_cast<uint8_t>(Incoming_ << 1 | (dataOut ? 1 : 0));
            if (++Bits_ == 8) {
                Bits_ = 0;
                if (Part_ != nullptr) {
                    Part_->Receive(Incoming_);
                }
            }
        } else if (Selected_ && Part_ != nullptr) {
            // The falling edge that opens a byte period loads the part's next byte.
            if (Bits_ == 0) {
                Outgoing_ = Part_->Drive();
            }
            // After three rising edges Bits_ is 3 and this edge shows bit 4. After the eighth it
            // is 0 again, and the part has received the whole byte before Drive asks for its
            // answer.
            DataIn_ = ((Outgoing_ >> (7 - Bits_)) & 1) != 0;
        }
    }
    return true;
}

// ---- FLSW controller ----

void SimFlswController::Busy(uint32_t Polls)
{
    // Stays set from the first call on, even one with 0 polls, so a stuck part still takes its
    // first command and only then hangs.
    BusyStarted_ = true;
    BusyPolls_ = Polls;
}

uint32_t SimFlswController::ControlValue()
{
    ControlPolls++;
    const bool stuck = Part_.Array().Faults.StuckBusy && BusyStarted_;
    if (stuck || BusyPolls_ > 0) {
        // Time passes by control reads alone: with one poll owed, the first read shows no done bit
        // and the second does. A stuck part runs its count down too, but never leaves this branch.
        if (BusyPolls_ > 0) {
            BusyPolls_--;
        }
        return Accepted_ ? FLSW_ACCEPTED : 0;
    }
    const bool error = Error_ || !Part_.Array().Powered();
    // An accepted command that went well reads 0xD0000000, one that failed 0x70000000. Lost power
    // shows as an error even if no byte was refused.
    return (Accepted_ ? FLSW_ACCEPTED : 0) | FLSW_DONE | (error ? FLSW_ERROR : FLSW_DONE_WITHOUT_ERROR);
}

bool SimFlswController::Read(uint32_t Offset, uint32_t& Value)
{
    if (Offset == Layout_.ControlRegister) {
        Value = ControlValue();
        return true;
    }
    if (Offset == Layout_.BurstCounterRegister) {
        Value = Burst_;
        return true;
    }
    if (Offset != Layout_.DataRegister) {
        return false;
    }
    // Stays zero when no read is running or the burst is used up. A burst of 6 gives four bytes,
    // then two in the low half with the upper half zero.
    Value = 0;
    if (Operation_ == FLSW_READ && Remaining_ > 0) {
        DataReads++;
        const uint32_t count = Remaining_ < 4 ? Remaining_ : 4;
        for (uint32_t index = 0; index < count; index++) {
            Value |= static_cast<uint32_t>(Part_.Array().Read(Address_ + index)) << (8 * index);
        }
        Address_ += count;
        Remaining_ -= count;
        // Fetching the next dword takes a while; after the burst's last one it is done.
        Busy(Remaining_ > 0 ? StepBusyPolls : 0);
    }
    return true;
}

bool SimFlswController::Write(uint32_t Offset, uint32_t Value)
{
    if (Offset == Layout_.BurstCounterRegister) {
        // Copied into Remaining_ when a command is accepted, so it must be written before the
        // command. It is not counted down, and a later command reuses it.
        Burst_ = Value & FLSW_BURST_MASK;
        return true;
    }
    if (Offset == Layout_.DataRegister) {
        if (Operation_ == FLSW_WRITE && Remaining_ > 0) {
            DataWrites++;
            const uint32_t count = Remaining_ < 4 ? Remaining_ : 4;
            for (uint32_t index = 0; index < count; index++) {
                if (!Part_.Array().Program(Address_ + index, static_cast<uint8_t>(Value >> (8 * index)))) {
                    // One refused byte marks the whole command; the mark stays until the next
                    // accepted command clears it.
                    Error_ = true;
                }
            }
            Address_ += count;
            Remaining_ -= count;
            Busy(StepBusyPolls);
        }
        return true;
    }
    if (Offset != Layout_.ControlRegister) {
        return false;
    }
    const uint32_t opcode = (Value >> FLSW_OPCODE_SHIFT) & FLSW_OPCODE_MASK;
    const uint32_t address = Value & FLSW_ADDRESS_MASK;
    const bool busy = (Part_.Array().Faults.StuckBusy && BusyStarted_) || BusyPolls_ > 0;
    // Refused while busy, for an opcode above 2, or when any of bits 28-31 is set. The refusal
    // shows only as a missing accepted bit, and a transfer under way keeps its address and
    // remaining count.
    Accepted_ = !busy && opcode <= FLSW_ERASE && (Value & ~((FLSW_OPCODE_MASK << FLSW_OPCODE_SHIFT) | FLSW_ADDRESS_MASK)) == 0;
    if (!Accepted_) {
        return true;
    }
    Commands.push_back({static_cast<uint8_t>(opcode), address, Burst_});
    Error_ = false;
    Operation_ = static_cast<int>(opcode);
    Address_ = address;
    Remaining_ = Burst_;
    if (Operation_ == FLSW_ERASE) {
        // The address may lie anywhere in the sector: 0x02001234 erases 4096 bytes from 0x1000.
        // The cells change at once; the busy polls that follow only imitate the duration.
        Part_.Array().Erase(address - address % FLSW_SECTOR, FLSW_SECTOR);
        // No data phase follows an erase, so data register accesses move nothing although
        // Remaining_ holds the burst count.
        Operation_ = -1;
        Busy(EraseBusyPolls);
    } else {
        Busy(StepBusyPolls);
    }
    return true;
}

}  // namespace sim
