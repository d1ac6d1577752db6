// The control-QP work requests: each builder checks its request before it takes a WQE,
// writes the body qwords that carry values, the header (op code and valid bit) last, and
// posts it when asked; the FPM, static-page and profile requests can wait on the tail
// register or on the control CQ.
#include "adapters/module5/mirka_type.h"

namespace {

// Builds control-QP work requests in host memory and hands them to the ring. A typical builder
// checks its ids, finds the CQP through the object's device, takes a cleared WQE with Take, fills
// body qwords and ends in Finish, which writes qword 3 and may post. Requests that can be waited
// for call Finish without posting and then PostAndWait, because the tail must be read before the
// post. The CQ builders share CqValues, so create, modify and destroy encode the same state alike.
// No lock is taken here, so callers must serialize use of one ring.
constexpr uint64_t Bit(bool On, uint32_t Position) { return On ? 1ull << Position : 0; }
// Masks before shifting, so an oversized value loses its high bits rather than spilling into
// neighbouring fields: Field(5, 0x3, 44) keeps 1 and sets bit 44 alone. The 64-bit parameter keeps
// shifts of 32 and more valid for narrow arguments.
constexpr uint64_t Field(uint64_t Value, uint64_t Mask, uint32_t Shift) { return (Value & Mask) << Shift; }

// The op code sits from bit 32 of the header; the flags the builders add start at bit 42, above
// it, and ids stay below it.
constexpr uint32_t HDR_OP_SHIFT = 32;
constexpr uint32_t HDR_VALID = 63;
// Tells a memory region from a memory window in the STag requests; alloc and dealloc use one op
// code for both kinds.
constexpr uint32_t HDR_STAG_MR = 43;
// 46 bits, so a length ends at bit 45 and cannot reach the PD id that shares its qword from bit
// 48.
constexpr uint64_t LENGTH_MASK = (1ull << 46) - 1;
// 24 bits. Shifted left by 8, an index fills bits 8 to 31 and leaves the low byte for the key.
constexpr uint64_t STAG_INDEX_MASK = 0xFFFFFF;
// The largest 17-bit value. CqHeader does not mask the id, so this check is what keeps it out of
// the fields above.
constexpr uint32_t MAX_CQ_ID = 0x1FFFF;
constexpr uint32_t MAX_CEQ_ID = 256;
// The largest 18-bit value; QpHeader puts the id in unmasked and relies on this range.
constexpr uint32_t MAX_QP_ID = 0x3FFFF;
constexpr uint32_t MAX_VF_INDEX = 126;
// The try counts apply to waits on the tail register; a wait on the control CQ is not given them.
constexpr uint32_t FPM_POLL_TRIES = 100000;
constexpr uint32_t STATIC_PAGES_POLL_TRIES = 1000;
constexpr uint32_t PROFILE_POLL_TRIES = 1000000;
constexpr uint32_t CCQ_DESTROY_POLL_TRIES = 1000;

// A MAC address as one 48-bit value, byte 0 highest.
uint64_t MacValue(const uint8_t (&Mac)[6])
{
    uint64_t value = 0;
    for (uint8_t byte : Mac) {
        // The shift binds before the OR, so each byte pushes the earlier ones up: 0x02 then 0x1A
        // gives 0x021A.
        value = value << 8 | byte;
    }
    return value;
}

// A null device yields a null CQP, which Take turns into a null WQE, so builders need no separate
// check for it.
mirka_sc_cqp* CqpOf(const mirka_sc_dev* Dev) { return Dev != nullptr ? Dev->cqp : nullptr; }
// Follows the QP's protection domain to its device. A missing domain is tolerated, but the QP
// pointer itself must be valid.
mirka_sc_cqp* CqpOf(const mirka_sc_qp* Qp) { return Qp->pd != nullptr ? CqpOf(Qp->pd->dev) : nullptr; }

// A cleared WQE of the ring, or null (the builder answers -51).
void* Take(mirka_sc_cqp* Cqp, uint64_t Scratch)
{
    // A missing CQP is reported like a full ring, so the ring-full status can also mean that the
    // object has no device or the device no CQP.
    return Cqp != nullptr ? mirka_sc_cqp_get_next_send_wqe(Cqp, Scratch) : nullptr;
}

// The header last, with the op code and the valid bit; then the dump and the post.
mirka_status Finish(mirka_sc_cqp* Cqp, void* Wqe, uint8_t Op, uint64_t Header, const char* Caption, bool Post)
{
    // The valid bit follows the ring's polarity and is therefore written as 0 on some passes and 1
    // on others. It must be read from the CQP after the WQE is taken, as here, not remembered from
    // an earlier request.
    mirka_set_qword(Wqe, 3, Header | uint64_t{Op} << HDR_OP_SHIFT | Bit(Cqp->polarity != 0, HDR_VALID));
    mirka_debug_buf(Cqp->dev, MIRKA_DEBUG_MASK, Caption, Wqe, MIRKA_CQP_WQE_SIZE);
    // Without Post the WQE stays filled in the ring, and the caller has to post it later.
    return Post ? mirka_sc_cqp_post_sq(Cqp) : MIRKA_SUCCESS;
}

// The register's place is looked up per device, so the CQP must already have its dev set.
uint32_t TailRegister(mirka_sc_cqp* Cqp) { return mirka_rd32(Cqp->dev->hw, mirka_reg(Cqp->dev, MIRKA_CQP_TAIL)); }

// The waiting requests: the tail read before posting (an error there stops them unposted),
// then a wait on the tail register or the control CQ.
enum class Wait { None, Registers, Completion };
// Expects a WQE already finished but not posted. A tail error is reported even when Post is false;
// otherwise an unposted request returns success without waiting, as nothing would complete.
mirka_status PostAndWait(mirka_sc_cqp* Cqp, bool Post, Wait How, uint32_t Tries, uint8_t Op)
{
    // This value is the starting point for the register wait. Read after the post, it might
    // already include this request's completion, and the wait would look for a further move.
    const uint32_t tail = TailRegister(Cqp);
    if ((tail & MIRKA_CQP_TAIL_ERROR) != 0) {
        return MIRKA_ERR_CQP_COMPL_ERROR;
    }
    if (!Post) {
        return MIRKA_SUCCESS;
    }
    mirka_sc_cqp_post_sq(Cqp);
    switch (How) {
    case Wait::Registers:
        // Flag bits are stripped so that the poll receives the bare tail position.
        return mirka_cqp_poll_registers(Cqp, tail & MIRKA_CQP_TAIL_MASK, Tries);
    case Wait::Completion:
        // Waits for a completion of this op code; the null argument means the completion's details
        // are not wanted.
        return mirka_sc_poll_for_cqp_op_done(Cqp, Op, nullptr);
    default:
        // Wait::None ends here: the request has been posted, but its outcome is not known yet.
        return MIRKA_SUCCESS;
    }
}

// The CQ create and modify WQE body and header, from the values they carry.
struct CqValues {
    uint32_t size;
    uint32_t shadow_read_threshold;
    // Written to the WQE only when virtual_map is 0; otherwise the queue is described by
    // first_pm_pbl_idx.
    uint64_t cq_pa;
    uint8_t virtual_map;
    // Two bits in the header, so larger values are cut.
    uint8_t pbl_chunk_size;
    uint32_t first_pm_pbl_idx;
    // When 0, the header leaves ceq_id out altogether, whatever value it holds.
    uint8_t ceq_id_valid;
    uint32_t ceq_id;
    // CqHeader does not read this; it takes the overflow choice as an argument, so create can use
    // its caller's flag and destroy can pass false.
    uint8_t check_overflow;
};
// Takes a copy of the CQ's current state, which mirka_sc_cq_modify can overlay with its changes
// before storing them back.
CqValues ValuesOf(const mirka_sc_cq* Cq)
{
    // The values are matched by position, so a field added to or moved in CqValues needs the same
    // change here.
    return {Cq->cq_uk.cq_size, Cq->shadow_read_threshold, Cq->cq_pa,    Cq->virtual_map,   Cq->pbl_chunk_size,
            Cq->first_pm_pbl_idx, Cq->ceq_id_valid,        Cq->ceq_id, Cq->check_overflow};
}

// Values a modify can change come from V, the fixed ones from the CQ. Qword 3 is left alone
// because Finish writes the header there.
void WriteCqBody(void* Wqe, const mirka_sc_cq* Cq, const CqValues& V)
{
    mirka_set_qword(Wqe, 0, V.size);
    // The CQ's own address serves as its context value, halved. Bit 0 of an aligned address is
    // zero, so nothing is lost: 0x1000 becomes 0x800.
    mirka_set_qword(Wqe, 1, reinterpret_cast<uint64_t>(Cq) >> 1);
    mirka_set_qword(Wqe, 2, Field(V.shadow_read_threshold, 0x3FFFF, 0));
    // Qwords 4 and 6 exclude each other: a contiguous queue gives its physical address here, a
    // mapped one its first PBL index below, and the unused one is 0.
    mirka_set_qword(Wqe, 4, V.virtual_map != 0 ? 0 : V.cq_pa);
    mirka_set_qword(Wqe, 5, Cq->shadow_area_pa);
    mirka_set_qword(Wqe, 6, V.virtual_map != 0 ? V.first_pm_pbl_idx : 0);
    mirka_set_qword(Wqe, 7, Cq->tph_val);
}

uint64_t CqHeader(const mirka_sc_cq* Cq, const CqValues& V, bool Overflow)
{
    // With CQ id 5, chunk size 1, a virtual map and nothing else set, the result is 5 plus bits 44
    // and 47, or 0x900000000005. Finish adds the op code and the valid bit.
    return uint64_t{Cq->cq_uk.cq_id} | (V.ceq_id_valid != 0 ? Field(V.ceq_id, 0x7F, 24) : 0) |
           Field(V.pbl_chunk_size, 0x3, 44) | Bit(Overflow, 46) | Bit(V.virtual_map != 0, 47) |
           Bit(Cq->ceqe_mask != 0, 48) | Bit(V.ceq_id_valid != 0, 49) | Bit(Cq->tph_en != 0, 60) |
           Bit(Cq->cq_uk.avoid_mem_cflct != 0, 61);
}

// Common part of the ordinary CQ and control CQ creation. The id range checks belong to
// mirka_sc_cq_create and are made before this call.
mirka_status CreateCq(mirka_sc_cq* Cq, uint64_t Scratch, bool CheckOverflow, bool Post, const char* Caption)
{
    mirka_sc_cqp* cqp = CqpOf(Cq->dev);
    void* wqe = Take(cqp, Scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    const CqValues values = ValuesOf(Cq);
    WriteCqBody(wqe, Cq, values);
    return Finish(cqp, wqe, MIRKA_CQP_OP_CREATE_CQ, CqHeader(Cq, values, CheckOverflow), Caption, Post);
}

// Any missing link gives 0, and since callers reject an index at or above the count, every index
// is then refused. With a count of 512, indexes 0 to 511 pass.
uint32_t PbleCount(const mirka_sc_dev* Dev)
{
    return Dev != nullptr && Dev->hmc_info != nullptr && Dev->hmc_info->hmc_obj != nullptr
               ? Dev->hmc_info->hmc_obj[MIRKA_HMC_IW_PBLE].cnt
               : 0;
}

// The header part that create and modify have in common; each ORs its own flags on top.
uint64_t QpHeader(const mirka_sc_qp* Qp)
{
    return uint64_t{Qp->qp_uk.qp_id} | Bit(Qp->virtual_map != 0, 45) | Field(Qp->qp_type, 0x3, 48);
}

// True when bit 2 or bit 3 is set: rights 0x5 give true, 0x3 give false.
bool RemoteRights(uint32_t Rights) { return (Rights & 0xC) != 0; }

// Puts two neighbouring words into one qword, the earlier one high. For words 1, 2, 3, 4, First 0
// gives 0x100000002 and First 2 gives 0x300000004. First may be at most 2, since the next word is
// read too.
uint64_t IpWords(const uint32_t (&Address)[4], uint32_t First) { return uint64_t{Address[First]} << 32 | Address[First + 1]; }

}  // namespace

// ======================================================================== QPs

mirka_status mirka_sc_qp_create(mirka_sc_qp* qp, mirka_create_qp_info* info, uint64_t scratch, bool post)
{
    // Id 0 is refused as well as ids above the maximum. The check precedes Take so that a bad id
    // uses up no ring slot.
    if (qp->qp_uk.qp_id < 1 || qp->qp_uk.qp_id > MAX_QP_ID) {
        return MIRKA_ERR_INVALID_QP_ID;
    }
    mirka_sc_cqp* cqp = CqpOf(qp);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, qp->hw_host_ctx_pa);
    mirka_set_qword(wqe, 5, qp->shadow_area_pa);
    // The next state takes bits 60 to 62, directly below the valid bit; its mask keeps it from
    // changing that bit.
    const uint64_t header = QpHeader(qp) | Bit(info->ord_valid != 0, 42) | Bit(info->tcp_ctx_valid != 0, 43) |
                            Bit(info->cq_num_valid != 0, 47) | Bit(info->arp_cache_idx_valid != 0, 53) |
                            Bit(info->static_rsrc != 0, 59) | Field(info->next_iwarp_state, 0x7, 60);
    return Finish(cqp, wqe, MIRKA_CQP_OP_CREATE_QP, header, "QP_CREATE WQE", post);
}

