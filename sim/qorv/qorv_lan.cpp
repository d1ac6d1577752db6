// The simulated module-5 LAN engine: the host-memory cache's segments resolved in the DMA
// pool, queue contexts read from the function's objects there, enable handshakes, transmit
// ring walks with done or head write-back, and the port's loopback into the receive queue
// that receive-side scaling picks.
#include "sim/qorv/qorv_lan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/core/frame_checksum.h"
#include "sim/core/frame_segments.h"
#include "sim/core/le_fields.h"
#include "sim/core/wire.h"
#include "sim/qorv/qorv_cable.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware_offload.h"
#include "sim/qorv/qorv_link.h"
#include "sim/qorv/qorv_offload.h"
#include "sim/qorv/qorv_port.h"
#include "sim/qorv/qorv_rx_verdict.h"
#include "sim/qorv/qorv_switch.h"
#include "sim/qorv/qorv_timesync.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

// What the device keeps beyond the host's registers, above every BAR so that the journal
// carries it: the segment descriptors as programmed, per queue the device's transmit head
// and receive head, and the reads an enable request has waited.
constexpr uint32_t PrivateSegments = 0xFFE00000;  // + 8 x segment: data low, data high
constexpr uint32_t PrivateTxHead = 0xFFE10000;     // + 4q
constexpr uint32_t PrivateRxHead = 0xFFE18000;     // + 4q
constexpr uint32_t PrivateEnableWaits = 0xFFE20000;  // + (enable register - the first transmit one)
constexpr uint32_t PrivateFrames = 0xFFE50000;       // transmitted, received, dropped
constexpr uint32_t PrivateBackpressure = 0xFFE50010; // the signals a burst raised since the control write

constexpr uint32_t DescriptorSize = 16;
constexpr size_t LargestFrame = 16384;
constexpr uint16_t VlanEthertype = 0x8100;
constexpr size_t MacAddresses = 12;
constexpr size_t LldpFrameBytes = 60;
constexpr uint16_t LldpEthertype = 0x88CC;
constexpr uint8_t LldpDestination[] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E};

enum Frames : uint32_t { Transmitted = 0, Received = 4, Dropped = 8 };

uint32_t PfIndex(const SimDeviceVisit& V)
{
    const SimFunction& function = V.Function;
    return QorvBoard(V.Session.Host, function).Ari ? static_cast<uint32_t>(function.Device << 3 | function.Function)
                                                   : function.Function;
}

uint32_t QueueBase(const SimDeviceVisit& V) { return V.Function.Function * QORV_LAN_QUEUES_PER_PF; }

uint64_t Bits(std::span<const uint8_t> Image, QorvContextField F) { return le::Bits(Image, F.Lsb, F.Width); }

using le::Get64;
using le::Put64;

// The host address of a byte of the function's FPM, through its segment descriptors
// (direct, or paged through the page table in host memory); 0 when nothing backs it.
uint64_t ResolveFpm(SimDeviceVisit& V, uint64_t Offset)
{
    const uint64_t segment = Offset / QORV_HMC_SEGMENT;
    if (segment >= QORV_HMC_SEGMENTS) {
        return 0;
    }
    const uint32_t low = V.Get(PrivateSegments + 8 * static_cast<uint32_t>(segment));
    const uint32_t high = V.Get(PrivateSegments + 8 * static_cast<uint32_t>(segment) + 4);
    if ((low & QORV_HMC_SD_VALID) == 0) {
        return 0;
    }
    const uint64_t base = uint64_t{high} << 32 | (low & QORV_HMC_SD_ADDRESS_MASK);
    if ((low & QORV_HMC_SD_DIRECT) != 0) {
        return base + Offset % QORV_HMC_SEGMENT;
    }
    const uint64_t page = (Offset % QORV_HMC_SEGMENT) / QORV_HMC_PAGE;
    const std::span<uint8_t> entry = V.Session.Kernel.Pool.AtPhysical(base + page * 8, 8);
    if (entry.empty()) {
        return 0;
    }
    const uint64_t descriptor = Get64(entry, 0);
    return (descriptor & 1) != 0 ? (descriptor & ~uint64_t{0xFFF}) + Offset % QORV_HMC_PAGE : 0;
}

