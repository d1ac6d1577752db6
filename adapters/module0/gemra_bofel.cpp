// The bofel and bomov family of the `gemra` layer: single-port copper MACs with an internal
// wosk PHY and an SPI or Microwire EEPROM. Its tables and parameters, the wosk cable length
// from the AGC codes, copper link set-up and check, LEDs, D3 LPLU, resets and hardware
// initialisation, and the first revisions' PHY workarounds: the initialisation script, the
// DSP and FFE changes after a link change, the long-link-loss workaround and the transmit
// FIFO workaround.
#include <array>
#include <utility>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_families_i.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {

constexpr uint32_t CTRL_PHY_RST = 1u << 31;
constexpr uint32_t TCTL_EN = 1u << 1;
constexpr uint32_t EECD_ADDR_BITS = 1u << 10;
constexpr uint32_t EECD_TYPE_SPI = 1u << 13;
constexpr uint32_t MANC_SMBUS_EN = 1u << 0;
constexpr uint32_t MANC_ARP_EN = 1u << 13;
constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t LEDCTL_LED1_MASK = 0xFu << 8;
constexpr uint32_t LEDCTL_ACTIVITY = 0x07000300;
constexpr uint32_t REG_PBA = 0x1000;
constexpr uint32_t REG_TXDCTL = 0x3828;
// Bits 16 to 21 and bit 24, the fields that TXDCTL_SET then fills with 1 each.
constexpr uint32_t TXDCTL_CLEARED = 0x3Fu << 16 | 1u << 24;
constexpr uint32_t TXDCTL_SET = 0x01010000;
constexpr uint32_t REG_TDH = 0x3810;
constexpr uint32_t REG_TDT = 0x3818;
constexpr uint32_t REG_TDFH = 0x3410;
constexpr uint32_t REG_TDFT = 0x3418;
constexpr uint32_t REG_TDFHS = 0x3420;
constexpr uint32_t REG_TDFTS = 0x3428;
constexpr uint16_t NVM_SIZE_WORD = 0x12;
constexpr uint32_t WOSK_PHY_ID = 0x02A80380;

constexpr uint32_t PHY_CONTROL = 0;
constexpr uint32_t PHY_PARTNER_ABILITY = 5;
constexpr uint16_t PARTNER_10_FULL = 1u << 6;
constexpr uint16_t PARTNER_100_FULL = 1u << 8;
constexpr uint32_t PHY_EXPANSION = 6;
constexpr uint16_t EXPANSION_PARTNER_AUTONEG = 1u << 0;
constexpr uint16_t EXPANSION_PARALLEL_FAULT = 1u << 4;
constexpr uint32_t PHY_1000T_STATUS = 10;
constexpr uint32_t WOSK_GMII_FIFO = 20;
constexpr uint16_t GMII_FIFO_FLEX_SPEED = 1u << 4;
constexpr uint16_t GMII_FIFO_SPEED = 1u << 5;
// One register for each of the four wire pairs; AGC_VALUES lists the matching result registers in
// the same order.
constexpr uint32_t AGC_PARAMS[] = {0x1171, 0x1271, 0x1471, 0x1871};
constexpr uint32_t AGC_VALUES[] = {0x1172, 0x1272, 0x1472, 0x1872};
constexpr uint16_t AGC_EDAC_MASK = 0xC000;
constexpr uint16_t AGC_EDAC_SIGN_EXT = 0x8000;
constexpr uint32_t AGC_CODE_SHIFT = 7;
// A code of 127 or more is rejected as unusable, so an accepted code lies between 1 and 126 and an
// average of such codes stays inside the 128-entry table.
constexpr uint32_t AGC_CODE_LIMIT = 127;
constexpr uint32_t DSP_RESET = 0x1F33;
constexpr uint32_t DSP_FFE = 0x1F35;
constexpr uint16_t DSP_FFE_DEFAULT = 0x002A;
constexpr uint16_t DSP_FFE_ACTIVE = 0x0069;
constexpr uint32_t TRANSMITTER_CONTROL = 0x2F5B;
constexpr uint16_t TRANSMITTER_OFF = 0x0003;
constexpr uint32_t ANALOG_FUSE_STATUS = 0x20D0;
constexpr uint32_t SPARE_FUSE_STATUS = 0x20D1;
constexpr uint16_t SPARE_FUSE_IN_USE = 1u << 8;
constexpr uint32_t FUSE_CONTROL = 0x20DC;
constexpr uint32_t FUSE_BYPASS = 0x20DE;
constexpr uint16_t FORCE_1000 = 0x0140;
// In the standard PHY control register this sets autonegotiation enable (bit 12) and restart (bit
// 9), which undoes FORCE_1000.
constexpr uint16_t RESTART_AUTONEG = 0x3300;
// Compared with min_cable_length, which is the table entry less 10, so the long-cable branch
// starts at a table entry of 60 metres.
constexpr uint16_t MIN_LONG_CABLE = 50;
constexpr uint32_t FIFO_HEADER = 16;
constexpr uint32_t FIFO_RESET_THRESHOLD = 1024;
constexpr uint32_t FIFO_SLACK = 992;

