// The page-buffer-list pool: HMC object type 14 cut into 4 KB chunks (first) and 256-byte
// chunks, each backed by a host page only when the lowest free chunk is taken without
// one (a page backs every chunk it holds at once), chunks handed out and taken back, and
// all backing removed at teardown; the VF variants keep a VF's own chunk table.
#include <algorithm>

#include "adapters/module5/mirka_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

// Trace lines carry the function's name and the line number the layer gives each of them.
enum TraceLine : int {
    // These numbers are fixed trace data printed through %04d; moving code in this file must not
    // change them.
    TraceInitCounts = 110,
    TraceInitUnaligned = 120,
    TraceInitTypes = 147,
    TraceAddSd = 242,
    TraceAddCount = 333,
    TraceAddCut = 338,
    TraceAllocated = 478,
    TraceGetVa = 506,
    TraceVa = 522,
    TraceFirstIndex = 548,
    TraceDeletePd = 664,
    TraceDeletePage = 671,
    TraceDeleteTable = 683,
    TraceDeletePdPage = 712,
    // Used by both teardown branches, the paged and the direct one, when the command that clears
    // an SD fails.
    TraceClearFailed = 726,
    TraceVfDirect = 865,
};

// Returns a reference into Hmc's own object table, so Hmc has to be non-null; callers test it
// before they come here.
mirka_hmc_obj_info& Pbles(mirka_hmc_info* Hmc) { return Hmc->hmc_obj[MIRKA_HMC_IW_PBLE]; }

// The pool's chunk type, or null when the device, pool or type is not good.
mirka_pble_chunk_type_info* TypeOf(mirka_sc_dev* Dev, uint32_t ChunkType)
{
    // Dev is dereferenced at once and has to be non-null. The signature is written by
    // mirka_sc_pf_hmc_init_pble after its checks, so a pool that was never set up is refused here
    // and its chunk counts are not read.
    if (Dev->pble_pool == nullptr || ChunkType >= MIRKA_PBLE_CHUNK_TYPES ||
        Dev->pble_pool->signature != MIRKA_PBLE_SIGNATURE) {
        return nullptr;
    }
    return &Dev->pble_pool->chunk_type[ChunkType];
}

// The device's own function id gives the device's own HMC info; another id goes through the VF
// lookup. The result can be null, and each caller tests it before use.
mirka_hmc_info* HmcOf(mirka_sc_dev* Dev, uint8_t HmcFnId)
{
    return HmcFnId == Dev->hmc_fn_id ? Dev->hmc_info : mirka_lookup_vf_hmc_info(Dev, HmcFnId);
}

// The SDs of the PBLE range.
struct SdRange {
    // First is inclusive and End exclusive, so a loop from First while below End visits the range,
    // and First >= End means no SD at all.
    uint32_t First;
    uint32_t End;
};
// Rounds the byte range outwards to whole SDs. With 2 MB SDs, base 0x300000 and 0x60000 PBLEs of 8
// bytes, end is 0x600000: First is 1, (0x5FFFFF >> 21) + 1 gives End 3, so SDs 1 and 2 are
// covered. Shifting end - 1 keeps a range that stops exactly on an SD boundary from claiming the
// next SD.
SdRange PbleSds(mirka_hmc_info* Hmc)
{
    const mirka_hmc_obj_info& pbles = Pbles(Hmc);
    const uint64_t end = pbles.base + uint64_t{pbles.cnt} * pbles.size;
    // The zero test stops end - 1 from wrapping, and the cut to sd_cnt lets callers index sd_entry
    // without a further check.
    return {static_cast<uint32_t>(pbles.base >> MIRKA_HMC_SD_SHIFT),
            std::min(static_cast<uint32_t>(((end == 0 ? 0 : end - 1) >> MIRKA_HMC_SD_SHIFT) + 1), Hmc->sd_table.sd_cnt)};
}

// Where the next chunk to back starts: its chunk, PBLE index, FPM address, SD and PD.
struct NextChunk {
    uint32_t Chunk;
    // Counted in PBLEs from the start of the PBLE range, not in chunks or bytes.
    uint32_t Index;
    uint64_t Address;
    uint32_t Sd;
    // Numbered across the whole function, not within its SD; users take it modulo
    // MIRKA_HMC_PD_CNT_IN_SD to find the slot in the SD's table.
    uint32_t Pd;
};
// Backing grows strictly in chunk order, so the next chunk follows from last_added_chunk alone.
// For 256-byte chunks of 32 PBLEs with first_fpm_idx 1024, last_added_chunk 15, base 0 and 8-byte
// PBLEs: chunk 16, index 16 * 32 + 1024 = 1536, address 12288, hence PD 3 of SD 0. Nothing is
// range-checked here; callers compare Chunk with max_chunk_cnt and Sd with sd_cnt.
NextChunk NextToBack(const mirka_pble_chunk_type_info& Type, const mirka_hmc_obj_info& Pbles)
{
    // last_added_chunk is signed and starts at -1, so the first call yields chunk 0.
    const auto chunk = static_cast<uint32_t>(Type.last_added_chunk + 1);
    const uint32_t index = chunk * Type.chunk_size + Type.first_fpm_idx;
    // Widened before the multiplication so that a large index does not overflow 32 bits.
    const uint64_t address = uint64_t{index} * Pbles.size + Pbles.base;
    return {chunk, index, address, static_cast<uint32_t>(address >> MIRKA_HMC_SD_SHIFT),
            static_cast<uint32_t>(address >> MIRKA_HMC_PD_SHIFT)};
}