// Tells the device which parts of the QP context to take over through the valid flags; the context
// itself is passed by address, so it must be filled in before the post.
mirka_status mirka_sc_qp_modify(mirka_sc_qp* qp, mirka_modify_qp_info* info, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(qp);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // The MSS and the terminate length are written on every modify; for the MSS, the mss_change
    // flag in the header says that it is a change.
    mirka_set_qword(wqe, 1, Field(info->new_mss, 0x3FFF, 32) | Field(info->termlen, 0xF, 48));
    mirka_set_qword(wqe, 2, qp->hw_host_ctx_pa);
    mirka_set_qword(wqe, 5, qp->shadow_area_pa);
    uint64_t header = QpHeader(qp) | Field(info->next_iwarp_state, 0x7, 60) | Bit(info->ord_valid != 0, 42) |
                      Bit(info->tcp_ctx_valid != 0, 43) | Bit(info->cached_var_valid != 0, 44) |
                      Bit(info->mss_change != 0, 46) | Bit(info->cq_num_valid != 0, 47) |
                      Bit(info->force_loopback != 0, 52) | Bit(info->arp_cache_idx_valid != 0, 53) |
                      Bit(info->dont_send_term != 0, 55) | Bit(info->remove_hash_idx != 0, 58) |
                      Bit(info->reset_tcp_conn != 0, 59);
    if (info->next_iwarp_state == MIRKA_QP_STATE_TERMINATE) {
        // Two bits: a larger value would run into the flags, the state and the valid bit.
        header |= Field(info->termination + (info->term_add_two != 0 ? 2u : 0u), 0x3, 56);
    }
    return Finish(cqp, wqe, MIRKA_CQP_OP_MODIFY_QP, header, "QP_MODIFY WQE", post);
}

