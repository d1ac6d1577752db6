// The `tolva` layer's first generation (pavek): its set-up over the generic tables, the PHY
// set-up with the NL PHY and its module, media and physical layer by device ID, link
// modes through the link-mode register, the reset (and revision 0's ten resets), the start
// with the PCIe completion time-out, the analog window, packet buffers, the older VLAN and
// pool registers, flow control, and module reads through the NL PHY's own I2C master.
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_fc.h"
#include "adapters/module3/tolva_link.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pavek.h"
#include "adapters/module3/tolva_phy.h"

namespace {

// The reset bit that DeviceReset sets in the control register and then polls until the device
// clears it.
constexpr uint32_t CTRL_RST = 0x4000000;
constexpr uint32_t STATUS_LAN_ID_1 = 0x4;
constexpr uint32_t REG_ATLAS_CTL = 0x04800;
// Added to a command in the analog window to make it a read; a write leaves it out and carries the
// new value in the low byte.
constexpr uint32_t ATLAS_READ = 0x10000;
constexpr uint32_t ATLAS_LPBK = 0x24;
constexpr uint32_t ATLAS_10G = 0x0B;
constexpr uint32_t ATLAS_1G = 0x0C;
constexpr uint32_t ATLAS_AN = 0x0D;
constexpr uint8_t ATLAS_TX_POWER_DOWN = 0x10;
constexpr uint32_t REG_RXCTRL = 0x03000;
constexpr uint32_t REG_FCTRL = 0x05080;
constexpr uint32_t FCTRL_DPF = 0x2000;
constexpr uint32_t FCTRL_PMCF = 0x4000;
constexpr uint32_t FCTRL_RFCE = 0x8000;
constexpr uint32_t REG_RMCS = 0x03D00;
constexpr uint32_t RMCS_TFCE_802_3X = 0x8;
constexpr uint32_t RMCS_TFCE_PRIORITY = 0x10;
constexpr uint32_t REG_FCRTL = 0x03220;
constexpr uint32_t REG_FCRTH = 0x03260;
constexpr uint32_t REG_RXPBSIZE = 0x03C00;
constexpr uint32_t REG_TXPBSIZE = 0x0CC00;
constexpr uint32_t REG_DCA_RXCTRL = 0x02200;
constexpr uint32_t REG_DCA_TXCTRL = 0x07200;
constexpr uint32_t DCA_RXCTRL_RO = 0xA000;  // descriptor and data write-back relaxed ordering
constexpr uint32_t DCA_TXCTRL_RO = 0x800;
constexpr uint32_t REG_VFTA = 0x0A000;
constexpr uint32_t REG_VFTAVIND = 0x0A200;
constexpr uint32_t RAH_VIND_SHIFT = 18;
// A four-bit pool number in bits 18 to 21 of a receive address's high word. The rest of the word
// belongs to the address entry, so a change of pool must keep it.
constexpr uint32_t RAH_VIND_MASK = 0xFu << RAH_VIND_SHIFT;
constexpr uint32_t REG_ECC_CTRL = 0x110B0;
// An AND mask, so its zero bits are the ones cleared: bits 6, 9, 18 and 21 (0x240240).
constexpr uint32_t ECC_CTRL_KEEP = 0xFFDBFDBF;
constexpr uint32_t REG_GCR = 0x11000;
// A zero field means no completion time-out has been chosen yet; tolva_set_pcie_completion_timeout
// leaves a non-zero one as it is.
constexpr uint32_t GCR_CMPL_TMOUT_MASK = 0xF000;
constexpr uint32_t GCR_CMPL_TMOUT_10MS = 0x1000;
constexpr uint32_t GCR_CMPL_TMOUT_RESEND = 0x10000;
constexpr uint32_t GCR_CAP_VER2 = 0x40000;
constexpr uint32_t PCIE_DEVICE_CONTROL2 = 0xC8;
constexpr uint16_t COMPLETION_TIMEOUT_16_55_MS = 0x5;

// Three bits choose the link mode. Each switch on this field lists the values it knows, and a
// value outside them gives an error or no layer.
constexpr uint32_t AUTOC_LMS_MASK = 0xE000;
constexpr uint32_t AUTOC_AN_RESTART = 0x1000;
constexpr uint32_t AUTOC_1G_PMA_PMD = 0x200;
constexpr uint32_t AUTOC_10G_PMA_PMD_MASK = 0x180;
constexpr uint32_t AUTOC_KX_SUPP = 0x40000000;
constexpr uint32_t AUTOC_KX4_SUPP = 0x80000000;
constexpr uint32_t LINKS_SPEED_10G = 0x20000000;

// NL PHY registers (MMD 1): its I2C master, its link status.
constexpr uint32_t NL_I2C_COMMAND = 0xC30A;
constexpr uint32_t NL_I2C_DATA = 0xC30B;
constexpr uint32_t NL_I2C_STATUS = 0xC30C;
constexpr uint32_t NL_I2C_STATUS_MASK = 0x3;
constexpr uint32_t NL_I2C_IN_PROGRESS = 0x3;
constexpr uint32_t NL_I2C_PASS = 0x1;
constexpr uint32_t NL_LINK_STATUS = 0xC79F;
constexpr uint32_t NL_LINK_FAULT = 0xC00C;

// Packet buffers and flow-control thresholds are written for eight classes, however many are in
// use.
constexpr uint32_t TRAFFIC_CLASSES = 8;
// Limits the relaxed-ordering loops to the first 16 queues in each direction, though the MAC is
// set up with 32 transmit and 64 receive queues.
constexpr uint32_t MAX_DMA_QUEUES = 16;

// True for the link modes 0x8000 and 0xC000, the two in which the KX and KX4 bits choose the
// offered speeds. Modes 0xA000 and 0xE000 fail the second test.
bool KxMode(uint32_t Autoc) { return (Autoc & 0x8000) != 0 && (Autoc & 0x2000) == 0; }

// One row type serves two tables: Media holds a media type in the first and a physical-layer mask
// in the second.
struct MEDIA_ROW {
    uint16_t DeviceId;
    uint32_t Media;
};
// Used when the PHY type has not already settled the medium. A device ID without a row counts as
// unknown.
constexpr MEDIA_ROW MEDIA_BY_DEVICE[] = {
    {0x10B6, tolva_media_type_backplane}, {0x10C6, tolva_media_type_fiber}, {0x10C7, tolva_media_type_fiber},
    {0x10DB, tolva_media_type_fiber},     {0x10E1, tolva_media_type_fiber}, {0x10F1, tolva_media_type_fiber},
    {0x10F4, tolva_media_type_fiber},     {0x10C8, tolva_media_type_copper}, {0x150B, tolva_media_type_copper},
    {0x10DD, tolva_media_type_cx4},       {0x10EC, tolva_media_type_cx4},    {0x1508, tolva_media_type_backplane},
};
// Devices whose physical layer is their module's, whatever the link mode says.
constexpr MEDIA_ROW LAYER_BY_DEVICE[] = {
    {0x10F1, 0x8}, {0x10C6, 0x40}, {0x10C7, 0x40}, {0x10E1, 0x40}, {0x10F4, 0x10},
};

// Either of these PHY types makes the port copper, whatever its device ID.
bool CopperPhy(uint32_t Type) { return Type == tolva_phy_tn || Type == tolva_phy_cu_unknown; }

// The link as the NL PHY sees it: up needs bit 0 of the status set and bit 0 of the fault register
// clear. The status starts at 0, so a read that leaves it unfilled reports no link.
bool NlPhyLink(tolva_hw* hw)
{
    uint16_t status = 0;
    uint16_t fault = 0;
    hw->phy.ops.read_reg(hw, NL_LINK_STATUS, TOLVA_MDIO_MMD_PMA_PMD, &status);
    hw->phy.ops.read_reg(hw, NL_LINK_STATUS, TOLVA_MDIO_MMD_PMA_PMD, &status);  // latched: the second read is now
    hw->phy.ops.read_reg(hw, NL_LINK_FAULT, TOLVA_MDIO_MMD_PMA_PMD, &fault);
    return (status & 0x1) != 0 && (fault & 0x1) == 0;
}

// One reset of the device and its poll; false when the bit did not clear.
bool DeviceReset(tolva_hw* hw)
{
    tolva_write_reg(hw, TOLVA_CTRL, tolva_read_reg(hw, TOLVA_CTRL) | CTRL_RST);
    // The flush pushes the posted reset write out to the device, so that the polling time counts
    // from a reset that has really begun.
    tolva_write_flush(hw);
    // Ten polls 1 microsecond apart. A caller notes a failure and carries on with its remaining
    // steps, so the error reaches its own caller only at the end.
    for (int i = 0; i < 10; i++) {
        tolva_usec_delay(1);
        if ((tolva_read_reg(hw, TOLVA_CTRL) & CTRL_RST) == 0) {
            return true;
        }
    }
    TOLVA_DEBUG("%s: Reset polling failed to complete.\n", "tolva_reset_hw_pavek");
    return false;
}

// After a reset: the ECC bits cleared and the first reset's link mode kept or restored.
void AfterReset(tolva_hw* hw)
{
    tolva_write_reg(hw, REG_ECC_CTRL, tolva_read_reg(hw, REG_ECC_CTRL) & ECC_CTRL_KEEP);
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    // The first reset records the link register as the baseline. Later resets write it back if it
    // differs, which drops speed bits that tolva_setup_mac_link_pavek changed in between.
    // tolva_get_link_capabilities_pavek relies on the same copy.
    if (hw->mac.orig_link_settings_stored == 0) {
        hw->mac.orig_autoc = autoc;
        hw->mac.orig_link_settings_stored = 1;
    } else if (autoc != hw->mac.orig_autoc) {
        tolva_write_reg(hw, TOLVA_AUTOC, hw->mac.orig_autoc);
    }
}

// Sets or clears the relaxed-ordering bits queue by queue with a read, change and write, keeping
// the other bits of each register. The start clears them, and tolva_enable_relaxed_ordering_pavek
// can set them again afterwards.
void SetDmaOrdering(tolva_hw* hw, bool Relaxed)
{
    const auto update = [&](uint32_t Register, uint32_t Bits) {
        const uint32_t value = tolva_read_reg(hw, Register);
        tolva_write_reg(hw, Register, Relaxed ? value | Bits : value & ~Bits);
    };
    for (uint32_t i = 0; i < hw->mac.max_tx_queues && i < MAX_DMA_QUEUES; i++) {
        update(REG_DCA_TXCTRL + 4 * i, DCA_TXCTRL_RO);
    }
    for (uint32_t i = 0; i < hw->mac.max_rx_queues && i < MAX_DMA_QUEUES; i++) {
        update(REG_DCA_RXCTRL + 4 * i, DCA_RXCTRL_RO);
    }
}

// The address registers lie in two ranges, both indexed from entry 0 with 8 bytes per entry. Entry
// 15 is at 0x547C, and entry 16 would be at 0xA284.
uint32_t ReceiveAddressHigh(uint32_t Index) { return Index < 16 ? 0x05404 + 8 * Index : 0x0A204 + 8 * Index; }

// Guards the pool functions: an index at or past num_rar_entries would address a register outside
// the table, so it is refused before any register access.
int32_t CheckRarIndex(tolva_hw* hw, const char* Function, uint32_t Index)
{
    if (Index >= hw->mac.num_rar_entries) {
        TOLVA_DEBUG("%s: RAR index %d is out of range.\n", Function, Index);
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    return TOLVA_SUCCESS;
}

}  // namespace

// Fills the operation tables in two layers: the generic set-up first, then this generation's
// entries over it. The order matters, since the generic calls would otherwise overwrite these
// choices. The generic status is returned at the end, after the overrides are in place either way.
int32_t tolva_init_ops_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_init_phy_ops_generic(hw);
    const int32_t status = tolva_init_ops_generic(hw);
    tolva_mac_operations& mac = hw->mac.ops;
    hw->phy.ops.init = tolva_init_phy_ops_pavek;
    // Revision 0 gets its own reset routine with a fixed series of ten resets; later revisions
    // reset once, or twice when the double-reset flag asks for it.
    mac.reset_hw = hw->revision_id == 0 ? tolva_reset_hw_rev_0_pavek : tolva_reset_hw_pavek;
    mac.start_hw = tolva_start_hw_pavek;
    mac.enable_relaxed_ordering = tolva_enable_relaxed_ordering_pavek;
    mac.get_media_type = tolva_get_media_type_pavek;
    mac.get_supported_physical_layer = tolva_get_supported_physical_layer_pavek;
    mac.read_analog_reg8 = tolva_read_analog_reg8_pavek;
    mac.write_analog_reg8 = tolva_write_analog_reg8_pavek;
    mac.set_lan_id = tolva_set_lan_id_multi_port_pcie_pavek;
    mac.enable_rx_dma = tolva_enable_rx_dma_pavek;
    mac.set_covlu = tolva_set_covlu_pavek;
    mac.clear_covlu = tolva_clear_covlu_pavek;
    mac.set_vfta = tolva_set_vfta_pavek;
    mac.clear_vfta = tolva_clear_vfta_pavek;
    // Null here means this generation offers no such operation, so code that calls one of these
    // four entries directly has to test it first.
    mac.set_vlvf = nullptr;
    mac.flap_tx_laser = nullptr;
    mac.set_fw_drv_ver = nullptr;
    mac.get_up_tc_map = nullptr;
    mac.fc_enable = tolva_fc_enable_pavek;
    mac.setup_rxpba = tolva_set_rxpba_pavek;
    mac.setup_link = tolva_setup_mac_link_pavek;
    mac.check_link = tolva_check_mac_link_pavek;
    mac.get_link_capabilities = tolva_get_link_capabilities_pavek;
    hw->phy.ops.read_i2c_eeprom = tolva_read_i2c_eeprom_pavek;
    hw->phy.ops.read_i2c_sff8472 = tolva_read_i2c_sff8472_pavek;

