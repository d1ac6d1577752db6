// The veldalan family's PHY-side services: switching K1 in the MAC-PHY interconnect, EEE
// by the partner's ability, the PHY reset and what follows it (LCD configuration words from
// the NVM's extended configuration area, the OEM bits, the SMBus address), and the
// jumbo-frame workaround that moves receive filtering of long frames into the PHY.
#include "adapters/module0/gemra_veldalan_phy.h"

#include <array>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_phy_link.h"

namespace {


// Brings the PHY into its working configuration after a reset and adjusts it later as link, speed
// and frame size change. The reset path runs in a fixed order: per-PHY workaround writes, then the
// words from the NVM, then the OEM bits, which take effect through an auto-negotiation restart
// where that is allowed. Calls with "locked" in their name expect the PHY semaphore to be held
// already, and the longer sequences take it once around all their accesses. The helpers in the
// unnamed namespaces supply the shared read-modify-write and ordered-write patterns, which stop at
// the first failing access.
constexpr uint32_t TRVK_K1_CONFIG = 7;
constexpr uint16_t TRVK_K1_ENABLE = 1u << 1;
constexpr uint32_t TRVK_CONTROL = 1;
constexpr uint32_t TRVK_HALF_DUPLEX_CONTROL = 16;
constexpr uint32_t CTRL_SPEED_MASK = 0x3u << 8;
constexpr uint32_t CTRL_FORCE_SPEED = 1u << 11;
constexpr uint32_t CTRL_EXT_SPEED_BYPASS = 1u << 15;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_RCTL = 0x0100;
constexpr uint32_t RCTL_STRIP_CRC = 1u << 26;
constexpr uint32_t REG_FFLT_DBG = 0x5F04;
constexpr uint32_t REG_PCH_RAICC = 0x5F50;
constexpr uint32_t REG_RAL = 0x5400;
constexpr uint32_t REG_RAH = 0x5404;
constexpr uint32_t RAH_VALID = 1u << 31;

// These offsets carry the page above the low five bits: page 769, register 20 becomes 769 x 32 +
// 20 = 0x6034. EMI_ADDRESS and EMI_DATA below are bare register numbers, which in this form mean
// page 0.
constexpr uint32_t PHY_RX_PATH = gemra_phy_reg_offset(769, 20);
constexpr uint16_t PHY_RX_PATH_DISABLE = 1u << 14;
constexpr uint32_t PHY_SMBUS_CONTROL = gemra_phy_reg_offset(769, 23);
constexpr uint32_t PHY_TRVK_MODE = gemra_phy_reg_offset(769, 16);
constexpr uint32_t PHY_TX_POINTER_GAP = gemra_phy_reg_offset(776, 20);
constexpr uint32_t PHY_776_23 = gemra_phy_reg_offset(776, 23);
constexpr uint32_t PHY_PM_CONTROL = gemra_phy_reg_offset(770, 17);
constexpr uint32_t WAKEUP_PAGE = 800;
constexpr uint32_t REG_LEDCTL = 0x0E00;
constexpr uint32_t EMI_ADDRESS = 16;
constexpr uint32_t EMI_DATA = 17;
constexpr uint32_t REG_STRAP = 0x000C;
constexpr uint32_t REG_FEXTNVM = 0x0028;
constexpr uint32_t REG_FEXTNVM4 = 0x0024;
constexpr uint32_t REG_EXTCNF_CTRL = 0x0F00;
constexpr uint32_t REG_EXTCNF_SIZE = 0x0F08;
constexpr uint32_t REG_PHY_CTRL = 0x0F10;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t FWSM_FW_VALID = 1u << 15;
constexpr uint32_t EXTCNF_LCD_WRITE_ENABLE = 1u << 0;
constexpr uint32_t EXTCNF_OEM_WRITE_ENABLE = 1u << 3;
constexpr uint32_t EXTCNF_GATE_PHY_CFG = 1u << 7;
// Two different bits can announce that software has to do the configuration.
// gemra_sw_lcd_config_veldalan picks one by MAC type and device id, while
// gemra_oem_bits_config_veldalan looks only at bit 27.
constexpr uint32_t FEXTNVM_SW_CONFIG_ICH8M = 1u << 27;
constexpr uint32_t FEXTNVM_SW_CONFIG = 1u << 0;
constexpr uint32_t PHY_CTRL_D0_LPLU = 1u << 1;
constexpr uint32_t PHY_CTRL_NOND0_LPLU = 1u << 2;
constexpr uint32_t PHY_CTRL_NOND0_GBE_OFF = 1u << 3;
constexpr uint32_t PHY_CTRL_GBE_OFF = 1u << 6;
constexpr uint32_t PHY_OEM_BITS = gemra_phy_reg_offset(768, 25);
constexpr uint16_t OEM_LPLU = 1u << 2;
constexpr uint16_t OEM_GBE_OFF = 1u << 6;
constexpr uint16_t OEM_RESTART_AN = 1u << 10;
constexpr uint32_t PHY_SMBUS_ADDRESS = gemra_phy_reg_offset(768, 26);
constexpr uint32_t PHY_LED_CONFIG = gemra_phy_reg_offset(768, 30);
constexpr uint32_t PHY_PORT_GENERAL = gemra_phy_reg_offset(769, 17);
constexpr uint32_t PHY_LPI_CONTROL = gemra_phy_reg_offset(772, 20);
constexpr uint16_t LPI_EEE_100 = 1u << 13;
constexpr uint16_t LPI_EEE_1000 = 1u << 14;
constexpr uint32_t PHY_PM_CONTROL_K1 = 1u << 14;
constexpr uint32_t TRVK_DIAGNOSTICS = 3;
constexpr uint16_t TRVK_DIAG_NEAR_END_LOOPBACK = 1u << 12;
constexpr uint32_t LCD_PAGE_REGISTER = 0x1F;
constexpr uint16_t MDIO_SLOW = 1u << 10;
constexpr uint32_t PHY_PAGE_SELECT = 31;
constexpr uint32_t PHY_TRVK_DIAGNOSTICS = gemra_phy_reg_offset(770, 19);
constexpr uint16_t WZ_TUNING_DEVICE = 0xF0FE;

// Register is a page.register offset in the lists passed to WriteInOrder, but a bare EMI address
// in WZ_GIPRU_EMI. The two kinds of list need different write functions and cannot be exchanged.
struct RegisterValue {
    uint32_t Register;
    uint16_t Value;
};
// The wz PHYs' tuning writes, each list in its order.
constexpr RegisterValue WZ_EARLY_REVISIONS[] = {{gemra_phy_reg_offset(769, 25), 0x4431}, {gemra_phy_reg_offset(770, 16), 0xA204}};
constexpr RegisterValue WZ_GISKE_DSP[] = {{gemra_phy_reg_offset(3, 9), 0x66C0}, {gemra_phy_reg_offset(2, 30), 0xFFFF}};
// The same pairs as WZ_EARLY_REVISIONS followed by WZ_GISKE_DSP, so a value changed there has to
// be considered here too. Device 0xF0FE gets this list whatever its PHY type or revision.
constexpr RegisterValue WZ_TUNING[] = {
    {gemra_phy_reg_offset(769, 25), 0x4431}, {gemra_phy_reg_offset(770, 16), 0xA204}, {gemra_phy_reg_offset(3, 9), 0x66C0}, {gemra_phy_reg_offset(2, 30), 0xFFFF}};
constexpr RegisterValue WZ_GIPRU_EMI[] = {{0x8823, 0x0018}, {0x8824, 0x0016}, {0x8825, 0x001A}, {0x888C, 0x0007},
                                          {0x888D, 0x0007}, {0x888E, 0x0007}, {0x8827, 0x0001}, {0x8835, 0x0001},
                                          {0x8834, 0x0001}, {0x8833, 0x0002}};

bool FirmwareValid(const gemra_hw* hw) { return (GEMRA_READ_REG(hw, REG_FWSM) & FWSM_FW_VALID) != 0; }

// Takes the list as an array reference so that its length comes from the type. A failure ends the
// run with the earlier writes already in the PHY; nothing is rolled back.
template <size_t N>
int32_t WriteInOrder(gemra_hw* hw, const RegisterValue (&Writes)[N])
{
    for (const RegisterValue& write : Writes) {
        const int32_t status = hw->phy.ops.write_reg(hw, write.Register, write.Value);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

// A receive address's bytes as its two registers hold them.
std::array<uint8_t, 6> AddressOf(const gemra_hw* hw, uint32_t Index)
{
    // The address lies least significant byte first: low = 0x33221100 and high = 0x80005544 give
    // 00 11 22 33 44 55. The upper half of the high register holds flags such as RAH_VALID and is
    // left out, so it cannot disturb the CRC.
    const uint32_t low = GEMRA_READ_REG(hw, REG_RAL + 8 * Index);
    const uint32_t high = GEMRA_READ_REG(hw, REG_RAH + 8 * Index);
    return {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low >> 16),
            static_cast<uint8_t>(low >> 24), static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
}

int32_t ModifyPhy(gemra_hw* hw, uint32_t Offset, uint16_t Clear, uint16_t Set)
{
    return gemra_modify_phy_reg_veldalan(hw, Offset, Clear, Set);
}

// The interconnect's counterpart to ModifyPhy: interconnect registers have their own access
// functions and numbering, so their offsets must not be sent through the PHY slots.
int32_t ModifyTrvk(gemra_hw* hw, uint32_t Offset, uint16_t Clear, uint16_t Set)
{
    uint16_t value = 0;
    int32_t status = gemra_read_trvk_reg(hw, Offset, &value);
    if (status == GEMRA_SUCCESS) {
        // Clear is applied before Set, so a multi-bit field is replaced by clearing its whole
        // mask: 0x1234 with Clear 0x0F00 and Set 0x0B00 becomes 0x1034, then 0x1B34.
        status = gemra_write_trvk_reg(hw, Offset, static_cast<uint16_t>((value & ~Clear) | Set));
    }
    return status;
}

// The long-frame settings of the interconnect and the PHY, on or off.
int32_t ApplyJumboSettings(gemra_hw* hw, bool enable)
{
    // The mask covers bits 14 to 17, and enabling sets bits 15 to 17, so the field reads 0xE when
    // on and 0 when off. Both MAC registers are changed before the steps below, and a failing step
    // does not undo them.
    GEMRA_WRITE_REG(hw, REG_FFLT_DBG,
                    (GEMRA_READ_REG(hw, REG_FFLT_DBG) & ~(0xFu << 14)) | (enable ? 0x7u << 15 : 0));
    const uint32_t rctl = GEMRA_READ_REG(hw, REG_RCTL);
    GEMRA_WRITE_REG(hw, REG_RCTL, enable ? rctl | RCTL_STRIP_CRC : rctl & ~RCTL_STRIP_CRC);
    // Trvk selects the access path: true goes to the interconnect, false to the PHY. Keeping the
    // steps as data lets on and off share one order and one failure check.
    struct Step {
        bool Trvk;
        uint32_t Offset;
        uint16_t Clear;
        uint16_t Set;
    };
    // Each entry gives a definite value for both directions, so switching off writes fixed values
    // rather than whatever was there before enabling. Page 776, register 20 for instance gets 0x1F
    // << 2 = 0x7C when on and 8 << 2 = 0x20 when off. The half-duplex entry is the same both ways.
    const Step steps[] = {
        {true, TRVK_CONTROL, 1, static_cast<uint16_t>(enable ? 1 : 0)},
        {true, TRVK_HALF_DUPLEX_CONTROL, 0x0F00, 0x0B00},
        {false, PHY_SMBUS_CONTROL, 0x0FE0, static_cast<uint16_t>(enable ? 0x37u << 5 : 0)},
        {false, PHY_TRVK_MODE, 1u << 13, static_cast<uint16_t>(enable ? 0 : 1u << 13)},
        {false, PHY_TX_POINTER_GAP, 0x0FFC, static_cast<uint16_t>((enable ? 0x1Fu : 8u) << 2)},
        {false, PHY_776_23, 0xFFFF, static_cast<uint16_t>(enable ? 0xF100 : 0x7E00)},
        {false, PHY_PM_CONTROL, 1u << 10, static_cast<uint16_t>(enable ? 1u << 10 : 0)},
    };
    for (const Step& step : steps) {
        const int32_t status = step.Trvk ? ModifyTrvk(hw, step.Offset, step.Clear, step.Set)
                                         : ModifyPhy(hw, step.Offset, step.Clear, step.Set);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return GEMRA_SUCCESS;
}

}  // namespace

namespace {

// One read-modify-write through the given pair of PHY slots.
int32_t ModifyThrough(gemra_hw* hw, int32_t (*Read)(gemra_hw*, uint32_t, uint16_t*),
                      int32_t (*Write)(gemra_hw*, uint32_t, uint16_t), uint32_t Offset, uint16_t Clear, uint16_t Set)
{
    // The slots come in as pointers so that the locked and unlocked variants share this one
    // sequence. If the read fails, nothing is written, since value would not hold the register's
    // real contents.
    uint16_t value = 0;
    int32_t status = Read(hw, Offset, &value);
    if (status == GEMRA_SUCCESS) {
        status = Write(hw, Offset, static_cast<uint16_t>((value & ~Clear) | Set));
    }
    return status;
}

}  // namespace

int32_t gemra_modify_phy_reg_veldalan(gemra_hw* hw, uint32_t offset, uint16_t clear, uint16_t set)
{
    return ModifyThrough(hw, hw->phy.ops.read_reg, hw->phy.ops.write_reg, offset, clear, set);
}

// For callers already inside a semaphore section; the variant above goes through the ordinary
// slots and belongs outside one.
int32_t gemra_modify_phy_reg_locked_veldalan(gemra_hw* hw, uint32_t offset, uint16_t clear, uint16_t set)
{
    return ModifyThrough(hw, hw->phy.ops.read_reg_locked, hw->phy.ops.write_reg_locked, offset, clear, set);
}

bool gemra_fw_valid_veldalan(const gemra_hw* hw) { return FirmwareValid(hw); }

int32_t gemra_configure_k1_veldalan(gemra_hw* hw, bool enable)
{
    GEMRA_TRACE();
    // The register is read first so that only the K1 bit changes. A failed access returns before
    // the speed pulse, leaving the MAC control registers untouched.
    uint16_t config = 0;
    int32_t status = gemra_read_trvk_reg_locked(hw, TRVK_K1_CONFIG, &config);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    config = static_cast<uint16_t>(enable ? config | TRVK_K1_ENABLE : config & ~TRVK_K1_ENABLE);
    status = gemra_write_trvk_reg_locked(hw, TRVK_K1_CONFIG, config);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    usec_delay(20);
    // A short forced-speed pulse lets the interconnect take the new state.
    const uint32_t control = GEMRA_READ_REG(hw, GEMRA_CTRL);
    // Both control registers are saved whole before the pulse and written back afterwards, so the
    // forced speed lasts only for the pulse. Each flush pushes the writes out before its delay
    // starts; without it the 20 microseconds could pass before the device sees them.
    const uint32_t extended = GEMRA_READ_REG(hw, REG_CTRL_EXT);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, (control & ~CTRL_SPEED_MASK) | CTRL_FORCE_SPEED);
    GEMRA_WRITE_REG(hw, REG_CTRL_EXT, extended | CTRL_EXT_SPEED_BYPASS);
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(20);
    GEMRA_WRITE_REG(hw, GEMRA_CTRL, control);
    GEMRA_WRITE_REG(hw, REG_CTRL_EXT, extended);
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(20);
    return GEMRA_SUCCESS;
}

uint32_t gemra_calc_rx_da_crc(const uint8_t* address)
{
    // Reflected form of the CRC: start from all ones, feed each byte in at the low end, shift
    // right with the polynomial 0xEDB88320 and invert at the end. The caller must supply at least
    // six readable bytes.
    uint32_t crc = 0xFFFFFFFF;
    for (uint32_t i = 0; i < 6; i++) {
        crc ^= address[i];
        for (uint32_t bit = 0; bit < 8; bit++) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320 : 0);
        }
    }
    return ~crc;
}

