// Module 0's diagnostic data path on the simulated adapters over the diagnostic driver,
// opened for transmit/receive as a caller opens them: frames through the MAC loopback and
// down the cable between kavro's two ports, by family, queue and descriptor type; rings
// that wrap; free-descriptor counts by method; the refusals of blocks larger than a pool
// buffer; the receive flags; the two-traffic-class mode; and the DMA memory given back at
// release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/module0/gemrix_queue.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/kelapi.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/keltxpool.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_txrx_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t VeldaBus = 0x19;
constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint8_t SkelBus = 0x22;
constexpr KEL_STATUS NoResource = 0xC86A2014;
constexpr uint32_t EndOfPacket = 1;
constexpr uint32_t MacLoopback = 1u << sim::GEMRA_RCTL_LOOPBACK_SHIFT;

std::vector<uint8_t> Frame(size_t Length, uint8_t Fill)
{
    std::vector<uint8_t> frame(Length);
    for (size_t i = 0; i < Length; i++) {
        frame[i] = static_cast<uint8_t>(Fill + i);
    }
    std::fill_n(frame.begin(), 6, 0xFF);  // broadcast
    frame[12] = 0x88;
    frame[13] = 0xB5;
    return frame;
}

class GemrixTxRxTest : public GemrixHostTest {
protected:
    // The port open for transmit/receive and started with both descriptor types set, its
    // receive unit on, frames looped back at the MAC when asked.
    void Bring(uint8_t Bus, uint8_t Function, bool Loopback, uint32_t Type)
    {
        ASSERT_EQ(Initialize(Bus, Function, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, Type), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, Type), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        if (Loopback) {
            uint32_t control = 0;
            ASSERT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_RCTL, &control), KEL_SUCCESS);
            ASSERT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_RCTL, control | MacLoopback), KEL_SUCCESS);
        }
    }
    size_t PoolBlocks() { return Session().Kernel.Pool.BlockCount(); }
};

struct Family {
    const char* Name;
    uint8_t Bus;
};
const Family Families[] = {{"fespo", FespoBus}, {"fetru", FetruBus}, {"kavro", KavroBus}, {"jarko", JarkoBus},
                           {"jesko", JeskoBus}, {"drel", VeldaBus},  {"skel", SkelBus}};

// Every family, both descriptor forms and two transmit queues: the frames come back whole
// and in order, with end of packet and no error, and release leaves the pool as it was.
TEST_F(GemrixTxRxTest, FramesThroughMacLoopbackByFamilyQueueAndDescriptorType)
{
    StartHost(DiagnosticOsFlags);
    const size_t before = PoolBlocks();
    for (const Family& f : Families) {
        for (uint32_t type : {0u, 1u}) {
            for (uint32_t queue : {0u, 1u}) {
                SCOPED_TRACE(std::string(f.Name) + (type == 1 ? " advanced" : " legacy") + " queue " +
                             std::to_string(queue));
                Bring(f.Bus, 0, true, type);
                ASSERT_EQ(KelSetCurrentTxQueue(Handle, queue), KEL_SUCCESS);
                ExpectFramesPass(Handle, Handle, {Frame(60, 1), Frame(1514, 2), Frame(9000, 3)});
                KEL_STATUS status = 0;
                Receive(Handle, &status);
                EXPECT_EQ(status, NoResource) << "nothing more came";
                Release();
                EXPECT_EQ(PoolBlocks(), before) << "every ring, buffer and head word given back";
            }
        }
    }
}

// More frames than either ring holds, one at a time with a confirmation: both rings wrap
// and nothing is lost.
TEST_F(GemrixTxRxTest, RingsWrapAround)
{
    StartHost(DiagnosticOsFlags);
    for (uint32_t type : {0u, 1u}) {
        SCOPED_TRACE(type);
        Bring(FetruBus, 0, true, type);
        for (uint32_t i = 0; i < 150; i++) {
            const std::vector<uint8_t> frame = Frame(64 + i, static_cast<uint8_t>(i));
            ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), static_cast<uint32_t>(frame.size()), 10, nullptr),
                      KEL_SUCCESS)
                << i;
            KEL_STATUS status = 0;
            ASSERT_EQ(Receive(Handle, &status), frame) << i;
        }
        EXPECT_EQ(Counter("gemra.lan.rx_missed"), 0u);
        Release();
    }
}

