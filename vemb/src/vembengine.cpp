// Test start-up: the parameter dump, the adapter prepared for a test, link polling and the
// link test, default link settings, the loopback link reset, the progress callback, the
// choice of the transmit-offload engine, and the queue counters.
#include "vemb/src/vembengine.h"

#include <cstring>
#include <string>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MaskStart = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MaskLinkState = 0x2000;
constexpr uint32_t MaskCallback = 0x900000;
constexpr uint64_t MacTypeWithK1 = 54;
constexpr uint32_t IgnoredLinkWait = 5000;  // milliseconds, then one more second
constexpr uint32_t LinkSettleWait = 1000;

// Loopback modes 1, 2, 3, 5, 6 and 7 need no real link.
bool IsLoopbackWithoutLink(uint32_t Mode) { return Mode >= 1 && Mode <= 7 && Mode != 4; }

KEL_LINK_STATE ReadLinkState(VEMB_ADAPTER_NODE* Node) { return _VembRefreshLinkState(Node); }

constexpr uint32_t MaskDump = 0x18;
constexpr uint32_t DumpColumn = 47;  // the dots of a dump line reach this column
constexpr uint32_t OffloadsChecked = 0x2005;
constexpr uint32_t ForcedLoopbackSpeed = 0x80000000;

// One line of the dump: "TxrxParameters->" and the name, dots to the column, the value.
template <typename... Values>
void DumpLine(const char* Name, const char* Format, Values... Value)
{
    std::string label = std::string("TxrxParameters->") + Name;
    if (label.size() < DumpColumn) {
        label.append(DumpColumn - label.size(), '.');
    }
    label += ' ';
    label += Format;
    label += '\n';
    KelDebugPrint(MaskDump, label.c_str(), Value...);
}

struct FlagLine {
    const char* Name;
    uint8_t VEMB_TXRX_PARAMETERS::*Flag;
};
#define VEMB_FLAG(Name) {#Name, &VEMB_TXRX_PARAMETERS::Name}
// The options in the order the dump prints them.
constexpr FlagLine MiscellaneousFlags[] = {
    VEMB_FLAG(ClearStatsCounts),         VEMB_FLAG(StopOnDescWbError),        VEMB_FLAG(IgnoreLinkStatus),
    VEMB_FLAG(UseVembHardwareStats),     VEMB_FLAG(ContinueAfterVerifyError), VEMB_FLAG(ConfirmEveryTransmit),
    VEMB_FLAG(DontResetAdapter),         VEMB_FLAG(DontStartAdapter),         VEMB_FLAG(ContinueOnMissingPacket),
    VEMB_FLAG(AcceptBroadcastPackets),   VEMB_FLAG(CalculatePacketDataCrc),   VEMB_FLAG(GenerateRandomPacketData),
    VEMB_FLAG(GenerateRandomPacketSize), VEMB_FLAG(GenerateRandomPayloadData), VEMB_FLAG(GenerateRandomPayloadSize),
    VEMB_FLAG(SmartEchoDisabled),        VEMB_FLAG(TxPacketPacingDisabled),   VEMB_FLAG(StopOnHwStatError),
    VEMB_FLAG(VlanStrippingEnabled),     VEMB_FLAG(VlanFilteringEnabled),     VEMB_FLAG(AddFabricTag),
    VEMB_FLAG(EnableCustomProtocolInfo),
};
constexpr FlagLine VerificationFlags[] = {
    VEMB_FLAG(VerifyHwGeneratedCrc),     VEMB_FLAG(VerifyPacketDataCrc), VEMB_FLAG(VerifyReceiveData),
    VEMB_FLAG(RestrictToExpectedSource), VEMB_FLAG(EnableThreadedTxrx),  VEMB_FLAG(DropBadPackets),
    VEMB_FLAG(LineLoopback),             VEMB_FLAG(DisableK1),
};
#undef VEMB_FLAG

