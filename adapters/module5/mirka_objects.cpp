// The control parts of the test's own protocol-engine objects: PDs, CQs and QPs set up
// over their user-kernel parts with their doorbell addresses, the QP host context the
// engine reads at creation, and the send WQEs the control layer writes itself
// (connection set-up messages and fast memory registration).
#include "adapters/module5/mirka_type.h"

namespace {

constexpr uint64_t Bit(bool On, uint32_t Position) { return On ? 1ull << Position : 0; }
constexpr uint64_t Field(uint64_t Value, uint64_t Mask, uint32_t Shift) { return (Value & Mask) << Shift; }

constexpr uint32_t HDR_OP_SHIFT = 32;
constexpr uint32_t HDR_LSMM_BITS[] = {58, 59};
constexpr uint32_t HDR_VALID = 63;
constexpr uint32_t RTR_READ_STAG = 0xABCD;
constexpr uint32_t RTR_READ_HEADER = 0x1234;

// The PBLE count of the device's HMC: first PBL indexes must lie below it.
uint32_t PbleCount(const mirka_sc_dev* Dev)
{
    return Dev != nullptr && Dev->hmc_info != nullptr && Dev->hmc_info->hmc_obj != nullptr
               ? Dev->hmc_info->hmc_obj[MIRKA_HMC_IW_PBLE].cnt
               : 0;
}

uint8_t* Doorbell(const mirka_sc_dev* Dev, const mirka_register_pair& Offset)
{
    const uint8_t* bar0 = Dev != nullptr && Dev->hw != nullptr ? Dev->hw->hw_addr : nullptr;
    return bar0 != nullptr ? const_cast<uint8_t*>(bar0) + mirka_reg(Dev, Offset) : nullptr;
}

uint64_t SendHeader(const mirka_sc_qp* Qp, uint8_t Op) { return uint64_t{Op} << HDR_OP_SHIFT | Bit(Qp->qp_uk.swqe_polarity != 0, HDR_VALID); }

// The connection set-up WQEs go into quantum 0, which the ring keeps free for them.
void WriteFirstWqe(mirka_sc_qp* Qp, uint64_t Q0, uint64_t Q1, uint64_t Header, const char* Caption)
{
    void* wqe = Qp->qp_uk.sq_base;
    mirka_set_qword(wqe, 0, Q0);
    mirka_set_qword(wqe, 1, Q1);
    mirka_set_qword(wqe, 2, 0);
    mirka_set_qword(wqe, 3, Header);
    mirka_debug_buf(Qp->dev, MIRKA_DEBUG_MASK, Caption, wqe, MIRKA_QP_WQE_MIN_SIZE);
}

uint64_t Words(uint32_t High, uint32_t Low) { return uint64_t{High} << 32 | Low; }

}  // namespace

void mirka_sc_pd_init(mirka_sc_dev* dev, mirka_sc_pd* pd, uint16_t pd_id)
{
    pd->signature = MIRKA_PD_SIGNATURE;
    pd->size = sizeof(*pd);
    pd->dev = dev;
    pd->pd_id = pd_id;
}

