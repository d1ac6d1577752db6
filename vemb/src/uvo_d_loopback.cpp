// Module 7's diagnostic tests that move frames: the family's loopback engine, the loopback
// test in a given mode, MAC loopback, external loopback at each high speed the port has,
// the VLAN filtering test and the receive half of the IPv4 checksum test.
#include <cstring>
#include <memory>

#include "adapters/module7/uvo_txrx.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/strings.h"
#include "vemb/src/uvo_d.h"
#include "vemb/src/uvo_d_internal.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

using namespace uvod;

namespace {

constexpr uint32_t MaskLoopbackFail = 0x900020;
constexpr uint32_t PassSize = 5000;         // frames of one lock-step pass
constexpr uint32_t LargeRequest = 19999;    // above it the restarts grow with the request
constexpr uint32_t DefaultRetries = 3;
constexpr uint32_t ExternalLoopbackStage = 2;
constexpr uint32_t VlanIds = 128;
constexpr uint32_t VlanFramesEnabled = 4096;
constexpr uint64_t VlanTaggedFormat = 0xFF190001;
constexpr uint32_t InsertVlanTag = 0x5;      // end of packet with status, and the tag of bits 16-31
constexpr uint8_t DongleDisables10G = 0x11;  // a module identifier that cannot run 10 Gb/s
constexpr uint32_t ReceiveBufferSize = 16384;
constexpr uint32_t ChecksumPoll = 200;

// Speeds of the external loopback: count index and capability bit, in test order.
struct Speed {
    uint32_t Index;
    uint32_t Bit;
};
constexpr Speed ExternalSpeeds[] = {{5, 0x80}, {7, 0x1000}, {8, 0x200}, {9, 0x2000}, {10, 0x4000}, {11, 0x8000}};
constexpr uint32_t Index10G = 5;  // the 20 Gb/s count (6) is checked but never run

const uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct FreeWithKel {
    void operator()(void* Memory) const { KEL_FREE(Memory); }
};
template <typename T>
using KelBuffer = std::unique_ptr<T, FreeWithKel>;

void DisableUnits(KEL_ADAPTER_HANDLE Handle)
{
    KelSetTransmitUnit(Handle, false);
    KelSetReceiveUnit(Handle, false);
}

}  // namespace

// ---- the loopback engine ----

uint32_t _VembUvoLoopbackRetryLimit(uint64_t PacketsToSend)
{
    const uint32_t requested = static_cast<uint32_t>(PacketsToSend);
    return requested > LargeRequest ? requested / PassSize : DefaultRetries;
}

