// Module 5's register slots on the mapped BAR 0 (4 MB; offsets beyond refused) and the
// text of each shared-code status.
#include "adapters/module5/qorv_i.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"

namespace {

void* RegisterAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    return static_cast<uint8_t*>(Handle->RegisterWindow) + Offset;
}

}  // namespace

KEL_STATUS _KelQorvReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Offset > QORV_LAST_REGISTER_OFFSET) {
        return KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE;
    }
    *Value = KelReadRegister32Ex(Handle, RegisterAddress(Handle, Offset));
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    if (Offset > QORV_LAST_REGISTER_OFFSET) {
        return KEL_STATUS_QORV_REGISTER_OUT_OF_RANGE;
    }
    if (KelWriteRegister32Ex(Handle, RegisterAddress(Handle, Offset), Value) == 0) {
        return KEL_STATUS_CANNOT_ACCESS_REGISTERS;
    }
    return KEL_SUCCESS;
}

const char* _KelQorvGetSharedCodeStatusText(qorv_status Status)
{
    for (const qorv_status_text& entry : qorv_status_texts) {
        if (entry.status == Status) {
            return entry.text.data();
        }
    }
    return QORV_STATUS_TEXT_UNKNOWN.data();
}
