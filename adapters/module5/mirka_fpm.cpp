// The FPM values of an HMC function: the firmware's limits read with a query-FPM request,
// the counts sized to fit the function's segment-descriptor budget and committed (the
// firmware answers with each type's base), the PF's SD table allocated; and the
// programming of segment descriptors through the CQP.
#include <algorithm>

#include "adapters/module5/mirka_type.h"

namespace {

constexpr uint32_t MAX_HMC_FN_ID = MIRKA_HMC_FN_VF_LAST;
constexpr uint32_t APBVT_SIZE = 8192;
constexpr uint32_t BLOCK_OBJECT_SIZE = 4;  // types 8 and 10 count blocks
constexpr uint32_t PBLE_SIZE = 8;
constexpr uint32_t FPM_BASE_UNIT = 512;
constexpr uint32_t SD_ESTIMATE_SLACK = 11;
constexpr uint32_t SIZING_MR_START = 512;
constexpr uint32_t SIZING_PBLE_START = 0x80000;
constexpr uint32_t SDS_IN_WQE = 3;
constexpr uint32_t SD_BUFFER_ENTRY = 16;
constexpr uint32_t CQP_ERROR_CODES_PF = 0x8880;

// The mask of each query qword's maximum count, by qword (1 to 14; type 5 has none).
constexpr uint64_t QueryMaxMask(uint32_t Qword)
{
    return Qword == 1 ? 0x7FFFF : Qword == 2 ? 0x3FFFF : 0xFFFFFFFF;
}

uint64_t BytesNeeded(mirka_sc_dev* Dev, const mirka_hmc_obj_info* Objects, const char* Format)
{
    uint64_t bytes = 0;
    for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
        bytes += uint64_t{Objects[type].cnt} * Objects[type].size;
        if (Format != nullptr) {
            mirka_debug_print(Dev, MIRKA_DEBUG_MASK, Format, "mirka_config_fpm_values", type,
                              static_cast<unsigned long long>(bytes), Objects[type].cnt,
                              static_cast<unsigned long long>(Objects[type].size));
        }
    }
    return bytes;
}

uint32_t PowerOfTwoAtLeast(uint32_t Value)
{
    uint32_t power = 1;
    while (power < Value) {
        power <<= 1;
    }
    return power;
}

uint64_t SdData(uint64_t Pa, uint32_t Type, bool Set)
{
    const uint64_t kind = MIRKA_SD_DATA_BP_COUNT | (Type == MIRKA_SD_TYPE_DIRECT ? MIRKA_SD_DATA_DIRECT : 0);
    return Set ? Pa | kind | MIRKA_SD_DATA_VALID : kind;
}

}  // namespace

// ======================================================================== the buffers

mirka_status mirka_sc_parse_fpm_query_buf(uint64_t* buf, mirka_hmc_info* hmc_info, mirka_hmc_fpm_misc* misc)
{
    const uint64_t first = mirka_get_qword(buf, 0);
    hmc_info->first_sd_index = static_cast<uint16_t>(first & 0x3FFF);
    misc->max_sds = static_cast<uint32_t>((first >> 32) & 0x3FFF);
    hmc_info->sd_table.sd_cnt = misc->max_sds + hmc_info->first_sd_index;
    for (uint32_t qword = 1; qword < MIRKA_HMC_IW_MAX; qword++) {
        // Type 5 has no qword: qwords 1 to 5 hold types 0 to 4, qwords 6 to 14 their own type.
        const uint32_t type = qword <= MIRKA_HMC_IW_APBVT_ENTRY ? qword - 1 : qword;
        const uint64_t value = mirka_get_qword(buf, qword);
        hmc_info->hmc_obj[type].max_cnt = static_cast<uint32_t>(value & QueryMaxMask(qword));
        hmc_info->hmc_obj[type].size = 1ull << ((value >> 32) & 0x3F);
    }
    const uint64_t last = mirka_get_qword(buf, 15);
    misc->max_ceqs = static_cast<uint32_t>(last & 0xFF);
    misc->ht_multiplier = static_cast<uint32_t>((last >> 16) & 0xF);
    misc->timer_bucket = static_cast<uint32_t>((last >> 32) & 0xFFFF);
    misc->xf_block_size = static_cast<uint32_t>(mirka_get_qword(buf, 8) >> 32);
    misc->q1_block_size = static_cast<uint32_t>(mirka_get_qword(buf, 10) >> 32);
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_parse_fpm_commit_buf(uint64_t* buf, mirka_hmc_obj_info* info)
{
    for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
        const uint64_t value = mirka_get_qword(buf, type);
        info[type].base = (value >> 32) * FPM_BASE_UNIT;
        if (static_cast<uint32_t>(value) != 0) {
            info[type].cnt = static_cast<uint32_t>(value);
        }
    }
    return MIRKA_SUCCESS;
}

