// Switch image of the `uvo` layer: the switch configuration read into the port records and
// dumped, the recipe mode and recipe records, VSI contexts by handle and the VSI commands,
// switch resources, the switch-rule command, and the freeing of rule lists, switch
// information and VSI contexts.
#include "adapters/module7/uvo_switch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_switch_recipe.h"

namespace {

constexpr uint64_t UVO_DBG_SW = 0x2000;

constexpr uint16_t UVO_SW_CFG_NUM_M = 0x03FF;
constexpr uint16_t UVO_SW_CFG_TYPE_S = 14;
constexpr uint16_t UVO_SW_CFG_IS_VF = 0x8000;
constexpr uint16_t UVO_SW_CFG_FUNC_NUM_M = 0x7FFF;

// One element of the switch configuration, split into its fields.
struct SwitchElement {
    uint16_t number;
    uint8_t type;
    uint16_t swid;
    uint16_t owner;
    bool is_vf;
};

SwitchElement ElementAt(const std::vector<uint8_t>& buf, size_t i)
{
    uvo_aqc_get_sw_cfg_resp_elem elem;
    std::memcpy(&elem, buf.data() + i * sizeof(elem), sizeof(elem));
    return {static_cast<uint16_t>(elem.vsi_port_num & UVO_SW_CFG_NUM_M),
            static_cast<uint8_t>(elem.vsi_port_num >> UVO_SW_CFG_TYPE_S), elem.swid,
            static_cast<uint16_t>(elem.pf_vf_num & UVO_SW_CFG_FUNC_NUM_M), (elem.pf_vf_num & UVO_SW_CFG_IS_VF) != 0};
}

// Asks for the switch configuration page by page and hands each element, with its place in
// its answer, to `visit`; stops at the first failed command or failed visit.
template <typename Visit>
int WalkSwitchCfg(uvo_hw* hw, Visit visit)
{
    std::vector<uint8_t> buf(UVO_SW_CFG_MAX_BUF_LEN);
    uint16_t req_desc = 0;
    int status = UVO_SUCCESS;
    do {
        uint16_t num_elems = 0;
        status = uvo_aq_get_switch_cfg(hw, buf.data(), static_cast<uint16_t>(buf.size()), &req_desc, &num_elems,
                                       nullptr);
        // An answer never holds more elements than its buffer.
        const size_t count =
            status == UVO_SUCCESS ? std::min<size_t>(num_elems, buf.size() / sizeof(uvo_aqc_get_sw_cfg_resp_elem)) : 0;
        for (size_t i = 0; i < count && status == UVO_SUCCESS; ++i) {
            status = visit(ElementAt(buf, i), i);
        }
    } while (status == UVO_SUCCESS && req_desc != 0);
    return status;
}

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

int uvo_get_port_info_by_lport(uvo_hw* hw, uint8_t lport)
{
    if (hw->port_info != nullptr) {
        // Without switch mode the bitmap still has bit 20, but there is one record only.
        const uint32_t records = hw->switch_mode ? UVO_MAX_PORTS : 1;
        for (uint32_t index = 0; index < records; ++index) {
            const bool listed = !hw->switch_mode || (hw->port_bitmap & (1u << index)) != 0;
            if (listed && hw->port_info[index].lport == lport) {
                return static_cast<int>(index);
            }
        }
    }
    uvo_debug(hw, 0x4002, "Port Info not found for port_num=%d\n", lport);
    return -1;
}

uvo_port_info* uvo_get_port_info_ptr(uvo_hw* hw, uint8_t lport)
{
    const int index = uvo_get_port_info_by_lport(hw, lport);
    return index < 0 ? nullptr : &hw->port_info[index];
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
    uint8_t j = 0;
    int status = WalkSwitchCfg(hw, [&](const SwitchElement& elem, size_t) {
        const uint16_t number = elem.number;
        const uint8_t type = elem.type;
        if (type == UVO_AQC_GET_SW_CONF_RESP_VSI) {
            if (hw->pf_vsi_num != UVO_INVAL_VSI_NUM) {
                uvo_debug(hw, UVO_DBG_SW, "fw_vsi_num %d -> %d\n", hw->pf_vsi_num, number);
            }
            hw->pf_vsi_num = number;
            return UVO_SUCCESS;
        }
        int index = 0;
        if (type == UVO_AQC_GET_SW_CONF_RESP_SRV_PORT) {
            // The port bitmap has bits 0-20 only.
            if (number >= UVO_MAX_PORTS) {
                return UVO_ERR_CFG;
            }
            hw->port_bitmap |= 1u << number;
            ++hw->port_count;
            ++hw->pipe.service_port_count;
            ++expected;
            index = uvo_get_lport_by_index(hw, j);
            // Without switch mode there is one port record: a service port that would
            // go to another index has no record to fill.
            if (!hw->switch_mode && index != 0) {
                return UVO_ERR_CFG;
            }
        } else {
            if (j == expected) {
                uvo_debug(hw, UVO_DBG_SW, "more ports than expected\n");
                return UVO_ERR_CFG;
            }
            index = hw->switch_mode ? uvo_get_lport_by_index(hw, j) : 0;
        }
        if (index < 0) {
            return UVO_ERR_CFG;
        }
        uvo_set_port_info_from_elem(&hw->port_info[index], number, type, elem.swid, elem.owner, elem.is_vf);
        ++j;
        return UVO_SUCCESS;
    });

    if (hw->pf_vsi_num == UVO_INVAL_VSI_NUM) {
        uvo_debug(hw, UVO_DBG_SW, "physical port and/or default VSI not found\n");
        status = UVO_ERR_CFG;
    }
    return status;
}

int uvo_dump_switch_cfg(uvo_hw* hw)
{
    return WalkSwitchCfg(hw, [hw](const SwitchElement& elem, size_t i) {
        static constexpr const char* kinds[] = {"\tphy_port = %d\n", "\tvir_port = %d\n", "\tvsi_num = %d\n",
                                                "\tsrv_port = %d\n"};
        uvo_info(hw, "element[%d]\n", static_cast<int>(i));
        uvo_info(hw, kinds[elem.type & 0x3], elem.number);
        uvo_info(hw, "\tswid = %d\n", elem.swid);
        uvo_info(hw, elem.is_vf ? "\tvf_id = %d\n" : "\tpf_id = %d\n", elem.owner);
        return UVO_SUCCESS;
    });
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

uvo_recipe* uvo_sw_recipes(uvo_hw* hw, uvo_switch_info* sw)
{
    if (sw == nullptr) {
        return nullptr;
    }
    if (sw->recipes == nullptr && uvo_alloc_sw_recipes(hw, &sw->recipes) != UVO_SUCCESS) {
        return nullptr;
    }
    return sw->recipes;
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
    uvo_free(hw, sw->recipe_maps);
    sw->recipe_maps = nullptr;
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
        uvo_free_recipe_groups(hw, &recipe);
    }
    uvo_free(hw, sw->recipes);
    sw->recipes = nullptr;
}

// ---- VSI contexts ----

bool uvo_is_vsi_valid(uvo_hw* hw, uint16_t handle) { return handle < UVO_MAX_VSI && hw->pipe.vsi_table[handle]; }

uint16_t uvo_get_hw_vsi_num(uvo_hw* hw, uint16_t handle) { return hw->pipe.vsi_table[handle]->vsi_num; }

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
    for (uint8_t tc = 0; tc < UVO_MAX_TRAFFIC_CLASS; ++tc) {
        uvo_free(hw, ctx->lan_q_ctx[tc]);
        ctx->lan_q_ctx[tc] = nullptr;
        ctx->num_lan_q_entries[tc] = 0;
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

namespace {

constexpr uint16_t UVO_AQ_VSI_IS_VALID = 0x8000;
constexpr uint16_t UVO_AQ_VSI_NUM_M = 0x03FF;
constexpr uint16_t UVO_VSI_PROPS_SIZE = sizeof(uvo_vsi_ctx::info);

// A VSI command: the VSI number in bytes 16-17, the counts of the answer in bytes 20-23.
int SendVsiCommand(uvo_hw* hw, uvo_vsi_ctx* ctx, bool with_info, bool info_to_fw, uvo_aq_desc* desc,
                   uvo_aq_desc** cd)
{
    if (info_to_fw) {
        desc->flags |= UVO_AQ_FLAG_RD;
    }
    const int status = uvo_aq_send_cmd(hw, desc, with_info ? ctx->info : nullptr, with_info ? UVO_VSI_PROPS_SIZE : 0,
                                       cd);
    if (status == UVO_SUCCESS) {
        ctx->vsis_used = uvo_desc_get16(desc, 20);
        ctx->vsis_free = uvo_desc_get16(desc, 22);
    }
    return status;
}

void FillVsiDesc(uvo_aq_desc* desc, uint16_t opcode, const uvo_vsi_ctx* ctx)
{
    uvo_fill_dflt_direct_desc(desc, opcode);
    uvo_desc_put16(desc, 16, static_cast<uint16_t>(ctx->vsi_num | UVO_AQ_VSI_IS_VALID));
}

}  // namespace

int uvo_aq_add_vsi(uvo_hw* hw, uvo_vsi_ctx* ctx, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_add_vsi);
    if (!ctx->from_pool) {
        uvo_desc_put16(&desc, 16, static_cast<uint16_t>(ctx->vsi_num | UVO_AQ_VSI_IS_VALID));
    }
    uvo_desc_put16(&desc, 22, ctx->flags);
    const int status = SendVsiCommand(hw, ctx, true, true, &desc, cd);
    if (status == UVO_SUCCESS) {
        ctx->vsi_num = uvo_desc_get16(&desc, 16) & UVO_AQ_VSI_NUM_M;
    }
    return status;
}

int uvo_aq_free_vsi(uvo_hw* hw, uvo_vsi_ctx* ctx, bool keep_alloc, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    FillVsiDesc(&desc, uvo_aqc_opc_free_vsi, ctx);
    if (keep_alloc) {
        uvo_desc_put16(&desc, 18, 1);
    }
    return SendVsiCommand(hw, ctx, false, false, &desc, cd);
}

int uvo_aq_update_vsi(uvo_hw* hw, uvo_vsi_ctx* ctx, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    FillVsiDesc(&desc, uvo_aqc_opc_update_vsi, ctx);
    return SendVsiCommand(hw, ctx, true, true, &desc, cd);
}

int uvo_aq_get_vsi_params(uvo_hw* hw, uvo_vsi_ctx* ctx, uvo_aq_desc** cd)
{
    uvo_aq_desc desc;
    FillVsiDesc(&desc, uvo_aqc_opc_get_vsi_params, ctx);
    const int status = SendVsiCommand(hw, ctx, true, false, &desc, cd);
    if (status == UVO_SUCCESS) {
        ctx->vsi_num = uvo_desc_get16(&desc, 16) & UVO_AQ_VSI_NUM_M;
    }
    return status;
}

int uvo_add_vsi_by_handle(uvo_hw* hw, uint16_t handle, uvo_vsi_ctx* ctx, uvo_aq_desc** cd)
{
    if (handle >= UVO_MAX_VSI) {
        return UVO_ERR_PARAM;
    }
    const int status = uvo_aq_add_vsi(hw, ctx, cd);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (uvo_vsi_ctx* existing = uvo_get_vsi_ctx(hw, handle)) {
        existing->vsi_num = ctx->vsi_num;
        return UVO_SUCCESS;
    }
    auto* copy = static_cast<uvo_vsi_ctx*>(uvo_memdup(hw, ctx, sizeof(*ctx), UVO_NONDMA_MEM));
    if (copy == nullptr) {
        uvo_aq_free_vsi(hw, ctx, false, cd);
        return UVO_ERR_NO_MEMORY;
    }
    hw->pipe.vsi_table[handle] = copy;
    return UVO_SUCCESS;
}

int uvo_free_vsi_by_handle(uvo_hw* hw, uint16_t handle, uvo_vsi_ctx* ctx, bool keep_alloc, uvo_aq_desc** cd)
{
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    ctx->vsi_num = uvo_get_hw_vsi_num(hw, handle);
    const int status = uvo_aq_free_vsi(hw, ctx, keep_alloc, cd);
    if (status == UVO_SUCCESS) {
        uvo_drop_vsi_ctx(hw, handle);
    }
    return status;
}

int uvo_update_vsi_by_handle(uvo_hw* hw, uint16_t handle, uvo_vsi_ctx* ctx, uvo_aq_desc** cd)
{
    if (!uvo_is_vsi_valid(hw, handle)) {
        return UVO_ERR_PARAM;
    }
    ctx->vsi_num = uvo_get_hw_vsi_num(hw, handle);
    return uvo_aq_update_vsi(hw, ctx, cd);
}

// ---- switch resources ----

namespace {

constexpr uint64_t UVO_DBG_RES = 0x1;
constexpr uint64_t UVO_DBG_RSS = 0x20000;

// The 6-byte resource buffer of one element.
struct SwResourceBuffer {
    uint16_t res_type;
    uint16_t num_elems;
    uint16_t elem;
};
static_assert(sizeof(SwResourceBuffer) == 6);

// Allocates (0x0208) or frees (0x0209) one element of a type; *id is the element in or out.
int OneResource(uvo_hw* hw, uint16_t res_type, uint16_t* id, uint16_t opcode)
{
    auto* buf = static_cast<SwResourceBuffer*>(uvo_calloc(hw, 1, sizeof(SwResourceBuffer)));
    if (buf == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    buf->res_type = res_type;
    buf->num_elems = 1;
    if (opcode == uvo_aqc_opc_free_res) {
        buf->elem = *id;
    }
    const int status = uvo_aq_alloc_free_res(hw, 1, buf, sizeof(*buf), opcode, nullptr);
    if (status == UVO_SUCCESS && opcode == uvo_aqc_opc_alloc_res) {
        *id = buf->elem;
    }
    uvo_free(hw, buf);
    return status;
}

}  // namespace

int uvo_alloc_free_vsi_list_res(uvo_hw* hw, uint16_t* list_id, uint32_t lookup_type, uint16_t opcode)
{
    uint16_t res_type = 0;
    switch (lookup_type) {
    case UVO_SW_LKUP_VLAN:
    case UVO_SW_LKUP_LAST:
        res_type = UVO_AQC_RES_TYPE_VSI_LIST_PRUNE;
        break;
    case UVO_SW_LKUP_ETHERTYPE:
    case UVO_SW_LKUP_MAC:
    case UVO_SW_LKUP_MAC_VLAN:
    case UVO_SW_LKUP_PROMISC:
    case UVO_SW_LKUP_DFLT:
    case UVO_SW_LKUP_ETHERTYPE_MAC:
    case UVO_SW_LKUP_PROMISC_VLAN:
    case UVO_SW_LKUP_ADV_VSI_LIST:
        res_type = UVO_AQC_RES_TYPE_VSI_LIST_REP;
        break;
    default:
        return UVO_ERR_PARAM;
    }
    return OneResource(hw, res_type, list_id, opcode);
}

int uvo_alloc_large_action_res(uvo_hw* hw, uint16_t* idx, uint16_t num_acts)
{
    static constexpr uint16_t types[] = {UVO_AQC_RES_TYPE_WIDE_TABLE_1, UVO_AQC_RES_TYPE_WIDE_TABLE_2,
                                         UVO_AQC_RES_TYPE_WIDE_TABLE_4, UVO_AQC_RES_TYPE_WIDE_TABLE_4};
    if (num_acts < 1 || num_acts > 4) {
        return UVO_ERR_PARAM;
    }
    return OneResource(hw, types[num_acts - 1], idx, uvo_aqc_opc_alloc_res);
}

int uvo_alloc_counter(uvo_hw* hw, uint16_t* id)
{
    return OneResource(hw, UVO_AQC_RES_TYPE_COUNTER, id, uvo_aqc_opc_alloc_res);
}

int uvo_free_counter(uvo_hw* hw, uint16_t id)
{
    const int status = OneResource(hw, UVO_AQC_RES_TYPE_COUNTER, &id, uvo_aqc_opc_free_res);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_SW, "counter resource could not be freed\n");
    }
    return status;
}

