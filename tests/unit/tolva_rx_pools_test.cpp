// Module 3's VLAN filter, receive addresses by index and receive pools on the simulated
// adapters, opened for transmit/receive and looped back at the MAC: which tagged frames
// the filter lets through and how their tags come off, the addresses read back with their
// pools, and frames to each address arriving on the queue of its pool.
#include <gtest/gtest.h>

#include <string>

#include "adapters/module3/tolva_i.h"
#include "sim/tolva/tolva_hardware_filters.h"
#include "tests/unit/tolva_ring_fixture.h"

namespace tolva_rx_pools_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;
constexpr uint8_t PenkoBus = 0x1E;
constexpr uint8_t PesvoBus = 0x18;
constexpr uint32_t EndOfPacket = 1;

struct Generation {
    const char* Name;
    uint8_t Bus;
    uint32_t Pools;
    uint32_t QueuesPerPool;
    uint8_t Stepping;
};
constexpr Generation GENERATIONS[] = {
    {"pavek", PavekBus, 16, 8, 0},
    {"pavil", PavilBus, 64, 2, 1},
    {"Penko", PenkoBus, 64, 2, 1},
    {"Pesvo", PesvoBus, 1, 1, 1},
};

MacAddress Station(uint8_t Index) { return {0x02, 0x1B, 0x21, 0x00, 0x10, Index}; }

using TolvaRxPoolsTest = TolvaRingTest;

// With the filter on, VLANs 32-63 and the even IDs from 4064 are dropped and the others
// pass without their tag, which the flags carry; with it off every frame passes as sent.
TEST_F(TolvaRxPoolsTest, VlanFilterByGeneration)
{
    StartHost(DiagnosticOsFlags);
    struct Vlan {
        uint16_t Id;
        bool Passes;
    };
    constexpr Vlan VLANS[] = {{100, true}, {4095, true}, {31, true}, {40, false}, {63, false}, {4064, false}};
    for (const Generation& g : GENERATIONS) {
        SCOPED_TRACE(g.Name);
        OpenLooped(g.Bus);
        ASSERT_EQ(KelSetupVlanFiltering(Handle, true), KEL_SUCCESS);
        for (const Vlan& v : VLANS) {
            SCOPED_TRACE(v.Id);
            EXPECT_EQ(KelIsVlanFilterEnabled(Handle, v.Id), v.Passes);
            const std::vector<uint8_t> tagged = AddressedFrame(Broadcast, 1, v.Id);
            Send(Handle, tagged);
            KEL_STATUS status = 0;
            uint32_t flags = 0;
            const std::vector<uint8_t> got = ReceiveOn(Handle, 0, &status, &flags);
            if (!v.Passes) {
                EXPECT_EQ(status, RingEmpty);
                continue;
            }
            EXPECT_EQ(got, AddressedFrame(Broadcast, 1));
            EXPECT_EQ(flags, EndOfPacket | uint32_t{v.Id} << 16);
        }
        EXPECT_FALSE(KelIsVlanFilterEnabled(Handle, 4096)) << "no ID past the table";
        ASSERT_EQ(KelSetupVlanFiltering(Handle, false), KEL_SUCCESS);
        for (const Vlan& v : VLANS) {
            SCOPED_TRACE(v.Id);
            EXPECT_FALSE(KelIsVlanFilterEnabled(Handle, v.Id));
            const std::vector<uint8_t> tagged = AddressedFrame(Broadcast, 2, v.Id);
            Send(Handle, tagged);
            KEL_STATUS status = 0;
            uint32_t flags = 0;
            EXPECT_EQ(ReceiveOn(Handle, 0, &status, &flags), tagged);
            EXPECT_EQ(flags, EndOfPacket);
        }
        Release();
    }
}

