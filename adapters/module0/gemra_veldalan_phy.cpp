// The veldalan family's PHY-side services: switching K1 in the MAC-PHY interconnect, and
// the jumbo-frame workaround that moves receive filtering of long frames into the PHY.
#include "adapters/module0/gemra_veldalan_phy.h"

#include <array>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t PAGE_SHIFT = 5;
constexpr uint32_t PhyReg(uint32_t Page, uint32_t Register) { return Page << PAGE_SHIFT | Register; }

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

constexpr uint32_t PHY_RX_PATH = PhyReg(769, 20);
constexpr uint16_t PHY_RX_PATH_DISABLE = 1u << 14;
constexpr uint32_t PHY_SMBUS_CONTROL = PhyReg(769, 23);
constexpr uint32_t PHY_TRVK_MODE = PhyReg(769, 16);
constexpr uint32_t PHY_TX_POINTER_GAP = PhyReg(776, 20);
constexpr uint32_t PHY_776_23 = PhyReg(776, 23);
constexpr uint32_t PHY_PM_CONTROL = PhyReg(770, 17);
constexpr uint32_t WAKEUP_PAGE = 800;

// A receive address's bytes as its two registers hold them.
std::array<uint8_t, 6> AddressOf(const gemra_hw* hw, uint32_t Index)
{
    const uint32_t low = gemra_read_reg(hw, REG_RAL + 8 * Index);
    const uint32_t high = gemra_read_reg(hw, REG_RAH + 8 * Index);
    return {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low >> 16),
            static_cast<uint8_t>(low >> 24), static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
}

// A read-modify-write of a PHY register; the first failing access is the result.
int32_t ModifyPhy(gemra_hw* hw, uint32_t Offset, uint16_t Clear, uint16_t Set)
{
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg(hw, Offset, &value);
    if (status == GEMRA_SUCCESS) {
        status = hw->phy.ops.write_reg(hw, Offset, static_cast<uint16_t>((value & ~Clear) | Set));
    }
    return status;
}

int32_t ModifyTrvk(gemra_hw* hw, uint32_t Offset, uint16_t Clear, uint16_t Set)
{
    uint16_t value = 0;
    int32_t status = gemra_read_trvk_reg(hw, Offset, &value);
    if (status == GEMRA_SUCCESS) {
        status = gemra_write_trvk_reg(hw, Offset, static_cast<uint16_t>((value & ~Clear) | Set));
    }
    return status;
}

// The long-frame settings of the interconnect and the PHY, on or off.
int32_t ApplyJumboSettings(gemra_hw* hw, bool enable)
{
    gemra_write_reg(hw, REG_FFLT_DBG,
                    (gemra_read_reg(hw, REG_FFLT_DBG) & ~(0xFu << 14)) | (enable ? 0x7u << 15 : 0));
    const uint32_t rctl = gemra_read_reg(hw, REG_RCTL);
    gemra_write_reg(hw, REG_RCTL, enable ? rctl | RCTL_STRIP_CRC : rctl & ~RCTL_STRIP_CRC);
    struct Step {
        bool Trvk;
        uint32_t Offset;
        uint16_t Clear;
        uint16_t Set;
    };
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

int32_t gemra_configure_k1_veldalan(gemra_hw* hw, bool enable)
{
    GEMRA_TRACE();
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
    const uint32_t control = gemra_read_reg(hw, GEMRA_CTRL);
    const uint32_t extended = gemra_read_reg(hw, REG_CTRL_EXT);
    gemra_write_reg(hw, GEMRA_CTRL, (control & ~CTRL_SPEED_MASK) | CTRL_FORCE_SPEED);
    gemra_write_reg(hw, REG_CTRL_EXT, extended | CTRL_EXT_SPEED_BYPASS);
    gemra_write_flush(hw);
    usec_delay(20);
    gemra_write_reg(hw, GEMRA_CTRL, control);
    gemra_write_reg(hw, REG_CTRL_EXT, extended);
    gemra_write_flush(hw);
    usec_delay(20);
    return GEMRA_SUCCESS;
}

uint32_t gemra_calc_rx_da_crc(const uint8_t* address)
{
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
    if (gemra_acquire_phy(hw) != GEMRA_SUCCESS) {
        return;
    }
    uint16_t saved = 0;
    if (gemra_enable_phy_wakeup_reg_access_jv(hw, &saved) == GEMRA_SUCCESS) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; i++) {
            const uint32_t low = gemra_read_reg(hw, REG_RAL + 8 * i);
            const uint32_t high = gemra_read_reg(hw, REG_RAH + 8 * i);
            const uint16_t words[] = {static_cast<uint16_t>(low), static_cast<uint16_t>(low >> 16),
                                      static_cast<uint16_t>(high),
                                      static_cast<uint16_t>((high & RAH_VALID) != 0 ? 0x8000 : 0)};
            for (uint32_t w = 0; w < 4; w++) {
                uint16_t word = words[w];
                gemra_access_phy_wakeup_reg_jv(hw, PhyReg(WAKEUP_PAGE, 16 + 4 * i + w), &word, false, true);
            }
        }
        gemra_disable_phy_wakeup_reg_access_jv(hw, &saved);
    }
    gemra_release_phy(hw);
}

int32_t gemra_jq_jumbo_workaround_veldalan(gemra_hw* hw, bool enable)
{
    GEMRA_TRACE();
    if (hw->mac.type < gemra_mac_trubo || hw->mac.type > gemra_mac_trub_g9) {
        return GEMRA_SUCCESS;
    }
    uint16_t path = 0;
    int32_t status = hw->phy.ops.read_reg(hw, PHY_RX_PATH, &path);
    if (status == GEMRA_SUCCESS) {
        status = hw->phy.ops.write_reg(hw, PHY_RX_PATH, static_cast<uint16_t>(path | PHY_RX_PATH_DISABLE));
    }
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    if (enable) {
        for (uint32_t i = 0; i < hw->mac.rar_entry_count; i++) {
            if ((gemra_read_reg(hw, REG_RAH + 8 * i) & RAH_VALID) != 0) {
                const std::array<uint8_t, 6> address = AddressOf(hw, i);
                gemra_write_reg(hw, REG_PCH_RAICC + 4 * i, gemra_calc_rx_da_crc(address.data()));
            }
        }
        gemra_copy_rx_addrs_to_phy_veldalan(hw);
    }
    status = ApplyJumboSettings(hw, enable);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return hw->phy.ops.write_reg(hw, PHY_RX_PATH, static_cast<uint16_t>(path & ~PHY_RX_PATH_DISABLE));
}
