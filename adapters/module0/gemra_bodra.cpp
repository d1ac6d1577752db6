// The bodra family of the `gemra` layer (bodra, bokem, bolin and the later bokem and bolin
// parts, the b types): single- and dual-port MACs with a Microwire EEPROM, copper ports with
// an M88 PHY on the MDI control register, fibre and internal-SerDes ports. Its tables and
// parameters, station address, reset, hardware initialisation, counters and link set-up.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_families_i.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {

// Device control answers at this address too; gemra_reset_hw_bodra uses it for the b types.
constexpr uint32_t REG_CTRL_DUP = 0x0004;
constexpr uint32_t REG_TXDCTL = 0x3828;
// Six bits, 16 to 21. gemra_init_hw_bodra clears the whole field before setting it to 1, so no bit
// of a larger old threshold survives.
constexpr uint32_t TXDCTL_WTHRESH_MASK = 0x3Fu << 16;
constexpr uint32_t TXDCTL_WTHRESH_1 = 1u << 16;
constexpr uint32_t TXDCTL_GRAN = 1u << 24;
constexpr uint32_t CTRL_EXT_RO_DIS = 1u << 17;
constexpr uint32_t MANC_SMBUS_EN = 1u << 0;
constexpr uint32_t MANC_ARP_EN = 1u << 13;
constexpr uint32_t EECD_SIZE = 1u << 9;
constexpr uint16_t NVM_SERDES_AMPLITUDE = 0x06;
constexpr uint16_t NVM_PHY_CLASS = 0x07;
constexpr uint16_t NVM_PHY_CLASS_A = 0x8000;
// An erased EEPROM word reads as all ones. It needs its own test, because any test for a single
// set bit would succeed on it.
constexpr uint16_t NVM_UNPROGRAMMED = 0xFFFF;
constexpr uint32_t BODRA_PHY_ID = 0x01410C20;
constexpr uint8_t M88_SPEC_CTRL = 16;
constexpr uint16_t M88_SPEC_CTRL_BIT3 = 1u << 3;
constexpr uint8_t SERDES_AMPLITUDE_REG = 26;
// The number written to M88_INDIRECT_ADDRESS picks the word that M88_INDIRECT_DATA then reaches,
// so the address has to be written before the data is touched.
constexpr uint8_t M88_INDIRECT_ADDRESS = 29;
constexpr uint8_t M88_INDIRECT_DATA = 30;
constexpr uint16_t VCO_SPEED_BIT8 = 1u << 8;
constexpr uint16_t VCO_SPEED_BIT11 = 1u << 11;
constexpr uint32_t BODRA_COUNTERS[] = {0x40B4, 0x40B8, 0x40BC};

// Selects the reset path, the SerDes tuning and the extra M88 control bit.
bool IsBType(const gemra_hw* hw) { return hw->mac.type == gemra_mac_bokem_b || hw->mac.type == gemra_mac_bolin_b; }
// These two types alone get the VET write and the PCI-X workaround in gemra_init_hw_bodra.
bool IsEarliest(const gemra_hw* hw) { return hw->mac.type == gemra_mac_bodra || hw->mac.type == gemra_mac_bokem; }

// Derives the port's medium from the PCI device ID alone. An ID in neither list counts as copper,
// so a new fibre or SerDes part must be added here or it gets the copper callbacks.
uint32_t MediaOf(uint16_t DeviceId)
{
    for (const uint16_t id : {0x1011, 0x1012, 0x1027, 0x107A, 0x109B}) {
        if (DeviceId == id) {
            return gemra_media_type_fiber;
        }
    }
    return DeviceId == 0x1028 || DeviceId == 0x107B ? gemra_media_type_internal_serdes : gemra_media_type_copper;
}

int32_t PhyRead(gemra_hw* hw, uint8_t reg, uint16_t* value) { return hw->phy.ops.read_reg(hw, reg, value); }
int32_t PhyWrite(gemra_hw* hw, uint8_t reg, uint16_t value) { return hw->phy.ops.write_reg(hw, reg, value); }

// Read-modify-write of one PHY register.
int32_t PhyModify(gemra_hw* hw, uint8_t reg, uint16_t clear, uint16_t set)
{
    // Bits in clear are dropped before those in set are added, so a bit named in both ends up set.
    // With value 0x0900, clear 0x0100 and set 0 the register becomes 0x0800. Nothing is written
    // when the read fails.
    uint16_t value = 0;
    const int32_t status = PhyRead(hw, reg, &value);
    return status != GEMRA_SUCCESS ? status : PhyWrite(hw, reg, static_cast<uint16_t>((value & ~clear) | set));
}

