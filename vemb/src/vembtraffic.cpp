// Per-queue threads, the transmit-only, receive-only and same-frame engines, and the
// engines that serve the adapters of the multi-adapter list in turn.
#include "vemb/src/vembtraffic.h"

#include <algorithm>
#include <cstring>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine_i.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

using namespace vembengine;

namespace {

constexpr uint32_t ThreadPoll = 50;  // milliseconds between thread checks
constexpr uint32_t ThreadWait = 100;
constexpr uint32_t SettleAfterTransmit = 2;  // milliseconds
constexpr uint32_t AtSpeedSettle = 5000;
constexpr uint32_t AtSpeedPolls = 10;
constexpr uint32_t AtSpeedPollWait = 2;
constexpr uint32_t AtSpeedTimeout = 1000;
constexpr uint32_t LinkTimeout = 20000;
constexpr uint32_t LineLoopbackCheck = 250;
constexpr uint32_t MultiPacing = 100;  // microseconds
constexpr uint64_t PatternFromFile = 3;
constexpr uint64_t FastRandom = 2;
constexpr uint32_t FormatRandomBits = 0x70000000;
constexpr uint8_t BridgeGroup[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x00};
constexpr uint8_t Unknown[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
constexpr uint32_t MinimumFileFrame = 14;

uint32_t Pattern(const VEMB_TXRX_PARAMETERS& P) { return VembPayloadPattern(P.PacketFormat); }

bool RandomFrames(const VEMB_TXRX_PARAMETERS& P)
{
    return P.GenerateRandomPacketData != 0 || P.GenerateRandomPayloadData != 0 || P.GenerateRandomPacketSize != 0;
}
bool AnyRandom(const VEMB_TXRX_PARAMETERS& P) { return RandomFrames(P) || P.GenerateRandomPayloadSize != 0; }

// The engine's verdict on a frame it sent a maximum of count frames of: true once
// PacketsToSend (not unlimited) went out since Start.
bool SentEnough(const VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS& P, uint64_t Start)
{
    return P.PacketsToSend != NoLimit && Node->TestStatistics.PacketsSent - Start >= P.PacketsToSend;
}

void Pause(uint32_t Microseconds)
{
    if (Microseconds != 0) {
        KelDelayMicroseconds(Microseconds);
    }
}

}  // namespace

// ---- per-queue threads ----

VEMB_THREAD_RECORD* _VembAllocateThreadContexts(VEMB_ADAPTER_NODE* Node, KEL_MUTEX* Mutex, uint32_t Count)
{
    KelDebugPrint(MaskEntry, "Allocating %d thread contexts\n", Count);
    if (Mutex != nullptr) {
        KelInitializeMutex(Mutex);
    }
    if (Node == nullptr || Count == 0) {
        return nullptr;
    }
    auto* records = static_cast<VEMB_THREAD_RECORD*>(KEL_ALLOCATE(Count * sizeof(VEMB_THREAD_RECORD)));
    auto* contexts = static_cast<VEMB_QUEUE_CONTEXT*>(KEL_ALLOCATE(Count * sizeof(VEMB_QUEUE_CONTEXT)));
    Node->PerQueueThreadData = contexts;
    Node->PerQueueThreadCount = contexts != nullptr ? Count : 0;
    bool complete = records != nullptr && contexts != nullptr && Node->PacketBuilder != nullptr;
    for (uint32_t q = 0; complete && q < Count; q++) {
        VEMB_QUEUE_CONTEXT& context = contexts[q];
        context.PacketBuilder = static_cast<VEMB_PACKET_BUILDER*>(KEL_ALLOCATE(sizeof(VEMB_PACKET_BUILDER)));
        if (context.PacketBuilder != nullptr) {
            std::memcpy(context.PacketBuilder, Node->PacketBuilder, sizeof(VEMB_PACKET_BUILDER));
        }
        context.TransmitBuffer = static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(sizeof(VEMB_FRAME_DESCRIPTION)));
        context.ReceiveBuffer = static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(sizeof(VEMB_FRAME_DESCRIPTION)));
        complete = context.PacketBuilder != nullptr && context.TransmitBuffer != nullptr &&
                   context.ReceiveBuffer != nullptr;
    }
    if (!complete) {
        _VembFreeThreadContexts(Node, records, Count);
        return nullptr;
    }
    return records;
}

void _VembFreeThreadContexts(VEMB_ADAPTER_NODE* Node, VEMB_THREAD_RECORD* Records, uint32_t)
{
    KelDebugPrint(MaskEntry, "Freeing thread contexts\n");
    if (Node != nullptr && Node->PerQueueThreadData != nullptr) {
        for (uint32_t q = 0; q < Node->PerQueueThreadCount; q++) {
            VEMB_QUEUE_CONTEXT& context = Node->PerQueueThreadData[q];
            KEL_FREE(context.TransmitBuffer);
            KEL_FREE(context.ReceiveBuffer);
            KEL_FREE(context.PacketBuilder);
        }
        KEL_FREE(Node->PerQueueThreadData);
    }
    if (Node != nullptr) {
        Node->PerQueueThreadData = nullptr;
        Node->PerQueueThreadCount = 0;
    }
    KEL_FREE(Records);
}

KEL_STATUS _VembRunThreads(KEL_THREAD_ROUTINE Routine, VEMB_THREAD_RECORD* Records, uint32_t Count)
{
    KelDebugPrint(MaskEntry, "Creating %d threads\n", Count);
    if (Routine == nullptr || Records == nullptr || Count == 0) {
        return KEL_SUCCESS;
    }
    for (uint32_t t = 0; t < Count; t++) {
        KelCreateThread(Routine, &Records[t], &Records[t].Thread);
    }
    for (uint32_t t = 0; t < Count; t++) {
        while (KelIsThreadRunning(&Records[t].Thread)) {
            if (t >= 2) {
                _VembSumThreadCounters(Records[t].Node, Count);
            }
            KelDelayMilliseconds(ThreadPoll);
        }
    }
    _VembSumThreadCounters(Records[0].Node, Count);
    return KEL_SUCCESS;
}

void _VembSumThreadCounters(VEMB_ADAPTER_NODE* Node, uint32_t Count)
{
    if (Node == nullptr) {
        return;
    }
    VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    statistics.PacketsSent = 0;
    statistics.PacketsReceived = 0;
    statistics.VerificationErrors = 0;
    const uint32_t contexts = std::min(Count, Node->PerQueueThreadCount);
    for (uint32_t q = 0; Node->PerQueueThreadData != nullptr && q < contexts; q++) {
        statistics.PacketsReceived += Node->PerQueueThreadData[q].Received;
        statistics.PacketsSent += Node->PerQueueThreadData[q].Sent;
    }
}

namespace {

constexpr uint32_t LoopbackLast = 4;  // loopback modes 1-4 address the queue itself

// One frame's receive on the thread's queue with the main engine's retries.
KEL_STATUS ReceiveThreadFrame(VEMB_THREAD_RECORD& R, VEMB_QUEUE_CONTEXT& Context, uint32_t Length, uint32_t Flags,
                              uint32_t VlanId)
{
    VEMB_ADAPTER_NODE* node = R.Node;
    const VEMB_TXRX_PARAMETERS& p = *R.Parameters;
    for (uint32_t attempt = 0; attempt < VEMB_RECEIVE_ATTEMPTS; attempt++) {
        uint32_t length = VEMB_MAX_TEST_FRAME;
        uint32_t word = 0;
        KEL_STATUS status = _VembPollForAndReceivePacket(node, R.Parameters, R.Queue, Context.ReceiveBuffer->Bytes,
                                                         &length, R.Status, &word);
        if (p.VlanFilteringEnabled != 0 && p.VlanStrippingEnabled != 0) {
            status = _VembCheckVlanTag(node, R.Parameters, Flags, word, VlanId, status);
        }
        if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskProgress, "_VembGenericTransmitReceiveThread - RxResources = 0, timed out retry %d of %d\n",
                          attempt, VEMB_RECEIVE_ATTEMPTS);
            if (attempt == 0) {
                KelDebugPrint(MaskError, "Expected packet not received, total rx packets so far: %llu\n",
                              Count(node->PerQueueThreadData[0].Received));
                return status;
            }
            node->TestStatistics.VerificationErrors++;
            return VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
        if (status != KEL_SUCCESS || p.VerifyReceiveData == 0) {
            return status;
        }
        if (_VembVerifyReceivedPacket(node, Context.ReceiveBuffer->Bytes, length, Context.TransmitBuffer->Bytes,
                                      Length, p.PacketVerifyPercentage)) {
            return status;
        }
        node->TestStatistics.VerificationErrors--;
    }
    node->TestStatistics.VerificationErrors++;
    return VEMB_STATUS_PACKET_FAILED_VALIDATION;
}

}  // namespace

