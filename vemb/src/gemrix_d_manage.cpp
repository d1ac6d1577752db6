// Module 0's manageability tests: the host-interface check, the management firmware's
// self test and status report, and the circuit-breaker traffic test with its filters.
#include <array>
#include <cstring>

#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_host_interface.h"
#include "adapters/module0/gemrix_link.h"
#include "adapters/module0/gemrix_packet_buffer.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/strings.h"
#include "vemb/src/gemrix_d.h"
#include "vemb/src/gemrix_d_support.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtraffic.h"

using namespace gemrixdiag;

namespace {

constexpr uint32_t OzvTestId = 16;

constexpr uint32_t RegManageabilityCapability = 0x0034;
constexpr uint32_t FirmwareCarried = 1u << 27;
constexpr uint32_t RegManageabilityControl = 0x5820;
constexpr uint32_t LanConnectivityBits = (1u << 15) | (1u << 17);
constexpr uint32_t PacketTypeFilterBits = 0xFC;  // bits 2-7
constexpr uint32_t RegFirmwareStatus = 0x5B54;
constexpr uint32_t RegSelfTestResult = 0x5B6C;
constexpr uint32_t RegHostInterfaceControl = 0x8F00;
constexpr uint32_t HostInterfaceEnabled = 1u << 0;
constexpr uint32_t RegFirmwareClock = 0x8F14;
constexpr uint32_t RegCircuitBreakerFeature = 0x5B84;
constexpr uint32_t RegReceiveHead0 = 0x2810;
constexpr uint32_t RegGoodTransmitted = 0x4080;
constexpr uint32_t RegGoodReceived = 0x4074;
constexpr uint32_t SelfTestPassed = 0x0119;
constexpr uint16_t DeviceDarviFlash = 0x108C;
constexpr uint16_t DeviceFemarEmulation = 0xF0E0;

constexpr uint32_t Unused = 0xFFFFF;
using Layout = std::array<uint32_t, 20>;
constexpr Layout ChipsetLayout = {0x1000, 0x1100, 0x1200, 0x1300, 0x2000, 0x2100, 0x2200, 0x2300, 0x2400, 0x2500,
                                  0x2600, Unused, 0x3000, 0x3100, 0x3200, 0x3300, 0x3400, 0x3500, 0x3600, Unused};
constexpr Layout FemarLayout = {0xA000, 0xA010, 0xA040, 0xA0C0, 0xA800, 0xA880, 0xA8C0, 0xA940, 0xA9C0, 0xAA40,
                                0xAAC0, 0xAB40, 0xAC00, 0xAC80, 0xACC0, 0xAD40, 0xADC0, 0xAE40, 0xAEC0, 0xAF40};
constexpr uint32_t ChipsetStride = 8;
constexpr uint32_t FemarStride = 4;
// Femar clears two more registers before a run.
constexpr uint32_t FemarExtra[] = {0xAC7C, 0xA87C};
// The tables of 31 entries besides table 2 (32) and 3 (31); 11 and 19 on femar only.
constexpr uint32_t ThirtyOneEntryTables[] = {4, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 18, 11, 19};

constexpr uint32_t FrameBytes = 100;
constexpr uint32_t FrameSourceIp = 26;  // offsets in the frame
constexpr uint32_t FrameDestinationIp = 30;

bool IsChipsetMac(uint32_t Mac) { return Mac >= 50 && Mac <= 62; }

void WriteIndirect(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (Offset != Unused) {
        _KelGemrixWriteRegisterIndirect(Handle, Offset, Value);
    }
}

void SetIpv4(uint8_t* Frame, uint32_t Offset, uint32_t Address)
{
    for (uint32_t byte = 0; byte < 4; byte++) {
        Frame[Offset + byte] = static_cast<uint8_t>(Address >> (24 - 8 * byte));
    }
}

void BuildCircuitBreakerFrame(uint8_t* Frame)
{
    constexpr uint8_t Head[52] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xAA, 0x00, 0x02, 0x34, 0x12, 0x08, 0x00,  // Ethernet
        0x45, 0x00, 0x00, 98,   0x00, 0x01, 0x00, 0x00, 0xFF, 17,   0x00, 0x00,              // IPv4 header
        192,  168,  0,    127,  192,  168,  0,    101,                                       // addresses
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xEE, 0xFF, 0x00, 0x11, 0x22, 0x33};
    std::memset(Frame, 0, FrameBytes);
    std::memcpy(Frame, Head, sizeof(Head));
}

}  // namespace

