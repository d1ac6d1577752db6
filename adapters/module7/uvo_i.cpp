// Initialisation and release of a module-7 adapter: the module context, the register
// path, the hardware layer's bring-up, the recovery screen, the firmware API check and
// the refills of the operations table; and the routines only initialisation uses.
#include "adapters/module7/uvo_i.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "adapters/module7/module7.h"
#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_dcb.h"
#include "adapters/module7/uvo_link.h"
#include "adapters/module7/uvo_topology.h"
#include "adapters/module7/uvo_txrx.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/strings.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_INIT_ENTRY = 0x10200;
constexpr uint32_t MASK_RELEASE = 0x400;
constexpr uint32_t MASK_TOOLS_DECISION = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_PARAMETERS = 0x18;

constexpr uint32_t REGISTER_WINDOW_SIZE = 0x800000;
constexpr uint32_t OFFLOAD_CAPABILITIES = 0x0BF33FFF;
constexpr uint32_t REG_PF_FUNCTION = 0x9E880;
constexpr uint32_t REG_NVM_MODE = 0x75750;
constexpr uint32_t REG_SWITCH_REVISION = 0x9E9AC;
constexpr uint32_t REG_QUEUE_REGION = 0x455280;
constexpr uint32_t REG_QUEUE_REGION_BASE = 0x480000;
constexpr uint32_t REG_TX_QALLOC = 0x1D2580;
constexpr uint32_t REG_RX_QALLOC = 0x1D2500;

constexpr uint16_t QUEUE_ENTRIES = 32;
constexpr uint16_t QUEUE_BUFFER_SIZE = 4096;

constexpr uint8_t PHY_PART_CALVUNO = 0x31;
constexpr uint8_t PHY_PART_UMROSEL = 0x32;
constexpr uint8_t PHY_DISCOVERY_NODE = 0x20;  // node type 0, context 2: the port's PHY

UVO_REGISTER_READ TestRegisterRead = nullptr;
UVO_REGISTER_WRITE TestRegisterWrite = nullptr;

// Device IDs whose Tools queue lies in the register mailbox.
struct DEVICE_RANGE {
    uint16_t First;
    uint16_t Last;
    const char* Message;
};
constexpr DEVICE_RANGE CSR_DEVICES[] = {
    {0x124C, 0x124F, "Blendor platform - ToolsQ in CSRs supported.\n"},
    {0x188A, 0x188F, "Blendor platform - ToolsQ in CSRs supported.\n"},
    {0x151D, 0x151D, "Blendor platform - ToolsQ in CSRs supported.\n"},
    {0x579C, 0x579F, "Bolvari platform - ToolsQ in CSRs supported.\n"},
    {0x12D1, 0x12D3, "Alnebro adapter - ToolsQ in CSRs supported.\n"},
    {0x12D5, 0x12D5, "Alnebro adapter - ToolsQ in CSRs supported.\n"},
    {0x12D8, 0x12D8, "Alnebro adapter - ToolsQ in CSRs supported.\n"},
    {0x12DA, 0x12DA, "Alnebro adapter - ToolsQ in CSRs supported.\n"},
    {0x12DC, 0x12DE, "Alnebro adapter - ToolsQ in CSRs supported.\n"},
    {0x18E4, 0x18E4, "Alnebro adapter - ToolsQ in CSRs supported.\n"},
};

void UnmapWindows(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter->RegisterWindow != nullptr) {
        KelUnmapAddress(Adapter->RegisterWindow, Adapter->RegisterWindowPhysical, REGISTER_WINDOW_SIZE);
        Adapter->RegisterWindow = nullptr;
        Adapter->RegisterWindowSize = 0;
    }
    if (Adapter->FlashInfo.MappedAddress != nullptr) {
        KelUnmapAddress(Adapter->FlashInfo.MappedAddress, Adapter->FlashInfo.PhysicalAddress,
                        Adapter->FlashInfo.FlashSize);
        Adapter->FlashInfo.MappedAddress = nullptr;
    }
}

