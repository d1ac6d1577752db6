// Link, PHY and port commands of the `uvo` layer: link information and PHY abilities of a
// port, PHY and MAC configuration, flow control, autonegotiation restart, MAC addresses,
// port parameters and options, the identification LED, loopback and PHY control, the
// link-override words, speed and media type from PHY-type bits, and the firmware-API tests.
#include "adapters/module7/uvo_link.h"

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_nvm_image.h"

namespace {

constexpr uint64_t UVO_DBG_LINK = 0x10;
constexpr uint64_t UVO_DBG_PHY = 0x20;
constexpr uint64_t UVO_DBG_INIT = 0x100;

constexpr uint32_t UVO_MAC_SARTOK_MAX_FRAME_REG = 0x1E32A0;
constexpr uint32_t UVO_MAC_MAX_FRAME_REG = 0x1E37E0;
constexpr uint32_t UVO_MAC_SARTOK_PAUSE_REG = 0x1E3320;
constexpr uint32_t UVO_MAC_PAUSE_REG = 0x1E3900;
constexpr uint16_t UVO_AQ_RC_EMODE = 21;  // set-PHY-configuration: the mode is already in place
constexpr uint32_t UVO_LINK_REFRESH_TRIES = 10;
constexpr uint32_t UVO_LINK_REFRESH_DELAY_MS = 100;

constexpr std::array<const char*, 64> phy_type_low_names = {
    "100BASE_TX",        "100M_SGMII",        "1000BASE_T",        "1000BASE_SX",      "1000BASE_LX",
    "1000BASE_KX",       "1G_SGMII",          "2500BASE_T",        "2500BASE_X",       "2500BASE_KX",
    "5GBASE_T",          "5GBASE_KR",         "10GBASE_T",         "10G_SFI_DA",       "10GBASE_SR",
    "10GBASE_LR",        "10GBASE_KR_CR1",    "10G_SFI_AOC_ACC",   "10G_SFI_C2C",      "25GBASE_T",
    "25GBASE_CR",        "25GBASE_CR_S",      "25GBASE_CR1",       "25GBASE_SR",       "25GBASE_LR",
    "25GBASE_KR",        "25GBASE_KR_S",      "25GBASE_KR1",       "25G_AUI_AOC_ACC",  "25G_AUI_C2C",
    "40GBASE_CR4",       "40GBASE_SR4",       "40GBASE_LR4",       "40GBASE_KR4",      "40G_XLAUI_AOC_ACC",
    "40G_XLAUI",         "50GBASE_CR2",       "50GBASE_SR2",       "50GBASE_LR2",      "50GBASE_KR2",
    "50G_LAUI2_AOC_ACC", "50G_LAUI2",         "50G_AUI2_AOC_ACC",  "50G_AUI2",         "50GBASE_CP",
    "50GBASE_SR",        "50GBASE_FR",        "50GBASE_LR",        "50GBASE_KR_PAM4",  "50G_AUI1_AOC_ACC",
    "50G_AUI1",          "100GBASE_CR4",      "100GBASE_SR4",      "100GBASE_LR4",     "100GBASE_KR4",
    "100G_CAUI4_AOC_ACC", "100G_CAUI4",       "100G_AUI4_AOC_ACC", "100G_AUI4",        "100GBASE_CR_PAM4",
    "100GBASE_KR_PAM4",  "100GBASE_CP2",      "100GBASE_SR2",      "100GBASE_DR",
};
constexpr std::array<const char*, 16> phy_type_high_names = {
    "100GBASE_KR2_PAM4", "100G_CAUI2_AOC_ACC", "100G_CAUI2",       "100G_AUI2_AOC_ACC", "100G_AUI2",
    "200G_CR4_PAM4",     "200G_SR4",           "200G_FR4",         "200G_LR4",          "200G_DR4",
    "200G_KR4_PAM4",     "200G_AUI4_AOC_ACC",  "200G_AUI4",        "200G_AUI8_AOC_ACC", "200G_AUI8",
    "400GBASE_FR8",
};

// Speeds by PHY-type bit: the first bit of each run and the run's speed.
struct SpeedRun {
    uint32_t first_bit;
    uint16_t speed;
};
constexpr std::array<SpeedRun, 9> low_speed_runs = {{
    {0, UVO_AQ_LINK_SPEED_100MB},
    {2, UVO_AQ_LINK_SPEED_1000MB},
    {7, UVO_AQ_LINK_SPEED_2500MB},
    {10, UVO_AQ_LINK_SPEED_5GB},
    {12, UVO_AQ_LINK_SPEED_10GB},
    {19, UVO_AQ_LINK_SPEED_25GB},
    {30, UVO_AQ_LINK_SPEED_40GB},
    {36, UVO_AQ_LINK_SPEED_50GB},
    {51, UVO_AQ_LINK_SPEED_100GB},
}};
constexpr std::array<SpeedRun, 3> high_speed_runs = {{
    {0, UVO_AQ_LINK_SPEED_100GB},
    {5, UVO_AQ_LINK_SPEED_200GB},
    {15, UVO_AQ_LINK_SPEED_UNKNOWN},
}};

template <size_t N>
uint16_t SpeedOfBit(const std::array<SpeedRun, N>& runs, uint64_t bit_value)
{
    if (bit_value == 0 || (bit_value & (bit_value - 1)) != 0) {
        return UVO_AQ_LINK_SPEED_UNKNOWN;
    }
    const uint32_t bit = static_cast<uint32_t>(std::countr_zero(bit_value));
    uint16_t speed = UVO_AQ_LINK_SPEED_UNKNOWN;
    for (const SpeedRun& run : runs) {
        if (bit >= run.first_bit) {
            speed = run.speed;
        }
    }
    return speed;
}

constexpr std::array<uint32_t, 12> speed_index_mbps = {10, 100, 1000, 2500, 5000, 10000,
                                                       20000, 25000, 40000, 50000, 100000, 200000};

bool ApiAtLeast(const uvo_hw* hw, uint8_t major, uint8_t minor, uint8_t patch)
{
    return std::tie(hw->api_maj_ver, hw->api_min_ver, hw->api_patch) >= std::tie(major, minor, patch);
}

const char* ReportModePrefix(uint8_t mode)
{
    switch (mode) {
    case UVO_AQC_REPORT_TOPO_CAP_NO_MEDIA:
        return "phy_caps_no_media";
    case UVO_AQC_REPORT_TOPO_CAP_MEDIA:
        return "phy_caps_media";
    case UVO_AQC_REPORT_ACTIVE_CFG:
        return "phy_caps_active";
    case UVO_AQC_REPORT_DFLT_CFG:
        return "phy_caps_default";
    default:
        return "phy_caps_invalid";
    }
}

void DumpPhyCaps(uvo_hw* hw, uint8_t mode, const uvo_aqc_get_phy_caps_data& caps)
{
    const char* prefix = ReportModePrefix(mode);
    uvo_debug(hw, UVO_DBG_LINK, "get phy caps dump\n");
    uvo_debug(hw, UVO_DBG_LINK, "%s: phy_type_low: 0x%016llx\n", prefix,
              static_cast<unsigned long long>(caps.phy_type_low));
    for (uint32_t bit = 0; bit < phy_type_low_names.size(); ++bit) {
        if ((caps.phy_type_low >> bit) & 1) {
            uvo_debug(hw, UVO_DBG_LINK, "%s:   bit(%d): %s\n", prefix, static_cast<int>(bit), phy_type_low_names[bit]);
        }
    }
    uvo_debug(hw, UVO_DBG_LINK, "%s: phy_type_high: 0x%016llx\n", prefix,
              static_cast<unsigned long long>(caps.phy_type_high));
    for (uint32_t bit = 0; bit < phy_type_high_names.size(); ++bit) {
        if ((caps.phy_type_high >> bit) & 1) {
            uvo_debug(hw, UVO_DBG_LINK, "%s:   bit(%d): %s\n", prefix, static_cast<int>(bit), phy_type_high_names[bit]);
        }
    }
    uvo_debug(hw, UVO_DBG_LINK, "%s: report_mode = 0x%x\n", prefix, mode);
    uvo_debug(hw, UVO_DBG_LINK, "%s: caps = 0x%x\n", prefix, caps.caps);
    uvo_debug(hw, UVO_DBG_LINK, "%s: low_power_ctrl_an = 0x%x\n", prefix, caps.low_power_ctrl_an);
    uvo_debug(hw, UVO_DBG_LINK, "%s: eee_cap = 0x%x\n", prefix, caps.eee_cap);
    uvo_debug(hw, UVO_DBG_LINK, "%s: eeer_value = 0x%x\n", prefix, caps.eeer_value);
    uvo_debug(hw, UVO_DBG_LINK, "%s: link_fec_options = 0x%x\n", prefix, caps.link_fec_options);
    uvo_debug(hw, UVO_DBG_LINK, "%s: module_compliance_enforcement = 0x%x\n", prefix,
              caps.module_compliance_enforcement);
    uvo_debug(hw, UVO_DBG_LINK, "%s: extended_compliance_code = 0x%x\n", prefix, caps.extended_compliance_code);
    for (int i = 0; i < 3; ++i) {
        uvo_debug(hw, UVO_DBG_LINK, "%s: module_type[%d] = 0x%x\n", prefix, i, caps.module_type[i]);
    }
}

uint8_t FcModeFromAnInfo(uint8_t an_info)
{
    const bool tx = (an_info & UVO_AQ_LINK_PAUSE_TX) != 0;
    const bool rx = (an_info & UVO_AQ_LINK_PAUSE_RX) != 0;
    return tx && rx ? UVO_FC_FULL : tx ? UVO_FC_TX_PAUSE : rx ? UVO_FC_RX_PAUSE : UVO_FC_NONE;
}

// The 560-byte abilities buffer on the heap (it is large for the stack of every caller).
std::unique_ptr<uvo_aqc_get_phy_caps_data> NewCaps()
{
    return std::unique_ptr<uvo_aqc_get_phy_caps_data>(new (std::nothrow) uvo_aqc_get_phy_caps_data{});
}

}  // namespace

