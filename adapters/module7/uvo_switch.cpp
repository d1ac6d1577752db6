// Switch image of the `uvo` layer as bring-up and release use it: the initial switch
// configuration read into the port records, the recipe mode, the recipe records of a
// switch information, and the freeing of rule lists, switch information and VSI contexts.
#include "adapters/module7/uvo_switch.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_link.h"

namespace {

constexpr uint64_t UVO_DBG_SW = 0x2000;

constexpr uint16_t UVO_SW_CFG_NUM_M = 0x03FF;
constexpr uint16_t UVO_SW_CFG_TYPE_S = 14;
constexpr uint16_t UVO_SW_CFG_IS_VF = 0x8000;
constexpr uint16_t UVO_SW_CFG_FUNC_NUM_M = 0x7FFF;

// The record that embeds a list entry at `Offset`.
template <typename T, size_t Offset>
T* EntryOf(uvo_list_head* link)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(link) - Offset);
}

// A list head that was never set up counts as empty.
bool ListEmpty(const uvo_list_head* head) { return head->next == nullptr || uvo_list_empty(head); }

template <typename Free>
void DrainList(uvo_list_head* head, Free free)
{
    while (!ListEmpty(head)) {
        uvo_list_head* link = head->next;
        uvo_list_del(link);
        free(link);
    }
}

}  // namespace

int uvo_aq_get_switch_cfg(uvo_hw* hw, void* buf, uint16_t buf_size, uint16_t* req_desc, uint16_t* num_elems,
                          uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_sw_cfg);
    uvo_desc_put16(&desc, 18, *req_desc);
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS) {
        *req_desc = uvo_desc_get16(&desc, 18);
        *num_elems = uvo_desc_get16(&desc, 20);
    }
    return status;
}

int uvo_get_lport_by_index(uvo_hw* hw, uint8_t n)
{
    if (n >= hw->port_count) {
        return -1;
    }
    uint8_t seen = 0;
    for (int bit = 0; bit < static_cast<int>(UVO_MAX_PORTS); ++bit) {
        if ((hw->port_bitmap & (1u << bit)) == 0) {
            continue;
        }
        if (seen++ == n) {
            return bit;
        }
    }
    return -1;
}

void uvo_set_port_info_from_elem(uvo_port_info* pi, uint16_t vsi_port_num, uint8_t type, uint16_t swid,
                                 uint16_t owner_num, bool is_vf)
{
    if (type != UVO_AQC_GET_SW_CONF_RESP_PHYS_PORT && type != UVO_AQC_GET_SW_CONF_RESP_VIRT_PORT &&
        type != UVO_AQC_GET_SW_CONF_RESP_SRV_PORT) {
        uvo_debug(pi->hw, UVO_DBG_SW, "incorrect VSI/port type received\n");
        return;
    }
    const bool per_port = pi->hw->qvlo_mode != 0;
    pi->lport = static_cast<uint8_t>(vsi_port_num);
    pi->swid = swid;
    pi->owner_num = owner_num;
    pi->port_flags = static_cast<uint8_t>((pi->port_flags & ~UVO_PORT_FLAG_IS_VF) | (is_vf ? UVO_PORT_FLAG_IS_VF : 0));
    switch (type) {
    case UVO_AQC_GET_SW_CONF_RESP_PHYS_PORT:
        pi->phys_lport = static_cast<uint8_t>(vsi_port_num);
        pi->port_flags |= UVO_PORT_FLAG_INTERNAL;
        if (per_port) {
            pi->port_flags &= static_cast<uint8_t>(~(UVO_PORT_FLAG_SERVICE | UVO_PORT_FLAG_VIRTUAL));
        }
        break;
    case UVO_AQC_GET_SW_CONF_RESP_VIRT_PORT:
        pi->phys_lport = 0xFF;
        pi->port_flags &= static_cast<uint8_t>(~UVO_PORT_FLAG_INTERNAL);
        if (per_port) {
            pi->port_flags |= UVO_PORT_FLAG_VIRTUAL;
            pi->port_flags &= static_cast<uint8_t>(~UVO_PORT_FLAG_SERVICE);
        }
        break;
    default:  // service port
        pi->phys_lport = 0xFF;
        pi->port_flags |= UVO_PORT_FLAG_INTERNAL | UVO_PORT_FLAG_SERVICE;
        pi->port_flags &= static_cast<uint8_t>(~UVO_PORT_FLAG_VIRTUAL);
        break;
    }
}