// Undoes initialisation: whatever the hardware layer built, the mappings, the context.
void FreeContext(KEL_ADAPTER_STRUCTURE* Adapter, bool HardwareUp)
{
    auto* context = static_cast<uvo_module_context*>(Adapter->ModuleContext);
    if (context == nullptr) {
        return;
    }
    if (HardwareUp) {
        uvo_deinit_hw(&context->hw);
    }
    UnmapWindows(Adapter);
    _KelUvoFreeQueueControls(context->module.txrx);
    KEL_FREE(context);
    Adapter->ModuleContext = nullptr;
}

// Steps of initialisation after the hardware layer is up; any failure is returned.
KEL_STATUS ScreenRecovery(uvo_module_state& Module, bool Recovery, uint32_t InitFlags)
{
    if (!Recovery) {
        return KEL_SUCCESS;
    }
    if (Module.pf_context != 0) {
        KelDebugPrint(MASK_INIT, "Device is in recovery mode and PF context is not equal to zero.\n");
        return KEL_STATUS_UVO_RECOVERY_PF_CONTEXT;
    }
    if ((InitFlags & UVO_INIT_TX_RX) != 0) {
        KelDebugPrint(MASK_INIT, "Device is in recovery mode.\n");
        return KEL_STATUS_UVO_RECOVERY_MODE;
    }
    return KEL_SUCCESS;
}

