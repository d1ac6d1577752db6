// Module 0's NVM tests on the simulated host through the test entry point: the client
// chipset's EEPROM test with its write test and, when that fails, the check of the flash
// capabilities the BIOS programmed behind the chipset's LPC bridge; the checksum, size-word
// and configuration-word verdicts; which nodes list the EEPROM test; and jarko's Shadow RAM
// test waiting for its commit.
#include "tests/unit/gemrix_diag_fixture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "sim/core/device_store.h"
#include "sim/gemra/gemra_knobs.h"
#include "sim/gemra/gemra_lpc_bridge.h"
#include "tests/unit/gemrix_log_capture.h"

namespace gemrix_diag_nvm_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint32_t AllFlags = 0xE0000000;  // transmit/receive, flash and NVM
constexpr uint8_t VeldaBus = 0x25;
constexpr uint16_t Velda = 0x10C4;   // MAC 50: VSCC at 0x30E0
constexpr uint16_t VeldaC = 0x10DE;  // MAC 52: LVSCC and UVSCC
constexpr uint32_t EepromTest = 1;
constexpr KEL_STATUS EepromFailed = 0xC86B8006;

struct Bridge {
    uint16_t DeviceId;
    uint32_t Base;  // configuration dword 0x3C
    uint32_t Vscc;
};

class GemrixDiagNvmTest : public GemrixDiagTest {
protected:
    VEMB_ADAPTER_NODE* OpenVelda(uint16_t DeviceId, const std::optional<Bridge>& With, const Knobs& Change)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == VeldaBus) {
                    function.DeviceId = DeviceId;
                    function.Gemra.Present = true;
                    Change(function);
                }
            }
            if (With) {
                sim::SimFunction& bridge = sim::GemraAddLpcBridge(Host, With->DeviceId);
                bridge.Gemra.GemraLpcBase = With->Base;
                bridge.Gemra.GemraVscc = With->Vscc;
            }
        });
        return Open(VeldaBus, AllFlags);
    }
};

constexpr uint32_t Base = sim::GEMRA_LPC_DEFAULT_RCBA | 1;
constexpr uint32_t Good = sim::GEMRA_LPC_DEFAULT_VSCC;

// The write test fails on a flash whose block protection keeps every cell: the test
// returns the write test's status, and the flash configuration check reads the
// capabilities behind the chipset's bridge (only for its log) when the scan finds a
// bridge whose configuration names the window.
TEST_F(GemrixDiagNvmTest, FlashCapabilitiesReadWhenTheWriteTestFails)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        std::optional<Bridge> With;
        bool WindowRead;
    };
    const Case cases[] = {
        {"no bridge", Velda, std::nullopt, false},
        {"no root complex base", Velda, Bridge{0x2918, 1, Good}, false},
        {"not programmed", Velda, Bridge{0x3A18, Base, 0}, true},
        {"programmed", Velda, Bridge{0x3B05, Base, Good}, true},
        {"later generation", VeldaC, Bridge{0x3B1F, Base, Good}, true},
        {"wrong erase opcode", VeldaC, Bridge{0x3A1E, Base, 0x6008}, true},
        {"not a bridge ID", Velda, Bridge{0x3A12, Base, Good}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node =
            OpenVelda(c.DeviceId, c.With, [&](sim::SimFunction& F) { F.Gemra.FlashWriteProtected = true; });
        ASSERT_NE(node, nullptr);
        uint16_t before = 0;
        ASSERT_EQ(KelReadEeprom16(node->AdapterHandle, 0x30, &before), KEL_SUCCESS);
        const uint64_t reads = Counter("gemra.lpc.window_reads");
        EXPECT_EQ(Run(node, EepromTest), EepromFailed);
        EXPECT_EQ(Counter("gemra.lpc.window_reads") > reads, c.WindowRead);
        uint16_t after = 0;
        ASSERT_EQ(KelReadEeprom16(node->AdapterHandle, 0x30, &after), KEL_SUCCESS);
        EXPECT_EQ(after, before) << "the borrowed word is as it was";
        CloseNodes();
        StopHost();
    }
}

