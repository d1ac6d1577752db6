// The `mirka` HMC objects and PBLE pool on plain DMA blocks: SDs and PD entries added and
// removed with their pages and references, the SD updates the CQP's hook is handed (11
// at a time), range refusals, a failed create undone, and the pool's chunk layout, lazy
// backing (a direct 2 MB page from a test allocator) and look-ups; the VF variants.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/mirka_fixture.h"

namespace mirka_hmc_test {
namespace {

using mirkatest::Word;

class MirkaHmcTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        InitDevice();
        InitCqp();
        // Taken after the device and CQP have their blocks, so a return to this count means that
        // the pages of the HMC objects are gone, and nothing else has to be subtracted.
        Baseline = Fake.DmaLive.size();
    }
    void TearDown() override
    {
        Dev.hmc_info = nullptr;
        MirkaFakeTest::TearDown();
    }
    // Installs an empty SD table of SdCount entries. Calling it again forgets the old entries
    // without freeing their pages, so objects created before must be deleted first. The table's
    // use count is not reset either.
    void MakeHmc(uint32_t SdCount)
    {
        Hmc.signature = MIRKA_HMC_SIGNATURE;
        Hmc.hmc_fn_id = 0;
        Hmc.hmc_obj = Objects;
        Table.assign(SdCount, mirka_hmc_sd_entry{});
        // Taken anew each time, since assign may move the vector's storage.
        Hmc.sd_table.sd_entry = Table.data();
        Hmc.sd_table.sd_cnt = SdCount;
        Dev.hmc_info = &Hmc;
    }
    mirka_status Create(uint32_t Type, uint32_t Start, uint32_t Count, uint32_t EntryType = MIRKA_SD_TYPE_PAGED)
    {
        mirka_hmc_create_obj_info info{&Hmc, Type, Start, Count, 0, EntryType, 1};
        return mirka_sc_create_hmc_obj(&Dev, &info);
    }
    mirka_status Delete(uint32_t Type, uint32_t Start, uint32_t Count)
    {
        mirka_hmc_del_obj_info info{&Hmc, Type, Start, Count, 0, 1};
        return mirka_sc_del_hmc_obj(&Dev, &info);
    }
    // The PD entry of a 4 KB page, counted from the start of the HMC space: 512 entries cover one
    // 2 MB SD, so page 513 is entry 1 of SD 1. It is meaningful only for a paged SD, because a
    // direct one uses the other member of the union.
    const mirka_hmc_pd_entry& Pd(uint32_t Index) const
    {
        return Table[Index / 512].u.pd_table.pd_entry[Index % 512];
    }
    // Counts the writes to register 0xC0300 since the test began, for adding and removing alike,
    // so it is compared before anything is deleted.
    size_t PdWrites() const
    {
        return static_cast<size_t>(std::count_if(Fake.Writes.begin(), Fake.Writes.end(),
                                                 [](const auto& W) { return W.first == 0xC0300; }));
    }

    mirka_hmc_info Hmc{};
    mirka_hmc_obj_info Objects[MIRKA_HMC_IW_MAX]{};
    std::vector<mirka_hmc_sd_entry> Table;
    size_t Baseline = 0;
};