// A queue's context bytes (kind 1 transmit, 2 receive) as the function's objects hold them.
std::span<uint8_t> Context(SimDeviceVisit& V, uint32_t Kind, uint32_t Queue)
{
    const uint32_t pf = PfIndex(V);
    const uint32_t k = Kind - 1;
    const uint32_t count = V.Get(QORV_REG_HMC_OBJ_COUNT + 4 * pf + QORV_HMC_OBJ_STEP * k);
    if (Queue >= count) {
        return {};
    }
    const uint64_t size = uint64_t{1} << (Kind == 1 ? QORV_HMC_TX_SIZE_LOG2 : QORV_HMC_RX_SIZE_LOG2);
    const uint64_t offset =
        uint64_t{V.Get(QORV_REG_HMC_OBJ_BASE + 4 * pf + QORV_HMC_OBJ_STEP * k)} * QORV_HMC_OBJ_BASE_UNIT + size * Queue;
    const uint64_t address = ResolveFpm(V, offset);
    return address != 0 ? V.Session.Kernel.Pool.AtPhysical(address, size) : std::span<uint8_t>{};
}

// The enable registers, like the tails, count the PF's own queues from 0.
bool Enabled(const SimDeviceVisit& V, uint32_t EnableBase, uint32_t Queue)
{
    return (V.Get(EnableBase + 4 * Queue) & QORV_QUEUE_ENABLED) != 0;
}

void CountFrame(SimDeviceVisit& V, Frames Which, const char* Counter)
{
    V.Set(PrivateFrames + Which, V.Get(PrivateFrames + Which) + 1);
    V.Session.Count(Counter);
}

// A frame into the receive queue a filter steers it to, else the one its hash picks (the
// VSI's first without one): the next descriptor the software left (head short of the tail),
// the bytes into its buffer, the write-back with length, end of packet, the VLAN tag unless
// the VSI keeps it in the frame, the hash, the packet type and the checksum errors.
void Deliver(SimDeviceVisit& V, uint32_t Pf, std::vector<uint8_t>& Frame, std::optional<uint32_t> Steered)
{
    uint64_t word0 = 0;
    uint64_t status = QORV_RX_DONE | QORV_RX_EOP;
    if (Frame.size() >= MacAddresses + 4 && (Frame[MacAddresses] << 8 | Frame[MacAddresses + 1]) == VlanEthertype &&
        !SimQorvVsiKeepsTag(V.Registers(), Pf)) {
        const uint32_t tag = static_cast<uint32_t>(Frame[MacAddresses + 2] << 8 | Frame[MacAddresses + 3]);
        Frame.erase(Frame.begin() + MacAddresses, Frame.begin() + MacAddresses + 4);
        word0 |= uint64_t{tag} << QORV_RX_TAG1_SHIFT;
        status |= QORV_RX_TAG1;
    }
    const SimQorvRssChoice rss = SimQorvRssChoose(V.Registers(), Pf, Frame);
    if (rss.Hashed) {
        word0 |= uint64_t{rss.Hash} << QORV_RX_HASH_SHIFT;
        status |= QORV_RX_FILTER_RSS;
    }
    const uint32_t queue = Steered.value_or(rss.Queue);
    const std::span<uint8_t> context = queue < QORV_LAN_QUEUES_PER_PF && Enabled(V, QORV_REG_QRX_ENA, queue)
                                           ? Context(V, 2, queue)
                                           : std::span<uint8_t>{};
    if (context.empty()) {
        CountFrame(V, Dropped, "qorv.lan.rx_dropped");
        return;
    }
    const uint64_t ring = Bits(context, QORV_RXQ_BASE) * QORV_QUEUE_BASE_UNIT;
    const uint32_t length = static_cast<uint32_t>(Bits(context, QORV_RXQ_LENGTH));
    const uint32_t buffer = static_cast<uint32_t>(Bits(context, QORV_RXQ_BUFFER)) * 128;
    const uint32_t size = Bits(context, QORV_RXQ_WIDE) != 0 ? 32 : 16;
    const uint32_t head = V.Get(PrivateRxHead + 4 * queue);
    const uint32_t tail = V.Get(QORV_REG_QRX_TAIL + 4 * queue);
    if (length == 0 || head >= length || head == tail) {
        CountFrame(V, Dropped, "qorv.lan.rx_dropped");
        return;
    }
    const std::span<uint8_t> descriptor = V.Session.Kernel.Pool.AtPhysical(ring + uint64_t{head} * size, size);
    if (descriptor.empty()) {
        CountFrame(V, Dropped, "qorv.lan.rx_dropped");
        return;
    }
    const uint32_t copied = static_cast<uint32_t>(std::min<size_t>(Frame.size(), buffer));
    const std::span<uint8_t> data = V.Session.Kernel.Pool.AtPhysical(Get64(descriptor, 0), copied);
    if (data.empty() && copied != 0) {
        CountFrame(V, Dropped, "qorv.lan.rx_dropped");
        return;
    }
    std::copy_n(Frame.begin(), copied, data.begin());
    status |= uint64_t{SimQorvClassify(Frame).Ptype} << QORV_RX_PTYPE_SHIFT | uint64_t{copied} << QORV_RX_LENGTH_SHIFT;
    status |= SimQorvChecksumErrors(Frame, SimQorvVxlanPort(V.Registers()));
    std::fill(descriptor.begin(), descriptor.end(), 0);
    Put64(descriptor, 0, word0);
    Put64(descriptor, 8, status);
    V.Set(PrivateRxHead + 4 * queue, head + 1 == length ? 0 : head + 1);
    CountFrame(V, Received, "qorv.lan.rx_frames");
}

