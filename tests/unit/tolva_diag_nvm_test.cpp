// Module 3's EEPROM and Shadow RAM tests on the simulated host's module-3 ports, through
// the library's entry points: checksum, signature, presence and the write-and-restore of
// the EEPROM type that takes writes, and the two Shadow RAM commits.
#include <gtest/gtest.h>

#include "kel/src/kelnvm.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtests.h"

namespace {

using namespace tolvadiag;

class TolvaDiagNvmTest : public TolvaDiagTest {};

TEST_F(TolvaDiagNvmTest, EepromTestPassesFromTheThirdGenerationOn)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pemra, Penko, PenkoEmX}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31 | F29);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(VembTestEeprom(node), KEL_SUCCESS);
    }
}

// Pemra's commit switches the bank each time; Penko's firmware dumps the Shadow RAM to the
// bank it has, and a Pemra whose bank is stuck does the same: a warning, and a pass.
TEST_F(TolvaDiagNvmTest, ShadowRamTestWarnsWhenTheBankStays)
{
    struct Case {
        Port At;
        bool Stuck;
        bool Warned;
    };
    for (const Case& c : {Case{Pemra, false, false}, Case{Pemra, true, true}, Case{Penko, false, true}}) {
        SCOPED_TRACE(c.At.Name);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) { Change(Host, c.At, [&](sim::SimFunction& F) {
            F.Tolva.Present = true;
            F.Tolva.ShadowBankStuck = c.Stuck;
        }); });
        VEMB_ADAPTER_NODE* node = Open(c.At, F31 | F29);
        ASSERT_NE(node, nullptr);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(VembTestShadowRam(node), KEL_SUCCESS);
        EXPECT_EQ(log.Logged("Shadow RAM test warning: Shadow RAM bank haven't changed for first commit!"), c.Warned);
        Close();
    }
}

TEST_F(TolvaDiagNvmTest, EepromTestFailsWithoutThePresenceBit)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Change(Host, Pemra, [](sim::SimFunction& F) {
        F.Tolva.Present = true;
        F.Tolva.EecMisreports = true;
    }); });
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31 | F29);
    ASSERT_NE(node, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000);
    EXPECT_EQ(VembTestEeprom(node), VEMB_STATUS_EEPROM_TEST_FAILED);
    EXPECT_TRUE(log.Logged("Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing test"));
}

}  // namespace
