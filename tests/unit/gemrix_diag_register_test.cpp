// Module 0's register tests on simulated ports: the generations that run no pattern row,
// the reset-value rows each generation checks, the PHY register check that copper ports end
// with, and the register file's stuck-register knob on the generations' own maps.
#include "tests/unit/gemrix_diag_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "sim/gemra/gemra_knobs.h"
#include "tests/unit/gemrix_log_capture.h"
#include "vemb/src/gemrix_d.h"

namespace gemrix_diag_register_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint8_t FetruBus = 0x15;
constexpr uint8_t DrelBus = 0x19;
constexpr uint8_t SkelBus = 0x22;
constexpr uint8_t KavroSfpBus = 0x23;
constexpr uint8_t BohakBus = 0x2C;
constexpr uint32_t Registers = 3;
constexpr KEL_STATUS RegisterFailed = 0xC86B8001;
constexpr KEL_STATUS PhyResetValueWrong = 0xC86B8011;
constexpr KEL_STATUS PhyWriteLost = 0xC86B8013;
constexpr uint32_t LogAndErrors = 0x900000;

class GemrixDiagRegisterTest : public GemrixDiagTest {
protected:
    void TearDown() override
    {
        sim::ClearGemraKnobs();
        GemrixDiagTest::TearDown();
    }
    // The port's copper PHY register reads Value and takes no write.
    void StickPhyRegister(uint8_t Bus, uint8_t Register, uint16_t Value)
    {
        sim::SimGemraKnobs knobs;
        knobs.PhyRegisterStuck = true;
        knobs.PhyStuckRegister = Register;
        knobs.PhyStuckValue = Value;
        sim::SetGemraKnobs(LiveFunction(Bus).Address(), knobs);
    }
    sim::SimFunction& LiveFunction(uint8_t Bus)
    {
        for (sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == Bus && function.Function == 0) {
                return function;
            }
        }
        ADD_FAILURE() << "no port on bus " << int(Bus);
        return Session().Host.Functions.front();
    }
    static size_t Count(const gemrixtest::LogCapture& Log, const std::string& Text)
    {
        size_t n = 0;
        for (const std::string& line : Log.Lines) {
            n += line.find(Text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
};

// Trub and trubo keep no pattern registers: a stuck one changes nothing, and a control
// register that reads all ones only costs three log lines before the PHY check.
TEST_F(GemrixDiagRegisterTest, TheFirstTrubGenerationsRunNoPatternRow)
{
    for (const uint16_t device : {uint16_t{0x10EA}, uint16_t{0x1502}}) {
        SCOPED_TRACE(device);
        Start(SkelBus, [&](sim::SimFunction& F) {
            F.DeviceId = device;
            F.Gemra.StuckRegister = 0x3818;
        });
        VEMB_ADAPTER_NODE* node = Open(SkelBus);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->FamilyFunctions.VembTestRegisters, _VembGemrixTestRegisters);
        gemrixtest::LogCapture log;
        KelSetDebugMask(LogAndErrors);
        uint32_t last = 0;
        uint32_t stop = 0;
        EXPECT_EQ(VembTestRegisters(node, &last, &stop), KEL_SUCCESS);
        EXPECT_EQ(last, 0xFFFFFFFFu);
        EXPECT_EQ(Count(log, "Testing register"), 0u);
        EXPECT_EQ(Count(log, "CTRL Reg read"), 0u);
        EXPECT_EQ(Count(log, "Testing PHY registers"), 1u);

        log.Lines.clear();
        LiveKnobs(SkelBus).RegistersAllOnes = true;
        EXPECT_NE(VembTestRegisters(node, &last, &stop), RegisterFailed);
        EXPECT_EQ(Count(log, "CTRL Reg read: 0xffffffff"), 3u);
        EXPECT_EQ(Count(log, "Testing PHY registers"), 1u) << "the PHY check runs whatever was read";
        CloseNodes();
        StopHost();
    }
}

// A pattern failure names its row's offset and resets the adapter, so that the rows
// before it keep none of their test values.
TEST_F(GemrixDiagRegisterTest, AFailedRowIsReportedAndTheAdapterReset)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Stuck;
        uint32_t EarlierRow;
    };
    for (const Case& c : {Case{"bohak", BohakBus, 0x2818, 0x2810}, Case{"drel", DrelBus, 0x0410, 0x0170}}) {
        SCOPED_TRACE(c.Name);
        Start(c.Bus, [&](sim::SimFunction& F) { F.Gemra.StuckRegister = c.Stuck; });
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        const uint64_t resets = Counter("gemra.resets.device");
        uint32_t last = 0;
        uint32_t stop = 0;
        EXPECT_EQ(VembTestRegisters(node, &last, &stop), RegisterFailed);
        EXPECT_EQ(last, c.Stuck);
        EXPECT_GT(Counter("gemra.resets.device"), resets);
        EXPECT_EQ(KelGetMacRegister32(node->AdapterHandle, c.EarlierRow), 0u);
        CloseNodes();
        StopHost();
    }
}

