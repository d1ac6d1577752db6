// Module 0's diagnostic family on the simulated host: the slots and supported-test lists of
// each generation, the node hooks, and the register, interrupt, NVM and loopback tests run
// through the test entry points on adapter-list nodes over the diagnostic driver.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/diag_node_fixture.h"
#include "tests/unit/gemrix_log_capture.h"
#include "vemb/src/gemrix_cable.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembslots.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtraffic.h"

namespace gemrix_diag_family_test {
namespace {

constexpr uint32_t DiagnosticOsFlags = 0;
// Bit 31 is the only difference from NvmAndFlash (0xE0000000 less 0x60000000 leaves 0x80000000),
// so opening a port with NvmAndFlash instead takes away transmit/receive and nothing else.
constexpr uint32_t AllInitFlags = 0xE0000000;  // transmit/receive, flash and NVM
constexpr uint32_t NvmAndFlash = 0x60000000;

// Mac is the MAC code the port must report. Open checks it, and the tests derive the expected
// slots and results from it, so a wrong value here shows up in both places.
struct Port {
    const char* Name;
    uint8_t Bus;
    uint32_t Mac;
};
constexpr Port Bogun{"bogun", 0x2B, 1};
constexpr Port Bohak{"bohak", 0x2C, 3};
constexpr Port Bokem{"bokem", 0x2D, 8};
constexpr Port Bofel{"bofel", 0x2E, 11};
constexpr Port Dapro{"dapro", 0x30, 20};
constexpr Port Dasol{"dasol", 0x21, 31};
constexpr Port Hemdozesmer{"hemdozesmer", 0x2F, 40};
constexpr Port Skel{"skel", 0x22, 55};
constexpr Port Drel{"drel", 0x19, 57};
constexpr Port Fespo{"fespo", 0x14, 64};
constexpr Port Fetru{"fetru", 0x15, 66};
constexpr Port Kavro{"kavro", 0x1A, 67};
// Shares MAC code 67 with Kavro and differs by bus and media, so an expectation that depends on
// the media has to ask the node and cannot be worked out from Mac alone.
constexpr Port KavroSfp{"kavro sfp", 0x23, 67};
constexpr Port Jarko{"jarko", 0x1B, 70};
constexpr Port Jesko{"jesko", 0x1C, 72};
// Ordered by rising MAC code. Loops over this list open every port on one host and leave the nodes
// open until CloseNodes, so the ports must be able to stay open side by side.
const Port Every[] = {Bogun, Bohak, Bokem, Bofel, Dapro, Dasol, Hemdozesmer, Skel,
                      Drel,  Fespo, Fetru, Kavro, KavroSfp, Jarko, Jesko};

// Each test starts the host, opens nodes on it and runs tests through them. Nodes keeps the opened
// nodes in opening order, which some tests index into. A test that needs a host with other knobs
// calls CloseNodes first, then StopHost, and only then starts the next one.
class GemrixDiagFamilyTest : public simtest::DiagNodeTest {
protected:
    // The MAC check is not fatal and a failed open returns null, so callers assert on the pointer
    // before they use the node.
    VEMB_ADAPTER_NODE* Open(const Port& At, uint32_t Flags = AllInitFlags)
    {
        VEMB_ADAPTER_NODE* node = OpenNode(At.Bus, 0, Flags);
        if (node != nullptr) {
            EXPECT_EQ(KelGetMacType(node->AdapterHandle), At.Mac) << At.Name;
        }
        return node;
    }
    // The host with one knob set on the port's first function.
    void StartWith(const Port& At, const std::function<void(sim::SimNicFaults&)>& Set)
    {
        // The callback edits the simulated functions as the host starts, so a new knob needs a
        // host restart. Only function 0 of the port's bus is changed; the other ports keep their
        // normal behaviour and can serve as they are.
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == At.Bus && function.Function == 0) {
                    function.Gemra.Present = true;
                    Set(function.Gemra);
                }
            }
        });
    }
    // Runs a test by its number through the common dispatcher instead of calling a slot directly.
    // The separate result word is dropped, so only the returned status is judged. Options carries
    // a test's own input, such as the four frame counts of test 8, and Text receives its message.
    static KEL_STATUS Run(VEMB_ADAPTER_NODE* Node, uint32_t TestId, void* Options = nullptr, char* Text = nullptr)
    {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, Options, Text);
    }
    static std::vector<uint32_t> Supported(VEMB_ADAPTER_NODE* Node)
    {
        std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
        // Goes in as the room in the list and comes back as the number of IDs written, which the
        // resize below then trims the vector to.
        uint32_t count = VEMB_TEST_ID_COUNT;
        EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return ids;
    }
    static uint16_t EepromWord0(VEMB_ADAPTER_NODE* Node)
    {
        uint16_t word = 0;
        EXPECT_EQ(KelReadEeprom16(Node->AdapterHandle, 0, &word), KEL_SUCCESS);
        return word;
    }
    // Keeps the loopback runs short and makes their counts exact: statistics are cleared for the
    // run, so PacketsSent can be compared with Count even on a node that has sent frames before,
    // and all the received data is verified.
    static VEMB_TXRX_PARAMETERS FewFrames(uint64_t Count)
    {
        VEMB_TXRX_PARAMETERS p{};
        p.PacketsToSend = Count;
        p.PacketSize = 200;
        p.PacketFormat = 0xFF020001;
        p.ClearStatsCounts = 1;
        p.VerifyReceiveData = 1;
        p.PacketVerifyPercentage = 100;
        return p;
    }
};

