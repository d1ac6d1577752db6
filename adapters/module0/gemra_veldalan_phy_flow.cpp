// The veldalan family's PHY power flow: bringing the PHY of types 22-30 out of SMBus mode
// (the access check, forced SMBus and the LANPHYPC toggle), type 19's interconnect
// lock-loss recovery, and the suspend, resume and PHY power-down sequences it offers.
#include <initializer_list>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_veldalan_phy.h"

namespace {


constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_FEXTNVM3 = 0x003C;
constexpr uint32_t REG_FEXTNVM6 = 0x0010;
constexpr uint32_t REG_PHY_CTRL = 0x0F10;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t CTRL_LANPHYPC_OVERRIDE = 1u << 16;
constexpr uint32_t CTRL_LANPHYPC_VALUE = 1u << 17;
constexpr uint32_t CTRL_PHY_RESET = 1u << 31;
constexpr uint32_t CTRL_EXT_LANPHYPC_DONE = 1u << 2;
constexpr uint32_t CTRL_EXT_FORCE_SMBUS = 1u << 11;
constexpr uint32_t FEXTNVM3_PHY_CFG_COUNTER_MASK = 0x3u << 26;
constexpr uint32_t FEXTNVM3_PHY_CFG_COUNTER_50MS = 0x2u << 26;
constexpr uint32_t FEXTNVM6_REQ_PLL_CLK = 1u << 8;
constexpr uint32_t PHY_CTRL_GBE_OFF = 1u << 6;
constexpr uint32_t PHY_CTRL_NOND0_GBE_OFF = 1u << 3;
constexpr uint32_t PHY_CTRL_D0_LPLU = 1u << 1;
constexpr uint32_t PHY_CTRL_NOND0_LPLU = 1u << 2;

constexpr uint32_t PHY_SMBUS_CONTROL = gemra_phy_reg_offset(769, 23);
constexpr uint16_t PHY_FORCE_SMBUS = 1u << 0;
constexpr uint32_t PHY_SX_CONTROL = gemra_phy_reg_offset(769, 28);
constexpr uint32_t PHY_TRVK_DIAGNOSTICS = gemra_phy_reg_offset(770, 19);
constexpr uint16_t TRVK_LOCK_LOSS = 1u << 1;
constexpr uint32_t PHY_LPI_GPIO = gemra_phy_reg_offset(772, 18);
constexpr uint16_t LPI_AUTOMATIC = 1u << 11;
constexpr uint32_t PHY_LPI_CONTROL = gemra_phy_reg_offset(772, 20);
constexpr uint16_t LPI_BIT12 = 1u << 12;
constexpr uint32_t PHY_MEMORY_POWER = gemra_phy_reg_offset(772, 26);
constexpr uint32_t PHY_CLOCK_GATING = gemra_phy_reg_offset(772, 29);
constexpr uint32_t PHY_VOLTAGE_REGULATOR = gemra_phy_reg_offset(776, 18);
constexpr uint16_t VR_MODE_MASK = 0x3u << 8;
constexpr uint16_t VR_MODE_SHUTDOWN = 0x2u << 8;
constexpr uint32_t PHY_PROXY_CONTROL = gemra_phy_reg_offset(800, 70);
constexpr uint32_t PHY_OEM_BITS = gemra_phy_reg_offset(768, 25);
constexpr uint16_t EMI_EEE_ADVERTISEMENT_JARNU = 0x8001;

constexpr uint32_t LOCK_LOSS_TRIES = 10;
constexpr uint32_t LANPHYPC_POLLS = 21;
constexpr uint16_t LOW_POWER_DEVICES[] = {0x1559, 0x155A, 0x15A2, 0x15A3};

bool Newest(const gemra_hw* hw) { return hw->mac.type >= gemra_mac_trub_skel; }

void Modify(gemra_hw* hw, uint32_t Offset, uint32_t Clear, uint32_t Set)
{
    GEMRA_WRITE_REG(hw, Offset, (GEMRA_READ_REG(hw, Offset) & ~Clear) | Set);
}

// Both identifier registers in one try: false on a failed read or an all-ones register.
bool ReadIdentifier(gemra_hw* hw, uint32_t* Id, uint16_t* Low)
{
    uint16_t high = 0;
    if (hw->phy.ops.read_reg_locked(hw, 2, &high) != GEMRA_SUCCESS || high == 0xFFFF ||
        hw->phy.ops.read_reg_locked(hw, 3, Low) != GEMRA_SUCCESS || *Low == 0xFFFF) {
        return false;
    }
    *Id = uint32_t{high} << 16 | (*Low & 0xFFF0u);
    return true;
}

// Step 6b of the init workarounds on types 24-30 without valid firmware: the LPI bit 12
// the PHY may have kept; then the semaphore goes back.
void ClearLpiAndRelease(gemra_hw* hw, bool firmwareValid)
{
    if (Newest(hw) && !firmwareValid) {
        msec_delay(1);
        uint16_t lpi = 0;
        if (hw->phy.ops.read_reg_locked(hw, PHY_LPI_CONTROL, &lpi) == GEMRA_SUCCESS && (lpi & LPI_BIT12) != 0) {
            hw->phy.ops.write_reg_locked(hw, PHY_LPI_CONTROL, static_cast<uint16_t>(lpi & ~LPI_BIT12));
        }
    }
    gemra_release_phy(hw);
}

// Steps 4 and 5: whether the PHY answers, trying forced SMBus and the toggle on the way;
// GEMRA_ERR_PHY when it stays deaf.
int32_t MakePhyReachable(gemra_hw* hw, bool firmwareValid)
{
    if (Newest(hw)) {
        if (gemra_check_phy_access_trublan(hw)) {
            return GEMRA_SUCCESS;
        }
        Modify(hw, REG_CTRL_EXT, 0, CTRL_EXT_FORCE_SMBUS);
        msec_delay(50);
    }
    if (hw->mac.type == gemra_mac_trub ? firmwareValid : gemra_check_phy_access_trublan(hw)) {
        return GEMRA_SUCCESS;
    }
    if (gemra_check_reset_block(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Required LANPHYPC toggle blocked by UMK\n", "gemra_init_phy_workarounds_trublan");
        return GEMRA_ERR_PHY;
    }
    gemra_toggle_lanphypc_trub_skel(hw);
    if (!Newest(hw) || gemra_check_phy_access_trublan(hw)) {
        return GEMRA_SUCCESS;
    }
    Modify(hw, REG_CTRL_EXT, CTRL_EXT_FORCE_SMBUS, 0);
    return gemra_check_phy_access_trublan(hw) ? GEMRA_SUCCESS : GEMRA_ERR_PHY;
}

}  // namespace

bool gemra_check_phy_access_trublan(gemra_hw* hw)
{
    uint32_t id = 0;
    uint16_t low = 0;
    bool read = false;
    for (uint32_t attempt = 0; attempt < 2 && !read; attempt++) {
        read = ReadIdentifier(hw, &id, &low);
    }
    if (read && (hw->phy.id == id || (hw->phy.id == 0 && id != 0))) {
        if (hw->phy.id == 0) {
            hw->phy.id = id;
            hw->phy.revision = low & 0xFu;
        }
        if (!Newest(hw)) {
            return true;
        }
    } else if (!Newest(hw)) {
        // Slower MDIO may reach a PHY the normal speed does not.
        gemra_release_phy(hw);
        int32_t status = gemra_set_mdio_slow_mode_wz(hw);
        if (status == GEMRA_SUCCESS) {
            status = gemra_get_phy_id(hw);
        }
        return gemra_acquire_phy(hw) == GEMRA_SUCCESS && status == GEMRA_SUCCESS;
    }
    // Both tries failed: the PHY does not answer (an all-ones identifier is no answer).
    if (!read) {
        return false;
    }
    if (!gemra_fw_valid_veldalan(hw)) {
        // The PHY's and then the MAC's SMBus forcing are lifted once the PHY answers.
        uint32_t retries = 0;
        gemra_disable_phy_retry_mechanism(hw, &retries);
        gemra_modify_phy_reg_locked_veldalan(hw, PHY_SMBUS_CONTROL, PHY_FORCE_SMBUS, 0);
        gemra_enable_phy_retry_mechanism(hw, retries);
        Modify(hw, REG_CTRL_EXT, CTRL_EXT_FORCE_SMBUS, 0);
    }
    return true;
}

void gemra_toggle_lanphypc_trub_skel(gemra_hw* hw)
{
    GEMRA_TRACE();
    Modify(hw, REG_FEXTNVM3, FEXTNVM3_PHY_CFG_COUNTER_MASK, FEXTNVM3_PHY_CFG_COUNTER_50MS);
    // Drive the PHY's power-control line low for a millisecond, then hand it back.
    uint32_t control = GEMRA_READ_REG(hw, GEMRA_CTRL);
    control = (control | CTRL_LANPHYPC_OVERRIDE) & ~CTRL_LANPHYPC_VALUE;
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, control);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(1);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, control & ~(CTRL_LANPHYPC_OVERRIDE | CTRL_LANPHYPC_VALUE));
    GEMRA_WRITE_FLUSH(hw);
    if (!Newest(hw)) {
        msec_delay(50);
        return;
    }
    for (uint32_t poll = 0; poll < LANPHYPC_POLLS; poll++) {
        msec_delay(5);
        if ((GEMRA_READ_REG(hw, REG_CTRL_EXT) & CTRL_EXT_LANPHYPC_DONE) != 0) {
            break;
        }
    }
    msec_delay(30);
}

