// Module 3's offload and filter hooks on the simulated host's module-3 ports: the SCTP
// verdict of a received frame's descriptor, the five-tuple and Corvanta filter tables, the
// PF-to-VF mailbox, and the tests that send frames in loopback.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_offload_test {
namespace {

using namespace tolvadiag;

class TolvaDiagOffloadTest : public TolvaDiagTest {};

// A receive descriptor with the SCTP bits the adapter reports: recognised (word 0 bit 10,
// word 2 bit 5) and, when asked, the CRC error (word 2 bit 30).
std::array<uint8_t, 16> SctpDescriptor(bool Recognised, bool CrcError)
{
    uint32_t words[4] = {Recognised ? 0x400u : 0u, 0, (Recognised ? 0x20u : 0u) | (CrcError ? 0x40000000u : 0u), 0};
    std::array<uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), words, sizeof(words));
    return bytes;
}

TEST_F(TolvaDiagOffloadTest, SctpVerdictFollowsTheDescriptorAndThePass)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* pavek = Open(Pavek, F31);
    VEMB_ADAPTER_NODE* pavil = Open(Pavil, F31);
    ASSERT_NE(pavek, nullptr);
    ASSERT_NE(pavil, nullptr);
    const uint8_t frame[64] = {};
    const auto check = pavil->FamilyFunctions.VembFuncCheckSctpCrc;
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(pavek->FamilyFunctions.VembFuncCheckSctpCrc(pavek, SctpDescriptor(true, true).data(), 0, frame, 1),
              VEMB_STATUS_PACKET_FAILED_VALIDATION)
        << "the first generation recognises no SCTP frame";
    struct Case {
        bool Recognised;
        bool CrcError;
        uint32_t Pass;
        KEL_STATUS Expected;
    };
    for (const Case& c : {Case{true, true, 1, KEL_SUCCESS}, Case{true, false, 0, KEL_SUCCESS},
                          Case{true, false, 1, VEMB_STATUS_PACKET_FAILED_VALIDATION},
                          Case{true, true, 0, VEMB_STATUS_PACKET_FAILED_VALIDATION},
                          Case{false, false, 0, VEMB_STATUS_PACKET_FAILED_VALIDATION}}) {
        SCOPED_TRACE(c.Pass);
        EXPECT_EQ(check(pavil, SctpDescriptor(c.Recognised, c.CrcError).data(), 0, frame, c.Pass), c.Expected);
    }
}

// The virtual function, like the first generation, recognises no SCTP frame.
TEST_F(TolvaDiagOffloadTest, TheVirtualFunctionRejectsEverySctpFrame)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* pavil = Open(Pavil, F31);
    ASSERT_NE(pavil, nullptr);
    VEMB_ADAPTER_NODE* vf = OpenVf(pavil, F31);
    ASSERT_NE(vf, nullptr);
    ASSERT_NE(vf->FamilyFunctions.VembFuncCheckSctpCrc, nullptr);
    const uint8_t frame[64] = {};
    for (uint32_t pass : {0u, 1u}) {
        EXPECT_EQ(vf->FamilyFunctions.VembFuncCheckSctpCrc(vf, SctpDescriptor(true, pass == 1).data(), 0, frame, pass),
                  VEMB_STATUS_PACKET_FAILED_VALIDATION);
    }
}

