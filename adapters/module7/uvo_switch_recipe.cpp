// Switch recipes of advanced rules: lookup words from protocol headers and metadata, the
// search among the device's recipes (read once and mirrored with their profiles in the
// switch information, so adapters never see each other's), and a new recipe or chain.
#include "adapters/module7/uvo_switch_recipe.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>

#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_switch.h"
#include "adapters/module7/uvo_zpk.h"

namespace {

struct ProtocolWords {
    uint8_t prot_id;
    uint8_t count;
    uint8_t header_len;  // bytes: an advanced lookup covers half as many words
    uint8_t offsets[UVO_MAX_LKUP_WORDS];
};
// The hardware protocol ID, the word offsets and the header length of each protocol header
// type.
constexpr ProtocolWords uvo_prot_words[UVO_PROTOCOL_LAST] = {
    {1, 7, 12, {0, 2, 4, 6, 8, 10, 12}},
    {4, 7, 12, {0, 2, 4, 6, 8, 10, 12}},
    {9, 1, 2, {0}},
    {10, 1, 2, {0}},
    {17, 1, 4, {2}},
    {32, 10, 20, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
    {33, 10, 20, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
    {40, 20, 40, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}},
    {41, 20, 40, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38}},
    {49, 2, 8, {0, 2}},
    {52, 2, 8, {0, 2}},
    {53, 2, 8, {0, 2}},
    {96, 2, 12, {0, 2}},
    {52, 4, 8, {8, 10, 12, 14}},
    {52, 4, 8, {8, 10, 12, 14}},
    {52, 4, 8, {8, 10, 12, 14}},
    {64, 4, 8, {0, 2, 4, 6}},
    {52, 8, 16, {8, 10, 12, 14, 16, 18, 20, 22}},
    {53, 4, 16, {8, 10, 12, 14}},
    {103, 4, 8, {0, 2, 4, 6}},
    {104, 6, 16, {0, 2, 4, 6, 8, 10}},
};

// Profile classes of each tunnel type for the switch field vectors.
constexpr uint8_t uvo_tun_classes[12] = {0x01, 0xFF, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x02, 0x08, 0x10, 0x1E};

constexpr uint8_t UVO_PROT_META_ID = 0xFF;
constexpr uint16_t UVO_MAX_FV_WORDS = 48;
constexpr uint8_t UVO_RECIPE_ROOT = 0x80;
constexpr uint8_t UVO_LKUP_UNUSED = 0x80;
constexpr uint8_t UVO_RESULT_EN = 0x80;
constexpr uint8_t UVO_NO_CHAIN = 0xFF;
constexpr uint8_t UVO_NOT_REUSED = 0x04;  // bit of byte 38 of a recipe's first element
constexpr uint16_t UVO_RES_RECIPE_AGAIN = 0xC005;

uint64_t Get64(const uint8_t* p)
{
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof(v));
    return v;
}
void Put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof(v)); }
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, sizeof(v)); }
uint16_t Get16(const uint8_t* p)
{
    uint16_t v = 0;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

int AppendWord(uvo_lookup_words* lw, uint8_t prot, uint16_t off, uint16_t mask)
{
    if (lw->count >= UVO_MAX_LKUP_WORDS) {
        return UVO_ERR_MAX_LIMIT;
    }
    lw->word_list[lw->count] = {prot, off, 0};
    lw->word_masks[lw->count] = mask;
    lw->count++;
    return UVO_SUCCESS;
}

uvo_recipe_maps* MapsOf(uvo_hw* hw)
{
    uvo_switch_info* sw = hw->switch_info;
    if (sw != nullptr && sw->recipe_maps == nullptr) {
        sw->recipe_maps = static_cast<uvo_recipe_maps*>(uvo_calloc(hw, 1, sizeof(uvo_recipe_maps)));
    }
    return sw != nullptr ? sw->recipe_maps : nullptr;
}

void NoteProfileRecipes(uvo_recipe_maps* maps, uint16_t prof, uint64_t recipes)
{
    maps->prof_to_recipes[prof] = recipes;
    for (uint16_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
        if ((recipes >> r & 1u) != 0) {
            maps->recipe_to_profs[r][prof / 64] |= uint64_t{1} << (prof % 64);
        }
    }
}

void RebuildMaps(uvo_hw* hw, uvo_recipe_maps* maps)
{
    std::memset(maps, 0, sizeof(*maps));
    const uint16_t last = std::min<uint16_t>(hw->switch_info->last_used_profile, UVO_MAX_NUM_PROFILES);
    for (uint16_t prof = 0; prof < last; prof++) {
        uint64_t recipes = 0;
        if (uvo_aq_get_recipe_to_profile(hw, prof, &recipes) == UVO_SUCCESS) {
            NoteProfileRecipes(maps, prof, recipes);
        }
    }
}

int LowestProfile(const uvo_recipe_maps* maps, uint8_t rid)
{
    for (uint16_t w = 0; w < UVO_MAX_NUM_PROFILES / 64; w++) {
        if (maps->recipe_to_profs[rid][w] != 0) {
            return w * 64 + std::countr_zero(maps->recipe_to_profs[rid][w]);
        }
    }
    return -1;
}

uvo_recp_grp_entry* GroupOf(uvo_list_head* link)
{
    return reinterpret_cast<uvo_recp_grp_entry*>(reinterpret_cast<uint8_t*>(link) -
                                                 offsetof(uvo_recp_grp_entry, l_entry));
}

uvo_list_head* GroupList(uvo_recipe& r)
{
    if (r.group_list.next == nullptr) {
        uvo_list_init_head(&r.group_list);
    }
    return &r.group_list;
}

// Fills the recipe record of rid from the elements of its chain the firmware returned.
void FillFromElements(uvo_hw* hw, uvo_recipe* recipes, uint8_t rid, const uint8_t* elems, uint16_t n,
                      const uvo_recipe_maps* maps)
{
    uvo_recipe& r = recipes[rid];
    uvo_free_recipe_groups(hw, &r);
    r.lookup = uvo_lookup_words{};
    r.result_idx_mask = 0;
    for (uint16_t e = 0; e < n; e++) {
        const uint8_t* el = elems + size_t{e} * UVO_RECIPE_ELEM_SIZE;
        const uint8_t own = el[0] & 0x3F;
        const int prof = LowestProfile(maps, own);
        auto* grp = static_cast<uvo_recp_grp_entry*>(uvo_calloc(hw, 1, sizeof(uvo_recp_grp_entry)));
        for (uint8_t i = 0; i < UVO_NUM_WORDS_RECIPE; i++) {
            const uint8_t idx = el[18 + i];
            const uint16_t mask = Get16(el + 24 + 2 * i);
            if (grp != nullptr) {
                grp->fv_idx[i] = idx;
                grp->fv_mask[i] = mask;
            }
            if (idx == 0 || idx > 127 || prof < 0 ||
                (hw->switch_info->prof_free_words[prof] >> (idx % 64) & 1u) != 0) {
                continue;
            }
            uint8_t prot = 0;
            uint16_t off = 0;
            if (uvo_get_fv_word(hw, 0, static_cast<uint16_t>(prof), idx, &prot, &off) == UVO_SUCCESS) {
                AppendWord(&r.lookup, prot, off, mask);
            }
        }
        if (grp != nullptr) {
            grp->rid = own;
            uvo_list_add_tail(&grp->l_entry, GroupList(r));
        }
        uvo_recipe& of = recipes[own];
        of.is_root = (el[16] & UVO_RECIPE_ROOT) != 0;
        of.priority = el[37];
        of.chain_idx = (el[32] & UVO_RESULT_EN) != 0 ? el[32] & 0x7F : UVO_NO_CHAIN;
        if (of.chain_idx != UVO_NO_CHAIN) {
            of.result_idx_mask |= uint64_t{1} << of.chain_idx;
            r.result_idx_mask |= uint64_t{1} << of.chain_idx;
        }
        if (of.is_root) {
            of.recipe_bitmap = Get64(el + 4);
            of.recipe_id = el[16] & 0x3F;
        }
    }
    r.n_elems = static_cast<uint8_t>(n);
    r.chained = n > 1;
    uvo_free(hw, r.elems_copy);
    r.elems_copy = static_cast<uint8_t*>(uvo_memdup(hw, elems, size_t{n} * UVO_RECIPE_ELEM_SIZE, 0));
    r.created = 1;
}

bool LookupHolds(const uvo_lookup_words& have, const uvo_lookup_words& want)
{
    if (have.count != want.count) {
        return false;
    }
    for (uint8_t i = 0; i < want.count; i++) {
        bool found = false;
        for (uint8_t j = 0; j < have.count && !found; j++) {
            found = have.word_list[j].prot_id == want.word_list[i].prot_id &&
                    have.word_list[j].off == want.word_list[i].off && have.word_masks[j] == want.word_masks[i];
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// A word's index in a switch field vector, or -1.
int FvIndex(const uint8_t* fv, uint16_t words, const uvo_fv_word& w)
{
    for (uint16_t i = 0; i < words; i++) {
        if (fv[4 * i] == w.prot_id && Get16(fv + 4 * i + 1) == w.off) {
            return i;
        }
    }
    return -1;
}

struct Group {
    uint8_t n = 0;
    uvo_fv_word words[UVO_NUM_WORDS_RECIPE]{};
    uint16_t masks[UVO_NUM_WORDS_RECIPE]{};
    uint16_t fv_idx[UVO_NUM_WORDS_RECIPE]{};
    uint16_t rid = 0;
    uint8_t chain_idx = UVO_NO_CHAIN;
};

// The temporaries of one recipe creation, freed on every path.
struct Work {
    uvo_hw* hw;
    uvo_list_head profiles{};
    uint8_t* elems = nullptr;
    uint8_t* tmpl = nullptr;
    explicit Work(uvo_hw* h) : hw(h) { uvo_list_init_head(&profiles); }
    ~Work()
    {
        uvo_free_sw_fv_list(hw, &profiles);
        uvo_free(hw, elems);
        uvo_free(hw, tmpl);
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

int AssociateChain(uvo_hw* hw, Work& w, uint64_t chain, uvo_recipe_maps* maps)
{
    for (uvo_list_head* link = w.profiles.next; link != &w.profiles; link = link->next) {
        const uint32_t prof =
            reinterpret_cast<uvo_sw_fv_list_entry*>(reinterpret_cast<uint8_t*>(link) -
                                                    offsetof(uvo_sw_fv_list_entry, list_entry))
                ->profile_id;
        uint64_t recipes = 0;
        int status = uvo_aq_get_recipe_to_profile(hw, prof, &recipes);
        if (status == UVO_SUCCESS) {
            recipes |= chain;
            status = uvo_acquire_change_lock(hw, UVO_RES_WRITE);
            if (status == UVO_SUCCESS) {
                status = uvo_aq_map_recipe_to_profile(hw, prof, recipes);
                uvo_release_change_lock(hw);
            }
        }
        if (status != UVO_SUCCESS) {
            return status;
        }
        NoteProfileRecipes(maps, static_cast<uint16_t>(prof), recipes);
    }
    return UVO_SUCCESS;
}

}  // namespace

uint8_t uvo_protocol_header_len(uint32_t type)
{
    return type < UVO_PROTOCOL_LAST ? uvo_prot_words[type].header_len : 0;
}

void uvo_free_recipe_groups(uvo_hw* hw, uvo_recipe* recipe)
{
    uvo_list_head* head = &recipe->group_list;
    while (head->next != nullptr && head->next != head) {
        uvo_recp_grp_entry* g = GroupOf(head->next);
        uvo_list_del(&g->l_entry);
        uvo_free(hw, g);
    }
}

int uvo_aq_add_recipe(uvo_hw* hw, uint8_t* elems, uint16_t count)
{
    uvo_debug(hw, 0x1, "%s\n", "uvo_aq_add_recipe");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_add_recipe);
    Put16(desc.params.raw, count);
    desc.flags |= UVO_AQ_FLAG_RD;
    return uvo_aq_send_cmd(hw, &desc, elems, static_cast<uint16_t>(count * UVO_RECIPE_ELEM_SIZE), nullptr);
}

int uvo_aq_get_recipe(uvo_hw* hw, uint8_t* elems, uint16_t* count, uint16_t rid)
{
    uvo_debug(hw, 0x1, "%s\n", "uvo_aq_get_recipe");
    if (*count != UVO_MAX_NUM_RECIPES) {
        return UVO_ERR_PARAM;
    }
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_recipe);
    Put16(desc.params.raw + 2, rid);
    const int status =
        uvo_aq_send_cmd(hw, &desc, elems, static_cast<uint16_t>(UVO_MAX_NUM_RECIPES * UVO_RECIPE_ELEM_SIZE), nullptr);
    *count = std::min<uint16_t>(Get16(desc.params.raw), UVO_MAX_NUM_RECIPES);
    return status;
}

int uvo_aq_map_recipe_to_profile(uvo_hw* hw, uint32_t profile, uint64_t bitmap)
{
    uvo_debug(hw, 0x1, "%s\n", "uvo_aq_map_recipe_to_profile");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_recipe_to_profile);
    Put16(desc.params.raw, static_cast<uint16_t>(profile));
    Put64(desc.params.raw + 8, bitmap);
    return uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
}

int uvo_aq_get_recipe_to_profile(uvo_hw* hw, uint32_t profile, uint64_t* bitmap)
{
    uvo_debug(hw, 0x1, "%s\n", "uvo_aq_get_recipe_to_profile");
    uvo_aq_desc desc;
    uvo_fill_dflt_direct_desc(&desc, uvo_aqc_opc_get_recipe_to_profile);
    Put16(desc.params.raw, static_cast<uint16_t>(profile));
    const int status = uvo_aq_send_cmd(hw, &desc, nullptr, 0, nullptr);
    if (status == UVO_SUCCESS) {
        *bitmap = Get64(desc.params.raw + 8);
    }
    return status;
}

uint8_t uvo_collect_lookup_words(const uvo_adv_lkup_elem* lkup, uvo_lookup_words* lw)
{
    if (lkup->type >= UVO_PROTOCOL_LAST) {
        return 0;
    }
    const ProtocolWords& p = uvo_prot_words[lkup->type];
    uint8_t added = 0;
    for (uint8_t i = 0; i < p.count; i++) {
        if (lkup->m_u[i] == 0) {
            continue;
        }
        if (AppendWord(lw, p.prot_id, p.offsets[i], lkup->m_u[i]) != UVO_SUCCESS) {
            return 0;
        }
        added++;
    }
    return added;
}

int uvo_add_metadata_words(const uvo_adv_rule_info* info, uvo_lookup_words* lw, bool dvm)
{
    int status = AppendWord(lw, UVO_PROT_META_ID, 40, 0x0008);
    const uint32_t tun = info->tun_type;
    if (status == UVO_SUCCESS && tun == 1 && info->tun_flag != 0) {
        status = AppendWord(lw, UVO_PROT_META_ID, 40, 0x0010);
    } else if (status == UVO_SUCCESS && (tun == 4 || tun == 6)) {
        status = AppendWord(lw, UVO_PROT_META_ID, 42, 0x007E);
    } else if (status == UVO_SUCCESS && tun != 0 && tun != 1 && tun <= 11) {
        status = AppendWord(lw, UVO_PROT_META_ID, 42, 0x00FF);
    }
    if (status == UVO_SUCCESS && info->vlan_tpid != 0 && dvm) {
        status = AppendWord(lw, UVO_PROT_META_ID, 40, 0xD000);
    }
    return status;
}

uint8_t uvo_find_recipe(uvo_hw* hw, const uvo_lookup_words* lw)
{
    uvo_recipe* recipes = uvo_sw_recipes(hw, hw->switch_info);
    uvo_recipe_maps* maps = MapsOf(hw);
    if (recipes == nullptr || maps == nullptr) {
        return UVO_MAX_NUM_RECIPES;
    }
    auto* elems = static_cast<uint8_t*>(uvo_malloc(hw, UVO_MAX_NUM_RECIPES * UVO_RECIPE_ELEM_SIZE));
    if (elems == nullptr) {
        return UVO_MAX_NUM_RECIPES;
    }
    bool rebuilt = false;
    uint8_t found = UVO_MAX_NUM_RECIPES;
    for (uint8_t rid = 0; rid < UVO_MAX_NUM_RECIPES && found == UVO_MAX_NUM_RECIPES; rid++) {
        uvo_recipe& r = recipes[rid];
        if (!r.created) {
            uint16_t n = UVO_MAX_NUM_RECIPES;
            if (uvo_aq_get_recipe(hw, elems, &n, rid) != UVO_SUCCESS || n == 0) {
                continue;
            }
            if (!rebuilt) {
                RebuildMaps(hw, maps);
                rebuilt = true;
            }
            FillFromElements(hw, recipes, rid, elems, n, maps);
        }
        if (r.elems_copy != nullptr && (r.elems_copy[38] & UVO_NOT_REUSED) != 0) {
            continue;
        }
        if (LookupHolds(r.lookup, *lw)) {
            found = rid;
        }
    }
    uvo_free(hw, elems);
    return found;
}

int uvo_add_adv_recipe(uvo_hw* hw, const uvo_adv_lkup_elem* lkups, uint16_t count, const uvo_adv_rule_info* info,
                       uint16_t* rid)
{
    if (count == 0 || lkups == nullptr || info == nullptr) {
        return UVO_ERR_PARAM;
    }
    // The free words of each switch profile, read from the package once.
    if (hw->switch_info != nullptr && !hw->switch_info->prof_masks_ready) {
        hw->switch_info->prof_masks_ready = 1;
        uvo_init_prof_result_bitmap(hw);
    }
    uvo_lookup_words lw{};
    for (uint16_t i = 0; i < count; i++) {
        if (lkups[i].type >= UVO_PROTOCOL_LAST || uvo_collect_lookup_words(&lkups[i], &lw) == 0) {
            return UVO_ERR_CFG;
        }
    }
    Work w(hw);
    uint64_t bits[UVO_PROF_BITMAP_WORDS];
    uvo_get_sw_fv_bitmap(hw, info->tun_type < std::size(uvo_tun_classes) ? uvo_tun_classes[info->tun_type] : 0xFF,
                         bits);
    int status = uvo_get_sw_fv_list(hw, &lw, bits, &w.profiles);
    if (status != UVO_SUCCESS) {
        return status;
    }
    status = uvo_add_metadata_words(info, &lw, uvo_is_dvm_ena(hw));
    if (status != UVO_SUCCESS) {
        return status;
    }
    // Groups of at most four words, in order.
    Group groups[UVO_MAX_CHAIN_RECIPE + 1];
    uint8_t n_groups = 0;
    for (uint8_t i = 0; i < lw.count; i++) {
        if ((lw.done >> i & 1u) != 0) {
            continue;
        }
        if (n_groups == 0 || groups[n_groups - 1].n == UVO_NUM_WORDS_RECIPE) {
            if (n_groups == UVO_MAX_CHAIN_RECIPE) {
                return UVO_ERR_MAX_LIMIT;
            }
            n_groups++;
        }
        Group& g = groups[n_groups - 1];
        g.words[g.n] = lw.word_list[i];
        g.masks[g.n] = lw.word_masks[i];
        g.n++;
    }
    if (n_groups > UVO_NUM_WORDS_RECIPE) {
        return UVO_ERR_MAX_LIMIT;  // five groups and a root cannot be chained
    }
    const auto* first = reinterpret_cast<uvo_sw_fv_list_entry*>(reinterpret_cast<uint8_t*>(w.profiles.next) -
                                                                offsetof(uvo_sw_fv_list_entry, list_entry));
    const uint16_t words = std::min<uint16_t>(hw->pipe.blk[0].fv_words, UVO_MAX_FV_WORDS);
    for (uint8_t g = 0; g < n_groups; g++) {
        for (uint8_t i = 0; i < groups[g].n; i++) {
            const int idx = FvIndex(first->fv_ptr, words, groups[g].words[i]);
            if (idx < 0) {
                return UVO_ERR_PARAM;
            }
            groups[g].fv_idx[i] = static_cast<uint16_t>(idx);
        }
    }
    uint64_t profiles[UVO_PROF_BITMAP_WORDS] = {};
    for (uvo_list_head* link = w.profiles.next; link != &w.profiles; link = link->next) {
        const uint32_t prof = reinterpret_cast<uvo_sw_fv_list_entry*>(reinterpret_cast<uint8_t*>(link) -
                                                                      offsetof(uvo_sw_fv_list_entry, list_entry))
                                  ->profile_id;
        uvo_debug(hw, 0x2000, "profile: %d\n", prof);
        profiles[prof / 64] |= uint64_t{1} << (prof % 64);
    }
    uvo_recipe* recipes = uvo_sw_recipes(hw, hw->switch_info);
    uvo_recipe_maps* maps = MapsOf(hw);
    if (recipes == nullptr || maps == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    const uint8_t match = uvo_find_recipe(hw, &lw);
    if (match < UVO_MAX_NUM_RECIPES) {
        if (hw->recipe_mode) {
            for (uint16_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
                if ((recipes[match].recipe_bitmap >> r & 1u) != 0) {
                    uvo_alloc_hw_res(hw, UVO_RES_RECIPE_AGAIN & 0x0FFF, 1, true, &r);  // its status is not ours
                }
            }
        }
        *rid = match;
        return UVO_SUCCESS;
    }
    // Result indexes free in every profile and not used by the recipes already on them.
    uint64_t free_idx = (uint64_t{1} << UVO_MAX_FV_WORDS) - 1;
    uint64_t used = 0;
    for (uint16_t p = 0; p < UVO_MAX_NUM_PROFILES; p++) {
        if ((profiles[p / 64] >> (p % 64) & 1u) == 0) {
            continue;
        }
        free_idx &= hw->switch_info->prof_free_words[p];
        for (uint16_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
            if ((maps->prof_to_recipes[p] >> r & 1u) != 0) {
                used |= recipes[r].result_idx_mask;
            }
        }
    }
    free_idx &= ~used;
    const int n_free = std::popcount(free_idx);
    uvo_debug(hw, 0, "Result idx slots: %d, need %d\n", n_free, n_groups);
    const bool chain = n_groups > 1;
    if (chain && n_free < n_groups) {
        return UVO_ERR_MAX_LIMIT;
    }
    const uint8_t n_elems = static_cast<uint8_t>(n_groups + (chain ? 1 : 0));
    w.tmpl = static_cast<uint8_t*>(uvo_malloc(hw, UVO_MAX_NUM_RECIPES * UVO_RECIPE_ELEM_SIZE));
    w.elems = static_cast<uint8_t*>(uvo_calloc(hw, n_elems, UVO_RECIPE_ELEM_SIZE));
    if (w.tmpl == nullptr || w.elems == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    uint16_t got = UVO_MAX_NUM_RECIPES;
    status = uvo_aq_get_recipe(hw, w.tmpl, &got, 1);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (got == 0) {
        return UVO_ERR_CFG;  // no template: nothing can be built, and nothing is made
    }
    uint64_t chain_bits = 0;
    for (uint8_t e = 0; e < n_elems; e++) {
        uint8_t* el = w.elems + size_t{e} * UVO_RECIPE_ELEM_SIZE;
        std::memcpy(el, w.tmpl, UVO_RECIPE_ELEM_SIZE);
        uint16_t id = 0;
        status = uvo_alloc_recipe_id(hw, &id);
        if (status != UVO_SUCCESS) {
            return status;
        }
        const bool root = e + 1 == n_elems;
        el[0] = static_cast<uint8_t>(id);
        std::memset(el + 4, 0, 8);
        Put64(el + 4, uint64_t{1} << id);
        el[16] = static_cast<uint8_t>(id | (root ? UVO_RECIPE_ROOT : 0));
        el[17] = 0;
        Put16(el + 22, 0x00FF);
        el[32] = 0;
        el[37] = info->priority;
        chain_bits |= uint64_t{1} << id;
        for (uint8_t i = 0; i < UVO_NUM_WORDS_RECIPE; i++) {
            el[18 + i] = UVO_LKUP_UNUSED;
            Put16(el + 24 + 2 * i, 0);
        }
        if (e < n_groups) {
            Group& g = groups[e];
            g.rid = id;
            for (uint8_t i = 0; i < g.n; i++) {
                el[18 + i] = static_cast<uint8_t>(g.fv_idx[i]);
                Put16(el + 24 + 2 * i, g.masks[i]);
            }
            if (chain) {
                if (free_idx == 0) {
                    uvo_debug(hw, 0, "No chain index available\n");
                    return UVO_ERR_MAX_LIMIT;
                }
                g.chain_idx = static_cast<uint8_t>(std::countr_zero(free_idx));
                free_idx &= free_idx - 1;
                el[32] = static_cast<uint8_t>(g.chain_idx | UVO_RESULT_EN);
            }
        } else {
            for (uint8_t i = 0; i < n_groups; i++) {
                el[18 + i] = groups[i].chain_idx;
                Put16(el + 24 + 2 * i, 0xFFFF);
            }
        }
    }
    uint8_t* root_el = w.elems + (size_t{n_elems} - 1) * UVO_RECIPE_ELEM_SIZE;
    const uint8_t root_id = root_el[0];
    Put64(root_el + 4, chain ? chain_bits : uint64_t{1} << root_id);
    status = uvo_acquire_change_lock(hw, UVO_RES_WRITE);
    if (status == UVO_SUCCESS) {
        status = uvo_aq_add_recipe(hw, w.elems, n_elems);
        uvo_release_change_lock(hw);
    }
    if (status != UVO_SUCCESS) {
        return status;
    }
    // The records of the chain, the root's last.
    uvo_recipe& rootr = recipes[root_id];
    rootr.result_idx_mask = 0;
    for (uint8_t e = 0; e < n_elems; e++) {
        const uint8_t* el = w.elems + size_t{e} * UVO_RECIPE_ELEM_SIZE;
        uvo_recipe& r = recipes[el[0]];
        const bool is_root = el[0] == root_id;
        r.is_root = is_root;
        r.recipe_id = el[0];
        r.chained = is_root && chain;
        r.recipe_bitmap = Get64(el + 4);
        r.priority = info->priority;
        r.n_elems = is_root ? n_elems : 1;
        r.created = 1;
        if (e < n_groups) {
            const Group& g = groups[e];
            r.n_words = g.n;
            for (uint8_t i = 0; i < g.n; i++) {
                r.words[i] = g.words[i];
                r.word_masks[i] = g.masks[i];
            }
            r.chain_idx = g.chain_idx;
            if (g.chain_idx != UVO_NO_CHAIN) {
                r.result_idx_mask = uint64_t{1} << g.chain_idx;
                rootr.result_idx_mask |= uint64_t{1} << g.chain_idx;
            }
        } else {
            r.chain_idx = UVO_NO_CHAIN;
        }
        auto* grp = static_cast<uvo_recp_grp_entry*>(uvo_calloc(hw, 1, sizeof(uvo_recp_grp_entry)));
        if (grp != nullptr) {
            grp->rid = el[0];
            grp->chain_idx = r.chain_idx;
            uvo_list_add_tail(&grp->l_entry, GroupList(rootr));
        }
    }
    rootr.recipe_bitmap = chain ? chain_bits : uint64_t{1} << root_id;
    status = AssociateChain(hw, w, rootr.recipe_bitmap, maps);
    if (status != UVO_SUCCESS) {
        if (hw->recipe_mode) {
            for (uint16_t r = 0; r < UVO_MAX_NUM_RECIPES; r++) {
                if ((rootr.recipe_bitmap >> r & 1u) != 0) {
                    uvo_free_hw_res(hw, UVO_AQC_RES_TYPE_RECIPE, 1, &r);
                }
            }
        }
        return status;
    }
    rootr.lookup = lw;
    *rid = root_id;
    return UVO_SUCCESS;
}
