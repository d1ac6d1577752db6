// The chipset-LAN generations' MAC side: the family's slot set-up per generation, the
// software flag in EXTCNF_CTRL that guards the PHY and the shared registers against the
// chipset's firmware, the manageability and PHY-reset checks, the MAC reset, LEDs,
// shared receive addresses, counters and the buffer-flush timer; the link and PHY
// operations it installs are in gemra_veldalan_link and gemra_veldalan_phy.
#include <initializer_list>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_veldalan.h"
#include "adapters/module0/gemra_veldalan_link.h"
#include "adapters/module0/gemra_veldalan_phy.h"

namespace {

constexpr uint32_t REG_TCTL = 0x0400;
constexpr uint32_t REG_ICR = 0x00C0;
constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t REG_PBA = 0x1000;
constexpr uint32_t REG_PBS = 0x1008;
constexpr uint32_t REG_FEXTNVM3 = 0x003C;
constexpr uint32_t REG_RAICC = 0x5F50;
constexpr uint32_t REG_KABGTXD = 0x3004;
constexpr uint32_t REG_FFLT_DBG = 0x00F0;
constexpr uint32_t REG_SHRA_TRUBO = 0x5438;
constexpr uint32_t REG_SHRA_SKEL = 0x5408;

constexpr uint32_t CTRL_RESET = 1u << 26;
constexpr uint32_t CTRL_PHY_RESET = 1u << 31;
constexpr uint32_t STATUS_LINK_UP = 1u << 1;
constexpr uint32_t EXTCNF_CTRL_SWFLAG = 1u << 5;
constexpr uint32_t EXTCNF_CTRL_GATE_PHY_CFG = 1u << 7;
constexpr uint32_t FWSM_FW_VALID = 1u << 15;
constexpr uint32_t FWSM_MODE_MASK = 0x7u << 1;
constexpr uint32_t FWSM_MODE_IAMT = 0x2u << 1;
constexpr uint32_t FWSM_MODE_BIT2 = 1u << 2;
constexpr uint32_t FWSM_RESET_ALLOWED = 1u << 6;
constexpr uint32_t FWSM_LOCK_SHIFT = 7;
constexpr uint32_t FWSM_LOCK_MASK = 0x7;
constexpr uint32_t FEXTNVM3_PHY_CFG_COUNTER_MASK = 0x3u << 26;
constexpr uint32_t FEXTNVM3_PHY_CFG_COUNTER_50MS = 0x2u << 26;
constexpr uint32_t KABGTXD_BITS = (1u << 16) | (1u << 18);
constexpr uint32_t RAH_VALID = 1u << 31;

constexpr uint32_t SWFLAG_FREE_POLLS = 100;
constexpr uint32_t SWFLAG_TAKEN_POLLS = 1000;
constexpr uint32_t RESET_BLOCK_READS = 31;
constexpr uint32_t PHY_ID_READS = 100;

constexpr uint16_t NVM_K1_CONFIG = 0x1B;
constexpr uint32_t PHY_LED_CONFIG = 768 * 32 + 30;
constexpr uint32_t PHY_YALT_LED = 27;
constexpr uint32_t PHY_STATS_PAGE = 778;
constexpr uint16_t LED_ON = 0x02;
constexpr uint16_t LED_OFF = 0x0A;

using TYPE = gemra_mac_type;
bool Is(const gemra_hw* hw, TYPE type) { return hw->mac.type == type; }
bool From(const gemra_hw* hw, TYPE type) { return hw->mac.type >= type; }

// ---- LEDs ----

int32_t LedYaltOrControl(gemra_hw* hw, uint16_t yalt, uint32_t control)
{
    if (hw->phy.type == gemra_phy_yalt) {
        return hw->phy.ops.write_reg(hw, PHY_YALT_LED, yalt);
    }
    GEMRA_WRITE_REG(hw, REG_LEDCTL, control);
    return GEMRA_SUCCESS;
}
int32_t gemra_cleanup_led_veldalan(gemra_hw* hw) { return LedYaltOrControl(hw, 0x0000, hw->mac.ledctl_default); }
int32_t gemra_led_on_veldalan(gemra_hw* hw) { return LedYaltOrControl(hw, 0x0027, hw->mac.ledctl_mode2); }
int32_t gemra_led_off_veldalan(gemra_hw* hw) { return LedYaltOrControl(hw, 0x0026, hw->mac.ledctl_mode1); }

int32_t gemra_id_led_init_trublan(gemra_hw* hw)
{
    uint16_t word = 0;
    const int32_t status = hw->nvm.ops.valid_led_default(hw, &word);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    gemra_mac_info& mac = hw->mac;
    mac.ledctl_default = GEMRA_READ_REG(hw, REG_LEDCTL);
    uint32_t mode1 = mac.ledctl_default;
    uint32_t mode2 = mac.ledctl_default;
    for (uint32_t led = 0; led < 4; led++) {
        const uint32_t code = (word >> (4 * led)) & 0xF;
        const uint32_t shift = 5 * led;
        const auto put = [&](uint32_t& mode, uint32_t value) { mode = (mode & ~(0x1Fu << shift)) | value << shift; };
        if (code == 4 || code == 5 || code == 6) {
            put(mode1, LED_ON);
        } else if (code == 7 || code == 8 || code == 9) {
            put(mode1, LED_OFF);
        }
        if (code == 2 || code == 5 || code == 8) {
            put(mode2, LED_ON);
        } else if (code == 3 || code == 6 || code == 9) {
            put(mode2, LED_OFF);
        }
    }
    mac.ledctl_mode1 = mode1;
    mac.ledctl_mode2 = mode2;
    return GEMRA_SUCCESS;
}

int32_t gemra_setup_led_trublan(gemra_hw* hw)
{
    return hw->phy.ops.write_reg(hw, PHY_LED_CONFIG, static_cast<uint16_t>(hw->mac.ledctl_mode1));
}
int32_t gemra_cleanup_led_trublan(gemra_hw* hw)
{
    return hw->phy.ops.write_reg(hw, PHY_LED_CONFIG, static_cast<uint16_t>(hw->mac.ledctl_default));
}
// Without link, a field that blinks on activity shows the opposite state.
int32_t LedTrublan(gemra_hw* hw, uint32_t mode)
{
    if ((GEMRA_READ_REG(hw, GEMRA_STATUS) & STATUS_LINK_UP) == 0) {
        for (uint32_t led = 0; led < 3; led++) {
            const uint32_t shift = 5 * led;
            if (((mode >> shift) & 0x7) == LED_ON) {
                mode ^= 0x8u << shift;
            }
        }
    }
    return hw->phy.ops.write_reg(hw, PHY_LED_CONFIG, static_cast<uint16_t>(mode));
}
int32_t gemra_led_on_trublan(gemra_hw* hw) { return LedTrublan(hw, hw->mac.ledctl_mode2); }
int32_t gemra_led_off_trublan(gemra_hw* hw) { return LedTrublan(hw, hw->mac.ledctl_mode1); }

// ---- shared receive addresses ----

// One shared receive address under the software flag, read back; Shra is its low
// register, Locked tells the message a different read-back gives.
int32_t WriteSharedAddress(gemra_hw* hw, uint32_t shra, uint32_t low, uint32_t high, uint32_t index, bool message)
{
    if (gemra_acquire_swflag_veldalan(hw) != GEMRA_SUCCESS) {
        return GEMRA_ERR_CONFIG;
    }
    GEMRA_WRITE_REG(hw, shra, low);
    GEMRA_WRITE_FLUSH(hw);
    GEMRA_WRITE_REG(hw, shra + 4, high);
    GEMRA_WRITE_FLUSH(hw);
    gemra_release_swflag_veldalan(hw);
    if (GEMRA_READ_REG(hw, shra) == low && GEMRA_READ_REG(hw, shra + 4) == high) {
        return GEMRA_SUCCESS;
    }
    if (message) {
        GEMRA_DEBUG("%s: SHRA[%d] might be locked by UMK - FWSM=0x%8.8x\n", "gemra_rar_set_trubolan", index - 1,
                    GEMRA_READ_REG(hw, REG_FWSM));
    }
    return GEMRA_ERR_CONFIG;
}

int32_t RarSet(gemra_hw* hw, const uint8_t* addr, uint32_t index, bool skel, const char* caller)
{
    const uint32_t low = addr[0] | addr[1] << 8 | addr[2] << 16 | static_cast<uint32_t>(addr[3]) << 24;
    uint32_t high = addr[4] | addr[5] << 8;
    if (low != 0 || high != 0) {
        high |= RAH_VALID;
    }
    if (index == 0) {
        GEMRA_WRITE_REG(hw, GEMRA_RA, low);
        GEMRA_WRITE_FLUSH(hw);
        GEMRA_WRITE_REG(hw, GEMRA_RA + 4, high);
        GEMRA_WRITE_FLUSH(hw);
        return GEMRA_SUCCESS;
    }
    bool allowed = index < hw->mac.rar_entry_count;
    if (allowed && skel) {
        const uint32_t locked = (GEMRA_READ_REG(hw, REG_FWSM) >> FWSM_LOCK_SHIFT) & FWSM_LOCK_MASK;
        allowed = locked == 0 || (locked != 1 && index <= locked);
    }
    const uint32_t shra = (skel ? REG_SHRA_SKEL : REG_SHRA_TRUBO) + 8 * (index - 1);
    if (allowed && WriteSharedAddress(hw, shra, low, high, index, !skel) == GEMRA_SUCCESS) {
        return GEMRA_SUCCESS;
    }
    GEMRA_DEBUG("%s: Failed to write receive address at index %d\n", caller, index);
    return GEMRA_ERR_CONFIG;
}

}  // namespace

