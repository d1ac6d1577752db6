// The `gemra` generic MAC layer, second half: bus information and the PCI-X read-size
// workaround, flow-control commit and resolution after link-up, the fibre and SerDes link
// set-up and checks, PCI Express no-snoop and primary enable, adaptive inter-frame
// spacing, the stop that masks interrupts once, and the receive-FIFO flush of the femar
// generations.
#include <initializer_list>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t CTRL_LRST = 1u << 3;
constexpr uint32_t CTRL_SLU = 1u << 6;
constexpr uint32_t CTRL_SIGNAL = 1u << 19;  // software-definable pin 1: the optics see light
constexpr uint32_t STATUS_LU = 1u << 1;
constexpr uint32_t STATUS_PCI66 = 1u << 11;
constexpr uint32_t STATUS_BUS64 = 1u << 12;
constexpr uint32_t STATUS_PCIX_MODE = 1u << 13;
constexpr uint32_t STATUS_PCIX_SPEED_SHIFT = 14;
constexpr uint32_t RCTL_EN = 1u << 1;
constexpr uint32_t RCTL_SBP = 1u << 2;
constexpr uint32_t RCTL_LPE = 1u << 5;
constexpr uint32_t REG_TXCW = 0x0178;
constexpr uint32_t TXCW_ANE = 1u << 31;
constexpr uint32_t REG_RXCW = 0x0180;
constexpr uint32_t RXCW_IV = 1u << 27;
constexpr uint32_t RXCW_C = 1u << 29;
constexpr uint32_t RXCW_SYNCH = 1u << 30;
constexpr uint32_t REG_AIT = 0x0458;
constexpr uint32_t REG_RXDCTL0 = 0x2828;
constexpr uint32_t RXDCTL_STRIDE = 0x100;
constexpr uint32_t RXDCTL_QUEUE_ENABLE = 1u << 25;
constexpr uint32_t RX_QUEUES_FLUSHED = 4;
constexpr uint32_t REG_PCS_LCTL = 0x4208;
constexpr uint32_t PCS_LCTL_FORCE_FCTRL = 1u << 7;
constexpr uint32_t REG_PCS_LSTS = 0x420C;
constexpr uint32_t PCS_LSTS_AN_COMPLETE = 1u << 16;
constexpr uint32_t REG_PCS_ANADV = 0x4218;
constexpr uint32_t REG_PCS_LPAB = 0x421C;
constexpr uint32_t PCS_SYM_PAUSE = 1u << 7;
constexpr uint32_t PCS_ASM_DIR = 1u << 8;
constexpr uint32_t REG_RLPML = 0x5004;
constexpr uint32_t REG_RFCTL = 0x5008;
constexpr uint32_t RFCTL_IPV6_EX_DIS = 1u << 16;
constexpr uint32_t RFCTL_LEF = 1u << 18;
constexpr uint32_t MANC_RCV_TCO_EN = 1u << 17;
constexpr uint32_t GCR_NO_SNOOP_MASK = 0x3F;
constexpr uint16_t PCI_HEADER_TYPE = 0x0E;
constexpr uint16_t PCI_HEADER_MULTIFUNCTION = 0x80;
constexpr uint32_t PCIX_COMMAND = 0xE6;
constexpr uint32_t PCIX_STATUS_HIGH = 0xEA;
constexpr uint16_t PCIX_COMMAND_MMRBC_SHIFT = 2;
constexpr uint16_t PCIX_STATUS_MMRBC_SHIFT = 5;
constexpr uint32_t PHY_STATUS = 1;
constexpr uint16_t PHY_STATUS_AN_COMPLETE = 1u << 5;
constexpr uint32_t PHY_AUTONEG_ADV = 4;
constexpr uint32_t PHY_LP_ABILITY = 5;
constexpr uint16_t NWAY_PAUSE = 0x400;
constexpr uint16_t NWAY_ASM_DIR = 0x800;
constexpr uint32_t FIBER_LINK_POLLS = 50;
constexpr uint32_t MIN_NUM_XMITS = 1000;
constexpr uint16_t IFS_MAX = 80;
constexpr uint16_t IFS_MIN = 40;
constexpr uint16_t IFS_RATIO = 4;
constexpr uint16_t IFS_STEP = 10;