// ======================================================================== the HMC function

mirka_status mirka_sc_init_iw_hmc(mirka_sc_dev* dev, uint8_t hmc_fn_id)
{
    if (hmc_fn_id > MAX_HMC_FN_ID || (hmc_fn_id < MIRKA_HMC_FN_VF_FIRST && hmc_fn_id != dev->hmc_fn_id)) {
        return MIRKA_ERR_INVALID_HMCFN_ID;
    }
    mirka_debug_print(dev, MIRKA_DEBUG_MASK, "hmc_fn_id %u, dev->hmc_fn_id %u\n", hmc_fn_id, dev->hmc_fn_id);
    const bool own = hmc_fn_id == dev->hmc_fn_id;
    mirka_hmc_info* hmc = nullptr;
    mirka_vfdev* vf = nullptr;
    qorv_dma_mem query{};
    if (own) {
        hmc = dev->hmc_info;
        query = {dev->fpm_query_buf, dev->fpm_query_buf_pa, MIRKA_FPM_BUFFER_SIZE};
    } else {
        vf = mirka_lookup_vfdev(dev, hmc_fn_id);
        if (vf == nullptr) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "mirka_sc_init_iw_hmc: incorrect vf_dev\n");
            return MIRKA_ERR_BAD_PTR;
        }
        hmc = &vf->hmc_info;
        hmc->hmc_obj = vf->hmc_obj;
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "vf_dev %p, hmc_info %p, hmc_obj %p\n", static_cast<void*>(vf),
                          static_cast<void*>(hmc), static_cast<void*>(hmc->hmc_obj));
        if (vf->fpm_query_buf == nullptr) {
            qorv_dma_mem& slot = dev->vf_fpm_query_buf[vf->iw_vf_idx % MIRKA_MAX_VF_PER_PF];
            if (slot.va == nullptr) {
                const mirka_status status = mirka_vf_init_fpm_query_buf(dev, &slot, vf->iw_vf_idx);
                if (status != MIRKA_SUCCESS) {
                    return status;
                }
            }
            vf->fpm_query_buf = static_cast<uint64_t*>(slot.va);
            vf->fpm_query_buf_pa = slot.pa;
        }
        query = {vf->fpm_query_buf, vf->fpm_query_buf_pa, MIRKA_FPM_BUFFER_SIZE};
    }
    if (hmc == nullptr || hmc->hmc_obj == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    hmc->hmc_fn_id = hmc_fn_id;
    hmc->signature = MIRKA_HMC_SIGNATURE;
    const mirka_status status =
        own ? mirka_sc_query_fpm_values(dev->cqp, 0, hmc_fn_id, &query, true, MIRKA_CQP_WAIT_POLL_REGS)
            : mirka_vf_query_fpm_values(dev, &query, hmc_fn_id);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    auto* buffer = static_cast<uint64_t*>(query.va);
    mirka_sc_parse_fpm_query_buf(buffer, hmc, &dev->hmc_fpm_misc);
    mirka_debug_buf(dev, MIRKA_DEBUG_MASK, "QUERY FPM BUFFER", buffer, MIRKA_FPM_BUFFER_SIZE);
    if (!own) {
        const mirka_status committed = mirka_vf_commit_fpm_values(dev, &query, hmc_fn_id);
        if (committed != MIRKA_SUCCESS) {
            return committed;
        }
        mirka_sc_parse_fpm_commit_buf(buffer, vf->hmc_obj);
        const mirka_status allocated = mirka_allocate_virt_mem(
            dev->hw, &hmc->sd_table.addr,
            static_cast<uint32_t>(sizeof(mirka_hmc_sd_entry) * (hmc->first_sd_index + hmc->sd_table.sd_cnt)));
        if (allocated != MIRKA_SUCCESS) {
            return allocated;
        }
        hmc->sd_table.sd_entry = static_cast<mirka_hmc_sd_entry*>(hmc->sd_table.addr.va);
        mirka_debug_print(dev, MIRKA_DEBUG_MASK,
                          "TBD: Free SD table on VF reset once implemented in the client interface!!!!");
    }
    mirka_hmc_obj_info* objects = hmc->hmc_obj;
    objects[MIRKA_HMC_IW_XFFL].size = BLOCK_OBJECT_SIZE;
    objects[MIRKA_HMC_IW_Q1FL].size = BLOCK_OBJECT_SIZE;
    objects[MIRKA_HMC_IW_PBLE].size = PBLE_SIZE;
    objects[MIRKA_HMC_IW_APBVT_ENTRY].size = APBVT_SIZE;
    objects[MIRKA_HMC_IW_APBVT_ENTRY].max_cnt = 1;
    return MIRKA_SUCCESS;
}

