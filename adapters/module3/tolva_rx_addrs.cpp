// The `tolva` layer's station and storage addresses as a reset leaves them: the address
// check and the address steps that end every generation's reset.
#include "adapters/module3/tolva_rx_addrs.h"

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint32_t RAR_ENTRIES = 128;
constexpr uint32_t RAR_ADDRESS_VALID = 0x80000000;
constexpr uint32_t ALL_POOLS = 0xFFFFFFFF;

}  // namespace

int32_t tolva_validate_mac_addr(const uint8_t* Address)
{
    TOLVA_TRACE();
    if ((Address[0] & 0x1) != 0) {
        TOLVA_DEBUG("%s: MAC address is multicast\n", __func__);
        return TOLVA_ERR_INVALID_MAC_ADDR;
    }
    uint32_t any = 0;
    for (int i = 0; i < 6; i++) {
        any |= Address[i];
    }
    if (any == 0) {
        TOLVA_DEBUG("%s: MAC address is all zeros\n", __func__);
        return TOLVA_ERR_INVALID_MAC_ADDR;
    }
    return TOLVA_SUCCESS;
}

void tolva_restore_addresses_after_reset(tolva_hw* hw)
{
    tolva_get_mac_addr(hw, hw->mac.perm_addr);
    hw->mac.num_rar_entries = RAR_ENTRIES;
    tolva_init_rx_addrs(hw);
    if (tolva_get_san_mac_addr(hw, hw->mac.san_addr) == TOLVA_SUCCESS &&
        tolva_validate_mac_addr(hw->mac.san_addr) == TOLVA_SUCCESS) {
        hw->mac.san_mac_rar_index = static_cast<uint8_t>(hw->mac.num_rar_entries - 1);
        tolva_set_rar(hw, hw->mac.san_mac_rar_index, hw->mac.san_addr, 0, RAR_ADDRESS_VALID);
        tolva_clear_covlu(hw, hw->mac.san_mac_rar_index, ALL_POOLS);
        hw->mac.num_rar_entries--;
    }
    tolva_get_wwn_prefix(hw, &hw->mac.wwnn_prefix, &hw->mac.wwpn_prefix);
}

// ---- receive addresses, their pools and the storage addresses in the EEPROM ----

namespace {

constexpr uint32_t RAR_HIGH_KEPT = 0x7FFF0000;
constexpr uint32_t REG_MCSTCTRL = 0x05090;
constexpr uint32_t MCSTCTRL_ENABLE = 0x4;
constexpr uint32_t REG_MTA = 0x05200;
constexpr uint32_t REG_UTA = 0x0F400;
constexpr uint32_t UTA_WORDS = 128;
constexpr uint16_t WORD_SAN_MAC_POINTER = 0x28;
constexpr uint16_t WORD_ALT_SAN_MAC_POINTER = 0x27;
constexpr uint16_t WORD_DEVICE_CAPS = 0x33;
constexpr uint16_t DEVICE_CAPS_FCOE = 1u << 5;
constexpr uint16_t WORD_FCOE_POINTER = 0x17;
constexpr uint16_t SAN_PORT_1_OFFSET = 3;
constexpr uint16_t WWNN_OFFSET = 7;
constexpr uint16_t WWPN_OFFSET = 8;

uint32_t RarLow(uint32_t Index) { return Index < 16 ? 0x05400 + 8 * Index : 0x0A200 + 8 * Index; }
uint32_t RarHigh(uint32_t Index) { return RarLow(Index) + 4; }
uint32_t PoolLow(uint32_t Index) { return 0x0A600 + 8 * Index; }
uint32_t PoolHigh(uint32_t Index) { return 0x0A604 + 8 * Index; }

bool UnsetPointer(uint16_t Pointer) { return Pointer == 0 || Pointer == 0xFFFF; }

int32_t OutOfRange(tolva_hw* hw, uint32_t Index, const char* Function)
{
    if (Index < hw->mac.num_rar_entries) {
        return TOLVA_SUCCESS;
    }
    TOLVA_DEBUG("%s: RAR index %d is out of range.\n\n", Function, Index);
    return TOLVA_ERR_INVALID_ARGUMENT;
}

void PrintAddress(const char* Function, const char* Lead, const uint8_t* Address)
{
    TOLVA_DEBUG(Lead, Function, Address[0], Address[1], Address[2]);
    TOLVA_DEBUG("%s: %.2X %.2X %.2X\n", Function, Address[3], Address[4], Address[5]);
}

// The SAN block's first word for this port; false without a block.
bool SanAddressWord(tolva_hw* hw, uint16_t* Word)
{
    uint16_t pointer = 0;
    if (tolva_get_san_mac_addr_offset(hw, &pointer) != TOLVA_SUCCESS || UnsetPointer(pointer)) {
        return false;
    }
    hw->mac.ops.set_lan_id(hw);
    *Word = static_cast<uint16_t>(pointer + (hw->bus.func == 1 ? SAN_PORT_1_OFFSET : 0));
    return true;
}

bool ReadWord(tolva_hw* hw, uint32_t Offset, uint16_t* Value, const char* Function)
{
    if (tolva_read_eeprom(hw, static_cast<uint16_t>(Offset), Value) == TOLVA_SUCCESS) {
        return true;
    }
    TOLVA_DEBUG("%s: eeprom read at offset %d failed\n", Function, Offset);
    return false;
}

}  // namespace

