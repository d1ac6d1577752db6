// Module 3's register access methods (the mapped register window, the CSR window in PCI
// configuration space, the I/O ports) with their window bounds, the small slots that
// answer from the module context, and the six operations of the bypass adapters.
#include <array>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_BYPASS = 0x100000;
constexpr uint32_t MODULE_ID = 3;

// The CSR window: an address register and a data register of configuration space.
constexpr uint32_t CSR_ADDRESS_DWORD = 0x26;
constexpr uint32_t CSR_DATA_DWORD = 0x27;
constexpr uint32_t CSR_ADDRESS_DWORD_PESVO = 0x3E;
constexpr uint32_t CSR_DATA_DWORD_PESVO = 0x3F;
constexpr uint32_t CSR_ENABLE = 0x80000000;
constexpr uint32_t REG_PCIE_GEN_CONFIG = 0x10014;
constexpr uint32_t GEN_CONFIG_FIRST = 0x19;
constexpr uint32_t GEN_CONFIG_DONE_MASK = 0x3;
constexpr uint32_t GEN_CONFIG_DONE = 0x2;

constexpr uint32_t MAX_PACKET_PAVEK = 8128;
constexpr uint32_t MAX_PACKET_OTHERS = 15872;

// Bypass control word fields and log commands.
constexpr uint32_t BYPASS_CONTROL = 0;
constexpr std::array<uint32_t, 6> BYPASS_EVENT_SHIFT = {0, 4, 6, 8, 10, 12};
constexpr std::array<uint32_t, 5> BYPASS_MODE_VALUE = {0, 1, 2, 3, 0};  // code 4: field value 0 of an event
constexpr uint32_t BYPASS_MODE_NONE = 4;
constexpr uint32_t BYPASS_WATCHDOG_ENABLE = 0x4000;
constexpr uint32_t BYPASS_WATCHDOG_SHIFT = 16;
constexpr uint32_t BYPASS_WATCHDOG_MASK = 0x70000;
constexpr uint32_t BYPASS_LOG_WRITE = 0xA0000100;
constexpr uint32_t BYPASS_LOG_READ = 0x80000100;
constexpr uint32_t BYPASS_EEPROM_WRITE = 0xA0010000;
constexpr uint32_t BYPASS_LOG_ENTRIES = 44;
constexpr uint32_t BYPASS_LOG_ENTRY_SIZE = 5;
constexpr uint32_t BYPASS_ENTRY_LIVE = 1u << 26;
constexpr uint32_t BYPASS_ENTRY_CLEARED = 1u << 27;
constexpr uint16_t BYPASS_DEVICES[] = {0x155C, 0x155D};

// The register's address in the mapped window, checked against the window of the MAC code.
void* WindowAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    if (Offset >= _KelTolvaRegisterWindowSize(Handle->MacType) || Offset > UINT32_MAX - 3) {
        return nullptr;
    }
    return static_cast<uint8_t*>(Handle->RegisterWindow) + Offset;
}

KEL_STATUS PortAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    if (Handle->IoPortBase == 0) {
        return KEL_STATUS_TOLVA_NO_PORT_IO;
    }
    if (Offset >= _KelTolvaRegisterWindowSize(Handle->MacType)) {
        return KEL_STATUS_TOLVA_INVALID_REGISTER;
    }
    KelWritePort32(Handle->IoPortBase, Offset);  // the address port
    return KEL_SUCCESS;
}

tolva_hw* BypassHardware(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

KEL_STATUS SetBypassField(KEL_ADAPTER_HANDLE Handle, uint32_t Mask, uint32_t Value)
{
    tolva_hw* hw = BypassHardware(Handle);
    if (hw == nullptr || tolva_bypass_set(hw, BYPASS_CONTROL, Mask, Value) != TOLVA_SUCCESS) {
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

// One exchange with the bypass circuit; a failure is logged for the log clearing.
bool BypassCommand(tolva_hw* hw, uint32_t Command, uint32_t* Status)
{
    if (tolva_bypass_rw(hw, Command, Status) != TOLVA_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_SHARED_CODE, "Error in _KelTolvaClearBypassLog: tolva_bypass_rw() failed ");
        return false;
    }
    return true;
}

}  // namespace

// ---- the mapped register window ----

KEL_STATUS _KelTolvaReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    void* address = WindowAddress(Handle, Offset);
    if (address == nullptr) {
        return KEL_STATUS_TOLVA_INVALID_REGISTER;
    }
    *Value = KelReadRegister32Ex(Handle, address);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    void* address = WindowAddress(Handle, Offset);
    if (address == nullptr) {
        return KEL_STATUS_TOLVA_INVALID_REGISTER;
    }
    KelWriteRegister32Ex(Handle, address, Value);
    return KEL_SUCCESS;
}

