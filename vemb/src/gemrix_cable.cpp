// Module 0's cable checks of the copper PHYs that measure the cable themselves: each PHY
// kind's TDR sequence and result registers, the cable-quality figure and fault record
// made from them, and the TDR tests that turn a cable-quality result into a short text.
#include "vemb/src/gemrix_cable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "vemb/src/gemrix_d_support.h"
#include "vemb/src/vembtests.h"

using namespace gemrixdiag;

namespace {

// Runs cable measurements on several PHY families and turns their registers into one quality
// figure and one fault record. A perform function starts the measurement, waits for it and
// delivers per-pair values. The matching cable-quality function then picks the check for the PHY
// or MAC, retries where the family needs it, and has a shared helper build the record. The TDR
// tests at the end of the chain reduce that to a status and a short text. Measuring disturbs the
// link, so the functions reset the adapter or PHY, or restore the registers they changed.
constexpr int32_t QualityGood = VEMB_CABLE_QUALITY_GOOD;
constexpr int32_t QualityFault = VEMB_CABLE_QUALITY_FAULT;
// Larger than any distance the raw values can give, which is at most 255, so the first open or
// short found is nearer and replaces it.
constexpr uint32_t NoFaultDistance = 300;  // the M88-style operations' "no fault yet"

constexpr uint32_t PhyControl = 0;
constexpr uint16_t PhyReset = 0x8000;

// The value starts at 0, so a read that stores nothing gives 0.
uint16_t ReadPaged(const VEMB_ADAPTER_NODE* Node, uint32_t Page, uint32_t Register)
{
    uint16_t value = 0;
    KelReadPhyRegister16Ex(Node->AdapterHandle, Page, Register, &value);
    return value;
}
void WritePaged(const VEMB_ADAPTER_NODE* Node, uint32_t Page, uint32_t Register, uint16_t Value)
{
    KelWritePhyRegister16Ex(Node->AdapterHandle, Page, Register, Value);
}
// Reads before writing so that the other bits of the register keep their state.
void SetPhyBits(const VEMB_ADAPTER_NODE* Node, uint32_t Register, uint16_t Bits)
{
    WritePhy(Node, Register, static_cast<uint16_t>(ReadPhy(Node, Register) | Bits));
}
// Every check that starts a TDR ends by resetting the PHY so that the port renegotiates.
void ResetPhy(const VEMB_ADAPTER_NODE* Node) { SetPhyBits(Node, PhyControl, PhyReset); }

// Appends to a text of VEMB_TDR_TEXT_BYTES, never past its end.
void Append(char* Text, const char* More)
{
    // Stopping the search one byte short of the buffer leaves at least one byte for snprintf, so a
    // full text stays terminated and the addition is dropped.
    const size_t used = strnlen(Text, VEMB_TDR_TEXT_BYTES - 1);
    std::snprintf(Text + used, VEMB_TDR_TEXT_BYTES - used, "%s", More);
}

// Sets the whole record to zero, including a FaultDistance that was preset to NoFaultDistance, so
// a good cable reports distance 0.
void ClearRecord(VEMB_CABLE_QUALITY* Record) { *Record = VEMB_CABLE_QUALITY{}; }

// ---- the 10/100 yalt PHY's probe ----

constexpr uint32_t YaltProbe = 29;
constexpr uint16_t YaltProbeStart = 0xA000;
// The low nine bits hold the count, at most 511; the two bits above it flag an open and a short.
constexpr uint16_t YaltCount = 0x01FF;
constexpr uint16_t YaltOpen = 0x0200;
constexpr uint16_t YaltShort = 0x0400;
constexpr uint32_t YaltPairSelect = 28;
constexpr uint16_t YaltSecondPair = 0x0040;
constexpr uint32_t YaltReadings = 100;
// A reading is accepted once it has come up this many times in a row, within at most YaltReadings
// tries.
constexpr uint32_t YaltAgreeing = 3;

// ---- the LSI-style and Ath-style PHYs ----

constexpr uint32_t LsiTries = 3;
// Used with pauses of 1 ms, so a wait lasts about 10 s at most.
constexpr uint32_t PollLimit = 10000;

// The pairs' results made into the figure: Zero is the status that sets quality 0, Shorted
// the one that counts as a shorted pair (quality 7 - n when nothing worse was found). Also
// is a second status that sets quality 0 (the LSI indirect check's short), or Zero.
void LsiStyleQuality(const VEMB_CABLE_PAIR* Pairs, uint8_t Good, uint32_t Zero, uint32_t Also, uint32_t Shorted,
                     int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    *Quality = QualityGood;
    ClearRecord(Record);
    // A good result leaves the record cleared: the pairs, with their distances, are not copied.
    if (Good != 0) {
        return;
    }
    uint32_t shorted = 0;
    for (uint32_t pair = 0; pair < 4; pair++) {
        Record->Pairs[pair] = Pairs[pair];
        const uint32_t status = Pairs[pair].Status;
        if (status != Zero && status != Also && status != Shorted) {
            continue;
        }
        Record->FaultyPairCount++;
        // Later pairs overwrite earlier ones, so type and distance belong to the last faulty pair,
        // not the nearest. Two mismatched pairs at 10 m and 20 m report 20 m.
        Record->FaultType = status;
        Record->FaultDistance = Pairs[pair].Distance;
        if (status == Zero || status == Also) {
            *Quality = QualityFault;
        } else {
            shorted++;
        }
    }
    // The graded figure applies when no pair has set the fault quality: one to four such pairs
    // give 6 down to 3, while a single open pair among them keeps the fault.
    if (*Quality == QualityGood && shorted != 0) {
        *Quality = static_cast<int32_t>(7 - shorted);
    }
}

// ---- the M88-style raw pair values ----

constexpr uint32_t RawStatusShift = 13;
constexpr uint32_t RawStatusMask = 0x3;
constexpr uint32_t BadCableBits = 0x6000;
constexpr uint32_t Page5BadBits = 0x7FFF;

// Shifts first and masks second: 0x2000 gives 1 (short), 0x4000 gives 2 (open) and 0x6000 gives 3
// (test error).
uint32_t RawStatus(uint32_t Value) { return Value >> RawStatusShift & RawStatusMask; }

// The distance of the M88-style codes: code x 0.8018 - Offset, truncated, 0 when negative.
uint32_t CodeMetres(uint32_t Value, double Offset)
{
    // Only the low byte is the code. With offset 28.751, code 100 gives 80.18 - 28.751 = 51.429,
    // so 51 m; code 30 would be negative and gives 0. The test against 0 comes before the cast
    // because a negative double has no valid unsigned conversion.
    const double metres = static_cast<double>(Value & 0xFF) * 0.8018 - Offset;
    return metres > 0 ? static_cast<uint32_t>(metres) : 0;
}

void PrintValues(const uint32_t* Values)
{
    for (uint32_t pair = 0; pair < 4; pair++) {
        KelDebugPrint(MaskProgress, "TDR test results - %08X\n", Values[pair]);
    }
}

// The record from four raw values whose bits 14:13 are the pair's status: the nearest open
// or short is the fault; a test error before any fault ends the check as failed.
KEL_STATUS RawQuality(const uint32_t* Values, bool Metres, double Offset, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    uint32_t count = 0;
    for (uint32_t pair = 0; pair < 4; pair++) {
        // With Metres set, the low byte already is the distance; otherwise it is a code to
        // convert.
        const uint32_t distance = Metres ? Values[pair] & 0xFF : CodeMetres(Values[pair], Offset);
        const uint32_t status = RawStatus(Values[pair]);
        Record->Pairs[pair] = {status, distance};
        if (status == VEMB_CABLE_SHORT || status == VEMB_CABLE_OPEN) {
            count++;
            // Relies on the caller having preset FaultDistance to NoFaultDistance; a record
            // cleared to 0 would never take a fault. An open at 100 m and a short at 50 m leave
            // the short as the fault with a count of 2. At equal distances the earlier pair stays.
            if (distance < Record->FaultDistance) {
                Record->FaultType = status;
                Record->FaultDistance = distance;
                *Quality = QualityFault;
            }
        } else if (status == VEMB_CABLE_TEST_ERROR && count == 0) {
            // Reached while no open or short has been counted, so the count stored is 1 and the
            // remaining pairs are not examined. After a counted fault, a test error is still kept
            // in Pairs but neither counted nor returned as a failure.
            Record->FaultType = VEMB_CABLE_TEST_ERROR;
            Record->FaultDistance = distance;
            Record->FaultyPairCount = count + 1;
            *Quality = QualityFault;
            return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
        }
    }
    Record->FaultyPairCount = count;
    return KEL_SUCCESS;
}

KEL_STATUS ChannelGood(int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    KelDebugPrint(MaskProgress, "Final Result: Channel Good\n");
    *Quality = QualityGood;
    ClearRecord(Record);
    return KEL_SUCCESS;
}

// Polls a register while Busy is set, Polls times Interval ms apart; false when it never cleared.
template <typename Read>
bool PollWhileBusy(Read ReadValue, uint16_t Busy, uint32_t Polls, uint32_t Interval, uint32_t* Done = nullptr)
{
    // Reads before it waits, so a measurement that has already ended costs no delay, and Done
    // receives the number of pauses taken.
    for (uint32_t poll = 0; poll < Polls; poll++) {
        if ((ReadValue() & Busy) == 0) {
            if (Done != nullptr) {
                *Done = poll;
            }
            return true;
        }
        KelDelayMilliseconds(Interval);
    }
    if (Done != nullptr) {
        *Done = Polls;
    }
    // One last read after the final pause, so a bit that cleared during that pause still counts as
    // done.
    return (ReadValue() & Busy) == 0;
}

// The M88 measurement's time messages: 3 s of waiting plus the polls that followed.
bool ReportM88Time(uint64_t Started, uint32_t Polls, bool Done)
{
    // Done is passed through unchanged, which lets callers wrap the poll in this call and use the
    // result directly.
    KelDebugPrint(MaskProgress, "TDR time was: 3000 + (%u * 100) milliseconds.\n", Polls);
    KelDebugPrint(MaskProgress, "TDR delta timestamps: 0x%08lX\n",
                  static_cast<unsigned long>(KelGetTimeNanoseconds() - Started));
    if (!Done) {
        KelDebugPrint(MaskProgress, "TDR function did not complete in 10 sec.\n");
    }
    return Done;
}

// True when bits 14:13 are clear in all four values. Everything is printed first, so the log is
// complete even though the loop stops at the first bad pair.
bool NoBadPairs(const uint32_t* Values)
{
    PrintValues(Values);
    for (uint32_t pair = 0; pair < 4; pair++) {
        if ((Values[pair] & BadCableBits) != 0) {
            KelDebugPrint(MaskProgress, "TDR results indicate bad CAT-5 cable\n");
            return false;
        }
    }
    return true;
}

}  // namespace

