// Flexible-pipeline tables of the five classification blocks: the per-block sizes and
// package section types, allocation of the zeroed tables at bring-up, their release, the
// field-vector word lookup, and the release of the kept package copy.
#include "adapters/module7/uvo_flex_pipe.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module7/uvo_flow.h"
#include "adapters/module7/uvo_zpk.h"

namespace {

constexpr std::array<uvo_blk_size_details, UVO_BLK_COUNT> uvo_blk_sizes = {{
    // packet types, VSIs, TCAM, profile IDs, class bits, redirection, profiles, words, reverse, overwrite
    {1024, 768, 512, 256, 0, 256, 256, 48, 0, 0},
    {1024, 768, 512, 128, 0, 128, 128, 32, 0, 0},
    {1024, 768, 512, 128, 0, 128, 128, 24, 1, 0},
    {1024, 768, 512, 128, 0, 128, 128, 24, 1, 1},
    {1024, 768, 64, 32, 0, 32, 32, 24, 0, 0},
}};

// Package section types: nine per block from the block's base; these five are read.
constexpr std::array<uint32_t, UVO_BLK_COUNT> uvo_blk_section_base = {10, 20, 30, 40, 80};
enum uvo_sect_offset : uint32_t {
    UVO_SECT_XLT1 = 2,
    UVO_SECT_XLT2 = 3,
    UVO_SECT_PROF_TCAM = 4,
    UVO_SECT_PROF_REDIR = 5,
    UVO_SECT_FV = 6,
};

// Where each table of one block lies in the single allocation of all five blocks.
struct uvo_blk_layout {
    size_t ptg_tbl;  // the first block's is at offset 0: its address is the allocation's own
    size_t ptypes;
    size_t t;
    size_t vsis;
    size_t vsig_tbl;
    size_t vsig_map;
    size_t tcam;
    size_t redir;
    size_t fv;
    size_t fv_ref_count;
    size_t fv_written;
    size_t end;  // where the next block's tables start
};

// Reserves count entries of T at the cursor, aligned for T; gives their offset.
template <typename T>
constexpr size_t Place(size_t& cursor, size_t count)
{
    cursor = (cursor + alignof(T) - 1) / alignof(T) * alignof(T);
    const size_t offset = cursor;
    cursor += count * sizeof(T);
    return offset;
}

constexpr uvo_blk_layout LayoutOf(const uvo_blk_size_details& size, size_t cursor)
{
    uvo_blk_layout layout{};
    layout.ptg_tbl = Place<uvo_ptg_entry>(cursor, UVO_MAX_PTGS);
    layout.ptypes = Place<uvo_ptg_ptype>(cursor, size.xlt1);
    layout.t = Place<uint8_t>(cursor, size.xlt1);
    layout.vsis = Place<uvo_vsig_vsi>(cursor, size.xlt2);
    layout.vsig_tbl = Place<uvo_vsig_entry>(cursor, size.xlt2);
    layout.vsig_map = Place<uint16_t>(cursor, size.xlt2);
    layout.tcam = Place<uvo_prof_tcam_entry>(cursor, size.prof_tcam);
    layout.redir = Place<uint8_t>(cursor, size.prof_redir);
    layout.fv = Place<uvo_fv_word_entry>(cursor, static_cast<size_t>(size.es) * size.fvw);
    layout.fv_ref_count = Place<uint16_t>(cursor, size.es);
    layout.fv_written = Place<uint8_t>(cursor, size.es);
    layout.end = cursor;
    return layout;
}

constexpr std::array<uvo_blk_layout, UVO_BLK_COUNT> uvo_blk_layouts = [] {
    std::array<uvo_blk_layout, UVO_BLK_COUNT> layouts{};
    size_t cursor = 0;
    for (size_t i = 0; i < UVO_BLK_COUNT; ++i) {
        layouts[i] = LayoutOf(uvo_blk_sizes[i], cursor);
        cursor = layouts[i].end;
    }
    return layouts;
}();
static_assert(uvo_blk_layouts[0].ptg_tbl == 0);
constexpr size_t UVO_FLEX_TABLES_SIZE = uvo_blk_layouts[UVO_BLK_COUNT - 1].end;

template <typename T>
T* At(uint8_t* base, size_t offset)
{
    return reinterpret_cast<T*>(base + offset);
}

// Sets one block up from its size row, its tables placed in the allocation of all five.
void SetUpBlock(uvo_hw* hw, uint8_t index, uint8_t* tables)
{
    UVO_FLEX_BLOCK& blk = hw->pipe.blk[index];
    const uvo_blk_size_details& size = uvo_blk_sizes[index];
    const uvo_blk_layout& layout = uvo_blk_layouts[index];
    const uint32_t base = uvo_blk_section_base[index];

    uvo_init_lock(&hw->pipe.fl_profs_locks[index]);
    uvo_list_init_head(&hw->pipe.fl_profs[index]);
    uvo_init_lock(&blk.prof_map_lock);
    uvo_list_init_head(&blk.prof_map);
    blk.is_list_init = 1;
    blk.reverse = size.reverse;
    blk.overwrite = size.overwrite;

    blk.xlt1_sid = base + UVO_SECT_XLT1;
    blk.xlt1_count = size.xlt1;
    blk.ptg_tbl = At<uvo_ptg_entry>(tables, layout.ptg_tbl);
    blk.ptypes = At<uvo_ptg_ptype>(tables, layout.ptypes);
    blk.t = At<uint8_t>(tables, layout.t);

    blk.xlt2_sid = base + UVO_SECT_XLT2;
    blk.xlt2_count = size.xlt2;
    blk.vsis = At<uvo_vsig_vsi>(tables, layout.vsis);
    blk.vsig_tbl = At<uvo_vsig_entry>(tables, layout.vsig_tbl);
    blk.vsig_map = At<uint16_t>(tables, layout.vsig_map);

    blk.tcam_sid = base + UVO_SECT_PROF_TCAM;
    blk.tcam_count = size.prof_tcam;
    blk.max_prof_id = size.prof_id;
    blk.cdid_bits = size.prof_cdid_bits;
    blk.tcam = At<uvo_prof_tcam_entry>(tables, layout.tcam);

    blk.redir_sid = base + UVO_SECT_PROF_REDIR;
    blk.redir_count = size.prof_redir;
    blk.redir = At<uint8_t>(tables, layout.redir);

    blk.fv_sid = base + UVO_SECT_FV;
    blk.fv_count = size.es;
    blk.fv_words = size.fvw;
    blk.fv = At<uvo_fv_word_entry>(tables, layout.fv);
    blk.fv_ref_count = At<uint16_t>(tables, layout.fv_ref_count);
    blk.fv_written = At<uint8_t>(tables, layout.fv_written);
}

}  // namespace

