// Module 5's diagnostic data path on the simulated module-5 adapter over the diagnostic
// driver, initialised for transmit/receive: the LAN host-memory cache and its segment
// registers, the queues with their enable handshakes, transmit and receive through the
// port's MAC loopback, and the memory given back at release.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "adapters/module5/qorv_hmc.h"
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_txrx.h"
#include "kel/src/kelqueues.h"
#include "kel/src/keltxpool.h"
#include "sim/qorv/qorv_hardware_lan.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_txrx_test {
namespace {

using qorvtest::Frame;
using qorvtest::Polls;
using qorvtest::QorvTxRxTest;
using qorvtest::TxRxFlags;
constexpr uint32_t DiagnosticOsFlags = qorvtest::DiagnosticOsFlags;

// ---- the host-memory cache ----

TEST_F(QorvTxRxTest, StartSizesTheCacheForTheQueuesInOneDirectSegment)
{
    Bring();
    qorv_hw& hw = Context().hw;
    const auto* objects = static_cast<const qorv_hmc_obj_info*>(hw.hmc.hmc_obj);
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects[QORV_HMC_LAN_FULL].size, 10240u) << "64 x 128 + 64 x 32";
    EXPECT_EQ(hw.hmc.sd_cnt, 1u);
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_HMC_SD_LOW) & 0xFFF, 0x803u) << "direct, valid";
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_HMC_OBJ_COUNT), 64u);
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_HMC_OBJ_BASE + sim::QORV_HMC_OBJ_STEP), 16u) << "8192 / 512";

    qorv_hmc_lan_create_obj_info info{&hw.hmc, QORV_HMC_LAN_TX, 64, 1, QORV_SD_TYPE_DIRECT, 0};
    EXPECT_EQ(qorv_create_lan_hmc_object(&hw, &info), QORV_STATUS_INVALID_OBJECT_INDEX);
    info.start_idx = 0;
    info.count = 65;
    EXPECT_EQ(qorv_create_lan_hmc_object(&hw, &info), QORV_STATUS_INVALID_OBJECT_COUNT);
}

TEST_F(QorvTxRxTest, DirectSegmentTooLargeForOneBlockEndsPaged)
{
    Bring({}, false);
    qorv_hw& hw = Context().hw;
    // 160 KB of contexts: more than one DMA block of the host holds.
    ASSERT_EQ(qorv_init_lan_hmc(&hw, 1024, 1024, 0, 0), QORV_STATUS_SUCCESS);
    ASSERT_EQ(qorv_configure_lan_hmc(&hw, QORV_HMC_MODEL_DIRECT_PREFERRED), QORV_STATUS_SUCCESS);
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_HMC_SD_LOW) & 0xFFF, 0x801u) << "paged, valid";
    uint8_t* object = nullptr;
    ASSERT_EQ(qorv_hmc_get_object_va(&hw, &object, QORV_HMC_LAN_RX, 1023), QORV_STATUS_SUCCESS);
    EXPECT_NE(object, nullptr);
    // A page added twice and removed once stays.
    ASSERT_EQ(qorv_add_pd_table_entry(&hw, &hw.hmc, 0, nullptr), QORV_STATUS_SUCCESS);
    ASSERT_EQ(qorv_remove_pd_bp(&hw, &hw.hmc, 0), QORV_STATUS_SUCCESS);
    const auto* segments = static_cast<const qorv_hmc_sd_entry*>(hw.hmc.sd_entry);
    EXPECT_EQ(segments[0].u.pd_table.pd_entry[0].valid, 1);
    EXPECT_EQ(qorv_shutdown_lan_hmc(&hw), QORV_STATUS_SUCCESS);
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_HMC_SD_LOW), 0x800u) << "the paged segment cleared";
}

TEST(QorvContextPacking, AFieldTouchesOnlyTheBytesOfItsRecordWidth)
{
    std::array<uint8_t, QORV_HMC_CONTEXT_SIZE> image;
    image.fill(0xA5);
    const uint16_t length = 0x1FFF;
    const qorv_ctx_ele field{0, 2, 13, 161};
    qorv_pack_context(image.data(), &length, &field, 1);
    for (size_t i = 0; i < image.size(); i++) {
        if (i != 20 && i != 21) {
            EXPECT_EQ(image[i], 0xA5) << i;
        }
    }
    EXPECT_EQ(image[20], 0xFF) << "bits 1-7; bit 0 belongs to the field below";
    EXPECT_EQ(image[21], 0xBF) << "bits 0-5; bits 6-7 belong to the field above";
    uint16_t back = 0;
    qorv_unpack_context(image.data(), &back, &field, 1);
    EXPECT_EQ(back, 0x1FFF);
}

