// Module 7's diagnostic family on nodes of simulated adapters brought up over the
// diagnostic driver: bring-up, the family's slots and supported tests, and its own tests
// through the public entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kel/src/kelnvm.h"
#include "vemb/src/uvo_d.h"
#include "sim/core/wire_state.h"
#include "sim/uvo/uvo_link_events.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/uvo_diag_fixture.h"
#include "tests/unit/virtual_ticker.h"
#include "vemb/src/vembtests.h"

namespace uvo_diag_family_test {
namespace {

using namespace uvodiag;

// Every module-7 function comes up for transmit/receive, also with the flash and NVM
// set-up that moves the adapter to the Tools queue, and again after an earlier run left
// the adapter without a reset.
TEST_F(UvoDiagTest, NodesComeUpInDiagnosticDriverMode)
{
    Start();
    struct At {
        uint8_t Bus;
        uint8_t Function;
    };
    for (const At at : {At{QsfpBus, 0}, At{QsfpBus, 1}, At{SfpBus, 0}, At{SfpBus, 1}, At{Gen4Bus, 0}}) {
        for (const uint32_t flags : {TransmitReceive, TransmitReceiveWithNvm, TransmitReceiveWithNvm, TransmitReceive}) {
            SCOPED_TRACE(testing::Message() << std::hex << "bus " << int(at.Bus) << "." << int(at.Function)
                                            << " flags " << flags);
            VEMB_ADAPTER_NODE* node = Open(at.Bus, at.Function, flags);
            ASSERT_NE(node, nullptr);
            EXPECT_NE(node->FamilyFunctions.VembFuncInitializeFamily, nullptr);
            EXPECT_EQ(node->PreferredLoopbackMode, VEMB_LOOPBACK_MAC);
            CloseNodes();
        }
    }
}

}  // namespace

namespace {

std::vector<uint32_t> SupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t Capacity, KEL_STATUS* Status)
{
    std::vector<uint32_t> ids(Capacity + 1, 0xEEEEEEEE);
    uint32_t count = Capacity;
    *Status = VembGetSupportedTests(Node, &count, ids.data(), 0, 0);
    ids.resize(*Status == KEL_SUCCESS ? count : 0);
    if (*Status != KEL_SUCCESS) {
        ids.push_back(count);  // what the list would hold
    }
    return ids;
}

// The list follows the node's init flags: transmit/receive adds the frame tests, the NVM
// set-up the EEPROM test, and the wrapper adds the generic loopback behind MAC loopback.
TEST_F(UvoDiagTest, SupportedTestsFollowTheInitFlags)
{
    Start();
    struct Case {
        uint32_t Flags;
        std::vector<uint32_t> Ids;
    };
    const Case cases[] = {
        {0, {3}},
        {0x20000000, {3, 1}},
        {TransmitReceive, {3, 5, 8, 12, 11, 46, 4, 22, 20, 21, 17}},
        {TransmitReceiveWithNvm, {3, 1, 5, 8, 12, 11, 46, 4, 22, 20, 21, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Flags);
        VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, c.Flags);
        ASSERT_NE(node, nullptr);
        KEL_STATUS status = 0;
        EXPECT_EQ(SupportedTests(node, 32, &status), c.Ids);
        EXPECT_EQ(status, KEL_SUCCESS);
        CloseNodes();
    }
    // Too small an array: nothing past its end, the full count, "Not enough space".
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceiveWithNvm);
    ASSERT_NE(node, nullptr);
    std::vector<uint32_t> ids(4, 0xEEEEEEEE);
    for (const uint32_t capacity : {0u, 1u}) {
        uint32_t count = capacity;
        EXPECT_EQ(node->FamilyFunctions.VembGetSupportedTests(node, &count, ids.data(), 0, 0), 0xC86A0002u);
        EXPECT_EQ(count, 11u);
        EXPECT_EQ(ids[capacity], 0xEEEEEEEEu) << "written past the capacity";
    }
    EXPECT_EQ(ids[0], 3u);
}

