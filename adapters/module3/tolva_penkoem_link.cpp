// The embedded Penko variants' link set-up: the link operations by media and device, the
// internal PHY's KR, KX4, SFI, iXFI and SGMII modes over the side-band fabric with the
// restart of its autonegotiation, the SFP cages with their retimer (its reset through the
// port expander and the handshake of the two ports over it), and the link of boards with
// an external 10GBASE-T PHY.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_phy.h"

namespace {

// Internal PHY registers (port 0's offsets; port 1's lie 0x4000 above).
constexpr uint32_t KRM_PORT_STRIDE = 0x4000;
constexpr uint32_t KRM_LINK_CTRL_1 = 0x420C;
// The forced speed is a field in bits 8-10: 0x200 puts 2 there and 0x400 puts 4, so the whole
// field has to be cleared before either value is set, or the two would merge into 6.
constexpr uint32_t LINK_CTRL_FORCE_SPEED_MASK = 0x7u << 8;
constexpr uint32_t LINK_CTRL_FORCE_SPEED_1G = 0x200;
constexpr uint32_t LINK_CTRL_FORCE_SPEED_10G = 0x400;
constexpr uint32_t LINK_CTRL_SGMII_EN = 1u << 12;
constexpr uint32_t LINK_CTRL_CLAUSE_37_EN = 1u << 13;
constexpr uint32_t LINK_CTRL_KX_ABILITY = 1u << 16;
constexpr uint32_t LINK_CTRL_KR_ABILITY = 1u << 18;
constexpr uint32_t LINK_CTRL_AN_EN = 1u << 29;
constexpr uint32_t LINK_CTRL_AN_RESTART = 1u << 31;
constexpr uint32_t KRM_SGMII_CTRL = 0x42A0;
constexpr uint32_t SGMII_CTRL_FORCE_10_100 = 0x81000;
constexpr uint32_t KRM_PMD_FLX_MASK = 0x5054;
constexpr uint32_t PMD_FLX_SFI_MASK = 0x3u << 20;
constexpr uint32_t PMD_FLX_SFI_OPTICAL = 1u << 20;
constexpr uint32_t PMD_FLX_AN_RESTART = 1u << 31;
constexpr uint32_t KRM_TX_COEFF_CTRL = 0x4B00;
constexpr uint32_t TX_COEFF_IXFI = 1u << 4;
constexpr uint32_t TX_COEFF_LOOPBACK = 1u << 2;
constexpr uint32_t KRM_RX_TRN_LINKUP_CTRL = 0x4634;
constexpr uint32_t KRM_DSP_TXFFE_STATE_4 = 0x4638;
constexpr uint32_t IXFI_EQUALISER_CLEAR = 0x18040;
constexpr uint32_t KRM_TX_COEFF_OVERRIDE = 0x5520;
constexpr uint32_t IXFI_COEFF_OVERRIDE = 0x8000000E;
constexpr uint32_t KRM_PORT_CAR_GEN_CTRL = 0x4010;
constexpr uint32_t LOOPBACK_CLOCKS = 0xA00;
constexpr uint32_t KRM_DSP_LOOPBACK = 0x4E00;
constexpr uint32_t LOOPBACK_ENABLE = 0x30000;
// KX4 control, one register for both ports on its own target.
constexpr uint32_t KX4_LINK_CNTL_1 = 0x004C;
constexpr uint32_t KX4_KX_ABILITY = 1u << 16;
constexpr uint32_t KX4_KX4_ABILITY = 1u << 17;
constexpr uint32_t KX4_AN_EN = 1u << 29;
constexpr uint32_t KX4_FORCE_2_5G = 0x40000700;  // bit 30 and the forced mode in bits 8-10
constexpr uint32_t KX4_FORCE_MASK = 1u << 30;
constexpr uint32_t KX4_RESTART = 1u << 31;

// The retimer: its registers, the handshake values of its scratch register, the slices.
constexpr uint16_t CS4227_SCRATCH = 0x0002;
// These two values are the protocol between the ports: the one that resets the retimer writes
// pending and later complete, and a scratch register holding anything else, or failing to read,
// means that a reset is needed.
constexpr uint16_t CS4227_RESET_PENDING = 0x1357;
constexpr uint16_t CS4227_RESET_COMPLETE = 0x5AA5;
constexpr uint16_t CS4227_EFUSE_STATUS = 0x0181;
constexpr uint16_t CS4227_EEPROM_STATUS = 0x5001;
constexpr uint16_t CS4227_EEPROM_LOAD_OK = 0x1;
constexpr uint16_t CS4227_EFUSE_PDF_SKU = 0x019F;
constexpr uint16_t CS4223_SKU_ID = 0x10;
constexpr uint16_t CS4227_LINE_SPARE22_MSB = 0x12AD;
constexpr uint16_t CS4227_LINE_SPARE24_LSB = 0x12B0;
constexpr uint16_t CS4227_HOST_SPARE22_MSB = 0x1AAD;
constexpr uint16_t CS4227_HOST_SPARE24_LSB = 0x1AB0;
constexpr uint16_t CS4227_SPEED_1G = 0x8000;
constexpr uint16_t CS4227_EDC_MODE_CX1 = 0x5;
constexpr uint16_t CS4227_EDC_MODE_SR = 0x9;
constexpr uint16_t CS4227_EDC_MODE_KEEP = 0xD;  // bits 0, 2 and 3 give the mode
// Each slice's registers lie 0x1000 above the previous one's: 0x12B0 becomes 0x22B0 for slice 1
// and 0x42B0 for slice 3.
constexpr uint32_t CS4227_SLICE_SHIFT = 12;
// Bounds both the wait for the other port and the polling after a reset; at CS4227_CHECK_DELAY_MS
// a turn, either one sleeps for at most 15 * 30 = 450 ms.
constexpr uint32_t CS4227_RETRIES = 15;
constexpr uint32_t CS4227_RESET_HOLD_US = 500;
constexpr uint32_t CS4227_RESET_DELAY_MS = 450;
constexpr uint32_t CS4227_CHECK_DELAY_MS = 30;
constexpr uint32_t CS4227_HANDSHAKE_PAUSE_MS = 10;

// The port expander: outputs and direction registers, bit 1 the retimer's reset line.
constexpr uint8_t PE_ADDRESS = 0xE0;
constexpr uint8_t PE_OUTPUT = 1;
constexpr uint8_t PE_CONFIG = 3;
constexpr uint8_t PE_BIT1 = 1u << 1;

// External 10GBASE-T PHY: the autonegotiation status (its link bit latches low) and the
// vendor status with the link and speed in bits 0-2.
constexpr uint32_t EXT_T_AN_STATUS = 0x0001;
constexpr uint16_t EXT_T_AN_LINK = 1u << 2;
constexpr uint32_t EXT_T_VENDOR_STATUS = 0xC800;
constexpr uint16_t EXT_T_SPEED_MASK = 0x7;
constexpr uint16_t EXT_T_SPEED_1G_UP = 0x5;
constexpr uint16_t EXT_T_SPEED_10G_UP = 0x7;

constexpr uint32_t TEN_AND_ONE = TOLVA_LINK_SPEED_10GB_FULL | TOLVA_LINK_SPEED_1GB_FULL;

// Turns a port 0 offset into the caller's own port's: with lan_id 1, 0x420C becomes 0x820C. ReadKr
// and WriteKr apply it themselves, so they must be given the plain offset; shifting it beforehand
// would add the stride twice.
uint32_t PortRegister(const tolva_hw* hw, uint32_t Register)
{
    return Register + (hw->bus.lan_id == 1 ? KRM_PORT_STRIDE : 0);
}

int32_t ReadKr(tolva_hw* hw, uint32_t Register, uint32_t* Value)
{
    return tolva_read_cyvra_sb_reg(hw, PortRegister(hw, Register), TOLVA_SB_IOSF_TARGET_KR_PHY, Value);
}

int32_t WriteKr(tolva_hw* hw, uint32_t Register, uint32_t Value)
{
    return tolva_write_cyvra_sb_reg(hw, PortRegister(hw, Register), TOLVA_SB_IOSF_TARGET_KR_PHY, Value);
}

// A read-modify-write of a KR register: the read's failure comes back before any write.
int32_t ChangeKr(tolva_hw* hw, uint32_t Register, uint32_t Keep, uint32_t Set)
{
    // Keep is an AND mask and Set is ORed in after it, so a bit named in both ends up set. Pass
    // ~0u as Keep to add bits and 0 as Set to clear them. No lock is taken here around the read
    // and the write.
    uint32_t value = 0;
    const int32_t status = ReadKr(hw, Register, &value);
    return status != TOLVA_SUCCESS ? status : WriteKr(hw, Register, (value & Keep) | Set);
}

bool IsPenkoEmA(const tolva_hw* hw) { return hw->mac.type == tolva_mac_PenkoEM_a; }

// The retimer slice of the port: a quad part serves two instances of the port pair.
uint32_t Slice(uint32_t Port) { return Port << CS4227_SLICE_SHIFT; }

// Both callers are in tolva_check_cs4227, so the message carries that name instead of this
// helper's. The mask stays held on success and the caller has to release it.
int32_t AcquireSync(tolva_hw* hw, uint32_t Mask)
{
    const int32_t status = tolva_acquire_swfw_semaphore(hw, Mask);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: semaphore failed with %d\n", "tolva_check_cs4227", status);
    }
    return status;
}

