// The newest module-3 model's own tests on the simulated host's Pesvo port, through the
// library's entry points: the NVM checksum under Tools-ACI ownership, the flash security
// fuse and the time to link with the link events masked (and a firmware that will not
// unmask them again).
#include <gtest/gtest.h>

#include "kel/src/kelflash_i.h"
#include "sim/tolva/tolva_knobs.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtests.h"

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

// A set fuse passes once the firmware answers its version query; an unset one leaves the
// verdict to the NVM mode. The Tools ACI is given back every time.
TEST_F(TolvaDiagPesvoTest, FlashSecurityFollowsTheFuseByte)
{
    for (const uint8_t fuse : {uint8_t{0x5A}, uint8_t{0}}) {
        SCOPED_TRACE(fuse);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) { Change(Host, Pesvo, [&](sim::SimFunction& F) {
            F.Tolva.Present = true;
            F.Tolva.Pesvo.SecurityFuse = fuse;
        }); });
        VEMB_ADAPTER_NODE* node = Open(Pesvo, F31);
        ASSERT_NE(node, nullptr);
        KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(node->AdapterHandle);
        const int32_t nesting = context->ToolsAciNesting;
        const uint32_t mode = KelGetNvmMode(node->AdapterHandle);
        const KEL_STATUS expected = fuse != 0 || mode == 0 ? KEL_SUCCESS
                                    : mode == 3           ? VEMB_STATUS_NOT_SUPPORTED
                                                          : VEMB_STATUS_FLASH_SECURITY_FAILED;
        EXPECT_EQ(VembTestFlashSecurity(node), expected);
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

}  // namespace