// A clean walk leaves 0xFFFFFFFF; a register that reads wrong fails the test, the walk
// still goes to the last row, and the writable row keeps its value on entry.
TEST_F(UvoDiagTest, RegisterTestWalksEveryRowAndRestoresTheStateRegister)
{
    struct Case {
        uint32_t WrongRegister;
        KEL_STATUS Status;
        uint32_t Last;
    };
    for (const Case c : {Case{0, 0, 0xFFFFFFFF}, Case{0xB8100, 0xC86B8001, 0x88000},
                         Case{0x9DEC8, 0xC86B8001, 0x88000}, Case{0x88000, 0xC86B8001, 0x88000}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.WrongRegister);
        StopHost();
        Start(ForFunction(QsfpBus, 0, [&](sim::SimFunction& F) { F.Uvo.WrongRegister = c.WrongRegister; }));
        VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        uint32_t state = 0x5;
        ASSERT_TRUE(sim::UvoAccessRegister(Session(), Device(QsfpBus, 0), true, 0x88000, &state));
        uint32_t last = 0;
        uint32_t stop = 0;
        EXPECT_EQ(VembTestRegisters(node, &last, &stop), c.Status);
        EXPECT_EQ(last, c.Last);
        EXPECT_EQ(Counter("uvo.registers.read_wrong") != 0, c.WrongRegister != 0);
        if (c.WrongRegister != 0x88000) {
            EXPECT_EQ(DeviceRegister(QsfpBus, 0, 0x88000), 0x5u) << "the state register's value on entry";
        }
        CloseNodes();
    }
}

// MAC type 0x70003 has no high-speed receive-enable register: its row is never read.
TEST_F(UvoDiagTest, RegisterTestSkipsTheHighSpeedRowOnMacType3)
{
    Start(ForFunction(Gen4Bus, 0, [](sim::SimFunction& F) {
        F.DeviceId = 0x12D3;
        F.Uvo = sim::UvoDefaultDescription(F.DeviceId);
        F.Uvo.WrongRegister = 0x1E30E0;
    }));
    VEMB_ADAPTER_NODE* node = Open(Gen4Bus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelGetMacType(node->AdapterHandle), 0x70003u);
    uint32_t last = 0;
    uint32_t stop = 0;
    EXPECT_EQ(VembTestRegisters(node, &last, &stop), 0u);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(Counter("uvo.registers.read_wrong"), 0u);
}

}  // namespace

namespace {

// The checksum test takes and gives back read ownership itself; ownership the caller
// already holds is used as it is and stays held.
TEST_F(UvoDiagTest, NvmChecksumTestUsesOwnershipAsItFindsIt)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceiveWithNvm);
    ASSERT_NE(node, nullptr);
    uint64_t requests = Counter("uvo.aq.0x0008");
    uint64_t releases = Counter("uvo.aq.0x0009");
    EXPECT_EQ(VembTestEeprom(node), 0u);
    EXPECT_EQ(Counter("uvo.aq.0x0008"), requests + 1);
    EXPECT_EQ(Counter("uvo.aq.0x0009"), releases + 1);

    ASSERT_EQ(KelAcquireFlashOwnership(node->AdapterHandle, false), KEL_SUCCESS);
    requests = Counter("uvo.aq.0x0008");
    releases = Counter("uvo.aq.0x0009");
    EXPECT_EQ(node->FamilyFunctions.VembTestEeprom(node), 0u);
    EXPECT_EQ(Counter("uvo.aq.0x0008"), requests) << "not taken again";
    EXPECT_EQ(Counter("uvo.aq.0x0009"), releases) << "not given back";
    EXPECT_EQ(KelReleaseFlashOwnership(node->AdapterHandle), KEL_SUCCESS) << "still held";
    EXPECT_EQ(Counter("uvo.aq.0x0009"), releases + 1);
}