void gemra_copy_rx_addrs_to_phy_veldalan(gemra_hw* hw)
{
    // The function returns nothing, so a semaphore that cannot be had, or wake-up access that
    // cannot be opened, simply leaves the PHY's copy as it was.
    if (gemra_acquire_phy(hw) != GEMRA_SUCCESS) {
        return;
    }
    // Enabling wake-up access fills saved, and the disabling call needs the same value back. The
    // two calls must therefore stay paired inside one semaphore section, and the disable is made
    // only when the enable succeeded.
    uint16_t saved = 0;
    if (gemra_enable_phy_wakeup_reg_access_jv(hw, &saved) == GEMRA_SUCCESS) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; i++) {
            const uint32_t low = GEMRA_READ_REG(hw, REG_RAL + 8 * i);
            const uint32_t high = GEMRA_READ_REG(hw, REG_RAH + 8 * i);
            // Each address takes four 16-bit registers: three words of address, then a word in
            // which only bit 15 is used, as the valid flag. Invalid entries are copied too, with
            // that flag 0, so an entry dropped from the MAC is dropped in the PHY as well.
            const uint16_t words[] = {static_cast<uint16_t>(low), static_cast<uint16_t>(low >> 16),
                                      static_cast<uint16_t>(high),
                                      static_cast<uint16_t>((high & RAH_VALID) != 0 ? 0x8000 : 0)};
            for (uint32_t w = 0; w < 4; w++) {
                uint16_t word = words[w];
                // Entry i starts at register 16 + 4 x i, so entry 4 starts at 32, past the five
                // register bits. gemra_phy_reg_offset moves the excess to bit 21, and page 800,
                // register 32 becomes 0x206400.
                gemra_access_phy_wakeup_reg_jv(hw, gemra_phy_reg_offset(WAKEUP_PAGE, 16 + 4 * i + w), &word, false, true);
            }
        }
        gemra_disable_phy_wakeup_reg_access_jv(hw, &saved);
    }
    gemra_release_phy(hw);
}

