// Module 5's loopback tests: the family's loopback engine, the loopback test in a given
// mode and its fixed-mode forms, the preconfigured loopback and TSO passes, the external
// loopback at each link speed the port has, and the burst lock-step engine.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/strings.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MaskTrace = 0x10000;
constexpr uint32_t MaskDiag = 0x100000;
constexpr uint32_t MaskDiagFail = 0x900000;

constexpr uint32_t LoopbackMac = 1;
constexpr uint32_t LoopbackPhy = 2;
constexpr uint32_t LoopbackExternal = 4;
constexpr uint32_t LoopbackSwitch = 6;
constexpr uint32_t LoopbackPcs = 7;

constexpr uint32_t PassFrames = 5000;
constexpr uint32_t DefaultRetries = 3;
constexpr uint32_t RetriesByCountFrom = 20000;
constexpr uint32_t SpeedAttempts = 5;
constexpr uint32_t MessageSize = 80;  // the caller's text buffer, its end included

constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The external loopback's speeds in the order they run, with their count and rate.
struct ExternalSpeed {
    VEMB_EXTERNAL_LOOPBACK_SPEED Count;
    uint32_t Bit;
};
constexpr ExternalSpeed ExternalSpeeds[] = {
    {VEMB_EXTERNAL_LOOPBACK_100MB, 0x8},   {VEMB_EXTERNAL_LOOPBACK_1GB, 0x20},
    {VEMB_EXTERNAL_LOOPBACK_2_5GB, 0x400}, {VEMB_EXTERNAL_LOOPBACK_5GB, 0x800},
    {VEMB_EXTERNAL_LOOPBACK_10GB, 0x80},   {VEMB_EXTERNAL_LOOPBACK_25GB, 0x1000},
    {VEMB_EXTERNAL_LOOPBACK_40GB, 0x200},
};

struct SpeedRate {
    uint32_t Bit;
    uint32_t Mbps;
};
constexpr SpeedRate SpeedRates[] = {{0x4, 100},    {0x8, 100},     {0x20, 1000},   {0x400, 2500},
                                    {0x800, 5000}, {0x80, 10000},  {0x1000, 25000}, {0x2000, 50000},
                                    {0x4000, 100000}, {0x200, 40000}};

uint32_t RateOf(uint32_t Bit)
{
    for (const SpeedRate& rate : SpeedRates) {
        if (rate.Bit == Bit) {
            return rate.Mbps;
        }
    }
    return 0;
}

// The devices whose ports run the external loopback at other speeds than they report.
struct CapabilityOverride {
    uint16_t DeviceId;
    uint32_t Keep;    // the capability bits kept
    uint32_t Force;   // 0: keep the port's own
};
constexpr uint32_t Speed1G = 0x20;
constexpr uint32_t Speed10G = 0x80;
constexpr CapabilityOverride CapabilityOverrides[] = {
    {0x37D1, 0, Speed1G}, {0x37D2, 0, Speed10G}, {0x1589, 0, Speed10G}, {0x0DD2, ~Speed10G, 0}};

uint32_t OverrideCapabilities(uint16_t DeviceId, uint32_t Capabilities)
{
    for (const CapabilityOverride& entry : CapabilityOverrides) {
        if (entry.DeviceId == DeviceId) {
            return entry.Force != 0 ? entry.Force : Capabilities & entry.Keep;
        }
    }
    return Capabilities;
}

void DisableUnits(KEL_ADAPTER_HANDLE Handle)
{
    KelSetTransmitUnit(Handle, false);
    KelSetReceiveUnit(Handle, false);
}

KEL_LINK_SETTINGS EmptyLinkSettings()
{
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    return settings;
}

// Appends to the caller's message without passing its size.
void AppendMessage(char* Message, const char* Text)
{
    if (Message == nullptr) {
        return;
    }
    const size_t used = strnlen(Message, MessageSize - 1);
    Message[used] = '\0';
    std::strncat(Message, Text, MessageSize - 1 - used);
}

void PrintExternalError(KEL_STATUS Status)
{
    KelDebugPrint(MaskDiagFail, "ExternalLoopback test error: %s\n", KelGetStatusDescription(Status));
}

// A start-up failure of the external loopback: its own text, then that of the result 1.
KEL_STATUS ExternalStartFailure(KEL_STATUS Status)
{
    PrintExternalError(Status);
    PrintExternalError(KEL_INVALID_PARAMETER);
    return KEL_INVALID_PARAMETER;
}