// Frames down the cable between kavro's two ports, both ways, and the wire's knobs.
TEST_F(GemrixTxRxTest, CableBetweenKavroPorts)
{
    StartHost(DiagnosticOsFlags);
    Bring(KavroBus, 1, false, 1);
    KEL_ADAPTER_HANDLE far = Handle;
    Handle = nullptr;
    Bring(KavroBus, 0, false, 1);
    const std::vector<uint8_t> frame = Frame(300, 6);
    for (KEL_ADAPTER_HANDLE from : {Handle, far}) {
        ASSERT_EQ(KelTransmitData(from, frame.data(), 300, nullptr), KEL_SUCCESS);
        KEL_STATUS status = 0;
        EXPECT_EQ(Receive(from == Handle ? far : Handle, &status), frame);
        Receive(from, &status);
        EXPECT_EQ(status, NoResource) << "the sender does not see its own frame";
    }
    EXPECT_EQ(Counter("wire.frames.cabled"), 2u);

    Session().Host.Faults.WireBadCrcFrames = 1;
    ASSERT_EQ(KelSetStoreBadPackets(far, true), KEL_SUCCESS);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 300, nullptr), KEL_SUCCESS);
    uint32_t flags = 0;
    KEL_STATUS status = 0;
    EXPECT_EQ(Receive(far, &status, &flags), frame);
    EXPECT_EQ(flags, EndOfPacket | 1u << 1) << "the CRC error class, as on the legacy form";
    uint32_t crcErrors = 0;
    ASSERT_EQ(KelReadMacRegister32(far, sim::GEMRA_STAT_CRC_ERRORS, &crcErrors), KEL_SUCCESS);
    EXPECT_EQ(crcErrors, 1u);

    const_cast<sim::SimFunction&>(Device(KavroBus, 1)).Wire.Unplugged = true;
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 300, nullptr), KEL_SUCCESS);
    Receive(far, &status);
    EXPECT_EQ(status, NoResource);
    EXPECT_EQ(Counter("wire.frames.lost"), 1u);
    KelReleaseAdapter(far);
}

// The legacy form's flags: the VLAN tag the device reports and the CRC error class.
TEST_F(GemrixTxRxTest, LegacyReceiveFlags)
{
    StartHost(DiagnosticOsFlags);
    Bring(FespoBus, 0, true, 0);
    Session().Host.Faults.WireBadCrcFrames = 1;
    ASSERT_EQ(KelSetStoreBadPackets(Handle, true), KEL_SUCCESS);
    const std::vector<uint8_t> frame = Frame(100, 9);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 100, nullptr), KEL_SUCCESS);
    uint32_t flags = 0;
    KEL_STATUS status = 0;
    EXPECT_EQ(Receive(Handle, &status, &flags), frame);
    EXPECT_EQ(flags, EndOfPacket | 1u << 1);
    // A descriptor the device wrote with the VLAN status bit: tag 0x0123 in the flags.
    const std::vector<uint8_t> second = Frame(80, 3);
    ASSERT_EQ(KelTransmitData(Handle, second.data(), 80, nullptr), KEL_SUCCESS);
    KEL_GEMRIX_RX_QUEUE rx{};
    ASSERT_EQ(KelGetRxQueueConfig(Handle, &rx), KEL_SUCCESS);
    uint8_t* slot = static_cast<uint8_t*>(rx.Ring) + rx.NextToCheck * 16;
    uint8_t* bytes = static_cast<uint8_t*>(Session().Kernel.Pool.AtKernel(reinterpret_cast<uint64_t>(slot), 16).data());
    bytes[12] = 0x0B;
    bytes[14] = 0x23;
    bytes[15] = 0x01;
    Receive(Handle, &status, &flags);
    EXPECT_EQ(flags, 0x01230001u);
}

