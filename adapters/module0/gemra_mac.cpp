// The `gemra` generic layer: the placeholders and the generic fillers of the MAC, NVM and
// mailbox tables, and the MAC operations most families share (receive addresses, multicast
// and VLAN tables, statistics, flow control, the SWSM semaphore, reset waits, LEDs, MDI
// checks, the 8-bit control registers and the base routines of the femar generations).
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t CTRL_SWDPIN0 = 1u << 18;
constexpr uint32_t CTRL_SWDPIO0 = 1u << 22;
constexpr uint32_t CTRL_RFCE = 1u << 27;
constexpr uint32_t CTRL_TFCE = 1u << 28;
constexpr uint32_t STATUS_FD = 1u << 0;
constexpr uint32_t STATUS_SPEED_100 = 1u << 6;
constexpr uint32_t STATUS_SPEED_1000 = 1u << 7;
constexpr uint32_t STATUS_PRIMARY_ENABLE = 1u << 19;
constexpr uint32_t STATUS_SPEED_2500 = 1u << 22;
constexpr uint32_t EECD_AUTO_RD = 1u << 9;
constexpr uint32_t CTRL_EXT_EE_RST = 1u << 13;
constexpr uint32_t REG_FCAL = 0x0028;
constexpr uint32_t REG_FCAH = 0x002C;
constexpr uint32_t REG_FCT = 0x0030;
constexpr uint32_t REG_TCTL = 0x0400;
constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t REG_FCTTV = 0x0170;
constexpr uint32_t REG_FCRTL = 0x2160;
constexpr uint32_t REG_FCRTH = 0x2168;
constexpr uint32_t REG_UTA = 0xA000;
constexpr uint32_t REG_SWSM = 0x5B50;
constexpr uint32_t SWSM_SMBI = 1u << 0;
constexpr uint32_t SWSM_SWESMBI = 1u << 1;
constexpr uint32_t FCRTL_XONE = 1u << 31;
constexpr uint32_t RAH_AV = 1u << 31;
constexpr uint32_t VFTA_ENTRIES = 128;
constexpr uint32_t COLLISION_DISTANCE = 0x3F;
constexpr uint32_t TCTL_COLD_SHIFT = 12;
constexpr uint32_t TCTL_COLD_MASK = 0x3FFu << TCTL_COLD_SHIFT;
constexpr uint16_t NVM_COMPAT = 0x03;
constexpr uint16_t NVM_ID_LED_SETTINGS = 0x04;
constexpr uint16_t NVM_INIT_CONTROL2 = 0x0F;
constexpr uint16_t NVM_ALT_MAC_ADDR_PTR = 0x37;
constexpr uint16_t ID_LED_DEFAULT = 0x8911;
constexpr uint32_t HW_SEMAPHORE_POLLS = 2000;
constexpr uint32_t AUTO_READ_POLLS = 10;
constexpr uint32_t PRIMARY_DISABLE_POLLS = 800;
constexpr uint32_t CTRL_REG_POLLS = 640;

constexpr uint32_t STATISTICS_BASE[] = {
    0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038, 0x4040, 0x4048, 0x404C,
    0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080, 0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4,
    0x40A8, 0x40AC, 0x40B0, 0x40C0, 0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4, 0x4148, 0x414C,
};

uint32_t RalOf(uint32_t index) { return index < 16 ? GEMRA_RA + 8 * index : 0x54E0 + 8 * (index - 16); }

bool IsFiber(const gemra_hw* hw) { return hw->phy.media_type == gemra_media_type_fiber; }
bool IsCopper(const gemra_hw* hw) { return hw->phy.media_type == gemra_media_type_copper; }

}  // namespace

// ---- placeholders ----

