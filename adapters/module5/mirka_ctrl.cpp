// The `mirka` device and its control QP: the device's initialisation with its operation
// sub-tables, the CQP's ring of 64-byte WQEs brought up and down through its host
// context, WQEs taken and posted by the doorbell, and the waits for a completion on the
// control CQ or on the CQP tail register.
#include <cstring>
#include <iterator>

#include "adapters/module5/mirka_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// ---- the CQP host context ----
constexpr uint32_t CTX_HW_SQ_SIZE_SHIFT = 8;
// The qword 0 shifts must keep their fields apart: bits 8 to 23 are left for the encoded ring
// size, bits 24 and up for the structure version, and bit 1 is the disable flag.
constexpr uint32_t CTX_STRUCT_VER_SHIFT = 24;
constexpr uint64_t CTX_DISABLE_PF_FPM = 0x2;
constexpr uint32_t CTX_VF_COUNT_SHIFT = 32;
constexpr uint64_t CTX_PROFILE_MASK = 0x7;
// Six bits hold counts up to 63, which covers the 32 VFs of MIRKA_MAX_VF_PER_PF; a larger count
// would be cut silently.
constexpr uint64_t CTX_VF_COUNT_MASK = 0x3F;

constexpr uint32_t PE_DOORBELL_SHIFT = 4;
constexpr uint32_t PE_DOORBELL_MASK = 0x3;

// The tables are filled by position, so their order must follow the member order of each struct.
// Two entries of the same signature that trade places would still compile and call the wrong
// operation. Devices keep pointers to these objects, which live as long as the program.
const mirka_cqp_ops CqpOps = {mirka_sc_cqp_init,  mirka_sc_cqp_create,  mirka_sc_cqp_post_sq,
                              mirka_sc_cqp_get_next_send_wqe, mirka_sc_cqp_destroy, mirka_sc_poll_for_cqp_op_done};
const mirka_ccq_ops CcqOps = {mirka_sc_ccq_init,        mirka_sc_ccq_create,       mirka_sc_ccq_destroy,
                              mirka_sc_ccq_create_done, mirka_sc_ccq_get_cqe_info, mirka_sc_ccq_arm};
const mirka_ceq_ops CeqOps = {mirka_sc_ceq_init,    mirka_sc_ceq_create,  mirka_sc_cceq_create_done,
                              mirka_sc_cceq_destroy_done, mirka_sc_cceq_create, mirka_sc_ceq_destroy,
                              mirka_sc_process_ceq};
const mirka_aeq_ops AeqOps = {mirka_sc_aeq_init,           mirka_sc_aeq_create,         mirka_sc_aeq_destroy,
                              mirka_sc_get_next_aeqe,      mirka_sc_repost_aeq_entries, mirka_sc_aeq_create_done,
                              mirka_sc_aeq_destroy_done};
const mirka_pd_ops PdOps = {mirka_sc_pd_init};
const mirka_priv_qp_ops QpOps = {mirka_sc_qp_init,          mirka_sc_qp_create,       mirka_sc_qp_modify,
                                 mirka_sc_qp_destroy,       mirka_sc_qp_flush_wqes,   mirka_sc_qp_upload_context,
                                 mirka_sc_qp_setctx,        mirka_sc_send_lsmm,       mirka_sc_send_lsmm_nostag,
                                 mirka_sc_send_rtr,         mirka_sc_mr_fast_register};
const mirka_priv_cq_ops CqOps = {mirka_sc_cq_init, mirka_sc_cq_create, mirka_sc_cq_destroy, mirka_sc_cq_modify};
const mirka_mr_ops MrOps = {mirka_sc_alloc_stag,  mirka_sc_mr_reg_non_shared, mirka_sc_mr_reg_shared,
                            mirka_sc_dealloc_stag, mirka_sc_query_stag,       mirka_sc_mw_alloc};
