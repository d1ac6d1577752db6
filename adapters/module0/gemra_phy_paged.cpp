// The `gemra` PHY schemes of the chipset-LAN PHYs: the `jv` pages with their two PHY
// addresses and the wake-up page 800, the `wz` pages with the debug-register window, the
// `vosh` scheme with Clause-45 registers through the MMD access registers, the mPHY
// registers, the MDI retry switch and the DSP reset.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t PAGE_SHIFT = 5;
constexpr uint32_t REG_MASK = 0x1F;
constexpr uint32_t MULTI_PAGE_LAST_REG = 15;  // registers above it need the page selected
constexpr uint32_t JV_PAGE_SELECT_ADDR1 = 31;
constexpr uint32_t JV_PAGE_SELECT = 22;
constexpr uint32_t FIRST_PORT_PAGE = 768;  // pages at PHY address 1
constexpr uint32_t WAKEUP_PAGE = 800;
constexpr uint32_t PORT_CONTROL_PAGE = 769;
constexpr uint32_t PORT_GENERAL_CONFIG = 17;
constexpr uint16_t PORT_ENABLE_WAKEUP_ACCESS = 1u << 2;
constexpr uint16_t PORT_HOST_WAKEUP = (1u << 4) | (1u << 5);
constexpr uint32_t WAKEUP_ADDRESS_OPCODE = 17;
constexpr uint32_t WAKEUP_DATA_OPCODE = 18;
constexpr uint32_t REG_PHY_CTRL = 0x0F10;
constexpr uint32_t PHY_CTRL_GBE_DISABLE = 0x40;
constexpr uint32_t GISKE_DEBUG_ADDRESS = 29;
constexpr uint32_t DEBUG_ADDRESS = 16;
constexpr uint32_t DEBUG_POWER_WORKAROUND = (1u << 6) | 3;
constexpr uint16_t DEBUG_POWER_WORKAROUND_VALUE = 0x7EFF;
constexpr uint16_t PHY_CONTROL_POWER_DOWN = 0x0800;
constexpr uint32_t MMD_CONTROL = 13;
constexpr uint32_t MMD_DATA = 14;
constexpr uint16_t MMD_DATA_NO_INCREMENT = 0x4000;
constexpr uint32_t REG_MPHY_ADDR_CTRL = 0x0024;
constexpr uint32_t REG_MPHY_DATA = 0x0E10;
constexpr uint32_t MPHY_BUSY = 0x00010000;
constexpr uint32_t MPHY_FUNCTION_OVERRIDE = 0x20000000;
constexpr uint32_t MPHY_ENABLE_ACCESS = 0x40000000;
constexpr uint32_t MPHY_DISABLE_ACCESS = 0x80000000;
constexpr uint32_t DSP_RESET_REG = 30;

uint32_t PageOf(uint32_t offset) { return (offset >> PAGE_SHIFT) & 0xFFFF; }
// The register number of the wake-up and wz schemes: bits 0-4 and the bits from 21 up.
uint32_t RegisterOf(uint32_t offset) { return (offset & REG_MASK) | ((offset >> 16) & ~REG_MASK); }

int32_t Mdi(gemra_hw* hw, uint32_t reg, uint16_t* data, bool read)
{
    return read ? gemra_read_phy_reg_mdic(hw, reg, data) : gemra_write_phy_reg_mdic(hw, reg, *data);
}

// The schemes below take the PHY semaphore through the acquire and release slots; an empty
// acquire slot means the PHY needs none.
template <typename ACCESS>
int32_t UnderSemaphore(gemra_hw* hw, ACCESS Access)
{
    if (hw->phy.ops.acquire == nullptr) {
        return Access();
    }
    return gemra_under_phy_semaphore(hw, Access);
}