// The transmit configuration word of each flow-control mode.
constexpr uint32_t TXCW_OF_MODE[] = {0x80000020, 0x800001A0, 0x80000120, 0x800001A0};

bool IsCopper(const gemra_hw* hw) { return hw->phy.media_type == gemra_media_type_copper; }
bool IsSerdes(const gemra_hw* hw) { return hw->phy.media_type == gemra_media_type_internal_serdes; }

// The mode both ends agree on from what this end advertised and the partner answered.
void ResolveFlowControl(gemra_hw* hw, uint32_t local, uint32_t partner, uint32_t pause, uint32_t asm_dir)
{
    const bool localPause = (local & pause) != 0;
    const bool localAsm = (local & asm_dir) != 0;
    const bool partnerPause = (partner & pause) != 0;
    const bool partnerAsm = (partner & asm_dir) != 0;
    if (localPause && partnerPause) {
        if (hw->fc.requested_mode == gemra_fc_full) {
            hw->fc.current_mode = gemra_fc_full;
            GEMRA_DEBUG("%s: Flow Control = FULL.\n", __func__);
        } else {
            hw->fc.current_mode = gemra_fc_rx_pause;
            GEMRA_DEBUG("%s: Flow Control = Rx PAUSE frames only.\n", __func__);
        }
    } else if (!localPause && localAsm && partnerPause && partnerAsm) {
        hw->fc.current_mode = gemra_fc_tx_pause;
        GEMRA_DEBUG("%s: Flow Control = Tx PAUSE frames only.\n", __func__);
    } else if (localPause && localAsm && !partnerPause && partnerAsm) {
        hw->fc.current_mode = gemra_fc_rx_pause;
        GEMRA_DEBUG("%s: Flow Control = Rx PAUSE frames only.\n", __func__);
    } else {
        hw->fc.current_mode = gemra_fc_none;
        GEMRA_DEBUG("%s: Flow Control = NONE.\n", __func__);
    }
}

int32_t ForceFlowControl(gemra_hw* hw)
{
    const int32_t status = gemra_force_mac_fc_generic(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error forcing flow control settings\n", __func__);
    }
    return status;
}

int32_t CopperFlowControl(gemra_hw* hw)
{
    uint16_t status_reg = 0;
    for (uint32_t read = 0; read < 2; read++) {  // the completion bit latches: the second read is current
        if (const int32_t status = gemra_read_phy_reg(hw, PHY_STATUS, &status_reg); status != GEMRA_SUCCESS) {
            return status;
        }
    }
    if ((status_reg & PHY_STATUS_AN_COMPLETE) == 0) {
        GEMRA_DEBUG("%s: Copper PHY and Auto Neg has not completed.\n", __func__);
        return GEMRA_SUCCESS;
    }
    uint16_t local = 0;
    uint16_t partner = 0;
    if (const int32_t status = gemra_read_phy_reg(hw, PHY_AUTONEG_ADV, &local); status != GEMRA_SUCCESS) {
        return status;
    }
    if (const int32_t status = gemra_read_phy_reg(hw, PHY_LP_ABILITY, &partner); status != GEMRA_SUCCESS) {
        return status;
    }
    ResolveFlowControl(hw, local, partner, NWAY_PAUSE, NWAY_ASM_DIR);
    uint16_t speed = 0;
    uint16_t duplex = 0;
    if (const int32_t status = gemra_get_speed_and_duplex(hw, &speed, &duplex); status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error getting link speed and duplex\n", __func__);
        return status;
    }
    if (duplex == 1) {
        hw->fc.current_mode = gemra_fc_none;  // pause frames need full duplex
    }
    return ForceFlowControl(hw);
}

