// The jesko generation of the `gemra` layer (2.5-gigabit parts with the internal vosh
// PHY): its tables and parameters, reset and hardware initialisation, EEE, LEDs, PHY power
// management, the SWSM semaphore and sync bits, and its Shadow RAM with the commit to
// flash through the firmware or, without valid firmware, through the FLSW registers.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_i2c.h"
#include "adapters/module0/gemra_jesko_link.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_shadow_ram.h"
#include "adapters/module0/gemra_shadow_ram_i.h"

namespace {

constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t REG_PHPM = 0x0E14;
constexpr uint32_t PHPM_SPD_B2B_EN_100_D3 = 1u << 3;  // no 100 Mb/s in D3
constexpr uint32_t PHPM_NO_1000_D0 = 1u << 6;
constexpr uint32_t PHPM_NO_1000_D3 = 1u << 9;
constexpr uint32_t PHPM_NO_2500_D0 = 1u << 11;
constexpr uint32_t PHPM_NO_2500_D3 = 1u << 12;
constexpr uint32_t REG_EEER = 0x0E30;
constexpr uint32_t EEER_LPI_ALL = 0x7u << 16;
constexpr uint32_t REG_EEE_SU = 0x0E34;
constexpr uint32_t EEE_SU_LPI_CLOCK_STOP = 1u << 23;
constexpr uint32_t REG_IPCNFG = 0x0E38;
constexpr uint32_t IPCNFG_EEE_100 = 1u << 2;
constexpr uint32_t IPCNFG_EEE_1000 = 1u << 3;
constexpr uint32_t IPCNFG_EEE_2500 = 1u << 4;
constexpr uint32_t REG_ICR = 0x00C0;
constexpr uint32_t REG_TCTL = 0x0400;
constexpr uint32_t TCTL_PSP = 0x8;
constexpr uint32_t CTRL_DEV_RST = 1u << 26;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t FWSM_FW_VALID = 1u << 15;
constexpr uint32_t REG_FLASH_SECURITY = 0x12114;
constexpr uint32_t FLASH_SECURITY_SW_BLOCKED = 1u << 2;
constexpr uint32_t EECD_ADDR_BITS = 1u << 10;
constexpr uint32_t EECD_SIZE_SHIFT = 11;
constexpr uint32_t EECD_SIZE_MASK = 0xFu << EECD_SIZE_SHIFT;
constexpr uint32_t EECD_SECTOR1_VALID = 1u << 25;
constexpr uint32_t FLSWCTL_CMDV = 1u << 28;
constexpr uint32_t FLSWCTL_DONE = 1u << 30;
constexpr uint32_t FLSW_BURST_LIMIT = 4095;
constexpr int32_t FLSW_INVALID = 16;  // positive: an invalid command or burst count
constexpr uint32_t SEMAPHORE_POLLS = 2000;
constexpr uint16_t SWFW_EEP_SM = 0x1;
constexpr uint32_t SHADOW_RAM_BANK_WORDS = 2048;
constexpr uint32_t VOSH_PHY_ID = 0x67C9DC00;
constexpr uint16_t JESKO_AUTONEG_MASK = 0xAF;

void SetBits(gemra_hw* hw, uint32_t reg, uint32_t bits, bool on)
{
    const uint32_t value = GEMRA_READ_REG(hw, reg);
    GEMRA_WRITE_REG(hw, reg, on ? value | bits : value & ~bits);
}

}  // namespace