// The family's choice of functions by MAC type, media and init flags.
TEST_F(GemrixDiagFamilyTest, SlotsFollowTheGeneration)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : Every) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        const VEMB_FAMILY_FUNCTIONS& f = node->FamilyFunctions;
        const uint32_t mac = port.Mac;
        // The split falls between drel (57), the last port here with the older register test, and
        // fespo (64), the first with the newer one. FemarAndKavsiRunTheirTests covers MAC 63, the
        // lowest code on the newer side.
        EXPECT_EQ(f.VembTestRegisters, mac <= 62 ? _VembGemrixTestRegisters : _VembFemarTestRegisters);
        EXPECT_EQ(f.VembTestInterrupt, _VembGemrixTestInterrupt);
        EXPECT_EQ(f.VembTestMsixInterrupt, _VembGemrixTestMsixInterrupt);
        EXPECT_EQ(f.VembTestEeprom, _VembGemrixTestEeprom);
        EXPECT_EQ(f.VembTestShadowRam != nullptr, mac == 70 || mac == 72);
        EXPECT_EQ(f.VembTestMacLoopback, _VembGemrixTestMacLoopback);
        EXPECT_EQ(f.VembTestExternalLoopback,
                  mac == 72 ? _VembJeskoTestExternalLoopback : _VembGemrixTestExternalLoopback);
        // Copper ports under transmit/receive have no transceiver loopback.
        const bool copper = KelGetMediaType(node->AdapterHandle) == 0;
        EXPECT_EQ(f.VembFuncTestTcvrLoopback, copper ? nullptr : _VembGemrixTestTcvrLoopback);
        EXPECT_EQ(f.VembTestFlashSecurity != nullptr, mac == 70);
        // Dapro (20) is the first port with this slot and bofel (11) the last without it. The RSS
        // slot below starts later: fespo (64) has none, fetru (66) has one.
        EXPECT_EQ(f.VembTestVlan != nullptr, mac >= 20);
        EXPECT_EQ(f.VembTestRss != nullptr, mac > 65);
        EXPECT_NE(f.VembGetHardwareStats, nullptr);
        EXPECT_NE(node->HardwareStatsBuffer, nullptr) << "the family's statistics buffer";
        // Three outcomes: jesko (72) has its own function, kavro (67) and jarko (70) get the
        // generic one, and everything up to fetru (66) has an empty slot.
        EXPECT_EQ(f.VembTestEee, mac == 72 ? _VembJeskoTestEee : mac > 66 ? _VembSlotGenericTestEee : nullptr);
        // Copper ports from MAC 69 on get the M88 cable check, jesko none at all.
        if (mac >= 69) {
            EXPECT_EQ(f.VembGetCableQuality, mac == 72 || !copper ? nullptr : _VembM88GetCableQuality);
            EXPECT_EQ(f.VembTestTdr, mac == 72 || !copper ? nullptr : _VembGemrixTdrTest);
        }
    }
    // Bokem is already open with all init flags from the loop, so the nodes are closed before it
    // is opened again with fewer.
    CloseNodes();
    // Without transmit/receive bokem's transceiver slot runs the PHY loopback.
    VEMB_ADAPTER_NODE* bokem = Open(Bokem, NvmAndFlash);
    ASSERT_NE(bokem, nullptr);
    // The loop above expects an empty slot for this port when it is copper, so the init flags
    // alone change the choice.
    EXPECT_EQ(bokem->FamilyFunctions.VembFuncTestTcvrLoopback, _VembGemrixTestPhyLoopback);
}