TEST_F(MirkaHmcTest, ObjectsInOneSdShareItAndItsPages)
{
    MakeHmc(4);
    // Base 0 and 4096 bytes per object: each QP fills exactly one page, and QP n is backed by PD
    // entry n of SD 0.
    Objects[MIRKA_HMC_IW_QP] = {0, 16, 16, 4096};
    ASSERT_EQ(Create(MIRKA_HMC_IW_QP, 0, 4), MIRKA_SUCCESS);
    ASSERT_EQ(Sds.Requests.size(), 1u);
    ASSERT_EQ(Sds.Requests[0].cnt, 1u);
    EXPECT_EQ(Sds.Requests[0].entry[0].cmd, 0x80008000u);
    EXPECT_EQ(Sds.Requests[0].entry[0].data, Table[0].u.pd_table.pd_page_addr.pa | 0x801);
    EXPECT_EQ(PdWrites(), 4u);
    EXPECT_EQ(Word(Table[0].u.pd_table.pd_page_addr.va, 3), Pd(3).bp.pa | 1) << "the PD page entry";
    // Inside the valid SD: no SD command, shared PD entries gain references.
    ASSERT_EQ(Create(MIRKA_HMC_IW_QP, 2, 4), MIRKA_SUCCESS);
    EXPECT_EQ(Sds.Requests.size(), 1u);
    EXPECT_EQ(Pd(2).ref_cnt, 2u);
    EXPECT_EQ(Pd(5).ref_cnt, 1u);
    // Deleting one of them only lowers the shared references.
    const size_t live = Fake.DmaLive.size();
    ASSERT_EQ(Delete(MIRKA_HMC_IW_QP, 2, 2), MIRKA_SUCCESS);
    EXPECT_EQ(Pd(2).ref_cnt, 1u);
    EXPECT_EQ(Pd(2).valid, 1);
    EXPECT_EQ(Fake.DmaLive.size(), live);
    EXPECT_EQ(Sds.Requests.size(), 1u) << "the SD stays";
    // The rest goes: the pages, the SD (cleared in the hardware) and its PD page.
    ASSERT_EQ(Delete(MIRKA_HMC_IW_QP, 0, 6), MIRKA_SUCCESS);
    ASSERT_EQ(Sds.Requests.size(), 2u);
    EXPECT_EQ(Sds.Requests[1].entry[0].data, 0x800u);
    EXPECT_EQ(Table[0].valid, 0);
    EXPECT_EQ(Fake.DmaLive.size(), Baseline);
}

TEST_F(MirkaHmcTest, TwelveSdsGoAsElevenAndOne)
{
    MakeHmc(16);
    // 0x40000 PBLEs of 8 bytes are 2 MB, so each such group takes one SD and the whole range takes
    // SDs 0 to 11.
    Objects[MIRKA_HMC_IW_PBLE] = {0, 12 * 0x40000, 12 * 0x40000, 8};
    ASSERT_EQ(Create(MIRKA_HMC_IW_PBLE, 0, 12 * 0x40000), MIRKA_SUCCESS);
    ASSERT_EQ(Sds.Requests.size(), 2u);
    // One update carries at most 11 SDs, 3 in the WQE and 8 in the SD buffer. The twelfth, SD 11,
    // goes in a second request.
    EXPECT_EQ(Sds.Requests[0].cnt, 11u);
    EXPECT_EQ(Sds.Requests[1].cnt, 1u);
    EXPECT_EQ(Sds.Requests[1].entry[0].cmd, 0x80008000u | 11);
    EXPECT_EQ(PdWrites(), 0u) << "PBLEs get SDs, no PD entries";
    EXPECT_EQ(Hmc.sd_table.use_cnt, 12u);
    ASSERT_EQ(Delete(MIRKA_HMC_IW_PBLE, 0, 12 * 0x40000), MIRKA_SUCCESS);
    // The delete splits the same way, adding requests 2 and 3.
    ASSERT_EQ(Sds.Requests.size(), 4u);
    EXPECT_EQ(Sds.Requests[2].cnt, 11u);
    EXPECT_EQ(Hmc.sd_table.use_cnt, 0u);
    EXPECT_EQ(Fake.DmaLive.size(), Baseline) << "every PD page freed";
}

