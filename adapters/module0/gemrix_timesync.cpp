// Module 0's time synchronisation: the system time read low half first, the stamp latches
// (a clear valid bit answers 0xC86A2030), adjustments of the time and of its increment in
// each generation's form, the clock increment from the stored period, and the set-up that
// enables or disables stamping, the SDP clock output and the PTP ether-type filter; the
// check that the last PTP frame was stamped both ways, and the target-time re-arm that
// keeps the SDP square wave going. The adapter's SDP record holds the pin selector (Mode), the clock period (Period) and the
// drive-the-pin flag (Value).
#include "adapters/module0/gemrix_timesync.h"

#include <cstring>
#include <cstdint>
#include <initializer_list>

#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr uint32_t REG_SYSTIML = 0xB600;
constexpr uint32_t REG_SYSTIMH = 0xB604;
constexpr uint32_t REG_SYSTIM_RESIDUE = 0xB6F8;
// Two layouts share this register. The older form has a period in the top byte and a 24-bit
// increment below it; the fetru form has a sign in bit 31 and a magnitude in the rest.
constexpr uint32_t REG_TIMINCA = 0xB608;
constexpr uint32_t REG_TIMADJL = 0xB60C;
constexpr uint32_t REG_TIMADJH = 0xB610;
constexpr uint32_t REG_TXCTL = 0xB614;
constexpr uint32_t REG_TXSTMPL = 0xB618;
constexpr uint32_t REG_TXSTMPH = 0xB61C;
constexpr uint32_t REG_RXCTL = 0xB620;
constexpr uint32_t REG_RXSTMPL = 0xB624;
constexpr uint32_t REG_RXSTMPH = 0xB628;
constexpr uint32_t REG_RXSEQID = 0xB630;
constexpr uint32_t REG_RXMTRL = 0xB634;
constexpr uint32_t REG_TSAUXC = 0xB640;
constexpr uint32_t REG_TRGTTIML0 = 0xB644;
constexpr uint32_t REG_TRGTTIMH0 = 0xB648;
constexpr uint32_t REG_TSSDP = 0x003C;
constexpr uint32_t REG_ETQF0 = 0x5CB0;
constexpr uint32_t REG_SDP_SELECT = 0x5F50;
// Bit 0 of both the transmit and the receive control register: a stamp is latched.
constexpr uint32_t VALID = 1u << 0;
constexpr uint32_t ENABLE = 1u << 4;
// Set by _KelGemrixSetSystemTime while it writes the two halves, and cleared by the SDP set-up.
constexpr uint32_t TSAUXC_STOP = 1u << 31;
constexpr uint32_t TSAUXC_TARGET0_ENABLE = 1u << 0;
constexpr uint32_t REG_CTRL = 0x0000;
constexpr uint32_t CTRL_SDP0_LEVEL = 1u << 18;
constexpr uint32_t MASK_TIMESYNC = 0x100000;
constexpr uint32_t TOLERATED_TX_MISSES = 100;  // in a row, on the SerDes fespo
// The adjustment registers and the fetru increment take sign and magnitude, not two's complement;
// this bit is the sign.
constexpr uint32_t SUBTRACT = 1u << 31;
constexpr uint32_t INCREMENT_PERIOD_ONE = 0x01000000;
constexpr uint32_t INCREMENT_MASK = 0xFFFFFF;
constexpr uint32_t SDP_DRIVE = 0x100;
// The low 16 bits are 0x88F7, the ether type of PTP over Ethernet.
constexpr uint32_t ETQF_PTP = 0xC40088F7;
constexpr uint32_t RXMTRL_PTP = 0x88F7;
constexpr uint32_t RXMTRL_PTP_V2 = 0x010088F7;
// Steps up to this size go through the adjustment register. At 999999900 it stays below 2^30, so
// JARKO_ADJUST_MASK cuts nothing off a step that is let through.
constexpr int64_t JARKO_STEP_LIMIT = 999999900;
constexpr uint32_t JARKO_ADJUST_MASK = 0x3FFFFFFF;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return _KelGemrixRead(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { _KelGemrixWrite(Handle, Offset, Value); }

// FESPO_VF itself has no unit here: it is not among the named codes and is not greater than
// itself.
bool HasUnit(uint64_t Code)
{
    return Code == KEL_GEMRIX_MAC_DASOL || Code == KEL_GEMRIX_MAC_VELDA_C || Code == KEL_GEMRIX_MAC_FESPO ||
           Code > KEL_GEMRIX_MAC_FESPO_VF;
}

// The low half is read in a statement of its own, because C++ does not fix the order of two reads
// inside one expression.
uint64_t ReadPair(KEL_ADAPTER_HANDLE Handle, uint32_t Low, uint32_t High)
{
    const uint32_t low = Read(Handle, Low);
    return uint64_t{Read(Handle, High)} << 32 | low;
}

// Without a valid bit the stamp is set to 0 and the latch registers are left unread. The high half
// is taken from Low + 4, so a stamp's two registers have to be neighbours.
KEL_STATUS ReadStamp(KEL_ADAPTER_HANDLE Handle, uint32_t Control, uint32_t Low, uint64_t* Stamp)
{
    if ((Read(Handle, Control) & VALID) == 0) {
        *Stamp = 0;
        return KEL_STATUS_GEMRIX_NO_TIMESTAMP;
    }
    *Stamp = ReadPair(Handle, Low, Low + 4);
    return KEL_SUCCESS;
}

// Clearing is done by reading the latch and dropping the value. With nothing latched the answer is
// KEL_STATUS_GEMRIX_NO_TIMESTAMP, which a caller may see as already clear.
KEL_STATUS ClearStamp(KEL_ADAPTER_HANDLE Handle, uint32_t Control, uint32_t Low)
{
    uint64_t stamp = 0;
    return ReadStamp(Handle, Control, Low, &stamp);
}

// The time is written as two registers, so the stop bit is set around the writes. The auxiliary
// register is restored to what was read at the start, so a clock that was stopped before stays
// stopped.
void _KelGemrixSetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t Time)
{
    const uint32_t aux = Read(Handle, REG_TSAUXC);
    Write(Handle, REG_TSAUXC, aux | TSAUXC_STOP);
    Write(Handle, REG_SYSTIML, static_cast<uint32_t>(Time));
    Write(Handle, REG_SYSTIMH, static_cast<uint32_t>(Time >> 32));
    Write(Handle, REG_TSAUXC, aux);
}

