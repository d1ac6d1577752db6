// The `tolva` layer's receive filters: the unicast list over the receive addresses (the
// addresses that find no entry turn unicast promiscuous mode on instead of failing), the
// multicast hash table written from its shadow, the VLAN filter table and the 64 VLAN
// pool filters that say which pools take a VLAN, and the per-pool anti-spoofing bits.
#include "adapters/module3/tolva_rx_filters.h"

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint32_t RAR_ADDRESS_VALID = 0x80000000;
constexpr uint32_t REG_FCTRL = 0x05080;
constexpr uint32_t FCTRL_UNICAST_PROMISC = 1u << 9;
constexpr uint32_t REG_MCSTCTRL = 0x05090;
constexpr uint32_t MCSTCTRL_ENABLE = 0x4;
constexpr uint32_t REG_MTA = 0x05200;
constexpr uint32_t MTA_WORDS = 128;
constexpr uint32_t REG_VFTA = 0x0A000;
constexpr uint32_t REG_VT_CTL = 0x051B0;
constexpr uint32_t VT_CTL_ENABLE = 0x1;
constexpr uint32_t VLVF_ENTRIES = 64;
constexpr uint32_t VLVF_VALID = 0x80000000;
constexpr uint32_t MAX_VLAN = 4095;
constexpr uint32_t MAX_POOL = 63;
constexpr uint32_t REG_SPOOF = 0x08200;

uint32_t RarLow(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }
uint32_t RarHigh(uint32_t Index) { return RarLow(Index) + 4; }
uint32_t Vlvf(uint32_t Entry) { return 0x0F100 + 4 * Entry; }
// The pool word of an entry that holds Pool: pools 0-31 in the first, 32-63 in the second.
uint32_t VlvfPools(uint32_t Entry, uint32_t Pool) { return 0x0F200 + 8 * Entry + (Pool < 32 ? 0 : 4); }
uint32_t VlvfOtherPools(uint32_t Entry, uint32_t Pool) { return 0x0F200 + 8 * Entry + (Pool < 32 ? 4 : 0); }

void ClearRars(tolva_hw* hw, uint32_t End)
{
    for (uint32_t i = 1; i < End; i++) {
        tolva_write_reg(hw, RarLow(i), 0);
        tolva_write_reg(hw, RarHigh(i), 0);
    }
}

void tolva_add_uc_addr(tolva_hw* hw, const uint8_t* Address, uint32_t Pool)
{
    TOLVA_TRACE();
    TOLVA_DEBUG("%s:  UC Addr = %.2X %.2X %.2X %.2X %.2X %.2X\n", __func__, Address[0], Address[1], Address[2],
                Address[3], Address[4], Address[5]);
    tolva_addr_filter_info& ctrl = hw->addr_ctrl;
    if (ctrl.rar_used_count < hw->mac.num_rar_entries) {
        tolva_set_rar(hw, ctrl.rar_used_count, Address, Pool, RAR_ADDRESS_VALID);
        TOLVA_DEBUG("%s: Added a secondary address to RAR[%d]\n", __func__, ctrl.rar_used_count);
        ctrl.rar_used_count++;
    } else {
        ctrl.overflow_promisc++;
    }
    TOLVA_DEBUG("%s: tolva_add_uc_addr Complete\n", __func__);
}

void tolva_set_mta(tolva_hw* hw, const uint8_t* Address)
{
    TOLVA_TRACE();
    hw->addr_ctrl.mta_in_use++;
    const uint32_t vector = tolva_mta_vector(hw, Address);
    TOLVA_DEBUG("%s:  bit-vector = 0x%03X\n", __func__, vector);
    hw->mac.mta_shadow[(vector >> 5) & 0x7F] |= 1u << (vector & 0x1F);
}

void WriteMulticastControl(tolva_hw* hw, bool Enable)
{
    tolva_write_reg(hw, REG_MCSTCTRL, hw->mac.mc_filter_type | (Enable ? MCSTCTRL_ENABLE : 0));
}

bool OutOfRange(uint32_t Vlan, uint32_t Pool) { return Vlan > MAX_VLAN || Pool > MAX_POOL; }

// Sets or clears one bit of a pool's anti-spoofing byte.
void SetSpoofBit(tolva_hw* hw, bool Enable, int32_t Pool, uint32_t Shift)
{
    if (hw->mac.type == tolva_mac_pavek || Pool < 0) {
        return;
    }
    const uint32_t pool = static_cast<uint32_t>(Pool);
    const uint32_t reg = REG_SPOOF + 4 * (pool / 8);
    const uint32_t bit = 1u << (pool % 8 + Shift);
    const uint32_t value = tolva_read_reg(hw, reg);
    tolva_write_reg(hw, reg, Enable ? value | bit : value & ~bit);
}

}  // namespace

