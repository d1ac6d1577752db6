// The bohak family of the `gemra` layer (bohak, bojil): fibre ports that behave like bogun's
// and copper ports with an M88 PHY, which bohak reaches by bit-banging MDIO on pins of the
// device control register and bojil through the MDI control register. Its tables and
// parameters, resets, hardware initialisation, fibre and copper link set-up and checks, the
// forced-speed polarity workaround and the TBI compatibility workaround.
#include <utility>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_families_i.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {

// Runs two related parts through one set of tables, branching on MAC type and media. The device id
// fixes the media in the MAC parameters, and the PHY parameters read it, so the MAC step must come
// first. On copper, link set-up and the repeated link check follow the same path: ask the PHY for
// link, bring the MAC into line with it, then settle flow control. The device control register
// carries the MDIO lines, LED pin, reset and link bits together, so changes to it start from its
// current value. The TBI flags in dev_spec.bohak shadow the store-bad-packets bit of the receive
// control register.
constexpr uint32_t CTRL_FD = 1u << 0;
constexpr uint32_t CTRL_PRIOR = 1u << 2;
constexpr uint32_t CTRL_ILOS = 1u << 7;
constexpr uint32_t CTRL_SPD_100 = 1u << 8;
constexpr uint32_t CTRL_SPD_1000 = 1u << 9;
constexpr uint32_t CTRL_MDIO = 1u << 20;
constexpr uint32_t CTRL_MDC = 1u << 21;
constexpr uint32_t CTRL_MDIO_DIR = 1u << 24;
constexpr uint32_t CTRL_MDC_DIR = 1u << 25;
constexpr uint32_t CTRL_EXT_SDP4_DATA = 1u << 4;
constexpr uint32_t CTRL_EXT_SDP4_DIR = 1u << 8;
constexpr uint32_t CTRL_EXT_PIN_DIRECTIONS = 0xF00;
constexpr uint32_t ICR_LSC = 1u << 2;
constexpr uint32_t IMS_LINK_EVENTS = 0x9D;
constexpr uint16_t NVM_INIT_CONTROL2 = 0x0F;
constexpr uint32_t MDIO_BIT_US = 10;
constexpr uint32_t PHY_REGISTERS = 32;
constexpr uint32_t MDIO_WRITE_FRAME = 0x50020000;  // start 01, write 01, turnaround 10
constexpr uint32_t MDIO_READ_FRAME = 0x1800;       // start 01, read 10 (14 bits)
constexpr uint32_t BOHAK_PHY_ID = 0x01410C50;
constexpr uint32_t BOJIL_PHY_ID = 0x01410C30;
constexpr uint8_t FORCED_10 = 0x03;  // the 10 Mb/s half and full selections

constexpr uint8_t PHY_STATUS = 1;
constexpr uint16_t PHY_STATUS_LINK = 1u << 2;
constexpr uint8_t M88_SPEC_STATUS = 17;
constexpr uint16_t M88_SPEC_STATUS_FULL_DUPLEX = 1u << 13;
constexpr uint32_t M88_SPEC_STATUS_SPEED_SHIFT = 14;
constexpr uint8_t M88_INDIRECT_ADDRESS = 29;
constexpr uint8_t M88_INDIRECT_DATA = 30;

constexpr uint32_t TBI_COMPATIBILITY_ON = 1u << 0;
constexpr uint32_t TBI_SBP_ON = 1u << 1;

bool IsBohak(const gemra_hw* hw) { return hw->mac.type == gemra_mac_bohak; }
bool IsCopper(const gemra_hw* hw) { return hw->phy.media_type == gemra_media_type_copper; }

// Callers test this before reading dev_spec.bohak, so on other parts they log and stop without
// touching those fields.
bool TbiOnlyOnBohak(gemra_hw* hw, const char* Function)
{
    if (IsBohak(hw)) {
        return true;
    }
    GEMRA_DEBUG("%s: TBI compatibility workaround for bohak only.\n", Function);
    return false;
}

// ---- MDIO bit-banging (every line change is flushed and held 10 us) ----

void WriteLines(gemra_hw* hw, uint32_t ctrl)
{
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(MDIO_BIT_US);
}