// The external PHY: the first of the known node part numbers the netlist lists for the
// PF's port; a failure other than "not found" ends the search.
KEL_STATUS DiscoverPhy(KEL_ADAPTER_HANDLE Handle, uvo_module_state& Module)
{
    Module.phy_node_part_number = 0;
    for (uint8_t part : {PHY_PART_CALVUNO, PHY_PART_UMROSEL}) {
        const KEL_STATUS status = _KelUvoDiscoverPhyHandle(Handle, part, PHY_DISCOVERY_NODE, false);
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "PHY Handle discovered for Node Type Number %x.\n", part);
            return KEL_SUCCESS;
        }
        if (status != KEL_STATUS_UVO_TOPOLOGY_NOT_FOUND) {
            KelDebugPrint(MASK_INIT, "Error during looking for a link topology for Node Part Number %x.\n", part);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS InitializeSteps(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_STRUCTURE* adapter,
                           uint32_t InitFlags, bool* HardwareUp)
{
    auto* context = static_cast<uvo_module_context*>(adapter->ModuleContext);
    uvo_hw& hw = context->hw;
    uvo_module_state& module = context->module;
    KEL_ADAPTER_HANDLE handle = adapter;

    if ((InitFlags & UVO_INIT_PCI_COMMAND) != 0) {
        KelEnablePciCommandRegister(&Location, true);
    }
    // Either NVM bit asks for both, and every later step reads the widened flags: with the
    // Shadow RAM bit alone the flash would otherwise never be sized, identified or mapped.
    if ((InitFlags & (UVO_INIT_EEPROM | UVO_INIT_FLASH)) != 0) {
        InitFlags |= UVO_INIT_EEPROM | UVO_INIT_FLASH;
        adapter->InitFlags = InitFlags;
    }
    if (!_KelUvoSetMacTypeCode(adapter)) {
        KelDebugPrint(MASK_INIT, "Mac not supported\n");
        return KEL_STATUS_UVO_NOT_SUPPORTED;
    }
    if (adapter->MacType == 0x70001) {
        adapter->HardwareInitialized = 1;
    }

    module.regs_mapped_directly = 0;
    if ((InitFlags & UVO_INIT_BASE_DRIVER) != 0) {
        if (adapter->DriverlessInitialized == 0) {
            KelDebugPrint(MASK_INIT, "ERROR: Base driver mode was forced when base driver is not loaded.\n");
            return KEL_STATUS_CONNECTION_FAILED;
        }
    } else if (!((InitFlags & UVO_INIT_EXCLUSIVE_NATIVE) != 0 && adapter->ExclusiveResources != 0 &&
                 KelIsDriverlessMode())) {
        module.regs_mapped_directly = 1;
        _KelUvoGetMemoryAddress(adapter, Device, &adapter->RegisterWindow, &adapter->RegisterWindowPhysical);
        if (adapter->RegisterWindowPhysical == 0) {
            KelDebugPrint(MASK_INIT, "ERROR: No PCIe resources assigned\n");
            return KEL_STATUS_UVO_NOT_SUPPORTED;
        }
    }

    _KelUvoInitOffloadCapabilities(handle);
    _KelUvoFillAdapterOperations(handle, InitFlags);
    if (_KelUvoReadDebugFlashInfo(handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: Failed to read NVM information.");
        return KEL_STATUS_UVO_NOT_SUPPORTED;
    }

    KelDebugPrint(MASK_INIT, "Hardware physical address: 0x%08x'%08x\n",
                  static_cast<uint32_t>(adapter->RegisterWindowPhysical >> 32),
                  static_cast<uint32_t>(adapter->RegisterWindowPhysical));
    hw.back = handle;
    hw.vendor_id = adapter->VendorID;
    hw.device_id = adapter->DeviceID;
    hw.subsystem_vendor_id = adapter->SubsystemVendorID;
    hw.subsystem_device_id = adapter->SubsystemID;
    hw.revision_id = adapter->RevisionID;
    hw.pf_id = KelLocationFunction(Location);
    if (uvo_set_mac_type(&hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: Set MAC Type failed.\n");
        return KEL_STATUS_UVO_NOT_SUPPORTED;
    }

    std::memset(module.cq_running, 0, sizeof(module.cq_running));
    for (uvo_ctl_q_info* queue : {&hw.adminq, &hw.sbq, &hw.mailboxq, &hw.qtd_fwq, &hw.qsk_fwq, &hw.qsk_sbq,
                                  &hw.ipsec_sbq}) {
        queue->send_entries = QUEUE_ENTRIES;
        queue->recv_entries = QUEUE_ENTRIES;
        queue->send_buf_size = QUEUE_BUFFER_SIZE;
        queue->recv_buf_size = QUEUE_BUFFER_SIZE;
    }
    module.txrx.cq_initialized = 0;
    module.txrx.cq_memory = nullptr;
    module.txrx.cq_physical = 0;
    module.txrx.cq_entries = 0;

    if (hw.switch_mode != 0 || hw.qvlo_mode != 0) {
        KelDebugPrint(MASK_INIT, "Disabling Tx/Rx init flag for Qvlo and switch mode\n");
        adapter->InitFlags &= ~UVO_INIT_TX_RX;
    }
    if ((adapter->InitFlags & UVO_INIT_MINIMAL) != 0) {
        module.minimal_init = 1;
        hw.skip_reset = 1;
        hw.pipe.ctrlq_bypass = 1;  // package commands then mark their buffers themselves
    }
    if ((adapter->InitFlags & UVO_INIT_TX_RX) != 0 && module.blank_flash == 0) {
        module.txrx_requested = 1;
        hw.full_init = 1;  // the scheduler tree the LAN queues hang from
    } else {
        module.txrx_requested = 0;
        hw.skip_reset = 1;
    }
    if ((adapter->InitFlags & (UVO_INIT_EEPROM | UVO_INIT_FLASH)) != 0 &&
        (adapter->InitFlags & UVO_INIT_KEEP_PF_AQ) == 0) {
        KelDebugPrint(MASK_INIT, "Switch to Tools AQ for EEPROM/NVM access\n");
        hw.tools_aq = 1;
        hw.skip_reset = 1;
        hw.tools_q_in_csr = _KelUvoIsToolsQInCsrs(handle) ? 1 : 0;
    }

    const bool recovery = _KelUvoIsInRecoveryMode(handle);
    if (recovery) {
        hw.recovery_mode = 1;
    }

    if (adapter->InitFlags == 0 || module.blank_flash != 0) {
        uint32_t value = 0;
        _KelUvoReadRegister(handle, REG_PF_FUNCTION, &value);
        module.pf_context = static_cast<uint8_t>(value & 0x7);
    } else {
        // The Tools queue taken during the hardware set-up sends this context to the firmware,
        // which answers for that PF from then on: it must be this function's before the set-up.
        module.pf_context = hw.pf_id & 0x7;
        const int result = uvo_init_hw(&hw);
        module.pf_context = hw.pf_id & 0x7;  // as the set-up found it
        if (result != UVO_SUCCESS) {
            KelDebugPrint(MASK_INIT, "SharedStatus: %d\n", result);
            const KEL_STATUS screened = ScreenRecovery(module, recovery, InitFlags);
            if (screened != KEL_SUCCESS) {
                return screened;
            }
            KelDebugPrint(MASK_INIT, "Device not supported by SharedCode.\n");
            return KEL_STATUS_UVO_NOT_SUPPORTED;
        }
        *HardwareUp = true;
        module.hw_up = 1;
        module.cq_running[0] = 1;
        module.aq_initialized_once = 1;
        module.cq_running[1] = uvo_is_sbq_supported(&hw) ? 1 : 0;
        // A device in recovery that cannot be used is refused before the firmware is
        // asked anything on its behalf (its Tools queue would refuse a PF context too).
        KEL_STATUS status = ScreenRecovery(module, recovery, InitFlags);
        if (status != KEL_SUCCESS) {
            return status;
        }
        status = _KelUvoCheckFwApiSupport(handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "Cannot check FW API version: %d\n", static_cast<int>(status));
            return KEL_STATUS_UVO_NOT_SUPPORTED;
        }
        _KelUvoReleaseToolsAq(handle);
    }
    KEL_STATUS status = ScreenRecovery(module, recovery, InitFlags);
    if (status != KEL_SUCCESS) {
        return status;
    }

    uint32_t nvmMode = 0;
    _KelUvoReadRegister(handle, REG_NVM_MODE, &nvmMode);
    module.nvm_mode_bit = nvmMode & 0x1;
    module.stored_nvm_mode = module.nvm_mode_bit;

    KEL_STATUS phyStatus = KEL_SUCCESS;
    if ((InitFlags & UVO_INIT_FLASH) != 0) {
        _KelUvoStoreFlashAddress(handle);
        phyStatus = _KelUvoMapAndIdFlash(handle);
    }

    if (module.cq_running[0] != 0) {
        KelDebugPrint(MASK_INIT, KelIsPhyIdNvmSupported(handle) ? "Id Eeprom supported!\n" : "Id Eeprom not supported!\n");
        if (module.minimal_init == 0) {
            DiscoverPhy(handle, module);
        }
        _KelUvoFillAdapterOperations(handle, InitFlags);
        if (module.minimal_init == 0) {
            if (module.phy_node_part_number == PHY_PART_UMROSEL) {
                KelDebugPrint(MASK_INIT, "Node Part Number %x - Umrosel detected", module.phy_node_part_number);
            } else if (module.phy_node_part_number == PHY_PART_CALVUNO) {
                KelDebugPrint(MASK_INIT, "Node Part Number %x - Calvuno detected", module.phy_node_part_number);
            }
            if (phyStatus != KEL_SUCCESS) {
                KelDebugPrint(MASK_INIT, "Error during discovering PHY NVM handle \n");
            }
        }
    }

    _KelUvoSetInternalFlags(handle);
    _KelUvoFillAdapterOperations(handle, InitFlags);

    if (module.minimal_init == 0 && module.txrx_requested != 0) {
        status = _KelUvoInitializeAdapterTxRx(handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_INIT, "ERROR: Failed to initialized Tx/Rx structures.\n");
            return status;
        }
        KelDebugPrint(MASK_INIT, "SWT: Initialized Tx/Rx structures.\n");
    } else if (module.minimal_init == 0) {
        _KelUvoGetMaxPacketSize(handle, nullptr);
    }
    return KEL_SUCCESS;
}

}  // namespace

