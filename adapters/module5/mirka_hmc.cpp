// The host memory cache of the `mirka` layer: objects of one type created and deleted
// over an index range by adding and removing segment descriptors (SDs) and page
// descriptors (PDs) with their pages, the SDs told to the engine through the CQP's
// SD-update hook, 11 at a time, the PD entries through the PD registers.
#include <algorithm>

#include "adapters/module5/mirka_type.h"

namespace {

struct Range {
    uint32_t SdFirst;
    uint32_t SdEnd;
    uint32_t PdFirst;
    uint32_t PdEnd;
};

// The SDs and PDs that objects [Start, Start + Count) of a type lie in.
Range RangeOf(const mirka_hmc_obj_info& Object, uint32_t Start, uint32_t Count)
{
    const uint64_t first = Object.base + uint64_t{Start} * Object.size;
    const uint64_t last = first + uint64_t{Count} * Object.size - 1;
    return {static_cast<uint32_t>(first >> MIRKA_HMC_SD_SHIFT), static_cast<uint32_t>((last >> MIRKA_HMC_SD_SHIFT) + 1),
            static_cast<uint32_t>(first >> MIRKA_HMC_PD_SHIFT), static_cast<uint32_t>((last >> MIRKA_HMC_PD_SHIFT) + 1)};
}

// The PDs of the range that fall into SD Sd.
Range PdsIn(const Range& Of, uint32_t Sd)
{
    return {Sd, Sd + 1, std::max(Of.PdFirst, MIRKA_HMC_PD_CNT_IN_SD * Sd),
            std::min(Of.PdEnd, MIRKA_HMC_PD_CNT_IN_SD * (Sd + 1))};
}

uint32_t PdRegisterValue(uint32_t PdIndex, uint32_t SdIndex)
{
    return (PdIndex % MIRKA_HMC_PD_CNT_IN_SD) << 16 | SdIndex;
}

void WritePdRegister(mirka_hw* Hw, bool Pf, uint8_t HmcFnId, uint32_t PdIndex, uint32_t SdIndex)
{
    if (Pf) {
        mirka_wr32(Hw, MIRKA_PD_REGISTER_PF, PdRegisterValue(PdIndex, SdIndex) | MIRKA_PD_REGISTER_PF_BIT);
    } else {
        mirka_wr32(Hw, MIRKA_PD_REGISTER_VF + 4u * HmcFnId, PdRegisterValue(PdIndex, SdIndex));
    }
}

// An SD that is no longer valid gives its pages back.
mirka_status FreeSdPages(mirka_hw* Hw, mirka_hmc_sd_entry& Entry)
{
    if (Entry.entry_type == MIRKA_SD_TYPE_PAGED) {
        mirka_hmc_pd_table& table = Entry.u.pd_table;
        if (table.pd_entry != nullptr) {
            mirka_free_virt_mem(Hw, &table.pd_entry_virt_mem);
            table.pd_entry = nullptr;
        }
        return mirka_free_dma_mem(Hw, &table.pd_page_addr);
    }
    return mirka_free_dma_mem(Hw, &Entry.u.bp.addr);
}

bool AddsPdEntries(const mirka_sc_dev* Dev, const mirka_hmc_create_obj_info* Info, const mirka_hmc_sd_entry& Entry)
{
    return Entry.entry_type == MIRKA_SD_TYPE_PAGED && Info->hmc_info == Dev->hmc_info &&
           Info->rsrc_type != MIRKA_HMC_IW_PBLE;
}

// Removes the PD entries this create added in [PdFirst, PdEnd).
void ReleasePds(mirka_sc_dev* Dev, mirka_hmc_create_obj_info* Info, uint32_t PdFirst, uint32_t PdEnd)
{
    for (uint32_t pd = PdFirst; pd < PdEnd; pd++) {
        mirka_hmc_pd_release(Dev->hw, Info->hmc_info, pd, Info->is_pf != 0);
    }
}

// Undoes a create: the PD entries it added in SDs [SdFirst, End) (in the last of them only
// those below LastPdEnd), then the SDs it installed, with their pages once they are no
// longer valid.
void UndoCreate(mirka_sc_dev* Dev, mirka_hmc_create_obj_info* Info, const Range& Of, uint32_t End,
                uint32_t LastPdEnd)
{
    mirka_hmc_info* hmc = Info->hmc_info;
    for (uint32_t sd = Of.SdFirst; sd < End; sd++) {
        mirka_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
        if (AddsPdEntries(Dev, Info, entry)) {
            const Range pds = PdsIn(Of, sd);
            ReleasePds(Dev, Info, pds.PdFirst, sd + 1 == End ? std::min(pds.PdEnd, LastPdEnd) : pds.PdEnd);
        }
        const bool added = std::find(hmc->sd_indexes, hmc->sd_indexes + Info->add_sd_cnt, sd) !=
                           hmc->sd_indexes + Info->add_sd_cnt;
        if (entry.entry_type == MIRKA_SD_TYPE_DIRECT) {
            mirka_hmc_sd_release_direct(hmc, sd);
        } else if (entry.entry_type == MIRKA_SD_TYPE_PAGED && added) {
            mirka_hmc_sd_release_paged(hmc, sd);
        }
        if (added && entry.valid == 0) {
            FreeSdPages(Dev->hw, entry);
        }
    }
    Info->add_sd_cnt = 0;
}

}  // namespace

