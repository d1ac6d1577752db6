// The simulated module-0 data path. A transmit tail write walks the queue's ring from the
// device's head: data descriptors' buffers gather into a frame, sent at end of packet with
// the VLAN tag, checksums, protection and congestion tag its descriptors ask for; the ring's last context
// descriptor describes the headers for the checksums and names the IPsec association;
// descriptors that ask for a report get their done bit, and
// the head goes to the head register and, when enabled, to the head write-back word. The
// port's loopback is its receive control's loopback mode (the MAC's or the transceiver's)
// or its PHY's loopback bit. An arriving frame passes the address filters and the security checks, goes to the
// queue the steering picks (traffic classes, pools, tuple filters, RSS) or to the fespo VF whose pool holds
// its address, is copied into the buffers of as many of its descriptors as the buffer size
// needs and written back in the queue's form: legacy, or extended (RFCTL) and advanced
// (SRRCTL) on the parts that have them, with the checksum errors the receive checksum
// control asks for, the hash and the security result. A fespo's VFs run their rings the
// same way from their blocks in the parent's file and transmit through the parent's port.
// Bogun runs its rings from the blocks of its oldest register layout.
#include "sim/gemra/gemra_lan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "sim/core/frame_checksum.h"
#include "sim/core/frame_fields.h"
#include "sim/core/frame_segments.h"
#include "sim/core/le_fields.h"
#include "sim/core/security_frames.h"
#include "sim/core/wire.h"
#include "sim/gemra/gemra_circuit_breaker.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_dmac.h"
#include "sim/gemra/gemra_eee.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_offload.h"
#include "sim/gemra/gemra_hardware_sriov.h"
#include "sim/gemra/gemra_hardware_media.h"
#include "sim/gemra/gemra_interconnect.h"
#include "sim/gemra/gemra_media.h"
#include "sim/gemra/gemra_phy.h"
#include "sim/gemra/gemra_phy_dsp.h"
#include "sim/gemra/gemra_qav.h"
#include "sim/gemra/gemra_rx_steer.h"
#include "sim/gemra/gemra_security.h"
#include "sim/gemra/gemra_sriov.h"
#include "sim/gemra/gemra_timesync.h"
#include "sim/gemra/gemra_wakeup.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

constexpr std::string_view TxFramesCounter = "gemra.lan.tx_frames";
constexpr std::string_view LoopbackLostCounter = "gemra.lan.loopback_lost";
constexpr std::string_view TxDisabledCounter = "gemra.lan.tx_disabled";
constexpr std::string_view TxBadTailCounter = "gemra.lan.tx_bad_tail";
constexpr std::string_view TxBadBufferCounter = "gemra.lan.tx_bad_buffer";
constexpr std::string_view TxUnfinishedCounter = "gemra.lan.tx_unfinished";
constexpr std::string_view TxSegmentedCounter = "gemra.lan.tx_segmented";
constexpr std::string_view RxVlanFilteredCounter = "gemra.lan.rx_vlan_filtered";
constexpr std::string_view RxFramesCounter = "gemra.lan.rx_frames";
constexpr std::string_view RxFilteredCounter = "gemra.lan.rx_filtered";
constexpr std::string_view RxMissedCounter = "gemra.lan.rx_missed";
constexpr std::string_view RxBadCrcCounter = "gemra.lan.rx_bad_crc_dropped";
constexpr std::string_view RxRuntCounter = "gemra.lan.rx_runt";
constexpr std::string_view RxSecurityDropCounter = "gemra.lan.rx_security_dropped";

constexpr size_t MacAddresses = 12;
constexpr size_t MinimumFrame = 14;
constexpr size_t LargestFrame = 16384;
constexpr uint32_t AdvancedFromCode = 63;
// The extended descriptors, context ones among them, from dapro (20) on.
constexpr uint32_t ExtendedFromCode = 20;

using le::Get32;
using le::Put32;

struct Descriptor {
    std::array<uint32_t, 4> Dwords{};
    uint64_t Address() const { return uint64_t{Dwords[1]} << 32 | Dwords[0]; }
};

Descriptor Load(std::span<const uint8_t> Slot)
{
    Descriptor d;
    for (size_t i = 0; i < d.Dwords.size(); i++) {
        d.Dwords[i] = Get32(Slot, 4 * i);
    }
    return d;
}

void Store(std::span<uint8_t> Slot, const Descriptor& D)
{
    for (size_t i = 0; i < D.Dwords.size(); i++) {
        Put32(Slot, 4 * i, D.Dwords[i]);
    }
}

uint32_t MacCodeOf(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr ? row->MacCode : 0;
}

