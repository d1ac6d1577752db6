// End-to-end tests of vornsim on the diag preset: each module-5 port shows its interrupt
// mode and causes, its test mode and what its cage holds; the diagnostic knobs are set and shown.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_diag_e2e_test {
namespace {

using e2e::Result;

// Every test makes its own diag host and works only through command lines: help must list a knob,
// set must accept it, and a later show must print it. Since each call is a separate process, show
// can only report what set left in the host directory. Bad values are tried after the good ones,
// and their refusals are compared word for word.
class VornsimDiagTest : public e2e::HostTest {};

TEST_F(VornsimDiagTest, ShowPrintsEachPortsState)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "diag"}).ExitCode, 0);
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    // The first six entries pin a function's address to its IDs. The three port lines carry no
    // address, so they prove that some port has such a cage, not which one.
    for (const char* line : {"  0000:70:00.0  8086:1572", "  0000:72:00.0  8086:37d1", "  0000:74:00.1  8086:0dd2",
                             "  0000:68:00.0  8086:1589", "  0000:6a:00.0  8086:158a", "  0000:3b:00.0  8086:1592",
                             "    port: interrupt line causes 0x00000000, test mode none, cage cable to 0000:70:00.1\n",
                             "    port: interrupt line causes 0x00000000, test mode none, cage echo station\n",
                             "    port: interrupt line causes 0x00000000, test mode none, cage loopback plug\n"}) {
        EXPECT_NE(shown.Out.find(line), std::string::npos) << line << shown.Out;
    }
}

TEST_F(VornsimDiagTest, DiagnosticKnobsAreListedSetAndShown)
{
    const Result help = Vornsim({"--help"});
    // The key is searched with a line break and two spaces before it and a space after it, so it
    // must open its own help line and cannot pass as the start of a longer key.
    for (const char* key : {"qorv.ADDR.shadow_ram_flip=0|1", "qorv.ADDR.autoload_mismatches=N",
                            "qorv.ADDR.aq_echo_silent=0|1", "qorv.ADDR.backpressure_stuck=0|1",
                            "qorv.ADDR.msix_vectors=N", "device.ADDR.subsystem=VENDOR:ID"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "diag"}).ExitCode, 0);
    // All knobs go to one function in one call, so the output must hold them side by side. The
    // subsystem is given with 0x and a capital letter to show that input spelling is not kept:
    // 0x108E:0x1234 is printed as 108e:1234.
    const Result set = Vornsim({"set", Host.string(), "qorv.0000:70:00.0.shadow_ram_flip=1",
                                "qorv.0000:70:00.0.autoload_mismatches=25", "qorv.0000:70:00.0.aq_echo_silent=1",
                                "qorv.0000:70:00.0.backpressure_stuck=1", "qorv.0000:70:00.0.msix_vectors=8",
                                "device.0000:70:00.0.subsystem=0x108E:0x1234"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    EXPECT_NE(shown.Out.find("  0000:70:00.0  8086:1572  subsystem 108e:1234"), std::string::npos) << shown.Out;
    // Switches are printed by name alone and counts as name=value. Two searches are used, so text
    // between aq_echo_silent and backpressure_stuck would not fail the test.
    EXPECT_NE(shown.Out.find("shadow_ram_flip autoload_mismatches=25 aq_echo_silent"), std::string::npos)
        << shown.Out;
    EXPECT_NE(shown.Out.find(" backpressure_stuck msix_vectors=8"), std::string::npos) << shown.Out;
    // Zero is the first value below the range of 1 to 2048.
    ExpectVornsimError(Vornsim({"set", Host.string(), "qorv.0000:70:00.0.msix_vectors=0"}),
                       "bad value \"0\" for qorv.0000:70:00.0.msix_vectors (expected a table size from 1 to 2048)");
    // A lone 12 has no colon, so it cannot be split into a vendor and an ID.
    ExpectVornsimError(Vornsim({"set", Host.string(), "device.0000:70:00.0.subsystem=12"}),
                            "bad value \"12\" for device.0000:70:00.0.subsystem (expected VENDOR:ID, two 16-bit numbers)");
}

// The module-7 port's cage and interrupt-cause knobs: listed, set, shown, and a bad mask refused.
TEST_F(VornsimDiagTest, Module7CageAndCauseKnobsAreListedSetAndShown)
{
    const Result help = Vornsim({"--help"});
    for (const char* key : {"uvo.ADDR.no_module=0|1", "uvo.ADDR.cause_bits_lost=MASK", "uvo.ADDR.cause_held=0|1"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "diag"}).ExitCode, 0);
    // The mask has only bit 31 set, the highest of a 32-bit value, which would turn negative if it
    // were held as a signed number.
    const Result set = Vornsim({"set", Host.string(), "uvo.0000:3b:00.0.no_module=1",
                                "uvo.0000:3b:00.0.cause_bits_lost=0x80000000", "uvo.0000:3b:00.0.cause_held=1"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    // The printed order is not the order of the set call: cause_held comes before cause_bits_lost
    // here, though it was given last.
    EXPECT_NE(shown.Out.find(" no_module cause_held cause_bits_lost=0x80000000"), std::string::npos) << shown.Out;
    ExpectVornsimError(Vornsim({"set", Host.string(), "uvo.0000:3b:00.0.cause_bits_lost=lots"}),
                       "bad value \"lots\" for uvo.0000:3b:00.0.cause_bits_lost (expected a 32-bit mask of cause bits)");
}

}  // namespace
}  // namespace vornsim_diag_e2e_test