mirka_status mirka_sc_cq_init(mirka_sc_cq* cq, mirka_cq_init_info* info)
{
    if (info->virtual_map != 0 && info->first_pm_pbl_idx >= PbleCount(info->dev)) {
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    cq->cq_pa = info->cq_base_pa;
    cq->dev = info->dev;
    cq->ceq_id = info->ceq_id;
    info->cq_uk_init_info.cqe_alloc_reg = Doorbell(info->dev, MIRKA_CQ_ARM_DOORBELL);
    const mirka_status status = mirka_uk_cq_init(&cq->cq_uk, &info->cq_uk_init_info);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    cq->virtual_map = info->virtual_map;
    cq->pbl_chunk_size = info->pbl_chunk_size;
    cq->ceqe_mask = info->ceqe_mask;
    cq->cq_type = info->type != 0 ? info->type : MIRKA_CQ_TYPE_IWARP;
    cq->shadow_area_pa = info->shadow_area_pa;
    cq->shadow_read_threshold = info->shadow_read_threshold;
    cq->ceq_id_valid = info->ceq_id_valid;
    cq->tph_en = info->tph_en;
    cq->tph_val = info->tph_val;
    cq->first_pm_pbl_idx = info->first_pm_pbl_idx;
    cq->pbl_list = nullptr;
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_qp_init(mirka_sc_qp* qp, mirka_qp_init_info* info)
{
    qp->dev = info->pd->dev;
    qp->sq_pa = info->sq_pa;
    qp->rq_pa = info->rq_pa;
    qp->hw_host_ctx_pa = info->host_ctx_pa;
    qp->q2_pa = info->q2_pa;
    qp->shadow_area_pa = info->shadow_area_pa;
    qp->q2_buf = info->q2;
    qp->pd = info->pd;
    qp->hw_host_ctx = info->host_ctx;
    info->qp_uk_init_info.wqe_alloc_reg = Doorbell(qp->dev, MIRKA_QP_WQE_DOORBELL);
    mirka_status status = mirka_uk_qp_init(&qp->qp_uk, &info->qp_uk_init_info);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    qp->virtual_map = info->virtual_map;
    if (qp->virtual_map != 0 && (info->sq_pa >= PbleCount(qp->dev) || info->rq_pa >= PbleCount(qp->dev))) {
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    qp->llp_stream_handle = reinterpret_cast<void*>(~uintptr_t{0});
    qp->qp_type = info->type != 0 ? info->type : MIRKA_QP_TYPE_IWARP;
    qp->hw_sq_size = mirka_get_encoded_wqe_size(qp->qp_uk.sq_ring.size, 0);
    mirka_debug_print(qp->dev, MIRKA_DEBUG_MASK, "%s: hw_sq_size[%04d] sq_ring.size[%04d]\n", __func__,
                      qp->hw_sq_size, qp->qp_uk.sq_ring.size);
    const int32_t wqe_size = mirka_uk_rq_wqe_size(qp->qp_uk.max_rq_frag_cnt);
    if (wqe_size < 0) {
        return wqe_size;
    }
    qp->hw_rq_size = mirka_get_encoded_wqe_size(static_cast<uint32_t>(wqe_size) / 32 * qp->qp_uk.rq_size, 0);
    mirka_debug_print(qp->dev, MIRKA_DEBUG_MASK, "%s: hw_rq_size[%04d] qp_uk.rq_size[%04d] wqe_size[%04d]\n",
                      __func__, qp->hw_rq_size, qp->qp_uk.rq_size, wqe_size);
    qp->sq_tph_val = info->sq_tph_val;
    qp->rq_tph_val = info->rq_tph_val;
    qp->sq_tph_en = info->sq_tph_en;
    qp->rq_tph_en = info->rq_tph_en;
    qp->rcv_tph_en = info->rcv_tph_en;
    qp->xmit_tph_en = info->xmit_tph_en;
    qp->qs_handle = qp->dev->qs_handle;
    qp->exception_lan_queue = qp->dev->exception_lan_queue;
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_qp_setctx(mirka_sc_qp* qp, void* qp_ctx, mirka_qp_context_request* info)
{
    uint64_t q0 = Bit(qp->rcv_tph_en != 0, 28) | Bit(qp->xmit_tph_en != 0, 29) | Bit(qp->rq_tph_en != 0, 30) |
                  Bit(qp->sq_tph_en != 0, 31) | Field(qp->qp_uk.rq_wqe_size, 0x3, 8) |
                  Field(info->push_idx, 0x3FF, 32) | Bit(info->push_mode_en != 0, 47);
    uint64_t q3 = Field(qp->hw_rq_size, 0xF, 8) | Field(qp->hw_sq_size, 0xF, 12);
    uint64_t q7 = 0;
    mirka_set_qword(qp_ctx, 1, qp->sq_pa);
    mirka_set_qword(qp_ctx, 2, qp->rq_pa);
    mirka_set_qword(qp_ctx, 17, Field(info->send_cq_num, 0x1FFFF, 0) | Field(info->rcv_cq_num, 0x1FFFF, 32));
    mirka_set_qword(qp_ctx, 21, info->qp_compl_ctx);
    mirka_set_qword(qp_ctx, 22,
                    Field(qp->sq_tph_val, 0xFF, 0) | Field(qp->rq_tph_val, 0xFF, 8) | Field(qp->qs_handle, 0x3FF, 16) |
                        Field(qp->exception_lan_queue, 0xFFF, 32));
    if (info->iwarp_info_valid != 0 && info->iwarp_info != nullptr) {
        const mirka_qp_iwarp_settings& iw = *info->iwarp_info;
        q0 |= Field(iw.ddp_ver, 0x3, 0) | uint64_t{iw.rdmap_ver} << 62;
        q7 |= Field(iw.pd_id, 0x7FFF, 48);
        mirka_set_qword(qp_ctx, 18, qp->q2_pa);
        mirka_set_qword(qp_ctx, 19, iw.last_byte_sent);
        mirka_set_qword(qp_ctx, 20,
                        Field(iw.ord_size, 0x7F, 0) | Field(iw.ird_size, 0x3, 16) | Bit(iw.wr_rdresp_en != 0, 20) |
                            Bit(iw.rd_enable != 0, 21) | Bit(iw.snd_mark_en != 0, 22) | Bit(iw.bind_en != 0, 23) |
                            Bit(iw.fast_reg_en != 0, 24) | Bit(iw.priv_mode_en != 0, 25) |
                            Bit(iw.iwarp_mode != 0, 28) | Bit(iw.rcv_mark_en != 0, 29) | Bit(iw.align_hdrs != 0, 30) |
                            Bit(iw.rcv_no_mpa_crc != 0, 31) | Field(iw.rcv_mark_offset, 0x1FF, 33) |
                            Field(iw.snd_mark_offset, 0x1FF, 48));
    }
    if (info->tcp_info_valid != 0 && info->tcp_info != nullptr) {
        const mirka_qp_tcp_settings& tcp = *info->tcp_info;
        q0 |= Bit(tcp.ipv4 != 0, 3) | Bit(tcp.no_nagle != 0, 4) | Bit(tcp.insert_vlan_tag != 0, 5) |
              Bit(tcp.time_stamp != 0, 7) | Field(tcp.cwnd_inc_limit, 0x3, 12) | Bit(tcp.drop_ooo_seg != 0, 15) |
              uint64_t{tcp.dup_ack_thresh} << 16;
        q3 |= Field(tcp.ttl, 0xFF, 0) | Field(tcp.src_mac_addr_idx, 0x7F, 16) | Bit(tcp.avoid_stretch_ack != 0, 23) |
              Field(tcp.tos, 0xFF, 24) | Field(tcp.src_port, 0xFFFF, 32) | Field(tcp.dst_port, 0xFFFF, 48);
        q7 |= Field(tcp.flow_label, 0xFFFFF, 0) | uint64_t{tcp.wscale} << 20 | Bit(tcp.ignore_tcp_opt != 0, 22) |
              Bit(tcp.ignore_tcp_uns_opt != 0, 23) | Field(tcp.tcp_state, 0xF, 28) | Field(tcp.rcv_wscale, 0xF, 32) |
              Field(tcp.snd_wscale, 0xF, 40);
        mirka_set_qword(qp_ctx, 4, Words(tcp.dest_ip_addr[2], tcp.dest_ip_addr[3]));
        mirka_set_qword(qp_ctx, 5, Words(tcp.dest_ip_addr[0], tcp.dest_ip_addr[1]));
        mirka_set_qword(qp_ctx, 6,
                        Field(tcp.snd_mss, 0x3FFF, 16) | Field(tcp.vlan_tag, 0xFFFF, 32) | Field(tcp.arp_idx, 0xFFF, 48));
        mirka_set_qword(qp_ctx, 9, Words(tcp.time_stamp_age, tcp.time_stamp_recent));
        mirka_set_qword(qp_ctx, 10, Words(tcp.snd_wnd, tcp.snd_nxt));
        mirka_set_qword(qp_ctx, 11, Words(tcp.rcv_wnd, tcp.rcv_nxt));
        mirka_set_qword(qp_ctx, 12, Words(tcp.snd_una, tcp.snd_max));
        mirka_set_qword(qp_ctx, 13, Words(tcp.rtt_var, tcp.srtt));
        mirka_set_qword(qp_ctx, 14, Words(tcp.cwnd, tcp.ss_thresh));
        mirka_set_qword(qp_ctx, 15, Words(tcp.snd_wl2, tcp.snd_wl1));
        mirka_set_qword(qp_ctx, 16, Field(tcp.max_snd_window, 0xFFFFFFFF, 0) | Field(tcp.rexmit_thresh, 0x3F, 48));
        mirka_set_qword(qp_ctx, 23, Words(tcp.local_ipaddr[2], tcp.local_ipaddr[3]));
        mirka_set_qword(qp_ctx, 24, Words(tcp.local_ipaddr[0], tcp.local_ipaddr[1]));
    }
    mirka_set_qword(qp_ctx, 0, q0);
    mirka_set_qword(qp_ctx, 3, q3);
    mirka_set_qword(qp_ctx, 7, q7);
    mirka_debug_buf(qp->dev, MIRKA_DEBUG_MASK, "QP_HOST)CTX WQE", qp_ctx, MIRKA_QP_CTX_SIZE);
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_send_lsmm(mirka_sc_qp* qp, void* lsmm_buf, uint32_t size, uint32_t stag)
{
    WriteFirstWqe(qp, reinterpret_cast<uint64_t>(lsmm_buf), Words(stag, size),
                  SendHeader(qp, MIRKA_OP_SEND) | Bit(true, HDR_LSMM_BITS[0]) | Bit(true, HDR_LSMM_BITS[1]),
                  "SEND_LSMM WQE");
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_send_lsmm_nostag(mirka_sc_qp* qp, void* lsmm_buf, uint32_t size)
{
    WriteFirstWqe(qp, reinterpret_cast<uint64_t>(lsmm_buf), size,
                  SendHeader(qp, MIRKA_OP_SEND) | Bit(true, HDR_LSMM_BITS[0]) | Bit(true, HDR_LSMM_BITS[1]),
                  "SEND_LSMM_NOSTAG WQE");
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_send_rtr(mirka_sc_qp* qp, bool read)
{
    if (read) {
        WriteFirstWqe(qp, 0, uint64_t{RTR_READ_STAG} << 32, SendHeader(qp, MIRKA_OP_RDMA_READ) | RTR_READ_HEADER,
                      "RTR WQE");
    } else {
        WriteFirstWqe(qp, 0, 0, SendHeader(qp, MIRKA_OP_RDMA_WRITE), "RTR WQE");
    }
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_mr_fast_register(mirka_sc_qp* qp, mirka_fast_reg_stag_info* info, bool post)
{
    uint32_t index = 0;
    void* wqe = mirka_uk_sq_take(&qp->qp_uk, &index, MIRKA_QP_WQE_MIN_SIZE);
    if (wqe == nullptr) {
        return MIRKA_ERR_QP_TOOMANY_WRS_POSTED;
    }
    qp->qp_uk.sq_wrtrk_array[index] = info->wr_id;
    mirka_debug_print(qp->dev, MIRKA_DEBUG_MASK, "%s: wr_id[%llxh] wqe_idx[%04d] location[%p]\n", __func__,
                      static_cast<unsigned long long>(info->wr_id), index, wqe);
    const bool virtual_address = info->addr_type == MIRKA_ADDR_TYPE_VA_BASED;
    mirka_set_qword(wqe, 0, virtual_address ? info->va : info->fbo);
    mirka_set_qword(wqe, 1, (info->reg_addr_pa & ~0xFFFull) | Field(info->first_pm_pbl_index >> 16, 0xFFF, 0));
    mirka_set_qword(wqe, 2, info->total_len | Field(info->first_pm_pbl_index, 0xFFFF, 48));
    mirka_set_qword(wqe, 3,
                    SendHeader(qp, MIRKA_OP_FAST_REGISTER) | Field(info->stag_key, 0xFF, 0) |
                        Field(info->stag_idx, 0xFFFFFF, 8) | Field(info->chunk_size, 0x3, 44) |
                        Field(info->page_size, 0x3, 46) | Field(info->access_rights, 0x1F, 48) |
                        Bit(virtual_address, 53) | Bit(info->read_fence != 0, 60) | Bit(info->local_fence != 0, 61) |
                        Bit(info->signaled != 0, 62));
    mirka_debug_buf(qp->dev, MIRKA_DEBUG_MASK, "FAST_REG WQE", wqe, MIRKA_QP_WQE_MIN_SIZE);
    if (post) {
        mirka_uk_sq_doorbell(&qp->qp_uk);
    }
    return MIRKA_SUCCESS;
}
