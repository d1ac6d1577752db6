// NVM feature configuration of module 7 (elements read and written under flash
// ownership) and the capability queries: single capabilities, the Tx topology scheduler,
// firmware lockdown and the API version test of the PHY-ability report mode.
#include <cstring>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_NVM = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint8_t CFG_FLAG_READ_ALL = 0x1;  // field ID 0: every element
constexpr uint8_t CFG_FLAG_VARIANT = 0x2;
constexpr uint32_t CAPABILITY_RECORD_SIZE = sizeof(uvo_aqc_list_caps_elem);
constexpr uint32_t CAPABILITY_MAX_RECORDS = UVO_CAPS_BUF_SIZE / CAPABILITY_RECORD_SIZE;

// Finds the capability in one list; Found tells whether it was there.
KEL_STATUS FindInList(uvo_hw& Hw, uint8_t* Buffer, uint16_t Opcode, uint32_t CapabilityId, void* Record, bool* Found)
{
    std::memset(Buffer, 0, UVO_CAPS_BUF_SIZE);
    uint32_t count = CAPABILITY_MAX_RECORDS;
    if (uvo_aq_list_caps(&Hw, Buffer, UVO_CAPS_BUF_SIZE, &count, Opcode, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_NVM, "ERROR: Failed to get capabilities\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    // The firmware's count is not trusted beyond the buffer.
    if (count > CAPABILITY_MAX_RECORDS) {
        count = CAPABILITY_MAX_RECORDS;
    }
    for (uint32_t i = 0; i < count; i++) {
        uvo_aqc_list_caps_elem element{};
        std::memcpy(&element, Buffer + i * CAPABILITY_RECORD_SIZE, CAPABILITY_RECORD_SIZE);
        if (element.cap == static_cast<uint16_t>(CapabilityId)) {
            KelDebugPrint(MASK_NVM, "Found capability with ID %X\n", CapabilityId);
            std::memcpy(Record, &element, CAPABILITY_RECORD_SIZE);
            *Found = true;
            return KEL_SUCCESS;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelUvoWriteNvmConfigCommon(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize,
                                       uint16_t ElementCount, bool Variant)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Elements == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A caller that already holds ownership is inside its own NVM frame: nothing is written.
    if (context->module.nvm_owned != 0) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM, "ERROR: Failed to acquire flash ownership\n");
        return status;
    }
    const int result = uvo_aq_write_nvm_cfg(&context->hw, Variant ? CFG_FLAG_VARIANT : 0, Elements, BufferSize,
                                            ElementCount, nullptr);
    KelReleaseFlashOwnership(Handle);
    KelDebugPrint(MASK_NVM, "Releasing FLASH ownership\n");
    return result == UVO_SUCCESS ? KEL_SUCCESS : KEL_STATUS_UVO_AQ_FAILED;
}

KEL_STATUS _KelUvoWriteNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize,
                                        uint16_t ElementCount)
{
    return _KelUvoWriteNvmConfigCommon(Handle, Elements, BufferSize, ElementCount, false);
}

KEL_STATUS _KelUvoWriteNvmFeatureConfigEx(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t BufferSize,
                                          uint16_t ElementCount)
{
    return _KelUvoWriteNvmConfigCommon(Handle, Elements, BufferSize, ElementCount, true);
}

KEL_STATUS _KelUvoReadNvmConfigCommon(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                      uint16_t BufferSize, void* Count, bool Variant)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Elements == nullptr || Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint8_t flags = static_cast<uint8_t>((Variant ? CFG_FLAG_VARIANT : 0) | (FeatureId == 0 ? CFG_FLAG_READ_ALL : 0));
    auto* count = static_cast<uint16_t*>(Count);
    const auto fieldId = static_cast<uint16_t>(FeatureId);
    if (context->module.nvm_owned != 0) {
        // Inside the caller's ownership a successful read is a success like any other.
        return uvo_aq_read_nvm_cfg(&context->hw, flags, fieldId, Elements, BufferSize, count, nullptr) == UVO_SUCCESS
                   ? KEL_SUCCESS
                   : KEL_STATUS_UVO_AQ_FAILED;
    }
    const KEL_STATUS status = KelAcquireFlashOwnership(Handle, false);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM, "ERROR: Failed to acquire flash ownership\n");
        return status;
    }
    const int result = uvo_aq_read_nvm_cfg(&context->hw, flags, fieldId, Elements, BufferSize, count, nullptr);
    KelReleaseFlashOwnership(Handle);
    KelDebugPrint(MASK_NVM, "Releasing FLASH ownership\n");
    return result == UVO_SUCCESS ? KEL_SUCCESS : KEL_STATUS_UVO_AQ_FAILED;
}

KEL_STATUS _KelUvoReadNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                       uint16_t BufferSize, void* Count)
{
    return _KelUvoReadNvmConfigCommon(Handle, FeatureId, Elements, BufferSize, Count, false);
}

KEL_STATUS _KelUvoReadNvmFeatureConfigEx(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                         uint16_t BufferSize, void* Count)
{
    return _KelUvoReadNvmConfigCommon(Handle, FeatureId, Elements, BufferSize, Count, true);
}

