// End-to-end tests of vornsim's module-5 external-PHY boards: the qorv_phy preset carries a
// board of every external-PHY kind, and show prints each PHY with the firmware it carries.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_phy_e2e_test {
namespace {

using e2e::Result;

class VornsimQorvPhyTest : public e2e::HostTest {};

TEST_F(VornsimQorvPhyTest, PresetShowsEveryExternalPhyAndItsFirmware)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "qorv_phy"}).ExitCode, 0);
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    for (const char* lines : {
             "      external PHY: part 0x32, storage on PHY ports 0x1\n"
             "      PHY firmware: 0x0305 in its flash\n",
             "      external PHY: part 0x31, storage on PHY ports 0x1\n"
             "      PHY firmware: Qzon 0x0a17, SerDes 0x1065 build 0x2047, SBus 0x0123 build 0x0045\n",
             "      external PHY: part 0x33, storage on PHY ports 0x1\n"
             "      PHY firmware: 0x2105 in its EEPROM\n",
             "      external PHY: part 0x34, storage on PHY ports 0x1\n"
             "      PHY firmware: loaded at every upload\n",
         }) {
        EXPECT_NE(shown.Out.find(lines), std::string::npos) << lines << "\n---\n" << shown.Out;
    }

    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:6e:00.0.phy_stuck=1", "qorv.0000:6e:00.0.phy_checksum_bad=1"})
                  .ExitCode,
              0);
    const Result changed = Vornsim({"show", Host.string()});
    EXPECT_NE(changed.Out.find("      external PHY: part 0x34, storage on PHY ports 0x1, stuck, bad firmware checksum\n"),
              std::string::npos)
        << changed.Out;
}

}  // namespace
}  // namespace vornsim_qorv_phy_e2e_test
