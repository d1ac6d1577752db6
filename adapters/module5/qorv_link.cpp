// The `qorv` layer's link commands: the firmware owns the link, so this asks it for the
// link status and PHY abilities, keeps them in `qorv_hw`, and sends the PHY, MAC,
// flow-control, loopback and auto-negotiation commands that change it.
#include "adapters/module5/qorv_link.h"

#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_adminq_cmd.h"
#include "adapters/module5/qorv_osdep.h"

namespace {

// FPGA platform answers without a command.
constexpr uint32_t FPGA_PHY_TYPE = 18;
constexpr uint32_t FPGA_LINK_SPEED = 4;

// Firmware before 4.40 on MAC type 1 reports one PHY type under the wrong number.
constexpr uint32_t PHY_TYPE_MISREPORTED = 14;
constexpr uint32_t PHY_TYPE_REPORTED_AS = 22;

constexpr uint16_t LSE_ENABLE = 3;
constexpr uint16_t LSE_DISABLE = 2;
constexpr uint8_t LSE_IS_ENABLED = 0x01;
constexpr uint8_t LOOPBACK_BITS = 0x07;
constexpr uint8_t CONFIG_FEC_BITS = 0x03;
constexpr uint8_t CONFIG_CRC_ENABLE = 0x04;
constexpr uint8_t CONFIG_PACING_MASK = 0x78;
constexpr uint8_t ABILITIES_FLAG_QUALIFIED = 0x01;
constexpr uint8_t ABILITIES_FLAG_REPORT_INIT = 0x02;
constexpr uint8_t ABILITIES_FW_LINK_MANAGED = 0x10;  // cleared by flow-control changes on newer firmware
constexpr uint8_t PAUSE_BITS = QORV_AQ_PHY_FLAG_PAUSE_TX | QORV_AQ_PHY_FLAG_PAUSE_RX;
constexpr uint32_t EEE_ENABLE_BIT = 0x10000;
constexpr uint8_t MAC_CONFIG_DROP_BLOCKING = 0x80;
constexpr uint16_t MAC_CONFIG_TX_TIMER = 0x7FFF;
constexpr uint8_t RESTART_AN = 0x02;
constexpr uint8_t RESTART_AN_LINK_ENABLE = 0x04;
constexpr uint32_t FC_RETRY_WAIT_MS = 1000;
constexpr uint16_t PXE_MODE_CLEAR = 2;

// Media classes of the PHY types that fix one, and the masks that classify the others
// from the PHY type set, first match first.
struct MEDIA_RANGE {
    uint8_t First;
    uint8_t Last;
    uint32_t Media;
};
constexpr MEDIA_RANGE MEDIA_BY_TYPE[] = {
    {1, 4, QORV_MEDIA_BACKPLANE},  {30, 31, QORV_MEDIA_BACKPLANE}, {10, 11, QORV_MEDIA_DA},
    {22, 24, QORV_MEDIA_DA},       {32, 32, QORV_MEDIA_DA},        {36, 36, QORV_MEDIA_DA},
    {12, 13, QORV_MEDIA_FIBER},    {20, 21, QORV_MEDIA_FIBER},     {25, 28, QORV_MEDIA_FIBER},
    {33, 35, QORV_MEDIA_FIBER},    {17, 19, QORV_MEDIA_COPPER},    {48, 49, QORV_MEDIA_COPPER},
};
struct MEDIA_MASK {
    uint64_t Mask;
    uint32_t Media;
};
constexpr MEDIA_MASK MEDIA_BY_SET[] = {
    {0x0000000C1E300000ull, QORV_MEDIA_FIBER},
    {0x000000C0000E0000ull, QORV_MEDIA_COPPER},
    {0x0000003201C03C00ull, QORV_MEDIA_DA},
    {0x000000014000001Eull, QORV_MEDIA_BACKPLANE},
};

// Flow control from the pause bits of the link's AN information.
uint32_t FlowControlOf(uint8_t an_info)
{
    const bool tx = (an_info & QORV_AQ_LINK_PAUSE_TX) != 0;
    const bool rx = (an_info & QORV_AQ_LINK_PAUSE_RX) != 0;
    return tx && rx ? 3u : tx ? 2u : rx ? 1u : 0u;
}

bool Misreports(const qorv_hw* hw)
{
    return hw->mac_type == QORV_MAC_RUNDAL &&
           (hw->aq.fw_maj_ver <= 3 || (hw->aq.fw_maj_ver == 4 && hw->aq.fw_min_ver < 40));
}

void PrintLink(qorv_hw* hw, const char* name, const qorv_link_status& l)
{
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: phy_type = 0x%x\n", name, l.phy_type);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: media_type = 0x%x\n", name, hw->media_type);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: link_speed = 0x%x\n", name, l.link_speed);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: link_info = 0x%x\n", name, l.link_info);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: an_info = 0x%x\n", name, l.an_info);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: ext_info = 0x%x\n", name, l.ext_info);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: loopback = 0x%x\n", name, l.loopback);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: lse_enable = 0x%x\n", name, l.lse_enable);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: max_frame = 0x%x\n", name, l.max_frame);
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: pacing = 0x%x\n", name, l.pacing);
}




