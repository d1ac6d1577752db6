// The `tolva` hardware layer's entry: `tolva_set_mac_type` with the device table and the
// register-offset tables it chooses from, `tolva_init_shared_code`, and one wrapper per
// operation slot, which answers the slot's fixed value when the generation left it empty.
#pragma once

#include <array>
#include <cstdint>

#include "adapters/module3/tolva_type.h"

// Register offsets and bit masks of each generation; entries as tolva_type.h names them.
extern const tolva_mvals tolva_mvals_pavek;  // pavek and pavil (and the pavil VF)
extern const tolva_mvals tolva_mvals_Pemra;
extern const tolva_mvals tolva_mvals_Penko;
extern const tolva_mvals tolva_mvals_PenkoEM_x;
extern const tolva_mvals tolva_mvals_PenkoEM_a;  // PenkoEM_a and Pesvo

// One row of the device table: a device ID of vendor TOLVA_VENDOR_ID, its MAC type and
// the register-offset table that type uses.
struct tolva_device_row {
    uint16_t device_id;
    uint32_t mac_type;
    const tolva_mvals* mvals;
};

constexpr uint32_t TOLVA_DEVICE_ID_COUNT = 79;
extern const tolva_device_row tolva_device_table[TOLVA_DEVICE_ID_COUNT];

// Sets mac.type and mvals from vendor_id and device_id. An unknown vendor leaves both as
// they were; an unknown device ID leaves mac.type and sets mvals to the pavek table.
int32_t tolva_set_mac_type(tolva_hw* hw);
// Sets the MAC type, runs the generation's set-up and sets mac.max_link_up_time to 90;
// the set-up's status, or TOLVA_ERR_DEVICE_NOT_SUPPORTED for an unknown MAC type.
int32_t tolva_init_shared_code(tolva_hw* hw);

// ---- wrappers: the slot's result, or the fixed answer of an empty slot (in brackets;
// slots without a result simply return) ----