TEST_F(TolvaDiagOffloadTest, TupleSetUpStoresOneFilterPerHardwareFilter)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    const uint32_t count = KelGetFilterCount(node->AdapterHandle, 1);
    ASSERT_GT(count, 8u);
    std::vector<KEL_TUPLE_FILTER> entries(count);
    KEL_TUPLE_FILTER_CONFIGURATION configuration{};
    configuration.Filters = entries.data();
    ASSERT_NE(node->FamilyFunctions.VembFuncSetupTupleFilters, nullptr);
    ASSERT_EQ(node->FamilyFunctions.VembFuncSetupTupleFilters(node, &configuration), KEL_SUCCESS);
    std::vector<KEL_TUPLE_FILTER> copies(count);
    KEL_TUPLE_FILTER_CONFIGURATION stored{};
    stored.Filters = copies.data();
    ASSERT_EQ(KelGetTupleFilterConfiguration(node->AdapterHandle, &stored), KEL_SUCCESS);
    // Entry 8: selector 2 (a UDP or SCTP filter), addresses and ports from its index.
    EXPECT_EQ(stored.Filters[8].FirstAddress, 9u);
    EXPECT_EQ(stored.Filters[8].SecondAddress, 265u);
    EXPECT_EQ(stored.Filters[8].FirstPort, 265u);
    EXPECT_EQ(stored.Filters[8].SecondPort, 9u);
    EXPECT_EQ(stored.Filters[8].Protocol, 1u);
    const uint8_t* fields = stored.Filters[8].Fields;  // mask, selector, enable
    EXPECT_EQ(fields[0], 15u);
    EXPECT_EQ(fields[1], 2u);
    EXPECT_EQ(fields[2], 1u);
}

// An adapter without receive queues still gets its table stored, every entry with queue
// and enable 0. (The queue count is the module's own record; a reset sets it again, so the
// set-up runs on the adapter as it is.)
TEST_F(TolvaDiagOffloadTest, TupleSetUpWithoutQueuesStoresTheTableDisabled)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
    ASSERT_NE(node, nullptr);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(node->AdapterHandle);
    ASSERT_NE(context, nullptr);
    context->RxQueueCount = 0;
    const uint32_t count = KelGetFilterCount(node->AdapterHandle, 1);
    ASSERT_NE(count, 0u);
    std::vector<KEL_TUPLE_FILTER> entries(count);
    KEL_TUPLE_FILTER_CONFIGURATION configuration{};
    configuration.Filters = entries.data();
    ASSERT_EQ(node->FamilyFunctions.VembFuncSetupTupleFilters(node, &configuration), KEL_SUCCESS);
    std::vector<KEL_TUPLE_FILTER> copies(count);
    KEL_TUPLE_FILTER_CONFIGURATION stored{};
    stored.Filters = copies.data();
    ASSERT_EQ(KelGetTupleFilterConfiguration(node->AdapterHandle, &stored), KEL_SUCCESS);
    for (uint32_t i = 0; i < count; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored.Filters[i].FirstAddress, i + 1) << "stored";
        EXPECT_EQ(stored.Filters[i].Queue, 0u);
        EXPECT_EQ(stored.Filters[i].Fields[2], 0u) << "not enabled";
    }
}

TEST_F(TolvaDiagOffloadTest, CorvantaSetUpWithoutFlowFiltersChangesNothing)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavek, Penko}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        VEMB_TXRX_PARAMETERS parameters{};
        parameters.EnableOffloads = 0x5;
        const bool filters = KelGetFilterCount(node->AdapterHandle, 2) != 0;
        const KEL_STATUS status = _VembTolvaSetupCorvantaFilters(node, 3, &parameters);
        EXPECT_EQ(status, filters ? KEL_SUCCESS : 1u);
        EXPECT_EQ(parameters.EnableOffloads, filters ? 0x2000000u : 0x5u);
    }
}

TEST_F(TolvaDiagOffloadTest, MailboxWordReachesTheFirstVirtualFunction)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->FamilyFunctions.VembFuncIovMailbox, nullptr);
    uint32_t stop = 0;
    EXPECT_EQ(node->FamilyFunctions.VembFuncIovMailbox(node, node, &stop), KEL_SUCCESS);
}

// The NFS test on the generations that have it: 20000 RPC frames to NFS's port report the
// NFS packet type, then 20000 plain ones do not; a filter control that keeps its NFS field
// off fails the first phase. (That case goes first: the test leaves the field on, and the
// device keeps its registers from one host to the next.)
TEST_F(TolvaDiagOffloadTest, NfsFramesCarryThePacketTypeBit)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Change(Host, Pavil, [](sim::SimFunction& F) {
        F.Tolva.Present = true;
        F.Tolva.StuckRegister = 0x5008;
    }); });
    VEMB_ADAPTER_NODE* stuck = Open(Pavil, F31);
    ASSERT_NE(stuck, nullptr);
    {
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        uint32_t result = 0;
        EXPECT_EQ(VembTestNfsPackets(stuck, nullptr, &result), VEMB_STATUS_PACKET_FAILED_VALIDATION);
        EXPECT_TRUE(log.Logged("NFS packet did not set NFS packet type bit correctly."));
    }
    Close();
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavek, Pavil, Pemra}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const uint64_t received = Counter("tolva.lan.rx_frames");
        uint32_t result = 0;
        EXPECT_EQ(VembTestNfsPackets(node, nullptr, &result), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 40000u);
    }
}

