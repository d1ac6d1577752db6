// The switch image of the `uvo` layer: VSI contexts by handle and the VSI commands, the
// switch configuration, switch resources, the switch-rule commands and their elements, the
// basic filter rules, promiscuous and default-VSI rules, large actions, logical-port
// pruning, mirror rules and storm control; the recipe records of a switch information and
// the freeing of switch information, rule lists and VSI contexts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module7/uvo_type.h"

constexpr uint16_t uvo_aqc_opc_get_sw_cfg = 0x0200;
constexpr uint16_t uvo_aqc_opc_get_res_alloc = 0x0204;
constexpr uint16_t uvo_aqc_opc_get_res_descs = 0x020A;
constexpr uint16_t uvo_aqc_opc_add_vsi = 0x0210;
constexpr uint16_t uvo_aqc_opc_update_vsi = 0x0211;
constexpr uint16_t uvo_aqc_opc_get_vsi_params = 0x0212;
constexpr uint16_t uvo_aqc_opc_free_vsi = 0x0213;
constexpr uint16_t uvo_aqc_opc_set_mirror_rule = 0x0260;
constexpr uint16_t uvo_aqc_opc_delete_mirror_rule = 0x0261;
constexpr uint16_t uvo_aqc_opc_set_storm_cfg = 0x0280;
constexpr uint16_t uvo_aqc_opc_get_storm_cfg = 0x0281;
constexpr uint16_t uvo_aqc_opc_add_sw_rules = 0x02A0;
constexpr uint16_t uvo_aqc_opc_update_sw_rules = 0x02A1;
constexpr uint16_t uvo_aqc_opc_remove_sw_rules = 0x02A2;
constexpr uint32_t UVO_SW_CFG_MAX_BUF_LEN = 2048;
constexpr uint16_t UVO_AQ_RC_ENOENT = 2;  // the firmware has no such entry
constexpr uint16_t UVO_GET_RES_ALLOC_MIN_BUF = 1280;

// Element types of the switch configuration.
constexpr uint16_t UVO_AQC_GET_SW_CONF_RESP_PHYS_PORT = 0;
constexpr uint16_t UVO_AQC_GET_SW_CONF_RESP_VIRT_PORT = 1;
constexpr uint16_t UVO_AQC_GET_SW_CONF_RESP_VSI = 2;
constexpr uint16_t UVO_AQC_GET_SW_CONF_RESP_SRV_PORT = 3;

// One 6-byte element of the switch configuration.
struct uvo_aqc_get_sw_cfg_resp_elem {
    uint16_t vsi_port_num;  // bits 0-9 number, bits 14-15 type
    uint16_t swid;
    uint16_t pf_vf_num;     // bits 0-14 number, bit 15 a VF
};
static_assert(sizeof(uvo_aqc_get_sw_cfg_resp_elem) == 6);

constexpr uint16_t UVO_INVAL_VSI_NUM = 0xFF;  // no default VSI yet

// Lookup types of the basic filters: the index of the recipe that holds the rule.
enum uvo_sw_lkup_type : uint32_t {
    UVO_SW_LKUP_ETHERTYPE = 0,
    UVO_SW_LKUP_MAC = 1,
    UVO_SW_LKUP_MAC_VLAN = 2,
    UVO_SW_LKUP_PROMISC = 3,
    UVO_SW_LKUP_VLAN = 4,
    UVO_SW_LKUP_DFLT = 5,
    UVO_SW_LKUP_ETHERTYPE_MAC = 8,
    UVO_SW_LKUP_PROMISC_VLAN = 9,
    UVO_SW_LKUP_LAST = 10,  // logical-port pruning
    UVO_SW_LKUP_ADV_VSI_LIST = 11,
};

enum uvo_sw_fwd_act_type : uint32_t {
    UVO_FWD_TO_VSI = 0,
    UVO_FWD_TO_VSI_LIST = 1,
    UVO_FWD_TO_Q = 2,
    UVO_FWD_TO_QGRP = 3,
    UVO_DROP_PACKET = 4,
};

