// LAN transmit queues, queue contexts, RSS and scheduler views of the `uvo` layer: the queue
// add, disable and 0x0C32 commands and the queue enabling that places a leaf in the
// scheduler tree, the four context tables with their packing into device registers, the RSS
// key and lookup-table commands, counter updates and the tree dumps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "adapters/module7/uvo_sched.h"
#include "adapters/module7/uvo_switch.h"

constexpr uint16_t uvo_aqc_opc_add_txqs = 0x0C30;
constexpr uint16_t uvo_aqc_opc_dis_txqs = 0x0C31;
constexpr uint16_t uvo_aqc_opc_txqs_0c32 = 0x0C32;
constexpr uint16_t uvo_aqc_opc_set_rss_key = 0x0B02;
constexpr uint16_t uvo_aqc_opc_set_rss_lut = 0x0B03;
constexpr uint16_t uvo_aqc_opc_get_rss_key = 0x0B04;
constexpr uint16_t uvo_aqc_opc_get_rss_lut = 0x0B05;

// ---- LAN queue groups ----

constexpr size_t UVO_ELEM_INFO_OFFSET = offsetof(uvo_sched_elem_data, elem_type);

constexpr size_t UVO_TXQ_CTX_SZ = 22;  // the packed transmit LAN queue context
struct uvo_aqc_add_txqs_perq {
    uint16_t txq_id;
    uint8_t reserved[2];
    uint32_t q_teid;  // written by firmware
    uint8_t txq_ctx[UVO_TXQ_CTX_SZ];
    uint8_t reserved2[2];
    uint8_t info[16];  // the queue's scheduler element: bytes 8-23 of an element record
};
static_assert(sizeof(uvo_aqc_add_txqs_perq) == 48);
static_assert(offsetof(uvo_aqc_add_txqs_perq, q_teid) == 4 && offsetof(uvo_aqc_add_txqs_perq, txq_ctx) == 8 &&
              offsetof(uvo_aqc_add_txqs_perq, info) == 32);

// A group of one queue, the only kind the queue code sends.
struct uvo_aqc_add_tx_qgrp {
    uint32_t parent_teid;
    uint8_t num_txqs;
    uint8_t reserved[3];
    uvo_aqc_add_txqs_perq txqs[1];
};
static_assert(sizeof(uvo_aqc_add_tx_qgrp) == 56 && offsetof(uvo_aqc_add_tx_qgrp, txqs) == 8);
constexpr uint16_t UVO_ADD_TXQ_GROUP_HEADER = 8;
constexpr uint16_t UVO_ADD_TXQ_ENTRY = 48;

// The header of a disable group; u16 queue IDs follow (6 + 2 per queue, plus 2 when the
// queue count is even).
struct uvo_aqc_dis_txq_item {
    uint32_t parent_teid;
    uint8_t num_qs;
    uint8_t reserved;
    uint16_t q_id[1];
};
static_assert(offsetof(uvo_aqc_dis_txq_item, q_id) == 6);
constexpr uint16_t uvo_dis_txq_group_size(uint8_t queues)
{
    return static_cast<uint16_t>(6 + 2 * queues + ((queues % 2) == 0 ? 2 : 0));
}

// Reset kinds of the disable command.
constexpr uint8_t UVO_NO_RESET = 0;
constexpr uint8_t UVO_VM_RESET = 1;
constexpr uint8_t UVO_VF_RESET = 2;