void _KelUvoSetRegisterPathForTesting(UVO_REGISTER_READ Read, UVO_REGISTER_WRITE Write)
{
    TestRegisterRead = Read;
    TestRegisterWrite = Write;
}

UVO_REGISTER_READ _KelUvoNativeRegisterRead() { return TestRegisterRead; }
UVO_REGISTER_WRITE _KelUvoNativeRegisterWrite() { return TestRegisterWrite; }

uvo_module_context* _KelUvoGetContext(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return nullptr;
    }
    return static_cast<uvo_module_context*>(Handle->ModuleContext);
}

uvo_module_context* _KelUvoContextOf(uvo_hw* Hw) { return Hw == nullptr ? nullptr : _KelUvoGetContext(Hw->back); }

uint32_t _KelUvoNvmModeOf(const uvo_module_state& Module)
{
    if (Module.global_blank_flash != 0) {
        return 5;
    }
    if (Module.blank_flash != 0) {
        return 4;
    }
    return Module.stored_nvm_mode;
}

KEL_STATUS _KelUvoReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return KelReadMacRegister32(Handle, Offset, Value);
}

KEL_STATUS _KelUvoWriteRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, Offset, Value);
}

bool _KelUvoSetMacTypeCode(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_PCI_DEVICE ids{};
    ids.VendorID = Adapter->VendorID;
    ids.DeviceID = Adapter->DeviceID;
    ids.SubsystemVendorID = Adapter->SubsystemVendorID;
    ids.SubsystemID = Adapter->SubsystemID;
    ids.RevisionID = Adapter->RevisionID;
    Adapter->MacType = _KelUvoGetMacTypeFromPci(&ids);
    return Adapter->MacType != 0;
}

