// The receive-side steering of a module-3 port, read from its registers for each frame:
// the destination must be a valid receive address, a broadcast the filter control takes,
// a multicast address whose hash bit is set, or meet a promiscuous mode; a tagged frame
// must pass the VLAN filter table when it is in force. The receive address and the VLAN
// pool filter name the pools; the multiple-queue mode turns the pool into a queue, and
// with data-centre bridging on the frame's user priority picks its class's queue. FCoE
// redirection picks an FCoE frame's queue by its exchange ID, an EtherType filter whose queue
// select is on the queue of a frame of its EtherType. A receive pattern filter that
// matches names its queue, unless RSS hashes the frame (behind its tag). Else an
// enabled 5-tuple filter that matches an IPv4 frame names its queue outright, then a
// flow-steering filter (or drops the frame); otherwise RSS hashes the IPv4 or IPv6 addresses
// (and TCP ports) with its key and the redirection table picks the queue (inside the pool when the
// pools carry RSS).
#include "sim/tolva/tolva_rx_steer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/core/frame_fields.h"
#include "sim/core/register_bytes.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_flow_steering.h"
#include "sim/tolva/tolva_hardware_filters.h"
#include "sim/tolva/tolva_hardware_security.h"
#include "sim/tolva/tolva_knobs.h"
#include "sim/tolva/tolva_rx_pattern.h"

