// End-to-end tests of vornsim's module-3 port keys: the module in the cage, the PHY on the
// management interface and the link speed are set, kept in the host and shown; values a
// key does not take change nothing.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_tolva_port_e2e_test {
namespace {

using e2e::Result;

class VornsimTolvaPortTest : public e2e::HostTest {};

TEST_F(VornsimTolvaPortTest, PortKeysAreSetKeptAndShown)
{
    const Result help = Vornsim({"--help"});
    for (const char* key : {"tolva.ADDR.module=KIND|absent", "tolva.ADDR.phy=KIND|none", "tolva.ADDR.phy_address=N",
                            "tolva.ADDR.link_speed=0|100|1000|10000"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.module=absent", "tolva.0000:12:00.1.module=qsfp_sr",
                       "tolva.0000:13:00.0.phy=tn", "tolva.0000:13:00.0.phy_address=3",
                       "tolva.0000:13:00.0.link_speed=1000"})
                  .ExitCode,
              0);
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0);
    EXPECT_NE(shown.Out.find("station address 02:4b:52:12:10:00\n      faults: module=absent\n"), std::string::npos)
        << shown.Out;
    EXPECT_NE(shown.Out.find("station address 02:4b:52:12:10:01\n      faults: module=qsfp_sr\n"), std::string::npos);
    EXPECT_NE(shown.Out.find("station address 02:4b:52:13:10:00\n      faults: phy=tn@3 link_speed=1000\n"),
              std::string::npos);
    // Back to the model's own.
    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:13:00.0.link_speed=0"}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("02:4b:52:13:10:00\n      faults: phy=tn@3\n"), std::string::npos);
}

TEST_F(VornsimTolvaPortTest, ValuesTheKeysDoNotTake)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const std::string before = e2e::ReadAll(Host / "host.json");
    for (const char* setting : {"tolva.0000:12:00.0.module=sfp28", "tolva.0000:12:00.0.phy=bogus",
                                "tolva.0000:12:00.0.phy_address=32", "tolva.0000:12:00.0.link_speed=2500"}) {
        SCOPED_TRACE(setting);
        const std::string key(setting, std::string(setting).find('='));
        const std::string value = std::string(setting).substr(key.size() + 1);
        ExpectVornsimError(Vornsim({"set", Host.string(), setting}),
                           "bad value \"" + value + "\" for " + key + " (see vornsim --help)");
    }
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

}  // namespace
}  // namespace vornsim_tolva_port_e2e_test