constexpr uint32_t FcoeCrcOffload = 0x800000;  // the offload the test's caller switches on

// The FCoE transmit CRC: the adapter appends the FC CRC where the test left it out, most
// significant byte first; a CRC that arrives with a byte changed fails with the four
// comparison lines.
TEST_F(TolvaDiagOffloadTest, FcoeTransmitCrcIsAppendedByTheAdapter)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavil, Pemra, Penko, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        VEMB_TXRX_PARAMETERS parameters{};
        parameters.PacketSize = 200;
        parameters.EnableOffloads = FcoeCrcOffload;
        parameters.IgnoreLinkStatus = 1;
        uint32_t stop = 0;
        const uint64_t received = Counter("tolva.lan.rx_frames");
        EXPECT_EQ(_VembTolvaTestFcoeTxCrcOffload(node, &parameters, nullptr, &stop), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 2000u) << "1000 frames in each form";
    }
    // A 200-byte frame goes out as 192 bytes; its CRC is bytes 192 to 195, each of which
    // spoils the comparison.
    for (const uint32_t byte : {192u, 193u, 194u, 195u}) {
        SCOPED_TRACE(byte);
        Close();
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) { Change(Host, Pemra, [&](sim::SimFunction& F) {
            F.Wire.CorruptFrame = 1;
            F.Wire.CorruptByte = byte;
        }); });
        VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
        ASSERT_NE(node, nullptr);
        VEMB_TXRX_PARAMETERS parameters{};
        parameters.PacketSize = 200;
        parameters.EnableOffloads = FcoeCrcOffload;
        parameters.IgnoreLinkStatus = 1;
        uint32_t stop = 0;
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(_VembTolvaTestFcoeTxCrcOffload(node, &parameters, nullptr, &stop),
                  VEMB_STATUS_PACKET_FAILED_VALIDATION);
        EXPECT_TRUE(log.Logged("Fcoe Crc does not match."));
        for (const char* line : {"FcCrcExpected[0]=", "FcCrcExpected[1]=", "FcCrcExpected[2]=", "FcCrcExpected[3]="}) {
            EXPECT_TRUE(log.Logged(line)) << line;
        }
    }
}

constexpr uint32_t TestFcoeFeatures = 39;

// The FCoE redirection test: on every generation that has it the frames land on the queue
// their exchange ID names (pavil in its one, the legacy, mode), and the CRC the adapter
// appends is right; a redirection entry that keeps queue 0 fails as a frame not received.
TEST_F(TolvaDiagOffloadTest, FcoeFramesLandOnTheQueueTheirExchangeNames)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavil, Pemra, Penko, PenkoEmX, PenkoEmA, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const uint64_t received = Counter("tolva.lan.rx_frames");
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TestFcoeFeatures, &result, nullptr, nullptr),
                  KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 2000u) << "two passes of 1000 frames";
    }
    Close();
    constexpr uint32_t SecondRedirectionEntry = 0x0ED14;
    StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
        Change(Host, Pemra, [&](sim::SimFunction& F) {
            F.Tolva.Present = true;
            F.Tolva.StuckRegister = SecondRedirectionEntry;
        });
    });
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000);
    uint32_t result = 0;
    EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TestFcoeFeatures, &result, nullptr, nullptr),
              VEMB_STATUS_PACKET_NOT_RECEIVED);
    EXPECT_TRUE(log.Logged("FCoE Redirector did not forward to correct queue"));
}

