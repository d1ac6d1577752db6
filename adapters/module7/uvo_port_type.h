// The per-port record of the `uvo` hardware context (link and PHY state, the port's
// scheduler tree, its switch fields), the switch information with its recipes, the
// scheduler's node and element records, the flexible-pipeline block records, and the
// pipeline state that the hardware context embeds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "adapters/module7/uvo_osdep.h"

struct uvo_hw;

static_assert(std::endian::native == std::endian::little, "wire records are read in host order");

// ---- link and PHY ----

constexpr uint16_t UVO_AQ_LINK_SPEED_100MB = 0x0002;
constexpr uint16_t UVO_AQ_LINK_SPEED_1000MB = 0x0004;
constexpr uint16_t UVO_AQ_LINK_SPEED_2500MB = 0x0008;
constexpr uint16_t UVO_AQ_LINK_SPEED_5GB = 0x0010;
constexpr uint16_t UVO_AQ_LINK_SPEED_10GB = 0x0020;
constexpr uint16_t UVO_AQ_LINK_SPEED_25GB = 0x0080;
constexpr uint16_t UVO_AQ_LINK_SPEED_40GB = 0x0100;
constexpr uint16_t UVO_AQ_LINK_SPEED_50GB = 0x0200;
constexpr uint16_t UVO_AQ_LINK_SPEED_100GB = 0x0400;
constexpr uint16_t UVO_AQ_LINK_SPEED_200GB = 0x0800;
constexpr uint16_t UVO_AQ_LINK_SPEED_UNKNOWN = 0x8000;

constexpr uint8_t UVO_AQ_LINK_UP = 0x01;          // link_info bit 0
constexpr uint8_t UVO_AQ_MEDIA_AVAILABLE = 0x40;  // link_info bit 6
constexpr uint8_t UVO_AQ_LINK_PAUSE_TX = 0x20;    // an_info bit 5
constexpr uint8_t UVO_AQ_LINK_PAUSE_RX = 0x40;    // an_info bit 6

// Flow-control modes of a port.
enum uvo_fc_mode : uint8_t {
    UVO_FC_NONE = 0,
    UVO_FC_RX_PAUSE = 1,
    UVO_FC_TX_PAUSE = 2,
    UVO_FC_FULL = 3,
    UVO_FC_AUTO = 4,  // requested only: the pause bits of the media abilities
};

// Media type of a port: 0 unknown, else 1-6 by the PHY types of the last media read.
constexpr uint32_t UVO_MEDIA_UNKNOWN = 0;

// Link information as the port keeps it.
struct uvo_link_status {
    uint64_t phy_type_low;
    uint64_t phy_type_high;
    uint8_t topo_media_conflict;
    uint16_t max_frame_size;
    uint16_t link_speed;
    uint8_t link_cfg_err;
    uint8_t lse_ena;
    uint8_t link_info;
    uint8_t an_info;
    uint8_t ext_info;
    uint8_t fec_info;  // bits 0-2 of the reply's FEC byte
    uint8_t pacing;    // bits 3-7 of the same byte
};

// The 24-byte buffer of the set-PHY-configuration command, also the port's copy of it.
constexpr uint8_t UVO_AQ_PHY_ENA_TX_PAUSE_ABILITY = 0x01;
constexpr uint8_t UVO_AQ_PHY_ENA_RX_PAUSE_ABILITY = 0x02;
constexpr uint8_t UVO_AQ_PHY_ENA_LINK = 0x08;        // last autonegotiation restart enabled the link
constexpr uint8_t UVO_AQ_PHY_CAPS_INVALID = 0x10;    // never valid in a request
constexpr uint8_t UVO_AQ_PHY_ENA_AUTO_LINK_UPDT = 0x20;
struct uvo_aqc_set_phy_cfg_data {
    uint64_t phy_type_low;
    uint64_t phy_type_high;
    uint8_t caps;
    uint8_t low_power_ctrl_an;
    uint16_t eee_cap;
    uint16_t eeer_value;
    uint8_t link_fec_opt;
    uint8_t module_compliance_enforcement;
};
static_assert(sizeof(uvo_aqc_set_phy_cfg_data) == 24);
static_assert(offsetof(uvo_aqc_set_phy_cfg_data, caps) == 16 && offsetof(uvo_aqc_set_phy_cfg_data, eee_cap) == 18 &&
              offsetof(uvo_aqc_set_phy_cfg_data, eeer_value) == 20 &&
              offsetof(uvo_aqc_set_phy_cfg_data, link_fec_opt) == 22);