uint64_t RingBase(const SimDeviceVisit& V, uint32_t Block)
{
    return uint64_t{V.Get(Block + GEMRA_Q_BASE_HIGH)} << 32 | V.Get(Block + GEMRA_Q_BASE_LOW);
}

std::span<uint8_t> Slot(SimDeviceVisit& V, uint64_t Base, uint32_t Index)
{
    return V.Session.Kernel.Pool.AtPhysical(Base + uint64_t{Index} * GEMRA_DESCRIPTOR_SIZE, GEMRA_DESCRIPTOR_SIZE);
}

void Add(SimDeviceVisit& V, uint32_t Register, uint32_t By = 1) { V.Set(Register, V.Get(Register) + By); }

void Add64(SimDeviceVisit& V, uint32_t Low, uint64_t By)
{
    const uint64_t value = (uint64_t{V.Get(Low + 4)} << 32 | V.Get(Low)) + By;
    V.Set(Low, static_cast<uint32_t>(value));
    V.Set(Low + 4, static_cast<uint32_t>(value >> 32));
}

SimWireLoopback PortLoopback(const SimDeviceVisit& V)
{
    const uint32_t mode = V.Get(GEMRA_RCTL) >> GEMRA_RCTL_LOOPBACK_SHIFT & GEMRA_RCTL_LOOPBACK_MASK;
    if (mode == GEMRA_RCTL_LOOPBACK_MAC) {
        return SimWireLoopback::Mac;
    }
    // Both receive-control loopback bits, or a SerDes board's looped SerDes, turn the
    // transmit lane back into the receive lane.
    if (mode == GEMRA_RCTL_LOOPBACK_TRANSCEIVER ||
        ((V.Get(GEMRA_SCTL) & GEMRA_SCTL_LOOPBACK) != 0 && GemraMediaBoardOf(V.Function.DeviceId) != nullptr)) {
        return SimWireLoopback::Transceiver;
    }
    // The chipset LANs loop back inside their MAC-PHY interconnect.
    if (const SimWireLoopback interconnect = GemraInterconnectLoopback(V); interconnect != SimWireLoopback::None) {
        return interconnect;
    }
    return !V.Function.Gemra.PhyAbsent && GemraPhyInLoopback(V) ? SimWireLoopback::Phy : SimWireLoopback::None;
}

// The port's link: the PHY's, or the board's link knob without a PHY (at no known speed).
GemraPhyLink PortLink(const SimDeviceVisit& V)
{
    return V.Function.Gemra.PhyAbsent ? GemraPhyLink{V.Function.LinkUp, 0, true} : GemraPhyLinkOf(V);
}

const SimWireFamily& Wire();

// ---- transmit ----

// The last context descriptor a ring carried stays in force for the data descriptors
// after it, across tail writes: kept in the device's file by the ring's register block
// (the port's own below 1 MiB, a VF's in its file above GEMRA_VF_FILE_BASE).
constexpr uint32_t ContextStore = 0x70000000;  // + ring key * 4 + dword

uint32_t ContextWord(uint32_t Block, uint32_t Dword)
{
    const uint32_t ring = (Block & 0xFFFFF) | (Block >= GEMRA_VF_FILE_BASE ? 1u << 20 : 0);
    return ContextStore + ring * 4 + Dword;
}

Descriptor LoadContext(const SimDeviceVisit& V, uint32_t Block)
{
    Descriptor d;
    for (uint32_t i = 0; i < d.Dwords.size(); i++) {
        d.Dwords[i] = V.Get(ContextWord(Block, i));
    }
    return d;
}

void StoreContext(SimDeviceVisit& V, uint32_t Block, const Descriptor& D)
{
    for (uint32_t i = 0; i < D.Dwords.size(); i++) {
        V.Set(ContextWord(Block, i), D.Dwords[i]);
    }
}

// The headers a context descriptor describes, for the data descriptors after it, and the
// segmentation it asks for.
struct TxContext {
    size_t IpStart = 0;
    size_t L4Start = 0;
    size_t HeaderEnd = 0;
    size_t Mss = 0;
    bool Tcp = false;
    size_t IpEnd = 0;  // past the IPv4 header; 0: the header's own length
};

bool IsContext(uint32_t Code, uint32_t Command)
{
    if ((Command & GEMRA_TXD_EXTENDED) == 0 || Code < ExtendedFromCode) {
        return false;
    }
    const uint32_t type = Command >> GEMRA_TXD_TYPE_SHIFT & GEMRA_TXD_TYPE_MASK;
    return type == (Code >= AdvancedFromCode ? GEMRA_TXD_TYPE_CONTEXT_ADVANCED : GEMRA_TXD_TYPE_CONTEXT_EXTENDED);
}