int32_t gemra_null_ops_generic(gemra_hw*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
void gemra_null_mac_generic(gemra_hw*) { GEMRA_TRACE(); }
int32_t gemra_null_link_info(gemra_hw*, uint16_t*, uint16_t*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
bool gemra_null_mng_mode(gemra_hw*)
{
    GEMRA_TRACE();
    return false;
}
void gemra_null_update_mc(gemra_hw*, uint8_t*, uint32_t) { GEMRA_TRACE(); }
void gemra_null_write_vfta(gemra_hw*, uint32_t, uint32_t) { GEMRA_TRACE(); }
int32_t gemra_null_set_obff_timer(gemra_hw*, uint32_t)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_rar_set(gemra_hw*, const uint8_t*, uint32_t)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_mac_addr(gemra_hw*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_read_nvm(gemra_hw*, uint16_t, uint16_t, uint16_t*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
void gemra_null_nvm_generic(gemra_hw*) { GEMRA_TRACE(); }
int32_t gemra_null_led_default(gemra_hw*, uint16_t*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_write_nvm(gemra_hw*, uint16_t, uint16_t, uint16_t*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_mbx_transact(gemra_hw*, uint32_t*, uint16_t, uint16_t)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_mbx_check_for_flag(gemra_hw*, uint16_t)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}

// ---- generic fillers ----

void gemra_init_mac_ops_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_operations& ops = hw->mac.ops;
    ops = gemra_mac_operations{};
    ops.init_params = gemra_null_ops_generic;
    ops.blink_led = gemra_null_ops_generic;
    ops.check_mng_mode = gemra_null_mng_mode;
    ops.check_for_link = gemra_null_ops_generic;
    ops.cleanup_led = gemra_null_ops_generic;
    ops.clear_hw_cntrs = gemra_null_mac_generic;
    ops.clear_vfta = gemra_null_mac_generic;
    ops.get_bus_info = gemra_null_ops_generic;
    ops.set_lan_id = gemra_set_lan_id_multi_port_pcie;
    ops.get_link_up_info = gemra_null_link_info;
    ops.led_on = gemra_null_ops_generic;
    ops.led_off = gemra_null_ops_generic;
    ops.update_mc_addr_list = gemra_null_update_mc;
    ops.reset_hw = gemra_null_ops_generic;
    ops.init_hw = gemra_null_ops_generic;
    ops.setup_link = gemra_null_ops_generic;
    ops.setup_physical_link = gemra_null_ops_generic;
    ops.setup_led = gemra_null_ops_generic;
    ops.write_vfta = gemra_null_write_vfta;
    ops.config_collision_dist = gemra_config_collision_dist_generic;
    ops.rar_set = gemra_rar_set_generic;
    ops.read_mac_addr = gemra_read_mac_addr_generic;
    ops.validate_mdi_setting = gemra_validate_mdi_setting_generic;
    ops.get_mac_addr = gemra_get_mac_addr_generic;
    ops.set_obff_timer = gemra_null_set_obff_timer;
}

void gemra_init_nvm_ops_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_operations& ops = hw->nvm.ops;
    ops = gemra_nvm_operations{};
    ops.init_params = gemra_null_ops_generic;
    ops.acquire = gemra_null_ops_generic;
    ops.read = gemra_null_read_nvm;
    ops.release = gemra_null_nvm_generic;
    ops.reload = gemra_reload_nvm_generic;
    ops.update = gemra_null_ops_generic;
    ops.valid_led_default = gemra_null_led_default;
    ops.validate = gemra_null_ops_generic;
    ops.write = gemra_null_write_nvm;
    ops.get_protected_block_size = gemra_get_protected_block_size_generic;
    ops.read_protected_blocks = gemra_read_protected_blocks_generic;
    ops.write_protected_blocks = gemra_write_protected_blocks_generic;
}

void gemra_init_mbx_ops_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mbx_operations& ops = hw->mbx.ops;
    ops = gemra_mbx_operations{};
    ops.init_params = gemra_null_ops_generic;
    ops.read = gemra_null_mbx_transact;
    ops.write = gemra_null_mbx_transact;
    ops.read_posted = gemra_read_posted_mbx;
    ops.write_posted = gemra_write_posted_mbx;
    ops.check_for_msg = gemra_null_mbx_check_for_flag;
    ops.check_for_ack = gemra_null_mbx_check_for_flag;
    ops.check_for_rst = gemra_null_mbx_check_for_flag;
}

void gemra_reload_nvm_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    usec_delay(10);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) | CTRL_EXT_EE_RST);
    GEMRA_WRITE_FLUSH(hw);
}