int32_t JvAccess(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read, bool second_variant)
{
    const uint32_t page = offset >> PAGE_SHIFT;
    const uint32_t reg = offset & REG_MASK;
    if (page == WAKEUP_PAGE) {
        return gemra_access_phy_wakeup_reg_jv(hw, offset, data, read, false);
    }
    hw->phy.addr = second_variant ? 1 : gemra_get_phy_addr_for_jv_page(page, reg);
    if (offset > MULTI_PAGE_LAST_REG) {
        const bool address1 = hw->phy.addr == 1 && !second_variant;
        uint16_t select = static_cast<uint16_t>(address1 ? page << PAGE_SHIFT : page);
        const int32_t status = gemra_write_phy_reg_mdic(hw, address1 ? JV_PAGE_SELECT_ADDR1 : JV_PAGE_SELECT, select);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return Mdi(hw, reg, data, read);
}

int32_t WzAccess(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read, bool locked, bool page_set)
{
    uint32_t page = PageOf(offset);
    const uint32_t reg = RegisterOf(offset);
    const uint32_t address = gemra_get_phy_addr_for_wz_page(page);
    const auto access = [&]() -> int32_t {
        if (page == WAKEUP_PAGE) {
            return gemra_access_phy_wakeup_reg_jv(hw, offset, data, read, page_set);
        }
        if (page > 0 && page < FIRST_PORT_PAGE) {
            return gemra_access_phy_debug_regs_wz(hw, offset, data, read);
        }
        hw->phy.addr = address;
        if (!page_set) {
            if (!read && page == 0 && reg == 0 && hw->phy.type == gemra_phy_giske && hw->phy.revision >= 1 &&
                hw->phy.addr == 2 && (*data & PHY_CONTROL_POWER_DOWN) != 0) {
                uint16_t workaround = DEBUG_POWER_WORKAROUND_VALUE;
                const int32_t status = gemra_access_phy_debug_regs_wz(hw, DEBUG_POWER_WORKAROUND, &workaround, false);
                if (status != GEMRA_SUCCESS) {
                    return status;
                }
                hw->phy.addr = address;
            }
            if (page == FIRST_PORT_PAGE) {
                page = 0;
            }
            if (reg > MULTI_PAGE_LAST_REG) {
                const int32_t status = gemra_set_page_wosk(hw, static_cast<uint16_t>(page << PAGE_SHIFT));
                hw->phy.addr = address;
                if (status != GEMRA_SUCCESS) {
                    return status;
                }
            }
        }
        if (!read) {
            GEMRA_DEBUG("%s: writing PHY page %d reg %d value 0x%04x\n", __func__, page, reg & REG_MASK, *data);
        }
        const int32_t status = Mdi(hw, reg & REG_MASK, data, read);
        if (read) {
            GEMRA_DEBUG("%s: read PHY page %d reg %d value 0x%04x\n", __func__, page, reg & REG_MASK, *data);
        }
        return status;
    };
    return locked ? access() : UnderSemaphore(hw, access);
}

// A clause-45 register through the MMD control and data registers of the clause-22 map.
int32_t __gemra_access_xmdio_reg(gemra_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t* data, bool read)
{
    const uint16_t steps[] = {dev_addr, address, static_cast<uint16_t>(dev_addr | MMD_DATA_NO_INCREMENT)};
    for (uint32_t step = 0; step < 3; step++) {
        if (const int32_t status = hw->phy.ops.write_reg(hw, step == 1 ? MMD_DATA : MMD_CONTROL, steps[step]);
            status != GEMRA_SUCCESS) {
            return status;
        }
    }
    const int32_t status = read ? hw->phy.ops.read_reg(hw, MMD_DATA, data) : hw->phy.ops.write_reg(hw, MMD_DATA, *data);
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return hw->phy.ops.write_reg(hw, MMD_CONTROL, 0);
}

int32_t VoshAccess(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read)
{
    const auto device = static_cast<uint8_t>(offset >> 16);
    const auto reg = static_cast<uint16_t>(offset);
    if (device != 0) {
        return __gemra_access_xmdio_reg(hw, reg, device, data, read);
    }
    return UnderSemaphore(hw, [&] { return Mdi(hw, reg, data, read); });
}

int32_t MphyAccess(gemra_hw* hw, uint32_t address, uint32_t* data, bool read, bool line_override)
{
    if (!gemra_is_mphy_ready(hw)) {
        return GEMRA_ERR_PHY;
    }
    const uint32_t control = GEMRA_READ_REG(hw, REG_MPHY_ADDR_CTRL);
    const bool locked = (control & MPHY_DISABLE_ACCESS) != 0;
    if (locked) {
        if (!gemra_is_mphy_ready(hw)) {
            return GEMRA_ERR_PHY;
        }
        GEMRA_WRITE_REG(hw, REG_MPHY_ADDR_CTRL, control | MPHY_ENABLE_ACCESS);
    }
    if (!gemra_is_mphy_ready(hw)) {
        return GEMRA_ERR_PHY;
    }
    GEMRA_WRITE_REG(hw, REG_MPHY_ADDR_CTRL, (address & 0xFFFF) | (line_override ? MPHY_FUNCTION_OVERRIDE : 0));
    if (!gemra_is_mphy_ready(hw)) {
        return GEMRA_ERR_PHY;
    }
    if (read) {
        *data = GEMRA_READ_REG(hw, REG_MPHY_DATA);
    } else {
        GEMRA_WRITE_REG(hw, REG_MPHY_DATA, *data);
    }
    if (locked && !gemra_is_mphy_ready(hw)) {
        return GEMRA_ERR_PHY;
    }
    GEMRA_WRITE_REG(hw, REG_MPHY_ADDR_CTRL, MPHY_DISABLE_ACCESS);
    return GEMRA_SUCCESS;
}

}  // namespace

