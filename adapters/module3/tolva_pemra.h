// The `tolva` layer's third generation (Pemra): its set-up, reset, start, media, link,
// LEDs and thermal sensor, its EEPROM image kept in flash behind the EEPROM registers
// with its checksum and the Shadow RAM's update into flash, and the software/firmware
// synchronisation that the later generations share.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

// ---- set-up and MAC operations ----

int32_t tolva_init_ops_Pemra(tolva_hw* hw);
uint32_t tolva_get_media_type_Pemra(tolva_hw* hw);
uint64_t tolva_get_supported_physical_layer_Pemra(tolva_hw* hw);
int32_t tolva_get_link_capabilities_Pemra(tolva_hw* hw, uint32_t* Speed, bool* Autoneg);
int32_t tolva_setup_mac_link_Pemra(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_start_hw_Pemra(tolva_hw* hw);
int32_t tolva_reset_hw_Pemra(tolva_hw* hw);
// The device and link reset bits of the control register clear within 10 polls 1 us apart.
bool tolva_poll_reset_done_Pemra(tolva_hw* hw);
int32_t tolva_blink_led_start_Pemra(tolva_hw* hw, uint32_t Index);
int32_t tolva_blink_led_stop_Pemra(tolva_hw* hw, uint32_t Index);
int32_t tolva_get_thermal_sensor_data_Pemra(tolva_hw* hw);
int32_t tolva_init_thermal_sensor_thresh_Pemra(tolva_hw* hw);

// ---- the EEPROM image in flash ----

int32_t tolva_init_eeprom_params_Pemra(tolva_hw* hw);
int32_t tolva_read_eerd_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t* Data);
int32_t tolva_read_eerd_buffer_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_write_eewr_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t Data);
int32_t tolva_write_eewr_buffer_Pemra(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
// The checksum (0..0xFFFF) or TOLVA_ERR_EEPROM; the caller holds the EEPROM resource.
int32_t tolva_calc_eeprom_checksum_Pemra(tolva_hw* hw);
int32_t tolva_validate_eeprom_checksum_Pemra(tolva_hw* hw, uint16_t* Checksum);
int32_t tolva_update_eeprom_checksum_Pemra(tolva_hw* hw);
int32_t tolva_get_protected_blocks_Pemra(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                         uint16_t* Image, uint32_t Size);
int32_t tolva_poll_flash_update_done_Pemra(tolva_hw* hw);
int32_t tolva_update_flash_Pemra(tolva_hw* hw);

// ---- software/firmware synchronisation ----

// Resource bits of the synchronisation mask.
constexpr uint32_t TOLVA_GSSR_EEPROM = 0x1;
constexpr uint32_t TOLVA_GSSR_PHY0 = 0x2;
constexpr uint32_t TOLVA_GSSR_PHY1 = 0x4;
constexpr uint32_t TOLVA_GSSR_MAC_CSR = 0x8;
constexpr uint32_t TOLVA_GSSR_MANAGEABILITY = 0x400;
constexpr uint32_t TOLVA_GSSR_I2C0 = 0x800;
constexpr uint32_t TOLVA_GSSR_I2C1 = 0x1000;

int32_t tolva_get_swfw_sync_semaphore(tolva_hw* hw);
void tolva_release_swfw_sync_semaphore(tolva_hw* hw);
int32_t tolva_acquire_swfw_sync_Pemra(tolva_hw* hw, uint32_t Mask);
void tolva_release_swfw_sync_Pemra(tolva_hw* hw, uint32_t Mask);
void tolva_init_swfw_sync_Pemra(tolva_hw* hw);