int32_t SerdesFlowControl(gemra_hw* hw)
{
    if ((GEMRA_READ_REG(hw, REG_PCS_LSTS) & PCS_LSTS_AN_COMPLETE) == 0) {
        GEMRA_DEBUG("%s: PCS Auto Neg has not completed.\n", __func__);
        return GEMRA_SUCCESS;
    }
    ResolveFlowControl(hw, GEMRA_READ_REG(hw, REG_PCS_ANADV), GEMRA_READ_REG(hw, REG_PCS_LPAB), PCS_SYM_PAUSE,
                       PCS_ASM_DIR);
    GEMRA_WRITE_REG(hw, REG_PCS_LCTL, GEMRA_READ_REG(hw, REG_PCS_LCTL) | PCS_LCTL_FORCE_FCTRL);
    return ForceFlowControl(hw);
}

// Without /C/ ordered sets from the partner the first check only notes the failure; the
// next one forces the link up. /C/ again while forced hands the link back to
// autonegotiation. Status holds the outcome of a step that acted.
enum class LinkStep { None, Noted, Acted };
LinkStep ForcedLinkStep(gemra_hw* hw, bool no_partner, int32_t* Status)
{
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    const uint32_t rxcw = GEMRA_READ_REG(hw, REG_RXCW);
    *Status = GEMRA_SUCCESS;
    if (no_partner && (rxcw & RXCW_C) == 0) {
        if (!hw->mac.autoneg_failed) {
            hw->mac.autoneg_failed = true;
            return LinkStep::Noted;
        }
        GEMRA_DEBUG("%s: NOT Rx'ing /C/, disable AutoNeg and force link.\n", __func__);
        GEMRA_WRITE_REG(hw, REG_TXCW, hw->mac.txcw & ~TXCW_ANE);
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | CTRL_SLU | GEMRA_CTRL_FD);
        *Status = gemra_config_fc_after_link_up_generic(hw);
        if (*Status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error configuring flow control\n", __func__);
        }
        return LinkStep::Acted;
    }
    if ((ctrl & CTRL_SLU) != 0 && (rxcw & RXCW_C) != 0) {
        GEMRA_DEBUG("%s: Rx'ing /C/, enable AutoNeg and stop forcing link.\n", __func__);
        GEMRA_WRITE_REG(hw, REG_TXCW, hw->mac.txcw);
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~CTRL_SLU);
        hw->mac.serdes_has_link = true;
        return LinkStep::Acted;
    }
    return LinkStep::None;
}

bool LinkUp(const gemra_hw* hw) { return (GEMRA_READ_REG(hw, GEMRA_STATUS) & STATUS_LU) != 0; }

}  // namespace

// ---- bus ----

int32_t gemra_get_bus_info_pci_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t status = GEMRA_READ_REG(hw, GEMRA_STATUS);
    if ((status & STATUS_PCIX_MODE) != 0) {
        static constexpr gemra_bus_speed PCIX_SPEEDS[] = {gemra_bus_speed_66, gemra_bus_speed_100,
                                                          gemra_bus_speed_133, gemra_bus_speed_reserved};
        hw->bus.type = gemra_bus_type_pcix;
        hw->bus.speed = PCIX_SPEEDS[(status >> STATUS_PCIX_SPEED_SHIFT) & 3];
    } else {
        hw->bus.type = gemra_bus_type_pci;
        hw->bus.speed = (status & STATUS_PCI66) != 0 ? gemra_bus_speed_66 : gemra_bus_speed_33;
    }
    hw->bus.width = (status & STATUS_BUS64) != 0 ? gemra_bus_width_64 : gemra_bus_width_32;
    if (hw->mac.ops.set_lan_id != nullptr) {
        hw->mac.ops.set_lan_id(hw);
    }
    return GEMRA_SUCCESS;
}

// A multi-port PCI part numbers its functions only when it says it has several.
void gemra_set_lan_id_multi_port_pci(gemra_hw* hw)
{
    uint16_t header = 0;
    gemra_read_pci_cfg(hw, PCI_HEADER_TYPE, &header);
    hw->bus.func = (header & PCI_HEADER_MULTIFUNCTION) != 0
                       ? static_cast<uint16_t>((GEMRA_READ_REG(hw, GEMRA_STATUS) >> GEMRA_STATUS_FUNC_SHIFT) & 3)
                       : 0;
}

