// Module 3's interrupt tests on every generation of the simulated host: the MSI test over
// the family's causes and the MSI-X test in the first generation's form and in the later
// generations' held-while-masked form, through the library's test entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "adapters/module3/module3.h"
#include "sim/sim_jx.h"
#include "sim/sim_pcie.h"
#include "sim/sim_session.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_intr_test {
namespace {

using namespace tolvadiag;

constexpr uint32_t TestInterrupt = 4;
constexpr uint32_t TestMsix = 44;
constexpr uint32_t RegEics = 0x808;
constexpr uint32_t RegAutoClear = 0x810;
constexpr uint32_t RegGpie = 0x898;
constexpr uint8_t MsiCapability = 0x05;
constexpr uint8_t MsixCapability = 0x11;

class TolvaDiagIntrTest : public TolvaDiagTest {
protected:
    static KEL_STATUS Run(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
    {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, TestId, &result, nullptr, nullptr);
    }
    // The host without one of the function's standard capabilities.
    void StartWithout(const Port& At, uint8_t Capability)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            Change(Host, At, [&](sim::SimFunction& F) { std::erase(F.Capabilities, Capability); });
        });
    }
    // Offsets of the writes the device takes while Body runs.
    template <typename Body>
    std::vector<uint32_t> WritesDuring(Body&& Do)
    {
        std::vector<uint32_t> writes;
        sim::SetTolvaRegisterTap([&](const sim::SimFunction&, bool Write, uint32_t Offset, uint32_t) {
            if (Write) {
                writes.push_back(Offset);
            }
        });
        Do();
        sim::SetTolvaRegisterTap(nullptr);
        return writes;
    }
    // The MSI-X table size the function's configuration space reports (entries - 1).
    void SetMsixTableSize(const Port& At, uint16_t Size)
    {
        auto& space = sim::ConfigSpaceOf(Session(), Function(At));
        const size_t at = sim::SimFindCapability(space, MsixCapability);
        ASSERT_NE(at, 0u);
        space[at + 2] = static_cast<uint8_t>(Size);
        space[at + 3] = static_cast<uint8_t>((space[at + 3] & 0xF8) | ((Size >> 8) & 0x7));
    }
};

// Both tests pass on every generation, the MSI-X one sending each vector's message (the
// later generations' held by the vector's mask until it is lifted) and auto-clearing its
// cause; each frees what it prepared.
TEST_F(TolvaDiagIntrTest, BothTestsPassOnEveryGeneration)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : EveryGeneration) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->FamilyFunctions.VembTestInterrupt, _VembTolvaTestInterrupt);
        EXPECT_EQ(node->FamilyFunctions.VembTestMsixInterrupt, _VembTolvaTestMsixInterrupt);
        const uint64_t msi = Counter("msi.messages");
        EXPECT_EQ(Run(node, TestInterrupt), KEL_SUCCESS);
        EXPECT_GE(Counter("msi.messages"), msi + 20) << "one message per tested cause";
        const uint64_t sent = Counter("msix.messages");
        const uint64_t held = Counter("msix.held");
        const uint64_t cleared = Counter("tolva.interrupts.auto_cleared");
        EXPECT_EQ(Run(node, TestMsix), KEL_SUCCESS);
        // Sixteen vectors: the first generation sends each twice, the later ones once after the mask.
        EXPECT_EQ(Counter("msix.messages") - sent, port.Mac == KEL_TOLVA_MAC_PAVEK ? 32u : 16u);
        EXPECT_EQ(Counter("msix.held") - held, port.Mac == KEL_TOLVA_MAC_PAVEK ? 0u : 16u);
        EXPECT_EQ(Counter("tolva.interrupts.auto_cleared") - cleared, 16u);
        EXPECT_EQ(node->InterruptTest.Vectors, nullptr);
        EXPECT_EQ(node->InterruptTest.MsiPage, nullptr);
    }
}

// The cause list of the MSI test: bits 0-19 and 30, bit 31 only on the first generation.
TEST_F(TolvaDiagIntrTest, CauseListByGeneration)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavek, Pavil, Pesvo}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, 0);
        ASSERT_NE(node, nullptr);
        uint8_t causes[32] = {};
        _VembTolvaGetInterruptCauses(node, causes);
        for (uint32_t bit = 0; bit < 32; bit++) {
            const bool tested = bit < 20 || bit == 30 || (bit == 31 && port.Mac == KEL_TOLVA_MAC_PAVEK);
            EXPECT_EQ(causes[bit] != 0, tested) << bit;
        }
    }
}

// A table of 4 entries tests 4 of the 16 prepared vectors.
TEST_F(TolvaDiagIntrTest, TheTableSizeBoundsTheVectorsTested)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pemra, F31);
    ASSERT_NE(node, nullptr);
    SetMsixTableSize(Pemra, 3);
    const uint64_t sent = Counter("msix.messages");
    EXPECT_EQ(Run(node, TestMsix), KEL_SUCCESS);
    EXPECT_EQ(Counter("msix.messages") - sent, 4u);
}

