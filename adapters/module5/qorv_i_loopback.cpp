// Module 5's loopback modes: the firmware's set-loopback command on newer firmware, the
// MAC registers on older firmware, a VEB on the embedded switch, the FPGA register, the
// external PHY's loopback registers on device 0x1589, the PCS and PMA loopbacks of the
// external PHY of devices 0x158A/0x158B, and the line-loopback slot.
#include <cstring>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_i_phy.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelrecords.h"
#include "kel/src/strings.h"

namespace {

// Firmware loopback bytes of the set-loopback command.
constexpr uint8_t FW_LOOPBACK_NONE = 0;
constexpr uint8_t FW_LOOPBACK_MAC = 1;
constexpr uint8_t FW_LOOPBACK_PHY = 5;
constexpr uint8_t FW_LOOPBACK_EXTERNAL_101F = 6;
constexpr uint8_t FW_LOOPBACK_EXTERNAL = 8;
constexpr uint8_t FW_LOOPBACK_EXTERNAL_OFF = 16;

// Registers of the register method (the register index added to the first three).
constexpr uint32_t REG_MAC_CONTROL = 0x8C260;
constexpr uint32_t REG_LOOPBACK_20G = 0x1E3050;
constexpr uint32_t REG_LOOPBACK = 0x1E2000;
constexpr uint32_t REG_PORT_ENABLE_0 = 0x8E040;
constexpr uint32_t REG_PORT_ENABLE_N = 0x8E044;
constexpr uint32_t REG_PORT_SERDES = 0xA4038;
constexpr uint32_t REG_PORT_SERDES_LANES = 0xA403C;
constexpr uint32_t SERDES_VALUE = 0xF0009038;
constexpr uint32_t LOOPBACK_BIT = 1u << 15;
constexpr uint32_t LOOPBACK_20G_BIT = 1u << 0;
constexpr uint32_t REG_LINK_STATE = 0x1E2420;
constexpr uint32_t REG_LINE_LOOPBACK = 0x1E24E0;
constexpr uint32_t REG_LINE_LOOPBACK_2 = 0x1E3550;

// The VSI's switch section: its valid-sections word and its switch word.
constexpr size_t VSI_VALID_SECTIONS = 0;
constexpr size_t VSI_SWITCH_WORD = 2;
constexpr uint16_t VSI_SECTION_SWITCH = 0x1;
constexpr uint16_t VSI_SWITCH_LOOPBACK = 0x2000;
constexpr uint16_t VSI_SWITCH_LOCAL_LOOPBACK = 0x4000;

// Checks of the external PHY's loopback on device 0x1589.
constexpr uint32_t AMVK_EXTERNAL_CHECKS = 10;
constexpr uint32_t AMVK_PHY_CHECKS = 5;
constexpr uint32_t AMVK_CHECK_WAIT_MS = 1000;
constexpr uint32_t AMVK_MAC_CONTROL = 0x80000404;

const uint16_t PHY_LOOPBACK_BY_FW[] = {0x15FF, 0x101F, 0x0DD2};

qorv_module_context* Context(KEL_ADAPTER_HANDLE Handle) { return _KelQorvGetContext(Handle); }

// The firmware's version, as the loopback steps check it first: from the flash when the
// flash services were set up, else the running firmware's own (a transmit/receive caller
// need not ask for the flash, and the loopback choices go by the running firmware).
KEL_STATUS FirmwareVersion(KEL_ADAPTER_HANDLE Handle, uint32_t* Version)
{
    if ((Handle->InitFlags & QORV_INIT_FLASH) != 0) {
        return _KelQorvGetFwVersion(Handle, Version);
    }
    *Version = _KelQorvRunningFwVersion(Context(Handle)->hw);
    return KEL_SUCCESS;
}

bool IsQlen(KEL_ADAPTER_HANDLE Handle) { return _KelQorvIsDevice(Handle, {0x158A, 0x158B}); }
bool IsFwPhyLoopbackDevice(KEL_ADAPTER_HANDLE Handle) { return _KelQorvIsDevice(Handle, {0x15FF, 0x101F, 0x0DD2}); }

bool SendLoopback(KEL_ADAPTER_HANDLE Handle, uint8_t Mode, uint8_t Type = 0)
{
    QorvToolsAqHold tools(Handle);
    if (tools.Take() != KEL_SUCCESS) {
        return false;
    }
    return qorv_aq_set_loopback_modes(&Context(Handle)->hw, Mode, Type, 0, nullptr) == QORV_STATUS_SUCCESS;
}


KEL_STATUS ReadVsi(KEL_ADAPTER_HANDLE Handle, qorv_vsi_context& Vsi)
{
    qorv_module_context& c = *Context(Handle);
    Vsi = c.module.main_vsi;
    Vsi.seid = c.module.main_vsi_seid;
    QorvToolsAqHold tools(Handle);
    if (tools.Take() != KEL_SUCCESS || qorv_aq_get_vsi_params(&c.hw, &Vsi, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: failed to get VSI parameters\n");
        return KEL_STATUS_QORV_TUNNEL_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS WriteVsi(KEL_ADAPTER_HANDLE Handle, qorv_vsi_context& Vsi)
{
    QorvToolsAqHold tools(Handle);
    if (tools.Take() != KEL_SUCCESS ||
        qorv_aq_update_vsi_params(&Context(Handle)->hw, &Vsi, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: failed to update VSI parameters\n");
        return KEL_STATUS_QORV_TUNNEL_FAILED;
    }
    // The module's copy follows the VSI, so a later update of other sections keeps the loopback.
    Context(Handle)->module.main_vsi = Vsi;
    return KEL_SUCCESS;
}

KEL_STATUS ModifyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Clear, uint32_t Set)
{
    uint32_t value = 0;
    const KEL_STATUS status = _KelQorvReadRegisterViaAq(Handle, Offset, &value);
    return status != KEL_SUCCESS ? status : _KelQorvWriteRegisterViaAq(Handle, Offset, (value & ~Clear) | Set);
}

// ---- the external PHY's loopback on device 0x1589 ----

bool ReadPhy(KEL_ADAPTER_HANDLE Handle, const char* Caller, uint32_t Device, uint32_t Register, uint16_t* Value)
{
    const KEL_STATUS status = KelReadPhyRegister16Ex(Handle, Device, Register, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: KelReadPhyRegister16Ex failed with error: 0x%x - %s\n", Caller, status,
                      KelGetStatusDescription(status));
        return false;
    }
    return true;
}

bool WritePhy(KEL_ADAPTER_HANDLE Handle, const char* Caller, uint32_t Device, uint32_t Register, uint16_t Value)
{
    const KEL_STATUS status = KelWritePhyRegister16Ex(Handle, Device, Register, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: KelWritePhyRegister16Ex failed with error: 0x%x - %s\n", Caller, status,
                      KelGetStatusDescription(status));
        return false;
    }
    return true;
}

bool ModifyPhy(KEL_ADAPTER_HANDLE Handle, const char* Caller, uint32_t Device, uint32_t Register, uint16_t Clear,
               uint16_t Set)
{
    uint16_t value = 0;
    return ReadPhy(Handle, Caller, Device, Register, &value) &&
           WritePhy(Handle, Caller, Device, Register, static_cast<uint16_t>((value & ~Clear) | Set));
}

bool DebugMode(KEL_ADAPTER_HANDLE Handle, const char* Caller, bool Enable, bool Full)
{
    const KEL_STATUS status = _KelQorvSetPhyDebugMode(Handle, Enable, Full);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: _KelQorvSetPhyDebugMode failed with error: 0x%x - %s\n", Caller,
                      status, KelGetStatusDescription(status));
        return false;
    }
    return true;
}

