// Module 0's offload features through the public dispatchers on the simulated adapters,
// frames through the MAC loopback: the capabilities and counts by MAC code, link
// encryption and IPsec on the SR-IOV parent (the receive table's bounded busy waits and
// the delete walk), the IPsec transmit context and the frames it seals, the tuple filters, RSS and the receive-address pools choosing the
// receive queue, the checksum errors the checksum control asks for, congestion
// notification, the wake-up registers and the packet context.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module0/gemrix_offload.h"
#include "adapters/module0/gemrix_queue.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelrsskey.h"
#include "kel/src/kelslotrecords.h"
#include "sim/core/frame_checksum.h"
#include "sim/core/frame_fields.h"
#include "sim/core/security_frames.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_offload.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_offload_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t VeldaBus = 0x19;
constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint8_t SkelBus = 0x22;
constexpr uint8_t BogunBus = 0x2B;
constexpr KEL_STATUS NoResource = 0xC86A2014;
constexpr KEL_STATUS NotImplemented = 0xC86A0003;
constexpr KEL_STATUS Unavailable = 0xC86A2026;
constexpr KEL_STATUS TimedOut = 0xC86A0004;
constexpr uint32_t EndOfPacket = 1;
constexpr uint32_t MacLoopback = 1u << sim::GEMRA_RCTL_LOOPBACK_SHIFT;
constexpr uint32_t ModeLinkEncryption = 0x4000;
constexpr uint32_t ModeIpSec = 0x8000;
constexpr uint32_t ModeBcn = 0x80000;
constexpr uint32_t ModeRss = 0x1000000;
constexpr uint32_t ModeTuple = 0x4000000;

// A broadcast IPv4 frame from Source to Destination (dotted bytes) with its IP header
// checksum, carrying Protocol with the two ports first (and a right TCP or UDP checksum,
// which the receive checksum control checks from reset on).
std::vector<uint8_t> Ipv4Frame(uint8_t Protocol, const uint8_t (&Source)[4], const uint8_t (&Destination)[4],
                               uint16_t SourcePort, uint16_t DestinationPort, size_t Payload = 64)
{
    std::vector<uint8_t> frame(14 + 20 + Payload);
    std::fill_n(frame.begin(), 6, 0xFF);
    frame[12] = 0x08;
    const size_t ip = 14;
    frame[ip] = 0x45;
    const size_t total = 20 + Payload;
    frame[ip + 2] = static_cast<uint8_t>(total >> 8);
    frame[ip + 3] = static_cast<uint8_t>(total);
    frame[ip + 8] = 64;
    frame[ip + 9] = Protocol;
    std::copy(std::begin(Source), std::end(Source), frame.begin() + ip + 12);
    std::copy(std::begin(Destination), std::end(Destination), frame.begin() + ip + 16);
    frame[ip + 20] = static_cast<uint8_t>(SourcePort >> 8);
    frame[ip + 21] = static_cast<uint8_t>(SourcePort);
    frame[ip + 22] = static_cast<uint8_t>(DestinationPort >> 8);
    frame[ip + 23] = static_cast<uint8_t>(DestinationPort);
    for (size_t i = ip + 24; i < frame.size(); i++) {
        frame[i] = static_cast<uint8_t>(i);
    }
    sim::SimFrameInsertChecksums(frame, ip, ip + 20, true, true);
    return frame;
}

constexpr uint8_t HostA[4] = {10, 0, 0, 1};
constexpr uint8_t HostB[4] = {10, 0, 0, 2};

