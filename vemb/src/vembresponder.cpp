// The sender/responder protocol: command frames, the responder loop, the sender's verdict,
// the network test's two halves, the responder search and the sender test, and the
// two-adapter and peer tests.
#include "vemb/src/vembresponder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine_i.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

using namespace vembengine;

namespace {

constexpr uint32_t FabricTagLength = 8;
constexpr uint32_t ResponderBuffer = VEMB_MAX_TEST_FRAME + FabricTagLength;
constexpr uint32_t DescriptorBytes = 32;
constexpr uint32_t LinkOffloads = 0x4000;
constexpr uint32_t ProbeFrameSize = 1008;
constexpr uint32_t ProbeStep = 8;       // frames more per search attempt
constexpr uint32_t SearchAttempts = 9;
constexpr uint32_t RestartAfter = 4;    // the search restarts the adapter after this attempt
constexpr uint32_t SearchPause = 100;   // milliseconds between attempts
constexpr uint32_t ProbeWait = 5;       // milliseconds after each probe frame
constexpr uint32_t LinkTimeout = 20000;
constexpr uint32_t StopSettle = 3000;   // milliseconds before the network test's sender stops
constexpr uint32_t StatisticsSettle = 1000;

bool IsFrameForMe(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, const VEMB_TXRX_PARAMETERS* Parameters)
{
    return _VembIsPacketForThisAdapterOnQueue0(Node, Frame, Parameters);
}

// The waiting frames and the receive buffers: false (and *Status 1) after a failure or
// when more frames wait than there are buffers, with the status in *Failure.
bool ReadReceiveCounts(VEMB_ADAPTER_NODE* Node, uint32_t* Waiting, uint32_t* Status, KEL_STATUS* Failure)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t buffers = 0;
    *Waiting = 0;
    if (KelGetReceiveResourceCount(handle, Waiting) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "KelGetReceiveResourceCount failed\n");
        *Failure = VEMB_STATUS_PACKET_NOT_RECEIVED;
    } else if (KelGetRxResourceAllocationAmount(handle, &buffers) != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "KelGetRxResourceAllocationAmount failed\n");
        *Failure = VEMB_STATUS_PACKET_NOT_RECEIVED;
    } else if (*Waiting > buffers) {
        KelDebugPrint(MaskError, "Too large number of Rx packets\n");
        *Failure = VEMB_STATUS_TOO_MANY_RECEIVED;
    } else {
        return true;
    }
    *Status = 1;
    return false;
}

uint16_t LittleEndian16(const uint8_t* At) { return static_cast<uint16_t>(At[0] | At[1] << 8); }

}  // namespace

// ---- command frames ----

