// Module 7's small device slots: sideband register access, the firmware's alternate RAM,
// wake-up control, interrupt enabling, the identification LED, the PCIe serial number,
// the FPGA-platform query, the clock unit's support query and input-pin names, and the PF
// and port numbers the statistics address registers by.
#include <algorithm>
#include <cstdio>

#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_i_device.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_ptp.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_SIDEBAND = 0x810080;
constexpr uint32_t MASK_ALT_RAM = 0x1;
constexpr uint32_t MASK_ALT_MAC = 0x40000;
constexpr uint32_t MASK_INTERRUPTS = 0x10000;
constexpr uint32_t MASK_SERIAL = 0x800000;
constexpr uint32_t MASK_CGU = 0x80000;

constexpr uint32_t REG_SIDEBAND_GATE = 0x2300F0;
constexpr uint32_t SIDEBAND_GATE_OPEN = 0xFF;
constexpr uint32_t SIDEBAND_PORTS = 16;
constexpr uint16_t SIDEBAND_FLAGS = 0x400;
constexpr uint32_t ALT_RAM_DWORDS = 2048;
constexpr uint32_t ALT_MAC_STRIDE = 64;
constexpr uint32_t ALT_MAC_VALID = 1u << 31;
constexpr KEL_STATUS KEL_STATUS_UVO_ALT_MAC_INVALID = 0x886A205C;

constexpr uint32_t REG_WAKE_CONTROL_A = 0xB8080;
constexpr uint32_t REG_WAKE_CONTROL_B = 0x9DC80;
constexpr uint32_t REG_WAKE_CONTROL_C = 0x9DEE4;
constexpr uint32_t REG_WAKE_FILTER = 0x9DC00;
constexpr uint32_t REG_WAKE_STATUS = 0x9DB80;
constexpr uint32_t REG_INTERRUPT_ENABLE = 0x9DF00;
constexpr uint32_t PCI_COMMAND = 4;
constexpr uint16_t PCI_COMMAND_INTX_DISABLE = 1u << 10;
constexpr uint32_t INTERRUPT_MSI_ENABLE = 1u << 2;
constexpr uint32_t REG_PF_PORT = 0x1D2400;

constexpr uint32_t SERIAL_CAPABILITY_DWORD = 84;  // configuration offset 0x150
constexpr uint32_t SERIAL_CAPABILITY_ID = 3;
constexpr uint32_t PLATFORM_FPGA = 3;


constexpr uint16_t DEVICE_CGU_A = 0x1592;
constexpr uint16_t DEVICE_CGU_B = 0x1593;
constexpr uint32_t CGU_INPUT_NAMES = 10;

// Opens the sideband path to the targets: the gate's low byte must read 0xFF.
KEL_STATUS OpenSidebandGate(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t gate = 0;
    _KelUvoReadRegister(Handle, REG_SIDEBAND_GATE, &gate);
    if ((gate & 0xFF) != SIDEBAND_GATE_OPEN) {
        _KelUvoWriteRegister(Handle, REG_SIDEBAND_GATE, SIDEBAND_GATE_OPEN);
        _KelUvoReadRegister(Handle, REG_SIDEBAND_GATE, &gate);
    }
    if ((gate & 0xFF) != SIDEBAND_GATE_OPEN) {
        KelDebugPrint(MASK_SIDEBAND, "Could not enable RW to SB_CYVRA targets!");
        return KEL_STATUS_UVO_SIDEBAND_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS SidebandAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Port, bool Write, uint32_t* Value)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Port >= SIDEBAND_PORTS || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = OpenSidebandGate(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_sbq_msg_input message{};
    message.dest_dev = static_cast<uint8_t>(Port);
    message.opcode = Write ? 1 : 0;
    message.msg_addr_low = static_cast<uint16_t>(Address);
    message.msg_addr_high = Address >> 16;
    message.data = Write ? *Value : 0;
    if (uvo_sbq_access_reg(&context->hw, &message, SIDEBAND_FLAGS) != UVO_SUCCESS) {
        KelDebugPrint(MASK_SIDEBAND, "Error reading from SB CYVRA");
        return KEL_STATUS_UVO_SIDEBAND_FAILED;
    }
    if (!Write) {
        *Value = message.data;
    }
    return KEL_SUCCESS;
}

// The alternate-RAM size the two accessors check against; Failure is their status.
KEL_STATUS CheckAltRamAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Address, const char* Name, KEL_STATUS Failure)
{
    uint32_t size = 0;
    if (KelGetAltRamSize(Handle, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_ALT_RAM, "Failed to get AltRam size\n");
        return Failure;
    }
    if (Address >= size) {
        KelDebugPrint(MASK_ALT_RAM, "%s: address: %x is beyond AltRAM size\n", Name, Address);
        return Failure;
    }
    return KEL_SUCCESS;
}

uint32_t ReadModifyWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Set)
{
    uint32_t value = 0;
    _KelUvoReadRegister(Handle, Register, &value);
    return _KelUvoWriteRegister(Handle, Register, value | Set);
}

}  // namespace

