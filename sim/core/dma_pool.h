// The simulated kernel's DMA and non-paged memory: blocks of a bounded pool, each with a
// physical address (what a device model is given to reach it) and a kernel address (what
// the library is given), and the lookups from either address back to the block's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace sim {

enum class PoolKind { NonPaged, DeviceDma };

struct SimPoolBlock {
    uint64_t Physical = 0;
    uint64_t Kernel = 0;
    uint32_t Length = 0;
    PoolKind Kind = PoolKind::NonPaged;
    uint64_t KernelDevice = 0;  // the device a DMA block was allocated for
    std::vector<uint8_t> Bytes;
};

class SimDmaPool {
public:
    // The pool's windows in physical and kernel address space; kernel = base + (physical - base).
    static constexpr uint64_t PhysicalBase = 0x40000000;
    static constexpr uint64_t KernelBase = 0xFFFFA00040000000ull;
    static constexpr uint64_t Capacity = 64ull << 20;
    static constexpr uint32_t MaxBlockLength = 0x20000;
    static constexpr uint32_t MaxAlignment = 1u << 20;
    static constexpr uint32_t DefaultAlignment = 4096;
    static constexpr size_t MaxBlocks = 4096;

    SimDmaPool() = default;
    // A copy finds its blocks in its own map.
    SimDmaPool(const SimDmaPool& Other) : Blocks(Other.Blocks) {}
    SimDmaPool& operator=(const SimDmaPool& Other)
    {
        Blocks = Other.Blocks;
        RecentCount = 0;
        return *this;
    }

    // A new zeroed block, or null when the length or alignment is bad or the pool is full.
    // Alignment 0 takes the page size; any other must be a power of two up to 1 MB.
    const SimPoolBlock* Allocate(uint32_t Length, uint32_t Alignment, PoolKind Kind, uint64_t KernelDevice);
    // Frees the block that starts at Kernel when it is of that kind; false otherwise.
    bool Free(uint64_t Kernel, PoolKind Kind);
    // The block that starts at that kernel address, or null.
    const SimPoolBlock* FindByKernel(uint64_t Kernel) const;

    // Length bytes at an address, when they lie wholly inside one block; empty otherwise.
    std::span<uint8_t> AtPhysical(uint64_t Physical, uint64_t Length);
    std::span<uint8_t> AtKernel(uint64_t Kernel, uint64_t Length);
    // The physical address of any kernel address inside a block, or 0.
    uint64_t PhysicalOf(uint64_t Kernel) const;

    // The block that holds a physical address, or null.
    const SimPoolBlock* Containing(uint64_t Physical) const;

    size_t BlockCount() const { return Blocks.size(); }
    static bool InKernelWindow(uint64_t Kernel) { return Kernel >= KernelBase && Kernel - KernelBase < Capacity; }

private:
    std::map<uint64_t, SimPoolBlock> Blocks;  // by physical address
    // Where the last lookups found their blocks: a ring's descriptors come back access after
    // access, and its buffers, allocated one after the other, are found at the block after
    // the last one. Cleared when a block is freed.
    using BlockAt = std::map<uint64_t, SimPoolBlock>::const_iterator;
    static constexpr size_t RecentBlocks = 4;
    mutable std::array<BlockAt, RecentBlocks> Recent{};
    mutable size_t RecentCount = 0;
    mutable size_t NextRecent = 0;
};

}  // namespace sim
