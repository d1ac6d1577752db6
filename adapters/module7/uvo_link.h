// Link, PHY and port commands of the `uvo` layer: link information and PHY abilities of a
// port, PHY and MAC configuration, flow control, autonegotiation restart, MAC addresses,
// port parameters, identification LED, loopback and external-PHY control, port options,
// the link-override words, speed and media type from PHY types, and the firmware-API
// version tests that gate some of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adapters/module7/uvo_type.h"

// ---- descriptor parameters by wire offset (bytes 16-31 of the descriptor) ----
inline void uvo_desc_put8(uvo_aq_desc* desc, size_t offset, uint8_t value) { *uvo_desc_byte(desc, offset) = value; }
inline void uvo_desc_put16(uvo_aq_desc* desc, size_t offset, uint16_t value)
{
    std::memcpy(uvo_desc_byte(desc, offset), &value, sizeof(value));
}
inline void uvo_desc_put32(uvo_aq_desc* desc, size_t offset, uint32_t value)
{
    std::memcpy(uvo_desc_byte(desc, offset), &value, sizeof(value));
}
inline uint8_t uvo_desc_get8(const uvo_aq_desc* desc, size_t offset) { return uvo_desc_byte(desc, offset); }
inline uint16_t uvo_desc_get16(const uvo_aq_desc* desc, size_t offset)
{
    uint16_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(desc) + offset, sizeof(value));
    return value;
}
inline uint32_t uvo_desc_get32(const uvo_aq_desc* desc, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(desc) + offset, sizeof(value));
    return value;
}

// ---- opcodes ----
constexpr uint16_t uvo_aqc_opc_manage_mac_write = 0x0108;
constexpr uint16_t uvo_aqc_opc_set_port_params = 0x0203;
constexpr uint16_t uvo_aqc_opc_set_phy_cfg = 0x0601;
constexpr uint16_t uvo_aqc_opc_set_mac_cfg = 0x0603;
constexpr uint16_t uvo_aqc_opc_restart_an = 0x0605;
constexpr uint16_t uvo_aqc_opc_set_event_mask = 0x0613;
constexpr uint16_t uvo_aqc_opc_set_mac_lb = 0x0620;
constexpr uint16_t uvo_aqc_opc_set_phy_ctrl = 0x0622;
constexpr uint16_t uvo_aqc_opc_query_0682 = 0x0682;
constexpr uint16_t uvo_aqc_opc_set_port_id_led = 0x06E9;
constexpr uint16_t uvo_aqc_opc_get_port_options = 0x06EA;
constexpr uint16_t uvo_aqc_opc_set_port_option = 0x06EB;

// ---- PHY abilities ----
constexpr uint8_t UVO_AQC_REPORT_TOPO_CAP_NO_MEDIA = 0;
constexpr uint8_t UVO_AQC_REPORT_TOPO_CAP_MEDIA = 2;
constexpr uint8_t UVO_AQC_REPORT_ACTIVE_CFG = 4;
constexpr uint8_t UVO_AQC_REPORT_DFLT_CFG = 8;
constexpr uint8_t UVO_AQC_REPORT_MODE_MASK = 0x0E;
constexpr uint16_t UVO_AQC_GET_PHY_RQM = 0x0001;  // qualified modules asked for

// The 560-byte answer of the PHY-abilities command.
struct uvo_aqc_get_phy_caps_data {
    uint64_t phy_type_low;
    uint64_t phy_type_high;
    uint8_t caps;
    uint8_t low_power_ctrl_an;
    uint16_t eee_cap;
    uint16_t eeer_value;
    uint8_t reserved0[12];
    uint8_t link_fec_options;
    uint8_t module_compliance_enforcement;
    uint8_t extended_compliance_code;
    uint8_t module_type[3];
    uint8_t reserved1[520];
};
static_assert(sizeof(uvo_aqc_get_phy_caps_data) == 560);
static_assert(offsetof(uvo_aqc_get_phy_caps_data, caps) == 16 &&
              offsetof(uvo_aqc_get_phy_caps_data, link_fec_options) == 34 &&
              offsetof(uvo_aqc_get_phy_caps_data, module_type) == 37);

