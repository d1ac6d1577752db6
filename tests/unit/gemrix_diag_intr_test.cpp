// Module 0's interrupt tests on simulated ports: the causes each generation triggers, the
// legacy-only generations and ports without MSI, and femar's MSI-X vectors with its "other"
// cause raised through the legacy registers.
#include "tests/unit/gemrix_diag_fixture.h"

#include <algorithm>
#include <string>

#include "kel/src/kelapi.h"
#include "sim/gemra/gemra_knobs.h"
#include "vemb/src/gemrix_d.h"

namespace gemrix_diag_intr_test {
namespace {

using namespace gemrixdiagtest;

constexpr uint8_t DrelBus = 0x19;
constexpr uint8_t SkelBus = 0x22;
constexpr uint8_t BogunBus = 0x2B;
constexpr uint8_t BohakBus = 0x2C;
constexpr uint32_t Interrupt = 4;
constexpr uint32_t MsixInterrupts = 44;
constexpr KEL_STATUS InterruptFailed = 0xC86B8002;
constexpr uint16_t FemarDeviceId = 0x10A7;
constexpr uint16_t VeldaDeviceId = 0x10C4;

class GemrixDiagIntrTest : public GemrixDiagTest {
protected:
    void TearDown() override
    {
        sim::ClearGemraKnobs();
        GemrixDiagTest::TearDown();
    }
    // The host with femar on fespo's first function (fespo stays on its second) and velda
    // on skel's board.
    void StartRetyped(const Knobs& Change = {})
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == FespoBus && function.Function == 0) {
                    function.DeviceId = FemarDeviceId;
                } else if (function.Bus == SkelBus) {
                    function.DeviceId = VeldaDeviceId;
                }
                if (Change) {
                    Change(function);
                }
            }
        });
    }
    // Cause-set bits of the node's function that never latch.
    void LoseCauses(VEMB_ADAPTER_NODE* Node, uint32_t Bits)
    {
        sim::SimGemraKnobs knobs;
        knobs.LostCauses = Bits;
        for (const sim::SimFunction& function : Session().Host.Functions) {
            if (function.Bus == Node->Location.Bus && function.Function == Node->Location.DeviceFunction >> 5) {
                sim::SetGemraKnobs(function.Address(), knobs);
                return;
            }
        }
        ADD_FAILURE() << "no function for the node";
    }
};

// Each MAC type triggers the causes of its own mask: a cause-set bit that never latches
// fails only the generations whose mask holds it.
TEST_F(GemrixDiagIntrTest, EachGenerationTriggersItsOwnCauses)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t Function;
        uint32_t Mac;
        uint32_t Lost;
        bool Fails;
    };
    const Case cases[] = {
        {"bogun", BogunBus, 0, 1, 1u << 8, true},       {"bogun", BogunBus, 0, 1, 1u << 9, false},
        {"bohak", BohakBus, 0, 3, 1u << 9, true},       {"bohak", BohakBus, 0, 3, 1u << 8, false},
        {"dasol", DasolBus, 0, 31, 1u << 17, true},     {"dasol", DasolBus, 0, 31, 1u << 3, false},
        {"velda", SkelBus, 0, 50, 1u << 21, true},      {"velda", SkelBus, 0, 50, 1u << 3, true},
        {"drel", DrelBus, 0, 57, 1u << 3, true},        {"drel", DrelBus, 0, 57, 1u << 17, false},
        {"drel", DrelBus, 0, 57, 1u << 21, false},      {"femar", FespoBus, 0, 63, 1u << 1, true},
        {"femar", FespoBus, 0, 63, 1u << 5, false},     {"femar", FespoBus, 0, 63, 1u << 30, false},
        {"fespo", FespoBus, 1, 64, 1u << 5, true},      {"fespo", FespoBus, 1, 64, 1u << 30, true},
        {"fespo", FespoBus, 1, 64, 1u << 1, false},     {"kavro", KavroBus, 0, 67, 1u << 16, true},
        {"kavro", KavroBus, 0, 67, 1u << 17, false},
    };
    StartRetyped();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " losing " + std::to_string(c.Lost));
        VEMB_ADAPTER_NODE* node = OpenNode(c.Bus, c.Function, TransmitReceive);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(KelGetMacType(node->AdapterHandle), c.Mac);
        EXPECT_EQ(Run(node, Interrupt), KEL_SUCCESS);
        LoseCauses(node, c.Lost);
        EXPECT_EQ(Run(node, Interrupt), c.Fails ? InterruptFailed : KEL_SUCCESS);
        sim::ClearGemraKnobs();
        CloseNodes();
    }
}

