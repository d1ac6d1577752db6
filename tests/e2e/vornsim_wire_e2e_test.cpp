// End-to-end tests of vornsim's wire keys: a cable between ports of any families, each
// port's fault knobs and the capture file are set, shown and taken out again; bad values
// are refused; the module-5 and module-7 cable keys join ports of their own family only.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_wire_e2e_test {
namespace {

using e2e::Result;

class VornsimWireTest : public e2e::HostTest {};

TEST_F(VornsimWireTest, HelpListsEveryWireKey)
{
    const Result run = Vornsim({"--help"});
    ASSERT_EQ(run.ExitCode, 0);
    for (const char* key : {"wire.ADDR.cable=ADDR|none", "wire.ADDR.unplugged=0|1", "wire.ADDR.drop_frame=N",
                            "wire.ADDR.corrupt_frame=N:B", "wire.ADDR.duplicate=0|1", "wire.ADDR.inject_foreign_after=N",
                            "wire.ADDR.inject_broadcast_after=N", "wire.ADDR.inject_management_after=N",
                            "wire.capture=FILE|none", "qorv.ADDR.cable=ADDR|none", "uvo.ADDR.cable=ADDR|none",
                            "fault.wire_drop_frames=N", "fault.wire_bad_crc_frames=N"}) {
        EXPECT_NE(run.Out.find("  " + std::string(key) + " "), std::string::npos) << key;
    }
}

TEST_F(VornsimWireTest, KnobsAreSetShownAndTakenOut)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const std::string port = "wire.0000:3b:00.0.";
    const Result set = Vornsim({"set", Host.string(), port + "cable=0000:5e:00.0", port + "drop_frame=3",
                                port + "corrupt_frame=2:14", port + "duplicate=1", port + "inject_foreign_after=1",
                                port + "inject_broadcast_after=2", port + "inject_management_after=4",
                                "wire.capture=frames.txt"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("      wire: cable to 0000:5e:00.0 duplicate drop_frame=3 inject_foreign_after=1 "
                             "inject_broadcast_after=2 inject_management_after=4 corrupt_frame=2:14\n"),
              std::string::npos)
        << shown.Out;
    EXPECT_NE(shown.Out.find("      wire: cable to 0000:3b:00.0\n"), std::string::npos) << "the far end";
    EXPECT_NE(shown.Out.find("    cable: to 0000:3b:00.0, link up\n"), std::string::npos) << "module 5's own line";
    EXPECT_NE(shown.Out.find("Wire capture: " + (Scratch / "frames.txt").string() + "\n"), std::string::npos)
        << "a relative name is taken where vornsim runs";

    const Result cleared = Vornsim({"set", Host.string(), port + "cable=none", port + "drop_frame=0",
                                    port + "corrupt_frame=0:0", port + "duplicate=0", port + "inject_foreign_after=0",
                                    port + "inject_broadcast_after=0", port + "inject_management_after=0",
                                    "wire.capture=none"});
    ASSERT_EQ(cleared.ExitCode, 0) << cleared.Err;
    const Result plain = Vornsim({"show", Host.string()});
    EXPECT_EQ(plain.Out.find("wire:"), std::string::npos) << plain.Out;
    EXPECT_EQ(plain.Out.find("cable:"), std::string::npos);
    EXPECT_EQ(plain.Out.find("Wire capture"), std::string::npos);
}

TEST_F(VornsimWireTest, BadValuesAreRefused)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    struct Case {
        const char* Setting;
        const char* Error;
    };
    for (const Case& c : {
             Case{"wire.0000:3b:00.0.drop_frame=x",
                  "bad value \"x\" for wire.0000:3b:00.0.drop_frame (expected a frame number, 0 for none)"},
             Case{"wire.0000:3b:00.0.inject_foreign_after=4294967296",
                  "bad value \"4294967296\" for wire.0000:3b:00.0.inject_foreign_after (expected a frame number, 0 for "
                  "none)"},
             Case{"wire.0000:3b:00.0.corrupt_frame=3",
                  "bad value \"3\" for wire.0000:3b:00.0.corrupt_frame (expected FRAME:BYTE, frame 0 for none)"},
             Case{"wire.0000:3b:00.0.duplicate=2", "bad value \"2\" for wire.0000:3b:00.0.duplicate (expected 0 or 1)"},
             Case{"wire.0000:3b:00.0.cable=0000:3b:00.0",
                  "bad value \"0000:3b:00.0\" for wire.0000:3b:00.0.cable (expected the address of another function or "
                  "none)"},
             Case{"wire.0000:3b:00.0.frobnicate=1", "unknown key \"wire.0000:3b:00.0.frobnicate\" (see vornsim --help)"},
             Case{"wire.0000:99:00.0.drop_frame=1", "no function at \"0000:99:00.0\" in wire.0000:99:00.0.drop_frame"},
             Case{"wire.capture=", "bad value \"\" for wire.capture (expected a file name or none)"},
             Case{"uvo.0000:3b:00.0.cable=0000:5e:00.0",
                  "bad value \"0000:5e:00.0\" for uvo.0000:3b:00.0.cable (expected the address of another module-7 "
                  "function or none)"},
         }) {
        ExpectVornsimError(Vornsim({"set", Host.string(), c.Setting}), c.Error);
    }
}

// The module-7 key joins the very port it names (not its adapter's first) to another
// module-7 port, both ends at once.
TEST_F(VornsimWireTest, TheModule7CableKeyJoinsTheNamedPort)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "uvo.0000:3b:00.1.cable=0000:3b:00.0"}).ExitCode, 0);
    const Result shown = Vornsim({"show", Host.string()});
    const size_t zero = shown.Out.find("\n  0000:3b:00.0 ");
    const size_t one = shown.Out.find("\n  0000:3b:00.1 ");
    const size_t next = shown.Out.find("\n  0000:", one + 1);
    ASSERT_NE(next, std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.substr(zero, one - zero).find("      wire: cable to 0000:3b:00.1\n"), std::string::npos);
    EXPECT_NE(shown.Out.substr(one, next - one).find("      wire: cable to 0000:3b:00.0\n"), std::string::npos);
}

}  // namespace
}  // namespace vornsim_wire_e2e_test
