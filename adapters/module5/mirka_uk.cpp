// Queue pairs and completion queues of the `mirka` layer's fast path: send WQEs of 1 to 4
// quanta that never cross a 128-byte block (NOP quanta fill the rest), receive WQEs,
// the doorbell rung only when the hardware may have stopped in the last posted window,
// and completions read by their valid bit, a flushed queue's WQEs reported one per poll.
#include "adapters/module5/mirka_uk.h"

#include <algorithm>

#include "adapters/module5/mirka_osdep.h"

namespace {

// ---- the SQ header (qword 3 of a WQE) ----
constexpr uint32_t HDR_OP_SHIFT = 32;
// Six bits of op code, at header bits 32 to 37. The low 32 bits stay free for a value that depends
// on the operation, such as the remote stag of an RDMA write or the sequence number of a filler
// NOP.
constexpr uint64_t HDR_OP_MASK = 0x3F;
// Three bits directly above the op code, 38 to 40. They hold the fragments beyond the first, so
// both 0 and 1 fragments are stored as 0.
constexpr uint32_t HDR_ADDFRAG_SHIFT = 38;
constexpr uint32_t HDR_BIND_READS = 50;
constexpr uint32_t HDR_BIND_WRITES = 51;
constexpr uint32_t HDR_BIND_TYPE1 = 53;
// The length takes bits 48 to 54, the same range as the three bind flags above. HDR_INLINE tells
// the two uses apart, so the length may be read only when that bit is set, as QuantaOf does.
constexpr uint32_t HDR_INLINE_LEN_SHIFT = 48;
constexpr uint64_t HDR_INLINE_LEN_MASK = 0x7F;
constexpr uint32_t HDR_PUSH = 56;
constexpr uint32_t HDR_INLINE = 57;
constexpr uint32_t HDR_READ_FENCE = 60;
constexpr uint32_t HDR_LOCAL_FENCE = 61;
constexpr uint32_t HDR_SIGNALED = 62;
constexpr uint32_t HDR_VALID = 63;

// ---- the CQE (qword 3) ----
constexpr uint64_t CQE_MINOR_MASK = 0xFFFF;
constexpr uint32_t CQE_MAJOR_SHIFT = 16;
constexpr uint32_t CQE_WQE_INDEX_SHIFT = 32;
// Fourteen bits, so a completion can name indexes 0 to 16383. poll_cq still checks the index
// against the ring's size before using it.
constexpr uint64_t CQE_WQE_INDEX_MASK = 0x3FFF;
constexpr uint32_t CQE_PUSH_DROPPED = 51;
constexpr uint32_t CQE_SRQ = 52;
constexpr uint32_t CQE_IMM_VALID = 53;
constexpr uint32_t CQE_SOLICITED = 54;
constexpr uint32_t CQE_ERROR = 55;
constexpr uint32_t CQE_OP_SHIFT = 56;
constexpr uint32_t CQE_SQ = 62;

// ---- the CQ's arm word (shadow qword 4) ----
constexpr uint64_t ARM_KEEP_MASK = 0x3FFF;
constexpr uint64_t ARM_TYPE = 1ull << 14;
constexpr uint64_t ARM_SET = 1ull << 15;
constexpr uint32_t ARM_SEQ_SHIFT = 16;
constexpr uint32_t SHADOW_HEAD_QWORD = 0;
constexpr uint32_t SHADOW_ARM_QWORD = 4;
constexpr uint64_t SHADOW_SQ_HEAD_MASK = 0x3FFF;

// One quantum is four qwords. Qwords 0 and 1 carry the first fragment or the first inline bytes,
// qword 2 the remote address or 0, and qword 3 the header.
constexpr uint32_t QUANTUM = 32;
constexpr uint32_t BLOCK = 128;
constexpr uint32_t PUSH_INDEX_SHIFT = 20;
constexpr uint32_t INLINE_FIRST_BYTES = 16;
constexpr uint32_t INLINE_REST_AT = 32;

// It goes into the low 32 bits of a filler NOP's header. Being 32 bits wide, it wraps to 0 without
// ever reaching the op code at bit 32.
uint32_t NopSequence = 0;  // one counter for the program, one step per NOP quantum

constexpr uint64_t Bit(uint32_t Position, bool On = true) { return On ? 1ull << Position : 0; }
// Bits above the mask are dropped, so a value that is too large cannot spill into the neighbouring
// field.
constexpr uint64_t Field(uint64_t Value, uint64_t Mask, uint32_t Shift) { return (Value & Mask) << Shift; }

// Inverse of the decoding in QuantaOf: 3 fragments are stored as 2, which is read back as 3. If
// the two disagree, the SQ tail moves by the wrong number of quanta.
uint64_t AddFragments(uint32_t Count) { return Field(Count >= 2 ? Count - 1 : 0, 0x7, HDR_ADDFRAG_SHIFT); }

// The header bits every SQ builder sets from its request: op code, fences, signalled, valid.
uint64_t CommonHeader(const mirka_uk_qp* Qp, uint8_t Op, const mirka_uk_send_request* Request)
{
    // The valid bit is the polarity of the current pass over the ring. mirka_uk_sq_take may invert
    // that polarity, so a builder has to take its WQE before it calls this.
    return Field(Op, HDR_OP_MASK, HDR_OP_SHIFT) | Bit(HDR_READ_FENCE, Request->read_fence != 0) |
           Bit(HDR_LOCAL_FENCE, Request->local_fence != 0) | Bit(HDR_SIGNALED, Request->signaled != 0) |
           Bit(HDR_VALID, Qp->swqe_polarity != 0);
}

// Fragment 0 lies at byte 0 and the later ones start at byte 32, because bytes 16 to 31 belong to
// qwords 2 and 3. With three fragments the offsets are 0, 32 and 48.
void WriteSges(void* Wqe, const mirka_uk_sge* List, uint32_t Count)
{
    if (Count == 0 || List == nullptr) {
        mirka_set_qword(Wqe, 0, 0);  // no fragment: one of length 0
        mirka_set_qword(Wqe, 1, 0);
        return;
    }
    mirka_uk_write_sge(Wqe, 0, &List[0]);
    for (uint32_t i = 1; i < Count; i++) {
        mirka_uk_write_sge(Wqe, 16 * (i + 1), &List[i]);
    }
}

// Inline bytes 0 to 15 at byte 0, the rest from byte 32 on.
void WriteInline(void* Wqe, const void* Data, uint32_t Length)
{
    // Nothing is written here, so an empty inline WQE keeps whatever its first 16 bytes held
    // before. The length of 0 in the header is what describes it.
    if (Data == nullptr || Length == 0) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(Data);
    // The split leaves bytes 16 to 31 free for qwords 2 and 3. For 20 bytes, 16 go to byte 0 and
    // the remaining 4 to byte 32.
    const uint32_t first = std::min(Length, INLINE_FIRST_BYTES);
    mirka_copy_to_dma(Wqe, bytes, first);
    if (Length > first) {
        mirka_copy_to_dma(static_cast<uint8_t*>(Wqe) + INLINE_REST_AT, bytes + first, Length - first);
    }
}

mirka_qp_quanta* Quantum(const mirka_uk_qp* Qp, uint32_t Index) { return Qp->sq_base + Index; }

// Quanta a posted WQE takes, from its header: by its inline length when it carries
// inline data, else by its fragment count.
uint32_t QuantaOf(uint64_t Header)
{
    // The poll path uses this to find where the next WQE starts, so it must give the same size as
    // the builder took. An inline length of 40 gives 64 bytes, or 2 quanta. NOP, bind and
    // invalidate headers have neither the inline bit nor added fragments and give 1.
    if ((Header & Bit(HDR_INLINE)) != 0) {
        const int32_t size = mirka_uk_inline_wqe_size(static_cast<uint32_t>((Header >> HDR_INLINE_LEN_SHIFT) &
                                                                            HDR_INLINE_LEN_MASK));
        return size > 0 ? static_cast<uint32_t>(size) / QUANTUM : 1;
    }
    const uint32_t added = static_cast<uint32_t>((Header >> HDR_ADDFRAG_SHIFT) & 0x7);
    const int32_t size = mirka_uk_sq_wqe_size(added == 0 ? 1 : added + 1);
    return size > 0 ? static_cast<uint32_t>(size) / QUANTUM : 1;
}

// The WQE was written: its WR id kept, the doorbell rung when asked.
mirka_status Finish(mirka_uk_qp* Qp, uint32_t Index, uint64_t WrId, bool Post)
{
    // The id is stored before the doorbell so that it is already in place when a completion for
    // this index is polled. The array is indexed by the WQE's first quantum, not by a count of
    // WQEs.
    Qp->sq_wrtrk_array[Index] = WrId;
    if (Post) {
        mirka_uk_sq_doorbell(Qp);
    }
    return MIRKA_SUCCESS;
}

// An inline WQE on a QP with a push area goes out through it instead of the doorbell.
void PushInline(mirka_uk_qp* Qp, const void* Wqe, uint32_t Index, uint32_t Length)
{
    // The copy must cover the 16 bytes of qwords 2 and 3 as well as the data. A length of 5 gives
    // 32 bytes, one whole quantum; a length of 20 gives 36, which ends exactly after the 4 bytes
    // placed at byte 32.
    const uint32_t bytes = std::max(Length, INLINE_FIRST_BYTES) + INLINE_FIRST_BYTES;
    // The push area is addressed as a single 128-byte block, so only the position within the block
    // counts: index 6 lands at byte 64. As a WQE never crosses a block, the copy does not need to
    // wrap.
    qorv_memcpy(static_cast<uint8_t*>(Qp->push_wqe) + (Index * QUANTUM) % BLOCK, Wqe, bytes, QORV_DMA_TO_DMA);
    mirka_uk_push_doorbell(Qp, Index);
}

bool IsQp(const void* Pointer)
{
    // The signature is read through the pointer itself, so any non-null address passed here must
    // still be readable. That is why a queue's entries have to be cleared with
    // mirka_uk_cq_forget_qp before its memory goes away.
    return Pointer != nullptr && static_cast<const mirka_uk_qp*>(Pointer)->signature == MIRKA_QP_SIGNATURE;
}

bool GoodCq(const mirka_uk_cq* Cq) { return Cq != nullptr && Cq->signature == MIRKA_CQ_SIGNATURE && Cq->cq_base != nullptr; }

uint8_t* CqeAt(const mirka_uk_cq* Cq, uint32_t Index)
{
    // The stride is fixed when the CQ is initialised. Every access to an entry has to come through
    // here, or it would miss the wider spacing when avoid_mem_cflct is set.
    return Cq->cq_base + Index * (Cq->avoid_mem_cflct != 0 ? MIRKA_CQE_SIZE_AVOID_CONFLICTS : MIRKA_CQE_SIZE);
}

// Both tables are filled by position, so their order must follow the order of the fields in the
// ops structures.
const mirka_uk_qp_ops QpOps = {mirka_uk_sq_doorbell,     mirka_uk_push_doorbell,          mirka_uk_post_rdma_write,
                               mirka_uk_post_rdma_read,  mirka_uk_post_send,              mirka_uk_post_inline_rdma_write,
                               mirka_uk_post_inline_send, mirka_uk_post_invalidate,       mirka_uk_post_bind_mw,
                               mirka_uk_post_recv};
const mirka_uk_cq_ops CqOps = {mirka_uk_cq_arm, mirka_uk_poll_cq, mirka_uk_cq_advance_tail, mirka_uk_cq_forget_qp};

}  // namespace

