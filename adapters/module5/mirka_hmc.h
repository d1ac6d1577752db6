// The protocol engine's host memory cache as the `mirka` layer keeps it: each object
// type's range of the function's private memory (FPM), the segment descriptors (2 MB,
// direct or paged) and page descriptors (4 KB) that back it, the creation and deletion of
// objects over an index range, and the page-buffer-list (PBLE) pool cut into chunks that
// are backed only when first taken.
#pragma once

#include <cstdint>

#include "adapters/module5/mirka_defs.h"
#include "adapters/module5/mirka_osdep.h"

struct mirka_sc_dev;
struct mirka_hw;
struct mirka_vfdev;

// ---- object types ----
enum mirka_hmc_rsrc_type : uint32_t {
    MIRKA_HMC_IW_QP = 0,
    MIRKA_HMC_IW_CQ = 1,
    MIRKA_HMC_IW_SRQ = 2,
    MIRKA_HMC_IW_HTE = 3,
    MIRKA_HMC_IW_ARP = 4,
    MIRKA_HMC_IW_APBVT_ENTRY = 5,
    MIRKA_HMC_IW_MR = 6,
    MIRKA_HMC_IW_XF = 7,
    MIRKA_HMC_IW_XFFL = 8,
    MIRKA_HMC_IW_Q1 = 9,
    MIRKA_HMC_IW_Q1FL = 10,
    MIRKA_HMC_IW_TIMER = 11,
    MIRKA_HMC_IW_FSIMC = 12,
    MIRKA_HMC_IW_FSIAV = 13,
    MIRKA_HMC_IW_PBLE = 14,
    MIRKA_HMC_IW_MAX = 15,
};

enum mirka_sd_entry_type : uint32_t {
    MIRKA_SD_TYPE_INVALID = 0,
    MIRKA_SD_TYPE_PAGED = 1,
    MIRKA_SD_TYPE_DIRECT = 2,
};

constexpr uint64_t MIRKA_HMC_DIRECT_BP_SIZE = 0x200000;  // one SD: 2 MB
constexpr uint64_t MIRKA_HMC_PAGED_BP_SIZE = 4096;
constexpr uint32_t MIRKA_HMC_PD_CNT_IN_SD = 512;
constexpr uint32_t MIRKA_HMC_SD_SHIFT = 21;
constexpr uint32_t MIRKA_HMC_PD_SHIFT = 12;
constexpr uint32_t MIRKA_HMC_MAX_SD_COUNT = 4096;
constexpr uint32_t MIRKA_MAX_SD_ENTRIES = 11;  // per SD-update request
constexpr uint32_t MIRKA_SD_COMMAND_WRITE = 0x80008000;
constexpr uint64_t MIRKA_SD_DATA_BP_COUNT = 0x800;  // 512 pages in bits 11:2
constexpr uint64_t MIRKA_SD_DATA_DIRECT = 0x2;
constexpr uint64_t MIRKA_SD_DATA_VALID = 0x1;
constexpr uint32_t MIRKA_PD_REGISTER_PF_BIT = 0x8000;

struct mirka_hmc_obj_info {
    uint64_t base;  // FPM address of object 0
    uint32_t max_cnt;
    uint32_t cnt;
    uint64_t size;  // bytes
};

struct mirka_hmc_pd_entry {
    uint32_t entry_type;
    qorv_dma_mem bp;
    uint32_t pd_index;
    uint32_t ref_cnt;
    uint32_t sd_index;
    uint8_t rsrc_pg;  // the caller's page: not freed here
    uint8_t valid;
};

struct mirka_hmc_pd_table {
    qorv_dma_mem pd_page_addr;  // 512 little-endian PD page entries
    mirka_hmc_pd_entry* pd_entry;
    qorv_virt_mem pd_entry_virt_mem;
    uint32_t ref_cnt;  // valid PD entries
};

struct mirka_hmc_bp {
    qorv_dma_mem addr;
    uint32_t sd_pd_index;
    uint32_t ref_cnt;
};

struct mirka_hmc_sd_entry {
    uint32_t entry_type;
    uint8_t valid;
    union {
        mirka_hmc_pd_table pd_table;
        mirka_hmc_bp bp;
    } u;
};

struct mirka_hmc_sd_table {
    qorv_virt_mem addr;  // the block of the entry array
    uint32_t sd_cnt;
    uint32_t use_cnt;
    mirka_hmc_sd_entry* sd_entry;
};

struct mirka_hmc_info {
    uint32_t signature;
    uint8_t hmc_fn_id;
    uint16_t first_sd_index;
    mirka_hmc_obj_info* hmc_obj;  // 15 types
    mirka_hmc_sd_table sd_table;
    uint16_t sd_indexes[MIRKA_HMC_MAX_SD_COUNT];  // of the last create or delete
};

struct mirka_hmc_create_obj_info {
    mirka_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
    uint32_t add_sd_cnt;
    uint32_t entry_type;
    uint8_t is_pf;
};

struct mirka_hmc_del_obj_info {
    mirka_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
    uint32_t del_sd_cnt;
    uint8_t is_pf;
};

