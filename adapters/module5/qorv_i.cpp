// Initialisation and release of a module-5 adapter: the module context and the RDMA
// records, the register path, the shared code's set-up, the three fills of the operations
// table, the flash set-up, the admin queue or the native driver's road, the capabilities,
// the switch configuration, the transmit/receive set-up with its offload defaults and the
// external PHY; and the undoing of all of it, in reverse order, on release and on every
// failure.
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_filters.h"
#include "adapters/module5/qorv_txrx.h"

#include <algorithm>
#include <cstring>

#include "adapters/module5/mirka_type.h"
#include "adapters/module5/module5.h"
#include "adapters/module5/qorv_adminq.h"
#include "adapters/module5/qorv_capabilities.h"
#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_iwarp.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_offload.h"
#include "adapters/module5/qorv_register.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelrecords.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t LINK_20_GIGABIT = 0x200;  // in the advertised speeds
constexpr uint32_t MASK_INIT_ENTRY = 0x10200;
constexpr uint32_t MASK_RELEASE = 0x400;
constexpr uint32_t MASK_FLASH_INIT = 0x80200;

constexpr uint16_t DEVICE_VF_LOW_FLAGS = 0x37CD;  // a virtual function: only the low byte of the flags counts
constexpr uint16_t DEVICE_CORTINA = 0x37D3;
constexpr uint32_t LOW_FLAGS_MASK = 0xFF;
constexpr uint32_t OFFLOAD_CAPABILITIES = 0x09E120DD;
constexpr uint32_t OFFLOAD_TEST_SETTING = 0x2000;  // the capabilities whose defaults initialisation loads
constexpr uint32_t OFFLOAD_TIMESYNC = 0x10000;
constexpr uint32_t CAPABILITY_BUFFER_SIZE = 1536;
constexpr uint16_t SWITCH_CONFIG_BUFFER_SIZE = 512;
constexpr uint32_t SWITCH_HEADER_SIZE = 16;
constexpr uint32_t SWITCH_ELEMENT_SIZE = 16;
constexpr uint16_t FLEX10_DEVICES[] = {0x1587, 0x1588};
constexpr uint32_t GLOBAL_RESET_KIND = 5;

constexpr uint32_t REG_NVM_DEBUG = 0x78E8C;  // bit 0: debug firmware
constexpr uint32_t REG_REGISTER_TEST = 0xB8188;
constexpr uint32_t REGISTER_TEST_TRIES = 11;
constexpr uint32_t REG_FLASH_STATUS = 0xB6108;
constexpr uint32_t FLASH_STATUS_NORMAL = 0x40;
constexpr uint32_t REG_NVM_GENS = 0xB6100;
constexpr uint32_t REG_PORT_NUMBER = 0x1C0480;
constexpr uint32_t REG_QUEUE_ALLOC = 0x1C0400;
constexpr uint32_t REG_QUEUE_CONTROL = 0xBE480;
constexpr uint32_t QUEUE_CONTROL_BIT = 1u << 13;
constexpr uint32_t REG_INTERRUPT_CONFIG = 0xBE494;
constexpr uint32_t REG_MDIO_I2C_PARAMS = 0x881AC;
constexpr uint32_t MDIO_PORT_MODE_I2C = 2;
constexpr uint32_t I2C_READ_TIME = 0xE0;
constexpr uint32_t EXTERNAL_PHY_MARKER = 0xDEADBEAF;
constexpr uint32_t NVM_TIMEOUT_MS = 18000;
constexpr uint16_t FIXED_SHADOW_RAM_WORDS = 0x8000;

// Switch element types.
constexpr uint8_t ELEMENT_MAC = 1;
constexpr uint8_t ELEMENT_PF = 2;
constexpr uint8_t ELEMENT_VEB = 17;
constexpr uint8_t ELEMENT_VSI = 19;

// Firmware API the module was written for: the supported minor by MAC type.
constexpr uint16_t SUPPORTED_API_MAJOR = 1;
constexpr uint16_t SUPPORTED_API_MINOR_RUNDAL = 15;
constexpr uint16_t SUPPORTED_API_MINOR_OTHER = 12;
constexpr uint16_t OLDEST_API_MINOR = 4;

// External PHY type codes by device ID.
struct PHY_TYPE_ROW {
    uint16_t DeviceId;
    uint32_t Type;
};
constexpr PHY_TYPE_ROW EXTERNAL_PHY_TYPES[] = {
    {0x1586, 19}, {0x1589, 19}, {0x15FF, 19}, {0x0DD2, 19}, {0x37D2, 19}, {0x101F, 39},
    {0x158A, 31}, {0x158B, 31}, {0x37D1, 18}, {0x37D3, 3},
};

uint32_t Field(uint32_t Value, uint32_t Shift, uint32_t Mask) { return (Value >> Shift) & Mask; }

void FreeQueueControls(qorv_module_state& Module)
{
    KEL_FREE(Module.tx_queues);
    KEL_FREE(Module.rx_queues);
    Module.tx_queues = nullptr;
    Module.rx_queues = nullptr;
}

// The diagnostic engine as it starts: the first queues current, no interrupt vector of its
// own, the default resource calculation, and the largest frame the MAC takes now, which
// the receive path cuts frames to.
void PrepareTxRxEngine(KEL_ADAPTER_HANDLE Handle, qorv_module_state& Module)
{
    Module.current_tx_queue = 0;
    Module.current_rx_queue = 0;
    Module.diag_vector = 0;
    Handle->CurrentResourceMethod = QORV_METHOD_DEFAULT;
    uint32_t largest = 0;
    KelGetMaxPacketSize(Handle, &largest);
}

