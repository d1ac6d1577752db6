// Initialisation and release of a module-3 physical function: the module context, the
// register window and the auxiliary window, the choice of the register-access method,
// the hardware layer's set-up, the flash address, the default link settings and the
// queue records; start, stop and the forced re-initialisation of the flash access.
#include "adapters/module3/tolva_i.h"

#include "adapters/module3/tolva_flash.h"
#include "adapters/module3/tolva_hostif_flash.h"

#include <cstring>

#include "adapters/module3/tolva_aci_link_services.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_offload.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_mbx.h"
#include "adapters/module3/tolva_pesvo.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelwindows.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_INIT_ENTRY = 0x10200;
constexpr uint32_t MASK_RELEASE = 0x400;
constexpr uint32_t MASK_ALLOCATION = 0x200000;
constexpr uint32_t MASK_FLASH_ADDRESS = 0x80200;

constexpr uint32_t REG_FLASH_WINDOW_PAVIL = 0x110F4;
constexpr uint32_t FLASH_WINDOW_BITS_PAVIL = 0x2700;
constexpr uint32_t REG_FLASH_WINDOW_PENKO = 0x11048;
constexpr uint32_t FLASH_WINDOW_BITS_PENKO = 0x1C4;
constexpr uint32_t FLASH_EXPOSED_PESVO = 0x8;
constexpr uint32_t REG_PESVO_FLASH_MODE = 0xB6138;
constexpr uint32_t REG_PROBE = 0x5010;
constexpr uint32_t CTRL_EXT_DRV_LOAD = 0x10000000;

constexpr uint32_t TX_BUFFER_PAVEK = 0x50000;
constexpr uint32_t TX_BUFFER_OTHERS = 0x28000;
constexpr uint32_t RX_BUFFER_EARLY = 0x80000;
constexpr uint32_t RX_BUFFER_LATER = 0x60000;
constexpr uint32_t TX_DESCRIPTOR_CACHE = 0x14000;
constexpr uint32_t RX_DESCRIPTOR_CACHE = 0x870;
constexpr uint32_t PAVEK_DESCRIPTOR_CACHE_PER_QUEUE = 1024;
constexpr uint32_t MAX_PACKET_SIZE = 0x4000;

constexpr uint32_t BAR_MEMORY = KEL_BAR_TYPE_MEMORY;

void UnmapWindows(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelUnmapAdapterWindow(&Adapter->RegisterWindow, &Adapter->RegisterWindowPhysical, Adapter->RegisterWindowSize);
    Adapter->RegisterWindowSize = 0;
    KelUnmapAdapterWindow(&Adapter->SecondWindow, &Adapter->SecondWindowPhysical, TOLVA_AUX_WINDOW_SIZE);
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (flash.MappedAddress != nullptr) {
        KelUnmapAddress(flash.MappedAddress, flash.PhysicalAddress, flash.FlashSize);
        flash.MappedAddress = nullptr;
    }
}

// Frees what initialisation made: the queue records, the windows, the CSR-window lock and
// the context, whose field in the adapter is cleared.
void FreeInterface(KEL_ADAPTER_STRUCTURE* Adapter)
{
    auto* context = static_cast<KEL_TOLVA_INTERFACE*>(Adapter->ModuleContext);
    if (context != nullptr) {
        KEL_FREE(context->TxQueues);
        KEL_FREE(context->RxQueues);
        KEL_FREE(context->BlastState);
        KEL_FREE(context);
    }
    Adapter->ModuleContext = nullptr;
    UnmapWindows(Adapter);
    KelReleasePciIoWindow(Adapter);
}

// The mapped window's read of the status register, which the register slot is to hold:
// a failed read or all ones mean the window does not answer.
KEL_STATUS _KelTolvaTestRegisterAccess(KEL_ADAPTER_STRUCTURE* Adapter)
{
    uint32_t status = 0;
    const KEL_STATUS read = _KelTolvaReadMacRegister32(Adapter, TOLVA_STATUS, &status);
    if (read != KEL_SUCCESS) {
        return read;
    }
    if (status == 0xFFFFFFFF) {
        KelDebugPrint(MASK_INIT, "%s: Cannot access to registers - the read register value is 0x%X\n", __func__, status);
        return KEL_STATUS_CANNOT_ACCESS_REGISTERS;
    }
    return KEL_SUCCESS;
}

