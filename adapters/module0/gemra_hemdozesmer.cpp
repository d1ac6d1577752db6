// The hemdozesmer family of the `gemra` layer: the LAN function of a server chipset whose
// MAC reaches its Hulgra PHY over the Tarvosk interconnect and shares the PHY, the
// interconnect and the SPI EEPROM with the manageability firmware through the software/
// firmware sync bits. Its tables and parameters, the sync bits, Hulgra and interconnect
// access, cable length, forced speed, the interconnect's speed configuration, reset,
// hardware initialisation, copper link set-up and the NVM bits forced on every write.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_families.h"
#include "adapters/module0/gemra_families_i.h"
#include "adapters/module0/gemra_manage.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {

constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t FWSM_MODE_MASK = 0x000E;
constexpr uint32_t REG_KMRNCTRLSTA = 0x0034;
// The register number sits in bits 16-20 and the data in bits 0-15 of one MAC register;
// KMRNCTRLSTA_REN asks for a read.
constexpr uint32_t KMRNCTRLSTA_OFFSET_SHIFT = 16;
constexpr uint32_t KMRNCTRLSTA_OFFSET_MASK = 0x1F0000;
constexpr uint32_t KMRNCTRLSTA_REN = 1u << 21;
constexpr uint32_t REG_EEMNGCTL = 0x1010;
constexpr uint32_t EEMNGCTL_CFG_DONE_PORT_0 = 1u << 18;
constexpr uint32_t EEMNGCTL_CFG_DONE_PORT_1 = 1u << 19;
constexpr uint32_t REG_TCTL_EXT = 0x0404;
// The field covers bits 10-19, and TCTL_EXT_CARRY_EXTEND lies inside it: 0x00010000 shifted right
// by 10 is 64.
constexpr uint32_t TCTL_EXT_COLD_MASK = 0x3FFu << 10;
constexpr uint32_t TCTL_EXT_CARRY_EXTEND = 0x00010000;
constexpr uint32_t TCTL_MULR = 1u << 28;
constexpr uint32_t TCTL_RTLC = 1u << 24;
constexpr uint32_t REG_TIPG = 0x0410;
constexpr uint32_t TIPG_IPGT_MASK = 0x3FF;
constexpr uint32_t REG_TXDCTL0 = 0x3828;
constexpr uint32_t REG_TXDCTL1 = 0x3928;
constexpr uint32_t REG_TARC0 = 0x3840;
constexpr uint32_t REG_TARC1 = 0x3940;
constexpr uint32_t REG_RFCTL = 0x5008;
constexpr uint32_t REG_5F04 = 0x5F04;
constexpr uint32_t CTRL_EXT_LINK_MODE_MASK = 3u << 22;
constexpr uint32_t EECD_ADDR_BITS = 1u << 10;
constexpr uint32_t EECD_SIZE_SHIFT = 11;
constexpr uint32_t EECD_SIZE_MASK = 0xFu << EECD_SIZE_SHIFT;
constexpr uint32_t HULGRA_PHY_ID = 0x01410CA0;
constexpr uint32_t CFG_DONE_POLLS = 100;

// One bit for each resource shared with the firmware: the EEPROM, the PHY of each port, and the
// MAC registers that reach the interconnect.
constexpr uint16_t SWFW_EEP_SM = 0x1;
constexpr uint16_t SWFW_PHY0_SM = 0x2;
constexpr uint16_t SWFW_PHY1_SM = 0x4;
constexpr uint16_t SWFW_CSR_SM = 0x8;
constexpr uint32_t SWFW_SYNC_ROUNDS = 50;

// Hulgra registers (page x 32 + register) and their bits.
constexpr uint32_t HULGRA_PAGE_SELECT_LOW = 22;   // for registers 0-29 of a page
// Registers 30 and 31 are paged through register 29 and the rest through 22; HulgraAccess picks
// the right one.
constexpr uint32_t HULGRA_PAGE_SELECT_HIGH = 29;  // for registers 30 and 31
constexpr uint32_t HULGRA_SPEC_CTRL = 16;
constexpr uint16_t HULGRA_SPEC_CTRL_MDI_MASK = 0x0060;
constexpr uint16_t HULGRA_SPEC_CTRL_MDIX = 0x0020;
constexpr uint16_t HULGRA_SPEC_CTRL_AUTO = 0x0060;
constexpr uint16_t HULGRA_SPEC_CTRL_POLARITY_OFF = 0x0002;
constexpr uint32_t HULGRA_SPEC_CTRL_2 = 26;
constexpr uint16_t HULGRA_REVERSE_AUTONEG = 1u << 13;
// 85 is page 2, register 21 (2 x 32 + 21).
constexpr uint32_t HULGRA_MAC_SPEC_CTRL = 85;
constexpr uint16_t HULGRA_MAC_CLOCK_MASK = 0x0007;
constexpr uint16_t HULGRA_MAC_CLOCK_10 = 4;
constexpr uint16_t HULGRA_MAC_CLOCK_100 = 5;
constexpr uint16_t HULGRA_MAC_CRS_ON_TX = 0x0010;
// The CRS-on-transmit bit 0x0010 plus 7 in the clock field. As 7 sets all three clock bits, the
// set-up can OR it in without clearing the field first.
constexpr uint16_t HULGRA_MAC_SETUP = 0x0017;
constexpr uint32_t HULGRA_DSP_DISTANCE = 186;
// 6192 is page 193, register 16 (193 x 32 + 16).
constexpr uint32_t HULGRA_KMRN_MODE_CTRL = 6192;
constexpr uint16_t HULGRA_KMRN_PASS_FALSE_CARRIER = 1u << 11;
constexpr uint32_t HULGRA_PWR_MGMT_CTRL = 6196;
constexpr uint16_t HULGRA_ELECTRICAL_IDLE = 1u << 0;
constexpr uint32_t HULGRA_INBAND_CTRL = 6226;
constexpr uint16_t HULGRA_INBAND_PADDING_OFF = 1u << 4;
constexpr uint8_t FORCED_10 = 0x03;

