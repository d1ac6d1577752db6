// Module 5's register access: the slots on the mapped BAR 0 (4 MB; offsets beyond
// refused), the no-op slots of forced base-driver mode, the configuration-space window's
// test, protected registers through the firmware, and the small register services built
// on them: PF id and port number, LEDs and their blinking, wake-up filters and status;
// and the copy of one host-memory-cache page.
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_hmc.h"
#include "adapters/module5/qorv_register.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_HMC = 0x4000000;
constexpr KEL_STATUS KEL_STATUS_QORV_HMC_NOT_ALLOCATED = 0xC86A2032;
constexpr KEL_STATUS KEL_STATUS_QORV_HMC_PAGE_NOT_ALLOCATED = 0xC86A2033;
constexpr KEL_STATUS KEL_STATUS_QORV_HMC_PAGE_NOT_VALID = 0xC86A2034;

// The configuration-space register window.
constexpr uint32_t WINDOW_ADDRESS_DWORD = 0x26;
constexpr uint32_t WINDOW_DATA_DWORD = 0x27;
constexpr uint32_t WINDOW_ENABLE = 0x80000000;
constexpr uint32_t REG_WINDOW_PROBE = 0x1C0AB4;

constexpr uint32_t PORT_ANSWER_FAILED = 3;  // all ones in two bits

// LED pins: GPIO control registers and the fields that make a pin this port's LED.
constexpr uint32_t REG_GPIO_CONTROL = 0x88100;
constexpr uint32_t GPIO_PINS = 30;
constexpr uint32_t GPIO_PORT_MASK = 0x3;
constexpr uint32_t GPIO_FUNCTION_SHIFT = 7;
constexpr uint32_t GPIO_FUNCTION_MASK = 0x7;
constexpr uint32_t GPIO_FUNCTION_LED = 1;
constexpr uint32_t GPIO_DIRECTION = 1u << 3;
constexpr uint32_t LED_ON = 0x1F000;        // bits 12-16
constexpr uint32_t LED_BLINK_BITS = 0xC00;  // bits 10-11, cleared for software blinking

// Wake-up registers, by PF index.
constexpr uint32_t REG_WAKE_CONTROL = 0xB8080;
constexpr uint32_t REG_WAKE_PORT_CONTROL = 0x6B200;
constexpr uint32_t REG_WAKE_GLOBAL = 0x6C800;
constexpr uint32_t REG_WAKE_FILTER = 0x6B400;
constexpr uint32_t REG_WAKE_STATUS = 0x6B600;
constexpr uint32_t WAKE_PORT_ENABLE = 1u << 5;
constexpr uint32_t WAKE_STATUS_VALID = 1u << 2;
constexpr uint32_t WAKE_FILTER_MAGIC = 2;
constexpr uint32_t WAKE_FILTER_ALL = 0xF00FF;

uint8_t* RegisterAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    return static_cast<uint8_t*>(Handle->RegisterWindow) + Offset;
}

uint32_t WakeIndex(KEL_ADAPTER_HANDLE Handle)
{
    return KelGetNvmMode(Handle) != 0 ? 0 : _KelQorvGetPfId(Handle);
}

// Read-modify-write of protected bits.
KEL_STATUS SetBits(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Bits)
{
    uint32_t value = 0;
    const KEL_STATUS status = _KelQorvReadRegisterViaAq(Handle, Offset, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelQorvWriteRegisterViaAq(Handle, Offset, value | Bits);
}

// Whether the pin's control value makes it this port's LED.
bool IsPortLed(const qorv_hw& Hw, uint32_t Pin, uint32_t Value, uint32_t Port)
{
    return Hw.function_caps.led[Pin] != 0 && (Value & GPIO_PORT_MASK) == Port &&
           ((Value >> GPIO_FUNCTION_SHIFT) & GPIO_FUNCTION_MASK) == GPIO_FUNCTION_LED && (Value & GPIO_DIRECTION) == 0;
}

}  // namespace

// ======================================================================== BAR 0 slots

KEL_STATUS _KelQorvReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Offset > QORV_LAST_REGISTER_OFFSET) {
        return KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE;
    }
    *Value = KelReadRegister32Ex(Handle, RegisterAddress(Handle, Offset));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (Offset > QORV_LAST_REGISTER_OFFSET) {
        return KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE;
    }
    if (KelWriteRegister32Ex(Handle, RegisterAddress(Handle, Offset), Value) == 0) {
        return KEL_STATUS_CANNOT_ACCESS_REGISTERS;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvNoRegisterRead32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle) || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Offset > QORV_LAST_REGISTER_OFFSET) {
        return KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE;
    }
    *Value = 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvNoRegisterWrite32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return Offset > QORV_LAST_REGISTER_OFFSET ? KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE : KEL_SUCCESS;
}

bool _KelQorvAreRegistersAccessible(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
    return ops.KelReadMacRegister32 != &_KelQorvNoRegisterRead32 &&
           ops.KelWriteMacRegister32 != &_KelQorvNoRegisterWrite32;
}

