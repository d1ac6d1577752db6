// The test dispatcher, the test names, the supported-test list, the wrapper entry points,
// the transmit/receive entry points, the slot forwarders and the multi-adapter list.
#include "vemb/src/vembtests.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembstandins.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests_i.h"

using vembtest::MaskExtended;
using vembtest::MaskNotSupported;
using vembtest::MaskProgress;
using vembtest::MaskTransmit;
using vembtest::TestText;
using vembtest::TestStateGuard;

// ---- common steps ----

namespace vembtest {

void LogStart(const TestText& Text)
{
    if (Text.Start != nullptr) {
        KelDebugPrint(Text.Mask, "%s", Text.Start);
    }
}

KEL_STATUS LogEnd(const TestText& Text, KEL_STATUS Status)
{
    if (Text.End != nullptr) {
        KelDebugPrint(Text.Mask, Text.End, Status, StatusText(Status));
        return Status;
    }
    if (Text.Start == nullptr || !KelIsDebugPrintEnabled(Text.Mask)) {
        return Status;
    }
    const char* name = Text.Start[0] == '\n' ? Text.Start + 1 : Text.Start;
    const char* beginning = std::strstr(name, " Beginning");
    const int length = static_cast<int>(beginning != nullptr ? beginning - name : std::strlen(name));
    KelDebugPrint(Text.Mask, "%.*s ending returning %08x - %s\n", length, name, Status, StatusText(Status));
    return Status;
}

bool NodeOwnsHandle(const VEMB_ADAPTER_NODE* Node)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (handle == nullptr) {
        return true;
    }
    KEL_DEVICE_LOCATION location{};
    if (!_KelIsAdapterMagicValid(handle, __FILE__, __LINE__) || KelGetDeviceLocation(handle, &location) != KEL_SUCCESS) {
        return false;
    }
    // Bus, device and function, segment and the virtual-function marker name the function.
    constexpr size_t Naming = offsetof(KEL_DEVICE_LOCATION, BaseDriverID);
    if (std::memcmp(&location, &Node->Location, Naming) != 0) {
        KelDebugPrint(MaskNotSupported, "ERROR: The node's adapter handle belongs to another function.\n");
        return false;
    }
    return true;
}

bool ResetForTest(VEMB_ADAPTER_NODE* Node)
{
    Node->TestState = 1;
    if (!NodeOwnsHandle(Node) || KelResetAdapter(Node->AdapterHandle) != KEL_SUCCESS) {
        Node->TestState = 0;
        return false;
    }
    return true;
}

void SetTestQueues(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS& Parameters)
{
    KelSetCurrentTxQueue(Node->AdapterHandle, Parameters.TxQueueNumber);
    KelSetCurrentRxQueue(Node->AdapterHandle, Parameters.RxQueueNumber);
}

bool TakeResult(uint32_t* Result)
{
    if (Result == nullptr) {
        KelDebugPrint(MaskProgress, "Invalid parameter: Event is NULL\n");
        return false;
    }
    *Result = 0;
    return true;
}

uint32_t MaxPacketSize(VEMB_ADAPTER_NODE* Node)
{
    uint32_t size = 0;
    KelGetMaxPacketSize(Node->AdapterHandle, &size);
    return size;
}

}  // namespace vembtest