int32_t tolva_get_mac_addr_generic(tolva_hw* hw, uint8_t* Address)
{
    TOLVA_TRACE();
    const uint32_t low = tolva_read_reg(hw, RarLow(0));
    const uint32_t high = tolva_read_reg(hw, RarHigh(0));
    for (int i = 0; i < 4; i++) {
        Address[i] = static_cast<uint8_t>(low >> (8 * i));
    }
    Address[4] = static_cast<uint8_t>(high);
    Address[5] = static_cast<uint8_t>(high >> 8);
    return TOLVA_SUCCESS;
}

int32_t tolva_set_rar_generic(tolva_hw* hw, uint32_t Index, const uint8_t* Address, uint32_t Pool, uint32_t Enable)
{
    TOLVA_TRACE();
    const int32_t status = OutOfRange(hw, Index, __func__);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    tolva_set_covlu(hw, Index, Pool);
    const uint32_t old = tolva_read_reg(hw, RarHigh(Index));
    const uint32_t low = uint32_t{Address[0]} | uint32_t{Address[1]} << 8 | uint32_t{Address[2]} << 16 |
                         uint32_t{Address[3]} << 24;
    const uint32_t high = uint32_t{Address[4]} | uint32_t{Address[5]} << 8 | (old & RAR_HIGH_KEPT) |
                          (Enable != 0 ? RAR_ADDRESS_VALID : 0);
    tolva_write_reg(hw, RarLow(Index), low);
    tolva_write_reg(hw, RarHigh(Index), high);
    return TOLVA_SUCCESS;
}

int32_t tolva_clear_rar_generic(tolva_hw* hw, uint32_t Index)
{
    TOLVA_TRACE();
    const int32_t status = OutOfRange(hw, Index, __func__);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    const uint32_t old = tolva_read_reg(hw, RarHigh(Index));
    tolva_write_reg(hw, RarLow(Index), 0);
    tolva_write_reg(hw, RarHigh(Index), old & RAR_HIGH_KEPT);
    tolva_clear_covlu(hw, Index, ALL_POOLS);
    return TOLVA_SUCCESS;
}

int32_t tolva_init_rx_addrs_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (tolva_validate_mac_addr(hw->mac.addr) != TOLVA_SUCCESS) {
        tolva_get_mac_addr(hw, hw->mac.addr);
        PrintAddress(__func__, "%s:  Keeping Current RAR0 Addr =%.2X %.2X %.2X ", hw->mac.addr);
    } else {
        TOLVA_DEBUG("%s: Overriding MAC Address in RAR[0]\n", __func__);
        PrintAddress(__func__, "%s:  New MAC Addr =%.2X %.2X %.2X ", hw->mac.addr);
        tolva_set_rar(hw, 0, hw->mac.addr, 0, RAR_ADDRESS_VALID);
    }
    tolva_clear_covlu(hw, 0, ALL_POOLS);
    hw->addr_ctrl.overflow_promisc = 0;
    hw->addr_ctrl.rar_used_count = 1;
    TOLVA_DEBUG("%s: Clearing RAR[1-%d]\n", __func__, hw->mac.num_rar_entries - 1);
    for (uint32_t i = 1; i < hw->mac.num_rar_entries; i++) {
        tolva_write_reg(hw, RarLow(i), 0);
        tolva_write_reg(hw, RarHigh(i), 0);
    }
    hw->addr_ctrl.mta_in_use = 0;
    tolva_write_reg(hw, REG_MCSTCTRL, hw->mac.mc_filter_type);
    TOLVA_DEBUG("%s:  Clearing MTA\n", __func__);
    for (uint32_t i = 0; i < hw->mac.mcft_size; i++) {
        tolva_write_reg(hw, REG_MTA + 4 * i, 0);
    }
    tolva_init_uta_tables(hw);
    return TOLVA_SUCCESS;
}