// ======================================================================== descriptors

mirka_status mirka_hmc_sd_install(mirka_hw* hw, mirka_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                                  uint64_t direct_size)
{
    if (sd_index >= hmc_info->sd_table.sd_cnt) {
        return MIRKA_ERR_INVALID_SD_INDEX;
    }
    mirka_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd_index];
    if (entry.valid == 0) {
        if (type == MIRKA_SD_TYPE_PAGED) {
            mirka_hmc_pd_table& table = entry.u.pd_table;
            mirka_status status =
                mirka_allocate_dma_mem(hw, &table.pd_page_addr, MIRKA_HMC_PAGED_BP_SIZE, MIRKA_HMC_PAGED_BP_SIZE);
            if (status != MIRKA_SUCCESS) {
                return status;
            }
            mirka_clear_dma(table.pd_page_addr.va, MIRKA_HMC_PAGED_BP_SIZE);  // no PD entry is valid yet
            status = mirka_allocate_virt_mem(hw, &table.pd_entry_virt_mem,
                                             sizeof(mirka_hmc_pd_entry) * MIRKA_HMC_PD_CNT_IN_SD);
            if (status != MIRKA_SUCCESS) {
                mirka_free_dma_mem(hw, &table.pd_page_addr);
                return status;
            }
            table.pd_entry = static_cast<mirka_hmc_pd_entry*>(table.pd_entry_virt_mem.va);
            table.ref_cnt = 0;
        } else {
            mirka_hmc_bp& bp = entry.u.bp;
            const mirka_status status = mirka_allocate_dma_mem(hw, &bp.addr, direct_size, MIRKA_HMC_PAGED_BP_SIZE);
            if (status != MIRKA_SUCCESS) {
                return status;
            }
            bp.sd_pd_index = sd_index;
            bp.ref_cnt = 0;
        }
        entry.entry_type = type;
        hmc_info->sd_table.use_cnt++;
    }
    if (entry.entry_type == MIRKA_SD_TYPE_DIRECT) {
        entry.u.bp.ref_cnt++;
    }
    return MIRKA_SUCCESS;
}

