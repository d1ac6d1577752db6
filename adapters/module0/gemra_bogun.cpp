// The bogun generation of the `gemra` layer: a fibre-only MAC with the oldest register
// layout (the register access translates every offset for it) and a Microwire EEPROM. Its
// tables and parameters, station address, receive addresses, LEDs, counters, reset,
// hardware initialisation and link set-up.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_families_i.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

// Fills in the MAC, NVM and PHY tables of a fibre-only part, then resets, initialises and links it
// through them. Installing stores three init_params callbacks; these must have run before hardware
// initialisation, which calls clear_vfta and the physical link step through the table. Reset and
// initialisation both switch memory-write-invalidate off on revision 2 and put it back at the end,
// judged by the stored PCI command word. The installer and the helpers ending in _oldest take all
// they need from their arguments, and the bohak family calls them too.
constexpr uint32_t CTRL_PRIOR = 1u << 2;  // fair arbitration between receive and transmit DMA
constexpr uint32_t RCTL_RST = 1u << 0;
constexpr uint16_t PCI_COMMAND_MWI = 0x0010;
constexpr uint8_t MWI_REVISION = 2;

// Revision 2 parts take memory-write-invalidate back only when the command word had it.
void RestoreMwi(gemra_hw* hw)
{
    // The stored command word decides, not a fresh read of PCI configuration space, so a part
    // whose word lacks bit 4 is left with the setting off.
    if (hw->revision_id == MWI_REVISION && (hw->bus.pci_cmd_word & PCI_COMMAND_MWI) != 0) {
        gemra_pci_set_mwi(hw);
    }
}

}  // namespace

// Only stores the callbacks; no register is touched until a caller runs them.
int32_t gemra_init_function_pointers_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_install_family_steps(hw, gemra_init_mac_params_bogun, gemra_init_nvm_params_bogun,
                                      gemra_init_phy_params_bogun);
}

int32_t gemra_init_mac_params_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->phy.media_type = gemra_media_type_fiber;
    // This count bounds the loop in gemra_zero_mta_oldest.
    hw->mac.mta_reg_count = 128;
    hw->mac.rar_entry_count = 15;
    gemra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = gemra_get_bus_info_bogun;
    ops.set_lan_id = gemra_set_lan_id_multi_port_pci;
    ops.reset_hw = gemra_reset_hw_bogun;
    ops.init_hw = gemra_init_hw_bogun;
    ops.setup_link = gemra_setup_link_bogun;
    ops.setup_physical_link = gemra_setup_fiber_serdes_link_generic;
    ops.check_for_link = gemra_check_for_fiber_link_generic;
    ops.get_link_up_info = gemra_get_speed_and_duplex_fiber_serdes_generic;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    ops.clear_vfta = gemra_clear_vfta_generic;
    ops.write_vfta = gemra_write_vfta_generic;
    ops.rar_set = gemra_rar_set_bogun;
    ops.read_mac_addr = gemra_read_mac_addr_bogun;
    ops.led_on = gemra_led_on_bogun;
    ops.led_off = gemra_led_off_bogun;
    ops.clear_hw_cntrs = gemra_clear_hw_cntrs_bogun;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_set_microwire_params_oldest(hw);
    // The shared Microwire set-up assigns no release step, so it is supplied here.
    hw->nvm.ops.release = gemra_stop_nvm;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->phy.type = gemra_phy_none;
    return GEMRA_SUCCESS;
}

int32_t gemra_get_bus_info_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->bus.type = gemra_bus_type_pci;
    hw->bus.width = gemra_bus_width_unknown;
    return GEMRA_SUCCESS;
}

int32_t gemra_read_mac_addr_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    // The false argument keeps the address exactly as stored, with no bit flipped for a second
    // port.
    return gemra_read_station_address_oldest(hw, __func__, false);
}