uint16_t DeviceIdOf(VEMB_ADAPTER_NODE* Node)
{
    KEL_DEVICE device{};
    return KelGetDeviceInformation(Node->Location, &device) == KEL_SUCCESS ? device.DeviceID : 0;
}

}  // namespace

KEL_STATUS _VembQorvLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                             KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                             uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t requested = static_cast<uint32_t>(Parameters->PacketsToSend);
    const uint32_t retries = requested >= RetriesByCountFrom ? requested / PassFrames : DefaultRetries;
    KelDebugPrint(MaskTrace, "Entering %s\n", __func__);
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    Parameters->PacketsToSend = PassFrames;
    Parameters->ContinueOnMissingPacket = 0;
    Parameters->AcceptBroadcastPackets = 1;
    if (LinkSettings != nullptr && LinkSettings->LoopbackMode == LoopbackSwitch) {
        Parameters->IgnoreLinkStatus = 1;
    }
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    uint64_t mark = statistics.PacketsSent;
    uint32_t tries = 0;
    KEL_STATUS status = KEL_SUCCESS;
    for (;;) {
        status = _VembGenericTestTransmitAndReceiveLockStep(Node, Parameters, Node->MacAddress, PayloadSize, Payload,
                                                             Stop);
        if (status != VEMB_STATUS_PACKET_NOT_RECEIVED) {
            DisableUnits(handle);
            if (status == KEL_SUCCESS && statistics.PacketsSent == 0) {
                KelDebugPrint(MaskDiagFail, "  Zero packets sent\n");
                return VEMB_STATUS_LOOPBACK_NOTHING_SENT;
            }
            return status;
        }
        if ((Stop != nullptr && *Stop == 1) || statistics.PacketsSent - mark <= 1 ||
            (Parameters->ContinueOnMissingPacket != 1 && tries > retries)) {
            break;
        }
        if (Parameters->StopOnHwStatError != 0) {
            const uint32_t errors = KelUpdateStatistics(handle);
            KelDebugPrint(MaskDiag, "Errors: %d\n", errors);
            if (errors > Parameters->HwStatErrorThreshold) {
                KelDebugPrint(MaskDiagFail, "  Returning error due to HW errors (CRC or Alignment errors)\n");
                break;
            }
        }
        if (tries == retries) {
            KelDebugPrint(MaskDiagFail, "  Too many times a packet was expected and not received.\n");
            break;
        }
        KelDebugPrint(MaskDiag, "  Resetting and continuing. Packets Sent: %lu\n",
                      static_cast<unsigned long>(statistics.PacketsSent));
        _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
        KEL_LINK_STATE state{};
        KelGetLinkState(handle, &state);
        // Frames sent in copies count again from what came back; a single frame is sent again.
        if (Parameters->BytesPerTransmit != 0) {
            statistics.PacketsSent = statistics.PacketsReceived;
        } else if (statistics.PacketsSent != 0) {
            statistics.PacketsSent--;
        }
        mark = statistics.PacketsSent;
        if (mark >= Parameters->PacketsToSend) {
            break;
        }
        tries++;
    }
    DisableUnits(handle);
    return status;
}

KEL_STATUS _VembQorvTestLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                 uint32_t* Stop, uint32_t Mode)
{
    KelDebugPrint(MaskTrace, "Entering %s\n", __func__);
    return _VembRunLoopbackInMode(Node, Parameters, LinkSettings, PayloadSize, Payload, Stop, Mode, _VembQorvLoopback);
}

#define VEMB_QORV_FIXED_LOOPBACK(Name, Mode)                                                                      \
    KEL_STATUS Name(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS* LinkSettings, \
                    uint16_t PayloadSize, const uint8_t* Payload, uint32_t* Stop)                               \
    {                                                                                                             \
        return _VembQorvTestLoopback(Node, Parameters, LinkSettings, PayloadSize, Payload, Stop, Mode);          \
    }
VEMB_QORV_FIXED_LOOPBACK(_VembQorvTestMacLoopback, LoopbackMac)
VEMB_QORV_FIXED_LOOPBACK(_VembQorvTestPhyLoopback, LoopbackPhy)
VEMB_QORV_FIXED_LOOPBACK(_VembQorvTestSwitchLoopback, LoopbackSwitch)
VEMB_QORV_FIXED_LOOPBACK(_VembQorvTestPcsPhyLoopback, LoopbackPcs)
VEMB_QORV_FIXED_LOOPBACK(_VembQorvTestTcvrLoopback, LoopbackPhy)
#undef VEMB_QORV_FIXED_LOOPBACK

