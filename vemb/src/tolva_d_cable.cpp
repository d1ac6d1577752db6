// Module 3's cable checks: the TN PHY's TDR and its retries, the 10GBASE-T PHYs' TDR with
// the link reset the third generation needs around it, the newest model's firmware TDR,
// and the serial link's figure mapped to a quality by the port's PHY types.
#include "vemb/src/tolva_d_cable.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_aci_phy.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/ieee.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/vembfeatures.h"

namespace {

constexpr uint32_t MASK_PROGRESS = 0x100000;
constexpr uint32_t MASK_ENTRY = 0x10000;
// The firmware check returns this one value for a failed reset as well as for a failed TDR; the
// detail goes only to the debug output.
constexpr KEL_STATUS STATUS_FIRMWARE_CHECK_FAILED = 3;
constexpr uint32_t PAIRS = 4;

// Fault codes of the record.
constexpr uint32_t FAULT_NONE = 0;
// RecordFault writes the short and open codes both to a pair's Status and to the record's
// FaultType. Code 5 is set only by the serial link check, and only as the FaultType.
constexpr uint32_t FAULT_SHORT = 1;
constexpr uint32_t FAULT_OPEN = 2;
constexpr uint32_t FAULT_SERIAL_LINK = 5;

// Faults beyond these are counted but are not the cable's fault.
constexpr uint32_t TN_FAULT_LIMIT = 300;
constexpr uint32_t AQ_FAULT_LIMIT = 100;
constexpr uint32_t FIRMWARE_FAULT_LIMIT = 300;

// The TN PHY's TDR in its vendor device: start and running bit, the pair status nibbles
// (bit 1 a fault, bit 0 with it a short) and the pairs' lengths in tenths of a metre.
constexpr uint32_t TN_DEVICE = 30;
constexpr uint32_t TN_CONTROL = 0;
// Writing the bit starts the test and reading it back set means the test still runs, so the poll
// waits for it to clear.
constexpr uint16_t TN_START = 0x1000;
constexpr uint32_t TN_PAIR_STATUS = 17;
constexpr uint32_t TN_PAIR_LENGTH[PAIRS] = {18, 19, 20, 21};
// Bit 1 of each of the four status nibbles, one nibble per pair. A zero result under this mask
// means that no pair has a fault.
constexpr uint16_t TN_FAULT_BITS = 0x2222;
// The polls are 100 ms apart, so one run gives up after roughly 13 seconds, and five attempts can
// take over a minute.
constexpr uint32_t TN_POLLS = 130;
constexpr uint32_t TN_ATTEMPTS = 5;
constexpr const char* TN_LENGTH_LINES[PAIRS] = {
    "TDR Pair A cable length - %04X\n", "TDR Pair B cable length - %04X\n", "TDR Pair C cable length - %04X\n",
    "TDR Pair D cable length - %04X\n"};

// The 10GBASE-T PHYs' pair status, read after the library's TDR.
constexpr uint32_t AQ_DEVICE = 30;
constexpr uint32_t AQ_PAIR_STATUS = 0xC800;

// The link reset bit of the device control register.
constexpr uint32_t DEVICE_CONTROL = 0x0;
constexpr uint32_t LINK_RESET = 0x8;

// The firmware TDR: its status and the pairs' termination codes.
constexpr uint8_t FW_TDR_COMPLETE = 1;
constexpr uint8_t FW_TDR_NOT_STARTED = 2;
constexpr uint32_t FW_POLLS = 130;
constexpr uint8_t FW_PAIR_OK = 1;
// Indexed by the termination code, so the order of the lines must follow the codes 0 to 4. Higher
// codes are caught by the size check where the table is used.
constexpr const char* FW_CODE_LINES[] = {
    "TDR Pair %c termination code: Invalid or incomplete test\n", "TDR Pair %c termination code: Pair okay, no fault\n",
    "TDR Pair %c termination code: Pair open\n", "TDR Pair %c termination code: Intra pair short\n",
    "TDR Pair %c termination code: Inter pair short\n"};

// Quality steps of the serial link: the figure must exceed a step's threshold (dB) for
// its quality, by the PHY types the port supports.
struct QUALITY_STEPS {
    uint32_t PhyTypes;
    double Above[5];  // for qualities 5 down to 1
};
// The first row that shares a bit with the port's types decides. A port with types from both rows
// is graded by the first one, so the order of the rows matters.
constexpr QUALITY_STEPS SERIAL_LINK_STEPS[] = {
    {0x2808, {19.0, 17.5, 16.0, 15.0, 14.0}},
    {0x70, {21.0, 19.5, 18.0, 17.0, 16.0}},
};

// The record every check starts from: nothing found, the check's fault limit, quality 0.
void StartRecord(VEMB_CABLE_QUALITY* Record, int32_t* Quality, uint32_t FaultLimit)
{
    *Record = VEMB_CABLE_QUALITY{};
    // Seeding the distance with the limit lets one comparison in RecordFault do two jobs: skip
    // faults at or beyond the limit and find the nearest of the rest.
    Record->FaultDistance = FaultLimit;
    *Quality = VEMB_CABLE_QUALITY_FAULT;
}

// Clears the record again, so that the fault limit stored by StartRecord does not remain as a
// distance in a good result.
void GoodCable(VEMB_CABLE_QUALITY* Record, int32_t* Quality)
{
    *Record = VEMB_CABLE_QUALITY{};
    *Quality = VEMB_CABLE_QUALITY_GOOD;
}

// One faulty pair: recorded, and the cable's fault when it is the nearest within the limit.
void RecordFault(VEMB_CABLE_QUALITY* Record, int32_t* Quality, uint32_t Pair, uint32_t Status, uint32_t Metres)
{
    // Set before the distance is judged, so a pair beyond the limit still shows its own fault.
    Record->Pairs[Pair].Status = Status;
    // Starting from 300, an open pair at 40 m and then a short one at 25 m leave distance 25 and
    // type short. The comparison is strict, so of two equal distances the earlier pair is kept.
    if (Metres < Record->FaultDistance) {
        Record->FaultDistance = Metres;
        Record->FaultType = Status;
        *Quality = VEMB_CABLE_QUALITY_FAULT;
    }
}

// Does nothing without a hardware record, and the result of the reset is not passed on.
void ResetPhy(VEMB_ADAPTER_NODE* Node)
{
    if (tolva_hw* hw = _VembTolvaHardware(Node); hw != nullptr) {
        tolva_reset_phy(hw);
    }
}

// The third generation resets its link before the 10GBASE-T PHY's test and after it.
void ResetLink(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t control = 0;
    KelReadMacRegister32(Handle, DEVICE_CONTROL, &control);
    // Writes back the value just read with the reset bit added, so the other control bits keep
    // their state.
    KelWriteMacRegister32(Handle, DEVICE_CONTROL, control | LINK_RESET);
    KelDelayMilliseconds(1);
    // Waits for the hardware to clear the bit, for at most ten readings. The function goes on even
    // if the bit stays set, and the caller is not told.
    for (uint32_t poll = 0; poll < 10; poll++) {
        KelReadMacRegister32(Handle, DEVICE_CONTROL, &control);
        if ((control & LINK_RESET) == 0) {
            break;
        }
        KelDelayMicroseconds(1);
    }
    KelDelayMilliseconds(50);
}

}  // namespace