// Shared second condition of both checks.
bool AmvkLineSide(KEL_ADAPTER_HANDLE Handle, const char* Caller)
{
    uint16_t value = 0;
    if (!ReadPhy(Handle, Caller, 4, 0xE812, &value)) {
        return false;
    }
    if (value != 0x3310) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: 2nd condition does not met\n", Caller);
        return false;
    }
    return true;
}

// Checks up to Tries times, a second apart; the last check's answer.
bool AwaitCheck(KEL_ADAPTER_HANDLE Handle, uint32_t Tries, bool (*Check)(KEL_ADAPTER_HANDLE))
{
    bool on = false;
    for (uint32_t attempt = 0; attempt < Tries; attempt++) {
        on = Check(Handle);
        if (on) {
            break;
        }
        KelDelayMilliseconds(AMVK_CHECK_WAIT_MS);
    }
    return on;
}

bool FwPhyLoopbackOff(KEL_ADAPTER_HANDLE Handle)
{
    return IsFwPhyLoopbackDevice(Handle) && SendLoopback(Handle, FW_LOOPBACK_NONE);
}

// Mode 0: the current mode removed.
bool RemoveLoopback(KEL_ADAPTER_HANDLE Handle, uint32_t Current)
{
    qorv_module_context& c = *Context(Handle);
    switch (Current) {
    case QORV_LOOPBACK_MAC:
        if (_KelQorvIsNewLinkFirmware(Handle)) {
            const bool done = SendLoopback(Handle, FW_LOOPBACK_NONE);
            KelDebugPrint(QORV_DEBUG_RESET_LINK, done ? "AQ command for disabling MAC loopback succeeded. \n"
                                                      : "AQ command for disabling MAC loopback failed. \n");
            return done;
        }
        return _KelQorvSetLoopbackOnSwitch(Handle, QORV_LOOPBACK_MAC, false) == KEL_SUCCESS &&
               _KelQorvSetLoopbackModeMac(Handle, false);
    case QORV_LOOPBACK_PHY:
        if (_KelQorvIsDevice(Handle, {0x1589})) {
            return _KelQorvDisablePhyLoopbackAmvk(Handle);
        }
        if (IsQlen(Handle)) {
            return _KelQorvQlenSetPmaLoopback(Handle, false);
        }
        return FwPhyLoopbackOff(Handle);
    case QORV_LOOPBACK_EXTERNAL:
        if (_KelQorvIsDevice(Handle, {0x1589})) {
            return _KelQorvDisableExternalLoopbackAmvk(Handle);
        }
        if (_KelQorvIsDevice(Handle, {0x37D1, 0x37D2})) {
            return _KelQorvRunningFwVersion(c.hw) >= 0x30001 && SendLoopback(Handle, FW_LOOPBACK_EXTERNAL_OFF);
        }
        return _KelQorvIsDevice(Handle, {0x101F}) && SendLoopback(Handle, FW_LOOPBACK_NONE);
    case QORV_LOOPBACK_SWITCH:
        _KelQorvSetLoopbackOnSwitch(Handle, QORV_LOOPBACK_SWITCH, false);
        c.module.link.vsi_loopback = 0;
        return true;
    case QORV_LOOPBACK_PCS:
        if (IsQlen(Handle)) {
            return _KelQorvQlenSetPcsLoopback(Handle, false);
        }
        return FwPhyLoopbackOff(Handle);
    default:
        return false;
    }
}

