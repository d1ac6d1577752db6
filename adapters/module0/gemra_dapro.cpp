// The dapro family of the `gemra` layer: the dual- and quad-port dapro and dapro_b parts
// (copper with the wosk PHY, fibre or internal SerDes, an SPI EEPROM) and the single-port
// darvi, dasol and datek parts (M88 or jv PHY, an SPI EEPROM or a flash behind the
// hardware). Its tables and parameters, the SWSM and MDIO-ownership semaphores, the SerDes
// link state machine, the locally administered address, reset, hardware initialisation,
// the flash checksum fix and commit, and the NVM bits forced on every write.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_families_i.h"
#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {

constexpr uint32_t REG_SCTL = 0x0024;
constexpr uint32_t SCTL_DISABLE_SERDES_LOOPBACK = 0x0400;
constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t REG_PHY_POWER = 0x0F10;
constexpr uint32_t PHY_POWER_D0_LPLU = 1u << 1;
constexpr uint32_t PHY_POWER_D3_LPLU = 1u << 2;
constexpr uint32_t EXTCNF_MDIO_SW_OWNERSHIP = 1u << 5;
constexpr uint32_t REG_EEMNGCTL = 0x1010;
constexpr uint32_t EEMNGCTL_CFG_DONE_PORT_0 = 1u << 18;
constexpr uint32_t REG_EEWR = 0x102C;
constexpr uint32_t REG_FLOP = 0x103C;
constexpr uint32_t FLOP_ERASE_OPCODE = 0xDB;
constexpr uint32_t REG_PBECCSTS = 0x1100;
constexpr uint32_t REG_TXDCTL0 = 0x3828;
constexpr uint32_t REG_TXDCTL1 = 0x3928;
constexpr uint32_t REG_TARC0 = 0x3840;
constexpr uint32_t REG_TARC1 = 0x3940;
constexpr uint32_t REG_RFCTL = 0x5008;
constexpr uint32_t REG_SWSM = 0x5B50;
constexpr uint32_t SWSM_SMBI = 1u << 0;
constexpr uint32_t SWSM_SWESMBI = 1u << 1;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t FWSM_MODE_MASK = 0x000E;
constexpr uint32_t REG_SWSM2 = 0x5B58;
constexpr uint32_t SWSM2_LOCK = 1u << 1;
constexpr uint32_t REG_GCR2 = 0x5B64;
constexpr uint32_t REG_HICR = 0x8F00;
constexpr uint32_t CTRL_EXT_EE_RST = 1u << 13;
constexpr uint32_t CTRL_EXT_DMA_DYN_CLK = 1u << 19;
constexpr uint32_t EECD_REQ_GNT = 3u << 6;
constexpr uint32_t EECD_ADDR_BITS = 1u << 10;
constexpr uint32_t EECD_SIZE_SHIFT = 11;
constexpr uint32_t EECD_SIZE_MASK = 0xFu << EECD_SIZE_SHIFT;
constexpr uint32_t EECD_FLASH_PRESENT = 3u << 15;
constexpr uint32_t EECD_FLASH_UPDATE = 1u << 19;
constexpr uint32_t EECD_AUTO_FLASH_UPDATE = 1u << 20;
constexpr uint32_t RXCW_INVALID = 1u << 27;
constexpr uint32_t RXCW_SYNCH = 1u << 30;
constexpr uint32_t TCTL_ENABLE = 1u << 1;
constexpr uint32_t TCTL_MULR = 1u << 28;
constexpr uint32_t EE_START = 1u << 0;
constexpr uint32_t EE_ADDR_SHIFT = 2;
constexpr uint32_t EE_DATA_SHIFT = 16;

constexpr uint32_t MDIO_OWNERSHIP_TRIES = 10;
constexpr uint32_t SMBI_CLEANUP_TIMEOUTS = 3;  // from here on the SMBI phase makes one try
constexpr uint32_t CFG_DONE_POLLS = 100;
constexpr uint32_t FLASH_UPDATE_POLLS = 2000;
constexpr uint32_t INVALID_SYMBOL_READS = 5;

constexpr uint32_t PHY_ID_WOSK_2 = 0x02A80380;
constexpr uint32_t PHY_ID_DARVI = 0x01410CC0;
constexpr uint32_t PHY_ID_DASOL = 0x01410CB1;
constexpr uint32_t PHY_ID_DASOL_ALT = 0x01410CD0;

// PHY registers of the LPLU and hang checks.
constexpr uint32_t PHY_PORT_CONFIG = 16;
constexpr uint16_t PHY_PORT_CONFIG_SPEED_FALLBACK = 1u << 7;
constexpr uint32_t PHY_POWER_MGMT = 25;
constexpr uint16_t PHY_POWER_MGMT_D0_LPLU = 1u << 1;
constexpr uint32_t PHY_1000T_STATUS = 10;
constexpr uint32_t PHY_RECEIVE_ERRORS = 21;

