// The `tolva` layer's PenkoEM_a variant: its set-up over the embedded generation's, the
// PHY token the firmware hands out over the host interface, the synchronisation that
// takes it with the other resources, PHY registers under the token and by clause-22
// MDIO, the PHY the firmware manages on the 1 Gb/s copper boards (its activities, link,
// reset, temperature and EEE), and flow control on backplane, fiber and SGMII links.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

constexpr int32_t TOLVA_ERR_FW_RESP_INVALID = -39;
constexpr int32_t TOLVA_ERR_TOKEN_RETRY = -40;

// The synchronisation mask's request for the PHY token, on top of the resource bits.
constexpr uint32_t TOLVA_GSSR_TOKEN = 0x40000000;

// Activities of the firmware-managed PHY.
constexpr uint16_t TOLVA_FW_PHY_ACT_INIT_PHY = 1;
constexpr uint16_t TOLVA_FW_PHY_ACT_SETUP_LINK = 2;
constexpr uint16_t TOLVA_FW_PHY_ACT_GET_LINK_INFO = 3;
constexpr uint16_t TOLVA_FW_PHY_ACT_FORCE_LINK_DOWN = 4;
constexpr uint16_t TOLVA_FW_PHY_ACT_PHY_SW_RESET = 5;
constexpr uint16_t TOLVA_FW_PHY_ACT_GET_PHY_INFO = 7;
constexpr uint32_t TOLVA_FW_PHY_ACT_DATA_COUNT = 4;

int32_t tolva_init_ops_PenkoEM_a(tolva_hw* hw);

// ---- PHY token and synchronisation ----
int32_t tolva_get_phy_token(tolva_hw* hw);
int32_t tolva_put_phy_token(tolva_hw* hw);
int32_t tolva_acquire_swfw_sync_Penkoa(tolva_hw* hw, uint32_t Mask);
void tolva_release_swfw_sync_Penkoa(tolva_hw* hw, uint32_t Mask);

// ---- PHY registers ----
int32_t tolva_read_phy_reg_penkoa(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value);
int32_t tolva_write_phy_reg_penkoa(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value);
int32_t tolva_read_phy_reg_mdi_22(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t* Value);
int32_t tolva_write_phy_reg_mdi_22(tolva_hw* hw, uint32_t Register, uint32_t DeviceType, uint16_t Value);

// ---- the firmware-managed PHY ----
// Data: the four words sent, replaced by the four words of the answer.
int32_t tolva_fw_phy_activity(tolva_hw* hw, uint16_t Activity, uint32_t* Data);
int32_t tolva_identify_fw_phy_penkoem_a(tolva_hw* hw);
int32_t tolva_setup_fw_link(tolva_hw* hw);
int32_t tolva_reset_phy_fw(tolva_hw* hw);
void tolva_set_phy_link_down_fw(tolva_hw* hw);
int32_t tolva_check_overtemp_fw(tolva_hw* hw);
int32_t tolva_setup_eee_fw(tolva_hw* hw, bool Enable);

// ---- flow control ----
int32_t tolva_setup_fc_Penkoem(tolva_hw* hw);
int32_t tolva_setup_fc_backplane_penkoem_a(tolva_hw* hw);
int32_t tolva_setup_fc_fw(tolva_hw* hw);
void tolva_fc_autoneg_backplane_penkoem_a(tolva_hw* hw);
void tolva_fc_autoneg_sgmii_penkoem_a(tolva_hw* hw);
void tolva_fc_autoneg_fiber_penkoem_a(tolva_hw* hw);
