// Module 3's virtual function as a diagnostic node: its supported-test list, its frame tests
// through the test list's entry point with a caller's defaults, and the tests that need what
// only the parent owns. The VF has no loopback of its own; its frames loop where the parent's
// port loops them.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_vf_test {
namespace {

using namespace tolvadiag;

class TolvaDiagVfTest : public TolvaDiagTest {
protected:
    void SetUp() override
    {
        TolvaDiagTest::SetUp();
        StartHost(DiagnosticOsFlags);
        Parent = Open(Pavil, F31);
        ASSERT_NE(Parent, nullptr);
        Vf = OpenVf(Parent, F31);
        ASSERT_NE(Vf, nullptr);
    }
    static KEL_STATUS RunById(VEMB_ADAPTER_NODE* Node, uint32_t Id)
    {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, Id, &result, nullptr, nullptr);
    }
    static uint32_t LoopbackModeOf(KEL_ADAPTER_HANDLE Handle)
    {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        state.LoopbackMode = 7;  // a leftover the answer must overwrite
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        return state.LoopbackMode;
    }
    // The parent's port put in MAC loopback by its own node, as the IOV test does before it
    // runs frames on its virtual functions.
    void LoopParentAtMac()
    {
        KEL_LINK_SETTINGS loop{};
        loop.Size = sizeof(loop);
        loop.ForcedSpeedDuplex = 0x80000000;
        loop.LoopbackMode = 1;
        KelResetLink(Parent->AdapterHandle, &loop, nullptr);
        ASSERT_EQ(LoopbackModeOf(Parent->AdapterHandle), 1u);
    }

    VEMB_ADAPTER_NODE* Parent = nullptr;
    VEMB_ADAPTER_NODE* Vf = nullptr;
};

// A VF is a MAC type above every generation: it lists what the later generations list under
// F31, without PHY loopback (PHY configuration is forbidden to it), NFS, the five-tuple, BCN
// tag, IPsec or Cruvosk tests, and keeps the ids whose tests answer "Not Implemented" there.
TEST_F(TolvaDiagVfTest, SupportedListFollowsTheLaterGenerations)
{
    const std::vector<uint32_t> expected{3,  4,  12, 5,  8,  2,  11, 17, 18, 19, 20, 21, 22, 23, 25, 26,
                                         31, 44, 33, 36, 37, 39, 41, 40, 45, 46, 50, 57, 58, 59, 60};
    EXPECT_EQ(Supported(Vf), expected);
}

// The VF reports the loopback mode of its parent's port, never the caller's leftover.
TEST_F(TolvaDiagVfTest, LinkStateCarriesTheParentsLoopbackMode)
{
    EXPECT_EQ(LoopbackModeOf(Vf->AdapterHandle), 0u);
    LoopParentAtMac();
    EXPECT_EQ(LoopbackModeOf(Vf->AdapterHandle), 1u);
}

// The frame tests on the VF cannot put the shared port in loopback: with the parent's port as
// it is the loopback tests fail "Error setting up loopback mode" and the receive checksum test
// gets no frame; with the parent looped at the MAC they move frames and pass, and leave the
// parent's loopback alone. The VF has no offload-mode slot, so the transmit checksum test
// skips every stage and says the feature is not supported either way.
TEST_F(TolvaDiagVfTest, FrameTestsRunWhereTheParentLoops)
{
    struct Case {
        uint32_t Id;
        const char* Name;
        KEL_STATUS Alone;
        KEL_STATUS Looped;
    };
    const Case cases[] = {
        {5, "MAC Loopback", VEMB_STATUS_LOOPBACK_MODE_SETUP, KEL_SUCCESS},
        {17, "Loopback", VEMB_STATUS_LOOPBACK_MODE_SETUP, KEL_SUCCESS},
        {18, "Extended Loopback", VEMB_STATUS_LOOPBACK_MODE_SETUP, KEL_SUCCESS},
        {19, "TSO", VEMB_STATUS_LOOPBACK_MODE_SETUP, KEL_SUCCESS},
        {20, "TX Checksum Offload", VEMB_STATUS_NOT_SUPPORTED, VEMB_STATUS_NOT_SUPPORTED},
        {21, "RX Checksum Offload", VEMB_STATUS_PACKET_NOT_RECEIVED, KEL_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RunById(Vf, c.Id), c.Alone);
    }
    LoopParentAtMac();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RunById(Vf, c.Id), c.Looped);
        EXPECT_EQ(LoopbackModeOf(Parent->AdapterHandle), 1u) << "the VF leaves the parent's link as it was";
    }
    EXPECT_GT(Vf->TestStatistics.PacketsReceived, 0u);
}

// The register script is the later generations' and names the parent's own registers (0x0810
// first); none of them stands behind a VF register, so the VF refuses the access and the test
// fails at that first offset without writing a register of the parent's. Without MSI-X vectors
// of its own the VF's MSI-X test says the feature is not supported.
TEST_F(TolvaDiagVfTest, RegisterAndMsixAnswersLeaveTheParentAlone)
{
    const uint32_t parentRegisters[] = {0x0810, 0x4330, 0xF630, 0x3200, 0x7FC4, 0x1FC4, 0xCC00, 0x3C00};
    std::vector<uint32_t> before;
    for (uint32_t r : parentRegisters) {
        uint32_t v = 0;
        ASSERT_EQ(KelReadMacRegister32(Parent->AdapterHandle, r, &v), KEL_SUCCESS);
        before.push_back(v);
    }
    uint32_t offset = 0;
    uint32_t result = 0;
    EXPECT_EQ(VembTestRegisters(Vf, &offset, &result), VEMB_STATUS_REGISTER_TEST_FAILED);
    EXPECT_EQ(offset, 0x0810u);
    EXPECT_EQ(Vf->RegisterScript, nullptr);
    for (size_t i = 0; i < before.size(); i++) {
        uint32_t v = 0xDEAD;
        ASSERT_EQ(KelReadMacRegister32(Parent->AdapterHandle, parentRegisters[i], &v), KEL_SUCCESS);
        EXPECT_EQ(v, before[i]) << std::hex << parentRegisters[i];
    }
    EXPECT_EQ(RunById(Vf, 3), VEMB_STATUS_REGISTER_TEST_FAILED);
    EXPECT_EQ(RunById(Vf, 44), KEL_STATUS_FEATURE_NOT_SUPPORTED);
}

// With the parent looped the VF's queue, filter and wake-up tests still end early: the VF
// adapter has no receive-address count (the pool test finds no address), cannot set a
// receive address, and the looped broadcast magic packet is dropped at the parent's port,
// whose filter control takes no broadcasts while only its link is set up.
TEST_F(TolvaDiagVfTest, TestsWithoutTheVfsOwnResourcesEndEarly)
{
    struct Case {
        uint32_t Id;
        const char* Name;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {26, "Rx Queues", VEMB_STATUS_UNITS_INIT_FAILED},
        {31, "Rx Filters", VEMB_STATUS_HW_CONFIGURATION},
        {46, "Wake Up Filters", VEMB_STATUS_PACKET_NOT_RECEIVED},
    };
    LoopParentAtMac();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RunById(Vf, c.Id), c.Expected);
        EXPECT_EQ(LoopbackModeOf(Parent->AdapterHandle), 1u);
    }
}

}  // namespace
}  // namespace tolva_diag_vf_test
