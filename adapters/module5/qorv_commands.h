// The common admin commands of the `qorv` layer, one builder each: firmware identity and
// registers, MAC addresses and wake-on-LAN, switch elements, filters and promiscuous
// modes, mirror rules, messages to virtual functions, the transmit scheduler, RSS and
// UDP tunnels, the receive-control registers and the PF filter control.
//
// Every builder returns the send's status unless its line says otherwise; response fields
// reach the out-pointers only after a successful send, and -5 refusals send nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module5/qorv_type.h"

// ---- caller-owned records ----
constexpr uint32_t QORV_DRIVER_STRING_MAX = 32;
struct qorv_driver_version {
    uint8_t major_version;
    uint8_t minor_version;
    uint8_t build_version;
    uint8_t subbuild_version;
    uint8_t driver_string[QORV_DRIVER_STRING_MAX];
};

struct qorv_vsi_context {
    uint16_t seid;
    uint16_t uplink_seid;
    uint16_t vsi_number;
    uint16_t vsis_allocated;
    uint16_t vsis_unallocated;
    uint16_t flags;
    uint8_t vf_num;
    uint8_t connection_type;
    uint8_t info[QORV_VSI_PROPERTIES_SIZE];  // the properties block the commands carry
};

// One MAC-VLAN filter element (16 bytes); a multicast address gets
// QORV_AQC_MACVLAN_ADD_IGNORE_VLAN_MC in its flags when added.
struct qorv_aqc_macvlan_element {
    uint8_t mac_addr[6];
    uint16_t vlan_tag;
    uint16_t flags;
    uint16_t queue_number;
    uint8_t reserved[4];
};
static_assert(sizeof(qorv_aqc_macvlan_element) == QORV_MACVLAN_ELEMENT_SIZE);
static_assert(offsetof(qorv_aqc_macvlan_element, flags) == QORV_MACVLAN_FLAGS_OFFSET);

// The four usage counters of a control-packet filter command.
struct qorv_control_filter_stats {
    uint16_t mac_etype_used;
    uint16_t etype_used;
    uint16_t mac_etype_free;
    uint16_t etype_free;
};
static_assert(sizeof(qorv_control_filter_stats) == QORV_CONTROL_FILTER_COMPLETION_SIZE);

struct qorv_filter_control_settings {
    uint32_t pe_filt_num;     // 0-10
    uint32_t pe_cntx_num;     // 0-9
    uint32_t fcoe_filt_num;   // 0-5
    uint32_t fcoe_cntx_num;   // 0-3
    uint32_t hash_lut_size;   // 1: the large table
    uint8_t enable_corvanta;
    uint8_t enable_ethtype;
    uint8_t enable_macvlan;
};

// Sizes of the scheduler, partition and proxy buffers.
constexpr uint16_t QORV_TX_SCHED_ETS_SLA_SIZE = 64;
constexpr uint16_t QORV_TX_SCHED_TC_BW_SIZE = 32;
constexpr uint16_t QORV_TX_SCHED_SWITCH_ETS_SIZE = 64;
constexpr uint16_t QORV_TX_SCHED_VSI_BW_CONFIG_SIZE = 64;
constexpr uint16_t QORV_TX_SCHED_VSI_ETS_SLA_CONFIG_SIZE = 32;
constexpr uint16_t QORV_TX_SCHED_SWITCH_ETS_CONFIG_SIZE = 64;
constexpr uint16_t QORV_TX_SCHED_PORT_ETS_CONFIG_SIZE = 68;
constexpr uint16_t QORV_TX_SCHED_SWITCH_BW_CONFIG_SIZE = 32;
constexpr uint16_t QORV_PARTITION_BW_SIZE = 34;

// ---- firmware identity, PF and registers ----
// With all four of the firmware and API version pointers, API 1.1 on firmware 4.2 or
// later is reported as API 1.2.
qorv_status qorv_aq_get_firmware_version(qorv_hw* hw, uint16_t* fw_major, uint16_t* fw_minor, uint32_t* fw_build,
                                         uint16_t* api_major, uint16_t* api_minor, qorv_asq_cmd_details* details);
