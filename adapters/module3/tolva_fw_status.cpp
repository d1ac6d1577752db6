// Module 3's firmware-level state: the firmware-valid bit of FWSM, the thermal sensors as
// the hardware layer reads them, host-interface commands sent as given (no reply read),
// and the native driver's flash offset.
#include "adapters/module3/tolva_fw_status.h"

#include <cstring>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_FW = 0x80000;
constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_HOST_INTERFACE = 0x800000;
constexpr uint32_t FWSM_VALID = 1u << 15;
constexpr uint32_t HOST_INTERFACE_TIMEOUT_MS = 500;
constexpr uint32_t BASE_DRIVER_FLASH_OFFSET = 0x20000;

}  // namespace

KEL_STATUS _KelTolvaGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* FirmwareStatus)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (FirmwareStatus == nullptr || context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    tolva_hw* hw = &context->Hardware;
    if ((tolva_read_reg(hw, tolva_mval(hw, TOLVA_MVAL_FWSM)) & FWSM_VALID) != 0) {
        KelDebugPrint(MASK_FW, "Firmware is valid.\n");
        *FirmwareStatus = 0;
    } else {
        KelDebugPrint(MASK_FW, "Firmware is corrupted!.\n");
        *FirmwareStatus = 1;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadThermalData(KEL_ADAPTER_HANDLE Handle, void* ThermalData)
{
    KelDebugPrint(MASK_ENTRY, "Entering _KelTolvaReadThermalData");
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || ThermalData == nullptr ||
        tolva_get_thermal_sensor_data(&context->Hardware) != TOLVA_SUCCESS) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    static_assert(sizeof(context->Hardware.mac.thermal_sensor_data) == 12);
    std::memcpy(ThermalData, context->Hardware.mac.thermal_sensor_data, sizeof(context->Hardware.mac.thermal_sensor_data));
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSendHostInterfaceCmd(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const int32_t sent =
        tolva_host_interface_command(&context->Hardware, Buffer, Length, HOST_INTERFACE_TIMEOUT_MS, false);
    const KEL_STATUS status = sent == TOLVA_SUCCESS                  ? KEL_SUCCESS
                              : sent == TOLVA_ERR_INVALID_ARGUMENT ? KEL_INVALID_PARAMETER
                                                                    : KEL_STATUS_TOLVA_HOST_INTERFACE_FAILED;
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_HOST_INTERFACE, "Host Interface command sending failure: %s\n",
                      KelGetStatusDescription(status));
    }
    return status;
}

KEL_STATUS _KelTolvaGetBaseDriverFlashOffset(KEL_ADAPTER_HANDLE, uint32_t* Offset)
{
    if (Offset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Offset = BASE_DRIVER_FLASH_OFFSET;
    return KEL_SUCCESS;
}
