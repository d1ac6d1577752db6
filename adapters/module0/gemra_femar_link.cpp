// The femar family's link: the SerDes/SGMII set-up over the PCS and the SerDes power, the
// copper set-up by PHY type, the link checks (the media-swap PHY's too), the D0/D3
// low-power link-up of its PHYs, its PHY's EMI registers, and the PHY operations its PHY
// identifiers choose.
#include "adapters/module0/gemra_femar_link.h"

#include <utility>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {

// CTRL_FRCSPD and CTRL_FRCDPX make the MAC take its speed and duplex from CTRL itself. The SerDes
// path sets them together with CTRL_FD and CTRL_SPD_1000; the copper set-up clears them before it
// calls that path.
constexpr uint32_t CTRL_FD = 1u << 0;
constexpr uint32_t CTRL_SLU = 1u << 6;
constexpr uint32_t CTRL_SPD_1000 = 1u << 9;
constexpr uint32_t CTRL_FRCSPD = 1u << 11;
constexpr uint32_t CTRL_FRCDPX = 1u << 12;
constexpr uint32_t CTRL_SWDPIN0 = 1u << 18;
constexpr uint32_t CTRL_SWDPIN1 = 1u << 19;
constexpr uint32_t CTRL_EXT_SDP3_DATA = 1u << 7;  // powers the SFP cage when clear
// A two-bit field in bits 22-23: a CTRL_EXT of 0x00800000 shifted right by 22 and masked with 0x3
// gives 2, which is SGMII.
constexpr uint32_t CTRL_EXT_LINK_MODE_SHIFT = 22;
constexpr uint32_t LINK_MODE_1000BASE_KX = 1;
constexpr uint32_t LINK_MODE_SGMII = 2;
constexpr uint32_t REG_SCTL = 0x0024;
constexpr uint32_t SCTL_DISABLE_SERDES_LOOPBACK = 0x0400;
constexpr uint32_t REG_PHPM = 0x0E14;
// The fetru LPLU functions and the copper set-up all change this register by read-modify-write,
// because its bits belong to different callers.
constexpr uint32_t PHPM_SPD_EN = 1u << 0;
constexpr uint32_t PHPM_D0A_LPLU = 1u << 1;
constexpr uint32_t PHPM_NOND0A_LPLU = 1u << 2;
constexpr uint32_t PHPM_GO_LINKD = 1u << 5;
constexpr uint32_t REG_PCS_LCTL = 0x4208;
constexpr uint32_t PCS_LCTL_FLV_LINK_UP = 1u << 0;
constexpr uint32_t PCS_LCTL_FSV_1000 = 1u << 2;
constexpr uint32_t PCS_LCTL_FDV_FULL = 1u << 3;
constexpr uint32_t PCS_LCTL_FSD = 1u << 4;
constexpr uint32_t PCS_LCTL_FORCE_LINK = 1u << 5;
constexpr uint32_t PCS_LCTL_FORCE_FCTRL = 1u << 7;
constexpr uint32_t PCS_LCTL_AN_ENABLE = 1u << 16;
constexpr uint32_t PCS_LCTL_AN_RESTART = 1u << 17;
constexpr uint32_t PCS_LCTL_AN_TIMEOUT = 1u << 18;
constexpr uint32_t REG_PCS_ANADV = 0x4218;
constexpr uint32_t PCS_ANADV_SYM_PAUSE = 1u << 7;
constexpr uint32_t PCS_ANADV_ASM_PAUSE = 1u << 8;
constexpr uint16_t NVM_COMPAT = 0x0003;
constexpr uint16_t NVM_PCS_AUTONEG_DISABLE = 1u << 14;
constexpr uint32_t MEDIA_SWAP_PAGE_SELECT = 22;
constexpr uint32_t PHY_STATUS = 1;
constexpr uint16_t PHY_STATUS_LINK = 0x0004;
constexpr uint32_t PHY_WOSK_POWER_MGMT = 25;
constexpr uint16_t WOSK_PM_D0_LPLU = 0x0002;
constexpr uint32_t PHY_WOSK_PORT_CONFIG = 16;
constexpr uint16_t WOSK_PORT_CONFIG_SMART_SPEED = 0x0080;
// Register 16 is also PHY_WOSK_PORT_CONFIG above: what the number means depends on the PHY, and an
// EMI access on a wosk PHY would overwrite its port configuration.
constexpr uint32_t PHY_EMI_ADDRESS = 16;
constexpr uint32_t PHY_EMI_DATA = 17;
constexpr uint32_t REG_PCS_CFG0 = 0x4200;
constexpr uint32_t PCS_CFG_PCS_EN = 1u << 3;
// These codes are kept in dev_spec.femar.media_port from one media-swap check to the next, so that
// a change of port can be noticed.
constexpr uint8_t MEDIA_PORT_NONE = 0;
constexpr uint8_t MEDIA_PORT_COPPER = 1;
constexpr uint8_t MEDIA_PORT_OTHER = 2;

