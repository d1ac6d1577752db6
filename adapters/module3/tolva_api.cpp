// `tolva_set_mac_type` with the family's device table and the register-offset table of
// each MAC type, `tolva_init_shared_code`, and the wrapper of every operation slot.
#include "adapters/module3/tolva_api.h"

#include "adapters/module3/tolva_aci_caps.h"

#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pavek.h"
#include "adapters/module3/tolva_penko.h"
#include "adapters/module3/tolva_penkoem.h"
#include "adapters/module3/tolva_pemra.h"
#include "adapters/module3/tolva_vf.h"

// Entries 0-7 register offsets, 8-22 bit masks, 23 a register offset.
const tolva_mvals tolva_mvals_pavek = {
    0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x1, 0x2, 0x4, 0x1000000,
    0x2000000, 0x4000000, 0x11088, 0x1108C, 0x1, 0x2, 0x4, 0x8, 0, 0, 0, 0x28,
};
const tolva_mvals tolva_mvals_Pemra = {
    0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x2, 0x4, 0x8, 0x2000000,
    0x4000000, 0x8000000, 0x11088, 0x1108C, 0x1, 0x2, 0x4, 0x8, 0, 0, 0, 0x28,
};
const tolva_mvals tolva_mvals_Penko = {
    0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148, 0x2, 0x4, 0x8, 0x2000000,
    0x4000000, 0x8000000, 0x11508, 0x11510, 0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C,
};
const tolva_mvals tolva_mvals_PenkoEM_x = tolva_mvals_Penko;
const tolva_mvals tolva_mvals_PenkoEM_a = {
    0x15FF8, 0x15F68, 0x15F64, 0x15F6C, 0x15FEC, 0x15F70, 0x15F78, 0x15F74, 0x2, 0x4, 0x8, 0x2000000,
    0x4000000, 0x8000000, 0x11508, 0x11510, 0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C,
};

namespace {

constexpr const tolva_mvals* PAVEK = &tolva_mvals_pavek;
constexpr const tolva_mvals* PEMRA = &tolva_mvals_Pemra;
constexpr const tolva_mvals* PENKO = &tolva_mvals_Penko;
constexpr const tolva_mvals* PENKOEM_X = &tolva_mvals_PenkoEM_x;
constexpr const tolva_mvals* PENKOEM_A = &tolva_mvals_PenkoEM_a;

}  // namespace

