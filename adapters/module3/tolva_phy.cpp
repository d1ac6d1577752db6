// The `tolva` layer's generic PHY: the default PHY table, clause-45 access through the
// MAC's MDI command registers (raw, and under the port's PHY semaphore), the address scan
// and identifier table, the PHY reset, the copper capabilities and advertisement, the TN
// PHY's link, firmware and temperature, the management veto and the copper power switch.
#include "adapters/module3/tolva_phy.h"

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint32_t REG_MSCA = 0x0425C;
constexpr uint32_t REG_MSRWD = 0x04260;
constexpr uint32_t REG_MMNGC = 0x042D0;
constexpr uint32_t MMNGC_MNG_VETO = 0x1;
constexpr uint32_t MSCA_BUSY = 0x40000000;
constexpr uint32_t MSCA_ADDRESS_CYCLE = 0x40000000;
constexpr uint32_t MSCA_WRITE_CYCLE = 0x44000000;
constexpr uint32_t MSCA_READ_CYCLE = 0x4C000000;
constexpr uint32_t MDIO_COMMAND_TIMEOUT = 100;  // polls 10 us apart
constexpr uint32_t MAX_PHY_ADDR = 32;

// PHY registers (MMD 1 unless said otherwise).
constexpr uint32_t PHY_ID_HIGH = 0x0002;
constexpr uint32_t PHY_ID_LOW = 0x0003;
constexpr uint32_t PHY_SPEED_ABILITY = 0x0004;
constexpr uint32_t PHY_EXT_ABILITY = 0x000B;
constexpr uint32_t TN_TEMPERATURE_STATUS = 0x9005;
constexpr uint32_t EXT_T_VENDOR_ALARM = 0xCC02;
constexpr uint32_t AN_CONTROL = 0x0000;            // MMD 7
constexpr uint32_t AN_ADVERTISEMENT = 0x0010;      // MMD 7
constexpr uint32_t TN_1G_ADVERTISEMENT = 0x0017;   // MMD 7
constexpr uint32_t AN_10GBASE_T_CONTROL = 0x0020;  // MMD 7
constexpr uint32_t AN_VENDOR_PROVISIONING = 0xC400;
constexpr uint32_t VENDOR_CONTROL = 0x0000;  // MMD 30
constexpr uint32_t TN_STATUS = 0x0001;       // MMD 30
constexpr uint32_t TN_FIRMWARE_VERSION = 0x000B;
constexpr uint32_t FIRMWARE_VERSION = 0x0020;

constexpr uint16_t SPEED_10G = 0x0001;
constexpr uint16_t SPEED_1G = 0x0010;
constexpr uint16_t SPEED_100M = 0x0020;
constexpr uint16_t EXT_10GBASE_T = 0x0004;
constexpr uint16_t EXT_1000BASE_T = 0x0020;
constexpr uint16_t RESET_BIT = 0x8000;
constexpr uint16_t RESTART_AUTONEG = 0x0200;
constexpr uint16_t ADVERTISE_100_FULL = 0x0100;
constexpr uint16_t ADVERTISE_100_HALF = 0x0080;
constexpr uint16_t ADVERTISE_10G = 0x1000;
constexpr uint16_t ADVERTISE_1G_TN = 0x4000;
constexpr uint16_t ADVERTISE_1G = 0x8000;
constexpr uint16_t ADVERTISE_2_5G = 0x0400;
constexpr uint16_t ADVERTISE_5G = 0x0800;
constexpr uint16_t LOW_POWER = 0x0800;
constexpr uint16_t TN_LINK_UP = 0x0008;
constexpr uint16_t TN_LINK_1G = 0x0010;
constexpr uint16_t OVER_TEMPERATURE = 0x0008;
constexpr uint16_t TN_DEVICE = 0x151C;
constexpr uint32_t PENKO_DEFAULT_PHY_ID = 0x01540223;
constexpr uint32_t ADVERTISABLE = TOLVA_LINK_SPEED_10GB_FULL | TOLVA_LINK_SPEED_5GB_FULL | TOLVA_LINK_SPEED_2_5GB_FULL |
                                  TOLVA_LINK_SPEED_1GB_FULL | TOLVA_LINK_SPEED_100_FULL | TOLVA_LINK_SPEED_10_FULL;