namespace {

using Functions = VEMB_FAMILY_FUNCTIONS;
using vembtest::CallSlot;
using vembtest::LogEnd;
using vembtest::LogStart;
using vembtest::ResetForTest;
using vembtest::RunSlot;
using vembtest::SetTestQueues;
using vembtest::TakeResult;

void SetResult(uint32_t* Result)
{
    if (Result != nullptr) {
        *Result = 0;
    }
}

// Step R, then the slot: 0xC86B600C (or Refused) when the reset fails.
template <auto Slot, typename... Arguments>
KEL_STATUS ResetAndRun(const TestText& Text, KEL_STATUS Refused, VEMB_ADAPTER_NODE* Node, Arguments... Values)
{
    LogStart(Text);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (!ResetForTest(Node)) {
        return LogEnd(Text, Refused);
    }
    return LogEnd(Text, RunSlot<Slot>(Node, Values...));
}

template <auto Slot, typename... Arguments>
KEL_STATUS Reset(const TestText& Text, VEMB_ADAPTER_NODE* Node, Arguments... Values)
{
    return ResetAndRun<Slot>(Text, VEMB_STATUS_ADAPTER_NOT_READY, Node, Values...);
}

// The slot with the test state set ("state only").
template <auto Slot, typename... Arguments>
KEL_STATUS StateOnly(const TestText& Text, VEMB_ADAPTER_NODE* Node, Arguments... Values)
{
    LogStart(Text);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return LogEnd(Text, RunSlot<Slot>(Node, Values...));
}

// The slot alone ("slot only").
template <auto Slot, typename... Arguments>
KEL_STATUS SlotOnly(const TestText& Text, VEMB_ADAPTER_NODE* Node, Arguments... Values)
{
    LogStart(Text);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return LogEnd(Text, CallSlot<Slot>(Node, Values...));
}

// Forwarders: 1 for a null node, 0xC86A0003 for an empty slot.
template <auto Slot, typename... Arguments>
KEL_STATUS Forward(VEMB_ADAPTER_NODE* Node, Arguments... Values)
{
    return Node != nullptr ? CallSlot<Slot>(Node, Values...) : KEL_INVALID_PARAMETER;
}

// ---- texts of the wrapper tests ----

constexpr TestText EepromText{"\nEEPROM Test Beginning\n"};
constexpr TestText FifoText{"\nFIFO Test Beginning\n"};
constexpr TestText RegisterText{"\nRegister Test Beginning\n"};
constexpr TestText InterruptText{"\nInterrupt Test Beginning\n"};
constexpr TestText MsixText{"\nMSIx Interrupt Test Beginning\n"};
constexpr TestText LinkText{"\nLink Test Beginning\n"};
constexpr TestText IpSecurityText{"\nIP Security Test Beginning\n"};
constexpr TestText ModemText{"\nTest for Modem Beginning\n", "Test for Modem ending returning %08x - %s\n"};
constexpr TestText TdrText{"\nTDR Test Beginning\n"};
constexpr TestText OzvText{"\nOZV Test Beginning\n"};
constexpr TestText FirmwareInterfaceText{"\nFirmware Interface Test Beginning\n"};
constexpr TestText ShadowRamText{"\nShadow RAM Test beginning\n", "Shadow RAM test ending returning %08x - %s\n",
                                 MaskExtended};
constexpr TestText DmacText{"\nDMAC Test beginning\n", "DMAC test returning %08x - %s\n", MaskExtended};
constexpr TestText QavOneText{"\nQAV transmission with stream reservation for 1 queue test beginning\n",
                              "QAV transmission with stream reservation for 1 queue returning %08x - %s\n",
                              MaskExtended};
constexpr TestText QavTwoText{"\nQAV transmission with straem reservation for 2 queues test beginning\n",
                              "QAV transmission with straem reservation for 2 queues returning %08x - %s\n",
                              MaskExtended};
constexpr TestText QavMixedText{"\nTransmission with mixed queues modes - Legacy and QAV - test beginning\n",
                                "Transmission with mixed queues modes - Legacy and QAV -  returning %08x - %s\n",
                                MaskExtended};
constexpr TestText QavFetchText{"\nQAV transmission with packets fetched in constant intervals\n",
                                "QAV transmission with packets fetched in constant intervals returning %08x - %s\n",
                                MaskExtended};
constexpr TestText FlashSecurityText{"FLASH Security test beginning\n", "FLASH Security test returning %08x - %s\n",
                                     MaskExtended};
constexpr TestText PhyPowerDownText{"\nPHY Power Down Test Beginning\n"};
constexpr TestText LinkDisconnectText{"\nLink Disconnect Test Beginning\n"};
constexpr TestText IovText{"\nIOV Test Beginning\n"};
constexpr TestText RxFilterText{"\nPreconfigured RX Filter Test Beginning\n"};
constexpr TestText EeeText{"\nEEE Test Beginning\n"};
constexpr TestText PushModeText{"\nPush Mode Test Beginning\n"};
constexpr TestText PeBasicText{"\nPreconfigured PE Basic Test Beginning\n"};
constexpr TestText AutoloadText{"\nAutoload Test Beginning\n"};
constexpr TestText ExternalLoopbackText{"\nExternal Loopback Test Beginning\n",
                                        "External Loopback ending returning %08x - %s\n"};
constexpr TestText AlarmText{"\nHW Alarm Test Beginning\n", "HW Alarm Test ending returning %08x - %s\n"};
constexpr TestText FlashText{"\nFlash Test Beginning\n"};

// ---- the multi-adapter list ----

struct MultipleAdapterList {
    std::array<VEMB_MULTI_ADAPTER_ENTRY, VEMB_MULTI_ADAPTER_ENTRIES> Entries{};
    uint32_t Count = 0;
};
MultipleAdapterList MultipleAdapters;

}  // namespace