mirka_status mirka_hmc_pd_install(mirka_hw* hw, mirka_hmc_info* hmc_info, uint32_t pd_index, qorv_dma_mem* rsrc_pg)
{
    const uint32_t sd_index = pd_index / MIRKA_HMC_PD_CNT_IN_SD;
    if (sd_index >= hmc_info->sd_table.sd_cnt) {
        return MIRKA_ERR_INVALID_PAGE_DESC_INDEX;
    }
    mirka_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
    if (sd.entry_type != MIRKA_SD_TYPE_PAGED) {
        return MIRKA_SUCCESS;
    }
    mirka_hmc_pd_table& table = sd.u.pd_table;
    if (table.pd_entry == nullptr) {
        return MIRKA_ERR_INVALID_SD_TYPE;  // an SD whose PD entries were all given back
    }
    const uint32_t slot = pd_index % MIRKA_HMC_PD_CNT_IN_SD;
    mirka_hmc_pd_entry& pd = table.pd_entry[slot];
    if (pd.valid == 0) {
        if (rsrc_pg != nullptr) {
            pd.bp = *rsrc_pg;
            pd.rsrc_pg = 1;
        } else {
            const mirka_status status =
                mirka_allocate_dma_mem(hw, &pd.bp, MIRKA_HMC_PAGED_BP_SIZE, MIRKA_HMC_PAGED_BP_SIZE);
            if (status != MIRKA_SUCCESS) {
                return status;
            }
            pd.rsrc_pg = 0;
        }
        pd.pd_index = pd_index;
        pd.entry_type = MIRKA_SD_TYPE_PAGED;
        pd.sd_index = sd_index;
        const uint64_t page_entry = pd.bp.pa | 1;
        qorv_memcpy(static_cast<uint8_t*>(table.pd_page_addr.va) + 8 * slot, &page_entry, sizeof(page_entry),
                    QORV_NONDMA_TO_DMA);
        pd.valid = 1;
        table.ref_cnt++;
        WritePdRegister(hw, hmc_info->hmc_fn_id <= MIRKA_HMC_FN_PF_LAST, hmc_info->hmc_fn_id, pd_index, sd_index);
    }
    pd.ref_cnt++;
    return MIRKA_SUCCESS;
}

mirka_status mirka_hmc_pd_release(mirka_hw* hw, mirka_hmc_info* hmc_info, uint32_t pd_index, bool is_pf)
{
    const uint32_t sd_index = pd_index / MIRKA_HMC_PD_CNT_IN_SD;
    if (sd_index >= hmc_info->sd_table.sd_cnt) {
        return MIRKA_ERR_INVALID_PAGE_DESC_INDEX;
    }
    mirka_hmc_sd_entry& sd = hmc_info->sd_table.sd_entry[sd_index];
    if (sd.entry_type != MIRKA_SD_TYPE_PAGED || sd.u.pd_table.pd_entry == nullptr) {
        return MIRKA_ERR_INVALID_SD_TYPE;
    }
    mirka_hmc_pd_table& table = sd.u.pd_table;
    const uint32_t slot = pd_index % MIRKA_HMC_PD_CNT_IN_SD;
    mirka_hmc_pd_entry& pd = table.pd_entry[slot];
    if (pd.valid == 0) {
        return MIRKA_SUCCESS;
    }
    if (--pd.ref_cnt > 0) {
        return MIRKA_SUCCESS;
    }
    pd.valid = 0;
    table.ref_cnt--;
    qorv_memset(static_cast<uint8_t*>(table.pd_page_addr.va) + 8 * slot, 0, 8, QORV_DMA_MEM);
    WritePdRegister(hw, is_pf, hmc_info->hmc_fn_id, pd_index, sd_index);
    if (pd.rsrc_pg == 0) {
        const mirka_status status = mirka_free_dma_mem(hw, &pd.bp);
        if (status != MIRKA_SUCCESS) {
            return status;
        }
    }
    if (table.ref_cnt == 0) {
        mirka_free_virt_mem(hw, &table.pd_entry_virt_mem);
        table.pd_entry = nullptr;
    }
    return MIRKA_SUCCESS;
}

mirka_status mirka_hmc_sd_release_direct(mirka_hmc_info* hmc_info, uint32_t sd_index)
{
    mirka_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd_index];
    if (entry.u.bp.ref_cnt > 0) {
        entry.u.bp.ref_cnt--;
    }
    if (entry.u.bp.ref_cnt != 0) {
        return MIRKA_ERR_NOT_READY;
    }
    entry.valid = 0;
    hmc_info->sd_table.use_cnt--;
    return MIRKA_SUCCESS;
}