KEL_STATUS _VembGenericTransmitReceiveThread(void* Record, void*, void*, void*, void*, void*)
{
    auto* r = static_cast<VEMB_THREAD_RECORD*>(Record);
    if (r == nullptr) {
        KelDebugPrint(MaskError, "Thread Context is NULL\n");
        return KEL_SUCCESS;
    }
    VEMB_ADAPTER_NODE* node = r->Node;
    if (node == nullptr) {
        KelDebugPrint(MaskError, "Adapter is NULL\n");
        r->Result = KEL_INVALID_PARAMETER;
        return KEL_SUCCESS;
    }
    VEMB_QUEUE_CONTEXT* context = _VembQueueContext(node, r->Queue);
    if (context == nullptr || r->Parameters == nullptr) {
        KelDebugPrint(MaskError, "Adapter->PerQueueThreadData is NULL\n");
        r->Result = KEL_INVALID_PARAMETER;
        return KEL_SUCCESS;
    }
    KelDebugPrint(MaskEntry, "Starting Thread.  Context ptr => %p\n", Record);
    VEMB_TXRX_PARAMETERS& p = *r->Parameters;
    uint32_t local = 0;
    uint32_t* stop = r->Status != nullptr ? r->Status : &local;
    const uint32_t loopback = _VembNodeLinkState(node).LoopbackMode;
    const bool looped = loopback >= 1 && loopback <= LoopbackLast;
    const uint8_t* base = looped || r->BaseMac == nullptr ? node->MacAddress : r->BaseMac;
    KelDeriveMacAddress(base, r->Queue, context->ExpectedMac);
    // The thread builds with its own builder.
    VEMB_PACKET_BUILDER* shared = node->PacketBuilder;
    uint32_t flags = VEMB_TX_FLAG_LAST;
    uint32_t vlan = 0;
    uint32_t length = 0;
    uint32_t frames = 0;
    bool receiveDone = !IsLimit(p.PacketsToReceive);
    KEL_STATUS status = KEL_SUCCESS;
    for (bool first = true;; first = false) {
        if (r->Queue == 0) {
            _VembDetermineAndRunTxRxCallback(node);
        }
        if (first || RandomFrames(p)) {
            node->PacketBuilder = context->PacketBuilder;
            _VembSetIpSec(node, r->Parameters, frames);
            const uint8_t* destination = looped ? context->ExpectedMac : r->BaseMac;
            length = _VembBuildPacket(node, r->Parameters, destination != nullptr ? destination : Broadcast,
                                      static_cast<uint16_t>(r->PayloadLength), r->Payload, context->TransmitBuffer);
            node->PacketBuilder = shared;
            if (!looped) {
                std::memcpy(context->TransmitBuffer->Bytes + 6, context->ExpectedMac, 6);
            }
            frames++;
        }
        _VembSetNextVlanTag(node, r->Parameters, &flags, &vlan);
        status = _VembSendOnePacket(node, r->Parameters, r->Queue, context->TransmitBuffer->Bytes, length, &flags);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "_VembSendOnePacket failed code %08x\n", status);
            status = first ? KEL_INVALID_PARAMETER : status;
            break;
        }
        status = ReceiveThreadFrame(*r, *context, length, flags, vlan);
        if (status == VEMB_STATUS_PACKET_NOT_RECEIVED && p.ContinueOnMissingPacket == 0) {
            break;
        }
        if ((status == VEMB_STATUS_PACKET_FAILED_VALIDATION || status == VEMB_STATUS_VLAN_VALIDATION_FAILED) &&
            p.ContinueAfterVerifyError == 0) {
            break;
        }
        if (!receiveDone && context->Received >= p.PacketsToReceive) {
            receiveDone = true;
        }
        if ((receiveDone && IsLimit(p.PacketsToSend) && context->Sent >= p.PacketsToSend) || *stop == 1) {
            break;
        }
    }
    r->Result = status;
    return KEL_SUCCESS;
}

// ---- transmit tests ----

KEL_STATUS _VembGenericTestTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const void*,
                                    const uint8_t* DestinationMac, uint16_t PayloadLength, const uint8_t* Payload,
                                    uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KelDebugPrint(MaskDump, "_VembGenericTestTransmit: starting the adapter\n");
    if (handle->Stopped != 0) {
        KelStartAdapter(handle);
    }
    KelDebugPrint(MaskDump, "_VembGenericTestTransmit: enabling the transmitter\n");
    KelSetTransmitUnit(handle, true);
    const uint8_t* destination = DestinationMac != nullptr ? DestinationMac : Broadcast;
    KelSetOffloadMode(handle, static_cast<uint32_t>(p.EnableOffloads));
    if (p.PacketFormat == 0xFF010001 || p.PacketFormat == 0xFF020001) {
        p.GenerateRandomPacketData = 1;
    }
    Node->TestState = 5;
    const bool byFrame = p.GenerateRandomPacketData != 0 || p.GenerateRandomPacketSize != 0 ||
                         KelGetTxDescriptorType(handle) != 0 || p.UseTxDescriptors != 0 ||
                         (p.EnableOffloads != 0 && (static_cast<uint32_t>(p.EnableOffloads) & FormatRandomBits) == 0);
    KEL_STATUS status = KEL_SUCCESS;
    if (Pattern(p) != FastRandom && byFrame) {
        KelDebugPrint(MaskDump, "Random packet or Random size. Using _VembTransmit\n");
        status = _VembTransmit(Node, Parameters, destination, PayloadLength, Payload, Status);
    } else {
        KelDebugPrint(MaskDump, Pattern(p) == FastRandom ? "Using _VembTransmitSamePacket for speed. Fast Random.\n"
                                                         : "Using _VembTransmitSamePacket for speed.\n");
        const auto slot = Node->FamilyFunctions._VembGenericTestTransmit;
        status = slot != nullptr ? slot(Node, Parameters, destination, PayloadLength, Payload, Status)
                                 : KEL_STATUS_NOT_IMPLEMENTED;
    }
    KelDelayMilliseconds(SettleAfterTransmit);
    return status;
}

KEL_STATUS _VembTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                         uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KelDebugPrint(MaskDump, "Entering _VembTransmit. Polling for link\n");
    if (!_VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus)) {
        KelDebugPrint(MaskDump, "_VembTransmit: Quitting because no link.\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    KelDebugPrint(MaskDump, "Adapter has link\n");
    if (p.ClearStatsCounts != 0) {
        VembClearStatistics(Node);
    }
    Frame frame = AllocateFrame();
    if (!frame) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KelDebugPrint(MaskDump, "Starting tx loop\n");
    _VembDetermineAndRunTxRxCallback(Node);
    if (*stop == 1) {
        return KEL_SUCCESS;
    }
    const uint8_t* destination = DestinationMac != nullptr ? DestinationMac : Broadcast;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    for (uint32_t index = 0;; index++) {
        _VembSetIpSec(Node, Parameters, index);
        const uint32_t length = _VembBuildPacket(Node, Parameters, destination, PayloadLength, Payload, frame.get());
        for (;;) {
            _VembSelectNextQueues(Node, Parameters, true);
            const uint32_t queue = KelGetCurrentTxQueue(handle);
            const KEL_STATUS status = _VembSendOnePacket(Node, Parameters, queue, frame->Bytes, length, nullptr);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue,
                              status, StatusText(status));
            }
            if (IsLimit(p.PacketsToSend) && Node->TestStatistics.PacketsSent >= p.PacketsToSend) {
                return KEL_SUCCESS;
            }
            _VembDetermineAndRunTxRxCallback(Node);
            if (*stop == 1) {
                return KEL_SUCCESS;
            }
            if (AnyRandom(p)) {
                break;
            }
        }
    }
}