// ---- PF and port ----

uint32_t _KelUvoGetPfNumber(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_module_context* context = _KelUvoGetContext(Handle);
    return context != nullptr ? context->module.pf_context : 0;
}

uint32_t _KelUvoGetPfPortNumber(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t value = 0;
    _KelUvoReadRegister(Handle, REG_PF_PORT + 4 * _KelUvoGetPfNumber(Handle), &value);
    return value & 0x7;
}

// ---- sideband ----

KEL_STATUS _KelUvoReadSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Port, uint32_t* Value)
{
    return SidebandAccess(Handle, Address, Port, false, Value);
}

KEL_STATUS _KelUvoWriteSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Port, uint32_t Value)
{
    return SidebandAccess(Handle, Address, Port, true, &Value);
}

// ---- alternate RAM ----
// Its commands hold the Tools queue like every firmware talk of this module: a Tools queue on
// DMA rings is programmed only while held, and the mailbox refreshes its own nested hold.

KEL_STATUS _KelUvoGetAltRamSize(KEL_ADAPTER_HANDLE, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Size = ALT_RAM_DWORDS;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Address and command errors are reported: a value that was never read must not pass for one.
    const KEL_STATUS status = CheckAltRamAddress(Handle, Address, "_KelUvoReadAltRam32", KEL_STATUS_UVO_ALT_RAM_READ);
    if (status != KEL_SUCCESS) {
        return status;
    }
    UvoNvmFrame frame(Handle);
    if (const KEL_STATUS held = frame.TakeToolsQueue(); held != KEL_SUCCESS) {
        return held;
    }
    if (uvo_aq_alternate_read(&context->hw, Address, Value, Address, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_ALT_RAM, "_KelUvoReadAltRam32: read failed at address: %x\n", Address);
        return KEL_STATUS_UVO_ALT_RAM_READ;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoWriteAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status =
        CheckAltRamAddress(Handle, Address, "_KelUvoWriteAltRam32", KEL_STATUS_UVO_ALT_RAM_WRITE);
    if (status != KEL_SUCCESS) {
        return status;
    }
    UvoNvmFrame frame(Handle);
    if (const KEL_STATUS held = frame.TakeToolsQueue(); held != KEL_SUCCESS) {
        return held;
    }
    // One dword: the command's second pair names the same address and value.
    if (uvo_aq_alternate_write(&context->hw, Address, Value, Address, Value) != UVO_SUCCESS) {
        KelDebugPrint(MASK_ALT_RAM, "_KelUvoWriteAltRam32: write failed at address: %x\n", Address);
        return KEL_STATUS_UVO_ALT_RAM_WRITE;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadAltRamMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Address)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Address == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if (KelGetAltRamSize(Handle, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_ALT_MAC, "Failed to get AltRam size\n");
        return KEL_STATUS_UVO_ALT_RAM_READ;
    }
    const uint32_t at = ALT_MAC_STRIDE * _KelUvoGetPfNumber(Handle);
    if (at + 1 >= size) {
        KelDebugPrint(MASK_ALT_MAC, "_KelUvoReadAltRamMacAddress: address: %x is beyond AltRAM size\n", at);
        return KEL_STATUS_UVO_ALT_RAM_READ;
    }
    UvoNvmFrame frame(Handle);
    if (const KEL_STATUS held = frame.TakeToolsQueue(); held != KEL_SUCCESS) {
        return held;
    }
    uint32_t words[2] = {};
    if (uvo_aq_alternate_read(&context->hw, at, &words[0], at + 1, &words[1]) != UVO_SUCCESS) {
        KelDebugPrint(MASK_ALT_MAC, "_KelUvoReadAltRamMacAddress: Failed to read alternate MAC address at address: %x\n",
                      at);
        return KEL_STATUS_UVO_ALT_RAM_READ;
    }
    for (uint32_t i = 0; i < 4; i++) {
        Address[i] = static_cast<uint8_t>(words[0] >> (8 * i));
    }
    Address[4] = static_cast<uint8_t>(words[1]);
    Address[5] = static_cast<uint8_t>(words[1] >> 8);
    return (words[1] & ALT_MAC_VALID) != 0 ? KEL_SUCCESS : KEL_STATUS_UVO_ALT_MAC_INVALID;
}

// ---- wake-up and interrupts ----

KEL_STATUS _KelUvoSetWakeUpFilterControl(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    ReadModifyWrite(Handle, REG_WAKE_CONTROL_A, 1u << 0);
    ReadModifyWrite(Handle, REG_WAKE_CONTROL_B, 1u << 5);
    ReadModifyWrite(Handle, REG_WAKE_CONTROL_C, 0xFFu << 16);
    _KelUvoWriteRegister(Handle, REG_WAKE_FILTER, Mode == 2 ? 2 : Mode == 0xF00FF ? 11 : 1);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoClearWakeUpStatus(KEL_ADAPTER_HANDLE Handle)
{
    return _KelUvoWriteRegister(Handle, REG_WAKE_STATUS, 0xFFFFFFFF);
}

KEL_STATUS _KelUvoGetWakeUpStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags)
{
    if (Flags == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t value = 0;
    const KEL_STATUS status = _KelUvoReadRegister(Handle, REG_WAKE_STATUS, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((value & 0x4) != 0) {
        *Flags |= ((value & 0x1) != 0 ? 1u : 0) | ((value & 0x2) != 0 ? 2u : 0);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoEnableInterrupts(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint16_t command = 0;
    KEL_STATUS status = KelReadPciConfig16(Handle->Location, PCI_COMMAND, &command);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INTERRUPTS, "ERROR: Couldn't read command register from pci config space \n");
        return status;
    }
    uint32_t enable = 0;
    _KelUvoReadRegister(Handle, REG_INTERRUPT_ENABLE, &enable);
    if (Enable) {
        command = static_cast<uint16_t>(command & ~PCI_COMMAND_INTX_DISABLE);
        enable |= INTERRUPT_MSI_ENABLE;
    } else {
        command = static_cast<uint16_t>(command | PCI_COMMAND_INTX_DISABLE);
        enable &= ~INTERRUPT_MSI_ENABLE;
    }
    status = KelWritePciConfig16(Handle->Location, PCI_COMMAND, command);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INTERRUPTS, "ERROR: Failed to enable legacy interrupts in pci config space \n");
        return status;
    }
    status = _KelUvoWriteRegister(Handle, REG_INTERRUPT_ENABLE, enable);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INTERRUPTS, "ERROR: Failed to enable MSI interrupts for PF %x\n", _KelUvoGetPfNumber(Handle));
    }
    return status;
}

