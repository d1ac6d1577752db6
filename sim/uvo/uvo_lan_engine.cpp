// The simulated module-7 LAN engine: transmit ring walks (data and context descriptors,
// L2 tag insertion, write-back of done descriptors and the head register), MAC loopback
// to receive queue 0, and receive write-back into the ring the receive context names.
#include "sim/uvo/uvo_lan_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "sim/core/counter_name.h"
#include "sim/core/le_fields.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr uint32_t DescriptorSize = 16;
constexpr uint64_t TypeMask = 0xF;
constexpr uint64_t TypeContext = 1;
constexpr uint64_t TypeDone = 15;
constexpr uint64_t CommandEop = 1u << 4;
constexpr uint64_t CommandInsertTag = 1u << 7;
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

// Fields of the packed contexts: (lowest bit, width).
struct Field {
    uint32_t Lsb;
    uint32_t Width;
};
constexpr Field TxBase = {0, 57};
constexpr Field TxQueue = {114, 14};
constexpr Field TxCount = {135, 13};
constexpr Field TxVsi = {80, 10};
constexpr Field RxBase = {32, 57};
constexpr Field RxLength = {89, 13};
constexpr Field RxBufferSize = {102, 7};
constexpr Field RxDescriptorSize = {116, 1};

uint64_t Bits(std::span<const uint8_t> Image, Field F)
{
    uint64_t value = 0;
    for (uint32_t bit = 0; bit < F.Width; bit++) {
        const uint32_t at = F.Lsb + bit;
        if (at / 8 < Image.size() && (Image[at / 8] >> (at % 8) & 1) != 0) {
            value |= uint64_t{1} << bit;
        }
    }
    return value;
}

uint64_t Get64(std::span<const uint8_t> Bytes, size_t At)
{
    uint64_t value = 0;
    std::memcpy(&value, Bytes.data() + At, sizeof(value));
    return value;
}

void Put64(std::span<uint8_t> Bytes, size_t At, uint64_t Value) { std::memcpy(Bytes.data() + At, &Value, sizeof(Value)); }

struct Frame {
    std::vector<uint8_t> Bytes;
    uint64_t Offloads = 0;   // the first data descriptor's quadword 1: checksum types and header lengths
    bool Segment = false;    // a segmentation context descriptor came before
    uint32_t Mss = 0;
};

// ---- checksum insertion and segmentation ----

constexpr uint64_t IpTypeShift = 9;
constexpr uint64_t IpTypeIpv4Checksum = 3;
constexpr uint64_t L4TypeShift = 12;
constexpr uint64_t L4Tcp = 1;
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

uint32_t Sum16(const uint8_t* Data, size_t Length, uint32_t Sum = 0)
{
    for (size_t at = 0; at + 1 < Length; at += 2) {
        Sum += uint32_t(Data[at] << 8 | Data[at + 1]);
    }
    if (Length % 2 != 0) {
        Sum += uint32_t(Data[Length - 1] << 8);
    }
    return Sum;
}

uint16_t Fold(uint32_t Sum)
{
    while (Sum >> 16 != 0) {
        Sum = (Sum & 0xFFFF) + (Sum >> 16);
    }
    return static_cast<uint16_t>(~Sum);
}

void Put16Be(std::vector<uint8_t>& Bytes, size_t At, uint16_t Value)
{
    Bytes[At] = static_cast<uint8_t>(Value >> 8);
    Bytes[At + 1] = static_cast<uint8_t>(Value);
}

// The IPv4 header checksum and the TCP or UDP checksum (with the IPv4 pseudo-header) the
// descriptor asks for, written into the frame.
void InsertChecksums(std::vector<uint8_t>& Bytes, uint64_t Offloads)
{
    const Headers h = HeadersOf(Offloads);
    if (h.End > Bytes.size() || h.Ip <= h.Mac) {
        return;
    }
    const bool ipv4 = (Offloads >> IpTypeShift & 3) == IpTypeIpv4Checksum;
    if (ipv4) {
        Put16Be(Bytes, h.Mac + 10, 0);
        Put16Be(Bytes, h.Mac + 10, Fold(Sum16(&Bytes[h.Mac], h.Ip - h.Mac)));
    }
    const uint64_t l4 = Offloads >> L4TypeShift & 3;
    const size_t field = l4 == L4Tcp ? 16 : l4 == L4Udp ? 6 : 0;
    if (field == 0 || !ipv4 || h.Ip + field + 2 > Bytes.size()) {
        return;
    }
    const size_t length = Bytes.size() - h.Ip;
    Put16Be(Bytes, h.Ip + field, 0);
    uint32_t sum = Sum16(&Bytes[h.Mac + 12], 8);  // source and destination addresses
    sum += Bytes[h.Mac + 9] + static_cast<uint32_t>(length);
    uint16_t checksum = Fold(Sum16(&Bytes[h.Ip], length, sum));
    if (l4 == L4Udp && checksum == 0) {
        checksum = 0xFFFF;
    }
    Put16Be(Bytes, h.Ip + field, checksum);
}

