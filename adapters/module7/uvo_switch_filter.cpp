// Basic filter rules of the `uvo` switch: lookup elements built from a filter description,
// rules added and removed one at a time or in batches of one kind (MAC, VLAN, MAC and
// VLAN, ethertype), and the VSI lists a rule turns into when several VSIs ask for it.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_switch_priv.h"

namespace {

constexpr uint64_t UVO_DBG_SW = 0x2000;
constexpr uint16_t MAC_BATCH_RULES = 128;  // rules one add command carries

// Destination 02:00:00:00:00:00, source 00:02:00:00:00:00, TPID 0x8100, VLAN 0.
constexpr std::array<uint8_t, 16> HEADER_TEMPLATE = {0x02, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0x81, 0x00, 0, 0};

void PutBigEndian16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

bool IsMulticast(const uint8_t* mac) { return (mac[0] & 0x01) != 0; }
bool IsZeroMac(const uint8_t* mac) { return std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0; }); }

bool IsQueueAction(uint32_t act) { return act == UVO_FWD_TO_Q || act == UVO_FWD_TO_QGRP; }
bool IsVsiAction(uint32_t act) { return act == UVO_FWD_TO_VSI || act == UVO_FWD_TO_VSI_LIST; }

// The VEB flag of the port a Tx rule leaves from.
uint8_t VebFlag(uvo_hw* hw, const uvo_filt_info* info)
{
    if (!hw->qvlo_mode) {
        return hw->ext_port[0];
    }
    if (info->src_kind == UVO_SRC_ID_LPORT) {
        return info->src < UVO_MAX_PORTS ? hw->ext_port[info->src] : 0;
    }
    const uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(hw, info->vsi_handle);
    const uint8_t swid = ctx != nullptr ? ctx->info[2] : 0;
    for (uint32_t bit = 0; bit < UVO_MAX_PORTS; ++bit) {
        if ((hw->port_bitmap & (1u << bit)) != 0 && hw->port_info[bit].swid == swid) {
            return hw->ext_port[bit];
        }
    }
    return hw->ext_port[0];
}

// Frees a caller's or a collected list element.
void FreeElem(uvo_hw* hw, uvo_list_head* link) { uvo_free(hw, uvo_filt_elem_of(link)); }

// The rule element that removes the entry whole: only its rule index.
int RemoveRuleWhole(uvo_hw* hw, uvo_filt_entry* entry)
{
    uvo_sw_rule_lkup_rx_tx rule{};
    rule.index = entry->filt_info.filt_rule_id;
    const int status = uvo_aq_sw_rules(hw, &rule, UVO_SW_RULE_RX_TX_HDR_SIZE, 1, uvo_aqc_opc_remove_sw_rules, nullptr);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_vsi_list* map = entry->vsi_list;
    if (map != nullptr && map->ref_count <= 1) {
        // No other rule uses the map; the device keeps the list resource.
        uvo_list_del(&map->list_entry);
        uvo_free(hw, map);
    }
    uvo_list_del(&entry->list_entry);
    uvo_free(hw, entry);
    return UVO_SUCCESS;
}

uint16_t LowestVsi(const uvo_vsi_list* map)
{
    for (uint16_t word = 0; word < UVO_MAX_VSI / 64; ++word) {
        if (map->vsis[word] != 0) {
            return static_cast<uint16_t>(word * 64 + std::countr_zero(map->vsis[word]));
        }
    }
    return UVO_MAX_VSI;
}

void SetVsi(uvo_vsi_list* map, uint16_t handle, bool on)
{
    const uint64_t bit = uint64_t{1} << (handle % 64);
    map->vsis[handle / 64] = on ? map->vsis[handle / 64] | bit : map->vsis[handle / 64] & ~bit;
}

// A second or later VSI for an existing rule (the rule's lock is held).
int AddVsiToRule(uvo_hw* hw, uvo_filt_entry* entry, const uvo_filt_info* info)
{
    const uint32_t current = entry->filt_info.filt_act;
    if (IsQueueAction(current) || (IsQueueAction(info->filt_act) && IsVsiAction(current))) {
        return UVO_ERR_NOT_IMPL;
    }
    const uint16_t handle = info->vsi_handle;
    if (entry->vsi_count >= 2 || (entry->vsi_count == 1 && entry->vsi_list != nullptr)) {
        if (entry->vsi_list == nullptr) {
            return UVO_ERR_CFG;
        }
        if (uvo_vsi_list_has(entry->vsi_list, handle)) {
            return UVO_ERR_ALREADY_EXISTS;
        }
        const int status = uvo_send_vsi_list_update(hw, &handle, 1, entry->filt_info.target, false,
                                                    uvo_aqc_opc_update_sw_rules, entry->filt_info.lookup_type);
        if (status == UVO_SUCCESS) {
            SetVsi(entry->vsi_list, handle, true);
            ++entry->vsi_count;
        }
        return status;
    }
    if (entry->filt_info.vsi_handle == handle) {
        return UVO_ERR_ALREADY_EXISTS;
    }
    const uint16_t handles[2] = {entry->filt_info.vsi_handle, handle};
    uint16_t list_id = 0;
    int status = uvo_create_vsi_list(hw, handles, 2, &list_id, entry->filt_info.lookup_type);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_filt_info update = *info;
    update.filt_rule_id = entry->filt_info.filt_rule_id;
    update.filt_act = UVO_FWD_TO_VSI_LIST;
    update.target = static_cast<uint16_t>((update.target & ~0x3FFu) | (list_id & 0x3FF));
    status = uvo_update_pkt_fwd_rule(hw, &update);
    if (status != UVO_SUCCESS) {
        return status;
    }
    entry->filt_info.filt_act = UVO_FWD_TO_VSI_LIST;
    entry->filt_info.target = list_id;
    entry->vsi_list = uvo_new_vsi_list_record(hw, handles, 2, list_id);
    if (entry->vsi_list == nullptr) {
        return UVO_ERR_NO_MEMORY;  // the device keeps the list
    }
    if (entry->marker != UVO_INVAL_SW_MARKER_ID) {
        status = uvo_set_marker_action(hw, entry, entry->marker, entry->large_act_idx);
    }
    ++entry->vsi_count;
    return status;
}