// ---- scheduler ----

constexpr uint8_t UVO_SCHED_MAX_LAYERS = 9;
constexpr uint8_t UVO_MAX_TRAFFIC_CLASS = 8;

enum uvo_sched_elem_type : uint8_t {
    UVO_AQC_ELEM_TYPE_UNDEFINED = 0,
    UVO_AQC_ELEM_TYPE_ROOT_PORT = 1,
    UVO_AQC_ELEM_TYPE_TC = 2,
    UVO_AQC_ELEM_TYPE_SE_GENERIC = 3,
    UVO_AQC_ELEM_TYPE_ENTRY_POINT = 4,
    UVO_AQC_ELEM_TYPE_LEAF = 5,
};
constexpr uint8_t UVO_AQC_ELEM_VALID_GENERIC = 0x01;
constexpr uint8_t UVO_AQC_ELEM_VALID_CIR = 0x02;
constexpr uint8_t UVO_AQC_ELEM_VALID_EIR = 0x04;
constexpr uint8_t UVO_AQC_ELEM_VALID_SHARED = 0x08;

// One scheduler element as the element commands carry it.
struct uvo_sched_elem_data {
    uint32_t parent_teid;
    uint32_t node_teid;
    uint8_t elem_type;
    uint8_t valid_sections;
    uint8_t generic;
    uint8_t flags;
    uint16_t cir_rl_id;
    uint16_t cir_bw_weight;
    uint16_t eir_rl_id;
    uint16_t eir_bw_weight;
    uint16_t srl_id;
    uint16_t reserved;
};
static_assert(sizeof(uvo_sched_elem_data) == 24);
static_assert(offsetof(uvo_sched_elem_data, elem_type) == 8 && offsetof(uvo_sched_elem_data, cir_rl_id) == 12 &&
              offsetof(uvo_sched_elem_data, eir_rl_id) == 16 && offsetof(uvo_sched_elem_data, srl_id) == 20);

// Header of an element group (the buffer of add, query and delete).
struct uvo_aqc_txsched_elem_hdr {
    uint32_t parent_teid;
    uint16_t num_elems;
    uint16_t reserved;
};
static_assert(sizeof(uvo_aqc_txsched_elem_hdr) == 8);

// One branch of the default-topology answer: the header and up to nine elements.
constexpr size_t UVO_TXSCHED_MAX_BRANCHES = 8;
struct uvo_aqc_topo_branch {
    uvo_aqc_txsched_elem_hdr hdr;
    uvo_sched_elem_data elems[UVO_SCHED_MAX_LAYERS];
};
static_assert(sizeof(uvo_aqc_topo_branch) == 224);

// Properties of one layer in the scheduler resource answer.
struct uvo_sched_layer_props {
    uint8_t logical_layer;
    uint8_t chunk_size;
    uint16_t max_device_nodes;
    uint16_t max_pf_nodes;
    uint8_t reserved0[4];
    uint16_t max_sibl_grp_sz;
    uint16_t max_cir_rl_profiles;
    uint16_t max_eir_rl_profiles;
    uint16_t max_srl_profiles;
    uint8_t reserved1[14];
};
static_assert(sizeof(uvo_sched_layer_props) == 32);
static_assert(offsetof(uvo_sched_layer_props, max_sibl_grp_sz) == 10 &&
              offsetof(uvo_sched_layer_props, max_srl_profiles) == 16);

// The 320-byte answer of the scheduler resource query.
struct uvo_aqc_query_txsched_res_resp {
    uint16_t sched_phys_layers;
    uint16_t sched_logical_layers;
    uint8_t flattening_bitmap;
    uint8_t max_device_domains;
    uint8_t max_pf_domains;
    uint8_t reserved[25];
    uvo_sched_layer_props layers[UVO_SCHED_MAX_LAYERS];
};
static_assert(sizeof(uvo_aqc_query_txsched_res_resp) == 320);
static_assert(offsetof(uvo_aqc_query_txsched_res_resp, layers) == 32);

// Bandwidth settings kept per node kind so that they can be replayed.
struct uvo_bw_record {
    uint32_t bw_flags;
    uint8_t generic;
    uint32_t committed_rate;
    uint16_t committed_weight;
    uint32_t excess_rate;
    uint16_t excess_weight;
    uint32_t shared_rate;
};