// ---- set-up ----

int32_t gemra_init_function_pointers_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->mac.ops.init_params = gemra_init_mac_params_veldalan;
    hw->nvm.ops.init_params = gemra_init_nvm_params_veldalan;
    hw->phy.ops.init_params =
        hw->mac.type <= gemra_mac_velda_c ? gemra_init_phy_params_veldalan : gemra_init_phy_params_trublan;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_mac_params_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    hw->phy.media_type = gemra_media_type_copper;
    mac.mta_reg_count = 32;
    mac.rar_entry_count = Is(hw, gemra_mac_velda) ? 6 : Is(hw, gemra_mac_trubo) ? 5 : From(hw, gemra_mac_trub_skel) ? 12 : 7;
    mac.adaptive_ifs = true;
    mac.has_fwsm = true;
    mac.asf_firmware_present = true;
    mac.arc_subsystem_valid = false;
    gemra_mac_operations& ops = mac.ops;
    ops.get_bus_info = gemra_get_bus_info_veldalan;
    ops.set_lan_id = gemra_set_lan_id_single_port;
    ops.reset_hw = gemra_reset_hw_veldalan;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    ops.clear_hw_cntrs = gemra_clear_hw_cntrs_veldalan;
    ops.get_link_up_info = gemra_get_link_up_info_veldalan;
    ops.init_hw = gemra_init_hw_veldalan;
    ops.setup_link = gemra_setup_link_veldalan;
    ops.setup_physical_link =
        From(hw, gemra_mac_trub_skel) ? gemra_setup_copper_link_trub_skel : gemra_setup_copper_link_veldalan;
    ops.check_for_link = gemra_check_for_copper_link_veldalan;
    if (mac.type <= gemra_mac_velda_c) {
        ops.check_mng_mode = gemra_check_mng_mode_veldalan;
        ops.id_led_init = gemra_id_led_init_generic;
        ops.blink_led = gemra_blink_led_generic;
        ops.setup_led = gemra_setup_led_generic;
        ops.cleanup_led = gemra_cleanup_led_veldalan;
        ops.led_on = gemra_led_on_veldalan;
        ops.led_off = gemra_led_off_veldalan;
        hw->dev_spec.veldalan.trvk_lock_loss_workaround_enabled = Is(hw, gemra_mac_velda) ? 1 : 0;
    } else {
        ops.check_mng_mode = gemra_check_mng_mode_trublan;
        ops.id_led_init = gemra_id_led_init_trublan;
        ops.setup_led = gemra_setup_led_trublan;
        ops.cleanup_led = gemra_cleanup_led_trublan;
        ops.led_on = gemra_led_on_trublan;
        ops.led_off = gemra_led_off_trublan;
        uint16_t revision = 0;
        gemra_read_pci_cfg(hw, 8, &revision);
        hw->revision_id = static_cast<uint8_t>(From(hw, gemra_mac_trub_drel) ? revision & 0xFF : revision & 0xF);
    }
    if (Is(hw, gemra_mac_trubo)) {
        ops.rar_set = gemra_rar_set_trubolan;
    }
    if (From(hw, gemra_mac_trubo)) {
        ops.update_mc_addr_list = gemra_update_mc_addr_list_trubolan;
    }
    if (From(hw, gemra_mac_trub_skel)) {
        ops.rar_set = gemra_rar_set_trub_skel;
        ops.set_obff_timer = gemra_set_obff_timer_trub_skel;
    }
    mac.fpga_platform = hw->device_id == 0xF0FC || hw->device_id == 0xF0FD;
    return GEMRA_SUCCESS;
}