// NVM words: the checksum fix and the bits every write forces.
constexpr uint16_t NVM_INIT_CONTROL2 = 0x10;
constexpr uint16_t NVM_INIT_CONTROL2_SKIP_FIX = 1u << 4;
constexpr uint16_t NVM_FUTURE_INIT = 0x23;
constexpr uint16_t NVM_FUTURE_INIT_FIXED = 1u << 15;
constexpr uint16_t NVM_LED_WORD = 4;
constexpr uint16_t NVM_MNG_WORD = 0x0F;
constexpr uint16_t NVM_MNG_MODE_BITS = 3u << 13;
constexpr uint16_t NVM_INIT_CONTROL3 = 0x19;
constexpr uint16_t NVM_INIT_CONTROL3_FORCED = 1u << 12;
constexpr uint16_t NVM_SWDEF_PINS = 0x1B;
constexpr uint16_t NVM_SWDEF_PINS_CLEARED_DASOL = 1u << 6;
constexpr uint16_t NVM_SWDEF_PINS_CLEARED = 0x03C0;
constexpr uint16_t NVM_FLASH_INIT = 0x4A;
constexpr uint16_t NVM_FLASH_INIT_CLEARED = 1u << 5;
constexpr uint16_t LED_DEFAULT_DAPRO = 0x8911;
constexpr uint16_t LED_DEFAULT_DARVI = 0x1811;
constexpr uint16_t LED_DEFAULT_DARVI_UNSET = 0xF746;

// The LED mode whose byte turns its invert bit on while the link is down.
constexpr uint32_t LED_MODE_LINK_UP_ON = 0x0E;
constexpr uint32_t LED_INVERT = 0x40;

bool IsDapro(const gemra_hw* hw) { return hw->mac.type == gemra_mac_dapro || hw->mac.type == gemra_mac_dapro_b; }
bool IsDasol(const gemra_hw* hw) { return hw->mac.type == gemra_mac_dasol || hw->mac.type == gemra_mac_datek; }
bool IsClient(const gemra_hw* hw) { return hw->mac.type == gemra_mac_darvi || IsDasol(hw); }
bool HardwareFlash(const gemra_hw* hw) { return hw->nvm.type == gemra_nvm_flash_hw; }

void SetBits(const gemra_hw* hw, uint32_t reg, uint32_t clear, uint32_t set)
{
    GEMRA_WRITE_REG(hw, reg, (GEMRA_READ_REG(hw, reg) & ~clear) | set);
}

int32_t Read(gemra_hw* hw, uint32_t reg, uint16_t* value) { return hw->phy.ops.read_reg(hw, reg, value); }
int32_t Write(gemra_hw* hw, uint32_t reg, uint16_t value) { return hw->phy.ops.write_reg(hw, reg, value); }

// Waits up to 2000 ms for the hardware to end a flash update.
int32_t WaitFlashUpdateDone(gemra_hw* hw)
{
    for (uint32_t poll = 0; poll < FLASH_UPDATE_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_FLASH_UPDATE) == 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(1);
    }
    return GEMRA_ERR_NVM;
}

// The SMBI clean-up of MAC initialisation: on dapro and dapro_b only the first port that
// initialises (SWSM2 bit 1 tells the later ones) clears a stale SMBI.
void CleanUpSmbi(gemra_hw* hw)
{
    bool cleanUp = true;
    if (IsDapro(hw)) {
        const uint32_t swsm2 = GEMRA_READ_REG(hw, REG_SWSM2);
        cleanUp = (swsm2 & SWSM2_LOCK) == 0;
        if (cleanUp) {
            GEMRA_WRITE_REG(hw, REG_SWSM2, swsm2 | SWSM2_LOCK);
        }
    }
    if (cleanUp) {
        const uint32_t swsm = GEMRA_READ_REG(hw, REG_SWSM);
        if ((swsm & SWSM_SMBI) != 0) {
            GEMRA_DEBUG("%s: Please update your dapro Bootagent\n", __func__);
        }
        GEMRA_WRITE_REG(hw, REG_SWSM, swsm & ~SWSM_SMBI);
    }
    hw->dev_spec.dapro.smb_counter = 0;
}

}  // namespace

int32_t gemra_init_function_pointers_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_install_family_steps(hw, gemra_init_mac_params_dapro, gemra_init_nvm_params_dapro,
                                      gemra_init_phy_params_dapro);
}