int32_t gemra_init_function_pointers_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_init_mac_ops_generic(hw);
    gemra_init_phy_ops_generic(hw);
    gemra_init_nvm_ops_generic(hw);
    hw->mac.ops.init_params = gemra_init_mac_params_jesko;
    hw->nvm.ops.init_params = gemra_init_nvm_params_jesko;
    hw->phy.ops.init_params = gemra_init_phy_params_jesko;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_mac_params_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    hw->phy.media_type = gemra_media_type_copper;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 16;
    mac.asf_firmware_present = true;
    hw->dev_spec.jesko.clear_semaphore_once = 1;
    mac.ops.reset_hw = gemra_reset_hw_jesko;
    mac.ops.init_hw = gemra_init_hw_jesko;
    mac.ops.setup_link = gemra_setup_link_generic;
    mac.ops.get_link_up_info = gemra_get_speed_and_duplex_copper_generic;
    mac.ops.setup_physical_link = gemra_setup_copper_link_jesko;
    mac.ops.check_for_link = gemra_check_for_copper_link_generic;
    mac.ops.get_thermal_sensor_data = gemra_get_thermal_sensor_data_generic;
    mac.ops.init_thermal_sensor_thresh = gemra_init_thermal_sensor_thresh_generic;
    mac.ops.set_eee = gemra_set_eee_jesko;
    mac.ops.acquire_swfw_sync = gemra_acquire_swfw_sync_jesko;
    mac.ops.release_swfw_sync = gemra_release_swfw_sync_jesko;
    mac.ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    mac.ops.write_vfta = gemra_write_vfta_generic;
    mac.ops.cleanup_led = gemra_cleanup_led_generic;
    mac.ops.id_led_init = gemra_id_led_init_jesko;
    mac.ops.blink_led = gemra_blink_led_jesko;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    uint32_t exponent = ((eecd & EECD_SIZE_MASK) >> EECD_SIZE_SHIFT) + 6;
    exponent = exponent > 15 ? 15 : exponent;
    nvm.word_size = static_cast<uint16_t>(1u << exponent);
    const bool wide = (eecd & EECD_ADDR_BITS) != 0;
    nvm.address_bits = wide ? 16 : 8;
    nvm.page_size = wide ? 32 : 8;
    if (nvm.word_size == 0x8000) {
        nvm.page_size = 128;
    }
    const bool flash = gemra_get_flash_presence_jesko(hw);
    nvm.type = flash ? gemra_nvm_flash_hw : gemra_nvm_none;
    nvm.ops.acquire = gemra_acquire_nvm_jesko;
    nvm.ops.release = gemra_release_nvm_jesko;
    nvm.ops.valid_led_default = gemra_valid_led_default_jesko;
    if (flash) {
        nvm.ops.read = gemra_read_nvm_srrd_jesko;
        nvm.ops.write = gemra_write_nvm_srwr_jesko;
        nvm.ops.validate = gemra_validate_nvm_checksum_jesko;
        nvm.ops.update = gemra_update_nvm_checksum_jesko;
    } else {
        nvm.ops.write = gemra_null_write_nvm;
        nvm.ops.validate = gemra_null_ops_generic;
        nvm.ops.update = gemra_null_ops_generic;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    hw->dev_spec.jesko.phy_cleared = 0;
    phy.ops.read_i2c_byte = gemra_read_i2c_byte_generic;
    phy.ops.write_i2c_byte = gemra_write_i2c_byte_generic;
    if (phy.media_type != gemra_media_type_copper) {
        phy.type = gemra_phy_none;
        return GEMRA_SUCCESS;
    }
    phy.ops.acquire = gemra_acquire_phy_base;
    phy.ops.release = gemra_release_phy_base;
    phy.ops.check_reset_block = gemra_check_reset_block_generic;
    phy.ops.commit = gemra_phy_sw_reset_generic;
    phy.ops.reset = gemra_phy_hw_reset_generic;
    phy.ops.power_up = gemra_power_up_phy_copper;
    phy.ops.power_down = gemra_power_down_phy_copper_base;
    phy.reset_delay_us = 100;
    phy.autoneg_mask = JESKO_AUTONEG_MASK;
    const uint32_t ctrlExt = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT);
    int32_t status = phy.ops.reset(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, ctrlExt);
    phy.ops.read_reg = gemra_read_phy_reg_vosh;
    phy.ops.write_reg = gemra_write_phy_reg_vosh;
    status = gemra_get_phy_id(hw);
    phy.id &= ~0x3FFu;
    GEMRA_DEBUG("%s: PHY ID value = 0x%08x\n", __func__, phy.id);
    if (phy.id == VOSH_PHY_ID) {
        phy.type = gemra_phy_vosh;
        phy.ops.set_d0_lplu_state = gemra_set_d0_lplu_state_jesko;
        phy.ops.set_d3_lplu_state = gemra_set_d3_lplu_state_jesko;
        return status;
    }
    msec_delay(100);
    GEMRA_DEBUG("%s: Failed to read PHY ID\n", __func__);
    return 2;
}

int32_t gemra_set_d0_lplu_state_jesko(gemra_hw* hw, bool active)
{
    SetBits(hw, REG_PHPM, PHPM_NO_1000_D0 | PHPM_NO_2500_D0, active);
    return GEMRA_SUCCESS;
}