namespace {

bool VeldaPhy(uint32_t Type) { return Type == gemra_phy_jv || Type == gemra_phy_yalt || Type == gemra_phy_wosk_3; }

// The PHY slots both parameter sets install; Identify then finds the PHY.
void InstallPhySlots(gemra_hw* hw)
{
    gemra_phy_info& phy = hw->phy;
    phy.addr = 1;
    phy.reset_delay_us = 100;
    phy.ops.acquire = gemra_acquire_swflag_veldalan;
    phy.ops.release = gemra_release_swflag_veldalan;
    phy.ops.check_reset_block = gemra_check_reset_block_veldalan;
    phy.ops.get_cfg_done = gemra_get_cfg_done_veldalan;
    phy.ops.power_up = gemra_power_up_phy_copper;
    phy.ops.power_down = gemra_power_down_phy_copper_veldalan;
    phy.ops.reset = gemra_phy_hw_reset_veldalan;
}

}  // namespace

int32_t gemra_init_phy_params_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    InstallPhySlots(hw);
    hw->phy.ops.set_d0_lplu_state = gemra_set_d0_lplu_state_veldalan;
    hw->phy.ops.set_d3_lplu_state = gemra_set_d3_lplu_state_veldalan;
    hw->phy.ops.read_reg = gemra_read_phy_reg_wosk;
    hw->phy.ops.write_reg = gemra_write_phy_reg_wosk;
    int32_t status = gemra_determine_phy_address(hw);
    if (status != GEMRA_SUCCESS) {
        hw->phy.ops.read_reg = gemra_read_phy_reg_jv;
        hw->phy.ops.write_reg = gemra_write_phy_reg_jv;
        status = gemra_determine_phy_address(hw);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Cannot determine PHY addr. Erroring out\n", __func__);
            return status;
        }
    }
    // A PHY still coming up answers with an identifier nobody knows for a while.
    uint32_t type = gemra_get_phy_type_from_id(hw->phy.id);
    for (uint32_t read = 1; read < PHY_ID_READS && type == gemra_phy_undefined; read++) {
        msec_delay(1);
        if ((status = gemra_get_phy_id(hw)) != GEMRA_SUCCESS) {
            return status;
        }
        type = gemra_get_phy_type_from_id(hw->phy.id);
    }
    if (!VeldaPhy(type)) {
        return GEMRA_ERR_PHY;
    }
    hw->phy.type = type;
    hw->phy.autoneg_mask = type == gemra_phy_yalt ? 0x0F : 0x2F;
    if (type == gemra_phy_wosk_3) {
        hw->phy.ops.read_reg_locked = gemra_read_phy_reg_wosk_locked;
        hw->phy.ops.write_reg_locked = gemra_write_phy_reg_wosk_locked;
    } else if (type == gemra_phy_jv) {
        hw->phy.ops.read_reg = gemra_read_phy_reg_jv;
        hw->phy.ops.write_reg = gemra_write_phy_reg_jv;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_trublan(gemra_hw* hw)
{
    GEMRA_TRACE();
    InstallPhySlots(hw);
    gemra_phy_info& phy = hw->phy;
    phy.autoneg_mask = 0x2F;
    phy.id = 0;
    phy.ops.set_page = gemra_set_page_wosk;
    phy.ops.read_reg = gemra_read_phy_reg_wz;
    phy.ops.read_reg_locked = gemra_read_phy_reg_wz_locked;
    phy.ops.read_reg_page = gemra_read_phy_reg_page_wz;
    phy.ops.write_reg = gemra_write_phy_reg_wz;
    phy.ops.write_reg_locked = gemra_write_phy_reg_wz_locked;
    phy.ops.write_reg_page = gemra_write_phy_reg_page_wz;
    phy.ops.set_d0_lplu_state = gemra_set_lplu_state_trublan;
    phy.ops.set_d3_lplu_state = gemra_set_lplu_state_trublan;
    if (Is(hw, gemra_mac_trub_g8)) {
        phy.retry_count = 2;
    }
    int32_t status = gemra_init_phy_workarounds_trublan(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (phy.id == 0) {
        // Type 22 tries the normal MDIO speed first; the others need the slow one.
        if (Is(hw, gemra_mac_trub)) {
            if ((status = gemra_get_phy_id(hw)) != GEMRA_SUCCESS) {
                return status;
            }
        }
        if (!Is(hw, gemra_mac_trub) || phy.id == 0 || phy.id == 0xFFFFFFF0) {
            if ((status = gemra_set_mdio_slow_mode_wz(hw)) != GEMRA_SUCCESS ||
                (status = gemra_get_phy_id(hw)) != GEMRA_SUCCESS) {
                return status;
            }
        }
    }
    const uint32_t type = gemra_get_phy_type_from_id(phy.id);
    if (type != gemra_phy_giske && type != gemra_phy_gipru && type != gemra_phy_givon && type != gemra_phy_jarnu) {
        return GEMRA_ERR_PHY;
    }
    phy.type = type;
    return GEMRA_SUCCESS;
}

// ---- the software flag and the firmware's checks ----

int32_t gemra_acquire_swflag_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mutex_acquire();
    uint32_t control = 0;
    uint32_t poll = 0;
    for (; poll < SWFLAG_FREE_POLLS; poll++) {
        control = GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL);
        if ((control & EXTCNF_CTRL_SWFLAG) == 0) {
            break;
        }
        msec_delay(1);
    }
    if (poll == SWFLAG_FREE_POLLS) {
        GEMRA_DEBUG("%s: SW has already locked the resource.\n", __func__);
        gemra_mutex_release();
        return GEMRA_ERR_CONFIG;
    }
    GEMRA_WRITE_REG(hw, GEMRA_EXTCNF_CTRL, control | EXTCNF_CTRL_SWFLAG);
    for (poll = 0; poll < SWFLAG_TAKEN_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL) & EXTCNF_CTRL_SWFLAG) != 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(1);
    }
    GEMRA_DEBUG("%s: Failed to acquire the semaphore, FW or HW has it: FWSM=0x%8.8x EXTCNF_CTRL=0x%8.8x)\n", __func__,
                GEMRA_READ_REG(hw, REG_FWSM), GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL));
    GEMRA_WRITE_REG(hw, GEMRA_EXTCNF_CTRL, GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL) & ~EXTCNF_CTRL_SWFLAG);
    gemra_mutex_release();
    return GEMRA_ERR_CONFIG;
}