KEL_STATUS _VembTransmitCommandFrame(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint32_t Command,
                                     const void* Data, uint32_t Size)
{
    if (Node == nullptr || DestinationMac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Block<VEMB_COMMAND_FRAME> frame = AllocateBlock<VEMB_COMMAND_FRAME>(1);
    if (!frame) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_COMMAND_FRAME& f = *frame;
    std::memcpy(f.Destination, DestinationMac, sizeof(f.Destination));
    std::memcpy(f.Source, Node->MacAddress, sizeof(f.Source));
    f.Length[0] = sizeof(VEMB_COMMAND_FRAME);
    f.Length[1] = 0;
    std::memcpy(f.Signature, VembCommandSignature, sizeof(f.Signature));
    for (uint32_t byte = 0; byte < sizeof(f.Command); byte++) {
        f.Command[byte] = static_cast<uint8_t>(Command >> (8 * byte));
    }
    if (Data != nullptr) {
        KelDebugPrint(MaskLoop, "Data not null. Copying %d bytes\n", Size);
        std::memcpy(f.Data, Data, std::min(Size, VEMB_COMMAND_DATA_SIZE));
    }
    const uint32_t flags = VEMB_TX_FLAG_LAST;
    return KelTransmitDataAndConfirmOnQueue(Node->AdapterHandle, 0, frame.get(), sizeof(VEMB_COMMAND_FRAME),
                                            VEMB_CONFIRM_TIMEOUT, &flags);
}

uint32_t _VembGetCommandFromFrame(const uint8_t* Frame)
{
    if (Frame == nullptr || std::memcmp(Frame + offsetof(VEMB_COMMAND_FRAME, Signature), VembCommandSignature,
                                        sizeof(VembCommandSignature) - 1) != 0) {
        return 0;
    }
    const uint8_t* command = Frame + offsetof(VEMB_COMMAND_FRAME, Command);
    return uint32_t{command[0]} | uint32_t{command[1]} << 8 | uint32_t{command[2]} << 16 |
           uint32_t{command[3]} << 24;
}

// ---- the responder ----

namespace {

// What the responder does with one received frame; false when a transmit failed and the
// rest of the batch is abandoned.
bool ServeFrame(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint8_t* Buffer, uint32_t Length,
                const uint8_t* Descriptor, uint32_t* Status)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const bool tagged = Parameters->AddFabricTag != 0;
    uint8_t* frame = tagged ? Buffer + FabricTagLength : Buffer;
    uint32_t command = _VembGetCommandFromFrame(frame);
    switch (command) {
    case VEMB_COMMAND_RESET:
        KelDebugPrint(MaskLoop, "Responder received reset adapter command\n");
        KelResetAdapter(handle);
        return true;
    case VEMB_COMMAND_STOP:
        KelDebugPrint(MaskLoop, "Responder received stop command\n");
        *Status = 1;
        return true;
    case VEMB_COMMAND_CLEAR_STATISTICS:
        KelDebugPrint(MaskLoop, "Responder received clear stats command\n");
        VembClearStatistics(Node);
        return true;
    case VEMB_COMMAND_GET_STATISTICS: {
        KelDebugPrint(MaskLoop, "Responder received get IEEE stats command\n");
        VEMB_RESPONDER_STATISTICS statistics{};
        VembGetStatistics(Node, &statistics);
        statistics.Words[0]--;  // the request itself
        _VembTransmitCommandFrame(Node, frame + 6, VEMB_COMMAND_GET_STATISTICS, &statistics, sizeof(statistics));
        return true;
    }
    case 0:
        break;
    default:
        KelDebugPrint(MaskLoop, "Responder received unhandled command 0x%x\n", command);
        break;
    }
    if (Parameters->SmartEchoDisabled == 0) {
        std::memcpy(frame, frame + 6, 6);
        std::memcpy(frame + 6, Node->MacAddress, 6);
    }
    Node->TestStatistics.PacketsReceived++;
    const uint8_t* send = frame;
    uint32_t length = Length;
    if (tagged) {
        const uint32_t first = uint32_t{__builtin_bswap16(LittleEndian16(Descriptor + 14))} << 16;
        const uint32_t second = __builtin_bswap16(LittleEndian16(Descriptor + 16));
        std::memcpy(Buffer, &first, sizeof(first));
        std::memcpy(Buffer + 4, &second, sizeof(second));
        send = Buffer;
        length += FabricTagLength;
    }
    handle->FabricTagEnabled = tagged ? 1 : 0;
    const uint32_t queue = KelGetCurrentTxQueue(handle);
    const KEL_STATUS status = _VembSendOnePacket(Node, Parameters, queue, send, length, nullptr);
    if (status != KEL_SUCCESS) {
        Node->TestStatistics.TransmitErrors++;
        KelDebugPrint(MaskError, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, status,
                      StatusText(status));
        return false;
    }
    return true;
}

}  // namespace

