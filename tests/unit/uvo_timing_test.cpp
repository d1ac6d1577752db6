// Module 7's timing and device slots on the simulated timing board (devices 0x1592 and
// 0x1593), through the public dispatchers: SMA connectors, the clock unit's DPLL states and
// input names, the GNSS receiver's UBX exchanges, and the alternate RAM's refusals.
#include "adapters/module7/uvo_ptp.h"
#include "adapters/module7/uvo_timing.h"
#include "kel/src/kelapi.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelphy.h"
#include "tests/unit/uvo_txrx_fixture.h"

namespace txrxtest {
namespace {

class UvoTimingTest : public UvoTxRxTest {
protected:
    KEL_ADAPTER_HANDLE Board(uint16_t Device = 0x1593)
    {
        Start({}, Device);
        return OpenPlain(0);
    }
};

TEST_F(UvoTimingTest, SmaConnectorsAreSetAndReadThroughThePinController)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    KEL_SMA_CONFIGURATION sma{9, 9};
    ASSERT_EQ(KelGetSmaConfiguration(handle, &sma), KEL_SUCCESS);
    EXPECT_EQ(sma.Sma1, 0u);
    EXPECT_EQ(sma.Sma2, 0u);
    for (const KEL_SMA_CONFIGURATION& wanted : {KEL_SMA_CONFIGURATION{2, 4}, KEL_SMA_CONFIGURATION{3, 2},
                                                KEL_SMA_CONFIGURATION{1, 3}}) {
        ASSERT_EQ(KelSetSmaConfiguration(handle, wanted), KEL_SUCCESS);
        ASSERT_EQ(KelGetSmaConfiguration(handle, &sma), KEL_SUCCESS);
        EXPECT_EQ(sma.Sma1, wanted.Sma1);
        EXPECT_EQ(sma.Sma2, wanted.Sma2);
    }
    EXPECT_EQ(KelSetSmaConfiguration(handle, KEL_SMA_CONFIGURATION{4, 0}), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelSetSmaConfiguration(handle, KEL_SMA_CONFIGURATION{0, 5}), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelGetSmaConfiguration(handle, &sma), KEL_SUCCESS);
    EXPECT_EQ(sma.Sma1, 1u) << "a refused value leaves the pins as they were";
    EXPECT_EQ(sma.Sma2, 3u);
}

TEST_F(UvoTimingTest, DpllStatusSplitsThePhaseOffset)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    KEL_CGU_DPLL_STATUS status{};
    ASSERT_EQ(KelGetCguDpllStatus(handle, 0, &status), KEL_SUCCESS);
    EXPECT_EQ(status.PhaseOffsetInteger, -2500);
    EXPECT_EQ(status.PhaseOffsetFraction, 0u);
    EXPECT_EQ(status.Mode, 0u);
    EXPECT_EQ(status.ReferencePin, 8);
    EXPECT_EQ(status.DpllState[0], 1) << "locked";
    ASSERT_EQ(KelGetCguDpllStatus(handle, 1, &status), KEL_SUCCESS);
    EXPECT_EQ(status.PhaseOffsetInteger, 1);
    EXPECT_EQ(status.PhaseOffsetFraction, 234u);
    EXPECT_EQ(status.Mode, 1u);
    EXPECT_EQ(status.DpllState[2], 1) << "holdover ready";
    EXPECT_EQ(KelGetCguDpllStatus(handle, 2, &status), 0xC86A0A02u);
    EXPECT_EQ(KelGetCguDpllStatus(handle, 0, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(UvoTimingTest, InputNamesFollowTheBoard)
{
    struct Case {
        uint16_t Device;
        uint32_t Index;
        KEL_STATUS Status;
        const char* Name;
    };
    for (const Case& row : {Case{0x1593, 4, KEL_SUCCESS, "SMA1"}, Case{0x1593, 3, KEL_SUCCESS, "Secrov_0-RCLKB"},
                            Case{0x1593, 8, KEL_INVALID_PARAMETER, ""}, Case{0x1592, 9, KEL_SUCCESS, "OCXO"},
                            Case{0x1592, 10, KEL_INVALID_PARAMETER, ""}, Case{0x159B, 3, KEL_SUCCESS, "Pin 3"}}) {
        SCOPED_TRACE(row.Index);
        KEL_ADAPTER_HANDLE handle = Board(row.Device);
        ASSERT_NE(handle, nullptr);
        char name[32] = "unwritten";
        EXPECT_EQ(KelGetCguInputName(handle, row.Index, sizeof(name), name), row.Status);
        EXPECT_STREQ(name, row.Name);
        StopAll();
    }
}

TEST_F(UvoTimingTest, TheGnssReceiverAnswersItsVersionAndRfBlocks)
{
    KEL_ADAPTER_HANDLE handle = Board(0x1592);
    ASSERT_NE(handle, nullptr);
    bool present = false;
    ASSERT_EQ(KelIsGpsPresent(handle, &present), KEL_SUCCESS);
    EXPECT_TRUE(present);

    uint8_t info[64] = {};
    uint32_t size = 47;
    EXPECT_EQ(KelGpsGetInfo(handle, info, &size), KEL_INVALID_PARAMETER) << "below 48 bytes";
    size = sizeof(info);
    ASSERT_EQ(KelGpsGetInfo(handle, info, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 42u) << "the 40-byte payload and its checksum";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info)), "ROM CORE 3.01 (107888)");

    struct Block {
        uint32_t Status;
        uint32_t Power;
        uint16_t Noise;
    };
    const Block blocks[] = {{2, 1, 85}, {3, 0, 120}};
    for (uint32_t index = 0; index < 2; index++) {
        KEL_GPS_RF_BLOCK_STATE state{};
        uint32_t count = 0;
        ASSERT_EQ(KelGpsGetRfBlockState(handle, index, &state, &count), KEL_SUCCESS);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(state.AntennaStatus, blocks[index].Status);
        EXPECT_EQ(state.AntennaPower, blocks[index].Power);
        EXPECT_EQ(state.Noise, blocks[index].Noise);
    }
    KEL_GPS_RF_BLOCK_STATE state{};
    uint32_t count = 0;
    EXPECT_EQ(KelGpsGetRfBlockState(handle, 2, &state, &count), KEL_INVALID_PARAMETER);

    const uint8_t payload[] = {0x01, 0x02, 0x03};
    const uint64_t frames = Counter("uvo.gnss.frames");
    EXPECT_EQ(KelGpsSendConfig(handle, 0x01, payload, sizeof(payload)), KEL_SUCCESS) << "acknowledged";
    EXPECT_EQ(Counter("uvo.gnss.frames"), frames + 1);
    EXPECT_EQ(Counter("uvo.gnss.bad_checksum"), 0u);
    EXPECT_EQ(KelGpsSendConfig(handle, 0x01, payload, 0), KEL_INVALID_PARAMETER);
}

TEST_F(UvoTimingTest, UbxFramesAreCheckedAndSplitIntoI2cWrites)
{
    const uint8_t poll[] = {0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0x00, 0x00};  // the checksum still to fill
    uint8_t a = 0;
    uint8_t b = 0;
    ASSERT_EQ(_KelUvoCalcUbxMessageChecksum(poll, sizeof(poll), &a, &b), KEL_SUCCESS);
    EXPECT_EQ(a, 0x0E);
    EXPECT_EQ(b, 0x34);
    EXPECT_EQ(_KelUvoCalcUbxMessageChecksum(poll, 0, &a, &b), KEL_INVALID_PARAMETER);

    KEL_ADAPTER_HANDLE handle = Board(0x1592);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(_KelUvoAcquireToolsAq(handle), KEL_SUCCESS);
    for (const auto& [size, writes] : {std::pair{6u, 2u}, std::pair{17u, 4u}, std::pair{2u, 1u}, std::pair{10u, 2u}}) {
        const std::vector<uint8_t> frame(size, 0x55);
        const uint64_t before = Counter("uvo.aq.0x06E3");
        EXPECT_EQ(_KelUvoGpsWriteData(handle, frame.data(), size, false), KEL_SUCCESS);
        EXPECT_EQ(Counter("uvo.aq.0x06E3") - before, writes) << size << " bytes";
    }
    EXPECT_EQ(_KelUvoGpsWriteData(handle, poll, 1, false), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Counter("uvo.gnss.frames"), 0u) << "bytes without a sync pair make no frame";
    _KelUvoReleaseToolsAq(handle);
}

TEST_F(UvoTimingTest, AlternateRamOutsideItsSizeIsReportedAsAFailure)
{
    KEL_ADAPTER_HANDLE handle = Board();
    ASSERT_NE(handle, nullptr);
    uint32_t size = 0;
    ASSERT_EQ(KelGetAltRamSize(handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 2048u);
    ASSERT_EQ(KelWriteAltRam32(handle, 2047, 0xA5A5), KEL_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(KelReadAltRam32(handle, 2047, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xA5A5u);
    EXPECT_EQ(KelReadAltRam32(handle, 2048, &value), KEL_INVALID_PARAMETER) << "refused before the module";
    // A command the firmware refuses is a failure, not a value.
    SetKnobs([](sim::SimUvoPipelineKnobs& K) {
        K.RefuseOpcode = 0x0902;
        K.RefuseCount = 1;
    });
    value = 0x1234;
    EXPECT_EQ(KelReadAltRam32(handle, 5, &value), 0xC86A2040u);
    SetKnobs([](sim::SimUvoPipelineKnobs& K) {
        K.RefuseOpcode = 0x0900;
        K.RefuseCount = 1;
    });
    EXPECT_EQ(KelWriteAltRam32(handle, 5, 1), 0xC86A2041u);
}

TEST_F(UvoTimingTest, SidebandRegistersOpenTheGateAndReachEachDestination)
{
    KEL_ADAPTER_HANDLE handle = Board(0);
    ASSERT_NE(handle, nullptr);
    uint32_t gate = 0;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x2300F0, &gate));
    EXPECT_EQ(gate & 0xFF, 0u) << "closed at first";
    ASSERT_EQ(KelWriteSbCyvraRegister(handle, 0x104448, 2, 0xCAFE), KEL_SUCCESS);
    ASSERT_EQ(KelWriteSbCyvraRegister(handle, 0x104448, 3, 0xBEEF), KEL_SUCCESS);
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), false, 0x2300F0, &gate));
    EXPECT_EQ(gate & 0xFF, 0xFFu) << "the slot opened it";
    uint32_t value = 0;
    ASSERT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xCAFEu);
    ASSERT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 3, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xBEEFu) << "each destination its own registers";
    EXPECT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 16, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Counter("uvo.sideband.messages"), 4u);
}