// The return value says whether the test completed, and *Good says whether the cable passed.
// Lengths must have room for four values, in tenths of a metre.
bool _VembTolvaReadTdrPairLengths(VEMB_ADAPTER_NODE* Node, uint32_t* Lengths, bool* Good)
{
    if (Node == nullptr || Lengths == nullptr || Good == nullptr) {
        return false;
    }
    const KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    *Good = false;
    std::fill(Lengths, Lengths + PAIRS, 0u);
    KelWritePhyRegister16Ex(handle, TN_DEVICE, TN_CONTROL, TN_START);
    KelDelayMilliseconds(10);
    for (uint32_t poll = 0;; poll++) {
        // A reading that fails counts as a test still running: it never passes for a result.
        uint16_t control = TN_START;
        if (KelReadPhyRegister16Ex(handle, TN_DEVICE, TN_CONTROL, &control) != KEL_SUCCESS) {
            control = TN_START;
        }
        if ((control & TN_START) == 0) {
            break;
        }
        // Checked before the delay, so the last poll does not wait for a reading that would never
        // be made.
        if (poll + 1 == TN_POLLS) {
            return false;
        }
        KelDelayMilliseconds(100);
    }
    for (uint32_t pair = 0; pair < PAIRS; pair++) {
        uint16_t length = 0;
        // A length that cannot be read stays 0 and does not fail the test, unlike the pair status
        // below.
        KelReadPhyRegister16Ex(handle, TN_DEVICE, TN_PAIR_LENGTH[pair], &length);
        Lengths[pair] = length;
        KelDebugPrint(MASK_PROGRESS, TN_LENGTH_LINES[pair], static_cast<unsigned>(length));
    }
    uint16_t status = 0;
    // Without the pair status there is no verdict, so the run counts as not completed although the
    // lengths are already filled in.
    if (KelReadPhyRegister16Ex(handle, TN_DEVICE, TN_PAIR_STATUS, &status) != KEL_SUCCESS) {
        return false;
    }
    *Good = (status & TN_FAULT_BITS) == 0;
    return true;
}

