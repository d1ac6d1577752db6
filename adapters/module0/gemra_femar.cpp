// The femar family of the `gemra` layer (femar, fespo, fetru, kavro, kavsi): the family's
// tables and parameters, media detection with the SFP module, PHY address and identifier,
// PHY register access over MDIO or I2C, the MAC resets, hardware initialisation, counter
// clearing and the software/firmware semaphore.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemra_femar_link.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_i2c.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_shadow_ram.h"

namespace {

constexpr uint32_t CTRL_SLU = 1u << 6;
constexpr uint32_t CTRL_DEV_RST = 1u << 26;
constexpr uint32_t CTRL_DEV_RST_GLOBAL = 1u << 29;
constexpr uint32_t STATUS_DEV_RST_SET = 1u << 20;
constexpr uint32_t EECD_PRES = 1u << 8;
constexpr uint32_t CTRL_EXT_SDP3_DATA = 1u << 7;  // powers the SFP cage when clear
constexpr uint32_t CTRL_EXT_I2C_ENABLED = 1u << 25;
// The link mode is a two-bit field at bits 22-23: detection reads it through LinkModeOf, and
// replaces it only after clearing both bits with the mask.
constexpr uint32_t CTRL_EXT_LINK_MODE_SHIFT = 22;
constexpr uint32_t CTRL_EXT_LINK_MODE_MASK = 3u << CTRL_EXT_LINK_MODE_SHIFT;
constexpr uint32_t LINK_MODE_COPPER = 0;
constexpr uint32_t LINK_MODE_1000BASE_KX = 1;
constexpr uint32_t LINK_MODE_SGMII = 2;
constexpr uint32_t LINK_MODE_SERDES = 3;
// On femar and fespo this MDIC bit tells that the SGMII PHY is reached over MDIO; fetru and later
// types carry the same answer in MDICNFG_EXT_MDIO. Both registers hold the PHY address at the same
// shift.
constexpr uint32_t MDIC_DEST = 1u << 31;
constexpr uint32_t MDIC_PHY_ADDR_SHIFT = 21;
constexpr uint32_t REG_MDICNFG = 0x0E04;
constexpr uint32_t MDICNFG_EXT_MDIO = 1u << 31;
constexpr uint32_t MDICNFG_COM_MDIO = 1u << 30;
constexpr uint32_t REG_ICR = 0x00C0;
constexpr uint32_t REG_TCTL = 0x0400;
constexpr uint32_t TCTL_PSP = 0x8;
constexpr uint32_t REG_TCTL_EXT = 0x0404;
constexpr uint32_t TCTL_EXT_COLD_MASK = 0x3FFu << 10;
constexpr uint32_t REG_EEMNGCTL = 0x1010;
// This is the bit of function 0; function n polls bit 18 + n, so function 3 waits for bit 21.
constexpr uint32_t EEMNGCTL_CFG_DONE_SHIFT = 18;
constexpr uint32_t GCR_CMPL_TMOUT_MASK = 0xFu << 12;
constexpr uint32_t GCR_CMPL_TMOUT_10ms = 1u << 12;
constexpr uint32_t GCR_CAP_VER2 = 1u << 18;
constexpr uint32_t GCR_CMPL_TMOUT_RESEND = 1u << 16;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t REG_SW_FW_SYNC = 0x5B5C;
constexpr uint32_t REG_PCS_LSTAT = 0x420C;
constexpr uint32_t REG_SCTL = 0x0024;
constexpr uint32_t REG_VFTA = 0x5600;
constexpr uint32_t VFTA_ENTRIES = 128;
constexpr uint16_t NVM_LED_WORD = 0x0004;
constexpr uint16_t NVM_INIT_CONTROL3_PORT_A = 0x24;
constexpr uint16_t ID_LED_DEFAULT_SERDES = 0x1118;
constexpr uint16_t ID_LED_DEFAULT_COPPER = 0x8911;
// With the 5 ms pause after each busy round, 200 rounds give up after about one second, plus
// whatever the hardware semaphore takes.
constexpr uint32_t SWFW_SYNC_ROUNDS = 200;
constexpr uint16_t SWFW_DEVICE_RESET = 0x100;
constexpr uint16_t SFP_IDENTIFIER = 0;
constexpr uint16_t SFP_ETH_FLAGS = 6;
constexpr uint8_t SFP_ID_SFF = 2;
constexpr uint8_t SFP_ID_SFP = 3;
constexpr uint8_t ETH_FLAGS_1000BASE_SX = 1u << 0;
constexpr uint8_t ETH_FLAGS_1000BASE_LX = 1u << 1;
constexpr uint8_t ETH_FLAGS_1000BASE_T = 1u << 3;
constexpr uint8_t ETH_FLAGS_100BASE_FX = 1u << 5;
constexpr uint32_t M88E1512_E_PHY_ID = 0x01410DD0;
constexpr uint32_t M88E1543_E_PHY_ID = 0x01410EA0;
constexpr uint16_t SGMII_PHY_VENDOR = 0x0141;

// A match sets fpga_platform, which makes the PHY setup replace acquire and release with null
// operations and skip the identifier-based part.
constexpr uint16_t FPGA_DEVICE_IDS[] = {0xF0E0, 0xF0E1, 0xF0E2, 0xF0F0, 0xF0F8, 0xF0F9};

// The statistics the family clears besides the base ones (inclusive ranges, step 4).
struct COUNTER_RANGE {
    uint32_t First;
    uint32_t Last;
};
// A single register is written as a range whose ends are equal. Both ends are read, so {0x405C,
// 0x4070} covers six registers: 0x405C, 0x4060, 0x4064, 0x4068, 0x406C and 0x4070.
constexpr COUNTER_RANGE FAMILY_COUNTERS[] = {
    {0x405C, 0x4070}, {0x40D8, 0x40EC}, {0x4004, 0x4004}, {0x400C, 0x400C}, {0x4034, 0x4034}, {0x403C, 0x403C},
    {0x40F8, 0x40F8}, {0x40FC, 0x40FC}, {0x40B4, 0x40B4}, {0x40B8, 0x40B8}, {0x40BC, 0x40BC}, {0x4100, 0x4110},
    {0x4118, 0x4138}, {0x402C, 0x402C},
};
constexpr uint32_t SERDES_COUNTER = 0x4228;

struct CTRL_REG_WRITE {
    uint32_t Reg;
    uint32_t Offset;
    uint8_t Data;
};
// The rows go out in table order through the 8-bit control register write. They run on femar
// alone, and in the reset only when EECD shows no NVM present.
constexpr CTRL_REG_WRITE FEMAR_RESET_SCRIPT[] = {
    {0x0024, 0x00, 0x0C}, {0x0024, 0x01, 0x78}, {0x0024, 0x1B, 0x23}, {0x0024, 0x23, 0x15}, {0x5B48, 0x14, 0x00},
    {0x5B48, 0x10, 0x00}, {0x5B44, 0x00, 0xEC}, {0x5B44, 0x61, 0xDF}, {0x5B44, 0x34, 0x05}, {0x5B44, 0x2F, 0x81},
    {0x5B4C, 0x02, 0x47}, {0x5B4C, 0x14, 0x00}, {0x5B4C, 0x10, 0x00},
};

// The PHY register writes of the two Marvell-style initialisations; a zero alternate value
// keeps the M88E1512 one. Rows marked Only1543 are skipped for the M88E1512.
struct PHY_SCRIPT_ROW {
    uint16_t Register;
    uint16_t Value1512;
    // This value is written exactly as it stands for the M88E1543, so a row that doesn't differ
    // between the PHYs has to repeat the number. The rows that do differ are 0xCC0C against 0xDC0C
    // and 0x000D against 0xC00D.
    uint16_t Value1543;
    bool Only1543;
};
// Order matters: the rows to register 22 select the page that the following rows land on, and the
// last row returns to page 0 for the plain register accesses. New rows must go before that one and
// after the right page selection.
constexpr PHY_SCRIPT_ROW M88_INIT_SCRIPT[] = {
    {22, 0x00FF, 0x00FF, false}, {17, 0x214B, 0x214B, false}, {16, 0x2144, 0x2144, false},
    {17, 0x0C28, 0x0C28, false}, {16, 0x2146, 0x2146, false}, {17, 0xB233, 0xB233, false},
    {16, 0x214D, 0x214D, false}, {17, 0xCC0C, 0xDC0C, false}, {16, 0x2159, 0x2159, false},
    {22, 0x00FB, 0x00FB, false}, {7, 0x000D, 0xC00D, false},   {22, 0x0012, 0x0012, false},
    {20, 0x8001, 0x8001, false}, {22, 0x0001, 0x0001, true},   {0, 0x9140, 0x9140, true},
    {22, 0x0000, 0x0000, false},
};

// The media-swap PHY: page 2 register 16 bits 7-9 say which media it chooses by itself
// (2: copper or SGMII, 3: copper or 1000BASE-X), and then the link check asks both pages.
// The page register goes back to page 0, where the plain register accesses expect it.
constexpr uint32_t MEDIA_SWAP_PHY_ID = 0x01410C90;
// Replaces the check_for_link hook, so the MAC parameters must already be installed or they would
// overwrite the choice. A mode that is neither 2 nor 3 leaves the family's usual check in place.
int32_t DetectMediaSwap(gemra_hw* hw)
{
    uint16_t mode = 0;
    int32_t status = hw->phy.ops.write_reg(hw, 22, 2);
    if (status == GEMRA_SUCCESS) {
        status = hw->phy.ops.read_reg(hw, 16, &mode);
    }
    if (status == GEMRA_SUCCESS) {
        status = hw->phy.ops.write_reg(hw, 22, 0);
    }
    // A register value of 0x0100 gives field 2 and 0x0180 gives field 3; both switch the link
    // check. mode starts at 0, so a failed read can't match either.
    const uint32_t field = (mode >> 7) & 0x7;
    if (status == GEMRA_SUCCESS && (field == 2 || field == 3)) {
        hw->mac.ops.check_for_link = gemra_check_for_link_media_swap;
    }
    return status;
}

// Both ends are included, and the test is numeric: it holds only while the MAC type enumeration
// keeps the generations in this order. A new type placed inside a range takes on that range's
// behaviour throughout this code.
bool TypeIn(const gemra_hw* hw, uint32_t First, uint32_t Last) { return hw->mac.type >= First && hw->mac.type <= Last; }
bool IsFemarOrFespo(const gemra_hw* hw) { return TypeIn(hw, gemra_mac_femar, gemra_mac_fespo); }
bool IsFetruToJarli(const gemra_hw* hw) { return TypeIn(hw, gemra_mac_fetru, gemra_mac_jarli); }
// Shifts the field down to 0-3 for comparison with the LINK_MODE values: 0x00800000 gives 2
// (SGMII) and 0x00C00000 gives 3 (SerDes).
uint32_t LinkModeOf(uint32_t CtrlExt) { return (CtrlExt & CTRL_EXT_LINK_MODE_MASK) >> CTRL_EXT_LINK_MODE_SHIFT; }

// Another PHY than Id counts as success without a register access, which lets callers run both
// initialisations one after the other and have at most one act. A failed write ends the script at
// once, leaving the earlier rows applied and the commit undone.
int32_t RunM88Script(gemra_hw* hw, uint32_t Id)
{
    if (hw->phy.id != Id) {
        return GEMRA_SUCCESS;
    }
    const bool is1543 = Id == M88E1543_E_PHY_ID;
    for (const PHY_SCRIPT_ROW& row : M88_INIT_SCRIPT) {
        if (row.Only1543 && !is1543) {
            continue;
        }
        const int32_t status = hw->phy.ops.write_reg(hw, row.Register, is1543 ? row.Value1543 : row.Value1512);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    // The rows are followed by the PHY's commit hook, which the parameter setup points at the
    // generic software reset, and then by a full second of waiting before the PHY is used again.
    const int32_t status = hw->phy.ops.commit(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error committing the PHY changes\n", "gemra_initialize_M88_phy");
        return status;
    }
    msec_delay(1000);
    return GEMRA_SUCCESS;
}

// SFP detection: the module's identifier and Ethernet compliance byte decide the media.
int32_t gemra_set_sfp_media_type_femar(gemra_hw* hw)
{
    gemra_dev_spec_femar& spec = hw->dev_spec.femar;
    const uint32_t ctrlExt = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT);
    const uint32_t powered = ctrlExt & ~CTRL_EXT_SDP3_DATA;
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, powered | CTRL_EXT_I2C_ENABLED);
    GEMRA_WRITE_FLUSH(hw);
    uint8_t identifier = 0;
    int32_t status = GEMRA_SUCCESS;
    // A module that was just powered may not answer yet, so the identifier is tried up to three
    // times with 100 ms after each failure. The compliance byte that follows is read once, as the
    // module has answered by then.
    for (uint32_t attempt = 0; attempt < 3; attempt++) {
        status = gemra_read_sfp_data_byte(hw, SFP_IDENTIFIER, &identifier);
        if (status == GEMRA_SUCCESS) {
            break;
        }
        msec_delay(100);
    }
    if (status == GEMRA_SUCCESS) {
        status = gemra_read_sfp_data_byte(hw, SFP_ETH_FLAGS, &spec.eth_flags);
    }
    if (status == GEMRA_SUCCESS) {
        if (identifier != SFP_ID_SFF && identifier != SFP_ID_SFP) {
            hw->phy.media_type = gemra_media_type_unknown;
        } else {
            spec.module_plugged = 1;
            // The order decides for a module with several flags: SX or LX wins over 100BASE-FX,
            // which wins over 1000BASE-T. For example, flags 0x08 alone give copper with SGMII
            // active, while 0x09 gives internal SerDes.
            if ((spec.eth_flags & (ETH_FLAGS_1000BASE_SX | ETH_FLAGS_1000BASE_LX)) != 0) {
                hw->phy.media_type = gemra_media_type_internal_serdes;
            } else if ((spec.eth_flags & ETH_FLAGS_100BASE_FX) != 0) {
                // 100BASE-FX is the one case that combines SerDes media with sgmii_active, so code
                // that needs to know the interface must look at both fields. Detection also leaves
                // the link mode untouched for it.
                spec.sgmii_active = 1;
                hw->phy.media_type = gemra_media_type_internal_serdes;
            } else if ((spec.eth_flags & ETH_FLAGS_1000BASE_T) != 0) {
                spec.sgmii_active = 1;
                hw->phy.media_type = gemra_media_type_copper;
            } else {
                hw->phy.media_type = gemra_media_type_unknown;
                GEMRA_DEBUG("%s: PHY module has not been recognized\n", __func__);
            }
        }
    }
    // The I2C interface is off again.
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, powered);
    return status;
}

}  // namespace