mirka_status mirka_sc_configure_iw_fpm(mirka_sc_dev* dev, uint8_t hmc_fn_id)
{
    if (hmc_fn_id > MAX_HMC_FN_ID) {
        return MIRKA_ERR_INVALID_HMCFN_ID;
    }
    const bool own = hmc_fn_id == dev->hmc_fn_id;
    if (!own && hmc_fn_id < MIRKA_HMC_FN_VF_FIRST) {
        return MIRKA_ERR_INVALID_HMCFN_ID;
    }
    mirka_hmc_info* hmc = own ? dev->hmc_info : mirka_lookup_vf_hmc_info(dev, hmc_fn_id);
    if (hmc == nullptr || hmc->signature != MIRKA_HMC_SIGNATURE || hmc->hmc_obj == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
        mirka_set_qword(dev->fpm_commit_buf, type, hmc->hmc_obj[type].cnt);
    }
    mirka_set_qword(dev->fpm_commit_buf, MIRKA_HMC_IW_APBVT_ENTRY, 0);
    qorv_dma_mem commit{dev->fpm_commit_buf, dev->fpm_commit_buf_pa, MIRKA_FPM_BUFFER_SIZE};
    const mirka_status status = mirka_sc_commit_fpm_values(dev->cqp, 0, hmc->hmc_fn_id, &commit, true,
                                                           own ? MIRKA_CQP_WAIT_POLL_REGS : MIRKA_CQP_WAIT_POLL_CQ);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    mirka_sc_parse_fpm_commit_buf(dev->fpm_commit_buf, hmc->hmc_obj);
    mirka_debug_buf(dev, MIRKA_DEBUG_MASK, "COMMIT FPM BUFFER", dev->fpm_commit_buf, MIRKA_FPM_BUFFER_SIZE);
    return MIRKA_SUCCESS;
}

