// The register file of one simulated function: its 32-bit registers by offset, and the
// changes made since the last commit, which the device store journals (or, when the whole
// file was replaced, snapshots). Reading a register never adds one. The values live in
// the file itself, or in storage the session keeps per function (UseStorage).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sim {

using SimRegisterValues = std::map<uint32_t, uint32_t>;

class SimRegisterFile {
public:
    using Change = std::pair<uint32_t, uint32_t>;

    SimRegisterFile() = default;
    SimRegisterFile(const SimRegisterFile&) = delete;
    SimRegisterFile& operator=(const SimRegisterFile&) = delete;
    void UseStorage(SimRegisterValues& Storage) { Values_ = &Storage; }

    // 0 for a register never written.
    uint32_t Get(uint32_t Offset) const
    {
        const auto found = Values_->find(Offset);
        return found != Values_->end() ? found->second : 0;
    }
    // A write that changes what a read gives is kept for the journal.
    void Set(uint32_t Offset, uint32_t Value)
    {
        const auto found = Values_->find(Offset);
        if (found == Values_->end()) {
            if (Value == 0) {
                return;  // reads 0 already
            }
            Values_->emplace_hint(found, Offset, Value);
        } else if (found->second == Value) {
            return;
        } else {
            found->second = Value;
        }
        Changes_.emplace_back(Offset, Value);
    }
    // The whole file at once (a reset, a power-up): only a snapshot carries that.
    void Replace(SimRegisterValues Values)
    {
        *Values_ = std::move(Values);
        Replaced_ = true;
    }

    const SimRegisterValues& Values() const { return *Values_; }
    const std::vector<Change>& Changes() const { return Changes_; }
    bool Replaced() const { return Replaced_; }

    // For the store: what it loads from the files is no change of this visit.
    SimRegisterValues& Loaded() { return *Values_; }
    void Committed()
    {
        Changes_.clear();  // keeps its capacity: the next visit's changes need no allocation
        Replaced_ = false;
    }

private:
    SimRegisterValues Own_;
    SimRegisterValues* Values_ = &Own_;
    std::vector<Change> Changes_;
    bool Replaced_ = false;
};

// A byte range over 32-bit registers (a mapped window's narrow or long access): whole
// dwords are read or written as registers, partial ones read, modified and written back.
template <typename Read, typename Write>
void SimAccessByteRange(uint64_t Offset, uint8_t* Bytes, uint64_t Length, bool IsWrite, Read&& ReadDword,
                        Write&& WriteDword)
{
    for (uint64_t dword = Offset & ~3ull; dword < Offset + Length; dword += 4) {
        const uint64_t first = dword > Offset ? dword : Offset;
        const uint64_t end = dword + 4 < Offset + Length ? dword + 4 : Offset + Length;
        uint32_t value = 0;
        if (!IsWrite || first != dword || end != dword + 4) {
            value = ReadDword(static_cast<uint32_t>(dword));
        }
        for (uint64_t at = first; at < end; at++) {
            const uint32_t shift = static_cast<uint32_t>(at - dword) * 8;
            if (IsWrite) {
                value = (value & ~(0xFFu << shift)) | uint32_t{Bytes[at - Offset]} << shift;
            } else {
                Bytes[at - Offset] = static_cast<uint8_t>(value >> shift);
            }
        }
        if (IsWrite) {
            WriteDword(static_cast<uint32_t>(dword), value);
        }
    }
}

}  // namespace sim
