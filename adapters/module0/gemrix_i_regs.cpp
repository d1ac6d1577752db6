// Module 0's register access methods (the mapped window with the oldest MAC's layout, the
// I/O ports, the configuration-space window) with their tests and bounds, the register
// windows, the small slots about them, and the adapter and hardware resets.
#include <initializer_list>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_osdep.h"
#include "adapters/module0/gemra_veldalan_phy.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_i.h"
#include "adapters/module0/gemrix_phy.h"
#include "adapters/module0/gemrix_phy_services.h"
#include "adapters/module0/gemrix_txrx.h"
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
constexpr uint32_t REG_CTRL = 0x0000;
constexpr uint32_t REG_TCTL = 0x0400;
constexpr uint32_t REG_TXDCTL0 = 0x3828;
constexpr uint32_t REG_TARC0 = 0x3840;
constexpr uint32_t REG_TXDCTL1 = 0x3928;
constexpr uint32_t REG_TARC1 = 0x3940;
constexpr uint32_t TCTL_BIT28 = 1u << 28;
constexpr uint32_t TXDCTL_BIT22 = 1u << 22;
constexpr uint32_t TARC_BITS_27_30 = 0xFu << 27;
constexpr uint32_t TARC_BIT28 = 1u << 28;
constexpr uint32_t REG_FIRST_REVISION_CONTROL = 0x1514;
constexpr uint32_t REG_TX_QUEUE0_CONTROL = 0xE028;
constexpr uint32_t REG_RX_QUEUE0_CONTROL = 0xC028;
constexpr uint32_t QUEUE_CONTROL_BITS_16_20 = 0x1Fu << 16;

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

// The first revision of jarko and jarli: bit 4 of 0x1514 set, the interrupt vector
// registers expected empty (each one that is not is logged), and bits 16-20 of queue 0's
// transmit and receive descriptor controls set to 2.
void ApplyFirstRevisionInterruptSettings(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t control = KelGetMacRegister32(Handle, REG_FIRST_REVISION_CONTROL);
    KelWriteMacRegister32(Handle, REG_FIRST_REVISION_CONTROL, control | 1u << 4);
    constexpr struct {
        uint32_t Offset;
        const char* Message;
    } vectors[] = {
        {0x1700, "[Qopu WO]  IVAR0 not set to 0\n"},
        {0x1704, "[Qopu WO]  IVAR1 not set to 0\n"},
        {0x1740, "[Qopu WO]  MISC IVAR_MISC not set to 0\n"},
    };
    for (const auto& vector : vectors) {
        if (KelGetMacRegister32(Handle, vector.Offset) != 0) {
            KelDebugPrint(MASK_HARDWARE, vector.Message);
        }
    }
    for (const uint32_t offset : {REG_TX_QUEUE0_CONTROL, REG_RX_QUEUE0_CONTROL}) {
        const uint32_t value = KelGetMacRegister32(Handle, offset);
        KelWriteMacRegister32(Handle, offset, (value & ~QUEUE_CONTROL_BITS_16_20) | 2u << 16);
    }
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
    if (code == KEL_GEMRIX_MAC_TRUB || code == KEL_GEMRIX_MAC_TRUBO) {
        KelDebugPrint(MASK_HARDWARE, "ResetAdapter: Disabling K1\n");
        gemra_under_phy_semaphore(&hw, [&] { return gemra_configure_k1_veldalan(&hw, false); });
    }
    if (code == KEL_GEMRIX_MAC_TRUBO || code == KEL_GEMRIX_MAC_TRUB_SKEL ||
        CodeIn(code, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9)) {
        KelDebugPrint(MASK_HARDWARE, "ResetAdapter: Trubo disabling Cruvosk\n");
        _KelGemrixSetJumboFrameWorkaround(Handle, true);
    }
    if ((code == KEL_GEMRIX_MAC_JARKO || code == KEL_GEMRIX_MAC_JARLI) && Handle->RevisionID == 0) {
        ApplyFirstRevisionInterruptSettings(Handle);
    }
    return status;
}