int32_t gemra_init_mac_params_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    gemra_mac_operations& ops = mac.ops;
    switch (hw->device_id) {
    case 0x1060:
    case 0x107F:
    case 0x10D9:
    case 0x10DA:
        hw->phy.media_type = gemra_media_type_internal_serdes;
        ops.check_for_link = gemra_check_for_serdes_link_dapro;
        break;
    case 0x105F:
    case 0x107E:
    case 0x10C1:
    case 0x10A1:
    case 0x10A5:
        hw->phy.media_type = gemra_media_type_fiber;
        ops.check_for_link = gemra_check_for_fiber_link_generic;
        break;
    default:
        hw->phy.media_type = gemra_media_type_copper;
        mac.fpga_platform = hw->device_id == 0xF0F3;
        break;
    }
    const bool copper = hw->phy.media_type == gemra_media_type_copper;
    if (copper) {
        ops.setup_physical_link = gemra_setup_copper_link_dapro;
        ops.check_for_link = gemra_check_for_copper_link_generic;
        ops.get_link_up_info = gemra_get_speed_and_duplex_copper_generic;
    } else {
        ops.setup_physical_link = gemra_setup_fiber_serdes_link_dapro;
        ops.get_link_up_info = gemra_get_speed_and_duplex_fiber_serdes_generic;
    }
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.asf_firmware_present = true;
    mac.adaptive_ifs = true;
    ops.reset_hw = gemra_reset_hw_dapro;
    ops.init_hw = gemra_init_hw_dapro;
    ops.setup_link = gemra_setup_link_dapro;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    ops.write_vfta = gemra_write_vfta_generic;
    ops.clear_vfta = gemra_clear_vfta_dapro;
    ops.read_mac_addr = gemra_read_mac_addr_dapro;
    ops.id_led_init = gemra_id_led_init_generic;
    ops.setup_led = gemra_setup_led_generic;
    ops.cleanup_led = gemra_cleanup_led_generic;
    ops.led_off = gemra_led_off_generic;
    ops.clear_hw_cntrs = gemra_clear_hw_cntrs_dapro;
    if (IsDasol(hw)) {
        ops.set_lan_id = gemra_set_lan_id_single_port;
        ops.check_mng_mode = gemra_check_mng_mode_dasol;
        ops.led_on = gemra_led_on_dasol;
        ops.blink_led = gemra_null_ops_generic;
    } else {
        if (hw->mac.type == gemra_mac_darvi) {
            ops.set_lan_id = gemra_set_lan_id_single_port;
        }
        ops.check_mng_mode = gemra_check_mng_mode_generic;
        ops.led_on = gemra_led_on_generic;
        ops.blink_led = gemra_blink_led_generic;
        mac.has_fwsm = true;
        mac.arc_subsystem_valid = hw->mac.type == gemra_mac_darvi && (GEMRA_READ_REG(hw, REG_FWSM) & FWSM_MODE_MASK) != 0;
    }
    ops.set_lan_id(hw);
    CleanUpSmbi(hw);
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    const bool wide = nvm.override == 2 || (nvm.override != 1 && (eecd & EECD_ADDR_BITS) != 0);
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    nvm.page_size = wide ? 32 : 8;
    nvm.address_bits = wide ? 16 : 8;
    if (IsClient(hw) && (eecd & EECD_FLASH_PRESENT) == EECD_FLASH_PRESENT) {
        nvm.type = gemra_nvm_flash_hw;
        nvm.word_size = 2048;
        GEMRA_WRITE_REG(hw, GEMRA_EECD, eecd & ~EECD_AUTO_FLASH_UPDATE);
    } else {
        nvm.type = gemra_nvm_eeprom_spi;
        uint32_t exponent = ((eecd & EECD_SIZE_MASK) >> EECD_SIZE_SHIFT) + 6;
        exponent = exponent > 14 ? 14 : exponent;
        nvm.word_size = static_cast<uint16_t>(1u << exponent);
    }
    gemra_nvm_operations& ops = nvm.ops;
    ops.acquire = IsDasol(hw) ? gemra_get_hw_semaphore_dasol : gemra_acquire_nvm_dapro;
    ops.release = IsDasol(hw) ? gemra_put_hw_semaphore_dasol : gemra_release_nvm_dapro;
    ops.read = gemra_read_nvm_eerd;
    ops.update = gemra_update_nvm_checksum_dapro;
    ops.validate = gemra_validate_nvm_checksum_dapro;
    ops.valid_led_default = gemra_valid_led_default_dapro;
    ops.write = gemra_write_nvm_dapro;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    if (phy.media_type != gemra_media_type_copper) {
        phy.type = gemra_phy_none;
        return GEMRA_SUCCESS;
    }
    phy.addr = 1;
    phy.autoneg_mask = 0x2F;
    phy.reset_delay_us = 100;
    gemra_phy_operations& ops = phy.ops;
    ops.check_reset_block = gemra_check_reset_block_generic;
    ops.reset = gemra_phy_hw_reset_generic;
    ops.set_d0_lplu_state = gemra_set_d0_lplu_state_dapro;
    ops.set_d3_lplu_state = gemra_set_d3_lplu_state_generic;
    ops.power_up = gemra_power_up_phy_copper;
    ops.power_down = gemra_power_down_phy_copper_dapro;
    if (IsDapro(hw)) {
        phy.type = gemra_phy_wosk_2;
        ops.read_reg = gemra_read_phy_reg_wosk;
        ops.write_reg = gemra_write_phy_reg_wosk;
        ops.acquire = gemra_get_hw_semaphore_dapro;
        ops.release = gemra_put_hw_semaphore_dapro;
        ops.get_cfg_done = gemra_get_cfg_done_dapro;
        ops.get_info = gemra_get_phy_info_wosk;
        ops.check_polarity = gemra_check_polarity_wosk;
        ops.force_speed_duplex = gemra_phy_force_speed_duplex_wosk;
        ops.get_cable_length = gemra_get_cable_length_wosk_2;
    } else {
        ops.get_cfg_done = gemra_get_cfg_done_generic;
        ops.commit = gemra_phy_sw_reset_generic;
        ops.get_info = gemra_get_phy_info_m88;
        ops.check_polarity = gemra_check_polarity_m88;
        ops.force_speed_duplex = gemra_phy_force_speed_duplex_m88;
        ops.get_cable_length = gemra_get_cable_length_m88;
        const bool m88 = hw->mac.type == gemra_mac_darvi || hw->mac.fpga_platform;
        phy.type = m88 ? gemra_phy_m88 : gemra_phy_jv;
        ops.read_reg = m88 ? gemra_read_phy_reg_m88 : gemra_read_phy_reg_jv2;
        ops.write_reg = m88 ? gemra_write_phy_reg_m88 : gemra_write_phy_reg_jv2;
        if (IsDasol(hw)) {
            ops.acquire = gemra_get_hw_semaphore_dasol;
            ops.release = gemra_put_hw_semaphore_dasol;
            ops.set_d0_lplu_state = gemra_set_d0_lplu_state_dasol;
            ops.set_d3_lplu_state = gemra_set_d3_lplu_state_dasol;
            GEMRA_DEBUG("Shared code requesting mutex init, we ignore\n");
        } else {
            ops.acquire = gemra_get_hw_semaphore_dapro;
            ops.release = gemra_put_hw_semaphore_dapro;
        }
    }
    const int32_t status = gemra_get_phy_id_dapro(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const bool known = IsDapro(hw)                        ? phy.id == PHY_ID_WOSK_2
                       : hw->mac.type == gemra_mac_darvi ? phy.id == PHY_ID_DARVI
                                                         : phy.id == PHY_ID_DASOL || phy.id == PHY_ID_DASOL_ALT;
    if (!known) {
        GEMRA_DEBUG("%s: PHY ID unknown: type = 0x%08x\n", __func__, phy.id);
        return GEMRA_ERR_PHY;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_get_phy_id_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    if (IsDapro(hw)) {
        phy.id = PHY_ID_WOSK_2;
        return GEMRA_SUCCESS;
    }
    if (hw->mac.type == gemra_mac_darvi) {
        const int32_t status = gemra_get_phy_id(hw);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error getting PHY ID\n", __func__);
        }
        return status;
    }
    if (!IsDasol(hw)) {
        return GEMRA_ERR_PHY;
    }
    uint16_t high = 0;
    uint16_t low = 0;
    int32_t status = Read(hw, 2, &high);
    if (status == GEMRA_SUCCESS) {
        usec_delay(20);
        status = Read(hw, 3, &low);
    }
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error getting PHY ID\n", __func__);
        return status;
    }
    phy.id = uint32_t{high} << 16 | low;
    phy.revision = low & 0xF;
    return GEMRA_SUCCESS;
}

