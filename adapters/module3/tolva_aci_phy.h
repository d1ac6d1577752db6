// The newest module-3 model's PHY and link over the ACI: the PHY capability, PHY
// configuration, link restart, link information, event mask, loopback and cable-test
// commands, the PHY-type tables between types, speeds, physical layers and media, the
// hardware layer's PHY and link operations, flow control and the over-temperature check.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"

constexpr uint16_t TOLVA_ACI_OPC_GET_PHY_CAPS = 0x0600;
constexpr uint16_t TOLVA_ACI_OPC_SET_PHY_CFG = 0x0601;
constexpr uint16_t TOLVA_ACI_OPC_RESTART_AN = 0x0605;
constexpr uint16_t TOLVA_ACI_OPC_GET_LINK_INFO = 0x0607;
constexpr uint16_t TOLVA_ACI_OPC_SET_EVENT_MASK = 0x0613;
constexpr uint16_t TOLVA_ACI_OPC_SET_PHY_LOOPBACK = 0x0619;
constexpr uint16_t TOLVA_ACI_OPC_SET_TDR_TEST = 0x0624;
constexpr uint16_t TOLVA_ACI_OPC_GET_TDR_RESULTS = 0x0625;

// Report modes of get-PHY-capabilities.
constexpr uint16_t TOLVA_REPORT_TOPO_CAP_NO_MEDIA = 0;
constexpr uint16_t TOLVA_REPORT_TOPO_CAP_MEDIA = 2;
constexpr uint16_t TOLVA_REPORT_ACTIVE_CFG = 4;
constexpr uint16_t TOLVA_REPORT_DFLT_CFG = 8;

constexpr uint16_t TOLVA_PHY_CAPS_BYTES = 560;
constexpr uint16_t TOLVA_LINK_INFO_BYTES = 51;

// Caps bits of the capability answer and of a configuration.
constexpr uint8_t TOLVA_PHY_CAPS_PAUSE_TX = 0x01;
constexpr uint8_t TOLVA_PHY_CAPS_PAUSE_RX = 0x02;
constexpr uint8_t TOLVA_PHY_CAPS_LOW_POWER = 0x04;
constexpr uint8_t TOLVA_PHY_CAPS_LINK_SETUP = 0x08;
constexpr uint8_t TOLVA_PHY_CAPS_INVALID = 0x10;
constexpr uint8_t TOLVA_PHY_CAPS_AUTO_LINK_UPDT = 0x20;

constexpr uint8_t TOLVA_LINK_UP = 0x01;
constexpr uint8_t TOLVA_MEDIA_AVAILABLE = 0x40;
constexpr uint8_t TOLVA_AN_COMPLETED = 0x01;
constexpr uint8_t TOLVA_AN_PAUSE_TX = 0x20;
constexpr uint8_t TOLVA_AN_PAUSE_RX = 0x40;
constexpr uint8_t TOLVA_EXT_PHY_TEMP_ALARM = 0x01;

// The identify step's PHY type for the firmware-owned PHY.
constexpr uint32_t TOLVA_PHY_TYPE_PESVO = 28;

// The fields of a get-PHY-capabilities answer this system reads.
struct tolva_aci_phy_caps {
    uint64_t phy_type_low;
    uint64_t phy_type_high;
    uint8_t caps;
    uint8_t low_power_ctrl_an;
    uint16_t eee_cap;
    uint16_t eeer_value;
    uint32_t phy_id;
    uint16_t phy_fw_ver;
    uint8_t link_fec_options;
    uint8_t module_compliance_enforcement;
    uint8_t extended_compliance_code;
    uint8_t module_type[3];
};

int32_t tolva_aci_get_phy_caps(tolva_hw* hw, bool Flag, uint16_t ReportMode, tolva_aci_phy_caps* Caps);
int32_t tolva_aci_set_phy_cfg(tolva_hw* hw, tolva_aci_set_phy_cfg_data* Config);
int32_t tolva_aci_set_link_restart_an(tolva_hw* hw, bool EnableLink);
int32_t tolva_aci_get_link_info(tolva_hw* hw, bool EnableEvents, tolva_link_status* Link);
int32_t tolva_aci_set_event_mask(tolva_hw* hw, uint8_t Port, uint16_t Mask);
int32_t tolva_aci_set_phy_loopback(tolva_hw* hw, bool Enable);
int32_t tolva_aci_set_tdr_test(tolva_hw* hw, bool A, bool B);
int32_t tolva_aci_get_tdr_results(tolva_hw* hw, uint8_t* Status, uint8_t Termination[4], uint8_t Lengths[4]);
void tolva_copy_phy_caps_to_cfg(const tolva_aci_phy_caps* Caps, tolva_aci_set_phy_cfg_data* Config);
bool tolva_phy_caps_equals_cfg(const tolva_aci_phy_caps* Caps, const tolva_aci_set_phy_cfg_data* Config);

// Speeds and PHY types: the speed bits whose types appear, and the types of speed bits.
uint32_t tolva_speeds_of_phy_types(uint64_t Low, uint64_t High);
void tolva_phy_types_of_speeds(uint32_t Speeds, uint64_t* Low, uint64_t* High);
uint32_t tolva_speed_of_link_code(uint16_t Code);
uint32_t tolva_get_media_type_from_phy_type(tolva_hw* hw);

int32_t tolva_update_link_info(tolva_hw* hw);
int32_t tolva_get_link_status(tolva_hw* hw, bool* LinkUp);
int32_t tolva_configure_lse(tolva_hw* hw, bool Enable, uint16_t Mask);

// The hardware layer's operations of the model.
int32_t tolva_init_phy_ops_Pesvo(tolva_hw* hw);
int32_t tolva_identify_phy_Pesvo(tolva_hw* hw);
int32_t tolva_identify_module_Pesvo(tolva_hw* hw);
int32_t tolva_setup_phy_link_Pesvo(tolva_hw* hw);
int32_t tolva_setup_link_Pesvo(tolva_hw* hw, uint32_t Speed, bool Wait);
int32_t tolva_check_link_Pesvo(tolva_hw* hw, uint32_t* Speed, bool* LinkUp, bool Wait);
int32_t tolva_get_phy_firmware_version_Pesvo(tolva_hw* hw, uint16_t* Version);
uint64_t tolva_get_supported_physical_layer_Pesvo(tolva_hw* hw);
uint32_t tolva_get_media_type_Pesvo(tolva_hw* hw);
int32_t tolva_setup_eee_Pesvo(tolva_hw* hw, bool Enable);
int32_t tolva_set_phy_power_Pesvo(tolva_hw* hw, bool On);
int32_t tolva_enter_lplu_Pesvo(tolva_hw* hw);
int32_t tolva_check_overtemp_Pesvo(tolva_hw* hw);
int32_t tolva_cfg_phy_fc(tolva_hw* hw, tolva_aci_set_phy_cfg_data* Config, uint32_t Mode);
int32_t tolva_setup_fc_Pesvo(tolva_hw* hw);
void tolva_fc_autoneg_Pesvo(tolva_hw* hw);
int32_t tolva_reset_hw_Pesvo(tolva_hw* hw);
