// Test start-up, link polling, default link settings, progress callback, queue counters.
#include "vemb/src/vembengine.h"

#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembpacket.h"

namespace {

constexpr uint32_t MaskStart = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MaskLinkState = 0x2000;
constexpr uint32_t MaskCallback = 0x900000;
constexpr uint64_t MacTypeWithK1 = 54;
constexpr uint32_t IgnoredLinkWait = 5000;  // milliseconds, then one more second
constexpr uint32_t LinkSettleWait = 1000;

// Loopback modes 1, 2, 3, 5, 6 and 7 need no real link.
bool IsLoopbackWithoutLink(uint32_t Mode) { return Mode >= 1 && Mode <= 7 && Mode != 4; }

KEL_LINK_STATE ReadLinkState(VEMB_ADAPTER_NODE* Node)
{
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KelGetLinkState(Node->AdapterHandle, &state);
    static_assert(sizeof(state) == sizeof(Node->LinkState));
    std::memcpy(Node->LinkState, &state, sizeof(state));
    return state;
}

}  // namespace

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
    if (Node == nullptr || Node->QueueCounters == nullptr) {
        return;
    }
    const uint32_t queues = KelGetRxQueueCount(Node->AdapterHandle);
    for (uint32_t queue = 0; queue < queues; queue++) {
        Node->QueueCounters[queue].FrameCount = 0;
    }
}