uint8_t MacLoopbackType(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context& c = *Context(Handle);
    if (IsQlen(Handle)) {
        if (_KelQorvRefreshLinkInfo(Handle) != KEL_SUCCESS) {
            KelDebugPrint(QORV_DEBUG_RESET_LINK, "AQ command before enabling MAC loopback failed. \n");
            return 0;
        }
        const uint32_t type = c.hw.link_status.phy_type;
        const bool retimed = type == 2 || type == 3 || type == 11 || type == 12 || (type >= 19 && type <= 23);
        return retimed ? 2 : 0;
    }
    if (_KelQorvIsDevice(Handle, {0x101F})) {
        uint32_t map = 0;
        if (_KelQorvGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0) == KEL_SUCCESS && map < 0x1300003) {
            return 1;
        }
    }
    return 0;
}

bool EnableLoopback(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    qorv_module_context& c = *Context(Handle);
    switch (Mode) {
    case QORV_LOOPBACK_MAC: {
        uint32_t version = 0;
        FirmwareVersion(Handle, &version);
        if (_KelQorvIsNewLinkFirmware(Handle)) {
            const bool done = SendLoopback(Handle, FW_LOOPBACK_MAC, MacLoopbackType(Handle));
            KelDebugPrint(QORV_DEBUG_RESET_LINK, done ? "AQ command for enabling MAC loopback succeeded. \n"
                                                      : "AQ command for enabling MAC loopback failed. \n");
            return done;
        }
        KelDebugPrint(QORV_DEBUG_RESET_LINK,
                      "AQ command for enabling MAC loopback is not implemented, reverting to old method \n");
        _KelQorvSetLoopbackOnSwitch(Handle, QORV_LOOPBACK_MAC, true);
        return _KelQorvSetLoopbackModeMac(Handle, true);
    }
    case QORV_LOOPBACK_PHY:
        if (_KelQorvIsDevice(Handle, {0x1589})) {
            if (!_KelQorvEnablePhyLoopbackAmvk(Handle)) {
                _KelQorvDisablePhyLoopbackAmvk(Handle);
                return false;
            }
            return true;
        }
        if (IsQlen(Handle)) {
            return _KelQorvQlenSetPmaLoopback(Handle, true);
        }
        return IsFwPhyLoopbackDevice(Handle) && SendLoopback(Handle, FW_LOOPBACK_PHY);
    case QORV_LOOPBACK_EXTERNAL:
        if (_KelQorvIsDevice(Handle, {0x1589})) {
            if (!_KelQorvEnableExternalLoopbackAmvk(Handle)) {
                _KelQorvDisableExternalLoopbackAmvk(Handle);
                return false;
            }
            return true;
        }
        if (_KelQorvIsDevice(Handle, {0x37D1, 0x37D2})) {
            return _KelQorvRunningFwVersion(c.hw) >= 0x30001 && SendLoopback(Handle, FW_LOOPBACK_EXTERNAL);
        }
        return _KelQorvIsDevice(Handle, {0x101F}) && SendLoopback(Handle, FW_LOOPBACK_EXTERNAL_101F);
    case QORV_LOOPBACK_SWITCH:
        _KelQorvSetLoopbackOnSwitch(Handle, QORV_LOOPBACK_SWITCH, true);
        c.module.link.vsi_loopback = 1;
        return true;
    case QORV_LOOPBACK_PCS:
        if (IsQlen(Handle)) {
            return _KelQorvQlenSetPcsLoopback(Handle, true);
        }
        return IsFwPhyLoopbackDevice(Handle) && SendLoopback(Handle, FW_LOOPBACK_PHY);
    default:
        return false;
    }
}

}  // namespace

