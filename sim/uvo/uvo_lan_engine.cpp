// The simulated module-7 LAN engine: transmit ring walks (data and context descriptors,
// L2 tag insertion, write-back of done descriptors and the head register, completions
// into a completion queue and its cache), MAC loopback to receive queue 0, receive
// write-back into the ring the receive context names with the checksums checked, and
// receive queues that follow their enable request after a few polls.
#include "sim/uvo/uvo_lan_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "sim/core/counter_name.h"
#include "sim/core/frame_checksum.h"
#include "sim/core/frame_segments.h"
#include "sim/core/le_fields.h"
#include "sim/core/wire.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_device.h"
#include "sim/uvo/uvo_hardware.h"
#include "sim/uvo/uvo_link_events.h"
#include "sim/uvo/uvo_pipeline.h"
#include "sim/uvo/uvo_ptp_fw.h"
#include "sim/uvo/uvo_wakeup.h"

namespace sim {

namespace {

constexpr uint32_t DescriptorSize = 16;
constexpr uint64_t TypeMask = 0xF;
constexpr uint64_t TypeContext = 1;
constexpr uint64_t TypeDone = 15;
constexpr uint64_t CommandEop = 1u << 4;
constexpr uint64_t CommandReportStatus = 1u << 5;
constexpr uint64_t CommandInsertTag = 1u << 7;
// A context descriptor of the other form may ask for the next frame's transmit timestamp,
// kept at the index of bits 30-35.
constexpr uint64_t ContextTimestamp = 1u << 5;
constexpr uint32_t StampIndexShift = 30;
constexpr uint64_t StampIndexMask = 0x3F;
constexpr uint32_t SizeShift = 34;
constexpr uint64_t SizeMask = 0x3FFF;
constexpr uint32_t TagShift = 48;
constexpr uint16_t VlanEthertype = 0x8100;
constexpr size_t MacAddresses = 12;
constexpr size_t LargestFrame = 16384;

// Receive write-back.
constexpr uint64_t RxDone = 1u << 0;
constexpr uint64_t RxEop = 1u << 1;
constexpr uint64_t RxTag1Present = 1u << 2;
constexpr uint32_t RxLengthShift = 38;
constexpr uint32_t RxTag1Shift = 16;
constexpr uint64_t RxIpChecksumError = uint64_t{1} << 22;
constexpr uint64_t RxL4ChecksumError = uint64_t{1} << 23;

// Fields of the packed contexts: (lowest bit, width).
struct Field {
    uint32_t Lsb;
    uint32_t Width;
};
constexpr Field TxBase = {0, 57};
constexpr Field TxQueue = {114, 14};
constexpr Field TxCount = {135, 13};
constexpr Field TxVsi = {80, 10};
constexpr Field TxCqMode = {101, 1};
constexpr Field TxCqId = {105, 9};
constexpr Field RxBase = {32, 57};
constexpr Field RxLength = {89, 13};
constexpr Field RxBufferSize = {102, 7};
constexpr Field RxDescriptorSize = {116, 1};

uint64_t Bits(std::span<const uint8_t> Image, Field F) { return le::Bits(Image, F.Lsb, F.Width); }

using le::Get64;
using le::Put64;

// The private word of a transmit queue beside its ring: VSI, completion-queue mode and ID.
constexpr uint32_t QueueVsiMask = 0x3FF;
constexpr uint32_t QueueCqShift = 16;
constexpr uint32_t QueueCqMask = 0x1FF;
constexpr uint32_t QueueCqMode = 1u << 31;

struct Frame {
    std::vector<uint8_t> Bytes;
    uint64_t Offloads = 0;   // the first data descriptor's quadword 1: checksum types and header lengths
    bool Segment = false;    // a segmentation context descriptor came before
    uint32_t Mss = 0;
    bool Stamp = false;      // a context descriptor asked for its transmit timestamp
    uint8_t StampIndex = 0;
    bool InsertTag = false;  // a data descriptor asked for the L2 tag, inserted as the frame leaves
    uint16_t Tag = 0;
};

// ---- checksum insertion and segmentation ----

constexpr uint64_t IpTypeShift = 9;
constexpr uint64_t IpTypeIpv6 = 1;
constexpr uint64_t IpTypeIpv4Checksum = 3;
constexpr uint64_t L4TypeShift = 12;
constexpr uint64_t L4Tcp = 1;
constexpr uint64_t L4Sctp = 2;
constexpr uint64_t L4Udp = 3;
constexpr uint32_t MssShift = 50;
constexpr uint64_t MssMask = 0x3FFF;

struct Headers {
    size_t Mac;  // where the IP header starts
    size_t Ip;   // where the L4 header starts
    size_t End;  // where the payload starts
};

Headers HeadersOf(uint64_t Offloads)
{
    const size_t mac = (Offloads >> 16 & 0x7F) * 2;
    const size_t ip = mac + (Offloads >> 23 & 0x7F) * 4;
    return {mac, ip, ip + (Offloads >> 30 & 0xF) * 4};
}

uint16_t Get16Be(const std::vector<uint8_t>& Bytes, size_t At) { return uint16_t(Bytes[At] << 8 | Bytes[At + 1]); }

// The receive error bits of a frame's checksums.
uint64_t ChecksumErrors(const std::vector<uint8_t>& Bytes)
{
    const uint32_t errors = SimFrameChecksumErrors(Bytes);
    return ((errors & SimFrameIpChecksumBad) != 0 ? RxIpChecksumError : 0) |
           ((errors & SimFrameL4ChecksumBad) != 0 ? RxL4ChecksumError : 0);
}

// The IPv4 header checksum and the TCP, UDP or SCTP checksum the descriptor asks for,
// written into an IPv4 frame.
void InsertChecksums(std::vector<uint8_t>& Bytes, uint64_t Offloads)
{
    const Headers h = HeadersOf(Offloads);
    const uint64_t ip = Offloads >> IpTypeShift & 3;
    const uint64_t l4 = Offloads >> L4TypeShift & 3;
    if (h.End <= Bytes.size() && ip != IpTypeIpv6) {
        SimFrameInsertOffloads(Bytes, h.Mac, h.Ip, ip == IpTypeIpv4Checksum,
                               l4 == L4Sctp                  ? SimL4Checksum::Sctp
                               : l4 == L4Tcp || l4 == L4Udp ? SimL4Checksum::TcpUdp
                                                            : SimL4Checksum::None);
    }
}

// The frames a segmentation request makes, each with the checksums its descriptor asks for.
std::vector<std::vector<uint8_t>> Segments(const Frame& F)
{
    const Headers h = HeadersOf(F.Offloads);
    std::vector<std::vector<uint8_t>> segments =
        SimFrameSegments(F.Bytes, {h.Mac, h.Ip, h.End, F.Mss, (F.Offloads >> L4TypeShift & 3) != L4Udp});
    if (segments.empty()) {
        segments.push_back(F.Bytes);
    }
    for (std::vector<uint8_t>& segment : segments) {
        InsertChecksums(segment, F.Offloads);
    }
    return segments;
}

// ---- counters: free-running 32- and 40-bit registers of the port and of the VSI ----
//
// Frames that leave the port count in its transmit counters and the VSI's; frames the
// switch delivers to a queue count in the receive counters; MAC control frames are taken
// by the MAC on receipt and count only in the control counters; frames the switch or a
// queue refuses count in the drop counters. Port registers are at + port x 8, VSI ones at
// + 8 x VSI (40 bits) or + 4 x VSI (32 bits).

constexpr uint32_t PortRegister = 0x1D2400;  // + 4 x PF: bits 0-2 the port
// 40 bits
constexpr uint32_t PortTxBytes = 0x380000;
constexpr uint32_t PortTxPackets = 0x381300;  // + 64 x class (unicast, multicast, broadcast)
constexpr uint32_t PortTxBySize = 0x380900;   // + 64 x size bin
constexpr uint32_t PortRxBytes = 0x380B40;
constexpr uint32_t PortRxPackets = 0x3811C0;
constexpr uint32_t PortRxBySize = 0x380B80;
constexpr uint32_t VsiTxBytes = 0x3B0000;  // + 8V; packets by class 0x2000 further on each
constexpr uint32_t VsiRxBytes = 0x300000;
constexpr uint32_t VsiRxPackets = 0x30A000;
// 32 bits
constexpr uint32_t PortRxUndersize = 0x380100;     // delivered frames below 64 bytes
constexpr uint32_t PortRxJumbo = 0x3801C0;         // delivered frames above 1522 bytes
constexpr uint32_t PortRxControl = 0x380180;       // MAC control frames taken
constexpr uint32_t PortRxPauseOn = 0x380040;       // pause frames with a zero time (XON)
constexpr uint32_t PortRxPauseOff = 0x380080;      // pause frames with a time (XOFF)
constexpr uint32_t PortRxControlUnknown = 0x380140;  // MAC control frames of another opcode
constexpr uint32_t PortTxPauseOn = 0x380280;
constexpr uint32_t PortTxPauseOff = 0x3802C0;
constexpr uint32_t PortRxVlanFiltered = 0x381140;
constexpr uint32_t PortRxRuleDropped = 0x381180;
constexpr uint32_t PortRxPriorityOn = 0x380300;    // + 64 x priority: priority pause with a zero time
constexpr uint32_t PortRxPriorityOff = 0x380500;   // + 64 x priority: with a time
constexpr uint32_t PortTxPriorityOn = 0x380D40;
constexpr uint32_t PortTxPriorityOff = 0x380F40;
constexpr uint32_t PortRxByPriority = 0x380700;    // + 64 x priority: delivered tagged frames by their PCP
constexpr uint32_t PortTxControl = 0x380200;
constexpr uint32_t PortTxTagged = 0x380AC0;
constexpr uint32_t PortRxNoDescriptor = 0x380240;
constexpr uint32_t PortRxQueueDisabled = 0x380B00;
constexpr uint32_t PortRxTagged = 0x3800C0;
constexpr uint32_t VsiTxRuleDropped = 0x294C04;  // + 4V
constexpr uint32_t VsiRxDropped = 0x312000;      // + 4V: no descriptor, or refused by the switch
constexpr uint32_t ClassStride = 64;
constexpr uint32_t VsiClassStride = 0x2000;
constexpr uint64_t Mask40 = (uint64_t{1} << 40) - 1;
constexpr uint64_t NearWrap = Mask40 - 15;  // where the near-wrap knob puts the port counters
constexpr uint32_t Ports = 8;
constexpr uint32_t Classes = 3;
constexpr uint32_t Priorities = 8;
// Upper bounds of the size bins 0-5; bin 6 takes the rest.
constexpr size_t SizeBins[] = {64, 127, 255, 511, 1023, 1522};
constexpr size_t ShortestFrame = 64;
constexpr size_t LongestPlainFrame = 1522;

// MAC control frames: the ethertype, the pause and priority pause opcodes and their fields.
constexpr uint16_t ControlEthertype = 0x8808;
constexpr uint16_t OpcodePause = 0x0001;
constexpr uint16_t OpcodePriorityPause = 0x0101;
constexpr size_t ControlOpcode = 14;
constexpr size_t PauseTime = 16;
constexpr size_t PriorityEnables = 16;
constexpr size_t PriorityTimes = 18;

void Add40(SimDeviceVisit& V, uint32_t Register, uint64_t By)
{
    const uint64_t value = ((uint64_t{V.Get(Register + 4)} << 32 | V.Get(Register)) + By) & Mask40;
    V.Set(Register, static_cast<uint32_t>(value));
    V.Set(Register + 4, static_cast<uint32_t>(value >> 32));
}

void Add32(SimDeviceVisit& V, uint32_t Register) { V.Set(Register, V.Get(Register) + 1); }

// 0 unicast, 1 multicast, 2 broadcast, by the destination address.
uint32_t ClassOf(const std::vector<uint8_t>& Bytes)
{
    if (Bytes.size() < 6) {
        return 0;
    }
    if (std::all_of(Bytes.begin(), Bytes.begin() + 6, [](uint8_t B) { return B == 0xFF; })) {
        return 2;
    }
    return (Bytes[0] & 1) != 0 ? 1 : 0;
}

uint32_t SizeBinOf(size_t Size)
{
    return static_cast<uint32_t>(std::find_if(std::begin(SizeBins), std::end(SizeBins),
                                              [Size](size_t Bound) { return Size <= Bound; }) -
                                 std::begin(SizeBins));
}

bool IsTagged(const std::vector<uint8_t>& Bytes)
{
    return Bytes.size() >= MacAddresses + 4 && Get16Be(Bytes, MacAddresses) == VlanEthertype;
}

bool IsMacControl(const std::vector<uint8_t>& Bytes)
{
    return Bytes.size() >= ControlOpcode + 2 && Get16Be(Bytes, MacAddresses) == ControlEthertype;
}

uint32_t PortOffset(SimDeviceVisit& V) { return (V.Get(PortRegister + 4 * (V.Function.Function & 7)) & 7) * 8; }

// A pause or priority pause frame in the XON and XOFF counters of one direction.
void CountPause(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t PauseOn, uint32_t PauseOff,
                uint32_t PriorityOn, uint32_t PriorityOff)
{
    const uint32_t port = PortOffset(V);
    const uint16_t opcode = Get16Be(Bytes, ControlOpcode);
    if (opcode == OpcodePause && Bytes.size() >= PauseTime + 2) {
        Add32(V, (Get16Be(Bytes, PauseTime) == 0 ? PauseOn : PauseOff) + port);
    } else if (opcode == OpcodePriorityPause && Bytes.size() >= PriorityTimes + 2 * Priorities) {
        const uint16_t enabled = Get16Be(Bytes, PriorityEnables);
        for (uint32_t priority = 0; priority < Priorities; priority++) {
            if ((enabled >> priority & 1u) != 0) {
                const bool on = Get16Be(Bytes, PriorityTimes + 2 * priority) == 0;
                Add32(V, (on ? PriorityOn : PriorityOff) + port + ClassStride * priority);
            }
        }
    }
}

// The rows every frame of one direction counts in: bytes and frames by class and size of
// the port, bytes and frames by class of the VSI.
struct FrameRows {
    uint32_t Bytes;
    uint32_t Packets;
    uint32_t BySize;
    uint32_t VsiBytes;
    uint32_t VsiPackets;
};
constexpr FrameRows TransmitRows = {PortTxBytes, PortTxPackets, PortTxBySize, VsiTxBytes, VsiTxBytes + VsiClassStride};
constexpr FrameRows ReceiveRows = {PortRxBytes, PortRxPackets, PortRxBySize, VsiRxBytes, VsiRxPackets};

void CountFrame(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi, const FrameRows& Rows)
{
    const uint32_t port = PortOffset(V);
    const uint32_t kind = ClassOf(Bytes);
    Add40(V, Rows.Bytes + port, Bytes.size());
    Add40(V, Rows.Packets + port + ClassStride * kind, 1);
    Add40(V, Rows.BySize + port + ClassStride * SizeBinOf(Bytes.size()), 1);
    Add40(V, Rows.VsiBytes + 8 * Vsi, Bytes.size());
    Add40(V, Rows.VsiPackets + 8 * Vsi + VsiClassStride * kind, 1);
}

void CountTransmit(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi)
{
    const uint32_t port = PortOffset(V);
    CountFrame(V, Bytes, Vsi, TransmitRows);
    if (IsTagged(Bytes)) {
        Add32(V, PortTxTagged + port);
    }
    if (IsMacControl(Bytes)) {
        Add32(V, PortTxControl + port);
        CountPause(V, Bytes, PortTxPauseOn, PortTxPauseOff, PortTxPriorityOn, PortTxPriorityOff);
    }
}

// A frame delivered to one of the VSI's queues.
void CountReceive(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi)
{
    const uint32_t port = PortOffset(V);
    CountFrame(V, Bytes, Vsi, ReceiveRows);
    if (Bytes.size() < ShortestFrame) {
        Add32(V, PortRxUndersize + port);
    } else if (Bytes.size() > LongestPlainFrame) {
        Add32(V, PortRxJumbo + port);
    }
    if (IsTagged(Bytes)) {
        Add32(V, PortRxTagged + port);
        Add32(V, PortRxByPriority + port + ClassStride * (Bytes[MacAddresses + 2] >> 5));
    }
}

// A MAC control frame the port received: taken by the MAC, never delivered.
void TakeControl(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes)
{
    const uint32_t port = PortOffset(V);
    Add32(V, PortRxControl + port);
    const uint16_t opcode = Get16Be(Bytes, ControlOpcode);
    if (opcode != OpcodePause && opcode != OpcodePriorityPause) {
        Add32(V, PortRxControlUnknown + port);
    }
    CountPause(V, Bytes, PortRxPauseOn, PortRxPauseOff, PortRxPriorityOn, PortRxPriorityOff);
    V.Session.Count("uvo.lan.rx_control");
}

// ---- steering by the switch rules ----

constexpr uint16_t RecipeMac = 1;
constexpr uint16_t RecipeMacVlan = 2;
constexpr uint16_t RecipeVlan = 4;
constexpr uint32_t RuleWords = 4;
constexpr uint32_t ActionKindMask = 3;
constexpr uint32_t ActionToQueue = 1;
constexpr uint32_t ActionDrop = 0x60000;
constexpr uint32_t VlanIdMask = 0xFFF;

uint32_t RuleAt(uint32_t Rule, uint32_t Word) { return UVO_LAN_PRIVATE_RULES + 4 + 4 * (RuleWords * Rule + Word); }

// What the first MAC or MAC-and-VLAN rule of a lookup direction that the frame matches
// says: drop it, send it to one of the function's queues, or nothing (forward as usual).
struct Steering {
    bool Drop = false;
    bool ToQueue = false;
    uint32_t Queue = 0;
};

Steering MatchMac(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint16_t Lookup)
{
    Steering steering;
    if (Bytes.size() < 6) {
        return steering;
    }
    const bool tagged = Bytes.size() >= MacAddresses + 4 && Get16Be(Bytes, MacAddresses) == VlanEthertype;
    const uint32_t vlan = tagged ? Get16Be(Bytes, MacAddresses + 2) & VlanIdMask : 0;
    const uint32_t macLow = le::Get32(std::span<const uint8_t>(Bytes).first(4), 0);
    const uint32_t macHigh = uint32_t(Bytes[4] | Bytes[5] << 8);
    const uint32_t rules = std::min(V.Get(UVO_LAN_PRIVATE_RULES), UVO_LAN_RULES_MAX);
    for (uint32_t rule = 0; rule < rules; rule++) {
        const uint32_t kind = V.Get(RuleAt(rule, 2));
        const uint32_t recipe = kind & 0xFFFF;
        const uint32_t high = V.Get(RuleAt(rule, 1));
        const bool mac = V.Get(RuleAt(rule, 0)) == macLow && (high & 0xFFFF) == macHigh;
        const bool matches = mac && (recipe == RecipeMac ||
                                     (recipe == RecipeMacVlan && tagged && (high >> 16 & VlanIdMask) == vlan));
        if ((kind >> 16) != Lookup || !matches) {
            continue;
        }
        const uint32_t action = V.Get(RuleAt(rule, 3));
        if ((action & ActionKindMask) == 0 && (action & ActionDrop) == ActionDrop) {
            steering.Drop = true;
        } else if ((action & ActionKindMask) == ActionToQueue) {
            const uint32_t first = V.Get(UVO_REG_RX_QALLOC) & 0x7FF;
            steering.Queue = (action >> 4 & 0x7FF) - first;
            steering.ToQueue = true;
            steering.Drop = steering.Queue >= UVO_LAN_QUEUES;  // a queue of another function
        }
        return steering;
    }
    return steering;
}

// Whether a received frame's VLAN may come in: untagged frames always; tagged ones not to a
// VSI that takes untagged frames only, and while VLAN filtering is on only for VLANs 1-4095,
// and only for those the PF's VLAN rules name once it has any.
bool VlanAdmitted(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi)
{
    const bool tagged = Bytes.size() >= MacAddresses + 4 && Get16Be(Bytes, MacAddresses) == VlanEthertype;
    if (!tagged) {
        return true;
    }
    const uint32_t vlan = Get16Be(Bytes, MacAddresses + 2) & VlanIdMask;
    bool admitted = (V.Get(UVO_LAN_PRIVATE_VLAN_REFUSE + 4 * (Vsi / 32)) >> (Vsi % 32) & 1) == 0 ||
                    V.Function.Uvo.VlanTagsAlwaysTaken;
    if (admitted && (V.Get(UVO_REG_LAN_VLAN_FILTER) & UVO_LAN_VLAN_FILTER_ON) != 0) {
        bool ruled = false;
        bool named = false;
        const uint32_t rules = std::min(V.Get(UVO_LAN_PRIVATE_RULES), UVO_LAN_RULES_MAX);
        for (uint32_t rule = 0; rule < rules; rule++) {
            if ((V.Get(RuleAt(rule, 2)) & 0xFFFF) == RecipeVlan) {
                ruled = true;
                named = named || (V.Get(RuleAt(rule, 1)) >> 16 & VlanIdMask) == vlan;
            }
        }
        admitted = ruled ? named : vlan != 0;
    }
    if (!admitted) {
        V.Session.Count("uvo.lan.rx_vlan_filtered");
        Add32(V, PortRxVlanFiltered + PortOffset(V));
    }
    return admitted;
}

// Where the switch sends a received frame: false when it is dropped (a VLAN it does not
// admit, an Rx drop rule); else the function's queue, the one a Tx rule chose (Chosen),
// an Rx rule's, or queue 0 of the default VSI.
bool Steer(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, const Steering* Chosen, uint32_t* Queue,
           uint32_t Vsi)
{
    *Queue = 0;
    if (!VlanAdmitted(V, Bytes, Vsi)) {
        return false;
    }
    const Steering steering = Chosen != nullptr ? *Chosen : MatchMac(V, Bytes, UvoRuleLookupRx);
    if (steering.Drop) {
        V.Session.Count("uvo.lan.rx_rule_dropped");
        Add32(V, PortRxRuleDropped + PortOffset(V));
        return false;
    }
    *Queue = steering.ToQueue ? steering.Queue : 0;
    return true;
}

// The function's receive queue the switch picks takes the frame: the next descriptor the
// device owns gets the data and its write-back; with none free the frame is dropped and counted.
void Receive(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi, const Steering* Chosen = nullptr)
{
    if (IsMacControl(Bytes)) {
        TakeControl(V, Bytes);
        return;
    }
    uint32_t queue = 0;
    if (!Steer(V, Bytes, Chosen, &queue, Vsi)) {
        V.Set(VsiRxDropped + 4 * Vsi, V.Get(VsiRxDropped + 4 * Vsi) + 1);
        return;
    }
    if ((V.Get(UVO_REG_LAN_RX_CONTROL + 4 * queue) & UVO_LAN_RX_ENABLED) == 0) {
        V.Session.Count("uvo.lan.rx_disabled");
        Add32(V, PortRxQueueDisabled + PortOffset(V));
        return;
    }
    uint8_t context[UVO_LAN_RX_CONTEXT_WORDS * 4];
    for (uint32_t word = 0; word < UVO_LAN_RX_CONTEXT_WORDS; word++) {
        le::Put32(context, word * 4, V.Get(UVO_REG_LAN_RX_CONTEXT + 4 * queue + UVO_LAN_RX_CONTEXT_STEP * word));
    }
    const uint64_t base = Bits(context, RxBase) << 7;
    const uint32_t length = static_cast<uint32_t>(Bits(context, RxLength));
    const uint32_t bufferSize = static_cast<uint32_t>(Bits(context, RxBufferSize)) << 7;
    const uint32_t size = Bits(context, RxDescriptorSize) != 0 ? 32 : 16;
    const uint32_t head = V.Get(UVO_LAN_PRIVATE_RX_HEAD + 4 * queue);
    const uint32_t tail = V.Get(UVO_REG_LAN_RX_TAIL + 4 * queue);
    if (length == 0 || head >= length || head == tail) {
        V.Set(VsiRxDropped + 4 * Vsi, V.Get(VsiRxDropped + 4 * Vsi) + 1);
        Add32(V, PortRxNoDescriptor + PortOffset(V));
        V.Session.Count("uvo.lan.rx_no_descriptor");
        return;
    }
    std::span<uint8_t> descriptor = V.Session.Kernel.Pool.AtPhysical(base + uint64_t{head} * size, size);
    if (descriptor.empty()) {
        V.Session.Count("uvo.lan.rx_bad_ring");
        return;
    }
    // The first tag is reported; the VSI's VLAN mode says whether it also leaves the frame.
    uint64_t low = 0;
    uint64_t status = RxDone | RxEop | ChecksumErrors(Bytes);
    std::span<const uint8_t> data = Bytes;
    thread_local std::vector<uint8_t> stripped;
    if (Bytes.size() >= MacAddresses + 4 && (Bytes[MacAddresses] << 8 | Bytes[MacAddresses + 1]) == VlanEthertype) {
        status |= RxTag1Present;
        low |= uint64_t(Bytes[MacAddresses + 2] << 8 | Bytes[MacAddresses + 3]) << RxTag1Shift;
        if ((V.Get(UVO_LAN_PRIVATE_VLAN_STRIP + 4 * (Vsi / 32)) >> (Vsi % 32) & 1) != 0) {
            stripped.assign(Bytes.begin(), Bytes.begin() + MacAddresses);
            stripped.insert(stripped.end(), Bytes.begin() + MacAddresses + 4, Bytes.end());
            data = stripped;
        }
    }
    const uint64_t buffer = Get64(descriptor, 0);
    const uint32_t copied = static_cast<uint32_t>(std::min<size_t>(data.size(), bufferSize));
    std::span<uint8_t> into = V.Session.Kernel.Pool.AtPhysical(buffer, copied);
    if (into.empty() && copied != 0) {
        V.Session.Count("uvo.lan.rx_bad_buffer");
        return;
    }
    std::copy_n(data.begin(), copied, into.begin());
    status |= uint64_t{copied} << RxLengthShift;
    std::fill(descriptor.begin(), descriptor.end(), 0);
    Put64(descriptor, 0, low);
    Put64(descriptor, 8, status);
    V.Set(UVO_LAN_PRIVATE_RX_HEAD + 4 * queue, (head + 1) % length);
    CountReceive(V, Bytes, Vsi);
    V.Session.Count("uvo.lan.rx_frames");
}

// A frame that reached the port from the wire (through the MAC loopback or from a
// cable's far end) comes in on the PF's main VSI; one with a bad CRC stops at the MAC.
void ReceiveFromWire(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc)
{
    if (BadCrc) {
        V.Session.Count("uvo.lan.rx_bad_crc_dropped");
        return;
    }
    SimUvoWakeUpReceived(V, Frame);
    thread_local std::vector<uint8_t> arrived;
    arrived.assign(Frame.begin(), Frame.end());
    Receive(V, arrived, V.Get(UVO_LAN_PRIVATE_TX + 12) & QueueVsiMask);
}

const SimWireFamily& Wire()
{
    static const SimWireFamily family = {IsUvoFunction, UvoVisitDevice, ReceiveFromWire};
    return family;
}
[[maybe_unused]] const bool OnTheWire = SimWireJoin(Wire());

// Where a finished frame goes: turned round by a Tx rule, else onto the wire, which takes
// it back to the port in MAC loopback or down the port's cable.
void Send(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi)
{
    // The VSI's Tx rules first: a drop rule keeps the frame in, a queue rule turns it
    // round to one of the function's own queues.
    const Steering steering = MatchMac(V, Bytes, UvoRuleLookupTx);
    if (steering.Drop) {
        V.Session.Count("uvo.lan.tx_rule_dropped");
        Add32(V, VsiTxRuleDropped + 4 * Vsi);
        return;
    }
    V.Session.Count("uvo.lan.tx_frames");
    CountTransmit(V, Bytes, Vsi);
    if (steering.ToQueue) {
        Receive(V, Bytes, Vsi, &steering);
        return;
    }
    const SimWireLoopback loopback = V.Get(UVO_LAN_PRIVATE_LOOPBACK) != 0 ? SimWireLoopback::Mac : SimWireLoopback::None;
    // Off the port, the frame goes by the link as the far end and the knobs see it now.
    const bool up = loopback == SimWireLoopback::Mac || UvoPortLinkUp(V.Session, V.Function);
    switch (SimWireSend(V, Wire(), {loopback, up}, Bytes)) {
    case SimWireRoute::Cabled:
        V.Session.Count("uvo.lan.tx_cable");
        break;
    case SimWireRoute::Lost:
        V.Session.Count("uvo.lan.tx_wire");
        break;
    default:
        break;
    }
}

// The frame leaves: its checksums inserted or cut into segments, then the L2 tag put in
// behind the addresses of each (the offloads' header lengths are those of the untagged frame).
void Deliver(SimDeviceVisit& V, Frame& F, uint32_t Vsi)
{
    auto send = [&](std::vector<uint8_t>& Bytes) {
        if (F.InsertTag && Bytes.size() >= MacAddresses) {
            const uint8_t inserted[4] = {VlanEthertype >> 8, VlanEthertype & 0xFF, uint8_t(F.Tag >> 8),
                                         uint8_t(F.Tag & 0xFF)};
            Bytes.insert(Bytes.begin() + MacAddresses, std::begin(inserted), std::end(inserted));
        }
        Send(V, Bytes, Vsi);
    };
    if (F.Segment) {
        for (std::vector<uint8_t>& segment : Segments(F)) {
            send(segment);
        }
        return;
    }
    InsertChecksums(F.Bytes, F.Offloads);
    send(F.Bytes);
}

// ---- completion queues ----

constexpr uint32_t CqWrapped = 1u << 31;
constexpr uint32_t CqNextMask = 0xFFFF;

uint32_t CacheRegister(uint32_t Id, uint32_t Entry) { return UVO_REG_LAN_CQ_CACHE + 0x800 * Entry + 4 * Id; }

// The completion of descriptor Index of queue Queue: an entry in completion queue Id's ring
// and at the front of its cache (an older entry of the queue leaves it), the generation
// register showing the pass the entry was written in. The first pass writes generation 1,
// so that a zeroed ring holds no valid entry.
void PostCompletion(SimDeviceVisit& V, uint32_t Id, uint32_t Queue, uint32_t Index)
{
    const uint32_t length = V.Get(UVO_REG_LAN_CQ_LENGTH + 4 * Id);
    const uint64_t base = uint64_t{V.Get(UVO_REG_LAN_CQ_BASE_HIGH + 4 * Id)} << 32 | V.Get(UVO_REG_LAN_CQ_BASE_LOW + 4 * Id);
    if (length == 0 || base == 0) {
        V.Session.Count("uvo.lan.cq_unset");
        return;
    }
    const uint32_t state = V.Get(UVO_LAN_PRIVATE_CQ + 4 * Id);
    const uint32_t next = (state & CqNextMask) < length ? state & CqNextMask : 0;
    const uint32_t generation = (state & CqWrapped) != 0 ? 0 : 1;
    const uint32_t entry = (Queue & 0x3FFF) | generation << 15 | (Index & 0x1FFF) << 16 |
                           uint32_t{V.Function.Uvo.CompletionType & 7u} << 29;
    std::span<uint8_t> slot = V.Session.Kernel.Pool.AtPhysical(base + uint64_t{next} * UVO_LAN_CQ_ENTRY_SIZE,
                                                               UVO_LAN_CQ_ENTRY_SIZE);
    if (slot.empty()) {
        V.Session.Count("uvo.lan.cq_bad_ring");
        return;
    }
    std::fill(slot.begin(), slot.end(), 0);
    le::Put32(slot, 0, entry);
    uint32_t last = UVO_LAN_CQ_CACHE_ENTRIES - 1;
    for (uint32_t n = 0; n < UVO_LAN_CQ_CACHE_ENTRIES; n++) {
        const uint32_t cached = V.Get(CacheRegister(Id, n));
        if (cached != 0 && (cached & 0x3FFF) == (Queue & 0x3FFF)) {
            last = n;
            break;
        }
    }
    for (uint32_t n = last; n > 0; n--) {
        V.Set(CacheRegister(Id, n), V.Get(CacheRegister(Id, n - 1)));
    }
    V.Set(CacheRegister(Id, 0), entry);
    V.Set(UVO_REG_LAN_CQ_GENERATION + 4 * Id, generation);
    const bool wraps = next + 1 == length;
    V.Set(UVO_LAN_PRIVATE_CQ + 4 * Id, (wraps ? 0 : next + 1) | ((state & CqWrapped) ^ (wraps ? CqWrapped : 0)));
    V.Session.Count("uvo.lan.cq_completions");
}

// A completion queue programmed anew (or given back) starts empty, in its first pass.
void ResetCompletionQueue(SimDeviceVisit& V, uint32_t Id)
{
    V.Set(UVO_LAN_PRIVATE_CQ + 4 * Id, 0);
    V.Set(UVO_REG_LAN_CQ_GENERATION + 4 * Id, 0);
    for (uint32_t n = 0; n < UVO_LAN_CQ_CACHE_ENTRIES; n++) {
        V.Set(CacheRegister(Id, n), 0);
    }
}

// The device walks queue Queue's ring from its head to the new tail.
void Transmit(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail)
{
    const uint32_t at = UVO_LAN_PRIVATE_TX + 16 * Queue;
    const uint64_t base = uint64_t{V.Get(at + 4)} << 32 | V.Get(at);
    const uint32_t count = V.Get(at + 8);
    const uint32_t word = V.Get(at + 12);
    const uint32_t vsi = word & QueueVsiMask;
    if (count == 0 || Tail >= count) {
        V.Session.Count("uvo.lan.tx_bad_tail");
        return;
    }
    uint32_t head = V.Get(UVO_REG_LAN_TX_HEAD + 4 * Queue) % count;
    Frame frame;
    while (head != Tail) {
        std::span<uint8_t> descriptor = V.Session.Kernel.Pool.AtPhysical(base + uint64_t{head} * DescriptorSize,
                                                                         DescriptorSize);
        if (descriptor.empty()) {
            V.Session.Count("uvo.lan.tx_bad_ring");
            break;
        }
        const uint64_t address = Get64(descriptor, 0);
        uint64_t high = Get64(descriptor, 8);
        if ((high & TypeMask) == TypeContext) {
            if ((high & CommandEop) != 0) {  // the segmentation form: its MSS for the frame that follows
                frame.Segment = true;
                frame.Mss = static_cast<uint32_t>(high >> MssShift & MssMask);
            } else if ((high & ContextTimestamp) != 0) {
                frame.Stamp = true;
                frame.StampIndex = static_cast<uint8_t>(high >> StampIndexShift & StampIndexMask);
            }
        } else {
            if (frame.Bytes.empty()) {
                frame.Offloads = high;
            }
            const uint32_t size = static_cast<uint32_t>(high >> SizeShift & SizeMask);
            std::span<uint8_t> data = V.Session.Kernel.Pool.AtPhysical(address, size);
            if (data.size() == size && frame.Bytes.size() + size <= LargestFrame) {
                frame.Bytes.insert(frame.Bytes.end(), data.begin(), data.end());
            } else {
                V.Session.Count("uvo.lan.tx_bad_buffer");
            }
            if ((high & CommandInsertTag) != 0 && !frame.InsertTag) {
                frame.InsertTag = true;
                frame.Tag = static_cast<uint16_t>(high >> TagShift);
            }
            if ((high & CommandEop) != 0) {
                if (frame.Stamp) {
                    SimUvoPtpStampTransmit(V, frame.StampIndex);
                }
                Deliver(V, frame, vsi);
                frame = Frame{};
            }
        }
        Put64(descriptor, 8, (high & ~TypeMask) | TypeDone);
        if ((word & QueueCqMode) != 0 && (high & TypeMask) != TypeContext && (high & CommandReportStatus) != 0) {
            PostCompletion(V, word >> QueueCqShift & QueueCqMask, Queue, head);
        }
        head = (head + 1) % count;
    }
    V.Set(UVO_REG_LAN_TX_HEAD + 4 * Queue, head);
}

constexpr const char* MediaNames[] = {"da", "fiber", "copper", "backplane"};

}  // namespace

const char* SimUvoMediaName(SimUvoMedia Media) { return MediaNames[static_cast<size_t>(Media)]; }

bool SimUvoParseMedia(std::string_view Name, SimUvoMedia* Media)
{
    const auto* found = std::find(std::begin(MediaNames), std::end(MediaNames), Name);
    if (found == std::end(MediaNames)) {
        return false;
    }
    *Media = static_cast<SimUvoMedia>(found - std::begin(MediaNames));
    return true;
}

void SimUvoLanResetRegisters(const SimFunction& Function, std::map<uint32_t, uint32_t>& Registers)
{
    if (!Function.Uvo.CountersNearWrap) {
        return;
    }
    auto preset = [&](uint32_t Register) {
        Registers[Register] = static_cast<uint32_t>(NearWrap);
        Registers[Register + 4] = static_cast<uint32_t>(NearWrap >> 32);
    };
    for (uint32_t port = 0; port < 8 * Ports; port += 8) {
        preset(PortTxBytes + port);
        preset(PortRxBytes + port);
        for (uint32_t kind = 0; kind < Classes; kind++) {
            preset(PortTxPackets + port + ClassStride * kind);
            preset(PortRxPackets + port + ClassStride * kind);
        }
    }
}

void SimUvoLanRulesChanged(SimRegisterFile& Registers, const std::vector<SimUvoRule>& Rules)
{
    uint32_t kept = 0;
    for (const SimUvoRule& rule : Rules) {
        if ((rule.Type != UvoRuleLookupRx && rule.Type != UvoRuleLookupTx) || kept == UVO_LAN_RULES_MAX ||
            (rule.Recipe != RecipeMac && rule.Recipe != RecipeMacVlan && rule.Recipe != RecipeVlan)) {
            continue;
        }
        const std::array<uint8_t, 16>& h = rule.Header;
        const uint32_t vlan = uint32_t(h[14] << 8 | h[15]) & VlanIdMask;
        Registers.Set(RuleAt(kept, 0), uint32_t(h[0] | h[1] << 8 | h[2] << 16) | uint32_t{h[3]} << 24);
        Registers.Set(RuleAt(kept, 1), uint32_t(h[4] | h[5] << 8) | vlan << 16);
        Registers.Set(RuleAt(kept, 2), rule.Recipe | uint32_t{rule.Type} << 16);
        Registers.Set(RuleAt(kept, 3), rule.Action);
        kept++;
    }
    Registers.Set(UVO_LAN_PRIVATE_RULES, kept);
}

void SimUvoLanVsiChanged(SimRegisterFile& Registers, uint16_t Vsi, std::span<const uint8_t> Properties, bool Added)
{
    // An update changes only the sections it names; a VSI being added takes them all.
    const auto names = [&](uint16_t Section, size_t Byte) {
        return Properties.size() > Byte && (le::Get16(Properties, 0) & Section) != 0;
    };
    const uint32_t bit = 1u << (Vsi % 32);
    const auto put = [&](uint32_t Word, bool Set) {
        Registers.Set(Word, Set ? Registers.Get(Word) | bit : Registers.Get(Word) & ~bit);
    };
    const bool vlan = names(UVO_VSI_SECTION_VLAN, UVO_VSI_VLAN_MODE);
    if (vlan || Added) {
        put(UVO_LAN_PRIVATE_VLAN_STRIP + 4 * (Vsi / 32),
            vlan && (Properties[UVO_VSI_VLAN_MODE] & UVO_VSI_VLAN_LEAVE_TAG) == 0);
    }
    const bool security = names(UVO_VSI_SECTION_SECURITY, UVO_VSI_SECURITY_FLAGS);
    if (security || Added) {
        put(UVO_LAN_PRIVATE_VLAN_REFUSE + 4 * (Vsi / 32),
            security && (Properties[UVO_VSI_SECURITY_FLAGS] & UVO_VSI_UNTAGGED_ONLY) != 0);
    }
}

void SimUvoLanQueueAdded(SimRegisterFile& Registers, std::span<const uint8_t> Context)
{
    const uint32_t queue = static_cast<uint32_t>(Bits(Context, TxQueue));
    if (queue >= UVO_LAN_QUEUES) {
        return;
    }
    const uint64_t base = Bits(Context, TxBase) << 7;
    const uint32_t at = UVO_LAN_PRIVATE_TX + 16 * queue;
    Registers.Set(at, static_cast<uint32_t>(base));
    Registers.Set(at + 4, static_cast<uint32_t>(base >> 32));
    Registers.Set(at + 8, static_cast<uint32_t>(Bits(Context, TxCount)));
    const uint32_t completion = Bits(Context, TxCqMode) != 0
                                    ? QueueCqMode | static_cast<uint32_t>(Bits(Context, TxCqId)) << QueueCqShift
                                    : 0;
    Registers.Set(at + 12, static_cast<uint32_t>(Bits(Context, TxVsi)) | completion);
}

std::string SimUvoLanText(const SimRegisterFile& Registers, const SimFunction& Function)
{
    auto get40 = [&](uint32_t Register) { return uint64_t{Registers.Get(Register + 4)} << 32 | Registers.Get(Register); };
    const uint32_t port = (Registers.Get(PortRegister + 4 * (Function.Function & 7)) & 7) * 8;
    uint64_t txFrames = 0;
    uint64_t rxFrames = 0;
    for (uint32_t kind = 0; kind < 3; kind++) {
        txFrames += get40(PortTxPackets + port + ClassStride * kind);
        rxFrames += get40(PortRxPackets + port + ClassStride * kind);
    }
    const uint32_t txCount = Registers.Get(UVO_LAN_PRIVATE_TX + 8);
    const bool loopback = Registers.Get(UVO_LAN_PRIVATE_LOOPBACK) != 0;
    if (txCount == 0 && !loopback && txFrames == 0 && rxFrames == 0) {
        return {};
    }
    uint8_t context[UVO_LAN_RX_CONTEXT_WORDS * 4];
    for (uint32_t word = 0; word < UVO_LAN_RX_CONTEXT_WORDS; word++) {
        le::Put32(context, word * 4, Registers.Get(UVO_REG_LAN_RX_CONTEXT + UVO_LAN_RX_CONTEXT_STEP * word));
    }
    char text[512];
    std::snprintf(text, sizeof(text),
                  "      lan: loopback %s, link %s; tx queue 0: %u descriptors, head %u, tail %u; rx queue 0: %s, %u "
                  "descriptors, next %u, tail %u\n"
                  "      lan counters: tx %llu frames %llu bytes, rx %llu frames %llu bytes, rx dropped %u\n",
                  loopback ? "on" : "off", Function.LinkUp ? "up" : "down", txCount,
                  Registers.Get(UVO_REG_LAN_TX_HEAD), Registers.Get(UVO_REG_LAN_TX_TAIL),
                  (Registers.Get(UVO_REG_LAN_RX_CONTROL) & UVO_LAN_RX_ENABLED) != 0 ? "enabled" : "disabled",
                  static_cast<uint32_t>(Bits(context, RxLength)), Registers.Get(UVO_LAN_PRIVATE_RX_HEAD),
                  Registers.Get(UVO_REG_LAN_RX_TAIL), static_cast<unsigned long long>(txFrames),
                  static_cast<unsigned long long>(get40(PortTxBytes + port)), static_cast<unsigned long long>(rxFrames),
                  static_cast<unsigned long long>(get40(PortRxBytes + port)),
                  Registers.Get(VsiRxDropped + 4 * (Registers.Get(UVO_LAN_PRIVATE_TX + 12) & QueueVsiMask)));
    return text;
}

bool SimUvoLanRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset - UVO_REG_LAN_TX_TAIL < 4 * UVO_LAN_QUEUES) {
        V.Set(Offset, Value);
        Transmit(V, (Offset - UVO_REG_LAN_TX_TAIL) / 4, Value);
        return true;
    }
    if (Offset - UVO_REG_LAN_RX_CONTROL < 4 * UVO_LAN_QUEUES) {
        // The status bit follows a changed request after a few reads; disabling forgets
        // where the queue stood.
        const uint32_t queue = (Offset - UVO_REG_LAN_RX_CONTROL) / 4;
        const uint32_t enabled = V.Get(Offset) & UVO_LAN_RX_ENABLED;
        const bool change = ((Value & UVO_LAN_RX_ENABLE) != 0) != (enabled != 0);
        V.Set(Offset, (Value & ~UVO_LAN_RX_ENABLED) | enabled);
        V.Set(UVO_LAN_PRIVATE_RX_POLLS + 4 * queue, change ? UVO_LAN_RX_ENABLE_POLLS : 0);
        if ((Value & UVO_LAN_RX_ENABLE) == 0) {
            V.Set(UVO_LAN_PRIVATE_RX_HEAD + 4 * queue, 0);
        }
        return true;
    }
    if (Offset - UVO_REG_LAN_CQ_LENGTH < 4 * UVO_LAN_CQ_IDS) {
        V.Set(Offset, Value);
        ResetCompletionQueue(V, (Offset - UVO_REG_LAN_CQ_LENGTH) / 4);
        return true;
    }
    return false;
}

uint32_t SimUvoLanRegisterRead(SimDeviceVisit& V, uint32_t Offset)
{
    const uint32_t value = V.Get(Offset);
    const uint32_t polls = UVO_LAN_PRIVATE_RX_POLLS + (Offset - UVO_REG_LAN_RX_CONTROL);
    const uint32_t left = V.Get(polls);
    if (left == 0) {
        return value;
    }
    V.Set(polls, left - 1);
    if (left > 1) {
        return value;
    }
    const bool enable = (value & UVO_LAN_RX_ENABLE) != 0;
    if (enable && V.Function.Uvo.RxNeverEnables) {
        V.Session.Count("uvo.lan.rx_never_enabled");
        return value;
    }
    const uint32_t now = enable ? value | UVO_LAN_RX_ENABLED : value & ~UVO_LAN_RX_ENABLED;
    V.Set(Offset, now);
    return now;
}

}  // namespace sim