const mirka_cqp_misc_ops CqpMiscOps = {mirka_sc_manage_push_page,
                                       mirka_sc_manage_hmc_pm_func_table,
                                       mirka_sc_set_hmc_resource_profile,
                                       mirka_sc_commit_fpm_values,
                                       mirka_sc_query_fpm_values,
                                       mirka_sc_static_hmc_pages_allocated,
                                       mirka_sc_add_arp_cache_entry,
                                       mirka_sc_del_arp_cache_entry,
                                       mirka_sc_query_arp_cache_entry,
                                       mirka_sc_manage_apbvt_entry,
                                       mirka_sc_manage_qhash_table_entry,
                                       mirka_sc_alloc_local_mac_ipaddr_entry,
                                       mirka_sc_add_local_mac_ipaddr_entry,
                                       mirka_sc_del_local_mac_ipaddr_entry,
                                       mirka_sc_cqp_nop,
                                       mirka_sc_commit_fpm_values_done,
                                       mirka_sc_query_fpm_values_done,
                                       mirka_sc_manage_hmc_pm_func_table_done,
                                       mirka_sc_suspend_qp,
                                       mirka_sc_resume_qp};
// The last member is a nested group whose four entries are null, so nothing can be called through
// them in this table.
const mirka_hmc_ops HmcOps = {mirka_sc_init_iw_hmc,
                              mirka_sc_parse_fpm_query_buf,
                              mirka_sc_configure_iw_fpm,
                              mirka_sc_parse_fpm_commit_buf,
                              mirka_sc_pf_hmc_init_pble,
                              mirka_sc_pf_hmc_alloc_pble,
                              mirka_sc_pfvf_hmc_free_pble,
                              mirka_sc_pf_hmc_del_pble_objects,
                              mirka_sc_pf_hmc_pble_get_va,
                              mirka_sc_pf_hmc_pble_get_first_fpm_idx,
                              mirka_sc_create_hmc_obj,
                              mirka_sc_del_hmc_obj,
                              {nullptr, nullptr, nullptr, nullptr}};
const mirka_vf_cqp_ops VfCqpOps = {mirka_sc_manage_vf_pble_bp};

bool PowerOfTwoIn(uint32_t Value, uint32_t Low, uint32_t High)
{
    // The bit test alone would let 0 through; the lower bound rejects it as long as Low is at
    // least 1. For example, 16 & 15 is 0 and passes, while 12 & 11 is 8 and fails.
    return Value >= Low && Value <= High && (Value & (Value - 1)) == 0;
}

// Goes through dev, so it works only once mirka_sc_cqp_init has stored the device pointer.
mirka_hw* HwOf(const mirka_sc_cqp* Cqp) { return Cqp->dev->hw; }

// Waits for the CQP status register to read non-zero (Up) or zero; false when it never did.
bool WaitForStatus(mirka_sc_cqp* Cqp, bool Up)
{
    const uint32_t reg = mirka_reg(Cqp->dev, MIRKA_CQP_STATUS);
    // With 100001 tries of 10 microseconds the wait gives up after slightly more than one second.
    // The delay precedes each read, so even a register that is already right costs one step.
    for (uint32_t tries = 0; tries < MIRKA_CQP_POLL_TRIES; tries++) {
        KelDelayMicroseconds(MIRKA_CQP_POLL_STEP_US);
        if ((mirka_rd32(HwOf(Cqp), reg) != 0) == Up) {
            return true;
        }
    }
    return false;
}

// Turns a missing CQP into an error code instead of a dereference and drops the completion's
// details, as the callers need just the status.
mirka_status WaitFor(mirka_sc_cqp* Cqp, uint8_t Op)
{
    return Cqp != nullptr ? mirka_sc_poll_for_cqp_op_done(Cqp, Op, nullptr) : MIRKA_ERR_BAD_PTR;
}

}  // namespace

// ======================================================================== the device

