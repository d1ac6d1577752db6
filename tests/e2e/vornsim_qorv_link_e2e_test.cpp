// End-to-end tests of vornsim's module-5 link knobs: set arms the port's link and the
// busy faults of its PHY commands, show prints the port's link once it is not the default.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_link_e2e_test {
namespace {

using e2e::Result;

class VornsimQorvLinkTest : public e2e::HostTest {};

TEST_F(VornsimQorvLinkTest, SetArmsThePortsLinkAndShowPrintsIt)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("      link: "), std::string::npos) << "the default port";
    const Result set = Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.link_down=1", "qorv.0000:5e:00.0.phy_type=14",
                                "qorv.0000:5e:00.0.mdio_stuck=1", "fault.qorv_link_busy=3",
                                "fault.qorv_phy_abilities_busy=2", "fault.qorv_phy_abilities_missing=1"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    EXPECT_NE(shown.Out.find("      link: PHY type 14, speeds 0x0c, abilities 0x13, FEC 0x00, down, MDIO stuck\n"),
              std::string::npos)
        << shown.Out;
    const Result bad = Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.phy_type=256"});
    EXPECT_NE(bad.ExitCode, 0);
    EXPECT_NE(bad.Err.find("a PHY type from 0 to 255"), std::string::npos) << bad.Err;
}

}  // namespace
}  // namespace vornsim_qorv_link_e2e_test
