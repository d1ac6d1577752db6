// Module 3's loopback tests: the engine that restarts the adapter and goes on when frames
// go missing, the MAC, PHY and transceiver loopbacks on it, the preconfigured loopbacks
// and the external loopback through a plug, one pass per link speed.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/strings.h"
#include "vemb/src/tolva_d.h"
#include "vemb/src/tolva_d_i.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

using namespace tolvad;

namespace {

constexpr uint32_t MASK_PROGRESS = 0x100000;
constexpr uint32_t MASK_TEST_FAILURE = 0x900000;
constexpr uint32_t MASK_PARAMETERS = 0x810000;
constexpr uint32_t EXTERNAL_ATTEMPTS = 5;
constexpr uint32_t RESULT_TEXT_SIZE = 80;

void AppendText(char* Text, const char* Format, uint32_t Speed)
{
    if (Text == nullptr) {
        return;
    }
    char line[RESULT_TEXT_SIZE] = {};
    std::snprintf(line, sizeof(line), Format, Speed);
    const size_t used = std::strlen(Text);
    if (used + 1 < RESULT_TEXT_SIZE) {
        std::snprintf(Text + used, RESULT_TEXT_SIZE - used, "%s", line);
    }
}

}  // namespace

KEL_STATUS _VembTolvaLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                              KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                              uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t toSend = static_cast<uint32_t>(p.PacketsToSend);
    const uint32_t retries = toSend > 19999 ? toSend / 5000 : 3;
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    const uint32_t phy = HardwarePhyType(Node);
    if (phy == 2 || phy == 3) {
        // The clause-45 low-power bit would keep the PHY from passing frames.
        uint16_t control = 0;
        KelReadPhyRegister16Ex(handle, 1, 0, &control);
        KelWritePhyRegister16Ex(handle, 1, 0, static_cast<uint16_t>(control & ~0x800u));
    }
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    if (p.ClearStatsCounts != 0) {
        VembClearStatistics(Node);
    }
    const uint32_t requested = LinkSettings != nullptr ? LinkSettings->LoopbackMode : Node->PreferredLoopbackMode;
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    KelGetLinkState(handle, &state);
    if (state.LoopbackMode != requested) {
        KelDebugPrint(MASK_TEST_FAILURE, "Failing loopbackmode because loopback state could not be established\n");
        return VEMB_STATUS_LOOPBACK_MODE_SETUP;
    }
    if (KelGetMacType(handle) == KEL_TOLVA_MAC_PENKOEM_A && (requested == 2 || requested == 3)) {
        _VembPollForValidLinkState(Node, Stop, 0, p.IgnoreLinkStatus);
        if (phy == 28 || phy == 8) {
            KelDelayMilliseconds(5000);
        }
    }
    VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    uint64_t mark = statistics.PacketsSent;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 0;; attempt++) {
        status = _VembGenericTestTransmitAndReceiveLockStep(Node, Parameters, Node->MacAddress, PacketLength, Packet,
                                                            Stop);
        if (status != VEMB_STATUS_PACKET_NOT_RECEIVED) {
            if (status == KEL_SUCCESS && statistics.PacketsSent == 0) {
                KelDebugPrint(MASK_TEST_FAILURE, "_VembTolvaLoopback: Zero packets sent\n");
                status = VEMB_STATUS_LOOPBACK_NOTHING_SENT;
            }
            break;
        }
        const uint64_t sent = statistics.PacketsSent;
        if ((Stop != nullptr && *Stop == 1) || sent - static_cast<uint32_t>(mark) <= 1 ||
            (p.ContinueOnMissingPacket != 1 && attempt > retries)) {
            break;
        }
        if (p.StopOnHwStatError != 0) {
            const uint32_t errors = KelUpdateStatistics(handle);
            KelDebugPrint(MASK_PROGRESS, "Errors: %d\n", errors);
            if (errors > p.HwStatErrorThreshold) {
                KelDebugPrint(MASK_TEST_FAILURE, "_VembTolvaLoopback returning error due to HW errors (CRC or "
                                                 "Alignment errors)\n");
                break;
            }
        }
        KelDebugPrint(MASK_PROGRESS, "_VembTolvaLoopback resetting and continuing. Packets Sent: %llu\n",
                      static_cast<unsigned long long>(sent));
        _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
        statistics.PacketsSent = statistics.PacketsReceived;
        mark = statistics.PacketsSent;
        if (attempt == retries) {
            KelDebugPrint(MASK_TEST_FAILURE,
                          "_VembTolvaLoopback - too many times a packet was expected and not received.\n");
            break;
        }
        if (mark >= p.PacketsToSend) {
            break;
        }
    }
    KelDelayMilliseconds(5);
    KelSetTransmitUnit(handle, false);
    KelSetReceiveUnit(handle, false);
    if (Node->HardwareStatsBuffer != nullptr) {
        KelGetStatistics(handle, Node->HardwareStatsBuffer, VEMB_TOLVA_HW_STATS_SIZE);
    }
    return status;
}