// ---- the I/O ports: the offset at the base, the value at base + 4 ----

KEL_STATUS _KelTolvaReadMacRegister32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    const KEL_STATUS status = PortAccess(Handle, Offset);
    if (status == KEL_SUCCESS) {
        *Value = KelReadPort32(static_cast<uint16_t>(Handle->IoPortBase + 4));
    }
    return status;
}

KEL_STATUS _KelTolvaWriteMacRegister32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    const KEL_STATUS status = PortAccess(Handle, Offset);
    if (status == KEL_SUCCESS) {
        KelWritePort32(static_cast<uint16_t>(Handle->IoPortBase + 4), Value);
    }
    return status;
}

// ---- window facts and the method switch ----

void* _KelTolvaGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress)
{
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = Handle->RegisterWindowPhysical;
    }
    return Handle->RegisterWindow;
}

uint16_t _KelTolvaGetIoPortBase(KEL_ADAPTER_HANDLE Handle) { return Handle->IoPortBase; }

uint32_t _KelTolvaGetAuxRegisterWindowSize(KEL_ADAPTER_HANDLE) { return TOLVA_AUX_WINDOW_SIZE; }

KEL_STATUS _KelTolvaSelectRegisterAccessMethod(KEL_ADAPTER_HANDLE Handle, uint32_t Method, uint32_t Argument)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KEL_ADAPTER_OPERATIONS& ops = Handle->Operations;
    ops.KelReadMacRegister32 = Method == 1 ? _KelTolvaReadMacRegister32Io : _KelTolvaReadMacRegister32;
    ops.KelWriteMacRegister32 = Method == 1 ? _KelTolvaWriteMacRegister32Io : _KelTolvaWriteMacRegister32;
    return Argument == 1 ? KEL_STATUS_NOT_IMPLEMENTED : KEL_SUCCESS;
}

KEL_STATUS _KelTolvaConfigureCsrWindow(KEL_ADAPTER_HANDLE Handle)
{
    if (Handle->MacType <= KEL_TOLVA_MAC_PAVIL) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED;
    }
    KelDebugPrint(MASK_INIT, "Configure registers for Access to the CSR via PCI I/O Configuration Space\n");
    KEL_PCI_IO_WINDOW& window = Handle->PciIoWindow;
    if (window.AddressOffset == 0) {
        KelInitializeMutex(&window.Mutex);  // once: a second check keeps the lock it made
    }
    const bool pesvo = Handle->MacType == KEL_TOLVA_MAC_PESVO;
    window.AddressOffset = pesvo ? CSR_ADDRESS_DWORD_PESVO : CSR_ADDRESS_DWORD;
    window.DataOffset = pesvo ? CSR_DATA_DWORD_PESVO : CSR_DATA_DWORD;
    window.EnableBit = CSR_ENABLE;
    return KEL_SUCCESS;
}

