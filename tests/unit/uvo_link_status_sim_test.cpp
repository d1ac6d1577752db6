// Module 7's link enable on the simulated adapter: taking the port's link down and up again
// through its PHY configuration, as seen through the link-state dispatcher.
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_link_slots.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace txrxtest {
namespace uvo_link_status_sim_test {
namespace {

class UvoLinkStatusTest : public UvoTxRxTest {
protected:
    bool LinkUp(KEL_ADAPTER_HANDLE Handle)
    {
        KEL_LINK_STATE state{};
        EXPECT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
        return state.LinkEstablished != 0;
    }
    // The configuration the port runs with (PHY abilities in report mode 4).
    uvo_aqc_get_phy_caps_data Active(KEL_ADAPTER_HANDLE Handle)
    {
        uvo_aqc_get_phy_caps_data caps{};
        EXPECT_EQ(uvo_aq_get_phy_caps(Hw(Handle).port_info, false, UVO_AQC_REPORT_ACTIVE_CFG, &caps, nullptr), 0);
        return caps;
    }
};

TEST_F(UvoLinkStatusTest, TheLinkGoesDownAndUpWithTheRestOfTheConfigurationKept)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(LinkUp(handle));
    const uvo_aqc_get_phy_caps_data before = Active(handle);
    ASSERT_NE(before.caps & UVO_AQ_PHY_ENA_LINK, 0);

    ASSERT_EQ(_KelUvoSetLinkStatus(handle, false), KEL_SUCCESS);
    EXPECT_FALSE(LinkUp(handle));
    const uvo_aqc_get_phy_caps_data down = Active(handle);
    EXPECT_EQ(down.caps, before.caps & ~UVO_AQ_PHY_ENA_LINK);
    EXPECT_EQ(down.phy_type_low, before.phy_type_low);
    EXPECT_EQ(down.phy_type_high, before.phy_type_high);
    EXPECT_EQ(down.link_fec_options, before.link_fec_options);

    ASSERT_EQ(_KelUvoSetLinkStatus(handle, true), KEL_SUCCESS);
    EXPECT_TRUE(LinkUp(handle));
    EXPECT_EQ(Active(handle).caps, before.caps);
}

TEST_F(UvoLinkStatusTest, ARefusedConfigurationOrAReleasedHandleIsReported)
{
    Start();
    KEL_ADAPTER_HANDLE handle = OpenPlain(0);
    ASSERT_NE(handle, nullptr);
    SetKnobs([](sim::SimUvoPipelineKnobs& Knobs) {
        Knobs.RefuseOpcode = uvo_aqc_opc_set_phy_cfg;
        Knobs.RefuseCount = 1;
    });
    EXPECT_EQ(_KelUvoSetLinkStatus(handle, false), 0xC86A0A02u);
    EXPECT_TRUE(LinkUp(handle)) << "the refused configuration changed nothing";
    Close(handle);
    EXPECT_EQ(_KelUvoSetLinkStatus(handle, false), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

}  // namespace
}  // namespace uvo_link_status_sim_test
}  // namespace txrxtest