constexpr uint16_t UVO_FLTR_RX = 0x1;
constexpr uint16_t UVO_FLTR_TX = 0x2;
constexpr uint16_t UVO_FLTR_TX_ONLY = 0x4;  // Tx towards the LAN only
constexpr uint32_t UVO_SRC_ID_VSI = 1;
constexpr uint32_t UVO_SRC_ID_LPORT = 3;
constexpr uint16_t UVO_INVAL_LG_ACT_INDEX = 0xFFFF;
constexpr uint16_t UVO_INVAL_SW_MARKER_ID = 0xFFFF;
constexpr uint8_t UVO_INVAL_COUNTER_ID = 0xFF;
constexpr uint16_t UVO_MAX_VLAN_ID = 4095;
constexpr uint16_t UVO_ETH_P_8021Q = 0x8100;

// The description of one basic filter rule. The lookup data (8 bytes) is read by lookup
// type: a MAC; an ethertype; an ethertype then a MAC; a MAC then a VLAN ID; a VLAN ID,
// TPID and has-TPID byte.
struct uvo_filt_info {
    uint32_t lookup_type;
    uint32_t filt_act;
    uint16_t filt_rule_id;
    uint16_t fw_act_flag;
    uint16_t src;
    uint32_t src_kind;
    uint8_t l_data[8];
    uint16_t target;
    uint16_t vsi_handle;
    uint8_t qgroup_size;
    uint8_t lb_en;
    uint8_t lan_en;
};

// Readers and writers of the lookup data.
void uvo_filt_set_mac(uvo_filt_info* info, const uint8_t* mac);
const uint8_t* uvo_filt_mac(const uvo_filt_info* info);  // the MAC of MAC, MAC+VLAN and promiscuous rules
uint16_t uvo_filt_vlan_id(const uvo_filt_info* info);      // of MAC+VLAN and promiscuous VLAN rules
void uvo_filt_set_mac_vlan(uvo_filt_info* info, const uint8_t* mac, uint16_t vlan_id);
uint16_t uvo_filt_ethertype(const uvo_filt_info* info);
void uvo_filt_set_ethertype(uvo_filt_info* info, uint16_t ethertype, const uint8_t* mac);
uint16_t uvo_filt_vlan(const uvo_filt_info* info);  // of VLAN rules
uint16_t uvo_filt_tpid(const uvo_filt_info* info);
bool uvo_filt_has_tpid(const uvo_filt_info* info);
void uvo_filt_set_vlan(uvo_filt_info* info, uint16_t vlan_id, uint16_t tpid, bool has_tpid);

// One basic filter rule as a recipe's list holds it.
struct uvo_filt_entry {
    struct uvo_vsi_list* vsi_list;
    uint16_t vsi_count;
    uint16_t large_act_idx;
    uint16_t marker;
    uvo_list_head list_entry;
    uvo_filt_info filt_info;
    uint8_t counter_id;
};

// One element of the callers' filter lists.
struct uvo_filt_list_elem {
    uvo_list_head list_entry;
    int32_t status;
    uvo_filt_info filt_info;
};

// What an advanced rule does and for whom: its tunnel type, action, priority and the
// VLAN TPID it matches in double-VLAN mode.
struct uvo_adv_rule_params {
    uint32_t tunnel_type;  // 0-11
    uint16_t src;
    uint16_t fw_act_flag;  // UVO_FLTR_RX, UVO_FLTR_TX
    uint32_t filt_act;     // uvo_sw_fwd_act_type
    uint16_t target;       // hardware VSI, VSI list, queue or first queue of a group
    uint16_t vsi_handle;
    uint8_t qgroup_size;
    uint32_t priority;     // its low byte is used
    uint8_t rx;            // an Rx rule from the default port
    uint8_t tunnel_flag;   // with tunnel type 1
    uint16_t filt_rule_id;
    uint16_t reserved;
    uint16_t vlan_tpid;
    uint32_t act_bits;     // bits 2 and 3 of the action when act_valid
    uint8_t act_valid;
};

// One advanced rule: its own copy of the lookups and of its rule information.
struct uvo_adv_entry {
    uvo_list_head list_entry;
    void* lookups;  // owned
    uint16_t lookup_count;
    struct uvo_vsi_list* vsi_list;
    uint16_t vsi_count;
    uvo_adv_rule_params rule_info;
};

// A VSI list in use by rules.
struct uvo_vsi_list {
    uvo_list_head list_entry;
    uint64_t vsis[UVO_MAX_VSI / 64];
    uint16_t vsi_list_id;
    uint16_t ref_count;
};

// One LAN queue of a VSI and TC: its handle (0xFFFF after disabling), TEID and bandwidth.
struct uvo_q_ctx {
    uint16_t q_handle;
    uint32_t q_teid;
    uvo_bw_record bw_t_info;
};
constexpr uint16_t UVO_INVAL_Q_HANDLE = 0xFFFF;