KEL_STATUS _VembServeResponderCommands(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status)
{
    Block<uint8_t> buffer = AllocateBlock<uint8_t>(ResponderBuffer);
    if (Node == nullptr || Parameters == nullptr || Status == nullptr || !buffer) {
        KelDebugPrint(MaskFailure, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const bool tagged = Parameters->AddFabricTag != 0;
    uint8_t* frame = tagged ? buffer.get() + FabricTagLength : buffer.get();
    const uint32_t room = tagged ? VEMB_MAX_TEST_FRAME : ResponderBuffer;
    VembClearStatistics(Node);
    _VembDetermineAndRunTxRxCallback(Node);
    if (Parameters->DropBadPackets != 0) {
        KelSetStoreBadPackets(handle, false);
    }
    if ((static_cast<uint32_t>(Parameters->EnableOffloads) & LinkOffloads) != 0 &&
        KelIsOffloadCapabilitySupported(handle, LinkOffloads)) {
        KelSetTxDescriptorType(handle, 1);
        KelSetRxDescriptorType(handle, 1);
        KelSetOffloadMode(handle, LinkOffloads);
    }
    if (*Status == 1) {
        return KEL_INVALID_PARAMETER;
    }
    for (;;) {
        if (KelHasLinkChanged(handle)) {
            KelDebugPrint(MaskLink, "Link changed interrupt - querying\n");
            _VembRefreshLinkState(Node);
        }
        uint32_t waiting = 0;
        uint32_t buffers = 0;
        if (KelGetReceiveResourceCount(handle, &waiting) != KEL_SUCCESS) {
            KelDebugPrint(MaskFailure, "ERROR: Failed to get receive resource count\n");
            return VEMB_STATUS_TRANSMIT_FAILURE;
        }
        if (KelGetRxResourceAllocationAmount(handle, &buffers) != KEL_SUCCESS) {
            KelDebugPrint(MaskFailure, "ERROR: Failed to get receive resource allocation amount\n");
            return VEMB_STATUS_TRANSMIT_FAILURE;
        }
        if (waiting > buffers) {
            KelDebugPrint(MaskFailure, "ERROR: Incorrect number of recieve resources to process\n");
            return VEMB_STATUS_TRANSMIT_FAILURE;
        }
        for (uint32_t received = 0; received < waiting; received++) {
            std::array<uint8_t, DescriptorBytes> descriptor{};
            uint32_t length = room;
            uint32_t flags = 0;
            if (KelReceiveDataAndDescriptor(handle, frame, &length, &flags, descriptor.data()) != KEL_SUCCESS) {
                Node->TestStatistics.ReceiveErrors++;
                continue;
            }
            if (_VembNodeLinkState(Node).LinkEstablished == 0) {
                KelDebugPrint(MaskLink, "Link changed rx packet - querying\n");
                _VembRefreshLinkState(Node);
            }
            if (!ServeFrame(Node, Parameters, buffer.get(), std::min(length, room), descriptor.data(), Status)) {
                break;
            }
        }
        _VembDetermineAndRunTxRxCallback(Node);
        if (*Status == 1) {
            const KEL_STATUS result = _VembDetermineSenderResults(Node);
            KelSetOffloadMode(handle, 0);
            return result;
        }
    }
}

KEL_STATUS _VembGenericTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    const KEL_STATUS status = _VembServeResponderCommands(Node, Parameters, Status);
    KelStopAdapter(Node->AdapterHandle);
    return status;
}

KEL_STATUS _VembDetermineSenderResults(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    KelDebugPrint(MaskProgress, "_VembDetermineSenderResults:\n");
    KelDebugPrint(MaskProgress, " PacketsReceived = %ld\n", static_cast<long>(statistics.PacketsReceived));
    KelDebugPrint(MaskProgress, " PacketsSent = %ld\n", static_cast<long>(statistics.PacketsSent));
    return statistics.PacketsSent / 4 < statistics.PacketsReceived ? KEL_SUCCESS : VEMB_STATUS_TOO_MANY_MISSING;
}

// ---- the network test ----

KEL_STATUS _VembNetworkTestReceive(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                   VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status, void* Statistics)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    Frame buffer = AllocateFrame();
    if (!buffer) {
        return KEL_SUCCESS;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    VembClearStatistics(Node);
    *stop = 3;
    KEL_STATUS status = KEL_SUCCESS;
    if (!VembWaitForValidLink(Node, stop, LinkTimeout)) {
        *stop = 1;
        status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    } else {
        *stop = 4;
        const uint64_t wanted = Parameters->PacketsToReceive;
        _VembTransmitCommandFrame(Node, Broadcast, VEMB_COMMAND_PACKETS_TO_SEND, &wanted, sizeof(wanted));
        uint64_t received = 0;
        while (*stop != 1) {
            uint32_t waiting = 0;
            KelGetReceiveResourceCount(handle, &waiting);
            for (uint32_t frame = 0; frame < waiting && *stop != 1; frame++) {
                uint32_t length = sizeof(buffer->Bytes);
                status = KelReceiveData(handle, buffer->Bytes, &length, nullptr);
                if (status != KEL_SUCCESS) {
                    continue;
                }
                Node->TestStatistics.PacketsReceived++;
                received++;
                if (_VembGetCommandFromFrame(buffer->Bytes) == VEMB_COMMAND_STOP || received == wanted) {
                    *stop = 1;
                }
            }
            if (waiting == 0) {
                _VembDetermineAndRunTxRxCallback(Node);
            }
        }
    }
    if (Statistics != nullptr) {
        auto* record = static_cast<VEMB_RESPONDER_STATISTICS*>(Statistics);
        VembGetStatistics(Node, record);
        KelDelayMilliseconds(StatisticsSettle);
        VembGetStatistics(Node, record);
        record->Words[3] = Parameters->PacketsToReceive;
    }
    KelStopAdapter(handle);
    return status;
}

KEL_STATUS _VembNetworkTestTransmit(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                    VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    VembClearStatistics(Node);
    *stop = 3;
    if (!VembWaitForValidLink(Node, stop, LinkTimeout)) {
        *stop = 1;
        KelDelayMilliseconds(StopSettle);
        KelStopAdapter(handle);
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    *stop = 4;
    KEL_STATUS status = KEL_SUCCESS;
    if (Frame buffer = AllocateFrame()) {
        // The receiving side's request says how many frames to send.
        while (*stop != 1) {
            uint32_t length = sizeof(buffer->Bytes);
            if (_VembPollForAndReceivePacket(Node, Parameters, 0, buffer->Bytes, &length, stop, nullptr) ==
                    KEL_SUCCESS &&
                _VembGetCommandFromFrame(buffer->Bytes) == VEMB_COMMAND_PACKETS_TO_SEND) {
                std::memcpy(&Parameters->PacketsToSend, buffer->Bytes + offsetof(VEMB_COMMAND_FRAME, Data),
                            sizeof(Parameters->PacketsToSend));
                KelDebugPrint(MaskProgress, "Packets To Send = (UINT32)%d\n",
                              static_cast<uint32_t>(Parameters->PacketsToSend));
                break;
            }
        }
        VembClearStatistics(Node);
        // The stop command counts as the last frame, so one test frame fewer goes.
        const uint64_t frames = Parameters->PacketsToSend - 1;
        for (uint64_t sent = 0; sent < frames || Parameters->PacketsToSend == 0; sent++) {
            if (*stop == 1 && sent != 0) {
                break;
            }
            const uint32_t length =
                VembBuildTestPacket(Node, Parameters, Broadcast, 0, nullptr, buffer.get());
            status = _VembSendOnePacket(Node, Parameters, 0, buffer->Bytes, length, nullptr);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelTransmitDataAndConfirm Failed code %x - %s\n", status, StatusText(status));
                break;
            }
        }
        buffer.reset();
        _VembTransmitCommandFrame(Node, Broadcast, VEMB_COMMAND_STOP, nullptr, 0);
    }
    KelDelayMilliseconds(StopSettle);
    KelStopAdapter(handle);
    return status;
}

// ---- the responder search and the sender ----

KEL_STATUS _VembProbeForResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  const uint8_t* DestinationMac, uint8_t* ResponderMac, uint32_t* Status)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskProgress, "Invalid adapter node\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Status == nullptr) {
        KelDebugPrint(MaskProgress, "Invalid event pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (DestinationMac == nullptr) {
        KelDebugPrint(MaskProgress, "Null MAC address pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Parameters == nullptr) {
        KelDebugPrint(MaskProgress, "Invalid pointer to TX/RX parameters structure\n");
        return KEL_INVALID_PARAMETER;
    }
    Frame receive = AllocateFrame();
    Frame transmit = AllocateFrame();
    if (!receive || !transmit) {
        KelDebugPrint(MaskProgress, "Not enough memory for buffers\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    Node->TestState = 3;
    Parameters->TxPacketPacingDisabled = 1;
    if (const KEL_STATUS status = VembClearStatistics(Node); status != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Adapter statistics can not be zeroed\n");
        return status;
    }
    Parameters->PacketFormat = VEMB_FORMAT_SIGNATURE;
    const uint32_t length = _VembBuildPacket(Node, Parameters, DestinationMac, 0, nullptr, transmit.get());
    _VembDetermineAndRunTxRxCallback(Node);
    if (*Status == 1) {
        return VEMB_STATUS_RESPONDER_NOT_FOUND;
    }
    do {
        if (KelTransmitDataAndConfirm(handle, transmit->Bytes, length, VEMB_CONFIRM_TIMEOUT, nullptr) !=
            KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "KelTransmitDataAndConfirm failed\n");
            *Status = 1;
            return VEMB_STATUS_TRANSMITTER_NOT_READY;
        }
        if (const KEL_STATUS status = _VembCountTransmittedPacket(Node, Parameters); status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Adapter statistics can not be updated\n");
            *Status = 1;
            return status;
        }
        KelDelayMilliseconds(ProbeWait);
        uint32_t waiting = 0;
        KEL_STATUS failure = KEL_SUCCESS;
        if (!ReadReceiveCounts(Node, &waiting, Status, &failure)) {
            return failure;
        }
        for (uint32_t frame = 0; frame < waiting; frame++) {
            uint32_t size = sizeof(receive->Bytes);
            if (KelReceiveData(handle, receive->Bytes, &size, nullptr) != KEL_SUCCESS) {
                continue;
            }
            if (IsFrameForMe(Node, receive->Bytes, Parameters) && _VembIsTestFrame(receive->Bytes)) {
                if (ResponderMac != nullptr) {
                    std::memcpy(ResponderMac, receive->Bytes + 6, 6);
                    return VEMB_STATUS_RESPONDER_FOUND;
                }
                Node->TestStatistics.PacketsReceived++;
            }
        }
        if (Node->TestStatistics.PacketsSent >= Parameters->PacketsToSend && Parameters->PacketsToSend != NoLimit) {
            break;
        }
        _VembDetermineAndRunTxRxCallback(Node);
    } while (*Status != 1);
    return VEMB_STATUS_RESPONDER_NOT_FOUND;
}

KEL_STATUS _VembFindResponder(VEMB_ADAPTER_NODE* Node, uint8_t* ResponderMac, KEL_LINK_SETTINGS* LinkSettings,
                              uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VembClearStatistics(Node);
    Node->TestState = 2;
    if (!_VembPollForValidLinkState(Node, stop, LinkTimeout, 0)) {
        KelDebugPrint(MaskProgress, "_VembFindResponder - Adapter didnt link. Resetting and retrying..\n");
        KelResetAdapter(handle);
        KelResetLink(handle, LinkSettings, nullptr);
        KelSetTransmitUnit(handle, true);
        KelSetReceiveUnit(handle, true);
        if (!_VembPollForValidLinkState(Node, stop, LinkTimeout, 0)) {
            KelDebugPrint(MaskError, "_VembFindResponder - *Invalid* link state!\n");
            KelDebugPrint(MaskProgress, "%d attempts to find responder\n", 1);
            return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
        }
    }
    KelDebugPrint(MaskProgress, "_VembFindResponder - Adapter has valid link state!\n");
    Node->TestState = 3;
    Node->TestStatistics.PacketsReceived = 0;
    VEMB_TXRX_PARAMETERS probe{};
    probe.PacketFormat = VEMB_FORMAT_SIGNATURE;
    probe.PacketSize = ProbeFrameSize;
    KEL_STATUS result = KEL_INVALID_PARAMETER;
    uint32_t attempt = 1;
    for (; attempt <= SearchAttempts && *stop != 1; attempt++) {
        probe.PacketsToSend = uint64_t{ProbeStep} * attempt;
        result = _VembProbeForResponder(Node, &probe, Broadcast, ResponderMac, stop);
        if (result == VEMB_STATUS_RESPONDER_FOUND) {
            Node->TestState = 4;
            KelDebugPrint(MaskProgress, "Responder Found!\n");
            result = KEL_SUCCESS;
            break;
        }
        if (attempt == RestartAfter) {
            KelDebugPrint(MaskProgress, "Responder not found first try, resetting and trying again\n");
            _VembStartAdapterForTest(Node, nullptr, LinkSettings, 1);
            _VembPollForValidLinkState(Node, stop, LinkTimeout, 0);
        }
        KelDelayMilliseconds(SearchPause);
        if (Node->TestStatistics.PacketsReceived != 0) {
            break;
        }
    }
    KelDebugPrint(MaskProgress, "%d attempts to find responder\n", attempt);
    return result;
}

KEL_STATUS _VembTransmitToResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    const uint8_t* ResponderMac, uint16_t PayloadLength, const uint8_t* Payload,
                                    uint32_t* Status)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskError, "Invalid adapter node\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Status == nullptr) {
        KelDebugPrint(MaskError, "Invalid event pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Parameters == nullptr || ResponderMac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Frame receive = AllocateFrame();
    Frame transmit = AllocateFrame();
    if (!receive || !transmit) {
        KelDebugPrint(MaskProgress, "_VembTransmitToResponder could not allocate Rx/Tx resources\n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (!_VembPollForValidLinkState(Node, Status, 0, Parameters->IgnoreLinkStatus)) {
        KelDebugPrint(MaskProgress, "_VembTransmitToResponder: No Link!\n");
        Parameters->TxPacketPacingDisabled = 1;
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    KEL_STATUS result = KEL_SUCCESS;
    uint32_t length = 0;
    for (uint32_t pass = 1; pass <= 2; pass++) {
        // The first pass goes unpaced; only a failed one is repeated with pacing.
        Parameters->TxPacketPacingDisabled = pass == 1 ? 1 : 0;
        VembClearStatistics(Node);
        if (const KEL_STATUS status = VembClearStatistics(Node); status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Adapter statistics can not be zeroed\n");
            return status;
        }
        Parameters->PacketFormat = VEMB_FORMAT_SIGNATURE;
        if (pass == 1 || Parameters->GenerateRandomPacketData != 0 || Parameters->GenerateRandomPayloadData != 0) {
            _VembSetIpSec(Node, Parameters, 0);
            length = _VembBuildPacket(Node, Parameters, ResponderMac, PayloadLength, Payload, transmit.get());
        }
        _VembDetermineAndRunTxRxCallback(Node);
        while (*Status != 1) {
            uint32_t waiting = 0;
            KEL_STATUS failure = KEL_SUCCESS;
            if (!ReadReceiveCounts(Node, &waiting, Status, &failure)) {
                return failure;
            }
            for (uint32_t frame = 0; frame < waiting; frame++) {
                uint32_t size = sizeof(receive->Bytes);
                if (KelReceiveData(handle, receive->Bytes, &size, nullptr) == KEL_SUCCESS &&
                    _VembIsTestFrame(receive->Bytes)) {
                    Node->TestStatistics.PacketsReceived++;
                }
            }
            const uint32_t queue = KelGetCurrentTxQueue(handle);
            const KEL_STATUS status = _VembSendOnePacket(Node, Parameters, queue, transmit->Bytes, length, nullptr);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue,
                              status, StatusText(status));
            }
            if (Node->TestStatistics.PacketsSent >= Parameters->PacketsToSend &&
                Parameters->PacketsToSend != NoLimit) {
                break;
            }
            _VembDetermineAndRunTxRxCallback(Node);
        }
        if (*Status == 1) {
            break;
        }
        result = _VembDetermineSenderResults(Node);
        if (result == KEL_SUCCESS) {
            break;
        }
    }
    return result;
}