class GemrixOffloadTest : public GemrixHostTest {
protected:
    // The port open for transmit/receive with advanced descriptors, frames looped back at
    // the MAC, the first Queues receive queues set up.
    void Bring(uint8_t Bus, uint32_t Queues = 1)
    {
        ASSERT_EQ(Initialize(Bus, 0, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, 1), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        for (uint32_t queue = Queues; queue-- > 0;) {
            ASSERT_EQ(KelSetCurrentRxQueue(Handle, queue), KEL_SUCCESS);
        }
        uint32_t control = 0;
        ASSERT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_RCTL, &control), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_RCTL, control | MacLoopback), KEL_SUCCESS);
    }
    uint32_t Reg(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, Offset, &value), KEL_SUCCESS);
        return value;
    }
    void Send(const std::vector<uint8_t>& Frame)
    {
        ASSERT_EQ(KelTransmitData(Handle, Frame.data(), static_cast<uint32_t>(Frame.size()), nullptr), KEL_SUCCESS);
    }
    // The frame in one advanced data descriptor of its own, asking for no offload: it
    // leaves as it is whatever the offload mode.
    void SendAsIs(const std::vector<uint8_t>& Frame)
    {
        const uint32_t descriptor[4] = {0, 0, 0x2B300000, 0};
        ASSERT_EQ(KelTransmitDataAndDescriptor(Handle, Frame.data(), static_cast<uint32_t>(Frame.size()), nullptr,
                                               descriptor),
                  KEL_SUCCESS);
    }
    KEL_GEMRIX_TX_QUEUE TxRecord()
    {
        KEL_GEMRIX_TX_QUEUE record{};
        EXPECT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &record), KEL_SUCCESS);
        return record;
    }
    // The descriptor Back places before the transmit ring's next to use (the ring is the
    // simulated kernel's memory).
    std::array<uint32_t, 4> Posted(uint32_t Back)
    {
        const KEL_GEMRIX_TX_QUEUE record = TxRecord();
        const uint32_t index = (record.NextToUse + record.DescriptorCount - Back) % record.DescriptorCount;
        const auto slot = reinterpret_cast<uint64_t>(record.Ring) + 16 * uint64_t{index};
        std::array<uint32_t, 4> d{};
        std::memcpy(d.data(), Session().Kernel.Pool.AtKernel(slot, sizeof(d)).data(), sizeof(d));
        return d;
    }
    // The queue of Queues the frame came in on (-1: none), its bytes, flags and descriptor.
    int Arrived(uint32_t Queues, std::vector<uint8_t>* Bytes = nullptr, uint32_t* Flags = nullptr,
                uint32_t* Descriptor = nullptr)
    {
        int found = -1;
        for (uint32_t queue = 0; queue < Queues; queue++) {
            std::vector<uint8_t> buffer(16384);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            uint32_t flags = 0;
            uint32_t descriptor[4] = {};
            const KEL_STATUS status =
                queue == 0 && Descriptor != nullptr
                    ? KelReceiveDataAndDescriptor(Handle, buffer.data(), &size, &flags, descriptor)
                    : KelReceiveDataOnQueue(Handle, queue, buffer.data(), &size, &flags);
            if (status == NoResource) {
                continue;
            }
            EXPECT_EQ(status, KEL_SUCCESS);
            EXPECT_EQ(found, -1) << "one frame, one queue";
            found = static_cast<int>(queue);
            buffer.resize(size);
            if (Bytes != nullptr) {
                *Bytes = buffer;
            }
            if (Flags != nullptr) {
                *Flags = flags;
            }
            if (Descriptor != nullptr) {
                std::memcpy(Descriptor, descriptor, sizeof(descriptor));
            }
        }
        return found;
    }
};

struct Family {
    const char* Name;
    uint8_t Bus;
    uint32_t Capabilities;
    uint32_t SaTableSize;
    uint32_t TupleFilters;
    KEL_STATUS RssSpecs;  // 0 with the RSS slots filled
    uint32_t RssQueues;
};
const Family Families[] = {
    {"fespo", FespoBus, 0x0809E055, 256, 0, NotImplemented, 0}, {"fetru", FetruBus, 0x0D652055, 256, 8, 0, 8},
    {"kavro", KavroBus, 0x0D652055, 256, 8, 0, 8},              {"jarko", JarkoBus, 0x0D612055, 256, 8, 0, 4},
    {"jesko", JeskoBus, 0x0D612055, 256, 8, 0, 4},              {"drel", VeldaBus, 0x00002055, 0, 0, NotImplemented, 0},
    {"skel", SkelBus, 0x00002055, 0, 0, NotImplemented, 0},
};

// What each MAC code carries: the capability mask set at initialisation, the IPsec table
// size, the filter counts and the RSS parameters; the oldest code keeps no mask.
TEST_F(GemrixOffloadTest, CapabilitiesAndCountsByMacCode)
{
    StartHost(DiagnosticOsFlags);
    for (const Family& f : Families) {
        SCOPED_TRACE(f.Name);
        ASSERT_EQ(Initialize(f.Bus, 0, FullInit), KEL_SUCCESS);
        EXPECT_EQ(KelGetOffloadCapabilities(Handle), f.Capabilities);
        EXPECT_EQ(KelGetIpSecSaTableSize(Handle), f.SaTableSize);
        EXPECT_EQ(KelGetFilterCount(Handle, KEL_FILTER_KIND_TUPLE), f.TupleFilters);
        EXPECT_EQ(KelGetFilterCount(Handle, 0), f.SaTableSize != 0 ? 8u : 0u) << "from the SR-IOV parent on";
        uint32_t queues = 99;
        uint32_t table = 0;
        EXPECT_EQ(KelGetRssHwSpecs(Handle, &queues, &table), f.RssSpecs);
        if (f.RssSpecs == KEL_SUCCESS) {
            EXPECT_EQ(queues, f.RssQueues);
            EXPECT_EQ(table, 128u);
        }
        Release();
    }
    ASSERT_EQ(Initialize(BogunBus, 0, FullInit), KEL_SUCCESS);
    EXPECT_EQ(KelGetOffloadCapabilities(Handle), 0u);
    EXPECT_EQ(KelInitOffloadCapabilities(Handle), NotImplemented);
}