// DSP_ENABLED permits the long-cable change, DSP_ACTIVATED records that it is in the PHY and must
// be undone when the link drops, and DSP_DISABLED keeps it from being made.
enum : uint32_t { DSP_DISABLED = 0, DSP_ENABLED = 1, DSP_ACTIVATED = 2 };
// FFE_ENABLED is the default setting and doubles as the precondition for the idle-error test;
// FFE_ACTIVE means DSP_FFE holds the other value.
enum : uint32_t { FFE_ENABLED = 0, FFE_ACTIVE = 1 };

// The cable length in metres by the averaged AGC code: (last code, metres) runs.
constexpr std::pair<uint8_t, uint16_t> CABLE_RUNS[] = {{16, 5},  {23, 10}, {28, 20},  {35, 25},  {39, 30},
                                                       {48, 40}, {55, 50}, {64, 60},  {70, 70},  {76, 80},
                                                       {85, 90}, {99, 100}, {117, 110}, {127, 120}};
constexpr std::array<uint16_t, 128> CableTable()
{
    // Expands the runs at compile time. The index carries over from run to run, so code 17 starts
    // the 10 metre run right after 16. The runs must ascend and end at 127, or entries at the end
    // would stay 0.
    std::array<uint16_t, 128> table{};
    uint32_t index = 0;
    for (const auto& [last, metres] : CABLE_RUNS) {
        for (; index <= last; index++) {
            table[index] = metres;
        }
    }
    return table;
}

// Types 9 and 11 are the first silicon revisions, 9 and 10 reset through I/O space.
bool FirstRevision(const gemra_hw* hw) { return hw->mac.type == gemra_mac_bofel || hw->mac.type == gemra_mac_bomov; }
// bofel is in both groups and bomov is not in this one, so the two tests cannot replace each
// other.
bool ResetThroughIo(const gemra_hw* hw) { return hw->mac.type == gemra_mac_bofel || hw->mac.type == gemra_mac_bofel_b; }
// Guards the FFE and DSP accessors. Function is the caller's name, used in the debug message.
bool OnWosk(gemra_hw* hw, const char* Function)
{
    if (hw->phy.type == gemra_phy_wosk) {
        return true;
    }
    GEMRA_DEBUG("%s: Supported only on WOSK (Rev 1) PHY.\n", Function);
    return false;
}
gemra_dev_spec_bofel& Spec(gemra_hw* hw) { return hw->dev_spec.bofel; }

int32_t Read(gemra_hw* hw, uint32_t reg, uint16_t* value) { return hw->phy.ops.read_reg(hw, reg, value); }
int32_t Write(gemra_hw* hw, uint32_t reg, uint16_t value) { return hw->phy.ops.write_reg(hw, reg, value); }
int32_t Modify(gemra_hw* hw, uint32_t reg, uint16_t clear, uint16_t set)
{
    // The same rule as a register update elsewhere in the layer: clear first, then set, and no
    // write after a failed read.
    uint16_t value = 0;
    const int32_t status = Read(hw, reg, &value);
    return status != GEMRA_SUCCESS ? status : Write(hw, reg, static_cast<uint16_t>((value & ~clear) | set));
}

void SetActivityLed(gemra_hw* hw)
{
    // The four LED1 bits are cleared before the new mode goes in, while the upper bits of
    // LEDCTL_ACTIVITY are simply added. 0x00000C02 becomes 0x07000302.
    const uint32_t ledctl = GEMRA_READ_REG(hw, REG_LEDCTL) & ~LEDCTL_LED1_MASK;
    GEMRA_WRITE_REG(hw, REG_LEDCTL, ledctl | LEDCTL_ACTIVITY);
}

