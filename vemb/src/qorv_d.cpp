// Module 5's diagnostic family set-up, its supported-test list and its node hooks.
#include "vemb/src/qorv_d.h"

#include <array>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_link.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembslots.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtiming.h"
#include "vemb/src/vembtraffic.h"

namespace {

constexpr uint32_t NPAR_ENABLED = 1;
constexpr uint64_t MAC_TYPE_FIRST = 0x50001;
constexpr uint32_t INIT_TXRX = 0x80000000;
constexpr uint32_t INIT_FLASH = 0x40000000;
constexpr uint32_t INIT_EEPROM = 0x20000000;
constexpr uint32_t INIT_DRIVERLESS_TESTS = 0x10000000;
constexpr uint32_t DEBUG_DIAG = 0x100000;
constexpr uint32_t DEBUG_LINK = 0x2000;
constexpr uint32_t SPEED_10G = 0x80;
constexpr uint16_t WAKE_UP_LESS_SUBSYSTEM_VENDOR = 0x108E;

// Statistics words of the module's record.
constexpr uint32_t RX_BYTES = 93;
constexpr uint32_t TX_BYTES = 99;
constexpr std::array<uint32_t, 3> FUNCTION_RX_PACKETS = {94, 95, 96};
constexpr std::array<uint32_t, 3> FUNCTION_TX_PACKETS = {100, 101, 102};
constexpr std::array<uint32_t, 3> PORT_RX_PACKETS = {1, 2, 3};
constexpr std::array<uint32_t, 3> PORT_TX_PACKETS = {7, 8, 9};

constexpr uint32_t LINK_TIMEOUT_LONG_MS = 120000;
constexpr uint32_t LINK_TIMEOUT_MS = 20000;
constexpr uint32_t LINK_POLL_MS = 100;

const qorv_module_context* ContextOf(const VEMB_ADAPTER_NODE* Node)
{
    return Node->AdapterHandle != nullptr ? _KelQorvGetContext(Node->AdapterHandle) : nullptr;
}

// The port is partitioned (NPAR enable 1 in the function capabilities its module read).
bool IsNpar(const VEMB_ADAPTER_NODE* Node)
{
    const qorv_module_context* context = ContextOf(Node);
    return context != nullptr && context->hw.function_caps.npar_enable == NPAR_ENABLED;
}

// The port runs in Flex10 mode (the enable flag of the function capabilities its module read).
bool IsFlex10(const VEMB_ADAPTER_NODE* Node)
{
    const qorv_module_context* context = ContextOf(Node);
    return context != nullptr && context->hw.function_caps.flex10_enable != 0;
}

uint16_t DeviceIdOf(const VEMB_ADAPTER_NODE* Node)
{
    return Node->AdapterHandle != nullptr ? Node->AdapterHandle->DeviceID : 0;
}

bool IsDeviceAmong(const VEMB_ADAPTER_NODE* Node, std::initializer_list<uint16_t> Ids)
{
    const uint16_t id = DeviceIdOf(Node);
    for (uint16_t candidate : Ids) {
        if (candidate == id) {
            return true;
        }
    }
    return false;
}

bool HasTemperatureAlarms(const VEMB_ADAPTER_NODE* Node) { return IsDeviceAmong(Node, {0x158A, 0x158B}); }

uint64_t SumOf(const uint64_t* Words, const std::array<uint32_t, 3>& Indices)
{
    uint64_t sum = 0;
    for (uint32_t index : Indices) {
        sum += Words[index];
    }
    return sum;
}

const uint64_t* RunningStatistics(const VEMB_ADAPTER_NODE* Node)
{
    const qorv_module_context* context = ContextOf(Node);
    return context != nullptr ? context->module.statistics.counters : nullptr;
}

// Appends ids while the capacity lasts and counts every one.
struct TestList {
    uint32_t* Ids;
    uint32_t Capacity;
    uint32_t Count = 0;
    void Add(uint32_t Id)
    {
        if (Count < Capacity) {
            Ids[Count] = Id;
        }
        Count++;
    }
};

}  // namespace

