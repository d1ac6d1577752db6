// Builders of the transmit-scheduler commands (bandwidth limits, the buffer forms through
// one builder, port resume, partition bandwidth), the RSS table and key, and UDP tunnels.
#include <algorithm>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"

namespace {

// The scheduler commands that carry a buffer, and which way it goes.
struct TX_SCHED_FORM {
    uint16_t opcode;
    bool to_firmware;
};
constexpr TX_SCHED_FORM TX_SCHED_FORMS[] = {
    {qorv_aqc_opc_configure_vsi_ets_sla_bw_limit, true},
    {qorv_aqc_opc_configure_vsi_tc_bw, true},
    {qorv_aqc_opc_enable_switching_comp_ets, true},
    {qorv_aqc_opc_modify_switching_comp_ets, true},
    {qorv_aqc_opc_disable_switching_comp_ets, true},
    {qorv_aqc_opc_configure_switching_comp_ets_bw_limit, true},
    {qorv_aqc_opc_configure_switching_comp_bw_config, true},
    {qorv_aqc_opc_query_vsi_bw_config, false},
    {qorv_aqc_opc_query_vsi_ets_sla_config, false},
    {qorv_aqc_opc_query_switching_comp_ets_config, false},
    {qorv_aqc_opc_query_port_ets_config, false},
    {qorv_aqc_opc_query_switching_comp_bw_config, false},
};

qorv_status SendBwLimit(qorv_hw* hw, uint16_t opcode, uint16_t seid, uint16_t credit, uint8_t max_credit,
                        qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    desc.params.bw_limit.seid = seid;
    desc.params.bw_limit.credit = credit;
    desc.params.bw_limit.max_credit = max_credit;
    return qorv_send_direct(hw, &desc, details);
}

uint16_t RssVsiId(uint16_t vsi_id)
{
    return static_cast<uint16_t>((vsi_id & QORV_AQC_RSS_VSI_ID_MASK) | QORV_AQC_SEID_VALID);
}

qorv_status GetSetRssLut(qorv_hw* hw, uint16_t vsi_id, bool pf_lut, uint8_t* lut, uint16_t lut_size, bool set)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, set ? qorv_aqc_opc_set_rss_lut : qorv_aqc_opc_get_rss_lut);
    // Both directions mark the table as read by the firmware.
    qorv_mark_buffer(&desc, lut_size, true, false);
    desc.params.rss_lut.vsi_id = RssVsiId(vsi_id);
    if (pf_lut) {
        desc.params.rss_lut.flags = QORV_AQC_RSS_LUT_TABLE_TYPE_PF;
    }
    return qorv_asq_send_command(hw, &desc, lut, lut_size, nullptr);
}

qorv_status GetSetRssKey(qorv_hw* hw, uint16_t vsi_id, void* key, bool set)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, set ? qorv_aqc_opc_set_rss_key : qorv_aqc_opc_get_rss_key);
    qorv_mark_buffer(&desc, QORV_RSS_KEY_SIZE, true, false);
    desc.params.rss_key.vsi_id = RssVsiId(vsi_id);
    return qorv_asq_send_command(hw, &desc, key, QORV_RSS_KEY_SIZE, nullptr);
}

}  // namespace

// ======================================================================== scheduler

qorv_status qorv_aq_config_vsi_bw_limit(qorv_hw* hw, uint16_t seid, uint16_t credit, uint8_t max_credit,
                                        qorv_asq_cmd_details* details)
{
    return SendBwLimit(hw, qorv_aqc_opc_configure_vsi_bw_limit, seid, credit, max_credit, details);
}

qorv_status qorv_aq_config_switch_comp_bw_limit(qorv_hw* hw, uint16_t seid, uint16_t credit, uint8_t max_bw,
                                                qorv_asq_cmd_details* details)
{
    return SendBwLimit(hw, qorv_aqc_opc_configure_switching_comp_bw_limit, seid, credit, max_bw, details);
}