KEL_STATUS _VembTolvaTestLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                  uint32_t* Stop, uint32_t LoopbackMode)
{
    return _VembRunLoopbackInMode(Node, Parameters, LinkSettings, PacketLength, Packet, Stop, LoopbackMode,
                                  _VembTolvaLoopback);
}

KEL_STATUS _VembTolvaTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                     uint32_t* Stop)
{
    return _VembTolvaTestLoopback(Node, Parameters, LinkSettings, PacketLength, Packet, Stop, 1);
}

KEL_STATUS _VembTolvaTestPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                     uint32_t* Stop)
{
    return _VembTolvaTestLoopback(Node, Parameters, LinkSettings, PacketLength, Packet, Stop, 2);
}

KEL_STATUS _VembTolvaTestTcvrLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                      uint32_t* Stop)
{
    return _VembTolvaTestLoopback(Node, Parameters, LinkSettings, PacketLength, Packet, Stop, 3);
}

KEL_STATUS _VembTolvaPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, uint32_t OtherThanMac, bool Segmentation,
                                               uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_LINK_SETTINGS saved{};
    saved.Size = sizeof(saved);
    KelGetLinkSettings(handle, &saved);
    KelDebugPrint(MASK_PROGRESS, "_VembTolvaPreconfiguredLoopbackTest\n");
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = 50000;
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 64;
    p.MaxRandomPacketSize = 4096;
    p.HwStatErrorThreshold = 1;
    p.DiagTestMaxMissingPackets = 10;
    p.PacketFormat = 0xFF020001;
    p.PacketVerifyPercentage = 100;
    p.ClearStatsCounts = 1;
    p.StopOnDescWbError = 1;
    p.ConfirmEveryTransmit = 1;
    p.DontResetAdapter = 0;
    p.GenerateRandomPacketData = 1;
    p.GenerateRandomPayloadData = 1;
    p.GenerateRandomPacketSize = 1;
    p.StopOnHwStatError = 1;
    p.VerifyReceiveData = 1;
    KEL_STATUS status = KEL_SUCCESS;
    if (Segmentation) {
        status = VembTestPreconfiguredTso(Node, Stop);
        KelDebugPrint(MASK_PROGRESS, "TSO test function returned %08x\n", status);
    } else {
        uint32_t* result = Stop;
        if (OtherThanMac == 0) {
            KelDebugPrint(MASK_PROGRESS, "Running MAC loopback\n");
            status = VembTestMacLoopback(Node, nullptr, 0, nullptr, result, p);
        } else if (KelGetMediaType(handle) != 0) {
            KelDebugPrint(MASK_PROGRESS, "Running Transceiver loopback\n");
            status = VembTestTcvrLoopback(Node, nullptr, 0, nullptr, result, p);
        } else {
            KelDebugPrint(MASK_PROGRESS, "Running PHY loopback\n");
            status = VembTestPhyLoopback(Node, nullptr, 0, nullptr, result, p);
        }
        KelDebugPrint(MASK_PROGRESS, "Loopback function returned %08x\n", status);
    }
    KelSetResetDelay(handle, 0);
    saved.LoopbackMode = 0;
    KelResetLink(handle, &saved, nullptr);
    KelStopAdapter(handle);
    return status;
}

KEL_STATUS _VembTolvaTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind)
{
    uint32_t stop = 0;
    return _VembTolvaPreconfiguredLoopbackTest(Node, Kind, false, &stop);
}

KEL_STATUS _VembTolvaTestPreconfiguredExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind)
{
    uint32_t stop = 0;
    return _VembTolvaPreconfiguredLoopbackTest(Node, Kind, true, &stop);
}

