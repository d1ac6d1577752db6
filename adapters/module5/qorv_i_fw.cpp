// Module 5's firmware services: the version text and number (from the flash or an NVM
// image), firmware status and recovery mode, lockdown, the update-flow bracket with its
// reference count, the debug dump's clusters and steps, the alternate RAM, the
// part-number string and the overheating check the family does not offer.
#include <cstdio>
#include <cstring>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_FW = 0x200;
constexpr uint32_t MASK_UPDATE = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_UPDATE_FAILURE = KEL_DEBUG_EEPROM_ACCESS;
constexpr uint32_t MASK_ALT_RAM = KEL_DEBUG_DIAG_FAILURES;

constexpr uint32_t REG_NVM_DEBUG = 0x78E8C;
constexpr uint32_t REG_FIRMWARE_STATE = 0x83048;
constexpr uint32_t FIRMWARE_STATE_SHIFT = 16;
constexpr uint32_t FW_VERSION_OFFSET = 968;  // bytes into the EMP image
constexpr uint16_t AQ_RC_LOCKDOWN = 10;
constexpr uint32_t ALT_RAM_DWORDS = 2048;
constexpr uint32_t NO_SECOND_ADDRESS = 0xFFFFFFFF;
constexpr uint32_t LOCKDOWN_STATUS_API = 0x1000B;  // above this the status is asked again
constexpr uint64_t MAC_RUNDAL = 0x50001;

// Recovery modes by firmware state byte.
struct RECOVERY_ROW {
    uint8_t State;
    uint32_t Mode;
};
constexpr RECOVERY_ROW RECOVERY_STATES[] = {{11, 1}, {48, 1}, {12, 2}, {49, 2}, {50, 3}, {51, 4}};

// Debug-dump clusters: types up to AVAILABLE_LAST map to the cluster of the same number,
// the rest up to VALID_LAST exist but cannot be dumped.
constexpr uint32_t CLUSTER_AVAILABLE_LAST = 10;
constexpr uint32_t CLUSTER_VALID_LAST = 17;
constexpr uint8_t DUMP_LAST_TABLE = 0xFF;
constexpr uint32_t DUMP_TABLE_DONE = 0xFFFFFFFF;

uint32_t SwapHalves(uint32_t Value) { return Value << 16 | Value >> 16; }