// The register window of BAR 0: mapped, then its status register must answer; a window
// that does not is given back and counts as absent.
void _KelTolvaMapRegisters(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device)
{
    const uint64_t physical = KelGetDeviceBarAddress(Device, 0, BAR_MEMORY);
    if (Adapter->RegisterWindow == nullptr && physical != 0) {
        uint32_t length = _KelTolvaRegisterWindowSize(Adapter->MacType);
        void* window = nullptr;
        if (KelMmapAddress(&window, physical, &length) == KEL_SUCCESS && window != nullptr) {
            Adapter->RegisterWindow = window;
            Adapter->RegisterWindowPhysical = physical;
            Adapter->RegisterWindowSize = length;
            if (_KelTolvaTestRegisterAccess(Adapter) != KEL_SUCCESS) {
                KelUnmapAdapterWindow(&Adapter->RegisterWindow, &Adapter->RegisterWindowPhysical, length);
                Adapter->RegisterWindowSize = 0;
            }
        }
    }
    KelDebugPrint(MASK_INIT, "Hardware physical address: 0x%08x'%08x\n",
                  static_cast<uint32_t>(Adapter->RegisterWindowPhysical >> 32),
                  static_cast<uint32_t>(Adapter->RegisterWindowPhysical));
}

// The second memory BAR (pavek's third when it has one), mapped as the auxiliary window.
void _KelTolvaMapAuxRegisterWindow(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device)
{
    uint64_t physical = 0;
    if (Adapter->MacType == KEL_TOLVA_MAC_PAVEK) {
        physical = KelGetDeviceBarAddress(Device, 2, BAR_MEMORY);
    }
    if (physical == 0) {
        physical = KelGetDeviceBarAddress(Device, 1, BAR_MEMORY);
    }
    if (physical == 0) {
        return;
    }
    uint32_t length = TOLVA_AUX_WINDOW_SIZE;
    void* window = nullptr;
    if (KelMmapAddress(&window, physical, &length) == KEL_SUCCESS) {
        Adapter->SecondWindow = window;
        Adapter->SecondWindowPhysical = physical;
    }
}

// Step 9: the CSR window when the window is absent or another method was asked, then
// the I/O ports; KEL_SUCCESS with the flags the adapter keeps.
KEL_STATUS ChooseAccessMethod(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Flags)
{
    const uint32_t method = *Flags & TOLVA_INIT_ACCESS_METHOD_MASK;
    if ((Adapter->RegisterWindow != nullptr && method == 0) || (*Flags & TOLVA_INIT_BASE_DRIVER) != 0 ||
        (Adapter->ExclusiveResources != 0 && (*Flags & TOLVA_INIT_BASE_DRIVER_IF_NATIVE) != 0)) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_INIT, "Device could not get mapped memory address or access CSR via PCI I/O or Port I/O was "
                             "forced\n");
    uint32_t flags = (*Flags & ~TOLVA_INIT_ACCESS_PORTS) | TOLVA_INIT_ACCESS_CSR;
    _KelTolvaFillAdapterOperations(Adapter, flags);
    if (!KelCheckPciConfigCsrAccess(Adapter)) {
        flags = (*Flags & ~TOLVA_INIT_ACCESS_METHOD_MASK) | TOLVA_INIT_ACCESS_PORTS;
        _KelTolvaFillAdapterOperations(Adapter, flags);
        if (!(KelIsPortIoSupported() != 0 && Adapter->IoPortBase != 0 && KelRequestPortIoRange() == KEL_SUCCESS)) {
            return KEL_STATUS_TOLVA_INIT_FAILED;
        }
    }
    *Flags = flags;
    Adapter->InitFlags = flags;
    return KEL_SUCCESS;
}

