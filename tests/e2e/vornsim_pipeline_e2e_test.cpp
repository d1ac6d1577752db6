// End-to-end tests of the module-7 pipeline knobs of vornsim (set checks them, show prints
// them) and of the tool's runs, which send no switch, scheduler, DCB or queue command.
#include <map>
#include <sstream>

#include "tests/e2e/e2e_harness.h"

namespace vornsim_pipeline_e2e_test {
namespace {

using e2e::Result;

// Drives the pipeline knobs of one adapter through set and reads them back from show, then runs
// the tool itself and inspects the command counters it leaves behind. Every test starts from a
// freshly created bench1 host, so a knob armed by one test cannot appear in another. Tests rely on
// show printing no pipeline text while the knobs are at their defaults, which makes an absent word
// proof that nothing was written.
class VornsimPipelineTest : public e2e::HostTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the create below already uses the fixture's Host. A
        // fatal failure here keeps GoogleTest from running the test body, so no test works on a
        // half-made host.
        HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "bench1"}).ExitCode, 0);
    }
};

TEST_F(VornsimPipelineTest, SetArmsTheKnobsAndShowPrintsThem)
{
    // One knob goes through function 2 and the others through function 0, yet a single line with
    // all five is expected below, as the knobs belong to the adapter.
    const Result set = Vornsim({"set", Host.string(), "uvo.0000:18:00.2.refuse=0x0401:3",
                                "uvo.0000:18:00.0.short_done=0x040F:1", "uvo.0000:18:00.0.hostile=branches_9",
                                "uvo.0000:18:00.0.sched_layers=5", "uvo.0000:18:00.0.dcbx=cee"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const std::string shown = Vornsim({"show", Host.string()}).Out;
    // The shown form is normalised: refuse=0x0401:3 had no third field and comes back with 14
    // filled in, and 0x040F comes back in lower case.
    const std::string line =
        "      pipeline knobs: refuse=0x0401:3:14 short_done=0x040f:1 hostile=branches_9 sched_layers=5 dcbx=cee\n";
    const size_t at = shown.find(line);
    // This must be fatal, since the checks below use the position: with npos, at + 1 would wrap to
    // 0 and search from the start.
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.find(line, at + 1), std::string::npos) << "once for the adapter";
    // Together these two place the line after the heading of function 0 and before that of
    // function 1.
    EXPECT_LT(shown.find("  0000:18:00.0  "), at);
    EXPECT_GT(shown.find("  0000:18:00.1  "), at);

    // off, none, 9 and ieee are the defaults, so setting them must make the whole line vanish and
    // not just shorten it.
    ASSERT_EQ(
        Vornsim({"set", Host.string(), "uvo.0000:18:00.0.refuse=off", "uvo.0000:18:00.0.short_done=off",
                 "uvo.0000:18:00.0.hostile=none", "uvo.0000:18:00.0.sched_layers=9", "uvo.0000:18:00.0.dcbx=ieee"})
            .ExitCode,
        0);
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("pipeline"), std::string::npos);
}