TxContext ContextOf(uint32_t Code, const Descriptor& D)
{
    const size_t headers = D.Dwords[3] >> GEMRA_TXC_HEADER_LENGTH_SHIFT & GEMRA_TXC_HEADER_LENGTH_MASK;
    const size_t mss = D.Dwords[3] >> GEMRA_TXC_MSS_SHIFT;
    if (Code >= AdvancedFromCode) {
        const size_t mac = D.Dwords[0] >> GEMRA_TXC_MAC_LENGTH_SHIFT & GEMRA_TXC_MAC_LENGTH_MASK;
        const size_t l4 = mac + (D.Dwords[0] & GEMRA_TXC_IP_LENGTH_MASK);
        return {mac, l4, l4 + headers, mss, (D.Dwords[2] & GEMRA_TXC_TCP_ADVANCED) != 0, l4};
    }
    const size_t ipEnd = D.Dwords[0] >> GEMRA_TXC_IP_END_SHIFT;
    return {D.Dwords[0] & GEMRA_TXC_START_MASK, D.Dwords[1] & GEMRA_TXC_START_MASK, headers, mss,
            (D.Dwords[2] & GEMRA_TXC_TCP_EXTENDED) != 0, ipEnd != 0 ? ipEnd + 1 : 0};
}

// A data descriptor of the extended forms asks for its frame to be cut into segments.
bool Segmenting(uint32_t Code, const Descriptor& Last)
{
    return (Last.Dwords[2] & (Code >= AdvancedFromCode ? GEMRA_TXD_SEGMENT_ADVANCED : GEMRA_TXD_SEGMENT_EXTENDED)) != 0;
}

// A frame leaves the port, counted on both statistics sides that apply.
void Emit(SimDeviceVisit& V, std::vector<uint8_t>& Frame, std::optional<uint32_t> Vf)
{
    if (GemraCircuitBreakerTakesTransmit(V, Frame)) {
        return;  // the manageability side has it: it never reaches the port
    }
    V.Session.Count(TxFramesCounter);
    Add(V, GEMRA_STAT_TOTAL_TX);
    Add(V, GEMRA_STAT_GOOD_TX);
    Add64(V, GEMRA_STAT_GOOD_TX_OCTETS, Frame.size());
    if (Vf) {
        GemraCountVfTraffic(V, *Vf, GEMRA_VF_GPTC, 1);
        GemraCountVfTraffic(V, *Vf, GEMRA_VF_GOTC, static_cast<uint32_t>(Frame.size()));
    }
    GemraTimesyncFrameSent(V, Frame);
    const GemraPhyLink link = PortLink(V);
    const SimWireLoopback loopback = PortLoopback(V);
    if (loopback != SimWireLoopback::None && V.Function.Gemra.GemraLoopbackLost) {
        V.Session.Count(LoopbackLostCounter);  // lost inside the port's loop
    } else {
        SimWireSend(V, Wire(), {loopback, link.Up, link.Speed}, Frame);
    }
    GemraEeeFrameSent(V);
}

// With congestion notification on, a marked data descriptor's frame gets the CM tag after
// its addresses and 802.1Q tags: the filter control's EtherType and the complement of the
// transmit queue's number.
void InsertBcnTag(const SimDeviceVisit& V, const Descriptor& Last, uint32_t Block, std::vector<uint8_t>& Frame)
{
    if ((V.Get(GEMRA_BCN_CONTROL) & GEMRA_BCN_ENABLE) == 0 || (Last.Dwords[3] & GEMRA_TXD_BCN_MARK) == 0) {
        return;
    }
    uint32_t queue = 0;
    while (queue < GEMRA_QUEUES && GemraTxBlock(queue) != Block) {
        queue++;
    }
    const uint16_t etherType = static_cast<uint16_t>(V.Get(GEMRA_BCN_FILTER_CONTROL) >> GEMRA_BCN_ETHERTYPE_SHIFT);
    SimFrameInsertTag(Frame, etherType, static_cast<uint16_t>(~queue & GEMRA_BCN_QUEUE_MASK));
}