void gemra_release_swflag_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t control = GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL);
    if ((control & EXTCNF_CTRL_SWFLAG) != 0) {
        GEMRA_WRITE_REG(hw, GEMRA_EXTCNF_CTRL, control & ~EXTCNF_CTRL_SWFLAG);
    } else {
        GEMRA_DEBUG("%s: Semaphore unexpectedly released by sw/fw/hw\n", __func__);
    }
    gemra_mutex_release();
}

bool gemra_check_mng_mode_veldalan(gemra_hw* hw)
{
    const uint32_t fwsm = GEMRA_READ_REG(hw, REG_FWSM);
    return (fwsm & FWSM_FW_VALID) != 0 && (fwsm & FWSM_MODE_MASK) == FWSM_MODE_IAMT;
}

bool gemra_check_mng_mode_trublan(gemra_hw* hw)
{
    const uint32_t fwsm = GEMRA_READ_REG(hw, REG_FWSM);
    return (fwsm & FWSM_FW_VALID) != 0 && (fwsm & FWSM_MODE_BIT2) != 0;
}

int32_t gemra_check_reset_block_veldalan(gemra_hw* hw)
{
    if (hw->phy.reset_disable) {
        return GEMRA_BLK_PHY_RESET;
    }
    for (uint32_t read = 0; read < RESET_BLOCK_READS; read++) {
        if (read != 0) {
            msec_delay(10);
        }
        if ((GEMRA_READ_REG(hw, REG_FWSM) & FWSM_RESET_ALLOWED) != 0) {
            return GEMRA_SUCCESS;
        }
    }
    return GEMRA_BLK_PHY_RESET;
}