// Trub and trubo run the legacy cause check alone; a port without MSI passes on it too.
// Elsewhere the check is followed by the same causes over MSI.
TEST_F(GemrixDiagIntrTest, LegacyOnlyPorts)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        bool Msi;
        bool MsiPart;
    };
    const Case cases[] = {
        {"trub", 0x10EA, true, false},
        {"trubo", 0x1502, true, false},
        {"drel without MSI", 0, false, false},
        {"drel", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const uint8_t bus = c.DeviceId != 0 ? SkelBus : DrelBus;
        Start(bus, [&](sim::SimFunction& F) {
            if (c.DeviceId != 0) {
                F.DeviceId = c.DeviceId;
            }
            if (!c.Msi) {
                std::replace(F.Capabilities.begin(), F.Capabilities.end(), uint8_t{0x05}, uint8_t{0});
            }
        });
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        const uint64_t raised = Counter("gemra.interrupts.raised");
        EXPECT_EQ(Run(node, Interrupt), KEL_SUCCESS);
        EXPECT_EQ(Counter("gemra.interrupts.raised") > raised, c.MsiPart);
        EXPECT_EQ(node->InterruptTest.MsiPage, nullptr);
        CloseNodes();
        StopHost();
    }
}

// Femar maps one cause to each vector; its "other" cause (bit 31) is raised through the
// legacy registers' bit 26. Dasol routes bits 20 on, one per vector.
TEST_F(GemrixDiagIntrTest, MsixVectorsOfFemarAndDasol)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t Function;
        uint32_t Lost;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"femar", FespoBus, 0, 0, KEL_SUCCESS},
        {"femar without ICS bit 26", FespoBus, 0, 1u << 26, InterruptFailed},
        {"fespo without ICS bit 26", FespoBus, 1, 1u << 26, KEL_SUCCESS},
        {"dasol without its last vector's bit", DasolBus, 0, 1u << 24, InterruptFailed},
        {"dasol without the bit after it", DasolBus, 0, 1u << 25, KEL_SUCCESS},
    };
    StartRetyped();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        VEMB_ADAPTER_NODE* node = OpenNode(c.Bus, c.Function, TransmitReceive);
        ASSERT_NE(node, nullptr);
        LoseCauses(node, c.Lost);
        EXPECT_EQ(Run(node, MsixInterrupts), c.Expected);
        EXPECT_EQ(node->InterruptTest.Vectors, nullptr);
        sim::ClearGemraKnobs();
        CloseNodes();
    }
}

// A femar with one vector triggers no auto-clear vector and passes on an empty EICR, also
// when that vector is the "other" cause.
TEST_F(GemrixDiagIntrTest, FemarWithOneVector)
{
    StartRetyped();
    VEMB_ADAPTER_NODE* node = Open(FespoBus);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelGetMacType(node->AdapterHandle), 63u);
    struct Case {
        const char* Name;
        uint32_t (*Mask)(KEL_ADAPTER_HANDLE, uint64_t);
        uint32_t Lost;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {"cause 0", [](KEL_ADAPTER_HANDLE, uint64_t) { return 0x00000001u; }, 0, KEL_SUCCESS},
        {"the other cause", [](KEL_ADAPTER_HANDLE, uint64_t) { return 0x80000000u; }, 0, KEL_SUCCESS},
        {"the other cause without ICS bit 26", [](KEL_ADAPTER_HANDLE, uint64_t) { return 0x80000000u; }, 1u << 26,
         InterruptFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        node->AdapterHandle->Operations.KelGetInterruptCauseMask = c.Mask;
        LoseCauses(node, c.Lost);
        const uint64_t cleared = Counter("gemra.interrupts.auto_cleared");
        EXPECT_EQ(Run(node, MsixInterrupts), c.Expected);
        EXPECT_EQ(Counter("gemra.interrupts.auto_cleared"), cleared) << "no vector triggered under auto-clear";
        sim::ClearGemraKnobs();
    }
}

// The propagation check asks the diagnostic driver whether cause 0, opened and set, reached
// the host: it does unless the cause never latches.
TEST_F(GemrixDiagIntrTest, InterruptPropagationThroughTheDriver)
{
    StartHost(DiagnosticOsFlags);
    for (const uint8_t bus : {FespoBus, DrelBus, JeskoBus}) {
        SCOPED_TRACE(int(bus));
        VEMB_ADAPTER_NODE* node = Open(bus);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(_VembGemrixTestInterruptPropagation(node));
        LoseCauses(node, 1u << 0);
        EXPECT_FALSE(_VembGemrixTestInterruptPropagation(node));
        sim::ClearGemraKnobs();
    }
}

}  // namespace
}  // namespace gemrix_diag_intr_test