int32_t gemra_jq_jumbo_workaround_veldalan(gemra_hw* hw, bool enable)
{
    GEMRA_TRACE();
    // The range test relies on the order of the MAC type enumeration, so a type inserted between
    // these two is included automatically.
    if (hw->mac.type < gemra_mac_trubo || hw->mac.type > gemra_mac_trub_g9) {
        return GEMRA_SUCCESS;
    }
    uint16_t path = 0;
    int32_t status = hw->phy.ops.read_reg(hw, PHY_RX_PATH, &path);
    if (status == GEMRA_SUCCESS) {
        // The receive path is shut before the filters and frame settings change, so no frame is
        // taken in under a half-changed setup. The value read here is kept for the final write
        // that opens the path again.
        status = hw->phy.ops.write_reg(hw, PHY_RX_PATH, static_cast<uint16_t>(path | PHY_RX_PATH_DISABLE));
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (enable) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; i++) {
            // Only valid entries get a CRC; the CRC register of an invalid entry keeps its old
            // contents. The address registers are 8 bytes apart and the CRC registers 4, hence the
            // different strides.
            if ((GEMRA_READ_REG(hw, REG_RAH + 8 * i) & RAH_VALID) != 0) {
                const std::array<uint8_t, 6> address = AddressOf(hw, i);
                GEMRA_WRITE_REG(hw, REG_PCH_RAICC + 4 * i, gemra_calc_rx_da_crc(address.data()));
            }
        }
        gemra_copy_rx_addrs_to_phy_veldalan(hw);
    }
    // The receive path comes back on also when a setting failed: the first failure is the
    // answer, but the port is not left deaf.
    status = ApplyJumboSettings(hw, enable);
    // Clears the disable bit explicitly instead of writing path back unchanged, so the path ends
    // up open even if it was already disabled on entry.
    const int32_t restore = hw->phy.ops.write_reg(hw, PHY_RX_PATH, static_cast<uint16_t>(path & ~PHY_RX_PATH_DISABLE));
    return status != GEMRA_SUCCESS ? status : restore;
}

