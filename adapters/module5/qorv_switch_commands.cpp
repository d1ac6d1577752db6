// Builders of the switch commands: switch configuration and resources, VSIs, VEBs and
// port virtualizers, MAC-VLAN, VLAN and tag filters, E-tags, control-packet and cloud
// filters, mirror rules, the promiscuous-mode family and messages to virtual functions.
#include <cstring>

#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_common.h"

namespace {

constexpr uint16_t REPLACE_CLOUD_MIN_FW_MAJOR = 6;
constexpr uint16_t PROMISC_RX_ONLY_API_MINOR = 5;  // API 1.5

template <typename T>
void Store(T* out, T value)
{
    if (out != nullptr) {
        *out = value;
    }
}

// ---- VSI ----

void StoreVsiCounts(qorv_vsi_context* context, const qorv_aq_desc& desc)
{
    context->vsis_allocated = desc.params.vsi_completion.vsi_used;
    context->vsis_unallocated = desc.params.vsi_completion.vsi_free;
}

// ---- MAC-VLAN and VLAN lists ----

qorv_status SendMacvlan(qorv_hw* hw, uint16_t opcode, uint16_t seid, qorv_aqc_macvlan_element* list, uint16_t count,
                        qorv_asq_cmd_details* details)
{
    uint16_t size = 0;
    if (hw == nullptr || list == nullptr || count == 0 || !qorv_list_size(count, QORV_MACVLAN_ELEMENT_SIZE, &size)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    desc.params.macvlan.num_addresses = count;
    desc.params.macvlan.seid0 = seid | QORV_AQC_SEID_VALID;
    qorv_mark_buffer(&desc, size, true);
    return qorv_asq_send_command(hw, &desc, list, size, details);
}

qorv_status SendVlan(qorv_hw* hw, uint16_t opcode, uint16_t seid, void* list, uint8_t count,
                     qorv_asq_cmd_details* details)
{
    if (list == nullptr || count == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    const auto size = static_cast<uint16_t>(count * QORV_VLAN_ELEMENT_SIZE);
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    desc.params.macvlan.num_addresses = count;
    desc.params.macvlan.seid0 = seid | QORV_AQC_SEID_VALID;
    qorv_mark_buffer(&desc, size, true, false);
    if (count > QORV_VLAN_LARGE_COUNT) {
        desc.flags |= QORV_AQ_FLAG_LB;
    }
    return qorv_asq_send_command(hw, &desc, list, size, details);
}

// ---- tags ----

qorv_status SendTagCommand(qorv_hw* hw, qorv_aq_desc* desc, uint16_t* tags_used, uint16_t* tags_free,
                           qorv_asq_cmd_details* details)
{
    const qorv_status status = qorv_send_direct(hw, desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        Store(tags_used, desc->params.tag_completion.tags_used);
        Store(tags_free, desc->params.tag_completion.tags_free);
    }
    return status;
}

qorv_status SendEtagCommand(qorv_hw* hw, qorv_aq_desc* desc, void* tags, uint16_t size, uint16_t* used,
                            uint16_t* free_count, qorv_asq_cmd_details* details)
{
    const qorv_status status = qorv_asq_send_command(hw, desc, tags, size, details);
    if (status == QORV_STATUS_SUCCESS) {
        Store(used, desc->params.mcast_etag_completion.mcast_etags_used);
        Store(free_count, desc->params.mcast_etag_completion.mcast_etags_free);
    }
    return status;
}

// ---- cloud filters ----

// A tunnel element's tenant ID is sent 8 bits up; the fix is made in the caller's buffer.
void FixTunnelTenants(uint8_t* filters, uint8_t count, uint16_t element_size)
{
    for (uint32_t index = 0; index < count; index++) {
        uint8_t* element = filters + index * element_size;
        uint16_t flags = 0;
        std::memcpy(&flags, element + QORV_CLOUD_FILTER_FLAGS_OFFSET, sizeof(flags));
        if ((flags & QORV_CLOUD_FILTER_TUNNEL_MASK) >> QORV_CLOUD_FILTER_TUNNEL_SHIFT !=
            QORV_CLOUD_FILTER_TUNNEL_SHIFTED_TENANT) {
            continue;
        }
        uint32_t tenant = 0;
        std::memcpy(&tenant, element + QORV_CLOUD_FILTER_TENANT_OFFSET, sizeof(tenant));
        tenant <<= 8;
        std::memcpy(element + QORV_CLOUD_FILTER_TENANT_OFFSET, &tenant, sizeof(tenant));
    }
}

qorv_status SendCloudFilters(qorv_hw* hw, uint16_t opcode, uint16_t seid, uint8_t* filters, uint8_t count,
                             bool big_buffer, qorv_asq_cmd_details* details)
{
    if (filters == nullptr && count != 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    const uint16_t element_size = big_buffer ? QORV_CLOUD_FILTER_BB_ELEMENT_SIZE : QORV_CLOUD_FILTER_ELEMENT_SIZE;
    const auto size = static_cast<uint16_t>(count * element_size);
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    qorv_mark_buffer(&desc, size, true, false);
    desc.datalen = size;
    desc.params.cloud_filters.num_filters = count;
    desc.params.cloud_filters.seid = seid;
    if (big_buffer) {
        desc.params.cloud_filters.big_buffer_flag = 1;
    }
    FixTunnelTenants(filters, count, element_size);
    return qorv_asq_send_command(hw, &desc, filters, size, details);
}

// ---- mirror rules ----

qorv_status SendMirrorRule(qorv_hw* hw, uint16_t opcode, uint16_t sw_seid, uint16_t rule_type, uint16_t id,
                           uint16_t count, uint16_t* list, qorv_asq_cmd_details* details, uint16_t* rule_id,
                           uint16_t* rules_used, uint16_t* rules_free)
{
    uint16_t size = 0;
    if (!qorv_list_size(count, sizeof(uint16_t), &size)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, opcode);
    qorv_aqc_add_delete_mirror_rule& command = desc.params.mirror_rule;
    command.seid = sw_seid;
    command.rule_type = rule_type & QORV_AQC_MIRROR_RULE_TYPE_MASK;
    command.num_entries = count;
    command.destination = id;
    if (list != nullptr && count != 0) {
        qorv_mark_buffer(&desc, size, true);
    } else {
        size = 0;
    }
    const qorv_status status = qorv_asq_send_command(hw, &desc, size != 0 ? list : nullptr, size, details);
    // The counts come back also when the firmware is out of rules.
    if (status == QORV_STATUS_SUCCESS || hw->aq.asq_last_status == QORV_AQ_RC_ENOSPC) {
        Store(rule_id, desc.params.mirror_rule_completion.rule_id);
        Store(rules_used, desc.params.mirror_rule_completion.mirror_rules_used);
        Store(rules_free, desc.params.mirror_rule_completion.mirror_rules_free);
    }
    return status;
}

// ---- promiscuous modes ----

qorv_status SendPromiscuous(qorv_hw* hw, uint16_t seid, uint16_t flags, uint16_t valid_flags, uint16_t vlan_tag,
                            qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_vsi_promiscuous_modes);
    desc.params.promiscuous.promiscuous_flags = flags;
    desc.params.promiscuous.valid_flags = valid_flags;
    desc.params.promiscuous.seid = seid;
    desc.params.promiscuous.vlan_tag = vlan_tag;
    return qorv_send_direct(hw, &desc, details);
}

// One mode bit: set or cleared, always marked valid.
qorv_status SendPromiscuousBit(qorv_hw* hw, uint16_t seid, uint16_t bit, bool set, uint16_t vlan_tag,
                               qorv_asq_cmd_details* details)
{
    return SendPromiscuous(hw, seid, set ? bit : 0, bit, vlan_tag, details);
}

// The unicast form: the receive-only variant exists from API 1.5.
qorv_status SendUnicastPromiscuous(qorv_hw* hw, uint16_t seid, bool set, bool rx_only, uint16_t vlan_tag,
                                   qorv_asq_cmd_details* details)
{
    const bool has_rx_only = qorv_api_at_least(hw, 1, PROMISC_RX_ONLY_API_MINOR);
    uint16_t flags = set ? QORV_AQC_SET_VSI_PROMISC_UNICAST : 0;
    if (set && rx_only && has_rx_only) {
        flags |= QORV_AQC_SET_VSI_PROMISC_RX_ONLY;
    }
    uint16_t valid = QORV_AQC_SET_VSI_PROMISC_UNICAST;
    if (has_rx_only) {
        valid |= QORV_AQC_SET_VSI_PROMISC_RX_ONLY;
    }
    return SendPromiscuous(hw, seid, flags, valid, vlan_tag, details);
}

uint16_t VlanTag(uint16_t vid) { return static_cast<uint16_t>(vid | QORV_AQC_SET_VSI_VLAN_VALID); }

}  // namespace

// ======================================================================== switch

qorv_status qorv_aq_get_switch_config(qorv_hw* hw, void* buffer, uint16_t size, uint16_t* start_seid,
                                      qorv_asq_cmd_details* details)
{
    if (start_seid == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_switch_config);
    qorv_mark_buffer(&desc, size, false);
    desc.params.switch_seid.seid = *start_seid;
    const qorv_status status = qorv_asq_send_command(hw, &desc, buffer, size, details);
    *start_seid = desc.params.switch_seid.seid;
    return status;
}

qorv_status qorv_aq_add_statistics(qorv_hw* hw, uint16_t seid, uint16_t vlan, uint16_t* stat_index,
                                   qorv_asq_cmd_details* details)
{
    if (seid == 0 || stat_index == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_add_statistics);
    desc.params.statistics.seid = seid;
    desc.params.statistics.vlan = vlan;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        *stat_index = desc.params.statistics.stat_index;
    }
    return status;
}

qorv_status qorv_aq_remove_statistics(qorv_hw* hw, uint16_t seid, uint16_t vlan, uint16_t stat_index,
                                      qorv_asq_cmd_details* details)
{
    if (seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_remove_statistics);
    desc.params.statistics.seid = seid;
    desc.params.statistics.vlan = vlan;
    desc.params.statistics.stat_index = stat_index;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_set_port_parameters(qorv_hw* hw, uint8_t flags, uint16_t bad_frame_vsi, bool save_bad_packets,
                                        bool pad_short_packets, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_port_parameters);
    uint16_t command_flags = flags;
    if (save_bad_packets) {
        command_flags |= QORV_AQ_SET_P_PARAMS_SAVE_BAD_PACKETS;
    }
    if (pad_short_packets) {
        command_flags |= QORV_AQ_SET_P_PARAMS_PAD_SHORT_PACKETS;
    }
    desc.params.port_parameters.command_flags = command_flags;
    desc.params.port_parameters.bad_frame_vsi = bad_frame_vsi;
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_get_switch_resource_alloc(qorv_hw* hw, uint8_t* num_entries, void* buffer, uint16_t count,
                                              qorv_asq_cmd_details* details)
{
    uint16_t size = 0;
    if (!qorv_list_size(count, QORV_SWITCH_RESOURCE_ENTRY_SIZE, &size)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_switch_resource_alloc);
    qorv_mark_buffer(&desc, size, false);
    const qorv_status status = qorv_asq_send_command(hw, &desc, buffer, size, details);
    if (status == QORV_STATUS_SUCCESS) {
        Store(num_entries, desc.params.resource_alloc.num_entries);
    }
    return status;
}

qorv_status qorv_aq_set_switch_config(qorv_hw* hw, uint16_t flags, uint16_t valid_flags, uint8_t mode,
                                      qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_set_switch_config);
    qorv_aqc_set_switch_config& command = desc.params.switch_config;
    command.flags = flags;
    command.valid_flags = valid_flags;
    command.mode = mode;
    if ((hw->flags & QORV_HW_FLAG_SWITCH_TAGS) != 0) {
        command.switch_tag = hw->switch_tag;
        command.first_tag = hw->first_tag;
        command.second_tag = hw->second_tag;
    }
    return qorv_send_direct(hw, &desc, details);
}

qorv_status qorv_aq_add_vsi(qorv_hw* hw, qorv_vsi_context* context, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_add_vsi);
    desc.params.vsi.uplink_seid = context->uplink_seid;
    desc.params.vsi.connection_type = context->connection_type;
    desc.params.vsi.vf_id = context->vf_num;
    desc.params.vsi.vsi_flags = context->flags;
    qorv_mark_buffer(&desc, QORV_VSI_PROPERTIES_SIZE, true);
    const qorv_status status = qorv_asq_send_command(hw, &desc, context->info, QORV_VSI_PROPERTIES_SIZE, details);
    if (status == QORV_STATUS_SUCCESS) {
        context->seid = desc.params.vsi_completion.seid;
        context->vsi_number = desc.params.vsi_completion.vsi_number;
        StoreVsiCounts(context, desc);
    }
    return status;
}