KEL_STATUS ClusterRange(uint32_t Type)
{
    if (Type > CLUSTER_VALID_LAST) {
        KelDebugPrint(MASK_UPDATE, "Error: Cluster parameter value out of range\n");
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

}  // namespace

// ======================================================================== version

KEL_STATUS _KelQorvGetFirmwareVersionString(KEL_ADAPTER_HANDLE Handle, char* Text)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t debug = 0;
    KelReadMacRegister32(Handle, REG_NVM_DEBUG, &debug);
    qorv_adminq_info& aq = context->hw.aq;
    if (qorv_aq_get_firmware_version(&context->hw, &aq.fw_maj_ver, &aq.fw_min_ver, &aq.fw_build, &aq.api_maj_ver,
                                     &aq.api_min_ver, nullptr) != QORV_STATUS_SUCCESS) {
        Text[0] = '\0';
        KelDebugPrint(MASK_FW, "Failed to fetch firmware version\n");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    std::snprintf(Text, QORV_FW_VERSION_TEXT_SIZE, "FW:%d.%d API:%d.%d %s", aq.fw_maj_ver, aq.fw_min_ver,
                  aq.api_maj_ver, aq.api_min_ver, (debug & 0x1) != 0 ? "DBG" : "");
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFwVersion(KEL_ADAPTER_HANDLE Handle, uint32_t* Version)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint8_t flat = 0;
    _KelQorvIsFlatNvm(Handle, &flat, nullptr, 0);
    if (flat != 0) {
        *Version = uint32_t{context->hw.aq.fw_maj_ver} << 16 | context->hw.aq.fw_min_ver;
    } else {
        uint32_t raw = 0;
        const KEL_STATUS status = KelReadFlashModule(Handle, QORV_MODULE_EMP_IMAGE, FW_VERSION_OFFSET,
                                                     reinterpret_cast<uint8_t*>(&raw), sizeof(raw));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_UPDATE, "Can't read flash module.\n");
            return status;
        }
        *Version = SwapHalves(raw);
    }
    KelDebugPrint(MASK_UPDATE, "FW version from flash: 0x%X.\n", *Version);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFwVersionFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                         uint32_t* Version)
{
    if (Image == nullptr || Version == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    void* module = nullptr;
    uint32_t length = 0;
    const KEL_STATUS status =
        KelGetModuleFromComboImage(Handle, QORV_MODULE_EMP_IMAGE, const_cast<uint8_t*>(Image), Size, &module, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The version dword must lie inside the module the image holds.
    if (module == nullptr || length < FW_VERSION_OFFSET + sizeof(uint32_t)) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    uint32_t raw = 0;
    std::memcpy(&raw, static_cast<const uint8_t*>(module) + FW_VERSION_OFFSET, sizeof(raw));
    *Version = SwapHalves(raw);
    return KEL_SUCCESS;
}

// ======================================================================== status, recovery

KEL_STATUS _KelQorvGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Status)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->module.aq_running != 0 && context->module.aq_initialized_once != 0) {
        *Status = 0;
    } else if (KelIsDriverlessMode()) {
        uint16_t word = 0;
        *Status = KelReadEeprom16(Handle, 0, &word) == KEL_SUCCESS ? 0 : 1;
    } else {
        *Status = 1;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFirmwareRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t value = 0;
    const KEL_STATUS status = _KelQorvIsSecureDevice(Handle)
                                  ? _KelQorvReadRegisterThroughFirmware(context->hw, REG_FIRMWARE_STATE, &value)
                                  : KelReadMacRegister32(Handle, REG_FIRMWARE_STATE, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const auto state = static_cast<uint8_t>(value >> FIRMWARE_STATE_SHIFT);
    *Mode = 0;
    for (const RECOVERY_ROW& row : RECOVERY_STATES) {
        if (row.State == state) {
            *Mode = row.Mode;
        }
    }
    return KEL_SUCCESS;
}

bool _KelQorvIsFirmwareInRecoveryMode(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t mode = 0;
    return _KelQorvGetFirmwareRecoveryMode(Handle, &mode) == KEL_SUCCESS && mode != 0;
}

// ======================================================================== lockdown, update flow

KEL_STATUS _KelQorvGetFwLockdownSupport(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    *Supported = context->hw.device_caps.fw_lockdown_support != 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetFwLockdownStatus(KEL_ADAPTER_HANDLE Handle, bool* Locked)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const qorv_adminq_info& aq = context->hw.aq;
    if (Handle->MacType == MAC_RUNDAL && (uint32_t{aq.api_maj_ver} << 16 | aq.api_min_ver) > LOCKDOWN_STATUS_API) {
        const KEL_STATUS status = _KelQorvDiscoverCapabilities(Handle, true);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    *Locked = context->hw.device_caps.fw_lockdown_status != 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvStartUpdateFlow(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    bool supported = false;
    KEL_STATUS status = KelGetFwLockdownSupport(Handle, &supported);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Getting FW lockdown status failed!\n");
        return status;
    }
    if (!supported) {
        module.update_flow_count++;
        return KEL_SUCCESS;
    }
    if (module.update_flow_count == 0) {
        bool locked = false;
        status = KelGetFwLockdownStatus(Handle, &locked);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_UPDATE, "Getting FW lockdown status failed!\n");
            return status;
        }
        if (locked) {
            KelDebugPrint(MASK_UPDATE, "FW lockdown is in place, cannot start update!\n");
            return KEL_STATUS_QORV_FW_LOCKDOWN;
        }
    }
    QorvToolsAqHold tools(Handle);
    status = tools.Take();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Failed to acquire Tools AQ!\n");
        return status;
    }
    const qorv_status result = qorv_aq_nvm_update_in_process(&context->hw, true, nullptr);
    if (result != QORV_STATUS_SUCCESS) {
        if (context->hw.aq.asq_last_status == AQ_RC_LOCKDOWN) {
            KelDebugPrint(MASK_UPDATE, "FW lockdown is in place, cannot start update!\n");
            return KEL_STATUS_QORV_FW_LOCKDOWN;
        }
        KelDebugPrint(MASK_UPDATE_FAILURE, "AQ NVM Update in Process failed: %d, aq_err=%x \n", result,
                      context->hw.aq.asq_last_status);
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    if (module.update_flow_count == 0) {
        KelDebugPrint(MASK_UPDATE, "Update flow started.\n");
    }
    module.update_flow_count++;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvEndUpdateFlow(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    if (module.update_flow_count == 0) {
        KelDebugPrint(MASK_UPDATE, "Unexpected condition: software attempted to end update flow which was not started "
                                   "or was already ended.\n");
        return KEL_STATUS_QORV_UPDATE_FLOW_NOT_STARTED;
    }
    if (module.update_flow_count-- > 1) {
        return KEL_SUCCESS;
    }
    bool supported = false;
    KEL_STATUS status = KelGetFwLockdownSupport(Handle, &supported);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Getting FW lockdown status failed!\n");
        return status;
    }
    if (!supported) {
        return KEL_SUCCESS;
    }
    QorvToolsAqHold tools(Handle);
    status = tools.Take();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Failed to acquire Tools AQ!\n");
        return status;
    }
    if (qorv_aq_nvm_update_in_process(&context->hw, false, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Failed to end update flow!\n");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    KelDebugPrint(MASK_UPDATE, "Update flow ended.\n");
    return KEL_SUCCESS;
}

// Module 5 starts its update flow here; the package record, image and flags that other
// families check are not used.
KEL_STATUS _KelQorvPrepareUpdate(KEL_ADAPTER_HANDLE Handle, KEL_UPDATE_PACKAGE*, uint32_t, const uint8_t*, uint32_t, bool,
                                 uint32_t)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    return _KelQorvStartUpdateFlow(Handle);
}