TEST_F(MirkaHmcTest, RangesAreRefusedBeforeAnythingChanges)
{
    MakeHmc(4);
    Objects[MIRKA_HMC_IW_QP] = {0, 16, 16, 4096};
    struct Case {
        uint32_t Start;
        uint32_t Count;
        mirka_status Status;
    };
    // The start is checked first: 16 is already past the last index, 15. Start 0 is fine, but 17
    // objects run past the count of 16.
    const Case cases[] = {{16, 1, MIRKA_ERR_INVALID_HMC_OBJ_INDEX}, {0, 17, MIRKA_ERR_INVALID_HMC_OBJ_COUNT}};
    for (const Case& c : cases) {
        EXPECT_EQ(Create(MIRKA_HMC_IW_QP, c.Start, c.Count), c.Status);
        EXPECT_EQ(Delete(MIRKA_HMC_IW_QP, c.Start, c.Count), c.Status);
    }
    EXPECT_TRUE(Fake.Logged("mirka_sc_create_hmc_obj: error type 0, start = 0, req cnt 17, cnt = 16"));
    EXPECT_TRUE(Fake.Logged("mirka_sc_del_hmc_obj: error start_idx[0016]  >= [type 0000].cnt[0016]"));
    // Beyond the SD table, and over more SDs than the SD index list holds.
    Objects[MIRKA_HMC_IW_MR] = {3 * (2ull << 20), 512 * 2, 512 * 2, 4096};
    EXPECT_EQ(Create(MIRKA_HMC_IW_MR, 0, 1024), MIRKA_ERR_INVALID_SD_INDEX);
    // With 5000 entries the table is large enough for 4097 SDs, so the refusal comes from the
    // index list. The range is also over 8 GB, which no longer fits a 32-bit byte count.
    MakeHmc(5000);
    Objects[MIRKA_HMC_IW_PBLE] = {0, 4097u * 0x40000, 4097u * 0x40000, 8};
    EXPECT_EQ(Create(MIRKA_HMC_IW_PBLE, 0, 4097u * 0x40000), MIRKA_ERR_INVALID_SD_INDEX);
    EXPECT_EQ(Hmc.sd_table.use_cnt, 0u);
    EXPECT_EQ(Fake.DmaLive.size(), Baseline);
    EXPECT_TRUE(Sds.Requests.empty());
}

TEST_F(MirkaHmcTest, AFailedCreateIsUndone)
{
    // Four pages: two at the end of SD 0, two at the start of SD 1.
    struct Case {
        const char* Name;
        int Succeeding;  // allocations before the failure
    };
    // The order of allocation is SD 0's PD page, its two pages, SD 1's PD page, its two pages. Two
    // successes thus fail on the second page of SD 0, three on SD 1's PD page and four on the
    // first page of SD 1.
    const Case cases[] = {{"SD 1's PD page", 3}, {"a page in SD 0", 2}, {"a page in SD 1", 4}};
    for (const Case& c : cases) {
        MakeHmc(4);
        Objects[MIRKA_HMC_IW_QP] = {(2ull << 20) - 8192, 4, 4, 4096};
        Fake.DmaFailAfter = c.Succeeding;
        EXPECT_EQ(Create(MIRKA_HMC_IW_QP, 0, 4), MIRKA_ERR_NO_MEMORY) << c.Name;
        // -1 switches the failure off, for the retry below and for the later rounds.
        Fake.DmaFailAfter = -1;
        EXPECT_EQ(Fake.DmaLive.size(), Baseline) << c.Name;
        EXPECT_EQ(Table[0].valid, 0) << c.Name;
        EXPECT_EQ(Table[1].valid, 0) << c.Name;
        EXPECT_EQ(Hmc.sd_table.use_cnt, 0u) << c.Name;
        // The hardware hears of an SD only once all pages are in place, so a failed create has no
        // SD update to take back.
        EXPECT_TRUE(Sds.Requests.empty()) << c.Name;
        // A stale valid flag or reference from the undone attempt would spoil this create or leave
        // pages behind after the delete.
        ASSERT_EQ(Create(MIRKA_HMC_IW_QP, 0, 4), MIRKA_SUCCESS) << "the same create goes through then";
        ASSERT_EQ(Delete(MIRKA_HMC_IW_QP, 0, 4), MIRKA_SUCCESS);
        // The next round expects an empty log after its failure.
        Sds.Requests.clear();
    }
}

TEST_F(MirkaHmcTest, VfHmcFunctionIds)
{
    // Both ids are refused by the range check alone. 16 passes it and fails later, because no VF
    // is registered for it.
    for (uint8_t id : {15, 48}) {
        EXPECT_EQ(mirka_pf_init_vfhmc(&Dev, id, nullptr), MIRKA_ERR_INVALID_HMCFN_ID) << int{id};
    }
    EXPECT_TRUE(Fake.Logged("mirka_pf_init_vfhmc: invalid vf_hmc_fn_id  0xf"));
    EXPECT_EQ(mirka_pf_init_vfhmc(&Dev, 16, nullptr), MIRKA_ERR_BAD_PTR) << "no VF of that function";
    EXPECT_EQ(mirka_lookup_vfdev(&Dev, 16), nullptr);
}

