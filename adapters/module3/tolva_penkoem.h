// The `tolva` layer's embedded Penko variants (PenkoEM_x and PenkoEM_a): the set-up both
// run first with their media, bus information, capabilities, PHY identification and
// reset; the link set-up of the internal PHY over the side-band fabric, of the SFP cages
// with their retimer and of the external copper PHY; the side-band access itself; and the
// variants' own functions (tolva_penkoem_a.h, tolva_penkoem_x.h) that it installs.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_penkoem_a.h"
#include "adapters/module3/tolva_penkoem_x.h"
#include "adapters/module3/tolva_type.h"

// PHY kinds of the embedded variants.
constexpr uint32_t tolva_phy_PenkoEM_kr = 4;
constexpr uint32_t tolva_phy_PenkoEM_kx4 = 5;
constexpr uint32_t tolva_phy_PenkoEM_xfi = 6;
constexpr uint32_t tolva_phy_sfp_cage_unusable = 26;
constexpr uint32_t tolva_phy_sgmii = 27;
constexpr uint32_t tolva_phy_fw = 28;

// The manageability interface selection register and its bits.
constexpr uint32_t TOLVA_NW_MNG_IF_SEL = 0x11178;
constexpr uint32_t TOLVA_NW_MNG_IF_SEL_MDIO_ACT = 1u << 1;
constexpr uint32_t TOLVA_NW_MNG_IF_SEL_MDIO_PHY_ADD_SHIFT = 3;
constexpr uint32_t TOLVA_NW_MNG_IF_SEL_MDIO_PHY_ADD_MASK = 0x1Fu << TOLVA_NW_MNG_IF_SEL_MDIO_PHY_ADD_SHIFT;
constexpr uint32_t TOLVA_NW_MNG_IF_SEL_PHY_SPEED_2_5G = 1u << 20;
constexpr uint32_t TOLVA_NW_MNG_IF_SEL_INT_PHY_MODE = 1u << 24;
// The fuse register: bits 6-7 non-zero on later silicon of the first variant.
constexpr uint32_t TOLVA_FUSES0_GROUP0 = 0x11158;
constexpr uint32_t TOLVA_FUSES0_300MHZ = 0xC0;

// The side-band targets.
constexpr uint32_t TOLVA_SB_IOSF_TARGET_KR_PHY = 0;
constexpr uint32_t TOLVA_SB_IOSF_TARGET_KX4_PHY = 2;

// ---- shared set-up, media, PHY identification, reset ----

int32_t tolva_init_ops_PenkoEM(tolva_hw* hw);
uint32_t tolva_get_media_type_Penkoem(tolva_hw* hw);
int32_t tolva_get_bus_info_Penkoem(tolva_hw* hw);
uint64_t tolva_get_supported_physical_layer_Penkoem(tolva_hw* hw);
int32_t tolva_get_link_capabilities_Penkoem(tolva_hw* hw, uint32_t* Speed, bool* Autoneg);
int32_t tolva_identify_phy_Penkoem(tolva_hw* hw);
int32_t tolva_init_phy_ops_Penkoem(tolva_hw* hw);
int32_t tolva_setup_sfp_modules_Penkoem(tolva_hw* hw);
int32_t tolva_identify_sfp_module_Penkoem(tolva_hw* hw);
int32_t tolva_supported_sfp_modules_Penkoem(tolva_hw* hw, bool* Linear);
int32_t tolva_reset_hw_Penkoem(tolva_hw* hw);
int32_t tolva_read_mng_if_sel_penkoem(tolva_hw* hw);
void tolva_setup_mux_ctl(tolva_hw* hw);
void tolva_set_mdio_speed(tolva_hw* hw);
int32_t tolva_init_ext_t_Penkoem(tolva_hw* hw);
// Both answer TOLVA_NOT_IMPLEMENTED without touching anything.
int32_t tolva_read_phy_reg_none(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value);
int32_t tolva_write_phy_reg_none(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value);

// ---- link set-up ----

void tolva_init_mac_link_ops_Penkoem(tolva_hw* hw);
int32_t tolva_restart_an_internal_phy_penkoem(tolva_hw* hw);
int32_t tolva_setup_kr_speed_Penkoem(tolva_hw* hw, uint32_t Speed);
int32_t tolva_setup_kr_Penkoem(tolva_hw* hw);
int32_t tolva_setup_kx4_Penkoem(tolva_hw* hw);
int32_t tolva_setup_sfi_penkoa(tolva_hw* hw, uint32_t* Speed);
int32_t tolva_setup_ixfi_Penkoem(tolva_hw* hw, uint32_t* Speed);
int32_t tolva_setup_ixfi_internal_Penkoem_x(tolva_hw* hw);
int32_t tolva_setup_sgmii_Penkoem(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_setup_sgmii_fw_Penkoem(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_setup_mac_link_sfp_penkoa(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_setup_mac_link_sfp_Penkoem(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_setup_mac_link_t_Penkoem(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_check_link_t_Penkoem(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait);
int32_t tolva_ext_phy_t_get_link_Penkoem(tolva_hw* hw, bool* LinkUp);
int32_t tolva_setup_internal_phy_t_Penkoem(tolva_hw* hw);
int32_t tolva_setup_phy_loopback_Penkoem(tolva_hw* hw);
int32_t tolva_read_cs4227(tolva_hw* hw, uint16_t Register, uint16_t* Value);
int32_t tolva_write_cs4227(tolva_hw* hw, uint16_t Register, uint16_t Value);
int32_t tolva_read_pe(tolva_hw* hw, uint8_t Register, uint8_t* Value);
int32_t tolva_write_pe(tolva_hw* hw, uint8_t Register, uint8_t Value);
int32_t tolva_reset_cs4227(tolva_hw* hw);
void tolva_check_cs4227(tolva_hw* hw);

// ---- side-band access (installed by both variants' set-ups) ----

// Polls the control register until its busy bit clears; Control (may be null) gets the
// last value read.
int32_t tolva_cyvra_wait(tolva_hw* hw, uint32_t* Control);
int32_t tolva_read_cyvra_sb_reg_penko(tolva_hw* hw, uint32_t Register, uint32_t Target, uint32_t* Value);
int32_t tolva_write_cyvra_sb_reg_penko(tolva_hw* hw, uint32_t Register, uint32_t Target, uint32_t Value);
