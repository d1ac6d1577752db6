// The `tolva` layer's second generation (pavil) at its link: the PHY and module discovery
// and the PHY set-up, the physical layer by link mode, the reset with the link-mode
// registers kept across it, the shared QSFP bus; the link-mode set-up with the management
// firmware's semaphore and pipeline restart, the Crendal fall-back, the multispeed-fiber
// laser and rate select, and the analog set-up of a newly inserted SFP module.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"
#include "adapters/module3/tolva_rx_addrs.h"

namespace {

constexpr uint32_t REG_ANLP1 = 0x042B0;
constexpr uint32_t REG_CORE_ANALOG = 0x14F00;
constexpr uint32_t ANLP1_AN_STATE_MASK = 0x000F0000;
constexpr uint32_t CTRL_LNK_RST = 0x8;
constexpr uint32_t CTRL_RST = 0x4000000;
constexpr uint32_t CTRL_RST_MASK = CTRL_LNK_RST | CTRL_RST;

// Link mode: the select field, the speeds offered and the PMA selects.
constexpr uint32_t AUTOC_LMS_MASK = 0xE000;
constexpr uint32_t AUTOC_LMS_1G_LINK_NO_AN = 0x0000;
constexpr uint32_t AUTOC_LMS_10G_LINK_NO_AN = 0x2000;
constexpr uint32_t AUTOC_LMS_1G_AN = 0x4000;
constexpr uint32_t AUTOC_LMS_10G_SERIAL = 0x6000;
constexpr uint32_t AUTOC_LMS_KX4_KX_KR = 0xC000;
constexpr uint32_t AUTOC_LMS_KX4_AN = 0x8000;
constexpr uint32_t AUTOC_LMS_SGMII_1G_100M = 0xA000;
constexpr uint32_t AUTOC_LMS_KX4_KX_KR_SGMII = 0xE000;
constexpr uint32_t AUTOC_AN_RESTART = 0x1000;
constexpr uint32_t AUTOC_1G_PMA_PMD = 0x200;
constexpr uint32_t AUTOC_10G_PMA_PMD_MASK = 0x180;
constexpr uint32_t AUTOC_10G_KX4 = 0x80;
constexpr uint32_t AUTOC_10G_CX4 = 0x100;
constexpr uint32_t AUTOC_KR_SUPP = 0x10000;
constexpr uint32_t AUTOC_KX_SUPP = 0x40000000;
constexpr uint32_t AUTOC_KX4_SUPP = 0x80000000;
constexpr uint32_t AUTOC2_10G_SERIAL_PMA_MASK = 0x30000;
constexpr uint32_t AUTOC2_10G_SFI = 0x20000;
constexpr uint32_t AUTOC2_LINK_DISABLE_MASK = 0x70000000;

constexpr uint32_t ESDP_SDP0 = 0x1;
constexpr uint32_t ESDP_SDP1 = 0x2;
constexpr uint32_t ESDP_SDP3 = 0x8;  // transmit laser disable
constexpr uint32_t ESDP_SDP5 = 0x20;  // rate select
constexpr uint32_t ESDP_SDP0_DIR = 0x100;
constexpr uint32_t ESDP_SDP1_DIR = 0x200;
constexpr uint32_t ESDP_SDP5_DIR = 0x2000;
constexpr uint32_t ESDP_SDP0_NATIVE = 0x10000;
constexpr uint32_t ESDP_SDP1_NATIVE = 0x20000;
constexpr uint16_t QSFP_SHARED_BUS_DEVICE = 0x1558;

constexpr uint16_t EEPROM_FW_PTR = 0x000F;
constexpr uint16_t EEPROM_FW_LESM_PARAMETER_PTR = 2;
constexpr uint16_t EEPROM_FW_LESM_STATE_1 = 1;
constexpr uint16_t EEPROM_FW_LESM_ENABLED = 0x8000;

bool CopperPhy(uint32_t PhyType)
{
    return PhyType == tolva_phy_tn || PhyType == tolva_phy_copper_t || PhyType == tolva_phy_cu_unknown;
}

bool AutonegMode(uint32_t Autoc)
{
    const uint32_t mode = Autoc & AUTOC_LMS_MASK;
    return ((mode & 0x8000) != 0 && (mode & 0x2000) == 0) || mode == AUTOC_LMS_KX4_KX_KR_SGMII;
}

bool AcquireMacCsr(tolva_hw* hw) { return tolva_acquire_swfw_semaphore(hw, TOLVA_SWFW_SYNC_MAC_CSR) == TOLVA_SUCCESS; }
void ReleaseMacCsr(tolva_hw* hw) { tolva_release_swfw_semaphore(hw, TOLVA_SWFW_SYNC_MAC_CSR); }

bool LinkUpSoon(tolva_hw* hw, int Tries, int32_t* Status, uint32_t* Speed)
{
    bool up = false;
    for (int i = 0; i < Tries; i++) {
        tolva_msec_delay(100);
        *Status = tolva_check_link(hw, Speed, &up, false);
        if (*Status != TOLVA_SUCCESS || up) {
            return up;
        }
    }
    return false;
}

uint64_t SfpLayer(tolva_hw* hw) { return tolva_get_supported_phy_sfp_layer_generic(hw); }

// The shared QSFP bus of device 0x1558: requested on SDP0, granted on SDP1.
template <typename Access>
int32_t WithSharedBus(tolva_hw* hw, const char* Function, Access&& Do)
{
    if (hw->phy.qsfp_shared_i2c_bus == 0) {
        return Do();
    }
    tolva_write_reg(hw, TOLVA_ESDP, tolva_read_reg(hw, TOLVA_ESDP) | ESDP_SDP0);
    tolva_write_flush(hw);
    int32_t status = TOLVA_ERR_I2C;
    bool granted = false;
    for (int i = 0; i < 200 && !granted; i++) {
        granted = (tolva_read_reg(hw, TOLVA_ESDP) & ESDP_SDP1) != 0;
        if (!granted) {
            tolva_msec_delay(5);
        }
    }
    if (granted) {
        status = Do();
    } else {
        TOLVA_DEBUG("%s: Driver can't access resource, acquiring I2C bus timeout.\n", Function);
    }
    tolva_write_reg(hw, TOLVA_ESDP, tolva_read_reg(hw, TOLVA_ESDP) & ~ESDP_SDP0);
    tolva_write_flush(hw);
    return status;
}

}  // namespace

