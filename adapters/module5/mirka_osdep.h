// The operating-system services the `mirka` layer is written against, mapped onto the
// `qorv` memory services and the adapter access library: DMA and plain memory, the
// debug print, doubly linked lists, the 64-bit words shared with the protocol engine,
// and the hooks that a fuller driver hands to other contexts, which do nothing here.
#pragma once

#include <cstdint>

#include "adapters/module5/mirka_defs.h"
#include "adapters/module5/qorv_osdep.h"
#include "kel/src/keltypes.h"

struct mirka_hw;
struct mirka_sc_dev;
struct mirka_update_sds_info;
struct mirka_hmc_fcn_info;

// ---- memory ----
mirka_status mirka_allocate_dma_mem(mirka_hw* hw, qorv_dma_mem* mem, uint64_t size, uint32_t alignment);
mirka_status mirka_free_dma_mem(mirka_hw* hw, qorv_dma_mem* mem);
mirka_status mirka_allocate_virt_mem(mirka_hw* hw, qorv_virt_mem* mem, uint32_t size);
mirka_status mirka_free_virt_mem(mirka_hw* hw, qorv_virt_mem* mem);

// ---- words shared with the engine: one 8-byte copy each, into or out of DMA memory ----
void mirka_set_64(void* at, uint64_t value);
uint64_t mirka_get_64(const void* at);
void mirka_set_qword(void* base, uint32_t qword, uint64_t value);
uint64_t mirka_get_qword(const void* base, uint32_t qword);
// A 32-bit doorbell value written to a device address (nothing for a null address).
void mirka_write_doorbell(void* address, uint32_t value);
// Bytes copied into DMA memory (inline data, the SD buffer).
void mirka_copy_to_dma(void* destination, const void* source, uint32_t length);
// The WQE cleared in DMA memory.
void mirka_clear_dma(void* at, uint32_t length);

// ---- registers through the device's adapter ----
void mirka_wr32(mirka_hw* hw, uint32_t reg, uint32_t value);
uint32_t mirka_rd32(mirka_hw* hw, uint32_t reg);

// ---- debug output: cut to 499 characters, printed at the layer's mask ----
void mirka_debug_print(mirka_sc_dev* dev, uint32_t mask, const char* format, ...) KEL_PRINTF_FORMAT(3, 4);
void mirka_debug_buf(mirka_sc_dev* dev, uint32_t mask, const char* caption, const void* buffer, uint32_t length);

// ---- lists: an empty list's head points to itself both ways ----
struct mirka_list_head {
    mirka_list_head* next;
    mirka_list_head* prev;
};
void mirka_init_list_head(mirka_list_head* head);
bool mirka_list_empty(const mirka_list_head* head);
void mirka_list_add_tail(mirka_list_head* head, mirka_list_head* entry);
void mirka_list_unlink(mirka_list_head* entry);
mirka_list_head* mirka_remove_list_head(mirka_list_head* head);

// ---- hooks that have no further behaviour in this system ----
struct mirka_virtchnl_work_info {
    void (*callback)(void* context);
    void* context;
};
struct mirka_manage_vf_pble_info;
mirka_status mirka_cqp_sds_cmd(mirka_sc_dev* dev, mirka_update_sds_info* info);
mirka_status mirka_vf_query_fpm_values(mirka_sc_dev* dev, qorv_dma_mem* buffer, uint8_t hmc_fn_id);
mirka_status mirka_vf_commit_fpm_values(mirka_sc_dev* dev, qorv_dma_mem* buffer, uint8_t hmc_fn_id);
mirka_status mirka_vf_init_fpm_query_buf(mirka_sc_dev* dev, qorv_dma_mem* buffer, uint32_t vf_index);
mirka_status mirka_cqp_manage_vf_pble_bp(mirka_sc_dev* dev, mirka_manage_vf_pble_info* info);
mirka_status mirka_vf_wait_vchnl_resp(mirka_sc_dev* dev);
void mirka_cqp_spawn_worker(mirka_sc_dev* dev, mirka_virtchnl_work_info* work, uint32_t vf_index);
mirka_status mirka_cqp_manage_vf_hmc_fcn(mirka_sc_dev* dev, mirka_hmc_fcn_info* request);