// The frames a segmentation request makes: the headers before each MSS-sized piece of the
// payload, the IPv4 length and identification and the TCP sequence moved on per segment,
// FIN and PSH only on the last.
std::vector<std::vector<uint8_t>> Segments(const Frame& F)
{
    const Headers h = HeadersOf(F.Offloads);
    if (F.Mss == 0 || h.End > F.Bytes.size() || h.End < h.Ip + 20) {
        return {F.Bytes};
    }
    std::vector<std::vector<uint8_t>> segments;
    const size_t payload = F.Bytes.size() - h.End;
    const uint32_t sequence = le::Get32(std::span<const uint8_t>(F.Bytes).subspan(h.Ip + 4, 4), 0);
    const uint32_t firstSequence = __builtin_bswap32(sequence);
    const uint16_t id = static_cast<uint16_t>(F.Bytes[h.Mac + 4] << 8 | F.Bytes[h.Mac + 5]);
    for (size_t at = 0, n = 0; at < payload || (payload == 0 && n == 0); at += F.Mss, n++) {
        const size_t piece = std::min<size_t>(F.Mss, payload - at);
        std::vector<uint8_t> segment(F.Bytes.begin(), F.Bytes.begin() + static_cast<std::ptrdiff_t>(h.End));
        segment.insert(segment.end(), F.Bytes.begin() + static_cast<std::ptrdiff_t>(h.End + at),
                       F.Bytes.begin() + static_cast<std::ptrdiff_t>(h.End + at + piece));
        Put16Be(segment, h.Mac + 2, static_cast<uint16_t>(segment.size() - h.Mac));
        Put16Be(segment, h.Mac + 4, static_cast<uint16_t>(id + n));
        const uint32_t next = firstSequence + static_cast<uint32_t>(at);
        for (int b = 0; b < 4; b++) {
            segment[h.Ip + 4 + b] = static_cast<uint8_t>(next >> (24 - 8 * b));
        }
        if (at + piece < payload) {
            segment[h.Ip + 13] &= static_cast<uint8_t>(~0x09);  // FIN and PSH belong to the last segment
        }
        InsertChecksums(segment, F.Offloads);
        segments.push_back(std::move(segment));
        if (piece == 0) {
            break;
        }
    }
    return segments;
}

// ---- counters: free-running 32- and 40-bit registers of the port and of the VSI ----

constexpr uint32_t PortRegister = 0x1D2400;  // + 4 x PF: bits 0-2 the port
constexpr uint32_t PortTxBytes = 0x380000;
constexpr uint32_t PortTxPackets = 0x381300;  // + 64 x class (unicast, multicast, broadcast)
constexpr uint32_t PortRxBytes = 0x380B40;
constexpr uint32_t PortRxPackets = 0x3811C0;
constexpr uint32_t VsiTxBytes = 0x3B0000;  // + 8V; packets by class 0x2000 further on each
constexpr uint32_t VsiRxBytes = 0x300000;
constexpr uint32_t VsiRxPackets = 0x30A000;
constexpr uint32_t VsiRxDropped = 0x312000;  // + 4V, 32 bits
constexpr uint32_t ClassStride = 64;
constexpr uint32_t VsiClassStride = 0x2000;
constexpr uint64_t Mask40 = (uint64_t{1} << 40) - 1;

void Add40(SimDeviceVisit& V, uint32_t Register, uint64_t By)
{
    const uint64_t value = ((uint64_t{V.Get(Register + 4)} << 32 | V.Get(Register)) + By) & Mask40;
    V.Set(Register, static_cast<uint32_t>(value));
    V.Set(Register + 4, static_cast<uint32_t>(value >> 32));
}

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

uint32_t PortOffset(SimDeviceVisit& V) { return (V.Get(PortRegister + 4 * (V.Function.Function & 7)) & 7) * 8; }

void CountFrame(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, bool Transmit, uint32_t Vsi)
{
    const uint32_t port = PortOffset(V);
    const uint32_t kind = ClassOf(Bytes);
    const uint32_t vsi = 8 * Vsi;
    if (Transmit) {
        Add40(V, PortTxBytes + port, Bytes.size());
        Add40(V, PortTxPackets + port + ClassStride * kind, 1);
        Add40(V, VsiTxBytes + vsi, Bytes.size());
        Add40(V, VsiTxBytes + vsi + VsiClassStride * (kind + 1), 1);
    } else {
        Add40(V, PortRxBytes + port, Bytes.size());
        Add40(V, PortRxPackets + port + ClassStride * kind, 1);
        Add40(V, VsiRxBytes + vsi, Bytes.size());
        Add40(V, VsiRxPackets + vsi + VsiClassStride * kind, 1);
    }
}

