// End-to-end tests of the embedded boards' PHY keys: the external PHY's fault message and
// link partner, and the count of busy PHY-token answers, are shown by vornsim and kept in
// host.json; bad values are refused.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_penkoem_phy_e2e_test {
namespace {

using e2e::Result;

// Creates a host from the mixed preset, arms two per-function PHY keys and one host-wide fault
// count with a single set, and then looks for them both in the text of show and in the raw text of
// host.json. Two values just out of range are then given to set, each in its own run, and must be
// refused.
class VornsimPenkoEmPhyTest : public e2e::HostTest {};

TEST_F(VornsimPenkoEmPhyTest, PhyKeysAreShownAndKept)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:1f:01.0.phy_fault_message=0x8007",
                       "tolva.0000:1f:01.1.partner_without_1g=1", "fault.penkoem_token_busy=7"})
                  .ExitCode,
              0);
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0);
    for (const char* line :
         {"module-3 PenkoEM_a, MAC code 0x30006, station address 02:4b:52:1f:11:00\n      faults: phy_fault_message=0x8007\n",
          "module-3 PenkoEM_a, MAC code 0x30006, station address 02:4b:52:1f:11:01\n      faults: partner_without_1g\n"}) {
        // Each expected text starts with the function's own station address and runs across the
        // newline, so a fault printed under the other function would not match.
        EXPECT_NE(shown.Out.find(line), std::string::npos) << line << shown.Out;
    }
    const std::string json = e2e::ReadAll(Host / "host.json");
    // host.json holds the number in decimal whatever base was typed: 0x8007 is 8 * 4096 + 7 =
    // 32775.
    EXPECT_NE(json.find("\"phy_fault_message\": 32775"), std::string::npos) << json;
    EXPECT_NE(json.find("\"partner_without_1g\": true"), std::string::npos);
    EXPECT_NE(json.find("\"penkoem_token_busy\": 7"), std::string::npos);

    struct Refused {
        const char* Setting;
        const char* Error;
    };
    // Each value is the first one past its range: 0x10000 is 0xFFFF + 1, and 2 follows 1.
    const Refused refused[] = {
        {"tolva.0000:1f:01.0.phy_fault_message=0x10000",
         "vornsim: bad value \"0x10000\" for tolva.0000:1f:01.0.phy_fault_message (expected 0 to 0xFFFF)\n"},
        {"tolva.0000:1f:01.0.partner_without_1g=2",
         "vornsim: bad value \"2\" for tolva.0000:1f:01.0.partner_without_1g (expected 0 or 1)\n"},
    };
    for (const Refused& r : refused) {
        const Result set = Vornsim({"set", Host.string(), r.Setting});
        EXPECT_EQ(set.ExitCode, 2);
        EXPECT_EQ(set.Err, r.Error);
    }
}

}  // namespace
}  // namespace vornsim_penkoem_phy_e2e_test
