// The queues through which the protocol engine reports work: completion event queues
// naming a CQ with new completions, the asynchronous event queue, and the control CQ
// whose entries complete CQP requests; their initialisers, the entry formats, and the
// consumers that take an entry when its valid bit matches the queue's polarity.
#include "adapters/module5/mirka_type.h"

namespace {

constexpr uint32_t MAX_CEQ_ELEMENTS = 0x1FFFF;
constexpr uint32_t MAX_AEQ_ELEMENTS = 0x7FFFF;
constexpr uint32_t MAX_CCQ_ELEMENTS = 0xFFFFF;
constexpr uint32_t MAX_CCQ_CEQ_ID = 256;
constexpr uint32_t MAX_AEQ_REPOST = 255;
constexpr uint32_t AEQE_SIZE = 16;

// ---- the CCQ entry (qword 3) ----
constexpr uint64_t CCQE_MINOR_MASK = 0xFFFF;
constexpr uint32_t CCQE_MAJOR_SHIFT = 16;
constexpr uint32_t CCQE_WQE_INDEX_SHIFT = 32;
constexpr uint64_t CCQE_WQE_INDEX_MASK = 0x3FFF;
constexpr uint32_t CCQE_ERROR = 55;
constexpr uint32_t WQE_OP_SHIFT = 32;
constexpr uint64_t WQE_OP_MASK = 0x3F;

// ---- the CCQ's arm word ----
constexpr uint64_t ARM_KEEP_MASK = 0x3FFF | 1ull << 15;
constexpr uint64_t ARM_REQUEST = 1ull << 14;
constexpr uint32_t ARM_SEQ_SHIFT = 16;

bool Valid(uint64_t Word, uint8_t Polarity) { return ((Word >> 63) & 1) == Polarity; }

uint32_t PbleCount(const mirka_sc_dev* Dev)
{
    return Dev != nullptr && Dev->hmc_info != nullptr && Dev->hmc_info->hmc_obj != nullptr
               ? Dev->hmc_info->hmc_obj[MIRKA_HMC_IW_PBLE].cnt
               : 0;
}

// One step of a consumer index; the polarity flips when it wraps to 0.
void Consume(mirka_ring& Ring, uint8_t& Polarity)
{
    Ring.tail = (Ring.tail + 1) % Ring.size;
    if (Ring.tail == 0) {
        Polarity ^= 1;
    }
}

bool GoodCqp(const mirka_sc_cqp* Cqp)
{
    return Cqp != nullptr && Cqp->signature == MIRKA_QP_SIGNATURE && Cqp->sq_base != nullptr && mirka_dev_ok(Cqp->dev);
}

}  // namespace

// ======================================================================== initialisers