// Tarvosk interconnect registers.
constexpr uint32_t TRVK_FIFO_CTRL = 0;
constexpr uint16_t TRVK_FIFO_BYPASS = 0x0808;
constexpr uint32_t TRVK_INBAND_CTRL = 2;
constexpr uint16_t TRVK_INBAND_PADDING_OFF = 0x0010;
constexpr uint32_t TRVK_MAC_POLL_WAIT = 4;
// Two users share this register: the poll iterations in bits 0-5 and the far-end loopback bit 9.
// Both go through TrvkModify so that neither wipes out the other.
constexpr uint32_t TRVK_INBAND_PARAMS = 9;
constexpr uint16_t TRVK_MAC_POLL_ITERATIONS = 0x003F;
constexpr uint16_t TRVK_FAR_END_LOOPBACK_OFF = 1u << 9;
constexpr uint32_t TRVK_HD_CTRL = 16;
constexpr uint16_t TRVK_HD_CTRL_10_100 = 0x0004;
constexpr uint16_t TRVK_HD_CTRL_1000 = 0x0000;
constexpr uint32_t TRVK_MAC_PHY_MODE = 31;
constexpr uint16_t TRVK_MODE_MASK = 0x000C;
constexpr uint16_t TRVK_MODE_INBAND_MDIO = 0x0004;
constexpr uint16_t TRVK_ELECTRICAL_IDLE = 0x2000;

// NVM words whose bits every write forces.
constexpr uint16_t NVM_INIT_CONTROL3 = 0x19;
constexpr uint16_t NVM_INIT_CONTROL3_FORCED = 1u << 12;
constexpr uint16_t NVM_SWDEF_PINS = 0x1B;
constexpr uint16_t NVM_SWDEF_PINS_CLEARED = 0x03C0;

// (minimum, maximum) of DSP distance code c: entries c and c + 5.
constexpr uint16_t gemra_hulgra_cable_length_table[] = {0, 60, 115, 150, 150, 60, 115, 150, 180, 180, 255};
// The table has 11 entries and the maximum is read at code + 5, so code 5 reaches the last one,
// index 10, and a larger code would run past the end.
constexpr uint16_t HULGRA_CABLE_CODES = 6;

bool IsCopper(const gemra_hw* hw) { return hw->phy.media_type == gemra_media_type_copper; }
// The choice depends on bus.func, which set_lan_id has to fill in before the first PHY access.
uint16_t PhyMask(const gemra_hw* hw) { return hw->bus.func == 1 ? SWFW_PHY1_SM : SWFW_PHY0_SM; }

// These two go through the installed PHY operations, so they need
// gemra_init_phy_params_hemdozesmer to have run on a copper port.
int32_t Read(gemra_hw* hw, uint32_t reg, uint16_t* value) { return hw->phy.ops.read_reg(hw, reg, value); }
int32_t Write(gemra_hw* hw, uint32_t reg, uint16_t value) { return hw->phy.ops.write_reg(hw, reg, value); }
// Clears first and sets second, so a bit in both masks ends up set. With 0x0067 in the register,
// clear 0x0007 and set 0x0014 give 0x0074. A failed read writes nothing.
int32_t Modify(gemra_hw* hw, uint32_t reg, uint16_t clear, uint16_t set)
{
    uint16_t value = 0;
    const int32_t status = Read(hw, reg, &value);
    return status != GEMRA_SUCCESS ? status : Write(hw, reg, static_cast<uint16_t>((value & ~clear) | set));
}
// The interconnect's counterpart of Modify. It calls the access functions directly and needs no
// PHY operations, so it works on SerDes ports too.
int32_t TrvkModify(gemra_hw* hw, uint32_t reg, uint16_t clear, uint16_t set)
{
    uint16_t value = 0;
    const int32_t status = gemra_read_trvk_reg_hemdozesmer(hw, reg, &value);
    return status != GEMRA_SUCCESS ? status
                                   : gemra_write_trvk_reg_hemdozesmer(hw, reg, static_cast<uint16_t>((value & ~clear) | set));
}