KEL_STATUS _VembTolvaGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    KelDebugPrint(MASK_PROGRESS, "Entering function _VembTolvaGetCableQuality ...");
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    StartRecord(Record, Quality, TN_FAULT_LIMIT);
    // The test starts from a freshly reset adapter, with half a second for it to settle.
    KelResetAdapter(handle);
    KelDelayMilliseconds(500);
    uint32_t lengths[PAIRS] = {};
    bool good = false;
    bool completed = false;
    // A faulty result is measured again, up to five runs, and one good run ends the loop.
    // Otherwise the last run decides: if it times out, the check fails even when an earlier run
    // had completed with a fault.
    for (uint32_t attempt = 0; attempt < TN_ATTEMPTS && !(completed && good); attempt++) {
        completed = _VembTolvaReadTdrPairLengths(Node, lengths, &good);
    }
    if (!completed) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    if (good) {
        KelDebugPrint(MASK_PROGRESS, "Final Result: Channel Good\n");
        GoodCable(Record, Quality);
        ResetPhy(Node);
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_PROGRESS, "TDR results indicate bad cable\n");
    uint16_t status = 0;
    // Read again because _VembTolvaReadTdrPairLengths returns only the overall verdict, and the
    // pairs' nibbles are needed here.
    KelReadPhyRegister16Ex(handle, TN_DEVICE, TN_PAIR_STATUS, &status);
    uint32_t faults = 0;
    for (uint32_t pair = 0; pair < PAIRS; pair++) {
        // Whole metres, rounded down: a length of 437 becomes 43.
        const uint32_t metres = lengths[pair] / 10;
        // Pair 0 is the lowest nibble. A status of 0x0300 gives 3 for pair 2, a fault with the
        // short bit; 0x0200 gives 2, an open pair.
        const uint32_t nibble = status >> (4 * pair) & 0xF;
        Record->Pairs[pair].Distance = metres;
        Record->Pairs[pair].Status = FAULT_NONE;
        if ((nibble & 0x2) != 0) {
            RecordFault(Record, Quality, pair, (nibble & 0x1) != 0 ? FAULT_SHORT : FAULT_OPEN, metres);
            faults++;
        }
    }
    // Counts every faulty pair, including those too far away to set FaultDistance.
    Record->FaultyPairCount = faults;
    ResetPhy(Node);
    return KEL_SUCCESS;
}

