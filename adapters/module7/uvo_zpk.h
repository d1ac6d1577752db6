// The `Zpk` package of the packet pipeline: its check, the walks over segments, buffers,
// sections and entries (each bounded by its segment and section), the build buffers for
// section uploads and updates, the download under the global configuration lock, the
// package list, the double-VLAN mode and the Tx topology change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module7/uvo_type.h"

// ---- admin opcodes ----
constexpr uint16_t uvo_aqc_opc_download_pkg = 0x0C40;
constexpr uint16_t uvo_aqc_opc_upload_section = 0x0C41;
constexpr uint16_t uvo_aqc_opc_update_pkg = 0x0C42;
constexpr uint16_t uvo_aqc_opc_get_pkg_info_list = 0x0C43;
constexpr uint16_t uvo_aqc_opc_set_vlan_mode = 0x020C;
constexpr uint16_t uvo_aqc_opc_get_vlan_mode = 0x020D;
constexpr uint16_t uvo_aqc_opc_set_tx_topo = 0x0417;
constexpr uint16_t uvo_aqc_opc_get_tx_topo = 0x0418;

// ---- package layout ----
constexpr uint32_t UVO_PKG_BUF_SIZE = 4096;
constexpr uint32_t UVO_PKG_HDR_SIZE = 8;  // format version, segment count; the offsets follow
constexpr uint32_t UVO_SEG_HDR_SIZE = 44;
constexpr uint32_t UVO_SEG_ID_SIZE = 32;
constexpr uint32_t UVO_PKG_NAME_SIZE = 32;
constexpr uint32_t UVO_META_NAME_SIZE = 28;  // bytes of a name the package carries
constexpr uint16_t UVO_MAX_SECTIONS_PER_BUF = 511;
constexpr uint16_t UVO_MIN_BUF_DATA = 12;
constexpr uint16_t UVO_MIN_S_OFF = 12;
constexpr uint16_t UVO_MAX_S_SZ = 4084;
constexpr uint32_t UVO_METADATA_BUF = 0x80000000;  // a section type of metadata or labels

constexpr uint32_t SEGMENT_TYPE_UVO_MAIN = 0x10;
constexpr uint32_t SEGMENT_TYPE_UVO_SARTOK = 0x17;
constexpr uint32_t SEGMENT_TYPE_UVO_RUN_TIME_CFG = 0x20;
constexpr uint32_t SEGMENT_TYPE_SIGNING = 0x1001;

constexpr uint32_t UVO_SID_METADATA = 1;
constexpr uint32_t UVO_SID_SW_FV = 16;  // switch field vectors
constexpr uint32_t UVO_SID_BOOST_TCAM = 56;
constexpr uint32_t UVO_SID_METADATA_INIT = 58;
constexpr uint32_t UVO_SID_TX_5_LAYER_TOPO = 0x10;
constexpr uint32_t UVO_SID_LBL_FIRST = 0x80000010;
constexpr uint32_t UVO_SID_LBL_RXPARSER_TMEM = 0x80000018;  // the tunnel labels
constexpr uint32_t UVO_SID_LBL_LAST = 0x80000038;

constexpr uint16_t UVO_LABEL_SIZE = 66;  // value, 64-character name
constexpr uint16_t UVO_LABEL_NAME_SIZE = 64;
constexpr uint16_t UVO_MAX_LABELS_IN_BUF = 61;
constexpr uint16_t UVO_SW_FV_WORDS = 48;
constexpr uint16_t UVO_SW_FV_SIZE = UVO_SW_FV_WORDS * 4;
constexpr uint16_t UVO_BOOST_TCAM_ENTRY_SIZE = 88;
constexpr uint16_t UVO_MAX_BST_TCAMS_IN_BUF = 46;
constexpr uint8_t UVO_PROT_INVALID = 0xFF;
constexpr uint16_t UVO_FV_OFFSET_INVAL = 0x1FF;