// ---- the semaphores ----

int32_t gemra_get_hw_semaphore_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t& timeouts = hw->dev_spec.dapro.smb_counter;
    const uint32_t rounds = uint32_t{hw->nvm.word_size} + 1;
    const uint32_t smbiRounds = timeouts >= SMBI_CLEANUP_TIMEOUTS ? 1 : rounds;
    uint32_t poll = 0;
    for (; poll < smbiRounds; poll++) {
        if ((GEMRA_READ_REG(hw, REG_SWSM) & SWSM_SMBI) == 0) {
            break;
        }
        usec_delay(50);
    }
    if (poll == smbiRounds) {
        // A stale SMBI is counted and passed: the SWESMBI phase still guards the NVM.
        GEMRA_DEBUG("%s: Driver can't access device - SMBI bit is set.\n", __func__);
        timeouts++;
    }
    for (poll = 0; poll < rounds; poll++) {
        GEMRA_WRITE_REG(hw, REG_SWSM, GEMRA_READ_REG(hw, REG_SWSM) | SWSM_SWESMBI);
        if ((GEMRA_READ_REG(hw, REG_SWSM) & SWSM_SWESMBI) != 0) {
            return GEMRA_SUCCESS;
        }
        usec_delay(50);
    }
    gemra_put_hw_semaphore_dapro(hw);
    GEMRA_DEBUG("%s: Driver can't access the NVM\n", __func__);
    return GEMRA_ERR_NVM;
}

void gemra_put_hw_semaphore_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_put_hw_semaphore_generic(hw);  // both bits at once, as every SWSM user gives them back
}

int32_t gemra_get_hw_semaphore_darvi(gemra_hw* hw)
{
    GEMRA_TRACE();
    for (uint32_t attempt = 0; attempt < MDIO_OWNERSHIP_TRIES; attempt++) {
        SetBits(hw, GEMRA_EXTCNF_CTRL, 0, EXTCNF_MDIO_SW_OWNERSHIP);
        if ((GEMRA_READ_REG(hw, GEMRA_EXTCNF_CTRL) & EXTCNF_MDIO_SW_OWNERSHIP) != 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(2);
    }
    gemra_put_hw_semaphore_darvi(hw);
    GEMRA_DEBUG("%s: Driver can't access the PHY\n", __func__);
    return GEMRA_ERR_PHY;
}

void gemra_put_hw_semaphore_darvi(gemra_hw* hw)
{
    GEMRA_TRACE();
    SetBits(hw, GEMRA_EXTCNF_CTRL, EXTCNF_MDIO_SW_OWNERSHIP, 0);
}

// The software mutex these announce is not taken: the shared code runs on one thread.
int32_t gemra_get_hw_semaphore_dasol(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_DEBUG("Shared code requesting mutex acquire, we ignore\n");
    const int32_t status = gemra_get_hw_semaphore_darvi(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("Shared code requesting mutex release, we ignore\n");
    }
    return status;
}

void gemra_put_hw_semaphore_dasol(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_put_hw_semaphore_darvi(hw);
    GEMRA_DEBUG("Shared code requesting mutex release, we ignore\n");
}

int32_t gemra_acquire_nvm_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = gemra_get_hw_semaphore_dapro(hw);
    if (status != GEMRA_SUCCESS || hw->mac.type == gemra_mac_darvi) {
        return status;
    }
    status = gemra_acquire_nvm_generic(hw);
    if (status != GEMRA_SUCCESS) {
        gemra_put_hw_semaphore_dapro(hw);
    }
    return status;
}

