// Module 3's diagnostic family set-up: the node's slots by MAC type, init flags, PHY type
// and capabilities, the hooks the library runs around every test, and the supported-test
// list by which the library decides what may run on the node.
#include "vemb/src/tolva_d.h"
#include "vemb/src/tolva_d_i.h"

#include <cstring>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/tolva_d_cable.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembslots.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtiming.h"
#include "vemb/src/vembtraffic.h"

using namespace tolvad;

namespace {

// Bits of a node's InitFlags. F31 gates the traffic tests and the PHY slots, F30 gates test IDs 63
// and 55, and F29 gates test IDs 1 and 49.
constexpr uint32_t F31 = 0x80000000;
constexpr uint32_t F30 = 0x40000000;
constexpr uint32_t F29 = 0x20000000;

constexpr uint32_t MASK_TEST_FAILURE = 0x900000;
// The set-up mask is the list mask plus bit 0x8000000, so the two time sync slots and the listing
// of test ID 30 are decided by separate capability queries.
constexpr uint32_t TIMESYNC_CAPABILITY_SETUP = 0x8010000;
constexpr uint32_t TIMESYNC_CAPABILITY_LIST = 0x10000;
// This is the union of the two PHY type masks in SERIAL_LINK_STEPS of the cable checks (0x2808 |
// 0x70 = 0x2878). A bit added only here would install the serial link check for a port whose
// figure no step row can grade.
constexpr uint64_t SERIAL_LINK_PHY_TYPES = 0x2878;

constexpr uint32_t PHY_TYPE_TN = 2;
constexpr uint32_t PHY_TYPE_AQ = 3;
constexpr uint32_t PHY_TYPE_EMBEDDED = 4;
constexpr uint32_t PHY_TYPE_15AA = 5;
constexpr uint32_t PHY_TYPE_AQ_NEWER = 7;
constexpr uint32_t PHY_TYPE_1G_COPPER = 8;
constexpr uint32_t PHY_TYPE_FIRMWARE = 28;

constexpr uint32_t MEDIA_COPPER = 0;
constexpr uint32_t MEDIA_FIBER = 1;

// Preferred loopback modes of the node.
constexpr uint32_t LOOPBACK_MAC = 1;
constexpr uint32_t LOOPBACK_PHY = 2;
constexpr uint32_t LOOPBACK_TRANSCEIVER = 3;

// Words of the module's statistics block.
constexpr uint32_t STAT_CRC_ERRORS = 0;
// These are indices of 64-bit words, not byte offsets: word 80 starts at byte 640 of the 1600-byte
// block. An index must stay below 200.
constexpr uint32_t STAT_4004 = 1;
constexpr uint32_t STAT_4008 = 2;
constexpr uint32_t STAT_MISSED = 4;
// First and last word of an inclusive run of eight counters, which Sum adds up; STAT_MISSED at
// word 4 lies outside it.
constexpr uint32_t STAT_MISSED_FIRST = 5;
constexpr uint32_t STAT_MISSED_LAST = 12;
constexpr uint32_t STAT_GOOD_RECEIVED = 58;
constexpr uint32_t STAT_GOOD_TRANSMITTED = 61;
constexpr uint32_t STAT_GOOD_OCTETS_TRANSMITTED = 63;
constexpr uint32_t STAT_40A8 = 73;
constexpr uint32_t STAT_TOTAL_OCTETS_RECEIVED = 79;
constexpr uint32_t STAT_TOTAL_RECEIVED = 80;
constexpr uint32_t STAT_TOTAL_TRANSMITTED = 81;

bool Between(uint64_t Mac, uint64_t First, uint64_t Last) { return Mac >= First && Mac <= Last; }

// A node without a hardware record counts as forbidden, so callers need no null check of their own
// before they touch the PHY.
bool PhyConfigForbidden(VEMB_ADAPTER_NODE* Node)
{
    const tolva_hw* hw = _VembTolvaHardware(Node);
    return hw == nullptr || hw->phy_config_forbidden != 0;
}

uint64_t SupportedPhyTypes(KEL_ADAPTER_HANDLE Handle)
{
    // The status of the query is dropped. Starting from zero means that a query which writes
    // nothing reads as a port with no PHY types.
    uint64_t types = 0;
    KelGetSupportedPhyTypes(Handle, &types);
    return types;
}

// Returns the module's own accumulated block, not a copy. Reading it does not refresh the
// counters; _VembTolvaUpdatePacketsSent therefore asks for an update first.
const uint64_t* Statistics(VEMB_ADAPTER_NODE* Node)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Node->AdapterHandle);
    return context != nullptr ? context->Statistics : nullptr;
}