KEL_STATUS _VembQorvPerformPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, uint8_t Phy, uint8_t Tso,
                                                     uint32_t* Stop)
{
    KelDebugPrint(MaskTrace, "Entering %s\n", __func__);
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS parameters{};
    parameters.PacketsToSend = 50000;
    parameters.PacketSize = 1008;
    parameters.MinRandomPacketSize = 64;
    parameters.MaxRandomPacketSize = 4096;
    parameters.HwStatErrorThreshold = 1;
    parameters.PacketFormat = 0xFF020001;
    parameters.PacketVerifyPercentage = 100;
    parameters.ClearStatsCounts = 1;
    parameters.StopOnDescWbError = 1;
    parameters.ConfirmEveryTransmit = 1;
    parameters.GenerateRandomPacketData = 1;
    parameters.GenerateRandomPayloadData = 1;
    parameters.GenerateRandomPacketSize = 1;
    parameters.StopOnHwStatError = 1;
    parameters.VerifyReceiveData = 1;
    KEL_LINK_SETTINGS settings = EmptyLinkSettings();
    KelGetLinkSettings(handle, &settings);

    KEL_STATUS status = KEL_SUCCESS;
    if (Tso != 0) {
        status = VembTestPreconfiguredTso(Node, Stop);
        KelDebugPrint(MaskDiag, "TSO test function returned %08x\n", status);
    } else {
        if (Phy != 0) {
            KelDebugPrint(MaskDiag, "Running PHY loopback\n");
            status = VembTestPhyLoopback(Node, nullptr, 0, nullptr, Stop, parameters);
        } else {
            KelDebugPrint(MaskDiag, "Running MAC loopback\n");
            status = VembTestMacLoopback(Node, nullptr, 0, nullptr, Stop, parameters);
        }
        KelDebugPrint(MaskDiag, "Loopback function returned %08x\n", status);
    }
    KelSetResetDelay(handle, 0);
    settings.LoopbackMode = 0;
    KelResetLink(handle, &settings, nullptr);
    KelStopAdapter(handle);
    return status;
}

// The preconfigured slots carry no stop flag: the passes run with one of their own.
KEL_STATUS _VembQorvTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Phy)
{
    uint32_t stop = 0;
    return _VembQorvPerformPreconfiguredLoopbackTest(Node, Phy != 0, 0, &stop);
}

KEL_STATUS _VembQorvTestPreconfiguredExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Phy)
{
    uint32_t stop = 0;
    return _VembQorvPerformPreconfiguredLoopbackTest(Node, Phy != 0, 1, &stop);
}

KEL_STATUS _VembQorvRunExternalLoopbackAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t SpeedBit, uint32_t Count,
                                               char* Message, uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t rate = RateOf(SpeedBit);
    KelDebugPrint(MaskDiag, "Performing Ext. Loopback @ %dMbps ...\n", rate);
    uint32_t localStop = 0;
    uint32_t* stop = Stop != nullptr ? Stop : &localStop;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VembClearStatistics(Node);
    KEL_LINK_SETTINGS kept = EmptyLinkSettings();
    KelGetLinkSettings(handle, &kept);

    VEMB_TXRX_PARAMETERS parameters{};
    parameters.PacketsToSend = Count;
    parameters.PacketsToReceive = Count;
    parameters.PacketSize = 1008;
    parameters.PacketFormat = 0xFF020000;
    parameters.ClearStatsCounts = 1;
    parameters.ConfirmEveryTransmit = 1;
    parameters.AcceptBroadcastPackets = 1;
    parameters.VerifyReceiveData = 1;
    if (DeviceIdOf(Node) == 0x1589) {
        parameters.IgnoreLinkStatus = 1;
    }

    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 1; attempt <= SpeedAttempts; attempt++) {
        KelResetAdapter(handle);
        KEL_LINK_SETTINGS settings = EmptyLinkSettings();
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = SpeedBit;
        settings.LoopbackMode = LoopbackExternal;
        KelResetLink(handle, &settings, nullptr);
        KelSetTransmitUnit(handle, true);
        KelSetReceiveUnit(handle, true);
        status = _VembGenericTestTransmitAndReceiveLockStepWithMngTolerance(Node, &parameters, Broadcast, 0, nullptr,
                                                                            stop);
        if (status != VEMB_STATUS_PACKET_NOT_RECEIVED && status != VEMB_STATUS_ADAPTER_HAS_NO_LINK) {
            break;
        }
        KelDebugPrint(MaskDiag, "_VembGenericTestTransmitAndReceiveLockStep returns 0x%08x, attempt %d of 5\n",
                      status, attempt);
    }
    const VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    if (status == KEL_SUCCESS) {
        if (statistics.VerificationErrors == 0 && statistics.VerificationSuccess != 0) {
            KelDebugPrint(MaskDiag, "External Loopback success - %lu data verify failure, %lu data successes\n", 0ul,
                          static_cast<unsigned long>(statistics.VerificationSuccess));
        } else {
            status = VEMB_STATUS_EXTERNAL_LOOPBACK_FAILED;
        }
    }
    kept.LoopbackMode = 0;
    KelResetLink(handle, &kept, nullptr);
    KelStopAdapter(handle);

    char line[MessageSize];
    if (*stop == 1) {
        std::snprintf(line, sizeof(line), "External Loopback Test cancelled by user during %dMbps test.\n", rate);
        AppendMessage(Message, line);
        KelDebugPrint(MaskDiag, "ExternalLoopback @ %dMbps cancelled by user.\n", rate);
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    if (status != KEL_SUCCESS) {
        std::snprintf(line, sizeof(line), "External Loopback Test failed loopback at %dMbps.\n", rate);
        AppendMessage(Message, line);
        KelDebugPrint(MaskDiagFail, "ExternalLoopback - %dMbps loopback failed. %08X\n", rate, status);
    }
    return status;
}

