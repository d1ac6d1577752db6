// End-to-end tests of vornsim's module-5 partitioning keys: --help lists them, set turns
// NPAR and Flex10 (in both capability lists or the device's alone) on for the adapter's
// board, and show prints them with its firmware knobs.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_qorv_partition_e2e_test {
namespace {

using e2e::Result;

class VornsimQorvPartitionTest : public e2e::HostTest {};

TEST_F(VornsimQorvPartitionTest, NparAndFlex10AreSetAndShown)
{
    const Result help = Vornsim({"--help"});
    for (const char* key : {"qorv.ADDR.npar=0|1", "qorv.ADDR.flex10=0|1", "qorv.ADDR.flex10_device_only=0|1"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string()}).ExitCode, 0);
    const Result set = Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.npar=1", "qorv.0000:5e:00.1.flex10=1"});
    ASSERT_EQ(set.ExitCode, 0) << set.Err;
    const Result shown = Vornsim({"show", Host.string()});
    EXPECT_NE(shown.Out.find("      firmware: npar flex10\n"), std::string::npos) << shown.Out;
    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.npar=0"}).ExitCode, 0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("      firmware: flex10\n"), std::string::npos);
    ASSERT_EQ(Vornsim({"set", Host.string(), "qorv.0000:5e:00.1.flex10=0", "qorv.0000:5e:00.1.flex10_device_only=1"})
                  .ExitCode,
              0);
    EXPECT_NE(Vornsim({"show", Host.string()}).Out.find("      firmware: flex10_device_only\n"), std::string::npos);
    ExpectVornsimError(Vornsim({"set", Host.string(), "qorv.0000:5e:00.0.flex10=2"}),
                       "bad value \"2\" for qorv.0000:5e:00.0.flex10 (expected 0 or 1)");
}

}  // namespace
}  // namespace vornsim_qorv_partition_e2e_test
