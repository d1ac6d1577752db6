// End-to-end tests of vornsim on the module-0 and module-3 functions: --help lists their
// keys, set arms a function's fault knobs (checked first), show prints the model, MAC code
// and station address of each.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_nic_e2e_test {
namespace {

using e2e::Result;

class VornsimNicTest : public e2e::HostTest {};

TEST_F(VornsimNicTest, HelpListsTheModule0And3Keys)
{
    const Result help = Vornsim({"--help"});
    ASSERT_EQ(help.ExitCode, 0);
    for (const char* key :
         {"tolva.ADDR.registers_all_ones=0|1", "tolva.ADDR.bar_unmappable=0|1", "tolva.ADDR.checksum_broken=0|1",
          "gemra.ADDR.registers_all_ones=0|1", "gemra.ADDR.bar_unmappable=0|1", "gemra.ADDR.checksum_broken=0|1",
          "gemra.ADDR.phy_absent=0|1", "gemra.ADDR.fw_semaphore_stuck=0|1",
          "gemra.ADDR.eeprom=spi16|spi8|microwire6|microwire8|none"}) {
        EXPECT_NE(help.Out.find("\n  " + std::string(key) + " "), std::string::npos) << key;
    }
}

TEST_F(VornsimNicTest, SetArmsAFunctionAndShowPrintsIt)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const Result plain = Vornsim({"show", Host.string()});
    ASSERT_EQ(plain.ExitCode, 0);
    EXPECT_NE(plain.Out.find("      module-3 pavil, MAC code 0x30002, station address 02:4b:52:12:10:01\n"),
              std::string::npos)
        << plain.Out;
    EXPECT_NE(plain.Out.find("      module-3 Pemra, MAC code 0x30003, station address 02:4b:52:13:10:00\n"),
              std::string::npos);
    EXPECT_NE(plain.Out.find("      module-0 fespo, MAC code 64, station address 02:4b:52:14:10:01\n"),
              std::string::npos);
    EXPECT_NE(plain.Out.find("      module-0 fetru, MAC code 66, station address 02:4b:52:15:10:00\n"),
              std::string::npos);
    EXPECT_EQ(plain.Out.find("faults: "), std::string::npos);

    ASSERT_EQ(Vornsim({"set", Host.string(), "tolva.0000:12:00.1.checksum_broken=1",
                       "tolva.0000:13:00.0.bar_unmappable=1", "tolva.0000:13:00.0.registers_all_ones=1",
                       "gemra.0000:15:00.0.phy_absent=1", "gemra.0000:14:00.0.eeprom=microwire8",
                       "gemra.0000:14:00.0.fw_semaphore_stuck=1"})
                  .ExitCode,
              0);
    const Result armed = Vornsim({"show", Host.string()});
    EXPECT_NE(armed.Out.find("station address 02:4b:52:12:10:01\n      faults: checksum_broken\n"),
              std::string::npos)
        << armed.Out;
    EXPECT_NE(armed.Out.find("station address 02:4b:52:13:10:00\n      faults: registers_all_ones bar_unmappable\n"),
              std::string::npos);
    EXPECT_NE(armed.Out.find("station address 02:4b:52:15:10:00\n      faults: phy_absent\n"), std::string::npos);
    EXPECT_NE(armed.Out.find("station address 02:4b:52:14:10:00\n      faults: fw_semaphore_stuck eeprom=microwire8\n"),
              std::string::npos);
}

TEST_F(VornsimNicTest, BadKeysChangeNothing)
{
    ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "mixed"}).ExitCode, 0);
    const std::string before = e2e::ReadAll(Host / "host.json");
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.checksum_broken=1",
                                "tolva.0000:14:00.0.checksum_broken=1"}),
                       "no module-3 device at \"0000:14:00.0\" in tolva.0000:14:00.0.checksum_broken");
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.bar_unmappable=2"}),
                       "bad value \"2\" for tolva.0000:12:00.0.bar_unmappable (expected 0 or 1)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.phy_absent=1"}),
                       "unknown key \"tolva.0000:12:00.0.phy_absent\" (see vornsim --help)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:14:00.0.eeprom=spi32"}),
                       "bad value \"spi32\" for gemra.0000:14:00.0.eeprom (expected spi16, spi8, microwire6, microwire8 or "
                       "none)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "tolva.0000:12:00.0.eeprom=spi8"}),
                       "unknown key \"tolva.0000:12:00.0.eeprom\" (see vornsim --help)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "gemra.0000:12:00.0.phy_absent=1"}),
                       "no module-0 device at \"0000:12:00.0\" in gemra.0000:12:00.0.phy_absent");
    EXPECT_EQ(e2e::ReadAll(Host / "host.json"), before);
}

}  // namespace
}  // namespace vornsim_nic_e2e_test
