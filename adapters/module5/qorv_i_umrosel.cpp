// Module 5's PHY firmware version of boards whose external PHY keeps it in three vendor
// registers (MMD 30), read through the module's own PHY register access.
#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_i_extphy.h"
#include "adapters/module5/qorv_i_phy.h"
#include "kel/src/kelumrosel.h"

KEL_STATUS _KelQorvUmroselGetPhyFirmwareVersionEx(KEL_ADAPTER_HANDLE Handle, uint32_t Kind,
                                                  KEL_PHY_FIRMWARE_VERSION_EX* Version)
{
    return _KelUmroselReadPhyFirmwareVersion(Handle, Kind, Version, _KelQorvReadPhyRegisterSafe16Ex);
}

KEL_STATUS _KelQorvUmroselGetPhyFirmwareVersionExString(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, char* Buffer,
                                                        uint32_t Size)
{
    return _KelUmroselPhyFirmwareVersionText(Handle, Kind, Buffer, Size, _KelQorvUmroselGetPhyFirmwareVersionEx);
}