// ---- yalt ----

KEL_STATUS _VembGemrixYaltCableProbe(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    *Quality = QualityGood;
    ClearRecord(Record);
    uint16_t reading = 0;
    uint16_t previous = 0;
    uint32_t agreeing = 0;
    for (uint32_t n = 0; n < YaltReadings; n++) {
        WritePhy(Node, YaltProbe, YaltProbeStart);
        KelDelayMicroseconds(100);
        // The mask drops the start bits and everything else that is not a result, so they cannot
        // make two equal measurements look different.
        reading = ReadPhy(Node, YaltProbe) & (YaltCount | YaltOpen | YaltShort);
        // The test of n keeps a first reading of 0 from matching the initial value of previous.
        // Readings A A B B B count 1, 2, 1, 2, 3 and end the loop at the fifth.
        agreeing = n > 0 && reading == previous ? agreeing + 1 : 1;
        previous = reading;
        if (agreeing >= YaltAgreeing) {
            break;
        }
    }
    // Written before the readings are judged, so the probe register is back at 0 on every way out.
    WritePhy(Node, YaltProbe, 0);
    // Readings that never settled are no measurement, not a good cable.
    if (agreeing < YaltAgreeing) {
        KelDebugPrint(MaskProgress, "The cable probe did not complete\n");
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    const bool open = (reading & YaltOpen) != 0;
    const bool shorted = (reading & YaltShort) != 0;
    uint32_t fault = VEMB_CABLE_NO_FAULT;
    if (open && !shorted) {
        fault = VEMB_CABLE_OPEN;
        KelApplicationPrint("Cable open detected.\n");
    } else if (shorted && !open) {
        fault = VEMB_CABLE_SHORT;
        KelApplicationPrint("Cable short detected.\n");
    } else {
        return KEL_SUCCESS;
    }
    // Multiplies before dividing to keep the integer precision: a count of 50 gives 4000 / 100 =
    // 40 m, and the largest count, 511, gives 408 m.
    const uint32_t metres = (reading & YaltCount) * 80u / 100u;
    *Quality = QualityFault;
    Record->FaultType = fault;
    // The result goes to entry 0 whichever pair was selected, because the probe itself does not
    // know the selection.
    Record->Pairs[0] = {fault, metres};
    Record->FaultyPairCount = 1;
    Record->FaultDistance = metres;
    KelApplicationPrint("Distance to cable problem: %dm\n", static_cast<int>(metres));
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixYaltGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Both registers are saved before the first write. There is no return between here and the
    // restoring writes, so a failed probe restores them too.
    const uint16_t control = ReadPhy(Node, PhyControl);
    const uint16_t select = ReadPhy(Node, YaltPairSelect);
    WritePhy(Node, PhyControl, 0x2100);
    WritePhy(Node, YaltPairSelect, 0x0000);
    KelDelayMicroseconds(100);
    KEL_STATUS status = _VembGemrixYaltCableProbe(Node, Quality, Record);
    // The second pair is measured if the first gave a valid result without a fault. The second
    // probe clears the record again, so the result describes one pair.
    if (status == KEL_SUCCESS && Record->FaultType == VEMB_CABLE_NO_FAULT) {
        WritePhy(Node, YaltPairSelect, YaltSecondPair);
        status = _VembGemrixYaltCableProbe(Node, Quality, Record);
    }
    WritePhy(Node, YaltPairSelect, select);
    WritePhy(Node, PhyControl, control);
    return status;
}

KEL_STATUS _VembGemrixYaltTdrTest(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    int32_t quality = QualityGood;
    VEMB_CABLE_QUALITY record{};
    const KEL_STATUS status = _VembGemrixYaltGetCableQuality(Node, &quality, &record);
    // A good cable leaves Text as the caller passed it; nothing is written or cleared.
    if (status == KEL_SUCCESS && record.FaultType == VEMB_CABLE_NO_FAULT) {
        return KEL_SUCCESS;
    }
    if (Text != nullptr) {
        std::snprintf(Text, VEMB_TDR_TEXT_BYTES, "TDR Test located problem: ");
        // A probe that did not settle leaves the fault type at no fault, so it ends up in the last
        // branch as an internal test error.
        Append(Text, record.FaultType == VEMB_CABLE_SHORT  ? "Short\n"
                     : record.FaultType == VEMB_CABLE_OPEN ? "Open\n"
                                                           : "Internal TDR Test Error\n");
    }
    return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
}

// ---- LSI-style PHYs ----

namespace {

constexpr uint32_t LsiControl = 23;
constexpr uint32_t LsiMode = 18;
constexpr uint32_t LsiStatus = 26;
constexpr uint16_t LsiStandby = 0x8000;
constexpr uint32_t LsiTdr = 30;
constexpr uint16_t LsiTdrRunning = 0x8000;
constexpr uint16_t LsiTdrValid = 0x4000;
// Register 16 takes the address of an indirect register and register 17 then reads or writes its
// content.
constexpr uint32_t LsiPass = 31;
constexpr uint32_t LsiIndirectAddress = 16;
constexpr uint32_t LsiIndirectData = 17;
constexpr uint16_t LsiIndirectControl = 0xBA1B;
constexpr uint16_t LsiIndirectCodes = 0xBA1C;
constexpr uint16_t LsiIndirectMetres = 0xBA1D;
constexpr uint16_t LsiIndirectRunning = 0x0800;

// Up to 10000 reads 1 ms apart until the PHY shows standby; the attempt it did, or 0.
uint32_t WaitForStandby(const VEMB_ADAPTER_NODE* Node)
{
    // Counting starts at 1 so that 0 is free to mean that standby was not reached.
    for (uint32_t attempt = 1; attempt <= PollLimit; attempt++) {
        if ((ReadPhy(Node, LsiStatus) & LsiStandby) != 0) {
            return attempt;
        }
        KelDelayMilliseconds(1);
    }
    return 0;
}

// The reset comes before the two register changes that prepare standby. ControlMask names the bits
// of register 23 to keep: 0x9FFF clears bits 14 and 13, 0xDFFF clears bit 13 alone.
void EnterStandby(const VEMB_ADAPTER_NODE* Node, uint16_t ControlMask)
{
    KelResetAdapter(Node->AdapterHandle);
    WritePhy(Node, LsiControl, ReadPhy(Node, LsiControl) & ControlMask);
    SetPhyBits(Node, LsiMode, 0x0004);
}

}  // namespace

// The return value tells whether the measurement can be used, and Good whether it found no fault.
// A valid measurement of a broken cable therefore returns true with Good at 0.
bool _VembWzLsiPerformTdrCheck(VEMB_ADAPTER_NODE* Node, VEMB_CABLE_PAIR* Pairs, uint8_t* Good)
{
    *Good = 0;
    EnterStandby(Node, 0x9FFF);
    if (const uint32_t attempt = WaitForStandby(Node); attempt != 0) {
        KelDebugPrint(MaskProgress, "Standby entered on attempt %d\n", static_cast<int>(attempt));
    }
    SetPhyBits(Node, LsiTdr, LsiTdrRunning | LsiTdrValid);
    uint16_t tdr = ReadPhy(Node, LsiTdr);
    // Together with the read before the loop this makes at most PollLimit reads. The last value is
    // kept, because its two flags decide what follows.
    for (uint32_t poll = 1; poll < PollLimit && (tdr & LsiTdrRunning) != 0; poll++) {
        KelDelayMilliseconds(1);
        tdr = ReadPhy(Node, LsiTdr);
    }
    if ((tdr & LsiTdrRunning) == 0 && (tdr & LsiTdrValid) != 0) {
        *Good = 1;
        bool valid = true;
        // The pairs are cleared because a retry passes the same array, and because the passes
        // below fill entries by the pair number they read, not by position.
        for (uint32_t pair = 0; pair < 4; pair++) {
            Pairs[pair] = {};
        }
        for (uint32_t pass = 1; pass <= 4; pass++) {
            // Every read delivers one pair: bits 1:0 are the pair, bits 9:2 the metres and bits
            // 15:14 the outcome. 0x8051 means pair 1, 0x14 = 20 m, outcome 2, so open.
            const uint16_t result = ReadPhy(Node, LsiPass);
            const uint32_t pair = result & 0x3;
            const uint32_t metres = result >> 2 & 0xFF;
            KelDebugPrint(MaskProgress, "Analysis pass %d of 4, looking at pair %d\n", static_cast<int>(pass),
                          static_cast<int>(pair));
            Pairs[pair].Distance = metres;
            switch (result >> 14) {
            case 2:
                Pairs[pair].Status = VEMB_CABLE_OPEN;
                KelDebugPrint(MaskProgress, "Analysis pair is open/short at %d meters\n", static_cast<int>(metres));
                *Good = 0;
                break;
            case 1:
                Pairs[pair].Status = VEMB_CABLE_MISMATCH;
                KelDebugPrint(MaskProgress, "Analysis pair is mismatched at %d meters\n", static_cast<int>(metres));
                *Good = 0;
                break;
            case 3:
                KelDebugPrint(MaskProgress, "Analysis says test was invalid\n");
                // The loop goes on so that the remaining passes are still read and logged; the
                // caller measures again.
                valid = false;
                break;
            default:
                Pairs[pair].Status = VEMB_CABLE_NO_FAULT;
                KelDebugPrint(MaskProgress, "Analysis pair is good\n");
                break;
            }
        }
        KelResetAdapter(Node->AdapterHandle);
        return valid;
    }
    if ((tdr & LsiTdrRunning) != 0 && (tdr & LsiTdrValid) != 0) {
        KelDebugPrint(MaskProgress, "The TDR test did not complete\n");
    } else {
        KelDebugPrint(MaskProgress, "The TDR test results were invalid, delaying 1 seconds for link to stabilize at "
                                    "the link partner\n");
        // Adds to the 1.5 s that the caller waits before its next attempt.
        KelDelayMilliseconds(1000);
    }
    KelResetAdapter(Node->AdapterHandle);
    return false;
}

// Does the same job through the indirect registers. One register holds a four-bit code for every
// pair, which tells a short from an open, and four consecutive registers hold the distances.
bool _VembWzLsiPerformTdrCheckIndirect(VEMB_ADAPTER_NODE* Node, VEMB_CABLE_PAIR* Pairs, uint8_t* Good)
{
    *Good = 0;
    EnterStandby(Node, 0xDFFF);
    const uint32_t attempt = WaitForStandby(Node);
    if (attempt == 0) {
        KelDebugPrint(MaskProgress, "PHY can not enter standby mode.\n");
        return false;
    }
    KelDebugPrint(MaskProgress, "Standby entered on attempt %d\n", static_cast<int>(attempt));
    // The address register stays on the control register while the loop polls, so each read of the
    // data register shows the running bit. It has to be set again before the results are read.
    WritePhy(Node, LsiIndirectAddress, LsiIndirectControl);
    SetPhyBits(Node, LsiIndirectData, 0x8400);
    const bool done = PollWhileBusy([&] { return ReadPhy(Node, LsiIndirectData); }, LsiIndirectRunning, PollLimit, 1);
    if (!done) {
        KelDebugPrint(MaskProgress, "The TDR test did not complete\n");
        return false;
    }
    *Good = 1;
    WritePhy(Node, LsiIndirectAddress, LsiIndirectCodes);
    const uint16_t codes = ReadPhy(Node, LsiIndirectData);
    bool valid = true;
    for (uint32_t pair = 0; pair < 4; pair++) {
        WritePhy(Node, LsiIndirectAddress, static_cast<uint16_t>(LsiIndirectMetres + pair));
        const uint32_t metres = ReadPhy(Node, LsiIndirectData);
        const int p = static_cast<int>(pair);
        const int m = static_cast<int>(metres);
        // No fault is the starting status; codes that set nothing else, such as 1 for well
        // terminated, keep it.
        Pairs[pair] = {VEMB_CABLE_NO_FAULT, metres};
        // Pair 0 sits in the lowest four bits. Codes of 0x1121 mean pair 1 is open and the other
        // three are well terminated.
        switch (codes >> (4 * pair) & 0xF) {
        case 0:
            Pairs[pair].Status = VEMB_CABLE_TEST_ERROR;
            KelDebugPrint(MaskProgress, "Analysis pair (%d) is invalid\n", p);
            // An invalid pair makes the whole check invalid, which has the caller measure all
            // pairs again.
            valid = false;
            break;
        case 1:
            KelDebugPrint(MaskProgress, "Analysis pair (%d) is well terminated\n", p);
            break;
        case 2:
            Pairs[pair].Status = VEMB_CABLE_OPEN;
            KelDebugPrint(MaskProgress, "Analysis pair (%d) is open at %d meters\n", p, m);
            *Good = 0;
            break;
        case 3:
        case 4:
            Pairs[pair].Status = VEMB_CABLE_SHORT;
            KelDebugPrint(MaskProgress, "Analysis pair (%d) is short at %d meters\n", p, m);
            *Good = 0;
            break;
        case 9:
            Pairs[pair].Status = VEMB_CABLE_TEST_ERROR;
            KelDebugPrint(MaskProgress, "Analysis pair (%d) is busy\n", p);
            break;
        default:
            break;
        }
    }
    KelResetAdapter(Node->AdapterHandle);
    return valid;
}

KEL_STATUS _VembWzLsiGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskProgress, "... In _VembWzLsiGetCableQuality\n");
    // This PHY type reports through the indirect registers; the others use the direct check.
    const bool indirect = PhyType(Node) == gemra_phy_jarnu;
    VEMB_CABLE_PAIR pairs[4] = {};
    uint8_t good = 0;
    bool valid = false;
    // Stops at the first valid measurement, even one that shows a fault: a fault is a result, not
    // a reason to retry.
    for (uint32_t attempt = 0; attempt < LsiTries && !valid; attempt++) {
        if (attempt != 0) {
            KelDelayMilliseconds(1500);
        }
        valid = indirect ? _VembWzLsiPerformTdrCheckIndirect(Node, pairs, &good)
                         : _VembWzLsiPerformTdrCheck(Node, pairs, &good);
    }
    // Quality and Record are written on both outcomes, so callers have to look at the status
    // before they rely on them.
    KEL_STATUS status = KEL_SUCCESS;
    if (!valid) {
        KelDebugPrint(MaskProgress, "_VembWzLsiPerformTdrCheck did not get a valid cable status\n");
        status = VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    // The indirect check tells shorts from opens; a short is as much a fault as an open.
    LsiStyleQuality(pairs, good, VEMB_CABLE_OPEN, VEMB_CABLE_SHORT, VEMB_CABLE_MISMATCH, Quality, Record);
    return status;
}