// Sized by its rows: a row too many or too few conflicts with the declared count.
const tolva_device_row tolva_device_table[] = {
    // pavek
    {0x10B6, tolva_mac_pavek, PAVEK}, {0x10C6, tolva_mac_pavek, PAVEK}, {0x10C7, tolva_mac_pavek, PAVEK},
    {0x10C8, tolva_mac_pavek, PAVEK}, {0x10DB, tolva_mac_pavek, PAVEK}, {0x10DD, tolva_mac_pavek, PAVEK},
    {0x10E1, tolva_mac_pavek, PAVEK}, {0x10EC, tolva_mac_pavek, PAVEK}, {0x10F1, tolva_mac_pavek, PAVEK},
    {0x10F4, tolva_mac_pavek, PAVEK}, {0x1508, tolva_mac_pavek, PAVEK}, {0x150B, tolva_mac_pavek, PAVEK},
    // pavil
    {0x10D8, tolva_mac_pavil, PAVEK}, {0x10F7, tolva_mac_pavil, PAVEK}, {0x10F8, tolva_mac_pavil, PAVEK},
    {0x10F9, tolva_mac_pavil, PAVEK}, {0x10FA, tolva_mac_pavil, PAVEK}, {0x10FB, tolva_mac_pavil, PAVEK},
    {0x10FC, tolva_mac_pavil, PAVEK}, {0x1507, tolva_mac_pavil, PAVEK}, {0x1514, tolva_mac_pavil, PAVEK},
    {0x1517, tolva_mac_pavil, PAVEK}, {0x151C, tolva_mac_pavil, PAVEK}, {0x1529, tolva_mac_pavil, PAVEK},
    {0x152A, tolva_mac_pavil, PAVEK}, {0x154A, tolva_mac_pavil, PAVEK}, {0x154D, tolva_mac_pavil, PAVEK},
    {0x1557, tolva_mac_pavil, PAVEK}, {0x1558, tolva_mac_pavil, PAVEK}, {0x155D, tolva_mac_pavil, PAVEK},
    {0xF0C4, tolva_mac_pavil, PAVEK},
    // pavil VF
    {0x10ED, tolva_mac_pavil_vf, PAVEK}, {0x152E, tolva_mac_pavil_vf, PAVEK},
    // Pemra
    {0x1512, tolva_mac_Pemra, PEMRA}, {0x1528, tolva_mac_Pemra, PEMRA}, {0x155C, tolva_mac_Pemra, PEMRA},
    {0x1560, tolva_mac_Pemra, PEMRA}, {0xF0C2, tolva_mac_Pemra, PEMRA},
    // Pemra VF
    {0x1515, tolva_mac_Pemra_vf, PEMRA}, {0x1530, tolva_mac_Pemra_vf, PEMRA},
    // Penko
    {0x1562, tolva_mac_Penko, PENKO}, {0x1563, tolva_mac_Penko, PENKO}, {0x15D1, tolva_mac_Penko, PENKO},
    {0xF0C6, tolva_mac_Penko, PENKO},
    // PenkoEM_x
    {0x15A7, tolva_mac_PenkoEM_x, PENKOEM_X}, {0x15AA, tolva_mac_PenkoEM_x, PENKOEM_X},
    {0x15AB, tolva_mac_PenkoEM_x, PENKOEM_X}, {0x15AC, tolva_mac_PenkoEM_x, PENKOEM_X},
    {0x15AD, tolva_mac_PenkoEM_x, PENKOEM_X}, {0x15AE, tolva_mac_PenkoEM_x, PENKOEM_X},
    {0x15B0, tolva_mac_PenkoEM_x, PENKOEM_X}, {0xF0C7, tolva_mac_PenkoEM_x, PENKOEM_X},
    // PenkoEM_a
    {0x1306, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x1307, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15C2, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15C3, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15C4, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15C6, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15C7, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15C8, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15CA, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15CC, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15CE, tolva_mac_PenkoEM_a, PENKOEM_A}, {0x15E4, tolva_mac_PenkoEM_a, PENKOEM_A},
    {0x15E5, tolva_mac_PenkoEM_a, PENKOEM_A}, {0xF0C9, tolva_mac_PenkoEM_a, PENKOEM_A},
    // Penko VF
    {0x1564, tolva_mac_Penko_vf, PENKO}, {0x1565, tolva_mac_Penko_vf, PENKO},
    // PenkoEM_x VF
    {0x15A8, tolva_mac_PenkoEM_x_vf, PENKOEM_X}, {0x15A9, tolva_mac_PenkoEM_x_vf, PENKOEM_X},
    // PenkoEM_a VF
    {0x15B4, tolva_mac_PenkoEM_a_vf, PENKOEM_A}, {0x15C5, tolva_mac_PenkoEM_a_vf, PENKOEM_A},
    // Pesvo
    {0x57AC, tolva_mac_Pesvo, PENKOEM_A}, {0x57AE, tolva_mac_Pesvo, PENKOEM_A},
    {0x57AF, tolva_mac_Pesvo, PENKOEM_A}, {0x57B0, tolva_mac_Pesvo, PENKOEM_A},
    {0x57B1, tolva_mac_Pesvo, PENKOEM_A}, {0x57B2, tolva_mac_Pesvo, PENKOEM_A},
    // Pesvo VF
    {0x57AD, tolva_mac_Pesvo_vf, PENKOEM_A},
};