int32_t AdjustSerdesAmplitude(gemra_hw* hw)
{
    uint16_t word = 0;
    const int32_t status = gemra_read_nvm(hw, NVM_SERDES_AMPLITUDE, 1, &word);
    // A failed read returns its error, while an unprogrammed word returns success and leaves the
    // amplitude register as it was, so the caller still goes on to SetVcoSpeed.
    if (status != GEMRA_SUCCESS || word == NVM_UNPROGRAMMED) {
        return status;
    }
    // The low four bits carry the amplitude: a word of 0x1234 writes 4.
    return PhyWrite(hw, SERDES_AMPLITUDE_REG, word & 0xF);
}

// The SerDes's VCO runs at its other speed: two DSP words behind the indirect registers,
// the indirect address put back afterwards.
int32_t SetVcoSpeed(gemra_hw* hw)
{
    uint16_t saved = 0;
    int32_t status = PhyRead(hw, M88_INDIRECT_ADDRESS, &saved);
    if (status == GEMRA_SUCCESS) {
        // Word 5 loses bit 8 and word 4 gains bit 11. Each step runs only if the one before it
        // succeeded, since a data access after a failed address write would change whichever word
        // was selected before.
        status = PhyWrite(hw, M88_INDIRECT_ADDRESS, 5);
    }
    if (status == GEMRA_SUCCESS) {
        status = PhyModify(hw, M88_INDIRECT_DATA, VCO_SPEED_BIT8, 0);
    }
    if (status == GEMRA_SUCCESS) {
        status = PhyWrite(hw, M88_INDIRECT_ADDRESS, 4);
    }
    if (status == GEMRA_SUCCESS) {
        status = PhyModify(hw, M88_INDIRECT_DATA, 0, VCO_SPEED_BIT11);
    }
    if (status == GEMRA_SUCCESS) {
        status = PhyWrite(hw, M88_INDIRECT_ADDRESS, saved);
    }
    return status;
}

// bokem_b's PHY runs in class A mode when its NVM asks for it.
int32_t SetPhyMode(gemra_hw* hw)
{
    uint16_t word = 0;
    const int32_t status = gemra_read_nvm(hw, NVM_PHY_CLASS, 1, &word);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // Bit 15 asks for class A, but 0xFFFF has that bit set too, so an unprogrammed word is ruled
    // out explicitly. A word of 0x8000 switches the mode; 0x0000 and 0xFFFF leave the PHY alone
    // and count as success.
    if ((word & NVM_PHY_CLASS_A) == 0 || word == NVM_UNPROGRAMMED) {
        return GEMRA_SUCCESS;
    }
    // The address write comes first and the short-circuit keeps the data write from happening if
    // it fails. Either failure is reported as GEMRA_ERR_PHY, whatever the PHY access itself
    // returned.
    if (PhyWrite(hw, M88_INDIRECT_ADDRESS, 0x000B) != GEMRA_SUCCESS ||
        PhyWrite(hw, M88_INDIRECT_DATA, 0x8104) != GEMRA_SUCCESS) {
        return GEMRA_ERR_PHY;
    }
    // Cleared before gemra_setup_copper_link_bodra goes on to gemra_copper_link_setup_m88, so PHY
    // resets are allowed again once the mode has changed.
    hw->phy.reset_disable = false;
    return GEMRA_SUCCESS;
}

}  // namespace

int32_t gemra_init_function_pointers_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    // The family supplies three parameter steps, for MAC, NVM and PHY; the callbacks used later
    // are filled in by them.
    return gemra_install_family_steps(hw, gemra_init_mac_params_bodra, gemra_init_nvm_params_bodra,
                                      gemra_init_phy_params_bodra);
}