// Last is included: First 5 and Last 12 add eight words. A First above Last gives 0.
uint64_t Sum(const uint64_t* Words, uint32_t First, uint32_t Last)
{
    uint64_t sum = 0;
    for (uint32_t word = First; word <= Last; word++) {
        sum += Words[word];
    }
    return sum;
}

// The slots every MAC type gets: generic engines and the family's hooks.
void FillCommonSlots(VEMB_FAMILY_FUNCTIONS& F)
{
    // The fill functions only assign. A slot that no branch names for the node's MAC type keeps
    // the value it had before the set-up.
    F._VembRunTransmitAndReceiveSamePacket = _VembGenericTransmitAndReceiveSamePacket;
    F._VembGenericTestTransmit = _VembGenericTransmitSamePacket;
    F._VembGenericTestCustomBlastTransmit = _VembCustomBlastTransmit;
    F.VembFuncUpdatePacketsSent = _VembTolvaUpdatePacketsSent;
    F.VembFuncInitializeFamily = _VembTolvaInitializeFamily;
    F.VembFuncGetDefaultLinkSettings = _VembTolvaGetDefaultLinkSettings;
    F.VembGetStatistics = _VembTolvaGetStatistics;
    F.VembFuncSetPreferredLoopbackMode = _VembTolvaSetPreferredLoopbackMode;
    F.VembSetupCovluForTest = _VembGenericSetupCovluForTest;
    F.VembTestLink = _VembGenericTestLink;
    F.VembTestTransmit = _VembSlotGenericTestTransmit;
    F.VembTestGenericTransmit = _VembSlotGenericTestCustomBlastTransmit;
    F.VembTestReceive = _VembSlotGenericTestReceive;
    F.VembTestTransmitAtSpeed = _VembSlotGenericTransmitAtSpeed;
    F.VembTestReceiveAtSpeed = _VembSlotGenericReceiveAtSpeed;
    F.VembTestTransmitAndReceive = _VembSlotGenericTestTransmitAndReceive;
    F.VembTestSender = _VembSlotGenericTestSender;
    F.VembTestTransmitAndReceiveLockStep = _VembSlotGenericTestTransmitAndReceiveLockStep;
    F.VembTestTransmitReceiveWithPayload = _VembSlotGenericTestTransmitReceiveWithPayload;
    F.VembCalculateThroughput = _VembSlotGenericCalculateThroughput;
    F.VembTestTxChecksumOffload = _VembGenericTestTxChecksumOffload;
    F.VembTestVlan = _VembGenericTestVlan;
    F.VembTestCovluSupport = _VembGenericTestCovlu;
    F.VembTestRxChecksumOffload = _VembGenericTestRxChecksumOffload;
    F.VembTestPreconfiguredRxFilter = _VembGenericTestRxFilters;
    F.VembGetTransmittedBytes = _VembTolvaGetTransmittedBytes;
    F.VembGetReceivedBytes = _VembTolvaGetReceivedBytes;
    F.VembGetSupportedTests = _VembTolvaGetSupportedTests;
    F.VembGetHardwareStats = _VembTolvaGetHardwareStats;
}

