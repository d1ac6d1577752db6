// Module 0's register access methods (the mapped window with the oldest MAC's layout, the
// I/O ports, the configuration-space window) with their tests and bounds, the register
// windows, the small slots about them, and the adapter and hardware resets.
#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_HARDWARE = 0x800;
constexpr uint32_t MASK_HARDWARE_ENTRY = 0x10800;
constexpr uint32_t MODULE_ID = 0;

constexpr uint32_t REG_STATUS = 0x0008;
constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_SCTL = 0x0024;
constexpr uint32_t REG_SWSM = 0x5B50;
constexpr uint32_t REG_PCS_LCTL = 0x4208;
constexpr uint32_t CTRL_EXT_EE_RST = 1u << 13;
constexpr uint32_t CTRL_EXT_DRV_LOAD = 1u << 28;
constexpr uint32_t CTRL_EXT_LINK_MODE_BIT23 = 1u << 23;
constexpr uint32_t MANC_DRV_LOAD = 1u << 27;
constexpr uint32_t SWSM_DRV_LOAD = 1u << 3;
constexpr uint32_t LEGACY_REFUSED_FIRST = 0x5800;
constexpr uint32_t LEGACY_REFUSED_LAST = 0xFFFF;
constexpr uint32_t CSR_ADDRESS_DWORD = 0x26;
constexpr uint32_t CSR_DATA_DWORD = 0x27;
constexpr uint32_t CSR_ENABLE = 0x80000000;
constexpr uint32_t BASE_DRIVER_FLASH_OFFSET = 0x20000;
constexpr uint32_t OFFLOAD_MODE_DEFAULT = 0x50;
constexpr uint32_t FIFO_FIRST = 0x10000;
constexpr uint32_t FIFO_END = 0x18000;
constexpr uint32_t MAX_PHY_DETECT_TRIES = 1000;

bool CodeIn(uint64_t Code, uint64_t First, uint64_t Last) { return Code >= First && Code <= Last; }

// The configuration-space window of module 0: MAC codes 54-62 and 66 and above.
bool HasCsrWindow(uint64_t Code) { return CodeIn(Code, KEL_GEMRIX_MAC_TRUBO, KEL_GEMRIX_MAC_TRUB_G9) || Code >= KEL_GEMRIX_MAC_FETRU; }

// The offset the window is reached at, or 0xFFFFFFFF for one refused. The range checks
// look at the offset the caller asked for: on MAC code 1 the legacy translation moves the
// ring registers to 0x8000-0x8018, which the refused range would otherwise swallow.
uint32_t WindowOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    if (Offset > GEMRIX_REGISTER_WINDOW_SIZE - 1 ||
        (Handle->MacType <= 5 && Offset >= LEGACY_REFUSED_FIRST && Offset <= LEGACY_REFUSED_LAST)) {
        return 0xFFFFFFFF;
    }
    return Handle->MacType == KEL_GEMRIX_MAC_BOGUN ? _KelGemrixTranslateLegacyRegister(Offset) : Offset;
}

KEL_STATUS PortAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    if (Handle->IoPortBase == 0) {
        return KEL_STATUS_GEMRIX_NO_PORT_IO;
    }
    if (Offset > GEMRIX_REGISTER_WINDOW_SIZE - 1) {
        return KEL_STATUS_GEMRIX_INVALID_REGISTER;
    }
    KelWritePort32(Handle->IoPortBase, Offset);  // the address port
    return KEL_SUCCESS;
}

}  // namespace

// ---- the mapped register window ----

uint32_t _KelGemrixTranslateLegacyRegister(uint32_t Offset) { return gemra_translate_reg_bogun(Offset); }