// ---- bus, addresses, counters, timers ----

int32_t gemra_get_bus_info_veldalan(gemra_hw* hw)
{
    hw->bus.type = gemra_bus_type_pci_express;
    hw->bus.width = 1;  // one lane
    hw->bus.func = 0;
    return GEMRA_SUCCESS;
}

int32_t gemra_rar_set_trubolan(gemra_hw* hw, const uint8_t* addr, uint32_t index)
{
    return RarSet(hw, addr, index, false, __func__);
}

int32_t gemra_rar_set_trub_skel(gemra_hw* hw, const uint8_t* addr, uint32_t index)
{
    return RarSet(hw, addr, index, true, __func__);
}

void gemra_clear_hw_cntrs_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_clear_hw_cntrs_base_generic(hw);
    for (uint32_t reg : {0x4004u, 0x400Cu, 0x4034u, 0x403Cu, 0x40F8u, 0x40FCu, 0x40B4u, 0x40B8u, 0x40BCu, 0x4100u,
                         0x4124u}) {
        GEMRA_READ_REG(hw, reg);
    }
    const uint32_t type = hw->phy.type;
    if (type != gemra_phy_giske && type != gemra_phy_gipru && type != gemra_phy_givon && type != gemra_phy_jarnu) {
        return;
    }
    if (hw->phy.ops.acquire(hw) != GEMRA_SUCCESS) {
        return;
    }
    if (hw->phy.ops.set_page(hw, static_cast<uint16_t>(PHY_STATS_PAGE << 5)) == GEMRA_SUCCESS) {
        for (uint32_t reg = 16; reg <= 30; reg++) {
            if (reg != 22) {
                uint16_t value = 0;
                hw->phy.ops.read_reg_page(hw, PHY_STATS_PAGE * 32 + reg, &value);
            }
        }
    }
    hw->phy.ops.release(hw);
}