// ---- wrappers ----

KEL_STATUS VembTestEeprom(VEMB_ADAPTER_NODE* Node) { return Reset<&Functions::VembTestEeprom>(EepromText, Node); }

KEL_STATUS VembTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    SetResult(Result);
    return Reset<&Functions::VembTestFifo>(FifoText, Node, Result);
}

KEL_STATUS VembTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* Output, uint32_t* Result)
{
    SetResult(Result);
    KelDebugPrint(MaskProgress, "Resetting adapter to put it into a known state\n");
    return Reset<&Functions::VembTestRegisters>(RegisterText, Node, Output, Result);
}

KEL_STATUS VembTestInterrupt(VEMB_ADAPTER_NODE* Node)
{
    return StateOnly<&Functions::VembTestInterrupt>(InterruptText, Node);
}

KEL_STATUS VembTestMsixInterrupt(VEMB_ADAPTER_NODE* Node)
{
    return StateOnly<&Functions::VembTestMsixInterrupt>(MsixText, Node);
}

KEL_STATUS VembTestLink(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    LogStart(LinkText);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SetResult(Result);
    KEL_LINK_SETTINGS settings{};
    const KEL_STATUS status = _VembGetDefaultLinkSettings(Node, &settings);
    if (status != KEL_SUCCESS) {
        return LogEnd(LinkText, status);
    }
    if (_VembStartAdapterForTest(Node, nullptr, &settings, 0) != 0) {
        return LogEnd(LinkText, VEMB_STATUS_ADAPTER_NOT_READY);
    }
    return LogEnd(LinkText, RunSlot<&Functions::VembTestLink>(Node, Result));
}

KEL_STATUS VembTestIpSecurity(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Result)
{
    SetResult(Result);
    return Reset<&Functions::VembTestIpSecurity>(IpSecurityText, Node, Options, Result);
}

KEL_STATUS VembTestModem(VEMB_ADAPTER_NODE* Node) { return Reset<&Functions::VembTestModem>(ModemText, Node); }

KEL_STATUS VembTestTdr(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t* Result)
{
    LogStart(TdrText);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SetResult(Result);
    KelResetAdapter(Node->AdapterHandle);
    const KEL_STATUS status = RunSlot<&Functions::VembTestTdr>(Node, Text, Result);
    if (status == KEL_STATUS_NOT_IMPLEMENTED) {
        KelDebugPrint(MaskNotSupported, "TDR not supported by this adapter\n");
    }
    return LogEnd(TdrText, status);
}

KEL_STATUS VembTestOzv(VEMB_ADAPTER_NODE* Node) { return SlotOnly<&Functions::VembTestOzv>(OzvText, Node); }

KEL_STATUS VembTestFirmwareInterface(VEMB_ADAPTER_NODE* Node)
{
    return SlotOnly<&Functions::VembTestFirmwareInterface>(FirmwareInterfaceText, Node);
}

KEL_STATUS VembTestShadowRam(VEMB_ADAPTER_NODE* Node)
{
    return Reset<&Functions::VembTestShadowRam>(ShadowRamText, Node);
}

KEL_STATUS VembTestDmac(VEMB_ADAPTER_NODE* Node)
{
    return ResetAndRun<&Functions::VembTestDmac>(DmacText, KEL_INVALID_PARAMETER, Node);
}

KEL_STATUS VembTestQavOneQueue(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record)
{
    return Reset<&Functions::VembTestQav>(QavOneText, Node, uint32_t{51}, Value, Record);
}

KEL_STATUS VembTestQavTwoQueues(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record)
{
    return Reset<&Functions::VembTestQav>(QavTwoText, Node, uint32_t{52}, Value, Record);
}

KEL_STATUS VembTestQavMixedQueues(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record)
{
    return Reset<&Functions::VembTestQav>(QavMixedText, Node, uint32_t{53}, Value, Record);
}

