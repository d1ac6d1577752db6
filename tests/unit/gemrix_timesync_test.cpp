// Module 0's time-stamp checks on the simulated adapters, through the public dispatchers:
// the check of both latches after a PTP frame through the MAC loopback with the frame's
// sequence identifier, the missing transmit stamps the SerDes fespo lets pass, the
// increment adjustment in both generations' forms, and the target-time re-arm that keeps
// the SDP square wave on the period's boundaries.
#include <gtest/gtest.h>

#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "sim/gemra/gemra_hardware_lan.h"
#include "sim/gemra/gemra_hardware_timesync.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_timesync_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JarkoBus = 0x1B;
constexpr KEL_STATUS StampMissing = 0xC86A202F;
constexpr uint32_t TimesyncMode = 0x10000;
constexpr uint32_t Target0Enable = 1u << 0;
constexpr uint32_t ClockStopped = 1u << 31;
constexpr uint32_t Sdp0High = 1u << 18;
constexpr uint32_t TargetLow = 0xB644;
constexpr uint32_t TargetHigh = 0xB648;

class GemrixTimesyncTest : public GemrixHostTest {
protected:
    // The port started for transmit/receive with advanced descriptors, frames looped back
    // at the MAC, time stamping on.
    void BringStamping(uint8_t Bus)
    {
        ASSERT_EQ(Initialize(Bus, 0, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, 1), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        uint32_t control = 0;
        ASSERT_EQ(KelReadMacRegister32(Handle, sim::GEMRA_RCTL, &control), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, sim::GEMRA_RCTL, control | 1u << sim::GEMRA_RCTL_LOOPBACK_SHIFT),
                  KEL_SUCCESS);
        Handle->OffloadCapabilities |= TimesyncMode;
        ASSERT_EQ(KelSetOffloadMode(Handle, TimesyncMode), KEL_SUCCESS);
    }
    // A PTP frame with Sequence (low byte first, as the test frames carry it), sent and
    // taken back off the loopback.
    void LoopPtpFrame(uint16_t Sequence)
    {
        std::vector<uint8_t> frame(90, 0x5A);
        std::fill_n(frame.begin(), 6, 0xFF);
        frame[12] = sim::GEMRA_PTP_ETHERTYPE >> 8;
        frame[13] = sim::GEMRA_PTP_ETHERTYPE & 0xFF;
        frame[sim::GEMRA_PTP_SEQUENCE_AT] = static_cast<uint8_t>(Sequence);
        frame[sim::GEMRA_PTP_SEQUENCE_AT + 1] = static_cast<uint8_t>(Sequence >> 8);
        ASSERT_EQ(KelTransmitData(Handle, frame.data(), static_cast<uint32_t>(frame.size()), nullptr), KEL_SUCCESS);
        std::vector<uint8_t> buffer(2048);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t flags = 0;
        ASSERT_EQ(KelReceiveData(Handle, buffer.data(), &size, &flags), KEL_SUCCESS);
        ASSERT_EQ(size, frame.size());
    }
    uint32_t Reg(uint32_t Offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(KelReadMacRegister32(Handle, Offset, &value), KEL_SUCCESS);
        return value;
    }
    void SetReg(uint32_t Offset, uint32_t Value) { ASSERT_EQ(KelWriteMacRegister32(Handle, Offset, Value), KEL_SUCCESS); }
    // The system time stopped at Time, so the re-arm sees one instant.
    void StopClockAt(uint64_t Time)
    {
        SetReg(sim::GEMRA_TSAUXC, Reg(sim::GEMRA_TSAUXC) | ClockStopped);
        SetReg(sim::GEMRA_SYSTIML, static_cast<uint32_t>(Time));
        SetReg(sim::GEMRA_SYSTIMH, static_cast<uint32_t>(Time >> 32));
    }
    uint64_t Target() { return uint64_t{Reg(TargetHigh)} << 32 | Reg(TargetLow); }
};

