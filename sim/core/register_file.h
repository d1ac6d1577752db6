// The register file of one simulated function: its 32-bit registers by offset, and the
// changes made since the last commit, which the device store journals (or, when the whole
// file was replaced, snapshots). Reading a register never adds one. The values live in
// the file itself, or in storage the session keeps per function (UseStorage).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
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
    void UseStorage(SimRegisterValues& Storage)
    {
        Values_ = &Storage;
        Forget();
    }

    // 0 for a register never written.
    uint32_t Get(uint32_t Offset) const
    {
        const Entry* entry = Find(Offset);
        return entry != nullptr ? entry->second : 0;
    }
    // A write that changes what a read gives is kept for the journal.
    [[gnu::always_inline]] void Set(uint32_t Offset, uint32_t Value)
    {
        Entry* entry = Find(Offset);
        if (entry == nullptr) {
            if (Value == 0) {
                return;  // reads 0 already
            }
            entry = &*Values_->emplace(Offset, Value).first;
            Remember(entry);
        } else if (entry->second == Value) {
            return;
        } else {
            entry->second = Value;
        }
        if (Value != 0 && Offset >= Zero_.First && Offset < Zero_.End) {
            Zero_.DirtyFirst = std::min(Zero_.DirtyFirst, Offset);
            Zero_.DirtyEnd = std::max(Zero_.DirtyEnd, Offset + 1);
        }
        Changes_.emplace_back(Offset, Value);
    }
    // Every register in [First, End) reads 0 afterwards; the ones that did not are changes.
    // A range cleared once is known to read 0 but for what this file set in it since (a
    // command's reply clears the rest of its window each time): a clear inside it walks
    // only that part.
    void Clear(uint32_t First, uint32_t End)
    {
        const bool known = First >= Zero_.First && End <= Zero_.End;
        const uint32_t from = known ? std::max(First, Zero_.DirtyFirst) : First;
        const uint32_t to = known ? std::min(End, Zero_.DirtyEnd) : End;
        for (auto entry = from < to ? Values_->lower_bound(from) : Values_->end();
             entry != Values_->end() && entry->first < to; ++entry) {
            if (entry->second != 0) {
                entry->second = 0;
                Changes_.emplace_back(entry->first, 0);
            }
        }
        if (!known) {
            Zero_ = ZeroRange{First, End, End, First};
        } else if (First <= Zero_.DirtyFirst && Zero_.DirtyEnd <= End) {
            Zero_.DirtyFirst = Zero_.End;  // what was set in it is cleared again
            Zero_.DirtyEnd = Zero_.First;
        }
    }
    // The whole file at once (a reset, a power-up): only a snapshot carries that.
    void Replace(SimRegisterValues Values)
    {
        *Values_ = std::move(Values);
        Forget();
        Replaced_ = true;
    }

    const SimRegisterValues& Values() const { return *Values_; }
    const std::vector<Change>& Changes() const { return Changes_; }
    bool Replaced() const { return Replaced_; }

    // For the store: what it loads from the files is no change of this visit.
    SimRegisterValues& Loaded()
    {
        Forget();  // the store may clear the storage and fill it anew
        return *Values_;
    }
    void Committed()
    {
        Changes_.clear();  // keeps its capacity: the next visit's changes need no allocation
        Replaced_ = false;
    }

private:
    using Entry = SimRegisterValues::value_type;

    // Where recently used registers stand in the storage, so that an access does not
    // search the tree: a node of a std::map stays where it is until it is erased, and
    // only Replace and Loaded let anything erase one. A slot is checked against the
    // offset. A register the storage does not hold (about half of all reads: zeros never
    // written, often a window read through) is known missing while the storage keeps the
    // size it had then, since the session's storage may be given one behind this file's
    // back but never loses one; so is every offset of the gap around the last one missed.
    static constexpr size_t RecentSlots = 256;
    struct Recent {
        uint32_t Offset = 0;
        uint32_t MissingAtSize = 0;  // 1 + the storage's size when the register was missing; 0: not missing
        Entry* Where = nullptr;
    };
    struct Gap {
        uint32_t First = 0;
        uint32_t End = 0;     // offsets from First up to End hold no register
        uint32_t AtSize = 0;  // as MissingAtSize
    };
    static size_t SlotOf(uint32_t Offset) { return ((Offset >> 2) * 0x9E3779B1u) >> 24; }
    Entry* Find(uint32_t Offset) const
    {
        const Recent& recent = Recent_[SlotOf(Offset)];
        if (recent.Offset == Offset && recent.Where != nullptr) {
            return recent.Where;
        }
        const uint32_t missingNow = static_cast<uint32_t>(Values_->size() + 1);
        if (recent.Offset == Offset && recent.MissingAtSize == missingNow) {
            return nullptr;
        }
        if (Gap_.AtSize == missingNow && Offset >= Gap_.First && Offset < Gap_.End) {
            return nullptr;
        }
        return Search(Offset, missingNow);
    }
    // The tree, out of line: a register the recent slots place costs no frame.
    [[gnu::noinline]] Entry* Search(uint32_t Offset, uint32_t MissingNow) const
    {
        Recent& recent = Recent_[SlotOf(Offset)];
        const auto next = Values_->lower_bound(Offset);
        if (next != Values_->end() && next->first == Offset) {
            recent = Recent{Offset, 0, &*next};
            return recent.Where;
        }
        Gap_ = Gap{next == Values_->begin() ? 0 : std::prev(next)->first + 1,
                   next == Values_->end() ? UINT32_MAX : next->first, MissingNow};
        recent = Recent{Offset, MissingNow, nullptr};
        return nullptr;
    }
    void Remember(Entry* Where) const { Recent_[SlotOf(Where->first)] = Recent{Where->first, 0, Where}; }
    void Forget()
    {
        Recent_.fill(Recent{});
        Gap_ = Gap{};
        Zero_ = ZeroRange{};  // what the storage holds now is not known to this file
    }

    // The range a clear left reading 0, and the part of it set again since (empty when
    // DirtyFirst is not below DirtyEnd).
    struct ZeroRange {
        uint32_t First = 0;
        uint32_t End = 0;
        uint32_t DirtyFirst = 0;
        uint32_t DirtyEnd = 0;
    };
    ZeroRange Zero_;

    SimRegisterValues Own_;
    SimRegisterValues* Values_ = &Own_;
    std::vector<Change> Changes_;
    bool Replaced_ = false;
    mutable std::array<Recent, RecentSlots> Recent_{};
    mutable Gap Gap_;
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
