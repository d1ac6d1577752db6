// The newest module-3 model's own tests on the simulated host's Pesvo port, through the
// library's entry points: the NVM checksum under Tools-ACI ownership, the flash security
// fuse and the time to link with the link events masked (and a firmware that will not
// unmask them again).
#include <gtest/gtest.h>

#include <string>

#include "kel/src/kelflash_i.h"
#include "sim/tolva/tolva_knobs.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_pesvo_test {
namespace {

using namespace tolvadiag;

class TolvaDiagPesvoTest : public TolvaDiagTest {};

TEST_F(TolvaDiagPesvoTest, EepromTestValidatesTheChecksumAndGivesOwnershipBack)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pesvo, F31 | F29);
    ASSERT_NE(node, nullptr);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(node->AdapterHandle);
    ASSERT_NE(context, nullptr);
    const int32_t nesting = context->ToolsAciNesting;
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x80000);
    EXPECT_EQ(VembTestEeprom(node), KEL_SUCCESS);
    EXPECT_TRUE(log.Logged("Releasing FLASH ownership"));
    EXPECT_EQ(context->ToolsAciNesting, nesting) << "every acquire released once";
    EXPECT_EQ(context->FlashOwned, 0u);
}

TEST_F(TolvaDiagPesvoTest, EepromTestWithOwnershipHeldLeavesItHeld)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pesvo, F31 | F29);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(KelAcquireFlashOwnership(node->AdapterHandle, false), KEL_SUCCESS);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(node->AdapterHandle);
    ASSERT_NE(context->FlashOwned, 0u);
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x80000);
    EXPECT_EQ(VembTestEeprom(node), KEL_SUCCESS);
    EXPECT_FALSE(log.Logged("Releasing FLASH ownership"));
    EXPECT_NE(context->FlashOwned, 0u) << "the caller's ownership stays";
    KelReleaseFlashOwnership(node->AdapterHandle);
}

// The NVM mode the adapter reports, chosen by the test: the simulated model only ever
// reports its normal modes.
uint32_t ReportedMode = 0;
uint32_t ReportMode(KEL_ADAPTER_HANDLE) { return ReportedMode; }

// A set fuse passes once the firmware answers its version query, whatever the NVM mode; an
// unset one leaves the verdict to the NVM mode (0 passes, 3 is "not supported", any other
// fails). The Tools ACI is given back every time.
TEST_F(TolvaDiagPesvoTest, FlashSecurityFollowsTheFuseByte)
{
    struct Case {
        uint8_t Fuse;
        uint32_t Mode;
        KEL_STATUS Expected;
    };
    const Case cases[] = {
        {0x5A, 0, KEL_SUCCESS},
        {0x5A, 3, KEL_SUCCESS},
        {0, 0, KEL_SUCCESS},
        {0, 3, VEMB_STATUS_NOT_SUPPORTED},
        {0, 1, VEMB_STATUS_FLASH_SECURITY_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Fuse) + " mode " + std::to_string(c.Mode));
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) { Change(Host, Pesvo, [&](sim::SimFunction& F) {
            F.Tolva.Present = true;
            F.Tolva.Pesvo.SecurityFuse = c.Fuse;
        }); });
        VEMB_ADAPTER_NODE* node = Open(Pesvo, F31);
        ASSERT_NE(node, nullptr);
        KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(node->AdapterHandle);
        const int32_t nesting = context->ToolsAciNesting;
        ReportedMode = c.Mode;
        node->AdapterHandle->Operations.KelGetNvmMode = ReportMode;
        EXPECT_EQ(VembTestFlashSecurity(node), c.Expected);
        EXPECT_EQ(context->ToolsAciNesting, nesting);
        Close();
    }
}

// A firmware that answers busy to every command fails the fuse read: the test fails as a
// flash-security failure and gives the Tools ACI back.
TEST_F(TolvaDiagPesvoTest, AFailedFuseReadFailsTheFlashSecurityTest)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pesvo, F31);
    ASSERT_NE(node, nullptr);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(node->AdapterHandle);
    const int32_t nesting = context->ToolsAciNesting;
    Session().Host.Faults.PesvoBusy = 1000;
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x980000);
    EXPECT_EQ(VembTestFlashSecurity(node), VEMB_STATUS_FLASH_SECURITY_FAILED);
    EXPECT_TRUE(log.Logged("ERROR: Cannot read fuse value"));
    Session().Host.Faults.PesvoBusy = 0;
    EXPECT_EQ(context->ToolsAciNesting, nesting);
}

TEST_F(TolvaDiagPesvoTest, TimeToLinkMasksTheLinkEventsAndReportsTheTime)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pesvo, F31);
    ASSERT_NE(node, nullptr);
    uint32_t milliseconds = 0xDEAD;
    EXPECT_EQ(_VembPesvoTestTimeToLink(node, nullptr, 0, &milliseconds), KEL_SUCCESS);
    EXPECT_NE(milliseconds, 0xDEADu);
    EXPECT_EQ(_VembPesvoTestTimeToLink(node, nullptr, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_VembPesvoTestTimeToLink(nullptr, nullptr, 0, &milliseconds), KEL_INVALID_PARAMETER);
}

// A firmware that masks its events but refuses to unmask them: the time-to-link test fails
// as a configuration failure yet hands over the time it measured.
TEST_F(TolvaDiagPesvoTest, AFailedUnmaskFailsTheTimeToLinkButKeepsTheTime)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pesvo, F31);
    ASSERT_NE(node, nullptr);
    sim::SetTolvaKnobs(Function(Pesvo).Address(), {.RefuseEventUnmask = true});
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x900000);
    uint32_t milliseconds = 0xDEAD;
    EXPECT_EQ(_VembPesvoTestTimeToLink(node, nullptr, 0, &milliseconds), 0xC86B7024u);
    EXPECT_NE(milliseconds, 0xDEADu) << "the measured time is handed over";
    EXPECT_NE(milliseconds, 0xFFFFFFFFu) << "the link came up";
    EXPECT_TRUE(log.Logged("ERROR: Could not clean set event mask (SC "));
    EXPECT_FALSE(log.Logged("ERROR: Could not set event mask (SC "));
}

// The responder serves with the link events masked; a firmware that will not unmask them
// afterwards is reported, and the responder's own result stays the test's (here a run the
// caller stopped before it began).
TEST_F(TolvaDiagPesvoTest, AFailedUnmaskLeavesTheRespondersResult)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Open(Pesvo, F31);
    ASSERT_NE(node, nullptr);
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.IgnoreLinkStatus = 1;
    uint32_t stop = 1;
    const KEL_STATUS served = _VembPesvoTestResponder(node, &parameters, 0, &stop);
    sim::SetTolvaKnobs(Function(Pesvo).Address(), {.RefuseEventUnmask = true});
    gemrixtest::LogCapture log;
    KelSetDebugMask(0x2000);
    stop = 1;
    EXPECT_EQ(_VembPesvoTestResponder(node, &parameters, 0, &stop), served);
    EXPECT_TRUE(log.Logged("Could not clean set event mask."));
    EXPECT_FALSE(log.Logged("Could not set event mask."));
}

}  // namespace
}  // namespace tolva_diag_pesvo_test