void _KelUvoGetMemoryAddress(KEL_ADAPTER_STRUCTURE* Adapter, KEL_DEVICE* Device, void** Window, uint64_t* Physical)
{
    if (Adapter == nullptr || Device == nullptr || Window == nullptr || Physical == nullptr) {
        KelDebugPrint(MASK_INIT, "%s Error - Invalid parameter\n", __func__);
        return;
    }
    *Physical = KelGetDeviceBarAddress(Device, 0, 2);
    if (*Physical != 0 && *Window == nullptr) {
        uint32_t length = REGISTER_WINDOW_SIZE;
        if (KelMmapAddress(Window, *Physical, &length) == KEL_SUCCESS && *Window != nullptr) {
            // The register functions refuse offsets past the window they are told of.
            Adapter->RegisterWindowSize = length;
        } else {
            *Window = nullptr;
        }
    }
    KelDebugPrint(MASK_INIT, "PhysicalAddress=%llx (0x%llx), VirtualAddress=0x%p\n",
                  static_cast<unsigned long long>(*Physical), static_cast<unsigned long long>(*Physical), *Window);
}

KEL_STATUS _KelUvoInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    if (KelIsAdapterHandleValid(Handle)) {
        Handle->OffloadCapabilities = OFFLOAD_CAPABILITIES;
    }
    return KEL_SUCCESS;
}