void FillHardware(KEL_ADAPTER_STRUCTURE* Adapter, tolva_hw& Hw, uint32_t Flags)
{
    std::memset(&Hw, 0, sizeof(Hw));
    Hw.hw_addr = static_cast<uint8_t*>(Adapter->RegisterWindow);
    Hw.back = Adapter;
    Hw.adapter_stopped = 1;
    Hw.device_id = Adapter->DeviceID;
    Hw.vendor_id = Adapter->VendorID;
    Hw.subsystem_device_id = Adapter->SubsystemID;
    Hw.subsystem_vendor_id = Adapter->SubsystemVendorID;
    Hw.revision_id = Adapter->RevisionID;
    Hw.fc.disable_fc_autoneg = 1;
    Hw.phy.crendal = 2;  // off
    Hw.force_full_reset = 1;
    if (Adapter->MacType == KEL_TOLVA_MAC_PESVO && (Flags & (TOLVA_INIT_EEPROM | TOLVA_INIT_FLASH)) != 0 &&
        (Flags & TOLVA_INIT_KEEP_DIRECT_ACI) == 0) {
        KelDebugPrint(MASK_INIT, "Switch to Tools ACI for EEPROM/NVM access\n");
        Hw.aci.use_tools_aci = 1;
    }
}

// A write of the complement to register 0x5010 tells whether it holds what is written;
// the register keeps its value afterwards.
void ProbeRegister5010(tolva_hw& Hw)
{
    const uint32_t original = tolva_read_reg(&Hw, REG_PROBE);
    tolva_write_reg(&Hw, REG_PROBE, ~original);
    const uint32_t readBack = tolva_read_reg(&Hw, REG_PROBE);
    if (readBack != original) {
        Hw.register_5010_writable = 1;
        tolva_write_reg(&Hw, REG_PROBE, original);
    }
}

