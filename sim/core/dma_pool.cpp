// The simulated kernel's memory pool: first-fit placement in a fixed physical window,
// and lookups that hand out bytes only when the whole range lies inside one block.
#include "sim/core/dma_pool.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

bool IsPowerOfTwo(uint32_t Value) { return Value != 0 && (Value & (Value - 1)) == 0; }

uint64_t AlignUp(uint64_t Value, uint64_t Alignment) { return (Value + Alignment - 1) & ~(Alignment - 1); }

}  // namespace

const SimPoolBlock* SimDmaPool::Allocate(uint32_t Length, uint32_t Alignment, PoolKind Kind, uint64_t KernelDevice)
{
    const uint32_t alignment = Alignment == 0 ? DefaultAlignment : Alignment;
    if (Length == 0 || Length > MaxBlockLength || !IsPowerOfTwo(alignment) || alignment > MaxAlignment ||
        Blocks.size() >= MaxBlocks) {
        return nullptr;
    }
    // First fit: the lowest aligned gap between blocks that holds the length.
    uint64_t candidate = AlignUp(PhysicalBase, alignment);
    for (const auto& [physical, block] : Blocks) {
        if (candidate + Length <= physical) {
            break;
        }
        candidate = AlignUp(std::max(candidate, physical + block.Length), alignment);
    }
    if (candidate + Length > PhysicalBase + Capacity) {
        return nullptr;
    }
    SimPoolBlock block;
    block.Physical = candidate;
    block.Kernel = KernelBase + (candidate - PhysicalBase);
    block.Length = Length;
    block.Kind = Kind;
    block.KernelDevice = KernelDevice;
    block.Bytes.assign(Length, 0);
    return &Blocks.emplace(candidate, std::move(block)).first->second;
}

bool SimDmaPool::Free(uint64_t Kernel, PoolKind Kind)
{
    const SimPoolBlock* block = FindByKernel(Kernel);
    if (block == nullptr || block->Kind != Kind) {
        return false;
    }
    RecentCount = 0;
    NextRecent = 0;
    Blocks.erase(block->Physical);
    return true;
}

const SimPoolBlock* SimDmaPool::FindByKernel(uint64_t Kernel) const
{
    if (!InKernelWindow(Kernel)) {
        return nullptr;
    }
    auto found = Blocks.find(PhysicalBase + (Kernel - KernelBase));
    return found != Blocks.end() ? &found->second : nullptr;
}

const SimPoolBlock* SimDmaPool::Containing(uint64_t Physical) const
{
    // Register accesses ask too, with addresses outside the pool's window.
    if (Physical - PhysicalBase >= Capacity) {
        return nullptr;
    }
    const auto holds = [Physical](const SimPoolBlock& Block) {
        return Physical >= Block.Physical && Physical - Block.Physical < Block.Length;
    };
    // The recent blocks themselves first (a ring, its head write-back), then the block after
    // each (a ring's next buffer): a step through the tree costs more than all the checks.
    for (size_t index = 0; index < RecentCount; index++) {
        if (holds(Recent[index]->second)) {
            return &Recent[index]->second;
        }
    }
    for (size_t index = 0; index < RecentCount; index++) {
        BlockAt& recent = Recent[index];
        if (const BlockAt next = std::next(recent); next != Blocks.end() && holds(next->second)) {
            recent = next;
            return &next->second;
        }
    }
    auto after = Blocks.upper_bound(Physical);
    if (after == Blocks.begin()) {
        return nullptr;
    }
    const BlockAt found = std::prev(after);
    if (!holds(found->second)) {
        return nullptr;
    }
    Recent[NextRecent] = found;
    NextRecent = (NextRecent + 1) % RecentBlocks;
    RecentCount = std::max(RecentCount, NextRecent == 0 ? RecentBlocks : NextRecent);
    return &found->second;
}

std::span<uint8_t> SimDmaPool::AtPhysical(uint64_t Physical, uint64_t Length)
{
    const SimPoolBlock* block = Containing(Physical);
    if (block == nullptr || Length == 0) {
        return {};
    }
    const uint64_t offset = Physical - block->Physical;
    if (Length > block->Length - offset) {
        return {};
    }
    // The map owns the block (not const); the const lookup above only found it.
    SimPoolBlock& owned = const_cast<SimPoolBlock&>(*block);
    return std::span<uint8_t>(owned.Bytes).subspan(offset, Length);
}

std::span<uint8_t> SimDmaPool::AtKernel(uint64_t Kernel, uint64_t Length)
{
    if (!InKernelWindow(Kernel)) {
        return {};
    }
    return AtPhysical(PhysicalBase + (Kernel - KernelBase), Length);
}

uint64_t SimDmaPool::PhysicalOf(uint64_t Kernel) const
{
    if (!InKernelWindow(Kernel)) {
        return 0;
    }
    const uint64_t physical = PhysicalBase + (Kernel - KernelBase);
    return Containing(physical) != nullptr ? physical : 0;
}

}  // namespace sim
