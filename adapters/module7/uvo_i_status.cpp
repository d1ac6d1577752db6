// Texts of the hardware layer's status values and of the firmware's admin-queue return
// values, and the one mapping of a hardware-layer send result to a library status.
#include <cstdint>
#include <iterator>

#include "adapters/module7/uvo_i.h"
#include "adapters/module7/uvo_type.h"
#include "kel/src/keladminreturn.h"

namespace {

struct STATUS_TEXT {
    int Value;
    const char* Text;
};

constexpr STATUS_TEXT UVO_STATUS_TEXTS[] = {
    {0, "Success"},
    {-1, "Invalid Parameter"},
    {-2, "Not implemented"},
    {-3, "Not ready"},
    {-4, "Not supported"},
    {-5, "Bad pointer"},
    {-6, "Invalid size"},
    {-7, "Timeout"},
    {-8, "Device not supported"},
    {-9, "Reset failed"},
    {-10, "Wrong FW API ver"},
    {-11, "No memory"},
    {-12, "Wrong configuration"},
    {-13, "Out of range"},
    {-14, "Already exists"},
    {-15, "Does not exist"},
    {-16, "In use"},
    {-17, "Max limit"},
    {-18, "Reset ongoing"},
    {-19, "HW Table error"},
    {-50, "NVM Error"},
    {-51, "NVM Checksum error"},
    {-52, "Buffer is too short"},
    {-53, "NVM Blank mode"},
    {-100, "Admin Queue error"},
    {-101, "Admin Queue timeout"},
    {-102, "Admin Queue is full"},
    {-103, "Admin Queue no work"},
    {-104, "Admin Queue is empty"},
};

// Indexed by the firmware's return value: the system's table.
constexpr const auto& UVO_AQ_ERROR_TEXTS = KEL_ADMIN_RETURN_TEXTS;

}  // namespace

const char* _KelUvoStatusToString(int Status)
{
    for (const STATUS_TEXT& row : UVO_STATUS_TEXTS) {
        if (row.Value == Status) {
            return row.Text;
        }
    }
    return "Unknown Status returned";
}

const char* _KelUvoAqErrorToString(uint32_t ReturnValue)
{
    if (ReturnValue < std::size(UVO_AQ_ERROR_TEXTS)) {
        return UVO_AQ_ERROR_TEXTS[ReturnValue];
    }
    return "Unknown UVO AQ error";
}

const char* _KelUvoLastAqErrorText(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return _KelUvoAqErrorToString(0);
    }
    return _KelUvoAqErrorToString(context->hw.adminq.last_send_status);
}

KEL_STATUS _KelUvoMapSendStatus(int Status)
{
    switch (Status) {
    case UVO_SUCCESS:
        return KEL_SUCCESS;
    case UVO_ERR_AQ_TIMEOUT:
        return KEL_STATUS_UVO_AQ_TIMEOUT;
    case UVO_ERR_AQ_ERROR:
        return KEL_STATUS_UVO_AQ_FAILED;
    default:
        return KEL_STATUS_UVO_AQ_HW_ERROR;
    }
}