// ---- link information ----

int uvo_aq_get_link_info(uvo_port_info* pi, bool ena_lse, uvo_link_status* link, uvo_aq_desc** cd)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    if (hw->no_link_info == 1) {
        pi->get_link_info = 0;
        return UVO_SUCCESS;
    }
    if (hw->slow_polling) {
        pi->link.phy_type_low = 4;
        pi->link.phy_type_high = 0;
        pi->link.an_info = 0x80;
    } else {
        uvo_aq_desc desc;
        uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_link_status);
        uvo_desc_put8(&desc, 16, pi->lport);
        uvo_desc_put8(&desc, 18, ena_lse ? UVO_AQ_LSE_ENA : UVO_AQ_LSE_DIS);
        uvo_aqc_get_link_status_data data{};
        const uint16_t size = hw->mac_type == UVO_MAC_SARTOK ? UVO_AQC_LINK_STATUS_LEN_SARTOK : UVO_AQC_LINK_STATUS_LEN;
        const int status = uvo_aq_send_cmd(hw, &desc, &data, size, cd);
        if (status != UVO_SUCCESS) {
            return status;
        }
        pi->link_old = pi->link;
        uvo_link_status& li = pi->link;
        li.topo_media_conflict = data.topo_media_conflict;
        li.link_cfg_err = data.link_cfg_err;
        li.link_info = data.link_info;
        li.an_info = data.an_info;
        li.ext_info = data.ext_info;
        li.max_frame_size = data.max_frame_size;
        li.fec_info = data.cfg & 0x07;
        li.pacing = static_cast<uint8_t>(data.cfg >> 3);
        li.link_speed = data.link_speed;
        li.phy_type_low = data.phy_type_low;
        li.phy_type_high = data.phy_type_high;
        li.lse_ena = uvo_desc_get8(&desc, 18) & 0x01;
        pi->fc_current_mode = FcModeFromAnInfo(li.an_info);

        uvo_debug(hw, UVO_DBG_LINK, "get link info\n");
        uvo_debug(hw, UVO_DBG_LINK, "\tlink_speed = 0x%x\n", li.link_speed);
        uvo_debug(hw, UVO_DBG_LINK, "\tphy_type_low = 0x%llx\n", static_cast<unsigned long long>(li.phy_type_low));
        uvo_debug(hw, UVO_DBG_LINK, "\tphy_type_high = 0x%llx\n", static_cast<unsigned long long>(li.phy_type_high));
        uvo_debug(hw, UVO_DBG_LINK, "\tlink_info = 0x%x\n", li.link_info);
        uvo_debug(hw, UVO_DBG_LINK, "\tlink_cfg_err = 0x%x\n", li.link_cfg_err);
        uvo_debug(hw, UVO_DBG_LINK, "\tan_info = 0x%x\n", li.an_info);
        uvo_debug(hw, UVO_DBG_LINK, "\text_info = 0x%x\n", li.ext_info);
        uvo_debug(hw, UVO_DBG_LINK, "\tfec_info = 0x%x\n", li.fec_info);
        uvo_debug(hw, UVO_DBG_LINK, "\tlse_ena = 0x%x\n", li.lse_ena);
        uvo_debug(hw, UVO_DBG_LINK, "\tmax_frame = 0x%x\n", li.max_frame_size);
        uvo_debug(hw, UVO_DBG_LINK, "\tpacing = 0x%x\n", li.pacing);
    }
    if (link != nullptr) {
        *link = pi->link;
    }
    pi->get_link_info = 0;
    return UVO_SUCCESS;
}