// ---- PHY, media, physical layer, reset (the set-up's part) ----

int32_t tolva_identify_phy_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    int32_t status = tolva_identify_phy_generic(hw);
    if (status != TOLVA_SUCCESS) {
        if (tolva_get_media_type(hw) == tolva_media_type_copper) {
            return status;
        }
        status = tolva_identify_module_generic(hw);
    }
    if (hw->phy.type == tolva_phy_unknown) {
        hw->phy.type = tolva_phy_none;
        return TOLVA_SUCCESS;
    }
    if (hw->phy.type == tolva_phy_sfp_unsupported) {
        return TOLVA_ERR_SFP_NOT_SUPPORTED;
    }
    return status;
}

int32_t tolva_init_phy_ops_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_phy_operations& phy = hw->phy.ops;
    if (hw->device_id == QSFP_SHARED_BUS_DEVICE) {
        hw->phy.qsfp_shared_i2c_bus = 1;
        uint32_t esdp = tolva_read_reg(hw, TOLVA_ESDP);
        esdp &= ~(ESDP_SDP0 | ESDP_SDP1_DIR | ESDP_SDP0_NATIVE | ESDP_SDP1_NATIVE);
        tolva_write_reg(hw, TOLVA_ESDP, esdp | ESDP_SDP0_DIR);
        tolva_write_flush(hw);
        phy.read_i2c_byte = tolva_read_i2c_byte_pavil;
        phy.write_i2c_byte = tolva_write_i2c_byte_pavil;
    }
    const int32_t status = phy.identify != nullptr ? phy.identify(hw) : TOLVA_NOT_IMPLEMENTED;
    tolva_init_mac_link_ops_pavil(hw);
    if (hw->phy.sfp_type != tolva_sfp_type_unknown) {
        phy.reset = nullptr;
    }
    if (tolva_get_media_type(hw) == tolva_media_type_copper) {
        hw->mac.ops.setup_link = tolva_setup_copper_link_pavil;
        hw->mac.ops.get_link_capabilities = tolva_get_copper_link_capabilities_generic;
    }
    if (hw->phy.type == tolva_phy_tn) {
        phy.setup_link = tolva_setup_phy_link_tnx;
        phy.check_link = tolva_check_phy_link_tnx;
        phy.get_firmware_version = tolva_get_phy_firmware_version_tnx;
    } else if (hw->phy.type == tolva_phy_copper_t) {
        phy.get_firmware_version = tolva_get_phy_firmware_version_generic;
    }
    return status;
}