KEL_STATUS AllocateQueueRecords(KEL_TOLVA_INTERFACE& Context)
{
    KelDebugPrint(MASK_INIT, "Queue Counts: Tx = %d, Rx = %d\n", Context.TxQueueCount, Context.RxQueueCount);
    Context.TxQueues = static_cast<KEL_TOLVA_TX_QUEUE*>(KEL_ALLOCATE(Context.TxQueueCount * sizeof(KEL_TOLVA_TX_QUEUE)));
    Context.RxQueues = static_cast<KEL_TOLVA_RX_QUEUE*>(KEL_ALLOCATE(Context.RxQueueCount * sizeof(KEL_TOLVA_RX_QUEUE)));
    // The engines index the records by the counts: a count without its records is refused.
    if ((Context.TxQueueCount != 0 && Context.TxQueues == nullptr) ||
        (Context.RxQueueCount != 0 && Context.RxQueues == nullptr)) {
        KelDebugPrint(MASK_ALLOCATION, "Queue records allocation failed\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    return KEL_SUCCESS;
}

void SetBufferSizes(KEL_ADAPTER_STRUCTURE* Adapter, KEL_TOLVA_INTERFACE& Context)
{
    const uint64_t code = Adapter->MacType;
    Context.TxFifoMode = 0;
    Context.RxFifoMode = 0;
    Context.KEL_TOLVA_TX_PACKET_BUFFER_SIZE = code == KEL_TOLVA_MAC_PAVEK ? TX_BUFFER_PAVEK : TX_BUFFER_OTHERS;
    Context.KEL_TOLVA_RX_PACKET_BUFFER_SIZE = code < KEL_TOLVA_MAC_PEMRA ? RX_BUFFER_EARLY : RX_BUFFER_LATER;
    if (code == KEL_TOLVA_MAC_PAVEK) {
        Context.TxDescriptorCacheSize = Context.TxQueueCount * PAVEK_DESCRIPTOR_CACHE_PER_QUEUE;
        Context.RxDescriptorCacheSize = Context.RxQueueCount * PAVEK_DESCRIPTOR_CACHE_PER_QUEUE;
    } else {
        Context.TxDescriptorCacheSize = TX_DESCRIPTOR_CACHE;
        Context.RxDescriptorCacheSize = RX_DESCRIPTOR_CACHE;
    }
    const uint32_t dma = KelGetMaxDmaAllocationSize();
    Adapter->MaxPacketSize = dma < MAX_PACKET_SIZE ? dma : MAX_PACKET_SIZE;
}

KEL_STATUS InitializeSteps(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, uint32_t Flags)
{
    auto* context = static_cast<KEL_TOLVA_INTERFACE*>(Adapter->ModuleContext);
    tolva_hw& hw = context->Hardware;
    if (!_KelTolvaSetAdapterMacType(Adapter)) {
        return KEL_STATUS_TOLVA_INIT_FAILED;
    }
    if ((Flags & TOLVA_INIT_PCI_COMMAND) != 0) {
        KelEnablePciCommandRegister(&Adapter->Location, true);
    }
    _KelTolvaMapRegisters(Adapter, Device);
    _KelTolvaMapAuxRegisterWindow(Adapter, Device);
    Adapter->IoPortBase = KelGetDevicePortIoAddress(Device);
    KelDebugPrint(MASK_INIT, "Hardware Port I/O address: 0x%04x\n", Adapter->IoPortBase);

    KEL_STATUS status = ChooseAccessMethod(Adapter, &Flags);
    if (status != KEL_SUCCESS) {
        return status;
    }
    _KelTolvaFillAdapterOperations(Adapter, Flags);

    std::memset(context->Statistics, 0, sizeof(context->Statistics));
    if (Adapter->MacType > KEL_TOLVA_MAC_PAVIL && (Flags & (TOLVA_INIT_EEPROM | TOLVA_INIT_FLASH)) != 0) {
        Flags |= TOLVA_INIT_EEPROM | TOLVA_INIT_FLASH;
        Adapter->InitFlags = Flags;
    }

    FillHardware(Adapter, hw, Flags);
    tolva_init_shared_code(&hw);  // its status is not examined: the slots tell what works
    if (hw.phy.ops.init != nullptr) {
        hw.phy.ops.init(&hw);
    }
    tolva_init_mbx_params_pf(&hw);  // nothing on the generations without a PF mailbox

    if (Adapter->MacType == KEL_TOLVA_MAC_PESVO) {
        status = _KelPesvoInitializeSteps(Adapter, Flags);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }

    hw.eeprom.semaphore_delay = 0;
    hw.allow_unsupported_sfp = 1;

    if ((Flags & TOLVA_INIT_FLASH) != 0 && Adapter->MacType == KEL_TOLVA_MAC_PEMRA) {
        ProbeRegister5010(hw);
    }
    _KelTolvaGetDefaultLinkSettings(Adapter, &Adapter->LinkSettings);
    Adapter->FlashInfo = KEL_FLASH_INFO{};
    _KelTolvaStoreFlashAddress(Adapter, Device);
    if (Adapter->MacType < KEL_TOLVA_MAC_PESVO) {
        _KelTolvaInitBitBangFlashInterface(Adapter);
        _KelTolvaAssignFlashFunctions(Adapter);
    }
    if ((Flags & TOLVA_INIT_FLASH) != 0 && Adapter->MacType < KEL_TOLVA_MAC_PESVO) {
        // Initialisation goes on whatever the identification answers.
        KelDebugPrint(MASK_INIT, "Mapping the flash\n");
        _KelTolvaMapAndIdFlash(Adapter);
    }

    context->TxQueueCount = tolva_get_num_of_tx_queues(&hw);
    context->RxQueueCount = tolva_get_num_of_rx_queues(&hw);
    status = AllocateQueueRecords(*context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    SetBufferSizes(Adapter, *context);

    if ((Flags & TOLVA_INIT_TX_RX) != 0) {
        _KelTolvaSetDriverLoaded(Adapter, true);
        tolva_set_phy_power(&hw, true);
        if (Adapter->MacType == KEL_TOLVA_MAC_PESVO) {
            _KelPesvoClearLinkEventMask(Adapter);
        }
    }
    _KelTolvaInitOffloadCapabilities(Adapter);
    _KelTolvaInitializeOffloadDefaults(Adapter);
    // The bypass operations of the two bypass device IDs are in the table already.
    if (Adapter->MacType == KEL_TOLVA_MAC_PENKOEM_X || Adapter->MacType == KEL_TOLVA_MAC_PENKOEM_A) {
        Adapter->HardwareInitialized = 1;
    }
    tolva_get_bus_info(&hw);
    KEL_PHY_EEPROM_INFO phyEeprom{};
    KelDetectPhyEeprom(Adapter, &phyEeprom);
    return KEL_SUCCESS;
}

}  // namespace

KEL_TOLVA_INTERFACE* _KelTolvaGetInterface(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return nullptr;
    }
    return static_cast<KEL_TOLVA_INTERFACE*>(Handle->ModuleContext);
}

bool _KelTolvaIsVirtualFunctionDevice(uint16_t DeviceId)
{
    // Every ID the hardware layer types as a virtual function (among them 0x15C5 and 0x57AD).
    tolva_hw hw{};
    hw.vendor_id = TOLVA_VENDOR_ID;
    hw.device_id = DeviceId;
    if (tolva_set_mac_type(&hw) != TOLVA_SUCCESS) {
        return false;
    }
    switch (hw.mac.type) {
    case tolva_mac_pavil_vf:
    case tolva_mac_Pemra_vf:
    case tolva_mac_Penko_vf:
    case tolva_mac_PenkoEM_x_vf:
    case tolva_mac_PenkoEM_a_vf:
    case tolva_mac_Pesvo_vf:
        return true;
    default:
        return false;
    }
}

bool _KelTolvaSetAdapterMacType(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_PCI_DEVICE ids{};
    ids.VendorID = Adapter->VendorID;
    ids.DeviceID = Adapter->DeviceID;
    ids.RevisionID = Adapter->RevisionID;
    ids.SubsystemVendorID = Adapter->SubsystemVendorID;
    ids.SubsystemID = Adapter->SubsystemID;
    bool allocationFailed = false;
    Adapter->MacType = _KelTolvaMacCodeFromIds(&ids, &allocationFailed);
    if (allocationFailed) {
        KelDebugPrint(MASK_ALLOCATION, "tolva_hw mem allocation failed!");
    }
    return Adapter->MacType != 0;
}

uint32_t _KelTolvaRegisterWindowSize(uint64_t MacCode)
{
    if (MacCode == KEL_TOLVA_MAC_PESVO) {
        return TOLVA_REGISTER_WINDOW_PESVO;
    }
    return MacCode > KEL_TOLVA_MAC_PEMRA ? TOLVA_REGISTER_WINDOW_LARGE : TOLVA_REGISTER_WINDOW_SMALL;
}

KEL_STATUS _KelTolvaInitializeAdapter(KEL_DEVICE_LOCATION, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                      uint32_t InitFlags)
{
    KelDebugPrint(MASK_INIT_ENTRY, "Entering _KelTolvaInitializeAdapter\n");
    if (Device == nullptr || Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_STRUCTURE* adapter = *Handle;
    if (!KelIsAdapterHandleValid(adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (_KelTolvaIsVirtualFunctionDevice(Device->DeviceID)) {
        // What the adapter keeps too: release and reset read them there.
        InitFlags &= TOLVA_INIT_VF_KEPT_FLAGS;
        adapter->InitFlags = InitFlags;
    }
    if ((InitFlags & TOLVA_INIT_ACCESS_METHOD_MASK) == TOLVA_INIT_ACCESS_METHOD_MASK) {
        return KEL_INVALID_PARAMETER;
    }
    auto* context = static_cast<KEL_TOLVA_INTERFACE*>(KEL_ALLOCATE(sizeof(KEL_TOLVA_INTERFACE)));
    if (context == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(context, 0, sizeof(*context));
    adapter->ModuleContext = context;
    const KEL_STATUS status = InitializeSteps(adapter, Device, InitFlags);
    if (status != KEL_SUCCESS) {
        // What initialisation made goes with it, as release would free it.
        FreeInterface(adapter);
    }
    return status;
}

KEL_STATUS _KelTolvaReleaseAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_SUCCESS;
    }
    if ((Handle->InitFlags & TOLVA_INIT_TX_RX) != 0) {
        KelDebugPrint(MASK_RELEASE, "Stopping adapter\n");
        _KelTolvaStopAdapter(Handle);
        KelDelayMilliseconds(10);
        KelDebugPrint(MASK_RELEASE, "Resetting adapter\n");
        KelResetAdapter(Handle);
        _KelTolvaSetDriverLoaded(Handle, false);
    }
    if (Handle->MacType == KEL_TOLVA_MAC_PESVO) {
        _KelPesvoReleaseSteps(Handle);
    }
    KelDebugPrint(MASK_RELEASE, "Freeing tx/rx resources\n");
    _KelTolvaFreeTransmitResources(Handle);
    _KelTolvaFreeReceiveResources(Handle);
    KelDebugPrint(MASK_RELEASE, "Unmapping register set\n");
    KelDebugPrint(MASK_RELEASE, "Unmapping flash BAR\n");
    KelDebugPrint(MASK_RELEASE, "Freeing Adapter Interface\n");
    FreeInterface(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS KelTolvaStartAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_hw& hw = context->Hardware;
    if (hw.adapter_stopped == 0) {
        return KEL_SUCCESS;
    }
    // The start's result is logged, never returned: the adapter is usable without it.
    const int32_t started = tolva_start_hw(&hw);
    KelDebugPrint(MASK_INIT, "tolva_start_hw returned %d\n", started);
    if ((Handle->InitFlags & TOLVA_INIT_TX_RX) == 0) {
        KelDebugPrint(MASK_INIT, "Skipping TX/RX register setup.\n");
        return KEL_SUCCESS;
    }
    return _KelTolvaStartEngine(Handle, started == TOLVA_SUCCESS);
}

KEL_STATUS _KelTolvaStopAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_stop_adapter(&context->Hardware);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaForceAccessToFlashByRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t InitFlags)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering _KelTolvaForceAccessToFlashByRegisters\n");
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_INIT, "Returning early, parameter invalid\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_DEVICE device{};
    KEL_STATUS status = KelGetDeviceInformation(Handle->Location, &device);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "KelGetDeviceInformation returning %08X\n", status);
        return status;
    }
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.MappedAddress != nullptr) {
        KelUnmapAddress(flash.MappedAddress, flash.PhysicalAddress, flash.FlashSize);
    }
    flash.MappedAddress = nullptr;
    flash.FlashSize = 0;
    flash.FlashId = 0;
    _KelTolvaMapRegisters(Handle, &device);
    status = _KelTolvaStoreFlashAddress(Handle, &device);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "_KelTolvaStoreFlashAddress failed 0x%08X\n", status);
    }
    _KelTolvaFillAdapterOperations(Handle, InitFlags & 0xFFF9);
    KelDebugPrint(MASK_INIT, "_KelReInitializeAdapter returning %x\n", status);
    return status;
}

