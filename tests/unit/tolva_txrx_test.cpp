// Module 3's diagnostic data path on the simulated adapters over the diagnostic driver,
// opened for transmit/receive as a caller opens them: frames through the MAC loopback and
// down a cable between two ports, rings that wrap, resource counts, the blast layout and
// its refusals, confirmations, statistics, and the DMA memory given back at release.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "adapters/module3/tolva_txrx.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "sim/tolva/tolva_hardware_lan.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_txrx_test {
namespace {

using namespace tolvatest;

constexpr uint32_t TxRxInit = 0x80000000;
constexpr uint8_t PavekBus = 0x20;
constexpr uint8_t PenkoBus = 0x1E;
constexpr uint8_t PenkoEmBus = 0x1F;
constexpr uint8_t PesvoBus = 0x18;
constexpr KEL_STATUS NoResource = 0xC86A2014;
constexpr uint32_t EndOfPacket = 1;

class TolvaTxRxTest : public TolvaSimTest {
protected:
    // The port open for transmit/receive and started, its receive unit on, frames looped
    // back at the MAC when asked.
    void Bring(uint8_t Bus, uint8_t Function = 0, bool Loopback = true, uint32_t Type = 0)
    {
        ASSERT_EQ(Initialize(Bus, Function, TxRxInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, Type), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, Type), KEL_SUCCESS);
        if (Loopback) {
            uint32_t hlreg0 = 0;
            ASSERT_EQ(KelReadMacRegister32(Handle, sim::TOLVA_HLREG0, &hlreg0), KEL_SUCCESS);
            ASSERT_EQ(KelWriteMacRegister32(Handle, sim::TOLVA_HLREG0, hlreg0 | sim::TOLVA_HLREG0_LOOPBACK), KEL_SUCCESS);
        }
        ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
    }
    // The host again with the first generation at PCI revision 0, whose device keeps its
    // descriptors complemented.
    void StartRevision0Host()
    {
        StopHost();
        StartHost(DiagnosticOsFlags, AtRevision0(PavekBus));
    }
    KEL_TOLVA_INTERFACE& Context() { return *_KelTolvaGetInterface(Handle); }
    size_t PoolBlocks() { return Session().Kernel.Pool.BlockCount(); }
};

// Every generation, both descriptor forms and two transmit queues: the frames come back
// whole and in order, with end of packet and no error.
TEST_F(TolvaTxRxTest, FramesThroughMacLoopbackByGenerationQueueAndDescriptorType)
{
    StartHost(DiagnosticOsFlags);
    struct Case {
        const char* Name;
        uint8_t Bus;
        bool Revision0 = false;
    };
    const Case generations[] = {{"pavek", PavekBus},  {"pavil", PavilBus},     {"Pemra", PemraBus},
                                {"Penko", PenkoBus},  {"PenkoEM", PenkoEmBus}, {"Pesvo", PesvoBus},
                                {"pavek revision 0", PavekBus, true}};
    for (const Case& g : generations) {
        if (g.Revision0) {
            StartRevision0Host();
        }
        for (uint32_t type : {0u, 1u}) {
            for (uint32_t queue : {0u, 1u}) {
                SCOPED_TRACE(std::string(g.Name) + (type == 1 ? " advanced" : " legacy") + " queue " +
                             std::to_string(queue));
                Bring(g.Bus, 0, true, type);
                ASSERT_EQ(KelSetCurrentTxQueue(Handle, queue), KEL_SUCCESS);
                const std::vector<std::vector<uint8_t>> sent = {Frame(60, 1), Frame(1514, 2), Frame(9000, 3)};
                for (const std::vector<uint8_t>& frame : sent) {
                    ASSERT_EQ(KelTransmitData(Handle, frame.data(), static_cast<uint32_t>(frame.size()), nullptr),
                              KEL_SUCCESS);
                }
                for (const std::vector<uint8_t>& frame : sent) {
                    KEL_STATUS status = 0;
                    uint32_t flags = 0;
                    EXPECT_EQ(Receive(Handle, &status, &flags), frame);
                    EXPECT_EQ(status, KEL_SUCCESS);
                    EXPECT_EQ(flags, EndOfPacket);
                }
                KEL_STATUS status = 0;
                Receive(Handle, &status);
                EXPECT_EQ(status, NoResource) << "nothing more came";
                Release();
            }
        }
    }
}