KEL_STATUS _KelQorvCompleteUpdate(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    return _KelQorvEndUpdateFlow(Handle);
}

// ======================================================================== debug dump

KEL_STATUS _KelQorvIsFwDebugDumpClusterAvailable(KEL_ADAPTER_HANDLE, uint32_t ClusterType, bool* Available)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    const KEL_STATUS status = ClusterRange(ClusterType);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Available = ClusterType <= CLUSTER_AVAILABLE_LAST;
    if (*Available) {
        KelDebugPrint(MASK_UPDATE, "Found the matching cluster ID %d for the cluster type %d\n",
                      static_cast<int>(ClusterType), static_cast<int>(ClusterType));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvInitializeFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint32_t ClusterType)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = ClusterRange(ClusterType);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (ClusterType > CLUSTER_AVAILABLE_LAST) {
        KelDebugPrint(MASK_UPDATE, "Error: Couldn't find matching cluster ID for the cluster type %d\n",
                      static_cast<int>(ClusterType));
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    KelDebugPrint(MASK_UPDATE, "Found the matching cluster ID %d for the cluster type %d\n",
                  static_cast<int>(ClusterType), static_cast<int>(ClusterType));
    qorv_module_state& module = context->module;
    module.dump_cluster = static_cast<uint8_t>(ClusterType);
    module.dump_table = 0;
    module.dump_index = 0;
    module.dump_started = 1;
    KelDebugPrint(MASK_UPDATE, "Initialized debug dump for cluster id: %d\n", static_cast<int>(ClusterType));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvAcquireFwDebugDump(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, bool* More,
                                      uint8_t* TableId, uint32_t* Index)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering: %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    if (module.dump_started == 0) {
        KelDebugPrint(MASK_UPDATE, "Error: FW debug dump disabled (initialization required)\n");
        return KEL_STATUS_QORV_NOT_READY;
    }
    if (Buffer == nullptr || Length == nullptr || *Length > UINT16_MAX) {
        return KEL_INVALID_PARAMETER;
    }
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    *More = false;
    uint16_t returned = 0;
    uint8_t nextTable = 0;
    uint32_t nextIndex = 0;
    if (status == KEL_SUCCESS &&
        qorv_aq_debug_dump(&context->hw, module.dump_cluster, module.dump_table, module.dump_index,
                           static_cast<uint16_t>(*Length), Buffer, &returned, &nextTable, &nextIndex) !=
            QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Debug dump AQ error: %X\n", context->hw.aq.asq_last_status);
        status = KEL_STATUS_QORV_AQ_FAILED;
    }
    if (status == KEL_SUCCESS && nextTable == module.dump_table && nextIndex == module.dump_index) {
        KelDebugPrint(MASK_UPDATE, "Error: Neither NextTableId nor NextIndex was incremented\n");
        status = KEL_STATUS_QORV_AQ_FAILED;
    }
    if (status == KEL_SUCCESS) {
        *Length = returned;
        if (nextIndex == DUMP_TABLE_DONE && nextTable == DUMP_LAST_TABLE) {
            KelDebugPrint(MASK_UPDATE, "Completed FW debug dump\n");
        } else {
            *More = true;
        }
        if (nextIndex != DUMP_TABLE_DONE) {
            module.dump_table = nextTable;
            module.dump_index = nextIndex;
        } else if (nextTable == module.dump_table) {
            // A finished table must hand over to another.
            KelDebugPrint(MASK_UPDATE, "Error: NextTableId was not incremented\n");
            *More = false;
            status = KEL_STATUS_QORV_AQ_FAILED;
        } else {
            module.dump_table = nextTable;
            if (nextTable != DUMP_LAST_TABLE) {
                module.dump_index = 0;
            }
        }
    }
    if (status == KEL_SUCCESS) {
        if (TableId != nullptr) {
            *TableId = module.dump_table;
        }
        if (Index != nullptr) {
            *Index = module.dump_index;
        }
    }
    if (status != KEL_SUCCESS || !*More) {
        module.dump_started = 0;
    }
    return status;
}