KEL_STATUS _KelTolvaInitializePhy(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Adapter);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_hw& hw = context->Hardware;
    if (hw.phy.ops.init != nullptr) {
        hw.phy.ops.init(&hw);
    }
    return static_cast<KEL_STATUS>(tolva_identify_phy(&hw));
}

void _KelTolvaSetDriverLoaded(KEL_ADAPTER_STRUCTURE* Adapter, bool Loaded)
{
    uint32_t value = KelGetMacRegister32(Adapter, TOLVA_CTRL_EXT);
    value = Loaded ? value | CTRL_EXT_DRV_LOAD : value & ~CTRL_EXT_DRV_LOAD;
    KelWriteMacRegister32(Adapter, TOLVA_CTRL_EXT, value);
}

KEL_STATUS _KelTolvaStoreFlashAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device)
{
    const uint64_t code = Adapter->MacType;
    uint64_t address = 0;
    if (code <= KEL_TOLVA_MAC_PAVEK) {
        address = KelGetDeviceBarAddress(Device, 1, BAR_MEMORY);
    } else if (code <= KEL_TOLVA_MAC_PEMRA) {
        if ((KelGetMacRegister32(Adapter, REG_FLASH_WINDOW_PAVIL) & FLASH_WINDOW_BITS_PAVIL) != 0) {
            address = Adapter->RegisterWindowPhysical + TOLVA_REGISTER_WINDOW_SMALL;
        }
    } else {
        const uint32_t value = KelGetMacRegister32(Adapter, REG_FLASH_WINDOW_PENKO);
        if (code != KEL_TOLVA_MAC_PESVO) {
            if ((value & FLASH_WINDOW_BITS_PENKO) != 0) {
                address = Adapter->RegisterWindowPhysical + TOLVA_REGISTER_WINDOW_LARGE;
            }
        } else if ((value & FLASH_EXPOSED_PESVO) == 0) {
            KelDebugPrint(MASK_FLASH_ADDRESS, "Flash Physical Address: 00000000'00000000 - we are in Protected Flash "
                                              "mode and Flash is not exposed via BAR0/1.\n");
        } else if ((value & FLASH_WINDOW_BITS_PENKO) != 0) {
            address = Adapter->RegisterWindowPhysical + TOLVA_REGISTER_WINDOW_PESVO;
        } else {
            KelDebugPrint(MASK_FLASH_ADDRESS, "Flash Physical Address: 00000000'00000000 - invalid information about "
                                              "Flash space in BAR0/1.\n");
        }
    }
    Adapter->FlashInfo.PhysicalAddress = address;
    KelDebugPrint(MASK_FLASH_ADDRESS, "Flash Physical Address: %08X'%08X\n", static_cast<uint32_t>(address >> 32),
                  static_cast<uint32_t>(address));
    return address != 0 ? KEL_SUCCESS : KEL_STATUS_TOLVA_NO_FLASH;
}