// One VSI context of the VSI table.
struct uvo_vsi_ctx {
    uint16_t vsi_num;
    uint16_t vsis_used;
    uint16_t vsis_free;
    uint16_t flags;
    uint8_t info[128];  // byte 2: the VSI's switch ID
    // the scheduler's records of each TC
    uvo_sched_node* vsi_node[UVO_MAX_TRAFFIC_CLASS];
    uvo_sched_node* agg_node[UVO_MAX_TRAFFIC_CLASS];
    uint16_t max_lanq[UVO_MAX_TRAFFIC_CLASS];
    uvo_bw_record bw_info[UVO_MAX_TRAFFIC_CLASS];
    uint8_t from_pool;
    uvo_q_ctx* lan_q_ctx[UVO_MAX_TRAFFIC_CLASS];  // each an owned array
    uint16_t num_lan_q_entries[UVO_MAX_TRAFFIC_CLASS];
};

// ---- switch-rule elements ----
enum uvo_sw_rule_type : uint16_t {
    UVO_AQC_SW_RULES_T_LKUP_RX = 0,
    UVO_AQC_SW_RULES_T_LKUP_TX = 1,
    UVO_AQC_SW_RULES_T_LG_ACT = 2,
    UVO_AQC_SW_RULES_T_VSI_LIST_SET = 3,
    UVO_AQC_SW_RULES_T_VSI_LIST_CLEAR = 4,
    UVO_AQC_SW_RULES_T_PRUNE_LIST_SET = 5,
    UVO_AQC_SW_RULES_T_PRUNE_LIST_CLEAR = 6,
};

// A lookup element: 32 bytes on add and update, the first 16 on remove.
struct uvo_sw_rule_lkup_rx_tx {
    uint16_t type;
    uint16_t status;
    uint16_t recipe_id;
    uint16_t src;
    uint32_t act;
    uint16_t index;
    uint16_t hdr_len;
    uint8_t hdr[16];  // destination MAC, source MAC, ethertype or TPID, VLAN ID (big-endian)
};
static_assert(sizeof(uvo_sw_rule_lkup_rx_tx) == 32);
static_assert(offsetof(uvo_sw_rule_lkup_rx_tx, act) == 8 && offsetof(uvo_sw_rule_lkup_rx_tx, index) == 12 &&
              offsetof(uvo_sw_rule_lkup_rx_tx, hdr) == 16);
constexpr uint16_t UVO_SW_RULE_RX_TX_HDR_SIZE = 16;    // what a remove sends of the element
constexpr uint16_t UVO_SW_RULE_RX_TX_ETH_HDR_SIZE = 16;

// The headers of a large-action element and a VSI-list element; actions (32-bit) and
// hardware VSI numbers (16-bit) follow.
struct uvo_sw_rule_lg_act_hdr {
    uint16_t type;
    uint16_t status;
    uint16_t index;
    uint16_t size;
};
struct uvo_sw_rule_vsi_list_hdr {
    uint16_t type;
    uint16_t status;
    uint16_t index;
    uint16_t number_vsi;
};
static_assert(sizeof(uvo_sw_rule_lg_act_hdr) == 8 && sizeof(uvo_sw_rule_vsi_list_hdr) == 8);

// Resource types of the switch code.
constexpr uint16_t UVO_AQC_RES_TYPE_VEB_COUNTER = 0x0000;
constexpr uint16_t UVO_AQC_RES_TYPE_COUNTER = 0x0001;
constexpr uint16_t UVO_AQC_RES_TYPE_VSI_LIST_REP = 0x0003;
constexpr uint16_t UVO_AQC_RES_TYPE_VSI_LIST_PRUNE = 0x0004;
constexpr uint16_t UVO_AQC_RES_TYPE_SWID = 0x0007;
constexpr uint16_t UVO_AQC_RES_TYPE_WIDE_TABLE_1 = 0x000A;
constexpr uint16_t UVO_AQC_RES_TYPE_WIDE_TABLE_2 = 0x000B;
constexpr uint16_t UVO_AQC_RES_TYPE_WIDE_TABLE_4 = 0x000C;
constexpr uint16_t UVO_AQC_RES_TYPE_GLOBAL_RSS_HASH = 0x0020;
constexpr uint16_t UVO_AQC_RES_TYPE_RECIPE = 0x0005;
constexpr uint16_t UVO_AQC_RES_TYPE_SHARED = 0x0080;
constexpr uint16_t UVO_AQC_RES_TYPE_RECIPE_NEW = 0x4005;

