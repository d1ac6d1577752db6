// Time-sync primary and secondary, throughput, the payload echo, the VLAN test over the
// enabled IDs, the BCN receive filters and the EEE test's progress callback.
#include "vemb/src/vembtiming.h"

#include <algorithm>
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

constexpr KEL_STATUS NoTimestamp = 0xC86A2030;  // "No timestamp found"
constexpr uint32_t TimestampPolls = 6;
constexpr uint32_t TimestampWait = 100;  // microseconds
constexpr uint32_t SyncTries = 11;
constexpr uint32_t PtpHeaderLength = 34;
constexpr uint32_t TimesyncFrame = 14 + PtpHeaderLength + 20 + 20 + 8;
constexpr uint64_t TimesyncFormat = 0xFF370003;  // the header stack, the payload from the caller
constexpr uint64_t LimitMantissa = 64;
constexpr int32_t LimitExponent = 3;

struct PtpMessage {
    uint8_t Type;
    uint16_t SequenceId;
    uint64_t Timestamp;  // of Follow_Up and Delay_Resp
};

// The PTP message of a received frame, with the adapter's latched sequence ID and receive
// time stamp (reading the stamp frees the latch for the next message); false for any
// other frame.
bool ReadPtpMessage(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, uint32_t Length, PtpMessage* Message,
                    uint16_t* Latched, uint64_t* RxTimestamp)
{
    uint32_t type = 0;
    const uint32_t offset = _VembGetPtpMessageOffset(Frame, Length, &type);
    if ((type != VEMB_HEADER_PTP && type != VEMB_HEADER_PTP_TAGGED) || offset + PtpHeaderLength > Length) {
        return false;
    }
    const uint8_t* header = Frame + offset;
    Message->Type = header[0] & 0x0F;
    // The builder writes the sequence ID low byte first and receiving does not swap it.
    Message->SequenceId = static_cast<uint16_t>(header[30] | header[31] << 8);
    Message->Timestamp = 0;
    uint64_t chain = 0;
    const uint32_t payload = _VembGetFramePayloadOffset(Frame, Length, &chain);
    if (payload != 0 && payload + sizeof(uint64_t) <= Length) {
        for (uint32_t byte = 0; byte < sizeof(uint64_t); byte++) {
            Message->Timestamp |= uint64_t{Frame[payload + byte]} << (8 * byte);
        }
    }
    uint16_t latched = 0;
    if (KelGetRxTimestampSequenceId(Node->AdapterHandle, &latched) == KEL_STATUS_NOT_IMPLEMENTED) {
        latched = Message->SequenceId;
    }
    *Latched = latched;
    *RxTimestamp = 0;
    KelGetRxTimestamp(Node->AdapterHandle, RxTimestamp);
    return true;
}

// Sends a Sync or Delay_Req until its transmit time stamp is there, at most 11 times.
bool SendUntilStamped(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, VEMB_TIMESYNC_SETTINGS* T,
                      uint8_t Type, bool AdvanceSequence)
{
    for (uint32_t attempt = 0; attempt < SyncTries; attempt++) {
        if (AdvanceSequence) {
            T->SequenceId++;
        }
        T->TxTimestamp = 0;
        _VembSendTimesyncPacket(Node, Parameters, T, Type, T->SequenceId, 0);
        if (T->TxTimestamp != 0) {
            return true;
        }
    }
    return false;
}

void PrintState(VEMB_ADAPTER_NODE* Node, const VEMB_TIMESYNC_SETTINGS* T)
{
    if (T->SetSdpPeriod != 0) {
        KelPrintTimesyncState(Node->AdapterHandle);
    }
}

int32_t High(uint64_t Value) { return static_cast<int32_t>(Value >> 32); }
uint32_t Low(uint64_t Value) { return static_cast<uint32_t>(Value); }

}  // namespace