bool IsFemarOrFespo(const gemra_hw* hw) { return hw->mac.type == gemra_mac_femar || hw->mac.type == gemra_mac_fespo; }
// The gate of the SerDes set-up, power-up and shutdown: a copper port without SGMII passes through
// all three with its registers untouched.
bool SerdesOrSgmii(gemra_hw* hw)
{
    return hw->phy.media_type == gemra_media_type_internal_serdes || gemra_sgmii_active_femar(hw);
}

// The PCS and the SFP cage's power, switched together.
void SetSerdesPower(gemra_hw* hw, bool up)
{
    // The two bits have opposite senses: power-up sets PCS_CFG_PCS_EN but clears
    // CTRL_EXT_SDP3_DATA, and power-down does the reverse.
    const uint32_t pcs = GEMRA_READ_REG(hw, REG_PCS_CFG0);
    GEMRA_WRITE_REG(hw, REG_PCS_CFG0, up ? pcs | PCS_CFG_PCS_EN : pcs & ~PCS_CFG_PCS_EN);
    const uint32_t ctrlExt = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, up ? ctrlExt & ~CTRL_EXT_SDP3_DATA : ctrlExt | CTRL_EXT_SDP3_DATA);
    // The flush pushes the posted writes out to the device, so that the millisecond counts from
    // the moment the power really switches.
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(1);
}

// The PCS autonegotiation of SerDes ports: off when NVM word 3 asks (femar and fespo).
int32_t NvmAllowsPcsAutoneg(gemra_hw* hw, bool* allowed)
{
    // The flag can be lowered here but not raised: a caller that comes in with false keeps false,
    // and other MAC types return before the NVM is read.
    if (!IsFemarOrFespo(hw)) {
        return GEMRA_SUCCESS;
    }
    uint16_t word = 0;
    const int32_t status = gemra_read_nvm(hw, NVM_COMPAT, 1, &word);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: NVM Read Error\n", "gemra_setup_serdes_link_femar");
        return status;
    }
    if ((word & NVM_PCS_AUTONEG_DISABLE) != 0) {
        *allowed = false;
    }
    return GEMRA_SUCCESS;
}

// Bit 0 of the fetru PHY power-management register by the smart-speed setting.
uint32_t WithSmartSpeed(const gemra_hw* hw, uint32_t value)
{
    // A setting that is neither on nor off returns the value unchanged, so bit 0 stays as the
    // hardware has it.
    if (hw->phy.smart_speed == gemra_smart_speed_on) {
        return value | PHPM_SPD_EN;
    }
    if (hw->phy.smart_speed == gemra_smart_speed_off) {
        return value & ~PHPM_SPD_EN;
    }
    return value;
}

// Selects the page, then reads the status register on it. The page stays selected afterwards, so
// the caller has to put page 0 back. If either access fails the value is still 0 and the link
// reads as down; the returned status tells the two cases apart.
int32_t ReadLinkOnPage(gemra_hw* hw, uint16_t page, bool* link)
{
    int32_t status = hw->phy.ops.write_reg(hw, MEDIA_SWAP_PAGE_SELECT, page);
    uint16_t value = 0;
    if (status == GEMRA_SUCCESS) {
        status = hw->phy.ops.read_reg(hw, PHY_STATUS, &value);
    }
    *link = (value & PHY_STATUS_LINK) != 0;
    return status;
}

