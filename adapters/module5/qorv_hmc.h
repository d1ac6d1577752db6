// The LAN host-memory cache of the `qorv` layer: the LAN objects sized against the
// device's limits and laid out in the function's private address space (FPM), the FPM
// backed by host memory in 2 MB segments (direct, or paged through 4 KB page tables) with
// the segment registers programmed, and the 128-byte transmit and receive queue contexts
// packed into and unpacked from that memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module5/qorv_osdep.h"
#include "adapters/module5/qorv_type.h"

constexpr uint32_t QORV_HMC_INFO_SIGNATURE = 0x484D5347;  // "GSMH"

// Object kinds, the index into the object table.
enum qorv_hmc_rsrc_type : uint32_t {
    QORV_HMC_LAN_FULL = 0,
    QORV_HMC_LAN_TX = 1,
    QORV_HMC_LAN_RX = 2,
    QORV_HMC_FCOE_CTX = 3,
    QORV_HMC_FCOE_FILT = 4,
    QORV_HMC_LAN_MAX = 5,
};

enum qorv_sd_entry_type : uint32_t {
    QORV_SD_TYPE_INVALID = 0,
    QORV_SD_TYPE_PAGED = 1,
    QORV_SD_TYPE_DIRECT = 2,
};

// Models of qorv_configure_lan_hmc.
enum qorv_hmc_model : uint32_t {
    QORV_HMC_MODEL_DIRECT_PREFERRED = 0,
    QORV_HMC_MODEL_DIRECT_ONLY = 1,
    QORV_HMC_MODEL_PAGED_ONLY = 2,
};

constexpr uint64_t QORV_HMC_DIRECT_BP_SIZE = 0x200000;  // one segment: 2 MB
constexpr uint64_t QORV_HMC_PAGED_BP_SIZE = 4096;
constexpr uint32_t QORV_HMC_PD_CNT_IN_SD = 512;
constexpr uint32_t QORV_HMC_CONTEXT_SIZE = 128;

struct qorv_hmc_obj_info {
    uint64_t base;  // byte offset in the FPM
    uint32_t max_cnt;
    uint32_t cnt;
    uint64_t size;  // bytes per object
};

struct qorv_hmc_bp {
    uint32_t entry_type;
    qorv_dma_mem addr;
    uint32_t sd_pd_index;
    uint32_t ref_cnt;
};

struct qorv_hmc_pd_entry {
    qorv_hmc_bp bp;
    uint32_t sd_index;
    uint8_t rsrc_pg;  // the caller supplied the page
    uint8_t valid;
};

struct qorv_hmc_pd_table {
    qorv_dma_mem pd_page_addr;  // 512 page descriptors
    qorv_hmc_pd_entry* pd_entry;
    qorv_virt_mem pd_entry_virt_mem;
    uint32_t ref_cnt;  // valid pages
    uint32_t sd_index;
};

struct qorv_hmc_sd_entry {
    uint32_t entry_type;
    uint8_t valid;
    union {
        qorv_hmc_pd_table pd_table;
        qorv_hmc_bp bp;
    } u;
};
static_assert(sizeof(qorv_hmc_sd_entry) == 64, "one segment-descriptor entry is 64 bytes");

struct qorv_hmc_lan_create_obj_info {
    qorv_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
    uint32_t entry_type;
    uint64_t direct_mode_sz;
};

struct qorv_hmc_lan_delete_obj_info {
    qorv_hmc_info* hmc_info;
    uint32_t rsrc_type;
    uint32_t start_idx;
    uint32_t count;
};