namespace {

// Loads the built frame into the queue's ring; the count loaded.
uint32_t LoadRing(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Queue, const uint8_t* Frame,
                  uint32_t Length, uint32_t Wanted, const uint8_t* Destination)
{
    uint32_t count = Wanted;
    if (Pattern(*Parameters) == FastRandom) {
        KelSetCurrentTxQueue(Node->AdapterHandle, Queue);
        _VembLoadPacketRing(Node, Parameters, Destination);
    } else {
        KelLoadPackets(Node->AdapterHandle, Queue, Frame, Length, Length, &count);
    }
    KelDebugPrint(MaskDump, "KelLoadPackets added %d packets\n", count);
    return count;
}

void LogSameFrameLines(const char* Name)
{
    KelDebugPrint(MaskDump, "Entering %s\n", Name);
    KelDebugPrint(MaskDump, "This routine is used when one packet can be generated and\n");
    KelDebugPrint(MaskDump, "transmitted over again - data pattern and size are fixed\n");
    KelDebugPrint(MaskDump, "not random. The packet is built and the adapter's resources\n");
    KelDebugPrint(MaskDump, "are filled with this packet. Then the adapter is told to\n");
    KelDebugPrint(MaskDump, "keep transmitting as fast as possible (move tail to head - 1).\n");
}

}  // namespace

KEL_STATUS _VembGenericTransmitSamePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          const uint8_t* DestinationMac, uint16_t PayloadLength,
                                          const uint8_t* Payload, uint32_t* Status)
{
    constexpr char Name[] = "_VembGenericTransmitSamePacket";
    KelDebugPrint(MaskEntry, "Entering %s\n", Name);
    if (Node == nullptr || Parameters == nullptr || DestinationMac == nullptr) {
        KelDebugPrint(MaskError, "Error: %s received invalid parameter.\n", Name);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    LogSameFrameLines(Name);
    KelSetCurrentTxQueue(handle, p.TxQueueNumber);
    if (!_VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus)) {
        KelDebugPrint(MaskDump, "_VembTransmitSamePacket: Quitting because no link.\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    Frame frame = AllocateFrame();
    if (!frame) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const uint32_t length = _VembBuildPacket(Node, Parameters, DestinationMac, PayloadLength, Payload, frame.get());
    uint32_t ring = 0;
    KelGetTxResourceAllocationAmount(handle, &ring);
    const uint32_t queue = KelGetCurrentTxQueue(handle);
    const uint32_t wanted = ring < p.PacketsToSend ? 0xFFFFFFFF : static_cast<uint32_t>(p.PacketsToSend);
    const uint32_t loaded = LoadRing(Node, Parameters, queue, frame->Bytes, length, wanted, DestinationMac);
    _VembDetermineAndRunTxRxCallback(Node);
    const uint64_t start = Node->TestStatistics.PacketsSent;
    KEL_STATUS status = KEL_SUCCESS;
    while (*stop != 1 && !SentEnough(Node, p, start)) {
        uint32_t count = loaded;
        const uint64_t remaining = p.PacketsToSend - (Node->TestStatistics.PacketsSent - start);
        if (p.PacketsToSend != NoLimit && remaining <= loaded) {
            count = static_cast<uint32_t>(remaining);
        }
        if (KelTransmitPackets(handle, queue, nullptr, 0, 0, &count) != KEL_SUCCESS) {
            KelDebugPrint(MaskDump, "_VembTransmitSamePacket: Quitting because of transmit failure.\n");
            status = VEMB_STATUS_TRANSMIT_FAILURE;
            break;
        }
        if (p.UseVembHardwareStats != 0) {
            _VembCountTransmittedPacket(Node, Parameters);
        } else {
            Node->TestStatistics.PacketsSent += count;
        }
        Pause(p.PacketPacingMicrosecondValue);
        _VembDetermineAndRunTxRxCallback(Node);
        if (count == 0) {
            break;
        }
    }
    KelDebugPrint(MaskProgress, "Exiting %s with status %X\n", Name, status);
    return status;
}

KEL_STATUS _VembGenericTransmitAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                       VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KelStartAdapter(handle);
    VembClearStatistics(Node);
    KelResetLink(handle, LinkSettings, nullptr);
    KelSetTransmitUnit(handle, true);
    *stop = 3;
    KEL_STATUS status = KEL_SUCCESS;
    if (!VembWaitForValidLink(Node, stop, LinkTimeout)) {
        *stop = 1;
        KelDelayMilliseconds(AtSpeedSettle);
        status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    } else if (Frame frame = AllocateFrame()) {
        *stop = 4;
        KelDelayMilliseconds(AtSpeedSettle);
        while (*stop != 1 && Node->TestStatistics.PacketsSent < p.PacketsToSend) {
            VembBuildTestPacket(Node, Parameters, Broadcast, 0, nullptr, frame.get());
            for (uint32_t poll = 0; poll < AtSpeedPolls; poll++) {
                uint32_t free = 0;
                KelGetTransmitResourceCount(handle, &free);
                if (free > 2) {
                    break;
                }
                KelDelayMilliseconds(AtSpeedPollWait);
            }
            status = KelTransmitDataAndConfirm(handle, frame->Bytes, p.PacketSize, AtSpeedTimeout, nullptr);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelTransmitDataAndConfirm Failed code %x - %s\n", status, StatusText(status));
                break;
            }
            _VembCountTransmittedPacket(Node, Parameters);
            Pause(p.PacketPacingMicrosecondValue);
        }
    }
    KelDelayMilliseconds(AtSpeedTimeout);
    KelStopAdapter(handle);
    return status;
}