qorv_status qorv_aq_update_vsi_params(qorv_hw* hw, qorv_vsi_context* context, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_update_vsi_parameters);
    desc.params.vsi_completion.seid = context->seid;
    qorv_mark_buffer(&desc, QORV_VSI_PROPERTIES_SIZE, true);
    const qorv_status status = qorv_asq_send_command(hw, &desc, context->info, QORV_VSI_PROPERTIES_SIZE, details);
    StoreVsiCounts(context, desc);
    return status;
}

qorv_status qorv_aq_get_vsi_params(qorv_hw* hw, qorv_vsi_context* context, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_vsi_parameters);
    desc.params.vsi_completion.seid = context->seid;
    qorv_mark_buffer(&desc, QORV_VSI_PROPERTIES_SIZE, false);
    const qorv_status status = qorv_asq_send_command(hw, &desc, context->info, QORV_VSI_PROPERTIES_SIZE, details);
    if (status == QORV_STATUS_SUCCESS) {
        context->seid = desc.params.vsi_completion.seid;
        context->vsi_number = desc.params.vsi_completion.vsi_number;
        StoreVsiCounts(context, desc);
    }
    return status;
}

qorv_status qorv_aq_add_pvirt(qorv_hw* hw, uint16_t flags, uint16_t mac_seid, uint16_t vsi_seid, uint16_t* pv_seid,
                              qorv_asq_cmd_details* details)
{
    if (vsi_seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_add_pvirt);
    desc.params.pv.command_flags = flags;
    desc.params.pv.uplink_seid = mac_seid;
    desc.params.pv.connected_seid = vsi_seid;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        Store(pv_seid, desc.params.pv_completion.pv_seid);
    }
    return status;
}

