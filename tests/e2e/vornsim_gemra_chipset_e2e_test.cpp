// End-to-end tests of vornsim's chipset-LAN keys on the mixed host: --help lists them, set
// arms them and show prints them, a bad count changes nothing, and reboot brings the board
// up again; the client chipset's LPC bridge with its root complex base and flash
// capabilities, and the port whose loopback loses every frame.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_gemra_chipset_e2e_test {
namespace {

using e2e::Result;

// The tests arm chipset-LAN faults on the port at 0000:19:00.0 of the mixed host, read them back
// with show and clear them again. The LPC bridge is a function of its own at 0000:00:1f.0, which
// one key adds or takes away and two others configure. A refused setting is checked by its message
// and by host.json staying the same, for which the file is read before the bad call.
class VornsimGemraChipsetTest : public e2e::HostTest {};

TEST_F(VornsimGemraChipsetTest, KeysAreListedArmedShownAndRebooted)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"gemra.ADDR.bank_signature_broken=0|1", "gemra.ADDR.power_loss_after=N|off"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const Result shown = Vornsim({"show", Host.string()});
    EXPECT_NE(shown.Out.find("module-0 drel, MAC code 57, station address 02:4b:52:19:10:00\n"), std::string::npos)
        << shown.Out;
    // Two faults are armed in one call so that the line below can show them together and one can
    // later be cleared without the other.
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:19:00.0.bank_signature_broken=1",
                       "gemra.0000:19:00.0.power_loss_after=12"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    // The search joins the end of the address line to the faults line, which ties the faults to
    // this port and not to another module-0 one.
    EXPECT_NE(armed.Out.find("station address 02:4b:52:19:10:00\n      faults: bank_signature_broken power_loss_after=12\n"),
              std::string::npos)
        << armed.Out;
    EXPECT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:19:00.0.power_loss_after=off"}).ExitCode, 0);
    // The bank fault is still armed after the reboot. The newline right after its name shows that
    // power_loss_after is gone from the list, not printed as off.
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("station address 02:4b:52:19:10:00\n      faults: bank_signature_broken\n"),
              std::string::npos);
}

TEST_F(VornsimGemraChipsetTest, BadCountChangesNothing)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    // The file is read after create and before the bad call, so the comparison below covers only
    // what that call did.
    const std::string before = e2e::ReadAll(Host / "host.json");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:19:00.0.power_loss_after=soon"}),
                       "bad value \"soon\" for gemra.0000:19:00.0.power_loss_after (expected a count or off)");
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

TEST_F(VornsimGemraChipsetTest, LpcBridgeAndLostLoopbackAreSetAndShown)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"gemra.lpc_bridge=ID|none", "gemra.ADDR.lpc_base=ADDRESS", "gemra.ADDR.vscc=VALUE",
                            "gemra.ADDR.loopback_lost=0|1"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    // This is the baseline: without it, the later match would not prove that the bridge came from
    // the set call.
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("LPC bridge"), std::string::npos) << "no preset has one";
    // The bridge is named first because the two keys after it address 0000:00:1f.0, the function
    // that it adds.
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.lpc_bridge=0x3a18", "gemra.0000:00:1f.0.lpc_base=0xfed1c001",
                       "gemra.0000:00:1f.0.vscc=0x2008", "gemra.0000:19:00.0.loopback_lost=1"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    // The given ID becomes the device half of 8086:3a18, and class 060100 marks the function as a
    // bridge, unlike the network ports with class 020000.
    EXPECT_NE(armed.Out.find("  0000:00:1f.0  8086:3a18  subsystem 8086:0000  revision 00  class 060100  driver none"),
              std::string::npos)
        << armed.Out;
    // Both registers are printed as eight capital hex digits, so 0x2008 comes back as 0x00002008.
    EXPECT_NE(armed.Out.find("\n      LPC bridge: lpc_base=0xFED1C001 vscc=0x00002008\n"), std::string::npos);
    EXPECT_NE(armed.Out.find("station address 02:4b:52:19:10:00\n      faults: loopback_lost\n"), std::string::npos);

    // Bad values and the wrong functions change nothing.
    const std::string before = e2e::ReadAll(Host / "host.json");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.lpc_bridge=0x1234"}),
                       "bad value \"0x1234\" for gemra.lpc_bridge (expected an LPC bridge's device ID or none)");
    // This case and the loopback_lost one below mirror each other: a bridge key on a port, and a
    // port key on the bridge. Both addresses exist, so the refusal is about the kind of function.
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:19:00.0.vscc=8"}),
                       "no LPC bridge at \"0000:19:00.0\" in gemra.0000:19:00.0.vscc");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:00:1f.0.lpc_base=high"}),
                       "bad value \"high\" for gemra.0000:00:1f.0.lpc_base (expected a 32-bit number)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:00:1f.0.loopback_lost=1"}),
                       "no module-0 device at \"0000:00:1f.0\" in gemra.0000:00:1f.0.loopback_lost");
    // The copy was taken with the bridge and the fault armed, so an equal file also means that the
    // refused calls did not disturb them.
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);

    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.lpc_bridge=none", "gemra.0000:19:00.0.loopback_lost=0"}).ExitCode,
              0);
    const Result cleared = Vornsim({"show", Host.string()});
    // Removing the bridge takes the whole function out of show, not just its register line.
    EXPECT_EQ(cleared.Out.find("0000:00:1f.0"), std::string::npos);
    EXPECT_EQ(cleared.Out.find("faults: loopback_lost"), std::string::npos);
}

}  // namespace
}  // namespace vornsim_gemra_chipset_e2e_test