namespace sim {

namespace {

constexpr size_t EthernetHeader = 14;
constexpr uint8_t ProtocolTcp = SIM_IP_PROTOCOL_TCP;
constexpr uint8_t ProtocolUdp = SIM_IP_PROTOCOL_UDP;
constexpr uint8_t ProtocolSctp = SIM_IP_PROTOCOL_SCTP;

using Frame = SimFrameView;

// The receive address that holds the destination, or -1.
int FindReceiveAddress(const SimDeviceVisit& V, const uint8_t* Address)
{
    const uint32_t low = uint32_t{Address[0]} | uint32_t{Address[1]} << 8 | uint32_t{Address[2]} << 16 |
                         uint32_t{Address[3]} << 24;
    const uint32_t high = uint32_t{Address[4]} | uint32_t{Address[5]} << 8;
    for (uint32_t i = 0; i < TOLVA_RAR_ENTRIES; i++) {
        const uint32_t rah = V.Get(TolvaRarHigh(i));
        if ((rah & TOLVA_RAR_VALID) != 0 && (rah & 0xFFFF) == high && V.Get(TolvaRarLow(i)) == low) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The hash bit the multicast filter type picks from the address's last two bytes.
bool MulticastHashHit(const SimDeviceVisit& V, const uint8_t* Address)
{
    const uint32_t control = V.Get(TOLVA_MCSTCTRL);
    if ((control & TOLVA_MCSTCTRL_ENABLE) == 0) {
        return false;
    }
    constexpr uint32_t DroppedBits[] = {4, 3, 2, 0};  // by filter type
    const uint32_t shift = DroppedBits[control & TOLVA_MCSTCTRL_TYPE];
    const uint32_t vector = ((uint32_t{Address[4]} | uint32_t{Address[5]} << 8) >> shift) & 0xFFF;
    return (V.Get(TOLVA_MTA + 4 * (vector >> 5)) >> (vector & 0x1F) & 1) != 0;
}

bool DestinationAccepted(const SimDeviceVisit& V, const uint8_t* Address, int Rar)
{
    const uint32_t control = V.Get(TOLVA_FCTRL);
    if (Rar >= 0) {
        return true;
    }
    if (SimIsBroadcast(Address)) {
        return (control & TOLVA_FCTRL_BROADCAST) != 0;
    }
    if ((Address[0] & 0x1) != 0) {
        return (control & TOLVA_FCTRL_MULTICAST_PROMISC) != 0 || MulticastHashHit(V, Address);
    }
    return (control & TOLVA_FCTRL_UNICAST_PROMISC) != 0;
}

bool VlanPasses(const SimDeviceVisit& V, const Frame& F)
{
    if (!F.Tagged || (V.Get(TOLVA_VLNCTRL) & TOLVA_VLNCTRL_FILTER) == 0) {
        return true;
    }
    return (V.Get(TOLVA_VFTA + 4 * (F.Vlan / 32)) >> (F.Vlan % 32) & 1) != 0;
}

uint64_t RarPools(const SimDeviceVisit& V, bool Pavek, int Rar)
{
    if (Rar < 0) {
        return 0;
    }
    const uint32_t index = static_cast<uint32_t>(Rar);
    if (Pavek) {
        return uint64_t{1} << (V.Get(TolvaRarHigh(index)) >> TOLVA_RAR_PAVEK_POOL_SHIFT & TOLVA_RAR_PAVEK_POOL_MASK);
    }
    return uint64_t{V.Get(TolvaRarPoolsHigh(index))} << 32 | V.Get(TolvaRarPoolsLow(index));
}

// With virtualisation on, a tagged frame goes only to the pools its VLAN pool filter
// names too (to those alone when no receive address named any); none in common drops it.
bool VlanPools(const SimDeviceVisit& V, const Frame& F, uint64_t* Pools)
{
    if (!F.Tagged || (V.Get(TOLVA_VT_CTL) & TOLVA_VT_CTL_ENABLE) == 0) {
        return true;
    }
    for (uint32_t entry = 0; entry < TOLVA_VLVF_ENTRIES; entry++) {
        const uint32_t value = V.Get(TolvaVlvf(entry));
        if ((value & TOLVA_VLVF_VALID) != 0 && (value & TOLVA_VLVF_VLAN) == F.Vlan) {
            const uint64_t vlan = uint64_t{V.Get(TolvaVlvfPoolsHigh(entry))} << 32 | V.Get(TolvaVlvfPoolsLow(entry));
            *Pools = *Pools == 0 ? vlan : *Pools & vlan;
            return *Pools != 0 || vlan == 0;
        }
    }
    return true;
}

// The first queue of the pool under the multiple-queue mode, or 0 without pools. The
// first model's pools interleave: pool p's first queue is queue p.
uint16_t PoolQueue(const SimDeviceVisit& V, bool Pavek, uint16_t Pool)
{
    if (Pavek) {
        return (V.Get(TOLVA_PAVEK_MRQC) & TOLVA_PAVEK_MRQC_POOLS) != 0 ? Pool : 0;
    }
    switch (V.Get(TOLVA_MRQC) & TOLVA_MRQC_MODE) {
    case TOLVA_MRQC_POOLS:
    case TOLVA_MRQC_POOLS_RSS2:
    case TOLVA_MRQC_POOLS_WITH_RSS:
        return static_cast<uint16_t>(Pool * 2);
    case TOLVA_MRQC_POOLS_RSS4:
        return static_cast<uint16_t>(Pool * 4);
    default:
        return 0;
    }
}

// The queue data-centre bridging gives the frame (its user priority is the tag's top
// three bits, 0 untagged), or -1 while the mode is off.
int DcbQueue(const SimDeviceVisit& V, bool Pavek, std::span<const uint8_t> Bytes, const Frame& F, uint16_t Pool)
{
    const uint32_t priority = F.Tagged && Bytes.size() > EthernetHeader ? Bytes[EthernetHeader] >> 5 : 0;
    if (Pavek) {
        if ((V.Get(TOLVA_PAVEK_DCB_RX) & TOLVA_PAVEK_DCB_RX_ON) == 0) {
            return -1;
        }
        return static_cast<int>(Pool + TOLVA_PAVEK_DCB_POOLS * priority);
    }
    if ((V.Get(TOLVA_MRQC) & TOLVA_MRQC_MODE) != TOLVA_MRQC_DCB) {
        return -1;
    }
    const uint32_t traffic = V.Get(TOLVA_RX_PRIORITY_MAP) >> (3 * priority) & 0x7;
    return static_cast<int>(TOLVA_DCB_QUEUES_PER_CLASS * traffic);
}

// The generations whose redirection tables are the wide ones.
bool WideRedirectionTable(TolvaModel Model)
{
    return Model == TolvaModel::Penko || Model == TolvaModel::PenkoEmX || Model == TolvaModel::PenkoEmA ||
           Model == TolvaModel::Pesvo;
}

// The queue FCoE redirection gives an FCoE frame (behind a VLAN tag or not) that an
// enabled FCoE EtherType filter takes, or -1.
int FcoeQueue(const SimDeviceVisit& V, TolvaModel Model, std::span<const uint8_t> Bytes)
{
    const uint32_t control = V.Get(TOLVA_FCRECTL);
    if ((control & TOLVA_FCRECTL_ENABLE) == 0 || Model == TolvaModel::Pavek) {
        return -1;
    }
    const auto typeAt = [&](size_t At) { return Bytes.size() < At + 2 ? 0u : uint32_t{Bytes[At]} << 8 | Bytes[At + 1]; };
    const size_t type = typeAt(12) == TOLVA_VLAN_ETHERTYPE ? 16 : 12;
    if (typeAt(type) != TOLVA_FCOE_ETHERTYPE) {
        return -1;
    }
    bool taken = false;
    for (uint32_t i = 0; i < TOLVA_ETQF_ENTRIES && !taken; i++) {
        const uint32_t filter = V.Get(TOLVA_ETQF + 4 * i);
        taken = (filter & (TOLVA_ETQF_ENABLE | TOLVA_ETQF_FCOE)) == (TOLVA_ETQF_ENABLE | TOLVA_ETQF_FCOE) &&
                (filter & TOLVA_ETQF_TYPE_MASK) == TOLVA_FCOE_ETHERTYPE;
    }
    const size_t header = type + 2 + TOLVA_FCOE_HEADER;
    if (!taken || Bytes.size() < header + TOLVA_FC_RX_ID + 2) {
        return -1;
    }
    const bool fromOriginator = (Bytes[header + TOLVA_FC_F_CTL] & TOLVA_FC_EXCHANGE_CONTEXT) == 0;
    // The second generation knows the legacy mode alone; the third chooses.
    const bool legacy = (control & TOLVA_FCRECTL_LEGACY) != 0 || Model == TolvaModel::Pavil;
    const size_t id = legacy && fromOriginator ? TOLVA_FC_RX_ID : TOLVA_FC_OX_ID;
    const uint32_t exchange = typeAt(header + id);
    const uint32_t entries = WideRedirectionTable(Model) ? TOLVA_FCRETA_ENTRIES_WIDE : TOLVA_FCRETA_ENTRIES;
    return static_cast<int>(V.Get(TOLVA_FCRETA + 4 * (exchange & (entries - 1))) & TOLVA_FCRETA_QUEUE_MASK);
}

// The first enabled EtherType filter that takes the frame's EtherType (behind a VLAN tag
// or not) and selects a queue: its index, or -1.
int EtherTypeQueueFilter(const SimDeviceVisit& V, std::span<const uint8_t> Bytes)
{
    const auto typeAt = [&](size_t At) { return Bytes.size() < At + 2 ? 0u : uint32_t{Bytes[At]} << 8 | Bytes[At + 1]; };
    const uint32_t type = typeAt(typeAt(12) == TOLVA_VLAN_ETHERTYPE ? 16 : 12);
    for (uint32_t i = 0; i < TOLVA_ETQF_ENTRIES; i++) {
        const uint32_t filter = V.Get(TOLVA_ETQF + 4 * i);
        if ((filter & TOLVA_ETQF_ENABLE) != 0 && (filter & TOLVA_ETQF_TYPE_MASK) == type &&
            (V.Get(TOLVA_ETQS + 4 * i) & TOLVA_ETQS_QUEUE_ENABLE) != 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The enabled 5-tuple filter of the highest priority (the lowest index among equals)
// whose unmasked fields all match, or -1.
int MatchTupleFilter(const SimDeviceVisit& V, const Frame& F)
{
    if (!F.Ipv4) {
        return -1;
    }
    constexpr uint8_t Protocols[] = {ProtocolTcp, ProtocolUdp, ProtocolSctp};
    const uint32_t source = SimLittleEndian32(F.Addresses);
    const uint32_t destination = SimLittleEndian32(F.Addresses + 4);
    int best = -1;
    uint32_t bestPriority = 0;
    for (uint32_t i = 0; i < TOLVA_TUPLE_FILTERS; i++) {
        const uint32_t control = V.Get(TOLVA_TUPLE_CONTROL + 4 * i);
        if ((control & TOLVA_TUPLE_ENABLE) == 0) {
            continue;
        }
        const uint32_t skip = control >> TOLVA_TUPLE_MASK_SHIFT & 0x1F;
        const uint32_t ports = V.Get(TOLVA_TUPLE_PORTS + 4 * i);
        const uint32_t protocol = control & 0x3;
        const bool protocolMatches =
            protocol == 3 ? F.Protocol != ProtocolTcp && F.Protocol != ProtocolUdp && F.Protocol != ProtocolSctp
                          : F.Protocol == Protocols[protocol];
        const bool sourcePort = F.Ports != nullptr && (ports & 0xFFFF) == (uint32_t{F.Ports[0]} | uint32_t{F.Ports[1]} << 8);
        const bool destinationPort =
            F.Ports != nullptr && ports >> 16 == (uint32_t{F.Ports[2]} | uint32_t{F.Ports[3]} << 8);
        const bool matches = ((skip & 0x01) != 0 || V.Get(TOLVA_TUPLE_SOURCE + 4 * i) == source) &&
                             ((skip & 0x02) != 0 || V.Get(TOLVA_TUPLE_DESTINATION + 4 * i) == destination) &&
                             ((skip & 0x04) != 0 || sourcePort) && ((skip & 0x08) != 0 || destinationPort) &&
                             ((skip & 0x10) != 0 || protocolMatches);
        const uint32_t priority = control >> TOLVA_TUPLE_PRIORITY_SHIFT & 0x7;
        if (matches && (best < 0 || priority > bestPriority)) {
            best = static_cast<int>(i);
            bestPriority = priority;
        }
    }
    return best;
}

// The Toeplitz hash of Input under the device's key.
uint32_t ToeplitzHash(const SimDeviceVisit& V, const uint8_t* Input, size_t Length)
{
    std::array<uint8_t, TOLVA_RSS_KEY_BYTES> key{};
    for (uint32_t i = 0; i < key.size(); i++) {
        key[i] = SimRegisterByte(V.State.Registers, TOLVA_RSS_KEY, i);
    }
    return SimToeplitzHash(key, Input, Length);
}

// RSS under the multiple-queue mode: the hash, its type and the table's queue.
void ApplyRss(const SimDeviceVisit& V, std::span<const uint8_t> Bytes, TolvaModel Model, TolvaRxVerdict* Verdict)
{
    static constexpr SimRssTypes Types{TOLVA_MRQC_HASH_TCP_IPV4, TOLVA_RSS_TYPE_TCP_IPV4, TOLVA_MRQC_HASH_IPV4,
                                       TOLVA_RSS_TYPE_IPV4,      TOLVA_MRQC_HASH_TCP_IPV6, TOLVA_RSS_TYPE_TCP_IPV6,
                                       TOLVA_MRQC_HASH_IPV6,     TOLVA_RSS_TYPE_IPV6};
    const uint32_t mrqc = V.Get(TOLVA_MRQC);
    const uint32_t mode = mrqc & TOLVA_MRQC_MODE;
    if (mode != TOLVA_MRQC_RSS && mode != TOLVA_MRQC_POOLS_RSS2 && mode != TOLVA_MRQC_POOLS_RSS4 &&
        mode != TOLVA_MRQC_POOLS_WITH_RSS) {
        return;
    }
    // A tagged frame is hashed by the headers behind its tag.
    std::vector<uint8_t> untagged;
    std::vector<uint8_t> inner;
    const SimRssInput input =
        SimRssInputOf(TolvaLayer3TagInner(V, TolvaTagInner(V, Bytes, untagged), inner), mrqc, Types);
    if (input.Type == 0) {
        return;
    }
    Verdict->RssType = static_cast<uint8_t>(input.Type);
    Verdict->RssHash = ToeplitzHash(V, input.Bytes.data(), input.Length);
    Verdict->RssValid = true;
    const uint32_t entries = WideRedirectionTable(Model) ? TOLVA_RETA_ENTRIES_WIDE : TOLVA_RETA_ENTRIES;
    const uint32_t entry = Verdict->RssHash & (entries - 1);
    const uint32_t dword = entry / 4;
    const uint32_t reg = (dword < 32 ? TOLVA_RETA_LOW : TOLVA_RETA_HIGH) + 4 * dword;
    const uint16_t queue = static_cast<uint16_t>(V.Get(reg) >> (8 * (entry % 4)) & 0xF);
    // Inside a pool the entry counts from the pool's first queue.
    Verdict->Queue = mode == TOLVA_MRQC_RSS ? queue : static_cast<uint16_t>(Verdict->Queue + queue);
    if (TolvaKnobsMisroute(V.Function, entry) && Verdict->Queue > 0) {
        Verdict->Queue--;
    }
}

}  // namespace

TolvaRxVerdict TolvaRxSteer(const SimDeviceVisit& V, std::span<const uint8_t> Bytes)
{
    TolvaRxVerdict verdict;
    if (Bytes.size() < EthernetHeader) {
        verdict.Accept = false;
        return verdict;
    }
    const Frame frame = SimParseFrame(Bytes);
    const int rar = FindReceiveAddress(V, frame.Destination);
    if (!DestinationAccepted(V, frame.Destination, rar) || !VlanPasses(V, frame)) {
        verdict.Accept = false;
        return verdict;
    }
    const TolvaModel model = TolvaModelOf(V.Function.DeviceId);
    const bool pavek = model == TolvaModel::Pavek;
    uint64_t pools = RarPools(V, pavek, rar);
    if (!pavek && !VlanPools(V, frame, &pools)) {
        verdict.Accept = false;
        return verdict;
    }
    verdict.Pools = pools;
    verdict.Pool = pools == 0 ? 0 : static_cast<uint16_t>(std::countr_zero(pools));
    verdict.Queue = PoolQueue(V, pavek, verdict.Pool);
    if (const int queue = DcbQueue(V, pavek, Bytes, frame, verdict.Pool); queue >= 0) {
        verdict.Queue = static_cast<uint16_t>(queue);
        return verdict;
    }
    if (const int queue = FcoeQueue(V, model, Bytes); queue >= 0) {
        verdict.Queue = static_cast<uint16_t>(queue);
        return verdict;
    }
    if (pavek) {
        return verdict;
    }
    if (const int filter = EtherTypeQueueFilter(V, Bytes); filter >= 0) {
        const uint32_t index = static_cast<uint32_t>(filter);
        verdict.FilterMatched = true;
        verdict.FilterId = index;
        verdict.Queue =
            static_cast<uint16_t>(V.Get(TOLVA_ETQS + 4 * index) >> TOLVA_ETQS_QUEUE_SHIFT & TOLVA_ETQS_QUEUE_MASK);
        return verdict;
    }
    if (const uint16_t poolQueue = verdict.Queue; TolvaRxPatternMatch(V, Bytes, &verdict)) {
        // A pattern match marks the frame; under RSS the hash of the headers behind its tag
        // still picks the queue.
        TolvaRxVerdict hashed = verdict;
        hashed.Queue = poolQueue;
        ApplyRss(V, Bytes, model, &hashed);
        return hashed.RssValid ? hashed : verdict;
    }
    if (const int filter = MatchTupleFilter(V, frame); filter >= 0) {
        const uint32_t index = static_cast<uint32_t>(filter);
        verdict.FilterMatched = true;
        verdict.FilterId = index;
        verdict.Queue = static_cast<uint16_t>(V.Get(TOLVA_TUPLE_QUEUE + 4 * index) >> TOLVA_TUPLE_QUEUE_SHIFT &
                                              TOLVA_TUPLE_QUEUE_MASK);
        return verdict;
    }
    if (const TolvaFlowMatch flow = TolvaFlowSteeringMatch(V, Bytes, frame); flow.Matched) {
        verdict.Accept = !flow.Drop;
        verdict.FilterMatched = true;
        verdict.FilterId = flow.Id;
        verdict.Queue = flow.Queue;
        return verdict;
    }
    ApplyRss(V, Bytes, model, &verdict);
    return verdict;
}

uint64_t TolvaRxAddressPools(const SimDeviceVisit& V, const uint8_t* Address)
{
    return RarPools(V, TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek, FindReceiveAddress(V, Address));
}

}  // namespace sim