// Link encryption on the SR-IOV parent: the frame leaves in the tag and comes back whole,
// reported processed; each enable moves the threshold down a byte; a wrong receive key
// under checking validation reports the first error code, under strict validation the
// frame is dropped; IPsec is refused while link encryption is asked for too.
TEST_F(GemrixOffloadTest, LinkEncryptionThroughMacLoopback)
{
    StartHost(DiagnosticOsFlags);
    Bring(FespoBus);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
    EXPECT_EQ(Reg(0xB004), 0x00FFFF22u) << "mode 2, encryption, the threshold's high bytes";
    EXPECT_EQ(Reg(0xB304) & 0xFC, 0xB8u) << "receive on, mode 2, receive all";
    EXPECT_EQ(Reg(0xB010) & 0x18, 0x08u) << "validation mode 1: the first association only";
    EXPECT_EQ(Reg(0xB018), 0x01000000u) << "channel identifier 1, byte-swapped";
    EXPECT_EQ(Reg(0xB310), 0x4u) << "replay check, window 0";
    EXPECT_EQ(Reg(0xB330), 0x01000000u);
    EXPECT_EQ(Reg(0xB020), Reg(0xB350)) << "one default key both ways";

    const std::vector<uint8_t> frame = Ipv4Frame(sim::SIM_IP_PROTOCOL_UDP, HostA, HostB, 1000, 2000);
    Send(frame);
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;
    ASSERT_EQ(Arrived(1, &bytes, &flags), 0);
    EXPECT_EQ(bytes, frame);
    EXPECT_EQ(flags, EndOfPacket | 0x1000u);

    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(Reg(0xB004) & 0x3, 0u);
    EXPECT_EQ(Reg(0xB304) & 0xC, 0u);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
    EXPECT_EQ(Reg(0xB004), 0x0000FF22u) << "the second enable writes a threshold 8 bits smaller";

    ASSERT_EQ(KelWriteMacRegister32(Handle, 0xB350, 0x12345678), KEL_SUCCESS);
    ASSERT_EQ(KelWriteMacRegister32(Handle, 0xB304, (Reg(0xB304) & ~0xCu) | 0x4), KEL_SUCCESS);
    Send(frame);
    ASSERT_EQ(Arrived(1, &bytes, &flags), 0);
    EXPECT_NE(bytes, frame) << "still in its tag";
    EXPECT_EQ(flags, EndOfPacket | 0x2000u);
    ASSERT_EQ(KelWriteMacRegister32(Handle, 0xB304, (Reg(0xB304) & ~0xCu) | 0x8), KEL_SUCCESS);
    Send(frame);
    EXPECT_EQ(Arrived(1), -1);
    EXPECT_EQ(Counter("gemra.lan.rx_security_dropped"), 1u);

    EXPECT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption | ModeIpSec), Unavailable);
}

// Three associations of the test table: an ESP frame whose check value matches the
// second one's receive key is reported processed, a corrupted one with the first error
// code. Deleting the third walks every receive entry (the third is found at index 2 after
// two more were added), and a receive table stuck busy ends the set-up with a time-out.
TEST_F(GemrixOffloadTest, IpSecTableAndReceiveChecks)
{
    StartHost(DiagnosticOsFlags);
    Bring(FespoBus);
    std::vector<KEL_IPSEC_SA> table(256);
    for (uint32_t i = 0; i < 3; i++) {
        KEL_IPSEC_SA& sa = table[i];
        for (uint32_t w = 0; w < 4; w++) {
            sa.Dwords[w] = 0x11110000 * (i + 1) + w;      // transmit key, receive address
            sa.Dwords[5 + w] = 0x01020304 * (i + 1) + w;  // receive key
        }
        sa.Dwords[4] = 0x1000 + i;  // SPI
        sa.Dwords[10] = 2;          // ESP with encryption
    }
    KEL_IPSEC_CONFIGURATION header{};
    header.Associations = table.data();
    header.Count = 3;
    header.Flags[0] = 1;
    header.Flags[1] = 1;
    ASSERT_EQ(KelSetIpSecConfiguration(Handle, &header), KEL_SUCCESS);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeIpSec), KEL_SUCCESS);
    EXPECT_EQ(KelGetIpSecSaCount(Handle), 3u);
    EXPECT_EQ(Reg(0xB430) & 0x7, 0x3u);
    EXPECT_EQ(Reg(0xB408) & 0xC, 0xCu) << "mode 2 sets bits 2 and 3";

    const auto esp = [&](uint32_t Spi, bool Corrupt) {
        std::vector<uint8_t> frame = Ipv4Frame(sim::SIM_IP_PROTOCOL_ESP, HostA, HostB, 0, 0, 80);
        const size_t payload = 34;
        std::memcpy(&frame[payload], &Spi, 4);
        const KEL_IPSEC_SA& sa = table[Spi - 0x1000];
        const sim::SimSecurityKey key = {__builtin_bswap32(sa.Dwords[5]), __builtin_bswap32(sa.Dwords[6]),
                                         __builtin_bswap32(sa.Dwords[7]), __builtin_bswap32(sa.Dwords[8])};
        const std::span<const uint8_t> body(frame.data() + payload, frame.size() - payload - 16);
        const sim::SimSecurityCheck check = sim::SimSecurityCheckValue(key, body);
        std::copy(check.begin(), check.end(), frame.end() - 16);
        if (Corrupt) {
            frame[payload + 10] ^= 1;
        }
        return frame;
    };
    struct Case {
        uint32_t Spi;
        bool Corrupt;
        bool EngineOff;
        uint32_t Flags;
    };
    for (const Case& c : {Case{0x1001, false, false, EndOfPacket | 0x10000u},
                          Case{0x1001, true, false, EndOfPacket | 0x20000u},
                          Case{0x1001, false, true, EndOfPacket}}) {
        SCOPED_TRACE(std::to_string(c.Corrupt) + std::to_string(c.EngineOff));
        if (c.EngineOff) {
            ASSERT_EQ(KelWriteMacRegister32(Handle, 0xB430, 0), KEL_SUCCESS);  // unchecked
        }
        SendAsIs(esp(c.Spi, c.Corrupt));
        uint32_t flags = 0;
        ASSERT_EQ(Arrived(1, nullptr, &flags), 0);
        EXPECT_EQ(flags, c.Flags);
    }

    // The third association turned into a delete: the two adds before it run again.
    table[2].Dwords[13] = 1;  // operation byte
    ASSERT_EQ(KelSetIpSecConfiguration(Handle, &header), KEL_SUCCESS);
    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(Reg(0xB430) & 0x3, 0u);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeIpSec), KEL_SUCCESS);
    EXPECT_EQ(KelGetIpSecSaCount(Handle), 4u);
    EXPECT_EQ(Counter("gemra.ipsec.removed"), 1u);

    BoardKnobs(FespoBus).IpSecBusyStuck = true;
    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    table[2].Dwords[13] = 0;
    ASSERT_EQ(KelSetIpSecConfiguration(Handle, &header), KEL_SUCCESS);
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeIpSec), TimedOut);
    EXPECT_EQ(KelGetOffloadMode(Handle), 0u);
}