int uvo_init_flex_tables(uvo_hw* hw)
{
    // A list head that was never set up reads as all zero; one in use is left alone.
    if (hw->pipe.rss_list_head.next == nullptr) {
        uvo_init_lock(&hw->pipe.rss_locks);
        uvo_list_init_head(&hw->pipe.rss_list_head);
    }
    // The blocks are set up together, so the first tells for all five.
    if (hw->pipe.blk[0].is_list_init) {
        return UVO_SUCCESS;
    }
    // All the tables of the five blocks are one allocation of fresh zero pages rather
    // than fifty-five zeroed heap blocks: the heap clears a block it hands out by writing
    // it whenever the memory is not new to it (and a large block is not always mapped
    // fresh: the C library raises that limit after a large release), so every port paid
    // for the whole size at once although nearly all of it stays empty. For the same
    // reason no entry is set up by a write: a VSIG's all-zero property list reads as
    // empty to the list helpers.
    auto* tables = static_cast<uint8_t*>(uvo_alloc_zeroed_pages(hw, UVO_FLEX_TABLES_SIZE));
    if (tables == nullptr) {
        uvo_free_flex_tables(hw);
        return UVO_ERR_NO_MEMORY;
    }
    for (uint8_t i = 0; i < UVO_BLK_COUNT; ++i) {
        SetUpBlock(hw, i, tables);
    }
    return UVO_SUCCESS;
}