// Unlike create and modify, the header has no virtual-map bit, so it is built here and not by
// QpHeader.
mirka_status mirka_sc_qp_destroy(mirka_sc_qp* qp, uint64_t scratch, bool remove_hash_idx, bool ignore_mw_bnd,
                                 bool post)
{
    mirka_sc_cqp* cqp = CqpOf(qp);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, qp->hw_host_ctx_pa);
    mirka_set_qword(wqe, 5, qp->shadow_area_pa);
    // Flag positions depend on the op code: the remove-hash flag is bit 55 here but bit 58 in
    // modify, where bit 55 means not to send a terminate. Positions cannot be copied between
    // builders.
    const uint64_t header = uint64_t{qp->qp_uk.qp_id} | Field(qp->qp_type, 0x3, 48) | Bit(ignore_mw_bnd, 54) |
                            Bit(remove_hash_idx, 55);
    return Finish(cqp, wqe, MIRKA_CQP_OP_DESTROY_QP, header, "QP_DESTROY WQE", post);
}

mirka_status mirka_sc_qp_flush_wqes(mirka_sc_qp* qp, mirka_qp_flush_info* info, uint64_t scratch, bool post)
{
    // Each queue is flushed once: the QP's own flag records it, and nothing in this function
    // clears it. If both queues are asked for and flush_sq is already 1, only the receive queue
    // goes into this request.
    const bool flush_sq = info->sq != 0 && qp->flush_sq == 0;
    const bool flush_rq = info->rq != 0 && qp->flush_rq == 0;
    if (flush_sq) {
        qp->flush_sq = 1;
    }
    if (flush_rq) {
        qp->flush_rq = 1;
    }
    // With no queue left to flush, the call succeeds without taking a WQE.
    if (!flush_sq && !flush_rq) {
        return MIRKA_SUCCESS;
    }
    mirka_sc_cqp* cqp = CqpOf(qp);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    uint64_t codes = 0;
    // Caller-chosen codes are filled in only for the queues this request flushes. The receive
    // codes take the low half and the send codes the high half: receive minor 1 and major 2 give
    // 0x20001.
    if (info->userflushcode != 0) {
        if (flush_rq) {
            codes |= uint64_t{info->rq_minor_code} | uint64_t{info->rq_major_code} << 16;
        }
        if (flush_sq) {
            codes |= uint64_t{info->sq_minor_code} << 32 | uint64_t{info->sq_major_code} << 48;
        }
    }
    mirka_set_qword(wqe, 2, codes);
    // The event code takes the low 16 bits and its source the four above; both matter only with
    // bit 59 of the header set.
    mirka_set_qword(wqe, 1, info->generate_ae != 0 ? uint64_t{info->ae_code} | Field(info->ae_source, 0xF, 16) : 0);
    // Bits 61 and 62 use the filtered flags, not the caller's wishes, so a queue flushed earlier
    // is not named again.
    const uint64_t header = uint64_t{qp->qp_uk.qp_id} | Bit(info->generate_ae != 0, 59) |
                            Bit(info->userflushcode != 0, 60) | Bit(flush_sq, 61) | Bit(flush_rq, 62);
    return Finish(cqp, wqe, MIRKA_CQP_OP_FLUSH_WQES, header, "QP_FLUSH WQE", post);
}