// Associations for the loopback: association i has mode Modes[i], SPI 0x2000 + i, and a
// receive key that is its transmit key (the set-up writes the receive key byte-swapped),
// so that what the transmit side seals the receive side can check.
std::vector<KEL_IPSEC_SA> LoopbackAssociations(std::initializer_list<uint32_t> Modes)
{
    std::vector<KEL_IPSEC_SA> table(256);
    uint32_t i = 0;
    for (const uint32_t mode : Modes) {
        KEL_IPSEC_SA& sa = table[i];
        for (uint32_t w = 0; w < 4; w++) {
            sa.Dwords[w] = 0x0A0B0C00 + 0x100000 * i + w;  // transmit key
            sa.Dwords[5 + w] = __builtin_bswap32(sa.Dwords[w]);
        }
        sa.Dwords[4] = 0x2000 + i;  // transmit salt, receive SPI
        sa.Dwords[10] = mode;
        i++;
    }
    return table;
}

// An ESP frame of association Spi - 0x2000 with its check value left for the hardware.
std::vector<uint8_t> EspFrame(uint32_t Spi)
{
    std::vector<uint8_t> frame = Ipv4Frame(sim::SIM_IP_PROTOCOL_ESP, HostA, HostB, 0, 0, 96);
    std::memcpy(&frame[34], &Spi, 4);
    std::fill(frame.end() - 16, frame.end(), 0);
    return frame;
}

class GemrixIpSecTransmitTest : public GemrixOffloadTest {
protected:
    // The SR-IOV parent with the loopback associations programmed, IPsec on, and the
    // packet context of an IPv4 frame whose outer IP header is 20 bytes.
    void BringIpSec(std::initializer_list<uint32_t> Modes)
    {
        Bring(FespoBus);
        Table = LoopbackAssociations(Modes);
        KEL_IPSEC_CONFIGURATION header{};
        header.Associations = Table.data();
        header.Count = static_cast<uint16_t>(Modes.size());
        header.Flags[0] = 1;
        header.Flags[1] = 1;
        ASSERT_EQ(KelSetIpSecConfiguration(Handle, &header), KEL_SUCCESS);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeIpSec), KEL_SUCCESS);
        KEL_PACKET_CONTEXT_INFO context{};
        context.MacHeaderLength = 14;
        context.IpHeaderLength = 20;
        context.IpType = 1;
        context.OuterIpHeaderLength = 20;
        ASSERT_EQ(KelUpdatePacketContextInfo(Handle, &context), KEL_SUCCESS);
    }
    void Select(uint32_t Index)
    {
        KEL_IPSEC_SA sa{};
        KelSelectIpSecSa(Handle, Index, &sa);
    }
    std::vector<KEL_IPSEC_SA> Table;
};

constexpr uint32_t ContextEsp = 1u << 13;
constexpr uint32_t ContextEncrypt = 1u << 14;
constexpr uint32_t ContextIpv4 = 1u << 10;
constexpr uint32_t ContextAdvanced = 0x20200000;  // extended bit, type 2
constexpr uint32_t DataIpSecOption = 1u << 10;