// A read size the bus allows but the device cannot take is brought down to the device's.
void gemra_pcix_mmrbc_workaround_generic(gemra_hw* hw)
{
    if (hw->bus.type != gemra_bus_type_pcix) {
        return;
    }
    uint16_t command = 0;
    uint16_t status = 0;
    gemra_read_pci_cfg(hw, PCIX_COMMAND, &command);
    gemra_read_pci_cfg(hw, PCIX_STATUS_HIGH, &status);
    uint16_t device_max = (status >> PCIX_STATUS_MMRBC_SHIFT) & 3;
    if (device_max == 3) {
        device_max = 2;  // 4 KiB is refused on this bus
    }
    if (((command >> PCIX_COMMAND_MMRBC_SHIFT) & 3) > device_max) {
        command = static_cast<uint16_t>((command & ~(3u << PCIX_COMMAND_MMRBC_SHIFT)) |
                                        device_max << PCIX_COMMAND_MMRBC_SHIFT);
        gemra_write_pci_cfg(hw, PCIX_COMMAND, &command);
    }
}

// ---- flow control ----

int32_t gemra_commit_fc_settings_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->fc.current_mode > gemra_fc_full) {
        GEMRA_DEBUG("%s: Flow control param set incorrectly\n", __func__);
        return GEMRA_ERR_CONFIG;
    }
    const uint32_t txcw = TXCW_OF_MODE[hw->fc.current_mode];
    GEMRA_WRITE_REG(hw, REG_TXCW, txcw);
    hw->mac.txcw = txcw;
    return GEMRA_SUCCESS;
}

int32_t gemra_config_fc_after_link_up_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool fiberOrSerdes = hw->phy.media_type == gemra_media_type_fiber || IsSerdes(hw);
    if ((!hw->mac.autoneg_failed && IsCopper(hw)) || (hw->mac.autoneg_failed && fiberOrSerdes)) {
        if (const int32_t status = ForceFlowControl(hw); status != GEMRA_SUCCESS) {
            return status;
        }
    }
    if (IsCopper(hw) && hw->mac.autoneg) {
        return CopperFlowControl(hw);
    }
    if (IsSerdes(hw) && hw->mac.autoneg) {
        return SerdesFlowControl(hw);
    }
    return GEMRA_SUCCESS;
}

// ---- fibre and SerDes links ----

int32_t gemra_poll_fiber_serdes_link_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    for (uint32_t poll = 0; poll < FIBER_LINK_POLLS; poll++) {
        msec_delay(10);
        if (LinkUp(hw)) {
            GEMRA_DEBUG("%s: Valid Link Found\n", __func__);
            hw->mac.autoneg_failed = false;
            return GEMRA_SUCCESS;
        }
    }
    GEMRA_DEBUG("%s: Never got a valid link from auto-neg!!!\n", __func__);
    hw->mac.autoneg_failed = true;
    const int32_t status = gemra_check_for_link(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error while checking for link\n", __func__);
        return status;
    }
    hw->mac.autoneg_failed = false;
    return GEMRA_SUCCESS;
}

int32_t gemra_setup_fiber_serdes_link_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    gemra_config_collision_dist(hw);
    if (const int32_t status = gemra_commit_fc_settings_generic(hw); status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_DEBUG("%s: Auto-negotiation enabled\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~CTRL_LRST);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(1);
    if (!IsSerdes(hw) && (GEMRA_READ_REG(hw, GEMRA_CTRL) & CTRL_SIGNAL) == 0) {
        GEMRA_DEBUG("%s: No signal detected\n", __func__);
        return GEMRA_SUCCESS;
    }
    return gemra_poll_fiber_serdes_link_generic(hw);
}

int32_t gemra_check_for_fiber_link_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool signal = (GEMRA_READ_REG(hw, GEMRA_CTRL) & CTRL_SIGNAL) != 0;
    int32_t status = GEMRA_SUCCESS;
    ForcedLinkStep(hw, signal && !LinkUp(hw), &status);
    return status;
}