// The PHY operations each identifier chooses (an empty entry leaves its slot as it was).
struct PHY_OPS {
    int32_t (*CheckPolarity)(gemra_hw*);
    int32_t (*GetInfo)(gemra_hw*);
    int32_t (*GetCableLength)(gemra_hw*);
    int32_t (*ForceSpeedDuplex)(gemra_hw*);
    int32_t (*D0Lplu)(gemra_hw*, bool);
    int32_t (*D3Lplu)(gemra_hw*, bool);
};
// The m88 routines serve the PHY itself, while the LPLU pair is fetru's, which works on the MAC's
// PHPM register and makes no PHY access.
constexpr PHY_OPS LUMMET_OPS = {gemra_check_polarity_m88,         gemra_get_phy_info_m88,
                                gemra_get_cable_length_m88_gen2,  gemra_phy_force_speed_duplex_m88,
                                gemra_set_d0_lplu_state_fetru,    gemra_set_d3_lplu_state_fetru};
constexpr PHY_OPS M88_OPS = {gemra_check_polarity_m88, gemra_get_phy_info_m88, gemra_get_cable_length_m88,
                             gemra_phy_force_speed_duplex_m88, nullptr, nullptr};
// The empty cable-length and forced-speed entries keep whatever the family's set-up put in those
// slots before.
constexpr PHY_OPS M88_INFO_OPS = {gemra_check_polarity_m88, gemra_get_phy_info_m88, nullptr, nullptr, nullptr, nullptr};
constexpr PHY_OPS M88_GEN2_OPS = {gemra_check_polarity_m88, gemra_get_phy_info_m88, gemra_get_cable_length_m88_gen2,
                                  gemra_phy_force_speed_duplex_m88, nullptr, nullptr};
constexpr PHY_OPS FETRU_OPS = {gemra_check_polarity_gipru,        gemra_get_phy_info_gipru,
                               gemra_get_cable_length_gipru,      gemra_phy_force_speed_duplex_gipru,
                               gemra_set_d0_lplu_state_fetru,     gemra_set_d3_lplu_state_fetru};
constexpr PHY_OPS WOSK_3_OPS = {gemra_check_polarity_wosk,        gemra_get_phy_info_wosk,
                                gemra_get_cable_length_wosk_2,    gemra_phy_force_speed_duplex_wosk,
                                gemra_set_d0_lplu_state_femar,    gemra_set_d3_lplu_state_generic};
// Ops is a reference, so several rows can share one set; five identifiers point at M88_GEN2_OPS.
struct PHY_OPS_ROW {
    uint32_t Id;
    const PHY_OPS& Ops;
};
// Identifiers are compared in full, without masking a revision. gemra_setup_copper_link_femar has
// its own list of identifiers for the second-generation m88 set-up, so a new PHY has to be
// considered in both places.
constexpr PHY_OPS_ROW PHY_OPS_BY_ID[] = {
    {0x01410C00, LUMMET_OPS},   {0x01410CC0, M88_OPS},      {0x01410CD0, M88_INFO_OPS},
    {0x01410C90, M88_GEN2_OPS}, {0x01410DC0, M88_GEN2_OPS}, {0x01410DD0, M88_GEN2_OPS},
    {0x01410DF0, M88_GEN2_OPS}, {0x01410EA0, M88_GEN2_OPS}, {0x015403A0, FETRU_OPS},
    {0x015403B0, FETRU_OPS},    {0x02A80390, WOSK_3_OPS},   {0x02A80391, WOSK_3_OPS},
};

}  // namespace

