// PenkoEM_x: the variant's set-up, the retimer's combined I2C, the synchronisation with
// the I2C multiplexer, and the external 10GBASE-T PHY's alarms, alarm masks, reset and
// low-power link-up.
#include "adapters/module3/tolva_penkoem_x.h"

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pemra.h"
#include "adapters/module3/tolva_penko.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_phy.h"

namespace {

constexpr uint8_t RETIMER_ADDRESS = 0xBE;
constexpr uint32_t REG_ESDP = 0x00020;
constexpr uint32_t ESDP_MUX_PORT1 = 1u << 1;
constexpr uint32_t GSSR_I2C = TOLVA_GSSR_I2C0 | TOLVA_GSSR_I2C1;

// External PHY registers (register, MMD).
struct PHY_REGISTER {
    uint16_t Register;
    uint8_t Mmd;
};
constexpr PHY_REGISTER CHIP_STD_INT_FLAG = {0xFC00, TOLVA_MDIO_MMD_VENDOR};
constexpr uint16_t CHIP_STD_INT_FLAG_VENDOR = 0x1;
constexpr PHY_REGISTER CHIP_VENDOR_INT_FLAG = {0xFC01, TOLVA_MDIO_MMD_VENDOR};
constexpr uint16_t CHIP_VENDOR_INT_FLAG_ALARMS = 0x1004;  // global alarm, autonegotiation alarm
constexpr PHY_REGISTER GLOBAL_ALARM_1 = {0xCC00, TOLVA_MDIO_MMD_VENDOR};
constexpr uint16_t GLOBAL_ALARM_1_HIGH_TEMP = 0x4000;
constexpr uint16_t GLOBAL_ALARM_1_DEVICE_FAULT = 0x0010;
constexpr PHY_REGISTER GLOBAL_FAULT_MESSAGE = {0xC850, TOLVA_MDIO_MMD_VENDOR};
constexpr uint16_t GLOBAL_FAULT_HIGH_TEMP = 0x8007;
constexpr PHY_REGISTER AN_STD_INT_FLAG = {0xFC00, TOLVA_MDIO_MMD_AN};
constexpr uint16_t AN_STD_INT_FLAG_ALARM_2 = 0x200;
constexpr PHY_REGISTER AN_TX_ALARM_2 = {0xCC01, TOLVA_MDIO_MMD_AN};
constexpr uint16_t AN_TX_ALARM_2_LSC = 0x1;
constexpr PHY_REGISTER AN_TX_ALARM_2_MASK = {0xD401, TOLVA_MDIO_MMD_AN};
constexpr PHY_REGISTER GLOBAL_INT_MASK = {0xD400, TOLVA_MDIO_MMD_VENDOR};
constexpr uint16_t GLOBAL_INT_MASK_BITS = 0x4010;
constexpr PHY_REGISTER CHIP_VENDOR_INT_MASK = {0xFF01, TOLVA_MDIO_MMD_VENDOR};
constexpr PHY_REGISTER CHIP_STD_INT_MASK = {0xFF00, TOLVA_MDIO_MMD_VENDOR};
constexpr PHY_REGISTER AN_PARTNER_STATUS = {0xE820, TOLVA_MDIO_MMD_AN};
constexpr uint16_t AN_PARTNER_1G = 0x8000;
constexpr PHY_REGISTER AN_VENDOR_STATUS = {0xC800, TOLVA_MDIO_MMD_AN};
constexpr uint16_t AN_VENDOR_STATUS_SPEED = 0x6;
constexpr uint16_t AN_VENDOR_STATUS_1G = 0x4;
constexpr uint16_t AN_VENDOR_STATUS_10G = 0x6;
// Read and discarded before a low-power link set-up.
constexpr PHY_REGISTER LPLU_READS[] = {{0xCC00, TOLVA_MDIO_MMD_AN}, {0x0020, TOLVA_MDIO_MMD_AN}, {0xC400, TOLVA_MDIO_MMD_AN}};

// EEPROM control word 3: low-power link-up, and no 10 Gb/s for it (port 0, port 1).
constexpr uint16_t EEPROM_CTRL_WORD_3 = 0x38;
constexpr uint16_t CTRL_WORD_3_LPLU = 0x8;
constexpr uint16_t CTRL_WORD_3_NO_10G_PORT0 = 0x40;
constexpr uint16_t CTRL_WORD_3_NO_10G_PORT1 = 0x100;

int32_t Read(tolva_hw* hw, PHY_REGISTER Register, uint16_t* Value)
{
    return tolva_read_phy_reg(hw, Register.Register, Register.Mmd, Value);
}

int32_t SetBits(tolva_hw* hw, PHY_REGISTER Register, uint16_t Bits)
{
    uint16_t value = 0;
    const int32_t status = Read(hw, Register, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return tolva_write_phy_reg(hw, Register.Register, Register.Mmd, static_cast<uint16_t>(value | Bits));
}

int32_t PowerOff(tolva_hw* hw) { return tolva_set_copper_phy_power(hw, false); }

}  // namespace

int32_t tolva_init_ops_PenkoEM_x(tolva_hw* hw)
{
    TOLVA_TRACE();
    const int32_t status = tolva_init_ops_PenkoEM(hw);
    hw->link.addr = RETIMER_ADDRESS;
    tolva_mac_operations& mac = hw->mac.ops;
    mac.read_cyvra_sb_reg = tolva_read_cyvra_sb_reg_penko;
    mac.write_cyvra_sb_reg = tolva_write_cyvra_sb_reg_penko;
    mac.acquire_swfw_sync = tolva_acquire_swfw_sync_Penkoem;
    mac.release_swfw_sync = tolva_release_swfw_sync_Penkoem;
    tolva_link_operations& link = hw->link.ops;
    link.read_link = tolva_read_link_i2c;
    link.read_link_unlocked = tolva_read_link_i2c_unlocked;
    link.write_link = tolva_write_link_i2c;
    link.write_link_unlocked = tolva_write_link_i2c_unlocked;
    if (hw->device_id == 0x15AE) {
        mac.setup_fc = nullptr;
        mac.setup_eee = nullptr;
        mac.init_led_link_act = nullptr;
    } else if (hw->device_id == 0x15A7) {
        mac.setup_eee = tolva_setup_eee_Penko;
    }
    return status;
}

// ---- the retimer by combined I2C ----

int32_t tolva_read_link_i2c(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value)
{
    return tolva_read_i2c_combined_generic_int(hw, Address, Register, Value, true);
}

int32_t tolva_read_link_i2c_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value)
{
    return tolva_read_i2c_combined_generic_int(hw, Address, Register, Value, false);
}