// Returned by reference, so the period that the clock set-up puts here stays in the adapter's
// configuration.
KEL_SDP_CONFIGURATION& SdpOf(KEL_ADAPTER_HANDLE Handle) { return Handle->Configuration.SdpClockOutput; }

// Target time 0 is wiped along with the pin setting, and only the stop bit is taken out of the
// auxiliary register. Arming the target is left to _KelGemrixPrintTimesyncState.
void _KelGemrixSetupTimesyncSdp(KEL_ADAPTER_HANDLE Handle, bool Drive)
{
    Write(Handle, REG_TSSDP, Drive ? SDP_DRIVE : 0);
    Write(Handle, REG_TRGTTIML0, 0);
    Write(Handle, REG_TRGTTIMH0, 0);
    Write(Handle, REG_TSAUXC, Read(Handle, REG_TSAUXC) & ~TSAUXC_STOP);
}

// Consecutive missing transmit stamps let pass on the SerDes fespo: one count for the
// whole process, as every adapter's check shares it.
uint32_t ToleratedTxMisses = 0;

// The context may be null here, and then no miss is tolerated.
bool ToleratesTxMiss(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return Handle->MacType == KEL_GEMRIX_MAC_FESPO && context != nullptr &&
           context->Hardware.phy.media_type == gemra_media_type_internal_serdes;
}

// A stamp as the check reads it: high half first.
void ReadStampHalves(KEL_ADAPTER_HANDLE Handle, uint32_t Low, uint32_t* LowValue, uint32_t* HighValue)
{
    *HighValue = Read(Handle, Low + 4);
    *LowValue = Read(Handle, Low);
}

// The stored clock period in nanoseconds (its exponent counts powers of 1000); 0 when none
// is stored, the largest value where it would not fit.
uint64_t PeriodNanoseconds(const KEL_SCALED_VALUE& Period)
{
    // A period of {16, 2} becomes 16 x 1000 x 1000 = 16000000. Negative exponents divide and drop
    // the remainder, so {1500, -1} gives 1 and {1, -1} gives 0, which the caller takes as no
    // period.
    uint64_t value = Period.Mantissa;
    // The test for 0 ends the loop at once for an empty period, whatever its exponent.
    for (int32_t step = 0; step < Period.Exponent && value != 0; step++) {
        // Tested before the multiplication, as a wrapped product would look like a valid short
        // period.
        if (value > UINT64_MAX / 1000) {
            return UINT64_MAX;
        }
        value *= 1000;
    }
    for (int32_t step = 0; step > Period.Exponent; step--) {
        value /= 1000;
    }
    return value;
}

}  // namespace

