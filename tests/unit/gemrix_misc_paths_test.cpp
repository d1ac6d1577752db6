// Module 0's paths no other test takes, through the dispatchers: the firmware load whose new
// firmware never starts, the thermal sensor's state on ports that are not copper, and the
// later bodra parts' internal-SerDes link set-up (amplitude from the NVM, VCO speed).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "sim/gemra/gemra_hardware_phy.h"
#include "tests/unit/gemrix_link_fixture.h"

namespace gemrix_misc_paths_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t SfpBus = 0x23;
constexpr uint8_t KavsiBus = 0x24;
constexpr uint8_t BodraBus = 0x2D;
constexpr uint32_t LinkInit = FullInit | 0x10000000;
constexpr uint32_t NvmInit = LinkInit | 0x20000000;
constexpr KEL_STATUS HostInterfaceFailed = 0xC86A201C;

class GemrixMiscPathsTest : public GemrixLinkHostTest {
protected:
    // The board on Bus answering as DeviceId (0: its own) on a fresh host, Knobs set, its
    // port 0 open with Flags.
    void Open(uint8_t Bus, uint16_t DeviceId, uint32_t Flags,
              const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        if (Started) {
            Restart();
        }
        Started = true;
        StartBoardAs(Bus, DeviceId, Knobs);
        ASSERT_EQ(Initialize(Bus, 0, Flags), KEL_SUCCESS);
    }
    bool Started = false;
};

// A firmware that takes the image but never the command that starts it: the load waits its
// bounded 500 ms on the virtual clock and answers the host-interface failure.
TEST_F(GemrixMiscPathsTest, FirmwareLoadThatNeverStartsTimesOut)
{
    Open(JarkoBus, 0, FullInit, [](sim::SimNicFaults& Faults) {
        Faults.ManageabilityMode = 2;
        Faults.HostInterfaceStuck = true;
    });
    std::vector<uint8_t> image(1028, 0x5A);
    const uint64_t before = sim::HostClockNanoseconds(Session());
    EXPECT_EQ(KelLoadFirmwareImage(Handle, image.data(), 1028), HostInterfaceFailed);
    const uint64_t waited = sim::HostClockNanoseconds(Session()) - before;
    EXPECT_GE(waited, 500'000'000u);
    EXPECT_LT(waited, 2'000'000'000u);
    EXPECT_EQ(Counter("gemra.host_if.image_words"), 257u);
    EXPECT_EQ(Counter("gemra.host_if.images_started"), 0u);
}

// The thermal sensor's state is 4 at once on a port that is not copper (kavro's SFP port
// with a fibre module, kavsi's backplane port), whatever the sensor's status says; the same
// SFP port with a copper module reads the sensor.
TEST_F(GemrixMiscPathsTest, ThermalStateOfPortsThatAreNotCopper)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint16_t DeviceId;
        const char* Module;
        uint32_t State;
    };
    constexpr Case cases[] = {
        {"kavro, fibre module", SfpBus, 0, "sx", 4},
        {"kavro, copper module", SfpBus, 0, "t", 2},
        {"kavsi backplane", KavsiBus, 0x1F40, "", 4},
        {"kavro copper", KavroBus, 0, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus, c.DeviceId, FullInit, [&](sim::SimNicFaults& Faults) { Faults.SfpModule = c.Module; });
        SetDeviceRegister(c.Bus, 0, 0x8110, 1u << 0);  // the sensor's first state
        uint32_t state = 0xFF;
        ASSERT_EQ(KelGetThermalSensorState(Handle, &state), KEL_SUCCESS);
        EXPECT_EQ(state, c.State);
    }
}

// The later bodra parts' internal SerDes: link set-up writes the amplitude of NVM word 0x06
// to PHY register 26 (0xFFFF leaves it) and sets the VCO speed (word 5 bit 8 cleared, word 4
// bit 11 set behind registers 29 and 30, register 29 put back); the copper b type does
// neither.
TEST_F(GemrixMiscPathsTest, InternalSerdesLinkSetupSteps)
{
    struct Case {
        const char* Name;
        uint16_t DeviceId;
        uint16_t Amplitude;  // NVM word 0x06
        uint16_t Register26;
        bool Vco;
    };
    constexpr Case cases[] = {
        {"SerDes, amplitude 5", 0x1028, 0x1235, 0x0005, true},
        {"SerDes, amplitude 15", 0x1028, 0xABCF, 0x000F, true},
        {"SerDes, no amplitude", 0x1028, 0xFFFF, 0x0BAD, true},
        {"copper", 0x1026, 0x1235, 0x0BAD, false},
    };
    constexpr uint32_t VcoPage = sim::GEMRA_PHY_INDIRECT_PAGE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(BodraBus, c.DeviceId, NvmInit);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x06, c.Amplitude), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x07, 0xFFFF), KEL_SUCCESS);  // no PHY class to set
        // The registers as a reset leaves them, and register 29 pointing elsewhere.
        const std::pair<uint32_t, uint16_t> writes[] = {{26, 0x0BAD}, {29, 5}, {30, 0x0100}, {29, 4},
                                                         {30, 0x0000}, {29, 7}};
        for (const auto& [reg, value] : writes) {
            ASSERT_EQ(KelWritePhyRegister(Handle, reg, value), KEL_SUCCESS);
        }
        KEL_LINK_STATE state{};
        ResetLink(0, 0, &state);
        EXPECT_EQ(PhyPage(BodraBus, 0, 26), c.Register26);
        EXPECT_EQ(PhyPage(BodraBus, 0, 29), 7);
        EXPECT_EQ(PhyPage(BodraBus, VcoPage + 5, 30), c.Vco ? 0x0000 : 0x0100);
        EXPECT_EQ(PhyPage(BodraBus, VcoPage + 4, 30), c.Vco ? 0x0800 : 0x0000);
    }
}

}  // namespace
}  // namespace gemrix_misc_paths_test