// ======================================================================== sizes

int32_t mirka_uk_sq_wqe_size(uint32_t frag_count)
{
    if (frag_count > MIRKA_QP_MAX_FRAGS) {
        return MIRKA_ERR_INVALID_FRAG_COUNT;
    }
    // The first quantum holds one fragment and each further quantum two: 1 fragment takes 32
    // bytes, 3 take 64 and 5 take 96. Errors come back as negative values, so callers check the
    // count before casting the result to unsigned.
    return static_cast<int32_t>(QUANTUM * (frag_count / 2 + 1));
}

int32_t mirka_uk_rq_wqe_size(uint32_t frag_count)
{
    if (frag_count > MIRKA_QP_MAX_FRAGS) {
        return MIRKA_ERR_INVALID_FRAG_COUNT;
    }
    // Receive WQEs come only in power-of-two sizes, so that an index turns into an address by a
    // shift. Four or more fragments therefore take 128 bytes, although a send WQE with four takes
    // 96.
    return frag_count < 2 ? 32 : frag_count < 4 ? 64 : 128;
}

int32_t mirka_uk_inline_wqe_size(uint32_t length)
{
    if (length > MIRKA_QP_MAX_INLINE) {
        return MIRKA_ERR_INVALID_IMM_DATA_SIZE;
    }
    // The first quantum has room for 16 bytes and each added one for 32, hence the limits 16, 48
    // and 80.
    return length <= 16 ? 32 : length <= 48 ? 64 : length <= 80 ? 96 : 128;
}