// The checksum tests with a tag header in front of the IP header or behind it: the
// adapter inserts the sums behind the layer-3 command tag and the SIA tag, and its receive
// side judges the inner headers of an SIA or layer-2 tagged frame and the segment behind a
// layer-3 tag (the receive test's corrupted header checksum must still be flagged).
TEST_F(TolvaDiagOffloadTest, ChecksumTestsLookPastTheTagHeaders)
{
    struct Case {
        const char* Name;
        Port At;
        bool Transmit;
        uint32_t EnableOffloads;
        uint32_t PacketFormat;
    };
    const Case cases[] = {
        {"insertion behind the layer-3 tag", Pavil, true, 0x20000000, 0},
        {"insertion behind the layer-3 tag", Penko, true, 0x20000000, 0},
        {"insertion behind the SIA tag", Pemra, true, 0x40000000, 0},
        {"insertion behind the SIA tag", Pesvo, true, 0x40000000, 0},
        {"checking behind the SIA tag", Pavil, false, 0, 0xFF150001},
        {"checking behind the SIA tag", PenkoEmX, false, 0, 0xFF150001},
        {"checking with the layer-3 tag", Pemra, false, 0, 0xFF140001},
        {"checking behind the layer-2 tag", Penko, false, 0, 0xFF130001},
        {"checking behind the layer-2 tag", Pesvo, false, 0, 0xFF2D0001},
    };
    StartHost(DiagnosticOsFlags);
    std::map<std::string, VEMB_ADAPTER_NODE*> nodes;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " on " + c.At.Name);
        VEMB_ADAPTER_NODE*& node = nodes[c.At.Name];
        node = node != nullptr ? node : Open(c.At, F31);
        ASSERT_NE(node, nullptr);
        VEMB_TXRX_PARAMETERS parameters{};
        parameters.PacketsToSend = 5;
        parameters.PacketSize = 200;
        parameters.EnableOffloads = c.EnableOffloads;
        parameters.PacketFormat = c.PacketFormat;
        parameters.IgnoreLinkStatus = 1;
        uint32_t stop = 0;
        const auto test = c.Transmit ? node->FamilyFunctions.VembTestTxChecksumOffload
                                     : node->FamilyFunctions.VembTestRxChecksumOffload;
        ASSERT_NE(test, nullptr);
        EXPECT_EQ(test(node, &parameters, nullptr, &stop), KEL_SUCCESS);
    }
}

constexpr uint32_t TestSctpTransmitCrc = 33;
constexpr uint32_t TestSctpReceiveCrc = 40;

// The SCTP CRC tests through the test list's entry point on every generation that lists
// them: the adapter inserts the CRC of every frame it sends in loopback, and its receive
// side flags the frames whose CRC was spoilt (the second pass of the receive test).
TEST_F(TolvaDiagOffloadTest, SctpCrcTestsPassOnEveryGenerationThatListsThem)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavil, Pemra, Penko, PenkoEmX, PenkoEmA, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const std::vector<uint32_t> listed = Supported(node);
        ASSERT_TRUE(Has(listed, TestSctpTransmitCrc));
        ASSERT_TRUE(Has(listed, TestSctpReceiveCrc));
        for (const uint32_t id : {TestSctpTransmitCrc, TestSctpReceiveCrc}) {
            SCOPED_TRACE(id);
            const uint64_t received = Counter("tolva.lan.rx_frames");
            uint32_t result = 0;
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, id, &result, nullptr, nullptr), KEL_SUCCESS);
            EXPECT_GE(Counter("tolva.lan.rx_frames") - received, id == TestSctpTransmitCrc ? 100u : 200u);
        }
    }
}