struct PHY_ID_ROW {
    uint32_t Id;
    uint32_t Type;
};
constexpr PHY_ID_ROW PHY_TYPES[] = {
    {0x00A19410, tolva_phy_tn},        {0x01540200, tolva_phy_copper_t},      {0x01540220, tolva_phy_copper_t},
    {0x03A1B420, tolva_phy_copper_t},  {0x01540240, tolva_phy_PenkoEM_ext_t}, {0x01540250, tolva_phy_PenkoEM_ext_t},
    {0x01410DD0, tolva_phy_ext_1g_t},  {0x01410EA0, tolva_phy_ext_1g_t},      {0x0043A400, tolva_phy_id_0043a400},
    {0x03429050, tolva_phy_nl},
};

uint32_t MdiCommand(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint32_t Cycle)
{
    return Register | DeviceType << 16 | hw->phy.addr << 21 | Cycle;
}

// Starts one MDI cycle and waits for the device to take it.
bool MdiCycle(tolva_hw* hw, uint32_t Command)
{
    tolva_write_reg(hw, REG_MSCA, Command);
    for (uint32_t i = 0; i < MDIO_COMMAND_TIMEOUT; i++) {
        tolva_usec_delay(10);
        if ((tolva_read_reg(hw, REG_MSCA) & MSCA_BUSY) == 0) {
            return true;
        }
    }
    return false;
}

bool Speeds(uint32_t Mask, uint32_t Speed, uint32_t Supported) { return (Mask & Speed) != 0 && (Supported & Speed) != 0; }

uint16_t WithBit(uint16_t Value, uint16_t Bit, bool On)
{
    return static_cast<uint16_t>(On ? Value | Bit : Value & ~Bit);
}

}  // namespace

int32_t tolva_init_phy_ops_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    tolva_phy_operations& phy = hw->phy.ops;
    phy.identify = tolva_identify_phy_generic;
    phy.identify_sfp = tolva_identify_module_generic;
    phy.reset = tolva_reset_phy_generic;
    phy.read_reg = tolva_read_phy_reg_generic;
    phy.write_reg = tolva_write_phy_reg_generic;
    phy.read_reg_mdi = tolva_read_phy_reg_mdi;
    phy.write_reg_mdi = tolva_write_phy_reg_mdi;
    phy.setup_link = tolva_setup_phy_link_generic;
    phy.setup_link_speed = tolva_setup_phy_link_speed_generic;
    phy.check_link = nullptr;
    phy.get_firmware_version = tolva_get_phy_firmware_version_generic;
    phy.read_i2c_byte = tolva_read_i2c_byte_generic;
    phy.write_i2c_byte = tolva_write_i2c_byte_generic;
    phy.read_i2c_sff8472 = tolva_read_i2c_sff8472_generic;
    phy.read_i2c_eeprom = tolva_read_i2c_eeprom_generic;
    phy.write_i2c_eeprom = tolva_write_i2c_eeprom_generic;
    phy.i2c_bus_clear = tolva_i2c_bus_clear;
    phy.check_overtemp = tolva_tn_check_overtemp;
    phy.read_i2c_byte_unlocked = tolva_read_i2c_byte_generic_unlocked;
    phy.write_i2c_byte_unlocked = tolva_write_i2c_byte_generic_unlocked;
    hw->phy.sfp_type = tolva_sfp_type_unknown;
    return TOLVA_SUCCESS;
}

int32_t tolva_read_phy_reg_mdi(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value)
{
    if (!MdiCycle(hw, MdiCommand(hw, Register, DeviceType, MSCA_ADDRESS_CYCLE))) {
        TOLVA_DEBUG("%s: PHY address command did not complete.\n\n", __func__);
        TOLVA_DEBUG("%s: PHY address command did not complete, returning TOLVA_ERR_PHY\n", __func__);
        return TOLVA_ERR_PHY;
    }
    if (!MdiCycle(hw, MdiCommand(hw, Register, DeviceType, MSCA_READ_CYCLE))) {
        TOLVA_DEBUG("%s: PHY read command didn't complete\n\n", __func__);
        TOLVA_DEBUG("%s: PHY read command didn't complete, returning TOLVA_ERR_PHY\n", __func__);
        return TOLVA_ERR_PHY;
    }
    *Value = static_cast<uint16_t>(tolva_read_reg(hw, REG_MSRWD) >> 16);
    return TOLVA_SUCCESS;
}

