// Module 3's statistics record through KelGetStatistics on the simulated adapters: each
// counter accumulates its clear-on-read register (a 64-bit pair for the octet counters),
// the first model above revision 0 derives its missed-packet sum and never lets a derived
// counter go below zero, and clearing zeroes the record.
#include <gtest/gtest.h>

#include <array>

#include "kel/src/kelapi.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_statistics_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;
using Record = std::array<uint64_t, 200>;

class TolvaStatisticsTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
    }
    Record Read()
    {
        Record record{};
        EXPECT_EQ(KelGetStatistics(Handle, record.data(), sizeof(record)), KEL_SUCCESS);
        return record;
    }
};

// Counters accumulate what their registers counted since the last read; a short buffer
// is refused; clearing zeroes the record.
TEST_F(TolvaStatisticsTest, CountersAccumulateClearOnReadRegisters)
{
    struct Generation {
        const char* Name;
        uint8_t Bus;
    };
    for (const Generation& g : {Generation{"pavil", PavilBus}, Generation{"Pemra", PemraBus}}) {
        SCOPED_TRACE(g.Name);
        OpenWithEeprom(g.Bus);
        ASSERT_EQ(KelClearStatistics(Handle), KEL_SUCCESS);
        SetDeviceRegister(g.Bus, 0x4004, 7);
        SetDeviceRegister(g.Bus, 0x3FA4, 3);
        SetDeviceRegister(g.Bus, 0x4088, 0x10);
        SetDeviceRegister(g.Bus, 0x408C, 0x2);
        Record record = Read();
        EXPECT_EQ(record[1], 7u);
        EXPECT_EQ(record[6], 3u);
        EXPECT_EQ(record[62], 0x200000010u);
        SetDeviceRegister(g.Bus, 0x4004, 1);
        record = Read();
        EXPECT_EQ(record[1], 8u);
        EXPECT_EQ(record[62], 0x200000010u) << "read registers start again from zero";

        Record shortBuffer{};
        EXPECT_EQ(KelGetStatistics(Handle, shortBuffer.data(), 1599), 0xC86A0002u);
        ASSERT_EQ(KelClearStatistics(Handle), KEL_SUCCESS);
        EXPECT_EQ(Read()[1], 0u);
    }
}

// The first model above revision 0: counter 4 is the sum of the eight missed-packet
// registers, counter 58 gives that sum up unless it would go below zero, counter 60
// gives up what counter 59's register counted.
TEST_F(TolvaStatisticsTest, FirstModelDerivesItsCounters)
{
    ASSERT_EQ(Initialize(PavekBus, 0, 0x20000000), KEL_SUCCESS);
    ASSERT_NE(Handle->RevisionID, 0);
    ASSERT_EQ(KelClearStatistics(Handle), KEL_SUCCESS);
    SetDeviceRegister(PavekBus, 0x3FA0, 3);
    SetDeviceRegister(PavekBus, 0x3FA4, 2);
    SetDeviceRegister(PavekBus, 0x4074, 4);
    SetDeviceRegister(PavekBus, 0x4078, 6);
    SetDeviceRegister(PavekBus, 0x407C, 9);
    Record record = Read();
    EXPECT_EQ(record[4], 5u);
    EXPECT_EQ(record[5], 3u);
    EXPECT_EQ(record[58], 4u) << "the sum exceeds it: kept";
    EXPECT_EQ(record[59], 6u);
    EXPECT_EQ(record[60], 3u);
    SetDeviceRegister(PavekBus, 0x3FA0, 1);
    SetDeviceRegister(PavekBus, 0x4074, 10);
    record = Read();
    EXPECT_EQ(record[4], 6u);
    EXPECT_EQ(record[58], 13u);
}

}  // namespace
}  // namespace tolva_statistics_test