// A DSP change with the transmitter off and the PHY forced to 1000 Mb/s, autonegotiation
// restarted afterwards and the transmitter put back.
template <typename CHANGE>
int32_t WithTransmitterOff(gemra_hw* hw, CHANGE Change)
{
    // The old transmitter value is read first because it is the last thing written back. Change
    // has to return a status, and autonegotiation is restarted only if that is success.
    uint16_t saved = 0;
    int32_t status = Read(hw, TRANSMITTER_CONTROL, &saved);
    if (status == GEMRA_SUCCESS) {
        status = Write(hw, TRANSMITTER_CONTROL, TRANSMITTER_OFF);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // Lets the transmitter go quiet before the PHY is forced to 1000 Mb/s.
    msec_delay(20);
    status = Write(hw, PHY_CONTROL, FORCE_1000);
    if (status == GEMRA_SUCCESS) {
        status = Change();
    }
    if (status == GEMRA_SUCCESS) {
        status = Write(hw, PHY_CONTROL, RESTART_AUTONEG);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // Gives the restarted autonegotiation time to begin before the transmitter returns.
    msec_delay(20);
    return Write(hw, TRANSMITTER_CONTROL, saved);
}

int32_t DspAfterLinkUp(gemra_hw* hw)
{
    uint16_t speed = 0;
    uint16_t duplex = 0;
    int32_t status = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error getting link speed and duplex\n", "gemra_config_dsp_after_link_change_bofel");
        return status;
    }
    // The AGC and FFE changes concern gigabit operation, so slower links leave both states as they
    // are.
    if (speed != 1000) {
        return GEMRA_SUCCESS;
    }
    // Refreshes min_cable_length, on which both decisions below depend; without it they would use
    // the length of an earlier cable.
    status = hw->phy.ops.get_cable_length(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    gemra_dev_spec_bofel& spec = Spec(hw);
    // Done once per link: the state moves on to DSP_ACTIVATED only after all four registers were
    // changed, so a failure part way leaves it at DSP_ENABLED.
    if (spec.dsp_config == DSP_ENABLED && hw->phy.min_cable_length >= MIN_LONG_CABLE) {
        for (const uint32_t reg : AGC_PARAMS) {
            if ((status = Modify(hw, reg, AGC_EDAC_MASK, 0)) != GEMRA_SUCCESS) {
                return status;
            }
        }
        spec.dsp_config = DSP_ACTIVATED;
    }
    // A long cable needs no idle-error test, and neither does a PHY whose FFE has already been
    // switched.
    if (spec.ffe_config != FFE_ENABLED || hw->phy.min_cable_length >= MIN_LONG_CABLE) {
        return GEMRA_SUCCESS;
    }
    // Excessive idle errors on a short cable: the FFE takes its other setting.
    uint16_t idle = 0;
    // This first value is not counted. The idle error count clears when read, so the read discards
    // errors gathered before the test.
    if ((status = Read(hw, PHY_1000T_STATUS, &idle)) != GEMRA_SUCCESS) {
        return status;
    }
    uint32_t errors = 0;
    // The limit is worked out again each round: a clean link is released after 20 rounds of about
    // 1 ms, but a single error extends the test to 100. Three errors in round 4 and three more in
    // round 30 make 6, which is above 5 and switches the FFE.
    for (uint32_t round = 0; round < (errors != 0 ? 100u : 20u); round++) {
        usec_delay(1000);
        if ((status = Read(hw, PHY_1000T_STATUS, &idle)) != GEMRA_SUCCESS) {
            return status;
        }
        // The idle error count is the low byte of the status register; the upper bits are status
        // flags and must not be added.
        errors += idle & 0xFF;
        if (errors > 5) {
            spec.ffe_config = FFE_ACTIVE;
            return Write(hw, DSP_FFE, DSP_FFE_ACTIVE);
        }
    }
    return GEMRA_SUCCESS;
}

int32_t DspAfterLinkDown(gemra_hw* hw)
{
    gemra_dev_spec_bofel& spec = Spec(hw);
    int32_t status = GEMRA_SUCCESS;
    // Undoes what DspAfterLinkUp changed, so the next link starts from the default DSP settings.
    // Links on which nothing was changed cost no register access here.
    if (spec.dsp_config == DSP_ACTIVATED) {
        status = WithTransmitterOff(hw, [&] {
            for (const uint32_t reg : AGC_PARAMS) {
                // Both top bits are cleared and bit 15 set again: 0xC123 becomes 0x8123. The first
                // failing register ends the loop, and WithTransmitterOff passes its error on.
                if (const int32_t s = Modify(hw, reg, AGC_EDAC_MASK, AGC_EDAC_SIGN_EXT); s != GEMRA_SUCCESS) {
                    return s;
                }
            }
            return GEMRA_SUCCESS;
        });
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        // Back to DSP_ENABLED, not DSP_DISABLED, so that the next long cable can activate the
        // change again.
        spec.dsp_config = DSP_ENABLED;
    }
    if (spec.ffe_config == FFE_ACTIVE) {
        // A separate pass through WithTransmitterOff: when both changes were active, the
        // transmitter is switched off and on twice.
        status = WithTransmitterOff(hw, [&] { return Write(hw, DSP_FFE, DSP_FFE_DEFAULT); });
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        spec.ffe_config = FFE_ENABLED;
    }
    return GEMRA_SUCCESS;
}

// The analog fuses of the second bomov revision's PHY are trimmed in software unless a
// spare fuse is in use.
void TrimAnalogFuses(gemra_hw* hw)
{
    uint16_t spare = 0;
    // An unreadable spare fuse register is treated like a fuse in use, and the trim is left out.
    if (Read(hw, SPARE_FUSE_STATUS, &spare) != GEMRA_SUCCESS || (spare & SPARE_FUSE_IN_USE) != 0) {
        return;
    }
    uint16_t fuses = 0;
    Read(hw, ANALOG_FUSE_STATUS, &fuses);
    // Bits 4 to 6 hold the coarse value and bits 7 to 11 the fine one. Both stay in place, so one
    // coarse step is 0x10 and one fine step is 0x80.
    uint16_t coarse = fuses & 0x0070;
    uint16_t fine = fuses & 0x0F80;
    // Above 0x40 both values drop by one step. Fuses of 0x3A50 give coarse 0x50 and fine 0xA00,
    // which become 0x40 and 0x980, and 0x39C0 is written.
    if (coarse > 0x40) {
        coarse = static_cast<uint16_t>(coarse - 0x10);
        fine = static_cast<uint16_t>(fine - 0x80);
    } else if (coarse == 0x40) {
        // At exactly 0x40 the coarse value stays and the fine value drops by ten steps.
        fine = static_cast<uint16_t>(fine - 0x500);
    }
    // The second mask on fine keeps a borrow from the subtraction out of the top four bits, which
    // are carried over from the fuses. The bypass is written afterwards, when the control value is
    // in place.
    Write(hw, FUSE_CONTROL, static_cast<uint16_t>((fuses & 0xF000) | coarse | (fine & 0x0F80)));
    Write(hw, FUSE_BYPASS, 0x0002);
}

// Room a packet takes in the transmit FIFO: its length plus a 16-byte header, rounded up to a
// multiple of 16. 1514 gives 1536 and 60 gives 80.
uint32_t FifoLength(uint32_t PacketLength) { return (PacketLength + FIFO_HEADER + 15) & ~15u; }

}  // namespace

int32_t gemra_init_function_pointers_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_install_family_steps(hw, gemra_init_mac_params_bofel, gemra_init_nvm_params_bofel,
                                      gemra_init_phy_params_bofel);
}

