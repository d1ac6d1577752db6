// The command register of a simulated module-0 or module-3 function gates its memory BAR:
// with memory-space decoding off the mapped window and the native driver's register
// accesses read all ones and write nothing, and a bring-up that enables the command
// register first (init flag 0x08000000) finds the device again.
#include <gtest/gtest.h>

#include <cstdint>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pciexp_i.h"
#include "sim/gemra/gemra_device.h"
#include "sim/sim_drivers.h"
#include "sim/sim_jx.h"
#include "sim/sim_platform.h"
#include "sim/tolva/tolva_device.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/sim_test_host.h"

namespace sim_memory_space_test {
namespace {

constexpr uint32_t CommandOffset = 0x04;
constexpr uint32_t EnableCommandFirst = 0x08000000;

struct Model {
    const char* Name;
    uint8_t Bus;
    const char* Counter;
};
const Model Models[] = {{"pavil", 0x12, "tolva.registers.undecoded"}, {"fespo", 0x14, "gemra.registers.undecoded"}};

class SimMemorySpaceTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        UseHost("mixed", [](sim::SimHost& Host) { Host.VirtualClock = true; });
    }
    void TearDown() override
    {
        if (Handle != nullptr) {
            KelReleaseAdapter(Handle);
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }
    uint64_t Counter(const char* Name) { return sim::CurrentSession()->Counters[Name]; }
    KEL_ADAPTER_HANDLE Handle = nullptr;
};

// Diagnostic-driver mode: the bring-up's window test reads the status register through
// the mapped window.
TEST_F(SimMemorySpaceTest, MappedWindowAnswersOnlyWithMemorySpaceOn)
{
    ASSERT_EQ(KelInitializeOsEx(0), KEL_SUCCESS);
    for (const Model& m : Models) {
        SCOPED_TRACE(m.Name);
        KEL_DEVICE_LOCATION location{};
        ASSERT_TRUE(qorvtest::ScanForFunction(m.Bus, 0, &location));
        ASSERT_EQ(KelWritePciExConfig16(location, CommandOffset, 0), KEL_SUCCESS);
        const uint64_t undecoded = Counter(m.Counter);
        EXPECT_NE(KelInitializeAdapter(location, nullptr, &Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(Handle, nullptr);
        EXPECT_GT(Counter(m.Counter), undecoded);

        ASSERT_EQ(KelInitializeAdapter(location, nullptr, &Handle, EnableCommandFirst), KEL_SUCCESS);
        uint16_t command = 0;
        ASSERT_EQ(KelReadPciExConfigBytes(location, CommandOffset, sizeof(command), &command), KEL_SUCCESS);
        EXPECT_EQ(command & 0x6, 0x6);
        EXPECT_NE(KelGetMacRegister32(Handle, 0x8), 0xFFFFFFFFu);
        KelReleaseAdapter(Handle);
        Handle = nullptr;
    }
}

// The native driver's register road reads all ones and drops writes while decoding is off.
TEST_F(SimMemorySpaceTest, DriverRegistersFollowTheCommandRegister)
{
    ASSERT_EQ(KelInitializeOsEx(0), KEL_SUCCESS);
    sim::SimSession& session = *sim::CurrentSession();
    const sim::SimFunction& fespo = *session.Host.FindFunction(0, 0x14, 0, 0);
    uint32_t value = 0x1234;
    ASSERT_EQ(sim::GemraDriverRegister(session, fespo, true, 0x5200, &value), sim::DRIVER_STATUS_OK);
    sim::ConfigSpaceOf(session, fespo)[CommandOffset] = 0;
    value = 0x5678;
    EXPECT_EQ(sim::GemraDriverRegister(session, fespo, true, 0x5200, &value), sim::DRIVER_STATUS_OK);
    EXPECT_EQ(sim::GemraDriverRegister(session, fespo, false, 0x5200, &value), sim::DRIVER_STATUS_OK);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    sim::ConfigSpaceOf(session, fespo)[CommandOffset] = 0x06;
    EXPECT_EQ(sim::GemraDriverRegister(session, fespo, false, 0x5200, &value), sim::DRIVER_STATUS_OK);
    EXPECT_EQ(value, 0x1234u);
}

}  // namespace
}  // namespace sim_memory_space_test
