// Module 0's diagnostic family set-up: the slots by MAC type, PHY, media, connection type and
// init flags, the node hooks around every test, and the list of supported tests.
#include "vemb/src/gemrix_d.h"

#include <array>
#include <cstring>

#include "vemb/src/gemrix_cable.h"
#include "vemb/src/gemrix_d_support.h"
#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_link.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_phy.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembslots.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtiming.h"
#include "vemb/src/vembtraffic.h"

namespace {

constexpr uint32_t InitTransmitReceive = 0x80000000;  // F31
constexpr uint32_t InitFlash = 0x40000000;            // F30
constexpr uint32_t InitNvm = 0x20000000;              // F29
constexpr uint32_t MediaCopper = 0;
constexpr uint32_t NvmModeNoFlash = 2;
constexpr uint32_t OffloadTimesync = 0x8010000;
constexpr uint32_t PhyLoopbackTestId = 6;

// Counters of the module's 86-counter statistics block.
constexpr uint32_t StatCrcErrors = 0;
constexpr uint32_t StatSymbolErrors = 2;
constexpr uint32_t StatMissedPackets = 4;
constexpr uint32_t StatGoodReceived = 26;
constexpr uint32_t StatGoodTransmitted = 29;
constexpr uint32_t StatOctetsReceived = 40;
constexpr uint32_t StatOctetsTransmitted = 41;
constexpr uint32_t StatTotalReceived = 42;
constexpr uint32_t StatTotalTransmitted = 43;
constexpr uint32_t StatCounter50 = 50;

constexpr uint32_t RegCtrl = 0x0;
constexpr uint32_t CtrlSpeedMask = 0x300;
constexpr uint32_t CtrlForced100 = 0x1941;
constexpr uint32_t CtrlForced10 = 0x1841;

constexpr std::array<uint16_t, 8> EmulationDeviceIds = {0xF0E0, 0xF0E1, 0xF0E2, 0xF0F0,
                                                        0xF0F8, 0xF0F9, 0xF0FC, 0xF0FD};

uint32_t MacOf(VEMB_ADAPTER_NODE* Node) { return static_cast<uint32_t>(KelGetMacType(Node->AdapterHandle)); }

uint32_t PhyTypeOf(VEMB_ADAPTER_NODE* Node)
{
    const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Node->AdapterHandle);
    return context != nullptr ? context->Hardware.phy.type : 0;
}

struct ConnectionTypes {
    uint32_t Copper;
    uint32_t Sgmii;
    uint32_t Serdes;
};

ConnectionTypes RegisteredConnectionTypes()
{
    return {KelRegisterConnectionType(2, "Copper"), KelRegisterConnectionType(3, "SGMII"),
            KelRegisterConnectionType(4, "SerDes")};
}

// The slots every module-0 node gets whatever its generation.
void SetCommonSlots(VEMB_FAMILY_FUNCTIONS& F)
{
    F.VembFuncLoopback = _VembGemrixLoopback;
    F._VembRunTransmitAndReceiveSamePacket = _VembGenericTransmitAndReceiveSamePacket;
    F._VembGenericTestTransmit = _VembGenericTransmitSamePacket;
    F.VembFuncForceLinkSpeed = _VembGemrixForceLinkSpeed;
    F.VembFuncUpdatePacketsSent = _VembGemrixUpdatePacketsSent;
    F.VembFuncInitializeFamily = _VembGemrixInitializeFamily;
    F.VembFuncGetDefaultLinkSettings = _VembGemrixGetDefaultLinkSettings;
    F.VembGetStatistics = _VembGemrixGetStatistics;
    F.VembFuncSetPreferredLoopbackMode = _VembGemrixSetPreferredLoopbackMode;
    F.VembSetupCovluForTest = _VembGenericSetupCovluForTest;
    F.VembGetHardwareStats = _VembGemrixGetHardwareStats;
    F.VembGetTransmittedBytes = _VembGemrixGetTransmittedBytes;
    F.VembGetReceivedBytes = _VembGemrixGetReceivedBytes;
    F.VembGetSupportedTests = _VembGemrixGetSupportedTests;
}

