// The chipset-LAN generations' link-up information, low-power link-up, PHY power-down,
// the multicast list copied into the PHY's wake-up registers, and the platform power
// values of the newer generations: the latency tolerance the receive buffer allows and
// the buffer-flush high-water mark.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_veldalan.h"
#include "adapters/module0/gemra_veldalan_phy.h"

namespace {

constexpr uint32_t REG_PBA = 0x1000;
constexpr uint32_t REG_LTRV = 0x00F8;
constexpr uint32_t REG_FEXTNVM7_HWM = 0x00F4;
constexpr uint32_t REG_FFLT_DBG = 0x00F0;
constexpr uint32_t LTR_SEND = 1u << 30;
constexpr uint32_t LTR_REQUIREMENT = (1u << 15) | (1u << 31);
constexpr uint32_t FLUSH_ENABLE = 0x1001;
constexpr uint32_t PCI_LTR_MAX_SNOOP = 0xA8;
constexpr uint32_t PCI_LTR_MAX_NO_SNOOP = 0xAA;
constexpr uint32_t LTR_VALUE_LIMIT = 1023;
constexpr uint32_t LTR_SCALE_LIMIT = 5;
constexpr uint32_t HWM_LIMIT = 31;
constexpr uint32_t PHY_OEM_BITS = gemra_phy_reg_offset(768, 25);
constexpr uint16_t OEM_LPLU = 1u << 2;
constexpr uint16_t OEM_RESTART_AN = 1u << 10;
constexpr uint32_t WAKEUP_PAGE = 800;
constexpr uint32_t WAKEUP_MTA = 128;  // its register, two for each multicast register

uint64_t DecodedLatency(uint16_t code) { return uint64_t{code & 0x3FFu} << (5 * ((code >> 10) & 0x7)); }

}  // namespace

int32_t gemra_get_link_up_info_veldalan(gemra_hw* hw, uint16_t* speed, uint16_t* duplex)
{
    const int32_t status = gemra_get_speed_and_duplex_copper_generic(hw, speed, duplex);
    if (status != GEMRA_SUCCESS || hw->mac.type != gemra_mac_velda || hw->phy.type != gemra_phy_wosk_3 ||
        *speed != 1000) {
        return status;
    }
    return gemra_trvk_lock_loss_workaround_veldalan(hw);
}

int32_t gemra_set_lplu_state_trublan(gemra_hw* hw, bool active)
{
    uint16_t value = 0;
    int32_t status = hw->phy.ops.read_reg(hw, PHY_OEM_BITS, &value);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    value = static_cast<uint16_t>(active ? value | OEM_LPLU : value & ~OEM_LPLU);
    if (hw->phy.ops.check_reset_block(hw) == GEMRA_SUCCESS) {
        value |= OEM_RESTART_AN;
    }
    return hw->phy.ops.write_reg(hw, PHY_OEM_BITS, value);
}

void gemra_power_down_phy_copper_veldalan(gemra_hw* hw)
{
    if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == GEMRA_SUCCESS) {
        gemra_power_down_phy_copper(hw);
    }
}

void gemra_update_mc_addr_list_trubolan(gemra_hw* hw, uint8_t* list, uint32_t count)
{
    GEMRA_TRACE();
    gemra_update_mc_addr_list_generic(hw, list, count);
    if (hw->phy.ops.acquire(hw) != GEMRA_SUCCESS) {
        return;
    }
    uint16_t saved = 0;
    if (gemra_enable_phy_wakeup_reg_access_jv(hw, &saved) == GEMRA_SUCCESS) {
        for (uint32_t i = 0; i < hw->mac.mta_reg_count; i++) {
            const uint32_t value = hw->mac.mta_shadow[i];
            hw->phy.ops.write_reg_page(hw, gemra_phy_reg_offset(WAKEUP_PAGE, WAKEUP_MTA + 2 * i),
                                       static_cast<uint16_t>(value));
            hw->phy.ops.write_reg_page(hw, gemra_phy_reg_offset(WAKEUP_PAGE, WAKEUP_MTA + 2 * i + 1),
                                       static_cast<uint16_t>(value >> 16));
        }
        gemra_disable_phy_wakeup_reg_access_jv(hw, &saved);
    }
    hw->phy.ops.release(hw);
}

int32_t gemra_platform_pm_trub_skel(gemra_hw* hw, bool link)
{
    uint32_t value = LTR_SEND;
    uint16_t code = 0;
    uint32_t mark = 0;
    if (link) {
        value |= LTR_REQUIREMENT;
        if (hw->mac.max_frame_size == 0) {
            GEMRA_DEBUG("%s: max_frame_size not set.\n", __func__);
            return GEMRA_ERR_CONFIG;
        }
        uint16_t speed = 0;
        uint16_t duplex = 0;
        hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
        if (speed == 0) {
            GEMRA_DEBUG("%s: Speed not set.\n", __func__);
            return GEMRA_ERR_CONFIG;
        }
        const int64_t rxa = GEMRA_READ_REG(hw, REG_PBA) & 0xFFFF;
        int64_t bits = (rxa * 1024 - 2 * int64_t{hw->mac.max_frame_size}) * 8 * 1000;
        uint64_t latency = bits < 0 ? 0 : static_cast<uint64_t>(bits) / speed;
        uint64_t scaled = latency;
        uint32_t scale = 0;
        while (scaled > LTR_VALUE_LIMIT) {
            scale++;
            scaled = (scaled + 31) / 32;
        }
        if (scale > LTR_SCALE_LIMIT) {
            GEMRA_DEBUG("%s: Invalid LTR latency scale %d\n", __func__, scale);
            return GEMRA_ERR_CONFIG;
        }
        code = static_cast<uint16_t>(scale << 10 | scaled);
        uint16_t snoop = 0;
        uint16_t no_snoop = 0;
        gemra_read_pci_cfg(hw, PCI_LTR_MAX_SNOOP, &snoop);
        gemra_read_pci_cfg(hw, PCI_LTR_MAX_NO_SNOOP, &no_snoop);
        const uint16_t platform = DecodedLatency(snoop) >= DecodedLatency(no_snoop) ? snoop : no_snoop;
        if (DecodedLatency(platform) < latency) {
            code = platform;
            latency = DecodedLatency(platform);
        }
        if (latency != 0) {
            const int64_t hwm = rxa - static_cast<int64_t>(latency * speed * 1000 / 8000000000ull);
            if (hwm < 0 || hwm > HWM_LIMIT) {
                GEMRA_DEBUG("%s: Invalid high water mark %d\n", __func__, static_cast<int>(hwm));
                return GEMRA_ERR_CONFIG;
            }
            mark = static_cast<uint32_t>(hwm);
        }
    }
    GEMRA_WRITE_REG(hw, REG_LTRV, value | code | uint32_t{code} << 16);
    GEMRA_WRITE_REG(hw, REG_FEXTNVM7_HWM, (GEMRA_READ_REG(hw, REG_FEXTNVM7_HWM) & ~0x1Fu) | mark);
    GEMRA_WRITE_REG(hw, REG_FFLT_DBG, GEMRA_READ_REG(hw, REG_FFLT_DBG) | FLUSH_ENABLE);
    return GEMRA_SUCCESS;
}