// One Hulgra access under the PHY's sync bit; the slow interconnect of some parts needs its
// page checked and the MDI transactions spaced.
int32_t HulgraAccess(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read)
{
    const uint16_t mask = PhyMask(hw);
    int32_t status = gemra_acquire_swfw_sync_hemdozesmer(hw, mask);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The low five bits are the register and the rest is the page: offset 186 gives page 5,
    // register 26.
    const uint32_t reg = offset & 0x1F;
    const uint32_t select = reg < 30 ? HULGRA_PAGE_SELECT_LOW : HULGRA_PAGE_SELECT_HIGH;
    const uint16_t page = static_cast<uint16_t>(offset >> 5);
    status = gemra_write_phy_reg_mdic(hw, select, page);
    // The page write and the access have to stay under one hold of the sync bit, or another user
    // of the PHY could change the page in between.
    if (status == GEMRA_SUCCESS && hw->dev_spec.hemdozesmer.mdic_wa_enable) {
        usec_delay(200);
        uint16_t readback = 0;
        gemra_read_phy_reg_mdic(hw, select, &readback);
        // A page that does not read back as written would send the access to the wrong register,
        // so the access is skipped and GEMRA_ERR_PHY is returned.
        status = readback != page ? GEMRA_ERR_PHY : GEMRA_SUCCESS;
        if (status == GEMRA_SUCCESS) {
            usec_delay(200);
        }
    }
    if (status == GEMRA_SUCCESS) {
        status = read ? gemra_read_phy_reg_mdic(hw, reg, data) : gemra_write_phy_reg_mdic(hw, reg, *data);
        if (hw->dev_spec.hemdozesmer.mdic_wa_enable) {
            usec_delay(200);
        }
    }
    // Reached after success and failure alike, so the sync bit is given back on each path that
    // acquired it.
    gemra_release_swfw_sync_hemdozesmer(hw, mask);
    return status;
}

// The interconnect runs the link's speed: half-duplex control, the inter-packet gap, and
// the PHY's false-carrier pass for half duplex.
int32_t ConfigureTrvk(gemra_hw* hw, uint16_t hd_ctrl, uint32_t gap, bool half_duplex)
{
    // The interconnect write comes first: if it fails, the inter-packet gap and the PHY keep their
    // earlier settings.
    int32_t status = gemra_write_trvk_reg_hemdozesmer(hw, TRVK_HD_CTRL, hd_ctrl);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_WRITE_REG(hw, REG_TIPG, (GEMRA_READ_REG(hw, REG_TIPG) & ~TIPG_IPGT_MASK) | gap);
    uint16_t value = 0;
    // The register is read in pairs until both reads agree, for at most five rounds. A failed read
    // ends the function; if no pair agrees, the first value of the last round is used.
    for (uint32_t round = 0; round < 5; round++) {
        uint16_t again = 0;
        if ((status = Read(hw, HULGRA_KMRN_MODE_CTRL, &value)) != GEMRA_SUCCESS ||
            (status = Read(hw, HULGRA_KMRN_MODE_CTRL, &again)) != GEMRA_SUCCESS) {
            return status;
        }
        if (value == again) {
            break;
        }
    }
    // The bit is written in both directions, so a link that comes back in full duplex loses what
    // an earlier half-duplex link had set.
    value = half_duplex ? value | HULGRA_KMRN_PASS_FALSE_CARRIER
                        : static_cast<uint16_t>(value & ~HULGRA_KMRN_PASS_FALSE_CARRIER);
    return Write(hw, HULGRA_KMRN_MODE_CTRL, value);
}

// A failure is logged and not returned, so reset and initialisation carry on without this setting.
// It is applied in both places.
void FarEndLoopbackOff(gemra_hw* hw, const char* name)
{
    if (TrvkModify(hw, TRVK_INBAND_PARAMS, 0, TRVK_FAR_END_LOOPBACK_OFF) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error disabling far-end loopback\n", name);
    }
}

}  // namespace

// Installs the three parameter steps. The MAC step has to run before the PHY step, which relies on
// the media type and the port number.
int32_t gemra_init_function_pointers_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_install_family_steps(hw, gemra_init_mac_params_hemdozesmer, gemra_init_nvm_params_hemdozesmer,
                                      gemra_init_phy_params_hemdozesmer);
}

int32_t gemra_init_mac_params_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    // Device 0x1098 is the SerDes variant and the rest are copper. IsCopper, which steers much of
    // this family, reads the media type stored here.
    const bool serdes = hw->device_id == 0x1098;
    hw->phy.media_type = serdes ? gemra_media_type_internal_serdes : gemra_media_type_copper;
    gemra_mac_info& mac = hw->mac;
    mac.asf_firmware_present = true;
    mac.mta_reg_count = 128;
    mac.rar_entry_count = 15;
    mac.has_fwsm = true;
    // A mode field of zero in FWSM means that no manageability mode is active.
    mac.arc_subsystem_valid = (GEMRA_READ_REG(hw, REG_FWSM) & FWSM_MODE_MASK) != 0;
    mac.adaptive_ifs = false;
    gemra_mac_operations& ops = mac.ops;
    ops.check_for_link = serdes ? gemra_check_for_serdes_link_generic : gemra_check_for_copper_link_generic;
    ops.setup_physical_link = serdes ? gemra_setup_fiber_serdes_link_generic : gemra_setup_copper_link_hemdozesmer;
    ops.reset_hw = gemra_reset_hw_hemdozesmer;
    ops.init_hw = gemra_init_hw_hemdozesmer;
    ops.setup_link = gemra_setup_link_generic;
    ops.check_mng_mode = gemra_check_mng_mode_generic;
    ops.update_mc_addr_list = gemra_update_mc_addr_list_generic;
    ops.write_vfta = gemra_write_vfta_generic;
    ops.clear_vfta = gemra_clear_vfta_generic;
    ops.read_mac_addr = gemra_read_mac_addr_hemdozesmer;
    ops.id_led_init = gemra_id_led_init_generic;
    ops.blink_led = gemra_blink_led_generic;
    ops.setup_led = gemra_setup_led_generic;
    ops.cleanup_led = gemra_cleanup_led_generic;
    ops.led_on = gemra_led_on_generic;
    ops.led_off = gemra_led_off_generic;
    ops.clear_hw_cntrs = gemra_clear_hw_cntrs_hemdozesmer;
    ops.get_link_up_info = gemra_get_link_up_info_hemdozesmer;
    // Has to run before the PHY is touched, because PhyMask and the configuration-done poll choose
    // their bit by the port number. The slot is not assigned here, so it must be set already.
    ops.set_lan_id(hw);
    return GEMRA_SUCCESS;
}