int uvo_update_link_info(uvo_port_info* pi)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    int status = uvo_aq_get_link_info(pi, true, nullptr, nullptr);
    if (status != UVO_SUCCESS || (pi->link.link_info & UVO_AQ_MEDIA_AVAILABLE) == 0) {
        return status;
    }
    auto caps = NewCaps();
    if (!caps) {
        return UVO_ERR_NO_MEMORY;
    }
    status = uvo_aq_get_phy_caps(pi, false, UVO_AQC_REPORT_TOPO_CAP_MEDIA, caps.get(), nullptr);
    if (status == UVO_SUCCESS) {
        std::copy(std::begin(caps->module_type), std::end(caps->module_type), pi->module_type);
    }
    return status;
}

int uvo_get_link_status(uvo_port_info* pi, bool* link_up)
{
    if (pi == nullptr || link_up == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (pi->get_link_info) {
        const int status = uvo_update_link_info(pi);
        if (status != UVO_SUCCESS) {
            uvo_debug(pi->hw, UVO_DBG_LINK, "get link status error, status = %d\n", status);
            return status;
        }
    }
    *link_up = (pi->link.link_info & UVO_AQ_LINK_UP) != 0;
    return UVO_SUCCESS;
}

// ---- PHY abilities and configuration ----

int uvo_aq_get_phy_caps(uvo_port_info* pi, bool qual_mods, uint8_t report_mode, uvo_aqc_get_phy_caps_data* caps,
                        uvo_aq_desc** cd)
{
    if (pi == nullptr || caps == nullptr || (report_mode & ~UVO_AQC_REPORT_MODE_MASK) != 0) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    if (report_mode == UVO_AQC_REPORT_DFLT_CFG && !uvo_fw_supports_default_phy_mode(hw)) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_phy_caps);
    if (hw->switch_mode) {
        uvo_desc_put8(&desc, 16, pi->lport);
    }
    uvo_desc_put16(&desc, 18, static_cast<uint16_t>(report_mode | (qual_mods ? UVO_AQC_GET_PHY_RQM : 0)));
    const int status = uvo_aq_send_cmd(hw, &desc, caps, sizeof(*caps), cd);
    DumpPhyCaps(hw, report_mode, *caps);
    if (status == UVO_SUCCESS && report_mode == UVO_AQC_REPORT_TOPO_CAP_MEDIA) {
        pi->media_phy_type_low = caps->phy_type_low;
        pi->media_phy_type_high = caps->phy_type_high;
        std::copy(std::begin(caps->module_type), std::end(caps->module_type), pi->module_type);
        pi->media_type = uvo_get_media_type(pi);
        uvo_debug(hw, UVO_DBG_LINK, "%s: media_type = 0x%x\n", ReportModePrefix(report_mode), pi->media_type);
    }
    return status;
}