// Gives the power of two by which a queue's WQE count is multiplied to get quanta, sized for the
// largest WQE allowed. The shift is written even when the size is then refused, so it is
// meaningful only on success.
mirka_status mirka_uk_queue_shift(uint32_t size, uint32_t frag_count, uint8_t* shift)
{
    *shift = frag_count < 2 ? 0 : frag_count < 4 ? 1 : 2;
    // The size must have exactly one bit set: 64 & 63 is 0, while 48 & 47 is 32 and is refused.
    // The quanta are computed in 64 bits so that a huge size cannot wrap below the limit. 64 WQEs
    // of 5 fragments make 64 << 2 = 256 quanta.
    const bool power_of_two = size != 0 && (size & (size - 1)) == 0;
    if (!power_of_two || size < 4 || (uint64_t{size} << *shift) > MIRKA_QP_MAX_QUANTA) {
        return MIRKA_ERR_INVALID_SIZE;
    }
    return MIRKA_SUCCESS;
}

// ======================================================================== initialisers

mirka_status mirka_uk_init_dev(mirka_uk_dev* dev)
{
    dev->signature = MIRKA_DEV_SIGNATURE;
    dev->ops_uk.iwarp_cq_uk_init = mirka_uk_cq_init;
    dev->ops_uk.iwarp_qp_uk_init = mirka_uk_qp_init;
    return MIRKA_SUCCESS;
}

// All checks come before the first write to qp, so a refused request leaves it untouched. The
// queue memory, shadow area and id arrays are kept by pointer and must outlive the QP; info itself
// is not kept.
mirka_status mirka_uk_qp_init(mirka_uk_qp* qp, mirka_uk_qp_init_info* info)
{
    if (info->max_sq_frag_cnt > MIRKA_QP_MAX_FRAGS || info->max_rq_frag_cnt > MIRKA_QP_MAX_FRAGS) {
        return MIRKA_ERR_INVALID_FRAG_COUNT;
    }
    uint8_t sq_shift = 0;
    mirka_status status = mirka_uk_queue_shift(info->sq_size, info->max_sq_frag_cnt, &sq_shift);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    uint8_t rq_shift = 0;
    status = mirka_uk_queue_shift(info->rq_size, info->max_rq_frag_cnt, &rq_shift);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    qp->signature = MIRKA_QP_SIGNATURE;
    qp->sq_base = info->sq;
    qp->rq_base = info->rq;
    qp->wqe_alloc_reg = info->wqe_alloc_reg;
    qp->shadow_area = info->shadow_area;
    // Indexed by quantum, so it needs sq_size << sq_shift entries. rq_wrid_array is indexed by WQE
    // and needs rq_size.
    qp->sq_wrtrk_array = info->sq_wrtrk_array;
    qp->rq_wrid_array = info->rq_wrid_array;
    qp->push_db = info->push_db;
    qp->push_wqe = info->push_wqe;
    qp->qp_id = info->qp_id;
    qp->sq_size = info->sq_size;
    // The SQ ring counts quanta, because send WQEs vary in size. The RQ ring below counts whole
    // WQEs, because those all have one size. Code that mixes the two units would address the wrong
    // slot.
    mirka_ring_init(qp->sq_ring, info->sq_size << sq_shift);
    mirka_ring_init(qp->initial_ring, info->sq_size << sq_shift);
    // Quantum 0 of a new ring is not used in the first pass.
    mirka_ring_move_head(qp->sq_ring);
    mirka_ring_move_tail(qp->sq_ring);
    mirka_ring_move_head(qp->initial_ring);
    // The SQ starts at quantum 1, so its first pass never meets the inversion at index 0 and has
    // to begin with its final value.
    qp->swqe_polarity = 1;
    qp->rwqe_polarity = 0;  // taking RQ index 0 inverts it: the first pass writes 1
    qp->rq_size = info->rq_size;
    qp->max_sq_frag_cnt = info->max_sq_frag_cnt;
    qp->max_rq_frag_cnt = info->max_rq_frag_cnt;
    mirka_ring_init(qp->rq_ring, info->rq_size);
    qp->rq_wqe_size = rq_shift;
    // The size of a receive WQE in qwords: 4, 8 or 16. poll_cq divides by it to turn a quantum
    // index into a WQE index.
    qp->rq_wqe_size_multiplier = static_cast<uint8_t>(4u << rq_shift);
    qp->ops = QpOps;
    qp->iw_post_nop = mirka_uk_post_nop;
    return MIRKA_SUCCESS;
}