int32_t gemra_init_mac_params_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->phy.media_type = gemra_media_type_copper;
    hw->mac.mta_reg_count = 128;
    hw->mac.rar_entry_count = 15;
    hw->mac.asf_firmware_present = true;
    gemra_mac_operations& ops = hw->mac.ops;
    ops.get_bus_info = gemra_get_bus_info_pci_generic;
    ops.set_lan_id = gemra_set_lan_id_single_port;
    ops.reset_hw = gemra_reset_hw_bofel;
    ops.init_hw = gemra_init_hw_bofel;
    ops.setup_link = gemra_setup_link_generic;
    ops.setup_physical_link = gemra_setup_copper_link_bofel;
    ops.check_for_link = gemra_check_for_link_bofel;
    ops.get_link_up_info = gemra_get_link_up_info_bofel;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    ops.write_vfta = gemra_write_vfta_generic;
    ops.clear_vfta = gemra_clear_vfta_generic;
    ops.id_led_init = gemra_id_led_init_generic;
    ops.led_on = gemra_led_on_generic;
    ops.led_off = gemra_led_off_generic;
    ops.setup_led = gemra_setup_led_bofel;
    ops.cleanup_led = gemra_cleanup_led_bofel;
    ops.clear_hw_cntrs = gemra_clear_hw_cntrs_bofel;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    nvm.ops.acquire = gemra_acquire_nvm_generic;
    nvm.ops.release = gemra_release_nvm_generic;
    nvm.ops.update = gemra_update_nvm_checksum_generic;
    nvm.ops.valid_led_default = gemra_valid_led_default_generic;
    nvm.ops.validate = gemra_validate_nvm_checksum_generic;
    // Overrides 1 and 2 force SPI, 0 lets EECD decide, and every other value means Microwire.
    const bool spi = nvm.override == 1 || nvm.override == 2 || (nvm.override == 0 && (eecd & EECD_TYPE_SPI) != 0);
    if (!spi) {
        // Taken from EECD whatever the override says; for a Microwire part the override selects
        // just the type.
        const bool large = (eecd & EECD_ADDR_BITS) != 0;
        nvm.type = gemra_nvm_eeprom_microwire;
        nvm.opcode_bits = 3;
        nvm.delay_usec = 50;
        nvm.address_bits = large ? 8 : 6;
        nvm.word_size = large ? 256 : 64;
        nvm.ops.read = gemra_read_nvm_microwire;
        nvm.ops.write = gemra_write_nvm_microwire;
        return GEMRA_SUCCESS;
    }
    // Override 2 is the wide SPI part and 1 the narrow one; with 0 the address bit of EECD tells
    // them apart.
    const bool wide = nvm.override == 2 || (nvm.override == 0 && (eecd & EECD_ADDR_BITS) != 0);
    nvm.type = gemra_nvm_eeprom_spi;
    nvm.address_bits = wide ? 16 : 8;
    nvm.page_size = wide ? 32 : 8;
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    nvm.ops.read = gemra_read_nvm_spi;
    nvm.ops.write = gemra_write_nvm_spi;
    // The size word names the part's size once the first 64 words can be read.
    nvm.word_size = 64;
    uint16_t size = 0;
    const int32_t status = gemra_read_nvm(hw, NVM_SIZE_WORD, 1, &size);
    // Bits 10 to 12 of the size word. A word of 0x0C00 gives 3 and so 1 << 10, or 1024 words; the
    // largest value, 7, gives 16384 and still fits 16 bits. Zero keeps the 64 words set above.
    const uint32_t exponent = (size >> 10) & 0x7;
    if (status == GEMRA_SUCCESS && exponent != 0) {
        nvm.word_size = static_cast<uint16_t>(1u << (exponent + 7));
    }
    return status;
}