    hw->mac.num_rar_entries = 16;
    hw->mac.mcft_size = 128;
    // Counted in 32-bit words, one bit per VLAN: 128 * 32 = 4096 VLAN IDs.
    hw->mac.vft_size = 128;
    // In KB, the total that tolva_set_rxpba_pavek divides among the eight buffers.
    hw->mac.rx_pb_size = 512;
    hw->mac.max_tx_queues = 32;
    hw->mac.max_rx_queues = 64;
    hw->mac.max_msix_vectors = tolva_get_pcie_msix_count_generic(hw);
    return status;
}

// Second stage of the set-up, run from the reset once the PHY can be asked what it is.
// Identification comes first because the choices below depend on phy.type. It must follow
// tolva_init_ops_pavek, which would put the non-copper link functions back.
int32_t tolva_init_phy_ops_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->phy.ops.identify != nullptr) {
        hw->phy.ops.identify(hw);
    }
    if (tolva_get_media_type(hw) == tolva_media_type_copper) {
        hw->mac.ops.setup_link = tolva_setup_copper_link_pavek;
        hw->mac.ops.get_link_capabilities = tolva_get_copper_link_capabilities_generic;
    }
    tolva_phy_operations& phy = hw->phy.ops;
    if (hw->phy.type == tolva_phy_tn) {
        phy.setup_link = tolva_setup_phy_link_tnx;
        phy.check_link = tolva_check_phy_link_tnx;
        phy.get_firmware_version = tolva_get_phy_firmware_version_tnx;
        return TOLVA_SUCCESS;
    }
    // Other PHY types need nothing further; the rest deals with the pluggable module behind an NL
    // PHY.
    if (hw->phy.type != tolva_phy_nl) {
        return TOLVA_SUCCESS;
    }
    // Installed before the module is examined, so the entry is in place even if a later step
    // returns an error.
    phy.reset = tolva_reset_phy_nl;
    const int32_t status = phy.identify_sfp != nullptr ? phy.identify_sfp(hw) : TOLVA_NOT_IMPLEMENTED;
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // The two offsets are thrown away: the lookup serves here as a test that the module has an
    // initialisation sequence. A module of unknown type is refused without the lookup.
    uint16_t list = 0;
    uint16_t data = 0;
    if (hw->phy.sfp_type == tolva_sfp_type_unknown ||
        tolva_get_sfp_init_sequence_offsets(hw, &list, &data) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SFP_NOT_SUPPORTED;
    }
    return TOLVA_SUCCESS;
}