void Unmap(void*& Window, uint64_t Physical, uint32_t Length)
{
    if (Window != nullptr) {
        KelUnmapAddress(Window, Physical, Length);
        Window = nullptr;
    }
}

// Undoes initialisation in reverse order: the admin queue, the switch configuration, the
// queue controls, the three windows, the records, the configuration-space window's mutex.
void UndoInitialization(KEL_ADAPTER_STRUCTURE* Adapter)
{
    auto* context = static_cast<qorv_module_context*>(Adapter->ModuleContext);
    if (context == nullptr) {
        return;
    }
    qorv_module_state& module = context->module;
    // An engine the adapter side brought up and a test left up is torn down while the
    // registers are still mapped; what it still reaches after that is not freed.
    if ((module.pe_window != nullptr || module.pe_leftovers != nullptr) &&
        _KelQorvReleaseProtocolEngine(Adapter) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RELEASE, "The protocol engine still holds objects of this port\n");
    }
    FreeQueueControls(module);
    _KelQorvFreeSwitchConfiguration(module);
    if (module.aq_running != 0 || module.tools_q_count > 0) {
        KelDebugPrint(MASK_RELEASE, "Shutting down AQ\n");
        _KelQorvShutdownAdminQ(Adapter);
    }
    KelDebugPrint(MASK_RELEASE, "Unmapping register set\n");
    Unmap(Adapter->RegisterWindow, Adapter->RegisterWindowPhysical, QORV_REGISTER_WINDOW_SIZE);
    Adapter->RegisterWindowSize = 0;
    KelDebugPrint(MASK_RELEASE, "Unmapping Msi-x BAR\n");
    Unmap(Adapter->SecondWindow, Adapter->SecondWindowPhysical, QORV_AUX_WINDOW_SIZE);
    KelDebugPrint(MASK_RELEASE, "Unmapping flash BAR\n");
    Unmap(Adapter->FlashInfo.MappedAddress, Adapter->FlashInfo.PhysicalAddress, Adapter->FlashInfo.FlashSize);
    KelDebugPrint(MASK_RELEASE, "Freeing PE SC structure\n");
    if (module.rdma_device != nullptr) {
        KEL_FREE(module.rdma_device->hw);
        KEL_FREE(module.rdma_device);
    }
    KelDebugPrint(MASK_RELEASE, "Freeing Adapter Interface\n");
    const bool window = module.pci_io_window != 0;
    KEL_FREE(context);
    Adapter->ModuleContext = nullptr;
    if (window) {
        KelDestroyMutex(&Adapter->PciIoWindow.Mutex);
    }
}

