// Advanced switch rules: the lookup element built on a dummy packet and sent to the device,
// the rule entry kept in its root recipe for the replay, VSIs sharing a rule through a VSI
// list of the advanced kind, and the removal of a rule, of one VSI's share or of all the
// rules of a VSI, with the recipe chain given back when its last rule goes.
#include "adapters/module7/uvo_switch_adv.h"

#include <bit>
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_resource.h"

namespace {

constexpr uint32_t UVO_ACT_LB_LAN = 0xC;  // bits 2 and 3: loopback and LAN enable
// The target goes in from bit 4 and this flag is bit 17, so the 10-bit VSI field (bits 4-13) stays
// clear of it.
constexpr uint32_t UVO_ACT_FWD_VSI = 0x20000;
constexpr uint32_t UVO_ACT_FWD_QUEUE = 0x1;
constexpr uint32_t UVO_ACT_DROP = 0x60000;
// Bit n stands for tunnel type n: 0x17C has bits 2, 3, 4, 5, 6 and 8 set.
constexpr uint32_t UVO_TUNNEL_TYPES_UDP = 0x17C;  // tunnel types 2-6 and 8 carry an outer UDP port
constexpr uint32_t UVO_OUTER_UDP = 10;
constexpr uint32_t UVO_VLAN_HEADER = 4;

// Steps back from the embedded link to its entry. The list head is no entry, so each walk compares
// the link with the head before calling this.
uvo_adv_entry* AdvEntryOf(uvo_list_head* link)
{
    return reinterpret_cast<uvo_adv_entry*>(reinterpret_cast<uint8_t*>(link) - offsetof(uvo_adv_entry, list_entry));
}

// The records may be made by this call, so the result can be null when memory is short.
uvo_recipe* Recipes(uvo_hw* hw) { return uvo_sw_recipes(hw, hw->switch_info); }

// Adding and removing both describe the recipe through this, so the same rule parameters lead to
// the same recipe. Only the low byte of the priority counts: 0x105 becomes 5.
uvo_adv_rule_info RecipeInfo(const uvo_adv_rule_params& p)
{
    return {p.tunnel_type, p.tunnel_flag, p.vlan_tpid, static_cast<uint8_t>(p.priority)};
}

bool IsVsiAction(uint32_t act) { return act == UVO_FWD_TO_VSI || act == UVO_FWD_TO_VSI_LIST; }
bool IsQueueAction(uint32_t act) { return act == UVO_FWD_TO_Q || act == UVO_FWD_TO_QGRP; }

// Changes only the host's bitmap; callers do so once the device has accepted the change. The
// handle must be below UVO_MAX_VSI, as it indexes the array unchecked: handle 70 is bit 6 of word
// 1.
void SetBit(uvo_vsi_list* list, uint16_t handle, bool on)
{
    const uint64_t bit = uint64_t{1} << (handle % 64);
    list->vsis[handle / 64] = on ? list->vsis[handle / 64] | bit : list->vsis[handle / 64] & ~bit;
}

// The lowest VSI of a list, or UVO_MAX_VSI when it is empty.
uint16_t LowestVsi(const uvo_vsi_list* list)
{
    // Words go from low to high, so the first nonzero one holds the lowest VSI. With word 0 empty
    // and word 1 equal to 0x40, the result is 64 + 6 = 70.
    for (uint16_t w = 0; w < UVO_MAX_VSI / 64; w++) {
        if (list->vsis[w] != 0) {
            return static_cast<uint16_t>(w * 64 + std::countr_zero(list->vsis[w]));
        }
    }
    return UVO_MAX_VSI;
}

// The element's source: the first port for Rx rules from the default port, else the rule's.
uint16_t Source(uvo_hw* hw, const uvo_adv_rule_params& p)
{
    // Without port information an Rx rule also falls back to the rule's own source.
    return p.rx != 0 && hw->port_info != nullptr ? hw->port_info->lport : p.src;
}

// Sends the rule's new action in a plain lookup element of the advanced VSI-list kind.
int UpdateRule(uvo_hw* hw, const uvo_adv_rule_params& p, uint32_t act, uint16_t target)
{
    // The rule ID selects the device rule to change. The host's entry is not touched here: callers
    // store the new action and target only after this succeeds.
    uvo_filt_info info{};
    info.lookup_type = UVO_SW_LKUP_ADV_VSI_LIST;
    info.filt_act = act;
    info.target = target;
    info.fw_act_flag = p.fw_act_flag;
    info.filt_rule_id = p.filt_rule_id;
    info.src = Source(hw, p);
    return uvo_update_pkt_fwd_rule(hw, &info);
}

// Packs action and target into the element's 32-bit word. VSI 5 with the default enable bits gives
// 0xC | 0x50 | 0x20000 = 0x2005C; queue 5 gives 0xC | 0x50 | 0x1 = 0x5D.
uint32_t ElementAction(const uvo_adv_rule_params& p, bool* ok)
{
    // Without act_valid both enable bits are set. With it the caller chooses them, and the mask
    // keeps other bits of act_bits out of the target and action fields.
    uint32_t act = p.act_valid != 0 ? p.act_bits & UVO_ACT_LB_LAN : UVO_ACT_LB_LAN;
    *ok = true;
    switch (p.filt_act) {
    case UVO_FWD_TO_VSI:
        return act | (p.target & 0x3FFu) << 4 | UVO_ACT_FWD_VSI;
    case UVO_FWD_TO_Q:
        return act | (p.target & 0x7FFu) << 4 | UVO_ACT_FWD_QUEUE;
    case UVO_FWD_TO_QGRP: {
        // The group size is sent as its base-2 logarithm in bits 15-17, rounded down: 8 gives 31 -
        // 28 = 3, or 0x18000, and 6 gives 2. Size 0 is tested first and counts as 0, since the
        // subtraction would wrap for it.
        const uint32_t log2 =
            p.qgroup_size != 0 ? 31u - static_cast<uint32_t>(std::countl_zero(uint32_t{p.qgroup_size})) : 0;
        return act | (p.target & 0x7FFu) << 4 | UVO_ACT_FWD_QUEUE | (log2 & 0x7) << 15;
    }
    case UVO_DROP_PACKET:
        return act | UVO_ACT_DROP;
    // A VSI list is refused too: a rule gets one only when a second VSI joins it, never at
    // creation.
    default:
        *ok = false;
        return 0;
    }
}

// Packet fields are in network byte order whatever the host's: 0x8100 is stored as 0x81, 0x00.
void PutBe16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// The element of a new rule, freed on every path.
struct Element {
    // The buffer carries the request to the device and its answer back. bytes is null when the
    // allocation failed, so it must be tested before use.
    uvo_hw* hw;
    uint8_t* bytes;
    uint16_t size;
    Element(uvo_hw* h, uint16_t n)
        : hw(h), bytes(static_cast<uint8_t*>(uvo_calloc(h, 1, n))), size(n)
    {
    }
    ~Element() { uvo_free(hw, bytes); }
    // A copy would free the same buffer a second time.
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
};

// Writes the open tunnel port and the VLAN TPID the rule needs into its packet.
int WriteTunnelAndTpid(uvo_hw* hw, const uvo_adv_rule_params& p, const uvo_dummy_pkt* pkt, uint8_t* packet)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined. Type
    // 3 gives 0x17C >> 3 = 0x2F, whose low bit is set, so it needs a port.
    if (p.tunnel_type < 32 && (UVO_TUNNEL_TYPES_UDP >> p.tunnel_type & 1u) != 0) {
        // Types 3 and 4 are GENEVE; the others that pass the mask (2, 5, 6 and 8) are VXLAN.
        const uint32_t kind = p.tunnel_type == 3 || p.tunnel_type == 4 ? TNL_GENEVE : TNL_VXLAN;
        uint16_t port = 0;
        uint16_t udp = 0;
        // Both an open port of that kind and an outer UDP header in the dummy packet are required.
        // Failing here keeps the rule from being sent.
        if (!uvo_get_open_tunnel_port(hw, kind, &port) || !uvo_dummy_offset_of(pkt, UVO_OUTER_UDP, &udp)) {
            return UVO_ERR_CFG;
        }
        // A UDP header starts with the 2-byte source port, so the destination port is at offset 2.
        PutBe16(packet + udp + 2, port);
    }
    // Outside double-VLAN mode the packet keeps the TPID it has, even if the rule names one.
    if (p.vlan_tpid != 0 && uvo_is_dvm_ena(hw)) {
        uint16_t vlan = 0;
        if (!uvo_dummy_offset_of(pkt, UVO_VLAN_HEADER, &vlan)) {
            return UVO_ERR_CFG;
        }
        PutBe16(packet + vlan, p.vlan_tpid);
    }
    return UVO_SUCCESS;
}

