// The send ring's doorbell walk and the receive ring's event post, over the DMA pool.
#include "sim/core/admin_ring.h"

#include <algorithm>
#include <cstring>

#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;

uint64_t BaseOf(const SimDeviceVisit& V, const SimRingRegisters& Ring)
{
    return uint64_t{V.Get(Ring.BaseHigh)} << 32 | V.Get(Ring.BaseLow);
}

uint64_t AddressOf(const SimDescriptor& Descriptor)
{
    return uint64_t{Get32(Descriptor, SimDescAddressHigh)} << 32 | Get32(Descriptor, SimDescAddressLow);
}

}  // namespace

SimRingCounters::SimRingCounters(std::string_view Family)
    : Disabled(std::string(Family) + ".dma.disabled"), BadIndex(std::string(Family) + ".dma.bad_index"),
      Fault(std::string(Family) + ".dma.fault"), Commands(std::string(Family) + ".dma.commands"),
      EventsPosted(std::string(Family) + ".events.posted"), EventsDropped(std::string(Family) + ".events.dropped")
{
}

void SimRunSendRingWith(SimDeviceVisit& V, const SimRingRegisters& Ring, const SimRingRules& Rules,
                        const SimRingCounters& Counters, SimRingExecute Execute, void* Context)
{
    const uint32_t length = V.Get(Ring.Length);
    const uint32_t count = length & Rules.CountMask;
    if ((length & Rules.LengthEnable) == 0 || count == 0) {
        V.Session.Count(Counters.Disabled);
        return;
    }
    const uint64_t base = BaseOf(V, Ring);
    const uint32_t tail = V.Get(Ring.Tail);
    uint32_t head = V.Get(Ring.Head);
    if (tail >= count || head >= count) {
        V.Session.Count(Counters.BadIndex);
        return;
    }
    SimDmaPool& pool = V.Session.Kernel.Pool;
    for (uint32_t done = 0; head != tail && done < count; done++) {
        const std::span<uint8_t> slot = pool.AtPhysical(base + uint64_t{head} * SimRingEntrySize, SimRingEntrySize);
        if (slot.empty()) {
            V.Session.Count(Counters.Fault);
            return;
        }
        SimDescriptor command;
        std::memcpy(command.data(), slot.data(), command.size());
        const uint16_t flags = Get16(command, SimDescFlags);
        std::span<uint8_t> data;
        if ((flags & Rules.FlagBuffer) != 0 && Get16(command, SimDescDatalen) != 0) {
            data = pool.AtPhysical(AddressOf(command), std::min<size_t>(Get16(command, SimDescDatalen), Rules.BufferMax));
            if (data.empty()) {
                V.Session.Count(Counters.Fault);
                return;
            }
        }
        V.Session.Count(Counters.Commands);
        std::vector<uint8_t> buffer;
        if ((flags & Rules.FlagRead) != 0) {
            buffer.assign(data.begin(), data.end());
        }
        SimDescriptor reply = command;
        if (Execute(Context, reply, buffer) == SimRingOutcome::Stalled) {
            return;
        }
        if ((flags & Rules.FlagBuffer) != 0) {
            std::memcpy(reply.data() + SimDescAddressHigh, command.data() + SimDescAddressHigh, 8);
            if (!buffer.empty() && !data.empty()) {  // a reply without data leaves the buffer as it was
                std::memcpy(data.data(), buffer.data(), std::min(buffer.size(), data.size()));
            }
        }
        std::memcpy(slot.data(), reply.data(), reply.size());
        head = (head + 1) % count;
        V.Set(Ring.Head, head);
    }
}

void SimClearRing(SimDeviceVisit& V, const SimRingRegisters& Ring)
{
    for (uint32_t offset : {Ring.Head, Ring.Tail, Ring.Length, Ring.BaseHigh, Ring.BaseLow}) {
        V.Set(offset, 0);
    }
}

bool SimPostEvent(SimDeviceVisit& V, const SimRingRegisters& Ring, const SimRingRules& Rules,
                  const SimRingCounters& Counters, const SimDescriptor& Event, std::span<const uint8_t> Data)
{
    SimDmaPool& pool = V.Session.Kernel.Pool;
    const uint32_t length = V.Get(Ring.Length);
    const uint32_t count = length & Rules.CountMask;
    const uint32_t head = V.Get(Ring.Head);
    std::span<uint8_t> slot;
    if ((length & Rules.LengthEnable) != 0 && count != 0 && head < count && head != V.Get(Ring.Tail)) {
        slot = pool.AtPhysical(BaseOf(V, Ring) + uint64_t{head} * SimRingEntrySize, SimRingEntrySize);
    }
    if (slot.empty()) {
        V.Session.Count(Counters.EventsDropped);
        return false;
    }
    SimDescriptor posted;
    std::memcpy(posted.data(), slot.data(), posted.size());
    SimDescriptor reply = Event;
    const size_t capacity = (Get16(posted, SimDescFlags) & Rules.FlagBuffer) != 0 ? Get16(posted, SimDescDatalen) : 0;
    const std::span<uint8_t> buffer = capacity != 0 ? pool.AtPhysical(AddressOf(posted), capacity) : std::span<uint8_t>{};
    const size_t copied = std::min(Data.size(), buffer.size());
    if (copied != 0) {  // an event without data may have no bytes to point at
        std::memcpy(buffer.data(), Data.data(), copied);
    }
    uint16_t flags = static_cast<uint16_t>(Get16(reply, SimDescFlags) | Rules.FlagsDone |
                                           (Get16(posted, SimDescFlags) & (Rules.FlagBuffer | Rules.FlagLarge)));
    if (Get16(reply, SimDescRetval) != 0) {
        flags |= Rules.FlagError;
    }
    Put16(reply, SimDescFlags, flags);
    Put16(reply, SimDescDatalen, static_cast<uint16_t>(copied));
    std::memcpy(reply.data() + SimDescAddressHigh, posted.data() + SimDescAddressHigh, 8);
    std::memcpy(slot.data(), reply.data(), reply.size());
    V.Set(Ring.Head, (head + 1) % count);
    V.Session.Count(Counters.EventsPosted);
    return true;
}

}  // namespace sim