// ---- queues ----

TEST_F(QorvTxRxTest, AllocationAmountsRoundToTheRingSizes)
{
    Bring({}, false);
    ASSERT_EQ(KelAllocateTransmitResources(Handle, 100, 0), KEL_SUCCESS);
    EXPECT_EQ(Tx().count, 128u);
    EXPECT_EQ(BlockLength(Tx().ring), 2048u);
    EXPECT_EQ(Handle->TransmitPool.BufferSize, 9728u);
    struct Case {
        uint32_t Amount, Count;
    };
    for (const Case c : {Case{20, 20}, Case{33, 64}, Case{0, 64}}) {
        KelFreeReceiveResources(Handle);
        ASSERT_EQ(KelAllocateReceiveResources(Handle, c.Amount, 0), KEL_SUCCESS) << c.Amount;
        EXPECT_EQ(Rx().count, c.Count) << c.Amount;
        EXPECT_EQ(BlockLength(Rx().buffer_virtual[0]), 9728u);
    }
}

TEST_F(QorvTxRxTest, WideDescriptorsUseTwoSlotsEach)
{
    Bring();
    ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
    qorv_hmc_obj_rxq context{};
    ASSERT_EQ(qorv_get_lan_rx_queue_context(&Context().hw, 0, &context), QORV_STATUS_SUCCESS);
    EXPECT_EQ(context.qlen, 32u);
    EXPECT_EQ(context.dsize, 1u);
    EXPECT_EQ(context.dbuff, 76u);
    EXPECT_EQ(context.rxmax, 0x3E00u) << "5 x 9728 in 14 bits";
    const qorv_rx_queue_control rx = Rx();
    for (uint32_t i : {0u, 3u, 31u}) {
        uint64_t address = 0;
        std::memcpy(&address, Kernel(static_cast<uint8_t*>(rx.ring) + 32 * i, 8).data(), 8);
        EXPECT_EQ(address, rx.buffer_physical[2 * i]) << i;
    }
}

TEST_F(QorvTxRxTest, EnableAndDisableHandshakes)
{
    Bring([](sim::SimQorvDescription& Board) {
        Board.QueueNeverUp = 1;    // transmit and receive queue 1 of PF 0 never come up
        Board.QueueNeverDown = 0;  // queue 0 stays on
    });
    EXPECT_EQ(KelSetCurrentTxQueue(Handle, 1), KEL_STATUS_QORV_QUEUE_ENABLE_FAILED);
    EXPECT_TRUE(KelIsQueueEnabled(Handle, 0, false));
    EXPECT_EQ(KelFreeReceiveResourcesPerQueue(Handle, 0), KEL_STATUS_QORV_QUEUE_DISABLE_FAILED);
    EXPECT_NE(Rx().ring, nullptr) << "nothing freed";
    EXPECT_EQ(KelFreeReceiveResources(Handle), KEL_STATUS_QORV_QUEUE_DISABLE_FAILED);
    EXPECT_NE(Rx().ring, nullptr);
    Board().QueueNeverDown.reset();
}

TEST_F(QorvTxRxTest, MovingReceiveBuffersTakesAtMostTheSourcesAndFreesTheTargetsOwn)
{
    Bring();
    ASSERT_EQ(KelSetCurrentRxQueue(Handle, 1), KEL_SUCCESS);
    ASSERT_EQ(Rx(1).buffer_count, 64u);
    ASSERT_EQ(KelDisableRxQueue(Handle, 0), KEL_SUCCESS);
    ASSERT_EQ(KelFreeReceiveResourcesPerQueue(Handle, 0), KEL_SUCCESS);
    ASSERT_EQ(KelAllocateReceiveResources(Handle, 20, 0), KEL_SUCCESS);
    ASSERT_EQ(KelDisableRxQueue(Handle, 1), KEL_SUCCESS);
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    ASSERT_EQ(KelAllocateReceiveResourcesPerQueue(Handle, 1, 0), KEL_SUCCESS);
    EXPECT_EQ(Rx(1).buffer_count, 20u) << "the source's twenty";
    EXPECT_EQ(Rx(0).ring, nullptr);
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks - 64 - 1) << "the target's own buffers and the source's ring";
    EXPECT_EQ(KelGetCurrentRxQueue(Handle), 1u);
}