KEL_STATUS _VembUvoLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS* LinkSettings,
                            uint16_t PayloadSize, const uint8_t* Payload, uint32_t* Stop)
{
    if (Node == nullptr || Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    const uint32_t retries = _VembUvoLoopbackRetryLimit(p.PacketsToSend);
    KelDebugPrint(MaskTrace, "Entering %s", __func__);
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelReadAdapterMacAddress(handle, Node->MacAddress);
    p.PacketsToSend = PassSize;
    p.ContinueOnMissingPacket = 0;
    p.AcceptBroadcastPackets = 1;
    uint8_t destination[6];
    std::memcpy(destination, Broadcast, sizeof(destination));
    if (LinkSettings != nullptr && LinkSettings->LoopbackMode == LoopbackSwitch) {
        // The switch turns frames to the port's own address back to it.
        KelReadAdapterMacAddress(handle, destination);
        p.IgnoreLinkStatus = 1;
    }
    _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
    uint64_t mark = Node->TestStatistics.PacketsSent;
    uint32_t tries = 0;
    for (;;) {
        const KEL_STATUS r =
            _VembGenericTestTransmitAndReceiveLockStep(Node, Parameters, destination, PayloadSize, Payload, Stop);
        if (r != VEMB_STATUS_PACKET_NOT_RECEIVED) {
            DisableUnits(handle);
            if (r == KEL_SUCCESS && Node->TestStatistics.PacketsSent == 0) {
                KelDebugPrint(MaskDiagFail, "  Zero packets sent\n");
                return VEMB_STATUS_LOOPBACK_NOTHING_SENT;
            }
            return r;
        }
        // A frame was expected and did not come: the pass may be restarted.
        const bool stopped = Stop != nullptr && *Stop == 1;
        if (stopped || Node->TestStatistics.PacketsSent - mark <= 1 ||
            (p.ContinueOnMissingPacket != 1 && tries > retries)) {
            DisableUnits(handle);
            return r;
        }
        if (p.StopOnHwStatError != 0) {
            const uint32_t errors = KelUpdateStatistics(handle);
            KelDebugPrint(MaskDiag, "Errors: %d\n", errors);
            if (errors > p.HwStatErrorThreshold) {
                KelDebugPrint(MaskDiagFail, "  Returning error due to HW errors (CRC or Alignment errors)\n");
                DisableUnits(handle);
                return r;
            }
        }
        if (tries == retries) {
            KelDebugPrint(MaskDiagFail, "  Too many times a packet was expected and not received.\n");
            DisableUnits(handle);
            return r;
        }
        KelDebugPrint(MaskDiag, "  Resetting and continuing. Packets Sent: %lld\n",
                      static_cast<long long>(Node->TestStatistics.PacketsSent));
        _VembStartAdapterForTest(Node, Parameters, LinkSettings, 1);
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        KelGetLinkState(handle, &state);
        Node->TestStatistics.PacketsSent = Node->TestStatistics.PacketsReceived;
        mark = Node->TestStatistics.PacketsSent;
        if (mark >= p.PacketsToSend) {
            DisableUnits(handle);
            return r;
        }
        tries++;
    }
}

// ---- loopback in a mode, and MAC loopback ----

KEL_STATUS _VembUvoTestLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                uint32_t* Stop, uint32_t LoopbackMode)
{
    KelDebugPrint(MaskTrace, "Entering %s", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MaskTrace, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KEL_LINK_SETTINGS local{};
    local.Size = sizeof(local);
    KEL_LINK_SETTINGS* settings = nullptr;
    KEL_STATUS result = KEL_SUCCESS;
    if (Parameters == nullptr || Stop == nullptr) {
        KelDebugPrint(MaskTrace, "ERROR: Invalid parameter.\n");
        result = KEL_INVALID_PARAMETER;
    } else {
        KelClearStatistics(handle);
        if (KelStartAdapter(handle) != KEL_SUCCESS) {
            KelDebugPrint(MaskTrace, "ERROR: Start adapter failed.\n");
            result = VEMB_STATUS_LOOPBACK_FAILED;
        } else {
            settings = LinkSettings;
            if (settings == nullptr) {
                KelGetLinkSettings(handle, &local);
                settings = &local;
            }
            settings->LoopbackMode = LoopbackMode;
            result = _VembUvoLoopback(Node, Parameters, settings, PayloadSize, Payload, Stop);
            settings->LoopbackMode = LoopbackNone;
        }
    }
    if (KelResetLink(handle, settings, nullptr) != KEL_SUCCESS) {
        KelDebugPrint(MaskTrace, "Reset link failed after test.\n");
    }
    if (KelStopAdapter(handle) != KEL_SUCCESS) {
        KelDebugPrint(MaskTrace, "Stop adapter failed after test.\n");
    }
    return result;
}

KEL_STATUS _VembUvoTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                   KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                   uint32_t* Stop)
{
    if (Node == nullptr || Node->AdapterHandle == nullptr ||
        !_KelIsAdapterMagicValid(Node->AdapterHandle, __FILE__, __LINE__)) {
        KelDebugPrintWithLocation(MaskLoopbackFail, __func__, __LINE__, "Adapter handle is not valid: %p, %p\n",
                                  static_cast<void*>(Node),
                                  Node != nullptr ? static_cast<void*>(Node->AdapterHandle) : nullptr);
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    KelDebugPrintWithLocation(MaskDiag, __func__, __LINE__, "Performing MAC Loopback test\n");
    KEL_LINK_SETTINGS local{};
    local.Size = sizeof(local);
    KEL_STATUS status = KelGetLinkSettings(handle, &local);
    if (status != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskLoopbackFail, __func__, __LINE__, "Failed to get Link Settings: %s\n",
                                  KelGetStatusDescription(status));
    }
    KEL_LINK_SETTINGS* settings = LinkSettings != nullptr ? LinkSettings : &local;
    settings->LoopbackMode = LoopbackMac;
    status = KelResetLink(handle, settings, nullptr);
    if (status != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskLoopbackFail, __func__, __LINE__, "Failed to enable MAC Loopback: %s\n",
                                  KelGetStatusDescription(status));
        return VEMB_STATUS_MAC_LOOPBACK_FAILED;
    }
    const KEL_STATUS r = _VembUvoLoopback(Node, Parameters, settings, PayloadSize, Payload, Stop);
    if (r != KEL_SUCCESS) {
        KelDebugPrintWithLocation(MaskLoopbackFail, __func__, __LINE__, "Loopback test failes: %s\n",
                                  VembGetStatusMessage(r, nullptr));
    }
    settings->LoopbackMode = LoopbackNone;
    local.LoopbackMode = LoopbackNone;
    status = KelResetLink(handle, &local, nullptr);
    if (status != KEL_SUCCESS && status != VEMB_STATUS_ADAPTER_HAS_NO_LINK) {
        KelDebugPrintWithLocation(MaskLoopbackFail, __func__, __LINE__, "Failed to disable MAC Loopback: %s\n",
                                  KelGetStatusDescription(status));
    }
    return r;
}

