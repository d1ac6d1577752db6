// Two real processes writing one module-3 adapter's EEPROM at once, on the host's lockstep
// clock: each opens the adapter as a caller does, writes its own block and updates the
// checksum. Both writes land, neither spoils the other, the checksum holds after both,
// the synchronisation is free afterwards, and the second writer waited for the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "kel/src/kelnvm.h"
#include "tests/unit/lockstep_processes.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_eeprom_processes_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;
constexpr uint32_t SwFwSync = 0x10160;
constexpr uint32_t Swsm = 0x10140;
constexpr uint32_t BlockWords = 96;

class TolvaEepromProcessesTest : public TolvaSimTest {
protected:
    std::vector<uint16_t> DeviceEeprom(uint8_t Bus)
    {
        std::vector<uint16_t> words;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaEeprom(Session(), Device(Bus), &words, &error)) << error;
        return words;
    }
    static uint16_t BlockWord(uint32_t Writer, uint32_t Index)
    {
        return static_cast<uint16_t>(0xC000 + Writer * 0x1000 + Index);
    }
    static uint32_t BlockStart(uint32_t Writer) { return 0x300 + Writer * 0x100; }
    static uint64_t Now()
    {
        uint64_t now = 0;
        VornGetPlatform()->GetMonotonicNanoseconds(&now);
        return now;
    }
    // A register as the device holds it, given back as it was: reading the semaphores
    // takes them, as the device's own reads do.
    uint32_t Peek(uint8_t Bus, uint32_t Offset)
    {
        const uint32_t value = DeviceRegister(Bus, Offset);
        SetDeviceRegister(Bus, Offset, value);
        return value;
    }
    // One writer's work in its own process: "STATUS STATUS ELAPSED END" (the write's and
    // the checksum update's statuses, the virtual nanoseconds both took and when they ended).
    static std::string Write(uint8_t Bus, uint8_t Port, uint32_t Writer)
    {
        KEL_STATUS write = 0xFFFFFFFF;
        KEL_STATUS update = 0xFFFFFFFF;
        uint64_t elapsed = 0;
        KEL_DEVICE_LOCATION location{};
        KEL_ADAPTER_HANDLE handle = nullptr;
        uint32_t words = 0;
        uint64_t end = 0;
        if (KelInitializeOsEx(DiagnosticOsFlags) == KEL_SUCCESS && qorvtest::ScanForFunction(Bus, Port, &location) &&
            KelInitializeAdapter(location, nullptr, &handle, EepromInit) == KEL_SUCCESS &&
            KelGetEepromSize(handle, &words) == KEL_SUCCESS) {
            std::vector<uint16_t> block(BlockWords);
            for (uint32_t i = 0; i < BlockWords; i++) {
                block[i] = BlockWord(Writer, i);
            }
            const uint64_t start = Now();
            write = KelWriteEepromBuffer16(handle, BlockStart(Writer), BlockWords, block.data());
            update = KelUpdateEepromChecksum(handle);
            end = Now();
            elapsed = end - start;
            KelReleaseAdapter(handle);
        }
        KelExitOs();
        _KelResetOsState();
        char text[64];
        std::snprintf(text, sizeof(text), "%08X %08X %" PRIu64 " %" PRIu64, write, update, elapsed, end);
        return text;
    }
};

TEST_F(TolvaEepromProcessesTest, TwoProcessesWriteOneEepromInTurn)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint8_t Ports[2];  // the port each process opens
    };
    const Case cases[] = {
        {"pavil, one process on each port", PavilBus, {0, 1}},
        {"Pemra, both processes on its one port", PemraBus, {0, 0}},
    };
    StartHost(DiagnosticOsFlags, [](sim::SimHost& Host) { ASSERT_TRUE(sim::SetClockMode("lockstep", &Host)); });
    StopHost();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint16_t> expected = DeviceEeprom(c.Bus);
        // Alone, one writer's work takes this long.
        const auto alone = simtest::RunLockstepProcesses(Directory, 1, [&](uint32_t) { return Write(c.Bus, c.Ports[0], 0); });
        ASSERT_TRUE(simtest::ExitedCleanly(alone[0]));
        uint64_t aloneElapsed = 0;
        ASSERT_EQ(std::sscanf(alone[0].Text.c_str(), "00000000 00000000 %" SCNu64, &aloneElapsed), 1)
            << alone[0].Text;

        const auto children = simtest::RunLockstepProcesses(
            Directory, 2, [&](uint32_t Process) { return Write(c.Bus, c.Ports[Process], Process); });
        std::vector<std::pair<uint64_t, uint64_t>> runs;  // (end, elapsed) of each writer's work
        for (const auto& child : children) {
            ASSERT_TRUE(simtest::ExitedCleanly(child));
            uint64_t took = 0;
            uint64_t end = 0;
            ASSERT_EQ(std::sscanf(child.Text.c_str(), "00000000 00000000 %" SCNu64 " %" SCNu64, &took, &end), 2)
                << child.Text;
            runs.emplace_back(end, took);
        }
        // The first to finish worked as if alone; the other finished a whole write after it:
        // their writes did not overlap.
        std::sort(runs.begin(), runs.end());
        EXPECT_EQ(runs[0].second, aloneElapsed);
        EXPECT_GE(runs[1].first - runs[0].first, aloneElapsed) << "the second waited for the first";

        for (uint32_t writer = 0; writer < 2; writer++) {
            for (uint32_t i = 0; i < BlockWords; i++) {
                expected[BlockStart(writer) + i] = BlockWord(writer, i);
            }
        }
        const std::vector<uint16_t> device = DeviceEeprom(c.Bus);
        expected[0x3F] = device[0x3F];
        EXPECT_EQ(device, expected) << "both blocks, nothing else touched";
        EXPECT_EQ(Peek(c.Bus, SwFwSync), 0u);
        EXPECT_EQ(Peek(c.Bus, Swsm) & 0x3, 0u);
        ASSERT_EQ(KelInitializeOsEx(DiagnosticOsFlags), KEL_SUCCESS);
        OsStarted = true;
        ASSERT_EQ(Initialize(c.Bus, 0, EepromInit), KEL_SUCCESS);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        StopHost();
    }
}

}  // namespace
}  // namespace tolva_eeprom_processes_test