KEL_STATUS _KelGemrixGetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t* Time)
{
    // The residue is read ahead of the two halves and its value dropped; codes up to FESPO_VF go
    // without this read.
    if (Handle->MacType > KEL_GEMRIX_MAC_FESPO_VF) {
        Read(Handle, REG_SYSTIM_RESIDUE);
    }
    *Time = ReadPair(Handle, REG_SYSTIML, REG_SYSTIMH);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetTxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp)
{
    return ReadStamp(Handle, REG_TXCTL, REG_TXSTMPL, Timestamp);
}

KEL_STATUS _KelGemrixGetRxTimestamp(KEL_ADAPTER_HANDLE Handle, uint64_t* Timestamp)
{
    return ReadStamp(Handle, REG_RXCTL, REG_RXSTMPL, Timestamp);
}

KEL_STATUS _KelGemrixClearTxTimestamp(KEL_ADAPTER_HANDLE Handle) { return ClearStamp(Handle, REG_TXCTL, REG_TXSTMPL); }
KEL_STATUS _KelGemrixClearRxTimestamp(KEL_ADAPTER_HANDLE Handle) { return ClearStamp(Handle, REG_RXCTL, REG_RXSTMPL); }

// Sends the change as a magnitude over two registers with the sign in bit 31 of the high one: -5
// writes 5 to the low register and 0x80000000 to the high one.
KEL_STATUS _KelGemrixAdjustSystemTime(KEL_ADAPTER_HANDLE Handle, int64_t Nanoseconds)
{
    // Negated as an unsigned number, because negating the smallest signed value would overflow.
    const uint64_t magnitude = Nanoseconds < 0 ? 0 - static_cast<uint64_t>(Nanoseconds) : static_cast<uint64_t>(Nanoseconds);
    Write(Handle, REG_TIMADJL, static_cast<uint32_t>(magnitude));
    // Bit 31 of the magnitude is masked out first, so that only the sign of Nanoseconds can set
    // it.
    Write(Handle, REG_TIMADJH, (static_cast<uint32_t>(magnitude >> 32) & ~SUBTRACT) | (Nanoseconds < 0 ? SUBTRACT : 0));
    return KEL_SUCCESS;
}

// Small steps are given to the device as one signed adjustment. Larger ones do not fit that
// register, so the time is read, changed and written back as a whole.
KEL_STATUS _KelGemrixAdjustSystemTimeJarko(KEL_ADAPTER_HANDLE Handle, int64_t Nanoseconds)
{
    const uint64_t magnitude = Nanoseconds < 0 ? 0 - static_cast<uint64_t>(Nanoseconds) : static_cast<uint64_t>(Nanoseconds);
    if (magnitude > static_cast<uint64_t>(JARKO_STEP_LIMIT)) {
        uint64_t now = 0;
        _KelGemrixGetSystemTime(Handle, &now);
        // The cast makes a negative step wrap modulo 2^64, which subtracts: 5000000000 with a step
        // of -2000000000 gives 3000000000.
        _KelGemrixSetSystemTime(Handle, now + static_cast<uint64_t>(Nanoseconds));
        return KEL_SUCCESS;
    }
    if (Nanoseconds != 0) {
        // Sign and magnitude share one register here: -250 is written as 0x800000FA. A step of 0
        // writes nothing.
        Write(Handle, REG_TIMADJL, (static_cast<uint32_t>(magnitude) & JARKO_ADJUST_MASK) | (Nanoseconds < 0 ? SUBTRACT : 0));
    }
    return KEL_SUCCESS;
}