int uvo_read_initial_sw_cfg(uvo_hw* hw)
{
    uint32_t expected = hw->switch_mode ? hw->port_count : 1;
    std::vector<uint8_t> buf(UVO_SW_CFG_MAX_BUF_LEN);
    uint16_t req_desc = 0;
    uint8_t j = 0;
    int status = UVO_SUCCESS;
    do {
        uint16_t num_elems = 0;
        status = uvo_aq_get_switch_cfg(hw, buf.data(), static_cast<uint16_t>(buf.size()), &req_desc, &num_elems,
                                       nullptr);
        if (status != UVO_SUCCESS) {
            break;
        }
        // The answer cannot hold more elements than its buffer.
        const size_t count = num_elems < buf.size() / sizeof(uvo_aqc_get_sw_cfg_resp_elem)
                                 ? num_elems
                                 : buf.size() / sizeof(uvo_aqc_get_sw_cfg_resp_elem);
        for (size_t i = 0; i < count && status == UVO_SUCCESS; ++i) {
            uvo_aqc_get_sw_cfg_resp_elem elem;
            std::memcpy(&elem, buf.data() + i * sizeof(elem), sizeof(elem));
            const uint16_t number = elem.vsi_port_num & UVO_SW_CFG_NUM_M;
            const uint8_t type = static_cast<uint8_t>(elem.vsi_port_num >> UVO_SW_CFG_TYPE_S);
            const uint16_t owner = elem.pf_vf_num & UVO_SW_CFG_FUNC_NUM_M;
            const bool is_vf = (elem.pf_vf_num & UVO_SW_CFG_IS_VF) != 0;
            if (type == UVO_AQC_GET_SW_CONF_RESP_VSI) {
                if (hw->pf_vsi_num != UVO_INVAL_VSI_NUM) {
                    uvo_debug(hw, UVO_DBG_SW, "fw_vsi_num %d -> %d\n", hw->pf_vsi_num, number);
                }
                hw->pf_vsi_num = number;
                continue;
            }
            int index = 0;
            if (type == UVO_AQC_GET_SW_CONF_RESP_SRV_PORT) {
                // The port bitmap has bits 0-20 only.
                if (number >= UVO_MAX_PORTS) {
                    status = UVO_ERR_CFG;
                    break;
                }
                hw->port_bitmap |= 1u << number;
                ++hw->port_count;
                ++hw->pipe.service_port_count;
                ++expected;
                index = uvo_get_lport_by_index(hw, j);
            } else {
                if (j == expected) {
                    uvo_debug(hw, UVO_DBG_SW, "more ports than expected\n");
                    status = UVO_ERR_CFG;
                    break;
                }
                index = hw->switch_mode ? uvo_get_lport_by_index(hw, j) : 0;
            }
            if (index < 0) {
                status = UVO_ERR_CFG;
                break;
            }
            uvo_set_port_info_from_elem(&hw->port_info[index], number, type, elem.swid, owner, is_vf);
            ++j;
        }
    } while (status == UVO_SUCCESS && req_desc != 0);

    if (hw->pf_vsi_num == UVO_INVAL_VSI_NUM) {
        uvo_debug(hw, UVO_DBG_SW, "physical port and/or default VSI not found\n");
        status = UVO_ERR_CFG;
    }
    return status;
}

void uvo_check_nvm_recipe_mode(uvo_hw* hw)
{
    // Major and minor are compared each on its own: an image needs major 4 or later and
    // minor 48 or later for the new recipe resource, so 5.0 keeps the old one.
    const uint8_t major = hw->flash.nvm.major;
    const uint8_t minor = hw->flash.nvm.minor;
    hw->recipe_mode = (major >= 4 && minor >= 48) ? 1 : 0;
}