// The context posted before each frame carries the current association's index, ESP and
// encryption by its mode (1 ESP, 2 ESP with encryption, any other neither), the outer IP
// header length and the header lengths; the frame leaves sealed (encrypted for mode 2)
// and comes back whole, its check value in place, reported processed without error.
TEST_F(GemrixIpSecTransmitTest, ContextByModeAndFramesBackWhole)
{
    StartHost(DiagnosticOsFlags);
    BringIpSec({0, 1, 2, 3});
    struct Case {
        uint32_t Index;
        uint32_t Bits;
        const char* Counter;
    };
    for (const Case& c : {Case{0, 0, "gemra.ipsec.tx_sealed"}, Case{1, ContextEsp, "gemra.ipsec.tx_sealed"},
                          Case{2, ContextEsp | ContextEncrypt, "gemra.ipsec.tx_encrypted"},
                          Case{3, 0, "gemra.ipsec.tx_sealed"}}) {
        SCOPED_TRACE(c.Index);
        Select(c.Index);
        const uint64_t before = Counter(c.Counter);
        const std::vector<uint8_t> frame = EspFrame(0x2000 + c.Index);
        Send(frame);
        const std::array<uint32_t, 4> context = Posted(2);
        const std::array<uint32_t, 4> data = Posted(1);
        EXPECT_EQ(context[0], 20u | 14u << 9) << "IP and MAC header lengths";
        EXPECT_EQ(context[1], c.Index);
        EXPECT_EQ(context[2], ContextAdvanced | ContextIpv4 | c.Bits | 20u) << "outer IP header length in the low byte";
        EXPECT_NE(data[3] & DataIpSecOption, 0u);
        EXPECT_EQ(Counter(c.Counter), before + 1);

        std::vector<uint8_t> bytes;
        uint32_t flags = 0;
        ASSERT_EQ(Arrived(1, &bytes, &flags), 0);
        EXPECT_EQ(flags, EndOfPacket | 0x10000u);
        ASSERT_EQ(bytes.size(), frame.size());
        EXPECT_TRUE(std::equal(frame.begin(), frame.end() - 16, bytes.begin())) << "decrypted where encrypted";
        const sim::SimSecurityKey key = {Table[c.Index].Dwords[0], Table[c.Index].Dwords[1], Table[c.Index].Dwords[2],
                                         Table[c.Index].Dwords[3]};
        EXPECT_NE(std::vector<uint8_t>(bytes.end() - 16, bytes.end()), std::vector<uint8_t>(16, 0))
            << "the check value written";
        if (c.Bits == 0 || c.Bits == ContextEsp) {
            EXPECT_TRUE(sim::SimSecurityCheckMatches(key, std::span<const uint8_t>(bytes).subspan(34)));
        }
    }
}

// Frames the receive side flags: the current association is not the one the frame's SPI
// names, or its transmit entry was never programmed (the frame leaves unsealed).
TEST_F(GemrixIpSecTransmitTest, WrongOrMissingAssociationIsFlagged)
{
    StartHost(DiagnosticOsFlags);
    BringIpSec({1, 2});
    struct Case {
        uint32_t Selected;
        const char* Counter;
    };
    for (const Case& c : {Case{1, "gemra.ipsec.tx_encrypted"}, Case{9, "gemra.ipsec.tx_no_entry"}}) {
        SCOPED_TRACE(c.Selected);
        Select(c.Selected);
        const uint64_t before = Counter(c.Counter);
        Send(EspFrame(0x2000));
        EXPECT_EQ(Posted(2)[1], c.Selected) << "the index the descriptor names";
        EXPECT_EQ(Counter(c.Counter), before + 1);
        uint32_t flags = 0;
        ASSERT_EQ(Arrived(1, nullptr, &flags), 0);
        EXPECT_EQ(flags, EndOfPacket | 0x20000u) << "the check failed";
    }
}

// The IPsec context exists on the SR-IOV parent alone: other codes refuse the frame with
// 0xC86A0003 and post nothing. Link encryption with a transmit mode cancels the context:
// the frame goes alone, marked for link encryption, and comes back whole in its tag.
TEST_F(GemrixIpSecTransmitTest, OtherCodesAndLinkEncryption)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {FetruBus, KavroBus, VeldaBus}) {
        SCOPED_TRACE(bus);
        Bring(bus);
        Handle->OffloadModes |= ModeIpSec;  // no capability of theirs: forced
        const uint32_t next = TxRecord().NextToUse;
        const std::vector<uint8_t> frame = EspFrame(0x2000);
        EXPECT_EQ(KelTransmitData(Handle, frame.data(), static_cast<uint32_t>(frame.size()), nullptr), NotImplemented);
        EXPECT_EQ(TxRecord().NextToUse, next);
        Release();
    }

    Bring(FespoBus);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeLinkEncryption), KEL_SUCCESS);
    Handle->OffloadModes |= ModeIpSec;  // the switch refuses both: forced
    const uint32_t next = TxRecord().NextToUse;
    const std::vector<uint8_t> frame = Ipv4Frame(sim::SIM_IP_PROTOCOL_UDP, HostA, HostB, 1000, 2000);
    Send(frame);
    EXPECT_EQ(TxRecord().NextToUse, next + 1) << "no context descriptor";
    const std::array<uint32_t, 4> data = Posted(1);
    EXPECT_NE(data[2] & (1u << 18), 0u) << "the link-encryption request";
    EXPECT_EQ(data[3] & DataIpSecOption, 0u);
    std::vector<uint8_t> bytes;
    uint32_t flags = 0;
    ASSERT_EQ(Arrived(1, &bytes, &flags), 0);
    EXPECT_EQ(bytes, frame);
    EXPECT_EQ(flags, EndOfPacket | 0x1000u);
}