// Ports without copper media: bokem's SerDes port runs its transceiver loopback as a PHY
// loopback and prefers it; kavro's SFP port has the transceiver loopback and prefers it.
TEST_F(GemrixDiagFamilyTest, TransceiverLoopbackOfPortsWithoutCopper)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Bokem.Bus) {
                // The new device ID must still map to MAC code 8, since Open checks the retyped
                // port against the unchanged Bokem entry.
                function.DeviceId = 0x1028;
            }
        }
    });
    struct Case {
        Port At;
        VEMB_LOOPBACK_TEST Slot;
        uint32_t Preferred;
    };
    for (const Case& c : {Case{Bokem, _VembGemrixTestPhyLoopback, 2}, Case{KavroSfp, _VembGemrixTestTcvrLoopback, 3}}) {
        SCOPED_TRACE(c.At.Name);
        VEMB_ADAPTER_NODE* node = Open(c.At);
        ASSERT_NE(node, nullptr);
        // Guards the premise of the test: were the port to come up as copper, the slot rules for
        // copper would apply and the checks below would mean something else.
        ASSERT_NE(KelGetMediaType(node->AdapterHandle), 0u);
        EXPECT_EQ(node->FamilyFunctions.VembFuncTestTcvrLoopback, c.Slot);
        EXPECT_EQ(node->PreferredLoopbackMode, c.Preferred);
        // Only bokem sends frames. Its run enters through the transceiver entry point although the
        // slot behind it holds the PHY loopback, which shows that the substitution works and is
        // not merely installed.
        if (c.At.Mac == 8) {
            uint32_t stop = 0;
            EXPECT_EQ(VembTestTcvrLoopback(node, nullptr, 0, nullptr, &stop, FewFrames(20)), KEL_SUCCESS);
            EXPECT_EQ(node->TestStatistics.PacketsSent, 20u);
        }
    }
}