uint32_t tolva_get_media_type_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    // The PHY type outranks the device table, so the answer can change once the PHY has been
    // identified.
    if (CopperPhy(hw->phy.type)) {
        return tolva_media_type_copper;
    }
    for (const MEDIA_ROW& row : MEDIA_BY_DEVICE) {
        if (row.DeviceId == hw->device_id) {
            return row.Media;
        }
    }
    return tolva_media_type_unknown;
}

int32_t tolva_get_link_capabilities_pavek(tolva_hw* hw, uint32_t* Speed, bool* Autoneg)
{
    TOLVA_TRACE();
    // Prefers the link register saved at the first reset. tolva_setup_mac_link_pavek may clear KX
    // or KX4 in the live one, and reading that back would make a temporary limit look like the
    // hardware's ability: after a 1 Gb/s request, 10 Gb/s could not be chosen again.
    const uint32_t autoc = hw->mac.orig_link_settings_stored != 0 ? hw->mac.orig_autoc : tolva_read_reg(hw, TOLVA_AUTOC);
    switch (autoc & AUTOC_LMS_MASK) {
    case 0x0000:
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = false;
        return TOLVA_SUCCESS;
    case 0x2000:
        *Speed = TOLVA_LINK_SPEED_10GB_FULL;
        *Autoneg = false;
        return TOLVA_SUCCESS;
    case 0x4000:
        *Speed = TOLVA_LINK_SPEED_1GB_FULL;
        *Autoneg = true;
        return TOLVA_SUCCESS;
    // With both support bits set the result is 10 Gb/s and 1 Gb/s together; with neither it is 0,
    // still reported as success.
    case 0x8000:
    case 0xC000:
        *Speed = ((autoc & AUTOC_KX4_SUPP) != 0 ? TOLVA_LINK_SPEED_10GB_FULL : 0) |
                 ((autoc & AUTOC_KX_SUPP) != 0 ? TOLVA_LINK_SPEED_1GB_FULL : 0);
        *Autoneg = true;
        return TOLVA_SUCCESS;
    // The outputs are left untouched here, so a caller must set them beforehand or check the
    // status.
    default:
        return TOLVA_ERR_LINK_SETUP;
    }
}

