// Switch recipes of advanced rules: the lookup words of protocol headers, the metadata
// words, the search for a recipe the device already has, and the recipe (or chain of
// recipes with a root) made for new words and associated with the switch profiles.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

constexpr uint16_t uvo_aqc_opc_add_recipe = 0x0290;
constexpr uint16_t uvo_aqc_opc_recipe_to_profile = 0x0291;
constexpr uint16_t uvo_aqc_opc_get_recipe = 0x0292;
constexpr uint16_t uvo_aqc_opc_get_recipe_to_profile = 0x0293;
constexpr uint16_t UVO_RECIPE_ELEM_SIZE = 64;
constexpr uint8_t UVO_PROTOCOL_LAST = 21;
constexpr uint8_t UVO_MAX_CHAIN_RECIPE = 5;  // four groups and their root
constexpr uint8_t UVO_NUM_WORDS_RECIPE = 4;
constexpr uint8_t UVO_MAX_LKUP_WORDS = 20;
constexpr uint8_t UVO_NON_TUN = 0;

// One advanced lookup: a protocol header type and the values and masks of its words.
struct uvo_adv_lkup_elem {
    uint32_t type;  // 0-20
    uint16_t h_u[UVO_MAX_LKUP_WORDS];
    uint16_t m_u[UVO_MAX_LKUP_WORDS];
};

// What of an advanced rule's information the recipe needs.
struct uvo_adv_rule_info {
    uint32_t tun_type;  // 0-11
    uint8_t tun_flag;
    uint16_t vlan_tpid;
    uint8_t priority;
};

// One element of a recipe chain as this layer keeps it.
struct uvo_recp_grp_entry {
    uvo_list_head l_entry;
    uint16_t rid;
    uint8_t chain_idx;  // 0xFF for the root
    uint16_t fv_idx[UVO_NUM_WORDS_RECIPE];
    uint16_t fv_mask[UVO_NUM_WORDS_RECIPE];
    uint8_t n_val_pairs;
    uvo_fv_word pairs[UVO_NUM_WORDS_RECIPE];
};

int uvo_aq_add_recipe(uvo_hw* hw, uint8_t* elems, uint16_t count);
int uvo_aq_get_recipe(uvo_hw* hw, uint8_t* elems, uint16_t* count, uint16_t rid);
int uvo_aq_map_recipe_to_profile(uvo_hw* hw, uint32_t profile, uint64_t bitmap);
int uvo_aq_get_recipe_to_profile(uvo_hw* hw, uint32_t profile, uint64_t* bitmap);

// The header length in bytes of a protocol header type, 0 past the last type.
uint8_t uvo_protocol_header_len(uint32_t type);
uint8_t uvo_collect_lookup_words(const uvo_adv_lkup_elem* lkup, uvo_lookup_words* lw);
int uvo_add_metadata_words(const uvo_adv_rule_info* info, uvo_lookup_words* lw, bool dvm);
uint8_t uvo_find_recipe(uvo_hw* hw, const uvo_lookup_words* lw);
int uvo_add_adv_recipe(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count, const uvo_adv_rule_info* info,
                       uint16_t* rid);
// Frees a recipe's group entries (the switch information's release).
void uvo_free_recipe_groups(uvo_hw* hw, uvo_recipe* recipe);