// The IPv4 receive check takes the next frame for the adapter and says whether its header
// checksum was found good: a frame sent as built is good, one whose checksum was spoilt
// is not, and an empty queue is a missing frame.
TEST_F(TolvaDiagOffloadTest, TheIpv4CheckSaysWhetherTheChecksumIsGood)
{
    constexpr size_t Ipv4Checksum = 14 + 10;
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    const auto check = node->FamilyFunctions.VembFuncReceiveAndCheckIpChecksum;
    ASSERT_NE(check, nullptr);
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF060001;  // TCP over IPv4
    p.PacketSize = 256;
    KEL_LINK_SETTINGS loopback{};
    loopback.ForcedSpeedDuplex = 0x80000000;
    loopback.LoopbackMode = 1;
    // As the receive checksum test sets up: a reset, the legacy receive form, then the start.
    KelResetAdapter(node->AdapterHandle);
    KelSetRxDescriptorType(node->AdapterHandle, 0);
    p.DontResetAdapter = 1;
    ASSERT_EQ(_VembStartAdapterForTest(node, &p, &loopback, 1), 0u);
    KelReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
    for (const bool spoilt : {false, true}) {
        SCOPED_TRACE(spoilt);
        VEMB_FRAME_DESCRIPTION frame{};
        const uint32_t length = _VembBuildPacket(node, &p, node->MacAddress, 0, nullptr, &frame);
        if (spoilt) {
            frame.Bytes[Ipv4Checksum] ^= 0xFF;
        }
        ASSERT_EQ(_VembSendOnePacket(node, &p, 0, frame.Bytes, length, nullptr), KEL_SUCCESS);
        uint32_t stop = 0;
        uint8_t good = 0xEE;
        EXPECT_EQ(check(node, &p, &stop, &good), KEL_SUCCESS);
        EXPECT_EQ(good, spoilt ? 0 : 1);
    }
    uint32_t stop = 0;
    uint8_t good = 0xEE;
    EXPECT_EQ(check(node, &p, &stop, &good), VEMB_STATUS_PACKET_NOT_RECEIVED);
}

// The checksum tests and the pool (Covlu) test as a caller runs them, each alone on a fresh
// host with the defaults of the test list's entry point, on every generation: the later
// generations run the untagged variant and the three tag variants (layer-2 and layer-3
// command tags, SIA tag), each of which must see its spoilt header checksums flagged and
// its inserted sums right behind the tag; the first generation, which knows no tag header,
// runs the untagged variant alone; its pools interleave, so each address's frames arrive
// on the queue of its pool's number.
class TolvaDiagListedChecksumTest : public TolvaDiagTest, public ::testing::WithParamInterface<Port> {};

TEST_P(TolvaDiagListedChecksumTest, PassWithTheCallersDefaults)
{
    constexpr uint32_t TagVariants = 4;
    constexpr uint64_t TaggedFramesPerStage = 3500;
    constexpr uint64_t PlainFramesPerStage = 15000;
    struct Case {
        uint32_t Id;
        uint64_t Stages;  // frames of the count above per stage, or the whole count when 0
        uint64_t Frames;
    };
    constexpr Case Cases[] = {
        {20, 3, 0},   // TX Checksum Offload: IPv4, IPv4/TCP and IPv4/UDP stages
        {21, 2, 0},   // RX Checksum Offload: a good and a spoilt stage
        {23, 0, 256}, // Covlu
    };
    const Port& port = GetParam();
    const bool tags = port.Mac != KEL_TOLVA_MAC_PAVEK;
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Id);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(Has(Supported(node), c.Id));
        EXPECT_EQ(KelIsOffloadCapabilitySupported(node->AdapterHandle, 0x70000000) != 0, tags);
        const uint64_t received = Counter("tolva.lan.rx_frames");
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, c.Id, &result, nullptr, nullptr), KEL_SUCCESS);
        const uint64_t expected =
            c.Stages == 0 ? c.Frames : c.Stages * (tags ? TagVariants * TaggedFramesPerStage : PlainFramesPerStage);
        EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, expected);
        Close();
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, TolvaDiagListedChecksumTest, ::testing::ValuesIn(EveryGeneration),
                         [](const ::testing::TestParamInfo<Port>& Info) {
                             std::string name;
                             for (const char* at = Info.param.Name; *at != 0; at++) {
                                 if (std::isalnum(static_cast<unsigned char>(*at)) != 0) {
                                     name += *at;
                                 }
                             }
                             return name;
                         });

}  // namespace

constexpr uint32_t TestCorvanta = 45;