// Narrows the request to what the port can do, sets the offered speeds if the mode negotiates over
// KX, then restarts the link. Outside the KX modes the speed is only checked against the
// capabilities, not programmed.
int32_t tolva_setup_mac_link_pavek(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    uint32_t capabilities = 0;
    bool autoneg = false;
    tolva_get_link_capabilities(hw, &capabilities, &autoneg);
    Speed &= capabilities;
    // Also catches a failed capability query, because the mask starts at 0.
    if (Speed == 0) {
        return TOLVA_ERR_LINK_SETUP;
    }
    if (KxMode(autoc)) {
        // Both support bits are cleared before the wanted ones are added, so a speed missing from
        // the request is no longer offered. A request for 1 Gb/s alone turns 0xC0008000 into
        // 0x40008000.
        uint32_t next = autoc & ~(AUTOC_KX4_SUPP | AUTOC_KX_SUPP);
        next |= (Speed & TOLVA_LINK_SPEED_10GB_FULL) != 0 ? AUTOC_KX4_SUPP : 0;
        next |= (Speed & TOLVA_LINK_SPEED_1GB_FULL) != 0 ? AUTOC_KX_SUPP : 0;
        if (next != autoc) {
            tolva_write_reg(hw, TOLVA_AUTOC, next);
        }
    }
    return tolva_start_mac_link_pavek(hw, Wait);
}

int32_t tolva_start_mac_link_pavek(tolva_hw* hw, bool Wait)
{
    TOLVA_TRACE();
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    tolva_write_reg(hw, TOLVA_AUTOC, autoc | AUTOC_AN_RESTART);
    // Completion is awaited only in the KX modes and only on request; otherwise success means that
    // the restart was issued, not that the link is up.
    if (Wait && KxMode(autoc) &&
        tolva_wait_for_kx_autoneg(hw, "%s: Autonegotiation did not complete.\n", __func__) != TOLVA_SUCCESS) {
        tolva_msec_delay(50);
        return TOLVA_ERR_AUTONEG_NOT_COMPLETE;
    }
    tolva_msec_delay(50);
    return TOLVA_SUCCESS;
}

// The PHY negotiates with the partner, so its status is the one returned. The MAC link is
// restarted even if the PHY set-up failed, and the result of that restart is dropped.
int32_t tolva_setup_copper_link_pavek(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    TOLVA_TRACE();
    const int32_t status = tolva_setup_phy_link_speed(hw, Speed, Wait);
    tolva_start_mac_link_pavek(hw, Wait);
    return status;
}