int uvo_alloc_switch_id(uvo_hw* hw, bool ena_stats, bool shared, uint16_t* swid, uint16_t* counter_id)
{
    const uint16_t type = shared ? UVO_AQC_RES_TYPE_SWID | UVO_AQC_RES_TYPE_SHARED : UVO_AQC_RES_TYPE_SWID;
    int status = OneResource(hw, type, swid, uvo_aqc_opc_alloc_res);
    if (status == UVO_SUCCESS && ena_stats) {
        status = OneResource(hw, UVO_AQC_RES_TYPE_VEB_COUNTER, counter_id, uvo_aqc_opc_alloc_res);
    }
    return status;
}

int uvo_free_switch_id(uvo_hw* hw, uint16_t swid, uint16_t counter_id)
{
    int status = OneResource(hw, UVO_AQC_RES_TYPE_SWID, &swid, uvo_aqc_opc_free_res);
    if (status == UVO_ERR_NO_MEMORY) {
        return status;
    }
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_SW, "CQ CMD Buffer:\n");
    }
    const int counter = OneResource(hw, UVO_AQC_RES_TYPE_VEB_COUNTER, &counter_id, uvo_aqc_opc_free_res);
    if (counter == UVO_ERR_NO_MEMORY) {
        return counter;
    }
    if (counter != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_SW, "VEB counter resource could not be freed\n");
        status = counter;
    }
    return status;
}