// IPsec on a code without it: enabling is refused by the core, the set-up refuses it too.
TEST_F(GemrixOffloadTest, RefusedFeatures)
{
    StartHost(DiagnosticOsFlags);
    Bring(FetruBus);
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeIpSec), 1u) << "not a capability";
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeBcn), 1u);
    EXPECT_EQ(KelSetupBcnFilter(Handle, 1, 1, 0x8886, 1), NotImplemented);
    Handle->OffloadCapabilities |= ModeBcn;
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeBcn), Unavailable) << "the set-up itself refuses";
}

// Tuple filters by family: a UDP frame to the first filter's port lands on its queue, a
// TCP frame to the second's on that one, a frame no filter takes on queue 0; an entry with
// port 0 leaves its filter as it was; turning the mode off clears every filter.
TEST_F(GemrixOffloadTest, TupleFiltersChooseTheQueue)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {FetruBus, KavroBus, JarkoBus}) {
        SCOPED_TRACE(bus);
        Bring(bus, 4);
        std::vector<KEL_TUPLE_FILTER> filters(8);
        // Entry bytes 10-11 the filter's port, then selector, queue, flags, priority.
        auto* raw = reinterpret_cast<uint8_t*>(filters.data());
        const auto put = [&](uint32_t N, uint16_t Port, uint8_t Selector, uint8_t Queue, uint8_t Priority) {
            uint8_t* e = raw + 20 * N;
            std::memcpy(e + 10, &Port, 2);
            e[12] = Selector;
            e[13] = Queue;
            e[15] = Priority;
        };
        put(0, 5000, 1, 2, 1);  // UDP
        put(1, 80, 0, 3, 2);    // TCP
        put(2, 0, 0, 1, 7);     // port 0: skipped
        KEL_TUPLE_FILTER_CONFIGURATION header{};
        header.Filters = filters.data();
        ASSERT_EQ(KelSetTupleFilterConfiguration(Handle, &header, true), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, 0x59E8, 0x00010006), KEL_SUCCESS);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeTuple), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x59E0), 0x00020011u);
        EXPECT_EQ(Reg(0x5A80), 0x20000000u | 0x8813u) << "priority 1, port 5000 byte-swapped";
        EXPECT_EQ(Reg(0x5AA0) & 0x81FFF, 0x81FFFu);
        EXPECT_EQ(Reg(0x59E8), 0x00010006u) << "the port-0 entry leaves its filter untouched";
        struct Case {
            uint8_t Protocol;
            uint16_t Port;
            int Queue;
        };
        for (const Case& c : {Case{sim::SIM_IP_PROTOCOL_UDP, 5000, 2}, Case{sim::SIM_IP_PROTOCOL_TCP, 80, 3},
                              Case{sim::SIM_IP_PROTOCOL_TCP, 5000, 0}, Case{sim::SIM_IP_PROTOCOL_UDP, 81, 0}}) {
            SCOPED_TRACE(std::to_string(c.Protocol) + " port " + std::to_string(c.Port));
            const std::vector<uint8_t> frame = Ipv4Frame(c.Protocol, HostA, HostB, 1234, c.Port);
            Send(frame);
            std::vector<uint8_t> bytes;
            EXPECT_EQ(Arrived(4, &bytes), c.Queue);
            EXPECT_EQ(bytes, frame);
        }
        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x59E0), 0u);
        EXPECT_EQ(Reg(0x5AA0) & 0x7FFFF, 0u);
        Release();
    }
}