// A block or packet larger than a pool buffer is refused before anything is copied, and
// the device's length never makes the copy read past the receive buffer.
TEST_F(GemrixTxRxTest, OversizedBlocksAreRefused)
{
    StartHost(DiagnosticOsFlags);
    Bring(FetruBus, 0, true, 1);
    const uint32_t pool = Handle->TransmitPool.BufferSize;
    std::vector<uint8_t> big(pool + 1, 0x5A);
    const uint64_t frames = Counter("gemra.lan.tx_frames");
    EXPECT_EQ(KelTransmitData(Handle, big.data(), pool + 1, nullptr), 1u);
    uint32_t count = 8;
    EXPECT_EQ(KelLoadPackets(Handle, 0, big.data(), pool + 1, pool + 1, &count), 1u);
    EXPECT_EQ(Counter("gemra.lan.tx_frames"), frames);

    const std::vector<uint8_t> frame = Frame(200, 4);
    ASSERT_EQ(KelTransmitData(Handle, frame.data(), 200, nullptr), KEL_SUCCESS);
    KEL_GEMRIX_RX_QUEUE rx{};
    ASSERT_EQ(KelGetRxQueueConfig(Handle, &rx), KEL_SUCCESS);
    uint8_t* slot = static_cast<uint8_t*>(rx.Ring) + rx.NextToCheck * 16;
    uint8_t* bytes = static_cast<uint8_t*>(Session().Kernel.Pool.AtKernel(reinterpret_cast<uint64_t>(slot), 16).data());
    bytes[12] = 0xFF;  // a length of 0xFFFF from the device
    bytes[13] = 0xFF;
    std::vector<uint8_t> buffer(70000);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(KelReceiveData(Handle, buffer.data(), &size, nullptr), KEL_SUCCESS);
    EXPECT_EQ(size, 16384u) << "bounded by the receive buffer";
}

// Free transmit descriptors by method, and the edge of three free descriptors.
TEST_F(GemrixTxRxTest, FreeDescriptorsByMethod)
{
    StartHost(DiagnosticOsFlags);
    Bring(FetruBus, 0, false, 1);
    KEL_GEMRIX_TX_QUEUE tx{};
    ASSERT_EQ(KelGetTxQueueConfigOnQueue(Handle, 0, &tx), KEL_SUCCESS);
    EXPECT_EQ(tx.DescriptorCount, 32u);
    struct Case {
        uint32_t Head;
        uint32_t Tail;
        uint32_t Free;
    };
    const Case cases[] = {{5, 5, 31}, {10, 4, 5}, {0, 31, 0}};
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, GEMRIX_METHOD_HEAD_TAIL, true), KEL_SUCCESS);
    ASSERT_EQ(KelSetTransmitUnit(Handle, false), KEL_SUCCESS);  // the device leaves the head where it is put
    for (const Case& c : cases) {
        SetDeviceRegister(FetruBus, 0, tx.HeadRegister, c.Head);
        SetDeviceRegister(FetruBus, 0, tx.TailRegister, c.Tail);
        uint32_t free = 0;
        ASSERT_EQ(KelGetTransmitDescriptorCountOnQueue(Handle, 0, &free), KEL_SUCCESS);
        EXPECT_EQ(free, c.Free) << c.Head << " " << c.Tail;
    }
    SetDeviceRegister(FetruBus, 0, tx.HeadRegister, 4);
    SetDeviceRegister(FetruBus, 0, tx.TailRegister, 0);
    const uint32_t noEnd[4] = {0, 0, 0x0A000000, 0};
    const uint32_t withEnd[4] = {0, 0, 0x0B000000, 0};
    EXPECT_EQ(KelTransmitDescriptorOnQueue(Handle, 0, noEnd), NoResource) << "three free without end of packet";
    EXPECT_EQ(KelTransmitDescriptorOnQueue(Handle, 0, withEnd), KEL_SUCCESS);

    EXPECT_EQ(KelSetResourceCalculationMethod(Handle, GEMRIX_METHOD_HEAD_WRITE_BACK, false), 1u);
    EXPECT_EQ(KelSetResourceCalculationMethod(Handle, 5, true), 1u);
}