int uvo_alloc_rss_global_lut(uvo_hw* hw, bool shared, uint16_t* lut_id)
{
    const uint16_t type =
        shared ? UVO_AQC_RES_TYPE_GLOBAL_RSS_HASH | UVO_AQC_RES_TYPE_SHARED : UVO_AQC_RES_TYPE_GLOBAL_RSS_HASH;
    const int status = OneResource(hw, type, lut_id, uvo_aqc_opc_alloc_res);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_RSS, "Failed to allocate %s RSS global LUT, status %d\n", shared ? "shared" : "dedicated",
                  status);
    }
    return status;
}

int uvo_free_rss_global_lut(uvo_hw* hw, uint16_t lut_id)
{
    const int status = OneResource(hw, UVO_AQC_RES_TYPE_GLOBAL_RSS_HASH, &lut_id, uvo_aqc_opc_free_res);
    if (status != UVO_SUCCESS) {
        uvo_debug(hw, UVO_DBG_RSS, "Failed to free RSS global LUT %d, status %d\n", lut_id, status);
    }
    return status;
}

int uvo_alloc_recipe_id(uvo_hw* hw, uint16_t* rid)
{
    const uint16_t type =
        hw->recipe_mode ? UVO_AQC_RES_TYPE_RECIPE_NEW : UVO_AQC_RES_TYPE_RECIPE | UVO_AQC_RES_TYPE_SHARED;
    return OneResource(hw, type, rid, uvo_aqc_opc_alloc_res);
}