// A PHY without the register hook yields TOLVA_NOT_IMPLEMENTED and leaves Value untouched, so
// callers must look at the status before using what they read. WritePhy follows the same rule.
int32_t ReadPhy(tolva_hw* hw, uint32_t Register, uint32_t Device, uint16_t* Value)
{
    return hw->phy.ops.read_reg != nullptr ? hw->phy.ops.read_reg(hw, Register, Device, Value) : TOLVA_NOT_IMPLEMENTED;
}

int32_t WritePhy(tolva_hw* hw, uint32_t Register, uint32_t Device, uint16_t Value)
{
    return hw->phy.ops.write_reg != nullptr ? hw->phy.ops.write_reg(hw, Register, Device, Value)
                                            : TOLVA_NOT_IMPLEMENTED;
}

// The module check of both SFP link set-ups: an empty cage sets nothing up (Done).
int32_t CheckModule(tolva_hw* hw, bool* Linear, bool* Done)
{
    // Done is set for any failure, while the returned status turns an empty cage into success.
    // Callers must therefore test Done and not the status: an absent module gives Done with
    // TOLVA_SUCCESS, and Linear means nothing then.
    const int32_t status = tolva_supported_sfp_modules_Penkoem(hw, Linear);
    *Done = status != TOLVA_SUCCESS;
    return status == TOLVA_ERR_SFP_NOT_PRESENT ? TOLVA_SUCCESS : status;
}

}  // namespace