// An address set by index reads back valid in pool 0; past the count nothing is written
// or read.
TEST_F(TolvaRxPoolsTest, ReceiveAddressSetAndReadBack)
{
    StartHost(DiagnosticOsFlags);
    for (const Generation& g : GENERATIONS) {
        SCOPED_TRACE(g.Name);
        OpenLooped(g.Bus);
        const uint32_t count = KelGetReceiveAddressCount(Handle);
        ASSERT_GT(count, 3u);
        const MacAddress address = Station(3);
        EXPECT_EQ(KelSetReceiveAddress(Handle, address.data(), 3), KEL_SUCCESS);
        MacAddress read{};
        uint64_t pool = 0xDEAD;
        uint8_t valid = 0;
        EXPECT_EQ(KelGetReceiveAddress(Handle, 3, read.data(), &pool, &valid), KEL_INVALID_PARAMETER)
            << "the answer is the same for every index";
        EXPECT_EQ(read, address);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(pool, g.Bus == PavekBus ? 0u : 1u) << "pool 0: its number on pavek, its bit later";

        EXPECT_NE(KelSetReceiveAddress(Handle, Station(9).data(), count), KEL_SUCCESS);
        read = {};
        pool = 0xDEAD;
        valid = 7;
        EXPECT_EQ(KelGetReceiveAddress(Handle, count, read.data(), &pool, &valid), KEL_INVALID_PARAMETER);
        EXPECT_EQ(read, MacAddress{});
        EXPECT_EQ(pool, 0xDEADu);
        EXPECT_EQ(valid, 7);
        Release();
    }
}

// Under the multiple-queue mode each address serves the pool of its index and its frames
// arrive on that pool's first queue, as the layout places it; without it they all come to
// queue 0.
TEST_F(TolvaRxPoolsTest, FramesToEachAddressArriveOnThePoolsQueue)
{
    StartHost(DiagnosticOsFlags);
    constexpr uint8_t ADDRESSES[] = {1, 2, 3};
    for (const Generation& g : GENERATIONS) {
        SCOPED_TRACE(g.Name);
        OpenLooped(g.Bus);
        uint32_t pools = 0;
        uint32_t perPool = 0;
        uint8_t stepping = 9;
        ASSERT_EQ(KelGetQueuePoolLayout(Handle, &pools, &perPool, &stepping), KEL_SUCCESS);
        EXPECT_EQ(pools, g.Pools);
        EXPECT_EQ(perPool, g.QueuesPerPool);
        EXPECT_EQ(stepping, g.Stepping);
        EXPECT_EQ(KelGetQueuePoolLayout(Handle, nullptr, nullptr, nullptr), KEL_SUCCESS);

        // A stepped layout puts pool p at p times the queues per pool; the first model's
        // interleaved one at p.
        const auto queueOf = [&](uint8_t Index) {
            return Index % g.Pools * (g.Stepping != 0 ? g.QueuesPerPool : 1);
        };
        for (uint8_t i : ADDRESSES) {
            ASSERT_EQ(KelSetReceiveAddress(Handle, Station(i).data(), i), KEL_SUCCESS);
            ASSERT_EQ(KelSetCurrentRxQueue(Handle, queueOf(i)), KEL_SUCCESS);
            ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        }
        ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, true), KEL_SUCCESS);
        for (uint8_t i : ADDRESSES) {
            SCOPED_TRACE(i);
            MacAddress read{};
            uint64_t pool = 0;
            KelGetReceiveAddress(Handle, i, read.data(), &pool, nullptr);
            EXPECT_EQ(read, Station(i));
            EXPECT_EQ(pool, g.Bus == PavekBus ? uint64_t{i} : uint64_t{1} << (i % g.Pools));
            const std::vector<uint8_t> frame = AddressedFrame(Station(i), i);
            Send(Handle, frame);
            KEL_STATUS status = 0;
            EXPECT_EQ(ReceiveOn(Handle, queueOf(i), &status), frame);
            EXPECT_EQ(status, KEL_SUCCESS);
        }
        if (g.Pools == 64) {
            // 128 addresses on 64 pools: the second half starts over at pool 0.
            for (const auto& [index, mask] : {std::pair{0u, uint64_t{1}}, std::pair{64u, uint64_t{1}},
                                              std::pair{65u, uint64_t{2}}, std::pair{127u, uint64_t{1} << 63}}) {
                MacAddress read{};
                uint64_t pool = 0;
                KelGetReceiveAddress(Handle, index, read.data(), &pool, nullptr);
                EXPECT_EQ(pool, mask) << index;
            }
        }
        ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, false), KEL_SUCCESS);
        for (uint8_t i : ADDRESSES) {
            const std::vector<uint8_t> frame = AddressedFrame(Station(i), static_cast<uint8_t>(i + 10));
            Send(Handle, frame);
            KEL_STATUS status = 0;
            EXPECT_EQ(ReceiveOn(Handle, 0, &status), frame) << int{i};
        }
        Release();
    }
}