void RaiseClock(gemra_hw* hw, uint32_t* ctrl) { WriteLines(hw, *ctrl |= CTRL_MDC); }
void LowerClock(gemra_hw* hw, uint32_t* ctrl) { WriteLines(hw, *ctrl &= ~CTRL_MDC); }
void PulseClock(gemra_hw* hw, uint32_t* ctrl)
{
    RaiseClock(hw, ctrl);
    LowerClock(hw, ctrl);
}

// Sends the low count bits of value, highest first: count 2 and value 2 send 1, then 0. Each bit
// is placed while the clock is low and then clocked by a full pulse, so the PHY sees steady data
// at the rising edge.
void ShiftOutMdio(gemra_hw* hw, uint32_t value, uint32_t count)
{
    // Both lines become outputs here, and the clock's direction bit stays set in the register for
    // the ShiftInMdio that follows in a read.
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_MDIO_DIR | CTRL_MDC_DIR;
    for (uint32_t bit = count; bit-- > 0;) {
        ctrl = ((value >> bit) & 1) != 0 ? ctrl | CTRL_MDIO : ctrl & ~CTRL_MDIO;
        WriteLines(hw, ctrl);
        PulseClock(hw, &ctrl);
    }
}

// Must follow a ShiftOutMdio, which made the clock an output; this only turns the data line round
// so that the PHY can drive it.
uint16_t ShiftInMdio(gemra_hw* hw)
{
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) & ~(CTRL_MDIO_DIR | CTRL_MDIO);
    WriteLines(hw, ctrl);
    PulseClock(hw, &ctrl);  // the turnaround
    uint16_t data = 0;
    for (uint32_t bit = 0; bit < 16; bit++) {
        RaiseClock(hw, &ctrl);
        // The register is read afresh for each bit, because the local copy holds only what was
        // written. The first bit arrives highest: after 16 shifts it sits in bit 15.
        data = static_cast<uint16_t>(data << 1 | ((GEMRA_READ_REG(hw, GEMRA_CTRL) & CTRL_MDIO) != 0 ? 1 : 0));
        LowerClock(hw, &ctrl);
    }
    PulseClock(hw, &ctrl);
    return data;
}

// The register field of an MDIO frame has five bits. An offset of 32 would spill into the PHY
// address field and reach the wrong place.
bool PhyOffsetInRange(const gemra_hw*, uint32_t offset, const char* Function)
{
    if (offset < PHY_REGISTERS) {
        return true;
    }
    GEMRA_DEBUG("%s: PHY Address %d is out of range\n", Function, offset);
    return false;
}

// ---- the forced-speed polarity workaround ----

int32_t PhyWrite(gemra_hw* hw, uint8_t reg, uint16_t value) { return hw->phy.ops.write_reg(hw, reg, value); }

