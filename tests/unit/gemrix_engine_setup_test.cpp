// Module 0's packet engine at its edges, on the simulated boards of the mixed host: the
// receive and split controls each generation gets for its 16 KiB buffers, ring requests
// larger than one DMA block, a head write-back word the device could not have written,
// the packet buffer read by region, dasol's LED bytes, and the small helpers that no slot
// names.
#include <gtest/gtest.h>

#include <cstring>
#include <ios>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_queue.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "tests/unit/gemrix_fixture.h"
#include "tests/unit/gemrix_vf_fixture.h"

namespace gemrix_engine_setup_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t DrelBus = 0x19;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr KEL_STATUS NoMemory = 0xC86A2013;
constexpr uint32_t RegSplitQueue0 = 0x280C;

class GemrixEngineSetupTest : public GemrixHostTest {
protected:
    size_t PoolBlocks() { return Session().Kernel.Pool.BlockCount(); }
};

// The receive control of a 16 KiB buffer: the size bits before femar, the large-buffer and
// long-packet bits from femar on, whose split control then carries the 16 KiB and the
// queue's descriptor type.
TEST_F(GemrixEngineSetupTest, ReceiveControlsForSixteenKibBuffers)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        uint32_t Mask;
        uint32_t Bits;
        bool Split;
    };
    const Case cases[] = {
        {"drel", DrelBus, 0x06030020, 0x06010020, false},
        {"fespo", FespoBus, 0x04000020, 0x04000020, true},
        {"fetru", FetruBus, 0x04000020, 0x04000020, true},
    };
    StartHost(DiagnosticOsFlags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(Initialize(c.Bus, 0, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(c.Bus, 0, sim::GEMRA_RCTL) & c.Mask, c.Bits);
        if (c.Split) {
            const uint32_t split = DeviceRegister(c.Bus, 0, RegSplitQueue0);
            EXPECT_EQ(split & 0x7F, 16u) << "16 KiB";
            EXPECT_EQ(split >> 25 & 3, 1u) << "advanced descriptors";
            EXPECT_NE(split & 0x80000000, 0u);
            // A size the device held before (2 KiB after its reset) is replaced, not ORed.
            SetDeviceRegister(c.Bus, 0, RegSplitQueue0, (split & ~0x7Fu) | 2);
            ASSERT_EQ(KelSetRxDescriptorType(Handle, 0), KEL_SUCCESS);
            ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
            EXPECT_EQ(DeviceRegister(c.Bus, 0, RegSplitQueue0) & 0x7F, 16u);
        }
        Release();
    }
}

// A ring is one DMA block: a request whose ring would not fit the largest block is refused
// before anything is allocated, and the default request still brings the rings back.
TEST_F(GemrixEngineSetupTest, RingsLargerThanOneDmaBlockAreRefused)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FetruBus, 0, FullInit), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    const uint32_t tooMany = KelGetMaxDmaAllocationSize() / 16 + 8;
    ASSERT_EQ(KelFreeTransmitResources(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelFreeReceiveResources(Handle), KEL_SUCCESS);
    const size_t blocks = PoolBlocks();
    EXPECT_EQ(KelAllocateTransmitResources(Handle, tooMany, 0), NoMemory);
    EXPECT_EQ(KelAllocateReceiveResources(Handle, tooMany, 0), NoMemory);
    EXPECT_EQ(PoolBlocks(), blocks) << "no pool buffer, ring or receive buffer taken";
    EXPECT_EQ(Handle->TransmitPool.BufferCount, 0u);

    ASSERT_EQ(KelAllocateTransmitResources(Handle, 0, 0), KEL_SUCCESS);
    ASSERT_EQ(KelAllocateReceiveResources(Handle, 0, 0), KEL_SUCCESS);
    KEL_GEMRIX_TX_QUEUE tx{};
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &tx), KEL_SUCCESS);
    EXPECT_NE(tx.Ring, nullptr);
    EXPECT_EQ(tx.DescriptorCount, 32u);
}

// With the head write-back method, a write-back word at or past the descriptor count is
// not a head: no descriptor counts as free and no pool buffer is taken back.
TEST_F(GemrixEngineSetupTest, HeadWriteBackPastTheRingGivesNoFreeDescriptors)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FespoBus, 0, FullInit), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, GEMRIX_METHOD_HEAD_WRITE_BACK, true), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    std::vector<uint8_t> frame(64, 0x5A);
    std::fill_n(frame.begin(), 6, 0xFF);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(KelTransmitData(Handle, frame.data(), 64, nullptr), KEL_SUCCESS);  // the unit is off: pending
    }
    KEL_GEMRIX_TX_QUEUE tx{};
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &tx), KEL_SUCCESS);
    ASSERT_NE(tx.HeadWriteBack, nullptr);
    const uint32_t freeBuffers = _KelCountFreeTransmitBuffers(Handle);
    for (const uint32_t word : {tx.DescriptorCount, 0xFFFFu}) {
        std::memcpy(Session().Kernel.Pool.AtKernel(reinterpret_cast<uint64_t>(tx.HeadWriteBack), 4).data(), &word, 4);
        uint32_t free = 99;
        ASSERT_EQ(KelGetTransmitDescriptorCountOnQueue(Handle, 0, &free), KEL_SUCCESS);
        EXPECT_EQ(free, 0u) << word;
        EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), freeBuffers) << word;
    }
}

