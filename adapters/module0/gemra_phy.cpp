// The `gemra` generic PHY layer: the PHY table's placeholders and filler, MDI and I2C
// transactions, SFP module bytes, the paged register schemes the femar generations use
// (`wosk`, `lummet`), the MAC-PHY interconnect register, and PHY identification.
#include <initializer_list>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"

namespace {

constexpr uint32_t MDIC_REG_SHIFT = 16;
constexpr uint32_t MDIC_REG_MASK = 0x1Fu << MDIC_REG_SHIFT;
constexpr uint32_t MDIC_PHY_SHIFT = 21;
constexpr uint32_t MDIC_OP_WRITE = 0x04000000;
constexpr uint32_t MDIC_OP_READ = 0x08000000;
constexpr uint32_t MDIC_READY = 0x10000000;
constexpr uint32_t MDIC_ERROR = 0x40000000;
constexpr uint32_t MDIC_POLLS = 1920;
constexpr uint32_t REG_I2CCMD = 0x1028;
constexpr uint32_t I2CCMD_REG_SHIFT = 16;
constexpr uint32_t I2CCMD_PHY_SHIFT = 24;
constexpr uint32_t I2CCMD_OP_READ = 0x08000000;
constexpr uint32_t I2CCMD_READY = 0x20000000;
constexpr uint32_t I2CCMD_ERROR = 0x80000000;
constexpr uint32_t I2CCMD_POLLS = 200;
constexpr uint32_t I2CCMD_SFP_LIMIT = 511;
constexpr uint32_t REG_KMRNCTRLSTA = 0x0034;
constexpr uint32_t KMRNCTRLSTA_REN = 0x00200000;
constexpr uint32_t MANC_BLK_PHY_RST_ON_IDE = 0x00040000;
constexpr uint32_t PHY_ID1 = 2;
constexpr uint32_t PHY_ID2 = 3;
constexpr uint32_t PHY_CONTROL = 0;
constexpr uint16_t PHY_CONTROL_POWER_DOWN = 0x0800;
constexpr uint32_t WOSK_PAGE_SELECT = 31;
constexpr uint32_t LUMMET_PAGE_SELECT = 22;
constexpr uint32_t MAX_PHY_ADDR = 8;

struct PHY_TYPE_ROW {
    uint32_t Id;
    gemra_phy_type Type;
};
constexpr PHY_TYPE_ROW PHY_TYPES[] = {
    {0x01410C20, gemra_phy_m88},    {0x01410C30, gemra_phy_m88},    {0x01410C50, gemra_phy_m88},
    {0x01410C90, gemra_phy_m88},    {0x01410CC0, gemra_phy_m88},    {0x01410CD0, gemra_phy_m88},
    {0x01410DC0, gemra_phy_m88},    {0x01410DD0, gemra_phy_m88},    {0x01410DF0, gemra_phy_m88},
    {0x01410EA0, gemra_phy_m88},    {0x02A80380, gemra_phy_wosk_2}, {0x01410CA0, gemra_phy_gorpa},
    {0x02A80390, gemra_phy_wosk_3}, {0x02A80310, gemra_phy_yalt},   {0x02A80320, gemra_phy_yalt},
    {0x02A80330, gemra_phy_yalt},   {0x001378E0, gemra_phy_yalt},   {0x01410CB0, gemra_phy_jv},
    {0x01410CB1, gemra_phy_jv},     {0x004DD040, gemra_phy_giske},  {0x004DD041, gemra_phy_giske},
    {0x004DD042, gemra_phy_giske},  {0x004DD3A0, gemra_phy_giske},  {0x01540050, gemra_phy_gipru},
    {0x01540051, gemra_phy_gipru},  {0x01540052, gemra_phy_gipru},  {0x01540053, gemra_phy_gipru},
    {0x01540090, gemra_phy_givon},  {0x015400A0, gemra_phy_jarnu},  {0x015403A0, gemra_phy_fetru},
    {0x01410C00, gemra_phy_lummet}, {0x67C9DC00, gemra_phy_vosh},
};

// One MDI transaction (read or write) with the record's retry count.
int32_t MdiTransaction(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read)
{
    for (uint32_t attempt = 0; attempt <= hw->phy.retry_count; attempt++) {
        const uint32_t command = offset << MDIC_REG_SHIFT | hw->phy.addr << MDIC_PHY_SHIFT |
                                 (read ? MDIC_OP_READ : MDIC_OP_WRITE | *data);
        GEMRA_WRITE_REG(hw, GEMRA_MDIC, command);
        if (hw->phy.type == gemra_phy_gipru && hw->revision_id <= 2) {
            msec_delay(10);
        }
        uint32_t mdic = 0;
        uint32_t poll = 0;
        for (; poll < MDIC_POLLS; poll++) {
            usec_delay(50);
            mdic = GEMRA_READ_REG(hw, GEMRA_MDIC);
            if ((mdic & MDIC_READY) != 0) {
                break;
            }
        }
        const bool ready = poll < MDIC_POLLS;
        if (!ready) {
            GEMRA_DEBUG(read ? "%s: MDI Read did not complete\n" : "%s: MDI Write did not complete\n", __func__);
        }
        const bool error = (mdic & MDIC_ERROR) != 0;
        if (error) {
            GEMRA_DEBUG("%s: MDI Error\n", __func__);
        }
        const uint32_t returned = (mdic & MDIC_REG_MASK) >> MDIC_REG_SHIFT;
        const bool wrongRegister = returned != offset;
        if (wrongRegister) {
            GEMRA_DEBUG(read ? "%s: MDI Read offset error - requested %d, returned %d\n"
                             : "%s: MDI Write offset error - requested %d, returned %d\n",
                        __func__, offset, returned);
        }
        if (hw->mac.type == gemra_mac_trubo) {
            usec_delay(100);
        }
        if (ready && !error && !wrongRegister) {
            if (read) {
                *data = static_cast<uint16_t>(mdic);
            }
            return GEMRA_SUCCESS;
        }
        if (attempt < hw->phy.retry_count) {
            GEMRA_DEBUG("%s: Perform retry on PHY transaction...\n", __func__);
            msec_delay(10);
        }
    }
    return GEMRA_ERR_PHY;
}

// Up to 200 polls of I2CCMD; the last value read.
uint32_t PollI2c(gemra_hw* hw)
{
    uint32_t value = 0;
    for (uint32_t poll = 0; poll < I2CCMD_POLLS; poll++) {
        usec_delay(50);
        value = GEMRA_READ_REG(hw, REG_I2CCMD);
        if ((value & I2CCMD_READY) != 0) {
            break;
        }
    }
    return value;
}

// The outcome of an I2C command whose last poll gave Value.
int32_t I2cOutcome(uint32_t Value, const char* NotDone, const char* Name)
{
    if ((Value & I2CCMD_READY) == 0) {
        GEMRA_DEBUG(NotDone, Name);
        return GEMRA_ERR_PHY;
    }
    if ((Value & I2CCMD_ERROR) != 0) {
        GEMRA_DEBUG("%s: I2CCMD Error bit set\n", Name);
        return GEMRA_ERR_PHY;
    }
    return GEMRA_SUCCESS;
}

uint16_t Swap(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }

int32_t WoskAccess(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read)
{
    if (offset > 15) {
        uint16_t page = static_cast<uint16_t>(offset);
        const int32_t status = gemra_write_phy_reg_mdic(hw, WOSK_PAGE_SELECT, page);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
    }
    return read ? gemra_read_phy_reg_mdic(hw, offset & 0x1F, data) : gemra_write_phy_reg_mdic(hw, offset & 0x1F, *data);
}

int32_t LummetAccess(gemra_hw* hw, uint32_t offset, uint16_t* data, bool read)
{
    const int32_t status = gemra_write_phy_reg_mdic(hw, LUMMET_PAGE_SELECT, static_cast<uint16_t>(offset >> 16));
    if (status != GEMRA_SUCCESS) {
        return status;
    }
    return read ? gemra_read_phy_reg_mdic(hw, offset & 0xFFFF, data)
                : gemra_write_phy_reg_mdic(hw, offset & 0xFFFF, *data);
}

}  // namespace

