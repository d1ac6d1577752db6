// The module-3 device's coalescing contexts, kept above the register window: up to eight
// flows at once, each the frame joined so far (the first segment's headers, then every
// segment's payload), the next sequence number it expects and the size of its first
// segment's payload. A segment shorter than that one, or with PSH, ends the burst and the
// joined frame goes out with its IP length and both checksums rewritten; a segment out of
// order, with SYN, FIN, RST or URG, or one that would pass the largest frame or segment
// count ends its flow's context first and is received as it came.
#include "sim/tolva/tolva_rsc.h"

#include <algorithm>

#include "sim/core/device_store.h"
#include "sim/core/frame_checksum.h"
#include "sim/tolva/tolva_hardware_lan.h"

namespace sim {

namespace {

constexpr std::string_view CoalescedCounter = "tolva.rsc.segments_coalesced";
constexpr std::string_view ClosedCounter = "tolva.rsc.frames_closed";

constexpr uint32_t ContextStore = 0x64000000;  // | context << 16 | field << 2; the frame from +0x100
constexpr uint32_t Contexts = 8;
constexpr uint32_t FrameAt = 0x100;
constexpr size_t LargestFrame = 12272;
constexpr uint32_t LargestCount = TOLVA_RXD_RSC_COUNT_MASK;

constexpr size_t IpAt = 14;
constexpr size_t TcpAt = IpAt + 20;
constexpr uint8_t FlagFin = 0x01;
constexpr uint8_t FlagSyn = 0x02;
constexpr uint8_t FlagRst = 0x04;
constexpr uint8_t FlagPsh = 0x08;
constexpr uint8_t FlagUrg = 0x20;

enum Field : uint32_t { Open, QueueOf, Source, Destination, Ports, NextSequence, Segments, Length, FirstPayload };

uint32_t Key(uint32_t Context, uint32_t At) { return ContextStore | Context << 16 | At; }
uint32_t Get(const SimDeviceVisit& V, uint32_t Context, Field F) { return V.Get(Key(Context, 4 * F)); }
void Put(SimDeviceVisit& V, uint32_t Context, Field F, uint32_t Value) { V.Set(Key(Context, 4 * F), Value); }

uint32_t Be32(std::span<const uint8_t> B, size_t At)
{
    return uint32_t{B[At]} << 24 | uint32_t{B[At + 1]} << 16 | uint32_t{B[At + 2]} << 8 | B[At + 3];
}

// A coalescable segment: untagged IPv4 without options or fragments carrying TCP.
struct Segment {
    bool Tcp = false;
    uint32_t Source = 0, Destination = 0, Ports = 0, Sequence = 0;
    uint8_t Flags = 0;
    size_t HeaderEnd = 0;  // where the payload starts
    size_t Payload = 0;
};

Segment SegmentOf(std::span<const uint8_t> Frame)
{
    Segment s;
    if (Frame.size() < TcpAt + 20 || Frame[12] != 0x08 || Frame[13] != 0x00 || Frame[IpAt] != 0x45 ||
        Frame[IpAt + 9] != 6 || (Be32(Frame, IpAt + 4) & 0x3FFF) != 0) {
        return s;
    }
    const size_t total = size_t{Frame[IpAt + 2]} << 8 | Frame[IpAt + 3];
    const size_t tcpBytes = size_t{Frame[TcpAt + 12]} >> 4 << 2;
    if (tcpBytes < 20 || total < 20 + tcpBytes || IpAt + total > Frame.size()) {
        return s;
    }
    s.Tcp = true;
    s.Source = Be32(Frame, IpAt + 12);
    s.Destination = Be32(Frame, IpAt + 16);
    s.Ports = Be32(Frame, TcpAt);
    s.Sequence = Be32(Frame, TcpAt + 4);
    s.Flags = Frame[TcpAt + 13];
    s.HeaderEnd = TcpAt + tcpBytes;
    s.Payload = IpAt + total - s.HeaderEnd;
    return s;
}

bool SameFlow(const SimDeviceVisit& V, uint32_t C, uint32_t Queue, const Segment& S)
{
    return Get(V, C, Open) != 0 && Get(V, C, QueueOf) == Queue && Get(V, C, Source) == S.Source &&
           Get(V, C, Destination) == S.Destination && Get(V, C, Ports) == S.Ports;
}

void Append(SimDeviceVisit& V, uint32_t C, std::span<const uint8_t> Bytes)
{
    uint32_t length = Get(V, C, Length);
    for (uint8_t byte : Bytes) {
        const uint32_t at = Key(C, FrameAt + (length & ~3u));
        const uint32_t shift = 8 * (length & 3);
        V.Set(at, (V.Get(at) & ~(0xFFu << shift)) | uint32_t{byte} << shift);
        length++;
    }
    Put(V, C, Length, length);
}

// The joined frame out of its context, its lengths and checksums those of one frame.
void Close(SimDeviceVisit& V, uint32_t C, std::vector<TolvaRscFrame>* Closed)
{
    TolvaRscFrame joined;
    joined.Segments = Get(V, C, Segments);
    joined.Bytes.resize(Get(V, C, Length));
    for (size_t i = 0; i < joined.Bytes.size(); i++) {
        joined.Bytes[i] = static_cast<uint8_t>(V.Get(Key(C, FrameAt + (i & ~size_t{3}))) >> (8 * (i & 3)));
    }
    const size_t total = joined.Bytes.size() - IpAt;
    joined.Bytes[IpAt + 2] = static_cast<uint8_t>(total >> 8);
    joined.Bytes[IpAt + 3] = static_cast<uint8_t>(total);
    SimFrameInsertChecksums(joined.Bytes, IpAt, TcpAt, true, true);
    Put(V, C, Open, 0);
    V.Session.Count(ClosedCounter);
    Closed->push_back(std::move(joined));
}

void Start(SimDeviceVisit& V, uint32_t C, uint32_t Queue, const Segment& S, std::span<const uint8_t> Frame)
{
    Put(V, C, Open, 1);
    Put(V, C, QueueOf, Queue);
    Put(V, C, Source, S.Source);
    Put(V, C, Destination, S.Destination);
    Put(V, C, Ports, S.Ports);
    Put(V, C, NextSequence, S.Sequence + static_cast<uint32_t>(S.Payload));
    Put(V, C, Segments, 1);
    Put(V, C, Length, 0);
    Put(V, C, FirstPayload, static_cast<uint32_t>(S.Payload));
    Append(V, C, Frame.first(S.HeaderEnd + S.Payload));
}

}  // namespace

bool TolvaRscReceive(SimDeviceVisit& V, uint32_t Queue, std::span<const uint8_t> Frame,
                     std::vector<TolvaRscFrame>* Closed)
{
    if ((V.Get(TolvaRxBlock(Queue) + TOLVA_Q_RSC_CONTROL) & TOLVA_RSC_ENABLE) == 0 ||
        (V.Get(TolvaSplitControl(Queue)) & TOLVA_SRRCTL_ADVANCED) == 0) {
        return false;
    }
    const Segment s = SegmentOf(Frame);
    if (!s.Tcp) {
        return false;
    }
    uint32_t context = Contexts;
    for (uint32_t c = 0; c < Contexts && context == Contexts; c++) {
        context = SameFlow(V, c, Queue, s) ? c : Contexts;
    }
    const bool plain = s.Payload == 0 || (s.Flags & (FlagFin | FlagSyn | FlagRst | FlagUrg)) != 0;
    if (context != Contexts) {
        const bool fits = Get(V, context, Length) + s.Payload <= LargestFrame && Get(V, context, Segments) < LargestCount;
        if (plain || s.Sequence != Get(V, context, NextSequence) || !fits) {
            Close(V, context, Closed);
        } else {
            Append(V, context, Frame.subspan(s.HeaderEnd, s.Payload));
            Put(V, context, NextSequence, s.Sequence + static_cast<uint32_t>(s.Payload));
            Put(V, context, Segments, Get(V, context, Segments) + 1);
            V.Session.Count(CoalescedCounter);
            if ((s.Flags & FlagPsh) != 0 || s.Payload < Get(V, context, FirstPayload)) {
                Close(V, context, Closed);
            }
            return true;
        }
    }
    if (plain || (s.Flags & FlagPsh) != 0) {
        return false;
    }
    uint32_t free = 0;
    while (free < Contexts && Get(V, free, Open) != 0) {
        free++;
    }
    if (free == Contexts) {
        return false;  // every context busy: received as it came
    }
    Start(V, free, Queue, s, Frame);
    V.Session.Count(CoalescedCounter);
    return true;
}

}  // namespace sim
