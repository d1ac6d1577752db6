// Pause flow control on an opened pavil: the advertisement the requested mode writes, the
// pause resolution, the negotiation of a fiber link at 1 Gb/s with its fall-back to the
// requested mode, and the enable with its water marks and pause time.
#include <gtest/gtest.h>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_fc.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_fc_test {
namespace {

using namespace tolvatest;

constexpr uint32_t PcsAdvertisement = 0x04218;
constexpr uint32_t PcsPartner = 0x0421C;
constexpr uint32_t PcsStatus = 0x0420C;
constexpr uint32_t PcsControl = 0x04208;

class TolvaFcTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PavilBus, 0, 0x20000000), KEL_SUCCESS);
        Hw()->phy.media_type = tolva_media_type_fiber;
    }
};

TEST_F(TolvaFcTest, AdvertisementByRequestedMode)
{
    struct Case {
        uint32_t Requested;
        bool Strict;
        int32_t Status;
        uint32_t Advertised;
        uint32_t RequestedAfter;
    };
    const Case cases[] = {
        {tolva_fc_default, false, TOLVA_SUCCESS, 0x180, tolva_fc_full},
        {tolva_fc_full, true, TOLVA_SUCCESS, 0x180, tolva_fc_full},
        {tolva_fc_rx_pause, false, TOLVA_SUCCESS, 0x180, tolva_fc_rx_pause},
        {tolva_fc_rx_pause, true, TOLVA_ERR_INVALID_LINK_SETTINGS, 0x0, tolva_fc_rx_pause},
        {tolva_fc_tx_pause, false, TOLVA_SUCCESS, 0x100, tolva_fc_tx_pause},
        {tolva_fc_none, false, TOLVA_SUCCESS, 0x0, tolva_fc_none},
        {9, false, TOLVA_ERR_CONFIG, 0x0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Requested);
        SetDeviceRegister(PavilBus, PcsAdvertisement, 0x1);
        SetDeviceRegister(PavilBus, PcsControl, 0x40000);
        Hw()->fc.requested_mode = c.Requested;
        Hw()->fc.strict_ieee = c.Strict ? 1 : 0;
        EXPECT_EQ(tolva_setup_fc(Hw()), c.Status);
        EXPECT_EQ(Hw()->fc.requested_mode, c.RequestedAfter);
        if (c.Status == TOLVA_SUCCESS) {
            EXPECT_EQ(DeviceRegister(PavilBus, PcsAdvertisement), 0x1 | c.Advertised);
            EXPECT_EQ(DeviceRegister(PavilBus, PcsControl), c.Strict ? 0u : 0x40000u);
        } else {
            EXPECT_EQ(DeviceRegister(PavilBus, PcsAdvertisement), 0x1u);
        }
    }
}

TEST_F(TolvaFcTest, PauseResolution)
{
    struct Case {
        uint32_t Local, Partner, Requested;
        int32_t Status;
        uint32_t Mode;
    };
    const Case cases[] = {
        {0x180, 0x080, tolva_fc_full, TOLVA_SUCCESS, tolva_fc_full},
        {0x180, 0x080, tolva_fc_rx_pause, TOLVA_SUCCESS, tolva_fc_rx_pause},
        {0x180, 0x100, tolva_fc_full, TOLVA_SUCCESS, tolva_fc_rx_pause},
        {0x100, 0x180, tolva_fc_full, TOLVA_SUCCESS, tolva_fc_tx_pause},
        {0x080, 0x100, tolva_fc_full, TOLVA_SUCCESS, tolva_fc_none},
        {0x000, 0x180, tolva_fc_full, TOLVA_ERR_FC_NOT_NEGOTIATED, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Local << "/" << c.Partner);
        Hw()->fc.requested_mode = c.Requested;
        Hw()->fc.current_mode = 7;
        EXPECT_EQ(tolva_negotiate_fc(Hw(), c.Local, c.Partner, 0x80, 0x100, 0x80, 0x100), c.Status);
        EXPECT_EQ(Hw()->fc.current_mode, c.Mode);
    }
}

// A fiber link negotiates pause at 1 Gb/s only; otherwise the requested mode stands.
TEST_F(TolvaFcTest, FiberNegotiationAndItsFallBack)
{
    struct Case {
        const char* Name;
        uint32_t Mbps;
        uint32_t Status;
        bool Disabled;
        uint32_t Mode;
        uint8_t Negotiated;
    };
    const Case cases[] = {
        {"1 Gb/s, negotiated", 1000, 0x10000, false, tolva_fc_rx_pause, 1},
        {"1 Gb/s, timed out", 1000, 0x50000, false, tolva_fc_full, 0},
        {"1 Gb/s, negotiation disabled", 1000, 0x10000, true, tolva_fc_full, 0},
        {"10 Gb/s", 10000, 0x10000, false, tolva_fc_full, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const_cast<sim::SimFunction&>(Device(PavilBus)).Tolva.LinkSpeed = c.Mbps;
        SetDeviceRegister(PavilBus, PcsStatus, c.Status);
        SetDeviceRegister(PavilBus, PcsAdvertisement, 0x180);
        SetDeviceRegister(PavilBus, PcsPartner, 0x100);
        Hw()->fc.disable_fc_autoneg = c.Disabled ? 1 : 0;
        Hw()->fc.requested_mode = tolva_fc_full;
        Hw()->fc.current_mode = tolva_fc_none;
        tolva_fc_autoneg(Hw());
        EXPECT_EQ(Hw()->fc.current_mode, c.Mode);
        EXPECT_EQ(Hw()->fc.fc_was_autonegged, c.Negotiated);
    }
}

TEST_F(TolvaFcTest, EnableWritesModeWaterMarksAndPauseTime)
{
    tolva_fc_info& fc = Hw()->fc;
    fc.disable_fc_autoneg = 1;
    fc.pause_time = 0;
    EXPECT_EQ(tolva_fc_enable(Hw()), TOLVA_ERR_INVALID_LINK_SETTINGS);
    fc.pause_time = 0x680;
    fc.requested_mode = fc.current_mode = tolva_fc_tx_pause;
    fc.high_water[0] = 20;
    fc.low_water[0] = 20;
    EXPECT_EQ(tolva_fc_enable(Hw()), TOLVA_ERR_INVALID_LINK_SETTINGS);

    fc.low_water[0] = 10;
    EXPECT_EQ(tolva_fc_enable(Hw()), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x03220), 10u << 10 | 0x80000000);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x03260), 20u << 10 | 0x80000000);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x03D00) & 0x18, 0x8u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x04294) & 0xFFE, 0x2u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x0320C), 0x06800680u);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x032A0), 0x340u);

    // Without transmit pause every class gets the buffer size less 0x6000 and no low mark.
    fc.requested_mode = tolva_fc_rx_pause;
    for (uint32_t i = 0; i < 8; i++) {
        SetDeviceRegister(PavilBus, 0x03C00 + 4 * i, 0x80000 + 0x1000 * i);
    }
    EXPECT_EQ(tolva_fc_enable(Hw()), TOLVA_SUCCESS);
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_EQ(DeviceRegister(PavilBus, 0x03220 + 4 * i), 0u) << i;
        EXPECT_EQ(DeviceRegister(PavilBus, 0x03260 + 4 * i), 0x80000 + 0x1000 * i - 0x6000) << i;
    }
    EXPECT_EQ(DeviceRegister(PavilBus, 0x04294) & 0xFFE, 0xAu);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x03D00) & 0x18, 0u);
}

}  // namespace
}  // namespace tolva_fc_test