// The loopback the port's frames take: the knob when set, else the firmware's
// set-loopback mode, else the external PHY's loopback registers, else the switch loopback
// of the PF's main VSI.
SimQorvLoopback PortLoopback(const SimRegisterFile& Registers, uint8_t Knob, uint32_t Pf)
{
    if (Knob != 0) {
        return static_cast<SimQorvLoopback>(Knob);
    }
    switch (SimQorvLinkLoopback(Registers)) {
    case 1:  // MAC
        return SimQorvLoopback::Mac;
    case 5:  // PHY or PCS
    case 6:  // external, plug in place
    case 8:
        return SimQorvLoopback::Phy;
    default:
        break;
    }
    if (SimQorvExternalPhyLoops(Registers)) {
        return SimQorvLoopback::Phy;
    }
    return SimQorvVsiLoopback(Registers, Pf) ? SimQorvLoopback::Switch : SimQorvLoopback::None;
}

// The frame the port is sending now, while the wire may bring it straight back: the visit,
// the transmit queue it left from and its source address, so that the looped frame is told
// from the stations' frames that knobs put on the wire beside it.
struct Sending {
    const SimDeviceVisit* Visit = nullptr;
    uint32_t Queue = 0;
    std::array<uint8_t, 6> Source{};
};
thread_local const Sending* SendingNow = nullptr;

// The transmit queue the frame left from, when it is the port's own frame coming back.
std::optional<uint32_t> LoopedFrom(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if (SendingNow == nullptr || SendingNow->Visit != &V || Frame.size() < MacAddresses ||
        !std::equal(SendingNow->Source.begin(), SendingNow->Source.end(), Frame.begin() + 6)) {
        return std::nullopt;
    }
    return SendingNow->Queue;
}

// The switch the PF built for its VFs behaves as a learning bridge with a destination it
// has not learnt: a looped frame that no address of its VSIs claims goes to each of its
// other VSIs once (the VFs' VSIs on their queues, the main VSI when the frame came from a
// VF and the main VSI did not take it by its own modes already), never back to the VSI it
// came from. False when the PF bridges no VSI of its own or the frame is not its own.
bool Flood(SimDeviceVisit& V, uint32_t Pf, const std::vector<uint8_t>& Frame, bool MainTook)
{
    const std::optional<uint32_t> from = LoopedFrom(V, Frame);
    const std::vector<uint32_t> bridged = from ? SimQorvBridgedVsiQueues(V.Registers(), Pf) : std::vector<uint32_t>{};
    if (bridged.empty() || SimQorvVsiClaims(V.Registers(), V.Function, Pf, Frame)) {
        return false;
    }
    const bool fromVf = std::find(bridged.begin(), bridged.end(), *from) != bridged.end();
    V.Session.Count("qorv.switch.flooded");
    for (const uint32_t queue : bridged) {
        if (queue != *from) {
            std::vector<uint8_t> copy = Frame;
            Deliver(V, Pf, copy, queue);
        }
    }
    if (fromVf && !MainTook) {
        std::vector<uint8_t> copy = Frame;
        Deliver(V, Pf, copy, std::nullopt);
    }
    return true;
}

