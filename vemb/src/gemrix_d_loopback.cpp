// Module 0's loopback tests: the loopback engine behind the MAC, PHY and transceiver
// loopbacks with its restarts and verdict, the external loopback at each speed over a plug,
// and the preconfigured loopbacks with their packet-buffer and segmentation passes.
#include <cstdio>
#include <cstring>

#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/strings.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembstandins.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace {

constexpr uint32_t MaskLog = 0x100000;
constexpr uint32_t MaskError = 0x900000;
constexpr uint32_t MaskCountError = 0x810000;
constexpr uint32_t MaskInitFlow = 0x200;

constexpr uint32_t RegRctl = 0x100;
constexpr uint32_t RegPba = 0x1000;
constexpr uint32_t FramesPerAttempt = 5000;
constexpr uint64_t NoLimit = 0xFFFFFFFF;
constexpr uint32_t OffloadTso = 0x2000;
constexpr uint32_t MessageBytes = 80;

uint32_t MacOf(VEMB_ADAPTER_NODE* Node) { return static_cast<uint32_t>(KelGetMacType(Node->AdapterHandle)); }

bool Trub(uint32_t Mac) { return Mac >= 53 && Mac <= 62; }

// Appends one line to the caller's message buffer, which holds at most 80 characters.
void AppendMessage(char* Message, const char* Format, uint32_t Speed)
{
    if (Message == nullptr) {
        return;
    }
    char line[MessageBytes] = {};
    std::snprintf(line, sizeof(line), Format, Speed);
    const size_t used = strnlen(Message, MessageBytes - 1);
    std::strncat(Message, line, MessageBytes - 1 - used);
}

struct SpeedLines {
    uint32_t Speed;
    const char* Skip;
    const char* Run;
    const char* Failure;
    uint32_t FailureMask;
};
constexpr SpeedLines ExternalSpeeds[] = {
    {10, "External loopback at 10mbit requested 0 packets - skipping.\n", "External loopback at 10mbit running.\n",
     "External loopback at 10mbit failed. Quitting\n", MaskError},
    {100, "External loopback at 100mbit requested 0 packets - skipping.\n", "External loopback at 100mbit running.\n",
     "External loopback at 100mbit failed. Quitting\n", MaskLog},
    {1000, "External loopback at 1000mbit requested 0 packets - skipping.\n",
     "External loopback at 1000mbit running.\n", "External loopback at 1000mbit failed. Quitting\n", MaskError},
    {2500, "External loopback at 2500mbit requested 0 packets - skipping.\n",
     "External loopback at 2500mbit running.\n", "External loopback at 2500mbit failed. Quitting\n", MaskError},
};

KEL_STATUS RunExternalSpeeds(VEMB_ADAPTER_NODE* Node, void* Counts, char* Message, uint32_t* Stop, uint32_t Speeds)
{
    if (Node == nullptr || Counts == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t counts[4] = {};
    std::memcpy(counts, Counts, Speeds * sizeof(uint32_t));
    bool any = false;
    for (uint32_t s = 0; s < Speeds; s++) {
        any = any || counts[s] != 0;
    }
    if (!any) {
        KelDebugPrint(MaskCountError, "Incorrect number of packets set for all supported speeds");
        return KEL_INVALID_PARAMETER;
    }
    if (Message != nullptr) {
        Message[0] = '\0';
    }
    if (Speeds == 3 && MacOf(Node) <= 10) {
        KelDebugPrint(MaskLog, "Adapter does not support 1gb external loopback. Setting 1gb packet count to 0\n");
        counts[2] = 0;
    }
    for (uint32_t s = 0; s < Speeds; s++) {
        const SpeedLines& lines = ExternalSpeeds[s];
        if (counts[s] == 0) {
            KelDebugPrint(MaskLog, "%s", lines.Skip);
            continue;
        }
        KelDebugPrint(MaskLog, "%s", lines.Run);
        const KEL_STATUS status = _VembGemrixRunExternalLoopbackAtSpeed(Node, lines.Speed, counts[s], Message, Stop);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(lines.FailureMask, "%s", lines.Failure);
            return status;
        }
    }
    return KEL_SUCCESS;
}

