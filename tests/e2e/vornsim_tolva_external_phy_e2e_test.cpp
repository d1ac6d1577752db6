// End-to-end tests of the embedded boards' external-PHY keys: the 10GBASE-T PHY's NVR
// interface and flash kept busy, the SFP retimer's failed EEPROM load and stuck reset, as
// vornsim shows them and host.json keeps them; bad values are refused.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_tolva_external_phy_e2e_test {
namespace {

using e2e::Result;

class VornsimTolvaExternalPhyTest : public e2e::HostTest {};

TEST_F(VornsimTolvaExternalPhyTest, KeysAreShownAndKept)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:1f:01.0.phy_nvr_stuck=1",
                       "tolva.0000:1f:01.1.phy_flash_busy_stuck=1", "tolva.0000:1f:00.0.retimer_eeprom_unloaded=1",
                       "tolva.0000:1f:00.1.retimer_reset_stuck=1"})
                  .ExitCode,
              0);
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0);
    for (const char* faults : {"faults: phy_nvr_stuck\n", "faults: phy_flash_busy_stuck\n",
                               "faults: retimer_eeprom_unloaded\n", "faults: retimer_reset_stuck\n"}) {
        EXPECT_NE(shown.Out.find(faults), std::string::npos) << faults << shown.Out;
    }
    const std::string json = e2e::ReadAll(Host / "host.json");
    for (const char* key : {"\"phy_nvr_stuck\": true", "\"phy_flash_busy_stuck\": true",
                            "\"retimer_eeprom_unloaded\": true", "\"retimer_reset_stuck\": true"}) {
        EXPECT_NE(json.find(key), std::string::npos) << key;
    }
    const Result set = Vornsim({"set", Host.string(), "tolva.0000:1f:01.0.phy_nvr_stuck=2"});
    EXPECT_EQ(set.ExitCode, 2);
    EXPECT_EQ(set.Err, "vornsim: bad value \"2\" for tolva.0000:1f:01.0.phy_nvr_stuck (expected 0 or 1)\n");
}

}  // namespace
}  // namespace vornsim_tolva_external_phy_e2e_test