// The head write-back method confirms a transmission when the write-back word reaches the
// tail, and the preloaded ring fires all but one descriptor.
TEST_F(GemrixTxRxTest, HeadWriteBackAndPreloadedPackets)
{
    StartHost(DiagnosticOsFlags);
    ASSERT_EQ(Initialize(FespoBus, 0, FullInit), KEL_SUCCESS);
    ASSERT_EQ(KelSetResourceCalculationMethod(Handle, GEMRIX_METHOD_HEAD_WRITE_BACK, true), KEL_SUCCESS);
    ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
    const std::vector<uint8_t> frame = Frame(64, 1);
    const uint32_t freeBefore = _KelCountFreeTransmitBuffers(Handle);
    ASSERT_EQ(KelTransmitDataAndConfirm(Handle, frame.data(), 64, 5, nullptr), KEL_SUCCESS);
    EXPECT_EQ(_KelCountFreeTransmitBuffers(Handle), freeBefore) << "the buffer of the confirmed frame is released";

    std::vector<uint8_t> packets;
    for (uint8_t p = 0; p < 3; p++) {
        const std::vector<uint8_t> one = Frame(64, p);
        packets.insert(packets.end(), one.begin(), one.end());
    }
    const uint64_t sent = Counter("gemra.lan.tx_frames");
    uint32_t count = 0xFFFFFFFF;
    ASSERT_EQ(KelTransmitPackets(Handle, 0, packets.data(), 192, 64, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 31u) << "the ring is never filled completely";
    EXPECT_EQ(Counter("gemra.lan.tx_frames") - sent, 31u);
}

// The statistics block adds up the device's clear-on-read counters: the simulator's
// frame counts, a buffer one byte short refused after the counters were taken, and the
// next call holding both reads; clearing zeroes the block.
TEST_F(GemrixTxRxTest, StatisticsAccumulateTheClearOnReadCounters)
{
    StartHost(DiagnosticOsFlags);
    Bring(FespoBus, 0, true, 1);
    ASSERT_EQ(KelClearStatistics(Handle), KEL_SUCCESS);
    const std::vector<uint8_t> frame = Frame(128, 8);
    const auto send = [&](int Frames) {
        for (int i = 0; i < Frames; i++) {
            ASSERT_EQ(KelTransmitData(Handle, frame.data(), 128, nullptr), KEL_SUCCESS);
            KEL_STATUS status = 0;
            ASSERT_EQ(Receive(Handle, &status), frame);
        }
    };
    send(3);
    uint64_t block[86] = {};
    EXPECT_EQ(KelGetStatistics(Handle, block, sizeof(block) - 1), 0xC86A0002u);
    send(2);
    ASSERT_EQ(KelGetStatistics(Handle, block, sizeof(block)), KEL_SUCCESS);
    struct Position {
        uint32_t Index;
        uint64_t Value;
    };
    const Position positions[] = {{42, 5}, {43, 5}, {26, 5}, {29, 5}, {27, 5}, {30, 5 * 128}, {31, 5 * 128}, {0, 0}};
    for (const Position& p : positions) {
        EXPECT_EQ(block[p.Index], p.Value) << "position " << p.Index;
    }
    EXPECT_EQ(Counter("gemra.lan.tx_frames"), 5u);
    ASSERT_EQ(KelClearStatistics(Handle), KEL_SUCCESS);
    ASSERT_EQ(KelGetStatistics(Handle, block, sizeof(block)), KEL_SUCCESS);
    EXPECT_EQ(block[43], 0u);
}

// The offload switch: register bits on in the table's order, off again when no longer
// asked for (the segmentation bit stays), and the MAC codes without the switch.
TEST_F(GemrixTxRxTest, OffloadSwitchTurnsRegisterBits)
{
    StartHost(DiagnosticOsFlags);
    Bring(FespoBus, 0, false, 1);
    Handle->OffloadCapabilities |= 0x402070;
    ASSERT_EQ(KelSetOffloadMode(Handle, 0x402070), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x5000) & 0xF00, 0xF00u);
    EXPECT_NE(DeviceRegister(FespoBus, 0, 0x0400) & 0x8, 0u);
    ASSERT_EQ(KelSetOffloadMode(Handle, 0x10), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(FespoBus, 0, 0x5000) & 0xF00, 0x100u);
    EXPECT_NE(DeviceRegister(FespoBus, 0, 0x0400) & 0x8, 0u) << "turning segmentation off writes nothing";
    EXPECT_EQ(Handle->OffloadModes, 0x10u);
}