// Works from a QP id in the info rather than a QP object, which is why the CQP is found through
// the device.
mirka_status mirka_sc_qp_upload_context(mirka_sc_dev* dev, mirka_upload_context_info* info, uint64_t scratch,
                                        bool post)
{
    mirka_sc_cqp* cqp = CqpOf(dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, info->buf_pa);
    // The id is masked to 18 bits, not range-checked, so the caller must pass a valid one.
    const uint64_t header = Field(info->qp_id, 0x3FFFF, 0) | Field(info->qp_type, 0xF, 48) |
                            Bit(info->raw_format != 0, 61) | Bit(info->freeze_qp != 0, 62);
    return Finish(cqp, wqe, MIRKA_CQP_OP_UPLOAD_CONTEXT, header, "QP_UPLOAD_CTX WQE", post);
}

// Needs no body: the QP id in the header says it all. There is no post choice; the request goes
// out at once.
mirka_status mirka_sc_suspend_qp(mirka_sc_cqp* cqp, mirka_sc_qp* qp, uint64_t scratch)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    return Finish(cqp, wqe, MIRKA_CQP_OP_SUSPEND_QP, Field(qp->qp_uk.qp_id, 0x3FFFF, 0), "SUSPEND_QP WQE", true);
}

mirka_status mirka_sc_resume_qp(mirka_sc_cqp* cqp, mirka_sc_qp* qp, uint64_t scratch)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // Resume also passes the QP's queue-set handle, which suspend does not need, so qs_handle must
    // be current before this call.
    mirka_set_qword(wqe, 2, qp->qs_handle);
    return Finish(cqp, wqe, MIRKA_CQP_OP_RESUME_QP, Field(qp->qp_uk.qp_id, 0x3FFFF, 0), "RESUME_QP WQE", true);
}

// ======================================================================== CQs

mirka_status mirka_sc_cq_create(mirka_sc_cq* cq, uint64_t scratch, bool check_overflow, bool post)
{
    if (cq->cq_uk.cq_id > MAX_CQ_ID) {
        return MIRKA_ERR_INVALID_CQ_ID;
    }
    // Checked whether or not ceq_id_valid is set, so an unused ceq_id must still be within range.
    if (cq->ceq_id > MAX_CEQ_ID) {
        return MIRKA_ERR_INVALID_CEQ_ID;
    }
    return CreateCq(cq, scratch, check_overflow, post, "CQ_CREATE WQE");
}

// Creates the control CQ and, on success, changes how the CQP handles its SD updates. When
// posting, it waits for the creation to finish before making that change.
mirka_status mirka_sc_ccq_create(mirka_sc_cq* ccq, uint64_t scratch, bool check_overflow, bool post)
{
    mirka_status status = CreateCq(ccq, scratch, check_overflow, post, "CCQ_CREATE WQE");
    // The wait is skipped for an unposted request, which could not complete.
    if (status == MIRKA_SUCCESS && post) {
        status = mirka_sc_ccq_create_done(ccq);
    }
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    // From here SD updates go through CQP commands, which is why it comes last: a failed creation
    // leaves the previous handler in place. The chain to the CQP is known to be set, as CreateCq
    // would otherwise have failed.
    ccq->dev->cqp->process_cqp_sds = mirka_cqp_sds_cmd;
    return MIRKA_SUCCESS;
}