// The parameters of the preconfigured loopbacks.
VEMB_TXRX_PARAMETERS PreconfiguredParameters(VEMB_ADAPTER_NODE* Node)
{
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = _VembGemrixIsEmulation(Node) ? 500 : 50000;
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 64;
    p.MaxRandomPacketSize = Trub(MacOf(Node)) ? 1024 : 4096;
    p.HwStatErrorThreshold = 1;
    p.DiagTestMaxMissingPackets = 10;
    p.PacketFormat = 0xFF020001;
    p.PacketVerifyPercentage = 100;
    p.ClearStatsCounts = 1;
    p.StopOnDescWbError = 1;
    p.ConfirmEveryTransmit = 1;
    p.GenerateRandomPacketData = 1;
    p.GenerateRandomPacketSize = 1;
    p.GenerateRandomPayloadData = 1;
    p.StopOnHwStatError = 1;
    p.VerifyReceiveData = 1;
    return p;
}

enum class Wrapper { Mac, Phy, Transceiver };

KEL_STATUS RunWrapper(VEMB_ADAPTER_NODE* Node, Wrapper Kind, uint32_t* Stop, const VEMB_TXRX_PARAMETERS& Parameters)
{
    switch (Kind) {
    case Wrapper::Mac:
        return VembTestMacLoopback(Node, nullptr, 0, nullptr, Stop, Parameters);
    case Wrapper::Phy:
        return VembTestPhyLoopback(Node, nullptr, 0, nullptr, Stop, Parameters);
    case Wrapper::Transceiver:
        return VembTestTcvrLoopback(Node, nullptr, 0, nullptr, Stop, Parameters);
    }
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS NormalPass(VEMB_ADAPTER_NODE* Node, Wrapper Kind, uint32_t* Stop, const VEMB_TXRX_PARAMETERS& Parameters)
{
    const KEL_STATUS status = RunWrapper(Node, Kind, Stop, Parameters);
    KelDebugPrint(MaskLog, "Loopback function returned %08x\n", status);
    return status;
}

// One pass with segmentation offload on; the offload mode is put back afterwards.
KEL_STATUS TsoPass(VEMB_ADAPTER_NODE* Node, Wrapper Kind, uint32_t* Stop, VEMB_TXRX_PARAMETERS Parameters)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t savedMode = KelGetOffloadMode(handle);
    KelResetAdapter(handle);
    KelSetOffloadMode(handle, OffloadTso);
    if (MacOf(Node) > 19) {
        KelSetTxDescriptorType(handle, 1);
    }
    Parameters.PacketFormat = 0xFF060001;
    Parameters.DontResetAdapter = 1;
    KelDebugPrint(MaskLog, "Running Loopback with TSO enabled\n");
    const KEL_STATUS status = NormalPass(Node, Kind, Stop, Parameters);
    KelSetOffloadMode(handle, savedMode);
    return status;
}

bool TsoCapable(VEMB_ADAPTER_NODE* Node) { return KelIsOffloadCapabilitySupported(Node->AdapterHandle, OffloadTso); }

}  // namespace

KEL_STATUS _VembGemrixRunLoopbackInMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,
                                        const uint8_t* Packet, uint32_t* Stop, uint32_t LoopbackMode)
{
    return _VembRunLoopbackInMode(Node, Parameters, LinkSettings, PacketLength, Packet, Stop, LoopbackMode,
                                  _VembGemrixLoopback);
}

KEL_STATUS _VembGemrixTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                      uint32_t* Stop)
{
    return _VembGemrixRunLoopbackInMode(Node, Parameters, LinkSettings, PacketLength, Packet, Stop,
                                        KEL_GEMRIX_LOOPBACK_MAC);
}

KEL_STATUS _VembGemrixTestPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                      uint32_t* Stop)
{
    return _VembGemrixRunLoopbackInMode(Node, Parameters, LinkSettings, PacketLength, Packet, Stop,
                                        KEL_GEMRIX_LOOPBACK_PHY);
}

KEL_STATUS _VembGemrixTestTcvrLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                       uint32_t* Stop)
{
    return _VembGemrixRunLoopbackInMode(Node, Parameters, LinkSettings, PacketLength, Packet, Stop,
                                        KEL_GEMRIX_LOOPBACK_TRANSCEIVER);
}