// ---- receive addresses, multicast and VLAN tables ----

int32_t gemra_rar_set_generic(gemra_hw* hw, const uint8_t* addr, uint32_t index)
{
    GEMRA_TRACE();
    uint32_t low = uint32_t{addr[0]} | uint32_t{addr[1]} << 8 | uint32_t{addr[2]} << 16 | uint32_t{addr[3]} << 24;
    uint32_t high = uint32_t{addr[4]} | uint32_t{addr[5]} << 8;
    if (low != 0 || high != 0) {
        high |= RAH_AV;
    }
    GEMRA_WRITE_REG(hw, RalOf(index), low);
    GEMRA_WRITE_FLUSH(hw);
    GEMRA_WRITE_REG(hw, RalOf(index) + 4, high);
    GEMRA_WRITE_FLUSH(hw);
    return GEMRA_SUCCESS;
}

void gemra_get_mac_addr_generic(gemra_hw* hw, uint8_t* buffer)
{
    GEMRA_TRACE();
    const uint32_t low = GEMRA_READ_REG(hw, RalOf(0));
    const uint32_t high = GEMRA_READ_REG(hw, RalOf(0) + 4);
    for (uint32_t i = 0; i < 4; i++) {
        buffer[i] = static_cast<uint8_t>(low >> (8 * i));
    }
    buffer[4] = static_cast<uint8_t>(high);
    buffer[5] = static_cast<uint8_t>(high >> 8);
}

int32_t gemra_read_mac_addr_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_get_mac_addr_generic(hw, hw->mac.perm_addr);
    std::memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
    return GEMRA_SUCCESS;
}

void gemra_init_rx_addrs_generic(gemra_hw* hw, uint16_t rar_count)
{
    GEMRA_TRACE();
    GEMRA_DEBUG("%s: Programming MAC Address into RAR[0]\n", __func__);
    hw->mac.ops.rar_set(hw, hw->mac.addr, 0);
    GEMRA_DEBUG("%s: Clearing RAR[1-%u]\n", __func__, rar_count - 1u);
    const uint8_t zero[6] = {};
    for (uint32_t i = 1; i < rar_count; i++) {
        hw->mac.ops.rar_set(hw, zero, i);
    }
}

int32_t gemra_check_alt_mac_addr_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t word = 0;
    int32_t status = gemra_read_nvm(hw, NVM_COMPAT, 1, &word);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (hw->mac.type < gemra_mac_dapro || hw->mac.type > gemra_mac_fespo || hw->mac.type == gemra_mac_darvi) {
        return GEMRA_SUCCESS;
    }
    uint16_t pointer = 0;
    status = gemra_read_nvm(hw, NVM_ALT_MAC_ADDR_PTR, 1, &pointer);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
        return status;
    }
    if (pointer == 0 || pointer == 0xFFFF) {
        return GEMRA_SUCCESS;
    }
    pointer = static_cast<uint16_t>(pointer + 3 * hw->bus.func);
    uint8_t alternate[6] = {};
    for (uint16_t i = 0; i < 3; i++) {
        uint16_t data = 0;
        status = gemra_read_nvm(hw, static_cast<uint16_t>(pointer + i), 1, &data);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
            return status;
        }
        alternate[2 * i] = static_cast<uint8_t>(data);
        alternate[2 * i + 1] = static_cast<uint8_t>(data >> 8);
    }
    if ((alternate[0] & 1) != 0) {
        GEMRA_DEBUG("%s: Ignoring Alternate Mac Address with MC bit set\n", __func__);
        return GEMRA_SUCCESS;
    }
    hw->mac.ops.rar_set(hw, alternate, 0);
    return GEMRA_SUCCESS;
}