qorv_status qorv_aq_tx_sched_cmd(qorv_hw* hw, uint16_t seid, void* buffer, uint16_t size, uint16_t opcode,
                                 qorv_asq_cmd_details* details)
{
    const auto form = std::find_if(std::begin(TX_SCHED_FORMS), std::end(TX_SCHED_FORMS),
                                   [opcode](const TX_SCHED_FORM& row) { return row.opcode == opcode; });
    if (form == std::end(TX_SCHED_FORMS)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    qorv_mark_buffer(&desc, size, form->to_firmware, false);
    desc.datalen = size;
    desc.params.seid_only.seid = seid;
    return qorv_asq_send_command(hw, &desc, buffer, size, details);
}

qorv_status qorv_aq_config_vsi_ets_sla_bw_limit(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_ETS_SLA_SIZE,
                                qorv_aqc_opc_configure_vsi_ets_sla_bw_limit, details);
}

qorv_status qorv_aq_config_vsi_tc_bw(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_TC_BW_SIZE, qorv_aqc_opc_configure_vsi_tc_bw, details);
}

qorv_status qorv_aq_config_switch_comp_ets_bw_limit(qorv_hw* hw, uint16_t seid, void* data,
                                                    qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_SWITCH_ETS_SIZE,
                                qorv_aqc_opc_configure_switching_comp_ets_bw_limit, details);
}

qorv_status qorv_aq_query_vsi_bw_config(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_VSI_BW_CONFIG_SIZE, qorv_aqc_opc_query_vsi_bw_config,
                                details);
}

qorv_status qorv_aq_query_vsi_ets_sla_config(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_VSI_ETS_SLA_CONFIG_SIZE,
                                qorv_aqc_opc_query_vsi_ets_sla_config, details);
}

qorv_status qorv_aq_query_switch_comp_ets_config(qorv_hw* hw, uint16_t seid, void* data,
                                                 qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_SWITCH_ETS_CONFIG_SIZE,
                                qorv_aqc_opc_query_switching_comp_ets_config, details);
}

qorv_status qorv_aq_query_port_ets_config(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_PORT_ETS_CONFIG_SIZE, qorv_aqc_opc_query_port_ets_config,
                                details);
}

qorv_status qorv_aq_query_switch_comp_bw_config(qorv_hw* hw, uint16_t seid, void* data,
                                                qorv_asq_cmd_details* details)
{
    return qorv_aq_tx_sched_cmd(hw, seid, data, QORV_TX_SCHED_SWITCH_BW_CONFIG_SIZE,
                                qorv_aqc_opc_query_switching_comp_bw_config, details);
}

qorv_status qorv_aq_resume_port_tx(qorv_hw* hw, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_resume_port_tx);
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_configure_partition_bw(qorv_hw* hw, void* data, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_configure_partition_bw);
    qorv_mark_buffer(&desc, QORV_PARTITION_BW_SIZE, true, false);
    desc.datalen = QORV_PARTITION_BW_SIZE;
    return qorv_asq_send_command(hw, &desc, data, QORV_PARTITION_BW_SIZE, details);
}

// ======================================================================== RSS, tunnels

qorv_status qorv_aq_get_rss_lut(qorv_hw* hw, uint16_t vsi_id, bool pf_lut, uint8_t* lut, uint16_t lut_size)
{
    return GetSetRssLut(hw, vsi_id, pf_lut, lut, lut_size, false);
}

qorv_status qorv_aq_set_rss_lut(qorv_hw* hw, uint16_t vsi_id, bool pf_lut, uint8_t* lut, uint16_t lut_size)
{
    return GetSetRssLut(hw, vsi_id, pf_lut, lut, lut_size, true);
}

qorv_status qorv_aq_get_rss_key(qorv_hw* hw, uint16_t vsi_id, void* key) { return GetSetRssKey(hw, vsi_id, key, false); }

qorv_status qorv_aq_set_rss_key(qorv_hw* hw, uint16_t vsi_id, void* key) { return GetSetRssKey(hw, vsi_id, key, true); }

qorv_status qorv_aq_add_udp_tunnel(qorv_hw* hw, uint16_t udp_port, uint8_t protocol, uint8_t* filter_index,
                                   qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_add_udp_tunnel);
    desc.params.udp_tunnel.udp_port = udp_port;
    desc.params.udp_tunnel.protocol_type = protocol;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS && filter_index != nullptr) {
        *filter_index = desc.params.udp_tunnel_completion.index;
    }
    return status;
}

qorv_status qorv_aq_del_udp_tunnel(qorv_hw* hw, uint8_t index, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_del_udp_tunnel);
    desc.params.remove_udp_tunnel.index = index;
    return qorv_send_direct(hw, &desc, details);
}