int32_t gemra_init_nvm_params_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_nvm_info& nvm = hw->nvm;
    const uint32_t eecd = GEMRA_READ_REG(hw, GEMRA_EECD);
    // An override of 2 forces 16-bit addresses with 32-byte pages and 1 forces 8-bit addresses
    // with 8-byte pages; other values leave the choice to the EECD address bit.
    const bool wide = nvm.override == 2 || (nvm.override != 1 && (eecd & EECD_ADDR_BITS) != 0);
    nvm.type = gemra_nvm_eeprom_spi;
    nvm.opcode_bits = 8;
    nvm.delay_usec = 1;
    nvm.page_size = wide ? 32 : 8;
    nvm.address_bits = wide ? 16 : 8;
    // The size field counts powers of two from 64 words: a field of 2 gives 1 << 8, or 256 words.
    // The cap at 14 limits the result to 16384, since 1 << 16 would become 0 in the 16-bit
    // word_size.
    uint32_t exponent = ((eecd & EECD_SIZE_MASK) >> EECD_SIZE_SHIFT) + 6;
    exponent = exponent > 14 ? 14 : exponent;
    nvm.word_size = static_cast<uint16_t>(1u << exponent);
    gemra_nvm_operations& ops = nvm.ops;
    ops.acquire = gemra_acquire_nvm_hemdozesmer;
    ops.release = gemra_release_nvm_hemdozesmer;
    ops.read = gemra_read_nvm_eerd;
    ops.update = gemra_update_nvm_checksum_generic;
    ops.validate = gemra_validate_nvm_checksum_generic;
    ops.valid_led_default = gemra_valid_led_default_generic;
    ops.write = gemra_write_nvm_hemdozesmer;
    return GEMRA_SUCCESS;
}

int32_t gemra_init_phy_params_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    // A SerDes port has no PHY to drive, so it succeeds here and its PHY operations are left as
    // they were.
    if (!IsCopper(hw)) {
        phy.type = gemra_phy_none;
        return GEMRA_SUCCESS;
    }
    phy.addr = 1;
    phy.reset_delay_us = 100;
    phy.type = gemra_phy_gorpa;
    phy.autoneg_mask = 0x2F;
    gemra_phy_operations& ops = phy.ops;
    ops.acquire = gemra_acquire_phy_hemdozesmer;
    ops.release = gemra_release_phy_hemdozesmer;
    ops.read_reg = gemra_read_phy_reg_hulgra_hemdozesmer;
    ops.write_reg = gemra_write_phy_reg_hulgra_hemdozesmer;
    ops.check_polarity = gemra_check_polarity_m88;
    ops.get_info = gemra_get_phy_info_m88;
    ops.check_reset_block = gemra_check_reset_block_generic;
    ops.commit = gemra_phy_sw_reset_generic;
    ops.reset = gemra_phy_hw_reset_generic;
    ops.set_d3_lplu_state = gemra_set_d3_lplu_state_generic;
    ops.get_cfg_done = gemra_get_cfg_done_hemdozesmer;
    ops.force_speed_duplex = gemra_phy_force_speed_duplex_hemdozesmer;
    ops.get_cable_length = gemra_get_cable_length_hemdozesmer;
    ops.cfg_on_link_up = gemra_cfg_on_link_up_hemdozesmer;
    ops.power_up = gemra_power_up_phy_copper;
    ops.power_down = gemra_power_down_phy_copper_hemdozesmer;
    // This comes last because reading the identifier already needs the register operations and the
    // sync bit set up above.
    return gemra_require_phy_id_oldest(hw, HULGRA_PHY_ID);
}

// A success must be matched by a release with the same mask, or the firmware and the other users
// stay locked out of that resource.
int32_t gemra_acquire_swfw_sync_hemdozesmer(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    return gemra_acquire_swfw_sync_rounds(hw, mask, SWFW_SYNC_ROUNDS, __func__);
}

// The hardware semaphore is waited for as the acquire waits for it (bounded): one that never
// comes is logged and leaves the bits as they are.
void gemra_release_swfw_sync_hemdozesmer(gemra_hw* hw, uint16_t mask)
{
    GEMRA_TRACE();
    gemra_release_swfw_sync_femar(hw, mask);
}

// Two locks guard the EEPROM: the sync bit is taken first, then the generic NVM grant. If the
// grant fails the sync bit is given back, so a failed call leaves nothing held.
int32_t gemra_acquire_nvm_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    int32_t status = gemra_acquire_swfw_sync_hemdozesmer(hw, SWFW_EEP_SM);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    status = gemra_acquire_nvm_generic(hw);
    if (status != GEMRA_SUCCESS) {
        gemra_release_swfw_sync_hemdozesmer(hw, SWFW_EEP_SM);
    }
    return status;
}

