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

template <typename T>
T* Zeroed(uvo_hw* hw, size_t count, bool& ok)
{
    auto* table = static_cast<T*>(uvo_calloc(hw, count, sizeof(T)));
    if (table == nullptr) {
        ok = false;
    }
    return table;
}

template <typename T>
void Release(uvo_hw* hw, T*& table)
{
    uvo_free(hw, table);
    table = nullptr;
}

// Allocates one block's tables from its size row; false when memory is short (what was
// allocated stays in the record for the caller's release).
bool AllocBlock(uvo_hw* hw, uint8_t index)
{
    UVO_FLEX_BLOCK& blk = hw->pipe.blk[index];
    const uvo_blk_size_details& size = uvo_blk_sizes[index];
    const uint32_t base = uvo_blk_section_base[index];

    uvo_init_lock(&hw->pipe.fl_profs_locks[index]);
    uvo_list_init_head(&hw->pipe.fl_profs[index]);
    uvo_init_lock(&blk.prof_map_lock);
    uvo_list_init_head(&blk.prof_map);
    blk.is_list_init = 1;
    blk.reverse = size.reverse;
    blk.overwrite = size.overwrite;

    bool ok = true;
    blk.xlt1_sid = base + UVO_SECT_XLT1;
    blk.xlt1_count = size.xlt1;
    blk.ptypes = Zeroed<uvo_ptg_ptype>(hw, size.xlt1, ok);
    blk.ptg_tbl = Zeroed<uvo_ptg_entry>(hw, UVO_MAX_PTGS, ok);
    blk.t = Zeroed<uint8_t>(hw, size.xlt1, ok);

    blk.xlt2_sid = base + UVO_SECT_XLT2;
    blk.xlt2_count = size.xlt2;
    blk.vsis = Zeroed<uvo_vsig_vsi>(hw, size.xlt2, ok);
    blk.vsig_tbl = Zeroed<uvo_vsig_entry>(hw, size.xlt2, ok);
    if (blk.vsig_tbl != nullptr) {
        for (uint16_t i = 0; i < size.xlt2; ++i) {
            uvo_list_init_head(&blk.vsig_tbl[i].prop_lst);
        }
    }
    blk.vsig_map = Zeroed<uint16_t>(hw, size.xlt2, ok);

    blk.tcam_sid = base + UVO_SECT_PROF_TCAM;
    blk.tcam_count = size.prof_tcam;
    blk.max_prof_id = size.prof_id;
    blk.cdid_bits = size.prof_cdid_bits;
    blk.tcam = Zeroed<uvo_prof_tcam_entry>(hw, size.prof_tcam, ok);

    blk.redir_sid = base + UVO_SECT_PROF_REDIR;
    blk.redir_count = size.prof_redir;
    blk.redir = Zeroed<uint8_t>(hw, size.prof_redir, ok);

    blk.fv_sid = base + UVO_SECT_FV;
    blk.fv_count = size.es;
    blk.fv_words = size.fvw;
    blk.fv = Zeroed<uvo_fv_word_entry>(hw, static_cast<size_t>(size.es) * size.fvw, ok);
    blk.fv_ref_count = Zeroed<uint16_t>(hw, size.es, ok);
    blk.fv_written = Zeroed<uint8_t>(hw, size.es, ok);
    return ok;
}

}  // namespace

int uvo_init_flex_tables(uvo_hw* hw)
{
    // A list head that was never set up reads as all zero; one in use is left alone.
    if (hw->pipe.rss_list_head.next == nullptr) {
        uvo_init_lock(&hw->pipe.rss_locks);
        uvo_list_init_head(&hw->pipe.rss_list_head);
    }
    for (uint8_t i = 0; i < UVO_BLK_COUNT; ++i) {
        if (hw->pipe.blk[i].is_list_init) {
            continue;
        }
        if (!AllocBlock(hw, i)) {
            uvo_free_flex_tables(hw);
            return UVO_ERR_NO_MEMORY;
        }
    }
    return UVO_SUCCESS;
}

void uvo_free_flex_tables(uvo_hw* hw)
{
    for (uint8_t i = 0; i < UVO_BLK_COUNT; ++i) {
        UVO_FLEX_BLOCK& blk = hw->pipe.blk[i];
        // Profile maps, flow profiles and VSIG characteristics are made only by the profile
        // code, which nothing in this program calls: the tables are what exists.
        if (blk.is_list_init) {
            uvo_destroy_lock(&blk.prof_map_lock);
            uvo_destroy_lock(&hw->pipe.fl_profs_locks[i]);
            blk.is_list_init = 0;
        }
        Release(hw, blk.ptypes);
        Release(hw, blk.ptg_tbl);
        Release(hw, blk.t);
        Release(hw, blk.vsis);
        Release(hw, blk.vsig_tbl);
        Release(hw, blk.vsig_map);
        Release(hw, blk.tcam);
        Release(hw, blk.redir);
        Release(hw, blk.fv);
        Release(hw, blk.fv_ref_count);
        Release(hw, blk.fv_written);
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