// ======================================================================== set and get

bool _KelQorvSetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    KelDebugPrint(QORV_DEBUG_RESET_LINK | QORV_DEBUG_TRACE, "Entering %s\n", __func__);
    qorv_module_context* context = Context(Handle);
    if (context == nullptr) {
        return false;
    }
    if (context->hw.is_fpga != 0) {
        return _KelQorvSetFpgaLoopbackMode(Handle, Mode);
    }
    uint32_t version = 0;
    if (FirmwareVersion(Handle, &version) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "Can't read FW version from device. \n");
        return false;
    }
    uint32_t current = 0;
    if (_KelQorvGetLoopbackMode(Handle, &current) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Failed to get Loopback mode\n");
        return false;
    }
    if (current == Mode) {
        return true;
    }
    if (current != QORV_LOOPBACK_NONE && Mode != QORV_LOOPBACK_NONE &&
        !_KelQorvSetLoopbackMode(Handle, QORV_LOOPBACK_NONE)) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Failed to reset Loopback mode to LPBK_NONE\n");
        return false;
    }
    return Mode == QORV_LOOPBACK_NONE ? RemoveLoopback(Handle, current) : EnableLoopback(Handle, Mode);
}

KEL_STATUS _KelQorvGetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode)
{
    KelDebugPrint(QORV_DEBUG_TRACE, "Entering %s\n", __func__);
    *Mode = QORV_LOOPBACK_NONE;
    qorv_module_context* context = Context(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    uint32_t value = 0;
    if (hw.is_fpga != 0) {
        KelReadMacRegister32(Handle, REG_LOOPBACK, &value);
        *Mode = (value & LOOPBACK_BIT) != 0 ? QORV_LOOPBACK_MAC : QORV_LOOPBACK_NONE;
        return KEL_SUCCESS;
    }
    if (_KelQorvRefreshLinkInfo(Handle) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: failed to get link info - HW status = %x\n",
                      hw.aq.asq_last_status);
    }
    uint32_t version = 0;
    const KEL_STATUS status = FirmwareVersion(Handle, &version);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "Can't read FW version from device. \n");
        return status;
    }
    const uint8_t byte = hw.link_status.loopback;
    if (_KelQorvIsNewLinkFirmware(Handle)) {
        const uint8_t low = byte & 0x3F;
        if (low == 1) {
            *Mode = QORV_LOOPBACK_MAC;
            return KEL_SUCCESS;
        }
        if (low == 3 || low == 4) {
            *Mode = byte < 0x40 ? QORV_LOOPBACK_PHY : QORV_LOOPBACK_EXTERNAL;
            return KEL_SUCCESS;
        }
    } else {
        const uint32_t running = _KelQorvRunningFwVersion(hw);
        if (_KelQorvIsDevice(Handle, {0x37D1}) && running > 0x30000) {
            uint16_t page = 0;
            uint16_t control = 0;
            KelReadPhyRegister16Ex(Handle, 0, 22, &page);
            KelWritePhyRegister16Ex(Handle, 0, 22, 6);
            KelReadPhyRegister16Ex(Handle, 0, 18, &control);
            KelWritePhyRegister16Ex(Handle, 0, 22, page);
            if ((control & 0x8) != 0) {
                *Mode = QORV_LOOPBACK_EXTERNAL;
                return KEL_SUCCESS;
            }
        } else if (running <= 0x30000 || !_KelQorvIsDevice(Handle, {0x37D2})) {
            static constexpr uint32_t BY_BYTE[] = {0, QORV_LOOPBACK_PHY, QORV_LOOPBACK_EXTERNAL, 0,
                                                   QORV_LOOPBACK_MAC};
            if (byte == 1 || byte == 2 || byte == 4) {
                *Mode = BY_BYTE[byte];
                return KEL_SUCCESS;
            }
        } else {
            uint16_t control = 0;
            if (KelReadPhyRegister16Ex(Handle, 1, 0xE400, &control) == KEL_SUCCESS && (control & 0x8000) != 0) {
                *Mode = QORV_LOOPBACK_EXTERNAL;
                return KEL_SUCCESS;
            }
        }
    }
    if (IsFwPhyLoopbackDevice(Handle) && (byte == 5 || byte == 6)) {
        *Mode = byte == 5 ? QORV_LOOPBACK_PCS : QORV_LOOPBACK_EXTERNAL;
        return KEL_SUCCESS;
    }
    if (_KelQorvIsDevice(Handle, {0x1589})) {
        if (_KelQorvIsExternalLoopbackAmvkEnabled(Handle)) {
            *Mode = QORV_LOOPBACK_EXTERNAL;
            return KEL_SUCCESS;
        }
        if (_KelQorvIsPhyLoopbackAmvkEnabled(Handle)) {
            *Mode = QORV_LOOPBACK_PHY;
            return KEL_SUCCESS;
        }
    }
    if (IsQlen(Handle)) {
        uint16_t pcs = 0;
        uint16_t pma = 0;
        if (KelReadPhyRegister16Ex(Handle, 3, 0x2000, &pcs) == KEL_SUCCESS && (pcs & 0x4000) != 0) {
            *Mode = QORV_LOOPBACK_PCS;
            return KEL_SUCCESS;
        }
        if (KelReadPhyRegister16Ex(Handle, 1, 0x0000, &pma) == KEL_SUCCESS && (pma & 0x1) != 0) {
            KelDebugPrint(QORV_DEBUG_RESET_LINK, "PMA loopback is set.\n");
            *Mode = QORV_LOOPBACK_PHY;
            return KEL_SUCCESS;
        }
    }
    qorv_vsi_context vsi{};
    if (ReadVsi(Handle, vsi) != KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    if ((qorv_get16(vsi.info + VSI_SWITCH_WORD) & VSI_SWITCH_LOOPBACK) != 0 && context->module.link.vsi_loopback != 0) {
        *Mode = QORV_LOOPBACK_SWITCH;
        return KEL_SUCCESS;
    }
    const uint32_t index = _KelQorvRegisterIndex(Handle);
    if (context->module.twenty_gigabit != 0 || IsQlen(Handle)) {
        _KelQorvReadRegisterViaAq(Handle, REG_LOOPBACK_20G + index, &value);
        *Mode = (value & LOOPBACK_20G_BIT) != 0 ? QORV_LOOPBACK_MAC : QORV_LOOPBACK_NONE;
    } else {
        _KelQorvReadRegisterViaAq(Handle, REG_LOOPBACK + index, &value);
        *Mode = (value & LOOPBACK_BIT) != 0 ? QORV_LOOPBACK_MAC : QORV_LOOPBACK_NONE;
    }
    return KEL_SUCCESS;
}