// Installs only the four parameter steps. The MAC step has to run before the PHY step, because it
// detects the media type and the SGMII flag that the PHY step branches on.
int32_t gemra_init_function_pointers_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->mac.ops.init_params = gemra_init_mac_params_femar;
    hw->nvm.ops.init_params = gemra_init_nvm_params_femar;
    hw->mbx.ops.init_params = gemra_init_mbx_params_pf;  // it acts for fespo, kavro and kavsi
    hw->phy.ops.init_params = gemra_init_phy_params_femar;
    return GEMRA_SUCCESS;
}

// Fills the MAC table for the detected generation. The generic operations go in first so that the
// assignments below override them; moving that call down would undo the family's hooks.
int32_t gemra_init_mac_params_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_init_mac_ops_generic(hw);
    // Must come before the hooks are chosen, since setup_physical_link depends on media_type. The
    // status is dropped: on failure detection has still settled on a fallback media type.
    gemra_detect_media_type_femar(hw);
    gemra_mac_info& mac = hw->mac;
    const uint32_t type = mac.type;
    mac.mta_reg_count = 128;
    mac.uta_reg_count = type == gemra_mac_femar ? 0 : 128;
    // The receive address count is 16 for femar, jarko and jarli, 32 for kavro through kavsi and
    // 24 for the types left over, fespo and fetru among them.
    mac.rar_entry_count = type == gemra_mac_femar || TypeIn(hw, gemra_mac_jarko, gemra_mac_jarli) ? 16
                          : TypeIn(hw, gemra_mac_kavro, gemra_mac_kavsi)                          ? 32
                                                                                                  : 24;
    if (type >= gemra_mac_kavro) {
        hw->dev_spec.femar.eee_disable = 0;
    }
    if (TypeIn(hw, gemra_mac_jarko, gemra_mac_jarli)) {
        hw->dev_spec.femar.clear_semaphore_once = 1;
    }
    mac.ops.reset_hw = type >= gemra_mac_fetru ? gemra_reset_hw_fetru : gemra_reset_hw_femar;
    const bool jarko = TypeIn(hw, gemra_mac_jarko, gemra_mac_jarli);
    mac.ops.init_hw = jarko ? gemra_init_hw_jarko : gemra_init_hw_femar;
    if (TypeIn(hw, gemra_mac_kavro, gemra_mac_kavsi)) {
        mac.ops.write_vfta = gemra_write_vfta_kavro;
        mac.ops.clear_vfta = gemra_clear_vfta_kavro;
    } else {
        mac.ops.write_vfta = gemra_write_vfta_generic;
        mac.ops.clear_vfta = gemra_clear_vfta_generic;
    }
    mac.ops.validate_mdi_setting = type >= gemra_mac_fetru ? gemra_validate_mdi_setting_crossover_generic
                                                           : gemra_validate_mdi_setting_generic;
    mac.ops.acquire_swfw_sync = jarko ? gemra_acquire_swfw_sync_jarko : gemra_acquire_swfw_sync_femar;
    mac.ops.release_swfw_sync = jarko ? gemra_release_swfw_sync_jarko : gemra_release_swfw_sync_femar;
    mac.has_fwsm = true;
    mac.asf_firmware_present = true;
    // Tests bits 1-3 of FWSM: any of them set marks the subsystem valid, so 0x2 does and 0x1 does
    // not.
    mac.arc_subsystem_valid = (GEMRA_READ_REG(hw, REG_FWSM) & 0xE) != 0;
    mac.ops.setup_link = gemra_setup_link_generic;
    mac.ops.setup_physical_link = hw->phy.media_type == gemra_media_type_copper ? gemra_setup_copper_link_femar
                                                                                : gemra_setup_serdes_link_femar;
    mac.ops.check_for_link = gemra_check_for_link_femar;
    mac.ops.shutdown_serdes = gemra_shutdown_serdes_link_femar;
    mac.ops.power_up_serdes = gemra_power_up_serdes_link_femar;
    mac.ops.read_mac_addr = gemra_read_mac_addr_femar;
    mac.ops.config_collision_dist = gemra_config_collision_dist_femar;
    mac.ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    mac.ops.id_led_init = gemra_id_led_init_generic;
    mac.ops.blink_led = gemra_blink_led_generic;
    mac.ops.setup_led = gemra_setup_led_generic;
    mac.ops.cleanup_led = gemra_cleanup_led_generic;
    mac.ops.led_on = gemra_led_on_generic;
    mac.ops.led_off = gemra_led_off_generic;
    mac.ops.clear_hw_cntrs = gemra_clear_hw_cntrs_femar;
    mac.ops.get_link_up_info = gemra_get_link_up_info_femar;
    mac.ops.get_thermal_sensor_data = gemra_get_thermal_sensor_data_generic;
    mac.ops.init_thermal_sensor_thresh = gemra_init_thermal_sensor_thresh_generic;
    for (uint16_t id : FPGA_DEVICE_IDS) {
        if (hw->device_id == id) {
            mac.fpga_platform = true;
        }
    }
    mac.ops.set_lan_id(hw);
    return GEMRA_SUCCESS;
}