// Package states of a load.
enum uvo_ddp_state : int {
    UVO_DDP_PKG_SUCCESS = 0,
    UVO_DDP_PKG_ALREADY_LOADED = -1,
    UVO_DDP_PKG_SAME_VERSION_ALREADY_LOADED = -2,
    UVO_DDP_PKG_ALREADY_LOADED_NOT_SUPPORTED = -3,
    UVO_DDP_PKG_COMPATIBLE_ALREADY_LOADED = -4,
    UVO_DDP_PKG_FW_MISMATCH = -5,
    UVO_DDP_PKG_INVALID_FILE = -6,
    UVO_DDP_PKG_FILE_VERSION_TOO_HIGH = -7,
    UVO_DDP_PKG_FILE_VERSION_TOO_LOW = -8,
    UVO_DDP_PKG_NO_SEC_MANIFEST = -9,
    UVO_DDP_PKG_FILE_SIGNATURE_INVALID = -10,
    UVO_DDP_PKG_SECURE_VERSION_NBR_TOO_LOW = -11,
    UVO_DDP_PKG_MANIFEST_INVALID = -12,
    UVO_DDP_PKG_BUFFER_INVALID = -13,
    UVO_DDP_PKG_ERR = -14,
};
bool uvo_is_pkg_state_success(int state);

// ---- the package list (0x0C43) ----
struct uvo_pkg_info_entry {
    uint8_t ver[4];  // major, minor, update, draft
    char name[UVO_META_NAME_SIZE];
    uint32_t track_id;
    uint8_t is_in_nvm;
    uint8_t is_active;
    uint8_t is_active_at_boot;
    uint8_t is_modified;
};
static_assert(sizeof(uvo_pkg_info_entry) == 40 && offsetof(uvo_pkg_info_entry, track_id) == 32);
constexpr uint32_t UVO_PKG_CNT = 4;
struct uvo_pkg_info_list {
    uint32_t count;
    uvo_pkg_info_entry pkg_info[UVO_PKG_CNT];
};
static_assert(sizeof(uvo_pkg_info_list) == 164);

// ---- walks ----
// Entry handler: the entry at index of a section of sect_type and size, or null.
using uvo_pkg_entry_handler = const void* (*)(uint32_t sect_type, const void* section, uint16_t size, uint32_t index,
                                              uint32_t* offset);

// One walk's position; zeroed by the caller before it starts.
struct uvo_pkg_enum {
    const uint8_t* buf_table;  // the segment's buffer count
    const uint8_t* bufs;       // its first buffer
    uint32_t buf_count;        // buffers that lie wholly inside the segment
    uint32_t buf_idx;
    const uint8_t* buf;        // the current buffer, null once the walk ended
    uint32_t sect_idx;
    uint32_t sect_type;        // wanted
    const uint8_t* sect;       // the current section
    uint16_t sect_size;
    uint32_t entry_idx;
    uvo_pkg_entry_handler handler;
    uint32_t type;             // of the current section
};

// 0, or UVO_DDP_PKG_INVALID_FILE.
int uvo_verify_pkg(const void* pkg, uint32_t len);
// The same without the format version: the header, offset table and segments fit in len.
int uvo_verify_pkg_bounds(const void* pkg, uint32_t len);
uint32_t uvo_get_pkg_seg_id(uint32_t mac_type);
uint32_t uvo_get_pkg_sign_type(uint32_t mac_type);
// The first segment of seg_type in a checked package, or null.
const void* uvo_find_seg_in_pkg(uvo_hw* hw, uint32_t seg_type, const void* pkg);
// The size field of a segment (checked against the package by uvo_verify_pkg).
uint32_t uvo_seg_size(const void* seg);
// A main segment's buffer count, or null when its tables do not fit in it.
const void* uvo_get_pkg_buf_table(const void* seg);
// The number of buffers of a main segment's table that lie wholly inside it.
uint32_t uvo_pkg_buf_count_in_seg(const void* seg);
bool uvo_pkg_buf_is_valid(const void* buf);
uint32_t uvo_pkg_buf_first_type(const void* buf);

const void* uvo_pkg_enum_buf(const void* seg, uvo_pkg_enum* state);
bool uvo_pkg_advance_sect(const void* seg, uvo_pkg_enum* state);
const void* uvo_pkg_enum_section(const void* seg, uvo_pkg_enum* state, uint32_t sect_type);
const void* uvo_pkg_enum_entry(const void* seg, uvo_pkg_enum* state, uint32_t sect_type, uint32_t* offset,
                               uvo_pkg_entry_handler handler);
const void* uvo_label_enum_handler(uint32_t sect_type, const void* section, uint16_t size, uint32_t index,
                                   uint32_t* offset);
const void* uvo_sw_fv_handler(uint32_t sect_type, const void* section, uint16_t size, uint32_t index,
                              uint32_t* offset);
const void* uvo_boost_tcam_handler(uint32_t sect_type, const void* section, uint16_t size, uint32_t index,
                                   uint32_t* offset);