uint64_t tolva_get_supported_physical_layer_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    const uint32_t autoc2 = tolva_read_reg(hw, TOLVA_AUTOC2);
    tolva_identify_phy(hw);
    if (CopperPhy(hw->phy.type)) {
        uint16_t ability = 0;
        tolva_read_phy_reg(hw, 0x000B, TOLVA_MDIO_MMD_PMA_PMD, &ability);
        return ((ability & 0x4) != 0 ? 0x1u : 0) | ((ability & 0x20) != 0 ? 0x2u : 0) |
               ((ability & 0x80) != 0 ? 0x4u : 0);
    }
    switch (autoc & AUTOC_LMS_MASK) {
    case AUTOC_LMS_10G_LINK_NO_AN:
        switch (autoc & AUTOC_10G_PMA_PMD_MASK) {
        case AUTOC_10G_CX4:
            return 0x100;
        case AUTOC_10G_KX4:
            return 0x80;
        case 0:
            return 0x1000;
        default:
            return 0;
        }
    case AUTOC_LMS_10G_SERIAL:
        return (autoc2 & AUTOC2_10G_SERIAL_PMA_MASK) == 0 ? 0x800 : SfpLayer(hw);
    case AUTOC_LMS_KX4_AN:
    case AUTOC_LMS_KX4_KX_KR:
        return ((autoc & AUTOC_KX_SUPP) != 0 ? 0x200u : 0) | ((autoc & AUTOC_KX4_SUPP) != 0 ? 0x80u : 0) |
               ((autoc & AUTOC_KR_SUPP) != 0 ? 0x800u : 0);
    case AUTOC_LMS_SGMII_1G_100M:
    case AUTOC_LMS_KX4_KX_KR_SGMII:
        return 0;
    default:  // 1 Gb/s with and without autonegotiation
        return (autoc & AUTOC_1G_PMA_PMD) != 0 ? 0x600 : SfpLayer(hw);
    }
}