KEL_STATUS _KelGemrixReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t offset = WindowOffset(Handle, Offset);
    if (offset == 0xFFFFFFFF) {
        return KEL_STATUS_GEMRIX_INVALID_REGISTER;
    }
    *Value = KelReadRegister32Ex(Handle, static_cast<uint8_t*>(Handle->RegisterWindow) + offset);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t offset = WindowOffset(Handle, Offset);
    if (offset == 0xFFFFFFFF) {
        return KEL_STATUS_GEMRIX_INVALID_REGISTER;
    }
    KelWriteRegister32Ex(Handle, static_cast<uint8_t*>(Handle->RegisterWindow) + offset, Value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixTestRegisterAccess(KEL_ADAPTER_STRUCTURE* Adapter)
{
    uint32_t status = 0;
    const KEL_STATUS read = _KelGemrixReadRegister(Adapter, REG_STATUS, &status);
    if (read == KEL_SUCCESS && status == 0xFFFFFFFF) {
        KelDebugPrint(MASK_INIT,
                      "_KelGemrixTestRegisterAccess: Cannot access to registers - the read register value is 0x%X\n",
                      status);
        return KEL_STATUS_GEMRIX_CANNOT_ACCESS_REGISTERS;
    }
    return read;
}

void _KelGemrixMapRegisterWindow(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, void** Mapped,
                                 uint64_t* Physical)
{
    *Physical = KelGetDeviceBarAddress(Device, 0, KEL_BAR_TYPE_MEMORY);
    if (*Mapped != nullptr || *Physical == 0) {
        return;
    }
    uint32_t length = GEMRIX_REGISTER_WINDOW_SIZE;
    void* window = nullptr;
    if (KelMmapAddress(&window, *Physical, &length) != KEL_SUCCESS || window == nullptr) {
        *Mapped = nullptr;
        *Physical = 0;
        return;
    }
    // The test reads through the window it is to decide about.
    void* const previousWindow = Adapter->RegisterWindow;
    Adapter->RegisterWindow = window;
    const KEL_STATUS tested = _KelGemrixTestRegisterAccess(Adapter);
    Adapter->RegisterWindow = previousWindow;
    if (tested != KEL_SUCCESS) {
        // A window that does not answer is given back and counts as absent.
        KelUnmapAddress(window, *Physical, length);
        *Mapped = nullptr;
        *Physical = 0;
        return;
    }
    *Mapped = window;
}

void* _KelGemrixMapAuxRegisterWindow(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device)
{
    if (Adapter->MacType != KEL_GEMRIX_MAC_DASOL && Adapter->MacType < KEL_GEMRIX_MAC_FEMAR) {
        return nullptr;
    }
    uint64_t physical = KelGetDeviceBarAddress(Device, 2, KEL_BAR_TYPE_MEMORY);
    if (physical == 0) {
        physical = KelGetDeviceBarAddress(Device, 1, KEL_BAR_TYPE_MEMORY);
    }
    if (physical == 0) {
        return nullptr;
    }
    Adapter->SecondWindowPhysical = physical;
    uint32_t length = GEMRIX_AUX_WINDOW_SIZE;
    void* window = nullptr;
    if (KelMmapAddress(&window, physical, &length) != KEL_SUCCESS) {
        window = nullptr;
    }
    Adapter->SecondWindow = window;
    return window;
}

// ---- the I/O ports: the offset at the base, the value at base + 4 ----

KEL_STATUS _KelGemrixReadRegisterIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = PortAccess(Handle, Offset);
    if (status == KEL_SUCCESS) {
        *Value = KelReadPort32(static_cast<uint16_t>(Handle->IoPortBase + 4));
    }
    return status;
}

KEL_STATUS _KelGemrixWriteRegisterIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = PortAccess(Handle, Offset);
    if (status == KEL_SUCCESS) {
        KelWritePort32(static_cast<uint16_t>(Handle->IoPortBase + 4), Value);
    }
    return status;
}

KEL_STATUS _KelGemrixTestRegisterPortIoAccess(KEL_ADAPTER_STRUCTURE* Adapter)
{
    uint32_t status = 0;
    const KEL_STATUS read = _KelGemrixReadRegisterIo(Adapter, REG_STATUS, &status);
    if (read == KEL_SUCCESS && status == 0xFFFFFFFF) {
        KelDebugPrint(MASK_INIT, "%s: Cannot access to registers (Port I/O) - the read register value is 0x%X\n",
                      "_KelGemrixTestRegisterPortIoAccess", status);
        return KEL_STATUS_GEMRIX_CANNOT_ACCESS_REGISTERS;
    }
    return read;
}

// ---- the configuration-space window ----

KEL_STATUS _KelGemrixSetupPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle)
{
    if (!HasCsrWindow(Handle->MacType)) {
        return KEL_STATUS_GEMRIX_NOT_SUPPORTED;
    }
    KelDebugPrint(MASK_INIT, "Registers for access to the CSR via PCI I/O Configuration Space - configured\n");
    KEL_PCI_IO_WINDOW& window = Handle->PciIoWindow;
    if (window.AddressOffset == 0) {
        KelInitializeMutex(&window.Mutex);  // once: a second check keeps the lock it made
    }
    window.AddressOffset = CSR_ADDRESS_DWORD;
    window.DataOffset = CSR_DATA_DWORD;
    window.EnableBit = CSR_ENABLE;
    return KEL_SUCCESS;
}