mirka_status mirka_config_fpm_values(mirka_sc_dev* dev, uint32_t qp_count)
{
    dev->hmc_fpm_misc.signature = MIRKA_HMC_SIGNATURE;
    mirka_status status = mirka_sc_init_iw_hmc(dev, dev->hmc_fn_id);
    if (status != MIRKA_SUCCESS) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "mirka_sc_init_iw_hmc returned error_code = %d\n", status);
        return status;
    }
    mirka_hmc_info* hmc = dev->hmc_info;
    mirka_hmc_obj_info* objects = hmc->hmc_obj;
    const mirka_hmc_fpm_misc& misc = dev->hmc_fpm_misc;
    for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
        objects[type].cnt = objects[type].max_cnt;
    }
    mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: FW initial max sd_count[%08lld] first_sd_index[%04d]\n", __func__,
                      static_cast<long long>((BytesNeeded(dev, objects, nullptr) >> MIRKA_HMC_SD_SHIFT) + 1),
                      hmc->first_sd_index);
    mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: sd_table.sd_cnt[%04d] max_sds[%04d]\n", __func__,
                      hmc->sd_table.sd_cnt, misc.max_sds);
    uint32_t qp = std::min(qp_count, objects[MIRKA_HMC_IW_QP].max_cnt);
    uint32_t mr = SIZING_MR_START;
    uint32_t pble = SIZING_PBLE_START;
    for (;;) {
        objects[MIRKA_HMC_IW_QP].cnt = qp;
        objects[MIRKA_HMC_IW_CQ].cnt = std::min(2 * qp, objects[MIRKA_HMC_IW_CQ].max_cnt);
        objects[MIRKA_HMC_IW_SRQ].cnt = 0;
        const uint32_t power = PowerOfTwoAtLeast(qp);
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: qp[%04d] power of two[%04d] hte[%04d]\n", __func__, qp, power,
                          qp * misc.ht_multiplier);
        objects[MIRKA_HMC_IW_HTE].cnt = power * misc.ht_multiplier;
        objects[MIRKA_HMC_IW_ARP].cnt = objects[MIRKA_HMC_IW_ARP].max_cnt;
        objects[MIRKA_HMC_IW_APBVT_ENTRY].cnt = 1;
        objects[MIRKA_HMC_IW_MR].cnt = mr;
        objects[MIRKA_HMC_IW_XF].cnt = 2 * qp;
        // A block size of 0 from the firmware gives no blocks rather than a division by zero.
        objects[MIRKA_HMC_IW_XFFL].cnt = misc.xf_block_size != 0 ? objects[MIRKA_HMC_IW_XF].cnt / misc.xf_block_size : 0;
        objects[MIRKA_HMC_IW_Q1].cnt = 32 * qp;
        objects[MIRKA_HMC_IW_Q1FL].cnt = misc.q1_block_size != 0 ? objects[MIRKA_HMC_IW_Q1].cnt / misc.q1_block_size : 0;
        objects[MIRKA_HMC_IW_TIMER].cnt = ((qp >> 9) + 1) * misc.timer_bucket;
        objects[MIRKA_HMC_IW_FSIMC].cnt = 0;
        objects[MIRKA_HMC_IW_FSIAV].cnt = 0;
        objects[MIRKA_HMC_IW_PBLE].cnt = pble;
        const uint64_t bytes =
            BytesNeeded(dev, objects, "%s: i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n");
        const uint64_t estimate = (bytes >> MIRKA_HMC_SD_SHIFT) + SD_ESTIMATE_SLACK;
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: calculated sd_count[%08lld] first_sd_index[%04d]\n", __func__,
                          static_cast<long long>(estimate), hmc->first_sd_index);
        if (misc.max_sds >= estimate) {
            break;
        }
        bool lowered = false;
        if (qp > qp_count && qp_count != 0) {
            qp -= qp_count;
            lowered = true;
        }
        if (mr > 10 * qp_count && qp_count != 0) {
            mr -= 10 * qp_count;
            lowered = true;
        }
        if (pble > 1000 * qp_count && qp_count != 0) {
            pble -= 1000 * qp_count;
            lowered = true;
        }
        if (!lowered) {
            return MIRKA_ERR_INVALID_SIZE;  // nothing is left to lower: this budget cannot hold the HMC
        }
    }
    status = mirka_sc_configure_iw_fpm(dev, dev->hmc_fn_id);
    if (status != MIRKA_SUCCESS) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "configure_iw_fpm returned error_cde[x%08X]\n",
                          mirka_rd32(dev->hw, CQP_ERROR_CODES_PF));
        return status;
    }
    const uint64_t bytes = BytesNeeded(dev, objects, "%s i[%04d] bytes_needed[x%08llX] cnt[x%04X] size[x%08llX]\n");
    const auto sd_count = static_cast<uint32_t>((bytes >> MIRKA_HMC_SD_SHIFT) + 1);
    // SD indexes count from 0 for every function: the function's SDs end after its first.
    hmc->sd_table.sd_cnt = hmc->first_sd_index + sd_count;
    status = mirka_allocate_virt_mem(dev->hw, &hmc->sd_table.addr,
                                     static_cast<uint32_t>(sizeof(mirka_hmc_sd_entry) *
                                                           (hmc->first_sd_index + sd_count + 1)));
    if (status != MIRKA_SUCCESS) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: failed to allocate memory for sd_entry buffer\n", __func__);
        return status;
    }
    hmc->sd_table.sd_entry = static_cast<mirka_hmc_sd_entry*>(hmc->sd_table.addr.va);
    return MIRKA_SUCCESS;
}