// A frame comes in at the port (looped back, or from a cable's far end): LLDP frames
// another agent sent arrive first (the port's own LLDP traffic, past the VSI's filters),
// then the VSI a VF's filters name takes it into their queue, or the PF's main VSI by a
// cloud filter of the tunnel carrying it or by its address filters, on the queue the filter
// names; a looped frame whose address no VSI of the PF's switch claims floods that switch;
// else it is dropped.
void Arrive(SimDeviceVisit& V, std::vector<uint8_t>& Frame)
{
    const uint32_t pf = V.Function.Function & 7;
    const uint32_t port = PfIndex(V) % std::max<uint32_t>(QorvBoard(V.Session.Host, V.Function).Ports, 1);
    while (V.Session.TakeFault(V.Session.Host.Faults.QorvInjectLldp, "faults.qorv_inject_lldp")) {
        thread_local std::vector<uint8_t> lldp;
        lldp.assign(LldpFrameBytes, 0);
        std::copy(std::begin(LldpDestination), std::end(LldpDestination), lldp.begin());
        lldp[MacAddresses] = static_cast<uint8_t>(LldpEthertype >> 8);
        lldp[MacAddresses + 1] = static_cast<uint8_t>(LldpEthertype);
        SimQorvCountTraffic(V.Registers(), port, pf, false, lldp);
        Deliver(V, pf, lldp, std::nullopt);
    }
    const std::optional<uint32_t> added = SimQorvAddedVsiQueue(V.Registers(), Frame);
    const SimQorvCloudMatch cloud =
        added ? SimQorvCloudMatch{} : SimQorvCloudFilterMatch(V.Registers(), pf, Frame, SimQorvVxlanPort(V.Registers()));
    const bool mainTakes = !added && (cloud.Matched || SimQorvVsiAccepts(V.Registers(), V.Function, pf, Frame));
    const std::optional<uint32_t> steered =
        added ? added : cloud.Matched ? cloud.Queue : SimQorvVsiFilterQueue(V.Registers(), V.Function, pf, Frame);
    if (!added) {
        if (Flood(V, pf, Frame, mainTakes) && !mainTakes) {
            SimQorvCountTraffic(V.Registers(), port, pf, false, Frame);
            return;
        }
    }
    if (!added && !mainTakes) {
        CountFrame(V, Dropped, "qorv.lan.rx_filtered");
        return;
    }
    SimQorvCountTraffic(V.Registers(), port, pf, false, Frame);
    SimQorvTimesyncStamp(V, false, Frame);
    Deliver(V, pf, Frame, steered);
}

// A frame that reached the port from the wire (looped back or from a cable's far end);
// one with a bad CRC stops at the MAC.
void ReceiveFromWire(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc)
{
    if (BadCrc) {
        CountFrame(V, Dropped, "qorv.lan.rx_bad_crc_dropped");
        return;
    }
    thread_local std::vector<uint8_t> arrived;
    arrived.assign(Frame.begin(), Frame.end());
    Arrive(V, arrived);
}

bool VisitForWire(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work)
{
    return QorvVisit(Session, Function, Work);
}

const SimWireFamily& Wire()
{
    static const SimWireFamily family = {IsQorvFunction, VisitForWire, ReceiveFromWire};
    return family;
}
[[maybe_unused]] const bool OnTheWire = SimWireJoin(Wire());

SimWireLoopback WireLoopback(SimQorvLoopback Loopback)
{
    switch (Loopback) {
    case SimQorvLoopback::Mac:
        return SimWireLoopback::Mac;
    case SimQorvLoopback::Phy:
        return SimWireLoopback::Phy;
    case SimQorvLoopback::Switch:
        return SimWireLoopback::Switch;
    default:
        return SimWireLoopback::None;
    }
}