uint32_t gemra_hash_mc_addr_generic(gemra_hw* hw, const uint8_t* addr)
{
    GEMRA_TRACE();
    const uint32_t mask = hw->mac.mta_reg_count * 32u - 1;
    uint32_t shift = 4;
    for (uint32_t s = 1; s <= 3; s++) {
        if ((mask >> s) == 0xFF) {
            shift = s;
            break;
        }
    }
    static constexpr uint32_t FILTER_SHIFT[] = {0, 1, 2, 4};
    shift += FILTER_SHIFT[hw->mac.mc_filter_type & 3];
    return mask & ((uint32_t{addr[4]} >> (8 - shift)) | (uint32_t{addr[5]} << shift));
}

void gemra_update_mc_addr_list_generic(gemra_hw* hw, uint8_t* list, uint32_t count)
{
    GEMRA_TRACE();
    std::memset(hw->mac.mta_shadow, 0, sizeof(hw->mac.mta_shadow));
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t hash = gemra_hash_mc_addr_generic(hw, list + 6 * i);
        hw->mac.mta_shadow[(hash >> 5) & (hw->mac.mta_reg_count - 1u)] |= 1u << (hash & 31);
    }
    for (int32_t i = hw->mac.mta_reg_count - 1; i >= 0; i--) {
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_MTA, static_cast<uint32_t>(i), hw->mac.mta_shadow[i]);
    }
    GEMRA_WRITE_FLUSH(hw);
}

void gemra_clear_vfta_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    for (uint32_t i = 0; i < VFTA_ENTRIES; i++) {
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_VFTA, i, 0);
        GEMRA_WRITE_FLUSH(hw);
    }
}

void gemra_write_vfta_generic(gemra_hw* hw, uint32_t index, uint32_t value)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG_ARRAY(hw, GEMRA_VFTA, index, value);
    GEMRA_WRITE_FLUSH(hw);
}

void gemra_config_collision_dist_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t tctl = GEMRA_READ_REG(hw, REG_TCTL) & ~TCTL_COLD_MASK;
    GEMRA_WRITE_REG(hw, REG_TCTL, tctl | COLLISION_DISTANCE << TCTL_COLD_SHIFT);
    GEMRA_WRITE_FLUSH(hw);
}

void gemra_clear_hw_cntrs_base_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    for (uint32_t reg : STATISTICS_BASE) {
        GEMRA_READ_REG(hw, reg);
    }
}

void gemra_set_lan_id_multi_port_pcie(gemra_hw* hw)
{
    hw->bus.func = static_cast<uint16_t>((GEMRA_READ_REG(hw, GEMRA_STATUS) >> GEMRA_STATUS_FUNC_SHIFT) & 3);
}

void gemra_set_lan_id_single_port(gemra_hw* hw) { hw->bus.func = 0; }

// ---- flow control and link set-up ----

int32_t gemra_set_default_fc_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t offset = NVM_INIT_CONTROL2;
    if (hw->mac.type == gemra_mac_kavro && hw->bus.func != 0) {
        offset = static_cast<uint16_t>(0x40 * hw->bus.func + 0x4F);
    }
    uint16_t word = 0;
    const int32_t status = gemra_read_nvm(hw, offset, 1, &word);
    if (status != GEMRA_SUCCESS) {
        hw->fc.requested_mode = gemra_fc_full;
        return status;
    }
    switch ((word >> 12) & 3) {
    case 0:
        hw->fc.requested_mode = gemra_fc_none;
        break;
    case 2:
        hw->fc.requested_mode = gemra_fc_tx_pause;
        break;
    default:
        hw->fc.requested_mode = gemra_fc_full;
        break;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_set_fc_watermarks_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t low = 0;
    uint32_t high = 0;
    if ((hw->fc.current_mode & gemra_fc_tx_pause) != 0) {
        low = hw->fc.low_water | (hw->fc.send_xon ? FCRTL_XONE : 0);
        high = hw->fc.high_water;
    }
    GEMRA_WRITE_REG(hw, REG_FCRTL, low);
    GEMRA_WRITE_REG(hw, REG_FCRTH, high);
    return GEMRA_SUCCESS;
}