KEL_STATUS AllocateContext(KEL_ADAPTER_STRUCTURE* Adapter)
{
    auto* context = static_cast<qorv_module_context*>(KEL_ALLOCATE(sizeof(qorv_module_context)));
    if (context == nullptr) {
        KelDebugPrint(MASK_INIT, "Failed to allocate adapter interface\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(context, 0, sizeof(*context));
    Adapter->ModuleContext = context;
    auto* device = static_cast<mirka_sc_dev*>(KEL_ALLOCATE(sizeof(mirka_sc_dev)));
    if (device == nullptr) {
        KelDebugPrint(MASK_INIT, "Failed to allocate RDMA SC interface\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(device, 0, sizeof(*device));
    context->module.rdma_device = device;
    auto* rdma = static_cast<mirka_hw*>(KEL_ALLOCATE(sizeof(mirka_hw)));
    if (rdma == nullptr) {
        KelDebugPrint(MASK_INIT, "Failed to allocate RDMA SC (HW part) interface\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(rdma, 0, sizeof(*rdma));
    rdma->adapter = Adapter;
    device->hw = rdma;
    return KEL_SUCCESS;
}

// Step 6: BAR 0 mapped, the configuration-space window, or (forced base-driver mode) none.
KEL_STATUS ChooseRegisterAccess(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device)
{
    KEL_ADAPTER_HANDLE handle = Adapter;
    bool testWindow = false;
    if ((Adapter->InitFlags & QORV_INIT_CSR_VIA_PCI) != 0) {
        KelDebugPrint(MASK_INIT, "Access to the CSR via PCI Configuration Space I/O is forced\n");
        testWindow = true;
    } else {
        _KelQorvGetMemoryAddress(Adapter, Device, &Adapter->RegisterWindow, &Adapter->RegisterWindowPhysical);
        if (Adapter->RegisterWindow != nullptr || _KelQorvIsForcedBaseDriver(handle) || _KelQorvIsSecureDevice(handle)) {
            _KelQorvFillAdapterOperations(Adapter, Adapter->InitFlags);
            KelDebugPrint(MASK_INIT, "Hardware physical address: 0x%08x'%08x\n",
                          static_cast<uint32_t>(Adapter->RegisterWindowPhysical >> 32),
                          static_cast<uint32_t>(Adapter->RegisterWindowPhysical));
            _KelQorvMapMsixBar(Adapter, Device);
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_INIT,
                      "Device could not get mapped memory address, we switch to PCI Configuration Space I/O mode\n");
        Adapter->InitFlags |= QORV_INIT_CSR_VIA_PCI;
        testWindow = true;
    }
    _KelQorvFillAdapterOperations(Adapter, Adapter->InitFlags);
    if (testWindow && !KelCheckPciConfigCsrAccess(handle)) {
        KelDebugPrint(MASK_INIT, "PCI CSR access not supported\n");
        if (!KelIsDriverlessMode()) {
            return KEL_STATUS_QORV_NOT_SUPPORTED;
        }
    }
    return KEL_SUCCESS;
}

void FillContext(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE_LOCATION Location, qorv_module_context& Context)
{
    qorv_hw& hw = Context.hw;
    hw.hw_addr = static_cast<uint8_t*>(Adapter->RegisterWindow);
    hw.adapter = Adapter;
    Context.module.adapter_stopped = 1;
    Context.module.promiscuous_mode = QORV_PROMISCUOUS_FIRMWARE_DEFAULT;
    hw.vendor_id = Adapter->VendorID;
    hw.device_id = Adapter->DeviceID;
    hw.subsystem_vendor_id = Adapter->SubsystemVendorID;
    hw.subsystem_device_id = Adapter->SubsystemID;
    hw.revision_id = Adapter->RevisionID;
    hw.bus_device = KelLocationDevice(Location);
    hw.bus_func = KelLocationFunction(Location);
    hw.link_refresh = 1;
    Context.module.aq_running = 0;
    hw.debug_mask = 0xFFFFFFFF;
    hw.aq.num_arq_entries = QORV_AQ_ENTRIES;
    hw.aq.num_asq_entries = QORV_AQ_ENTRIES;
    hw.aq.arq_buf_size = QORV_AQ_BUFFER_SIZE;
    hw.aq.asq_buf_size = QORV_AQ_BUFFER_SIZE;
    if ((Adapter->InitFlags & (QORV_INIT_EEPROM | QORV_INIT_FLASH)) != 0 &&
        (Adapter->InitFlags & QORV_INIT_ADMIN_QUEUE) == 0) {
        KelDebugPrint(MASK_INIT, "Switch to Tools AQ for EEPROM/NVM access\n");
        hw.use_tools_aq = 1;
    }
}

// Steps 9 and 10: the NVM access mode, the fixed NVM description of forced base-driver
// mode, and the flash.
KEL_STATUS SetUpNvm(KEL_ADAPTER_STRUCTURE* Adapter, qorv_module_context& Context)
{
    KEL_ADAPTER_HANDLE handle = Adapter;
    uint32_t debug = 0;
    KelReadMacRegister32(handle, REG_NVM_DEBUG, &debug);
    Context.module.nvm_debug_mode = static_cast<uint8_t>(debug & 0x1);
    if (_KelQorvIsForcedBaseDriver(handle)) {
        qorv_hw& hw = Context.hw;
        hw.nvm_blank = 0;
        hw.sr_words = FIXED_SHADOW_RAM_WORDS;
        hw.nvm_timeout = NVM_TIMEOUT_MS;
        Context.module.nvm_debug_mode = 0;
        if (Adapter->DeviceID == DEVICE_CORTINA) {
            Adapter->ExternalPhy.EepromDetected = 1;
            Adapter->ExternalPhy.EepromSize = 0xFFFF;
        }
    }
    _KelQorvFillAdapterOperations(Adapter, Adapter->InitFlags);
    if ((Adapter->InitFlags & QORV_INIT_FLASH) != 0) {
        _KelQorvStoreFlashAddress(handle);
        _KelQorvSetupFlashBitBang(handle);
        const KEL_STATUS status = _KelQorvMapAndIdFlash(handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "ERROR: Flash init/mapping failed.\n");
            return status;
        }
    }
    _KelQorvFillAdapterOperations(Adapter, Adapter->InitFlags);
    return KEL_SUCCESS;
}

// Step 15's flash refinement on MAC code 0x50003 outside native-driver mode.
void RefineFlashSize(KEL_ADAPTER_STRUCTURE* Adapter, const qorv_module_context& Context)
{
    KEL_ADAPTER_HANDLE handle = Adapter;
    if ((Adapter->InitFlags & QORV_INIT_FLASH) == 0 || KelGetMacType(handle) != 0x50003 || KelIsDriverlessMode() ||
        _KelQorvNvmModeOf(Context) == QORV_NVM_MODE_BLANK) {
        return;
    }
    uint32_t size = 0;
    if (_KelQorvAqDiscoverFlashSize(handle, &size) != KEL_SUCCESS) {
        return;
    }
    KelDebugPrint(MASK_FLASH_INIT, "Flash size updated to: 0x%X.\n", size);
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    Unmap(flash.MappedAddress, flash.PhysicalAddress, flash.FlashSize);
    flash.FlashSize = size;
    if (flash.PhysicalAddress != 0) {
        uint32_t length = size;
        if (KelMmapAddress(&flash.MappedAddress, flash.PhysicalAddress, &length) != KEL_SUCCESS) {
            flash.MappedAddress = nullptr;
        }
    }
    KelDebugPrint(MASK_FLASH_INIT, "%s: Flash was re-mapped.\n", __func__);
}

KEL_STATUS InitializeSteps(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_ADAPTER_HANDLE handle = Adapter;
    auto& context = *static_cast<qorv_module_context*>(Adapter->ModuleContext);

    if ((Adapter->InitFlags & QORV_INIT_PCI_COMMAND) != 0) {
        KelEnablePciCommandRegister(&Location, true);
    }
    // Either NVM bit asks for both: the Shadow RAM services read the flash and the other way round.
    if ((Adapter->InitFlags & (QORV_INIT_EEPROM | QORV_INIT_FLASH)) != 0) {
        Adapter->InitFlags |= QORV_INIT_EEPROM | QORV_INIT_FLASH;
    }
    if (!_KelQorvSetMacTypeFromDevice(Adapter)) {
        KelDebugPrint(MASK_INIT, "Mac not supported\n");
        return KEL_STATUS_QORV_NOT_SUPPORTED;
    }
    if (Adapter->MacType == 0x50003) {
        Adapter->HardwareInitialized = 1;
    }
    KEL_STATUS status = ChooseRegisterAccess(Adapter, Device);
    if (status != KEL_SUCCESS) {
        return status;
    }
    FillContext(Adapter, Location, context);

    // A blank NVM (-59) is a mode of its own, not a failure.
    if (qorv_init_shared_code(&context.hw) == QORV_STATUS_DEVICE_NOT_SUPPORTED) {
        KelDebugPrint(MASK_INIT, "Device not supported by SharedCode.\n");
        return KEL_STATUS_QORV_NOT_SUPPORTED;
    }
    status = SetUpNvm(Adapter, context);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((Adapter->InitFlags & QORV_INIT_TX_RX) != 0 && _KelQorvIsFirmwareInRecoveryMode(handle)) {
        return KEL_STATUS_QORV_RECOVERY_MODE;
    }
    if (KelIsDriverlessMode()) {
        status = _KelQorvInitializeBaseDriverMode(handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
    } else {
        if ((Adapter->InitFlags & QORV_INIT_ANY_QUEUE_USE) != 0) {
            status = _KelQorvInitializeAqAndCapabilities(handle);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_INIT, "ERROR: Failed to initialized AQ or get capabilities.\n");
                return status;
            }
        }
        RefineFlashSize(Adapter, context);
        status = _KelQorvInitializeTxRxStructures(handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "ERROR: Failed to initialized Tx/Rx structures.\n");
            return status;
        }
    }
    if (_KelQorvFillExternalPhyInfo(handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "Warning: Unable to retrieve external PHY information.\n");
    }
    return KEL_SUCCESS;
}

// Reads one register through the firmware for the native road's secure set-up.
KEL_STATUS ReadThroughFirmware(qorv_hw& Hw, uint32_t Register, uint32_t* Value, const char* Failure)
{
    if (_KelQorvReadRegisterThroughFirmware(Hw, Register, Value) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "%s", Failure);
        return KEL_STATUS_QORV_NOT_SUPPORTED;
    }
    return KEL_SUCCESS;
}

// Device then function capabilities, with the messages of the road.
KEL_STATUS DiscoverBoth(KEL_ADAPTER_HANDLE Handle, const char* DeviceFailure, const char* FunctionFailure)
{
    if (_KelQorvDiscoverCapabilities(Handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "%s", DeviceFailure);
        return KEL_STATUS_QORV_NOT_SUPPORTED;
    }
    if (_KelQorvDiscoverCapabilities(Handle, false) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "%s", FunctionFailure);
        return KEL_STATUS_QORV_NOT_SUPPORTED;
    }
    return KEL_SUCCESS;
}

bool IsFlex10Device(uint16_t DeviceId)
{
    for (uint16_t id : FLEX10_DEVICES) {
        if (id == DeviceId) {
            return true;
        }
    }
    return false;
}

bool Flex10ConfigurationOpen(const qorv_hw_capabilities& Caps)
{
    return (Caps.flex10_enable != 0 || Caps.flex10_capable != 0) && Caps.flex10_mode == 1 &&
           (Caps.flex10_status & 0x1) != 0;
}

}  // namespace