// The lists are compared element by element, so the order of the IDs counts as well as their
// presence. A new test ID has to be placed where the family reports it.
TEST_F(GemrixDiagFamilyTest, SupportedTestsByGeneration)
{
    struct Case {
        Port At;
        std::vector<uint32_t> Ids;
    };
    // Jesko's list is jarko's without 49 and 55, and kavro is the only one here with 47. Test 44
    // starts with dasol, in step with the ports whose vectors InterruptTestsOnEveryGeneration
    // tries.
    const Case cases[] = {
        {Bogun, {3, 1, 2, 4, 12, 11, 17, 18, 31, 6, 5}},
        {Bokem, {3, 1, 2, 4, 12, 11, 17, 18, 31, 6, 8, 13}},
        {Dasol, {3, 1, 63, 2, 4, 12, 11, 17, 18, 31, 6, 8, 13, 5, 44, 19, 22, 20, 21, 42, 43, 30}},
        {Fespo, {3, 1, 63, 2, 4, 12, 11, 17, 18, 31, 6, 8, 13, 5, 44, 19, 22, 20, 21, 23, 34, 36, 27, 28, 29, 30}},
        {Fetru, {3, 1, 63, 4, 12, 11, 17, 18, 31, 6, 8, 13, 5, 44, 19, 22, 20, 21, 23, 30, 41, 32, 33, 40, 46}},
        {Kavro, {3, 1, 4, 12, 11, 17, 18, 31, 6, 8, 13, 5, 44, 19, 22, 20, 21, 23, 30, 41, 32, 33, 40, 46, 47, 48}},
        {Jarko, {3, 1, 63, 2, 4, 12, 11, 17, 18, 31, 6, 8, 13, 5, 44, 19, 22, 20, 21, 30, 41, 33, 40, 46, 48,
                 49, 55, 50, 51, 52, 54, 53}},
        {Jesko, {3, 1, 63, 2, 4, 12, 11, 17, 18, 31, 6, 8, 13, 5, 44, 19, 22, 20, 21, 30, 41, 33, 40, 46, 48,
                 50, 51, 52, 54, 53}},
    };
    StartHost(DiagnosticOsFlags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.At.Name);
        VEMB_ADAPTER_NODE* node = Open(c.At);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Supported(node), c.Ids);
    }
    // A list too short for every ID is told the full count; one just long enough passes.
    VEMB_ADAPTER_NODE* fespo = Nodes[3].get();
    // Nodes[3] is fespo only because it is the fourth entry of the cases above and no node has
    // been closed yet. Reordering the cases changes which node this is.
    uint32_t ids[VEMB_TEST_ID_COUNT + 1] = {};
    // With no room the call fails but sets count to 26, the length of fespo's list above. The
    // second call passes that same count back in, so it has exactly enough room and must succeed.
    uint32_t count = 0;
    EXPECT_EQ(VembGetSupportedTests(fespo, &count, ids, 0, 0), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 26u);
    EXPECT_EQ(VembGetSupportedTests(fespo, &count, ids, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(count, 26u);
    CloseNodes();
    // Without transmit/receive only the tests of their own conditions stay.
    VEMB_ADAPTER_NODE* jarko = Open(Jarko, NvmAndFlash);
    ASSERT_NE(jarko, nullptr);
    // Tests such as 2, 12 and the loopbacks 6 and 8 drop out with transmit/receive, while 49 and
    // 55 stay for jarko, and 47 stays for kavro below.
    EXPECT_EQ(Supported(jarko), (std::vector<uint32_t>{3, 1, 63, 4, 44, 49, 55}));
    VEMB_ADAPTER_NODE* kavro = Open(Kavro, NvmAndFlash);
    ASSERT_NE(kavro, nullptr);
    EXPECT_EQ(Supported(kavro), (std::vector<uint32_t>{3, 1, 4, 44, 47}));
}

TEST_F(GemrixDiagFamilyTest, DefaultLinkSettingsAndForcedSpeeds)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Fespo, Jesko}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        KEL_LINK_SETTINGS settings{};
        // The structure carries its own size, which is filled in before the call.
        settings.Size = sizeof(settings);
        ASSERT_EQ(_VembGetDefaultLinkSettings(node, &settings), KEL_SUCCESS);
        EXPECT_EQ(settings.AutoNegEnabled, 1);
        // Jesko advertises one bit more than fespo: 0x2F with 0x80 added gives 0xAF.
        EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, port.Mac == 72 ? 0xAFu : 0x2Fu);
        EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, 1u);
        EXPECT_EQ(settings.LoopbackMode, 0u);
    }
    // The loop above opened fespo first, so it is node 0; swapping the two ports would run the
    // forced speeds on jesko.
    VEMB_ADAPTER_NODE* fespo = Nodes[0].get();
    KEL_ADAPTER_HANDLE handle = fespo->AdapterHandle;
    struct Case {
        uint32_t Speed;
        uint16_t PhyReset;
        uint16_t PhyControl;
        uint32_t CtrlBits;
    };
    // PhyReset is PhyControl with the reset bit 15 added: 0x2100 becomes 0xA100 and 0x0100 becomes
    // 0x8100. The two CtrlBits values differ only in 0x0100, the speed bit that is set for 100
    // Mb/s and clear for 10.
    for (const Case& c : {Case{100, 0xA100, 0x2100, 0x1941}, Case{10, 0x8100, 0x0100, 0x1841}}) {
        SCOPED_TRACE(c.Speed);
        VEMB_TXRX_PARAMETERS p{};
        std::vector<std::string> controlWrites;
        {
            // The order of the PHY writes can be seen only in the log, because the reset bit no
            // longer shows in the register afterwards. The capture lives in its own block, so it
            // ends before the checks that follow.
            gemrixtest::LogCapture log;
            KelSetDebugMask(KEL_DEBUG_PHY_REGISTER_WRITE);
            ASSERT_EQ(_VembSetupExternalLoopback(fespo, c.Speed, &p), KEL_SUCCESS);
            for (const std::string& line : log.Lines) {
                if (line.find("Write PHY Register offset 0x00000000 = ") != std::string::npos) {
                    // Takes the six characters after the equals sign, for example 0xa100, which is
                    // the lower-case form that snprintf builds below for the comparison.
                    controlWrites.push_back(line.substr(line.find("= ") + 2, 6));
                }
            }
        }
        char reset[8];
        char control[8];
        std::snprintf(reset, sizeof(reset), "0x%04x", c.PhyReset);
        std::snprintf(control, sizeof(control), "0x%04x", c.PhyControl);
        // Must be fatal: with fewer than two writes the index size() - 2 would wrap round. Only
        // the last two writes are compared, so the setup may write the control register earlier as
        // well.
        ASSERT_GE(controlWrites.size(), 2u);
        EXPECT_EQ(controlWrites[controlWrites.size() - 2], reset) << "the PHY is reset into the speed first";
        EXPECT_EQ(controlWrites.back(), control);
        uint32_t ctrl = 0;
        ASSERT_EQ(KelReadMacRegister32(handle, 0, &ctrl), KEL_SUCCESS);
        // The mask takes in both speed bits, 0x0300, so a leftover 0x0200 from a gigabit setting
        // would fail the comparison.
        EXPECT_EQ(ctrl & 0x1B41, c.CtrlBits);
        uint16_t now = 0;
        ASSERT_EQ(KelReadPhyRegister(handle, 0, &now), KEL_SUCCESS);
        EXPECT_EQ(now, c.PhyControl);
    }
    VEMB_TXRX_PARAMETERS p{};
    EXPECT_EQ(_VembSetupExternalLoopback(fespo, 2500, &p), KEL_STATUS_NOT_IMPLEMENTED);
}