int32_t PolarityReversalWorkaround(gemra_hw* hw)
{
    if (hw->phy.ops.write_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    // Register 29 selects where register 30 writes, so each sequence selects first, writes, and
    // ends by setting the selector back to 0. The first failing write ends the workaround.
    for (const auto& [reg, value] : {std::pair<uint8_t, uint16_t>{M88_INDIRECT_ADDRESS, 0x0019},
                                     {M88_INDIRECT_DATA, 0xFFFF}, {M88_INDIRECT_ADDRESS, 0x0000}}) {
        if (const int32_t status = PhyWrite(hw, reg, value); status != GEMRA_SUCCESS) {
            return status;
        }
    }
    // The link goes down while the receiver is turned off: wait for it to.
    for (uint32_t attempt = 0; attempt < 20; attempt++) {
        uint16_t status_reg = 0;
        // The link bit of this IEEE 802.3 register latches low, so the first read may report an
        // old drop; the second gives the present state.
        int32_t status = hw->phy.ops.read_reg(hw, PHY_STATUS, &status_reg);
        if (status == GEMRA_SUCCESS) {
            status = hw->phy.ops.read_reg(hw, PHY_STATUS, &status_reg);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        if ((status_reg & ~PHY_STATUS_LINK) == 0) {
            break;
        }
        msec_delay(100);
    }
    msec_delay(1000);
    struct Step {
        uint8_t Reg;
        uint16_t Value;
        uint32_t WaitMs;
    };
    // The data value is cleared in stages, 0xFFF0, 0xFF00, 0x0000, with 50 ms after each of the
    // first three writes. The order matters, since the selector must stay on 0x0019 until the last
    // data write.
    constexpr Step STEPS[] = {{M88_INDIRECT_ADDRESS, 0x0019, 50}, {M88_INDIRECT_DATA, 0xFFF0, 50},
                              {M88_INDIRECT_DATA, 0xFF00, 50},    {M88_INDIRECT_DATA, 0x0000, 0},
                              {M88_INDIRECT_ADDRESS, 0x0000, 0}};
    for (const Step& step : STEPS) {
        if (const int32_t status = PhyWrite(hw, step.Reg, step.Value); status != GEMRA_SUCCESS) {
            return status;
        }
        msec_delay(step.WaitMs);
    }
    bool link = false;
    // The link result is dropped and only the status returned, so a link that is still down does
    // not count as a failure here.
    return gemra_phy_has_link_generic(hw, 20, 100000, &link);
}

bool Forcing10(const gemra_hw* hw) { return (hw->mac.forced_speed_duplex & FORCED_10) != 0; }

// The MAC takes the link the PHY resolved: bojil by its own, bohak from the PHY's status.
int32_t ConfigureMacForLink(gemra_hw* hw)
{
    if (IsBohak(hw)) {
        return gemra_config_mac_to_phy_bohak(hw);
    }
    gemra_config_collision_dist(hw);
    return GEMRA_SUCCESS;
}

// Changes the software flag and the receive control bit together. The flag takes hold only with
// TBI compatibility on, while the register bit follows the argument regardless; the path here from
// the copper link check has already tested compatibility.
void SetStoreBadPackets(gemra_hw* hw, bool on)
{
    gemra_set_tbi_sbp_bohak(hw, on);
    const uint32_t rctl = GEMRA_READ_REG(hw, GEMRA_RCTL);
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, on ? rctl | GEMRA_FAMILY_RCTL_SBP : rctl & ~GEMRA_FAMILY_RCTL_SBP);
}

// Gigabit frames with a bad carrier extension are kept (store-bad-packets); at other
// speeds they are not.
int32_t TbiAdjustForSpeed(gemra_hw* hw)
{
    uint16_t speed = 0;
    uint16_t duplex = 0;
    const int32_t status = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error getting link speed and duplex\n", "gemra_check_for_copper_link_bohak");
        return status;
    }
    const bool gigabit = speed == 1000;
    // The register is written only on a change: moving from 1000 to 100 switches storing off once,
    // and later checks at 100 leave it alone.
    if (gigabit != gemra_tbi_sbp_enabled_bohak(hw)) {
        SetStoreBadPackets(hw, gigabit);
    }
    return GEMRA_SUCCESS;
}

}  // namespace

int32_t gemra_init_function_pointers_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_install_family_steps(hw, gemra_init_mac_params_bohak, gemra_init_nvm_params_bohak,
                                      gemra_init_phy_params_bohak);
}