mirka_status mirka_hmc_sd_release_paged(mirka_hmc_info* hmc_info, uint32_t sd_index)
{
    mirka_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[sd_index];
    if (entry.u.pd_table.ref_cnt > 0) {
        return MIRKA_ERR_NOT_READY;
    }
    entry.valid = 0;
    hmc_info->sd_table.use_cnt--;
    return MIRKA_SUCCESS;
}

mirka_status mirka_hmc_sd_grp(mirka_sc_dev* dev, mirka_hmc_info* hmc_info, uint32_t sd_index, uint32_t sd_cnt,
                              bool setsd)
{
    if (sd_cnt == 0) {
        return MIRKA_SUCCESS;
    }
    if (dev->cqp == nullptr || dev->cqp->process_cqp_sds == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    mirka_update_sds_info info{};
    info.hmc_fn_id = hmc_info->hmc_fn_id;
    auto send = [&]() {
        const mirka_status status = dev->cqp->process_cqp_sds(dev, &info);
        if (status != MIRKA_SUCCESS) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "mirka_hmc_sd_grp: sd_programming failed\n");
        }
        info.cnt = 0;
        return status;
    };
    const uint32_t end = std::min(sd_index + sd_cnt, hmc_info->sd_table.sd_cnt);
    for (uint32_t index = sd_index; index < end; index++) {
        const mirka_hmc_sd_entry& entry = hmc_info->sd_table.sd_entry[index];
        if ((entry.valid != 0) != setsd) {
            continue;
        }
        const bool paged = entry.entry_type == MIRKA_SD_TYPE_PAGED;
        uint64_t data = MIRKA_SD_DATA_BP_COUNT | (paged ? 0 : MIRKA_SD_DATA_DIRECT);
        if (setsd) {
            data |= (paged ? entry.u.pd_table.pd_page_addr.pa : entry.u.bp.addr.pa) | MIRKA_SD_DATA_VALID;
        }
        info.entry[info.cnt++] = {index | MIRKA_SD_COMMAND_WRITE, data};
        if (info.cnt == MIRKA_MAX_SD_ENTRIES) {
            const mirka_status status = send();
            if (status != MIRKA_SUCCESS) {
                return status;
            }
        }
    }
    return info.cnt != 0 ? send() : MIRKA_SUCCESS;
}

// ======================================================================== objects

mirka_status mirka_hmc_commit_sd_adds(mirka_sc_dev* dev, mirka_hmc_create_obj_info* info)
{
    const mirka_hmc_obj_info& object = info->hmc_info->hmc_obj[info->rsrc_type];
    if (info->start_idx >= object.cnt) {
        return MIRKA_ERR_INVALID_HMC_OBJ_INDEX;
    }
    if (uint64_t{info->start_idx} + info->count > object.cnt) {
        return MIRKA_ERR_INVALID_HMC_OBJ_COUNT;
    }
    if (info->add_sd_cnt == 0) {
        return MIRKA_SUCCESS;
    }
    return mirka_hmc_sd_grp(dev, info->hmc_info, info->hmc_info->sd_indexes[0], info->add_sd_cnt, true);
}