KEL_STATUS VembTestQavFetchConstantTime(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record)
{
    return Reset<&Functions::VembTestQav>(QavFetchText, Node, uint32_t{54}, Value, Record);
}

KEL_STATUS VembTestFlashSecurity(VEMB_ADAPTER_NODE* Node)
{
    return StateOnly<&Functions::VembTestFlashSecurity>(FlashSecurityText, Node);
}

KEL_STATUS VembTestPhyPowerDown(VEMB_ADAPTER_NODE* Node)
{
    return SlotOnly<&Functions::VembTestPhyPowerDown>(PhyPowerDownText, Node);
}

KEL_STATUS VembTestLinkDisconnect(VEMB_ADAPTER_NODE* Node, uint8_t Argument)
{
    return SlotOnly<&Functions::VembTestLinkDisconnect>(LinkDisconnectText, Node, Argument);
}

KEL_STATUS VembTestIov(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    LogStart(IovText);
    if (Node == nullptr || !TakeResult(Result)) {
        return KEL_INVALID_PARAMETER;
    }
    return LogEnd(IovText, RunSlot<&Functions::VembTestIov>(Node, Result));
}

KEL_STATUS VembTestPreconfiguredRxFilter(VEMB_ADAPTER_NODE* Node, uint32_t* Stop)
{
    LogStart(RxFilterText);
    if (Node == nullptr || Stop == nullptr || *Stop == 1) {
        return KEL_INVALID_PARAMETER;
    }
    return LogEnd(RxFilterText, RunSlot<&Functions::VembTestPreconfiguredRxFilter>(Node, Stop));
}

KEL_STATUS VembTestEee(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Result)
{
    LogStart(EeeText);
    if (Node == nullptr || !TakeResult(Result)) {
        return KEL_INVALID_PARAMETER;
    }
    return LogEnd(EeeText, RunSlot<&Functions::VembTestEee>(Node, Options, Result));
}

KEL_STATUS VembTestPushMode(VEMB_ADAPTER_NODE* Node, void* Record)
{
    LogStart(PushModeText);
    if (Node == nullptr || Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return LogEnd(PushModeText, RunSlot<&Functions::VembTestPushMode>(Node, Record));
}

KEL_STATUS VembTestPreconfiguredPeBasic(VEMB_ADAPTER_NODE* Node)
{
    return SlotOnly<&Functions::VembTestPreconfiguredPeBasic>(PeBasicText, Node);
}

KEL_STATUS VembTestAutoload(VEMB_ADAPTER_NODE* Node, void* Record)
{
    return SlotOnly<&Functions::VembTestAutoload>(AutoloadText, Node, Record);
}

KEL_STATUS VembTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Options, char* Text, uint32_t* Result)
{
    LogStart(ExternalLoopbackText);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SetResult(Result);
    const TestStateGuard state(Node);
    VembClearStatistics(Node);
    return LogEnd(ExternalLoopbackText, CallSlot<&Functions::VembTestExternalLoopback>(Node, Options, Text, Result));
}

KEL_STATUS VembTestHardwareAlarms(VEMB_ADAPTER_NODE* Node)
{
    LogStart(AlarmText);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = VembCheckFanFailure(Node);
    if (status == KEL_SUCCESS || status == KEL_STATUS_NOT_IMPLEMENTED) {
        status = VembTestTemperatureAlarms(Node);
        if (status == KEL_STATUS_NOT_IMPLEMENTED) {
            status = KEL_SUCCESS;
        }
    }
    return LogEnd(AlarmText, status);
}

KEL_STATUS VembTestFlash(VEMB_ADAPTER_NODE* Node)
{
    LogStart(FlashText);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_FLASH_INFO info{};
    const KEL_STATUS infoStatus = KelGetFlashInfoStructure(Node->AdapterHandle, &info);
    if (infoStatus != KEL_SUCCESS || info.MappedAddress == nullptr) {
        KelDebugPrint(MaskProgress, "FLASH test was not run because the FLASH memory BAR is not present\n");
    } else if (info.FlashSize == 0) {
        KelDebugPrint(MaskNotSupported, "FLASH test failed because FLASH was unknown\n");
        KelDebugPrint(MaskNotSupported, " FLASH ID: 0x%04x\n", info.FlashId);
        KelDebugPrint(MaskNotSupported, " FLASH Size: 0x%08x\n", info.FlashSize);
        return LogEnd(FlashText, VEMB_STATUS_FLASH_TEST_FAILED);
    }
    const KEL_STATUS status = RunSlot<&Functions::VembTestFlash>(Node);
    return LogEnd(FlashText, status == KEL_STATUS_NOT_IMPLEMENTED ? KEL_SUCCESS : status);
}