bool SameVsiTarget(const uvo_filt_entry* entry, const uvo_filt_info* info)
{
    return std::memcmp(entry->filt_info.l_data, info->l_data, sizeof(info->l_data)) == 0 &&
           (entry->filt_info.target & 0x3FF) == (info->target & 0x3FF) &&
           entry->filt_info.fw_act_flag == info->fw_act_flag;
}

// The MAC list of one switch information as both removals run it.
int RemoveMacList(uvo_hw* hw, uvo_recipe* recipes, uvo_list_head* list)
{
    uvo_recipe& recipe = recipes[UVO_SW_LKUP_MAC];
    for (uvo_list_head* link = list->next; link != list; link = link->next) {
        uvo_filt_list_elem* elem = uvo_filt_elem_of(link);
        uvo_filt_info& info = elem->filt_info;
        if (info.lookup_type != UVO_SW_LKUP_MAC || !uvo_is_vsi_valid(hw, info.vsi_handle)) {
            elem->status = UVO_ERR_PARAM;
            return UVO_ERR_PARAM;
        }
        info.target = uvo_get_hw_vsi_num(hw, info.vsi_handle);
        if (!IsMulticast(uvo_filt_mac(&info)) && !hw->pipe.share_unicast) {
            bool found = false;
            uvo_acquire_lock(&recipe.rule_lock);
            uvo_for_each_filt_entry(&recipe.rules, [&](uvo_filt_entry* entry) {
                found = found || SameVsiTarget(entry, &info);
            });
            uvo_release_lock(&recipe.rule_lock);
            if (!found) {
                elem->status = UVO_ERR_DOES_NOT_EXIST;
                return UVO_ERR_DOES_NOT_EXIST;
            }
        }
        elem->status = uvo_remove_filter_rule(hw, recipes, elem);
        if (elem->status != UVO_SUCCESS) {
            return elem->status;
        }
    }
    return UVO_SUCCESS;
}

// A batch of one kind: each element checked for its lookup types, then added or removed.
using RuleStep = int (*)(uvo_hw* hw, uvo_recipe* recipes, uint8_t lport, uvo_filt_list_elem* elem);

int RunBatch(uvo_hw* hw, uvo_recipe* recipes, uint8_t lport, uvo_list_head* list, uint32_t type_a, uint32_t type_b,
             bool set_tx, RuleStep step)
{
    for (uvo_list_head* link = list->next; link != list; link = link->next) {
        uvo_filt_list_elem* elem = uvo_filt_elem_of(link);
        if (elem->filt_info.lookup_type != type_a && elem->filt_info.lookup_type != type_b) {
            elem->status = UVO_ERR_PARAM;
            return UVO_ERR_PARAM;
        }
        if (set_tx) {
            elem->filt_info.fw_act_flag = UVO_FLTR_TX;
        }
        elem->status = step(hw, recipes, lport, elem);
        if (elem->status != UVO_SUCCESS) {
            return elem->status;
        }
    }
    return UVO_SUCCESS;
}

int AddStep(uvo_hw* hw, uvo_recipe* recipes, uint8_t lport, uvo_filt_list_elem* elem)
{
    return uvo_add_filter_rule(hw, recipes, lport, elem);
}
int AddVlanStep(uvo_hw* hw, uvo_recipe* recipes, uint8_t, uvo_filt_list_elem* elem)
{
    return uvo_add_vlan_rule(hw, recipes, elem);
}
int RemoveStep(uvo_hw* hw, uvo_recipe* recipes, uint8_t, uvo_filt_list_elem* elem)
{
    return uvo_remove_filter_rule(hw, recipes, elem);
}

// The batch kinds: lookup types, whether the batch marks its rules Tx, and the step.
enum BatchKind { ADD_VLAN, ADD_MAC_VLAN, ADD_ETHERTYPE, REMOVE_VLAN, REMOVE_MAC_VLAN, REMOVE_ETHERTYPE };
struct BatchSpec {
    uint32_t type_a;
    uint32_t type_b;
    bool set_tx;
    RuleStep step;
};
constexpr BatchSpec BATCHES[] = {
    {UVO_SW_LKUP_VLAN, UVO_SW_LKUP_VLAN, true, AddVlanStep},
    {UVO_SW_LKUP_MAC_VLAN, UVO_SW_LKUP_MAC_VLAN, true, AddStep},
    {UVO_SW_LKUP_ETHERTYPE, UVO_SW_LKUP_ETHERTYPE_MAC, false, AddStep},
    {UVO_SW_LKUP_VLAN, UVO_SW_LKUP_VLAN, false, RemoveStep},
    {UVO_SW_LKUP_MAC_VLAN, UVO_SW_LKUP_MAC_VLAN, false, RemoveStep},
    {UVO_SW_LKUP_ETHERTYPE, UVO_SW_LKUP_ETHERTYPE_MAC, false, RemoveStep},
};

