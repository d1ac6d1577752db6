// Module 3's offload modes on the simulated adapters, switched through KelSetOffloadMode
// and the RSS and time slots as a caller does: RSS with its table and key (the device's
// receive side then hashes a frame to the known value and queue), the 5-tuple filters
// from the stored configuration, time stamping with its clock increment, the system-time
// adjustment and tag insertion, by generation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/tolva_steer_fixture.h"

namespace tolva_offload_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;
constexpr uint8_t PenkoBus = 0x1E;
constexpr uint32_t ModeTimeSync = 0x10000;
constexpr uint32_t ModeTuples = 0x40000;
constexpr uint32_t ModeTags = 0x80000;
constexpr uint32_t ModeRss = 0x1000000;

class TolvaOffloadTest : public TolvaSteerTest {
protected:
    void Open(uint8_t Bus)
    {
        OpenPort(Bus);
        SetReg(0x05080, 1u << 9);  // unicast promiscuous
    }
};

struct Generation {
    const char* Name;
    uint8_t Bus;
    uint32_t TableDwords;
};
constexpr Generation Generations[] = {{"pavil", PavilBus, 32}, {"Pemra", PemraBus, 32}, {"Penko", PenkoBus, 128}};

// RSS on: the table spreads the 16 queues, the key of the RSS samples is loaded, the hash
// fields and the descriptor's hash are on; the device hashes the sample TCP flow to its
// published value and takes the queue from the table. RSS off stops both.
TEST_F(TolvaOffloadTest, RssSpreadsFramesByTheirHash)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        Open(g.Bus);
        uint32_t queues = 0;
        uint32_t table = 0;
        ASSERT_EQ(KelGetRssHwSpecs(Handle, &queues, &table), KEL_SUCCESS);
        EXPECT_EQ(queues, 16u);
        EXPECT_EQ(table, 128u);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeRss), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x5C00), 0x03020100u);
        EXPECT_EQ(Reg(0x5C04), 0x07060504u);
        EXPECT_EQ(Reg(g.TableDwords == 128 ? 0xEE00 + 4 * 127 : 0x5C7C), 0x0F0E0D0Cu);
        EXPECT_EQ(KelGetRssRedirectionEntry(Handle, 5), 5);
        EXPECT_EQ(Reg(0x5C80), 0xDA565A6Du);
        EXPECT_EQ(Reg(0x5818), 0x338001u);
        EXPECT_EQ(Reg(0x5000) & (1u << 13), 1u << 13);

        sim::TolvaRxVerdict verdict = Steer(TcpFrame());
        EXPECT_TRUE(verdict.Accept);
        EXPECT_TRUE(verdict.RssValid);
        EXPECT_EQ(verdict.RssHash, 0x51CCC178u);
        EXPECT_EQ(verdict.RssType, 1);
        EXPECT_EQ(verdict.Queue, 8);

        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x5818), 0u);
        EXPECT_EQ(Reg(0x5000) & (1u << 13), 0u);
        verdict = Steer(TcpFrame());
        EXPECT_FALSE(verdict.RssValid);
        EXPECT_EQ(verdict.Queue, 0);
    }
    // The first generation has no RSS queues.
    Open(PavekBus);
    uint32_t queues = 1;
    ASSERT_EQ(KelGetRssHwSpecs(Handle, &queues, nullptr), KEL_SUCCESS);
    EXPECT_EQ(queues, 0u);
    EXPECT_EQ(KelGetFilterCount(Handle, 1), 0u);
}

// The 5-tuple filters programmed from the stored configuration when their mode turns on
// (around an adapter reset): an entry whose source is 0 is passed over, one with the clear
// flag clears its filter. The device sends the matching flow to the filter's queue, and
// the mode off clears every filter.
TEST_F(TolvaOffloadTest, TupleFiltersSteerTheirFlow)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        Open(g.Bus);
        ASSERT_EQ(KelGetFilterCount(Handle, 1), 128u);
        std::vector<KEL_TUPLE_FILTER> filters(128);
        // entry 0: 66.9.149.187:2794 -> 161.142.100.80:1766 TCP, queue 5, priority 3, enabled
        const uint8_t first[] = {0xBB, 0x95, 0x09, 0x42, 0x50, 0x64, 0x8E, 0xA1, 0xEA, 0x0A,
                                 0xE6, 0x06, 0, 5, 0, 3, 1, 0, 0, 0};
        // entry 1: no source; entry 2: the clear flag
        const uint8_t unsourced[] = {0, 0, 0, 0, 4, 3, 2, 1, 1, 0, 1, 0, 0, 7, 0, 0, 1, 0, 0, 0};
        const uint8_t cleared[] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 7, 0, 0, 1, 1, 0, 0};
        std::memcpy(&filters[0], first, sizeof(first));
        std::memcpy(&filters[1], unsourced, sizeof(unsourced));
        std::memcpy(&filters[2], cleared, sizeof(cleared));
        KEL_TUPLE_FILTER_CONFIGURATION config{};
        config.Filters = filters.data();
        ASSERT_EQ(KelSetTupleFilterConfiguration(Handle, &config, true), KEL_SUCCESS);

        ASSERT_EQ(KelSetOffloadMode(Handle, ModeTuples), KEL_SUCCESS);
        SetReg(0x05080, 1u << 9);  // the reset between the passes set the filter control back
        EXPECT_EQ(Reg(0xE000), 0xBB950942u);
        EXPECT_EQ(Reg(0xE200), 0x50648EA1u);
        EXPECT_EQ(Reg(0xE400), 0xE606EA0Au);
        EXPECT_EQ(Reg(0xE600), 0xC000000Cu);
        EXPECT_EQ(Reg(0xE800) >> 21 & 0x7F, 5u);
        for (const uint32_t filter : {1u, 2u}) {
            EXPECT_EQ(Reg(0xE200 + 4 * filter), 0u) << filter;
            EXPECT_EQ(Reg(0xE600 + 4 * filter), 0u) << filter;
        }
        sim::TolvaRxVerdict verdict = Steer(TcpFrame());
        EXPECT_TRUE(verdict.FilterMatched);
        EXPECT_EQ(verdict.FilterId, 0u);
        EXPECT_EQ(verdict.Queue, 5);
        EXPECT_FALSE(Steer(TcpFrame({66, 9, 149, 187}, {161, 142, 100, 80}, 2795)).FilterMatched);

        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(Reg(0xE600), 0u);
        EXPECT_EQ(Reg(0xE000), 0u);
        EXPECT_FALSE(Steer(TcpFrame()).FilterMatched);
    }
}