KEL_STATUS _VembGemrixLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                               KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                               uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr || LinkSettings == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    const uint32_t mac = MacOf(Node);
    const uint32_t toSend = static_cast<uint32_t>(p.PacketsToSend);
    const uint64_t resets = toSend > 19999 ? p.PacketsToSend / FramesPerAttempt : 3;
    uint64_t attempts = p.PacketsToSend / FramesPerAttempt;
    if (attempts == 0 || p.PacketsToSend == NoLimit) {
        attempts = 1;
    }
    if (p.GenerateRandomPacketData != 0 || p.GenerateRandomPacketSize != 0) {
        _VembShuffleRandomTable(Node, 0);
    }
    p.TxQueueNumber = 0xFFFFFFFF;
    if (mac > 69 && mac != 72 && handle->RevisionID == 0) {
        p.TxQueueNumber = 0;
        p.GenerateRandomPayloadData = 0;
        p.GenerateRandomPacketData = 0;
        p.ConfirmEveryTransmit = 0;
        p.PacketSize = 1024;
        p.BytesPerTransmit = 2048;
    }
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KelResetLink(handle, LinkSettings, &state);
    if (p.ClearStatsCounts != 0) {
        VembClearStatistics(Node);
    }
    if (state.LoopbackMode != LinkSettings->LoopbackMode) {
        KelDebugPrint(MaskError, "Failing loopbackmode because loopback state could not be established\n");
        KelDebugPrint(MaskError, "Asked for loopback mode %x got %x\n", LinkSettings->LoopbackMode,
                      state.LoopbackMode);
        return VEMB_STATUS_LOOPBACK_MODE_SETUP;
    }
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(handle);
    const uint32_t phyType = context != nullptr ? context->Hardware.phy.type : 0;
    KEL_STATUS result = KEL_SUCCESS;
    bool normalEnd = false;
    for (uint64_t attempt = 0; Node->TestStatistics.PacketsSent < p.PacketsToSend;) {
        uint32_t rctl = 0;
        KelReadMacRegister32(handle, RegRctl, &rctl);
        KelWriteMacRegister32(handle, RegRctl, (rctl & ~0x8010u) | 0x4);
        if (phyType == gemra_phy_yalt) {
            KelDelayMilliseconds(2000);
        }
        if (mac == 53 || mac == 54) {
            p.StopOnDescWbError = 0;
        }
        result = VembEngineRoutines._VembGenericTestTransmitAndReceiveLockStep(Node, Parameters, Node->MacAddress,
                                                                               PacketLength, Packet, Stop);
        if (result != VEMB_STATUS_PACKET_NOT_RECEIVED) {
            normalEnd = true;
            break;
        }
        if ((Stop != nullptr && *Stop == 1) ||
            (p.ContinueOnMissingPacket == 0 && p.DiagTestMaxMissingPackets < attempt)) {
            break;
        }
        if (p.StopOnHwStatError != 0) {
            const uint32_t errors = KelUpdateStatistics(handle);
            KelDebugPrint(MaskLog, "Errors: %d\n", errors);
            if (p.HwStatErrorThreshold < errors) {
                KelDebugPrint(MaskError,
                              "_VembGemrixLoopback returning error due to HW errors (CRC or Alignment errors)\n");
                break;
            }
        }
        KelDebugPrint(MaskLog, "_VembGemrixLoopback resetting and continuing. Packets Sent: %lu\n",
                      static_cast<unsigned long>(Node->TestStatistics.PacketsSent));
        _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
        Node->TestStatistics.PacketsSent = Node->TestStatistics.PacketsReceived;
        if (attempt == resets) {
            KelDebugPrint(MaskError, "_VembGemrixLoopback - too many times a packet was expected and not received.\n");
            break;
        }
        if (attempt + 1 == attempts) {
            break;
        }
        attempt++;
    }
    KelDelayMilliseconds(5);
    KelSetTransmitUnit(handle, false);
    KelSetReceiveUnit(handle, false);
    if (Node->HardwareStatsBuffer != nullptr) {
        KelGetStatistics(handle, Node->HardwareStatsBuffer, VEMB_GEMRIX_HW_STATS_SIZE);
    }
    if ((normalEnd || p.PacketsToSend == 0) && result == KEL_SUCCESS && Node->TestStatistics.PacketsSent == 0) {
        KelDebugPrint(MaskError, "_VembGemrixLoopback: Zero packets sent\n");
        return VEMB_STATUS_LOOPBACK_NOTHING_SENT;
    }
    return result;
}