mirka_status mirka_uk_cq_init(mirka_uk_cq* cq, mirka_uk_cq_init_info* info)
{
    if (info->cq_size == 0 || info->cq_size > MIRKA_CQ_MAX_SIZE) {
        return MIRKA_ERR_INVALID_SIZE;
    }
    cq->signature = MIRKA_CQ_SIGNATURE;
    cq->cq_base = info->cq_base;
    cq->cqe_alloc_reg = info->cqe_alloc_reg;
    cq->shadow_area = info->shadow_area;
    cq->cq_id = info->cq_id;
    cq->cq_size = info->cq_size;
    mirka_ring_init(cq->cq_ring, info->cq_size);
    // An entry counts as new when its valid bit equals the polarity, so the entries must start
    // with that bit clear. Otherwise the first polls would take stale memory for completions.
    cq->polarity = 1;
    cq->avoid_mem_cflct = info->avoid_mem_cflct;
    cq->ops = CqOps;
    return MIRKA_SUCCESS;
}

// ======================================================================== taking WQEs

mirka_qp_quanta* mirka_uk_sq_take(mirka_uk_qp* qp, uint32_t* wqe_index, uint32_t wqe_size)
{
    mirka_ring& ring = qp->sq_ring;
    uint32_t index = ring.head;
    // Index 0 begins a new pass, in which the valid bit has the opposite meaning. This is how WQEs
    // left from the previous pass are told apart from new ones without being cleared.
    if (index == 0) {
        qp->swqe_polarity ^= 1;
    }
    const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(qp->sq_base) & 0xFFFF);
    // The position within the block follows the real address, so the low bits of the queue's base
    // count too. With an aligned base, head 3 gives offset 96; a 64-byte WQE would end at 160, so
    // one NOP is written and the WQE starts at quantum 4.
    const uint32_t offset = (ring.head * QUANTUM + base) % BLOCK;
    if (offset + wqe_size > BLOCK) {
        // A WQE never crosses a 128-byte block: NOP quanta fill the rest of this one.
        for (uint32_t nop = 0; nop < (BLOCK - offset) / QUANTUM; nop++) {
            const uint32_t next = (ring.head + 1) % ring.size;
            // The quantum after the NOP must look invalid. Within a pass that is the inverted
            // polarity. Quantum 0 belongs to the next pass, whose valid value is itself the
            // inverse, so there the current polarity is the invalid one.
            const uint64_t stop = next == 0 ? qp->swqe_polarity : qp->swqe_polarity ^ 1;
            // The stop mark goes in before the NOP's own header, so that when the NOP becomes
            // valid the quantum behind it is already marked as not ready.
            mirka_set_qword(Quantum(qp, next), 3, stop << HDR_VALID);
            mirka_qp_quanta* quantum = Quantum(qp, ring.head);
            for (uint32_t qword = 0; qword < 3; qword++) {
                mirka_set_qword(quantum, qword, 0);
            }
            mirka_set_qword(quantum, 3,
                            Bit(HDR_VALID, qp->swqe_polarity != 0) | Field(MIRKA_OP_NOP, HDR_OP_MASK, HDR_OP_SHIFT) |
                                NopSequence++);
            if (!mirka_ring_move_head(ring)) {
                return nullptr;
            }
        }
        index = ring.head;
        // The filler may have used up the end of the ring. With 64 quanta, head 63 and a 64-byte
        // WQE, the NOP takes quantum 63 and the WQE starts the next pass at 0, with the polarity
        // inverted before its header is built.
        if (index == 0) {
            qp->swqe_polarity ^= 1;
        }
    }
    for (uint32_t step = 0; step < wqe_size / QUANTUM; step++) {
        if (!mirka_ring_move_head(ring)) {
            return nullptr;
        }
    }
    // A head that has wrapped to 0 is a multiple of 4 and is skipped here, so the inverted
    // polarity below is right without the special case the NOP loop needs.
    if (ring.head % (BLOCK / QUANTUM) != 0) {
        // The hardware stops at the quantum after the WQE.
        mirka_set_qword(Quantum(qp, ring.head), 3, uint64_t{qp->swqe_polarity ^ 1u} << HDR_VALID);
    }
    *wqe_index = index;
    return Quantum(qp, index);
}