// A bad checksum fails the first chipset generation even though its write test passes; a
// size-word check the adapter does not have counts as passed.
TEST_F(GemrixDiagNvmTest, ChecksumAndSizeWordVerdicts)
{
    VEMB_ADAPTER_NODE* node = OpenVelda(Velda, std::nullopt, [](sim::SimFunction& F) { F.Gemra.ChecksumBroken = true; });
    ASSERT_NE(node, nullptr);
    {
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(Run(node, EepromTest), EepromFailed);
        EXPECT_TRUE(log.Logged("EEPROM Checksum check failed"));
        EXPECT_FALSE(log.Logged("Eeprom write test failed")) << "the write test itself passes";
    }
    CloseNodes();
    StopHost();

    Start(FespoBus, [](sim::SimFunction&) {});
    node = Open(FespoBus, AllFlags);
    ASSERT_NE(node, nullptr);
    node->AdapterHandle->Operations.KelVerifyEepromSizeWord = nullptr;
    ASSERT_EQ(KelVerifyEepromSizeWord(node->AdapterHandle), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(Run(node, EepromTest), KEL_SUCCESS);
}

// The EEPROM test needs an NVM that is not the OTP alone: jarli never has one, a jarko
// without its flash has none; a port whose PHY reset the manageability firmware blocks
// offers only the register, EEPROM and flash tests.
TEST_F(GemrixDiagNvmTest, EepromTestListedWithAnNvmOnly)
{
    constexpr uint32_t PhyResetCheck = 0x10;
    const auto supported = [](VEMB_ADAPTER_NODE* Node) {
        std::vector<uint32_t> ids(VEMB_TEST_ID_COUNT + 1);
        uint32_t count = VEMB_TEST_ID_COUNT;
        EXPECT_EQ(VembGetSupportedTests(Node, &count, ids.data(), 0, 0), KEL_SUCCESS);
        ids.resize(count);
        return ids;
    };
    const auto has = [](const std::vector<uint32_t>& Ids, uint32_t Id) {
        return std::find(Ids.begin(), Ids.end(), Id) != Ids.end();
    };
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        bool Flashless;
        bool Eeprom;
    };
    for (const Case& c : {Case{"jarko", 0x1533, false, true}, Case{"jarko without flash", 0x1533, true, false},
                          Case{"jarli", 0x1532, false, false}}) {
        SCOPED_TRACE(c.Name);
        Start(JarkoBus, [&](sim::SimFunction& F) {
            F.DeviceId = c.DeviceId;
            F.Gemra.Flashless = c.Flashless;
        });
        VEMB_ADAPTER_NODE* node = Open(JarkoBus, AllFlags);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->FamilyFunctions.VembTestEeprom != nullptr, c.Eeprom);
        EXPECT_EQ(has(supported(node), 1), c.Eeprom);
        CloseNodes();
        StopHost();
    }
    Start(FespoBus, [](sim::SimFunction&) {});
    VEMB_ADAPTER_NODE* node = Open(FespoBus, AllFlags | PhyResetCheck);
    ASSERT_NE(node, nullptr);
    uint32_t manc = 0;
    ASSERT_EQ(KelReadMacRegister32(node->AdapterHandle, 0x5820, &manc), KEL_SUCCESS);
    ASSERT_EQ(KelWriteMacRegister32(node->AdapterHandle, 0x5820, manc | 1u << 18), KEL_SUCCESS);
    EXPECT_EQ(supported(node), (std::vector<uint32_t>{3, 1, 63}));
}