TEST_F(QorvTxRxTest, MaximumPacketSizeFromTheFrameRegister)
{
    Bring();
    SetDeviceRegister(0x1E2140, 0x26000000);
    uint32_t size = 0;
    ASSERT_EQ(KelGetMaxPacketSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 9724u);
}

// ---- transmit and receive through the loopback ----

TEST_F(QorvTxRxTest, AFrameGoesRoundTheMacLoopback)
{
    Bring();
    const std::vector<uint8_t> frame = Frame(0x0800, 1514);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), static_cast<uint32_t>(frame.size()), Polls, nullptr),
              KEL_SUCCESS);
    EXPECT_EQ(Counter("qorv.lan.tx_frames"), 1u);
    uint32_t ready = 0;
    ASSERT_EQ(KelGetReceiveResourceCount(Handle, &ready), KEL_SUCCESS);
    EXPECT_EQ(ready, 1u);
    KEL_STATUS status = 0;
    uint32_t flags = 0;
    const std::vector<uint8_t> small = Receive(100, &status, &flags);
    ASSERT_EQ(status, KEL_SUCCESS);
    EXPECT_EQ(small, std::vector<uint8_t>(frame.begin(), frame.begin() + 100)) << "cut to the caller's buffer";
    EXPECT_EQ(flags, 0x0001u) << "end of packet; no RSS, so no packet type";
    Receive(100, &status);
    EXPECT_EQ(status, KEL_STATUS_QORV_NO_RESOURCES);
    EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), Handle->TransmitPool.BufferCount) << "the buffer came back";
}

TEST_F(QorvTxRxTest, ATaggedFrameReportsItsTag)
{
    Bring();
    const std::vector<uint8_t> frame = Frame(0x0800, 64);
    const uint32_t options = 0x00640000 | 0x4 | 0x1;
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 64, Polls, &options), KEL_SUCCESS);
    KEL_STATUS status = 0;
    uint32_t flags = 0;
    EXPECT_EQ(Receive(2048, &status, &flags), frame) << "the tag taken out";
    EXPECT_EQ(flags, 0x00640001u);
}

TEST_F(QorvTxRxTest, LldpFramesArePassedOverUpToFive)
{
    Bring();
    auto send = [&](uint16_t EtherType, uint8_t Fill) {
        const std::vector<uint8_t> frame = Frame(EtherType, 60, Fill);
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, Polls, nullptr), KEL_SUCCESS);
    };
    for (uint8_t i = 0; i < 4; i++) {
        send(0x88CC, i);
    }
    send(0x0800, 0x44);
    KEL_STATUS status = 0;
    EXPECT_EQ(Receive(2048, &status), Frame(0x0800, 60, 0x44));
    EXPECT_EQ(status, KEL_SUCCESS);
    for (uint8_t i = 0; i < 5; i++) {
        send(0x88CC, static_cast<uint8_t>(0x10 + i));
    }
    EXPECT_EQ(Receive(2048, &status), Frame(0x88CC, 60, 0x14)) << "the fifth";
    EXPECT_EQ(status, KEL_SUCCESS);
}

// LLDP frames another agent sends reach the port ahead of the looped frame.
TEST_F(QorvTxRxTest, InjectedLldpFramesArePassedOverUpToFive)
{
    Bring();
    const std::vector<uint8_t> frame = Frame(0x0800, 60, 0x44);
    for (const uint32_t injected : {4u, 5u}) {
        Session().Host.Faults.QorvInjectLldp = injected;
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, Polls, nullptr), KEL_SUCCESS);
        KEL_STATUS status = 0;
        const std::vector<uint8_t> got = Receive(2048, &status);
        ASSERT_EQ(status, KEL_SUCCESS) << injected;
        ASSERT_GE(got.size(), 14u);
        EXPECT_EQ(got[12] << 8 | got[13], injected == 4 ? 0x0800 : 0x88CC) << injected << " LLDP frames first";
        if (injected == 5) {
            EXPECT_EQ(Receive(2048, &status), frame) << "the looped frame still waits";
        }
    }
    EXPECT_EQ(Counter("faults.qorv_inject_lldp"), 9u);
}

