// The transmit-buffer pool, device DMA memory and descriptor copies on a simulated
// module-7 adapter in diagnostic-driver mode: buffers are the driver's DMA blocks of the
// adapter's device, handed out round-robin with owners and use counts, and a partial
// allocation keeps at least 8 of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"
#include "sim/core/dma_pool.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/kel_hooked_adapter.h"

namespace kel_txpool_test {
namespace {

constexpr uint32_t PlainFlags = 0x00000800;  // module 7 on its PF admin queue
constexpr uint8_t Bus = 0x3b;
constexpr uint32_t BufferSize = 2048;

// The queue's free descriptors as the module would report them.
uint32_t FreeDescriptors = 0;
KEL_STATUS FakeDescriptorCount(KEL_ADAPTER_HANDLE, uint32_t, uint32_t* Count)
{
    *Count = FreeDescriptors;
    return KEL_SUCCESS;
}

class KelTxPoolTest : public keltest::HookedAdapterTest {
protected:
    void SetUp() override
    {
        HookedAdapterTest::SetUp();
        Start("demo", {}, keltest::JxQuietOsFlags);
        ASSERT_EQ(KelInitializeAdapter(Find(Bus, 0), nullptr, &Handle, PlainFlags), KEL_SUCCESS);
        Handles.push_back(Handle);
        Baseline = DeviceDmaBlocks();
    }

    // Blocks of the driver's memory; the pool's buffers are the only ones made here.
    size_t DeviceDmaBlocks() { return Session().Kernel.Pool.BlockCount(); }
    uint64_t Counter(const std::string& Name) { return Session().Counters[Name]; }

    KEL_ADAPTER_HANDLE Handle = nullptr;
    size_t Baseline = 0;
};

TEST_F(KelTxPoolTest, BuffersAreZeroedDmaBlocksOfTheAdaptersDevice)
{
    const uint64_t fills = Counter("jx.cb16.fn48");
    ASSERT_EQ(_KelAllocateTransmitBuffers(Handle, 10, BufferSize, 64), KEL_SUCCESS);
    EXPECT_EQ(Counter("jx.cb16.fn48"), fills + 10);  // each buffer zeroed by the driver
    const KEL_TRANSMIT_POOL* pool = KelGetTransmitBufferPool(Handle);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->BufferCount, 10u);
    EXPECT_EQ(pool->BufferSize, BufferSize);
    EXPECT_EQ(DeviceDmaBlocks(), Baseline + 10);
    for (uint32_t index = 0; index < 10; index++) {
        const KEL_TX_BUFFER* entry = KelGetTransmitBuffer(Handle, index);
        ASSERT_NE(entry, nullptr);
        const sim::SimPoolBlock* block = Session().Kernel.Pool.Containing(entry->PhysicalAddress);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->Kind, sim::PoolKind::DeviceDma);
        EXPECT_EQ(block->Length, BufferSize);
        EXPECT_EQ(block->Kernel, reinterpret_cast<uint64_t>(entry->VirtualAddress));
        EXPECT_EQ(entry->PhysicalAddress % 64, 0u);
        EXPECT_EQ(entry->UseCount, 0);
        EXPECT_EQ(entry->Owner, 0);
    }
    EXPECT_EQ(KelGetTransmitBuffer(Handle, 10), nullptr);
    EXPECT_EQ(KelGetTransmitBuffer(keltest::ReleasedHandle(), 0), nullptr);
    EXPECT_EQ(KelGetTransmitBufferPool(keltest::ReleasedHandle()), nullptr);

    // A larger second pool gets a new array; a smaller one reuses it. Neither leaves
    // the earlier buffers behind.
    ASSERT_EQ(_KelAllocateTransmitBuffers(Handle, 12, BufferSize, 64), KEL_SUCCESS);
    EXPECT_EQ(DeviceDmaBlocks(), Baseline + 12);
    ASSERT_EQ(_KelAllocateTransmitBuffers(Handle, 9, BufferSize, 64), KEL_SUCCESS);
    EXPECT_EQ(DeviceDmaBlocks(), Baseline + 9);
    EXPECT_EQ(KelGetTransmitBufferPool(Handle)->BufferCount, 9u);