// Promiscuous modes.
constexpr uint32_t UVO_PROMISC_UCAST_RX = 0x001;
constexpr uint32_t UVO_PROMISC_UCAST_TX = 0x002;
constexpr uint32_t UVO_PROMISC_MCAST_RX = 0x004;
constexpr uint32_t UVO_PROMISC_MCAST_TX = 0x008;
constexpr uint32_t UVO_PROMISC_BCAST_RX = 0x010;
constexpr uint32_t UVO_PROMISC_BCAST_TX = 0x020;
constexpr uint32_t UVO_PROMISC_VLAN_RX = 0x040;
constexpr uint32_t UVO_PROMISC_VLAN_TX = 0x080;
constexpr uint32_t UVO_PROMISC_UCAST_RX_LB = 0x100;

// One entry of a mirror rule's VSI array.
struct uvo_mir_rule_vsi {
    uint16_t vsi_idx;
    uint8_t add;
    uint8_t reserved;
};
static_assert(sizeof(uvo_mir_rule_vsi) == 4);

// Direction bits of the default-VSI rules.
constexpr uint8_t UVO_FLTR_DIR_RX = 0x1;
constexpr uint8_t UVO_FLTR_DIR_TX = 0x2;

int uvo_aq_get_switch_cfg(uvo_hw* hw, void* buf, uint16_t buf_size, uint16_t* req_desc, uint16_t* num_elems,
                          uvo_aq_desc** cd);
int uvo_read_initial_sw_cfg(uvo_hw* hw);
void uvo_set_port_info_from_elem(uvo_port_info* pi, uint16_t vsi_port_num, uint8_t type, uint16_t swid,
                                 uint16_t owner_num, bool is_vf);
// The index of the n-th set bit of the port bitmap (bits 0-20), or -1.
int uvo_get_lport_by_index(uvo_hw* hw, uint8_t n);
// The port index whose record has the logical port, or -1; the record itself, or null.
int uvo_get_port_info_by_lport(uvo_hw* hw, uint8_t lport);
uvo_port_info* uvo_get_port_info_ptr(uvo_hw* hw, uint8_t lport);

void uvo_check_nvm_recipe_mode(uvo_hw* hw);
int uvo_alloc_sw_recipes(uvo_hw* hw, uvo_recipe** recipes);
// The 64 recipe records of a switch information, made when first asked for (a device with
// a switch information per port would otherwise keep 21 x 64 records that its switch code
// may never use); null when memory is short.
uvo_recipe* uvo_sw_recipes(uvo_hw* hw, uvo_switch_info* sw);
// The rule entries of a list: basic, or advanced with their lookup copies.
void uvo_free_rule_entries(uvo_hw* hw, uvo_list_head* rules);
void uvo_free_adv_rule_entries(uvo_hw* hw, uvo_list_head* rules);
void uvo_free_recipe_rule_lists(uvo_hw* hw, uvo_switch_info* sw);
void uvo_free_all_sw_rule_lists(uvo_hw* hw);
// Frees one switch information's VSI lists and its recipes with their rules, element copies
// and replay lists; the record itself stays with its owner.
void uvo_free_switch_info_rec(uvo_hw* hw, uvo_switch_info* sw);

int uvo_dump_switch_cfg(uvo_hw* hw);

// ---- VSI contexts by handle ----
bool uvo_is_vsi_valid(uvo_hw* hw, uint16_t handle);
uint16_t uvo_get_hw_vsi_num(uvo_hw* hw, uint16_t handle);
uvo_vsi_ctx* uvo_get_vsi_ctx(uvo_hw* hw, uint16_t handle);
int uvo_aq_add_vsi(uvo_hw* hw, uvo_vsi_ctx* ctx, uvo_aq_desc** cd);
int uvo_aq_free_vsi(uvo_hw* hw, uvo_vsi_ctx* ctx, bool keep_alloc, uvo_aq_desc** cd);
int uvo_aq_update_vsi(uvo_hw* hw, uvo_vsi_ctx* ctx, uvo_aq_desc** cd);
int uvo_aq_get_vsi_params(uvo_hw* hw, uvo_vsi_ctx* ctx, uvo_aq_desc** cd);
int uvo_add_vsi_by_handle(uvo_hw* hw, uint16_t handle, uvo_vsi_ctx* ctx, uvo_aq_desc** cd);
int uvo_free_vsi_by_handle(uvo_hw* hw, uint16_t handle, uvo_vsi_ctx* ctx, bool keep_alloc, uvo_aq_desc** cd);
int uvo_update_vsi_by_handle(uvo_hw* hw, uint16_t handle, uvo_vsi_ctx* ctx, uvo_aq_desc** cd);
void uvo_clear_vsi_q_ctx(uvo_hw* hw, uint16_t handle);
void uvo_drop_vsi_ctx(uvo_hw* hw, uint16_t handle);
void uvo_clear_all_vsi_ctx(uvo_hw* hw);