int uvo_aq_set_phy_cfg(uvo_hw* hw, uvo_port_info* pi, uvo_aqc_set_phy_cfg_data* cfg, uvo_aq_desc** cd)
{
    if (pi == nullptr || cfg == nullptr) {
        return UVO_ERR_PARAM;
    }
    if (hw->slow_polling) {
        return UVO_SUCCESS;
    }
    if (cfg->caps & UVO_AQ_PHY_CAPS_INVALID) {
        uvo_debug(hw, UVO_DBG_PHY, "Invalid bit is set in uvo_aqc_set_phy_cfg_data->caps : 0x%x\n", cfg->caps);
        cfg->caps = static_cast<uint8_t>(cfg->caps & ~UVO_AQ_PHY_CAPS_INVALID);
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_phy_cfg);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_desc_put8(&desc, 16, pi->lport);
    uvo_aqc_set_phy_cfg_data data = *cfg;
    uvo_debug(hw, UVO_DBG_LINK, "set phy cfg\n");
    uvo_debug(hw, UVO_DBG_LINK, "\tphy_type_low = 0x%llx\n", static_cast<unsigned long long>(data.phy_type_low));
    uvo_debug(hw, UVO_DBG_LINK, "\tphy_type_high = 0x%llx\n", static_cast<unsigned long long>(data.phy_type_high));
    uvo_debug(hw, UVO_DBG_LINK, "\tcaps = 0x%x\n", data.caps);
    uvo_debug(hw, UVO_DBG_LINK, "\tlow_power_ctrl_an = 0x%x\n", data.low_power_ctrl_an);
    uvo_debug(hw, UVO_DBG_LINK, "\teee_cap = 0x%x\n", data.eee_cap);
    uvo_debug(hw, UVO_DBG_LINK, "\teeer_value = 0x%x\n", data.eeer_value);
    uvo_debug(hw, UVO_DBG_LINK, "\tlink_fec_opt = 0x%x\n", data.link_fec_opt);
    const int status = uvo_aq_send_cmd(hw, &desc, &data, sizeof(data), cd);
    if (status != UVO_SUCCESS && hw->adminq.last_send_status != UVO_AQ_RC_EMODE) {
        return status;
    }
    pi->phy_cfg = *cfg;
    return UVO_SUCCESS;
}

void uvo_copy_phy_caps_to_cfg(uvo_port_info* pi, const uvo_aqc_get_phy_caps_data* caps,
                              uvo_aqc_set_phy_cfg_data* cfg)
{
    if (pi == nullptr || caps == nullptr || cfg == nullptr) {
        return;
    }
    *cfg = uvo_aqc_set_phy_cfg_data{};
    cfg->phy_type_low = caps->phy_type_low;
    cfg->phy_type_high = caps->phy_type_high;
    cfg->caps = caps->caps;
    cfg->low_power_ctrl_an = caps->low_power_ctrl_an;
    cfg->eee_cap = caps->eee_cap;
    cfg->eeer_value = caps->eeer_value;
    cfg->link_fec_opt = caps->link_fec_options;
    cfg->module_compliance_enforcement = caps->module_compliance_enforcement;
}