int32_t gemra_init_phy_params_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    phy.addr = 1;
    phy.autoneg_mask = 0x2F;
    phy.reset_delay_us = 10000;
    phy.type = gemra_phy_wosk;
    gemra_phy_operations& ops = phy.ops;
    ops.check_polarity = gemra_check_polarity_wosk;
    ops.force_speed_duplex = gemra_phy_force_speed_duplex_wosk;
    ops.get_info = gemra_get_phy_info_wosk;
    ops.read_reg = gemra_read_phy_reg_wosk;
    ops.write_reg = gemra_write_phy_reg_wosk;
    ops.get_cable_length = gemra_get_cable_length_wosk_bofel;
    ops.get_cfg_done = gemra_get_cfg_done_generic;
    ops.reset = gemra_phy_hw_reset_bofel;
    ops.set_d3_lplu_state = gemra_set_d3_lplu_state_bofel;
    ops.power_up = gemra_power_up_phy_copper;
    ops.power_down = gemra_power_down_phy_copper_bofel;
    // The PHY is identified through read_reg, so the callbacks and the address must be set by now.
    return gemra_require_phy_id_oldest(hw, WOSK_PHY_ID);
}

int32_t gemra_get_cable_length_wosk_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    static constexpr std::array<uint16_t, 128> TABLE = CableTable();
    uint32_t sum = 0;
    // Above any accepted code, so the first pair always replaces it.
    uint32_t smallest = 128;
    for (const uint32_t reg : AGC_VALUES) {
        uint16_t value = 0;
        const int32_t status = Read(hw, reg, &value);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        // The code sits in the upper nine bits. One pair without a usable code fails the whole
        // measurement, and the lengths from the last good one stay in place.
        const uint32_t code = value >> AGC_CODE_SHIFT;
        if (code == 0 || code >= AGC_CODE_LIMIT) {
            return GEMRA_ERR_PHY;
        }
        sum += code;
        smallest = code < smallest ? code : smallest;
    }
    // A sum of 200 or more averages all four pairs; below that the smallest code is left out as a
    // likely outlier. Codes 40, 42, 44 and 46 sum to 172, so the index is (172 - 40) / 3 = 44, a
    // table entry of 40 metres.
    const uint32_t index = sum >= 200 ? sum / 4 : (sum - smallest) / 3;
    const uint16_t entry = TABLE[index];
    // The result is a range of 10 metres either side, with the lower end held at 0: entry 40 gives
    // 30 to 50, entry 5 gives 0 to 15 and a middle of 7.
    hw->phy.min_cable_length = entry > 10 ? static_cast<uint16_t>(entry - 10) : 0;
    hw->phy.max_cable_length = static_cast<uint16_t>(entry + 10);
    hw->phy.cable_length = static_cast<uint16_t>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
    return GEMRA_SUCCESS;
}

int32_t gemra_setup_copper_link_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_SLU;
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~(GEMRA_FAMILY_CTRL_FRCSPD | GEMRA_FAMILY_CTRL_FRCDPX));
    hw->phy.reset_disable = false;
    // First revisions start with the long-cable DSP change off and the MDI pinout fixed; the
    // others start with the change permitted. This also discards a DSP_ACTIVATED state left from
    // before.
    if (FirstRevision(hw)) {
        Spec(hw).dsp_config = DSP_DISABLED;
        hw->phy.mdix = GEMRA_MDIX_MDI;
    } else {
        Spec(hw).dsp_config = DSP_ENABLED;
    }
    const int32_t status = gemra_copper_link_setup_wosk(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // With autonegotiation the FFE state returns to its default, so DspAfterLinkUp measures the
    // idle errors again on the new link.
    if (hw->mac.autoneg && Spec(hw).ffe_config == FFE_ACTIVE) {
        Spec(hw).ffe_config = FFE_ENABLED;
    }
    SetActivityLed(hw);
    return gemra_setup_copper_link_generic(hw);
}

// The second revisions keep their D3 LPLU in the GMII FIFO register's flexible-speed bit.
int32_t gemra_set_d3_lplu_state_bofel(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    if (FirstRevision(hw)) {
        return gemra_set_d3_lplu_state_generic(hw, active);
    }
    return gemra_set_d3_lplu_state_in(hw, active, WOSK_GMII_FIFO, GMII_FIFO_FLEX_SPEED);
}

void gemra_power_down_phy_copper_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    if ((GEMRA_READ_REG(hw, GEMRA_MANC) & MANC_SMBUS_EN) == 0) {
        gemra_power_down_phy_copper(hw);
    }
}

int32_t gemra_setup_led_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t data = 0;
    int32_t status = Read(hw, WOSK_GMII_FIFO, &data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The whole register is kept, not just the bit cleared below, because gemra_cleanup_led_bofel
    // writes it back as it was. Every set-up therefore needs its clean-up before the next one, or
    // the saved value would already lack the bit.
    Spec(hw).spd_default = data;
    status = Write(hw, WOSK_GMII_FIFO, static_cast<uint16_t>(data & ~GMII_FIFO_SPEED));
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // LEDCTL is changed only after the PHY write succeeded, so a failure leaves the LED pins in
    // normal use.
    GEMRA_WRITE_REG(hw, REG_LEDCTL, hw->mac.ledctl_mode1);
    return GEMRA_SUCCESS;
}

