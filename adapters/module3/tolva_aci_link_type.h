// What the hardware record of the newest module-3 model keeps of its PHY and link as the
// firmware reports them: the current and previous link information, the refresh request,
// the PHY types seen with media, the last PHY configuration sent and the cached node
// handle of the board's I/O expander, and the firmware-log configuration last set or read.
#pragma once

#include <cstddef>
#include <cstdint>

// The link information of a get-link-info answer.
struct tolva_link_status {
    uint64_t phy_type_low;
    uint64_t phy_type_high;
    uint8_t topo_media_conflict;
    uint16_t max_frame_size;
    uint16_t link_speed;
    uint16_t req_speeds;  // not filled by this system
    uint8_t link_cfg_err;
    uint8_t lse_ena;
    uint8_t link_info;  // bit 0 link up, bit 6 media available
    uint8_t an_info;    // bit 0 autonegotiation completed, bit 5 transmit pause, bit 6 receive pause
    uint8_t ext_info;   // bit 0 PHY temperature alarm
    uint8_t fec_info;
    uint8_t pacing;
    uint8_t module_type[3];
};
static_assert(sizeof(tolva_link_status) == 40);

// The 24-byte buffer of set-PHY-config.
struct tolva_aci_set_phy_cfg_data {
    uint64_t phy_type_low;
    uint64_t phy_type_high;
    uint8_t caps;
    uint8_t low_power_ctrl_an;
    uint16_t eee_cap;
    uint16_t eeer_value;
    uint8_t link_fec_opt;
    uint8_t module_compliance_enforcement;
};
static_assert(sizeof(tolva_aci_set_phy_cfg_data) == 24);
static_assert(offsetof(tolva_aci_set_phy_cfg_data, caps) == 16 && offsetof(tolva_aci_set_phy_cfg_data, eee_cap) == 18);
static_assert(offsetof(tolva_aci_set_phy_cfg_data, eeer_value) == 20 &&
              offsetof(tolva_aci_set_phy_cfg_data, link_fec_opt) == 22);

// One firmware-log module's level.
struct tolva_fwlog_module_entry {
    uint16_t module_id;
    uint8_t log_level;
    uint8_t spare;
};
constexpr uint32_t TOLVA_FWLOG_MODULES = 32;

// A firmware-log configuration: every module's level, the options and the resolution.
struct tolva_fwlog_cfg {
    tolva_fwlog_module_entry module_entries[TOLVA_FWLOG_MODULES];
    uint16_t options;
    uint16_t log_resolution;  // 1 to 128
};

struct tolva_aci_link_part {
    tolva_link_status link_info;
    tolva_link_status link_info_old;
    uint8_t get_link_info;  // the next link-status read fetches the information again
    uint64_t phy_type_low_media;
    uint64_t phy_type_high_media;
    tolva_aci_set_phy_cfg_data last_phy_cfg;
    uint16_t sw_expander_handle;  // 0: not found yet
    uint8_t fw_managed;           // bit 0 of FWSM after the last reset
    tolva_fwlog_cfg fwlog_cfg;    // the last firmware-log configuration set or read
};