int uvo_set_fc(uvo_port_info* pi, uint8_t* aq_failures, bool ena_auto_link_update)
{
    if (pi == nullptr || aq_failures == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    *aq_failures = 0;
    uvo_hw* hw = pi->hw;
    auto caps = NewCaps();
    if (!caps) {
        *aq_failures = UVO_SET_FC_AQ_FAIL_GET;
        return UVO_ERR_NO_MEMORY;
    }
    int status = uvo_aq_get_phy_caps(pi, false, UVO_AQC_REPORT_ACTIVE_CFG, caps.get(), nullptr);
    if (status != UVO_SUCCESS) {
        *aq_failures = UVO_SET_FC_AQ_FAIL_GET;
        return status;
    }
    uvo_aqc_set_phy_cfg_data cfg{};
    uvo_copy_phy_caps_to_cfg(pi, caps.get(), &cfg);
    constexpr uint8_t pause_bits = UVO_AQ_PHY_ENA_TX_PAUSE_ABILITY | UVO_AQ_PHY_ENA_RX_PAUSE_ABILITY;
    uint8_t pause = 0;
    switch (pi->fc_req_mode) {
    case UVO_FC_FULL:
        pause = pause_bits;
        break;
    case UVO_FC_RX_PAUSE:
        pause = UVO_AQ_PHY_ENA_RX_PAUSE_ABILITY;
        break;
    case UVO_FC_TX_PAUSE:
        pause = UVO_AQ_PHY_ENA_TX_PAUSE_ABILITY;
        break;
    case UVO_FC_AUTO: {
        auto media = NewCaps();
        if (!media) {
            *aq_failures = UVO_SET_FC_AQ_FAIL_GET;
            return UVO_ERR_NO_MEMORY;
        }
        status = uvo_aq_get_phy_caps(pi, false, UVO_AQC_REPORT_TOPO_CAP_MEDIA, media.get(), nullptr);
        if (status != UVO_SUCCESS && status != UVO_ERR_BAD_PTR) {
            *aq_failures = UVO_SET_FC_AQ_FAIL_GET;
            return status;
        }
        if (status == UVO_SUCCESS) {
            pause = media->caps & pause_bits;
        }
        break;
    }
    default:
        break;
    }
    cfg.caps = static_cast<uint8_t>((cfg.caps & ~pause_bits) | pause);
    if (cfg.caps == caps->caps) {
        return UVO_SUCCESS;
    }
    if (ena_auto_link_update) {
        cfg.caps |= UVO_AQ_PHY_ENA_AUTO_LINK_UPDT;
    }
    status = uvo_aq_set_phy_cfg(hw, pi, &cfg, nullptr);
    if (status != UVO_SUCCESS) {
        *aq_failures = UVO_SET_FC_AQ_FAIL_SET;
        return status;
    }
    for (uint32_t attempt = 0; attempt < UVO_LINK_REFRESH_TRIES; ++attempt) {
        status = uvo_update_link_info(pi);
        if (status == UVO_SUCCESS) {
            return UVO_SUCCESS;
        }
        uvo_msec_delay(UVO_LINK_REFRESH_DELAY_MS);
    }
    *aq_failures = UVO_SET_FC_AQ_FAIL_UPDATE;
    return status;
}

// ---- port commands ----

int uvo_aq_set_mac_cfg(uvo_hw* hw, uint16_t max_frame_size, bool auto_drop, uvo_aq_desc** cd)
{
    if (max_frame_size == 0) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_mac_cfg);
    uvo_desc_put16(&desc, 16, max_frame_size);
    if (auto_drop && uvo_fw_api_minor_above_3(hw)) {
        uvo_desc_put8(&desc, 24, 0x01);
    }
    if (!hw->switch_mode) {
        const bool sartok = hw->mac_type == UVO_MAC_SARTOK;
        uvo_desc_put16(&desc, 20,
                       static_cast<uint16_t>(uvo_rd32(hw, sartok ? UVO_MAC_SARTOK_MAX_FRAME_REG : UVO_MAC_MAX_FRAME_REG)));
        uvo_desc_put16(&desc, 22, static_cast<uint16_t>(uvo_rd32(hw, sartok ? UVO_MAC_SARTOK_PAUSE_REG : UVO_MAC_PAUSE_REG)));
    }
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

int uvo_aq_restart_an(uvo_port_info* pi, bool ena_link, uvo_aq_desc** cd)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_restart_an);
    uvo_desc_put8(&desc, 16, pi->lport);
    uvo_desc_put8(&desc, 18, ena_link ? 6 : 2);
    const int status = uvo_aq_send_cmd(pi->hw, &desc, nullptr, 0, cd);
    if (status == UVO_SUCCESS) {
        pi->phy_cfg.caps = static_cast<uint8_t>(ena_link ? pi->phy_cfg.caps | UVO_AQ_PHY_ENA_LINK
                                                         : pi->phy_cfg.caps & ~UVO_AQ_PHY_ENA_LINK);
    }
    return status;
}

int uvo_aq_set_event_mask(uvo_hw* hw, uint8_t lport, uint16_t mask, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_event_mask);
    uvo_desc_put8(&desc, 16, lport);
    uvo_desc_put16(&desc, 24, mask);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

int uvo_aq_set_mac_lb(uvo_hw* hw, bool ena_lpbk, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_mac_lb);
    uvo_desc_put8(&desc, 16, ena_lpbk ? 1 : 0);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

int uvo_aq_set_phy_ctrl(uvo_hw* hw, uint8_t lport, uint8_t command, uint8_t phy_index, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_phy_ctrl);
    uvo_desc_put8(&desc, 16, lport);
    if (hw->switch_mode) {
        uvo_desc_put8(&desc, 17, 1);
    }
    uvo_desc_put8(&desc, 18, phy_index);
    uvo_desc_put8(&desc, 19, command);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