KEL_STATUS _VembSendTimesyncPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                   VEMB_TIMESYNC_SETTINGS* Settings, uint8_t MessageType, uint16_t SequenceId,
                                   uint64_t Timestamp)
{
    if (Node == nullptr || Parameters == nullptr || Settings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Frame frame = AllocateFrame();
    if (!frame) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelClearTxTimestamp(handle);
    _VembClearPacketHeaders(Node);
    _VembAddPacketHeader(Node, VEMB_HEADER_TCP);
    _VembAddPacketHeader(Node, VEMB_HEADER_IPV4);
    _VembAddPtpHeader(Node, MessageType, SequenceId);
    _VembAddPacketHeader(Node, VEMB_HEADER_ETHERNET);
    uint8_t stamp[sizeof(uint64_t)];
    for (uint32_t byte = 0; byte < sizeof(stamp); byte++) {
        stamp[byte] = static_cast<uint8_t>(Timestamp >> (8 * byte));
    }
    const uint64_t savedFormat = Parameters->PacketFormat;
    const uint32_t savedSize = Parameters->PacketSize;
    Parameters->PacketFormat = TimesyncFormat;
    Parameters->PacketSize = TimesyncFrame;
    const uint32_t length = _VembBuildPacketFromHeaders(Node, Parameters, stamp, sizeof(stamp), frame.get());
    Parameters->PacketFormat = savedFormat;
    Parameters->PacketSize = savedSize;
    _VembSelectNextQueues(Node, Parameters, true);
    const KEL_STATUS status =
        _VembSendOnePacket(Node, Parameters, KelGetCurrentTxQueue(handle), frame->Bytes, length, nullptr);
    for (uint32_t poll = 0; poll < TimestampPolls; poll++) {
        if (KelGetTxTimestamp(handle, &Settings->TxTimestamp) != NoTimestamp) {
            break;
        }
        KelDelayMicroseconds(TimestampWait);
    }
    return status;
}

void _VembComputeTimesyncOffset(uint64_t T1, uint64_t T2, uint64_t T3, uint64_t T4, int64_t* PathDelay,
                                int64_t* Offset)
{
    const int64_t delay = (static_cast<int64_t>(T4 + T2) - static_cast<int64_t>(T1 + T3)) / 2;
    *PathDelay = delay;
    *Offset = delay + static_cast<int64_t>(T1) - static_cast<int64_t>(T2);
}

KEL_STATUS _VembGenericTestTimesyncPrimaryMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                               VEMB_TIMESYNC_SETTINGS* Settings, uint32_t* Status)
{
    KelDebugPrint(MaskProgress, "Entering _VembGenericTestTimesyncPrimaryMode\n");
    KelDebugPrint(MaskProgress, "This routine performs timesync in primary mode.  This means\n");
    KelDebugPrint(MaskProgress, "that we transmit sync and follow_up packets at a specified\n");
    KelDebugPrint(MaskProgress, "interval.  We also respond to delay request packets\n");
    if (Node == nullptr || Parameters == nullptr || Settings == nullptr) {
        KelDebugPrint(MaskError, "Invalid adapter node so test cannot be run\n");
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TIMESYNC_SETTINGS& t = *Settings;
    VEMB_TXRX_PARAMETERS p = *Parameters;
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint64_t interval = KelDivideScaledValue(t.SdpBasePeriod.Mantissa, t.SyncInterval.Exponent,
                                                   t.SyncInterval.Mantissa, t.SdpBasePeriod.Exponent);
    _VembDetermineAndRunTxRxCallback(Node);
    Node->TestState = 7;
    Frame receive = AllocateFrame();
    _VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus);
    if (!receive) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_STATUS status = KEL_SUCCESS;
    uint64_t lastBurst = 0;
    KelGetSystemTime(handle, &lastBurst);
    while (*stop != 1) {
        _VembDetermineAndRunTxRxCallback(Node);
        uint32_t length = sizeof(receive->Bytes);
        uint32_t flags = 0;
        uint8_t descriptor[32] = {};
        PtpMessage message{};
        uint16_t latched = 0;
        if (KelReceiveDataAndDescriptor(handle, receive->Bytes, &length, &flags, descriptor) == KEL_SUCCESS &&
            _VembCheckAndCountReceivedPacket(Node, &p, receive->Bytes, length, nullptr, 0) &&
            ReadPtpMessage(Node, receive->Bytes, length, &message, &latched, &t.RxTimestamp) &&
            message.Type == VEMB_PTP_DELAY_REQ && message.SequenceId == latched) {
            t.DelayReqReceived++;
            // The answer carries the sequence ID of this primary's Sync, which the
            // secondary matches.
            if (t.RxTimestamp != 0) {
                status = _VembSendTimesyncPacket(Node, &p, Settings, VEMB_PTP_DELAY_RESP, t.SequenceId, t.RxTimestamp);
                t.DelayRespSent++;
            }
        }
        KelGetSystemTime(handle, &t.SystemTime);
        if (t.SystemTime - lastBurst > interval) {
            if (SendUntilStamped(Node, &p, Settings, VEMB_PTP_SYNC, true)) {
                t.SyncSent++;
                status = _VembSendTimesyncPacket(Node, &p, Settings, VEMB_PTP_FOLLOW_UP, t.SequenceId, t.TxTimestamp);
                t.FollowUpSent++;
            }
            PrintState(Node, Settings);
            lastBurst = t.SystemTime;
        }
    }
    return status;
}