// Chunks a page gives, cut to those left; -32 for a cut 4 KB count short of the whole table.
mirka_status CutToChunksLeft(const mirka_pble_chunk_type_info& Type, uint32_t ChunkType, uint32_t* Count,
                             bool TraceIt)
{
    // last_added_chunk + Count is the index of the last chunk the page would back, and it has to
    // stay below max_chunk_cnt. With 100 chunks, 95 the last added and 16 on offer, 111 >= 100
    // cuts the count to 4, chunks 96 to 99. The 64-bit signed arithmetic matters because
    // last_added_chunk may be -1, which an unsigned comparison would turn into a huge number.
    if (static_cast<int64_t>(Type.last_added_chunk) + *Count >= static_cast<int64_t>(Type.max_chunk_cnt)) {
        *Count = static_cast<uint32_t>(static_cast<int64_t>(Type.max_chunk_cnt) - Type.last_added_chunk - 1);
        if (TraceIt) {
            // The function name is written out because __func__ would name this helper instead of
            // the caller the trace line belongs to.
            KelApplicationPrint("[%s,%04d] cnt_to_allocate[x%04x]\n", "mirka_pf_hmc_add_bp_for_pble", TraceAddCut,
                                *Count);
        }
        // For 4 KB chunks a cut count passes just when nothing was backed before and the page
        // covers the entire table. With 600 chunks and 511 the last added, a count of 512 is cut
        // to 88, and 88 != 600 returns the error. A page that gives a single 4 KB chunk never
        // reaches this test, since callers have already checked that one more chunk fits.
        if (ChunkType == MIRKA_PBLE_CHUNK_4K && *Count != Type.max_chunk_cnt) {
            return MIRKA_ERR_BACKING_PAGE_ERROR;
        }
    }
    return MIRKA_SUCCESS;
}

// First has to be last_added_chunk + 1 and BaseAddress the host address of that very chunk, not of
// the page it lies in. Afterwards chunks 0 to last_added_chunk are the backed ones, the invariant
// from which NextToBack works.
void FillChunks(mirka_pble_chunk_type_info& Type, uint32_t First, uint32_t Count, uint64_t BaseAddress)
{
    for (uint32_t chunk = First; chunk < First + Count; chunk++) {
        mirka_pble_chunk& info = Type.chunk_info[chunk];
        // chunk_size counts PBLEs, so the step between chunks in bytes is chunk_size *
        // MIRKA_PBLE_SIZE; 32 PBLEs of 8 bytes put the third chunk 512 bytes after the first.
        info.va = BaseAddress + uint64_t{chunk - First} * Type.chunk_size * MIRKA_PBLE_SIZE;
        // Has to stay the same formula as in NextToBack, or the index given to users would not
        // match the page that was mapped for it.
        info.fpm_idx = chunk * Type.chunk_size + Type.first_fpm_idx;
        info.bp_valid = 1;
        // New chunks start out free, so an allocator that backs a chunk on demand has to set
        // in_use after this call, not before.
        info.in_use = 0;
    }
    Type.last_added_chunk += static_cast<int32_t>(Count);
}

uint8_t* PageVa(const qorv_dma_mem& Page) { return static_cast<uint8_t*>(Page.va); }

// Accepts the VF id range and, below it, just the device's own id. An id above
// MIRKA_HMC_FN_VF_LAST is refused even if it equals the device's own. Function is the name to
// print, as __func__ would give this helper's.
mirka_status CheckVfFunction(mirka_sc_dev* Dev, uint8_t HmcFnId, const char* Function)
{
    if (HmcFnId > MIRKA_HMC_FN_VF_LAST || (HmcFnId < MIRKA_HMC_FN_VF_FIRST && HmcFnId != Dev->hmc_fn_id)) {
        mirka_debug_print(Dev, MIRKA_DEBUG_MASK, "%s: %s: invalid hmc_fn_id 0x%x\n", Function, Function, HmcFnId);
        return MIRKA_ERR_INVALID_HMCFN_ID;
    }
    return MIRKA_SUCCESS;
}

// Frees the host-side array of PD entries, but neither the pages they describe nor the PD page
// itself. The null pointer left behind marks the table as gone, so a second call does nothing; the
// teardown relies on that.
void ReleasePdTable(mirka_hw* Hw, mirka_hmc_pd_table& Table)
{
    if (Table.pd_entry != nullptr) {
        mirka_free_virt_mem(Hw, &Table.pd_entry_virt_mem);
        Table.pd_entry = nullptr;
    }
}

// Makes sure an SD entry has an array for its PDs. The type is tested before the pointer because
// pd_table has meaning just for a paged entry. If the allocation fails, entry_type keeps its old
// value and pd_entry stays null.
mirka_status NeedPdTable(mirka_hw* Hw, mirka_hmc_sd_entry& Entry)
{
    if (Entry.entry_type == MIRKA_SD_TYPE_PAGED && Entry.u.pd_table.pd_entry != nullptr) {
        return MIRKA_SUCCESS;
    }
    mirka_hmc_pd_table& table = Entry.u.pd_table;
    // Clears what the entry held before, including ref_cnt, so the count of valid PDs starts from
    // zero.
    table = {};
    const mirka_status status =
        mirka_allocate_virt_mem(Hw, &table.pd_entry_virt_mem, sizeof(mirka_hmc_pd_entry) * MIRKA_HMC_PD_CNT_IN_SD);
    if (status == MIRKA_SUCCESS) {
        table.pd_entry = static_cast<mirka_hmc_pd_entry*>(table.pd_entry_virt_mem.va);
        Entry.entry_type = MIRKA_SD_TYPE_PAGED;
    }
    return status;
}

}  // namespace

// ======================================================================== the PF pool

