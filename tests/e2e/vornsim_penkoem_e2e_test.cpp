// End-to-end tests of the embedded Penko boards of mixed: vornsim shows them with their
// models and MAC codes, and the module-3 port keys (module, link speed) and the device's
// link key take on them and are kept; the tool lists none of them.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_penkoem_e2e_test {
namespace {

using e2e::Result;

class VornsimPenkoEmTest : public e2e::HostTest {};

TEST_F(VornsimPenkoEmTest, BoardsAreShownAndTheirPortKeysKept)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:1f:00.0.module=absent", "tolva.0000:1f:00.1.module=unsupported",
                       "tolva.0000:1f:01.1.link_speed=1000", "device.0000:1f:01.0.link=down"})
                  .ExitCode,
              0);
    const Result shown = Vornsim({"show", Host.string()});
    ASSERT_EQ(shown.ExitCode, 0);
    for (const char* line :
         {"module-3 PenkoEM_x, MAC code 0x30005, station address 02:4b:52:1f:10:00\n      faults: module=absent\n",
          "module-3 PenkoEM_x, MAC code 0x30005, station address 02:4b:52:1f:10:01\n      faults: module=unsupported\n",
          "module-3 PenkoEM_a, MAC code 0x30006, station address 02:4b:52:1f:11:00\n",
          "module-3 PenkoEM_a, MAC code 0x30006, station address 02:4b:52:1f:11:01\n      faults: link_speed=1000\n",
          "  0000:1f:01.0  8086:15c8  subsystem 8086:0001"}) {
        EXPECT_NE(shown.Out.find(line), std::string::npos) << line << shown.Out;
    }
    EXPECT_NE(e2e::ReadAll(Host / "host.json").find("\"link_up\": false"), std::string::npos);

    // The tool serves modules 5 and 7 only: the boards are not among its devices.
    const Result devices = Vorn({"-devices"});
    EXPECT_EQ(devices.Out.find("15AC"), std::string::npos);
    EXPECT_EQ(devices.Out.find("15C8"), std::string::npos);
}

}  // namespace
}  // namespace vornsim_penkoem_e2e_test