int32_t gemra_check_for_serdes_link_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = GEMRA_SUCCESS;
    const LinkStep step = ForcedLinkStep(hw, !LinkUp(hw), &status);
    if (step == LinkStep::Noted || status != GEMRA_SUCCESS) {
        return status;
    }
    if (step == LinkStep::None && (GEMRA_READ_REG(hw, REG_TXCW) & TXCW_ANE) == 0) {
        usec_delay(10);
        const uint32_t rxcw = GEMRA_READ_REG(hw, REG_RXCW);
        if ((rxcw & RXCW_SYNCH) == 0) {
            hw->mac.serdes_has_link = false;
            GEMRA_DEBUG("%s: SERDES: Link down - force failed.\n", __func__);
        } else if ((rxcw & RXCW_IV) == 0) {
            hw->mac.serdes_has_link = true;
            GEMRA_DEBUG("%s: SERDES: Link up - forced.\n", __func__);
        }
    }
    if ((GEMRA_READ_REG(hw, REG_TXCW) & TXCW_ANE) == 0) {
        return GEMRA_SUCCESS;
    }
    if (!LinkUp(hw)) {
        hw->mac.serdes_has_link = false;
        GEMRA_DEBUG("%s: SERDES: Link down - autoneg failed\n", __func__);
        return GEMRA_SUCCESS;
    }
    usec_delay(10);
    const uint32_t rxcw = GEMRA_READ_REG(hw, REG_RXCW);
    // A link without sync or with invalid code words carries nothing: it is not reported up.
    if ((rxcw & RXCW_SYNCH) == 0) {
        hw->mac.serdes_has_link = false;
        GEMRA_DEBUG("%s: SERDES: Link down - no sync.\n", __func__);
    } else if ((rxcw & RXCW_IV) != 0) {
        hw->mac.serdes_has_link = false;
        GEMRA_DEBUG("%s: SERDES: Link down - invalid codewords detected in autoneg.\n", __func__);
    } else {
        hw->mac.serdes_has_link = true;
        GEMRA_DEBUG("%s: SERDES: Link up - autoneg completed successfully.\n", __func__);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_get_speed_and_duplex_fiber_serdes_generic(gemra_hw*, uint16_t* speed, uint16_t* duplex)
{
    GEMRA_TRACE();
    *speed = 1000;
    *duplex = 2;
    return GEMRA_SUCCESS;
}

// ---- PCI Express ----

int32_t gemra_set_pcie_no_snoop_generic(gemra_hw* hw, uint32_t no_snoop)
{
    GEMRA_TRACE();
    if (hw->bus.type == gemra_bus_type_pci_express && no_snoop != 0) {
        const uint32_t gcr = GEMRA_READ_REG(hw, GEMRA_GCR) & ~GCR_NO_SNOOP_MASK;
        GEMRA_WRITE_REG(hw, GEMRA_GCR, gcr | (no_snoop & GCR_NO_SNOOP_MASK));
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_enable_pcie_primary_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->bus.type == gemra_bus_type_pci_express) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) & ~GEMRA_CTRL_PRIMARY_DISABLE);
    }
    return GEMRA_SUCCESS;
}

// ---- adaptive inter-frame spacing ----

void gemra_reset_adaptive_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    if (!mac.adaptive_ifs) {
        GEMRA_DEBUG("%s: Not in Adaptive IFS mode!\n", __func__);
        return;
    }
    mac.in_ifs_mode = false;
    mac.current_ifs_val = 0;
    mac.ifs_max_val = IFS_MAX;
    mac.ifs_min_val = IFS_MIN;
    mac.ifs_ratio = IFS_RATIO;
    mac.ifs_step_size = IFS_STEP;
    GEMRA_WRITE_REG(hw, REG_AIT, 0);
}

