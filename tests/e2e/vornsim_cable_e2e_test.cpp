// End-to-end tests of the cable descriptor keys of vornsim set: the length, the per-pair
// faults and the TDR knob are kept in host.json, vornsim show prints them, and bad keys and
// values are refused with their reason.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_cable_e2e_test {
namespace {

using e2e::Result;

// Each test starts on a fresh mixed host, so every cable key it sets lands on a known host.json.
// One test writes a full descriptor in a single set call, reads it back through show and through
// the file, then sets the defaults and checks that the faults are gone from both. The other sends
// bad settings one by one and compares each refusal with its exact reason.
class VornsimCableTest : public e2e::HostTest {
protected:
    // A failed ASSERT here is fatal, so googletest skips the test body instead of running it on a
    // host that was never made.
    void SetUp() override
    {
        e2e::HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    }
};

TEST_F(VornsimCableTest, DescriptorIsKeptAndShown)
{
    // Each pair gets a different fault word and a different distance, so a mix-up of two pairs or
    // two numbers would show in the printed line.
    const Result set = Vornsim({"set", Host.string(), "cable.0000:12:00.0.length=400", "cable.0000:12:00.0.pair_a=open@12",
                                "cable.0000:12:00.0.pair_b=cross_short@350", "cable.0000:12:00.0.pair_c=error@40",
                                "cable.0000:12:00.0.pair_d=mismatch@7",
                                "cable.0000:12:00.0.tdr_never_completes=1"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result show = Vornsim({"show", Host.string()});
    // The adjacent literals join into one line. Its indent and closing newline are part of the
    // match, so nothing may follow the TDR note.
    EXPECT_NE(show.Out.find("      cable: 400 m, pair A open@12, pair B cross_short@350, pair C error@40, pair D mismatch@7, "
                            "TDR never completes\n"),
              std::string::npos)
        << show.Out;
    const std::string json = e2e::ReadAll(Host / "host.json");
    // The quotes belong to the search: open@12 must be stored as one whole JSON string, not as a
    // fault word and a number apart.
    EXPECT_NE(json.find("\"open@12\""), std::string::npos);

    // Back to the default: nothing is kept of that port's cable.
    ASSERT_EQ(Vornsim({"set", Host.string(), "cable.0000:12:00.0.length=3", "cable.0000:12:00.0.pair_a=ok",
                       "cable.0000:12:00.0.pair_b=ok", "cable.0000:12:00.0.pair_c=ok", "cable.0000:12:00.0.pair_d=ok",
                       "cable.0000:12:00.0.tdr_never_completes=0"})
                  .ExitCode,
              0);
    EXPECT_EQ(e2e::ReadAll(Host / "host.json").find("\"open@12\""), std::string::npos);
    // Only the module-0 ports of the copper PHY kinds keep their cables.
    const std::string after = Vornsim({"show", Host.string()}).Out;
    EXPECT_EQ(after.find("pair A open@12"), std::string::npos);
    // The cable line is matched together with the line below it, which ties the 10 m cable to the
    // velda port.
    EXPECT_NE(after.find("      cable: 10 m, pair A ok, pair B ok, pair C ok, pair D ok\n"
                         "      module-0 velda, MAC code 50"),
              std::string::npos)
        << after;
}

TEST_F(VornsimCableTest, BadKeysAndValuesAreRefused)
{
    struct Case {
        const char* Setting;
        const char* Reason;
    };
    // The first two cases tell a wrong address from a wrong key on a good address. The rest sit
    // just outside what is accepted: 1001 against a limit of 1000, open without its distance, ok
    // with a distance it may not have, and 2 for a 0 or 1 switch.
    const Case cases[] = {
        {"cable.0000:77:00.0.length=5", "no function at \"0000:77:00.0\" in cable.0000:77:00.0.length"},
        {"cable.0000:12:00.0.colour=red", "unknown key \"cable.0000:12:00.0.colour\" (see vornsim --help)"},
        {"cable.0000:12:00.0.length=1001",
         "bad value \"1001\" for cable.0000:12:00.0.length (expected metres, at most 1000)"},
        {"cable.0000:12:00.0.pair_b=open", "bad value \"open\" for cable.0000:12:00.0.pair_b (expected ok, open@M, "
                                           "short@M, cross_short@M, mismatch@M or error@M)"},
        {"cable.0000:12:00.0.pair_b=ok@3", "bad value \"ok@3\" for cable.0000:12:00.0.pair_b (expected ok, open@M, "
                                           "short@M, cross_short@M, mismatch@M or error@M)"},
        {"cable.0000:12:00.0.tdr_never_completes=2",
         "bad value \"2\" for cable.0000:12:00.0.tdr_never_completes (expected 0 or 1)"},
    };
    for (const Case& c : cases) {
        // All cases fail from the same call below, so the trace names the setting at fault.
        SCOPED_TRACE(c.Setting);
        ExpectVornsimError(Vornsim({"set", Host.string(), c.Setting}), c.Reason);
    }
}

}  // namespace
}  // namespace vornsim_cable_e2e_test