// With an NL PHY, link needs the PHY's agreement first; otherwise the MAC's link register decides
// alone. Waiting polls every 100 ms, up to max_link_up_time times.
int32_t tolva_check_mac_link_pavek(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait)
{
    TOLVA_TRACE();
    uint32_t links = 0;
    if (hw->phy.type == tolva_phy_nl) {
        bool phyLink = NlPhyLink(hw);
        if (!Wait) {
            if (!phyLink) {
                *LinkUp = false;
                // A link that is down is a successful answer. Speed is not written on this path,
                // so callers must look at LinkUp before using it.
                return TOLVA_SUCCESS;
            }
            links = tolva_read_reg(hw, TOLVA_LINKS);
            *LinkUp = (links & TOLVA_LINKS_UP) != 0;
        } else {
            for (uint32_t i = 0; i < hw->mac.max_link_up_time && !phyLink; i++) {
                *LinkUp = false;
                tolva_msec_delay(100);
                phyLink = NlPhyLink(hw);
            }
            if (!phyLink) {
                *LinkUp = false;
                return TOLVA_SUCCESS;
            }
            *LinkUp = true;
            // After a successful wait the PHY's word stands for link up, and the MAC register is
            // read just for the speed bit.
            links = tolva_read_reg(hw, TOLVA_LINKS);
        }
    } else {
        links = tolva_read_reg(hw, TOLVA_LINKS);
        *LinkUp = (links & TOLVA_LINKS_UP) != 0;
        for (uint32_t i = 0; Wait && i < hw->mac.max_link_up_time && !*LinkUp; i++) {
            tolva_msec_delay(100);
            links = tolva_read_reg(hw, TOLVA_LINKS);
            *LinkUp = (links & TOLVA_LINKS_UP) != 0;
        }
    }
    *Speed = (links & LINKS_SPEED_10G) != 0 ? TOLVA_LINK_SPEED_10GB_FULL : TOLVA_LINK_SPEED_1GB_FULL;
    // This device can report link too early, so its PHY has to confirm. The check can add about 5
    // seconds (50 polls of 100 ms), even when Wait is false.
    if (hw->device_id == 0x150B && *LinkUp && tolva_validate_link_ready(hw) != TOLVA_SUCCESS) {
        *LinkUp = false;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_validate_link_ready(tolva_hw* hw)
{
    if (hw->device_id != 0x150B) {
        return TOLVA_SUCCESS;
    }
    for (int i = 0; i < 50; i++) {
        uint16_t status = 0;
        hw->phy.ops.read_reg(hw, 1, TOLVA_MDIO_MMD_AN, &status);
        // Both bits must be set in the same read; 0x04 or 0x20 alone keeps the loop polling.
        if ((status & 0x24) == 0x24) {
            return TOLVA_SUCCESS;
        }
        tolva_msec_delay(100);
    }
    TOLVA_DEBUG("%s: Link was indicated but link is down\n", __func__);
    return TOLVA_ERR_LINK_SETUP;
}

// Builds a mask from up to three sources, the later ones replacing the earlier: the link mode,
// then the module behind an NL PHY, then the device table. A copper PHY returns early with its own
// ability bits.
uint64_t tolva_get_supported_physical_layer_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    const uint32_t autoc = tolva_read_reg(hw, TOLVA_AUTOC);
    tolva_identify_phy(hw);
    if (CopperPhy(hw->phy.type)) {
        uint16_t ability = 0;
        tolva_read_phy_reg(hw, 0x000B, TOLVA_MDIO_MMD_PMA_PMD, &ability);
        // Translates ability bits into layer bits one by one: an ability of 0x24 gives 0x1 | 0x2 =
        // 0x3.
        return ((ability & 0x4) != 0 ? 0x1u : 0) | ((ability & 0x20) != 0 ? 0x2u : 0) |
               ((ability & 0x80) != 0 ? 0x4u : 0);
    }
    uint64_t layer = 0;
    switch (autoc & AUTOC_LMS_MASK) {
    case 0x0000:
    case 0x4000:
        layer = (autoc & AUTOC_1G_PMA_PMD) != 0 ? 0x200 : 0x400;
        break;
    case 0x2000:
        layer = (autoc & AUTOC_10G_PMA_PMD_MASK) == 0x100 ? 0x100 : (autoc & AUTOC_10G_PMA_PMD_MASK) == 0x80 ? 0x80 : 0;
        break;
    case 0x8000:
    case 0xC000:
        layer = ((autoc & AUTOC_KX_SUPP) != 0 ? 0x200u : 0) | ((autoc & AUTOC_KX4_SUPP) != 0 ? 0x80u : 0);
        break;
    default:
        break;
    }
    if (hw->phy.type == tolva_phy_nl) {
        if (hw->phy.ops.identify_sfp != nullptr) {
            hw->phy.ops.identify_sfp(hw);
        }
        // The module replaces the layer taken from the link mode, so a module of another type
        // gives 0 rather than the backplane or CX4 value found above.
        layer = hw->phy.sfp_type == tolva_sfp_type_da_cu ? 0x8
                : hw->phy.sfp_type == tolva_sfp_type_sr  ? 0x40
                : hw->phy.sfp_type == tolva_sfp_type_lr  ? 0x10
                                                          : 0;
    }
    for (const MEDIA_ROW& row : LAYER_BY_DEVICE) {
        if (row.DeviceId == hw->device_id) {
            // Media holds a layer mask in this table. A listed device gets its fixed value even if
            // its module was not recognised.
            layer = row.Media;
        }
    }
    return layer;
}

// Stops the adapter, restores the analog transmit power, sets up and resets the PHY, then resets
// the MAC and puts the link register and addresses back. A failed stop ends it before the hardware
// is reset.
int32_t tolva_reset_hw_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    const int32_t stopped = tolva_stop_adapter(hw);
    if (stopped != TOLVA_SUCCESS) {
        return stopped;
    }
    uint8_t analog = 0;
    tolva_read_analog_reg8(hw, ATLAS_LPBK, &analog);
    if ((analog & ATLAS_TX_POWER_DOWN) != 0) {
        // The transmitter was left powered down: power it and the speed paths up.
        tolva_read_analog_reg8(hw, ATLAS_LPBK, &analog);
        tolva_write_analog_reg8(hw, ATLAS_LPBK, static_cast<uint8_t>(analog & ~ATLAS_TX_POWER_DOWN));
        // Clearing the high four bits of each speed's register turns its transmit paths on; a
        // value of 0xF3 becomes 0x03.
        for (uint32_t reg : {ATLAS_10G, ATLAS_1G, ATLAS_AN}) {
            tolva_read_analog_reg8(hw, reg, &analog);
            tolva_write_analog_reg8(hw, reg, static_cast<uint8_t>(analog & 0x0F));
        }
    }
    // The PHY is initialised before it is reset because the initialisation identifies it and
    // installs the reset routine for an NL PHY. With reset_disable set, both steps are skipped.
    if (hw->phy.reset_disable == 0) {
        if (hw->phy.ops.init != nullptr) {
            hw->phy.ops.init(hw);
        }
        tolva_reset_phy(hw);
    }
    int32_t status = TOLVA_SUCCESS;
    // Runs once, and again if the double-reset flag was set. The flag is cleared in each pass, so
    // one request costs one extra reset. A failure in either pass stays in status even if the
    // other succeeds.
    for (bool again = true; again;) {
        if (!DeviceReset(hw)) {
            status = TOLVA_ERR_RESET_FAILED;
        }
        tolva_msec_delay(50);
        again = (hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED) != 0;
        hw->mac.flags &= static_cast<uint8_t>(~TOLVA_FLAGS_DOUBLE_RESET_REQUIRED);
    }
    AfterReset(hw);
    tolva_get_mac_addr(hw, hw->mac.perm_addr);
    tolva_init_rx_addrs(hw);
    return status;
}