// A healthy chipset LAN passes: its write test commits the borrowed word into the other
// bank and back, reading it from the bank the hardware reports valid (EEC bit 22 on the
// first generation, the signatures on the later ones), and leaves the word as it was.
TEST_F(GemrixDiagNvmTest, HealthyChipsetNvmPassesItsWriteTest)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
    };
    for (const Case& c : {Case{"velda", Velda}, Case{"velda with wosk_3", 0x10C5}, Case{"velda_c", VeldaC}}) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = OpenVelda(c.DeviceId, std::nullopt, [](sim::SimFunction&) {});
        ASSERT_NE(node, nullptr);
        uint16_t before = 0;
        ASSERT_EQ(KelReadEeprom16(node->AdapterHandle, 0x30, &before), KEL_SUCCESS);
        for (int run = 0; run < 2; run++) {
            SCOPED_TRACE(run);
            const uint64_t erases = Counter("gemra.chipset_flash.erases");
            gemrixtest::LogCapture log;
            KelSetDebugMask(0x900000);
            EXPECT_EQ(Run(node, EepromTest), KEL_SUCCESS);
            EXPECT_FALSE(log.Logged("Eeprom write test failed"));
            EXPECT_GT(Counter("gemra.chipset_flash.erases"), erases) << "both commits reached the flash";
            uint16_t after = 0;
            ASSERT_EQ(KelReadEeprom16(node->AdapterHandle, 0x30, &after), KEL_SUCCESS);
            EXPECT_EQ(after, before);
        }
        CloseNodes();
        StopHost();
    }
}