// ---- link status ----
constexpr uint8_t UVO_AQ_LSE_ENA = 3;  // descriptor byte 18: link-status events on
constexpr uint8_t UVO_AQ_LSE_DIS = 2;
constexpr uint16_t UVO_AQC_LINK_STATUS_LEN = 32;
constexpr uint16_t UVO_AQC_LINK_STATUS_LEN_SARTOK = 56;

// The link-status answer (the first 32 bytes are read; MAC type 3 sends 56).
struct uvo_aqc_get_link_status_data {
    uint8_t topo_media_conflict;
    uint8_t link_cfg_err;
    uint8_t link_info;
    uint8_t an_info;
    uint8_t ext_info;
    uint8_t reserved0;
    uint16_t max_frame_size;
    uint8_t cfg;  // bits 0-2 FEC, bits 3-7 pacing
    uint8_t reserved1;
    uint16_t link_speed;
    uint8_t reserved2[4];
    uint64_t phy_type_low;
    uint64_t phy_type_high;
    uint8_t reserved3[24];
};
static_assert(sizeof(uvo_aqc_get_link_status_data) == 56);
static_assert(offsetof(uvo_aqc_get_link_status_data, max_frame_size) == 6 &&
              offsetof(uvo_aqc_get_link_status_data, link_speed) == 10 &&
              offsetof(uvo_aqc_get_link_status_data, phy_type_low) == 16);

// ---- MAC addresses ----
constexpr uint8_t UVO_AQC_MAN_MAC_ADDR_TYPE_LAN = 0;
constexpr uint8_t UVO_AQC_MAN_MAC_READ_VALID = 0x10;   // reply byte 16
constexpr uint16_t UVO_AQC_MAN_MAC_SWITCH_READ = 0x0114;
constexpr uint8_t UVO_AQC_MAN_MAC_WR_PORT_VALID = 0x04;
struct uvo_aqc_manage_mac_read_resp {
    uint8_t lport_num;
    uint8_t addr_type;
    uint8_t mac_addr[6];
};
static_assert(sizeof(uvo_aqc_manage_mac_read_resp) == 8);
constexpr uint16_t UVO_MAC_READ_MIN_BUF = 16;
constexpr uint16_t UVO_MAC_READ_SWITCH_BUF = 176;

// ---- port options ----
constexpr uint8_t UVO_AQC_PORT_OPT_COUNT_M = 0x0F;
constexpr uint8_t UVO_AQC_PORT_OPT_VALID = 0x80;
constexpr uint8_t UVO_AQC_PORT_OPT_MAX = 15;
struct uvo_aqc_get_port_options_elem {
    uint8_t pmd;             // low nibble: PMD count
    uint8_t max_lane_speed;  // low nibble
    uint8_t reserved[6];
};
static_assert(sizeof(uvo_aqc_get_port_options_elem) == 8);

// ---- link override words of the Shadow RAM ----
constexpr uint16_t UVO_SR_LINK_DEFAULT_OVERRIDE_PTR = 0x134;
constexpr uint16_t UVO_SR_PFA_LINK_OVERRIDE_WORDS = 10;
constexpr uint16_t UVO_SR_PFA_LINK_OVERRIDE_OFFSET = 2;
struct uvo_link_default_override_tlv {
    uint8_t options;        // bits 0-5 of word 0
    uint8_t second_options; // bits 8-15 of word 0, masked with 0xC3
    uint16_t phy_config;
    uint64_t phy_type_low;
    uint64_t phy_type_high;
};

// ---- link and PHY ----
int uvo_aq_get_link_info(uvo_port_info* pi, bool ena_lse, uvo_link_status* link, uvo_aq_desc** cd);
int uvo_update_link_info(uvo_port_info* pi);
int uvo_get_link_status(uvo_port_info* pi, bool* link_up);
int uvo_aq_get_phy_caps(uvo_port_info* pi, bool qual_mods, uint8_t report_mode, uvo_aqc_get_phy_caps_data* caps,
                        uvo_aq_desc** cd);