int32_t gemra_init_mac_params_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool fiber = hw->device_id == 0x1001 || hw->device_id == 0x1009;
    hw->phy.media_type = fiber ? gemra_media_type_fiber : gemra_media_type_copper;
    hw->mac.mta_reg_count = 128;
    hw->mac.rar_entry_count = 15;
    gemra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = gemra_get_bus_info_pci_generic;
    ops.set_lan_id = gemra_set_lan_id_multi_port_pci;
    ops.reset_hw = gemra_reset_hw_bohak;
    ops.init_hw = gemra_init_hw_bohak;
    ops.setup_link = gemra_setup_link_bohak;
    // Set-up, check and speed query must all follow the same media choice, as the copper versions
    // use PHY callbacks that a fibre port never gets.
    ops.setup_physical_link = fiber ? gemra_setup_fiber_link_bohak : gemra_setup_copper_link_bohak;
    ops.check_for_link = fiber ? gemra_check_for_fiber_link_bohak : gemra_check_for_copper_link_bohak;
    ops.get_link_up_info =
        fiber ? gemra_get_speed_and_duplex_fiber_serdes_generic : gemra_get_speed_and_duplex_copper_generic;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    ops.clear_vfta = gemra_clear_vfta_generic;
    ops.write_vfta = gemra_write_vfta_bohak;
    ops.led_on = gemra_led_on_bohak;
    ops.led_off = gemra_led_off_bohak;
    ops.clear_hw_cntrs = gemra_clear_hw_cntrs_bohak;
    // Copper bohak alone keeps its compatibility flag as it finds it. Fibre bohak has the flag
    // cleared, and bojil also enters this branch but the setter returns without a change.
    if (!(IsBohak(hw) && !fiber)) {
        gemra_set_tbi_compatibility_bohak(hw, false);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_set_microwire_params_oldest(hw);
    hw->nvm.ops.valid_led_default = gemra_valid_led_default_generic;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    if (!IsCopper(hw)) {
        phy.type = gemra_phy_none;
        return GEMRA_SUCCESS;
    }
    // This address goes into each MDIO frame that bohak's register access builds.
    phy.addr = 1;
    phy.reset_delay_us = 10000;
    phy.type = gemra_phy_m88;
    phy.autoneg_mask = 0x2F;
    gemra_phy_operations& ops = phy.ops;
    ops.power_up = gemra_power_up_phy_copper;
    ops.power_down = gemra_power_down_phy_copper;
    ops.check_polarity = gemra_check_polarity_m88;
    ops.get_cable_length = gemra_get_cable_length_m88;
    ops.get_info = gemra_get_phy_info_m88;
    ops.commit = gemra_phy_sw_reset_generic;
    ops.get_cfg_done = gemra_get_cfg_done_generic;
    ops.force_speed_duplex = gemra_phy_force_speed_duplex_bohak;
    // The access callbacks must be in place before the reset and the identifier check below, which
    // go through the PHY.
    if (IsBohak(hw)) {
        ops.read_reg = gemra_read_phy_reg_bohak;
        ops.write_reg = gemra_write_phy_reg_bohak;
        ops.reset = gemra_phy_hw_reset_bohak;
    } else {
        ops.read_reg = gemra_read_phy_reg_m88;
        ops.write_reg = gemra_write_phy_reg_m88;
        ops.reset = gemra_phy_hw_reset_generic;
    }
    // Only bohak can ask to skip this reset, by calling gemra_disable_init_phy_bohak beforehand;
    // the identifier is checked either way.
    if (!gemra_init_phy_disabled_bohak(hw)) {
        const int32_t status = ops.reset(hw);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Resetting PHY during init failed.\n", __func__);
            return status;
        }
        msec_delay(20);
    }
    return gemra_require_phy_id_oldest(hw, IsBohak(hw) ? BOHAK_PHY_ID : BOJIL_PHY_ID);
}

// bojil takes its reset through I/O space; bohak through memory.
int32_t gemra_reset_hw_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_stop_units_oldest(hw, __func__);
    // Stopping the units has just zeroed the receive control register, so the matching flag is
    // cleared to keep the two in step.
    gemra_set_tbi_sbp_bohak(hw, false);
    msec_delay(10);
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    GEMRA_DEBUG("%s: Issuing a global reset to bohak/bojil MAC\n", __func__);
    if (IsBohak(hw)) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_RST);
    } else {
        gemra_write_reg_io(hw->back, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_RST);
    }
    gemra_reload_nvm(hw);
    msec_delay(2);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    // Reading the cause register clears it, so nothing pending from before the reset survives.
    GEMRA_READ_REG(hw, GEMRA_FAMILY_ICR);
    return GEMRA_SUCCESS;
}

int32_t gemra_init_hw_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_VET, 0);
    gemra_clear_vfta(hw);
    gemra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    // Unlike bogun, each table write is flushed here before the next one.
    gemra_zero_mta_oldest(hw, __func__, true);
    // The MAC type is tested first because dma_fairness belongs to bohak's own settings.
    if (IsBohak(hw) && hw->dev_spec.bohak.dma_fairness) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_PRIOR);
    }
    gemra_pcix_mmrbc_workaround_generic(hw);
    const int32_t status = gemra_setup_link(hw);
    // Clearing comes last so that link set-up leaves no counts behind, and it runs whatever the
    // status was.
    gemra_clear_hw_cntrs(hw);
    return status;
}