int uvo_aq_get_resource_alloc(uvo_hw* hw, uint16_t* num_entries, void* buf, uint16_t buf_size, uvo_aq_desc** cd)
{
    if (buf == nullptr) {
        return UVO_ERR_BAD_PTR;
    }
    if (buf_size < UVO_GET_RES_ALLOC_MIN_BUF) {
        return UVO_ERR_INVAL_SIZE;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_res_alloc);
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS && num_entries != nullptr) {
        *num_entries = uvo_desc_get16(&desc, 16);
    }
    return status;
}

int uvo_aq_get_res_descs(uvo_hw* hw, uint16_t num_entries, void* buf, uint16_t buf_size, uint16_t res_type,
                         bool res_shared, uint16_t* desc_id, uvo_aq_desc** cd)
{
    uvo_debug(hw, UVO_DBG_RES, "%s\n", "uvo_aq_get_res_descs");
    if (buf == nullptr || buf_size != 2u * num_entries || desc_id == nullptr) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_res_descs);
    uvo_desc_put16(&desc, 16, static_cast<uint16_t>((res_type & 0x7F) | (res_shared ? 0x80 : 0)));
    uvo_desc_put16(&desc, 18, *desc_id);
    const int status = uvo_aq_send_cmd(hw, &desc, buf, buf_size, cd);
    if (status == UVO_SUCCESS) {
        *desc_id = uvo_desc_get16(&desc, 18);
    }
    return status;
}

