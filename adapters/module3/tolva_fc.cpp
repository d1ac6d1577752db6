// The `tolva` layer's IEEE 802.3 pause flow control: the advertisement by media (PCS for
// fiber, the link mode for backplane, the PHY for copper), the pause resolution of the
// autonegotiated abilities, and the mode, water marks and pause time written to the MAC.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_fc.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_phy.h"

namespace {

constexpr uint32_t REG_PCS1GCTL = 0x04208;
constexpr uint32_t REG_PCS1GLSTA = 0x0420C;
constexpr uint32_t REG_PCS1GANA = 0x04218;
constexpr uint32_t REG_PCS1GANLP = 0x0421C;
constexpr uint32_t REG_ANLP1 = 0x042B0;
constexpr uint32_t REG_MMNGC_AN = 0x04324;
constexpr uint32_t REG_MFLCN = 0x04294;
constexpr uint32_t REG_FCCFG = 0x03D00;
constexpr uint32_t REG_FCRTL = 0x03220;
constexpr uint32_t REG_FCRTH = 0x03260;
constexpr uint32_t REG_FCTTV = 0x03200;
constexpr uint32_t REG_FCRTV = 0x032A0;
constexpr uint32_t REG_RXPBSIZE = 0x03C00;
constexpr uint32_t PCS1GANA_SYM_PAUSE = 0x80;
constexpr uint32_t PCS1GANA_ASM_PAUSE = 0x100;
constexpr uint32_t PCS1GLCTL_AN_1G_TIMEOUT_EN = 0x40000;
constexpr uint32_t PCS1GLSTA_AN_COMPLETE = 0x10000;
constexpr uint32_t PCS1GLSTA_AN_TIMED_OUT = 0x40000;
constexpr uint32_t AUTOC_SYM_PAUSE = 0x10000000;
constexpr uint32_t AUTOC_ASM_PAUSE = 0x20000000;
constexpr uint32_t AUTOC_AN_RESTART = 0x1000;
constexpr uint32_t ANLP1_SYM_PAUSE = 0x400;
constexpr uint32_t ANLP1_ASM_PAUSE = 0x800;
constexpr uint32_t MMNGC_AN_PARTNER_AN = 0x40;
constexpr uint16_t TAF_SYM_PAUSE = 0x400;
constexpr uint16_t TAF_ASM_PAUSE = 0x800;
constexpr uint32_t AN_ADVERTISEMENT = 0x0010;
constexpr uint32_t AN_LP_ABILITY = 0x0013;
constexpr uint32_t MFLCN_DPF = 0x2;
constexpr uint32_t MFLCN_RFCE = 0x8;
constexpr uint32_t MFLCN_CLEAR = 0xFFC;
constexpr uint32_t FCCFG_TFCE_802_3X = 0x8;
constexpr uint32_t FCCFG_TFCE_MASK = 0x18;
constexpr uint32_t FCRT_ENABLE = 0x80000000;
constexpr uint32_t TRAFFIC_CLASSES = 8;

constexpr uint16_t NO_FIBER_FC_AUTONEG[] = {0x15C4, 0x15CA, 0x15CC, 0x15CE};
constexpr uint16_t COPPER_FC_AUTONEG[] = {0x10FA, 0x1512, 0x151C, 0x1528, 0x155C, 0x1560, 0x1563,
                                          0x15AD, 0x15C8, 0x15D1, 0x15E4, 0x15E5, 0x57B0, 0x57B1};

template <size_t N>
bool Listed(const uint16_t (&Devices)[N], uint16_t DeviceId)
{
    for (uint16_t device : Devices) {
        if (device == DeviceId) {
            return true;
        }
    }
    return false;
}

bool LinkUp(tolva_hw* hw, uint32_t* Speed)
{
    bool up = false;
    *Speed = 0;
    tolva_check_link(hw, Speed, &up, false);
    return up;
}

int32_t tolva_fc_autoneg_fiber(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t status = tolva_read_reg(hw, REG_PCS1GLSTA);
    if ((status & PCS1GLSTA_AN_COMPLETE) == 0 || (status & PCS1GLSTA_AN_TIMED_OUT) != 0) {
        TOLVA_DEBUG("%s: Auto-Negotiation did not complete or timed out\n", __func__);
        return TOLVA_ERR_FC_NOT_NEGOTIATED;
    }
    return tolva_negotiate_fc(hw, tolva_read_reg(hw, REG_PCS1GANA), tolva_read_reg(hw, REG_PCS1GANLP),
                              PCS1GANA_SYM_PAUSE, PCS1GANA_ASM_PAUSE, PCS1GANA_SYM_PAUSE, PCS1GANA_ASM_PAUSE);
}

int32_t tolva_fc_autoneg_backplane(tolva_hw* hw)
{
    TOLVA_TRACE();
    if ((tolva_read_reg(hw, TOLVA_LINKS) & TOLVA_LINKS_KX_AN_COMP) == 0) {
        TOLVA_DEBUG("%s: Auto-Negotiation did not complete\n", __func__);
        return TOLVA_ERR_FC_NOT_NEGOTIATED;
    }
    if (hw->mac.type == tolva_mac_pavil && (tolva_read_reg(hw, REG_MMNGC_AN) & MMNGC_AN_PARTNER_AN) == 0) {
        TOLVA_DEBUG("%s: Link partner is not AN enabled\n", __func__);
        return TOLVA_ERR_FC_NOT_NEGOTIATED;
    }
    return tolva_negotiate_fc(hw, tolva_read_reg(hw, TOLVA_AUTOC), tolva_read_reg(hw, REG_ANLP1), AUTOC_SYM_PAUSE,
                              AUTOC_ASM_PAUSE, ANLP1_SYM_PAUSE, ANLP1_ASM_PAUSE);
}

int32_t tolva_fc_autoneg_copper(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint16_t advertised = 0;
    uint16_t partner = 0;
    hw->phy.ops.read_reg(hw, AN_ADVERTISEMENT, TOLVA_MDIO_MMD_AN, &advertised);
    hw->phy.ops.read_reg(hw, AN_LP_ABILITY, TOLVA_MDIO_MMD_AN, &partner);
    return tolva_negotiate_fc(hw, advertised, partner, TAF_SYM_PAUSE, TAF_ASM_PAUSE, TAF_SYM_PAUSE, TAF_ASM_PAUSE);
}

}  // namespace