struct mirka_update_sd_entry {
    uint32_t cmd;
    uint64_t data;
};
struct mirka_update_sds_info {
    uint32_t cnt;
    uint8_t hmc_fn_id;
    mirka_update_sd_entry entry[MIRKA_MAX_SD_ENTRIES];
};

// ---- HMC objects ----
mirka_status mirka_sc_create_hmc_obj(mirka_sc_dev* dev, mirka_hmc_create_obj_info* info);
mirka_status mirka_sc_del_hmc_obj(mirka_sc_dev* dev, mirka_hmc_del_obj_info* info);
mirka_status mirka_hmc_sd_grp(mirka_sc_dev* dev, mirka_hmc_info* hmc_info, uint32_t sd_index, uint32_t sd_cnt,
                              bool setsd);
mirka_status mirka_hmc_sd_install(mirka_hw* hw, mirka_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                                  uint64_t direct_size);
mirka_status mirka_hmc_pd_install(mirka_hw* hw, mirka_hmc_info* hmc_info, uint32_t pd_index, qorv_dma_mem* rsrc_pg);
mirka_status mirka_hmc_pd_release(mirka_hw* hw, mirka_hmc_info* hmc_info, uint32_t pd_index, bool is_pf);
mirka_status mirka_hmc_sd_release_direct(mirka_hmc_info* hmc_info, uint32_t sd_index);
mirka_status mirka_hmc_sd_release_paged(mirka_hmc_info* hmc_info, uint32_t sd_index);
mirka_status mirka_hmc_commit_sd_adds(mirka_sc_dev* dev, mirka_hmc_create_obj_info* info);
mirka_status mirka_finish_del_sd_reg(mirka_sc_dev* dev, mirka_hmc_del_obj_info* info);
mirka_status mirka_pf_init_vfhmc(mirka_sc_dev* dev, uint8_t vf_hmc_fn_id, const uint32_t* counts);
mirka_vfdev* mirka_lookup_vfdev(mirka_sc_dev* dev, uint16_t hmc_fn_id);
mirka_hmc_info* mirka_lookup_vf_hmc_info(mirka_sc_dev* dev, uint16_t hmc_fn_id);

// ---- the PBLE pool ----
enum mirka_pble_chunk_type : uint32_t {
    MIRKA_PBLE_CHUNK_256 = 0,  // 32 PBLEs
    MIRKA_PBLE_CHUNK_4K = 1,   // 512 PBLEs
    MIRKA_PBLE_CHUNK_TYPES = 3,
};
constexpr uint32_t MIRKA_PBLE_PER_CHUNK_256 = 32;
constexpr uint32_t MIRKA_PBLE_PER_CHUNK_4K = 512;
constexpr uint32_t MIRKA_PBLE_SIZE = 8;

struct mirka_pble_chunk {
    uint64_t va;
    uint32_t fpm_idx;
    uint8_t in_use;
    uint8_t bp_valid;
};

struct mirka_pble_chunk_type_info {
    uint32_t first_fpm_idx;
    uint32_t max_chunk_cnt;
    uint32_t next_avail;
    int32_t last_added_chunk;  // -1 when none is backed
    uint32_t chunk_size;       // PBLEs
    mirka_pble_chunk* chunk_info;
};

struct mirka_pble_pool {
    uint32_t signature;
    mirka_pble_chunk_type_info chunk_type[MIRKA_PBLE_CHUNK_TYPES];
};

mirka_status mirka_sc_pf_hmc_init_pble(mirka_sc_dev* dev);
mirka_status mirka_sc_pf_hmc_alloc_pble(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t* chunk_index);
mirka_status mirka_sc_pfvf_hmc_free_pble(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index);
mirka_status mirka_sc_pf_hmc_del_pble_objects(mirka_sc_dev* dev, uint8_t hmc_fn_id);
mirka_status mirka_sc_pf_hmc_pble_get_va(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index, uint64_t* va);
mirka_status mirka_sc_pf_hmc_pble_get_first_fpm_idx(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index,
                                                    uint32_t* fpm_idx);
mirka_status mirka_pf_hmc_add_bp_for_pble(mirka_sc_dev* dev, uint8_t hmc_fn_id, uint32_t chunk_type);

// VF variants.
mirka_status mirka_vf_hmc_alloc_pble(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t* fpm_idx, uint64_t* va,
                                     uint32_t* chunk_index);
mirka_status mirka_vf_hmc_add_bp(mirka_sc_dev* dev, qorv_dma_mem* bp, uint32_t entry_type, uint32_t chunk_type,
                                 uint32_t* pd_sd_index);
mirka_status mirka_pf_configure_vf_bp_for_pbles(mirka_sc_dev* dev, uint8_t hmc_fn_id, uint32_t entry_type,
                                                uint32_t pd_sd_index, uint64_t bp_pa);
mirka_status mirka_pf_unconfigure_vf_pble_bp(mirka_sc_dev* dev, uint8_t hmc_fn_id);
mirka_status mirka_vf_free_pbl_chunk_bp(mirka_sc_dev* dev);