KEL_STATUS _VembGemrixRunExternalLoopbackAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t Speed, uint32_t Count,
                                                 char* Message, uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    KelDebugPrint(MaskLog, "Performing Ext. Loopback @ %dMbps ...\n", Speed);
    uint32_t localStop = 0;
    uint32_t* stop = Stop != nullptr ? Stop : &localStop;
    KEL_LINK_SETTINGS saved{};
    saved.Size = sizeof(saved);
    KelGetLinkSettings(handle, &saved);
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = Count;
    p.PacketsToReceive = Count;
    p.ClearStatsCounts = 1;
    p.ConfirmEveryTransmit = 1;
    p.VerifyReceiveData = 1;
    p.PacketSize = 1008;
    p.PacketFormat = Trub(mac) ? 0xFF030004 : 0xFF020000;
    VembClearStatistics(Node);
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t attempt = 1; attempt <= 5; attempt++) {
        KelResetAdapter(handle);
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        settings.AutoNegEnabled = 1;
        settings.ForcedSpeedDuplex = Speed == 10    ? 0x2
                                     : Speed == 100 ? 0x8
                                     : mac == 72    ? 0x20
                                                    : 0x80000000;
        settings.LoopbackMode = KEL_GEMRIX_LOOPBACK_EXTERNAL;
        KelResetLink(handle, &settings, nullptr);
        KelSetTransmitUnit(handle, true);
        KelSetReceiveUnit(handle, true);
        result = _VembGenericTestTransmitAndReceiveLockStepWithMngTolerance(Node, &p, Node->MacAddress, 0, nullptr,
                                                                            stop);
        if (result != VEMB_STATUS_PACKET_NOT_RECEIVED && result != VEMB_STATUS_ADAPTER_HAS_NO_LINK) {
            break;
        }
        KelDebugPrint(MaskLog, "_VembGenericTestTransmitAndReceiveLockStep returns 0x%08x, attempt %d of 5\n", result,
                      attempt);
    }
    if (result == KEL_SUCCESS) {
        const VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
        if (*stop == 0 && statistics.VerificationErrors == 0 && statistics.VerificationSuccess != 0) {
            KelDebugPrint(MaskLog, "External Loopback success - %lu data verify failure, %lu data successes\n", 0ul,
                          static_cast<unsigned long>(statistics.VerificationSuccess));
        } else {
            result = VEMB_STATUS_EXTERNAL_LOOPBACK_FAILED;
        }
    }
    saved.LoopbackMode = 0;
    KelResetLink(handle, &saved, nullptr);
    KelStopAdapter(handle);
    if (*stop == 1) {
        AppendMessage(Message, "External Loopback Test cancelled by user during %dMbps test.\n", Speed);
        KelDebugPrint(MaskLog, "ExternalLoopback @ %dMbps cancelled by user.\n", Speed);
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    if (result != KEL_SUCCESS) {
        AppendMessage(Message, "External Loopback Test failed loopback at %dMbps.\n", Speed);
        KelDebugPrint(MaskError, "ExternalLoopback - %dMbps loopback failed. %08X\n", Speed, result);
    }
    return result;
}

KEL_STATUS _VembGemrixTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Counts, char* Message, uint32_t* Stop)
{
    return RunExternalSpeeds(Node, Counts, Message, Stop, 3);
}

KEL_STATUS _VembJeskoTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Counts, char* Message, uint32_t* Stop)
{
    return RunExternalSpeeds(Node, Counts, Message, Stop, 4);
}

KEL_STATUS _VembGemrixTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind)
{
    uint32_t stop = 0;
    return _VembGemrixPerformPreconfiguredLoopbackTest(Node, Kind != 0, false, &stop);
}

KEL_STATUS _VembGemrixTestPreconfiguredExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind)
{
    uint32_t stop = 0;
    return _VembGemrixPerformPreconfiguredLoopbackTest(Node, Kind != 0, true, &stop);
}