// Many collisions per frame sent widen the gap step by step; a quiet line closes it.
void gemra_update_adaptive_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_mac_info& mac = hw->mac;
    if (!mac.adaptive_ifs) {
        GEMRA_DEBUG("%s: Not in Adaptive IFS mode!\n", __func__);
        return;
    }
    if (uint64_t{mac.collision_delta} * mac.ifs_ratio > mac.tx_packet_delta && mac.tx_packet_delta > MIN_NUM_XMITS) {
        mac.in_ifs_mode = true;
        if (mac.current_ifs_val < mac.ifs_max_val) {
            mac.current_ifs_val = mac.current_ifs_val == 0 ? mac.ifs_min_val
                                                           : static_cast<uint16_t>(mac.current_ifs_val + mac.ifs_step_size);
            GEMRA_WRITE_REG(hw, REG_AIT, mac.current_ifs_val);
        }
    } else if (mac.in_ifs_mode && mac.tx_packet_delta <= MIN_NUM_XMITS) {
        mac.current_ifs_val = 0;
        mac.in_ifs_mode = false;
        GEMRA_WRITE_REG(hw, REG_AIT, 0);
    }
}

// ---- stop and the receive-FIFO flush ----

int32_t gemra_stop_adapter(gemra_hw* hw, bool* stopped)
{
    GEMRA_TRACE();
    if (*stopped) {
        GEMRA_DEBUG("%s: Exiting because the adapter is already stopped!!!\n", __func__);
        return GEMRA_SUCCESS;
    }
    GEMRA_DEBUG("%s: Masking off all interrupts\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    *stopped = true;
    return gemra_reset_hw(hw);
}

// With manageability receiving, a receive FIFO left holding a frame across a reset is
// emptied by one pass of the receiver with the queues off and long frames accepted.
void gemra_rx_fifo_flush_base(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t rfctl = GEMRA_READ_REG(hw, REG_RFCTL);
    GEMRA_WRITE_REG(hw, REG_RFCTL, rfctl | RFCTL_IPV6_EX_DIS);
    if (hw->mac.type != gemra_mac_femar || (GEMRA_READ_REG(hw, GEMRA_MANC) & MANC_RCV_TCO_EN) == 0) {
        return;
    }
    uint32_t rxdctl[RX_QUEUES_FLUSHED];
    for (uint32_t queue = 0; queue < RX_QUEUES_FLUSHED; queue++) {
        rxdctl[queue] = GEMRA_READ_REG(hw, REG_RXDCTL0 + RXDCTL_STRIDE * queue);
        GEMRA_WRITE_REG(hw, REG_RXDCTL0 + RXDCTL_STRIDE * queue, rxdctl[queue] & ~RXDCTL_QUEUE_ENABLE);
    }
    for (uint32_t poll = 0;; poll++) {
        msec_delay(1);
        uint32_t enabled = 0;
        for (uint32_t queue = 0; queue < RX_QUEUES_FLUSHED; queue++) {
            enabled |= GEMRA_READ_REG(hw, REG_RXDCTL0 + RXDCTL_STRIDE * queue);
        }
        if ((enabled & RXDCTL_QUEUE_ENABLE) == 0) {
            break;
        }
        if (poll == 9) {
            GEMRA_DEBUG("%s: Queue disable timed out after 10ms\n", __func__);
            break;
        }
    }
    GEMRA_WRITE_REG(hw, REG_RFCTL, (rfctl & ~RFCTL_LEF) | RFCTL_IPV6_EX_DIS);
    const uint32_t rlpml = GEMRA_READ_REG(hw, REG_RLPML);
    GEMRA_WRITE_REG(hw, REG_RLPML, 0);
    const uint32_t rctl = GEMRA_READ_REG(hw, GEMRA_RCTL);
    const uint32_t pass = (rctl & ~(RCTL_EN | RCTL_SBP)) | RCTL_LPE;
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, pass);
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, pass | RCTL_EN);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(2);
    for (uint32_t queue = 0; queue < RX_QUEUES_FLUSHED; queue++) {
        GEMRA_WRITE_REG(hw, REG_RXDCTL0 + RXDCTL_STRIDE * queue, rxdctl[queue]);
    }
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, rctl);
    GEMRA_WRITE_FLUSH(hw);
    GEMRA_WRITE_REG(hw, REG_RLPML, rlpml);
    GEMRA_WRITE_REG(hw, REG_RFCTL, rfctl | RFCTL_IPV6_EX_DIS);
    for (uint32_t counter : {0x40ACu, 0x40A0u, 0x4010u}) {  // the frames of the pass are not counted
        GEMRA_READ_REG(hw, counter);
    }
}