// Gives the recipes of a chain whose last rule went back to the device: each one's profiles
// forget it, then its ID is freed.
void ReleaseChain(uvo_hw* hw, uvo_recipe* recipes, uvo_recipe& root)
{
    // Without the maps the profile loop is skipped and only the recipe IDs are freed.
    uvo_recipe_maps* maps = hw->switch_info->recipe_maps;
    // Holds the recipes still to be given back. It shrinks with each freed ID and is copied to the
    // root, so a failure midway leaves the root naming just those not yet freed.
    uint64_t chain = root.recipe_bitmap;
    for (uint16_t n = 0; n < UVO_MAX_NUM_RECIPES; n++) {
        if ((chain >> n & 1u) == 0) {
            continue;
        }
        for (uint16_t p = 0; maps != nullptr && p < UVO_MAX_NUM_PROFILES; p++) {
            const uint64_t bit = uint64_t{1} << (p % 64);
            if ((maps->recipe_to_profs[n][p / 64] & bit) == 0) {
                continue;
            }
            // The mapping command takes a profile's whole bitmap, so the device's current one is
            // read first to keep the recipes of other chains.
            uint64_t bitmap = 0;
            if (uvo_aq_get_recipe_to_profile(hw, p, &bitmap) != UVO_SUCCESS) {
                return;
            }
            // All remaining recipes of the chain leave the profile in one write: with chain 10 and
            // 11, 0xC01 becomes 0x001. The host maps below drop only recipe n, so recipe 11 still
            // visits the profile on its own turn.
            uvo_aq_map_recipe_to_profile(hw, p, bitmap & ~chain);  // its status is not ours
            // The two maps are inverses of each other and must change together.
            maps->prof_to_recipes[p] &= ~(uint64_t{1} << n);
            maps->recipe_to_profs[n][p / 64] &= ~bit;
        }
        // The ID is freed only after the profiles have let go of it. On failure the record stays
        // marked as created and in the root's bitmap.
        if (uvo_free_hw_res(hw, UVO_AQC_RES_TYPE_RECIPE, 1, &n) != UVO_SUCCESS) {
            return;
        }
        recipes[n].created = 0;
        recipes[n].advanced = 0;
        recipes[n].lookup = uvo_lookup_words{};
        chain &= ~(uint64_t{1} << n);
        root.recipe_bitmap = chain;
    }
}

}  // namespace