// RSS by family: the redirection table spreads the queues, and a frame of the published
// verification addresses hashes to the published values (IPv4 alone for UDP, with the
// ports for TCP), reported in the flags and the descriptor, on the queue the table names.
// With the RSS-unavailable flag the queue count is 0 and every entry 0.
TEST_F(GemrixOffloadTest, RssChoosesTheQueueByHash)
{
    constexpr uint8_t Source[4] = {66, 9, 149, 187};
    constexpr uint8_t Destination[4] = {161, 142, 100, 80};
    StartHost(DiagnosticOsFlags);
    for (const Family& f : {Families[1], Families[3], Families[4]}) {
        SCOPED_TRACE(f.Name);
        Bring(f.Bus, f.RssQueues);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeRss), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x5818), 0x00330002u);
        EXPECT_NE(Reg(0x5000) & 0x2000, 0u);
        for (uint32_t k : {0u, 5u, 127u}) {
            EXPECT_EQ(KelGetRssRedirectionEntry(Handle, k), k % f.RssQueues);
        }
        struct Case {
            uint8_t Protocol;
            uint32_t Hash;
            uint32_t Type;
        };
        for (const Case& c : {Case{sim::SIM_IP_PROTOCOL_UDP, 0x323E8FC2, 2}, Case{sim::SIM_IP_PROTOCOL_TCP, 0x51CCC178, 1}}) {
            SCOPED_TRACE(c.Protocol);
            const std::vector<uint8_t> frame = Ipv4Frame(c.Protocol, Source, Destination, 2794, 1766);
            Send(frame);
            const int queue = static_cast<int>((c.Hash % 128) % f.RssQueues);
            ASSERT_EQ(KelSetCurrentRxQueue(Handle, static_cast<uint32_t>(queue)), KEL_SUCCESS);
            std::vector<uint8_t> buffer(2048);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            uint32_t flags = 0;
            uint32_t descriptor[4] = {};
            ASSERT_EQ(KelReceiveDataAndDescriptor(Handle, buffer.data(), &size, &flags, descriptor), KEL_SUCCESS)
                << "on queue " << queue;
            buffer.resize(size);
            EXPECT_EQ(buffer, frame);
            EXPECT_EQ(descriptor[1], c.Hash);
            EXPECT_EQ(flags, EndOfPacket | c.Type << 23);
        }
        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x5818), 0u);
        EXPECT_EQ(Reg(0x5000) & 0x2000, 0u);

        KEL_TUPLE_FILTER_CONFIGURATION header{};
        ASSERT_EQ(KelGetTupleFilterConfiguration(Handle, &header), KEL_SUCCESS);
        GEMRIX_TUPLE_HEADER fields = GemrixTupleHeader(header);
        fields.RssUnavailable = 1;
        GemrixStoreTupleHeader(fields, &header);
        ASSERT_EQ(KelSetTupleFilterConfiguration(Handle, &header, false), KEL_SUCCESS);
        uint32_t queues = 9;
        uint32_t table = 77;
        ASSERT_EQ(KelGetRssHwSpecs(Handle, &queues, &table), KEL_SUCCESS);
        EXPECT_EQ(queues, 0u);
        EXPECT_EQ(table, 77u) << "the table size is left unwritten";
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeRss), KEL_SUCCESS);
        EXPECT_EQ(KelGetRssRedirectionEntry(Handle, 5), 0u);
        EXPECT_EQ(Reg(0x5C7C), 0u);
        Release();
    }
}

// The receive-address pools: under the pool mode the address's pool names its first queue
// (pool p's queues are p and p + 8 on the SR-IOV parent, one a pool on fetru; one-hot pool
// bits on both).
TEST_F(GemrixOffloadTest, ReceiveAddressPoolsChooseTheQueue)
{
    StartHost(DiagnosticOsFlags);
    struct Case {
        uint8_t Bus;
        uint32_t Pool;
        int Queue;
    };
    for (const Case& c : {Case{FespoBus, 1, 1}, Case{FetruBus, 3, 3}}) {
        SCOPED_TRACE(c.Bus);
        Bring(c.Bus, 4);
        const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        ASSERT_EQ(KelWriteMacRegister32(Handle, 0x5408, 0x33221102), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, 0x540C, 0x80000000u | (1u << (18 + c.Pool)) | 0x5544), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, 0x5818, sim::GEMRA_MRQC_POOLS), KEL_SUCCESS);
        std::vector<uint8_t> frame = Ipv4Frame(sim::SIM_IP_PROTOCOL_UDP, HostA, HostB, 1, 2);
        std::copy(std::begin(mac), std::end(mac), frame.begin());
        Send(frame);
        EXPECT_EQ(Arrived(4), c.Queue);
        Release();
    }
}

// The receive checksum control decides whether a bad IP header checksum is reported: its
// error class with the IP checksum mode on, nothing once the mode is off again.
TEST_F(GemrixOffloadTest, ChecksumErrorsFollowTheChecksumControl)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {FespoBus, FetruBus, VeldaBus}) {
        SCOPED_TRACE(bus);
        Bring(bus);
        std::vector<uint8_t> frame = Ipv4Frame(sim::SIM_IP_PROTOCOL_UDP, HostA, HostB, 7, 9);
        frame[14 + 10] ^= 0xFF;  // the header checksum
        for (const uint32_t mode : {0x10u, 0u}) {
            ASSERT_EQ(KelSetOffloadMode(Handle, mode), KEL_SUCCESS);
            Send(frame);
            uint32_t flags = 0;
            ASSERT_EQ(Arrived(1, nullptr, &flags), 0);
            EXPECT_EQ(flags, EndOfPacket | (mode != 0 ? 1u << 6 : 0u)) << "mode " << mode;
        }
        Release();
    }
}