int32_t tolva_write_link_i2c(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value)
{
    return tolva_write_i2c_combined_generic_int(hw, Address, Register, Value, true);
}

int32_t tolva_write_link_i2c_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value)
{
    return tolva_write_i2c_combined_generic_int(hw, Address, Register, Value, false);
}

// ---- synchronisation and the I2C multiplexer ----

void tolva_set_mux(tolva_hw* hw, uint8_t State)
{
    // Port 0's cage is the multiplexer's default.
    if (hw->bus.lan_id != 1) {
        return;
    }
    const uint32_t esdp = tolva_read_reg(hw, REG_ESDP);
    tolva_write_reg(hw, REG_ESDP, State != 0 ? esdp | ESDP_MUX_PORT1 : esdp & ~ESDP_MUX_PORT1);
    tolva_write_flush(hw);
}

int32_t tolva_acquire_swfw_sync_Penkoem(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    const int32_t status = tolva_acquire_swfw_sync_Pemra(hw, Mask);
    if (status == TOLVA_SUCCESS && (Mask & GSSR_I2C) != 0) {
        tolva_set_mux(hw, 1);
    }
    return status;
}

void tolva_release_swfw_sync_Penkoem(tolva_hw* hw, uint32_t Mask)
{
    TOLVA_TRACE();
    if ((Mask & GSSR_I2C) != 0) {
        tolva_set_mux(hw, 0);
    }
    tolva_release_swfw_sync_Pemra(hw, Mask);
}

// ---- the external 10GBASE-T PHY ----