int32_t gemra_init_mac_params_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t media = MediaOf(hw->device_id);
    // Kept in the PHY structure because gemra_setup_fiber_serdes_link_bodra tests it later to tell
    // internal SerDes from fibre.
    hw->phy.media_type = media;
    hw->mac.mta_reg_count = 128;
    hw->mac.rar_entry_count = 15;
    gemra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = gemra_get_bus_info_pci_generic;
    ops.set_lan_id = gemra_set_lan_id_multi_port_pci;
    ops.reset_hw = gemra_reset_hw_bodra;
    ops.init_hw = gemra_init_hw_bodra;
    ops.clear_hw_cntrs = gemra_clear_hw_cntrs_bodra;
    ops.read_mac_addr = gemra_read_mac_addr_bodra;
    ops.setup_link = gemra_setup_link_generic;
    const bool copper = media == gemra_media_type_copper;
    // Fibre and SerDes share one set-up routine and one speed routine, but their link checks
    // differ, hence the three-way choice below.
    ops.setup_physical_link = copper ? gemra_setup_copper_link_bodra : gemra_setup_fiber_serdes_link_bodra;
    ops.check_for_link = copper                                ? gemra_check_for_copper_link_generic
                         : media == gemra_media_type_fiber ? gemra_check_for_fiber_link_generic
                                                           : gemra_check_for_serdes_link_generic;
    ops.get_link_up_info =
        copper ? gemra_get_speed_and_duplex_copper_generic : gemra_get_speed_and_duplex_fiber_serdes_generic;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    ops.write_vfta = gemra_write_vfta_generic;
    ops.clear_vfta = gemra_clear_vfta_generic;
    ops.id_led_init = gemra_id_led_init_generic;
    ops.setup_led = gemra_setup_led_generic;
    ops.cleanup_led = gemra_cleanup_led_generic;
    ops.led_on = gemra_led_on_generic;
    ops.led_off = gemra_led_off_generic;
    return GEMRA_SUCCESS;
}

// The EEPROM's size class: forced by the family, or EECD's size bit.
int32_t gemra_init_nvm_params_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_info& nvm = hw->nvm;
    gemra_set_microwire_params_oldest(hw);
    // Override 4 forces the large part and 3 the small one, and neither reads EECD. Any other
    // value leaves the choice to the size bit.
    const bool large = nvm.override == 4 || (nvm.override != 3 && (GEMRA_READ_REG(hw, GEMRA_EECD) & EECD_SIZE) != 0);
    // Address width and word count must agree: 8 bits reach 256 words, 6 bits reach 64.
    nvm.address_bits = large ? 8 : 6;
    nvm.word_size = large ? 256 : 64;
    nvm.ops.acquire = gemra_acquire_nvm_generic;
    nvm.ops.release = gemra_release_nvm_generic;
    nvm.ops.valid_led_default = gemra_valid_led_default_generic;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    phy.autoneg_mask = 0x2F;
    phy.addr = 1;
    phy.reset_delay_us = 10000;
    phy.type = gemra_phy_m88;
    gemra_phy_operations& ops = phy.ops;
    ops.check_polarity = gemra_check_polarity_m88;
    ops.force_speed_duplex = gemra_phy_force_speed_duplex_m88;
    ops.get_cable_length = gemra_get_cable_length_m88;
    ops.get_info = gemra_get_phy_info_m88;
    ops.read_reg = gemra_read_phy_reg_m88;
    ops.write_reg = gemra_write_phy_reg_m88;
    ops.commit = gemra_phy_sw_reset_generic;
    ops.get_cfg_done = gemra_get_cfg_done_generic;
    ops.reset = gemra_phy_hw_reset_generic;
    ops.power_up = gemra_power_up_phy_copper;
    ops.power_down = gemra_power_down_phy_copper_bodra;
    // Comes last because identifying the PHY needs the register callbacks and the PHY address set
    // above. Its result becomes the result of the whole step.
    return gemra_require_phy_id_oldest(hw, BODRA_PHY_ID);
}

// Manageability over SMBus keeps the PHY powered.
void gemra_power_down_phy_copper_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    if ((GEMRA_READ_REG(hw, GEMRA_MANC) & MANC_SMBUS_EN) == 0) {
        gemra_power_down_phy_copper(hw);
    }
}

// The second port reports the station address with its lowest bit flipped. The address is
// read before the bus information names the port, so the port is asked for first.
int32_t gemra_read_mac_addr_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->mac.ops.set_lan_id(hw);
    // bus.func is valid here only because set_lan_id has just run. On function 1 an address ending
    // in 0x10 would be reported as ending in 0x11.
    return gemra_read_station_address_oldest(hw, __func__, hw->bus.func == 1);
}