int uvo_aq_sw_rules(uvo_hw* hw, void* rule_list, uint16_t rule_list_sz, uint16_t num_rules, uint16_t opcode,
                    uvo_aq_desc** cd)
{
    uvo_debug(hw, UVO_DBG_RES, "%s\n", "uvo_aq_sw_rules");
    if (opcode != uvo_aqc_opc_add_sw_rules && opcode != uvo_aqc_opc_update_sw_rules &&
        opcode != uvo_aqc_opc_remove_sw_rules) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, opcode);
    desc.flags |= UVO_AQ_FLAG_RD;
    uvo_desc_put16(&desc, 16, static_cast<uint8_t>(num_rules));
    const int status = uvo_aq_send_cmd(hw, &desc, rule_list, rule_list_sz, cd);
    if (opcode != uvo_aqc_opc_add_sw_rules && hw->adminq.last_send_status == UVO_AQ_RC_ENOENT) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    return status;
}

// ---- which switch information an operation uses ----

uvo_switch_info* uvo_default_switch_info(uvo_hw* hw, uint8_t* lport)
{
    if (lport != nullptr) {
        *lport = hw->port_info != nullptr ? hw->port_info[0].lport : 0;
    }
    return hw->switch_info;
}

bool uvo_switch_info_of_lport(uvo_hw* hw, uint8_t lport, uvo_switch_info** sw)
{
    const int index = uvo_get_port_info_by_lport(hw, lport);
    if (index < 0 || hw->switch_info == nullptr) {
        return false;
    }
    *sw = hw->qvlo_mode ? &hw->switch_info[index] : hw->switch_info;
    return true;
}