void* _KelQorvGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress)
{
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = Handle->RegisterWindowPhysical;
    }
    return Handle->RegisterWindow;
}

bool _KelQorvCheckPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_INIT, "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return false;
    }
    Handle->PciIoWindow.AddressOffset = WINDOW_ADDRESS_DWORD;
    Handle->PciIoWindow.DataOffset = WINDOW_DATA_DWORD;
    Handle->PciIoWindow.EnableBit = WINDOW_ENABLE;
    if (context->module.pci_io_window == 0) {
        KelInitializeMutex(&Handle->PciIoWindow.Mutex);
        context->module.pci_io_window = 1;
    }
    uint32_t value = 0;
    const KEL_STATUS status = KelReadMacRegister32(Handle, REG_WINDOW_PROBE, &value);
    KelDebugPrint(MASK_INIT, "CSR via PCI I/O: STATUS #%08X\n", value);
    if (status == KEL_SUCCESS && value != 0 && value != 0xFFFFFFFF) {
        return true;
    }
    KelDebugPrint(MASK_INIT, "CSR via PCI I/O: STATUS RD error (#%08x)\n", value);
    return false;
}

// ======================================================================== protected registers

KEL_STATUS _KelQorvReadRegisterViaAq(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Offset > QORV_LAST_REGISTER_OFFSET) {
        return KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE;
    }
    if (KelGetNvmMode(Handle) != 0) {
        return KelReadMacRegister32(Handle, Offset, Value);
    }
    return _KelQorvReadRegisterThroughFirmware(context->hw, Offset, Value);
}

KEL_STATUS _KelQorvReadRegisterThroughFirmware(qorv_hw& Hw, uint32_t Offset, uint32_t* Value)
{
    uint64_t value = 0;
    if (qorv_aq_debug_read_register(&Hw, Offset, &value, nullptr) != QORV_STATUS_SUCCESS) {
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    *Value = static_cast<uint32_t>(value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteRegisterViaAq(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Offset > QORV_LAST_REGISTER_OFFSET) {
        return KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE;
    }
    if (KelGetNvmMode(Handle) != 0) {
        return KelWriteMacRegister32(Handle, Offset, Value);
    }
    if (qorv_aq_debug_write_register(&context->hw, Offset, Value, nullptr) != QORV_STATUS_SUCCESS) {
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    return KEL_SUCCESS;
}

// ======================================================================== identity

uint8_t _KelQorvGetPfId(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr ? context->hw.pf_id : 0;
}

uint32_t _KelQorvGetAbsoluteQueueIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Queue)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    return context != nullptr ? Queue + context->module.queue_base : Queue;
}

uint32_t _KelQorvGetPortNumber(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_INIT, "Invalid handle\n");
        return PORT_ANSWER_FAILED;
    }
    const uint32_t offset = QORV_PFGEN_PORTNUM + 4 * _KelQorvGetPfId(Handle);
    uint32_t value = 0;
    if ((Handle->InitFlags & QORV_INIT_BASE_DRIVER) == 0 && !_KelQorvIsSecureDevice(Handle) &&
        KelIsJxDriverConnected()) {
        KelReadMacRegister32(Handle, offset, &value);
    } else if (_KelQorvReadRegisterThroughFirmware(context->hw, offset, &value) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "Failed to read Port Number\n");
        return PORT_ANSWER_FAILED;
    }
    return value & QORV_PFGEN_PORTNUM_MASK;
}

// ======================================================================== LEDs