// ---- placeholders and the filler ----

int32_t gemra_null_set_page(gemra_hw*, uint16_t)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_read_reg(gemra_hw*, uint32_t, uint16_t*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
void gemra_null_phy_generic(gemra_hw*) { GEMRA_TRACE(); }
int32_t gemra_null_lplu_state(gemra_hw*, bool)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_null_write_reg(gemra_hw*, uint32_t, uint16_t)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_read_i2c_byte_null(gemra_hw*, uint8_t, uint8_t, uint8_t*)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}
int32_t gemra_write_i2c_byte_null(gemra_hw*, uint8_t, uint8_t, uint8_t)
{
    GEMRA_TRACE();
    return GEMRA_SUCCESS;
}

void gemra_init_phy_ops_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    gemra_phy_operations& ops = hw->phy.ops;
    for (int32_t (**slot)(gemra_hw*) : {&ops.init_params, &ops.acquire, &ops.cfg_on_link_up, &ops.check_polarity,
                                         &ops.check_reset_block, &ops.commit, &ops.force_speed_duplex,
                                         &ops.get_cfg_done, &ops.get_cable_length, &ops.get_info, &ops.reset}) {
        *slot = gemra_null_ops_generic;
    }
    ops.set_page = gemra_null_set_page;
    ops.read_reg = gemra_null_read_reg;
    ops.read_reg_locked = gemra_null_read_reg;
    ops.read_reg_page = gemra_null_read_reg;
    ops.release = gemra_null_phy_generic;
    ops.power_up = gemra_null_phy_generic;
    ops.power_down = gemra_null_phy_generic;
    ops.set_d0_lplu_state = gemra_null_lplu_state;
    ops.set_d3_lplu_state = gemra_null_lplu_state;
    ops.write_reg = gemra_null_write_reg;
    ops.write_reg_locked = gemra_null_write_reg;
    ops.write_reg_page = gemra_null_write_reg;
    ops.read_i2c_byte = gemra_read_i2c_byte_null;
    ops.write_i2c_byte = gemra_write_i2c_byte_null;
}

