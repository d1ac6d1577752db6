// The fast path of the `mirka` layer: queue pairs and completion queues as software uses
// them without the control QP. Send and receive WQEs are written into the QP's rings in
// DMA memory, the doorbells rung, and completion entries read from a CQ ring, all with
// the valid-bit (polarity) protocol the protocol engine shares; the rings' counters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module5/mirka_defs.h"

// ---- a ring of counters: head, tail, size; size - 1 entries at most are in use ----
struct mirka_ring {
    uint32_t head;
    uint32_t tail;
    uint32_t size;
};
static_assert(sizeof(mirka_ring) == 12);

inline void mirka_ring_init(mirka_ring& ring, uint32_t size)
{
    ring.head = 0;
    ring.tail = 0;
    ring.size = size;
}
inline uint32_t mirka_ring_used(const mirka_ring& ring)
{
    return ring.size == 0 ? 0 : (ring.head + ring.size - ring.tail) % ring.size;
}
inline bool mirka_ring_full(const mirka_ring& ring) { return ring.size == 0 || mirka_ring_used(ring) == ring.size - 1; }
// One step of the head when the ring has room; false (and the head unmoved) when full.
inline bool mirka_ring_move_head(mirka_ring& ring)
{
    if (mirka_ring_full(ring)) {
        return false;
    }
    ring.head = (ring.head + 1) % ring.size;
    return true;
}
inline void mirka_ring_move_tail(mirka_ring& ring, uint32_t count = 1)
{
    if (ring.size != 0) {
        ring.tail = (ring.tail + count) % ring.size;
    }
}

// ---- records ----
struct mirka_uk_qp;
struct mirka_uk_cq;
struct mirka_uk_qp_init_info;
struct mirka_uk_cq_init_info;

// One 32-byte quantum of a send queue (and one RQ WQE unit): only addressed, never read
// directly (the ring is DMA memory).
struct mirka_qp_quanta {
    uint64_t elem[4];
};
static_assert(sizeof(mirka_qp_quanta) == 32);

constexpr uint32_t MIRKA_QP_WQE_MIN_SIZE = 32;
constexpr uint32_t MIRKA_QP_WQE_MAX_SIZE = 128;
constexpr uint32_t MIRKA_QP_MAX_FRAGS = 7;
constexpr uint32_t MIRKA_QP_MAX_INLINE = 112;
constexpr uint32_t MIRKA_QP_MAX_QUANTA = 16384;
constexpr uint32_t MIRKA_QP_MAX_TRANSFER = 0x7FC00000;
constexpr uint32_t MIRKA_CQ_MAX_SIZE = 0xFFFFF;
constexpr uint32_t MIRKA_CQE_SIZE = 32;
constexpr uint32_t MIRKA_CQE_SIZE_AVOID_CONFLICTS = 64;

// SQ op codes.
enum mirka_uk_op : uint8_t {
    MIRKA_OP_RDMA_WRITE = 0,
    MIRKA_OP_RDMA_READ = 1,
    MIRKA_OP_SEND = 3,
    MIRKA_OP_RECEIVE = 7,  // the op type of an RQ completion
    MIRKA_OP_BIND_MW = 8,
    MIRKA_OP_FAST_REGISTER = 9,
    MIRKA_OP_LOCAL_INVALIDATE = 10,
    MIRKA_OP_RDMA_READ_LOC_INV = 11,
    MIRKA_OP_NOP = 12,
};

struct mirka_uk_sge {
    uint64_t tag_off;
    uint32_t len;
    uint32_t stag;
};

struct mirka_post_send {
    mirka_uk_sge* sg_list;
    uint8_t num_sges;
};
struct mirka_rdma_write {
    mirka_uk_sge* lo_sg_list;
    uint8_t num_lo_sges;
    uint64_t rem_addr;
    uint32_t rem_stag;
};
struct mirka_rdma_read {
    mirka_uk_sge lo_addr;
    uint64_t rem_addr;
    uint32_t rem_stag;
};
struct mirka_inline_send {
    const void* data;
    uint32_t len;
};
struct mirka_inline_rdma_write {
    const void* data;
    uint32_t len;
    uint64_t rem_addr;
    uint32_t rem_stag;
};
struct mirka_inv_local_stag {
    uint32_t target_stag;
};
struct mirka_bind_window {
    uint32_t mr_stag;        // qword 1 bits 31:0
    uint64_t va;             // qword 2
    uint64_t bind_length;    // qword 0
    uint32_t mem_window_type;  // 1 sets header bit 53
    uint8_t ena_reads;       // header bit 50
    uint8_t ena_writes;      // header bit 51
    uint32_t mw_stag;        // qword 1 bits 63:32
};

