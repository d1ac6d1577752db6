// Module 0's thermal sensor slot on the kavro generation: the hardware layer refreshes its
// sensor records and the caller gets them as they are.
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_i.h"

namespace {

constexpr uint32_t MASK_SDK = 0x10000;

}  // namespace

KEL_STATUS _KelKavroReadThermalData(KEL_ADAPTER_HANDLE Handle, void* ThermalData)
{
    KelDebugPrint(MASK_SDK, "Entering _KelKavroReadThermalData\n");
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr || ThermalData == nullptr ||
        gemra_get_thermal_sensor_data(&context->Hardware) != GEMRA_SUCCESS) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    static_assert(sizeof(context->Hardware.mac.thermal_sensor_data) == 12);
    std::memcpy(ThermalData, context->Hardware.mac.thermal_sensor_data, sizeof(context->Hardware.mac.thermal_sensor_data));
    return KEL_SUCCESS;
}