// ---- MDI and I2C ----

int32_t gemra_read_phy_reg_mdic(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return MdiTransaction(hw, offset, data, true);
}

int32_t gemra_write_phy_reg_mdic(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return MdiTransaction(hw, offset, &data, false);
}

int32_t gemra_read_phy_reg_m88(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return gemra_read_phy_reg_mdic(hw, offset & 0x1F, data); });
}

int32_t gemra_write_phy_reg_m88(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return gemra_write_phy_reg_mdic(hw, offset & 0x1F, data); });
}

int32_t gemra_read_phy_reg_i2c(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    GEMRA_WRITE_REG(hw, REG_I2CCMD, offset << I2CCMD_REG_SHIFT | hw->phy.addr << I2CCMD_PHY_SHIFT | I2CCMD_OP_READ);
    const uint32_t value = PollI2c(hw);
    const int32_t status = I2cOutcome(value, "%s: I2CCMD Read did not complete\n", __func__);
    if (status == GEMRA_SUCCESS) {
        *data = Swap(static_cast<uint16_t>(value));
    }
    return status;
}

int32_t gemra_write_phy_reg_i2c(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    if (hw->phy.addr == 0 || hw->phy.addr > 7) {
        GEMRA_DEBUG("%s: PHY I2C Address %d is out of range.\n", __func__, hw->phy.addr);
        return GEMRA_ERR_CONFIG;
    }
    GEMRA_WRITE_REG(hw, REG_I2CCMD, offset << I2CCMD_REG_SHIFT | hw->phy.addr << I2CCMD_PHY_SHIFT | Swap(data));
    return I2cOutcome(PollI2c(hw), "%s: I2CCMD Write did not complete\n", __func__);
}

int32_t gemra_read_sfp_data_byte(gemra_hw* hw, uint16_t offset, uint8_t* data)
{
    GEMRA_TRACE();
    if (offset > I2CCMD_SFP_LIMIT) {
        GEMRA_DEBUG("%s: I2CCMD command address exceeds upper limit\n", __func__);
        return GEMRA_ERR_PHY;
    }
    GEMRA_WRITE_REG(hw, REG_I2CCMD, uint32_t{offset} << I2CCMD_REG_SHIFT | I2CCMD_OP_READ);
    const uint32_t value = PollI2c(hw);
    const int32_t status = I2cOutcome(value, "%s: I2CCMD Read did not complete\n", __func__);
    if (status == GEMRA_SUCCESS) {
        *data = static_cast<uint8_t>(value);
    }
    return status;
}

int32_t gemra_write_sfp_data_byte(gemra_hw* hw, uint16_t offset, uint8_t data)
{
    GEMRA_TRACE();
    if (offset > I2CCMD_SFP_LIMIT) {
        GEMRA_DEBUG("%s: I2CCMD command address exceeds upper limit\n", __func__);
        return GEMRA_ERR_PHY;
    }
    // The interface moves 16 bits: the byte's neighbour is read first and written back.
    const uint32_t address = uint32_t{offset} << I2CCMD_REG_SHIFT;
    GEMRA_WRITE_REG(hw, REG_I2CCMD, address | I2CCMD_OP_READ);
    uint32_t value = 0;
    for (uint32_t poll = 0; poll < I2CCMD_POLLS; poll++) {
        usec_delay(50);
        value = GEMRA_READ_REG(hw, REG_I2CCMD);
        if ((value & I2CCMD_READY) == 0) {
            continue;
        }
        if ((value & I2CCMD_OP_READ) == 0) {
            break;
        }
        GEMRA_WRITE_REG(hw, REG_I2CCMD, address | (value & 0xFF00) | data);
    }
    return I2cOutcome(value, "%s: I2CCMD Write did not complete\n", __func__);
}

// ---- paged schemes ----

int32_t gemra_set_page_wosk(gemra_hw* hw, uint16_t page)
{
    GEMRA_TRACE();
    GEMRA_DEBUG("%s: Setting page %d (0x%x)\n", __func__, page >> 5, page);
    hw->phy.addr = 1;
    return gemra_write_phy_reg_mdic(hw, WOSK_PAGE_SELECT, page);
}

