// The stop of a virtual-function adapter, shared by the modules that drive VFs.
#include "kel/src/kelvfadapter.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t SETTLE_MS = 500;

}  // namespace

KEL_STATUS KelStopVirtualFunctionUnits(KEL_ADAPTER_HANDLE Handle, uint32_t LogMask)
{
    KelDebugPrint(LogMask, "Stopping the transmit unit, receive unit, and masking off interrupts\n");
    KelSetTransmitUnit(Handle, false);
    KelSetReceiveUnit(Handle, false);
    KelEnableInterrupts(Handle, false);
    Handle->Stopped = 1;
    KelDelayMilliseconds(SETTLE_MS);
    return KEL_SUCCESS;
}