void DumpFlags(const VEMB_TXRX_PARAMETERS& Parameters, const FlagLine* First, const FlagLine* Last)
{
    for (const FlagLine* line = First; line != Last; line++) {
        DumpLine(line->Name, "%s", Parameters.*(line->Flag) != 0 ? "TRUE" : "FALSE");
    }
}

}  // namespace

KEL_LINK_STATE _VembRefreshLinkState(VEMB_ADAPTER_NODE* Node)
{
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KelGetLinkState(Node->AdapterHandle, &state);
    static_assert(sizeof(state) == sizeof(Node->LinkState));
    std::memcpy(Node->LinkState, &state, sizeof(state));
    return state;
}

KEL_LINK_STATE _VembNodeLinkState(const VEMB_ADAPTER_NODE* Node)
{
    KEL_LINK_STATE state{};
    std::memcpy(&state, Node->LinkState, sizeof(state));
    return state;
}

void _VembPrintTxRxParameters(const VEMB_TXRX_PARAMETERS* Parameters)
{
    if (Parameters == nullptr) {
        return;
    }
    const VEMB_TXRX_PARAMETERS& p = *Parameters;
    const std::string rule = std::string(54, '-') + "\n";
    KelDebugPrint(MaskDump, "%s", rule.c_str());
    KelDebugPrint(MaskDump, "           VEMB_TXRX_PARAMETERS\n");
    KelDebugPrint(MaskDump, "%s", rule.c_str());
    KelDebugPrint(MaskDump, "--- Packet tx/rx options ---\n");
    DumpLine("PacketCountLimit", "%llu", static_cast<unsigned long long>(p.PacketCountLimit));
    DumpLine("PacketsToReceive", "%llu", static_cast<unsigned long long>(p.PacketsToReceive));
    DumpLine("PacketsToSend", "%llu", static_cast<unsigned long long>(p.PacketsToSend));
    DumpLine("PacketSize", "%u", p.PacketSize);
    DumpLine("MinRandomPacketSize", "%u", p.MinRandomPacketSize);
    DumpLine("MaxRandomPacketSize", "%u", p.MaxRandomPacketSize);
    DumpLine("HwStatErrorThreshold", "%u", p.HwStatErrorThreshold);
    DumpLine("PacketPacingMicrosecondValue", "%u", p.PacketPacingMicrosecondValue);
    DumpLine("TxQueueNumber", "%u", p.TxQueueNumber);
    DumpLine("RxQueueNumber", "%u", p.RxQueueNumber);
    DumpLine("TxFifoCfg", "%d", p.TxFifoCfg);
    DumpLine("RxFifoCfg", "%d", p.RxFifoCfg);
    const uint8_t* mac = p.ExpectedSourceAddress;
    DumpLine("ExpectedSourceAddress", "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    DumpLine("NumberOfDestinationAddresses", "%u", p.NumberOfDestinationAddresses);
    DumpLine("DiagTestMaxMissingPackets", "%u", p.DiagTestMaxMissingPackets);
    DumpLine("EnableOffloads", "%d", p.EnableOffloads);
    KelDebugPrint(MaskDump, "--- Miscellaneous tx/rx options ---\n");
    DumpLine("PacketFormat", "0x%lx", static_cast<unsigned long>(p.PacketFormat));
    DumpLine("PacketVerifyPercentage", "%u", p.PacketVerifyPercentage);
    DumpLine("BytesPerTransmit", "%u", p.BytesPerTransmit);
    DumpLine("Threads", "%u", p.Threads);
    DumpLine("TestComplexity", "%d", p.TestComplexity);
    DumpFlags(p, std::begin(MiscellaneousFlags), std::end(MiscellaneousFlags));
    KelDebugPrint(MaskDump, "--- Packet/data verification options ---\n");
    DumpFlags(p, std::begin(VerificationFlags), std::end(VerificationFlags));
    KelDebugPrint(MaskDump, "%s", rule.c_str());
}

uint32_t _VembStartAdapterForTest(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint8_t Enable)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (Parameters != nullptr &&
        (Parameters->GenerateRandomPacketData != 0 || Parameters->GenerateRandomPayloadData != 0)) {
        _VembShuffleRandomTable(Node, 0);
    }
    if (Parameters == nullptr || Parameters->DontResetAdapter == 0) {
        KelDebugPrint(MaskStart, "_VembStartAdapterForTest: Resetting adapter\n");
        if (KelResetAdapter(handle) != KEL_SUCCESS) {
            KelDebugPrint(MaskStart, "_VembStartAdapterForTest: Can't reset adapter\n");
        }
    } else if (Parameters->DontStartAdapter != 0) {
        KelDebugPrint(MaskStart, "_VembStartAdapterForTest: Skipping adapter reset and start\n");
    } else {
        KelDebugPrint(MaskStart, "_VembStartAdapterForTest: Starting adapter\n");
        if (KelStartAdapter(handle) != KEL_SUCCESS) {
            KelDebugPrint(MaskStart, "_VembStartAdapterForTest: Can't start adapter\n");
        }
    }
    if (LinkSettings != nullptr) {
        KelDebugPrint(MaskStart, "_VembStartAdapterForTest: Resetting link\n");
        KelResetLink(handle, LinkSettings, nullptr);
    } else {
        KelDebugPrint(MaskStart, "_VembStartAdapterForTest: Skipping link reset\n");
    }
    uint32_t result = 0;
    if (Parameters != nullptr &&
        KelSetOffloadMode(handle, static_cast<uint32_t>(Parameters->EnableOffloads)) != KEL_SUCCESS) {
        result = 1;
    }
    ReadLinkState(Node);
    if (Enable != 0) {
        KelSetTransmitUnit(handle, true);
        KelSetReceiveUnit(handle, true);
    }
    if (KelGetMacType(handle) == MacTypeWithK1 && Parameters != nullptr && Parameters->DisableK1 != 0) {
        KelSetK1Mode(handle, false);
    }
    return result;
}

