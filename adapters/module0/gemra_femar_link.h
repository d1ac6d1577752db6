// The femar family's link operations: SerDes/SGMII and copper set-up, link checks, the
// D0/D3 low-power link-up of its PHYs and the PHY operations by identifier.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

int32_t gemra_setup_serdes_link_femar(gemra_hw* hw);
int32_t gemra_setup_copper_link_femar(gemra_hw* hw);
int32_t gemra_check_for_link_femar(gemra_hw* hw);
int32_t gemra_check_for_link_media_swap(gemra_hw* hw);
int32_t gemra_set_d0_lplu_state_femar(gemra_hw* hw, bool active);
int32_t gemra_set_d0_lplu_state_fetru(gemra_hw* hw, bool active);
int32_t gemra_set_d3_lplu_state_fetru(gemra_hw* hw, bool active);
// An EMI register of the PHY: its address into PHY register 16, its data through 17.
int32_t __gemra_access_emi_reg(gemra_hw* hw, uint16_t address, uint16_t* data, bool read);
int32_t gemra_read_emi_reg(gemra_hw* hw, uint16_t address, uint16_t* data);
// The polarity, information, cable-length, LPLU and forced-speed slots the PHY
// identifier chooses (unknown identifiers change nothing).
void gemra_set_phy_ops_by_id_femar(gemra_hw* hw);