int32_t tolva_write_phy_reg_mdi(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value)
{
    tolva_write_reg(hw, REG_MSRWD, Value);
    if (!MdiCycle(hw, MdiCommand(hw, Register, DeviceType, MSCA_ADDRESS_CYCLE))) {
        TOLVA_DEBUG("%s: PHY address cmd didn't complete\n\n", __func__);
        return TOLVA_ERR_PHY;
    }
    if (!MdiCycle(hw, MdiCommand(hw, Register, DeviceType, MSCA_WRITE_CYCLE))) {
        TOLVA_DEBUG("%s: PHY write cmd didn't complete\n\n", __func__);
        return TOLVA_ERR_PHY;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_read_phy_reg_generic(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value)
{
    TOLVA_TRACE();
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    if (tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    const int32_t status = hw->phy.ops.read_reg_mdi(hw, Register, DeviceType, Value);
    tolva_release_swfw_semaphore(hw, mask);
    return status;
}

int32_t tolva_write_phy_reg_generic(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value)
{
    TOLVA_TRACE();
    const uint32_t mask = hw->phy.phy_semaphore_mask;
    if (tolva_acquire_swfw_semaphore(hw, mask) != TOLVA_SUCCESS) {
        return TOLVA_ERR_SWFW_SYNC;
    }
    const int32_t status = hw->phy.ops.write_reg_mdi(hw, Register, DeviceType, Value);
    tolva_release_swfw_semaphore(hw, mask);
    return status;
}

bool tolva_check_reset_blocked(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->mac.type == tolva_mac_pavek) {
        return false;
    }
    if ((tolva_read_reg(hw, REG_MMNGC) & MMNGC_MNG_VETO) != 0) {
        TOLVA_DEBUG("%s: MNG_VETO bit detected.\n\n", __func__);
        return true;
    }
    return false;
}

bool tolva_validate_phy_addr(tolva_hw* hw, uint32_t Address)
{
    TOLVA_TRACE();
    hw->phy.addr = Address;
    uint16_t high = 0;
    hw->phy.ops.read_reg(hw, PHY_ID_HIGH, TOLVA_MDIO_MMD_PMA_PMD, &high);
    TOLVA_DEBUG("%s: PHY ID HIGH is 0x%04X\n", __func__, high);
    return high != 0 && high != 0xFFFF;
}

int32_t tolva_get_phy_id(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint16_t high = 0;
    uint16_t low = 0;
    int32_t status = hw->phy.ops.read_reg(hw, PHY_ID_HIGH, TOLVA_MDIO_MMD_PMA_PMD, &high);
    if (status == TOLVA_SUCCESS) {
        hw->phy.id = uint32_t{high} << 16;
        status = hw->phy.ops.read_reg(hw, PHY_ID_LOW, TOLVA_MDIO_MMD_PMA_PMD, &low);
        hw->phy.id |= low & 0xFFF0u;
        hw->phy.revision = low & 0xFu;
    }
    TOLVA_DEBUG("%s: PHY_ID_HIGH 0x%04X, PHY_ID_LOW 0x%04X\n", __func__, high, low);
    return status;
}

uint32_t tolva_get_phy_type_from_id(uint32_t Id)
{
    TOLVA_TRACE();
    uint32_t type = tolva_phy_unknown;
    for (const PHY_ID_ROW& row : PHY_TYPES) {
        if (row.Id == Id) {
            type = row.Type;
        }
    }
    TOLVA_DEBUG("%s: phy type found is %d\n", __func__, type);
    return type;
}

bool tolva_probe_phy(tolva_hw* hw, uint16_t Address)
{
    if (!tolva_validate_phy_addr(hw, Address)) {
        TOLVA_DEBUG("%s: Unable to validate PHY address 0x%04X\n", __func__, Address);
        return false;
    }
    if (tolva_get_phy_id(hw) != TOLVA_SUCCESS) {
        return false;
    }
    hw->phy.type = tolva_get_phy_type_from_id(hw->phy.id);
    if (hw->phy.type == tolva_phy_unknown) {
        uint16_t ability = 0;
        hw->phy.ops.read_reg(hw, PHY_EXT_ABILITY, TOLVA_MDIO_MMD_PMA_PMD, &ability);
        hw->phy.type = (ability & (EXT_10GBASE_T | EXT_1000BASE_T)) != 0 ? tolva_phy_cu_unknown : tolva_phy_generic;
    }
    return true;
}

int32_t tolva_identify_phy_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->phy.phy_semaphore_mask == 0) {
        hw->phy.phy_semaphore_mask = hw->bus.lan_id != 0 ? 0x4 : 0x2;
    }
    if (hw->phy.type != tolva_phy_unknown) {
        return TOLVA_SUCCESS;
    }
    if (hw->phy.nw_mng_if_sel != 0) {
        const uint16_t address = static_cast<uint16_t>((hw->phy.nw_mng_if_sel >> 3) & 0x1F);
        return tolva_probe_phy(hw, address) ? TOLVA_SUCCESS : TOLVA_ERR_PHY_ADDR_INVALID;
    }
    for (uint16_t address = 0; address < MAX_PHY_ADDR; address++) {
        if (tolva_probe_phy(hw, address)) {
            return TOLVA_SUCCESS;
        }
    }
    if (hw->mac.type == tolva_mac_Penko && hw->phy.type == tolva_phy_unknown) {
        TOLVA_DEBUG("%s: Unable to read PHY dev ID from HW, assuming default.\n", __func__);
        hw->phy.addr = 0;
        hw->phy.id = PENKO_DEFAULT_PHY_ID;
        hw->phy.type = tolva_get_phy_type_from_id(PENKO_DEFAULT_PHY_ID);
        return TOLVA_SUCCESS;
    }
    hw->phy.addr = 0;
    return TOLVA_ERR_PHY_ADDR_INVALID;
}