int uvo_aq_set_port_id_led(uvo_port_info* pi, bool stop, uvo_aq_desc** cd)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_port_id_led);
    if (pi->hw->switch_mode) {
        uvo_desc_put8(&desc, 16, pi->lport);
        uvo_desc_put8(&desc, 17, 1);
    }
    uvo_desc_put8(&desc, 18, stop ? 0 : 1);
    return uvo_aq_send_cmd(pi->hw, &desc, nullptr, 0, cd);
}

int uvo_aq_manage_mac_read(uvo_hw* hw, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    if (hw->port_count == 0 || hw->port_info == nullptr) {
        return UVO_ERR_NOT_READY;
    }
    if (buf == nullptr || buf_size < UVO_MAC_READ_MIN_BUF) {
        return UVO_ERR_BUF_TOO_SHORT;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_manage_mac_read);
    if (hw->switch_mode) {
        uvo_desc_put16(&desc, 18, UVO_AQC_MAN_MAC_SWITCH_READ);
    }
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if ((uvo_desc_get8(&desc, 16) & UVO_AQC_MAN_MAC_READ_VALID) == 0) {
        uvo_debug(hw, UVO_DBG_INIT, "got invalid MAC address\n");
        return UVO_ERR_CFG;
    }
    // The firmware's record count is trusted only as far as the buffer holds records.
    const size_t count = std::min<size_t>(uvo_desc_get8(&desc, 20), buf_size / sizeof(uvo_aqc_manage_mac_read_resp));
    const auto* bytes = static_cast<const uint8_t*>(buf);
    for (size_t i = 0; i < count; ++i) {
        uvo_aqc_manage_mac_read_resp record;
        std::memcpy(&record, bytes + i * sizeof(record), sizeof(record));
        if (record.addr_type != UVO_AQC_MAN_MAC_ADDR_TYPE_LAN) {
            continue;
        }
        uvo_port_info* pi = nullptr;
        if (!hw->switch_mode) {
            pi = &hw->port_info[0];
        } else if (record.lport_num < UVO_MAX_PORTS && (hw->port_bitmap & (1u << record.lport_num)) != 0) {
            pi = &hw->port_info[record.lport_num];
        } else {
            continue;
        }
        std::memcpy(pi->mac_addr, record.mac_addr, sizeof(pi->mac_addr));
        std::memcpy(pi->perm_addr, record.mac_addr, sizeof(pi->perm_addr));
        if (!hw->switch_mode) {
            break;
        }
    }
    return UVO_SUCCESS;
}

int uvo_aq_manage_mac_write(uvo_hw* hw, const uint8_t* mac_addr, uint8_t lport, uint8_t flags, uvo_aq_desc** cd)
{
    if (mac_addr == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_manage_mac_write);
    if (hw->switch_mode) {
        uvo_desc_put8(&desc, 16, lport);
        uvo_desc_put8(&desc, 17, flags | UVO_AQC_MAN_MAC_WR_PORT_VALID);
    } else {
        uvo_desc_put8(&desc, 17, flags);
    }
    std::memcpy(uvo_desc_byte(&desc, 18), mac_addr, 6);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
}

int uvo_aq_set_port_params(uvo_port_info* pi, uint16_t vsi_num, uint8_t flags, bool flag_bit1, bool flag_bit2,
                           uint16_t* port_vlan, uvo_aq_desc** cd)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    if (hw->qvlo_mode && ((port_vlan != nullptr && *port_vlan > 0xFF) || ((pi->port_flags >> 2) & 0x3) == 0x1)) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_port_params);
    uvo_desc_put16(&desc, 16, static_cast<uint16_t>(flags | (flag_bit1 ? 0x2 : 0) | (flag_bit2 ? 0x4 : 0)));
    uvo_desc_put16(&desc, 18, vsi_num);
    uvo_desc_put8(&desc, 22, pi->port_state_param | 0x04);
    const bool with_word = hw->qvlo_mode && port_vlan != nullptr;
    if (with_word) {
        uvo_desc_put16(&desc, 20, static_cast<uint16_t>(pi->lport << 8 | *port_vlan | 0x8000));
    }
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, cd);
    if (status == UVO_SUCCESS && with_word) {
        *port_vlan = uvo_desc_get8(&desc, 20);
    }
    return status;
}