// A single-VSI rule is matched by its handle, a shared one by its list alone, because vsi_handle
// keeps the first VSI's handle after sharing. Queue and drop rules give false, so
// uvo_remove_adv_rules_of_vsi passes over them.
bool uvo_adv_entry_serves_vsi(const uvo_adv_entry* entry, uint16_t handle)
{
    return (entry->rule_info.filt_act == UVO_FWD_TO_VSI && entry->rule_info.vsi_handle == handle) ||
           (entry->rule_info.filt_act == UVO_FWD_TO_VSI_LIST && uvo_vsi_list_has(entry->vsi_list, handle));
}

// Action, target and priority are not compared: a rule with the same match but another VSI is
// found, which is how uvo_add_adv_rule decides to share it. The lookups are compared bytewise and
// in order, so the same lookups in another order are a different rule.
uvo_adv_entry* uvo_find_same_adv_rule(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count, uint16_t rid,
                                      const uvo_adv_rule_params* info)
{
    uvo_recipe* recipes = Recipes(hw);
    if (recipes == nullptr || rid >= UVO_MAX_NUM_RECIPES) {
        return nullptr;
    }
    uvo_list_head* rules = &recipes[rid].rules;
    for (uvo_list_head* link = rules->next; link != rules; link = link->next) {
        uvo_adv_entry* e = AdvEntryOf(link);
        // The counts are compared first so that memcmp stays within the entry's own copy.
        if (e->lookup_count == count && std::memcmp(e->lookups, lkups, sizeof(*lkups) * count) == 0 &&
            e->rule_info.fw_act_flag == info->fw_act_flag && e->rule_info.tunnel_type == info->tunnel_type &&
            e->rule_info.vlan_tpid == info->vlan_tpid) {
            return e;
        }
    }
    return nullptr;
}

