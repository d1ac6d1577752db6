// Dispatchers with an answer of their own that belong to no larger front end.
#include "kel/src/kelmisc.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"

bool KelIsControlQSupported(KEL_ADAPTER_HANDLE Handle, uint32_t QueueType)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrintWithLocation(KEL_DEBUG_DIAG_FAILURES, __func__, __LINE__, "Adapter handle is invalid: %p\n",
                                  static_cast<void*>(Handle));
        return false;
    }
    const auto slot = Handle->Operations.KelIsControlQSupported;
    return slot != nullptr && slot(Handle, QueueType);
}

uint32_t KelGetPortNumber(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return 0;
    }
    const auto slot = Handle->Operations.KelGetPortNumber;
    return slot != nullptr ? slot(Handle) : KelLocationFunction(Handle->Location);
}

// The slot is reached through the structure the handle points to, so even the callers
// that hand over no more than a record pass a registered handle first.
KEL_STATUS KelUpdateFlashBlockChecksum(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_BLOCK_CHECKSUM* Block)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const auto slot = Handle->Operations.KelUpdateFlashBlockChecksum;
    return slot != nullptr ? slot(Block) : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS KelGetImageVersionString(KEL_ADAPTER_HANDLE Handle, char* VersionText)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const auto slot = Handle->Operations.KelGetImageVersionString;
    return slot != nullptr ? slot(Handle, VersionText) : KEL_STATUS_NOT_IMPLEMENTED;
}

bool KelCheckPciConfigCsrAccess(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return false;
    }
    const auto slot = Handle->Operations.KelCheckPciConfigCsrAccess;
    return slot != nullptr && slot(Handle);
}