// bohak's software-definable pins take their directions from the NVM.
int32_t gemra_setup_link_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (IsBohak(hw)) {
        uint16_t word = 0;
        // Any read failure becomes GEMRA_ERR_NVM and ends the call before the generic link set-up
        // starts.
        if (gemra_read_nvm(hw, NVM_INIT_CONTROL2, 1, &word) != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM Read Error\n", __func__);
            return GEMRA_ERR_NVM;
        }
        // Bits 4 to 7 of the word land in bits 8 to 11: a word of 0x0050 gives 0x500. The other
        // bits of the register are written as zero.
        GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, (uint32_t{word} << 4) & CTRL_EXT_PIN_DIRECTIONS);
    }
    return gemra_setup_link_generic(hw);
}

// These parts read their fibre signal pin the other way round: set means no signal.
int32_t gemra_setup_fiber_link_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    gemra_config_collision_dist(hw);
    if (const int32_t status = gemra_commit_fc_settings_generic(hw); status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_DEBUG("%s: Auto-negotiation enabled\n", __func__);
    // Autonegotiation begins when the link reset bit is cleared; the signal pin is read after 1
    // ms.
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~GEMRA_FAMILY_CTRL_LRST);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(1);
    // A missing signal is reported as success, so an unplugged fibre does not fail initialisation;
    // the link check looks at the pin again later.
    if ((GEMRA_READ_REG(hw, GEMRA_CTRL) & GEMRA_FAMILY_CTRL_SWDPIN1) != 0) {
        GEMRA_DEBUG("%s: No signal detected\n", __func__);
        return GEMRA_SUCCESS;
    }
    return gemra_poll_fiber_serdes_link_generic(hw);
}