// Overlays the requested changes on the CQ's current state, stores the result in the CQ and sends
// it whole. The checks and Take come first, so a refused request leaves the CQ as it was.
mirka_status mirka_sc_cq_modify(mirka_sc_cq* cq, mirka_modify_cq_info* info, uint64_t scratch, bool post)
{
    if (info->ceq_valid != 0 && info->ceq_id > MAX_CEQ_ID) {
        return MIRKA_ERR_INVALID_CEQ_ID;
    }
    // The index is used only for a resize to a mapped queue. With 512 PBLEs, index 511 passes and
    // 512 is refused.
    if (info->cq_resize != 0 && info->virtual_map != 0 && info->first_pm_pbl_idx >= PbleCount(cq->dev)) {
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    mirka_sc_cqp* cqp = CqpOf(cq->dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // These three are taken over even without a resize, so the caller must fill them with the
    // current values when the memory does not change.
    cq->pbl_list = info->pbl_list;
    cq->cq_pa = info->cq_pa;
    cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
    // Has to follow the assignments above; an earlier copy would put the old queue address into
    // the WQE.
    CqValues values = ValuesOf(cq);
    const bool resize = info->cq_resize != 0;
    if (resize) {
        values.size = info->cq_size;
    }
    if (info->ceq_change != 0) {
        values.ceq_id_valid = info->ceq_valid;
        // Detaching from a CEQ also zeroes the id, so no stale number is kept in the CQ.
        values.ceq_id = info->ceq_valid != 0 ? info->ceq_id : 0;
    } else if (values.ceq_id_valid == 0) {
        values.ceq_id = 0;
    }
    if (resize) {
        // On a resize the mapping comes from the request, and the PBL fields are zeroed for a
        // contiguous queue.
        values.virtual_map = info->virtual_map;
        values.pbl_chunk_size = info->virtual_map != 0 ? info->pbl_chunk_size : 0;
        values.first_pm_pbl_idx = info->virtual_map != 0 ? info->first_pm_pbl_idx : 0;
    } else if (values.virtual_map == 0) {
        // Without a resize the mapping stays, but for a contiguous queue the index just copied
        // from the request must not survive.
        values.pbl_chunk_size = 0;
        values.first_pm_pbl_idx = 0;
    }
    if (info->check_overflow_change != 0) {
        values.check_overflow = info->check_overflow;
    }
    values.shadow_read_threshold = info->shadow_read_threshold;
    // Written back so that a later modify or destroy describes the queue as it now is. This
    // happens when the request is built, whether or not it is posted.
    cq->cq_uk.cq_size = values.size;
    cq->ceq_id_valid = values.ceq_id_valid;
    cq->ceq_id = values.ceq_id;
    cq->virtual_map = values.virtual_map;
    cq->pbl_chunk_size = values.pbl_chunk_size;
    cq->first_pm_pbl_idx = values.first_pm_pbl_idx;
    cq->check_overflow = values.check_overflow;
    WriteCqBody(wqe, cq, values);
    // Bit 43 marks the size and mapping as new; without it the same fields merely repeat the
    // current state.
    return Finish(cqp, wqe, MIRKA_CQP_OP_MODIFY_CQ, CqHeader(cq, values, values.check_overflow != 0) | Bit(resize, 43),
                  "CQ_MODIFY WQE", post);
}

// Leaves out the queue's address and read threshold; those qwords stay zero because the WQE was
// cleared when taken.
mirka_status mirka_sc_cq_destroy(mirka_sc_cq* cq, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(cq->dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    const CqValues values = ValuesOf(cq);
    mirka_set_qword(wqe, 0, values.size);
    mirka_set_qword(wqe, 1, reinterpret_cast<uint64_t>(cq) >> 1);
    mirka_set_qword(wqe, 5, cq->shadow_area_pa);
    mirka_set_qword(wqe, 6, values.virtual_map != 0 ? values.first_pm_pbl_idx : 0);
    // Overflow checking is passed as false whatever the CQ has stored.
    return Finish(cqp, wqe, MIRKA_CQP_OP_DESTROY_CQ, CqHeader(cq, values, false), "CQ_DESTROY WQE", post);
}

// Builds its own header instead of using CqHeader, as it carries no mapping fields or overflow
// bit. Returns only after the wait when it posts.
mirka_status mirka_sc_ccq_destroy(mirka_sc_cq* ccq, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(ccq->dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 0, ccq->cq_uk.cq_size);
    mirka_set_qword(wqe, 1, reinterpret_cast<uint64_t>(ccq) >> 1);
    mirka_set_qword(wqe, 5, ccq->shadow_area_pa);
    const uint64_t header = uint64_t{ccq->cq_uk.cq_id} |
                            (ccq->ceq_id_valid != 0 ? Field(ccq->ceq_id, 0x7F, 24) : 0) |
                            Bit(ccq->ceqe_mask != 0, 48) | Bit(ccq->ceq_id_valid != 0, 49) |
                            Bit(ccq->tph_en != 0, 60) | Bit(ccq->cq_uk.avoid_mem_cflct != 0, 61);
    // Not posted here, because PostAndWait must read the tail first.
    Finish(cqp, wqe, MIRKA_CQP_OP_DESTROY_CQ, header, "CCQ_DESTROY WQE", false);
    // The CCQ's own destroy completes on no CQ: only the tail register tells.
    return PostAndWait(cqp, post, Wait::Registers, CCQ_DESTROY_POLL_TRIES, MIRKA_CQP_OP_DESTROY_CQ);
}

// ======================================================================== event queues

mirka_status mirka_sc_ceq_create(mirka_sc_ceq* ceq, uint64_t scratch, bool post)
{
    // The owning device comes from the CEQ itself and must be set before creation; otherwise the
    // call ends as ring full.
    mirka_sc_cqp* cqp = CqpOf(ceq->dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, ceq->elem_cnt);
    // As for CQs, a contiguous queue gives its address here and a mapped one its PBL index in
    // qword 6, never both.
    mirka_set_qword(wqe, 4, ceq->virtual_map != 0 ? 0 : ceq->ceq_elem_pa);
    mirka_set_qword(wqe, 6, ceq->virtual_map != 0 ? ceq->first_pm_pbl_idx : 0);
    mirka_set_qword(wqe, 7, ceq->tph_val);
    // The CEQ id is put in unmasked, so the caller must have kept it in range.
    const uint64_t header = uint64_t{ceq->ceq_id} | Field(ceq->pbl_chunk_size, 0x3, 44) |
                            Bit(ceq->virtual_map != 0, 47) | Bit(ceq->tph_en != 0, 60);
    return Finish(cqp, wqe, MIRKA_CQP_OP_CREATE_CEQ, header, "CEQ_CREATE WQE", post);
}

// Repeats the count and mapping given at creation, without the element address, so the structure
// must stay intact until this request is built.
mirka_status mirka_sc_ceq_destroy(mirka_sc_ceq* ceq, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(ceq->dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, ceq->elem_cnt);
    mirka_set_qword(wqe, 6, ceq->first_pm_pbl_idx);
    const uint64_t header = uint64_t{ceq->ceq_id} | Field(ceq->pbl_chunk_size, 0x3, 44) |
                            Bit(ceq->virtual_map != 0, 47) | Bit(ceq->tph_en != 0, 60);
    return Finish(cqp, wqe, MIRKA_CQP_OP_DESTROY_CEQ, header, "CEQ_DESTROY WQE", post);
}

// Follows the CEQ layout, but the header carries no queue id and no TPH fields.
mirka_status mirka_sc_aeq_create(mirka_sc_aeq* aeq, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(aeq->dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, aeq->elem_cnt);
    mirka_set_qword(wqe, 4, aeq->virtual_map != 0 ? 0 : aeq->aeq_elem_pa);
    mirka_set_qword(wqe, 6, aeq->virtual_map != 0 ? aeq->first_pm_pbl_idx : 0);
    const uint64_t header = Field(aeq->pbl_chunk_size, 0x3, 44) | Bit(aeq->virtual_map != 0, 47);
    return Finish(cqp, wqe, MIRKA_CQP_OP_CREATE_AEQ, header, "AEQ_CREATE WQE", post);
}

// Sends the mapping fields as stored; the element address is not needed to destroy the queue.
mirka_status mirka_sc_aeq_destroy(mirka_sc_aeq* aeq, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(aeq->dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, aeq->elem_cnt);
    mirka_set_qword(wqe, 6, aeq->first_pm_pbl_idx);
    const uint64_t header = Field(aeq->pbl_chunk_size, 0x3, 44) | Bit(aeq->virtual_map != 0, 47);
    return Finish(cqp, wqe, MIRKA_CQP_OP_DESTROY_AEQ, header, "AEQ_DESTROY WQE", post);
}

// ======================================================================== memory registration

mirka_status mirka_sc_alloc_stag(mirka_sc_dev* dev, mirka_allocate_stag_info* info, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // Length and PD id share the qword: length 0x1000 in PD 3 gives 0x0003000000001000.
    mirka_set_qword(wqe, 1, (info->total_len & LENGTH_MASK) | Field(info->pd_id, 0x7FFF, 48));
    // The low byte, where a key would go, stays 0 in this request.
    mirka_set_qword(wqe, 2, Field(info->stag_idx, STAG_INDEX_MASK, 8));
    mirka_set_qword(wqe, 5, Field(info->hmc_fcn_index, 0x3F, 0));
    // Remote access is the caller's explicit flag here, whereas the registrations below derive it
    // from the rights.
    const uint64_t header = Field(info->chunk_size, 0x3, 44) | Field(info->page_size, 0x1, 46) |
                            Field(info->access_rights, 0x1F, 48) | Bit(info->remote_access != 0, 53) |
                            Bit(info->use_hmc_fcn_index != 0, 60) | Bit(info->use_pf_rid != 0, 61) |
                            Bit(true, HDR_STAG_MR);
    return Finish(cqp, wqe, MIRKA_CQP_OP_ALLOC_STAG, header, "ALLOC_STAG WQE", post);
}

// Allocates a memory window with the op code that mirka_sc_alloc_stag uses for regions; the clear
// HDR_STAG_MR bit is the difference, so the header passed on is 0.
mirka_status mirka_sc_mw_alloc(mirka_sc_dev* dev, uint64_t scratch, uint32_t mw_stag_index, uint16_t pd_id, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 1, Field(pd_id, 0x7FFF, 48));
    mirka_set_qword(wqe, 2, Field(mw_stag_index, STAG_INDEX_MASK, 8));
    return Finish(cqp, wqe, MIRKA_CQP_OP_ALLOC_STAG, 0, "MW_ALLOC WQE", post);
}

mirka_status mirka_sc_mr_reg_non_shared(mirka_sc_dev* dev, mirka_reg_ns_stag_info* info, uint64_t scratch, bool post)
{
    // A nonzero chunk size means that the region is described by PBLEs, so only then is the index
    // checked. A device without HMC information has a count of 0 and fails here.
    if (info->chunk_size != 0 && info->first_pm_pbl_index >= PbleCount(dev)) {
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    mirka_sc_cqp* cqp = CqpOf(dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    const bool virtual_address = info->addr_type == MIRKA_ADDR_TYPE_VA_BASED;
    const bool paged = info->chunk_size != 0;
    // A region addressed by virtual address passes that address; otherwise the offset of its first
    // byte is passed.
    mirka_set_qword(wqe, 0, virtual_address ? info->va : info->fbo);
    mirka_set_qword(wqe, 1, (info->total_len & LENGTH_MASK) | Field(info->pd_id, 0x7FFF, 48));
    // Index and key combine to the full STag: index 0x12 with key 0x34 gives 0x1234.
    mirka_set_qword(wqe, 2, Field(info->stag_idx, STAG_INDEX_MASK, 8) | info->stag_key);
    // Exactly one description is used: the physical address for an unpaged region, the first PBL
    // index in qword 6 for a paged one.
    mirka_set_qword(wqe, 4, paged ? 0 : info->reg_addr_pa);
    mirka_set_qword(wqe, 5, Field(info->hmc_fcn_index, 0x3F, 0));
    mirka_set_qword(wqe, 6, paged ? info->first_pm_pbl_index : 0);
    mirka_set_qword(wqe, 7, 0);
    // Bit 53 is derived from the access rights, so the two cannot disagree.
    const uint64_t header = Field(info->chunk_size, 0x3, 44) | Field(info->page_size, 0x1, 46) |
                            Field(info->access_rights, 0x1F, 48) | Bit(RemoteRights(info->access_rights), 53) |
                            Bit(virtual_address, 59) | Bit(info->use_hmc_fcn_index != 0, 60) |
                            Bit(info->use_pf_rid != 0, 61) | Bit(true, HDR_STAG_MR);
    return Finish(cqp, wqe, MIRKA_CQP_OP_REG_MR, header, "MR_REG_NS WQE", post);
}

// Registers a second STag for the memory of an existing one. No length or page list is passed,
// since the parent STag already describes the memory.
mirka_status mirka_sc_mr_reg_shared(mirka_sc_dev* dev, mirka_register_shared_stag* info, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    const bool virtual_address = info->addr_type == MIRKA_ADDR_TYPE_VA_BASED;
    // Without virtual addressing only the offset within a 4 KB page is kept: 0x12345 becomes
    // 0x345.
    mirka_set_qword(wqe, 0, virtual_address ? info->va : info->va & 0xFFF);
    mirka_set_qword(wqe, 1, Field(info->pd_id, 0x7FFF, 48));
    // Key, new index and parent index share the qword. Key 0x34, new index 0x12 and parent index 5
    // give 0x0000000500001234.
    mirka_set_qword(wqe, 2,
                    Field(info->new_stag_idx, STAG_INDEX_MASK, 8) | Field(info->parent_stag_idx, STAG_INDEX_MASK, 32) |
                        info->new_stag_key);
    const uint64_t header = Bit(virtual_address, 59) | Field(info->access_rights, 0x1F, 48) |
                            Bit(RemoteRights(info->access_rights), 53) | Bit(true, HDR_STAG_MR);
    return Finish(cqp, wqe, MIRKA_CQP_OP_REG_SMR, header, "MR_REG_SHARED WQE", post);
}

mirka_status mirka_sc_dealloc_stag(mirka_sc_dev* dev, mirka_dealloc_stag_info* info, uint64_t scratch, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 1, Field(info->pd_id, 0x7FFF, 48));
    mirka_set_qword(wqe, 2, Field(info->stag_idx, STAG_INDEX_MASK, 8));
    // The mr flag must match how the STag was allocated: set for a region, clear for a window.
    return Finish(cqp, wqe, MIRKA_CQP_OP_DEALLOC_STAG, Bit(info->mr != 0, HDR_STAG_MR), "DEALLOC_STAG WQE", post);
}

// Submits the query without waiting, so the caller must collect the answer from the completion,
// for which it can use scratch to recognise the request.
mirka_status mirka_sc_query_stag(mirka_sc_dev* dev, uint64_t scratch, uint32_t stag_index, bool post)
{
    mirka_sc_cqp* cqp = CqpOf(dev);
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, Field(stag_index, STAG_INDEX_MASK, 8));
    return Finish(cqp, wqe, MIRKA_CQP_OP_QUERY_STAG, 0, "QUERY_STAG WQE", post);
}

// ======================================================================== engine tables

mirka_status mirka_sc_add_arp_cache_entry(mirka_sc_cqp* cqp, mirka_add_arp_cache_entry_info* info, uint64_t scratch,
                                          bool post)
{
    // The limit itself is a valid index. Refusing a bad one before Take leaves the ring untouched.
    if (info->arp_index > MIRKA_ARP_INDEX_MAX) {
        return MIRKA_ERR_INVALID_ARP_INDEX;
    }
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 1, info->reach_max);
    mirka_set_qword(wqe, 2, MacValue(info->mac_addr));
    // Three requests share the ARP op code and differ by header bits: bit 42 adds, bit 44 queries,
    // and neither deletes. Bit 43 makes the new entry permanent.
    const uint64_t header = uint64_t{info->arp_index} | Bit(true, 42) | Bit(info->permanent != 0, 43);
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_ARP, header, "ARP_CACHE_ENTRY WQE", post);
}