qorv_status qorv_aq_add_veb(qorv_hw* hw, uint16_t uplink_seid, uint16_t downlink_seid, uint8_t enabled_tc,
                            bool default_port, uint16_t* veb_seid, bool enable_stats, qorv_asq_cmd_details* details)
{
    if ((uplink_seid == 0) != (downlink_seid == 0)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_add_veb);
    uint16_t flags = default_port ? QORV_AQC_ADD_VEB_PORT_TYPE_DEFAULT : QORV_AQC_ADD_VEB_PORT_TYPE_DATA;
    if (uplink_seid == 0) {
        flags |= QORV_AQC_ADD_VEB_FLOATING;
    }
    if (!enable_stats) {
        flags |= QORV_AQC_ADD_VEB_ENABLE_DISABLE_STATS;
    }
    desc.params.veb.uplink_seid = uplink_seid;
    desc.params.veb.downlink_seid = downlink_seid;
    desc.params.veb.veb_flags = flags;
    desc.params.veb.enable_tcs = enabled_tc;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        Store(veb_seid, desc.params.veb_completion.veb_seid);
    }
    return status;
}

qorv_status qorv_aq_get_veb_parameters(qorv_hw* hw, uint16_t veb_seid, uint16_t* switch_id, bool* floating,
                                       uint16_t* statistic_index, uint16_t* vebs_used, uint16_t* vebs_free,
                                       qorv_asq_cmd_details* details)
{
    if (veb_seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_get_veb_parameters);
    desc.params.veb_parameters.seid = veb_seid;
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS) {
        const qorv_aqc_get_veb_parameters_completion& reply = desc.params.veb_parameters;
        Store(switch_id, reply.switch_id);
        Store(floating, (reply.veb_flags & QORV_AQC_ADD_VEB_FLOATING) != 0);
        Store(statistic_index, reply.statistic_index);
        Store(vebs_used, reply.vebs_used);
        Store(vebs_free, reply.vebs_free);
    }
    return status;
}