// Scales the stored increment in integer arithmetic. With an increment of 8000000, a Period of
// 1000000 and a Delta of 10 the change is 80 and 8000080 is written; a Delta of -10 gives 7999920.
// A Period of 0 is accepted and changes nothing, unlike in the fetru form, which refuses it.
KEL_STATUS _KelGemrixAdjustTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Period, uint64_t Delta)
{
    if (Period == 0) {
        return KEL_SUCCESS;
    }
    const int64_t delta = static_cast<int64_t>(Delta);
    const uint64_t magnitude = delta < 0 ? 0 - Delta : Delta;
    const int64_t increment = Read(Handle, REG_TIMINCA) & INCREMENT_MASK;
    // Multiplied before divided, since Delta / Period alone would mostly round to 0. The increment
    // has 24 bits, so the product fits as long as the magnitude stays below 2^40.
    const int64_t change = static_cast<int64_t>(static_cast<uint64_t>(increment) * magnitude / Period);
    int64_t adjusted = delta < 0 ? increment - change : increment + change;
    // The lower bound keeps the increment from reaching 0, which would stop the time; the upper
    // one keeps it out of the period byte above it.
    adjusted = adjusted < 1 ? 1 : adjusted > INCREMENT_MASK ? INCREMENT_MASK : adjusted;
    Write(Handle, REG_TIMINCA, static_cast<uint32_t>(adjusted) | INCREMENT_PERIOD_ONE);
    return KEL_SUCCESS;
}