TEST_F(QorvTxRxTest, RearmingAWideDescriptorWritesItsSlotAndTheTail)
{
    Bring();
    ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
    const std::vector<uint8_t> frame = Frame(0x0800, 60);
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, Polls, nullptr), KEL_SUCCESS);
        KEL_STATUS status = 0;
        Receive(2048, &status);
        ASSERT_EQ(status, KEL_SUCCESS) << i;
    }
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_QRX_TAIL), 3u);
    const qorv_rx_queue_control rx = Rx();
    uint64_t address = 0;
    std::memcpy(&address, Kernel(static_cast<uint8_t*>(rx.ring) + 16 * 6, 8).data(), 8);
    EXPECT_EQ(address, rx.buffer_physical[6]);
    EXPECT_EQ(rx.next, 4u);
}

TEST_F(QorvTxRxTest, LoadedPacketsReuseTheirBuffersAndTwoDescriptorsStayFree)
{
    Bring();
    std::vector<uint8_t> packets;
    for (uint8_t p = 0; p < 10; p++) {
        const std::vector<uint8_t> frame = Frame(0x0800, 64, p);
        packets.insert(packets.end(), frame.begin(), frame.end());
    }
    const uint32_t free = _KelCountFreeTransmitBuffers(Handle);
    uint32_t count = 0xFFFFFFFF;
    ASSERT_EQ(KelTransmitPackets(Handle, 0, packets.data(), static_cast<uint32_t>(packets.size()), 64, &count),
              KEL_SUCCESS);
    EXPECT_EQ(count, 62u);
    EXPECT_EQ(Counter("qorv.lan.tx_frames"), 62u);
    EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), free - 10) << "ten buffers, each used several times";
    uint32_t descriptors = 0;
    ASSERT_EQ(KelGetTransmitDescriptorCountOnQueue(Handle, 0, &descriptors), KEL_SUCCESS);
    EXPECT_EQ(descriptors, 62u);
    EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), free) << "every use released once";
    KEL_STATUS status = 0;
    EXPECT_EQ(Receive(2048, &status), Frame(0x0800, 64, 0));
}

TEST_F(QorvTxRxTest, AContextDescriptorLeavesTheTail)
{
    Bring();
    const uint64_t context[2] = {0, 1};
    ASSERT_EQ(KelTransmitDescriptorOnQueue(Handle, 0, context), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_QTX_TAIL), 0u);
    EXPECT_EQ(Tx().next, 1u);
    const std::vector<uint8_t> frame = Frame(0x0800, 60);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, Polls, nullptr), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(sim::QORV_REG_QTX_TAIL), 2u) << "the data descriptor's tail covers both";
    EXPECT_EQ(Counter("qorv.lan.tx_frames"), 1u);
}

TEST_F(QorvTxRxTest, HeadWriteBackCountsFromHeadAndTail)
{
    StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.Loopback = 1; });
    ASSERT_EQ(Initialize(TxRxFlags), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, 4, true), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    qorv_hmc_obj_txq context{};
    ASSERT_EQ(qorv_get_lan_tx_queue_context(&Context().hw, 0, &context), QORV_STATUS_SUCCESS);
    EXPECT_EQ(context.head_wb_ena, 1u);
    EXPECT_EQ(context.head_wb_addr, Tx().head_wb_physical);
    EXPECT_EQ(context.qlen, 64u);
    const std::vector<uint8_t> frame = Frame(0x0800, 60);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, Polls, nullptr), KEL_SUCCESS);
    SetDeviceRegister(sim::QORV_REG_QTX_TAIL, 9);
    const uint32_t head = 5;
    std::memcpy(Kernel(Tx().head_wb, 4).data(), &head, 4);
    uint32_t free = 0;
    ASSERT_EQ(KelGetTransmitDescriptorCountOnQueue(Handle, 0, &free), KEL_SUCCESS);
    EXPECT_EQ(free, 58u);
}