// A Shadow RAM word written without its checksum fails the test, and ownership goes back.
TEST_F(UvoDiagTest, NvmChecksumTestFailsOnAWordWrittenWithoutItsChecksum)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceiveWithNvm);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
    constexpr uint32_t Word = 0x20;
    uint16_t value = 0;
    ASSERT_EQ(KelReadEeprom16(handle, Word, &value), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(handle, Word, static_cast<uint16_t>(value ^ 0x00FF)), KEL_SUCCESS);
    const uint64_t releases = Counter("uvo.aq.0x0009");
    EXPECT_EQ(VembTestEeprom(node), 0xC86B8006u);
    EXPECT_EQ(Counter("uvo.aq.0x0009"), releases + 1);
}

// The software interrupt goes out as the MSI message the test set up, the cause register
// shows bits 0 and 31 once, and the test frees what it prepared.
TEST_F(UvoDiagTest, InterruptTestSeesTheSoftwareCauseThroughMsi)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    const uint64_t messages = Counter("msi.messages");
    EXPECT_EQ(VembTestInterrupt(node), 0u);
    EXPECT_EQ(Counter("uvo.interrupts.software"), 1u);
    EXPECT_EQ(Counter("msi.messages") - messages, 1u);
    EXPECT_EQ(DeviceRegister(QsfpBus, 0, 0x160000), 0u);
    EXPECT_EQ(node->InterruptTest.MsiPage, nullptr) << "the pages are freed";
}

// A cause register that reads other causes fails the test with its own status.
TEST_F(UvoDiagTest, InterruptTestFailsOnForeignCauses)
{
    Start(ForFunction(QsfpBus, 0, [](sim::SimFunction& F) { F.Uvo.WrongRegister = 0x16CA00; }));
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(VembTestInterrupt(node), 0xC86B8002u);
}

}  // namespace

namespace {

// The engine restarts a pass at most three times, and once per 5000 frames of a large
// request.
TEST(UvoDiagLoopbackEngine, RetryLimitGrowsWithLargeRequests)
{
    struct Case {
        uint64_t Frames;
        uint32_t Limit;
    };
    for (const Case c : {Case{100, 3}, Case{19999, 3}, Case{20000, 4}, Case{100000, 20}}) {
        EXPECT_EQ(_VembUvoLoopbackRetryLimit(c.Frames), c.Limit) << c.Frames;
    }
}

VEMB_TXRX_PARAMETERS LoopbackParameters()
{
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF020001;
    p.PacketSize = 256;
    p.PacketsToSend = 10;
    p.TxPacketPacingDisabled = 1;
    return p;
}

// MAC loopback sends its pass of 5000 frames and gets them back, with the stop word the
// wrapper cleared first; the link settings the caller gave come back with loopback off.
TEST_F(UvoDiagTest, MacLoopbackSendsAPassAndReturnsTheSettingsWithLoopbackOff)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    ASSERT_EQ(KelGetLinkSettings(node->AdapterHandle, &settings), KEL_SUCCESS);
    uint32_t result = 1;  // left over from an earlier run
    EXPECT_EQ(VembTestMacLoopback(node, &settings, 0, nullptr, &result, LoopbackParameters()), 0u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(node->TestStatistics.PacketsSent, 5000u);
    EXPECT_EQ(node->TestStatistics.PacketsReceived, 5000u);
    EXPECT_EQ(settings.LoopbackMode, 0u);
}

// The receive half of the checksum test reports the checksum good for the good frame and
// not good for the corrupted one, which the generic test wants.
TEST_F(UvoDiagTest, RxChecksumTestJudgesBothFramesByTheDescriptor)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    uint32_t result = 0;
    EXPECT_EQ(VembTestRxChecksumOffload(node, nullptr, &result), 0u);
}

