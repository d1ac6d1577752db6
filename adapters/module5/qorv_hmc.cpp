// The `qorv` layer's LAN host-memory cache: sizing of the LAN objects against the
// device's limits, their segments and pages in host DMA memory with the device's segment
// registers, the objects' addresses, and the queue contexts packed by table.
#include "adapters/module5/qorv_hmc.h"

#include <array>
#include <cstring>

#include "adapters/module5/qorv_type.h"

namespace {

// Object limits and sizes the device reports.
constexpr uint32_t GLHMC_LANTXOBJSZ = 0x000C2004;
constexpr uint32_t GLHMC_LANQMAX = 0x000C2008;
constexpr uint32_t GLHMC_LANRXOBJSZ = 0x000C200C;
constexpr uint32_t GLHMC_FCOEDDPOBJSZ = 0x000C2010;
constexpr uint32_t GLHMC_FCOEMAX = 0x000C2014;
constexpr uint32_t GLHMC_FCOEFOBJSZ = 0x000C2018;
constexpr uint32_t GLHMC_FCOEFMAX = 0x000C20D0;
constexpr uint32_t OBJECT_SIZE_MASK = 0x3F;
// Segment registers.
constexpr uint32_t PFHMC_SDCMD = 0x000C0000;
constexpr uint32_t PFHMC_SDDATALOW = 0x000C0100;
constexpr uint32_t PFHMC_SDDATAHIGH = 0x000C0200;
constexpr uint32_t PFHMC_PDINV = 0x000C0300;
constexpr uint32_t SD_COMMAND_WRITE = 0x80000000;
constexpr uint32_t SD_DATA_PAGES = 0x800;  // 512 pages
constexpr uint32_t SD_DATA_DIRECT = 0x2;
constexpr uint32_t SD_DATA_VALID = 0x1;
// Object base and count registers of LAN object k + 1.
constexpr uint32_t GLHMC_OBJ_BASE = 0x000C6200;
constexpr uint32_t GLHMC_OBJ_COUNT = 0x000C6300;
constexpr uint32_t OBJ_REGISTER_STEP = 512;
constexpr uint32_t OBJ_BASE_MASK = 0x7FFF;
constexpr uint64_t FPM_ALIGNMENT = 512;

// The FPM object sizes the whole space is sized with, in kind order.
constexpr uint64_t FPM_SIZES[] = {128, 32, 64, 64};

uint64_t AlignUp(uint64_t Value, uint64_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

qorv_hmc_obj_info* Objects(qorv_hmc_info* Hmc) { return static_cast<qorv_hmc_obj_info*>(Hmc->hmc_obj); }
qorv_hmc_sd_entry* Segments(qorv_hmc_info* Hmc) { return static_cast<qorv_hmc_sd_entry*>(Hmc->sd_entry); }

// The prefix of the layer's messages.
constexpr const char* LAYER = "qorv";

void WriteSegment(qorv_hw* Hw, uint64_t Address, uint32_t Index, uint32_t Type)
{
    const uint32_t low = static_cast<uint32_t>(Address) | SD_DATA_PAGES |
                         (Type == QORV_SD_TYPE_DIRECT ? SD_DATA_DIRECT : 0) | SD_DATA_VALID;
    qorv_wr32(Hw, PFHMC_SDDATAHIGH, static_cast<uint32_t>(Address >> 32));
    qorv_wr32(Hw, PFHMC_SDDATALOW, low);
    qorv_wr32(Hw, PFHMC_SDCMD, Index | SD_COMMAND_WRITE);
}

void ClearSegment(qorv_hw* Hw, uint32_t Index, uint32_t Type)
{
    qorv_wr32(Hw, PFHMC_SDDATAHIGH, 0);
    qorv_wr32(Hw, PFHMC_SDDATALOW, SD_DATA_PAGES | (Type == QORV_SD_TYPE_DIRECT ? SD_DATA_DIRECT : 0));
    qorv_wr32(Hw, PFHMC_SDCMD, Index | SD_COMMAND_WRITE);
}

// One kind's limits from the device: -50 when more are asked than it allows.
qorv_status SizeKind(qorv_hw* Hw, qorv_hmc_obj_info* Table, uint32_t Kind, uint32_t Count, uint32_t MaxRegister,
                     uint32_t SizeRegister, const char* What)
{
    qorv_hmc_obj_info& object = Table[Kind];
    object.max_cnt = qorv_rd32(Hw, MaxRegister);
    object.cnt = Count;
    const qorv_hmc_obj_info& previous = Table[Kind - 1];
    object.base = Kind == QORV_HMC_LAN_TX ? 0 : AlignUp(previous.base + previous.cnt * previous.size, FPM_ALIGNMENT);
    object.size = uint64_t{1} << (qorv_rd32(Hw, SizeRegister) & OBJECT_SIZE_MASK);
    if (Count > object.max_cnt) {
        qorv_debug_print(Hw, QORV_DEBUG_INIT,
                         "%s: qorv_init_lan_hmc: %s: asks for 0x%x but max allowed is 0x%x, returns error %d\n",
                         LAYER, What, Count, object.max_cnt, QORV_STATUS_INVALID_OBJECT_COUNT);
        return QORV_STATUS_INVALID_OBJECT_COUNT;
    }
    Table[QORV_HMC_LAN_FULL].max_cnt += object.max_cnt;
    Table[QORV_HMC_LAN_FULL].cnt += Count;
    return QORV_STATUS_SUCCESS;
}

// The whole FPM for the counts, each kind's share rounded up to 512 bytes.
uint64_t FpmSize(const std::array<uint32_t, 4>& Counts)
{
    uint64_t size = 0;
    for (size_t k = 0; k < Counts.size(); k++) {
        size = AlignUp(size + Counts[k] * FPM_SIZES[k], FPM_ALIGNMENT);
    }
    return size;
}

// Checks common to creation and deletion; Function names the caller in the messages.
qorv_status CheckRange(qorv_hw* Hw, qorv_hmc_info* Hmc, uint32_t Kind, uint32_t First, uint32_t Count,
                       const char* Function)
{
    const qorv_hmc_obj_info& object = Objects(Hmc)[Kind];
    qorv_status status = QORV_STATUS_SUCCESS;
    if (First >= object.cnt) {
        status = QORV_STATUS_INVALID_OBJECT_INDEX;
    } else if (uint64_t{First} + Count > object.cnt) {
        status = QORV_STATUS_INVALID_OBJECT_COUNT;
    }
    if (status != QORV_STATUS_SUCCESS) {
        qorv_debug_print(Hw, QORV_DEBUG_INIT, "%s: %s: returns error %d\n", LAYER, Function, status);
    }
    return status;
}

struct RANGE {
    uint32_t SdFirst, SdLimit;  // segments [first, limit)
    uint32_t PdFirst, PdLimit;  // pages [first, limit)
};

RANGE RangeOf(qorv_hmc_info* Hmc, uint32_t Kind, uint32_t First, uint32_t Count)
{
    const qorv_hmc_obj_info& object = Objects(Hmc)[Kind];
    const uint64_t start = object.base + object.size * First;
    const uint64_t end = start + object.size * Count - 1;
    return {static_cast<uint32_t>(start / QORV_HMC_DIRECT_BP_SIZE), static_cast<uint32_t>(end / QORV_HMC_DIRECT_BP_SIZE) + 1,
            static_cast<uint32_t>(start / QORV_HMC_PAGED_BP_SIZE), static_cast<uint32_t>(end / QORV_HMC_PAGED_BP_SIZE) + 1};
}

// The pages of a range that lie in segment Sd.
void PagesIn(const RANGE& Range, uint32_t Sd, uint32_t* First, uint32_t* Limit)
{
    const uint32_t low = Sd * QORV_HMC_PD_CNT_IN_SD;
    const uint32_t high = low + QORV_HMC_PD_CNT_IN_SD;
    *First = Range.PdFirst > low ? Range.PdFirst : low;
    *Limit = Range.PdLimit < high ? Range.PdLimit : high;
}

void RemovePagesOf(qorv_hw* Hw, qorv_hmc_info* Hmc, const RANGE& Range, uint32_t Sd, uint32_t Limit)
{
    uint32_t first = 0;
    uint32_t last = 0;
    PagesIn(Range, Sd, &first, &last);
    if (Limit < last) {
        last = Limit;
    }
    for (uint32_t page = last; page > first; page--) {
        qorv_remove_pd_bp(Hw, Hmc, page - 1);
    }
}

// Removes the backing of segment Sd, paged or direct, when its preparation allows.
qorv_status RemoveSegment(qorv_hw* Hw, qorv_hmc_info* Hmc, uint32_t Sd)
{
    switch (Segments(Hmc)[Sd].entry_type) {
    case QORV_SD_TYPE_PAGED:
        return qorv_prep_remove_pd_page(Hmc, Sd) == QORV_STATUS_SUCCESS ? qorv_remove_pd_page(Hw, Hmc, Sd, true)
                                                                         : QORV_STATUS_SUCCESS;
    case QORV_SD_TYPE_DIRECT:
        return qorv_prep_remove_sd_bp(Hmc, Sd) == QORV_STATUS_SUCCESS ? qorv_remove_sd_bp(Hw, Hmc, Sd, true)
                                                                       : QORV_STATUS_SUCCESS;
    default:
        return QORV_STATUS_INVALID_SD_TYPE;
    }
}

}  // namespace

// ======================================================================== sizing

qorv_status qorv_init_lan_hmc(qorv_hw* hw, uint32_t txq_num, uint32_t rxq_num, uint32_t fcoe_cntx_num,
                              uint32_t fcoe_filt_num)
{
    qorv_trace_entry(__func__);
    qorv_hmc_info& hmc = hw->hmc;
    hmc.signature = QORV_HMC_INFO_SIGNATURE;
    hmc.hmc_fn_id = hw->pf_id;
    qorv_status status = qorv_allocate_virt_mem(hw, &hmc.hmc_obj_virt_mem, sizeof(qorv_hmc_obj_info) * QORV_HMC_LAN_MAX);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    hmc.hmc_obj = hmc.hmc_obj_virt_mem.va;
    qorv_hmc_obj_info* table = Objects(&hmc);
    std::memset(table, 0, sizeof(qorv_hmc_obj_info) * QORV_HMC_LAN_MAX);
    struct KIND {
        uint32_t Count, MaxRegister, SizeRegister;
        const char* What;
    };
    const KIND kinds[] = {
        {txq_num, GLHMC_LANQMAX, GLHMC_LANTXOBJSZ, "Tx context"},
        {rxq_num, GLHMC_LANQMAX, GLHMC_LANRXOBJSZ, "Rx context"},
        {fcoe_cntx_num, GLHMC_FCOEMAX, GLHMC_FCOEDDPOBJSZ, "FCoE context"},
        {fcoe_filt_num, GLHMC_FCOEFMAX, GLHMC_FCOEFOBJSZ, "FCoE filter"},
    };
    for (uint32_t k = 0; k < std::size(kinds) && status == QORV_STATUS_SUCCESS; k++) {
        status = SizeKind(hw, table, k + 1, kinds[k].Count, kinds[k].MaxRegister, kinds[k].SizeRegister, kinds[k].What);
    }
    if (status == QORV_STATUS_SUCCESS) {
        hmc.first_sd_index = 0;
        hmc.ref_cnt = 0;
        const uint64_t size = FpmSize({txq_num, rxq_num, fcoe_cntx_num, fcoe_filt_num});
        if (hmc.sd_entry == nullptr) {
            const uint32_t count = static_cast<uint32_t>((size + QORV_HMC_DIRECT_BP_SIZE - 1) / QORV_HMC_DIRECT_BP_SIZE);
            status = qorv_allocate_virt_mem(hw, &hmc.sd_table_mem, sizeof(qorv_hmc_sd_entry) * count);
            if (status == QORV_STATUS_SUCCESS) {
                std::memset(hmc.sd_table_mem.va, 0, sizeof(qorv_hmc_sd_entry) * count);
                hmc.sd_entry = hmc.sd_table_mem.va;
                hmc.sd_cnt = count;
            }
        }
        table[QORV_HMC_LAN_FULL].size = size;
    }
    if (status != QORV_STATUS_SUCCESS) {
        qorv_free_virt_mem(hw, &hmc.hmc_obj_virt_mem);
        hmc.hmc_obj = nullptr;
    }
    return status;
}

qorv_status qorv_configure_lan_hmc(qorv_hw* hw, uint32_t model)
{
    qorv_trace_entry(__func__);
    qorv_hmc_info& hmc = hw->hmc;
    if (hmc.hmc_obj == nullptr) {
        return QORV_STATUS_BAD_POINTER;
    }
    qorv_hmc_lan_create_obj_info info{&hmc, QORV_HMC_LAN_FULL, 0, 1, QORV_SD_TYPE_DIRECT,
                                      Objects(&hmc)[QORV_HMC_LAN_FULL].size};
    qorv_status status = QORV_STATUS_SUCCESS;
    switch (model) {
    case QORV_HMC_MODEL_DIRECT_PREFERRED:
        status = qorv_create_lan_hmc_object(hw, &info);
        if (status != QORV_STATUS_SUCCESS) {
            info.entry_type = QORV_SD_TYPE_PAGED;
            status = qorv_create_lan_hmc_object(hw, &info);
        }
        break;
    case QORV_HMC_MODEL_DIRECT_ONLY:
        status = qorv_create_lan_hmc_object(hw, &info);
        break;
    case QORV_HMC_MODEL_PAGED_ONLY:
        info.entry_type = QORV_SD_TYPE_PAGED;
        status = qorv_create_lan_hmc_object(hw, &info);
        break;
    default:
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: qorv_configure_lan_hmc: Unknown SD type: %d\n", LAYER,
                         QORV_STATUS_INVALID_SD_TYPE);
        return QORV_STATUS_INVALID_SD_TYPE;
    }
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const uint32_t fn = hmc.hmc_fn_id;
    for (uint32_t k = 0; k < QORV_HMC_LAN_MAX - 1; k++) {
        const qorv_hmc_obj_info& object = Objects(&hmc)[k + 1];
        qorv_wr32(hw, GLHMC_OBJ_BASE + 4 * fn + OBJ_REGISTER_STEP * k,
                  static_cast<uint32_t>(object.base / FPM_ALIGNMENT) & OBJ_BASE_MASK);
        qorv_wr32(hw, GLHMC_OBJ_COUNT + 4 * fn + OBJ_REGISTER_STEP * k, object.cnt);
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_shutdown_lan_hmc(qorv_hw* hw)
{
    qorv_trace_entry(__func__);
    qorv_hmc_info& hmc = hw->hmc;
    qorv_hmc_lan_delete_obj_info info{&hmc, QORV_HMC_LAN_FULL, 0, 1};
    const qorv_status status = qorv_delete_lan_hmc_object(hw, &info);
    qorv_free_virt_mem(hw, &hmc.sd_table_mem);
    hmc.sd_cnt = 0;
    hmc.sd_entry = nullptr;
    qorv_free_virt_mem(hw, &hmc.hmc_obj_virt_mem);
    hmc.hmc_obj = nullptr;
    return status;
}

// ======================================================================== objects

qorv_status qorv_create_lan_hmc_object(qorv_hw* hw, qorv_hmc_lan_create_obj_info* info)
{
    constexpr const char* FN = "qorv_create_lan_hmc_object";
    const char* bad = info == nullptr                                       ? "bad info ptr"
                      : info->hmc_info == nullptr                           ? "bad hmc_info ptr"
                      : info->hmc_info->signature != QORV_HMC_INFO_SIGNATURE ? "bad signature"
                                                                             : nullptr;
    if (bad != nullptr) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: %s: %s\n", LAYER, FN, bad);
        return QORV_STATUS_BAD_POINTER;
    }
    qorv_hmc_info* hmc = info->hmc_info;
    if (hmc->hmc_obj == nullptr || info->rsrc_type >= QORV_HMC_LAN_MAX) {
        return QORV_STATUS_BAD_POINTER;
    }
    qorv_status status = CheckRange(hw, hmc, info->rsrc_type, info->start_idx, info->count, FN);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const RANGE range = RangeOf(hmc, info->rsrc_type, info->start_idx, info->count);
    if (range.SdLimit > hmc->sd_cnt) {
        return QORV_STATUS_INVALID_SD_INDEX;
    }
    uint32_t sd = range.SdFirst;
    for (; sd < range.SdLimit; sd++) {
        const uint64_t size = info->direct_mode_sz != 0 ? info->direct_mode_sz : QORV_HMC_DIRECT_BP_SIZE;
        status = qorv_add_sd_table_entry(hw, hmc, sd, info->entry_type, size);
        if (status != QORV_STATUS_SUCCESS) {
            break;
        }
        qorv_hmc_sd_entry& entry = Segments(hmc)[sd];
        if (info->entry_type == QORV_SD_TYPE_PAGED) {
            uint32_t first = 0;
            uint32_t limit = 0;
            PagesIn(range, sd, &first, &limit);
            for (uint32_t page = first; page < limit && status == QORV_STATUS_SUCCESS; page++) {
                status = qorv_add_pd_table_entry(hw, hmc, page, nullptr);
                if (status != QORV_STATUS_SUCCESS) {
                    RemovePagesOf(hw, hmc, range, sd, page);
                }
            }
            if (status != QORV_STATUS_SUCCESS) {
                break;
            }
        }
        if (entry.valid == 0) {
            entry.valid = 1;
            switch (entry.entry_type) {
            case QORV_SD_TYPE_PAGED:
                WriteSegment(hw, entry.u.pd_table.pd_page_addr.pa, sd, QORV_SD_TYPE_PAGED);
                break;
            case QORV_SD_TYPE_DIRECT:
                WriteSegment(hw, entry.u.bp.addr.pa, sd, QORV_SD_TYPE_DIRECT);
                break;
            default:
                status = QORV_STATUS_INVALID_SD_TYPE;
                break;
            }
            if (status != QORV_STATUS_SUCCESS) {
                break;
            }
        }
    }
    if (status == QORV_STATUS_SUCCESS) {
        return status;
    }
    // Unwinding: the failing segment back to the first.
    for (uint32_t back = sd + 1; back > range.SdFirst; back--) {
        const uint32_t index = back - 1;
        if (index >= range.SdLimit) {
            continue;
        }
        qorv_hmc_sd_entry& entry = Segments(hmc)[index];
        if (entry.entry_type == QORV_SD_TYPE_PAGED) {
            if (index != sd) {
                RemovePagesOf(hw, hmc, range, index, range.PdLimit);
            }
            RemoveSegment(hw, hmc, index);
        } else if (entry.entry_type == QORV_SD_TYPE_DIRECT) {
            RemoveSegment(hw, hmc, index);
        } else if (index != sd) {
            status = QORV_STATUS_INVALID_SD_TYPE;
        }
    }
    return status;
}

qorv_status qorv_delete_lan_hmc_object(qorv_hw* hw, qorv_hmc_lan_delete_obj_info* info)
{
    constexpr const char* FN = "qorv_delete_hmc_object";
    const char* bad = info == nullptr                                       ? "bad info ptr"
                      : info->hmc_info == nullptr                           ? "bad info->hmc_info ptr"
                      : info->hmc_info->signature != QORV_HMC_INFO_SIGNATURE ? "bad hmc_info->signature"
                      : info->hmc_info->sd_entry == nullptr                  ? "bad sd_entry"
                      : info->hmc_info->hmc_obj == nullptr                   ? "bad hmc_info->hmc_obj"
                                                                             : nullptr;
    if (bad != nullptr) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: %s: %s\n", LAYER, FN, bad);
        return QORV_STATUS_BAD_POINTER;
    }
    qorv_hmc_info* hmc = info->hmc_info;
    if (info->rsrc_type >= QORV_HMC_LAN_MAX) {
        return QORV_STATUS_BAD_POINTER;
    }
    qorv_status status = CheckRange(hw, hmc, info->rsrc_type, info->start_idx, info->count, FN);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    const RANGE range = RangeOf(hmc, info->rsrc_type, info->start_idx, info->count);
    for (uint32_t page = range.PdFirst; page < range.PdLimit; page++) {
        const uint32_t sd = page / QORV_HMC_PD_CNT_IN_SD;
        if (sd >= hmc->sd_cnt) {
            break;
        }
        qorv_hmc_sd_entry& entry = Segments(hmc)[sd];
        if (entry.entry_type == QORV_SD_TYPE_PAGED && entry.u.pd_table.pd_entry != nullptr &&
            entry.u.pd_table.pd_entry[page % QORV_HMC_PD_CNT_IN_SD].valid != 0) {
            status = qorv_remove_pd_bp(hw, hmc, page);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
        }
    }
    if (range.SdLimit > hmc->sd_cnt) {
        return QORV_STATUS_INVALID_SD_INDEX;
    }
    for (uint32_t sd = range.SdFirst; sd < range.SdLimit; sd++) {
        if (Segments(hmc)[sd].valid == 0) {
            continue;
        }
        status = RemoveSegment(hw, hmc, sd);
        if (status != QORV_STATUS_SUCCESS) {
            return status;
        }
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_hmc_get_object_va(qorv_hw* hw, uint8_t** object_base, uint32_t rsrc_type, uint32_t obj_idx)
{
    constexpr const char* FN = "qorv_hmc_get_object_va";
    qorv_hmc_info* hmc = &hw->hmc;
    const char* bad = hmc->hmc_obj == nullptr                     ? "bad hmc_info->hmc_obj ptr"
                      : object_base == nullptr                     ? "bad object_base ptr"
                      : hmc->signature != QORV_HMC_INFO_SIGNATURE ? "bad hmc_info->signature"
                                                                   : nullptr;
    if (bad != nullptr) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: %s: %s\n", LAYER, FN, bad);
        return QORV_STATUS_BAD_POINTER;
    }
    const qorv_hmc_obj_info& object = Objects(hmc)[rsrc_type];
    if (obj_idx >= object.cnt) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: %s: returns error %d\n", LAYER, FN,
                         QORV_STATUS_INVALID_OBJECT_INDEX);
        return QORV_STATUS_INVALID_OBJECT_INDEX;
    }
    const uint64_t offset = object.base + object.size * obj_idx;
    const uint32_t sd = static_cast<uint32_t>(offset / QORV_HMC_DIRECT_BP_SIZE);
    if (sd >= hmc->sd_cnt || Segments(hmc)[sd].valid == 0) {
        return QORV_STATUS_INVALID_SD_INDEX;
    }
    qorv_hmc_sd_entry& entry = Segments(hmc)[sd];
    if (entry.entry_type == QORV_SD_TYPE_PAGED) {
        const qorv_hmc_pd_entry& page =
            entry.u.pd_table.pd_entry[(offset / QORV_HMC_PAGED_BP_SIZE) % QORV_HMC_PD_CNT_IN_SD];
        *object_base = static_cast<uint8_t*>(page.bp.addr.va) + offset % QORV_HMC_PAGED_BP_SIZE;
    } else {
        *object_base = static_cast<uint8_t*>(entry.u.bp.addr.va) + offset % QORV_HMC_DIRECT_BP_SIZE;
    }
    return QORV_STATUS_SUCCESS;
}