void uvo_free_flex_tables(uvo_hw* hw)
{
    // The tables of all blocks are one allocation, which starts with the first PTG table.
    void* tables = hw->pipe.blk[0].ptg_tbl;
    for (uint8_t i = 0; i < UVO_BLK_COUNT; ++i) {
        UVO_FLEX_BLOCK& blk = hw->pipe.blk[i];
        if (blk.vsig_tbl != nullptr) {
            uvo_free_all_vsigs(hw, i);
        }
        if (blk.is_list_init) {
            uvo_free_profile_maps(hw, i);
            uvo_free_flow_profile_list(hw, i);
            uvo_destroy_lock(&blk.prof_map_lock);
            uvo_destroy_lock(&hw->pipe.fl_profs_locks[i]);
            blk.is_list_init = 0;
        }
    }
    uvo_free_zeroed_pages(hw, tables, UVO_FLEX_TABLES_SIZE);
    for (uint8_t i = 0; i < UVO_BLK_COUNT; ++i) {
        hw->pipe.blk[i] = UVO_FLEX_BLOCK{};
        hw->pipe.fl_profs[i] = uvo_list_head{};
    }
    uvo_free_rss_list(hw);
    uvo_destroy_lock(&hw->pipe.rss_locks);
    hw->pipe.rss_list_head = uvo_list_head{};
}

int uvo_get_fv_word(uvo_hw* hw, uint8_t blk, uint16_t prof, uint16_t word, uint8_t* prot_id, uint16_t* off)
{
    if (blk >= UVO_BLK_COUNT) {
        return UVO_ERR_PARAM;
    }
    const UVO_FLEX_BLOCK& block = hw->pipe.blk[blk];
    if (block.fv == nullptr || prof >= block.fv_count || word >= block.fv_words) {
        return UVO_ERR_PARAM;
    }
    const uvo_fv_word_entry& entry = block.fv[static_cast<size_t>(prof) * block.fv_words + word];
    *prot_id = entry.prot_id;
    *off = static_cast<uint16_t>(entry.off[0] | entry.off[1] << 8);
    return UVO_SUCCESS;
}

void uvo_free_pkg_copy(uvo_hw* hw)
{
    uvo_free(hw, hw->pipe.pkg_copy);
    hw->pipe.pkg_copy = nullptr;
    hw->pipe.pkg_size = 0;
    hw->pipe.seg = nullptr;
    hw->pipe.tnl = uvo_tnl_table{};  // its entries pointed into the copy
}

// ======================================================================== filling and clearing