int uvo_aq_get_port_options(uvo_hw* hw, uvo_aqc_get_port_options_elem* options, uint8_t* option_count,
                            uint8_t lport, bool lport_valid, uint8_t* active_option_idx, bool* active_option_valid,
                            uint8_t* pending_option_idx, bool* pending_option_valid)
{
    if (options == nullptr || option_count == nullptr || *option_count < UVO_AQC_PORT_OPT_MAX || !lport_valid ||
        active_option_idx == nullptr || active_option_valid == nullptr || pending_option_idx == nullptr ||
        pending_option_valid == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_port_options);
    uvo_desc_put8(&desc, 16, lport);
    uvo_desc_put8(&desc, 17, 1);
    const uint16_t size = static_cast<uint16_t>(*option_count * sizeof(uvo_aqc_get_port_options_elem));
    const int status = uvo_aq_send_cmd(hw, &desc, options, size, nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uint8_t count = uvo_desc_get8(&desc, 18) & UVO_AQC_PORT_OPT_COUNT_M;
    uvo_debug(hw, UVO_DBG_PHY, "options: %x\n", count);
    const uint8_t active = uvo_desc_get8(&desc, 20);
    const uint8_t pending = uvo_desc_get8(&desc, 21);
    *active_option_valid = (active & UVO_AQC_PORT_OPT_VALID) != 0;
    *active_option_idx = active & UVO_AQC_PORT_OPT_COUNT_M;
    uvo_debug(hw, UVO_DBG_PHY, "active idx: %x\n", *active_option_idx);
    *pending_option_valid = (pending & UVO_AQC_PORT_OPT_VALID) != 0;
    *pending_option_idx = pending & UVO_AQC_PORT_OPT_COUNT_M;
    uvo_debug(hw, UVO_DBG_PHY, "pending idx: %x\n", *pending_option_idx);
    if (*active_option_idx >= count || *pending_option_idx >= count) {
        return UVO_ERR_OUT_OF_RANGE;
    }
    *option_count = count;
    for (uint8_t i = 0; i < count; ++i) {
        options[i].pmd &= 0x0F;
        options[i].max_lane_speed &= 0x0F;
        uvo_debug(hw, UVO_DBG_PHY, "pmds: %x max speed: %x\n", options[i].pmd, options[i].max_lane_speed);
    }
    return UVO_SUCCESS;
}

int uvo_aq_set_port_option(uvo_hw* hw, uint8_t lport, uint8_t lport_valid, uint8_t new_option)
{
    if (new_option >= UVO_AQC_PORT_OPT_MAX || lport_valid == 0) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_port_option);
    uvo_desc_put8(&desc, 16, lport);
    uvo_desc_put8(&desc, 17, lport_valid);
    uvo_desc_put8(&desc, 18, new_option);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

int uvo_aq_query_0682(uvo_hw* hw, uint16_t word, uint16_t high_part, uint8_t low_nibble, uint32_t* out)
{
    if (out == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_query_0682);
    desc.flags = static_cast<uint16_t>(desc.flags + 0x1400);
    desc.datalen = 16;
    uvo_desc_put8(&desc, 16, 0);
    uvo_desc_put16(&desc, 18, 0x1129);
    std::array<uint8_t, 16> buf{};
    const uint16_t second = static_cast<uint16_t>(high_part | (low_nibble & 0x0F));
    std::memcpy(&buf[0], &word, sizeof(word));
    std::memcpy(&buf[2], &second, sizeof(second));
    const int status = uvo_aq_send_cmd(hw, &desc, buf.data(), static_cast<uint16_t>(buf.size()), nullptr);
    if (status == UVO_SUCCESS) {
        std::memcpy(out, buf.data(), sizeof(*out));
    }
    return status;
}

// ---- link override ----

int uvo_read_link_override_tlv(uvo_link_default_override_tlv* ldo, uvo_port_info* pi)
{
    if (ldo == nullptr || pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    uint16_t position = 0;
    uint16_t length = 0;
    int status = uvo_get_pfa_module_tlv(hw, &position, &length, UVO_SR_LINK_DEFAULT_OVERRIDE_PTR);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_INIT, "Failed to read link override TLV.\n");
        return status;
    }
    const uint16_t base =
        static_cast<uint16_t>(position + UVO_SR_PFA_LINK_OVERRIDE_OFFSET + pi->lport * UVO_SR_PFA_LINK_OVERRIDE_WORDS);
    uint16_t word = 0;
    if ((status = uvo_read_sr_word(hw, base, &word)) != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_INIT, "Failed to read override link options.\n");
        return status;
    }
    ldo->options = word & 0x3F;
    ldo->second_options = static_cast<uint8_t>((word >> 8) & 0xC3);
    if ((status = uvo_read_sr_word(hw, static_cast<uint16_t>(base + 1), &word)) != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_INIT, "Failed to read override phy config.\n");
        return status;
    }
    ldo->phy_config = word;
    // Two 64-bit PHY-type words, least significant word first.
    uint64_t* types[2] = {&ldo->phy_type_low, &ldo->phy_type_high};
    for (int t = 0; t < 2; ++t) {
        *types[t] = 0;
        for (int i = 0; i < 4; ++i) {
            if ((status = uvo_read_sr_word(hw, static_cast<uint16_t>(base + 2 + 4 * t + i), &word)) != UVO_SUCCESS) {
                uvo_debug(hw, UVO_DBG_INIT, "Failed to read override link options.\n");
                return status;
            }
            *types[t] |= static_cast<uint64_t>(word) << (16 * i);
        }
    }
    return UVO_SUCCESS;
}

// ---- speeds and media ----

uint16_t uvo_get_link_speed_based_on_phy_type(uint64_t phy_type_low, uint64_t phy_type_high)
{
    const uint16_t low = phy_type_low != 0 ? SpeedOfBit(low_speed_runs, phy_type_low) : UVO_AQ_LINK_SPEED_UNKNOWN;
    const uint16_t high = phy_type_high != 0 ? SpeedOfBit(high_speed_runs, phy_type_high) : UVO_AQ_LINK_SPEED_UNKNOWN;
    const bool have_low = low != UVO_AQ_LINK_SPEED_UNKNOWN;
    const bool have_high = high != UVO_AQ_LINK_SPEED_UNKNOWN;
    if (have_low == have_high) {
        return UVO_AQ_LINK_SPEED_UNKNOWN;
    }
    return have_low ? low : high;
}