// No messages: the FIFO memory tests run as parts of larger ones.
KEL_STATUS VembTestFifoEcc(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    KelResetAdapter(Node->AdapterHandle);
    return RunSlot<&Functions::VembTestFifoEcc>(Node, Result != nullptr ? Result : &local);
}

KEL_STATUS VembTestFifoMemoryShorts(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    KelResetAdapter(Node->AdapterHandle);
    return RunSlot<&Functions::VembTestFifoMemoryShorts>(Node, Result != nullptr ? Result : &local);
}

// ---- transmit and receive entry points ----

namespace {

constexpr uint64_t CallersPacketFormat = 3;

// Steps Q and T: 0xC86B600C when the start fails.
KEL_STATUS StartWithQueues(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS& Parameters,
                           KEL_LINK_SETTINGS* LinkSettings)
{
    SetTestQueues(Node, Parameters);
    return _VembStartAdapterForTest(Node, &Parameters, LinkSettings, 0) == 0 ? KEL_SUCCESS
                                                                              : VEMB_STATUS_ADAPTER_NOT_READY;
}

}  // namespace

KEL_STATUS VembTestTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, const uint8_t* Packet,
                            KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, uint32_t Count, uint32_t* Result)
{
    KelDebugPrint(MaskTransmit, "Entering VembTestTransmit\n");
    if (Node == nullptr) {
        KelDebugPrint(MaskTransmit, "Invalid parameter: Adapter node is invalid\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!TakeResult(Result) || (Parameters.PacketFormat == CallersPacketFormat && (PacketLength == 0 || Count == 0))) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskTransmit, "Setting queues: TX Queue: %d, RX Queue: %d\n", Parameters.TxQueueNumber,
                  Parameters.RxQueueNumber);
    KEL_STATUS status = StartWithQueues(Node, Parameters, LinkSettings);
    if (status == KEL_SUCCESS) {
        status = RunSlot<&Functions::VembTestTransmit>(Node, &Parameters, Packet, LinkSettings, PacketLength, Count,
                                                       Result);
    }
    KelDebugPrint(MaskTransmit, "Exiting VembTestTransmitTest with code %08X\n", status);
    return status;
}

KEL_STATUS VembTestGenericTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, const uint8_t* Packet,
                                   uint16_t PacketLength, uint32_t Count, uint32_t* Result)
{
    KelDebugPrint(MaskTransmit, "Entering VembTestTransmit\n");
    if (Node == nullptr || (Parameters.PacketFormat == CallersPacketFormat && Count == 0)) {
        return KEL_INVALID_PARAMETER;
    }
    return RunSlot<&Functions::VembTestGenericTransmit>(Node, &Parameters, Packet, PacketLength, Count, Result);
}

KEL_STATUS VembTestReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                           uint32_t* Result)
{
    KelDebugPrint(MaskProgress, "\nReceive Test Beginning\n");
    if (!TakeResult(Result) || Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Parameters.DontResetAdapter == 0) {
        KelResetAdapter(Node->AdapterHandle);
        if (LinkSettings != nullptr) {
            KelResetLink(Node->AdapterHandle, LinkSettings, nullptr);
        }
    }
    KelSetCurrentRxQueue(Node->AdapterHandle, Parameters.RxQueueNumber);
    const KEL_STATUS status = RunSlot<&Functions::VembTestReceive>(Node, &Parameters, LinkSettings, Result);
    KelDebugPrint(MaskProgress, "\nReceive Test ending returning %08X\n", status);
    return status;
}

KEL_STATUS VembTestTransmitAndReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    static constexpr const char* Name = "VembTestTransmitAndReceive";
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", Name);
    if (!TakeResult(Result) || Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = StartWithQueues(Node, Parameters, LinkSettings);
    if (status == KEL_SUCCESS) {
        status = RunSlot<&Functions::VembTestTransmitAndReceive>(Node, &Parameters, LinkSettings, Result);
    }
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Exiting %s\n", Name);
    return status;
}

