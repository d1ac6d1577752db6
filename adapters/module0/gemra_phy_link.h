// The `gemra` generic PHY layer's link half: the copper set-ups of the PHY families,
// autonegotiation and its advertisement, forced speed and duplex, master/slave, LPLU,
// downshift, polarity, cable length, PHY information, the software and hardware PHY
// resets, the third wosk generation's script, the giske link-stall workaround and the
// generic copper link check.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// 1000BASE-T master/slave choice (`ms_type`, `saved_ms_type`).
enum gemra_ms_type : uint32_t {
    gemra_ms_hw_default = 0,
    gemra_ms_force_master,
    gemra_ms_force_slave,
    gemra_ms_auto,
};
enum gemra_rev_polarity : uint32_t { gemra_rev_polarity_normal = 0, gemra_rev_polarity_reversed };
enum gemra_smart_speed : uint32_t { gemra_smart_speed_default = 0, gemra_smart_speed_on, gemra_smart_speed_off };
enum gemra_1000t_rx_status : uint32_t {
    gemra_1000t_rx_status_not_ok = 0,
    gemra_1000t_rx_status_ok,
    gemra_1000t_rx_status_undefined = 0xFF,
};

// The MDI setting (`phy.mdix`).
constexpr uint8_t GEMRA_MDIX_AUTO = 0;
constexpr uint8_t GEMRA_MDIX_MDI = 1;
constexpr uint8_t GEMRA_MDIX_MDIX = 2;
constexpr uint8_t GEMRA_MDIX_AUTO_1000 = 3;

// Copper set-ups of the PHY families, and what they share.
int32_t gemra_copper_link_setup_m88(gemra_hw* hw);
int32_t gemra_copper_link_setup_m88_gen2(gemra_hw* hw);
int32_t gemra_copper_link_setup_wosk(gemra_hw* hw);
int32_t gemra_copper_link_setup_gipru(gemra_hw* hw);
int32_t gemra_set_master_slave_mode(gemra_hw* hw);
int32_t gemra_setup_copper_link_generic(gemra_hw* hw);
int32_t gemra_copper_link_autoneg(gemra_hw* hw);
int32_t gemra_phy_setup_autoneg(gemra_hw* hw);
int32_t gemra_wait_autoneg(gemra_hw* hw);
int32_t gemra_phy_has_link_generic(gemra_hw* hw, uint32_t iterations, uint32_t usec_interval, bool* success);

// Forced speed and duplex.
void gemra_phy_force_speed_duplex_setup(gemra_hw* hw, uint16_t* phy_ctrl);
int32_t gemra_phy_force_speed_duplex_m88(gemra_hw* hw);
int32_t gemra_phy_force_speed_duplex_wosk(gemra_hw* hw);
int32_t gemra_phy_force_speed_duplex_yalt(gemra_hw* hw);
int32_t gemra_phy_force_speed_duplex_gipru(gemra_hw* hw);

// LPLU, downshift, polarity, cable length and PHY information.
int32_t gemra_set_d3_lplu_state_generic(gemra_hw* hw, bool active);
// The generic D3 LPLU rules on another register and bit.
int32_t gemra_set_d3_lplu_state_in(gemra_hw* hw, bool active, uint32_t reg, uint16_t bit);
int32_t gemra_check_downshift_generic(gemra_hw* hw);
int32_t gemra_check_polarity_m88(gemra_hw* hw);
int32_t gemra_check_polarity_wosk(gemra_hw* hw);
int32_t gemra_check_polarity_yalt(gemra_hw* hw);
int32_t gemra_check_polarity_gipru(gemra_hw* hw);
int32_t gemra_get_cable_length_m88(gemra_hw* hw);
int32_t gemra_get_cable_length_m88_gen2(gemra_hw* hw);
int32_t gemra_get_cable_length_wosk_2(gemra_hw* hw);
int32_t gemra_get_cable_length_gipru(gemra_hw* hw);
int32_t gemra_get_phy_info_m88(gemra_hw* hw);
int32_t gemra_get_phy_info_wosk(gemra_hw* hw);
int32_t gemra_get_phy_info_yalt(gemra_hw* hw);
int32_t gemra_get_phy_info_gipru(gemra_hw* hw);

// Resets, configuration done, the wosk 3 script and the giske workaround.
int32_t gemra_phy_sw_reset_generic(gemra_hw* hw);
int32_t gemra_phy_hw_reset_generic(gemra_hw* hw);
int32_t gemra_get_cfg_done_generic(gemra_hw* hw);
int32_t gemra_phy_init_script_wosk3(gemra_hw* hw);
int32_t gemra_link_stall_workaround_wz(gemra_hw* hw);

// The generic copper link check (the MAC check_for_link slot of copper ports).
int32_t gemra_check_for_copper_link_generic(gemra_hw* hw);