int uvo_aq_set_phy_cfg(uvo_hw* hw, uvo_port_info* pi, uvo_aqc_set_phy_cfg_data* cfg, uvo_aq_desc** cd);
void uvo_copy_phy_caps_to_cfg(uvo_port_info* pi, const uvo_aqc_get_phy_caps_data* caps,
                              uvo_aqc_set_phy_cfg_data* cfg);
// Failure stages of the flow-control update.
constexpr uint8_t UVO_SET_FC_AQ_FAIL_GET = 1;
constexpr uint8_t UVO_SET_FC_AQ_FAIL_SET = 2;
constexpr uint8_t UVO_SET_FC_AQ_FAIL_UPDATE = 3;
int uvo_set_fc(uvo_port_info* pi, uint8_t* aq_failures, bool ena_auto_link_update);

// ---- port commands ----
int uvo_aq_set_mac_cfg(uvo_hw* hw, uint16_t max_frame_size, bool auto_drop, uvo_aq_desc** cd);
int uvo_aq_restart_an(uvo_port_info* pi, bool ena_link, uvo_aq_desc** cd);
int uvo_aq_set_event_mask(uvo_hw* hw, uint8_t lport, uint16_t mask, uvo_aq_desc** cd);
int uvo_aq_set_mac_lb(uvo_hw* hw, bool ena_lpbk, uvo_aq_desc** cd);
int uvo_aq_set_phy_ctrl(uvo_hw* hw, uint8_t lport, uint8_t command, uint8_t phy_index, uvo_aq_desc** cd);
int uvo_aq_set_port_id_led(uvo_port_info* pi, bool stop, uvo_aq_desc** cd);
int uvo_aq_manage_mac_read(uvo_hw* hw, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_aq_manage_mac_write(uvo_hw* hw, const uint8_t* mac_addr, uint8_t lport, uint8_t flags, uvo_aq_desc** cd);
// port_vlan (may be null): a port/VLAN word in, the answered one out on qvlo devices.
int uvo_aq_set_port_params(uvo_port_info* pi, uint16_t vsi_num, uint8_t flags, bool flag_bit1, bool flag_bit2,
                           uint16_t* port_vlan, uvo_aq_desc** cd);
int uvo_aq_get_port_options(uvo_hw* hw, uvo_aqc_get_port_options_elem* options, uint8_t* option_count,
                            uint8_t lport, bool lport_valid, uint8_t* active_option_idx, bool* active_option_valid,
                            uint8_t* pending_option_idx, bool* pending_option_valid);
int uvo_aq_set_port_option(uvo_hw* hw, uint8_t lport, uint8_t lport_valid, uint8_t new_option);
int uvo_aq_query_0682(uvo_hw* hw, uint16_t word, uint16_t high_part, uint8_t low_nibble, uint32_t* out);

int uvo_read_link_override_tlv(uvo_link_default_override_tlv* ldo, uvo_port_info* pi);

// ---- speeds and media ----
uint16_t uvo_get_link_speed_based_on_phy_type(uint64_t phy_type_low, uint64_t phy_type_high);
void uvo_phy_types_for_speeds(uint64_t* phy_type_low, uint64_t* phy_type_high, uint16_t speed_mask);
uint32_t uvo_speed_index_to_mbps(uint32_t index);
uint32_t uvo_get_media_type(uvo_port_info* pi);
// The name of a PHY-type bit ("" past the table).
const char* uvo_phy_type_low_name(uint32_t bit);
const char* uvo_phy_type_high_name(uint32_t bit);

// ---- firmware-API tests ----
bool uvo_fw_supports_lenient_mode(const uvo_hw* hw);
bool uvo_fw_supports_default_phy_mode(const uvo_hw* hw);
bool uvo_fw_api_minor_above_3(const uvo_hw* hw);
bool uvo_fw_api_check_1_7_1(const uvo_hw* hw);
bool uvo_fw_version_check(const uvo_hw* hw);
bool uvo_link_override_enabled(const uvo_link_default_override_tlv* ldo);