int32_t tolva_reset_phy_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->phy.type == tolva_phy_unknown) {
        const int32_t status = tolva_identify_phy_generic(hw);
        if (status != TOLVA_SUCCESS) {
            return status;
        }
    }
    if (hw->phy.type == tolva_phy_none) {
        return TOLVA_SUCCESS;
    }
    if (hw->phy.reset_if_overtemp == 0 && hw->phy.ops.check_overtemp != nullptr &&
        hw->phy.ops.check_overtemp(hw) == TOLVA_ERR_OVERTEMP) {
        return TOLVA_SUCCESS;
    }
    if (tolva_check_reset_blocked(hw)) {
        return TOLVA_SUCCESS;
    }
    hw->phy.ops.write_reg(hw, 0, TOLVA_MDIO_MMD_PHY_XS, RESET_BIT);
    uint16_t word = 0;
    for (uint32_t round = 0; round < 30; round++) {
        tolva_msec_delay(100);
        if (hw->phy.type == tolva_phy_PenkoEM_ext_t) {
            const int32_t status = hw->phy.ops.read_reg(hw, EXT_T_VENDOR_ALARM, TOLVA_MDIO_MMD_PMA_PMD, &word);
            if (status != TOLVA_SUCCESS) {
                return status;
            }
            if ((word & 0x3) != 0) {
                tolva_usec_delay(2);
                break;
            }
        } else {
            const int32_t status = hw->phy.ops.read_reg(hw, 0, TOLVA_MDIO_MMD_PHY_XS, &word);
            if (status != TOLVA_SUCCESS) {
                return status;
            }
            if ((word & RESET_BIT) == 0) {
                tolva_usec_delay(2);
                break;
            }
        }
    }
    if ((word & RESET_BIT) != 0) {
        TOLVA_DEBUG("%s: PHY reset polling failed to complete.\n\n", __func__);
        return TOLVA_ERR_RESET_FAILED;
    }
    return TOLVA_SUCCESS;
}