KEL_STATUS _KelUvoRefreshCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = _KelUvoAcquireToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const int result = uvo_get_caps(&context->hw);
    _KelUvoReleaseToolsAq(Handle);
    return result == UVO_SUCCESS ? KEL_SUCCESS : KEL_STATUS_UVO_AQ_FAILED;
}

KEL_STATUS _KelUvoGetFwLockdownSupport(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    if (_KelUvoIsInRecoveryMode(Handle)) {
        KelDebugPrint(MASK_ENTRY, "Recovery mode detected - skipping check for lockdown support.\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelUvoRefreshCapabilities(Handle);
    if (status == KEL_SUCCESS && Supported != nullptr) {
        *Supported = _KelUvoGetContext(Handle)->hw.dev_caps.common_cap.fw_lockdown_support != 0;
    }
    return status;
}

KEL_STATUS _KelUvoGetFwLockdownStatus(KEL_ADAPTER_HANDLE Handle, bool* Locked)
{
    if (_KelUvoIsInRecoveryMode(Handle)) {
        KelDebugPrint(MASK_ENTRY, "Recovery mode detected - can not read the lockdown status.\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = _KelUvoRefreshCapabilities(Handle);
    if (status == KEL_SUCCESS && Locked != nullptr) {
        *Locked = _KelUvoGetContext(Handle)->hw.dev_caps.common_cap.fw_lockdown_status != 0;
    }
    return status;
}

KEL_STATUS _KelUvoIsTxTopoSchedEnabled(KEL_ADAPTER_HANDLE Handle, bool* Enabled)
{
    KelDebugPrint(MASK_NVM, "Entering %s\n", __func__);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    // The answer is always written: a caller must not read an unset flag as "enabled".
    if (Enabled != nullptr) {
        *Enabled = false;
    }
    if (_KelUvoIsInRecoveryMode(Handle)) {
        KelDebugPrint(MASK_NVM, "Recovery mode detected. Feature not available in recovery.\n");
        return KEL_SUCCESS;
    }
    if (Enabled == nullptr) {
        KelDebugPrint(MASK_NVM, "NULL pointer in topology flag. Aborting function.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelUvoAcquireToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    uvo_hw_common_caps& caps = context->hw.dev_caps.common_cap;
    caps.tx_balancing = 0;
    if (uvo_get_caps(&context->hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_NVM, "Can't get device capabilities \n");
        status = KEL_STATUS_UVO_AQ_FAILED;
    } else {
        *Enabled = caps.tx_balancing != 0;
    }
    _KelUvoReleaseToolsAq(Handle);
    KelDebugPrint(MASK_NVM, "Releasing Tools Q\n");
    return status;
}

KEL_STATUS _KelUvoGetDeviceCapability(KEL_ADAPTER_HANDLE Handle, uint32_t CapabilityId, void* Record,
                                      uint32_t RecordSize)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_NVM, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_NVM, "ERROR: Invalid hardware pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Record == nullptr || RecordSize != CAPABILITY_RECORD_SIZE) {
        KelDebugPrint(MASK_NVM, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelUvoAcquireToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_NVM, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    auto* buffer = static_cast<uint8_t*>(KEL_ALLOCATE(UVO_CAPS_BUF_SIZE));
    if (buffer == nullptr) {
        KelDebugPrint(MASK_NVM, "ERROR: Failed to allocate memory for buffer storing capabilities\n");
        _KelUvoReleaseToolsAq(Handle);
        KelDebugPrint(MASK_NVM, "Releasing Tools Q\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    bool found = false;
    status = FindInList(context->hw, buffer, uvo_aqc_opc_list_dev_caps, CapabilityId, Record, &found);
    if (status == KEL_SUCCESS && !found) {
        status = FindInList(context->hw, buffer, uvo_aqc_opc_list_func_caps, CapabilityId, Record, &found);
    }
    if (status == KEL_SUCCESS && !found) {
        KelDebugPrint(MASK_NVM, "Did not find capability with ID %X\n", CapabilityId);
        status = KEL_STATUS_UVO_NOT_FOUND;
    }
    _KelUvoReleaseToolsAq(Handle);
    KelDebugPrint(MASK_NVM, "Releasing Tools Q\n");
    KEL_FREE(buffer);
    return status;
}

KEL_STATUS _KelIsMode4ReportingModeSupported(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    if (Supported == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Supported = false;
    char text[UVO_FW_VERSION_TEXT_SIZE] = {};
    // The module's own firmware-version slot.
    const KEL_STATUS status = _KelUvoGetFirmwareVersionString(Handle, text);
    if (status != KEL_SUCCESS) {
        KelApplicationPrint("Could not get FW version.");
        return status;
    }
    const uvo_hw& hw = _KelUvoGetContext(Handle)->hw;
    const uint32_t version = (static_cast<uint32_t>(hw.api_maj_ver) << 16) | (static_cast<uint32_t>(hw.api_min_ver) << 8) |
                             hw.api_patch;
    *Supported = version > ((1u << 16) | (7u << 8) | 2u);
    return KEL_SUCCESS;
}