KEL_STATUS _VembQorvSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_FAMILY_FUNCTIONS& f = Node->FamilyFunctions;

    // The generic engines and the family's node hooks.
    f._VembRunTransmitAndReceiveSamePacket = _VembGenericTransmitAndReceiveSamePacket;
    f._VembGenericTestTransmit = _VembGenericTransmitSamePacket;
    f._VembGenericTestCustomBlastTransmit = _VembCustomBlastTransmit;
    f.VembFuncUpdatePacketsSent = _VembQorvUpdatePacketsSent;
    f.VembFuncInitializeFamily = _VembQorvInitializeFamily;
    f.VembFuncGetDefaultLinkSettings = _VembQorvGetDefaultLinkSettings;
    f.VembGetStatistics = _VembGenericGetStatistics;
    f.VembFuncSetPreferredLoopbackMode = _VembQorvSetPreferredLoopbackMode;
    f.VembTestLink = _VembGenericTestLink;
    f.VembTestTimesyncPrimary = _VembGenericTestTimesyncPrimaryMode;
    f.VembTestTimesyncSecondary = _VembGenericTestTimesyncSecondaryMode;
    f.VembTestTxChecksumOffload = _VembGenericTestTxChecksumOffload;
    f.VembTestVlan = _VembGenericTestVlan;
    f.VembTestCovluSupport = _VembGenericTestCovlu;
    f.VembTestDceArbiters = _VembGenericTestDceArbiter;
    f.VembTestMultipleRxQueues = _VembQorvNotImplemented;
    f.VembTestRxChecksumOffload = _VembGenericTestRxChecksumOffload;
    f.VembTestSctpTxCrcOffload = _VembGenericTestSctpTxCrcOffload;
    f.VembTestSctpRxCrcOffload = _VembGenericTestSctpRxCrcOffload;
    f.VembTestPreconfiguredRxFilter = _VembGenericTestRxFilters;
    f.VembTestFlashSecurity = VembGenericTestFlashSecurity;
    f.VembGetTransmittedBytes = _VembQorvGetTransmittedBytes;
    f.VembGetReceivedBytes = _VembQorvGetReceivedBytes;
    f.VembGetSupportedTests = _VembQorvGetSupportedTests;
    f.VembFuncPollForValidLink = _VembQorvPollForValidLink;
    f.VembTestRss = _VembGenericTestRssOffload;
    f.VembTestFcoeTxRxFeatures = _VembGenericTestFcoeTxRxFeatures;
    f.VembTestNvgreFiltering = _VembGenericTestNvgreFiltering;
    f.VembTestNvgreOffload = _VembGenericTestNvgreOffload;
    f.VembTestVxlanFiltering = _VembGenericTestVxlanFiltering;
    f.VembTestVxlanOffload = _VembGenericTestVxlanOffload;
    f.VembGetHardwareStats = _VembQorvGetHardwareStats;

    // The generic traffic engines, in the shape of their slots.
    f.VembTestTransmit = _VembSlotGenericTestTransmit;
    f.VembTestGenericTransmit = _VembSlotGenericTestCustomBlastTransmit;
    f.VembTestReceive = _VembSlotGenericTestReceive;
    f.VembTestTransmitAtSpeed = _VembSlotGenericTransmitAtSpeed;
    f.VembTestReceiveAtSpeed = _VembSlotGenericReceiveAtSpeed;
    f.VembTestTransmitAndReceive = _VembSlotGenericTestTransmitAndReceive;
    f.VembTestSender = _VembSlotGenericTestSender;
    if (!IsNpar(Node)) {
        f.VembTestResponder = _VembSlotGenericTestResponder;
    }
    f.VembTestTransmitAndReceiveLockStep = _VembSlotGenericTestTransmitAndReceiveLockStep;
    f.VembTestTransmitReceiveWithPayload = _VembSlotGenericTestTransmitReceiveWithPayload;
    f.VembCalculateThroughput = _VembSlotGenericCalculateThroughput;

    // The register, NVM and interrupt tests.
    f.VembTestRegisters = _VembQorvTestRegisters;
    f.VembTestInterrupt = _VembQorvTestAdapterInterrupt;
    f.VembTestEeprom = _VembQorvTestEeprom;
    f.VembTestMsixInterrupt = _VembQorvTestAdapterMsiXInterrupts;
    f.VembTestShadowRam = _VembQorvTestShadowRam;

    // The virtual-function and RDMA tests; the iWARP slot carries a stop flag the test does not read.
    f.VembTestIov = _VembQorvTestIov;
    f.VembTestPreconfiguredPeBasic = _VembQorvPreconfiguredPeBasicTest;
    f.VembTestIwarpLoopback = [](VEMB_ADAPTER_NODE* N, uint32_t*) {
        return _VembQorvPreconfiguredIwarpLoopbackTest(N);
    };

    // The loopback, receive-check, filter, FIFO, temperature-alarm and cable slots.
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    f.VembFuncLoopback = _VembQorvLoopback;
    f.VembTestLoopback = _VembQorvTestLoopback;
    f.VembTestPhyLoopback = _VembQorvTestPhyLoopback;
    if (handle != nullptr && _KelQorvIsDevice(handle, {0x158A, 0x158B, 0x15FF, 0x101F, 0x0DD2})) {
        f.VembTestPcsPhyLoopback = _VembQorvTestPcsPhyLoopback;
    }
    f.VembTestMacLoopback = _VembQorvTestMacLoopback;
    f.VembTestSwitchLoopback = _VembQorvTestSwitchLoopback;
    f.VembFuncTestTcvrLoopback = _VembQorvTestTcvrLoopback;
    f.VembFuncPreconfiguredLoopback = _VembQorvTestPreconfiguredLoopback;
    f.VembFuncPreconfiguredExtendedLoopback = _VembQorvTestPreconfiguredExtendedLoopback;
    f.VembTestExternalLoopback = _VembQorvExternalLoopbackTest;
    f.VembFuncReceiveAndCheckIpChecksum = _VembQorvReceiveAndCheckIpChecksum;
    f.VembFuncCheckSctpCrc = _VembQorvCheckSctpCrc;
    f.VembSetupCovluForTest = _VembQorvSetupCovluForTest;
    f.VembTestPortVlan = _VembQorvTestPortVlan;
    f.VembTestWakeUpFilterSupport = _VembQorvTestWakeUpFilters;
    f.VembSetCloudFilters = _VembQorvConfigureFiltersForTunneledPackets;
    f.VembClearCloudFilters = _VembQorvClearFiltersForTunneledPackets;
    if (handle != nullptr && _KelQorvIsDevice(handle, {0x158A, 0x158B})) {
        f.VembTestFifo = _VembQorvTestFifo;
        f.VembTestTemperatureAlarms = _VembQorvTestTemperatureAlarms;
    }
    if (handle != nullptr && _KelQorvIsDevice(handle, {0x1586, 0x1589})) {
        f.VembGetCableQuality = _VembQorvGetCableQualityAq;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t, uint32_t)
{
    if (Node == nullptr || Count == nullptr || Ids == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t flags = Node->InitFlags;
    if (KelIsDriverlessMode() && (flags & INIT_DRIVERLESS_TESTS) == 0) {
        *Count = 0;
        return KEL_SUCCESS;
    }
    TestList list{Ids, *Count};
    const bool npar = IsNpar(Node);
    const bool txrx = (flags & INIT_TXRX) != 0;
    const uint64_t macType = KelGetMacType(handle);

    if ((flags & INIT_EEPROM) != 0) {
        list.Add(1);
    }
    list.Add(3);
    if ((flags & INIT_FLASH) != 0) {
        list.Add(55);
    }
    if ((flags & INIT_EEPROM) != 0) {
        list.Add(49);
    }
    KEL_FLASH_INFO flash{};
    if ((flags & INIT_FLASH) != 0 && KelGetFlashInfoStructure(handle, &flash) == KEL_SUCCESS && flash.FlashSize != 0) {
        list.Add(63);
    }
    if (txrx && !npar) {
        list.Add(11);
    }
    list.Add(4);
    if (!IsFlex10(Node)) {
        const bool phyResetBlocked = KelIsPhyResetBlocked(handle);
        if (!phyResetBlocked && txrx) {
            list.Add(56);
            if (!npar) {
                if (macType == MAC_TYPE_FIRST) {
                    list.Add(5);
                    list.Add(18);
                }
                KEL_DEVICE device{};
                if (KelGetDeviceInformation(Node->Location, &device) == KEL_SUCCESS && device.DeviceID != 0x37D3 &&
                    device.DeviceID != 0x1586) {
                    list.Add(8);
                }
                if (IsDeviceAmong(Node, {0x1589, 0x158A, 0x158B, 0x101F, 0x15FF, 0x0DD2})) {
                    list.Add(6);
                }
                if (IsDeviceAmong(Node, {0x158A, 0x158B, 0x101F, 0x15FF, 0x0DD2})) {
                    list.Add(65);
                }
                if (HasTemperatureAlarms(Node)) {
                    list.Add(2);
                }
                list.Add(12);
            }
            if (macType == MAC_TYPE_FIRST) {
                list.Add(31);
            }
            for (uint32_t id : {19u, 20u, 21u, 41u}) {
                list.Add(id);
            }
            // With NPAR the device information is not read: both IDs count as 0.
            KEL_DEVICE device{};
            if (!npar) {
                KelGetDeviceInformation(Node->Location, &device);
            }
            if (Node->PreferredLoopbackMode != VEMB_LOOPBACK_SWITCH && macType != VEMB_QORV_MAC_SWITCH_LOOPBACK &&
                device.DeviceID != 0x1589 && device.SubsystemVendorID != WAKE_UP_LESS_SUBSYSTEM_VENDOR) {
                list.Add(46);
            }
            for (uint32_t id : {57u, 58u, 59u, 60u, 66u, 23u, 22u}) {
                list.Add(id);
            }
        }
        if (!phyResetBlocked && !npar && HasTemperatureAlarms(Node)) {
            list.Add(47);
        }
    }
    if (macType == VEMB_QORV_MAC_SWITCH_LOOPBACK && txrx) {
        list.Add(62);
    }
    const bool fits = list.Count <= *Count;
    *Count = list.Count;
    return fits ? KEL_SUCCESS : KEL_STATUS_NOT_ENOUGH_SPACE;
}

KEL_STATUS _VembQorvInitializeFamily(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Without memory the statistics tests report that they have no buffer.
    Node->HardwareStatsBuffer = KEL_ALLOCATE(VEMB_QORV_HW_STATS_SIZE);
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool switchLoopback =
        KelGetMacType(Node->AdapterHandle) == VEMB_QORV_MAC_SWITCH_LOOPBACK || IsNpar(Node) || IsFlex10(Node);
    Node->PreferredLoopbackMode = switchLoopback ? VEMB_LOOPBACK_SWITCH : VEMB_LOOPBACK_MAC;
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings)
{
    if (Node == nullptr || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Settings = KEL_LINK_SETTINGS{};
    Settings->Size = sizeof(KEL_LINK_SETTINGS);
    Settings->AutoNegEnabled = 1;
    Settings->AutoNegAdvertisedFlowControl = 0;
    Settings->ForcedSpeedDuplex = 0xFFFFFFFF;
    Settings->LoopbackMode = 0;
    Settings->LinkOption = 1;
    uint32_t speeds = 0;
    if (KelGetLinkCapabilities(Node->AdapterHandle, &speeds) != KEL_SUCCESS) {
        speeds = SPEED_10G;
        KelDebugPrint(DEBUG_LINK, "ERROR: Could not get default AN Link Speed, set it to 10Gb.\n");
    }
    Settings->AutoNegAdvertisedSpeedDuplex = speeds;
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The module's counters take (receive, transmit): the transmit group is the one refreshed.
    KelUpdatePacketCounters(Node->AdapterHandle, false, true);
    if (const uint64_t* words = RunningStatistics(Node); words != nullptr) {
        Node->TestStatistics.PacketsSent = SumOf(words, FUNCTION_TX_PACKETS);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value)
{
    if (Node == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t* words = RunningStatistics(Node);
    *Value = words != nullptr ? words[TX_BYTES] : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value)
{
    if (Node == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint64_t* words = RunningStatistics(Node);
    *Value = words != nullptr ? words[RX_BYTES] : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _VembQorvGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary)
{
    if (Node == nullptr || Summary == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* words = static_cast<uint64_t*>(Node->HardwareStatsBuffer);
    if (words == nullptr || KelGetStatistics(Node->AdapterHandle, words, VEMB_QORV_HW_STATS_SIZE) != KEL_SUCCESS) {
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    *Summary = VEMB_HARDWARE_STATS_SUMMARY{};
    Summary->Words[0] = words[97];
    Summary->Words[1] = words[14];
    Summary->Words[2] = words[16];
    Summary->Words[3] = SumOf(words, PORT_RX_PACKETS);
    Summary->Words[4] = SumOf(words, PORT_TX_PACKETS);
    Summary->Words[5] = SumOf(words, FUNCTION_RX_PACKETS);
    Summary->Words[6] = SumOf(words, FUNCTION_TX_PACKETS);
    return KEL_SUCCESS;
}

bool _VembQorvPollForValidLink(VEMB_ADAPTER_NODE* Node, uint32_t* StopFlag, uint32_t Timeout)
{
    KelDebugPrint(DEBUG_DIAG, "Entering %s\n", "_VembQorvPollForValidLink");
    if (Node == nullptr) {
        return false;
    }
    uint32_t localStop = 0;
    volatile uint32_t* stop = StopFlag != nullptr ? StopFlag : &localStop;
    const uint64_t timeout =
        Timeout != 0 ? Timeout : (HasTemperatureAlarms(Node) ? LINK_TIMEOUT_LONG_MS : LINK_TIMEOUT_MS);
    const uint64_t ticks = KelGetClockTicksPerMillisecond();
    const uint64_t start = KelGetTimeNanoseconds();
    while (*stop != 1) {
        KelDelayMilliseconds(LINK_POLL_MS);
        _VembDetermineAndRunTxRxCallback(Node);
        const bool valid = _VembCheckForValidLinkState(Node);
        const uint64_t elapsed = ticks != 0 ? (KelGetTimeNanoseconds() - start) / ticks : timeout;
        if (valid || elapsed >= timeout) {
            return valid;
        }
    }
    return false;
}

KEL_STATUS _VembQorvNotImplemented(VEMB_ADAPTER_NODE*, VEMB_TXRX_PARAMETERS*, KEL_LINK_SETTINGS*, uint32_t*)
{
    return KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS _VembQorvNotImplementedStub(VEMB_ADAPTER_NODE*) { return KEL_STATUS_NOT_IMPLEMENTED; }