void gemra_release_nvm_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_release_nvm_generic(hw);
    gemra_put_hw_semaphore_dapro(hw);
}

// ---- PHY ----

int32_t gemra_set_d0_lplu_state_dapro(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    uint16_t power = 0;
    int32_t status = Read(hw, PHY_POWER_MGMT, &power);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    uint16_t config = 0;
    if (active) {
        if ((status = Write(hw, PHY_POWER_MGMT, power | PHY_POWER_MGMT_D0_LPLU)) != GEMRA_SUCCESS ||
            (status = Read(hw, PHY_PORT_CONFIG, &config)) != GEMRA_SUCCESS) {
            return status;
        }
        return Write(hw, PHY_PORT_CONFIG, static_cast<uint16_t>(config & ~PHY_PORT_CONFIG_SPEED_FALLBACK));
    }
    Write(hw, PHY_POWER_MGMT, static_cast<uint16_t>(power & ~PHY_POWER_MGMT_D0_LPLU));
    if (hw->phy.smart_speed == gemra_smart_speed_default) {
        return GEMRA_SUCCESS;
    }
    if ((status = Read(hw, PHY_PORT_CONFIG, &config)) != GEMRA_SUCCESS) {
        return status;
    }
    config = hw->phy.smart_speed == gemra_smart_speed_on
                 ? config | PHY_PORT_CONFIG_SPEED_FALLBACK
                 : static_cast<uint16_t>(config & ~PHY_PORT_CONFIG_SPEED_FALLBACK);
    return Write(hw, PHY_PORT_CONFIG, config);
}

int32_t gemra_set_d0_lplu_state_dasol(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    SetBits(hw, REG_PHY_POWER, active ? 0 : PHY_POWER_D0_LPLU, active ? PHY_POWER_D0_LPLU : 0);
    return GEMRA_SUCCESS;
}

// Only the advertisements LPLU may slow down (all speeds, or 10/100 only) take it on.
int32_t gemra_set_d3_lplu_state_dasol(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    const uint16_t advertised = hw->phy.autoneg_advertised;
    if (!active) {
        SetBits(hw, REG_PHY_POWER, PHY_POWER_D3_LPLU, 0);
    } else if (advertised == 0x0F || advertised == 0x2F || advertised == 0x03) {
        SetBits(hw, REG_PHY_POWER, 0, PHY_POWER_D3_LPLU);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_get_cfg_done_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    for (uint32_t poll = 0; poll < CFG_DONE_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, REG_EEMNGCTL) & EEMNGCTL_CFG_DONE_PORT_0) != 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(1);
    }
    GEMRA_DEBUG("%s: MNG configuration cycle has not completed.\n", __func__);
    return GEMRA_ERR_RESET;
}

void gemra_power_down_phy_copper_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.check_reset_block == nullptr) {
        return;
    }
    if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == GEMRA_SUCCESS) {
        gemra_power_down_phy_copper(hw);
    }
}

bool gemra_check_phy_dasol(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t errors = 0;
    uint16_t status1000 = 0;
    if (Read(hw, PHY_RECEIVE_ERRORS, &errors) != GEMRA_SUCCESS || errors != 0xFFFF ||
        Read(hw, PHY_1000T_STATUS, &status1000) != GEMRA_SUCCESS) {
        return false;
    }
    return (status1000 & 0xFF) == 0xFF;
}

// ---- MAC ----

bool gemra_check_mng_mode_dasol(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t word = 0;
    return hw->nvm.ops.read(hw, NVM_MNG_WORD, 1, &word) == GEMRA_SUCCESS && (word & NVM_MNG_MODE_BITS) != 0;
}

void gemra_clear_vfta_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint16_t vlan = hw->mng_cookie.vlan_id;
    const bool keep = IsClient(hw) && vlan != 0;
    const uint32_t keptIndex = (vlan >> 5) & 0x7F;
    for (uint32_t index = 0; index < 128; index++) {
        const uint32_t value = keep && index == keptIndex ? 1u << (vlan & 0x1F) : 0;
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_VFTA, index, value);
        GEMRA_WRITE_FLUSH(hw);
    }
}

int32_t gemra_led_on_dasol(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t ledctl = hw->mac.ledctl_mode2;
    if ((GEMRA_READ_REG(hw, GEMRA_STATUS) & GEMRA_FAMILY_STATUS_LU) == 0) {
        for (uint32_t shift = 0; shift < 32; shift += 8) {
            if (((ledctl >> shift) & 0xF) == LED_MODE_LINK_UP_ON) {
                ledctl |= LED_INVERT << shift;
            }
        }
    }
    GEMRA_WRITE_REG(hw, REG_LEDCTL, ledctl);
    return GEMRA_SUCCESS;
}

int32_t gemra_setup_link_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (IsClient(hw) && hw->fc.requested_mode == gemra_fc_default) {
        hw->fc.requested_mode = gemra_fc_full;
    }
    return gemra_setup_link_generic(hw);
}