// The pattern rows read back what each generation's registers keep, the femar generations'
// registers come up at their reset values, and copper ports pass the PHY register check.
TEST_F(GemrixDiagFamilyTest, RegisterTestPassesOnEveryGeneration)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : Every) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        uint32_t last = 0;
        uint32_t stop = 0;
        EXPECT_EQ(VembTestRegisters(node, &last, &stop), KEL_SUCCESS);
        if (port.Mac <= 62) {
            // The older register test reports all ones when no register failed. last starts at 0,
            // so this also proves that the test wrote it. The newer test's value is not checked.
            EXPECT_EQ(last, 0xFFFFFFFFu);
        }
        EXPECT_EQ(Run(node, 3), KEL_SUCCESS);
    }
}

TEST_F(GemrixDiagFamilyTest, StuckRegisterFailsItsPatternRow)
{
    // Both ports are at or below MAC 62 and so run the older register test, which names the
    // failing register; they come from opposite ends of that range.
    for (const Port& port : {Bohak, Drel}) {
        SCOPED_TRACE(port.Name);
        constexpr uint32_t Stuck = 0x3818;
        // Stuck needs no capture because it is constexpr and only its value is read inside the
        // lambda.
        StartWith(port, [](sim::SimNicFaults& Faults) { Faults.StuckRegister = Stuck; });
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        uint32_t last = 0;
        uint32_t stop = 0;
        EXPECT_EQ(VembTestRegisters(node, &last, &stop), VEMB_STATUS_REGISTER_TEST_FAILED);
        // On failure last holds the offset of the bad register, where a pass would leave
        // 0xFFFFFFFF.
        EXPECT_EQ(last, Stuck);
        CloseNodes();
        StopHost();
    }
}

TEST_F(GemrixDiagFamilyTest, InterruptTestsOnEveryGeneration)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : Every) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, 4), KEL_SUCCESS);
        EXPECT_EQ(node->InterruptTest.Vectors, nullptr) << "the test frees what it prepared";
    }
    CloseNodes();
    // Each vector's message arrives: dasol through IVAR, the later ones through EICS, whose
    // sent messages clear their causes (auto-clear).
    for (const Port& port : {Dasol, Fespo, Fetru, Kavro, Jarko, Jesko}) {
        SCOPED_TRACE(port.Name);
        // The counter runs on across ports, so its value is taken anew for each port and only a
        // rise counts.
        const uint64_t cleared = Counter("gemra.interrupts.auto_cleared");
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, 44), KEL_SUCCESS);
        // Among these ports the condition leaves out only dasol, whose messages do not go through
        // EICS.
        if (port.Mac > 63) {
            EXPECT_GT(Counter("gemra.interrupts.auto_cleared"), cleared);
        }
    }
}