int32_t gemra_read_emi_reg_locked(gemra_hw* hw, uint16_t address, uint16_t* data)
{
    // Address and data are two separate PHY accesses. The semaphore must cover both, or another
    // user could change register 16 in between and the data would belong to the wrong EMI
    // register.
    const int32_t status = hw->phy.ops.write_reg_locked(hw, EMI_ADDRESS, address);
    return status != GEMRA_SUCCESS ? status : hw->phy.ops.read_reg_locked(hw, EMI_DATA, data);
}

int32_t gemra_write_emi_reg_locked(gemra_hw* hw, uint16_t address, uint16_t data)
{
    const int32_t status = hw->phy.ops.write_reg_locked(hw, EMI_ADDRESS, address);
    return status != GEMRA_SUCCESS ? status : hw->phy.ops.write_reg_locked(hw, EMI_DATA, data);
}

int32_t gemra_k1_workaround_jq(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t status = 0;
    int32_t result = hw->phy.ops.read_reg(hw, 26, &status);
    // Both bits of 0x1040 (0x1000 and 0x0040) must be set before the speed field means anything.
    // With either one missing the function changes nothing and returns the read's own result,
    // which is success.
    if (result != GEMRA_SUCCESS || (status & 0x1040) != 0x1040) {
        return result;
    }
    // A non-zero speed field leads to K1 being cleared in the PHY. With the field 0, K1 stays as
    // it is and the low three bits of FEXTNVM4 become 3 instead.
    if ((status & 0x0300) != 0) {
        return ModifyPhy(hw, PHY_PM_CONTROL, PHY_PM_CONTROL_K1, 0);
    }
    GEMRA_WRITE_REG(hw, REG_FEXTNVM4, (GEMRA_READ_REG(hw, REG_FEXTNVM4) & ~0x7u) | 3);
    return GEMRA_SUCCESS;
}