mirka_status mirka_device_init(mirka_sc_dev* dev, mirka_device_init_info* info)
{
    // The lock and the command list are set up ahead of the first step that can fail, so they are
    // initialised on every return path.
    qorv_init_lock(&dev->cqp_lock);
    mirka_init_list_head(&dev->cqp_cmd_head);
    mirka_status status = mirka_uk_init_dev(&dev->dev_uk);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    // Stored before the first debug print that is given this device.
    dev->debug_mask = info->debug_mask;
    status = mirka_device_init_pestat(&dev->dev_pestat);
    if (status != MIRKA_SUCCESS) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_device_init_pestat failed\n", __func__);
        return status;
    }
    // For a VF this value is provisional: it is replaced further down by the function number
    // obtained over the virtual channel.
    dev->hmc_fn_id = info->hmc_fn_id;
    dev->qs_handle = info->qs_handle;
    dev->exception_lan_queue = info->exception_lan_queue;
    dev->is_pf = info->is_pf;
    dev->fpm_query_buf_pa = info->fpm_query_buf_pa;
    dev->fpm_commit_buf_pa = info->fpm_commit_buf_pa;
    dev->fpm_query_buf = info->fpm_query_buf;
    dev->fpm_commit_buf = info->fpm_commit_buf;
    dev->hw = info->hw;
    if (dev->hw != nullptr) {
        dev->hw->hw_addr = info->bar0;
    }
    if (dev->is_pf != 0) {
        dev->dev_pestat.ops.iw_hw_stat_init(&dev->dev_pestat, dev->hmc_fn_id, dev->hw, true);
        qorv_init_lock(&dev->stat_lock);
        const uint32_t value = mirka_rd32(dev->hw, MIRKA_PE_DOORBELL_ENABLE);
        // Bits 5:4 must read 1 or 2. For example, 0x20 gives 2 and is accepted, while 0x30 gives 3
        // and 0x0 gives 0, and both are refused.
        const uint32_t enabled = (value >> PE_DOORBELL_SHIFT) & PE_DOORBELL_MASK;
        if (enabled != 1 && enabled != 2) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: PE doorbell is not enabled in CSR val 0x%x\n", __func__,
                              value);
            // This return comes before the operation tables are attached, so after it the caller
            // cannot rely on any of the ops pointers.
            return MIRKA_ERR_PE_DOORBELL_NOT_ENABLED;
        }
    }
    // Without a mapped BAR the doorbell address stays null rather than becoming a bare offset that
    // looks like a pointer.
    dev->db_addr = info->bar0 != nullptr ? info->bar0 + mirka_reg(dev, MIRKA_DOORBELL_BASE) : nullptr;
    dev->cqp_ops = &CqpOps;
    dev->ccq_ops = &CcqOps;
    dev->ceq_ops = &CeqOps;
    dev->aeq_ops = &AeqOps;
    dev->iw_pd_ops = &PdOps;
    dev->iw_priv_qp_ops = &QpOps;
    dev->iw_priv_cq_ops = &CqOps;
    dev->mr_ops = &MrOps;
    dev->cqp_misc_ops = &CqpMiscOps;
    dev->hmc_ops = &HmcOps;
    dev->vchnl_send = info->vchnl_send;
    // The PF handler is the default; the VF branch below replaces it before its first exchange.
    dev->vchnl_recv = mirka_vchnl_recv_pf;
    status = MIRKA_SUCCESS;
    if (dev->is_pf == 0) {
        dev->vchnl_recv = mirka_vchnl_recv_vf;
        uint32_t version = 0;
        // The send function has to be in place by now, which is why vchnl_send is stored above and
        // not at the end.
        status = mirka_vchnl_vf_get_ver(dev, &version);
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: Get Channel version rc = 0x%0x, version is %u\n", __func__,
                          static_cast<uint32_t>(status), version);
        // The function number is asked for only after the version exchange succeeded. The status
        // returned at the end is that of the last exchange made.
        if (status == MIRKA_SUCCESS) {
            uint16_t hmc_fcn = 0;
            status = mirka_vchnl_vf_get_hmc_fcn(dev, &hmc_fcn);
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s Get HMC function rc = 0x%0x, hmc fcn is %u\n", __func__,
                              static_cast<uint32_t>(status), hmc_fcn);
            // Narrowing to a byte loses nothing for valid numbers, as the highest HMC function is
            // 46.
            dev->hmc_fn_id = static_cast<uint8_t>(hmc_fcn);
        }
    }
    dev->iw_vf_cqp_ops = &VfCqpOps;
    return status;
}