// ---- Ath-style PHYs ----

namespace {

constexpr uint32_t AthControl = 22;
constexpr uint16_t AthRunning = 0x0001;
constexpr uint32_t AthStatus = 28;

}  // namespace

// Measures the pairs one after another with up to three tries for each. A pair that fails them all
// ends the check, and the pairs after it are not measured. As the caller repeats the whole check
// up to three times, a dead pair can be tried nine times.
bool _VembWzAthPerformTdrCheck(VEMB_ADAPTER_NODE* Node, VEMB_CABLE_PAIR* Pairs, uint8_t* Good)
{
    KelResetAdapter(Node->AdapterHandle);
    *Good = 0;
    bool clean = true;
    for (uint32_t pair = 0; pair < 4; pair++) {
        bool done = false;
        for (uint32_t attempt = 0; attempt < LsiTries && !done; attempt++) {
            // The pair number goes into bits 9:8 and bit 0 starts the measurement, so pair 2
            // writes 513 (0x0201).
            const uint16_t control = static_cast<uint16_t>(pair * 256 + 1);
            KelDebugPrint(MaskProgress, "Control register %d\n", static_cast<int>(control));
            WritePhy(Node, AthControl, control);
            // The bit that starts the measurement is also the one the PHY clears at its end, so
            // the same register is polled.
            if (!PollWhileBusy([&] { return ReadPhy(Node, AthControl); }, AthRunning, PollLimit, 1)) {
                KelDebugPrint(MaskProgress, "The TDR test did not complete, will try again\n");
                continue;
            }
            const uint16_t status = ReadPhy(Node, AthStatus);
            KelDebugPrint(MaskProgress, "Status register %d\n", static_cast<int>(status));
            // Bits 9:8 are the outcome: 3 invalid, 2 open, 1 short, 0 good. The low byte is the
            // distance, so 0x0219 is an open at 25 m. The invalid case has to be sorted out first,
            // since it also has the bits of the other two set.
            if ((status & 0x0300) == 0x0300) {
                KelDebugPrint(MaskProgress, "The TDR test results were invalid, delaying 10 seconds for link to "
                                            "stabilize at the link partner\n");
                KelDelayMilliseconds(10000);
                continue;
            }
            done = true;
            const uint32_t metres = status & 0xFF;
            Pairs[pair].Distance = metres;
            KelDebugPrint(MaskProgress, "Analysis pass %d of 3, looking at pair %d\n", static_cast<int>(attempt),
                          static_cast<int>(pair + 1));
            if ((status & 0x0300) == 0x0200) {
                Pairs[pair].Status = VEMB_CABLE_OPEN;
                KelDebugPrint(MaskProgress, "Analysis pair is open at %d meters\n", static_cast<int>(metres));
                // Faults are gathered here and Good is set after the last pair, so a check that
                // breaks off cannot leave it at 1.
                clean = false;
            } else if ((status & 0x0100) != 0) {
                Pairs[pair].Status = VEMB_CABLE_SHORT;
                KelDebugPrint(MaskProgress, "Analysis pair is short at %d meters\n", static_cast<int>(metres));
                clean = false;
            } else {
                Pairs[pair].Status = VEMB_CABLE_NO_FAULT;
                KelDebugPrint(MaskProgress, "Analysis pair is good\n");
            }
            KelDebugPrint(MaskProgress, "Test completed for pair %d\n", static_cast<int>(pair + 1));
        }
        if (!done) {
            *Good = 0;
            KelDebugPrint(MaskProgress, "The TDR test didnot succeed for pair %d\n", static_cast<int>(pair));
            KelResetAdapter(Node->AdapterHandle);
            return false;
        }
    }
    *Good = clean ? 1 : 0;
    KelResetAdapter(Node->AdapterHandle);
    return true;
}