mirka_status mirka_sc_create_hmc_obj(mirka_sc_dev* dev, mirka_hmc_create_obj_info* info)
{
    mirka_hmc_info* hmc = info->hmc_info;
    if (info->rsrc_type >= MIRKA_HMC_IW_MAX) {
        return MIRKA_ERR_INVALID_HMC_OBJ_INDEX;
    }
    const mirka_hmc_obj_info& object = hmc->hmc_obj[info->rsrc_type];
    if (info->start_idx >= object.cnt) {
        return MIRKA_ERR_INVALID_HMC_OBJ_INDEX;
    }
    if (uint64_t{info->start_idx} + info->count > object.cnt) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error type %u, start = %u, req cnt %u, cnt = %u\n", __func__,
                          info->rsrc_type, info->start_idx, info->count, object.cnt);
        return MIRKA_ERR_INVALID_HMC_OBJ_COUNT;
    }
    if (dev->is_pf == 0) {
        return mirka_vchnl_vf_add_hmc_objs(dev, info->rsrc_type, 0, info->count);
    }
    info->add_sd_cnt = 0;
    const Range range = RangeOf(object, info->start_idx, info->count);
    // A range wider than the SD index list is refused with the others outside the table.
    if (range.SdEnd > hmc->sd_table.sd_cnt || range.SdFirst >= hmc->sd_table.sd_cnt ||
        range.SdEnd - range.SdFirst > MIRKA_HMC_MAX_SD_COUNT) {
        return MIRKA_ERR_INVALID_SD_INDEX;
    }
    for (uint32_t sd = range.SdFirst; sd < range.SdEnd; sd++) {
        mirka_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
        const bool was_valid = entry.valid != 0;
        mirka_status status = mirka_hmc_sd_install(dev->hw, hmc, sd, info->entry_type, MIRKA_HMC_DIRECT_BP_SIZE);
        if (status != MIRKA_SUCCESS) {
            UndoCreate(dev, info, range, sd, UINT32_MAX);
            return status;
        }
        if (!was_valid) {
            hmc->sd_indexes[info->add_sd_cnt++] = static_cast<uint16_t>(sd);
            entry.valid = 1;
        }
        if (AddsPdEntries(dev, info, entry)) {
            const Range pds = PdsIn(range, sd);
            for (uint32_t pd = pds.PdFirst; pd < pds.PdEnd; pd++) {
                status = mirka_hmc_pd_install(dev->hw, hmc, pd, nullptr);
                if (status != MIRKA_SUCCESS) {
                    // Objects without their pages are no objects: the whole create is undone.
                    UndoCreate(dev, info, range, sd + 1, pd);
                    return status;
                }
            }
        }
    }
    return mirka_hmc_commit_sd_adds(dev, info);
}

mirka_status mirka_finish_del_sd_reg(mirka_sc_dev* dev, mirka_hmc_del_obj_info* info)
{
    mirka_hmc_info* hmc = info->hmc_info;
    mirka_status status = MIRKA_SUCCESS;
    if (dev->is_pf != 0) {
        status = mirka_hmc_sd_grp(dev, hmc, hmc->sd_indexes[0], info->del_sd_cnt, false);
        if (status != MIRKA_SUCCESS) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error cqp sd sd_grp\n", __func__);
            // The engine may still hold these SDs and reach their pages: they stay valid
            // and backed, for a later delete to clear.
            for (uint32_t i = 0; i < info->del_sd_cnt; i++) {
                hmc->sd_table.sd_entry[hmc->sd_indexes[i]].valid = 1;
                hmc->sd_table.use_cnt++;
            }
            info->del_sd_cnt = 0;
            return status;
        }
    }
    for (uint32_t i = 0; i < info->del_sd_cnt; i++) {
        status = FreeSdPages(dev->hw, hmc->sd_table.sd_entry[hmc->sd_indexes[i]]);
        if (status != MIRKA_SUCCESS) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error cqp sd mem\n", __func__);
        }
    }
    return status;
}

