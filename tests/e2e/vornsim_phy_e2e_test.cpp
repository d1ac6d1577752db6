// End-to-end tests of external PHYs on simulated module-7 boards: the phy preset, the
// external_phy and phy_stuck keys of set (checked before anything is written), the show
// line, and vorn working on such boards.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_phy_e2e_test {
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
    EXPECT_EQ(devices.Out, "Vorn\n"
                           "VORN version: v1.42.08.00\n"
                           "NIC Seg:Bus:Fun   Ven-Dev   Connector Ports Speed    Quads  Lanes per PF\n"
                           "=== ============= ========= ========= ===== ======== ====== ============\n"
                           " 1) 000:059:00-01 8086-1593 SFP       2     25  Gbps Single 1\n"
                           " 2) 000:094:00    8086-1593 SFP       1     25  Gbps Single 1\n"
                           "\n"
                           "Warning: Any changes to the port option configuration will require a reboot before the "
                           "device will function correctly.\n"
                           "\n"
                           "All actions succeeded.\n");
}

// The tool's start-up finds each board's PHY in the netlist (every PF of the 0x32 board,
// the one PF of the 0x31 board) and installs its services; a change of the port option
// works on such a board as on any other, and a PHY that never answers is not touched.
TEST_F(VornsimPhyTest, VornFindsEachPhyAtStartUpAndChangesItsBoard)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "phy"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "uvo.0000:3b:00.0.phy_stuck=1"}).ExitCode, 0);
    const Result set = Vorn({"-nic", "1", "-set", "4x10"}, {{"JX_DEBUG_LOG", "0x80200"}});
    EXPECT_EQ(set.ExitCode, 0) << set.Out << set.Err;
    EXPECT_NE(set.Out.find("New configuration was set: 4x10\n"), std::string::npos) << set.Out;
    const Result devices = Vorn({"-devices"}, {{"JX_DEBUG_LOG", "0x80200"}});
    EXPECT_EQ(devices.ExitCode, 0) << devices.Out << devices.Err;

    const std::string log = ReadAll(Scratch / "RAZED.LOG");
    const auto count = [&](const std::string& Text) {
        size_t found = 0;
        for (size_t at = log.find(Text); at != std::string::npos; at = log.find(Text, at + 1)) {
            found++;
        }
        return found;
    };
    // One run sets the option on both PFs of board 1, the next lists all three PFs.
    EXPECT_EQ(count("Node Part Number 32 - Umrosel detected"), 4u) << log;
    EXPECT_EQ(count("Node Part Number 31 - Calvuno detected"), 1u) << log;
    EXPECT_EQ(count("Link topology was found for Node Part Number 32 \n"), 4u);

    const Result get = Vorn({"-nic", "1", "-get"});
    EXPECT_EQ(get.ExitCode, 0) << get.Out << get.Err;
    EXPECT_NE(get.Out.find("Pending 4x10"), std::string::npos) << get.Out;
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
}  // namespace vornsim_phy_e2e_test