// Needs the media type from the MAC step. Without copper media only the I2C byte hooks are set,
// the type becomes none and the other PHY hooks are left as they were. For copper the register
// access hooks are chosen first, then the PHY is identified and its type-specific operations
// follow.
int32_t gemra_init_phy_params_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    phy.ops.read_i2c_byte = gemra_read_i2c_byte_generic;
    phy.ops.write_i2c_byte = gemra_write_i2c_byte_generic;
    if (phy.media_type != gemra_media_type_copper) {
        phy.type = gemra_phy_none;
        return GEMRA_SUCCESS;
    }
    phy.autoneg_mask = 0x2F;
    phy.reset_delay_us = 100;
    phy.ops.power_up = gemra_power_up_phy_copper;
    phy.ops.power_down = gemra_power_down_phy_copper_base;
    phy.ops.acquire = gemra_acquire_phy_base;
    phy.ops.release = gemra_release_phy_base;
    phy.ops.check_reset_block = gemra_check_reset_block_generic;
    phy.ops.get_cfg_done = gemra_get_cfg_done_femar;
    phy.ops.commit = gemra_phy_sw_reset_generic;
    const bool sgmii = gemra_sgmii_active_femar(hw);
    phy.ops.reset = sgmii ? gemra_phy_hw_reset_sgmii_femar : gemra_phy_hw_reset_generic;
    const uint32_t ctrlExt = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT);
    // The I2C interface is switched on for every SGMII link and off otherwise, even when the PHY
    // turns out to be reached over MDIO.
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, sgmii ? ctrlExt | CTRL_EXT_I2C_ENABLED : ctrlExt & ~CTRL_EXT_I2C_ENABLED);
    // Comes before the MDIO test below because on fetru it may set the external MDIO bit that the
    // test reads. Run later, an SGMII PHY on MDIO would get the I2C accessors.
    gemra_reset_mdicnfg_fetru(hw);
    if (sgmii && !gemra_sgmii_uses_mdio_femar(hw)) {
        phy.ops.read_reg = gemra_read_phy_reg_sgmii_femar;
        phy.ops.write_reg = gemra_write_phy_reg_sgmii_femar;
    } else if (TypeIn(hw, gemra_mac_jarko, gemra_mac_jarli)) {
        phy.ops.read_reg = gemra_read_phy_reg_lummet;
        phy.ops.write_reg = gemra_write_phy_reg_lummet;
    } else if (TypeIn(hw, gemra_mac_fetru, gemra_mac_kavsi)) {
        phy.ops.read_reg = gemra_read_phy_reg_fetru;
        phy.ops.write_reg = gemra_write_phy_reg_fetru;
    } else {
        phy.ops.read_reg = gemra_read_phy_reg_wosk;
        phy.ops.write_reg = gemra_write_phy_reg_wosk;
    }
    // An FPGA platform needs no arbitration for its PHY. It returns before the identifier switch,
    // so phy.type, the identifier-based operations and the Marvell scripts are not set up here.
    if (hw->mac.fpga_platform) {
        phy.ops.acquire = gemra_null_ops_generic;
        phy.ops.release = gemra_null_phy_generic;
        gemra_determine_phy_address(hw);
        return GEMRA_SUCCESS;
    }
    int32_t status = gemra_get_phy_id_femar(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The identifier chooses the PHY type and its polarity, information, cable-length,
    // LPLU and forced-speed operations.
    gemra_set_phy_ops_by_id_femar(hw);
    // An identifier outside this list fails the whole PHY setup with GEMRA_ERR_PHY, even though
    // its registers were readable. Supporting another PHY takes a case here besides its
    // operations.
    switch (phy.id) {
    case 0x01410C00:
        phy.type = gemra_phy_lummet;
        break;
    case 0x01410CC0:
    case 0x01410CD0:
    case 0x01410C90:
    case 0x01410DC0:
    case 0x01410DD0:
    case 0x01410DF0:
    case 0x01410EA0:
        phy.type = gemra_phy_m88;
        break;
    case 0x015403A0:
    case 0x015403B0:
        phy.type = gemra_phy_fetru;
        break;
    case 0x02A80390:
    case 0x02A80391:
        phy.type = gemra_phy_wosk_3;
        break;
    default:
        return GEMRA_ERR_PHY;
    }
    // Both calls are made whatever the identifier, as each does nothing for a PHY that isn't its
    // own. The media-swap test comes last and runs only if they succeeded.
    status = gemra_initialize_M88E1512_phy(hw);
    if (status == GEMRA_SUCCESS) {
        status = gemra_initialize_M88E1543_phy(hw);
    }
    if (status == GEMRA_SUCCESS && phy.id == MEDIA_SWAP_PHY_ID) {
        status = DetectMediaSwap(hw);
    }
    return status;
}