// Walks labels; returns the next label's name (bounded copy in name, 65 bytes) or null.
const char* uvo_enum_labels(const void* seg, uint32_t type, uvo_pkg_enum* state, uint16_t* value, char* name);
int uvo_find_label_value(const void* seg, const char* name, uint32_t type, uint16_t* value);

// ---- build buffers ----
struct uvo_buf_build {
    uint8_t buf[UVO_PKG_BUF_SIZE];
    uint16_t reserved_section_table_entries;
};
uvo_buf_build* uvo_pkg_buf_alloc(uvo_hw* hw);
void uvo_pkg_buf_free(uvo_hw* hw, uvo_buf_build* bld);
int uvo_pkg_buf_reserve_section(uvo_buf_build* bld, uint16_t count);
int uvo_pkg_buf_unreserve_section(uvo_buf_build* bld, uint16_t count);
void* uvo_pkg_buf_alloc_section(uvo_buf_build* bld, uint32_t type, uint16_t size);
uvo_buf_build* uvo_pkg_buf_alloc_single_section(uvo_hw* hw, uint32_t type, uint16_t size, void** section);
uint16_t uvo_pkg_buf_get_free_space(const uvo_buf_build* bld);
uint16_t uvo_pkg_buf_get_active_sections(const uvo_buf_build* bld);
uint8_t* uvo_pkg_buf(uvo_buf_build* bld);
uint16_t uvo_pkg_buf_data_end(const void* buf);

// ---- admin wrappers and locks ----
int uvo_aq_get_pkg_info_list(uvo_hw* hw, uvo_pkg_info_list* list, uint16_t size);
int uvo_aq_upload_section(uvo_hw* hw, void* buf, uint16_t len, uvo_aq_desc** cd);
// bufs points to count consecutive 4096-byte buffers; gives a package state.
int uvo_download_pkg_bufs(uvo_hw* hw, const uint8_t* bufs, uint32_t count, bool indicate_last);
int uvo_update_pkg_no_lock(uvo_hw* hw, uint8_t* const* bufs, uint32_t count);
int uvo_update_pkg(uvo_hw* hw, uint8_t* const* bufs, uint32_t count);
int uvo_acquire_global_cfg_lock(uvo_hw* hw, uint16_t access);
void uvo_release_global_cfg_lock(uvo_hw* hw);
int uvo_acquire_change_lock(uvo_hw* hw, uint16_t access);
void uvo_release_change_lock(uvo_hw* hw);

// ---- loading ----
int uvo_get_pkg_info(uvo_hw* hw);
int uvo_init_pkg(uvo_hw* hw, const uint8_t* pkg, uint32_t len);
int uvo_copy_and_init_pkg(uvo_hw* hw, const uint8_t* pkg, uint32_t len);
void uvo_init_pkg_hints(uvo_hw* hw, const void* seg);

// ---- switch profile queries ----
void uvo_init_prof_result_bitmap(uvo_hw* hw);
constexpr uint32_t UVO_PROF_BITMAP_WORDS = UVO_MAX_NUM_PROFILES / 64;
void uvo_get_sw_fv_bitmap(uvo_hw* hw, uint32_t classes, uint64_t* bitmap);
// One switch profile whose field vector holds every lookup word of a recipe.
struct uvo_sw_fv_list_entry {
    uvo_list_head list_entry;
    uint32_t profile_id;
    const uint8_t* fv_ptr;  // the package's 48-word vector
};
// Appends to list the profiles of bitmap that extract every word of lkups.
int uvo_get_sw_fv_list(uvo_hw* hw, const uvo_lookup_words* lkups, const uint64_t* bitmap, uvo_list_head* list);
void uvo_free_sw_fv_list(uvo_hw* hw, uvo_list_head* list);

// ---- double VLAN mode and Tx topology ----
void uvo_cache_vlan_mode(uvo_hw* hw);
int uvo_set_vlan_mode(uvo_hw* hw);
int uvo_get_set_tx_topo(uvo_hw* hw, uint8_t* buf, uint16_t buf_size, uint8_t* flags, bool set);
int uvo_cfg_tx_topo(uvo_hw* hw, const uint8_t* pkg, uint32_t len);
constexpr uint8_t UVO_AQC_TX_TOPO_FLAGS_LOAD_NEW = 0x10;
constexpr uint8_t UVO_AQC_TX_TOPO_FLAGS_ISSUED = 0x20;