// The generic offload engines of the generations after the first.
void FillLaterGenerationSlots(VEMB_FAMILY_FUNCTIONS& F, uint64_t Mac)
{
    F.VembTestMacSecOffload = _VembGenericTestMacsecOffload;
    F.VembTestIpSecOffload = _VembGenericTestIpsecOffload;
    F.VembTestIpSecTsoOffload = _VembGenericTestIpsecTsoOffload;
    F.VembTestBcnRx = _VembSlotGenericTestBcnRx;
    // Both ends are included, so PAVIL and PENKOEM_X themselves get the slot and MAC types above
    // PENKOEM_X do not.
    if (Between(Mac, KEL_TOLVA_MAC_PAVIL, KEL_TOLVA_MAC_PENKOEM_X)) {
        F.VembTestBcnTx = _VembGenericTestBcnTx;
    }
    F.VembTestIov = _VembGenericTestIov;
    // Two exact types, not a range. MAC types from PENKO up get the family's own time sync test in
    // FillFamilyTestSlots instead.
    if (Mac == KEL_TOLVA_MAC_PAVIL || Mac == KEL_TOLVA_MAC_PEMRA) {
        F.VembTestTimeSyncOffload = _VembGenericTestTimeSync;
        F.VembTestTupleOffload = _VembGenericTestFiveTupleFilter;
    }
    F.VembTestWakeUpFilterSupport = VembTestWakeUpFilters;
    F.VembTestSctpTxCrcOffload = _VembGenericTestSctpTxCrcOffload;
    F.VembTestSctpRxCrcOffload = _VembGenericTestSctpRxCrcOffload;
    F.VembTestRscOffload = _VembGenericTestRscOffload;
    F.VembTestRss = _VembGenericTestRssOffload;
    F.VembTestFcoeTxRxFeatures = _VembGenericTestFcoeTxRxFeatures;
    F.VembTestCorvantaOffload = _VembGenericTestCorvantaFilter;
    if (Mac >= KEL_TOLVA_MAC_PENKO) {
        F.VembTestNvgreFiltering = _VembGenericTestNvgreFiltering;
        F.VembTestNvgreOffload = _VembGenericTestNvgreOffload;
        F.VembTestVxlanFiltering = _VembGenericTestVxlanFiltering;
        F.VembTestVxlanOffload = _VembGenericTestVxlanOffload;
    }
}

