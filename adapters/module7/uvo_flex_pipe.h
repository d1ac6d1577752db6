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
uint16_t uvo_alloc_vsig(uvo_hw* hw, uint8_t blk);
bool uvo_vsig_has_profile(uvo_hw* hw, uint8_t blk, uint16_t vsig, uint64_t hdl);
int uvo_find_vsig_with_profiles(uvo_hw* hw, uint8_t blk, uvo_list_head* chs, uint16_t* vsig);
// Giving a VSI a profile and taking it away; the changes go to the device in one update.
int uvo_add_profile_to_vsi(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint64_t hdl);
int uvo_remove_profile_from_vsi(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint64_t hdl);
// The same for each VSI of a list in order, up to the first failure (0 for none).
int uvo_add_profile_to_vsis(uvo_hw* hw, uint8_t blk, const uint16_t* vsis, uint8_t count, uint64_t hdl);
int uvo_remove_profile_from_vsis(uvo_hw* hw, uint8_t blk, const uint16_t* vsis, uint8_t count, uint64_t hdl);
int uvo_assign_vsi_to_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsi, uint16_t vsig);
// Queues in chg what taking the profile out of the group needs (the whole group when it was
// its only one).
int uvo_remove_profile_from_vsig(uvo_hw* hw, uint8_t blk, uint16_t vsig, uint64_t hdl, uvo_list_head* chg);

// ---- profiles, profile TCAM entries and device updates ----

constexpr uint8_t UVO_MAX_PTG_PER_PROFILE = 32;
constexpr uint8_t UVO_MAX_TCAM_PER_PROFILE = 32;
constexpr uint16_t UVO_INVALID_TCAM = 0xFFFF;
constexpr uint16_t UVO_FLEX_KEY_SIZE = 10;
constexpr uint16_t UVO_FLEX_KEY_VALUE_SIZE = 5;  // flags (u16), PTG, VSIG (u16)

// One added profile of a block (its profile map list, newest last).
struct uvo_prof_map {
    uvo_list_head list;
    uint64_t profile_cookie;
    void* context;
    uint8_t prof_id;
    uint8_t ptg_cnt;
    uint8_t ptg[UVO_MAX_PTG_PER_PROFILE];
};

// Kinds of pending device change.
enum uvo_chg_type : uint32_t {
    UVO_PTG_ES_ADD = 1,
    UVO_TCAM_ADD = 2,
    UVO_VSIG_ADD = 3,
    UVO_VSIG_REM = 4,
    UVO_VSI_MOVE = 5,
};

// One pending device change of a caller's change list.
struct uvo_chs_chg {
    uvo_list_head list_entry;
    uint32_t type;
    uint8_t add_ptg;   // type 1: the packet-type map changes
    uint8_t add_prof;  // type 1: the field vector is written; type 2: the entry is added
    uint16_t ptype;
    uint8_t ptg;
    uint8_t prof_id;
    uint16_t vsi;
    uint16_t vsig;
    uint16_t orig_vsig;
    uint16_t tcam_idx;
};

// One TCAM entry of a profile in a VSI group: one per packet-type group of the profile.
struct uvo_tcam_inf {
    uint16_t tcam_idx;  // UVO_INVALID_TCAM in a copy not yet programmed
    uint8_t ptg;
    uint8_t prof_id;
    uint8_t in_use;
};
// One profile of a VSI group's characteristic list.
struct uvo_vsig_prof {
    uvo_list_head list;
    uint64_t profile_cookie;
    uint8_t prof_id;
    uint8_t tcam_count;
    uvo_tcam_inf tcam[UVO_MAX_TCAM_PER_PROFILE];
};

int uvo_add_profile(uvo_hw* hw, uint8_t blk, uint64_t id, const uint32_t* ptypes, const uvo_fv_word_entry* es);
uvo_prof_map* uvo_find_profile(uvo_hw* hw, uint8_t blk, uint64_t id);
int uvo_set_profile_context(uvo_hw* hw, uint8_t blk, uint64_t id, void* context);
int uvo_get_profile_context(uvo_hw* hw, uint8_t blk, uint64_t id, void** context);
int uvo_remove_profile(uvo_hw* hw, uint8_t blk, uint64_t id);
void uvo_free_profile_maps(uvo_hw* hw, uint8_t blk);
int uvo_alloc_tcam_entry(uvo_hw* hw, uint8_t blk, uint16_t* tcam_idx);
int uvo_build_tcam_key(uint8_t* key, uint16_t size, const uint8_t* val, const uint8_t* upd, const uint8_t* dc,
                       const uint8_t* nm, uint16_t off, uint16_t len);
int uvo_write_tcam_entry(uvo_hw* hw, uint8_t blk, uint16_t idx, uint8_t prof_id, uint8_t ptg, uint16_t vsig,
                         const uint8_t* upd, const uint8_t* dc, const uint8_t* nm);
int uvo_free_tcam_entry(uvo_hw* hw, uint8_t blk, uint16_t idx);
int uvo_set_tcam_entry_state(uvo_hw* hw, uint8_t blk, bool enable, uint16_t vsig, uvo_tcam_inf* tcam,
                             uvo_list_head* chg);
int uvo_update_hw_from_changes(uvo_hw* hw, uint8_t blk, uvo_list_head* chg);
void uvo_free_change_list(uvo_hw* hw, uvo_list_head* chg);

// ---- tunnel ports ----

// The hint a package's tunnel label gives the table.
void uvo_add_tunnel_from_label(uvo_hw* hw, const char* name, uint16_t value);
bool uvo_get_open_tunnel_port(uvo_hw* hw, uint32_t type, uint16_t* port);
bool uvo_find_tunnel_index(uvo_hw* hw, uint16_t port, uint16_t* index);
bool uvo_find_tunnel_type(uvo_hw* hw, uint16_t port, uint32_t* type);
int uvo_create_tunnel(uvo_hw* hw, uint32_t type, uint16_t port);
int uvo_destroy_tunnel(uvo_hw* hw, uint16_t port, bool all);
int uvo_replay_tunnels(uvo_hw* hw);
