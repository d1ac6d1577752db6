// Module 0's forced flash access by registers: the flash window is given up, the register
// window mapped where it is missing, the flash mapped and identified afresh, and the
// operations table filled again for the mapped register window, with the FLSW parts'
// flash-slot overrides on top.
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/hwbus_i.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10200;
constexpr uint32_t MASK_INIT = 0x200;

}  // namespace

KEL_STATUS _KelgemrixForceAccessToFlashByRegisters(KEL_ADAPTER_HANDLE Handle, uint32_t InitFlags)
{
    KelDebugPrint(MASK_ENTRY, "Entering _KelgemrixForceAccessToFlashByRegisters\n");
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_INIT, "Returning early, parameter invalid\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_DEVICE device{};
    KEL_STATUS status = KelGetDeviceInformation(Handle->Location, &device);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "KelGetDeviceInformation error %08x\n", status);
        return status;
    }
    // A window still mapped is given back, not forgotten.
    _KelGemrixUnmapFlashWindow(Handle);
    Handle->FlashInfo.FlashSize = 0;
    KelOsSpecPrepareAdapterMapping();
    void* window = Handle->RegisterWindow;
    uint64_t physical = Handle->RegisterWindowPhysical;
    _KelGemrixMapRegisterWindow(Handle, &device, &window, &physical);
    if (window != Handle->RegisterWindow) {
        Handle->RegisterWindow = window;
        Handle->RegisterWindowPhysical = physical;
        Handle->RegisterWindowSize = window != nullptr ? GEMRIX_REGISTER_WINDOW_SIZE : 0;
    }
    status = _KelGemrixMapAndIdFlash(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_INIT, "_KelGemrixMapAndIdFlash error %08X\n", status);
    }
    _KelGemrixFillAdapterOperations(Handle, InitFlags & ~GEMRIX_INIT_ACCESS_METHOD_MASK);
    _KelGemrixOverrideFlashOperations(Handle);
    KelDebugPrint(MASK_INIT, "_KelReInitializeAdapter returning %08x\n", status);
    return status;
}