uint32_t gemra_get_phy_addr_for_jv_page(uint32_t page, uint32_t reg)
{
    return page >= FIRST_PORT_PAGE || (page == 0 && reg == 25) || reg == 31 ? 1 : 2;
}

uint32_t gemra_get_phy_addr_for_wz_page(uint32_t page) { return page >= FIRST_PORT_PAGE ? 1 : 2; }

// ---- jv ----

int32_t gemra_read_phy_reg_jv(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return UnderSemaphore(hw, [&] { return JvAccess(hw, offset, data, true, false); });
}

int32_t gemra_write_phy_reg_jv(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return UnderSemaphore(hw, [&] { return JvAccess(hw, offset, &data, false, false); });
}

int32_t gemra_read_phy_reg_jv2(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return UnderSemaphore(hw, [&] { return JvAccess(hw, offset, data, true, true); });
}

int32_t gemra_write_phy_reg_jv2(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return UnderSemaphore(hw, [&] { return JvAccess(hw, offset, &data, false, true); });
}

// ---- the wake-up page ----

int32_t gemra_enable_phy_wakeup_reg_access_jv(gemra_hw* hw, uint16_t* saved)
{
    GEMRA_TRACE();
    if (saved == nullptr) {
        return GEMRA_ERR_PARAM;
    }
    hw->phy.addr = 1;
    int32_t status = gemra_set_page_wosk(hw, PORT_CONTROL_PAGE << PAGE_SHIFT);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not set Port Control page\n", __func__);
        return status;
    }
    status = gemra_read_phy_reg_mdic(hw, PORT_GENERAL_CONFIG, saved);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not read PHY register %d.%d\n", __func__, PORT_CONTROL_PAGE, PORT_GENERAL_CONFIG);
        return status;
    }
    // Wake-up registers are reached only with host wake-up off.
    const auto opened = static_cast<uint16_t>((*saved | PORT_ENABLE_WAKEUP_ACCESS) & ~PORT_HOST_WAKEUP);
    status = gemra_write_phy_reg_mdic(hw, PORT_GENERAL_CONFIG, opened);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not write PHY register %d.%d\n", __func__, PORT_CONTROL_PAGE, PORT_GENERAL_CONFIG);
        return status;
    }
    return gemra_set_page_wosk(hw, WAKEUP_PAGE << PAGE_SHIFT);
}

int32_t gemra_disable_phy_wakeup_reg_access_jv(gemra_hw* hw, const uint16_t* saved)
{
    GEMRA_TRACE();
    if (saved == nullptr) {
        return GEMRA_ERR_PARAM;
    }
    int32_t status = gemra_set_page_wosk(hw, PORT_CONTROL_PAGE << PAGE_SHIFT);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not set Port Control page\n", __func__);
        return status;
    }
    status = gemra_write_phy_reg_mdic(hw, PORT_GENERAL_CONFIG, *saved);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not restore PHY register %d.%d\n", __func__, PORT_CONTROL_PAGE, PORT_GENERAL_CONFIG);
    }
    return status;
}

int32_t gemra_access_phy_wakeup_reg_jv(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read, bool page_set)
{
    GEMRA_TRACE();
    const uint32_t page = PageOf(offset);
    const uint32_t reg = RegisterOf(offset);
    if (hw->mac.type == gemra_mac_trub && (GEMRA_READ_REG(hw, REG_PHY_CTRL) & PHY_CTRL_GBE_DISABLE) == 0) {
        GEMRA_DEBUG("%s: Attempting to access page %d while gig enabled.\n", __func__, page);
    }
    uint16_t saved = 0;
    if (!page_set) {
        if (const int32_t status = gemra_enable_phy_wakeup_reg_access_jv(hw, &saved); status != GEMRA_SUCCESS) {
            GEMRA_DEBUG("%s: Could not enable PHY wakeup reg access\n", __func__);
            return status;
        }
    }
    uint16_t opcode = static_cast<uint16_t>(reg);
    int32_t status = gemra_write_phy_reg_mdic(hw, WAKEUP_ADDRESS_OPCODE, opcode);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not write address opcode to page %d\n", __func__, page);
        return status;
    }
    status = Mdi(hw, WAKEUP_DATA_OPCODE, data, read);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not access PHY reg %d.%d\n", __func__, page, reg);
        return status;
    }
    GEMRA_DEBUG(read ? "%s: Read PHY page %d reg %d value 0x%04x\n" : "%s: Wrote PHY page %d reg %d value 0x%04x\n",
                __func__, page, reg, *data);
    return page_set ? GEMRA_SUCCESS : gemra_disable_phy_wakeup_reg_access_jv(hw, &saved);
}