int32_t gemra_setup_link_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0) {
        return GEMRA_SUCCESS;
    }
    if (hw->fc.requested_mode == gemra_fc_default) {
        if (hw->mac.type == gemra_mac_jesko) {
            hw->fc.requested_mode = gemra_fc_full;
        } else if (const int32_t status = gemra_set_default_fc_generic(hw); status != GEMRA_SUCCESS) {
            return status;
        }
    }
    hw->fc.current_mode = hw->fc.requested_mode;
    GEMRA_DEBUG("%s: After fix-ups FlowControl is now = %x\n", __func__, hw->fc.current_mode);
    const int32_t status = hw->mac.ops.setup_physical_link(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_DEBUG("%s: Initializing the Flow Control address, type and timer regs\n", __func__);
    GEMRA_WRITE_REG(hw, REG_FCT, 0x8808);
    GEMRA_WRITE_REG(hw, REG_FCAH, 0x0100);
    GEMRA_WRITE_REG(hw, REG_FCAL, 0x00C28001);
    GEMRA_WRITE_REG(hw, REG_FCTTV, hw->fc.pause_time);
    return gemra_set_fc_watermarks_generic(hw);
}

int32_t gemra_force_mac_fc_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    GEMRA_DEBUG("%s: hw->fc.current_mode = %u\n", __func__, hw->fc.current_mode);
    switch (hw->fc.current_mode) {
    case gemra_fc_none:
        ctrl &= ~(CTRL_TFCE | CTRL_RFCE);
        break;
    case gemra_fc_rx_pause:
        ctrl = (ctrl & ~CTRL_TFCE) | CTRL_RFCE;
        break;
    case gemra_fc_tx_pause:
        ctrl = (ctrl & ~CTRL_RFCE) | CTRL_TFCE;
        break;
    case gemra_fc_full:
        ctrl |= CTRL_TFCE | CTRL_RFCE;
        break;
    default:
        GEMRA_DEBUG("%s: Flow control param set incorrectly\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    return GEMRA_SUCCESS;
}

int32_t gemra_get_speed_and_duplex_copper_generic(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    GEMRA_TRACE();
    const uint32_t status = GEMRA_READ_REG(hw, GEMRA_STATUS);
    if ((status & STATUS_SPEED_1000) != 0) {
        if (hw->mac.type == gemra_mac_jesko && (status & STATUS_SPEED_2500) != 0) {
            *speed = 2500;
            GEMRA_DEBUG("%s: 2500 Mbs, ", __func__);
        } else {
            *speed = 1000;
            GEMRA_DEBUG("%s: 1000 Mbs, ", __func__);
        }
    } else if ((status & STATUS_SPEED_100) != 0) {
        *speed = 100;
        GEMRA_DEBUG("%s: 100 Mbs, ", __func__);
    } else {
        *speed = 10;
        GEMRA_DEBUG("%s: 10 Mbs, ", __func__);
    }
    const bool full = (status & STATUS_FD) != 0;
    *duplex = full ? 2 : 1;
    GEMRA_DEBUG(full ? "%s: Full Duplex\n" : "%s: Half Duplex\n", __func__);
    return GEMRA_SUCCESS;
}

// ---- semaphore and reset waits ----

int32_t gemra_get_hw_semaphore_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t poll = 0;
    for (; poll < HW_SEMAPHORE_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, REG_SWSM) & SWSM_SMBI) == 0) {
            break;
        }
        usec_delay(50);
    }
    if (poll == HW_SEMAPHORE_POLLS) {
        GEMRA_DEBUG("%s: Driver can't access device - SMBI bit is set.\n", __func__);
        return GEMRA_ERR_NVM;
    }
    for (poll = 0; poll < HW_SEMAPHORE_POLLS; poll++) {
        GEMRA_WRITE_REG(hw, REG_SWSM, GEMRA_READ_REG(hw, REG_SWSM) | SWSM_SWESMBI);
        if ((GEMRA_READ_REG(hw, REG_SWSM) & SWSM_SWESMBI) != 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(50);
    }
    gemra_put_hw_semaphore_generic(hw);
    GEMRA_DEBUG("%s: Driver can't access the NVM\n", __func__);
    return GEMRA_ERR_NVM;
}