// ======================================================================== the PBLE pool

class MirkaPbleTest : public MirkaHmcTest {
protected:
    // Half of the PBLEs go to each chunk type. A 256-byte chunk holds 32 and a 4 KB chunk 512,
    // hence Count / 64 and Count / 1024 records: 8192 and 512 for 524288 PBLEs. The pool only
    // points to these arrays, so they must outlive its use.
    mirka_status InitPool(uint64_t Base, uint32_t Count)
    {
        MakeHmc(8);
        Objects[MIRKA_HMC_IW_PBLE] = {Base, Count, Count, 8};
        Dev.pble_pool = &Pool;
        Small.assign(Count / 64, mirka_pble_chunk{});
        Big.assign(Count / 1024, mirka_pble_chunk{});
        Pool.chunk_type[MIRKA_PBLE_CHUNK_256].chunk_info = Small.data();
        Pool.chunk_type[MIRKA_PBLE_CHUNK_4K].chunk_info = Big.data();
        return mirka_sc_pf_hmc_init_pble(&Dev);
    }
    void TearDown() override
    {
        // The pool is a member of this class, so the device lets go of it before the base fixtures
        // tear down.
        Dev.pble_pool = nullptr;
        MirkaHmcTest::TearDown();
    }
    const mirka_pble_chunk_type_info& Type(uint32_t T) const { return Pool.chunk_type[T]; }

    mirka_pble_pool Pool{};
    std::vector<mirka_pble_chunk> Small, Big;
};

TEST_F(MirkaPbleTest, ChunkLayout)
{
    struct Case {
        uint64_t Base;
        uint32_t Count;
        mirka_status Status;
        uint32_t Big;
        uint32_t Initial;
    };
    // In the second row the base is 0x100 into a page, so (4096 - 256) / 8 = 480 PBLEs are skipped
    // to reach the next page. That costs one 4 KB chunk, and the small chunks begin at 480 + 512 *
    // 511 = 262112.
    const Case cases[] = {{2ull << 20, 524288, MIRKA_SUCCESS, 512, 0},
                          {(2ull << 20) + 0x100, 524288, MIRKA_SUCCESS, 511, (4096 - 0x100) / 8},
                          {0, 1000, MIRKA_ERR_INVALID_SIZE, 0, 0}};
    for (const Case& c : cases) {
        // The pool is reused by each row, and counts from the row before must not carry over.
        Pool = {};
        EXPECT_EQ(InitPool(c.Base, c.Count), c.Status) << c.Base;
        if (c.Status != MIRKA_SUCCESS) {
            EXPECT_TRUE(Fake.Logged("mirka_sc_pf_hmc_init_pble: wrong chunk cnt calculation"));
            continue;
        }
        EXPECT_EQ(Type(MIRKA_PBLE_CHUNK_4K).max_chunk_cnt, c.Big);
        EXPECT_EQ(Type(MIRKA_PBLE_CHUNK_4K).first_fpm_idx, c.Initial);
        EXPECT_EQ(Type(MIRKA_PBLE_CHUNK_256).max_chunk_cnt, 8192u);
        EXPECT_EQ(Type(MIRKA_PBLE_CHUNK_256).first_fpm_idx, c.Initial + 512 * c.Big);
        EXPECT_EQ(Type(MIRKA_PBLE_CHUNK_4K).last_added_chunk, -1);
    }
}