bool gemra_sgmii_active_femar(gemra_hw* hw) { return hw->dev_spec.femar.sgmii_active != 0; }

// Returns true when the SGMII PHY sits on MDIO and false when it must be reached over I2C. The
// answer is read from the hardware each time, so on fetru it depends on MDICNFG having been set up
// first.
bool gemra_sgmii_uses_mdio_femar(gemra_hw* hw)
{
    if (IsFemarOrFespo(hw)) {
        return (GEMRA_READ_REG(hw, GEMRA_MDIC) & MDIC_DEST) != 0;
    }
    if (IsFetruToJarli(hw)) {
        return (GEMRA_READ_REG(hw, REG_MDICNFG) & MDICNFG_EXT_MDIO) != 0;
    }
    return false;
}

// Starts from the link mode in CTRL_EXT. Copper and 1000BASE-KX settle the media at once; SGMII
// without MDIO and SerDes ask the SFP module, and its answer may change the link mode. The flags
// are cleared first so that a repeated detection doesn't keep those of a module since removed.
int32_t gemra_detect_media_type_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_dev_spec_femar& spec = hw->dev_spec.femar;
    spec.sgmii_active = 0;
    spec.module_plugged = 0;
    uint32_t ctrlExt = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT);
    int32_t status = GEMRA_SUCCESS;
    switch (LinkModeOf(ctrlExt)) {
    case LINK_MODE_COPPER:
        hw->phy.media_type = gemra_media_type_copper;
        return GEMRA_SUCCESS;
    case LINK_MODE_1000BASE_KX:
        hw->phy.media_type = gemra_media_type_internal_serdes;
        return GEMRA_SUCCESS;
    case LINK_MODE_SGMII:
        if (gemra_sgmii_uses_mdio_femar(hw)) {
            hw->phy.media_type = gemra_media_type_copper;
            spec.sgmii_active = 1;
            return GEMRA_SUCCESS;
        }
        status = gemra_set_sfp_media_type_femar(hw);
        // No usable answer from the module keeps the configured mode: copper over SGMII here,
        // internal SerDes in the case below. The status passes through, so an unknown module
        // returns success and a failed I2C read returns its error.
        if (status != GEMRA_SUCCESS || hw->phy.media_type == gemra_media_type_unknown) {
            hw->phy.media_type = gemra_media_type_copper;
            spec.sgmii_active = 1;
            return status;
        }
        break;
    default:  // SerDes
        status = gemra_set_sfp_media_type_femar(hw);
        if (status != GEMRA_SUCCESS || hw->phy.media_type == gemra_media_type_unknown) {
            hw->phy.media_type = gemra_media_type_internal_serdes;
            return status;
        }
        break;
    }
    // Reached only after a recognised module, so eth_flags is fresh. The register is read again
    // because the module detection changed it; writing back the earlier copy would undo the cage
    // power bit. A 1000BASE-T module found in SerDes mode, for example, moves the field from 3 to
    // 2.
    if ((spec.eth_flags & ETH_FLAGS_100BASE_FX) == 0) {
        ctrlExt = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) & ~CTRL_EXT_LINK_MODE_MASK;
        const uint32_t mode = hw->phy.media_type == gemra_media_type_copper ? LINK_MODE_SGMII : LINK_MODE_SERDES;
        GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, ctrlExt | mode << CTRL_EXT_LINK_MODE_SHIFT);
    }
    return GEMRA_SUCCESS;
}