// Applies fixed settings by read-modify-write, so that bits outside each field keep what they
// held. It needs dev->hw to be set and reports no status.
void mirka_pe_register_preset(mirka_sc_dev* dev)
{
    mirka_hw* hw = dev->hw;
    const uint32_t first = mirka_rd32(hw, 0x1E4640);
    const uint32_t second = mirka_rd32(hw, 0x1E2400);
    mirka_wr32(hw, 0x1E4640, first | 0x8);
    // The mask keeps bits 0, 1, 3 and 12 to 31 and clears bit 2 and bits 4 to 11; then bits 1 and
    // 3 are set. For example, 0xABCDE5F4 becomes 0xABCDE00A.
    mirka_wr32(hw, 0x1E2400, (second & 0xFFFFF00B) | 0xA);
    mirka_wr32(hw, 0x1E4580, mirka_rd32(hw, 0x1E4580) | 0xFFFF);
    // Replaces the whole low half with 0x7FFF and keeps the high half, unlike the line before,
    // which only sets bits.
    mirka_wr32(hw, 0x1E4600, (mirka_rd32(hw, 0x1E4600) & 0xFFFF0000) | 0x7FFF);
    struct Field {
        uint32_t Reg;
        uint32_t Value;
    };
    // The entries form two groups of three, and their order matters to the loop below. The length
    // must stay a multiple of three, or the trailing entries would be read but not written.
    static constexpr Field Fields[] = {{0xAC580, 0x800}, {0xAC480, 0x800}, {0xAC830, 0x800},
                                       {0xAC6A0, 0x200}, {0xAC5A0, 0x200}, {0xAC834, 0x200}};
    uint32_t read[std::size(Fields)];
    for (size_t i = 0; i < std::size(Fields); i++) {
        read[i] = mirka_rd32(hw, Fields[i].Reg);
        // Each group is read completely before any of its registers is written: i = 2 writes
        // entries 0 to 2, and i = 5 writes entries 3 to 5.
        if (i % 3 == 2) {
            for (size_t j = i - 2; j <= i; j++) {
                // The low 20 bits are replaced and the top 12 kept, so 0x12345678 with the value
                // 0x800 becomes 0x12300800.
                mirka_wr32(hw, Fields[j].Reg, (read[j] & 0xFFF00000) | Fields[j].Value);
            }
        }
    }
    mirka_wr32(hw, 0x1C0980, mirka_rd32(hw, 0x1C0980) | 0xFF);
}

// Adds to start the number of significant bits in wqe_size / 8. With start 1, a size of 4 gives 1,
// 8 gives 2 and 2048 gives 10, which is log2(size) - 1 for the powers of two the CQP accepts.
uint8_t mirka_get_encoded_wqe_size(uint32_t wqe_size, uint8_t start)
{
    uint8_t encoded = start;
    for (uint32_t shifted = wqe_size >> 3; shifted != 0; shifted >>= 1) {
        encoded++;
    }
    return encoded;
}

// ======================================================================== the control QP

mirka_status mirka_sc_cqp_init(mirka_sc_cqp* cqp, mirka_cqp_init_info* info)
{
    // Checked before anything is written, so a refused size leaves both the CQP and the device's
    // pointer to it untouched.
    if (!PowerOfTwoIn(info->sq_size, MIRKA_CQP_SIZE_MIN, MIRKA_CQP_SIZE_MAX)) {
        return MIRKA_ERR_INVALID_SIZE;
    }
    cqp->signature = MIRKA_QP_SIGNATURE;
    cqp->size = sizeof(*cqp);
    cqp->hw_sq_size = mirka_get_encoded_wqe_size(info->sq_size, 1);
    cqp->sq_size = info->sq_size;
    // The ring, the host context and the scratch array are kept as pointers, not copied. The
    // caller's memory must outlive the CQP, and the scratch array needs one element per ring
    // entry.
    cqp->sq_base = info->sq;
    cqp->host_ctx = info->host_ctx;
    cqp->sq_pa = info->sq_pa;
    cqp->host_ctx_pa = info->host_ctx_pa;
    cqp->dev = info->dev;
    cqp->struct_ver = info->struct_ver;
    cqp->scratch_array = info->scratch_array;
    cqp->en_datacenter_tcp = info->en_datacenter_tcp;
    cqp->hmc_profile = info->hmc_profile;
    cqp->enabled_vf_count = info->enabled_vf_count;
    // Starts at 0 because taking slot 0 flips it, which makes the first pass over the ring run
    // with polarity 1.
    cqp->polarity = 0;
    mirka_ring_init(cqp->sq_ring, cqp->sq_size);
    // The completion waits for CQs, CEQs and AEQs find the control QP through this back pointer.
    info->dev->cqp = cqp;
    mirka_debug_print(cqp->dev, MIRKA_DEBUG_MASK,
                      "%s: sq_size[%04d] hw_sq_size[%04d] sq_base[%p] sq_pa[%llxh] cqp[%p] polarity[x%04X]\n",
                      __func__, cqp->sq_size, cqp->hw_sq_size, static_cast<void*>(cqp->sq_base),
                      static_cast<unsigned long long>(cqp->sq_pa), static_cast<void*>(cqp), cqp->polarity);
    return MIRKA_SUCCESS;
}