KEL_STATUS VembTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                              KEL_LINK_SETTINGS* LinkSettings, const uint8_t* Packet,
                                              uint16_t PacketLength, uint32_t Count, uint32_t* Result)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SetResult(Result);
    const KEL_STATUS status = StartWithQueues(Node, Parameters, LinkSettings);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return RunSlot<&Functions::VembTestTransmitAndReceiveLockStep>(Node, &Parameters, Packet, PacketLength, Count,
                                                                   Result);
}

KEL_STATUS VembTestLockStepAfterLink(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, const uint8_t* Packet, uint16_t PacketLength,
                                     uint32_t Count, uint32_t* Result)
{
    constexpr uint32_t SettleTime = 1500;  // milliseconds
    if (Node == nullptr || !TakeResult(Result)) {
        return KEL_INVALID_PARAMETER;
    }
    if (_VembStartAdapterForTest(Node, &Parameters, LinkSettings, 0) != 0) {
        return VEMB_STATUS_ADAPTER_NOT_READY;
    }
    if (Parameters.ClearStatsCounts != 0) {
        VembClearStatistics(Node);
    }
    KelDelayMilliseconds(SettleTime);
    if (!_VembPollForValidLinkState(Node, Result, 0, Parameters.IgnoreLinkStatus)) {
        return *Result == 1 ? KEL_SUCCESS : VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    KEL_STATUS status = KEL_SUCCESS;
    do {
        status = RunSlot<&Functions::VembTestTransmitAndReceiveLockStep>(Node, &Parameters, Packet, PacketLength,
                                                                         Count, Result);
    } while (status == VEMB_STATUS_PACKET_NOT_RECEIVED && Parameters.ContinueOnMissingPacket != 0 && *Result != 1);
    return *Result == 1 ? KEL_SUCCESS : status;
}

KEL_STATUS VembTestTimesync(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                            VEMB_TIMESYNC_SETTINGS* Settings, uint32_t* Result)
{
    constexpr uint32_t TimesyncCapability = 0x8010000;
    if (Node == nullptr || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsOffloadCapabilitySupported(Node->AdapterHandle, TimesyncCapability)) {
        return VEMB_STATUS_NOT_SUPPORTED;
    }
    SetResult(Result);
    SetTestQueues(Node, Parameters);
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelSetSdpMode(handle, Settings->SdpMode);
    KelSetSdpBasePeriod(handle, Settings->SdpBasePeriod.Mantissa, Settings->SdpBasePeriod.Exponent);
    if (Settings->SetSdpPeriod != 0 &&
        KelSetSdpPeriod(handle, Settings->SdpFrequency, Settings->SdpLimit, Settings->SdpValue) != KEL_SUCCESS) {
        Settings->SetSdpPeriod = 0;
    }
    if (_VembStartAdapterForTest(Node, &Parameters, LinkSettings, 0) != 0) {
        return VEMB_STATUS_ADAPTER_NOT_READY;
    }
    if (Settings->Mode != 0) {
        return RunSlot<&Functions::VembTestTimesyncSecondary>(Node, &Parameters, Settings, Result);
    }
    return RunSlot<&Functions::VembTestTimesyncPrimary>(Node, &Parameters, Settings, Result);
}

namespace {

// The responder and payload tests: Q, then the slot with the count.
template <auto Slot>
KEL_STATUS RunCounted(const char* Start, const char* End, VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS& Parameters,
                      uint32_t Count, uint32_t* Result)
{
    KelDebugPrint(MaskProgress, "%s", Start);
    if (!TakeResult(Result) || Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    SetTestQueues(Node, Parameters);
    const KEL_STATUS status = RunSlot<Slot>(Node, &Parameters, Count, Result);
    KelDebugPrint(MaskProgress, End, status);
    return status;
}

}  // namespace

KEL_STATUS VembTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, uint32_t Count,
                             uint32_t* Result)
{
    return RunCounted<&Functions::VembTestResponder>("\nResponder Test Beginning\n",
                                                     "\nResponder Test Ended with code: %08x\n", Node, Parameters,
                                                     Count, Result);
}

KEL_STATUS VembTestTransmitReceiveWithPayload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                              uint32_t Count, uint32_t* Result)
{
    return RunCounted<&Functions::VembTestTransmitReceiveWithPayload>(
        "\nTransmit / Receive with Payload Test Beginning\n",
        "\nTransmit / Receive with Payload Test Ended with code: 0x%08x\n", Node, Parameters, Count, Result);
}