// Finds phy.addr, then reads the identifier at it. Without SGMII the address is 1, over MDIO the
// hardware register supplies it, and over I2C addresses 1-7 are searched.
int32_t gemra_get_phy_id_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    // On kavsi the identifier is read once beforehand at whatever address is set; the result is
    // dropped and the paths below read it again.
    if (hw->mac.type == gemra_mac_kavsi) {
        gemra_get_phy_id(hw);
    }
    if (!gemra_sgmii_active_femar(hw)) {
        hw->phy.addr = 1;
        return gemra_get_phy_id(hw);
    }
    if (gemra_sgmii_uses_mdio_femar(hw)) {
        uint32_t source = 0;
        if (IsFemarOrFespo(hw)) {
            source = GEMRA_READ_REG(hw, GEMRA_MDIC);
        } else if (IsFetruToJarli(hw)) {
            source = GEMRA_READ_REG(hw, REG_MDICNFG);
        } else {
            return GEMRA_ERR_PHY;
        }
        // Bits 21-25 hold the address: a register value of 0x80200000 has the MDIO bit set and
        // gives address 1.
        hw->phy.addr = (source >> MDIC_PHY_ADDR_SHIFT) & 0x1F;
        return gemra_get_phy_id(hw);
    }
    const uint32_t ctrlExt = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT);
    // The module must have power before the scan, and gets 300 ms to start. The saved register
    // value goes back at the end on success and failure alike.
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, ctrlExt & ~CTRL_EXT_SDP3_DATA);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(300);
    int32_t status = GEMRA_ERR_PHY;
    // phy.addr is itself the loop variable, so the break leaves the address that answered with the
    // expected vendor in place. An unreadable address is skipped, not treated as an error. A
    // fruitless scan ends at 8 and is put back to 0 below.
    for (hw->phy.addr = 1; hw->phy.addr < 8; hw->phy.addr++) {
        uint16_t vendor = 0;
        if (gemra_read_phy_reg_sgmii_femar(hw, 2, &vendor) != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: PHY address %u was unreadable\n", __func__, hw->phy.addr);
            continue;
        }
        GEMRA_DEBUG("%s: Vendor ID 0x%08X read at address %u\n", __func__, vendor, hw->phy.addr);
        if (vendor == SGMII_PHY_VENDOR) {
            status = GEMRA_SUCCESS;
            break;
        }
    }
    if (status == GEMRA_SUCCESS) {
        status = gemra_get_phy_id(hw);
    } else {
        hw->phy.addr = 0;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, ctrlExt);
    return status;
}