mirka_qp_quanta* mirka_uk_rq_take(mirka_uk_qp* qp, uint32_t* wqe_index)
{
    const uint32_t index = qp->rq_ring.head;
    // The head is moved before the polarity is touched, so a full queue returns with both
    // unchanged.
    if (!mirka_ring_move_head(qp->rq_ring)) {
        return nullptr;
    }
    if (index == 0) {
        qp->rwqe_polarity ^= 1;
    }
    *wqe_index = index;
    // The index counts whole WQEs: index 3 with a shift of 2 lies at 96 << 2 = 384 bytes.
    return reinterpret_cast<mirka_qp_quanta*>(reinterpret_cast<uint8_t*>(qp->rq_base) +
                                              (uint64_t{index} * QUANTUM << qp->rq_wqe_size));
}

void mirka_uk_write_sge(void* wqe, uint32_t offset, const mirka_uk_sge* sge)
{
    // The offset is rounded down to a multiple of 8, since both halves are written as qwords. The
    // second one has the length in its low 32 bits and the stag in the high 32.
    uint8_t* at = static_cast<uint8_t*>(wqe) + (offset & ~7u);
    mirka_set_64(at, sge->tag_off);
    mirka_set_64(at + 8, uint64_t{sge->len} | uint64_t{sge->stag} << 32);
}

// ======================================================================== doorbells

void mirka_uk_sq_doorbell(mirka_uk_qp* qp)
{
    const uint32_t hw_head = static_cast<uint32_t>(mirka_get_qword(qp->shadow_area, 0) & SHADOW_SQ_HEAD_MASK);
    const uint32_t last = qp->initial_ring.head;
    const uint32_t head = qp->sq_ring.head;
    // The window runs from the head at the last call up to the present head and may wrap. From 10
    // to 14, a hardware head of 12 rings, while 8 does not, as the hardware still has older WQEs
    // ahead of it. From 60 to 2, both 62 and 1 are inside.
    const bool in_window = last < head ? (hw_head >= last && hw_head < head) : (hw_head >= last || hw_head < head);
    if (hw_head != head && in_window) {
        mirka_write_doorbell(qp->wqe_alloc_reg, qp->qp_id);
    }
    // Moved on even when nothing was rung, so the next call judges only the WQEs added after this
    // one. WQEs built with post false stay in the window until a later call covers them.
    qp->initial_ring.head = head;
}

void mirka_uk_push_doorbell(mirka_uk_qp* qp, uint32_t wqe_index)
{
    // The doorbell names the 128-byte block, four quanta, that holds the WQE, with the QP id in
    // the bits below: index 6 gives block 1, or 1 << 20 | qp_id.
    mirka_write_doorbell(qp->push_db, (wqe_index / 4) << PUSH_INDEX_SHIFT | qp->qp_id);
}

// ======================================================================== SQ builders

mirka_status mirka_uk_post_send(mirka_uk_qp* qp, mirka_uk_send_request* request, uint32_t header_value, bool post)
{
    const mirka_post_send& send = request->op.send;
    // Checked before a WQE is taken, because taking moves the SQ head and nothing here moves it
    // back. It also keeps the size below from being a negative error code cast to unsigned.
    if (send.num_sges > qp->max_sq_frag_cnt || send.num_sges > MIRKA_QP_MAX_FRAGS) {
        return MIRKA_ERR_INVALID_FRAG_COUNT;
    }
    uint32_t index = 0;
    void* wqe = mirka_uk_sq_take(qp, &index, static_cast<uint32_t>(mirka_uk_sq_wqe_size(send.num_sges)));
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    mirka_set_qword(wqe, 2, 0);
    WriteSges(wqe, send.sg_list, send.num_sges);
    // The header is written last, as in the other builders. Its valid bit hands the WQE to the
    // hardware, so the fragments and qword 2 must be complete by then.
    mirka_set_qword(wqe, 3, CommonHeader(qp, request->op_type, request) | header_value | AddFragments(send.num_sges));
    return Finish(qp, index, request->wr_id, post);
}

mirka_status mirka_uk_post_rdma_write(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post)
{
    const mirka_rdma_write& write = request->op.rdma_write;
    if (write.num_lo_sges > qp->max_sq_frag_cnt || write.num_lo_sges > MIRKA_QP_MAX_FRAGS) {
        return MIRKA_ERR_INVALID_FRAG_COUNT;
    }
    // Summed in 64 bits, so several large 32-bit lengths cannot wrap around and slip under the
    // transfer limit.
    uint64_t total = 0;
    for (uint32_t i = 0; write.lo_sg_list != nullptr && i < write.num_lo_sges; i++) {
        total += write.lo_sg_list[i].len;
    }
    if (total > MIRKA_QP_MAX_TRANSFER) {
        return MIRKA_ERR_INVALID_FRAG_LEN;
    }
    if (write.rem_stag == 0) {
        return MIRKA_ERR_INVALID_STAG;
    }
    uint32_t index = 0;
    void* wqe = mirka_uk_sq_take(qp, &index, static_cast<uint32_t>(mirka_uk_sq_wqe_size(write.num_lo_sges)));
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    WriteSges(wqe, write.lo_sg_list, write.num_lo_sges);
    mirka_set_qword(wqe, 2, write.rem_addr);
    mirka_set_qword(wqe, 3,
                    CommonHeader(qp, MIRKA_OP_RDMA_WRITE, request) | write.rem_stag | AddFragments(write.num_lo_sges));
    return Finish(qp, index, request->wr_id, post);
}