int32_t gemra_set_d3_lplu_state_jesko(gemra_hw* hw, bool active)
{
    SetBits(hw, REG_PHPM, PHPM_SPD_B2B_EN_100_D3 | PHPM_NO_1000_D3 | PHPM_NO_2500_D3, active);
    return GEMRA_SUCCESS;
}

int32_t gemra_set_eee_jesko(gemra_hw* hw, bool at_2500, bool at_1000, bool at_100)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_jesko || hw->phy.media_type != gemra_media_type_copper) {
        return GEMRA_SUCCESS;
    }
    uint32_t ipcnfg = GEMRA_READ_REG(hw, REG_IPCNFG);
    uint32_t eeer = GEMRA_READ_REG(hw, REG_EEER);
    if (hw->dev_spec.jesko.eee_disable != 0) {
        ipcnfg &= ~(IPCNFG_EEE_100 | IPCNFG_EEE_1000 | IPCNFG_EEE_2500);
        eeer &= ~EEER_LPI_ALL;
    } else {
        const auto set = [&](uint32_t bit, bool on) { ipcnfg = on ? ipcnfg | bit : ipcnfg & ~bit; };
        set(IPCNFG_EEE_2500, at_2500);
        set(IPCNFG_EEE_1000, at_1000);
        set(IPCNFG_EEE_100, at_100);
        eeer |= EEER_LPI_ALL;
        if ((GEMRA_READ_REG(hw, REG_EEE_SU) & EEE_SU_LPI_CLOCK_STOP) != 0) {
            GEMRA_DEBUG("%s: LPI Clock Stop Bit should not be set!\n", __func__);
        }
    }
    GEMRA_WRITE_REG(hw, REG_IPCNFG, ipcnfg);
    GEMRA_WRITE_REG(hw, REG_EEER, eeer);
    GEMRA_READ_REG(hw, REG_IPCNFG);
    GEMRA_READ_REG(hw, REG_EEER);
    return GEMRA_SUCCESS;
}

int32_t gemra_id_led_init_jesko(gemra_hw* hw)
{
    hw->mac.ledctl_default = GEMRA_READ_REG(hw, REG_LEDCTL);
    return GEMRA_SUCCESS;
}

int32_t gemra_blink_led_jesko(gemra_hw* hw)
{
    gemra_id_led_init_jesko(hw);
    const uint32_t cleared = hw->mac.ledctl_default & ~(1u << 5 | 0xFu << 8 | 0xFu << 16);
    GEMRA_WRITE_REG(hw, REG_LEDCTL, cleared | 1u << 15);
    return GEMRA_SUCCESS;
}

int32_t gemra_valid_led_default_jesko(gemra_hw* hw, uint16_t* data) { return gemra_valid_led_default_shadow_ram(hw, data); }

int32_t gemra_reset_hw_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (gemra_disable_pcie_primary_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: PCI-E Primary disable polling has failed.\n", __func__);
    }
    GEMRA_DEBUG("%s: Masking off all interrupts\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, 0);
    GEMRA_WRITE_REG(hw, REG_TCTL, TCTL_PSP);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(10);
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    GEMRA_DEBUG("%s: Issuing a global reset to MAC\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | CTRL_DEV_RST);
    if (gemra_get_auto_rd_done_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Auto Read Done did not complete\n", __func__);
    }
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, REG_ICR);
    return gemra_check_alt_mac_addr_generic(hw);
}

int32_t gemra_init_hw_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->phy.ops.get_cfg_done = gemra_get_cfg_done_jesko;
    return gemra_init_hw_base(hw);
}

int32_t gemra_get_cfg_done_jesko(gemra_hw* hw) { return gemra_get_cfg_done_shadow_ram(hw, __func__); }

int32_t gemra_get_hw_semaphore_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_get_hw_semaphore_shadow_ram(hw, SEMAPHORE_POLLS, &hw->dev_spec.jesko.clear_semaphore_once, __func__,
                                             true);
}

int32_t gemra_acquire_swfw_sync_jesko(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    return gemra_acquire_swfw_sync_shadow_ram(hw, mask, gemra_get_hw_semaphore_jesko, __func__);
}

void gemra_release_swfw_sync_jesko(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    gemra_release_swfw_sync_shadow_ram(hw, mask, gemra_get_hw_semaphore_jesko, __func__);
}

