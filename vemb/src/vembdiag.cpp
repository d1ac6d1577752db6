// The generic diagnostic engines: the checks every receiving engine uses (acceptance,
// byte comparison with the bad-frame capture, payload CRC, VLAN tag), the one transmit
// path with its queue rotation and per-frame options, and the lock-step engines.
#include "vemb/src/vembdiag.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/strings.h"
#include "vemb/src/vembengine_i.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace {

using namespace vembengine;

constexpr uint32_t MaskVlan = 0x100020;
constexpr uint32_t PollStep = 5;  // microseconds between receive-resource polls
constexpr uint64_t LastSignatureFormat = 0xFF01FFFF;
constexpr uint32_t OffloadIpsec = 0x8000;
constexpr uint32_t OffloadSegmentation = 0x2000;
constexpr uint64_t IpsecFormat = 0xFF210000;
constexpr uint32_t MaxVlanId = 4095;
constexpr uint64_t MacJarko = 70;
constexpr uint64_t MacJarli = 71;
constexpr uint32_t LengthQuantum = 128;
constexpr uint32_t MissingTolerance = 10;

// ---- the bad-frame capture in the node's work area ----

void StoreCapture(VEMB_ADAPTER_NODE* Node, const uint8_t* First, const uint8_t* Second, uint32_t Offset,
                  uint32_t Length)
{
    uint8_t* area = Node->TestWorkArea;
    const uint32_t copied = std::min(Length, VEMB_MAX_TEST_FRAME);
    std::memset(area + offsetof(VEMB_BAD_FRAME_CAPTURE, Received), 0, 2 * VEMB_MAX_TEST_FRAME);
    std::memcpy(area + offsetof(VEMB_BAD_FRAME_CAPTURE, BadOffset), &Offset, sizeof(Offset));
    std::memcpy(area + offsetof(VEMB_BAD_FRAME_CAPTURE, ComparedLength), &Length, sizeof(Length));
    area[offsetof(VEMB_BAD_FRAME_CAPTURE, Stored)] = 1;
    KelDebugPrint(MaskError, "Corrupted packet stored. Bad offset %d\n", Offset);
    std::memcpy(area + offsetof(VEMB_BAD_FRAME_CAPTURE, Received), First, copied);
    std::memcpy(area + offsetof(VEMB_BAD_FRAME_CAPTURE, Sent), Second, copied);
    KelDebugPrint(MaskError, "Compare size %d\n", Length);
}

// Compares from Start every Step-th byte below the shorter length, and counts and captures.
bool Compare(VEMB_ADAPTER_NODE* Node, const uint8_t* First, uint32_t FirstLength, const uint8_t* Second,
             uint32_t SecondLength, uint32_t Start, uint32_t Step)
{
    if (Node == nullptr || First == nullptr || Second == nullptr) {
        return false;
    }
    const uint32_t length = std::min(FirstLength, SecondLength);
    uint32_t at = Start;
    // A check of every byte compares the frames as one block first; the walk below then
    // finds the byte that differs, and checks the sampled bytes of a partial check.
    if (Step == 1 && at < length && std::memcmp(First + at, Second + at, length - at) == 0) {
        at = length;
    }
    for (; at < length; at += Step) {
        if (First[at] != Second[at]) {
            KelDebugPrint(MaskError, "Packet fails check\n");
            Node->TestStatistics.VerificationErrors++;
            StoreCapture(Node, First, Second, at, length);
            return false;
        }
    }
    Node->TestStatistics.VerificationSuccess++;
    Node->TestWorkArea[offsetof(VEMB_BAD_FRAME_CAPTURE, Stored)] = 0;
    return true;
}

uint32_t VerifyStep(uint32_t Percentage) { return Percentage >= 1 && Percentage <= 100 ? 100 / Percentage : 1; }

void LogAddress(const char* Format, const uint8_t* First, const uint8_t* Second)
{
    KelDebugPrint(MaskProgress, Format, First[0], First[1], First[2], First[3], First[4], First[5], Second[0],
                  Second[1], Second[2], Second[3], Second[4], Second[5]);
}

}  // namespace

// ---- received frames ----

VEMB_QUEUE_CONTEXT* _VembQueueContext(VEMB_ADAPTER_NODE* Node, uint32_t Queue)
{
    if (Node == nullptr || Node->PerQueueThreadData == nullptr || Queue >= Node->PerQueueThreadCount) {
        return nullptr;
    }
    return &Node->PerQueueThreadData[Queue];
}

uint32_t _VembPollForRxResources(VEMB_ADAPTER_NODE* Node, uint32_t Queue, uint32_t Timeout)
{
    if (Node == nullptr || Timeout == 0) {
        return 0;
    }
    const uint64_t polls = uint64_t{Timeout} * 1000 / PollStep;
    uint32_t count = 0;
    for (uint64_t poll = 0; poll < polls; poll++) {
        count = 0;
        KelGetReceiveResourceCountOnQueue(Node->AdapterHandle, Queue, &count);
        if (count != 0) {
            return count;
        }
        if (Queue == 0) {
            _VembDetermineAndRunTxRxCallback(Node);
        }
        KelDelayMicroseconds(PollStep);
    }
    return count;
}

bool _VembIsPacketForThisAdapter(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, const VEMB_TXRX_PARAMETERS* Parameters,
                                 uint32_t Queue)
{
    if (Node == nullptr || Frame == nullptr || Parameters == nullptr) {
        return false;
    }
    bool mine = std::memcmp(Frame, Node->MacAddress, 6) == 0;
    const VEMB_QUEUE_CONTEXT* context = _VembQueueContext(Node, Queue);
    if (!mine && context != nullptr) {
        mine = std::memcmp(Frame, context->ExpectedMac, 6) == 0;
    }
    if (!mine && Parameters->AcceptBroadcastPackets != 0) {
        mine = std::memcmp(Frame, Broadcast, 6) == 0;
        if (!mine) {
            KelDebugPrint(MaskProgress, "Allow broadcast is true, packet is not broadcast.\n");
        }
    }
    if (!mine) {
        mine = KelIsReceiveAddressPresent(Node->AdapterHandle, Frame, Queue);
    }
    if (!mine) {
        LogAddress("Dest Address: 0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x Source Address: "
                   "0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x\n",
                   Frame, Frame + 6);
        const uint8_t* mac = Node->MacAddress;
        KelDebugPrint(MaskProgress, "Expected    Packet header: 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x\n", mac[0],
                      mac[1], mac[2], mac[3], mac[4], mac[5]);
        return false;
    }
    if (Parameters->RestrictToExpectedSource == 0) {
        return true;
    }
    static constexpr uint8_t Zero[6] = {};
    const uint8_t* expected = Parameters->ExpectedSourceAddress;
    if (std::memcmp(expected, Zero, 6) == 0 || std::memcmp(expected, Frame + 6, 6) == 0) {
        return true;
    }
    KelDebugPrint(MaskProgress, "Packet rejected because from an unknown source\n");
    LogAddress("Source Address: 0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x Expected Address: "
               "0x%02x-0x%02x-0x%02x-0x%02x-0x%02x-0x%02x\n",
               Frame + 6, expected);
    return false;
}

