// End-to-end tests of vornsim's module-5 cable key: set joins two ports (both ends),
// show prints each end with the link it leaves, none unplugs both, and a far end that is
// no module-5 port is refused.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_cable_e2e_test {
namespace {

using e2e::Result;

class VornsimQorvCableTest : public e2e::HostTest {};

TEST_F(VornsimQorvCableTest, ACableJoinsBothEndsAndItsLinkFollows)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.cable=0000:5e:00.1"}).ExitCode, 0);
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("    cable: to 0000:5e:00.1, link up\n"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("    cable: to 0000:5e:00.0, link up\n"), std::string::npos) << shown.Out;

    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.no_media=1"}).ExitCode, 0);
    const Result down = Vornsim({"show", Host.string()});
    EXPECT_NE(down.Out.find("    cable: to 0000:5e:00.0, link down\n"), std::string::npos) << down.Out;

    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.1.cable=none"}).ExitCode, 0);
    EXPECT_EQ(Vornsim({"show", Host.string()}).Out.find("cable:"), std::string::npos) << "both ends unplugged";
}

TEST_F(VornsimQorvCableTest, AFarEndThatIsNoModule5PortIsRefused)
{
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    for (const char* far : {"0000:3b:00.0", "0000:5e:00.0", "0000:5e:00.7"}) {
        ExpectVornsimError(Vornsim({"set", Host.string(), std::string("qorv.0000:5e:00.0.cable=") + far}),
                           std::string("bad value \"") + far +
                               "\" for qorv.0000:5e:00.0.cable (expected the address of another module-5 function or none)");
    }
}

}  // namespace
}  // namespace vornsim_qorv_cable_e2e_test