// The frame is done: the legacy tag inserted; in the extended forms cut into the segments
// the context's segment size asks for, and each (or the whole frame) given the checksums,
// the protection and the congestion tag its descriptors ask for.
void Send(SimDeviceVisit& V, uint32_t Block, const Descriptor& Last, bool Extended, const Descriptor& ContextDescriptor,
          std::vector<uint8_t>& Frame, std::optional<uint32_t> Vf)
{
    const uint32_t code = MacCodeOf(V);
    const TxContext context = ContextOf(code, ContextDescriptor);
    if (!Extended && (Last.Dwords[2] & GEMRA_TXD_VLE) != 0 && Frame.size() >= MacAddresses) {
        const uint16_t tag = static_cast<uint16_t>(Last.Dwords[3] >> GEMRA_TXD_TAG_SHIFT);
        const uint8_t tagged[] = {0x81, 0x00, static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag)};
        Frame.insert(Frame.begin() + MacAddresses, std::begin(tagged), std::end(tagged));
    }
    const bool ip = Extended && (Last.Dwords[3] & GEMRA_TXD_INSERT_IP_CHECKSUM) != 0;
    const bool l4 = Extended && (Last.Dwords[3] & GEMRA_TXD_INSERT_L4_CHECKSUM) != 0;
    auto finish = [&](std::vector<uint8_t>& Bytes) {
        // A context without a transport start (an IPv4-only frame) still has the IP header's
        // sum inserted, up to the header's end that the context names.
        if ((ip || l4) && context.L4Start != 0) {
            SimFrameInsertChecksums(Bytes, context.IpStart, context.L4Start, ip, l4);
        } else if (ip && context.IpStart != 0) {
            const size_t end = context.IpEnd != 0 ? std::min(context.IpEnd, Bytes.size()) : Bytes.size();
            SimFrameInsertChecksums(Bytes, context.IpStart, end, true, false);
        }
        if (Extended) {
            GemraSecurityTransmit(V, Last.Dwords, ContextDescriptor.Dwords, Bytes);
            InsertBcnTag(V, Last, Block, Bytes);
        }
        Emit(V, Bytes, Vf);
    };
    std::vector<std::vector<uint8_t>> segments;
    if (Extended && Segmenting(code, Last)) {
        segments = SimFrameSegments(Frame, {context.IpStart, context.L4Start, context.HeaderEnd, context.Mss, context.Tcp});
    }
    if (segments.empty()) {
        finish(Frame);
        return;
    }
    V.Session.Count(TxSegmentedCounter);
    for (uint32_t index = 0; index < segments.size(); index++) {
        SimIpSecAdvanceSegment(segments[index], context.IpStart, index);
        finish(segments[index]);
    }
}

void WriteHeadBack(SimDeviceVisit& V, uint32_t Block, uint32_t Head)
{
    V.Set(Block + GEMRA_Q_HEAD, Head);
    const uint32_t writeBack = V.Get(Block + GEMRA_Q_HEAD_WB_LOW);
    if ((writeBack & GEMRA_HEAD_WB_ENABLE) != 0) {
        const uint64_t address = uint64_t{V.Get(Block + GEMRA_Q_HEAD_WB_HIGH)} << 32 | (writeBack & ~3u);
        if (const std::span<uint8_t> word = V.Session.Kernel.Pool.AtPhysical(address, 4); !word.empty()) {
            Put32(word, 0, Head);
        }
    }
}

// Walks the ring to Tail; the frames it sent.
uint32_t WalkTransmitRing(SimDeviceVisit& V, uint32_t Block, uint32_t Tail, std::optional<uint32_t> Vf)
{
    if (V.Get(Block + GEMRA_Q_HEAD) == Tail) {
        return 0;  // nothing new: a ring being programmed
    }
    if ((V.Get(GEMRA_TCTL) & GEMRA_TCTL_ENABLE) == 0) {
        V.Session.Count(TxDisabledCounter);
        return 0;
    }
    const uint32_t count = V.Get(Block + GEMRA_Q_LENGTH) / GEMRA_DESCRIPTOR_SIZE;
    uint32_t head = V.Get(Block + GEMRA_Q_HEAD);
    if (count == 0 || Tail >= count || head >= count) {
        V.Session.Count(TxBadTailCounter);
        return 0;
    }
    uint32_t sent = 0;
    const uint32_t code = MacCodeOf(V);
    const uint64_t base = RingBase(V, Block);
    thread_local std::vector<uint8_t> frame;
    frame.clear();
    while (head != Tail) {
        const std::span<uint8_t> slot = Slot(V, base, head);
        if (slot.empty()) {
            V.Session.Count(TxBadBufferCounter);
            break;
        }
        Descriptor d = Load(slot);
        const uint32_t command = d.Dwords[2];
        if (IsContext(code, command)) {
            StoreContext(V, Block, d);
        } else {
            const uint32_t size = command & GEMRA_TXD_LENGTH_MASK;
            const std::span<uint8_t> data = V.Session.Kernel.Pool.AtPhysical(d.Address(), size);
            if (data.size() != size) {
                V.Session.Count(TxBadBufferCounter);
            } else if (frame.size() + size <= LargestFrame) {
                frame.insert(frame.end(), data.begin(), data.end());
            }
            if ((command & GEMRA_TXD_EOP) != 0) {
                Send(V, Block, d, code >= ExtendedFromCode && (command & GEMRA_TXD_EXTENDED) != 0, LoadContext(V, Block),
                     frame, Vf);
                frame.clear();
                sent++;
            }
        }
        if ((command & GEMRA_TXD_RS) != 0) {
            d.Dwords[3] |= GEMRA_TXD_DONE;
            Store(slot, d);
        }
        head = head + 1 == count ? 0 : head + 1;
    }
    if (!frame.empty()) {
        V.Session.Count(TxUnfinishedCounter);
    }
    WriteHeadBack(V, Block, head);
    return sent;
}

