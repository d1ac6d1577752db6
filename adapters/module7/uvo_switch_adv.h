// Advanced switch rules: any combination of protocol header words matched on a dummy packet
// of the right shape, forwarding to a VSI, a VSI list, a queue or a queue group, or dropping;
// the dummy packets and their choice, the rules' add and removal, and VSIs sharing a rule.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_switch_recipe.h"

constexpr uint8_t UVO_DUMMY_PACKETS = 32;
constexpr uint8_t UVO_DUMMY_MAX_LEN = 144;
constexpr uint8_t UVO_DUMMY_MAX_OFFSETS = 11;
constexpr uint8_t UVO_DUMMY_MAX_WORDS = 16;
constexpr uint16_t UVO_ADV_ELEM_HDR_SIZE = 16;  // the lookup element's header before the packet

// One dummy packet: zero bytes but for its listed big-endian words, and where each of its
// protocol headers starts.
struct uvo_dummy_offset {
    uint8_t type;  // protocol header type 0-20
    uint8_t offset;
};
struct uvo_dummy_word {
    uint8_t offset;
    uint16_t value;
};
struct uvo_dummy_pkt {
    uint8_t number;  // 1-32
    uint8_t length;
    uint8_t n_offsets;
    uvo_dummy_offset offsets[UVO_DUMMY_MAX_OFFSETS];
    uint8_t n_words;
    uvo_dummy_word words[UVO_DUMMY_MAX_WORDS];
};

// The packet of a number 1-32, null for any other.
const uvo_dummy_pkt* uvo_dummy_packet(uint8_t number);
// Where a protocol header type starts in the packet; false when the packet has none.
bool uvo_dummy_offset_of(const uvo_dummy_pkt* pkt, uint32_t type, uint16_t* offset);

// The packet the lookups and tunnel type of a rule are written into.
const uvo_dummy_pkt* uvo_choose_dummy_packet(const uvo_adv_lkup_elem* lkups, uint16_t count, uint32_t tun_type);
// Copies the packet behind the element's 16-byte header, writes the lookups' masked words
// into it and the packet length into bytes 14-15. -1 for a lookup whose header the packet
// lacks, or whose masked word would land past the packet's end.
int uvo_write_lookups_to_packet(const uvo_adv_lkup_elem* lkups, uint16_t count, uint8_t* elem,
                                const uvo_dummy_pkt* pkt);

// Removal by index: the rule's recipe, its index and the VSI whose share goes.
struct uvo_adv_rule_ref {
    uint16_t rid;
    uint16_t rule_id;
    uint16_t vsi_handle;
};

int uvo_add_adv_rule(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count, const uvo_adv_rule_params* info,
                     uvo_adv_rule_ref* added);
int uvo_remove_adv_rule(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count,
                        const uvo_adv_rule_params* info);
int uvo_remove_adv_rule_by_id(uvo_hw* hw, const uvo_adv_rule_ref* rule);
int uvo_remove_adv_rules_of_vsi(uvo_hw* hw, uint16_t handle);

uvo_adv_entry* uvo_find_same_adv_rule(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count, uint16_t rid,
                                      const uvo_adv_rule_params* info);
int uvo_add_vsi_to_adv_rule(uvo_hw* hw, uvo_adv_entry* entry, const uvo_adv_rule_params* info);
int uvo_remove_vsi_from_adv_rule(uvo_hw* hw, uint16_t handle, uvo_adv_entry* entry);

// The entry forwards to the VSI, directly or through its VSI list.
bool uvo_adv_entry_serves_vsi(const uvo_adv_entry* entry, uint16_t handle);