qorv_status qorv_aq_delete_element(qorv_hw* hw, uint16_t seid, qorv_asq_cmd_details* details)
{
    if (seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_delete_element);
    desc.params.seid_only.seid = seid;
    return qorv_send_direct(hw, &desc, details);
}

// ======================================================================== filters

qorv_status qorv_aq_add_macvlan(qorv_hw* hw, uint16_t seid, qorv_aqc_macvlan_element* list, uint16_t count,
                                qorv_asq_cmd_details* details)
{
    if (list != nullptr) {
        for (uint32_t index = 0; index < count; index++) {
            if ((list[index].mac_addr[0] & 0x1) != 0) {
                list[index].flags |= QORV_AQC_MACVLAN_ADD_IGNORE_VLAN_MC;
            }
        }
    }
    return SendMacvlan(hw, qorv_aqc_opc_add_macvlan, seid, list, count, details);
}

qorv_status qorv_aq_remove_macvlan(qorv_hw* hw, uint16_t seid, qorv_aqc_macvlan_element* list, uint16_t count,
                                   qorv_asq_cmd_details* details)
{
    return SendMacvlan(hw, qorv_aqc_opc_remove_macvlan, seid, list, count, details);
}

qorv_status qorv_aq_add_vlan(qorv_hw* hw, uint16_t seid, void* list, uint8_t count, qorv_asq_cmd_details* details)
{
    return SendVlan(hw, qorv_aqc_opc_add_vlan, seid, list, count, details);
}