KEL_STATUS _VembGemrixTestFirmwareInterface(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if ((ReadRegister(Node, RegHostInterfaceControl) & HostInterfaceEnabled) == 0) {
        return KEL_SUCCESS;
    }
    return _KelGemrixHostInterfaceCommand(Node->AdapterHandle, GEMRIX_HOST_COMMAND_NULL);
}

KEL_STATUS _VembGemrixRunOzvSelfTest(VEMB_ADAPTER_NODE* Node, uint32_t* Result)
{
    WriteRegister(Node, RegSelfTestResult, ReadRegister(Node, RegSelfTestResult) & 0xFFFF0000u);
    const KEL_STATUS status = _KelGemrixHostInterfaceCommand(Node->AdapterHandle, GEMRIX_HOST_COMMAND_SELF_TEST);
    KelDebugPrint(MaskProgress, "_VembGemrixRunOzvSelfTest: _KelGemrixHostInterfaceCommand returned 0x%08x - %s\n",
                  status, KelGetStatusDescription(status));
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t attempt = 0; attempt < 40; attempt++) {
        KelDelayMilliseconds(100);
        const uint32_t posted = ReadRegister(Node, RegSelfTestResult) & 0xFFFF;
        if (posted != 0) {
            *Result = posted;
            KelDebugPrint(MaskProgress, "_VembGemrixRunOzvSelfTest: Result from self test 0x%04x\n", posted);
            return KEL_SUCCESS;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixGetOzvFirmwareState(VEMB_ADAPTER_NODE* Node, uint32_t* State)
{
    *State = (ReadRegister(Node, RegFirmwareStatus) >> 19) & 0x3F;
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixTestOzv(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (VembIsTestSupported(Node, OzvTestId) == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if ((ReadRegister(Node, RegManageabilityCapability) & FirmwareCarried) == 0) {
        KelDebugPrint(MaskError, "OZV configured on a non-OZV skew!\n");
        return VEMB_STATUS_OZV_NOT_ON_ADAPTER;
    }
    if (const KEL_STATUS null = _KelGemrixHostInterfaceCommand(Node->AdapterHandle, GEMRIX_HOST_COMMAND_NULL);
        null != KEL_SUCCESS) {
        KelDebugPrint(MaskError, "Host Interface NULL command failed code %x - %s\n", null,
                      KelGetStatusDescription(null));
        return VEMB_STATUS_OZV_SELF_DIAGNOSTIC_FAILED;
    }
    uint32_t result = 0;
    if (const KEL_STATUS status = _VembGemrixRunOzvSelfTest(Node, &result); status != KEL_SUCCESS) {
        return status;
    }
    if (result != SelfTestPassed) {
        KelDebugPrint(MaskError, "OZV BIST returned 0x%x\n", result);
        return VEMB_STATUS_OZV_BIST_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _VembGemrixGetOzvStatus(VEMB_ADAPTER_NODE* Node, uint32_t* State, uint32_t* Code, uint32_t* FirmwareState)
{
    if (Node == nullptr || State == nullptr || Code == nullptr || FirmwareState == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *FirmwareState = 0;
    const KEL_STATUS tested = _VembGemrixTestOzv(Node);
    if (tested == KEL_STATUS_NOT_IMPLEMENTED) {
        *State = 0;
        *Code = VEMB_OZV_ADAPTER_NOT_OZV;  // not implemented
        if (DeviceId(Node) == DeviceDarviFlash) {
            *Code = VEMB_OZV_WRONG_NVM_TYPE;
            KelDebugPrint(MaskProgress,
                          "_VembGemrixGetOzvStatus: Ozv Not Implemented - Setting Code = VEMB_OZV_WRONG_NVM_TYPE\n");
            if (_KelGemrixIsCavrelFlash(Node->AdapterHandle)) {
                *Code = VEMB_OZV_DISABLED;  // the NVM is not flash
                KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: Ozv Not Implemented - NVM is not flash.\n");
            }
        }
        return tested;
    }
    *Code = 0;
    _VembGemrixGetOzvFirmwareState(Node, FirmwareState);
    uint32_t result = 0;
    if (tested == KEL_SUCCESS) {
        *State = 1;
        const KEL_STATUS selfTest = _VembGemrixRunOzvSelfTest(Node, &result);
        if (selfTest == KEL_SUCCESS) {
            *Code = result;
            KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: OZV Pass - Setting BIST result\n");
            return KEL_SUCCESS;
        }
        const uint32_t control = ReadRegister(Node, RegManageabilityControl);
        if ((control & LanConnectivityBits) != LanConnectivityBits) {
            *Code = VEMB_OZV_LAN_CONNECTIVITY_ERROR;
            KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: OZV Pass - Setting VEMB_OZV_LAN_CONNECTIVITY_ERROR\n");
        } else if ((control & PacketTypeFilterBits) != PacketTypeFilterBits) {
            *Code = VEMB_OZV_PACKET_TYPE_FILTERS_ERROR;
            KelDebugPrint(MaskProgress,
                          "_VembGemrixGetOzvStatus: OZV Pass - Setting VEMB_OZV_PACKET_TYPE_FILTERS_ERROR\n");
        }
        return selfTest;
    }
    *State = 2;
    if ((ReadRegister(Node, RegManageabilityCapability) & FirmwareCarried) == 0) {
        *Code = VEMB_OZV_ADAPTER_NOT_OZV;
        KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: OZV Fail - Setting VEMB_OZV_ADAPTER_NOT_OZV\n");
        return KEL_SUCCESS;
    }
    const uint32_t first = ReadRegister(Node, RegFirmwareStatus);
    if ((first & 0xE) != 6) {
        *Code = VEMB_OZV_DISABLED;
        KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: OZV Fail - Setting VEMB_OZV_DISABLED\n");
        return KEL_SUCCESS;
    }
    for (uint32_t n = 0; n < 5; n++) {
        KelDelayMilliseconds(400);
        if (((ReadRegister(Node, RegFirmwareStatus) ^ first) & 0x70000) != 0) {
            *Code = VEMB_OZV_FW_RESET_LOOP;
            KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: OZV Fail - Setting VEMB_OZV_FW_RESET_LOOP\n");
            return KEL_SUCCESS;
        }
    }
    const uint32_t clock = ReadRegister(Node, RegFirmwareClock);
    KelDelayMilliseconds(1000);
    if (ReadRegister(Node, RegFirmwareClock) == clock) {
        *Code = VEMB_OZV_FW_CLOCK_ERROR;
        KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: OZV Fail - Setting VEMB_OZV_FW_CLOCK_ERROR\n");
        return KEL_SUCCESS;
    }
    const KEL_STATUS selfTest = _VembGemrixRunOzvSelfTest(Node, &result);
    if (selfTest != KEL_SUCCESS) {
        return selfTest;
    }
    *Code = result;
    KelDebugPrint(MaskProgress, "_VembGemrixGetOzvStatus: OZV Fail - Setting BIST result\n");
    return KEL_SUCCESS;
}

bool _VembGemrixIsCircuitBreakerEnabled(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t mac = static_cast<uint32_t>(KelGetMacType(Handle));
    if (IsChipsetMac(mac)) {
        uint32_t value = 0;
        _KelGemrixWriteRegisterIndirect(Handle, ChipsetLayout[0], 3);
        _KelGemrixReadRegisterIndirect(Handle, ChipsetLayout[0], &value);
        _KelGemrixWriteRegisterIndirect(Handle, ChipsetLayout[0], 0);
        return (value & 3) == 3;
    }
    if (mac == KEL_GEMRIX_MAC_FEMAR) {
        const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
        if (context != nullptr && context->Hardware.device_id == DeviceFemarEmulation) {
            return true;
        }
        uint32_t feature = 0;
        KelReadMacRegister32(Handle, RegCircuitBreakerFeature, &feature);
        return (feature & (1u << 3)) != 0;
    }
    return false;
}

void _VembGemrixSetCircuitBreakerFilters(KEL_ADAPTER_HANDLE Handle, const uint32_t* Entries, uint32_t Stride,
                                         bool Allow)
{
    WriteIndirect(Handle, Entries[0], 3);
    WriteIndirect(Handle, Entries[2], 1);
    WriteIndirect(Handle, Entries[2] + Stride, 3);
    WriteIndirect(Handle, Entries[3], 0x80000000);
    WriteIndirect(Handle, Entries[3] + Stride, 0x80000000);
    WriteIndirect(Handle, Entries[4], Allow ? 0x00020205 : 0x00020201);
    WriteIndirect(Handle, Entries[12], Allow ? 0x00010205 : 0x00010201);
    WriteIndirect(Handle, Entries[7], 32);
    WriteIndirect(Handle, Entries[6], 0xC0A80065);
    WriteIndirect(Handle, Entries[15], 32);
    WriteIndirect(Handle, Entries[14], 0xC0A80064);
}

void _VembGemrixClearCircuitBreakerFilters(KEL_ADAPTER_HANDLE Handle, const uint32_t* Entries, uint32_t Stride)
{
    for (const uint32_t entry : {Entries[0], Entries[2], Entries[2] + Stride, Entries[3], Entries[3] + Stride,
                                 Entries[4], Entries[12], Entries[7], Entries[6], Entries[15], Entries[14]}) {
        WriteIndirect(Handle, entry, 0);
    }
}

KEL_STATUS _VembGemrixTestCircuitBreaker(VEMB_ADAPTER_NODE* Node, uint32_t*)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_HANDLE handle = Node->AdapterHandle;
    const uint32_t mac = MacType(Node);
    const bool femar = mac == KEL_GEMRIX_MAC_FEMAR;
    if (!IsChipsetMac(mac) && !femar) {
        return VEMB_STATUS_NOT_SUPPORTED;
    }
    const Layout& layout = femar ? FemarLayout : ChipsetLayout;
    const uint32_t stride = femar ? FemarStride : ChipsetStride;
    auto* frame = static_cast<uint8_t*>(KEL_ALLOCATE(FrameBytes));
    if (frame == nullptr || !_VembGemrixIsCircuitBreakerEnabled(handle)) {
        KEL_FREE(frame);
        return VEMB_STATUS_NOT_SUPPORTED;
    }
    BuildCircuitBreakerFrame(frame);
    KelResetAdapter(handle);
    for (const uint32_t entry : {0u, 1u, 5u, 13u}) {
        WriteIndirect(handle, layout[entry], 0);
    }
    if (femar) {
        for (const uint32_t extra : FemarExtra) {
            WriteIndirect(handle, extra, 0);
        }
        WriteIndirect(handle, layout[5] + 4, 0);
        WriteIndirect(handle, layout[13] + 4, 0);
    }
    for (uint32_t n = 0; n < 32; n++) {
        WriteIndirect(handle, layout[2] + n * stride, 0);
    }
    for (uint32_t n = 0; n < 31; n++) {
        WriteIndirect(handle, layout[3] + n * stride, 0);
        for (const uint32_t table : ThirtyOneEntryTables) {
            if (layout[table] != Unused) {
                WriteIndirect(handle, layout[table] + n * stride, 0);
            }
        }
    }
    VEMB_TXRX_PARAMETERS p{};
    p.PacketCountLimit = 100;
    p.PacketsToSend = 100;
    p.PacketsToReceive = 100;
    p.PacketSize = FrameBytes;
    p.PacketPacingMicrosecondValue = 1000;
    p.PacketFormat = 0xFF000003;
    p.AcceptBroadcastPackets = 1;
    p.CalculatePacketDataCrc = 1;
    p.ConfirmEveryTransmit = 1;
    p.DontResetAdapter = 1;

    KEL_LINK_SETTINGS saved{};
    saved.Size = sizeof(saved);
    KelGetLinkSettings(handle, &saved);
    // The settings record may only say "leave the loopback as it is", which would keep the
    // port in the PHY loopback afterwards: the restore puts back the mode the port is in.
    KEL_LINK_STATE state{};
    state.Size = sizeof(state);
    if (KelGetLinkState(handle, &state) == KEL_SUCCESS) {
        saved.LoopbackMode = state.LoopbackMode;
    }
    KEL_LINK_SETTINGS loopback = saved;
    loopback.AutoNegEnabled = 1;
    _KelGemrixGetLinkCapabilities(handle, &loopback.AutoNegAdvertisedSpeedDuplex);
    loopback.LoopbackMode = 2;
    KelResetLink(handle, &loopback, nullptr);
    KelSetTransmitUnit(handle, true);
    KelSetReceiveUnit(handle, true);
    _VembGemrixSetCircuitBreakerFilters(handle, layout.data(), stride, true);
    const bool slowPart = DeviceId(Node) == DeviceFemarEmulation;
    if (slowPart) {
        KelDelayMilliseconds(1000);
    }
    KEL_STATUS result = KEL_SUCCESS;
    for (uint32_t transmission = 1; transmission <= 3 && result == KEL_SUCCESS; transmission++) {
        VembClearStatistics(Node);
        uint32_t stop = 0;
        const KEL_STATUS sent = _VembRunTransmitAndReceiveSamePacket(Node, &p, frame, FrameBytes, frame, &stop);
        if (slowPart) {
            KelDelayMilliseconds(1000);
        }
        const uint32_t head = ReadRegister(Node, RegReceiveHead0);
        const uint32_t tx = ReadRegister(Node, RegGoodTransmitted);
        const uint32_t rx = ReadRegister(Node, RegGoodReceived);
        KelDebugPrint(MaskProgress, "Circuit breaker transmission %u: head %u, transmitted %u, received %u\n",
                      transmission, head, tx, rx);
        if (transmission == 1) {
            // The filters pass this pair to the manageability side only.
            if (tx != 0 || rx != 0) {
                result = VEMB_STATUS_CIRCUIT_BREAKER_FAILED;
            }
            SetIpv4(frame, FrameSourceIp, 0xC0A80064);
            SetIpv4(frame, FrameDestinationIp, 0xC0A8007F);
        } else if (sent != KEL_SUCCESS) {
            result = sent;
        } else if (transmission == 2) {
            if (tx == 0 || rx == 0 || head != 0) {
                result = VEMB_STATUS_CIRCUIT_BREAKER_FAILED;
            }
            _VembGemrixSetCircuitBreakerFilters(handle, layout.data(), stride, false);
            SetIpv4(frame, FrameSourceIp, 0xC0A80064);
            SetIpv4(frame, FrameDestinationIp, 0xC0A80065);
            p.PacketsToSend = 400;
            p.PacketsToReceive = 400;
        } else if (tx < 400 || rx < 400 || head == 0) {
            result = VEMB_STATUS_CIRCUIT_BREAKER_FAILED;
        }
    }
    KelResetLink(handle, &saved, nullptr);
    KelStopAdapter(handle);
    _VembGemrixClearCircuitBreakerFilters(handle, layout.data(), stride);
    KEL_FREE(frame);
    return result;
}