KEL_STATUS _VembGemrixPerformPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, bool Phy, bool Extended,
                                                       uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacOf(Node);
    if (Trub(mac)) {
        return _VembTrubPerformPreconfiguredLoopbackTest(Node, Phy, Extended, Stop);
    }
    KelDebugPrint(MaskLog, "_VembGemrixPerformPreconfiguredLoopbackTest\n");
    const VEMB_TXRX_PARAMETERS parameters = PreconfiguredParameters(Node);
    const uint32_t media = KelGetMediaType(handle);
    bool forceMac = false;
    if (mac > 65) {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        KelGetLinkState(handle, &state);
        const bool sgmii = KelGetConnectionType(handle) == KelRegisterConnectionType(3, "SGMII");
        if (sgmii && state.MediaType != 0) {
            KelDebugPrint(MaskLog, "PHY loopback not supported - forcing MAC loopback");
            forceMac = true;
        } else if (!sgmii && state.LinkEstablished == 0 && state.MediaType == 3) {
            KelDebugPrint(MaskLog, "Link not found - forcing MAC loopback");
            forceMac = true;
        }
    }
    Wrapper kind = Wrapper::Mac;
    if (!forceMac && Phy) {
        kind = media != 0 ? Wrapper::Transceiver : Wrapper::Phy;
    }
    KelDebugPrint(MaskLog, kind == Wrapper::Mac           ? "Running MAC loopback\n"
                           : kind == Wrapper::Transceiver ? "Running Transceiver loopback\n"
                                                          : "Running PHY loopback\n");
    uint32_t savedPba = 0;
    if (mac <= 63) {
        KelReadMacRegister32(handle, RegPba, &savedPba);
    }
    const bool tso = Extended && TsoCapable(Node);
    KEL_STATUS status = KEL_SUCCESS;
    if (mac <= 10) {
        status = tso ? TsoPass(Node, kind, Stop, parameters) : NormalPass(Node, kind, Stop, parameters);
    } else {
        _VembGemrixSetRxPacketBuffer(Node, false);
        status = NormalPass(Node, kind, Stop, parameters);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MaskError, "Not running second pass because first pass failed 0x%08x - %s\n", status,
                          VembGetStatusMessage(status, nullptr) != nullptr ? VembGetStatusMessage(status, nullptr) : "");
        } else {
            _VembGemrixSetRxPacketBuffer(Node, true);
            status = tso ? TsoPass(Node, kind, Stop, parameters) : NormalPass(Node, kind, Stop, parameters);
        }
    }
    if (!(Extended && mac > 51 && status == KEL_SUCCESS)) {
        KelDebugPrint(MaskLog, "Covlu test not supported\n");
    }
    KelDebugPrint(MaskLog, "Restoring original PBA value of 0x%08x\n", savedPba);
    if (mac <= 63) {
        uint32_t now = 0;
        KelReadMacRegister32(handle, RegPba, &now);
        if (now != savedPba) {
            KelWriteMacRegister32(handle, RegPba, savedPba);
        }
    }
    return status;
}

KEL_STATUS _VembTrubPerformPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, bool Phy, bool Extended,
                                                     uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MaskLog, "_VembTrubPerformPreconfiguredLoopbackTest\n");
    const VEMB_TXRX_PARAMETERS parameters = PreconfiguredParameters(Node);
    const Wrapper kind = Phy ? Wrapper::Phy : Wrapper::Mac;
    if (Extended && TsoCapable(Node)) {
        return TsoPass(Node, kind, Stop, parameters);
    }
    return NormalPass(Node, kind, Stop, parameters);
}

void _VembGemrixSetRxPacketBuffer(VEMB_ADAPTER_NODE* Node, bool Maximum)
{
    if (Node == nullptr) {
        return;
    }
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MaskLog, MaskInitFlow, &level, 1);
    KelDebugPrint(MaskLog, Maximum ? "Setting PBA to max for RX\n" : "Setting PBA to min for RX\n");
    _KelGemrixSetPacketBufferAllocation(Node->AdapterHandle, Maximum ? 2 : 1);
    KelPopDebugMaskIfEnabled(MaskLog, level);
}
