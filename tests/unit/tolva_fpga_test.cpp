// A module-3 FPGA part (Pemra's FPGA device ID) beside the silicon board, through the
// public dispatchers: the part says what it is, its adapter reset waits a second longer,
// its loopback read-back leaves the PHY alone, its interrupt throttle counts three times
// as long; and on both, the offload capability bit 17 slot and the module flags a reset
// clears.
#include <gtest/gtest.h>

#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_fpga_test {
namespace {

using namespace tolvatest;

constexpr uint16_t FpgaDeviceId = 0xF0C2;
constexpr uint32_t TxRxInit = 0x80000000;
constexpr uint32_t PhyLoopback = 2;
constexpr uint32_t Eitr0 = 0x820;
constexpr uint32_t PcsDevice = 3;
constexpr uint16_t PcsLoopback = 1u << 14;

class TolvaFpgaTest : public TolvaSimTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PemraBus && GetParam()) {
                    function.DeviceId = FpgaDeviceId;
                }
            }
        });
        ASSERT_EQ(Initialize(PemraBus, 0, TxRxInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    }
    bool Fpga() const { return GetParam(); }
};

TEST_P(TolvaFpgaTest, AnswersAsWhatItIs)
{
    EXPECT_EQ(KelIsFpgaDevice(Handle), Fpga());
    EXPECT_FALSE(KelIsFpgaDevice(nullptr));
    // The slot without a dispatcher: every module-3 adapter offers capability bit 17.
    const auto capability17 = reinterpret_cast<bool (*)(KEL_ADAPTER_HANDLE)>(Handle->Operations.KelGetOffloadModeBit);
    ASSERT_NE(capability17, nullptr);
    EXPECT_TRUE(capability17(Handle));
    EXPECT_FALSE(capability17(nullptr));
}

// The reset waits a second for the FPGA and leaves the adapter neither stopped nor marked
// for a skipped EEPROM reload.
TEST_P(TolvaFpgaTest, AdapterReset)
{
    Handle->Stopped = 1;
    Handle->SkipEepromReload = 1;
    const uint64_t before = sim::HostClockNanoseconds(Session());
    ASSERT_EQ(KelResetAdapter(Handle), KEL_SUCCESS);
    const uint64_t waited = sim::HostClockNanoseconds(Session()) - before;
    if (Fpga()) {
        EXPECT_GE(waited, 1000000000ull);
    } else {
        EXPECT_LT(waited, 1000000000ull);
    }
    EXPECT_EQ(Handle->Stopped, 0);
    EXPECT_EQ(Handle->SkipEepromReload, 0);
}

// The PHY in its PCS loopback: silicon reads the mode back from the PHY, the FPGA part
// leaves the PHY alone.
TEST_P(TolvaFpgaTest, LoopbackReadBack)
{
    uint16_t control = 0;
    ASSERT_EQ(KelReadPhyRegister16Ex(Handle, PcsDevice, 0, &control), KEL_SUCCESS);
    ASSERT_EQ(KelWritePhyRegister16Ex(Handle, PcsDevice, 0, control | PcsLoopback), KEL_SUCCESS);
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    ASSERT_EQ(KelGetLinkState(Handle, &state), KEL_SUCCESS);
    EXPECT_EQ(state.LoopbackMode, Fpga() ? 0u : PhyLoopback);
}

// EITR takes the interval in bits 11:3; the FPGA's three times the interval, at most 511.
TEST_P(TolvaFpgaTest, InterruptThrottle)
{
    struct Case {
        uint32_t Interval, Silicon, OnFpga;
    };
    const Case cases[] = {{100, 100 << 3, 300 << 3}, {200, 200 << 3, 511 << 3}, {511, 511 << 3, 511 << 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Interval);
        ASSERT_EQ(KelSetInterruptThrottleRate(Handle, 0, c.Interval), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(PemraBus, Eitr0), Fpga() ? c.OnFpga : c.Silicon);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, TolvaFpgaTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) { return Info.param ? "Fpga" : "Silicon"; });

}  // namespace
}  // namespace tolva_fpga_test