// ---- wz ----

int32_t gemra_access_phy_debug_regs_wz(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read)
{
    GEMRA_TRACE();
    hw->phy.addr = 2;
    const uint32_t address_reg = hw->phy.type == gemra_phy_giske ? GISKE_DEBUG_ADDRESS : DEBUG_ADDRESS;
    int32_t status = gemra_write_phy_reg_mdic(hw, address_reg, static_cast<uint16_t>(offset & 0x3F));
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not write the Address Offset port register\n", __func__);
        return status;
    }
    status = Mdi(hw, address_reg + 1, data, read);
    if (status != GEMRA_SUCCESS) {
        GEMRA_DEBUG("%s: Could not access the Data port register\n", __func__);
    }
    return status;
}

int32_t gemra_read_phy_reg_wz(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return WzAccess(hw, offset, data, true, false, false);
}

int32_t gemra_write_phy_reg_wz(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return WzAccess(hw, offset, &data, false, false, false);
}

int32_t gemra_read_phy_reg_wz_locked(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return WzAccess(hw, offset, data, true, true, false);
}

int32_t gemra_write_phy_reg_wz_locked(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return WzAccess(hw, offset, &data, false, true, false);
}

int32_t gemra_read_phy_reg_page_wz(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return WzAccess(hw, offset, data, true, true, true);
}

int32_t gemra_write_phy_reg_page_wz(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return WzAccess(hw, offset, &data, false, true, true);
}

// ---- vosh and Clause 45 ----

int32_t gemra_read_phy_reg_vosh(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return VoshAccess(hw, offset, data, true);
}

int32_t gemra_write_phy_reg_vosh(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return VoshAccess(hw, offset, &data, false);
}

int32_t gemra_read_xmdio_reg(gemra_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t* data)
{
    GEMRA_TRACE();
    return __gemra_access_xmdio_reg(hw, address, dev_addr, data, true);
}

int32_t gemra_write_xmdio_reg(gemra_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t data)
{
    GEMRA_TRACE();
    return __gemra_access_xmdio_reg(hw, address, dev_addr, &data, false);
}

// ---- mPHY ----

bool gemra_is_mphy_ready(gemra_hw* hw)
{
    for (uint32_t read = 0; read < 2; read++) {
        if ((GEMRA_READ_REG(hw, REG_MPHY_ADDR_CTRL) & MPHY_BUSY) == 0) {
            return true;
        }
        usec_delay(20);
    }
    GEMRA_DEBUG("%s: ERROR READING mPHY control register, phy is busy.\n", __func__);
    return false;
}

int32_t gemra_read_phy_reg_mphy(gemra_hw* hw, uint32_t address, uint32_t* data)
{
    GEMRA_TRACE();
    return MphyAccess(hw, address, data, true, false);
}

int32_t gemra_write_phy_reg_mphy(gemra_hw* hw, uint32_t address, uint32_t data, bool line_override)
{
    GEMRA_TRACE();
    return MphyAccess(hw, address, &data, false, line_override);
}

// ---- retries and the DSP reset ----

void gemra_disable_phy_retry_mechanism(gemra_hw* hw, uint32_t* retry_count)
{
    *retry_count = hw->phy.retry_count;
    hw->phy.retry_count = 0;
}

void gemra_enable_phy_retry_mechanism(gemra_hw* hw, uint32_t retry_count) { hw->phy.retry_count = retry_count; }

int32_t gemra_phy_reset_dsp_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.write_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    const int32_t status = hw->phy.ops.write_reg(hw, DSP_RESET_REG, 0x00C1);
    return status != GEMRA_SUCCESS ? status : hw->phy.ops.write_reg(hw, DSP_RESET_REG, 0);
}