KEL_STATUS _VembWzAthGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskProgress, "... In _VembWzAthGetCableQuality\n");
    VEMB_CABLE_PAIR pairs[4] = {};
    uint8_t good = 0;
    bool valid = false;
    for (uint32_t attempt = 0; attempt < LsiTries && !valid; attempt++) {
        valid = _VembWzAthPerformTdrCheck(Node, pairs, &good);
    }
    // Open is passed twice because this family has no second status that sets the fault quality. A
    // short is the milder case here: two shorted pairs and no open give 7 - 2 = 5.
    LsiStyleQuality(pairs, good, VEMB_CABLE_OPEN, VEMB_CABLE_OPEN, VEMB_CABLE_SHORT, Quality, Record);
    return valid ? KEL_SUCCESS : VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
}

// ---- page-5 and register-0xB0 PHYs ----

namespace {

constexpr uint32_t Page5 = 5;
constexpr uint32_t Page5Mode = 28;
constexpr uint32_t Page5Control = 23;
constexpr uint16_t Page5Running = 0x8000;
constexpr uint16_t Page5Valid = 0x4000;
constexpr uint32_t Page5Results = 16;
constexpr uint32_t GorpaControl = 0x00B0;
// At 100 ms apart these polls add up to 13 s after the fixed wait of 4 s.
constexpr uint32_t TdrPolls = 130;

void ResetBeforeTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Values)
{
    KelDebugPrint(MaskProgress, "Reset the adapter..\n");
    KelResetAdapter(Node->AdapterHandle);
    ResetPhy(Node);
    KelDelayMilliseconds(1000);
    // Clearing the values here means a measurement that fails hands back zeros and not the numbers
    // of an earlier run.
    std::fill_n(Values, 4, 0u);
}

}  // namespace