// A backplane device drops its 10 Gb/s pass: with no other count there is nothing to run.
TEST_F(UvoDiagTest, ExternalLoopbackOnABackplaneDeviceDropsTheTenGigabitPass)
{
    Start(ForFunction(Gen4Bus, 0, [](sim::SimFunction& F) {
        F.DeviceId = 0x1591;
        F.Uvo = sim::UvoDefaultDescription(F.DeviceId);
    }));
    VEMB_ADAPTER_NODE* node = Open(Gen4Bus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts{};
    counts.PacketCount[5] = 1000;
    char message[16] = "left";
    uint32_t stop = 0;
    const uint64_t sent = node->TestStatistics.PacketsSent;
    EXPECT_EQ(node->FamilyFunctions.VembTestExternalLoopback(node, &counts, message, &stop), 1u);
    EXPECT_EQ(counts.PacketCount[5], 0u);
    EXPECT_EQ(node->TestStatistics.PacketsSent, sent) << "no pass ran";
    VEMB_EXTERNAL_LOOPBACK_PARAMETERS none{};
    EXPECT_EQ(node->FamilyFunctions.VembTestExternalLoopback(node, &none, message, &stop), 1u);
}

// A module whose identifier byte is 0x11 cannot run 10 Gb/s: its count is cleared; any
// other module keeps it. A firmware that reads modules by their EEPROM command is asked
// with it; an older one (the presets' 1.3) through the netlist I2C read of the port's cage,
// which every board answers.
TEST_F(UvoDiagTest, ExternalLoopbackReadsTheModuleIdentifier)
{
    struct Firmware {
        std::array<uint8_t, 3> Version;
        const char* Command;
    };
    for (const Firmware firmware : {Firmware{{1, 17, 0}, "uvo.aq.0x06EE"}, Firmware{{1, 3, 2}, "uvo.aq.0x06E2"}}) {
        for (const uint8_t bus : {QsfpBus, SfpBus, Gen4Bus}) {
            for (const uint8_t identifier : {uint8_t{0x0D}, uint8_t{0x11}}) {
                SCOPED_TRACE(testing::Message() << firmware.Command << " bus " << std::hex << int(bus) << " module "
                                                << int(identifier));
                CloseNodes();
                StopHost();
                Start(ForFunction(bus, 0, [&](sim::SimFunction& F) {
                    F.Uvo.ModuleIdentifier = identifier;
                    F.Uvo.FirmwareVersion = firmware.Version;
                }));
                VEMB_ADAPTER_NODE* node = Open(bus, 0, TransmitReceive);
                ASSERT_NE(node, nullptr);
                VEMB_EXTERNAL_LOOPBACK_PARAMETERS counts{};
                counts.PacketCount[5] = 1000;
                uint32_t stop = 0;
                const uint64_t reads = Counter(firmware.Command);
                node->FamilyFunctions.VembTestExternalLoopback(node, &counts, nullptr, &stop);
                EXPECT_EQ(counts.PacketCount[5], identifier == 0x11 ? 0u : 1000u);
                EXPECT_EQ(Counter(firmware.Command) - reads, 1u) << "byte 0 of the module EEPROM";
            }
        }
    }
}

}  // namespace

namespace {

// The VLAN test: tagged frames of the enabled VLANs 1-4095 come back while filtering is on,
// and none of the ids 0-127 once it is switched off again; filtering is left off. A VSI that
// still takes tagged frames then fails the second phase at its first id.
TEST_F(UvoDiagTest, VlanTestPassesTaggedFramesOnlyWhileFilteringIsOn)
{
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "tags always taken" : "tags refused when off");
        CloseNodes();
        StopHost();
        Start(ForFunction(QsfpBus, 0, [&](sim::SimFunction& F) { F.Uvo.VlanTagsAlwaysTaken = taken; }));
        VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        const uint64_t refused = Counter("uvo.lan.rx_vlan_filtered");
        const uint64_t received = Counter("uvo.lan.rx_frames");
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, 22, &result, nullptr, nullptr),
                  taken ? 0x486B701Au : KEL_SUCCESS);
        EXPECT_EQ(Counter("uvo.lan.rx_vlan_filtered") - refused, taken ? 0u : 128u) << "each id of the second phase";
        EXPECT_GE(Counter("uvo.lan.rx_frames") - received, 5000u) << "the first phase's pass came back";
        EXPECT_FALSE(KelIsVlanFilterEnabled(node->AdapterHandle, 1));
    }
}

}  // namespace

