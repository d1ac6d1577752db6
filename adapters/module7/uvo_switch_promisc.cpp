// Switch operations on top of the basic rules: promiscuous modes of a VSI, the default VSI
// of a port, removing every rule of a VSI, MAC rules with a large action (software marker
// or counter), logical-port pruning, and the mirror-rule and storm-control commands.
#include <cstring>
#include <initializer_list>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_switch_priv.h"

namespace {

constexpr uint64_t UVO_DBG_SW = 0x2000;
constexpr uint64_t UVO_DBG_TRACE = 0x1;
constexpr uint32_t PROMISC_MODES_MASK = 0x1FF;  // bits 0-8
constexpr uint32_t PROMISC_VLAN_BOTH = UVO_PROMISC_VLAN_RX | UVO_PROMISC_VLAN_TX;

constexpr uint8_t MAC_UCAST[6] = {0x02, 0, 0, 0, 0, 0};
constexpr uint8_t MAC_MCAST[6] = {0x03, 0, 0, 0, 0, 0};
constexpr uint8_t MAC_BCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A caller's list that frees its elements on every path.
struct OwnedList {
    uvo_hw* hw;
    uvo_list_head head;
    explicit OwnedList(uvo_hw* h) : hw(h) { uvo_list_init_head(&head); }
    ~OwnedList() { uvo_free_filt_list(hw, &head); }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
};

uvo_recipe* PromiscRecipe(uvo_recipe* recipes, uint32_t mask)
{
    return &recipes[(mask & PROMISC_VLAN_BOTH) == PROMISC_VLAN_BOTH ? UVO_SW_LKUP_PROMISC_VLAN : UVO_SW_LKUP_PROMISC];
}

// The recipes a default-port or per-port operation uses; null when the port is unknown.
uvo_recipe* RecipesFor(uvo_hw* hw, const uint8_t* lport, uint8_t* port)
{
    uvo_switch_info* sw = nullptr;
    if (lport == nullptr) {
        sw = uvo_default_switch_info(hw, port);
    } else if (uvo_switch_info_of_lport(hw, *lport, &sw)) {
        *port = *lport;
    }
    return uvo_sw_recipes(hw, sw);
}

int GetPromisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid, const uint8_t* lport, uint32_t type)
{
    if (hw == nullptr || mask == nullptr || vid == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint8_t port = 0;
    uvo_recipe* recipes = RecipesFor(hw, lport, &port);
    if (recipes == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    *mask = 0;
    *vid = 0;
    uvo_recipe& recipe = recipes[type];
    uvo_acquire_lock(&recipe.rule_lock);
    uvo_for_each_filt_entry(&recipe.rules, [&](uvo_filt_entry* entry) {
        if (uvo_entry_serves_vsi(entry, handle)) {
            *mask |= uvo_promisc_mask_of_rule(&entry->filt_info);
        }
    });
    uvo_release_lock(&recipe.rule_lock);
    return UVO_SUCCESS;
}

// A copy of an entry for a VSI, as the removals take it.
int AppendCopy(uvo_hw* hw, uvo_list_head* list, const uvo_filt_entry* entry, uint16_t handle)
{
    auto* elem = static_cast<uvo_filt_list_elem*>(uvo_calloc(hw, 1, sizeof(uvo_filt_list_elem)));
    if (elem == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    elem->filt_info = entry->filt_info;
    elem->filt_info.vsi_handle = handle;
    elem->filt_info.target = uvo_get_hw_vsi_num(hw, handle);
    uvo_list_add_tail(&elem->list_entry, list);
    return UVO_SUCCESS;
}

int SetPromisc(uvo_hw* hw, uvo_recipe* recipes, uint8_t lport, uint16_t handle, uint32_t requested, uint16_t vid)
{
    uvo_debug(hw, UVO_DBG_TRACE, "%s\n", "_uvo_set_vsi_promisc");
    if (recipes == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    const uint16_t number = uvo_get_hw_vsi_num(hw, handle);
    const bool vlan = (requested & PROMISC_VLAN_BOTH) == PROMISC_VLAN_BOTH;
    uvo_filt_list_elem elem{};
    uvo_filt_info& info = elem.filt_info;
    info.lookup_type = vlan ? UVO_SW_LKUP_PROMISC_VLAN : UVO_SW_LKUP_PROMISC;
    info.filt_act = UVO_FWD_TO_VSI;
    info.vsi_handle = handle;
    info.target = number;
    uint8_t current[6] = {};  // a pass that takes only a VLAN bit keeps the last MAC
    static constexpr uint32_t modes[] = {UVO_PROMISC_UCAST_RX, UVO_PROMISC_UCAST_TX, UVO_PROMISC_MCAST_RX,
                                         UVO_PROMISC_MCAST_TX, UVO_PROMISC_BCAST_RX, UVO_PROMISC_BCAST_TX,
                                         UVO_PROMISC_UCAST_RX_LB};
    uint32_t remaining = requested;
    while (remaining != 0) {
        if ((remaining & PROMISC_MODES_MASK) == 0) {
            return UVO_SUCCESS;  // only bits above 8 are left
        }
        uint32_t mode = 0;
        for (uint32_t candidate : modes) {
            if ((remaining & candidate) != 0) {
                mode = candidate;
                break;
            }
        }
        remaining &= ~mode;
        bool tx = mode == UVO_PROMISC_UCAST_TX || mode == UVO_PROMISC_MCAST_TX || mode == UVO_PROMISC_BCAST_TX;
        if ((remaining & UVO_PROMISC_VLAN_RX) != 0) {
            remaining &= ~UVO_PROMISC_VLAN_RX;
        } else if ((remaining & UVO_PROMISC_VLAN_TX) != 0) {
            remaining &= ~UVO_PROMISC_VLAN_TX;
            tx = true;
        }
        if (mode == UVO_PROMISC_UCAST_RX || mode == UVO_PROMISC_UCAST_TX || mode == UVO_PROMISC_UCAST_RX_LB) {
            std::memcpy(current, MAC_UCAST, sizeof(current));
        } else if (mode == UVO_PROMISC_MCAST_RX || mode == UVO_PROMISC_MCAST_TX) {
            std::memcpy(current, MAC_MCAST, sizeof(current));
        } else if (mode != 0) {
            std::memcpy(current, MAC_BCAST, sizeof(current));
        }
        if (vlan) {
            uvo_filt_set_mac_vlan(&info, current, vid);
        } else {
            uvo_filt_set_mac(&info, current);
        }
        if (tx) {
            info.fw_act_flag = UVO_FLTR_TX;
            info.src_kind = UVO_SRC_ID_VSI;
            info.src = number;
        } else if (mode == UVO_PROMISC_UCAST_RX_LB) {
            info.fw_act_flag = UVO_FLTR_TX_ONLY;
            info.src_kind = UVO_SRC_ID_VSI;
            info.src = number;
        } else {
            info.fw_act_flag = UVO_FLTR_RX;
            info.src_kind = UVO_SRC_ID_LPORT;
            info.src = lport;
        }
        const int status = uvo_add_filter_rule(hw, recipes, lport, &elem);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_clear_promisc_modes(uvo_hw* hw, uvo_recipe* recipes, uint16_t handle, uint32_t requested, uint16_t vid)
{
    if (recipes == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_recipe* recipe = PromiscRecipe(recipes, requested);
    const bool vlan = recipe->recipe_id == UVO_SW_LKUP_PROMISC_VLAN;
    OwnedList copies(hw);
    int status = UVO_SUCCESS;
    uvo_acquire_lock(&recipe->rule_lock);
    uvo_for_each_filt_entry(&recipe->rules, [&](uvo_filt_entry* entry) {
        if (status != UVO_SUCCESS || !uvo_entry_serves_vsi(entry, handle) ||
            (vlan && uvo_filt_vlan_id(&entry->filt_info) != vid) ||
            (uvo_promisc_mask_of_rule(&entry->filt_info) & PROMISC_MODES_MASK & ~requested) != 0) {
            return;
        }
        status = AppendCopy(hw, &copies.head, entry, handle);
    });
    uvo_release_lock(&recipe->rule_lock);
    if (status != UVO_SUCCESS) {
        return status;
    }
    return uvo_remove_rule_list(hw, recipes, &copies.head);
}

int SetVlanPromisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, bool remove, const uint8_t* lport)
{
    if (hw == nullptr || mask == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint8_t port = 0;
    uvo_recipe* recipes = RecipesFor(hw, lport, &port);
    if (recipes == nullptr) {
        return UVO_ERR_PARAM;
    }
    OwnedList vlans(hw);
    uvo_recipe& recipe = recipes[UVO_SW_LKUP_VLAN];
    uvo_acquire_lock(&recipe.rule_lock);
    int status = uvo_collect_vsi_rules(hw, handle, &recipe.rules, &vlans.head);
    uvo_release_lock(&recipe.rule_lock);
    if (status != UVO_SUCCESS) {
        return status;
    }
    for (uvo_list_head* link = vlans.head.next; link != &vlans.head; link = link->next) {
        const uvo_filt_info& info = uvo_filt_elem_of(link)->filt_info;
        if (uvo_is_dvm_ena(hw) && uvo_filt_tpid(&info) == 0) {
            continue;
        }
        const uint16_t vid = uvo_filt_vlan(&info);
        status = remove ? uvo_clear_promisc_modes(hw, recipes, handle, *mask, vid)
                        : SetPromisc(hw, recipes, port, handle, *mask, vid);
        if (status != UVO_SUCCESS && status != UVO_ERR_ALREADY_EXISTS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

// The MAC of info added to the default port through a one-element list (add), or removed
// again after a failed large-action set-up; the batch's status.
int OneMac(uvo_hw* hw, const uvo_filt_info* info, int (*batch)(uvo_hw*, uvo_list_head*))
{
    auto* elem = static_cast<uvo_filt_list_elem*>(uvo_calloc(hw, 1, sizeof(uvo_filt_list_elem)));
    if (elem == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    OwnedList list(hw);
    elem->filt_info = *info;
    uvo_list_add_tail(&elem->list_entry, &list.head);
    return batch(hw, &list.head);
}

int AddMac(uvo_hw* hw, const uvo_filt_info* info) { return OneMac(hw, info, uvo_add_mac_rules); }
int RemoveMac(uvo_hw* hw, const uvo_filt_info* info) { return OneMac(hw, info, uvo_remove_mac_rules); }

uvo_filt_entry* FindMacEntry(uvo_hw* hw, const uvo_filt_info* info)
{
    uvo_recipe* recipes = uvo_sw_recipes(hw, uvo_default_switch_info(hw, nullptr));
    if (recipes == nullptr) {
        return nullptr;
    }
    uvo_filt_info probe = *info;
    probe.fw_act_flag = UVO_FLTR_TX;
    uvo_recipe& recipe = recipes[UVO_SW_LKUP_MAC];
    uvo_acquire_lock(&recipe.rule_lock);
    uvo_filt_entry* entry = uvo_find_filter_entry(&recipe.rules, &probe);
    uvo_release_lock(&recipe.rule_lock);
    return entry;
}

// The rule a large action goes on and whether it was there before the call.
struct LargeActionRule {
    uvo_filt_entry* entry = nullptr;
    bool existed = false;
    int status = UVO_SUCCESS;
};

// Adds the MAC of info through the default port's MAC list, or takes the rule that exists.
// False, with the status to return, when the caller must stop: an existing rule refused
// (missing when it cannot be found), or a new one that refusal rejects and that is removed
// again.
template <typename Refusal>
bool TakeMacRule(uvo_hw* hw, uvo_filt_info* info, int missing, Refusal refusal, LargeActionRule* rule)
{
    info->target = uvo_get_hw_vsi_num(hw, info->vsi_handle);
    const int added = AddMac(hw, info);
    rule->existed = added == UVO_ERR_ALREADY_EXISTS;
    if (!rule->existed && added != UVO_SUCCESS) {
        rule->status = added;
        return false;
    }
    rule->entry = FindMacEntry(hw, info);
    if (rule->existed) {
        rule->status = rule->entry == nullptr ? missing : refusal(rule->entry);
        return rule->status == UVO_SUCCESS;
    }
    if (rule->entry == nullptr || refusal(rule->entry) != UVO_SUCCESS) {
        rule->status = RemoveMac(hw, info);
        return false;
    }
    return true;
}

uint32_t ForwardAction(const uvo_filt_entry* entry)
{
    return (entry->filt_info.target & 0x3FFu) << 3 | (entry->vsi_count >= 2 ? 0x12000u : 0x10000u);
}

// One update command: a large action of the given actions and the rule pointing to it.
int SendLargeAction(uvo_hw* hw, uvo_filt_entry* entry, uint16_t index, const uint32_t* acts, uint16_t count)
{
    const size_t act_size = sizeof(uvo_sw_rule_lg_act_hdr) + 4u * count;
    const size_t size = act_size + sizeof(uvo_sw_rule_lkup_rx_tx);
    auto* buf = static_cast<uint8_t*>(uvo_calloc(hw, 1, size));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const uvo_sw_rule_lg_act_hdr hdr{UVO_AQC_SW_RULES_T_LG_ACT, 0, index, count};
    std::memcpy(buf, &hdr, sizeof(hdr));
    std::memcpy(buf + sizeof(hdr), acts, 4u * count);
    uvo_sw_rule_lkup_rx_tx rule{};
    uvo_fill_lookup_elem(hw, &entry->filt_info, &rule, uvo_aqc_opc_update_sw_rules);
    rule.act = ((uint32_t{index} << 4) & 0x1FFF0u) | 2u;
    rule.index = entry->filt_info.filt_rule_id;
    std::memcpy(buf + act_size, &rule, sizeof(rule));
    const int status = uvo_aq_sw_rules(hw, buf, static_cast<uint16_t>(size), 2, uvo_aqc_opc_update_sw_rules, nullptr);
    uvo_free(hw, buf);
    return status;
}

// One VSI-list element of the pruning list.
int SendPruneList(uvo_hw* hw, uint16_t type, uint16_t list_id, const uint16_t* vsi, uint16_t opcode)
{
    uint8_t buf[sizeof(uvo_sw_rule_vsi_list_hdr) + 2] = {};
    const uvo_sw_rule_vsi_list_hdr hdr{type, 0, list_id, static_cast<uint16_t>(vsi != nullptr ? 1 : 0)};
    std::memcpy(buf, &hdr, sizeof(hdr));
    if (vsi != nullptr) {
        std::memcpy(buf + sizeof(hdr), vsi, sizeof(*vsi));
    }
    const uint16_t size = static_cast<uint16_t>(sizeof(hdr) + (vsi != nullptr ? 2 : 0));
    return uvo_aq_sw_rules(hw, buf, size, 1, opcode, nullptr);
}

int PruneVsi(uvo_hw* hw, uint16_t handle, uvo_port_info* pi, bool add)
{
    if (pi == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    if (!pi->prune.prune_ena) {
        return UVO_ERR_CFG;
    }
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uint64_t& word = pi->prune.prune_vsis[handle / 64];
    const uint64_t bit = uint64_t{1} << (handle % 64);
    if (((word & bit) != 0) == add) {
        return UVO_SUCCESS;
    }
    const uint16_t number = uvo_get_hw_vsi_num(hw, handle);
    const int status = SendPruneList(hw, add ? UVO_AQC_SW_RULES_T_PRUNE_LIST_SET : UVO_AQC_SW_RULES_T_PRUNE_LIST_CLEAR,
                                     pi->prune.prune_list_id, &number, uvo_aqc_opc_update_sw_rules);
    if (status == UVO_SUCCESS) {
        word = add ? word | bit : word & ~bit;
    }
    return status;
}

}  // namespace

bool uvo_is_dvm_ena(uvo_hw* hw) { return hw->pipe.dvm_ena != 0; }

void uvo_set_share_unicast(uvo_hw* hw, bool share) { hw->pipe.share_unicast = share ? 1 : 0; }

uint32_t uvo_promisc_mask_of_rule(const uvo_filt_info* info)
{
    const uint8_t* mac = uvo_filt_mac(info);
    const bool vlan = uvo_filt_vlan_id(info) != 0;
    const bool bcast = mac[0] == 0xFF && mac[1] == 0xFF;
    const bool mcast = (mac[0] & 0x01) != 0;
    if (info->fw_act_flag == UVO_FLTR_TX) {
        return (bcast ? UVO_PROMISC_BCAST_TX : mcast ? UVO_PROMISC_MCAST_TX : UVO_PROMISC_UCAST_TX) |
               (vlan ? UVO_PROMISC_VLAN_TX : 0);
    }
    const uint32_t ucast = info->fw_act_flag == UVO_FLTR_TX_ONLY ? UVO_PROMISC_UCAST_RX_LB : UVO_PROMISC_UCAST_RX;
    return (bcast ? UVO_PROMISC_BCAST_RX : mcast ? UVO_PROMISC_MCAST_RX : ucast) | (vlan ? UVO_PROMISC_VLAN_RX : 0);
}

// ---- promiscuous modes ----

int uvo_get_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid)
{
    return GetPromisc(hw, handle, mask, vid, nullptr, UVO_SW_LKUP_PROMISC);
}
int uvo_get_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid, uint8_t lport)
{
    return GetPromisc(hw, handle, mask, vid, &lport, UVO_SW_LKUP_PROMISC);
}
int uvo_get_vsi_vlan_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid)
{
    return GetPromisc(hw, handle, mask, vid, nullptr, UVO_SW_LKUP_PROMISC_VLAN);
}
int uvo_get_vsi_vlan_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t* vid, uint8_t lport)
{
    return GetPromisc(hw, handle, mask, vid, &lport, UVO_SW_LKUP_PROMISC_VLAN);
}

int uvo_set_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid)
{
    if (hw == nullptr || mask == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint8_t port = 0;
    uvo_recipe* recipes = RecipesFor(hw, nullptr, &port);
    return SetPromisc(hw, recipes, port, handle, *mask, vid);
}
int uvo_set_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid, uint8_t lport)
{
    if (hw == nullptr || mask == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint8_t port = 0;
    uvo_recipe* recipes = RecipesFor(hw, &lport, &port);
    return SetPromisc(hw, recipes, port, handle, *mask, vid);
}
int uvo_clear_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid)
{
    if (hw == nullptr || mask == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint8_t port = 0;
    return uvo_clear_promisc_modes(hw, RecipesFor(hw, nullptr, &port), handle, *mask, vid);
}
int uvo_clear_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, uint16_t vid, uint8_t lport)
{
    if (hw == nullptr || mask == nullptr) {
        return UVO_ERR_PARAM;
    }
    uint8_t port = 0;
    return uvo_clear_promisc_modes(hw, RecipesFor(hw, &lport, &port), handle, *mask, vid);
}
int uvo_set_vlan_vsi_promisc(uvo_hw* hw, uint16_t handle, uint32_t* mask, bool remove)
{
    return SetVlanPromisc(hw, handle, mask, remove, nullptr);
}
int uvo_set_vlan_vsi_promisc_port(uvo_hw* hw, uint16_t handle, uint32_t* mask, bool remove, uint8_t lport)
{
    return SetVlanPromisc(hw, handle, mask, remove, &lport);
}

// ---- the default VSI ----

int uvo_cfg_dflt_vsi(uvo_port_info* pi, uint16_t handle, bool set, uint8_t direction)
{
    if (pi == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_hw* hw = pi->hw;
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_switch_info* sw = nullptr;
    uvo_recipe* recipes = uvo_switch_info_of_lport(hw, pi->lport, &sw) ? uvo_sw_recipes(hw, sw) : nullptr;
    if (recipes == nullptr) {
        return UVO_ERR_PARAM;
    }
    for (uint8_t dir : {UVO_FLTR_DIR_RX, UVO_FLTR_DIR_TX}) {
        if ((direction & dir) == 0) {
            continue;
        }
        uvo_filt_list_elem elem{};
        uvo_filt_info& info = elem.filt_info;
        info.lookup_type = UVO_SW_LKUP_DFLT;
        info.filt_act = UVO_FWD_TO_VSI;
        info.vsi_handle = handle;
        info.target = uvo_get_hw_vsi_num(hw, handle);
        if (dir == UVO_FLTR_DIR_RX) {
            info.fw_act_flag = UVO_FLTR_RX;
            info.src_kind = UVO_SRC_ID_LPORT;
            info.src = pi->lport;
        } else {
            info.fw_act_flag = UVO_FLTR_TX;
            info.src_kind = UVO_SRC_ID_VSI;
            info.src = info.target;
        }
        const int status = set ? uvo_add_filter_rule(hw, recipes, pi->lport, &elem)
                               : uvo_remove_filter_rule(hw, recipes, &elem);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

bool uvo_is_dflt_vsi(uvo_port_info* pi, uint16_t handle, bool* rule_exists)
{
    if (rule_exists != nullptr) {
        *rule_exists = false;
    }
    uvo_switch_info* sw = nullptr;
    uvo_recipe* recipes =
        pi != nullptr && uvo_switch_info_of_lport(pi->hw, pi->lport, &sw) ? uvo_sw_recipes(pi->hw, sw) : nullptr;
    if (recipes == nullptr) {
        return false;
    }
    uvo_recipe& recipe = recipes[UVO_SW_LKUP_DFLT];
    bool found = false;
    uvo_acquire_lock(&recipe.rule_lock);
    if (rule_exists != nullptr) {
        *rule_exists = recipe.rules.next != nullptr && !uvo_list_empty(&recipe.rules);
    }
    uvo_for_each_filt_entry(&recipe.rules,
                            [&](uvo_filt_entry* entry) { found = found || uvo_entry_serves_vsi(entry, handle); });
    uvo_release_lock(&recipe.rule_lock);
    return found;
}

// ---- every rule of a VSI ----

int uvo_collect_vsi_rules(uvo_hw* hw, uint16_t handle, uvo_list_head* rules, uvo_list_head* list)
{
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    int status = UVO_SUCCESS;
    uvo_for_each_filt_entry(rules, [&](uvo_filt_entry* entry) {
        if (status == UVO_SUCCESS && uvo_entry_serves_vsi(entry, handle)) {
            status = AppendCopy(hw, list, entry, handle);
        }
    });
    return status;
}

int uvo_remove_vsi_rules_of_type(uvo_hw* hw, uint16_t handle, uvo_recipe* recipes, uint32_t lookup_type)
{
    if (lookup_type == UVO_SW_LKUP_DFLT) {
        uvo_debug(hw, UVO_DBG_SW, "Remove filters for this lookup type hasn't been implemented yet\n");
        return UVO_SUCCESS;
    }
    if (lookup_type == 6 || lookup_type == 7 || lookup_type > UVO_SW_LKUP_PROMISC_VLAN) {
        return UVO_SUCCESS;
    }
    uvo_recipe& recipe = recipes[lookup_type];
    OwnedList copies(hw);
    uvo_acquire_lock(&recipe.rule_lock);
    const int status = uvo_collect_vsi_rules(hw, handle, &recipe.rules, &copies.head);
    uvo_release_lock(&recipe.rule_lock);
    if (status == UVO_SUCCESS) {
        // Promiscuous rules go through the removal without type checks in every switch
        // mode: handed to the MAC or VLAN removal they would be refused and stay behind.
        uvo_remove_collected(hw, recipes, &copies.head, lookup_type);
    }
    return UVO_SUCCESS;
}

int uvo_remove_vsi_fltr_rule(uvo_hw* hw, uint16_t handle, uvo_switch_info* sw)
{
    uvo_debug(hw, UVO_DBG_TRACE, "%s\n", "uvo_remove_vsi_fltr_rule");
    uvo_recipe* recipes = uvo_sw_recipes(hw, sw);
    if (recipes == nullptr) {
        return UVO_ERR_PARAM;
    }
    for (uint32_t type : {UVO_SW_LKUP_MAC, UVO_SW_LKUP_MAC_VLAN, UVO_SW_LKUP_PROMISC, UVO_SW_LKUP_VLAN,
                          UVO_SW_LKUP_ETHERTYPE, UVO_SW_LKUP_ETHERTYPE_MAC, UVO_SW_LKUP_PROMISC_VLAN}) {
        uvo_remove_vsi_rules_of_type(hw, handle, recipes, type);
    }
    return UVO_SUCCESS;
}

int uvo_remove_vsi_fltr_rule_port(uvo_hw* hw, uint16_t handle, uint8_t lport)
{
    uvo_switch_info* sw = nullptr;
    if (!uvo_switch_info_of_lport(hw, lport, &sw)) {
        return UVO_ERR_PARAM;
    }
    return uvo_remove_vsi_fltr_rule(hw, handle, sw);
}

int uvo_remove_vsi_fltr_rule_dflt(uvo_hw* hw, uint16_t handle)
{
    return uvo_remove_vsi_fltr_rule(hw, handle, uvo_default_switch_info(hw, nullptr));
}

// ---- large actions ----

int uvo_set_marker_action(uvo_hw* hw, uvo_filt_entry* entry, uint16_t marker, uint16_t large_act_idx)
{
    if (entry == nullptr || entry->filt_info.lookup_type != UVO_SW_LKUP_MAC) {
        return UVO_ERR_PARAM;
    }
    const uint32_t acts[3] = {ForwardAction(entry), 0xD, 0x380005u + (uint32_t{marker} << 3)};
    const int status = SendLargeAction(hw, entry, large_act_idx, acts, 3);
    if (status == UVO_SUCCESS) {
        entry->large_act_idx = large_act_idx;
        entry->marker = marker;
    }
    return status;
}

int uvo_add_mac_rule_with_marker(uvo_hw* hw, uvo_filt_info* info, uint16_t marker)
{
    if (hw == nullptr || info == nullptr || info->filt_act != UVO_FWD_TO_VSI || info->lookup_type != UVO_SW_LKUP_MAC ||
        marker == UVO_INVAL_SW_MARKER_ID || !uvo_is_vsi_valid(hw, info->vsi_handle)) {
        return UVO_ERR_PARAM;
    }
    LargeActionRule rule;
    if (!TakeMacRule(hw, info, UVO_ERR_ALREADY_EXISTS,
                     [&](const uvo_filt_entry* entry) {
                         return entry->counter_id != UVO_INVAL_COUNTER_ID ? UVO_ERR_PARAM
                                : entry->marker == marker                 ? UVO_ERR_ALREADY_EXISTS
                                                                          : UVO_SUCCESS;
                     },
                     &rule)) {
        return rule.status;
    }
    uint16_t index = UVO_INVAL_LG_ACT_INDEX;
    int status = uvo_alloc_large_action_res(hw, &index, 3);
    if (status == UVO_SUCCESS && index == UVO_INVAL_LG_ACT_INDEX) {
        status = UVO_ERR_CFG;
    }
    if (status == UVO_SUCCESS) {
        status = uvo_set_marker_action(hw, rule.entry, marker, index);
    }
    return status == UVO_SUCCESS || rule.existed ? status : RemoveMac(hw, info);
}

int uvo_add_mac_rule_with_counter(uvo_hw* hw, uvo_filt_info* info)
{
    if (hw == nullptr || info == nullptr || info->filt_act != UVO_FWD_TO_VSI || info->lookup_type != UVO_SW_LKUP_MAC ||
        !uvo_is_vsi_valid(hw, info->vsi_handle)) {
        return UVO_ERR_PARAM;
    }
    LargeActionRule rule;
    if (!TakeMacRule(hw, info, UVO_ERR_BAD_PTR,
                     [](const uvo_filt_entry* entry) {
                         return entry->marker != UVO_INVAL_SW_MARKER_ID       ? UVO_ERR_PARAM
                                : entry->counter_id != UVO_INVAL_COUNTER_ID ? UVO_ERR_ALREADY_EXISTS
                                                                            : UVO_SUCCESS;
                     },
                     &rule)) {
        return rule.status;
    }
    uvo_filt_entry* entry = rule.entry;
    uint16_t counter = 0;
    uint16_t index = UVO_INVAL_LG_ACT_INDEX;
    int status = uvo_alloc_counter(hw, &counter);
    if (status == UVO_SUCCESS) {
        status = uvo_alloc_large_action_res(hw, &index, 2);
    }
    if (status == UVO_SUCCESS && index == UVO_INVAL_LG_ACT_INDEX) {
        status = UVO_ERR_CFG;
    }
    if (status == UVO_SUCCESS && entry->filt_info.lookup_type != UVO_SW_LKUP_MAC) {
        status = UVO_ERR_PARAM;
    }
    if (status == UVO_SUCCESS) {
        const uint32_t acts[2] = {ForwardAction(entry), (uint32_t{counter} & 0x7F) << 3 | 7u};
        status = SendLargeAction(hw, entry, index, acts, 2);
    }
    if (status == UVO_SUCCESS) {
        entry->large_act_idx = index;
        entry->counter_id = static_cast<uint8_t>(counter);
        return UVO_SUCCESS;
    }
    return rule.existed ? status : RemoveMac(hw, info);
}

// ---- logical-port pruning ----

int uvo_add_lport_prune_rule(uvo_hw* hw, uvo_port_info* pi)
{
    if (pi == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    if (pi->prune.prune_ena) {
        return UVO_SUCCESS;
    }
    uint16_t list_id = 0;
    int status = uvo_alloc_free_vsi_list_res(hw, &list_id, UVO_SW_LKUP_LAST, uvo_aqc_opc_alloc_res);
    if (status != UVO_SUCCESS) {
        return status;
    }
    uvo_sw_rule_lkup_rx_tx rule{};
    rule.type = UVO_AQC_SW_RULES_T_LKUP_RX;
    rule.recipe_id = UVO_SW_LKUP_LAST;
    rule.src = pi->lport;
    rule.act = ((uint32_t{list_id} << 4) & 0x3FF0u) + 0xC00Au;
    rule.hdr_len = UVO_SW_RULE_RX_TX_ETH_HDR_SIZE;
    status = uvo_aq_sw_rules(hw, &rule, sizeof(rule), 1, uvo_aqc_opc_add_sw_rules, nullptr);
    if (status != UVO_SUCCESS) {
        uvo_alloc_free_vsi_list_res(hw, &list_id, UVO_SW_LKUP_LAST, uvo_aqc_opc_free_res);
        return status;
    }
    pi->prune.prune_ena = 1;
    pi->prune.prune_rule_id = rule.index;
    pi->prune.prune_list_id = list_id;
    std::memset(pi->prune.prune_vsis, 0, sizeof(pi->prune.prune_vsis));
    return UVO_SUCCESS;
}

int uvo_remove_lport_prune_rule(uvo_hw* hw, uvo_port_info* pi)
{
    if (pi == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    if (!pi->prune.prune_ena) {
        return UVO_SUCCESS;
    }
    uvo_sw_rule_lkup_rx_tx rule{};
    rule.index = pi->prune.prune_rule_id;
    int status = uvo_aq_sw_rules(hw, &rule, UVO_SW_RULE_RX_TX_HDR_SIZE, 1, uvo_aqc_opc_remove_sw_rules, nullptr);
    const int list = SendPruneList(hw, UVO_AQC_SW_RULES_T_PRUNE_LIST_CLEAR, pi->prune.prune_list_id, nullptr,
                                   uvo_aqc_opc_remove_sw_rules);
    uint16_t list_id = pi->prune.prune_list_id;
    const int freed = uvo_alloc_free_vsi_list_res(hw, &list_id, UVO_SW_LKUP_LAST, uvo_aqc_opc_free_res);
    status = status != UVO_SUCCESS ? status : list != UVO_SUCCESS ? list : freed;
    std::memset(&pi->prune, 0, sizeof(pi->prune));
    return status;
}

int uvo_add_vsi_to_lport_prune(uvo_hw* hw, uint16_t handle, uvo_port_info* pi)
{
    return PruneVsi(hw, handle, pi, true);
}

int uvo_remove_vsi_from_lport_prune(uvo_hw* hw, uint16_t handle, uvo_port_info* pi)
{
    return PruneVsi(hw, handle, pi, false);
}

// ---- mirror rules and storm control ----

int uvo_aq_set_mirror_rule(uvo_hw* hw, uint16_t rule_type, uint16_t dest_vsi, uint16_t count,
                           const uvo_mir_rule_vsi* entries, uint16_t* rule_id)
{
    if (rule_id == nullptr) {
        return UVO_ERR_PARAM;
    }
    switch (rule_type) {
    case 1:
    case 2:
        if (count == 0 || entries == nullptr) {
            return UVO_ERR_PARAM;
        }
        break;
    case 6:
    case 7:
        if (count != 0 || entries != nullptr) {
            return UVO_ERR_PARAM;
        }
        break;
    default:
        uvo_debug(hw, UVO_DBG_SW, "Error due to unsupported rule_type %u\n", rule_type);
        return UVO_ERR_OUT_OF_RANGE;
    }
    const size_t size = 2u * count;
    if (size > UVO_AQ_MAX_BUF_LEN) {
        return UVO_ERR_PARAM;
    }
    uint16_t* buf = nullptr;
    if (count != 0) {
        buf = static_cast<uint16_t*>(uvo_calloc(hw, count, sizeof(uint16_t)));
        if (buf == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
        for (uint16_t i = 0; i < count; ++i) {
            if (entries[i].vsi_idx >= UVO_MAX_VSI) {
                uvo_debug(hw, UVO_DBG_SW, "Error VSI index (%u) out-of-range\n", entries[i].vsi_idx);
                uvo_free(hw, buf);
                return UVO_ERR_OUT_OF_RANGE;
            }
            buf[i] = static_cast<uint16_t>((entries[i].vsi_idx & 0x7FF) | (entries[i].add ? 0x8000 : 0));
        }
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_mirror_rule);
    if (buf != nullptr) {
        desc.flags |= UVO_AQ_FLAG_RD;
    }
    if (*rule_id != 0xFFFF) {
        uvo_desc_put16(&desc, 16, static_cast<uint16_t>((*rule_id & 0x3F) | 0x80));
    }
    uvo_desc_put16(&desc, 18, rule_type & 7);
    uvo_desc_put16(&desc, 20, count);
    uvo_desc_put16(&desc, 22, dest_vsi);
    const int status = uvo_aq_send_cmd(hw, &desc, buf, static_cast<uint16_t>(size), nullptr);
    if (status == UVO_SUCCESS) {
        *rule_id = uvo_desc_get16(&desc, 16) & 0x3F;
    }
    uvo_free(hw, buf);
    return status;
}

int uvo_aq_delete_mirror_rule(uvo_hw* hw, uint16_t rule_id, bool keep_allocd)
{
    if (rule_id > 63) {
        return UVO_ERR_OUT_OF_RANGE;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_delete_mirror_rule);
    uvo_desc_put16(&desc, 16, static_cast<uint16_t>(rule_id | 0x80));
    if (keep_allocd) {
        uvo_desc_put16(&desc, 20, 1);
    }
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

int uvo_aq_set_storm_control(uvo_hw* hw, uint32_t bcast_thresh, uint32_t mcast_thresh, uint32_t ctl_bitmask)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_set_storm_cfg);
    uvo_desc_put32(&desc, 16, bcast_thresh & 0x7FFFF);
    uvo_desc_put32(&desc, 20, mcast_thresh & 0x7FFFF);
    uvo_desc_put32(&desc, 24, ctl_bitmask);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

int uvo_aq_get_storm_control(uvo_hw* hw, uint32_t* bcast_thresh, uint32_t* mcast_thresh, uint32_t* ctl_bitmask)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_storm_cfg);
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    if (status == UVO_SUCCESS) {
        if (bcast_thresh != nullptr) {
            *bcast_thresh = uvo_desc_get32(&desc, 16) & 0x7FFFF;
        }
        if (mcast_thresh != nullptr) {
            *mcast_thresh = uvo_desc_get32(&desc, 20) & 0x7FFFF;
        }
        if (ctl_bitmask != nullptr) {
            *ctl_bitmask = uvo_desc_get32(&desc, 24);
        }
    }
    return status;
}