// The first extra VSI turns a single-VSI rule into a list rule; later ones only join the list. For
// a rule of VSI 3 that VSI 7 joins, a list of 3 and 7 is made, the rule is pointed at it, and the
// count goes from 1 to 2.
int uvo_add_vsi_to_adv_rule(uvo_hw* hw, uvo_adv_entry* entry, const uvo_adv_rule_params* info)
{
    uvo_adv_rule_params& cur = entry->rule_info;
    // Queue and drop rules have no VSI list to extend, and a queue action cannot join a rule that
    // forwards to VSIs.
    if (cur.filt_act == UVO_FWD_TO_Q || cur.filt_act == UVO_FWD_TO_QGRP || cur.filt_act == UVO_DROP_PACKET ||
        (IsQueueAction(info->filt_act) && IsVsiAction(cur.filt_act))) {
        return UVO_ERR_NOT_IMPL;
    }
    if (entry->vsi_count < 2 && entry->vsi_list == nullptr) {
        // Both targets are hardware VSI numbers here, so equal ones mean that the VSI already has
        // this rule.
        if (cur.target == info->target) {
            return UVO_ERR_ALREADY_EXISTS;
        }
        const uint16_t handles[2] = {cur.vsi_handle, info->vsi_handle};
        uint16_t list_id = 0;
        int status = uvo_create_vsi_list(hw, handles, 2, &list_id, UVO_SW_LKUP_ADV_VSI_LIST);
        if (status == UVO_SUCCESS) {
            // The list must exist on the device before the rule can point to it.
            status = UpdateRule(hw, cur, UVO_FWD_TO_VSI_LIST, list_id);
        }
        if (status != UVO_SUCCESS) {
            return status;
        }
        uvo_vsi_list* map = uvo_new_vsi_list_record(hw, handles, 2, list_id);
        if (map == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
        // The entry changes only now, when the device rule and the host record of the list both
        // exist.
        cur.filt_act = UVO_FWD_TO_VSI_LIST;
        cur.target = list_id;
        entry->vsi_list = map;
        entry->vsi_count++;
        return UVO_SUCCESS;
    }
    if (entry->vsi_list == nullptr) {
        return UVO_ERR_CFG;
    }
    const uint16_t handle = info->vsi_handle;
    if (uvo_vsi_list_has(entry->vsi_list, handle)) {
        return UVO_ERR_ALREADY_EXISTS;
    }
    // The device list is changed first, so a refusal leaves bitmap and count as they were.
    const int status = uvo_send_vsi_list_update(hw, &handle, 1, entry->vsi_list->vsi_list_id, false,
                                                uvo_aqc_opc_update_sw_rules, UVO_SW_LKUP_ADV_VSI_LIST);
    if (status != UVO_SUCCESS) {
        return status;
    }
    SetBit(entry->vsi_list, handle, true);
    entry->vsi_count++;
    return UVO_SUCCESS;
}

// Takes one VSI out of a shared rule. From three VSIs to two, only the list changes; from two to
// one, the rule turns back into a plain VSI rule; from one to none, the count is left at 0 and
// uvo_remove_adv_rule deletes the rule itself.
int uvo_remove_vsi_from_adv_rule(uvo_hw* hw, uint16_t handle, uvo_adv_entry* entry)
{
    uvo_adv_rule_params& cur = entry->rule_info;
    uvo_vsi_list* list = entry->vsi_list;
    if (cur.filt_act != UVO_FWD_TO_VSI_LIST || entry->vsi_count == 0 || list == nullptr) {
        return UVO_ERR_PARAM;
    }
    // The range test must precede the list test and SetBit, which use the handle as an index.
    if (handle >= UVO_MAX_VSI || !uvo_vsi_list_has(list, handle)) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    const uint16_t list_id = list->vsi_list_id;
    int status = uvo_send_vsi_list_update(hw, &handle, 1, list_id, true, uvo_aqc_opc_update_sw_rules,
                                          UVO_SW_LKUP_ADV_VSI_LIST);
    if (status != UVO_SUCCESS) {
        return status;
    }
    SetBit(list, handle, false);
    entry->vsi_count--;
    if (entry->vsi_count != 1) {
        return UVO_SUCCESS;
    }
    // One VSI left: the rule forwards to it again and the list goes.
    const uint16_t rest = LowestVsi(list);
    // Also catches an empty bitmap, for which LowestVsi returns UVO_MAX_VSI, before the handle is
    // used further.
    if (!uvo_is_vsi_valid(hw, rest)) {
        return UVO_ERR_OUT_OF_RANGE;
    }
    status = uvo_send_vsi_list_update(hw, &rest, 1, list_id, true, uvo_aqc_opc_update_sw_rules,
                                      UVO_SW_LKUP_ADV_VSI_LIST);
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uint16_t hw_vsi = uvo_get_hw_vsi_num(hw, rest);
    // The rule must stop using the list before the list's ID is given back below.
    status = UpdateRule(hw, cur, UVO_FWD_TO_VSI, hw_vsi);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0x2000, "Failed to update pkt fwd rule to FWD_TO_VSI on HW VSI %d, error %d\n", hw_vsi, status);
        return status;
    }
    // Set before the list is freed: should that fail, the entry already describes what the device
    // does.
    cur.filt_act = UVO_FWD_TO_VSI;
    cur.target = hw_vsi;
    cur.vsi_handle = rest;
    list->ref_count--;
    // The call takes the ID by pointer, so it gets a copy and list_id stays intact for the
    // message.
    uint16_t id = list_id;
    status = uvo_alloc_free_vsi_list_res(hw, &id, UVO_SW_LKUP_ADV_VSI_LIST, uvo_aqc_opc_free_res);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, 0x2000, "Failed to remove VSI list %d, error %d\n", list_id, status);
        return status;
    }
    uvo_list_del(&list->list_entry);
    uvo_free(hw, list);
    // With no list and a count of 1, the entry is again in the state from which
    // uvo_add_vsi_to_adv_rule can build a new list.
    entry->vsi_list = nullptr;
    return UVO_SUCCESS;
}