// Fills in the link hooks that depend on the board, picked by media type first, then by device or
// MAC type. Hooks that a branch doesn't mention keep what they held before, so the defaults have
// to be in place before this runs.
void tolva_init_mac_link_ops_Penkoem(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_mac_operations& mac = hw->mac.ops;
    switch (tolva_get_media_type(hw)) {
    case tolva_media_type_fiber:
        // The laser hooks end up null on fiber, so code that calls them has to test them first.
        mac.disable_tx_laser = nullptr;
        mac.enable_tx_laser = nullptr;
        mac.flap_tx_laser = nullptr;
        mac.setup_link = tolva_setup_mac_link_multispeed_fiber;
        mac.set_rate_select_speed = tolva_set_soft_rate_select_speed;
        // These two devices take the PenkoEM_a path, which reaches the retimer through the PHY
        // register hooks or has native SFI; the other fiber devices write it through
        // tolva_write_link.
        mac.setup_mac_link = hw->device_id == 0x15C4 || hw->device_id == 0x15CE ? tolva_setup_mac_link_sfp_penkoa
                                                                               : tolva_setup_mac_link_sfp_Penkoem;
        break;
    case tolva_media_type_backplane:
        // Only the SGMII backplane devices replace setup_link; the others keep the one already
        // installed.
        if (hw->device_id == 0x15C6 || hw->device_id == 0x15C7) {
            mac.setup_link = tolva_setup_sgmii_Penkoem;
        }
        break;
    case tolva_media_type_copper:
        if (hw->device_id == 0x15AE) {
            // This copper device keeps both link hooks as they were.
            break;
        }
        if (hw->mac.type == tolva_mac_PenkoEM_x) {
            // The check goes with the set-up here: the internal link to the external PHY can be up
            // while the cable side is down, so check_link has to ask both.
            mac.setup_link = tolva_setup_mac_link_t_Penkoem;
            mac.check_link = tolva_check_link_t_Penkoem;
        } else if (hw->device_id == 0x15E4 || hw->device_id == 0x15E5) {
            mac.setup_link = tolva_setup_sgmii_fw_Penkoem;
            mac.check_link = tolva_check_mac_link_generic;
        } else {
            mac.setup_link = tolva_setup_mac_link_t_Penkoem;
        }
        break;
    default: break;
    }
}

// Last step of the KR, SFI, iXFI and SGMII set-ups, run once the new mode is in the registers. It
// ORs the restart bit into the current contents, so the mode just written survives. PenkoEM_a
// needs a second restart bit, in KRM_PMD_FLX_MASK, set after the first.
int32_t tolva_restart_an_internal_phy_penkoem(tolva_hw* hw)
{
    uint32_t value = 0;
    int32_t status = ReadKr(hw, KRM_LINK_CTRL_1, &value);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: Auto-negotiation did not complete\n", __func__);
        return status;
    }
    status = WriteKr(hw, KRM_LINK_CTRL_1, value | LINK_CTRL_AN_RESTART);
    if (IsPenkoEmA(hw)) {
        status = ReadKr(hw, KRM_PMD_FLX_MASK, &value);
        if (status != TOLVA_SUCCESS) {
            TOLVA_DEBUG("%s: Auto-negotiation did not complete\n", __func__);
            return status;
        }
        status = WriteKr(hw, KRM_PMD_FLX_MASK, value | PMD_FLX_AN_RESTART);
    }
    return status;
}