// The b types reset through device control's second address; the others through I/O space.
int32_t gemra_reset_hw_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_stop_units_oldest(hw, __func__);
    // Gives transfers already under way time to finish before the reset cuts them off.
    msec_delay(10);
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    GEMRA_DEBUG("%s: Issuing a global reset to bodra/bokem/bolin MAC\n", __func__);
    if (IsBType(hw)) {
        GEMRA_WRITE_REG(hw, REG_CTRL_DUP, ctrl | GEMRA_FAMILY_CTRL_RST);
    } else {
        gemra_write_reg_io(hw->back, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_RST);
    }
    // The MAC needs this pause after the reset before its registers are used again; the MANC
    // update below is the first access.
    msec_delay(5);
    GEMRA_WRITE_REG(hw, GEMRA_MANC, GEMRA_READ_REG(hw, GEMRA_MANC) & ~MANC_ARP_EN);
    // The reset returns registers to their defaults, so interrupts are masked again. The ICR read
    // that follows is made for its effect, which is to drop pending causes; its value is not used.
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, GEMRA_FAMILY_ICR);
    return GEMRA_SUCCESS;
}

int32_t gemra_init_hw_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    // A failure here is only logged, since the port can work without its identification LED.
    if (gemra_id_led_init(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error initializing identification LED\n", __func__);
    }
    GEMRA_DEBUG("%s: Initializing the IEEE VLAN\n", __func__);
    if (IsEarliest(hw)) {
        GEMRA_WRITE_REG(hw, GEMRA_FAMILY_VET, 0);
    }
    gemra_clear_vfta(hw);
    // Filters are put into a known state before the link is brought up: VLAN table, then receive
    // addresses, then multicast table.
    gemra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    gemra_zero_mta_oldest(hw, __func__, true);
    if (IsEarliest(hw)) {
        gemra_pcix_mmrbc_workaround_generic(hw);
    }
    // The status is held back and returned at the end, so the descriptor control and the counters
    // are set up even when the link set-up fails.
    const int32_t status = gemra_setup_link(hw);
    // An old value of 0x00040000 becomes 0x01010000: the threshold field and the granularity bit
    // are cleared, then set to 1 each. Bits outside them are kept.
    const uint32_t txdctl = GEMRA_READ_REG(hw, REG_TXDCTL) & ~(TXDCTL_WTHRESH_MASK | TXDCTL_GRAN);
    GEMRA_WRITE_REG(hw, REG_TXDCTL, txdctl | TXDCTL_WTHRESH_1 | TXDCTL_GRAN);
    // Runs after the link set-up so that events counted during it do not stay in the statistics.
    gemra_clear_hw_cntrs_bodra(hw);
    if (hw->device_id == 0x1099 || hw->device_id == 0x10B5) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) | CTRL_EXT_RO_DIS);
    }
    return status;
}

void gemra_clear_hw_cntrs_bodra(gemra_hw* hw)
{
    // The counters clear when read, so the values are thrown away. The bofel family calls this
    // function as well, and a register added here is read on its parts too.
    GEMRA_TRACE();
    gemra_clear_hw_cntrs_base_generic(hw);
    gemra_read_counters_oldest(hw, GEMRA_COUNTERS_OLDEST);
    gemra_read_counters_oldest(hw, GEMRA_COUNTERS_BOHAK);
    gemra_read_counters_oldest(hw, BODRA_COUNTERS);
}

int32_t gemra_setup_fiber_serdes_link_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    // Fibre ports and the other MAC types skip the tuning. For b-type SerDes ports both PHY
    // adjustments must succeed before the generic set-up starts the link.
    if (IsBType(hw) && hw->phy.media_type == gemra_media_type_internal_serdes) {
        int32_t status = AdjustSerdesAmplitude(hw);
        if (status == GEMRA_SUCCESS) {
            status = SetVcoSpeed(hw);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return gemra_setup_fiber_serdes_link_generic(hw);
}

int32_t gemra_setup_copper_link_bodra(gemra_hw* hw)
{
    GEMRA_TRACE();
    // SLU is set while forced speed and duplex are cleared, so the MAC follows what the PHY
    // resolves instead of a fixed setting left from before.
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_SLU;
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~(GEMRA_FAMILY_CTRL_FRCSPD | GEMRA_FAMILY_CTRL_FRCDPX));
    int32_t status = GEMRA_SUCCESS;
    // The class A switch comes before the M88 set-up, which then works on a PHY already in its
    // final mode. A failure at any step skips the later ones and is returned.
    if (hw->mac.type == gemra_mac_bokem_b) {
        status = SetPhyMode(hw);
    }
    if (status == GEMRA_SUCCESS && IsBType(hw)) {
        status = PhyModify(hw, M88_SPEC_CTRL, 0, M88_SPEC_CTRL_BIT3);
    }
    if (status == GEMRA_SUCCESS) {
        status = gemra_copper_link_setup_m88(hw);
    }
    return status != GEMRA_SUCCESS ? status : gemra_setup_copper_link_generic(hw);
}
