// The veldalan family's link: hardware init with the family's hardware bits, link set-up
// and flow control, the copper set-up through the MAC-PHY interconnect, the copper link
// check (inter-packet gap, EMI and PHY timings per speed, K1 and platform power values)
// and the low-power link-up states.
#include "adapters/module0/gemra_veldalan_link.h"

#include <initializer_list>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"
#include "adapters/module0/gemra_veldalan.h"
#include "adapters/module0/gemra_veldalan_phy.h"

namespace {


constexpr uint16_t FULL_DUPLEX = 2;
constexpr uint32_t REG_CTRL = 0x0000;
constexpr uint32_t REG_STATUS = 0x0008;
constexpr uint32_t REG_FEXTNVM6 = 0x0010;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_FEXTNVM4 = 0x0024;
constexpr uint32_t REG_FCTTV = 0x0170;
constexpr uint32_t REG_TCTL = 0x0400;
constexpr uint32_t REG_TIPG = 0x0410;
constexpr uint32_t REG_PHY_CTRL = 0x0F10;
constexpr uint32_t REG_PCIEANACFG = 0x0F18;
constexpr uint32_t REG_PBECCSTS = 0x100C;
constexpr uint32_t REG_TXDCTL0 = 0x3828;
constexpr uint32_t REG_TARC0 = 0x3840;
constexpr uint32_t REG_TXDCTL1 = 0x3928;
constexpr uint32_t REG_TARC1 = 0x3940;
constexpr uint32_t REG_RFCTL = 0x5008;
constexpr uint32_t REG_MTA = 0x5200;
constexpr uint32_t REG_FFLT_DBG = 0x5F04;
constexpr uint32_t REG_FCRTV = 0x5F40;

constexpr uint32_t CTRL_SLU = 1u << 6;
constexpr uint32_t CTRL_FORCE = 0x3u << 11;
constexpr uint32_t STATUS_FULL_DUPLEX = 1u << 0;
constexpr uint32_t STATUS_100 = 1u << 6;
constexpr uint32_t STATUS_1000 = 1u << 7;
constexpr uint32_t FEXTNVM6_REQ_PLL_CLK = 1u << 8;
constexpr uint32_t FEXTNVM6_K1_ENTRY = 1u << 9;
constexpr uint32_t FEXTNVM6_K1_OFF = 1u << 31;
constexpr uint32_t PHY_CTRL_D0_LPLU = 1u << 1;
constexpr uint32_t PHY_CTRL_NOND0_LPLU = 1u << 2;
constexpr uint16_t M88_SMART_SPEED = 1u << 7;
constexpr uint32_t YALT_PORT_CONTROL = 28;

constexpr uint32_t PHY_FC_PAUSE = gemra_phy_reg_offset(769, 27);
constexpr uint32_t PHY_LPI_DELAY = gemra_phy_reg_offset(772, 28);
constexpr uint32_t PHY_PM_CONTROL = gemra_phy_reg_offset(770, 17);
constexpr uint32_t PHY_INBAND_CONTROL = gemra_phy_reg_offset(770, 18);
constexpr uint32_t PHY_FIFO_CONTROL = gemra_phy_reg_offset(770, 16);
constexpr uint32_t PHY_TX_POINTER_GAP = gemra_phy_reg_offset(776, 20);
constexpr uint32_t PHY_PORT_GENERAL = gemra_phy_reg_offset(769, 17);
constexpr uint32_t EMI_IPG_TRUBO = 0x3412;
constexpr uint32_t EMI_IPG = 0xB20C;
constexpr uint32_t TRVK_TIMEOUTS = 4;
constexpr uint32_t TRVK_INBAND_PARAM = 9;
constexpr uint32_t TRVK_K1_CONFIG = 7;
constexpr uint16_t TRVK_K1_ENABLE = 1u << 1;

// Matched against `device_id` rather than the MAC type, which is why the link check consults this
// list both for `gemra_mac_trub_skel` and later and for the older types.
constexpr uint16_t LOW_POWER_DEVICES[] = {0x1559, 0x155A, 0x15A2, 0x15A3};

bool Is(const gemra_hw* hw, uint32_t Type) { return hw->mac.type == Type; }
// Both ends are included. Like the `>=` tests on `mac.type` in the functions below, this relies on
// the MAC type values rising in generation order, so a new type has to be numbered in its proper
// place.
bool In(const gemra_hw* hw, uint32_t First, uint32_t Last) { return hw->mac.type >= First && hw->mac.type <= Last; }
bool LowPowerDevice(const gemra_hw* hw)
{
    for (uint16_t id : LOW_POWER_DEVICES) {
        if (hw->device_id == id) {
            return true;
        }
    }
    return false;
}
bool NewerPhy(const gemra_hw* hw)
{
    const uint32_t type = hw->phy.type;
    return type == gemra_phy_giske || type == gemra_phy_gipru || type == gemra_phy_givon || type == gemra_phy_jarnu;
}

// Clears first and sets second, so a bit named in both masks ends up set. That lets one call
// replace a whole field: clearing 0x3FF and setting 0x0C puts 0x0C in the low ten bits and keeps
// the rest. The read and the write are two separate register accesses.
void Modify(gemra_hw* hw, uint32_t Offset, uint32_t Clear, uint32_t Set)
{
    GEMRA_WRITE_REG(hw, Offset, (GEMRA_READ_REG(hw, Offset) & ~Clear) | Set);
}

// The device-control part of both copper set-ups: link up, speed and duplex not forced.
void CopperControl(gemra_hw* hw) { Modify(hw, REG_CTRL, CTRL_FORCE, CTRL_SLU); }

// Inter-packet gap, EMI and PHY timings by the speed the link came up at.
int32_t LinkTimings(gemra_hw* hw)
{
    uint16_t speed = 0;
    uint16_t duplex = 0;
    gemra_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
    const bool full = duplex == FULL_DUPLEX;
    // Gap and EMI value start at 0x08 and 1. 10 Mb/s half duplex takes 0xFF and 0; full duplex
    // below gigabit takes a gap of 0x0C from `gemra_mac_trub_drel` on. So 100 full on that type
    // gives 0x0C, while 100 half stays at 0x08.
    uint32_t gap = 0x08;
    uint16_t emi = 1;
    if (speed == 10 && !full) {
        gap = 0xFF;
        emi = 0;
    } else if (full && speed != 1000 && hw->mac.type >= gemra_mac_trub_drel) {
        gap = 0x0C;
    }
    Modify(hw, REG_TIPG, 0x3FF, gap);
    // The PHY is held from here to the release below, so everything in between has to use the
    // locked accessors. If the acquire fails there is nothing to release, hence the direct return.
    int32_t status = gemra_acquire_phy(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    status = gemra_write_emi_reg_locked(hw, Is(hw, gemra_mac_trubo) ? EMI_IPG_TRUBO : EMI_IPG, emi);
    if (status == GEMRA_SUCCESS && hw->mac.type >= gemra_mac_trub_skel) {
        uint16_t delay = 0;
        status = hw->phy.ops.read_reg_locked(hw, PHY_LPI_DELAY, &delay);
        if (status == GEMRA_SUCCESS) {
            // Only the low 11 bits are replaced. Both 250 and 1000 fit in them (the maximum is
            // 2047), so the upper bits keep what was read.
            delay = static_cast<uint16_t>((delay & ~0x7FFu) | (speed == 1000 ? 250 : 1000));
            status = hw->phy.ops.write_reg_locked(hw, PHY_LPI_DELAY, delay);
        }
        if (status == GEMRA_SUCCESS && speed == 1000) {
            uint16_t pm = 0;
            status = hw->phy.ops.read_reg_locked(hw, PHY_PM_CONTROL, &pm);
            if (status == GEMRA_SUCCESS) {
                status = hw->phy.ops.write_reg_locked(hw, PHY_PM_CONTROL, static_cast<uint16_t>(pm | 1u << 9));
            }
        }
    }
    // Reached on failure too: the steps above skip the remaining work instead of returning, so the
    // PHY is released on each path and the first error is still reported.
    gemra_release_phy(hw);
    if (status != GEMRA_SUCCESS || hw->mac.type < gemra_mac_trub_drel) {
        return status;
    }
    // Below gigabit the whole register is written. 0xC023 holds 0x008 in bits 2 to 11, the field
    // that the gigabit path below checks. Both paths run after the release above because they do
    // their own PHY locking.
    if (speed != 1000) {
        return hw->phy.ops.write_reg(hw, PHY_TX_POINTER_GAP, 0xC023);
    }
    return gemra_under_phy_semaphore(hw, [&] {
        uint16_t gapValue = 0;
        int32_t result = hw->phy.ops.read_reg_locked(hw, PHY_TX_POINTER_GAP, &gapValue);
        // At gigabit the field in bits 2 to 11 is raised to at least 0x18, and a larger value is
        // left alone. After a slower link left 0xC023, the field is 8, so the register becomes
        // 0xC003 | 0x60 = 0xC063.
        if (result == GEMRA_SUCCESS && ((gapValue >> 2) & 0x3FF) < 0x18) {
            result = hw->phy.ops.write_reg_locked(hw, PHY_TX_POINTER_GAP,
                                                  static_cast<uint16_t>((gapValue & ~0xFFCu) | 0x18u << 2));
        }
        return result;
    });
}

// The smart-speed handling of the wosk_3 PHY when low-power link-up is off.
int32_t SmartSpeed(gemra_hw* hw)
{
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg(hw, 16, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (hw->phy.smart_speed == gemra_smart_speed_on) {
        value |= M88_SMART_SPEED;
    } else if (hw->phy.smart_speed == gemra_smart_speed_off) {
        value &= static_cast<uint16_t>(~M88_SMART_SPEED);
    } else {
        // With neither on nor off configured, the PHY keeps its present setting and nothing is
        // written.
        return GEMRA_SUCCESS;
    }
    return hw->phy.ops.write_reg(hw, 16, value);
}

// Clears the smart-speed bit whatever `phy.smart_speed` says. `SmartSpeed` is the counterpart that
// applies the configured choice again once low-power link-up is switched off.
int32_t GigabitOffAtLowPower(gemra_hw* hw)
{
    if (Is(hw, gemra_mac_velda)) {
        gemra_gig_downshift_workaround_veldalan(hw);
    }
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg(hw, 16, &value);
    if (status == GEMRA_SUCCESS) {
        status = hw->phy.ops.write_reg(hw, 16, static_cast<uint16_t>(value & ~M88_SMART_SPEED));
    }
    return status;
}

}  // namespace

void gemra_initialize_hw_bits_veldalan(gemra_hw* hw)
{
    // Callers can opt out of all these settings at once; the registers then stay as they are.
    if (hw->mac.disable_hw_init_bits) {
        return;
    }
    const bool velda = Is(hw, gemra_mac_velda);
    Modify(hw, REG_CTRL_EXT, 0, 1u << 22 | (hw->mac.type >= gemra_mac_trub ? 1u << 20 : 0));
    Modify(hw, REG_TXDCTL0, 0, 1u << 22);
    Modify(hw, REG_TXDCTL1, 0, 1u << 22);
    // The two values differ in bits 28 and 29, which only `gemra_mac_velda` gets here.
    Modify(hw, REG_TARC0, 0, velda ? 0x3D800000 : 0x0D800000);
    // Bit 28 of TARC1 is made the inverse of bit 28 of TCTL: set in TCTL means clear in TARC1, and
    // the reverse. The constant 0x45000000 has bit 28 clear, so it does not disturb that choice.
    // TCTL must therefore hold its intended value before this runs.
    const bool multipleRequests = (GEMRA_READ_REG(hw, REG_TCTL) & (1u << 28)) != 0;
    Modify(hw, REG_TARC1, 1u << 28, (multipleRequests ? 0 : 1u << 28) | 0x45000000);
    if (velda) {
        Modify(hw, REG_STATUS, 1u << 31, 0);
    }
    Modify(hw, REG_RFCTL, 0, velda ? 0x300C0 : 0xC0);
    if (hw->mac.type >= gemra_mac_trub_skel) {
        Modify(hw, REG_PBECCSTS, 0, 1u << 16);
        Modify(hw, REG_CTRL, 0, 1u << 19);
    }
}

int32_t gemra_init_hw_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_initialize_hw_bits_veldalan(hw);
    // LED identification is skipped on an FPGA platform, and elsewhere a failure is only logged,
    // so it does not stop the hardware init.
    if (!hw->mac.fpga_platform && gemra_id_led_init(hw) != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error initializing identification LED\n", __func__);
    }
    gemra_init_rx_addrs_generic(hw, hw->mac.rar_entry_count);
    GEMRA_DEBUG("%s: Zeroing the MTA\n", __func__);
    for (uint32_t i = 0; i < hw->mac.mta_reg_count; i++) {
        GEMRA_WRITE_REG_ARRAY(hw, REG_MTA, i, 0);
    }
    // For this PHY, bit 4 of the port register is cleared before the PHY reset. A failed reset
    // ends the init here, before any link set-up.
    if (hw->phy.type == gemra_phy_giske) {
        uint16_t value = 0;
        hw->phy.ops.read_reg(hw, PHY_PORT_GENERAL, &value);
        hw->phy.ops.write_reg(hw, PHY_PORT_GENERAL, static_cast<uint16_t>(value & ~(1u << 4)));
        const int32_t status = gemra_phy_hw_reset_veldalan(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    // The result is held back until the end, so the transmit, no-snoop and counter steps below
    // still run when link set-up fails.
    const int32_t result = gemra_setup_link(hw);
    for (uint32_t control : {REG_TXDCTL0, REG_TXDCTL1}) {
        // The mask clears bits 0 to 5, 16 to 21 and 24, and the constant then puts 31 in the
        // lowest field, 1 in the middle one and sets bit 24. Bit 22, set earlier by
        // `gemra_initialize_hw_bits_veldalan`, survives because the mask keeps it.
        GEMRA_WRITE_REG(hw, control, (GEMRA_READ_REG(hw, control) & 0xFEC0FFC0) | 0x0101001F);
    }
    // The two arguments are bitwise complements: the low six bits for `gemra_mac_velda`, all the
    // other bits for the later types.
    gemra_set_pcie_no_snoop_generic(hw, Is(hw, gemra_mac_velda) ? 0x3F : 0xFFFFFFC0);
    if (In(hw, gemra_mac_trub_g7, gemra_mac_trub_g8)) {
        Modify(hw, REG_FFLT_DBG, 0, 1u << 12);
    }
    Modify(hw, REG_CTRL_EXT, 0, 1u << 17);
    gemra_clear_hw_cntrs_veldalan(hw);
    return result;
}

int32_t gemra_setup_link_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    // A default request is turned into full flow control for good, since `requested_mode` itself
    // is overwritten. `current_mode` is a separate copy, so the request is still there if the mode
    // in use changes later.
    if (hw->fc.requested_mode == gemra_fc_default) {
        hw->fc.requested_mode = gemra_fc_full;
    }
    hw->fc.current_mode = hw->fc.requested_mode;
    GEMRA_DEBUG("%s: After fix-ups FlowControl is now = %x\n", __func__, hw->fc.current_mode);
    // When the reset check does not succeed, or no handler is installed, the PHY set-up is skipped
    // without an error, and the flow control timers and watermarks below are still programmed.
    if (gemra_check_reset_block(hw) == GEMRA_SUCCESS && hw->mac.ops.setup_physical_link != nullptr) {
        const int32_t status = hw->mac.ops.setup_physical_link(hw);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    GEMRA_WRITE_REG(hw, REG_FCTTV, hw->fc.pause_time);
    // These PHYs hold their own copy of the pause time, so the same `pause_time` goes to the MAC
    // register and to the PHY. Change the two together.
    if (NewerPhy(hw)) {
        GEMRA_WRITE_REG(hw, REG_FCRTV, hw->fc.refresh_time);
        const int32_t status = hw->phy.ops.write_reg(hw, PHY_FC_PAUSE, hw->fc.pause_time);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return gemra_set_fc_watermarks_generic(hw);
}

int32_t gemra_setup_copper_link_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    CopperControl(hw);
    int32_t status = gemra_write_trvk_reg_generic(hw, TRVK_TIMEOUTS, 0xFFFF);
    uint16_t inband = 0;
    // Each interconnect step depends on the one before, so the low six bits are never ORed into a
    // value that was not read successfully.
    if (status == GEMRA_SUCCESS) {
        status = gemra_read_trvk_reg_generic(hw, TRVK_INBAND_PARAM, &inband);
    }
    if (status == GEMRA_SUCCESS) {
        status = gemra_write_trvk_reg_generic(hw, TRVK_INBAND_PARAM, static_cast<uint16_t>(inband | 0x3F));
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    switch (hw->phy.type) {
    case gemra_phy_wosk_3:
        status = gemra_copper_link_setup_wosk(hw);
        break;
    case gemra_phy_jv:
    case gemra_phy_giske:
        status = gemra_copper_link_setup_m88(hw);
        break;
    case gemra_phy_gipru:
    case gemra_phy_givon:
        status = gemra_copper_link_setup_gipru(hw);
        break;
    case gemra_phy_yalt: {
        uint16_t value = 0;
        status = hw->phy.ops.read_reg(hw, YALT_PORT_CONTROL, &value);
        if (status != GEMRA_SUCCESS) {
            break;
        }
        // Bit 7 is cleared first and set again only when neither fixed mode is asked for. Starting
        // from 0x00C0, `mdix` 1 gives 0x0000, 2 gives 0x0040, and any other value gives 0x00C0,
        // where bit 6 stays as read.
        value = static_cast<uint16_t>(value & ~(1u << 7));
        if (hw->phy.mdix == 1) {
            value = static_cast<uint16_t>(value & ~(1u << 6));
        } else if (hw->phy.mdix == 2) {
            value = static_cast<uint16_t>(value | 1u << 6);
        } else {
            value = static_cast<uint16_t>(value | 1u << 7);
        }
        status = hw->phy.ops.write_reg(hw, YALT_PORT_CONTROL, value);
        break;
    }
    // Other PHY types need no step of their own here; `status` is still success, so they go
    // straight to the generic set-up.
    default:
        break;
    }
    return status != GEMRA_SUCCESS ? status : gemra_setup_copper_link_generic(hw);
}

int32_t gemra_setup_copper_link_trub_skel(gemra_hw* hw)
{
    GEMRA_TRACE();
    // Unlike the veldalan variant, this one leaves the interconnect timeouts alone and uses the
    // gipru set-up without looking at `phy.type`.
    CopperControl(hw);
    const int32_t status = gemra_copper_link_setup_gipru(hw);
    return status != GEMRA_SUCCESS ? status : gemra_setup_copper_link_generic(hw);
}

int32_t gemra_k1_workaround_trub_skel(gemra_hw* hw, bool link)
{
    GEMRA_TRACE();
    uint32_t fextnvm6 = GEMRA_READ_REG(hw, REG_FEXTNVM6);
    const uint32_t status = GEMRA_READ_REG(hw, REG_STATUS);
    if (link && (status & STATUS_1000) != 0) {
        // At gigabit the clock request bit is set while K1 is disabled. The order is: K1 off, wait
        // 10 microseconds, set the bit, write back the K1 value read at the start. K1 thus returns
        // to its former state, which need not be enabled. The PHY semaphore covers the whole
        // sequence, and an error before the wait leaves FEXTNVM6 untouched.
        return gemra_under_phy_semaphore(hw, [&] {
            uint16_t k1 = 0;
            int32_t result = gemra_read_trvk_reg_locked(hw, TRVK_K1_CONFIG, &k1);
            if (result == GEMRA_SUCCESS) {
                result = gemra_write_trvk_reg_locked(hw, TRVK_K1_CONFIG, static_cast<uint16_t>(k1 & ~TRVK_K1_ENABLE));
            }
            if (result != GEMRA_SUCCESS) {
                return result;
            }
            usec_delay(10);
            GEMRA_WRITE_REG(hw, REG_FEXTNVM6, fextnvm6 | FEXTNVM6_REQ_PLL_CLK);
            return gemra_write_trvk_reg_locked(hw, TRVK_K1_CONFIG, k1);
        });
    }
    // With no link or a slower one the clock request is dropped; the write at the end of the
    // function puts this into the register.
    fextnvm6 &= ~FEXTNVM6_REQ_PLL_CLK;
    // Both bits must be set: 0x41 counts as 100 full, while 0x40 is 100 half and goes on to the
    // adjustment below.
    const bool full100 = (status & (STATUS_100 | STATUS_FULL_DUPLEX)) == (STATUS_100 | STATUS_FULL_DUPLEX);
    if (hw->phy.revision <= 5 && link && !full100) {
        const bool at100 = (status & STATUS_100) != 0;
        uint16_t inband = 0;
        int32_t result = hw->phy.ops.read_reg(hw, PHY_INBAND_CONTROL, &inband);
        if (result == GEMRA_SUCCESS) {
            // Bits 8 to 13 take 5 at 100 half duplex (0x0500) and 50 at 10 Mb/s (0x3200). The K1
            // entry bit follows the same split, clear at 100 and set at 10.
            inband = static_cast<uint16_t>((inband & ~0x3F00u) | (at100 ? 5u : 50u) << 8);
            result = hw->phy.ops.write_reg(hw, PHY_INBAND_CONTROL, inband);
        }
        if (result != GEMRA_SUCCESS) {
            return result;
        }
        fextnvm6 = at100 ? fextnvm6 & ~FEXTNVM6_K1_ENTRY : fextnvm6 | FEXTNVM6_K1_ENTRY;
    }
    GEMRA_WRITE_REG(hw, REG_FEXTNVM6, fextnvm6);
    return GEMRA_SUCCESS;
}

int32_t gemra_check_for_copper_link_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    // `get_link_status` marks that the link needs checking. While it is false, the function
    // returns success without touching the PHY.
    if (!hw->mac.get_link_status) {
        return GEMRA_SUCCESS;
    }
    bool link = false;
    int32_t status = gemra_phy_has_link_generic(hw, 1, 0, &link);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // Runs with the link down as well, since the workaround takes the link state as an argument.
    // The MAC type test comes first, so on other types the call is not made and `status` stays
    // unchanged.
    if (Is(hw, gemra_mac_trub) && (status = gemra_k1_gig_workaround_wz(hw, link)) != GEMRA_SUCCESS) {
        return status;
    }
    if (link && hw->mac.type >= gemra_mac_trubo && (status = LinkTimings(hw)) != GEMRA_SUCCESS) {
        return status;
    }
    if (hw->mac.type >= gemra_mac_trub_skel) {
        Modify(hw, REG_FEXTNVM4, 0, 0x7);
        if (LowPowerDevice(hw) && (status = gemra_k1_workaround_trub_skel(hw, link)) != GEMRA_SUCCESS) {
            return status;
        }
        if ((status = gemra_platform_pm_trub_skel(hw, link)) != GEMRA_SUCCESS) {
            return status;
        }
        if (Is(hw, gemra_mac_trub_drel)) {
            // Makes bit 31 of FEXTNVM6 equal to bit 31 of PCIEANACFG: it is cleared first, then
            // set only if the other register has it set.
            Modify(hw, REG_FEXTNVM6, FEXTNVM6_K1_OFF, GEMRA_READ_REG(hw, REG_PCIEANACFG) & FEXTNVM6_K1_OFF);
        }
    } else if (LowPowerDevice(hw) && (status = gemra_k1_workaround_trub_skel(hw, link)) != GEMRA_SUCCESS) {
        return status;
    }
    // Reset before the link test, so a value from an earlier link partner does not outlive a lost
    // link.
    hw->dev_spec.veldalan.eee_lp_ability = 0;
    // Link down is not an error. `get_link_status` stays true, so the next call polls the PHY
    // again.
    if (!link) {
        return GEMRA_SUCCESS;
    }
    // Cleared before the remaining link-up steps, so later calls return at once until something
    // sets the flag again, even if one of those steps reports an error.
    hw->mac.get_link_status = false;
    if (Is(hw, gemra_mac_trubo) && (status = gemra_k1_workaround_jq(hw)) != GEMRA_SUCCESS) {
        return status;
    }
    if (In(hw, gemra_mac_trub, gemra_mac_trubo)) {
        if (hw->phy.type == gemra_phy_giske && (status = gemra_link_stall_workaround_wz(hw)) != GEMRA_SUCCESS) {
            return status;
        }
        uint16_t fifo = 0;
        if ((status = hw->phy.ops.read_reg(hw, PHY_FIFO_CONTROL, &fifo)) != GEMRA_SUCCESS) {
            return status;
        }
        // Bits 12 to 14 are rewritten at each link-up from the duplex in STATUS: 0 for full
        // duplex, 1 (0x1000) for half.
        fifo = static_cast<uint16_t>(fifo & ~0x7000u);
        if ((GEMRA_READ_REG(hw, REG_STATUS) & STATUS_FULL_DUPLEX) == 0) {
            fifo = static_cast<uint16_t>(fifo | 1u << 12);
        }
        if ((status = hw->phy.ops.write_reg(hw, PHY_FIFO_CONTROL, fifo)) != GEMRA_SUCCESS) {
            return status;
        }
    }
    gemra_check_downshift_generic(hw);
    if (hw->phy.type == gemra_phy_jarnu && (status = gemra_set_eee_trublan(hw)) != GEMRA_SUCCESS) {
        return status;
    }
    // With autonegotiation off the function ends in an error code although the link is up and the
    // flag is cleared. Callers should not read this code as a lost link.
    if (!hw->mac.autoneg) {
        return GEMRA_ERR_CONFIG;
    }
    gemra_config_collision_dist(hw);
    status = gemra_config_fc_after_link_up_generic(hw);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Error configuring flow control\n", __func__);
    }
    return status;
}

int32_t gemra_set_d0_lplu_state_veldalan(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    // This PHY is left out entirely: neither the MAC's register nor the PHY changes, and the
    // caller gets success.
    if (hw->phy.type == gemra_phy_yalt) {
        return GEMRA_SUCCESS;
    }
    Modify(hw, REG_PHY_CTRL, PHY_CTRL_D0_LPLU, active ? PHY_CTRL_D0_LPLU : 0);
    // For PHYs other than wosk_3 the bit in the MAC's PHY control register is all that is needed;
    // only wosk_3 goes on to adjust smart speed.
    if (hw->phy.type != gemra_phy_wosk_3) {
        return GEMRA_SUCCESS;
    }
    return active ? GigabitOffAtLowPower(hw) : SmartSpeed(hw);
}

int32_t gemra_set_d3_lplu_state_veldalan(gemra_hw* hw, bool active)
{
    GEMRA_TRACE();
    const uint16_t advertised = hw->phy.autoneg_advertised;
    // Switching on takes effect only for these three advertisement masks. Any other mask falls
    // through to the last return, which gives success with nothing changed, so success does not
    // prove that the state is active. Switching off has no such condition.
    if (active && (advertised == 0x2F || advertised == 0x0F || advertised == 0x03)) {
        Modify(hw, REG_PHY_CTRL, 0, PHY_CTRL_NOND0_LPLU);
        return hw->phy.type == gemra_phy_wosk_3 ? GigabitOffAtLowPower(hw) : GEMRA_SUCCESS;
    }
    if (!active) {
        Modify(hw, REG_PHY_CTRL, PHY_CTRL_NOND0_LPLU, 0);
        return hw->phy.type == gemra_phy_wosk_3 ? SmartSpeed(hw) : GEMRA_SUCCESS;
    }
    return GEMRA_SUCCESS;
}