// A device that sends the message before the vector's mask is lifted still passes: only
// the page's final word is judged.
TEST_F(TolvaDiagIntrTest, AMessageSentWhileMaskedStillPasses)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Penko, F31);
    ASSERT_NE(node, nullptr);
    uint32_t early = 0;
    sim::SetTolvaRegisterTap([&](const sim::SimFunction&, bool Write, uint32_t Offset, uint32_t Value) {
        const VEMB_INTERRUPT_TEST_CONTEXT& area = node->InterruptTest;
        if (!Write || Offset != RegEics || area.Vectors == nullptr) {
            return;
        }
        for (uint32_t k = 0; k < area.VectorCount; k++) {
            if (area.Vectors[k].CauseBit == Value) {
                const auto word = Session().Kernel.Pool.AtPhysical(area.Vectors[k].MessageAddress, 4);
                ASSERT_EQ(word.size(), 4u);
                std::fill(word.begin(), word.end(), uint8_t{0});
                const uint32_t message = ~Value;
                std::copy_n(reinterpret_cast<const uint8_t*>(&message), 4, word.begin());
                early++;
            }
        }
    });
    EXPECT_EQ(Run(node, TestMsix), KEL_SUCCESS);
    sim::SetTolvaRegisterTap(nullptr);
    EXPECT_EQ(early, 16u);
}

struct Failure {
    const char* Name;
    uint32_t Stuck;    // the register that takes no write
    const char* Line;  // what the failure prints
};
// An auto-clear register that takes no write leaves the causes in EICR and fails even with
// every message right; causes that never latch fail both forms with the message missing.
// (The auto-clear row goes first: the device keeps its registers from one host to the next,
// and the cause-set row leaves its auto-clear bits set.)
TEST_F(TolvaDiagIntrTest, StuckRegistersFailTheMsixTest)
{
    for (const Port& port : {Pavek, Pavil, PenkoEmA}) {
        for (const Failure& failure : {Failure{"auto-clear", RegAutoClear, "Failed Auto-Clear test."},
                                       Failure{"cause set", RegEics, "Message Received/Expected 55555555"}}) {
            SCOPED_TRACE(std::string(failure.Name) + " " + port.Name);
            StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
                Change(Host, port, [&](sim::SimFunction& F) {
                    F.Tolva.Present = true;
                    F.Tolva.StuckRegister = failure.Stuck;
                });
            });
            VEMB_ADAPTER_NODE* node = Open(port, F31);
            ASSERT_NE(node, nullptr);
            gemrixtest::LogCapture log;
            KelSetDebugMask(0x900000);
            EXPECT_EQ(Run(node, TestMsix), VEMB_STATUS_INTERRUPT_TEST_FAILED);
            const bool first = port.Mac == KEL_TOLVA_MAC_PAVEK;
            EXPECT_TRUE(log.Logged(first && failure.Stuck == RegEics ? "EICR is 00000000 but Expected 00000001"
                                                                     : failure.Line));
            EXPECT_EQ(node->InterruptTest.Vectors, nullptr);
            Close();
        }
    }
    // Without a cause-set register the MSI test finds no cause.
    StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
        Change(Host, Pavil, [&](sim::SimFunction& F) {
            F.Tolva.Present = true;
            F.Tolva.StuckRegister = RegEics;
        });
    });
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Run(node, TestInterrupt), VEMB_STATUS_INTERRUPT_TEST_FAILED);
}

// Without MSI-X the test answers "not supported" before it touches the interrupt control;
// without MSI the interrupt test passes without a message.
TEST_F(TolvaDiagIntrTest, MissingCapabilities)
{
    StartWithout(Pavil, MsixCapability);
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
    ASSERT_NE(node, nullptr);
    std::vector<uint32_t> writes = WritesDuring([&] { EXPECT_EQ(Run(node, TestMsix), VEMB_STATUS_FEATURE_UNSUPPORTED); });
    EXPECT_EQ(std::count(writes.begin(), writes.end(), RegGpie), 0);
    Close();
    StartWithout(Pavek, MsiCapability);
    node = Open(Pavek, F31);
    ASSERT_NE(node, nullptr);
    const uint64_t msi = Counter("msi.messages");
    writes = WritesDuring([&] { EXPECT_EQ(Run(node, TestInterrupt), KEL_SUCCESS); });
    EXPECT_EQ(Counter("msi.messages"), msi);
    EXPECT_EQ(std::count(writes.begin(), writes.end(), RegGpie), 0);
}

// The virtual function has neither an MSI nor an MSI-X capability: the interrupt test
// passes without a message test, and the MSI-X test refuses before it touches the general
// interrupt control.
TEST_F(TolvaDiagIntrTest, TheVirtualFunctionRunsNeitherMessageTest)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* pavil = Open(Pavil, F31);
    ASSERT_NE(pavil, nullptr);
    VEMB_ADAPTER_NODE* vf = OpenVf(pavil, F31);
    ASSERT_NE(vf, nullptr);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x100000);
    EXPECT_EQ(Run(vf, TestInterrupt), KEL_SUCCESS);
    EXPECT_TRUE(log.Logged("MSI test is unsupported."));
    const std::vector<uint32_t> writes = WritesDuring([&] { EXPECT_EQ(Run(vf, TestMsix), VEMB_STATUS_FEATURE_UNSUPPORTED); });
    EXPECT_EQ(std::count(writes.begin(), writes.end(), RegGpie), 0);
}

}  // namespace
}  // namespace tolva_diag_intr_test