int32_t gemra_setup_copper_link_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    SetBits(hw, GEMRA_CTRL, GEMRA_FAMILY_CTRL_FRCSPD | GEMRA_FAMILY_CTRL_FRCDPX, GEMRA_FAMILY_CTRL_SLU);
    int32_t status = GEMRA_ERR_PHY;
    switch (hw->phy.type) {
    case gemra_phy_m88:
    case gemra_phy_jv:
        status = gemra_copper_link_setup_m88(hw);
        break;
    case gemra_phy_wosk_2:
        status = gemra_copper_link_setup_wosk(hw);
        break;
    default:
        break;
    }
    return status != GEMRA_SUCCESS ? status : gemra_setup_copper_link_generic(hw);
}

int32_t gemra_setup_fiber_serdes_link_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (IsDapro(hw)) {
        GEMRA_WRITE_REG(hw, REG_SCTL, SCTL_DISABLE_SERDES_LOOPBACK);
    }
    return gemra_setup_fiber_serdes_link_generic(hw);
}

int32_t gemra_check_for_serdes_link_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    const uint32_t status = GEMRA_READ_REG(hw, GEMRA_STATUS);
    GEMRA_READ_REG(hw, GEMRA_FAMILY_RXCW);
    usec_delay(10);
    // The second read: synchronised and invalid latch until the first one.
    uint32_t rxcw = GEMRA_READ_REG(hw, GEMRA_FAMILY_RXCW);
    const bool linkUp = (status & GEMRA_FAMILY_STATUS_LU) != 0;
    const bool configs = (rxcw & GEMRA_FAMILY_RXCW_C) != 0;
    if ((rxcw & RXCW_SYNCH) != 0 && (rxcw & RXCW_INVALID) == 0) {
        switch (mac.serdes_link_state) {
        case gemra_serdes_link_autoneg_complete:
            mac.serdes_has_link = linkUp;
            if (!linkUp) {
                mac.serdes_link_state = gemra_serdes_link_autoneg_progress;
                GEMRA_DEBUG("%s: AN_UP     -> AN_PROG\n", __func__);
            }
            break;
        case gemra_serdes_link_forced_up:
            if (!configs) {
                mac.serdes_has_link = true;
                break;
            }
            GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TXCW, mac.txcw);
            GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~GEMRA_FAMILY_CTRL_SLU);
            mac.serdes_link_state = gemra_serdes_link_autoneg_progress;
            mac.serdes_has_link = false;
            GEMRA_DEBUG("%s: FORCED_UP -> AN_PROG\n", __func__);
            break;
        case gemra_serdes_link_autoneg_progress:
            if (configs) {
                if (linkUp) {
                    mac.serdes_link_state = gemra_serdes_link_autoneg_complete;
                    mac.serdes_has_link = true;
                    GEMRA_DEBUG("%s: AN_PROG   -> AN_UP\n", __func__);
                } else {
                    mac.serdes_link_state = gemra_serdes_link_down;
                    mac.serdes_has_link = false;
                    GEMRA_DEBUG("%s: AN_PROG   -> DOWN\n", __func__);
                }
                break;
            }
            // The partner does not autonegotiate: force the link up.
            GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TXCW, mac.txcw & ~GEMRA_FAMILY_TXCW_ANE);
            ctrl |= GEMRA_FAMILY_CTRL_SLU | GEMRA_CTRL_FD;
            GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
            if (const int32_t fc = gemra_config_fc_after_link_up_generic(hw); fc != GEMRA_SUCCESS) {
                GEMRA_DEBUG("%s: Error config flow control\n", __func__);
                return fc;
            }
            mac.serdes_link_state = gemra_serdes_link_forced_up;
            mac.serdes_has_link = true;
            GEMRA_DEBUG("%s: AN_PROG   -> FORCED_UP\n", __func__);
            break;
        default:
            GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TXCW, mac.txcw);
            GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~GEMRA_FAMILY_CTRL_SLU);
            mac.serdes_link_state = gemra_serdes_link_autoneg_progress;
            mac.serdes_has_link = false;
            GEMRA_DEBUG("%s: DOWN      -> AN_PROG\n", __func__);
            break;
        }
        return GEMRA_SUCCESS;
    }
    if ((rxcw & RXCW_SYNCH) == 0) {
        mac.serdes_has_link = false;
        mac.serdes_link_state = gemra_serdes_link_down;
        GEMRA_DEBUG("%s: ANYSTATE  -> DOWN\n", __func__);
        return GEMRA_SUCCESS;
    }
    // Synchronised with invalid symbols: a reading that loses the configuration sets or the
    // synchronisation takes the link down, five clean ones restart autonegotiation.
    for (uint32_t reading = 0; reading < INVALID_SYMBOL_READS; reading++) {
        usec_delay(10);
        rxcw = GEMRA_READ_REG(hw, GEMRA_FAMILY_RXCW);
        const bool lost = (rxcw & GEMRA_FAMILY_RXCW_C) == 0 || (rxcw & RXCW_SYNCH) == 0;
        if (lost && (rxcw & RXCW_INVALID) != 0) {
            mac.serdes_has_link = false;
            mac.serdes_link_state = gemra_serdes_link_down;
            GEMRA_DEBUG("%s: ANYSTATE  -> DOWN\n", __func__);
            return GEMRA_SUCCESS;
        }
    }
    SetBits(hw, GEMRA_FAMILY_TXCW, 0, GEMRA_FAMILY_TXCW_ANE);
    mac.serdes_link_state = gemra_serdes_link_autoneg_progress;
    mac.serdes_has_link = false;
    GEMRA_DEBUG("%s: ANYSTATE  -> AN_PROG\n", __func__);
    return GEMRA_SUCCESS;
}