// The reset-value rows by generation: a register that holds a planted value over the test's
// device reset fails exactly the generations whose table checks those bits. Kavro and later
// check only the low bits 0x0000B03F of the extended control register.
TEST_F(GemrixDiagRegisterTest, ResetValueRowsByGeneration)
{
    struct Port {
        const char* Name;
        uint8_t Bus;
    };
    const Port ports[] = {{"fespo", FespoBus}, {"kavro", KavroBus}, {"jarko", JarkoBus}, {"jesko", JeskoBus}};
    struct Case {
        uint32_t Offset;
        uint32_t Planted;
        bool Fails[4];  // fespo, kavro, jarko, jesko
    };
    const Case cases[] = {
        {0x0018, 0x00010000, {true, false, false, false}},
        {0x0018, 0x00000001, {true, true, true, true}},
        {0x103C, 0x00010000, {true, true, false, false}},
        {0x0170, 0x00001234, {true, true, true, true}},
        {0x5800, 0x00000001, {false, false, false, false}},  // listed, tested by no generation here
    };
    StartHost(DiagnosticOsFlags);
    for (size_t p = 0; p < std::size(ports); p++) {
        VEMB_ADAPTER_NODE* node = Open(ports[p].Bus);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->FamilyFunctions.VembTestRegisters, _VembFemarTestRegisters);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ports[p].Name) + " " + std::to_string(c.Offset) + " " +
                         std::to_string(c.Planted));
            ASSERT_EQ(KelWriteMacRegister32(node->AdapterHandle, c.Offset, c.Planted), KEL_SUCCESS);
            LiveKnobs(ports[p].Bus).StuckRegister = c.Offset;
            gemrixtest::LogCapture log;
            KelSetDebugMask(LogAndErrors);
            uint32_t untouched = 0x12345678;
            uint32_t stop = 0;
            EXPECT_EQ(VembTestRegisters(node, &untouched, &stop), c.Fails[p] ? RegisterFailed : KEL_SUCCESS);
            EXPECT_EQ(untouched, 0x12345678u);
            char line[64];
            std::snprintf(line, sizeof(line), "Offset 0x%08x not expected value.", c.Offset);
            EXPECT_EQ(Count(log, line), c.Fails[p] ? 1u : 0u);
            LiveKnobs(ports[p].Bus).StuckRegister = 0;
            ASSERT_EQ(KelWriteMacRegister32(node->AdapterHandle, c.Offset, 0), KEL_SUCCESS);
        }
    }
}

// Copper ports from MAC 6 on end with the PHY check: the advertisement register must come
// out of the reset with bits 0x01E0 and then keep 0x0C61; three attempts, then the last
// verdict. MAC 5 and below and ports without copper media never look at the PHY.
TEST_F(GemrixDiagRegisterTest, PhyRegisterCheck)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t Stuck;
        KEL_STATUS Expected;
        const char* Failure;
    };
    const Case cases[] = {
        {"fespo without the reset bits", FespoBus, 0x0061, PhyResetValueWrong, "PHY Reset Test FAILED - PHY reg 4 read 0x0061"},
        {"fespo keeping its reset value", FespoBus, 0x01E1, PhyWriteLost,
         "PHY Read/Write Test FAILED - PHY reg 4 wrote 0x0c61 but read 0x01e1"},
        {"drel without the reset bits", DrelBus, 0x0000, PhyResetValueWrong, "PHY Reset Test FAILED"},
        {"fetru keeping its reset value", FetruBus, 0x01E1, PhyWriteLost, "PHY Read/Write Test FAILED"},
        {"jesko without the reset bits", JeskoBus, 0x0001, PhyResetValueWrong, "PHY Reset Test FAILED"},
        {"bohak (MAC 3)", BohakBus, 0x0000, KEL_SUCCESS, nullptr},
        {"kavro's SFP port", KavroSfpBus, 0x0000, KEL_SUCCESS, nullptr},
    };
    StartHost(DiagnosticOsFlags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = Open(c.Bus);
        ASSERT_NE(node, nullptr);
        if (c.Bus == KavroSfpBus) {
            ASSERT_NE(KelGetMediaType(node->AdapterHandle), 0u);
        }
        StickPhyRegister(c.Bus, 4, c.Stuck);
        gemrixtest::LogCapture log;
        KelSetDebugMask(LogAndErrors);
        EXPECT_EQ(Run(node, Registers), c.Expected);
        if (c.Failure != nullptr) {
            EXPECT_EQ(Count(log, c.Failure), 3u) << "three attempts";
        } else {
            EXPECT_EQ(Count(log, "Testing PHY registers"), 0u);
        }
        sim::ClearGemraKnobs();
        CloseNodes();
    }
}