// Releases in the reverse order of the acquire, so the grant is gone before another holder of the
// sync bit can ask for it.
void gemra_release_nvm_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_release_nvm_generic(hw);
    gemra_release_swfw_sync_hemdozesmer(hw, SWFW_EEP_SM);
}

// Takes the same bit that HulgraAccess takes for each register access on this port.
int32_t gemra_acquire_phy_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_acquire_swfw_sync_hemdozesmer(hw, PhyMask(hw));
}

void gemra_release_phy_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_release_swfw_sync_hemdozesmer(hw, PhyMask(hw));
}

int32_t gemra_acquire_mac_csr_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    return gemra_acquire_swfw_sync_hemdozesmer(hw, SWFW_CSR_SM);
}

void gemra_release_mac_csr_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_release_swfw_sync_hemdozesmer(hw, SWFW_CSR_SM);
}

int32_t gemra_read_phy_reg_hulgra_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return HulgraAccess(hw, offset, data, true);
}

int32_t gemra_write_phy_reg_hulgra_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return HulgraAccess(hw, offset, &data, false);
}

// Writes the register number with the read-enable bit, waits, and takes the low 16 bits of the
// same register as the answer. If the sync bit cannot be had, data is left untouched.
int32_t gemra_read_trvk_reg_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    const int32_t status = gemra_acquire_mac_csr_hemdozesmer(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // For register 31 the value written is 0x1F0000 | 0x200000, which is 0x3F0000.
    GEMRA_WRITE_REG(hw, REG_KMRNCTRLSTA, ((offset << KMRNCTRLSTA_OFFSET_SHIFT) & KMRNCTRLSTA_OFFSET_MASK) | KMRNCTRLSTA_REN);
    GEMRA_WRITE_FLUSH(hw);
    // The flush sends the request to the device before the wait starts; reading earlier could
    // return data from before the transfer.
    usec_delay(2);
    *data = static_cast<uint16_t>(GEMRA_READ_REG(hw, REG_KMRNCTRLSTA));
    gemra_release_mac_csr_hemdozesmer(hw);
    return GEMRA_SUCCESS;
}

// Number and data travel in one write with the read-enable bit clear: 0x2000 for register 31 is
// written as 0x1F2000. The CSR sync bit covers the wait too, so the next access cannot overtake
// this one.
int32_t gemra_write_trvk_reg_hemdozesmer(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    const int32_t status = gemra_acquire_mac_csr_hemdozesmer(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_WRITE_REG(hw, REG_KMRNCTRLSTA, ((offset << KMRNCTRLSTA_OFFSET_SHIFT) & KMRNCTRLSTA_OFFSET_MASK) | data);
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(2);
    gemra_release_mac_csr_hemdozesmer(hw);
    return GEMRA_SUCCESS;
}

// Turns a three-bit distance code into a range and its midpoint. Code 2 gives a minimum of 115, a
// maximum of 150 (entry 7) and a length of 132, the half being cut off.
int32_t gemra_get_cable_length_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    uint16_t value = 0;
    const int32_t status = Read(hw, HULGRA_DSP_DISTANCE, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint16_t code = value & 0x7;
    // Codes 6 and 7 have no table entry; they return an error and leave the stored lengths as they
    // were.
    if (code >= HULGRA_CABLE_CODES) {
        return GEMRA_ERR_PHY;
    }
    hw->phy.min_cable_length = gemra_hulgra_cable_length_table[code];
    hw->phy.max_cable_length = gemra_hulgra_cable_length_table[code + 5];
    hw->phy.cable_length = static_cast<uint16_t>((hw->phy.min_cable_length + hw->phy.max_cable_length) / 2);
    return GEMRA_SUCCESS;
}

// Stops automatic crossover, forces the speed and duplex through the control register with a PHY
// reset, optionally waits for link, and then sets the PHY's MAC-side clock to match the speed.
int32_t gemra_phy_force_speed_duplex_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    uint16_t data = 0;
    int32_t status = Read(hw, HULGRA_SPEC_CTRL, &data);
    if (status == GEMRA_SUCCESS) {
        // Clearing both bits selects plain MDI: crossover detection cannot be relied on once
        // negotiation is off.
        data = static_cast<uint16_t>(data & ~HULGRA_SPEC_CTRL_MDI_MASK);
        status = Write(hw, HULGRA_SPEC_CTRL, data);
        GEMRA_DEBUG("%s: HULGRA PSCR: %X\n", __func__, data);
    }
    if (status == GEMRA_SUCCESS) {
        status = Read(hw, 0, &data);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    gemra_phy_force_speed_duplex_setup(hw, &data);
    // Bit 15 of the control register is the PHY's software reset, which puts the forced settings
    // into effect.
    if ((status = Write(hw, 0, static_cast<uint16_t>(data | 0x8000))) != GEMRA_SUCCESS) {
        return status;
    }
    usec_delay(1);
    if (hw->phy.autoneg_wait_to_complete) {
        GEMRA_DEBUG("%s: Waiting for forced speed/duplex link on HULGRA phy.\n", __func__);
        bool link = false;
        if ((status = gemra_phy_has_link_generic(hw, 20, 100000, &link)) != GEMRA_SUCCESS) {
            return status;
        }
        // Without link the DSP is reset and the wait is repeated once. A link that is still down
        // afterwards is not an error, and the clock is set up all the same.
        if (!link && (status = gemra_phy_reset_dsp_generic(hw)) != GEMRA_SUCCESS) {
            return status;
        }
        if ((status = gemra_phy_has_link_generic(hw, 20, 100000, &link)) != GEMRA_SUCCESS) {
            return status;
        }
    }
    // The reset may have changed the transmit clock, so it is set again: a forced mask of 0x01 or
    // 0x02 gives the 10 Mbit/s value 4, while 0x04 gives 5.
    const uint16_t clock = (hw->mac.forced_speed_duplex & FORCED_10) != 0 ? HULGRA_MAC_CLOCK_10 : HULGRA_MAC_CLOCK_100;
    return Modify(hw, HULGRA_MAC_SPEC_CTRL, HULGRA_MAC_CLOCK_MASK, clock | HULGRA_MAC_CRS_ON_TX);
}

// Polls this port's bit up to 100 times, a millisecond apart, so the wait lasts about 100 ms
// before GEMRA_ERR_RESET.
int32_t gemra_get_cfg_done_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t bit = hw->bus.func == 1 ? EEMNGCTL_CFG_DONE_PORT_1 : EEMNGCTL_CFG_DONE_PORT_0;
    for (uint32_t poll = 0; poll < CFG_DONE_POLLS; poll++) {
        if ((GEMRA_READ_REG(hw, REG_EEMNGCTL) & bit) != 0) {
            return GEMRA_SUCCESS;
        }
        msec_delay(1);
    }
    GEMRA_DEBUG("%s: MNG configuration cycle has not completed.\n", __func__);
    return GEMRA_ERR_RESET;
}

