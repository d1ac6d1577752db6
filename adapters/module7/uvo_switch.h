// The switch image of the `uvo` layer as hardware initialisation and release use it: the
// initial switch configuration into the port records, the recipe mode, the recipe records
// of a switch information and the freeing of switch information, rule lists and VSI
// contexts.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

constexpr uint16_t uvo_aqc_opc_get_sw_cfg = 0x0200;
constexpr uint32_t UVO_SW_CFG_MAX_BUF_LEN = 2048;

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

// The description of one basic filter rule.
struct uvo_filt_info {
    uint32_t lookup_type;
    uint32_t filt_act;
    uint16_t filt_rule_id;
    uint16_t fw_act_flag;
    uint16_t src;
    uint32_t src_kind;
    uint8_t l_data[8];  // lookup data by lookup type
    uint16_t target;
    uint16_t vsi_handle;
    uint8_t qgroup_size;
    uint8_t lb_en;
    uint8_t lan_en;
};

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

// One advanced rule: its own copy of the lookups.
struct uvo_adv_entry {
    uvo_list_head list_entry;
    void* lookups;  // owned
    uint16_t lookup_count;
    struct uvo_vsi_list* vsi_list;
    uint16_t vsi_count;
};

// A VSI list in use by rules.
struct uvo_vsi_list {
    uvo_list_head list_entry;
    uint64_t vsis[UVO_MAX_VSI / 64];
    uint16_t vsi_list_id;
    uint16_t ref_count;
};

// One VSI context of the VSI table.
struct uvo_vsi_ctx {
    uint16_t vsi_num;
    uint16_t vsis_used;
    uint16_t vsis_free;
    uint16_t flags;
    uint8_t info[128];
    uint8_t from_pool;
    void* lan_q_ctx[UVO_MAX_TRAFFIC_CLASS];  // each an owned array of queue contexts
};

int uvo_aq_get_switch_cfg(uvo_hw* hw, void* buf, uint16_t buf_size, uint16_t* req_desc, uint16_t* num_elems,
                          uvo_aq_desc** cd);
int uvo_read_initial_sw_cfg(uvo_hw* hw);
void uvo_set_port_info_from_elem(uvo_port_info* pi, uint16_t vsi_port_num, uint8_t type, uint16_t swid,
                                 uint16_t owner_num, bool is_vf);
// The index of the n-th set bit of the port bitmap (bits 0-20), or -1.
int uvo_get_lport_by_index(uvo_hw* hw, uint8_t n);

void uvo_check_nvm_recipe_mode(uvo_hw* hw);
int uvo_alloc_sw_recipes(uvo_hw* hw, uvo_recipe** recipes);
// The rule entries of a list: basic, or advanced with their lookup copies.
void uvo_free_rule_entries(uvo_hw* hw, uvo_list_head* rules);
void uvo_free_adv_rule_entries(uvo_hw* hw, uvo_list_head* rules);
void uvo_free_recipe_rule_lists(uvo_hw* hw, uvo_switch_info* sw);
void uvo_free_all_sw_rule_lists(uvo_hw* hw);
// Frees one switch information's VSI lists and its recipes with their rules, element copies
// and replay lists; the record itself stays with its owner.
void uvo_free_switch_info_rec(uvo_hw* hw, uvo_switch_info* sw);

bool uvo_is_vsi_valid(uvo_hw* hw, uint16_t handle);
uvo_vsi_ctx* uvo_get_vsi_ctx(uvo_hw* hw, uint16_t handle);
void uvo_clear_vsi_q_ctx(uvo_hw* hw, uint16_t handle);
void uvo_drop_vsi_ctx(uvo_hw* hw, uint16_t handle);
void uvo_clear_all_vsi_ctx(uvo_hw* hw);