KEL_STATUS _VembGenericTestTimesyncSecondaryMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                 VEMB_TIMESYNC_SETTINGS* Settings, uint32_t* Status)
{
    KelDebugPrint(MaskProgress, "Entering _VembGenericTestTimesyncSecondaryMode\n");
    KelDebugPrint(MaskProgress, "This routine performs timesync in secondary mode.  This means\n");
    KelDebugPrint(MaskProgress, "that we transmit delay request packets periodically, and \n");
    KelDebugPrint(MaskProgress, "respond to sync events.\n");
    if (Node == nullptr || Parameters == nullptr || Settings == nullptr) {
        KelDebugPrint(MaskError, "Invalid adapter node so test cannot be run\n");
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TIMESYNC_SETTINGS& t = *Settings;
    // No samples to store, and none to average.
    if (t.SampleCount == 0) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS p = *Parameters;
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(MaskCsv, "Timesync, T1 Hi, T1 Lo, T2 Hi, T2 Lo, T3 Hi, T3 Lo, T4 Hi, T4 Lo, Delay\n");
    KelDebugPrint(MaskCsv, "Adjustment Buffer, Hi Time, Lo Time, Hi Adj, Lo Adj\n");
    _VembDetermineAndRunTxRxCallback(Node);
    Node->TestState = 7;
    Frame receive = AllocateFrame();
    if (t.Samples == nullptr) {
        t.Samples = static_cast<VEMB_TIMESYNC_SAMPLE*>(KEL_ALLOCATE(t.SampleCount * sizeof(VEMB_TIMESYNC_SAMPLE)));
        t.SampleIndex = 0;
    }
    _VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus);
    if (!receive || t.Samples == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const uint64_t limit =
        KelDivideScaledValue(t.SdpBasePeriod.Mantissa, LimitExponent, LimitMantissa, t.SdpBasePeriod.Exponent);
    KEL_STATUS status = KEL_SUCCESS;
    while (*stop != 1) {
        _VembDetermineAndRunTxRxCallback(Node);
        uint32_t length = sizeof(receive->Bytes);
        PtpMessage message{};
        uint16_t latched = 0;
        status = KelReceiveData(handle, receive->Bytes, &length, nullptr);
        if (status != KEL_SUCCESS || !_VembCheckAndCountReceivedPacket(Node, &p, receive->Bytes, length, nullptr, 0) ||
            !ReadPtpMessage(Node, receive->Bytes, length, &message, &latched, &t.RxTimestamp)) {
            continue;
        }
        if (message.Type == VEMB_PTP_SYNC && message.SequenceId == latched) {
            t.SequenceId = message.SequenceId;
            t.SyncReceived++;
            t.T1 = 0;
            t.T2 = t.RxTimestamp;
        } else if (message.Type == VEMB_PTP_FOLLOW_UP && message.SequenceId == t.SequenceId) {
            t.T1 = message.Timestamp;
            t.FollowUpReceived++;
            t.T4 = 0;
            if (SendUntilStamped(Node, &p, Settings, VEMB_PTP_DELAY_REQ, false)) {
                t.DelayReqSent++;
                t.T3 = t.TxTimestamp;
            }
        } else if (message.Type == VEMB_PTP_DELAY_RESP && message.SequenceId == t.SequenceId &&
                   message.SequenceId == latched) {
            t.T4 = message.Timestamp;
            t.DelayRespReceived++;
            if (t.T1 == 0 || t.T2 == 0 || t.T3 == 0 || t.T4 == 0) {
                continue;
            }
            int64_t offset = 0;
            _VembComputeTimesyncOffset(t.T1, t.T2, t.T3, t.T4, &t.PathDelay, &offset);
            KelGetSystemTime(handle, &t.SystemTime);
            if (t.NoAdjust == 0) {
                KelAdjustSystemTime(handle, offset);
            }
            t.Samples[t.SampleIndex++] = VEMB_TIMESYNC_SAMPLE{offset, t.T1};
            KelDebugPrint(MaskCsv, "Timesync, %d,%u,%d,%u,%d,%u,%d,%u,%d\n", High(t.T1), Low(t.T1), High(t.T2),
                          Low(t.T2), High(t.T3), Low(t.T3), High(t.T4), Low(t.T4),
                          static_cast<int32_t>(Low(static_cast<uint64_t>(t.PathDelay))));
            PrintState(Node, Settings);
        }
        if (t.SampleIndex >= t.SampleCount) {
            int64_t sum = 0;
            for (uint32_t n = 0; n < t.SampleCount; n++) {
                sum += t.Samples[n].Offset;
            }
            const int64_t mean = sum / static_cast<int64_t>(t.SampleCount);
            const uint64_t span = t.Samples[t.SampleCount - 1].T1 - t.Samples[0].T1;
            const uint64_t magnitude = mean < 0 ? static_cast<uint64_t>(-mean) : static_cast<uint64_t>(mean);
            if (magnitude < limit && t.NoAdjust == 0) {
                KelAdjustTimeIncrement(handle, span / t.SampleCount, static_cast<uint64_t>(mean));
            }
            KelDebugPrint(MaskCsv, "Adjustment Buffer, %d,%u,%d,%u\n", High(span), Low(span),
                          High(static_cast<uint64_t>(sum)), Low(static_cast<uint64_t>(sum)));
            t.SampleIndex = 0;
        }
    }
    return status;
}

// ---- throughput ----

KEL_STATUS _VembGenericCalculateThroughput(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TEST_STATISTICS& s = Node->TestStatistics;
    s.Timestamp = KelGetTimeNanoseconds();
    VembGetTransmittedBytes(Node, &s.TxBytes);
    VembGetReceivedBytes(Node, &s.RxBytes);
    s.TotalMbps = 0;
    if (s.Timestamp == s.LastTimestamp) {
        return KEL_SUCCESS;
    }
    const float ticks = static_cast<float>(KelGetClockTicksPerMillisecond());
    const float span = static_cast<float>(s.Timestamp - s.LastTimestamp);
    const auto rate = [&](uint64_t Now, uint64_t Last) {
        return 8 * static_cast<uint64_t>(static_cast<float>(Now - Last) * ticks * 1000.0f / span);
    };
    s.TxBitsPerSecond = rate(s.TxBytes, s.LastTxBytes);
    s.RxBitsPerSecond = rate(s.RxBytes, s.LastRxBytes);
    s.TxMbps = s.TxBitsPerSecond >> 20;
    s.RxMbps = s.RxBitsPerSecond >> 20;
    s.TotalMbps = s.TxMbps + s.RxMbps;
    s.LastTxBytes = s.TxBytes;
    s.LastRxBytes = s.RxBytes;
    s.LastTimestamp = s.Timestamp;
    return KEL_SUCCESS;
}

// ---- payload echo ----

KEL_STATUS _VembGenericTestTransmitReceiveWithPayload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                      uint8_t* DestinationMac, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    if (KelStartAdapter(handle) != KEL_SUCCESS) {
        return KEL_INVALID_PARAMETER;
    }
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    if (!_VembPollForValidLinkState(Node, stop, 0, p.IgnoreLinkStatus)) {
        return KEL_INVALID_PARAMETER;
    }
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    Frame reference = AllocateFrame();
    if (!transmit || !receive || !reference) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    p.GenerateRandomPacketSize = 1;
    p.PacketFormat = 0xFF010000;
    uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t* destination = DestinationMac != nullptr ? DestinationMac : broadcast;
    std::memcpy(destination, Broadcast, 6);
    for (uint32_t k = 14; k < VEMB_MAX_TEST_FRAME; k++) {
        reference->Bytes[k] = static_cast<uint8_t>(k - 14);
    }
    _VembDetermineAndRunTxRxCallback(Node);
    Node->TestState = 7;
    KEL_STATUS result = KEL_INVALID_PARAMETER;
    for (;;) {
        const uint32_t length = _VembBuildPacket(Node, Parameters, destination, 0, nullptr, transmit.get());
        _VembSelectNextQueues(Node, Parameters, true);
        const uint32_t queue = KelGetCurrentTxQueue(handle);
        KEL_STATUS last = _VembSendOnePacket(Node, Parameters, queue, transmit->Bytes, length, nullptr);
        if (last != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue, last,
                          StatusText(last));
        }
        uint32_t waiting = 0;
        KelGetReceiveResourceCount(handle, &waiting);
        if (waiting != 0) {
            _VembSelectNextQueues(Node, Parameters, false);
            uint32_t received = sizeof(receive->Bytes);
            last = KelReceiveData(handle, receive->Bytes, &received, nullptr);
            if (last == KEL_SUCCESS) {
                Node->TestStatistics.PacketsReceived++;
                // The length field may claim more than came: only what arrived is compared.
                const uint32_t claimed = uint32_t{receive->Bytes[12]} << 8 | receive->Bytes[13];
                const uint32_t compared = std::min(claimed, received > 14 ? received - 14 : 0u);
                if (!_VembVerifyReceivedPacket(Node, receive->Bytes, compared, reference->Bytes, compared, 100)) {
                    for (uint32_t at = 0; at < compared; at++) {
                        if (at % 8 == 0) {
                            KelDebugPrint(MaskError, "\n    ");
                        }
                        KelDebugPrint(MaskError, "%02X ", receive->Bytes[14 + at]);
                    }
                    KelDebugPrint(MaskError, "\n-- END OF RX PACKET DATA---\n");
                    return result;
                }
            }
        } else {
            result = VEMB_STATUS_PACKET_NOT_RECEIVED;
        }
        _VembDetermineAndRunTxRxCallback(Node);
        if (*stop == 1) {
            return last == KEL_SUCCESS ? KEL_SUCCESS : result;
        }
    }
}