KEL_STATUS _VembGenericTestCustomBlastTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                               KEL_LINK_SETTINGS* LinkSettings, const uint8_t* DestinationMac,
                                               const char* PayloadPath, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const bool fromFile = Pattern(p) == PatternFromFile;
    const uint32_t headers = fromFile ? _VembGetPacketHeaderLength(Node, VembPacketFormatNumber(p.PacketFormat)) : 0;
    // A frame size that cannot hold the headers leaves no room for a payload.
    if (fromFile && p.PacketSize < headers) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskDump, "_VembGenericTestTransmit: starting the adapter\n");
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 0);
    const uint32_t size = std::min(p.PacketSize, VEMB_MAX_TEST_FRAME);
    Block<uint8_t> payload = AllocateBlock<uint8_t>(std::max(size, 1u));
    Frame frame = AllocateFrame();
    if (!payload || !frame) {
        return KEL_INVALID_PARAMETER;
    }
    const uint8_t* destination = DestinationMac != nullptr ? DestinationMac : Broadcast;
    // A frame the builder cannot make (length 0) ends the test: no empty frame is loaded.
    bool built = true;
    if (fromFile) {
        FILE* file = PayloadPath != nullptr ? KelOpenFile(PayloadPath, "r") : nullptr;
        const uint32_t savedSize = p.PacketSize;
        for (uint64_t n = 0; built && file != nullptr && n < p.PacketsToSend; n++) {
            const uint32_t read = _VembReadHexPayload(file, payload.get(), size - headers);
            p.PacketSize = std::max(headers + read, MinimumFileFrame);
            const uint32_t length = _VembBuildPacket(Node, Parameters, destination, static_cast<uint16_t>(read),
                                                     payload.get(), frame.get());
            built = length != 0;
            if (built) {
                KelLoadBlastPackets(handle, frame->Bytes, length);
            }
        }
        if (file != nullptr) {
            KelCloseFile(file);
        }
        p.PacketSize = savedSize;
    } else {
        for (uint64_t n = 0; built && n < p.PacketsToSend; n++) {
            const uint32_t length = _VembBuildPacket(Node, Parameters, destination, 0, nullptr, frame.get());
            built = length != 0;
            if (built) {
                KelLoadBlastPackets(handle, frame->Bytes, length);
            }
        }
    }
    if (!built) {
        KelDebugPrint(MaskError, "Custom blast frame could not be built\n");
        return VEMB_STATUS_PACKET_TYPE_INVALID;
    }
    KelDebugPrint(MaskDump, "Setting All queues for RX and TX in Custom Blast mode - TxQ=%d / TxQ=%d\n",
                  p.TxQueueNumber, p.RxQueueNumber);
    for (uint32_t queue = 0; queue < KelGetTxQueueCount(handle); queue++) {
        KelSetCurrentTxQueue(handle, queue);
    }
    KelSetCurrentRxQueue(handle, p.RxQueueNumber);
    KelDebugPrint(MaskDump, "_VembGenericTestTransmit: enabling the transmitter\n");
    KelSetTransmitUnit(handle, true);
    Node->TestState = 5;
    KelDebugPrint(MaskDump, "Custom Packets Blasting Using _VembCustomBlastTransmit\n");
    const auto slot = Node->FamilyFunctions._VembGenericTestCustomBlastTransmit;
    const KEL_STATUS status = slot != nullptr ? slot(Node, Parameters, destination, Status)
                                              : KEL_STATUS_NOT_IMPLEMENTED;
    KelDelayMilliseconds(SettleAfterTransmit);
    return status;
}

