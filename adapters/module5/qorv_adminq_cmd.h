// The `qorv` admin descriptor, its flag bits, the opcodes of the layer, and the parameter
// layouts (bytes 16-31 of a descriptor) of the commands it builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- flags ----
constexpr uint16_t QORV_AQ_FLAG_DD = 0x0001;   // written back: done
constexpr uint16_t QORV_AQ_FLAG_CMP = 0x0002;  // written back: complete
constexpr uint16_t QORV_AQ_FLAG_ERR = 0x0004;  // a received event carries an error
constexpr uint16_t QORV_AQ_FLAG_LB = 0x0200;   // attached buffer longer than 512 bytes
constexpr uint16_t QORV_AQ_FLAG_RD = 0x0400;   // the firmware reads the buffer
constexpr uint16_t QORV_AQ_FLAG_BUF = 0x1000;  // a buffer is attached
constexpr uint16_t QORV_AQ_FLAG_SI = 0x2000;   // set on every command descriptor

constexpr uint16_t QORV_AQ_LARGE_BUF = 512;

// Firmware return codes the layer acts on (low byte of `retval`).
constexpr uint16_t QORV_AQ_RC_OK = 0;
constexpr uint16_t QORV_AQ_RC_ENOSYS = 3;  // not implemented
constexpr uint16_t QORV_AQ_RC_ENOENT = 5;
constexpr uint16_t QORV_AQ_RC_EAGAIN = 8;  // try again
constexpr uint16_t QORV_AQ_RC_EACCES = 10;  // resource held: re-request
constexpr uint16_t QORV_AQ_RC_EBUSY = 12;
constexpr uint16_t QORV_AQ_RC_ENOSPC = 16;

// ---- opcodes ----
enum qorv_aq_opcode : uint16_t {
    qorv_aqc_opc_get_version = 0x0001,
    qorv_aqc_opc_driver_version = 0x0002,
    qorv_aqc_opc_queue_shutdown = 0x0003,
    qorv_aqc_opc_set_pf_context = 0x0004,
    qorv_aqc_opc_request_resource = 0x0008,
    qorv_aqc_opc_release_resource = 0x0009,
    qorv_aqc_opc_list_func_capabilities = 0x000A,
    qorv_aqc_opc_list_dev_capabilities = 0x000B,
    qorv_aqc_opc_set_arp_proxy_config = 0x0104,
    qorv_aqc_opc_set_ns_proxy_table_entry = 0x0105,
    qorv_aqc_opc_mac_address_read = 0x0107,
    qorv_aqc_opc_mac_address_write = 0x0108,
    qorv_aqc_opc_set_wol_filter = 0x0120,
    qorv_aqc_opc_get_wake_reason = 0x0121,
    qorv_aqc_opc_get_switch_config = 0x0200,
    qorv_aqc_opc_add_statistics = 0x0201,
    qorv_aqc_opc_remove_statistics = 0x0202,
    qorv_aqc_opc_set_port_parameters = 0x0203,
    qorv_aqc_opc_get_switch_resource_alloc = 0x0204,
    qorv_aqc_opc_set_switch_config = 0x0205,
    qorv_aqc_opc_rx_ctl_reg_read = 0x0206,
    qorv_aqc_opc_rx_ctl_reg_write = 0x0207,
    qorv_aqc_opc_add_vsi = 0x0210,
    qorv_aqc_opc_update_vsi_parameters = 0x0211,
    qorv_aqc_opc_get_vsi_parameters = 0x0212,
    qorv_aqc_opc_add_pvirt = 0x0220,
    qorv_aqc_opc_add_veb = 0x0230,
    qorv_aqc_opc_get_veb_parameters = 0x0232,
    qorv_aqc_opc_delete_element = 0x0243,
    qorv_aqc_opc_add_macvlan = 0x0250,
    qorv_aqc_opc_remove_macvlan = 0x0251,
    qorv_aqc_opc_add_vlan = 0x0252,
    qorv_aqc_opc_remove_vlan = 0x0253,
    qorv_aqc_opc_set_vsi_promiscuous_modes = 0x0254,
    qorv_aqc_opc_add_tag = 0x0255,
    qorv_aqc_opc_remove_tag = 0x0256,
    qorv_aqc_opc_add_multicast_etag = 0x0257,
    qorv_aqc_opc_remove_multicast_etag = 0x0258,
    qorv_aqc_opc_update_tag = 0x0259,
    qorv_aqc_opc_add_control_packet_filter = 0x025A,
    qorv_aqc_opc_remove_control_packet_filter = 0x025B,
    qorv_aqc_opc_add_cloud_filters = 0x025C,
    qorv_aqc_opc_remove_cloud_filters = 0x025D,
    qorv_aqc_opc_clear_wol_filters = 0x025E,
    qorv_aqc_opc_replace_cloud_filters = 0x025F,
    qorv_aqc_opc_add_mirror_rule = 0x0260,
    qorv_aqc_opc_delete_mirror_rule = 0x0261,
    qorv_aqc_opc_configure_vsi_bw_limit = 0x0400,
    qorv_aqc_opc_configure_vsi_ets_sla_bw_limit = 0x0406,
    qorv_aqc_opc_configure_vsi_tc_bw = 0x0407,
    qorv_aqc_opc_query_vsi_bw_config = 0x0408,
    qorv_aqc_opc_query_vsi_ets_sla_config = 0x040A,
    qorv_aqc_opc_configure_switching_comp_bw_limit = 0x0410,
    qorv_aqc_opc_enable_switching_comp_ets = 0x0413,
    qorv_aqc_opc_modify_switching_comp_ets = 0x0414,
    qorv_aqc_opc_disable_switching_comp_ets = 0x0415,
    qorv_aqc_opc_configure_switching_comp_ets_bw_limit = 0x0416,
    qorv_aqc_opc_configure_switching_comp_bw_config = 0x0417,
    qorv_aqc_opc_query_switching_comp_ets_config = 0x0418,
    qorv_aqc_opc_query_port_ets_config = 0x0419,
    qorv_aqc_opc_query_switching_comp_bw_config = 0x041A,
    qorv_aqc_opc_resume_port_tx = 0x041C,
    qorv_aqc_opc_configure_partition_bw = 0x041D,
    qorv_aqc_opc_nvm_read = 0x0701,
    qorv_aqc_opc_nvm_erase = 0x0702,
    qorv_aqc_opc_nvm_update = 0x0703,
    qorv_aqc_opc_nvm_config_read = 0x0704,
    qorv_aqc_opc_nvm_config_write = 0x0705,
    qorv_aqc_opc_nvm_progress = 0x0706,  // also NVM update in process
    qorv_aqc_opc_min_security_revision = 0x0707,
    qorv_aqc_opc_oem_post_update = 0x0720,
    qorv_aqc_opc_send_msg_to_pf = 0x0801,  // a VF's message, on the VF's own send ring
    qorv_aqc_opc_send_msg_to_vf = 0x0802,
    qorv_aqc_opc_alternate_write = 0x0900,
    qorv_aqc_opc_alternate_write_indirect = 0x0901,
    qorv_aqc_opc_alternate_read = 0x0902,
    qorv_aqc_opc_alternate_read_indirect = 0x0903,
    qorv_aqc_opc_alternate_write_done = 0x0904,
    qorv_aqc_opc_lldp_stop = 0x0A05,
    qorv_aqc_opc_add_udp_tunnel = 0x0B00,
    qorv_aqc_opc_del_udp_tunnel = 0x0B01,
    qorv_aqc_opc_set_rss_key = 0x0B02,
    qorv_aqc_opc_set_rss_lut = 0x0B03,
    qorv_aqc_opc_get_rss_key = 0x0B04,
    qorv_aqc_opc_get_rss_lut = 0x0B05,
    qorv_aqc_opc_debug_read_reg = 0xFF03,
    qorv_aqc_opc_debug_write_reg = 0xFF04,
    qorv_aqc_opc_debug_modify_reg = 0xFF07,
    qorv_aqc_opc_debug_dump = 0xFF08,
};