// Moves between negotiated and forced link. With a signal but neither link nor /C/ words, the
// first call only sets autoneg_failed and the next one forces the link. Once a forced link starts
// receiving /C/ words, the second half hands control back to autonegotiation.
int32_t gemra_check_for_fiber_link_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    const uint32_t status_reg = GEMRA_READ_REG(hw, GEMRA_STATUS);
    const bool configs = (GEMRA_READ_REG(hw, GEMRA_FAMILY_RXCW) & GEMRA_FAMILY_RXCW_C) != 0;
    const bool signal = (ctrl & GEMRA_FAMILY_CTRL_SWDPIN1) == 0;
    if (signal && (status_reg & GEMRA_FAMILY_STATUS_LU) == 0 && !configs) {
        // The partner may not autonegotiate: give it one more call before forcing.
        if (!hw->mac.autoneg_failed) {
            hw->mac.autoneg_failed = true;
            return GEMRA_SUCCESS;
        }
        GEMRA_DEBUG("%s: NOT RXing /C/, disable AutoNeg and force link.\n", __func__);
        // Negotiation is switched off in the transmit word before the link is forced up at full
        // duplex. The saved txcw stays unchanged, so it can be written back when the partner
        // starts to negotiate.
        GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TXCW, hw->mac.txcw & ~GEMRA_FAMILY_TXCW_ANE);
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_SLU | CTRL_FD);
        const int32_t status = gemra_force_mac_fc_generic(hw);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error configuring flow control\n", __func__);
        }
        return status;
    }
    if ((ctrl & GEMRA_FAMILY_CTRL_SLU) != 0 && configs) {
        GEMRA_DEBUG("%s: RXing /C/, enable AutoNeg and stop forcing link.\n", __func__);
        GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TXCW, hw->mac.txcw);
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~GEMRA_FAMILY_CTRL_SLU);
        hw->mac.serdes_has_link = true;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_setup_copper_link_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_SLU;
    if (IsBohak(hw)) {
        // Bohak's MAC does not take its speed from the PHY by itself, so both are forced and
        // gemra_config_mac_to_phy_bohak fills in the values once link is up. Bojil clears the same
        // bits below.
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_FRCSPD | GEMRA_FAMILY_CTRL_FRCDPX);
        if (const int32_t status = hw->phy.ops.reset(hw); status != GEMRA_SUCCESS) {
            return status;
        }
        hw->phy.reset_disable = false;
    } else {
        ctrl &= ~(GEMRA_FAMILY_CTRL_FRCSPD | GEMRA_FAMILY_CTRL_FRCDPX);
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    }
    int32_t status = gemra_copper_link_setup_m88(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (hw->mac.autoneg) {
        status = gemra_copper_link_autoneg(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    } else {
        GEMRA_DEBUG("%s: Forcing Speed and Duplex\n", __func__);
        status = hw->phy.ops.force_speed_duplex(hw);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error Forcing Speed and Duplex\n", __func__);
            return status;
        }
    }
    bool link = false;
    status = gemra_phy_has_link_generic(hw, 10, 10, &link);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // No link yet is not an error: the MAC is left unconfigured, and the copper link check does
    // the rest when link appears.
    if (!link) {
        GEMRA_DEBUG("%s: Unable to establish link!!!\n", __func__);
        return GEMRA_SUCCESS;
    }
    GEMRA_DEBUG("%s: Valid link established!!!\n", __func__);
    // Speed and duplex go into the MAC before flow control is settled, and a failure here skips
    // the flow control step.
    status = ConfigureMacForLink(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return gemra_config_fc_after_link_up_generic(hw);
}

// The PHY's resolved duplex and speed forced into the MAC.
int32_t gemra_config_mac_to_phy_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    uint16_t phy_status = 0;
    const int32_t status = hw->phy.ops.read_reg(hw, M88_SPEC_STATUS, &phy_status);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    gemra_config_collision_dist(hw);
    // Old speed and duplex bits go first, because the code below only sets bits; a former 1000
    // would otherwise remain beside a new 100.
    ctrl &= ~(CTRL_FD | CTRL_ILOS | CTRL_SPD_100 | CTRL_SPD_1000);
    ctrl |= GEMRA_FAMILY_CTRL_FRCSPD | GEMRA_FAMILY_CTRL_FRCDPX;
    if ((phy_status & M88_SPEC_STATUS_FULL_DUPLEX) != 0) {
        ctrl |= CTRL_FD;
    }
    // The top two bits give the speed. A status of 0xA000 shifts to 2, and its bit 13 is set, so
    // the MAC gets 1000 and full duplex. A 0 sets neither speed bit, which leaves 10 Mb/s.
    const uint32_t speed = phy_status >> M88_SPEC_STATUS_SPEED_SHIFT;
    if (speed == 2) {
        ctrl |= CTRL_SPD_1000;
    } else if (speed == 1) {
        ctrl |= CTRL_SPD_100;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    return GEMRA_SUCCESS;
}

// At a forced 10 Mb/s the PHY may lock onto reversed polarity: it is made to look again.
int32_t gemra_phy_force_speed_duplex_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    const int32_t status = gemra_phy_force_speed_duplex_m88(hw);
    // The workaround runs only after the forcing succeeded, with autonegotiation off and one of
    // the two 10 Mb/s modes chosen; otherwise the status goes back as it is.
    if (status != GEMRA_SUCCESS || hw->mac.autoneg || !Forcing10(hw)) {
        return status;
    }
    return PolarityReversalWorkaround(hw);
}

int32_t gemra_check_for_copper_link_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    // This flag marks that the link needs looking at. It stays set while the link is down, so each
    // call asks the PHY again, and is cleared once link is found.
    if (!hw->mac.get_link_status) {
        return GEMRA_SUCCESS;
    }
    bool link = false;
    int32_t status = gemra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != GEMRA_SUCCESS || !link) {
        return status;
    }
    hw->mac.get_link_status = false;
    gemra_check_downshift_generic(hw);
    if (!hw->mac.autoneg) {
        if (Forcing10(hw)) {
            // The workaround drops the link on purpose, so interrupts are masked while it runs.
            // The causes read afterwards are raised again without link change: 0x84 becomes 0x80.
            // The last write enables link interrupts once more.
            GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
            PolarityReversalWorkaround(hw);
            const uint32_t icr = GEMRA_READ_REG(hw, GEMRA_FAMILY_ICR);
            GEMRA_WRITE_REG(hw, GEMRA_FAMILY_ICS, icr & ~ICR_LSC);
            GEMRA_WRITE_REG(hw, GEMRA_FAMILY_IMS, IMS_LINK_EVENTS);
        }
        // With forced settings there is nothing negotiated to pass to the MAC, so callers get this
        // code although the link is up.
        return GEMRA_ERR_CONFIG;
    }
    status = ConfigureMacForLink(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error configuring MAC to PHY settings\n", __func__);
        return status;
    }
    status = gemra_config_fc_after_link_up_generic(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error configuring flow control\n", __func__);
    }
    if (!gemra_tbi_compatibility_enabled_bohak(hw)) {
        return status;
    }
    return TbiAdjustForSpeed(hw);
}