TEST_F(VornsimPipelineTest, BadKnobsAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        std::string Setting;
        std::string Error;
    };
    // The cases cover a missing count, a return code of 0, an opcode one past 16 bits (0x10000),
    // an unknown word, a layer count between the two accepted ones, and an address without a
    // device.
    const Case cases[] = {
        {"uvo.0000:18:00.0.refuse=0x0401", "bad value \"0x0401\" for refuse (expected OPCODE:N[:RC] or off) in "
                                           "uvo.0000:18:00.0.refuse"},
        {"uvo.0000:18:00.0.refuse=0x0401:1:0", "bad value \"0x0401:1:0\" for refuse (expected OPCODE:N[:RC] or off) "
                                               "in uvo.0000:18:00.0.refuse"},
        {"uvo.0000:18:00.0.short_done=0x10000:1", "bad value \"0x10000:1\" for short_done (expected OPCODE:N or off) "
                                                  "in uvo.0000:18:00.0.short_done"},
        {"uvo.0000:18:00.0.hostile=loud", "bad value \"loud\" for hostile (expected none, switch_elements_overflow, "
                                          "service_port_25, service_port_no_switch, layers_0, layers_10, branch_10, "
                                          "branches_9 or package_list_8) in uvo.0000:18:00.0.hostile"},
        {"uvo.0000:18:00.0.sched_layers=7", "bad value \"7\" for sched_layers (expected 9 or 5) in "
                                            "uvo.0000:18:00.0.sched_layers"},
        {"uvo.0000:99:00.0.dcbx=cee", "no module-7 device at \"0000:99:00.0\" in uvo.0000:99:00.0.dcbx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        // A good dcbx=cee comes first in each call. If set wrote settings as it went, that one
        // would survive the refusal and show up in the check after the loop.
        ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:18:00.0.dcbx=cee", c.Setting}), c.Error);
    }
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("pipeline"), std::string::npos) << "nothing written";
    const std::string help = Vornsim({"--help"}).Out;
    for (const char* key : {"uvo.ADDR.refuse=", "uvo.ADDR.short_done=", "uvo.ADDR.hostile=", "uvo.ADDR.sched_layers=",
                            "uvo.ADDR.dcbx="}) {
        EXPECT_NE(help.find(key), std::string::npos) << key;
    }
}
TEST_F(VornsimPipelineTest, ThePackageKnobsAreSetAndShown)
{
    const Result set =
        Vornsim({"set", Host.string(), "uvo.0000:18:00.0.nvm_package=1.2.0.0", "uvo.0000:18:00.0.dvm=off"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const std::string shown = Vornsim({"show", Host.string()}).Out;
    // The line names just the two knobs that were changed; those still at their defaults are left
    // out.
    EXPECT_NE(shown.find("      pipeline knobs: nvm_package=1.2.0.0 dvm=off\n"), std::string::npos) << shown;
    // The colon matters: the knob line contains nvm_package= but not package: with a colon.
    EXPECT_EQ(shown.find("package:"), std::string::npos) << "no package command ran";
    ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:18:00.0.nvm_package=1.2.0"}),
                       "bad value \"1.2.0\" for nvm_package (expected A.B.C.D) in uvo.0000:18:00.0.nvm_package");
    ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:18:00.0.dvm=1"}),
                       "bad value \"1\" for dvm (expected on or off) in uvo.0000:18:00.0.dvm");
    const std::string help = Vornsim({"--help"}).Out;
    EXPECT_NE(help.find("uvo.ADDR.nvm_package="), std::string::npos);
    EXPECT_NE(help.find("uvo.ADDR.dvm="), std::string::npos);
}

TEST_F(VornsimPipelineTest, TheToolSendsNoPipelineCommand)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-devices"}, std::vector<std::string>{"-nic", "1", "-get"}}) {
        ASSERT_EQ(Vorn(arguments).ExitCode, 0);
    }
    // The output is read as pairs of name and value split by white space; the loop ends when no
    // full pair is left.
    std::istringstream lines(Vornsim({"counters", Host.string()}).Out);
    int admin = 0;
    for (std::string name, value; lines >> name >> value;) {
        if (name.rfind("uvo.aq.0x", 0) != 0) {
            continue;
        }
        admin++;
        // The prefix uvo.aq. is 7 characters long, so substr(7) leaves a text such as 0x0401,
        // which stoul reads in base 16 with its 0x. Shifting right by 8 then gives the command
        // group, here 0x04, which would fail.
        const unsigned opcode = static_cast<unsigned>(std::stoul(name.substr(7), nullptr, 16));
        const unsigned group = opcode >> 8;
        EXPECT_TRUE(group != 0x02 && group != 0x03 && group != 0x04 && group != 0x0A && group != 0x0B && group != 0x0C)
            << name;
    }
    // Without this the loop would pass even if no counter had the expected prefix.
    EXPECT_GT(admin, 0) << "the tool did send its own commands";
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("pipeline:"), std::string::npos);
}

}  // namespace
}  // namespace vornsim_pipeline_e2e_test
