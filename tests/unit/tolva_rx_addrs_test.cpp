// Receive addresses on the simulated pavil: the reset's address steps (the station
// address kept in receive address 0, the SAN address from the EEPROM in the last one),
// the address insertion with its pools, and the range checks.
#include <gtest/gtest.h>

#include <array>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_rx_addrs.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_rx_addrs_test {
namespace {

using namespace tolvatest;

constexpr uint32_t Valid = 0x80000000;
constexpr uint32_t RarLow(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }
constexpr uint32_t PoolLow(uint32_t Index) { return 0x0A600 + 8 * Index; }

class TolvaRxAddrsTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        OpenWithEeprom(PavilBus);
        Hw()->phy.phy_semaphore_mask = 0x2;
    }
};

// With a SAN block the reset puts the port's SAN address in receive address 127, which
// the unicast list then leaves alone; without one all 128 stay the list's.
TEST_F(TolvaRxAddrsTest, ResetPlacesTheSanAddressLast)
{
    tolva_hw* hw = Hw();
    struct Case {
        const char* Name;
        uint16_t Pointer;
        uint32_t Entries;
    };
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x160, 0x1B00), KEL_SUCCESS);  // 00:1b:21:aa:bb:cc
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x161, 0xAA21), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x162, 0xCCBB), KEL_SUCCESS);
    for (const Case& c : {Case{"no SAN block", 0xFFFF, 128}, Case{"a SAN block", 0x160, 127}}) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x28, c.Pointer), KEL_SUCCESS);
        SetDeviceRegister(PavilBus, RarLow(127), 0);
        SetDeviceRegister(PavilBus, RarLow(127) + 4, 0);
        EXPECT_EQ(tolva_reset_hw(hw), TOLVA_SUCCESS);
        EXPECT_EQ(hw->mac.num_rar_entries, c.Entries);
        // The station address the reset loaded stays in receive address 0.
        EXPECT_EQ(DeviceRegister(PavilBus, RarLow(0) + 4) & Valid, Valid);
        EXPECT_EQ(hw->mac.perm_addr[0], 0x02);
        const bool san = c.Entries == 127;
        EXPECT_EQ(DeviceRegister(PavilBus, RarLow(127)), san ? 0xAA211B00u : 0u);
        EXPECT_EQ(DeviceRegister(PavilBus, RarLow(127) + 4), san ? (Valid | 0xCCBB) : 0u);
        EXPECT_EQ(hw->mac.san_addr[5], san ? 0xCC : 0xFF);
    }
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x28, 0xFFFF), KEL_SUCCESS);
}

// An address already in receive address 0 takes the pool there and leaves pool 0 clear;
// a new one takes the next entry; indexes beyond the table are refused.
TEST_F(TolvaRxAddrsTest, InsertionAndRanges)
{
    tolva_hw* hw = Hw();
    ASSERT_EQ(tolva_init_rx_addrs(hw), TOLVA_SUCCESS);
    const std::array<uint8_t, 6> station = {hw->mac.addr[0], hw->mac.addr[1], hw->mac.addr[2],
                                            hw->mac.addr[3], hw->mac.addr[4], hw->mac.addr[5]};
    EXPECT_EQ(tolva_insert_mac_addr(hw, station.data(), 5), 0);
    EXPECT_EQ(DeviceRegister(PavilBus, PoolLow(0)), 1u << 5);
    const std::array<uint8_t, 6> other = {0x00, 0x1B, 0x21, 0x01, 0x02, 0x03};
    EXPECT_EQ(tolva_insert_mac_addr(hw, other.data(), 3), 1);
    EXPECT_EQ(hw->mac.rar_highwater, 2u);
    EXPECT_EQ(DeviceRegister(PavilBus, RarLow(1)), 0x01211B00u);
    EXPECT_EQ(DeviceRegister(PavilBus, PoolLow(1)), 1u << 3);
    // The last pool leaving the entry clears it.
    EXPECT_EQ(tolva_clear_covlu(hw, 1, 3), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, RarLow(1) + 4) & Valid, 0u);

    const std::array<uint8_t, 6> multicast = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
    const std::array<uint8_t, 6> zero = {};
    EXPECT_EQ(tolva_validate_mac_addr(multicast.data()), TOLVA_ERR_INVALID_MAC_ADDR);
    EXPECT_EQ(tolva_validate_mac_addr(zero.data()), TOLVA_ERR_INVALID_MAC_ADDR);
    EXPECT_EQ(tolva_validate_mac_addr(other.data()), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_set_rar(hw, hw->mac.num_rar_entries, other.data(), 0, Valid), TOLVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tolva_clear_rar(hw, hw->mac.num_rar_entries), TOLVA_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tolva_set_covlu(hw, hw->mac.num_rar_entries, 0), TOLVA_ERR_INVALID_ARGUMENT);
}

}  // namespace
}  // namespace tolva_rx_addrs_test