int32_t gemra_read_phy_reg_wosk(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return WoskAccess(hw, offset, data, true); });
}

int32_t gemra_write_phy_reg_wosk(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return WoskAccess(hw, offset, &data, false); });
}

int32_t gemra_read_phy_reg_wosk_locked(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return WoskAccess(hw, offset, data, true);
}

int32_t gemra_write_phy_reg_wosk_locked(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return WoskAccess(hw, offset, &data, false);
}

int32_t gemra_read_phy_reg_lummet(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return LummetAccess(hw, offset, data, true); });
}

int32_t gemra_write_phy_reg_lummet(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return LummetAccess(hw, offset, &data, false); });
}

int32_t gemra_read_trvk_reg_locked(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_WRITE_REG(hw, REG_KMRNCTRLSTA, ((offset << 16) & 0x1F0000) | KMRNCTRLSTA_REN);
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(2);
    *data = static_cast<uint16_t>(GEMRA_READ_REG(hw, REG_KMRNCTRLSTA));
    return GEMRA_SUCCESS;
}

int32_t gemra_write_trvk_reg_locked(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_WRITE_REG(hw, REG_KMRNCTRLSTA, ((offset << 16) & 0x1F0000) | data);
    GEMRA_WRITE_FLUSH(hw);
    usec_delay(2);
    return GEMRA_SUCCESS;
}

int32_t gemra_read_trvk_reg_generic(gemra_hw* hw, uint32_t offset, uint16_t* data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return gemra_read_trvk_reg_locked(hw, offset, data); });
}

int32_t gemra_write_trvk_reg_generic(gemra_hw* hw, uint32_t offset, uint16_t data)
{
    GEMRA_TRACE();
    return gemra_under_phy_semaphore(hw, [&] { return gemra_write_trvk_reg_locked(hw, offset, data); });
}

// ---- identification and small operations ----

int32_t gemra_get_phy_id(gemra_hw* hw)
{
    GEMRA_TRACE();
    if (hw->phy.ops.read_reg == nullptr) {
        return GEMRA_SUCCESS;
    }
    int32_t status = GEMRA_SUCCESS;
    for (uint32_t attempt = 0; attempt < 2; attempt++) {
        uint16_t high = 0;
        status = hw->phy.ops.read_reg(hw, PHY_ID1, &high);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        hw->phy.id = uint32_t{high} << 16;
        usec_delay(20);
        uint16_t low = 0;
        status = hw->phy.ops.read_reg(hw, PHY_ID2, &low);
        if (status != GEMRA_SUCCESS) {
            return status;
        }
        hw->phy.id |= low & 0xFFF0u;
        hw->phy.revision = low & 0xFu;
        if (hw->phy.id != 0 && hw->phy.id != 0xFFFFFFF0) {
            break;
        }
    }
    return status;
}

uint32_t gemra_get_phy_type_from_id(uint32_t phy_id)
{
    for (const PHY_TYPE_ROW& row : PHY_TYPES) {
        if (row.Id == phy_id) {
            return row.Type;
        }
    }
    return gemra_phy_undefined;
}

int32_t gemra_determine_phy_address(gemra_hw* hw)
{
    GEMRA_TRACE();
    hw->phy.id = 0;
    for (uint32_t address = 0; address < MAX_PHY_ADDR; address++) {
        hw->phy.addr = address;
        for (uint32_t attempt = 0; attempt < 10; attempt++) {
            gemra_get_phy_id(hw);
            if (gemra_get_phy_type_from_id(hw->phy.id) != gemra_phy_undefined) {
                return GEMRA_SUCCESS;
            }
            msec_delay(1);
        }
    }
    return GEMRA_ERR_PHY_TYPE;
}

int32_t gemra_check_reset_block_generic(gemra_hw* hw)
{
    GEMRA_TRACE();
    return (GEMRA_READ_REG(hw, GEMRA_MANC) & MANC_BLK_PHY_RST_ON_IDE) != 0 ? GEMRA_BLK_PHY_RESET : GEMRA_SUCCESS;
}

void gemra_power_up_phy_copper(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t control = 0;
    hw->phy.ops.read_reg(hw, PHY_CONTROL, &control);
    hw->phy.ops.write_reg(hw, PHY_CONTROL, control & ~PHY_CONTROL_POWER_DOWN);
    usec_delay(300);
}

void gemra_power_down_phy_copper(gemra_hw* hw)
{
    GEMRA_TRACE();
    uint16_t control = 0;
    hw->phy.ops.read_reg(hw, PHY_CONTROL, &control);
    hw->phy.ops.write_reg(hw, PHY_CONTROL, control | PHY_CONTROL_POWER_DOWN);
    msec_delay(1);
}