// ---- switch resources ----
int uvo_alloc_free_vsi_list_res(uvo_hw* hw, uint16_t* list_id, uint32_t lookup_type, uint16_t opcode);
int uvo_alloc_large_action_res(uvo_hw* hw, uint16_t* idx, uint16_t num_acts);
int uvo_alloc_counter(uvo_hw* hw, uint16_t* id);
int uvo_free_counter(uvo_hw* hw, uint16_t id);
int uvo_alloc_switch_id(uvo_hw* hw, bool ena_stats, bool shared, uint16_t* swid, uint16_t* counter_id);
int uvo_free_switch_id(uvo_hw* hw, uint16_t swid, uint16_t counter_id);
int uvo_alloc_rss_global_lut(uvo_hw* hw, bool shared, uint16_t* lut_id);
int uvo_free_rss_global_lut(uvo_hw* hw, uint16_t lut_id);
int uvo_alloc_recipe_id(uvo_hw* hw, uint16_t* rid);
int uvo_aq_get_resource_alloc(uvo_hw* hw, uint16_t* num_entries, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_aq_get_res_descs(uvo_hw* hw, uint16_t num_entries, void* buf, uint16_t buf_size, uint16_t res_type,
                         bool res_shared, uint16_t* desc_id, uvo_aq_desc** cd);

// ---- switch rules ----
int uvo_aq_sw_rules(uvo_hw* hw, void* rule_list, uint16_t rule_list_sz, uint16_t num_rules, uint16_t opcode,
                    uvo_aq_desc** cd);
void uvo_fill_lookup_elem(uvo_hw* hw, uvo_filt_info* info, uvo_sw_rule_lkup_rx_tx* elem, uint16_t opcode);
int uvo_create_pkt_fwd_rule(uvo_hw* hw, uvo_recipe* recipe, uvo_filt_list_elem* elem);
int uvo_update_pkt_fwd_rule(uvo_hw* hw, uvo_filt_info* info);
uvo_filt_entry* uvo_find_filter_entry(uvo_list_head* rules, const uvo_filt_info* info);
int uvo_send_vsi_list_update(uvo_hw* hw, const uint16_t* handles, uint16_t count, uint16_t list_id, bool remove,
                             uint16_t opcode, uint32_t lookup_type);
int uvo_create_vsi_list(uvo_hw* hw, const uint16_t* handles, uint16_t count, uint16_t* list_id, uint32_t lookup_type);
uvo_vsi_list* uvo_new_vsi_list_record(uvo_hw* hw, const uint16_t* handles, uint16_t count, uint16_t list_id);
uvo_vsi_list* uvo_find_vsi_list_of_vsi(uvo_recipe* recipe, uint16_t handle, uint16_t* list_id);
int uvo_refresh_tx_mac_rules(uvo_hw* hw, uint8_t port_index);
// `recipes` is the 64-record array of a switch information; the rule's lookup type picks one.
int uvo_add_filter_rule(uvo_hw* hw, uvo_recipe* recipes, uint8_t lport, uvo_filt_list_elem* elem);
int uvo_remove_filter_rule(uvo_hw* hw, uvo_recipe* recipes, uvo_filt_list_elem* elem);
int uvo_add_vlan_rule(uvo_hw* hw, uvo_recipe* recipes, uvo_filt_list_elem* elem);
bool uvo_vsi_list_has(const uvo_vsi_list* list, uint16_t handle);

// Batches of one filter kind (elements of uvo_filt_list_elem linked by list_entry).
int uvo_add_mac_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_add_mac_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
int uvo_add_vlan_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_add_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
int uvo_add_mac_vlan_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_add_mac_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
int uvo_add_ethertype_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_add_ethertype_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
int uvo_remove_mac_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_remove_mac_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
int uvo_remove_vlan_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_remove_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
int uvo_remove_mac_vlan_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_remove_mac_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
int uvo_remove_ethertype_rules(uvo_hw* hw, uvo_list_head* list);
int uvo_remove_ethertype_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport);
// The MAC batch behind both MAC adds, in one switch information.
int uvo_add_mac_list(uvo_hw* hw, uvo_switch_info* sw, uint8_t lport, uvo_list_head* list);
// The rules of a list, each removed in the recipe of its lookup type, without type checks.
int uvo_remove_rule_list(uvo_hw* hw, uvo_recipe* recipes, uvo_list_head* list);
// Frees the elements of a caller-built list.
void uvo_free_filt_list(uvo_hw* hw, uvo_list_head* list);