// The transmit queue whose tail Offset is on the generation of MAC code Code, or none.
bool TransmitTailQueue(uint32_t Code, uint32_t Offset, uint32_t* Queue)
{
    for (uint32_t queue = 0; queue < GEMRA_QUEUES; queue++) {
        if (Offset == GemraTxBlockOf(Code, queue) + GEMRA_Q_TAIL) {
            *Queue = queue;
            return true;
        }
    }
    return false;
}

// ---- receive ----

struct Arrival {
    std::span<const uint8_t> Bytes;
    uint16_t Tag = 0;
    bool Tagged = false;
    bool BadCrc = false;
    uint32_t Checksums = 0;  // SimFrame*ChecksumBad bits the checksum control reports
    uint32_t Checked = 0;    // GEMRA_RXD_*_CHECKED bits of the checksums it looked at
    uint32_t PacketType = 0;  // the advanced write-back's packet-type bits
    GemraRxVerdict Steering{};
    GemraRxSecurity Security{};
    bool HashReported = false;  // the hash in place of the packet checksum
};

// The IP protocol of an IPv4 frame (behind up to two 802.1Q tags); nullopt for another frame.
std::optional<uint8_t> Ipv4Protocol(std::span<const uint8_t> Frame)
{
    size_t at = MacAddresses;
    for (int tags = 0; tags < 2 && at + 4 <= Frame.size() && (Frame[at] << 8 | Frame[at + 1]) == 0x8100; tags++) {
        at += 4;
    }
    if (at + 2 + 20 > Frame.size() || (Frame[at] << 8 | Frame[at + 1]) != 0x0800 || Frame[at + 2] >> 4 != 4) {
        return std::nullopt;
    }
    return Frame[at + 2 + 9];
}

bool IsSctp(std::span<const uint8_t> Frame)
{
    constexpr uint8_t Sctp = 132;
    return Ipv4Protocol(Frame) == Sctp;
}

// The checksums the receive checksum control looks at in a frame: the header of an IPv4
// frame, and the TCP or UDP checksum of its datagram.
uint32_t CheckedChecksums(std::span<const uint8_t> Frame, uint32_t Control)
{
    const std::optional<uint8_t> ipv4 = Ipv4Protocol(Frame);
    if (!ipv4) {
        return 0;
    }
    constexpr uint8_t Tcp = 6;
    constexpr uint8_t Udp = 17;
    const uint8_t protocol = *ipv4;
    return ((Control & GEMRA_RXCSUM_IP) != 0 ? GEMRA_RXD_IP_CHECKED : 0) |
           ((Control & GEMRA_RXCSUM_L4) != 0 && (protocol == Tcp || protocol == Udp) ? GEMRA_RXD_L4_CHECKED : 0);
}

bool Advanced(const SimDeviceVisit& V, uint32_t Code, uint32_t Block)
{
    if (Code >= AdvancedFromCode) {
        return (V.Get(Block + GEMRA_Q_SPLIT) >> GEMRA_SRRCTL_TYPE_SHIFT & GEMRA_SRRCTL_TYPE_MASK) ==
               GEMRA_SRRCTL_ADVANCED;
    }
    return Code >= ExtendedFromCode && (V.Get(GEMRA_RFCTL) & GEMRA_RFCTL_EXTENDED) != 0;
}

// The receive buffer's size: the split control's on the parts that have one, else the
// receive control's size field.
uint32_t BufferBytes(const SimDeviceVisit& V, uint32_t Code, uint32_t Block)
{
    const uint32_t kib = Code >= AdvancedFromCode ? V.Get(Block + GEMRA_Q_SPLIT) & GEMRA_SRRCTL_BUFFER_MASK : 0;
    if (kib != 0) {
        return kib * 1024;
    }
    const uint32_t control = V.Get(GEMRA_RCTL);
    const uint32_t field = control >> GEMRA_RCTL_SIZE_SHIFT & GEMRA_RCTL_SIZE_MASK;
    constexpr uint32_t plain[] = {2048, 1024, 512, 256};
    constexpr uint32_t extended[] = {2048, 16384, 8192, 4096};
    return (control & GEMRA_RCTL_SIZE_EXTENSION) != 0 ? extended[field] : plain[field];
}

