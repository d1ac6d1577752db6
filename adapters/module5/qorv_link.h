// The `qorv` layer's link commands: link status and its refresh, PHY abilities, the PHY
// and MAC configuration, flow control, loopback, auto-negotiation restart, the
// advertisement registers, EEE and the PXE-mode exit; and the media class by PHY type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module5/qorv_adminq_cmd.h"
#include "adapters/module5/qorv_type.h"

// Little-endian fields of descriptor parameters and buffers.
inline uint16_t qorv_get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t qorv_get32(const uint8_t* at) { return uint32_t{qorv_get16(at)} | uint32_t{qorv_get16(at + 2)} << 16; }
inline void qorv_put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
inline void qorv_put32(uint8_t* at, uint32_t value)
{
    qorv_put16(at, static_cast<uint16_t>(value));
    qorv_put16(at + 2, static_cast<uint16_t>(value >> 16));
}

// A descriptor's parameter bytes by their offset in the descriptor (16-31).
inline uint8_t* qorv_param(qorv_aq_desc& desc, size_t offset) { return desc.params.raw + (offset - 16); }

// ---- opcodes of the PHY and link commands ----
constexpr uint16_t qorv_aqc_opc_clear_pxe_mode = 0x0110;
constexpr uint16_t qorv_aqc_opc_get_phy_abilities = 0x0600;
constexpr uint16_t qorv_aqc_opc_set_phy_config = 0x0601;
constexpr uint16_t qorv_aqc_opc_set_mac_config = 0x0603;
constexpr uint16_t qorv_aqc_opc_set_link_restart_an = 0x0605;
constexpr uint16_t qorv_aqc_opc_get_link_status = 0x0607;
constexpr uint16_t qorv_aqc_opc_set_phy_int_mask = 0x0613;
constexpr uint16_t qorv_aqc_opc_local_advt_reg = 0x0614;  // read and written alike
constexpr uint16_t qorv_aqc_opc_get_partner_advt = 0x0616;
constexpr uint16_t qorv_aqc_opc_set_lb_modes = 0x0618;
constexpr uint16_t qorv_aqc_opc_set_phy_debug = 0x0622;
constexpr uint16_t qorv_aqc_opc_run_phy_activity = 0x0626;
constexpr uint16_t qorv_aqc_opc_set_phy_register = 0x0628;
constexpr uint16_t qorv_aqc_opc_get_phy_register = 0x0629;

// ---- link information bits ----
constexpr uint8_t QORV_AQ_LINK_UP = 0x01;
constexpr uint8_t QORV_AQ_MEDIA_AVAILABLE = 0x40;
constexpr uint8_t QORV_AQ_LINK_PAUSE_TX = 0x20;
constexpr uint8_t QORV_AQ_LINK_PAUSE_RX = 0x40;
constexpr uint8_t QORV_AQ_FPGA_AN_INFO = 0x80;

// ---- abilities byte of the PHY configuration ----
constexpr uint8_t QORV_AQ_PHY_FLAG_PAUSE_TX = 0x01;
constexpr uint8_t QORV_AQ_PHY_FLAG_PAUSE_RX = 0x02;
constexpr uint8_t QORV_AQ_PHY_FLAG_LINK_ENABLED = 0x08;
constexpr uint8_t QORV_AQ_PHY_FLAG_AN = 0x10;
constexpr uint8_t QORV_AQ_PHY_ENABLE_ATOMIC_LINK = 0x20;
constexpr uint8_t QORV_AQ_PHY_FEC_MASK = 0x1F;
constexpr uint8_t QORV_AQ_PHY_FEC_AUTO = 0x10;
constexpr uint8_t QORV_AQ_PHY_FEC_REQUESTED = 0x0C;

// Media classes of `media_type`.
enum qorv_media_type : uint32_t {
    QORV_MEDIA_UNKNOWN = 0,
    QORV_MEDIA_FIBER = 1,
    QORV_MEDIA_COPPER = 2,
    QORV_MEDIA_BACKPLANE = 3,
    QORV_MEDIA_CX4 = 4,  // treated as fiber by the module
    QORV_MEDIA_DA = 5,
};