mirka_status mirka_sc_pf_hmc_init_pble(mirka_sc_dev* dev)
{
    // Divides the PBLE range between the two chunk types and resets their progress. No memory is
    // allocated or mapped here, and the chunk_info arrays are neither created nor cleared; the
    // allocators fail while chunk_info is null.
    if (!mirka_dev_ok(dev)) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_init_pble: bad dev ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    mirka_hmc_info* hmc = dev->hmc_info;
    if (hmc == nullptr || hmc->signature != MIRKA_HMC_SIGNATURE) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_init_pble: bad hmc_info->signature\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    mirka_pble_pool* pool = dev->pble_pool;
    if (pool == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    const mirka_hmc_obj_info& pbles = Pbles(hmc);
    const uint32_t total = pbles.cnt;
    uint32_t count_4k = total / 1024;
    const uint32_t count_256 = total / 64;
    // Each chunk type gets half of the PBLEs: 512 per 4 KB chunk and 32 per 256-byte chunk. For
    // 4096 PBLEs that is 4 and 64 chunks, and (4 * 16 + 64) * 32 = 4096. The equation holds just
    // for multiples of 1024; 1000 PBLEs give 0 and 15 chunks, 480 in sum, and are refused. A total
    // of 0 passes and leaves both types without chunks.
    if ((uint64_t{count_4k} * 16 + count_256) * 32 != total) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_init_pble: wrong chunk cnt calculation\n",
                          __func__);
        return MIRKA_ERR_INVALID_SIZE;
    }
    KelApplicationPrint(
        "[%s,%04d] base[%llxh] total_pble_cnt[x%04X] chunk_cnt_4k[x%04X] chunk_cnt_256[x%04X] \n", __func__,
        TraceInitCounts, static_cast<unsigned long long>(pbles.base), total, count_4k, count_256);
    pool->signature = MIRKA_PBLE_SIGNATURE;
    uint32_t initial = 0;
    // A 4 KB chunk has to fill one page exactly, so with an unaligned base the PBLEs up to the
    // next page boundary are skipped. A base 2048 bytes into a page skips 2048 / 8 = 256 PBLEs.
    // One 4 KB chunk is given up to make room for them, which keeps the 256-byte chunks at the end
    // inside the range.
    if (pbles.base % MIRKA_HMC_PAGED_BP_SIZE != 0) {
        initial = static_cast<uint32_t>((MIRKA_HMC_PAGED_BP_SIZE - pbles.base % MIRKA_HMC_PAGED_BP_SIZE) / 8);
        count_4k = count_4k > 0 ? count_4k - 1 : 0;
        KelApplicationPrint("[%s,%04d] initial_fpm_idx[%04d] chunk_cnt_4k[%04d] \n", __func__, TraceInitUnaligned,
                            initial, count_4k);
    }
    mirka_pble_chunk_type_info& big = pool->chunk_type[MIRKA_PBLE_CHUNK_4K];
    big.first_fpm_idx = initial;
    big.max_chunk_cnt = count_4k;
    big.chunk_size = MIRKA_PBLE_PER_CHUNK_4K;
    mirka_pble_chunk_type_info& small = pool->chunk_type[MIRKA_PBLE_CHUNK_256];
    // The small chunks begin right behind the last big one. With 4 big chunks and no skipped PBLEs
    // they start at index 2048, and 64 chunks of 32 end at 4096.
    small.first_fpm_idx = initial + MIRKA_PBLE_PER_CHUNK_4K * count_4k;
    small.max_chunk_cnt = count_256;
    small.chunk_size = MIRKA_PBLE_PER_CHUNK_256;
    for (mirka_pble_chunk_type_info* type : {&big, &small}) {
        type->next_avail = 0;
        // -1 means that no chunk has backing yet; 0 would claim that chunk 0 has.
        type->last_added_chunk = -1;
    }
    for (int i = 0; i < static_cast<int>(MIRKA_PBLE_CHUNK_TYPES); i++) {
        const mirka_pble_chunk_type_info& type = pool->chunk_type[i];
        KelApplicationPrint("[%s,%04d] i=%d first_fpm_idx[x%04X] max_chunk_cnt[x%04X] next_avail[x%04X]"
                            "last_added_chunk[x%04X] chunk_size[x%04X]\n",
                            __func__, TraceInitTypes, i, type.first_fpm_idx, type.max_chunk_cnt, type.next_avail,
                            static_cast<uint32_t>(type.last_added_chunk), type.chunk_size);
    }
    return MIRKA_SUCCESS;
}