// The flow-filter test through the test list's entry point on every generation that lists
// it: every one of the adapter's flow filters steers its own frame to the queue it names
// (none to the drop queue), and in the second pass each filter's generated test ports miss
// them all and land on the default queue.
TEST_F(TolvaDiagOffloadTest, FlowFiltersSteerEveryFrameOnEveryGenerationThatListsThem)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavil, Pemra, Penko, PenkoEmX, PenkoEmA, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(Has(Supported(node), TestCorvanta));
        const uint32_t filters = KelGetFilterCount(node->AdapterHandle, 2);
        ASSERT_NE(filters, 0u);
        const uint64_t received = Counter("tolva.lan.rx_frames");
        const uint64_t added = Counter("tolva.flow_steering.added");
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, TestCorvanta, &result, nullptr, nullptr), KEL_SUCCESS);
        EXPECT_GE(Counter("tolva.flow_steering.added") - added, filters);
        EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 3u * filters) << "one frame a filter, then two";
    }
}

constexpr uint32_t TestNvgreFiltering = 57;
constexpr uint32_t TestVxlanFiltering = 59;

// The tunnel filtering tests through the test list's entry point on every generation that
// lists them: the module's one cloud filter takes every tunnelled frame to queue 1 and the
// plain frames stay on queue 0.
TEST_F(TolvaDiagOffloadTest, TunnelFiltersSplitTunnelledFromPlainFramesOnEveryGenerationThatListsThem)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Penko, PenkoEmX, PenkoEmA, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const std::vector<uint32_t> listed = Supported(node);
        for (const uint32_t id : {TestNvgreFiltering, TestVxlanFiltering}) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(Has(listed, id));
            const uint64_t received = Counter("tolva.lan.rx_frames");
            gemrixtest::LogCapture log;
            KelSetDebugMask(0x100000);
            uint32_t result = 0;
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, id, &result, nullptr, nullptr), KEL_SUCCESS);
            EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 500u);
            const auto landed = [&](const std::string& Line) {
                return std::count_if(log.Lines.begin(), log.Lines.end(),
                                     [&](const std::string& L) { return L.ends_with(Line); });
            };
            // Frames 0, 3, 5, 6, 7, 9 ... of 500 are tunnelled (a multiple of 3, 5 or 7).
            EXPECT_EQ(landed("Packet received in queue 1"), 271);
            EXPECT_EQ(landed("Packet received in queue 0"), 229);
        }
    }
}

constexpr uint32_t TestNvgreOffload = 58;
constexpr uint32_t TestVxlanOffload = 60;

// The tunnel checksum tests through the test list's entry point on every generation that
// lists them: the receive side flags the unfilled inner checksums of frames sent as built
// (the first pass), and the transmit side fills them in for every offload mode of the
// second pass (IPv4 and TCP, IPv4 and UDP, IPv4 and SCTP).
TEST_F(TolvaDiagOffloadTest, TunnelChecksumsAreCheckedAndInsertedOnEveryGenerationThatListsThem)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Penko, PenkoEmX, PenkoEmA, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const std::vector<uint32_t> listed = Supported(node);
        for (const uint32_t id : {TestNvgreOffload, TestVxlanOffload}) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(Has(listed, id));
            const uint64_t received = Counter("tolva.lan.rx_frames");
            uint32_t result = 0;
            EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, id, &result, nullptr, nullptr), KEL_SUCCESS);
            EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 200u);
        }
    }
}

// A generation whose receive side knows no tunnels sees only the outer headers, which the
// frame builder fills in: the tunnel checksum tests stop at their first frame.
TEST_F(TolvaDiagOffloadTest, TunnelChecksumsStopAtTheFirstFrameWithoutTunnelChecks)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    for (const auto test : {_VembGenericTestNvgreOffload, _VembGenericTestVxlanOffload}) {
        VEMB_TXRX_PARAMETERS parameters{};
        parameters.PacketSize = 200;
        parameters.IgnoreLinkStatus = 1;
        uint32_t stop = 0;
        const uint64_t received = Counter("tolva.lan.rx_frames");
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(test(node, &parameters, nullptr, &stop), VEMB_STATUS_PACKET_FAILED_VALIDATION);
        EXPECT_EQ(Counter("tolva.lan.rx_frames") - received, 1u);
        EXPECT_TRUE(log.Logged("Rx offload failed - no checksum corruption detected."));
    }
}

}  // namespace tolva_diag_offload_test