// An address is present for a queue only in an enabled entry of that queue's pool: its
// bit in the mask (queue / queues per pool) from the second generation on, its number
// (the queue, or the queue within a pool) on the first. An entry of another pool further
// down the table does not count.
TEST_F(TolvaRxPoolsTest, ReceiveAddressPresentOnlyForTheQueuesOfItsPool)
{
    StartHost(DiagnosticOsFlags);
    constexpr uint32_t NoQueue = UINT32_MAX;
    struct Presence {
        uint32_t Queue;
        bool Present;
    };
    struct Case {
        const char* Name;
        uint8_t Bus;
        Presence Pool0[3];       // address 3 while every entry is in pool 0
        Presence Spread[3];      // address 3 once the pools are spread (pool 3)
        uint32_t Pool3Queue;     // a queue of pool 3, where address 5 (pool 5) is absent
    };
    constexpr Case CASES[] = {
        {"pavek", PavekBus, {{0, true}, {8, true}, {1, false}}, {{3, true}, {11, true}, {0, false}}, 3},
        {"pavil", PavilBus, {{0, true}, {1, true}, {2, false}}, {{6, true}, {7, true}, {0, false}}, 6},
        {"Penko", PenkoBus, {{0, true}, {1, true}, {2, false}}, {{6, true}, {7, true}, {2, false}}, 7},
        {"Pesvo", PesvoBus, {{0, true}, {1, false}, {2, false}}, {{0, true}, {1, false}, {2, false}}, NoQueue},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.Name);
        OpenLooped(c.Bus);
        ASSERT_EQ(KelSetReceiveAddress(Handle, Station(3).data(), 3), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveAddress(Handle, Station(5).data(), 5), KEL_SUCCESS);
        for (const Presence& p : c.Pool0) {
            EXPECT_EQ(KelIsReceiveAddressPresent(Handle, Station(3).data(), p.Queue), p.Present) << p.Queue;
        }
        EXPECT_TRUE(KelIsReceiveAddressPresent(Handle, Station(5).data(), 0));
        EXPECT_FALSE(KelIsReceiveAddressPresent(Handle, Station(4).data(), 0)) << "never set";
        EXPECT_FALSE(KelIsReceiveAddressPresent(Handle, nullptr, 0));

        ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, true), KEL_SUCCESS);
        for (const Presence& p : c.Spread) {
            EXPECT_EQ(KelIsReceiveAddressPresent(Handle, Station(3).data(), p.Queue), p.Present) << p.Queue;
        }
        if (c.Pool3Queue != NoQueue) {
            EXPECT_FALSE(KelIsReceiveAddressPresent(Handle, Station(5).data(), c.Pool3Queue))
                << "address 5 is pool 5's, though it stands after pool 3's entry";
        }
        Release();
    }
    EXPECT_FALSE(KelIsReceiveAddressPresent(nullptr, Station(3).data(), 0));
}