// Jarko's Shadow RAM test waits for the commit (the NVM control register's bit 22, the old
// sector reported until it ends), reading it every 500 ms for up to 500 waits; a commit
// that runs longer fails the test, and the first MAC address word goes back either way.
TEST_F(GemrixDiagNvmTest, ShadowRamTestWaitsForTheCommit)
{
    constexpr uint32_t ShadowRamTest = 49;
    constexpr uint64_t Ms = 1'000'000;
    struct Case {
        uint32_t CommitMs;
        KEL_STATUS Status;
        bool TimedOut;
    };
    const Case cases[] = {
        {0, KEL_SUCCESS, false},
        {3000, KEL_SUCCESS, false},
        {249'000, KEL_SUCCESS, false},
        {251'000, VEMB_STATUS_SHADOW_RAM_TEST_FAILED, true},
        {sim::GemraCommitNeverEnds, VEMB_STATUS_SHADOW_RAM_TEST_FAILED, true},
    };
    struct ClearKnobs {
        ~ClearKnobs() { sim::ClearGemraKnobs(); }
    } clear;
    Start(JarkoBus, [](sim::SimFunction&) {});
    VEMB_ADAPTER_NODE* node = Open(JarkoBus, AllFlags);
    ASSERT_NE(node, nullptr);
    std::string jarko;
    for (const sim::SimFunction& function : Session().Host.Functions) {
        if (function.Bus == JarkoBus && function.Function == 0) {
            jarko = function.Address();
        }
    }
    uint16_t word = 0;
    ASSERT_EQ(KelReadEeprom16(node->AdapterHandle, 0, &word), KEL_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CommitMs);
        sim::SetGemraKnobs(jarko, {.CommitMs = c.CommitMs});
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        const uint64_t start = sim::HostClockNanoseconds(Session());
        EXPECT_EQ(Run(node, ShadowRamTest), c.Status);
        const uint64_t waited = sim::HostClockNanoseconds(Session()) - start;
        EXPECT_EQ(log.Logged("Shadow RAM commit timeout"), c.TimedOut);
        if (c.TimedOut) {
            EXPECT_GE(waited, 250'000 * Ms) << "500 waits of 500 ms";
        } else {
            EXPECT_GE(waited, uint64_t{c.CommitMs} * Ms);
        }
        uint16_t after = 0;
        ASSERT_EQ(KelReadEeprom16(node->AdapterHandle, 0, &after), KEL_SUCCESS);
        EXPECT_EQ(after, word) << "the first MAC address word is back";
        // The restoring commit runs as long: it ends before the next case starts.
        sim::ClearGemraKnobs();
        if (c.CommitMs != sim::GemraCommitNeverEnds) {
            KelDelayMilliseconds(c.CommitMs);
        }
    }
}

// The configuration words each generation's EEPROM test checks, spoiled one at a time
// with a valid checksum (written word by word: dasol's checksum update would repair its
// flash configuration words): the signature bits of word 0x0A (the oldest), of word 0x12
// (the later ones) and dasol's flash configuration in words 0x11 and 0x12 fail as
// unconfigured; an EEC that says no valid NVM fails the test.
TEST_F(GemrixDiagNvmTest, ConfigurationWordVerdicts)
{
    const auto WriteKeepingTheChecksum = [](KEL_ADAPTER_HANDLE Handle, uint16_t Word, uint16_t Value) {
        ASSERT_EQ(KelWriteEeprom16(Handle, Word, Value), KEL_SUCCESS);
        uint16_t sum = 0;
        for (uint16_t offset = 0; offset < 0x3F; offset++) {
            uint16_t value = 0;
            ASSERT_EQ(KelReadEeprom16(Handle, offset, &value), KEL_SUCCESS);
            sum = static_cast<uint16_t>(sum + value);
        }
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x3F, static_cast<uint16_t>(0xBABA - sum)), KEL_SUCCESS);
    };
    constexpr uint8_t BohakBus = 0x2C;
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t Word;
        uint16_t Clear;
        uint16_t Set;
        const char* Logged;
    };
    const Case cases[] = {
        {"bohak signature 10", BohakBus, 0x0A, 0xC000, 0x8000, "word 0x0A had invalid siguature bits 15:14"},
        {"fespo signature 00", FespoBus, 0x12, 0xC000, 0, "word 0x12 had invalid siguature bits 15:14"},
        {"dasol without 7E", DasolBus, 0x12, 0x0400, 0, "word 0x12 had invalid siguature of 7E"},
        {"dasol without the FLOP bit", DasolBus, 0x12, 0x0080, 0, "word 0x12 must be set to load FLOP from NVM"},
        {"dasol erase opcode", DasolBus, 0x11, 0xFF00, 0x5A00, "word 0x11 has incorrect sector erase opcode"},
        {"dasol sector size", DasolBus, 0x12, 0x000C, 0x0008, "Sector size not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, [](sim::SimFunction&) {});
        VEMB_ADAPTER_NODE* node = Open(c.Bus, AllFlags);
        ASSERT_NE(node, nullptr);
        KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
        EXPECT_EQ(Run(node, EepromTest), KEL_SUCCESS) << "as the board comes";
        uint16_t word = 0;
        ASSERT_EQ(KelReadEeprom16(handle, c.Word, &word), KEL_SUCCESS);
        WriteKeepingTheChecksum(handle, c.Word, static_cast<uint16_t>((word & ~c.Clear) | c.Set));
        gemrixtest::LogCapture log;
        KelSetDebugMask(0x900000);
        EXPECT_EQ(Run(node, EepromTest), VEMB_STATUS_EEPROM_UNCONFIGURED);
        EXPECT_TRUE(log.Logged(std::string("EEPROM configuration check failed (") + c.Logged));
        WriteKeepingTheChecksum(handle, c.Word, word);  // the board as it came, for the next case
        CloseNodes();
        StopHost();
    }
    Start(FespoBus, [](sim::SimFunction& F) { F.Gemra.FlashNvmInvalid = true; });
    VEMB_ADAPTER_NODE* node = Open(FespoBus, AllFlags);
    ASSERT_NE(node, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000);
    EXPECT_EQ(Run(node, EepromTest), EepromFailed);
    EXPECT_TRUE(log.Logged("Hardware does not believe EEPROM is present/valid in EEC bit 8. Failing test"));
}

}  // namespace
}  // namespace gemrix_diag_nvm_test
