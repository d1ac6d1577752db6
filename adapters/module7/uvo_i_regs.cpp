// Module 7's direct register slots on the mapped BAR (used when registers are not reached
// through the native driver), the register window query and the module identifier.
#include "adapters/module7/uvo_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t MASK_REGISTER = 0xA00202;
constexpr uint32_t LAST_REGISTER_OFFSET = 0x7FFFFF;
constexpr uint32_t FAILED_READ = 0xDEADBEEF;
constexpr uint32_t MODULE_ID = 7;

// The window address of a register, or null when the offset lies outside the mapped
// window (or nothing is mapped).
void* RegisterAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    if (Offset > LAST_REGISTER_OFFSET - 3 || Handle->RegisterWindow == nullptr ||
        (Handle->RegisterWindowSize != 0 && Offset > Handle->RegisterWindowSize - 4)) {
        return nullptr;
    }
    return static_cast<uint8_t*>(Handle->RegisterWindow) + Offset;
}

}  // namespace

KEL_STATUS _KelUvoReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (Value == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    void* address = RegisterAddress(Handle, Offset);
    KEL_STATUS status = KEL_SUCCESS;
    if (address == nullptr) {
        KelDebugPrint(MASK_REGISTER, "Register offset 0x%08X is out of the range\n", Offset);
        status = KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE;
    } else {
        *Value = KelReadRegister32Ex(Handle, address);
        if (*Value == FAILED_READ) {
            KelDebugPrint(MASK_REGISTER, "Register at offset 0x%08X returned 0xDEADBEEF value\n", Offset);
            status = KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE;
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_REGISTER, "Cannot read register at offset 0x%08X - operation status 0x%08X\n", Offset,
                      status);
    }
    return status;
}

KEL_STATUS _KelUvoWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    void* address = RegisterAddress(Handle, Offset);
    if (address == nullptr) {
        return KEL_STATUS_UVO_REGISTER_OUT_OF_RANGE;
    }
    KelWriteRegister32Ex(Handle, address, Value);
    return KEL_SUCCESS;
}

void* _KelUvoGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return nullptr;
    }
    if (PhysicalAddress != nullptr) {
        *PhysicalAddress = Handle->RegisterWindowPhysical;
    }
    return Handle->RegisterWindow;
}

uint32_t _KelUvoGetModuleId(KEL_ADAPTER_HANDLE) { return MODULE_ID; }