// ======================================================================== backing pages

qorv_status qorv_add_sd_table_entry(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t sd_index, uint32_t type,
                                    uint64_t direct_mode_sz)
{
    if (hmc_info->sd_entry == nullptr) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: qorv_add_sd_table_entry: bad sd_entry\n", LAYER);
        return QORV_STATUS_BAD_POINTER;
    }
    if (sd_index >= hmc_info->sd_cnt) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: qorv_add_sd_table_entry: bad sd_index\n", LAYER);
        return QORV_STATUS_INVALID_SD_INDEX;
    }
    qorv_hmc_sd_entry& entry = Segments(hmc_info)[sd_index];
    if (entry.valid == 0) {
        if (type == QORV_SD_TYPE_PAGED) {
            qorv_hmc_pd_table& table = entry.u.pd_table;
            qorv_status status =
                qorv_allocate_dma_mem(hw, &table.pd_page_addr, qorv_mem_pd, QORV_HMC_PAGED_BP_SIZE, 4096);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
            status = qorv_allocate_virt_mem(hw, &table.pd_entry_virt_mem,
                                            sizeof(qorv_hmc_pd_entry) * QORV_HMC_PD_CNT_IN_SD);
            if (status != QORV_STATUS_SUCCESS) {
                qorv_free_dma_mem(hw, &table.pd_page_addr);
                return status;
            }
            std::memset(table.pd_entry_virt_mem.va, 0, sizeof(qorv_hmc_pd_entry) * QORV_HMC_PD_CNT_IN_SD);
            table.pd_entry = static_cast<qorv_hmc_pd_entry*>(table.pd_entry_virt_mem.va);
            table.ref_cnt = 0;
            table.sd_index = sd_index;
        } else {
            qorv_hmc_bp& bp = entry.u.bp;
            const qorv_status status = qorv_allocate_dma_mem(hw, &bp.addr, qorv_mem_bp_jumbo, direct_mode_sz, 4096);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
            bp.sd_pd_index = sd_index;
            bp.entry_type = QORV_SD_TYPE_DIRECT;
            bp.ref_cnt = 0;
        }
        entry.entry_type = type;
        hmc_info->ref_cnt++;
    }
    if (entry.entry_type == QORV_SD_TYPE_DIRECT) {
        entry.u.bp.ref_cnt++;
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_add_pd_table_entry(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t pd_index, qorv_dma_mem* rsrc_pg)
{
    const uint32_t sd = pd_index / QORV_HMC_PD_CNT_IN_SD;
    if (sd >= hmc_info->sd_cnt) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: qorv_add_pd_table_entry: bad pd_index\n", LAYER);
        return QORV_STATUS_INVALID_PD_INDEX;
    }
    qorv_hmc_sd_entry& segment = Segments(hmc_info)[sd];
    if (segment.entry_type != QORV_SD_TYPE_PAGED) {
        return QORV_STATUS_SUCCESS;
    }
    qorv_hmc_pd_table& table = segment.u.pd_table;
    qorv_hmc_pd_entry& page = table.pd_entry[pd_index % QORV_HMC_PD_CNT_IN_SD];
    if (page.valid == 0) {
        if (rsrc_pg != nullptr) {
            page.rsrc_pg = 1;
            page.bp.addr = *rsrc_pg;
        } else {
            const qorv_status status =
                qorv_allocate_dma_mem(hw, &page.bp.addr, qorv_mem_bp, QORV_HMC_PAGED_BP_SIZE, 4096);
            if (status != QORV_STATUS_SUCCESS) {
                return status;
            }
            page.rsrc_pg = 0;
        }
        page.bp.sd_pd_index = pd_index;
        page.bp.entry_type = QORV_SD_TYPE_PAGED;
        page.sd_index = sd;
        const uint64_t descriptor = page.bp.addr.pa | 1;
        qorv_memcpy(static_cast<uint8_t*>(table.pd_page_addr.va) + (pd_index % QORV_HMC_PD_CNT_IN_SD) * 8, &descriptor,
                    sizeof(descriptor), QORV_NONDMA_TO_DMA);
        page.valid = 1;
        table.ref_cnt++;
    }
    page.bp.ref_cnt++;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_remove_pd_bp(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t idx)
{
    const uint32_t sd = idx / QORV_HMC_PD_CNT_IN_SD;
    if (sd >= hmc_info->sd_cnt) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: qorv_remove_pd_bp: bad idx\n", LAYER);
        return QORV_STATUS_INVALID_PD_INDEX;
    }
    qorv_hmc_sd_entry& segment = Segments(hmc_info)[sd];
    if (segment.entry_type != QORV_SD_TYPE_PAGED) {
        qorv_debug_print(hw, QORV_DEBUG_INIT, "%s: qorv_remove_pd_bp: wrong sd_entry type\n", LAYER);
        return QORV_STATUS_INVALID_SD_TYPE;
    }
    qorv_hmc_pd_table& table = segment.u.pd_table;
    qorv_hmc_pd_entry& page = table.pd_entry[idx % QORV_HMC_PD_CNT_IN_SD];
    if (page.bp.ref_cnt > 0) {
        page.bp.ref_cnt--;
    }
    if (page.bp.ref_cnt != 0) {
        return QORV_STATUS_SUCCESS;
    }
    page.valid = 0;
    table.ref_cnt--;
    const uint64_t zero = 0;
    qorv_memcpy(static_cast<uint8_t*>(table.pd_page_addr.va) + (idx % QORV_HMC_PD_CNT_IN_SD) * 8, &zero, sizeof(zero),
                QORV_NONDMA_TO_DMA);
    qorv_wr32(hw, PFHMC_PDINV, sd | (idx << 16));
    if (page.rsrc_pg == 0) {
        qorv_free_dma_mem(hw, &page.bp.addr);
    }
    if (table.ref_cnt == 0) {
        qorv_free_virt_mem(hw, &table.pd_entry_virt_mem);
        table.pd_entry = nullptr;
    }
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_prep_remove_sd_bp(qorv_hmc_info* hmc_info, uint32_t idx)
{
    qorv_hmc_sd_entry& entry = Segments(hmc_info)[idx];
    if (entry.u.bp.ref_cnt > 0) {
        entry.u.bp.ref_cnt--;
    }
    if (entry.u.bp.ref_cnt != 0) {
        return QORV_STATUS_NOT_READY;
    }
    hmc_info->ref_cnt--;
    entry.valid = 0;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_remove_sd_bp(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t idx, bool is_pf)
{
    if (!is_pf) {
        return QORV_STATUS_NOT_SUPPORTED;
    }
    ClearSegment(hw, idx, QORV_SD_TYPE_DIRECT);
    qorv_hmc_sd_entry& entry = Segments(hmc_info)[idx];
    const qorv_status status = qorv_free_dma_mem(hw, &entry.u.bp.addr);
    entry.entry_type = QORV_SD_TYPE_INVALID;
    return status;
}

qorv_status qorv_prep_remove_pd_page(qorv_hmc_info* hmc_info, uint32_t idx)
{
    qorv_hmc_sd_entry& entry = Segments(hmc_info)[idx];
    if (entry.u.pd_table.ref_cnt != 0) {
        return QORV_STATUS_NOT_READY;
    }
    entry.valid = 0;
    hmc_info->ref_cnt--;
    return QORV_STATUS_SUCCESS;
}

qorv_status qorv_remove_pd_page(qorv_hw* hw, qorv_hmc_info* hmc_info, uint32_t idx, bool is_pf)
{
    if (!is_pf) {
        return QORV_STATUS_NOT_SUPPORTED;
    }
    ClearSegment(hw, idx, QORV_SD_TYPE_PAGED);
    qorv_hmc_sd_entry& entry = Segments(hmc_info)[idx];
    const qorv_status status = qorv_free_dma_mem(hw, &entry.u.pd_table.pd_page_addr);
    if (entry.u.pd_table.pd_entry != nullptr) {
        qorv_free_virt_mem(hw, &entry.u.pd_table.pd_entry_virt_mem);
        entry.u.pd_table.pd_entry = nullptr;
    }
    entry.entry_type = QORV_SD_TYPE_INVALID;
    return status;
}

// ======================================================================== contexts

namespace {

// The bits a field holds: all of its record field when it is as wide.
uint64_t FieldMask(const qorv_ctx_ele& Field)
{
    const uint32_t bits = Field.size_of * 8u;
    if (Field.width >= bits) {
        return bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    }
    return (uint64_t{1} << Field.width) - 1;
}

}  // namespace

void qorv_pack_context(uint8_t* context, const void* record, const qorv_ctx_ele* table, size_t count)
{
    const uint8_t* source = static_cast<const uint8_t*>(record);
    for (size_t i = 0; i < count; i++) {
        const qorv_ctx_ele& field = table[i];
        const uint64_t mask = FieldMask(field);
        const uint32_t shift = field.lsb % 8;
        uint64_t value = 0;
        std::memcpy(&value, source + field.offset, field.size_of);
        uint64_t bytes = 0;
        std::memcpy(&bytes, context + field.lsb / 8, field.size_of);
        bytes &= ~(mask << shift);
        bytes |= (value & mask) << shift;
        std::memcpy(context + field.lsb / 8, &bytes, field.size_of);
    }
}

void qorv_unpack_context(const uint8_t* context, void* record, const qorv_ctx_ele* table, size_t count)
{
    uint8_t* target = static_cast<uint8_t*>(record);
    for (size_t i = 0; i < count; i++) {
        const qorv_ctx_ele& field = table[i];
        const uint64_t mask = FieldMask(field);
        const uint32_t shift = field.lsb % 8;
        uint64_t bytes = 0;
        std::memcpy(&bytes, context + field.lsb / 8, field.size_of);
        const uint64_t value = (bytes & (mask << shift)) >> shift;
        std::memcpy(target + field.offset, &value, field.size_of);
    }
}

namespace {

#define QORV_TX_FIELD(Field, Width, Lsb) \
    qorv_ctx_ele { offsetof(qorv_hmc_obj_txq, Field), sizeof(qorv_hmc_obj_txq::Field), Width, Lsb }
#define QORV_RX_FIELD(Field, Width, Lsb) \
    qorv_ctx_ele { offsetof(qorv_hmc_obj_rxq, Field), sizeof(qorv_hmc_obj_rxq::Field), Width, Lsb }

constexpr qorv_ctx_ele TX_CONTEXT[] = {
    QORV_TX_FIELD(head, 13, 0),       QORV_TX_FIELD(new_context, 1, 30), QORV_TX_FIELD(base, 57, 32),
    QORV_TX_FIELD(f4, 1, 89),         QORV_TX_FIELD(offload_16, 1, 90),      QORV_TX_FIELD(f6, 1, 91),
    QORV_TX_FIELD(f7, 1, 92),         QORV_TX_FIELD(f8, 13, 128),        QORV_TX_FIELD(f9, 8, 96),
    QORV_TX_FIELD(head_wb_ena, 1, 160), QORV_TX_FIELD(qlen, 13, 161),    QORV_TX_FIELD(f12, 1, 174),
    QORV_TX_FIELD(f13, 1, 175),       QORV_TX_FIELD(f14, 1, 176),        QORV_TX_FIELD(head_wb_addr, 64, 192),
    QORV_TX_FIELD(f16, 32, 896),      QORV_TX_FIELD(rdylist, 10, 980),   QORV_TX_FIELD(f18, 1, 990),
    QORV_TX_FIELD(f19, 13, 13),       QORV_TX_FIELD(f20, 1, 26),         QORV_TX_FIELD(f21, 1, 27),
    QORV_TX_FIELD(f22, 1, 28),        QORV_TX_FIELD(f23, 1, 29),         QORV_TX_FIELD(f24, 7, 384),
    QORV_TX_FIELD(f25, 2, 391),       QORV_TX_FIELD(f26, 2, 393),        QORV_TX_FIELD(f27, 4, 395),
    QORV_TX_FIELD(f28, 16, 399),      QORV_TX_FIELD(f29, 16, 415),       QORV_TX_FIELD(f30, 1, 453),
    QORV_TX_FIELD(f31, 1, 454),       QORV_TX_FIELD(f32, 2, 456),        QORV_TX_FIELD(f33, 1, 458),
    QORV_TX_FIELD(f34, 18, 478),      QORV_TX_FIELD(f35, 14, 498),       QORV_TX_FIELD(f36, 1, 512),
    QORV_TX_FIELD(f37, 1, 513),       QORV_TX_FIELD(f38, 1, 514),        QORV_TX_FIELD(f39, 1, 515),
    QORV_TX_FIELD(f40, 1, 516),       QORV_TX_FIELD(f41, 1, 517),        QORV_TX_FIELD(f42, 10, 518),
    QORV_TX_FIELD(f43, 18, 528),      QORV_TX_FIELD(f44, 3, 546),        QORV_TX_FIELD(f45, 3, 549),
    QORV_TX_FIELD(f46, 16, 552),      QORV_TX_FIELD(f47, 16, 568),       QORV_TX_FIELD(f48, 8, 584),
    QORV_TX_FIELD(f49, 22, 592),      QORV_TX_FIELD(f50, 16, 614),       QORV_TX_FIELD(f51, 64, 640),
    QORV_TX_FIELD(f52, 64, 704),      QORV_TX_FIELD(f53, 64, 768),       QORV_TX_FIELD(f54, 10, 832),
    QORV_TX_FIELD(f55, 10, 842),      QORV_TX_FIELD(f56, 10, 852),       QORV_TX_FIELD(f57, 52, 928),
};
static_assert(std::size(TX_CONTEXT) == 57);

constexpr qorv_ctx_ele RX_CONTEXT[] = {
    QORV_RX_FIELD(head, 13, 0),     QORV_RX_FIELD(f2, 8, 13),    QORV_RX_FIELD(base, 57, 32),
    QORV_RX_FIELD(qlen, 13, 89),    QORV_RX_FIELD(dbuff, 7, 102),   QORV_RX_FIELD(f6, 5, 109),
    QORV_RX_FIELD(f7, 2, 114),   QORV_RX_FIELD(dsize, 1, 116),   QORV_RX_FIELD(f9, 1, 117),
    QORV_RX_FIELD(f10, 1, 118),     QORV_RX_FIELD(f11, 1, 119),     QORV_RX_FIELD(f12, 4, 120),
    QORV_RX_FIELD(f13, 2, 124),     QORV_RX_FIELD(f14, 1, 127),     QORV_RX_FIELD(rxmax, 14, 174),
    QORV_RX_FIELD(f16, 1, 193),     QORV_RX_FIELD(f17, 1, 194),     QORV_RX_FIELD(f18, 1, 195),
    QORV_RX_FIELD(f19, 1, 196),     QORV_RX_FIELD(f20, 3, 198),     QORV_RX_FIELD(f21, 1, 201),
    QORV_RX_FIELD(f22, 16, 132),    QORV_RX_FIELD(f23, 16, 148),    QORV_RX_FIELD(f24, 4, 128),
};
static_assert(std::size(RX_CONTEXT) == 24);

qorv_status ClearContext(qorv_hw* Hw, uint32_t Kind, uint16_t Queue)
{
    uint8_t* object = nullptr;
    const qorv_status status = qorv_hmc_get_object_va(Hw, &object, Kind, Queue);
    if (status == QORV_STATUS_SUCCESS) {
        qorv_memset(object, 0, static_cast<uint32_t>(Objects(&Hw->hmc)[Kind].size), QORV_DMA_MEM);
    }
    return status;
}

// The bytes of one object that a context image covers.
uint32_t ObjectBytes(qorv_hw* Hw, uint32_t Kind)
{
    const uint64_t size = Objects(&Hw->hmc)[Kind].size;
    return static_cast<uint32_t>(size < QORV_HMC_CONTEXT_SIZE ? size : QORV_HMC_CONTEXT_SIZE);
}

// The context's bytes are the device's: read whole, packed here, written back whole.
qorv_status SetContext(qorv_hw* Hw, uint32_t Kind, uint16_t Queue, const void* Record, const qorv_ctx_ele* Table,
                       size_t Count)
{
    uint8_t* object = nullptr;
    const qorv_status status = qorv_hmc_get_object_va(Hw, &object, Kind, Queue);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    std::array<uint8_t, QORV_HMC_CONTEXT_SIZE> image{};
    const uint32_t size = ObjectBytes(Hw, Kind);
    qorv_memcpy(image.data(), object, size, QORV_DMA_TO_NONDMA);
    qorv_pack_context(image.data(), Record, Table, Count);
    qorv_memcpy(object, image.data(), size, QORV_NONDMA_TO_DMA);
    return QORV_STATUS_SUCCESS;
}

qorv_status GetContext(qorv_hw* Hw, uint32_t Kind, uint16_t Queue, void* Record, const qorv_ctx_ele* Table,
                       size_t Count)
{
    uint8_t* object = nullptr;
    const qorv_status status = qorv_hmc_get_object_va(Hw, &object, Kind, Queue);
    if (status != QORV_STATUS_SUCCESS) {
        return status;
    }
    std::array<uint8_t, QORV_HMC_CONTEXT_SIZE> image{};
    qorv_memcpy(image.data(), object, ObjectBytes(Hw, Kind), QORV_DMA_TO_NONDMA);
    qorv_unpack_context(image.data(), Record, Table, Count);
    return QORV_STATUS_SUCCESS;
}

}  // namespace

qorv_status qorv_clear_lan_tx_queue_context(qorv_hw* hw, uint16_t queue) { return ClearContext(hw, QORV_HMC_LAN_TX, queue); }
qorv_status qorv_clear_lan_rx_queue_context(qorv_hw* hw, uint16_t queue) { return ClearContext(hw, QORV_HMC_LAN_RX, queue); }

qorv_status qorv_set_lan_tx_queue_context(qorv_hw* hw, uint16_t queue, const qorv_hmc_obj_txq* s)
{
    return SetContext(hw, QORV_HMC_LAN_TX, queue, s, TX_CONTEXT, std::size(TX_CONTEXT));
}
void qorv_set_lan_rx_queue_context(qorv_hw* hw, uint16_t queue, const qorv_hmc_obj_rxq* s)
{
    SetContext(hw, QORV_HMC_LAN_RX, queue, s, RX_CONTEXT, std::size(RX_CONTEXT));
}
qorv_status qorv_get_lan_tx_queue_context(qorv_hw* hw, uint16_t queue, qorv_hmc_obj_txq* s)
{
    return GetContext(hw, QORV_HMC_LAN_TX, queue, s, TX_CONTEXT, std::size(TX_CONTEXT));
}
qorv_status qorv_get_lan_rx_queue_context(qorv_hw* hw, uint16_t queue, qorv_hmc_obj_rxq* s)
{
    return GetContext(hw, QORV_HMC_LAN_RX, queue, s, RX_CONTEXT, std::size(RX_CONTEXT));
}