int32_t gemra_set_eee_trublan(gemra_hw* hw)
{
    GEMRA_TRACE();
    // The EMI registers of the advertisement, the partner's ability and the PCS status.
    const bool givon = hw->phy.type == gemra_phy_givon;
    if (!givon && hw->phy.type != gemra_phy_jarnu) {
        return GEMRA_SUCCESS;
    }
    // The two PHY types keep the same three items at different EMI addresses; choosing them here
    // lets the sequence below run unchanged for both.
    const uint16_t advertisement = givon ? 0x040E : 0x8001;
    const uint16_t partner = givon ? 0x040F : 0x8002;
    const uint16_t pcs = givon ? 0x182E : 0x9401;
    int32_t status = gemra_acquire_phy(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    // The body is a lambda so that its early returns all come back to the single release of the
    // semaphore below. The LPI control register is written only as the last step, so an earlier
    // failure leaves it unchanged.
    const auto step = [&]() -> int32_t {
        uint16_t lpi = 0;
        int32_t result = hw->phy.ops.read_reg_locked(hw, PHY_LPI_CONTROL, &lpi);
        if (result != GEMRA_SUCCESS) {
            return result;
        }
        lpi = static_cast<uint16_t>(lpi & ~(LPI_EEE_100 | LPI_EEE_1000));
        uint16_t ability = 0;
        uint16_t advertised = 0;
        if ((result = gemra_read_emi_reg_locked(hw, partner, &ability)) != GEMRA_SUCCESS ||
            (result = gemra_read_emi_reg_locked(hw, advertisement, &advertised)) != GEMRA_SUCCESS) {
            return result;
        }
        hw->dev_spec.veldalan.eee_lp_ability = ability;
        // Bit 1 stands for 100 Mb/s and bit 2 for 1000 Mb/s, and a speed counts only if both ends
        // have it. Ability 0x6 with advertisement 0x4 leaves 0x4, so only the 1000 Mb/s enable is
        // set.
        const uint16_t both = ability & advertised;
        if ((both & 0x4) != 0) {
            lpi |= LPI_EEE_1000;
        }
        if ((both & 0x2) != 0) {
            // EEE at 100 Mb/s needs full duplex, which the partner shows in bit 8 of the standard
            // register 5. Without it the speed is also struck from the stored ability: 0x6 becomes
            // 0x4, so later readers of eee_lp_ability do not count on it.
            uint16_t partnerAbility = 0;
            if ((result = hw->phy.ops.read_reg_locked(hw, 5, &partnerAbility)) != GEMRA_SUCCESS) {
                return result;
            }
            if ((partnerAbility & 0x0100) != 0) {
                lpi |= LPI_EEE_100;
            } else {
                hw->dev_spec.veldalan.eee_lp_ability &= static_cast<uint16_t>(~0x2u);
            }
        }
        if (hw->phy.type == gemra_phy_givon) {
            uint16_t value = 0;
            if ((result = gemra_read_emi_reg_locked(hw, 0x4412, &value)) != GEMRA_SUCCESS ||
                (result = gemra_write_emi_reg_locked(hw, 0x4412, static_cast<uint16_t>(value & ~0x4u))) !=
                    GEMRA_SUCCESS) {
                return result;
            }
        }
        // The value is dropped on purpose: the read itself clears the latched status bits, so it
        // must not be removed as unused.
        uint16_t cleared = 0;
        if ((result = gemra_read_emi_reg_locked(hw, pcs, &cleared)) != GEMRA_SUCCESS) {
            return result;
        }
        return hw->phy.ops.write_reg_locked(hw, PHY_LPI_CONTROL, lpi);
    };
    status = step();
    gemra_release_phy(hw);
    return status;
}

int32_t gemra_gig_downshift_workaround_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_velda || hw->phy.type == gemra_phy_yalt) {
        return GEMRA_SUCCESS;
    }
    uint16_t value = 0;
    int32_t status = gemra_read_trvk_reg(hw, TRVK_DIAGNOSTICS, &value);
    if (status == GEMRA_SUCCESS) {
        // The bit is raised and dropped again with the value read once, so the other bits stay as
        // they were and the bit ends up clear. The second write happens only if the first
        // succeeded.
        status = gemra_write_trvk_reg(hw, TRVK_DIAGNOSTICS, static_cast<uint16_t>(value | TRVK_DIAG_NEAR_END_LOOPBACK));
    }
    if (status == GEMRA_SUCCESS) {
        status = gemra_write_trvk_reg(hw, TRVK_DIAGNOSTICS, static_cast<uint16_t>(value & ~TRVK_DIAG_NEAR_END_LOOPBACK));
    }
    return status;
}

void gemra_gate_hw_phy_config_veldalan(gemra_hw* hw, bool gate)
{
    if (hw->mac.type < gemra_mac_trubo) {
        return;
    }
    // The early return above keeps older MAC types from having this bit changed. Gating is a plain
    // read-modify-write, so repeating it with the same argument has no further effect.
    const uint32_t control = GEMRA_READ_REG(hw, REG_EXTCNF_CTRL);
    GEMRA_WRITE_REG(hw, REG_EXTCNF_CTRL, gate ? control | EXTCNF_GATE_PHY_CFG : control & ~EXTCNF_GATE_PHY_CFG);
}

