// The `mirka` FPM values on plain DMA blocks: the two buffers' layouts, the HMC function
// checks, the sizing of a PF's HMC against a small firmware the test plays on the fake
// device's CQP registers (it answers the query from a table and grants every commit), and
// the UPDATE_PE_SDS WQE with its SD buffer.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/unit/mirka_fixture.h"

namespace mirka_fpm_test {
namespace {

using mirkatest::SetWord;
using mirkatest::Word;

// The firmware side of the CQP on the fake device: each doorbell runs the WQEs up to the
// head, the query answered from Query, the commit granted with bases counted up.
struct Firmware {
    // The register operations are static functions with no room for a context, so they reach the
    // running test's firmware through this pointer. It is set only between SetUp and TearDown.
    static Firmware*& Current()
    {
        static Firmware* firmware = nullptr;
        return firmware;
    }
    mirka_sc_cqp* Cqp = nullptr;
    std::array<uint64_t, 16> Query{};
    // The commit's qwords as the driver wrote them, saved before Run overwrites the buffer with
    // the answer.
    std::array<uint64_t, 15> Committed{};
    // The ring index of the next WQE to run, which the driver reads back at 0x8080.
    uint32_t Tail = 0;

    static KEL_STATUS Read(KEL_ADAPTER_HANDLE Handle, uint32_t Reg, uint32_t* Value)
    {
        if (Reg == 0x8080) {
            *Value = Current()->Tail;
            return KEL_SUCCESS;
        }
        return qorvtest::FakeDevice::ReadRegister(Handle, Reg, Value);
    }
    static KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Reg, uint32_t Value)
    {
        // The WQEs run inside the doorbell write itself, so the next read of 0x8080 already shows
        // them done. No thread or delay is involved.
        if (Reg == 0x8000) {
            Current()->Run(Value);
        }
        return qorvtest::FakeDevice::WriteRegister(Handle, Reg, Value);
    }
    void Run(uint32_t Head)
    {
        // Head must be a ring index below sq_size, or the wrapping Tail never meets it. With 4
        // WQEs, Tail 3 and Head 1, WQEs 3 and 0 run.
        while (Tail != Head) {
            const auto* wqe = reinterpret_cast<const uint8_t*>(Cqp->sq_base + Tail);
            // The opcode is bits 37:32 of the header, qword 3. An opcode other than the two below
            // is merely completed, with no effect.
            const uint8_t op = static_cast<uint8_t>((Word(wqe, 3) >> 32) & 0x3F);
            auto* buffer = reinterpret_cast<uint8_t*>(Word(wqe, 4));  // plain memory: physical = virtual
            if (op == MIRKA_CQP_OP_QUERY_FPM_VALUES) {
                for (uint32_t q = 0; q < Query.size(); q++) {
                    SetWord(buffer, q, Query[q]);
                }
            } else if (op == MIRKA_CQP_OP_COMMIT_FPM_VALUES) {
                for (uint32_t q = 0; q < Committed.size(); q++) {
                    Committed[q] = Word(buffer, q);
                    // The low half keeps the requested count, and the high half becomes the base
                    // in units of 512 bytes. Qword 7 gets 56, which the driver reads as 56 * 512 =
                    // 28672.
                    SetWord(buffer, q, (Committed[q] & 0xFFFFFFFF) | uint64_t{q * 8} << 32);
                }
            }
            Tail = (Tail + 1) % Cqp->sq_size;
        }
    }
};

class MirkaFpmTest : public mirkatest::MirkaFakeTest {
protected:
    void SetUp() override
    {
        MirkaFakeTest::SetUp();
        // The device comes before the CQP, whose init takes a pointer to it.
        InitDevice();
        InitCqp(4);
        Hmc.signature = MIRKA_HMC_SIGNATURE;
        Hmc.hmc_obj = Objects;
        Dev.hmc_info = &Hmc;
        Firmware::Current() = &Fw;
        // Run reads the ring through this pointer, so it has to be in place before a doorbell
        // reaches the hooked write.
        Fw.Cqp = &Cqp;
        Fake.Adapter->Operations.KelReadMacRegister32 = Firmware::Read;
        Fake.Adapter->Operations.KelWriteMacRegister32 = Firmware::Write;
        // The firmware's limits: first SD 0, 64 SDs; log2 sizes in bits 37:32.
        Fw.Query[0] = 64ull << 32;
        // Indexed by qword, not by object type: up to qword 5 the type is one less, so the 1024 in
        // qword 1 is the QP maximum. Entry 0 is a filler, since the loop starts at 1.
        const uint32_t maxima[] = {0, 1024, 2048, 0, 8192, 4096, 4096, 2048, 64, 32768, 128, 1024, 0, 0, 0x80000};
        for (uint32_t q = 1; q < 15; q++) {
            Fw.Query[q] = maxima[q] | 6ull << 32;
        }
        Fw.Query[8] = 64 | 64ull << 32;    // type 8's maximum; type 7's block size
        Fw.Query[10] = 128 | 256ull << 32;  // type 10's; type 9's block size
        // 16 CEQs, a hash table multiplier of 4 and a timer bucket of 64. The sizing test finds
        // the last two again in its HTE and TIMER counts.
        Fw.Query[15] = 16 | 4ull << 16 | 64ull << 32;
    }
    void TearDown() override
    {
        Firmware::Current() = nullptr;
        // The SD table is allocated by mirka_config_fpm_values. In tests that never size the HMC,
        // the record is still zeroed here.
        mirka_free_virt_mem(&Hw, &Hmc.sd_table.addr);
        Dev.hmc_info = nullptr;
        MirkaFakeTest::TearDown();
    }