bool _KelUvoIsToolsQInCsrs(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return false;
    }
    if (Handle->DriverlessInitialized == 1 && Handle->NativeRegisterAccess == 1) {
        KelDebugPrint(MASK_TOOLS_DECISION, "Base driver is used - ToolsQ in CSRs supported.\n");
        return true;
    }
    for (const DEVICE_RANGE& range : CSR_DEVICES) {
        if (Handle->DeviceID >= range.First && Handle->DeviceID <= range.Last) {
            KelDebugPrint(MASK_TOOLS_DECISION, "%s", range.Message);
            return true;
        }
    }
    uvo_hw& hw = context->hw;
    uint32_t revision = Handle->RevisionID;
    if (Handle->HardwareInitialized != 0 && hw.switch_mode != 0 && hw.qvlo_mode == 0) {
        if (_KelUvoReadRegister(Handle, REG_SWITCH_REVISION, &revision) != KEL_SUCCESS) {
            return false;
        }
    }
    if (revision == 0) {
        return false;
    }
    KelDebugPrint(MASK_INIT, "Revision ID is more or equal to 1, Tools Queue in CSR \n");
    hw.revision_id = static_cast<uint8_t>(revision);
    return true;
}

KEL_STATUS _KelUvoGetFirmwareVersionString(KEL_ADAPTER_HANDLE Handle, char* Text)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelUvoAcquireToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_hw& hw = context->hw;
    uint32_t nvmMode = 0;
    _KelUvoReadRegister(Handle, REG_NVM_MODE, &nvmMode);
    if (uvo_aq_get_fw_ver(&hw, nullptr) != UVO_SUCCESS) {
        Text[0] = '\0';
        KelDebugPrint(MASK_INIT, "Failed to fetch firmware version\n");
        status = KEL_STATUS_UVO_AQ_FAILED;
    } else {
        snprintf(Text, UVO_FW_VERSION_TEXT_SIZE, "FW:%d.%d API:%d.%d.%d %s", hw.fw_maj_ver, hw.fw_min_ver,
                 hw.api_maj_ver, hw.api_min_ver, hw.api_patch, (nvmMode & 0x1) != 0 ? "DBG" : "");
        KelDebugPrint(MASK_INIT, "%s\n", Text);
    }
    _KelUvoReleaseToolsAq(Handle);
    return status;
}

KEL_STATUS _KelUvoCheckFwApiSupport(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* text = static_cast<char*>(KEL_ALLOCATE(UVO_FW_VERSION_TEXT_SIZE));
    if (text == nullptr) {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Could not allocate memory for the buffer.");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    KEL_STATUS status = _KelUvoGetFirmwareVersionString(Handle, text);
    if (status != KEL_SUCCESS) {
        KelApplicationPrint("Could not get FW version.");
    } else {
        const uvo_hw& hw = context->hw;
        const int supportedMinor = hw.mac_type == UVO_MAC_SARTOK ? 7 : 5;
        KelApplicationPrint("Detected AQ API version: %d.%d, SW supported version: %d.%d.\n", hw.api_maj_ver,
                            hw.api_min_ver, 1, supportedMinor);
        if (hw.api_maj_ver > 1) {
            KelApplicationPrint("The application for the device stopped because the NVM image is newer than the "
                                "expected.\nYou must install the most recent version of the network software.\n");
            status = KEL_STATUS_UVO_NEWER_NVM;
        }
    }
    KEL_FREE(text);
    return status;
}

void _KelUvoSetInternalFlags(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return;
    }
    const uvo_hw& hw = context->hw;
    uvo_module_state& module = context->module;
    module.old_fw_i2c = 0;
    KelDebugPrint(MASK_INIT, "%s: MacType %lX FW %d.%d.%d\n", __func__, static_cast<unsigned long>(Handle->MacType),
                  hw.fw_maj_ver, hw.fw_min_ver, hw.fw_patch);
    if (hw.fw_maj_ver != 1) {
        return;
    }
    if (Handle->MacType == 0x70001 && hw.fw_min_ver <= 16) {
        module.old_fw_i2c = 1;
    } else if (Handle->MacType == 0x70002 &&
               (hw.fw_min_ver <= 14 || (hw.fw_min_ver == 15 && hw.fw_build <= 1))) {
        module.old_fw_i2c = 1;
    }
}