KEL_STATUS _VembTolvaRunExternalLoopbackAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t Speed, uint32_t Count, char* Text,
                                                uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrint(MASK_PROGRESS, "Performing Ext. Loopback @ %dMbps ...\n", Speed);
    uint32_t localStop = 0;
    const bool ownStop = Stop == nullptr;
    uint32_t* stop = ownStop ? &localStop : Stop;
    KEL_LINK_SETTINGS saved{};
    saved.Size = sizeof(saved);
    KelGetLinkSettings(handle, &saved);
    VEMB_TXRX_PARAMETERS p{};
    p.PacketsToSend = Count;
    p.PacketsToReceive = Count;
    p.PacketSize = 1008;
    p.PacketFormat = 0xFF020000;
    p.ClearStatsCounts = 1;
    p.ConfirmEveryTransmit = 1;
    p.VerifyReceiveData = 1;
    VembClearStatistics(Node);
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 1; attempt <= EXTERNAL_ATTEMPTS; attempt++) {
        KelResetAdapter(handle);
        KEL_LINK_SETTINGS settings{};
        settings.Size = sizeof(settings);
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = 0;
        settings.ForcedSpeedDuplex = Speed == 100 ? 0x8 : Speed == 1000 ? 0x20 : Speed == 10000 ? 0x80 : 0x80000000;
        settings.LoopbackMode = 4;
        KelResetLink(handle, &settings, nullptr);
        KelSetTransmitUnit(handle, true);
        KelSetReceiveUnit(handle, true);
        status = _VembGenericTestTransmitAndReceiveLockStepWithMngTolerance(Node, &p, Node->MacAddress, 0, nullptr,
                                                                            stop);
        if (status != VEMB_STATUS_PACKET_NOT_RECEIVED && status != VEMB_STATUS_ADAPTER_HAS_NO_LINK) {
            break;
        }
        KelDebugPrint(MASK_PROGRESS, "_VembGenericTestTransmitAndReceiveLockStep returns 0x%08x, attempt %d of 5\n",
                      status, attempt);
    }
    const VEMB_TEST_STATISTICS& statistics = Node->TestStatistics;
    if (status == KEL_SUCCESS && (!ownStop || localStop == 0) && statistics.VerificationErrors == 0 &&
        statistics.VerificationSuccess != 0) {
        KelDebugPrint(MASK_PROGRESS, "External Loopback success - %llu data verify failure, %llu data successes\n",
                      0ull, static_cast<unsigned long long>(statistics.VerificationSuccess));
    } else if (status == KEL_SUCCESS) {
        status = VEMB_STATUS_EXTERNAL_LOOPBACK_FAILED;
    }
    saved.LoopbackMode = 0;
    KelResetLink(handle, &saved, nullptr);
    KelStopAdapter(handle);
    if (*stop == 1) {
        AppendText(Text, "External Loopback Test cancelled by user during %dMbps test.\n", Speed);
        KelDebugPrint(MASK_PROGRESS, "ExternalLoopback @ %dMbps cancelled by user.\n", Speed);
        return VEMB_STATUS_OPERATOR_TERMINATION;
    }
    if (status != KEL_SUCCESS) {
        AppendText(Text, "External Loopback Test failed loopback at %dMbps.\n", Speed);
        KelDebugPrint(MASK_TEST_FAILURE, "ExternalLoopback - %dMbps loopback failed. %08X\n", Speed, status);
    }
    return status;
}

KEL_STATUS _VembTolvaTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Options, char* Text, uint32_t* Stop)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    uint32_t caps = 0;
    KelGetLinkCapabilities(handle, &caps);
    KEL_STATUS result = KEL_INVALID_PARAMETER;
    const auto* record = static_cast<const VEMB_EXTERNAL_LOOPBACK_PARAMETERS*>(Options);
    if (record != nullptr) {
        const uint32_t* counts = record->PacketCount;
        if (KelGetMediaType(handle) == 0 && (caps & 0x80) != 0) {
            caps = 0x80;
            KelDebugPrint(MASK_PROGRESS,
                          "10G copper adapters support only 10G speed setting for External Loopback Test\n");
        }
        if (counts[VEMB_EXTERNAL_LOOPBACK_10MB] == 0 && counts[VEMB_EXTERNAL_LOOPBACK_100MB] == 0 &&
            counts[VEMB_EXTERNAL_LOOPBACK_1GB] == 0 && counts[VEMB_EXTERNAL_LOOPBACK_10GB] == 0) {
            KelDebugPrint(MASK_PARAMETERS, "Incorrect number of packets set for all supported speeds");
        } else {
            if (Text != nullptr) {
                Text[0] = '\0';
            }
            struct PASS {
                uint32_t Capability;
                uint32_t Speed;
                uint32_t Count;
            };
            // A 10 Mb/s count runs at 100 Mb/s.
            const PASS passes[] = {{0x2, 100, counts[VEMB_EXTERNAL_LOOPBACK_10MB]},
                                   {0x8, 100, counts[VEMB_EXTERNAL_LOOPBACK_100MB]},
                                   {0x20, 1000, counts[VEMB_EXTERNAL_LOOPBACK_1GB]},
                                   {0x80, 10000, counts[VEMB_EXTERNAL_LOOPBACK_10GB]}};
            for (const PASS& pass : passes) {
                if ((caps & pass.Capability) == 0 || pass.Count == 0) {
                    continue;
                }
                result = _VembTolvaRunExternalLoopbackAtSpeed(Node, pass.Speed, pass.Count, Text, Stop);
                if (result != KEL_SUCCESS) {
                    break;
                }
            }
        }
    }
    if (result == KEL_SUCCESS) {
        KelDebugPrint(MASK_PROGRESS, "ExternalLoopback test - successful.\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_TEST_FAILURE, "Extlb returns: %s\n", KelGetStatusDescription(result));
    return result;
}
