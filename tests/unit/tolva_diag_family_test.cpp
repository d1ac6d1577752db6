// Module 3's diagnostic family on the simulated host's module-3 ports of every generation,
// brought up over the diagnostic driver as adapter-list nodes: the slots the set-up fills,
// the supported-test lists, the preferred loopback, and the register, autoload, FIFO and
// alarm tests through the library's entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <vector>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_family_test {
namespace {

using namespace tolvadiag;

class TolvaDiagFamilyTest : public TolvaDiagTest {};

// ---- set-up ----

TEST_F(TolvaDiagFamilyTest, TheFirstGenerationGetsItsOwnQueueTestAndNoneOfTheLaterOffloads)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pavek, F31 | F29);
    ASSERT_NE(node, nullptr);
    const VEMB_FAMILY_FUNCTIONS& f = node->FamilyFunctions;
    EXPECT_EQ(f.VembTestDceArbiters, _VembGenericTestDceArbiter);
    EXPECT_EQ(f.VembTestMultipleRxQueues, _VembPavekTestMultipleRxQueues);
    EXPECT_EQ(f.VembTestRegisters, _VembPavekTestRegisters);
    EXPECT_EQ(f.VembTestFifoEcc, nullptr);
    for (const void* slot : {(const void*)f.VembTestMacSecOffload, (const void*)f.VembTestIpSecOffload,
                             (const void*)f.VembTestIpSecTsoOffload, (const void*)f.VembTestBcnTx,
                             (const void*)f.VembTestIov, (const void*)f.VembTestRscOffload,
                             (const void*)f.VembTestRss, (const void*)f.VembTestFcoeTxRxFeatures,
                             (const void*)f.VembTestCorvantaOffload, (const void*)f.VembTestSctpTxCrcOffload,
                             (const void*)f.VembTestSctpRxCrcOffload, (const void*)f.VembTestTupleOffload}) {
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_NE(node->HardwareStatsBuffer, nullptr) << "the family's init hook ran";
    EXPECT_FALSE(Has(Supported(node), 2)) << "no FIFO test on the first generation";
}

// Each generation's register test, the later offloads from the second generation on and
// the autoload test on the embedded board of the first variant only.
TEST_F(TolvaDiagFamilyTest, EachGenerationGetsItsRegisterTableAndItsOffloads)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : EveryGeneration) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const VEMB_FAMILY_FUNCTIONS& f = node->FamilyFunctions;
        const auto expected = port.Mac == KEL_TOLVA_MAC_PAVEK   ? _VembPavekTestRegisters
                              : port.Mac == KEL_TOLVA_MAC_PAVIL ? _VembPavilTestRegisters
                                                                : _VembPemraTestRegisters;
        EXPECT_EQ(f.VembTestRegisters, expected);
        EXPECT_EQ(f.VembTestIov != nullptr, port.Mac != KEL_TOLVA_MAC_PAVEK);
        EXPECT_EQ(f.VembTestBcnTx != nullptr, port.Mac >= KEL_TOLVA_MAC_PAVIL && port.Mac <= KEL_TOLVA_MAC_PENKOEM_X);
        EXPECT_EQ(f.VembTestTupleOffload != nullptr, port.Mac == KEL_TOLVA_MAC_PAVIL || port.Mac == KEL_TOLVA_MAC_PEMRA);
        EXPECT_EQ(f.VembTestVxlanOffload != nullptr, port.Mac >= KEL_TOLVA_MAC_PENKO);
        EXPECT_EQ(f.VembTestAutoload != nullptr, port.Mac == KEL_TOLVA_MAC_PENKOEM_X);
        EXPECT_NE(f.VembGetSupportedTests, nullptr);
    }
}

TEST_F(TolvaDiagFamilyTest, PreferredLoopbackFollowsInitFlagsAndGeneration)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* quiet = Open(Pavil, F29);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->PreferredLoopbackMode, 3u) << "without transmit and receive: transceiver";
    for (const Port& port : {Pavek, Pavil, Pemra, Penko, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const uint32_t older = VembIsTestSupported(node, 6) != 0 ? 2 : 1;
        EXPECT_EQ(node->PreferredLoopbackMode, port.Mac >= KEL_TOLVA_MAC_PEMRA ? 1u : older);
    }
}

// ---- supported tests ----

// With the PHY reset vetoed by the manageability firmware (management control bit 0, which
// the adapter honours under init flag 0x10) the list holds the EEPROM test with F29 and
// the register test.
TEST_F(TolvaDiagFamilyTest, APhyResetVetoLeavesTheEepromAndRegisterTests)
{
    constexpr uint32_t HonourVeto = 0x10;
    constexpr uint32_t ManagementControl = 0x042D0;
    struct Case {
        uint32_t Flags;
        std::vector<uint32_t> Expected;
    };
    for (const Case& c : {Case{F31 | F29 | HonourVeto, {1, 3}}, Case{F31 | HonourVeto, {3}}}) {
        SCOPED_TRACE(c.Flags);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(Pemra, c.Flags);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(KelWriteMacRegister32(node->AdapterHandle, ManagementControl, 1), KEL_SUCCESS);
        EXPECT_EQ(Supported(node), c.Expected);
        Close();
    }
}