int32_t gemra_get_link_up_info_hemdozesmer(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    GEMRA_TRACE();
    if (!IsCopper(hw)) {
        return gemra_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
    }
    const int32_t status = gemra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    // The interconnect has to follow the new link speed. Its result is dropped, and the caller
    // gets the status of the speed query.
    gemra_cfg_on_link_up(hw);
    return status;
}

// Queries speed and duplex itself, so it can be called on its own as the cfg_on_link_up operation.
// SerDes ports have no interconnect speed to follow.
int32_t gemra_cfg_on_link_up_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!IsCopper(hw)) {
        return GEMRA_SUCCESS;
    }
    uint16_t speed = 0;
    uint16_t duplex = 0;
    const int32_t status = gemra_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return speed == 1000 ? gemra_cfg_trvk_1000_hemdozesmer(hw) : gemra_cfg_trvk_10_100_hemdozesmer(hw, duplex);
}

int32_t gemra_cfg_trvk_10_100_hemdozesmer(gemra_hw* hw, uint16_t duplex)
{
    GEMRA_TRACE();
    // The gap is 9 at these speeds and 8 at 1000. A duplex of 1 means half duplex, the case in
    // which the PHY passes false carriers.
    return ConfigureTrvk(hw, TRVK_HD_CTRL_10_100, 9, duplex == 1);
}

int32_t gemra_cfg_trvk_1000_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    return ConfigureTrvk(hw, TRVK_HD_CTRL_1000, 8, false);
}

// The PHY stays powered while manageability is active or a PHY reset is blocked, since the
// firmware may still be using it.
void gemra_power_down_phy_copper_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == GEMRA_SUCCESS) {
        gemra_power_down_phy_copper(hw);
    }
}

// The alternate address has to be dealt with first, because the generic read then picks up the
// address that applies.
int32_t gemra_read_mac_addr_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    const int32_t status = gemra_check_alt_mac_addr_generic(hw);
    return status != GEMRA_SUCCESS ? status : gemra_read_mac_addr_generic(hw);
}

// Quiets the bus and the units, resets the MAC while holding the PHY's sync bit, waits for the
// EEPROM reload, and clears the interrupts. A failure to get the sync bit returns before the reset
// is issued.
int32_t gemra_reset_hw_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    // A bus master that does not go idle is logged, and the reset goes ahead anyway.
    if (gemra_disable_pcie_primary_generic(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: PCI-E Primary disable polling has failed.\n", __func__);
    }
    gemra_stop_units_oldest(hw, __func__);
    msec_delay(10);
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL);
    // The firmware shares the PHY, so holding its sync bit keeps a firmware access from being cut
    // off by the reset.
    int32_t status = gemra_acquire_phy_hemdozesmer(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_DEBUG("%s: Issuing a global reset to MAC\n", __func__);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl | GEMRA_FAMILY_CTRL_RST);
    gemra_release_phy_hemdozesmer(hw);
    // The reset puts the interconnect back to its defaults, so the loopback setting has to be made
    // again.
    FarEndLoopbackOff(hw, __func__);
    status = gemra_get_auto_rd_done_generic(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The reset undoes earlier interrupt masking, so all causes are masked again; reading the
    // cause register then drops those already pending.
    GEMRA_WRITE_REG(hw, GEMRA_IMC, 0xFFFFFFFF);
    GEMRA_READ_REG(hw, GEMRA_FAMILY_ICR);
    return gemra_check_alt_mac_addr_generic(hw);
}