bool _VembIsPacketForThisAdapterOnQueue0(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame,
                                         const VEMB_TXRX_PARAMETERS* Parameters)
{
    return _VembIsPacketForThisAdapter(Node, Frame, Parameters, 0);
}

KEL_STATUS _VembPollForAndReceivePacket(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                                        uint32_t Queue, uint8_t* Buffer, uint32_t* Length, uint32_t*,
                                        uint32_t* ReceiveStatus)
{
    if (Node == nullptr || Parameters == nullptr || Buffer == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (_VembPollForRxResources(Node, Queue, VEMB_RECEIVE_TIMEOUT) == 0) {
        KelDebugPrint(MaskError, "_VembPollForAndReceivePacket on Queue %X: RxResources = 0, receive timed out\n",
                      Queue);
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    const uint32_t room = *Length;
    bool foreign = false;
    KEL_STATUS failure = VEMB_STATUS_PACKET_NOT_RECEIVED;
    for (;;) {
        uint32_t waiting = 0;
        KelGetReceiveResourceCountOnQueue(handle, Queue, &waiting);
        if (waiting == 0) {
            return foreign ? VEMB_STATUS_PACKET_FAILED_VALIDATION : failure;
        }
        std::memset(Buffer, 0, room);
        uint32_t size = room;
        uint32_t flags = 0;
        KEL_STATUS status = KelReceiveDataOnQueue(handle, Queue, Buffer, &size, &flags);
        if (status == KEL_STATUS_RESOURCE_UNAVAILABLE) {
            KelDelayMicroseconds(1);
            size = room;
            status = KelReceiveDataOnQueue(handle, Queue, Buffer, &size, &flags);
        }
        if (ReceiveStatus != nullptr) {
            *ReceiveStatus = flags;
        }
        if (status != KEL_SUCCESS) {
            return VEMB_STATUS_PACKET_NOT_RECEIVED;
        }
        if (!_VembIsPacketForThisAdapter(Node, Buffer, Parameters, Queue)) {
            KelDebugPrint(MaskProgress, "Packet is not destined for me or header is corrupted.  Queue = %X\n", Queue);
            KelDebugPrint(MaskProgress, "Dest: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", Buffer[0], Buffer[1],
                          Buffer[2], Buffer[3], Buffer[4], Buffer[5]);
            if (const VEMB_QUEUE_CONTEXT* context = _VembQueueContext(Node, Queue); context != nullptr) {
                const uint8_t* e = context->ExpectedMac;
                KelDebugPrint(MaskProgress, "Expected: %2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x\n", e[0], e[1], e[2], e[3],
                              e[4], e[5]);
            }
            foreign = true;
            continue;
        }
        if (VEMB_QUEUE_CONTEXT* context = _VembQueueContext(Node, Queue); context != nullptr) {
            context->Received++;
        } else {
            Node->TestStatistics.PacketsReceived++;
        }
        *Length = std::min(size, room);
        return KEL_SUCCESS;
    }
}

bool _VembVerifyReceivedPacket(VEMB_ADAPTER_NODE* Node, const uint8_t* Received, uint32_t ReceivedLength,
                               const uint8_t* Sent, uint32_t SentLength, uint32_t Percentage)
{
    return Compare(Node, Received, ReceivedLength, Sent, SentLength, VEMB_VERIFY_START, VerifyStep(Percentage));
}

bool _VembVerifyWholePacket(VEMB_ADAPTER_NODE* Node, const uint8_t* Received, uint32_t ReceivedLength,
                            const uint8_t* Sent, uint32_t SentLength, uint32_t Percentage)
{
    return Compare(Node, Received, ReceivedLength, Sent, SentLength, 0, VerifyStep(Percentage));
}

bool _VembCompareBuffers(VEMB_ADAPTER_NODE* Node, const uint8_t* First, uint32_t FirstLength, const uint8_t* Second,
                         uint32_t SecondLength, uint32_t Start)
{
    return Compare(Node, First, FirstLength, Second, SecondLength, Start, 1);
}

bool _VembVerifyReceivedPacketFully(VEMB_ADAPTER_NODE* Node, const uint8_t* Received, uint32_t ReceivedLength,
                                    const uint8_t* Sent, uint32_t SentLength)
{
    return _VembVerifyReceivedPacket(Node, Received, ReceivedLength, Sent, SentLength, 100);
}

bool _VembCheckPacketDataCrc(VEMB_ADAPTER_NODE* Node, uint64_t PacketFormat, const uint8_t* Frame, uint32_t Length)
{
    if (Node == nullptr || Frame == nullptr) {
        return false;
    }
    if (PacketFormat <= LastSignatureFormat) {
        return true;
    }
    bool good = false;
    if (Length >= VEMB_TEST_FRAME_HEADER_LENGTH) {
        static constexpr uint8_t Zero[4] = {};
        const uint32_t* table = VembCrc32Table.data();
        uint32_t crc = _VembCrcUpdate(table, 0xFFFFFFFF, Frame, VEMB_TEST_FRAME_CRC_OFFSET);
        crc = _VembCrcUpdate(table, crc, Zero, sizeof(Zero));
        crc = ~_VembCrcUpdate(table, crc, Frame + VEMB_TEST_FRAME_HEADER_LENGTH, Length - VEMB_TEST_FRAME_HEADER_LENGTH);
        const uint8_t* field = Frame + VEMB_TEST_FRAME_CRC_OFFSET;
        const uint32_t stored = uint32_t{field[0]} << 24 | uint32_t{field[1]} << 16 | uint32_t{field[2]} << 8 | field[3];
        good = crc == stored;
    }
    (good ? Node->TestStatistics.CrcGood : Node->TestStatistics.CrcErrors)++;
    return good;
}

bool _VembIsTestFrame(const uint8_t* Frame)
{
    static constexpr uint8_t Zero[4] = {};
    return Frame != nullptr && std::memcmp(Frame + 14, Zero, sizeof(Zero)) == 0 &&
           std::memcmp(Frame + VEMB_TEST_FRAME_SIGNATURE_OFFSET, VembTestFrameSignature,
                       sizeof(VembTestFrameSignature) - 1) == 0;
}

bool _VembCheckAndCountReceivedPacket(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                                      const uint8_t* Frame, uint32_t Length, const uint8_t* Sent, uint32_t SentLength)
{
    if (Node == nullptr || Parameters == nullptr || Frame == nullptr) {
        return false;
    }
    Node->TestStatistics.PacketsReceived++;
    bool good = true;
    if (Parameters->VerifyReceiveData != 0 && Sent != nullptr) {
        good = _VembVerifyReceivedPacketFully(Node, Frame, Length, Sent, SentLength);
        if (good && Parameters->VerifyPacketDataCrc != 0) {
            good = _VembCheckPacketDataCrc(Node, Parameters->PacketFormat, Frame, Length);
        }
    } else if (Parameters->VerifyPacketDataCrc != 0) {
        good = _VembCheckPacketDataCrc(Node, Parameters->PacketFormat, Frame, Length);
    }
    (good ? Node->TestStatistics.GoodPacketsReceived : Node->TestStatistics.BadPacketsReceived)++;
    return good;
}

KEL_STATUS _VembCheckVlanTag(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint32_t TransmitFlags,
                             uint32_t ReceiveStatus, uint32_t VlanId, KEL_STATUS Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool stripping = Parameters->VlanStrippingEnabled != 0;
    if (Parameters->VlanFilteringEnabled != 0) {
        const bool enabled = KelIsVlanFilterEnabled(Node->AdapterHandle, VlanId);
        if (Status != KEL_SUCCESS) {
            if (Status == VEMB_STATUS_PACKET_NOT_RECEIVED && !enabled) {
                return KEL_SUCCESS;
            }
            if (!(stripping && enabled)) {
                return Status;
            }
        } else {
            if (!enabled) {
                KelDebugPrint(MaskProgress, "Received VLAN packet with disabled VLAN ID\n");
                return VEMB_STATUS_VLAN_VALIDATION_FAILED;
            }
            if (!stripping) {
                return KEL_SUCCESS;
            }
        }
    } else if (!stripping) {
        return Status;
    }
    const uint32_t sent = TransmitFlags >> 16;
    const uint32_t stripped = ReceiveStatus >> 16;
    if (sent == stripped) {
        KelDebugPrint(MaskVlan, "Received packet and stripped VLAN tag: 0x%04X\n", stripped);
        return Status;
    }
    KelDebugPrint(MaskVlan, "Error in expected VLAN tag in received packet.  Expected = 0x%04X, Received = 0x%04X\n",
                  sent, stripped);
    return VEMB_STATUS_VLAN_VALIDATION_FAILED;
}

// ---- the transmit path ----

VEMB_QUEUE_ROTATION& _VembQueueRotation()
{
    static VEMB_QUEUE_ROTATION rotation{};
    return rotation;
}

namespace {

// Two MAC generations at revision 0 send lengths in whole steps of 128 bytes.
uint32_t RoundLength(KEL_ADAPTER_HANDLE Handle, uint32_t Length)
{
    const uint64_t mac = KelGetMacType(Handle);
    if ((mac != MacJarko && mac != MacJarli) || Handle->RevisionID != 0) {
        return Length;
    }
    return Length < LengthQuantum ? LengthQuantum : Length / LengthQuantum * LengthQuantum;
}

bool IsZero(const uint8_t* Bytes, uint32_t Length)
{
    return std::all_of(Bytes, Bytes + Length, [](uint8_t Byte) { return Byte == 0; });
}

}  // namespace

KEL_STATUS _VembSendOnePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Queue,
                              const uint8_t* Frame, uint32_t Length, const uint32_t* Flags)
{
    if (Node == nullptr || Parameters == nullptr || Frame == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t flags = Flags != nullptr ? *Flags : VEMB_TX_FLAG_LAST;
    uint32_t length = RoundLength(handle, Length);
    KEL_STATUS status = KEL_SUCCESS;
    const bool confirm = Parameters->ConfirmEveryTransmit != 0;
    uint8_t* data = Parameters->TxDataDescriptor;
    if (Parameters->UseTxDescriptors != 0 && !IsZero(Parameters->TxContextDescriptor, 16)) {
        KelTransmitDescriptorOnQueue(handle, Queue, Parameters->TxContextDescriptor);
    }
    if (Parameters->UseTxDescriptors != 0 && !IsZero(data + 8, 8)) {
        uint16_t described = 0;
        std::memcpy(&described, data + 8, sizeof(described));
        if (described != 0) {
            length = RoundLength(handle, described);
            described = static_cast<uint16_t>(length);
            std::memcpy(data + 8, &described, sizeof(described));
        }
        status = confirm ? KelTransmitDataAndDescriptorAndConfirmOnQueue(handle, Queue, Frame, length,
                                                                          VEMB_CONFIRM_TIMEOUT, &flags, data)
                         : KelTransmitDataAndDescriptorOnQueue(handle, Queue, Frame, length, &flags, data);
    } else {
        status = confirm ? KelTransmitDataAndConfirmOnQueue(handle, Queue, Frame, length, VEMB_CONFIRM_TIMEOUT, &flags)
                         : KelTransmitDataOnQueue(handle, Queue, Frame, length, &flags);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    _VembCountTransmittedPacketOnQueue(Node, Parameters, Queue);
    if (Node->PerQueueThreadData != nullptr) {
        _VembSelectNextQueues(Node, Parameters, true);
    }
    if (Parameters->TxPacketPacingDisabled == 0) {
        const uint32_t pacing = Parameters->PacketPacingMicrosecondValue;
        KelDelayMicroseconds(pacing != 0 ? pacing : VEMB_DEFAULT_PACING);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembCountTransmittedPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters)
{
    return _VembCountTransmittedPacketOnQueue(Node, Parameters, 0);
}

KEL_STATUS _VembCountTransmittedPacketOnQueue(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                              uint32_t Queue)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto slot = Node->FamilyFunctions.VembFuncUpdatePacketsSent;
    if (Parameters->UseVembHardwareStats != 0 && slot != nullptr) {
        const KEL_STATUS status = slot(Node, Parameters);
        if (status != KEL_STATUS_NOT_IMPLEMENTED) {
            return status;
        }
    }
    // A frame counts for the queue it went on, so that each queue's thread sees its own.
    if (VEMB_QUEUE_CONTEXT* context = _VembQueueContext(Node, Queue); context != nullptr) {
        context->Sent++;
    } else if (Node->PerQueueThreadData != nullptr && Node->PerQueueThreadCount != 0) {
        Node->PerQueueThreadData[0].Sent++;
    }
    Node->TestStatistics.PacketsSent++;
    return KEL_SUCCESS;
}

void _VembSelectNextQueues(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, bool Transmit)
{
    if (Node == nullptr || Parameters == nullptr) {
        return;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_QUEUE_ROTATION& rotation = _VembQueueRotation();
    if (Transmit) {
        if (Parameters->TxQueueNumber == VEMB_ALL_QUEUES_ROTATE) {
            const uint32_t queues = KelGetTxQueueCount(handle);
            rotation.Transmit = rotation.Transmit + 1 < queues ? rotation.Transmit + 1 : 0;
            KelSetCurrentTxQueue(handle, rotation.Transmit);
        } else if (KelGetCurrentTxQueue(handle) != Parameters->TxQueueNumber) {
            KelSetCurrentTxQueue(handle, Parameters->TxQueueNumber);
        }
        return;
    }
    const uint32_t queues = KelGetRxQueueCount(handle);
    if (Parameters->RxQueueNumber == VEMB_ALL_QUEUES_ROTATE) {
        if (queues == 0) {
            return;  // the current queue stays
        }
        // The index is shared with nodes of more queues: one past this node's last queue
        // starts the rotation again at queue 0, which may try every queue.
        const bool past = rotation.Receive >= queues;
        if (past) {
            rotation.Receive = queues - 1;  // the advance below wraps it to 0
        }
        const uint32_t tries = past ? queues : queues - rotation.Receive;
        for (uint32_t attempt = 0; attempt < tries; attempt++) {
            rotation.Receive = rotation.Receive + 1 < queues ? rotation.Receive + 1 : 0;
            if (KelIsQueueEnabled(handle, rotation.Receive, false)) {
                KelSetCurrentRxQueue(handle, rotation.Receive);
                break;
            }
        }
        return;
    }
    KelSetCurrentRxQueue(handle, Parameters->RxQueueNumber);
}

KEL_STATUS _VembSetNextVlanTag(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Flags,
                               uint32_t* VlanId)
{
    if (Node == nullptr || Parameters == nullptr || Flags == nullptr || VlanId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto next = [](uint32_t Id) { return Id < MaxVlanId ? Id + 1 : 0; };
    uint32_t id = *VlanId;
    if (Parameters->VlanFilteringEnabled != 0) {
        bool found = false;
        for (uint32_t attempt = 0; attempt <= MaxVlanId && !found; attempt++) {
            id = next(id);
            found = KelIsVlanFilterEnabled(Node->AdapterHandle, id);
        }
        if (!found) {
            id = 0;
        }
    } else if (Parameters->VlanStrippingEnabled != 0) {
        id = next(id);
    } else {
        return KEL_SUCCESS;
    }
    *VlanId = id;
    *Flags = (*Flags & 0xFFFF) | VEMB_TX_FLAG_VLAN | id << 16;
    return KEL_SUCCESS;
}

KEL_STATUS _VembSetIpSec(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t FrameIndex)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if ((KelGetOffloadMode(handle) & OffloadIpsec) == 0) {
        return KEL_SUCCESS;
    }
    const uint32_t associations = KelGetIpSecSaCount(handle);
    if (associations != 0) {
        KelDebugPrint(MaskProgress, "IPsec security associations in use: %u\n", associations);
        KEL_IPSEC_SA association{};
        const uint32_t chosen = FrameIndex % associations;
        KelSelectIpSecSa(handle, chosen, &association);
        KelDebugPrint(MaskProgress, "Using IPsec security association %u\n", chosen);
    }
    if ((static_cast<uint32_t>(Parameters->EnableOffloads) & OffloadIpsec) != 0) {
        Parameters->PacketFormat = IpsecFormat + (Parameters->PacketFormat & 0xFFFF);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembSetupRxQueuesForTest(VEMB_ADAPTER_NODE* Node, const uint8_t* BaseMac, uint32_t Count, uint8_t Enable)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (Enable == 0) {
        KelFreeReceiveResources(handle);
        KelSetCurrentTxQueue(handle, 0);
        KelSetCurrentRxQueue(handle, 0);
        return KelEnableMultipleReceiveQueues(handle, false);
    }
    if (KelGetReceiveAddressCount(handle) >= Count) {
        uint8_t base[6] = {};
        if (BaseMac != nullptr) {
            std::memcpy(base, BaseMac, sizeof(base));
        } else {
            KelReadAdapterMacAddress(handle, base);
        }
        for (uint32_t entry = 1; entry < Count; entry++) {
            uint8_t address[6] = {};
            if (KelDeriveMacAddress(base, entry, address) == KEL_SUCCESS) {
                KelSetReceiveAddress(handle, address, entry);
            }
        }
    }
    KelSetTxDescriptorType(handle, 0);
    KelSetRxDescriptorType(handle, 1);
    uint32_t pools = 0;
    uint32_t queuesPerPool = 0;
    uint8_t stepping = 0;
    KelGetQueuePoolLayout(handle, &pools, &queuesPerPool, &stepping);
    for (uint32_t pool = 0; pool < std::min(Count, pools); pool++) {
        const uint32_t queue = stepping != 0 ? pool * queuesPerPool : pool;
        const KEL_STATUS status = KelSetCurrentRxQueue(handle, queue);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskEntry, "KelSetCurrentRxQueue failed with status %X %s\n", status, StatusText(status));
        }
    }
    return KelEnableMultipleReceiveQueues(handle, true);
}

uint32_t _VembGetThreadCount(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters)
{
    if (Node == nullptr || Parameters == nullptr || Parameters->EnableThreadedTxrx == 0 || Parameters->Threads <= 1) {
        return 1;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    return std::min({Parameters->Threads, KelGetRxQueueCount(handle), KelGetTxQueueCount(handle),
                     KelGetProcessorCount()});
}

// ---- lock-step engines ----

namespace {

// What one run of a lock-step engine keeps between frames.
struct LockStepRun {
    VEMB_ADAPTER_NODE* Node;
    VEMB_TXRX_PARAMETERS* Parameters;
    uint32_t* Status;
    Frame Transmit;
    Frame Receive;
    uint32_t TransmitLength = 0;
    uint32_t Flags = VEMB_TX_FLAG_LAST;
    uint32_t VlanId = 0;
    uint32_t FrameIndex = 0;
    bool ReceiveDone = false;
    bool TransmitDone = false;
    uint64_t SentAtStart = 0;
    // The frames this run handed to the adapter: the count ends a run even when the
    // hardware's transmit counter, which PacketsSent may follow, never moves.
    uint64_t Handed = 0;

    bool Stopped() const { return *Status == 1; }
    bool RandomFrames() const
    {
        return Parameters->GenerateRandomPacketData != 0 || Parameters->GenerateRandomPayloadData != 0 ||
               Parameters->GenerateRandomPacketSize != 0;
    }
};

// The end-of-frame checks; true when the test ends with the frame's status.
bool EndOfFrame(LockStepRun& Run, KEL_STATUS FrameStatus, bool SinceStart)
{
    VEMB_TXRX_PARAMETERS& p = *Run.Parameters;
    VEMB_TEST_STATISTICS& statistics = Run.Node->TestStatistics;
    if (FrameStatus == VEMB_STATUS_PACKET_FAILED_VALIDATION || FrameStatus == VEMB_STATUS_VLAN_VALIDATION_FAILED) {
        KelDebugPrint(MaskProgress, "Breaking due to corrupted packet\n");
        if (p.ContinueAfterVerifyError == 0) {
            return true;
        }
    }
    const uint64_t sent = std::max(statistics.PacketsSent - (SinceStart ? Run.SentAtStart : 0), Run.Handed);
    const bool sendLimit = IsLimit(p.PacketsToSend);
    if (IsLimit(p.PacketsToReceive) && !Run.ReceiveDone) {
        if (statistics.PacketsReceived < p.PacketsToReceive) {
            Run.TransmitDone = Run.TransmitDone || (sendLimit && sent >= p.PacketsToSend);
            return Run.Stopped();
        }
        KelDebugPrint(MaskProgress, "RxDone - PacketsSent = %llu / %llu\n", Count(statistics.PacketsReceived),
                      Count(p.PacketsToReceive));
        Run.ReceiveDone = true;
    }
    if (sendLimit) {
        Run.TransmitDone = Run.TransmitDone || sent >= p.PacketsToSend;
        if (Run.ReceiveDone && Run.TransmitDone) {
            return true;
        }
    }
    return Run.Stopped();
}

void LogStrayFrame(LockStepRun& Run, KEL_STATUS Status)
{
    const bool mine = _VembIsPacketForThisAdapter(Run.Node, Run.Receive->Bytes, Run.Parameters,
                                                  KelGetCurrentRxQueue(Run.Node->AdapterHandle));
    KelDebugPrint(MaskError, "Corrupted packet #%llu or it wasnt ours we sent, MyPacket = %s\n",
                  Count(Run.Node->TestStatistics.PacketsReceived), mine ? "True" : "False");
    KelDebugPrint(MaskProgress, "The packet may have arrived from an external source.\n");
    KelDebugPrint(MaskProgress, "We'll attempt to receive again to see if other packets are pending.\n");
    KelDebugPrint(MaskProgress, "Status = %x.\n", Status);
}

void LogFinish(const char* Name, VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, KEL_STATUS Status)
{
    const VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    KelDebugPrint(MaskProgress, "%s Finish stats:\n", Name);
    KelDebugPrint(MaskProgress, "   PacketsSent: %llu\n", Count(statistics.PacketsSent));
    KelDebugPrint(MaskProgress, "   PacketsReceived: %llu\n", Count(statistics.PacketsReceived));
    KelDebugPrint(MaskProgress, "   PacketsToSend: %llu\n", Count(Parameters->PacketsToSend));
    KelDebugPrint(MaskProgress, "   Verification Success: %llu\n", Count(statistics.VerificationSuccess));
    KelDebugPrint(MaskProgress, "   Verification Errors: %llu\n", Count(statistics.VerificationErrors));
    KelDebugPrint(MaskProgress, "   Returning code 0x%08x - %s\n", Status, StatusText(Status));
}

// The main engine's receive rules for the frame just sent: its status, *Missing when it
// did not come back at all.
KEL_STATUS ReceiveLockStepFrame(LockStepRun& Run, bool* Missing)
{
    VEMB_ADAPTER_NODE* node = Run.Node;
    const VEMB_TXRX_PARAMETERS& p = *Run.Parameters;
    const uint32_t queue = KelGetCurrentRxQueue(node->AdapterHandle);
    std::memset(Run.Receive->Bytes, 0, sizeof(Run.Receive->Bytes));
    for (uint32_t attempt = 0; attempt < VEMB_RECEIVE_ATTEMPTS; attempt++) {
        uint32_t length = sizeof(Run.Receive->Bytes);
        uint32_t word = 0;
        KEL_STATUS status =
            _VembPollForAndReceivePacket(node, Run.Parameters, queue, Run.Receive->Bytes, &length, Run.Status, &word);
        if (status == KEL_SUCCESS) {
            status = _VembCheckVlanTag(node, Run.Parameters, Run.Flags, word, Run.VlanId, status);
        }
        if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskProgress, "RxResources = 0, timed out retry %d of %d\n", attempt, VEMB_RECEIVE_ATTEMPTS);
            if (attempt == 0) {
                KelDebugPrint(MaskError,
                              "Expected packet is not received. No data corruption occurred, but packet is missing\n");
                KelDebugPrint(MaskError, "Expected packet not received, total rx packets so far: %llu\n",
                              Count(node->TestStatistics.PacketsReceived));
                *Missing = true;
                return status;
            }
            // Only frames that were not ours came before.
            KelDebugPrint(MaskProgress, "Incrementing packet validation error count\n");
            node->TestStatistics.VerificationErrors++;
            return VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
        const bool retriesLeft = attempt + 1 < VEMB_RECEIVE_ATTEMPTS;
        if (p.StopOnDescWbError != 0 && (word & VEMB_RX_STATUS_CRC_ERROR) != 0) {
            KelDebugPrint(MaskError, "Descriptor write-back shows a CRC error! Stopping the loop\n");
            LogStrayFrame(Run, status);
            if (status == KEL_SUCCESS && retriesLeft) {
                continue;
            }
            return status;
        }
        if (p.VerifyReceiveData == 0) {
            return status;
        }
        if (_VembVerifyReceivedPacket(node, Run.Receive->Bytes, length, Run.Transmit->Bytes, Run.TransmitLength,
                                      p.PacketVerifyPercentage)) {
            return status;
        }
        // Perhaps a frame from elsewhere: received again, and counted only if ours never comes.
        node->TestStatistics.VerificationErrors--;
        LogStrayFrame(Run, status);
        if ((status == KEL_SUCCESS || status == VEMB_STATUS_PACKET_FAILED_VALIDATION) && retriesLeft) {
            continue;
        }
        break;
    }
    // Every attempt brought a frame that differs from the one sent.
    node->TestStatistics.VerificationErrors++;
    return VEMB_STATUS_PACKET_FAILED_VALIDATION;
}

// The checks and set-up every lock-step engine shares: link, test state, buffers.
KEL_STATUS StartLockStep(LockStepRun& Run, const char* Name)
{
    if (!_VembPollForValidLinkState(Run.Node, Run.Status, 0, Run.Parameters->IgnoreLinkStatus)) {
        KelDebugPrint(MaskError, "Quitting because no valid link or loopback state.\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    _VembDetermineAndRunTxRxCallback(Run.Node);
    Run.Node->TestState = 7;
    Run.Transmit = AllocateFrame();
    Run.Receive = AllocateFrame();
    Run.SentAtStart = Run.Node->TestStatistics.PacketsSent;
    Run.ReceiveDone = !IsLimit(Run.Parameters->PacketsToReceive);
    if (Run.Stopped() || !Run.Transmit || !Run.Receive) {
        LogFinish(Name, Run.Node, Run.Parameters, VEMB_STATUS_PACKET_NOT_RECEIVED);
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    return KEL_SUCCESS;
}

void Pace(const VEMB_TXRX_PARAMETERS& Parameters)
{
    if (Parameters.TxPacketPacingDisabled == 0) {
        const uint32_t pacing = Parameters.PacketPacingMicrosecondValue;
        KelDelayMicroseconds(pacing != 0 ? pacing : VEMB_DEFAULT_PACING);
    }
}

constexpr char MainName[] = "_VembGenericTestTransmitAndReceiveLockStep";
constexpr char ChunkedName[] = "_VembGenericTestTransmitAndReceiveLockStepEx";
constexpr char ToleranceName[] = "_VembGenericTestTransmitAndReceiveLockStepWithMngTolerance";
constexpr char OffloadName[] = "_VembGenericTestTransmitAndReceiveLockStepWithTxOffload";

}  // namespace

KEL_STATUS _VembGenericTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                      const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                      const uint8_t* Payload, uint32_t* Status)
{
    KelDebugPrint(MaskEntry, "Entering %s\n", MainName);
    if (Node == nullptr || Parameters == nullptr || DestinationMac == nullptr) {
        KelDebugPrint(MaskError, "Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    if (_VembUseTxOffload(Node, Parameters)) {
        return _VembGenericTestTransmitAndReceiveLockStepWithTxOffload(Node, Parameters, DestinationMac,
                                                                       PayloadLength, Payload, Status);
    }
    if (Parameters->BytesPerTransmit != 0) {
        return _VembGenericTestTransmitAndReceiveLockStepEx(Node, Parameters, DestinationMac, PayloadLength, Payload,
                                                            Status);
    }
    uint32_t local = 0;
    LockStepRun run{Node, Parameters, Status != nullptr ? Status : &local, nullptr, nullptr};
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    _VembPrintTxRxParameters(Parameters);
    KelDebugPrint(MaskDump, "This routine performs tx/rx in lock-step. This means\n");
    KelDebugPrint(MaskDump, "we TX one packet, poll for write-back to show packet is transmitted,\n");
    KelDebugPrint(MaskDump, "we poll hardware for a packet to receive, and we receive the packet\n");
    if (p.VerifyReceiveData != 0) {
        KelDebugPrint(MaskDump, "Then we byte compare the sent to the received packet.\n");
    }
    KEL_STATUS status = StartLockStep(run, MainName);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const bool rebuild = run.RandomFrames() || p.EnableOffloads != 0;
    for (bool first = true;; first = false) {
        _VembDetermineAndRunTxRxCallback(Node);
        if (first || rebuild) {
            _VembSetIpSec(Node, Parameters, run.FrameIndex);
            _VembBuildTupleFilterPacket(Node, Parameters, run.FrameIndex);
            run.TransmitLength = _VembBuildPacket(Node, Parameters, DestinationMac, PayloadLength, Payload,
                                                  run.Transmit.get());
            run.FrameIndex++;
            if (run.TransmitLength == 0) {
                // Nothing that could be built is sent.
                status = KEL_INVALID_PARAMETER;
                break;
            }
        }
        _VembSetNextVlanTag(Node, Parameters, &run.Flags, &run.VlanId);
        _VembSelectNextQueues(Node, Parameters, true);
        KelFlushReceiveQueue(handle, KelGetCurrentRxQueue(handle));
        const uint32_t queue = KelGetCurrentTxQueue(handle);
        status = _VembSendOnePacket(Node, Parameters, queue, run.Transmit->Bytes, run.TransmitLength, &run.Flags);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, status,
                          StatusText(status));
            break;
        }
        run.Handed++;
        bool missing = false;
        status = ReceiveLockStepFrame(run, &missing);
        if (missing && p.ContinueOnMissingPacket == 0) {
            break;
        }
        if (EndOfFrame(run, status, true)) {
            break;
        }
    }
    LogFinish(MainName, Node, Parameters, status);
    return status;
}

KEL_STATUS _VembGenericTestTransmitAndReceiveLockStepEx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                        const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                        const uint8_t* Payload, uint32_t* Status)
{
    KelDebugPrint(MaskEntry, "Entering %s\n", ChunkedName);
    if (Node == nullptr || Parameters == nullptr || DestinationMac == nullptr) {
        KelDebugPrint(MaskError, "%s Error: Invalid parameters\n", ChunkedName);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    LockStepRun run{Node, Parameters, Status != nullptr ? Status : &local, nullptr, nullptr};
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    _VembPrintTxRxParameters(Parameters);
    KEL_STATUS status = StartLockStep(run, ChunkedName);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_STATUS recorded = VEMB_STATUS_PACKET_NOT_RECEIVED;  // the last missing-frame or corruption code
    for (bool first = true;; first = false) {
        _VembDetermineAndRunTxRxCallback(Node);
        if (first || run.RandomFrames()) {
            run.TransmitLength = _VembBuildPacket(Node, Parameters, DestinationMac, PayloadLength, Payload,
                                                  run.Transmit.get());
            if (run.TransmitLength == 0) {
                status = KEL_INVALID_PARAMETER;
                break;
            }
        }
        _VembSelectNextQueues(Node, Parameters, true);
        const uint32_t copies = (p.BytesPerTransmit + run.TransmitLength - 1) / run.TransmitLength;
        for (uint32_t copy = 0; copy < copies && status == KEL_SUCCESS; copy++) {
            const uint32_t flags = VEMB_TX_FLAG_LAST | (copy + 1 < copies ? VEMB_TX_FLAG_MORE : 0);
            status = p.ConfirmEveryTransmit != 0
                         ? KelTransmitDataAndConfirm(handle, run.Transmit->Bytes, run.TransmitLength,
                                                     VEMB_CONFIRM_TIMEOUT, &flags)
                         : KelTransmitData(handle, run.Transmit->Bytes, run.TransmitLength, &flags);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelTransmitDataAndConfirm failed code %08x, %s\n", status,
                              StatusText(status));
                break;
            }
            _VembCountTransmittedPacket(Node, Parameters);
        }
        if (status != KEL_SUCCESS) {
            break;
        }
        Pace(p);

        // The chunk comes back as frames totalling the bytes sent.
        KEL_STATUS frameStatus = KEL_SUCCESS;
        uint64_t expected = uint64_t{copies} * run.TransmitLength;
        uint32_t retries = 0;
        bool failedOnce = false;
        if (_VembPollForRxResources(Node, 0, VEMB_RECEIVE_TIMEOUT) == 0) {
            frameStatus = VEMB_STATUS_PACKET_NOT_RECEIVED;
        }
        while (frameStatus == KEL_SUCCESS && expected != 0 && retries < VEMB_RECEIVE_ATTEMPTS) {
            uint32_t length = sizeof(run.Receive->Bytes);
            uint32_t word = 0;
            const KEL_STATUS received = KelReceiveData(handle, run.Receive->Bytes, &length, &word);
            if (received != KEL_SUCCESS) {
                KelDebugPrint(MaskError, "KelReceiveData failed with %x - %s\n", received, StatusText(received));
                if (failedOnce) {
                    frameStatus = received;
                    break;
                }
                failedOnce = true;
                retries++;
                Node->TestStatistics.PacketsReceived++;
                expected -= std::min<uint64_t>(expected, run.TransmitLength);
                _VembPollForRxResources(Node, 0, VEMB_RECEIVE_TIMEOUT);
                continue;
            }
            if (!_VembIsPacketForThisAdapter(Node, run.Receive->Bytes, Parameters, 0)) {
                KelDebugPrint(MaskProgress, "Packet is not destined for me or header is corrupted\n");
                retries++;
                continue;
            }
            if (p.VerifyReceiveData != 0 &&
                !_VembVerifyReceivedPacket(Node, run.Receive->Bytes, length, run.Transmit->Bytes, run.TransmitLength,
                                           p.PacketVerifyPercentage)) {
                Node->TestStatistics.VerificationErrors--;
                retries++;
                continue;
            }
            Node->TestStatistics.PacketsReceived++;
            expected -= std::min<uint64_t>(expected, length);
        }
        if (frameStatus == KEL_SUCCESS && expected != 0) {
            frameStatus = retries >= VEMB_RECEIVE_ATTEMPTS ? VEMB_STATUS_PACKET_FAILED_VALIDATION
                                                          : VEMB_STATUS_PACKET_NOT_RECEIVED;
            if (frameStatus == VEMB_STATUS_PACKET_FAILED_VALIDATION) {
                Node->TestStatistics.VerificationErrors++;
            }
        }
        if (frameStatus != KEL_SUCCESS) {
            recorded = frameStatus;
            if (frameStatus == VEMB_STATUS_PACKET_NOT_RECEIVED) {
                KelDebugPrint(MaskError,
                              "Expected packet is not received. No data corruption occurred, but packet is missing\n");
            }
            if (p.ContinueAfterVerifyError == 0) {
                status = frameStatus;
                break;
            }
        }
        status = frameStatus;
        if (EndOfFrame(run, frameStatus, false)) {
            break;
        }
    }
    if (status != KEL_SUCCESS && status != KEL_INVALID_PARAMETER) {
        status = recorded;
    }
    KelDebugPrint(MaskProgress, "%s Finish stats:\n", ChunkedName);
    KelDebugPrint(MaskProgress, "   PacketsSent = %llu\n", Count(Node->TestStatistics.PacketsSent));
    KelDebugPrint(MaskProgress, "   PacketsToSend: %llu\n", Count(p.PacketsToSend));
    KelDebugPrint(MaskProgress, "   PacketsReceived: %llu\n", Count(Node->TestStatistics.PacketsReceived));
    KelDebugPrint(MaskProgress, "   Verification Errors: %llu\n", Count(Node->TestStatistics.VerificationErrors));
    KelDebugPrint(MaskProgress, "   Returning code 0x%08x - %s\n", status, StatusText(status));
    return status;
}

KEL_STATUS _VembGenericTestTransmitAndReceiveLockStepWithMngTolerance(VEMB_ADAPTER_NODE* Node,
                                                                      VEMB_TXRX_PARAMETERS* Parameters,
                                                                      const uint8_t* DestinationMac,
                                                                      uint16_t PayloadLength, const uint8_t* Payload,
                                                                      uint32_t* Status)
{
    KelDebugPrint(MaskEntry, "Entering %s\n", ToleranceName);
    if (Node == nullptr) {
        KelDebugPrint(MaskError, "%s: Invalid adapter node so test cannot be run\n", ToleranceName);
        return KEL_INVALID_PARAMETER;
    }
    if (Parameters == nullptr || DestinationMac == nullptr) {
        KelDebugPrint(MaskError, "Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    LockStepRun run{Node, Parameters, Status != nullptr ? Status : &local, nullptr, nullptr};
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    _VembPrintTxRxParameters(Parameters);
    KEL_STATUS status = StartLockStep(run, ToleranceName);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const bool rebuild = run.RandomFrames() || p.EnableOffloads != 0;
    for (bool first = true;; first = false) {
        _VembDetermineAndRunTxRxCallback(Node);
        if (first || rebuild) {
            run.TransmitLength = _VembBuildPacket(Node, Parameters, DestinationMac, PayloadLength, Payload,
                                                  run.Transmit.get());
            if (run.TransmitLength == 0) {
                status = KEL_INVALID_PARAMETER;
                break;
            }
        }
        _VembSelectNextQueues(Node, Parameters, true);
        status = _VembSendOnePacket(Node, Parameters, KelGetCurrentTxQueue(handle), run.Transmit->Bytes,
                                    run.TransmitLength, &run.Flags);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                          KelGetCurrentTxQueue(handle), status, StatusText(status));
            break;
        }
        uint32_t length = sizeof(run.Receive->Bytes);
        status = _VembPollForAndReceivePacket(Node, Parameters, KelGetCurrentRxQueue(handle), run.Receive->Bytes,
                                              &length, run.Status, nullptr);
        if (status == VEMB_STATUS_PACKET_FAILED_VALIDATION) {
            KelDebugPrint(MaskProgress, "Unexpected packet detected, possibly MNG packet. Ignoring\n");
            status = KEL_SUCCESS;
        } else if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskError,
                          "Expected packet is not received. No data corruption occurred, but packet is missing\n");
            if (p.ContinueOnMissingPacket == 0) {
                break;
            }
        } else if (status == KEL_SUCCESS && p.VerifyReceiveData != 0 &&
                   !_VembVerifyReceivedPacket(Node, run.Receive->Bytes, length, run.Transmit->Bytes,
                                              run.TransmitLength, p.PacketVerifyPercentage)) {
            KelDebugPrint(MaskError, "Corrupted packet #%llu detected\n", Count(Node->TestStatistics.PacketsReceived));
            status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
            if (p.ContinueAfterVerifyError == 0) {
                break;
            }
        }
        if (EndOfFrame(run, status, false)) {
            break;
        }
    }
    const VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    KelDebugPrint(MaskProgress, "%s Finish stats:\n", ToleranceName);
    KelDebugPrint(MaskProgress, "   PacketsSent: %u\n", static_cast<uint32_t>(statistics.PacketsSent));
    KelDebugPrint(MaskProgress, "   PacketsReceived: %u\n", static_cast<uint32_t>(statistics.PacketsReceived));
    KelDebugPrint(MaskProgress, "   PacketsToSend: %u\n", static_cast<uint32_t>(p.PacketsToSend));
    KelDebugPrint(MaskProgress, "   Verification Success: %u\n", static_cast<uint32_t>(statistics.VerificationSuccess));
    KelDebugPrint(MaskProgress, "   Verification Errors: %u\n", static_cast<uint32_t>(statistics.VerificationErrors));
    KelDebugPrint(MaskProgress, "   Returning code 0x%08x - %s\n", status, StatusText(status));
    return status;
}