void uvo_phy_types_for_speeds(uint64_t* phy_type_low, uint64_t* phy_type_high, uint16_t speed_mask)
{
    if (phy_type_low == nullptr || phy_type_high == nullptr) {
        return;
    }
    for (uint32_t bit = 0; bit < 64; ++bit) {
        if (uvo_get_link_speed_based_on_phy_type(1ull << bit, 0) & speed_mask) {
            *phy_type_low |= 1ull << bit;
        }
    }
    for (uint32_t bit = 0; bit < 16; ++bit) {
        if (uvo_get_link_speed_based_on_phy_type(0, 1ull << bit) & speed_mask) {
            *phy_type_high |= 1ull << bit;
        }
    }
}

uint32_t uvo_speed_index_to_mbps(uint32_t index) { return index < speed_index_mbps.size() ? speed_index_mbps[index] : 0; }

uint32_t uvo_get_media_type(uvo_port_info* pi)
{
    if (pi == nullptr || (pi->link.link_info & UVO_AQ_MEDIA_AVAILABLE) == 0) {
        return UVO_MEDIA_UNKNOWN;
    }
    const uint64_t L = pi->media_phy_type_low;
    const uint64_t H = pi->media_phy_type_high;
    // Masks of the PHY-type groups that decide the media.
    constexpr uint64_t baset_low = 0x81485;
    constexpr uint64_t backplane_low = 0x104100820E010A20;
    constexpr uint64_t backplane_high = 0x401;
    constexpr uint64_t rule4_low = 0xC030E0618180C018;
    constexpr uint64_t rule4_high = 0x83C0;
    constexpr uint64_t k_low = 0x282050410020000;
    constexpr uint64_t k_high = 0x280A;
    constexpr uint64_t a_low = 0x5040A0820040142;
    constexpr uint64_t a_high = 0x5014;
    constexpr uint64_t aui_low = 0x2808101040702000;
    constexpr uint64_t aui_high = 0x20;

    if ((L & baset_low) != 0 && (L & ~baset_low) == 0 && H == 0) {
        return 3;
    }
    if ((L & backplane_low) != 0 || (H & backplane_high) != 0) {
        return 4;
    }
    if (((L & rule4_low) != 0 || (H & rule4_high) != 0) &&
        (((L & ~rule4_low) == 0 && (H & ~rule4_high) == 0) || (L & k_low) != 0 || (H & a_high) != 0)) {
        return 2;
    }
    const bool A = (H & a_high) == 0 && (L & a_low) == 0;
    const bool B = (L & ~k_low) == 0 && (H & ~k_high) == 0;
    const bool K = (L & k_low) != 0 || (H & k_high) != 0;
    if ((L & aui_low) != 0 || (H & aui_high) != 0) {
        if (((L & ~aui_low) != 0 || (H & ~aui_high) != 0) && A) {
            if (!K) {
                return 1;
            }
            if (B) {
                return 6;
            }
        } else {
            return 5;
        }
    } else if (K && B) {
        return 6;
    }
    return (A || (H & ~a_high) != 0 || (L & ~a_low) != 0) ? 1 : 6;
}

const char* uvo_phy_type_low_name(uint32_t bit) { return bit < phy_type_low_names.size() ? phy_type_low_names[bit] : ""; }
const char* uvo_phy_type_high_name(uint32_t bit)
{
    return bit < phy_type_high_names.size() ? phy_type_high_names[bit] : "";
}

// ---- firmware-API tests ----

bool uvo_fw_supports_lenient_mode(const uvo_hw* hw) { return ApiAtLeast(hw, 1, 5, 2); }
bool uvo_fw_supports_default_phy_mode(const uvo_hw* hw) { return ApiAtLeast(hw, 1, 7, 3); }
bool uvo_fw_api_minor_above_3(const uvo_hw* hw) { return hw->api_maj_ver != 0 && hw->api_min_ver > 3; }
bool uvo_fw_api_check_1_7_1(const uvo_hw* hw)
{
    return (hw->mac_type == UVO_MAC_SARVEL || hw->mac_type == UVO_MAC_GEN4) && ApiAtLeast(hw, 1, 7, 1);
}
bool uvo_fw_version_check(const uvo_hw* hw)
{
    const auto version = std::tie(hw->fw_maj_ver, hw->fw_min_ver, hw->fw_patch);
    if (hw->fw_branch == 1) {
        return version >= std::make_tuple(uint8_t{7}, uint8_t{0}, uint8_t{5});
    }
    if (hw->fw_branch == 0) {
        return version >= std::make_tuple(uint8_t{7}, uint8_t{1}, uint8_t{2});
    }
    return false;
}
bool uvo_link_override_enabled(const uvo_link_default_override_tlv* ldo)
{
    return ldo != nullptr && ((ldo->options & 0x10) != 0 || (ldo->second_options & 0x0E) != 0);
}