namespace {

// Where one table of a block lies, how large it is, and how its sections carry it.
struct TableView {
    uint8_t* table = nullptr;
    size_t size = 0;        // bytes
    uint16_t entry = 0;     // bytes per entry in a section
    uint16_t first = 0;     // where a section's entries start
};

TableView ViewOf(UVO_FLEX_BLOCK& blk, uint32_t sid)
{
    TableView view;
    if (sid == blk.xlt1_sid) {
        view = {blk.t, blk.xlt1_count, 1, 4};
    } else if (sid == blk.xlt2_sid) {
        view = {reinterpret_cast<uint8_t*>(blk.vsig_map), size_t{blk.xlt2_count} * 2, 2, 4};
    } else if (sid == blk.tcam_sid) {
        view = {reinterpret_cast<uint8_t*>(blk.tcam), size_t{blk.tcam_count} * UVO_FLEX_TCAM_ENTRY_SIZE,
                UVO_FLEX_TCAM_ENTRY_SIZE, 2};
    } else if (sid == blk.redir_sid) {
        view = {blk.redir, blk.redir_count, 1, 4};
    } else if (sid == blk.fv_sid) {
        view = {reinterpret_cast<uint8_t*>(blk.fv), size_t{blk.fv_count} * blk.fv_words * sizeof(uvo_fv_word_entry),
                static_cast<uint16_t>(blk.fv_words * sizeof(uvo_fv_word_entry)), 4};
    }
    return view;
}

uint16_t Le16At(const void* p)
{
    uint16_t value = 0;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

void RebuildPtypeGroups(UVO_FLEX_BLOCK& blk)
{
    for (uint16_t ptype = 0; ptype < blk.xlt1_count; ptype++) {
        const uint8_t ptg = blk.t[ptype];
        if (ptg == 0) {
            continue;
        }
        blk.ptg_tbl[ptg].in_use = 1;
        uvo_ptg_ptype& entry = blk.ptypes[ptype];
        if (entry.ptg == ptg) {
            continue;
        }
        if (entry.ptg != 0 && blk.ptg_tbl[entry.ptg].in_use) {
            for (uvo_ptg_ptype** link = &blk.ptg_tbl[entry.ptg].first_ptype; *link != nullptr;
                 link = &(*link)->next_ptype) {
                if (*link == &entry) {
                    *link = entry.next_ptype;
                    break;
                }
            }
            entry.ptg = 0;
            entry.next_ptype = nullptr;
        }
        entry.next_ptype = blk.ptg_tbl[ptg].first_ptype;
        blk.ptg_tbl[ptg].first_ptype = &entry;
        entry.ptg = ptg;
        blk.t[ptype] = ptg;
    }
}

}  // namespace

void uvo_fill_flex_table(uvo_hw* hw, uint8_t blk, uint32_t sid)
{
    if (hw->pipe.seg == nullptr) {
        uvo_debug(hw, 0, "hw->seg is NULL, tables are not filled\n");
        return;
    }
    if (blk >= UVO_BLK_COUNT) {
        return;
    }
    const TableView view = ViewOf(hw->pipe.blk[blk], sid);
    if (view.table == nullptr) {
        return;
    }
    size_t offset = 0;
    uvo_pkg_enum state{};
    for (const void* sect = uvo_pkg_enum_section(hw->pipe.seg, &state, sid); sect != nullptr;
         sect = uvo_pkg_enum_section(nullptr, &state, sid)) {
        if (offset >= view.size) {
            break;
        }
        // The count says how many entries follow; no more are read than the section holds.
        const size_t held = state.sect_size > view.first ? state.sect_size - view.first : 0;
        const size_t data = std::min<size_t>(size_t{Le16At(sect)} * view.entry, held);
        const size_t n = std::min(data, view.size - offset);
        std::memcpy(view.table + offset, static_cast<const uint8_t*>(sect) + view.first, n);
        offset += n;
    }
}

void uvo_fill_flex_tables(uvo_hw* hw)
{
    for (uint8_t i = 0; i < UVO_BLK_COUNT; i++) {
        const UVO_FLEX_BLOCK& blk = hw->pipe.blk[i];
        for (uint32_t sid : {blk.xlt1_sid, blk.xlt2_sid, blk.tcam_sid, blk.redir_sid, blk.fv_sid}) {
            uvo_fill_flex_table(hw, i, sid);
        }
    }
    for (uint8_t i = 0; i < UVO_BLK_COUNT; i++) {
        UVO_FLEX_BLOCK& blk = hw->pipe.blk[i];
        if (blk.t == nullptr) {
            continue;
        }
        RebuildPtypeGroups(blk);
        for (uint16_t vsi = 0; vsi < blk.xlt2_count; vsi++) {
            const uint16_t vsig = blk.vsig_map[vsi];
            if (vsig == 0) {
                continue;
            }
            uvo_use_vsig(hw, i, vsig);
            uvo_move_vsi_to_vsig(hw, i, vsi, vsig);
            blk.vsis[vsi].changed = 0;
        }
    }
}

void uvo_clear_flex_tables(uvo_hw* hw)
{
    for (uint8_t i = 0; i < UVO_BLK_COUNT; i++) {
        UVO_FLEX_BLOCK& blk = hw->pipe.blk[i];
        if (blk.is_list_init) {
            uvo_free_profile_maps(hw, i);
            uvo_free_flow_profile_list(hw, i);
        }
        if (blk.vsig_tbl != nullptr) {
            uvo_free_all_vsigs(hw, i);
        }
    }
    if (hw->pipe.blk[0].ptg_tbl != nullptr) {
        std::memset(hw->pipe.blk[0].ptg_tbl, 0, UVO_FLEX_TABLES_SIZE);
    }
}

int uvo_write_ptype_groups(uvo_hw* hw, uint8_t blk)
{
    if (blk >= UVO_BLK_COUNT || hw->pipe.blk[blk].ptypes == nullptr) {
        return UVO_ERR_PARAM;
    }
    const UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    constexpr uint16_t size = 4 + 1024;
    void* section = nullptr;
    uvo_buf_build* bld = uvo_pkg_buf_alloc_single_section(hw, b.xlt1_sid, size, &section);
    if (bld == nullptr) {
        return UVO_ERR_NO_MEMORY;
    }
    auto* data = static_cast<uint8_t*>(section);
    const uint16_t count = std::min<uint16_t>(b.xlt1_count, 1024);
    std::memcpy(data, &count, sizeof(count));
    for (uint16_t p = 0; p < count; p++) {
        data[4 + p] = b.ptypes[p].ptg;
    }
    uint8_t* bufs[] = {uvo_pkg_buf(bld)};
    const int status = uvo_update_pkg(hw, bufs, 1);
    uvo_pkg_buf_free(hw, bld);
    return status;
}

int uvo_write_changed_vsis(uvo_hw* hw, uint8_t blk)
{
    if (blk >= UVO_BLK_COUNT || hw->pipe.blk[blk].vsis == nullptr) {
        return UVO_ERR_PARAM;
    }
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    for (uint16_t vsi = 0; vsi < b.xlt2_count; vsi++) {
        if (b.vsis[vsi].changed == 0) {
            continue;
        }
        void* section = nullptr;
        uvo_buf_build* bld = uvo_pkg_buf_alloc_single_section(hw, b.xlt2_sid, 6, &section);
        if (bld == nullptr) {
            return UVO_ERR_NO_MEMORY;
        }
        const uint16_t words[3] = {1, vsi, b.vsis[vsi].vsig};
        std::memcpy(section, words, sizeof(words));
        uint8_t* bufs[] = {uvo_pkg_buf(bld)};
        const int status = uvo_update_pkg(hw, bufs, 1);
        uvo_pkg_buf_free(hw, bld);
        if (status != UVO_SUCCESS) {
            return status;
        }
        b.vsis[vsi].changed = 0;
    }
    return UVO_SUCCESS;
}

void uvo_free_ptype_group(uvo_hw* hw, uint8_t blk, uint8_t ptg)
{
    if (blk >= UVO_BLK_COUNT || hw->pipe.blk[blk].ptg_tbl == nullptr) {
        return;
    }
    uvo_ptg_entry& group = hw->pipe.blk[blk].ptg_tbl[ptg];
    group.in_use = 0;
    for (uvo_ptg_ptype* p = group.first_ptype; p != nullptr;) {
        uvo_ptg_ptype* next = p->next_ptype;
        p->ptg = 0;
        p->next_ptype = nullptr;
        p = next;
    }
    group.first_ptype = nullptr;
}

// ======================================================================== VSI groups

uint16_t uvo_use_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig)
{
    const uint16_t idx = vsig & UVO_VSIG_IDX_M;
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    if (idx < b.xlt2_count && !b.vsig_tbl[idx].in_use) {
        uvo_list_init_head(&b.vsig_tbl[idx].prop_lst);
        b.vsig_tbl[idx].in_use = 1;
    }
    return static_cast<uint16_t>(idx | hw->pf_id << UVO_VSIG_PF_SHIFT);
}

