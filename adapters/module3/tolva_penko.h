// The `tolva` layer's Penko generation: its set-up over the previous generation's, DMA
// coalescing, malicious-driver detection, ether-type anti-spoofing, source-address
// pruning, EEE, the driver-information message, receive disabling through the firmware,
// the LEDs of boards with an external 10GBASE-T PHY, and the Shadow RAM read and written
// through the firmware's host interface with its checksum and protected blocks.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_init_ops_Penko(tolva_hw* hw);

// ---- MAC operations ----
int32_t tolva_dmac_config_Penko(tolva_hw* hw);
int32_t tolva_dmac_config_tcs_Penko(tolva_hw* hw);
int32_t tolva_dmac_update_tcs_Penko(tolva_hw* hw);
void tolva_mdd_event_Penko(tolva_hw* hw, uint32_t* VfBitmap);
void tolva_disable_mdd_Penko(tolva_hw* hw);
void tolva_enable_mdd_Penko(tolva_hw* hw);
void tolva_restore_mdd_vf_Penko(tolva_hw* hw, uint32_t Vf);
void tolva_set_ethertype_anti_spoofing_Penko(tolva_hw* hw, bool Enable, int32_t Pool);
void tolva_set_source_address_pruning_Penko(tolva_hw* hw, bool Enable, uint32_t Pool);
int32_t tolva_setup_eee_Penko(tolva_hw* hw, bool Enable);
int32_t tolva_enable_eee_penko(tolva_hw* hw);
int32_t tolva_disable_eee_penko(tolva_hw* hw);
int32_t tolva_set_fw_drv_ver_penko(tolva_hw* hw, uint8_t Major, uint8_t Minor, uint8_t Build, uint8_t Sub,
                                   uint16_t Length, const char* Text);
void tolva_disable_rx_penko(tolva_hw* hw);
int32_t tolva_led_on_t_Penkoem(tolva_hw* hw, uint32_t Index);
int32_t tolva_led_off_t_Penkoem(tolva_hw* hw, uint32_t Index);

// ---- the Shadow RAM through the host interface ----
int32_t tolva_init_eeprom_params_Penko(tolva_hw* hw);
int32_t tolva_read_ee_hostif_Penko(tolva_hw* hw, uint16_t Offset, uint16_t* Data);
int32_t tolva_read_ee_hostif_buffer_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
int32_t tolva_write_ee_hostif_data_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Data);
int32_t tolva_write_ee_hostif_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Data);
int32_t tolva_write_ee_hostif_buffer_Penko(tolva_hw* hw, uint16_t Offset, uint16_t Words, uint16_t* Data);
// The checksum (0..0xFFFF) of the device's Shadow RAM, or of Image when one is given; a
// negative status when a section cannot be read or lies outside the image.
int32_t tolva_calc_checksum_Penko(tolva_hw* hw, const uint16_t* Image, uint32_t Size);
int32_t tolva_calc_eeprom_checksum_Penko(tolva_hw* hw);
int32_t tolva_validate_eeprom_checksum_Penko(tolva_hw* hw, uint16_t* Checksum);
int32_t tolva_update_eeprom_checksum_Penko(tolva_hw* hw);
int32_t tolva_update_flash_Penko(tolva_hw* hw);
int32_t tolva_get_protected_blocks_Penko(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                         uint16_t* Image, uint32_t Size);