    ASSERT_EQ(_KelFreeTransmitBuffers(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceDmaBlocks(), Baseline);
    EXPECT_EQ(pool->Buffers, nullptr);
    EXPECT_EQ(pool->BufferCount, 0u);
    EXPECT_EQ(_KelResetTransmitBuffers(Handle), 0xC86A2003u);
    EXPECT_EQ(_KelFreeTransmitBuffers(keltest::ReleasedHandle()), KEL_INVALID_PARAMETER);
}

TEST_F(KelTxPoolTest, APartialAllocationKeepsEightBuffersOrNone)
{
    struct Case {
        uint32_t Granted;  // device DMA allocations the driver makes before it refuses
        KEL_STATUS Status;
        uint32_t Count;
    };
    const Case cases[] = {{7, 0xC86A2013, 0}, {8, 0xC86A202E, 8}, {9, 0xC86A202E, 9}, {10, KEL_SUCCESS, 10}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Granted);
        Session().Host.Faults.JxDmaRefuseAfter = item.Granted;
        EXPECT_EQ(_KelAllocateTransmitBuffers(Handle, 10, BufferSize, 64), item.Status);
        const KEL_TRANSMIT_POOL& pool = *KelGetTransmitBufferPool(Handle);
        EXPECT_EQ(pool.BufferCount, item.Count);
        EXPECT_EQ(pool.Buffers == nullptr, item.Count == 0);
        EXPECT_EQ(pool.NextIndex, 0u);
        EXPECT_EQ(DeviceDmaBlocks(), Baseline + item.Count);
        Session().Host.Faults.JxDmaRefuseAfter.reset();
        // A usable partial pool hands out its buffers.
        if (item.Count != 0) {
            EXPECT_NE(_KelAcquireTransmitBuffer(Handle, 0), KEL_NO_TRANSMIT_BUFFER);
        }
        ASSERT_EQ(_KelFreeTransmitBuffers(Handle), KEL_SUCCESS);
    }
    EXPECT_GE(Counter("jx.dma_refused"), 3u);
}