mirka_status mirka_uk_post_rdma_read(mirka_uk_qp* qp, mirka_uk_send_request* request, bool inv_stag, bool post)
{
    const mirka_rdma_read& read = request->op.rdma_read;
    uint32_t index = 0;
    // A read has one local fragment, so the smallest WQE is enough and no fragment count goes into
    // the header.
    void* wqe = mirka_uk_sq_take(qp, &index, MIRKA_QP_WQE_MIN_SIZE);
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    mirka_uk_write_sge(wqe, 0, &read.lo_addr);
    mirka_set_qword(wqe, 2, read.rem_addr);
    const uint8_t op = inv_stag ? MIRKA_OP_RDMA_READ_LOC_INV : MIRKA_OP_RDMA_READ;
    mirka_set_qword(wqe, 3, CommonHeader(qp, op, request) | read.rem_stag);
    return Finish(qp, index, request->wr_id, post);
}

namespace {

// The two inline builders: data in the WQE, its length in the header, and through the
// push area when the QP has one.
mirka_status PostInline(mirka_uk_qp* qp, mirka_uk_send_request* request, uint8_t op, const void* data,
                        uint32_t length, const uint64_t* remote_address, uint32_t header_value, bool post)
{
    const int32_t size = mirka_uk_inline_wqe_size(length);
    if (size < 0) {
        // A negative size is already the error code and is passed on as the status, before
        // anything has been taken from the queue.
        return size;
    }
    uint32_t index = 0;
    void* wqe = mirka_uk_sq_take(qp, &index, static_cast<uint32_t>(size));
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    WriteInline(wqe, data, length);
    mirka_set_qword(wqe, 2, remote_address != nullptr ? *remote_address : 0);
    const bool push = qp->push_db != nullptr;
    mirka_set_qword(wqe, 3,
                    CommonHeader(qp, op, request) | header_value | Bit(HDR_INLINE) |
                        Field(length, HDR_INLINE_LEN_MASK, HDR_INLINE_LEN_SHIFT) | Bit(HDR_PUSH, push));
    // On the push path the WQE goes out at once, whatever post says. The WR id is stored first,
    // for the same reason as in Finish.
    if (push) {
        qp->sq_wrtrk_array[index] = request->wr_id;
        PushInline(qp, wqe, index, length);
        return MIRKA_SUCCESS;
    }
    return Finish(qp, index, request->wr_id, post);
}

}  // namespace

mirka_status mirka_uk_post_inline_send(mirka_uk_qp* qp, mirka_uk_send_request* request, uint32_t header_value,
                                       bool post)
{
    const mirka_inline_send& send = request->op.inline_send;
    // A send has no remote address, so qword 2 becomes 0. The op code is the caller's, which lets
    // one builder serve the different kinds of send.
    return PostInline(qp, request, request->op_type, send.data, send.len, nullptr, header_value, post);
}

mirka_status mirka_uk_post_inline_rdma_write(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post)
{
    const mirka_inline_rdma_write& write = request->op.inline_rdma_write;
    return PostInline(qp, request, MIRKA_OP_RDMA_WRITE, write.data, write.len, &write.rem_addr, write.rem_stag, post);
}

mirka_status mirka_uk_post_invalidate(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post)
{
    uint32_t index = 0;
    void* wqe = mirka_uk_sq_take(qp, &index, MIRKA_QP_WQE_MIN_SIZE);
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    mirka_set_qword(wqe, 0, 0);
    // The stag sits in the high half, where mirka_uk_write_sge puts a fragment's stag; the length
    // half stays 0.
    mirka_set_qword(wqe, 1, uint64_t{request->op.inv_local_stag.target_stag} << 32);
    mirka_set_qword(wqe, 2, 0);
    mirka_set_qword(wqe, 3, CommonHeader(qp, MIRKA_OP_LOCAL_INVALIDATE, request));
    return Finish(qp, index, request->wr_id, post);
}

mirka_status mirka_uk_post_bind_mw(mirka_uk_qp* qp, mirka_uk_send_request* request, bool post)
{
    const mirka_bind_window& bind = request->op.bind_window;
    uint32_t index = 0;
    void* wqe = mirka_uk_sq_take(qp, &index, MIRKA_QP_WQE_MIN_SIZE);
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    mirka_set_qword(wqe, 0, bind.bind_length);
    // The region's stag goes in the low half and the window's in the high half. Swapping them
    // would bind the wrong object.
    mirka_set_qword(wqe, 1, uint64_t{bind.mr_stag} | uint64_t{bind.mw_stag} << 32);
    mirka_set_qword(wqe, 2, bind.va);
    mirka_set_qword(wqe, 3,
                    CommonHeader(qp, MIRKA_OP_BIND_MW, request) | Bit(HDR_BIND_TYPE1, bind.mem_window_type == 1) |
                        Bit(HDR_BIND_READS, bind.ena_reads != 0) | Bit(HDR_BIND_WRITES, bind.ena_writes != 0));
    return Finish(qp, index, request->wr_id, post);
}

mirka_status mirka_uk_post_nop(mirka_uk_qp* qp, uint64_t wr_id, bool signaled, bool post)
{
    uint32_t index = 0;
    void* wqe = mirka_uk_sq_take(qp, &index, MIRKA_QP_WQE_MIN_SIZE);
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    // The slot may still hold a WQE from an earlier pass, so the three body qwords are cleared
    // before the header makes it valid.
    for (uint32_t qword = 0; qword < 3; qword++) {
        mirka_set_qword(wqe, qword, 0);
    }
    mirka_set_qword(wqe, 3,
                    Field(MIRKA_OP_NOP, HDR_OP_MASK, HDR_OP_SHIFT) | Bit(HDR_SIGNALED, signaled) |
                        Bit(HDR_VALID, qp->swqe_polarity != 0));
    return Finish(qp, index, wr_id, post);
}