bool _KelTolvaCheckPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_INIT, "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
    if (_KelTolvaConfigureCsrWindow(Handle) == KEL_STATUS_TOLVA_NOT_SUPPORTED) {
        KelDebugPrint(MASK_INIT, "Access to CSR vis I/O PCI is not supported for this device\n");
        return false;
    }
    if (Handle->MacType == KEL_TOLVA_MAC_PESVO) {
        return true;
    }
    // Two writes of the PCIe general configuration register, each read back done.
    struct STEP {
        const char* WriteError;
        const char* ReadError;
    };
    static constexpr STEP STEPS[] = {
        {"CSR via PCI I/O: PCIe Gen Config WR error #%08x\n", "CSR via PCI I/O: PCIe Gen Config RD error #%08x\n"},
        {"CSR via PCI I/O: PCIe Config Word 2 WR error #%08x\n",
         "CSR via PCI I/O: PCIe Config Word 2 RD error (#%08x)\n"},
    };
    uint32_t value = GEN_CONFIG_FIRST;
    for (const STEP& step : STEPS) {
        KelDebugPrint(MASK_INIT, "Set #%08x in #%08x CSR reg\n", value, REG_PCIE_GEN_CONFIG);
        KEL_STATUS status = KelWriteMacRegister32(Handle, REG_PCIE_GEN_CONFIG, value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, step.WriteError, status);
            return false;
        }
        uint32_t readBack = 0;
        status = KelReadMacRegister32(Handle, REG_PCIE_GEN_CONFIG, &readBack);
        KelDebugPrint(MASK_INIT, "CSR via PCI I/O: PCIe Gen Config #%08X\n", readBack);
        if (status != KEL_SUCCESS || (readBack & GEN_CONFIG_DONE_MASK) != GEN_CONFIG_DONE) {
            KelDebugPrint(MASK_INIT, step.ReadError, readBack);
            return false;
        }
        value = (readBack >> 16) * 4 + 9;
    }
    return true;
}

// ---- small slots ----

uint32_t _KelTolvaGetFifoSize(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? context->KEL_TOLVA_TX_PACKET_BUFFER_SIZE + context->KEL_TOLVA_RX_PACKET_BUFFER_SIZE : 0;
}

uint32_t _KelTolvaGetDescriptorCacheSize(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? context->TxDescriptorCacheSize + context->RxDescriptorCacheSize : 0;
}

KEL_STATUS _KelTolvaGetMaxPacketSize(KEL_ADAPTER_HANDLE Handle, uint32_t* MaxPacketSize)
{
    const uint32_t limit = Handle->MacType == KEL_TOLVA_MAC_PAVEK ? MAX_PACKET_PAVEK : MAX_PACKET_OTHERS;
    const uint32_t dma = KelGetMaxDmaAllocationSize();
    Handle->MaxPacketSize = dma < limit ? dma : limit;
    if (MaxPacketSize != nullptr) {
        *MaxPacketSize = Handle->MaxPacketSize;
    }
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetTxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? context->TxQueueCount : 0;
}

uint32_t _KelTolvaGetRxQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? context->RxQueueCount : 0;
}

uint32_t _KelTolvaGetModuleId(KEL_ADAPTER_HANDLE) { return MODULE_ID; }