int32_t gemra_acquire_swfw_sync_femar(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    return gemra_acquire_swfw_sync_rounds(hw, mask, SWFW_SYNC_ROUNDS, __func__);
}

// Takes the resources in mask for software. The hardware semaphore guards only the read, test and
// write of SW_FW_SYNC and is given back before the pause, so the other side can release its bits
// meanwhile. A semaphore that can't be had ends the attempt at once, without using the remaining
// rounds.
int32_t gemra_acquire_swfw_sync_rounds(gemra_hw* hw, uint16_t mask, uint32_t rounds, const char* name)
{
    const uint32_t software = mask;
    // Each resource has a software bit in the low half and a firmware bit 16 places up. A mask of
    // 0x0002 is free only if 0x00020002 is clear, and taking it sets 0x0002. Software bits count
    // as busy too, so a second acquire of a held mask waits and times out.
    const uint32_t firmware = uint32_t{mask} << 16;
    for (uint32_t round = 0; round < rounds; round++) {
        if (gemra_get_hw_semaphore_generic(hw) != GEMRA_SUCCESS) {
            return GEMRA_ERR_SWFW_SYNC;
        }
        const uint32_t sync = GEMRA_READ_REG(hw, REG_SW_FW_SYNC);
        if ((sync & (software | firmware)) == 0) {
            GEMRA_WRITE_REG(hw, REG_SW_FW_SYNC, sync | software);
            gemra_put_hw_semaphore_generic(hw);
            return GEMRA_SUCCESS;
        }
        gemra_put_hw_semaphore_generic(hw);
        msec_delay(5);
    }
    GEMRA_DEBUG("%s: Driver can't access resource, SW_FW_SYNC timeout.\n", name);
    return GEMRA_ERR_SWFW_SYNC;
}

void gemra_release_swfw_sync_femar(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    // The hardware semaphore is waited for as the acquire waits for it (its own bounded
    // polls): one that never comes leaves the bits as they are.
    if (gemra_get_hw_semaphore_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Driver can't release resource 0x%x, semaphore timeout.\n", __func__, mask);
        return;
    }
    GEMRA_WRITE_REG(hw, REG_SW_FW_SYNC, GEMRA_READ_REG(hw, REG_SW_FW_SYNC) & ~uint32_t{mask});
    gemra_put_hw_semaphore_generic(hw);
}

// Waits up to 100 polls of 1 ms for this function's configuration bit. A timeout is logged and
// still returns success, so callers can't learn of it from the result.
int32_t gemra_get_cfg_done_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t bit = 1u << (EEMNGCTL_CFG_DONE_SHIFT + (hw->bus.func & 3));
    uint32_t poll = 0;
    for (; poll < 100; poll++) {
        if ((GEMRA_READ_REG(hw, REG_EEMNGCTL) & bit) != 0) {
            break;
        }
        msec_delay(1);
    }
    if (poll == 100) {
        GEMRA_DEBUG("%s: MNG configuration cycle has not completed.\n", __func__);
    }
    // Without an NVM nothing configured a wosk_3 PHY: its script does.
    if ((GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_PRES) == 0 && hw->phy.type == gemra_phy_wosk_3) {
        gemra_phy_init_script_wosk3(hw);
    }
    return GEMRA_SUCCESS;
}

// The alternate address check comes first, and its failure is returned without reading the regular
// address.
int32_t gemra_read_mac_addr_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    const int32_t status = gemra_check_alt_mac_addr_generic(hw);
    return status != GEMRA_SUCCESS ? status : gemra_read_mac_addr_generic(hw);
}

int32_t gemra_valid_led_default_femar(gemra_hw* hw, uint16_t* data)
{
    GEMRA_TRACE();
    const int32_t status = gemra_read_nvm(hw, NVM_LED_WORD, 1, data);
    // An empty word (0 or 0xFFFF) is replaced by the default for the media type. After a failed
    // read *data is filled as well, but the error is still returned.
    if (status != GEMRA_SUCCESS || *data == 0 || *data == 0xFFFF) {
        *data = hw->phy.media_type == gemra_media_type_internal_serdes ? ID_LED_DEFAULT_SERDES : ID_LED_DEFAULT_COPPER;
    }
    return status;
}

void gemra_config_collision_dist_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    // The old field must be cleared before 63 is put in, or its bits would mix with the new ones:
    // bits 10-19 end up as 0xFC00 and the rest of the register is kept.
    const uint32_t value = GEMRA_READ_REG(hw, REG_TCTL_EXT) & ~TCTL_EXT_COLD_MASK;
    GEMRA_WRITE_REG(hw, REG_TCTL_EXT, value | 63u << 10);
    GEMRA_WRITE_FLUSH(hw);
}

// Writes the same value ten times in a row and flushes once afterwards. The clearing routine below
// repeats its writes the same way, so the two should be changed together.
void gemra_write_vfta_kavro(gemra_hw* hw, uint32_t index, uint32_t value)
{
    GEMRA_TRACE();
    for (uint32_t i = 0; i < 10; i++) {
        GEMRA_WRITE_REG_ARRAY(hw, REG_VFTA, index, value);
    }
    GEMRA_WRITE_FLUSH(hw);
}

