// Module 5's MAC loopback by link reset on the simulated adapter, with and without the
// flash services: a caller that asks for transmit/receive alone puts the port into MAC
// loopback and takes it out again as one that asks for the flash does, and reads the mode
// back.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "tests/unit/qorv_link_fixture.h"

namespace qorv_loopback_flags_test {
namespace {

class QorvLoopbackFlagsTest : public qorvtest::QorvLinkTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    KEL_STATUS ResetLink(uint32_t Loopback)
    {
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        settings.ForcedSpeedDuplex = 0x80000000;
        settings.LoopbackMode = Loopback;
        return KelResetLink(Handle, &settings, nullptr);
    }
    uint32_t LoopbackReadBack()
    {
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        EXPECT_EQ(KelGetLinkSettings(Handle, &settings), KEL_SUCCESS);
        return settings.LoopbackMode;
    }
};

TEST_P(QorvLoopbackFlagsTest, LinkResetSetsAndClearsMacLoopback)
{
    Start();
    Bring(GetParam());
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    ASSERT_EQ(ResetLink(1), KEL_SUCCESS);
    ASSERT_EQ(Sent(0x0618), 1u);
    EXPECT_EQ(Log.Sent(0x0618)[0].Descriptor[16], 1) << "MAC loopback by the firmware";
    EXPECT_EQ(LoopbackReadBack(), 1u);
    EXPECT_FALSE(Logged("Can't read FW version from device. \n"));

    ASSERT_EQ(ResetLink(0), KEL_SUCCESS);
    ASSERT_EQ(Sent(0x0618), 2u);
    EXPECT_EQ(Log.Sent(0x0618)[1].Descriptor[16], 0) << "loopback off";
    EXPECT_EQ(LoopbackReadBack(), 0u);
}

// Transmit/receive alone, and with the admin queue, NVM and flash services.
INSTANTIATE_TEST_SUITE_P(Flags, QorvLoopbackFlagsTest, ::testing::Values(0x80000000u, 0xF0001000u));

}  // namespace
}  // namespace qorv_loopback_flags_test