qorv_status AdvertisementCommand(qorv_hw* hw, uint16_t opcode, uint64_t* value, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS && value != nullptr) {
        *value = uint64_t{qorv_get16(qorv_param(desc, 20))} << 32 | qorv_get32(qorv_param(desc, 16));
    }
    return status;
}

}  // namespace

qorv_aq_phy_config qorv_phy_config_from_abilities(const qorv_aq_phy_abilities& a)
{
    qorv_aq_phy_config config{};
    config.phy_type = a.phy_type;
    config.link_speed = a.link_speed;
    config.abilities = a.abilities;
    config.eee_capability = a.eee_capability;
    config.eeer = a.eeer_val;
    config.low_power_ctrl = a.d3_lpan;
    config.phy_type_ext = a.phy_type_ext;
    config.fec_config = a.fec_cfg_curr_mod_ext_info & QORV_AQ_PHY_FEC_MASK;
    return config;
}

uint32_t qorv_media_from_phy_type(uint32_t phy_type, uint64_t phy_type_set)
{
    for (const MEDIA_RANGE& range : MEDIA_BY_TYPE) {
        if (phy_type >= range.First && phy_type <= range.Last) {
            return range.Media;
        }
    }
    // The first mask the set meets decides, unless the set reaches beyond it.
    for (const MEDIA_MASK& mask : MEDIA_BY_SET) {
        if ((phy_type_set & mask.Mask) != 0) {
            return (phy_type_set & ~mask.Mask) != 0 ? QORV_MEDIA_UNKNOWN : mask.Media;
        }
    }
    return QORV_MEDIA_UNKNOWN;
}