// Builds the host context, hands its physical address to the device and waits for the status
// register to turn non-zero. The two error outputs may be null and are written only when that wait
// times out, not when the buffer allocation fails.
mirka_status mirka_sc_cqp_create(mirka_sc_cqp* cqp, bool disable_pf_fpm, uint16_t* maj_err, uint16_t* min_err)
{
    mirka_status status = mirka_allocate_dma_mem(HwOf(cqp), &cqp->sdbuf, MIRKA_CQP_SD_BUFFER_SIZE,
                                                 MIRKA_CQP_SD_BUFFER_ALIGNMENT);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    // The fields are widened to 64 bits before shifting. For example, a ring of 2048 (encoded 10),
    // structure version 2 and the disable flag give 0xA00 | 0x2000000 | 0x2 = 0x2000A02.
    const uint64_t q0 = uint64_t{cqp->hw_sq_size} << CTX_HW_SQ_SIZE_SHIFT |
                        uint64_t{cqp->struct_ver} << CTX_STRUCT_VER_SHIFT | (disable_pf_fpm ? CTX_DISABLE_PF_FPM : 0);
    // Profile 1 with 32 VFs gives 0x2000000001. The 64-bit masks also widen the operands, without
    // which a shift by 32 would be undefined for a 32-bit count.
    const uint64_t q2 = (cqp->hmc_profile & CTX_PROFILE_MASK) |
                        (cqp->enabled_vf_count & CTX_VF_COUNT_MASK) << CTX_VF_COUNT_SHIFT;
    // The last value given is the CQP's own address; the remaining four qwords are zeroed by the
    // initialiser, so no stale memory reaches the context.
    const uint64_t context[MIRKA_CQP_HOST_CONTEXT_QWORDS] = {q0, cqp->sq_pa, q2, reinterpret_cast<uint64_t>(cqp)};
    for (uint32_t qword = 0; qword < MIRKA_CQP_HOST_CONTEXT_QWORDS; qword++) {
        mirka_set_qword(cqp->host_ctx, qword, context[qword]);
    }
    mirka_debug_buf(cqp->dev, MIRKA_DEBUG_MASK, "CQP_HOST_CTX", cqp->host_ctx, 8 * MIRKA_CQP_HOST_CONTEXT_QWORDS);
    // The context must be complete in memory before its address is handed over. The address goes
    // out as two 32-bit halves, high first, and the wait starts after the low one.
    mirka_wr32(HwOf(cqp), mirka_reg(cqp->dev, MIRKA_CQP_CONTEXT_HIGH), static_cast<uint32_t>(cqp->host_ctx_pa >> 32));
    mirka_wr32(HwOf(cqp), mirka_reg(cqp->dev, MIRKA_CQP_CONTEXT_LOW), static_cast<uint32_t>(cqp->host_ctx_pa));
    if (WaitForStatus(cqp, true)) {
        // Set only once the CQP is up; mirka_sc_cceq_destroy_done puts the same function back when
        // the control CEQ goes away.
        cqp->process_cqp_sds = mirka_update_sds_noccq;
        return MIRKA_SUCCESS;
    }
    mirka_free_dma_mem(HwOf(cqp), &cqp->sdbuf);
    // One register carries both codes, the major in the high half and the minor in the low:
    // 0x00020005 reads as major 2, minor 5.
    const uint32_t codes = mirka_rd32(HwOf(cqp), mirka_reg(cqp->dev, MIRKA_CQP_ERROR_CODES));
    if (maj_err != nullptr) {
        *maj_err = static_cast<uint16_t>(codes >> 16);
    }
    if (min_err != nullptr) {
        *min_err = static_cast<uint16_t>(codes);
    }
    return MIRKA_ERR_TIMEOUT;
}