KEL_STATUS _KelUvoInitializeAdapterTxRx(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_txrx_state& engine = context->module.txrx;
    _KelUvoGetMaxPacketSize(Handle, nullptr);
    if ((Handle->InitFlags & UVO_INIT_TX_RX) == 0) {
        return KEL_SUCCESS;
    }
    uint32_t region = 0;
    uint32_t txAlloc = 0;
    uint32_t rxAlloc = 0;
    bool allocated = _KelUvoReadRegister(Handle, REG_QUEUE_REGION, &region) == KEL_SUCCESS && (region & (1u << 31)) != 0;
    if (allocated) {
        const uint32_t first = region & 0x7FF;
        const uint32_t last = (region >> 16) & 0x7FF;
        for (uint32_t i = 0; first <= last && i < last - first + 1; i++) {
            _KelUvoWriteRegister(Handle, REG_QUEUE_REGION_BASE + 4 * i, 0x100);
        }
        const KEL_STATUS status = _KelUvoSetPxeMode(Handle, false);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_PARAMETERS, "Cannot set PXE mode\n");
            return status;
        }
        allocated = _KelUvoReadRegister(Handle, REG_TX_QALLOC, &txAlloc) == KEL_SUCCESS &&
                    _KelUvoReadRegister(Handle, REG_RX_QALLOC, &rxAlloc) == KEL_SUCCESS &&
                    (txAlloc & (1u << 31)) != 0 && (rxAlloc & (1u << 31)) != 0;
    }
    if (!allocated) {
        Handle->InitFlags &= ~UVO_INIT_TX_RX;
        KelDebugPrint(MASK_INIT, "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
        return KEL_STATUS_UVO_NO_QUEUES;
    }
    KelDebugPrint(MASK_INIT, "Read PFLAN_TX_QALLOC 0x%x\n", txAlloc);
    KelDebugPrint(MASK_INIT, "Read PFLAN_RX_QALLOC 0x%x\n", rxAlloc);
    engine.first_tx_queue = txAlloc & 0x3FFF;
    engine.first_rx_queue = rxAlloc & 0x7FF;
    if (context->hw.func_caps.common_cap.num_txq != 0) {
        engine.tx_queue_count = 1;
        engine.rx_queue_count = 1;
    } else {
        const uint32_t lastTx = (txAlloc >> 16) & 0x3FFF;
        const uint32_t lastRx = (rxAlloc >> 16) & 0x7FF;
        engine.tx_queue_count = lastTx >= engine.first_tx_queue ? lastTx - engine.first_tx_queue + 1 : 0;
        engine.rx_queue_count = lastRx >= engine.first_rx_queue ? lastRx - engine.first_rx_queue + 1 : 0;
    }
    KelDebugPrint(MASK_INIT, "Queue Counts: Tx = %d, Rx = %d\n", static_cast<int>(engine.tx_queue_count),
                  static_cast<int>(engine.rx_queue_count));
    if (_KelUvoAllocateQueueControls(engine) != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: allocating memory for Tx/Rx control structures\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    _KelUvoSetDefaultLinkSettings(Handle, &Handle->LinkSettings);
    if (uvo_aq_stop_lldp(&context->hw, false, false, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: disable LLDP agent failed\n");
    }
    if (uvo_aq_set_event_mask(&context->hw, 0, 0, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_INIT, "Cannot clear Link Status Event masks.\n");
    }
    const KEL_STATUS status = KelStartAdapter(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "ERROR: Starting adapter failed\n");
        // What the start took before it failed (pool, rings, the VSI's set-up) goes back too.
        KelFreeTransmitResources(Handle);
        KelFreeReceiveResources(Handle);
        _KelUvoCleanupVsi(Handle);
        _KelUvoFreeQueueControls(engine);
    }
    return status;
}

KEL_STATUS _KelUvoInitializeAdapter(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                    uint32_t InitFlags)
{
    if (Device == nullptr || Handle == nullptr) {
        KelDebugPrint(MASK_INIT, "%s Error: Invalid parameters.\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_INIT_ENTRY, "Entering %s: PF%d\n", __func__, KelLocationFunction(Location));
    if ((InitFlags & (UVO_INIT_SKIP_A | UVO_INIT_SKIP_B)) != 0) {
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_INIT, "FPGA support defined!\n");
    KEL_ADAPTER_STRUCTURE* adapter = *Handle;
    if (!KelIsAdapterHandleValid(adapter)) {
        KelDebugPrint(MASK_INIT, "Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    auto* context = static_cast<uvo_module_context*>(KEL_ALLOCATE(sizeof(uvo_module_context)));
    if (context == nullptr) {
        KelDebugPrint(MASK_INIT, "Failed to allocate adapter interface\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    std::memset(context, 0, sizeof(*context));
    context->hw.back = adapter;
    context->hw.module_ops = &UVO_MODULE_OPS;
    context->hw.debug_mask = ~0ull;
    adapter->ModuleContext = context;

    bool hardwareUp = false;
    const KEL_STATUS status = InitializeSteps(Location, Device, adapter, InitFlags, &hardwareUp);
    if (status != KEL_SUCCESS) {
        FreeContext(adapter, hardwareUp);
    }
    return status;
}

KEL_STATUS _KelUvoReleaseAdapter(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_SUCCESS;
    }
    uvo_module_state& module = context->module;
    const bool recovery = _KelUvoIsInRecoveryMode(Handle);
    (void)recovery;
    if (KelStopAdapter(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RELEASE, "Stopping adapter failed\n");
    }
    if (!KelIsDriverlessMode() && (Handle->InitFlags & UVO_INIT_TX_RX) != 0) {
        KEL_LINK_SETTINGS settings{};
        settings.Size = 0;
        settings.AutoNegEnabled = 1;
        settings.AutoNegAdvertisedSpeedDuplex = 0x80000000;
        settings.AutoNegAdvertisedFlowControl = 3;
        settings.ForcedSpeedDuplex = 0x80000000;
        settings.LinkOption = 1;
        settings.LinkOptionValue1 = 5;
        settings.LinkOptionValue2 = 1;
        if (KelResetLink(Handle, &settings, nullptr) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RELEASE, "Link reset on release failed \n");
        }
    }
    // The completion queue goes back in every queue mode: only Tx/Rx work makes one, and
    // its DMA memory and registers must not outlive the adapter.
    const KEL_STATUS released = _KelUvoReleaseCompletionQueue(Handle);
    if (released != KEL_SUCCESS) {
        KelDebugPrint(MASK_RELEASE, "Error during release of completion queue: %s\n",
                      KelGetStatusDescription(released));
    }
    // A hold still outstanding would keep other agents off the Tools queue until its stamp
    // went stale; it goes back with the adapter.
    while (module.tools_q_holds > 0) {
        const int32_t holds = module.tools_q_holds;
        if (_KelUvoReleaseToolsAq(Handle) != KEL_SUCCESS || module.tools_q_holds >= holds) {
            break;
        }
    }
    if (module.cq_running[0] != 0) {
        KelDebugPrint(MASK_RELEASE, "Shutting down AQ\n");
        KelShutdownAdminQ(Handle);
    }
    // Everything the hardware layer built (switch, scheduler and pipeline tables, port
    // information, control queues) goes back whichever queue mode the adapter ran in.
    const bool hardwareUp = module.hw_up != 0;
    KelDebugPrint(MASK_RELEASE, "Unmapping register set\n");
    KelDebugPrint(MASK_RELEASE, "Unmapping flash BAR\n");
    KelDebugPrint(MASK_RELEASE, "Freeing Adapter Interface\n");
    FreeContext(Handle, hardwareUp);
    return KEL_SUCCESS;
}
