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