mirka_status mirka_sc_cqp_destroy(mirka_sc_cqp* cqp)
{
    // A zero context address, written in the same order as at creation, takes the CQP down; the
    // status register is then expected to fall back to zero.
    mirka_wr32(HwOf(cqp), mirka_reg(cqp->dev, MIRKA_CQP_CONTEXT_HIGH), 0);
    mirka_wr32(HwOf(cqp), mirka_reg(cqp->dev, MIRKA_CQP_CONTEXT_LOW), 0);
    const bool down = WaitForStatus(cqp, false);
    mirka_free_dma_mem(HwOf(cqp), &cqp->sdbuf);
    return down ? MIRKA_SUCCESS : MIRKA_ERR_TIMEOUT;
}

// Reserves the slot at the ring's head and returns it zeroed, or null when the ring is full.
// Nothing reaches the device until mirka_sc_cqp_post_sq runs. No lock is taken here or there, so
// callers must serialise the two themselves.
void* mirka_sc_cqp_get_next_send_wqe(mirka_sc_cqp* cqp, uint64_t scratch)
{
    mirka_ring& ring = cqp->sq_ring;
    if (mirka_ring_full(ring)) {
        mirka_debug_print(cqp->dev, MIRKA_DEBUG_MASK, "%s: ring is full head %x tail %x size %x\n", __func__,
                          ring.head, ring.tail, ring.size);
        return nullptr;
    }
    // Kept before the head moves, as the polarity, scratch and address steps all refer to the slot
    // just taken.
    const uint32_t index = ring.head;
    mirka_ring_move_head(ring);
    if (index == 0) {
        // Slot 0 opens a new pass over the ring, so the polarity is 1 in the first pass, 0 in the
        // second, and so on. A WQE builder must read it after taking the slot, not before.
        cqp->polarity ^= 1;
    }
    cqp->scratch_array[index] = scratch;
    mirka_cqp_quanta* wqe = cqp->sq_base + index;
    // Slots are reused after a wrap, so clearing keeps fields of an earlier command from leaking
    // into one that does not set them.
    mirka_clear_dma(wqe, MIRKA_CQP_WQE_SIZE);
    return wqe;
}

// Rings the doorbell with the head, which is the index after the last slot taken, so one call can
// cover several WQEs. Each of them must be fully written before this call.
mirka_status mirka_sc_cqp_post_sq(mirka_sc_cqp* cqp)
{
    mirka_wr32(HwOf(cqp), mirka_reg(cqp->dev, MIRKA_CQP_DOORBELL), cqp->sq_ring.head);
    mirka_debug_print(cqp->dev, MIRKA_DEBUG_MASK, "%s: HEAD_TAIL[%04d,%04d,%04d]\n", __func__, cqp->sq_ring.head,
                      cqp->sq_ring.tail, cqp->sq_ring.size);
    return MIRKA_SUCCESS;
}

// Polls the control CQ until the wanted op code or any error turns up. Info may be null; otherwise
// it is filled for a failed completion as well, and left alone on a timeout.
mirka_status mirka_sc_poll_for_cqp_op_done(mirka_sc_cqp* cqp, uint8_t op_code, mirka_ccq_cqe_info* info)
{
    mirka_ccq_cqe_info entry{};
    // Read once before the loop: with no control CQ attached, the call sleeps through its whole
    // budget and then reports a timeout.
    mirka_sc_cq* ccq = cqp->dev->ccq;
    // Empty polls and completions of other operations draw on the same budget, but only empty
    // polls sleep, so the delays add up to about one second at most.
    for (uint32_t budget = MIRKA_CQP_POLL_TRIES; budget != 0; budget--) {
        if (ccq == nullptr || mirka_sc_ccq_get_cqe_info(ccq, &entry) != MIRKA_SUCCESS) {
            KelDelayMicroseconds(MIRKA_CQP_POLL_STEP_US);
            continue;
        }
        // An error ends the wait whatever its op code. A successful completion of another
        // operation is only logged, and the polling goes on.
        if (entry.error != 0 || entry.op_code == op_code) {
            if (info != nullptr) {
                *info = entry;
            }
            return entry.error != 0 ? MIRKA_ERR_CQP_COMPL_ERROR : MIRKA_SUCCESS;
        }
        mirka_debug_print(cqp->dev, MIRKA_DEBUG_MASK, "%s: opcode mismatch for my op code 0x%x, returned opcode %x\n",
                          __func__, op_code, entry.op_code);
    }
    return MIRKA_ERR_TIMEOUT;
}