int32_t gemra_acquire_nvm_jesko(gemra_hw* hw) { return gemra_acquire_swfw_sync_jesko(hw, SWFW_EEP_SM); }
void gemra_release_nvm_jesko(gemra_hw* hw) { gemra_release_swfw_sync_jesko(hw, SWFW_EEP_SM); }
bool gemra_get_flash_presence_jesko(gemra_hw* hw) { return gemra_flash_detected(hw); }

int32_t gemra_read_nvm_srrd_jesko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_shadow_ram_bursts(hw, offset, words, data, gemra_read_nvm_eerd);
}

int32_t __gemra_write_nvm_srwr(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_write_nvm_srwr_shadow_ram(hw, offset, words, data, __func__);
}

int32_t gemra_write_nvm_srwr_jesko(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_shadow_ram_bursts(hw, offset, words, data, __gemra_write_nvm_srwr);
}

int32_t gemra_validate_nvm_checksum_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_validate_nvm_checksum_shadow_ram(hw);
}

int32_t gemra_update_nvm_checksum_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_update_nvm_checksum_shadow_ram(hw, __gemra_write_nvm_srwr, gemra_update_flash_jesko, true, __func__);
}

int32_t gemra_set_flsw_flash_burst_counter_jesko(gemra_hw* hw, uint32_t count)
{
    if (count > FLSW_BURST_LIMIT) {
        return FLSW_INVALID;
    }
    GEMRA_WRITE_REG(hw, GEMRA_FLSWCNT, count);
    return GEMRA_SUCCESS;
}

int32_t gemra_write_erase_flash_command_jesko(gemra_hw* hw, uint32_t opcode, uint32_t address)
{
    bool done = false;
    for (uint32_t poll = 0; poll < 1000 && !done; poll++) {
        done = (GEMRA_READ_REG(hw, GEMRA_FLSWCTL) & FLSWCTL_DONE) != 0;
        if (!done) {
            usec_delay(5);
        }
    }
    if (!done) {
        GEMRA_DEBUG("%s: Flash transaction was not done\n", __func__);
        return GEMRA_ERR_NVM;
    }
    GEMRA_WRITE_REG(hw, GEMRA_FLSWCTL, opcode | address);
    if ((GEMRA_READ_REG(hw, GEMRA_FLSWCTL) & FLSWCTL_CMDV) == 0) {
        GEMRA_DEBUG("%s: Write flash command failed\n", __func__);
        return FLSW_INVALID;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_pool_flash_update_done_jesko(gemra_hw* hw) { return gemra_pool_flash_update_done(hw); }

int32_t gemra_update_flash_jesko(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool blocked = (GEMRA_READ_REG(hw, REG_FLASH_SECURITY) & FLASH_SECURITY_SW_BLOCKED) != 0;
    if ((GEMRA_READ_REG(hw, REG_FWSM) & FWSM_FW_VALID) != 0) {
        return gemra_update_flash_by_firmware(hw, __func__);
    }
    if (blocked) {
        return GEMRA_SUCCESS;
    }
    // Without firmware the program rewrites the valid bank itself: the bank at byte base
    // holds the Shadow RAM's words 0-2047, word i at byte base + 2i, erased first.
    const uint32_t base = (GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_SECTOR1_VALID) != 0 ? 0x1000 : 0;
    int32_t status = gemra_write_erase_flash_command_jesko(hw, GEMRA_FLSW_OPCODE_ERASE, base);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Sector erase failed\n", __func__);
        return status;
    }
    for (uint32_t i = 0; i < SHADOW_RAM_BANK_WORDS; i++) {
        status = gemra_set_flsw_flash_burst_counter_jesko(hw, 2);
        if (status == GEMRA_SUCCESS) {
            status = gemra_write_erase_flash_command_jesko(hw, GEMRA_FLSW_OPCODE_WRITE, base + 2 * i);
        }
        uint16_t word = 0;
        if (status == GEMRA_SUCCESS) {
            status = gemra_read_nvm_eerd(hw, static_cast<uint16_t>(i), 1, &word);
            if (status != GEMRA_SUCCESS) {
                GEMRA_DEBUG("%s: Failed to read from EEPROM\n", __func__);
            }
        }
        if (status == GEMRA_SUCCESS) {
            GEMRA_WRITE_REG(hw, GEMRA_FLSWDATA, word);
            status = gemra_poll_eerd_eewr_done(hw, GEMRA_NVM_POLL_READ);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        usec_delay(1000);
    }
    return GEMRA_SUCCESS;
}