// More frames than either ring holds, one at a time: both rings wrap and nothing is lost.
// The accessors no slot carries: the current transmit queue's record follows the queue
// selection, the stored FIFO modes follow the DCB mode in and out, and a released handle
// has none of them.
TEST_F(TolvaTxRxTest, CurrentTransmitRecordAndStoredFifoModes)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PavilBus, 0, TxRxInit), KEL_SUCCESS);
    KEL_TOLVA_TX_QUEUE* record = nullptr;
    for (uint32_t queue : {0u, 3u}) {
        SCOPED_TRACE(queue);
        ASSERT_EQ(KelSetCurrentTxQueue(Handle, queue), KEL_SUCCESS);
        ASSERT_EQ(_KelTolvaGetCurrentTxQueueRecord(Handle, &record), KEL_SUCCESS);
        EXPECT_EQ(record, &Context().TxQueues[queue]);
    }
    EXPECT_EQ(_KelTolvaGetCurrentTxQueueRecord(Handle, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelTolvaGetTxFifoMode(Handle), 0u);
    EXPECT_EQ(_KelTolvaGetRxFifoMode(Handle), 0u);
    uint32_t classes = 0;
    ASSERT_EQ(KelSetDcbMode(Handle, true, &classes), KEL_SUCCESS);
    EXPECT_EQ(_KelTolvaGetTxFifoMode(Handle), 1u);
    EXPECT_EQ(_KelTolvaGetRxFifoMode(Handle), 1u);
    ASSERT_EQ(_KelTolvaGetCurrentTxQueueRecord(Handle, &record), KEL_SUCCESS);
    EXPECT_EQ(record, &Context().TxQueues[KelGetCurrentTxQueue(Handle)]);
    ASSERT_EQ(KelSetDcbMode(Handle, false, &classes), KEL_SUCCESS);
    EXPECT_EQ(_KelTolvaGetTxFifoMode(Handle), 0u);
    EXPECT_EQ(_KelTolvaGetRxFifoMode(Handle), 0u);
    KEL_ADAPTER_HANDLE released = Handle;
    Release();
    record = nullptr;
    EXPECT_EQ(_KelTolvaGetCurrentTxQueueRecord(released, &record), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(_KelTolvaGetTxFifoMode(released), 0u);
    EXPECT_EQ(_KelTolvaGetRxFifoMode(released), 0u);
}

TEST_F(TolvaTxRxTest, RingsWrapAround)
{
    StartHost(DiagnosticOsFlags);
    Bring(PavilBus);
    for (uint32_t i = 0; i < 150; i++) {
        const std::vector<uint8_t> frame = Frame(64 + i, static_cast<uint8_t>(i));
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr),
                  KEL_SUCCESS)
            << i;
        KEL_STATUS status = 0;
        ASSERT_EQ(Receive(Handle, &status), frame) << i;
    }
    EXPECT_EQ(Counter("tolva.lan.rx_missed"), 0u);
}