int32_t tolva_reset_hw_rev_0_pavek(tolva_hw* hw)
{
    const int32_t stopped = tolva_stop_adapter(hw);
    if (stopped != TOLVA_SUCCESS) {
        return stopped;
    }
    if (hw->phy.ops.reset != nullptr) {
        hw->phy.ops.reset(hw);
    }
    int32_t status = TOLVA_SUCCESS;
    for (int i = 0; i < 10; i++) {
        // Repeated before each of the ten resets, since bus requests should be quiet when the
        // reset bit is written.
        tolva_disable_pcie_primary(hw);
        if (!DeviceReset(hw)) {
            status = TOLVA_ERR_RESET_FAILED;
        }
    }
    // One 50 ms settling time serves the whole series, before the link register is read back.
    tolva_msec_delay(50);
    if ((hw->mac.flags & TOLVA_FLAGS_DOUBLE_RESET_REQUIRED) != 0) {
        hw->mac.flags &= static_cast<uint8_t>(~TOLVA_FLAGS_DOUBLE_RESET_REQUIRED);
        if (!DeviceReset(hw)) {
            status = TOLVA_ERR_RESET_FAILED;
        }
    }
    AfterReset(hw);
    tolva_get_mac_addr(hw, hw->mac.perm_addr);
    return status;
}

int32_t tolva_start_hw_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    const int32_t status = tolva_start_hw_generic(hw);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    // Comes after the generic start, so that its queue settings cannot undo the cleared ordering
    // bits.
    SetDmaOrdering(hw, false);
    tolva_set_pcie_completion_timeout(hw);
    return TOLVA_SUCCESS;
}

void tolva_set_pcie_completion_timeout(tolva_hw* hw)
{
    uint32_t gcr = tolva_read_reg(hw, REG_GCR);
    // Acts only if no time-out is set. With the version 2 capability the value goes into PCIe
    // configuration space, otherwise into this register: a gcr of 0 is written back as 0x1000, one
    // of 0x3000 stays.
    if ((gcr & GCR_CMPL_TMOUT_MASK) == 0) {
        if ((gcr & GCR_CAP_VER2) != 0) {
            const uint16_t control2 = KelReadAdapterPciExConfig16(hw->back, PCIE_DEVICE_CONTROL2);
            KelWriteAdapterPciExConfig16(hw->back, PCIE_DEVICE_CONTROL2, control2 | COMPLETION_TIMEOUT_16_55_MS);
        } else {
            gcr |= GCR_CMPL_TMOUT_10MS;
        }
    }
    // Done in every case: the resend bit is cleared even if the time-out was already chosen.
    tolva_write_reg(hw, REG_GCR, gcr & ~GCR_CMPL_TMOUT_RESEND);
}

void tolva_enable_relaxed_ordering_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    SetDmaOrdering(hw, true);
}

int32_t tolva_enable_rx_dma_pavek(tolva_hw* hw, uint32_t Value)
{
    TOLVA_TRACE();
    tolva_write_reg(hw, REG_RXCTRL, Value);
    return TOLVA_SUCCESS;
}

int32_t tolva_read_analog_reg8_pavek(tolva_hw* hw, uint32_t Register, uint8_t* Value)
{
    TOLVA_TRACE();
    // Register number in bits 8 and up, plus the read flag: register 0x24 gives 0x12400. The
    // answer appears in the low byte of the same window after the delay. The window is shared, so
    // two accesses must not overlap.
    tolva_write_reg(hw, REG_ATLAS_CTL, ATLAS_READ | Register << 8);
    tolva_write_flush(hw);
    tolva_usec_delay(10);
    *Value = static_cast<uint8_t>(tolva_read_reg(hw, REG_ATLAS_CTL));
    return TOLVA_SUCCESS;
}