// Time stamps by family: the system time runs on the virtual clock, a PTP frame through the
// loopback latches both stamps at one instant, reading a stamp frees its latch, an
// adjustment moves the time (a large one on jarko by setting it), and turning the mode off
// clears the enable bits.
TEST_F(GemrixTxRxTest, TimeStampsMoveWithTheClock)
{
    constexpr KEL_STATUS NoStamp = 0xC86A2030;
    StartHost(DiagnosticOsFlags);
    for (const Family& f : {Families[0], Families[1], Families[3]}) {
        SCOPED_TRACE(f.Name);
        Bring(f.Bus, 0, true, 1);
        Handle->OffloadCapabilities |= 0x10000;
        ASSERT_EQ(KelSetOffloadMode(Handle, 0x10000), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(f.Bus, 0, 0xB614) & 0x10, 0x10u);
        uint64_t before = 0;
        uint64_t after = 0;
        // Jarko's clock reads as seconds (high half) and nanoseconds; the others' in nanoseconds.
        const bool seconds = std::string_view(f.Name) == "jarko";
        auto read = [&](uint64_t* Time) {
            const KEL_STATUS status = KelGetSystemTime(Handle, Time);
            *Time = seconds ? (*Time >> 32) * 1000000000u + (*Time & 0xFFFFFFFF) : *Time;
            return status;
        };
        auto stamp = [&](uint64_t Raw) { return seconds ? (Raw >> 32) * 1000000000u + (Raw & 0xFFFFFFFF) : Raw; };
        ASSERT_EQ(read(&before), KEL_SUCCESS);
        KelDelayMilliseconds(5);
        ASSERT_EQ(read(&after), KEL_SUCCESS);
        EXPECT_GE(after - before, 5000000u);
        uint64_t tx = 1;
        EXPECT_EQ(KelGetTxTimestamp(Handle, &tx), NoStamp);
        EXPECT_EQ(tx, 0u);

        std::vector<uint8_t> ptp = Frame(90, 1);
        ptp[12] = 0x88;
        ptp[13] = 0xF7;
        ASSERT_EQ(KelTransmitData(Handle, ptp.data(), 90, nullptr), KEL_SUCCESS);
        KEL_STATUS status = 0;
        EXPECT_EQ(Receive(Handle, &status), ptp);
        uint64_t rx = 0;
        ASSERT_EQ(KelGetTxTimestamp(Handle, &tx), KEL_SUCCESS);
        ASSERT_EQ(KelGetRxTimestamp(Handle, &rx), KEL_SUCCESS);
        EXPECT_GE(stamp(tx), after);
        EXPECT_EQ(rx, tx) << "looped back within the same instant";
        EXPECT_EQ(KelClearTxTimestamp(Handle), NoStamp) << "reading the stamp freed its latch";

        ASSERT_EQ(KelAdjustSystemTime(Handle, 1000000000), KEL_SUCCESS);
        uint64_t adjusted = 0;
        ASSERT_EQ(read(&adjusted), KEL_SUCCESS);
        EXPECT_GE(adjusted, after + 1000000000u);
        EXPECT_LT(adjusted, after + 1001000000u);
        ASSERT_EQ(KelAdjustSystemTime(Handle, -500000), KEL_SUCCESS);
        uint64_t back = 0;
        ASSERT_EQ(read(&back), KEL_SUCCESS);
        EXPECT_LT(back, adjusted);

        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_EQ(DeviceRegister(f.Bus, 0, 0xB614) & 0x10, 0u);
        Release();
    }
}

