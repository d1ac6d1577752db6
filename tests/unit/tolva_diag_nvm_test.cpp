// Module 3's EEPROM and Shadow RAM tests on the simulated host's module-3 ports, through
// the library's entry points: checksum, signature, presence and the write-and-restore of
// the EEPROM type that takes writes, and the two Shadow RAM commits.
#include <gtest/gtest.h>

#include "kel/src/kelnvm.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_knobs.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_nvm_test {
namespace {

using namespace tolvadiag;

constexpr uint32_t PxeWord = 0x30;

class TolvaDiagNvmTest : public TolvaDiagTest {
protected:
    static uint16_t Word(VEMB_ADAPTER_NODE* Node, uint32_t At)
    {
        uint32_t words = 0;
        KelGetEepromSize(Node->AdapterHandle, &words);  // the part is sized on first ask
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Node->AdapterHandle, At, &value), KEL_SUCCESS);
        return value;
    }
};

// Every generation before the newest passes; the SPI-EEPROM generations' word 0 names the
// part's size, and the flash generations (EEPROM type 2) write word 0x30 and put it back.
TEST_F(TolvaDiagNvmTest, EepromTestPassesOnEveryGenerationBeforeTheNewest)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavek, Pavil, Pemra, Penko, PenkoEmX, PenkoEmA}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31 | F29);
        ASSERT_NE(node, nullptr);
        const uint16_t pxe = Word(node, PxeWord);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x10000);
        EXPECT_EQ(VembTestEeprom(node), KEL_SUCCESS);
        EXPECT_EQ(log.Logged("Entering _VembTolvaTestEepromWrite"), port.Mac >= KEL_TOLVA_MAC_PEMRA);
        EXPECT_EQ(Word(node, PxeWord), pxe);
    }
}

// Word 0's signature bits 7:6 must read 01; on the SPI-EEPROM generations its size bits
// 11:8 must name the part (log2 of its words less 6). Both fail as unconfigured.
TEST_F(TolvaDiagNvmTest, Word0SignatureAndSizeBits)
{
    struct Case {
        const char* Name;
        Port At;
        uint16_t Clear;  // bits of word 0 cleared
        uint16_t Set;    // then set
        KEL_STATUS Expected;
        const char* Line;
    };
    const Case cases[] = {
        {"signature 01", Pemra, 0xFFFF, 0x0040, KEL_SUCCESS, nullptr},
        {"signature 11", Pemra, 0xFFFF, 0x00C0, VEMB_STATUS_EEPROM_UNCONFIGURED,
         "EEPROM configuration check failed (word 0x0A had invalid siguature bits 15:14)"},
        {"signature 00", Pemra, 0xFFFF, 0x0000, VEMB_STATUS_EEPROM_UNCONFIGURED,
         "EEPROM configuration check failed (word 0x0A had invalid siguature bits 15:14)"},
        {"another size", Pavil, 0x0F00, 0x0100, VEMB_STATUS_EEPROM_UNCONFIGURED,
         "EEPROM configuration check failed (size word failed)"},
        {"signature 00 behind a right size", Pavek, 0x00C0, 0, VEMB_STATUS_EEPROM_UNCONFIGURED,
         "EEPROM configuration check failed (word 0x0A had invalid siguature bits 15:14)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Open(c.At, F31 | F29);
        ASSERT_NE(node, nullptr);
        const uint16_t word = static_cast<uint16_t>((Word(node, 0) & ~c.Clear) | c.Set);
        ASSERT_EQ(KelWriteEeprom16(node->AdapterHandle, 0, word), KEL_SUCCESS);
        ASSERT_EQ(KelUpdateEepromChecksum(node->AdapterHandle), KEL_SUCCESS);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(VembTestEeprom(node), c.Expected);
        if (c.Line != nullptr) {
            EXPECT_TRUE(log.Logged(c.Line));
        }
        Close();
    }
}

KEL_STATUS SizeWordNotImplemented(KEL_ADAPTER_HANDLE) { return KEL_STATUS_NOT_IMPLEMENTED; }
KEL_STATUS SizeWordFails(KEL_ADAPTER_HANDLE) { return 0xC86A2029; }

// A size-word check the adapter does not have ("Not Implemented") lets the test go on; any
// other failure of it fails the test as unconfigured.
TEST_F(TolvaDiagNvmTest, ASizeWordCheckThatIsNotImplementedGoesOn)
{
    struct Case {
        KEL_STATUS (*Check)(KEL_ADAPTER_HANDLE);
        KEL_STATUS Expected;
    };
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31 | F29);
    ASSERT_NE(node, nullptr);
    auto& slot = node->AdapterHandle->Operations.KelVerifyEepromSizeWord;
    const auto module = slot;
    for (const Case& c :
         {Case{SizeWordNotImplemented, KEL_SUCCESS}, Case{SizeWordFails, VEMB_STATUS_EEPROM_UNCONFIGURED}}) {
        SCOPED_TRACE(c.Expected);
        slot = c.Check;
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(VembTestEeprom(node), c.Expected);
        EXPECT_EQ(log.Logged("EEPROM configuration check failed (size word failed)"), c.Expected != KEL_SUCCESS);
    }
    slot = module;
}

// An EEPROM that takes no write fails the write test at its first read-back; the word is
// still written back (and reads as it was), and the test fails.
TEST_F(TolvaDiagNvmTest, AWriteThatDoesNotTakeFailsAndTheWordIsRestored)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { Change(Host, Penko, [](sim::SimFunction& F) {
        F.Tolva.Present = true;
        F.Tolva.EepromWriteProtected = true;
    }); });
    VEMB_ADAPTER_NODE* node = Open(Penko, F31 | F29);
    ASSERT_NE(node, nullptr);
    const uint16_t pxe = Word(node, PxeWord);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000);
    EXPECT_EQ(VembTestEeprom(node), VEMB_STATUS_EEPROM_TEST_FAILED);
    EXPECT_TRUE(log.Logged("Eeprom write test failed. Wrote 0xdead and read"));
    EXPECT_FALSE(log.Logged("may be corrupted"));
    EXPECT_EQ(Word(node, PxeWord), pxe);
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

// A presence bit that shows only after the other port's autoload (100 us after the last
// word read) is found on the re-read 100 us later, and the test goes on and passes.
TEST_F(TolvaDiagNvmTest, APresenceBitThatShowsLateIsFoundOnTheReread)
{
    for (const Port& port : {Pavil, Pemra}) {
        SCOPED_TRACE(port.Name);
        StartHost(DiagnosticOsFlags);
        sim::SetTolvaKnobs(Function(port).Address(), {.EecPresentLate = true});
        VEMB_ADAPTER_NODE* node = Open(port, F31 | F29);
        ASSERT_NE(node, nullptr);
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000 | 0x100000);
        EXPECT_EQ(VembTestEeprom(node), KEL_SUCCESS);
        EXPECT_TRUE(log.Logged("Delaying and rereading the EEC register again in case other port is in EEPROM autoload."));
        EXPECT_FALSE(log.Logged("Failing test"));
        Close();
    }
}

}  // namespace
}  // namespace tolva_diag_nvm_test
