// Word access of the module-7 back end: Shadow RAM words and buffers through the adapter
// library, NVM pointer words, a word of the active flash bank and the capability test.
#include "vorn/vorn_hw_i.h"

#include <array>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "vemb/src/vembapi.h"
#include "vorn/vorn_device.h"
#include "vorn/vorn_log.h"

namespace {

constexpr uint32_t NVM_POINTER_IN_4K_UNITS = 0x8000;
constexpr uint32_t WORDS_PER_4K = 2048;
// The Shadow RAM's two banks in the flash; the one whose control word carries the valid
// mark is the one a power-up loads.
constexpr uint32_t SR_BANK_BYTES = 0x10000;
constexpr uint16_t SR_BANK_MARK_MASK = 0x00C0;
constexpr uint16_t SR_BANK_MARK_VALID = 0x0040;

}  // namespace

KEL_ADAPTER_HANDLE _VornGetAdapterHandle(const VORN_DEVICE* Device)
{
    if (Device == nullptr || Device->FirstNode == nullptr) {
        return nullptr;
    }
    return VembGetAdapterHandle(Device->FirstNode);
}

namespace {

// The sum check; Stored receives the checksum word.
VORN_STATUS _VornCheckShadowRamSumWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Stored)
{
    uint16_t computed = 0;
    uint16_t& stored = *Stored;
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

}  // namespace

VORN_STATUS _VornCheckShadowRamSum(KEL_ADAPTER_HANDLE Handle)
{
    uint16_t stored = 0;
    return _VornCheckShadowRamSumWord(Handle, &stored);
}

VORN_STATUS _VornUvoCheckShadowRamStored(KEL_ADAPTER_HANDLE Handle)
{
    uint16_t working = 0;
    const VORN_STATUS sum = _VornCheckShadowRamSumWord(Handle, &working);
    if (sum != VORN_SUCCESS) {
        return sum;
    }
    // A run cut off between the firmware's checksum update and its dump leaves a copy whose
    // sum holds; only the flash tells that it was never stored. A change moves the sum (all
    // but one in 65536 do), so the valid bank's checksum word tells.
    std::array<uint16_t, 2> marks{};
    KEL_STATUS status = KelReadFlash16(Handle, 0, &marks[0]);
    if (status == KEL_SUCCESS) {
        status = KelReadFlash16(Handle, SR_BANK_BYTES, &marks[1]);
    }
    const auto valid = [](uint16_t Control) { return (Control & SR_BANK_MARK_MASK) == SR_BANK_MARK_VALID; };
    uint16_t stored = 0;
    if (status == KEL_SUCCESS && valid(marks[0]) != valid(marks[1])) {
        status = KelReadFlash16(Handle, (valid(marks[0]) ? 0 : SR_BANK_BYTES) + 2 * VORN_SR_CHECKSUM_WORD, &stored);
    } else if (status == KEL_SUCCESS) {
        VornLogMessage(VORN_LOG_ERROR, "Shadow RAM bank marks 0x%04X and 0x%04X: no one valid bank\n", marks[0],
                       marks[1]);
        return VORN_STATUS_UNFINISHED_CHANGE;
    }
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelReadFlash16 status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    if (stored != working) {
        VornLogMessage(VORN_LOG_ERROR, "Shadow RAM checksum 0x%04X, the flash's valid bank holds 0x%04X: not stored\n",
                       working, stored);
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