// The packet buffer by region: fetru's receive and transmit parts of its own port and the
// line without a port offset, the index past the buffer refused; jarko keeps only the low
// 16 bits of the index.
TEST_F(GemrixEngineSetupTest, PacketBufferReadByRegion)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FetruBus, 0, 0), KEL_SUCCESS);
    SetDeviceRegister(FetruBus, 0, 0x2404, 3);  // 0x400 receive bytes
    SetDeviceRegister(FetruBus, 0, 0x3404, 4);  // 0x800 transmit bytes
    const uint32_t transmitIndex = 0x400 / 4 + 2;
    ASSERT_EQ(KelWriteFifo32(Handle, 1, 0x11111111), KEL_SUCCESS);
    ASSERT_EQ(KelWriteFifo32(Handle, transmitIndex, 0x22222222), KEL_SUCCESS);
    struct Case {
        uint32_t Index;
        uint32_t Region;
        uint32_t Value;
    };
    for (const Case& c : {Case{1, 0, 0x11111111}, Case{1, 4, 0x11111111}, Case{transmitIndex, 1, 0x22222222}}) {
        uint32_t value = 0;
        ASSERT_EQ(KelReadFifo32Ex(Handle, c.Index, c.Region, &value), KEL_SUCCESS) << c.Index << " " << c.Region;
        EXPECT_EQ(value, c.Value) << c.Index << " " << c.Region;
    }
    uint32_t value = 0;
    EXPECT_EQ(KelReadFifo32Ex(Handle, (0x400 + 0x800) / 4, 0, &value), 1u) << "past the buffer";
    EXPECT_EQ(KelReadFifo32Ex(Handle, 0x40000001, 0, &value), 1u) << "its byte address wraps";
    Release();

    ASSERT_EQ(Initialize(JarkoBus, 0, 0), KEL_SUCCESS);
    SetDeviceRegister(JarkoBus, 0, 0x2404, 0x22);
    SetDeviceRegister(JarkoBus, 0, 0x3404, 0x14);
    ASSERT_EQ(KelWriteFifo32(Handle, 1, 0x5A5A0001), KEL_SUCCESS);
    ASSERT_EQ(KelReadFifo32Ex(Handle, 0x10001, 7, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x5A5A0001u);
}

// The packet-buffer split each MAC code gets when it is opened for transmit/receive, and
// the largest packet the split leaves: 17 bytes short of the smaller part, and none at all
// where the whole buffer receives (the transmit share reads what the receive share leaves).
TEST_F(GemrixEngineSetupTest, PacketBufferSplitAndTheLargestPacket)
{
    struct Split {
        const char* Name;
        uint8_t Bus;
        uint32_t ReceiveKiB;
    };
    const Split splits[] = {{"bohak", 0x2C, 40}, {"bolin", 0x2D, 40},      {"bofel", 0x2E, 40},
                            {"hemdozesmer", 0x2F, 32}, {"dapro", 0x30, 32}, {"dasol", 0x21, 20},
                            {"skel", 0x22, 18},   {"drel", DrelBus, 19}};
    StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            for (const Split& split : splits) {
                function.Gemra.Present = function.Gemra.Present || function.Bus == split.Bus;
            }
        }
    });
    for (const Split& split : splits) {
        SCOPED_TRACE(split.Name);
        ASSERT_EQ(Initialize(split.Bus, 0, FullInit), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(split.Bus, 0, 0x1000) & 0xFFFF, split.ReceiveKiB);
        Release();
    }

    struct Largest {
        uint32_t Pba;
        uint32_t Stored;
    };
    ASSERT_EQ(Initialize(0x2C, 0, FullInit), KEL_SUCCESS);
    for (const Largest& c : {Largest{0x000A000A, 10240 - 17}, Largest{0x00200020, 16367}, Largest{0x00000040, 0}}) {
        SetDeviceRegister(0x2C, 0, 0x1000, c.Pba);
        uint32_t size = 99;
        ASSERT_EQ(KelGetMaxPacketSize(Handle, &size), KEL_SUCCESS);
        EXPECT_EQ(size, c.Stored) << std::hex << c.Pba;
    }
}