mirka_status mirka_uk_post_recv(mirka_uk_qp* qp, mirka_uk_recv_request* request)
{
    if (request->num_sges > qp->max_rq_frag_cnt) {
        return MIRKA_ERR_INVALID_FRAG_COUNT;
    }
    uint32_t index = 0;
    void* wqe = mirka_uk_rq_take(qp, &index);
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    // Stored under the WQE index, which poll_cq recovers from the completion. No doorbell follows:
    // the valid bit in the header is the last thing written.
    qp->rq_wrid_array[index] = request->wr_id;
    mirka_set_qword(wqe, 2, 0);
    WriteSges(wqe, request->sg_list, request->num_sges);
    mirka_set_qword(wqe, 3, Bit(HDR_VALID, qp->rwqe_polarity != 0) | AddFragments(request->num_sges));
    return MIRKA_SUCCESS;
}

// ======================================================================== completions

mirka_status mirka_uk_poll_cq(mirka_uk_cq* cq, mirka_uk_completion* info, bool update_head)
{
    if (!GoodCq(cq)) {
        return MIRKA_ERR_BAD_PTR;
    }
    uint8_t* cqe = CqeAt(cq, cq->cq_ring.head);
    const uint64_t q3 = mirka_get_qword(cqe, 3);
    // Nothing in the entry or in info may be used before this test passes. An empty CQ returns
    // here with info and the ring unchanged.
    if (((q3 >> 63) & 1) != cq->polarity) {
        return MIRKA_ERR_QUEUE_EMPTY;
    }
    const bool error = (q3 & Bit(CQE_ERROR)) != 0;
    info->error = error ? 1 : 0;
    info->push_dropped = (q3 & Bit(CQE_PUSH_DROPPED)) != 0 ? 1 : 0;
    if (error) {
        info->comp_status = MIRKA_COMPL_STATUS_ERROR;
        info->major_err = ((q3 >> CQE_MAJOR_SHIFT) & 0xFFFF) != 0 ? 1 : 0;
        info->minor_err = (q3 & CQE_MINOR_MASK) != 0 ? 1 : 0;
    } else {
        info->comp_status = MIRKA_COMPL_STATUS_SUCCESS;
    }
    const uint64_t q0 = mirka_get_qword(cqe, 0);
    const uint64_t q2 = mirka_get_qword(cqe, 2);
    info->tcp_seq_num = static_cast<uint32_t>((q0 >> 32) & 0xFF);
    info->qp_id = static_cast<uint32_t>((q2 >> 32) & 0x3FFFF);
    info->solicited_event = (q3 & Bit(CQE_SOLICITED)) != 0 ? 1 : 0;
    info->is_srq = (q3 & Bit(CQE_SRQ)) != 0 ? 1 : 0;
    void* context = reinterpret_cast<void*>(mirka_get_qword(cqe, 1));

    mirka_status status = MIRKA_SUCCESS;
    bool replay = false;
    if (info->is_srq != 0 || !IsQp(context)) {
        status = MIRKA_ERR_INVALID_CQ_CONTEXT;  // no shared RQ here, or no known queue: consumed
    } else {
        auto* qp = static_cast<mirka_uk_qp*>(context);
        info->qp_handle = qp;
        const auto index = static_cast<uint32_t>((q3 >> CQE_WQE_INDEX_SHIFT) & CQE_WQE_INDEX_MASK);
        if ((q3 & Bit(CQE_SQ)) != 0) {
            mirka_ring& sq = qp->sq_ring;
            if (!error) {
                if (index >= sq.size) {
                    status = MIRKA_ERR_INVALID_CQ_CONTEXT;  // a WQE the queue does not have
                } else {
                    info->wr_id = qp->sq_wrtrk_array[index];
                    info->op_type = static_cast<uint8_t>((q3 >> CQE_OP_SHIFT) & HDR_OP_MASK);
                    // The tail is set from the completed index instead of being stepped, so
                    // unsignalled WQEs before it are released too. A WQE at 5 with three fragments
                    // takes 2 quanta, and the tail becomes 7.
                    sq.tail = (index + QuantaOf(mirka_get_qword(Quantum(qp, index), 3))) % sq.size;
                }
            } else if (sq.tail == sq.head) {
                status = MIRKA_ERR_INVALID_CQ_CONTEXT;  // a flush with no WQE left to report
            } else {
                // A flushed queue: the next WQE that is not a NOP, never past the head.
                uint8_t op = MIRKA_OP_NOP;
                // The CQE's index is not used for a flush; the SQ is walked from its own tail.
                // Filler and posted NOPs are passed over, and if only NOPs were left the loop ends
                // at the head and op_type reports MIRKA_OP_NOP.
                while (sq.tail != sq.head) {
                    const uint32_t at = sq.tail;
                    const uint64_t header = mirka_get_qword(Quantum(qp, at), 3);
                    op = static_cast<uint8_t>((header >> HDR_OP_SHIFT) & HDR_OP_MASK);
                    info->wr_id = qp->sq_wrtrk_array[at];
                    mirka_ring_move_tail(sq, QuantaOf(header));
                    if (op != MIRKA_OP_NOP) {
                        break;
                    }
                }
                info->op_type = op;
                // WQEs remain, so this CQE has to stand for them as well. At least one was
                // consumed above, so repeated polls reach the head and end the replay.
                replay = sq.head != sq.tail;
            }
        } else {
            mirka_ring& rq = qp->rq_ring;
            // The CQE gives the index in quanta while the ring and the id array count WQEs. With
            // 64-byte WQEs the multiplier is 8, so index 6 becomes 24 / 8 = 3. A flush takes the
            // RQ tail instead, which is already a WQE index.
            const uint32_t at = error ? rq.tail : index * 4 / qp->rq_wqe_size_multiplier;
            if (at >= rq.size || (error && rq.tail == rq.head)) {
                status = MIRKA_ERR_INVALID_CQ_CONTEXT;
            } else {
                info->wr_id = qp->rq_wrid_array[at];
                info->op_type = MIRKA_OP_RECEIVE;
                info->imm_valid = (q3 & Bit(CQE_IMM_VALID)) != 0 ? 1 : 0;
                if (info->imm_valid != 0) {
                    info->imm_data = static_cast<uint32_t>(q2);
                }
                info->bytes_xfered = static_cast<uint32_t>(q0);
                rq.tail = (at + 1) % rq.size;
                replay = error && rq.head != rq.tail;
            }
        }
        if (replay) {
            // The same CQE reports the queue's next flushed WQE at the next poll.
            const uint32_t tail = (q3 & Bit(CQE_SQ)) != 0 ? qp->sq_ring.tail : qp->rq_ring.tail;
            mirka_set_qword(cqe, 3,
                            (q3 & ~(CQE_WQE_INDEX_MASK << CQE_WQE_INDEX_SHIFT)) |
                                Field(tail, CQE_WQE_INDEX_MASK, CQE_WQE_INDEX_SHIFT));
            // Returning here leaves the CQ head, polarity and shadow area alone. The entry
            // therefore still looks new, and the next poll reads it again.
            return MIRKA_SUCCESS;
        }
    }
    bool moved = true;
    if (status == MIRKA_SUCCESS) {
        moved = mirka_ring_move_head(cq->cq_ring);
        status = moved ? MIRKA_SUCCESS : MIRKA_ERR_RING_FULL;
    } else {
        // An entry that matched no queue is stepped over as well; otherwise each later poll would
        // stop at it and hide the completions behind it.
        cq->cq_ring.head = (cq->cq_ring.head + 1) % cq->cq_ring.size;
    }
    // The polarity is inverted once per pass, as the head returns to 0. A failed move can leave
    // the head standing at 0, and inverting then would make the new entries look old.
    if (moved && cq->cq_ring.head == 0) {
        cq->polarity ^= 1;
    }
    // With update_head false the freed entry is not yet given back. The caller does that later,
    // for several polls at once, with mirka_uk_cq_advance_tail.
    if (update_head) {
        mirka_ring_move_tail(cq->cq_ring);
        mirka_set_qword(cq->shadow_area, SHADOW_HEAD_QWORD, cq->cq_ring.head);
    }
    return status;
}