struct mirka_uk_send_request {
    uint64_t wr_id;
    uint8_t op_type;
    uint8_t signaled;
    uint8_t read_fence;   // header bit 60
    uint8_t local_fence;  // header bit 61
    union {
        mirka_post_send send;
        mirka_rdma_write rdma_write;
        mirka_rdma_read rdma_read;
        mirka_inline_send inline_send;
        mirka_inline_rdma_write inline_rdma_write;
        mirka_inv_local_stag inv_local_stag;
        mirka_bind_window bind_window;
    } op;
};

struct mirka_uk_recv_request {
    uint64_t wr_id;
    mirka_uk_sge* sg_list;
    uint32_t num_sges;
};

struct mirka_uk_completion {
    uint64_t wr_id;
    mirka_uk_qp* qp_handle;
    uint32_t bytes_xfered;
    uint32_t tcp_seq_num;   // qword 0 bits 39:32
    uint32_t qp_id;         // qword 2 bits 49:32
    uint32_t imm_data;
    uint32_t comp_status;   // 0 success, 1 error
    uint16_t major_err;
    uint16_t minor_err;
    uint8_t op_type;
    uint8_t imm_valid;
    uint8_t push_dropped;   // qword 3 bit 51
    uint8_t error;
    uint8_t is_srq;
    uint8_t solicited_event;  // qword 3 bit 54
};
constexpr uint32_t MIRKA_COMPL_STATUS_SUCCESS = 0;
constexpr uint32_t MIRKA_COMPL_STATUS_ERROR = 1;