TEST_F(TolvaDiagFamilyTest, WithoutTransmitAndReceiveTheListHoldsOnlyTheQuietTests)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Penko, F29 | F30);
    ASSERT_NE(node, nullptr);
    std::vector<uint32_t> expected = {1, 3, 4, 44, 49, 55};
    KEL_FLASH_INFO flash{};
    if (KelGetFlashInfoStructure(node->AdapterHandle, &flash) == KEL_SUCCESS && flash.PhysicalAddress != 0) {
        expected.insert(expected.begin(), 63);
    }
    EXPECT_EQ(Supported(node), expected);
}

TEST_F(TolvaDiagFamilyTest, AShortListTellsTheFullCountAndStoresWhatFits)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31 | F29);
    ASSERT_NE(node, nullptr);
    const std::vector<uint32_t> all = Supported(node);
    ASSERT_GT(all.size(), 10u);
    EXPECT_TRUE(Has(all, 24)) << "NFS up to the third generation";
    EXPECT_TRUE(Has(all, 32)) << "five-tuple filters up to the third generation";
    EXPECT_TRUE(Has(all, 8)) << "external loopback on the third generation";
    uint32_t count = 0;
    EXPECT_EQ(_VembTolvaGetSupportedTests(node, &count, nullptr, 0, 0), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, all.size());
    std::vector<uint32_t> three(3, 0xEE);
    count = 2;
    EXPECT_EQ(_VembTolvaGetSupportedTests(node, &count, three.data(), 0, 0), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, all.size());
    EXPECT_EQ(three[0], all[0]);
    EXPECT_EQ(three[1], all[1]);
    EXPECT_EQ(three[2], 0xEEu) << "nothing beyond the capacity";
}

TEST_F(TolvaDiagFamilyTest, TheLibrarysListCarriesTheFamilysIds)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(PenkoEmX, F31 | F29);
    ASSERT_NE(node, nullptr);
    std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
    uint32_t count = VEMB_TEST_ID_COUNT;
    ASSERT_EQ(VembGetSupportedTests(node, &count, ids.data(), 0, 0), KEL_SUCCESS);
    ids.resize(count);
    for (uint32_t id : {1u, 3u, 4u, 12u, 5u, 44u, 50u, 57u, 60u, 64u}) {
        EXPECT_TRUE(Has(ids, id)) << id;
    }
    EXPECT_FALSE(Has(ids, 24)) << "no NFS after the third generation";
    EXPECT_FALSE(Has(ids, 28)) << "no IPsec after Penko";
}

// After its own IDs the list of every later generation goes on with time sync where the
// time-sync capability is and the device is not 0x15AC or 0x15CE, and with the PHY
// loopback of devices 0x15C6 and 0x15C7.
TEST_F(TolvaDiagFamilyTest, TheLaterGenerationsEndTheirListWithTimeSyncAndTheSgmiiPhyLoopback)
{
    constexpr uint32_t TimeSync = 30;
    constexpr uint32_t PhyLoopback = 6;
    struct Case {
        const char* Name;
        Port At;
        uint16_t DeviceId;  // 0: the host's own
        bool TimeSyncListed;
        bool PhyLoopbackLast;
    };
    const Case cases[] = {
        {"Penko", Penko, 0, true, false},           {"PenkoEM A", PenkoEmA, 0, true, false},
        {"Pesvo", Pesvo, 0, true, false},           {"PenkoEM X, 0x15AC", PenkoEmX, 0, false, false},
        {"0x15CE", PenkoEmA, 0x15CE, false, false}, {"0x15C6", PenkoEmA, 0x15C6, true, true},
        {"0x15C7", PenkoEmA, 0x15C7, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            if (c.DeviceId != 0) {
                Change(Host, c.At, [&](sim::SimFunction& F) { F.DeviceId = c.DeviceId; });
            }
        });
        VEMB_ADAPTER_NODE* node = Open(c.At, F31 | F29);
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(KelIsOffloadCapabilitySupported(node->AdapterHandle, 0x10000));
        const std::vector<uint32_t> ids = Supported(node);
        ASSERT_FALSE(ids.empty());
        EXPECT_EQ(Has(ids, TimeSync), c.TimeSyncListed);
        EXPECT_EQ(ids.back() == PhyLoopback, c.PhyLoopbackLast);
        if (c.TimeSyncListed) {
            EXPECT_EQ(ids[ids.size() - (c.PhyLoopbackLast ? 2 : 1)], TimeSync);
        }
        Close();
    }
}