// The generic receive address without its flushes and without the second bank, which this
// part lacks.
int32_t gemra_rar_set_bogun(gemra_hw* hw, const uint8_t* addr, uint32_t index)
{
    GEMRA_TRACE();
    // Octets are packed low byte first: 00:1B:21:0A:0B:0C gives low 0x0A211B00 and high 0x0C0B.
    const uint32_t low = uint32_t{addr[0]} | uint32_t{addr[1]} << 8 | uint32_t{addr[2]} << 16 | uint32_t{addr[3]} << 24;
    uint32_t high = uint32_t{addr[4]} | uint32_t{addr[5]} << 8;
    // An all-zero address leaves the valid bit clear, so writing zeros is the way to switch an
    // entry off.
    if (low != 0 || high != 0) {
        high |= GEMRA_FAMILY_RAH_AV;
    }
    // Each entry takes two neighbouring registers: index 3 uses array positions 6 and 7.
    GEMRA_WRITE_REG_ARRAY(hw, GEMRA_RA, 2 * index, low);
    GEMRA_WRITE_REG_ARRAY(hw, GEMRA_RA, 2 * index + 1, high);
    return GEMRA_SUCCESS;
}

int32_t gemra_led_on_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_SWDPIN0 | GEMRA_FAMILY_CTRL_SWDPIO0);
    return GEMRA_SUCCESS;
}

int32_t gemra_led_off_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    // The direction bit stays set so that the pin is driven low rather than released as an input.
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, (ctrl & ~GEMRA_FAMILY_CTRL_SWDPIN0) | GEMRA_FAMILY_CTRL_SWDPIO0);
    return GEMRA_SUCCESS;
}

// The counters clear when read, so the values are fetched and dropped.
void gemra_clear_hw_cntrs_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_clear_hw_cntrs_base_generic(hw);
    gemra_read_counters_oldest(hw, GEMRA_COUNTERS_OLDEST);
}

int32_t gemra_reset_hw_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->revision_id == MWI_REVISION) {
        GEMRA_DEBUG("%s: Disabling MWI on bogun rev 2\n", __func__);
        gemra_pci_clear_mwi(hw);
    }
    gemra_stop_units_oldest(hw, __func__);
    // Receive and transmit have just been told to stop; the wait lets work already under way end
    // before the reset.
    msec_delay(10);
    GEMRA_DEBUG("%s: Issuing a global reset to bogun/bohak MAC\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_RST);
    gemra_reload_nvm(hw);
    msec_delay(2);
    // Interrupts are masked again after the reset, and reading the cause register drops whatever
    // was pending, so the caller starts with none raised.
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, GEMRA_FAMILY_ICR);
    RestoreMwi(hw);
    return GEMRA_SUCCESS;
}

int32_t gemra_init_hw_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_VET, 0);
    hw->mac.ops.clear_vfta(hw);
    if (hw->revision_id == MWI_REVISION) {
        GEMRA_DEBUG("%s: Disabling MWI on bogun rev 2.0\n", __func__);
        gemra_pci_clear_mwi(hw);
        // On revision 2 the receiver is held in reset while the receive addresses are loaded; it
        // is released below, and only then does memory-write-invalidate return.
        GEMRA_WRITE_REG(hw, GEMRA_RCTL, RCTL_RST);
        GEMRA_WRITE_FLUSH(hw);
        msec_delay(5);
    }
    gemra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    if (hw->revision_id == MWI_REVISION) {
        GEMRA_WRITE_REG(hw, GEMRA_RCTL, 0);
        GEMRA_WRITE_FLUSH(hw);
        msec_delay(1);
        RestoreMwi(hw);
    }
    gemra_zero_mta_oldest(hw, __func__, false);
    if (hw->dev_spec.bogun.dma_fairness) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, GEMRA_READ_REG(hw, GEMRA_CTRL) | CTRL_PRIOR);
    }
    const int32_t status = gemra_setup_link_bogun(hw);
    // Counters are cleared after link set-up, so what the set-up itself counted is dropped too.
    // This happens even when the link step failed, and that step's status is still returned.
    gemra_clear_hw_cntrs_bogun(hw);
    return status;
}

// The flow-control mode comes from the NVM every time; this MAC sends no pause frames, and
// takes none either when it reports transmits early.
int32_t gemra_setup_link_bogun(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = gemra_set_default_fc_generic(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // Clearing one direction keeps the other: a request for both becomes receive only, and with
    // report_tx_early set it becomes none.
    hw->fc.requested_mode &= ~uint32_t{gemra_fc_tx_pause};
    if (hw->mac.report_tx_early) {
        hw->fc.requested_mode &= ~uint32_t{gemra_fc_rx_pause};
    }
    hw->fc.current_mode = hw->fc.requested_mode;
    GEMRA_DEBUG("%s: After fix-ups FlowControl is now = %x\n", __func__, hw->fc.current_mode);
    status = hw->mac.ops.setup_physical_link(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_DEBUG("%s: Initializing Flow Control address, type and timer regs\n", __func__);
    // The octets go low byte first, as in a receive address: 01 80 C2 00, then 00 01. That is the
    // IEEE 802.3 multicast address for pause frames, and 0x8808 is their Ethernet type.
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_FCAL, 0x00C28001);
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_FCAH, 0x0100);
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_FCT, 0x8808);
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_FCTTV, hw->fc.pause_time);
    return gemra_set_fc_watermarks_generic(hw);
}