// ======================================================================== the register method

bool _KelQorvSetLoopbackModeMac(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KelDebugPrint(QORV_DEBUG_TRACE, "Entering %s\n", __func__);
    qorv_module_context& c = *Context(Handle);
    _KelQorvSetPhyDebugMode(Handle, true, false);
    const uint32_t index = _KelQorvRegisterIndex(Handle);
    const uint32_t port = c.hw.port;
    const bool wide = c.module.twenty_gigabit != 0 || IsQlen(Handle);
    const uint32_t control = REG_MAC_CONTROL + index;
    const uint32_t enablePort = port == 0 ? REG_PORT_ENABLE_0 : REG_PORT_ENABLE_N;
    const uint32_t lanes = port == 2 ? 0x06 : 0x30;
    uint32_t value = 0;
    if (Enable) {
        _KelQorvReadRegisterViaAq(Handle, control, &value);
        // Kept per adapter: another adapter's restore must not write this one's value.
        c.module.link.saved_mac_loopback = value;
        c.module.link.mac_loopback_saved = 1;
        uint32_t next = IsQlen(Handle) ? (value & 0xDFC8F8FC) | 0x40080002 : (value & 0xDFFFF8FF) | 0x40000000;
        uint32_t field = 0;
        if (wide) {
            ModifyRegister(Handle, REG_LOOPBACK_20G + index, 0, LOOPBACK_20G_BIT);
            field = 5;
        } else {
            ModifyRegister(Handle, REG_LOOPBACK + index, 0, LOOPBACK_BIT);
            field = 4;
        }
        next = (next | field << 8) & ~(1u << 23);
        _KelQorvWriteRegisterViaAq(Handle, control, next);
        if (port <= 1) {
            _KelQorvWriteRegisterViaAq(Handle, enablePort, 7);
        } else {
            _KelQorvWriteRegisterViaAq(Handle, REG_PORT_SERDES, SERDES_VALUE);
            ModifyRegister(Handle, REG_PORT_SERDES_LANES, 0, lanes);
        }
    } else {
        if (wide) {
            ModifyRegister(Handle, REG_LOOPBACK_20G + index, LOOPBACK_20G_BIT, 0);
        } else {
            ModifyRegister(Handle, REG_LOOPBACK + index, LOOPBACK_BIT, 0);
        }
        const uint32_t saved = c.module.link.saved_mac_loopback;
        _KelQorvReadRegisterViaAq(Handle, control, &value);
        _KelQorvWriteRegisterViaAq(Handle, control, (value & 0x9FFFF8FF) | (saved & 0x20000700));
        if (port <= 1) {
            _KelQorvWriteRegisterViaAq(Handle, enablePort, 1);
        } else {
            _KelQorvWriteRegisterViaAq(Handle, REG_PORT_SERDES, SERDES_VALUE);
            ModifyRegister(Handle, REG_PORT_SERDES_LANES, lanes, 0);
        }
    }
    _KelQorvSetPhyDebugMode(Handle, false, false);
    return true;
}

