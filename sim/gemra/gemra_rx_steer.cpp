// The receive-side steering of the module-0 parts with queue blocks of their own (MAC code
// 63 on). An EtherType filter that matches the frame's EtherType (behind its VLAN tag)
// and steers names its queue outright; on the SR-IOV parent the write-back names the filter.
// Under the SR-IOV parent's two-traffic-class mode a frame's class is its VLAN
// tag's user priority (4-7 the second class, untagged frames the first) and the class's
// first queue takes it. Under the pool mode the receive address that holds the destination names the
// pool, and the pool its first queue (pool p's queues are p and p + 8 on the SR-IOV parent);
// a five-tuple filter in force that matches an IPv4
// frame names its queue outright (the highest priority wins, the lowest index among
// equals); under the RSS mode the Toeplitz hash of the addresses (and TCP ports) of an
// IPv4 or IPv6 frame with the device's key picks the redirection table's entry.
#include "sim/gemra/gemra_rx_steer.h"

#include <array>
#include <bit>

#include "sim/core/device_store.h"
#include "sim/core/frame_fields.h"
#include "sim/core/register_bytes.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/gemra/gemra_hardware_offload.h"

namespace sim {

namespace {

constexpr uint32_t SteeringFromCode = 63;
constexpr uint32_t OneHotPoolsFromCode = 64;
constexpr uint32_t TwoClassCode = 64;
constexpr uint32_t EtherTypeFiltersFromCode = 64;
constexpr uint32_t FilterIndexReportCode = 64;
constexpr size_t TagControlAt = 14;
constexpr uint32_t PriorityShift = 5;
constexpr uint16_t VlanEtherType = 0x8100;

uint32_t MacCodeOf(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr ? row->MacCode : 0;
}

// The receive-address entries of a part, by MAC code.
uint32_t ReceiveAddressCount(uint32_t Code)
{
    switch (Code) {
    case 64:
    case 66:
        return 24;
    case 67:
    case 69:
        return 32;
    default:
        return GEMRA_RAR_ENTRIES;
    }
}

uint32_t ReceiveAddressLow(uint32_t Code, uint32_t Entry)
{
    return Entry < GEMRA_RAR_ENTRIES ? GemraReceiveAddressBase(Code) + 8 * Entry
                                     : GEMRA_RAL_SECOND_BLOCK + 8 * (Entry - GEMRA_RAR_ENTRIES);
}

// The pool the destination's receive address names, 0 without one.
uint32_t PoolOf(const SimDeviceVisit& V, uint32_t Code, const uint8_t* Destination)
{
    uint32_t field = 0;
    if (!GemraReceiveAddressHolds(V, Destination, &field)) {
        return 0;
    }
    if (Code < OneHotPoolsFromCode) {
        return field;
    }
    return field == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(field));
}

uint16_t Be16(std::span<const uint8_t> Frame, size_t At)
{
    return static_cast<uint16_t>(Frame[At] << 8 | Frame[At + 1]);
}

// Where the frame's EtherType stands, behind one VLAN tag.
size_t EtherTypeAt(std::span<const uint8_t> Frame)
{
    constexpr size_t Addresses = 12;
    return Frame.size() >= Addresses + 6 && Be16(Frame, Addresses) == VlanEtherType ? Addresses + 4 : Addresses;
}

// The EtherType filter that takes the frame, or -1.
int EtherTypeFilter(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    const size_t at = EtherTypeAt(Frame);
    if (at + 2 > Frame.size()) {
        return -1;
    }
    const uint16_t type = Be16(Frame, at);
    for (uint32_t n = 0; n < GEMRA_ETYPE_FILTERS; n++) {
        const uint32_t filter = V.Get(GEMRA_ETYPE_FILTER + 4 * n);
        if ((filter & GEMRA_ETYPE_ENABLE) != 0 && (filter & 0xFFFF) == type) {
            return static_cast<int>(n);
        }
    }
    return -1;
}

// The queue of the tuple filter that takes the frame, or -1.
int TupleFilterQueue(const SimDeviceVisit& V, const SimFrameView& F)
{
    if (!F.Ipv4) {
        return -1;
    }
    int queue = -1;
    uint32_t best = 0;
    for (uint32_t n = 0; n < GEMRA_TUPLE_FILTERS; n++) {
        const uint32_t control = V.Get(GEMRA_TUPLE_CONTROL + 4 * n);
        const uint32_t port = V.Get(GEMRA_TUPLE_PORT + 4 * n);
        if ((V.Get(GEMRA_TUPLE_EXTENDED + 4 * n) & GEMRA_TUPLE_SIZE_MASK) == 0 || control == 0) {
            continue;
        }
        const bool protocol = (control & GEMRA_TUPLE_ANY_PROTOCOL) != 0 || (control & 0xFF) == F.Protocol;
        const bool ported = (port & GEMRA_TUPLE_ANY_PORT) != 0 ||
                            (F.Ports != nullptr && (port & 0xFFFF) == (uint32_t{F.Ports[2]} | uint32_t{F.Ports[3]} << 8));
        const uint32_t priority = port >> GEMRA_TUPLE_PRIORITY_SHIFT;
        if (protocol && ported && (queue < 0 || priority > best)) {
            queue = static_cast<int>(control >> GEMRA_TUPLE_QUEUE_SHIFT & GEMRA_TUPLE_QUEUE_MASK);
            best = priority;
        }
    }
    return queue;
}

void ApplyRss(const SimDeviceVisit& V, std::span<const uint8_t> Frame, GemraRxVerdict* Verdict)
{
    const uint32_t mrqc = V.Get(GEMRA_MRQC);
    if ((mrqc & GEMRA_MRQC_MODE) != GEMRA_MRQC_RSS) {
        return;
    }
    static constexpr SimRssTypes Types{GEMRA_MRQC_HASH_TCP_IPV4, GEMRA_RSS_TYPE_TCP_IPV4, GEMRA_MRQC_HASH_IPV4,
                                       GEMRA_RSS_TYPE_IPV4,      GEMRA_MRQC_HASH_TCP_IPV6, GEMRA_RSS_TYPE_TCP_IPV6,
                                       GEMRA_MRQC_HASH_IPV6,     GEMRA_RSS_TYPE_IPV6};
    const SimRssInput input = SimRssInputOf(Frame, mrqc, Types);
    if (input.Type == 0) {
        return;
    }
    Verdict->HashType = input.Type;
    std::array<uint8_t, GEMRA_RSS_KEY_BYTES> key{};
    for (uint32_t i = 0; i < key.size(); i++) {
        key[i] = SimRegisterByte(V.State.Registers, GEMRA_RSS_KEY, i);
    }
    Verdict->Hash = SimToeplitzHash(key, input.Bytes.data(), input.Length);
    const uint32_t entry = Verdict->Hash % GEMRA_RETA_ENTRIES;
    Verdict->Queue = V.Get(GEMRA_RETA + 4 * (entry / 4)) >> (8 * (entry % 4)) & 0xF;
}

}  // namespace