TEST_F(KelTxPoolTest, EntriesGoRoundRobinToTheirQueuesAndComeBackWithTheirLastUse)
{
    ASSERT_EQ(_KelAllocateTransmitBuffers(Handle, 3, BufferSize, 64), KEL_SUCCESS);
    const KEL_TRANSMIT_POOL& pool = *KelGetTransmitBufferPool(Handle);
    EXPECT_EQ(_KelAcquireTransmitBuffer(Handle, 0), 0u);
    EXPECT_EQ(pool.NextIndex, 1u);
    uint32_t first = 0;
    ASSERT_EQ(_KelReleaseTransmitBuffer(Handle, &first, 0), KEL_SUCCESS);
    EXPECT_EQ(first, KEL_NO_TRANSMIT_BUFFER);

    // Entry 0 busy with next index 0: entries 1 and 2 follow, the next index ends at 2.
    ASSERT_EQ(_KelResetTransmitBuffers(Handle), KEL_SUCCESS);
    EXPECT_EQ(_KelAcquireTransmitBuffer(Handle, 4), 0u);
    for (uint32_t index : {1u, 2u}) {
        EXPECT_EQ(_KelAcquireTransmitBuffer(Handle, 4), index);
        ASSERT_EQ(_KelReleaseTransmitBuffer(Handle, &index, 4), KEL_SUCCESS);
    }
    EXPECT_EQ(pool.NextIndex, 0u);
    EXPECT_EQ(_KelAcquireTransmitBuffer(Handle, 1), 1u);
    EXPECT_EQ(_KelAcquireTransmitBuffer(Handle, 1), 2u);
    EXPECT_EQ(pool.NextIndex, 2u);
    EXPECT_EQ(pool.Buffers[1].Owner, 2);
    EXPECT_EQ(pool.Buffers[0].Owner, 5);

    // A full pool hands out nothing and keeps its search start.
    EXPECT_EQ(_KelAcquireTransmitBuffer(Handle, 1), KEL_NO_TRANSMIT_BUFFER);
    EXPECT_EQ(pool.NextIndex, 2u);
    EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), 0u);

    struct Step {
        const char* Name;
        KEL_STATUS (*Run)(KEL_ADAPTER_HANDLE Handle);
        KEL_STATUS Expected;
        int32_t UseCount;
        int32_t Owner;
    };
    const Step steps[] = {
        {"a second use", [](KEL_ADAPTER_HANDLE H) { return _KelReferenceTransmitBuffer(H, 1, 1); }, KEL_SUCCESS, 2, 2},
        {"another queue's reference",
         [](KEL_ADAPTER_HANDLE H) { return _KelReferenceTransmitBuffer(H, 1, 0); }, KEL_INVALID_PARAMETER, 2, 2},
        {"another queue's release",
         [](KEL_ADAPTER_HANDLE H) {
             uint32_t index = 1;
             return _KelReleaseTransmitBuffer(H, &index, 3);
         },
         KEL_INVALID_PARAMETER, 2, 2},
        {"one use less",
         [](KEL_ADAPTER_HANDLE H) {
             uint32_t index = 1;
             return _KelReleaseTransmitBuffer(H, &index, 1);
         },
         KEL_SUCCESS, 1, 2},
        {"the last use clears the owner",
         [](KEL_ADAPTER_HANDLE H) {
             uint32_t index = 1;
             return _KelReleaseTransmitBuffer(H, &index, 1);
         },
         KEL_SUCCESS, 0, 0},
        {"an entry without owner",
         [](KEL_ADAPTER_HANDLE H) {
             uint32_t index = 1;
             return _KelReleaseTransmitBuffer(H, &index, 1);
         },
         KEL_INVALID_PARAMETER, 0, 0},
        {"an index past the pool", [](KEL_ADAPTER_HANDLE H) { return _KelReferenceTransmitBuffer(H, 3, 1); },
         KEL_INVALID_PARAMETER, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        EXPECT_EQ(step.Run(Handle), step.Expected);
        EXPECT_EQ(pool.Buffers[1].UseCount, step.UseCount);
        EXPECT_EQ(pool.Buffers[1].Owner, step.Owner);
    }
    EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), 1u);
    ASSERT_EQ(_KelFreeTransmitBuffers(Handle), KEL_SUCCESS);
}

TEST_F(KelTxPoolTest, AQueuesTransmitResourcesNeverExceedTheFreeEntries)
{
    ASSERT_EQ(_KelAllocateTransmitBuffers(Handle, 4, BufferSize, 64), KEL_SUCCESS);
    Handle->Operations.KelGetTransmitResourceCountOnQueue = _KelGenericGetTransmitResourceCountOnQueue;
    uint32_t count = 0;
    // Without the module's descriptor count the dispatcher's answer is the result.
    EXPECT_EQ(KelGetTransmitResourceCountOnQueue(Handle, 0, &count), KEL_STATUS_NOT_IMPLEMENTED);
    Handle->Operations.KelGetTransmitDescriptorCountOnQueue = FakeDescriptorCount;
    struct Case {
        uint32_t Acquired;
        uint32_t Descriptors;
        uint32_t Expected;
    };
    const Case cases[] = {{0, 100, 4}, {1, 100, 3}, {1, 2, 2}, {4, 100, 0}};
    uint32_t acquired = 0;
    for (const Case& item : cases) {
        while (acquired < item.Acquired) {
            ASSERT_NE(_KelAcquireTransmitBuffer(Handle, 0), KEL_NO_TRANSMIT_BUFFER);
            acquired++;
        }
        FreeDescriptors = item.Descriptors;
        count = 0xFFFF;
        ASSERT_EQ(KelGetTransmitResourceCountOnQueue(Handle, 0, &count), KEL_SUCCESS);
        EXPECT_EQ(count, item.Expected) << item.Acquired << " acquired, " << item.Descriptors << " descriptors";
    }
    EXPECT_EQ(KelGetTransmitDescriptorCountOnQueue(keltest::ReleasedHandle(), 0, &count), 0u);
    ASSERT_EQ(_KelFreeTransmitBuffers(Handle), KEL_SUCCESS);
}

