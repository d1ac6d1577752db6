// Two real processes writing one module-0 adapter's flash at once, on the host's lockstep
// clock: each opens the jarko board as a caller does and writes its own region through
// FLSW. The flash ownership serialises their bursts: both regions land whole, the sector
// between them keeps what it held, and nothing is held afterwards.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"
#include "tests/unit/lockstep_processes.h"
#include "tests/unit/qorv_channel_log.h"

namespace {

using namespace gemrixtest;

constexpr uint32_t RegionBytes = 0x1000;
constexpr uint32_t AreaStart = 0x40000;  // clear of the factory modules
constexpr uint32_t AreaBytes = 0x5000;
constexpr uint32_t Gap = 0x42000;  // the sector between the two regions

uint32_t RegionStart(uint32_t Writer) { return 0x41000 + Writer * 0x2000; }
uint8_t RegionByte(uint32_t Writer, uint32_t Index) { return static_cast<uint8_t>(Index * (3 + 2 * Writer) + Writer); }

class GemrixFlashProcessesTest : public GemrixFlashModulesTest {
protected:
    std::vector<uint8_t> Area()
    {
        std::vector<uint8_t> bytes(AreaBytes);
        ReadFlash(AreaStart, bytes);
        return bytes;
    }
    // One writer's region write in its own process: its status.
    static std::string Write(uint32_t Writer)
    {
        KEL_STATUS status = 0xFFFFFFFF;
        KEL_DEVICE_LOCATION location{};
        KEL_ADAPTER_HANDLE handle = nullptr;
        if (KelInitializeOsEx(DiagnosticOsFlags) == KEL_SUCCESS && qorvtest::ScanForFunction(JarkoBus, 0, &location) &&
            KelInitializeAdapter(location, nullptr, &handle, NvmAndFlashInit) == KEL_SUCCESS) {
            std::vector<uint8_t> data(RegionBytes);
            for (uint32_t i = 0; i < RegionBytes; i++) {
                data[i] = RegionByte(Writer, i);
            }
            status = KelWriteFlashRegion(handle, data.data(), RegionBytes, RegionStart(Writer), nullptr);
            KelReleaseAdapter(handle);
        }
        KelExitOs();
        _KelResetOsState();
        char text[16];
        std::snprintf(text, sizeof(text), "%08X", status);
        return text;
    }
};

TEST_F(GemrixFlashProcessesTest, TwoProcessesWriteOneFlashWithoutMixingTheirBursts)
{
    Start(JarkoBus);
    const std::vector<uint8_t> gap(0x1000, 0x6C);
    ASSERT_EQ(KelWriteFlashRegion(Handle, gap.data(), static_cast<uint32_t>(gap.size()), Gap, nullptr), KEL_SUCCESS);
    std::vector<uint8_t> expected = Area();
    Session().Host.LockstepClock = true;  // the children share this host's clock
    Session().HostChanged = true;
    StopHost();

    const auto children =
        simtest::RunLockstepProcesses(Directory, 2, [](uint32_t Process) { return Write(Process); });
    for (const auto& child : children) {
        EXPECT_TRUE(simtest::ExitedCleanly(child));
        EXPECT_EQ(child.Text, "00000000");
    }
    for (uint32_t writer = 0; writer < 2; writer++) {
        for (uint32_t i = 0; i < RegionBytes; i++) {
            expected[RegionStart(writer) - AreaStart + i] = RegionByte(writer, i);
        }
    }
    ASSERT_EQ(KelInitializeOsEx(DiagnosticOsFlags), KEL_SUCCESS);
    OsStarted = true;
    ASSERT_EQ(Initialize(JarkoBus, 0, NvmAndFlashInit), KEL_SUCCESS);
    EXPECT_EQ(Area(), expected) << "both regions whole, the gap kept";
    ExpectNothingHeld(JarkoBus);
}

}  // namespace