// The generic engines whose slots module 0 fills.
void SetGenericTestSlots(VEMB_FAMILY_FUNCTIONS& F, VEMB_ADAPTER_NODE* Node, uint32_t Mac)
{
    F.VembTestFifo = _VembGenericTestFifo;
    F.VembTestLink = _VembGenericTestLink;
    F.VembTestTransmit = _VembSlotGenericTestTransmit;
    F.VembTestReceive = _VembSlotGenericTestReceive;
    F.VembTestTransmitAtSpeed = _VembSlotGenericTransmitAtSpeed;
    F.VembTestReceiveAtSpeed = _VembSlotGenericReceiveAtSpeed;
    F.VembTestTransmitAndReceive = _VembSlotGenericTestTransmitAndReceive;
    F.VembTestSender = _VembSlotGenericTestSender;
    F.VembTestResponder = _VembSlotGenericTestResponder;
    F.VembTestTransmitAndReceiveLockStep = _VembSlotGenericTestTransmitAndReceiveLockStep;
    F.VembTestTransmitReceiveWithPayload = _VembSlotGenericTestTransmitReceiveWithPayload;
    F.VembTestBcnRx = _VembSlotGenericTestBcnRx;
    F.VembCalculateThroughput = _VembSlotGenericCalculateThroughput;
    if (KelIsOffloadCapabilitySupported(Node->AdapterHandle, OffloadTimesync)) {
        F.VembTestTimesyncPrimary = _VembGenericTestTimesyncPrimaryMode;
        F.VembTestTimesyncSecondary = _VembGenericTestTimesyncSecondaryMode;
    }
    F.VembTestTxChecksumOffload = _VembGenericTestTxChecksumOffload;
    if (Mac >= 50 && Mac <= 62) {
        F.VembTestVlan = _VembGenericTestVlanEnabledVids;
    } else if (Mac >= 20) {
        F.VembTestVlan = _VembGenericTestVlan;
    }
    if (Mac <= 69) {
        F.VembTestCovluSupport = _VembGenericTestCovlu;
    }
    F.VembTestDceArbiters = _VembGenericTestDceArbiter;
    F.VembTestRxChecksumOffload = _VembGenericTestRxChecksumOffload;
    F.VembTestMacSecOffload = _VembGenericTestMacsecOffload;
    F.VembTestIpSecOffload = _VembGenericTestIpsecOffload;
    F.VembTestIpSecTsoOffload = _VembGenericTestIpsecTsoOffload;
    F.VembTestBcnTx = _VembGenericTestBcnTx;
    F.VembTestTimeSyncOffload = _VembGenericTestTimeSync;
    if (Mac > 65) {
        F.VembTestWakeUpFilterSupport = VembTestWakeUpFilters;
        F.VembTestSctpTxCrcOffload = _VembGenericTestSctpTxCrcOffload;
        F.VembTestSctpRxCrcOffload = _VembGenericTestSctpRxCrcOffload;
        F.VembTestRss = _VembGenericTestRssOffload;
    }
    F.VembTestPreconfiguredRxFilter = _VembGenericTestRxFilters;
    if (Mac == 70) {
        F.VembTestFlashSecurity = VembGenericTestFlashSecurity;
    }
    if (Mac == 66 || Mac == 67) {
        F.VembTestTupleOffload = _VembGenericTestFiveTupleFilter;
    }
}

// The family's own register, interrupt, NVM and loopback tests.
void SetFamilyTestSlots(VEMB_FAMILY_FUNCTIONS& F, VEMB_ADAPTER_NODE* Node, uint32_t Mac, bool CopperUnderF31)
{
    F.VembTestLoopback = _VembGemrixRunLoopbackInMode;
    F.VembTestPhyLoopback = _VembGemrixTestPhyLoopback;
    if (Mac != 6) {
        F.VembTestMacLoopback = _VembGemrixTestMacLoopback;
    }
    if (!CopperUnderF31) {
        F.VembFuncTestTcvrLoopback = Mac == 8 ? _VembGemrixTestPhyLoopback : _VembGemrixTestTcvrLoopback;
    }
    F.VembTestRegisters = Mac <= 62 ? _VembGemrixTestRegisters : _VembFemarTestRegisters;
    F.VembTestInterrupt = _VembGemrixTestInterrupt;
    F.VembTestMsixInterrupt = _VembGemrixTestMsixInterrupt;
    const bool eeprom = Mac != 71 && (Mac != 70 || KelGetNvmMode(Node->AdapterHandle) != NvmModeNoFlash);
    if (eeprom) {
        F.VembTestEeprom = _VembGemrixTestEeprom;
    }
    if (Mac == 70 || Mac == 72) {
        F.VembTestShadowRam = _VembJarkoTestShadowRam;
    }
    F.VembFuncPreconfiguredLoopback = _VembGemrixTestPreconfiguredLoopback;
    F.VembFuncPreconfiguredExtendedLoopback = _VembGemrixTestPreconfiguredExtendedLoopback;
    F.VembTestExternalLoopback = Mac == 72 ? _VembJeskoTestExternalLoopback : _VembGemrixTestExternalLoopback;
}