TEST_F(TolvaTxRxTest, ResourceCountsAndRounding)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PavilBus, 0, TxRxInit), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    KEL_TOLVA_TX_QUEUE tx{};
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &tx), KEL_SUCCESS);
    EXPECT_EQ(tx.DescriptorCount, 32u);
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 1, &tx), KEL_SUCCESS);
    EXPECT_EQ(tx.DescriptorCount, 8u);
    EXPECT_EQ(Handle->TransmitPool.BufferCount, std::max(64u, Context().TxQueueCount));
    KEL_TOLVA_RX_QUEUE rx{};
    ASSERT_EQ(KelGetRxQueueConfigOnQueue(Handle, 0, &rx), KEL_SUCCESS);
    EXPECT_EQ(rx.DescriptorCount, 64u);
    ASSERT_EQ(KelGetRxQueueConfigOnQueue(Handle, 1, &rx), KEL_SUCCESS);
    EXPECT_EQ(rx.Ring, nullptr) << "other receive queues wait until they are selected";
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 1), KEL_SUCCESS);
    ASSERT_EQ(KelGetRxQueueConfigOnQueue(Handle, 1, &rx), KEL_SUCCESS);
    EXPECT_EQ(rx.DescriptorCount, 8u);

    uint32_t free = 0;
    ASSERT_EQ(KelGetTransmitDescriptorCountOnQueue(Handle, 0, &free), KEL_SUCCESS);
    EXPECT_EQ(free, 31u) << "the done-bit walk reports one fewer than the ring";

    ASSERT_EQ(KelFreeTransmitResources(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelAllocateTransmitResources(Handle, 13, 0), KEL_SUCCESS);
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &tx), KEL_SUCCESS);
    EXPECT_EQ(tx.DescriptorCount, 16u);
    EXPECT_EQ(Handle->TransmitPool.BufferCount, 13u);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(tx.BufferIndex[i], -1);
    }
}

TEST_F(TolvaTxRxTest, ReceiveCountByHeadAndTailAfterThreePackets)
{
    StartHost(DiagnosticOsFlags);
    Bring(PemraBus);
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, 2, false), KEL_SUCCESS);
    uint32_t waiting = 99;
    ASSERT_EQ(KelGetReceiveResourceCount(Handle, &waiting), KEL_SUCCESS);
    EXPECT_EQ(waiting, 0u);
    const std::vector<uint8_t> frame = Frame(100, 7);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(KelTransmitData(Handle, frame.data(), 100, nullptr), KEL_SUCCESS);
    }
    ASSERT_EQ(KelGetReceiveResourceCount(Handle, &waiting), KEL_SUCCESS);
    EXPECT_EQ(waiting, 3u);
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, 0, false), KEL_SUCCESS);
    ASSERT_EQ(KelGetReceiveResourceCount(Handle, &waiting), KEL_SUCCESS);
    EXPECT_EQ(waiting, 3u) << "the done bits agree";
}

// A legacy queue inserts the tag of the flags word; an advanced one does not.
TEST_F(TolvaTxRxTest, LegacyTagInsertion)
{
    StartHost(DiagnosticOsFlags);
    for (uint32_t type : {0u, 1u}) {
        Bring(PavilBus, 0, true, type);
        const std::vector<uint8_t> frame = Frame(80, 9);
        const uint32_t flags = 0x00640000 | 0x4 | EndOfPacket;
        ASSERT_EQ(KelTransmitData(Handle, frame.data(), 80, &flags), KEL_SUCCESS);
        KEL_STATUS status = 0;
        const std::vector<uint8_t> received = Receive(Handle, &status);
        std::vector<uint8_t> expected = frame;
        if (type == 0) {
            const uint8_t tag[] = {0x81, 0x00, 0x00, 0x64};
            expected.insert(expected.begin() + 12, std::begin(tag), std::end(tag));
        }
        EXPECT_EQ(received, expected) << type;
        Release();
    }
}

TEST_F(TolvaTxRxTest, HeadWriteBackCountsAndConfirms)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(PemraBus, 0, TxRxInit), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, 4, true), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
    const std::vector<uint8_t> frame = Frame(200, 4);
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 200, 10, nullptr), KEL_SUCCESS);
    }
    KEL_TOLVA_TX_QUEUE tx{};
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &tx), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PemraBus, sim::TolvaTxBlock(0) + sim::TOLVA_Q_HEAD_WB_LOW) & 1, 1u);
    uint32_t free = 0;
    ASSERT_EQ(KelGetTransmitDescriptorCountOnQueue(Handle, 0, &free), KEL_SUCCESS);
    EXPECT_EQ(free, 31u) << "head 5, tail 5 on a ring of 32";
    uint32_t handed = 0;
    ASSERT_EQ(KelGetTxHeadWriteBack(Handle, 0, &handed), KEL_SUCCESS);
    EXPECT_EQ(handed, 31u);
}

