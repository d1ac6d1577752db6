// The flexible-pipeline tables as laid out in their one allocation: every table of every
// block starts zeroed, is whole, and overlaps no other; a bring-up after a release starts
// from zero again; all-zero list heads behave as empty lists.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "adapters/module7/uvo_flex_pipe.h"
#include "tests/unit/uvo_hwlink_fake.h"

namespace uvo_flex_tables_test {
namespace {

using hwlinktest::Device;

// The bytes of each table of a block, in the record's order.
template <typename T>
std::span<uint8_t> Bytes(T* table, size_t count)
{
    return {reinterpret_cast<uint8_t*>(table), count * sizeof(T)};
}

std::vector<std::span<uint8_t>> TablesOf(UVO_FLEX_BLOCK& blk)
{
    return {Bytes(blk.ptg_tbl, UVO_MAX_PTGS),
            Bytes(blk.ptypes, blk.xlt1_count),
            Bytes(blk.t, blk.xlt1_count),
            Bytes(blk.vsis, blk.xlt2_count),
            Bytes(blk.vsig_tbl, blk.xlt2_count),
            Bytes(blk.vsig_map, blk.xlt2_count),
            Bytes(blk.tcam, blk.tcam_count),
            Bytes(blk.redir, blk.redir_count),
            Bytes(blk.fv, static_cast<size_t>(blk.fv_count) * blk.fv_words),
            Bytes(blk.fv_ref_count, blk.fv_count),
            Bytes(blk.fv_written, blk.fv_count)};
}

bool AllZero(std::span<const uint8_t> bytes)
{
    for (uint8_t byte : bytes) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

TEST(UvoFlexTablesTest, EveryTableStartsZeroedWholeAndApartAndAgainAfterRelease)
{
    Device dev;
    uvo_hw* hw = dev.hw();
    for (int bringUp = 0; bringUp < 2; ++bringUp) {
        ASSERT_EQ(uvo_init_flex_tables(hw), UVO_SUCCESS);
        std::vector<std::span<uint8_t>> all;
        for (UVO_FLEX_BLOCK& blk : hw->pipe.blk) {
            for (uint16_t i = 0; i < blk.xlt2_count; ++i) {
                ASSERT_TRUE(uvo_list_empty(&blk.vsig_tbl[i].prop_lst));
            }
            for (std::span<uint8_t> table : TablesOf(blk)) {
                ASSERT_NE(table.data(), nullptr);
                ASSERT_FALSE(table.empty());
                all.push_back(table);
            }
        }
        ASSERT_EQ(all.size(), 55u);
        // Each table filled whole with its own byte: one that overlapped another, or ran
        // past the allocation, would show (or fault) here.
        for (size_t i = 0; i < all.size(); ++i) {
            ASSERT_TRUE(AllZero(all[i])) << "table " << i << " of bring-up " << bringUp;
            std::memset(all[i].data(), static_cast<int>(i + 1), all[i].size());
        }
        for (size_t i = 0; i < all.size(); ++i) {
            for (uint8_t byte : all[i]) {
                ASSERT_EQ(byte, i + 1) << "table " << i;
            }
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(hw->pipe.blk[2].fv) % alignof(uvo_fv_word_entry), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(hw->pipe.blk[4].vsig_tbl) % alignof(uvo_vsig_entry), 0u);
        // The release walks the VSI groups' chains: the pattern bytes are no chains.
        for (std::span<uint8_t> table : all) {
            std::memset(table.data(), 0, table.size());
        }
        uvo_free_flex_tables(hw);
        for (const UVO_FLEX_BLOCK& blk : hw->pipe.blk) {
            EXPECT_EQ(blk.ptg_tbl, nullptr);
            EXPECT_EQ(blk.vsig_tbl, nullptr);
        }
    }
    EXPECT_EQ(uvo_alloc_zeroed_pages(hw, 0), nullptr);
}

TEST(UvoFlexTablesTest, AllZeroListHeadIsEmptyAndTakesEntries)
{
    uvo_list_head a{}, b{}, c{};
    uvo_list_head tail{};
    EXPECT_TRUE(uvo_list_empty(&tail));
    uvo_list_add_tail(&a, &tail);
    EXPECT_FALSE(uvo_list_empty(&tail));
    EXPECT_EQ(tail.next, &a);
    EXPECT_EQ(tail.prev, &a);
    EXPECT_EQ(a.next, &tail);
    EXPECT_EQ(a.prev, &tail);
    uvo_list_del(&a);
    EXPECT_TRUE(uvo_list_empty(&tail));

    uvo_list_head head{};
    uvo_list_add_head(&b, &head);
    uvo_list_head appended{};
    uvo_list_append(&c, &appended);
    EXPECT_EQ(head.next, &b);
    EXPECT_EQ(b.prev, &head);
    EXPECT_EQ(appended.prev, &c);
    EXPECT_EQ(c.next, &appended);

    // Moving an all-zero list gives an empty one, linked to itself.
    uvo_list_head source{};
    uvo_list_head destination{};
    uvo_list_replace_init(&source, &destination);
    EXPECT_TRUE(uvo_list_empty(&destination));
    EXPECT_EQ(destination.next, &destination);
}

}  // namespace
}  // namespace uvo_flex_tables_test