int32_t tolva_init_hw(tolva_hw* hw);                  // [0x7FFFFFFF]
int32_t tolva_reset_hw(tolva_hw* hw);                 // [0x7FFFFFFF]
int32_t tolva_start_hw(tolva_hw* hw);                 // [0x7FFFFFFF]
void tolva_enable_relaxed_ordering(tolva_hw* hw);
int32_t tolva_clear_hw_cntrs(tolva_hw* hw);           // [0x7FFFFFFF]
uint32_t tolva_get_media_type(tolva_hw* hw);          // [0, unknown]
uint64_t tolva_get_supported_physical_layer(tolva_hw* hw);  // [0]
int32_t tolva_get_mac_addr(tolva_hw* hw, uint8_t* Address);
int32_t tolva_get_san_mac_addr(tolva_hw* hw, uint8_t* Address);
int32_t tolva_set_san_mac_addr(tolva_hw* hw, const uint8_t* Address);
int32_t tolva_get_device_caps(tolva_hw* hw, uint16_t* Caps);
int32_t tolva_get_wwn_prefix(tolva_hw* hw, uint16_t* NodePrefix, uint16_t* PortPrefix);
int32_t tolva_get_fcoe_boot_status(tolva_hw* hw, uint16_t* Status);
int32_t tolva_get_bus_info(tolva_hw* hw);
int32_t tolva_stop_adapter(tolva_hw* hw);
int32_t tolva_read_analog_reg8(tolva_hw* hw, uint32_t Register, uint8_t* Value);
int32_t tolva_write_analog_reg8(tolva_hw* hw, uint32_t Register, uint8_t Value);
int32_t tolva_enable_rx_dma(tolva_hw* hw, uint32_t Value);
int32_t tolva_disable_sec_rx_path(tolva_hw* hw);
int32_t tolva_enable_sec_rx_path(tolva_hw* hw);
int32_t tolva_acquire_swfw_semaphore(tolva_hw* hw, uint32_t Mask);
void tolva_release_swfw_semaphore(tolva_hw* hw, uint32_t Mask);
void tolva_init_swfw_sync(tolva_hw* hw);
void tolva_disable_tx_laser(tolva_hw* hw);
void tolva_enable_tx_laser(tolva_hw* hw);
void tolva_flap_tx_laser(tolva_hw* hw);
int32_t tolva_setup_link(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_setup_mac_link(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_check_link(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait);
int32_t tolva_get_link_capabilities(tolva_hw* hw, uint32_t* Speed, bool* Autoneg);
void tolva_set_rate_select_speed(tolva_hw* hw, uint32_t Speed);
int32_t tolva_led_on(tolva_hw* hw, uint32_t Index);
int32_t tolva_led_off(tolva_hw* hw, uint32_t Index);
int32_t tolva_blink_led_start(tolva_hw* hw, uint32_t Index);
int32_t tolva_blink_led_stop(tolva_hw* hw, uint32_t Index);
int32_t tolva_set_rar(tolva_hw* hw, uint32_t Index, const uint8_t* Address, uint32_t Pool, uint32_t Enable);
int32_t tolva_clear_rar(tolva_hw* hw, uint32_t Index);
int32_t tolva_insert_mac_addr(tolva_hw* hw, const uint8_t* Address, uint32_t Pool);
int32_t tolva_set_covlu(tolva_hw* hw, uint32_t Index, uint32_t Pool);
int32_t tolva_set_covlu_san_mac(tolva_hw* hw, uint32_t Pool);
int32_t tolva_clear_covlu(tolva_hw* hw, uint32_t Index, uint32_t Pool);
int32_t tolva_init_rx_addrs(tolva_hw* hw);
int32_t tolva_update_uc_addr_list(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next);
int32_t tolva_update_mc_addr_list(tolva_hw* hw, uint8_t* List, uint32_t Count, tolva_mc_addr_itr Next, bool Clear);
int32_t tolva_enable_mc(tolva_hw* hw);
int32_t tolva_disable_mc(tolva_hw* hw);
int32_t tolva_clear_vfta(tolva_hw* hw);
int32_t tolva_set_vfta(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, bool Bypass);
int32_t tolva_set_vlvf(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, uint32_t* Change, uint32_t Word,
                       bool Bypass);
int32_t tolva_init_uta_tables(tolva_hw* hw);
int32_t tolva_toggle_pool_tx_queues(tolva_hw* hw, uint32_t Pool);
int32_t tolva_fc_enable(tolva_hw* hw);
int32_t tolva_setup_fc(tolva_hw* hw);
int32_t tolva_set_fw_drv_ver(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t Sub, uint16_t Length,
                             const char* Text);
int32_t tolva_get_thermal_sensor_data(tolva_hw* hw);
int32_t tolva_init_thermal_sensor_thresh(tolva_hw* hw);
int32_t tolva_bypass_rw(tolva_hw* hw, uint32_t Command, uint32_t* Status);
bool tolva_bypass_valid_rd(tolva_hw* hw, uint32_t Sent, uint32_t Read);  // [1]
int32_t tolva_bypass_set(tolva_hw* hw, uint32_t Command, uint32_t Mask, uint32_t Action);
int32_t tolva_bypass_rd_eep(tolva_hw* hw, uint32_t Address, uint8_t* Value);
void tolva_get_up_tc_map(tolva_hw* hw, uint8_t* Map);
void tolva_disable_rx(tolva_hw* hw);
void tolva_enable_rx(tolva_hw* hw);
void tolva_set_pool_pruning(tolva_hw* hw, bool Enable, uint32_t Pool);
void tolva_set_ethertype_anti_spoofing(tolva_hw* hw, bool Enable, int32_t Pool);
int32_t tolva_dmac_config(tolva_hw* hw);
int32_t tolva_dmac_update_tcs(tolva_hw* hw);
int32_t tolva_dmac_config_tcs(tolva_hw* hw);
int32_t tolva_setup_eee(tolva_hw* hw, bool Enable);
int32_t tolva_read_cyvra_sb_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint32_t* Value);
int32_t tolva_write_cyvra_sb_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint32_t Value);
void tolva_disable_mdd(tolva_hw* hw);
void tolva_enable_mdd(tolva_hw* hw);
void tolva_mdd_event(tolva_hw* hw, uint32_t* VfBitmap);
void tolva_restore_mdd_vf(tolva_hw* hw, uint32_t Vf);
bool tolva_get_fw_state_flag(tolva_hw* hw);  // [1]
int32_t tolva_get_fw_ver(tolva_hw* hw);
int32_t tolva_get_nvm_ver(tolva_hw* hw, tolva_nvm_version* Version);