// ======================================================================== segment descriptors

mirka_status mirka_sc_update_pe_sds(mirka_sc_cqp* cqp, mirka_update_sds_info* info, uint64_t scratch)
{
    if (info->cnt == 0 || info->cnt > MIRKA_MAX_SD_ENTRIES) {
        return MIRKA_ERR_PARAM;
    }
    void* wqe = mirka_sc_cqp_get_next_send_wqe(cqp, scratch);
    if (wqe == nullptr) {
        return MIRKA_ERR_RING_FULL;
    }
    mirka_clear_dma(wqe, MIRKA_CQP_WQE_SIZE);
    const uint32_t in_wqe = std::min(info->cnt, SDS_IN_WQE);
    const uint32_t in_buffer = info->cnt - in_wqe;
    uint64_t q2 = info->hmc_fn_id & 0x3Fu;
    if (in_buffer != 0) {
        // The SD buffer is DMA memory: its entries go in as the engine's words.
        auto* buffer = static_cast<uint8_t*>(cqp->sdbuf.va);
        for (uint32_t i = 0; i < in_buffer; i++) {
            const mirka_update_sd_entry& entry = info->entry[SDS_IN_WQE + i];
            mirka_set_64(buffer + SD_BUFFER_ENTRY * i, entry.cmd);
            mirka_set_64(buffer + SD_BUFFER_ENTRY * i + 8, entry.data);
        }
        q2 |= cqp->sdbuf.pa;
    }
    mirka_set_qword(wqe, 2, q2);
    mirka_set_qword(wqe, 0, info->entry[0].cmd);
    mirka_set_qword(wqe, 1, info->entry[0].data);
    constexpr uint64_t more = 1ull << 63;
    if (in_wqe >= 2) {
        mirka_set_qword(wqe, 4, info->entry[1].cmd | more);
        mirka_set_qword(wqe, 5, info->entry[1].data);
    }
    if (in_wqe >= 3) {
        mirka_set_qword(wqe, 6, info->entry[2].cmd | more);
        mirka_set_qword(wqe, 7, info->entry[2].data);
    }
    mirka_set_qword(wqe, 3,
                    (in_buffer & 0xFu) | uint64_t{MIRKA_CQP_OP_UPDATE_PE_SDS} << 32 | uint64_t{cqp->polarity} << 63);
    mirka_debug_buf(cqp->dev, MIRKA_DEBUG_MASK, "UPDATE_PE_SDS WQE", wqe, MIRKA_CQP_WQE_SIZE);
    return MIRKA_SUCCESS;
}

mirka_status mirka_update_sds_noccq(mirka_sc_dev* dev, mirka_update_sds_info* info)
{
    mirka_sc_cqp* cqp = dev->cqp;
    const mirka_status status = mirka_sc_update_pe_sds(cqp, info, 0);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    const uint32_t tail = mirka_rd32(dev->hw, mirka_reg(dev, MIRKA_CQP_TAIL));
    if ((tail & MIRKA_CQP_TAIL_ERROR) != 0) {
        return MIRKA_ERR_CQP_COMPL_ERROR;
    }
    mirka_sc_cqp_post_sq(cqp);
    return mirka_cqp_poll_registers(cqp, tail & MIRKA_CQP_TAIL_MASK, 100000);
}

mirka_status mirka_sc_cqp_update_sds(mirka_sc_dev* dev, mirka_update_sds_info* info, uint64_t scratch)
{
    const mirka_status status = mirka_sc_update_pe_sds(dev->cqp, info, scratch);
    return status != MIRKA_SUCCESS ? status : mirka_sc_cqp_post_sq(dev->cqp);
}

mirka_status mirka_hmc_sd_one(mirka_sc_dev* dev, uint8_t hmc_fn_id, uint64_t pa, uint32_t sd_idx, uint32_t type,
                              bool setsd)
{
    if (dev->cqp == nullptr || dev->cqp->process_cqp_sds == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    mirka_update_sds_info info{};
    info.cnt = 1;
    info.hmc_fn_id = hmc_fn_id;
    info.entry[0] = {(sd_idx & 0xFFF) | MIRKA_SD_COMMAND_WRITE, SdData(pa, type, setsd)};
    return dev->cqp->process_cqp_sds(dev, &info);
}