// bojil loses the even neighbour of an odd entry when that entry is written: it is put back.
void gemra_write_vfta_bohak(gemra_hw* hw, uint32_t index, uint32_t value)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_bojil || index % 2 == 0) {
        gemra_write_vfta_generic(hw, index, value);
        return;
    }
    // The even entry must be read before the odd one is written. For index 5, entry 4 is saved, 5
    // is written and flushed, then 4 is restored; the flush between keeps the restoring write from
    // going out with the one that disturbs it.
    const uint32_t neighbour = GEMRA_READ_REG_ARRAY(hw, GEMRA_VFTA, index - 1);
    GEMRA_WRITE_REG_ARRAY(hw, GEMRA_VFTA, index, value);
    GEMRA_WRITE_FLUSH(hw);
    GEMRA_WRITE_REG_ARRAY(hw, GEMRA_VFTA, index - 1, neighbour);
    GEMRA_WRITE_FLUSH(hw);
}

// bojil's copper boards wire their LED the other way round.
int32_t gemra_led_on_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_SWDPIO0;
    if (hw->mac.type == gemra_mac_bojil && IsCopper(hw)) {
        ctrl &= ~GEMRA_FAMILY_CTRL_SWDPIN0;
    } else {
        ctrl |= GEMRA_FAMILY_CTRL_SWDPIN0;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    return GEMRA_SUCCESS;
}

int32_t gemra_led_off_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_SWDPIO0;
    // The exact inverse of gemra_led_on_bohak; the two tests must stay the same, or on and off
    // would drive the pin alike.
    if (hw->mac.type == gemra_mac_bojil && IsCopper(hw)) {
        ctrl |= GEMRA_FAMILY_CTRL_SWDPIN0;
    } else {
        ctrl &= ~GEMRA_FAMILY_CTRL_SWDPIN0;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl);
    return GEMRA_SUCCESS;
}

void gemra_clear_hw_cntrs_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_clear_hw_cntrs_base_generic(hw);
    gemra_read_counters_oldest(hw, GEMRA_COUNTERS_OLDEST);
    // The first list is shared with bogun; this second one adds the counters read only for this
    // family.
    gemra_read_counters_oldest(hw, GEMRA_COUNTERS_BOHAK);
}

int32_t gemra_read_phy_reg_bohak(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    if (!PhyOffsetInRange(hw, offset, __func__)) {
        return GEMRA_ERR_PARAM;
    }
    // Thirty-two ones are the preamble that lets the PHY find the start of the frame.
    ShiftOutMdio(hw, 0xFFFFFFFF, 32);
    // The PHY address sits in bits 5 to 9 and the register in bits 0 to 4. PHY 1, register 17
    // gives 0x1831. Only 14 bits are sent, because the turnaround and data belong to ShiftInMdio.
    ShiftOutMdio(hw, MDIO_READ_FRAME | hw->phy.addr << 5 | offset, 14);
    *data = ShiftInMdio(hw);
    return GEMRA_SUCCESS;
}

int32_t gemra_write_phy_reg_bohak(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    if (!PhyOffsetInRange(hw, offset, __func__)) {
        return GEMRA_ERR_PARAM;
    }
    ShiftOutMdio(hw, 0xFFFFFFFF, 32);
    // Address and register move up to bits 18 to 27, with the data below. PHY 1, register 29, data
    // 0x0019 gives 0x50F60019.
    ShiftOutMdio(hw, MDIO_WRITE_FRAME | (offset | hw->phy.addr << 5) << 18 | data, 32);
    return GEMRA_SUCCESS;
}