namespace {

bool PhyConfigForbidden(uint16_t DeviceId, uint32_t MacType)
{
    constexpr uint16_t FORBIDDEN_IDS[] = {0xF0C2, 0xF0C4, 0xF0C6, 0x57AC};
    for (uint16_t id : FORBIDDEN_IDS) {
        if (id == DeviceId) {
            return true;
        }
    }
    switch (MacType) {
    case tolva_mac_pavil_vf:
    case tolva_mac_Pemra_vf:
    case tolva_mac_Penko_vf:
    case tolva_mac_PenkoEM_x_vf:
    case tolva_mac_PenkoEM_a_vf:
    case tolva_mac_Pesvo_vf:
        return true;
    default:
        return false;
    }
}

}  // namespace

int32_t tolva_set_mac_type(tolva_hw* hw)
{
    TOLVA_TRACE();
    if (hw == nullptr) {
        return TOLVA_ERR_DEVICE_NOT_SUPPORTED;
    }
    if (hw->vendor_id != TOLVA_VENDOR_ID) {
        TOLVA_DEBUG("%s: Unsupported vendor id: %x\n", __func__, hw->vendor_id);
        return TOLVA_ERR_DEVICE_NOT_SUPPORTED;
    }
    hw->mvals = &tolva_mvals_pavek;
    for (const tolva_device_row& row : tolva_device_table) {
        if (row.device_id == hw->device_id) {
            hw->mac.type = row.mac_type;
            hw->mvals = row.mvals;
            hw->phy_config_forbidden = PhyConfigForbidden(row.device_id, row.mac_type) ? 1 : 0;
            return TOLVA_SUCCESS;
        }
    }
    TOLVA_DEBUG("%s: Unsupported device id: %x\n", __func__, hw->device_id);
    return TOLVA_ERR_DEVICE_NOT_SUPPORTED;
}

namespace {

// The generation set-ups by MAC type; a type whose set-up is not in the build keeps its
// slots empty, so that its wrappers answer as for any empty slot.
struct SETUP_ROW {
    uint32_t MacType;
    int32_t (*Setup)(tolva_hw*);
};
constexpr SETUP_ROW SETUPS[] = {
    {tolva_mac_pavek, tolva_init_ops_pavek}, {tolva_mac_pavil, tolva_init_ops_pavil}, {tolva_mac_pavil_vf, tolva_init_ops_vf},
    {tolva_mac_Pemra, tolva_init_ops_Pemra}, {tolva_mac_Pemra_vf, tolva_init_ops_vf},           {tolva_mac_Penko, tolva_init_ops_Penko},
    {tolva_mac_PenkoEM_x, tolva_init_ops_PenkoEM_x},  {tolva_mac_PenkoEM_a, tolva_init_ops_PenkoEM_a},          {tolva_mac_Penko_vf, tolva_init_ops_vf},
    {tolva_mac_PenkoEM_x_vf, tolva_init_ops_vf}, {tolva_mac_PenkoEM_a_vf, tolva_init_ops_vf},     {tolva_mac_Pesvo, tolva_init_ops_Pesvo},
    {tolva_mac_Pesvo_vf, tolva_init_ops_vf},
};
constexpr uint32_t MAX_LINK_UP_TIME = 90;

// The slot's result, or the empty slot's fixed answer; each wrapper traces its own name.
template <typename Result, typename... Parameters, typename... Arguments>
Result Call(const char* Wrapper, Result (*Slot)(Parameters...), Result Empty, Arguments... Values)
{
    tolva_trace(Wrapper);
    return Slot != nullptr ? Slot(Values...) : Empty;
}

template <typename... Parameters, typename... Arguments>
void Call(const char* Wrapper, void (*Slot)(Parameters...), Arguments... Values)
{
    tolva_trace(Wrapper);
    if (Slot != nullptr) {
        Slot(Values...);
    }
}

#define TOLVA_CALL(table, slot, empty, ...) Call(__func__, hw->table.ops.slot, empty, hw, ##__VA_ARGS__)
#define TOLVA_CALL_VOID(table, slot, ...) Call(__func__, hw->table.ops.slot, hw, ##__VA_ARGS__)
constexpr int32_t NI = TOLVA_NOT_IMPLEMENTED;

}  // namespace