bool tolva_device_supports_autoneg_fc(tolva_hw* hw)
{
    TOLVA_TRACE();
    switch (hw->phy.media_type) {
    case tolva_media_type_fiber:
    case tolva_media_type_fiber_fixed:
    case tolva_media_type_fiber_qsfp: {
        if (Listed(NO_FIBER_FC_AUTONEG, hw->device_id)) {
            return false;
        }
        uint32_t speed = 0;
        return !LinkUp(hw, &speed) || speed == TOLVA_LINK_SPEED_1GB_FULL;
    }
    case tolva_media_type_backplane:
        return hw->device_id != 0x15B0;
    case tolva_media_type_copper:
        return Listed(COPPER_FC_AUTONEG, hw->device_id);
    default:
        return false;
    }
}

int32_t tolva_setup_fc_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_fc_info& fc = hw->fc;
    if (fc.strict_ieee != 0 && fc.requested_mode == tolva_fc_rx_pause) {
        TOLVA_DEBUG("%s: tolva_fc_rx_pause not valid in strict IEEE mode\n\n", __func__);
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    if (fc.requested_mode == tolva_fc_default) {
        fc.requested_mode = tolva_fc_full;
    }
    uint32_t reg = 0;
    uint32_t autoc = 0;
    uint16_t copper = 0;
    bool locked = false;
    const uint32_t media = hw->phy.media_type;
    const bool fiber = media == tolva_media_type_fiber || media == tolva_media_type_fiber_fixed ||
                       media == tolva_media_type_fiber_qsfp;
    if (fiber) {
        reg = tolva_read_reg(hw, REG_PCS1GANA);
    } else if (media == tolva_media_type_backplane) {
        const int32_t status = hw->mac.ops.prot_autoc_read != nullptr ? hw->mac.ops.prot_autoc_read(hw, &locked, &autoc)
                                                                      : TOLVA_NOT_IMPLEMENTED;
        if (status != TOLVA_SUCCESS) {
            return status;
        }
        reg = tolva_read_reg(hw, REG_PCS1GANA);
    } else if (media == tolva_media_type_copper) {
        hw->phy.ops.read_reg(hw, AN_ADVERTISEMENT, TOLVA_MDIO_MMD_AN, &copper);
    }
    // Each medium's symmetric and asymmetric bits, set by the requested mode.
    const auto apply = [&](bool Symmetric, bool Asymmetric) {
        const auto with = [](uint32_t Value, uint32_t Bit, bool On) { return On ? Value | Bit : Value & ~Bit; };
        reg = with(with(reg, PCS1GANA_SYM_PAUSE, Symmetric), PCS1GANA_ASM_PAUSE, Asymmetric);
        autoc = with(with(autoc, AUTOC_SYM_PAUSE, Symmetric), AUTOC_ASM_PAUSE, Asymmetric);
        copper = static_cast<uint16_t>(with(with(copper, TAF_SYM_PAUSE, Symmetric), TAF_ASM_PAUSE, Asymmetric));
    };
    switch (fc.requested_mode) {
    case tolva_fc_none:
        apply(false, false);
        break;
    case tolva_fc_tx_pause:
        apply(false, true);
        break;
    case tolva_fc_rx_pause:
    case tolva_fc_full:
        apply(true, true);
        break;
    default:
        TOLVA_DEBUG("%s: Flow control param set incorrectly\n\n", __func__);
        if (locked) {
            tolva_release_swfw_semaphore(hw, TOLVA_SWFW_SYNC_MAC_CSR);
        }
        return TOLVA_ERR_CONFIG;
    }
    if (hw->mac.type <= tolva_mac_pavil_vf) {
        tolva_write_reg(hw, REG_PCS1GANA, reg);
        reg = tolva_read_reg(hw, REG_PCS1GCTL);
        if (fc.strict_ieee != 0) {
            reg &= ~PCS1GLCTL_AN_1G_TIMEOUT_EN;
        }
        tolva_write_reg(hw, REG_PCS1GCTL, reg);
        TOLVA_DEBUG("%s: Set up FC; PCS1GLCTL = 0x%08X\n", __func__, reg);
    }
    if (media == tolva_media_type_backplane) {
        const int32_t status = hw->mac.ops.prot_autoc_write != nullptr
                                   ? hw->mac.ops.prot_autoc_write(hw, autoc | AUTOC_AN_RESTART, locked)
                                   : TOLVA_NOT_IMPLEMENTED;
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    } else if (media == tolva_media_type_copper && tolva_device_supports_autoneg_fc(hw)) {
        hw->phy.ops.write_reg(hw, AN_ADVERTISEMENT, TOLVA_MDIO_MMD_AN, copper);
    }
    TOLVA_DEBUG("%s: Set up FC; PCS1GLCTL = 0x%08X\n", __func__, reg);
    return TOLVA_SUCCESS;
}