// ---- statistics hooks ----

TEST_F(TolvaDiagFamilyTest, StatisticsHooksReadTheModulesCounters)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
    ASSERT_NE(node, nullptr);
    VEMB_HARDWARE_STATS_SUMMARY summary{};
    EXPECT_EQ(VembGetHardwareStats(node, &summary), KEL_SUCCESS);
    EXPECT_EQ(_VembTolvaGetHardwareStats(node, nullptr), KEL_INVALID_PARAMETER);
    VEMB_RESPONDER_STATISTICS record{};
    EXPECT_EQ(VembGetStatistics(node, &record), KEL_SUCCESS);
    uint64_t bytes = 1;
    EXPECT_EQ(VembGetTransmittedBytes(node, &bytes), KEL_SUCCESS);
    EXPECT_EQ(VembGetReceivedBytes(node, &bytes), KEL_SUCCESS);
}

// ---- register tests ----

// The distinct registers each table writes its patterns to.
TEST_F(TolvaDiagFamilyTest, RegisterTestsPassOnEveryGenerationAndCoverTheirTables)
{
    StartHost(DiagnosticOsFlags);
    struct Case {
        Port At;
        size_t Registers;
    };
    for (const Case& c : {Case{Pavek, 218}, Case{Pavil, 215}, Case{Pemra, 536}, Case{Penko, 535},
                          Case{PenkoEmA, 535}, Case{Pesvo, 535}}) {
        SCOPED_TRACE(c.At.Name);
        VEMB_ADAPTER_NODE* node = Open(c.At, F31);
        ASSERT_NE(node, nullptr);
        std::set<uint32_t> written;
        sim::SetTolvaRegisterTap([&](const sim::SimFunction&, bool Write, uint32_t Offset, uint32_t Value) {
            constexpr uint32_t patterns[] = {0xAAAAAAAA, 0x55555555, 0xAAAAAA80, 0x55555580, 0x000AAC00, 0x00055C00};
            if (Write && std::find(std::begin(patterns), std::end(patterns), Value) != std::end(patterns)) {
                written.insert(Offset);
            }
        });
        uint32_t offset = 0xFFFF;
        uint32_t result = 0;
        EXPECT_EQ(VembTestRegisters(node, &offset, &result), KEL_SUCCESS);
        sim::SetTolvaRegisterTap(nullptr);
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(written.size(), c.Registers);
        EXPECT_EQ(written.count(0x11010), c.At.Mac <= KEL_TOLVA_MAC_PEMRA ? 1u : 0u);
        EXPECT_EQ(node->RegisterScript, nullptr);
    }
}

TEST_F(TolvaDiagFamilyTest, AStuckRegisterFailsTheTestAtItsOffsetAndTheResetRestoresTheFile)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Change(Host, Pemra, [](sim::SimFunction& F) {
        F.Tolva.Present = true;
        F.Tolva.StuckRegister = 0x1040;
    }); });
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    uint32_t before = 0;
    ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x4330, &before), KEL_SUCCESS);
    uint32_t offset = 0;
    uint32_t result = 0;
    EXPECT_EQ(VembTestRegisters(node, &offset, &result), VEMB_STATUS_REGISTER_TEST_FAILED);
    EXPECT_EQ(offset, 0x1040u);
    EXPECT_EQ(node->RegisterScript, nullptr) << "the script is freed after a failure too";
    uint32_t after = 0xDEAD;
    ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x4330, &after), KEL_SUCCESS);
    EXPECT_EQ(after, before) << "the hardware reset put the tested registers back";
}

// ---- autoload ----

TEST_F(TolvaDiagFamilyTest, AutoloadPassesOnTheFirstVariantAndIsRefusedElsewhere)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* board = Open(PenkoEmX, F31);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(_VembTolvaTestAutoload(board, nullptr), KEL_SUCCESS);
    VEMB_ADAPTER_NODE* other = Open(Penko, F31);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(_VembTolvaTestAutoload(other, nullptr), VEMB_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(VembTestAutoload(other, nullptr), KEL_STATUS_NOT_IMPLEMENTED) << "no slot outside the board";
}