bool _KelGemrixCheckPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_INIT, "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
    if (_KelGemrixSetupPciConfigCsrAccess(Handle) == KEL_STATUS_GEMRIX_NOT_SUPPORTED) {
        KelDebugPrint(MASK_INIT, "Access to CSR via I/O PCI is not supported for this device\n");
        return false;
    }
    uint32_t status = 0;
    const KEL_STATUS read = KelReadMacRegister32(Handle, REG_STATUS, &status);
    KelDebugPrint(MASK_INIT, "CSR via PCI I/O: STATUS #%08X\n", status);
    if (read == KEL_SUCCESS && status != 0 && status != 0xFFFFFFFF) {
        return true;
    }
    KelDebugPrint(MASK_INIT, "CSR via PCI I/O: STATUS RD error (#%08x)\n", read);
    return false;
}

// ---- window facts and the method switch ----

void* _KelGemrixGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress)
{
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = 0;
    }
    if (!KelIsAdapterHandleValid(Handle)) {
        return nullptr;
    }
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = Handle->RegisterWindowPhysical;
    }
    return Handle->RegisterWindow;
}

uint16_t _KelGemrixGetIoPortBase(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? Handle->IoPortBase : 0;
}

uint32_t _KelGemrixGetAuxRegisterWindowSize(KEL_ADAPTER_HANDLE Handle)
{
    const uint64_t code = Handle->MacType;
    return code == KEL_GEMRIX_MAC_DASOL || code >= KEL_GEMRIX_MAC_FEMAR ? GEMRIX_AUX_WINDOW_SIZE : 0;
}

KEL_STATUS _KelGemrixGetBaseDriverFlashOffset(KEL_ADAPTER_HANDLE, uint32_t* Offset)
{
    if (Offset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Offset = BASE_DRIVER_FLASH_OFFSET;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSelectRegisterAccessMethod(KEL_ADAPTER_HANDLE Handle, uint32_t RegisterMethod,
                                                uint32_t FlashMethod)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t flags = RegisterMethod == 1 ? GEMRIX_INIT_ACCESS_PORTS : RegisterMethod == 2 ? 0x1 : 0;
    flags |= FlashMethod == 1 ? GEMRIX_INIT_FLASH_BY_REGISTERS : FlashMethod == 2 ? 0x100 : 0;
    _KelGemrixFillAdapterOperations(Handle, flags);
    return KEL_SUCCESS;
}

uint32_t _KelGemrixGetModuleId(KEL_ADAPTER_HANDLE) { return MODULE_ID; }

// ---- resets ----

KEL_STATUS _KelGemrixResetAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    gemra_hw& hw = context->Hardware;
    _KelGemrixStopAdapter(Handle);
    const uint64_t code = Handle->MacType;
    if (hw.phy.id != 0) {
        KelDebugPrint(MASK_HARDWARE, "Calling into shared code to reset the PHY\n");
        uint32_t level = 0;
        KelPushDebugMaskIfEnabled(MASK_HARDWARE, KEL_DEBUG_SHARED_CODE, &level, 1);
        gemra_phy_hw_reset(&hw);
        KelPopDebugMaskIfEnabled(MASK_HARDWARE, level);
    } else if (code == KEL_GEMRIX_MAC_DAPRO && (hw.phy.media_type == gemra_media_type_fiber ||
                                                  hw.phy.media_type == gemra_media_type_internal_serdes)) {
        KelWriteMacRegister32(Handle, REG_SCTL, 0x400);
    }
    Handle->OffloadModes = OFFLOAD_MODE_DEFAULT;
    context->CurrentTxQueue = 0;
    context->CurrentRxQueue = 0;
    _KelGemrixGetDefaultLinkSettings(Handle, &Handle->LinkSettings);
    hw.mac.autoneg = Handle->LinkSettings.AutoNegEnabled != 0;
    hw.fc.requested_mode = Handle->LinkSettings.AutoNegAdvertisedFlowControl;
    hw.phy.autoneg_advertised = static_cast<uint16_t>(Handle->LinkSettings.AutoNegAdvertisedSpeedDuplex == 0x42F
                                                          ? 0xAF
                                                          : Handle->LinkSettings.AutoNegAdvertisedSpeedDuplex);
    hw.mac.forced_speed_duplex = static_cast<uint8_t>(Handle->LinkSettings.ForcedSpeedDuplex);
    hw.mac.get_link_status = false;
    Handle->SkipEepromReload = 0;
    context->LoopbackMode = KEL_GEMRIX_LOOPBACK_NONE;
    const KEL_STATUS status = KelStartAdapter(Handle);
    if (code == KEL_GEMRIX_MAC_HEMDOZESMER) {
        KelDebugPrint(MASK_HARDWARE, "Zeroing Kolvar FIFO by writing zeroes through all of it\n");
        for (uint32_t reg = FIFO_FIRST; reg < FIFO_END; reg += 4) {
            KelWriteMacRegister32(Handle, reg, 0);
        }
    }
    if (code == KEL_GEMRIX_MAC_FETRU && (KelGetMacRegister32(Handle, REG_CTRL_EXT) & CTRL_EXT_LINK_MODE_BIT23) != 0) {
        const uint32_t pcs = KelGetMacRegister32(Handle, REG_PCS_LCTL);
        KelWriteMacRegister32(Handle, REG_PCS_LCTL, (pcs & ~0x40000u) | 0x10000u);
    }
    // The K1, jumbo-frame and interrupt-vector steps of the chipset-LAN and jarko parts come
    // with their code.
    return status;
}