// Transmit queue context: the record the packing table below reads, field by field.
// Fields without a name here are written as 0 by the module.
struct qorv_hmc_obj_txq {
    uint16_t head;
    uint8_t new_context;
    uint64_t base;  // ring address / 128
    uint8_t f4;
    uint8_t offload_16;  // bit 16 of the enabled offload mode
    uint8_t f6, f7;
    uint16_t f8;
    uint8_t f9;
    uint8_t head_wb_ena;
    uint16_t qlen;
    uint8_t f12, f13, f14;
    uint64_t head_wb_addr;
    uint32_t f16;
    uint16_t rdylist;  // the queue-set handle
    uint8_t f18;
    uint16_t f19;
    uint8_t f20, f21, f22, f23;
    uint8_t f24, f25, f26, f27;
    uint16_t f28, f29;
    uint8_t f30, f31, f32, f33;
    uint32_t f34, f35;
    uint8_t f36, f37, f38, f39, f40, f41;
    uint16_t f42;
    uint32_t f43;
    uint8_t f44, f45;
    uint16_t f46, f47;
    uint8_t f48;
    uint32_t f49;
    uint16_t f50;
    uint64_t f51, f52, f53;
    uint16_t f54, f55, f56;
    uint64_t f57;
};

// Receive queue context.
struct qorv_hmc_obj_rxq {
    uint16_t head;
    uint16_t f2;
    uint64_t base;  // ring address / 128
    uint16_t qlen;  // descriptors
    uint16_t dbuff;  // data buffer size / 128
    uint16_t f6;
    uint8_t f7;
    uint8_t dsize;  // 1: 32-byte descriptors
    uint8_t f9;
    uint8_t f10, f11, f12, f13, f14;
    uint32_t rxmax;  // largest frame
    uint8_t f16, f17, f18, f19;
    uint16_t f20;
    uint8_t f21;
    uint16_t f22, f23;
    uint8_t f24;
};

qorv_status qorv_init_lan_hmc(qorv_hw* hw, uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                              uint32_t fcoe_filt_num);
qorv_status qorv_configure_lan_hmc(qorv_hw* hw, uint32_t model);
qorv_status qorv_shutdown_lan_hmc(qorv_hw* hw);
qorv_status qorv_create_lan_hmc_object(qorv_hw* hw, qorv_hmc_lan_create_obj_info* info);
qorv_status qorv_delete_lan_hmc_object(qorv_hw* hw, qorv_hmc_lan_delete_obj_info* info);
qorv_status qorv_hmc_get_object_va(qorv_hw* hw, uint8_t** object_base, uint32_t rsrc_type, uint32_t obj_idx);

qorv_status qorv_clear_lan_tx_queue_context(qorv_hw* hw, uint16_t queue);
qorv_status qorv_clear_lan_rx_queue_context(qorv_hw* hw, uint16_t queue);
qorv_status qorv_set_lan_tx_queue_context(qorv_hw* hw, uint16_t queue, const qorv_hmc_obj_txq* s);
void qorv_set_lan_rx_queue_context(qorv_hw* hw, uint16_t queue, const qorv_hmc_obj_rxq* s);
qorv_status qorv_get_lan_tx_queue_context(qorv_hw* hw, uint16_t queue, qorv_hmc_obj_txq* s);
qorv_status qorv_get_lan_rx_queue_context(qorv_hw* hw, uint16_t queue, qorv_hmc_obj_rxq* s);

// The backing-page steps.
qorv_status qorv_add_sd_table_entry(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                                    uint64_t direct_mode_sz);
qorv_status qorv_add_pd_table_entry(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t pd_index, qorv_dma_mem* rsrc_pg);
qorv_status qorv_remove_pd_bp(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t idx);
qorv_status qorv_prep_remove_sd_bp(qorv_hmc_info* hmc_info, uint32_t idx);
qorv_status qorv_remove_sd_bp(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t idx, bool is_pf);
qorv_status qorv_prep_remove_pd_page(qorv_hmc_info* hmc_info, uint32_t idx);
qorv_status qorv_remove_pd_page(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t idx, bool is_pf);

// One field of a context's packing table: where the record keeps it, how wide the record
// field is, how many bits the context holds and at which bit it starts.
struct qorv_ctx_ele {
    uint16_t offset;
    uint8_t size_of;
    uint8_t width;
    uint16_t lsb;
};
// Packs or unpacks Record against a 128-byte context image by a table.
void qorv_pack_context(uint8_t* context, const void* record, const qorv_ctx_ele* table, size_t count);
void qorv_unpack_context(const uint8_t* context, void* record, const qorv_ctx_ele* table, size_t count);