TEST_F(QorvTxRxTest, AFreeCountOfThreeTakesOnlyTheEndOfAPacket)
{
    StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.Loopback = 1; });
    ASSERT_EQ(Initialize(TxRxFlags), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, 4, true), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    SetDeviceRegister(sim::QORV_REG_QTX_TAIL, 5);
    const uint32_t head = 10;  // five free, three once two are kept back
    std::memcpy(Kernel(Tx().head_wb, 4).data(), &head, 4);
    struct Case {
        uint64_t Word;
        KEL_STATUS Status;
    };
    for (const Case c : {Case{0x0, KEL_STATUS_QORV_NO_RESOURCES}, Case{0x10, KEL_SUCCESS}}) {
        const uint64_t descriptor[2] = {0, c.Word};
        EXPECT_EQ(KelTransmitDescriptorOnQueue(Handle, 0, descriptor), c.Status) << c.Word;
    }
    EXPECT_EQ(Tx().next, 1u) << "only the end of packet went";
}

TEST_F(QorvTxRxTest, TransmitFailures)
{
    Bring();
    KelSetDebugMask(KelGetDebugMask() | 0x800000);
    SetDeviceRegister(sim::QORV_REG_QTX_TAIL, 64);
    uint32_t count = 1;
    EXPECT_EQ(KelTransmitPackets(Handle, 0, nullptr, 0, 64, &count), KEL_STATUS_QORV_BAD_TAIL);
    EXPECT_TRUE(Logged("Index was invalid at 64 re-reading Tail Offset"));
    SetDeviceRegister(sim::QORV_REG_QTX_TAIL, 0);

    // A frame larger than a pool buffer is refused with nothing written.
    const std::vector<uint8_t> big(9729, 0x11);
    EXPECT_EQ(KelTransmitData(Handle, big.data(), 9729, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Tx().next, 0u);
    std::vector<uint8_t> packets(2 * 9729, 0x22);
    count = 0xFFFFFFFF;
    EXPECT_EQ(KelLoadPackets(Handle, 0, packets.data(), 2 * 9729, 9729, &count), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), Handle->TransmitPool.BufferCount);
}

TEST_F(QorvTxRxTest, AFrameThatNeverCompletesTimesOut)
{
    Bring([](sim::SimQorvDescription& Board) { Board.QueueNeverUp = 0; });
    const std::vector<uint8_t> frame = Frame(0x0800, 60);
    EXPECT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, Polls, nullptr), KEL_STATUS_QORV_TRANSMIT_TIMEOUT);
    EXPECT_EQ(Counter("qorv.lan.tx_frames"), 0u);
}

// Each DMA allocation of a queue's set-up refused in turn: the failed set-up answers its
// failure and leaves no block and no enabled queue behind, and the next try starts from
// nothing.
TEST_F(QorvTxRxTest, AQueueSetUpFailingAtAnyAllocationLeavesNothing)
{
    Bring({}, false);
    for (const bool transmit : {true, false}) {
        const size_t blocks = Session().Kernel.Pool.BlockCount();
        KEL_STATUS status = KEL_STATUS_QORV_NO_RESOURCES;
        uint32_t granted = 0;
        for (; granted < 200 && status != KEL_SUCCESS; granted++) {
            Session().Host.Faults.JxDmaRefuseAfter = granted;
            status = transmit ? KelSetCurrentTxQueue(Handle, 2) : KelSetCurrentRxQueue(Handle, 2);
            if (status != KEL_SUCCESS) {
                EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks) << granted << (transmit ? " transmit" : " receive");
                EXPECT_FALSE(KelIsQueueEnabled(Handle, 2, transmit)) << granted;
            }
        }
        Session().Host.Faults.JxDmaRefuseAfter.reset();
        EXPECT_EQ(status, KEL_SUCCESS) << "set up once enough blocks are granted";
        EXPECT_GT(granted, 1u) << "some allocation was refused first";
        EXPECT_TRUE(KelIsQueueEnabled(Handle, 2, transmit));
    }
}

TEST_F(QorvTxRxTest, ReleaseGivesBackEveryBlock)
{
    StartHost(DiagnosticOsFlags, [](sim::SimQorvDescription& Board) { Board.Loopback = 1; });
    const size_t blocks = Session().Kernel.Pool.BlockCount();
    ASSERT_EQ(Initialize(TxRxFlags), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    const std::vector<uint8_t> frame = Frame(0x0800, 60);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 60, Polls, nullptr), KEL_SUCCESS);
    ASSERT_EQ(KelReleaseAdapter(Handle), KEL_SUCCESS);
    Handle = nullptr;
    EXPECT_EQ(Session().Kernel.Pool.BlockCount(), blocks);
    EXPECT_FALSE(DeviceRegister(sim::QORV_REG_QTX_ENA + 0) & sim::QORV_QUEUE_ENABLED) << "no queue left enabled";
}