int32_t tolva_reset_hw_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    int32_t status = tolva_stop_adapter(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_clear_tx_pending(hw);
    status = hw->phy.ops.init != nullptr ? hw->phy.ops.init(hw) : TOLVA_SUCCESS;
    if (hw->phy.sfp_setup_needed != 0) {
        status = hw->mac.ops.setup_sfp != nullptr ? hw->mac.ops.setup_sfp(hw) : TOLVA_SUCCESS;
        hw->phy.sfp_setup_needed = 0;
    }
    if (hw->phy.reset_disable == 0 && hw->phy.ops.reset != nullptr) {
        hw->phy.ops.reset(hw);
    }
    const uint32_t before = tolva_read_reg(hw, TOLVA_AUTOC);

    for (bool again = true; again;) {
        uint32_t bit = CTRL_LNK_RST;
        if (hw->force_full_reset == 0) {
            uint32_t speed = 0;
            bool up = false;
            tolva_check_link(hw, &speed, &up, false);
            bit = up ? CTRL_RST : CTRL_LNK_RST;
        }
        tolva_write_reg(hw, TOLVA_CTRL, tolva_read_reg(hw, TOLVA_CTRL) | bit);
        tolva_write_flush(hw);
        bool done = false;
        for (int i = 0; i < 10 && !done; i++) {
            tolva_usec_delay(1);
            done = (tolva_read_reg(hw, TOLVA_CTRL) & CTRL_RST_MASK) == 0;
        }
        if (!done) {
            TOLVA_DEBUG("%s: Reset polling failed to complete.\n", __func__);
            status = TOLVA_ERR_RESET_FAILED;
        }
        tolva_msec_delay(50);
        again = (hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED) != 0;
        hw->mac.flags &= static_cast<uint8_t>(~TOLVA_FLAGS_DOUBLE_RESET_REQUIRED);
    }

    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    uint32_t autoc2 = tolva_read_reg(hw, TOLVA_AUTOC2);
    if ((autoc2 & AUTOC2_LINK_DISABLE_MASK) != 0) {
        autoc2 &= ~AUTOC2_LINK_DISABLE_MASK;
        tolva_write_reg(hw, TOLVA_AUTOC2, autoc2);
        tolva_write_flush(hw);
    }
    if (hw->mac.orig_link_settings_stored == 0) {
        hw->mac.orig_autoc = autoc;
        hw->mac.orig_autoc2 = autoc2;
        hw->mac.orig_link_settings_stored = 1;
    } else {
        // The management firmware keeps the link mode it runs the port in.
        if ((hw->phy.multispeed_fiber != 0 && tolva_mng_enabled(hw)) || hw->wol_enabled != 0) {
            hw->mac.orig_autoc = (hw->mac.orig_autoc & ~AUTOC_LMS_MASK) | (before & AUTOC_LMS_MASK);
        }
        if (autoc != hw->mac.orig_autoc) {
            const int32_t written = hw->mac.ops.prot_autoc_write != nullptr
                                        ? hw->mac.ops.prot_autoc_write(hw, hw->mac.orig_autoc, false)
                                        : TOLVA_NOT_IMPLEMENTED;
            if (written != TOLVA_SUCCESS) {
                return written;
            }
        }
        if ((autoc2 & 0xFFFF0000u) != (hw->mac.orig_autoc2 & 0xFFFF0000u)) {
            tolva_write_reg(hw, TOLVA_AUTOC2, (autoc2 & 0xFFFFu) | (hw->mac.orig_autoc2 & 0xFFFF0000u));
        }
    }

    tolva_restore_addresses_after_reset(hw);
    return status;
}

int32_t tolva_read_i2c_byte_pavil(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data)
{
    TOLVA_TRACE();
    return WithSharedBus(hw, __func__, [&] { return tolva_read_i2c_byte_generic(hw, Offset, Address, Data); });
}

int32_t tolva_write_i2c_byte_pavil(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data)
{
    TOLVA_TRACE();
    return WithSharedBus(hw, __func__, [&] { return tolva_write_i2c_byte_generic(hw, Offset, Address, Data); });
}

// ---- link set-up ----

