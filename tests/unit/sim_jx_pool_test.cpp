// The simulated kernel's memory pool: placement and alignment, its bounds, and lookups
// that give bytes only for ranges wholly inside one block.
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/dma_pool.h"

namespace sim_jx_pool_test {
namespace {

using sim::PoolKind;
using sim::SimDmaPool;

TEST(SimDmaPool, BlocksAreAlignedZeroedAndFoundByEitherAddress)
{
    SimDmaPool pool;
    const sim::SimPoolBlock* first = pool.Allocate(100, 0, PoolKind::NonPaged, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Physical, SimDmaPool::PhysicalBase);
    const uint64_t firstKernel = first->Kernel;
    const sim::SimPoolBlock* second = pool.Allocate(64, 256, PoolKind::DeviceDma, 7);
    ASSERT_NE(second, nullptr);
    // The first block ends 100 bytes into the window, so this alignment has to leave a gap after
    // it, which a lookup below relies on.
    EXPECT_EQ(second->Physical % 256, 0u);
    EXPECT_GE(second->Physical, SimDmaPool::PhysicalBase + 100) << "blocks do not overlap";
    // A block has the same offset in both windows, so one address can be worked out from the
    // other.
    EXPECT_EQ(second->Kernel - SimDmaPool::KernelBase, second->Physical - SimDmaPool::PhysicalBase);
    // Copied out because the block is freed further down, while its addresses are still used for
    // lookups after that.
    const uint64_t physical = second->Physical;
    const uint64_t kernel = second->Kernel;

    std::span<uint8_t> bytes = pool.AtKernel(kernel + 8, 8);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0);
    // Written through the kernel address and read back through the physical one: both spans view
    // the same bytes, not copies.
    bytes[0] = 0x5A;
    EXPECT_EQ(pool.AtPhysical(physical + 8, 1)[0], 0x5A);
    // The block is 64 bytes long, so offset 63 is its last byte and 64 is already outside, for
    // which the answer is 0.
    EXPECT_EQ(pool.PhysicalOf(kernel + 63), physical + 63);
    EXPECT_EQ(pool.PhysicalOf(kernel + 64), 0u);

    EXPECT_TRUE(pool.AtPhysical(physical + 60, 8).empty()) << "runs past the block";
    EXPECT_TRUE(pool.AtPhysical(physical, 0).empty());
    EXPECT_TRUE(pool.AtKernel(0x1000, 4).empty());
    EXPECT_TRUE(pool.AtPhysical(SimDmaPool::PhysicalBase + 100, 4).empty()) << "the gap between blocks";

    // The order matters: the two refused calls must leave the block in place for the third to
    // succeed, and the fourth finds it gone.
    EXPECT_FALSE(pool.Free(kernel, PoolKind::NonPaged)) << "a DMA block is not non-paged memory";
    EXPECT_FALSE(pool.Free(kernel + 4, PoolKind::DeviceDma)) << "only the block's own start";
    EXPECT_TRUE(pool.Free(kernel, PoolKind::DeviceDma));
    EXPECT_FALSE(pool.Free(kernel, PoolKind::DeviceDma));
    EXPECT_TRUE(pool.AtPhysical(physical, 4).empty());
    ASSERT_NE(pool.FindByKernel(firstKernel), nullptr);
    EXPECT_EQ(pool.BlockCount(), 1u);
}

TEST(SimDmaPool, RefusesBadRequestsAndStaysBounded)
{
    SimDmaPool pool;
    // Each request breaks one rule: no length, one byte too long, an alignment of 48 that is no
    // power of two, and an alignment over the maximum.
    EXPECT_EQ(pool.Allocate(0, 0, PoolKind::NonPaged, 0), nullptr);
    EXPECT_EQ(pool.Allocate(SimDmaPool::MaxBlockLength + 1, 0, PoolKind::NonPaged, 0), nullptr);
    EXPECT_EQ(pool.Allocate(64, 48, PoolKind::NonPaged, 0), nullptr);
    EXPECT_EQ(pool.Allocate(64, SimDmaPool::MaxAlignment * 2, PoolKind::NonPaged, 0), nullptr);
    // The window holds Capacity / MaxBlockLength full blocks and no more.
    std::vector<uint64_t> blocks;
    // Runs until the pool refuses. Only the kernel addresses are kept, as they are what Free
    // takes.
    while (const sim::SimPoolBlock* block = pool.Allocate(SimDmaPool::MaxBlockLength, 0, PoolKind::NonPaged, 0)) {
        blocks.push_back(block->Kernel);
    }
    EXPECT_EQ(blocks.size(), SimDmaPool::Capacity / SimDmaPool::MaxBlockLength);
    // A freed block's place is taken again.
    ASSERT_TRUE(pool.Free(blocks[3], PoolKind::NonPaged));
    // No room for another full block was left, so this smaller request is expected at the very
    // start of the freed place.
    const sim::SimPoolBlock* again = pool.Allocate(4096, 0, PoolKind::NonPaged, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Kernel, blocks[3]);
}

TEST(SimDmaPool, CountsBlocksUpToItsLimit)
{
    SimDmaPool pool;
    size_t made = 0;
    // Blocks this small reach the limit on their number before they fill the window, unlike the
    // full-size ones above.
    while (pool.Allocate(16, 16, PoolKind::NonPaged, 0) != nullptr) {
        made++;
    }
    EXPECT_EQ(made, SimDmaPool::MaxBlocks);
}

}  // namespace
}  // namespace sim_jx_pool_test
