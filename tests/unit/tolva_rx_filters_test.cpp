// Receive filters of module 3 on the simulated adapters: the unicast list and its overflow
// into promiscuous mode, the multicast hash table, the VLAN filter table with the VLAN
// pool filters, and the SAN address write; what the hardware layer writes is read back
// from the device, and the device's receive side is asked where it puts frames built here.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_rx_filters.h"
#include "kel/src/kelapi.h"
#include "tests/unit/tolva_steer_fixture.h"

namespace tolva_rx_filters_test {
namespace {

using namespace tolvatest;
using Mac = std::array<uint8_t, 6>;

constexpr uint8_t PavekBus = 0x20;
constexpr uint32_t Fctrl = 0x05080;
constexpr uint32_t UnicastPromisc = 1u << 9;
constexpr uint32_t Vlnctrl = 0x05088;
constexpr uint32_t VlanFilterOn = 1u << 30;
constexpr uint32_t Mcstctrl = 0x05090;
constexpr uint32_t Mta = 0x05200;
constexpr uint32_t Vfta = 0x0A000;
constexpr uint32_t VtCtl = 0x051B0;
constexpr uint32_t Mrqc = 0x05818;
constexpr uint32_t Vlvf(uint32_t Entry) { return 0x0F100 + 4 * Entry; }
constexpr uint32_t VlvfPools(uint32_t Entry) { return 0x0F200 + 8 * Entry; }
constexpr uint32_t RarLow(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }
constexpr uint32_t PoolLow(uint32_t Index) { return 0x0A600 + 8 * Index; }

// The list walker the hardware layer takes: six bytes an address, every one in pool 0.
uint8_t* NextAddress(tolva_hw*, uint8_t** Cursor, uint32_t* Pool)
{
    uint8_t* address = *Cursor;
    *Cursor += 6;
    *Pool = 0;
    return address;
}

std::vector<uint8_t> FrameTo(const Mac& Destination, int Vlan = -1)
{
    std::vector<uint8_t> frame(Destination.begin(), Destination.end());
    const Mac source = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
    frame.insert(frame.end(), source.begin(), source.end());
    if (Vlan >= 0) {
        frame.insert(frame.end(), {0x81, 0x00, static_cast<uint8_t>(Vlan >> 8), static_cast<uint8_t>(Vlan)});
    }
    frame.insert(frame.end(), {0x08, 0x00});
    frame.resize(64, 0);
    return frame;
}

class TolvaRxFiltersTest : public TolvaSteerTest {
protected:
    void Open(uint8_t Bus)
    {
        OpenPort(Bus);
        ASSERT_EQ(tolva_init_rx_addrs(Hw()), TOLVA_SUCCESS);
    }
    bool Accepts(const Mac& Destination, int Vlan = -1) { return Steer(FrameTo(Destination, Vlan)).Accept; }
    Mac Station()
    {
        const uint8_t* a = Hw()->mac.addr;
        return {a[0], a[1], a[2], a[3], a[4], a[5]};
    }
};

struct Generation {
    const char* Name;
    uint8_t Bus;
};
constexpr Generation Generations[] = {{"pavek", PavekBus}, {"pavil", PavilBus}, {"Pemra", PemraBus}};

// The hash bit by filter type (01:00:5E:00:00:FB gives 0xFB0 with type 0, 0xB00 with
// type 3): the table and its control are written, the device takes that group and not one
// whose bit is clear; an update with no address and no clearing rewrites the table from
// the shadow and leaves the control alone.
TEST_F(TolvaRxFiltersTest, MulticastHashTable)
{
    struct Case {
        uint32_t Type;
        uint32_t Vector;
    };
    Mac group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
    const Mac other = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    for (const Generation& g : Generations) {
        for (const Case& c : {Case{0, 0xFB0}, Case{3, 0xB00}}) {
            SCOPED_TRACE(std::string(g.Name) + " type " + std::to_string(c.Type));
            Open(g.Bus);
            tolva_hw* hw = Hw();
            hw->mac.mc_filter_type = c.Type;
            EXPECT_EQ(tolva_mta_vector(hw, group.data()), c.Vector);
            EXPECT_FALSE(Accepts(group));
            ASSERT_EQ(tolva_update_mc_addr_list(hw, group.data(), 1, NextAddress, true), TOLVA_SUCCESS);
            EXPECT_EQ(Reg(Mta + 4 * (c.Vector >> 5)), 1u << (c.Vector & 0x1F));
            EXPECT_EQ(Reg(Mcstctrl), c.Type | 4);
            EXPECT_EQ(hw->addr_ctrl.mta_in_use, 1u);
            EXPECT_TRUE(Accepts(group));
            EXPECT_FALSE(Accepts(other));

            SetReg(Mcstctrl, 0x123);
            SetReg(Mta + 4 * (c.Vector >> 5), 0);
            ASSERT_EQ(tolva_update_mc_addr_list(hw, nullptr, 0, NextAddress, false), TOLVA_SUCCESS);
            EXPECT_EQ(Reg(Mcstctrl), 0x123u);
            EXPECT_EQ(Reg(Mta + 4 * (c.Vector >> 5)), 1u << (c.Vector & 0x1F));
            EXPECT_EQ(hw->addr_ctrl.mta_in_use, 0u);
        }
    }
}

// A unicast list one longer than the free receive addresses puts the port in unicast
// promiscuous mode (any destination then passes); a list that fits takes it out again,
// and only the listed address passes. The owner's own promiscuous mode is left alone.
TEST_F(TolvaRxFiltersTest, UnicastListOverflowsIntoPromiscuousMode)
{
    const Mac stranger = {0x02, 0x55, 0x00, 0x00, 0x00, 0x01};
    for (const Generation& g : Generations) {
        for (const bool user : {false, true}) {
            SCOPED_TRACE(std::string(g.Name) + (user ? " owner's promiscuous mode" : ""));
            Open(g.Bus);
            tolva_hw* hw = Hw();
            hw->addr_ctrl.user_set_promisc = user ? 1 : 0;
            const uint32_t entries = hw->mac.num_rar_entries;
            std::vector<uint8_t> list;
            for (uint32_t i = 0; i < entries; i++) {  // one more than the entries after RAR 0
                list.insert(list.end(), {0x02, 0x44, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
            }
            ASSERT_EQ(tolva_update_uc_addr_list(hw, list.data(), entries, NextAddress), TOLVA_SUCCESS);
            EXPECT_EQ(hw->addr_ctrl.rar_used_count, entries);
            EXPECT_EQ(hw->addr_ctrl.overflow_promisc, 1u);
            EXPECT_EQ(Reg(Fctrl) & UnicastPromisc, user ? 0u : UnicastPromisc);
            EXPECT_EQ(Accepts(stranger), !user);
            EXPECT_TRUE(Accepts({0x02, 0x44, 0x00, 0x00, 0x00, 0x05}));

            ASSERT_EQ(tolva_update_uc_addr_list(hw, list.data() + 6, 1, NextAddress), TOLVA_SUCCESS);
            EXPECT_EQ(hw->addr_ctrl.rar_used_count, 2u);
            EXPECT_EQ(Reg(Fctrl) & UnicastPromisc, 0u);
            EXPECT_EQ(Reg(RarLow(2) + 4), 0u) << "the old list's entries are cleared";
            EXPECT_FALSE(Accepts(stranger));
            EXPECT_FALSE(Accepts({0x02, 0x44, 0x00, 0x00, 0x00, 0x05}));
            EXPECT_TRUE(Accepts({0x02, 0x44, 0x00, 0x00, 0x00, 0x01}));
            EXPECT_TRUE(Accepts(Station()));
        }
    }
}

// A unicast update before the receive addresses were set up clears none and counts from 1.
TEST_F(TolvaRxFiltersTest, UnicastUpdateBeforeSetUpClearsNothing)
{
    OpenPort(PavilBus);
    tolva_hw* hw = Hw();
    hw->addr_ctrl.rar_used_count = 0;
    SetReg(RarLow(1), 0x11223344);
    Mac one = {0x02, 0x44, 0, 0, 0, 9};
    ASSERT_EQ(tolva_update_uc_addr_list(hw, one.data(), 1, NextAddress), TOLVA_SUCCESS);
    EXPECT_EQ(Reg(RarLow(1)), 0x00004402u) << "the list's first address went to RAR 1";
    EXPECT_EQ(hw->addr_ctrl.rar_used_count, 2u);
}

// VLAN filter and pool filters: two pools take VLAN 100; the first leaving keeps the
// table bit and the entry, the second clears both. The device passes a tagged frame only
// while its bit is set and puts it in a pool both the address and the VLAN name.
TEST_F(TolvaRxFiltersTest, VlanPoolFilters)
{
    for (const Generation& g : {Generations[1], Generations[2]}) {
        SCOPED_TRACE(g.Name);
        Open(g.Bus);
        tolva_hw* hw = Hw();
        ASSERT_EQ(tolva_clear_vfta(hw), TOLVA_SUCCESS);
        SetReg(VtCtl, 1);
        SetReg(Vlnctrl, VlanFilterOn | 0x8100);
        SetReg(Mrqc, 0x8);
        ASSERT_GE(tolva_insert_mac_addr(hw, Station().data(), 9), 0);
        ASSERT_GE(tolva_insert_mac_addr(hw, Station().data(), 5), 0);
        EXPECT_FALSE(Accepts(Station(), 100));
        EXPECT_TRUE(Accepts(Station())) << "untagged frames pass the VLAN table";

        ASSERT_EQ(tolva_set_vfta(hw, 100, 5, true, false), TOLVA_SUCCESS);
        ASSERT_EQ(tolva_set_vfta(hw, 100, 9, true, false), TOLVA_SUCCESS);
        EXPECT_EQ(Reg(Vfta + 4 * 3), 1u << 4);
        EXPECT_EQ(tolva_find_vlvf_slot(hw, 100, true), 63);
        EXPECT_EQ(Reg(Vlvf(63)), 0x80000064u);
        EXPECT_EQ(Reg(VlvfPools(63)), (1u << 5) | (1u << 9));
        sim::TolvaRxVerdict verdict = Steer(FrameTo(Station(), 100));
        EXPECT_TRUE(verdict.Accept);
        EXPECT_EQ(verdict.Pool, 5);
        EXPECT_EQ(verdict.Queue, 10);

        ASSERT_EQ(tolva_set_vfta(hw, 100, 5, false, false), TOLVA_SUCCESS);
        EXPECT_EQ(Reg(Vfta + 4 * 3), 1u << 4) << "pool 9 still takes VLAN 100";
        EXPECT_EQ(Reg(Vlvf(63)), 0x80000064u);
        EXPECT_EQ(Reg(VlvfPools(63)), 1u << 9);
        verdict = Steer(FrameTo(Station(), 100));
        EXPECT_EQ(verdict.Pool, 9);
        EXPECT_EQ(verdict.Queue, 18);

        ASSERT_EQ(tolva_set_vfta(hw, 100, 9, false, false), TOLVA_SUCCESS);
        EXPECT_EQ(Reg(Vfta + 4 * 3), 0u);
        EXPECT_EQ(Reg(Vlvf(63)), 0u);
        EXPECT_FALSE(Accepts(Station(), 100));

        // Absent VLAN with bypass takes no empty entry; out-of-range arguments are refused.
        EXPECT_EQ(tolva_find_vlvf_slot(hw, 200, true), TOLVA_ERR_NO_SPACE);
        EXPECT_EQ(tolva_find_vlvf_slot(hw, 200, false), 63);
        EXPECT_EQ(tolva_set_vfta(hw, 4096, 0, true, false), TOLVA_ERR_PARAM);
        EXPECT_EQ(tolva_set_vfta(hw, 1, 64, true, false), TOLVA_ERR_PARAM);
        // Pool entries that do not overlap the address's pools drop the frame.
        ASSERT_EQ(tolva_set_vfta(hw, 300, 7, true, false), TOLVA_SUCCESS);
        EXPECT_FALSE(Accepts(Station(), 300));
        EXPECT_EQ(Reg(PoolLow(0)), (1u << 5) | (1u << 9));
    }
}

// A receive address set by index through the adapter slot is taken by the device; an
// index at the count is refused.
TEST_F(TolvaRxFiltersTest, ReceiveAddressByIndex)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        Open(g.Bus);
        const uint32_t count = KelGetReceiveAddressCount(Handle);
        EXPECT_EQ(count, Hw()->mac.num_rar_entries);
        Mac address = {0x02, 0x33, 0x44, 0x55, 0x66, 0x77};
        EXPECT_FALSE(Accepts(address));
        ASSERT_EQ(KelSetMacAddress(Handle, 3, address.data()), KEL_SUCCESS);
        EXPECT_EQ(Reg(RarLow(3)), 0x55443302u);
        EXPECT_EQ(Reg(RarLow(3) + 4), 0x80007766u);
        EXPECT_TRUE(Accepts(address));
        EXPECT_EQ(KelSetMacAddress(Handle, count, address.data()), 1u);
    }
}

// Anti-spoofing sets one pool's MAC bit and its VLAN bit eight above.
TEST_F(TolvaRxFiltersTest, AntiSpoofingBitsByPool)
{
    Open(PemraBus);
    tolva_hw* hw = Hw();
    hw->mac.ops.set_mac_anti_spoofing(hw, true, 11);
    hw->mac.ops.set_vlan_anti_spoofing(hw, true, 11);
    EXPECT_EQ(Reg(0x8204), (1u << 3) | (1u << 11));
    hw->mac.ops.set_mac_anti_spoofing(hw, false, 11);
    EXPECT_EQ(Reg(0x8204), 1u << 11);
}

// The SAN address written into the EEPROM: a word the part does not take is reported,
// not passed over as written; the adapter service then answers that it failed.
TEST_F(TolvaRxFiltersTest, SanAddressWriteReportsAFailedWord)
{
    Open(PemraBus);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x28, 0x160), KEL_SUCCESS);
    const Mac san = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    Session().Host.Faults.TolvaEewrStalls = 1;
    EXPECT_NE(tolva_set_san_mac_addr(Hw(), san.data()), TOLVA_SUCCESS);
    Session().Host.Faults.TolvaEewrStalls = 1;
    EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 1, san.data()), 0xC86A2026u);
    EXPECT_EQ(tolva_set_san_mac_addr(Hw(), san.data()), TOLVA_SUCCESS);
    Mac back{};
    ASSERT_EQ(tolva_get_san_mac_addr(Hw(), back.data()), TOLVA_SUCCESS);
    EXPECT_EQ(back, san);
}

}  // namespace
}  // namespace tolva_rx_filters_test