TEST_F(GemrixDiagFamilyTest, EepromTestChecksAndSignatures)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : Every) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, 1), KEL_SUCCESS);
    }
    CloseNodes();
    // The broken checksum is a knob of the simulated board, so the healthy host has to go before
    // StartWith can start one that has it.
    StopHost();
    // A bad checksum fails, also on the client chipset whose write test passes.
    for (const Port& port : {Fespo, Drel}) {
        SCOPED_TRACE(port.Name);
        StartWith(port, [](sim::SimNicFaults& Faults) { Faults.ChecksumBroken = true; });
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(Run(node, 1), VEMB_STATUS_EEPROM_TEST_FAILED);
        CloseNodes();
        StopHost();
    }
}

// Jarko, jesko and a jarko without flash cover the three outcomes of test 49: a committed sector,
// a sector that did not move, and a refusal before any write. The first two must leave word 0 as
// they found it.
TEST_F(GemrixDiagFamilyTest, ShadowRamCommitSwitchesTheSector)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* jarko = Open(Jarko);
    ASSERT_NE(jarko, nullptr);
    const uint16_t word = EepromWord0(jarko);
    const uint64_t commits = Counter("gemra.shadow_ram.commits");
    EXPECT_EQ(Run(jarko, 49), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.shadow_ram.commits"), commits + 2) << "the test's word, then the original";
    EXPECT_EQ(EepromWord0(jarko), word);
    // Jesko without firmware rewrites its valid sector in place: the sector stays, the test
    // fails, and word 0 is put back.
    VEMB_ADAPTER_NODE* jesko = Open(Jesko);
    ASSERT_NE(jesko, nullptr);
    const uint16_t jeskoWord = EepromWord0(jesko);
    // Test 49 is not in jesko's supported list, yet it can be run by number because jesko's shadow
    // RAM slot is filled. Expecting this particular failure shows that the test really ran.
    EXPECT_EQ(Run(jesko, 49), VEMB_STATUS_SHADOW_RAM_TEST_FAILED);
    EXPECT_EQ(EepromWord0(jesko), jeskoWord);
    CloseNodes();
    StopHost();
    // Without a flash the test fails before it writes anything.
    StartWith(Jarko, [](sim::SimNicFaults& Faults) { Faults.Flashless = true; });
    VEMB_ADAPTER_NODE* flashless = Open(Jarko);
    ASSERT_NE(flashless, nullptr);
    // Read after Open, so that writes made while the port comes up are not held against the test.
    const uint64_t writes = Counter("gemra.shadow_ram.write");
    EXPECT_EQ(Run(flashless, 49), VEMB_STATUS_SHADOW_RAM_TEST_FAILED);
    EXPECT_EQ(Counter("gemra.shadow_ram.write"), writes);
}

TEST_F(GemrixDiagFamilyTest, LoopbackEngineModesAndVerdicts)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Bohak, Fetru, Jesko}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        uint32_t stop = 0;
        EXPECT_EQ(VembTestMacLoopback(node, nullptr, 0, nullptr, &stop, FewFrames(20)), KEL_SUCCESS);
        EXPECT_EQ(node->TestStatistics.PacketsSent, 20u);
        EXPECT_EQ(VembTestPhyLoopback(node, nullptr, 0, nullptr, &stop, FewFrames(20)), KEL_SUCCESS);
        // A copper port cannot be put in transceiver loopback: nothing is sent.
        VEMB_TXRX_PARAMETERS p = FewFrames(20);
        // Calls the engine slot directly with mode 3, the transceiver loopback, because the
        // transceiver slot itself is empty on a copper port. The engine takes the parameters by
        // pointer, hence the local copy.
        EXPECT_EQ(node->FamilyFunctions.VembTestLoopback(node, &p, nullptr, 0, nullptr, &stop, 3),
                  VEMB_STATUS_LOOPBACK_MODE_SETUP);
        // The MAC pass left 20 in this counter earlier, so reading 0 shows that the statistics are
        // cleared even when the loopback mode cannot be set up.
        EXPECT_EQ(node->TestStatistics.PacketsSent, 0u);
    }
}