int32_t tolva_init_shared_code(tolva_hw* hw)
{
    TOLVA_TRACE();
    // An unknown device leaves the MAC type at 0, which the set-up choice refuses.
    tolva_set_mac_type(hw);
    int32_t status = TOLVA_ERR_DEVICE_NOT_SUPPORTED;
    for (const SETUP_ROW& row : SETUPS) {
        if (row.MacType == hw->mac.type) {
            status = row.Setup != nullptr ? row.Setup(hw) : TOLVA_NOT_IMPLEMENTED;
        }
    }
    hw->mac.max_link_up_time = MAX_LINK_UP_TIME;
    return status;
}

// ---- MAC operations ----

int32_t tolva_init_hw(tolva_hw* hw) { return TOLVA_CALL(mac, init_hw, NI); }
int32_t tolva_reset_hw(tolva_hw* hw) { return TOLVA_CALL(mac, reset_hw, NI); }
int32_t tolva_start_hw(tolva_hw* hw) { return TOLVA_CALL(mac, start_hw, NI); }
void tolva_enable_relaxed_ordering(tolva_hw* hw) { TOLVA_CALL_VOID(mac, enable_relaxed_ordering); }
int32_t tolva_clear_hw_cntrs(tolva_hw* hw) { return TOLVA_CALL(mac, clear_hw_cntrs, NI); }
uint32_t tolva_get_media_type(tolva_hw* hw)
{
    return TOLVA_CALL(mac, get_media_type, uint32_t{tolva_media_type_unknown});
}
uint64_t tolva_get_supported_physical_layer(tolva_hw* hw)
{
    return TOLVA_CALL(mac, get_supported_physical_layer, uint64_t{0});
}
int32_t tolva_get_mac_addr(tolva_hw* hw, uint8_t* Address) { return TOLVA_CALL(mac, get_mac_addr, NI, Address); }
int32_t tolva_get_san_mac_addr(tolva_hw* hw, uint8_t* Address)
{
    return TOLVA_CALL(mac, get_san_mac_addr, NI, Address);
}
int32_t tolva_set_san_mac_addr(tolva_hw* hw, const uint8_t* Address)
{
    return TOLVA_CALL(mac, set_san_mac_addr, NI, Address);
}
int32_t tolva_get_device_caps(tolva_hw* hw, uint16_t* Caps) { return TOLVA_CALL(mac, get_device_caps, NI, Caps); }
int32_t tolva_get_wwn_prefix(tolva_hw* hw, uint16_t* NodePrefix, uint16_t* PortPrefix)
{
    return TOLVA_CALL(mac, get_wwn_prefix, NI, NodePrefix, PortPrefix);
}
int32_t tolva_get_fcoe_boot_status(tolva_hw* hw, uint16_t* Status)
{
    return TOLVA_CALL(mac, get_fcoe_boot_status, NI, Status);
}
int32_t tolva_get_bus_info(tolva_hw* hw) { return TOLVA_CALL(mac, get_bus_info, NI); }
int32_t tolva_stop_adapter(tolva_hw* hw) { return TOLVA_CALL(mac, stop_adapter, NI); }
int32_t tolva_read_analog_reg8(tolva_hw* hw, uint32_t Register, uint8_t* Value)
{
    return TOLVA_CALL(mac, read_analog_reg8, NI, Register, Value);
}
int32_t tolva_write_analog_reg8(tolva_hw* hw, uint32_t Register, uint8_t Value)
{
    return TOLVA_CALL(mac, write_analog_reg8, NI, Register, Value);
}
int32_t tolva_enable_rx_dma(tolva_hw* hw, uint32_t Value) { return TOLVA_CALL(mac, enable_rx_dma, NI, Value); }
int32_t tolva_disable_sec_rx_path(tolva_hw* hw) { return TOLVA_CALL(mac, disable_sec_rx_path, NI); }
int32_t tolva_enable_sec_rx_path(tolva_hw* hw) { return TOLVA_CALL(mac, enable_sec_rx_path, NI); }
int32_t tolva_acquire_swfw_semaphore(tolva_hw* hw, uint32_t Mask)
{
    return TOLVA_CALL(mac, acquire_swfw_sync, NI, Mask);
}
void tolva_release_swfw_semaphore(tolva_hw* hw, uint32_t Mask) { TOLVA_CALL_VOID(mac, release_swfw_sync, Mask); }
void tolva_init_swfw_sync(tolva_hw* hw) { TOLVA_CALL_VOID(mac, init_swfw_sync); }
void tolva_disable_tx_laser(tolva_hw* hw) { TOLVA_CALL_VOID(mac, disable_tx_laser); }
void tolva_enable_tx_laser(tolva_hw* hw) { TOLVA_CALL_VOID(mac, enable_tx_laser); }
void tolva_flap_tx_laser(tolva_hw* hw) { TOLVA_CALL_VOID(mac, flap_tx_laser); }
int32_t tolva_setup_link(tolva_hw* hw, uint32_t Speed, bool Wait) { return TOLVA_CALL(mac, setup_link, NI, Speed, Wait); }
int32_t tolva_setup_mac_link(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    return TOLVA_CALL(mac, setup_mac_link, NI, Speed, Wait);
}
int32_t tolva_check_link(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait)
{
    return TOLVA_CALL(mac, check_link, NI, Speed, LinkUp, Wait);
}
int32_t tolva_get_link_capabilities(tolva_hw* hw, uint32_t* Speed, bool* Autoneg)
{
    return TOLVA_CALL(mac, get_link_capabilities, NI, Speed, Autoneg);
}
void tolva_set_rate_select_speed(tolva_hw* hw, uint32_t Speed) { TOLVA_CALL_VOID(mac, set_rate_select_speed, Speed); }
int32_t tolva_led_on(tolva_hw* hw, uint32_t Index) { return TOLVA_CALL(mac, led_on, NI, Index); }
int32_t tolva_led_off(tolva_hw* hw, uint32_t Index) { return TOLVA_CALL(mac, led_off, NI, Index); }
int32_t tolva_blink_led_start(tolva_hw* hw, uint32_t Index) { return TOLVA_CALL(mac, blink_led_start, NI, Index); }
int32_t tolva_blink_led_stop(tolva_hw* hw, uint32_t Index) { return TOLVA_CALL(mac, blink_led_stop, NI, Index); }
int32_t tolva_set_rar(tolva_hw* hw, uint32_t Index, const uint8_t* Address, uint32_t Pool, uint32_t Enable)
{
    return TOLVA_CALL(mac, set_rar, NI, Index, Address, Pool, Enable);
}
int32_t tolva_clear_rar(tolva_hw* hw, uint32_t Index) { return TOLVA_CALL(mac, clear_rar, NI, Index); }
int32_t tolva_insert_mac_addr(tolva_hw* hw, const uint8_t* Address, uint32_t Pool)
{
    return TOLVA_CALL(mac, insert_mac_addr, NI, Address, Pool);
}
int32_t tolva_set_covlu(tolva_hw* hw, uint32_t Index, uint32_t Pool) { return TOLVA_CALL(mac, set_covlu, NI, Index, Pool); }
int32_t tolva_set_covlu_san_mac(tolva_hw* hw, uint32_t Pool) { return TOLVA_CALL(mac, set_covlu_san_mac, NI, Pool); }
int32_t tolva_clear_covlu(tolva_hw* hw, uint32_t Index, uint32_t Pool)
{
    return TOLVA_CALL(mac, clear_covlu, NI, Index, Pool);
}
int32_t tolva_init_rx_addrs(tolva_hw* hw) { return TOLVA_CALL(mac, init_rx_addrs, NI); }
int32_t tolva_update_uc_addr_list(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next)
{
    return TOLVA_CALL(mac, update_uc_addr_list, NI, List, Count, Next);
}
int32_t tolva_update_mc_addr_list(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next, bool Clear)
{
    return TOLVA_CALL(mac, update_mc_addr_list, NI, List, Count, Next, Clear);
}
int32_t tolva_enable_mc(tolva_hw* hw) { return TOLVA_CALL(mac, enable_mc, NI); }
int32_t tolva_disable_mc(tolva_hw* hw) { return TOLVA_CALL(mac, disable_mc, NI); }
int32_t tolva_clear_vfta(tolva_hw* hw) { return TOLVA_CALL(mac, clear_vfta, NI); }
int32_t tolva_set_vfta(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, bool Bypass)
{
    return TOLVA_CALL(mac, set_vfta, NI, Vlan, Pool, On, Bypass);
}
int32_t tolva_set_vlvf(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, uint32_t* Change, uint32_t Word,
                       bool Bypass)
{
    return TOLVA_CALL(mac, set_vlvf, NI, Vlan, Pool, On, Change, Word, Bypass);
}
int32_t tolva_init_uta_tables(tolva_hw* hw) { return TOLVA_CALL(mac, init_uta_tables, NI); }
int32_t tolva_toggle_pool_tx_queues(tolva_hw* hw, uint32_t Pool) { return TOLVA_CALL(mac, toggle_pool_tx_queues, NI, Pool); }
int32_t tolva_fc_enable(tolva_hw* hw) { return TOLVA_CALL(mac, fc_enable, NI); }
int32_t tolva_setup_fc(tolva_hw* hw) { return TOLVA_CALL(mac, setup_fc, NI); }
int32_t tolva_set_fw_drv_ver(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t Sub, uint16_t Length,
                             const char* Text)
{
    return TOLVA_CALL(mac, set_fw_drv_ver, NI, Major, Minor, Build, Sub, Length, Text);
}
int32_t tolva_get_thermal_sensor_data(tolva_hw* hw) { return TOLVA_CALL(mac, get_thermal_sensor_data, NI); }
int32_t tolva_init_thermal_sensor_thresh(tolva_hw* hw) { return TOLVA_CALL(mac, init_thermal_sensor_thresh, NI); }
int32_t tolva_bypass_rw(tolva_hw* hw, uint32_t Command, uint32_t* Status)
{
    return TOLVA_CALL(mac, bypass_rw, NI, Command, Status);
}
bool tolva_bypass_valid_rd(tolva_hw* hw, uint32_t Sent, uint32_t Read)
{
    // The slot takes the two status words only.
    return Call(__func__, hw->mac.ops.bypass_valid_rd, true, Sent, Read);
}
int32_t tolva_bypass_set(tolva_hw* hw, uint32_t Command, uint32_t Mask, uint32_t Action)
{
    return TOLVA_CALL(mac, bypass_set, NI, Command, Mask, Action);
}
int32_t tolva_bypass_rd_eep(tolva_hw* hw, uint32_t Address, uint8_t* Value)
{
    return TOLVA_CALL(mac, bypass_rd_eep, NI, Address, Value);
}
void tolva_get_up_tc_map(tolva_hw* hw, uint8_t* Map) { TOLVA_CALL_VOID(mac, get_up_tc_map, Map); }
void tolva_disable_rx(tolva_hw* hw) { TOLVA_CALL_VOID(mac, disable_rx); }
void tolva_enable_rx(tolva_hw* hw) { TOLVA_CALL_VOID(mac, enable_rx); }
void tolva_set_pool_pruning(tolva_hw* hw, bool Enable, uint32_t Pool) { TOLVA_CALL_VOID(mac, set_pool_pruning, Enable, Pool); }
void tolva_set_ethertype_anti_spoofing(tolva_hw* hw, bool Enable, int32_t Pool)
{
    TOLVA_CALL_VOID(mac, set_ethertype_anti_spoofing, Enable, Pool);
}
int32_t tolva_dmac_config(tolva_hw* hw) { return TOLVA_CALL(mac, dmac_config, NI); }
int32_t tolva_dmac_update_tcs(tolva_hw* hw) { return TOLVA_CALL(mac, dmac_update_tcs, NI); }
int32_t tolva_dmac_config_tcs(tolva_hw* hw) { return TOLVA_CALL(mac, dmac_config_tcs, NI); }
int32_t tolva_setup_eee(tolva_hw* hw, bool Enable) { return TOLVA_CALL(mac, setup_eee, NI, Enable); }
int32_t tolva_read_cyvra_sb_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint32_t* Value)
{
    return TOLVA_CALL(mac, read_cyvra_sb_reg, NI, Register, DeviceType, Value);
}
int32_t tolva_write_cyvra_sb_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint32_t Value)
{
    return TOLVA_CALL(mac, write_cyvra_sb_reg, NI, Register, DeviceType, Value);
}
void tolva_disable_mdd(tolva_hw* hw) { TOLVA_CALL_VOID(mac, disable_mdd); }
void tolva_enable_mdd(tolva_hw* hw) { TOLVA_CALL_VOID(mac, enable_mdd); }
void tolva_mdd_event(tolva_hw* hw, uint32_t* VfBitmap) { TOLVA_CALL_VOID(mac, mdd_event, VfBitmap); }
void tolva_restore_mdd_vf(tolva_hw* hw, uint32_t Vf) { TOLVA_CALL_VOID(mac, restore_mdd_vf, Vf); }
bool tolva_get_fw_state_flag(tolva_hw* hw) { return TOLVA_CALL(mac, get_fw_state_flag, true); }
int32_t tolva_get_fw_ver(tolva_hw* hw) { return TOLVA_CALL(mac, get_fw_ver, NI); }
int32_t tolva_get_nvm_ver(tolva_hw* hw, tolva_nvm_version* Version) { return TOLVA_CALL(mac, get_nvm_ver, NI, Version); }