KEL_STATUS VembTestSender(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                          uint32_t* Result)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskProgress, "Invalid parameter: Invalid Adapter Node\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!TakeResult(Result)) {
        return KEL_INVALID_PARAMETER;
    }
    if (LinkSettings != nullptr) {
        KelResetLink(Node->AdapterHandle, LinkSettings, nullptr);
    }
    return RunSlot<&Functions::VembTestSender>(Node, &Parameters, LinkSettings, Result);
}

int32_t VembTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Argument)
{
    if (Node == nullptr) {
        return 0;
    }
    uint32_t milliseconds = 0;
    const KEL_STATUS status =
        RunSlot<&Functions::VembTestTimeToLink>(Node, LinkSettings, Argument, &milliseconds);
    if (status != KEL_STATUS_NOT_IMPLEMENTED) {
        KelDebugPrint(MaskProgress, "Time To Link Test ending returning %08x - %s\n", status,
                      vembtest::StatusText(status));
        return static_cast<int32_t>(milliseconds);
    }
    return VembEngineRoutines._VembGenericTestTimeToLink(Node, LinkSettings, Argument);
}

KEL_STATUS VembFindResponder(VEMB_ADAPTER_NODE* Node, uint8_t* ResponderMac, KEL_LINK_SETTINGS* LinkSettings,
                             uint32_t* Result)
{
    if (Node == nullptr || ResponderMac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    _VembStartAdapterForTest(Node, nullptr, nullptr, 0);
    return VembEngineRoutines._VembFindResponder(Node, ResponderMac, LinkSettings,
                                                 Result != nullptr ? Result : &local);
}

KEL_STATUS VembTestDualAdapterSenderResponder(VEMB_ADAPTER_NODE* Sender, VEMB_ADAPTER_NODE* Responder,
                                              VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                                              uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Result)
{
    if (Sender == nullptr || Responder == nullptr || Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines._VembGenericTestDualAdapterSenderResponder(Sender, Responder, &Parameters, LinkSettings,
                                                                         PayloadLength, Payload, Result);
}

KEL_STATUS VembTestMultipleAdapterTxRx(VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                                       uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Result)
{
    if (Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (MultipleAdapters.Count == 0) {
        return VEMB_STATUS_MULTI_ADAPTER_LIST_EMPTY;
    }
    return VembEngineRoutines._VembRunMultipleAdapterTxRx(&Parameters, LinkSettings, PayloadLength, Payload, Result);
}

KEL_STATUS VembTestMultipleAdapterExternalLoopback(VEMB_TXRX_PARAMETERS Parameters, uint32_t Argument,
                                                   uint32_t* Result)
{
    if (Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines._VembLaunchMultipleAdapterExternalLoopback(&Parameters, Argument, Result);
}

KEL_STATUS VembWaitForBridgeGroupFrame(KEL_ADAPTER_HANDLE Handle, uint32_t Timeout, bool* Found, uint32_t* Result)
{
    if (Found == nullptr || Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return VembEngineRoutines._VembWaitForBridgeGroupFrame(Handle, Timeout, Found, Result);
}

// ---- slot forwarders ----

KEL_STATUS VembCalculateThroughput(VEMB_ADAPTER_NODE* Node, uint64_t* Throughput)
{
    return Forward<&Functions::VembCalculateThroughput>(Node, Throughput);
}

KEL_STATUS VembGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes)
{
    return Forward<&Functions::VembGetReceivedBytes>(Node, Bytes);
}

KEL_STATUS VembGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes)
{
    return Forward<&Functions::VembGetTransmittedBytes>(Node, Bytes);
}

KEL_STATUS VembGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record)
{
    if (Quality == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return Forward<&Functions::VembGetCableQuality>(Node, Quality, Record);
}

KEL_STATUS VembRunFamilyExtraTest(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    return Forward<&Functions::VembRunFamilyExtraTest>(Node, Result);
}

KEL_STATUS VembGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Statistics)
{
    return Forward<&Functions::VembGetStatistics>(Node, Statistics);
}

KEL_STATUS VembCallReservedFunction(VEMB_ADAPTER_NODE* Node)
{
    return Forward<&Functions::VembCallReservedFunction>(Node);
}

KEL_STATUS VembCheckFanFailure(VEMB_ADAPTER_NODE* Node) { return Forward<&Functions::VembCheckFanFailure>(Node); }

KEL_STATUS VembCheckOverheat(VEMB_ADAPTER_NODE* Node) { return Forward<&Functions::VembCheckOverheat>(Node); }

KEL_STATUS VembTestTemperatureAlarms(VEMB_ADAPTER_NODE* Node)
{
    return Forward<&Functions::VembTestTemperatureAlarms>(Node);
}

KEL_STATUS VembTestIwarpLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    return Forward<&Functions::VembTestIwarpLoopback>(Node, Result);
}

KEL_STATUS VembGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary)
{
    return Forward<&Functions::VembGetHardwareStats>(Node, Summary);
}