KEL_STATUS _KelQorvSetLoopbackOnSwitch(KEL_ADAPTER_HANDLE Handle, uint32_t Mode, bool Enable)
{
    KelDebugPrint(QORV_DEBUG_TRACE, "Entering %s\n", __func__);
    qorv_module_context& c = *Context(Handle);
    qorv_vsi_context vsi{};
    if (ReadVsi(Handle, vsi) != KEL_SUCCESS) {
        return KEL_STATUS_QORV_TUNNEL_FAILED;
    }
    const bool veb = Handle->MacType == QORV_MAC_CODE_RUPSI || Mode != QORV_LOOPBACK_MAC;
    uint16_t word = qorv_get16(vsi.info + VSI_SWITCH_WORD);
    if (Enable) {
        qorv_put16(vsi.info + VSI_VALID_SECTIONS, 0);
        if (veb) {
            c.module.link.loopback_veb_seid = 0;
            KelDebugPrint(QORV_DEBUG_RESET_LINK, "Create VEB\n");
            uint16_t seid = 0;
            QorvToolsAqHold tools(Handle);
            const bool made = tools.Take() == KEL_SUCCESS &&
                              qorv_aq_add_veb(&c.hw, c.module.vsi_uplink_seid, c.module.main_vsi_seid, 1, false, &seid,
                                              false, nullptr) == QORV_STATUS_SUCCESS;
            if (made) {
                word |= VSI_SWITCH_LOOPBACK;
                c.module.link.loopback_veb_seid = seid;
            } else {
                KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Cannot create VEB - HwStatus=%x\n",
                              c.hw.aq.asq_last_status);
            }
        }
        qorv_put16(vsi.info + VSI_VALID_SECTIONS, VSI_SECTION_SWITCH);
        qorv_put16(vsi.info + VSI_SWITCH_WORD, static_cast<uint16_t>(word | VSI_SWITCH_LOCAL_LOOPBACK));
        return WriteVsi(Handle, vsi);
    }
    if (veb) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "Disable VEB.\n");
        const uint16_t seid = c.module.link.loopback_veb_seid;
        if (seid != 0) {
            QorvToolsAqHold tools(Handle);
            tools.Take();
            if (qorv_aq_get_veb_parameters(&c.hw, seid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
                QORV_STATUS_SUCCESS) {
                KelDebugPrint(QORV_DEBUG_RESET_LINK, "WARNING: Cannot find specified VEB with SEID: 0x%X.\n", seid);
            } else if (qorv_aq_delete_element(&c.hw, seid, nullptr) != QORV_STATUS_SUCCESS) {
                KelDebugPrint(QORV_DEBUG_RESET_LINK, "ERROR: Can't disable VEB with SEID: 0x%X.\n", seid);
                return KEL_STATUS_QORV_TUNNEL_FAILED;
            }
        }
        c.module.link.loopback_veb_seid = 0;
    }
    qorv_put16(vsi.info + VSI_VALID_SECTIONS, static_cast<uint16_t>(qorv_get16(vsi.info + VSI_VALID_SECTIONS) | VSI_SECTION_SWITCH));
    qorv_put16(vsi.info + VSI_SWITCH_WORD, static_cast<uint16_t>(word & ~VSI_SWITCH_LOOPBACK));
    WriteVsi(Handle, vsi);
    return KEL_SUCCESS;
}