KEL_STATUS _VembGenericTestSender(VEMB_ADAPTER_NODE* Node, uint64_t Count, KEL_LINK_SETTINGS* LinkSettings,
                                  uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    VEMB_TXRX_PARAMETERS parameters{};
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelStartAdapter(handle);
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    Node->TestState = 3;
    uint8_t responder[6] = {};
    const KEL_STATUS found = _VembFindResponder(Node, responder, LinkSettings, stop);
    parameters.PacketsToSend = Count;
    parameters.PacketFormat = VEMB_FORMAT_SIGNATURE;
    parameters.PacketSize = ProbeFrameSize;
    if (found != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "_VembGenericTestSender: Responder Not Found\n");
        return found;
    }
    Node->TestState = 5;
    return _VembTransmitToResponder(Node, &parameters, responder, PayloadLength, Payload, stop);
}

KEL_STATUS _VembFindResponderAndRunLockStep(VEMB_ADAPTER_NODE* Node, uint64_t Count, KEL_LINK_SETTINGS* LinkSettings,
                                            uint16_t PayloadLength, const uint8_t* Payload, uint64_t PacketFormat,
                                            uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelStartAdapter(handle);
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    Node->TestState = 3;
    uint8_t responder[6] = {};
    if (_VembFindResponder(Node, responder, LinkSettings, Status) == KEL_SUCCESS) {
        Node->TestState = 4;
    }
    return _VembRunDefaultLockStepTest(Node, Count, PayloadLength, Payload, PacketFormat, responder, Status);
}