// ---- parameter layouts (bytes 16-31; little-endian) ----
struct qorv_aqc_generic {
    uint32_t param0;
    uint32_t param1;
    uint32_t addr_high;
    uint32_t addr_low;
};

// 0x0001: the reply carries the versions.
struct qorv_aqc_get_version {
    uint32_t rom_ver;
    uint32_t fw_build;
    uint16_t fw_major;
    uint16_t fw_minor;
    uint16_t api_major;
    uint16_t api_minor;
};

// 0x0002: the four version bytes; the driver text goes as the buffer.
struct qorv_aqc_driver_version {
    uint8_t major_version;
    uint8_t minor_version;
    uint8_t build_version;
    uint8_t subbuild_version;
    uint8_t reserved[4];
    uint32_t addr_high;
    uint32_t addr_low;
};

// 0x0003
struct qorv_aqc_queue_shutdown {
    uint32_t driver_unloading;  // 1 when the driver goes away
    uint8_t reserved[12];
};

// 0x0004
struct qorv_aqc_set_pf_context {
    uint8_t pf_id;
    uint8_t reserved[15];
};

// 0x0008 request, 0x0009 release
struct qorv_aqc_request_resource {
    uint16_t resource_id;
    uint16_t access_type;
    uint32_t timeout;  // ms the owner may hold it, or the holder's remaining ms
    uint32_t resource_number;
    uint8_t reserved[4];
};

// 0x000A / 0x000B: the reply's element count is param1.
struct qorv_aqc_list_capabilities {
    uint8_t reserved[4];
    uint32_t count;
    uint32_t addr_high;
    uint32_t addr_low;
};

// One element of the 0x000A / 0x000B reply buffer.
struct qorv_aqc_list_capabilities_element {
    uint16_t id;
    uint8_t major_rev;
    uint8_t minor_rev;
    uint32_t number;
    uint32_t logical_id;
    uint32_t phys_id;
    uint8_t reserved[16];
};

