// The flexible-pipeline tables of the five classification blocks: their sizes, package
// section types, allocation and freeing, and the package copy's release.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// The size row of one block.
struct uvo_blk_size_details {
    uint16_t xlt1;   // packet types
    uint16_t xlt2;   // VSIs
    uint16_t prof_tcam;
    uint16_t prof_id;
    uint8_t prof_cdid_bits;
    uint16_t prof_redir;
    uint16_t es;     // field vectors (profiles)
    uint16_t fvw;    // words per field vector
    uint8_t reverse;
    uint8_t overwrite;
};

int uvo_init_flex_tables(uvo_hw* hw);
void uvo_free_flex_tables(uvo_hw* hw);
// 0, or -1 when the profile or the word is outside the block's field vectors.
int uvo_get_fv_word(uvo_hw* hw, uint8_t blk, uint16_t prof, uint16_t word, uint8_t* prot_id, uint16_t* off);
// Frees the package copy kept after a load and forgets its segment.
void uvo_free_pkg_copy(uvo_hw* hw);

// Filling the tables from the loaded package, and emptying them in place.
void uvo_fill_flex_table(uvo_hw* hw, uint8_t blk, uint32_t sid);
void uvo_fill_flex_tables(uvo_hw* hw);
void uvo_clear_flex_tables(uvo_hw* hw);
// Writing the groups back to the device.
int uvo_write_ptype_groups(uvo_hw* hw, uint8_t blk);
int uvo_write_changed_vsis(uvo_hw* hw, uint8_t blk);
void uvo_free_ptype_group(uvo_hw* hw, uint8_t blk, uint8_t ptg);

// VSI groups: bits 0-12 of a full ID are the index, bits 13-15 the PF.
constexpr uint16_t UVO_VSIG_IDX_M = 0x1FFF;
constexpr uint16_t UVO_VSIG_PF_SHIFT = 13;
uint16_t uvo_use_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig);
int uvo_free_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig);
void uvo_free_all_vsigs(uvo_hw* hw, uint8_t blk);
int uvo_get_vsig_of_vsi(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint16_t* vsig);
int uvo_move_vsi_to_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint16_t vsig);

// Tunnels: the hint a package's tunnel label gives the table.
void uvo_add_tunnel_from_label(uvo_hw* hw, const char* name, uint16_t value);
