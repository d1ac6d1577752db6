// Control queues of the `uvo` hardware layer: DMA rings and their registers, the register
// mailbox (Tools queue in CSR), and `uvo_aq_send_cmd`, the entry point of admin commands.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"

// ---- register mailbox window ----
constexpr uint32_t UVO_CSR_DATA_WINDOW = 0x81000;   // 4096 bytes, 32-bit words
constexpr uint32_t UVO_CSR_DESC = 0x82000;          // descriptor dwords; reply signalled by bit 2
constexpr uint32_t UVO_CSR_DESC_ALT = 0x82020;      // reply signalled by bit 3
constexpr uint32_t UVO_CSR_HICR = 0x82040;
constexpr uint32_t UVO_CSR_ENABLE = 0x82044;        // bit 0: the mechanism is enabled
constexpr uint32_t UVO_CSR_HICR_C = 0x2;            // command pending
constexpr uint32_t UVO_CSR_HICR_SV = 0x4;           // reply at UVO_CSR_DESC
constexpr uint32_t UVO_CSR_HICR_EV = 0x8;           // reply at UVO_CSR_DESC_ALT
constexpr uint32_t UVO_CSR_ENABLE_BIT = 0x1;
constexpr uint32_t UVO_CSR_STAMP_DWORD = 3;         // kept by the Tools-queue owner, never written here

// ---- DMA ring register masks (the same for every queue) ----
constexpr uint32_t UVO_CQ_LEN_FIELD_MASK = 0x3FF;
constexpr uint32_t UVO_CQ_LEN_ENABLE = 0x80000000;
constexpr uint32_t UVO_CQ_LEN_CRITICAL = 0x40000000;
constexpr uint32_t UVO_CQ_HEAD_FIELD_MASK = 0x3FF;

// Busy retries of the entry point.
constexpr uint32_t UVO_AQ_SEND_TRIES = 10;
constexpr uint32_t UVO_AQ_RETRY_DELAY_MS = 100;

// Name of a queue type in the descriptor dump.
const char* uvo_ctl_q_name(uint32_t type);

int uvo_aq_send_cmd(uvo_hw* hw, uvo_aq_desc* desc, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_csr_send_cmd(uvo_hw* hw, uvo_aq_desc* desc, void* buf, uint16_t buf_size);
int uvo_aq_send_cmd_queue(uvo_hw* hw, uvo_aq_desc* desc, void* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_sq_send_cmd(uvo_hw* hw, uvo_ctl_q_info* cq, uvo_aq_desc* desc, void* buf, uint16_t buf_size,
                    uvo_aq_desc** cd);
int uvo_sq_send_cmd_nolock(uvo_hw* hw, uvo_ctl_q_info* cq, uvo_aq_desc* desc, void* buf, uint16_t buf_size,
                           uvo_aq_desc** cd);
// One event from a receive queue; pending (may be null) gets the count still waiting.
int uvo_clean_rq_elem(uvo_hw* hw, uvo_ctl_q_info* cq, uvo_rq_event_info* event, uint16_t* pending);

int uvo_init_ctrlq(uvo_hw* hw, uint32_t type);
int uvo_shutdown_ctrlq(uvo_hw* hw, uint32_t type, bool unloading);
int uvo_init_all_ctrlq(uvo_hw* hw);
void uvo_shutdown_all_ctrlq(uvo_hw* hw, bool unloading);
int uvo_create_all_ctrlq(uvo_hw* hw);
void uvo_destroy_all_ctrlq(uvo_hw* hw);
// The queue info of a type (types 4 and 5 share the admin and sideband infos); null for
// an unknown type.
uvo_ctl_q_info* uvo_get_ctl_q_info(uvo_hw* hw, uint32_t type);

// Reprogram a ring's registers from its existing memory.
int uvo_cfg_sq_regs(uvo_hw* hw, uvo_ctl_q_info* cq);
int uvo_cfg_rq_regs(uvo_hw* hw, uvo_ctl_q_info* cq);
// Free descriptors of the send ring after reclaiming the completed ones.
uint16_t uvo_clean_sq(uvo_hw* hw, uvo_ctl_q_info* cq);
bool uvo_check_sq_alive(uvo_hw* hw, uvo_ctl_q_info* cq);

// The record whose name goes to the firmware with admin 0x0002.
constexpr uint32_t UVO_DRIVER_NAME_MAX = 32;
struct uvo_driver_ver {
    uint32_t version;
    uint8_t driver_string[UVO_DRIVER_NAME_MAX];
};

int uvo_aq_get_fw_ver(uvo_hw* hw, uvo_aq_desc** cd);
int uvo_aq_send_driver_ver(uvo_hw* hw, const uvo_driver_ver* record, uvo_aq_desc** cd);
int uvo_aq_q_shutdown(uvo_hw* hw, uvo_ctl_q_info* cq, bool unloading);

bool uvo_has_sideband_queue(const uvo_hw* hw);
bool uvo_is_sbq_supported(const uvo_hw* hw);

// The descriptor dump (debug_mask bits 25 or 26).
void uvo_debug_cq(uvo_hw* hw, const uvo_ctl_q_info* cq, const uvo_aq_desc* desc, const void* buf,
                  uint16_t buf_capacity, bool response);