// Backs the next chunks in order, not a chunk chosen by the caller. It finds the SD and PD for the
// next address, installs whichever is not there, tells the engine about a new SD, and finally
// records the chunks. hmc_fn_id selects the HMC info, while the chunk table is taken from dev's
// pool in either case.
mirka_status mirka_pf_hmc_add_bp_for_pble(mirka_sc_dev* dev, uint8_t hmc_fn_id, uint32_t chunk_type)
{
    mirka_hmc_info* hmc = HmcOf(dev, hmc_fn_id);
    mirka_pble_chunk_type_info* type = TypeOf(dev, chunk_type);
    if (hmc == nullptr || hmc->sd_table.sd_entry == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_pf_hmc_add_bp_for_pble: bad hmc_info\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    if (type == nullptr || type->chunk_info == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    const mirka_hmc_obj_info& pbles = Pbles(hmc);
    const NextChunk next = NextToBack(*type, pbles);
    if (next.Chunk >= type->max_chunk_cnt) {
        return MIRKA_ERR_NO_PBLCHUNKS_AVAILABLE;
    }
    if (next.Sd >= hmc->sd_table.sd_cnt) {
        return MIRKA_ERR_INVALID_SD_INDEX;
    }
    mirka_hmc_sd_entry& sd = hmc->sd_table.sd_entry[next.Sd];
    // Remembered before the install, so that the later step can tell a new SD, which the engine
    // has to be told about, from one already in use.
    const bool sd_was_valid = sd.valid != 0;
    if (!sd_was_valid) {
        KelApplicationPrint("[%s,%04d] \n", __func__, TraceAddSd);
        // Preset to a failure so that the paged install below runs both when the direct one was
        // not tried and when it was tried and failed.
        mirka_status status = MIRKA_ERR_NO_MEMORY;
        // A direct SD maps one contiguous block over its entire span, so it is tried just when the
        // next chunk lies in the SD's first PD. With 512 PDs per SD, PD 1024 qualifies and PD 1029
        // goes to a paged SD.
        if (dev->is_pf != 0 && next.Pd % MIRKA_HMC_PD_CNT_IN_SD == 0) {
            status = mirka_hmc_sd_install(dev->hw, hmc, next.Sd, MIRKA_SD_TYPE_DIRECT, MIRKA_HMC_DIRECT_BP_SIZE);
        }
        if (status != MIRKA_SUCCESS) {
            status = mirka_hmc_sd_install(dev->hw, hmc, next.Sd, MIRKA_SD_TYPE_PAGED, MIRKA_HMC_DIRECT_BP_SIZE);
            if (status != MIRKA_SUCCESS) {
                mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: pf_hmc_add_bp_for_pble: error\n", __func__);
                return status;
            }
        }
    }
    // Zero for page-aligned chunks, but the first 256-byte chunk to back can lie in the middle of
    // a page.
    const uint64_t offset_in_page = next.Address % MIRKA_HMC_PAGED_BP_SIZE;
    uint64_t base_address = 0;
    uint32_t count = 0;
    bool pd_added = false;
    if (sd.entry_type == MIRKA_SD_TYPE_PAGED) {
        mirka_hmc_pd_table& table = sd.u.pd_table;
        // The PD may be there already although the SD is old or new, so it is installed just when
        // its slot is empty. The slot is read again afterwards, because the install is what fills
        // in pd_entry and the page.
        if (table.pd_entry == nullptr || table.pd_entry[next.Pd % MIRKA_HMC_PD_CNT_IN_SD].valid == 0) {
            const mirka_status status = mirka_hmc_pd_install(dev->hw, hmc, next.Pd, nullptr);
            if (status != MIRKA_SUCCESS) {
                return status;
            }
            pd_added = true;
        }
        base_address = reinterpret_cast<uint64_t>(PageVa(table.pd_entry[next.Pd % MIRKA_HMC_PD_CNT_IN_SD].bp)) +
                       offset_in_page;
        // Counts the chunks from the offset to the end of the page. A 256-byte chunk at offset
        // 2048 leaves 16 - 8 = 8 chunks; a 4 KB chunk takes the whole page.
        count = chunk_type == MIRKA_PBLE_CHUNK_4K ? 1 : 16 - static_cast<uint32_t>(offset_in_page / 256);
    } else {
        const uint64_t offset = next.Address % MIRKA_HMC_DIRECT_BP_SIZE;
        base_address = reinterpret_cast<uint64_t>(PageVa(sd.u.bp.addr)) + offset;
        // The same count over the whole direct block: at offset 0x5000 there are 512 - 5 = 507
        // chunks of 4 KB left, or 8192 - 80 = 8112 chunks of 256 bytes.
        count = chunk_type == MIRKA_PBLE_CHUNK_4K ? 512 - static_cast<uint32_t>(offset / 4096)
                                                   : 8192 - static_cast<uint32_t>(offset / 256);
    }
    // The PD was installed above, before the engine learns of the SD, so the PD page has its entry
    // by the time it can be reached through the SD.
    if (!sd_was_valid) {
        sd.valid = 1;
        if (dev->is_pf != 0) {
            // The engine gets a physical address: the PD page for a paged SD, the data block
            // itself for a direct one.
            const uint64_t page = sd.entry_type == MIRKA_SD_TYPE_PAGED ? sd.u.pd_table.pd_page_addr.pa : sd.u.bp.addr.pa;
            const mirka_status status = mirka_hmc_sd_one(dev, hmc->hmc_fn_id, page, next.Sd, sd.entry_type, true);
            if (status != MIRKA_SUCCESS) {
                mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: CQP FAILURE\n", __func__);
                return status;
            }
        }
    }
    KelApplicationPrint("[%s,%04d] cnt_to_allocate[x%04x]\n", __func__, TraceAddCount, count);
    const mirka_status cut = CutToChunksLeft(*type, chunk_type, &count, true);
    if (cut != MIRKA_SUCCESS) {
        return cut;
    }
    // Without PF rights the objects are requested over the virtual channel. This precedes
    // FillChunks, so a refused request leaves last_added_chunk and the chunk table unchanged. The
    // amount passed is in PBLEs, not chunks.
    if (dev->is_pf == 0) {
        const mirka_status status =
            mirka_vchnl_vf_add_hmc_objs(dev, MIRKA_HMC_IW_PBLE, type->first_fpm_idx, type->chunk_size * count);
        if (status != MIRKA_SUCCESS) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "Add PBLEs (%u starting at 0x%08X) failed (%d)\n",
                              type->chunk_size * count, type->first_fpm_idx, status);
            return status;
        }
    }
    FillChunks(*type, next.Chunk, count, base_address);
    // Sent just for a PD installed in this call, as an older one has been announced already. The
    // address is that of the PD's 8-byte slot in the PD page, so slot 3 lies 24 bytes in.
    if (dev->is_pf == 0 && pd_added) {
        mirka_manage_vf_pble_info notice{next.Sd, static_cast<uint16_t>(next.Pd % MIRKA_HMC_PD_CNT_IN_SD), 1, 0,
                                         sd.u.pd_table.pd_page_addr.pa + 8 * (next.Pd % MIRKA_HMC_PD_CNT_IN_SD)};
        if (mirka_cqp_manage_vf_pble_bp(dev, &notice) != MIRKA_SUCCESS) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: pf_hmc_add_bp_for_pble for VF: error\n", __func__);
            return MIRKA_ERR_CQP_COMPL_ERROR;
        }
    }
    return MIRKA_SUCCESS;
}