// ---- PHY and link operations ----

int32_t tolva_get_phy_firmware_version(tolva_hw* hw, uint16_t* Version)
{
    return TOLVA_CALL(phy, get_firmware_version, NI, Version);
}
int32_t tolva_setup_phy_link(tolva_hw* hw) { return TOLVA_CALL(phy, setup_link, NI); }
int32_t tolva_check_phy_link(tolva_hw* hw, uint32_t* Speed, bool* LinkUp)
{
    return TOLVA_CALL(phy, check_link, NI, Speed, LinkUp);
}
int32_t tolva_setup_phy_link_speed(tolva_hw* hw, uint32_t Speed, bool Wait)
{
    return TOLVA_CALL(phy, setup_link_speed, NI, Speed, Wait);
}
int32_t tolva_setup_internal_link(tolva_hw* hw) { return TOLVA_CALL(phy, setup_internal_link, TOLVA_SUCCESS); }
int32_t tolva_set_phy_power(tolva_hw* hw, bool On) { return TOLVA_CALL(phy, set_phy_power, NI, On); }
int32_t tolva_enter_low_power_link(tolva_hw* hw) { return TOLVA_CALL(phy, enter_low_power_link, NI); }
int32_t tolva_handle_link_alarm(tolva_hw* hw) { return TOLVA_CALL(phy, handle_link_alarm, NI); }
int32_t tolva_read_i2c_byte(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Value)
{
    return TOLVA_CALL(phy, read_i2c_byte, NI, Offset, Address, Value);
}
int32_t tolva_write_i2c_byte(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Value)
{
    return TOLVA_CALL(phy, write_i2c_byte, NI, Offset, Address, Value);
}
int32_t tolva_read_i2c_byte_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Value)
{
    return TOLVA_CALL(phy, read_i2c_byte_unlocked, NI, Offset, Address, Value);
}
int32_t tolva_write_i2c_byte_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Value)
{
    return TOLVA_CALL(phy, write_i2c_byte_unlocked, NI, Offset, Address, Value);
}
int32_t tolva_read_i2c_eeprom(tolva_hw* hw, uint8_t Offset, uint8_t* Value)
{
    return TOLVA_CALL(phy, read_i2c_eeprom, NI, Offset, Value);
}
int32_t tolva_write_i2c_eeprom(tolva_hw* hw, uint8_t Offset, uint8_t Value)
{
    return TOLVA_CALL(phy, write_i2c_eeprom, NI, Offset, Value);
}
int32_t tolva_read_link(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value)
{
    return TOLVA_CALL(link, read_link, NI, Address, Register, Value);
}
int32_t tolva_read_link_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value)
{
    return TOLVA_CALL(link, read_link_unlocked, NI, Address, Register, Value);
}
int32_t tolva_write_link(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value)
{
    return TOLVA_CALL(link, write_link, NI, Address, Register, Value);
}
int32_t tolva_write_link_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value)
{
    return TOLVA_CALL(link, write_link_unlocked, NI, Address, Register, Value);
}