// ---- VLAN over the enabled IDs ----

KEL_STATUS _VembGenericTestVlanEnabledVids(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                           KEL_LINK_SETTINGS*, uint32_t* Status)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    if (p.DontResetAdapter == 0) {
        KelResetAdapter(handle);
        p.DontResetAdapter = 1;
    }
    KelSetupVlanFiltering(handle, true);
    KelSetTxDescriptorType(handle, 0);
    KelSetRxDescriptorType(handle, 0);
    p.PacketsToSend = 10;
    p.PacketFormat = 0xFF030001;
    p.VlanStrippingEnabled = 1;
    p.VlanFilteringEnabled = 0;
    KelDebugPrint(MaskProgress, "Running VLAN test with enabled VIDs\n");
    uint32_t local = 0;
    const KEL_STATUS status = VembTestLoopback(Node, nullptr, 0, nullptr, Status != nullptr ? Status : &local, p);
    KelDebugPrint(MaskProgress, "VLAN Loopback function testing enabled VIDs returned %08x\n", status);
    KelSetupVlanFiltering(handle, false);
    return status;
}

// ---- BCN receive filters ----

KEL_STATUS _VembGenericTestBcnRx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Tag,
                                 uint32_t* Status)
{
    constexpr uint32_t TaggedFrame = 2;
    constexpr uint32_t BcnEthertype = 0x8886;
    KelDebugPrint(MaskProgress, "BCN Rx Test Info: Test Started.\n");
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t local = 0;
    uint32_t* stop = Status != nullptr ? Status : &local;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    if (!VembWaitForValidLink(Node, stop, 0)) {
        KelDebugPrint(MaskError, "BCN Rx test failed: No valid link could be established.\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    const uint32_t queues = KelGetRxQueueCount(handle);
    KelDebugPrint(MaskProgress, "BCN Rx Test Info: Number of Rx Queues: %d\n", queues);
    KelSetRxDescriptorType(handle, 1);
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    Frame transmit = AllocateFrame();
    Frame receive = AllocateFrame();
    if (!transmit || !receive) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KEL_STATUS result = KEL_SUCCESS;
    uint32_t last = 0;
    if (queues == 0) {
        KelSetupBcnFilter(handle, 0, Tag, 0, 0);
    }
    for (uint32_t q = 0; q < queues; q++) {
        last = q;
        p.TxQueueNumber = 0;
        p.RxQueueNumber = q;
        KelSetCurrentRxQueue(handle, q);
        KelSetCurrentTxQueue(handle, 0);
        result = KelSetupBcnFilter(handle, q, Tag, BcnEthertype, 1);
        if (result != KEL_SUCCESS) {
            break;
        }
        const uint32_t length = _VembBuildControlFrame(Node, Node->MacAddress, TaggedFrame, nullptr, transmit->Bytes);
        _VembSendOnePacket(Node, Parameters, 0, transmit->Bytes, length, nullptr);
        KelDelayMilliseconds(2);
        uint32_t received = sizeof(receive->Bytes);
        uint32_t word = 0;
        if (_VembPollForAndReceivePacket(Node, Parameters, q, receive->Bytes, &received, stop, &word) !=
            KEL_SUCCESS) {
            KelDebugPrint(MaskError, "BCN Rx Test Failed: Packet %d was not received on expected queue %d.\n", q, q);
            result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        } else if ((word >> 20) != Tag) {
            KelDebugPrint(MaskError, "BCN Rx Test Failed: Packet %d was filtered through incorrect ethertype filter.\n",
                          q);
            result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        } else if (!_VembVerifyReceivedPacket(Node, receive->Bytes, received, transmit->Bytes, length, 100)) {
            KelDebugPrint(MaskError, "Packet doesn't match\n");
            result = VEMB_STATUS_PACKET_FAILED_VALIDATION;
        } else {
            KelDebugPrint(MaskProgress, "BCN Test Rx Passed: Packet %d was received on expected queue. %d\n", q, q);
        }
        if (result != KEL_SUCCESS) {
            break;
        }
    }
    if (queues != 0) {
        KelSetupBcnFilter(handle, last, Tag, 0, 0);
    }
    if (result == KEL_SUCCESS) {
        KelDebugPrint(MaskProgress, "BCN Rx test passed: Packets filtered correctly.\n");
    }
    KelFreeReceiveResources(handle);
    KelSetCurrentTxQueue(handle, 0);
    KelSetCurrentRxQueue(handle, 0);
    return result;
}

// ---- the EEE callback ----

void VembEeeTestCallback(void* Context)
{
    auto* c = static_cast<VEMB_EEE_CALLBACK_CONTEXT*>(Context);
    KelDebugPrint(MaskProgress, "VembEeeTestCallback: Running the EEE test callback.\n");
    if (c == nullptr || c->Node == nullptr) {
        return;
    }
    c->Elapsed += c->Node->ProgressTimer.Interval;
    if (c->Elapsed > VEMB_EEE_TIME_LIMIT) {
        KelDebugPrint(MaskError, "VembEeeTestCallback: Error, test took too much time.\n");
        *c->Stop = 1;
        *c->Result = VEMB_STATUS_NO_LOW_POWER_IDLE;
        c->Done = 1;
        return;
    }
    uint32_t idle = 1;
    KelGetEeeParameter(c->Node->AdapterHandle, 7, &idle);
    if (idle == 0) {
        *c->Stop = 1;
        c->Done = 1;
    }
}
