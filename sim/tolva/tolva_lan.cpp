// The simulated module-3 data path. A transmit tail write walks the queue's ring from the
// device's head: data descriptors' buffers gather into a frame, sent at end of packet with
// the VLAN tag, checksums (a tunnel's inner ones when marked) or SCTP CRC its descriptors
// ask for, cut into segments of the context's MSS when the segmentation bit is set;
// descriptors that ask for a report get their done bit, and the head goes to the head
// register and, when enabled, to the head write-back word. An arriving frame is steered to
// a queue, joined with its flow's earlier segments when the queue coalesces (tolva_rsc.h),
// copied into the buffers of as many descriptors as the queue's buffer size needs, and
// written back in the queue's descriptor form. The first generation at revision 0 keeps
// descriptors complemented: the device reads such a descriptor through its complement and
// writes it back the same way. A switching loop (a knob) keeps handing a frame switched
// between two pools back to its queue, altered.
#include "sim/tolva/tolva_lan.h"

#include <algorithm>
#include <array>
#include <vector>

#include "sim/core/frame_checksum.h"
#include "sim/core/frame_fields.h"
#include "sim/core/frame_segments.h"
#include "sim/core/le_fields.h"
#include "sim/core/security_frames.h"
#include "sim/core/wire.h"
#include "sim/sim_session.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_filters.h"
#include "sim/tolva/tolva_hardware_lan.h"
#include "sim/tolva/tolva_hardware_rx_pattern.h"
#include "sim/tolva/tolva_hardware_security.h"
#include "sim/tolva/tolva_knobs.h"
#include "sim/tolva/tolva_loopback.h"
#include "sim/tolva/tolva_rx_steer.h"
#include "sim/tolva/tolva_security_path.h"
#include "sim/tolva/tolva_rsc.h"
#include "sim/tolva/tolva_rx_pattern.h"
#include "sim/tolva/tolva_rx_queue.h"
#include "sim/tolva/tolva_timesync.h"
#include "sim/tolva/tolva_wakeup.h"