int32_t tolva_update_uc_addr_list_generic(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next)
{
    TOLVA_TRACE();
    tolva_addr_filter_info& ctrl = hw->addr_ctrl;
    const uint32_t overflowedBefore = ctrl.overflow_promisc;
    TOLVA_DEBUG("%s: Clearing RAR[1-%d]\n", __func__, ctrl.rar_used_count);
    ClearRars(hw, ctrl.rar_used_count);
    ctrl.rar_used_count = 1;
    ctrl.overflow_promisc = 0;
    uint8_t* cursor = List;
    for (uint32_t i = 0; i < Count; i++) {
        TOLVA_DEBUG("%s:  Adding the secondary addresses:\n", __func__);
        uint32_t pool = 0;
        const uint8_t* address = Next(hw, &cursor, &pool);
        tolva_add_uc_addr(hw, address, pool);
    }
    if (ctrl.user_set_promisc == 0) {
        const uint32_t fctrl = tolva_read_reg(hw, REG_FCTRL);
        if (ctrl.overflow_promisc != 0 && overflowedBefore == 0) {
            TOLVA_DEBUG("%s:  Entering address overflow promisc mode\n", __func__);
            tolva_write_reg(hw, REG_FCTRL, fctrl | FCTRL_UNICAST_PROMISC);
        } else if (ctrl.overflow_promisc == 0 && overflowedBefore != 0) {
            TOLVA_DEBUG("%s:  Leaving address overflow promisc mode\n", __func__);
            tolva_write_reg(hw, REG_FCTRL, fctrl & ~FCTRL_UNICAST_PROMISC);
        }
    }
    TOLVA_DEBUG("%s: tolva_update_uc_addr_list_generic Complete\n", __func__);
    return TOLVA_SUCCESS;
}

uint32_t tolva_mta_vector(tolva_hw* hw, const uint8_t* Address)
{
    const uint32_t low = Address[4];
    const uint32_t high = Address[5];
    uint32_t vector = 0;
    switch (hw->mac.mc_filter_type) {
    case 0:
        vector = low >> 4 | high << 4;
        break;
    case 1:
        vector = low >> 3 | high << 5;
        break;
    case 2:
        vector = low >> 2 | high << 6;
        break;
    case 3:
        vector = low | high << 8;
        break;
    default:
        TOLVA_DEBUG("%s: MC filter type param set incorrectly\n", __func__);
        return 0;
    }
    return vector & 0xFFF;
}

int32_t tolva_update_mc_addr_list_generic(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next,
                                          bool Clear)
{
    TOLVA_TRACE();
    hw->addr_ctrl.num_mc_addrs = Count;
    hw->addr_ctrl.mta_in_use = 0;
    if (Clear) {
        TOLVA_DEBUG("%s:  Clearing MTA\n", __func__);
        for (uint32_t& word : hw->mac.mta_shadow) {
            word = 0;
        }
    }
    uint8_t* cursor = List;
    for (uint32_t i = 0; i < Count; i++) {
        TOLVA_DEBUG("%s:  Adding the multicast addresses:\n", __func__);
        uint32_t pool = 0;
        tolva_set_mta(hw, Next(hw, &cursor, &pool));
    }
    for (uint32_t i = 0; i < hw->mac.mcft_size && i < MTA_WORDS; i++) {
        tolva_write_reg(hw, REG_MTA + 4 * i, hw->mac.mta_shadow[i]);
    }
    if (hw->addr_ctrl.mta_in_use != 0) {
        WriteMulticastControl(hw, true);
    }
    TOLVA_DEBUG("%s: tolva_update_mc_addr_list_generic Complete\n", __func__);
    return TOLVA_SUCCESS;
}