// ---- lookup data ----

void uvo_filt_set_mac(uvo_filt_info* info, const uint8_t* mac) { std::memcpy(info->l_data, mac, 6); }
const uint8_t* uvo_filt_mac(const uvo_filt_info* info) { return info->l_data; }
uint16_t uvo_filt_vlan_id(const uvo_filt_info* info)
{
    uint16_t value = 0;
    std::memcpy(&value, info->l_data + 6, sizeof(value));
    return value;
}
void uvo_filt_set_mac_vlan(uvo_filt_info* info, const uint8_t* mac, uint16_t vlan_id)
{
    std::memcpy(info->l_data, mac, 6);
    std::memcpy(info->l_data + 6, &vlan_id, sizeof(vlan_id));
}
uint16_t uvo_filt_ethertype(const uvo_filt_info* info)
{
    uint16_t value = 0;
    std::memcpy(&value, info->l_data, sizeof(value));
    return value;
}
void uvo_filt_set_ethertype(uvo_filt_info* info, uint16_t ethertype, const uint8_t* mac)
{
    std::memcpy(info->l_data, &ethertype, sizeof(ethertype));
    if (mac != nullptr) {
        std::memcpy(info->l_data + 2, mac, 6);
    }
}
uint16_t uvo_filt_vlan(const uvo_filt_info* info) { return uvo_filt_ethertype(info); }
uint16_t uvo_filt_tpid(const uvo_filt_info* info)
{
    uint16_t value = 0;
    std::memcpy(&value, info->l_data + 2, sizeof(value));
    return value;
}
bool uvo_filt_has_tpid(const uvo_filt_info* info) { return info->l_data[4] != 0; }
void uvo_filt_set_vlan(uvo_filt_info* info, uint16_t vlan_id, uint16_t tpid, bool has_tpid)
{
    std::memcpy(info->l_data, &vlan_id, sizeof(vlan_id));
    std::memcpy(info->l_data + 2, &tpid, sizeof(tpid));
    info->l_data[4] = has_tpid ? 1 : 0;
}