void tolva_init_mac_link_ops_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_mac_operations& mac = hw->mac.ops;
    if (tolva_get_media_type(hw) == tolva_media_type_fiber && !tolva_mng_enabled(hw)) {
        mac.disable_tx_laser = tolva_disable_tx_laser_multispeed_fiber;
        mac.enable_tx_laser = tolva_enable_tx_laser_multispeed_fiber;
        mac.flap_tx_laser = tolva_flap_tx_laser_multispeed_fiber;
    } else {
        mac.disable_tx_laser = nullptr;
        mac.enable_tx_laser = nullptr;
        mac.flap_tx_laser = nullptr;
    }
    if (hw->phy.multispeed_fiber != 0) {
        mac.setup_link = tolva_setup_mac_link_multispeed_fiber;
        mac.setup_mac_link = tolva_setup_mac_link_pavil;
        mac.set_rate_select_speed = tolva_get_media_type(hw) == tolva_media_type_fiber_fixed
                                        ? tolva_set_soft_rate_select_speed
                                        : tolva_set_hard_rate_select_speed;
    } else if (tolva_get_media_type(hw) == tolva_media_type_backplane && hw->phy.crendal < 2 &&
               !tolva_verify_lesm_fw_enabled_pavil(hw)) {
        mac.setup_link = tolva_setup_mac_link_crendal;
    } else {
        mac.setup_link = tolva_setup_mac_link_pavil;
    }
}