int32_t gemra_phy_hw_reset_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    // Without valid firmware on this MAC type, the hardware's own PHY configuration is held back
    // before the reset so that it cannot run alongside the software's.
    // gemra_post_phy_reset_veldalan lifts the gate once its configuration is written.
    if (hw->mac.type == gemra_mac_trubo && !FirmwareValid(hw)) {
        gemra_gate_hw_phy_config_veldalan(hw, true);
    }
    const int32_t status = gemra_phy_hw_reset_generic(hw);
    return status != GEMRA_SUCCESS ? status : gemra_post_phy_reset_veldalan(hw);
}

int32_t gemra_post_phy_reset_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    // A blocked reset counts as success: the PHY is then not to be touched, and none of the steps
    // below run.
    if (gemra_check_reset_block(hw) != GEMRA_SUCCESS) {
        return GEMRA_SUCCESS;
    }
    // Gives the PHY time to settle after the reset before the first register access.
    msec_delay(10);
    int32_t status = GEMRA_SUCCESS;
    if (hw->mac.type == gemra_mac_trub) {
        status = gemra_wz_phy_workarounds_veldalan(hw);
    } else if (hw->mac.type == gemra_mac_trubo) {
        status = gemra_jq_phy_workarounds_veldalan(hw);
    }
    if (status == GEMRA_SUCCESS && hw->device_id == WZ_TUNING_DEVICE) {
        status = gemra_wz_phy_tuning_workaround_veldalan(hw);
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (hw->mac.type >= gemra_mac_trub) {
        // The result is not looked at, so a failure here does not stop the configuration that
        // follows.
        ModifyPhy(hw, PHY_PORT_GENERAL, 1u << 4, 0);
    }
    // The NVM words go in before the OEM bits, because the OEM step may restart auto-negotiation
    // and the link should then come up with the configuration in place.
    if ((status = gemra_sw_lcd_config_veldalan(hw)) != GEMRA_SUCCESS) {
        return status;
    }
    status = gemra_oem_bits_config_veldalan(hw, true);
    if (hw->mac.type == gemra_mac_trubo) {
        if (!FirmwareValid(hw)) {
            msec_delay(10);
            gemra_gate_hw_phy_config_veldalan(hw, false);
        }
        status = gemra_under_phy_semaphore(hw, [&] { return gemra_write_emi_reg_locked(hw, 0x4805, 0x1387); });
    }
    return status;
}

int32_t gemra_set_mdio_slow_mode_wz(gemra_hw* hw) { return ModifyPhy(hw, PHY_TRVK_MODE, 0, MDIO_SLOW); }

int32_t gemra_jq_phy_workarounds_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    // Slow mode comes first because the EMI writes after it already depend on reliable register
    // access. It also stays outside the semaphore section, since it uses the ordinary slots.
    const int32_t status = gemra_set_mdio_slow_mode_wz(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return gemra_under_phy_semaphore(hw, [&] {
        const int32_t first = gemra_write_emi_reg_locked(hw, 0x084F, 0x0034);
        return first != GEMRA_SUCCESS ? first : gemra_write_emi_reg_locked(hw, 0x2411, 0x0005);
    });
}

int32_t gemra_wz_phy_tuning_workaround_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    return WriteInOrder(hw, WZ_TUNING);
}

int32_t gemra_wz_phy_workarounds_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    const bool gipru = hw->phy.type == gemra_phy_gipru;
    const bool giske = hw->phy.type == gemra_phy_giske;
    const uint32_t pciRevision = hw->revision_id;
    const uint32_t phyRevision = hw->phy.revision;
    // PCI revision and PHY revision are separate numbers, and both must match: PCI revision 2 with
    // PHY revision 2 or 3 qualifies, PCI revision 3 with PHY revision 2 does not.
    const bool gipruRevision2 = gipru && pciRevision == 2 && (phyRevision == 2 || phyRevision == 3);
    int32_t status = GEMRA_SUCCESS;
    if (gipru && (status = gemra_set_mdio_slow_mode_wz(hw)) != GEMRA_SUCCESS) {
        return status;
    }
    if (gipruRevision2) {
        // Unchecked: the PHY takes what it can of these.
        gemra_under_phy_semaphore(hw, [&] {
            for (const RegisterValue& write : WZ_GIPRU_EMI) {
                gemra_write_emi_reg_locked(hw, static_cast<uint16_t>(write.Register), write.Value);
            }
            return GEMRA_SUCCESS;
        });
    }
    if (((gipru && (phyRevision == 1 || phyRevision == 2)) || (giske && phyRevision == 1)) &&
        (status = WriteInOrder(hw, WZ_EARLY_REVISIONS)) != GEMRA_SUCCESS) {
        return status;
    }
    bool skipDoubleOem = false;
    if (giske) {
        if (pciRevision <= 2 && (status = WriteInOrder(hw, WZ_GISKE_DSP)) != GEMRA_SUCCESS) {
            return status;
        }
        // The software reset would wipe earlier register writes of the standard set, so register 0
        // is written straight afterwards; 0x3140 includes auto-negotiation enable (bit 12) and
        // full duplex (bit 8). Neither result is checked.
        if (phyRevision <= 1) {
            gemra_phy_sw_reset_generic(hw);
            hw->phy.ops.write_reg(hw, 0, 0x3140);
        } else if (pciRevision > 2) {
            skipDoubleOem = true;
        }
    }
    if (gipruRevision2 && !skipDoubleOem) {
        for (uint32_t write = 0; write < 2; write++) {
            // 0x0400 is OEM_RESTART_AN alone. The whole register is overwritten, so low-power
            // link-up and gigabit-off are cleared here until gemra_oem_bits_config_veldalan sets
            // them from PHY_CTRL later in the reset path.
            if ((status = hw->phy.ops.write_reg(hw, PHY_OEM_BITS, 0x0400)) != GEMRA_SUCCESS) {
                return status;
            }
        }
    }
    status = gemra_under_phy_semaphore(hw, [&] {
        // The address stays at 1 for later accesses as well. Page 0 is selected through the raw
        // MDIC write, so the register numbers that follow start from a known page.
        hw->phy.addr = 1;
        return gemra_write_phy_reg_mdic(hw, PHY_PAGE_SELECT, 0);
    });
    // Link is passed as true although it may not be up yet: the status registers are then
    // consulted, and K1 is held off if they already show 1000 Mb/s.
    if (status != GEMRA_SUCCESS || (status = gemra_k1_gig_workaround_wz(hw, true)) != GEMRA_SUCCESS) {
        return status;
    }
    return gemra_under_phy_semaphore(hw, [&] {
        uint16_t general = 0;
        int32_t result = hw->phy.ops.read_reg_locked(hw, PHY_PORT_GENERAL, &general);
        if (result == GEMRA_SUCCESS) {
            // Keeps the low byte and clears the upper one; a general value of 0x1234 is written
            // back as 0x0034.
            result = hw->phy.ops.write_reg_locked(hw, PHY_PORT_GENERAL, general & 0xFF);
        }
        return result != GEMRA_SUCCESS ? result : gemra_write_emi_reg_locked(hw, 0x0887, 0x0034);
    });
}