mirka_status mirka_sc_del_hmc_obj(mirka_sc_dev* dev, mirka_hmc_del_obj_info* info)
{
    mirka_hmc_info* hmc = info->hmc_info;
    if (info->rsrc_type >= MIRKA_HMC_IW_MAX) {
        return MIRKA_ERR_INVALID_HMC_OBJ_INDEX;
    }
    const mirka_hmc_obj_info& object = hmc->hmc_obj[info->rsrc_type];
    if (info->start_idx >= object.cnt) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error start_idx[%04d]  >= [type %04d].cnt[%04d]\n", __func__,
                          info->start_idx, info->rsrc_type, object.cnt);
        return MIRKA_ERR_INVALID_HMC_OBJ_INDEX;
    }
    if (uint64_t{info->start_idx} + info->count > object.cnt) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error start_idx[%04d] + count %04d  >= [type %04d].cnt[%04d]\n",
                          __func__, info->start_idx, info->count, info->rsrc_type, object.cnt);
        return MIRKA_ERR_INVALID_HMC_OBJ_COUNT;
    }
    if (dev->is_pf == 0) {
        const mirka_status status = mirka_vchnl_vf_del_hmc_obj(dev, info->rsrc_type, info->start_idx, info->count);
        if (info->rsrc_type != MIRKA_HMC_IW_PBLE) {
            return status;
        }
    }
    const Range range = RangeOf(object, info->start_idx, info->count);
    mirka_hmc_sd_table& table = hmc->sd_table;
    for (uint32_t pd = range.PdFirst; pd < range.PdEnd; pd++) {
        const uint32_t sd = pd / MIRKA_HMC_PD_CNT_IN_SD;
        if (sd >= table.sd_cnt) {
            break;
        }
        const mirka_hmc_sd_entry& entry = table.sd_entry[sd];
        if (entry.entry_type != MIRKA_SD_TYPE_PAGED || entry.u.pd_table.pd_entry == nullptr ||
            entry.u.pd_table.pd_entry[pd % MIRKA_HMC_PD_CNT_IN_SD].valid == 0) {
            continue;
        }
        const mirka_status status = mirka_hmc_pd_release(dev->hw, hmc, pd, info->is_pf != 0);
        if (status != MIRKA_SUCCESS) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error\n", __func__);
            return status;
        }
    }
    if (range.SdEnd > table.sd_cnt || range.SdFirst >= table.sd_cnt ||
        range.SdEnd - range.SdFirst > MIRKA_HMC_MAX_SD_COUNT) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: error invalid sd_idx\n", __func__);
        return MIRKA_ERR_INVALID_SD_INDEX;
    }
    info->del_sd_cnt = 0;
    for (uint32_t sd = range.SdFirst; sd < range.SdEnd; sd++) {
        mirka_hmc_sd_entry& entry = table.sd_entry[sd];
        if (entry.valid == 0) {
            continue;
        }
        const mirka_status status = entry.entry_type == MIRKA_SD_TYPE_PAGED ? mirka_hmc_sd_release_paged(hmc, sd)
                                                                            : mirka_hmc_sd_release_direct(hmc, sd);
        if (status == MIRKA_SUCCESS) {
            hmc->sd_indexes[info->del_sd_cnt++] = static_cast<uint16_t>(sd);
        }
    }
    return mirka_finish_del_sd_reg(dev, info);
}

// ======================================================================== VF HMC functions

mirka_vfdev* mirka_lookup_vfdev(mirka_sc_dev* dev, uint16_t hmc_fn_id)
{
    for (mirka_vfdev* vf : dev->vf_dev) {
        if (vf != nullptr && vf->pmf_index == hmc_fn_id) {
            return vf;
        }
    }
    return nullptr;
}

mirka_hmc_info* mirka_lookup_vf_hmc_info(mirka_sc_dev* dev, uint16_t hmc_fn_id)
{
    mirka_vfdev* vf = mirka_lookup_vfdev(dev, hmc_fn_id);
    return vf != nullptr ? &vf->hmc_info : nullptr;
}

mirka_status mirka_pf_init_vfhmc(mirka_sc_dev* dev, uint8_t vf_hmc_fn_id, const uint32_t* counts)
{
    if (vf_hmc_fn_id < MIRKA_HMC_FN_VF_FIRST || vf_hmc_fn_id > MIRKA_HMC_FN_VF_LAST + 1) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "mirka_pf_init_vfhmc: invalid vf_hmc_fn_id  0x%x\n", vf_hmc_fn_id);
        return MIRKA_ERR_INVALID_HMCFN_ID;
    }
    const mirka_status status = mirka_sc_init_iw_hmc(dev, vf_hmc_fn_id);
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    mirka_hmc_info* hmc = mirka_lookup_vf_hmc_info(dev, vf_hmc_fn_id);
    if (hmc == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    for (uint32_t type = 0; type < MIRKA_HMC_IW_MAX; type++) {
        hmc->hmc_obj[type].cnt = counts != nullptr ? counts[type] : hmc->hmc_obj[type].max_cnt;
    }
    return MIRKA_SUCCESS;
}