bool _KelQorvSetFpgaLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    if (Mode != QORV_LOOPBACK_MAC && Mode != QORV_LOOPBACK_NONE) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK,
                      "ERROR: Failed to set Loopback mode, only MAC loopback is supported on FPGA\n");
        return false;
    }
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_LOOPBACK, &value);
    value = Mode == QORV_LOOPBACK_MAC ? value | LOOPBACK_BIT : value & ~LOOPBACK_BIT;
    if (KelWriteMacRegister32(Handle, REG_LOOPBACK, value) != KEL_SUCCESS) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, Mode == QORV_LOOPBACK_MAC
                                                 ? "ERROR: Failed to set MAC loopback mode (FPGA)\n"
                                                 : "ERROR: Failed to reset loopback mode (FPGA)\n");
        return false;
    }
    return true;
}

// ======================================================================== the external PHY of 0x1589

bool _KelQorvIsExternalLoopbackAmvkEnabled(KEL_ADAPTER_HANDLE Handle)
{
    uint16_t value = 0;
    if (!ReadPhy(Handle, __func__, 1, 0xE400, &value)) {
        return false;
    }
    if ((value & 0x8000) == 0) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: 1st condition does not met\n", __func__);
        return false;
    }
    if (!AmvkLineSide(Handle, __func__) || !ReadPhy(Handle, __func__, 7, 0x0001, &value)) {
        return false;
    }
    if ((value & 0x24) != 0x24) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: 3rd condition does not met\n", __func__);
        return false;
    }
    KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: INFO external loopback set\n", __func__);
    return true;
}