namespace {

// The wake-up test on every board: the two magic packets (broadcast, then to the port's own
// address) record their cause in the wake-up status, the plain broadcast records nothing,
// and each stage starts from a status the clear emptied.
TEST_F(UvoDiagTest, WakeUpFiltersSeeTheMagicPacketsOnly)
{
    for (const uint8_t bus : {QsfpBus, SfpBus, Gen4Bus}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(bus));
        CloseNodes();
        StopHost();
        Start();
        VEMB_ADAPTER_NODE* node = Open(bus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        const uint64_t recorded = Counter("uvo.wake.status_set");
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, 46, &result, nullptr, nullptr), KEL_SUCCESS);
        EXPECT_EQ(Counter("uvo.wake.status_set") - recorded, 2u);
        // The clear's write of ones empties the status rather than setting every bit.
        ASSERT_EQ(KelClearWakeUpStatus(node->AdapterHandle), KEL_SUCCESS);
        uint32_t status = 0;
        ASSERT_EQ(KelGetWakeUpStatus(node->AdapterHandle, &status), KEL_SUCCESS);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(DeviceRegister(bus, 0, 0x9DB80), 0u);
    }
}

// With the magic-packet filter off (mode 1) the same frames record nothing.
TEST_F(UvoDiagTest, WakeUpFilterOffRecordsNothing)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    static KEL_STATUS (*filter)(KEL_ADAPTER_HANDLE, uint32_t) = nullptr;
    filter = node->AdapterHandle->Operations.KelSetWakeUpFilterControl;
    node->AdapterHandle->Operations.KelSetWakeUpFilterControl = [](KEL_ADAPTER_HANDLE H, uint32_t) { return filter(H, 1); };
    const uint64_t recorded = Counter("uvo.wake.status_set");
    uint32_t result = 0;
    EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, 46, &result, nullptr, nullptr), KEL_SUCCESS);
    EXPECT_EQ(Counter("uvo.wake.status_set"), recorded);
    EXPECT_EQ(DeviceRegister(QsfpBus, 0, 0x9DB80), 0u);
}

}  // namespace

namespace {

// After a MAC loopback pass the hardware summary adds up the words of the function's
// statistics record that each of its seven places names.
TEST_F(UvoDiagTest, HardwareSummaryAddsUpTheStatisticsWords)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF020001;
    p.PacketSize = 256;
    uint32_t result = 0;
    ASSERT_EQ(VembTestMacLoopback(node, nullptr, 0, nullptr, &result, p), 0u);
    VEMB_HARDWARE_STATS_SUMMARY summary{};
    ASSERT_EQ(VembGetHardwareStats(node, &summary), KEL_SUCCESS);
    std::array<uint64_t, 101> words{};
    ASSERT_EQ(KelGetStatistics(node->AdapterHandle, words.data(), sizeof(words)), KEL_SUCCESS);
    const std::vector<uint32_t> places[] = {{91}, {15}, {17}, {1, 2, 3}, {7, 8, 9}, {88, 89, 90}, {94, 95, 96}};
    for (uint32_t place = 0; place < 7; place++) {
        uint64_t sum = 0;
        for (uint32_t word : places[place]) {
            sum += words[word];
        }
        EXPECT_EQ(summary.Words[place], sum) << place;
    }
    EXPECT_GE(summary.Words[5], 5000u) << "the pass's frames were received";
    EXPECT_GE(summary.Words[6], 5000u) << "and sent";
}

}  // namespace