qorv_status qorv_aq_remove_vlan(qorv_hw* hw, uint16_t seid, void* list, uint8_t count, qorv_asq_cmd_details* details)
{
    return SendVlan(hw, qorv_aqc_opc_remove_vlan, seid, list, count, details);
}

qorv_status qorv_aq_add_tag(qorv_hw* hw, bool direct_to_queue, uint16_t vsi_seid, uint16_t tag, uint16_t queue,
                            uint16_t* tags_used, uint16_t* tags_free, qorv_asq_cmd_details* details)
{
    if (vsi_seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_add_tag);
    if (direct_to_queue) {
        desc.params.add_tag.flags = QORV_AQC_ADD_TAG_FLAG_TO_QUEUE;
    }
    desc.params.add_tag.seid = vsi_seid;
    desc.params.add_tag.tag = tag;
    desc.params.add_tag.queue_number = queue;
    return SendTagCommand(hw, &desc, tags_used, tags_free, details);
}

qorv_status qorv_aq_remove_tag(qorv_hw* hw, uint16_t vsi_seid, uint16_t tag, uint16_t* tags_used, uint16_t* tags_free,
                               qorv_asq_cmd_details* details)
{
    if (vsi_seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_remove_tag);
    desc.params.remove_tag.seid = vsi_seid;
    desc.params.remove_tag.tag = tag;
    return SendTagCommand(hw, &desc, tags_used, tags_free, details);
}

qorv_status qorv_aq_update_tag(qorv_hw* hw, uint16_t vsi_seid, uint16_t old_tag, uint16_t new_tag,
                               uint16_t* tags_used, uint16_t* tags_free, qorv_asq_cmd_details* details)
{
    if (vsi_seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_update_tag);
    desc.params.update_tag.seid = vsi_seid;
    desc.params.update_tag.old_tag = old_tag;
    desc.params.update_tag.new_tag = new_tag;
    return SendTagCommand(hw, &desc, tags_used, tags_free, details);
}

qorv_status qorv_aq_add_mcast_etag(qorv_hw* hw, uint16_t pv_seid, uint16_t etag, uint8_t count, void* tags,
                                   uint16_t* used, uint16_t* free_count, qorv_asq_cmd_details* details)
{
    if (pv_seid == 0 || count == 0 || tags == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    const auto size = static_cast<uint16_t>(count * sizeof(uint16_t));
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_add_multicast_etag);
    desc.params.mcast_etag.pv_seid = pv_seid;
    desc.params.mcast_etag.etag = etag;
    desc.params.mcast_etag.num_unicast_etags = count;
    qorv_mark_buffer(&desc, size, true, false);
    return SendEtagCommand(hw, &desc, tags, size, used, free_count, details);
}

qorv_status qorv_aq_remove_mcast_etag(qorv_hw* hw, uint16_t pv_seid, uint16_t etag, uint16_t* used,
                                      uint16_t* free_count, qorv_asq_cmd_details* details)
{
    if (pv_seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_remove_multicast_etag);
    desc.params.mcast_etag.pv_seid = pv_seid;
    desc.params.mcast_etag.etag = etag;
    return SendEtagCommand(hw, &desc, nullptr, 0, used, free_count, details);
}

