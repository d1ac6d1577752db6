// The `tolva` layer's PenkoEM_x variant: its set-up over the embedded generation's, the
// retimer reached by combined I2C, the synchronisation that switches the I2C multiplexer
// to the port's cage, and the external 10GBASE-T PHY of the copper boards: its alarms,
// their masks, its reset and the low-power link-up.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_init_ops_PenkoEM_x(tolva_hw* hw);

// ---- the retimer by combined I2C ----
int32_t tolva_read_link_i2c(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value);
int32_t tolva_read_link_i2c_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t* Value);
int32_t tolva_write_link_i2c(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value);
int32_t tolva_write_link_i2c_unlocked(tolva_hw* hw, uint8_t Address, uint16_t Register, uint16_t Value);

// ---- synchronisation and the I2C multiplexer ----
int32_t tolva_acquire_swfw_sync_Penkoem(tolva_hw* hw, uint32_t Mask);
void tolva_release_swfw_sync_Penkoem(tolva_hw* hw, uint32_t Mask);
void tolva_set_mux(tolva_hw* hw, uint8_t State);

// ---- the external 10GBASE-T PHY ----
// LinkStatusChange: whether the link changed since the alarms were last read.
int32_t tolva_get_ext_t_alarm_Penkoem(tolva_hw* hw, bool* LinkStatusChange);
int32_t tolva_handle_lasi_ext_t_Penkoem(tolva_hw* hw);
int32_t tolva_enable_lasi_ext_t_Penkoem(tolva_hw* hw);
int32_t tolva_reset_phy_t_Penkoem(tolva_hw* hw);
// The lowest speed both ends offer for the low-power link (0 for none).
int32_t tolva_get_lcd_t_Penkoem(tolva_hw* hw, uint32_t* Speed);
int32_t tolva_enter_lplu_t_Penkoem(tolva_hw* hw);