int32_t gemra_cleanup_led_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    const int32_t status = Write(hw, WOSK_GMII_FIFO, Spec(hw).spd_default);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_WRITE_REG(hw, REG_LEDCTL, hw->mac.ledctl_default);
    return GEMRA_SUCCESS;
}

// A downshifted link may have resolved half duplex: the partner's abilities say.
int32_t gemra_get_link_up_info_bofel(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    GEMRA_TRACE();
    int32_t status = gemra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    // Without a downshift the MAC's own result stands and no PHY register is read.
    if (status != GEMRA_SUCCESS || !hw->phy.speed_downgraded) {
        return status;
    }
    uint16_t expansion = 0;
    if ((status = Read(hw, PHY_EXPANSION, &expansion)) != GEMRA_SUCCESS) {
        return status;
    }
    // A partner that does not autonegotiate cannot announce its duplex, so half duplex is assumed.
    if ((expansion & EXPANSION_PARTNER_AUTONEG) == 0) {
        *duplex = 1;
        return GEMRA_SUCCESS;
    }
    uint16_t partner = 0;
    if ((status = Read(hw, PHY_PARTNER_ABILITY, &partner)) != GEMRA_SUCCESS) {
        return status;
    }
    // Half duplex is reported when the partner does not offer full duplex at the resolved speed.
    // At 100 with abilities 0x0080 bit 8 is missing, so duplex becomes 1; other speeds keep the
    // generic result.
    if ((*speed == 100 && (partner & PARTNER_100_FULL) == 0) || (*speed == 10 && (partner & PARTNER_10_FULL) == 0)) {
        *duplex = 1;
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_check_for_link_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    // The flag stands for a link change not yet handled; while it is clear, polling costs no PHY
    // access.
    if (!hw->mac.get_link_status) {
        return GEMRA_SUCCESS;
    }
    bool link = false;
    int32_t status = gemra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (!link) {
        // The flag stays set, so the next call looks for the link again. The DSP settings made for
        // the lost link are taken back meanwhile.
        return gemra_config_dsp_after_link_change_bofel(hw, false);
    }
    hw->mac.get_link_status = false;
    gemra_check_downshift_generic(hw);
    // With forced speed there is nothing negotiated to apply. The link is up and the flag already
    // cleared when GEMRA_ERR_CONFIG is returned, so the caller should not read it as a lost link.
    if (!hw->mac.autoneg) {
        return GEMRA_ERR_CONFIG;
    }
    // Its status is not used: a failed DSP adjustment must not keep the collision distance and
    // flow control from being set.
    gemra_config_dsp_after_link_change_bofel(hw, true);
    gemra_config_collision_dist(hw);
    status = gemra_config_fc_after_link_up_generic(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error configuring flow control\n", __func__);
    }
    return status;
}

int32_t gemra_config_dsp_after_link_change_bofel(gemra_hw* hw, bool link_up)
{
    GEMRA_TRACE();
    return link_up ? DspAfterLinkUp(hw) : DspAfterLinkDown(hw);
}

int32_t gemra_phy_init_script_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    // Off unless gemra_init_script_state_bofel switched it on, and then this function does nothing
    // and reports success.
    if (!Spec(hw).phy_init_script) {
        return GEMRA_SUCCESS;
    }
    msec_delay(20);
    uint16_t saved = 0;
    const int32_t status = Read(hw, TRANSMITTER_CONTROL, &saved);
    // The script writes run with the transmitter off and the PHY forced to 1000 Mb/s, the same
    // frame that WithTransmitterOff builds around a DSP change.
    Write(hw, TRANSMITTER_CONTROL, TRANSMITTER_OFF);
    msec_delay(20);
    Write(hw, PHY_CONTROL, FORCE_1000);
    msec_delay(5);
    static constexpr std::pair<uint32_t, uint16_t> FIRST_REVISION_SCRIPT[] = {
        {0x1F95, 0x0001}, {0x1F71, 0xBD21}, {0x1F79, 0x0018}, {0x1F30, 0x1600}, {0x1F31, 0x0014},
        {0x1F32, 0x161C}, {0x1F94, 0x0003}, {0x1F96, 0x003F}, {0x2010, 0x0008}};
    static constexpr std::pair<uint32_t, uint16_t> SECOND_REVISION_SCRIPT[] = {{0x1F73, 0x0099}};
    if (FirstRevision(hw)) {
        for (const auto& [reg, value] : FIRST_REVISION_SCRIPT) {
            Write(hw, reg, value);
        }
    } else {
        for (const auto& [reg, value] : SECOND_REVISION_SCRIPT) {
            Write(hw, reg, value);
        }
    }
    // Order matters: autonegotiation is restarted first, and the transmitter gets its old value
    // back 20 ms later.
    Write(hw, PHY_CONTROL, RESTART_AUTONEG);
    msec_delay(20);
    Write(hw, TRANSMITTER_CONTROL, saved);
    // Tied to the one type gemra_mac_bomov, and done after the transmitter has been restored.
    if (hw->mac.type == gemra_mac_bomov) {
        TrimAnalogFuses(hw);
    }
    return status;
}