void tolva_restart_auto_neg(tolva_hw* hw)
{
    if (tolva_check_reset_blocked(hw)) {
        return;
    }
    uint16_t control = 0;
    hw->phy.ops.read_reg(hw, AN_CONTROL, TOLVA_MDIO_MMD_AN, &control);
    hw->phy.ops.write_reg(hw, AN_CONTROL, TOLVA_MDIO_MMD_AN, control | RESTART_AUTONEG);
}

int32_t tolva_get_copper_link_capabilities_generic(tolva_hw* hw, uint32_t* Speed, bool* Autoneg)
{
    TOLVA_TRACE();
    *Autoneg = true;
    int32_t status = TOLVA_SUCCESS;
    if (hw->phy.speeds_supported == 0) {
        uint16_t ability = 0;
        status = hw->phy.ops.read_reg(hw, PHY_SPEED_ABILITY, TOLVA_MDIO_MMD_PMA_PMD, &ability);
        if (status == TOLVA_SUCCESS) {
            uint32_t& speeds = hw->phy.speeds_supported;
            speeds |= (ability & SPEED_10G) != 0 ? TOLVA_LINK_SPEED_10GB_FULL : 0;
            speeds |= (ability & SPEED_1G) != 0 ? TOLVA_LINK_SPEED_1GB_FULL : 0;
            speeds |= (ability & SPEED_100M) != 0 ? TOLVA_LINK_SPEED_100_FULL : 0;
            if (hw->mac.type == tolva_mac_Penko || hw->mac.type == tolva_mac_Pesvo) {
                speeds |= TOLVA_LINK_SPEED_2_5GB_FULL | TOLVA_LINK_SPEED_5GB_FULL;
            } else if (hw->mac.type == tolva_mac_PenkoEM_x || hw->mac.type == tolva_mac_PenkoEM_a) {
                speeds &= ~TOLVA_LINK_SPEED_100_FULL;
            }
        }
    }
    *Speed = hw->phy.speeds_supported;
    return status;
}