// By family: no stamp fails the check, a looped PTP frame passes it once (the check reads
// both stamps, which frees the latches), and the receive latch keeps the frame's sequence
// identifier where the family offers it (not on jarko).
TEST_F(GemrixTimesyncTest, ChecksBothLatchesAfterAPtpFrame)
{
    struct Case {
        const char* Name;
        uint8_t Bus;
        bool SequenceId;
    };
    StartHost(DiagnosticOsFlags);
    for (const Case& c : {Case{"fespo", FespoBus, true}, Case{"fetru", FetruBus, true}, Case{"kavro", KavroBus, true},
                          Case{"jarko", JarkoBus, false}}) {
        SCOPED_TRACE(c.Name);
        BringStamping(c.Bus);
        EXPECT_EQ(KelCheckTimestamps(Handle), StampMissing);
        LoopPtpFrame(0x1234);
        uint16_t sequence = 0;
        EXPECT_EQ(KelGetRxTimestampSequenceId(Handle, &sequence), c.SequenceId ? KEL_SUCCESS : KEL_STATUS_NOT_IMPLEMENTED);
        if (c.SequenceId) {
            EXPECT_EQ(sequence, 0x1234);
        }
        EXPECT_EQ(KelCheckTimestamps(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelCheckTimestamps(Handle), StampMissing) << "the check freed both latches";

        // A received stamp alone is not enough.
        LoopPtpFrame(7);
        ASSERT_EQ(KelClearTxTimestamp(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelCheckTimestamps(Handle), StampMissing);
        Release();
    }
}

// The SerDes fespo lets a missing transmit stamp pass 99 times in a row and fails the
// 100th; a full check in between starts the count again.
TEST_F(GemrixTimesyncTest, SerdesFespoToleratesNinetyNineMissingTransmitStamps)
{
    StartHost(DiagnosticOsFlags);
    BringStamping(FespoBus);
    // Only the media decides; the simulated fespo is a copper port.
    _KelGemrixGetInterface(Handle)->Hardware.phy.media_type = gemra_media_type_internal_serdes;
    EXPECT_EQ(KelCheckTimestamps(Handle), StampMissing);  // nothing latched: the count starts at 0
    const auto receivedOnly = [&]() {
        LoopPtpFrame(1);
        EXPECT_EQ(KelClearTxTimestamp(Handle), KEL_SUCCESS);
        return KelCheckTimestamps(Handle);
    };
    for (int check = 1; check < 99; check++) {
        ASSERT_EQ(receivedOnly(), KEL_SUCCESS) << check;
    }
    LoopPtpFrame(2);
    EXPECT_EQ(KelCheckTimestamps(Handle), KEL_SUCCESS) << "both stamps: the count starts again";
    for (int check = 1; check < 100; check++) {
        ASSERT_EQ(receivedOnly(), KEL_SUCCESS) << check;
    }
    EXPECT_EQ(receivedOnly(), StampMissing) << "the 100th in a row";
}

// The increment adjustment: the older form scales the 24-bit increment by Change /
// Divisor within 1 ... 0xFFFFFF and keeps the period bit; fetru's form adds
// (Change << 35) / Divisor to a sign-and-magnitude value. A zero divisor changes nothing,
// and answers 1 in fetru's form.
TEST_F(GemrixTimesyncTest, AdjustsTheIncrementInEachForm)
{
    struct Case {
        uint8_t Bus;
        uint32_t Before;
        uint64_t Divisor;
        int64_t Change;
        KEL_STATUS Status;
        uint32_t After;
    };
    const Case cases[] = {
        {FespoBus, 0x01000010, 1000, 100, KEL_SUCCESS, 0x01000011},
        {FespoBus, 0x01000010, 1000, -500, KEL_SUCCESS, 0x01000008},
        {FespoBus, 0x01000010, 1000, -2000, KEL_SUCCESS, 0x01000001},
        {FespoBus, 0x01FFFFF0, 1000, 1000, KEL_SUCCESS, 0x01FFFFFF},
        {FespoBus, 0x01000010, 0, 100, KEL_SUCCESS, 0x01000010},
        {FetruBus, 0, 1000000000, 1000, KEL_SUCCESS, 34359},
        {FetruBus, 0, 1000000000, -1000, KEL_SUCCESS, 0x80000000u | 34359},
        {FetruBus, 0x80000000u | 34359, 1000000000, 2000, KEL_SUCCESS, 34360},
        {JarkoBus, 100, 0, 1000, KEL_INVALID_PARAMETER, 100},
    };
    StartHost(DiagnosticOsFlags);
    uint8_t open = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bus " << int{c.Bus} << " change " << c.Change);
        if (open != c.Bus) {
            ASSERT_EQ(Initialize(c.Bus, 0, FullInit), KEL_SUCCESS);
            open = c.Bus;
        }
        SetReg(sim::GEMRA_TIMINCA, c.Before);
        EXPECT_EQ(KelAdjustTimeIncrement(Handle, c.Divisor, static_cast<uint64_t>(c.Change)), c.Status);
        EXPECT_EQ(Reg(sim::GEMRA_TIMINCA), c.After);
    }
}

// The re-arm: no stored period answers 1; a target within one period is left alone; else
// the next boundary is armed only when the SDP 0 level fits its parity (even boundary:
// low, odd: high).
TEST_F(GemrixTimesyncTest, RearmsTheTargetOnTheBoundaryThatFitsThePin)
{
    constexpr uint64_t Millisecond = 1000000;
    StartHost(DiagnosticOsFlags);
    BringStamping(FetruBus);
    KEL_SDP_CONFIGURATION& sdp = Handle->Configuration.SdpClockOutput;
    sdp.Period = {0, 0, 0};
    EXPECT_EQ(KelPrintTimesyncState(Handle), KEL_INVALID_PARAMETER);

    sdp.Period = {1, 2, 0};  // 1 ms
    SetReg(0, Reg(0) & ~Sdp0High);
    StopClockAt(3 * Millisecond + Millisecond / 2);
    ASSERT_EQ(KelPrintTimesyncState(Handle), KEL_SUCCESS);
    EXPECT_EQ(Target(), 4 * Millisecond) << "boundary 4 is even and the pin low";
    EXPECT_NE(Reg(sim::GEMRA_TSAUXC) & Target0Enable, 0u);

    constexpr uint64_t Kept = 4 * Millisecond + Millisecond / 10;
    StopClockAt(3 * Millisecond + Millisecond / 4);
    SetReg(TargetLow, static_cast<uint32_t>(Kept));
    ASSERT_EQ(KelPrintTimesyncState(Handle), KEL_SUCCESS);
    EXPECT_EQ(Target(), Kept) << "within one period: left alone";

    StopClockAt(4 * Millisecond + Millisecond / 5);
    ASSERT_EQ(KelPrintTimesyncState(Handle), KEL_SUCCESS);
    EXPECT_EQ(Target(), Kept) << "passed, but boundary 5 is odd and the pin low: not armed";
    SetReg(0, Reg(0) | Sdp0High);
    ASSERT_EQ(KelPrintTimesyncState(Handle), KEL_SUCCESS);
    EXPECT_EQ(Target(), 5 * Millisecond);
}

}  // namespace
}  // namespace gemrix_timesync_test