int32_t gemra_k1_gig_workaround_wz(gemra_hw* hw, bool link)
{
    GEMRA_TRACE();
    if (hw->mac.type != gemra_mac_trub) {
        return GEMRA_SUCCESS;
    }
    // The NVM setting is the upper limit: the checks below can only turn K1 off, never on. With
    // link false no speed is read and the setting is used as it stands.
    bool k1 = hw->dev_spec.veldalan.nvm_k1_enabled != 0;
    return gemra_under_phy_semaphore(hw, [&] {
        int32_t status = GEMRA_SUCCESS;
        if (link) {
            // At 1000 Mb/s the interconnect cannot enter K1.
            uint16_t value = 0;
            if (hw->phy.type == gemra_phy_giske) {
                status = hw->phy.ops.read_reg_locked(hw, 17, &value);
                k1 = k1 && (value & 0xCC00) != 0x8C00;
            } else if (hw->phy.type == gemra_phy_gipru) {
                status = hw->phy.ops.read_reg_locked(hw, 26, &value);
                // The mask joins the link bits and the speed field, so K1 is dropped only for an
                // established 1000 Mb/s link: 0x1240 matches, while 0x1140, another speed, leaves
                // the NVM setting in force.
                k1 = k1 && (value & 0x1340) != 0x1240;
            }
            if (status != GEMRA_SUCCESS) {
                return status;
            }
        }
        status = hw->phy.ops.write_reg_locked(hw, PHY_TRVK_DIAGNOSTICS, link ? 0x0100 : 0x4100);
        // gemra_configure_k1_veldalan uses the locked interconnect accesses, so this call has to
        // stay inside the semaphore section.
        return status != GEMRA_SUCCESS ? status : gemra_configure_k1_veldalan(hw, k1);
    });
}