void WriteBack(Descriptor& D, bool IsAdvanced, uint32_t Length, bool Last, const Arrival& A)
{
    const uint32_t status = GEMRA_RXD_DONE | (Last ? GEMRA_RXD_EOP | A.Checked : 0) | (Last && A.Tagged ? GEMRA_RXD_VLAN : 0);
    const uint32_t tag = Last && A.Tagged ? uint32_t{A.Tag} << GEMRA_RXD_TAG_SHIFT : 0;
    const bool ipBad = Last && (A.Checksums & SimFrameIpChecksumBad) != 0;
    const bool l4Bad = Last && (A.Checksums & SimFrameL4ChecksumBad) != 0;
    const bool crcBad = Last && A.BadCrc;
    if (!IsAdvanced) {
        const uint32_t errors = (crcBad ? GEMRA_RXD_LEGACY_CRC : 0) | (ipBad ? GEMRA_RXD_LEGACY_IP : 0) |
                                (l4Bad ? GEMRA_RXD_LEGACY_L4 : 0);
        D.Dwords[2] = Length;
        D.Dwords[3] = status | errors << GEMRA_RXD_LEGACY_ERROR_SHIFT | tag;
        return;
    }
    const uint32_t errors = (crcBad ? GEMRA_RXD_ADVANCED_CRC : 0) | (ipBad ? GEMRA_RXD_ADVANCED_IP : 0) |
                            (l4Bad ? GEMRA_RXD_ADVANCED_L4 : 0);
    D.Dwords[0] = Last ? A.Security.Dword0 | (A.Steering.HashType & GEMRA_RXD_HASH_TYPE_MASK) | A.PacketType : 0;
    D.Dwords[1] = Last && A.Steering.HashType != 0 && A.HashReported ? A.Steering.Hash : 0;
    D.Dwords[2] = status | errors << GEMRA_RXD_ADVANCED_ERROR_SHIFT | (Last ? A.Security.Dword2 : 0);
    D.Dwords[3] = Length | tag;
}

// The frame into the ring whose registers start at Block; false when it cannot take it.
bool Post(SimDeviceVisit& V, uint32_t Block, const Arrival& A)
{
    const uint32_t block = Block;
    const uint32_t count = V.Get(block + GEMRA_Q_LENGTH) / GEMRA_DESCRIPTOR_SIZE;
    if (count == 0) {
        return false;
    }
    const uint32_t code = MacCodeOf(V);
    uint32_t head = V.Get(block + GEMRA_Q_HEAD);
    const uint32_t tail = V.Get(block + GEMRA_Q_TAIL);
    const uint32_t buffer = BufferBytes(V, code, block);
    const uint32_t needed = std::max<uint32_t>(1, static_cast<uint32_t>((A.Bytes.size() + buffer - 1) / buffer));
    if (head >= count || tail >= count || (tail + count - head) % count < needed) {
        return false;
    }
    const bool advanced = Advanced(V, code, block);
    const uint64_t base = RingBase(V, block);
    for (uint32_t part = 0; part < needed; part++) {
        const std::span<uint8_t> slot = Slot(V, base, head);
        if (slot.empty()) {
            return false;
        }
        Descriptor d = Load(slot);
        const size_t at = size_t{part} * buffer;
        const uint32_t length = static_cast<uint32_t>(std::min<size_t>(buffer, A.Bytes.size() - at));
        if (const std::span<uint8_t> into = V.Session.Kernel.Pool.AtPhysical(d.Address(), length); into.size() == length) {
            std::copy_n(A.Bytes.begin() + static_cast<std::ptrdiff_t>(at), length, into.begin());
        }
        WriteBack(d, advanced, length, part + 1 == needed, A);
        Store(slot, d);
        head = head + 1 == count ? 0 : head + 1;
    }
    V.Set(block + GEMRA_Q_HEAD, head);
    return true;
}

// The address filters: broadcast when accepted, group addresses in multicast promiscuous
// mode, an individual address in unicast promiscuous mode, and any address held by a valid
// receive-address entry (the exact filters take group addresses too).
bool Accepted(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    const uint32_t control = V.Get(GEMRA_RCTL);
    const bool broadcast = std::all_of(Frame.begin(), Frame.begin() + 6, [](uint8_t B) { return B == 0xFF; });
    if (broadcast) {
        return (control & GEMRA_RCTL_BROADCAST) != 0;
    }
    if ((Frame[0] & 1) != 0) {
        return (control & GEMRA_RCTL_MULTICAST_PROMISCUOUS) != 0 || GemraReceiveAddressHolds(V, Frame.data());
    }
    if ((control & GEMRA_RCTL_UNICAST_PROMISCUOUS) != 0) {
        return true;
    }
    return GemraReceiveAddressHolds(V, Frame.data());
}