// ---- EEPROM operations ----

int32_t tolva_init_eeprom_params(tolva_hw* hw) { return TOLVA_CALL(eeprom, init_params, NI); }
int32_t tolva_read_eeprom(tolva_hw* hw, uint16_t Offset, uint16_t* Value) { return TOLVA_CALL(eeprom, read, NI, Offset, Value); }
int32_t tolva_read_eeprom_buffer(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    return TOLVA_CALL(eeprom, read_buffer, NI, Offset, Words, Data);
}
int32_t tolva_write_eeprom(tolva_hw* hw, uint16_t Offset, uint16_t Value) { return TOLVA_CALL(eeprom, write, NI, Offset, Value); }
int32_t tolva_write_eeprom_buffer(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data)
{
    return TOLVA_CALL(eeprom, write_buffer, NI, Offset, Words, Data);
}
int32_t tolva_validate_eeprom_checksum(tolva_hw* hw, uint16_t* Checksum)
{
    return TOLVA_CALL(eeprom, validate_checksum, NI, Checksum);
}
int32_t tolva_update_eeprom_checksum(tolva_hw* hw) { return TOLVA_CALL(eeprom, update_checksum, NI); }
int32_t tolva_get_protected_block_size(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image, uint32_t Size)
{
    return TOLVA_CALL(eeprom, get_protected_block_size, NI, Block, Image, Size);
}
int32_t tolva_get_protected_blocks(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                   uint16_t* Image, uint32_t Size)
{
    return TOLVA_CALL(eeprom, get_protected_blocks, NI, Blocks, Count, Mask, Image, Size);
}
int32_t tolva_read_protected_blocks(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count, uint16_t* Image,
                                    uint32_t Size)
{
    return TOLVA_CALL(eeprom, read_protected_blocks, NI, Blocks, Count, Image, Size);
}
int32_t tolva_write_protected_blocks(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count, uint16_t* Image,
                                     uint32_t Size)
{
    return TOLVA_CALL(eeprom, write_protected_blocks, NI, Blocks, Count, Image, Size);
}
int32_t tolva_read_pba_string(tolva_hw* hw, uint8_t* Text, uint32_t Size)
{
    return TOLVA_CALL(eeprom, read_pba_string, NI, Text, Size);
}

