// Module 7's diagnostic family set-up, its node hooks, its supported-test list and its
// statistics hooks.
#include "vemb/src/uvo_d.h"

#include <cstring>

#include "vemb/src/uvo_d_internal.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembslots.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtiming.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembtraffic.h"

using namespace uvod;

KEL_STATUS _VembUvoSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The set-up never reads the adapter: the slots are the same for every module-7 node.
    VEMB_FAMILY_FUNCTIONS& f = Node->FamilyFunctions;
    f._VembRunTransmitAndReceiveSamePacket = _VembGenericTransmitAndReceiveSamePacket;
    f._VembGenericTestTransmit = _VembGenericTransmitSamePacket;
    f.VembFuncUpdatePacketsSent = _VembUvoUpdatePacketsSent;
    f.VembFuncInitializeFamily = _VembUvoInitializeFamily;
    f.VembFuncGetDefaultLinkSettings = _VembUvoGetDefaultLinkSettings;
    f.VembGetStatistics = _VembGenericGetStatistics;
    f.VembFuncReceiveAndCheckIpChecksum = _VembUvoReceiveAndCheckIpv4Checksum;
    f.VembFuncSetPreferredLoopbackMode = _VembUvoSetPreferredLoopbackMode;
    f.VembTestLoopback = _VembUvoTestLoopback;
    f.VembTestMacLoopback = _VembUvoTestMacLoopback;
    f.VembTestRegisters = _VembUvoTestAdapterRegisters;
    f.VembTestInterrupt = _VembUvoTestAdapterInterrupt;
    f.VembTestLink = _VembGenericTestLink;
    f.VembTestTransmit = _VembSlotGenericTestTransmit;
    f.VembTestReceive = _VembSlotGenericTestReceive;
    f.VembTestTransmitAndReceive = _VembSlotGenericTestTransmitAndReceive;
    f.VembTestResponder = _VembUvoTestResponder;
    f.VembTestEeprom = _VembUvoTestEeprom;
    f.VembTestTransmitAndReceiveLockStep = _VembSlotGenericTestTransmitAndReceiveLockStep;
    f.VembTestTxChecksumOffload = _VembGenericTestTxChecksumOffload;
    f.VembTestVlan = _VembUvoTestVlan;
    f.VembTestRxChecksumOffload = _VembGenericTestRxChecksumOffload;
    f.VembTestWakeUpFilterSupport = VembTestWakeUpFilters;
    f.VembCalculateThroughput = _VembSlotGenericCalculateThroughput;
    f.VembGetTransmittedBytes = _VembUvoGetTransmittedBytes;
    f.VembGetReceivedBytes = _VembUvoGetReceivedBytes;
    f.VembGetSupportedTests = _VembUvoGetSupportedTests;
    f.VembTestExternalLoopback = _VembUvoTestExternalLoopback;
    f.VembGetHardwareStats = _VembUvoGetHardwareStats;
    f.VembTestTimeToLink = _VembUvoTestTimeToLink;
    return KEL_SUCCESS;
}

// ---- node hooks ----

KEL_STATUS _VembUvoInitializeFamily(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Without memory the statistics tests report that they have no buffer.
    Node->HardwareStatsBuffer = KEL_ALLOCATE(VEMB_UVO_HW_STATS_SIZE);
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskFail, "ERROR: Invalid adapter node.");
        return KEL_INVALID_PARAMETER;
    }
    Node->PreferredLoopbackMode = VEMB_LOOPBACK_MAC;
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings)
{
    if (Node == nullptr || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::memset(Settings, 0, sizeof(*Settings));
    Settings->AutoNegEnabled = 1;
    Settings->AutoNegAdvertisedFlowControl = 0;
    Settings->ForcedSpeedDuplex = 0xFFFFFFFF;
    Settings->LoopbackMode = 0;
    Settings->LinkOption = 1;
    uint32_t speeds = 0;
    if (KelGetLinkCapabilities(Node->AdapterHandle, &speeds) != KEL_SUCCESS) {
        speeds = 0;
        KelDebugPrint(MaskLink, "ERROR: Could not get default AN Link Speed.");
    }
    Settings->AutoNegAdvertisedSpeedDuplex = speeds;
    return KEL_SUCCESS;
}

// ---- supported tests ----

KEL_STATUS _VembUvoGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t, uint32_t)
{
    if (Node == nullptr || Count == nullptr || Ids == nullptr) {
        KelDebugPrint(MaskFail, "ERROR: Null pointer as parameter.");
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capacity = *Count;
    uint32_t n = 0;
    // Every id is counted; only those with room are written.
    auto add = [&](uint32_t Id) {
        if (n < capacity) {
            Ids[n] = Id;
        }
        n++;
    };
    add(TestRegister);
    if ((Node->InitFlags & InitNvm) != 0) {
        add(TestEeprom);
    }
    if ((Node->InitFlags & InitTransmitReceive) != 0) {
        if (!KelIsDriverlessMode()) {
            add(TestMacLoopback);
            add(TestExternalLoopback);
        }
        for (const uint32_t id : {TestNetwork, TestLink, TestWakeUpFilters, TestInterrupt, TestVlan,
                                  TestTxChecksumOffload, TestRxChecksumOffload}) {
            add(id);
        }
    }
    *Count = n;
    return capacity < n ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
}

// ---- statistics ----

KEL_STATUS _VembUvoUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS*)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskFail, "ERROR: Invalid adapter node.");
        return KEL_INVALID_PARAMETER;
    }
    // The transmit counters only: the three transmitted-packet words follow.
    KelUpdatePacketCounters(Node->AdapterHandle, false, true);
    const uvo_txrx_state* engine = _KelUvoTxRxOf(Node->AdapterHandle);
    if (engine != nullptr) {
        Node->TestStatistics.PacketsSent = engine->stats[94] + engine->stats[95] + engine->stats[96];
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value)
{
    const uvo_txrx_state* engine = Node != nullptr ? _KelUvoTxRxOf(Node->AdapterHandle) : nullptr;
    if (engine == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Value = engine->stats[93];
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value)
{
    const uvo_txrx_state* engine = Node != nullptr ? _KelUvoTxRxOf(Node->AdapterHandle) : nullptr;
    if (engine == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Value = engine->stats[87];
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary)
{
    if (Node == nullptr || Summary == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* words = static_cast<uint64_t*>(Node->HardwareStatsBuffer);
    if (words == nullptr) {
        KelDebugPrint(0x910000, "Error: Couldn't get pointer to Hw Statistics ");
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    if (KelGetStatistics(Node->AdapterHandle, words, VEMB_UVO_HW_STATS_SIZE) != KEL_SUCCESS) {
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    std::memset(Summary, 0, sizeof(*Summary));
    Summary->Words[0] = words[91];
    Summary->Words[1] = words[15];
    Summary->Words[2] = words[17];
    Summary->Words[3] = words[1] + words[2] + words[3];
    Summary->Words[4] = words[7] + words[8] + words[9];
    Summary->Words[5] = words[88] + words[89] + words[90];
    Summary->Words[6] = words[94] + words[95] + words[96];
    return KEL_SUCCESS;
}