// First fit: takes the lowest chunk not in use and backs it on demand. next_avail plays no part in
// this search, despite the wording of the trace line.
mirka_status mirka_sc_pf_hmc_alloc_pble(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t* chunk_index)
{
    if (!mirka_dev_ok(dev)) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_alloc_pble: bad dev ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    mirka_pble_chunk_type_info* type = TypeOf(dev, chunk_type);
    if (type == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_alloc_pble: bad type_info ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    if (type->chunk_info == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_alloc_pble: bad chunk_info ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    uint32_t index = 0;
    while (index < type->max_chunk_cnt && type->chunk_info[index].in_use != 0) {
        index++;
    }
    // Also the result for a type with no chunks, since index and max_chunk_cnt are then both 0.
    if (index == type->max_chunk_cnt) {
        return MIRKA_ERR_NO_PBLCHUNKS_AVAILABLE;
    }
    // The call backs the next chunk in order, and that is this one: every chunk below index is in
    // use, and in_use is set just on backed chunks, so index equals last_added_chunk + 1. This
    // needs a chunk_info array that started out zeroed.
    if (type->chunk_info[index].bp_valid == 0) {
        const mirka_status status = mirka_pf_hmc_add_bp_for_pble(dev, dev->hmc_fn_id, chunk_type);
        if (status != MIRKA_SUCCESS) {
            return status;
        }
    }
    // The caller may pass null when it does not need the index.
    if (chunk_index != nullptr) {
        *chunk_index = index;
    }
    // Has to follow the backing step, because FillChunks clears in_use. Setting it last also keeps
    // the chunk free when backing fails.
    type->chunk_info[index].in_use = 1;
    KelApplicationPrint("[%s,%04d] next_avail[%04d] \n", __func__, TraceAllocated, index);
    return MIRKA_SUCCESS;
}

// Returns a chunk by clearing in_use alone. Its page stays mapped and bp_valid stays set, so the
// next allocation of the chunk needs no new backing. Freeing a chunk that is already free succeeds
// and changes nothing.
mirka_status mirka_sc_pfvf_hmc_free_pble(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index)
{
    mirka_pble_chunk_type_info* type = mirka_dev_ok(dev) ? TypeOf(dev, chunk_type) : nullptr;
    if (type == nullptr || type->chunk_info == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pfvf_hmc_free_pble: bad type_info ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    if (chunk_index >= type->max_chunk_cnt) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pfvf_hmc_free_pble: invalid pble index 0x%x\n", __func__,
                          chunk_index);
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    type->chunk_info[chunk_index].in_use = 0;
    return MIRKA_SUCCESS;
}

// Reads the host address that FillChunks stored, so the answer has meaning just for a chunk that
// has been backed, as an allocated one has. bp_valid is not tested here, and va has to be
// non-null.
mirka_status mirka_sc_pf_hmc_pble_get_va(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index, uint64_t* va)
{
    mirka_pble_chunk_type_info* type = mirka_dev_ok(dev) ? TypeOf(dev, chunk_type) : nullptr;
    // Printed before the checks, so the sizes appear as 0 when the type could not be found.
    KelApplicationPrint("[%s,%04d]: type_info[%p] chunk_size[%04d] idx[%04d]  max_chunk_cnt[%04d]\n", __func__,
                        TraceGetVa, static_cast<void*>(type), type != nullptr ? type->chunk_size : 0, chunk_index,
                        type != nullptr ? type->max_chunk_cnt : 0);
    if (type == nullptr || type->chunk_info == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_pble_get_va: bad type_info ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    if (chunk_index >= type->max_chunk_cnt) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_sc_pf_hmc_pble_get_va: invalid pble index 0x%x\n", __func__,
                          chunk_index);
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    *va = type->chunk_info[chunk_index].va;
    KelApplicationPrint("[%s,%04d] va[%llxh] \n", __func__, TraceVa, static_cast<unsigned long long>(*va));
    return MIRKA_SUCCESS;
}

// Gives the chunk's first PBLE index relative to the start of the PBLE range. Chunk 3 of the 4 KB
// type, with 256 PBLEs skipped at the front, has index 3 * 512 + 256 = 1792. Like the address, it
// is filled in when the chunk is backed.
mirka_status mirka_sc_pf_hmc_pble_get_first_fpm_idx(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t chunk_index,
                                                    uint32_t* fpm_idx)
{
    mirka_pble_chunk_type_info* type = mirka_dev_ok(dev) ? TypeOf(dev, chunk_type) : nullptr;
    if (type == nullptr || type->chunk_info == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: pble_get_first_fpm_idx: bad type_info ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    if (chunk_index >= type->max_chunk_cnt) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: pble_get_first_fpm_idx: invalid pble index 0x%x\n", __func__,
                          chunk_index);
        return MIRKA_ERR_INVALID_PBLE_INDEX;
    }
    *fpm_idx = type->chunk_info[chunk_index].fpm_idx;
    KelApplicationPrint("[%s,%04d]  type_info[%p] indx[x%04x] max_chunk_cnt[x%04x] first_pble_idx[x%04x]\n", __func__,
                        TraceFirstIndex, static_cast<void*>(type), chunk_index, type->max_chunk_cnt, *fpm_idx);
    return MIRKA_SUCCESS;
}

// Walks the SDs of the PBLE range and removes those that are valid. The pool's chunk_info is not
// touched and its addresses refer to memory freed here, so no chunk may be in use any longer when
// this is called.
mirka_status mirka_sc_pf_hmc_del_pble_objects(mirka_sc_dev* dev, uint8_t hmc_fn_id)
{
    mirka_hmc_info* hmc = HmcOf(dev, hmc_fn_id);
    if (hmc == nullptr || hmc->sd_table.sd_entry == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK,
                          "%s: mirka_pf_hmc_delete_pble_objects: bad hmc_info or hmc_info->sd_table.sd_entry\n",
                          __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    // A PF can also tear down the HMC info of a VF; the SD command and PD register writes in the
    // paged branch are then left out.
    const bool own = hmc == dev->hmc_info;
    mirka_status result = MIRKA_SUCCESS;
    const SdRange range = PbleSds(hmc);
    for (uint32_t sd = range.First; sd < range.End; sd++) {
        mirka_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
        if (entry.valid == 0) {
            continue;
        }
        if (entry.entry_type == MIRKA_SD_TYPE_PAGED) {
            mirka_hmc_pd_table& table = entry.u.pd_table;
            // The engine reads the PD page through the SD: the SD goes before the page does.
            if (dev->is_pf != 0 && own) {
                const mirka_status status =
                    mirka_hmc_sd_one(dev, hmc->hmc_fn_id, table.pd_page_addr.pa, sd, MIRKA_SD_TYPE_PAGED, false);
                // Nothing of this SD has been freed yet, and the SDs before it are already marked
                // invalid, so a later call skips those and takes up again at this one.
                if (status != MIRKA_SUCCESS) {
                    KelApplicationPrint("%s,%04d] CLEAR SD CQP CMD failed\n", __func__, TraceClearFailed);
                    return status;
                }
            }
            // Index of the last PD slot looked at, passed on in the VF notice below. If the last
            // valid PD sits in slot 4, the loop ends there and reached is 4.
            uint32_t reached = 0;
            for (uint32_t i = 0; table.pd_entry != nullptr && i < MIRKA_HMC_PD_CNT_IN_SD; i++) {
                reached = i;
                mirka_hmc_pd_entry& pd = table.pd_entry[i];
                if (pd.valid == 0) {
                    continue;
                }
                if (dev->is_pf != 0 && own) {
                    // The PD's slot goes in from bit 16 and the SD number in the low bits: slot 5
                    // of SD 2 gives 0x50002, combined with the fixed bit.
                    mirka_wr32(dev->hw, MIRKA_PD_REGISTER_PF, i << 16 | sd | MIRKA_PD_REGISTER_PF_BIT);
                }
                KelApplicationPrint("%s,%04d] index[%04d] pd_entry[%p] rsrc_pg[%s]\n", __func__, TraceDeletePd, i,
                                    static_cast<void*>(&pd), pd.rsrc_pg != 0 ? "True" : "False");
                // A page with rsrc_pg set is not freed here; its entry just drops out of the
                // table.
                if (pd.rsrc_pg == 0) {
                    KelApplicationPrint("%s,%04d] index[%04d] pd_entry[%p] rsrc_pg[False]\n", __func__,
                                        TraceDeletePage, i, static_cast<void*>(&pd));
                    mirka_free_dma_mem(dev->hw, &pd.bp);
                }
                pd.valid = 0;
                // ref_cnt counts the valid PDs of this SD. At zero no later slot can hold
                // anything, so the array is released and the loop has to stop, since pd points
                // into it.
                if (--table.ref_cnt == 0) {
                    KelApplicationPrint("%s,%04d] calling mirka_free_virt_mem [i=%04d,j=%04d] sd_entry[%p] "
                                        "&pd_entry_virt_mem[%p] \n",
                                        __func__, TraceDeleteTable, i, sd, static_cast<void*>(&entry),
                                        static_cast<void*>(&table.pd_entry_virt_mem));
                    ReleasePdTable(dev->hw, table);
                    break;
                }
            }
            ReleasePdTable(dev->hw, table);  // an SD that never had a PD entry keeps no table either
            if (dev->is_pf == 0) {
                // A failed notice does not stop the teardown; result carries the outcome of the
                // latest notice to the end.
                mirka_manage_vf_pble_info notice{sd, 0, static_cast<uint16_t>(reached), 1, 0};
                result = mirka_cqp_manage_vf_pble_bp(dev, &notice);
            }
            KelApplicationPrint("%s,%04d] calling mirka_free_dma_mem &sd_entry->u.bp.addr[%p] "
                                "sd_entry->u.bp.addr.va[%p] pd_page_addr.va[%p]\n",
                                __func__, TraceDeletePdPage, static_cast<void*>(&entry.u.bp.addr),
                                entry.u.bp.addr.va, table.pd_page_addr.va);
            mirka_free_dma_mem(dev->hw, &table.pd_page_addr);
        } else {
            // The SD is withdrawn from the engine before its block is freed, so the engine does
            // not keep a mapping to released memory. If the command fails, the block stays
            // allocated and the entry valid.
            const mirka_status status =
                mirka_hmc_sd_one(dev, hmc->hmc_fn_id, entry.u.bp.addr.pa, sd, MIRKA_SD_TYPE_DIRECT, false);
            if (status != MIRKA_SUCCESS) {
                KelApplicationPrint("%s,%04d] CLEAR SD CQP CMD failed\n", __func__, TraceClearFailed);
                return status;
            }
            mirka_free_dma_mem(dev->hw, &entry.u.bp.addr);
        }
        // valid and use_cnt change together, and the cleared flag is what makes a repeated
        // teardown pass over this SD.
        entry.valid = 0;
        hmc->sd_table.use_cnt--;
    }
    return result;
}

// ======================================================================== the VF variants

mirka_status mirka_vf_hmc_alloc_pble(mirka_sc_dev* dev, uint32_t chunk_type, uint32_t* fpm_idx, uint64_t* va,
                                     uint32_t* chunk_index)
{
    // Unlike the PF allocator, this one searches round robin from next_avail and adds no backing
    // itself; pages have to be supplied beforehand through mirka_vf_hmc_add_bp.
    if (!mirka_dev_ok(dev)) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_hmc_alloc_pble: bad dev ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    mirka_pble_chunk_type_info* type = TypeOf(dev, chunk_type);
    // The zero count has to be refused here because max_chunk_cnt is the divisor in the steps
    // below.
    if (type == nullptr || type->chunk_info == nullptr || type->max_chunk_cnt == 0) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_hmc_alloc_pble: bad type_info ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    const uint32_t start = type->next_avail % type->max_chunk_cnt;
    uint32_t index = start;
    // Wraps at the end of the table and gives up once it is back at start. With 4 chunks,
    // next_avail 3, and chunks 3 and 0 in use, it visits 3, 0 and 1 and takes chunk 1.
    while (type->chunk_info[index].in_use != 0) {
        index = (index + 1) % type->max_chunk_cnt;
        if (index == start) {
            return MIRKA_ERR_NO_PBLCHUNKS_AVAILABLE;
        }
    }
    mirka_pble_chunk& chunk = type->chunk_info[index];
    // Tested before the outputs are written, so on failure the caller's variables and the chunk
    // stay as they were.
    if (chunk.bp_valid == 0) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_hmc_alloc_pble: backing page no valid\n", __func__);
        return MIRKA_ERR_BACKING_PAGE_ERROR;
    }
    *fpm_idx = chunk.fpm_idx;
    *va = chunk.va;
    *chunk_index = index;
    chunk.in_use = 1;
    // The next search begins behind this chunk, so a chunk just freed is not the first to be
    // handed out again.
    type->next_avail = (index + 1) % type->max_chunk_cnt;
    return MIRKA_SUCCESS;
}

// Records a page that the caller has already allocated. The descriptor is copied into the SD or PD
// entry, so *bp itself need not live on, but the memory it describes has to stay until
// mirka_vf_free_pbl_chunk_bp releases it.
mirka_status mirka_vf_hmc_add_bp(mirka_sc_dev* dev, qorv_dma_mem* bp, uint32_t entry_type, uint32_t chunk_type,
                                 uint32_t* pd_sd_index)
{
    if (pd_sd_index == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_hmc_add_bp: invalid pd_sd_idx 0x%p\n", __func__,
                          static_cast<void*>(pd_sd_index));
        return MIRKA_ERR_BAD_PTR;
    }
    if (bp == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_hmc_add_bp: bad bp ptr\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    mirka_hmc_info* hmc = dev->hmc_info;
    mirka_pble_chunk_type_info* type = TypeOf(dev, chunk_type);
    if (hmc == nullptr || hmc->sd_table.sd_entry == nullptr || type == nullptr || type->chunk_info == nullptr) {
        return MIRKA_ERR_BAD_PTR;
    }
    const NextChunk next = NextToBack(*type, Pbles(hmc));
    if (next.Chunk >= type->max_chunk_cnt) {
        return MIRKA_ERR_NO_PBLCHUNKS_AVAILABLE;
    }
    if (next.Sd >= hmc->sd_table.sd_cnt) {
        return MIRKA_ERR_INVALID_SD_INDEX;
    }
    mirka_hmc_sd_entry& sd = hmc->sd_table.sd_entry[next.Sd];
    uint32_t count = 0;
    if (entry_type == MIRKA_SD_TYPE_PAGED) {
        const mirka_status status = NeedPdTable(dev->hw, sd);
        if (status != MIRKA_SUCCESS) {
            return status;
        }
        mirka_hmc_pd_table& table = sd.u.pd_table;
        mirka_hmc_pd_entry& pd = table.pd_entry[next.Pd % MIRKA_HMC_PD_CNT_IN_SD];
        // A valid slot already holds a page; overwriting it would lose that page's descriptor.
        if (pd.valid != 0) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_hmc_add_bp: invalid pble idx pd\n", __func__);
            return MIRKA_ERR_INVALID_PBLE_INDEX;
        }
        pd = {MIRKA_SD_TYPE_PAGED, *bp, next.Pd, 1, next.Sd, 1, 1};
        // Together with the valid entry, this keeps ref_cnt equal to the number of PDs in use. The
        // index handed back is the function-wide PD number, the form
        // mirka_pf_configure_vf_bp_for_pbles expects for a paged entry.
        table.ref_cnt++;
        *pd_sd_index = next.Pd;
        count = chunk_type == MIRKA_PBLE_CHUNK_4K ? 1 : 16;
    } else {
        // A direct block takes the whole SD, so an SD already in use, whether paged or direct, is
        // refused. The index handed back is in this case the SD number.
        if (sd.valid != 0) {
            mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_hmc_add_bp: invalid pble idx sd\n", __func__);
            return MIRKA_ERR_INVALID_PBLE_INDEX;
        }
        KelApplicationPrint("[%s,%04d] bp[%p] \n", __func__, TraceVfDirect, static_cast<void*>(bp));
        sd.u.bp = {*bp, next.Sd, 1};
        sd.entry_type = MIRKA_SD_TYPE_DIRECT;
        *pd_sd_index = next.Sd;
        // The full count of a block, without an offset: the next chunk is taken to start at the
        // beginning of the memory supplied.
        count = chunk_type == MIRKA_PBLE_CHUNK_4K ? 512 : 8192;
    }
    // Further PDs in the same SD find it valid, so use_cnt counts each SD once however many pages
    // it holds.
    if (sd.valid == 0) {
        sd.valid = 1;
        hmc->sd_table.use_cnt++;
    }
    const mirka_status cut = CutToChunksLeft(*type, chunk_type, &count, false);
    if (cut != MIRKA_SUCCESS) {
        return cut;
    }
    // Chunk addresses run from the start of the caller's page, and this step makes them available
    // to mirka_vf_hmc_alloc_pble.
    FillChunks(*type, next.Chunk, count, reinterpret_cast<uint64_t>(bp->va));
    return MIRKA_SUCCESS;
}