TEST_F(MirkaPbleTest, ChunksAreBackedLazilyByOneDirectPage)
{
    ASSERT_EQ(InitPool(2ull << 20, 524288), MIRKA_SUCCESS);
    // A value that no first allocation returns, so the check for 0 proves that the call wrote it.
    uint32_t index = 99;
    ASSERT_EQ(mirka_sc_pf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &index), MIRKA_SUCCESS);
    EXPECT_EQ(index, 0u);
    // At an SD boundary on a PF: one direct 2 MB page backs 512 chunks at once.
    EXPECT_EQ(Table[1].entry_type, MIRKA_SD_TYPE_DIRECT);
    ASSERT_EQ(Sds.Requests.size(), 1u);
    EXPECT_EQ(Sds.Requests[0].entry[0].data, Table[1].u.bp.addr.pa | 0x803);
    EXPECT_EQ(Type(MIRKA_PBLE_CHUNK_4K).last_added_chunk, 511);
    const size_t live = Fake.DmaLive.size();
    for (uint32_t expected = 1; expected < 512; expected++) {
        ASSERT_EQ(mirka_sc_pf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &index), MIRKA_SUCCESS);
        ASSERT_EQ(index, expected);
    }
    EXPECT_EQ(Fake.DmaLive.size(), live) << "no backing added";
    // All 512 chunks are taken. The free chunks of the other type are not used to fill in.
    EXPECT_EQ(mirka_sc_pf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &index), MIRKA_ERR_NO_PBLCHUNKS_AVAILABLE);
    // A chunk given back comes again, lowest first, without new backing.
    ASSERT_EQ(mirka_sc_pfvf_hmc_free_pble(&Dev, MIRKA_PBLE_CHUNK_4K, 7), MIRKA_SUCCESS);
    ASSERT_EQ(mirka_sc_pf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &index), MIRKA_SUCCESS);
    EXPECT_EQ(index, 7u);
    uint64_t va = 0;
    ASSERT_EQ(mirka_sc_pf_hmc_pble_get_va(&Dev, MIRKA_PBLE_CHUNK_4K, 7, &va), MIRKA_SUCCESS);
    // Chunk 7 starts 7 * 4096 = 28672 bytes into the direct page, and its first PBLE is 7 * 512 =
    // 3584.
    EXPECT_EQ(va, reinterpret_cast<uint64_t>(Table[1].u.bp.addr.va) + 7 * 4096);
    uint32_t first = 0;
    ASSERT_EQ(mirka_sc_pf_hmc_pble_get_first_fpm_idx(&Dev, MIRKA_PBLE_CHUNK_4K, 7, &first), MIRKA_SUCCESS);
    EXPECT_EQ(first, 7u * 512);
    // An index at the chunk count is refused by every look-up and the free.
    EXPECT_EQ(mirka_sc_pf_hmc_pble_get_va(&Dev, MIRKA_PBLE_CHUNK_4K, 512, &va), MIRKA_ERR_INVALID_PBLE_INDEX);
    EXPECT_EQ(mirka_sc_pf_hmc_pble_get_first_fpm_idx(&Dev, MIRKA_PBLE_CHUNK_4K, 512, &first),
              MIRKA_ERR_INVALID_PBLE_INDEX);
    EXPECT_EQ(mirka_sc_pfvf_hmc_free_pble(&Dev, MIRKA_PBLE_CHUNK_4K, 512), MIRKA_ERR_INVALID_PBLE_INDEX);
    // The 256-byte chunks lie beyond the 4 KB ones, from the next SD on.
    ASSERT_EQ(mirka_sc_pf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_256, &index), MIRKA_SUCCESS);
    EXPECT_EQ(Table[2].entry_type, MIRKA_SD_TYPE_DIRECT) << "the 256-byte chunks start SD 2";
    // Teardown removes all backing.
    ASSERT_EQ(mirka_sc_pf_hmc_del_pble_objects(&Dev, 0), MIRKA_SUCCESS);
    EXPECT_EQ(Fake.DmaLive.size(), Baseline);
    EXPECT_EQ(Table[1].valid, 0);
}

TEST_F(MirkaPbleTest, PagedBackingOffAnSdBoundary)
{
    ASSERT_EQ(InitPool((2ull << 20) + 0x100, 524288), MIRKA_SUCCESS);
    uint32_t index = 0;
    ASSERT_EQ(mirka_sc_pf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &index), MIRKA_SUCCESS);
    // The first chunk lies at 0x201000, one page into SD 1, so a 2 MB page cannot start there and
    // a single 4 KB page is added.
    EXPECT_EQ(Table[1].entry_type, MIRKA_SD_TYPE_PAGED);
    EXPECT_EQ(Type(MIRKA_PBLE_CHUNK_4K).last_added_chunk, 0) << "a PD page backs one 4 KB chunk";
    ASSERT_EQ(mirka_sc_pf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_256, &index), MIRKA_SUCCESS);
    ASSERT_EQ(mirka_sc_pf_hmc_del_pble_objects(&Dev, 0), MIRKA_SUCCESS);
    EXPECT_EQ(Fake.DmaLive.size(), Baseline);
    // A zeroed device has neither pool nor HMC information, which both calls refuse.
    mirka_sc_dev stranger{};
    EXPECT_EQ(mirka_sc_pf_hmc_alloc_pble(&stranger, MIRKA_PBLE_CHUNK_4K, &index), MIRKA_ERR_BAD_PTR);
    EXPECT_EQ(mirka_sc_pf_hmc_init_pble(&stranger), MIRKA_ERR_BAD_PTR);
}