void gemra_put_hw_semaphore_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, REG_SWSM, GEMRA_READ_REG(hw, REG_SWSM) & ~(SWSM_SMBI | SWSM_SWESMBI));
}

int32_t gemra_get_auto_rd_done_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    for (uint32_t poll = 0; poll < AUTO_READ_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_AUTO_RD) != 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(1);
    }
    GEMRA_DEBUG("%s: Auto read by HW from NVM has not completed.\n", __func__);
    return GEMRA_ERR_RESET;
}

int32_t gemra_disable_pcie_primary_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->bus.type != gemra_bus_type_pci_express) {
        return GEMRA_SUCCESS;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_CTRL_PRIMARY_DISABLE);
    for (uint32_t poll = 0; poll < PRIMARY_DISABLE_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, GEMRA_STATUS) & STATUS_PRIMARY_ENABLE) == 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(100);
    }
    GEMRA_DEBUG("%s: Primary requests are pending.\n", __func__);
    return GEMRA_ERR_PRIMARY_REQUESTS_PENDING;
}

int32_t gemra_write_8bit_ctrl_reg_generic(gemra_hw* hw, uint32_t reg, uint32_t offset, uint8_t data)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, reg, offset << 8 | data);
    for (uint32_t poll = 0; poll < CTRL_REG_POLLS; poll++) {
        usec_delay(5);
        if ((GEMRA_READ_REG(hw, reg) & (1u << 31)) != 0) {
            return GEMRA_SUCCESS;
        }
    }
    GEMRA_DEBUG("%s: Reg %08x did not indicate ready\n", __func__, reg);
    return GEMRA_ERR_PHY;
}

// ---- LEDs ----

int32_t gemra_valid_led_default_generic(gemra_hw* hw, uint16_t* data)
{
    GEMRA_TRACE();
    if (gemra_read_nvm(hw, NVM_ID_LED_SETTINGS, 1, data) != GEMRA_SUCCESS || *data == 0 || *data == 0xFFFF) {
        *data = ID_LED_DEFAULT;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_id_led_init_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t word = 0;
    const int32_t status = hw->nvm.ops.valid_led_default(hw, &word);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    hw->mac.ledctl_default = GEMRA_READ_REG(hw, REG_LEDCTL);
    hw->mac.ledctl_mode1 = hw->mac.ledctl_default;
    hw->mac.ledctl_mode2 = hw->mac.ledctl_default;
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t value = (word >> (4 * i)) & 0xF;
        const uint32_t shift = 8 * i;
        const auto put = [&](uint32_t& mode, uint32_t byte) { mode = (mode & ~(0xFFu << shift)) | byte << shift; };
        if (value >= 4 && value <= 6) {
            put(hw->mac.ledctl_mode1, 0x0E);
        } else if (value >= 7 && value <= 9) {
            put(hw->mac.ledctl_mode1, 0x0F);
        }
        if (value == 2 || value == 5 || value == 8) {
            put(hw->mac.ledctl_mode2, 0x0E);
        } else if (value == 3 || value == 6 || value == 9) {
            put(hw->mac.ledctl_mode2, 0x0F);
        }
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_setup_led_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.ops.setup_led != gemra_setup_led_generic) {
        return GEMRA_ERR_CONFIG;
    }
    if (IsFiber(hw)) {
        const uint32_t ledctl = GEMRA_READ_REG(hw, REG_LEDCTL);
        hw->mac.ledctl_default = ledctl;
        GEMRA_WRITE_REG(hw, REG_LEDCTL, (ledctl & ~0xCFu) | 0x0F);
    } else if (IsCopper(hw)) {
        GEMRA_WRITE_REG(hw, REG_LEDCTL, hw->mac.ledctl_mode1);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_cleanup_led_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, REG_LEDCTL, hw->mac.ledctl_default);
    return GEMRA_SUCCESS;
}