// ======================================================================== alternate RAM

KEL_STATUS _KelQorvReadAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (qorv_aq_alternate_read(&context->hw, Address, Value, NO_SECOND_ADDRESS, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_ALT_RAM, "_KelQorvReadAltRam32: read failed at address: %x", Address);
        return KEL_STATUS_QORV_ALT_RAM_READ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (qorv_aq_alternate_write(&context->hw, Address, Value, NO_SECOND_ADDRESS, 0) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_ALT_RAM, "_KelQorvWriteAltRam32: read failed at address: %x", Address);
        return KEL_STATUS_QORV_ALT_RAM_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvReadAltRam(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Count, uint32_t* Buffer)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (qorv_aq_alternate_read_indirect(&context->hw, Address, Count, Buffer) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_ALT_RAM, "_KelQorvReadAltRam: read failed at address: %x", Address);
        return KEL_STATUS_QORV_ALT_RAM_READ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteAltRam(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Count, const uint32_t* Buffer)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (qorv_aq_alternate_write_indirect(&context->hw, Address, Count, const_cast<uint32_t*>(Buffer)) !=
        QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_ALT_RAM, "_KelQorvWriteAltRam: read failed at address: %x", Address);
        return KEL_STATUS_QORV_ALT_RAM_READ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetAltRamSize(KEL_ADAPTER_HANDLE, uint32_t* Size)
{
    *Size = ALT_RAM_DWORDS;
    return KEL_SUCCESS;
}

// ======================================================================== part number, heat

KEL_STATUS _KelQorvReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    QorvFlashOwnershipHold ownership(Handle);
    const KEL_STATUS status = ownership.Take(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (qorv_read_pba_string(&context->hw, Text, *Size) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Failed to read Part Number string.\n");
        return KEL_STATUS_QORV_SR_READ_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvCheckOverheating(KEL_ADAPTER_HANDLE, uint8_t*)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    return KEL_STATUS_QORV_NOT_OWNER;
}