int32_t gemra_read_mac_addr_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.type == gemra_mac_dapro) {
        const int32_t status = gemra_check_alt_mac_addr_generic(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return gemra_read_mac_addr_generic(hw);
}

void gemra_clear_hw_cntrs_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_clear_hw_cntrs_hemdozesmer(hw);  // the base set, then the same 30 counters
}

bool gemra_get_laa_state_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    return hw->mac.type == gemra_mac_dapro && hw->dev_spec.dapro.laa_is_present;
}

void gemra_set_laa_state_dapro(gemra_hw* hw, bool state)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_dapro) {
        return;
    }
    hw->dev_spec.dapro.laa_is_present = state;
    if (state) {
        hw->mac.ops.rar_set(hw, hw->mac.addr, uint32_t{hw->mac.rar_entry_count} - 1);
    }
}

int32_t gemra_reset_hw_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (gemra_disable_pcie_primary_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: PCI-E Primary disable polling has failed.\n", __func__);
    }
    GEMRA_DEBUG("%s: Masking off all interrupts\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, 0);
    SetBits(hw, GEMRA_FAMILY_TCTL, TCTL_ENABLE, 0);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(10);
    int32_t owned = GEMRA_ERR_PHY;
    if (hw->mac.type == gemra_mac_darvi) {
        owned = gemra_get_hw_semaphore_darvi(hw);
    } else if (IsDasol(hw)) {
        owned = gemra_get_hw_semaphore_dasol(hw);
    }
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    GEMRA_DEBUG("%s: Issuing a global reset to MAC\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_RST);
    if (owned == GEMRA_SUCCESS) {
        IsDasol(hw) ? gemra_put_hw_semaphore_dasol(hw) : gemra_put_hw_semaphore_darvi(hw);
    }
    if (HardwareFlash(hw)) {
        usec_delay(10);
        SetBits(hw, GEMRA_CTRL_EXT, 0, CTRL_EXT_EE_RST);
        GEMRA_WRITE_FLUSH(hw);
    }
    int32_t status = gemra_get_auto_rd_done_generic(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (IsDapro(hw)) {
        SetBits(hw, GEMRA_EECD, EECD_REQ_GNT, 0);
    } else {
        msec_delay(25);
    }
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, GEMRA_FAMILY_ICR);
    if (hw->mac.type == gemra_mac_dapro) {
        if ((status = gemra_check_alt_mac_addr_generic(hw)) != GEMRA_SUCCESS) {
            return status;
        }
        gemra_set_laa_state_dapro(hw, true);
    }
    if (hw->phy.media_type == gemra_media_type_internal_serdes) {
        hw->mac.serdes_link_state = gemra_serdes_link_down;
    }
    return GEMRA_SUCCESS;
}

void gemra_initialize_hw_bits_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.disable_hw_init_bits) {
        return;
    }
    for (const uint32_t reg : {REG_TXDCTL0, REG_TXDCTL1}) {
        SetBits(hw, reg, 0, 1u << 22);
    }
    const uint32_t arbitration = IsDapro(hw) ? 0xFu << 23 : IsDasol(hw) ? 1u << 26 : 0;
    SetBits(hw, REG_TARC0, 0xFu << 27, arbitration);
    if (IsDapro(hw)) {
        uint32_t tarc = (GEMRA_READ_REG(hw, REG_TARC1) & ~(3u << 29)) | 1u << 22 | 7u << 24;
        tarc = (GEMRA_READ_REG(hw, GEMRA_FAMILY_TCTL) & TCTL_MULR) != 0 ? tarc & ~(1u << 28) : tarc | 1u << 28;
        GEMRA_WRITE_REG(hw, REG_TARC1, tarc);
    }
    if (IsClient(hw)) {
        SetBits(hw, GEMRA_CTRL, 1u << 29, 0);
        SetBits(hw, GEMRA_CTRL_EXT, 1u << 23, 1u << 22);
    }
    if (hw->mac.type == gemra_mac_dapro) {
        SetBits(hw, REG_PBECCSTS, 0, 1u << 0);
    }
    if (IsDapro(hw)) {
        SetBits(hw, GEMRA_CTRL_EXT, CTRL_EXT_DMA_DYN_CLK, 0);
    }
    if (hw->mac.type <= gemra_mac_darvi) {
        SetBits(hw, REG_RFCTL, 0, 1u << 16 | 1u << 17);
    }
    if (IsDasol(hw)) {
        SetBits(hw, GEMRA_GCR, 0, 1u << 22);
        SetBits(hw, REG_GCR2, 0, 1u << 0);
    }
}

int32_t gemra_init_hw_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_initialize_hw_bits_dapro(hw);
    if (gemra_id_led_init(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error initializing identification LED\n", __func__);
    }
    GEMRA_DEBUG("%s: Initializing the IEEE VLAN\n", __func__);
    gemra_clear_vfta(hw);
    // With a locally administered address the last entry holds it.
    const uint16_t entries = hw->mac.rar_entry_count;
    gemra_init_rx_addrs_generic(hw, gemra_get_laa_state_dapro(hw) ? static_cast<uint16_t>(entries - 1) : entries);
    gemra_zero_mta_oldest(hw, __func__, false);
    const int32_t status = gemra_setup_link(hw);
    SetBits(hw, REG_TXDCTL0, 0x7Fu << 16, 0x01410000);
    if (hw->mac.type == gemra_mac_darvi) {
        gemra_enable_tx_pkt_filtering_generic(hw);
        SetBits(hw, GEMRA_GCR, 0, 1u << 27);
    } else if (IsDasol(hw)) {
        SetBits(hw, GEMRA_GCR, 0, 1u << 27);
    } else {
        SetBits(hw, REG_TXDCTL1, 0x7Fu << 16, 0x01410000);
    }
    gemra_clear_hw_cntrs_dapro(hw);
    return status;
}