// A frame leaves the port (with the port VLAN its VSI inserts) onto the wire, which takes
// it back in through the port's loopback or down its cable.
void Send(SimDeviceVisit& V, uint32_t Queue, std::vector<uint8_t>& Frame)
{
    const uint32_t pf = V.Function.Function & 7;
    const uint32_t port = PfIndex(V) % std::max<uint32_t>(QorvBoard(V.Session.Host, V.Function).Ports, 1);
    SimQorvVsiTransmit(V.Registers(), pf, Frame);
    SimQorvCountTraffic(V.Registers(), port, pf, true, Frame);
    CountFrame(V, Transmitted, "qorv.lan.tx_frames");
    SimQorvTimesyncStamp(V, true, Frame);
    const SimQorvLinkBoard link = SimQorvCabledLink(V.Session, V.Function, QorvBoard(V.Session.Host, V.Function).Link);
    const SimWirePort wire{WireLoopback(QorvPortLoopback(V)), !link.Down && !link.NoMedia, SimQorvLinkMbps(link)};
    Sending sending{&V, Queue, {}};
    if (Frame.size() >= MacAddresses) {
        std::copy_n(Frame.begin() + 6, 6, sending.Source.begin());
    }
    const Sending* outer = std::exchange(SendingNow, &sending);
    const SimWireRoute route = SimWireSend(V, Wire(), wire, Frame);
    SendingNow = outer;
    switch (route) {
    case SimWireRoute::Cabled:
        V.Session.Count("qorv.lan.tx_cable");
        break;
    case SimWireRoute::Lost:
        if (!V.Function.Wire.Cable.empty()) {
            V.Session.Count("qorv.lan.tx_no_link");
        }
        break;
    default:
        break;
    }
}