// ---- external loopback ----

KEL_STATUS _VembUvoTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Options, char* Message, uint32_t* Stop)
{
    KelDebugPrint(MaskDiag, "Performing External Loopback test\n");
    if (Node == nullptr) {
        KelDebugPrint(MaskFail, "ERROR: Adapter handle is not valid.\n");
        return KEL_INVALID_PARAMETER;
    }
    auto* counts = static_cast<VEMB_EXTERNAL_LOOPBACK_PARAMETERS*>(Options);
    if (counts == nullptr) {
        KelDebugPrint(MaskFail, "ERROR: Loopback parameters are not passed to function.\n");
        return KEL_INVALID_PARAMETER;
    }
    bool any = false;
    for (uint32_t i = Index10G; i < 12; i++) {
        any = any || counts->PacketCount[i] != 0;
    }
    if (!any) {
        KelDebugPrint(MaskFail, "ERROR: Incorrect number of packets set for all supported speeds\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    bool backplane = false;
    if (KelIsBackplaneDevice(handle, &backplane) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "ERROR: Could not determine if the device is of backplane type.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (backplane) {
        KelDebugPrint(MaskDiag, "Disabling 10G speed\n");
        counts->PacketCount[Index10G] = 0;
    } else {
        uint8_t dongle = 0;
        if (KelReadI2CEeprom8(handle, 0, &dongle) != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "ERROR: Could not read dongle type.\n");
            return KEL_INVALID_PARAMETER;
        }
        if (dongle == DongleDisables10G) {
            KelDebugPrint(MaskDiag, "Disabling 10G speed\n");
            counts->PacketCount[Index10G] = 0;
        }
    }
    if (Message != nullptr) {
        Message[0] = '\0';
    }
    uint32_t capabilities = 0;
    if (KelGetLinkCapabilities(handle, &capabilities) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "ERROR: Failed to get link capabilities\n");
        return KEL_INVALID_PARAMETER;
    }
    Speed listed[std::size(ExternalSpeeds)];
    uint32_t count = 0;
    for (const Speed& speed : ExternalSpeeds) {
        if (counts->PacketCount[speed.Index] != 0 && (capabilities & speed.Bit) != 0) {
            listed[count++] = speed;
        }
    }
    if (count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS p{};
    p.PacketFormat = 0xFF020001;
    p.PacketSize = 1008;
    p.MinRandomPacketSize = 100;
    p.MaxRandomPacketSize = 1024;
    p.HwStatErrorThreshold = 1;
    p.PacketVerifyPercentage = 100;
    p.ClearStatsCounts = 1;
    p.StopOnDescWbError = 1;
    p.ConfirmEveryTransmit = 1;
    p.ContinueOnMissingPacket = 1;
    p.GenerateRandomPacketData = 1;
    p.GenerateRandomPayloadData = 1;
    p.GenerateRandomPacketSize = 1;
    p.StopOnHwStatError = 1;
    p.VerifyReceiveData = 1;
    KEL_LINK_SETTINGS settings{};
    settings.Size = sizeof(settings);
    const KEL_STATUS got = KelGetLinkSettings(handle, &settings);
    if (got != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "ERROR: Failed to get Link Settings: %s\n", KelGetStatusDescription(got));
    }
    settings.LoopbackMode = LoopbackNone;
    settings.AutoNegEnabled = 1;
    settings.LinkOption = 1;
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t i = 0; i < count; i++) {
        Node->TestState = ExternalLoopbackStage;
        settings.AutoNegAdvertisedSpeedDuplex = listed[i].Bit;
        p.PacketsToSend = counts->PacketCount[listed[i].Index];
        KelDebugPrint(MaskDiag, "Running external loopback with speed 0x%X\n", listed[i].Bit);
        result = _VembUvoLoopback(Node, &p, &settings, 0, nullptr, Stop);
        if (result != KEL_SUCCESS) {
            KelDebugPrint(MaskFail, "External Loopback test failed: %s\n", VembGetStatusMessage(result, nullptr));
            return VEMB_STATUS_EXTERNAL_LOOPBACK_FAILED;
        }
    }
    return result;
}