mirka_status mirka_uk_cq_arm(mirka_uk_cq* cq, uint32_t notify_type)
{
    if (!GoodCq(cq)) {
        return MIRKA_ERR_BAD_PTR;
    }
    const uint64_t word = mirka_get_qword(cq->shadow_area, SHADOW_ARM_QWORD);
    // A two-bit counter, stepped on each arm so that a new request differs from the previous one:
    // 3 + 1 wraps to 0. The low 14 bits of the word are carried over unchanged.
    const uint64_t sequence = (((word >> ARM_SEQ_SHIFT) & 0x3) + 1) & 0x3;
    const uint64_t armed =
        (word & ARM_KEEP_MASK) | ARM_SET | (notify_type == 0 ? ARM_TYPE : 0) | sequence << ARM_SEQ_SHIFT;
    // The arm word must be in the shadow area before the doorbell, which carries only the CQ id.
    mirka_set_qword(cq->shadow_area, SHADOW_ARM_QWORD, armed);
    mirka_write_doorbell(cq->cqe_alloc_reg, cq->cq_id);
    return MIRKA_SUCCESS;
}

mirka_status mirka_uk_cq_advance_tail(mirka_uk_cq* cq, uint8_t count)
{
    if (!GoodCq(cq)) {
        return MIRKA_ERR_BAD_PTR;
    }
    // Count is the number of entries polled with update_head false since the tail last moved. The
    // shadow area receives the head, not the tail, just as in poll_cq.
    mirka_ring_move_tail(cq->cq_ring, count);
    mirka_set_qword(cq->shadow_area, SHADOW_HEAD_QWORD, cq->cq_ring.head);
    return MIRKA_SUCCESS;
}

mirka_status mirka_uk_cq_forget_qp(void* qp, mirka_uk_cq* cq)
{
    if (!GoodCq(cq)) {
        return MIRKA_ERR_BAD_PTR;
    }
    // The walk uses copies of the head and polarity, so the CQ itself does not advance and the
    // other queues' completions are still there to be polled.
    uint32_t index = cq->cq_ring.head;
    uint8_t polarity = cq->polarity;
    for (uint32_t visited = 0; visited < cq->cq_ring.size; visited++) {
        uint8_t* cqe = CqeAt(cq, index);
        if (((mirka_get_qword(cqe, 3) >> 63) & 1) != polarity) {
            break;  // the entries beyond are not new
        }
        if (mirka_get_qword(cqe, 1) == reinterpret_cast<uint64_t>(qp)) {
            // The entry stays in place with a null context. IsQp then fails in poll_cq, which
            // consumes the entry with MIRKA_ERR_INVALID_CQ_CONTEXT and never follows the old
            // pointer.
            mirka_set_qword(cqe, 1, 0);
        }
        index = (index + 1) % cq->cq_ring.size;
        // The copy follows the same rule as poll_cq. Without the inversion, the walk would stop at
        // the ring's end and miss new entries that have wrapped to its start.
        if (index == 0) {
            polarity ^= 1;
        }
    }
    return MIRKA_SUCCESS;
}