void gemra_clear_vfta_kavro(gemra_hw* hw)
{
    GEMRA_TRACE();
    for (uint32_t index = 0; index < VFTA_ENTRIES; index++) {
        for (uint32_t i = 0; i < 10; i++) {
            GEMRA_WRITE_REG_ARRAY(hw, REG_VFTA, index, 0);
        }
        GEMRA_WRITE_FLUSH(hw);
    }
}

int32_t gemra_get_link_up_info_femar(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    GEMRA_TRACE();
    return hw->phy.media_type == gemra_media_type_copper ? gemra_get_speed_and_duplex_copper_generic(hw, speed, duplex)
                                                        : gemra_get_pcs_speed_and_duplex_femar(hw, speed, duplex);
}

// Decodes the PCS link status and records the link in serdes_has_link. No link is not an error:
// speed and duplex become 0 and the result is success.
int32_t gemra_get_pcs_speed_and_duplex_femar(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    GEMRA_TRACE();
    const uint32_t pcs = GEMRA_READ_REG(hw, REG_PCS_LSTAT);
    if ((pcs & 1) == 0) {
        hw->mac.serdes_has_link = false;
        *speed = 0;
        *duplex = 0;
        return GEMRA_SUCCESS;
    }
    hw->mac.serdes_has_link = true;
    *speed = (pcs & 4) != 0 ? 1000 : (pcs & 2) != 0 ? 100 : 10;
    *duplex = (pcs & 8) != 0 ? 2 : 1;
    // On kavsi, bits 12-13 of STATUS equal to 1 (0x1000, for example) override the decoded speed
    // with 2500 and full duplex. This is tested only once the PCS reports link.
    if (hw->mac.type == gemra_mac_kavsi && ((GEMRA_READ_REG(hw, GEMRA_STATUS) >> 12) & 3) == 1) {
        *speed = 2500;
        *duplex = 2;
        GEMRA_DEBUG("%s: 2500 Mbs, ", __func__);
        GEMRA_DEBUG("%s: Full Duplex\n", __func__);
    }
    return GEMRA_SUCCESS;
}

// The MDIC access runs as a callback of gemra_under_phy_semaphore. Callers that already hold the
// PHY semaphore should use the plain MDIC access, as this one takes it itself.
int32_t gemra_read_phy_reg_fetru(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return gemra_read_phy_reg_mdic(hw, offset, data); });
}

int32_t gemra_write_phy_reg_fetru(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return gemra_write_phy_reg_mdic(hw, offset, data); });
}

int32_t gemra_read_phy_reg_sgmii_femar(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    // Offsets 0-255 are accepted. The check comes before the semaphore, so a bad offset returns
    // without touching the bus.
    if (offset > 255) {
        GEMRA_DEBUG("%s: PHY Address %u is out of range\n", __func__, offset);
        return GEMRA_ERR_PARAM;
    }
    return gemra_under_phy_semaphore(hw, [&] { return gemra_read_phy_reg_i2c(hw, offset, data); });
}

int32_t gemra_write_phy_reg_sgmii_femar(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    if (offset > 255) {
        GEMRA_DEBUG("%s: PHY Address %d is out of range\n", __func__, offset);
        return GEMRA_ERR_PARAM;
    }
    return gemra_under_phy_semaphore(hw, [&] { return gemra_write_phy_reg_i2c(hw, offset, data); });
}

// Resets the PHY through its registers: a write to register 27, then the commit hook. A table with
// no write hook is taken as nothing to reset and returns success.
int32_t gemra_phy_hw_reset_sgmii_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_DEBUG("%s: Soft resetting SGMII attached PHY...\n", __func__);
    if (hw->phy.ops.write_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    int32_t status = hw->phy.ops.write_reg(hw, 27, 0x8084);
    if (status == GEMRA_SUCCESS) {
        status = hw->phy.ops.commit(hw);
    }
    // The reset loses the M88E1512's script settings, so they are written again, with the script's
    // own commit and one-second wait.
    if (status == GEMRA_SUCCESS && hw->phy.id == M88E1512_E_PHY_ID) {
        status = gemra_initialize_M88E1512_phy(hw);
    }
    return status;
}

int32_t gemra_set_completion_timeout_femar(gemra_hw* hw)
{
    uint32_t gcr = GEMRA_READ_REG(hw, GEMRA_GCR);
    // The 10 ms value is set only if no timeout is configured and the version 2 capability bit is
    // clear. The resend bit is cleared in every case: 0x00010000 becomes 0x00001000.
    if ((gcr & (GCR_CMPL_TMOUT_MASK | GCR_CAP_VER2)) == 0) {
        gcr |= GCR_CMPL_TMOUT_10ms;
    }
    GEMRA_WRITE_REG(hw, GEMRA_GCR, gcr & ~GCR_CMPL_TMOUT_RESEND);
    return GEMRA_SUCCESS;
}

namespace {

// Quiets the device ahead of a reset: interrupts masked, receiver off, transmitter left with only
// its PSP bit. The flush pushes the writes out before the 10 ms allowed for traffic under way.
void MaskInterruptsAndStopUnits(gemra_hw* hw, const char* name)
{
    GEMRA_DEBUG("%s: Masking off all interrupts\n", name);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, 0);
    GEMRA_WRITE_REG(hw, REG_TCTL, TCTL_PSP);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(10);
}

// A failure is only logged, so the reset goes ahead even if the PCIe requests did not drain.
void DisablePrimary(gemra_hw* hw, const char* name)
{
    if (gemra_disable_pcie_primary_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: PCI-E Primary disable polling has failed.\n", name);
    }
}

}  // namespace