KEL_STATUS _KelQorvSetAdapterLed(KEL_ADAPTER_HANDLE Handle, uint8_t On)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t port = KelGetPortNumber(Handle);
    for (uint32_t pin = 0; pin < GPIO_PINS; pin++) {
        uint32_t value = 0;
        KelReadMacRegister32(Handle, REG_GPIO_CONTROL + 4 * pin, &value);
        if (IsPortLed(context->hw, pin, value, port)) {
            KelWriteMacRegister32(Handle, REG_GPIO_CONTROL + 4 * pin, On != 0 ? value | LED_ON : value & ~LED_ON);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t port = KelGetPortNumber(Handle);
    uint32_t saved[GPIO_PINS] = {};
    bool led[GPIO_PINS] = {};
    for (uint32_t pin = 0; pin < GPIO_PINS; pin++) {
        KelReadMacRegister32(Handle, REG_GPIO_CONTROL + 4 * pin, &saved[pin]);
        led[pin] = IsPortLed(context->hw, pin, saved[pin], port);
        if (led[pin]) {
            KelWriteMacRegister32(Handle, REG_GPIO_CONTROL + 4 * pin, saved[pin] & ~LED_BLINK_BITS);
        }
    }
    if (Seconds != 0 && IntervalMilliseconds != 0) {
        const uint64_t total = uint64_t{Seconds} * 1000;
        uint8_t on = 1;
        for (uint64_t waited = 0; waited < total; waited += IntervalMilliseconds) {
            KelSetAdapterLed(Handle, on);
            on = on != 0 ? 0 : 1;
            KelDelayMilliseconds(IntervalMilliseconds);
        }
    }
    KelSetAdapterLed(Handle, 1);
    for (uint32_t pin = 0; pin < GPIO_PINS; pin++) {
        if (led[pin]) {
            KelWriteMacRegister32(Handle, REG_GPIO_CONTROL + 4 * pin, saved[pin]);
        }
    }
    return KEL_SUCCESS;
}

// ======================================================================== wake-up

KEL_STATUS _KelQorvSetWakeUpFilterControl(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    if (_KelQorvGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t index = WakeIndex(Handle);
    SetBits(Handle, REG_WAKE_CONTROL + 4 * index, 0x1);
    SetBits(Handle, REG_WAKE_PORT_CONTROL + 4 * index, WAKE_PORT_ENABLE);
    SetBits(Handle, REG_WAKE_GLOBAL, 0x1);
    const uint32_t filter = Value == WAKE_FILTER_MAGIC ? 2 : Value == WAKE_FILTER_ALL ? 11 : 1;
    _KelQorvWriteRegisterViaAq(Handle, REG_WAKE_FILTER + 4 * index, filter);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvClearWakeUpStatus(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelQorvGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return _KelQorvWriteRegisterViaAq(Handle, REG_WAKE_STATUS + 4 * WakeIndex(Handle), 0xFFFFFFFF);
}

KEL_STATUS _KelQorvGetWakeUpStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags)
{
    if (Flags == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t value = 0;
    const KEL_STATUS status = KelReadMacRegister32(Handle, REG_WAKE_STATUS + 4 * _KelQorvGetPfId(Handle), &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((value & WAKE_STATUS_VALID) != 0) {
        *Flags |= ((value & 0x1) != 0 ? 1u : 0u) | ((value & 0x2) != 0 ? 2u : 0u);
    }
    return status;
}

// ======================================================================== host-memory cache

KEL_STATUS _KelQorvGetHmcPageDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Segment, uint32_t Page,
                                        QORV_HMC_PAGE_DESCRIPTOR* Record)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Record == nullptr || Record->Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const qorv_hmc_info& hmc = context->hw.hmc;
    if (hmc.sd_entry == nullptr) {
        KelDebugPrint(MASK_HMC, "HMC is not allocated");
        return KEL_STATUS_QORV_HMC_NOT_ALLOCATED;
    }
    // Both indexes count from 0: the limits themselves are outside the tables.
    if (Segment >= hmc.sd_cnt) {
        KelDebugPrint(MASK_HMC, "Asked SdIndex %d is greater than limit %d", static_cast<int>(Segment),
                      static_cast<int>(hmc.sd_cnt));
        return KEL_STATUS_QORV_HMC_PAGE_NOT_VALID;
    }
    if (Page >= QORV_HMC_PD_CNT_IN_SD) {
        KelDebugPrint(MASK_HMC, "Asked PdIndex %d is greater than limit %d", static_cast<int>(Page),
                      static_cast<int>(QORV_HMC_PD_CNT_IN_SD));
        return KEL_STATUS_QORV_HMC_PAGE_NOT_VALID;
    }
    const qorv_hmc_sd_entry& entry = static_cast<const qorv_hmc_sd_entry*>(hmc.sd_entry)[Segment];
    Record->SegmentIndex = Segment;
    Record->PageIndex = Page;
    Record->SegmentCount = hmc.sd_cnt;
    Record->Valid = 0;
    const qorv_hmc_bp* page = nullptr;
    switch (entry.entry_type) {
    case QORV_SD_TYPE_PAGED: {
        const qorv_hmc_pd_entry* pages = entry.u.pd_table.pd_entry;
        if (pages == nullptr) {
            return KEL_STATUS_QORV_HMC_PAGE_NOT_ALLOCATED;
        }
        if (pages[Page].valid == 0) {
            return KEL_SUCCESS;
        }
        page = &pages[Page].bp;
        Record->Type = QORV_HMC_PAGE_PAGED;
        break;
    }
    case QORV_SD_TYPE_DIRECT:
        if (entry.valid == 0) {
            return KEL_SUCCESS;
        }
        page = &entry.u.bp;
        Record->Type = QORV_HMC_PAGE_DIRECT_SEGMENT;
        break;
    case QORV_SD_TYPE_INVALID:
        return KEL_SUCCESS;
    default:
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    Record->PageLength = static_cast<uint32_t>(page->addr.size);
    Record->Attribute = page->ref_cnt;
    Record->Valid = 1;
    // A page that fills the buffer exactly still fits.
    if (Record->PageLength > Record->BufferLength) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KelKtoUMemcpy(Record->Buffer, page->addr.va, Record->PageLength);
    return KEL_SUCCESS;
}