bool _VembCheckForValidLinkState(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return false;
    }
    const KEL_LINK_STATE state = ReadLinkState(Node);
    const bool valid = state.LinkEstablished != 0 || IsLoopbackWithoutLink(state.LoopbackMode);
    KelDebugPrint(MaskLinkState,
                  "_VembCheckForValidLinkState - link: %s, speed: 0x%x, loopback: 0x%x, returning %s\n",
                  state.LinkEstablished != 0 ? "TRUE" : "FALSE", state.LinkSpeedDuplex, state.LoopbackMode,
                  valid ? "TRUE" : "FALSE");
    return valid;
}

bool _VembPollForValidLink(VEMB_ADAPTER_NODE* Node, uint32_t* Status, uint32_t Timeout)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskStart, "Warning: %s called with invalid Adapter parameter\n", "_VembPollForValidLink");
        return false;
    }
    if (Node->FamilyFunctions.VembFuncPollForValidLink != nullptr) {
        return Node->FamilyFunctions.VembFuncPollForValidLink(Node, Status, Timeout);
    }
    const uint32_t timeout = Timeout != 0 ? Timeout : VEMB_DEFAULT_LINK_TIMEOUT;
    uint32_t local = 0;
    const uint32_t* status = Status != nullptr ? Status : &local;
    const uint64_t start = KelGetTimeNanoseconds();
    const uint64_t ticks = KelGetClockTicksPerMillisecond();
    while (*status != 1) {
        KelDelayMilliseconds(VEMB_LINK_POLL_INTERVAL);
        _VembDetermineAndRunTxRxCallback(Node);
        const bool valid = _VembCheckForValidLinkState(Node);
        const uint64_t elapsed = ticks != 0 ? (KelGetTimeNanoseconds() - start) / ticks : timeout;
        if (valid || elapsed >= timeout) {
            return valid;
        }
    }
    return false;
}