void gemra_initialize_hw_bits_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.disable_hw_init_bits) {
        return;
    }
    for (const uint32_t reg : {REG_TXDCTL0, REG_TXDCTL1}) {
        GEMRA_WRITE_REG(hw, reg, GEMRA_READ_REG(hw, reg) | 1u << 22);
    }
    uint32_t tarc = GEMRA_READ_REG(hw, REG_TARC0) & ~(0xFu << 27);
    if (!IsCopper(hw)) {
        tarc &= ~(1u << 20);
    }
    GEMRA_WRITE_REG(hw, REG_TARC0, tarc);
    tarc = GEMRA_READ_REG(hw, REG_TARC1);
    // Bit 28 of TARC1 is kept opposite to TCTL_MULR: with MULR set it is cleared, otherwise it is
    // set. A change to MULR elsewhere needs this bit changed as well.
    tarc = (GEMRA_READ_REG(hw, GEMRA_FAMILY_TCTL) & TCTL_MULR) != 0 ? tarc & ~(1u << 28) : tarc | 1u << 28;
    GEMRA_WRITE_REG(hw, REG_TARC1, tarc);
    GEMRA_WRITE_REG(hw, REG_RFCTL, GEMRA_READ_REG(hw, REG_RFCTL) | 1u << 16 | 1u << 17);
}

// Prepares the bits and address tables, brings up the link, and then writes the transmit settings.
// A link set-up failure returns early, so those settings, the MDI choice and the counters are left
// undone.
int32_t gemra_init_hw_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_initialize_hw_bits_hemdozesmer(hw);
    // The LED is not needed for traffic, so its failure is logged and initialisation goes on.
    if (gemra_id_led_init(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error initializing identification LED\n", __func__);
    }
    GEMRA_DEBUG("%s: Initializing the IEEE VLAN\n", __func__);
    gemra_clear_vfta(hw);
    gemra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    gemra_zero_mta_oldest(hw, __func__, false);
    int32_t status = gemra_setup_link(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    FarEndLoopbackOff(hw, __func__);
    for (const uint32_t reg : {REG_TXDCTL0, REG_TXDCTL1}) {
        // The mask clears bits 16-22, which includes bit 22 set by
        // gemra_initialize_hw_bits_hemdozesmer; 0x01410000 puts it back together with bits 16 and
        // 24.
        GEMRA_WRITE_REG(hw, reg, (GEMRA_READ_REG(hw, reg) & ~(0x7Fu << 16)) | 0x01410000);
    }
    GEMRA_WRITE_REG(hw, GEMRA_FAMILY_TCTL, GEMRA_READ_REG(hw, GEMRA_FAMILY_TCTL) | TCTL_RTLC);
    GEMRA_WRITE_REG(hw, REG_TCTL_EXT, (GEMRA_READ_REG(hw, REG_TCTL_EXT) & ~TCTL_EXT_COLD_MASK) | TCTL_EXT_CARRY_EXTEND);
    GEMRA_WRITE_REG(hw, REG_TIPG, (GEMRA_READ_REG(hw, REG_TIPG) & ~TIPG_IPGT_MASK) | 8);
    GEMRA_WRITE_REG(hw, REG_5F04, GEMRA_READ_REG(hw, REG_5F04) & ~(1u << 20));
    // Parts whose interconnect runs in-band MDIO need no care around their MDI transactions.
    hw->dev_spec.hemdozesmer.mdic_wa_enable = true;
    uint16_t mode = 0;
    status = gemra_read_trvk_reg_hemdozesmer(hw, TRVK_MAC_PHY_MODE, &mode);
    // If the read fails the flag stays true, so the PHY accesses keep their delays and page check;
    // the error is still returned after the counters are cleared.
    if (status == GEMRA_SUCCESS && (mode & TRVK_MODE_MASK) == TRVK_MODE_INBAND_MDIO) {
        hw->dev_spec.hemdozesmer.mdic_wa_enable = false;
    }
    gemra_clear_hw_cntrs_hemdozesmer(hw);
    return status;
}

// These statistics registers clear when read, so reading them and dropping the values is enough.
void gemra_clear_hw_cntrs_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    static constexpr uint32_t LATER_COUNTERS[] = {0x4100, 0x4124, 0x4104, 0x4108, 0x410C,
                                                   0x4110, 0x4118, 0x411C, 0x4120};
    gemra_clear_hw_cntrs_bodra(hw);  // the bodra family's set, then the later counters
    gemra_read_counters_oldest(hw, LATER_COUNTERS);
}