// Speed is a mask here: the 10G bit offers KR, the 1G bit offers KX, and both may be given
// together. Other speed bits are ignored, and with neither of the two autonegotiation is on but
// offers no ability.
int32_t tolva_setup_kr_speed_Penkoem(tolva_hw* hw, uint32_t Speed)
{
    uint32_t value = 0;
    int32_t status = ReadKr(hw, KRM_LINK_CTRL_1, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Both abilities are dropped first so that a speed no longer wanted isn't still offered from
    // an earlier set-up. With TEN_AND_ONE, bits 16, 18 and 29 end up set.
    value = (value & ~(LINK_CTRL_KX_ABILITY | LINK_CTRL_KR_ABILITY)) | LINK_CTRL_AN_EN;
    value |= (Speed & TOLVA_LINK_SPEED_10GB_FULL) != 0 ? LINK_CTRL_KR_ABILITY : 0;
    value |= (Speed & TOLVA_LINK_SPEED_1GB_FULL) != 0 ? LINK_CTRL_KX_ABILITY : 0;
    WriteKr(hw, KRM_LINK_CTRL_1, value);
    if (IsPenkoEmA(hw)) {
        status = ReadKr(hw, KRM_PMD_FLX_MASK, &value);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        // Replaces the mode an SFI or SGMII set-up may have left in the upper bits: 0x30000123
        // becomes 0x00000123 after the mask and 0x48000123 after the OR. Bit 31, the restart bit,
        // passes through as read and is set by the restart below.
        WriteKr(hw, KRM_PMD_FLX_MASK, (value & 0x89FFFFFF) | 0x48000000);
    }
    return tolva_restart_an_internal_phy_penkoem(hw);
}

int32_t tolva_setup_kr_Penkoem(tolva_hw* hw)
{
    // Success here can mean that nothing was done: when 2.5G is among the advertised speeds, alone
    // or with others, or when resets are blocked, the KR registers stay as they are.
    if ((hw->phy.autoneg_advertised & TOLVA_LINK_SPEED_2_5GB_FULL) != 0 || tolva_check_reset_blocked(hw)) {
        return TOLVA_SUCCESS;
    }
    return tolva_setup_kr_speed_Penkoem(hw, hw->phy.autoneg_advertised);
}

int32_t tolva_setup_kx4_Penkoem(tolva_hw* hw)
{
    uint32_t value = 0;
    const int32_t status = tolva_read_cyvra_sb_reg(hw, KX4_LINK_CNTL_1, TOLVA_SB_IOSF_TARGET_KX4_PHY, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Narrowed to the three speeds handled here, so that another advertised bit can't spoil the
    // comparison for 2.5G alone.
    const uint32_t advertised =
        hw->phy.autoneg_advertised & (TEN_AND_ONE | TOLVA_LINK_SPEED_2_5GB_FULL);
    // 2.5G is forced, with autonegotiation off, only when it is the sole speed left. Together with
    // 10G or 1G it is dropped and those are negotiated.
    if (advertised == TOLVA_LINK_SPEED_2_5GB_FULL) {
        value = (value & ~KX4_AN_EN) | KX4_FORCE_2_5G;
    } else {
        // Clearing the force bit undoes an earlier 2.5G set-up, which would otherwise stay in
        // effect beside autonegotiation.
        value = (value & ~(KX4_KX_ABILITY | KX4_KX4_ABILITY | KX4_FORCE_MASK)) | KX4_AN_EN;
        value |= (advertised & TOLVA_LINK_SPEED_10GB_FULL) != 0 ? KX4_KX4_ABILITY : 0;
        value |= (advertised & TOLVA_LINK_SPEED_1GB_FULL) != 0 ? KX4_KX_ABILITY : 0;
    }
    // Mode and restart go out in one write, so a failed read above leaves the register untouched
    // and there is no state with the new mode but no restart.
    return tolva_write_cyvra_sb_reg(hw, KX4_LINK_CNTL_1, TOLVA_SB_IOSF_TARGET_KX4_PHY, value | KX4_RESTART);
}

int32_t tolva_setup_sfi_penkoa(tolva_hw* hw, uint32_t* Speed)
{
    uint32_t value = 0;
    int32_t status = ReadKr(hw, KRM_PMD_FLX_MASK, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Clears bits 25-30, which also removes what the KR or SGMII set-ups put there: 0x48000123
    // becomes 0x00000123, then 0x30000123 for 10G or 0x20000123 for 1G.
    value &= 0x81FFFFFF;
    if (*Speed == TOLVA_LINK_SPEED_10GB_FULL) {
        value |= 0x30000000;
    } else if (*Speed == TOLVA_LINK_SPEED_1GB_FULL) {
        value |= 0x20000000;
    } else {
        // The speed is compared as a whole, not tested bit by bit, so a mask such as TEN_AND_ONE
        // is refused. The return comes before the write, so the register keeps its old mode.
        return TOLVA_ERR_LINK_SETUP;
    }
    WriteKr(hw, KRM_PMD_FLX_MASK, value);
    return tolva_restart_an_internal_phy_penkoem(hw);
}

int32_t tolva_setup_ixfi_Penkoem(tolva_hw* hw, uint32_t* Speed)
{
    // iXFI exists here only for PenkoEM_x; any other MAC type is refused before a register is
    // touched.
    if (hw->mac.type != tolva_mac_PenkoEM_x) {
        return TOLVA_ERR_LINK_SETUP;
    }
    uint32_t value = 0;
    int32_t status = ReadKr(hw, KRM_LINK_CTRL_1, &value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Autonegotiation goes off along with the old forced speed, since iXFI runs at one fixed
    // speed. As in the SFI set-up, Speed must be exactly 1G or 10G, and anything else returns with
    // the register unwritten.
    value &= ~(LINK_CTRL_AN_EN | LINK_CTRL_FORCE_SPEED_MASK);
    if (*Speed == TOLVA_LINK_SPEED_1GB_FULL) {
        value |= LINK_CTRL_FORCE_SPEED_1G;
    } else if (*Speed == TOLVA_LINK_SPEED_10GB_FULL) {
        value |= LINK_CTRL_FORCE_SPEED_10G;
    } else {
        return TOLVA_ERR_LINK_SETUP;
    }
    status = WriteKr(hw, KRM_LINK_CTRL_1, value);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The equaliser settings have to be in place before the restart makes the forced mode take
    // effect, so a failure here skips the restart.
    status = tolva_setup_ixfi_internal_Penkoem_x(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    return tolva_restart_an_internal_phy_penkoem(hw);
}

int32_t tolva_setup_ixfi_internal_Penkoem_x(tolva_hw* hw)
{
    struct STEP {
        uint32_t Register, Keep, Set;
    };
    // Each row becomes one ChangeKr: the first and last only add bits, the middle two only clear
    // them. The first failure ends the run, and rows already written aren't rolled back.
    constexpr STEP steps[] = {
        {KRM_TX_COEFF_CTRL, ~0u, TX_COEFF_IXFI},
        {KRM_RX_TRN_LINKUP_CTRL, ~IXFI_EQUALISER_CLEAR, 0},
        {KRM_DSP_TXFFE_STATE_4, ~IXFI_EQUALISER_CLEAR, 0},
        {KRM_TX_COEFF_OVERRIDE, ~0u, IXFI_COEFF_OVERRIDE},
    };
    int32_t status = TOLVA_SUCCESS;
    for (const STEP& step : steps) {
        status = ChangeKr(hw, step.Register, step.Keep, step.Set);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    return status;
}

// Fixes the internal side at 1G SGMII with clause 37 on, whatever Speed asks for; Speed and Wait
// matter only to the PHY behind it. Every step runs only if the one before succeeded, so the PHY
// is set up only once the internal side has been configured and restarted.
int32_t tolva_setup_sgmii_Penkoem(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    constexpr uint32_t keep = ~(LINK_CTRL_AN_EN | LINK_CTRL_FORCE_SPEED_MASK);
    constexpr uint32_t set = LINK_CTRL_FORCE_SPEED_1G | LINK_CTRL_SGMII_EN | LINK_CTRL_CLAUSE_37_EN;
    int32_t status = ChangeKr(hw, KRM_LINK_CTRL_1, keep, set);
    if (status == TOLVA_SUCCESS) {
        status = ChangeKr(hw, KRM_SGMII_CTRL, ~0u, SGMII_CTRL_FORCE_10_100);
    }
    if (status == TOLVA_SUCCESS) {
        // The mask clears bits 27-30, among them the autonegotiation bits of the KR set-up:
        // 0x48000123 becomes 0x00000123, then 0x26000123.
        status = ChangeKr(hw, KRM_PMD_FLX_MASK, 0x87FFFFFF, 0x26000000);
    }
    if (status == TOLVA_SUCCESS) {
        status = tolva_restart_an_internal_phy_penkoem(hw);
    }
    return status != TOLVA_SUCCESS ? status : tolva_setup_phy_link_speed(hw, Speed, Wait);
}

// Differs from tolva_setup_sgmii_Penkoem in what it leaves open: no speed is forced in the link
// control, the forced 10 and 100 bits are cleared instead of set, and the flex register gets
// 0x46000000 in place of 0x26000000.
int32_t tolva_setup_sgmii_fw_Penkoem(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    uint32_t control = 0;
    int32_t status = ReadKr(hw, KRM_LINK_CTRL_1, &control);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The force field is cleared and left at 0, which also takes out the 1G that the other SGMII
    // set-up would have put there.
    control = (control & ~(LINK_CTRL_AN_EN | LINK_CTRL_FORCE_SPEED_MASK)) | LINK_CTRL_SGMII_EN | LINK_CTRL_CLAUSE_37_EN;
    status = WriteKr(hw, KRM_LINK_CTRL_1, control);
    if (status == TOLVA_SUCCESS) {
        status = ChangeKr(hw, KRM_SGMII_CTRL, ~SGMII_CTRL_FORCE_10_100, 0);
    }
    if (status == TOLVA_SUCCESS) {
        status = WriteKr(hw, KRM_LINK_CTRL_1, control);
    }
    if (status == TOLVA_SUCCESS) {
        status = ChangeKr(hw, KRM_PMD_FLX_MASK, 0x87FFFFFF, 0x46000000);
    }
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_restart_an_internal_phy_penkoem(hw);
    return tolva_setup_phy_link_speed(hw, Speed, Wait);
}

// Sets up a PenkoEM_a cage in one of two ways: 0x15C4 drives the module straight from the internal
// PHY in SFI mode, while the other device runs KR or KX to the retimer and then matches the
// retimer's line side to the module. The wait flag is unused.
int32_t tolva_setup_mac_link_sfp_penkoa(tolva_hw* hw, uint32_t Speed, bool)
{
    bool linear = false;
    bool done = false;
    int32_t status = CheckModule(hw, &linear, &done);
    if (done) {
        return status;
    }
    if (hw->device_id == 0x15C4) {
        // The module type has to be set before tolva_setup_sfi_penkoa, which ends with the
        // restart. That function rewrites only bits 25-30 of the same register, so the type in
        // bits 20-21 survives it.
        status = ChangeKr(hw, KRM_PMD_FLX_MASK, ~PMD_FLX_SFI_MASK, linear ? 0 : PMD_FLX_SFI_OPTICAL);
        return status != TOLVA_SUCCESS ? status : tolva_setup_sfi_penkoa(hw, &Speed);
    }
    tolva_setup_kr_speed_Penkoem(hw, Speed);
    // The retimer is reached over MDIO from here on, so an address of 0 or 0xFFFF is refused. The
    // internal PHY has already been set to KR or KX by then.
    if (hw->phy.addr == 0 || hw->phy.addr == 0xFFFF) {
        TOLVA_DEBUG("%s: Invalid NW_MNG_IF_SEL.MDIO_PHY_ADD value\n", __func__);
        return TOLVA_ERR_PHY_ADDR_INVALID;
    }
    uint16_t sku = 0;
    status = ReadPhy(hw, CS4227_EFUSE_PDF_SKU, 0, &sku);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // On a quad part the slice counts across both instances: lan_id 1 of instance 1 gives 1 + 2 *
    // 1 = 3, so the register is 0x12B0 + 0x3000 = 0x42B0. On a dual part the instance plays no
    // part.
    const uint32_t slice = sku == CS4223_SKU_ID ? Slice(hw->bus.lan_id + 2u * hw->bus.instance_id) : Slice(hw->bus.lan_id);
    const uint32_t reg = CS4227_LINE_SPARE24_LSB + slice;
    uint16_t mode = 0;
    status = ReadPhy(hw, reg, 0, &mode);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Only the mode bits change: 0x1239 becomes 0x1230 after the mask, then 0x1235 for a linear
    // module. The rest of the register belongs to other settings and must come through.
    mode = static_cast<uint16_t>((mode & ~CS4227_EDC_MODE_KEEP) | (linear ? CS4227_EDC_MODE_CX1 : CS4227_EDC_MODE_SR));
    status = WritePhy(hw, reg, 0, mode);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Reading the register back makes sure the write has gone through before the link set-up
    // reports success; the value itself isn't compared.
    return ReadPhy(hw, reg, 0, &mode);
}

// The internal PHY mode decides both the link to the retimer and which of its sides gets the
// module's mode. With KR or KX only the line side's mode is written; with iXFI both sides are
// programmed before the internal PHY is forced to the same speed.
int32_t tolva_setup_mac_link_sfp_Penkoem(tolva_hw* hw, uint32_t Speed, bool)
{
    bool linear = false;
    bool done = false;
    const int32_t status = CheckModule(hw, &linear, &done);
    if (done) {
        return status;
    }
    const uint16_t mode = linear ? CS4227_EDC_MODE_CX1 : CS4227_EDC_MODE_SR;
    const uint32_t slice = Slice(hw->bus.lan_id);
    if ((hw->phy.nw_mng_if_sel & TOLVA_NW_MNG_IF_SEL_INT_PHY_MODE) != 0) {
        tolva_setup_kr_speed_Penkoem(hw, Speed);
        return tolva_write_link(hw, hw->link.addr, static_cast<uint16_t>(CS4227_LINE_SPARE24_LSB + slice), mode);
    }
    // A Speed with the 10G bit picks 10G for the host side. tolva_setup_ixfi_Penkoem below
    // compares the whole value, so a caller must pass a single speed or the call ends with
    // TOLVA_ERR_LINK_SETUP.
    const uint16_t hostSpeed = (Speed & TOLVA_LINK_SPEED_10GB_FULL) != 0 ? 0 : CS4227_SPEED_1G;
    tolva_write_link(hw, hw->link.addr, static_cast<uint16_t>(CS4227_LINE_SPARE22_MSB + slice), 0);
    tolva_write_link(hw, hw->link.addr, static_cast<uint16_t>(CS4227_LINE_SPARE24_LSB + slice), CS4227_EDC_MODE_SR);
    tolva_write_link(hw, hw->link.addr, static_cast<uint16_t>(CS4227_HOST_SPARE22_MSB + slice), hostSpeed);
    tolva_write_link(hw, hw->link.addr, static_cast<uint16_t>(CS4227_HOST_SPARE24_LSB + slice), mode);
    return tolva_setup_ixfi_Penkoem(hw, &Speed);
}

int32_t tolva_setup_mac_link_t_Penkoem(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    // iXFI takes one exact speed while Speed may hold several, so the highest wins here: 10G with
    // 1G forces 10G, and a mask without 10G forces 1G. The external PHY still gets the full mask
    // below and can negotiate any of it.
    uint32_t forced = (Speed & TOLVA_LINK_SPEED_10GB_FULL) != 0 ? TOLVA_LINK_SPEED_10GB_FULL : TOLVA_LINK_SPEED_1GB_FULL;
    // Only PenkoEM_x without the internal PHY mode needs its internal link forced; other boards go
    // straight to the external PHY.
    if (hw->mac.type == tolva_mac_PenkoEM_x && (hw->phy.nw_mng_if_sel & TOLVA_NW_MNG_IF_SEL_INT_PHY_MODE) == 0) {
        const int32_t status = tolva_setup_ixfi_Penkoem(hw, &forced);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    return tolva_setup_phy_link_speed(hw, Speed, Wait);
}

// The link bit latches low: the first read returns, and clears, a drop that may be long over, and
// only the second shows the present state. Removing one read would report a recovered link as
// down. LinkUp is left unwritten on failure.
int32_t tolva_ext_phy_t_get_link_Penkoem(tolva_hw* hw, bool* LinkUp)
{
    uint16_t status = 0;
    int32_t result = ReadPhy(hw, EXT_T_AN_STATUS, TOLVA_MDIO_MMD_AN, &status);
    if (result == TOLVA_SUCCESS) {
        result = ReadPhy(hw, EXT_T_AN_STATUS, TOLVA_MDIO_MMD_AN, &status);
    }
    if (result != TOLVA_SUCCESS) {
        return result;
    }
    *LinkUp = (status & EXT_T_AN_LINK) != 0;
    return TOLVA_SUCCESS;
}

int32_t tolva_check_link_t_Penkoem(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait)
{
    if (tolva_get_media_type(hw) != tolva_media_type_copper) {
        return TOLVA_ERR_CONFIG;
    }
    // The MAC's own link is checked first; when it is down the answer is already known and the
    // external PHY isn't read.
    int32_t status = tolva_check_mac_link_generic(hw, Speed, LinkUp, Wait);
    if (status != TOLVA_SUCCESS || !*LinkUp) {
        return status;
    }
    bool external = false;
    status = tolva_ext_phy_t_get_link_Penkoem(hw, &external);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Up is reported only when both sides are up. Speed stays as the MAC reported it even when
    // LinkUp is lowered here.
    if (!external) {
        *LinkUp = false;
    }
    return TOLVA_SUCCESS;
}

// Matches the internal link to the external PHY. Where the internal side can negotiate, offering
// 10G and 1G once is enough; where it runs iXFI, the forced speed has to follow what the external
// PHY negotiated, so this must run again after that speed changes.
int32_t tolva_setup_internal_phy_t_Penkoem(tolva_hw* hw)
{
    if (tolva_get_media_type(hw) != tolva_media_type_copper) {
        return TOLVA_ERR_CONFIG;
    }
    if (hw->mac.type != tolva_mac_PenkoEM_x || (hw->phy.nw_mng_if_sel & TOLVA_NW_MNG_IF_SEL_INT_PHY_MODE) != 0) {
        return tolva_setup_kr_speed_Penkoem(hw, TEN_AND_ONE);
    }
    bool up = false;
    int32_t status = tolva_ext_phy_t_get_link_Penkoem(hw, &up);
    // Without an external link there is no speed to follow, so this returns success and leaves the
    // internal PHY as it was.
    if (status != TOLVA_SUCCESS || !up) {
        return status;
    }
    uint16_t vendor = 0;
    status = ReadPhy(hw, EXT_T_VENDOR_STATUS, TOLVA_MDIO_MMD_AN, &vendor);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint32_t speed = 0;
    // The three bits hold link and speed together, so only 5 (1G up) and 7 (10G up) are accepted.
    // A value such as 0x6, without the link bit, gives TOLVA_ERR_INVALID_LINK_SETTINGS.
    switch (vendor & EXT_T_SPEED_MASK) {
    case EXT_T_SPEED_1G_UP: speed = TOLVA_LINK_SPEED_1GB_FULL; break;
    case EXT_T_SPEED_10G_UP: speed = TOLVA_LINK_SPEED_10GB_FULL; break;
    default: return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    return tolva_setup_ixfi_Penkoem(hw, &speed);
}

// Puts the internal PHY into loopback at a forced 10G with autonegotiation off, so no link partner
// is needed. The steps stop at the first failure with the earlier ones in place, and leaving
// loopback takes a fresh link set-up plus clearing the bits added here.
int32_t tolva_setup_phy_loopback_Penkoem(tolva_hw* hw)
{
    int32_t status = ChangeKr(hw, KRM_LINK_CTRL_1, ~(LINK_CTRL_AN_EN | LINK_CTRL_FORCE_SPEED_MASK), LINK_CTRL_FORCE_SPEED_10G);
    if (status == TOLVA_SUCCESS) {
        status = ChangeKr(hw, KRM_PORT_CAR_GEN_CTRL, ~0u, LOOPBACK_CLOCKS);
    }
    if (status == TOLVA_SUCCESS) {
        status = ChangeKr(hw, KRM_DSP_LOOPBACK, ~0u, LOOPBACK_ENABLE);
    }
    if (status == TOLVA_SUCCESS) {
        status = ChangeKr(hw, KRM_TX_COEFF_CTRL, ~0u, TX_COEFF_LOOPBACK);
    }
    return status;
}

// Takes no lock, like its write counterpart and the port expander accessors below: the caller must
// already hold the PHY semaphore, as tolva_check_cs4227 does throughout the reset.
int32_t tolva_read_cs4227(tolva_hw* hw, uint16_t Register, uint16_t* Value)
{
    return tolva_read_link_unlocked(hw, hw->link.addr, Register, Value);
}

int32_t tolva_write_cs4227(tolva_hw* hw, uint16_t Register, uint16_t Value)
{
    return tolva_write_link_unlocked(hw, hw->link.addr, Register, Value);
}

int32_t tolva_read_pe(tolva_hw* hw, uint8_t Register, uint8_t* Value)
{
    const int32_t status = tolva_read_i2c_byte_unlocked(hw, Register, PE_ADDRESS, Value);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: port expander access failed with %d\n\n", __func__, status);
    }
    return status;
}

int32_t tolva_write_pe(tolva_hw* hw, uint8_t Register, uint8_t Value)
{
    const int32_t status = tolva_write_i2c_byte_unlocked(hw, Register, PE_ADDRESS, Value);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: port expander access failed with %d\n\n", __func__, status);
    }
    return status;
}

// Resets the retimer for both ports, so the caller must hold the PHY semaphore. It sleeps for 450
// ms and then polls for up to about as long again, so it can't be called where sleeping is
// forbidden.
int32_t tolva_reset_cs4227(tolva_hw* hw)
{
    // Drive the reset line: high, as an output, low for the reset, high again.
    struct STEP {
        uint8_t Register;
        bool Set;
        uint32_t WaitUs;
    };
    // The order matters: the output is made high before the pin becomes an output, so that the
    // line doesn't drop by accident, then goes low for 500 us and high again. A cleared bit in
    // PE_CONFIG means output.
    constexpr STEP steps[] = {
        {PE_OUTPUT, true, 0},
        {PE_CONFIG, false, 0},
        {PE_OUTPUT, false, CS4227_RESET_HOLD_US},
        {PE_OUTPUT, true, CS4227_RESET_DELAY_MS * 1000},
    };
    for (const STEP& step : steps) {
        uint8_t value = 0;
        int32_t status = tolva_read_pe(hw, step.Register, &value);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        // Only the reset line's bit changes; the expander's other pins keep their levels and
        // directions.
        value = static_cast<uint8_t>(step.Set ? value | PE_BIT1 : value & ~PE_BIT1);
        status = tolva_write_pe(hw, step.Register, value);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        // Waits of a millisecond or more use the millisecond delay: 450000 us becomes 450 ms,
        // while the 500 us hold goes to the microsecond one.
        if (step.WaitUs >= 1000) {
            tolva_msec_delay(step.WaitUs / 1000);
        } else if (step.WaitUs != 0) {
            tolva_usec_delay(step.WaitUs);
        }
    }
    for (uint32_t retry = 0; retry < CS4227_RETRIES; retry++) {
        uint16_t value = 0;
        // A failed read counts as not ready yet, since the part may not answer while it starts.
        // Once the fuse status is 1 the EEPROM status is read a single time, and a bad result
        // there ends the polling at once.
        if (tolva_read_cs4227(hw, CS4227_EFUSE_STATUS, &value) == TOLVA_SUCCESS && value == 1) {
            if (tolva_read_cs4227(hw, CS4227_EEPROM_STATUS, &value) == TOLVA_SUCCESS &&
                (value & CS4227_EEPROM_LOAD_OK) != 0) {
                return TOLVA_SUCCESS;
            }
            TOLVA_DEBUG("%s: CS4227 EEPROM did not load successfully.\n", __func__);
            return TOLVA_ERR_PHY;
        }
        tolva_msec_delay(CS4227_CHECK_DELAY_MS);
    }
    TOLVA_DEBUG("%s: CS4227 reset did not complete.\n", __func__);
    return TOLVA_ERR_PHY;
}

// Makes sure the retimer, shared by both ports, has been reset once, whichever port comes first.
// The scratch register carries the state between them and is read and written only under the
// semaphore. Failures are logged, not returned.
void tolva_check_cs4227(tolva_hw* hw)
{
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    bool held = false;
    for (uint32_t pass = 0; pass < CS4227_RETRIES && !held; pass++) {
        if (AcquireSync(hw, mask) == TOLVA_SUCCESS) {
            uint16_t value = 0;
            const int32_t status = tolva_read_cs4227(hw, CS4227_SCRATCH, &value);
            // An unreadable retimer is treated like one never reset.
            if (status != TOLVA_SUCCESS || (value != CS4227_RESET_PENDING && value != CS4227_RESET_COMPLETE)) {
                held = true;  // the retimer needs a reset: keep the synchronisation for it
                break;
            }
            // Released before waiting, so that the port doing the reset can take the semaphore and
            // write its completion.
            tolva_release_swfw_semaphore(hw, mask);
            if (value == CS4227_RESET_COMPLETE) {
                tolva_msec_delay(hw->eeprom.semaphore_delay);
                return;
            }
            // The other port is resetting it: look again.
        }
        tolva_msec_delay(CS4227_CHECK_DELAY_MS);
    }
    // The passes ran out, with the other port still pending or the semaphore not obtained. The
    // reset is then done here after all, so a port that stopped midway can't block this one for
    // good.
    if (!held && AcquireSync(hw, mask) != TOLVA_SUCCESS) {
        return;
    }
    const int32_t status = tolva_reset_cs4227(hw);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: CS4227 reset failed: %d\n", __func__, status);
    } else {
        // Written after the reset, since a reset would wipe it. Pending is published before the
        // semaphore is let go, so a port that gets in during the pause waits and doesn't start a
        // second reset.
        tolva_write_cs4227(hw, CS4227_SCRATCH, CS4227_RESET_PENDING);
        tolva_release_swfw_semaphore(hw, mask);
        tolva_msec_delay(CS4227_HANDSHAKE_PAUSE_MS);
        if (AcquireSync(hw, mask) != TOLVA_SUCCESS) {
            return;
        }
        // Recorded under the semaphore again; from here on either port's check finds complete and
        // returns early. A failed reset skips this, so complete isn't claimed for it.
        tolva_write_cs4227(hw, CS4227_SCRATCH, CS4227_RESET_COMPLETE);
    }
    tolva_release_swfw_semaphore(hw, mask);
    // The pause after the release gives the other port a chance to take the semaphore.
    tolva_msec_delay(hw->eeprom.semaphore_delay);
}