mirka_status mirka_sc_del_arp_cache_entry(mirka_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index, bool post)
{
    if (arp_index > MIRKA_ARP_INDEX_MAX) {
        return MIRKA_ERR_INVALID_ARP_INDEX;
    }
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // The bare index, with neither the add nor the query bit, is what makes this a deletion.
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_ARP, arp_index, "ARP_CACHE_DEL_ENTRY WQE", post);
}

mirka_status mirka_sc_query_arp_cache_entry(mirka_sc_cqp* cqp, uint64_t scratch, uint16_t arp_index, bool post)
{
    if (arp_index > MIRKA_ARP_INDEX_MAX) {
        return MIRKA_ERR_INVALID_ARP_INDEX;
    }
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // Bit 44 turns the request into a query. Without it the same WQE would delete the entry.
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_ARP, uint64_t{arp_index} | Bit(true, 44),
                  "QUERY_ARP_CACHE_ENTRY WQE", post);
}

mirka_status mirka_sc_manage_apbvt_entry(mirka_sc_cqp* cqp, mirka_apbvt_info* info, uint64_t scratch, bool post)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, info->port);
    // Here bit 62 set means add and clear means remove, the reverse of the push-page and local MAC
    // requests, where the set bit frees or deletes.
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_APBVT, Bit(info->add != 0, 62), "MANAGE_APBVT WQE", post);
}