// Appends an ID: stored while the list has room, counted in every case.
struct IdList {
    uint32_t* Ids;
    uint32_t Capacity;
    uint32_t Count = 0;
    void Add(uint32_t Id)
    {
        if (Count < Capacity && Ids != nullptr) {
            Ids[Count] = Id;
        }
        Count++;
    }
};

bool IsOneOf(uint32_t Value, std::initializer_list<uint32_t> Values)
{
    for (uint32_t v : Values) {
        if (v == Value) {
            return true;
        }
    }
    return false;
}

// The tests that need transmit and receive (init flag bit 31), steps 5 to 6 of the list.
void AddTransmitReceiveTests(VEMB_ADAPTER_NODE* Node, IdList& List, uint32_t Mac, uint32_t Media,
                             uint16_t DeviceId)
{
    const ConnectionTypes types = RegisteredConnectionTypes();
    const uint32_t connection = KelGetConnectionType(Node->AdapterHandle);
    for (uint32_t id : {12u, 11u, 17u, 18u, 31u}) {
        List.Add(id);
    }
    bool phyLoopback = false;
    if (Mac == 40) {
        phyLoopback = Media == MediaCopper;
    } else if (Mac <= 62) {
        phyLoopback = true;
    } else {
        phyLoopback = connection == types.Copper || connection == types.Serdes ||
                      (connection == types.Sgmii &&
                       (_KelGemrixIsSfpModulePlugged(Node->AdapterHandle) || Media == MediaCopper));
    }
    if (phyLoopback) {
        List.Add(6);
    }
    if ((Media == MediaCopper && Mac > 6) || DeviceId == 0x1510) {
        if (Mac != 69 || connection == types.Sgmii) {
            List.Add(8);
            List.Add(13);
        }
    }
    if (!IsOneOf(Mac, {6, 7, 8}) && (!IsOneOf(Mac, {20, 63, 64, 65, 66}) || Media == MediaCopper)) {
        List.Add(5);
    }
}

void AddOffloadTests(VEMB_ADAPTER_NODE* Node, IdList& List, uint32_t Mac)
{
    if (Mac == 52 || (Mac >= 63 && Mac <= 69)) {
        List.Add(23);
        if (Mac == 64) {
            List.Add(34);
            List.Add(36);
        }
    }
    if (PhyTypeOf(Node) == gemra_phy_jv) {
        List.Add(42);
        List.Add(43);
    }
    struct CapabilityTest {
        uint32_t Bits;
        uint32_t Id;
    };
    constexpr CapabilityTest capabilityTests[] = {{0x4000, 27},   {0x8000, 28},     {0xA000, 29},
                                                  {0x10000, 30},  {0x1000000, 41},  {0x40000, 32}};
    for (const CapabilityTest& test : capabilityTests) {
        if (KelIsOffloadCapabilitySupported(Node->AdapterHandle, test.Bits)) {
            List.Add(test.Id);
        }
    }
    if (Mac > 65) {
        List.Add(33);
        List.Add(40);
        List.Add(46);
    }
}