KEL_STATUS _VembQorvExternalLoopbackTest(VEMB_ADAPTER_NODE* Node, void* Options, char* Message, uint32_t* Stop)
{
    KelDebugPrint(MaskTrace, "Entering %s\n", __func__);
    if (Node == nullptr || Options == nullptr) {
        return ExternalStartFailure(KEL_INVALID_PARAMETER);
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (!KelIsAdapterHandleValid(handle)) {
        return ExternalStartFailure(KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    uint32_t capabilities = 0;
    KEL_STATUS status = KelGetLinkCapabilities(handle, &capabilities);
    if (status != KEL_SUCCESS) {
        return ExternalStartFailure(status);
    }
    KEL_DEVICE device{};
    status = KelGetDeviceInformation(Node->Location, &device);
    if (status != KEL_SUCCESS) {
        return ExternalStartFailure(status);
    }
    capabilities = OverrideCapabilities(device.DeviceID, capabilities);

    const auto& counts = static_cast<const VEMB_EXTERNAL_LOOPBACK_PARAMETERS*>(Options)->PacketCount;
    if (std::none_of(std::begin(ExternalSpeeds), std::end(ExternalSpeeds),
                     [&](const ExternalSpeed& speed) { return counts[speed.Count] != 0; })) {
        KelDebugPrint(0x810000, "Incorrect number of packets set for all supported speeds");
        PrintExternalError(KEL_INVALID_PARAMETER);
        return KEL_INVALID_PARAMETER;
    }
    if (Message != nullptr) {
        Message[0] = '\0';
    }
    uint32_t ran = 0;
    for (const ExternalSpeed& speed : ExternalSpeeds) {
        if ((capabilities & speed.Bit) == 0 || counts[speed.Count] == 0) {
            continue;
        }
        ran++;
        status = _VembQorvRunExternalLoopbackAtSpeed(Node, speed.Bit, counts[speed.Count], Message, Stop);
        if (status != KEL_SUCCESS) {
            PrintExternalError(status);
            return status;
        }
    }
    if (ran == 0) {
        PrintExternalError(KEL_INVALID_PARAMETER);
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskDiag, "ExternalLoopback test - successful.\n");
    return KEL_SUCCESS;
}

namespace {

constexpr uint32_t BurstFrames = 8;
constexpr uint32_t BurstReceiveTries = 500;
constexpr uint32_t LockStepTestKind = 7;
constexpr uint32_t ReceiveWait = 200;  // milliseconds for each frame of a burst
constexpr uint32_t RxCrcError = 0x02;  // the receive status word's CRC flag

bool IsLimit(uint64_t Count) { return Count != 0 && Count != 0xFFFFFFFF; }

// The frames of one burst and what came back for them.
struct Burst {
    VEMB_FRAME_DESCRIPTION* Transmit = nullptr;
    VEMB_FRAME_DESCRIPTION* Receive = nullptr;
    uint32_t Lengths[BurstFrames] = {};
    uint32_t ReceivedLengths[BurstFrames] = {};
    uint32_t ReceiveStatus[BurstFrames] = {};
    Burst()
    {
        Transmit = static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(BurstFrames * sizeof(VEMB_FRAME_DESCRIPTION)));
        Receive = static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(BurstFrames * sizeof(VEMB_FRAME_DESCRIPTION)));
    }
    ~Burst()
    {
        KEL_FREE(Transmit);
        KEL_FREE(Receive);
    }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;
};

// Receives the burst's frames in order: 0, or the status of the first that did not come.
KEL_STATUS ReceiveBurst(VEMB_ADAPTER_NODE* Node, Burst& Frames)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t queue = KelGetCurrentRxQueue(handle);
    std::memset(Frames.Receive, 0, BurstFrames * sizeof(VEMB_FRAME_DESCRIPTION));
    for (uint32_t index = 0; index < BurstFrames; index++) {
        if (_VembPollForRxResources(Node, queue, ReceiveWait) == 0) {
            KelDebugPrint(MaskDiag, "Packet %d not received\n", index);
            return VEMB_STATUS_PACKET_NOT_RECEIVED;
        }
        uint32_t size = sizeof(Frames.Receive[index].Bytes);
        const KEL_STATUS status =
            KelReceiveDataOnQueue(handle, queue, Frames.Receive[index].Bytes, &size, &Frames.ReceiveStatus[index]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskDiag, "KelReceiveDataOnQueue() returned status 0x%x\n", status);
            return status;
        }
        Frames.ReceivedLengths[index] = size;
        Node->TestStatistics.PacketsReceived++;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembQorvTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                   const uint8_t* DestinationMac, uint16_t PayloadSize,
                                                   const uint8_t* Payload, uint32_t* Stop)
{
    if (Node == nullptr) {
        KelDebugPrint(MaskDiagFail, "Error in %s: Invalid adapter node so test cannot be run\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (Parameters == nullptr || DestinationMac == nullptr) {
        KelDebugPrint(MaskDiagFail, "Error in %s: Invalid parameter\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    if (_VembUseTxOffload(Node, Parameters)) {
        return _VembGenericTestTransmitAndReceiveLockStepWithTxOffload(Node, Parameters, DestinationMac, PayloadSize,
                                                                      Payload, Stop);
    }
    KelDebugPrint(MaskDiag, "Entering _VembQorvTestTransmitAndReceiveLockStep\n");
    KelDebugPrint(MaskDiag, "This routine performs tx/rx in lock-step. This means\n");
    KelDebugPrint(MaskDiag, "we TX one packet, poll for write-back to show packet is transmitted,\n");
    KelDebugPrint(MaskDiag, "we poll hardware for a packet to receive, and we receive the packet\n");
    _VembPrintTxRxParameters(Parameters);
    if (Parameters->VerifyReceiveData != 0) {
        KelDebugPrint(MaskDiag, "Then we byte compare the sent to the received packet.\n");
    }
    if (!_VembPollForValidLinkState(Node, Stop, 0, Parameters->IgnoreLinkStatus)) {
        KelDebugPrint(MaskDiag, "Quitting because no valid link or loopback state.\n");
        return VEMB_STATUS_ADAPTER_HAS_NO_LINK;
    }
    Node->TestState = LockStepTestKind;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    Burst frames;
    KEL_STATUS status = KEL_SUCCESS;
    if (frames.Transmit == nullptr || frames.Receive == nullptr) {
        status = KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const bool rebuild = Parameters->GenerateRandomPacketData != 0 || Parameters->GenerateRandomPayloadData != 0 ||
                         Parameters->GenerateRandomPacketSize != 0 || Parameters->EnableOffloads != 0;
    uint32_t retries = 0;
    uint32_t frameIndex = 0;
    for (bool first = true; status == KEL_SUCCESS; first = false) {
        _VembDetermineAndRunTxRxCallback(Node);
        if (first || rebuild) {
            for (uint32_t index = 0; index < BurstFrames; index++) {
                _VembSetIpSec(Node, Parameters, frameIndex);
                _VembBuildTupleFilterPacket(Node, Parameters, frameIndex++);
                frames.Lengths[index] =
                    _VembBuildPacket(Node, Parameters, DestinationMac, PayloadSize, Payload, &frames.Transmit[index]);
                if (frames.Lengths[index] == 0) {
                    status = KEL_INVALID_PARAMETER;
                }
            }
            if (status != KEL_SUCCESS) {
                break;
            }
        }
        uint32_t flags = VEMB_TX_FLAG_LAST;
        uint32_t vlan = 0;
        _VembSetNextVlanTag(Node, Parameters, &flags, &vlan);
        _VembSelectNextQueues(Node, Parameters, true);
        _VembSelectNextQueues(Node, Parameters, false);
        const uint32_t queue = KelGetCurrentTxQueue(handle);
        for (uint32_t index = 0; index < BurstFrames && status == KEL_SUCCESS; index++) {
            status = _VembSendOnePacket(Node, Parameters, queue, frames.Transmit[index].Bytes, frames.Lengths[index],
                                        &flags);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MaskDiagFail, "KelTransmitDataAndConfirm on queue %d failed code %08x, %s\n", queue,
                              status, KelGetStatusDescription(status));
            }
        }
        if (status != KEL_SUCCESS) {
            break;
        }
        // A corrupted burst is received again, up to 500 times in all.
        for (;;) {
            status = ReceiveBurst(Node, frames);
            if (status != KEL_SUCCESS) {
                break;
            }
            bool corrupted = false;
            for (uint32_t index = 0; index < BurstFrames && !corrupted; index++) {
                if ((frames.ReceiveStatus[index] & RxCrcError) != 0 && Parameters->StopOnDescWbError != 0) {
                    KelDebugPrint(MaskDiagFail, "Descriptor write-back shows a CRC error! Stopping the loop\n");
                    status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                    break;
                }
                if (Parameters->VerifyReceiveData != 0 &&
                    !_VembVerifyReceivedPacket(Node, frames.Receive[index].Bytes, frames.ReceivedLengths[index],
                                               frames.Transmit[index].Bytes, frames.Lengths[index],
                                               Parameters->PacketVerifyPercentage)) {
                    if (statistics.VerificationSuccess != 0) {
                        statistics.VerificationSuccess--;
                    }
                    corrupted = true;
                }
            }
            if (status != KEL_SUCCESS || !corrupted || retries >= BurstReceiveTries) {
                break;
            }
            retries++;
        }
        if (status == VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskDiag, "RxResources = 0, timed out retry %d of %d\n", retries, BurstReceiveTries);
            if (retries != 0) {
                KelDebugPrint(MaskDiag, "Incrementing packet validation error count\n");
                statistics.VerificationErrors++;
                KelDebugPrint(MaskDiag, "Breaking due to corrupted packet\n");
                status = VEMB_STATUS_PACKET_FAILED_VALIDATION;
                if (Parameters->ContinueAfterVerifyError != 0) {
                    status = KEL_SUCCESS;
                }
            } else {
                KelDebugPrint(MaskDiag,
                              "Expected packet is not received. No data corruption occurred, but packet is missing\n");
                KelDebugPrint(MaskDiag, "Expected packet not received, total rx packets so far: %llu\n",
                              static_cast<unsigned long long>(statistics.PacketsReceived));
                if (Parameters->ContinueOnMissingPacket != 0) {
                    status = KEL_SUCCESS;
                }
            }
        }
        if (status != KEL_SUCCESS) {
            break;
        }
        if (IsLimit(Parameters->PacketsToReceive) && statistics.PacketsReceived >= Parameters->PacketsToReceive) {
            KelDebugPrint(MaskDiag, "RxDone - PacketsSent = %llu/%llu\n",
                          static_cast<unsigned long long>(statistics.PacketsReceived),
                          static_cast<unsigned long long>(Parameters->PacketsToReceive));
            break;
        }
        if ((IsLimit(Parameters->PacketsToSend) && statistics.PacketsSent >= Parameters->PacketsToSend) ||
            (Stop != nullptr && *Stop == 1)) {
            break;
        }
    }
    KelDebugPrint(MaskDiag, "_VembQorvTransmitAndReceiveLockStep Finish stats:\n");
    KelDebugPrint(MaskDiag, "   PacketsSent: %lld\n", static_cast<long long>(statistics.PacketsSent));
    KelDebugPrint(MaskDiag, "   PacketsReceived: %lld\n", static_cast<long long>(statistics.PacketsReceived));
    KelDebugPrint(MaskDiag, "   PacketsToSend: %lld\n", static_cast<long long>(Parameters->PacketsToSend));
    KelDebugPrint(MaskDiag, "   Verification Success: %lld\n", static_cast<long long>(statistics.VerificationSuccess));
    KelDebugPrint(MaskDiag, "   Verification Errors: %lld\n", static_cast<long long>(statistics.VerificationErrors));
    KelDebugPrint(MaskDiag, "   Returning code 0x%08x - %s\n", status, KelGetStatusDescription(status));
    return status;
}