namespace {

// In switch loopback (the loopback test's mode 6) the engine addresses its frames to the
// adapter itself and ignores the link state, which it leaves set in the caller's parameters.
TEST_F(UvoDiagTest, SwitchLoopbackSendsToTheAdaptersOwnAddress)
{
    Start();
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    VEMB_TXRX_PARAMETERS p = LoopbackParameters();
    uint32_t stop = 0;
    // Words 1 and 3 of the statistics record: the port's unicast and broadcast frames sent.
    std::array<uint64_t, 101> before{};
    ASSERT_EQ(KelGetStatistics(node->AdapterHandle, before.data(), sizeof(before)), KEL_SUCCESS);
    _VembUvoTestLoopback(node, &p, nullptr, 0, nullptr, &stop, 6);
    std::array<uint64_t, 101> after{};
    ASSERT_EQ(KelGetStatistics(node->AdapterHandle, after.data(), sizeof(after)), KEL_SUCCESS);
    EXPECT_EQ(p.IgnoreLinkStatus, 1u);
    EXPECT_GT(node->TestStatistics.PacketsSent, 0u);
    EXPECT_EQ(after[1] - before[1], node->TestStatistics.PacketsSent) << "every frame to the adapter's own address";
    EXPECT_EQ(after[3], before[3]) << "none to broadcast";
}

}  // namespace

namespace {

using gemrixtest::LogCapture;

constexpr KEL_DEBUG_MASK DiagLines = 0x100000;
constexpr uint64_t Millisecond = 1000000;

// The interrupt test waits for link after its reset only where the port's media is known: an
// empty cage (media 0xFFFF) goes on at once; a port whose link stays down is given its 30
// tries of a second and the test still runs.
TEST_F(UvoDiagTest, InterruptTestWaitsForLinkOnlyOnKnownMedia)
{
    struct Case {
        const char* Name;
        bool NoModule;
        uint32_t LinkUpDelayMs;
        uint32_t Retries;
        const char* Line;
        uint64_t MinMs;
        uint64_t MaxMs;
    };
    const Case cases[] = {
        {"link up", false, 0, 1, "Link established after link reset", 0, 1000},
        {"empty cage", true, 0, 0, nullptr, 0, 1000},
        {"link held down", false, 600000, 30, "Link was not established after adapter reset", 30000, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseNodes();
        StopHost();
        Start(ForFunction(QsfpBus, 0, [&](sim::SimFunction& F) {
            F.Uvo.NoModule = c.NoModule;
            F.Wire.LinkUpDelayMs = c.LinkUpDelayMs;
        }));
        VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        if (c.NoModule) {
            ASSERT_EQ(KelGetMediaType(node->AdapterHandle), 0xFFFFu);
        }
        LogCapture log;
        KelSetDebugMask(DiagLines);
        const uint64_t start = Session().Host.VirtualNanoseconds;
        EXPECT_EQ(VembTestInterrupt(node), 0u);
        const uint64_t spent = (Session().Host.VirtualNanoseconds - start) / Millisecond;
        EXPECT_GE(spent, c.MinMs);
        EXPECT_LE(spent, c.MaxMs);
        const auto retries = std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& L) {
            return L.find("Retry #") != std::string::npos;
        });
        EXPECT_EQ(retries, c.Retries);
        if (c.Line != nullptr) {
            EXPECT_TRUE(log.Logged(c.Line));
        }
    }
}