// The PHY, power, thermal, manageability and offload-hook slots of the node.
void SetupPhyPowerAndCableSlots(VEMB_ADAPTER_NODE* Node, uint32_t Mac, bool CopperUnderBit31)
{
    VEMB_FAMILY_FUNCTIONS& slots = Node->FamilyFunctions;
    const uint32_t phy = gemrixdiag::PhyType(Node);
    if (phy == gemra_phy_jv || ((phy == gemra_phy_wosk_2 || phy == gemra_phy_wosk_3) && CopperUnderBit31)) {
        slots.VembTestPhyPowerDown = _VembGemrixTestPhyPowerDown;
        slots.VembTestLinkDisconnect = _VembGemrixTestLinkDisconnect;
    }
    if (Mac == KEL_GEMRIX_MAC_KAVRO || Mac == KEL_GEMRIX_MAC_KAVSI) {
        slots.VembTestTemperatureAlarms = _VembGemrixTestOverheatingAlarms;
    }
    if (Mac == KEL_GEMRIX_MAC_JESKO) {
        slots.VembTestEee = _VembJeskoTestEee;
    } else if (Mac > KEL_GEMRIX_MAC_FETRU) {
        slots.VembTestEee = _VembSlotGenericTestEee;
    }
    if (Mac == KEL_GEMRIX_MAC_JARKO || Mac == KEL_GEMRIX_MAC_JESKO) {
        slots.VembTestDmac = _VembGemrixTestDmac;
        slots.VembTestQav = _VembJarkoQavTestsEngine;
    }
    slots.VembTestFirmwareInterface = _VembGemrixTestFirmwareInterface;
    slots.VembTestOzv = _VembGemrixTestOzv;
    slots.VembGetOzvStatus = _VembGemrixGetOzvStatus;
    if (Mac >= 50) {
        slots.VembRunFamilyExtraTest = _VembGemrixTestCircuitBreaker;
    }
    slots.VembFuncReceiveAndCheckIpChecksum = _VembGemrixReceiveAndCheckIpChecksum;
    slots.VembFuncIovMailbox = _VembGemrixTestIovMailbox;
    if (Mac > KEL_GEMRIX_MAC_FESPO_VF) {
        slots.VembFuncCheckSctpCrc = _VembGemrixCheckSctpCrc;
    }
    if (Mac == KEL_GEMRIX_MAC_FETRU || Mac == KEL_GEMRIX_MAC_KAVRO) {
        slots.VembFuncSetupTupleFilters = _VembGemrixSetupTupleFilters;
    }
}

// The cable slots of a copper port: by PHY kind, the M88 check from MAC 69 on, none on MAC 72.
void SetupCableSlots(VEMB_FAMILY_FUNCTIONS& F, uint32_t Phy, uint32_t Mac)
{
    struct CableRow {
        bool Match;
        VEMB_CABLE_QUALITY_QUERY Quality;
        VEMB_TEXT_TEST Tdr;
    };
    const CableRow rows[] = {
        {Phy == gemra_phy_wosk_2 || Phy == gemra_phy_wosk_3, _VembGemrixUcorviGetCableQuality, _VembGemrixTdrTest},
        {Mac == 7 || Mac == 8 || Mac == 30, _VembM88GetCableQuality, _VembGemrixM88TdrTest},
        {Phy == gemra_phy_gorpa, _VembGemrixGorpaGetCableQuality, _VembGemrixTdrTest},
        {Phy == gemra_phy_jv, _VembGemrixJvGetCableQuality, _VembGemrixTdrTest},
        {Phy >= gemra_phy_gipru && Phy <= gemra_phy_fetru, _VembWzLsiGetCableQuality, _VembGemrixTdrTest},
        {Phy == gemra_phy_giske, _VembWzAthGetCableQuality, _VembGemrixTdrTest},
        {Phy == gemra_phy_yalt, _VembGemrixYaltGetCableQuality, _VembGemrixYaltTdrTest},
    };
    for (const CableRow& row : rows) {
        if (row.Match) {
            F.VembGetCableQuality = row.Quality;
            F.VembTestTdr = row.Tdr;
            break;
        }
    }
    if (Mac > 68) {
        F.VembGetCableQuality = _VembM88GetCableQuality;
        F.VembTestTdr = _VembGemrixTdrTest;
    }
    if (Mac == KEL_GEMRIX_MAC_JESKO) {
        F.VembGetCableQuality = nullptr;
        F.VembTestTdr = nullptr;
    }
}

}  // namespace

bool _VembGemrixIsEmulation(VEMB_ADAPTER_NODE* Node)
{
    const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Node->AdapterHandle);
    if (context == nullptr) {
        return false;
    }
    for (uint16_t id : EmulationDeviceIds) {
        if (context->Hardware.device_id == id) {
            return true;
        }
    }
    return false;
}