int32_t tolva_write_analog_reg8_pavek(tolva_hw* hw, uint32_t Register, uint8_t Value)
{
    TOLVA_TRACE();
    // The same window without the read flag: register 0x24 with value 0x0F gives 0x240F.
    tolva_write_reg(hw, REG_ATLAS_CTL, Register << 8 | Value);
    tolva_write_flush(hw);
    tolva_usec_delay(10);
    return TOLVA_SUCCESS;
}

void tolva_set_lan_id_multi_port_pcie_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_set_lan_id_multi_port_pcie(hw);
    uint16_t pointer = 0;
    tolva_read_eeprom(hw, 0x0006, &pointer);
    // 0 and 0xFFFF both mean the EEPROM has no such section, so the function number found by the
    // generic code stands.
    if (pointer == 0 || pointer == 0xFFFF) {
        return;
    }
    uint16_t word = 0;
    tolva_read_eeprom(hw, static_cast<uint16_t>(pointer + 5), &word);
    // When this EEPROM word has 2 in its low two bits and bit 3 clear, the port takes function
    // number 0.
    if ((word & 0x3) == 0x2 && (word & 0x8) == 0) {
        hw->bus.func = 0;
    }
}

void tolva_set_rxpba_pavek(tolva_hw* hw, int32_t Count, uint32_t, int32_t Strategy)
{
    if (Count == 0) {
        return;
    }
    for (uint32_t i = 0; i < TRAFFIC_CLASSES; i++) {
        // Both layouts add up to 512 KB: strategy 1 gives 4 * 80 + 4 * 48, any other 8 * 64. Count
        // matters only as zero or not; the extra headroom argument is unused.
        const uint32_t size = Strategy == 1 ? (i < 4 ? 0x14000 : 0xC000) : 0x10000;
        tolva_write_reg(hw, REG_RXPBSIZE + 4 * i, size);
        tolva_write_reg(hw, REG_TXPBSIZE + 4 * i, 0xA000);
    }
}

int32_t tolva_set_covlu_pavek(tolva_hw* hw, uint32_t Index, uint32_t Pool)
{
    TOLVA_TRACE();
    const int32_t status = CheckRarIndex(hw, __func__, Index);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    const uint32_t rah = ReceiveAddressHigh(Index);
    // Replaces the pool field and keeps the rest of the word, which holds the address's upper
    // bytes. Pool is cut to four bits, so 16 would become 0.
    tolva_write_reg(hw, rah, (tolva_read_reg(hw, rah) & ~RAH_VIND_MASK) | (Pool & 0xF) << RAH_VIND_SHIFT);
    return TOLVA_SUCCESS;
}