void gemra_init_script_state_bofel(gemra_hw* hw, bool state)
{
    GEMRA_TRACE();
    // Depends on phy.type, so it has an effect only after gemra_init_phy_params_bofel has run.
    if (hw->phy.type != gemra_phy_wosk) {
        GEMRA_DEBUG("%s: Initialization script not necessary.\n", __func__);
        return;
    }
    Spec(hw).phy_init_script = state;
}

void gemra_get_ffe_config_bofel(gemra_hw* hw, uint32_t* config)
{
    GEMRA_TRACE();
    // On another PHY *config is left untouched, so the caller should give it a value beforehand.
    if (OnWosk(hw, __func__)) {
        *config = Spec(hw).ffe_config;
    }
}

void gemra_set_ffe_config_bofel(gemra_hw* hw, uint32_t config)
{
    GEMRA_TRACE();
    if (OnWosk(hw, __func__)) {
        // Changes the recorded state alone, not the PHY. Setting FFE_ACTIVE makes the next link
        // loss write DSP_FFE_DEFAULT.
        Spec(hw).ffe_config = config;
    }
}

void gemra_get_dsp_config_bofel(gemra_hw* hw, uint32_t* config)
{
    GEMRA_TRACE();
    if (OnWosk(hw, __func__)) {
        *config = Spec(hw).dsp_config;
    }
}

void gemra_set_dsp_config_bofel(gemra_hw* hw, uint32_t config)
{
    GEMRA_TRACE();
    if (OnWosk(hw, __func__)) {
        // The value is stored unchecked and must be one of the DSP_ constants, since the
        // link-change code compares against those.
        Spec(hw).dsp_config = config;
    }
}

int32_t gemra_reset_hw_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_stop_units_oldest(hw, __func__);
    // The reset empties the FIFO, so the position tracked in software starts again at 0.
    Spec(hw).tx_fifo_head = 0;
    msec_delay(10);
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    // These parts get a PHY reset of their own before the MAC reset. The flush pushes the write
    // out to the device, so the 5 ms really start after the reset began.
    if (FirstRevision(hw)) {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | CTRL_PHY_RST);
        GEMRA_WRITE_FLUSH(hw);
        msec_delay(5);
    }
    GEMRA_DEBUG("%s: Issuing a global reset to bofel/bomov MAC\n", __func__);
    if (ResetThroughIo(hw)) {
        gemra_write_reg_io(hw->back, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_RST);
    } else {
        GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_RST);
    }
    // The MAC must come out of the reset before MANC and the PHY are accessed again.
    msec_delay(20);
    GEMRA_WRITE_REG(hw, GEMRA_MANC, GEMRA_READ_REG(hw, GEMRA_MANC) & ~MANC_ARP_EN);
    // The PHY reset above wiped the script's registers and the reset restored the LED defaults, so
    // both are applied again. Other types were not given a PHY reset here and need neither.
    if (FirstRevision(hw)) {
        gemra_phy_init_script_bofel(hw);
        SetActivityLed(hw);
    }
    GEMRA_DEBUG("%s: Masking off all interrupts\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, GEMRA_FAMILY_ICR);
    return GEMRA_SUCCESS;
}

int32_t gemra_phy_hw_reset_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    const int32_t status = gemra_phy_hw_reset_generic(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // A PHY reset loses the script's settings, so they are replayed every time, on second
    // revisions too. The result is not used, and a failing script does not turn the reset into a
    // failure.
    gemra_phy_init_script_bofel(hw);
    if (FirstRevision(hw)) {
        SetActivityLed(hw);
    }
    return GEMRA_SUCCESS;
}

int32_t gemra_init_hw_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (gemra_id_led_init(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error initializing identification LED\n", __func__);
    }
    // Records the GMII FIFO register that gemra_cleanup_led_bofel writes back. Here a PHY failure
    // ends the initialisation, unlike the LED failure above.
    int32_t status = Read(hw, WOSK_GMII_FIFO, &Spec(hw).spd_default);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint32_t pba = GEMRA_READ_REG(hw, REG_PBA);
    // The low half of PBA gives the start and the high half the size in kilobytes. 0x000A0030
    // yields a start of 0x30 << 7 = 6144 and a size of 10 * 1024 = 10240. The FIFO workaround
    // relies on both, so it must not run before this function.
    Spec(hw).tx_fifo_start = (pba & 0xFFFF) << 7;
    Spec(hw).tx_fifo_size = (pba >> 16) * 1024;
    GEMRA_DEBUG("%s: Initializing the IEEE VLAN\n", __func__);
    gemra_clear_vfta(hw);
    gemra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    gemra_zero_mta_oldest(hw, __func__, true);
    // As in the bodra family, a link failure is returned only after the descriptor control and
    // counters are done.
    status = gemra_setup_link(hw);
    const uint32_t txdctl = GEMRA_READ_REG(hw, REG_TXDCTL) & ~TXDCTL_CLEARED;
    GEMRA_WRITE_REG(hw, REG_TXDCTL, txdctl | TXDCTL_SET);
    gemra_clear_hw_cntrs_bofel(hw);
    return status;
}

