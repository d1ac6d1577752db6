// Two real processes writing one module-0 adapter's NVM at once, on the host's lockstep
// clock, each opening the board as a caller does: on jarko each writes its own flash
// region through FLSW, the flash ownership serialising their bursts; on fespo one process
// on each port writes its own EEPROM words and updates the checksum. Both writes land
// whole, what lies between them is kept, and nothing is held afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_flash_modules_fixture.h"
#include "tests/unit/lockstep_processes.h"
#include "tests/unit/qorv_channel_log.h"

namespace gemrix_nvm_processes_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t RegionBytes = 0x1000;
constexpr uint32_t AreaStart = 0x40000;  // clear of the factory modules
constexpr uint32_t AreaBytes = 0x5000;
constexpr uint32_t Gap = 0x42000;  // the sector between the two regions

uint32_t RegionStart(uint32_t Writer) { return 0x41000 + Writer * 0x2000; }
uint8_t RegionByte(uint32_t Writer, uint32_t Index) { return static_cast<uint8_t>(Index * (3 + 2 * Writer) + Writer); }

constexpr uint32_t EepromBlockWords = 24;

uint16_t EepromWord(uint32_t Writer, uint32_t Index) { return static_cast<uint16_t>(0xD000 + Writer * 0x100 + Index); }

class GemrixNvmProcessesTest : public GemrixFlashModulesTest {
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
    // One writer's EEPROM words and checksum update on its own port of fespo: both
    // statuses.
    static std::string WriteEeprom(uint32_t Writer, uint32_t First)
    {
        KEL_STATUS write = 0xFFFFFFFF;
        KEL_STATUS update = 0xFFFFFFFF;
        KEL_DEVICE_LOCATION location{};
        KEL_ADAPTER_HANDLE handle = nullptr;
        uint32_t words = 0;
        if (KelInitializeOsEx(DiagnosticOsFlags) == KEL_SUCCESS &&
            qorvtest::ScanForFunction(FespoBus, static_cast<uint8_t>(Writer), &location) &&
            KelInitializeAdapter(location, nullptr, &handle, GEMRIX_INIT_NVM) == KEL_SUCCESS &&
            KelGetEepromSize(handle, &words) == KEL_SUCCESS) {
            write = KEL_SUCCESS;
            for (uint32_t i = 0; i < EepromBlockWords && write == KEL_SUCCESS; i++) {
                write = KelWriteEeprom16(handle, First + Writer * EepromBlockWords + i, EepromWord(Writer, i));
            }
            update = KelUpdateEepromChecksum(handle);
            KelReleaseAdapter(handle);
        }
        KelExitOs();
        _KelResetOsState();
        char text[32];
        std::snprintf(text, sizeof(text), "%08X %08X", write, update);
        return text;
    }
};

TEST_F(GemrixNvmProcessesTest, TwoProcessesWriteOneFlashWithoutMixingTheirBursts)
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

TEST_F(GemrixNvmProcessesTest, TwoProcessesOnBothPortsWriteOneEeprom)
{
    StartBoard(FespoBus);
    ASSERT_EQ(Initialize(FespoBus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    const uint32_t first = words / 2;  // clear of the control words and the checksum
    ASSERT_GE(first, 0x40u);
    std::vector<uint16_t> expected(words);
    ASSERT_EQ(KelReadEepromBuffer16(Handle, 0, words, expected.data()), KEL_SUCCESS);
    Session().Host.LockstepClock = true;
    Session().HostChanged = true;
    StopHost();

    const auto children = simtest::RunLockstepProcesses(
        Directory, 2, [first](uint32_t Process) { return WriteEeprom(Process, first); });
    for (const auto& child : children) {
        EXPECT_TRUE(simtest::ExitedCleanly(child));
        EXPECT_EQ(child.Text, "00000000 00000000");
    }
    for (uint32_t writer = 0; writer < 2; writer++) {
        for (uint32_t i = 0; i < EepromBlockWords; i++) {
            expected[first + writer * EepromBlockWords + i] = EepromWord(writer, i);
        }
    }
    ASSERT_EQ(KelInitializeOsEx(DiagnosticOsFlags), KEL_SUCCESS);
    OsStarted = true;
    ASSERT_EQ(Initialize(FespoBus, 0, GEMRIX_INIT_NVM), KEL_SUCCESS);
    std::vector<uint16_t> device(words);
    ASSERT_EQ(KelReadEepromBuffer16(Handle, 0, words, device.data()), KEL_SUCCESS);
    expected[0x3F] = device[0x3F];
    EXPECT_EQ(device, expected) << "both blocks, nothing else touched";
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    ExpectNothingHeld(FespoBus);
}

}  // namespace
}  // namespace gemrix_nvm_processes_test