// The family's own tests and hooks, by MAC type.
void FillFamilyTestSlots(VEMB_FAMILY_FUNCTIONS& F, uint64_t Mac)
{
    // PAVEK and PAVIL have register tests of their own; every other MAC type, including one added
    // later, falls through to the Pemra test.
    if (Mac == KEL_TOLVA_MAC_PAVEK) {
        F.VembTestRegisters = _VembPavekTestRegisters;
    } else if (Mac == KEL_TOLVA_MAC_PAVIL) {
        F.VembTestRegisters = _VembPavilTestRegisters;
    } else {
        F.VembTestRegisters = _VembPemraTestRegisters;
    }
    F.VembTestFifo = _VembTolvaTestFifo;
    F.VembTestFifoMemoryShorts = _VembTolvaTestFifoMemoryShorts;
    if (Mac > KEL_TOLVA_MAC_PAVEK) {
        F.VembTestFifoEcc = _VembTolvaTestFifoEcc;
    }
    if (Mac == KEL_TOLVA_MAC_PENKOEM_X) {
        F.VembTestAutoload = _VembTolvaTestAutoload;
    }
    F.VembCheckFanFailure = _VembTolvaCheckFanFailure;
    F.VembTestInterrupt = _VembTolvaTestInterrupt;
    F.VembTestMsixInterrupt = _VembTolvaTestMsixInterrupt;
    // PESVO replaces the EEPROM and responder tests and is the one type given the flash security
    // and time-to-link slots. The responder slot takes the generic wrapper for all the others.
    if (Mac != KEL_TOLVA_MAC_PESVO) {
        F.VembTestEeprom = _VembTolvaTestEeprom;
        F.VembTestResponder = _VembSlotGenericTestResponder;
    } else {
        F.VembTestEeprom = _VembPesvoTestEeprom;
        F.VembTestFlashSecurity = _VembPesvoTestFlashSecurity;
        F.VembTestResponder = _VembPesvoTestResponder;
        F.VembTestTimeToLink = _VembPesvoTestTimeToLink;
    }
    if (Mac >= KEL_TOLVA_MAC_PEMRA) {
        F.VembTestShadowRam = _VembTolvaTestShadowRam;
    }
    F.VembFuncLoopback = _VembTolvaLoopback;
    F.VembTestLoopback = _VembTolvaTestLoopback;
    F.VembTestMacLoopback = _VembTolvaTestMacLoopback;
    F.VembFuncTestTcvrLoopback = _VembTolvaTestTcvrLoopback;
    F.VembFuncPreconfiguredLoopback = _VembTolvaTestPreconfiguredLoopback;
    F.VembFuncPreconfiguredExtendedLoopback = _VembTolvaTestPreconfiguredExtendedLoopback;
    F.VembTestExternalLoopback = _VembTolvaTestExternalLoopback;
    F.VembFuncReceiveAndCheckIpChecksum = _VembTolvaReceiveAndCheckIpChecksum;
    F.VembFuncIovMailbox = _VembTolvaTestIovMailbox;
    F.VembFuncCheckSctpCrc = _VembTolvaCheckSctpCrc;
    if (Mac == KEL_TOLVA_MAC_PAVIL || Mac == KEL_TOLVA_MAC_PEMRA) {
        F.VembFuncSetupTupleFilters = _VembTolvaSetupTupleFilters;
    }
    if (Mac <= KEL_TOLVA_MAC_PEMRA) {
        F.VembTestNfsPackets = _VembTolvaTestNfsPackets;
    }
    // The cast only stores the pointer. A caller has to cast it back to the four-argument
    // signature of _VembTolvaTestFcoeTxCrcOffload before calling, because a call through a
    // different function type is undefined in C++.
    if (Mac != KEL_TOLVA_MAC_PAVEK) {
        // No wrapper calls the module's own slot; its callers know the test's arguments.
        F.VembFuncModule3Operation = reinterpret_cast<VEMB_GENERIC_FAMILY_OPERATION>(_VembTolvaTestFcoeTxCrcOffload);
    }
    if (Mac >= KEL_TOLVA_MAC_PENKO) {
        F.VembTestTimeSyncOffload = _VembTolvaTestTimeSync;
        F.VembTestDmac = _VembTolvaTestDmac;
        F.VembSetCloudFilters = _VembTolvaSetupCorvantaFilters;
    }
}

// PHY loopback, overheat and cable slots: only for a port brought up for traffic whose
// PHY may be configured.
void FillPhySlots(VEMB_ADAPTER_NODE* Node, uint64_t Mac)
{
    VEMB_FAMILY_FUNCTIONS& F = Node->FamilyFunctions;
    // InitFlags must already be set on the node when the set-up runs. On this early return the
    // loopback, overheat and cable slots are simply not assigned, and the set-up still reports
    // success.
    if ((Node->InitFlags & F31) == 0 || PhyConfigForbidden(Node)) {
        return;
    }
    // The read makes the hardware layer identify the PHY, so that its type is known.
    uint16_t discarded = 0;
    // Has to come before HardwarePhyType below. The value and the status of the read are not used.
    KelReadPhyRegister(Node->AdapterHandle, 0, &discarded);
    const uint64_t phys = SupportedPhyTypes(Node->AdapterHandle);
    const uint32_t phy = HardwarePhyType(Node);
    if (phy == PHY_TYPE_TN || phy == PHY_TYPE_AQ || phy == PHY_TYPE_AQ_NEWER || phy == PHY_TYPE_1G_COPPER ||
        phy == PHY_TYPE_FIRMWARE) {
        F.VembTestPhyLoopback = _VembTolvaTestPhyLoopback;
        F.VembCheckOverheat = _VembTolvaCheckOverheat;
    }
    // The MAC type is asked before the PHY type, so a PESVO port gets the firmware TDR whatever
    // its PHY is.
    if (Mac == KEL_TOLVA_MAC_PESVO) {
        F.VembGetCableQuality = _VembPesvoGetCableQuality;
    } else if (phy == PHY_TYPE_TN) {
        F.VembGetCableQuality = _VembTolvaGetCableQuality;
    } else if (phy == PHY_TYPE_AQ || phy == PHY_TYPE_AQ_NEWER) {
        F.VembGetCableQuality = _VembTolvaGetCableQualityAq;
    } else if (phy != PHY_TYPE_1G_COPPER && phy != PHY_TYPE_FIRMWARE && (phys & SERIAL_LINK_PHY_TYPES) != 0) {
        F.VembGetCableQuality = _VembTolvaGetCableQualitySerialLink;
    }
}

}  // namespace