qorv_status qorv_aq_get_link_info(qorv_hw* hw, bool enable_lse, qorv_link_status* link, qorv_asq_cmd_details* details)
{
    qorv_trace_entry(__func__);
    if (hw->is_fpga != 0) {
        hw->link_status.phy_type = FPGA_PHY_TYPE;
        hw->media_type = qorv_media_from_phy_type(FPGA_PHY_TYPE, hw->phy_type_set);
        hw->link_status.link_speed = FPGA_LINK_SPEED;
        hw->link_status.an_info = QORV_AQ_FPGA_AN_INFO;
        return QORV_STATUS_SUCCESS;
    }
    qorv_aq_desc desc;
    qorv_status status = QORV_STATUS_SUCCESS;
    for (uint32_t busy = 0;;) {
        qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_link_status);
        qorv_put16(qorv_param(desc, 16), enable_lse ? LSE_ENABLE : LSE_DISABLE);
        status = qorv_send_direct(hw, &desc, details);
        if (status == QORV_STATUS_SUCCESS || hw->aq.asq_last_status != QORV_AQ_RC_EAGAIN) {
            break;
        }
        if (++busy == QORV_LINK_BUSY_TRIES) {
            qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: Link is down.\n", __func__);
            qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: The installed module is corrupted\n", __func__);
            qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: or a module communication error occurred\n", __func__);
            return QORV_STATUS_TIMEOUT;
        }
        qorv_msec_delay(QORV_LINK_BUSY_WAIT_MS);
        qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: Get Link Status - EAGAIN error code received\n", __func__);
    }
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    qorv_debug_print(hw, QORV_DEBUG_LINK, "%s: Get Link Status - connection successful\n", __func__);
    hw->link_status_prev = hw->link_status;
    qorv_link_status& l = hw->link_status;
    l.phy_type = *qorv_param(desc, 18);
    hw->media_type = qorv_media_from_phy_type(l.phy_type, hw->phy_type_set);
    l.link_speed = *qorv_param(desc, 19);
    l.link_info = *qorv_param(desc, 20);
    l.an_info = *qorv_param(desc, 21);
    const uint8_t config = *qorv_param(desc, 26);
    l.fec_info = config & CONFIG_FEC_BITS;
    l.ext_info = *qorv_param(desc, 22);
    l.loopback = *qorv_param(desc, 23) & LOOPBACK_BITS;
    l.max_frame = qorv_get16(qorv_param(desc, 24));
    l.pacing = config & CONFIG_PACING_MASK;
    l.crc_enable = (config & CONFIG_CRC_ENABLE) != 0 ? 1 : 0;
    hw->fc_current_mode = FlowControlOf(l.an_info);
    l.lse_enable = (qorv_get16(qorv_param(desc, 16)) & LSE_IS_ENABLED) != 0 ? 1 : 0;
    if (Misreports(hw) && l.phy_type == PHY_TYPE_MISREPORTED) {
        l.phy_type = PHY_TYPE_REPORTED_AS;
    }
    if ((hw->flags & QORV_HW_FLAG_AQ_PHY_ACCESS) != 0 && hw->mac_type != QORV_MAC_RUPSI) {
        hw->phy_type_set = qorv_get32(qorv_param(desc, 27)) | uint64_t{*qorv_param(desc, 31)} << 32;
    }
    PrintLink(hw, __func__, l);
    if (link != nullptr) {
        *link = l;
    }
    hw->link_refresh = 0;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_aq_get_phy_capabilities(qorv_hw* hw, bool qualified_modules, bool report_init,
                                         qorv_aq_phy_abilities* abilities, qorv_asq_cmd_details* details)
{
    qorv_trace_entry(__func__);
    if (abilities == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_status status = QORV_STATUS_SUCCESS;
    for (uint32_t attempt = 1;; attempt++) {
        qorv_aq_desc desc;
        qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_phy_abilities);
        desc.flags |= QORV_AQ_FLAG_BUF | QORV_AQ_FLAG_LB;
        *qorv_param(desc, 16) = static_cast<uint8_t>((qualified_modules ? ABILITIES_FLAG_QUALIFIED : 0) |
                                                (report_init ? ABILITIES_FLAG_REPORT_INIT : 0));
        status = qorv_asq_send_command(hw, &desc, abilities, QORV_PHY_ABILITIES_SIZE, details);
        if (status == QORV_STATUS_SUCCESS || hw->aq.asq_last_status != QORV_AQ_RC_EAGAIN) {
            break;
        }
        if (attempt == QORV_PHY_ABILITIES_TRIES) {
            return QORV_STATUS_TIMEOUT;
        }
        qorv_msec_delay(QORV_PHY_ABILITIES_WAIT_MS);
    }
    if (status != QORV_STATUS_SUCCESS && hw->aq.asq_last_status == QORV_AQ_RC_ENOENT) {
        return QORV_STATUS_UNKNOWN_PHY;
    }
    if (status != QORV_STATUS_SUCCESS || !report_init) {
        return status;
    }
    if (hw->mac_type == QORV_MAC_RUNDAL && hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver >= 7) {
        return qorv_aq_get_link_info(hw, true, nullptr, nullptr);
    }
    hw->phy_type_set = abilities->phy_type | uint64_t{abilities->phy_type_ext} << 32;
    return status;
}