int32_t tolva_get_ext_t_alarm_Penkoem(tolva_hw* hw, bool* LinkStatusChange)
{
    *LinkStatusChange = false;
    uint16_t value = 0;
    int32_t status = Read(hw, CHIP_STD_INT_FLAG, &value);
    if (status != TOLVA_SUCCESS || (value & CHIP_STD_INT_FLAG_VENDOR) == 0) {
        return status;
    }
    status = Read(hw, CHIP_VENDOR_INT_FLAG, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if ((value & CHIP_VENDOR_INT_FLAG_ALARMS) == 0) {
        return TOLVA_SUCCESS;
    }
    status = Read(hw, GLOBAL_ALARM_1, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if ((value & GLOBAL_ALARM_1_HIGH_TEMP) != 0) {
        PowerOff(hw);
        return TOLVA_ERR_OVERTEMP;
    }
    if ((value & GLOBAL_ALARM_1_DEVICE_FAULT) != 0) {
        uint16_t fault = 0;
        status = Read(hw, GLOBAL_FAULT_MESSAGE, &fault);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        if (fault == GLOBAL_FAULT_HIGH_TEMP) {
            PowerOff(hw);
            return TOLVA_ERR_OVERTEMP;
        }
    }
    status = Read(hw, AN_STD_INT_FLAG, &value);
    if (status != TOLVA_SUCCESS || (value & AN_STD_INT_FLAG_ALARM_2) == 0) {
        return status;
    }
    status = Read(hw, AN_TX_ALARM_2, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    *LinkStatusChange = (value & AN_TX_ALARM_2_LSC) != 0;
    return TOLVA_SUCCESS;
}

int32_t tolva_handle_lasi_ext_t_Penkoem(tolva_hw* hw)
{
    bool changed = false;
    const int32_t status = tolva_get_ext_t_alarm_Penkoem(hw, &changed);
    if (status != TOLVA_SUCCESS || !changed) {
        return status;
    }
    return tolva_setup_internal_link(hw);
}

int32_t tolva_enable_lasi_ext_t_Penkoem(tolva_hw* hw)
{
    // Reading the alarms clears those pending.
    bool changed = false;
    tolva_get_ext_t_alarm_Penkoem(hw, &changed);
    int32_t status = TOLVA_SUCCESS;
    if (hw->mac.type != tolva_mac_PenkoEM_a) {
        status = SetBits(hw, AN_TX_ALARM_2_MASK, AN_TX_ALARM_2_LSC);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    status = SetBits(hw, GLOBAL_INT_MASK, GLOBAL_INT_MASK_BITS);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    status = SetBits(hw, CHIP_VENDOR_INT_MASK, CHIP_VENDOR_INT_FLAG_ALARMS);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return SetBits(hw, CHIP_STD_INT_MASK, CHIP_STD_INT_FLAG_VENDOR);
}

int32_t tolva_reset_phy_t_Penkoem(tolva_hw* hw)
{
    const int32_t status = tolva_reset_phy_generic(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return tolva_enable_lasi_ext_t_Penkoem(hw);
}

int32_t tolva_get_lcd_t_Penkoem(tolva_hw* hw, uint32_t* Speed)
{
    *Speed = 0;
    uint16_t partner = 0;
    const int32_t status = Read(hw, AN_PARTNER_STATUS, &partner);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if ((partner & AN_PARTNER_1G) != 0) {
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        return TOLVA_SUCCESS;
    }
    const uint16_t word = hw->eeprom.ctrl_word_3;
    const bool no10g = (word & CTRL_WORD_3_NO_10G_PORT0) != 0 ||
                       (hw->bus.lan_id == 1 && (word & CTRL_WORD_3_NO_10G_PORT1) != 0);
    if (!no10g) {
        *Speed = TOLVA_LINK_SPEED_10GB_FULL;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_enter_lplu_t_Penkoem(tolva_hw* hw)
{
    if ((hw->mac.type == tolva_mac_PenkoEM_x && (tolva_read_reg(hw, TOLVA_FUSES0_GROUP0) & TOLVA_FUSES0_300MHZ) != 0) ||
        tolva_check_reset_blocked(hw)) {
        return TOLVA_SUCCESS;
    }
    bool link = false;
    int32_t status = tolva_ext_phy_t_get_link_Penkoem(hw, &link);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    status = tolva_read_eeprom(hw, EEPROM_CTRL_WORD_3, &hw->eeprom.ctrl_word_3);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (!link || (hw->eeprom.ctrl_word_3 & CTRL_WORD_3_LPLU) == 0 || !(hw->wol_enabled != 0 || tolva_mng_present(hw))) {
        return PowerOff(hw);
    }
    uint32_t lcd = 0;
    status = tolva_get_lcd_t_Penkoem(hw, &lcd);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (lcd == 0) {
        return PowerOff(hw);
    }
    uint16_t vendor = 0;
    status = Read(hw, AN_VENDOR_STATUS, &vendor);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (tolva_ext_phy_t_get_link_Penkoem(hw, &link) != TOLVA_SUCCESS) {
        return PowerOff(hw);
    }
    const uint16_t lowest = lcd == TOLVA_LINK_SPEED_1GB_FULL ? AN_VENDOR_STATUS_1G : AN_VENDOR_STATUS_10G;
    if ((vendor & AN_VENDOR_STATUS_SPEED) == lowest) {
        return TOLVA_SUCCESS;
    }
    for (const PHY_REGISTER& reg : LPLU_READS) {
        uint16_t discarded = 0;
        status = Read(hw, reg, &discarded);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    const uint32_t saved = hw->phy.autoneg_advertised;
    status = tolva_setup_link(hw, lcd, false);
    hw->phy.autoneg_advertised = saved;
    return status;
}