int32_t gemra_install_family_steps(gemra_hw* hw, int32_t (*mac)(gemra_hw*), int32_t (*nvm)(gemra_hw*),
                                   int32_t (*phy)(gemra_hw*))
{
    hw->mac.ops.init_params = mac;
    hw->nvm.ops.init_params = nvm;
    hw->phy.ops.init_params = phy;
    return GEMRA_SUCCESS;
}

// A failed read passes its own status on, while a readable but different identifier gives
// GEMRA_ERR_PHY.
int32_t gemra_require_phy_id_oldest(gemra_hw* hw, uint32_t expected)
{
    const int32_t status = gemra_get_phy_id(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return hw->phy.id == expected ? GEMRA_SUCCESS : GEMRA_ERR_PHY;
}

// Interrupts are masked first, then receive and transmit are stopped. The closing flush pushes the
// posted writes out, so the callers' delay counts from when the device has them. The name is used
// only for the log, to show the caller.
void gemra_stop_units_oldest(gemra_hw* hw, const char* name)
{
    GEMRA_DEBUG("%s: Masking off all interrupts\n", name);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_WRITE_REG(hw, GEMRA_RCTL, 0);
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TCTL, GEMRA_FAMILY_TCTL_PSP);
    GEMRA_WRITE_FLUSH(hw);
}

void gemra_zero_mta_oldest(gemra_hw* hw, const char* name, bool flush)
{
    GEMRA_DEBUG("%s: Zeroing the MTA\n", name);
    for (uint32_t i = 0; i < hw->mac.mta_reg_count; i++) {
        GEMRA_WRITE_REG_ARRAY(hw, GEMRA_MTA, i, 0);
        if (flush) {
            GEMRA_WRITE_FLUSH(hw);
        }
    }
}

// Words 0 to 2 hold two octets each, low byte first: a word of 0x1B00 gives 00 then 1B. If a read
// fails, perm_addr may be partly filled, but addr is left as it was.
int32_t gemra_read_station_address_oldest(gemra_hw* hw, const char* name, bool flip)
{
    for (uint16_t i = 0; i < 3; i++) {
        uint16_t word = 0;
        const int32_t status = gemra_read_nvm(hw, i, 1, &word);
        if (status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: NVM Read Error\n", name);
            return status;
        }
        hw->mac.perm_addr[2 * i] = static_cast<uint8_t>(word);
        hw->mac.perm_addr[2 * i + 1] = static_cast<uint8_t>(word >> 8);
    }
    if (flip) {
        // Toggling the lowest bit of the last octet gives a different address from the same NVM
        // words, for example 0C becomes 0D.
        hw->mac.perm_addr[5] ^= 1;
    }
    for (uint32_t i = 0; i < 6; i++) {
        hw->mac.addr[i] = hw->mac.perm_addr[i];
    }
    return GEMRA_SUCCESS;
}

void gemra_read_counters_oldest(gemra_hw* hw, std::span<const uint32_t> counters)
{
    for (const uint32_t reg : counters) {
        GEMRA_READ_REG(hw, reg);
    }
}

void gemra_set_microwire_params_oldest(gemra_hw* hw)
{
    gemra_nvm_info& nvm = hw->nvm;
    nvm.type = gemra_nvm_eeprom_microwire;
    // Six address bits reach exactly these 64 words, so the two values must change together.
    nvm.word_size = 64;
    nvm.delay_usec = 50;
    nvm.address_bits = 6;
    nvm.opcode_bits = 3;
    nvm.ops.read = gemra_read_nvm_microwire;
    nvm.ops.write = gemra_write_nvm_microwire;
    nvm.ops.update = gemra_update_nvm_checksum_generic;
    nvm.ops.validate = gemra_validate_nvm_checksum_generic;
}
