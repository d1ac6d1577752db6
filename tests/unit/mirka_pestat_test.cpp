// The protocol engine's counters through a test register reader: running totals over a
// counter's restart, the registers of a VF-mode block, and the counter without a register.
#include <gtest/gtest.h>

#include <map>

#include "adapters/module5/mirka_type.h"

namespace mirka_pestat_test {
namespace {

std::map<uintptr_t, uint32_t>& Registers()
{
    static std::map<uintptr_t, uint32_t> registers;
    return registers;
}
std::vector<uintptr_t>& Reads()
{
    static std::vector<uintptr_t> reads;
    return reads;
}
uint32_t Read(void* Address)
{
    const auto at = reinterpret_cast<uintptr_t>(Address);
    Reads().push_back(at);
    return Registers()[at];
}

class MirkaPestatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registers().clear();
        Reads().clear();
        mirka_set_pestat_reader_for_testing(Read);
        Hw.hw_addr = Bar.data();
        ASSERT_EQ(mirka_device_init_pestat(&Stats), MIRKA_SUCCESS);
    }
    void TearDown() override { mirka_set_pestat_reader_for_testing(nullptr); }
    void Set(uint32_t Offset, uint32_t Value) { Registers()[reinterpret_cast<uintptr_t>(Bar.data() + Offset)] = Value; }
    uint32_t OffsetOf(uintptr_t Address) const { return static_cast<uint32_t>(Address - reinterpret_cast<uintptr_t>(Bar.data())); }

    std::vector<uint8_t> Bar = std::vector<uint8_t>(0x20000);
    mirka_hw Hw{};
    mirka_pestat Stats{};
};

TEST_F(MirkaPestatTest, TotalsSurviveARestart)
{
    EXPECT_EQ(Stats.signature, 0x44565347u);
    Set(0x10600, 100);
    Set(0x10200, 150);
    mirka_hw_stats_init(&Stats, 0, &Hw, true);
    Set(0x10600, 150);
    Set(0x10200, 20);
    uint32_t total32 = 0;
    uint64_t total64 = 0;
    mirka_hw_stats_read_32(&Stats, 0, &total32);
    mirka_hw_stats_read_64(&Stats, 0, &total64);
    EXPECT_EQ(total32, 50u) << "100 then 150";
    EXPECT_EQ(total64, 20u) << "150 then 20: the counter restarted";
    // Read twice without traffic: nothing added.
    mirka_hw_stats all{};
    mirka_hw_stats_read_all(&Stats, &all);
    mirka_hw_stats_read_all(&Stats, &all);
    EXPECT_EQ(all.stat_value_32[0], 50u);
    EXPECT_EQ(all.stat_value_64[0], 20u);
    // A 64-bit counter is its two words.
    Set(0x10200 + 0x200, 5);
    Set(0x10200 + 0x204, 1);
    mirka_hw_stats_read_64(&Stats, 1, &total64);
    EXPECT_EQ(total64, 0x100000005ull);
    EXPECT_EQ(all.stat_value_64[15], 0u) << "counter 15 has no register";
}

TEST_F(MirkaPestatTest, VfModeRegistersOfFunctionThree)
{
    mirka_hw_stats_init(&Stats, 3, &Hw, false);
    // The 64-bit counters are read first, low word then high word, then the 32-bit ones.
    ASSERT_GE(Reads().size(), 2u + 9);
    EXPECT_EQ(OffsetOf(Reads()[0]), 0x18218u);
    EXPECT_EQ(OffsetOf(Reads()[1]), 0x1821Cu);
    EXPECT_EQ(OffsetOf(Reads()[Reads().size() - 9]), 0x1860Cu);
    EXPECT_EQ(Reads().size(), 2u * 25 + 9) << "counter 15 reads no register";
}

}  // namespace
}  // namespace mirka_pestat_test