int32_t gemra_init_phy_workarounds_trublan(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool firmwareValid = gemra_fw_valid_veldalan(hw);
    gemra_gate_hw_phy_config_veldalan(hw, true);
    int32_t result = gemra_acquire_phy(hw);
    if (result != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Failed to initialize PHY flow\n", __func__);
    } else {
        uint32_t retries = 0;
        gemra_disable_phy_retry_mechanism(hw, &retries);
        result = MakePhyReachable(hw, firmwareValid);
        gemra_enable_phy_retry_mechanism(hw, retries);
        if (result != GEMRA_SUCCESS) {
            if (Newest(hw) && !firmwareValid) {
                ClearLpiAndRelease(hw, firmwareValid);
                return result;
            }
            gemra_release_phy(hw);
        } else {
            ClearLpiAndRelease(hw, firmwareValid);
            if (gemra_check_reset_block(hw) == GEMRA_SUCCESS) {
                result = gemra_phy_hw_reset_generic(hw);
                if (result == GEMRA_SUCCESS) {
                    result = gemra_check_reset_block(hw);
                }
            }
        }
    }
    if (hw->mac.type == gemra_mac_trubo && !firmwareValid) {
        msec_delay(10);
        gemra_gate_hw_phy_config_veldalan(hw, false);
    }
    return result;
}