// ---- two adapters of one host ----

namespace {

constexpr char DualName[] = "_VembGenericTestDualAdapterSenderResponder";

bool RandomFrames(const VEMB_TXRX_PARAMETERS& P)
{
    return P.GenerateRandomPacketData != 0 || P.GenerateRandomPayloadData != 0 || P.GenerateRandomPacketSize != 0;
}

// One frame from the sender to the responder and back; 0 when it came back as sent.
KEL_STATUS DualAdapterFrame(VEMB_ADAPTER_NODE* A, VEMB_ADAPTER_NODE* B, VEMB_TXRX_PARAMETERS& P, uint8_t* Frame,
                            uint32_t Length, uint8_t* Echo, uint8_t* Back, uint32_t* Status)
{
    if (P.TxQueueNumber == VEMB_ALL_QUEUES_ROTATE) {
        _VembSelectNextQueues(A, &P, true);
    }
    KEL_STATUS status = _VembSendOnePacket(A, &P, KelGetCurrentTxQueue(A->AdapterHandle), Frame, Length, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "KelTransmitDataAndConfirm failed code %08x, %s\n", status, StatusText(status));
        return status;
    }
    if (P.RestrictToExpectedSource != 0) {
        std::memcpy(P.ExpectedSourceAddress, A->MacAddress, 6);
    }
    uint32_t length = VEMB_MAX_TEST_FRAME;
    status = _VembPollForAndReceivePacket(B, &P, KelGetCurrentRxQueue(B->AdapterHandle), Echo, &length, Status,
                                          nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Packet was sent but was not received by responder\n");
        return status;
    }
    if (P.SmartEchoDisabled == 0) {
        std::memcpy(Echo, Echo + 6, 6);
        std::memcpy(Echo + 6, B->MacAddress, 6);
    }
    const uint32_t queue = KelGetCurrentTxQueue(B->AdapterHandle);
    status = _VembSendOnePacket(B, &P, queue, Echo, length, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Responder was unable to transmit on queue %d failed code %08x, %s\n", queue, status,
                      StatusText(status));
        return status;
    }
    if (P.RestrictToExpectedSource != 0 && P.SmartEchoDisabled == 0) {
        std::memcpy(P.ExpectedSourceAddress, B->MacAddress, 6);
    }
    uint32_t backLength = VEMB_MAX_TEST_FRAME;
    status = _VembPollForAndReceivePacket(A, &P, KelGetCurrentRxQueue(A->AdapterHandle), Back, &backLength, Status,
                                          nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Packet was not received from the responder\n");
        return status;
    }
    if (P.VerifyReceiveData != 0 &&
        !_VembVerifyReceivedPacket(A, Back, backLength, Frame, Length, P.PacketVerifyPercentage)) {
        KelDebugPrint(MaskError, "Packet was received but failed verification (corrupted)\n");
        if (P.ContinueAfterVerifyError == 0) {
            return VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembGenericTestDualAdapterSenderResponder(VEMB_ADAPTER_NODE* Sender, VEMB_ADAPTER_NODE* Responder,
                                                      VEMB_TXRX_PARAMETERS* Parameters,
                                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadLength,
                                                      const uint8_t* Payload, uint32_t* Status)
{
    KelDebugPrint(MaskProgress, "Entering %s\n", DualName);
    KEL_STATUS status = KEL_INVALID_PARAMETER;
    if (Sender != nullptr && Responder != nullptr && Parameters != nullptr) {
        uint32_t local = 0;
        uint32_t* stop = Status != nullptr ? Status : &local;
        VEMB_TXRX_PARAMETERS& p = *Parameters;
        VEMB_ADAPTER_NODE* a = Sender;
        VEMB_ADAPTER_NODE* b = Responder;
        _VembStartAdapterForTest(a, Parameters, LinkSettings, 1);
        _VembStartAdapterForTest(b, Parameters, LinkSettings, 1);
        if (p.ClearStatsCounts != 0) {
            VembClearStatistics(a);
            VembClearStatistics(b);
        }
        _VembSelectNextQueues(a, Parameters, true);
        _VembSelectNextQueues(a, Parameters, false);
        a->TestState = 2;
        if (!_VembPollForValidLinkState(a, stop, 0, p.IgnoreLinkStatus) ||
            !_VembPollForValidLinkState(b, stop, 0, p.IgnoreLinkStatus)) {
            status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
            KelDebugPrint(MaskError,
                          "Test did not start because one of the adapters did not have link - returning 0x%x\n",
                          status);
        } else {
            Frame frame = AllocateFrame();
            Frame echo = AllocateFrame();
            Frame back = AllocateFrame();
            _VembDetermineAndRunTxRxCallback(a);
            const uint64_t sentAtStart = a->TestStatistics.PacketsSent;
            const uint64_t receivedAtStart = a->TestStatistics.PacketsReceived;
            a->TestState = 7;
            status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
            if (*stop != 1 && frame && echo && back) {
                status = KEL_SUCCESS;
                uint32_t length = 0;
                for (uint32_t index = 0;; index++) {
                    if (index == 0 || RandomFrames(p)) {
                        _VembSetIpSec(a, Parameters, index);
                        length = _VembBuildPacket(a, Parameters, b->MacAddress, PayloadLength, Payload, frame.get());
                    }
                    status = DualAdapterFrame(a, b, p, frame->Bytes, length, echo->Bytes, back->Bytes, stop);
                    if (status != KEL_SUCCESS) {
                        break;
                    }
                    const uint64_t received = a->TestStatistics.PacketsReceived - receivedAtStart;
                    const uint64_t sent = a->TestStatistics.PacketsSent - sentAtStart;
                    const bool receiveDone = !IsLimit(p.PacketsToReceive) || received >= p.PacketsToReceive;
                    if (*stop == 1 || (receiveDone && IsLimit(p.PacketsToSend) && sent >= p.PacketsToSend)) {
                        break;
                    }
                }
            }
        }
        KelStopAdapter(a->AdapterHandle);
        KelStopAdapter(b->AdapterHandle);
    }
    KelDebugPrint(MaskProgress, "%s returning 0x%08x!\n", DualName, status);
    return status;
}

bool _VembResetAndLinkBothAdapters(VEMB_ADAPTER_NODE* First, VEMB_ADAPTER_NODE* Second,
                                   KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status)
{
    constexpr uint32_t Tries = 3;
    if (First == nullptr || Second == nullptr) {
        return false;
    }
    for (uint32_t attempt = 0; attempt < Tries && !Stopped(Status); attempt++) {
        KelDebugPrint(MaskProgress, "Resetting both adapters\n");
        KelResetAdapter(First->AdapterHandle);
        KelResetAdapter(Second->AdapterHandle);
        KelResetLink(First->AdapterHandle, LinkSettings, nullptr);
        KelResetLink(Second->AdapterHandle, LinkSettings, nullptr);
        if (VembWaitForValidLink(First, Status, LinkTimeout) && VembWaitForValidLink(Second, Status, LinkTimeout)) {
            return true;
        }
        KelDebugPrint(MaskError, "Could not link at speed %d... resetting and retrying - previous link attempts %d\n",
                      LinkSettings != nullptr ? LinkSettings->AutoNegAdvertisedSpeedDuplex : 0, attempt);
    }
    return false;
}

namespace {

struct PeerSpeed {
    const char* Line;
    uint32_t Speed;  // capability bit and link-state speed code
    uint64_t Frames;
    uint32_t TestState;
};
constexpr PeerSpeed PeerSpeeds[] = {
    {"Link 10mbit entered for testing\n", 0x2, 500, 8},
    {"Link 100mbit entered for testing\n", 0x8, 5000, 9},
    {"Link 1 gbit entered for testing\n", 0x20, 15000, 10},
    {"Link 2.5 gbit entered for testing\n", 0x400, 15000, 11},
    {"Link 5 gbit entered for testing\n", 0x800, 15000, 12},
    {"Link 10 gbit entered for testing\n", 0x80, 15000, 13},
    {"Link 20 gbit entered for testing\n", 0x100, 15000, 14},
    {"Link 25 gbit entered for testing\n", 0x1000, 15000, 15},
    {"Link 40 gbit entered for testing\n", 0x200, 15000, 16},
    {"Link 50 gbit entered for testing\n", 0x2000, 15000, 17},
    {"Link 100 gbit entered for testing\n", 0x4000, 15000, 18},
    {"Link 200 gbit entered for testing\n", 0x8000, 15000, 0},
};
constexpr uint32_t PeerPasses = 5;
constexpr uint32_t PeerRetryWait = 2000;
constexpr uint64_t MacPavil = 0x30002;
constexpr uint32_t ExternalLoopback = 4;
constexpr KEL_STATUS TransmitTimedOut = 0xC86A2024;

bool Retried(KEL_STATUS Status)
{
    return Status == VEMB_STATUS_PACKET_NOT_RECEIVED || Status == VEMB_STATUS_ADAPTER_HAS_NO_LINK ||
           Status == TransmitTimedOut;
}

// The passes at one speed: the last dual-adapter result, or 0xC86A2008 without the link.
KEL_STATUS RunPeerSpeed(VEMB_ADAPTER_NODE* A, VEMB_ADAPTER_NODE* B, VEMB_TXRX_PARAMETERS& P,
                        KEL_LINK_SETTINGS& Settings, const PeerSpeed& Row, uint32_t* Stop)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t pass = 0; pass < PeerPasses && !Stopped(Stop); pass++) {
        A->TestState = Row.TestState;
        _VembResetAndLinkBothAdapters(A, B, &Settings, Stop);
        const bool valid = _VembCheckForValidLinkState(A);
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        if (KelGetLinkState(A->AdapterHandle, &state) != KEL_SUCCESS) {
            KelDebugPrint(MaskFailure, "Could not get link state.");
            status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
            continue;
        }
        if (!valid) {
            KelDebugPrint(MaskProgress, "Breaking out due to no link\n");
            status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
            continue;
        }
        if (state.LinkSpeedDuplex != Row.Speed) {
            KelDebugPrint(MaskProgress, "Link speed was not changed");
            status = VEMB_STATUS_ADAPTER_HAS_NO_LINK;
            continue;
        }
        if (pass > 0) {
            KelDelayMilliseconds(PeerRetryWait);
        }
        KelDebugPrint(MaskProgress, "Calling VembTestDualAdapterSenderResponder\n");
        A->TestState = 7;
        status = VembTestDualAdapterSenderResponder(A, B, P, nullptr, 0, nullptr, Stop);
        if (Retried(status)) {
            KelDebugPrint(MaskProgress, "Error: %s on pass %d. Retrying....\n", StatusText(status), pass);
            continue;
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskProgress, "Error: %s on pass %d. breaking and ending test...\n", StatusText(status),
                          pass);
        }
        break;
    }
    return status;
}

}  // namespace