KEL_STATUS _KelGemrixResetAdapterNoOp(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

KEL_STATUS _KelGemrixPerformHardwareReset(KEL_ADAPTER_STRUCTURE* Adapter, bool ForceEepromReload)
{
    KelDebugPrint(MASK_HARDWARE_ENTRY, "Entering _KelGemrixPerformHardwareReset\n");
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    gemra_hw& hw = context->Hardware;
    const uint64_t code = Adapter->MacType;
    if ((CodeIn(code, KEL_GEMRIX_MAC_TRUB, KEL_GEMRIX_MAC_TRUB_SKEL) ||
         CodeIn(code, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9))) {
        for (uint32_t attempt = 0; hw.phy.type == 0 && attempt < MAX_PHY_DETECT_TRIES; attempt++) {
            KelDebugPrint(MASK_HARDWARE, "Trub Phy not detected, detect try #%d\n", attempt);
            // The PHY identification comes with the PHY register code.
            KelDelayMilliseconds(1);
        }
    }
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_HARDWARE, KEL_DEBUG_SHARED_CODE, &level, 1);
    gemra_reset_hw(&hw);
    // The transmit buffer indexes and the packet-buffer split come with the transmit and
    // receive code.
    if ((Adapter->InitFlags & GEMRIX_INIT_TX_RX) != 0) {
        _KelGemrixSetDriverLoadBit(Adapter, true);
    }
    KelPopDebugMaskIfEnabled(MASK_HARDWARE, level);
    if ((ForceEepromReload || Adapter->SkipEepromReload == 0) && code != KEL_GEMRIX_MAC_FEMAR) {
        KelDebugPrint(MASK_HARDWARE, "Performing EEPROM reload using extended ctrl register\n");
        KelWriteMacRegister32(Adapter, REG_CTRL_EXT, KelGetMacRegister32(Adapter, REG_CTRL_EXT) | CTRL_EXT_EE_RST);
        KelDelayMilliseconds(10);
    }
    KelDebugPrint(MASK_HARDWARE, "Updating the EECD register for EEPROM type after the reset\n");
    _KelGemrixUpdateEecdForEepromType(Adapter);
    return KEL_SUCCESS;
}

void _KelGemrixSetDriverLoadBit(KEL_ADAPTER_STRUCTURE* Adapter, bool On)
{
    const uint64_t code = Adapter->MacType;
    uint32_t reg = REG_CTRL_EXT;
    uint32_t bit = CTRL_EXT_DRV_LOAD;
    if (code == KEL_GEMRIX_MAC_BOGUN || code == KEL_GEMRIX_MAC_BOHAK || CodeIn(code, KEL_GEMRIX_MAC_BOJIL, KEL_GEMRIX_MAC_BOKEM)) {
        return;
    }
    if (code == KEL_GEMRIX_MAC_BOFEL || code == KEL_GEMRIX_MAC_BOMOV) {
        reg = GEMRA_MANC;
        bit = MANC_DRV_LOAD;
    } else if (code == KEL_GEMRIX_MAC_DARVI || code == KEL_GEMRIX_MAC_DASOL) {
        reg = REG_SWSM;
        bit = SWSM_DRV_LOAD;
    }
    const uint32_t value = KelGetMacRegister32(Adapter, reg);
    KelWriteMacRegister32(Adapter, reg, On ? value | bit : value & ~bit);
}