int uvo_free_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig)
{
    const uint16_t idx = vsig & UVO_VSIG_IDX_M;
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    if (idx >= b.xlt2_count) {
        return UVO_ERR_PARAM;
    }
    uvo_vsig_entry& group = b.vsig_tbl[idx];
    if (!group.in_use) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    group.in_use = 0;
    for (uvo_vsig_vsi* v = group.first_vsi; v != nullptr;) {
        uvo_vsig_vsi* next = v->next_vsi;
        v->changed = 1;
        v->vsig = 0;
        v->next_vsi = nullptr;
        v = next;
    }
    group.first_vsi = nullptr;
    uvo_list_head* head = &group.prop_lst;
    while (head->next != nullptr && head->next != head) {
        uvo_list_head* link = head->next;
        uvo_list_del(link);
        uvo_free(hw, reinterpret_cast<uint8_t*>(link) - offsetof(uvo_vsig_prof, list));
    }
    uvo_list_init_head(head);
    return UVO_SUCCESS;
}

void uvo_free_all_vsigs(uvo_hw* hw, uint8_t blk)
{
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    for (uint16_t i = 1; i < b.xlt2_count; i++) {
        if (b.vsig_tbl[i].in_use) {
            uvo_free_vsig(hw, blk, i);
        }
    }
}