mirka_status mirka_sc_ceq_init(mirka_sc_ceq* ceq, mirka_ceq_init_info* info)
{
    if (info->elem_cnt < 1 || info->elem_cnt > MAX_CEQ_ELEMENTS) {
        return MIRKA_ERR_INVALID_SIZE;
    }
    if (info->ceq_id >= MIRKA_MAX_CEQS) {
        return MIRKA_ERR_INVALID_CEQ_ID;
    }
    if (info->virtual_map != 0 && info->first_pm_pbl_idx >= PbleCount(info->dev)) {
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    const bool mapped = info->virtual_map != 0;
    ceq->signature = MIRKA_CEQ_SIGNATURE;
    ceq->size = sizeof(*ceq);
    ceq->ceq_elem_pa = info->ceqe_pa;
    ceq->dev = info->dev;
    ceq->ceqe_base = info->ceqe_base;
    ceq->pbl_list = mapped ? info->pbl_list : nullptr;
    ceq->ceq_id = info->ceq_id;
    ceq->elem_cnt = info->elem_cnt;
    ceq->virtual_map = info->virtual_map;
    ceq->pbl_chunk_size = mapped ? info->pbl_chunk_size : 0;
    ceq->tph_en = info->tph_en;
    ceq->tph_val = info->tph_val;
    ceq->first_pm_pbl_idx = mapped ? info->first_pm_pbl_idx : 0;
    mirka_ring_init(ceq->ceq_ring, info->elem_cnt);
    ceq->polarity = 1;
    info->dev->ceq[info->ceq_id] = ceq;
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_aeq_init(mirka_sc_aeq* aeq, mirka_aeq_init_info* info)
{
    if (info->elem_cnt < 1 || info->elem_cnt > MAX_AEQ_ELEMENTS) {
        return MIRKA_ERR_INVALID_SIZE;
    }
    if (info->virtual_map != 0 && info->first_pm_pbl_idx >= PbleCount(info->dev)) {
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    const bool mapped = info->virtual_map != 0;
    aeq->signature = MIRKA_AEQ_SIGNATURE;
    aeq->size = sizeof(*aeq);
    aeq->aeq_elem_pa = info->aeq_elem_pa;
    aeq->dev = info->dev;
    aeq->aeqe_base = info->aeqe_base;
    aeq->pbl_list = mapped ? info->pbl_list : nullptr;
    aeq->elem_cnt = info->elem_cnt;
    aeq->virtual_map = info->virtual_map;
    aeq->pbl_chunk_size = mapped ? info->pbl_chunk_size : 0;
    aeq->first_pm_pbl_idx = mapped ? info->first_pm_pbl_idx : 0;
    mirka_ring_init(aeq->aeq_ring, info->elem_cnt);
    aeq->polarity = 1;
    info->dev->aeq = aeq;
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_ccq_init(mirka_sc_cq* ccq, mirka_ccq_init_info* info)
{
    if (info->num_elem < 1 || info->num_elem > MAX_CCQ_ELEMENTS) {
        return MIRKA_ERR_INVALID_SIZE;
    }
    if (info->ceq_id > MAX_CCQ_CEQ_ID) {
        return MIRKA_ERR_INVALID_CEQ_ID;
    }
    if (info->virtual_map != 0 && info->first_pm_pbl_idx >= PbleCount(info->dev)) {
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    ccq->cq_pa = info->cq_pa;
    ccq->shadow_area_pa = info->shadow_area_pa;
    ccq->dev = info->dev;
    ccq->cq_uk.signature = MIRKA_CQ_SIGNATURE;
    ccq->cq_uk.cq_base = info->cq_base;
    ccq->cq_uk.shadow_area = info->shadow_area;
    ccq->pbl_list = info->pbl_list;
    ccq->ceq_id = info->ceq_id;
    ccq->shadow_read_threshold = info->shadow_read_threshold;
    ccq->ceqe_mask = info->ceqe_mask;
    ccq->ceq_id_valid = info->ceq_id_valid;
    ccq->tph_en = info->tph_en;
    ccq->tph_val = info->tph_val;
    ccq->cq_uk.avoid_mem_cflct = info->avoid_mem_cflct;
    ccq->virtual_map = info->virtual_map;
    ccq->pbl_chunk_size = info->pbl_chunk_size;
    ccq->first_pm_pbl_idx = info->first_pm_pbl_idx;
    ccq->cq_uk.cq_id = 0;
    ccq->cq_uk.cq_size = info->num_elem;
    mirka_ring_init(ccq->cq_uk.cq_ring, info->num_elem);
    ccq->cq_uk.polarity = 1;
    ccq->cq_type = MIRKA_CQ_TYPE_CQP;
    info->dev->ccq = ccq;
    return MIRKA_SUCCESS;
}

// ======================================================================== consumers

void* mirka_sc_process_ceq(mirka_sc_dev* dev, mirka_sc_ceq* ceq)
{
    const uint64_t entry = mirka_get_qword(ceq->ceqe_base, ceq->ceq_ring.tail);
    if (!Valid(entry, ceq->polarity)) {
        return nullptr;
    }
    auto* cq = reinterpret_cast<mirka_sc_cq*>(entry << 1);
    if (cq == nullptr) {
        return nullptr;
    }
    // The chain from the CQ to its CQP is checked before the pointer is trusted; an entry
    // that fails is left where it is.
    if (cq->cq_uk.signature != MIRKA_CQ_SIGNATURE || !mirka_dev_ok(cq->dev) || !GoodCqp(cq->dev->cqp)) {
        return nullptr;
    }
    Consume(ceq->ceq_ring, ceq->polarity);
    mirka_wr32(dev->hw, mirka_reg(dev, MIRKA_CQ_ACK), cq->cq_uk.cq_id);
    return cq;
}

mirka_status mirka_sc_get_next_aeqe(mirka_sc_aeq* aeq, mirka_aeqe_info* info)
{
    const auto* entry = static_cast<const uint8_t*>(aeq->aeqe_base) + AEQE_SIZE * aeq->aeq_ring.tail;
    const uint64_t q0 = mirka_get_qword(entry, 0);
    const uint64_t q1 = mirka_get_qword(entry, 1);
    if (!Valid(q1, aeq->polarity)) {
        return MIRKA_ERR_QUEUE_EMPTY;
    }
    mirka_debug_buf(aeq->dev, MIRKA_DEBUG_MASK, "AEQ_ENTRY", entry, AEQE_SIZE);
    info->qp_cq_id = static_cast<uint32_t>(q1 & 0x3FFFF);
    info->ae_id = static_cast<uint16_t>((q1 >> 34) & 0xFFFF);
    info->tcp_state = static_cast<uint8_t>((q1 >> 57) & 0xF);
    info->iwarp_state = static_cast<uint8_t>((q1 >> 54) & 0x7);
    info->q2_data_written = static_cast<uint8_t>((q1 >> 61) & 0x3);
    info->overflow = static_cast<uint8_t>((q1 >> 33) & 0x1);
    const auto wqe_index = static_cast<uint16_t>((q1 >> 18) & 0x3FFF);
    info->qp = info->cq = info->sq = info->in_rdrsp = info->out_rdrsp = 0;
    switch ((q1 >> 50) & 0xF) {
    case 1:
    case 3:
        info->qp = 1;
        info->compl_ctx = q0;
        info->wqe_idx = wqe_index;
        break;
    case 2:
    case 6:
    case 10:
    case 14:
        info->cq = 1;
        info->compl_ctx = q0 << 1;  // a CQ's address; the WQE index is not the entry's
        break;
    case 5:
    case 7:
        info->qp = 1;
        info->sq = 1;
        info->compl_ctx = q0;
        info->wqe_idx = wqe_index;
        break;
    case 9:
    case 11:
        info->qp = 1;
        info->in_rdrsp = 1;
        info->compl_ctx = q0;
        info->wqe_idx = 0;
        break;
    case 13:
    case 15:
        info->qp = 1;
        info->out_rdrsp = 1;
        info->compl_ctx = q0;
        info->wqe_idx = 0;
        break;
    default:
        info->compl_ctx = 0;
        info->wqe_idx = 0;
        break;
    }
    Consume(aeq->aeq_ring, aeq->polarity);
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_repost_aeq_entries(mirka_sc_dev* dev, uint32_t count)
{
    if (count > MAX_AEQ_REPOST) {
        return MIRKA_ERR_INVALID_SIZE;
    }
    mirka_wr32(dev->hw, mirka_reg(dev, MIRKA_AEQ_ALLOC), count);
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_ccq_get_cqe_info(mirka_sc_cq* ccq, mirka_ccq_cqe_info* info)
{
    mirka_uk_cq& cq = ccq->cq_uk;
    const uint32_t stride = cq.avoid_mem_cflct != 0 ? MIRKA_CQE_SIZE_AVOID_CONFLICTS : MIRKA_CQE_SIZE;
    const uint8_t* entry = cq.cq_base + uint64_t{cq.cq_ring.head} * stride;
    const uint64_t q3 = mirka_get_qword(entry, 3);
    if (!Valid(q3, cq.polarity)) {
        return MIRKA_ERR_QUEUE_EMPTY;
    }
    auto* cqp = reinterpret_cast<mirka_sc_cqp*>(mirka_get_qword(entry, 1));
    if (!GoodCqp(cqp)) {
        return MIRKA_ERR_BAD_PTR;
    }
    const auto index = static_cast<uint32_t>((q3 >> CCQE_WQE_INDEX_SHIFT) & CCQE_WQE_INDEX_MASK);
    if (index >= cqp->sq_ring.size) {
        return MIRKA_ERR_BAD_PTR;  // a WQE the CQP's ring does not have: the entry is left
    }
    info->error = static_cast<uint8_t>((q3 >> CCQE_ERROR) & 1);
    info->min_err_code = static_cast<uint16_t>(q3 & CCQE_MINOR_MASK);
    if (info->error != 0) {
        info->maj_err_code = static_cast<uint16_t>(q3 >> CCQE_MAJOR_SHIFT);
    }
    info->scratch = cqp->scratch_array[index];
    info->op_ret_val = static_cast<uint32_t>(mirka_get_qword(entry, 2));
    info->op_code = static_cast<uint8_t>((mirka_get_qword(cqp->sq_base + index, 3) >> WQE_OP_SHIFT) & WQE_OP_MASK);
    info->cqp = cqp;
    mirka_status status = MIRKA_SUCCESS;
    if (mirka_ring_move_head(cq.cq_ring)) {
        if (cq.cq_ring.head == 0) {
            cq.polarity ^= 1;
        }
    } else {
        status = MIRKA_ERR_RING_FULL;
    }
    mirka_ring_move_tail(cq.cq_ring);
    mirka_set_qword(cq.shadow_area, 0, cq.cq_ring.head);
    mirka_ring_move_tail(cqp->sq_ring);
    return status;
}

void mirka_sc_ccq_arm(mirka_sc_cq* ccq)
{
    const uint64_t word = mirka_get_qword(ccq->cq_uk.shadow_area, 4);
    const uint64_t sequence = (((word >> ARM_SEQ_SHIFT) & 0x3) + 1) & 0x3;
    mirka_set_qword(ccq->cq_uk.shadow_area, 4, (word & ARM_KEEP_MASK) | ARM_REQUEST | sequence << ARM_SEQ_SHIFT);
    mirka_wr32(ccq->dev->hw, mirka_reg(ccq->dev, MIRKA_CQ_ARM), ccq->cq_uk.cq_id);
}