TEST_F(TolvaTxRxTest, BlastLayoutAndItsRefusals)
{
    StartHost(DiagnosticOsFlags);
    Bring(PavilBus);
    const uint32_t queues = Context().TxQueueCount;
    ASSERT_GT(queues, 0u);

    // A slot larger than a pool buffer is refused before anything is freed.
    const size_t blocks = PoolBlocks();
    uint32_t total = 100;
    EXPECT_EQ(KelAllocateTxBlastResources(Handle, 16385, &total), 1u);
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(PoolBlocks(), blocks);

    total = 2 * queues;
    ASSERT_EQ(KelAllocateTxBlastResources(Handle, 1518, &total), KEL_SUCCESS);
    EXPECT_EQ(total, 8 * queues) << "8 descriptors a queue";
    ASSERT_NE(Context().BlastState, nullptr);
    EXPECT_EQ(Context().BlastState->SlotSize, 1536u);
    EXPECT_EQ(Context().BlastState->SlotsPerBuffer, 10u);
    EXPECT_EQ(Handle->TransmitPool.BufferCount, queues) << "one buffer a queue holds its 8 slots";
    const std::vector<uint8_t> frame = Frame(1518, 5);
    for (uint32_t i = 0; i < total; i++) {
        ASSERT_EQ(KelLoadBlastPackets(Handle, frame.data(), 1518), KEL_SUCCESS) << i;
    }
    EXPECT_EQ(KelGetCurrentTxQueue(Handle), 0u);
    EXPECT_EQ(KelLoadBlastPackets(Handle, frame.data(), 1518), NoResource) << "the layout is full";
}

// Frames down the mixed host's cable from the second pavil port to the Pemra port, and
// the wire's knobs.
TEST_F(TolvaTxRxTest, CableBetweenTwoAdaptersAndItsKnobs)
{
    StartHost(DiagnosticOsFlags);
    Bring(PemraBus, 0, false);
    KEL_ADAPTER_HANDLE far = Handle;
    Handle = nullptr;
    Bring(PavilBus, 1, false);
    const std::vector<uint8_t> frame = Frame(300, 6);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 300, nullptr), KEL_SUCCESS);
    KEL_STATUS status = 0;
    EXPECT_EQ(Receive(far, &status), frame);
    EXPECT_EQ(Counter("wire.frames.cabled"), 1u);

    Session().Host.Faults.WireDropFrames = 1;
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 300, nullptr), KEL_SUCCESS);
    Receive(far, &status);
    EXPECT_EQ(status, NoResource) << "dropped on the wire";

    Session().Host.Faults.WireBadCrcFrames = 2;
    ASSERT_EQ(KelSetStoreBadPackets(far, false), KEL_SUCCESS);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 300, nullptr), KEL_SUCCESS);
    Receive(far, &status);
    EXPECT_EQ(status, NoResource) << "a bad frame is not stored";
    ASSERT_EQ(KelSetStoreBadPackets(far, true), KEL_SUCCESS);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 300, nullptr), KEL_SUCCESS);
    uint32_t flags = 0;
    EXPECT_EQ(Receive(far, &status, &flags), frame);
    EXPECT_EQ(flags, 3u) << "end of packet with the CRC error";
    uint32_t crcErrors = 0;
    ASSERT_EQ(KelReadMacRegister32(far, sim::TOLVA_STAT_CRC_ERRORS, &crcErrors), KEL_SUCCESS);
    EXPECT_EQ(crcErrors, 2u) << "the receiver counted both";
    ASSERT_EQ(KelReadMacRegister32(Handle, sim::TOLVA_STAT_CRC_ERRORS, &crcErrors), KEL_SUCCESS);
    EXPECT_EQ(crcErrors, 0u) << "the sender saw no error";

    const_cast<sim::SimFunction&>(Device(PemraBus)).Wire.Unplugged = true;
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 300, nullptr), KEL_SUCCESS);
    Receive(far, &status);
    EXPECT_EQ(status, NoResource);
    EXPECT_EQ(Counter("wire.frames.lost"), 1u);
    KelReleaseAdapter(far);
}