KEL_STATUS _VembGenericTestTransmitAndReceiveLockStepWithTxOffload(VEMB_ADAPTER_NODE* Node,
                                                                   VEMB_TXRX_PARAMETERS* Parameters,
                                                                   const uint8_t* DestinationMac,
                                                                   uint16_t PayloadLength, const uint8_t* Payload,
                                                                   uint32_t* Status)
{
    KelDebugPrint(MaskEntry, "Entering %s\n", OffloadName);
    if (Node == nullptr || Parameters == nullptr || DestinationMac == nullptr) {
        KelDebugPrint(MaskError, "Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    LockStepRun run{Node, Parameters, Status != nullptr ? Status : &local, nullptr, nullptr};
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    _VembPrintTxRxParameters(Parameters);
    KEL_STATUS status = StartLockStep(run, OffloadName);
    if (status == VEMB_STATUS_PACKET_NOT_RECEIVED && (!run.Transmit || !run.Receive)) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    Frame expected = AllocateFrame();
    std::unique_ptr<uint8_t[], KelDeleter> segments(static_cast<uint8_t*>(KEL_ALLOCATE(VEMB_SEGMENT_BUFFER_SIZE)));
    if (!expected || !segments) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t segmentLengths[VEMB_MAX_SEGMENTS] = {};
    uint32_t segmentCount = 0;
    uint32_t expectedLength = 0;
    uint32_t missingFrames = 0;
    for (bool first = true;; first = false) {
        _VembDetermineAndRunTxRxCallback(Node);
        if (first || run.RandomFrames()) {
            _VembSetIpSec(Node, Parameters, run.FrameIndex++);
            run.TransmitLength =
                _VembBuildOffloadPacket(Node, Parameters, DestinationMac, PayloadLength, Payload, run.Transmit.get());
            if (run.TransmitLength == 0) {
                status = KEL_INVALID_PARAMETER;
                break;
            }
            // The expected copy: the checksums the hardware inserts filled in by software.
            VEMB_PACKET_BUILDER* builder = Node->PacketBuilder;
            const uint32_t count = _VembGetPacketHeaderCount(builder);
            std::memcpy(expected->Bytes, run.Transmit->Bytes, run.TransmitLength);
            expectedLength = run.TransmitLength;
            if (count != 0) {
                _VembHeadersToHostOrder(Node, count, expected->Bytes);
                for (uint32_t slot = 0; slot < count; slot++) {
                    VEMB_PACKET_HEADER& header = builder->Headers[slot];
                    if (header.HeaderType == VEMB_HEADER_TCP) {
                        header.Options.ChecksumMode = 0;
                    } else if (header.HeaderType == VEMB_HEADER_UDP) {
                        header.Options.ChecksumMode = 1;
                    } else if (header.HeaderType == VEMB_HEADER_IPV4) {
                        header.Options.ComputeChecksum = 1;
                    }
                }
                _VembFillFrameChecksums(Node, expected->Bytes, &expectedLength);
            }
            segmentCount = 0;
            if ((KelGetOffloadMode(handle) & OffloadSegmentation) != 0) {
                const KEL_STATUS built =
                    _VembBuildPacketSegments(Node, expected->Bytes, expectedLength, segments.get(),
                                             VEMB_SEGMENT_BUFFER_SIZE, segmentLengths, VEMB_MAX_SEGMENTS, &segmentCount);
                if (built != KEL_SUCCESS) {
                    KelDebugPrint(MaskError, "_VembBuildPacketSegments failed code %08x, %s\n", built,
                                  StatusText(built));
                    status = built;
                    break;
                }
            }
        }
        KelFlushReceiveQueue(handle, KelGetCurrentRxQueue(handle));
        status = _VembSendOnePacket(Node, Parameters, KelGetCurrentTxQueue(handle), run.Transmit->Bytes,
                                    run.TransmitLength, &run.Flags);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n",
                          KelGetCurrentTxQueue(handle), status, StatusText(status));
            break;
        }
        const uint32_t pieces = segmentCount != 0 ? segmentCount : 1;
        uint32_t arrived = 0;
        KEL_STATUS frameStatus = KEL_SUCCESS;
        for (uint32_t attempt = 0; attempt < VEMB_RECEIVE_ATTEMPTS && arrived < pieces; attempt++) {
            const uint32_t queue = KelGetCurrentRxQueue(handle);
            if (_VembPollForRxResources(Node, queue, VEMB_RECEIVE_TIMEOUT) == 0) {
                KelDebugPrint(MaskProgress, "%s - RxResources = 0, timed out retry %d or %d\n", OffloadName, attempt,
                              VEMB_RECEIVE_ATTEMPTS);
                frameStatus = VEMB_STATUS_PACKET_NOT_RECEIVED;
                break;
            }
            uint32_t length = sizeof(run.Receive->Bytes);
            uint32_t word = 0;
            if (KelReceiveDataOnQueue(handle, queue, run.Receive->Bytes, &length, &word) != KEL_SUCCESS ||
                !_VembIsPacketForThisAdapterOnQueue0(Node, run.Receive->Bytes, Parameters)) {
                continue;
            }
            Node->TestStatistics.PacketsReceived++;
            const bool equal =
                segmentCount != 0
                    ? _VembVerifyWholePacket(Node, run.Receive->Bytes, length,
                                             segments.get() + arrived * (segmentLengths[0]), segmentLengths[arrived],
                                             p.PacketVerifyPercentage)
                    : _VembVerifyWholePacket(Node, run.Receive->Bytes, length, expected->Bytes, expectedLength,
                                             p.PacketVerifyPercentage);
            if (!equal) {
                frameStatus = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                break;
            }
            arrived++;
        }
        if (frameStatus == KEL_SUCCESS && arrived < pieces) {
            frameStatus = VEMB_STATUS_PACKET_NOT_RECEIVED;
        }
        status = frameStatus;
        if (frameStatus == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskError,
                          "Expected packet is not received. No data corruption occurred, but packet is missing\n");
            if (p.ContinueOnMissingPacket == 0 || ++missingFrames > MissingTolerance) {
                break;
            }
        }
        if (EndOfFrame(run, frameStatus, false)) {
            break;
        }
    }
    if (IsLimit(p.PacketsToReceive) && run.ReceiveDone) {
        KelDebugPrint(MaskProgress, "RxDone - PacketsSent = %llu/%llu\n", Count(Node->TestStatistics.PacketsSent),
                      Count(p.PacketsToSend));
    }
    LogFinish(OffloadName, Node, Parameters, status);
    return status;
}