KEL_STATUS VembSetupCovluForTest(VEMB_ADAPTER_NODE* Node, uint32_t* PoolCount, uint32_t* Pools,
                                 uint32_t* QueuesPerPool, uint32_t* Stepping, uint8_t Enable)
{
    KelDebugPrint(MaskExtended, "\nSetting Covlu for test\n");
    return Forward<&Functions::VembSetupCovluForTest>(Node, PoolCount, Pools, QueuesPerPool, Stepping, Enable);
}

KEL_STATUS VembSetCloudFilters(VEMB_ADAPTER_NODE* Node, uint32_t Queue, VEMB_TXRX_PARAMETERS* Parameters)
{
    KelDebugPrint(MaskExtended, "\nSetting device filters for cloud traffic\n");
    return Forward<&Functions::VembSetCloudFilters>(Node, Queue, Parameters);
}

KEL_STATUS VembClearCloudFilters(VEMB_ADAPTER_NODE* Node, uint32_t Queue, VEMB_TXRX_PARAMETERS* Parameters)
{
    KelDebugPrint(MaskExtended, "\nSetting device filters for cloud traffic\n");
    return Forward<&Functions::VembClearCloudFilters>(Node, Queue, Parameters);
}

KEL_STATUS VembCallFirmwareInterface(VEMB_ADAPTER_NODE* Node, void* Record)
{
    if (Node == nullptr || Node->FamilyFunctions.VembCallFirmwareInterface == nullptr) {
        return KEL_SUCCESS;
    }
    return Node->FamilyFunctions.VembCallFirmwareInterface(Node, Record);
}

KEL_STATUS VembGetOzvStatus(VEMB_ADAPTER_NODE* Node, uint32_t* First, uint32_t* Second, uint32_t* Third)
{
    for (auto [output, value] : {std::pair{First, 0u}, std::pair{Second, 1u}, std::pair{Third, 0u}}) {
        if (output != nullptr) {
            *output = value;
        }
    }
    const KEL_STATUS status = Forward<&Functions::VembGetOzvStatus>(Node, First, Second, Third);
    return status;
}

// ---- the multi-adapter list ----

KEL_STATUS VembAddMultipleAdapterEntry(VEMB_ADAPTER_NODE* Node, const uint8_t* PartnerMac, uint32_t Value)
{
    if (Node == nullptr || PartnerMac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (MultipleAdapters.Count >= MultipleAdapters.Entries.size()) {
        return VEMB_STATUS_MULTI_ADAPTER_LIST_FULL;
    }
    VEMB_MULTI_ADAPTER_ENTRY& entry = MultipleAdapters.Entries[MultipleAdapters.Count++];
    entry.Node = Node;
    std::memcpy(entry.PartnerMac, PartnerMac, sizeof(entry.PartnerMac));
    entry.Value = Value;
    entry.Stopped = 0;
    return KEL_SUCCESS;
}

const VEMB_MULTI_ADAPTER_ENTRY* VembGetMultipleAdapterList() { return MultipleAdapters.Entries.data(); }

VEMB_MULTI_ADAPTER_ENTRY* _VembGetMultipleAdapterEntries() { return MultipleAdapters.Entries.data(); }

uint32_t VembGetMultipleAdapterCount() { return MultipleAdapters.Count; }

void VembClearMultipleAdapterList() { MultipleAdapters = MultipleAdapterList{}; }