bool Tagged(std::span<const uint8_t> Frame)
{
    return Frame.size() >= MinimumFrame + 4 && (Frame[MacAddresses] << 8 | Frame[MacAddresses + 1]) == GEMRA_VLAN_ETHERTYPE;
}

// With the VLAN filter on, a tagged frame comes in only on a VLAN whose filter-table bit is set.
bool VlanAdmitted(const SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    if ((V.Get(GEMRA_RCTL) & GEMRA_RCTL_VLAN_FILTER) == 0 || !Tagged(Frame)) {
        return true;
    }
    const uint32_t vlan = (Frame[MacAddresses + 2] << 8 | Frame[MacAddresses + 3]) & GEMRA_VLAN_ID_MASK;
    const uint32_t table = MacCodeOf(V) == GEMRA_OLDEST_LAYOUT_CODE ? GEMRA_VFTA_OLDEST : GEMRA_VFTA;
    return (V.Get(table + 4 * (vlan / 32)) >> (vlan % 32) & 1) != 0;
}

void CountReceived(SimDeviceVisit& V, std::span<const uint8_t> Frame)
{
    V.Session.Count(RxFramesCounter);
    Add(V, GEMRA_STAT_GOOD_RX);
    Add64(V, GEMRA_STAT_GOOD_RX_OCTETS, Frame.size());
    const bool broadcast = std::all_of(Frame.begin(), Frame.begin() + 6, [](uint8_t B) { return B == 0xFF; });
    if (broadcast) {
        Add(V, GEMRA_STAT_BROADCAST_RX);
    } else if ((Frame[0] & 1) != 0) {
        Add(V, GEMRA_STAT_MULTICAST_RX);
    }
}

bool VisitForWire(SimSession& Session, const SimFunction& Function, const std::function<void(SimDeviceVisit&)>& Work)
{
    return GemraVisitDevice(Session, Function, nullptr, Work);
}

const SimWireFamily& Wire()
{
    static const SimWireFamily family = {IsGemraFunction, VisitForWire, GemraLanReceive};
    return family;
}
[[maybe_unused]] const bool OnTheWire = SimWireJoin(Wire());

}  // namespace

bool GemraLanRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    const uint32_t code = MacCodeOf(V);
    if (Offset == GemraRxBlockOf(code, 0) + GEMRA_Q_TAIL) {
        // Descriptors handed back: the PHY's DSP may have more of a capture to deliver.
        V.Set(Offset, Value);
        GemraDspFeed(V);
        return true;
    }
    uint32_t queue = 0;
    if (!TransmitTailQueue(code, Offset, &queue)) {
        return false;
    }
    if (GemraQavTailWritten(V, queue, Value)) {
        return true;  // the scheduler launches the frames on its clock
    }
    if (GemraDmacTailWritten(V, queue, Value)) {
        return true;  // coalescing fetches them when its window ends
    }
    V.Set(Offset, Value);
    GemraQavCountSent(V, queue, WalkTransmitRing(V, GemraTxBlockOf(code, queue), Value, std::nullopt));
    return true;
}

uint32_t GemraLanTransmitRing(SimDeviceVisit& V, uint32_t Block, uint32_t Tail, std::optional<uint32_t> Vf)
{
    return WalkTransmitRing(V, Block, Tail, Vf);
}

bool GemraLanReceiveFits(const SimDeviceVisit& V, size_t Bytes)
{
    const uint32_t code = MacCodeOf(V);
    const uint32_t block = GemraRxBlockOf(code, 0);
    const uint32_t count = V.Get(block + GEMRA_Q_LENGTH) / GEMRA_DESCRIPTOR_SIZE;
    if (count == 0 || (V.Get(GEMRA_RCTL) & GEMRA_RCTL_ENABLE) == 0) {
        return false;
    }
    const uint32_t head = V.Get(block + GEMRA_Q_HEAD);
    const uint32_t tail = V.Get(block + GEMRA_Q_TAIL);
    const uint32_t buffer = BufferBytes(V, code, block);
    const uint32_t needed = std::max<uint32_t>(1, static_cast<uint32_t>((Bytes + buffer - 1) / buffer));
    return head < count && tail < count && (tail + count - head) % count >= needed;
}