// After a pass the advertisement register holds the value of the PHY's kind: 0x0DE1 where
// the PHY was soft-reset, 0x01E0 where the adapter reset it.
TEST_F(GemrixDiagRegisterTest, ThePhyCheckLeavesItsRestoreValue)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {FespoBus, DrelBus, DasolBus}) {
        SCOPED_TRACE(int(bus));
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        gemrixtest::LogCapture log;
        KelSetDebugMask(LogAndErrors);
        uint32_t last = 0;
        uint32_t stop = 0;
        EXPECT_EQ(VembTestRegisters(node, &last, &stop), KEL_SUCCESS);
        const bool soft = log.Logged("Soft reset the PHY");
        EXPECT_NE(soft, log.Logged("Perform full adapter RESET to reset PHY"));
        uint16_t advertisement = 0;
        ASSERT_EQ(KelReadPhyRegister(node->AdapterHandle, 4, &advertisement), KEL_SUCCESS);
        EXPECT_EQ(advertisement, soft ? 0x0DE1 : 0x01E0);
    }
}

// Femar's circuit-breaker registers keep the bits of their fields: both patterns read back
// as the table expects; a stuck one fails at its row; without the block (fespo), or with its
// filters off, nothing is walked.
TEST_F(GemrixDiagRegisterTest, FemarCircuitBreakerRegisters)
{
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == FespoBus && function.Function == 0) {
                function.DeviceId = 0x10A7;
            }
        }
    });
    VEMB_ADAPTER_NODE* femar = Open(FespoBus);
    VEMB_ADAPTER_NODE* fespo = OpenNode(FespoBus, 1, TransmitReceive);
    ASSERT_NE(femar, nullptr);
    ASSERT_NE(fespo, nullptr);
    ASSERT_EQ(KelGetMacType(femar->AdapterHandle), 63u);
    EXPECT_EQ(_VembFemarTestCircuitBreakerRegisters(femar), RegisterFailed) << "its filters off";
    EXPECT_EQ(KelGetMacRegister32(femar->AdapterHandle, 0xA87C), 0x1u) << "its fixed bit only: nothing walked";
    for (VEMB_ADAPTER_NODE* node : {femar, fespo}) {
        ASSERT_EQ(KelWriteMacRegister32(node->AdapterHandle, 0xA000, 0x3), KEL_SUCCESS);
    }
    EXPECT_EQ(_VembFemarTestCircuitBreakerRegisters(fespo), RegisterFailed) << "no block";
    EXPECT_EQ(KelGetMacRegister32(fespo->AdapterHandle, 0xA87C), 0u);
    EXPECT_EQ(_VembFemarTestCircuitBreakerRegisters(femar), KEL_SUCCESS);
    EXPECT_EQ(KelGetMacRegister32(femar->AdapterHandle, 0xA87C), 0x0000000Bu) << "the second pattern last";

    LiveKnobs(FespoBus).StuckRegister = 0xA0C0 + 4 * 30;
    gemrixtest::LogCapture log;
    KelSetDebugMask(LogAndErrors);
    EXPECT_EQ(_VembFemarTestCircuitBreakerRegisters(femar), RegisterFailed);
    EXPECT_EQ(Count(log, "Offset 0x0000a0c0 not expected value. Expected = 0x55555555, Register = 0xaaaaaaaa"), 1u);
}

}  // namespace
}  // namespace gemrix_diag_register_test