KEL_STATUS _VembGemrixSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr || Node->AdapterHandle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    uint32_t media = 0xFFFF;
    bool transmitReceive = (handle->InitFlags & InitTransmitReceive) != 0;
    if (transmitReceive) {
        // The PHY's identity decides several slots; a failed set-up leaves it unknown.
        _KelGemrixEnsurePhyInitialized(handle);
        media = KelGetMediaType(handle);
    }
    VEMB_FAMILY_FUNCTIONS& functions = Node->FamilyFunctions;
    SetCommonSlots(functions);
    SetGenericTestSlots(functions, Node, mac);
    SetFamilyTestSlots(functions, Node, mac, transmitReceive && media == MediaCopper);
    SetupPhyPowerAndCableSlots(Node, mac, transmitReceive && media == MediaCopper);
    if (transmitReceive && media == MediaCopper) {
        SetupCableSlots(functions, gemrixdiag::PhyType(Node), mac);
    }
    return KEL_SUCCESS;
}

// ---- node hooks ----

KEL_STATUS _VembGemrixInitializeFamily(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Without memory the statistics hooks report that they have no buffer.
    Node->HardwareStatsBuffer = KEL_ALLOCATE(VEMB_GEMRIX_HW_STATS_SIZE);
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings)
{
    if (Node == nullptr || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Settings->AutoNegEnabled = 1;
    // Jesko adds 2500 Mb/s full duplex.
    Settings->AutoNegAdvertisedSpeedDuplex = MacOf(Node) == 72 ? 0xAF : 0x2F;
    Settings->AutoNegAdvertisedFlowControl = 1;
    Settings->ForcedSpeedDuplex = 0;
    Settings->LoopbackMode = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    uint32_t mode = KEL_GEMRIX_LOOPBACK_PHY;
    if ((handle->InitFlags & InitTransmitReceive) != 0) {
        if (VembIsTestSupported(Node, PhyLoopbackTestId) == 0) {
            mode = KEL_GEMRIX_LOOPBACK_MAC;
        } else if (KelGetMediaType(handle) != MediaCopper) {
            mode = mac == 6 || mac == 8 ? KEL_GEMRIX_LOOPBACK_PHY : KEL_GEMRIX_LOOPBACK_TRANSCEIVER;
        } else {
            const bool sgmii = KelGetConnectionType(handle) == RegisteredConnectionTypes().Sgmii;
            mode = sgmii ? KEL_GEMRIX_LOOPBACK_MAC : KEL_GEMRIX_LOOPBACK_PHY;
        }
    }
    if (_VembGemrixIsEmulation(Node)) {
        mode = KEL_GEMRIX_LOOPBACK_PHY;
    }
    if (mac >= 53 && mac <= 62) {
        mode = KEL_GEMRIX_LOOPBACK_MAC;
    }
    Node->PreferredLoopbackMode = mode;
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Statistics)
{
    if (Node == nullptr || Statistics == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Node->HardwareStatsBuffer == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const KEL_STATUS status = KelGetStatistics(Node->AdapterHandle, Node->HardwareStatsBuffer, VEMB_GEMRIX_HW_STATS_SIZE);
    const auto* counters = static_cast<const uint64_t*>(Node->HardwareStatsBuffer);
    Statistics->Words[0] = counters[StatGoodReceived];
    Statistics->Words[1] = counters[StatCrcErrors];
    Statistics->Words[2] = counters[StatMissedPackets];
    return status;
}

KEL_STATUS _VembGemrixGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary)
{
    if (Node == nullptr || Summary == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Node->HardwareStatsBuffer == nullptr ||
        KelGetStatistics(Node->AdapterHandle, Node->HardwareStatsBuffer, VEMB_GEMRIX_HW_STATS_SIZE) != KEL_SUCCESS) {
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    const auto* counters = static_cast<const uint64_t*>(Node->HardwareStatsBuffer);
    std::memset(Summary->Words, 0, 7 * sizeof(uint64_t));
    const uint32_t order[] = {StatCounter50,       StatCrcErrors,      StatSymbolErrors,    StatGoodReceived,
                              StatGoodTransmitted, StatTotalReceived, StatTotalTransmitted};
    for (uint32_t i = 0; i < 7; i++) {
        Summary->Words[i] = counters[order[i]];
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes)
{
    if (Node == nullptr || Bytes == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto* context = static_cast<const KEL_GEMRIX_INTERFACE*>(KelGetModuleContext(Node->AdapterHandle));
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Bytes = context->Statistics[StatOctetsTransmitted];
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes)
{
    if (Node == nullptr || Bytes == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto* context = static_cast<const KEL_GEMRIX_INTERFACE*>(KelGetModuleContext(Node->AdapterHandle));
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Bytes = context->Statistics[StatOctetsReceived];
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelUpdatePacketCounters(Node->AdapterHandle, false, true);
    const auto* context = static_cast<const KEL_GEMRIX_INTERFACE*>(KelGetModuleContext(Node->AdapterHandle));
    if (context != nullptr) {
        Node->TestStatistics.PacketsSent = context->Statistics[StatTotalTransmitted];
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixForceLinkSpeed(VEMB_ADAPTER_NODE* Node, uint32_t Speed, VEMB_TXRX_PARAMETERS*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    KelGetLinkSettings(handle, &settings);
    KelStartAdapter(handle);
    // The PHY is reset into the speed first, then the MAC is forced to match it.
    auto force = [&](uint16_t ResetValue, uint16_t Value, uint32_t CtrlBits) {
        KelWritePhyRegister(handle, 0, ResetValue);
        KelDelayMilliseconds(10);
        KelWritePhyRegister(handle, 0, Value);
        KelDelayMilliseconds(10);
        uint32_t ctrl = 0;
        KelReadMacRegister32(handle, RegCtrl, &ctrl);
        KelWriteMacRegister32(handle, RegCtrl, (ctrl & ~CtrlSpeedMask) | CtrlBits);
    };
    switch (Speed) {
    case 100:
        force(0xA100, 0x2100, CtrlForced100);
        break;
    case 10:
        force(0x8100, 0x0100, CtrlForced10);
        break;
    case 1000:
        settings.ForcedSpeedDuplex = 0x80000000;
        settings.LoopbackMode = KEL_GEMRIX_LOOPBACK_PHY;
        KelResetLink(handle, &settings, nullptr);
        break;
    default:
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    VembClearStatistics(Node);
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t, uint32_t)
{
    if (Node == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    const uint32_t flags = Node->InitFlags;
    const bool f29 = (flags & InitNvm) != 0;
    const bool f30 = (flags & InitFlash) != 0;
    const bool f31 = (flags & InitTransmitReceive) != 0;
    const uint32_t media = KelGetMediaType(handle);
    const uint16_t deviceId = handle->DeviceID;
    IdList list{Ids, *Count};
    list.Add(3);
    if (mac != 71 && KelGetNvmMode(handle) != NvmModeNoFlash && f29) {
        list.Add(1);
    }
    KEL_FLASH_INFO flash{};
    if (KelGetFlashInfoStructure(handle, &flash) == KEL_SUCCESS && flash.PhysicalAddress != 0 && f30) {
        list.Add(63);
    }
    if (!KelIsPhyResetBlocked(handle)) {
        if (!IsOneOf(mac, {66, 67, 69}) && f31) {
            list.Add(2);
        }
        list.Add(4);
        if (f31) {
            AddTransmitReceiveTests(Node, list, mac, media, deviceId);
        }
        uint16_t word = 0;
        if (deviceId == 0x108C && _KelGemrixIsCavrelFlash(handle) && KelReadEeprom16(handle, 0x10, &word) == KEL_SUCCESS &&
            (word & 0x000C) == 0x000C) {
            list.Add(16);
        }
        if (IsOneOf(mac, {31, 63, 64, 66, 67, 69, 70, 71, 72})) {
            list.Add(44);
        }
        if (mac >= 20 && f31) {
            for (uint32_t id : {19u, 22u, 20u, 21u}) {
                list.Add(id);
            }
        }
        if (f31) {
            AddOffloadTests(Node, list, mac);
        }
        const bool copper = KelGetConnectionType(handle) == RegisteredConnectionTypes().Copper;
        if (mac == 67) {
            list.Add(47);
            if (copper && f31) {
                list.Add(48);
            }
        } else {
            if (mac > 66 && mac != 69 && copper && f31) {
                list.Add(48);
            }
            if (mac == 72 && f31) {
                for (uint32_t id : {50u, 51u, 52u, 54u, 53u}) {
                    list.Add(id);
                }
            }
            if (mac == 70) {
                if (f29) {
                    list.Add(49);
                }
                if (f30) {
                    list.Add(55);
                }
                if (f31) {
                    for (uint32_t id : {50u, 51u, 52u, 54u, 53u}) {
                        list.Add(id);
                    }
                }
            }
        }
    }
    const uint32_t capacity = *Count;
    *Count = list.Count;
    return list.Count > capacity ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
}
