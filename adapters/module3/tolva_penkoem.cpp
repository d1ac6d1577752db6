// The set-up that both embedded Penko variants run first: the Penko tables with the
// variants' media by device ID, bus information, physical layers and link capabilities
// by PHY kind, PHY identification (internal PHY, SFP cage behind the retimer, external
// copper PHY, firmware-managed PHY) with the PHY operations each kind gets, the SFP
// set-up, the I2C multiplexer and MDIO clock, and the MAC reset.
#include "adapters/module3/tolva_penkoem.h"

#include <algorithm>
#include <initializer_list>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_fc.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pemra.h"
#include "adapters/module3/tolva_penko.h"
#include "adapters/module3/tolva_phy.h"

namespace {

constexpr uint32_t BUS_TYPE_INTERNAL = 4;

constexpr uint32_t CTRL_LNK_RST = 0x00000008;
constexpr uint32_t CTRL_RST = 0x04000000;
constexpr uint32_t CTRL_RST_MASK = CTRL_LNK_RST | CTRL_RST;
constexpr uint32_t RESET_POLLS = 10;
constexpr uint32_t RESET_SETTLE_MS = 50;

constexpr uint32_t REG_ESDP = 0x00020;
constexpr uint32_t ESDP_SDP1 = 1u << 1;
constexpr uint32_t ESDP_SDP0_DIR = 1u << 8;
constexpr uint32_t ESDP_SDP1_DIR = 1u << 9;
constexpr uint32_t ESDP_SDP0_NATIVE = 1u << 16;
constexpr uint32_t ESDP_SDP1_NATIVE = 1u << 17;
constexpr uint32_t REG_HLREG0 = 0x04240;
constexpr uint32_t HLREG0_MDCSPD = 1u << 16;

// External 10GBASE-T PHY: its firmware-reset indication and the power-up stall bit.
constexpr uint32_t EXT_T_GLOBAL_RESET = 0xCC02;
constexpr uint16_t EXT_T_FW_RESET_MASK = 0x3;
constexpr uint32_t EXT_T_GLOBAL_CONTROL = 0xC479;
constexpr uint16_t EXT_T_POWER_UP_STALL = 1u << 15;
constexpr uint32_t PHY_EXT_ABILITY = 0x000B;
constexpr uint16_t EXT_ABILITY_10GBASE_T = 1u << 2;
constexpr uint16_t EXT_ABILITY_1000BASE_T = 1u << 5;

constexpr uint32_t SFP_PHY_SEMAPHORE_MASK = 0x1806;  // both I2C buses and both PHYs

constexpr uint64_t LAYER_10GBASE_T = 0x1;
constexpr uint64_t LAYER_1000BASE_T = 0x2;
constexpr uint64_t LAYER_100BASE_TX = 0x4;
constexpr uint64_t LAYER_1000BASE_KX = 0x200;
constexpr uint64_t LAYER_10GBASE_KX4 = 0x80;
constexpr uint64_t LAYER_10GBASE_KR = 0x800;
constexpr uint64_t LAYER_10BASE_T = 0x8000;
constexpr uint64_t LAYER_2500BASE_KX = 0x10000;

bool IsOneOf(uint16_t Id, std::initializer_list<uint16_t> Ids) { return std::find(Ids.begin(), Ids.end(), Id) != Ids.end(); }

uint32_t PortPhyMask(const tolva_hw* hw) { return hw->bus.lan_id != 0 ? TOLVA_GSSR_PHY1 : TOLVA_GSSR_PHY0; }

void SetLanId(tolva_hw* hw)
{
    if (hw->mac.ops.set_lan_id != nullptr) {
        hw->mac.ops.set_lan_id(hw);
    }
}

// The manageability interface selection some boards are strapped to (0: any).
uint32_t ExpectedMngIfSel(uint16_t DeviceId)
{
    switch (DeviceId) {
    case 0x15C2:
    case 0x15C3: return 0x00000500;
    case 0x15C4: return 0x20000001;
    case 0x15CE: return 0x290020FB;
    default: return 0;
    }
}

// The reset the link calls for: a full reset while the link is up (unless a full one is
// forced anyway), else a link reset.
uint32_t ResetKind(tolva_hw* hw)
{
    if (hw->force_full_reset == 0) {
        uint32_t speed = 0;
        bool up = false;
        tolva_check_link(hw, &speed, &up, false);
        if (up) {
            return CTRL_RST;
        }
    }
    return CTRL_LNK_RST;
}

bool ResetDone(tolva_hw* hw)
{
    for (uint32_t poll = 0; poll < RESET_POLLS; poll++) {
        tolva_usec_delay(1);
        if ((tolva_read_reg(hw, TOLVA_CTRL) & CTRL_RST_MASK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t tolva_init_ops_PenkoEM(tolva_hw* hw)
{
    TOLVA_TRACE();
    const int32_t status = tolva_init_ops_Penko(hw);
    hw->mac.thermal_sensor_enabled = 0;

    tolva_mac_operations& mac = hw->mac.ops;
    mac.get_thermal_sensor_data = nullptr;
    mac.init_thermal_sensor_thresh = nullptr;
    mac.bypass_rw = nullptr;
    mac.bypass_valid_rd = nullptr;
    mac.bypass_set = nullptr;
    mac.bypass_rd_eep = nullptr;
    mac.get_bus_info = tolva_get_bus_info_Penkoem;
    mac.get_media_type = tolva_get_media_type_Penkoem;
    mac.setup_sfp = tolva_setup_sfp_modules_Penkoem;
    mac.get_link_capabilities = tolva_get_link_capabilities_Penkoem;
    mac.reset_hw = tolva_reset_hw_Penkoem;
    mac.get_san_mac_addr = nullptr;
    mac.set_san_mac_addr = nullptr;
    mac.get_wwn_prefix = nullptr;
    mac.get_fcoe_boot_status = nullptr;
    mac.disable_sec_rx_path = nullptr;
    mac.enable_sec_rx_path = nullptr;
    mac.prot_autoc_read = nullptr;
    mac.prot_autoc_write = nullptr;
    mac.get_supported_physical_layer = tolva_get_supported_physical_layer_Penkoem;
    hw->bus.type = BUS_TYPE_INTERNAL;

    const bool copper = tolva_get_media_type(hw) == tolva_media_type_copper;
    mac.setup_fc = copper ? tolva_setup_fc_generic : tolva_setup_fc_Penkoem;
    tolva_phy_operations& phy = hw->phy.ops;
    phy.init = tolva_init_phy_ops_Penkoem;
    if (hw->device_id == 0x15AE) {
        mac.setup_fc = nullptr;
        phy.set_phy_power = nullptr;
        phy.identify = tolva_identify_phy_Penkoem;
    } else if (hw->device_id == 0x15E4 || hw->device_id == 0x15E5) {
        mac.setup_fc = nullptr;
        phy.set_phy_power = nullptr;
        phy.get_firmware_version = nullptr;
        phy.identify = tolva_identify_fw_phy_penkoem_a;
    } else {
        phy.identify = tolva_identify_phy_Penkoem;
    }
    if (!copper) {
        phy.set_phy_power = nullptr;
    }
    if (hw->device_id == 0xF0C7 || hw->device_id == 0xF0C9) {
        hw->mac.emulation_platform = 1;
    }

    tolva_eeprom_operations& eeprom = hw->eeprom.ops;
    eeprom.init_params = tolva_init_eeprom_params_Pemra;
    eeprom.read = tolva_read_ee_hostif_Penko;
    eeprom.read_buffer = tolva_read_ee_hostif_buffer_Penko;
    eeprom.write = tolva_write_ee_hostif_Penko;
    eeprom.write_buffer = tolva_write_ee_hostif_buffer_Penko;
    eeprom.update_checksum = tolva_update_eeprom_checksum_Penko;
    eeprom.validate_checksum = tolva_validate_eeprom_checksum_Penko;
    eeprom.calc_checksum = tolva_calc_eeprom_checksum_Penko;
    return status;
}

uint32_t tolva_get_media_type_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint16_t id = hw->device_id;
    if (IsOneOf(id, {0x15AC, 0x15C4, 0x15CA, 0x15CC, 0x15CE})) {
        return tolva_media_type_fiber;
    }
    if (IsOneOf(id, {0x15AD, 0x15AE, 0x15C8, 0x15E4, 0x15E5})) {
        return tolva_media_type_copper;
    }
    if (IsOneOf(id, {0x15C6, 0x15C7})) {
        hw->phy.type = tolva_phy_sgmii;
        return tolva_media_type_backplane;
    }
    if (IsOneOf(id, {0x15A7, 0x15AA, 0x15AB, 0x15B0, 0x15C2, 0x15C3})) {
        return tolva_media_type_backplane;
    }
    return tolva_media_type_unknown;
}

int32_t tolva_get_bus_info_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    hw->bus.speed = 0;
    hw->bus.width = 0;
    SetLanId(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_read_mng_if_sel_penkoem(tolva_hw* hw)
{
    hw->phy.nw_mng_if_sel = tolva_read_reg(hw, TOLVA_NW_MNG_IF_SEL);
    const uint32_t value = hw->phy.nw_mng_if_sel;
    if (hw->mac.type == tolva_mac_PenkoEM_a && (value & TOLVA_NW_MNG_IF_SEL_MDIO_ACT) != 0) {
        hw->phy.addr = (value & TOLVA_NW_MNG_IF_SEL_MDIO_PHY_ADD_MASK) >> TOLVA_NW_MNG_IF_SEL_MDIO_PHY_ADD_SHIFT;
    }
    const uint32_t expected = ExpectedMngIfSel(hw->device_id);
    if (expected != 0 && value != expected) {
        TOLVA_DEBUG("%s: Invalid NW_MNG_IF_SEL: 0x%08X for device: 0x%04X\n", __func__, value, hw->device_id);
    } else {
        TOLVA_DEBUG("%s: NW_MNG_IF_SEL value: 0x%08X for device: 0x%04X\n", __func__, value, hw->device_id);
    }
    return TOLVA_SUCCESS;
}

void tolva_setup_mux_ctl(tolva_hw* hw)
{
    uint32_t esdp = tolva_read_reg(hw, REG_ESDP);
    if (hw->bus.lan_id == 1) {
        esdp = (esdp & ~(ESDP_SDP1 | ESDP_SDP1_NATIVE)) | ESDP_SDP1_DIR;
    }
    esdp &= ~(ESDP_SDP0_DIR | ESDP_SDP0_NATIVE);
    tolva_write_reg(hw, REG_ESDP, esdp);
    tolva_write_flush(hw);
}

void tolva_set_mdio_speed(tolva_hw* hw)
{
    const uint16_t id = hw->device_id;
    if (IsOneOf(id, {0x15AD, 0x15C6, 0x15C7, 0x15C8, 0x15CA, 0x15CE})) {
        tolva_write_reg(hw, REG_HLREG0, tolva_read_reg(hw, REG_HLREG0) & ~HLREG0_MDCSPD);
    } else if (IsOneOf(id, {0x15E4, 0x15E5})) {
        tolva_write_reg(hw, REG_HLREG0, tolva_read_reg(hw, REG_HLREG0) | HLREG0_MDCSPD);
    }
}

int32_t tolva_init_ext_t_Penkoem(tolva_hw* hw)
{
    if (hw->phy.ops.read_reg == nullptr || hw->phy.ops.write_reg == nullptr) {
        return TOLVA_NOT_IMPLEMENTED;
    }
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg(hw, EXT_T_GLOBAL_RESET, TOLVA_MDIO_MMD_PMA_PMD, &value);
    if (status != TOLVA_SUCCESS || (value & EXT_T_FW_RESET_MASK) == 0) {
        return status;
    }
    status = hw->phy.ops.read_reg(hw, EXT_T_GLOBAL_CONTROL, TOLVA_MDIO_MMD_VENDOR, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return hw->phy.ops.write_reg(hw, EXT_T_GLOBAL_CONTROL, TOLVA_MDIO_MMD_VENDOR,
                                 static_cast<uint16_t>(value & ~EXT_T_POWER_UP_STALL));
}

int32_t tolva_identify_phy_Penkoem(tolva_hw* hw)
{
    SetLanId(hw);
    tolva_read_mng_if_sel_penkoem(hw);
    switch (hw->device_id) {
    case 0x15A7:
    case 0x15AB:
    case 0x15C2:
    case 0x15C3: hw->phy.type = tolva_phy_PenkoEM_kr; return TOLVA_SUCCESS;
    case 0x15AA: hw->phy.type = tolva_phy_PenkoEM_kx4; return TOLVA_SUCCESS;
    case 0x15B0: hw->phy.type = tolva_phy_PenkoEM_xfi; return TOLVA_SUCCESS;
    case 0x15AE: hw->phy.type = tolva_phy_ext_1g_t; return TOLVA_SUCCESS;
    case 0x15AC:
        tolva_setup_mux_ctl(hw);
        tolva_check_cs4227(hw);
        return tolva_identify_sfp_module_Penkoem(hw);
    case 0x15C4: return tolva_identify_sfp_module_Penkoem(hw);
    case 0x15CE: {
        const int32_t status = tolva_identify_sfp_module_Penkoem(hw);
        if (status != TOLVA_SUCCESS) {
            hw->phy.type = tolva_phy_sfp_cage_unusable;
        }
        return status;
    }
    case 0x15AD:
    case 0x15C8: return tolva_identify_phy_generic(hw);
    case 0x15E4:
    case 0x15E5:
        hw->phy.type = tolva_phy_fw;
        hw->phy.phy_semaphore_mask |= PortPhyMask(hw);
        return TOLVA_SUCCESS;
    default: return TOLVA_SUCCESS;
    }
}

int32_t tolva_init_phy_ops_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    SetLanId(hw);
    tolva_read_mng_if_sel_penkoem(hw);
    tolva_phy_operations& phy = hw->phy.ops;
    if (tolva_get_media_type(hw) == tolva_media_type_fiber) {
        hw->phy.phy_semaphore_mask = SFP_PHY_SEMAPHORE_MASK;
        tolva_setup_mux_ctl(hw);
        phy.identify_sfp = tolva_identify_sfp_module_Penkoem;
    }
    switch (hw->device_id) {
    case 0x15AC: hw->phy.phy_semaphore_mask = SFP_PHY_SEMAPHORE_MASK; break;
    case 0x15AE:
        phy.read_reg_mdi = tolva_read_phy_reg_mdi_22;
        phy.write_reg_mdi = tolva_write_phy_reg_mdi_22;
        break;
    case 0x15C8:
    case 0x15CE:
        phy.read_reg = tolva_read_phy_reg_penkoa;
        phy.write_reg = tolva_write_phy_reg_penkoa;
        hw->phy.phy_semaphore_mask |= PortPhyMask(hw);
        break;
    case 0x15E4:
    case 0x15E5:
        phy.read_reg_mdi = tolva_read_phy_reg_mdi_22;
        phy.write_reg_mdi = tolva_write_phy_reg_mdi_22;
        phy.read_reg = tolva_read_phy_reg_penkoa;
        phy.write_reg = tolva_write_phy_reg_penkoa;
        phy.check_overtemp = tolva_check_overtemp_fw;
        hw->phy.phy_semaphore_mask |= PortPhyMask(hw);
        break;
    default: break;
    }

    const int32_t status = phy.identify != nullptr ? phy.identify(hw) : TOLVA_NOT_IMPLEMENTED;
    tolva_init_mac_link_ops_Penkoem(hw);
    if (hw->phy.sfp_type != tolva_sfp_type_unknown) {
        phy.reset = nullptr;
    }
    switch (hw->phy.type) {
    case tolva_phy_PenkoEM_kr:
    case tolva_phy_PenkoEM_kx4:
    case tolva_phy_PenkoEM_xfi:
        phy.setup_link = hw->phy.type == tolva_phy_PenkoEM_kr    ? tolva_setup_kr_Penkoem
                         : hw->phy.type == tolva_phy_PenkoEM_kx4 ? tolva_setup_kx4_Penkoem
                                                                 : nullptr;
        phy.read_reg = tolva_read_phy_reg_none;
        phy.write_reg = tolva_write_phy_reg_none;
        break;
    case tolva_phy_PenkoEM_ext_t:
        phy.setup_internal_link = tolva_setup_internal_phy_t_Penkoem;
        if (hw->mac.type == tolva_mac_PenkoEM_x && (tolva_read_reg(hw, TOLVA_FUSES0_GROUP0) & TOLVA_FUSES0_300MHZ) == 0) {
            phy.enter_low_power_link = tolva_enter_lplu_t_Penkoem;
        }
        phy.handle_link_alarm = tolva_handle_lasi_ext_t_Penkoem;
        phy.reset = tolva_reset_phy_t_Penkoem;
        break;
    case tolva_phy_ext_1g_t:
        phy.setup_link = nullptr;
        phy.reset = nullptr;
        break;
    case tolva_phy_sgmii: phy.setup_link = nullptr; break;
    case tolva_phy_fw:
        phy.setup_link = tolva_setup_fw_link;
        phy.reset = tolva_reset_phy_fw;
        break;
    default: break;
    }
    return status;
}

int32_t tolva_read_phy_reg_none(tolva_hw*, uint32_t, uint32_t, uint16_t*) { return TOLVA_NOT_IMPLEMENTED; }
int32_t tolva_write_phy_reg_none(tolva_hw*, uint32_t, uint32_t, uint16_t) { return TOLVA_NOT_IMPLEMENTED; }

uint64_t tolva_get_supported_physical_layer_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->phy.ops.identify != nullptr) {
        hw->phy.ops.identify(hw);  // the layer is read whatever it found
    }
    uint64_t layer = 0;
    switch (hw->phy.type) {
    case tolva_phy_PenkoEM_kr:
        if (hw->mac.type == tolva_mac_PenkoEM_a) {
            layer = (hw->phy.nw_mng_if_sel & TOLVA_NW_MNG_IF_SEL_PHY_SPEED_2_5G) != 0 ? LAYER_2500BASE_KX
                    : hw->device_id == 0x15C3                                       ? LAYER_1000BASE_KX
                                                                                    : LAYER_10GBASE_KR | LAYER_1000BASE_KX;
        } else {
            layer = LAYER_10GBASE_KR | LAYER_1000BASE_KX;
        }
        break;
    case tolva_phy_PenkoEM_kx4: layer = LAYER_10GBASE_KX4 | LAYER_1000BASE_KX; break;
    case tolva_phy_PenkoEM_xfi: layer = LAYER_10GBASE_KR | LAYER_1000BASE_KX; break;
    case tolva_phy_PenkoEM_ext_t: {
        uint16_t ability = 0;
        if (hw->phy.ops.read_reg != nullptr) {
            hw->phy.ops.read_reg(hw, PHY_EXT_ABILITY, TOLVA_MDIO_MMD_PMA_PMD, &ability);
        }
        layer |= (ability & EXT_ABILITY_10GBASE_T) != 0 ? LAYER_10GBASE_T : 0;
        layer |= (ability & EXT_ABILITY_1000BASE_T) != 0 ? LAYER_1000BASE_T : 0;
        break;
    }
    case tolva_phy_ext_1g_t: layer = LAYER_1000BASE_T; break;
    case tolva_phy_sgmii: layer = LAYER_1000BASE_KX; break;
    case tolva_phy_fw:
        layer |= (hw->phy.speeds_supported & TOLVA_LINK_SPEED_1GB_FULL) != 0 ? LAYER_1000BASE_T : 0;
        layer |= (hw->phy.speeds_supported & TOLVA_LINK_SPEED_100_FULL) != 0 ? LAYER_100BASE_TX : 0;
        layer |= (hw->phy.speeds_supported & TOLVA_LINK_SPEED_10_FULL) != 0 ? LAYER_10BASE_T : 0;
        break;
    default: break;
    }
    if (tolva_get_media_type(hw) == tolva_media_type_fiber) {
        layer = tolva_get_supported_phy_sfp_layer_generic(hw);
    }
    return layer;
}

int32_t tolva_get_link_capabilities_Penkoem(tolva_hw* hw, uint32_t* Speed, bool* Autoneg)
{
    TOLVA_TRACE();
    constexpr uint32_t TEN_AND_ONE = TOLVA_LINK_SPEED_10GB_FULL | TOLVA_LINK_SPEED_1GB_FULL;
    if (hw->mac.emulation_platform != 0) {
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = false;
        return TOLVA_SUCCESS;
    }
    if (hw->phy.type == tolva_phy_fw) {
        *Autoneg = true;
        *Speed = hw->phy.speeds_supported;
        return TOLVA_SUCCESS;
    }
    if (hw->phy.media_type == tolva_media_type_fiber) {
        *Autoneg = false;
        const uint32_t sfp = hw->phy.sfp_type;
        if (sfp >= tolva_sfp_type_1g_sx_core0 && sfp <= tolva_sfp_type_1g_lx_core1) {
            *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        } else {
            *Speed = hw->phy.multispeed_fiber != 0 ? TEN_AND_ONE : TOLVA_LINK_SPEED_10GB_FULL;
        }
        return TOLVA_SUCCESS;
    }
    *Autoneg = true;
    switch (hw->phy.type) {
    case tolva_phy_PenkoEM_kr:
        if (hw->mac.type == tolva_mac_PenkoEM_a) {
            *Speed = (hw->phy.nw_mng_if_sel & TOLVA_NW_MNG_IF_SEL_PHY_SPEED_2_5G) != 0 ? TOLVA_LINK_SPEED_2_5GB_FULL
                     : hw->device_id == 0x15C3                                       ? TOLVA_LINK_SPEED_1GB_FULL
                                                                                     : TEN_AND_ONE;
        } else {
            *Speed = TEN_AND_ONE;
        }
        break;
    case tolva_phy_PenkoEM_kx4: *Speed = TEN_AND_ONE | TOLVA_LINK_SPEED_2_5GB_FULL; break;
    case tolva_phy_PenkoEM_xfi:
        *Speed = TEN_AND_ONE;
        *Autoneg = false;
        break;
    case tolva_phy_ext_1g_t:
    case tolva_phy_sgmii: *Speed = TOLVA_LINK_SPEED_1GB_FULL; break;
    default: *Speed = TEN_AND_ONE; break;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_sfp_modules_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    bool linear = false;
    const int32_t status = tolva_supported_sfp_modules_Penkoem(hw, &linear);
    if (status == TOLVA_SUCCESS) {
        tolva_init_mac_link_ops_Penkoem(hw);
        hw->phy.ops.reset = nullptr;
    }
    return status;
}

int32_t tolva_identify_sfp_module_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    const int32_t status = tolva_identify_module_generic(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    bool linear = false;
    return tolva_supported_sfp_modules_Penkoem(hw, &linear);
}

int32_t tolva_supported_sfp_modules_Penkoem(tolva_hw* hw, bool* Linear)
{
    TOLVA_TRACE();
    switch (hw->phy.sfp_type) {
    case tolva_sfp_type_da_cu_core0:
    case tolva_sfp_type_da_cu_core1: *Linear = true; return TOLVA_SUCCESS;
    case tolva_sfp_type_srlr_core0:
    case tolva_sfp_type_srlr_core1:
    case tolva_sfp_type_da_act_lmt_core0:
    case tolva_sfp_type_da_act_lmt_core1:
    case tolva_sfp_type_1g_sx_core0:
    case tolva_sfp_type_1g_sx_core1:
    case tolva_sfp_type_1g_lx_core0:
    case tolva_sfp_type_1g_lx_core1: *Linear = false; return TOLVA_SUCCESS;
    case tolva_sfp_type_not_present: return TOLVA_ERR_SFP_NOT_PRESENT;
    default: return TOLVA_ERR_SFP_NOT_SUPPORTED;
    }
}

int32_t tolva_reset_hw_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    int32_t status = tolva_stop_adapter(hw);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to stop adapter, STATUS = %d\n", __func__, status);
        return status;
    }
    tolva_clear_tx_pending(hw);
    tolva_set_mdio_speed(hw);

    tolva_phy_operations& phy = hw->phy.ops;
    status = phy.init != nullptr ? phy.init(hw) : TOLVA_SUCCESS;
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Failed to initialize PHY ops, STATUS = %d\n", __func__, status);
    }
    if (hw->phy.type == tolva_phy_PenkoEM_ext_t) {
        status = tolva_init_ext_t_Penkoem(hw);
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Failed to start the external PHY, STATUS = %d\n", __func__, status);
            return status;
        }
    }
    if (hw->phy.sfp_setup_needed != 0) {
        status = hw->mac.ops.setup_sfp != nullptr ? hw->mac.ops.setup_sfp(hw) : TOLVA_SUCCESS;
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Failed to setup SFP, STATUS = %d\n", __func__, status);
        }
        hw->phy.sfp_setup_needed = 0;
    }
    if (hw->phy.reset_disable == 0 && phy.reset != nullptr && phy.reset(hw) == TOLVA_ERR_OVERTEMP) {
        return TOLVA_ERR_OVERTEMP;
    }

    for (bool again = true; again;) {
        const uint32_t kind = ResetKind(hw);
        const int32_t sync = tolva_acquire_swfw_semaphore(hw, mask);
        if (sync != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: semaphore failed with %d\n", __func__, sync);
            return TOLVA_ERR_SWFW_SYNC;
        }
        tolva_write_reg(hw, TOLVA_CTRL, tolva_read_reg(hw, TOLVA_CTRL) | kind);
        tolva_write_flush(hw);
        tolva_release_swfw_semaphore(hw, mask);
        status = TOLVA_SUCCESS;
        if (!ResetDone(hw)) {
            status = TOLVA_ERR_RESET_FAILED;
            TOLVA_DEBUG("%s: Reset polling failed to complete.\n", __func__);
        }
        tolva_msec_delay(RESET_SETTLE_MS);
        // The stop's primary-disable handshake may ask for a second reset.
        again = (hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED) != 0;
        hw->mac.flags &= static_cast<uint8_t>(~TOLVA_FLAGS_DOUBLE_RESET_REQUIRED);
    }

    tolva_get_mac_addr(hw, hw->mac.perm_addr);
    hw->mac.num_rar_entries = 128;
    tolva_init_rx_addrs(hw);
    tolva_set_mdio_speed(hw);
    if (hw->device_id == 0x15AC) {
        tolva_setup_mux_ctl(hw);
    }
    if (status == TOLVA_ERR_RESET_FAILED) {
        TOLVA_DEBUG("%s: Reset HW failed, STATUS = %d\n", __func__, status);
        return status;
    }
    return TOLVA_SUCCESS;
}