int32_t tolva_fc_enable_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_fc_info& fc = hw->fc;
    if (fc.pause_time == 0) {
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    const auto transmitPause = [&] { return (fc.current_mode & tolva_fc_tx_pause) != 0; };
    if (tolva_fc_check_water_marks(hw, __func__) != TOLVA_SUCCESS) {
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    if (hw->mac.ops.fc_autoneg != nullptr) {
        hw->mac.ops.fc_autoneg(hw);
    }
    uint32_t mflcn = tolva_read_reg(hw, REG_MFLCN) & ~MFLCN_CLEAR;
    uint32_t fccfg = tolva_read_reg(hw, REG_FCCFG) & ~FCCFG_TFCE_MASK;
    switch (fc.current_mode) {
    case tolva_fc_none:
        break;
    case tolva_fc_rx_pause:
        mflcn |= MFLCN_RFCE;
        break;
    case tolva_fc_tx_pause:
        fccfg |= FCCFG_TFCE_802_3X;
        break;
    case tolva_fc_full:
        mflcn |= MFLCN_RFCE;
        fccfg |= FCCFG_TFCE_802_3X;
        break;
    default:
        TOLVA_DEBUG("%s: Flow control param set incorrectly\n\n", __func__);
        return TOLVA_ERR_CONFIG;
    }
    tolva_write_reg(hw, REG_MFLCN, mflcn | MFLCN_DPF);
    tolva_write_reg(hw, REG_FCCFG, fccfg);
    for (uint32_t i = 0; i < TRAFFIC_CLASSES; i++) {
        if (transmitPause() && fc.high_water[i] != 0) {
            tolva_write_reg(hw, REG_FCRTL + 4 * i, fc.low_water[i] << 10 | FCRT_ENABLE);
            tolva_write_reg(hw, REG_FCRTH + 4 * i, fc.high_water[i] << 10 | FCRT_ENABLE);
        } else {
            tolva_write_reg(hw, REG_FCRTL + 4 * i, 0);
            tolva_write_reg(hw, REG_FCRTH + 4 * i, tolva_read_reg(hw, REG_RXPBSIZE + 4 * i) - 0x6000);
        }
    }
    tolva_fc_write_pause_time(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_fc_check_water_marks(tolva_hw* hw, const char* Function)
{
    const tolva_fc_info& fc = hw->fc;
    if ((fc.current_mode & tolva_fc_tx_pause) == 0) {
        return TOLVA_SUCCESS;
    }
    for (uint32_t i = 0; i < TRAFFIC_CLASSES; i++) {
        if (fc.high_water[i] != 0 && (fc.low_water[i] == 0 || fc.low_water[i] >= fc.high_water[i])) {
            TOLVA_DEBUG("%s: Invalid water mark configuration\n", Function);
            return TOLVA_ERR_INVALID_LINK_SETTINGS;
        }
    }
    return TOLVA_SUCCESS;
}

void tolva_fc_write_pause_time(tolva_hw* hw)
{
    for (uint32_t i = 0; i < 4; i++) {
        tolva_write_reg(hw, REG_FCTTV + 4 * i, uint32_t{hw->fc.pause_time} * 0x10001u);
    }
    tolva_write_reg(hw, REG_FCRTV, hw->fc.pause_time / 2u);
}

void tolva_fc_autoneg(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_fc_info& fc = hw->fc;
    int32_t status = TOLVA_ERR_FC_NOT_NEGOTIATED;
    uint32_t speed = 0;
    if (fc.disable_fc_autoneg != 0) {
        TOLVA_DEBUG("%s: Flow control autoneg is disabled\n", __func__);
    } else if (!LinkUp(hw, &speed)) {
        TOLVA_DEBUG("%s: The link is down\n", __func__);
    } else {
        switch (hw->phy.media_type) {
        case tolva_media_type_fiber:
        case tolva_media_type_fiber_fixed:
        case tolva_media_type_fiber_qsfp:
            if (speed == TOLVA_LINK_SPEED_1GB_FULL) {
                status = tolva_fc_autoneg_fiber(hw);
            }
            break;
        case tolva_media_type_backplane:
            status = tolva_fc_autoneg_backplane(hw);
            break;
        case tolva_media_type_copper:
            if (tolva_device_supports_autoneg_fc(hw)) {
                status = tolva_fc_autoneg_copper(hw);
            }
            break;
        default:
            break;
        }
    }
    if (status == TOLVA_SUCCESS) {
        fc.fc_was_autonegged = 1;
    } else {
        fc.fc_was_autonegged = 0;
        fc.current_mode = fc.requested_mode;
    }
}

int32_t tolva_negotiate_fc(tolva_hw* hw, uint32_t Advertised, uint32_t Partner, uint32_t AdvertisedSymmetric,
                           uint32_t AdvertisedAsymmetric, uint32_t PartnerSymmetric, uint32_t PartnerAsymmetric)
{
    tolva_fc_info& fc = hw->fc;
    if (Advertised == 0 || Partner == 0) {
        TOLVA_DEBUG("%s: Local or link partner's advertised flow control settings are NULL. Local: %x, link partner: "
                    "%x\n\n",
                    __func__, Advertised, Partner);
        return TOLVA_ERR_FC_NOT_NEGOTIATED;
    }
    const bool sym = (Advertised & AdvertisedSymmetric) != 0;
    const bool asym = (Advertised & AdvertisedAsymmetric) != 0;
    const bool partnerSym = (Partner & PartnerSymmetric) != 0;
    const bool partnerAsym = (Partner & PartnerAsymmetric) != 0;
    if (sym && partnerSym) {
        if (fc.requested_mode == tolva_fc_full) {
            fc.current_mode = tolva_fc_full;
            TOLVA_DEBUG("%s: Flow Control = FULL.\n", __func__);
        } else {
            fc.current_mode = tolva_fc_rx_pause;
            TOLVA_DEBUG("%s: Flow Control=RX PAUSE frames only\n", __func__);
        }
    } else if (!sym && asym && partnerSym && partnerAsym) {
        fc.current_mode = tolva_fc_tx_pause;
        TOLVA_DEBUG("%s: Flow Control = TX PAUSE frames only.\n", __func__);
    } else if (sym && asym && !partnerSym && partnerAsym) {
        fc.current_mode = tolva_fc_rx_pause;
        TOLVA_DEBUG("%s: Flow Control = RX PAUSE frames only.\n", __func__);
    } else {
        fc.current_mode = tolva_fc_none;
        TOLVA_DEBUG("%s: Flow Control = NONE.\n", __func__);
    }
    return TOLVA_SUCCESS;
}