// The software copy of one scheduler element.
struct uvo_sched_node {
    uvo_sched_node* parent;
    uvo_sched_node* sibling;  // next node of the same layer and TC
    uvo_sched_node** children;
    uvo_sched_elem_data info;
    uint32_t aggregator_id;
    uint16_t vsi_handle;
    uint8_t in_use;
    uint8_t layer;
    uint8_t num_children;
    uint8_t tc_num;
    uint8_t owner;
    uint8_t map_num;
};

// ---- switch ----

constexpr uint16_t UVO_MAX_VSI = 768;
constexpr uint8_t UVO_MAX_NUM_RECIPES = 64;
constexpr uint8_t UVO_MAX_CHAIN_WORDS = 20;
constexpr uint16_t UVO_MAX_NUM_PROFILES = 256;

// Logical-port pruning of a port.
struct uvo_prune_info {
    uint8_t prune_ena;
    uint16_t prune_rule_id;
    uint16_t prune_list_id;
    uint64_t prune_vsis[UVO_MAX_VSI / 64];
};

// One extracted word: protocol ID and offset.
struct uvo_fv_word {
    uint8_t prot_id;
    uint16_t off;
    uint8_t reserved;
};

// The lookup words of a recipe.
struct uvo_lookup_words {
    uint16_t reserved;
    uint8_t count;
    uint16_t fv_idx[UVO_MAX_CHAIN_WORDS];
    uint16_t word_masks[UVO_MAX_CHAIN_WORDS];
    uvo_fv_word word_list[UVO_MAX_CHAIN_WORDS];
    uint32_t done;
};

// One of the 64 recipe records of a switch information.
struct uvo_recipe {
    uint8_t is_root;
    uint8_t recipe_id;
    uint8_t created;
    uint8_t n_words;
    uvo_fv_word words[UVO_MAX_CHAIN_WORDS];
    uint16_t word_masks[UVO_MAX_CHAIN_WORDS];
    uint8_t chained;
    uint8_t chain_idx;
    uint8_t n_elems;
    uint64_t recipe_bitmap;
    uint8_t advanced;
    uvo_list_head rules;
    uvo_list_head replay_rules;
    uvo_lock rule_lock;
    uint64_t result_idx_mask;
    uint8_t priority;
    uvo_list_head group_list;
    uint8_t* elems_copy;  // n_elems x 64 bytes, owned
    uvo_lookup_words lookup;
};

// The switch information: one per port on devices with per-port switching (qvlo mode),
// else one.
// The recipe-to-profile association the firmware holds, mirrored per switch information.
struct uvo_recipe_maps {
    uint64_t prof_to_recipes[UVO_MAX_NUM_PROFILES];         // recipes of each switch profile
    uint64_t recipe_to_profs[UVO_MAX_NUM_RECIPES][UVO_MAX_NUM_PROFILES / 64];  // profiles of each recipe
};

struct uvo_switch_info {
    uvo_recipe_maps* recipe_maps;  // made when a recipe is first looked for
    uvo_list_head vsi_lists;
    uvo_recipe* recipes;  // UVO_MAX_NUM_RECIPES records
    uint16_t prof_masks_ready;
    uint16_t last_used_profile;
    uint64_t prof_free_words[UVO_MAX_NUM_PROFILES];
};

// ---- DCB ----

constexpr uint8_t UVO_MAX_USER_PRIORITY = 8;
constexpr uint8_t UVO_DCBX_MAX_APPS = 64;
constexpr uint8_t UVO_DSCP_NUM_VAL = 64;

struct uvo_dcb_ets_cfg {
    uint8_t willing;
    uint8_t cbs;
    uint8_t maxtcs;
    uint8_t prio_table[UVO_MAX_TRAFFIC_CLASS];  // TC or priority group of each user priority
    uint8_t tcbwtable[UVO_MAX_TRAFFIC_CLASS];   // percent
    uint8_t tsatable[UVO_MAX_TRAFFIC_CLASS];    // 0 strict priority, 2 ETS
};

struct uvo_dcb_pfc_cfg {
    uint8_t willing;
    uint8_t mbc;
    uint8_t pfccap;
    uint8_t pfcena;  // bit per priority
};