// ======================================================================== context

qorv_module_context* _KelQorvGetContext(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return nullptr;
    }
    return static_cast<qorv_module_context*>(Handle->ModuleContext);
}

qorv_module_context* _KelQorvContextOf(qorv_hw* Hw) { return Hw == nullptr ? nullptr : _KelQorvGetContext(Hw->adapter); }

bool _KelQorvIsNativeConnected(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsDriverlessMode() && Handle != nullptr && Handle->BaseDriverDescriptor >= 0;
}

bool _KelQorvIsSecureDevice(KEL_ADAPTER_HANDLE Handle) { return Handle != nullptr && Handle->ExclusiveResources != 0; }

bool _KelQorvIsForcedBaseDriver(KEL_ADAPTER_HANDLE Handle)
{
    if (Handle == nullptr) {
        return false;
    }
    return (Handle->InitFlags & QORV_INIT_BASE_DRIVER) != 0 ||
           ((Handle->InitFlags & QORV_INIT_SECURE_BASE_DRIVER) != 0 && _KelQorvIsSecureDevice(Handle));
}

uint32_t _KelQorvNvmModeOf(const qorv_module_context& Context)
{
    return Context.hw.nvm_blank != 0 ? QORV_NVM_MODE_BLANK : Context.module.nvm_debug_mode;
}

// ======================================================================== initialisation

bool _KelQorvSetMacTypeFromDevice(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_PCI_DEVICE header{};
    header.VendorID = Adapter->VendorID;
    header.DeviceID = Adapter->DeviceID;
    header.SubsystemVendorID = Adapter->SubsystemVendorID;
    header.SubsystemID = Adapter->SubsystemID;
    header.RevisionID = Adapter->RevisionID;
    Adapter->MacType = _KelQorvGetMacTypeFromPci(&header);
    return Adapter->MacType != 0;
}