KEL_STATUS _VembTolvaGetCableQualityAq(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    KelDebugPrint(MASK_PROGRESS, "Entering function _VembTolvaGetCableQualityAq ...");
    if (Node == nullptr || Quality == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    // Read once, so that the reset before the test and the one after it depend on the same answer.
    const bool linkReset = KelGetMacType(handle) == KEL_TOLVA_MAC_PEMRA;
    if (linkReset) {
        ResetLink(handle);
        KelResetAdapter(handle);
    }
    StartRecord(Record, Quality, AQ_FAULT_LIMIT);
    uint32_t distances[PAIRS] = {};
    uint8_t good = 0;
    if (_VembRunPhyTdr(Node, distances, &good) == 0) {
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    KEL_STATUS result = KEL_SUCCESS;
    if (good != 0) {
        KelDebugPrint(MASK_PROGRESS, "Final Result: Channel Good\n");
        GoodCable(Record, Quality);
    } else {
        uint16_t status = 0;
        // The status register is read only when the TDR was not good; _VembRecordPhyTdrPairs then
        // turns it and the distances into the record.
        KelReadPhyRegister16Ex(handle, AQ_DEVICE, AQ_PAIR_STATUS, &status);
        if (!_VembRecordPhyTdrPairs(status, distances, Quality, Record)) {
            result = VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
        }
    }
    // A failure to record the pairs is held in result and not returned at once, so the PHY and
    // link resets below still run.
    ResetPhy(Node);
    if (linkReset) {
        ResetLink(handle);
        KelResetAdapter(handle);
    }
    return result;
}

KEL_STATUS _VembTolvaGetCableQualitySerialLink(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    KelDebugPrint(MASK_PROGRESS, "Entering function _VembTolvaGetCableQualitySerialLink ...");
    if (Node == nullptr || Quality == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    double figure = 0;
    // On failure the status goes straight back, and neither Quality nor the record has been
    // written.
    const KEL_STATUS status = IeeeGetSerialLinkQuality(Node, &figure);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The record is optional here, unlike in the TDR checks. Only its FaultType is set, for
    // whatever quality follows; the other fields stay as the caller had them.
    if (Record != nullptr) {
        Record->FaultType = FAULT_SERIAL_LINK;
    }
    uint64_t types = 0;
    KelGetSupportedPhyTypes(Node->AdapterHandle, &types);
    // If no row matches, *Quality keeps the caller's value. FillPhySlots installs this check only
    // for ports with a type from one of the rows.
    for (const QUALITY_STEPS& steps : SERIAL_LINK_STEPS) {
        if ((static_cast<uint32_t>(types) & steps.PhyTypes) == 0) {
            continue;
        }
        // Each threshold not exceeded costs one step. In the first row 17.0 fails 19.0 and 17.5
        // but exceeds 16.0, so the quality is 3; exactly 14.0 exceeds none and gives 0.
        int32_t quality = 5;
        for (const double above : steps.Above) {
            if (figure > above) {
                break;
            }
            quality--;
        }
        *Quality = quality;
        break;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembPesvoPerformTdrCheck(VEMB_ADAPTER_NODE* Node, uint8_t* TerminationCodes, uint8_t* Lengths)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MASK_PROGRESS, "ERROR: Invalid node.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (TerminationCodes == nullptr || Lengths == nullptr) {
        KelDebugPrint(MASK_PROGRESS, "ERROR: TerminationCodes or Lengths is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    // Both arrays must hold four bytes. They are cleared before the test is started, so a failed
    // start leaves zeros and not old results.
    std::fill(TerminationCodes, TerminationCodes + PAIRS, uint8_t{0});
    std::fill(Lengths, Lengths + PAIRS, uint8_t{0});
    tolva_hw* hw = _VembTolvaHardware(Node);
    if (hw == nullptr || tolva_aci_set_tdr_test(hw, true, true) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS, "ERROR: Failed to set TDR test\n");
        return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
    }
    KelDelayMilliseconds(10);
    for (uint32_t poll = 0; poll < FW_POLLS; poll++) {
        uint8_t status = 0;
        if (tolva_aci_get_tdr_results(hw, &status, TerminationCodes, Lengths) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_PROGRESS, "ERROR: Failed to get TDR test results\n");
            return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
        }
        // The codes and lengths count as results only with this status; values from earlier polls
        // are overwritten by the next one.
        if (status == FW_TDR_COMPLETE) {
            for (uint32_t pair = 0; pair < PAIRS; pair++) {
                const char name = static_cast<char>('A' + pair);
                const uint8_t code = TerminationCodes[pair];
                KelDebugPrint(MASK_PROGRESS,
                              code < std::size(FW_CODE_LINES) ? FW_CODE_LINES[code]
                                                              : "TDR Pair %c termination code: Unexpected error\n",
                              name);
                KelDebugPrint(MASK_PROGRESS, "TDR Pair %c cable length - %d meters\n", name, Lengths[pair]);
            }
            return KEL_SUCCESS;
        }
        // Ends at once, as further polling is no use for a test that did not start. A status other
        // than these two is taken as still running and polled again after 100 ms.
        if (status == FW_TDR_NOT_STARTED) {
            KelDebugPrint(MASK_PROGRESS, "ERROR: TDR test has not started\n\n");
            return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
        }
        KelDelayMilliseconds(100);
    }
    return VEMB_STATUS_CABLE_DIAGNOSTIC_FAILED;
}

KEL_STATUS _VembPesvoGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MASK_PROGRESS, "ERROR: Invalid node.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Quality == nullptr || Record == nullptr) {
        KelDebugPrint(MASK_PROGRESS, "ERROR: QualityNumber or Details is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    StartRecord(Record, Quality, FIRMWARE_FAULT_LIMIT);
    // A failed reset ends this check, whereas the TN check ignores the status of its own.
    const KEL_STATUS reset = KelResetAdapter(Node->AdapterHandle);
    if (reset != KEL_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS, "ERROR: Failed to reset adapter, KelStatus = 0x%08X", reset);
        return STATUS_FIRMWARE_CHECK_FAILED;
    }
    KelDelayMilliseconds(500);
    uint8_t codes[PAIRS] = {};
    uint8_t lengths[PAIRS] = {};
    if (_VembPesvoPerformTdrCheck(Node, codes, lengths) != KEL_SUCCESS) {
        return STATUS_FIRMWARE_CHECK_FAILED;
    }
    // All four pairs must report code 1. A single code 0, an incomplete test, is enough to send
    // the result down the faulty path.
    if (std::all_of(std::begin(codes), std::end(codes), [](uint8_t Code) { return Code == FW_PAIR_OK; })) {
        KelDebugPrint(MASK_PROGRESS, "Final Result: Channels are Good\n");
        GoodCable(Record, Quality);
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_PROGRESS, "TDR results indicate bad cable\n");
    uint32_t faults = 0;
    for (uint32_t pair = 0; pair < PAIRS; pair++) {
        // Already whole metres, so no division as in the TN check. A byte holds at most 255, below
        // the limit of 300, so each fault counted here can also become the nearest one.
        Record->Pairs[pair].Distance = lengths[pair];
        Record->Pairs[pair].Status = FAULT_NONE;
        const uint8_t code = codes[pair];
        // Code 2 is an open pair; 3 and 4 are both recorded as shorts. Another code adds no fault,
        // so the count can be 0 while the quality stays at the fault value set by StartRecord.
        if (code == 2 || code == 3 || code == 4) {
            RecordFault(Record, Quality, pair, code == 2 ? FAULT_OPEN : FAULT_SHORT, lengths[pair]);
            faults++;
        }
    }
    Record->FaultyPairCount = faults;
    // Success means that the check ran. The state of the cable is in Quality and the record.
    return KEL_SUCCESS;
}
