// vornsim show on a module-5 adapter whose NVM was made: its layout, the Shadow RAM banks
// marked valid, a flat NVM's bank half, the EMP image's version and security revision, and
// the MAC records' PCIe serial number and Port MAC addresses.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_modules_e2e_test {
namespace {

using e2e::Result;

class VornsimQorvModulesTest : public e2e::HostTest {
protected:
    std::string Shown()
    {
        const Result shown = Vornsim({"show", Host.string()});
        EXPECT_EQ(shown.ExitCode, 0) << shown.Err;
        return shown.Out;
    }
};

TEST_F(VornsimQorvModulesTest, ShowListsTheModulesOfAMadeNvm)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "demo"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "clock=virtual"}).ExitCode, 0);
    EXPECT_EQ(Shown().find("NVM modules:"), std::string::npos) << "not made yet";
    ASSERT_EQ(Vorn({"-devices"}).ExitCode, 0);
    const std::string records =
        "      MAC records: PCIe serial a0:36:9f:50:05:00, port 0 a0:36:9f:50:03:00, port 1 a0:36:9f:50:03:01, "
        "port 2 a0:36:9f:50:03:02, port 3 a0:36:9f:50:03:03\n";
    EXPECT_NE(Shown().find("      NVM modules: structured, Shadow RAM bank 0 valid, EMP image 8.5 security revision "
                           "1\n" +
                           records),
              std::string::npos)
        << Shown();
    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.flat_nvm=1"}).ExitCode, 0);
    Vorn({"-devices"});  // makes the flat NVM (whatever the tool makes of it)
    EXPECT_NE(Shown().find("      NVM modules: flat, Shadow RAM bank 0 valid, NVM bank in half 1, EMP image 8.5 "
                           "security revision 1\n" +
                           records),
              std::string::npos)
        << Shown();
}

}  // namespace
}  // namespace vornsim_qorv_modules_e2e_test