qorv_status qorv_refresh_phy_abilities(qorv_hw* hw)
{
    qorv_aq_phy_abilities abilities{};
    const qorv_status status =
        qorv_aq_get_phy_capabilities(hw, false, hw->mac_type == QORV_MAC_RUPSI, &abilities, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const uint8_t fec = abilities.fec_cfg_curr_mod_ext_info;
    hw->link_status.req_fec_info = (fec & QORV_AQ_PHY_FEC_AUTO) != 0 ? QORV_AQ_PHY_FEC_REQUESTED
                                                                     : fec & QORV_AQ_PHY_FEC_REQUESTED;
    std::memcpy(hw->link_status.module_type, abilities.module_type, sizeof(abilities.module_type));
    return status;
}

qorv_status qorv_update_link_info(qorv_hw* hw)
{
    const bool was_up = (hw->link_status.link_info & QORV_AQ_LINK_UP) != 0;
    qorv_status status = qorv_aq_get_link_info(hw, true, nullptr, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const uint8_t info = hw->link_status.link_info;
    const bool media = (info & QORV_AQ_MEDIA_AVAILABLE) != 0;
    if ((media && ((info & QORV_AQ_LINK_UP) != 0 || !was_up)) || hw->mac_type == QORV_MAC_RUPSI) {
        status = qorv_refresh_phy_abilities(hw);
    }
    return status;
}

qorv_status qorv_get_link_status(qorv_hw* hw, uint8_t* link_up)
{
    qorv_status status = QORV_STATUS_SUCCESS;
    if (hw->link_refresh != 0) {
        status = qorv_update_link_info(hw);
        if (status != QORV_STATUS_SUCCESS) {
            qorv_debug_print(hw, QORV_DEBUG_LINK, "get link failed: status %d\n", status);
        }
    }
    *link_up = (hw->link_status.link_info & QORV_AQ_LINK_UP) != 0 ? 1 : 0;
    return status;
}

uint32_t qorv_get_link_speed(qorv_hw* hw)
{
    if (hw->link_refresh != 0 && qorv_aq_get_link_info(hw, true, nullptr, nullptr) != QORV_STATUS_SUCCESS) {
        return 0;
    }
    return hw->link_status.link_speed;
}

uint32_t qorv_get_media_type(qorv_hw* hw) { return hw->media_type; }

qorv_status qorv_aq_set_phy_config(qorv_hw* hw, const qorv_aq_phy_config* config, qorv_asq_cmd_details* details)
{
    if (config == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    if (hw->is_fpga != 0) {
        return QORV_STATUS_SUCCESS;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_phy_config);
    std::memcpy(desc.params.raw, config, sizeof(*config));
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_set_fc(qorv_hw* hw, uint8_t* aq_failures, bool atomic_restart)
{
    *aq_failures = 0;
    uint8_t pause = 0;
    switch (hw->fc_requested_mode) {
    case 1: pause = QORV_AQ_PHY_FLAG_PAUSE_RX; break;
    case 2: pause = QORV_AQ_PHY_FLAG_PAUSE_TX; break;
    case 3: pause = PAUSE_BITS; break;
    default: break;
    }
    qorv_aq_phy_abilities abilities{};
    qorv_status status = qorv_aq_get_phy_capabilities(hw, false, false, &abilities, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        *aq_failures |= QORV_SET_FC_AQ_FAIL_GET;
        return status;
    }
    const uint8_t wanted = static_cast<uint8_t>((abilities.abilities & ~PAUSE_BITS) | pause);
    if (wanted != abilities.abilities) {
        qorv_aq_phy_config config = qorv_phy_config_from_abilities(abilities);
        config.abilities = wanted;
        if (atomic_restart) {
            config.abilities |= QORV_AQ_PHY_ENABLE_ATOMIC_LINK;
        }
        if (hw->mac_type == QORV_MAC_RUNDAL && hw->aq.fw_maj_ver > 5) {
            config.abilities &= static_cast<uint8_t>(~ABILITIES_FW_LINK_MANAGED);
        }
        status = qorv_aq_set_phy_config(hw, &config, nullptr);
        if (status != QORV_STATUS_SUCCESS) {
            *aq_failures |= QORV_SET_FC_AQ_FAIL_SET;
        }
    }
    status = qorv_update_link_info(hw);
    if (status != QORV_STATUS_SUCCESS) {
        qorv_msec_delay(FC_RETRY_WAIT_MS);
        status = qorv_update_link_info(hw);
        if (status != QORV_STATUS_SUCCESS) {
            *aq_failures |= QORV_SET_FC_AQ_FAIL_UPDATE;
        }
    }
    return status;
}

qorv_status qorv_aq_set_mac_config(qorv_hw* hw, uint16_t max_frame_size, bool crc_en, uint16_t pacing,
                                   bool drop_blocking, qorv_asq_cmd_details* details)
{
    if (max_frame_size == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_mac_config);
    qorv_put16(qorv_param(desc, 16), max_frame_size);
    uint8_t params = static_cast<uint8_t>((pacing << 3) & CONFIG_PACING_MASK);
    if (crc_en) {
        params |= CONFIG_CRC_ENABLE;
    }
    if (drop_blocking) {
        if ((hw->flags & QORV_HW_FLAG_DROP_MODE) != 0) {
            params |= MAC_CONFIG_DROP_BLOCKING;
        } else {
            qorv_debug_print(hw, QORV_DEBUG_ALL, "This FW api version does not support drop mode.\n");
        }
    }
    *qorv_param(desc, 18) = params;
    qorv_put16(qorv_param(desc, 22), MAC_CONFIG_TX_TIMER);
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_set_link_restart_an(qorv_hw* hw, bool enable_link, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_link_restart_an);
    *qorv_param(desc, 16) = static_cast<uint8_t>(RESTART_AN | (enable_link ? RESTART_AN_LINK_ENABLE : 0));
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_set_phy_int_mask(qorv_hw* hw, uint16_t mask, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_phy_int_mask);
    qorv_put16(qorv_param(desc, 24), mask);
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_get_local_advt_reg(qorv_hw* hw, uint64_t* advt_reg, qorv_asq_cmd_details* details)
{
    return AdvertisementCommand(hw, qorv_aqc_opc_local_advt_reg, advt_reg, details);
}

qorv_status qorv_aq_set_local_advt_reg(qorv_hw* hw, uint64_t advt_reg, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_local_advt_reg);
    qorv_put32(qorv_param(desc, 16), static_cast<uint32_t>(advt_reg));
    qorv_put16(qorv_param(desc, 20), static_cast<uint16_t>(advt_reg >> 32));
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_get_partner_advt(qorv_hw* hw, uint64_t* advt_reg, qorv_asq_cmd_details* details)
{
    return AdvertisementCommand(hw, qorv_aqc_opc_get_partner_advt, advt_reg, details);
}

qorv_status qorv_aq_set_loopback_modes(qorv_hw* hw, uint8_t lb_mode, uint8_t lb_type, uint8_t third,
                                       qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_lb_modes);
    *qorv_param(desc, 16) = lb_mode;
    *qorv_param(desc, 17) = lb_type;
    *qorv_param(desc, 18) = third;
    *qorv_param(desc, 19) = third != 0 ? 1 : 0;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_set_phy_debug(qorv_hw* hw, uint8_t cmd_flags, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_phy_debug);
    *qorv_param(desc, 16) = cmd_flags;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_enable_eee(qorv_hw* hw, bool enable)
{
    qorv_aq_phy_abilities initial{};
    qorv_status status = qorv_aq_get_phy_capabilities(hw, false, true, &initial, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    if (initial.eee_capability == 0) {
        return QORV_STATUS_WRONG_CONFIGURATION;
    }
    qorv_aq_phy_abilities current{};
    status = qorv_aq_get_phy_capabilities(hw, false, false, &current, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    qorv_aq_phy_config config = qorv_phy_config_from_abilities(current);
    config.abilities = static_cast<uint8_t>(current.abilities | QORV_AQ_PHY_ENABLE_ATOMIC_LINK);
    config.eee_capability = enable ? initial.eee_capability : 0;
    config.eeer = enable ? current.eeer_val | EEE_ENABLE_BIT : current.eeer_val & ~EEE_ENABLE_BIT;
    return qorv_aq_set_phy_config(hw, &config, nullptr);
}

qorv_status qorv_aq_clear_pxe_mode(qorv_hw* hw, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_clear_pxe_mode);
    qorv_put16(qorv_param(desc, 16), PXE_MODE_CLEAR);
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    qorv_wr32(hw, QORV_PXE_MODE_REGISTER, 1);
    return status;
}

void qorv_clear_pxe_mode(qorv_hw* hw)
{
    if (hw->is_fpga != 0) {
        qorv_wr32(hw, QORV_PXE_MODE_REGISTER, qorv_rd32(hw, QORV_PXE_MODE_REGISTER) | 1);
    } else if (qorv_check_asq_alive(hw)) {
        qorv_aq_clear_pxe_mode(hw, nullptr);
    }
}
