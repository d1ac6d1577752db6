// The second generation's (pavil) EEPROM knowledge: protected blocks, the firmware version
// check and the link kept off in D3.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

int32_t tolva_get_protected_blocks_pavil(tolva_hw* hw, tolva_protected_block* Blocks, uint16_t* Count, uint32_t Mask,
                                         uint16_t* Image, uint32_t Size);
// 0 when the patch area's firmware version is 6 or later (or the port is not fiber);
// TOLVA_ERR_EEPROM_VERSION otherwise.
int32_t tolva_verify_fw_version_pavil(tolva_hw* hw);
void tolva_stop_mac_link_on_d3_pavil(tolva_hw* hw);