// The autoload check fails on a firmware semaphore without its valid bit (no valid
// firmware in the flash) and on a firmware reset counter other than 1; each failure names
// its register and the value read.
TEST_F(TolvaDiagFamilyTest, AutoloadFailsOnTheSemaphoreAndTheResetCounter)
{
    constexpr uint32_t ResetCounter = 0x15F40;
    struct Case {
        const char* Name;
        bool NoFirmware;  // else the reset counter reads 2
        const char* Line;
    };
    const Case cases[] = {
        {"no valid firmware", true, "FWSM register autoload failed! Read: 0x"},
        {"a second reset", false, "FWRESETCNT register autoload failed! Expected 1, Read: 0x00000002!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* board = Open(PenkoEmX, F31);
        ASSERT_NE(board, nullptr);
        if (c.NoFirmware) {
            Change(Session().Host, PenkoEmX, [](sim::SimFunction& F) {
                F.Tolva.Present = true;
                F.Tolva.Pesvo.GlobalBlankFlash = true;
            });
        } else {
            ASSERT_EQ(KelWriteMacRegister32(board->AdapterHandle, ResetCounter, 2), KEL_SUCCESS);
        }
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(_VembTolvaTestAutoload(board, nullptr), VEMB_STATUS_REGISTER_TEST_FAILED);
        EXPECT_TRUE(log.Logged(c.Line));
        Close();
    }
}

// ---- packet memory ----

TEST_F(TolvaDiagFamilyTest, FifoTestsPassAndTheEccCheckRunsFromTheSecondGenerationOn)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavek, Pavil}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        ShrinkPacketBuffer(node, 256);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x100000);
        uint32_t result = 0;
        EXPECT_EQ(_VembTolvaTestFifoMemoryShorts(node, &result), KEL_SUCCESS);
        EXPECT_TRUE(log.Logged("Completed memory shorts test"));
        EXPECT_EQ(_VembTolvaTestFifoEcc(node, &result), KEL_SUCCESS);
        EXPECT_EQ(log.Logged("Starting ECC test."), port.Mac != KEL_TOLVA_MAC_PAVEK);
        uint32_t ecc = 1;
        ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x3F70, &ecc), KEL_SUCCESS);
        EXPECT_EQ(ecc, 0u) << "the check is left off";
        EXPECT_EQ(VembTestFifoEcc(node, &result) == KEL_STATUS_NOT_IMPLEMENTED, port.Mac == KEL_TOLVA_MAC_PAVEK);
        // An empty packet buffer passes both without a line moved.
        ShrinkPacketBuffer(node, 0);
        const uint64_t stored = Counter("tolva.fifo.lines_stored");
        EXPECT_EQ(_VembTolvaTestFifoMemoryShorts(node, &result), KEL_SUCCESS);
        EXPECT_EQ(_VembTolvaTestFifoEcc(node, &result), KEL_SUCCESS);
        EXPECT_EQ(Counter("tolva.fifo.lines_stored"), stored);
    }
}

// ---- alarms ----

// The first generation's copper board: its fan alarm on pin 1 of the pins register.
TEST_F(TolvaDiagFamilyTest, TheFanBoardReportsItsFanAlarm)
{
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) { Change(Host, Pavek, [&](sim::SimFunction& F) {
            F.DeviceId = 0x10C8;
            F.Tolva.Present = true;
            F.Tolva.FanFailed = failed;
        }); });
        VEMB_ADAPTER_NODE* node = Open(Pavek, F31);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(VembCheckFanFailure(node), failed ? VEMB_STATUS_FAN_FAILED : KEL_SUCCESS);
        ASSERT_NE(node->FamilyFunctions.VembCheckOverheat, nullptr) << "the TN PHY has an overheat check";
        EXPECT_EQ(VembCheckOverheat(node), failed ? VEMB_STATUS_FAN_FAILED : KEL_SUCCESS);
        Close();
    }
}

// Only the fan board with its TN PHY: other devices, and the fan board's device with
// another PHY, answer "Not Implemented".
TEST_F(TolvaDiagFamilyTest, FanCheckIsOnlyForTheFanBoard)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavek, Pavil, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(VembCheckFanFailure(node), KEL_STATUS_NOT_IMPLEMENTED);
    }
    Close();
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Change(Host, Pavek, [](sim::SimFunction& F) {
        F.DeviceId = 0x10C8;
        F.Tolva.Present = true;
        F.Tolva.Phy = "copper_t";
        F.Tolva.FanFailed = true;
    }); });
    VEMB_ADAPTER_NODE* node = Open(Pavek, F31);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(VembCheckFanFailure(node), KEL_STATUS_NOT_IMPLEMENTED) << "the fan board's device, another PHY";
}

TEST_F(TolvaDiagFamilyTest, OverheatFollowsTheFirmwareManagedPhysTemperature)
{
    for (const bool hot : {false, true}) {
        SCOPED_TRACE(hot);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) { Change(Host, Pesvo, [&](sim::SimFunction& F) {
            F.Tolva.Present = true;
            F.Tolva.Pesvo.PhyOvertemp = hot;
        }); });
        VEMB_ADAPTER_NODE* node = Open(Pesvo, F31);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->FamilyFunctions.VembCheckOverheat, nullptr);
        EXPECT_EQ(VembCheckOverheat(node), hot ? VEMB_STATUS_OVERHEATED : KEL_SUCCESS);
        Close();
    }
}

}  // namespace
}  // namespace tolva_diag_family_test