    mirka_hmc_info Hmc{};
    mirka_hmc_obj_info Objects[MIRKA_HMC_IW_MAX]{};
    Firmware Fw;
};

TEST_F(MirkaFpmTest, QueryBufferLayout)
{
    std::array<uint64_t, 16> buffer{};
    buffer[0] = 0x1234 | 0x2ABCull << 32;
    // All-ones counts show where each field is cut: 19 bits leave 0x7FFFF here, 18 bits leave
    // 0x3FFFF in the next qword. The size is a power of two, 1 << 9 = 512.
    buffer[1] = 0xFFFFFFFF | 9ull << 32;  // type 0: 19 bits
    buffer[2] = 0xFFFFFFFF | 5ull << 32;  // type 1: 18 bits
    buffer[5] = 4096 | 3ull << 32;        // type 4
    buffer[6] = 512 | 6ull << 32;         // type 6
    buffer[8] = 77 | 0x40ull << 32;       // type 8, and type 7's block size
    buffer[14] = 0x80000 | 3ull << 32;
    buffer[15] = 0x1F | 0x5ull << 16 | 0x1234ull << 32;
    mirka_hmc_fpm_misc misc{};
    ASSERT_EQ(mirka_sc_parse_fpm_query_buf(buffer.data(), &Hmc, &misc), MIRKA_SUCCESS);
    EXPECT_EQ(Hmc.first_sd_index, 0x1234);
    EXPECT_EQ(misc.max_sds, 0x2ABCu);
    // The table has to reach from SD 0 to the function's last one, so the first index counts too:
    // 0x1234 + 0x2ABC = 0x3CF0 entries.
    EXPECT_EQ(Hmc.sd_table.sd_cnt, 0x1234u + 0x2ABC);
    EXPECT_EQ(Objects[0].max_cnt, 0x7FFFFu);
    EXPECT_EQ(Objects[0].size, 512u);
    EXPECT_EQ(Objects[1].max_cnt, 0x3FFFFu);
    EXPECT_EQ(Objects[4].max_cnt, 4096u) << "qword 5 is type 4";
    EXPECT_EQ(Objects[5].max_cnt, 0u) << "type 5 has no qword";
    EXPECT_EQ(Objects[6].size, 64u);
    EXPECT_EQ(Objects[8].max_cnt, 77u);
    EXPECT_EQ(misc.xf_block_size, 0x40u);
    EXPECT_EQ(misc.max_ceqs, 0x1Fu);
    EXPECT_EQ(misc.ht_multiplier, 5u);
    EXPECT_EQ(misc.timer_bucket, 0x1234u);
    // The commit's answer: a count of 0 leaves the driver's count, the base always set.
    Objects[3].cnt = 99;
    std::array<uint64_t, 16> commit{};
    commit[3] = 0x10ull << 32;
    commit[6] = 300 | 0x20ull << 32;
    ASSERT_EQ(mirka_sc_parse_fpm_commit_buf(commit.data(), Objects), MIRKA_SUCCESS);
    EXPECT_EQ(Objects[3].cnt, 99u);
    EXPECT_EQ(Objects[3].base, 0x10u * 512);
    EXPECT_EQ(Objects[6].cnt, 300u);
    EXPECT_EQ(Objects[6].base, 0x20u * 512);
}

TEST_F(MirkaFpmTest, HmcFunctionChecks)
{
    // The device was initialised as function 0. 47 is no valid function, 5 is valid but not its
    // own, and 16 passes as a VF's id and then fails for want of a VF device.
    EXPECT_EQ(mirka_sc_init_iw_hmc(&Dev, 47), MIRKA_ERR_INVALID_HMCFN_ID);
    EXPECT_EQ(mirka_sc_init_iw_hmc(&Dev, 5), MIRKA_ERR_INVALID_HMCFN_ID) << "another PF's";
    EXPECT_EQ(mirka_sc_init_iw_hmc(&Dev, 16), MIRKA_ERR_BAD_PTR) << "no VF device";
    EXPECT_TRUE(Fake.Logged("mirka_sc_init_iw_hmc: incorrect vf_dev"));
    EXPECT_EQ(mirka_sc_configure_iw_fpm(&Dev, 47), MIRKA_ERR_INVALID_HMCFN_ID);
    EXPECT_EQ(mirka_sc_configure_iw_fpm(&Dev, 5), MIRKA_ERR_INVALID_HMCFN_ID);
    // Function 0 passes the id check, so the missing signature is what gets refused.
    Hmc.signature = 0;
    EXPECT_EQ(mirka_sc_configure_iw_fpm(&Dev, 0), MIRKA_ERR_BAD_PTR);
}

TEST_F(MirkaFpmTest, SizingForTheWantedQps)
{
    struct Case {
        uint32_t Wanted;
        uint32_t QpMax;
        uint32_t Qps;
        uint32_t PowerOfTwo;
        uint32_t TimerUnits;
    };
    // In the first row 128 wanted QPs are cut to the maximum of 100. The hash table is sized from
    // the next power of two, 128 * 4 = 512 entries, and the free list from 2 * 100 / 64 = 3
    // blocks.
    const Case cases[] = {{128, 100, 100, 128, 1}, {3, 1024, 3, 4, 1}, {1, 1024, 1, 1, 1}, {512, 1024, 512, 512, 2}};
    for (const Case& c : cases) {
        Fw.Query[1] = c.QpMax | 9ull << 32;
        // Every round allocates a new SD table, so the previous one has to go first.
        mirka_free_virt_mem(&Hw, &Hmc.sd_table.addr);
        ASSERT_EQ(mirka_config_fpm_values(&Dev, c.Wanted), MIRKA_SUCCESS) << c.Wanted;
        EXPECT_EQ(Objects[MIRKA_HMC_IW_QP].cnt, c.Qps) << c.Wanted;
        EXPECT_EQ(Objects[MIRKA_HMC_IW_CQ].cnt, std::min(2 * c.Qps, 2048u)) << c.Wanted;
        EXPECT_EQ(Objects[MIRKA_HMC_IW_HTE].cnt, c.PowerOfTwo * 4) << c.Wanted;
        EXPECT_EQ(Objects[MIRKA_HMC_IW_TIMER].cnt, c.TimerUnits * 64) << c.Wanted;
        EXPECT_EQ(Objects[MIRKA_HMC_IW_XFFL].cnt, 2 * c.Qps / 64) << c.Wanted;
        EXPECT_EQ(Fw.Committed[MIRKA_HMC_IW_APBVT_ENTRY], 0u) << "type 5's qword goes as 0";
        // The commit buffer has no shift by one: QPs are in qword 0 here, but in qword 1 of the
        // query.
        EXPECT_EQ(Fw.Committed[MIRKA_HMC_IW_QP], c.Qps);
        EXPECT_EQ(Objects[MIRKA_HMC_IW_XF].base, 7u * 8 * 512) << "the firmware's base";
        EXPECT_NE(Hmc.sd_table.sd_entry, nullptr);
    }
}

TEST_F(MirkaFpmTest, ABlockSizeOfZeroGivesNoBlocks)
{
    // Only the high half changes, so the maxima stay. The block count is a division by this value,
    // and 0 must yield no blocks instead of a division by zero.
    Fw.Query[8] = 64;   // type 7's block size 0
    Fw.Query[10] = 128;  // type 9's
    ASSERT_EQ(mirka_config_fpm_values(&Dev, 16), MIRKA_SUCCESS);
    EXPECT_EQ(Objects[MIRKA_HMC_IW_XFFL].cnt, 0u);
    EXPECT_EQ(Objects[MIRKA_HMC_IW_Q1FL].cnt, 0u);
    EXPECT_EQ(Objects[MIRKA_HMC_IW_XF].cnt, 32u);
}

TEST_F(MirkaFpmTest, UpdatePeSdsUsesTheSdBufferBeyondThree)
{
    struct Case {
        uint32_t Count;
        uint32_t Buffered;
    };
    // The counts alternate between buffered and not, so a buffer address or count left over from
    // the request before would show up in the next.
    for (const Case& c : {Case{4, 1}, Case{3, 0}, Case{11, 8}, Case{1, 0}}) {
        mirka_update_sds_info info{};
        info.cnt = c.Count;
        info.hmc_fn_id = 0x21;
        for (uint32_t i = 0; i < c.Count; i++) {
            info.entry[i] = {0x80008000u | i, 0x100000ull * (i + 1) | 0x801};
        }
        // Empties the ring by hand, as nothing here completes the WQEs and the ring holds just 4.
        Cqp.sq_ring.tail = Cqp.sq_ring.head;
        const uint32_t index = Cqp.sq_ring.head;
        ASSERT_EQ(mirka_sc_update_pe_sds(&Cqp, &info, 0), MIRKA_SUCCESS) << c.Count;
        const void* wqe = WqeAt(index);
        EXPECT_EQ(HeaderAt(index) & 0xF, c.Buffered) << c.Count;
        EXPECT_EQ((HeaderAt(index) >> 32) & 0x3F, MIRKA_CQP_OP_UPDATE_PE_SDS);
        // The function id shares this qword with the buffer's address, which works because the
        // buffer's alignment leaves the low bits clear.
        EXPECT_EQ(Word(wqe, 2), 0x21u | (c.Buffered != 0 ? Cqp.sdbuf.pa : 0)) << c.Count;
        EXPECT_EQ(Word(wqe, 0), 0x80008000u);
        EXPECT_EQ(Word(wqe, 4), c.Count >= 2 ? (0x80008001u | 1ull << 63) : 0) << c.Count;
        EXPECT_EQ(Word(wqe, 7), c.Count >= 3 ? 0x300801u : 0) << c.Count;
        for (uint32_t i = 0; i < c.Buffered; i++) {
            // The buffer starts with the fourth entry, as command and data pairs. For 4 entries it
            // holds 0x80008003 and 0x400801.
            EXPECT_EQ(Word(Cqp.sdbuf.va, 2 * i), 0x80008003u + i);
            EXPECT_EQ(Word(Cqp.sdbuf.va, 2 * i + 1), 0x100000ull * (i + 4) | 0x801);
        }
    }
    mirka_update_sds_info none{};
    EXPECT_EQ(mirka_sc_update_pe_sds(&Cqp, &none, 0), MIRKA_ERR_PARAM);
    // One SD's words, set and clear, paged and direct.
    ASSERT_EQ(mirka_hmc_sd_one(&Dev, 2, 0x400000, 0x1005, MIRKA_SD_TYPE_DIRECT, true), MIRKA_SUCCESS);
    // Clearing drops the address and the valid bit, leaving 0x800. In the set request before it,
    // 0x1 is valid and 0x2 is direct, and index 0x1005 is cut to 5 in the command.
    ASSERT_EQ(mirka_hmc_sd_one(&Dev, 2, 0x400000, 5, MIRKA_SD_TYPE_PAGED, false), MIRKA_SUCCESS);
    ASSERT_EQ(Sds.Requests.size(), 2u);
    EXPECT_EQ(Sds.Requests[0].entry[0].cmd, 0x80008005u);
    EXPECT_EQ(Sds.Requests[0].entry[0].data, 0x400803u);
    EXPECT_EQ(Sds.Requests[1].entry[0].data, 0x800u);
    EXPECT_EQ(Sds.Requests[1].hmc_fn_id, 2);
}

}  // namespace
}  // namespace mirka_fpm_test