TEST_F(KelTxPoolTest, DescriptorsOf16And32BytesGoThroughTheDriversCopies)
{
    uint64_t physical = 0;
    void* ring = _KelAllocateDeviceDmaMemory(Handle, 4096, 4096, &physical, __FILE__, __LINE__);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(Session().Kernel.Pool.PhysicalOf(reinterpret_cast<uint64_t>(ring)), physical);
    struct Case {
        uint32_t Type;
        uint32_t Size;
    };
    for (const Case item : {Case{0, 16}, Case{3, 16}, Case{4, 32}}) {
        SCOPED_TRACE(item.Type);
        std::array<uint8_t, 32> image{};
        for (size_t index = 0; index < image.size(); index++) {
            image[index] = static_cast<uint8_t>(item.Type * 0x40 + index + 1);
        }
        const uint64_t toKernel = Counter("jx.cb16.fn51");
        const uint64_t toUser = Counter("jx.cb16.fn49");
        std::array<uint8_t, 32> blank{};
        KelWriteDescriptor(blank.data(), ring, 4, false);
        KelWriteDescriptor(image.data(), ring, item.Type, true);
        std::array<uint8_t, 32> back{};
        ASSERT_EQ(KelReadDescriptor(ring, back.data(), 4, true), back.data());
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + item.Size, back.begin()));
        EXPECT_TRUE(std::all_of(back.begin() + item.Size, back.end(), [](uint8_t Byte) { return Byte == 0; }));
        EXPECT_EQ(Counter("jx.cb16.fn51"), toKernel + 2);
        EXPECT_EQ(Counter("jx.cb16.fn49"), toUser + 1);
    }
    EXPECT_EQ(KelGetBufferAddress(ring, 16), ring);
    _KelFreeDeviceDmaMemory(Handle, ring, __FILE__, __LINE__);
    EXPECT_EQ(Session().Kernel.Pool.FindByKernel(reinterpret_cast<uint64_t>(ring)), nullptr);
}

TEST_F(KelTxPoolTest, DeviceDmaMemoryAndDescriptorsTraceWhatTheyDo)
{
    keltest::DebugLines lines(KEL_DEBUG_MEMORY | 0x20);
    EXPECT_EQ(_KelAllocateDeviceDmaMemory(nullptr, 64, 64, nullptr, "caller.cpp", 7), nullptr);
    void* block = _KelAllocateDeviceDmaMemory(Handle, 64, 64, nullptr, "caller.cpp", 8);
    ASSERT_NE(block, nullptr);
    _KelFreeDeviceDmaMemory(Handle, nullptr, "caller.cpp", 9);
    _KelFreeDeviceDmaMemory(keltest::ReleasedHandle(), block, "caller.cpp", 10);
    _KelFreeDeviceDmaMemory(Handle, block, "caller.cpp", 11);
    const uint32_t descriptor[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    KelPrintDescriptor(descriptor, 1);
    KelPrintDescriptor(descriptor, 5);
    EXPECT_TRUE(lines.Has("Device DMA memory allocation called from file caller.cpp line 8"));
    EXPECT_TRUE(lines.Has(", bytes: 64, Alignment: 64"));
    EXPECT_TRUE(lines.Has("_KelFreeDeviceDmaMemory called from caller.cpp:9 - ERROR: Address is NULL"));
    EXPECT_TRUE(lines.Has("_KelFreeDeviceDmaMemory called from caller.cpp:10 - ERROR: Invalid adapter handle"));
    EXPECT_TRUE(lines.Has("_KelFreeDeviceDmaMemory called from caller.cpp:11, Freeing virtual address"));
    EXPECT_TRUE(lines.Has(" HighPart.LowDword:\t00000003 HighPart.HighDword:\t00000004"));
    EXPECT_TRUE(lines.Has(" PartFour.LowDword:\t00000007 PartFour.HighDword:\t00000008"));
    EXPECT_FALSE(lines.Has("line 7"));
}

}  // namespace
}  // namespace kel_txpool_test