// A finished frame: the checksums its first data descriptor asks for (in a tunnel a context
// before it names, those of the inner headers, and the outer IPv4 header's when the context
// asks), or the segments a segmentation context before it asks for, each with those
// checksums; then the VLAN tag of its last descriptor behind the addresses of each (the
// header lengths are the untagged frame's), and each sent.
void Finish(SimDeviceVisit& V, uint32_t Queue, std::vector<uint8_t>& Frame, uint64_t Offloads, uint64_t Last,
            uint32_t Mss, uint64_t Tunnel)
{
    const size_t mac = (Offloads >> QORV_TX_MAC_LENGTH_SHIFT & 0x7F) * 2;
    const bool tunnelled = (Tunnel >> QORV_TXC_TUNNEL_TYPE_SHIFT & QORV_TXC_TUNNEL_TYPE_MASK) != 0;
    const size_t outerIpLength = (Tunnel >> QORV_TXC_OUTER_IP_LENGTH_SHIFT & 0x7F) * 4;
    const size_t ip = tunnelled ? mac + outerIpLength + (Tunnel >> QORV_TXC_TUNNEL_LENGTH_SHIFT & 0x7F) * 2 : mac;
    const bool outerChecksum = tunnelled && (Tunnel & QORV_TXC_OUTER_IP_TYPE_MASK) == QORV_TX_IP_IPV4_CHECKSUM;
    const size_t l4 = ip + (Offloads >> QORV_TX_IP_LENGTH_SHIFT & 0x7F) * 4;
    const size_t payload = l4 + (Offloads >> QORV_TX_L4_LENGTH_SHIFT & 0xF) * 4;
    const uint64_t ipType = Offloads >> QORV_TX_IP_TYPE_SHIFT & 3;
    const uint64_t l4Type = Offloads >> QORV_TX_L4_TYPE_SHIFT & 3;
    auto send = [&](std::vector<uint8_t>& Bytes) {
        if (outerChecksum && mac + outerIpLength <= Bytes.size()) {
            SimFrameInsertChecksums(Bytes, mac, mac + outerIpLength, true, false);
        }
        if (ipType != QORV_TX_IP_IPV6 && payload <= Bytes.size()) {
            SimFrameInsertOffloads(Bytes, ip, l4, ipType == QORV_TX_IP_IPV4_CHECKSUM,
                                   l4Type == QORV_TX_L4_SCTP                           ? SimL4Checksum::Sctp
                                   : l4Type == QORV_TX_L4_TCP || l4Type == QORV_TX_L4_UDP ? SimL4Checksum::TcpUdp
                                                                                          : SimL4Checksum::None);
        }
        if ((Last & QORV_TX_INSERT_TAG) != 0 && Bytes.size() >= MacAddresses) {
            const uint16_t tag = static_cast<uint16_t>(Last >> QORV_TX_TAG_SHIFT);
            const uint8_t tagged[] = {0x81, 0x00, static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
            Bytes.insert(Bytes.begin() + MacAddresses, std::begin(tagged), std::end(tagged));
        }
        Send(V, Queue, Bytes);
    };
    std::vector<std::vector<uint8_t>> segments =
        Mss != 0 ? SimFrameSegments(Frame, {ip, l4, payload, Mss, l4Type != QORV_TX_L4_UDP})
                 : std::vector<std::vector<uint8_t>>{};
    if (segments.empty()) {
        send(Frame);
        return;
    }
    V.Session.Count("qorv.lan.tx_segmented");
    for (std::vector<uint8_t>& segment : segments) {
        send(segment);
    }
}

// The ring from the device's head to the new tail: data descriptors' buffers gathered
// into frames, each finished at its end of packet (with the segmentation context that
// came before it), done written back into descriptors that ask for a report, or the head
// into host memory.
void WalkTransmitRing(SimDeviceVisit& V, uint32_t Queue, uint32_t Tail)
{
    const std::span<uint8_t> context = Enabled(V, QORV_REG_QTX_ENA, Queue) ? Context(V, 1, Queue) : std::span<uint8_t>{};
    if (context.empty()) {
        V.Session.Count("qorv.lan.tx_ignored");
        return;
    }
    const uint64_t ring = Bits(context, QORV_TXQ_BASE) * QORV_QUEUE_BASE_UNIT;
    const uint32_t length = static_cast<uint32_t>(Bits(context, QORV_TXQ_LENGTH));
    const bool headWriteBack = Bits(context, QORV_TXQ_HEAD_WB_ENA) != 0;
    const uint64_t headAddress = Bits(context, QORV_TXQ_HEAD_WB_ADDR);
    uint32_t head = V.Get(PrivateTxHead + 4 * Queue);
    if (length == 0 || Tail >= length || head >= length) {
        V.Session.Count("qorv.lan.tx_bad_tail");
        return;
    }
    thread_local std::vector<uint8_t> frame;
    frame.clear();
    uint64_t offloads = 0;  // the frame's first data descriptor's word
    uint32_t mss = 0;       // a segmentation context's, for the frame after it
    uint64_t tunnel = 0;    // a context's tunnelling word, for the frame after it
    uint64_t burst = 0;  // bytes of the frames this walk puts into the transmit FIFO at once
    while (head != Tail) {
        const std::span<uint8_t> descriptor = V.Session.Kernel.Pool.AtPhysical(ring + uint64_t{head} * DescriptorSize,
                                                                               DescriptorSize);
        if (descriptor.empty()) {
            break;
        }
        uint64_t word = Get64(descriptor, 8);
        if ((word & QORV_TX_TYPE_MASK) == QORV_TX_TYPE_CONTEXT) {
            mss = (word & QORV_TXC_SEGMENT) != 0 ? static_cast<uint32_t>(word >> QORV_TXC_MSS_SHIFT & QORV_TXC_MSS_MASK)
                                                 : 0;
            tunnel = Get64(descriptor, 0);
        } else {
            const uint32_t size = static_cast<uint32_t>(word >> QORV_TX_SIZE_SHIFT & QORV_TX_SIZE_MASK);
            const std::span<uint8_t> data = V.Session.Kernel.Pool.AtPhysical(Get64(descriptor, 0), size);
            if (frame.empty()) {
                offloads = word;
            }
            if (!data.empty() && frame.size() + size <= LargestFrame) {
                frame.insert(frame.end(), data.begin(), data.end());
            }
            if ((word & QORV_TX_EOP) != 0) {
                burst += frame.size();
                Finish(V, Queue, frame, offloads, word, mss, tunnel);
                frame.clear();
                mss = 0;
                tunnel = 0;
            }
            if (!headWriteBack && (word & QORV_TX_RS) != 0) {
                word = (word & ~QORV_TX_TYPE_MASK) | QORV_TX_TYPE_DONE;
                Put64(descriptor, 8, word);
            }
        }
        head = head + 1 == length ? 0 : head + 1;
    }
    V.Set(PrivateTxHead + 4 * Queue, head);
    V.Set(QORV_REG_QTX_HEAD + 4 * Queue, head);
    if (burst > QORV_TX_FIFO_BYTES && !QorvBoard(V.Session.Host, V.Function).NoBackpressure) {
        V.Set(PrivateBackpressure, QORV_BACKPRESSURE_SIGNALS);
        V.Session.Count("qorv.lan.backpressure");
    }
    if (headWriteBack) {
        const std::span<uint8_t> target = V.Session.Kernel.Pool.AtPhysical(headAddress, 4);
        if (!target.empty()) {
            std::memcpy(target.data(), &head, 4);
        }
    }
}

// An enable request: the status follows after a few reads, unless a knob holds it (the
// knobs name the device's absolute queue index).
uint32_t ReadEnable(SimDeviceVisit& V, uint32_t Offset, uint32_t Queue)
{
    uint32_t value = V.Get(Offset);
    const bool requested = (value & QORV_QUEUE_REQUEST) != 0;
    const bool enabled = (value & QORV_QUEUE_ENABLED) != 0;
    if (requested == enabled) {
        return value;
    }
    const SimQorvDescription& board = QorvBoard(V.Session.Host, V.Function);
    const uint32_t absolute = QueueBase(V) + Queue;
    if ((requested && board.QueueNeverUp == absolute) || (!requested && board.QueueNeverDown == absolute)) {
        return value;
    }
    const uint32_t waits = PrivateEnableWaits + (Offset - QORV_REG_QTX_ENA) / 4 * 4;
    const uint32_t waited = V.Get(waits) + 1;
    if (waited < QORV_QUEUE_SETTLE_READS) {
        V.Set(waits, waited);
        return value;
    }
    V.Set(waits, 0);
    value = requested ? value | QORV_QUEUE_ENABLED : value & ~QORV_QUEUE_ENABLED;
    V.Set(Offset, value);
    if (!requested) {
        // A queue taken down starts again from descriptor 0.
        const bool transmit = Offset < QORV_REG_QRX_ENA;
        V.Set((transmit ? PrivateTxHead : PrivateRxHead) + 4 * Queue, 0);
    }
    return value;
}

}  // namespace