bool GemraReceiveAddressHolds(const SimDeviceVisit& V, const uint8_t* Destination, uint32_t* PoolField)
{
    const uint32_t low = SimLittleEndian32(Destination);
    const uint32_t high = uint32_t{Destination[4]} | uint32_t{Destination[5]} << 8;
    const uint32_t code = MacCodeOf(V);
    const uint32_t entries = ReceiveAddressCount(code);
    for (uint32_t entry = 0; entry < entries; entry++) {
        const uint32_t rah = V.Get(ReceiveAddressLow(code, entry) + 4);
        if ((rah & GEMRA_RAH_VALID) != 0 && (rah & 0xFFFF) == high && V.Get(ReceiveAddressLow(code, entry)) == low) {
            if (PoolField != nullptr) {
                *PoolField = rah >> GEMRA_RAH_POOL_SHIFT & GEMRA_RAH_POOL_MASK;
            }
            return true;
        }
    }
    return false;
}

GemraRxVerdict GemraRxSteer(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    GemraRxVerdict verdict;
    const uint32_t code = MacCodeOf(V);
    if (code < SteeringFromCode) {
        return verdict;
    }
    const SimFrameView frame = SimParseFrame(Frame);
    if (const int n = code >= EtherTypeFiltersFromCode ? EtherTypeFilter(V, Frame) : -1; n >= 0) {
        const uint32_t filter = V.Get(GEMRA_ETYPE_FILTER + 4 * static_cast<uint32_t>(n));
        if (code == FilterIndexReportCode) {
            verdict.PacketType = static_cast<uint32_t>(n) << GEMRA_RXD_ETYPE_SHIFT | GEMRA_RXD_ETYPE_VALID;
        }
        if ((filter & GEMRA_ETYPE_QUEUE_ENABLE) != 0) {
            verdict.Queue = filter >> GEMRA_ETYPE_QUEUE_SHIFT & GEMRA_ETYPE_QUEUE_MASK;
            return verdict;
        }
    }
    const uint32_t mode = V.Get(GEMRA_MRQC) & GEMRA_MRQC_MODE;
    if (code == TwoClassCode && mode == GEMRA_MRQC_TWO_CLASSES) {
        const bool second = frame.Tagged && (Frame[TagControlAt] >> PriorityShift) >= GEMRA_SECOND_CLASS_PRIORITY;
        verdict.Queue = second ? GEMRA_SECOND_CLASS_QUEUE : 0;
        return verdict;
    }
    if (mode == GEMRA_MRQC_POOLS) {
        verdict.Queue = PoolOf(V, code, frame.Destination);
    }
    if (const int queue = TupleFilterQueue(V, frame); queue >= 0) {
        verdict.Queue = static_cast<uint32_t>(queue);
        return verdict;
    }
    ApplyRss(V, Frame, &verdict);
    return verdict;
}

}  // namespace sim