int uvo_get_vsig_of_vsi(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint16_t* vsig)
{
    const UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    if (vsig == nullptr || vsi >= b.xlt2_count) {
        return UVO_ERR_PARAM;
    }
    *vsig = b.vsis[vsi].vsig;
    return UVO_SUCCESS;
}

int uvo_move_vsi_to_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint16_t vsig)
{
    UVO_FLEX_BLOCK& b = hw->pipe.blk[blk];
    const uint16_t idx = vsig & UVO_VSIG_IDX_M;
    if (vsi >= b.xlt2_count || idx >= b.xlt2_count) {
        return UVO_ERR_PARAM;
    }
    if (idx != 0 && !b.vsig_tbl[idx].in_use) {
        return UVO_ERR_DOES_NOT_EXIST;
    }
    uvo_vsig_vsi& entry = b.vsis[vsi];
    const uint16_t old = entry.vsig;
    if (old == vsig) {
        return UVO_SUCCESS;
    }
    const uint16_t old_idx = old & UVO_VSIG_IDX_M;
    if (old_idx != 0) {
        if (old_idx >= b.xlt2_count) {
            return UVO_ERR_PARAM;
        }
        if (!b.vsig_tbl[old_idx].in_use) {
            return UVO_ERR_DOES_NOT_EXIST;
        }
        uvo_vsig_vsi** link = &b.vsig_tbl[old_idx].first_vsi;
        if (*link == nullptr) {
            return UVO_ERR_CFG;
        }
        while (*link != nullptr && *link != &entry) {
            link = &(*link)->next_vsi;
        }
        if (*link == nullptr) {
            return UVO_ERR_DOES_NOT_EXIST;
        }
        *link = entry.next_vsi;
        entry.changed = 1;
        entry.vsig = 0;
        entry.next_vsi = nullptr;
    }
    if (idx == 0) {
        return UVO_SUCCESS;
    }
    entry.vsig = vsig;
    entry.changed = 1;
    entry.next_vsi = b.vsig_tbl[idx].first_vsi;
    b.vsig_tbl[idx].first_vsi = &entry;
    b.vsig_map[vsi] = vsig;
    return UVO_SUCCESS;
}