namespace sim {

namespace {

constexpr std::string_view TxFramesCounter = "tolva.lan.tx_frames";
constexpr std::string_view TxLostCounter = "tolva.lan.tx_lost";  // frames the loss knob took
constexpr std::string_view TxDisabledCounter = "tolva.lan.tx_disabled";
constexpr std::string_view TxBadTailCounter = "tolva.lan.tx_bad_tail";
constexpr std::string_view TxBadBufferCounter = "tolva.lan.tx_bad_buffer";
constexpr std::string_view TxUnfinishedCounter = "tolva.lan.tx_unfinished";
constexpr std::string_view RxFramesCounter = "tolva.lan.rx_frames";
constexpr std::string_view RxFilteredCounter = "tolva.lan.rx_filtered";
constexpr std::string_view RxMissedCounter = "tolva.lan.rx_missed";
constexpr std::string_view RxBadCrcCounter = "tolva.lan.rx_bad_crc_dropped";
constexpr std::string_view RxRuntCounter = "tolva.lan.rx_runt";
constexpr std::string_view RxSecurityDroppedCounter = "tolva.lan.rx_security_dropped";
constexpr std::string_view SwitchLoopCounter = "tolva.lan.switch_looped";

constexpr size_t MacAddresses = 12;
constexpr size_t MinimumFrame = 14;
constexpr size_t LargestFrame = 16384;
constexpr uint16_t VlanEthertype = 0x8100;
constexpr uint64_t ComplementedAbove = 0xFEFFFFFFFFFFFFFFull;
constexpr uint32_t DefaultBufferBytes = 2048;

using le::Get32;
using le::Get64;
using le::Put32;

// A descriptor's four dwords as the device works on them, and the form it was found in.
struct Descriptor {
    std::array<uint32_t, 4> Dwords{};
    bool Complemented = false;
    uint64_t Address() const { return uint64_t{Dwords[1]} << 32 | Dwords[0]; }
};

// Only the first generation at revision 0 keeps descriptors complemented.
bool Complements(const SimDeviceVisit& V)
{
    return V.Function.Revision == 0 && TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek;
}

Descriptor Load(const SimDeviceVisit& V, std::span<const uint8_t> Slot)
{
    Descriptor d;
    for (size_t i = 0; i < d.Dwords.size(); i++) {
        d.Dwords[i] = Get32(Slot, 4 * i);
    }
    d.Complemented = Complements(V) && Get64(Slot, 0) > ComplementedAbove;
    if (d.Complemented) {
        for (uint32_t& dword : d.Dwords) {
            dword = ~dword;
        }
    }
    return d;
}

void Store(std::span<uint8_t> Slot, const Descriptor& D)
{
    for (size_t i = 0; i < D.Dwords.size(); i++) {
        Put32(Slot, 4 * i, D.Complemented ? ~D.Dwords[i] : D.Dwords[i]);
    }
}

uint64_t RingBase(const SimDeviceVisit& V, uint32_t Block)
{
    return uint64_t{V.Get(Block + TOLVA_Q_BASE_HIGH)} << 32 | V.Get(Block + TOLVA_Q_BASE_LOW);
}

std::span<uint8_t> Slot(SimDeviceVisit& V, uint64_t Base, uint32_t Index)
{
    return V.Session.Kernel.Pool.AtPhysical(Base + uint64_t{Index} * TOLVA_DESCRIPTOR_SIZE, TOLVA_DESCRIPTOR_SIZE);
}

void Add(SimDeviceVisit& V, uint32_t Register, uint32_t By = 1) { V.Set(Register, V.Get(Register) + By); }

void Add64(SimDeviceVisit& V, uint32_t Low, uint64_t By)
{
    const uint64_t value = (uint64_t{V.Get(Low + 4)} << 32 | V.Get(Low)) + By;
    V.Set(Low, static_cast<uint32_t>(value));
    V.Set(Low + 4, static_cast<uint32_t>(value >> 32));
}

void CountQueue(SimDeviceVisit& V, uint32_t Base, uint32_t Queue)
{
    if (Queue < TOLVA_STAT_QUEUES) {
        Add(V, Base + TOLVA_QUEUE_BLOCK * Queue);
    }
}

const SimWireFamily& Wire();

// ---- transmit ----

// The headers a context descriptor describes, for the data descriptors after it.
struct TxContext {
    size_t IpStart = 0;
    size_t L4Start = 0;
    TolvaTxSecurity Security;
    bool Tcp = false;
    bool Sctp = false;
    size_t L4Length = 0;
    size_t Mss = 0;
    size_t EspTrailer = 0;  // bytes behind the L4 segment that its checksum leaves out
    size_t OuterIp = 0;     // a marked frame's outer IP header length
    size_t Tunnel = 0;      // and its tunnel headers' up to the inner IP header
};

// A queue's last context descriptor stays with the queue: the data descriptors of a later
// tail write still use it. Kept above the function's register window.
constexpr uint32_t TxContextStore = 0x61000000;  // | queue << 4 | dword << 2

TxContext ContextOf(const std::array<uint32_t, 4>& Dwords)
{
    const size_t mac = Dwords[0] >> TOLVA_TXC_MAC_LENGTH_SHIFT & TOLVA_TXC_MAC_LENGTH_MASK;
    return {mac,
            mac + (Dwords[0] & TOLVA_TXC_IP_LENGTH_MASK),
            TolvaTxSecurityOf(Dwords),
            (Dwords[2] & TOLVA_TXC_L4_TCP) != 0,
            (Dwords[2] & TOLVA_TXC_L4_SCTP) != 0,
            Dwords[3] >> TOLVA_TXC_L4_LENGTH_SHIFT & TOLVA_TXC_L4_LENGTH_MASK,
            Dwords[3] >> TOLVA_TXC_MSS_SHIFT,
            (Dwords[2] & TOLVA_TXC_ESP) != 0 ? Dwords[2] & TOLVA_TXC_ESP_TRAILER_MASK : 0,
            Dwords[1] >> TOLVA_TXC_OUTER_IP_SHIFT & 0xFF,
            Dwords[1] >> TOLVA_TXC_TUNNEL_SHIFT};
}

// The generations whose receive and transmit sides know tunnels (the VXLAN port register):
// the third (Penko) on.
bool TunnelAware(const SimDeviceVisit& V)
{
    constexpr uint32_t PenkoCode = 0x30004;
    const TolvaDeviceRow* row = TolvaDeviceOf(V.Function.DeviceId);
    return row != nullptr && row->MacCode >= PenkoCode;
}

// A data descriptor with the tunnel mark moves the checksums into the inner headers.
TxContext InnerContext(const SimDeviceVisit& V, const Descriptor& Last, TxContext Context)
{
    const uint32_t mark =
        TolvaModelOf(V.Function.DeviceId) == TolvaModel::PenkoEmA ? TOLVA_TXD_TUNNEL_PENKOEM_A : TOLVA_TXD_TUNNEL;
    if (!TunnelAware(V) || (Last.Dwords[2] & mark) == 0 || Context.L4Start == 0) {
        return Context;
    }
    const size_t ipLength = Context.L4Start - Context.IpStart;
    Context.IpStart += Context.OuterIp + Context.Tunnel;
    Context.L4Start = Context.IpStart + ipLength;
    return Context;
}

TxContext SavedContext(const SimDeviceVisit& V, uint32_t Queue)
{
    const uint32_t at = TxContextStore | Queue << 4;
    return ContextOf({V.Get(at), V.Get(at + 4), V.Get(at + 8), V.Get(at + 12)});
}

void SaveContext(SimDeviceVisit& V, uint32_t Queue, const std::array<uint32_t, 4>& Dwords)
{
    for (uint32_t i = 0; i < Dwords.size(); i++) {
        V.Set((TxContextStore | Queue << 4) + 4 * i, Dwords[i]);
    }
}

void Send(SimDeviceVisit& V, uint32_t Queue, std::vector<uint8_t>& Frame)
{
    if (TolvaKnobsLoseFrame(V.Function)) {
        V.Session.Count(TxLostCounter);
        return;
    }
    V.Session.Count(TxFramesCounter);
    Add(V, TOLVA_STAT_TOTAL_TX);
    Add(V, TOLVA_STAT_GOOD_TX);
    Add64(V, TOLVA_STAT_GOOD_TX_OCTETS, Frame.size());
    CountQueue(V, TOLVA_STAT_QUEUE_TX, Queue);
    TolvaTimesyncFrameSent(V, Frame);
    SimWireSend(V, Wire(), {TolvaPortLoopback(V), TolvaPortLinkUp(V)}, Frame);
}

// The checksums the descriptor asks for: the IP and TCP/UDP ones, or the SCTP CRC when
// the context names SCTP. Under a context marked ESP, a frame whose IP protocol names the
// layer-3 command tag gets the L4 checksum of the segment behind the tag, of the kind the
// context names, with the ESP trailer left out.
void InsertChecksums(const SimDeviceVisit& V, const Descriptor& Last, const TxContext& Context,
                     std::vector<uint8_t>& Frame)
{
    const bool ip = (Last.Dwords[3] & TOLVA_TXD_INSERT_IP_CHECKSUM) != 0;
    const bool l4 = (Last.Dwords[3] & TOLVA_TXD_INSERT_L4_CHECKSUM) != 0;
    if ((!ip && !l4) || Context.L4Start == 0) {
        return;
    }
    const bool tagged = Context.Security.Esp && !Context.Sctp && Context.IpStart + 20 <= Frame.size() &&
                        Frame[Context.IpStart + 9] == TOLVA_IP_PROTOCOL_ESP;
    SimFrameInsertChecksums(Frame, Context.IpStart, Context.L4Start, ip, l4 && !Context.Sctp && !tagged);
    if (l4 && tagged) {
        const size_t at = TolvaBehindLayer3Tag(V, Frame, Context.L4Start);
        const size_t total = size_t{Frame[Context.IpStart + 2]} << 8 | Frame[Context.IpStart + 3];
        const size_t end = std::min(Context.IpStart + total, Frame.size());
        if (at != 0 && at + 8 <= end && end - at > Context.EspTrailer) {
            const size_t segment = end - at - Context.EspTrailer;
            const size_t udp = size_t{Frame[at + 4]} << 8 | Frame[at + 5];
            SimFrameInsertL4Checksum(Frame, Context.IpStart, at, Context.Tcp ? SIM_IP_PROTOCOL_TCP : SIM_IP_PROTOCOL_UDP,
                                     Context.Tcp ? segment : std::min(udp, segment));
        }
    }
    if (l4 && Context.Sctp) {
        SimFrameInsertSctpCrc(Frame, Context.IpStart, Context.L4Start);
    }
}

// A segmentation frame leaves as segments of at most the MSS of payload (sim/core's cut),
// each with its own security sequence numbers, checksums and protection; one the context
// cannot cut leaves whole.
void SendSegments(SimDeviceVisit& V, uint32_t Queue, const Descriptor& Last, const TxContext& Context,
                  std::vector<uint8_t>& Frame)
{
    std::vector<std::vector<uint8_t>> segments = SimFrameSegments(
        Frame, {Context.IpStart, Context.L4Start, Context.L4Start + Context.L4Length, Context.Mss, Context.Tcp});
    if (segments.empty()) {
        InsertChecksums(V, Last, Context, Frame);
        TolvaSecurityTransmit(V, Last.Dwords, Context.Security, Context.IpStart, Frame);
        Send(V, Queue, Frame);
        return;
    }
    for (uint32_t index = 0; index < segments.size(); index++) {
        std::vector<uint8_t>& segment = segments[index];
        SimIpSecAdvanceSegment(segment, Context.IpStart, index);
        InsertChecksums(V, Last, Context, segment);
        TolvaSecurityTransmit(V, Last.Dwords, Context.Security, Context.IpStart, segment);
        Send(V, Queue, segment);
    }
}

// With tag insertion on, a marked advanced descriptor's frame gets the CM tag after its
// addresses and 802.1Q tags: the tag-type register's EtherType and the complement of the
// transmit queue's number.
void InsertCongestionTag(const SimDeviceVisit& V, uint32_t Queue, const Descriptor& Last, std::vector<uint8_t>& Frame)
{
    if ((V.Get(TOLVA_TAG_CLASS_ENABLE) & TOLVA_TAG_CLASS_MASK) == 0 || (Last.Dwords[3] & TOLVA_TXD_INSERT_TAG) == 0) {
        return;
    }
    const uint16_t etherType = static_cast<uint16_t>(V.Get(TOLVA_TAG_TYPE) >> TOLVA_TAG_ETHERTYPE_SHIFT);
    SimFrameInsertTag(Frame, etherType, static_cast<uint16_t>(~Queue & TOLVA_TAG_QUEUE_MASK));
}

// The frame is done: the legacy tag inserted, the advanced checksums written and the
// congestion tag put in.
void Finish(SimDeviceVisit& V, uint32_t Queue, const Descriptor& Last, bool Extended, const TxContext& Context,
            std::vector<uint8_t>& Frame)
{
    if (!Extended && (Last.Dwords[2] & TOLVA_TXD_VLE) != 0 && Frame.size() >= MacAddresses) {
        const uint16_t tag = static_cast<uint16_t>(Last.Dwords[3] >> TOLVA_TXD_TAG_SHIFT);
        const uint8_t tagged[] = {0x81, 0x00, static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
        Frame.insert(Frame.begin() + MacAddresses, std::begin(tagged), std::end(tagged));
    }
    if (!Extended) {
        Send(V, Queue, Frame);
        return;
    }
    if ((Last.Dwords[2] & TOLVA_TXD_SEGMENT) != 0) {
        SendSegments(V, Queue, Last, Context, Frame);
        return;
    }
    InsertChecksums(V, Last, InnerContext(V, Last, Context), Frame);
    TolvaSecurityTransmit(V, Last.Dwords, Context.Security, Context.IpStart, Frame);
    InsertCongestionTag(V, Queue, Last, Frame);
    Send(V, Queue, Frame);
}

void WalkTransmitRing(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail)
{
    const uint32_t block = TolvaTxBlock(Queue);
    if (V.Get(block + TOLVA_Q_HEAD) == Tail) {
        return;  // nothing new: a ring being programmed
    }
    if ((V.Get(block + TOLVA_Q_CONTROL) & TOLVA_Q_ENABLE) == 0) {
        V.Session.Count(TxDisabledCounter);
        return;
    }
    const uint32_t count = V.Get(block + TOLVA_Q_LENGTH) / TOLVA_DESCRIPTOR_SIZE;
    uint32_t head = V.Get(block + TOLVA_Q_HEAD);
    if (count == 0 || Tail >= count || head >= count) {
        V.Session.Count(TxBadTailCounter);
        return;
    }
    const uint64_t base = RingBase(V, block);
    thread_local std::vector<uint8_t> frame;
    frame.clear();
    TxContext context = SavedContext(V, Queue);
    while (head != Tail) {
        const std::span<uint8_t> slot = Slot(V, base, head);
        if (slot.empty()) {
            V.Session.Count(TxBadBufferCounter);
            break;
        }
        Descriptor d = Load(V, slot);
        const uint32_t command = d.Dwords[2];
        const bool extended = (command & TOLVA_TXD_EXTENDED) != 0;
        const uint32_t type = command >> TOLVA_TXD_TYPE_SHIFT & TOLVA_TXD_TYPE_MASK;
        if (extended && type == TOLVA_TXD_TYPE_CONTEXT) {
            context = ContextOf(d.Dwords);
            SaveContext(V, Queue, d.Dwords);
        } else {
            const uint32_t size = command & TOLVA_TXD_LENGTH_MASK;
            const std::span<uint8_t> data = V.Session.Kernel.Pool.AtPhysical(d.Address(), size);
            if (data.size() != size) {
                V.Session.Count(TxBadBufferCounter);
            } else if (frame.size() + size <= LargestFrame) {
                frame.insert(frame.end(), data.begin(), data.end());
            }
            if ((command & TOLVA_TXD_EOP) != 0) {
                Finish(V, Queue, d, extended, context, frame);
                frame.clear();
            }
        }
        if ((command & TOLVA_TXD_RS) != 0) {
            d.Dwords[3] |= TOLVA_TXD_DONE;
            Store(slot, d);
        }
        head = head + 1 == count ? 0 : head + 1;
    }
    if (!frame.empty()) {
        V.Session.Count(TxUnfinishedCounter);
    }
    V.Set(block + TOLVA_Q_HEAD, head);
    const uint32_t writeBack = V.Get(block + TOLVA_Q_HEAD_WB_LOW);
    if ((writeBack & TOLVA_HEAD_WB_ENABLE) != 0) {
        const uint64_t address = uint64_t{V.Get(block + TOLVA_Q_HEAD_WB_HIGH)} << 32 | (writeBack & ~3u);
        if (const std::span<uint8_t> word = V.Session.Kernel.Pool.AtPhysical(address, 4); !word.empty()) {
            Put32(word, 0, head);
        }
    }
}

// ---- receive ----

struct Arrival {
    std::span<const uint8_t> Bytes;  // as written into the buffers (the tag taken out when stripped)
    uint16_t Tag = 0;
    bool Tagged = false;
    uint32_t Errors = 0;
    TolvaRxSecurity Security;
    uint32_t Coalesced = 0;  // segments a coalesced frame holds (0: none)
    bool Nfs = false;        // the NFS packet type is reported
    bool Sctp = false;       // the SCTP packet type is reported
    uint32_t Checked = 0;    // the checksums the receive side looked at (status bits)
};

// RPC over UDP or TCP to or from NFS's port, while the filter control asks for it.
bool NfsFrame(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if ((V.Get(TOLVA_RFCTL) >> TOLVA_RFCTL_NFS_SHIFT & TOLVA_RFCTL_NFS_MASK) != TOLVA_RFCTL_NFS_ON) {
        return false;
    }
    const SimFrameView f = SimParseFrame(Frame);
    if (!f.Ipv4 || f.Ports == nullptr || (f.Protocol != SIM_IP_PROTOCOL_UDP && f.Protocol != SIM_IP_PROTOCOL_TCP)) {
        return false;
    }
    const uint16_t source = static_cast<uint16_t>(f.Ports[0] << 8 | f.Ports[1]);
    const uint16_t destination = static_cast<uint16_t>(f.Ports[2] << 8 | f.Ports[3]);
    return source == TOLVA_NFS_PORT || destination == TOLVA_NFS_PORT;
}

// An SCTP segment over IPv4 (behind a tag the device knows), which the generations after
// the first recognise.
bool SctpFrame(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavek) {
        return false;
    }
    thread_local std::vector<uint8_t> inner;
    const std::span<const uint8_t> checked = TolvaTagInner(V, Frame, inner);
    if (checked.size() < MacAddresses + 2) {
        return false;
    }
    const SimFrameView f = SimParseFrame(checked);
    return f.Ipv4 && f.Protocol == SIM_IP_PROTOCOL_SCTP;
}

// The inner frame of a tunnel the device knows, else none.
std::span<const uint8_t> TunnelInner(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (!TunnelAware(V) || Frame.size() < MacAddresses + 2) {
        return {};
    }
    const SimTunnelView tunnel =
        SimParseTunnel(Frame, SimParseFrame(Frame), static_cast<uint16_t>(V.Get(TOLVA_VXLAN_PORT)));
    return tunnel.Kind == SimTunnelKind::None ? std::span<const uint8_t>{} : Frame.subspan(tunnel.Inner);
}

// The status bits of the checksums the receive side checks: an IPv4 header's, and a TCP or
// UDP one (or a recognised SCTP CRC) behind it; behind a tag the device knows, those of the
// inner headers, and in a tunnel the device knows, those of the inner frame.
uint32_t CheckedBits(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    thread_local std::vector<uint8_t> inner;
    std::span<const uint8_t> checked = TolvaTagInner(V, Frame, inner);
    if (const std::span<const uint8_t> tunnelled = TunnelInner(V, checked); !tunnelled.empty()) {
        checked = tunnelled;
    }
    if (checked.size() < MacAddresses + 2) {
        return 0;
    }
    const SimFrameView f = SimParseFrame(checked);
    if (!f.Ipv4) {
        return 0;
    }
    const bool l4 = f.Protocol == SIM_IP_PROTOCOL_TCP || f.Protocol == SIM_IP_PROTOCOL_UDP || SctpFrame(V, Frame);
    return TOLVA_RXD_IP_CHECKED | (l4 ? TOLVA_RXD_L4_CHECKED : 0);
}

// The frame's error bits; the checksums are checked behind a tag the device knows.
uint32_t ErrorBits(const SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc)
{
    thread_local std::vector<uint8_t> inner;
    std::span<const uint8_t> checked = TolvaTagInner(V, Frame, inner);
    // A tunnelled frame's checksums are those of the inner headers and the outer IPv4 header.
    uint32_t outer = 0;
    if (const std::span<const uint8_t> tunnelled = TunnelInner(V, checked); !tunnelled.empty()) {
        outer = SimFrameChecksumErrors(checked) & SimFrameIpChecksumBad;
        checked = tunnelled;
    }
    const uint32_t checksums = SimFrameChecksumErrors(checked) | outer;
    const bool l4 = (checksums & SimFrameL4ChecksumBad) != 0 || SimFrameSctpCrcBad(checked);
    return (BadCrc ? TOLVA_RXD_ERROR_CRC : 0) | ((checksums & SimFrameIpChecksumBad) != 0 ? TOLVA_RXD_ERROR_IP : 0) |
           (l4 ? TOLVA_RXD_ERROR_L4 : 0);
}

// One descriptor's write-back: Last carries the end of packet and the frame's status.
void WriteBack(Descriptor& D, bool Advanced, uint32_t Length, bool Last, const Arrival& A, const TolvaRxVerdict& Verdict)
{
    const uint32_t status = TOLVA_RXD_DONE | (Last ? TOLVA_RXD_EOP | A.Checked : 0) | (Last && A.Tagged ? TOLVA_RXD_VLAN : 0);
    const uint32_t errors = Last ? A.Errors : 0;
    const uint32_t tag = Last && A.Tagged ? uint32_t{A.Tag} << TOLVA_RXD_TAG_SHIFT : 0;
    if (!Advanced) {
        D.Dwords[2] = Length;
        D.Dwords[3] = status | errors << TOLVA_RXD_LEGACY_ERROR_SHIFT | tag;
        return;
    }
    D.Dwords[0] = (Last ? A.Security.PacketType | (A.Nfs ? TOLVA_RXD_PACKET_NFS : 0) |
                              (A.Sctp ? TOLVA_RXD_PACKET_SCTP : 0)
                        : 0) |
                  (Verdict.RssValid ? Verdict.RssType & TOLVA_RXD_RSS_TYPE_MASK : 0u) |
                  std::min(A.Coalesced, TOLVA_RXD_RSC_COUNT_MASK) << TOLVA_RXD_RSC_COUNT_SHIFT |
                  (Verdict.FilterMatched ? TOLVA_RXD_FILTER_MATCH |
                                               (Verdict.FilterId & TOLVA_RXD_FILTER_MASK) << TOLVA_RXD_FILTER_SHIFT
                                         : 0);
    D.Dwords[1] = Verdict.RssValid ? Verdict.RssHash : 0;
    D.Dwords[2] = status | (Last ? A.Security.Status | A.Security.Errors << TOLVA_RXD_ADVANCED_ERROR_SHIFT : 0) |
                  errors << TOLVA_RXD_ADVANCED_ERROR_SHIFT;
    D.Dwords[3] = Length | tag;
}

// The frame into the queue's ring; false when the queue cannot take it.
bool Post(SimDeviceVisit& V, uint32_t Queue, const Arrival& A, const TolvaRxVerdict& Verdict)
{
    const uint32_t block = TolvaRxBlock(Queue);
    const uint32_t count = V.Get(block + TOLVA_Q_LENGTH) / TOLVA_DESCRIPTOR_SIZE;
    if ((V.Get(TOLVA_RXCTRL) & TOLVA_RXCTRL_ENABLE) == 0 || (V.Get(block + TOLVA_Q_CONTROL) & TOLVA_Q_ENABLE) == 0 ||
        count == 0) {
        return false;
    }
    uint32_t head = V.Get(block + TOLVA_Q_HEAD);
    const uint32_t tail = V.Get(block + TOLVA_Q_TAIL);
    const uint32_t split = V.Get(TolvaSplitControl(Queue));
    const uint32_t kib = split & TOLVA_SRRCTL_BUFFER_MASK;
    const uint32_t buffer = kib != 0 ? kib * 1024 : DefaultBufferBytes;
    const uint32_t needed = std::max<uint32_t>(1, static_cast<uint32_t>((A.Bytes.size() + buffer - 1) / buffer));
    if (head >= count || tail >= count || (tail + count - head) % count < needed) {
        return false;
    }
    const bool advanced = (split & TOLVA_SRRCTL_ADVANCED) != 0;
    const uint64_t base = RingBase(V, block);
    for (uint32_t part = 0; part < needed; part++) {
        const std::span<uint8_t> slot = Slot(V, base, head);
        if (slot.empty()) {
            return false;
        }
        Descriptor d = Load(V, slot);
        const size_t at = size_t{part} * buffer;
        const uint32_t length = static_cast<uint32_t>(std::min<size_t>(buffer, A.Bytes.size() - at));
        if (const std::span<uint8_t> into = V.Session.Kernel.Pool.AtPhysical(d.Address(), length); into.size() == length) {
            std::copy_n(A.Bytes.begin() + static_cast<std::ptrdiff_t>(at), length, into.begin());
        }
        WriteBack(d, advanced, length, part + 1 == needed, A, Verdict);
        Store(slot, d);
        head = head + 1 == count ? 0 : head + 1;
    }
    V.Set(block + TOLVA_Q_HEAD, head);
    return true;
}

void CountReceived(SimDeviceVisit& V, uint32_t Queue, std::span<const uint8_t> Frame)
{
    V.Session.Count(RxFramesCounter);
    Add(V, TOLVA_STAT_GOOD_RX);
    Add64(V, TOLVA_STAT_GOOD_RX_OCTETS, Frame.size());
    const bool group = (Frame[0] & 1) != 0;
    const bool broadcast = std::all_of(Frame.begin(), Frame.begin() + 6, [](uint8_t B) { return B == 0xFF; });
    if (broadcast) {
        Add(V, TOLVA_STAT_BROADCAST_RX);
    } else if (group) {
        Add(V, TOLVA_STAT_MULTICAST_RX);
    }
    CountQueue(V, TOLVA_STAT_QUEUE_RX, Queue);
    if (Queue < TOLVA_STAT_QUEUES) {
        Add(V, TOLVA_STAT_QUEUE_RX_OCTETS + TOLVA_QUEUE_BLOCK * Queue, static_cast<uint32_t>(Frame.size()));
    }
}

void Missed(SimDeviceVisit& V)
{
    V.Session.Count(RxMissedCounter);
    Add(V, TOLVA_STAT_MISSED);
}

// ---- the switching-loop knob ----

// The frame that circulates: its queue + 1 (0: none), its length, then its bytes by word.
// Kept above the register window, so that a device reset ends the loop.
constexpr uint32_t SwitchLoopStore = 0x66000000;

bool SwitchedBetweenPools(const SimDeviceVisit& V, std::span<const uint8_t> Frame, const TolvaRxVerdict& Verdict)
{
    if (Verdict.Pools == 0 || Frame.size() < MacAddresses) {
        return false;
    }
    const uint64_t source = TolvaRxAddressPools(V, Frame.data() + 6);
    return source != 0 && source != Verdict.Pools;
}

void KeepCirculating(SimDeviceVisit& V, uint32_t Queue, std::span<const uint8_t> Frame)
{
    V.Set(SwitchLoopStore, Queue + 1);
    V.Set(SwitchLoopStore + 4, static_cast<uint32_t>(Frame.size()));
    for (size_t at = 0; at < Frame.size(); at += 4) {
        uint32_t word = 0;
        for (size_t i = 0; i < 4 && at + i < Frame.size(); i++) {
            word |= uint32_t{Frame[at + i]} << (8 * i);
        }
        V.Set(SwitchLoopStore + 8 + static_cast<uint32_t>(at), word);
    }
}

// A descriptor given back to the queue the loop feeds: the frame arrives there once more.
bool CameRoundAgain(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const uint32_t at = Offset - TOLVA_RX_BLOCK_LOW;
    if (at >= TOLVA_QUEUE_BLOCK * TOLVA_RX_LOW_QUEUES || at % TOLVA_QUEUE_BLOCK != TOLVA_Q_TAIL ||
        TolvaKnobsOf(V.Function).SwitchLoopByte < 0) {
        return false;
    }
    const uint32_t stored = V.Get(SwitchLoopStore);
    if (stored != at / TOLVA_QUEUE_BLOCK + 1) {
        return false;
    }
    V.Set(Offset, Value);
    thread_local std::vector<uint8_t> frame;
    frame.resize(std::min<size_t>(V.Get(SwitchLoopStore + 4), LargestFrame));
    for (size_t i = 0; i < frame.size(); i++) {
        const uint32_t word = V.Get(SwitchLoopStore + 8 + static_cast<uint32_t>(i & ~size_t{3}));
        frame[i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
    }
    V.Session.Count(SwitchLoopCounter);
    TolvaRxVerdict verdict;
    verdict.Queue = static_cast<uint16_t>(stored - 1);
    Arrival arrival{frame, 0, false, ErrorBits(V, frame, false), {}};
    arrival.Checked = CheckedBits(V, frame);
    if (Post(V, verdict.Queue, arrival, verdict)) {
        CountReceived(V, verdict.Queue, frame);
    } else {
        Missed(V);
    }
    return true;
}

bool VisitForWire(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work)
{
    return VisitTolvaDevice(Session, Function, Work, nullptr);
}

const SimWireFamily& Wire()
{
    static const SimWireFamily family = {IsTolvaFunction, VisitForWire, TolvaLanReceive};
    return family;
}
[[maybe_unused]] const bool OnTheWire = SimWireJoin(Wire());

}  // namespace

bool TolvaLanRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (!TolvaIsLanRegister(Offset)) {
        return CameRoundAgain(V, Offset, Value);
    }
    V.Set(Offset, Value);
    WalkTransmitRing(V, (Offset - TOLVA_TX_BLOCK - TOLVA_Q_TAIL) / TOLVA_QUEUE_BLOCK, Value);
    return true;
}

void TolvaLanReceive(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc)
{
    Add(V, TOLVA_STAT_TOTAL_RX);
    if (Frame.size() < MinimumFrame) {
        V.Session.Count(RxRuntCounter);
        return;
    }
    TolvaWakeUpReceived(V, Frame);
    if (BadCrc) {
        Add(V, TOLVA_STAT_CRC_ERRORS);
        if ((V.Get(TOLVA_FCTRL) & TOLVA_FCTRL_STORE_BAD) == 0) {
            V.Session.Count(RxBadCrcCounter);
            return;
        }
    }
    TolvaTimesyncFrameReceived(V, Frame);
    // Protected frames are checked and restored before the filters see them.
    thread_local std::vector<uint8_t> plain;
    const TolvaRxSecurity security = TolvaSecurityReceive(V, Frame, plain);
    if (security.Drop) {
        V.Session.Count(RxSecurityDroppedCounter);
        return;
    }
    if (security.Rewritten) {
        Frame = plain;
    }
    const TolvaRxVerdict verdict = TolvaRxSteer(V, Frame);
    if (!verdict.Accept) {
        V.Session.Count(RxFilteredCounter);
        return;
    }
    const uint32_t queue = verdict.Queue;
    thread_local std::vector<uint8_t> looped;
    if (const int32_t byte = TolvaKnobsOf(V.Function).SwitchLoopByte;
        byte >= 0 && static_cast<size_t>(byte) < Frame.size() && SwitchedBetweenPools(V, Frame, verdict)) {
        looped.assign(Frame.begin(), Frame.end());
        looped[static_cast<size_t>(byte)] = static_cast<uint8_t>(~looped[static_cast<size_t>(byte)]);
        Frame = looped;
        KeepCirculating(V, queue, Frame);
    }
    Arrival arrival{Frame, 0, false, ErrorBits(V, Frame, BadCrc), security};
    thread_local std::vector<uint8_t> stripped;
    const bool tagged = Frame.size() >= MinimumFrame + 4 && (Frame[12] << 8 | Frame[13]) == VlanEthertype;
    if (tagged && TolvaRxStripsTag(V, queue)) {
        stripped.assign(Frame.begin(), Frame.begin() + MacAddresses);
        stripped.insert(stripped.end(), Frame.begin() + MacAddresses + 4, Frame.end());
        arrival = {stripped, static_cast<uint16_t>(Frame[14] << 8 | Frame[15]), true, arrival.Errors, security};
    }
    arrival.Nfs = NfsFrame(V, arrival.Bytes);
    arrival.Sctp = SctpFrame(V, Frame);
    arrival.Checked = CheckedBits(V, Frame);
    if (queue >= TOLVA_RX_QUEUES) {
        Missed(V);
        return;
    }
    thread_local std::vector<TolvaRscFrame> closed;
    closed.clear();
    const bool coalesced = TolvaRscReceive(V, queue, arrival.Bytes, &closed);
    for (const TolvaRscFrame& joined : closed) {
        Arrival whole{joined.Bytes, 0, false, ErrorBits(V, joined.Bytes, false), security, joined.Segments};
        whole.Checked = CheckedBits(V, joined.Bytes);
        if (!Post(V, queue, whole, verdict)) {
            Missed(V);
        }
    }
    if (!coalesced && !Post(V, queue, arrival, verdict)) {
        Missed(V);
        return;
    }
    CountReceived(V, queue, Frame);
}

void TolvaLanDeliver(SimSession& Session)
{
    SimWireDeliverPending(Session);
}

}  // namespace sim