// ---- type 19: interconnect lock loss ----

void gemra_set_trvk_lock_loss_workaround_veldalan(gemra_hw* hw, bool enable)
{
    if (hw->mac.type != gemra_mac_velda) {
        GEMRA_DEBUG("%s: Workaround applies to Velda only.\n", __func__);
        return;
    }
    hw->dev_spec.veldalan.trvk_lock_loss_workaround_enabled = enable ? 1 : 0;
}

bool gemra_get_trvk_lock_loss_workaround_veldalan(gemra_hw* hw)
{
    if (hw->mac.type != gemra_mac_velda) {
        GEMRA_DEBUG("%s: Workaround applies to Velda only.\n", __func__);
        return false;
    }
    return hw->dev_spec.veldalan.trvk_lock_loss_workaround_enabled != 0;
}

int32_t gemra_trvk_lock_loss_workaround_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    bool link = false;
    if (hw->dev_spec.veldalan.trvk_lock_loss_workaround_enabled == 0 ||
        gemra_phy_has_link_generic(hw, 1, 0, &link) != GEMRA_SUCCESS || !link) {
        return GEMRA_SUCCESS;
    }
    for (uint32_t attempt = 0; attempt < LOCK_LOSS_TRIES; attempt++) {
        // The first read clears what an earlier loss left.
        uint16_t diagnostics = 0;
        hw->phy.ops.read_reg(hw, PHY_TRVK_DIAGNOSTICS, &diagnostics);
        const int32_t status = hw->phy.ops.read_reg(hw, PHY_TRVK_DIAGNOSTICS, &diagnostics);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        if ((diagnostics & TRVK_LOCK_LOSS) == 0) {
            return GEMRA_SUCCESS;
        }
        hw->phy.ops.reset(hw);
        msec_delay(5);
    }
    // The lock never came back: give up gigabit rather than keep losing it.
    Modify(hw, REG_PHY_CTRL, 0, PHY_CTRL_NOND0_GBE_OFF | PHY_CTRL_GBE_OFF);
    gemra_gig_downshift_workaround_veldalan(hw);
    return GEMRA_ERR_PHY;
}

// ---- suspend and resume ----