TEST_F(TolvaTxRxTest, StatisticsAddUpAndReleaseFreesEveryBlock)
{
    StartHost(DiagnosticOsFlags);
    const size_t before = PoolBlocks();
    Bring(PemraBus);
    ASSERT_GT(PoolBlocks(), before);
    const std::vector<uint8_t> frame = Frame(128, 8);
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(KelTransmitData(Handle, frame.data(), 128, nullptr), KEL_SUCCESS);
    }
    ASSERT_EQ(KelUpdatePacketCounters(Handle, true, true), KEL_SUCCESS);
    EXPECT_EQ(Context().Statistics[1], 4u) << "received";
    EXPECT_EQ(Context().Statistics[2], 4u) << "transmitted";
    EXPECT_EQ(Counter("tolva.lan.tx_frames"), 4u);
    EXPECT_EQ(Counter("tolva.lan.rx_frames"), 4u);
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 3), KEL_SUCCESS);
    ASSERT_EQ(KelAllocateTxBlastResources(Handle, 64, nullptr), 0xC86A2001u) << "no total";
    Release();
    EXPECT_EQ(PoolBlocks(), before) << "every ring, buffer and head word given back";
}

// Revision 0's rings hold complemented descriptors: loaded packets wait with the done
// bit's complement, a transmit of complemented descriptors only clears their done bit,
// received descriptors are read through their complement, and a confirmation that sees no
// completion is no failure.
TEST_F(TolvaTxRxTest, Revision0RingsHoldComplementedDescriptors)
{
    StartRevision0Host();
    Bring(PavekBus);
    KEL_TOLVA_TX_QUEUE tx{};
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &tx), KEL_SUCCESS);
    auto dword = [&](uint32_t Index, uint32_t Word) {
        uint32_t value = 0;
        KelKtoUMemcpy(&value, static_cast<uint8_t*>(tx.Ring) + Index * 16 + 4 * Word, sizeof(value));
        return value;
    };
    const std::vector<uint8_t> frame = Frame(200, 3);
    uint32_t count = 3;
    ASSERT_EQ(KelLoadPackets(Handle, 0, frame.data(), 200, 200, &count), KEL_SUCCESS);
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i < count; i++) {
        EXPECT_EQ(dword(i, 3), 0xFFFFFFFEu) << i;
        EXPECT_EQ(dword(i, 2), ~(0x0B000000u | 200)) << i;
        EXPECT_GE(dword(i, 1), 0xFF000000u) << "the address complemented";
    }
    ASSERT_EQ(KelTransmitPackets(Handle, 0, nullptr, 0, 0, &count), KEL_SUCCESS);
    for (uint32_t i = 0; i < 3; i++) {
        KEL_STATUS status = 0;
        EXPECT_EQ(Receive(Handle, &status), frame) << i;
    }
    KEL_STATUS status = 0;
    Receive(Handle, &status);
    EXPECT_EQ(status, NoResource);
    uint32_t waiting = 99;
    ASSERT_EQ(KelGetReceiveResourceCount(Handle, &waiting), KEL_SUCCESS);
    EXPECT_EQ(waiting, 0u);

    // The device stopped: one round sees no completion, and that is no failure here.
    ASSERT_EQ(KelSetTransmitUnit(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 200, 1, nullptr), KEL_SUCCESS);
}

}  // namespace
}  // namespace tolva_txrx_test