// Works out the new CTRL and PCS_LCTL values in local variables, chooses between PCS
// autonegotiation and a forced link, and writes PCS_LCTL last. An NVM error returns before CTRL or
// PCS_LCTL is written.
int32_t gemra_setup_serdes_link_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!SerdesOrSgmii(hw)) {
        return GEMRA_SUCCESS;
    }
    GEMRA_WRITE_REG(hw, REG_SCTL, SCTL_DISABLE_SERDES_LOOPBACK);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) & ~CTRL_EXT_SDP3_DATA);
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_SLU;
    if (IsFemarOrFespo(hw)) {
        ctrl |= CTRL_SWDPIN0 | CTRL_SWDPIN1;
    }
    uint32_t lctl = GEMRA_READ_REG(hw, REG_PCS_LCTL);
    // The mode comes from CTRL_EXT and decides the rest: SGMII negotiates regardless of
    // mac.autoneg, 1000BASE-KX is forced, and the other modes negotiate if both mac.autoneg and
    // the NVM allow it.
    const uint32_t mode = (GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) >> CTRL_EXT_LINK_MODE_SHIFT) & 0x3;
    bool autoneg = true;
    if (mode == LINK_MODE_SGMII) {
        lctl &= ~PCS_LCTL_AN_TIMEOUT;
    } else {
        autoneg = mode != LINK_MODE_1000BASE_KX && hw->mac.autoneg;
        if (const int32_t status = NvmAllowsPcsAutoneg(hw, &autoneg); status != GEMRA_SUCCESS) {
            return status;
        }
        // Speed and duplex are fixed at 1000 full in the MAC for these modes even when the PCS
        // negotiates; in SGMII mode they are left alone.
        ctrl |= CTRL_FD | CTRL_SPD_1000 | CTRL_FRCSPD | CTRL_FRCDPX;
        lctl |= PCS_LCTL_FSV_1000 | PCS_LCTL_FDV_FULL;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    if (autoneg) {
        // Both pause bits are cleared first, so a request for no flow control advertises neither.
        // Transmit pause alone is advertised as asymmetric, while receive pause and full set both
        // bits.
        uint32_t advertisement = GEMRA_READ_REG(hw, REG_PCS_ANADV) & ~(PCS_ANADV_SYM_PAUSE | PCS_ANADV_ASM_PAUSE);
        switch (hw->fc.requested_mode) {
        case gemra_fc_tx_pause:
            advertisement |= PCS_ANADV_ASM_PAUSE;
            break;
        case gemra_fc_rx_pause:
        case gemra_fc_full:
            advertisement |= PCS_ANADV_SYM_PAUSE | PCS_ANADV_ASM_PAUSE;
            break;
        default:
            break;
        }
        GEMRA_WRITE_REG(hw, REG_PCS_ANADV, advertisement);
        // The force bits have to go before negotiation is enabled; the restart bit then starts it
        // with the advertisement written just above.
        lctl &= ~(PCS_LCTL_FLV_LINK_UP | PCS_LCTL_FSD | PCS_LCTL_FORCE_LINK | PCS_LCTL_FORCE_FCTRL | PCS_LCTL_AN_ENABLE);
        lctl |= PCS_LCTL_AN_ENABLE | PCS_LCTL_AN_RESTART;
        GEMRA_DEBUG("%s: Configuring Autoneg:PCS_LCTL=0x%08X\n", __func__, lctl);
    } else {
        // FSD makes the PCS use the 1000 full values that were put into lctl in the non-SGMII
        // branch.
        lctl &= ~(PCS_LCTL_FLV_LINK_UP | PCS_LCTL_FORCE_LINK | PCS_LCTL_AN_ENABLE);
        lctl |= PCS_LCTL_FSD | PCS_LCTL_FORCE_FCTRL;
        GEMRA_DEBUG("%s: Configuring Forced Link:PCS_LCTL=0x%08X\n", __func__, lctl);
    }
    GEMRA_WRITE_REG(hw, REG_PCS_LCTL, lctl);
    // Without negotiation there is no partner's pause ability to resolve, so the requested flow
    // control is forced into the MAC.
    if (!autoneg && !gemra_sgmii_active_femar(hw)) {
        return gemra_force_mac_fc_generic(hw);
    }
    return GEMRA_SUCCESS;
}