KEL_STATUS _KelTolvaResetVfAdapter(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

KEL_STATUS _KelTolvaPrivateZeroAnswer(KEL_ADAPTER_HANDLE, uint32_t* Value)
{
    if (Value != nullptr) {
        *Value = 0;
    }
    return KEL_SUCCESS;
}

// ---- bypass adapters ----

bool _KelTolvaIsBypassFunction(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    for (uint16_t id : BYPASS_DEVICES) {
        if (Adapter->DeviceID == id && KelLocationFunction(Adapter->Location) == 0) {
            return true;
        }
    }
    return false;
}

KEL_STATUS _KelTolvaSetBypassMode(KEL_ADAPTER_HANDLE Handle, uint32_t Event, uint32_t Mode)
{
    if (Event >= BYPASS_EVENT_SHIFT.size() || Mode >= BYPASS_MODE_VALUE.size()) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t shift = BYPASS_EVENT_SHIFT[Event];
    return SetBypassField(Handle, 0x3u << shift, BYPASS_MODE_VALUE[Mode] << shift);
}

KEL_STATUS _KelTolvaSetBypassWatchdogTimeout(KEL_ADAPTER_HANDLE Handle, uint32_t Code)
{
    if (Code > 7) {
        return KEL_INVALID_PARAMETER;
    }
    return SetBypassField(Handle, BYPASS_WATCHDOG_MASK, Code << BYPASS_WATCHDOG_SHIFT);
}

KEL_STATUS _KelTolvaEnableBypassWatchdog(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    return SetBypassField(Handle, BYPASS_WATCHDOG_ENABLE, Enable ? BYPASS_WATCHDOG_ENABLE : 0);
}

KEL_STATUS _KelTolvaGetBypassMode(KEL_ADAPTER_HANDLE Handle, uint32_t Event, uint32_t* Mode)
{
    tolva_hw* hw = BypassHardware(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_BYPASS, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Mode == nullptr) {
        KelDebugPrint(MASK_BYPASS, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Event >= BYPASS_EVENT_SHIFT.size()) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t control = 0;
    if (tolva_bypass_rw(hw, BYPASS_CONTROL, &control) != TOLVA_SUCCESS) {
        return KEL_STATUS_TOLVA_HARDWARE_READ_FAILED;
    }
    const uint32_t field = (control >> BYPASS_EVENT_SHIFT[Event]) & 0x3;
    *Mode = Event != 0 && field == 0 ? BYPASS_MODE_NONE : field;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetBypassWatchdog(KEL_ADAPTER_HANDLE Handle, bool* Enabled, uint32_t* Code)
{
    tolva_hw* hw = BypassHardware(Handle);
    uint32_t control = 0;
    if (hw == nullptr || Enabled == nullptr || Code == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (tolva_bypass_rw(hw, BYPASS_CONTROL, &control) != TOLVA_SUCCESS) {
        return KEL_STATUS_TOLVA_HARDWARE_READ_FAILED;
    }
    *Enabled = (control & BYPASS_WATCHDOG_ENABLE) != 0;
    *Code = (control & BYPASS_WATCHDOG_MASK) >> BYPASS_WATCHDOG_SHIFT;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaClearBypassLog(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = BypassHardware(Handle);
    if (hw == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t control = 0;
    if (!BypassCommand(hw, BYPASS_LOG_WRITE, &control) || !BypassCommand(hw, BYPASS_LOG_READ, &control)) {
        return KEL_STATUS_TOLVA_HARDWARE_READ_FAILED;
    }
    const uint32_t base = control & 0xFF;
    uint32_t index = (control >> 20) & 0xFF;
    // The live entries, newest first; the walk stops at the first entry that is not live.
    std::array<uint32_t, BYPASS_LOG_ENTRIES - 1> live{};
    std::array<uint8_t, BYPASS_LOG_ENTRIES - 1> tops{};
    uint32_t count = 0;
    while (count < live.size()) {
        const uint32_t address = base + BYPASS_LOG_ENTRY_SIZE * index;
        uint32_t status = 0;
        for (uint32_t byte = 0; byte < BYPASS_LOG_ENTRY_SIZE; byte++) {
            uint8_t value = 0;
            if (tolva_bypass_rd_eep(hw, address + byte, &value) != TOLVA_SUCCESS) {
                KelDebugPrint(KEL_DEBUG_SHARED_CODE, "Error in _KelTolvaClearBypassLog: tolva_bypass_rd_eep() failed ");
                return KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
            }
            if (byte < 4) {
                status |= uint32_t{value} << (8 * byte);
            }
        }
        if ((status & BYPASS_ENTRY_LIVE) == 0 || (status & BYPASS_ENTRY_CLEARED) != 0) {
            break;
        }
        live[count] = address;
        tops[count] = static_cast<uint8_t>(status >> 24);
        count++;
        index = index == 0 ? BYPASS_LOG_ENTRIES - 1 : index - 1;
    }
    // Oldest first, each entry's top byte gets the cleared mark (bit 27 of the status).
    for (uint32_t i = count; i-- > 0;) {
        const uint32_t top = live[i] + 3;
        const uint8_t marked = static_cast<uint8_t>(tops[i] | (BYPASS_ENTRY_CLEARED >> 24));
        uint32_t ignored = 0;
        if (!BypassCommand(hw, BYPASS_EEPROM_WRITE | (top << 8) | marked, &ignored)) {
            return KEL_STATUS_TOLVA_HARDWARE_READ_FAILED;
        }
    }
    return KEL_SUCCESS;
}