int Batch(uvo_hw* hw, uvo_list_head* list, BatchKind kind, const uint8_t* lport)
{
    if (hw == nullptr || list == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_switch_info* sw = nullptr;
    uint8_t port = 0;
    if (lport == nullptr) {
        sw = uvo_default_switch_info(hw, &port);
    } else if (uvo_switch_info_of_lport(hw, *lport, &sw)) {
        port = *lport;
    } else {
        return UVO_ERR_PARAM;
    }
    uvo_recipe* recipes = uvo_sw_recipes(hw, sw);
    if (recipes == nullptr) {
        return UVO_ERR_PARAM;
    }
    const BatchSpec& spec = BATCHES[kind];
    return RunBatch(hw, recipes, port, list, spec.type_a, spec.type_b, spec.set_tx, spec.step);
}

int MacBatch(uvo_hw* hw, uvo_list_head* list, const uint8_t* lport, bool add)
{
    if (hw == nullptr || list == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_switch_info* sw = nullptr;
    uint8_t port = 0;
    if (lport == nullptr) {
        sw = uvo_default_switch_info(hw, &port);
    } else if (uvo_switch_info_of_lport(hw, *lport, &sw)) {
        port = *lport;
    } else {
        return UVO_ERR_PARAM;
    }
    uvo_recipe* recipes = uvo_sw_recipes(hw, sw);
    if (recipes == nullptr) {
        return UVO_ERR_PARAM;
    }
    return add ? uvo_add_mac_list(hw, sw, port, list) : RemoveMacList(hw, recipes, list);
}

}  // namespace

// ---- helpers shared by the switch files ----

uvo_filt_list_elem* uvo_filt_elem_of(uvo_list_head* link)
{
    return reinterpret_cast<uvo_filt_list_elem*>(reinterpret_cast<uint8_t*>(link) -
                                                 offsetof(uvo_filt_list_elem, list_entry));
}

uvo_filt_entry* uvo_filt_entry_of(uvo_list_head* link)
{
    return reinterpret_cast<uvo_filt_entry*>(reinterpret_cast<uint8_t*>(link) - offsetof(uvo_filt_entry, list_entry));
}

bool uvo_vsi_list_has(const uvo_vsi_list* list, uint16_t handle)
{
    return list != nullptr && handle < UVO_MAX_VSI && (list->vsis[handle / 64] & (uint64_t{1} << (handle % 64))) != 0;
}

bool uvo_entry_serves_vsi(const uvo_filt_entry* entry, uint16_t handle)
{
    return (entry->filt_info.filt_act == UVO_FWD_TO_VSI && entry->filt_info.vsi_handle == handle) ||
           (entry->filt_info.filt_act == UVO_FWD_TO_VSI_LIST && uvo_vsi_list_has(entry->vsi_list, handle));
}

void uvo_free_filt_list(uvo_hw* hw, uvo_list_head* list)
{
    while (list->next != nullptr && !uvo_list_empty(list)) {
        uvo_list_head* link = list->next;
        uvo_list_del(link);
        FreeElem(hw, link);
    }
}

// ---- one rule ----

void uvo_fill_lookup_elem(uvo_hw* hw, uvo_filt_info* info, uvo_sw_rule_lkup_rx_tx* elem, uint16_t opcode)
{
    std::memset(elem, 0, sizeof(*elem));
    std::memcpy(elem->hdr, HEADER_TEMPLATE.data(), HEADER_TEMPLATE.size());
    info->lb_en = 0;
    info->lan_en = 0;
    const uint32_t type = info->lookup_type;
    if ((info->fw_act_flag & UVO_FLTR_TX) != 0 && info->filt_act <= UVO_FWD_TO_QGRP) {
        info->lb_en = type != UVO_SW_LKUP_VLAN ? 1 : 0;
        if (VebFlag(hw, info) == 0) {
            info->lan_en = 1;
        } else if (type == UVO_SW_LKUP_ETHERTYPE || type == UVO_SW_LKUP_PROMISC || type == UVO_SW_LKUP_VLAN ||
                   type == UVO_SW_LKUP_DFLT || type == UVO_SW_LKUP_ETHERTYPE_MAC || type == UVO_SW_LKUP_PROMISC_VLAN ||
                   ((type == UVO_SW_LKUP_MAC || type == UVO_SW_LKUP_MAC_VLAN) && IsMulticast(uvo_filt_mac(info)))) {
            info->lan_en = 1;
        }
    }
    if ((info->fw_act_flag & UVO_FLTR_TX_ONLY) != 0) {
        info->lb_en = 0;
        info->lan_en = 1;
    }
    uint32_t act = 0;
    switch (info->filt_act) {
    case UVO_FWD_TO_VSI:
        act = (info->target & 0x3FFu) << 4 | (type != UVO_SW_LKUP_VLAN ? 0x20000u : 0);
        break;
    case UVO_FWD_TO_VSI_LIST:
        act = (info->target & 0x3FFu) << 4 | (type == UVO_SW_LKUP_VLAN ? 0x4000u : 0x24000u);
        break;
    case UVO_FWD_TO_Q:
        act = (info->target & 0x7FFu) << 4 | 1u;
        break;
    case UVO_FWD_TO_QGRP: {
        const uint32_t log2 =
            info->qgroup_size != 0 ? 31u - static_cast<uint32_t>(std::countl_zero(uint32_t{info->qgroup_size})) : 0;
        act = (info->target & 0x7FFu) << 4 | 1u | (log2 & 0x7) << 15;
        break;
    }
    case UVO_DROP_PACKET:
        act = 0x60000;
        break;
    default:
        return;
    }
    act |= info->lb_en != 0 ? 0x4u : 0;
    act |= info->lan_en != 0 ? 0x8u : 0;

    elem->type = (info->fw_act_flag & UVO_FLTR_RX) != 0 ? UVO_AQC_SW_RULES_T_LKUP_RX : UVO_AQC_SW_RULES_T_LKUP_TX;
    elem->recipe_id = static_cast<uint16_t>(type);
    elem->src = info->src;
    uint8_t* hdr = elem->hdr;
    switch (type) {
    case UVO_SW_LKUP_ETHERTYPE:
        PutBigEndian16(hdr + 12, uvo_filt_ethertype(info));
        break;
    case UVO_SW_LKUP_MAC:
    case UVO_SW_LKUP_PROMISC:
        std::memcpy(hdr, uvo_filt_mac(info), 6);
        break;
    case UVO_SW_LKUP_MAC_VLAN:
    case UVO_SW_LKUP_PROMISC_VLAN:
        std::memcpy(hdr, uvo_filt_mac(info), 6);
        if (uvo_filt_vlan_id(info) <= UVO_MAX_VLAN_ID) {
            PutBigEndian16(hdr + 12, UVO_ETH_P_8021Q);
            PutBigEndian16(hdr + 14, uvo_filt_vlan_id(info));
        }
        break;
    case UVO_SW_LKUP_ETHERTYPE_MAC:
        PutBigEndian16(hdr + 12, uvo_filt_ethertype(info));
        std::memcpy(hdr, info->l_data + 2, 6);
        break;
    case UVO_SW_LKUP_VLAN:
        if (uvo_filt_vlan(info) <= UVO_MAX_VLAN_ID) {
            PutBigEndian16(hdr + 14, uvo_filt_vlan(info));
            PutBigEndian16(hdr + 12, uvo_filt_has_tpid(info) ? uvo_filt_tpid(info) : UVO_ETH_P_8021Q);
        }
        if (IsVsiAction(info->filt_act)) {
            act |= 0x18002;
        }
        break;
    default:
        break;
    }
    elem->act = act;
    elem->hdr_len = opcode == uvo_aqc_opc_update_sw_rules ? 0 : UVO_SW_RULE_RX_TX_ETH_HDR_SIZE;
}

int uvo_create_pkt_fwd_rule(uvo_hw* hw, uvo_recipe* recipe, uvo_filt_list_elem* elem)
{
    auto* rule = static_cast<uvo_sw_rule_lkup_rx_tx*>(uvo_calloc(hw, 1, sizeof(uvo_sw_rule_lkup_rx_tx)));
    auto* entry = static_cast<uvo_filt_entry*>(uvo_calloc(hw, 1, sizeof(uvo_filt_entry)));
    if (rule == nullptr || entry == nullptr) {
        uvo_free(hw, rule);
        uvo_free(hw, entry);
        return UVO_ERR_NO_MEMORY;
    }
    uvo_fill_lookup_elem(hw, &elem->filt_info, rule, uvo_aqc_opc_add_sw_rules);
    entry->filt_info = elem->filt_info;
    entry->vsi_count = 1;
    entry->large_act_idx = UVO_INVAL_LG_ACT_INDEX;
    entry->marker = UVO_INVAL_SW_MARKER_ID;
    entry->counter_id = UVO_INVAL_COUNTER_ID;
    const int status = uvo_aq_sw_rules(hw, rule, sizeof(*rule), 1, uvo_aqc_opc_add_sw_rules, nullptr);
    if (status == UVO_SUCCESS) {
        elem->filt_info.filt_rule_id = rule->index;
        entry->filt_info.filt_rule_id = rule->index;
        uvo_list_add_tail(&entry->list_entry, &recipe->rules);
    } else {
        uvo_free(hw, entry);
    }
    uvo_free(hw, rule);
    return status;
}

int uvo_update_pkt_fwd_rule(uvo_hw* hw, uvo_filt_info* info)
{
    auto* rule = static_cast<uvo_sw_rule_lkup_rx_tx*>(uvo_calloc(hw, 1, sizeof(uvo_sw_rule_lkup_rx_tx)));
    if (rule == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uvo_fill_lookup_elem(hw, info, rule, uvo_aqc_opc_update_sw_rules);
    rule->index = info->filt_rule_id;
    const int status = uvo_aq_sw_rules(hw, rule, sizeof(*rule), 1, uvo_aqc_opc_update_sw_rules, nullptr);
    uvo_free(hw, rule);
    return status;
}

uvo_filt_entry* uvo_find_filter_entry(uvo_list_head* rules, const uvo_filt_info* info)
{
    uvo_filt_entry* found = nullptr;
    uvo_for_each_filt_entry(rules, [&](uvo_filt_entry* entry) {
        if (found == nullptr && std::memcmp(entry->filt_info.l_data, info->l_data, sizeof(info->l_data)) == 0 &&
            entry->filt_info.fw_act_flag == info->fw_act_flag) {
            found = entry;
        }
    });
    return found;
}

int uvo_send_vsi_list_update(uvo_hw* hw, const uint16_t* handles, uint16_t count, uint16_t list_id, bool remove,
                             uint16_t opcode, uint32_t lookup_type)
{
    if (count == 0 || lookup_type > UVO_SW_LKUP_ADV_VSI_LIST || lookup_type == 6 || lookup_type == 7) {
        return UVO_ERR_PARAM;
    }
    const bool prune = lookup_type == UVO_SW_LKUP_VLAN || lookup_type == UVO_SW_LKUP_LAST;
    const uint16_t type = prune ? (remove ? UVO_AQC_SW_RULES_T_PRUNE_LIST_CLEAR : UVO_AQC_SW_RULES_T_PRUNE_LIST_SET)
                                : (remove ? UVO_AQC_SW_RULES_T_VSI_LIST_CLEAR : UVO_AQC_SW_RULES_T_VSI_LIST_SET);
    const size_t size = sizeof(uvo_sw_rule_vsi_list_hdr) + 2u * count;
    if (size > UVO_AQ_MAX_BUF_LEN) {
        return UVO_ERR_PARAM;
    }
    auto* buf = static_cast<uint8_t*>(uvo_calloc(hw, 1, size));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const uvo_sw_rule_vsi_list_hdr hdr{type, 0, list_id, count};
    std::memcpy(buf, &hdr, sizeof(hdr));
    for (uint16_t i = 0; i < count; ++i) {
        if (!uvo_is_vsi_valid(hw, handles[i])) {
            uvo_free(hw, buf);
            return UVO_ERR_PARAM;
        }
        const uint16_t number = uvo_get_hw_vsi_num(hw, handles[i]);
        std::memcpy(buf + sizeof(hdr) + 2u * i, &number, sizeof(number));
    }
    const int status = uvo_aq_sw_rules(hw, buf, static_cast<uint16_t>(size), 1, opcode, nullptr);
    uvo_free(hw, buf);
    return status;
}

int uvo_create_vsi_list(uvo_hw* hw, const uint16_t* handles, uint16_t count, uint16_t* list_id, uint32_t lookup_type)
{
    const int status = uvo_alloc_free_vsi_list_res(hw, list_id, lookup_type, uvo_aqc_opc_alloc_res);
    if (status != UVO_SUCCESS) {
        return status;
    }
    return uvo_send_vsi_list_update(hw, handles, count, *list_id, false, uvo_aqc_opc_add_sw_rules, lookup_type);
}

uvo_vsi_list* uvo_new_vsi_list_record(uvo_hw* hw, const uint16_t* handles, uint16_t count, uint16_t list_id)
{
    if (hw->switch_info == nullptr) {
        return nullptr;
    }
    auto* map = static_cast<uvo_vsi_list*>(uvo_calloc(hw, 1, sizeof(uvo_vsi_list)));
    if (map == nullptr) {
        return nullptr;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (handles[i] < UVO_MAX_VSI) {
            SetVsi(map, handles[i], true);
        }
    }
    map->vsi_list_id = list_id;
    map->ref_count = 1;
    uvo_list_add_tail(&map->list_entry, &hw->switch_info[0].vsi_lists);
    return map;
}

uvo_vsi_list* uvo_find_vsi_list_of_vsi(uvo_recipe* recipe, uint16_t handle, uint16_t* list_id)
{
    uvo_vsi_list* found = nullptr;
    if (recipe->advanced) {
        for (uvo_list_head* link = recipe->rules.next; link != nullptr && link != &recipe->rules; link = link->next) {
            auto* entry = reinterpret_cast<uvo_adv_entry*>(reinterpret_cast<uint8_t*>(link) -
                                                           offsetof(uvo_adv_entry, list_entry));
            if (uvo_vsi_list_has(entry->vsi_list, handle)) {
                found = entry->vsi_list;
                break;
            }
        }
    } else {
        uvo_for_each_filt_entry(&recipe->rules, [&](uvo_filt_entry* entry) {
            if (found == nullptr && entry->vsi_count == 1 && uvo_vsi_list_has(entry->vsi_list, handle)) {
                found = entry->vsi_list;
            }
        });
    }
    if (found != nullptr && list_id != nullptr) {
        *list_id = found->vsi_list_id;
    }
    return found;
}

int uvo_refresh_tx_mac_rules(uvo_hw* hw, uint8_t port_index)
{
    if (hw->switch_info == nullptr || port_index >= UVO_MAX_PORTS) {
        return UVO_ERR_PARAM;
    }
    uvo_recipe* recipes = uvo_sw_recipes(hw, hw->qvlo_mode ? &hw->switch_info[port_index] : hw->switch_info);
    if (recipes == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_recipe& recipe = recipes[UVO_SW_LKUP_MAC];
    int status = UVO_SUCCESS;
    uvo_acquire_lock(&recipe.rule_lock);
    uvo_for_each_filt_entry(&recipe.rules, [&](uvo_filt_entry* entry) {
        const uvo_filt_info& info = entry->filt_info;
        if (status == UVO_SUCCESS && (info.fw_act_flag & UVO_FLTR_TX) != 0 && !IsMulticast(uvo_filt_mac(&info)) &&
            info.filt_act <= UVO_FWD_TO_QGRP) {
            status = uvo_update_pkt_fwd_rule(hw, &entry->filt_info);
        }
    });
    uvo_release_lock(&recipe.rule_lock);
    return status;
}

int uvo_add_filter_rule(uvo_hw* hw, uvo_recipe* recipes, uint8_t lport, uvo_filt_list_elem* elem)
{
    uvo_filt_info& info = elem->filt_info;
    if (recipes == nullptr || !uvo_is_vsi_valid(hw, info.vsi_handle) || info.lookup_type >= UVO_MAX_NUM_RECIPES) {
        return UVO_ERR_PARAM;
    }
    if (info.filt_act == UVO_FWD_TO_VSI) {
        info.target = uvo_get_hw_vsi_num(hw, info.vsi_handle) & 0x3FF;
    }
    uvo_recipe& recipe = recipes[info.lookup_type];
    uvo_acquire_lock(&recipe.rule_lock);
    if ((info.fw_act_flag & UVO_FLTR_RX) != 0) {
        info.src = lport;
    } else if ((info.fw_act_flag & (UVO_FLTR_TX | UVO_FLTR_TX_ONLY)) != 0) {
        info.src = uvo_get_hw_vsi_num(hw, info.vsi_handle);
    }
    uvo_filt_entry* entry = uvo_find_filter_entry(&recipe.rules, &info);
    const int status = entry != nullptr ? AddVsiToRule(hw, entry, &info) : uvo_create_pkt_fwd_rule(hw, &recipe, elem);
    uvo_release_lock(&recipe.rule_lock);
    return status;
}

int uvo_remove_filter_rule(uvo_hw* hw, uvo_recipe* recipes, uvo_filt_list_elem* elem)
{
    uvo_filt_info& info = elem->filt_info;
    if (recipes == nullptr || !uvo_is_vsi_valid(hw, info.vsi_handle) || info.lookup_type >= UVO_MAX_NUM_RECIPES) {
        return UVO_ERR_PARAM;
    }
    const uint16_t handle = info.vsi_handle;
    info.target = uvo_get_hw_vsi_num(hw, handle);
    uvo_recipe& recipe = recipes[info.lookup_type];
    uvo_acquire_lock(&recipe.rule_lock);
    const auto done = [&](int status) {
        uvo_release_lock(&recipe.rule_lock);
        return status;
    };
    uvo_filt_entry* entry = uvo_find_filter_entry(&recipe.rules, &info);
    if (entry == nullptr) {
        return done(UVO_ERR_DOES_NOT_EXIST);
    }
    uvo_vsi_list* map = entry->vsi_list;
    if (entry->filt_info.filt_act != UVO_FWD_TO_VSI_LIST || (map != nullptr && map->ref_count > 1)) {
        if (map == nullptr || map->ref_count <= 1) {
            return done(RemoveRuleWhole(hw, entry));
        }
        // The map stays with the rules that still use it.
        entry->vsi_list = nullptr;
        const int status = RemoveRuleWhole(hw, entry);
        if (status == UVO_SUCCESS) {
            --map->ref_count;
        } else {
            entry->vsi_list = map;
        }
        return done(status);
    }
    if (map == nullptr) {
        return done(UVO_ERR_DOES_NOT_EXIST);
    }
    if (entry->vsi_count == 0) {
        return done(UVO_ERR_PARAM);
    }
    if (!uvo_vsi_list_has(map, handle)) {
        return done(UVO_ERR_DOES_NOT_EXIST);
    }
    const uint32_t type = entry->filt_info.lookup_type;
    const uint16_t list_id = map->vsi_list_id;
    int status = uvo_send_vsi_list_update(hw, &handle, 1, list_id, true, uvo_aqc_opc_update_sw_rules, type);
    if (status != UVO_SUCCESS) {
        return done(status);
    }
    SetVsi(map, handle, false);
    --entry->vsi_count;
    const bool vlan = type == UVO_SW_LKUP_VLAN;
    if (entry->vsi_count == 1 && !vlan) {
        const uint16_t remaining = LowestVsi(map);
        if (remaining >= UVO_MAX_VSI) {
            return done(UVO_ERR_OUT_OF_RANGE);
        }
        status = uvo_send_vsi_list_update(hw, &remaining, 1, list_id, true, uvo_aqc_opc_update_sw_rules, type);
        if (status != UVO_SUCCESS) {
            return done(status);
        }
        uvo_filt_info update = entry->filt_info;
        update.filt_act = UVO_FWD_TO_VSI;
        update.target = uvo_get_hw_vsi_num(hw, remaining);
        update.vsi_handle = remaining;
        status = uvo_update_pkt_fwd_rule(hw, &update);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_SW, "Failed to update pkt fwd rule to FWD_TO_VSI on HW VSI %d, error %d\n",
                      update.target, status);
            return done(status);
        }
        entry->filt_info = update;
    }
    if ((entry->vsi_count == 1 && !vlan) || (entry->vsi_count == 0 && vlan)) {
        uint16_t id = list_id;
        status = uvo_alloc_free_vsi_list_res(hw, &id, type, uvo_aqc_opc_free_res);
        if (status != UVO_SUCCESS) {
            uvo_debug(hw, UVO_DBG_SW, "Failed to remove VSI list %d, error %d\n", list_id, status);
            return done(status);
        }
        uvo_list_del(&map->list_entry);
        uvo_free(hw, map);
        entry->vsi_list = nullptr;
        if (entry->vsi_count == 0) {
            return done(RemoveRuleWhole(hw, entry));
        }
        return done(UVO_SUCCESS);
    }
    if (entry->vsi_count == 0) {
        return done(RemoveRuleWhole(hw, entry));
    }
    return done(UVO_SUCCESS);
}

int uvo_add_vlan_rule(uvo_hw* hw, uvo_recipe* recipes, uvo_filt_list_elem* elem)
{
    uvo_filt_info& info = elem->filt_info;
    if (recipes == nullptr || !uvo_is_vsi_valid(hw, info.vsi_handle)) {
        return UVO_ERR_PARAM;
    }
    const uint16_t handle = info.vsi_handle;
    info.target = uvo_get_hw_vsi_num(hw, handle);
    if (uvo_filt_vlan(&info) > UVO_MAX_VLAN_ID || info.src_kind != UVO_SRC_ID_VSI) {
        return UVO_ERR_PARAM;
    }
    info.src = info.target;
    uvo_recipe& recipe = recipes[UVO_SW_LKUP_VLAN];
    uvo_acquire_lock(&recipe.rule_lock);
    const auto done = [&](int status) {
        uvo_release_lock(&recipe.rule_lock);
        return status;
    };
    uvo_filt_entry* entry = uvo_find_filter_entry(&recipe.rules, &info);
    if (entry == nullptr) {
        uvo_vsi_list* reused = nullptr;
        uint16_t list_id = 0;
        const bool to_vsi = info.filt_act == UVO_FWD_TO_VSI;
        if (to_vsi) {
            reused = uvo_find_vsi_list_of_vsi(&recipe, handle, &list_id);
            if (reused == nullptr) {
                const int status = uvo_create_vsi_list(hw, &handle, 1, &list_id, UVO_SW_LKUP_VLAN);
                if (status != UVO_SUCCESS) {
                    return done(status);
                }
            }
            info.filt_act = UVO_FWD_TO_VSI_LIST;
            info.target = list_id;
        }
        const int status = uvo_create_pkt_fwd_rule(hw, &recipe, elem);
        if (status != UVO_SUCCESS) {
            return done(status);
        }
        entry = uvo_find_filter_entry(&recipe.rules, &info);
        if (entry == nullptr) {
            return done(UVO_ERR_DOES_NOT_EXIST);
        }
        if (!to_vsi) {
            return done(UVO_SUCCESS);
        }
        if (reused != nullptr) {
            ++reused->ref_count;
            entry->vsi_list = reused;
            return done(UVO_SUCCESS);
        }
        entry->vsi_list = uvo_new_vsi_list_record(hw, &handle, 1, list_id);
        return done(entry->vsi_list != nullptr ? UVO_SUCCESS : UVO_ERR_NO_MEMORY);
    }
    uvo_vsi_list* map = entry->vsi_list;
    if (map == nullptr || map->ref_count == 1) {
        return done(AddVsiToRule(hw, entry, &info));
    }
    if (entry->vsi_count != 1) {
        uvo_debug(hw, UVO_DBG_SW,
                  "Invalid configuration: Optimization to reuse VSI list with more than one VSI is not being done "
                  "yet\n");
        return done(UVO_ERR_CFG);
    }
    const uint16_t current = LowestVsi(map);
    if (current == handle) {
        return done(UVO_ERR_ALREADY_EXISTS);
    }
    const uint16_t handles[2] = {current, handle};
    uint16_t list_id = 0;
    int status = uvo_create_vsi_list(hw, handles, 2, &list_id, UVO_SW_LKUP_VLAN);
    if (status != UVO_SUCCESS) {
        return done(status);
    }
    uvo_filt_info update = info;
    update.filt_rule_id = entry->filt_info.filt_rule_id;
    update.filt_act = UVO_FWD_TO_VSI_LIST;
    update.target = list_id;
    status = uvo_update_pkt_fwd_rule(hw, &update);
    if (status != UVO_SUCCESS) {
        return done(status);
    }
    --map->ref_count;
    entry->filt_info.target = list_id;
    entry->vsi_list = uvo_new_vsi_list_record(hw, handles, 2, list_id);
    if (entry->vsi_list == nullptr) {
        return done(UVO_ERR_NO_MEMORY);
    }
    ++entry->vsi_count;
    return done(UVO_SUCCESS);
}

// ---- MAC batches ----

int uvo_add_mac_list(uvo_hw* hw, uvo_switch_info* sw, uint8_t lport, uvo_list_head* list)
{
    uvo_recipe* recipes = uvo_sw_recipes(hw, sw);
    if (recipes == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uvo_recipe& recipe = recipes[UVO_SW_LKUP_MAC];
    std::vector<uvo_filt_list_elem*> fresh;  // new unicast MACs, in list order
    for (uvo_list_head* link = list->next; link != list; link = link->next) {
        uvo_filt_list_elem* elem = uvo_filt_elem_of(link);
        uvo_filt_info& info = elem->filt_info;
        info.fw_act_flag = UVO_FLTR_TX;
        if (!uvo_is_vsi_valid(hw, info.vsi_handle)) {
            return UVO_ERR_PARAM;
        }
        if (info.filt_act == UVO_FWD_TO_VSI) {
            info.target = uvo_get_hw_vsi_num(hw, info.vsi_handle);
        }
        if (info.src_kind != UVO_SRC_ID_VSI || info.lookup_type != UVO_SW_LKUP_MAC || IsZeroMac(uvo_filt_mac(&info))) {
            return UVO_ERR_PARAM;
        }
        info.src = uvo_get_hw_vsi_num(hw, info.vsi_handle);
        if (IsMulticast(uvo_filt_mac(&info)) || hw->pipe.share_unicast) {
            elem->status = uvo_add_filter_rule(hw, recipes, lport, elem);
            if (elem->status != UVO_SUCCESS) {
                return elem->status;
            }
            continue;
        }
        uvo_acquire_lock(&recipe.rule_lock);
        const bool exists = uvo_find_filter_entry(&recipe.rules, &info) != nullptr;
        uvo_release_lock(&recipe.rule_lock);
        if (!exists) {
            fresh.push_back(elem);
        }
    }
    if (fresh.empty()) {
        return UVO_SUCCESS;
    }
    auto* rules = static_cast<uvo_sw_rule_lkup_rx_tx*>(uvo_calloc(hw, fresh.size(), sizeof(uvo_sw_rule_lkup_rx_tx)));
    if (rules == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        uvo_fill_lookup_elem(hw, &fresh[i]->filt_info, &rules[i], uvo_aqc_opc_add_sw_rules);
    }
    int status = UVO_SUCCESS;
    for (size_t first = 0; first < fresh.size() && status == UVO_SUCCESS; first += MAC_BATCH_RULES) {
        const size_t count = std::min<size_t>(MAC_BATCH_RULES, fresh.size() - first);
        status = uvo_aq_sw_rules(hw, &rules[first], static_cast<uint16_t>(count * sizeof(uvo_sw_rule_lkup_rx_tx)),
                                 static_cast<uint16_t>(count), uvo_aqc_opc_add_sw_rules, nullptr);
    }
    for (size_t i = 0; i < fresh.size() && status == UVO_SUCCESS; ++i) {
        uvo_filt_info& info = fresh[i]->filt_info;
        info.filt_rule_id = rules[i].index;
        info.filt_act = UVO_FWD_TO_VSI;
        auto* entry = static_cast<uvo_filt_entry*>(uvo_calloc(hw, 1, sizeof(uvo_filt_entry)));
        if (entry == nullptr) {
            status = UVO_ERR_NO_MEMORY;
            break;
        }
        entry->filt_info = info;
        entry->vsi_count = 1;
        entry->large_act_idx = UVO_INVAL_LG_ACT_INDEX;
        entry->marker = UVO_INVAL_SW_MARKER_ID;
        entry->counter_id = UVO_INVAL_COUNTER_ID;
        uvo_acquire_lock(&recipe.rule_lock);
        uvo_list_add_tail(&entry->list_entry, &recipe.rules);
        uvo_release_lock(&recipe.rule_lock);
    }
    uvo_free(hw, rules);
    return status;
}

int uvo_add_mac_rules(uvo_hw* hw, uvo_list_head* list) { return MacBatch(hw, list, nullptr, true); }
int uvo_add_mac_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport) { return MacBatch(hw, list, &lport, true); }
int uvo_remove_mac_rules(uvo_hw* hw, uvo_list_head* list) { return MacBatch(hw, list, nullptr, false); }
int uvo_remove_mac_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport)
{
    return MacBatch(hw, list, &lport, false);
}
int uvo_add_vlan_rules(uvo_hw* hw, uvo_list_head* list) { return Batch(hw, list, ADD_VLAN, nullptr); }
int uvo_add_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport)
{
    return Batch(hw, list, ADD_VLAN, &lport);
}
int uvo_add_mac_vlan_rules(uvo_hw* hw, uvo_list_head* list) { return Batch(hw, list, ADD_MAC_VLAN, nullptr); }
int uvo_add_mac_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport)
{
    return Batch(hw, list, ADD_MAC_VLAN, &lport);
}
int uvo_add_ethertype_rules(uvo_hw* hw, uvo_list_head* list) { return Batch(hw, list, ADD_ETHERTYPE, nullptr); }
int uvo_add_ethertype_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport)
{
    return Batch(hw, list, ADD_ETHERTYPE, &lport);
}
int uvo_remove_vlan_rules(uvo_hw* hw, uvo_list_head* list) { return Batch(hw, list, REMOVE_VLAN, nullptr); }
int uvo_remove_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport)
{
    return Batch(hw, list, REMOVE_VLAN, &lport);
}
int uvo_remove_mac_vlan_rules(uvo_hw* hw, uvo_list_head* list) { return Batch(hw, list, REMOVE_MAC_VLAN, nullptr); }
int uvo_remove_mac_vlan_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport)
{
    return Batch(hw, list, REMOVE_MAC_VLAN, &lport);
}
int uvo_remove_ethertype_rules(uvo_hw* hw, uvo_list_head* list) { return Batch(hw, list, REMOVE_ETHERTYPE, nullptr); }
int uvo_remove_ethertype_rules_port(uvo_hw* hw, uvo_list_head* list, uint8_t lport)
{
    return Batch(hw, list, REMOVE_ETHERTYPE, &lport);
}