// The verdict on the cause register: bits 0 and 31 and a clean second read pass; the
// software bit alone is an unknown cause, the fired bit alone no interrupt, and a cause
// that a read does not clear fails too.
TEST_F(UvoDiagTest, InterruptTestJudgesTheCauseRegister)
{
    struct Case {
        const char* Name;
        uint32_t Lost;
        bool Held;
        KEL_STATUS Status;
        const char* Line;
    };
    const Case cases[] = {
        {"bits 0 and 31", 0, false, 0, nullptr},
        {"bit 0 alone", 0x80000000, false, 0xC86B8002, "Unknown interrupt cause."},
        {"bit 31 alone", 0x1, false, 0xC86B8002, "No interrupt was fired."},
        {"not cleared by the read", 0, true, 0xC86B8002, "PFINT_ICR0 register should be cleared after read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CloseNodes();
        StopHost();
        Start(ForFunction(QsfpBus, 0, [&](sim::SimFunction& F) {
            F.Uvo.CauseBitsLost = c.Lost;
            F.Uvo.CauseHeld = c.Held;
        }));
        VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(VembTestInterrupt(node), c.Status);
        EXPECT_EQ(log.Logged("MSI Interrupt Test: Failed."), c.Line != nullptr);
        if (c.Line != nullptr) {
            EXPECT_TRUE(log.Logged(c.Line));
        }
        EXPECT_EQ(node->InterruptTest.MsiPage, nullptr) << "the pages are freed";
    }
}

// The time to link masks every link event but the up/down one while it runs and unmasks
// them all at the end; the time it reports runs from the link's reset to its return, after
// the knob's delay.
TEST_F(UvoDiagTest, TimeToLinkMeasuresTheLinkUpDelay)
{
    struct Case {
        uint32_t DelayMs;
        int32_t MinMs;
        int32_t MaxMs;
    };
    for (const Case c : {Case{0, 0, 200}, Case{2500, 2500, 2700}}) {
        SCOPED_TRACE(c.DelayMs);
        CloseNodes();
        StopHost();
        Start(ForFunction(QsfpBus, 0, [&](sim::SimFunction& F) { F.Wire.LinkUpDelayMs = c.DelayMs; }));
        VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
        ASSERT_NE(node, nullptr);
        const uint64_t masks = Counter("uvo.aq.0x0613");
        const int32_t milliseconds = VembTestTimeToLink(node, nullptr, 0);
        EXPECT_GE(milliseconds, c.MinMs);
        EXPECT_LE(milliseconds, c.MaxMs);
        EXPECT_GE(Counter("uvo.aq.0x0613") - masks, 2u) << "masked, then unmasked";
        EXPECT_EQ(DeviceRegister(QsfpBus, 0, sim::UvoLinkEventMaskRegister), 0u) << "every event unmasked";
    }
}

// The responder serves a sender station's frames and commands with the link events masked
// and gives them back unmasked.
TEST_F(UvoDiagTest, ResponderServesTheSenderWithLinkEventsMasked)
{
    Start(ForFunction(QsfpBus, 0, [](sim::SimFunction& F) {
        F.Wire.Cable.clear();
        F.Wire.Station.Kind = sim::SimStationKind::Sender;
        F.Wire.Station.Frames = 20;
        F.Wire.Station.FrameSize = 200;
        F.Wire.Station.Commands = {6, 3};  // statistics, then the stop
    }));
    VEMB_ADAPTER_NODE* node = Open(QsfpBus, 0, TransmitReceive);
    ASSERT_NE(node, nullptr);
    const uint64_t masks = Counter("uvo.aq.0x0613");
    uint32_t stop = 0;
    simtest::Ticks = simtest::Ticker{&Session(), &stop, 5000, {}};
    ASSERT_EQ(VembRegisterAdapterTimerCallback(node, simtest::Tick, 1, nullptr), KEL_SUCCESS);
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF020000;
    p.PacketSize = 200;
    p.TxPacketPacingDisabled = 1;
    p.AcceptBroadcastPackets = 1;
    EXPECT_EQ(VembTestResponder(node, p, 0, &stop), KEL_SUCCESS);
    EXPECT_GT(simtest::Ticks.Budget, 0u) << "ended by the sender's stop";
    simtest::Ticks = simtest::Ticker{};
    const sim::SimStationState& station = *sim::SimStationOf(Session(), Device(QsfpBus, 0).Address());
    EXPECT_EQ(station.Echoes, 20u);
    EXPECT_EQ(station.StatisticsReplies, 1u);
    EXPECT_GE(Counter("uvo.aq.0x0613") - masks, 2u) << "masked, then unmasked";
    EXPECT_EQ(DeviceRegister(QsfpBus, 0, sim::UvoLinkEventMaskRegister), 0u) << "every event unmasked";
}

}  // namespace
}  // namespace uvo_diag_family_test