int uvo_aq_add_lan_txq(uvo_hw* hw, uint8_t num_qgrps, void* qg_list, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_aq_dis_lan_txq(uvo_hw* hw, uint8_t num_qgrps, void* qg_list, uint16_t buf_size, uint8_t rst_src,
                       uint16_t vmvf_num, uvo_aq_desc** cd);
int uvo_aq_lan_txq_0c32(uvo_hw* hw, uint8_t timeout, bool flag1, bool flag2, bool flag3, bool flag4, uint8_t count,
                        uint32_t* blocked_tcs, void* buf, uint16_t buf_size, uint8_t* byte_out, uvo_aq_desc** cd);
int uvo_enable_lan_txq(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint16_t q_handle, uint8_t num_qgrps,
                       uvo_aqc_add_tx_qgrp* buf, uint16_t buf_size, uvo_aq_desc** cd);
int uvo_disable_lan_txqs(uvo_port_info* pi, uint16_t handle, uint8_t tc, uint8_t num_queues, const uint16_t* q_handles,
                         const uint16_t* q_ids, const uint32_t* q_teids, uint8_t rst_src, uint16_t vmvf_num,
                         uvo_aq_desc** cd);
int uvo_cfg_vsi_lan(uvo_port_info* pi, uint16_t handle, uint8_t tc_bitmap, const uint16_t* max_lanqs);
uvo_q_ctx* uvo_get_lan_q_ctx(uvo_hw* hw, uint16_t handle, uint8_t tc, uint16_t q_handle);

// ---- queue contexts ----

// One field of a context table: where it lies in the caller's source record, its size
// there, its width and its first bit in the context image. A width of 0 ends a table.
struct uvo_ctx_ele {
    uint16_t offset;
    uint16_t size_of;
    uint16_t width;
    uint16_t lsb;
};

// The four tables, and the sizes of their source records and images.
extern const uvo_ctx_ele* const uvo_tx_drbell_q_ctx_info;
extern const uvo_ctx_ele* const uvo_tx_cmpltnq_ctx_info;
extern const uvo_ctx_ele* const uvo_tlan_ctx_info;
extern const uvo_ctx_ele* const uvo_rlan_ctx_info;
constexpr size_t UVO_TX_DRBELL_Q_CTX_RECORD = 22;
constexpr size_t UVO_TX_CMPLTNQ_CTX_RECORD = 87;
constexpr size_t UVO_TLAN_CTX_RECORD = 49;
constexpr size_t UVO_RLAN_CTX_RECORD = 43;
constexpr size_t UVO_TX_DRBELL_Q_CTX_SIZE = 24;
constexpr size_t UVO_TX_CMPLTNQ_CTX_SIZE = 88;
constexpr size_t UVO_RXQ_CTX_SIZE = 32;
constexpr size_t UVO_RLAN_CTX_LAST_FIELD = 42;  // the receive record's last field, set before writing

int uvo_pack_ctx_fields(uvo_hw* hw, const void* source, uint8_t* image, const uvo_ctx_ele* table);
int uvo_unpack_ctx_fields(const uint8_t* image, void* destination, const uvo_ctx_ele* table);
int uvo_write_rxq_ctx(uvo_hw* hw, void* record, uint32_t queue);
int uvo_read_rxq_ctx(uvo_hw* hw, void* record, uint32_t queue);
int uvo_clear_rxq_ctx(uvo_hw* hw, uint32_t queue);
int uvo_write_tx_cmpltnq_ctx(uvo_hw* hw, const void* record, uint32_t queue);
int uvo_clear_tx_cmpltnq_ctx(uvo_hw* hw, uint32_t queue);
int uvo_write_tx_drbell_q_ctx(uvo_hw* hw, const void* record, uint32_t queue);
int uvo_clear_tx_drbell_q_ctx(uvo_hw* hw, uint32_t queue);

// ---- RSS ----
constexpr uint16_t UVO_AQC_GET_SET_RSS_KEY_DATA_SIZE = 52;
struct uvo_aq_get_set_rss_lut_params {
    uint16_t vsi_handle;
    uint16_t lut_size;
    uint8_t lut_type;  // 0-5 (3 and 4 unused)
    uint8_t* lut;
    uint8_t global_lut_id;
};
int uvo_aq_get_set_rss_key(uvo_hw* hw, uint16_t vsi_num, uint8_t* key, bool set);
int uvo_aq_get_rss_key(uvo_hw* hw, uint16_t handle, uint8_t* key);
int uvo_aq_set_rss_key(uvo_hw* hw, uint16_t handle, uint8_t* key);
int uvo_aq_get_set_rss_lut(uvo_hw* hw, uvo_aq_get_set_rss_lut_params* params, bool set);
int uvo_aq_get_rss_lut(uvo_hw* hw, uvo_aq_get_set_rss_lut_params* params);
int uvo_aq_set_rss_lut(uvo_hw* hw, uvo_aq_get_set_rss_lut_params* params);
int uvo_lut_size_to_type(uint16_t size);

// ---- counters ----
void uvo_stat_update40(uvo_hw* hw, uint32_t reg, bool prev_loaded, uint64_t* prev, uint64_t* total);
void uvo_stat_update32(uvo_hw* hw, uint32_t reg, bool prev_loaded, uint64_t* prev, uint64_t* total);
// totals[0] takes the low 16 bits, totals[1] the high 16 bits.
void uvo_vsi_counter_read_clear(uvo_hw* hw, uint16_t handle, bool read, uint64_t* totals);

// ---- scheduler views ----
void uvo_dump_sched_node(uvo_hw* hw, uvo_sched_node* node);
void uvo_dump_port_sched(uvo_port_info* pi);
int uvo_dump_sched_topology(uvo_port_info* pi);