KEL_STATUS _VembRunDefaultLockStepTest(VEMB_ADAPTER_NODE* Node, uint64_t Count, uint16_t PayloadLength,
                                       const uint8_t* Payload, uint64_t PacketFormat, const uint8_t* DestinationMac,
                                       uint32_t* Status)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::unique_ptr<VEMB_TXRX_PARAMETERS, KelDeleter> parameters(VembAllocateTxrxParameters(0));
    if (!parameters) {
        return KEL_INVALID_PARAMETER;
    }
    VembClearStatistics(Node);
    VEMB_TXRX_PARAMETERS& p = *parameters;
    p = VEMB_TXRX_PARAMETERS{};
    p.PacketsToSend = Count;
    p.PacketFormat = PacketFormat;
    p.VerifyReceiveData = 1;
    p.ClearStatsCounts = 1;
    p.PacketVerifyPercentage = 100;
    p.GenerateRandomPacketSize = 1;
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 100;
    p.MaxRandomPacketSize = 1024;
    p.ConfirmEveryTransmit = 1;
    p.ContinueAfterVerifyError = !IsLimit(Count) ? 1 : 0;
    if ((PacketFormat & 0xFFFF) == 1) {
        p.GenerateRandomPacketData = 1;
        p.GenerateRandomPayloadData = 1;
    }
    Node->TestState = 5;
    return _VembGenericTestTransmitAndReceiveLockStep(Node, parameters.get(), DestinationMac, PayloadLength, Payload,
                                                      Status);
}
