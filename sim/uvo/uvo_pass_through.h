// The module-7 native driver's register pass-through, the part every register access
// takes: the protocol's list of registers, and a read or write of one of them carried to
// the device without a call of its own. Every other request goes to
// UvoPassThroughRegister (uvo_pass_through.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "sim/sim_drivers.h"
#include "sim/uvo/uvo_device.h"

namespace sim {

namespace uvo_pass_through {

// The list as the fewest ranges that reach the same registers (a range that begins a
// dword after another ends continues it), widest first: the mailbox window, descriptor
// and control register are one range, which nearly every request falls in.
struct ReadableRanges {
    std::array<UvoRegisterRange, UvoAccessReadable.size()> Ranges{};
    size_t Count = 0;
};
inline constexpr ReadableRanges ReadableWidestFirst = [] {
    std::array<UvoRegisterRange, UvoAccessReadable.size()> sorted = UvoAccessReadable;
    std::sort(sorted.begin(), sorted.end(),
              [](const UvoRegisterRange& A, const UvoRegisterRange& B) { return A.First < B.First; });
    ReadableRanges merged;
    for (const UvoRegisterRange& range : sorted) {
        UvoRegisterRange* last = merged.Count > 0 ? &merged.Ranges[merged.Count - 1] : nullptr;
        if (last != nullptr && range.First == last->Last + 4 && (last->Last - last->First) % 4 == 0 &&
            (range.Last - range.First) % 4 == 0) {
            last->Last = range.Last;
        } else {
            merged.Ranges[merged.Count++] = range;
        }
    }
    std::sort(merged.Ranges.begin(), merged.Ranges.begin() + merged.Count,
              [](const UvoRegisterRange& A, const UvoRegisterRange& B) { return A.Last - A.First > B.Last - B.First; });
    return merged;
}();

constexpr bool Reaches(const UvoRegisterRange& Range, uint32_t Offset)
{
    return Offset >= Range.First && Offset <= Range.Last && (Offset - Range.First) % 4 == 0;
}
constexpr bool Reaches(std::span<const UvoRegisterRange> Ranges, uint32_t Offset)
{
    return std::any_of(Ranges.begin(), Ranges.end(),
                       [&](const UvoRegisterRange& Range) { return Reaches(Range, Offset); });
}

// A range reaches First and the dwords after it up to Last: the two lists reach the same
// registers when each reaches every register of the other's ranges.
constexpr bool ReachesAll(std::span<const UvoRegisterRange> Ranges, std::span<const UvoRegisterRange> Of)
{
    for (const UvoRegisterRange& range : Of) {
        for (uint32_t offset = range.First; offset >= range.First && offset <= range.Last; offset += 4) {
            if (!Reaches(Ranges, offset)) {
                return false;
            }
        }
    }
    return true;
}
inline constexpr std::span<const UvoRegisterRange> Merged(ReadableWidestFirst.Ranges.data(), ReadableWidestFirst.Count);
static_assert(ReachesAll(Merged, UvoAccessReadable) && ReachesAll(UvoAccessReadable, Merged));

// Every request asks both: the lists are looked through in one expression each.
template <size_t... Range>
[[gnu::always_inline]] inline bool ReachesAny(uint32_t Offset, std::index_sequence<Range...>)
{
    return (Reaches(ReadableWidestFirst.Ranges[Range], Offset) || ...);
}
[[gnu::always_inline]] inline bool Readable(uint32_t Offset) { return ReachesAny(Offset, std::make_index_sequence<ReadableWidestFirst.Count>()); }

template <size_t... Index>
inline bool AnyOf(uint32_t Offset, std::index_sequence<Index...>)
{
    return ((UvoAccessReadOnly[Index] == Offset) || ...);
}
inline bool ReadOnly(uint32_t Offset) { return AnyOf(Offset, std::make_index_sequence<UvoAccessReadOnly.size()>()); }

}  // namespace uvo_pass_through

[[gnu::always_inline]] inline bool UvoPassThroughReadable(uint32_t Offset) { return uvo_pass_through::Readable(Offset); }
[[gnu::always_inline]] inline bool UvoPassThroughReadOnly(uint32_t Offset) { return uvo_pass_through::ReadOnly(Offset); }

// A register request of the NVM access channel as a module-7 driver handles it (see
// UvoPassThroughRegister). A read or write of a listed register, as nearly every request
// is (module 0, flags 1, four bytes, the reserved bits clear and this adapter's ID), goes
// straight to the device.
[[gnu::always_inline]] inline int32_t UvoPassThrough(SimSession& Session, const SimFunction& Function, uint32_t Command, uint32_t Config,
                              uint32_t Offset, uint32_t Length, uint8_t* Data)
{
    constexpr uint32_t fields = UVO_ACCESS_ZERO_MASK | UVO_ACCESS_FLAGS_MASK | UVO_ACCESS_MODULE_MASK;
    constexpr uint32_t registers = UVO_ACCESS_REGISTER_FLAGS << UVO_ACCESS_FLAGS_SHIFT | UVO_ACCESS_REGISTER_MODULE;
    const bool read = Command == UVO_ACCESS_READ;
    if ((Config & fields) != registers || Length != UVO_ACCESS_REGISTER_SIZE ||
        Config >> UVO_ACCESS_ADAPTER_SHIFT != Function.DeviceId ||
        (!read && (Command != UVO_ACCESS_WRITE || UvoPassThroughReadOnly(Offset))) || !UvoPassThroughReadable(Offset)) {
        return UvoPassThroughRegister(Session, Function, Command, Config, Offset, Length, Data);
    }
    uint32_t value = 0;
    if (!read) {
        std::memcpy(&value, Data, sizeof(value));
    }
    Session.Count(read ? Session.Kernel.RegisterCounters.Reads : Session.Kernel.RegisterCounters.Writes);
    const bool done = UvoAccessRegister(Session, Function, !read, Offset, &value);
    if (read) {
        std::memcpy(Data, &value, sizeof(value));
    }
    return done ? DRIVER_STATUS_OK : DRIVER_STATUS_IO;
}

}  // namespace sim