void _KelTolvaGetDefaultLinkSettings(KEL_ADAPTER_STRUCTURE* Adapter, KEL_LINK_SETTINGS* Settings)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Adapter);
    if (context == nullptr || Settings == nullptr) {
        return;
    }
    Settings->Size = sizeof(KEL_LINK_SETTINGS);
    Settings->AutoNegAdvertisedFlowControl = 0;
    Settings->LoopbackMode = 0;
    uint32_t speeds = 0;
    bool autoneg = false;
    tolva_get_link_capabilities(&context->Hardware, &speeds, &autoneg);
    Settings->AutoNegEnabled = autoneg ? 1 : 0;
    Settings->AutoNegAdvertisedSpeedDuplex = autoneg ? speeds : 0xFFFFFFFF;
    Settings->ForcedSpeedDuplex = autoneg ? 0xFFFFFFFF : speeds;
}

KEL_STATUS _KelTolvaInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    // The features the module's offload-mode switch sets up: checksums and CRCs, receive
    // checks (the SCTP CRC check among them), segmentation, link encryption, IPsec, time
    // sync, coalescing, tuple filters, tag insertion, arbiter handling, RSS, flow steering
    // and the receive pattern filters with the tag headers they describe.
    constexpr uint32_t ALL_FEATURES = 0x77FFE0FD;
    // The first generation knows no tag header: it has no tag description to read back
    // (its filler installs no pattern-register slot) and looks behind no tag, so its
    // checksums cannot be offloaded there.
    constexpr uint32_t TAG_HEADERS = 0x70000000;
    Handle->OffloadCapabilities = Handle->MacType == KEL_TOLVA_MAC_PAVEK ? ALL_FEATURES & ~TAG_HEADERS : ALL_FEATURES;
    return KEL_SUCCESS;
}