KEL_STATUS _KelGemrixResetAdapterNoOp(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

KEL_STATUS _KelGemrixPerformHardwareReset(KEL_ADAPTER_STRUCTURE* Adapter, bool ForceEepromReload)
{
    KelDebugPrint(MASK_HARDWARE_ENTRY, "Entering _KelGemrixPerformHardwareReset\n");
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    gemra_hw& hw = context->Hardware;
    const uint64_t code = Adapter->MacType;
    if (code == KEL_GEMRIX_MAC_HEMDOZESMER && hw.phy.type == gemra_phy_undefined) {
        KelDebugPrint(MASK_HARDWARE, "Entering kolvar-burvano PHY detection.\n");
        uint32_t level = 0;
        KelPushDebugMaskIfEnabled(MASK_HARDWARE, KEL_DEBUG_SHARED_CODE, &level, 1);
        _KelGemrixEnsurePhyInitialized(Adapter);
        KelPopDebugMaskIfEnabled(MASK_HARDWARE, level);
        KelDebugPrint(MASK_HARDWARE, "Ending kolvar-burvano PHY detection, phy type = %d.\n",
                      static_cast<int>(hw.phy.type));
    }
    if ((CodeIn(code, KEL_GEMRIX_MAC_TRUB, KEL_GEMRIX_MAC_TRUB_SKEL) ||
         CodeIn(code, KEL_GEMRIX_MAC_TRUB_DREL, KEL_GEMRIX_MAC_TRUB_G9))) {
        // The PHY may still be coming out of its own reset: ask again, a millisecond apart.
        for (uint32_t attempt = 0; hw.phy.type == gemra_phy_undefined && attempt < MAX_PHY_DETECT_TRIES; attempt++) {
            KelDebugPrint(MASK_HARDWARE, "Trub Phy not detected, detect try #%d\n", attempt);
            _KelGemrixEnsurePhyInitialized(Adapter);
            KelDelayMilliseconds(1);
        }
    }
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_HARDWARE, KEL_DEBUG_SHARED_CODE, &level, 1);
    gemra_reset_hw(&hw);
    _KelGemrixResetTransmitBufferIndexes(Adapter);
    if (Adapter->ResetOption == 0) {
        _KelGemrixSetPacketBufferAllocation(Adapter, 0);
    }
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

// The transmit descriptor and arbitration controls of MAC codes 20-62, set up by
// generation; where the generation sets it, bit 28 of the second arbitration control is
// the inverse of the transmit control's bit 28. Nothing calls it.
void _KelGemrixSetupTransmitControl(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t code = Adapter->MacType;
    if (!CodeIn(code, KEL_GEMRIX_MAC_DAPRO, KEL_GEMRIX_MAC_TRUB_G9)) {
        return;
    }
    const auto set = [&](uint32_t Offset, uint32_t Bits) {
        KelWriteMacRegister32(Adapter, Offset, KelGetMacRegister32(Adapter, Offset) | Bits);
    };
    const bool tctlBit28 = (KelGetMacRegister32(Adapter, REG_TCTL) & TCTL_BIT28) != 0;
    uint32_t descriptorControl = KelGetMacRegister32(Adapter, REG_TXDCTL0) | TXDCTL_BIT22;
    uint32_t arbitration = KelGetMacRegister32(Adapter, REG_TARC0) & ~TARC_BITS_27_30;
    if (code == KEL_GEMRIX_MAC_DAPRO) {
        arbitration |= 1u << 21 | 1u << 23 | 1u << 24 | 1u << 25;
        set(REG_TXDCTL1, TXDCTL_BIT22);
        const uint32_t second = KelGetMacRegister32(Adapter, REG_TARC1);
        KelWriteMacRegister32(Adapter, REG_TARC1, tctlBit28 ? (second & 0xE9FFFFFF) | 0x07000000 : second | 0x17000000);
    } else if (code == KEL_GEMRIX_MAC_DARVI || code == KEL_GEMRIX_MAC_DASOL) {
        const uint32_t extended = KelGetMacRegister32(Adapter, REG_CTRL_EXT);
        KelWriteMacRegister32(Adapter, REG_CTRL_EXT, (extended & ~(1u << 23)) | 1u << 22);
        KelWriteMacRegister32(Adapter, REG_CTRL, KelGetMacRegister32(Adapter, REG_CTRL) & ~(1u << 29));
    } else if (code == KEL_GEMRIX_MAC_HEMDOZESMER) {
        const uint32_t media = _KelGemrixGetInterface(Adapter)->Hardware.phy.media_type;
        if (media == gemra_media_type_fiber || media == gemra_media_type_internal_serdes) {
            arbitration |= 1u << 20;
        }
        const uint32_t second = KelGetMacRegister32(Adapter, REG_TARC1);
        KelWriteMacRegister32(Adapter, REG_TARC1, tctlBit28 ? second & ~TARC_BIT28 : second | TARC_BIT28);
        descriptorControl |= 1u << 14;
        set(REG_TXDCTL1, TXDCTL_BIT22);
    } else if (CodeIn(code, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_VELDA_C)) {
        set(REG_TXDCTL1, TXDCTL_BIT22);
        set(REG_CTRL_EXT, 1u << 22);
        arbitration |= 1u << 23 | 1u << 24 | 1u << 26;
        const uint32_t second = KelGetMacRegister32(Adapter, REG_TARC1) | 1u << 24 | 1u << 26;
        KelWriteMacRegister32(Adapter, REG_TARC1, tctlBit28 ? second & ~TARC_BIT28 : second | TARC_BIT28);
    }
    KelWriteMacRegister32(Adapter, REG_TXDCTL0, descriptorControl);
    KelWriteMacRegister32(Adapter, REG_TARC0, arbitration);
}