// ---- wrappers with a rule of their own ----

int32_t tolva_identify_phy(tolva_hw* hw)
{
    if (hw->phy.type != tolva_phy_unknown) {
        return TOLVA_SUCCESS;
    }
    return TOLVA_CALL(phy, identify, NI);
}

int32_t tolva_reset_phy(tolva_hw* hw)
{
    if (hw->phy.type == tolva_phy_unknown && tolva_identify_phy(hw) != TOLVA_SUCCESS) {
        return TOLVA_ERR_PHY;
    }
    return TOLVA_CALL(phy, reset, NI);
}

int32_t tolva_read_phy_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value)
{
    if (hw->phy.id == 0) {
        tolva_identify_phy(hw);  // the read goes on whatever it found
    }
    return TOLVA_CALL(phy, read_reg, NI, Register, DeviceType, Value);
}

int32_t tolva_write_phy_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value)
{
    if (hw->phy.id == 0) {
        tolva_identify_phy(hw);
    }
    return TOLVA_CALL(phy, write_reg, NI, Register, DeviceType, Value);
}

int32_t tolva_read_pba_num(tolva_hw* hw, uint32_t* Number) { return tolva_read_pba_num_generic(hw, Number); }

uint32_t tolva_get_num_of_tx_queues(tolva_hw* hw) { return hw->mac.max_tx_queues; }
uint32_t tolva_get_num_of_rx_queues(tolva_hw* hw) { return hw->mac.max_rx_queues; }
uint32_t tolva_get_num_rar_entries(tolva_hw* hw) { return hw->mac.num_rar_entries; }