int32_t gemra_write_smbus_addr(gemra_hw* hw)
{
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg_locked(hw, PHY_SMBUS_ADDRESS, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const uint32_t strap = GEMRA_READ_REG(hw, REG_STRAP);
    // The 7-bit address sits in strap bits 17 to 23, and bits 7 and 9 are always set beside it. A
    // strap address of 0x44 gives 0x44 | 0x80 | 0x200 = 0x2C4 in these bits.
    value = static_cast<uint16_t>((value & ~0x7Fu) | ((strap >> 17) & 0x7F) | 1u << 7 | 1u << 9);
    if (hw->phy.type == gemra_phy_jarnu) {
        // The strap counts from 1, with 0 meaning no supported frequency; the PHY counts from 0
        // and splits the number over bits 8 and 12. Strap 3 becomes 2, which sets bit 12 and
        // clears bit 8. For 0 the old frequency bits are kept and the address is still written.
        const uint32_t frequency = (strap >> 12) & 0x3;
        if (frequency == 0) {
            GEMRA_DEBUG("%s: Unsupported SMB frequency in PHY\n", __func__);
        } else {
            value = static_cast<uint16_t>((value & ~(1u << 8 | 1u << 12)) | ((frequency - 1) & 1) << 8 |
                                          ((frequency - 1) >> 1 & 1) << 12);
        }
    }
    return hw->phy.ops.write_reg_locked(hw, PHY_SMBUS_ADDRESS, value);
}

int32_t gemra_sw_lcd_config_veldalan(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint32_t mask = FEXTNVM_SW_CONFIG_ICH8M;
    if (hw->mac.type == gemra_mac_velda) {
        if (hw->phy.type != gemra_phy_wosk_3) {
            return GEMRA_SUCCESS;
        }
        mask = hw->device_id == 0x104A || hw->device_id == 0x104B ? FEXTNVM_SW_CONFIG : FEXTNVM_SW_CONFIG_ICH8M;
    } else if (hw->mac.type < gemra_mac_trub) {
        return GEMRA_SUCCESS;
    }
    int32_t status = gemra_acquire_phy(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const auto configure = [&]() -> int32_t {
        // The checks below all end in success: a clear flag, a configuration the hardware does
        // itself, or an empty area means there is nothing for software to write.
        if ((GEMRA_READ_REG(hw, REG_FEXTNVM) & mask) == 0) {
            return GEMRA_SUCCESS;
        }
        const uint32_t extcnf = GEMRA_READ_REG(hw, REG_EXTCNF_CTRL);
        if (hw->mac.type <= gemra_mac_trub && (extcnf & EXTCNF_LCD_WRITE_ENABLE) != 0) {
            return GEMRA_SUCCESS;
        }
        // The size counts pairs of words, and the pointer below counts in the same two-word units.
        // That is why both are doubled to get NVM word addresses: pointer 0x20 with size 3 covers
        // words 0x40 to 0x45.
        const uint32_t size = (GEMRA_READ_REG(hw, REG_EXTCNF_SIZE) >> 16) & 0xFF;
        if (size == 0) {
            return GEMRA_SUCCESS;
        }
        const uint32_t pointer = (extcnf >> 16) & 0xFFF;
        if ((hw->mac.type == gemra_mac_trub && (extcnf & EXTCNF_OEM_WRITE_ENABLE) == 0) ||
            hw->mac.type > gemra_mac_trub) {
            int32_t result = gemra_write_smbus_addr(hw);
            if (result == GEMRA_SUCCESS) {
                result = hw->phy.ops.write_reg_locked(hw, PHY_LED_CONFIG,
                                                      static_cast<uint16_t>(GEMRA_READ_REG(hw, REG_LEDCTL)));
            }
            if (result != GEMRA_SUCCESS) {
                return result;
            }
        }
        // Pairs of words (data, register); register 0x1F sets the page of the ones after it.
        uint32_t page = 0;
        for (uint32_t i = 0; i < size; i++) {
            uint16_t data = 0;
            uint16_t reg = 0;
            int32_t result = gemra_read_nvm(hw, static_cast<uint16_t>(pointer * 2 + 2 * i), 1, &data);
            if (result == GEMRA_SUCCESS) {
                result = gemra_read_nvm(hw, static_cast<uint16_t>(pointer * 2 + 2 * i + 1), 1, &reg);
            }
            if (result != GEMRA_SUCCESS) {
                return result;
            }
            if (reg == LCD_PAGE_REGISTER) {
                page = data;
                continue;
            }
            // The page value is combined as it stands, so the NVM must hold it already shifted
            // into offset form. It stays in force until the next page entry; entries before the
            // first one go to page 0.
            result = hw->phy.ops.write_reg_locked(hw, (reg & 0x1Fu) | page, data);
            if (result != GEMRA_SUCCESS) {
                return result;
            }
        }
        return GEMRA_SUCCESS;
    };
    status = configure();
    gemra_release_phy(hw);
    return status;
}

int32_t gemra_oem_bits_config_veldalan(gemra_hw* hw, bool d0_state)
{
    GEMRA_TRACE();
    if (hw->mac.type < gemra_mac_trub) {
        return GEMRA_SUCCESS;
    }
    int32_t status = gemra_acquire_phy(hw);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    const auto configure = [&]() -> int32_t {
        const uint32_t extcnf = GEMRA_READ_REG(hw, REG_EXTCNF_CTRL);
        // On gemra_mac_trub the write-enable bit means the hardware handles these bits itself, so
        // software stays out. The FEXTNVM condition applies to every type that gets this far.
        if ((hw->mac.type == gemra_mac_trub && (extcnf & EXTCNF_OEM_WRITE_ENABLE) != 0) ||
            (GEMRA_READ_REG(hw, REG_FEXTNVM) & FEXTNVM_SW_CONFIG_ICH8M) == 0) {
            return GEMRA_SUCCESS;
        }
        const uint32_t control = GEMRA_READ_REG(hw, REG_PHY_CTRL);
        uint16_t oem = 0;
        int32_t result = hw->phy.ops.read_reg_locked(hw, PHY_OEM_BITS, &oem);
        if (result != GEMRA_SUCCESS) {
            return result;
        }
        oem = static_cast<uint16_t>(oem & ~(OEM_GBE_OFF | OEM_LPLU));
        // Outside D0 the general and the non-D0 flag both count, so a restriction for D0 also
        // holds in the lower states. With only PHY_CTRL_NOND0_GBE_OFF set, gigabit stays on in D0
        // and goes off elsewhere.
        const bool gigabitOff = d0_state ? (control & PHY_CTRL_GBE_OFF) != 0
                                         : (control & (PHY_CTRL_GBE_OFF | PHY_CTRL_NOND0_GBE_OFF)) != 0;
        const bool lowPower = d0_state ? (control & PHY_CTRL_D0_LPLU) != 0
                                       : (control & (PHY_CTRL_D0_LPLU | PHY_CTRL_NOND0_LPLU)) != 0;
        oem = static_cast<uint16_t>(oem | (gigabitOff ? OEM_GBE_OFF : 0) | (lowPower ? OEM_LPLU : 0));
        // The new bits take effect through a restart of auto-negotiation. It is left out when the
        // PHY reset is blocked, and on gemra_mac_trub outside D0; the bits are then written
        // without the restart.
        if ((hw->mac.type != gemra_mac_trub || d0_state) && gemra_check_reset_block(hw) == GEMRA_SUCCESS) {
            oem |= OEM_RESTART_AN;
        }
        return hw->phy.ops.write_reg_locked(hw, PHY_OEM_BITS, oem);
    };
    status = configure();
    gemra_release_phy(hw);
    return status;
}