qorv_status qorv_aq_add_rem_control_packet_filter(qorv_hw* hw, const uint8_t* mac, uint16_t ethertype, uint16_t flags,
                                                  uint16_t vsi_seid, uint16_t queue, bool is_add,
                                                  qorv_control_filter_stats* stats, qorv_asq_cmd_details* details)
{
    if (vsi_seid == 0) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, is_add ? qorv_aqc_opc_add_control_packet_filter
                                                    : qorv_aqc_opc_remove_control_packet_filter);
    qorv_aqc_add_remove_control_packet_filter& command = desc.params.control_filter;
    if (mac != nullptr) {
        std::memcpy(command.mac, mac, sizeof(command.mac));
    }
    command.etype = ethertype;
    command.flags = flags;
    command.seid = vsi_seid;
    if (is_add) {
        command.queue = queue;
    }
    const qorv_status status = qorv_send_direct(hw, &desc, details);
    if (status == QORV_STATUS_SUCCESS && stats != nullptr) {
        std::memcpy(stats, desc.params.raw, sizeof(*stats));
    }
    return status;
}

qorv_status qorv_aq_add_cloud_filters(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                      qorv_asq_cmd_details* details)
{
    return SendCloudFilters(hw, qorv_aqc_opc_add_cloud_filters, seid, filters, count, false, details);
}

qorv_status qorv_aq_remove_cloud_filters(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                         qorv_asq_cmd_details* details)
{
    return SendCloudFilters(hw, qorv_aqc_opc_remove_cloud_filters, seid, filters, count, false, details);
}

qorv_status qorv_aq_add_cloud_filters_bb(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                         qorv_asq_cmd_details* details)
{
    return SendCloudFilters(hw, qorv_aqc_opc_add_cloud_filters, seid, filters, count, true, details);
}

qorv_status qorv_aq_remove_cloud_filters_bb(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                            qorv_asq_cmd_details* details)
{
    return SendCloudFilters(hw, qorv_aqc_opc_remove_cloud_filters, seid, filters, count, true, details);
}

qorv_status qorv_aq_replace_cloud_filters(qorv_hw* hw, const qorv_aqc_replace_cloud_filters* command, uint8_t* buffer,
                                          qorv_asq_cmd_details* details)
{
    if (command == nullptr || buffer == nullptr) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    if (hw->mac_type == QORV_MAC_RUPSI) {
        return QORV_STATUS_DEVICE_NOT_SUPPORTED;
    }
    if (hw->aq.fw_maj_ver < REPLACE_CLOUD_MIN_FW_MAJOR) {
        return QORV_STATUS_NOT_SUPPORTED;
    }
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_replace_cloud_filters);
    qorv_mark_buffer(&desc, QORV_REPLACE_CLOUD_FILTERS_SENT, true);
    desc.datalen = QORV_REPLACE_CLOUD_FILTERS_SENT;
    desc.params.replace_cloud.old_filter_type = command->old_filter_type;
    desc.params.replace_cloud.tr_bit = command->tr_bit;
    const qorv_status status =
        qorv_asq_send_command(hw, &desc, buffer, QORV_REPLACE_CLOUD_FILTERS_SENT, details);
    std::memcpy(buffer + QORV_REPLACE_CLOUD_FILTERS_SENT, buffer, QORV_REPLACE_CLOUD_FILTERS_SENT);
    return status;
}