// Returns true when the PHY delivered valid data, also for a bad cable. Good is raised to 1 but
// not lowered, so the caller has to pass it in as 0.
bool _VembGemrixPage5PerformTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Values, uint8_t* Good)
{
    ResetBeforeTdr(Node, Values);
    WritePaged(Node, Page5, Page5Mode, static_cast<uint16_t>(ReadPaged(Node, Page5, Page5Mode) | 0x0080));
    WritePaged(Node, Page5, Page5Control, Page5Running);
    KelDelayMilliseconds(4000);
    const bool done =
        PollWhileBusy([&] { return ReadPaged(Node, Page5, Page5Control); }, Page5Running, TdrPolls, 100);
    bool result = false;
    // The control register is read once more because the poll reports just that the running bit
    // cleared; the valid bit has to be checked separately.
    if (done && (ReadPaged(Node, Page5, Page5Control) & Page5Valid) != 0) {
        KelDebugPrint(MaskProgress, "PHY says TDR data is valid.\n");
        bool bad = false;
        for (uint32_t pair = 0; pair < 4; pair++) {
            Values[pair] = ReadPaged(Node, Page5, Page5Results + pair);
            KelDebugPrint(MaskProgress, "TDR test results - %08X\n", Values[pair]);
            // The register read stands outside this condition, so all four values are fetched and
            // logged after a bad pair has been found.
            bad = bad || (Values[pair] & Page5BadBits) != 0;
        }
        if (bad) {
            KelDebugPrint(MaskProgress, "TDR results indicate bad CAT-5 cable\n");
        } else {
            *Good = 1;
        }
        result = true;
    } else {
        if (done) {
            KelDebugPrint(MaskProgress, "PHY says TDR data is not valid.\n");
        }
        KelDebugPrint(MaskProgress, "TDR function did not complete in 20 sec.\n");
    }
    // Both outcomes come through here, so the port renegotiates after a failed measurement as
    // well.
    ResetPhy(Node);
    return result;
}