struct uvo_dcb_app_priority_table {
    uint16_t prot_id;
    uint8_t priority;
    uint8_t selector;  // 1 Ethertype, 2 TCP/UDP port
};

// A DCB configuration: the local one, the one desired before a CEE negotiation, or the
// link partner's.
struct uvo_dcb_config {
    uint32_t numapps;
    uint32_t tlv_status;  // CEE mode only
    uvo_dcb_ets_cfg etscfg;
    uvo_dcb_ets_cfg etsrec;
    uvo_dcb_pfc_cfg pfc;
    uint8_t pfc_mode;  // 0 priority based, else DSCP based
    uvo_dcb_app_priority_table app[UVO_DCBX_MAX_APPS];
    uint64_t dscp_mapped;
    uint8_t dscp_map[UVO_DSCP_NUM_VAL];
    uint8_t dcbx_mode;  // 1 CEE, 2 IEEE
    uint8_t app_mode;   // 1: the applications are not willing
};

// The DCB configurations of a port, made when its DCB is first used.
struct uvo_port_dcb {
    uvo_dcb_config dcb_local_config;
    uvo_dcb_config dcb_desired_config;
    uvo_dcb_config dcb_remote_config;
};

// ---- the port record ----

constexpr uint8_t UVO_PORT_FLAG_IS_VF = 0x01;
constexpr uint8_t UVO_PORT_FLAG_INTERNAL = 0x04;  // physical or service port; also skipped by the replay
constexpr uint8_t UVO_PORT_FLAG_SERVICE = 0x08;
constexpr uint8_t UVO_PORT_FLAG_VIRTUAL = 0x10;
constexpr uint8_t UVO_PORT_STATE_READY = 1;

struct uvo_port_info {
    uvo_hw* hw;
    uint8_t port_state;        // 1 ready: the scheduler tree exists
    uint8_t port_state_param;  // sent (with bit 2) by the port-parameter command
    uint8_t lport;
    uint8_t fc_current_mode;   // uvo_fc_mode
    uint8_t mac_addr[6];
    uint8_t perm_addr[6];
    uvo_link_status link;
    uvo_link_status link_old;  // taken before each refresh
    uvo_aqc_set_phy_cfg_data phy_cfg;
    uint8_t fc_req_mode;       // uvo_fc_mode
    uint64_t media_phy_type_low;
    uint64_t media_phy_type_high;
    uint8_t module_type[3];
    uint32_t media_type;
    uint8_t get_link_info;     // set: the next link-status query reads afresh
    uint8_t port_flags;
    // switch
    uint16_t swid;
    uint16_t owner_num;
    uvo_prune_info prune;
    uint8_t phys_lport;
    // scheduler
    uvo_sched_node* root;
    uint32_t last_node_teid;
    uvo_lock sched_lock;
    uvo_sched_node* layer_first[UVO_MAX_TRAFFIC_CLASS][UVO_SCHED_MAX_LAYERS];
    uvo_bw_record root_bw;
    uvo_bw_record tc_bw[UVO_MAX_TRAFFIC_CLASS];
    // DCB
    uvo_port_dcb* dcb;   // owned; null until DCB is used
    uint8_t dcbx_state;  // bits 0-2 the DCBX status, bit 3 LLDP handled by software
};

// ---- flexible pipeline ----

constexpr uint8_t UVO_BLK_COUNT = 5;
constexpr uint16_t UVO_MAX_PTGS = 256;
constexpr uint8_t UVO_FLEX_TCAM_ENTRY_SIZE = 13;

struct uvo_ptg_entry {
    struct uvo_ptg_ptype* first_ptype;
    uint8_t in_use;
};
struct uvo_ptg_ptype {
    uvo_ptg_ptype* next_ptype;
    uint8_t ptg;
};
struct uvo_vsig_entry {
    uvo_list_head prop_lst;
    struct uvo_vsig_vsi* first_vsi;
    uint8_t in_use;
};
struct uvo_vsig_vsi {
    uvo_vsig_vsi* next_vsi;
    uint16_t changed;
    uint16_t vsig;
};
// One profile TCAM entry as the package and the device carry it.
struct uvo_prof_tcam_entry {
    uint8_t addr[2];  // little-endian, unaligned
    uint8_t key[10];
    uint8_t prof_id;
};
static_assert(sizeof(uvo_prof_tcam_entry) == UVO_FLEX_TCAM_ENTRY_SIZE);