qorv_status qorv_aq_add_mirrorrule(qorv_hw* hw, uint16_t sw_seid, uint16_t rule_type, uint16_t dest_vsi,
                                   uint16_t count, uint16_t* list, qorv_asq_cmd_details* details, uint16_t* rule_id,
                                   uint16_t* rules_used, uint16_t* rules_free)
{
    const bool whole_port =
        rule_type == QORV_AQC_MIRROR_RULE_TYPE_ALL_INGRESS || rule_type == QORV_AQC_MIRROR_RULE_TYPE_ALL_EGRESS;
    if (!whole_port && (count == 0 || list == nullptr)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    return SendMirrorRule(hw, qorv_aqc_opc_add_mirror_rule, sw_seid, rule_type, dest_vsi, count, list, details,
                          rule_id, rules_used, rules_free);
}

qorv_status qorv_aq_delete_mirrorrule(qorv_hw* hw, uint16_t sw_seid, uint16_t rule_type, uint16_t rule_id,
                                      uint16_t count, uint16_t* list, qorv_asq_cmd_details* details,
                                      uint16_t* rules_used, uint16_t* rules_free)
{
    if (rule_type == QORV_AQC_MIRROR_RULE_TYPE_VLAN && (count == 0 || list == nullptr)) {
        return QORV_STATUS_INVALID_PARAMETER;
    }
    return SendMirrorRule(hw, qorv_aqc_opc_delete_mirror_rule, sw_seid, rule_type, rule_id, count, list, details,
                          nullptr, rules_used, rules_free);
}

// ======================================================================== promiscuous modes

qorv_status qorv_aq_set_default_vsi(qorv_hw* hw, uint16_t seid, qorv_asq_cmd_details* details)
{
    return SendPromiscuousBit(hw, seid, QORV_AQC_SET_VSI_DEFAULT, true, 0, details);
}

qorv_status qorv_aq_clear_default_vsi(qorv_hw* hw, uint16_t seid, qorv_asq_cmd_details* details)
{
    return SendPromiscuousBit(hw, seid, QORV_AQC_SET_VSI_DEFAULT, false, 0, details);
}

qorv_status qorv_aq_set_vsi_unicast_promiscuous(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details,
                                                bool rx_only)
{
    return SendUnicastPromiscuous(hw, seid, set, rx_only, 0, details);
}

qorv_status qorv_aq_set_vsi_multicast_promiscuous(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details)
{
    return SendPromiscuousBit(hw, seid, QORV_AQC_SET_VSI_PROMISC_MULTICAST, set, 0, details);
}

qorv_status qorv_aq_set_vsi_full_promiscuous(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details)
{
    constexpr uint16_t all = QORV_AQC_SET_VSI_PROMISC_UNICAST | QORV_AQC_SET_VSI_PROMISC_MULTICAST |
                             QORV_AQC_SET_VSI_PROMISC_BROADCAST;
    return SendPromiscuousBit(hw, seid, all, set, 0, details);
}

qorv_status qorv_aq_set_vsi_mc_promisc_on_vlan(qorv_hw* hw, uint16_t seid, bool enable, uint16_t vid,
                                               qorv_asq_cmd_details* details)
{
    return SendPromiscuousBit(hw, seid, QORV_AQC_SET_VSI_PROMISC_MULTICAST, enable, VlanTag(vid), details);
}

qorv_status qorv_aq_set_vsi_uc_promisc_on_vlan(qorv_hw* hw, uint16_t seid, bool enable, uint16_t vid,
                                               qorv_asq_cmd_details* details)
{
    return SendUnicastPromiscuous(hw, seid, enable, false, VlanTag(vid), details);
}

qorv_status qorv_aq_set_vsi_bc_promisc_on_vlan(qorv_hw* hw, uint16_t seid, bool enable, uint16_t vid,
                                               qorv_asq_cmd_details* details)
{
    return SendPromiscuousBit(hw, seid, QORV_AQC_SET_VSI_PROMISC_BROADCAST, enable, VlanTag(vid), details);
}

qorv_status qorv_aq_set_vsi_broadcast(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details)
{
    return SendPromiscuousBit(hw, seid, QORV_AQC_SET_VSI_PROMISC_BROADCAST, set, 0, details);
}

qorv_status qorv_aq_set_vsi_vlan_promisc(qorv_hw* hw, uint16_t seid, bool enable, qorv_asq_cmd_details* details)
{
    return SendPromiscuousBit(hw, seid, QORV_AQC_SET_VSI_PROMISC_VLAN, enable, 0, details);
}

// ======================================================================== messages to VFs

qorv_status qorv_aq_send_msg_to_vf(qorv_hw* hw, uint16_t vf_id, uint32_t v_opcode, uint32_t v_retval, uint8_t* message,
                                   uint16_t length, qorv_asq_cmd_details* details)
{
    qorv_aq_desc desc;
    qorv_fill_default_direct_cmd_desc(&desc, qorv_aqc_opc_send_msg_to_vf);
    desc.params.msg_to_vf.id = vf_id;
    desc.cookie_high = v_opcode;
    desc.cookie_low = v_retval;
    const bool with_message = message != nullptr && length != 0;
    if (with_message) {
        qorv_mark_buffer(&desc, length, true);
        desc.datalen = length;
    }
    return qorv_asq_send_command(hw, &desc, with_message ? message : nullptr, with_message ? length : 0, details);
}
