// The cell array every simulated flash part shares: reads, programs that can only clear
// bits, erases, and the fault knobs and counters that reach them (a part stuck busy, a
// program that flips no bit, power lost right after the Nth programmed byte).
#pragma once

#include <cstdint>

#include "sim/flash/sim_flash_storage.h"

namespace sim {

struct SimPartFaults {
    bool StuckBusy = false;            // once busy, the part never finishes
    bool ProgramFlipsNoBits = false;   // programs are taken but change nothing
    uint64_t PowerLossAfterBytes = 0;  // 0: never; else the power goes right after that programmed byte
};

struct SimFlashCounters {
    uint64_t ProgrammedBytes = 0;  // bytes a program reached the cells with, flipped or not
    uint64_t Erases = 0;           // sector, block and chip erases done
    uint64_t RefusedWrites = 0;    // programs and erases refused (no write enable, protected, busy)
};

class SimFlashArray {
public:
    explicit SimFlashArray(SimFlashStorage& Storage) : Storage_(Storage) {}

    uint32_t Size() const { return Storage_.Size(); }
    bool Powered() const { return Powered_; }
    // A part without power answers with its pulled-up lines: all ones.
    uint8_t Read(uint32_t Address) const
    {
        return Powered_ ? SimReadByte(Storage_, Address % Storage_.Size()) : 0xFF;
    }
    // One programmed byte: only bits that are 1 can become 0. False once the power is gone.
    bool Program(uint32_t Address, uint8_t Value)
    {
        if (!Powered_) {
            return false;
        }
        const uint32_t at = Address % Storage_.Size();
        if (!Faults.ProgramFlipsNoBits) {
            SimWriteByte(Storage_, at, static_cast<uint8_t>(SimReadByte(Storage_, at) & Value));
        }
        Counters.ProgrammedBytes++;
        if (Faults.PowerLossAfterBytes != 0 && Counters.ProgrammedBytes >= Faults.PowerLossAfterBytes) {
            Powered_ = false;
        }
        return true;
    }
    // Back to 0xFF for Length bytes from Start (the caller aligns it), clipped at the end
    // of the part.
    void Erase(uint32_t Start, uint32_t Length)
    {
        if (!Powered_ || Length == 0) {
            return;
        }
        const uint32_t size = Storage_.Size();
        const uint64_t first = Start % size;
        const uint64_t end = first + Length < size ? first + Length : size;
        Storage_.Erase(static_cast<uint32_t>(first), static_cast<uint32_t>(end - first));
        Counters.Erases++;
    }

    SimPartFaults Faults;
    SimFlashCounters Counters;

private:
    SimFlashStorage& Storage_;
    bool Powered_ = true;
};

}  // namespace sim