int32_t tolva_get_phy_firmware_version(tolva_hw* hw, uint16_t* Version);
int32_t tolva_setup_phy_link(tolva_hw* hw);
int32_t tolva_check_phy_link(tolva_hw* hw, uint32_t* Speed, bool* LinkUp);
int32_t tolva_setup_phy_link_speed(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_setup_internal_link(tolva_hw* hw);  // [0]
int32_t tolva_set_phy_power(tolva_hw* hw, bool On);
int32_t tolva_enter_low_power_link(tolva_hw* hw);
int32_t tolva_handle_link_alarm(tolva_hw* hw);
int32_t tolva_read_i2c_byte(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Value);
int32_t tolva_write_i2c_byte(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Value);
int32_t tolva_read_i2c_byte_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Value);
int32_t tolva_write_i2c_byte_unlocked(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Value);
int32_t tolva_read_i2c_eeprom(tolva_hw* hw, uint8_t Offset, uint8_t* Value);
int32_t tolva_write_i2c_eeprom(tolva_hw* hw, uint8_t Offset, uint8_t Value);
int32_t tolva_read_link(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value);
int32_t tolva_read_link_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value);
int32_t tolva_write_link(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value);
int32_t tolva_write_link_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value);

int32_t tolva_init_eeprom_params(tolva_hw* hw);
int32_t tolva_read_eeprom(tolva_hw* hw, uint16_t Offset, uint16_t* Value);
int32_t tolva_read_eeprom_buffer(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_write_eeprom(tolva_hw* hw, uint16_t Offset, uint16_t Value);
int32_t tolva_write_eeprom_buffer(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_validate_eeprom_checksum(tolva_hw* hw, uint16_t* Checksum);
int32_t tolva_update_eeprom_checksum(tolva_hw* hw);
int32_t tolva_get_protected_block_size(tolva_hw* hw, tolva_protected_block* Block, uint16_t* Image, uint32_t Size);
int32_t tolva_get_protected_blocks(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                   uint16_t* Image, uint32_t Size);
int32_t tolva_read_protected_blocks(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count, uint16_t* Image,
                                    uint32_t Size);
int32_t tolva_write_protected_blocks(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t Count, uint16_t* Image,
                                     uint32_t Size);
int32_t tolva_read_pba_string(tolva_hw* hw, uint8_t* Text, uint32_t Size);
// The part number in the old format (words 0x15 and 0x16), without a slot.
int32_t tolva_read_pba_num(tolva_hw* hw, uint32_t* Number);

// Wrappers with a rule of their own: identification only while the PHY is unknown, a
// reset that identifies first, register access that reads the identifier first.
int32_t tolva_identify_phy(tolva_hw* hw);
int32_t tolva_reset_phy(tolva_hw* hw);
int32_t tolva_read_phy_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value);
int32_t tolva_write_phy_reg(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value);
uint32_t tolva_get_num_of_tx_queues(tolva_hw* hw);
uint32_t tolva_get_num_of_rx_queues(tolva_hw* hw);
uint32_t tolva_get_num_rar_entries(tolva_hw* hw);