// Enters a page of a VF, known by its physical address, in the tables the engine uses. pd_sd_index
// is a function-wide PD number for a paged entry and an SD number for a direct one.
mirka_status mirka_pf_configure_vf_bp_for_pbles(mirka_sc_dev* dev, uint8_t hmc_fn_id, uint32_t entry_type,
                                                uint32_t pd_sd_index, uint64_t bp_pa)
{
    mirka_status status = CheckVfFunction(dev, hmc_fn_id, "mirka_pf_configure_vf_bp_for_pbles");
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    mirka_hmc_info* hmc = HmcOf(dev, hmc_fn_id);
    if (hmc == nullptr || hmc->sd_table.sd_entry == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_pf_configure_vf_bp_for_pbles: invalid hmc_info\n",
                          __func__);
        return MIRKA_ERR_INVALID_HMCFN_ID;
    }
    if (entry_type == MIRKA_SD_TYPE_PAGED) {
        // With 512 PDs per SD, PD 1029 belongs to SD 2 and, by the remainder below, to slot 5.
        const uint32_t sd_index = pd_sd_index / MIRKA_HMC_PD_CNT_IN_SD;
        if (sd_index >= hmc->sd_table.sd_cnt) {
            return MIRKA_ERR_INVALID_PAGE_DESC_INDEX;
        }
        mirka_hmc_sd_entry& sd = hmc->sd_table.sd_entry[sd_index];
        // The first PD in an SD brings the SD into being and announces it; later PDs just add an
        // entry to its PD page.
        if (sd.valid == 0) {
            status = mirka_hmc_sd_install(dev->hw, hmc, sd_index, MIRKA_SD_TYPE_PAGED, MIRKA_HMC_DIRECT_BP_SIZE);
            if (status != MIRKA_SUCCESS) {
                return status;
            }
            sd.valid = 1;
            status = mirka_hmc_sd_one(dev, hmc_fn_id, sd.u.pd_table.pd_page_addr.pa, sd_index, MIRKA_SD_TYPE_PAGED,
                                      true);
            if (status != MIRKA_SUCCESS) {
                mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: CQP FAILURE\n", __func__);
                return status;
            }
        }
        mirka_hmc_pd_table& table = sd.u.pd_table;
        if (table.pd_entry == nullptr) {
            return MIRKA_ERR_INVALID_SD_TYPE;
        }
        const uint32_t slot = pd_sd_index % MIRKA_HMC_PD_CNT_IN_SD;
        mirka_hmc_pd_entry& pd = table.pd_entry[slot];
        if (pd.valid != 0) {
            return MIRKA_ERR_INVALID_PAGE_DESC_INDEX;
        }
        // va is null because no host mapping of the page is known here, so the entry can be used
        // by its physical address alone.
        pd = {MIRKA_SD_TYPE_PAGED, {nullptr, bp_pa, MIRKA_HMC_PAGED_BP_SIZE}, pd_sd_index, 1, sd_index, 1, 1};
        table.ref_cnt++;
        // The engine reads 8-byte entries from the PD page, so slot 5 is written at byte 40. A
        // page-aligned bp_pa has its low bits clear, which lets the 1 be combined with it without
        // altering the address.
        mirka_set_64(PageVa(table.pd_page_addr) + 8 * slot, bp_pa | 1);
        return MIRKA_SUCCESS;
    }
    // The range test has to come first, as the second test indexes the table with the same number.
    if (pd_sd_index >= hmc->sd_table.sd_cnt || hmc->sd_table.sd_entry[pd_sd_index].valid != 0) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_pf_configure_vf_bp_for_pbles: invalid sd index \n",
                          __func__);
        return MIRKA_ERR_INVALID_SD_INDEX;
    }
    mirka_hmc_sd_entry& sd = hmc->sd_table.sd_entry[pd_sd_index];
    sd.u.bp = {{nullptr, bp_pa, MIRKA_HMC_DIRECT_BP_SIZE}, pd_sd_index, 1};
    sd.entry_type = MIRKA_SD_TYPE_DIRECT;
    sd.valid = 1;
    hmc->sd_table.use_cnt++;
    // The entry is filled in before the command goes out, and the command's status is handed back
    // unchanged.
    status = mirka_hmc_sd_one(dev, hmc_fn_id, bp_pa, pd_sd_index, MIRKA_SD_TYPE_DIRECT, true);
    if (status != MIRKA_SUCCESS) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: CQP FAILURE\n", __func__);
    }
    return status;
}