// Runs from the MAC outwards: CTRL, then the PCS, then the PHY's own set-up by type, and last the
// generic copper step. An unknown PHY type ends in GEMRA_ERR_PHY after the MAC and PCS have
// already been written.
int32_t gemra_setup_copper_link_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl = (GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_SLU) & ~(CTRL_FRCSPD | CTRL_FRCDPX);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    const uint32_t type = hw->mac.type;
    if (type == gemra_mac_fetru || type == gemra_mac_kavro || type == gemra_mac_jarko || type == gemra_mac_jarli) {
        GEMRA_WRITE_REG(hw, REG_PHPM, GEMRA_READ_REG(hw, REG_PHPM) & ~PHPM_GO_LINKD);
    }
    int32_t status = gemra_setup_serdes_link_femar(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The SerDes set-up has just powered the SFP cage, and a PHY inside it needs time before it
    // answers; resetting it without the 300 ms wait could fail.
    if (gemra_sgmii_active_femar(hw) && !hw->phy.reset_disable) {
        msec_delay(300);
        status = hw->phy.ops.reset(hw);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error resetting the PHY.\n", __func__);
            return status;
        }
    }
    switch (hw->phy.type) {
    case gemra_phy_m88:
    case gemra_phy_lummet:
        // One PHY type covers two generations of m88 parts, so the identifier picks the routine,
        // and unlisted identifiers get the older one.
        switch (hw->phy.id) {
        case 0x01410C00:
        case 0x01410C90:
        case 0x01410EA0:
        case 0x01410DC0:
        case 0x01410DD0:
        case 0x01410DF0:
            status = gemra_copper_link_setup_m88_gen2(hw);
            break;
        default:
            status = gemra_copper_link_setup_m88(hw);
            break;
        }
        break;
    case gemra_phy_wosk_3:
        status = gemra_copper_link_setup_wosk(hw);
        break;
    case gemra_phy_fetru:
        status = gemra_copper_link_setup_gipru(hw);
        break;
    default:
        return GEMRA_ERR_PHY;
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return gemra_setup_copper_link_generic(hw);
}

// Copper goes wholly to the generic check. Otherwise the PCS is queried, and speed and duplex are
// dropped, as the decision rests on serdes_has_link.
int32_t gemra_check_for_link_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.media_type == gemra_media_type_copper) {
        return gemra_check_for_copper_link_generic(hw);
    }
    uint16_t speed = 0;
    uint16_t duplex = 0;
    gemra_get_pcs_speed_and_duplex_femar(hw, &speed, &duplex);
    // With link up the flag becomes false and the link needs no further checking; with link down
    // it stays true.
    hw->mac.get_link_status = !hw->mac.serdes_has_link;
    const int32_t status = gemra_config_fc_after_link_up_generic(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error configuring flow control\n", __func__);
    }
    return status;
}