// Waits on the tail register instead of the control CQ. The tail passed in is the register's value
// from before the command was posted, already masked to 11 bits; higher bits would make the first
// comparison look like progress. A count of 0 times out at once.
mirka_status mirka_cqp_poll_registers(mirka_sc_cqp* cqp, uint32_t tail, uint32_t count)
{
    const uint32_t reg = mirka_reg(cqp->dev, MIRKA_CQP_TAIL);
    for (uint32_t tries = 0; tries < count; tries++) {
        const uint32_t value = mirka_rd32(HwOf(cqp), reg);
        // Tested first, since bit 31 lies outside the tail mask and a failure would otherwise go
        // unnoticed.
        if ((value & MIRKA_CQP_TAIL_ERROR) != 0) {
            mirka_rd32(HwOf(cqp), mirka_reg(cqp->dev, MIRKA_CQP_ERROR_CODES));
            return MIRKA_ERR_CQP_COMPL_ERROR;
        }
        // Looks for any change, not for a larger value, because the index wraps. Its 11 bits cover
        // 0 to 2047, the range of the largest ring.
        if ((value & MIRKA_CQP_TAIL_MASK) != tail) {
            // This path reads no completion entry, so it moves the software tail itself; otherwise
            // the slot would stay occupied and the ring would fill up. An error or a timeout
            // leaves the tail where it was.
            mirka_ring_move_tail(cqp->sq_ring);
            return MIRKA_SUCCESS;
        }
        KelDelayMicroseconds(MIRKA_CQP_POLL_STEP_US);
    }
    return MIRKA_ERR_TIMEOUT;
}

// ======================================================================== completion waits

mirka_status mirka_sc_ccq_create_done(mirka_sc_cq* ccq) { return WaitFor(ccq->dev->cqp, MIRKA_CQP_OP_CREATE_CQ); }

mirka_status mirka_sc_manage_hmc_pm_func_table_done(mirka_sc_cqp* cqp)
{
    return WaitFor(cqp, MIRKA_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE);
}

mirka_status mirka_sc_cceq_create_done(mirka_sc_ceq* ceq) { return WaitFor(ceq->dev->cqp, MIRKA_CQP_OP_CREATE_CEQ); }

mirka_status mirka_sc_cceq_destroy_done(mirka_sc_ceq* ceq)
{
    // Guards only the assignment; with no CQP, the wait below returns MIRKA_ERR_BAD_PTR. The
    // function is switched before the wait, so it takes effect even if the completion reports an
    // error or never comes.
    if (ceq->dev->cqp != nullptr) {
        ceq->dev->cqp->process_cqp_sds = mirka_update_sds_noccq;
    }
    return WaitFor(ceq->dev->cqp, MIRKA_CQP_OP_DESTROY_CEQ);
}

mirka_status mirka_sc_aeq_create_done(mirka_sc_aeq* aeq) { return WaitFor(aeq->dev->cqp, MIRKA_CQP_OP_CREATE_AEQ); }

mirka_status mirka_sc_aeq_destroy_done(mirka_sc_aeq* aeq) { return WaitFor(aeq->dev->cqp, MIRKA_CQP_OP_DESTROY_AEQ); }

mirka_status mirka_sc_query_fpm_values_done(mirka_sc_cqp* cqp) { return WaitFor(cqp, MIRKA_CQP_OP_QUERY_FPM_VALUES); }

mirka_status mirka_sc_commit_fpm_values_done(mirka_sc_cqp* cqp)
{
    return WaitFor(cqp, MIRKA_CQP_OP_COMMIT_FPM_VALUES);
}

mirka_status mirka_sc_cceq_create(mirka_sc_ceq* ceq, uint64_t scratch)
{
    // When creation fails there is no completion to expect, so the wait is skipped and the first
    // status returned; waiting anyway could burn the full second and hide the cause behind a
    // timeout.
    const mirka_status status = mirka_sc_ceq_create(ceq, scratch, true);
    return status != MIRKA_SUCCESS ? status : mirka_sc_cceq_create_done(ceq);
}