// ---- NVM ----

int32_t gemra_valid_led_default_dapro(gemra_hw* hw, uint16_t* data)
{
    GEMRA_TRACE();
    if (hw->nvm.ops.read(hw, NVM_LED_WORD, 1, data) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
        *data = IsDapro(hw) ? LED_DEFAULT_DAPRO : 0xFFFF;
        return GEMRA_SUCCESS;
    }
    if (IsClient(hw) && *data == LED_DEFAULT_DARVI_UNSET) {
        *data = LED_DEFAULT_DARVI;
    } else if (IsDapro(hw) && (*data == 0x0000 || *data == 0xFFFF)) {
        *data = LED_DEFAULT_DAPRO;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_fix_nvm_checksum_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!HardwareFlash(hw)) {
        return GEMRA_SUCCESS;
    }
    uint16_t word = 0;
    int32_t status = hw->nvm.ops.read(hw, NVM_INIT_CONTROL2, 1, &word);
    if (status != GEMRA_SUCCESS || (word & NVM_INIT_CONTROL2_SKIP_FIX) != 0) {
        return status;
    }
    if ((status = hw->nvm.ops.read(hw, NVM_FUTURE_INIT, 1, &word)) != GEMRA_SUCCESS ||
        (word & NVM_FUTURE_INIT_FIXED) != 0) {
        return status;
    }
    word |= NVM_FUTURE_INIT_FIXED;
    if ((status = hw->nvm.ops.write(hw, NVM_FUTURE_INIT, 1, &word)) != GEMRA_SUCCESS) {
        return status;
    }
    return hw->nvm.ops.update(hw);
}

int32_t gemra_validate_nvm_checksum_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (HardwareFlash(hw)) {
        gemra_fix_nvm_checksum_dapro(hw);
    }
    return gemra_validate_nvm_checksum_generic(hw);
}

int32_t gemra_update_nvm_checksum_dapro(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = gemra_update_nvm_checksum_generic(hw);
    if (status != GEMRA_SUCCESS || !HardwareFlash(hw)) {
        return status;
    }
    if ((status = WaitFlashUpdateDone(hw)) != GEMRA_SUCCESS) {
        return status;
    }
    if (((GEMRA_READ_REG(hw, REG_FLOP) >> 8) & 0xFF) == FLOP_ERASE_OPCODE) {
        GEMRA_WRITE_REG(hw, REG_HICR, 0x40);
        GEMRA_WRITE_FLUSH(hw);
        GEMRA_WRITE_REG(hw, REG_HICR, 0x80);
    }
    SetBits(hw, GEMRA_EECD, 0, EECD_FLASH_UPDATE);
    return WaitFlashUpdateDone(hw);
}

void gemra_validate_nvm_bits_dapro(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    const uint16_t pinsCleared = hw->mac.type == gemra_mac_dasol ? NVM_SWDEF_PINS_CLEARED_DASOL : NVM_SWDEF_PINS_CLEARED;
    for (uint32_t i = 0; i < words; i++) {
        const uint32_t word = uint32_t{offset} + i;
        if (word == NVM_INIT_CONTROL3) {
            data[i] |= NVM_INIT_CONTROL3_FORCED;
        } else if (word == NVM_SWDEF_PINS) {
            data[i] = static_cast<uint16_t>(data[i] & ~pinsCleared);
        } else if (word == NVM_FLASH_INIT && IsClient(hw) && HardwareFlash(hw)) {
            data[i] = static_cast<uint16_t>(data[i] & ~NVM_FLASH_INIT_CLEARED);
        }
    }
}

int32_t gemra_write_nvm_dapro(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    gemra_validate_nvm_bits_dapro(hw, offset, words, data);
    if (IsDapro(hw)) {
        return gemra_write_nvm_spi(hw, offset, words, data);
    }
    return IsClient(hw) ? gemra_write_nvm_eewr_dapro(hw, offset, words, data) : GEMRA_ERR_NVM;
}

int32_t gemra_write_nvm_eewr_dapro(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    const uint16_t size = hw->nvm.word_size;
    if (offset >= size || words > size - offset || words == 0) {
        GEMRA_DEBUG("%s: nvm parameter(s) out of bounds\n", __func__);
        return GEMRA_ERR_NVM;
    }
    for (uint32_t i = 0; i < words; i++) {
        int32_t status = gemra_poll_eerd_eewr_done(hw, GEMRA_NVM_POLL_WRITE);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        GEMRA_WRITE_REG(hw, REG_EEWR, uint32_t{data[i]} << EE_DATA_SHIFT | (offset + i) << EE_ADDR_SHIFT | EE_START);
        if ((status = gemra_poll_eerd_eewr_done(hw, GEMRA_NVM_POLL_WRITE)) != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}