// Looks for link on PHY page 0 (copper) and page 1 (the other medium), records the port found, and
// then runs the normal link check. An access error returns before the recorded port changes.
int32_t gemra_check_for_link_media_swap(gemra_hw* hw)
{
    GEMRA_TRACE();
    bool copper = false;
    bool other = false;
    int32_t status = ReadLinkOnPage(hw, 0, &copper);
    if (status == GEMRA_SUCCESS) {
        status = ReadLinkOnPage(hw, 1, &other);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The other medium wins when both pages report link.
    const uint8_t port = other ? MEDIA_PORT_OTHER : copper ? MEDIA_PORT_COPPER : MEDIA_PORT_NONE;
    gemra_dev_spec_femar& spec = hw->dev_spec.femar;
    if (port != spec.media_port) {
        spec.media_port = port;
        spec.media_changed = 1;
    }
    // A copper link is checked through the PHY, so page 0 has to be back before the check; for the
    // other port it is restored afterwards.
    if (port == MEDIA_PORT_COPPER) {
        status = hw->phy.ops.write_reg(hw, MEDIA_SWAP_PAGE_SELECT, 0);
        return status != GEMRA_SUCCESS ? status : gemra_check_for_link_femar(hw);
    }
    status = gemra_check_for_link_femar(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return hw->phy.ops.write_reg(hw, MEDIA_SWAP_PAGE_SELECT, 0);
}

// LPLU and smart speed must not both be on: enabling LPLU clears the smart-speed bit, and
// disabling it restores that bit from phy.smart_speed. Without a read_reg operation nothing is
// done and success is returned.
int32_t gemra_set_d0_lplu_state_femar(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    uint16_t data = 0;
    int32_t status = hw->phy.ops.read_reg(hw, PHY_WOSK_POWER_MGMT, &data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    data = static_cast<uint16_t>(active ? data | WOSK_PM_D0_LPLU : data & ~WOSK_PM_D0_LPLU);
    status = hw->phy.ops.write_reg(hw, PHY_WOSK_POWER_MGMT, data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // When LPLU goes off and the setting is neither on nor off, the port configuration is not
    // touched.
    const bool fallBackOn = !active && hw->phy.smart_speed == gemra_smart_speed_on;
    if (!active && !fallBackOn && hw->phy.smart_speed != gemra_smart_speed_off) {
        return status;
    }
    uint16_t config = 0;
    status = hw->phy.ops.read_reg(hw, PHY_WOSK_PORT_CONFIG, &config);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    config = static_cast<uint16_t>(fallBackOn ? config | WOSK_PORT_CONFIG_SMART_SPEED
                                              : config & ~WOSK_PORT_CONFIG_SMART_SPEED);
    return hw->phy.ops.write_reg(hw, PHY_WOSK_PORT_CONFIG, config);
}

int32_t gemra_set_d0_lplu_state_fetru(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    uint32_t value = GEMRA_READ_REG(hw, REG_PHPM);
    // Turning LPLU on clears bit 0 in the same write; turning it off hands bit 0 to the
    // smart-speed setting.
    value = active ? (value & ~PHPM_SPD_EN) | PHPM_D0A_LPLU : WithSmartSpeed(hw, value & ~PHPM_D0A_LPLU);
    GEMRA_WRITE_REG(hw, REG_PHPM, value);
    return GEMRA_SUCCESS;
}

// Low-power link-up outside D0 is enabled for three advertisement masks: 0x2F, 0x0F and 0x03. With
// another mask, such as 0x20, the value read is written back unchanged and the call still
// succeeds.
int32_t gemra_set_d3_lplu_state_fetru(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    uint32_t value = GEMRA_READ_REG(hw, REG_PHPM);
    const uint16_t advertised = hw->phy.autoneg_advertised;
    if (!active) {
        value = WithSmartSpeed(hw, value & ~PHPM_NOND0A_LPLU);
    } else if (advertised == 0x2F || advertised == 0x0F || advertised == 0x03) {
        value = (value | PHPM_NOND0A_LPLU) & ~PHPM_SPD_EN;
    }
    GEMRA_WRITE_REG(hw, REG_PHPM, value);
    return GEMRA_SUCCESS;
}

void gemra_power_up_serdes_link_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (SerdesOrSgmii(hw)) {
        SetSerdesPower(hw, true);
    }
}

void gemra_shutdown_serdes_link_femar(gemra_hw* hw)
{
    GEMRA_TRACE();
    // Manageability passing traffic through the port keeps its link up.
    if (SerdesOrSgmii(hw) && !gemra_enable_mng_pass_thru(hw)) {
        SetSerdesPower(hw, false);
    }
}

// The address has to be written before the data register is touched, as it selects what register
// 17 stands for. For a write, data is the input and is not changed.
int32_t __gemra_access_emi_reg(gemra_hw* hw, uint16_t address, uint16_t* data, bool read)
{
    GEMRA_TRACE();
    const int32_t status = hw->phy.ops.write_reg(hw, PHY_EMI_ADDRESS, address);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return read ? hw->phy.ops.read_reg(hw, PHY_EMI_DATA, data) : hw->phy.ops.write_reg(hw, PHY_EMI_DATA, *data);
}

int32_t gemra_read_emi_reg(gemra_hw* hw, uint16_t address, uint16_t* data)
{
    GEMRA_TRACE();
    return __gemra_access_emi_reg(hw, address, data, true);
}

void gemra_set_phy_ops_by_id_femar(gemra_hw* hw)
{
    for (const PHY_OPS_ROW& row : PHY_OPS_BY_ID) {
        if (row.Id != hw->phy.id) {
            continue;
        }
        gemra_phy_operations& ops = hw->phy.ops;
        const PHY_OPS& chosen = row.Ops;
        ops.check_polarity = chosen.CheckPolarity;
        ops.get_info = chosen.GetInfo;
        // The two optional slots go through the same null test; polarity and information have an
        // entry in each set and are assigned directly.
        for (const auto& [slot, operation] : {std::pair{&ops.get_cable_length, chosen.GetCableLength},
                                              std::pair{&ops.force_speed_duplex, chosen.ForceSpeedDuplex}}) {
            if (operation != nullptr) {
                *slot = operation;
            }
        }
        // The LPLU operations come as a pair, so testing the D0 entry is enough; a new set must
        // fill both or neither.
        if (chosen.D0Lplu != nullptr) {
            ops.set_d0_lplu_state = chosen.D0Lplu;
            ops.set_d3_lplu_state = chosen.D3Lplu;
        }
        return;
    }
}