void gemra_clear_hw_cntrs_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_clear_hw_cntrs_bodra(hw);  // the same statistics as the bodra family's
}

int32_t gemra_fifo_workaround_bomov(gemra_hw* hw, uint32_t packet_length)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_bomov) {
        return GEMRA_SUCCESS;
    }
    gemra_dev_spec_bofel& spec = Spec(hw);
    const uint32_t length = FifoLength(packet_length);
    // Short packets and packets that end less than 992 bytes past the FIFO's end may go out. With
    // a size of 10240 the limit is 11232: a 1514-byte packet takes 1536, so it passes at head 9680
    // and needs the reset at 9696.
    if (length < FIFO_RESET_THRESHOLD || length + spec.tx_fifo_head < spec.tx_fifo_size + FIFO_SLACK) {
        return GEMRA_SUCCESS;
    }
    // The FIFO is reset only when it is idle.
    const bool idle = GEMRA_READ_REG(hw, REG_TDT) == GEMRA_READ_REG(hw, REG_TDH) &&
                      GEMRA_READ_REG(hw, REG_TDFT) == GEMRA_READ_REG(hw, REG_TDFH) &&
                      GEMRA_READ_REG(hw, REG_TDFTS) == GEMRA_READ_REG(hw, REG_TDFHS);
    // The caller has to hold the packet back and ask again later; nothing has been changed so far.
    if (!idle) {
        return GEMRA_ERR_FIFO_BUSY;
    }
    // The old value is kept so that the transmitter returns with all its settings. It must be off
    // while the pointers move.
    const uint32_t tctl = GEMRA_READ_REG(hw, GEMRA_FAMILY_TCTL);
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TCTL, tctl & ~TCTL_EN);
    // Head and tail, and their saved copies, all go to the same start, which leaves the FIFO
    // empty.
    for (const uint32_t reg : {REG_TDFT, REG_TDFH, REG_TDFTS, REG_TDFHS}) {
        GEMRA_WRITE_REG(hw, reg, spec.tx_fifo_start);
    }
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TCTL, tctl);
    GEMRA_WRITE_FLUSH(hw);
    // Software and hardware positions must be reset together, or later packets would be measured
    // against the wrong head.
    spec.tx_fifo_head = 0;
    return GEMRA_SUCCESS;
}

void gemra_update_tx_fifo_head_bomov(gemra_hw* hw, uint32_t packet_length)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_bomov) {
        return;
    }
    gemra_dev_spec_bofel& spec = Spec(hw);
    // To be called once for every packet handed to the hardware, with the same length as given to
    // gemra_fifo_workaround_bomov, which does not advance the head itself.
    spec.tx_fifo_head += FifoLength(packet_length);
    // Wraps at the end of the FIFO: with a size of 10240, head 9600 plus 1536 is 11136 and becomes
    // 896.
    if (spec.tx_fifo_head > spec.tx_fifo_size) {
        spec.tx_fifo_head -= spec.tx_fifo_size;
    }
}

void gemra_set_ttl_workaround_state_bofel(gemra_hw* hw, bool state)
{
    GEMRA_TRACE();
    // Ignored on second revisions, which do not take part in this workaround.
    if (FirstRevision(hw)) {
        Spec(hw).ttl_workaround = state;
    }
}

bool gemra_ttl_workaround_enabled_bofel(gemra_hw* hw)
{
    GEMRA_TRACE();
    return FirstRevision(hw) && Spec(hw).ttl_workaround;
}

// Once a second: after a parallel-detect fault without link, the DSP's reset mechanism is
// toggled for ten seconds.
int32_t gemra_wosk_ttl_workaround_bomov(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!gemra_ttl_workaround_enabled_bofel(hw)) {
        return GEMRA_SUCCESS;
    }
    bool link = false;
    int32_t status = gemra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    uint16_t& counter = Spec(hw).dsp_reset_counter;
    // A link ends a toggling run early: the counter goes back to 0 and DSP_RESET gets 0, so it is
    // not left at 2. With no run in progress nothing is written.
    if (link) {
        if (counter == 0) {
            return GEMRA_SUCCESS;
        }
        counter = 0;
        return Write(hw, DSP_RESET, 0);
    }
    // A run starts only on a parallel-detect fault. Once the counter is non-zero the fault is no
    // longer looked at, since its bit clears when read and the run has to go on without it.
    if (counter == 0) {
        uint16_t expansion = 0;
        if ((status = Read(hw, PHY_EXPANSION, &expansion)) != GEMRA_SUCCESS) {
            return status;
        }
        if ((expansion & EXPANSION_PARALLEL_FAULT) == 0) {
            return GEMRA_SUCCESS;
        }
        counter = 1;
    }
    // The end of a run: DSP_RESET is left at 0, and the next call looks for a new fault.
    if (counter > 10) {
        counter = 0;
        return Write(hw, DSP_RESET, 0);
    }
    // The counter goes from 1 to 2 in the first call of a run, so 2 is written first and 0 next,
    // in turn. The tenth call reaches 11 and writes 0; the one after it ends the run.
    counter++;
    return Write(hw, DSP_RESET, counter % 2 != 0 ? 0 : 2);
}