// The change is Delta x 2^35 / Period, added to what the register already holds, so successive
// calls build on each other. From 0, a Delta of 1 over a Period of 1000000 gives 34359. The shift
// leaves room for a Delta magnitude below 2^28 only.
KEL_STATUS _KelGemrixAdjustTimeIncrementFetru(KEL_ADAPTER_HANDLE Handle, uint64_t Period, uint64_t Delta)
{
    if (Period == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t stored = Read(Handle, REG_TIMINCA);
    // Turns the register's sign and magnitude into a signed number, so the sum may cross zero; the
    // write below turns it back.
    const int64_t current = (stored & SUBTRACT) != 0 ? -static_cast<int64_t>(stored & ~SUBTRACT) : stored;
    const int64_t adjusted = current + static_cast<int64_t>(Delta << 35) / static_cast<int64_t>(Period);
    Write(Handle, REG_TIMINCA,
          adjusted < 0 ? static_cast<uint32_t>(-adjusted) | SUBTRACT : static_cast<uint32_t>(adjusted));
    return KEL_SUCCESS;
}

// The increment is the reference of {16, 2} divided by the period asked for. Brought to a common
// exponent of 0, a period of {1, 0} gives 16000000 and {2, 0} gives 8000000, both within 24 bits.
KEL_STATUS _KelGemrixSetTimesyncClock(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Exponent)
{
    KEL_SCALED_VALUE asked{Value, Exponent, 0};
    KEL_SCALED_VALUE reference{16, 2, 0};
    KelNormalizeScaledValues(&asked, &reference);
    // Only mantissas are compared, which relies on the normalisation leaving both values on one
    // scale. The test for 0 guards the division.
    if (asked.Mantissa != 0 && reference.Mantissa >= asked.Mantissa) {
        Write(Handle, REG_TIMINCA, static_cast<uint32_t>(reference.Mantissa / asked.Mantissa) | INCREMENT_PERIOD_ONE);
    } else {
        // A period of 0 or one above the reference cannot be expressed, so the reference replaces
        // the stored period and the increment becomes 1. Later readers of the record see the
        // replaced value.
        SdpOf(Handle).Period = reference;
        Write(Handle, REG_TIMINCA, INCREMENT_PERIOD_ONE | 1);
    }
    return KEL_SUCCESS;
}

// This form has a single period, {1, 2}. If another is asked for, the stored one is replaced by it
// and the call still succeeds. The increment register is set to 0, the point from which
// _KelGemrixAdjustTimeIncrementFetru then counts its corrections.
KEL_STATUS _KelGemrixSetTimesyncClockFetru(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Exponent)
{
    KEL_SCALED_VALUE asked{Value, Exponent, 0};
    KEL_SCALED_VALUE reference{1, 2, 0};
    KelNormalizeScaledValues(&asked, &reference);
    if (reference.Mantissa != asked.Mantissa) {
        SdpOf(Handle).Period = reference;
    }
    Write(Handle, REG_TIMINCA, 0);
    return KEL_SUCCESS;
}

void _KelGemrixInitSdpDefaults(KEL_ADAPTER_HANDLE Handle)
{
    KEL_SDP_CONFIGURATION& sdp = SdpOf(Handle);
    std::memset(&sdp, 0, sizeof(sdp));
    // From fetru on the default equals the reference of the fetru clock set-up, so it passes there
    // unchanged.
    sdp.Period = {1, Handle->MacType >= KEL_GEMRIX_MAC_FETRU ? 2 : 0, 0};
}

// Enabling runs in steps: stamping on, clock increment from the stored period, SDP output where
// the generation has it, the PTP filter, and last a drain of the latches. The stored record drives
// it, so a change to that record takes effect at the next enabling call.
KEL_STATUS _KelGemrixSetupTimesync(KEL_ADAPTER_HANDLE Handle, bool ResetDefaults, bool Enable)
{
    const uint64_t code = Handle->MacType;
    if (!HasUnit(code)) {
        return KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE;
    }
    // Done before Enable is looked at, so a disabling call can reset the record too.
    if (ResetDefaults) {
        _KelGemrixInitSdpDefaults(Handle);
    }
    // Only the enable bits are taken out; the other control bits stay. The high halves are read
    // afterwards so that no old stamp stays latched.
    if (!Enable) {
        Write(Handle, REG_TXCTL, Read(Handle, REG_TXCTL) & ~ENABLE);
        Write(Handle, REG_RXCTL, Read(Handle, REG_RXCTL) & ~ENABLE);
        Read(Handle, REG_RXSTMPH);
        Read(Handle, REG_TXSTMPH);
        return KEL_SUCCESS;
    }
    // Written whole and not merged, so any other bit of the two control registers is cleared.
    Write(Handle, REG_TXCTL, ENABLE);
    Write(Handle, REG_RXCTL, ENABLE);
    const KEL_SDP_CONFIGURATION& sdp = SdpOf(Handle);
    if (code == KEL_GEMRIX_MAC_FESPO || code == KEL_GEMRIX_MAC_FESPO_VF) {
        _KelGemrixSetTimesyncClock(Handle, sdp.Period.Mantissa, sdp.Period.Exponent);
        _KelGemrixSetupTimesyncSdp(Handle, sdp.Value != 0);
    } else if (code > KEL_GEMRIX_MAC_FESPO_VF) {
        _KelGemrixSetTimesyncClockFetru(Handle, sdp.Period.Mantissa, sdp.Period.Exponent);
        _KelGemrixSetupTimesyncSdp(Handle, sdp.Value != 0);
    } else {
        _KelGemrixSetTimesyncClock(Handle, sdp.Period.Mantissa, sdp.Period.Exponent);
    }
    // From fespo on PTP frames are picked by an ether-type filter entry; older codes with the unit
    // use the receive match register instead, and there Mode chooses between two match values.
    if (code >= KEL_GEMRIX_MAC_FESPO) {
        Write(Handle, REG_ETQF0, ETQF_PTP);
        Write(Handle, REG_SDP_SELECT, sdp.Mode == 0 ? SDP_DRIVE : 0);
    } else {
        const uint32_t filter = sdp.Mode != 0 ? RXMTRL_PTP : RXMTRL_PTP_V2;
        Write(Handle, REG_RXMTRL, filter);
        if (code == KEL_GEMRIX_MAC_DASOL) {
            Write(Handle, REG_RXMTRL, filter);
        }
    }
    // The values are dropped. Stamps and the sequence id left from before the enabling are read
    // out, so that a later check does not take them for new ones.
    for (int pass = 0; pass < 2; pass++) {
        for (const uint32_t offset : {REG_RXSTMPH, REG_TXSTMPH, REG_RXSEQID, REG_TXCTL, REG_RXCTL}) {
            Read(Handle, offset);
        }
    }
    return KEL_SUCCESS;
}

// The id is the upper half of the register: 0x12340088 gives 0x1234.
KEL_STATUS _KelGemrixGetRxTimestampSequenceId(KEL_ADAPTER_HANDLE Handle, uint16_t* SequenceId)
{
    if (SequenceId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *SequenceId = static_cast<uint16_t>(Read(Handle, REG_RXSEQID) >> 16);
    return KEL_SUCCESS;
}

// Receive is judged first, then transmit. A missing transmit valid bit fails the check at once
// except on the SerDes fespo, where it is counted: misses 1 to 99 in a row can pass and the 100th
// fails, as do those after it until another outcome sets the count to 0.
KEL_STATUS _KelGemrixCheckTimestamps(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t rxControl = Read(Handle, REG_RXCTL);
    // The check ends here without touching the transmit side, so a transmit stamp may stay
    // latched.
    if ((rxControl & VALID) == 0) {
        KelDebugPrint(MASK_TIMESYNC, "Valid Bit not set for Rx 0x%X\n", rxControl);
        ToleratedTxMisses = 0;
        return KEL_STATUS_GEMRIX_TIMESTAMP_MISSING;
    }
    KelDebugPrint(MASK_TIMESYNC, "TSYNCRXCTL set to Rx 0x%X\n", rxControl);
    const uint32_t txControl = Read(Handle, REG_TXCTL);
    bool tolerated = false;
    if ((txControl & VALID) == 0) {
        KelDebugPrint(MASK_TIMESYNC, "Valid Bit not set for Tx %d\n", static_cast<int>(txControl));
        if (!ToleratesTxMiss(Handle)) {
            ToleratedTxMisses = 0;
            return KEL_STATUS_GEMRIX_TIMESTAMP_MISSING;
        }
        tolerated = true;
        ToleratedTxMisses++;
    }
    KEL_STATUS result = KEL_SUCCESS;
    uint32_t low = 0;
    uint32_t high = 0;
    // A valid bit is not enough: a stamp of 0 in both halves counts as missing. The transmit stamp
    // is read only when the receive stamp was not 0.
    ReadStampHalves(Handle, REG_RXSTMPL, &low, &high);
    if (low == 0 && high == 0) {
        KelDebugPrint(MASK_TIMESYNC, "Timestamp is 0 for Rx %d %d\n", static_cast<int>(high), static_cast<int>(low));
        result = KEL_STATUS_GEMRIX_TIMESTAMP_MISSING;
    } else {
        ReadStampHalves(Handle, REG_TXSTMPL, &low, &high);
        if (low == 0 && high == 0) {
            KelDebugPrint(MASK_TIMESYNC, "Timestamp is 0 for Tx %d %d\n", static_cast<int>(high), static_cast<int>(low));
            // With a tolerated miss the transmit stamp may well be 0, and that is not held against
            // it a second time.
            if (!tolerated) {
                result = KEL_STATUS_GEMRIX_TIMESTAMP_MISSING;
            }
        }
    }
    // Returned before the reset below, which would otherwise wipe the count that has just grown. A
    // zero receive stamp still comes back as missing through result.
    if (tolerated) {
        return ToleratedTxMisses >= TOLERATED_TX_MISSES ? KEL_STATUS_GEMRIX_TIMESTAMP_MISSING : result;
    }
    ToleratedTxMisses = 0;
    return result;
}

// Beyond printing, this re-arms target time 0 and has to be called again and again to keep the
// output toggling. A target at most one period ahead is left alone; one that has passed or lies
// too far off is set anew.
KEL_STATUS _KelGemrixPrintTimesyncState(KEL_ADAPTER_HANDLE Handle)
{
    const uint64_t period = PeriodNanoseconds(SdpOf(Handle).Period);
    if (period == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t aux = Read(Handle, REG_TSAUXC);
    uint64_t now = 0;
    _KelGemrixGetSystemTime(Handle, &now);
    if ((aux & TSAUXC_TARGET0_ENABLE) != 0) {
        const uint64_t target = ReadPair(Handle, REG_TRGTTIML0, REG_TRGTTIMH0);
        KelDebugPrint(MASK_TIMESYNC, "SystemTime   %08X'%08X\n", static_cast<uint32_t>(now >> 32),
                      static_cast<uint32_t>(now));
        KelDebugPrint(MASK_TIMESYNC, "TargetTime   %08X'%08X\n", static_cast<uint32_t>(target >> 32),
                      static_cast<uint32_t>(target));
        if (target >= now && target - now <= period) {
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_TIMESYNC, "Reset\n");
    // Counts the period boundaries up to and including the next one. With a period of 1000000 and
    // a time of 2300000 this is 3, and the next boundary is 3000000.
    const uint64_t boundaries = now / period + 1;
    const bool odd = (boundaries & 1) != 0;
    const bool high = (Read(Handle, REG_CTRL) & CTRL_SDP0_LEVEL) != 0;
    // Odd boundaries are armed while the pin is high and even ones while it is low, which fixes
    // the phase of the wave. When the level does not fit, nothing is armed and the call still
    // succeeds; a later call, one boundary on, can match.
    if (odd == high) {
        const uint64_t next = period * boundaries;
        Write(Handle, REG_TRGTTIML0, static_cast<uint32_t>(next));
        Write(Handle, REG_TRGTTIMH0, static_cast<uint32_t>(next >> 32));
        // The enable bit is set after both halves of the target are in place, so no half-written
        // time is armed.
        Write(Handle, REG_TSAUXC, Read(Handle, REG_TSAUXC) | TSAUXC_TARGET0_ENABLE);
    }
    return KEL_SUCCESS;
}