// One field-vector word: protocol ID and its (unaligned) offset.
struct uvo_fv_word_entry {
    uint8_t prot_id;
    uint8_t off[2];
    uint8_t reserved;
};
static_assert(sizeof(uvo_fv_word_entry) == 4);

struct UVO_FLEX_BLOCK {
    uvo_ptg_entry* ptg_tbl;
    uvo_ptg_ptype* ptypes;
    uint8_t* t;  // packet-type map: the PTG of each packet type
    uint32_t xlt1_sid;
    uint16_t xlt1_count;
    uvo_vsig_entry* vsig_tbl;
    uvo_vsig_vsi* vsis;
    uint16_t* vsig_map;  // the VSIG of each VSI
    uint32_t xlt2_sid;
    uint16_t xlt2_count;
    uint32_t tcam_sid;
    uint16_t tcam_count;
    uint16_t max_prof_id;
    uvo_prof_tcam_entry* tcam;
    uint8_t cdid_bits;
    uint8_t* redir;
    uint32_t redir_sid;
    uint16_t redir_count;
    uint32_t fv_sid;
    uint16_t fv_count;
    uint16_t fv_words;
    uint16_t* fv_ref_count;
    uvo_list_head prof_map;
    uvo_fv_word_entry* fv;
    uvo_lock prof_map_lock;
    uint8_t* fv_written;
    uint8_t reverse;
    uint8_t overwrite;
    uint8_t is_list_init;
};

// ---- tunnel ports ----

constexpr uint16_t UVO_TUNNELS_MAX = 16;
enum uvo_tunnel_type : uint32_t {
    TNL_VXLAN = 0,
    TNL_GENEVE = 1,
    TNL_LAST = 0xFF,
    TNL_ALL = 0xFF,
};

// One tunnel the package names for this PF: its boost TCAM entry and the port open on it.
struct uvo_tnl_entry {
    uint32_t type;
    uint16_t boost_addr;
    uint16_t port;
    uint16_t ref;  // users of the open port
    const uint8_t* boost_entry;  // the package's 88-byte entry, or null
    uint8_t valid;
    uint8_t in_use;
    uint8_t marked;
};

struct uvo_tnl_table {
    uint16_t count;
    uvo_tnl_entry tbl[UVO_TUNNELS_MAX];
};

// ---- the pipeline state held in the hardware context ----

// The scheduler, switch, package and pipeline fields of `uvo_hw` that the pipeline code
// owns; the hardware context embeds one of these as `pipe`.
struct uvo_pipeline_state {
    // scheduler
    uint8_t sched_phys_layers;
    uint8_t flattening_map;
    uint8_t max_domains;
    uint16_t children_per_layer[UVO_SCHED_MAX_LAYERS];
    uvo_sched_layer_props* layer_props;  // one per logical layer, owned
    uvo_list_head aggregators;
    uvo_list_head rl_profiles[UVO_SCHED_MAX_LAYERS];
    // switch
    uint8_t service_port_count;
    uint8_t share_unicast;  // unicast MACs are shared between VSIs like multicast ones
    uint8_t dvm_ena;        // double VLAN mode; stays 0 until a package loads
    struct uvo_vsi_ctx* vsi_table[UVO_MAX_VSI];
    // package copy kept after a load
    uint8_t* pkg_copy;
    uint32_t pkg_size;
    const void* seg;  // the package's main segment, null without a package
    // the package in use and the active one, from its metadata and the firmware's list
    uint32_t pkg_seg_id;
    uint32_t pkg_sign_type;
    uint8_t active_pkg_ver[4];
    uint32_t active_track_id;
    char active_pkg_name[32];
    uint8_t active_pkg_in_nvm;
    uint8_t pkg_ver[4];
    char pkg_name[32];
    uint8_t seg_fmt_ver[4];
    char seg_id[32];
    uint8_t ctrlq_bypass;  // package commands set the buffer flag themselves
    uvo_tnl_table tnl;
    // flexible pipeline
    UVO_FLEX_BLOCK blk[UVO_BLK_COUNT];
    uvo_list_head fl_profs[UVO_BLK_COUNT];
    uvo_lock fl_profs_locks[UVO_BLK_COUNT];
    uvo_list_head rss_list_head;
    uvo_lock rss_locks;
};