int uvo_add_adv_rule(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count, const uvo_adv_rule_params* info,
                     uvo_adv_rule_ref* added)
{
    if (lkups == nullptr || info == nullptr || count == 0 || hw->switch_info == nullptr) {
        return UVO_ERR_PARAM;
    }
    // Counts the nonzero mask words over all lookups. None would match on nothing, and more than
    // UVO_MAX_LKUP_WORDS is refused before any recipe is made.
    uint32_t words = 0;
    for (uint16_t i = 0; i < count; i++) {
        for (uint16_t j = 0; j < UVO_MAX_LKUP_WORDS; j++) {
            words += lkups[i].m_u[j] != 0;
        }
    }
    if (words == 0) {
        return UVO_ERR_PARAM;
    }
    if (words > UVO_MAX_LKUP_WORDS) {
        return UVO_ERR_MAX_LIMIT;
    }
    const uvo_dummy_pkt* pkt = uvo_choose_dummy_packet(lkups, count, info->tunnel_type);
    if (info->filt_act != UVO_FWD_TO_VSI && !IsQueueAction(info->filt_act) && info->filt_act != UVO_DROP_PACKET) {
        return UVO_ERR_CFG;
    }
    if (!uvo_is_vsi_valid(hw, info->vsi_handle)) {
        return UVO_ERR_PARAM;
    }
    // The caller's parameters stay unchanged; the copy gets hardware VSI numbers where the caller
    // gave a handle, and is what the entry keeps.
    uvo_adv_rule_params p = *info;
    if (p.filt_act == UVO_FWD_TO_VSI) {
        p.target = uvo_get_hw_vsi_num(hw, p.vsi_handle);
    }
    // A Tx rule's source is the sending VSI, whatever src the caller set.
    if ((p.fw_act_flag & UVO_FLTR_TX) != 0) {
        p.src = uvo_get_hw_vsi_num(hw, p.vsi_handle);
    }
    const uvo_adv_rule_info recipe_info = RecipeInfo(p);
    uint16_t rid = 0;
    int status = uvo_add_adv_recipe(hw, lkups, count, &recipe_info, &rid);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_recipe* recipes = Recipes(hw);
    // The same match in the same recipe means no second device rule: the VSI joins the existing
    // one. The reference is filled in whatever the outcome, so on UVO_ERR_ALREADY_EXISTS the
    // caller still learns the rule's ID.
    if (uvo_adv_entry* same = uvo_find_same_adv_rule(hw, lkups, count, rid, &p); same != nullptr) {
        status = uvo_add_vsi_to_adv_rule(hw, same, &p);
        if (added != nullptr) {
            *added = {rid, same->rule_info.filt_rule_id, p.vsi_handle};
        }
        return status;
    }
    bool ok = false;
    const uint32_t act = ElementAction(p, &ok);
    if (!ok) {
        return UVO_ERR_CFG;
    }
    Element e(hw, static_cast<uint16_t>(UVO_ADV_ELEM_HDR_SIZE + pkt->length));
    if (e.bytes == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uvo_sw_rule_lkup_rx_tx head{};
    head.type = p.rx != 0 ? UVO_AQC_SW_RULES_T_LKUP_RX : UVO_AQC_SW_RULES_T_LKUP_TX;
    head.src = Source(hw, p);
    head.recipe_id = rid;
    head.act = act;
    std::memcpy(e.bytes, &head, UVO_ADV_ELEM_HDR_SIZE);
    // The lookups are written first, so the tunnel port and TPID that follow have the last word on
    // their bytes.
    status = uvo_write_lookups_to_packet(lkups, count, e.bytes, pkt);
    if (status == UVO_SUCCESS) {
        status = WriteTunnelAndTpid(hw, p, pkt, e.bytes + UVO_ADV_ELEM_HDR_SIZE);
    }
    if (status == UVO_SUCCESS) {
        status = uvo_aq_sw_rules(hw, e.bytes, e.size, 1, uvo_aqc_opc_add_sw_rules, nullptr);
    }
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The device answers in the same buffer; index now holds the new rule's ID, which later
    // updates and removals need.
    uvo_sw_rule_lkup_rx_tx answer{};
    std::memcpy(&answer, e.bytes, UVO_ADV_ELEM_HDR_SIZE);
    auto* entry = static_cast<uvo_adv_entry*>(uvo_calloc(hw, 1, sizeof(uvo_adv_entry)));
    // The copy is tried only when the entry exists, so one null test covers both failures.
    void* copy = entry != nullptr ? uvo_memdup(hw, lkups, sizeof(*lkups) * count, 0) : nullptr;
    if (copy == nullptr) {
        uvo_free(hw, entry);
        return UVO_ERR_NO_MEMORY;  // the device has the rule, this layer cannot keep it
    }
    entry->lookups = copy;
    entry->lookup_count = count;
    entry->rule_info = p;
    entry->rule_info.filt_rule_id = answer.index;
    // Only VSI rules count their users; queue and drop rules stay at 0 and are never shared.
    entry->vsi_count = p.filt_act == UVO_FWD_TO_VSI ? 1 : 0;
    // Lets uvo_remove_adv_rules_of_vsi visit this recipe.
    recipes[rid].advanced = 1;
    uvo_list_add_tail(&entry->list_entry, &recipes[rid].rules);
    if (added != nullptr) {
        *added = {rid, answer.index, p.vsi_handle};
    }
    return UVO_SUCCESS;
}

int uvo_remove_adv_rule(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count, const uvo_adv_rule_params* info)
{
    if (lkups == nullptr || info == nullptr || count == 0 || hw->switch_info == nullptr) {
        return UVO_ERR_PARAM;
    }
    // The recipe is found again by rebuilding its words from the lookups and metadata, so the
    // caller must pass the same lookups, tunnel type, TPID and priority as on adding.
    uvo_lookup_words lw{};
    for (uint16_t i = 0; i < count; i++) {
        if (lkups[i].type >= UVO_PROTOCOL_LAST || uvo_collect_lookup_words(&lkups[i], &lw) == 0) {
            return UVO_ERR_CFG;
        }
    }
    const uvo_adv_rule_info recipe_info = RecipeInfo(*info);
    int status = uvo_add_metadata_words(&recipe_info, &lw, uvo_is_dvm_ena(hw));
    if (status != UVO_SUCCESS) {
        return status;
    }
    const uint8_t rid = uvo_find_recipe(hw, &lw);
    uvo_recipe* recipes = Recipes(hw);
    if (rid >= UVO_MAX_NUM_RECIPES || recipes == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_recipe& recipe = recipes[rid];
    uvo_acquire_lock(&recipe.rule_lock);
    uvo_adv_entry* entry = uvo_find_same_adv_rule(hw, lkups, count, rid, info);
    uvo_release_lock(&recipe.rule_lock);
    // Removing a rule that is not there counts as success, so a repeated removal does no harm.
    if (entry == nullptr) {
        return UVO_SUCCESS;
    }
    if (entry->rule_info.filt_act == UVO_FWD_TO_VSI_LIST) {
        // Read before the removal, which lowers the count. If others shared the rule, only this
        // VSI's part goes; if this was the last VSI, control goes on to delete the rule.
        const bool shared = entry->vsi_count > 1;
        uvo_acquire_lock(&recipe.rule_lock);
        status = uvo_remove_vsi_from_adv_rule(hw, info->vsi_handle, entry);
        uvo_release_lock(&recipe.rule_lock);
        if (shared || status != UVO_SUCCESS || entry->vsi_count != 0) {
            return status;
        }
    }
    uvo_sw_rule_lkup_rx_tx head{};
    head.type = entry->rule_info.rx != 0 ? UVO_AQC_SW_RULES_T_LKUP_RX : UVO_AQC_SW_RULES_T_LKUP_TX;
    head.recipe_id = rid;
    head.index = entry->rule_info.filt_rule_id;
    status = uvo_aq_sw_rules(hw, &head, UVO_SW_RULE_RX_TX_HDR_SIZE, 1, uvo_aqc_opc_remove_sw_rules, nullptr);
    // A rule the device no longer has is still dropped from the host's list; that status is then
    // returned at the end.
    if (status != UVO_SUCCESS && status != UVO_ERR_DOES_NOT_EXIST) {
        return status;
    }
    uvo_acquire_lock(&recipe.rule_lock);
    uvo_list_del(&entry->list_entry);
    // The entry owns its lookups, so they go first. The caller's lkups may be this very array, as
    // from uvo_remove_adv_rule_by_id, and must not be read from here on.
    uvo_free(hw, entry->lookups);
    uvo_free(hw, entry);
    const bool last = uvo_list_empty(&recipe.rules);
    uvo_release_lock(&recipe.rule_lock);
    if (last) {
        recipe.advanced = 0;
        // In the other mode the recipe stays created and can serve later rules.
        if (hw->recipe_mode) {
            ReleaseChain(hw, recipes, recipe);
        }
    }
    return status;
}

int uvo_remove_adv_rule_by_id(uvo_hw* hw, const uvo_adv_rule_ref* rule)
{
    uvo_recipe* recipes = Recipes(hw);
    if (rule == nullptr || recipes == nullptr || rule->rid >= UVO_MAX_NUM_RECIPES || !recipes[rule->rid].created) {
        return UVO_ERR_PARAM;
    }
    uvo_list_head* rules = &recipes[rule->rid].rules;
    for (uvo_list_head* link = rules->next; link != rules; link = link->next) {
        uvo_adv_entry* e = AdvEntryOf(link);
        if (e->rule_info.filt_rule_id == rule->rule_id) {
            // A copy, because the removal may free the entry. Its handle is replaced by the
            // caller's, which names whose share of a shared rule goes.
            uvo_adv_rule_params p = e->rule_info;
            p.vsi_handle = rule->vsi_handle;
            // Returning at once matters: the link may be freed by now and cannot be followed.
            return uvo_remove_adv_rule(hw, static_cast<const uvo_adv_lkup_elem*>(e->lookups), e->lookup_count, &p);
        }
    }
    return UVO_ERR_DOES_NOT_EXIST;
}

int uvo_remove_adv_rules_of_vsi(uvo_hw* hw, uint16_t handle)
{
    uvo_recipe* recipes = Recipes(hw);
    if (recipes == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    for (uint16_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
        uvo_recipe& recipe = recipes[r];
        // The advanced flag guards the cast in AdvEntryOf: the lists of basic recipes hold
        // uvo_filt_entry, which is laid out differently.
        if (!recipe.created || !recipe.advanced) {
            continue;
        }
        // A removal frees its entry: walk from the list head again after each one.
        for (uvo_list_head* link = recipe.rules.next; link != &recipe.rules;) {
            uvo_adv_entry* e = AdvEntryOf(link);
            if (!uvo_adv_entry_serves_vsi(e, handle)) {
                link = link->next;
                continue;
            }
            uvo_adv_rule_params p = e->rule_info;
            p.vsi_handle = handle;
            // The removal may free the entry and its lookups: work on copies.
            const uint16_t n = e->lookup_count;
            auto* lkups = static_cast<uvo_adv_lkup_elem*>(uvo_memdup(hw, e->lookups, sizeof(uvo_adv_lkup_elem) * n, 0));
            if (lkups == nullptr) {
                return UVO_ERR_NO_MEMORY;
            }
            const int status = uvo_remove_adv_rule(hw, lkups, n, &p);
            uvo_free(hw, lkups);
            // Stops at the first failure; rules removed before it stay removed.
            if (status != UVO_SUCCESS) {
                return status;
            }
            // The rule just handled is gone or no longer serves the VSI, so starting over does not
            // meet it again and the walk ends.
            link = recipe.rules.next;
        }
    }
    return UVO_SUCCESS;
}