// Adds or removes a quad-hash entry. The source port and address are filled in only for an add;
// other operations identify the entry by its destination side.
mirka_status mirka_sc_manage_qhash_table_entry(mirka_sc_cqp* cqp, mirka_qhash_table_info* info, uint64_t scratch,
                                               bool post)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    const bool add = info->manage == MIRKA_QHASH_MANAGE_ADD;
    mirka_set_qword(wqe, 0, MacValue(info->mac_addr));
    // For an add with destination port 80 and source port 1000, the low 32 bits are 0x03E80050,
    // and the QP number follows from bit 32.
    mirka_set_qword(wqe, 1,
                    uint64_t{info->dest_port} | (add ? Field(info->src_port, 0xFFFF, 16) : 0) |
                        Field(info->qp_num, 0x3FFFF, 32));
    // The queue set comes from the CQP's device, not the request. An invalid VLAN id is left out,
    // so stale contents of vlan_id do no harm.
    mirka_set_qword(wqe, 2,
                    Field(cqp->dev->qs_handle, 0x3FF, 0) | (info->vlan_valid != 0 ? Field(info->vlan_id, 0xFFF, 32) : 0));
    // An IPv4 address is one word, taken from element 0 and placed in the low half of the qword
    // that holds the last two words of an IPv6 address.
    if (info->ipv4_valid != 0) {
        mirka_set_qword(wqe, 6, info->dest_ip[0]);
        if (add) {
            mirka_set_qword(wqe, 4, info->src_ip[0]);
        }
    } else {
        // IPv6 addresses take two qwords, the first two words in the higher-numbered one.
        mirka_set_qword(wqe, 7, IpWords(info->dest_ip, 0));
        mirka_set_qword(wqe, 6, IpWords(info->dest_ip, 2));
        if (add) {
            mirka_set_qword(wqe, 5, IpWords(info->src_ip, 0));
            mirka_set_qword(wqe, 4, IpWords(info->src_ip, 2));
        }
    }
    const uint64_t header = Field(info->manage, 0x7, 42) | Bit(info->vlan_valid != 0, 59) |
                            Bit(info->ipv4_valid != 0, 60) | Field(info->entry_type, 0x3, 61);
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_QUAD_HASH_TABLE_ENTRY, header, "MANAGE_QHASH WQE", post);
}

// Asks for a free table entry. Which one was granted is not returned here; the caller needs the
// completion for that before it can fill the entry.
mirka_status mirka_sc_alloc_local_mac_ipaddr_entry(mirka_sc_cqp* cqp, uint64_t scratch, bool post)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    return Finish(cqp, wqe, MIRKA_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY, 0, "ALLOCATE_LOCAL_MAC_IPADDR WQE", post);
}

mirka_status mirka_sc_add_local_mac_ipaddr_entry(mirka_sc_cqp* cqp, mirka_local_mac_ipaddr_entry_info* info,
                                                 uint64_t scratch, bool post)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 4, MacValue(info->mac_addr));
    // Only the low six bits of the index are used, so the caller must keep it within 0 to 63.
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_LOC_MAC_IP_TABLE, Field(info->entry_idx, 0x3F, 0),
                  "ADD_LOCAL_MAC_IPADDR WQE", post);
}

mirka_status mirka_sc_del_local_mac_ipaddr_entry(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t entry_idx,
                                                 uint8_t ignore_ref_count, bool post)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // Add and delete share an op code; bit 62 makes this a deletion, and bit 61 lets it proceed
    // despite remaining references.
    const uint64_t header = Field(entry_idx, 0x3F, 0) | Bit(ignore_ref_count != 0, 61) | Bit(true, 62);
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_LOC_MAC_IP_TABLE, header, "DEL_LOCAL_MAC_IPADDR WQE", post);
}

mirka_status mirka_sc_manage_push_page(mirka_sc_cqp* cqp, mirka_cqp_manage_push_page_info* info, uint64_t scratch,
                                       bool post)
{
    if (info->push_idx > MIRKA_PUSH_INDEX_MAX) {
        return MIRKA_ERR_INVALID_PUSH_PAGE_INDEX;
    }
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, info->qs_handle);
    // With free_page 0 the request allocates a push page for the queue set; otherwise bit 62
    // releases the page given by the index.
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_PUSH_PAGES, Field(info->push_idx, 0x3FF, 0) | Bit(info->free_page != 0, 62),
                  "MANAGE_PUSH_PAGES WQE", post);
}