void gemra_suspend_workarounds_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t control = GEMRA_READ_REG(hw, REG_PHY_CTRL) | PHY_CTRL_GBE_OFF;
    if (hw->phy.type == gemra_phy_jarnu) {
        const bool firmwareValid = gemra_fw_valid_veldalan(hw);
        bool lowPower = hw->mac.type >= gemra_mac_trub_drel;
        for (uint16_t id : LOW_POWER_DEVICES) {
            lowPower = lowPower || hw->device_id == id;
        }
        if (lowPower) {
            Modify(hw, REG_FEXTNVM6, FEXTNVM6_REQ_PLL_CLK, 0);
        }
        gemra_under_phy_semaphore(hw, [&] {
            uint16_t advertised = 0;
            if (gemra_read_emi_reg_locked(hw, EMI_EEE_ADVERTISEMENT_JARNU, &advertised) != GEMRA_SUCCESS) {
                return GEMRA_SUCCESS;
            }
            // Gigabit EEE on both ends with 1000 Mb/s advertised: LPI is kept up in
            // suspend and the link stays at gigabit.
            if ((advertised & 0x2) != 0 && (hw->dev_spec.veldalan.eee_lp_ability & 0x2) != 0 &&
                (hw->phy.autoneg_advertised & 0x8) != 0) {
                gemra_modify_phy_reg_locked_veldalan(hw, PHY_LPI_GPIO, 0, LPI_AUTOMATIC);
                control &= ~(PHY_CTRL_D0_LPLU | PHY_CTRL_NOND0_LPLU);
            }
            if (!firmwareValid) {
                gemra_modify_phy_reg_locked_veldalan(hw, PHY_PROXY_CONTROL, 0, 1u << 7);
                gemra_modify_phy_reg_locked_veldalan(hw, PHY_SX_CONTROL, 0, 1u << 12);
                gemra_modify_phy_reg_locked_veldalan(hw, PHY_MEMORY_POWER, 1u << 4, 0);
            }
            gemra_modify_phy_reg_locked_veldalan(hw, PHY_CLOCK_GATING, 0, 1u << 1);
            return GEMRA_SUCCESS;
        });
    }
    GEMRA_WRITE_REG(hw, REG_PHY_CTRL, control);
    if (hw->mac.type == gemra_mac_velda) {
        gemra_gig_downshift_workaround_veldalan(hw);
        return;
    }
    if (hw->mac.type < gemra_mac_trub) {
        return;
    }
    gemra_oem_bits_config_veldalan(hw, false);
    if (hw->mac.type == gemra_mac_trub) {
        gemra_phy_hw_reset_generic(hw);
    }
    gemra_under_phy_semaphore(hw, [&] { return gemra_write_smbus_addr(hw); });
}

int32_t gemra_resume_workarounds_trublan(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.type <= gemra_mac_trub) {
        return GEMRA_SUCCESS;
    }
    int32_t status = gemra_init_phy_workarounds_trublan(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Failed to init PHY flow ret_val=%d\n", __func__, status);
        return status;
    }
    if (hw->phy.type != gemra_phy_jarnu) {
        return GEMRA_SUCCESS;
    }
    status = gemra_acquire_phy(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Failed to setup Plov\n", __func__);
        return status;
    }
    const auto resume = [&]() -> int32_t {
        gemra_modify_phy_reg_locked_veldalan(hw, PHY_LPI_GPIO, LPI_AUTOMATIC, 0);
        int32_t result = GEMRA_SUCCESS;
        if (!gemra_fw_valid_veldalan(hw)) {
            if ((result = gemra_modify_phy_reg_locked_veldalan(hw, PHY_MEMORY_POWER, 0, 1u << 4)) != GEMRA_SUCCESS) {
                return result;
            }
            hw->phy.ops.write_reg_locked(hw, PHY_PROXY_CONTROL, 0);
        }
        return gemra_modify_phy_reg_locked_veldalan(hw, PHY_CLOCK_GATING, 1u << 1, 0);
    };
    status = resume();
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error %d in resume workarounds\n", __func__, status);
    }
    gemra_release_phy(hw);
    return status;
}

// ---- PHY power-down ----

void gemra_wosk3_phy_powerdown_workaround_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.type != gemra_phy_wosk_3) {
        return;
    }
    for (uint32_t pass = 0; pass < 2; pass++) {
        Modify(hw, REG_PHY_CTRL, 0, PHY_CTRL_NOND0_GBE_OFF | PHY_CTRL_GBE_OFF);
        if (hw->mac.type == gemra_mac_velda) {
            gemra_gig_downshift_workaround_veldalan(hw);
        }
        uint16_t regulator = 0;
        hw->phy.ops.read_reg(hw, PHY_VOLTAGE_REGULATOR, &regulator);
        regulator = static_cast<uint16_t>((regulator & ~VR_MODE_MASK) | VR_MODE_SHUTDOWN);
        hw->phy.ops.write_reg(hw, PHY_VOLTAGE_REGULATOR, regulator);
        hw->phy.ops.read_reg(hw, PHY_VOLTAGE_REGULATOR, &regulator);
        if ((regulator & VR_MODE_MASK) == VR_MODE_SHUTDOWN || pass == 1) {
            return;
        }
        Modify(hw, GEMRA_CTRL, 0, CTRL_PHY_RESET);
    }
}

int32_t gemra_wz_phy_powerdown_workaround_veldalan(gemra_hw* hw)
{
    if (hw->phy.type != gemra_phy_gipru || hw->revision_id > 2) {
        return GEMRA_SUCCESS;
    }
    return hw->phy.ops.write_reg(hw, PHY_OEM_BITS, 0x0444);
}
