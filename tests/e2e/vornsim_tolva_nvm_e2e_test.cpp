// End-to-end tests of vornsim's module-3 EEPROM and flash keys: --help lists them, set
// arms them on a function (a bad width changes nothing) and show prints them.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_tolva_nvm_e2e_test {
namespace {

using e2e::Result;

class VornsimTolvaNvmTest : public e2e::HostTest {};

TEST_F(VornsimTolvaNvmTest, KeysAreListedSetAndShown)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key : {"tolva.ADDR.eeprom_address_bits=16|8", "tolva.ADDR.eec_misreports=0|1",
                            "tolva.ADDR.flash_busy_stuck=0|1"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const std::string before = e2e::ReadAll(Host / "host.json");
    const Result bad = Vornsim({"set", Host.string(), "tolva.0000:12:00.0.eeprom_address_bits=9"});
    EXPECT_EQ(bad.ExitCode, 2);
    EXPECT_EQ(bad.Err, "vornsim: bad value \"9\" for tolva.0000:12:00.0.eeprom_address_bits (expected 8 or 16)\n");
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);

    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.eeprom_address_bits=8",
                       "tolva.0000:12:00.0.eec_misreports=1", "tolva.0000:12:00.0.flash_busy_stuck=1"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("station address 02:4b:52:12:10:00\n"
                             "      faults: eeprom_address_bits=8 eec_misreports flash_busy_stuck\n"),
              std::string::npos)
        << armed.Out;
}

}  // namespace
}  // namespace vornsim_tolva_nvm_e2e_test