int uvo_alloc_sw_recipes(uvo_hw* hw, uvo_recipe** recipes)
{
    auto* records = static_cast<uvo_recipe*>(uvo_calloc(hw, UVO_MAX_NUM_RECIPES, sizeof(uvo_recipe)));
    if (records == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    for (uint8_t i = 0; i < UVO_MAX_NUM_RECIPES; ++i) {
        records[i].recipe_id = i;
        uvo_list_init_head(&records[i].rules);
        uvo_list_init_head(&records[i].replay_rules);
        uvo_list_init_head(&records[i].group_list);
        uvo_init_lock(&records[i].rule_lock);
    }
    *recipes = records;
    return UVO_SUCCESS;
}

void uvo_free_rule_entries(uvo_hw* hw, uvo_list_head* rules)
{
    DrainList(rules, [hw](uvo_list_head* link) {
        uvo_free(hw, EntryOf<uvo_filt_entry, offsetof(uvo_filt_entry, list_entry)>(link));
    });
}

void uvo_free_adv_rule_entries(uvo_hw* hw, uvo_list_head* rules)
{
    DrainList(rules, [hw](uvo_list_head* link) {
        auto* entry = EntryOf<uvo_adv_entry, offsetof(uvo_adv_entry, list_entry)>(link);
        uvo_free(hw, entry->lookups);
        uvo_free(hw, entry);
    });
}

namespace {

void FreeRecipeList(uvo_hw* hw, const uvo_recipe& recipe, uvo_list_head* list)
{
    if (recipe.advanced) {
        uvo_free_adv_rule_entries(hw, list);
    } else {
        uvo_free_rule_entries(hw, list);
    }
}

}  // namespace

void uvo_free_recipe_rule_lists(uvo_hw* hw, uvo_switch_info* sw)
{
    if (sw == nullptr || sw->recipes == nullptr) {
        return;
    }
    for (uint8_t i = 0; i < UVO_MAX_NUM_RECIPES; ++i) {
        uvo_recipe& recipe = sw->recipes[i];
        uvo_acquire_lock(&recipe.rule_lock);
        FreeRecipeList(hw, recipe, &recipe.replay_rules);
        uvo_release_lock(&recipe.rule_lock);
    }
}

void uvo_free_all_sw_rule_lists(uvo_hw* hw)
{
    if (hw->switch_info == nullptr) {
        return;
    }
    if (!hw->qvlo_mode) {
        uvo_free_recipe_rule_lists(hw, &hw->switch_info[0]);
        return;
    }
    for (uint32_t i = 0; i < UVO_MAX_PORTS; ++i) {
        if ((hw->port_bitmap & (1u << i)) != 0) {
            uvo_free_recipe_rule_lists(hw, &hw->switch_info[i]);
        }
    }
}

void uvo_free_switch_info_rec(uvo_hw* hw, uvo_switch_info* sw)
{
    if (sw == nullptr) {
        return;
    }
    DrainList(&sw->vsi_lists, [hw](uvo_list_head* link) {
        uvo_free(hw, EntryOf<uvo_vsi_list, offsetof(uvo_vsi_list, list_entry)>(link));
    });
    if (sw->recipes == nullptr) {
        return;
    }
    uvo_free_recipe_rule_lists(hw, sw);
    for (uint8_t i = 0; i < UVO_MAX_NUM_RECIPES; ++i) {
        uvo_recipe& recipe = sw->recipes[i];
        uvo_acquire_lock(&recipe.rule_lock);
        FreeRecipeList(hw, recipe, &recipe.rules);
        uvo_release_lock(&recipe.rule_lock);
        uvo_destroy_lock(&recipe.rule_lock);
        uvo_free(hw, recipe.elems_copy);
        recipe.elems_copy = nullptr;
    }
    uvo_free(hw, sw->recipes);
    sw->recipes = nullptr;
}

// ---- VSI contexts ----

bool uvo_is_vsi_valid(uvo_hw* hw, uint16_t handle) { return handle < UVO_MAX_VSI && hw->pipe.vsi_table[handle]; }

uvo_vsi_ctx* uvo_get_vsi_ctx(uvo_hw* hw, uint16_t handle)
{
    return handle < UVO_MAX_VSI ? hw->pipe.vsi_table[handle] : nullptr;
}

void uvo_clear_vsi_q_ctx(uvo_hw* hw, uint16_t handle)
{
    uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(hw, handle);
    if (ctx == nullptr) {
        return;
    }
    for (void*& queues : ctx->lan_q_ctx) {
        uvo_free(hw, queues);
        queues = nullptr;
    }
}

void uvo_drop_vsi_ctx(uvo_hw* hw, uint16_t handle)
{
    uvo_vsi_ctx* ctx = uvo_get_vsi_ctx(hw, handle);
    if (ctx == nullptr) {
        return;
    }
    uvo_clear_vsi_q_ctx(hw, handle);
    uvo_free(hw, ctx);
    hw->pipe.vsi_table[handle] = nullptr;
}

void uvo_clear_all_vsi_ctx(uvo_hw* hw)
{
    for (uint16_t handle = 0; handle < UVO_MAX_VSI; ++handle) {
        uvo_drop_vsi_ctx(hw, handle);
    }
}
