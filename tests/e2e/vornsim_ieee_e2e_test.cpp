// End-to-end tests of vornsim's key of the module-3 serial-link sampler: --help lists it,
// set arms it, show prints it, an out-of-range value is refused and reboot keeps it.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_ieee_e2e_test {
namespace {

using e2e::Result;

class VornsimIeeeTest : public e2e::HostTest {};

TEST_F(VornsimIeeeTest, SerialLinkSnrIsListedSetShownAndKept)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("\n  tolva.ADDR.serial_link_snr=N "), std::string::npos);
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.serial_link_snr=250"}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("      faults: serial_link_snr=250\n"), std::string::npos);
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.serial_link_snr=601"}),
                       "bad value \"601\" for tolva.0000:12:00.0.serial_link_snr (expected 0 to 600)");
    EXPECT_EQ(Vornsim({"reboot", Host.string()}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("      faults: serial_link_snr=250\n"), std::string::npos);
}

}  // namespace
}  // namespace vornsim_ieee_e2e_test