int32_t tolva_init_uta_tables_generic(tolva_hw* hw)
{
    TOLVA_TRACE();
    TOLVA_DEBUG("%s:  Clearing UTA\n", __func__);
    for (uint32_t i = 0; i < UTA_WORDS; i++) {
        tolva_write_reg(hw, REG_UTA + 4 * i, 0);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_set_covlu_generic(tolva_hw* hw, uint32_t Index, uint32_t Pool)
{
    TOLVA_TRACE();
    const int32_t status = OutOfRange(hw, Index, __func__);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    const uint32_t reg = Pool < 32 ? PoolLow(Index) : PoolHigh(Index);
    tolva_write_reg(hw, reg, tolva_read_reg(hw, reg) | 1u << (Pool % 32));
    return TOLVA_SUCCESS;
}

int32_t tolva_clear_covlu_generic(tolva_hw* hw, uint32_t Index, uint32_t Pool)
{
    TOLVA_TRACE();
    const int32_t status = OutOfRange(hw, Index, __func__);
    if (status != TOLVA_SUCCESS) {
        return status;
    }
    uint32_t low = tolva_read_reg(hw, PoolLow(Index));
    uint32_t high = tolva_read_reg(hw, PoolHigh(Index));
    if (low == 0 && high == 0) {
        return TOLVA_SUCCESS;
    }
    if (Pool == ALL_POOLS) {
        if (low != 0) {
            tolva_write_reg(hw, PoolLow(Index), 0);
            low = tolva_read_reg(hw, PoolLow(Index));
        }
        if (high != 0) {
            tolva_write_reg(hw, PoolHigh(Index), 0);
            high = tolva_read_reg(hw, PoolHigh(Index));
        }
    } else if (Pool < 32) {
        low &= ~(1u << Pool);
        tolva_write_reg(hw, PoolLow(Index), low);
    } else {
        high &= ~(1u << (Pool - 32));
        tolva_write_reg(hw, PoolHigh(Index), high);
    }
    if (low == 0 && high == 0 && Index != 0 && Index != hw->mac.san_mac_rar_index) {
        tolva_clear_rar(hw, Index);
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_set_covlu_san_mac_generic(tolva_hw* hw, uint32_t Pool)
{
    TOLVA_TRACE();
    const uint32_t index = hw->mac.san_mac_rar_index;
    tolva_write_reg(hw, PoolLow(index), Pool < 32 ? 1u << Pool : 0);
    tolva_write_reg(hw, PoolHigh(index), Pool < 32 ? 0 : 1u << (Pool - 32));
    return TOLVA_SUCCESS;
}

int32_t tolva_insert_mac_addr_generic(tolva_hw* hw, const uint8_t* Address, uint32_t Pool)
{
    TOLVA_TRACE();
    const uint32_t low = uint32_t{Address[0]} | uint32_t{Address[1]} << 8 | uint32_t{Address[2]} << 16 |
                         uint32_t{Address[3]} << 24;
    const uint32_t high = uint32_t{Address[4]} | uint32_t{Address[5]} << 8;
    uint32_t free = UINT32_MAX;
    uint32_t found = UINT32_MAX;
    for (uint32_t i = 0; i < hw->mac.rar_highwater && found == UINT32_MAX; i++) {
        const uint32_t rarHigh = tolva_read_reg(hw, RarHigh(i));
        if ((rarHigh & RAR_ADDRESS_VALID) == 0) {
            free = free == UINT32_MAX ? i : free;
        } else if ((rarHigh & 0xFFFF) == high && tolva_read_reg(hw, RarLow(i)) == low) {
            found = i;
        }
    }
    uint32_t index = found;
    if (found != UINT32_MAX) {
        tolva_set_covlu(hw, found, Pool);
    } else if (free != UINT32_MAX) {
        index = free;
        tolva_set_rar(hw, free, Address, Pool, RAR_ADDRESS_VALID);
    } else if (hw->mac.rar_highwater < hw->mac.num_rar_entries) {
        index = hw->mac.rar_highwater++;
        tolva_set_rar(hw, index, Address, Pool, RAR_ADDRESS_VALID);
    } else {
        return TOLVA_ERR_INVALID_MAC_ADDR;
    }
    if (index == 0) {
        tolva_clear_covlu(hw, 0, 0);
    }
    return static_cast<int32_t>(index);
}

int32_t tolva_get_san_mac_addr_offset(tolva_hw* hw, uint16_t* Offset)
{
    TOLVA_TRACE();
    const int32_t status = tolva_read_eeprom(hw, WORD_SAN_MAC_POINTER, Offset);
    if (status != TOLVA_SUCCESS) {
        TOLVA_DEBUG("%s: eeprom at offset %d failed\n", __func__, WORD_SAN_MAC_POINTER);
    }
    return status;
}

int32_t tolva_get_san_mac_addr_generic(tolva_hw* hw, uint8_t* Address)
{
    TOLVA_TRACE();
    uint16_t word = 0;
    bool read = SanAddressWord(hw, &word);
    for (uint16_t i = 0; read && i < 3; i++) {
        uint16_t value = 0;
        read = ReadWord(hw, uint32_t{word} + i, &value, __func__);
        Address[2 * i] = static_cast<uint8_t>(value);
        Address[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    if (!read) {
        for (int i = 0; i < 6; i++) {
            Address[i] = 0xFF;
        }
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_set_san_mac_addr_generic(tolva_hw* hw, const uint8_t* Address)
{
    TOLVA_TRACE();
    uint16_t word = 0;
    if (!SanAddressWord(hw, &word)) {
        return TOLVA_ERR_NO_SAN_ADDR_PTR;
    }
    // A failed word is reported (the first one), not passed over as written.
    int32_t result = TOLVA_SUCCESS;
    for (uint16_t i = 0; i < 3; i++) {
        const int32_t status = tolva_write_eeprom(hw, static_cast<uint16_t>(word + i),
                                                  static_cast<uint16_t>(Address[2 * i] | Address[2 * i + 1] << 8));
        if (result == TOLVA_SUCCESS) {
            result = status;
        }
    }
    return result;
}

int32_t tolva_get_wwn_prefix_generic(tolva_hw* hw, uint16_t* NodePrefix, uint16_t* PortPrefix)
{
    TOLVA_TRACE();
    *NodePrefix = 0xFFFF;
    *PortPrefix = 0xFFFF;
    uint16_t pointer = 0;
    if (!ReadWord(hw, WORD_ALT_SAN_MAC_POINTER, &pointer, __func__) || UnsetPointer(pointer)) {
        return TOLVA_SUCCESS;
    }
    uint16_t caps = 0;
    if (!ReadWord(hw, pointer, &caps, __func__) || (caps & 0x1) == 0) {
        return TOLVA_SUCCESS;
    }
    if (!ReadWord(hw, uint32_t{pointer} + WWNN_OFFSET, NodePrefix, __func__)) {
        *NodePrefix = 0xFFFF;
    }
    if (!ReadWord(hw, uint32_t{pointer} + WWPN_OFFSET, PortPrefix, __func__)) {
        *PortPrefix = 0xFFFF;
    }
    return TOLVA_SUCCESS;
}

int32_t tolva_get_fcoe_boot_status_generic(tolva_hw* hw, uint16_t* Status)
{
    TOLVA_TRACE();
    *Status = 0xFFFF;
    uint16_t caps = 0;
    int32_t status = tolva_read_eeprom(hw, WORD_DEVICE_CAPS, &caps);
    if (status != TOLVA_SUCCESS || (caps & DEVICE_CAPS_FCOE) == 0) {
        return status;
    }
    uint16_t pointer = 0;
    status = tolva_read_eeprom(hw, WORD_FCOE_POINTER, &pointer);
    if (status != TOLVA_SUCCESS || UnsetPointer(pointer)) {
        return status;
    }
    uint16_t value = 0;
    status = tolva_read_eeprom(hw, pointer, &value);
    if (status == TOLVA_SUCCESS) {
        *Status = value & 0x1;
    }
    return status;
}

void tolva_init_rx_addr_ops(tolva_hw* hw)
{
    tolva_mac_operations& mac = hw->mac.ops;
    mac.get_mac_addr = tolva_get_mac_addr_generic;
    mac.set_rar = tolva_set_rar_generic;
    mac.clear_rar = tolva_clear_rar_generic;
    mac.init_rx_addrs = tolva_init_rx_addrs_generic;
}

void tolva_init_storage_addr_ops(tolva_hw* hw)
{
    tolva_mac_operations& mac = hw->mac.ops;
    mac.insert_mac_addr = tolva_insert_mac_addr_generic;
    mac.set_covlu = tolva_set_covlu_generic;
    mac.set_covlu_san_mac = tolva_set_covlu_san_mac_generic;
    mac.clear_covlu = tolva_clear_covlu_generic;
    mac.init_uta_tables = tolva_init_uta_tables_generic;
    mac.get_san_mac_addr = tolva_get_san_mac_addr_generic;
    mac.set_san_mac_addr = tolva_set_san_mac_addr_generic;
    mac.get_wwn_prefix = tolva_get_wwn_prefix_generic;
    mac.get_fcoe_boot_status = tolva_get_fcoe_boot_status_generic;
}
