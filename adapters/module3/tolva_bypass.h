// The `tolva` layer's interface to the bypass controller of pavil and Pemra boards: 32-bit
// words exchanged over three software-defined pins, the read-back check, the verified
// write of a control field and the controller's EEPROM byte read.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_bypass_rw_generic(tolva_hw* hw, uint32_t Command, uint32_t* Status);
bool tolva_bypass_valid_rd_generic(uint32_t Sent, uint32_t Read);
int32_t tolva_bypass_set_generic(tolva_hw* hw, uint32_t Command, uint32_t Mask, uint32_t Value);
int32_t tolva_bypass_rd_eep_generic(tolva_hw* hw, uint32_t Address, uint8_t* Value);

// The four bypass slots (the pavil and Pemra set-ups).
void tolva_init_bypass_ops(tolva_hw* hw);