KEL_STATUS _VembGenericTestPeerSenderResponder(VEMB_ADAPTER_NODE* First, VEMB_ADAPTER_NODE* Second,
                                               VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status)
{
    KelDebugPrint(MaskProgress, "Entering %s\n", "_VembGenericTestPeerSenderResponder");
    KelDebugPrint(MaskProgress, "Entering peer sender responder test. Pass = %d\n", 0);
    if (First == nullptr || Second == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    settings.AutoNegEnabled = 1;
    settings.AutoNegAdvertisedFlowControl = 0;
    settings.ForcedSpeedDuplex = 0;
    const KEL_DEVICE_LOCATION& a = First->Location;
    const KEL_DEVICE_LOCATION& b = Second->Location;
    const bool sameDevice =
        a.Bus == b.Bus && (a.DeviceFunction & 0x1F) == (b.DeviceFunction & 0x1F) && a.Segment == b.Segment;
    settings.LoopbackMode = sameDevice && KelGetMacType(First->AdapterHandle) == MacPavil ? ExternalLoopback : 0;
    uint32_t firstSpeeds = 0;
    uint32_t secondSpeeds = 0;
    KEL_STATUS status = KelGetLinkCapabilities(First->AdapterHandle, &firstSpeeds);
    if (status == KEL_SUCCESS) {
        status = KelGetLinkCapabilities(Second->AdapterHandle, &secondSpeeds);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "Get Link Capabilities failed - %s.\n", StatusText(status));
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    KelDebugPrint(MaskProgress, "Link Capabilities: 0x%08x, 0x%08x\n", firstSpeeds, secondSpeeds);
    const uint32_t common = firstSpeeds & secondSpeeds;
    for (const PeerSpeed& row : PeerSpeeds) {
        if ((common & row.Speed) != 0) {
            KelDebugPrint(MaskProgress, "%s", row.Line);
        }
    }
    Parameters->DontResetAdapter = 1;
    Parameters->DontStartAdapter = 1;
    Parameters->ClearStatsCounts = 1;
    bool tested = false;
    status = KEL_SUCCESS;
    for (uint32_t index = 0; index < std::size(PeerSpeeds); index++) {
        if (*stop == 1) {
            KelDebugPrint(MaskProgress, "Breaking due to user hitting escape - pass %d\n", index);
            break;
        }
        const PeerSpeed& row = PeerSpeeds[index];
        if ((common & row.Speed) == 0) {
            continue;
        }
        tested = true;
        Parameters->PacketsToSend = row.Frames;
        settings.AutoNegAdvertisedSpeedDuplex = row.Speed;
        KelDebugPrint(MaskProgress, "Linking at speed %d (0=10, 1=100, 2=1gb, 3=10gb)\n", index);
        status = RunPeerSpeed(First, Second, *Parameters, settings, row, stop);
        KelDebugPrint(MaskProgress, "Pass %d of VembTestDualAdapterSenderResponder returned code 0x%08x %s\n", index,
                      status, StatusText(status));
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (!tested) {
        KelDebugPrint(MaskProgress,
                      "The test was unable to run. No link speeds were in common on the two adapters.\n");
        return VEMB_STATUS_NO_COMMON_SPEED;
    }
    return status;
}
