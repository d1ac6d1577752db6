// Profiles of the classification blocks: the map from caller handles to profile IDs and
// packet-type groups, profile IDs and TCAM entries from the device, TCAM keys, and the
// update that sends a list of pending changes to the device in one build buffer.
#include <algorithm>
#include <cstring>

#include "adapters/module7/uvo_flex_pipe.h"
#include "adapters/module7/uvo_resource.h"
#include "adapters/module7/uvo_zpk.h"

namespace {

struct BlockResources {
    uint16_t prof_id;
    uint16_t tcam;
};
// The device's resource types of each block; blocks 1 and 2 take no profiles.
constexpr BlockResources uvo_blk_res[UVO_BLK_COUNT] = {{72, 73}, {0, 0}, {0, 0}, {96, 97}, {104, 105}};

// Section types of the nine-per-block table that the update sends.
constexpr uint32_t uvo_blk_base[UVO_BLK_COUNT] = {10, 20, 30, 40, 80};
constexpr uint32_t UVO_SECT_PTG = 2;
constexpr uint32_t UVO_SECT_VSI = 3;
constexpr uint32_t UVO_SECT_TCAM = 4;
constexpr uint32_t UVO_SECT_ES = 6;

constexpr uint8_t upd_all[UVO_FLEX_KEY_VALUE_SIZE] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t dc_free[UVO_FLEX_KEY_VALUE_SIZE] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t dc_programmed[UVO_FLEX_KEY_VALUE_SIZE] = {0xFF, 0xFF, 0x00, 0x00, 0x00};
constexpr uint8_t nm_programmed[UVO_FLEX_KEY_VALUE_SIZE] = {0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t nm_free[UVO_FLEX_KEY_VALUE_SIZE] = {0x01, 0x00, 0x00, 0x00, 0x00};

bool TakesProfiles(uint8_t blk) { return blk < UVO_BLK_COUNT && uvo_blk_res[blk].prof_id != 0; }

uvo_prof_map* MapOf(uvo_list_head* link)
{
    return reinterpret_cast<uvo_prof_map*>(reinterpret_cast<uint8_t*>(link) - offsetof(uvo_prof_map, list));
}
uvo_chs_chg* ChangeOf(uvo_list_head* link)
{
    return reinterpret_cast<uvo_chs_chg*>(reinterpret_cast<uint8_t*>(link) - offsetof(uvo_chs_chg, list_entry));
}

uvo_fv_word_entry* VectorOf(UVO_FLEX_BLOCK& b, uint16_t prof) { return b.fv + size_t{prof} * b.fv_words; }

void ReleaseProfileId(uvo_hw* hw, uint8_t blk, uint8_t prof)
{
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    std::memset(VectorOf(b, prof), 0, sizeof(uvo_fv_word_entry) * b.fv_words);
    b.fv_written[prof] = 0;
    const uint16_t id = prof;
    uvo_free_hw_res(hw, uvo_blk_res[blk].prof_id, 1, &id);
}

// A profile ID for the block; -12 (the ID given back) when the device answers one past its
// profiles, which the tables could not hold.
int AllocProfileId(uvo_hw* hw, uint8_t blk, uint8_t* prof)
{
    uint16_t id = 0;
    const int status = uvo_alloc_hw_res(hw, uvo_blk_res[blk].prof_id, 1, false, &id);
    if (status != UVO_SUCCESS) {
        return status;
    }
    if (id >= hw->pipe.blk[blk].fv_count) {
        uvo_free_hw_res(hw, uvo_blk_res[blk].prof_id, 1, &id);
        return UVO_ERR_CFG;
    }
    *prof = static_cast<uint8_t>(id);
    return UVO_SUCCESS;
}

uint16_t MarkVsig(uvo_hw* hw, uint8_t cdid_bits, uint16_t vsig)
{
    switch (cdid_bits) {
    case 0:
        return vsig;
    case 2:
        return static_cast<uint16_t>((vsig & 0x3FFF) | 0x4000);
    case 4:
        return static_cast<uint16_t>((vsig & 0x0FFF) | 0x1000);
    case 8:
        return vsig & 0x00FF;
    default:
        uvo_debug(hw, 0, "Error in profile config\n");
        return vsig;
    }
}

}  // namespace

uvo_prof_map* uvo_find_profile(uvo_hw* hw, uint8_t blk, uint64_t id)
{
    uvo_list_head* head = &hw->pipe.blk[blk].prof_map;
    for (uvo_list_head* link = head->next; link != nullptr && link != head; link = link->next) {
        if (MapOf(link)->profile_cookie == id) {
            return MapOf(link);
        }
    }
    return nullptr;
}

int uvo_set_profile_context(uvo_hw* hw, uint8_t blk, uint64_t id, void* context)
{
    uvo_prof_map* map = blk < UVO_BLK_COUNT ? uvo_find_profile(hw, blk, id) : nullptr;
    if (map == nullptr) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    map->context = context;
    return UVO_SUCCESS;
}

int uvo_get_profile_context(uvo_hw* hw, uint8_t blk, uint64_t id, void** context)
{
    uvo_prof_map* map = blk < UVO_BLK_COUNT ? uvo_find_profile(hw, blk, id) : nullptr;
    if (map == nullptr) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    *context = map->context;
    return UVO_SUCCESS;
}

int uvo_add_profile(uvo_hw* hw, uint8_t blk, uint64_t id, const uint32_t* ptypes, const uvo_fv_word_entry* es)
{
    if (!TakesProfiles(blk) || ptypes == nullptr || hw->pipe.blk[blk].fv == nullptr) {
        return UVO_ERR_PARAM;
    }
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    uvo_acquire_lock(&b.prof_map_lock);
    const size_t vector_bytes = sizeof(uvo_fv_word_entry) * b.fv_words;
    // A profile ID with the same field vector is shared; the search counts in a byte, so
    // the 256 profiles of block 0 are never searched.
    bool found = false;
    uint8_t prof = 0;
    const uint8_t count = static_cast<uint8_t>(b.fv_count);
    for (uint8_t i = 0; es != nullptr && i < count; i++) {
        if (std::memcmp(VectorOf(b, i), es, vector_bytes) == 0) {
            prof = i;
            found = true;
            break;
        }
    }
    if (!found) {
        const int status = AllocProfileId(hw, blk, &prof);
        if (status != UVO_SUCCESS) {
            uvo_release_lock(&b.prof_map_lock);
            return status;
        }
        if (es != nullptr) {
            std::memcpy(VectorOf(b, prof), es, vector_bytes);
        } else {
            std::memset(VectorOf(b, prof), 0, vector_bytes);
            b.fv_written[prof] = 0;
        }
    }
    b.fv_ref_count[prof]++;
    auto* map = static_cast<uvo_prof_map*>(uvo_calloc(hw, 1, sizeof(uvo_prof_map)));
    if (map == nullptr) {
        uvo_release_lock(&b.prof_map_lock);
        return UVO_ERR_NO_MEMORY;
    }
    map->profile_cookie = id;
    map->prof_id = prof;
    for (uint16_t ptype = 0; ptype < b.xlt1_count && map->ptg_cnt < UVO_MAX_PTG_PER_PROFILE; ptype++) {
        if ((ptypes[ptype / 32] >> (ptype % 32) & 1u) == 0) {
            continue;
        }
        const uint8_t ptg = b.ptypes[ptype].ptg;
        if (std::find(map->ptg, map->ptg + map->ptg_cnt, ptg) == map->ptg + map->ptg_cnt) {
            map->ptg[map->ptg_cnt++] = ptg;
        }
    }
    if (b.prof_map.next == nullptr) {
        uvo_list_init_head(&b.prof_map);
    }
    uvo_list_add_tail(&map->list, &b.prof_map);
    uvo_release_lock(&b.prof_map_lock);
    return UVO_SUCCESS;
}

int uvo_remove_profile(uvo_hw* hw, uint8_t blk, uint64_t id)
{
    if (blk >= UVO_BLK_COUNT) {
        return UVO_ERR_PARAM;
    }
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    uvo_acquire_lock(&b.prof_map_lock);
    uvo_prof_map* map = uvo_find_profile(hw, blk, id);
    if (map == nullptr) {
        uvo_release_lock(&b.prof_map_lock);
        return UVO_ERR_DOES_NOT_EXIST;
    }
    // Every group that holds the profile loses it first, in one update.
    uvo_list_head chg{};
    uvo_list_init_head(&chg);
    int status = UVO_SUCCESS;
    for (uint16_t vsig = 1; vsig < b.xlt2_count && status == UVO_SUCCESS; vsig++) {
        if (b.vsig_tbl[vsig].in_use && b.vsig_tbl[vsig].prop_lst.next != nullptr) {
            for (uvo_list_head* link = b.vsig_tbl[vsig].prop_lst.next; link != &b.vsig_tbl[vsig].prop_lst;
                 link = link->next) {
                if (reinterpret_cast<uvo_vsig_prof*>(reinterpret_cast<uint8_t*>(link) - offsetof(uvo_vsig_prof, list))
                        ->profile_cookie == id) {
                    status = uvo_remove_profile_from_vsig(hw, blk, vsig, id, &chg);
                    break;
                }
            }
        }
    }
    if (status == UVO_SUCCESS) {
        status = uvo_update_hw_from_changes(hw, blk, &chg);
    }
    uvo_free_change_list(hw, &chg);
    if (status != UVO_SUCCESS) {
        uvo_release_lock(&b.prof_map_lock);
        return status;
    }
    const uint8_t prof = map->prof_id;
    if (prof < b.fv_count && b.fv_ref_count[prof] != 0 && --b.fv_ref_count[prof] == 0 && TakesProfiles(blk)) {
        ReleaseProfileId(hw, blk, prof);
    }
    uvo_list_del(&map->list);
    uvo_free(hw, map);
    uvo_release_lock(&b.prof_map_lock);
    return UVO_SUCCESS;
}

void uvo_free_profile_maps(uvo_hw* hw, uint8_t blk)
{
    uvo_list_head* head = &hw->pipe.blk[blk].prof_map;
    while (head->next != nullptr && head->next != head) {
        uvo_prof_map* map = MapOf(head->next);
        uvo_list_del(&map->list);
        uvo_free(hw, map);
    }
}

int uvo_alloc_tcam_entry(uvo_hw* hw, uint8_t blk, uint16_t* tcam_idx)
{
    if (!TakesProfiles(blk)) {
        return UVO_ERR_PARAM;
    }
    return uvo_alloc_hw_res(hw, uvo_blk_res[blk].tcam, 1, true, tcam_idx);
}

int uvo_build_tcam_key(uint8_t* key, uint16_t size, const uint8_t* val, const uint8_t* upd, const uint8_t* dc,
                       const uint8_t* nm, uint16_t off, uint16_t len)
{
    const uint16_t half = size / 2;
    if (half < uint32_t{off} + len) {
        return UVO_ERR_CFG;
    }
    if (nm != nullptr) {
        uint32_t bits = 0;
        for (uint16_t i = 0; i < len; i++) {
            bits += static_cast<uint32_t>(__builtin_popcount(nm[i]));
        }
        if (bits > 1) {
            return UVO_ERR_CFG;
        }
    }
    for (uint16_t i = 0; i < len; i++) {
        if (nm != nullptr && dc != nullptr && (nm[i] & dc[i]) != 0) {
            return UVO_ERR_CFG;
        }
    }
    for (uint16_t i = 0; i < len; i++) {
        uint8_t& first = key[off + i];
        uint8_t& second = key[half + off + i];
        for (uint8_t bit = 0; bit < 8; bit++) {
            const uint8_t m = static_cast<uint8_t>(1u << bit);
            if (upd != nullptr && (upd[i] & m) == 0) {
                continue;
            }
            const bool dont_care = dc != nullptr && (dc[i] & m) != 0;
            const bool never = nm != nullptr && (nm[i] & m) != 0;
            const bool one = (val[i] & m) != 0;
            const bool first_bit = dont_care || (!never && !one);
            const bool second_bit = dont_care || (!never && one);
            first = static_cast<uint8_t>(first_bit ? first | m : first & ~m);
            second = static_cast<uint8_t>(second_bit ? second | m : second & ~m);
        }
    }
    return UVO_SUCCESS;
}

int uvo_write_tcam_entry(uvo_hw* hw, uint8_t blk, uint16_t idx, uint8_t prof_id, uint8_t ptg, uint16_t vsig,
                         const uint8_t* upd, const uint8_t* dc, const uint8_t* nm)
{
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    if (blk >= UVO_BLK_COUNT || b.tcam == nullptr || idx >= b.tcam_count) {
        return UVO_ERR_PARAM;
    }
    const uint16_t marked = MarkVsig(hw, b.cdid_bits, vsig);
    const uint8_t value[UVO_FLEX_KEY_VALUE_SIZE] = {0, 0, ptg, static_cast<uint8_t>(marked),
                                                     static_cast<uint8_t>(marked >> 8)};
    uvo_prof_tcam_entry& entry = b.tcam[idx];
    const int status = uvo_build_tcam_key(entry.key, UVO_FLEX_KEY_SIZE, value, upd, dc, nm, 0, UVO_FLEX_KEY_VALUE_SIZE);
    if (status == UVO_SUCCESS) {
        entry.addr[0] = static_cast<uint8_t>(idx);
        entry.addr[1] = static_cast<uint8_t>(idx >> 8);
        entry.prof_id = prof_id;
    }
    return status;
}

int uvo_free_tcam_entry(uvo_hw* hw, uint8_t blk, uint16_t idx)
{
    if (!TakesProfiles(blk)) {
        return UVO_ERR_PARAM;
    }
    const int status = uvo_write_tcam_entry(hw, blk, idx, 0, 0, 0, upd_all, dc_free, nm_free);
    if (status != UVO_SUCCESS) {
        return status;
    }
    return uvo_free_hw_res(hw, uvo_blk_res[blk].tcam, 1, &idx);
}

int uvo_set_tcam_entry_state(uvo_hw* hw, uint8_t blk, bool enable, uint16_t vsig, uvo_tcam_inf* tcam,
                             uvo_list_head* chg)
{
    if (!enable) {
        const int status = uvo_free_tcam_entry(hw, blk, tcam->tcam_idx);
        for (uvo_list_head* link = chg->next; link != chg;) {
            uvo_chs_chg* c = ChangeOf(link);
            link = link->next;
            if (c->type == UVO_TCAM_ADD && c->tcam_idx == tcam->tcam_idx) {
                uvo_list_del(&c->list_entry);
                uvo_free(hw, c);
            }
        }
        tcam->in_use = 0;
        tcam->tcam_idx = 0;
        return status;
    }
    int status = uvo_alloc_tcam_entry(hw, blk, &tcam->tcam_idx);
    if (status != UVO_SUCCESS) {
        return status;
    }
    auto* c = static_cast<uvo_chs_chg*>(uvo_calloc(hw, 1, sizeof(uvo_chs_chg)));
    if (c == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    status = uvo_write_tcam_entry(hw, blk, tcam->tcam_idx, tcam->prof_id, tcam->ptg, vsig, upd_all, dc_programmed,
                                  nm_programmed);
    if (status != UVO_SUCCESS) {
        uvo_free(hw, c);
        return status;
    }
    tcam->in_use = 1;
    c->type = UVO_TCAM_ADD;
    c->add_prof = 1;
    c->ptg = tcam->ptg;
    c->prof_id = tcam->prof_id;
    c->tcam_idx = tcam->tcam_idx;
    uvo_list_add_tail(&c->list_entry, chg);
    return UVO_SUCCESS;
}

int uvo_update_hw_from_changes(uvo_hw* hw, uint8_t blk, uvo_list_head* chg)
{
    if (blk >= UVO_BLK_COUNT) {
        return UVO_ERR_PARAM;
    }
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    uint16_t es = 0, tcam = 0, ptg = 0, vsi = 0;
    for (uvo_list_head* link = chg->next; link != chg; link = link->next) {
        const uvo_chs_chg* c = ChangeOf(link);
        es += c->type == UVO_PTG_ES_ADD && c->add_prof;
        tcam += c->type == UVO_TCAM_ADD;
        ptg += c->type == UVO_PTG_ES_ADD && c->add_ptg;
        vsi += c->type == UVO_VSIG_ADD || c->type == UVO_VSIG_REM || c->type == UVO_VSI_MOVE;
    }
    const uint16_t total = static_cast<uint16_t>(es + tcam + ptg + vsi);
    if (total == 0) {
        return UVO_SUCCESS;
    }
    uvo_buf_build* bld = uvo_pkg_buf_alloc(hw);
    if (bld == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    int status = uvo_pkg_buf_reserve_section(bld, total);
    const uint32_t base = uvo_blk_base[blk];
    // Field vectors, TCAM entries, packet-type and VSI map entries, each in list order.
    for (int pass = 0; pass < 4 && status == UVO_SUCCESS; pass++) {
        for (uvo_list_head* link = chg->next; link != chg && status == UVO_SUCCESS; link = link->next) {
            const uvo_chs_chg* c = ChangeOf(link);
            uint8_t* s = nullptr;
            if (pass == 0 && c->type == UVO_PTG_ES_ADD && c->add_prof) {
                const uint16_t size = static_cast<uint16_t>(4 + sizeof(uvo_fv_word_entry) * b.fv_words);
                s = static_cast<uint8_t*>(uvo_pkg_buf_alloc_section(bld, base + UVO_SECT_ES, size));
                if (s != nullptr && c->prof_id < b.fv_count) {
                    const uint16_t head[2] = {1, c->prof_id};
                    std::memcpy(s, head, sizeof(head));
                    std::memcpy(s + 4, VectorOf(b, c->prof_id), size - 4u);
                }
            } else if (pass == 1 && c->type == UVO_TCAM_ADD) {
                if (!c->add_prof) {
                    continue;
                }
                s = static_cast<uint8_t*>(uvo_pkg_buf_alloc_section(bld, base + UVO_SECT_TCAM, 15));
                if (s != nullptr && c->tcam_idx < b.tcam_count) {
                    const uint16_t head[2] = {1, c->tcam_idx};
                    std::memcpy(s, head, sizeof(head));
                    std::memcpy(s + 4, b.tcam[c->tcam_idx].key, UVO_FLEX_KEY_SIZE);
                    s[14] = c->prof_id;
                }
            } else if (pass == 2 && c->type == UVO_PTG_ES_ADD && c->add_ptg) {
                s = static_cast<uint8_t*>(uvo_pkg_buf_alloc_section(bld, base + UVO_SECT_PTG, 5));
                if (s != nullptr) {
                    const uint16_t head[2] = {1, c->ptype};
                    std::memcpy(s, head, sizeof(head));
                    s[4] = c->ptg;
                }
            } else if (pass == 3 && (c->type == UVO_VSIG_ADD || c->type == UVO_VSIG_REM || c->type == UVO_VSI_MOVE)) {
                s = static_cast<uint8_t*>(uvo_pkg_buf_alloc_section(bld, base + UVO_SECT_VSI, 6));
                if (s != nullptr) {
                    const uint16_t words[3] = {1, c->vsi, c->vsig};
                    std::memcpy(s, words, sizeof(words));
                }
            } else {
                continue;
            }
            if (s == nullptr) {
                status = UVO_ERR_MAX_LIMIT;
            }
        }
    }
    // Every change counted must have made its section (a TCAM change without its add flag
    // makes none, and so refuses the whole update).
    const uint16_t made = uvo_pkg_buf_get_active_sections(bld);
    if (status == UVO_SUCCESS && (made == 0 || made != total)) {
        status = UVO_ERR_INVAL_SIZE;
    }
    if (status == UVO_SUCCESS) {
        uint8_t* bufs[] = {uvo_pkg_buf(bld)};
        status = uvo_update_pkg(hw, bufs, 1);
        if (status == UVO_ERR_AQ_ERROR) {
            uvo_debug(hw, 0, "Unable to update HW profile\n");
        }
    }
    uvo_pkg_buf_free(hw, bld);
    return status;
}

void uvo_free_change_list(uvo_hw* hw, uvo_list_head* chg)
{
    while (chg->next != chg) {
        uvo_chs_chg* c = ChangeOf(chg->next);
        uvo_list_del(&c->list_entry);
        uvo_free(hw, c);
    }
}