// ---- LED, serial number, platform ----

KEL_STATUS _KelUvoBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_port_info* port = context->hw.port_info;
    if (port == nullptr) {
        KelDebugPrint(MASK_INTERRUPTS, "Cannot access shared structures.\n");
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (uvo_aq_set_port_id_led(port, false, nullptr) != UVO_SUCCESS) {
        return KEL_STATUS_UVO_AQ_HW_ERROR;
    }
    KelDelayMilliseconds(Seconds * 1000);
    return uvo_aq_set_port_id_led(port, true, nullptr) == UVO_SUCCESS ? KEL_SUCCESS : KEL_STATUS_UVO_AQ_HW_ERROR;
}

KEL_STATUS _KelUvoReadDeviceSerialNumber(KEL_ADAPTER_HANDLE Handle, uint64_t* SerialNumber)
{
    if (!KelIsAdapterHandleValid(Handle) || SerialNumber == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t header = 0;
    KEL_STATUS status = KelReadPciExConfigDword(Handle->Location, SERIAL_CAPABILITY_DWORD, &header);
    if (status != KEL_SUCCESS || (header & 0xFFFF) != SERIAL_CAPABILITY_ID) {
        KelDebugPrint(MASK_SERIAL, "Incorrect capability ID for Serial Number\n");
        return KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    status = KelReadPciExConfigDword(Handle->Location, SERIAL_CAPABILITY_DWORD + 1, &low);
    if (status == KEL_SUCCESS) {
        status = KelReadPciExConfigDword(Handle->Location, SERIAL_CAPABILITY_DWORD + 2, &high);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    *SerialNumber = uint64_t{high} << 32 | low;
    return KEL_SUCCESS;
}

bool _KelUvoIsFpgaPlatform(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_module_context* context = _KelUvoGetContext(Handle);
    return context != nullptr && context->hw.platform_type == PLATFORM_FPGA;
}

// ---- the clock unit's support and input names ----

KEL_STATUS _KelUvoIsCguConfigSupported(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    if (!KelIsAdapterHandleValid(Handle) || Supported == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint16_t subsystem = Handle->SubsystemID;
    *Supported = (Handle->DeviceID == DEVICE_CGU_A && (subsystem == 0x000F || subsystem == 0x0010)) ||
                 (Handle->DeviceID == DEVICE_CGU_B && (subsystem == 0x000E || subsystem == 0x000F || subsystem == 0x0010));
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetCguInputName(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t Size, char* Name)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size == 0 || Name == nullptr) {
        KelDebugPrint(MASK_CGU, "ERROR: InputNameLength is 0 or InputName is NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Handle->DeviceID != DEVICE_CGU_A && Handle->DeviceID != DEVICE_CGU_B) {
        std::snprintf(Name, Size, "Pin %u", Index);
        return KEL_SUCCESS;
    }
    // The second board has no inputs 4 and 5: its higher inputs name the pins two places on.
    const uint32_t name = Handle->DeviceID == DEVICE_CGU_B && Index > 3 ? Index + 2 : Index;
    if (name >= CGU_INPUT_NAMES) {
        // An index past the table is refused with an empty text rather than left unwritten.
        KelDebugPrint(MASK_CGU, "ERROR: Invalid index of CGU input\n");
        Name[0] = '\0';
        return KEL_INVALID_PARAMETER;
    }
    std::snprintf(Name, Size, "%s", uvo_cgu_get_input_pin_name(static_cast<uint8_t>(name)));
    return KEL_SUCCESS;
}