bool _KelQorvIsPhyLoopbackAmvkEnabled(KEL_ADAPTER_HANDLE Handle)
{
    uint16_t value = 0;
    if (!ReadPhy(Handle, __func__, 4, 0xC444, &value)) {
        return false;
    }
    if ((value & 0x0800) == 0) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: 1st condition does not met\n", __func__);
        return false;
    }
    if (!AmvkLineSide(Handle, __func__)) {
        return false;
    }
    uint32_t state = 0;
    _KelQorvReadRegisterViaAq(Handle, REG_LINK_STATE + _KelQorvRegisterIndex(Handle), &state);
    if ((state & 0x50000000) == 0) {
        KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: 3rd condition does not met\n", __func__);
        return false;
    }
    KelDebugPrint(QORV_DEBUG_RESET_LINK, "%s: INFO PHY loopback set\n", __func__);
    return true;
}

bool _KelQorvEnableExternalLoopbackAmvk(KEL_ADAPTER_HANDLE Handle)
{
    if (!DebugMode(Handle, __func__, true, true) || !ModifyPhy(Handle, __func__, 1, 0xE400, 0, 0x8000)) {
        return false;
    }
    _KelQorvWriteRegisterViaAq(Handle, REG_MAC_CONTROL + _KelQorvRegisterIndex(Handle), AMVK_MAC_CONTROL);
    return AwaitCheck(Handle, AMVK_EXTERNAL_CHECKS, _KelQorvIsExternalLoopbackAmvkEnabled);
}

bool _KelQorvEnablePhyLoopbackAmvk(KEL_ADAPTER_HANDLE Handle)
{
    if (!DebugMode(Handle, __func__, true, true) || !WritePhy(Handle, __func__, 4, 0xC444, 0x0803)) {
        return false;
    }
    _KelQorvWriteRegisterViaAq(Handle, REG_MAC_CONTROL + _KelQorvRegisterIndex(Handle), AMVK_MAC_CONTROL);
    return AwaitCheck(Handle, AMVK_PHY_CHECKS, _KelQorvIsPhyLoopbackAmvkEnabled);
}

bool _KelQorvDisableExternalLoopbackAmvk(KEL_ADAPTER_HANDLE Handle)
{
    ModifyPhy(Handle, __func__, 1, 0xE400, 0x8000, 0);
    DebugMode(Handle, __func__, false, false);
    return true;
}

bool _KelQorvDisablePhyLoopbackAmvk(KEL_ADAPTER_HANDLE Handle)
{
    WritePhy(Handle, __func__, 4, 0xC444, 0);
    DebugMode(Handle, __func__, false, false);
    return true;
}

// ======================================================================== line loopback

KEL_STATUS _KelQorvSetLineLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_LINE_LOOPBACK, &value);
    KelWriteMacRegister32(Handle, REG_LINE_LOOPBACK, Enable ? value | 0x2 : value & ~0x2u);
    KelReadMacRegister32(Handle, REG_LINE_LOOPBACK_2, &value);
    KelWriteMacRegister32(Handle, REG_LINE_LOOPBACK_2, Enable ? value | 0x1 : value & ~0x1u);
    return KEL_SUCCESS;
}
