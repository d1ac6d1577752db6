// The DMA admin rings the simulated devices serve, as every family's hardware runs them:
// a send ring whose descriptors the firmware takes from head to tail when the tail is
// written, each completed in place with the head following, and a receive ring on which
// it posts events at the head. The 32-byte descriptor layout is the system's; a family
// gives its ring registers, its flag values and its counter names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sim {

struct SimDeviceVisit;

// The system-wide admin descriptor: byte offsets of its fields.
constexpr size_t SimRingEntrySize = 32;
enum : size_t {
    SimDescFlags = 0,
    SimDescOpcode = 2,
    SimDescDatalen = 4,
    SimDescRetval = 6,
    SimDescParam0 = 16,
    SimDescAddressHigh = 24,
    SimDescAddressLow = 28,
};
using SimDescriptor = std::array<uint8_t, SimRingEntrySize>;

// One ring's registers (BAR 0 offsets).
struct SimRingRegisters {
    uint32_t Head, Tail, Length, BaseHigh, BaseLow;
};

// How a family's rings and descriptors behave.
struct SimRingRules {
    uint32_t LengthEnable;  // the length register's enable bit
    uint32_t CountMask;     // the entry count in the length register, and the head field
    uint16_t FlagBuffer;    // a buffer is attached
    uint16_t FlagRead;      // the buffer carries data to the firmware
    uint16_t FlagLarge;     // the buffer is longer than 512 bytes
    uint16_t FlagsDone;     // set on every completed descriptor and posted event (0: none)
    uint16_t FlagError;     // set when the retval is not 0
    uint32_t BufferMax;     // bytes of data a descriptor may carry
};

// What the rings count, named "<family>.dma.disabled" and so on.
struct SimRingCounters {
    explicit SimRingCounters(std::string_view Family);
    std::string Disabled, BadIndex, Fault, Commands, EventsPosted, EventsDropped;
};

// What became of a descriptor the firmware took.
enum class SimRingOutcome {
    Completed,  // written back in place; the head moves past it
    Stalled,    // not answered: the head stays on it and the ring stops there
};

// The firmware's part: the descriptor (replaced by the reply) and the data (the request's
// when it carries data to the firmware, the reply's on return).
using SimRingExecute = SimRingOutcome (*)(void* Context, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer);

// Runs the send ring from its head to its tail with the base latched now.
void SimRunSendRingWith(SimDeviceVisit& V, const SimRingRegisters& Ring, const SimRingRules& Rules,
                        const SimRingCounters& Counters, SimRingExecute Execute, void* Context);

template <typename Work>
void SimRunSendRing(SimDeviceVisit& V, const SimRingRegisters& Ring, const SimRingRules& Rules,
                    const SimRingCounters& Counters, Work&& Do)
{
    using Callable = std::remove_reference_t<Work>;
    SimRunSendRingWith(
        V, Ring, Rules, Counters,
        [](void* Context, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer) {
            return (*static_cast<Callable*>(Context))(Descriptor, Buffer);
        },
        &Do);
}

// Takes a ring down: its head, tail, length and base registers read 0.
void SimClearRing(SimDeviceVisit& V, const SimRingRegisters& Ring);

// Posts one event at the receive ring's head: into the slot the driver armed, its data
// bounded by that slot's buffer; an event with no armed slot is dropped. Both counted.
bool SimPostEvent(SimDeviceVisit& V, const SimRingRegisters& Ring, const SimRingRules& Rules,
                  const SimRingCounters& Counters, const SimDescriptor& Event, std::span<const uint8_t> Data);

}  // namespace sim
