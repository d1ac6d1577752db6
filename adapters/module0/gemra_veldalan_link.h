// The veldalan family's link: hardware init, link set-up, the copper set-ups of the two
// PHY generations, the copper link check with its per-generation adjustments, K1 on the
// low-power parts and the D0/D3 low-power link-up.
#pragma once

#include "adapters/module0/gemra_type.h"

int32_t gemra_init_hw_veldalan(gemra_hw* hw);
void gemra_initialize_hw_bits_veldalan(gemra_hw* hw);
int32_t gemra_setup_link_veldalan(gemra_hw* hw);
int32_t gemra_setup_copper_link_veldalan(gemra_hw* hw);
int32_t gemra_setup_copper_link_trub_skel(gemra_hw* hw);
int32_t gemra_check_for_copper_link_veldalan(gemra_hw* hw);
int32_t gemra_k1_workaround_trub_skel(gemra_hw* hw, bool link);
int32_t gemra_set_d0_lplu_state_veldalan(gemra_hw* hw, bool active);
int32_t gemra_set_d3_lplu_state_veldalan(gemra_hw* hw, bool active);