TEST_F(UvoTimingTest, PhyTimerPortRegistersTravelOverTheSideband)
{
    KEL_ADAPTER_HANDLE handle = Board(0x1590);  // a first-generation MAC: the PHY timers of model 2
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    uvo_ptp_init_phy_model(&hw);
    ASSERT_EQ(hw.ptp.phy_model, 2u) << "the PHY model of this MAC type";
    uint32_t open = 0xFF;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, 0x2300F0, &open));
    ASSERT_EQ(uvo_write_port_phy_reg(&hw, 5, 0x448, 0x12345678, true), 0);
    uint32_t value = 0;
    ASSERT_EQ(KelReadSbCyvraRegister(handle, 0x104448, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x12345678u) << "port 5 offset 0x448: destination 2, address 0x104448";
    ASSERT_EQ(uvo_read_port_phy_reg(&hw, 5, 0x448, &value), 0);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(uvo_read_quad_phy_reg(&hw, 5, 0, &value), -1) << "there is no quad 5";
}

TEST_F(UvoTimingTest, ThePtpSemaphoreIsTakenByReading)
{
    KEL_ADAPTER_HANDLE handle = Board(0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    EXPECT_TRUE(uvo_ptp_lock(&hw));
    EXPECT_FALSE(uvo_ptp_lock(&hw)) << "held until given back";
    uvo_ptp_unlock(&hw);
    EXPECT_TRUE(uvo_ptp_lock(&hw));
    uvo_ptp_unlock(&hw);
}

TEST_F(UvoTimingTest, TheSourceTimerTakesTimeAdjustmentAndIncrement)
{
    KEL_ADAPTER_HANDLE handle = Board(0);
    ASSERT_NE(handle, nullptr);
    uvo_hw& hw = Hw(handle);
    uvo_ptp_init_phy_model(&hw);
    uint32_t open = 0xFF;
    ASSERT_TRUE(sim::UvoAccessRegister(Session(), Function(0), true, 0x2300F0, &open));
    const uint32_t t = 0;  // the timer this function owns
    auto readTime = [&] {
        EXPECT_EQ(uvo_ptp_tmr_cmd(&hw, UVO_PTP_READ_TIME, true), 0);
        return uint64_t{uvo_rd32(&hw, 0x888F0 + 4 * t)} << 32 | uvo_rd32(&hw, 0x888E8 + 4 * t);
    };
    constexpr uint64_t start = 0x123456789ull;
    ASSERT_EQ(uvo_ptp_init_time(&hw, start, true), 0);
    EXPECT_EQ(readTime(), start) << "a timer without increment stands still";
    ASSERT_EQ(uvo_ptp_adj_clock(&hw, -1000, true), 0);
    EXPECT_EQ(readTime(), start - 1000);
    ASSERT_EQ(uvo_ptp_write_incval(&hw, uint64_t{1} << 32, true), 0);  // one nanosecond per nanosecond
    KelDelayMilliseconds(5);
    const uint64_t later = readTime();
    EXPECT_GE(later, start - 1000 + 5000000);
    EXPECT_LT(later, start - 1000 + 1000000000);
    EXPECT_GE(Counter("uvo.ptp.commands"), 4u);
}

}  // namespace
}  // namespace txrxtest
