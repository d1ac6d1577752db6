// Device identification of the `qorv` hardware layer: the MAC type from the device table.
#include "adapters/module5/qorv_common.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"

qorv_status qorv_set_mac_type(qorv_hw* hw)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    qorv_status status = QORV_STATUS_DEVICE_NOT_SUPPORTED;
    if (hw->vendor_id == QORV_VENDOR_ID) {
        uint32_t macType = QORV_MAC_GENERIC;
        for (const qorv_device_range& row : qorv_device_table) {
            if (hw->device_id >= row.first && hw->device_id <= row.last) {
                macType = row.mac_type;
                break;
            }
        }
        hw->mac_type = macType;
        status = QORV_STATUS_SUCCESS;
    }
    KelDebugPrint(KEL_DEBUG_SHARED_CODE, "%s: qorv_set_mac_type found mac: %d, returns: %d\n", __func__,
                  static_cast<int>(hw->mac_type), static_cast<int>(status));
    return status;
}