// ---- statistics ----

TEST_F(QorvTxRxTest, CountersFoldWrappedDifferencesAndClearWithoutTheDevice)
{
    Bring();
    constexpr uint32_t txBytes = 0x300000;  // entry 0, 40 bits, port 0
    SetDeviceRegister(txBytes, 0xFFFFFFF0);
    SetDeviceRegister(txBytes + 4, 0xFF);
    ASSERT_EQ(KelUpdatePacketCounters(Handle, false, true), KEL_SUCCESS);
    ASSERT_EQ(KelClearStatistics(Handle), KEL_SUCCESS);
    std::array<uint64_t, QORV_STATISTICS_COUNT> record{};
    ASSERT_EQ(KelGetStatistics(Handle, record.data(), sizeof(record)), KEL_SUCCESS);
    EXPECT_EQ(record, (std::array<uint64_t, QORV_STATISTICS_COUNT>{})) << "cleared, no traffic since";
    SetDeviceRegister(txBytes, 0x10);
    SetDeviceRegister(txBytes + 4, 0);
    SetDeviceRegister(0x300680, 5);  // entry 6, of the receive group
    ASSERT_EQ(KelUpdatePacketCounters(Handle, false, true), KEL_SUCCESS);
    EXPECT_EQ(Context().module.statistics.counters[0], 0x20u) << "0xFFFFFFFFF0 to 0x10 across the wrap";
    EXPECT_EQ(Context().module.statistics.counters[6], 0u) << "the transmit group alone";
    const uint64_t reads = Counter("qorv.registers.read");
    EXPECT_EQ(KelGetStatistics(Handle, record.data(), 847), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(Counter("qorv.registers.read"), reads) << "no register read";
    ASSERT_EQ(KelGetStatistics(Handle, record.data(), sizeof(record)), KEL_SUCCESS);
    EXPECT_EQ(record[6], 5u);
}

TEST_F(QorvTxRxTest, CountersCountTheLoopedTraffic)
{
    Bring();
    ASSERT_EQ(KelClearStatistics(Handle), KEL_SUCCESS);
    const std::vector<uint8_t> frame = Frame(0x0800, 100);
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 100, Polls, nullptr), KEL_SUCCESS);
    }
    std::array<uint64_t, QORV_STATISTICS_COUNT> record{};
    ASSERT_EQ(KelGetStatistics(Handle, record.data(), sizeof(record)), KEL_SUCCESS);
    struct Case {
        uint32_t Entry;
        uint64_t Value;
    };
    // Bytes and broadcast packets of the port and of the main VSI, sent and received.
    for (const Case c : {Case{0, 300}, Case{3, 3}, Case{1, 0}, Case{6, 300}, Case{9, 3}, Case{93, 300}, Case{96, 3},
                         Case{99, 300}, Case{102, 3}}) {
        EXPECT_EQ(record[c.Entry], c.Value) << c.Entry;
    }
}

TEST_F(QorvTxRxTest, StatisticsUpdateReportsWithoutTouchingTheRecord)
{
    Bring();
    constexpr uint32_t crcErrors = 0x300080;  // entry 14, port 0
    SetDeviceRegister(crcErrors, 0x10);
    std::array<uint64_t, QORV_STATISTICS_COUNT> record{};
    ASSERT_EQ(KelGetStatistics(Handle, record.data(), sizeof(record)), KEL_SUCCESS);
    ASSERT_EQ(record[14], 0x10u);
    SetDeviceRegister(crcErrors, 0x15);
    EXPECT_EQ(KelUpdateStatistics(Handle), 5u);
    EXPECT_EQ(KelUpdateStatistics(Handle), 5u) << "the base stays";
    ASSERT_EQ(KelGetStatistics(Handle, record.data(), sizeof(record)), KEL_SUCCESS);
    EXPECT_EQ(record[14], 0x15u) << "the five counted once";
}

}  // namespace
}  // namespace qorv_txrx_test