int32_t gemra_blink_led_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t ledctl = 0x8E;
    if (!IsFiber(hw)) {
        ledctl = hw->mac.ledctl_mode2;
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t shift = 8 * i;
            const uint32_t mode = (hw->mac.ledctl_mode2 >> shift) & 0x0F;
            const bool inverted = ((hw->mac.ledctl_default >> shift) & 0x40) != 0;
            if (mode == 0x0E || (mode == 0x0F && inverted)) {
                ledctl = (ledctl & ~(0x0Fu << shift)) | (0x0Eu | 0x80u) << shift;
            }
        }
    }
    GEMRA_WRITE_REG(hw, REG_LEDCTL, ledctl);
    return GEMRA_SUCCESS;
}

int32_t gemra_led_on_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (IsFiber(hw)) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, (GEMRA_READ_REG(hw, GEMRA_CTRL) & ~CTRL_SWDPIN0) | CTRL_SWDPIO0);
    } else if (IsCopper(hw)) {
        GEMRA_WRITE_REG(hw, REG_LEDCTL, hw->mac.ledctl_mode2);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_led_off_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (IsFiber(hw)) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_SWDPIN0 | CTRL_SWDPIO0);
    } else if (IsCopper(hw)) {
        GEMRA_WRITE_REG(hw, REG_LEDCTL, hw->mac.ledctl_mode1);
    }
    return GEMRA_SUCCESS;
}

// ---- MDI settings ----

int32_t gemra_validate_mdi_setting_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!hw->mac.autoneg && (hw->phy.mdix == 0 || hw->phy.mdix == 3)) {
        GEMRA_DEBUG("%s: Invalid MDI setting detected\n", __func__);
        hw->phy.mdix = 1;
        return GEMRA_ERR_CONFIG;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_validate_mdi_setting_crossover_generic(gemra_hw*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}

// ---- base routines of the femar generations ----

namespace {

uint16_t PhySemaphoreOf(const gemra_hw* hw)
{
    static constexpr uint16_t MASKS[] = {0x02, 0x04, 0x20, 0x40};
    return MASKS[hw->bus.func & 3];
}

}  // namespace

int32_t gemra_acquire_phy_base(gemra_hw* hw)
{
    GEMRA_TRACE();
    return hw->mac.ops.acquire_swfw_sync != nullptr ? hw->mac.ops.acquire_swfw_sync(hw, PhySemaphoreOf(hw))
                                                    : GEMRA_SUCCESS;
}

void gemra_release_phy_base(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.ops.release_swfw_sync != nullptr) {
        hw->mac.ops.release_swfw_sync(hw, PhySemaphoreOf(hw));
    }
}

int32_t gemra_init_hw_base(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    GEMRA_DEBUG("%s: Zeroing the MTA\n", __func__);
    for (uint32_t i = 0; i < hw->mac.mta_reg_count; i++) {
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_MTA, i, 0);
    }
    GEMRA_DEBUG("%s: Zeroing the UTA\n", __func__);
    for (uint32_t i = 0; i < hw->mac.uta_reg_count; i++) {
        GEMRA_WRITE_REG_ARRAY(hw, REG_UTA, i, 0);
    }
    const int32_t status = gemra_setup_link(hw);
    gemra_clear_hw_cntrs(hw);
    return status;
}

// The PHY stays powered while manageability passes traffic through or blocks its reset.
void gemra_power_down_phy_copper_base(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.check_reset_block != nullptr && !gemra_enable_mng_pass_thru(hw) &&
        hw->phy.ops.check_reset_block(hw) == GEMRA_SUCCESS) {
        gemra_power_down_phy_copper(hw);
    }
}