// At revision 0 the switch turns both promiscuous modes off and gives no address a pool:
// with the pools the caller wrote, frames to each address arrive on their pool's queue
// through the complemented rings, and a frame for no address is dropped.
TEST_F(TolvaRxPoolsTest, Revision0PoolsKeepTheCallersPoolsAndLeavePromiscuousMode)
{
    StartHost(DiagnosticOsFlags, AtRevision0(PavekBus));
    OpenLooped(PavekBus);
    constexpr uint8_t ADDRESSES[] = {1, 2, 5};
    const auto queueOf = [](uint8_t Pool) { return uint32_t{Pool}; };  // the pools interleave
    for (uint8_t i : ADDRESSES) {
        ASSERT_EQ(KelSetReceiveAddress(Handle, Station(i).data(), i), KEL_SUCCESS);
        const uint32_t high = sim::TolvaRarHigh(i);
        ASSERT_EQ(KelWriteMacRegister32(Handle, high, DeviceRegister(PavekBus, high) |
                                                          uint32_t{i} << sim::TOLVA_RAR_PAVEK_POOL_SHIFT),
                  KEL_SUCCESS);
        ASSERT_EQ(KelSetCurrentRxQueue(Handle, queueOf(i)), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
    }
    constexpr uint32_t Promiscuous = sim::TOLVA_FCTRL_MULTICAST_PROMISC | sim::TOLVA_FCTRL_UNICAST_PROMISC;
    ASSERT_EQ(KelSetPromiscuousMode(Handle, 3), KEL_SUCCESS);
    ASSERT_EQ(DeviceRegister(PavekBus, sim::TOLVA_FCTRL) & Promiscuous, Promiscuous);

    ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavekBus, sim::TOLVA_FCTRL) & Promiscuous, 0u);
    EXPECT_EQ(DeviceRegister(PavekBus, sim::TOLVA_PAVEK_MRQC) & (sim::TOLVA_PAVEK_MRQC_POOLS | sim::TOLVA_PAVEK_MRQC_RSS),
              sim::TOLVA_PAVEK_MRQC_POOLS);
    EXPECT_NE(DeviceRegister(PavekBus, sim::TOLVA_PAVEK_RDRXCTL) & sim::TOLVA_PAVEK_RDRXCTL_POOLS, 0u);
    for (uint8_t i : {uint8_t{3}, uint8_t{4}}) {
        uint64_t pool = 99;
        MacAddress read{};
        KelGetReceiveAddress(Handle, i, read.data(), &pool, nullptr);
        EXPECT_EQ(pool, 0u) << "entry " << int{i} << " got no pool";
    }
    for (uint8_t i : ADDRESSES) {
        SCOPED_TRACE(int{i});
        const std::vector<uint8_t> frame = AddressedFrame(Station(i), i);
        Send(Handle, frame);
        KEL_STATUS status = 0;
        EXPECT_EQ(ReceiveOn(Handle, queueOf(i), &status), frame);
        EXPECT_EQ(status, KEL_SUCCESS);
    }
    KEL_STATUS status = 0;
    Send(Handle, AddressedFrame(Station(9), 9));
    ReceiveOn(Handle, 0, &status);
    EXPECT_EQ(status, RingEmpty) << "no promiscuous mode takes a frame for no address";

    ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavekBus, sim::TOLVA_PAVEK_MRQC) & sim::TOLVA_PAVEK_MRQC_POOLS, 0u);
    EXPECT_EQ(DeviceRegister(PavekBus, sim::TOLVA_PAVEK_RDRXCTL) & sim::TOLVA_PAVEK_RDRXCTL_POOLS, 0u);
    const std::vector<uint8_t> frame = AddressedFrame(Station(5), 50);
    Send(Handle, frame);
    EXPECT_EQ(ReceiveOn(Handle, 0, &status), frame) << "without pools every address comes to queue 0";
    Release();
}

// Pools that carry RSS set the mode of their queue count and each pool's header type.
TEST_F(TolvaRxPoolsTest, PoolsWithRssSetTheirModeAndHeaderTypes)
{
    StartHost(DiagnosticOsFlags);
    struct Case {
        uint32_t QueuesPerPool;
        uint32_t Mode;
    };
    for (const Case& c : {Case{4, 0xA}, Case{2, 0xB}}) {
        SCOPED_TRACE(c.QueuesPerPool);
        OpenLooped(PavilBus);
        KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
        context->PoolRss = 1;
        context->QueuesPerPool = c.QueuesPerPool;
        ASSERT_EQ(KelEnableMultipleReceiveQueues(Handle, true), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(PavilBus, 0x5818) & 0xF, c.Mode);
        for (uint32_t pool : {0u, 15u, 16u, 63u}) {
            const uint32_t offset = pool < 16 ? 0x5480 + 4 * pool : 0xEA00 + 4 * pool;
            EXPECT_EQ(DeviceRegister(PavilBus, offset), c.QueuesPerPool << 29) << pool;
        }
        Release();
    }
}

}  // namespace
}  // namespace tolva_rx_pools_test
