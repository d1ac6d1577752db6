// Word access of the module-7 back end: Shadow RAM words and buffers through the adapter
// library, NVM pointer words, a word of the active flash bank and the capability test.
#include "vorn/vorn_hw_i.h"

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "vemb/src/vembapi.h"
#include "vorn/vorn_device.h"
#include "vorn/vorn_log.h"

namespace {

constexpr uint32_t NVM_POINTER_IN_4K_UNITS = 0x8000;
constexpr uint32_t WORDS_PER_4K = 2048;

}  // namespace

KEL_ADAPTER_HANDLE _VornGetAdapterHandle(const VORN_DEVICE* Device)
{
    if (Device == nullptr || Device->FirstNode == nullptr) {
        return nullptr;
    }
    return VembGetAdapterHandle(Device->FirstNode);
}

VORN_STATUS _VornCheckShadowRamSum(KEL_ADAPTER_HANDLE Handle)
{
    uint16_t computed = 0;
    uint16_t stored = 0;
    KEL_STATUS status = KelCalculateEepromChecksum(Handle, &computed);
    if (status == KEL_SUCCESS) {
        status = KelReadEeprom16(Handle, VORN_SR_CHECKSUM_WORD, &stored);
    }
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("Shadow RAM checksum read status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    if (stored != computed) {
        VornLogMessage(VORN_LOG_ERROR, "Shadow RAM checksum word 0x%04X, the words sum to 0x%04X: uncommitted change\n",
                       stored, computed);
        return VORN_STATUS_UNFINISHED_CHANGE;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornReadShadowram16(VORN_DEVICE* Device, uint32_t Word, uint16_t* Value)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr || Value == nullptr) {
        return VORN_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status = KelReadEeprom16(handle, Word, Value);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelReadEeprom16 status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornReadShadowramBuffer16(VORN_DEVICE* Device, uint32_t Word, std::span<uint16_t> Buffer)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr || Buffer.empty()) {
        return VORN_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status =
        KelReadEepromBuffer16(handle, Word, static_cast<uint32_t>(Buffer.size()), Buffer.data());
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelReadEepromBuffer16 status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornWriteShadowram16(VORN_DEVICE* Device, uint32_t Word, uint16_t Value)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr) {
        return VORN_STATUS_NOT_IMPLEMENTED;
    }
    const KEL_STATUS status = KelWriteEeprom16(handle, Word, Value);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelWriteEeprom16 status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornWriteShadowramBuffer16(VORN_DEVICE* Device, uint32_t Word, std::span<const uint16_t> Values)
{
    if (_VornGetAdapterHandle(Device) == nullptr || Values.empty()) {
        return VORN_STATUS_NOT_IMPLEMENTED;
    }
    for (size_t i = 0; i < Values.size(); i++) {
        const VORN_STATUS status = _VornWriteShadowram16(Device, Word + static_cast<uint32_t>(i), Values[i]);
        if (status != VORN_SUCCESS) {
            return status;
        }
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornValidateNvmPointer(uint32_t* Pointer)
{
    if (Pointer == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    const uint32_t value = *Pointer & VORN_NVM_POINTER_MASK;
    if (value == VORN_NVM_POINTER_MASK || value == 0) {
        VORN_TRACE_STATUS("Invalid pointer", VORN_STATUS_INVALID_NVM_POINTER);
        return VORN_STATUS_INVALID_NVM_POINTER;
    }
    *Pointer = (*Pointer & NVM_POINTER_IN_4K_UNITS) != 0 ? value * WORDS_PER_4K : value;
    return VORN_SUCCESS;
}

VORN_STATUS _VornUvoReadNvmBank16(VORN_DEVICE* Device, uint32_t Word, uint16_t* Value)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr || Value == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    uint16_t control = 0;
    VORN_STATUS status = _VornReadShadowram16(Device, VORN_SR_CONTROL_WORD, &control);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    uint32_t base = 0;
    if ((control & VORN_SR_SECOND_BANK_ACTIVE) != 0) {
        uint16_t bankSize = 0;
        status = _VornReadShadowram16(Device, VORN_SR_BANK_SIZE_WORD, &bankSize);
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("_VornReadShadowram16 status", status);
            return VORN_STATUS_ADAPTER_ACCESS;
        }
        base = uint32_t{bankSize} * VORN_NVM_BANK_UNIT_BYTES;
    }
    const KEL_STATUS kelStatus = KelReadFlash16(handle, base + 2 * Word, Value);
    if (kelStatus != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelReadFlash16 status", static_cast<VORN_STATUS>(kelStatus));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    return VORN_SUCCESS;
}

bool _VornIsCapabilitySet(VORN_DEVICE* Device, uint32_t Capability)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr || Capability != VORN_CAPABILITY_TX_SCHED_TOPO) {
        return false;
    }
    bool enabled = false;   // the module only ever sets it
    const KEL_STATUS status = KelIsTxTopoSchedEnabled(handle, &enabled);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelIsTxTopoSchedEnabled status", static_cast<VORN_STATUS>(status));
        return false;
    }
    return enabled;
}
