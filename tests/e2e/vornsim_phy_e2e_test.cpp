// End-to-end tests of external PHYs on simulated module-7 boards: the phy preset, the
// external_phy and phy_stuck keys of set (checked before anything is written), the show
// line, and vorn working on such boards.
#include "tests/e2e/e2e_harness.h"

namespace {

using e2e::ReadAll;
using e2e::Result;

class VornsimPhyTest : public e2e::HostTest {
protected:
    std::string Show()
    {
        const Result run = Vornsim({"show", Host.string()});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return run.Out;
    }
    // The lines shown for one function (each with its newline), up to the next function
    // or the faults.
    static std::string Section(const std::string& Shown, const std::string& Address)
    {
        const size_t at = Shown.find("  " + Address + "  ");
        if (at == std::string::npos) {
            return "";
        }
        const size_t next = Shown.find("\n  0000:", at);
        return Shown.substr(at, (next == std::string::npos ? Shown.find("\nFaults:", at) : next) + 1 - at);
    }
};

TEST_F(VornsimPhyTest, PresetShowsEachAdaptersPhyOnceAndVornRunsOnIt)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "phy"}).ExitCode, 0);
    const std::string shown = Show();
    EXPECT_NE(Section(shown, "0000:3b:00.0").find("\n      external PHY: 0x32, flash 512 KB\n"), std::string::npos)
        << shown;
    EXPECT_EQ(Section(shown, "0000:3b:00.1").find("external PHY"), std::string::npos) << "once per adapter";
    EXPECT_NE(Section(shown, "0000:5e:00.0").find("\n      external PHY: 0x31, EEPROM 128 KB"), std::string::npos)
        << shown;

    const Result devices = Vorn({"-devices"});
    EXPECT_EQ(devices.ExitCode, 0) << devices.Out << devices.Err;
    EXPECT_NE(devices.Out.find("All actions succeeded."), std::string::npos) << devices.Out;
}

TEST_F(VornsimPhyTest, SetChangesThePhyAndRefusesBadValuesWritingNothing)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const std::string before = ReadAll(Host / "host.json");
    EXPECT_EQ(before.find("external_phy"), std::string::npos) << "boards without PHY say nothing of one";
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"uvo.0000:3b:00.0.external_phy=0x33",
         "bad value \"0x33\" for uvo.0000:3b:00.0.external_phy (expected none, 0x31 or 0x32)"},
        {"uvo.0000:3b:00.0.phy_stuck=1",
         "no external PHY on 0000:3b:00.0 for uvo.0000:3b:00.0.phy_stuck (set uvo.0000:3b:00.0.external_phy first)"},
        {"uvo.0000:5e:00.0.external_phy=0x32",
         "no module-7 device at \"0000:5e:00.0\" in uvo.0000:5e:00.0.external_phy"},
    };
    for (const auto& [setting, error] : refused) {
        ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:86:00.0.external_phy=0x32", setting}), error);
        EXPECT_EQ(ReadAll(Host / "host.json"), before) << setting;
    }
    ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:86:00.0.external_phy=0x32",
                                "uvo.0000:86:00.0.phy_stuck=yes"}),
                       "bad value \"yes\" for uvo.0000:86:00.0.phy_stuck (expected 0 or 1)");

    // A function's address speaks for its adapter's board.
    const Result set = Vornsim({"set", Host.string(), "uvo.0000:86:00.1.external_phy=0x31",
                                "uvo.0000:86:00.1.phy_stuck=1", "uvo.0000:af:00.0.external_phy=0x32"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    std::string shown = Show();
    EXPECT_NE(Section(shown, "0000:86:00.0").find("\n      external PHY: 0x31, EEPROM 128 KB, stuck\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(Section(shown, "0000:af:00.0").find("\n      external PHY: 0x32, flash 512 KB\n"), std::string::npos)
        << shown;
    EXPECT_EQ(Section(shown, "0000:3b:00.0").find("external PHY"), std::string::npos);

    // Another part starts from its own defaults; none takes the PHY away.
    ASSERT_EQ(Vornsim({"set", Host.string(), "uvo.0000:86:00.0.external_phy=0x32", "uvo.0000:af:00.0.external_phy=none"})
                  .ExitCode,
              0);
    shown = Show();
    EXPECT_NE(Section(shown, "0000:86:00.0").find("\n      external PHY: 0x32, flash 512 KB\n"), std::string::npos)
        << shown;
    EXPECT_EQ(Section(shown, "0000:af:00.0").find("external PHY"), std::string::npos) << shown;

    const Result help = Vornsim({"--help"});
    EXPECT_NE(help.Out.find("  uvo.ADDR.external_phy=none|0x31|0x32 "), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("  uvo.ADDR.phy_stuck=0|1 "), std::string::npos) << help.Out;
}

}  // namespace