int32_t gemra_set_obff_timer_trub_skel(gemra_hw* hw, uint32_t timer)
{
    const uint32_t value = (timer & 0xFFFFF) * 256 / 1000;
    GEMRA_WRITE_REG(hw, REG_FFLT_DBG, (GEMRA_READ_REG(hw, REG_FFLT_DBG) & 0xFFFF) | value << 16);
    return GEMRA_SUCCESS;
}

// ---- reset ----

int32_t gemra_reset_hw_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (gemra_disable_pcie_primary(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: PCI-E Primary disable polling has failed.\n", __func__);
    }
    GEMRA_DEBUG("%s: Masking off all interrupts\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, 0);
    GEMRA_WRITE_REG(hw, REG_TCTL, 0x8);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(10);
    if (Is(hw, gemra_mac_velda)) {
        GEMRA_WRITE_REG(hw, REG_PBA, 8);
        GEMRA_WRITE_REG(hw, REG_PBS, 16);
    }
    if (Is(hw, gemra_mac_trub)) {
        uint16_t word = 0;
        const int32_t status = hw->nvm.ops.read(hw, NVM_K1_CONFIG, 1, &word);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        hw->dev_spec.veldalan.nvm_k1_enabled = word & 0x1;
    }
    uint32_t control = GEMRA_READ_REG(hw, GEMRA_CTRL);
    const bool phy_reset = hw->phy.ops.check_reset_block(hw) == GEMRA_SUCCESS;
    if (phy_reset) {
        control |= CTRL_PHY_RESET;
        if (Is(hw, gemra_mac_trubo) && (GEMRA_READ_REG(hw, REG_FWSM) & FWSM_FW_VALID) == 0) {
            GEMRA_WRITE_REG(hw, GEMRA_EXTCNF_CTRL, GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL) | EXTCNF_CTRL_GATE_PHY_CFG);
        }
    }
    // The reset gives the flag back: it is not released by hand.
    const bool flag = gemra_acquire_swflag_veldalan(hw) == GEMRA_SUCCESS;
    GEMRA_DEBUG("%s: Issuing a global reset to veldalan\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, control | CTRL_RESET);
    msec_delay(20);
    if (Is(hw, gemra_mac_trubo)) {
        GEMRA_WRITE_REG(hw, REG_FEXTNVM3, (GEMRA_READ_REG(hw, REG_FEXTNVM3) & ~FEXTNVM3_PHY_CFG_COUNTER_MASK) |
                                              FEXTNVM3_PHY_CFG_COUNTER_50MS);
    }
    if (flag) {
        gemra_mutex_release();
    }
    if (phy_reset) {
        int32_t status = hw->phy.ops.get_cfg_done(hw);
        if (status == GEMRA_SUCCESS) {
            status = gemra_post_phy_reset_veldalan(hw);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    if (Is(hw, gemra_mac_trub)) {
        GEMRA_WRITE_REG(hw, REG_RAICC, 0x65656565);
    }
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, REG_ICR);
    if (!hw->mac.fpga_platform) {
        GEMRA_WRITE_REG(hw, REG_KABGTXD, GEMRA_READ_REG(hw, REG_KABGTXD) | KABGTXD_BITS);
    }
    return GEMRA_SUCCESS;
}