// The 536-byte buffer of get PHY abilities.
constexpr uint16_t QORV_PHY_ABILITIES_SIZE = 536;
struct qorv_aq_phy_abilities {
    uint32_t phy_type;
    uint8_t link_speed;
    uint8_t abilities;
    uint16_t eee_capability;
    uint32_t eeer_val;
    uint8_t d3_lpan;
    uint8_t phy_type_ext;
    uint8_t fec_cfg_curr_mod_ext_info;
    uint8_t reserved[5];
    uint8_t module_type[3];
    uint8_t qualified_modules[QORV_PHY_ABILITIES_SIZE - 23];
};
static_assert(sizeof(qorv_aq_phy_abilities) == QORV_PHY_ABILITIES_SIZE);
static_assert(offsetof(qorv_aq_phy_abilities, eee_capability) == 6 && offsetof(qorv_aq_phy_abilities, eeer_val) == 8 &&
              offsetof(qorv_aq_phy_abilities, phy_type_ext) == 13 &&
              offsetof(qorv_aq_phy_abilities, fec_cfg_curr_mod_ext_info) == 14 &&
              offsetof(qorv_aq_phy_abilities, module_type) == 20);

// The PHY configuration, bytes 16-31 of set PHY configuration.
struct qorv_aq_phy_config {
    uint32_t phy_type;
    uint8_t link_speed;
    uint8_t abilities;
    uint16_t eee_capability;
    uint32_t eeer;
    uint8_t low_power_ctrl;
    uint8_t phy_type_ext;
    uint8_t fec_config;
    uint8_t reserved;
};
static_assert(sizeof(qorv_aq_phy_config) == 16);
static_assert(offsetof(qorv_aq_phy_config, eeer) == 8 && offsetof(qorv_aq_phy_config, fec_config) == 14);

// ---- waits ----
constexpr uint32_t QORV_LINK_BUSY_TRIES = 50;
constexpr uint32_t QORV_LINK_BUSY_WAIT_MS = 100;
constexpr uint32_t QORV_PHY_ABILITIES_TRIES = 500;
constexpr uint32_t QORV_PHY_ABILITIES_WAIT_MS = 1;

// Flow-control failure bits of `qorv_set_fc`.
constexpr uint8_t QORV_SET_FC_AQ_FAIL_GET = 0x1;
constexpr uint8_t QORV_SET_FC_AQ_FAIL_SET = 0x2;
constexpr uint8_t QORV_SET_FC_AQ_FAIL_UPDATE = 0x4;

constexpr uint32_t QORV_PXE_MODE_REGISTER = 0x0012A500;

// A configuration that keeps what the abilities report (FEC configuration bits 0-4).
qorv_aq_phy_config qorv_phy_config_from_abilities(const qorv_aq_phy_abilities& abilities);
// The media class of a PHY type, with the PHY type set for the types the table leaves open.
uint32_t qorv_media_from_phy_type(uint32_t phy_type, uint64_t phy_type_set);

qorv_status qorv_aq_get_link_info(qorv_hw* hw, bool enable_lse, qorv_link_status* link, qorv_asq_cmd_details* details);
qorv_status qorv_update_link_info(qorv_hw* hw);
qorv_status qorv_get_link_status(qorv_hw* hw, uint8_t* link_up);
uint32_t qorv_get_link_speed(qorv_hw* hw);
uint32_t qorv_get_media_type(qorv_hw* hw);
qorv_status qorv_aq_get_phy_capabilities(qorv_hw* hw, bool qualified_modules, bool report_init,
                                         qorv_aq_phy_abilities* abilities, qorv_asq_cmd_details* details);
qorv_status qorv_refresh_phy_abilities(qorv_hw* hw);
qorv_status qorv_aq_set_phy_config(qorv_hw* hw, const qorv_aq_phy_config* config, qorv_asq_cmd_details* details);
qorv_status qorv_set_fc(qorv_hw* hw, uint8_t* aq_failures, bool atomic_restart);
qorv_status qorv_aq_set_mac_config(qorv_hw* hw, uint16_t max_frame_size, bool crc_en, uint16_t pacing,
                                   bool drop_blocking, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_link_restart_an(qorv_hw* hw, bool enable_link, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_phy_int_mask(qorv_hw* hw, uint16_t mask, qorv_asq_cmd_details* details);
qorv_status qorv_aq_get_local_advt_reg(qorv_hw* hw, uint64_t* advt_reg, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_local_advt_reg(qorv_hw* hw, uint64_t advt_reg, qorv_asq_cmd_details* details);
qorv_status qorv_aq_get_partner_advt(qorv_hw* hw, uint64_t* advt_reg, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_loopback_modes(qorv_hw* hw, uint8_t lb_mode, uint8_t lb_type, uint8_t third,
                                       qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_phy_debug(qorv_hw* hw, uint8_t cmd_flags, qorv_asq_cmd_details* details);
qorv_status qorv_enable_eee(qorv_hw* hw, bool enable);
qorv_status qorv_aq_clear_pxe_mode(qorv_hw* hw, qorv_asq_cmd_details* details);
void qorv_clear_pxe_mode(qorv_hw* hw);