// Stops the device, resets it and masks the interrupts again, since the reset drops the earlier
// mask. Failures on the way are logged and don't stop it; the result is that of the alternate
// address check.
int32_t gemra_reset_hw_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    DisablePrimary(hw, __func__);
    gemra_set_completion_timeout_femar(hw);
    MaskInterruptsAndStopUnits(hw, __func__);
    GEMRA_DEBUG("%s: Issuing a global reset to MAC\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_DEV_RST);
    if (gemra_get_auto_rd_done_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Auto Read Done did not complete\n", __func__);
    }
    if ((GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_PRES) == 0) {
        gemra_reset_init_script_femar(hw);
    }
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, REG_ICR);
    return gemra_check_alt_mac_addr_generic(hw);
}

// Resets this function alone or, if asked and allowed, the whole device. The request flag is
// consumed at the start whatever happens, so a caller must set it anew for each global reset.
int32_t gemra_reset_hw_fetru(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool globalWanted = hw->dev_spec.femar.global_device_reset != 0 && hw->mac.type != gemra_mac_fetru;
    hw->dev_spec.femar.global_device_reset = 0;
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    DisablePrimary(hw, __func__);
    MaskInterruptsAndStopUnits(hw, __func__);
    uint32_t resetBit = CTRL_DEV_RST;
    bool global = false;
    // A global reset needs the device reset resource. If it can't be taken, the reset falls back
    // to this function's own instead of failing.
    if (globalWanted && hw->mac.ops.acquire_swfw_sync(hw, SWFW_DEVICE_RESET) == GEMRA_SUCCESS) {
        global = true;
        // If STATUS already shows a device reset, the global one isn't issued again and the plain
        // bit is used. global stays true even so, because the resource is held and must be
        // released at the end.
        if ((GEMRA_READ_REG(hw, GEMRA_STATUS) & STATUS_DEV_RST_SET) == 0) {
            resetBit = CTRL_DEV_RST_GLOBAL;
        }
    }
    ctrl |= resetBit;
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    if (hw->device_id != 0x0438) {
        GEMRA_WRITE_FLUSH(hw);
    }
    msec_delay(5);
    if (gemra_get_auto_rd_done_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Auto Read Done did not complete\n", __func__);
    }
    GEMRA_WRITE_REG(hw, GEMRA_STATUS, STATUS_DEV_RST_SET);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, REG_ICR);
    // The MDIO settings taken from the NVM have to be put back after the reset. A failure here is
    // logged only.
    if (gemra_reset_mdicnfg_fetru(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not reset MDICNFG based on EEPROM\n", __func__);
    }
    const int32_t status = gemra_check_alt_mac_addr_generic(hw);
    if (global) {
        hw->mac.ops.release_swfw_sync(hw, SWFW_DEVICE_RESET);
    }
    return status;
}

int32_t gemra_reset_init_script_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_femar) {
        return GEMRA_SUCCESS;
    }
    GEMRA_DEBUG("%s: Running reset init script for femar\n", __func__);
    for (const CTRL_REG_WRITE& write : FEMAR_RESET_SCRIPT) {
        gemra_write_8bit_ctrl_reg_generic(hw, write.Reg, write.Offset, write.Data);
    }
    return GEMRA_SUCCESS;
}

// Applies only to fetru with SGMII active; elsewhere it succeeds without touching anything. Bits
// are added to MDICNFG and not removed, so a clear NVM bit leaves the register's present setting.
int32_t gemra_reset_mdicnfg_fetru(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_fetru || !gemra_sgmii_active_femar(hw)) {
        return GEMRA_SUCCESS;
    }
    // Port 0 uses word 0x24. The others lie at 0x24 + 0x40 * (func + 1), which gives 0xA4, 0xE4
    // and 0x124 for functions 1, 2 and 3.
    const uint16_t offset =
        hw->bus.func == 0 ? NVM_INIT_CONTROL3_PORT_A
                          : static_cast<uint16_t>(NVM_INIT_CONTROL3_PORT_A + 0x40 * (hw->bus.func + 1));
    uint16_t word = 0;
    const int32_t status = gemra_read_nvm(hw, offset, 1, &word);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
        return status;
    }
    uint32_t mdicnfg = GEMRA_READ_REG(hw, REG_MDICNFG);
    if ((word & 0x4) != 0) {
        mdicnfg |= MDICNFG_EXT_MDIO;
    }
    if ((word & 0x8) != 0) {
        mdicnfg |= MDICNFG_COM_MDIO;
    }
    GEMRA_WRITE_REG(hw, REG_MDICNFG, mdicnfg);
    return GEMRA_SUCCESS;
}

// Uses the MAC hooks, so the parameter steps must have run. An LED error is only logged; the
// status returned is that of the base initialisation, and the MTU and counters are set afterwards
// even if that failed.
int32_t gemra_init_hw_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.ops.id_led_init(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error initializing identification LED\n", __func__);
    }
    GEMRA_DEBUG("%s: Initializing the IEEE VLAN\n", __func__);
    hw->mac.ops.clear_vfta(hw);
    const int32_t status = gemra_init_hw_base(hw);
    hw->dev_spec.femar.mtu = 1500;
    gemra_clear_hw_cntrs_femar(hw);
    return status;
}

// The counters clear on being read, so the values are dropped on purpose and the reads must not be
// removed as unused. The 0x4228 counter is read only with internal SerDes media or SGMII active.
void gemra_clear_hw_cntrs_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_clear_hw_cntrs_base_generic(hw);
    for (const COUNTER_RANGE& range : FAMILY_COUNTERS) {
        for (uint32_t reg = range.First; reg <= range.Last; reg += 4) {
            GEMRA_READ_REG(hw, reg);
        }
    }
    if (hw->phy.media_type == gemra_media_type_internal_serdes || gemra_sgmii_active_femar(hw)) {
        GEMRA_READ_REG(hw, SERDES_COUNTER);
    }
}

int32_t gemra_initialize_M88E1512_phy(gemra_hw* hw) { return RunM88Script(hw, M88E1512_E_PHY_ID); }
int32_t gemra_initialize_M88E1543_phy(gemra_hw* hw) { return RunM88Script(hw, M88E1543_E_PHY_ID); }
