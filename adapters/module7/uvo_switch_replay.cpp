// The replay after a device reset: the preparation that moves each recipe's rules to its
// replay list and replays the ports' bandwidth, the replay of one VSI (its RSS
// configurations, its basic and advanced rules from the replay lists, its aggregator), the
// end that frees the replay lists and replays the aggregators and tunnel ports, the
// replay of every basic rule, the clearing of every recipe's rules and the rule dumps.
#include "adapters/module7/uvo_switch_replay.h"

#include <cstdio>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_switch_adv.h"
#include "adapters/module7/uvo_flow.h"
#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_switch_priv.h"

namespace {

constexpr uint32_t UVO_SW_LKUP_VLAN_RECIPE = UVO_SW_LKUP_VLAN;

uvo_filt_entry* EntryOf(uvo_list_head* link)
{
    return reinterpret_cast<uvo_filt_entry*>(reinterpret_cast<uint8_t*>(link) - offsetof(uvo_filt_entry, list_entry));
}

void ClearVsiBit(uvo_vsi_list* list, uint16_t handle)
{
    list->vsis[handle / 64] &= ~(uint64_t{1} << (handle % 64));
}

// Adds one rule again as its list element; VLAN rules through their own add.
int AddAgain(uvo_hw* hw, uvo_recipe* recipes, uint32_t recipe, uint8_t lport, const uvo_filt_info& info,
             bool vlan_add)
{
    uvo_filt_list_elem elem{};
    elem.filt_info = info;
    if (vlan_add && recipe == UVO_SW_LKUP_VLAN_RECIPE) {
        return uvo_add_vlan_rule(hw, recipes, &elem);
    }
    return uvo_add_filter_rule(hw, recipes, lport, &elem);
}

// Adds again the advanced rules of a replay list that served the VSI. A rule shared through
// a VSI list is added as forwarding to this VSI: the first VSI makes the rule, each later
// one turns it into a list again (its stored forward-to-list action would be refused).
int ReplayAdvRules(uvo_hw* hw, uvo_list_head* list, uint16_t handle)
{
    for (uvo_list_head* link = list->next; link != list; link = link->next) {
        auto* entry = reinterpret_cast<uvo_adv_entry*>(reinterpret_cast<uint8_t*>(link) -
                                                       offsetof(uvo_adv_entry, list_entry));
        uvo_adv_rule_params info = entry->rule_info;
        if (info.filt_act == UVO_FWD_TO_VSI_LIST) {
            if (!uvo_vsi_list_has(entry->vsi_list, handle)) {
                continue;
            }
            ClearVsiBit(entry->vsi_list, handle);
            info.filt_act = UVO_FWD_TO_VSI;
            info.vsi_handle = handle;
        } else if (info.vsi_handle != handle) {
            continue;
        }
        const int status =
            uvo_add_adv_rule(hw, static_cast<const uvo_adv_lkup_elem*>(entry->lookups), entry->lookup_count, &info,
                             nullptr);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

uvo_switch_info* SwitchInfoOf(uvo_hw* hw, uint8_t lport)
{
    if (!hw->qvlo_mode) {
        return hw->switch_info;
    }
    const int index = uvo_get_port_info_by_lport(hw, lport);
    return index < 0 || index >= static_cast<int>(UVO_MAX_PORTS) ? nullptr : &hw->switch_info[index];
}

}  // namespace

int uvo_replay_vsi_rules(uvo_hw* hw, uvo_port_info* pi, uint16_t handle)
{
    uvo_switch_info* sw = SwitchInfoOf(hw, pi->lport);
    if (sw == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    uvo_recipe* recipes = uvo_sw_recipes(hw, sw);
    if (recipes == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const uint16_t hw_vsi = uvo_get_hw_vsi_num(hw, handle);
    for (uint32_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
        uvo_recipe& recipe = recipes[r];
        if (recipe.advanced) {
            const int status = ReplayAdvRules(hw, &recipe.replay_rules, handle);
            if (status != UVO_SUCCESS) {
                return status;
            }
            continue;
        }
        for (uvo_list_head* link = recipe.replay_rules.next; link != nullptr && link != &recipe.replay_rules;
             link = link->next) {
            uvo_filt_entry* entry = EntryOf(link);
            uvo_filt_info info = entry->filt_info;
            if (info.src_kind == UVO_SRC_ID_VSI) {
                info.src = hw_vsi;
            }
            int status = UVO_SUCCESS;
            if (entry->vsi_count < 2 && r != UVO_SW_LKUP_VLAN_RECIPE && info.vsi_handle == handle) {
                status = AddAgain(hw, recipes, r, pi->lport, info, false);
            } else if (entry->vsi_list != nullptr && uvo_vsi_list_has(entry->vsi_list, handle)) {
                ClearVsiBit(entry->vsi_list, handle);
                info.filt_act = UVO_FWD_TO_VSI;
                info.vsi_handle = handle;
                info.target = hw_vsi;
                status = AddAgain(hw, recipes, r, pi->lport, info, true);
            }
            if (status != UVO_SUCCESS) {
                return status;
            }
        }
    }
    return UVO_SUCCESS;
}

int uvo_replay_all_rules(uvo_hw* hw)
{
    uvo_recipe* recipes = uvo_sw_recipes(hw, hw->switch_info);
    if (recipes == nullptr || hw->port_info == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    for (uint32_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
        uvo_recipe& recipe = recipes[r];
        if (recipe.rules.next == nullptr || uvo_list_empty(&recipe.rules)) {
            continue;
        }
        uvo_list_head old{};
        uvo_list_init_head(&old);
        uvo_list_replace_init(&recipe.rules, &old);
        int status = UVO_SUCCESS;
        for (uvo_list_head* link = old.next; link != &old && status == UVO_SUCCESS; link = link->next) {
            uvo_filt_entry* entry = EntryOf(link);
            if (entry->vsi_count < 2 && r != UVO_SW_LKUP_VLAN_RECIPE) {
                status = AddAgain(hw, recipes, r, hw->port_info->lport, entry->filt_info, false);
                continue;
            }
            for (uint16_t handle = 0; entry->vsi_list != nullptr && handle < UVO_MAX_VSI && status == UVO_SUCCESS;
                 handle++) {
                if (!uvo_vsi_list_has(entry->vsi_list, handle)) {
                    continue;
                }
                if (!uvo_is_vsi_valid(hw, handle)) {
                    break;
                }
                ClearVsiBit(entry->vsi_list, handle);
                uvo_filt_info info = entry->filt_info;
                info.filt_act = UVO_FWD_TO_VSI;
                info.vsi_handle = handle;
                info.target = uvo_get_hw_vsi_num(hw, handle);
                status = AddAgain(hw, recipes, r, hw->port_info->lport, info, true);
            }
        }
        uvo_free_rule_entries(hw, &old);
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_replay_switch_info(uvo_hw* hw, uvo_switch_info* sw)
{
    if (sw == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_free_recipe_rule_lists(hw, sw);
    uvo_recipe* recipes = uvo_sw_recipes(hw, sw);
    if (recipes == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    for (uint32_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
        if (recipes[r].rules.next != nullptr) {
            uvo_list_replace_init(&recipes[r].rules, &recipes[r].replay_rules);
        }
        // The reset took the recipes the rules made: the device's are read again when a
        // rule looks for one, and those it no longer has are made again.
        recipes[r].created = 0;
    }
    uvo_sched_reset_agg_replay(hw);
    const uint32_t ports = hw->qvlo_mode ? UVO_MAX_PORTS : 1;
    for (uint32_t i = 0; i < ports; i++) {
        uvo_port_info* pi = &hw->port_info[i];
        if (hw->qvlo_mode && ((hw->port_bitmap >> i & 1u) == 0 || (pi->port_flags & UVO_PORT_FLAG_INTERNAL) != 0)) {
            continue;
        }
        int status = uvo_sched_replay_root_bw(pi);
        if (status == UVO_SUCCESS) {
            status = uvo_sched_replay_tc_bw(pi);
        }
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    return UVO_SUCCESS;
}

int uvo_replay_vsi(uvo_hw* hw, uint16_t handle, uint8_t lport)
{
    uvo_port_info* pi = hw->qvlo_mode ? uvo_get_port_info_ptr(hw, lport) : hw->port_info;
    if (pi == nullptr || !uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    // The first VSI of a switch starts its replay.
    if ((hw->qvlo_mode && handle < 20) || (!hw->qvlo_mode && handle == 0)) {
        const int status = uvo_replay_switch_info(hw, SwitchInfoOf(hw, lport));
        if (status != UVO_SUCCESS) {
            return status;
        }
    }
    int status = uvo_replay_rss_cfg(hw, handle);
    if (status == UVO_SUCCESS) {
        status = uvo_replay_vsi_rules(hw, pi, handle);
    }
    if (status == UVO_SUCCESS) {
        status = uvo_sched_replay_vsi_agg(hw, handle);
    }
    return status;
}

int uvo_replay_post(uvo_hw* hw)
{
    uvo_free_all_sw_rule_lists(hw);
    const int status = uvo_sched_replay_agg(hw);
    // The open tunnel ports are the device's too: they are programmed again last.
    return status != UVO_SUCCESS ? status : uvo_replay_tunnels(hw);
}

void uvo_clear_all_recipe_rules(uvo_hw* hw)
{
    uvo_switch_info* sw = hw->switch_info;
    if (sw == nullptr || sw->recipes == nullptr) {
        return;
    }
    for (uint32_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
        uvo_recipe& recipe = sw->recipes[r];
        uvo_acquire_lock(&recipe.rule_lock);
        if (recipe.advanced) {
            uvo_free_adv_rule_entries(hw, &recipe.rules);
        } else {
            uvo_free_rule_entries(hw, &recipe.rules);
        }
        if (uvo_list_empty(&recipe.rules)) {
            recipe.advanced = 0;
        }
        uvo_release_lock(&recipe.rule_lock);
    }
}

// ---- dumps ----

namespace {

constexpr uint16_t UVO_VSI_LIST_ID_MASK = 0x3FF;

// The recipe of a lookup type in a switch information's recipes, or null.
uvo_recipe* RecipeOf(uvo_hw* hw, uvo_switch_info* sw, uint32_t lookup_type)
{
    uvo_recipe* recipes = uvo_sw_recipes(hw, sw);
    return recipes != nullptr && lookup_type < UVO_MAX_NUM_RECIPES ? &recipes[lookup_type] : nullptr;
}

void DumpMacLine(uvo_hw* hw, uint32_t type, const uvo_filt_entry* entry)
{
    const uvo_filt_info& info = entry->filt_info;
    static constexpr uint8_t NO_MAC[6] = {};
    const uint8_t* mac = type == UVO_SW_LKUP_DFLT            ? NO_MAC
                         : type == UVO_SW_LKUP_ETHERTYPE_MAC ? info.l_data + 2
                                                             : uvo_filt_mac(&info);
    char extra[24] = "";
    if (type == UVO_SW_LKUP_MAC_VLAN) {
        std::snprintf(extra, sizeof(extra), "vlan_id = %u", uvo_filt_vlan_id(&info));
    } else if (type == UVO_SW_LKUP_ETHERTYPE_MAC) {
        std::snprintf(extra, sizeof(extra), "ethertype = %u", uvo_filt_ethertype(&info));
    }
    uvo_info(hw,
             "\tmac: %02x:%02x:%02x:%02x:%02x:%02x, vsi_count = %d, fw_act_flag = %d, lb_en = %d, lan_en = %d, "
             "filt_act = %d, filt_rule_id = %d %s\n",
             mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], entry->vsi_count, info.fw_act_flag, info.lb_en,
             info.lan_en, static_cast<int>(info.filt_act), info.filt_rule_id, extra);
}

}  // namespace

void uvo_dump_sw_rules(uvo_hw* hw, uint32_t lookup_type, uvo_recipe* recipe)
{
    const char* heading = nullptr;
    switch (lookup_type) {
    case UVO_SW_LKUP_ETHERTYPE:
        heading = "\tDump Ethertype hash list of lookup type %d\n";
        break;
    case UVO_SW_LKUP_MAC:
        heading = "\tDump MAC hash list of lookup type %d\n";
        break;
    case UVO_SW_LKUP_MAC_VLAN:
        heading = "\tDump MAC VLAN hash list of lookup type %d\n";
        break;
    case UVO_SW_LKUP_PROMISC:
        heading = "\tDump Promisc/Promisc VLAN mode hash list of lookup type %d\n";
        break;
    case UVO_SW_LKUP_VLAN:
        heading = "\tDump VLAN hash list of lookup type %d\n";
        break;
    case UVO_SW_LKUP_DFLT:
        heading = "\tDump Default VSI's VLAN mode hash list of lookup type %d\n";
        break;
    case UVO_SW_LKUP_ETHERTYPE_MAC:
        heading = "\tDump Ethertype MAC hash list of lookup type %d\n";
        break;
    case UVO_SW_LKUP_LAST:
        uvo_info(hw, "\tDump of lport pruning rules not supported\n");
        return;
    default:
        uvo_info(hw, "\tDump for this lookup type hasn't been implemented yet\n");
        return;
    }
    if (recipe == nullptr) {
        return;
    }
    uvo_acquire_lock(&recipe->rule_lock);
    uvo_info(hw, heading, static_cast<int>(lookup_type));
    if (lookup_type == UVO_SW_LKUP_PROMISC) {
        uvo_info(hw, "\tNote: Ignore VLAN in case of Promisc only lookup type & ignore MAC in case of Promisc VLAN "
                     "lookup type\n");
    }
    uvo_for_each_filt_entry(&recipe->rules, [&](uvo_filt_entry* entry) {
        const uvo_filt_info& info = entry->filt_info;
        if (lookup_type == UVO_SW_LKUP_ETHERTYPE) {
            uvo_info(hw,
                     "\tethertype = %d, vsi_count = %d, fw_act_flag = %d, lb_en = %d, lan_en = %d, filt_act = %d, "
                     "filt_rule_id = %d\n",
                     uvo_filt_ethertype(&info), entry->vsi_count, info.fw_act_flag, info.lb_en, info.lan_en,
                     static_cast<int>(info.filt_act), info.filt_rule_id);
        } else if (lookup_type == UVO_SW_LKUP_VLAN) {
            uvo_info(hw,
                     "\tvlan_id = %d, vlan_tpid = 0x%04x, vsi_count = %d, vsi_list_id = %d, fw_act_flag = %d, "
                     "filt_act = %d, lb_en = %d, lan_en = %d, filt_rule_id = %d\n",
                     uvo_filt_vlan(&info), uvo_filt_has_tpid(&info) ? uvo_filt_tpid(&info) : UVO_ETH_P_8021Q,
                     entry->vsi_count, info.target & UVO_VSI_LIST_ID_MASK, info.fw_act_flag,
                     static_cast<int>(info.filt_act), info.lb_en, info.lan_en, info.filt_rule_id);
        } else {
            DumpMacLine(hw, lookup_type, entry);
        }
    });
    uvo_release_lock(&recipe->rule_lock);
}

void uvo_dump_all_sw_rules(uvo_hw* hw, uint32_t lookup_type)
{
    if (hw->switch_info == nullptr) {
        return;
    }
    if (!hw->qvlo_mode) {
        uvo_dump_sw_rules(hw, lookup_type, RecipeOf(hw, hw->switch_info, lookup_type));
        return;
    }
    for (uint32_t i = 0; i < UVO_MAX_PORTS; i++) {
        if ((hw->port_bitmap >> i & 1u) != 0) {
            uvo_info(hw, "Dump switch rules for port %d\n", hw->port_info[i].lport);
            uvo_dump_sw_rules(hw, lookup_type, RecipeOf(hw, &hw->switch_info[i], lookup_type));
        }
    }
}
