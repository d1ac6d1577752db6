// Module 5's offload modes, receive-side scaling, UDP tunnels and time-sync registers on
// the simulated adapter initialised for transmit/receive: what each switch writes to the
// device and which firmware commands it sends.
#include <gtest/gtest.h>

#include <cstdint>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_offload.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace {

constexpr uint32_t TimeSync = 0x00010000;
constexpr uint32_t Rss = 0x01000000;
constexpr uint16_t RxCtlWrite = 0x0207;
constexpr uint32_t HashLow = 0x245900;
constexpr uint32_t HashHigh = 0x245980;
constexpr uint32_t RssControl = 0x1C0AC0;
constexpr uint32_t Lut = 0x240000;
constexpr uint32_t Key = 0x244800;

class QorvOffloadTest : public qorvtest::QorvTxRxTest {
protected:
    qorvtest::CommandLog Log;
};

TEST_F(QorvOffloadTest, OneCallAddingRssAndRemovingTimeSyncSwitchesEachOnce)
{
    Bring();
    ASSERT_EQ(KelSetOffloadMode(Handle, TimeSync), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4200) & 0x80000000, 0x80000000u);
    EXPECT_EQ(DeviceRegister(0x85020) & 0x80000000, 0x80000000u);
    Log.Commands.clear();
    ASSERT_EQ(KelSetOffloadMode(Handle, Rss), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4200) & 0x80000000, 0u) << "time sync off";
    EXPECT_EQ(DeviceRegister(0x85020) & 0x80000000, 0u);
    const auto writes = Log.Sent(RxCtlWrite);
    ASSERT_EQ(writes.size(), 2u) << "RSS set up once, never turned off";
    EXPECT_EQ(writes[0].U32(20), HashLow);
    EXPECT_EQ(writes[0].U32(28), 0x80000000u);
    EXPECT_EQ(writes[1].U32(28), 0x7A1Eu);
    EXPECT_EQ(DeviceRegister(HashHigh), 0x7A1Eu);

    ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(HashLow), 0u);
    EXPECT_EQ(DeviceRegister(HashHigh), 0u);
}

TEST_F(QorvOffloadTest, RssTablesByTheDevicesSize)
{
    struct Case {
        uint32_t Size, LargeBit, LastRegister;
    };
    for (const Case c : {Case{128, 0, 31}, Case{512, 1u << 16, 127}}) {
        Bring([&](sim::SimQorvDescription& Board) { Board.RssTableSize = c.Size; });
        SetDeviceRegister(RssControl, 1u << 16 | 0x5);
        uint32_t queues = 0, size = 0;
        ASSERT_EQ(KelGetRssHwSpecs(Handle, &queues, &size), KEL_SUCCESS);
        EXPECT_EQ(queues, 8u);
        EXPECT_EQ(size, c.Size);
        ASSERT_EQ(KelSetupRss(Handle, true), KEL_SUCCESS) << c.Size;
        EXPECT_EQ(DeviceRegister(RssControl), c.LargeBit | 0x5) << c.Size;
        EXPECT_EQ(DeviceRegister(Lut + 0x80 * c.LastRegister), 0x07060504u) << "entries n & 7";
        EXPECT_EQ(DeviceRegister(Lut + 0x80 * (c.LastRegister + 1)), 0u) << "no register past the table";
        EXPECT_EQ(KelGetRssRedirectionEntry(Handle, 13), 5u);
        EXPECT_EQ(DeviceRegister(Key), 0xDA565A6Du) << "the key's first bytes";
        EXPECT_EQ(DeviceRegister(Key + 0x80 * 9), 0xFA01ACBEu) << "its last";
        EXPECT_EQ(DeviceRegister(Key + 0x80 * 10), 0u) << "twelve zero bytes follow";
        EXPECT_EQ(DeviceRegister(Key + 0x80 * 12), 0u);
        EXPECT_EQ(Context().module.main_vsi.info[62] | Context().module.main_vsi.info[63] << 8, 0x0600)
            << "eight queues from 0";
        StopOs();
    }
}