struct mirka_uk_qp_ops {
    void (*iw_qp_post_wr)(mirka_uk_qp* qp);
    void (*iw_qp_ring_push_db)(mirka_uk_qp* qp, uint32_t wqe_index);
    mirka_status (*iw_rdma_write)(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
    mirka_status (*iw_rdma_read)(mirka_uk_qp* qp, mirka_uk_send_request* request, bool inv_stag, bool post);
    mirka_status (*iw_send)(mirka_uk_qp* qp, mirka_uk_send_request* request, uint32_t header_value, bool post);
    mirka_status (*iw_inline_rdma_write)(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
    mirka_status (*iw_inline_send)(mirka_uk_qp* qp, mirka_uk_send_request* request, uint32_t header_value, bool post);
    mirka_status (*iw_stag_local_invalidate)(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
    mirka_status (*iw_mw_bind)(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
    mirka_status (*iw_post_receive)(mirka_uk_qp* qp, mirka_uk_recv_request* request);
};
using mirka_uk_nop_fn = mirka_status (*)(mirka_uk_qp* qp, uint64_t wr_id, bool signaled, bool post);

struct mirka_uk_cq_ops {
    mirka_status (*iw_cq_request_notification)(mirka_uk_cq* cq, uint32_t notify_type);
    mirka_status (*iw_cq_poll_completion)(mirka_uk_cq* cq, mirka_uk_completion* info, bool update_head);
    mirka_status (*iw_cq_post_entries)(mirka_uk_cq* cq, uint8_t count);
    mirka_status (*iw_cq_clean)(void* qp, mirka_uk_cq* cq);
};

struct mirka_uk_ops {
    mirka_status (*iwarp_cq_uk_init)(mirka_uk_cq* cq, mirka_uk_cq_init_info* info);
    mirka_status (*iwarp_qp_uk_init)(mirka_uk_qp* qp, mirka_uk_qp_init_info* info);
};

// The user-kernel part of the device.
struct mirka_uk_dev {
    uint32_t signature;
    mirka_uk_ops ops_uk;
};

struct mirka_uk_qp {
    uint32_t signature;
    mirka_qp_quanta* sq_base;
    mirka_qp_quanta* rq_base;
    void* wqe_alloc_reg;  // the WQE doorbell, written with the QP id
    uint64_t* sq_wrtrk_array;
    uint64_t* rq_wrid_array;
    void* shadow_area;    // qword 0 bits 13:0: the hardware's SQ head
    void* push_db;
    void* push_wqe;
    mirka_ring sq_ring;
    mirka_ring rq_ring;
    mirka_ring initial_ring;  // its head: the SQ head at the last doorbell
    uint32_t qp_id;
    uint32_t sq_size;
    uint32_t rq_size;
    mirka_uk_qp_ops ops;
    mirka_uk_nop_fn iw_post_nop;
    uint8_t swqe_polarity;
    uint8_t rwqe_polarity;
    uint8_t rq_wqe_size;       // the RQ WQE shift, 0 to 2
    uint8_t rq_wqe_size_multiplier;  // qwords per RQ WQE: 4, 8 or 16
    uint8_t max_sq_frag_cnt;
    uint8_t max_rq_frag_cnt;
};

struct mirka_uk_qp_init_info {
    mirka_qp_quanta* sq;
    mirka_qp_quanta* rq;
    void* wqe_alloc_reg;
    void* shadow_area;
    uint64_t* sq_wrtrk_array;
    uint64_t* rq_wrid_array;
    void* push_db;
    void* push_wqe;
    uint32_t qp_id;
    uint32_t sq_size;
    uint32_t rq_size;
    uint8_t max_sq_frag_cnt;
    uint8_t max_rq_frag_cnt;
};

struct mirka_uk_cq {
    uint32_t signature;
    uint8_t* cq_base;
    void* cqe_alloc_reg;  // the arm doorbell, written with the CQ id
    void* shadow_area;    // qword 0 the CQ head, qword 4 the arm word
    uint32_t cq_id;
    uint32_t cq_size;
    mirka_ring cq_ring;
    uint8_t polarity;
    uint8_t avoid_mem_cflct;
    mirka_uk_cq_ops ops;
};

struct mirka_uk_cq_init_info {
    void* cqe_alloc_reg;
    uint8_t* cq_base;
    void* shadow_area;
    uint32_t cq_size;
    uint32_t cq_id;
    uint8_t avoid_mem_cflct;
};

// ---- the device part and the initialisers ----
mirka_status mirka_uk_init_dev(mirka_uk_dev* dev);
mirka_status mirka_uk_qp_init(mirka_uk_qp* qp, mirka_uk_qp_init_info* info);
mirka_status mirka_uk_cq_init(mirka_uk_cq* cq, mirka_uk_cq_init_info* info);

// ---- QP operations ----
void mirka_uk_sq_doorbell(mirka_uk_qp* qp);
void mirka_uk_push_doorbell(mirka_uk_qp* qp, uint32_t wqe_index);
mirka_status mirka_uk_post_send(mirka_uk_qp* qp, mirka_uk_send_request* request, uint32_t header_value, bool post);
mirka_status mirka_uk_post_rdma_write(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
mirka_status mirka_uk_post_rdma_read(mirka_uk_qp* qp, mirka_uk_send_request* request, bool inv_stag, bool post);
mirka_status mirka_uk_post_inline_send(mirka_uk_qp* qp, mirka_uk_send_request* request, uint32_t header_value,
                                       bool post);
mirka_status mirka_uk_post_inline_rdma_write(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
mirka_status mirka_uk_post_invalidate(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
mirka_status mirka_uk_post_bind_mw(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post);
mirka_status mirka_uk_post_nop(mirka_uk_qp* qp, uint64_t wr_id, bool signaled, bool post);
mirka_status mirka_uk_post_recv(mirka_uk_qp* qp, mirka_uk_recv_request* request);

// ---- CQ operations ----
mirka_status mirka_uk_poll_cq(mirka_uk_cq* cq, mirka_uk_completion* info, bool update_head);
mirka_status mirka_uk_cq_arm(mirka_uk_cq* cq, uint32_t notify_type);
mirka_status mirka_uk_cq_advance_tail(mirka_uk_cq* cq, uint8_t count);
mirka_status mirka_uk_cq_forget_qp(void* qp, mirka_uk_cq* cq);

// ---- internals the control layer shares ----
mirka_qp_quanta* mirka_uk_sq_take(mirka_uk_qp* qp, uint32_t* wqe_index, uint32_t wqe_size);
mirka_qp_quanta* mirka_uk_rq_take(mirka_uk_qp* qp, uint32_t* wqe_index);
void mirka_uk_write_sge(void* wqe, uint32_t offset, const mirka_uk_sge* sge);
// Sizes in bytes, or -21 / -26 for a count or length out of range.
int32_t mirka_uk_sq_wqe_size(uint32_t frag_count);
int32_t mirka_uk_rq_wqe_size(uint32_t frag_count);
int32_t mirka_uk_inline_wqe_size(uint32_t length);
mirka_status mirka_uk_queue_shift(uint32_t size, uint32_t frag_count, uint8_t* shift);