// The result points into the module's interface record for the adapter. The module owns it, so
// callers must not free it, and they have to check for null.
tolva_hw* _VembTolvaHardware(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return nullptr;
    }
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Node->AdapterHandle);
    return context != nullptr ? &context->Hardware : nullptr;
}

KEL_STATUS _VembTolvaSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t mac = KelGetMacType(Node->AdapterHandle);
    VEMB_FAMILY_FUNCTIONS& F = Node->FamilyFunctions;
    // The common slots go in first, then the groups that depend on capability, MAC type and PHY.
    // FillPhySlots takes the whole node because it needs the flags and the adapter handle as well
    // as the slots.
    FillCommonSlots(F);
    if (KelIsOffloadCapabilitySupported(Node->AdapterHandle, TIMESYNC_CAPABILITY_SETUP)) {
        F.VembTestTimesyncPrimary = _VembGenericTestTimesyncPrimaryMode;
        F.VembTestTimesyncSecondary = _VembGenericTestTimesyncSecondaryMode;
    }
    // PAVEK has the generic arbiter test but its own receive-queue test; the later MAC types share
    // the family's versions of both.
    F.VembTestDceArbiters = mac == KEL_TOLVA_MAC_PAVEK ? _VembGenericTestDceArbiter : _VembTolvaTestDceArbiter;
    F.VembTestMultipleRxQueues =
        mac == KEL_TOLVA_MAC_PAVEK ? _VembPavekTestMultipleRxQueues : _VembTolvaTestMultipleRxQueues;
    if (mac != KEL_TOLVA_MAC_PAVEK) {
        FillLaterGenerationSlots(F, mac);
    }
    FillFamilyTestSlots(F, mac);
    FillPhySlots(Node, mac);
    return KEL_SUCCESS;
}

// The buffer stored here serves _VembTolvaGetHardwareStats, which reports
// VEMB_STATUS_OPERATOR_TERMINATION when it is null. _VembTolvaGetStatistics does not depend on it,
// as it allocates a block for each call.
KEL_STATUS _VembTolvaInitializeFamily(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Without memory the statistics hooks find no buffer; the node still comes up.
    Node->HardwareStatsBuffer = KEL_ALLOCATE(VEMB_TOLVA_HW_STATS_SIZE);
    return KEL_SUCCESS;
}