// As with the page-5 check, Good has to come in as 0 and true means that the measurement ended.
bool _VembGemrixGorpaPerformTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Values, uint8_t* Good)
{
    ResetBeforeTdr(Node, Values);
    WritePhy(Node, GorpaControl, 0x8000);
    KelDelayMilliseconds(10);
    KelDelayMilliseconds(4000);
    bool result = false;
    if (PollWhileBusy([&] { return ReadPhy(Node, GorpaControl); }, 0x8000, TdrPolls, 100)) {
        for (uint32_t pair = 0; pair < 4; pair++) {
            // The four results start at the control register itself, so pair 0 can be read there
            // only after the poll has seen the running bit clear.
            Values[pair] = ReadPhy(Node, GorpaControl + pair);
        }
        if (NoBadPairs(Values)) {
            *Good = 1;
        }
        result = true;
    } else {
        KelDebugPrint(MaskProgress, "TDR function did not complete in 20 sec.\n");
    }
    ResetPhy(Node);
    return result;
}

namespace {

// The page-5 family's operation: the register-0xB0 check on MAC 40 (Gorpa) or the page-5
// one, and the distance offset of its codes.
KEL_STATUS Page5Quality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record, bool Jv)
{
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Has to be set before the pairs are compared, since a fault is recorded only if it is nearer
    // than this. A good channel clears it again.
    Record->FaultDistance = NoFaultDistance;
    KelDebugPrint(MaskProgress, "... In _VembGemrix88EC022GetCableQuality");
    uint32_t values[4] = {};
    uint8_t good = 0;
    // Jv takes the page-5 check whatever the MAC type is; for the other operation the MAC type
    // decides.
    const bool valid = !Jv && MacType(Node) == KEL_GEMRIX_MAC_HEMDOZESMER ? _VembGemrixGorpaPerformTdr(Node, values, &good)
                                                                         : _VembGemrixPage5PerformTdr(Node, values, &good);
    if (!valid) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    if (good != 0) {
        return ChannelGood(Quality, Record);
    }
    if (!Jv) {
        // These values carry their status in bits 14:13 and a code in the low byte, with 28.751 as
        // the offset.
        return RawQuality(values, false, 28.751, Quality, Record);
    }
    uint32_t count = 0;
    for (uint32_t pair = 0; pair < 4; pair++) {
        // The smaller offset moves the result by 20 m: code 100 gives 80.18 - 8.751 = 71.429, so
        // 71 m, against 51 m with the other offset.
        const uint32_t distance = CodeMetres(values[pair], 8.751);
        if ((values[pair] & 0xF) == 0) {
            Record->Pairs[pair] = {VEMB_CABLE_NO_FAULT, distance};
            continue;
        }
        // For these codes bit 15 tells an open from a short, unlike the two-bit status that
        // RawStatus reads.
        const uint32_t status = (values[pair] & 0x8000) != 0 ? VEMB_CABLE_OPEN : VEMB_CABLE_SHORT;
        Record->Pairs[pair] = {status, distance};
        count++;
        // The nearest fault wins, while every faulty pair is counted and kept in Pairs.
        if (distance < Record->FaultDistance) {
            Record->FaultType = status;
            Record->FaultDistance = distance;
            *Quality = QualityFault;
        }
    }
    Record->FaultyPairCount = count;
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembGemrixGorpaGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    return Page5Quality(Node, Quality, Record, false);
}