// From fetru on the receive side names an SCTP packet (dword 0 bit 10) and, with the SCTP
// check on, reports its CRC checked (bit 5) and a wrong one as the layer-4 error (bit 29).
TEST_F(GemrixOffloadTest, SctpPacketsAndTheirCrc)
{
    constexpr uint8_t Sctp = 132;
    constexpr uint32_t SctpCheck = 0x400000;
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Mode;
        bool Corrupt;
        uint32_t First;
        uint32_t Third;
    };
    const Case cases[] = {
        {"fetru, good", FetruBus, SctpCheck, false, 1u << 10, 1u << 5},
        {"fetru, bad", FetruBus, SctpCheck, true, 1u << 10, 1u << 5 | 1u << 29},
        {"fetru, not checked", FetruBus, 0, true, 1u << 10, 0},
        {"fespo", FespoBus, 0, true, 0, 0},
    };
    StartHost(DiagnosticOsFlags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bring(c.Bus);
        if (c.Mode != 0) {
            ASSERT_EQ(KelSetOffloadMode(Handle, c.Mode), KEL_SUCCESS);
        }
        std::vector<uint8_t> frame = Ipv4Frame(Sctp, HostA, HostB, 7, 9);
        sim::SimFrameInsertSctpCrc(frame, 14, 34);
        if (c.Corrupt) {
            frame.back() ^= 0x5A;
        }
        SendAsIs(frame);
        uint32_t descriptor[4] = {};
        ASSERT_EQ(Arrived(1, nullptr, nullptr, descriptor), 0);
        EXPECT_EQ(descriptor[0] & 1u << 10, c.First);
        EXPECT_EQ(descriptor[2] & (1u << 5 | 1u << 29), c.Third);
        Release();
    }
}

// Congestion notification on the SR-IOV parent, its filter registers, and the switch off.
TEST_F(GemrixOffloadTest, CongestionNotification)
{
    StartHost(DiagnosticOsFlags);
    Bring(FespoBus);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeBcn), KEL_SUCCESS);
    EXPECT_NE(Reg(0x18) & 0x20000000, 0u);
    EXPECT_EQ(Reg(0x35A4) & 0x3, 0x3u);
    EXPECT_EQ(Reg(0xB200) & 0x88860000, 0x88860000u);
    struct Case {
        uint32_t Queue;
        uint32_t Filter;
        uint32_t EtherType;
        uint32_t Register;
        uint32_t Value;
    };
    for (const Case& c : {Case{17, 9, 0x8886, 0x5CB4, (1u + 0xB400) << 16 | 0x8886},
                          Case{2, 3, 0x88B5, 0x5CBC, (2u + 0xA400) << 16 | 0x88B5}}) {
        ASSERT_EQ(KelSetupBcnFilter(Handle, c.Queue, c.Filter, c.EtherType, 1), KEL_SUCCESS);
        EXPECT_EQ(Reg(c.Register), c.Value);
    }
    EXPECT_EQ(Reg(0xB200), 0x88860001u);
    ASSERT_EQ(KelSetupBcnFilter(Handle, 0, 9, 0x8886, 0), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x5CB4), 0u);
    EXPECT_EQ(Reg(0xB200), 0u);
    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x18) & 0x20000000, 0u);
}

// The wake-up registers, and the packet context's changed flag: set for a change in the
// offload fields, not for one in the first two bytes or (from MAC code 63) the payload
// length alone.
TEST_F(GemrixOffloadTest, WakeUpRegistersAndPacketContext)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FetruBus, 0, FullInit), KEL_SUCCESS);
    ASSERT_EQ(KelSetWakeUpFilterControl(Handle, 0x12), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x5808), 0x12u);
    ASSERT_EQ(KelWriteMacRegister32(Handle, 0x5810, 0x5), KEL_SUCCESS);
    uint32_t status = 0xDEAD;
    ASSERT_EQ(KelGetWakeUpStatus(Handle, &status), KEL_SUCCESS);
    EXPECT_EQ(status, 0u) << "only arriving frames set the status; a write clears the bits it names";
    EXPECT_EQ(KelGetWakeUpStatus(Handle, nullptr), 1u);
    ASSERT_EQ(KelClearWakeUpStatus(Handle), KEL_SUCCESS);

    KEL_PACKET_CONTEXT_INFO context{};
    context.IpHeaderLength = 20;
    ASSERT_EQ(KelUpdatePacketContextInfo(Handle, &context), KEL_SUCCESS);
    const auto stored = [&] {
        KEL_PACKET_CONTEXT_INFO info{};
        std::memcpy(&info, Handle->TransmitOffloadSettings, sizeof(info));
        return info;
    };
    EXPECT_EQ(stored().Changed, 1u);
    struct Case {
        void (*Change)(KEL_PACKET_CONTEXT_INFO&);
        uint8_t Changed;
    };
    const Case cases[] = {
        {[](KEL_PACKET_CONTEXT_INFO& C) { C.Flags = 3; }, 0},
        {[](KEL_PACKET_CONTEXT_INFO& C) { C.PayloadLength = 99; }, 0},
        {[](KEL_PACKET_CONTEXT_INFO& C) { C.L4Type = 1; }, 1},
    };
    for (const Case& c : cases) {
        context = stored();
        context.Changed = 0;
        c.Change(context);
        ASSERT_EQ(KelUpdatePacketContextInfo(Handle, &context), KEL_SUCCESS);
        EXPECT_EQ(stored().Changed, c.Changed);
    }
}

}  // namespace
}  // namespace gemrix_offload_test
