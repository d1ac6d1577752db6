// The `tolva` layer's first generation (pavek): its set-up and the functions it installs.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_init_ops_pavek(tolva_hw* hw);
int32_t tolva_init_phy_ops_pavek(tolva_hw* hw);
uint32_t tolva_get_media_type_pavek(tolva_hw* hw);
int32_t tolva_get_link_capabilities_pavek(tolva_hw* hw, uint32_t* Speed, bool* Autoneg);
int32_t tolva_setup_mac_link_pavek(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_start_mac_link_pavek(tolva_hw* hw, bool Wait);
int32_t tolva_setup_copper_link_pavek(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_check_mac_link_pavek(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait);
int32_t tolva_validate_link_ready(tolva_hw* hw);
uint64_t tolva_get_supported_physical_layer_pavek(tolva_hw* hw);
int32_t tolva_reset_hw_pavek(tolva_hw* hw);
int32_t tolva_reset_hw_rev_0_pavek(tolva_hw* hw);
int32_t tolva_start_hw_pavek(tolva_hw* hw);
void tolva_set_pcie_completion_timeout(tolva_hw* hw);
void tolva_enable_relaxed_ordering_pavek(tolva_hw* hw);
int32_t tolva_enable_rx_dma_pavek(tolva_hw* hw, uint32_t Value);
int32_t tolva_read_analog_reg8_pavek(tolva_hw* hw, uint32_t Register, uint8_t* Value);
int32_t tolva_write_analog_reg8_pavek(tolva_hw* hw, uint32_t Register, uint8_t Value);
void tolva_set_lan_id_multi_port_pcie_pavek(tolva_hw* hw);
void tolva_set_rxpba_pavek(tolva_hw* hw, int32_t Count, uint32_t Headroom, int32_t Strategy);
int32_t tolva_set_covlu_pavek(tolva_hw* hw, uint32_t Index, uint32_t Pool);
int32_t tolva_clear_covlu_pavek(tolva_hw* hw, uint32_t Index, uint32_t Pool);
int32_t tolva_set_vfta_pavek(tolva_hw* hw, uint32_t Vlan, uint32_t Pool, bool On, bool Bypass);
int32_t tolva_clear_vfta_pavek(tolva_hw* hw);
int32_t tolva_fc_enable_pavek(tolva_hw* hw);
int32_t tolva_read_i2c_phy_pavek(tolva_hw* hw, uint8_t Address, uint8_t Offset, uint8_t* Data);
int32_t tolva_read_i2c_eeprom_pavek(tolva_hw* hw, uint8_t Offset, uint8_t* Data);
int32_t tolva_read_i2c_sff8472_pavek(tolva_hw* hw, uint8_t Offset, uint8_t* Data);