TEST_F(QorvOffloadTest, TunnelFailuresAndAnUnsupportedFcoeSwitchOff)
{
    Bring();
    uint8_t index = 0;
    EXPECT_EQ(KelAddUdpTunnel(Handle, 4789, 0, &index), KEL_STATUS_QORV_TUNNEL_FAILED) << "no tunnels on this firmware";
    EXPECT_EQ(KelDelUdpTunnel(Handle, 0), KEL_STATUS_QORV_TUNNEL_FAILED);
    SetDeviceRegister(HashHigh, 0x7A3E);
    EXPECT_EQ(KelEnableRxFcoeFiltering(Handle, false), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(DeviceRegister(HashHigh), 0x7A0Eu);
}

// ---- time synchronisation ----

TEST_F(QorvOffloadTest, ClockAdjustmentsByTheirSize)
{
    Bring();
    SetDeviceRegister(0x1E4280, 0x1234);
    ASSERT_EQ(KelAdjustSystemTime(Handle, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4280), 0x1234u) << "nothing written";
    ASSERT_EQ(KelAdjustSystemTime(Handle, -5), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4280), 0x80000005u);
    SetDeviceRegister(0x1E4100, 0x10);
    SetDeviceRegister(0x1E4120, 0x1);
    ASSERT_EQ(KelAdjustSystemTime(Handle, int64_t{1} << 31), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4280), 0x80000005u) << "the adjustment register is not used";
    uint64_t time = 0;
    ASSERT_EQ(KelGetSystemTime(Handle, &time), KEL_SUCCESS);
    EXPECT_EQ(time, 0x180000010u);
}

TEST_F(QorvOffloadTest, IncrementIsClampedToOneAndAHalfNominal)
{
    Bring();
    SetDeviceRegister(0x1E4040, 0x1000);
    SetDeviceRegister(0x1E4060, 0);
    ASSERT_EQ(KelAdjustTimeIncrement(Handle, 0, 5), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0x1000u) << "a zero divisor changes nothing";
    ASSERT_EQ(KelAdjustTimeIncrement(Handle, 2, 0x200), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0x1100u);
    ASSERT_EQ(KelAdjustTimeIncrement(Handle, 1, 0x10000), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(0x1E4040), 0x1800u);
    EXPECT_EQ(DeviceRegister(0x1E4060), 0u);
}

TEST_F(QorvOffloadTest, TimestampsFromTheirSlots)
{
    Bring();
    uint64_t stamp = 1;
    EXPECT_EQ(KelGetTxTimestamp(Handle, &stamp), KEL_STATUS_QORV_NO_TIMESTAMP);
    EXPECT_EQ(stamp, 0u);
    EXPECT_EQ(KelGetRxTimestamp(Handle, &stamp), KEL_STATUS_QORV_NO_TIMESTAMP);
    SetDeviceRegister(0x1E4220, 0x10);
    SetDeviceRegister(0x1E41C0, 0x22);
    SetDeviceRegister(0x1E41E0, 0x1);
    ASSERT_EQ(KelGetTxTimestamp(Handle, &stamp), KEL_SUCCESS);
    EXPECT_EQ(stamp, 0x100000022u);
    SetDeviceRegister(0x85140, 0x5);
    SetDeviceRegister(0x850C0, 0x11);
    SetDeviceRegister(0x850C0 + 64, 0x33);
    SetDeviceRegister(0x85040 + 64, 0x2);
    SetDeviceRegister(0x850C0 + 32, 0x99);  // slot 1 is not marked
    ASSERT_EQ(KelGetRxTimestamp(Handle, &stamp), KEL_SUCCESS);
    EXPECT_EQ(stamp, 0x200000033u) << "the last marked slot";
}

}  // namespace
