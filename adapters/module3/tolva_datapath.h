// The `tolva` layer's generation-independent datapath functions and the pavil thermal
// sensors the EEPROM describes, and the set-ups that install them in their MAC slots.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_enable_rx_dma_generic(tolva_hw* hw, uint32_t Value);
void tolva_disable_rx_generic(tolva_hw* hw);
void tolva_enable_rx_generic(tolva_hw* hw);
int32_t tolva_disable_sec_rx_path_generic(tolva_hw* hw);
int32_t tolva_enable_sec_rx_path_generic(tolva_hw* hw);
int32_t tolva_toggle_pool_tx_queues_generic(tolva_hw* hw, uint32_t Pool);
void tolva_set_rxpba_generic(tolva_hw* hw, int32_t NumPb, uint32_t Headroom, int32_t Strategy);
void tolva_get_up_tc_map_generic(tolva_hw* hw, uint8_t* Map);
int32_t tolva_prot_autoc_read_generic(tolva_hw* hw, bool* Locked, uint32_t* Value);
int32_t tolva_prot_autoc_write_generic(tolva_hw* hw, uint32_t Value, bool Locked);
int32_t tolva_get_thermal_sensor_data_generic(tolva_hw* hw);
int32_t tolva_init_thermal_sensor_thresh_generic(tolva_hw* hw);

// The slots tolva_init_ops_generic fills with these.
void tolva_init_datapath_ops_generic(tolva_hw* hw);
// pavil and Pemra: the security receive path and the receive packet-buffer sizing; pavil,
// Pemra and Penko: the priority map; pavil: the thermal sensors.
void tolva_init_datapath_ops_pavil_Pemra(tolva_hw* hw);