KEL_STATUS _VembTolvaSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The mode for a node not brought up for traffic. The decision uses the InitFlags argument,
    // not the flags stored in the node.
    Node->PreferredLoopbackMode = LOOPBACK_TRANSCEIVER;
    if ((InitFlags & F31) == 0) {
        return KEL_SUCCESS;
    }
    // Test ID 6 is the PHY loopback, so a port that supports it prefers that mode over the MAC's.
    Node->PreferredLoopbackMode = VembIsTestSupported(Node, 6) != 0 ? LOOPBACK_PHY : LOOPBACK_MAC;
    // From PEMRA upwards MAC loopback wins even when test 6 is supported, so the choice made above
    // only stands for the earlier MAC types.
    if (KelGetMacType(Node->AdapterHandle) >= KEL_TOLVA_MAC_PEMRA) {
        Node->PreferredLoopbackMode = LOOPBACK_MAC;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembTolvaGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings)
{
    if (Node == nullptr || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Settings->Size = sizeof(KEL_LINK_SETTINGS);
    Settings->AutoNegAdvertisedFlowControl = 0;
    Settings->LoopbackMode = 0;
    Settings->LinkOption = 0;
    // The PHY is initialized before its capabilities are asked for. The status is not looked at,
    // and the query below runs either way.
    _KelTolvaInitializePhy(Node->AdapterHandle);
    uint32_t speeds = 0;
    bool autoneg = false;
    // Without a hardware record both values keep their defaults, and the settings come back with
    // autonegotiation off and no speeds, still with KEL_SUCCESS.
    if (tolva_hw* hw = _VembTolvaHardware(Node); hw != nullptr) {
        tolva_get_link_capabilities(hw, &speeds, &autoneg);
    }
    // The speed mask goes to exactly one of the two fields. With autonegotiation and a mask of
    // 0xA0, the advertised field becomes 0xA0 and the forced one 0; without it, the other way
    // round.
    Settings->AutoNegEnabled = autoneg ? 1 : 0;
    Settings->AutoNegAdvertisedSpeedDuplex = autoneg ? speeds : 0;
    Settings->ForcedSpeedDuplex = autoneg ? 0 : speeds;
    return KEL_SUCCESS;
}

KEL_STATUS _VembTolvaGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Record)
{
    if (Node == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A temporary block for this call, so the hook neither needs nor disturbs the node's
    // HardwareStatsBuffer. It is freed on the single path that leads out after the allocation.
    auto* words = static_cast<uint64_t*>(KEL_ALLOCATE(VEMB_TOLVA_HW_STATS_SIZE));
    if (words == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    // Because the record is filled even after a failed read, the block must be cleared first;
    // otherwise uninitialized memory could reach the caller as counters.
    std::memset(words, 0, VEMB_TOLVA_HW_STATS_SIZE);
    const KEL_STATUS status = KelGetStatistics(Node->AdapterHandle, words, VEMB_TOLVA_HW_STATS_SIZE);
    // The record is filled from whatever the buffer holds; the status tells the caller.
    Record->Words[0] = words[STAT_GOOD_RECEIVED];
    Record->Words[1] = words[STAT_CRC_ERRORS];
    // Adds words 5 to 12, unlike _VembTolvaGetHardwareStats, which reports word 4 alone as its
    // missed count.
    Record->Words[2] = Sum(words, STAT_MISSED_FIRST, STAT_MISSED_LAST);
    // A combined receive error count. The CRC errors are part of it and are also reported alone in
    // Words[1], so the two must not be added together.
    Record->Words[4] = words[STAT_CRC_ERRORS] + words[STAT_4004] + words[STAT_4008] + words[STAT_40A8];
    Record->Words[5] = words[STAT_TOTAL_RECEIVED];
    KEL_FREE(words);
    return status;
}

KEL_STATUS _VembTolvaGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary)
{
    if (Node == nullptr || Summary == nullptr) {
        KelDebugPrint(MASK_TEST_FAILURE, "Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsAdapterHandleValid(Node->AdapterHandle)) {
        KelDebugPrint(MASK_TEST_FAILURE, "Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* words = static_cast<uint64_t*>(Node->HardwareStatsBuffer);
    // A missing buffer and a failed read give the same status, and in both cases the summary is
    // left as the caller passed it. The null test has to come first, since the read writes into
    // the buffer.
    if (words == nullptr ||
        KelGetStatistics(Node->AdapterHandle, words, VEMB_TOLVA_HW_STATS_SIZE) != KEL_SUCCESS) {
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    std::memset(Summary->Words, 0, 7 * sizeof(uint64_t));
    Summary->Words[0] = words[STAT_MISSED];
    Summary->Words[1] = words[STAT_CRC_ERRORS];
    // Two error counters share this word; the CRC errors are kept apart in Words[1].
    Summary->Words[2] = words[STAT_4004] + words[STAT_4008];
    Summary->Words[3] = words[STAT_GOOD_RECEIVED];
    Summary->Words[4] = words[STAT_GOOD_TRANSMITTED];
    Summary->Words[5] = words[STAT_TOTAL_RECEIVED];
    Summary->Words[6] = words[STAT_TOTAL_TRANSMITTED];
    return KEL_SUCCESS;
}

// Reports good octets only, whereas the received count is the total of octets. Both take the
// accumulated value without a refresh, and both give 0 with KEL_SUCCESS when there is no module
// context, so a 0 does not prove that a context exists.
KEL_STATUS _VembTolvaGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes)
{
    if (Node == nullptr || Bytes == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t* words = Statistics(Node);
    *Bytes = words != nullptr ? words[STAT_GOOD_OCTETS_TRANSMITTED] : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _VembTolvaGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes)
{
    if (Node == nullptr || Bytes == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t* words = Statistics(Node);
    *Bytes = words != nullptr ? words[STAT_TOTAL_OCTETS_RECEIVED] : 0;
    return KEL_SUCCESS;
}

// The unnamed parameter belongs to the slot's signature and is not read.
KEL_STATUS _VembTolvaUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Refreshes the accumulated block before it is read; without this step the count would miss
    // frames sent since the last update.
    KelUpdatePacketCounters(Node->AdapterHandle, true, false);
    if (const uint64_t* words = Statistics(Node); words != nullptr) {
        // The accumulated total is assigned, not added, so repeated calls do not count frames
        // twice. Without a module context the previous PacketsSent stays.
        Node->TestStatistics.PacketsSent = words[STAT_TOTAL_TRANSMITTED];
    }
    return KEL_SUCCESS;
}

namespace {

// The supported-test list under construction: IDs beyond the capacity are counted only.
struct ID_LIST {
    // The caller's array, which the list does not own. It may be null, and then IDs are only
    // counted.
    uint32_t* Ids;
    uint32_t Capacity;
    // May grow past Capacity; the difference is the number of IDs that were dropped.
    uint32_t Count;
    void Append(uint32_t Id)
    {
        // With a capacity of 2 and three calls, the first two IDs are stored and Count ends at 3.
        // That lets the caller learn the size it needs from a list that was too short.
        if (Count < Capacity && Ids != nullptr) {
            Ids[Count] = Id;
        }
        Count++;
    }
};

// Steps after the common list: the generations' own IDs, then time sync and the
// 0x15C6/0x15C7 PHY loopback. False when the list ends before them.
bool AppendGenerationTests(VEMB_ADAPTER_NODE* Node, uint64_t Mac, ID_LIST& List)
{
    // The result tells the caller whether to go on with the time sync and device-specific steps.
    // IDs appended before a false result stay in the list.
    const uint32_t flags = Node->InitFlags;
    const bool txrx = (flags & F31) != 0;
    if (!txrx) {
        // Without traffic the types up to PAVIL have nothing more to add. The later ones go on,
        // because IDs 49 and 55 depend on F29 and F30 and not on F31.
        if (Mac <= KEL_TOLVA_MAC_PAVIL) {
            return false;
        }
    } else if (Mac > KEL_TOLVA_MAC_PAVEK) {
        if (Mac <= KEL_TOLVA_MAC_PEMRA) {
            List.Append(32);
        }
        List.Append(33);
        if (Mac <= KEL_TOLVA_MAC_PENKOEM_X) {
            List.Append(34);
        }
        for (uint32_t id : {36u, 37u, 39u}) {
            List.Append(id);
        }
        // The MAC limits are nested: ID 32 stops after PEMRA, these three after PENKO and ID 34
        // after PENKOEM_X, while the IDs outside the limits go to every type above PAVEK.
        if (Mac <= KEL_TOLVA_MAC_PENKO) {
            for (uint32_t id : {28u, 29u, 27u}) {
                List.Append(id);
            }
        }
        for (uint32_t id : {41u, 40u, 45u, 46u}) {
            List.Append(id);
        }
    }
    if (Mac >= KEL_TOLVA_MAC_PEMRA) {
        if ((flags & F29) != 0) {
            List.Append(49);
        }
        // PEMRA ends here, after ID 49, and lets the caller continue only when the port is up for
        // traffic.
        if (Mac == KEL_TOLVA_MAC_PEMRA) {
            return txrx;
        }
        if ((flags & F30) != 0) {
            List.Append(55);
        }
        if (!txrx) {
            return false;
        }
        for (uint32_t id : {50u, 57u, 58u, 59u, 60u}) {
            List.Append(id);
        }
        const uint32_t phy = HardwarePhyType(Node);
        // An embedded PHY on PENKOEM_A gets no ID 6. PHY type 5 on the same MAC does, and so does
        // an embedded PHY on another MAC type that comes this far.
        if (!(phy == PHY_TYPE_EMBEDDED && Mac == KEL_TOLVA_MAC_PENKOEM_A)) {
            if (phy == PHY_TYPE_EMBEDDED || phy == PHY_TYPE_15AA) {
                List.Append(6);
            }
            if (Mac == KEL_TOLVA_MAC_PENKOEM_X) {
                List.Append(64);
            }
        }
    }
    return true;
}

}  // namespace

KEL_STATUS _VembTolvaGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t, uint32_t)
{
    if (Node == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t flags = Node->InitFlags;
    const uint64_t mac = KelGetMacType(handle);
    const uint16_t device = Node->DeviceInformation.DeviceID;
    // The capacity is taken from *Count here, before the same variable is overwritten with the
    // result.
    ID_LIST list{Ids, *Count, 0};
    const bool txrx = (flags & F31) != 0;
    // With PHY resets blocked, the list is cut to ID 3, preceded by ID 1 when F29 is set; no
    // traffic or generation test is offered.
    if (KelIsPhyResetBlocked(handle)) {
        if ((flags & F29) != 0) {
            list.Append(1);
        }
        list.Append(3);
    } else {
        KEL_FLASH_INFO flash{};
        // ID 63 needs three things: readable flash information, a non-zero physical address and
        // F30. A failed query only leaves the ID out and does not fail the list.
        if (KelGetFlashInfoStructure(handle, &flash) == KEL_SUCCESS && flash.PhysicalAddress != 0 &&
            (flags & F30) != 0) {
            list.Append(63);
        }
        if ((flags & F29) != 0) {
            list.Append(1);
        }
        list.Append(3);
        list.Append(4);
        const uint32_t phy = HardwarePhyType(Node);
        const uint32_t media = KelGetMediaType(handle);
        if (txrx) {
            list.Append(12);
            list.Append(5);
            const uint64_t phys = SupportedPhyTypes(handle);
            // The fibre case compares the whole type mask, not single bits: a port whose only type
            // is 1 or 2 is left out, but a mask of 3 passes. The MAC, device and PHY conditions
            // each suffice alone, whatever the media.
            if (mac == KEL_TOLVA_MAC_PEMRA || mac == KEL_TOLVA_MAC_PENKO ||
                (media == MEDIA_FIBER && phys != 1 && phys != 2) || device == 0x10FC ||
                phy == PHY_TYPE_AQ_NEWER || phy == PHY_TYPE_1G_COPPER || phy == PHY_TYPE_FIRMWARE) {
                list.Append(8);
            }
            // _VembTolvaSetPreferredLoopbackMode asks for this ID, so a change to the condition
            // can also change the preferred loopback mode.
            if (media == MEDIA_COPPER && !PhyConfigForbidden(Node) && phy != PHY_TYPE_1G_COPPER) {
                list.Append(6);
            }
            if (mac != KEL_TOLVA_MAC_PAVEK) {
                list.Append(2);
            }
            for (uint32_t id : {11u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) {
                list.Append(id);
            }
            if (mac <= KEL_TOLVA_MAC_PEMRA) {
                list.Append(24);
            }
            for (uint32_t id : {25u, 26u, 31u}) {
                list.Append(id);
            }
        }
        // Appended whether or not the port is up for traffic. For example, PAVEK with only F29 set
        // gets 1, 3, 4 and 44; AppendGenerationTests then returns false and the count is 4.
        list.Append(44);
        if (AppendGenerationTests(Node, mac, list)) {
            // The two device IDs are left out even when the adapter reports the capability.
            if (KelIsOffloadCapabilitySupported(handle, TIMESYNC_CAPABILITY_LIST) && device != 0x15AC &&
                device != 0x15CE) {
                list.Append(30);
            }
            if (device == 0x15C6 || device == 0x15C7) {
                list.Append(6);
            }
        }
    }
    *Count = list.Count;
    // A null Ids array with a non-zero capacity can still return KEL_SUCCESS, as only the count is
    // compared with the capacity.
    return list.Count > list.Capacity ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
}