void _KelQorvGetMemoryAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, void** Window, uint64_t* Physical)
{
    *Physical = Device != nullptr ? KelGetDeviceBarAddress(Device, 0, 2) : 0;
    if (*Physical != 0 && *Window == nullptr) {
        uint32_t length = QORV_REGISTER_WINDOW_SIZE;
        if (KelMmapAddress(Window, *Physical, &length) == KEL_SUCCESS && *Window != nullptr) {
            // The OS layer refuses registers outside the window it is told of.
            Adapter->RegisterWindowSize = QORV_REGISTER_WINDOW_SIZE;
        } else {
            *Window = nullptr;
        }
    }
    KelDebugPrint(MASK_INIT, "%s: PhysicalAddress=0x%llX (0x%llX), VirtualAddress=0x%p\n", __func__,
                  static_cast<unsigned long long>(*Physical), static_cast<unsigned long long>(*Physical), *Window);
}

void _KelQorvMapMsixBar(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device)
{
    Adapter->SecondWindowPhysical = Device != nullptr ? KelGetDeviceBarAddress(Device, 1, 2) : 0;
    if (Adapter->SecondWindowPhysical == 0 || Adapter->SecondWindow != nullptr) {
        return;
    }
    uint32_t length = KelGetAuxRegisterWindowSize(Adapter);
    if (KelMmapAddress(&Adapter->SecondWindow, Adapter->SecondWindowPhysical, &length) != KEL_SUCCESS) {
        Adapter->SecondWindow = nullptr;
    }
}