void GemraLanReceive(SimDeviceVisit& V, std::span<const uint8_t> Frame, bool BadCrc)
{
    Add(V, GEMRA_STAT_TOTAL_RX);
    if (Frame.size() < MinimumFrame) {
        V.Session.Count(RxRuntCounter);
        return;
    }
    GemraWakeUpReceived(V, Frame);
    if ((V.Get(GEMRA_RCTL) & GEMRA_RCTL_ENABLE) == 0 || !Accepted(V, Frame)) {
        V.Session.Count(RxFilteredCounter);
        return;
    }
    if (BadCrc) {
        Add(V, GEMRA_STAT_CRC_ERRORS);
        if ((V.Get(GEMRA_RCTL) & GEMRA_RCTL_STORE_BAD) == 0) {
            V.Session.Count(RxBadCrcCounter);
            return;
        }
    }
    if (!VlanAdmitted(V, Frame)) {
        V.Session.Count(RxVlanFilteredCounter);
        return;
    }
    if (GemraCircuitBreakerTakesReceive(V, Frame)) {
        CountReceived(V, Frame);  // the MAC took it in good order; the host never sees it
        return;
    }
    thread_local std::vector<uint8_t> plain;
    Arrival arrival{Frame, 0, false, BadCrc, 0};
    arrival.Security = GemraSecurityReceive(V, Frame, plain);
    if (arrival.Security.Drop) {
        V.Session.Count(RxSecurityDropCounter);
        return;
    }
    if (arrival.Security.Rewritten) {
        arrival.Bytes = plain;
    }
    const uint32_t checksums = V.Get(GEMRA_RXCSUM);
    const uint32_t errors = SimFrameChecksumErrors(arrival.Bytes);
    arrival.Checksums = ((checksums & GEMRA_RXCSUM_IP) != 0 ? errors & SimFrameIpChecksumBad : 0) |
                        ((checksums & GEMRA_RXCSUM_L4) != 0 ? errors & SimFrameL4ChecksumBad : 0);
    arrival.Checked = CheckedChecksums(arrival.Bytes, checksums);
    if (MacCodeOf(V) >= GEMRA_SCTP_FROM_CODE && IsSctp(arrival.Bytes)) {
        // From fetru on an SCTP packet is named as such; its CRC is checked when asked.
        arrival.PacketType = GEMRA_RXD_ADVANCED_SCTP;
        if ((checksums & GEMRA_RXCSUM_SCTP) != 0) {
            arrival.Checked |= GEMRA_RXD_L4_CHECKED;
            arrival.Checksums |= SimFrameSctpCrcBad(arrival.Bytes) ? SimFrameL4ChecksumBad : 0;
        }
    }
    arrival.HashReported = (checksums & GEMRA_RXCSUM_HASH) != 0;
    arrival.Steering = GemraRxSteer(V, arrival.Bytes);
    arrival.PacketType |= arrival.Steering.PacketType;
    // In VLAN mode the tag leaves the frame for its descriptor, once the steering saw it.
    thread_local std::vector<uint8_t> stripped;
    if ((V.Get(GEMRA_CTRL) & GEMRA_CTRL_VLAN_MODE) != 0 && Tagged(arrival.Bytes)) {
        arrival.Tag = static_cast<uint16_t>(arrival.Bytes[MacAddresses + 2] << 8 | arrival.Bytes[MacAddresses + 3]);
        arrival.Tagged = true;
        stripped.assign(arrival.Bytes.begin(), arrival.Bytes.begin() + MacAddresses);
        stripped.insert(stripped.end(), arrival.Bytes.begin() + MacAddresses + 4, arrival.Bytes.end());
        arrival.Bytes = stripped;
    }
    const std::optional<uint32_t> vf = GemraVfReceiverOf(V, arrival.Bytes);
    // With VFs on the pools are theirs: what no VF takes is the parent's, on its first queue.
    const uint32_t queue = GemraVfsEnabled(V) ? 0 : arrival.Steering.Queue;
    const bool posted = vf ? Post(V, GemraVfRegister(*vf, GemraRxBlock(0)), arrival)
                           : queue < GEMRA_QUEUES && Post(V, GemraRxBlockOf(MacCodeOf(V), queue), arrival);
    if (!posted) {
        V.Session.Count(RxMissedCounter);
        Add(V, GEMRA_STAT_MISSED);
        return;
    }
    GemraTimesyncFrameReceived(V, Frame);
    CountReceived(V, Frame);
    if (vf) {
        GemraCountVfTraffic(V, *vf, GEMRA_VF_GPRC, 1);
        GemraCountVfTraffic(V, *vf, GEMRA_VF_GORC, static_cast<uint32_t>(Frame.size()));
        if ((Frame[0] & 1) != 0) {
            GemraCountVfTraffic(V, *vf, GEMRA_VF_MPRC, 1);
        }
    }
}

void GemraLanDeliver(SimSession& Session)
{
    SimWireDeliverPending(Session);
}

}  // namespace sim