KEL_STATUS _VembCustomBlastTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t*,
                                    uint32_t* Status)
{
    KelDebugPrint(MaskDump, "Entering _VembCustomBlastTransmit\n");
    KelDebugPrint(MaskDump, "This routine is used when all the packets are preload from a file and \n");
    KelDebugPrint(MaskDump, "transmitted over again accross multiple Q. \n");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (!_VembPollForValidLinkState(Node, stop, 0, Parameters->IgnoreLinkStatus)) {
        KelDebugPrint(MaskDump, "_VembTransmitSamePacket: Quitting because no link.\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    _VembDetermineAndRunTxRxCallback(Node);
    while (*stop != 1) {
        for (uint32_t queue = 0; queue < KelGetTxQueueCount(handle); queue++) {
            uint32_t count = 0;
            if (KelGetTxHeadWriteBack(handle, queue, &count) != KEL_SUCCESS) {
                break;
            }
            Node->TestStatistics.PacketsSent += count;
            Pause(Parameters->PacketPacingMicrosecondValue);
        }
        _VembDetermineAndRunTxRxCallback(Node);
    }
    return KEL_SUCCESS;
}

// ---- receive tests ----

KEL_STATUS _VembGenericTestReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const void*,
                                   uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelStartAdapter(handle);
    KelSetReceiveUnit(handle, true);
    KelSetOffloadMode(handle, static_cast<uint32_t>(Parameters->EnableOffloads));
    Node->TestState = 6;
    return _VembReceive(Node, Parameters, PayloadLength, Payload, Status);
}

KEL_STATUS _VembReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint16_t PayloadLength,
                        const uint8_t* Payload, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    if (!_VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus)) {
        KelDebugPrint(MaskError, "_VembReceive: Quitting because no link.\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    Frame receive = AllocateFrame();
    Frame expected = AllocateFrame();
    if (!receive || !expected) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    uint32_t expectedLength = 0;
    if (p.VerifyReceiveData != 0) {
        expectedLength = _VembBuildPacket(Node, Parameters, Unknown, PayloadLength, Payload, expected.get());
    }
    _VembDetermineAndRunTxRxCallback(Node);
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    while (*stop != 1) {
        _VembSelectNextQueues(Node, Parameters, false);
        uint32_t length = sizeof(receive->Bytes);
        if (KelReceiveData(handle, receive->Bytes, &length, nullptr) == KEL_SUCCESS &&
            !_VembCheckAndCountReceivedPacket(Node, Parameters, receive->Bytes, length,
                                              p.VerifyReceiveData != 0 ? expected->Bytes : nullptr, expectedLength) &&
            p.VerifyReceiveData != 0 && p.ContinueAfterVerifyError == 0) {
            return VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
        _VembDetermineAndRunTxRxCallback(Node);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembGenericReceiveAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                      VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskProgress, "Invalid adapter node\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (!KelIsAdapterHandleValid(handle)) {
        KelDebugPrint(MaskProgress, "Invalid adapter handle\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Status == nullptr || Parameters == nullptr) {
        KelDebugPrint(MaskProgress, "Invalid event pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (KelStartAdapter(handle) != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Adapter can not be started\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    if (const KEL_STATUS status = VembClearStatistics(Node); status != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Adapter statistics can not be zeroed\n");
        return status;
    }
    if (KelResetLink(handle, LinkSettings, nullptr) != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Adapter link can not be reset\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    if (KelSetReceiveUnit(handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Adapter receive unit can not be set\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    *Status = 4;
    KEL_STATUS result = KEL_SUCCESS;
    uint64_t received = 0;
    while (*Status != 1) {
        uint32_t waiting = 0;
        uint32_t buffers = 0;
        if (KelGetReceiveResourceCount(handle, &waiting) != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "KelGetReceiveResourceCount failed\n");
            *Status = 1;
            result = VEMB_STATUS_PACKET_NOT_RECEIVED;
            break;
        }
        if (KelGetRxResourceAllocationAmount(handle, &buffers) != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "KelGetRxResourceAllocationAmount failed\n");
            *Status = 1;
            result = VEMB_STATUS_PACKET_NOT_RECEIVED;
            break;
        }
        if (waiting > buffers) {
            KelDebugPrint(MaskProgress, "Too large number of Rx packets\n");
            *Status = 1;
            result = VEMB_STATUS_TOO_MANY_RECEIVED;
            break;
        }
        for (uint32_t frame = 0; frame < waiting && *Status != 1; frame++) {
            uint32_t length = 0;
            if (KelReceiveData(handle, nullptr, &length, nullptr) != KEL_SUCCESS) {
                continue;
            }
            Node->TestStatistics.PacketsReceived++;
            if (++received >= Parameters->PacketsToReceive) {
                *Status = 1;
            }
        }
        if (waiting == 0) {
            _VembDetermineAndRunTxRxCallback(Node);
        }
    }
    KelDelayMilliseconds(AtSpeedTimeout);
    KelStopAdapter(handle);
    return result;
}

KEL_STATUS _VembGenericMultiQueueReceive(VEMB_ADAPTER_NODE* Node, uint32_t* Status)
{
    KelDebugPrint(MaskEntry, "Entering _VembGenericMultiQueueReceive\n");
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelSetReceiveUnit(handle, true);
    if (!_VembPollForValidLinkState(Node, stop, 0, 0)) {
        KelDebugPrint(MaskLoop, "_VembGenericMultiQueueReceive quitting due to no link\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    const uint32_t queues = _VembQueueCounterCount(Node);
    for (uint32_t q = 0; q < queues; q++) {
        if (Node->QueueCounters[q].Enabled != 0) {
            KelSetCurrentRxQueue(handle, q);
        }
    }
    KEL_STATUS status = KEL_SUCCESS;
    while (*stop != 1 && queues != 0) {
        for (uint32_t q = 0; q < queues && *stop != 1; q++) {
            if (Node->QueueCounters[q].Enabled == 0) {
                KelDebugPrint(MaskLoop, "Skipping receive on queue %d - it's not marked in use\n", q);
                continue;
            }
            KelDebugPrint(MaskLoop, "Attempting receive on queue %d\n", q);
            uint32_t waiting = 0;
            KelGetReceiveResourceCountOnQueue(handle, q, &waiting);
            if (waiting == 0) {
                continue;
            }
            KelDebugPrint(MaskLoop, "Queue %d has %d packets\n", q, waiting);
            for (uint32_t frame = 0; frame < waiting; frame++) {
                uint32_t length = 0;
                status = KelReceiveDataOnQueue(handle, q, nullptr, &length, nullptr);
                if (status == KEL_SUCCESS) {
                    Node->QueueCounters[q].FrameCount++;
                } else {
                    KelDebugPrint(MaskLoop, "Queue %d, packet %d failed KelReceiveData code 0x%08x\n", q, frame,
                                  status);
                }
            }
        }
        _VembDetermineAndRunTxRxCallback(Node);
    }
    KelFreeReceiveResources(handle);
    KelSetCurrentTxQueue(handle, 0);
    KelSetCurrentRxQueue(handle, 0);
    return status;
}

KEL_STATUS _VembWaitForBridgeGroupFrame(KEL_ADAPTER_HANDLE Handle, uint32_t Timeout, bool* Found, uint32_t* Status)
{
    if (Handle == nullptr || Found == nullptr || Status == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Status = 0;
    *Found = false;
    Block<uint8_t> buffer = AllocateBlock<uint8_t>(VEMB_MULTI_ADAPTER_PIECE);
    if (!buffer) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (KelResetAdapter(Handle) != KEL_SUCCESS || KelSetReceiveUnit(Handle, true) != KEL_SUCCESS) {
        return VEMB_STATUS_ADAPTER_NOT_READY;
    }
    const uint64_t limit = uint64_t{Timeout != 0 ? Timeout : VEMB_BRIDGE_GROUP_TIMEOUT} * 1000000;
    const uint64_t start = KelGetTimeNanoseconds();
    while (*Status != 1 && KelGetTimeNanoseconds() - start < limit) {
        uint32_t length = VEMB_MULTI_ADAPTER_PIECE;
        if (KelReceiveData(Handle, buffer.get(), &length, nullptr) == KEL_SUCCESS && length >= 6 &&
            std::memcmp(buffer.get(), BridgeGroup, sizeof(BridgeGroup)) == 0) {
            *Found = true;
            break;
        }
        KelDelayMilliseconds(1);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembRunLineLoopback(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, nullptr, LinkSettings, 1);
    _VembDetermineAndRunTxRxCallback(Node);
    KEL_STATUS status = KEL_SUCCESS;
    while (*stop != 1) {
        if (KelHasLinkChanged(handle)) {
            KelDebugPrint(MaskLink, "Link changed interrupt - querying\n");
            _VembRefreshLinkState(Node);
            status = KelSetLineLoopback(handle, true);
            if (status == KEL_STATUS_NOT_IMPLEMENTED) {
                break;
            }
        }
        KelDelayMilliseconds(LineLoopbackCheck);
        _VembDetermineAndRunTxRxCallback(Node);
    }
    KelSetLineLoopback(handle, false);
    KelStopAdapter(handle);
    return status;
}

// ---- same-frame transmit and receive ----

namespace {

// What the two thread routines of the same-frame engines share.
struct SameFrameThread {
    VEMB_ADAPTER_NODE* Node;
    VEMB_TXRX_PARAMETERS* Parameters;
    const uint8_t* Destination;
    uint16_t PayloadLength;
    const uint8_t* Payload;
    VEMB_FRAME_DESCRIPTION* Frame;     // transmit side
    VEMB_FRAME_DESCRIPTION* Receive;   // receive side
    VEMB_FRAME_DESCRIPTION* Expected;
    uint32_t ExpectedLength;
    uint64_t Remaining;
    uint32_t Loaded;
    uint32_t* Status;
    KEL_STATUS Result;
    uint64_t Received;
};

// One ring's worth sent; Sent tells how many frames went. A transmit that succeeds with
// none sent leaves nothing to wait for: the callers end the run on it.
KEL_STATUS SendRing(SameFrameThread& T, uint32_t* Sent)
{
    *Sent = 0;
    VEMB_TXRX_PARAMETERS& p = *T.Parameters;
    KEL_ADAPTER_HANDLE handle = T.Node->AdapterHandle;
    if (p.TxQueueNumber == VEMB_ALL_QUEUES_ROTATE) {
        _VembSelectNextQueues(T.Node, T.Parameters, true);
    }
    uint32_t count = p.PacketsToSend == NoLimit ? T.Loaded : static_cast<uint32_t>(std::min<uint64_t>(T.Loaded, T.Remaining));
    const KEL_STATUS status = KelTransmitPackets(handle, KelGetCurrentTxQueue(handle), nullptr, 0, 0, &count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Sent = count;
    if (p.UseVembHardwareStats != 0) {
        _VembCountTransmittedPacket(T.Node, T.Parameters);
    } else {
        T.Node->TestStatistics.PacketsSent += count;
    }
    if (p.PacketsToSend != NoLimit) {
        T.Remaining -= std::min<uint64_t>(count, T.Remaining);
    }
    Pause(p.PacketPacingMicrosecondValue);
    // The progress timer runs between rings as in every engine: its callback may end an
    // unlimited run through the status word.
    _VembDetermineAndRunTxRxCallback(T.Node);
    return KEL_SUCCESS;
}

KEL_STATUS _VembSameFrameTransmitThread(void* Context, void*, void*, void*, void*, void*)
{
    auto& t = *static_cast<SameFrameThread*>(Context);
    KEL_STATUS status = KEL_SUCCESS;
    while (*t.Status != 1) {
        uint32_t sent = 0;
        status = SendRing(t, &sent);
        if (status != KEL_SUCCESS || sent == 0 || (t.Parameters->PacketsToSend != NoLimit && t.Remaining == 0)) {
            break;
        }
    }
    t.Result = status == KEL_SUCCESS || status == KEL_STATUS_RESOURCE_UNAVAILABLE ? KEL_SUCCESS : status;
    return KEL_SUCCESS;
}

KEL_STATUS _VembSameFrameReceiveThread(void* Context, void*, void*, void*, void*, void*)
{
    auto& t = *static_cast<SameFrameThread*>(Context);
    const VEMB_TXRX_PARAMETERS& p = *t.Parameters;
    KEL_ADAPTER_HANDLE handle = t.Node->AdapterHandle;
    t.Result = KEL_SUCCESS;
    while (*t.Status != 1) {
        uint32_t waiting = 0;
        KelGetReceiveResourceCount(handle, &waiting);
        if (waiting == 0) {
            // On this platform the transmit thread has ended: nothing more comes.
            break;
        }
        uint32_t length = p.VerifyReceiveData != 0 ? VEMB_MAX_TEST_FRAME : 0;
        if (KelReceiveData(handle, p.VerifyReceiveData != 0 ? t.Receive->Bytes : nullptr, &length, nullptr) !=
            KEL_SUCCESS) {
            continue;
        }
        t.Received++;
        if (p.VerifyReceiveData == 0) {
            t.Node->TestStatistics.GoodPacketsReceived++;
            continue;
        }
        if (!_VembCheckAndCountReceivedPacket(t.Node, t.Parameters, t.Receive->Bytes, length, t.Expected->Bytes,
                                              t.ExpectedLength) &&
            p.ContinueAfterVerifyError == 0) {
            t.Result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            break;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembTransmitLoopThread(void* Context, void*, void*, void*, void*, void*)
{
    auto& t = *static_cast<SameFrameThread*>(Context);
    VEMB_TXRX_PARAMETERS& p = *t.Parameters;
    VEMB_ADAPTER_NODE* node = t.Node;
    KEL_STATUS status = KEL_SUCCESS;
    uint32_t length = 0;
    uint32_t destinationIndex = 0;
    for (uint32_t index = 0; *t.Status != 1; index++) {
        _VembSelectNextQueues(node, t.Parameters, false);
        if (index == 0 || AnyRandom(p)) {
            _VembSetIpSec(node, t.Parameters, index);
            length = _VembBuildPacket(node, t.Parameters, t.Destination, t.PayloadLength, t.Payload, t.Frame);
        }
        _VembSelectNextQueues(node, t.Parameters, true);
        if (p.NumberOfDestinationAddresses > 1) {
            KelDeriveMacAddress(t.Destination, destinationIndex, t.Frame->Bytes);
            destinationIndex = (destinationIndex + 1) % p.NumberOfDestinationAddresses;
        }
        status = _VembSendOnePacket(node, t.Parameters, KelGetCurrentTxQueue(node->AdapterHandle), t.Frame->Bytes,
                                    length, nullptr);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelTransmitDataAndConfirm failed code %08x, %s\n", status, StatusText(status));
        }
        if (IsLimit(p.PacketsToSend) && node->TestStatistics.PacketsSent >= p.PacketsToSend) {
            break;
        }
    }
    t.Result = status;
    return KEL_SUCCESS;
}

// Runs the transmit routine, then the receive one, as two threads; the status word ends at 1.
KEL_STATUS RunPair(KEL_THREAD_ROUTINE Transmit, SameFrameThread& Sender, SameFrameThread& Receiver)
{
    KEL_THREAD threads[2] = {};
    if (KelCreateThread(Transmit, &Sender, &threads[0]) != KEL_SUCCESS ||
        KelCreateThread(_VembSameFrameReceiveThread, &Receiver, &threads[1]) != KEL_SUCCESS) {
        return VEMB_STATUS_SENDER_TEST_FAILED;
    }
    for (uint32_t t = 0; t < 2; t++) {
        while (KelIsThreadRunning(&threads[t])) {
            KelDelayMilliseconds(ThreadWait);
        }
        KelDebugPrint(MaskProgress, "Thread %d ended\n", t);
    }
    *Sender.Status = 1;
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembGenericTestTransmitAndReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                              const uint8_t* DestinationMac, uint16_t PayloadLength,
                                              const uint8_t* Payload, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Node->TestState = 7;
    return _VembRunTransmitAndReceiveSamePacket(Node, Parameters, DestinationMac != nullptr ? DestinationMac : Broadcast,
                                                PayloadLength, Payload, Status);
}

KEL_STATUS _VembRunTransmitAndReceiveSamePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                const uint8_t* Payload, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto slot = Node->FamilyFunctions._VembRunTransmitAndReceiveSamePacket;
    return slot != nullptr ? slot(Node, Parameters, DestinationMac, PayloadLength, Payload, Status)
                           : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS _VembGenericTransmitAndReceiveSamePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                    const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                    const uint8_t* Payload, uint32_t* Status)
{
    constexpr char Name[] = "_VembGenericTransmitAndReceiveSamePacket";
    KelDebugPrint(MaskEntry, "Entering %s\n", Name);
    if (Node == nullptr || Parameters == nullptr || DestinationMac == nullptr) {
        KelDebugPrint(MaskError, "Error: %s received invalid parameter.\n", Name);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelSetOffloadMode(handle, static_cast<uint32_t>(p.EnableOffloads));
    const bool byFrame = p.GenerateRandomPacketSize != 0 || Pattern(p) == 1 || KelGetTxDescriptorType(handle) != 0 ||
                         p.UseTxDescriptors != 0 || p.EnableOffloads != 0;
    if (Pattern(p) != FastRandom && byFrame) {
        return _VembTransmitAndReceiveLoop(Node, Parameters, DestinationMac, PayloadLength, Payload, stop);
    }
    LogSameFrameLines(Name);
    _VembSelectNextQueues(Node, Parameters, true);
    if (!_VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus)) {
        KelDebugPrint(MaskDump, "_VembTransmitAndReceive: Quitting because no link.\n");
        return *stop == 1 ? KEL_SUCCESS : VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    Frame frame = AllocateFrame();
    Frame receive = AllocateFrame();
    Frame expected = AllocateFrame();
    if (!frame || !receive || !expected) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const uint32_t length = _VembBuildPacket(Node, Parameters, DestinationMac, PayloadLength, Payload, frame.get());
    std::memcpy(expected->Bytes, frame->Bytes, length);
    uint32_t ring = 0;
    KelGetTxResourceAllocationAmount(handle, &ring);
    const uint32_t wanted = p.PacketsToSend >= ring ? 0xFFFFFFFF : static_cast<uint32_t>(p.PacketsToSend);
    uint32_t loaded = 0;
    if (p.TxQueueNumber == VEMB_ALL_QUEUES_ROTATE) {
        for (uint32_t queue = 0; queue < KelGetTxQueueCount(handle); queue++) {
            loaded = LoadRing(Node, Parameters, queue, frame->Bytes, length, 0xFFFFFFFF, DestinationMac);
        }
    } else {
        loaded = LoadRing(Node, Parameters, KelGetCurrentTxQueue(handle), frame->Bytes, length, wanted, DestinationMac);
    }
    _VembDetermineAndRunTxRxCallback(Node);
    SameFrameThread t{Node, Parameters, DestinationMac, PayloadLength, Payload, frame.get(), receive.get(),
                      expected.get(), length, p.PacketsToSend, loaded, stop, KEL_SUCCESS, 0};
    KEL_STATUS status = KEL_SUCCESS;
    uint64_t received = 0;
    if (p.Threads > 1) {
        SameFrameThread receiver = t;
        status = RunPair(_VembSameFrameTransmitThread, t, receiver);
        received = receiver.Received;
        if (status == KEL_SUCCESS) {
            status = t.Result != KEL_SUCCESS ? t.Result : receiver.Result;
        }
    } else if (*stop == 1) {
        status = VEMB_STATUS_SENDER_TEST_FAILED;
    } else {
        const uint64_t start = Node->TestStatistics.PacketsSent;
        do {
            uint32_t count = 0;
            const KEL_STATUS sent = SendRing(t, &count);
            if (sent == KEL_STATUS_RESOURCE_UNAVAILABLE || (sent == KEL_SUCCESS && count == 0)) {
                break;  // the ring has nothing (more) to send
            }
            if (sent != KEL_SUCCESS) {
                status = VEMB_STATUS_SENDER_TEST_FAILED;
                break;
            }
            uint32_t waiting = 0;
            KelGetReceiveResourceCount(handle, &waiting);
            for (uint32_t n = 0; n < waiting; n++) {
                uint32_t size = p.VerifyReceiveData != 0 ? VEMB_MAX_TEST_FRAME : 0;
                if (KelReceiveData(handle, p.VerifyReceiveData != 0 ? receive->Bytes : nullptr, &size, nullptr) !=
                    KEL_SUCCESS) {
                    continue;
                }
                received++;
                if (p.VerifyReceiveData == 0) {
                    Node->TestStatistics.PacketsReceived++;
                } else if (!_VembCheckAndCountReceivedPacket(Node, Parameters, receive->Bytes, size, expected->Bytes,
                                                             length) &&
                           p.ContinueAfterVerifyError == 0) {
                    status = VEMB_STATUS_SENDER_TEST_FAILED;
                }
            }
        } while (status == KEL_SUCCESS && *stop != 1 && !SentEnough(Node, p, start) && p.PacketsToSend != 0);
    }
    if (status == KEL_SUCCESS && p.VerifyReceiveData != 0 && received == 0) {
        KelDebugPrint(MaskError, "No packet was received\n");
        status = VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    KelDebugPrint(MaskProgress, "Exiting %s with status %X\n", Name, status);
    return status;
}

KEL_STATUS _VembTransmitAndReceiveLoop(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       const uint8_t* DestinationMac, uint16_t PayloadLength, const uint8_t* Payload,
                                       uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr || DestinationMac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    if (Pattern(p) == 1) {
        p.GenerateRandomPayloadData = 1;
    }
    if (!_VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus)) {
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    if (p.ClearStatsCounts != 0) {
        VembClearStatistics(Node);
    }
    Frame receive = AllocateFrame();
    Frame transmit = AllocateFrame();
    Frame expected = AllocateFrame();
    if (!receive || !transmit || !expected) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    uint32_t expectedLength = 0;
    if (p.VerifyReceiveData != 0) {
        _VembSetIpSec(Node, Parameters, 0);
        expectedLength = _VembBuildPacket(Node, Parameters, DestinationMac, PayloadLength, Payload, expected.get());
    }
    _VembDetermineAndRunTxRxCallback(Node);
    Node->TestState = 7;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (p.Threads > 1) {
        SameFrameThread sender{Node, Parameters, DestinationMac, PayloadLength, Payload, transmit.get(),
                               receive.get(), expected.get(), expectedLength, p.PacketsToSend, 0, stop,
                               KEL_SUCCESS, 0};
        SameFrameThread receiver = sender;
        const KEL_STATUS status = RunPair(_VembTransmitLoopThread, sender, receiver);
        if (status != KEL_SUCCESS) {
            return status;
        }
        return sender.Result != KEL_SUCCESS ? sender.Result : receiver.Result;
    }
    uint32_t destinationIndex = 0;
    for (uint32_t index = 0;; index++) {
        _VembSetIpSec(Node, Parameters, index);
        const uint32_t length =
            _VembBuildPacket(Node, Parameters, DestinationMac, PayloadLength, Payload, transmit.get());
        for (;;) {
            _VembSelectNextQueues(Node, Parameters, true);
            if (p.NumberOfDestinationAddresses > 1) {
                KelDeriveMacAddress(DestinationMac, destinationIndex, transmit->Bytes);
                destinationIndex = (destinationIndex + 1) % p.NumberOfDestinationAddresses;
            }
            const uint32_t queue = KelGetCurrentTxQueue(handle);
            const KEL_STATUS sent = _VembSendOnePacket(Node, Parameters, queue, transmit->Bytes, length, nullptr);
            if (sent != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "_VembSendOnePacket failed code %08x, %s\n", sent, StatusText(sent));
            }
            _VembSelectNextQueues(Node, Parameters, false);
            uint32_t size = sizeof(receive->Bytes);
            if (KelReceiveData(handle, receive->Bytes, &size, nullptr) == KEL_SUCCESS &&
                !_VembCheckAndCountReceivedPacket(Node, Parameters, receive->Bytes, size,
                                                  p.VerifyReceiveData != 0 ? expected->Bytes : nullptr,
                                                  expectedLength) &&
                p.VerifyReceiveData != 0 && p.ContinueAfterVerifyError == 0) {
                return VEMB_STATUS_PACKET_FAILED_VALIDATION;
            }
            if (IsLimit(p.PacketsToSend) && Node->TestStatistics.PacketsSent >= p.PacketsToSend) {
                return KEL_SUCCESS;
            }
            _VembDetermineAndRunTxRxCallback(Node);
            if (*stop == 1) {
                return KEL_SUCCESS;
            }
            if (AnyRandom(p)) {
                break;
            }
        }
    }
}

// ---- several adapters ----

namespace {

uint32_t EntryCount() { return VembGetMultipleAdapterCount(); }

bool Takes(const VEMB_MULTI_ADAPTER_ENTRY& Entry, uint32_t Role)
{
    return Entry.Value == VEMB_MULTI_ROLE_BOTH || Entry.Value == Role;
}

// The pieces of one frame from the adapter: false when a receive failed; *Passed tells
// the verdict.
bool ReceivePieces(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS& P, const uint8_t* Expected,
                   uint32_t ExpectedLength, uint8_t* Piece, bool* Passed)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    bool passed = true;
    uint32_t offset = 0;
    for (bool first = true;; first = false) {
        uint32_t length = VEMB_MULTI_ADAPTER_PIECE;
        uint32_t word = 0;
        if (KelReceiveData(handle, Piece, &length, &word) != KEL_SUCCESS) {
            return false;
        }
        if (first && P.AcceptBroadcastPackets == 0 &&
            (length <= 13 || std::memcmp(Piece, Node->MacAddress, 6) != 0)) {
            passed = false;
        }
        if (P.VerifyReceiveData != 0) {
            // Each piece is compared with its own part of the frame as built.
            const uint32_t part = offset < ExpectedLength ? ExpectedLength - offset : 0;
            if (!_VembVerifyReceivedPacket(Node, Piece, length, Expected + offset, std::min(part, length),
                                           P.PacketVerifyPercentage)) {
                passed = false;
            }
        }
        offset += length;
        if (word == 1) {
            break;
        }
    }
    *Passed = passed;
    return true;
}

// The frame sent in pieces of at most 2048 bytes, the last one marked; true when every
// piece was accepted.
bool TransmitPieces(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t Length)
{
    for (uint32_t offset = 0; offset < Length; offset += VEMB_MULTI_ADAPTER_PIECE) {
        const uint32_t piece = std::min(VEMB_MULTI_ADAPTER_PIECE, Length - offset);
        const uint32_t flags = offset + piece >= Length ? VEMB_TX_FLAG_LAST : 0;
        if (KelTransmitData(Node->AdapterHandle, Frame + offset, piece, &flags) != KEL_SUCCESS) {
            return false;
        }
    }
    return true;
}

}  // namespace

KEL_STATUS _VembRunMultipleAdapterTxRx(VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS* LinkSettings,
                                       uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status)
{
    VEMB_MULTI_ADAPTER_ENTRY* entries = _VembGetMultipleAdapterEntries();
    const uint32_t count = EntryCount();
    if (count == 0 || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t e = 0; e < count; e++) {
        if (entries[e].Node == nullptr) {
            return KEL_INVALID_PARAMETER;
        }
    }
    for (uint32_t e = 0; e < count; e++) {
        VEMB_ADAPTER_NODE* node = entries[e].Node;
        KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
        if (LinkSettings != nullptr) {
            KelResetLink(handle, LinkSettings, nullptr);
        }
        KelStartAdapter(handle);
        KelSetTransmitUnit(handle, true);
        KelSetReceiveUnit(handle, true);
        _VembSelectNextQueues(node, Parameters, true);
        _VembSelectNextQueues(node, Parameters, false);
    }
    const KEL_STATUS status = _VembGenericMultipleAdapterTxRx(Parameters, PayloadLength, Payload, Status);
    for (uint32_t e = 0; e < count; e++) {
        KelStopAdapter(entries[e].Node->AdapterHandle);
    }
    return status;
}

KEL_STATUS _VembGenericMultipleAdapterTxRx(VEMB_TXRX_PARAMETERS* Parameters, uint16_t PayloadLength,
                                           const uint8_t* Payload, uint32_t* Status)
{
    VEMB_MULTI_ADAPTER_ENTRY* entries = _VembGetMultipleAdapterEntries();
    const uint32_t count = EntryCount();
    if (count == 0 || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    bool anyTakesPart = false;
    for (uint32_t e = 0; e < count; e++) {
        if (entries[e].Value == VEMB_MULTI_ROLE_SKIPPED) {
            continue;
        }
        anyTakesPart = true;
        KelDebugPrint(MaskProgress, "Polling for link on adapter %d\n", e);
        if (!_VembPollForValidLinkState(entries[e].Node, stop, 0, p.IgnoreLinkStatus)) {
            KelDebugPrint(MaskError, "Adapter %d does not have link, breaking\n", e);
            return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
        }
    }
    if (!anyTakesPart) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskProgress, "Adapters have link. Proceeding with the test.\n");
    p.PacketSize = std::min(p.PacketSize, VEMB_MULTI_ADAPTER_MAX_FRAME);
    Block<uint8_t> piece = AllocateBlock<uint8_t>(VEMB_MULTI_ADAPTER_PIECE);
    Frame build = AllocateFrame();
    // Each entry keeps its frame at the length it was built with.
    Block<uint8_t> frames = AllocateBlock<uint8_t>(size_t{count} * VEMB_MULTI_ADAPTER_MAX_FRAME);
    if (!piece || !build || !frames) {
        KelDebugPrint(MaskProgress, "_VembGenericMultipleAdapterTxRx: Allocation of TxPacket[%d] failed!\n", 0);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t lengths[VEMB_MULTI_ADAPTER_ENTRIES] = {};
    bool built[VEMB_MULTI_ADAPTER_ENTRIES] = {};
    for (uint32_t e = 0; e < count; e++) {
        std::memset(&entries[e].Node->TestStatistics, 0, sizeof(VEMB_TEST_STATISTICS));
        entries[e].Node->TestState = 7;
    }
    uint32_t frameCounter = 0;
    for (uint32_t e = 0; *stop != 1; e = e + 1 < count ? e + 1 : 0) {
        VEMB_MULTI_ADAPTER_ENTRY& entry = entries[e];
        if (entry.Value == VEMB_MULTI_ROLE_SKIPPED) {
            continue;
        }
        VEMB_ADAPTER_NODE* node = entry.Node;
        uint8_t* frame = frames.get() + size_t{e} * VEMB_MULTI_ADAPTER_MAX_FRAME;
        if (!built[e] || p.GenerateRandomPacketData != 0 || p.GenerateRandomPayloadData != 0) {
            _VembSetIpSec(node, Parameters, frameCounter++);
            const uint32_t length =
                _VembBuildPacket(node, Parameters, entry.PartnerMac, PayloadLength, Payload, build.get());
            lengths[e] = std::min(length, VEMB_MULTI_ADAPTER_MAX_FRAME);
            std::memcpy(frame, build->Bytes, lengths[e]);
            built[e] = true;
        }
        if (Takes(entry, VEMB_MULTI_ROLE_RECEIVE)) {
            bool passed = false;
            if (ReceivePieces(node, p, frame, lengths[e], piece.get(), &passed)) {
                (passed ? node->TestStatistics.PacketsReceived : node->TestStatistics.BadPacketsReceived)++;
            }
            if (entry.Value == VEMB_MULTI_ROLE_RECEIVE) {
                continue;
            }
        }
        if (TransmitPieces(node, frame, lengths[e])) {
            _VembCountTransmittedPacket(node, Parameters);
        }
        if (p.TxPacketPacingDisabled == 0) {
            KelDelayMicroseconds(p.PacketPacingMicrosecondValue != 0 ? p.PacketPacingMicrosecondValue : MultiPacing);
        }
        if (p.PacketsToSend != NoLimit && node->TestStatistics.PacketsSent == p.PacketsToSend) {
            break;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembSetupExternalLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Argument, VEMB_TXRX_PARAMETERS* Parameters)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto slot = Node->FamilyFunctions.VembFuncForceLinkSpeed;
    return slot != nullptr ? slot(Node, Argument, Parameters) : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS _VembLaunchMultipleAdapterExternalLoopback(VEMB_TXRX_PARAMETERS* Parameters, uint32_t Argument,
                                                      uint32_t* Status)
{
    if (Parameters == nullptr || Status == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_MULTI_ADAPTER_ENTRY* entries = _VembGetMultipleAdapterEntries();
    for (uint32_t e = 0; e < EntryCount(); e++) {
        const KEL_STATUS status = _VembSetupExternalLoopback(entries[e].Node, Argument, Parameters);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "_VembLaunchMultipleAdapterExternalLoopback: Setup External Failed\n");
            return status;
        }
    }
    return _VembGenericMultiTransmitAndReceiveLockStep(Parameters, Status);
}

KEL_STATUS _VembGenericMultiTransmitAndReceiveLockStep(VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status)
{
    VEMB_MULTI_ADAPTER_ENTRY* entries = _VembGetMultipleAdapterEntries();
    const uint32_t count = EntryCount();
    if (count == 0 || Parameters == nullptr || Status == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    for (uint32_t e = 0; e < count; e++) {
        VEMB_ADAPTER_NODE* node = entries[e].Node;
        _VembSelectNextQueues(node, Parameters, true);
        _VembSelectNextQueues(node, Parameters, false);
        if (!_VembPollForValidLinkState(node, Status, 0, p.IgnoreLinkStatus)) {
            KelDebugPrint(MaskError, "_VembGenericMultiTransmitAndReceiveLockStep: No link adapter %d.\n", e);
            entries[e].Stopped = 1;
            return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
        }
    }
    Frame receive = AllocateFrame();
    Block<VEMB_FRAME_DESCRIPTION> frames = AllocateBlock<VEMB_FRAME_DESCRIPTION>(count);
    if (!receive || !frames || *Status == 1) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t lengths[VEMB_MULTI_ADAPTER_ENTRIES] = {};
    bool built[VEMB_MULTI_ADAPTER_ENTRIES] = {};
    uint64_t sentAtStart[VEMB_MULTI_ADAPTER_ENTRIES] = {};
    for (uint32_t e = 0; e < count; e++) {
        sentAtStart[e] = entries[e].Node->TestStatistics.PacketsSent;
    }
    bool lastReceived = false;
    uint32_t frameCounter = 0;
    for (uint32_t e = 0; *Status != 1; e = e + 1 < count ? e + 1 : 0) {
        VEMB_MULTI_ADAPTER_ENTRY& entry = entries[e];
        if (entry.Value == VEMB_MULTI_ROLE_SKIPPED) {
            continue;
        }
        VEMB_ADAPTER_NODE* node = entry.Node;
        KEL_ADAPTER_HANDLE handle = node->AdapterHandle;
        node->TestState = 7;
        VEMB_FRAME_DESCRIPTION* frame = frames.get() + e;
        if (!built[e] || p.GenerateRandomPacketData != 0 || p.GenerateRandomPayloadData != 0) {
            _VembSetIpSec(node, Parameters, frameCounter++);
            lengths[e] = _VembBuildPacket(node, Parameters, entry.PartnerMac, 0, nullptr, frame);
            built[e] = true;
        }
        const uint32_t flags = VEMB_TX_FLAG_LAST;
        if (KelTransmitData(handle, frame->Bytes, lengths[e], &flags) == KEL_SUCCESS) {
            _VembCountTransmittedPacket(node, Parameters);
        }
        if (p.TxPacketPacingDisabled == 0) {
            KelDelayMicroseconds(p.PacketPacingMicrosecondValue != 0 ? p.PacketPacingMicrosecondValue
                                                                     : VEMB_DEFAULT_PACING);
        }
        const uint32_t queue = KelGetCurrentRxQueue(handle);
        lastReceived = false;
        if (_VembPollForRxResources(node, queue, VEMB_RECEIVE_TIMEOUT) == 0) {
            KelDebugPrint(MaskError, "Expected packet not received.\n");
        } else {
            uint32_t length = sizeof(receive->Bytes);
            if (KelReceiveDataOnQueue(handle, queue, receive->Bytes, &length, nullptr) == KEL_SUCCESS) {
                lastReceived = true;
                if (p.VerifyReceiveData == 0 || _VembVerifyReceivedPacket(node, receive->Bytes, length, frame->Bytes,
                                                                          lengths[e], p.PacketVerifyPercentage)) {
                    node->TestStatistics.PacketsReceived++;
                }
            }
        }
        const VEMB_TEST_STATISTICS& s = node->TestStatistics;
        const bool receiveDone = !IsLimit(p.PacketsToReceive) || s.PacketsReceived >= p.PacketsToReceive;
        if (IsLimit(p.PacketsToSend) && s.PacketsSent - sentAtStart[e] >= p.PacketsToSend && receiveDone) {
            break;
        }
    }
    return lastReceived ? KEL_SUCCESS : KEL_INVALID_PARAMETER;
}