// The removals that drop a VSI's collected rules of one lookup type, in the recipes they
// were collected from.
int uvo_remove_collected(uvo_hw* hw, uvo_recipe* recipes, uvo_list_head* list, uint32_t lookup_type)
{
    switch (lookup_type) {
    case UVO_SW_LKUP_ETHERTYPE:
    case UVO_SW_LKUP_ETHERTYPE_MAC:
        return RunBatch(hw, recipes, 0, list, UVO_SW_LKUP_ETHERTYPE, UVO_SW_LKUP_ETHERTYPE_MAC, false, RemoveStep);
    case UVO_SW_LKUP_MAC:
        return RemoveMacList(hw, recipes, list);
    case UVO_SW_LKUP_MAC_VLAN:
        return RunBatch(hw, recipes, 0, list, UVO_SW_LKUP_MAC_VLAN, UVO_SW_LKUP_MAC_VLAN, false, RemoveStep);
    case UVO_SW_LKUP_VLAN:
        return RunBatch(hw, recipes, 0, list, UVO_SW_LKUP_VLAN, UVO_SW_LKUP_VLAN, false, RemoveStep);
    default:
        return uvo_remove_rule_list(hw, recipes, list);
    }
}

int uvo_remove_rule_list(uvo_hw* hw, uvo_recipe* recipes, uvo_list_head* list)
{
    for (uvo_list_head* link = list->next; link != list; link = link->next) {
        uvo_filt_list_elem* elem = uvo_filt_elem_of(link);
        elem->status = uvo_remove_filter_rule(hw, recipes, elem);
        if (elem->status != UVO_SUCCESS) {
            return elem->status;
        }
    }
    return UVO_SUCCESS;
}
