// Module 3's IPsec tests through the diagnostic dispatcher, as a caller runs them with
// default options: both pass on every generation that lists them (each frame, or each
// segment, sealed by the port and checked on receipt), a check value that does not match
// fails them, and a failed run leaves neither the offload mode nor the engines on, so that
// the tests after it (and the IPsec tests again) pass.
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/tolva_diag_fixture.h"

namespace tolva_diag_ipsec_test {
namespace {

using namespace tolvadiag;

constexpr uint32_t IpSecTest = 28;
constexpr uint32_t IpSecTsoTest = 29;
constexpr uint32_t LinkEncryptionTest = 27;
constexpr uint32_t SctpTest = 33;
constexpr uint32_t FramesPerTest = 1500;
constexpr uint32_t IpSecTxIndex = 0x8900;
constexpr uint32_t IpSecRxIndex = 0x8E00;
constexpr uint32_t EngineEnable = 0x1;

class TolvaDiagIpsecTest : public TolvaDiagTest {
protected:
    static KEL_STATUS Run(VEMB_ADAPTER_NODE* Node, uint32_t Id)
    {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, Id, &result, nullptr, nullptr);
    }
    void FailChecks(const Port& At, bool Fail)
    {
        if (Fail) {
            sim::SetTolvaKnobs(Function(At).Address(), {.IpSecCheckFails = true});
        } else {
            sim::ClearTolvaKnobs();
        }
    }
    static uint32_t Register(VEMB_ADAPTER_NODE* Node, uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Node->AdapterHandle, Offset, &value), KEL_SUCCESS);
        return value;
    }
};

// The plain test seals each of its frames once; with segmentation every segment is sealed
// and checked on its own, so more frames arrive than the test built.
TEST_F(TolvaDiagIpsecTest, IpSecTestsPassOnEveryGenerationThatListsThem)
{
    StartHost(DiagnosticOsFlags);
    for (const Port& port : {Pavil, Pemra, Penko}) {
        SCOPED_TRACE(port.Name);
        VEMB_ADAPTER_NODE* node = Open(port, F31);
        ASSERT_NE(node, nullptr);
        const std::vector<uint32_t> listed = Supported(node);
        for (const uint32_t id : {IpSecTest, IpSecTsoTest}) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(Has(listed, id));
            const uint64_t sealed = Counter("tolva.ipsec.tx_sealed");
            const uint64_t checked = Counter("tolva.ipsec.rx_checked");
            EXPECT_EQ(Run(node, id), KEL_SUCCESS);
            const uint64_t frames = Counter("tolva.ipsec.tx_sealed") - sealed;
            EXPECT_EQ(Counter("tolva.ipsec.rx_checked") - checked, frames);
            if (id == IpSecTest) {
                EXPECT_EQ(frames, FramesPerTest);
            } else {
                EXPECT_GT(frames, FramesPerTest);
            }
        }
        EXPECT_EQ(Counter("tolva.ipsec.tx_too_short"), 0u);
    }
}

// A frame whose check value does not match on receipt fails either test; afterwards the
// offload mode is back to none with both engines off, the knob cleared lets both pass
// again, and tests run after the failures on the same node pass as they do alone.
TEST_F(TolvaDiagIpsecTest, AFailedIpSecTestLeavesNoSecurityStateBehind)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pavil, F31);
    ASSERT_NE(node, nullptr);
    for (const uint32_t id : {IpSecTest, IpSecTsoTest}) {
        SCOPED_TRACE(id);
        FailChecks(Pavil, true);
        const uint64_t sealed = Counter("tolva.ipsec.tx_sealed");
        const uint64_t checked = Counter("tolva.ipsec.rx_checked");
        EXPECT_EQ(Run(node, id), VEMB_STATUS_PACKET_FAILED_VALIDATION);
        FailChecks(Pavil, false);
        // The first frame fails the test: a segmented one of a random size may have been
        // sent as more than one segment, each checked on receipt.
        const uint64_t segments = Counter("tolva.ipsec.tx_sealed") - sealed;
        EXPECT_EQ(Counter("tolva.ipsec.rx_checked") - checked, segments) << "the first frame fails the test";
        if (id == IpSecTest) {
            EXPECT_EQ(segments, 1u);
        } else {
            EXPECT_GE(segments, 1u);
        }
        EXPECT_EQ(KelGetOffloadMode(node->AdapterHandle), 0u);
        EXPECT_EQ(Register(node, IpSecTxIndex) & EngineEnable, 0u);
        EXPECT_EQ(Register(node, IpSecRxIndex) & EngineEnable, 0u);
    }
    for (const uint32_t id : {LinkEncryptionTest, SctpTest, IpSecTest, IpSecTsoTest}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Run(node, id), KEL_SUCCESS);
    }
}

}  // namespace
}  // namespace tolva_diag_ipsec_test
