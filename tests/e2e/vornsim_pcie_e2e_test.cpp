// End-to-end tests of the simulated PCI Express slots: the pcie preset, the slot states
// vornsim show prints (as a power cycle leaves them in host.json) and the slot and DMA
// knobs of vornsim set.
#include "tests/e2e/e2e_harness.h"

namespace vornsim_pcie_e2e_test {
namespace {

using e2e::Result;

class VornsimPcieTest : public e2e::HostTest {
protected:
    void SetUp() override
    {
        e2e::HostTest::SetUp();
        ASSERT_EQ(Vornsim({"create", Host.string(), "--preset", "pcie"}).ExitCode, 0);
    }
    // The slot lines of vornsim show.
    std::string Slots()
    {
        const Result show = Vornsim({"show", Host.string()});
        EXPECT_EQ(show.ExitCode, 0) << show.Err;
        const size_t start = show.Out.find("PCI Express slots:\n");
        const size_t end = show.Out.find("Faults:");
        return start == std::string::npos || end == std::string::npos ? show.Out
                                                                       : show.Out.substr(start, end - start);
    }
    // The first slot's state as a run left it: host.json keeps it beside the slot's kind.
    void LeaveFirstSlot(const std::string& Power, const std::string& Indicator)
    {
        std::string text = e2e::ReadAll(Host / "host.json");
        for (const auto& [name, value] : {std::pair{"power", Power}, std::pair{"indicator", Indicator}}) {
            const std::string key = std::string("\"") + name + "\": \"on\"";
            const size_t at = text.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            text.replace(at, key.size(), std::string("\"") + name + "\": \"" + value + "\"");
        }
        std::ofstream(Host / "host.json", std::ios::binary | std::ios::trunc) << text;
    }
};

TEST_F(VornsimPcieTest, ShowPrintsEachSlotsPresencePowerAndIndicator)
{
    EXPECT_EQ(Slots(), "PCI Express slots:\n"
                       "  0000:00:01.0  hot-plug, power controller, power indicator: card present, power on, "
                       "indicator on\n"
                       "  0000:00:02.0  hot-plug, power indicator: card present, power on, indicator on\n");
    LeaveFirstSlot("off", "blink");
    EXPECT_EQ(Slots(), "PCI Express slots:\n"
                       "  0000:00:01.0  hot-plug, power controller, power indicator: card present, power off, "
                       "indicator blink\n"
                       "  0000:00:02.0  hot-plug, power indicator: card present, power on, indicator on\n");
}

TEST_F(VornsimPcieTest, SlotAndDmaKnobsAreCheckedAndKept)
{
    ASSERT_EQ(Vornsim({"set", Host.string(), "pcie.0000:00:02.0.present=0", "pcie.0000:00:01.0.ignore_power=1",
                       "fault.jx_dma_refuse_after=12"})
                  .ExitCode,
              0);
    EXPECT_EQ(Slots(), "PCI Express slots:\n"
                       "  0000:00:01.0  hot-plug, power controller, power indicator: card present, power on, "
                       "indicator on, ignores power commands\n"
                       "  0000:00:02.0  hot-plug, power indicator: card absent, power on, indicator on\n");
    EXPECT_NE(e2e::ReadAll(Host / "host.json").find("\"jx_dma_refuse_after\": 12"), std::string::npos);
    ASSERT_EQ(Vornsim({"set", Host.string(), "fault.jx_dma_refuse_after=off"}).ExitCode, 0);
    EXPECT_EQ(e2e::ReadAll(Host / "host.json").find("jx_dma_refuse_after"), std::string::npos);

    ExpectVornsimError(Vornsim({"set", Host.string(), "pcie.0000:00:03.0.present=0"}),
                       "no PCI Express slot at \"0000:00:03.0\" in pcie.0000:00:03.0.present");
    ExpectVornsimError(Vornsim({"set", Host.string(), "pcie.0000:00:01.0.power=off"}),
                       "unknown key \"pcie.0000:00:01.0.power\" (see vornsim --help)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "pcie.0000:00:01.0.present=yes"}),
                       "bad value \"yes\" for pcie.0000:00:01.0.present (expected 0 or 1)");
    ExpectVornsimError(Vornsim({"set", Host.string(), "fault.jx_dma_refuse_after=-1"}),
                       "bad value \"-1\" for fault.jx_dma_refuse_after (expected a count or off)");
}

TEST_F(VornsimPcieTest, ABrokenTopologyIsRefused)
{
    std::string text = e2e::ReadAll(Host / "host.json");
    const std::string key = "\"address\": \"0000:00:01.0\"";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, key.size(), "\"address\": \"0000:07:00.0\"");
    std::ofstream(Host / "host.json", std::ios::binary | std::ios::trunc) << text;
    const Result show = Vornsim({"show", Host.string()});
    EXPECT_EQ(show.ExitCode, 2);
    EXPECT_NE(show.Err.find("pcie entry \"0000:07:00.0\" names no function of the host"), std::string::npos)
        << show.Err;
}

}  // namespace
}  // namespace vornsim_pcie_e2e_test