// ---- VLAN filtering ----

namespace {

// What the VLAN test changed goes back, whatever step it stopped at.
void CleanUpVlanTest(VEMB_ADAPTER_NODE* Node)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (KelSetTransmitUnit(handle, false) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "Failed to set transmit unit\n");
    }
    if (KelSetReceiveUnit(handle, false) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "Failed to set receive unit\n");
    }
    if (KelStopAdapter(handle) != KEL_SUCCESS) {
        KelDebugPrint(MaskTrace, "Stop adapter after test failed.\n");
    }
    if (uvo_txrx_state* engine = _KelUvoTxRxOf(handle)) {
        engine->vlan_filtering = 0;
    }
    KEL_LINK_SETTINGS defaults{};
    _VembGetDefaultLinkSettings(Node, &defaults);
    defaults.LoopbackMode = LoopbackNone;
    if (KelResetLink(handle, &defaults, nullptr) != KEL_SUCCESS) {
        KelDebugPrint(MaskTrace, "Reset link after VLAN test failed.\n");
    }
}

// The second phase: filtering off, each VLAN id the adapter does not report enabled sent
// once; any frame that comes back passed a filter it should not have.
KEL_STATUS SendDisabledVlanIds(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Stop)
{
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (KelResetAdapter(handle) != KEL_SUCCESS) {
        KelDebugPrint(MaskDiag, "Failed to reset adapter in VLAN test\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    _VembResetLinkForLoopback(Node, nullptr);
    _VembPollForValidLinkState(Node, Stop, 0, Parameters->IgnoreLinkStatus);
    if (KelSetupVlanFiltering(handle, false) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "Failed to disable VLAN filtering\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    if (KelReadAdapterMacAddress(handle, Node->MacAddress) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "Failed to read adapter MAC address\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    if (KelSetTransmitUnit(handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "Failed to set transmit unit\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    if (KelSetReceiveUnit(handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MaskFail, "Failed to set receive unit\n");
        return VEMB_STATUS_HW_CONFIGURATION;
    }
    KelBuffer<VEMB_FRAME_DESCRIPTION> transmit(
        static_cast<VEMB_FRAME_DESCRIPTION*>(KEL_ALLOCATE(sizeof(VEMB_FRAME_DESCRIPTION))));
    KelBuffer<uint8_t> receive(static_cast<uint8_t*>(KEL_ALLOCATE(ReceiveBufferSize)));
    if (!transmit || !receive) {
        KelDebugPrint(MaskFail, "Can't allocade buffer for Tx or Rx packet.\n");
        return VEMB_STATUS_NO_TRANSMIT_RESOURCE;
    }
    const uint32_t length = _VembBuildPacket(Node, Parameters, Node->MacAddress, 0, nullptr, transmit.get());
    for (uint32_t vlan = 0; vlan < VlanIds; vlan++) {
        if (KelIsVlanFilterEnabled(handle, vlan)) {
            continue;
        }
        const uint32_t flags = InsertVlanTag | vlan << 16;
        const KEL_STATUS sent =
            _VembSendOnePacket(Node, Parameters, KelGetCurrentTxQueue(handle), transmit->Bytes, length, &flags);
        if (sent != KEL_SUCCESS) {
            KelDebugPrint(MaskTrace, "_VembSendOnePacket failed with status %X\n", sent);
        }
        std::memset(receive.get(), 0, ReceiveBufferSize);
        uint32_t size = ReceiveBufferSize;
        const KEL_STATUS received = _VembPollForAndReceivePacket(Node, Parameters, KelGetCurrentRxQueue(handle),
                                                                 receive.get(), &size, Stop, nullptr);
        if (received != VEMB_STATUS_PACKET_NOT_RECEIVED) {
            KelDebugPrint(MaskDiagFail, "Error in VLAN Filtering. Packet received with a disabled VLAN ID.\n");
            return VEMB_STATUS_PACKET_FAILED_VALIDATION;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _VembUvoTestVlan(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS*,
                            uint32_t* Stop)
{
    KelDebugPrint(MaskTrace, "Entering: %s\n", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MaskDiag, "Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS result = VEMB_STATUS_HW_CONFIGURATION;
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    if (Parameters == nullptr || Stop == nullptr) {
        KelDebugPrint(MaskDiag, "Invalid parameter\n");
        CleanUpVlanTest(Node);
        return KEL_INVALID_PARAMETER;
    }
    VEMB_TXRX_PARAMETERS& p = *Parameters;
    if (p.DontResetAdapter == 0 && KelResetAdapter(handle) != KEL_SUCCESS) {
        KelDebugPrint(MaskDiag, "Failed to reset adapter in VLAN test\n");
        CleanUpVlanTest(Node);
        return result;
    }
    p.DontResetAdapter = 1;
    KelDebugPrint(MaskDiag, "Running VLAN test with enabled VIDs\n");
    if (KelSetRxDescriptorType(handle, 0) != KEL_SUCCESS) {
        KelDebugPrint(MaskDiag, "Failed to set Rx descriptor type\n");
    }
    p.PacketFormat = VlanTaggedFormat;
    if (KelSetupVlanFiltering(handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MaskDiag, "Failed to enable VLAN filtering\n");
    }
    p.VlanStrippingEnabled = 1;
    p.VlanFilteringEnabled = 1;
    p.PacketsToSend = VlanFramesEnabled;
    const KEL_STATUS enabled = VembTestLoopback(Node, nullptr, 0, nullptr, Stop, p);
    if (enabled != KEL_SUCCESS) {
        KelDebugPrint(MaskDiag, "VLAN Loopback function testing enabled VIDs failed - status: %08x\n", enabled);
        result = enabled;
    } else {
        KelDebugPrint(MaskDiag, "VLAN loopback testing enabled VIDs return success\n");
        KelDebugPrint(MaskDiag, "Running VLAN test with disabled VIDs\n");
        result = SendDisabledVlanIds(Node, Parameters, Stop);
    }
    CleanUpVlanTest(Node);
    return result;
}

// ---- the receive half of the IPv4 checksum test ----

KEL_STATUS _VembUvoReceiveAndCheckIpv4Checksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                               uint32_t*, uint8_t* ChecksumGood)
{
    KelDebugPrint(MaskTrace, "Entering %s", __func__);
    if (Node == nullptr) {
        KelDebugPrint(MaskFail, "ERROR: Invalid adapter node.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (ChecksumGood == nullptr) {
        KelDebugPrint(MaskFail, "ERROR: Null pointer as parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t queue = KelGetCurrentRxQueue(handle);
    KelBuffer<uint8_t> buffer(static_cast<uint8_t*>(KEL_ALLOCATE(ReceiveBufferSize)));
    if (!buffer) {
        KelDebugPrint(MaskTrace, "Cannot allocate memory for Rx buffer \n");
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (_VembPollForRxResources(Node, queue, ChecksumPoll) == 0) {
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    uint8_t descriptor[16] = {};
    uint32_t size = ReceiveBufferSize;
    uint32_t flags = 0;
    const KEL_STATUS status =
        KelReceiveDataAndDescriptorOnQueue(handle, queue, buffer.get(), &size, &flags, descriptor);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!_VembIsPacketForThisAdapter(Node, buffer.get(), Parameters, queue)) {
        return VEMB_STATUS_PACKET_NOT_RECEIVED;
    }
    uint32_t word = 0;
    std::memcpy(&word, descriptor + 8, sizeof(word));
    if ((word & 0x3) == 0) {
        KelDebugPrint(MaskDiagFail, "IPv4 checksum test failed to set IPCS in RX descriptor.\n");
        return VEMB_STATUS_PACKET_FAILED_VALIDATION;
    }
    constexpr uint32_t checksumErrors = 0x7u << 22;
    *ChecksumGood = (word & checksumErrors) == 0 ? 1 : 0;
    return KEL_SUCCESS;
}
