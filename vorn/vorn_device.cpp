// The device list. Reading devices from the adapter list is not built yet: the list
// stays empty and every run that needs devices ends with "Function not implemented".
#include "vorn/vorn_device.h"

#include "vorn/vorn_log.h"

VORN_STATUS VornGetDevicesList(VORN_LIST* List)
{
    VornListInitialize(List);
    VORN_TRACE_STATUS("VornGetDevicesList status", VORN_STATUS_NOT_IMPLEMENTED);
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornInitializeDevicesList(VORN_LIST* /*List*/, uint32_t /*Index*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

uint32_t VornGetDeviceIndex(VORN_LIST* /*List*/, const char* /*Text*/)
{
    return 0;   // no device matches
}

VORN_STATUS VornGetDevicesData(VORN_LIST* /*List*/, const char* /*Value*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornPrintDevicesListView(VORN_LIST* /*List*/, const char* /*Value*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornPrintDevicesData(VORN_LIST* /*List*/, const char* /*Value*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornSetDevicesFeature(VORN_LIST* /*List*/, const char* /*Feature*/, const char* /*Value*/,
                                  uint32_t /*Cage*/)
{
    return VORN_STATUS_NOT_IMPLEMENTED;
}

VORN_STATUS VornReleaseDevicesList(VORN_LIST* List)
{
    VornListDestroy(List);
    return VORN_SUCCESS;
}