// Dasol lights and darkens its identification LED in the three LED bytes itself, leaving
// the rest of the LED control as it was.
TEST_F(GemrixEngineSetupTest, DasolLedThroughItsThreeLedBytes)
{
    constexpr uint8_t DasolBus = 0x21;
    StartBoard(DasolBus);
    ASSERT_EQ(Initialize(DasolBus, 0, 0), KEL_SUCCESS);
    SetDeviceRegister(DasolBus, 0, 0x0E00, 0x07060504);
    ASSERT_EQ(KelSetAdapterLed(Handle, 1), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(DasolBus, 0, 0x0E00), 0x07464544u);
    ASSERT_EQ(KelSetAdapterLed(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(DasolBus, 0, 0x0E00), 0x07060504u);
}

// The helpers without a slot answer what the slots they stand beside answer.
TEST_F(GemrixEngineSetupTest, HelpersWithoutASlot)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(JeskoBus, 0, FullInit), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);

    KEL_GEMRIX_TX_QUEUE* record = nullptr;
    ASSERT_EQ(_KelGemrixGetCurrentTxQueueRecord(Handle, &record), KEL_SUCCESS);
    KEL_GEMRIX_TX_QUEUE copy{};
    ASSERT_EQ(KelGetTxQueueConfig(Handle, &copy), KEL_SUCCESS);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Ring, copy.Ring);
    EXPECT_EQ(_KelGemrixGetCurrentTxQueueRecord(Handle, nullptr), 1u);
    EXPECT_EQ(_KelGemrixGetCurrentTxQueueRecord(nullptr, &record), KEL_STATUS_ADAPTER_HANDLE_INVALID);

    uint32_t free = 0;
    uint32_t expected = 0;
    ASSERT_EQ(_KelGemrixGetFreeTransmitResources(Handle, &free), KEL_SUCCESS);
    ASSERT_EQ(KelGetTransmitResourceCountOnQueue(Handle, KelGetCurrentTxQueue(Handle), &expected), KEL_SUCCESS);
    EXPECT_EQ(free, expected);
    uint32_t ready = 99;
    ASSERT_EQ(_KelGemrixGetReceiveResourceCountOnCurrentQueue(Handle, &ready), KEL_SUCCESS);
    ASSERT_EQ(KelGetReceiveResourceCount(Handle, &expected), KEL_SUCCESS);  // on the current queue
    EXPECT_EQ(ready, expected);

    // The link settings back out of the shared code: jesko's 0x42F is kept there as 0xAF.
    gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
    KEL_LINK_SETTINGS settings{};
    _KelGemrixReadLinkSettings(hw, &settings);
    EXPECT_EQ(hw.phy.autoneg_advertised, 0xAFu);
    EXPECT_EQ(settings.AutoNegAdvertisedSpeedDuplex, 0x42Fu);
    EXPECT_EQ(settings.AutoNegEnabled, Handle->LinkSettings.AutoNegEnabled);
    EXPECT_EQ(settings.AutoNegAdvertisedFlowControl, Handle->LinkSettings.AutoNegAdvertisedFlowControl);
    EXPECT_EQ(settings.ForcedSpeedDuplex, 0xFFu) << "the shared code keeps the low byte";
    KEL_LINK_SETTINGS forced{};
    forced.ForcedSpeedDuplex = 0x108;
    _KelGemrixSetForcedSpeedDuplex(forced, hw);
    EXPECT_EQ(hw.mac.forced_speed_duplex, 0x08u);
    KEL_LINK_SETTINGS back{};
    _KelGemrixGetForcedSpeedDuplex(hw, &back);
    EXPECT_EQ(back.ForcedSpeedDuplex, 0x08u);
    EXPECT_EQ(back.AutoNegAdvertisedSpeedDuplex, 0u) << "the forced field alone";
}

class GemrixEngineSetupVfTest : public GemrixVfHostTest {};

// A VF's receive queue takes the 16 KiB buffer size in its split control whatever size
// the register held.
TEST_F(GemrixEngineSetupVfTest, VfSplitControlTakesTheBufferSize)
{
    ASSERT_EQ(Initialize(FespoBus, 0, FullInit), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    ListVfs(1);
    KEL_ADAPTER_HANDLE vf = OpenVf(0, 0xA0000000);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(KelWriteMacRegister32(vf, RegSplitQueue0, 2), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
    uint32_t split = 0;
    ASSERT_EQ(KelReadMacRegister32(vf, RegSplitQueue0, &split), KEL_SUCCESS);
    EXPECT_EQ(split & 0x7F, 16u);
    EXPECT_EQ(split >> 25 & 3, 1u);
}

}  // namespace
}  // namespace gemrix_engine_setup_test
