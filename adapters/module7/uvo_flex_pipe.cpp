// Flexible-pipeline tables of the five classification blocks: the per-block sizes and
// package section types, allocation of the zeroed tables at bring-up, their release, the
// field-vector word lookup, and the release of the kept package copy.
#include "adapters/module7/uvo_flex_pipe.h"

#include <array>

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
    uvo_free_zeroed_pages(hw, hw->pipe.blk[0].ptg_tbl, UVO_FLEX_TABLES_SIZE);
    for (uint8_t i = 0; i < UVO_BLK_COUNT; ++i) {
        UVO_FLEX_BLOCK& blk = hw->pipe.blk[i];
        // Profile maps, flow profiles and VSIG characteristics are made only by the profile
        // code, which nothing in this program calls: the tables are what exists.
        if (blk.is_list_init) {
            uvo_destroy_lock(&blk.prof_map_lock);
            uvo_destroy_lock(&hw->pipe.fl_profs_locks[i]);
            blk.is_list_init = 0;
        }
        blk = UVO_FLEX_BLOCK{};
        hw->pipe.fl_profs[i] = uvo_list_head{};
    }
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
}
