// End-to-end tests of vornsim on module-7 devices: show reads their NVM, set arms the
// firmware knobs (all checked first), reboot powers the firmware up again, image writes a
// combined image for an adapter.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_uvo_e2e_test {
namespace {

using e2e::ReadAll;
using e2e::Result;
namespace fs = std::filesystem;

class VornsimUvoTest : public e2e::HostTest {};

TEST_F(VornsimUvoTest, ShowReadsEachModule7DevicesNvm)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const Result run = Vornsim({"show", Host.string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    for (const char* lines : {
             "      nvm 0x200000 shadow RAM 0x8000\n"
             "      port option: active 0 (2x1x100), pending none\n"
             "      tx_balancing: disabled  S-IOV: disabled  cage power: 0:5.0W 1:5.0W\n"
             "      firmware 1.3.2 API 1.7.9\n"
             "      flash: normal\n"
             "  0000:3b:00.1",
             "      port option: active 0 (4x25), pending none\n"
             "      tx_balancing: disabled  S-IOV: disabled  cage power: 0:2.0W 1:2.0W 2:2.0W 3:2.0W\n",
             "      port option: active 0 (100), pending none\n"
             "      tx_balancing: disabled  S-IOV: -  cage power: 0:5.0W 1:absent\n"
             "      firmware 1.5.0 API 1.7.9\n"
             "      flash: normal\n"
             "Faults: ",
         }) {
        EXPECT_NE(run.Out.find(lines), std::string::npos) << lines << run.Out;
    }
    // The module-5 adapter has no such lines.
    const size_t qorv = run.Out.find("  0000:5e:00.0");
    ASSERT_NE(qorv, std::string::npos);
    EXPECT_EQ(run.Out.substr(qorv, run.Out.find("  0000:5e:00.1") - qorv).find("port option"), std::string::npos);
}

TEST_F(VornsimUvoTest, SetArmsFirmwareKnobsAndRebootClearsThePendingUpdate)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const std::string before = ReadAll(Host / "host.json");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"uvo.0000:5e:00.0.recovery_mode=1", "no module-7 device at \"0000:5e:00.0\" in uvo.0000:5e:00.0.recovery_mode"},
        {"uvo.0000:3b:00.0.power_loss_after=soon",
         "bad value \"soon\" for uvo.0000:3b:00.0.power_loss_after (expected a count or off)"},
        {"uvo.0000:3b:00.0.api_version=1.7", "bad value \"1.7\" for uvo.0000:3b:00.0.api_version (expected MAJOR.MINOR.PATCH)"},
        {"uvo.0000:3b:00.0.colour=red", "unknown key \"uvo.0000:3b:00.0.colour\" (see vornsim --help)"},
        {"uvo.0000:3b:00.0.firmware_reply_us=1000001",
         "bad value \"1000001\" for uvo.0000:3b:00.0.firmware_reply_us (expected microseconds from 0 to 1000000)"},
    };
    for (const auto& [setting, error] : refused) {
        ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:3b:00.0.update_pending_nvm=1", setting}), error);
        EXPECT_EQ(ReadAll(Host / "host.json"), before) << setting;
    }

    const Result set = Vornsim({"set", Host.string(), "uvo.0000:3b:00.0.update_pending_nvm=1",
                                "uvo.0000:3b:00.0.api_version=1.7.6", "uvo.0000:3b:00.0.nvm_write_failures=2",
                                "uvo.0000:86:00.1.power_loss_after=4", "uvo.0000:af:00.0.tx_balancing_capable=0"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    std::string shown = Vornsim({"show", Host.string()}).Out;
    for (const char* line : {"      firmware: update_pending_nvm nvm_write_failures=2\n      firmware 1.3.2 API 1.7.6\n",
                             "      firmware: power_loss_after=4\n", "      firmware: no_tx_balancing\n"}) {
        EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
    }

    const Result reboot = Vornsim({"reboot", Host.string()});
    EXPECT_EQ(reboot.ExitCode, 0) << reboot.Err;
    EXPECT_EQ(reboot.Out, "Host rebooted: no adapter had pending settings.\n");
    shown = Vornsim({"show", Host.string()}).Out;
    EXPECT_EQ(shown.find("update_pending_nvm"), std::string::npos) << shown;
    EXPECT_NE(shown.find("      firmware: nvm_write_failures=2\n"), std::string::npos) << shown;
    EXPECT_TRUE(fs::exists(Host / "uvo" / "0000-3b-00" / "flash.bin"));
}

TEST_F(VornsimUvoTest, ImageAndShowArrangeAndInspectTheFlash)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);  // the firmware makes its NVM
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("      modules: nvm bank 1 1.3.2 srev 5, orom bank 1 4.291.5 srev 3, netlist bank 1 "
                             "1.2.17.3 srev 2\n      flash: normal\n"),
              std::string::npos)
        << shown.Out;

    // A combined image the size of the adapter's flash; other devices and bad options are refused.
    const fs::path image = Host / "update.bin";
    const Result made =
        Vornsim({"image", Host.string(), "0000:3b:00.0", image.string(), "--firmware", "1.9.0", "--srev", "7"});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    EXPECT_EQ(fs::file_size(image), 0x200000u);
    ExpectVornsimError(Vornsim({"image", Host.string(), "0000:5e:00.0", image.string()}),
                       "no module-7 device at \"0000:5e:00.0\"");
    ExpectVornsimError(Vornsim({"image", Host.string(), "0000:3b:00.0", image.string(), "--srev", "many"}),
                       "bad value \"many\" for --srev (expected a count)");

    // The flash mode and the NVM knobs are the adapter's, set on any of its functions.
    ASSERT_EQ(Vornsim({"set", Host.string(), "uvo.0000:3b:00.1.flash=blank", "uvo.0000:3b:00.0.spi_errors=2"}).ExitCode,
              0);
    const Result blank = Vornsim({"show", Host.string()});
    EXPECT_NE(blank.Out.find("      flash: blank, knobs: flash=blank spi_errors=2\n"), std::string::npos) << blank.Out;
    ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:3b:00.0.flash=grey"}),
                       "bad value \"grey\" for flash (expected normal, blank or global-blank) in "
                       "uvo.0000:3b:00.0.flash");
}

}  // namespace
}  // namespace vornsim_uvo_e2e_test