// The defaults made at initialisation: one entry (0.0.0.20:20 -> 0.0.0.21:21, queue 1,
// priority 1) that carries the clear flag, and the clear-first flag; so the tuple mode
// right after initialisation programs no filter.
TEST_F(TolvaOffloadTest, TupleDefaultsProgramNoFilter)
{
    Open(PavilBus);
    std::vector<KEL_TUPLE_FILTER> filters(128);
    KEL_TUPLE_FILTER_CONFIGURATION config{};
    config.Filters = filters.data();
    ASSERT_EQ(KelGetTupleFilterConfiguration(Handle, &config), KEL_SUCCESS);
    EXPECT_EQ(config.Count, 1);
    const uint8_t expected[] = {0x14, 0, 0, 0, 0x15, 0, 0, 0, 20, 0, 21, 0, 0, 1, 0, 1, 1, 1};
    EXPECT_EQ(std::memcmp(&filters[0], expected, sizeof(expected)), 0);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeTuples), KEL_SUCCESS);
    EXPECT_EQ(Reg(0xE600), 0u);
    EXPECT_EQ(Reg(0xE000), 0u);
}

// Time stamping: both controls on, the clock increment from the stored clock period (the
// third generation's default of 1 ns gives 16 per tick; the earlier ones count by one),
// the time-sync ether-type filter and message type; the auxiliary clock runs while on
// from the third generation. The first generation has none.
TEST_F(TolvaOffloadTest, TimeSyncByGeneration)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Increment;
        bool Auxiliary;
    };
    for (const Case& c : {Case{"pavil", PavilBus, 0x1000001, false}, Case{"Penko", PenkoBus, 0x1000010, true}}) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus);
        SetReg(0x8C20, 0x80000000);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeTimeSync), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x8C00), 0x10u);
        EXPECT_EQ(Reg(0x5188) & 0x10, 0x10u);
        EXPECT_EQ(Reg(0x8C14), c.Increment);
        EXPECT_EQ(Reg(0x5128), 0xC00088F7u);
        EXPECT_EQ(Reg(0x5120), 0x100u);
        EXPECT_EQ(Reg(0x8C20), c.Auxiliary ? 0u : 0x80000000u);
        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x8C00) & 0x10, 0u);
        EXPECT_EQ(Reg(0x5188) & 0x10, 0u);
        EXPECT_EQ(Reg(0x8C20), 0x80000000u);
    }
    Open(PavekBus);
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeTimeSync), 0xC86A2026u);
    EXPECT_EQ(KelSetOffloadMode(Handle, ModeTags), 0xC86A2026u);
}

// The system-time adjustment: the first three generations write the signed magnitude in
// two words; later ones write a short adjustment in one and set the time anew for a long
// one; the device moves its time by each.
TEST_F(TolvaOffloadTest, SystemTimeAdjustment)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        int64_t Delta;
        uint32_t Low, High;
        uint64_t Time;
    };
    const Case cases[] = {
        {"pavil backwards", PavilBus, -5, 5, 0x80000000, 995},
        {"Penko backwards", PenkoBus, -1, 0x80000001, 0, 999},
        {"Penko far", PenkoBus, 0x8000000, 0, 0, 1000 + 0x8000000},
        {"Penko zero", PenkoBus, 0, 0, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Bus);
        SetReg(0x8C18, 0);
        SetReg(0x8C1C, 0);
        SetReg(0x8C0C, 1000);
        SetReg(0x8C10, 0);
        ASSERT_EQ(KelAdjustSystemTime(Handle, c.Delta), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x8C18), c.Low);
        EXPECT_EQ(Reg(0x8C1C), c.High);
        uint64_t time = 0;
        ASSERT_EQ(KelGetSystemTime(Handle, &time), KEL_SUCCESS);
        EXPECT_EQ(time, c.Time);
    }
}

// Tag insertion sets every class and the tag type; IPsec is refused beside link encryption.
TEST_F(TolvaOffloadTest, TagInsertionAndRefusedPairs)
{
    Open(PavilBus);
    SetReg(0x4A90, 0x80001200);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeTags), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x4A90), 0x000012FFu);
    EXPECT_EQ(Reg(0x8B00) & 0x88860000, 0x88860000u);
    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(Reg(0x4A90), 0x00001200u);
    EXPECT_EQ(KelSetOffloadMode(Handle, 0xC000), 0xC86A8001u);
}

}  // namespace
}  // namespace tolva_offload_test