// The double-VLAN-mode flag (0 until a package loads) and the flag that makes unicast MACs
// shared between VSIs (nothing in this program sets it).
bool uvo_is_dvm_ena(uvo_hw* hw);
void uvo_set_share_unicast(uvo_hw* hw, bool share);

// ---- promiscuous modes and the default VSI ----
int uvo_get_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid);
int uvo_get_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid, uint8_t lport);
int uvo_get_vsi_vlan_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid);
int uvo_get_vsi_vlan_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid, uint8_t lport);
int uvo_set_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid);
int uvo_set_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid, uint8_t lport);
int uvo_clear_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid);
int uvo_clear_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid, uint8_t lport);
int uvo_set_vlan_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, bool remove);
int uvo_set_vlan_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, bool remove, uint8_t lport);
uint32_t uvo_promisc_mask_of_rule(const uvo_filt_info* info);
int uvo_cfg_dflt_vsi(uvo_port_info* pi, uint16_t handle, bool set, uint8_t direction);
bool uvo_is_dflt_vsi(uvo_port_info* pi, uint16_t handle, bool* rule_exists);

// ---- removing every rule of a VSI ----
int uvo_remove_vsi_fltr_rule(uvo_hw* hw, uint16_t handle, uvo_switch_info* sw);
int uvo_remove_vsi_fltr_rule_port(uvo_hw* hw, uint16_t handle, uint8_t lport);
int uvo_remove_vsi_fltr_rule_dflt(uvo_hw* hw, uint16_t handle);
int uvo_remove_vsi_rules_of_type(uvo_hw* hw, uint16_t handle, uvo_recipe* recipes, uint32_t lookup_type);
int uvo_collect_vsi_rules(uvo_hw* hw, uint16_t handle, uvo_list_head* rules, uvo_list_head* list);

// ---- large actions on MAC rules (default port) ----
int uvo_add_mac_rule_with_marker(uvo_hw* hw, uvo_filt_info* info, uint16_t marker);
int uvo_add_mac_rule_with_counter(uvo_hw* hw, uvo_filt_info* info);
int uvo_set_marker_action(uvo_hw* hw, uvo_filt_entry* entry, uint16_t marker, uint16_t large_act_idx);

// ---- logical-port pruning ----
int uvo_add_lport_prune_rule(uvo_hw* hw, uvo_port_info* pi);
int uvo_remove_lport_prune_rule(uvo_hw* hw, uvo_port_info* pi);
int uvo_add_vsi_to_lport_prune(uvo_hw* hw, uint16_t handle, uvo_port_info* pi);
int uvo_remove_vsi_from_lport_prune(uvo_hw* hw, uint16_t handle, uvo_port_info* pi);

// ---- mirror rules and storm control ----
int uvo_aq_set_mirror_rule(uvo_hw* hw, uint16_t rule_type, uint16_t dest_vsi, uint16_t count,
                           const uvo_mir_rule_vsi* entries, uint16_t* rule_id);
int uvo_aq_delete_mirror_rule(uvo_hw* hw, uint16_t rule_id, bool keep_allocd);
int uvo_aq_set_storm_control(uvo_hw* hw, uint32_t bcast_thresh, uint32_t mcast_thresh, uint32_t ctl_bitmask);
int uvo_aq_get_storm_control(uvo_hw* hw, uint32_t* bcast_thresh, uint32_t* mcast_thresh, uint32_t* ctl_bitmask);

// The switch information and first logical port the default-port operations use, or those
// of a logical port (per-port switching); false when no port has that logical port.
uvo_switch_info* uvo_default_switch_info(uvo_hw* hw, uint8_t* lport);
bool uvo_switch_info_of_lport(uvo_hw* hw, uint8_t lport, uvo_switch_info** sw);