KEL_STATUS _VembGemrixJvGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    return Page5Quality(Node, Quality, Record, true);
}

// ---- M88-style PHYs ----

namespace {

constexpr uint32_t M88IndirectAddress = 29;
constexpr uint32_t M88IndirectData = 30;
constexpr uint32_t M88PairSelect = 22;
constexpr uint32_t M88Tdr = 28;
constexpr uint16_t M88TdrRunning = 0x8000;
// At 100 ms apart this is 7 s, which with the fixed wait of 3 s makes the 10 s named in the
// timeout message.
constexpr uint32_t M88Polls = 70;
constexpr uint32_t Page7 = 7;
constexpr uint32_t Page7Control = 21;
constexpr uint16_t Page7Running = 0x0800;
constexpr uint32_t Page7Codes = 20;
constexpr uint32_t Page7Results = 16;
constexpr uint32_t RegPowerManagement = 0x0E14;

}  // namespace

// Returns true for a finished measurement without a bad pair. False can mean a bad pair or a
// timeout, and TimedOut tells them apart, so callers should pass it and look at it first.
bool _VembM88PerformTdr(VEMB_ADAPTER_NODE* Node, uint32_t* Values, bool* TimedOut)
{
    std::fill_n(Values, 4, 0u);
    WritePhy(Node, M88IndirectAddress, 0x001E);
    // Sixteen writes to the same data register, each after a pause of 10 ms, so the sequence takes
    // at least 160 ms before the start value follows.
    for (uint32_t round = 0; round < 4; round++) {
        for (uint16_t value : {0xCC00, 0xC800, 0xC400, 0xC000}) {
            KelDelayMilliseconds(10);
            WritePhy(Node, M88IndirectData, value);
        }
    }
    KelDelayMilliseconds(10);
    WritePhy(Node, M88IndirectData, 0xC100);
    KelDelayMilliseconds(10);
    // The results loop uses this register to choose the pair, so it is put back to 0 before the
    // measurement starts.
    WritePhy(Node, M88PairSelect, 0);
    KelDelayMilliseconds(10);
    WritePhy(Node, M88Tdr, M88TdrRunning);
    const uint64_t started = KelGetTimeNanoseconds();
    KelDelayMilliseconds(3000);
    uint32_t polls = 0;
    const bool done = ReportM88Time(
        started, polls, PollWhileBusy([&] { return ReadPhy(Node, M88Tdr); }, M88TdrRunning, M88Polls, 100, &polls));
    if (TimedOut != nullptr) {
        *TimedOut = !done;
    }
    bool good = false;
    if (done) {
        for (uint32_t pair = 0; pair < 4; pair++) {
            // The register that started the measurement now returns the result of the selected
            // pair, 20 ms after the selection.
            WritePhy(Node, M88PairSelect, static_cast<uint16_t>(pair));
            KelDelayMilliseconds(20);
            Values[pair] = ReadPhy(Node, M88Tdr);
        }
        good = NoBadPairs(Values);
    }
    ResetPhy(Node);
    return good;
}