int32_t tolva_clear_covlu_pavek(tolva_hw* hw, uint32_t Index, uint32_t)
{
    const int32_t status = CheckRarIndex(hw, __func__, Index);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    const uint32_t rah = ReceiveAddressHigh(Index);
    const uint32_t value = tolva_read_reg(hw, rah);
    if ((value & RAH_VIND_MASK) != 0) {
        tolva_write_reg(hw, rah, value & ~RAH_VIND_MASK);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_set_vfta_pavek(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, bool)
{
    TOLVA_TRACE();
    if (Vlan > 4095) {
        return TOLVA_ERR_PARAM;
    }
    // A VLAN has a four-bit pool entry, eight to a word, spread over four tables 0x200 apart. VLAN
    // 109 uses table 1, word 3 (0xA40C), shift 20, and in the filter word 3 (0xA00C), bit 13. The
    // pool entry is written even when the VLAN is turned off.
    const uint32_t poolWord = REG_VFTAVIND + 0x200 * ((Vlan >> 3) & 3) + 4 * (Vlan >> 5);
    const uint32_t shift = 4 * (Vlan & 7);
    tolva_write_reg(hw, poolWord, (tolva_read_reg(hw, poolWord) & ~(0xFu << shift)) | (Pool & 0xF) << shift);
    const uint32_t filterWord = REG_VFTA + 4 * (Vlan >> 5);
    const uint32_t bit = 1u << (Vlan & 31);
    const uint32_t filter = tolva_read_reg(hw, filterWord);
    tolva_write_reg(hw, filterWord, On ? filter | bit : filter & ~bit);
    return TOLVA_SUCCESS;
}

int32_t tolva_clear_vfta_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    for (uint32_t i = 0; i < hw->mac.vft_size; i++) {
        tolva_write_reg(hw, REG_VFTA + 4 * i, 0);
        // Each of the four pool tables has 128 words, which is the 0x200 bytes between them, so
        // one index covers the filter and its pool entries.
        for (uint32_t table = 0; table < 4; table++) {
            tolva_write_reg(hw, REG_VFTAVIND + 0x200 * table + 4 * i, 0);
        }
    }
    return TOLVA_SUCCESS;
}

// Checks the configuration, settles the mode with the link partner, then programs both directions
// and the thresholds. The mode registers are written after the switch, so an unknown mode leaves
// them unchanged.
int32_t tolva_fc_enable_pavek(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_fc_info& fc = hw->fc;
    if (fc.pause_time == 0) {
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    // Captures fc by reference, so the mode is read at the call in the threshold loop, after
    // tolva_fc_autoneg has settled it, and not here.
    const auto transmitPause = [&] { return (fc.current_mode & tolva_fc_tx_pause) != 0; };
    if (tolva_fc_check_water_marks(hw, __func__) != TOLVA_SUCCESS) {
        return TOLVA_ERR_INVALID_LINK_SETTINGS;
    }
    // At 1 Gb/s the MAC cannot honour received pause frames.
    uint32_t speed = 0;
    bool up = false;
    tolva_check_link(hw, &speed, &up, false);
    // Must come before tolva_fc_autoneg so that the negotiation starts from the reduced request.
    // The change stays in requested_mode: a full request becomes transmit only, a receive request
    // becomes none.
    if (up && speed == TOLVA_LINK_SPEED_1GB_FULL) {
        if (fc.requested_mode == tolva_fc_rx_pause) {
            fc.requested_mode = tolva_fc_none;
        } else if (fc.requested_mode == tolva_fc_full) {
            fc.requested_mode = tolva_fc_tx_pause;
        }
    }
    tolva_fc_autoneg(hw);
    // Old enable bits are cleared first, so a mode that was on before does not survive a change to
    // none.
    uint32_t fctrl = tolva_read_reg(hw, REG_FCTRL) & ~(FCTRL_PMCF | FCTRL_RFCE);
    uint32_t rmcs = tolva_read_reg(hw, REG_RMCS) & ~(RMCS_TFCE_802_3X | RMCS_TFCE_PRIORITY);
    switch (fc.current_mode) {
    case tolva_fc_none:
        break;
    case tolva_fc_rx_pause:
        fctrl |= FCTRL_RFCE;
        break;
    case tolva_fc_tx_pause:
        rmcs |= RMCS_TFCE_802_3X;
        break;
    case tolva_fc_full:
        fctrl |= FCTRL_RFCE;
        rmcs |= RMCS_TFCE_802_3X;
        break;
    default:
        TOLVA_DEBUG("%s: Flow control param set incorrectly\n", __func__);
        return TOLVA_ERR_CONFIG;
    }
    tolva_write_reg(hw, REG_FCTRL, fctrl | FCTRL_DPF);
    tolva_write_reg(hw, REG_RMCS, rmcs);
    for (uint32_t i = 0; i < TRAFFIC_CLASSES; i++) {
        // Thresholds are enabled by the top bit and counted in KB: a high mark of 60 is written as
        // 0x8000F000. Without transmit pause, or with a high mark of 0, both registers of the
        // class are set to 0.
        const bool marks = transmitPause() && fc.high_water[i] != 0;
        tolva_write_reg(hw, REG_FCRTL + 8 * i, marks ? fc.low_water[i] << 10 | 0x80000000 : 0);
        tolva_write_reg(hw, REG_FCRTH + 8 * i, marks ? fc.high_water[i] << 10 | 0x80000000 : 0);
    }
    tolva_fc_write_pause_time(hw);
    return TOLVA_SUCCESS;
}

// Reads one byte from the module by having the NL PHY run the I2C transfer. Data is written only
// on success; any other PHY type gives TOLVA_ERR_PHY.
int32_t tolva_read_i2c_phy_pavek(tolva_hw* hw, uint8_t Address, uint8_t Offset, uint8_t* Data)
{
    TOLVA_TRACE();
    // Each port has its own semaphore bit. It is held for the whole transfer, so that nobody else
    // can start a command between this one and the reading of its result.
    const uint32_t mask = (tolva_read_reg(hw, TOLVA_STATUS) & STATUS_LAN_ID_1) != 0 ? 0x4 : 0x2;
    if (tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    int32_t status = TOLVA_ERR_PHY;
    if (hw->phy.type == tolva_phy_nl) {
        tolva_phy_operations& phy = hw->phy.ops;
        // Device address in the high byte with its read bit set, offset in the low byte: address
        // 0xA0 and offset 0x14 give 0xA114.
        phy.write_reg_mdi(hw, NL_I2C_COMMAND, TOLVA_MDIO_MMD_PMA_PMD, static_cast<uint16_t>((Address | 1) << 8 | Offset));
        // Starts as in progress, so a status read that fills in nothing counts as not finished.
        // The loop gives up after 100 polls of 10 ms, about a second, and that is then treated as
        // a failed read.
        uint16_t state = NL_I2C_IN_PROGRESS;
        for (int i = 0; i < 100; i++) {
            phy.read_reg_mdi(hw, NL_I2C_STATUS, TOLVA_MDIO_MMD_PMA_PMD, &state);
            if ((state & NL_I2C_STATUS_MASK) != NL_I2C_IN_PROGRESS) {
                break;
            }
            tolva_msec_delay(10);
        }
        if ((state & NL_I2C_STATUS_MASK) == NL_I2C_PASS) {
            uint16_t data = 0;
            phy.read_reg_mdi(hw, NL_I2C_DATA, TOLVA_MDIO_MMD_PMA_PMD, &data);
            *Data = static_cast<uint8_t>(data >> 8);
            status = TOLVA_SUCCESS;
        } else {
            TOLVA_DEBUG("%s: EEPROM read did not pass.\n", __func__);
            status = TOLVA_ERR_SFP_NOT_PRESENT;
        }
    }
    // Reached on success and failure alike; an early return added above would leave the semaphore
    // held.
    tolva_release_swfw_semaphore(hw, mask);
    return status;
}

int32_t tolva_read_i2c_eeprom_pavek(tolva_hw* hw, uint8_t Offset, uint8_t* Data)
{
    return tolva_read_i2c_phy_pavek(hw, TOLVA_I2C_EEPROM_DEV_ADDR, Offset, Data);
}

// Same transfer as the EEPROM read, but to the module's second I2C address, where SFF-8472 places
// the diagnostics.
int32_t tolva_read_i2c_sff8472_pavek(tolva_hw* hw, uint8_t Offset, uint8_t* Data)
{
    return tolva_read_i2c_phy_pavek(hw, TOLVA_I2C_EEPROM_DEV_ADDR2, Offset, Data);
}
