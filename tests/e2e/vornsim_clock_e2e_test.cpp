// End-to-end tests of the lockstep clock key and the FLSW erase knob: --help lists them,
// set turns them on and off, show prints them, and vorn runs on a lockstep host as on a
// virtual one, its output the same.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_clock_e2e_test {
namespace {

using e2e::Result;

class VornsimClockTest : public e2e::HostTest {};

TEST_F(VornsimClockTest, LockstepIsSetShownAndVornRunsOnIt)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"clock.lockstep=0|1", "gemra.ADDR.flsw_erase_refused=0|1"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "clock=virtual"}).ExitCode, 0);
    const Result onVirtual = Vorn({"-devices"});
    ASSERT_EQ(onVirtual.ExitCode, 0) << onVirtual.Err;

    ASSERT_EQ(Vornsim({"set", Host.string(), "clock.lockstep=1"}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("  Clock: lockstep\n"), std::string::npos);
    const Result onLockstep = Vorn({"-devices"});
    EXPECT_EQ(onLockstep.ExitCode, 0) << onLockstep.Err;
    EXPECT_EQ(onLockstep.Out, onVirtual.Out);
    EXPECT_EQ(onLockstep.Err, "");
    EXPECT_NE(e2e::ReadAll(Host / "host.json").find("\"lockstep\""), std::string::npos) << "kept after the run";

    ASSERT_EQ(Vornsim({"set", Host.string(), "clock.lockstep=0"}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("  Clock: virtual\n"), std::string::npos);
    ExpectVornsimError(Vornsim({"set", Host.string(), "clock.lockstep=2"}),
                       "bad value \"2\" for clock.lockstep (expected 0 or 1)");
}

TEST_F(VornsimClockTest, FlswEraseRefusedIsArmedAndShown)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "gemra.0000:1b:00.0.flsw_erase_refused=1"}).ExitCode, 0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("faults: flsw_erase_refused\n"), std::string::npos) << armed.Out;
}

}  // namespace
}  // namespace vornsim_clock_e2e_test