// The two-traffic-class mode on every family: two classes answered. The SR-IOV parent
// splits its packet buffers, sets the class bits, takes advanced descriptors and makes
// queues 0 and 8 current; a frame of user priority 5 sent on queue 8 comes back on receive
// queue 8, an untagged one on queue 0. Leaving the mode, and entering it on any other
// code, frees the receive rings (queue 1's here) and makes queue 0 current.
TEST_F(GemrixTxRxTest, TwoTrafficClassMode)
{
    StartHost(DiagnosticOsFlags);
    const size_t before = PoolBlocks();
    const auto reg = [&](uint32_t Offset) {
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, Offset, &value), KEL_SUCCESS);
        return value;
    };
    const auto receiveRingFreed = [&](uint32_t Queue) {
        KEL_GEMRIX_RX_QUEUE record{};
        return KelGetRxQueueConfigOnQueue(Handle, Queue, &record) != KEL_SUCCESS || record.Ring == nullptr;
    };
    const auto receiveOn = [&](uint32_t Queue) {
        std::vector<uint8_t> buffer(2048);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t flags = 0;
        const KEL_STATUS status = KelReceiveDataOnQueue(Handle, Queue, buffer.data(), &size, &flags);
        buffer.resize(status == KEL_SUCCESS ? size : 0);
        return buffer;
    };
    for (const Family& f : Families) {
        SCOPED_TRACE(f.Name);
        const bool fespo = f.Bus == FespoBus;
        Bring(f.Bus, 0, true, 0);
        const bool twoQueues = KelGetRxQueueCount(Handle) >= 2;
        if (twoQueues) {
            ASSERT_EQ(KelSetCurrentRxQueue(Handle, 1), KEL_SUCCESS);
            ASSERT_FALSE(receiveRingFreed(1));
        }
        uint32_t classes = 0;
        ASSERT_EQ(KelSetDcbMode(Handle, true, &classes), KEL_SUCCESS);
        EXPECT_EQ(classes, 2u);
        if (fespo) {
            EXPECT_EQ(reg(0x3404) & 0x003F003F, 0x00140014u) << "two 20 KiB transmit halves";
            EXPECT_EQ(reg(0x2404) & 0x007F007F, 0x00200020u) << "two 32 KiB receive halves";
            EXPECT_NE(reg(0x0018) & (1u << 29), 0u);
            EXPECT_NE(reg(0x5818) & 1u, 0u);
            EXPECT_EQ(KelGetTxDescriptorType(Handle), 1u);
            EXPECT_EQ(KelGetRxDescriptorType(Handle), 1u);
            EXPECT_EQ(KelGetCurrentTxQueue(Handle), 8u);
            EXPECT_EQ(KelGetCurrentRxQueue(Handle), 8u);

            const std::vector<uint8_t> untagged = Frame(200, 4);
            std::vector<uint8_t> tagged = Frame(200, 5);
            const uint8_t tag[] = {0x81, 0x00, 0xA0, 0x07};  // priority 5, VLAN 7
            tagged.insert(tagged.begin() + 12, std::begin(tag), std::end(tag));
            ASSERT_EQ(KelTransmitDataOnQueue(Handle, 8, tagged.data(), static_cast<uint32_t>(tagged.size()), nullptr),
                      KEL_SUCCESS);
            ASSERT_EQ(KelTransmitDataOnQueue(Handle, 0, untagged.data(), static_cast<uint32_t>(untagged.size()), nullptr),
                      KEL_SUCCESS);
            EXPECT_EQ(receiveOn(8), tagged);
            EXPECT_EQ(receiveOn(0), untagged);
            EXPECT_TRUE(receiveOn(8).empty());

            classes = 0;
            ASSERT_EQ(KelSetDcbMode(Handle, false, &classes), KEL_SUCCESS);
            EXPECT_EQ(classes, 2u);
            EXPECT_TRUE(receiveRingFreed(8));
        }
        EXPECT_EQ(KelGetCurrentTxQueue(Handle), 0u);
        EXPECT_EQ(KelGetCurrentRxQueue(Handle), 0u);
        if (twoQueues) {
            EXPECT_TRUE(receiveRingFreed(1));
        }
        EXPECT_EQ(KelSetDcbMode(Handle, true, nullptr), 1u);
        Release();
        EXPECT_EQ(PoolBlocks(), before);
    }
}

}  // namespace
}  // namespace gemrix_txrx_test