// 0x0107: reply flags; the buffer holds the addresses.
constexpr uint16_t QORV_AQC_LAN_ADDR_VALID = 0x10;
constexpr uint16_t QORV_AQC_PORT_ADDR_VALID = 0x40;
struct qorv_aqc_mac_address_read {
    uint16_t command_flags;
    uint8_t reserved[6];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr size_t QORV_MAC_ADDRESS_READ_SIZE = 24;
constexpr size_t QORV_MAC_ADDRESS_PORT_OFFSET = 12;

// 0x0108
struct qorv_aqc_mac_address_write {
    uint16_t command_flags;
    uint16_t mac_sah;  // first byte * 256 + second byte
    uint32_t mac_sal;  // bytes 3-6 read as a big-endian number
    uint8_t reserved[8];
};

// 0x0120
struct qorv_aqc_set_wol_filter {
    uint16_t filter_index;
    uint16_t cmd_flags;
    uint16_t valid_flags;
    uint8_t reserved[2];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_AQC_SET_WOL_FILTER = 0x8000;
constexpr uint16_t QORV_AQC_SET_WOL_FILTER_WOL_PRESERVE = 0x2000;  // kept with the set request
constexpr uint16_t QORV_AQC_SET_WOL_FILTER_NO_TCO = 0x4000;
constexpr uint16_t QORV_AQC_SET_WOL_FILTER_ACTION_VALID = 0x8000;
constexpr uint16_t QORV_AQC_SET_WOL_FILTER_NO_TCO_VALID = 0x4000;
constexpr uint16_t QORV_AQC_MAX_WOL_FILTERS = 8;
constexpr uint16_t QORV_WOL_FILTER_SIZE = 144;
constexpr uint16_t QORV_ARP_PROXY_CONFIG_SIZE = 20;
constexpr uint16_t QORV_NS_PROXY_ENTRY_SIZE = 60;

// 0x0121
struct qorv_aqc_get_wake_reason {
    uint8_t reserved_1[2];
    uint16_t wake_reason;
    uint8_t reserved_2[12];
};

// 0x0200 (the same start SEID layout serves the resource allocation count of 0x0204)
struct qorv_aqc_switch_seid {
    uint16_t seid;
    uint8_t reserved[6];
    uint32_t addr_high;
    uint32_t addr_low;
};

// 0x0201 / 0x0202
struct qorv_aqc_add_remove_statistics {
    uint16_t seid;
    uint16_t vlan;
    uint16_t stat_index;
    uint8_t reserved[10];
};

// 0x0203
struct qorv_aqc_set_port_parameters {
    uint16_t command_flags;
    uint16_t bad_frame_vsi;
    uint8_t reserved[12];
};
constexpr uint16_t QORV_AQ_SET_P_PARAMS_SAVE_BAD_PACKETS = 0x2;
constexpr uint16_t QORV_AQ_SET_P_PARAMS_PAD_SHORT_PACKETS = 0x4;

// 0x0204: the entry count is a byte at +16.
struct qorv_aqc_get_switch_resource_alloc {
    uint8_t num_entries;
    uint8_t reserved[7];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_SWITCH_RESOURCE_ENTRY_SIZE = 16;

// 0x0205
struct qorv_aqc_set_switch_config {
    uint16_t flags;
    uint16_t valid_flags;
    uint16_t switch_tag;
    uint16_t first_tag;
    uint16_t second_tag;
    uint8_t mode;
    uint8_t reserved[5];
};

// 0x0206 / 0x0207
struct qorv_aqc_rx_ctl_reg_read_write {
    uint8_t reserved1[4];
    uint32_t address;
    uint8_t reserved2[4];
    uint32_t value;
};

// 0x0210: the reply carries SEID, VSI number, used and free counts.
struct qorv_aqc_add_get_update_vsi {
    uint16_t uplink_seid;
    uint8_t connection_type;
    uint8_t reserved1;
    uint8_t vf_id;
    uint8_t reserved2;
    uint16_t vsi_flags;
    uint8_t reserved3[8];
};
struct qorv_aqc_add_get_update_vsi_completion {
    uint16_t seid;
    uint16_t vsi_number;
    uint16_t vsi_used;
    uint16_t vsi_free;
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_VSI_PROPERTIES_SIZE = 128;

// 0x0220
struct qorv_aqc_add_update_pv {
    uint16_t command_flags;
    uint16_t uplink_seid;
    uint16_t connected_seid;
    uint8_t reserved[10];
};
struct qorv_aqc_add_update_pv_completion {
    uint16_t pv_seid;
    uint8_t reserved[14];
};

// 0x0230
struct qorv_aqc_add_veb {
    uint16_t uplink_seid;
    uint16_t downlink_seid;
    uint16_t veb_flags;
    uint8_t enable_tcs;
    uint8_t reserved[9];
};
struct qorv_aqc_add_veb_completion {
    uint8_t reserved[8];
    uint16_t veb_seid;
    uint8_t reserved2[6];
};
constexpr uint16_t QORV_AQC_ADD_VEB_FLOATING = 0x1;
constexpr uint16_t QORV_AQC_ADD_VEB_PORT_TYPE_DEFAULT = 0x2;
constexpr uint16_t QORV_AQC_ADD_VEB_PORT_TYPE_DATA = 0x4;
constexpr uint16_t QORV_AQC_ADD_VEB_ENABLE_DISABLE_STATS = 0x10;

// 0x0232
struct qorv_aqc_get_veb_parameters_completion {
    uint16_t seid;
    uint16_t switch_id;
    uint16_t veb_flags;
    uint16_t statistic_index;
    uint16_t vebs_used;
    uint16_t vebs_free;
    uint8_t reserved[4];
};

// 0x0243 and the other commands whose first field is a SEID
struct qorv_aqc_seid_only {
    uint16_t seid;
    uint8_t reserved[14];
};

// 0x0250 / 0x0251 / 0x0252 / 0x0253
struct qorv_aqc_macvlan {
    uint16_t num_addresses;
    uint16_t seid0;  // SEID + 0x8000 (valid)
    uint16_t seid1;
    uint16_t seid2;
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_AQC_SEID_VALID = 0x8000;
constexpr uint16_t QORV_MACVLAN_ELEMENT_SIZE = 16;
constexpr size_t QORV_MACVLAN_FLAGS_OFFSET = 8;
constexpr uint16_t QORV_AQC_MACVLAN_ADD_IGNORE_VLAN_MC = 0x10;  // added for a multicast address
constexpr uint16_t QORV_VLAN_ELEMENT_SIZE = 8;
constexpr uint16_t QORV_VLAN_LARGE_COUNT = 64;  // beyond it the VLAN list is a large buffer

// 0x0254
struct qorv_aqc_set_vsi_promiscuous_modes {
    uint16_t promiscuous_flags;
    uint16_t valid_flags;
    uint16_t seid;
    uint16_t vlan_tag;  // VLAN + 0x8000 for the per-VLAN forms
    uint8_t reserved[8];
};
constexpr uint16_t QORV_AQC_SET_VSI_PROMISC_UNICAST = 0x0001;
constexpr uint16_t QORV_AQC_SET_VSI_PROMISC_MULTICAST = 0x0002;
constexpr uint16_t QORV_AQC_SET_VSI_PROMISC_BROADCAST = 0x0004;
constexpr uint16_t QORV_AQC_SET_VSI_DEFAULT = 0x0008;
constexpr uint16_t QORV_AQC_SET_VSI_PROMISC_VLAN = 0x0010;
constexpr uint16_t QORV_AQC_SET_VSI_PROMISC_RX_ONLY = 0x8000;
constexpr uint16_t QORV_AQC_SET_VSI_VLAN_VALID = 0x8000;

// 0x0255 / 0x0256 / 0x0259: used and free counts in bytes 28-31 of the reply.
struct qorv_aqc_add_tag {
    uint16_t flags;
    uint16_t seid;
    uint16_t tag;
    uint16_t queue_number;
    uint8_t reserved[8];
};
struct qorv_aqc_remove_tag {
    uint16_t seid;
    uint16_t tag;
    uint8_t reserved[12];
};
struct qorv_aqc_update_tag {
    uint16_t seid;
    uint16_t old_tag;
    uint16_t new_tag;
    uint8_t reserved[10];
};
struct qorv_aqc_tag_completion {
    uint8_t reserved[12];
    uint16_t tags_used;
    uint16_t tags_free;
};
constexpr uint16_t QORV_AQC_ADD_TAG_FLAG_TO_QUEUE = 0x0001;

// 0x0257 / 0x0258: used and free counts in bytes 20-23 of the reply.
struct qorv_aqc_add_remove_mcast_etag {
    uint16_t pv_seid;
    uint16_t etag;
    uint8_t num_unicast_etags;
    uint8_t reserved[3];
    uint32_t addr_high;
    uint32_t addr_low;
};
struct qorv_aqc_add_remove_mcast_etag_completion {
    uint8_t reserved[4];
    uint16_t mcast_etags_used;
    uint16_t mcast_etags_free;
    uint32_t addr_high;
    uint32_t addr_low;
};

// 0x025A / 0x025B: the reply's four usage counters fill bytes 16-23.
struct qorv_aqc_add_remove_control_packet_filter {
    uint8_t mac[6];
    uint16_t etype;
    uint16_t flags;
    uint16_t seid;
    uint16_t queue;
    uint8_t reserved[2];
};
constexpr size_t QORV_CONTROL_FILTER_COMPLETION_SIZE = 8;
constexpr uint16_t QORV_ETHERTYPE_FLOW_CONTROL = 0x8808;
constexpr uint16_t QORV_AQC_ADD_CONTROL_PACKET_FLAGS_DROP_TX = 0x000B;  // ignore MAC, drop, transmit

// 0x025C / 0x025D
struct qorv_aqc_add_remove_cloud_filters {
    uint8_t num_filters;
    uint8_t reserved;
    uint16_t seid;
    uint8_t big_buffer_flag;  // 1: 128-byte elements
    uint8_t reserved2[3];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_CLOUD_FILTER_ELEMENT_SIZE = 64;
constexpr uint16_t QORV_CLOUD_FILTER_BB_ELEMENT_SIZE = 128;
constexpr size_t QORV_CLOUD_FILTER_FLAGS_OFFSET = 30;
constexpr size_t QORV_CLOUD_FILTER_TENANT_OFFSET = 32;
constexpr uint16_t QORV_CLOUD_FILTER_TUNNEL_SHIFT = 9;
constexpr uint16_t QORV_CLOUD_FILTER_TUNNEL_MASK = 0xF << QORV_CLOUD_FILTER_TUNNEL_SHIFT;
constexpr uint16_t QORV_CLOUD_FILTER_TUNNEL_SHIFTED_TENANT = 2;  // its tenant ID sits 8 bits up

// 0x025F
struct qorv_aqc_replace_cloud_filters {
    uint32_t old_filter_type;  // the caller's 32-bit value
    uint8_t tr_bit;            // the caller's 8-bit value
    uint8_t reserved[3];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_REPLACE_CLOUD_FILTERS_SIZE = 64;
constexpr uint16_t QORV_REPLACE_CLOUD_FILTERS_SENT = 32;

// 0x0260 / 0x0261
struct qorv_aqc_add_delete_mirror_rule {
    uint16_t seid;
    uint16_t rule_type;
    uint16_t num_entries;
    uint16_t destination;  // destination VSI (add) or rule ID (delete)
    uint32_t addr_high;
    uint32_t addr_low;
};
struct qorv_aqc_add_delete_mirror_rule_completion {
    uint8_t reserved[2];
    uint16_t rule_id;
    uint16_t mirror_rules_used;
    uint16_t mirror_rules_free;
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_AQC_MIRROR_RULE_TYPE_MASK = 0x7;
constexpr uint16_t QORV_AQC_MIRROR_RULE_TYPE_VLAN = 3;
constexpr uint16_t QORV_AQC_MIRROR_RULE_TYPE_ALL_INGRESS = 4;
constexpr uint16_t QORV_AQC_MIRROR_RULE_TYPE_ALL_EGRESS = 5;

// 0x0400 / 0x0410
struct qorv_aqc_configure_bw_limit {
    uint16_t seid;
    uint8_t reserved[2];
    uint16_t credit;
    uint8_t reserved1[2];
    uint8_t max_credit;
    uint8_t reserved2[7];
};

// 0x0802
struct qorv_aqc_send_msg_to_vf {
    uint32_t id;
    uint8_t reserved[12];
};

// 0x0B02 - 0x0B05
struct qorv_aqc_get_set_rss_lut {
    uint16_t vsi_id;  // (VSI ID & 0x3FF) + 0x8000
    uint16_t flags;   // bit 0: the PF's table
    uint8_t reserved[4];
    uint32_t addr_high;
    uint32_t addr_low;
};
struct qorv_aqc_get_set_rss_key {
    uint16_t vsi_id;
    uint8_t reserved[6];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_AQC_RSS_VSI_ID_MASK = 0x3FF;
constexpr uint16_t QORV_AQC_RSS_LUT_TABLE_TYPE_PF = 0x1;
constexpr uint16_t QORV_RSS_KEY_SIZE = 52;

// 0x0B00 / 0x0B01
struct qorv_aqc_add_udp_tunnel {
    uint16_t udp_port;
    uint8_t reserved0[3];
    uint8_t protocol_type;
    uint8_t reserved1[10];
};
struct qorv_aqc_add_udp_tunnel_completion {
    uint8_t reserved[2];
    uint8_t index;
    uint8_t reserved1[13];
};
struct qorv_aqc_remove_udp_tunnel {
    uint8_t reserved[2];
    uint8_t index;
    uint8_t reserved1[13];
};

// 0x0701 / 0x0702 / 0x0703
struct qorv_aqc_nvm_update {
    uint8_t command_flags;
    uint8_t module_pointer;
    uint16_t length;  // bytes
    uint32_t offset;  // bytes, at most 0xFFFFFF
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint8_t QORV_AQ_NVM_LAST_CMD = 0x01;
constexpr uint8_t QORV_AQ_NVM_PRESERVATION_SELECTED = 0x06;  // preservation selector 1 (MAC type 3)
constexpr uint8_t QORV_AQ_NVM_PRESERVATION_ALL = 0x02;       // preservation selector 2 (MAC type 3)
constexpr uint8_t QORV_AQ_NVM_REARRANGE_MASK = 0x60;
constexpr uint32_t QORV_AQ_NVM_MAX_OFFSET = 0xFFFFFF;

// 0x0704 / 0x0705
struct qorv_aqc_nvm_config_read {
    uint16_t cmd_flags;
    uint16_t element_count;
    uint16_t element_id;
    uint16_t element_id_msw;  // only with QORV_AQ_NVM_CONFIG_READ_ID_MSW
    uint32_t addr_high;
    uint32_t addr_low;
};
struct qorv_aqc_nvm_config_write {
    uint16_t cmd_flags;
    uint16_t element_count;
    uint8_t reserved[4];
    uint32_t addr_high;
    uint32_t addr_low;
};
constexpr uint16_t QORV_AQ_NVM_CONFIG_READ_ID_MSW = 0x2;
constexpr uint16_t QORV_FEATURE_CONFIG_ELEMENT_SIZE = 6;

// One element of the feature-configuration buffers.
struct qorv_feature_config_element {
    uint16_t feature_id;
    uint16_t feature_options;
    uint16_t feature_selection;
};

// 0x0706: update in process (request) and progress (reply) share byte 16.
struct qorv_aqc_nvm_progress {
    uint8_t value;
    uint8_t reserved[15];
};

// 0x0707
struct qorv_aqc_min_security_revision {
    uint8_t module;
    uint8_t flags;
    uint8_t reserved[2];
    uint32_t value;
    uint8_t reserved2[8];
};

// 0xFF03 / 0xFF04
struct qorv_aqc_debug_reg_read_write {
    uint8_t reserved[4];
    uint32_t address;
    uint32_t value_high;
    uint32_t value_low;
};

// 0xFF07
struct qorv_aqc_debug_modify_reg {
    uint32_t address;
    uint32_t value;  // the resulting value in the reply
    uint32_t clear_mask;
    uint32_t set_mask;
};

// 0x0900 / 0x0902: two words of the alternate RAM
struct qorv_aqc_alternate_write {
    uint32_t address0;
    uint32_t data0;
    uint32_t address1;
    uint32_t data1;
};

// 0x0901 / 0x0903: a run of words through a buffer
struct qorv_aqc_alternate_indirect {
    uint32_t address;
    uint32_t length;  // words
    uint32_t addr_high;
    uint32_t addr_low;
};

// 0x0904: bit 1 of the answer's flags asks for a reset
struct qorv_aqc_alternate_write_done {
    uint8_t cmd_flags;  // boot mode
    uint8_t reserved[15];
};
constexpr uint8_t QORV_AQ_ALTERNATE_RESET_NEEDED = 0x02;

// 0x0A05
struct qorv_aqc_lldp_stop {
    uint8_t command;
    uint8_t reserved[15];
};
constexpr uint8_t QORV_AQ_LLDP_AGENT_SHUTDOWN = 0x01;
constexpr uint8_t QORV_AQ_LLDP_AGENT_STOP_PERSIST = 0x02;

// 0xFF08
struct qorv_aqc_debug_dump {
    uint8_t cluster_id;
    uint8_t table_id;
    uint8_t reserved[2];
    uint32_t idx;
    uint32_t addr_high;
    uint32_t addr_low;
};

// ---- the descriptor ----
struct qorv_aq_desc {
    uint16_t flags;
    uint16_t opcode;
    uint16_t datalen;
    uint16_t retval;
    uint32_t cookie_high;
    uint32_t cookie_low;
    union {
        uint8_t raw[16];
        qorv_aqc_generic generic;
        qorv_aqc_get_version get_version;
        qorv_aqc_driver_version driver_version;
        qorv_aqc_queue_shutdown queue_shutdown;
        qorv_aqc_set_pf_context set_pf_context;
        qorv_aqc_request_resource resource;
        qorv_aqc_list_capabilities list_capabilities;
        qorv_aqc_mac_address_read mac_read;
        qorv_aqc_mac_address_write mac_write;
        qorv_aqc_set_wol_filter wol_filter;
        qorv_aqc_get_wake_reason wake_reason;
        qorv_aqc_switch_seid switch_seid;
        qorv_aqc_add_remove_statistics statistics;
        qorv_aqc_set_port_parameters port_parameters;
        qorv_aqc_get_switch_resource_alloc resource_alloc;
        qorv_aqc_set_switch_config switch_config;
        qorv_aqc_rx_ctl_reg_read_write rx_ctl;
        qorv_aqc_add_get_update_vsi vsi;
        qorv_aqc_add_get_update_vsi_completion vsi_completion;
        qorv_aqc_add_update_pv pv;
        qorv_aqc_add_update_pv_completion pv_completion;
        qorv_aqc_add_veb veb;
        qorv_aqc_add_veb_completion veb_completion;
        qorv_aqc_get_veb_parameters_completion veb_parameters;
        qorv_aqc_seid_only seid_only;
        qorv_aqc_macvlan macvlan;
        qorv_aqc_set_vsi_promiscuous_modes promiscuous;
        qorv_aqc_add_tag add_tag;
        qorv_aqc_remove_tag remove_tag;
        qorv_aqc_update_tag update_tag;
        qorv_aqc_tag_completion tag_completion;
        qorv_aqc_add_remove_mcast_etag mcast_etag;
        qorv_aqc_add_remove_mcast_etag_completion mcast_etag_completion;
        qorv_aqc_add_remove_control_packet_filter control_filter;
        qorv_aqc_add_remove_cloud_filters cloud_filters;
        qorv_aqc_replace_cloud_filters replace_cloud;
        qorv_aqc_add_delete_mirror_rule mirror_rule;
        qorv_aqc_add_delete_mirror_rule_completion mirror_rule_completion;
        qorv_aqc_configure_bw_limit bw_limit;
        qorv_aqc_send_msg_to_vf msg_to_vf;
        qorv_aqc_get_set_rss_lut rss_lut;
        qorv_aqc_get_set_rss_key rss_key;
        qorv_aqc_add_udp_tunnel udp_tunnel;
        qorv_aqc_add_udp_tunnel_completion udp_tunnel_completion;
        qorv_aqc_remove_udp_tunnel remove_udp_tunnel;
        qorv_aqc_nvm_update nvm;
        qorv_aqc_nvm_config_read nvm_config_read;
        qorv_aqc_nvm_config_write nvm_config_write;
        qorv_aqc_nvm_progress nvm_progress;
        qorv_aqc_min_security_revision min_srev;
        qorv_aqc_debug_reg_read_write debug_reg;
        qorv_aqc_debug_modify_reg debug_modify;
        qorv_aqc_alternate_write alternate;
        qorv_aqc_alternate_indirect alternate_indirect;
        qorv_aqc_alternate_write_done alternate_done;
        qorv_aqc_lldp_stop lldp_stop;
        qorv_aqc_debug_dump debug_dump;
    } params;
};

// ---- layout checks: every record is the 16 parameter bytes, fields where the wire has them ----
static_assert(sizeof(qorv_aq_desc) == 32);
static_assert(offsetof(qorv_aq_desc, flags) == 0 && offsetof(qorv_aq_desc, opcode) == 2 &&
              offsetof(qorv_aq_desc, datalen) == 4 && offsetof(qorv_aq_desc, retval) == 6 &&
              offsetof(qorv_aq_desc, cookie_high) == 8 && offsetof(qorv_aq_desc, cookie_low) == 12 &&
              offsetof(qorv_aq_desc, params) == 16);
static_assert(sizeof(qorv_aqc_list_capabilities_element) == 32);
static_assert(offsetof(qorv_aqc_list_capabilities_element, number) == 4 &&
              offsetof(qorv_aqc_list_capabilities_element, logical_id) == 8 &&
              offsetof(qorv_aqc_list_capabilities_element, phys_id) == 12);
static_assert(sizeof(qorv_feature_config_element) == QORV_FEATURE_CONFIG_ELEMENT_SIZE);

template <typename T>
constexpr bool qorv_is_param_block = sizeof(T) == 16;
static_assert(qorv_is_param_block<qorv_aqc_generic> && qorv_is_param_block<qorv_aqc_get_version> &&
              qorv_is_param_block<qorv_aqc_driver_version> && qorv_is_param_block<qorv_aqc_queue_shutdown> &&
              qorv_is_param_block<qorv_aqc_set_pf_context> && qorv_is_param_block<qorv_aqc_request_resource> &&
              qorv_is_param_block<qorv_aqc_list_capabilities> && qorv_is_param_block<qorv_aqc_mac_address_read> &&
              qorv_is_param_block<qorv_aqc_mac_address_write> && qorv_is_param_block<qorv_aqc_set_wol_filter> &&
              qorv_is_param_block<qorv_aqc_get_wake_reason> && qorv_is_param_block<qorv_aqc_switch_seid> &&
              qorv_is_param_block<qorv_aqc_add_remove_statistics> &&
              qorv_is_param_block<qorv_aqc_set_port_parameters> &&
              qorv_is_param_block<qorv_aqc_get_switch_resource_alloc> &&
              qorv_is_param_block<qorv_aqc_set_switch_config> &&
              qorv_is_param_block<qorv_aqc_rx_ctl_reg_read_write> &&
              qorv_is_param_block<qorv_aqc_add_get_update_vsi> &&
              qorv_is_param_block<qorv_aqc_add_get_update_vsi_completion> &&
              qorv_is_param_block<qorv_aqc_add_update_pv> && qorv_is_param_block<qorv_aqc_add_update_pv_completion> &&
              qorv_is_param_block<qorv_aqc_add_veb> && qorv_is_param_block<qorv_aqc_add_veb_completion> &&
              qorv_is_param_block<qorv_aqc_get_veb_parameters_completion> &&
              qorv_is_param_block<qorv_aqc_seid_only> && qorv_is_param_block<qorv_aqc_macvlan> &&
              qorv_is_param_block<qorv_aqc_set_vsi_promiscuous_modes> && qorv_is_param_block<qorv_aqc_add_tag> &&
              qorv_is_param_block<qorv_aqc_remove_tag> && qorv_is_param_block<qorv_aqc_update_tag> &&
              qorv_is_param_block<qorv_aqc_tag_completion> && qorv_is_param_block<qorv_aqc_add_remove_mcast_etag> &&
              qorv_is_param_block<qorv_aqc_add_remove_mcast_etag_completion> &&
              qorv_is_param_block<qorv_aqc_add_remove_control_packet_filter> &&
              qorv_is_param_block<qorv_aqc_add_remove_cloud_filters> &&
              qorv_is_param_block<qorv_aqc_replace_cloud_filters> &&
              qorv_is_param_block<qorv_aqc_add_delete_mirror_rule> &&
              qorv_is_param_block<qorv_aqc_add_delete_mirror_rule_completion> &&
              qorv_is_param_block<qorv_aqc_configure_bw_limit> && qorv_is_param_block<qorv_aqc_send_msg_to_vf> &&
              qorv_is_param_block<qorv_aqc_get_set_rss_lut> && qorv_is_param_block<qorv_aqc_get_set_rss_key> &&
              qorv_is_param_block<qorv_aqc_add_udp_tunnel> &&
              qorv_is_param_block<qorv_aqc_add_udp_tunnel_completion> &&
              qorv_is_param_block<qorv_aqc_remove_udp_tunnel> && qorv_is_param_block<qorv_aqc_nvm_update> &&
              qorv_is_param_block<qorv_aqc_nvm_config_read> && qorv_is_param_block<qorv_aqc_nvm_config_write> &&
              qorv_is_param_block<qorv_aqc_nvm_progress> && qorv_is_param_block<qorv_aqc_min_security_revision> &&
              qorv_is_param_block<qorv_aqc_debug_reg_read_write> && qorv_is_param_block<qorv_aqc_debug_modify_reg> &&
              qorv_is_param_block<qorv_aqc_alternate_write> && qorv_is_param_block<qorv_aqc_alternate_indirect> &&
              qorv_is_param_block<qorv_aqc_alternate_write_done> && qorv_is_param_block<qorv_aqc_lldp_stop> &&
              qorv_is_param_block<qorv_aqc_debug_dump>);

// Offsets below are from the start of the parameter block (descriptor byte 16 is 0 here).
static_assert(offsetof(qorv_aqc_get_version, fw_build) == 4 && offsetof(qorv_aqc_get_version, fw_major) == 8 &&
              offsetof(qorv_aqc_get_version, fw_minor) == 10 && offsetof(qorv_aqc_get_version, api_major) == 12 &&
              offsetof(qorv_aqc_get_version, api_minor) == 14);
static_assert(offsetof(qorv_aqc_request_resource, access_type) == 2 &&
              offsetof(qorv_aqc_request_resource, timeout) == 4 &&
              offsetof(qorv_aqc_request_resource, resource_number) == 8);
static_assert(offsetof(qorv_aqc_list_capabilities, count) == 4);
static_assert(offsetof(qorv_aqc_mac_address_write, mac_sah) == 2 && offsetof(qorv_aqc_mac_address_write, mac_sal) == 4);
static_assert(offsetof(qorv_aqc_set_wol_filter, cmd_flags) == 2 && offsetof(qorv_aqc_set_wol_filter, valid_flags) == 4);
static_assert(offsetof(qorv_aqc_get_wake_reason, wake_reason) == 2);
static_assert(offsetof(qorv_aqc_add_remove_statistics, vlan) == 2 &&
              offsetof(qorv_aqc_add_remove_statistics, stat_index) == 4);
static_assert(offsetof(qorv_aqc_set_port_parameters, bad_frame_vsi) == 2);
static_assert(offsetof(qorv_aqc_set_switch_config, valid_flags) == 2 &&
              offsetof(qorv_aqc_set_switch_config, switch_tag) == 4 &&
              offsetof(qorv_aqc_set_switch_config, first_tag) == 6 &&
              offsetof(qorv_aqc_set_switch_config, second_tag) == 8 && offsetof(qorv_aqc_set_switch_config, mode) == 10);
static_assert(offsetof(qorv_aqc_rx_ctl_reg_read_write, address) == 4 &&
              offsetof(qorv_aqc_rx_ctl_reg_read_write, value) == 12);
static_assert(offsetof(qorv_aqc_add_get_update_vsi, connection_type) == 2 &&
              offsetof(qorv_aqc_add_get_update_vsi, vf_id) == 4 &&
              offsetof(qorv_aqc_add_get_update_vsi, vsi_flags) == 6);
static_assert(offsetof(qorv_aqc_add_get_update_vsi_completion, vsi_number) == 2 &&
              offsetof(qorv_aqc_add_get_update_vsi_completion, vsi_used) == 4 &&
              offsetof(qorv_aqc_add_get_update_vsi_completion, vsi_free) == 6);
static_assert(offsetof(qorv_aqc_add_update_pv, uplink_seid) == 2 && offsetof(qorv_aqc_add_update_pv, connected_seid) == 4);
static_assert(offsetof(qorv_aqc_add_veb, downlink_seid) == 2 && offsetof(qorv_aqc_add_veb, veb_flags) == 4 &&
              offsetof(qorv_aqc_add_veb, enable_tcs) == 6);
static_assert(offsetof(qorv_aqc_add_veb_completion, veb_seid) == 8);
static_assert(offsetof(qorv_aqc_get_veb_parameters_completion, switch_id) == 2 &&
              offsetof(qorv_aqc_get_veb_parameters_completion, veb_flags) == 4 &&
              offsetof(qorv_aqc_get_veb_parameters_completion, statistic_index) == 6 &&
              offsetof(qorv_aqc_get_veb_parameters_completion, vebs_used) == 8 &&
              offsetof(qorv_aqc_get_veb_parameters_completion, vebs_free) == 10);
static_assert(offsetof(qorv_aqc_macvlan, seid0) == 2 && offsetof(qorv_aqc_macvlan, seid1) == 4);
static_assert(offsetof(qorv_aqc_set_vsi_promiscuous_modes, valid_flags) == 2 &&
              offsetof(qorv_aqc_set_vsi_promiscuous_modes, seid) == 4 &&
              offsetof(qorv_aqc_set_vsi_promiscuous_modes, vlan_tag) == 6);
static_assert(offsetof(qorv_aqc_add_tag, seid) == 2 && offsetof(qorv_aqc_add_tag, tag) == 4 &&
              offsetof(qorv_aqc_add_tag, queue_number) == 6);
static_assert(offsetof(qorv_aqc_update_tag, old_tag) == 2 && offsetof(qorv_aqc_update_tag, new_tag) == 4);
static_assert(offsetof(qorv_aqc_tag_completion, tags_used) == 12 && offsetof(qorv_aqc_tag_completion, tags_free) == 14);
static_assert(offsetof(qorv_aqc_add_remove_mcast_etag, etag) == 2 &&
              offsetof(qorv_aqc_add_remove_mcast_etag, num_unicast_etags) == 4);
static_assert(offsetof(qorv_aqc_add_remove_mcast_etag_completion, mcast_etags_used) == 4 &&
              offsetof(qorv_aqc_add_remove_mcast_etag_completion, mcast_etags_free) == 6);
static_assert(offsetof(qorv_aqc_add_remove_control_packet_filter, etype) == 6 &&
              offsetof(qorv_aqc_add_remove_control_packet_filter, flags) == 8 &&
              offsetof(qorv_aqc_add_remove_control_packet_filter, seid) == 10 &&
              offsetof(qorv_aqc_add_remove_control_packet_filter, queue) == 12);
static_assert(offsetof(qorv_aqc_add_remove_cloud_filters, seid) == 2 &&
              offsetof(qorv_aqc_add_remove_cloud_filters, big_buffer_flag) == 4);
static_assert(offsetof(qorv_aqc_replace_cloud_filters, tr_bit) == 4);
static_assert(offsetof(qorv_aqc_add_delete_mirror_rule, rule_type) == 2 &&
              offsetof(qorv_aqc_add_delete_mirror_rule, num_entries) == 4 &&
              offsetof(qorv_aqc_add_delete_mirror_rule, destination) == 6);
static_assert(offsetof(qorv_aqc_add_delete_mirror_rule_completion, rule_id) == 2 &&
              offsetof(qorv_aqc_add_delete_mirror_rule_completion, mirror_rules_used) == 4 &&
              offsetof(qorv_aqc_add_delete_mirror_rule_completion, mirror_rules_free) == 6);
static_assert(offsetof(qorv_aqc_configure_bw_limit, credit) == 4 && offsetof(qorv_aqc_configure_bw_limit, max_credit) == 8);
static_assert(offsetof(qorv_aqc_get_set_rss_lut, flags) == 2);
static_assert(offsetof(qorv_aqc_add_udp_tunnel, protocol_type) == 5);
static_assert(offsetof(qorv_aqc_add_udp_tunnel_completion, index) == 2 && offsetof(qorv_aqc_remove_udp_tunnel, index) == 2);
static_assert(offsetof(qorv_aqc_nvm_update, module_pointer) == 1 && offsetof(qorv_aqc_nvm_update, length) == 2 &&
              offsetof(qorv_aqc_nvm_update, offset) == 4);
static_assert(offsetof(qorv_aqc_nvm_config_read, element_count) == 2 &&
              offsetof(qorv_aqc_nvm_config_read, element_id) == 4 &&
              offsetof(qorv_aqc_nvm_config_read, element_id_msw) == 6);
static_assert(offsetof(qorv_aqc_nvm_config_write, element_count) == 2);
static_assert(offsetof(qorv_aqc_min_security_revision, flags) == 1 && offsetof(qorv_aqc_min_security_revision, value) == 4);
static_assert(offsetof(qorv_aqc_debug_reg_read_write, address) == 4 &&
              offsetof(qorv_aqc_debug_reg_read_write, value_high) == 8 &&
              offsetof(qorv_aqc_debug_reg_read_write, value_low) == 12);
static_assert(offsetof(qorv_aqc_debug_modify_reg, value) == 4 && offsetof(qorv_aqc_debug_modify_reg, clear_mask) == 8 &&
              offsetof(qorv_aqc_debug_modify_reg, set_mask) == 12);
static_assert(offsetof(qorv_aqc_alternate_write, data0) == 4 && offsetof(qorv_aqc_alternate_write, address1) == 8 &&
              offsetof(qorv_aqc_alternate_write, data1) == 12);
static_assert(offsetof(qorv_aqc_alternate_indirect, length) == 4);
static_assert(offsetof(qorv_aqc_debug_dump, table_id) == 1 && offsetof(qorv_aqc_debug_dump, idx) == 4);