int32_t tolva_get_link_capabilities_pavil(tolva_hw* hw, uint32_t* Speed, bool* Autoneg)
{
    TOLVA_TRACE();
    if (hw->mac.emulation_platform != 0) {
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = false;
        return TOLVA_SUCCESS;
    }
    if (hw->phy.sfp_type >= tolva_sfp_type_1g_cu_core0 && hw->phy.sfp_type <= tolva_sfp_type_1g_lx_core1) {
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = true;
        return TOLVA_SUCCESS;
    }
    const uint32_t autoc = hw->mac.orig_link_settings_stored != 0 ? hw->mac.orig_autoc : tolva_read_reg(hw, TOLVA_AUTOC);
    const uint32_t tenG = (autoc & (AUTOC_KR_SUPP | AUTOC_KX4_SUPP)) != 0 ? TOLVA_LINK_SPEED_10GB_FULL : 0;
    const uint32_t oneG = (autoc & AUTOC_KX_SUPP) != 0 ? TOLVA_LINK_SPEED_1GB_FULL : 0;
    switch (autoc & AUTOC_LMS_MASK) {
    case AUTOC_LMS_1G_LINK_NO_AN:
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = false;
        break;
    case AUTOC_LMS_10G_LINK_NO_AN:
    case AUTOC_LMS_10G_SERIAL:
        *Speed = TOLVA_LINK_SPEED_10GB_FULL;
        *Autoneg = false;
        break;
    case AUTOC_LMS_1G_AN:
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = true;
        break;
    case AUTOC_LMS_KX4_AN:
    case AUTOC_LMS_KX4_KX_KR:
        *Speed = tenG | oneG;
        *Autoneg = true;
        break;
    case AUTOC_LMS_KX4_KX_KR_SGMII:
        *Speed = TOLVA_LINK_SPEED_100_FULL | tenG | oneG;
        *Autoneg = true;
        break;
    default:  // SGMII 1 Gb/s and 100 Mb/s
        *Speed = TOLVA_LINK_SPEED_1GB_FULL | TOLVA_LINK_SPEED_100_FULL;
        *Autoneg = false;
        break;
    }
    if (hw->phy.multispeed_fiber != 0) {
        *Speed |= TOLVA_LINK_SPEED_10GB_FULL | TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = hw->phy.media_type != tolva_media_type_fiber_qsfp;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_mac_link_pavil(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    const uint32_t autoc2 = tolva_read_reg(hw, TOLVA_AUTOC2);
    uint32_t capabilities = 0;
    bool autoneg = false;
    int32_t status = tolva_get_link_capabilities(hw, &capabilities, &autoneg);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    Speed &= capabilities;
    if (Speed == 0) {
        return TOLVA_ERR_LINK_SETUP;
    }
    const uint32_t original = hw->mac.orig_link_settings_stored != 0 ? hw->mac.orig_autoc : autoc;
    uint32_t next = autoc;
    if (AutonegMode(autoc)) {
        next &= ~(AUTOC_KR_SUPP | AUTOC_KX_SUPP | AUTOC_KX4_SUPP);
        if ((Speed & TOLVA_LINK_SPEED_10GB_FULL) != 0) {
            next |= original & AUTOC_KX4_SUPP;
            if (hw->phy.crendal_active == 0) {
                next |= original & AUTOC_KR_SUPP;
            }
        }
        if ((Speed & TOLVA_LINK_SPEED_1GB_FULL) != 0) {
            next |= AUTOC_KX_SUPP;
        }
    } else if ((autoc & AUTOC_1G_PMA_PMD) == 0 && (autoc2 & AUTOC2_10G_SERIAL_PMA_MASK) == AUTOC2_10G_SFI) {
        const uint32_t mode = autoc & AUTOC_LMS_MASK;
        if (mode == AUTOC_LMS_10G_SERIAL && Speed == TOLVA_LINK_SPEED_1GB_FULL) {
            const uint32_t oneG = autoneg || hw->phy.type == tolva_phy_qsfp_korva ? AUTOC_LMS_1G_AN
                                                                                   : AUTOC_LMS_1G_LINK_NO_AN;
            next = (autoc & ~AUTOC_LMS_MASK) | oneG;
        } else if ((mode == AUTOC_LMS_1G_LINK_NO_AN || mode == AUTOC_LMS_1G_AN) &&
                   Speed == TOLVA_LINK_SPEED_10GB_FULL) {
            next = (autoc & ~AUTOC_LMS_MASK) | AUTOC_LMS_10G_SERIAL;
        }
    }
    if (next == autoc) {
        return TOLVA_SUCCESS;
    }
    status = hw->mac.ops.prot_autoc_write != nullptr ? hw->mac.ops.prot_autoc_write(hw, next, false)
                                                     : TOLVA_NOT_IMPLEMENTED;
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (Wait && AutonegMode(next)) {
        status = tolva_wait_for_kx_autoneg(hw, "%s: Autoneg did not complete.\n", __func__);
    }
    tolva_msec_delay(50);
    return status;
}

int32_t tolva_setup_mac_link_crendal(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    hw->phy.autoneg_advertised =
        Speed & (TOLVA_LINK_SPEED_10GB_FULL | TOLVA_LINK_SPEED_1GB_FULL | TOLVA_LINK_SPEED_100_FULL);
    hw->phy.crendal_active = 0;
    int32_t status = TOLVA_SUCCESS;
    uint32_t linkSpeed = 0;
    bool up = false;
    for (int i = 0; i < 3 && !up; i++) {
        status = tolva_setup_mac_link_pavil(hw, Speed, Wait);
        if (status != TOLVA_SUCCESS) {
            break;
        }
        up = LinkUpSoon(hw, 5, &status, &linkSpeed);
        if (status != TOLVA_SUCCESS) {
            break;
        }
    }
    // No link with KR offered beside KX4 or KX: once more without KR.
    if (status == TOLVA_SUCCESS && !up && (autoc & AUTOC_KR_SUPP) != 0 &&
        (autoc & (AUTOC_KX4_SUPP | AUTOC_KX_SUPP)) != 0) {
        hw->phy.crendal_active = 1;
        status = tolva_setup_mac_link_pavil(hw, Speed, Wait);
        if (status == TOLVA_SUCCESS) {
            up = LinkUpSoon(hw, 6, &status, &linkSpeed);
            if (status == TOLVA_SUCCESS && !up) {
                hw->phy.crendal_active = 0;
                status = tolva_setup_mac_link_pavil(hw, Speed, Wait);
            }
        }
    }
    if (up && linkSpeed == TOLVA_LINK_SPEED_1GB_FULL) {
        TOLVA_DEBUG("%s: Crendal has downgraded the link speed from the maximum advertised\n", __func__);
    }
    return status;
}

int32_t tolva_start_mac_link_pavil(tolva_hw* hw, bool Wait)
{
    TOLVA_TRACE();
    if (tolva_verify_lesm_fw_enabled_pavil(hw)) {
        if (!AcquireMacCsr(hw)) {
            return TOLVA_ERR_SWFW_SYNC;
        }
        tolva_reset_pipeline_pavil(hw);
        ReleaseMacCsr(hw);
    } else {
        tolva_reset_pipeline_pavil(hw);
    }
    if (Wait && AutonegMode(tolva_read_reg(hw, TOLVA_AUTOC)) && tolva_wait_for_kx_autoneg(hw, "%s: Autoneg did not complete.\n", __func__) != TOLVA_SUCCESS) {
        tolva_msec_delay(50);
        return TOLVA_ERR_AUTONEG_NOT_COMPLETE;
    }
    tolva_msec_delay(50);
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_copper_link_pavil(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    const int32_t status = tolva_setup_phy_link_speed(hw, Speed, Wait);
    tolva_start_mac_link_pavil(hw, Wait);
    return status;
}

int32_t tolva_reset_pipeline_pavil(tolva_hw* hw)
{
    const uint32_t autoc2 = tolva_read_reg(hw, TOLVA_AUTOC2);
    if ((autoc2 & AUTOC2_LINK_DISABLE_MASK) != 0) {
        tolva_write_reg(hw, TOLVA_AUTOC2, autoc2 & ~AUTOC2_LINK_DISABLE_MASK);
        tolva_write_flush(hw);
    }
    const uint32_t restart = tolva_read_reg(hw, TOLVA_AUTOC) | AUTOC_AN_RESTART;
    tolva_write_reg(hw, TOLVA_AUTOC, restart ^ 0x8000);
    int32_t status = TOLVA_ERR_RESET_FAILED;
    for (int i = 0; i < 10; i++) {
        tolva_msec_delay(4);
        if ((tolva_read_reg(hw, REG_ANLP1) & ANLP1_AN_STATE_MASK) != 0) {
            status = TOLVA_SUCCESS;
            break;
        }
    }
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: auto negotiation not completed\n", "tolva_reset_pipeline_pavil");
    }
    tolva_write_reg(hw, TOLVA_AUTOC, restart);
    tolva_write_flush(hw);
    return status;
}

int32_t tolva_prot_autoc_read_pavil(tolva_hw* hw, bool* Locked, uint32_t* Value)
{
    *Locked = false;
    if (tolva_verify_lesm_fw_enabled_pavil(hw)) {
        if (!AcquireMacCsr(hw)) {
            return TOLVA_ERR_SWFW_SYNC;
        }
        *Locked = true;
    }
    *Value = tolva_read_reg(hw, TOLVA_AUTOC);
    return TOLVA_SUCCESS;
}

int32_t tolva_prot_autoc_write_pavil(tolva_hw* hw, uint32_t Value, bool Locked)
{
    int32_t status = TOLVA_SUCCESS;
    if (!tolva_check_reset_blocked(hw)) {
        if (!Locked && tolva_verify_lesm_fw_enabled_pavil(hw)) {
            if (!AcquireMacCsr(hw)) {
                return TOLVA_ERR_SWFW_SYNC;
            }
            Locked = true;
        }
        tolva_write_reg(hw, TOLVA_AUTOC, Value);
        status = tolva_reset_pipeline_pavil(hw);
    }
    if (Locked) {
        ReleaseMacCsr(hw);
    }
    return status;
}

bool tolva_verify_lesm_fw_enabled_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    const auto pointer = [&](uint16_t Offset, uint16_t* Word) {
        return tolva_read_eeprom(hw, Offset, Word) == TOLVA_SUCCESS && *Word != 0 && *Word != 0xFFFF;
    };
    uint16_t firmware = 0;
    uint16_t parameters = 0;
    uint16_t state = 0;
    if (!pointer(EEPROM_FW_PTR, &firmware) ||
        !pointer(static_cast<uint16_t>(firmware + EEPROM_FW_LESM_PARAMETER_PTR), &parameters) ||
        tolva_read_eeprom(hw, static_cast<uint16_t>(parameters + EEPROM_FW_LESM_STATE_1), &state) != TOLVA_SUCCESS) {
        return false;
    }
    return (state & EEPROM_FW_LESM_ENABLED) != 0;
}

void tolva_disable_tx_laser_multispeed_fiber(tolva_hw* hw)
{
    const uint32_t esdp = tolva_read_reg(hw, TOLVA_ESDP);
    if (tolva_check_reset_blocked(hw)) {
        return;
    }
    tolva_write_reg(hw, TOLVA_ESDP, esdp | ESDP_SDP3);
    tolva_write_flush(hw);
    tolva_usec_delay(100);
}

void tolva_enable_tx_laser_multispeed_fiber(tolva_hw* hw)
{
    tolva_write_reg(hw, TOLVA_ESDP, tolva_read_reg(hw, TOLVA_ESDP) & ~ESDP_SDP3);
    tolva_write_flush(hw);
    tolva_msec_delay(100);
}

void tolva_flap_tx_laser_multispeed_fiber(tolva_hw* hw)
{
    if (tolva_check_reset_blocked(hw) || hw->mac.autotry_restart == 0) {
        return;
    }
    tolva_disable_tx_laser_multispeed_fiber(hw);
    tolva_enable_tx_laser_multispeed_fiber(hw);
    hw->mac.autotry_restart = 0;
}

void tolva_set_hard_rate_select_speed(tolva_hw* hw, uint32_t Speed)
{
    uint32_t esdp = tolva_read_reg(hw, TOLVA_ESDP);
    if (Speed == TOLVA_LINK_SPEED_10GB_FULL) {
        esdp |= ESDP_SDP5 | ESDP_SDP5_DIR;
    } else if (Speed == TOLVA_LINK_SPEED_1GB_FULL) {
        esdp = (esdp & ~ESDP_SDP5) | ESDP_SDP5_DIR;
    } else {
        TOLVA_DEBUG("%s: Invalid fixed module speed\n", "tolva_set_hard_rate_select_speed");
        return;
    }
    tolva_write_reg(hw, TOLVA_ESDP, esdp);
    tolva_write_flush(hw);
}

int32_t tolva_setup_sfp_modules_pavil(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->phy.sfp_type == tolva_sfp_type_unknown) {
        return TOLVA_SUCCESS;
    }
    tolva_init_mac_link_ops_pavil(hw);
    hw->phy.ops.reset = nullptr;
    uint16_t list = 0;
    uint16_t data = 0;
    int32_t status = tolva_get_sfp_init_sequence_offsets(hw, &list, &data);
    if (status == TOLVA_ERR_SFP_NO_INIT_SEQ_PRESENT) {
        return TOLVA_SUCCESS;
    }
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (!AcquireMacCsr(hw)) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    for (uint16_t at = static_cast<uint16_t>(data + 1);; at++) {
        uint16_t word = 0;
        if (tolva_read_eeprom(hw, at, &word) != TOLVA_SUCCESS) {
            ReleaseMacCsr(hw);
            tolva_msec_delay(hw->eeprom.semaphore_delay);
            TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", __func__, at);
            return TOLVA_ERR_PHY;
        }
        if (word == 0xFFFF) {
            break;
        }
        tolva_write_reg(hw, REG_CORE_ANALOG, word);
        tolva_write_flush(hw);
    }
    ReleaseMacCsr(hw);
    tolva_msec_delay(hw->eeprom.semaphore_delay);
    const uint32_t autoc = (hw->mac.orig_autoc & ~AUTOC_LMS_MASK) | AUTOC_LMS_10G_SERIAL;
    status = hw->mac.ops.prot_autoc_write != nullptr ? hw->mac.ops.prot_autoc_write(hw, autoc, false)
                                                     : TOLVA_NOT_IMPLEMENTED;
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: sfp module setup not complete\n", __func__);
        return TOLVA_ERR_SFP_SETUP_NOT_COMPLETE;
    }
    return TOLVA_SUCCESS;
}