// Sets up the PHY and its side of the interconnect, stopping at the first failure. With
// reset_disable set, the first block is skipped, so the crossover and polarity choices are not
// applied.
int32_t gemra_copper_link_setup_hulgra_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_info& phy = hw->phy;
    int32_t status = GEMRA_SUCCESS;
    if (!phy.reset_disable) {
        status = Modify(hw, HULGRA_MAC_SPEC_CTRL, 0, HULGRA_MAC_SETUP);
        uint16_t data = 0;
        if (status == GEMRA_SUCCESS) {
            status = Read(hw, HULGRA_SPEC_CTRL, &data);
        }
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        // Both fields are cleared before the new choice goes in, so a mode from an earlier set-up
        // cannot mix with it; a crossover setting other than MDI or MDIX selects automatic.
        data = static_cast<uint16_t>(data & ~(HULGRA_SPEC_CTRL_MDI_MASK | HULGRA_SPEC_CTRL_POLARITY_OFF));
        data |= phy.mdix == GEMRA_MDIX_MDI ? 0 : phy.mdix == GEMRA_MDIX_MDIX ? HULGRA_SPEC_CTRL_MDIX : HULGRA_SPEC_CTRL_AUTO;
        data |= phy.disable_polarity_correction ? HULGRA_SPEC_CTRL_POLARITY_OFF : 0;
        if ((status = Write(hw, HULGRA_SPEC_CTRL, data)) != GEMRA_SUCCESS) {
            return status;
        }
        // The PHY takes over the clock, crossover and polarity settings with this software reset,
        // so it has to follow their writes.
        if ((status = phy.ops.commit(hw)) != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Error Resetting the PHY\n", __func__);
            return status;
        }
    }
    if ((status = gemra_write_trvk_reg_hemdozesmer(hw, TRVK_FIFO_CTRL, TRVK_FIFO_BYPASS)) != GEMRA_SUCCESS ||
        (status = TrvkModify(hw, TRVK_MAC_PHY_MODE, 0, TRVK_ELECTRICAL_IDLE)) != GEMRA_SUCCESS ||
        (status = Modify(hw, HULGRA_SPEC_CTRL_2, HULGRA_REVERSE_AUTONEG, 0)) != GEMRA_SUCCESS) {
        return status;
    }
    GEMRA_WRITE_REG(hw, GEMRA_CTRL_EXT, GEMRA_READ_REG(hw, GEMRA_CTRL_EXT) & ~CTRL_EXT_LINK_MODE_MASK);
    uint16_t power = 0;
    if ((status = Read(hw, HULGRA_PWR_MGMT_CTRL, &power)) != GEMRA_SUCCESS) {
        return status;
    }
    // Electrical idle and the false-carrier bit are changed when the firmware is not managing the
    // port; otherwise its link through the PHY is left as it is.
    if (!hw->mac.ops.check_mng_mode(hw)) {
        if ((status = Write(hw, HULGRA_PWR_MGMT_CTRL, power | HULGRA_ELECTRICAL_IDLE)) != GEMRA_SUCCESS ||
            (status = Modify(hw, HULGRA_KMRN_MODE_CTRL, HULGRA_KMRN_PASS_FALSE_CARRIER, 0)) != GEMRA_SUCCESS) {
            return status;
        }
    }
    return Modify(hw, HULGRA_INBAND_CTRL, 0, HULGRA_INBAND_PADDING_OFF);
}

// Lets the MAC follow the PHY's speed, widens the interconnect's polling limits, sets up the PHY,
// and finishes with the generic copper step. Each step is skipped once an earlier one has failed.
int32_t gemra_setup_copper_link_hemdozesmer(gemra_hw* hw)
{
    GEMRA_TRACE();
    const uint32_t ctrl = GEMRA_READ_REG(hw, GEMRA_CTRL) | GEMRA_FAMILY_CTRL_SLU;
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, ctrl & ~(GEMRA_FAMILY_CTRL_FRCSPD | GEMRA_FAMILY_CTRL_FRCDPX));
    // The longest wait between polls and, in the next step, the full six-bit iteration count keep
    // the MAC from timing out on a slow PHY.
    int32_t status = gemra_write_trvk_reg_hemdozesmer(hw, TRVK_MAC_POLL_WAIT, 0xFFFF);
    if (status == GEMRA_SUCCESS) {
        status = TrvkModify(hw, TRVK_INBAND_PARAMS, 0, TRVK_MAC_POLL_ITERATIONS);
    }
    if (status == GEMRA_SUCCESS) {
        status = TrvkModify(hw, TRVK_INBAND_CTRL, 0, TRVK_INBAND_PADDING_OFF);
    }
    if (status == GEMRA_SUCCESS) {
        status = gemra_copper_link_setup_hulgra_hemdozesmer(hw);
    }
    return status != GEMRA_SUCCESS ? status : gemra_setup_copper_link_generic(hw);
}

// Changes the caller's buffer in place, and just for the two words the range covers: with offset
// 0x18 and four words, data[1] is word 0x19 and data[3] is word 0x1B.
void gemra_validate_nvm_bits_hemdozesmer(gemra_hw*, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    for (uint32_t i = 0; i < words; i++) {
        // The 32-bit sum cannot wrap: offset 0xFFFF plus 1 is 0x10000 and is not mistaken for word
        // 0.
        const uint32_t word = uint32_t{offset} + i;
        if (word == NVM_INIT_CONTROL3) {
            data[i] |= NVM_INIT_CONTROL3_FORCED;
        } else if (word == NVM_SWDEF_PINS) {
            data[i] = static_cast<uint16_t>(data[i] & ~NVM_SWDEF_PINS_CLEARED);
        }
    }
}

// The bits are forced before the write, so the EEPROM receives the adjusted words and the caller's
// buffer holds the same values afterwards.
int32_t gemra_write_nvm_hemdozesmer(gemra_hw* hw, uint16_t offset, uint16_t words, uint16_t* data)
{
    GEMRA_TRACE();
    gemra_validate_nvm_bits_hemdozesmer(hw, offset, words, data);
    return gemra_write_nvm_spi(hw, offset, words, data);
}
