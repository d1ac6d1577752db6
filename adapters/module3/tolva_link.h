// The `tolva` layer's MAC link: the link-status reader, the dual-speed fiber set-up with
// its rate selects, the port LEDs; the second generation's link-mode functions, Crendal
// fall-back, laser control and SFP set-up; its PHY and module discovery, physical layer
// and reset.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

constexpr int32_t TOLVA_ERR_AUTONEG_NOT_COMPLETE = -14;
constexpr int32_t TOLVA_ERR_SFP_SETUP_NOT_COMPLETE = -30;

// Link status: up, speed field, the alternative-speed bit of later MACs, and the
// backplane autonegotiation done bit.
constexpr uint32_t TOLVA_LINKS = 0x042A4;
constexpr uint32_t TOLVA_LINKS_UP = 1u << 30;
constexpr uint32_t TOLVA_LINKS_KX_AN_COMP = 1u << 31;
constexpr uint32_t TOLVA_AUTOC = 0x042A0;
constexpr uint32_t TOLVA_AUTOC2 = 0x042A8;
constexpr uint32_t TOLVA_ESDP = 0x00020;
constexpr uint32_t TOLVA_LEDCTL = 0x00200;
constexpr uint32_t TOLVA_SWFW_SYNC_MAC_CSR = 0x8;

// ---- MAC link check, multispeed fiber, rate select, LEDs ----

int32_t tolva_check_mac_link_generic(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait);
int32_t tolva_setup_mac_link_multispeed_fiber(tolva_hw* hw, uint32_t Speed, bool Wait);
void tolva_set_soft_rate_select_speed(tolva_hw* hw, uint32_t Speed);
int32_t tolva_led_on_generic(tolva_hw* hw, uint32_t Index);
int32_t tolva_led_off_generic(tolva_hw* hw, uint32_t Index);
int32_t tolva_blink_led_start_generic(tolva_hw* hw, uint32_t Index);
int32_t tolva_blink_led_stop_generic(tolva_hw* hw, uint32_t Index);
int32_t tolva_init_led_link_act_generic(tolva_hw* hw);
// The backplane autonegotiation's end: 45 checks of the link status 100 ms apart; the
// caller's message (with its name) and -14 when it does not come.
int32_t tolva_wait_for_kx_autoneg(tolva_hw* hw, const char* Message, const char* Function);

// ---- second generation: PHY, media, physical layer, reset ----

int32_t tolva_identify_phy_pavil(tolva_hw* hw);
int32_t tolva_init_phy_ops_pavil(tolva_hw* hw);
uint64_t tolva_get_supported_physical_layer_pavil(tolva_hw* hw);
int32_t tolva_reset_hw_pavil(tolva_hw* hw);
int32_t tolva_read_i2c_byte_pavil(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t* Data);
int32_t tolva_write_i2c_byte_pavil(tolva_hw* hw, uint8_t Offset, uint8_t Address, uint8_t Data);

// ---- second generation: link set-up, Crendal fall-back, SFP set-up ----

void tolva_init_mac_link_ops_pavil(tolva_hw* hw);
int32_t tolva_get_link_capabilities_pavil(tolva_hw* hw, uint32_t* Speed, bool* Autoneg);
int32_t tolva_setup_mac_link_pavil(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_setup_mac_link_crendal(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_start_mac_link_pavil(tolva_hw* hw, bool Wait);
int32_t tolva_setup_copper_link_pavil(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_reset_pipeline_pavil(tolva_hw* hw);
int32_t tolva_prot_autoc_read_pavil(tolva_hw* hw, bool* Locked, uint32_t* Value);
int32_t tolva_prot_autoc_write_pavil(tolva_hw* hw, uint32_t Value, bool Locked);
bool tolva_verify_lesm_fw_enabled_pavil(tolva_hw* hw);
void tolva_disable_tx_laser_multispeed_fiber(tolva_hw* hw);
void tolva_enable_tx_laser_multispeed_fiber(tolva_hw* hw);
void tolva_flap_tx_laser_multispeed_fiber(tolva_hw* hw);
void tolva_set_hard_rate_select_speed(tolva_hw* hw, uint32_t Speed);
int32_t tolva_setup_sfp_modules_pavil(tolva_hw* hw);