KEL_STATUS _KelQorvInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                     uint32_t InitFlags)
{
    KelDebugPrint(MASK_INIT_ENTRY, "Entering %s: PF%d\n", __func__, KelLocationFunction(Location));
    KEL_ADAPTER_STRUCTURE* adapter = Handle != nullptr ? *Handle : nullptr;
    if (!KelIsAdapterHandleValid(adapter)) {
        KelDebugPrint(MASK_INIT, "Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (adapter->DeviceID == DEVICE_VF_LOW_FLAGS) {
        InitFlags &= LOW_FLAGS_MASK;
    }
    adapter->InitFlags = InitFlags;
    if ((InitFlags & QORV_INIT_DO_NOTHING) != 0) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = AllocateContext(adapter);
    if (status == KEL_SUCCESS) {
        status = InitializeSteps(Location, Device, adapter);
    }
    if (status != KEL_SUCCESS) {
        UndoInitialization(adapter);
    }
    return status;
}

KEL_STATUS _KelQorvReleaseAdapter(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_SUCCESS;
    }
    if ((Handle->InitFlags & QORV_INIT_TX_RX) != 0) {
        if (context->hw.is_fpga == 0) {
            if ((Handle->InitFlags & QORV_INIT_LINK_RESET) != 0) {
                KelDebugPrint(MASK_RELEASE, "Resetting link before release\n");
                // Without link capabilities to read the reset advertises everything.
                KEL_LINK_SETTINGS settings{};
                settings.Size = sizeof(settings);
                settings.AutoNegEnabled = 1;
                settings.AutoNegAdvertisedSpeedDuplex = 0x80000000;
                KelResetLink(Handle, &settings, nullptr);
                KelDebugPrint(MASK_RELEASE, "Link reset done.\n");
            }
        }
        KelDebugPrint(MASK_RELEASE, "Stopping adapter\n");
        KelStopAdapter(Handle);
        KelDebugPrint(MASK_RELEASE, "Freeing tx/rx resources\n");
        KelFreeTransmitResources(Handle);
        KelFreeReceiveResources(Handle);
    }
    UndoInitialization(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvDiscoverCapabilities(KEL_ADAPTER_HANDLE Handle, bool Device)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    (Device ? hw.device_caps : hw.function_caps) = qorv_hw_capabilities{};
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint16_t opcode = Device ? qorv_aqc_opc_list_dev_capabilities : qorv_aqc_opc_list_func_capabilities;
    uint32_t size = CAPABILITY_BUFFER_SIZE;
    for (uint32_t attempt = 1;; attempt++) {
        void* buffer = KEL_ALLOCATE(size);
        if (buffer == nullptr) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        uint16_t needed = 0;
        const qorv_status result =
            qorv_aq_discover_capabilities(&hw, buffer, static_cast<uint16_t>(size), &needed, opcode, nullptr);
        KEL_FREE(buffer);
        if (result == QORV_STATUS_SUCCESS) {
            return KEL_SUCCESS;
        }
        if (attempt == 2) {
            return _KelQorvMapAqStatus(QORV_AQ_ROAD::Discovery, result, 0);
        }
        // Asked once more with the room the firmware said it needs.
        size = needed != 0 ? needed : CAPABILITY_BUFFER_SIZE;
    }
}

KEL_STATUS _KelQorvInitializeAqAndCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    if ((Handle->InitFlags & QORV_INIT_SKIP_API_CHECK) != 0) {
        hw.skip_api_check = 1;
    }
    const KEL_STATUS queue = KelInitializeAdminQ(Handle, QORV_AQ_ENTRIES);
    _KelQorvCheckFwApiSupport(Handle);
    if (queue != KEL_SUCCESS) {
        const bool tolerated = queue == KEL_STATUS_QORV_TOOLS_AQ_IN_USE ||
                               _KelQorvNvmModeOf(*context) == QORV_NVM_MODE_BLANK ||
                               (queue == KEL_STATUS_QORV_AQ_API_VERSION && Handle->InitFlags == QORV_INIT_SKIP_API_CHECK) ||
                               (Handle->InitFlags == (QORV_INIT_EEPROM | QORV_INIT_FLASH) &&
                                context->module.nvm_debug_mode == 1);
        return tolerated ? KEL_SUCCESS : queue;
    }
    KEL_STATUS status = DiscoverBoth(Handle, "Device Capability discovery failed\n", "PF Capability discovery failed\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (context->module.aq_running == 0 || _KelQorvIsFirmwareInRecoveryMode(Handle)) {
        return KEL_SUCCESS;
    }
    if (hw.use_tools_aq != 0) {
        // The Tools queue carries every command in this mode, not the EEPROM and NVM ones
        // alone: the diagnostics' VSI, filter and loopback commands need the switch's SEIDs
        // as much as with the admin-queue flag. The alternate RAM is left to its owner.
        QorvToolsAqHold tools(Handle);
        if (tools.Take() != KEL_SUCCESS || _KelQorvGetSwitchConfiguration(Handle) != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "Switch configuration discovery failed\n");
        }
        return KEL_SUCCESS;
    }
    const bool flex10 = IsFlex10Device(Handle->DeviceID);
    if (flex10 && Flex10ConfigurationOpen(hw.device_caps)) {
        status = _KelQorvCloseAltRamConfiguration(Handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (_KelQorvDiscoverCapabilities(Handle, true) != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "Device Capability discovery failed after closing Alt RAM config\n");
            return KEL_STATUS_QORV_NOT_SUPPORTED;
        }
        if ((hw.device_caps.flex10_status & 0x1) != 0) {
            KelDebugPrint(MASK_INIT, "Closing AltRAM configuration failed.\n");
            return KEL_STATUS_QORV_NOT_SUPPORTED;
        }
    }
    if (_KelQorvGetSwitchConfiguration(Handle) == KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    if (flex10) {
        status = _KelQorvCloseAltRamConfiguration(Handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (_KelQorvGetSwitchConfiguration(Handle) == KEL_SUCCESS) {
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_INIT, "Switch configuration discovery failed\n");
    return KEL_STATUS_QORV_NOT_SUPPORTED;
}

KEL_STATUS _KelQorvCloseAltRamConfiguration(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_INIT, "Entering %s.\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    bool resetNeeded = false;
    if (qorv_aq_alternate_write_done(&context->hw, 0, &resetNeeded) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_INIT, "Can't finish AltRAM configuration.\n");
        return KEL_STATUS_QORV_NOT_SUPPORTED;
    }
    if (resetNeeded) {
        KelResetAdapterEx(Handle, GLOBAL_RESET_KIND);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvInitializeBaseDriverMode(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    if (qorv_aq_get_firmware_version(&hw, &hw.aq.fw_maj_ver, &hw.aq.fw_min_ver, &hw.aq.fw_build, &hw.aq.api_maj_ver,
                                     &hw.aq.api_min_ver, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_INIT, "Failed to fetch firmware version in base driver mode\n");
        return KEL_STATUS_QORV_NOT_SUPPORTED;
    }
    qorv_set_hw_flags(&hw);
    if (_KelQorvIsSecureDevice(Handle) || (Handle->InitFlags & QORV_INIT_BASE_DRIVER) != 0) {
        uint32_t value = 0;
        KEL_STATUS status = ReadThroughFirmware(hw, REG_FLASH_STATUS, &value,
                                                "Failed to read flash satus in base driver mode with secure boot\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
        hw.nvm_blank = (value & FLASH_STATUS_NORMAL) == 0 ? 1 : 0;
        status = ReadThroughFirmware(hw, REG_NVM_GENS, &value,
                                     "Failed to read shadow RAM size in base driver mode with secure boot\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
        hw.nvm_timeout = NVM_TIMEOUT_MS;
        context->module.nvm_debug_mode = 0;
        hw.sr_words = static_cast<uint16_t>(QORV_SR_MIN_WORDS << Field(value, QORV_GLNVM_GENS_SR_SIZE_SHIFT,
                                                                       QORV_GLNVM_GENS_SR_SIZE_MASK));
        hw.pf_id = static_cast<uint8_t>(KelLocationFunction(Handle->Location) & 0xF);
        status = ReadThroughFirmware(hw, REG_PORT_NUMBER + 4 * hw.pf_id, &value,
                                     "Failed to read port number in base driver mode with secure boot\n");
        if (status != KEL_SUCCESS) {
            return status;
        }
        hw.port = static_cast<uint8_t>(value & QORV_PFGEN_PORTNUM_MASK);
    }
    return DiscoverBoth(Handle, "Device Capability discovery in base driver mode failed\n",
                        "PF Capability discovery in base driver mode failed\n");
}

KEL_STATUS _KelQorvCheckFwApiSupport(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_INIT, "Entering %s.\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const qorv_adminq_info& aq = context->hw.aq;
    const uint16_t supportedMinor =
        context->hw.mac_type == QORV_MAC_RUNDAL ? SUPPORTED_API_MINOR_RUNDAL : SUPPORTED_API_MINOR_OTHER;
    // The user sees these lines whatever the print mask says.
    const KEL_DEBUG_MASK saved = KelGetDebugMask();
    KelSetDebugMask(saved | KEL_DEBUG_APPLICATION);
    KelApplicationPrint("Detected AQ API version: %d.%d, SW supported version: %d.%d.\n", aq.api_maj_ver,
                        aq.api_min_ver, SUPPORTED_API_MAJOR, supportedMinor);
    KEL_STATUS status = KEL_SUCCESS;
    if (aq.api_maj_ver > SUPPORTED_API_MAJOR) {
        KelApplicationPrint("The application for the device stopped because the NVM image is newer than the "
                            "expected.\nYou must install the most recent version of the network software.\n");
        status = KEL_STATUS_QORV_NVM_NEWER;
    } else if (aq.api_maj_ver == 0) {
        KelApplicationPrint("The application for the device detected an older version of the NVM image than "
                            "expected.\nPlease update the NVM image.\n");
        status = KEL_STATUS_QORV_NVM_OLDER;
    } else if (aq.api_min_ver > supportedMinor) {
        KelApplicationPrint("The application for the device detected a newer version of the NVM image than "
                            "expected.\nPlease install the most recent version of the network software.\n");
        status = KEL_STATUS_QORV_NVM_NEWER_MINOR;
    } else if (aq.api_min_ver < OLDEST_API_MINOR) {
        KelApplicationPrint("The application for the device detected an older version of the NVM image than "
                            "expected.\nPlease update the NVM image.\n");
        status = KEL_STATUS_QORV_NVM_OLDER_MINOR;
    }
    KelSetDebugMask(saved);
    return status;
}

KEL_STATUS _KelQorvInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    if (KelIsAdapterHandleValid(Handle)) {
        Handle->OffloadCapabilities = OFFLOAD_CAPABILITIES;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvInitializeOffloadDefaults(KEL_ADAPTER_HANDLE Handle)
{
    if (KelIsOffloadCapabilitySupported(Handle, OFFLOAD_TEST_SETTING)) {
        KelInitializeDefaultTestSetting(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, OFFLOAD_TIMESYNC)) {
        _KelQorvSetDefaultSdpConfiguration(Handle);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvInitializeTxRxStructures(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    PrepareTxRxEngine(Handle, context->module);
    uint32_t allocation = 0;
    KelReadMacRegister32(Handle, REG_QUEUE_ALLOC, &allocation);
    const bool wanted = (Handle->InitFlags & QORV_INIT_TX_RX) != 0;
    if ((allocation & QORV_ALLOC_VALID) == 0) {
        if (wanted) {
            Handle->InitFlags &= ~QORV_INIT_TX_RX;
            KelDebugPrint(MASK_INIT, "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
        }
        return KEL_SUCCESS;
    }
    if (!wanted) {
        return KEL_SUCCESS;
    }
    qorv_hw& hw = context->hw;
    qorv_module_state& module = context->module;
    KelDebugPrint(MASK_INIT, "Read QORV_PFLAN_QALLOC 0x%x\n", allocation);
    module.queue_base = Field(allocation, 0, 0x7FF);
    const uint32_t last = Field(allocation, 16, 0x7FF);
    if (hw.function_caps.num_tx_qp != 0) {
        module.tx_queue_count = hw.function_caps.num_tx_qp;
        module.rx_queue_count = hw.function_caps.num_rx_qp;
    } else {
        const uint32_t count = last >= module.queue_base ? last - module.queue_base + 1 : 0;
        module.tx_queue_count = count;
        module.rx_queue_count = count;
    }
    KelDebugPrint(MASK_INIT, "Queue Counts: Tx = %d, Rx = %d\n", static_cast<int>(module.tx_queue_count),
                  static_cast<int>(module.rx_queue_count));
    const size_t txBytes = sizeof(qorv_tx_queue_control) * module.tx_queue_count;
    const size_t rxBytes = sizeof(qorv_rx_queue_control) * module.rx_queue_count;
    module.tx_queues = static_cast<qorv_tx_queue_control*>(KEL_ALLOCATE(txBytes != 0 ? txBytes : 1));
    module.rx_queues = static_cast<qorv_rx_queue_control*>(KEL_ALLOCATE(rxBytes != 0 ? rxBytes : 1));
    if (module.tx_queues == nullptr || module.rx_queues == nullptr) {
        FreeQueueControls(module);
        KelDebugPrint(MASK_INIT, "ERROR: allocating memory for Tx/Rx control structures\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(module.tx_queues, 0, txBytes);
    std::memset(module.rx_queues, 0, rxBytes);
    const qorv_filter_control_settings filters{};
    if (qorv_set_filter_control(&hw, &filters) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: setting up filter control\n");
    }
    _KelQorvInitOffloadCapabilities(Handle);
    _KelQorvInitializeOffloadDefaults(Handle);
    _KelQorvSetDefaultLinkSettings(Handle, &Handle->LinkSettings);
    if ((Handle->LinkSettings.AutoNegAdvertisedSpeedDuplex & LINK_20_GIGABIT) != 0) {
        module.twenty_gigabit = 1;
    }
    uint32_t value = 0;
    KelReadMacRegister32(Handle, REG_QUEUE_CONTROL, &value);
    KelWriteMacRegister32(Handle, REG_QUEUE_CONTROL, value & ~QUEUE_CONTROL_BIT);
    KelReadMacRegister32(Handle, REG_INTERRUPT_CONFIG, &value);
    module.pf_queue_index = Field(value, 2, 0x7FF) - KelGetPortNumber(Handle);
    if (Handle->MacType == 0x50003 && (Handle->InitFlags & QORV_INIT_LINK_RESET) != 0 &&
        qorv_aq_stop_lldp(&hw, true, false) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: disable LLDP agent failed\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvTestRegisterAccess(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t value = 0xFFFFFFFF;
    for (uint32_t i = 0; i < REGISTER_TEST_TRIES; i++) {
        KelDelayMilliseconds(i * i * 10);
        const KEL_STATUS status = KelReadMacRegister32(Handle, REG_REGISTER_TEST, &value);
        if (status != KEL_SUCCESS || value != 0xFFFFFFFF) {
            return status;
        }
    }
    KelDebugPrint(MASK_INIT, "Cannot access to registers - the read register value is 0x%X\n", value);
    return KEL_STATUS_CANNOT_ACCESS_REGISTERS;
}

// ======================================================================== external PHY

KEL_STATUS _KelQorvGetExternalPhyType(KEL_ADAPTER_HANDLE Handle, uint32_t* Type)
{
    if (!KelIsAdapterHandleValid(Handle) || Type == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (const PHY_TYPE_ROW& row : EXTERNAL_PHY_TYPES) {
        if (row.DeviceId == Handle->DeviceID) {
            *Type = row.Type;
            return KEL_SUCCESS;
        }
    }
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS _KelQorvFillExternalPhyInfo(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    module.external_phy_valid = 0;
    if (context->hw.function_caps.mdio_port_mode == MDIO_PORT_MODE_I2C) {
        for (uint32_t port = 0; port < 4; port++) {
            uint32_t value = 0;
            KelReadMacRegister32(Handle, REG_MDIO_I2C_PARAMS + 4 * port, &value);
            KelWriteMacRegister32(Handle, REG_MDIO_I2C_PARAMS + 4 * port, value | I2C_READ_TIME);
        }
    }
    uint32_t type = 0;
    if (_KelQorvGetExternalPhyType(Handle, &type) != KEL_SUCCESS) {
        return KEL_INVALID_PARAMETER;
    }
    module.external_phy_type = type;
    module.external_phy_port = static_cast<uint8_t>(KelGetPortNumber(Handle));
    module.external_phy_valid = 1;
    module.external_phy_marker = EXTERNAL_PHY_MARKER;
    return KEL_SUCCESS;
}

// ======================================================================== switch configuration

void _KelQorvFreeSwitchConfiguration(qorv_module_state& Module)
{
    KEL_FREE(Module.switch_config);
    Module.switch_config = nullptr;
    Module.switch_config_size = 0;
}

KEL_STATUS _KelQorvGetSwitchConfiguration(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_hw& hw = context->hw;
    qorv_module_state& module = context->module;
    uint8_t reply[SWITCH_CONFIG_BUFFER_SIZE] = {};
    uint16_t next = 0;
    const qorv_status result = qorv_aq_get_switch_config(&hw, reply, sizeof(reply), &next, nullptr);
    if (result != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_INIT, "%s: get switch config failed %d aq_err=%x\n", __func__, result,
                      hw.aq.asq_last_status);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    module.veb_present = 0;
    uint16_t reported = 0;
    uint16_t total = 0;
    std::memcpy(&reported, reply, sizeof(reported));
    std::memcpy(&total, reply + 2, sizeof(total));
    KelDebugPrint(MASK_INIT, "%s: header: %d reported %d total\n", __func__, reported, total);
    _KelQorvFreeSwitchConfiguration(module);
    // The firmware's count is not trusted beyond the reply.
    const uint32_t elements = std::min<uint32_t>(reported, (sizeof(reply) - SWITCH_HEADER_SIZE) / SWITCH_ELEMENT_SIZE);
    if (elements == 0) {
        return KEL_SUCCESS;
    }
    const uint32_t size = SWITCH_HEADER_SIZE + elements * SWITCH_ELEMENT_SIZE;
    module.switch_config = static_cast<uint8_t*>(KEL_ALLOCATE(size));
    if (module.switch_config == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memcpy(module.switch_config, reply, size);
    module.switch_config_size = size;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t i = 0; i < elements; i++) {
        const uint8_t* element = reply + SWITCH_HEADER_SIZE + i * SWITCH_ELEMENT_SIZE;
        uint16_t seid = 0;
        uint16_t uplink = 0;
        std::memcpy(&seid, element + 2, sizeof(seid));
        std::memcpy(&uplink, element + 4, sizeof(uplink));
        switch (element[0]) {
        case ELEMENT_MAC:
            module.mac_seid = seid;
            break;
        case ELEMENT_PF:
            module.pf_seid = seid;
            module.main_vsi_seid = uplink;
            KelDebugPrint(MASK_INIT, "pf_seid=%d main_vsi_seid=%d\n", seid, uplink);
            break;
        case ELEMENT_VEB:
            module.veb_seid = seid;
            module.veb_uplink_seid = module.pf_seid;
            module.veb_present = 1;
            break;
        case ELEMENT_VSI:
            module.main_vsi_seid = seid;
            module.main_vsi.seid = seid;
            if (qorv_aq_get_vsi_params(&hw, &module.main_vsi, nullptr) != QORV_STATUS_SUCCESS) {
                KelDebugPrint(MASK_INIT, "%s: get switch config failed %d aq_err=%x\n", __func__, result,
                              hw.aq.asq_last_status);
                status = KEL_STATUS_QORV_AQ_FAILED;
            }
            module.vsi_uplink_seid = uplink;
            break;
        default:
            break;
        }
    }
    return status;
}
