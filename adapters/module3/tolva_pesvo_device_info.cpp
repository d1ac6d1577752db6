// The newest module-3 model's device identity: the serial number of the PCIe capability
// at dword 82 of its extended configuration space and the end-of-manufacturing word at byte
// 4 of the factory settings.
#include "adapters/module3/tolva_pesvo_device_info.h"

#include "kel/src/device_i.h"
#include "adapters/module3/tolva_pesvo_nvm.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_ID = 0x800000;
constexpr uint32_t SERIAL_CAPABILITY_DWORD = 82;
constexpr uint32_t MASK_EOM = 0x10000;
constexpr uint32_t SR_FACTORY_SETTINGS = 0x61;
constexpr uint32_t FACTORY_UNITS = 4096;
constexpr uint32_t EOM_WORD_BYTE = 4;
constexpr uint16_t EOM_DONE = 0x4D45;

}  // namespace

KEL_STATUS _KelPesvoReadDeviceSerialNumber(KEL_ADAPTER_HANDLE Handle, uint64_t* SerialNumber)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_ID, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (SerialNumber == nullptr) {
        KelDebugPrint(MASK_ID, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    return _KelReadPcieSerialNumberAt(Handle, SERIAL_CAPABILITY_DWORD, SerialNumber);
}

KEL_STATUS _KelPesvoIsEomDone(KEL_ADAPTER_HANDLE Handle, bool* Done)
{
    KelDebugPrint(MASK_EOM, "Entering %s.\n", "_KelPesvoIsEomDone");
    if (Done == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Done = false;
    uint16_t factory = 0;
    KEL_STATUS status = _KelPesvoReadShadowRamBuffer16(Handle, SR_FACTORY_SETTINGS, 1, &factory);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EOM, "Could not read Factory Settings word.\n");
        return status;
    }
    uint16_t word = 0;
    status = KelReadFlash16(Handle, (factory & 0x7FFFu) * FACTORY_UNITS + EOM_WORD_BYTE, &word);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EOM, "Could not read Password word from the flash.\n");
        return status;
    }
    *Done = word == EOM_DONE;
    return KEL_SUCCESS;
}