// Uses up one ring slot with a request that carries nothing but its op code and valid bit.
mirka_status mirka_sc_cqp_nop(mirka_sc_cqp* cqp, uint64_t scratch, bool post)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    return Finish(cqp, wqe, MIRKA_CQP_OP_NOP, 0, "NOP WQE", post);
}

// ======================================================================== HMC and FPM

mirka_status mirka_sc_manage_hmc_pm_func_table(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t vf_index,
                                               bool free_pm_fcn, bool post)
{
    // VF numbers 0 to 126 are accepted; the number goes into the header unmasked, so this check
    // bounds it.
    if (vf_index > MAX_VF_INDEX) {
        return MIRKA_ERR_INVALID_VF_ID;
    }
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    return Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE, uint64_t{vf_index} | Bit(free_pm_fcn, 62),
                  "MANAGE_HMC_PM_FUNC_TABLE WQE", post);
}

namespace {

// Shared body of the query and commit requests, which differ in op code and dump caption.
mirka_status FpmRequest(mirka_sc_cqp* Cqp, uint64_t Scratch, uint8_t HmcFnId, const qorv_dma_mem* Buffer, bool Post,
                        uint8_t WaitType, uint8_t Op, const char* Caption)
{
    void* wqe = Take(Cqp, Scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_set_qword(wqe, 2, HmcFnId);
    // The device works on this buffer by its DMA address, so the buffer must stay allocated until
    // the request completes, which with an event wait is after this call returns.
    mirka_set_qword(wqe, 4, Buffer != nullptr ? Buffer->pa : 0);
    // Left unposted for PostAndWait, which reads the tail first. Its status can be dropped, since
    // without a post Finish returns success.
    Finish(Cqp, wqe, Op, 0, Caption, false);
    // A wait type other than the two polling ones means no wait at all, which is what the queued
    // FPM commands use.
    const Wait how = WaitType == MIRKA_CQP_WAIT_POLL_REGS ? Wait::Registers
                     : WaitType == MIRKA_CQP_WAIT_POLL_CQ ? Wait::Completion
                                                          : Wait::None;
    return PostAndWait(Cqp, Post, how, FPM_POLL_TRIES, Op);
}

}  // namespace

// The values are ready in the buffer only once the request has completed; after a call that did
// not wait, the caller must wait before reading them.
mirka_status mirka_sc_query_fpm_values(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                       qorv_dma_mem* query_fpm_mem, bool post, uint8_t wait_type)
{
    return FpmRequest(cqp, scratch, hmc_fn_id, query_fpm_mem, post, wait_type, MIRKA_CQP_OP_QUERY_FPM_VALUES,
                      "QUERY_FPM WQE");
}

// The buffer must hold the values to commit before the call, and must not be changed until
// completion.
mirka_status mirka_sc_commit_fpm_values(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id,
                                        qorv_dma_mem* commit_fpm_mem, bool post, uint8_t wait_type)
{
    return FpmRequest(cqp, scratch, hmc_fn_id, commit_fpm_mem, post, wait_type, MIRKA_CQP_OP_COMMIT_FPM_VALUES,
                      "COMMIT_FPM_VALUES WQE");
}

mirka_status mirka_sc_static_hmc_pages_allocated(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_fn_id, bool post,
                                                 bool poll_registers)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // The function id is cut to six bits, so it has to be below 64.
    mirka_set_qword(wqe, 2, Field(hmc_fn_id, 0x3F, 0));
    Finish(cqp, wqe, MIRKA_CQP_OP_SHMC_PAGES_ALLOCATED, 0, "SHMC_PAGES_ALLOCATED WQE", false);
    // A posted request waits in either case; poll_registers only chooses where, for instance while
    // no control CQ is available to poll.
    return PostAndWait(cqp, post, poll_registers ? Wait::Registers : Wait::Completion, STATIC_PAGES_POLL_TRIES,
                       MIRKA_CQP_OP_SHMC_PAGES_ALLOCATED);
}

mirka_status mirka_sc_set_hmc_resource_profile(mirka_sc_cqp* cqp, uint64_t scratch, uint8_t hmc_profile_type,
                                               uint8_t vf_num, bool post, bool poll_registers)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // Profile type in the low three bits, VF number from bit 32: type 2 with 4 VFs gives
    // 0x0000000400000002.
    mirka_set_qword(wqe, 2, Field(hmc_profile_type, 0x7, 0) | Field(vf_num, 0x3F, 32));
    Finish(cqp, wqe, MIRKA_CQP_OP_SET_HMC_RESOURCE_PROFILE, 0, "MANAGE_HMC_PM_FUNC_TABLE WQE", false);
    // Gets the largest try count of the register waits in this group, so a caller can be held here
    // for longer than by the others.
    return PostAndWait(cqp, post, poll_registers ? Wait::Registers : Wait::Completion, PROFILE_POLL_TRIES,
                       MIRKA_CQP_OP_SET_HMC_RESOURCE_PROFILE);
}

mirka_status mirka_sc_manage_vf_pble_bp(mirka_sc_cqp* cqp, mirka_manage_vf_pble_info* info, uint64_t scratch,
                                        bool post)
{
    void* wqe = Take(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    // Entry count, first page-descriptor index and segment index share the qword: 4 entries from
    // index 2 in segment 1 give 0x0000000100020004.
    mirka_set_qword(wqe, 2,
                    Field(info->pd_entry_cnt, 0x3FF, 0) | Field(info->first_pd_index, 0x1FF, 16) |
                        Field(info->sd_index, 0xFFF, 32));
    Finish(cqp, wqe, MIRKA_CQP_OP_MANAGE_VF_PBLE_BP, Bit(info->inv_pd_ent != 0, 62), "MANAGE VF_PBLE_BP WQE", false);
    mirka_set_qword(wqe, 4, info->pd_pl_pa & ~7ull);
    return post ? mirka_sc_cqp_post_sq(cqp) : MIRKA_SUCCESS;
}