TEST_F(MirkaPbleTest, VfVariants)
{
    ASSERT_EQ(InitPool(0, 524288), MIRKA_SUCCESS);
    uint32_t fpm = 0, chunk = 0, where = 0;
    uint64_t va = 0;
    // On a VF the allocation adds no backing itself: the page has to be handed in with
    // mirka_vf_hmc_add_bp first.
    EXPECT_EQ(mirka_vf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &fpm, &va, &chunk), MIRKA_ERR_BACKING_PAGE_ERROR);
    qorv_dma_mem page = Block(4096);
    EXPECT_EQ(mirka_vf_hmc_add_bp(&Dev, &page, MIRKA_SD_TYPE_PAGED, MIRKA_PBLE_CHUNK_4K, nullptr), MIRKA_ERR_BAD_PTR);
    ASSERT_EQ(mirka_vf_hmc_add_bp(&Dev, &page, MIRKA_SD_TYPE_PAGED, MIRKA_PBLE_CHUNK_4K, &where), MIRKA_SUCCESS);
    EXPECT_EQ(where, 0u) << "PD entry 0";
    ASSERT_EQ(mirka_vf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &fpm, &va, &chunk), MIRKA_SUCCESS);
    EXPECT_EQ(chunk, 0u);
    EXPECT_EQ(va, reinterpret_cast<uint64_t>(page.va));
    // The search goes on from the last chunk taken, and the one page added covers chunk 0 only.
    EXPECT_EQ(mirka_vf_hmc_alloc_pble(&Dev, MIRKA_PBLE_CHUNK_4K, &fpm, &va, &chunk), MIRKA_ERR_BACKING_PAGE_ERROR)
        << "round robin to chunk 1, which has no page";
    for (uint8_t id : {47, 5}) {
        EXPECT_EQ(mirka_pf_configure_vf_bp_for_pbles(&Dev, id, MIRKA_SD_TYPE_DIRECT, 3, 0x1000),
                  MIRKA_ERR_INVALID_HMCFN_ID);
        EXPECT_EQ(mirka_pf_unconfigure_vf_pble_bp(&Dev, id), MIRKA_ERR_INVALID_HMCFN_ID);
    }
    // Function 0 is the device's own and is accepted. The repeated call is refused because SD 3 is
    // valid by then.
    ASSERT_EQ(mirka_pf_configure_vf_bp_for_pbles(&Dev, 0, MIRKA_SD_TYPE_DIRECT, 3, 0x200000), MIRKA_SUCCESS);
    EXPECT_EQ(Sds.Requests.back().entry[0].data, 0x200000u | 0x803);
    EXPECT_EQ(mirka_pf_configure_vf_bp_for_pbles(&Dev, 0, MIRKA_SD_TYPE_DIRECT, 3, 0x200000),
              MIRKA_ERR_INVALID_SD_INDEX);
    // The address given for SD 3 was never allocated, so the entry is wiped by hand before the
    // backing is freed.
    Table[3] = {};  // the VF's page is the VF's own
    EXPECT_EQ(mirka_vf_free_pbl_chunk_bp(&Dev), MIRKA_SUCCESS);
    EXPECT_EQ(Table[0].valid, 0);
    mirka_hmc_info* saved = Dev.hmc_info;
    Dev.hmc_info = nullptr;
    EXPECT_EQ(mirka_vf_free_pbl_chunk_bp(&Dev), MIRKA_ERR_BAD_PTR);
    Dev.hmc_info = saved;
}

}  // namespace
}  // namespace mirka_hmc_test