// Counterpart of mirka_pf_configure_vf_bp_for_pbles: takes the entries out of the tables but does
// not free the data pages, which were entered by physical address alone.
mirka_status mirka_pf_unconfigure_vf_pble_bp(mirka_sc_dev* dev, uint8_t hmc_fn_id)
{
    mirka_status status = CheckVfFunction(dev, hmc_fn_id, "mirka_pf_unconfigure_vf_pble_bp");
    if (status != MIRKA_SUCCESS) {
        return status;
    }
    mirka_hmc_info* hmc = HmcOf(dev, hmc_fn_id);
    if (hmc == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_pf_unconfigure_vf_pble_bp: bad hmc_info ptr = NULL\n",
                          __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    if (hmc->sd_table.sd_entry == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_pf_unconfigure_vf_pble_bp: bad sd_entry ptr = NULL\n",
                          __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    const SdRange range = PbleSds(hmc);
    for (uint32_t sd = range.First; sd < range.End; sd++) {
        mirka_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
        if (entry.valid == 0) {
            continue;
        }
        if (entry.entry_type == MIRKA_SD_TYPE_PAGED) {
            mirka_hmc_pd_table& table = entry.u.pd_table;
            // For each valid PD the register write comes before the table is released, with the
            // same value layout as in mirka_sc_pf_hmc_del_pble_objects. The tests on is_pf and
            // pd_entry do not change within the loop; when either fails, no slot is visited.
            for (uint32_t i = 0; dev->is_pf != 0 && table.pd_entry != nullptr && i < MIRKA_HMC_PD_CNT_IN_SD; i++) {
                if (table.pd_entry[i].valid != 0) {
                    mirka_wr32(dev->hw, MIRKA_PD_REGISTER_PF, i << 16 | sd | MIRKA_PD_REGISTER_PF_BIT);
                    table.pd_entry[i].valid = 0;
                }
            }
            // Reset in one go instead of counted down, since each slot has been dealt with.
            table.ref_cnt = 0;
            ReleasePdTable(dev->hw, table);
            // The PD page, unlike the data pages, came from the SD install on this side and is
            // freed here.
            mirka_free_dma_mem(dev->hw, &table.pd_page_addr);
        } else {
            status = mirka_hmc_sd_one(dev, hmc_fn_id, entry.u.bp.addr.pa, sd, MIRKA_SD_TYPE_DIRECT, false);
            // Returns at once, leaving this SD and those after it valid; the ones before it are
            // already out of the table.
            if (status != MIRKA_SUCCESS) {
                mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: CQP FAILURE\n", __func__);
                return status;
            }
        }
        entry.valid = 0;
        hmc->sd_table.use_cnt--;
    }
    return MIRKA_SUCCESS;
}

// Frees the pages recorded by mirka_vf_hmc_add_bp and sends no commands and writes no registers.
// Whatever the engine has mapped has to be withdrawn separately, and the chunks must be out of
// use, because chunk_info keeps its old addresses.
mirka_status mirka_vf_free_pbl_chunk_bp(mirka_sc_dev* dev)
{
    mirka_hmc_info* hmc = dev->hmc_info;
    if (hmc == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_free_pbl_chunk_bp: bad hmc_info ptr = NULL\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    if (hmc->sd_table.sd_entry == nullptr) {
        mirka_debug_print(dev, MIRKA_DEBUG_MASK, "%s: mirka_vf_free_pbl_chunk_bp: bad sd_entry ptr = NULL\n", __func__);
        return MIRKA_ERR_BAD_PTR;
    }
    const SdRange range = PbleSds(hmc);
    for (uint32_t sd = range.First; sd < range.End; sd++) {
        mirka_hmc_sd_entry& entry = hmc->sd_table.sd_entry[sd];
        if (entry.valid == 0) {
            continue;
        }
        if (entry.entry_type == MIRKA_SD_TYPE_PAGED) {
            mirka_hmc_pd_table& table = entry.u.pd_table;
            for (uint32_t i = 0; table.pd_entry != nullptr && i < MIRKA_HMC_PD_CNT_IN_SD; i++) {
                if (table.pd_entry[i].valid != 0) {
                    // Frees through the copy of the descriptor kept in the entry; rsrc_pg is not
                    // consulted here. Clearing valid next keeps the page from being freed twice.
                    mirka_free_dma_mem(dev->hw, &table.pd_entry[i].bp);
                    table.pd_entry[i].valid = 0;
                }
            }
            table.ref_cnt = 0;
            // The pages are freed first, because their descriptors live in the array released
            // here.
            ReleasePdTable(dev->hw, table);
        } else {
            mirka_free_dma_mem(dev->hw, &entry.u.bp.addr);
        }
        // Leaves the SD free for a new page, as mirka_vf_hmc_add_bp refuses a direct block while
        // valid is set.
        entry.valid = 0;
        hmc->sd_table.use_cnt--;
    }
    return MIRKA_SUCCESS;
}