int32_t tolva_setup_phy_link_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint32_t supported = 0;
    bool autoneg = false;
    tolva_get_copper_link_capabilities_generic(hw, &supported, &autoneg);
    const uint32_t advertised = hw->phy.autoneg_advertised;
    const bool fiveGen = hw->mac.type == tolva_mac_Penko || hw->mac.type == tolva_mac_Pesvo;
    tolva_phy_operations& phy = hw->phy.ops;

    uint16_t word = 0;
    phy.read_reg(hw, AN_10GBASE_T_CONTROL, TOLVA_MDIO_MMD_AN, &word);
    word = WithBit(word, ADVERTISE_10G, Speeds(advertised, TOLVA_LINK_SPEED_10GB_FULL, supported));
    phy.write_reg(hw, AN_10GBASE_T_CONTROL, TOLVA_MDIO_MMD_AN, word);

    word = 0;
    phy.read_reg(hw, AN_VENDOR_PROVISIONING, TOLVA_MDIO_MMD_AN, &word);
    if (fiveGen) {
        word = WithBit(word, ADVERTISE_5G, Speeds(advertised, TOLVA_LINK_SPEED_5GB_FULL, supported));
        word = WithBit(word, ADVERTISE_2_5G, Speeds(advertised, TOLVA_LINK_SPEED_2_5GB_FULL, supported));
    }
    word = WithBit(word, ADVERTISE_1G, Speeds(advertised, TOLVA_LINK_SPEED_1GB_FULL, supported));
    phy.write_reg(hw, AN_VENDOR_PROVISIONING, TOLVA_MDIO_MMD_AN, word);

    word = 0;
    phy.read_reg(hw, AN_ADVERTISEMENT, TOLVA_MDIO_MMD_AN, &word);
    word = WithBit(word, ADVERTISE_100_HALF, false);
    word = WithBit(word, ADVERTISE_100_FULL, Speeds(advertised, TOLVA_LINK_SPEED_100_FULL, supported));
    phy.write_reg(hw, AN_ADVERTISEMENT, TOLVA_MDIO_MMD_AN, word);

    tolva_restart_auto_neg(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_setup_phy_link_speed_generic(tolva_hw* hw, uint32_t Speed, bool)
{
    TOLVA_TRACE();
    hw->phy.autoneg_advertised = Speed & ADVERTISABLE;
    tolva_setup_phy_link(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_get_phy_firmware_version_generic(tolva_hw* hw, uint16_t* Version)
{
    TOLVA_TRACE();
    return hw->phy.ops.read_reg(hw, FIRMWARE_VERSION, TOLVA_MDIO_MMD_VENDOR, Version);
}

int32_t tolva_get_phy_firmware_version_tnx(tolva_hw* hw, uint16_t* Version)
{
    TOLVA_TRACE();
    return hw->phy.ops.read_reg(hw, TN_FIRMWARE_VERSION, TOLVA_MDIO_MMD_VENDOR, Version);
}

int32_t tolva_check_phy_link_tnx(tolva_hw* hw, uint32_t* Speed, bool* LinkUp)
{
    TOLVA_TRACE();
    *LinkUp = false;
    *Speed = TOLVA_LINK_SPEED_10GB_FULL;
    int32_t status = TOLVA_SUCCESS;
    for (uint32_t i = 0; i < 10; i++) {
        tolva_usec_delay(10);
        uint16_t word = 0;
        status = hw->phy.ops.read_reg(hw, TN_STATUS, TOLVA_MDIO_MMD_VENDOR, &word);
        if ((word & TN_LINK_UP) != 0) {
            *LinkUp = true;
            if ((word & TN_LINK_1G) != 0) {
                *Speed = TOLVA_LINK_SPEED_1GB_FULL;
            }
            break;
        }
    }
    return status;
}

int32_t tolva_setup_phy_link_tnx(tolva_hw* hw)
{
    TOLVA_TRACE();
    uint32_t supported = 0;
    bool autoneg = false;
    tolva_get_copper_link_capabilities_generic(hw, &supported, &autoneg);
    const uint32_t advertised = hw->phy.autoneg_advertised;
    // One advertisement register per supported speed, each with its own bit.
    struct ROW {
        uint32_t Speed;
        uint32_t Register;
        uint16_t Bit;
    };
    constexpr ROW ROWS[] = {
        {TOLVA_LINK_SPEED_10GB_FULL, AN_10GBASE_T_CONTROL, ADVERTISE_10G},
        {TOLVA_LINK_SPEED_1GB_FULL, TN_1G_ADVERTISEMENT, ADVERTISE_1G_TN},
        {TOLVA_LINK_SPEED_100_FULL, AN_ADVERTISEMENT, ADVERTISE_100_FULL},
    };
    for (const ROW& row : ROWS) {
        if ((supported & row.Speed) == 0) {
            continue;
        }
        uint16_t word = 0;
        hw->phy.ops.read_reg(hw, row.Register, TOLVA_MDIO_MMD_AN, &word);
        hw->phy.ops.write_reg(hw, row.Register, TOLVA_MDIO_MMD_AN, WithBit(word, row.Bit, (advertised & row.Speed) != 0));
    }
    tolva_restart_auto_neg(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_tn_check_overtemp(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw->device_id != TN_DEVICE) {
        return TOLVA_SUCCESS;
    }
    uint16_t word = 0;
    hw->phy.ops.read_reg(hw, TN_TEMPERATURE_STATUS, TOLVA_MDIO_MMD_PMA_PMD, &word);
    if ((word & OVER_TEMPERATURE) != 0) {
        TOLVA_DEBUG("%s: Device over temperature\n", __func__);
        return TOLVA_ERR_OVERTEMP;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_set_copper_phy_power(tolva_hw* hw, bool On)
{
    if (!On && tolva_mng_present(hw)) {
        return TOLVA_SUCCESS;
    }
    uint16_t word = 0;
    const int32_t status = hw->phy.ops.read_reg(hw, VENDOR_CONTROL, TOLVA_MDIO_MMD_VENDOR, &word);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    if (!On && tolva_check_reset_blocked(hw)) {
        return TOLVA_SUCCESS;
    }
    return hw->phy.ops.write_reg(hw, VENDOR_CONTROL, TOLVA_MDIO_MMD_VENDOR, WithBit(word, LOW_POWER, !On));
}