TEST_F(GemrixDiagFamilyTest, ExternalLoopbackCountsAndMessages)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* bohak = Open(Bohak);
    VEMB_ADAPTER_NODE* jesko = Open(Jesko);
    ASSERT_NE(bohak, nullptr);
    ASSERT_NE(jesko, nullptr);
    // The options are one frame count for each speed, and a count of 0 leaves that speed out. With
    // nothing left to run the test reports a bad parameter instead of passing.
    uint32_t none[4] = {};
    EXPECT_EQ(Run(bohak, 8, none), KEL_INVALID_PARAMETER);
    // Bohak has no 1000 Mb/s external loopback: every speed is skipped.
    uint32_t gigabit[4] = {0, 0, 5, 0};
    EXPECT_EQ(Run(bohak, 8, gigabit), KEL_SUCCESS);
    // Without a plug in jesko's port the frames never come back; the message says where.
    char text[100] = "old";
    EXPECT_EQ(Run(jesko, 8, gigabit, text), VEMB_STATUS_PACKET_NOT_RECEIVED);
    EXPECT_STREQ(text, "External Loopback Test failed loopback at 1000Mbps.\n");
    // Jesko has a fourth speed; the others take three counts and see none in it.
    uint32_t fourth[4] = {0, 0, 0, 5};
    EXPECT_EQ(Run(bohak, 8, fourth), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Run(jesko, 8, fourth, text), VEMB_STATUS_PACKET_NOT_RECEIVED);
    EXPECT_STREQ(text, "External Loopback Test failed loopback at 2500Mbps.\n");
}

// Femar and kavsi, as boards of the host retyped: femar's MSI-X maps its vectors' causes
// itself (the "other" cause through the legacy registers), kavsi keeps its own reset values.
TEST_F(GemrixDiagFamilyTest, FemarAndKavsiRunTheirTests)
{
    // These ports borrow the buses of fespo and kavro and exist only on this test's host, so they
    // are kept out of the shared list. Open's MAC check confirms that the new device IDs took
    // effect.
    constexpr Port Femar{"femar", Fespo.Bus, 63};
    constexpr Port Kavsi{"kavsi", Kavro.Bus, 69};
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Femar.Bus) {
                function.DeviceId = 0x10A7;
            } else if (function.Bus == Kavsi.Bus) {
                function.DeviceId = 0x1F41;
            }
        }
    });
    for (const Port& port : {Femar, Kavsi}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->FamilyFunctions.VembTestRegisters, _VembFemarTestRegisters);
        const uint64_t cleared = Counter("gemra.interrupts.auto_cleared");
        // The options stay null, so each of these tests runs with its defaults. The ID is printed
        // on failure because the loop has no trace of its own for it.
        for (uint32_t id : {3u, 4u, 44u, 1u}) {
            EXPECT_EQ(Run(node, id), KEL_SUCCESS) << id;
        }
        EXPECT_GT(Counter("gemra.interrupts.auto_cleared"), cleared) << "the auto-clear pass ran";
    }
}

// The retyped part must still report MAC code 66, which Open checks, so the smaller frame count
// follows from the device ID and not from a different generation.
TEST_F(GemrixDiagFamilyTest, PreconfiguredLoopbackOnAnEmulationPart)
{
    // Fetru's emulation part sends 500 frames in each pass instead of 50000.
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == Fetru.Bus) {
                function.DeviceId = 0xF0E2;
            }
        }
    });
    VEMB_ADAPTER_NODE* node = Open(Fetru);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Run(node, 5), KEL_SUCCESS);
    // The statistics hold the count of a single pass; a total added up over several passes would
    // be larger than 500.
    EXPECT_EQ(node->TestStatistics.PacketsSent, 500u);
}

}  // namespace
}  // namespace gemrix_diag_family_test