SimQorvLoopback QorvPortLoopback(SimDeviceVisit& V)
{
    return QorvPortLoopbackOf(V.Registers(), V.Session.Host, V.Function);
}

SimQorvLoopback QorvPortLoopbackOf(const SimRegisterFile& Registers, const SimHost& Host, const SimFunction& Function)
{
    return PortLoopback(Registers, QorvBoard(Host, Function).Loopback, Function.Function & 7);
}

std::optional<uint32_t> SimQorvLanRead(SimDeviceVisit& V, uint32_t Offset)
{
    switch (Offset) {
    case QORV_REG_BACKPRESSURE_SELECT: {
        const uint32_t ports = std::max<uint32_t>(QorvBoard(V.Session.Host, V.Function).Ports, 1);
        return (V.Get(Offset) & ~QORV_BACKPRESSURE_SELECT_PORT) | PfIndex(V) % ports;
    }
    case QORV_REG_BACKPRESSURE_STATUS:
        // The signal falls as soon as the FIFO drains, before anyone reads it (unless a
        // knob holds the one a burst raised).
        return (V.Get(Offset) & ~QORV_BACKPRESSURE_SIGNALS) |
               (QorvBoard(V.Session.Host, V.Function).BackpressureStuck ? V.Get(PrivateBackpressure) : 0);
    case QORV_REG_BACKPRESSURE_CONTROL:
        return V.Get(Offset) & V.Get(PrivateBackpressure);
    case QORV_REG_QUEUE_ALLOC: {
        const uint32_t base = QueueBase(V);
        return QORV_QUEUE_ALLOC_VALID | base | (base + QORV_LAN_QUEUES_PER_PF - 1) << 16;
    }
    case QORV_REG_HMC_TX_SIZE:
        return QORV_HMC_TX_SIZE_LOG2;
    case QORV_REG_HMC_RX_SIZE:
        return QORV_HMC_RX_SIZE_LOG2;
    case QORV_REG_HMC_FCOE_SIZE:
    case QORV_REG_HMC_FILTER_SIZE:
        return QORV_HMC_FCOE_SIZE_LOG2;
    case QORV_REG_HMC_QUEUE_MAX:
        return QORV_LAN_QUEUES;
    default:
        break;
    }
    for (const uint32_t base : {QORV_REG_QTX_ENA, QORV_REG_QRX_ENA}) {
        if (Offset >= base && Offset < base + 4 * QORV_LAN_QUEUES) {
            return ReadEnable(V, Offset, (Offset - base) / 4);
        }
    }
    return std::nullopt;
}