// Same contract as the check above, but the results come from page 7 and are recoded so that the
// shared helpers can read them.
bool _VembM88PerformTdrPage7(VEMB_ADAPTER_NODE* Node, uint32_t* Values, bool* TimedOut)
{
    std::fill_n(Values, 4, 0u);
    const uint32_t power = ReadRegister(Node, RegPowerManagement);
    // Bit 0 is cleared for the length of the measurement. The value saved in power is written back
    // at the end, after a timeout too.
    WriteRegister(Node, RegPowerManagement, power & ~1u);
    WritePaged(Node, Page7, Page7Control, static_cast<uint16_t>(ReadPaged(Node, Page7, Page7Control) | 0x8400));
    KelDelayMilliseconds(10);
    const uint64_t started = KelGetTimeNanoseconds();
    KelDelayMilliseconds(3000);
    uint32_t polls = 0;
    const bool done = ReportM88Time(
        started, polls,
        PollWhileBusy([&] { return ReadPaged(Node, Page7, Page7Control); }, Page7Running, M88Polls, 100, &polls));
    if (TimedOut != nullptr) {
        *TimedOut = !done;
    }
    bool good = false;
    if (done) {
        const uint16_t codes = ReadPaged(Node, Page7, Page7Codes);
        for (uint32_t pair = 0; pair < 4; pair++) {
            uint32_t value = ReadPaged(Node, Page7, Page7Results + pair);
            // Recodes the four-bit outcome into bits 14:13, where RawStatus and NoBadPairs look: 2
            // becomes open, 3 and 4 become short, 1 adds nothing and the rest become a test error.
            // Codes of 0x1132 make pair 0 open and pair 1 shorted.
            const uint32_t code = codes >> (4 * pair) & 0xF;
            if (code == 2) {
                value |= 0x4000;
            } else if (code == 3 || code == 4) {
                value |= 0x2000;
            } else if (code != 1) {
                value |= 0x6000;
                KelDebugPrint(MaskProgress, "Pair #%d is invalid, busy or wrong TDR codewas returned: 0x%04X\n",
                              static_cast<int>(pair), code);
            }
            Values[pair] = value;
        }
        good = NoBadPairs(Values);
    }
    ResetPhy(Node);
    WriteRegister(Node, RegPowerManagement, power);
    return good;
}

KEL_STATUS _VembM88GetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Record->FaultDistance = NoFaultDistance;
    KelDebugPrint(MaskProgress, "... In _VembM88GetCableQuality");
    // Decides both which check runs and how RawQuality reads the distance later: as metres for
    // page 7, as a code otherwise.
    const bool page7 = MacType(Node) > 68;
    uint32_t values[4] = {};
    bool timedOut = false;
    const bool good = page7 ? _VembM88PerformTdrPage7(Node, values, &timedOut) : _VembM88PerformTdr(Node, values, &timedOut);
    // A measurement that never ended left four zero values: that is no result, not a good cable.
    if (timedOut) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    if (good) {
        return ChannelGood(Quality, Record);
    }
    return RawQuality(values, page7, 28.751, Quality, Record);
}

// ---- TDR tests ----

KEL_STATUS _VembGemrixTdrTest(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t*)
{
    KelDebugPrint(MaskProgress, "Entering _VembGemrixTdrTest to start TDR\n");
    int32_t quality = QualityGood;
    VEMB_CABLE_QUALITY record{};
    if (Text != nullptr) {
        // Append continues at the end of the existing text, so the caller's buffer has to be made
        // empty before anything is added.
        Text[0] = '\0';
    }
    for (uint32_t attempt = 0; attempt < 3; attempt++) {
        if (attempt != 0) {
            KelDelayMilliseconds(1000);
        }
        // Passes on any figure but 0, so a cable graded down for mismatched pairs still counts as
        // working. A fault is measured again, up to three times with 1 s between.
        if (VembGetCableQuality(Node, &quality, &record) == KEL_SUCCESS && quality != 0) {
            return KEL_SUCCESS;
        }
    }
    if (Text != nullptr) {
        // The text describes the record as the last attempt left it.
        Append(Text, record.FaultType == VEMB_CABLE_OPEN         ? " Cable is OPEN\n"
                     : record.FaultType == VEMB_CABLE_TEST_ERROR ? " Cable TEST ERROR\n"
                     : record.FaultType == VEMB_CABLE_SHORT      ? " Cable is SHORT\n"
                                                                 : " Cable UNDETERMINED\n");
    }
    return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
}

// Names each bad pair in Text and separates a usable cable from none. Text can list problems even
// though the result is KEL_SUCCESS, namely when only pair 0 or pair 1 is bad.
KEL_STATUS _VembGemrixM88TdrTest(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    char local[VEMB_TDR_TEXT_BYTES] = {};
    // Without a caller's buffer the messages go to a local one, so the code below needs no null
    // checks.
    char* text = Text != nullptr ? Text : local;
    text[0] = '\0';
    uint32_t values[4] = {};
    bool timedOut = false;
    const bool good = _VembM88PerformTdr(Node, values, &timedOut);
    if (timedOut) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    if (!good) {
        KelDebugPrint(MaskProgress, "TDR test - Some bad pairs found.\n");
        bool anyGood = false;
        bool farPair = false;
        bool first = true;
        // Indexed by the two-bit status; entry 0 is a placeholder, as good pairs skip the rest of
        // the loop.
        static constexpr const char* Names[] = {"", "Short", "Open", "Internal TDR Test Error"};
        for (uint32_t pair = 0; pair < 4; pair++) {
            const uint32_t d = RawStatus(values[pair]);
            if (d == 0) {
                anyGood = true;
                continue;
            }
            farPair = farPair || pair >= 2;
            if (first) {
                Append(text, "TDR Test located problems on pair(s):\n");
                first = false;
            }
            char line[VEMB_TDR_TEXT_BYTES];
            std::snprintf(line, sizeof(line), "   Pair %d - %s [0x%04X]\n", static_cast<int>(pair), Names[d],
                          values[pair] & 0xFFFF);
            Append(text, line);
        }
        // No good pair at all, or any fault on pair 2 or 3, counts as no valid cable. An open on
        // pair 0 alone gets past this test; an open on pair 2 alone does not.
        if (!anyGood || farPair) {
            constexpr const char* NotFound = "Connection test failed to locate valid CAT-5 cable.\n";
            Append(text, NotFound);
            KelDebugPrint(MaskProgress, "%s", NotFound);
            return VEMB_STATUS_CABLE_NOT_FOUND;
        }
    }
    // The stop flag is looked at once the measurement has ended, and a cable that was not found
    // takes precedence over it.
    if (Stop != nullptr && *Stop == 1) {
        Append(text, "Connection test cancelled by user.\n");
        KelDebugPrint(MaskProgress, "TDR test cancelled by user.\n");
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    return KEL_SUCCESS;
}