// The PHY's reset line is software-definable pin 4: driven low for 10 ms.
int32_t gemra_phy_hw_reset_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl_ext = GEMRA_READ_REG(hw, GEMRA_CTRL_EXT);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, (ctrl_ext & ~CTRL_EXT_SDP4_DATA) | CTRL_EXT_SDP4_DIR);
    GEMRA_WRITE_FLUSH(hw);
    msec_delay(10);
    // The line is released from the value read at the start, so the other pins keep their state
    // and pin 4 stays an output driven high.
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, ctrl_ext | CTRL_EXT_SDP4_DATA | CTRL_EXT_SDP4_DIR);
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(150);
    // A table without get_cfg_done counts as finished once the 150 us have passed.
    return hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : GEMRA_SUCCESS;
}

bool gemra_tbi_compatibility_enabled_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    return TbiOnlyOnBohak(hw, __func__) && (hw->dev_spec.bohak.tbi_compatibility & TBI_COMPATIBILITY_ON) != 0;
}

void gemra_set_tbi_compatibility_bohak(gemra_hw* hw, bool on)
{
    GEMRA_TRACE();
    if (!TbiOnlyOnBohak(hw, __func__)) {
        return;
    }
    uint32_t& flags = hw->dev_spec.bohak.tbi_compatibility;
    // Switching compatibility off leaves the store-bad-packets flag alone; that has its own
    // setter.
    flags = on ? flags | TBI_COMPATIBILITY_ON : flags & ~TBI_COMPATIBILITY_ON;
}

bool gemra_tbi_sbp_enabled_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    return TbiOnlyOnBohak(hw, __func__) && (hw->dev_spec.bohak.tbi_compatibility & TBI_SBP_ON) != 0;
}

void gemra_set_tbi_sbp_bohak(gemra_hw* hw, bool on)
{
    GEMRA_TRACE();
    uint32_t& flags = hw->dev_spec.bohak.tbi_compatibility;
    // The flag can be set only while compatibility is on: flags 1 become 3, but flags 0 stay 0. A
    // request with compatibility off clears it.
    flags = on && (flags & TBI_COMPATIBILITY_ON) != 0 ? flags | TBI_SBP_ON : flags & ~TBI_SBP_ON;
}

bool gemra_init_phy_disabled_bohak(gemra_hw* hw)
{
    GEMRA_TRACE();
    return IsBohak(hw) && hw->dev_spec.bohak.init_phy_disabled;
}

void gemra_disable_init_phy_bohak(gemra_hw* hw, bool on)
{
    GEMRA_TRACE();
    if (IsBohak(hw)) {
        hw->dev_spec.bohak.init_phy_disabled = on;
    }
}

// Moves one frame from the error count to the good counts, for a frame the hardware counted as bad
// but software accepted.
void gemra_tbi_adjust_stats_bohak(gemra_hw*, gemra_hw_stats_bohak* stats, uint32_t frame_len, const uint8_t* mac_addr,
                                  uint32_t)
{
    GEMRA_TRACE();
    // At zero the count is left alone, as an unsigned decrement would wrap to a huge value.
    if (stats->crcerrs > 0) {
        stats->crcerrs--;
    }
    stats->gprc++;
    stats->gorc += frame_len;
    const bool broadcast = mac_addr[0] == 0xFF && mac_addr[1] == 0xFF && mac_addr[2] == 0xFF &&
                           mac_addr[3] == 0xFF && mac_addr[4] == 0xFF && mac_addr[5] == 0xFF;
    // A broadcast address also has the group bit set, so it is tested first and never counted as
    // multicast.
    if (broadcast) {
        stats->bprc++;
    } else if ((mac_addr[0] & 1) != 0) {
        stats->mprc++;
    }
    struct Bucket {
        uint32_t Largest;
        uint64_t gemra_hw_stats_bohak::*Counter;
    };
    constexpr Bucket BUCKETS[] = {{64, &gemra_hw_stats_bohak::prc64},   {127, &gemra_hw_stats_bohak::prc127},
                                  {255, &gemra_hw_stats_bohak::prc255}, {511, &gemra_hw_stats_bohak::prc511},
                                  {1023, &gemra_hw_stats_bohak::prc1023}, {1522, &gemra_hw_stats_bohak::prc1522}};
    // The limits rise, so the first that fits is the right bucket: 64 bytes count in prc64, 65 in
    // prc127. A frame above 1522 goes into no bucket, though the totals above include it.
    for (const Bucket& bucket : BUCKETS) {
        if (frame_len <= bucket.Largest) {
            (stats->*bucket.Counter)++;
            return;
        }
    }
}
