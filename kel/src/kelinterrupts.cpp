// The public interrupt functions, forwarded to the OS layer.
#include "kel/src/kelinterrupts.h"

#include "kel/src/esxin/library/esxinadapteros_i.h"

KEL_STATUS KelInitializeInterrupts(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? _KelOsSpecInitializeInterrupts(Handle) : KEL_INVALID_PARAMETER;
}

KEL_STATUS KelReleaseInterrupts(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? _KelOsSpecReleaseInterrupts(Handle) : KEL_INVALID_PARAMETER;
}

bool KelIsInterruptReceived(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) && _KelOsSpecIsInterruptReceived(Handle);
}
