// The module-7 native driver's register pass-through: the driver side of the NVM access
// protocol through which a tool reads or writes one of a short list of device registers,
// or asks for the protocol's features. Everything else is refused before the device sees it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "sim/sim_drivers.h"
#include "sim/uvo/uvo_device.h"

namespace sim {

namespace {

struct AccessRequest {
    uint32_t Command;
    uint32_t Config;
    uint32_t Offset;
    uint32_t DataSize;

    uint32_t Module() const { return Config & UVO_ACCESS_MODULE_MASK; }
    uint32_t Flags() const { return (Config & UVO_ACCESS_FLAGS_MASK) >> UVO_ACCESS_FLAGS_SHIFT; }
    uint32_t Adapter() const { return Config >> UVO_ACCESS_ADAPTER_SHIFT; }
};

// The list as the fewest ranges that reach the same registers (a range that begins a
// dword after another ends continues it), widest first: the mailbox window, descriptor
// and control register are one range, which nearly every request falls in.
struct ReadableRanges {
    std::array<UvoRegisterRange, UvoAccessReadable.size()> Ranges{};
    size_t Count = 0;
};
constexpr ReadableRanges ReadableWidestFirst = [] {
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
constexpr std::span<const UvoRegisterRange> Merged(ReadableWidestFirst.Ranges.data(), ReadableWidestFirst.Count);
static_assert(ReachesAll(Merged, UvoAccessReadable) && ReachesAll(UvoAccessReadable, Merged));

// Every request asks both: the lists are looked through in one expression each.
template <size_t... Range>
bool ReachesAny(uint32_t Offset, std::index_sequence<Range...>)
{
    return (Reaches(ReadableWidestFirst.Ranges[Range], Offset) || ...);
}
bool Readable(uint32_t Offset) { return ReachesAny(Offset, std::make_index_sequence<ReadableWidestFirst.Count>()); }

template <size_t... Index>
bool AnyOf(uint32_t Offset, std::index_sequence<Index...>)
{
    return ((UvoAccessReadOnly[Index] == Offset) || ...);
}
bool ReadOnly(uint32_t Offset) { return AnyOf(Offset, std::make_index_sequence<UvoAccessReadOnly.size()>()); }

// A register access must be module 0, flags 1, four bytes, to a register of the list.
int Validate(const AccessRequest& Request)
{
    if (Request.Module() != UVO_ACCESS_REGISTER_MODULE || Request.Flags() != UVO_ACCESS_REGISTER_FLAGS ||
        Request.DataSize != UVO_ACCESS_REGISTER_SIZE) {
        return UVO_ACCESS_BAD_PARAMETER;
    }
    return Readable(Request.Offset) ? UVO_ACCESS_OK : UVO_ACCESS_OUT_OF_RANGE;
}

int Features(const AccessRequest& Request, uint8_t* Data)
{
    if (Request.DataSize < sizeof(UvoAccessFeaturesRecord)) {
        return UVO_ACCESS_NO_MEMORY;
    }
    std::memset(Data, 0, Request.DataSize);
    UvoAccessFeaturesRecord features{};
    features.Major = UVO_ACCESS_MAJOR;
    features.Minor = UVO_ACCESS_MINOR;
    features.Size = sizeof(UvoAccessFeaturesRecord);
    features.Features[0] = UVO_ACCESS_FEATURE_REGISTERS;
    std::memcpy(Data, &features, sizeof(features));
    return UVO_ACCESS_OK;
}

// The device behind the protocol: a failed access is reported as an I/O failure.
struct Device {
    SimSession& Session;
    const SimFunction& Function;
    bool Failed = false;

    uint32_t Read(uint32_t Offset)
    {
        uint32_t value = 0;
        Session.Count(Session.Kernel.RegisterCounters.Reads);
        Failed = !UvoAccessRegister(Session, Function, false, Offset, &value);
        return value;
    }
    void Write(uint32_t Offset, uint32_t Value)
    {
        Session.Count(Session.Kernel.RegisterCounters.Writes);
        Failed = !UvoAccessRegister(Session, Function, true, Offset, &Value);
    }
};

int Handle(Device& Target, const AccessRequest& Request, uint8_t* Data)
{
    if ((Request.Config & UVO_ACCESS_ZERO_MASK) != 0 || Request.Adapter() != Target.Function.DeviceId) {
        return UVO_ACCESS_BAD_PARAMETER;
    }
    const bool write = Request.Command == UVO_ACCESS_WRITE;
    if (!write) {
        if (Request.Command != UVO_ACCESS_READ) {
            return UVO_ACCESS_BAD_PARAMETER;
        }
        if (Request.Module() == UVO_ACCESS_FEATURES_MODULE && Request.Flags() == UVO_ACCESS_FEATURES_FLAGS &&
            Request.Offset == 0) {
            return Features(Request, Data);
        }
        if (Request.DataSize == sizeof(uint32_t)) {
            std::memset(Data, 0, sizeof(uint32_t));  // the register's four bytes, without a call
        } else {
            std::memset(Data, 0, Request.DataSize);
        }
    }
    int status = Validate(Request);
    if (status == UVO_ACCESS_OK && write && ReadOnly(Request.Offset)) {
        status = UVO_ACCESS_OUT_OF_RANGE;
    }
    if (status != UVO_ACCESS_OK) {
        return status;
    }
    if (write) {
        uint32_t value = 0;
        std::memcpy(&value, Data, sizeof(value));
        Target.Write(Request.Offset, value);
    } else {
        const uint32_t value = Target.Read(Request.Offset);
        std::memcpy(Data, &value, sizeof(value));
    }
    return UVO_ACCESS_OK;
}

}  // namespace

int32_t UvoPassThroughRegister(SimSession& Session, const SimFunction& Function, uint32_t Command, uint32_t Config,
                               uint32_t Offset, uint32_t Length, uint8_t* Data)
{
    Device target{Session, Function};
    switch (Handle(target, AccessRequest{Command, Config, Offset, Length}, Data)) {
    case UVO_ACCESS_OK:
        return target.Failed ? DRIVER_STATUS_IO : DRIVER_STATUS_OK;
    case UVO_ACCESS_OUT_OF_RANGE:
        Session.Count(Session.Kernel.RegisterCounters.Refused);
        return DRIVER_STATUS_ACCESS;
    default:
        Session.Count(Session.Kernel.RegisterCounters.Refused);
        return DRIVER_STATUS_INVALID;
    }
}

}  // namespace sim