// Receive queue 0 of the function takes the frame: the next descriptor the device owns
// gets the data and its write-back; with none free the frame is dropped and counted.
void Receive(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi)
{
    constexpr uint32_t queue = 0;
    if ((V.Get(UVO_REG_LAN_RX_CONTROL + 4 * queue) & UVO_LAN_RX_ENABLED) == 0) {
        V.Session.Count("uvo.lan.rx_disabled");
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
        V.Session.Count("uvo.lan.rx_no_descriptor");
        return;
    }
    std::span<uint8_t> descriptor = V.Session.Kernel.Pool.AtPhysical(base + uint64_t{head} * size, size);
    if (descriptor.empty()) {
        V.Session.Count("uvo.lan.rx_bad_ring");
        return;
    }
    const uint64_t buffer = Get64(descriptor, 0);
    const uint32_t copied = static_cast<uint32_t>(std::min<size_t>(Bytes.size(), bufferSize));
    std::span<uint8_t> into = V.Session.Kernel.Pool.AtPhysical(buffer, copied);
    if (into.empty() && copied != 0) {
        V.Session.Count("uvo.lan.rx_bad_buffer");
        return;
    }
    std::copy_n(Bytes.begin(), copied, into.begin());
    uint64_t low = 0;
    uint64_t status = RxDone | RxEop | uint64_t{copied} << RxLengthShift;
    if (Bytes.size() >= MacAddresses + 4 && (Bytes[MacAddresses] << 8 | Bytes[MacAddresses + 1]) == VlanEthertype) {
        status |= RxTag1Present;
        low |= uint64_t(Bytes[MacAddresses + 2] << 8 | Bytes[MacAddresses + 3]) << RxTag1Shift;
    }
    std::fill(descriptor.begin(), descriptor.end(), 0);
    Put64(descriptor, 0, low);
    Put64(descriptor, 8, status);
    V.Set(UVO_LAN_PRIVATE_RX_HEAD + 4 * queue, (head + 1) % length);
    CountFrame(V, Bytes, false, Vsi);
    V.Session.Count("uvo.lan.rx_frames");
}

// Where a finished frame goes: back to the port in MAC loopback, onto the wire otherwise.
void Send(SimDeviceVisit& V, const std::vector<uint8_t>& Bytes, uint32_t Vsi)
{
    V.Session.Count("uvo.lan.tx_frames");
    CountFrame(V, Bytes, true, Vsi);
    if (V.Get(UVO_LAN_PRIVATE_LOOPBACK) != 0) {
        Receive(V, Bytes, Vsi);
    } else {
        V.Session.Count("uvo.lan.tx_wire");
    }
}

void Deliver(SimDeviceVisit& V, Frame& F, uint32_t Vsi)
{
    if (F.Segment) {
        for (const std::vector<uint8_t>& segment : Segments(F)) {
            Send(V, segment, Vsi);
        }
        return;
    }
    InsertChecksums(F.Bytes, F.Offloads);
    Send(V, F.Bytes, Vsi);
}

// The device walks queue Queue's ring from its head to the new tail.
void Transmit(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail)
{
    const uint32_t at = UVO_LAN_PRIVATE_TX + 16 * Queue;
    const uint64_t base = uint64_t{V.Get(at + 4)} << 32 | V.Get(at);
    const uint32_t count = V.Get(at + 8);
    const uint32_t vsi = V.Get(at + 12);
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
            if ((high & CommandInsertTag) != 0 && frame.Bytes.size() >= MacAddresses) {
                const uint16_t tag = static_cast<uint16_t>(high >> TagShift);
                const uint8_t inserted[4] = {VlanEthertype >> 8, VlanEthertype & 0xFF, uint8_t(tag >> 8),
                                             uint8_t(tag & 0xFF)};
                frame.Bytes.insert(frame.Bytes.begin() + MacAddresses, std::begin(inserted), std::end(inserted));
                high &= ~CommandInsertTag;  // once per frame
            }
            if ((high & CommandEop) != 0) {
                Deliver(V, frame, vsi);
                frame = Frame{};
            }
        }
        Put64(descriptor, 8, (high & ~TypeMask) | TypeDone);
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
    Registers.Set(at + 12, static_cast<uint32_t>(Bits(Context, TxVsi)));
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
                  Registers.Get(VsiRxDropped + 4 * Registers.Get(UVO_LAN_PRIVATE_TX + 12)));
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
        // The queue answers its request at once; disabling it forgets where it stood.
        const uint32_t queue = (Offset - UVO_REG_LAN_RX_CONTROL) / 4;
        V.Set(Offset, (Value & UVO_LAN_RX_ENABLE) != 0 ? Value | UVO_LAN_RX_ENABLED : Value & ~UVO_LAN_RX_ENABLED);
        if ((Value & UVO_LAN_RX_ENABLE) == 0) {
            V.Set(UVO_LAN_PRIVATE_RX_HEAD + 4 * queue, 0);
        }
        return true;
    }
    return false;
}

}  // namespace sim