bool SimQorvLanWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset == QORV_REG_BACKPRESSURE_CONTROL) {
        V.Set(Offset, Value);
        V.Set(PrivateBackpressure, 0);
        return true;
    }
    if (Offset == QORV_REG_BACKPRESSURE_SELECT || Offset == QORV_REG_BACKPRESSURE_STATUS) {
        V.Set(Offset, Value);
        return true;
    }
    if (Offset == QORV_REG_HMC_SD_COMMAND) {
        if ((Value & QORV_HMC_SD_WRITE) != 0) {
            const uint32_t index = Value & QORV_HMC_SD_INDEX_MASK;
            V.Set(PrivateSegments + 8 * index, V.Get(QORV_REG_HMC_SD_LOW));
            V.Set(PrivateSegments + 8 * index + 4, V.Get(QORV_REG_HMC_SD_HIGH));
            V.Session.Count("qorv.hmc.segments_written");
        }
        V.Set(Offset, Value);
        return true;
    }
    for (const uint32_t base : {QORV_REG_QTX_ENA, QORV_REG_QRX_ENA}) {
        if (Offset >= base && Offset < base + 4 * QORV_LAN_QUEUES) {
            // The status bit is the device's: a write changes only the request.
            V.Set(Offset, (Value & ~QORV_QUEUE_ENABLED) | (V.Get(Offset) & QORV_QUEUE_ENABLED));
            V.Set(PrivateEnableWaits + (Offset - QORV_REG_QTX_ENA) / 4 * 4, 0);
            return true;
        }
    }
    if (Offset >= QORV_REG_QTX_TAIL && Offset < QORV_REG_QTX_TAIL + 4 * QORV_LAN_QUEUES) {
        V.Set(Offset, Value);
        WalkTransmitRing(V, (Offset - QORV_REG_QTX_TAIL) / 4, Value);
        return true;
    }
    return false;
}

std::string SimQorvLanText(const SimRegisterFile& Registers, const SimFunction& Function, uint8_t Loopback)
{
    std::string queues;
    for (uint32_t q = 0; q < QORV_LAN_QUEUES_PER_PF; q++) {
        for (const auto& [enable, tail, name] : {std::tuple{QORV_REG_QTX_ENA, QORV_REG_QTX_TAIL, "tx"},
                                                 std::tuple{QORV_REG_QRX_ENA, QORV_REG_QRX_TAIL, "rx"}}) {
            if ((Registers.Get(enable + 4 * q) & QORV_QUEUE_ENABLED) != 0) {
                queues += " " + std::string(name) + std::to_string(q) + "(tail " +
                          std::to_string(Registers.Get(tail + 4 * q)) + ")";
            }
        }
    }
    const uint32_t sent = Registers.Get(PrivateFrames + Transmitted);
    const uint32_t received = Registers.Get(PrivateFrames + Received);
    const uint32_t dropped = Registers.Get(PrivateFrames + Dropped);
    if (queues.empty() && sent == 0 && received == 0 && dropped == 0) {
        return {};
    }
    static constexpr const char* Loopbacks[] = {"none", "mac", "phy", "switch"};
    const auto loopback = static_cast<size_t>(PortLoopback(Registers, Loopback <= QorvLoopbackMax ? Loopback : 0,
                                                           Function.Function & 7));
    return "    lan: loopback " + std::string(Loopbacks[loopback]) +
           ", queues" + (queues.empty() ? std::string(" none") : queues) + ", frames sent " + std::to_string(sent) +
           ", received " + std::to_string(received) + ", dropped " + std::to_string(dropped) + "\n";
}

}  // namespace sim