int32_t tolva_enable_mc_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->addr_ctrl.mta_in_use != 0) {
        WriteMulticastControl(hw, true);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_disable_mc_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->addr_ctrl.mta_in_use != 0) {
        WriteMulticastControl(hw, false);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_find_vlvf_slot(tolva_hw* hw, uint32_t Vlan, bool Bypass)
{
    TOLVA_TRACE();
    if (Vlan == 0) {
        return 0;
    }
    int32_t empty = TOLVA_ERR_NO_SPACE;
    for (uint32_t entry = VLVF_ENTRIES - 1; entry > 0; entry--) {
        const uint32_t value = tolva_read_reg(hw, Vlvf(entry));
        if (value == (Vlan | VLVF_VALID)) {
            return static_cast<int32_t>(entry);
        }
        if (!Bypass && value == 0 && empty == TOLVA_ERR_NO_SPACE) {
            empty = static_cast<int32_t>(entry);
        }
    }
    if (empty == TOLVA_ERR_NO_SPACE && !Bypass) {
        TOLVA_DEBUG("%s: No space in VLVF.\n\n", __func__);
    }
    return empty;
}

int32_t tolva_set_vlvf_generic(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, uint32_t* Change,
                               uint32_t NewVfta, bool Bypass)
{
    TOLVA_TRACE();
    if (OutOfRange(Vlan, Pool)) {
        return TOLVA_ERR_PARAM;
    }
    if ((tolva_read_reg(hw, REG_VT_CTL) & VT_CTL_ENABLE) == 0) {
        return TOLVA_SUCCESS;
    }
    const int32_t found = tolva_find_vlvf_slot(hw, Vlan, Bypass);
    if (found < 0) {
        return found;
    }
    const uint32_t entry = static_cast<uint32_t>(found);
    const uint32_t poolReg = VlvfPools(entry, Pool);
    const uint32_t bits = tolva_read_reg(hw, poolReg);
    const uint32_t bit = 1u << (Pool % 32);
    if (On) {
        tolva_write_reg(hw, poolReg, bits | bit);
        tolva_write_reg(hw, Vlvf(entry), Vlan | VLVF_VALID);
        return TOLVA_SUCCESS;
    }
    if ((bits & ~bit) == 0 && tolva_read_reg(hw, VlvfOtherPools(entry, Pool)) == 0) {
        // The last pool leaves: the VLAN goes out of the filter table with its entry.
        if (*Change != 0) {
            tolva_write_reg(hw, REG_VFTA + 4 * (Vlan / 32), NewVfta);
        }
        tolva_write_reg(hw, Vlvf(entry), 0);
        tolva_write_reg(hw, poolReg, 0);
        return TOLVA_SUCCESS;
    }
    // Other pools still take the VLAN, so its filter-table bit stays.
    *Change = 0;
    tolva_write_reg(hw, poolReg, bits & ~bit);
    tolva_write_reg(hw, Vlvf(entry), Vlan | VLVF_VALID);
    return TOLVA_SUCCESS;
}

int32_t tolva_set_vfta_generic(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, bool Bypass)
{
    TOLVA_TRACE();
    if (OutOfRange(Vlan, Pool)) {
        return TOLVA_ERR_PARAM;
    }
    const uint32_t reg = REG_VFTA + 4 * (Vlan / 32);
    const uint32_t bit = 1u << (Vlan % 32);
    const uint32_t word = tolva_read_reg(hw, reg);
    const bool set = (word & bit) != 0;
    uint32_t change = On != set ? bit : 0;
    const uint32_t flipped = word ^ change;
    const int32_t status = tolva_set_vlvf(hw, Vlan, Pool, On, &change, flipped, Bypass);
    if (status != TOLVA_SUCCESS && !Bypass) {
        return status;
    }
    if (change != 0) {
        tolva_write_reg(hw, reg, flipped);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_clear_vfta_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    for (uint32_t i = 0; i < hw->mac.vft_size; i++) {
        tolva_write_reg(hw, REG_VFTA + 4 * i, 0);
    }
    for (uint32_t entry = 0; entry < VLVF_ENTRIES; entry++) {
        tolva_write_reg(hw, Vlvf(entry), 0);
        tolva_write_reg(hw, VlvfPools(entry, 0), 0);
        tolva_write_reg(hw, VlvfPools(entry, 32), 0);
    }
    return TOLVA_SUCCESS;
}

void tolva_set_mac_anti_spoofing(tolva_hw* hw, bool Enable, int32_t Pool)
{
    TOLVA_TRACE();
    SetSpoofBit(hw, Enable, Pool, 0);
}

void tolva_set_vlan_anti_spoofing(tolva_hw* hw, bool Enable, int32_t Pool)
{
    TOLVA_TRACE();
    SetSpoofBit(hw, Enable, Pool, 8);
}

void tolva_init_rx_filter_ops(tolva_hw* hw)
{
    tolva_mac_operations& mac = hw->mac.ops;
    mac.update_uc_addr_list = tolva_update_uc_addr_list_generic;
    mac.update_mc_addr_list = tolva_update_mc_addr_list_generic;
    mac.enable_mc = tolva_enable_mc_generic;
    mac.disable_mc = tolva_disable_mc_generic;
}

void tolva_init_vlan_pool_ops(tolva_hw* hw)
{
    tolva_mac_operations& mac = hw->mac.ops;
    mac.set_vlvf = tolva_set_vlvf_generic;
    mac.set_vfta = tolva_set_vfta_generic;
    mac.clear_vfta = tolva_clear_vfta_generic;
    mac.set_mac_anti_spoofing = tolva_set_mac_anti_spoofing;
    mac.set_vlan_anti_spoofing = tolva_set_vlan_anti_spoofing;
}