bool _VembPollForValidLinkState(VEMB_ADAPTER_NODE* Node, uint32_t* Status, uint32_t Timeout, uint8_t Ignore)
{
    KelDebugPrint(MaskStart, "Entering %s\n", "_VembPollForValidLinkState");
    bool up = Ignore != 0;
    if (Ignore != 0) {
        KelDelayMilliseconds(IgnoredLinkWait);
        KelDelayMilliseconds(LinkSettleWait);
    } else {
        up = _VembPollForValidLink(Node, Status, Timeout);
        if (up) {
            KelDelayMilliseconds(LinkSettleWait);
        }
    }
    KelDebugPrint(MaskStart, "Exiting %s with link state %s\n", "_VembPollForValidLinkState", up ? "up" : "down");
    return up;
}

KEL_STATUS _VembGenericTestLink(VEMB_ADAPTER_NODE* Node, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelStartAdapter(Node->AdapterHandle);
    Node->TestState = 2;
    return _VembPollForValidLinkState(Node, Status, 0, 0) ? KEL_SUCCESS : VEMB_STATUS_LINK_TEST_FAILED;
}

KEL_STATUS _VembResetLinkForLoopback(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_LINK_SETTINGS preferred{};
    if (LinkSettings == nullptr) {
        if (Node->PreferredLoopbackMode == 0) {
            return KEL_STATUS_NOT_IMPLEMENTED;
        }
        preferred.ForcedSpeedDuplex = ForcedLoopbackSpeed;
        preferred.LoopbackMode = Node->PreferredLoopbackMode;
        LinkSettings = &preferred;
    }
    const KEL_STATUS status = KelResetLink(Node->AdapterHandle, LinkSettings, nullptr);
    return status == VEMB_STATUS_ADAPTER_HAS_NO_LINK ? KEL_SUCCESS : status;
}

KEL_STATUS _VembRunLoopbackInMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                  uint32_t* Stop, uint32_t Mode, VEMB_LOOPBACK_TEST Engine)
{
    if (Node == nullptr || Parameters == nullptr || Engine == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelClearStatistics(handle);
    KelStartAdapter(handle);
    KEL_LINK_SETTINGS own{};
    own.Size = sizeof(own);
    KEL_LINK_SETTINGS* settings = LinkSettings;
    if (settings == nullptr) {
        KelGetLinkSettings(handle, &own);
        settings = &own;
    }
    settings->LoopbackMode = Mode;
    const KEL_STATUS status = Engine(Node, Parameters, settings, PacketLength, Packet, Stop);
    settings->LoopbackMode = 0;
    KelResetLink(handle, settings, nullptr);
    KelStopAdapter(handle);
    return status;
}

bool _VembUseTxOffload(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters)
{
    return Node != nullptr && Parameters != nullptr && Parameters->VerifyReceiveData != 0 &&
           (KelGetOffloadMode(Node->AdapterHandle) & OffloadsChecked) != 0;
}

KEL_STATUS _VembGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings)
{
    if (Node == nullptr || LinkSettings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *LinkSettings = KEL_LINK_SETTINGS{};
    const auto slot = Node->FamilyFunctions.VembFuncGetDefaultLinkSettings;
    return slot != nullptr ? slot(Node, LinkSettings) : KEL_STATUS_NOT_IMPLEMENTED;
}

void _VembDetermineAndRunTxRxCallback(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return;
    }
    const uint64_t ticks = KelGetClockTicksPerMillisecond();
    if (ticks == 0) {
        KelDebugPrint(MaskCallback, "_VembDetermineAndRunTxRxCallback: Kel returned 0 TimestampsPerMicrosecond\n");
        return;
    }
    VEMB_PROGRESS_TIMER& timer = Node->ProgressTimer;
    if (timer.Interval == 0 || timer.Callback == nullptr) {
        return;
    }
    const uint64_t now = KelGetTimeNanoseconds();
    const uint32_t elapsed = static_cast<uint32_t>((now - timer.LastRun) / ticks);
    if (elapsed >= timer.Interval) {
        timer.Callback(timer.UserData);
        timer.LastRun = now;
    }
}

void _VembClearQueueStatistics(VEMB_ADAPTER_NODE* Node)
{
    const uint32_t queues = _VembQueueCounterCount(Node);
    for (uint32_t queue = 0; queue < queues; queue++) {
        Node->QueueCounters[queue].FrameCount = 0;
    }
}