// The text sent is the record's leading bytes in 0x01-0x7F, at most 32.
qorv_status qorv_aq_send_driver_version(qorv_hw* hw, const qorv_driver_version* version,
                                        qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_pf_context(qorv_hw* hw, uint8_t pf_id, qorv_asq_cmd_details* details);
qorv_status qorv_aq_debug_read_register(qorv_hw* hw, uint32_t reg, uint64_t* value, qorv_asq_cmd_details* details);
qorv_status qorv_aq_debug_write_register(qorv_hw* hw, uint32_t reg, uint64_t value, qorv_asq_cmd_details* details);
qorv_status qorv_aq_debug_modify_register(qorv_hw* hw, uint32_t reg, uint32_t clear_mask, uint32_t set_mask,
                                          uint32_t* value, qorv_asq_cmd_details* details);
qorv_status qorv_aq_rx_ctl_read_register(qorv_hw* hw, uint32_t reg, uint32_t* value, qorv_asq_cmd_details* details);
qorv_status qorv_aq_rx_ctl_write_register(qorv_hw* hw, uint32_t reg, uint32_t value, qorv_asq_cmd_details* details);

// ---- MAC addresses, wake-on-LAN and proxy ----
// addresses: 24 bytes (the LAN address at 0, the port address at 12).
qorv_status qorv_aq_mac_address_read(qorv_hw* hw, uint16_t* flags, uint8_t* addresses,
                                     qorv_asq_cmd_details* details);
qorv_status qorv_aq_mac_address_write(qorv_hw* hw, uint16_t flags, const uint8_t* mac, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_arp_proxy_config(qorv_hw* hw, void* config, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_ns_proxy_table_entry(qorv_hw* hw, void* entry, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_wol_filter(qorv_hw* hw, uint8_t filter_index, void* filter, bool set_filter, bool no_wol_tco,
                                   bool filter_valid, bool no_wol_tco_valid, qorv_asq_cmd_details* details);
qorv_status qorv_aq_get_wake_event_reason(qorv_hw* hw, uint16_t* reason, qorv_asq_cmd_details* details);
qorv_status qorv_aq_clear_all_wol_filters(qorv_hw* hw, qorv_asq_cmd_details* details);
// The LAN address when the firmware marks it valid; the command's status.
qorv_status qorv_get_port_mac_addr(qorv_hw* hw, uint8_t* mac);
// The port address; -10 when the firmware does not mark it valid.
qorv_status qorv_read_port_mac_addr(qorv_hw* hw, uint8_t* mac);

// ---- switch, VSI, VEB and port virtualizer ----
// The start SEID is the firmware's continuation point, written back in every case.
qorv_status qorv_aq_get_switch_config(qorv_hw* hw, void* buffer, uint16_t size, uint16_t* start_seid,
                                      qorv_asq_cmd_details* details);
qorv_status qorv_aq_add_statistics(qorv_hw* hw, uint16_t seid, uint16_t vlan, uint16_t* stat_index,
                                   qorv_asq_cmd_details* details);
qorv_status qorv_aq_remove_statistics(qorv_hw* hw, uint16_t seid, uint16_t vlan, uint16_t stat_index,
                                      qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_port_parameters(qorv_hw* hw, uint8_t flags, uint16_t bad_frame_vsi, bool save_bad_packets,
                                        bool pad_short_packets, qorv_asq_cmd_details* details);
// count entries of 16 bytes; the firmware's entry count to num_entries.
qorv_status qorv_aq_get_switch_resource_alloc(qorv_hw* hw, uint8_t* num_entries, void* buffer, uint16_t count,
                                              qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_switch_config(qorv_hw* hw, uint16_t flags, uint16_t valid_flags, uint8_t mode,
                                      qorv_asq_cmd_details* details);
qorv_status qorv_aq_add_vsi(qorv_hw* hw, qorv_vsi_context* context, qorv_asq_cmd_details* details);
// The used and free counts reach the context whatever the result.
qorv_status qorv_aq_update_vsi_params(qorv_hw* hw, qorv_vsi_context* context, qorv_asq_cmd_details* details);
qorv_status qorv_aq_get_vsi_params(qorv_hw* hw, qorv_vsi_context* context, qorv_asq_cmd_details* details);
qorv_status qorv_aq_add_pvirt(qorv_hw* hw, uint16_t flags, uint16_t mac_seid, uint16_t vsi_seid, uint16_t* pv_seid,
                              qorv_asq_cmd_details* details);
// Uplink and downlink both zero (a floating VEB) or both set.
qorv_status qorv_aq_add_veb(qorv_hw* hw, uint16_t uplink_seid, uint16_t downlink_seid, uint8_t enabled_tc,
                            bool default_port, uint16_t* veb_seid, bool enable_stats, qorv_asq_cmd_details* details);
qorv_status qorv_aq_get_veb_parameters(qorv_hw* hw, uint16_t veb_seid, uint16_t* switch_id, bool* floating,
                                       uint16_t* statistic_index, uint16_t* vebs_used, uint16_t* vebs_free,
                                       qorv_asq_cmd_details* details);
qorv_status qorv_aq_delete_element(qorv_hw* hw, uint16_t seid, qorv_asq_cmd_details* details);

// ---- filters, promiscuous modes and mirror rules ----
qorv_status qorv_aq_add_macvlan(qorv_hw* hw, uint16_t seid, qorv_aqc_macvlan_element* list, uint16_t count,
                                qorv_asq_cmd_details* details);
qorv_status qorv_aq_remove_macvlan(qorv_hw* hw, uint16_t seid, qorv_aqc_macvlan_element* list, uint16_t count,
                                   qorv_asq_cmd_details* details);
// count elements of 8 bytes.
qorv_status qorv_aq_add_vlan(qorv_hw* hw, uint16_t seid, void* list, uint8_t count, qorv_asq_cmd_details* details);
qorv_status qorv_aq_remove_vlan(qorv_hw* hw, uint16_t seid, void* list, uint8_t count, qorv_asq_cmd_details* details);
qorv_status qorv_aq_add_tag(qorv_hw* hw, bool direct_to_queue, uint16_t vsi_seid, uint16_t tag, uint16_t queue,
                            uint16_t* tags_used, uint16_t* tags_free, qorv_asq_cmd_details* details);
qorv_status qorv_aq_remove_tag(qorv_hw* hw, uint16_t vsi_seid, uint16_t tag, uint16_t* tags_used, uint16_t* tags_free,
                               qorv_asq_cmd_details* details);
qorv_status qorv_aq_update_tag(qorv_hw* hw, uint16_t vsi_seid, uint16_t old_tag, uint16_t new_tag,
                               uint16_t* tags_used, uint16_t* tags_free, qorv_asq_cmd_details* details);
// count unicast E-tags of 2 bytes each.
qorv_status qorv_aq_add_mcast_etag(qorv_hw* hw, uint16_t pv_seid, uint16_t etag, uint8_t count, void* tags,
                                   uint16_t* used, uint16_t* free_count, qorv_asq_cmd_details* details);
qorv_status qorv_aq_remove_mcast_etag(qorv_hw* hw, uint16_t pv_seid, uint16_t etag, uint16_t* used,
                                      uint16_t* free_count, qorv_asq_cmd_details* details);
// mac may be null (no address); the queue goes only with an add.
qorv_status qorv_aq_add_rem_control_packet_filter(qorv_hw* hw, const uint8_t* mac, uint16_t ethertype, uint16_t flags,
                                                  uint16_t vsi_seid, uint16_t queue, bool is_add,
                                                  qorv_control_filter_stats* stats, qorv_asq_cmd_details* details);
// count elements of 64 bytes (128 for the big-buffer forms); tunnel tenant IDs are fixed
// up in the caller's buffer.
qorv_status qorv_aq_add_cloud_filters(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                      qorv_asq_cmd_details* details);
qorv_status qorv_aq_remove_cloud_filters(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                         qorv_asq_cmd_details* details);
qorv_status qorv_aq_add_cloud_filters_bb(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                         qorv_asq_cmd_details* details);
qorv_status qorv_aq_remove_cloud_filters_bb(qorv_hw* hw, uint16_t seid, uint8_t* filters, uint8_t count,
                                            qorv_asq_cmd_details* details);
// buffer: 64 bytes, of which 32 are sent; bytes 32-63 then repeat bytes 0-31.
qorv_status qorv_aq_replace_cloud_filters(qorv_hw* hw, const qorv_aqc_replace_cloud_filters* command, uint8_t* buffer,
                                          qorv_asq_cmd_details* details);
// Rule types 4 and 5 need no list; the others a count and a list of 16-bit entries.
qorv_status qorv_aq_add_mirrorrule(qorv_hw* hw, uint16_t sw_seid, uint16_t rule_type, uint16_t dest_vsi,
                                   uint16_t count, uint16_t* list, qorv_asq_cmd_details* details, uint16_t* rule_id,
                                   uint16_t* rules_used, uint16_t* rules_free);
// Rule type 3 needs a count and a list.
qorv_status qorv_aq_delete_mirrorrule(qorv_hw* hw, uint16_t sw_seid, uint16_t rule_type, uint16_t rule_id,
                                      uint16_t count, uint16_t* list, qorv_asq_cmd_details* details,
                                      uint16_t* rules_used, uint16_t* rules_free);

qorv_status qorv_aq_set_default_vsi(qorv_hw* hw, uint16_t seid, qorv_asq_cmd_details* details);
qorv_status qorv_aq_clear_default_vsi(qorv_hw* hw, uint16_t seid, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_vsi_unicast_promiscuous(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details,
                                                bool rx_only);
qorv_status qorv_aq_set_vsi_multicast_promiscuous(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_vsi_full_promiscuous(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_vsi_mc_promisc_on_vlan(qorv_hw* hw, uint16_t seid, bool enable, uint16_t vid,
                                               qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_vsi_uc_promisc_on_vlan(qorv_hw* hw, uint16_t seid, bool enable, uint16_t vid,
                                               qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_vsi_bc_promisc_on_vlan(qorv_hw* hw, uint16_t seid, bool enable, uint16_t vid,
                                               qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_vsi_broadcast(qorv_hw* hw, uint16_t seid, bool set, qorv_asq_cmd_details* details);
qorv_status qorv_aq_set_vsi_vlan_promisc(qorv_hw* hw, uint16_t seid, bool enable, qorv_asq_cmd_details* details);

// ---- messages to virtual functions ----
qorv_status qorv_aq_send_msg_to_vf(qorv_hw* hw, uint16_t vf_id, uint32_t v_opcode, uint32_t v_retval, uint8_t* message,
                                   uint16_t length, qorv_asq_cmd_details* details);

// ---- transmit scheduler ----
qorv_status qorv_aq_config_vsi_bw_limit(qorv_hw* hw, uint16_t seid, uint16_t credit, uint8_t max_credit,
                                        qorv_asq_cmd_details* details);
qorv_status qorv_aq_config_switch_comp_bw_limit(qorv_hw* hw, uint16_t seid, uint16_t credit, uint8_t max_bw,
                                                qorv_asq_cmd_details* details);
// The buffer forms: -5 for an opcode that is not one of them.
qorv_status qorv_aq_tx_sched_cmd(qorv_hw* hw, uint16_t seid, void* buffer, uint16_t size, uint16_t opcode,
                                 qorv_asq_cmd_details* details);
qorv_status qorv_aq_config_vsi_ets_sla_bw_limit(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details);
qorv_status qorv_aq_config_vsi_tc_bw(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details);
qorv_status qorv_aq_config_switch_comp_ets_bw_limit(qorv_hw* hw, uint16_t seid, void* data,
                                                    qorv_asq_cmd_details* details);
qorv_status qorv_aq_query_vsi_bw_config(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details);
qorv_status qorv_aq_query_vsi_ets_sla_config(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details);
qorv_status qorv_aq_query_switch_comp_ets_config(qorv_hw* hw, uint16_t seid, void* data,
                                                 qorv_asq_cmd_details* details);
qorv_status qorv_aq_query_port_ets_config(qorv_hw* hw, uint16_t seid, void* data, qorv_asq_cmd_details* details);
qorv_status qorv_aq_query_switch_comp_bw_config(qorv_hw* hw, uint16_t seid, void* data,
                                                qorv_asq_cmd_details* details);
qorv_status qorv_aq_resume_port_tx(qorv_hw* hw, qorv_asq_cmd_details* details);
qorv_status qorv_aq_configure_partition_bw(qorv_hw* hw, void* data, qorv_asq_cmd_details* details);

// ---- RSS and tunnels ----
qorv_status qorv_aq_get_rss_lut(qorv_hw* hw, uint16_t vsi_id, bool pf_lut, uint8_t* lut, uint16_t lut_size);
qorv_status qorv_aq_set_rss_lut(qorv_hw* hw, uint16_t vsi_id, bool pf_lut, uint8_t* lut, uint16_t lut_size);
// key: 52 bytes.
qorv_status qorv_aq_get_rss_key(qorv_hw* hw, uint16_t vsi_id, void* key);
qorv_status qorv_aq_set_rss_key(qorv_hw* hw, uint16_t vsi_id, void* key);
qorv_status qorv_aq_add_udp_tunnel(qorv_hw* hw, uint16_t udp_port, uint8_t protocol, uint8_t* filter_index,
                                   qorv_asq_cmd_details* details);
qorv_status qorv_aq_del_udp_tunnel(qorv_hw* hw, uint8_t index, qorv_asq_cmd_details* details);

// ---- receive-control registers and filter control ----
constexpr uint32_t QORV_RX_CTL_TRIES = 6;
constexpr uint32_t QORV_RX_CTL_RETRY_MS = 1;
// Through the firmware where it offers the command (retried while it answers "try
// again"), else, or when the command fails, directly.
uint32_t qorv_read_rx_ctl(qorv_hw* hw, uint32_t reg);
void qorv_write_rx_ctl(qorv_hw* hw, uint32_t reg, uint32_t value);
qorv_status qorv_validate_filter_settings(qorv_hw* hw, const qorv_filter_control_settings* settings);
qorv_status qorv_set_filter_control(qorv_hw* hw, const qorv_filter_control_settings* settings);
void qorv_add_filter_to_drop_tx_flow_control_frames(qorv_hw* hw, uint16_t seid);

// ---- alternate RAM, debug dump, LLDP agent ----
qorv_status qorv_aq_alternate_write(qorv_hw* hw, uint32_t address0, uint32_t value0, uint32_t address1,
                                    uint32_t value1);
// value1 may be null (no second word; its address goes as 0xFFFFFFFF); -5 without value0.
qorv_status qorv_aq_alternate_read(qorv_hw* hw, uint32_t address0, uint32_t* value0, uint32_t address1,
                                   uint32_t* value1);
qorv_status qorv_aq_alternate_write_indirect(qorv_hw* hw, uint32_t address, uint32_t words, void* buffer);
qorv_status qorv_aq_alternate_read_indirect(qorv_hw* hw, uint32_t address, uint32_t words, void* buffer);
// -5 without reset_needed, which tells whether the firmware asks for a reset.
qorv_status qorv_aq_alternate_write_done(qorv_hw* hw, uint8_t boot_mode, bool* reset_needed);
// The persistent bit only where the firmware keeps it (else a warning and a plain stop).
qorv_status qorv_aq_stop_lldp(qorv_hw* hw, bool shutdown_agent, bool persist);
// -5 for a null buffer or size 0; the out-pointers (each may be null) get the firmware's
// length, next table and next index.
qorv_status qorv_aq_debug_dump(qorv_hw* hw, uint8_t cluster_id, uint8_t table_id, uint32_t start_index,
                               uint16_t size, void* buffer, uint16_t* returned_size, uint8_t* next_table_id,
                               uint32_t* next_index);
