// The tool's device list (one record per physical device, built from the adapter list)
// and the views and actions that run on it.
#pragma once

#include <cstdint>

#include "vorn/vorn_list.h"
#include "vorn/vorn_status.h"

// Builds the list of supported devices.
VORN_STATUS VornGetDevicesList(VORN_LIST* List);
// Index 0 keeps and initialises every device, otherwise only the Index-th (from 1).
VORN_STATUS VornInitializeDevicesList(VORN_LIST* List, uint32_t Index);
// The index (from 1) of the device at the "Segment:Bus" text, or 0.
uint32_t VornGetDeviceIndex(VORN_LIST* List, const char* Text);
// Reads what the -devices or -get value shows ("", "branding", "tx_balancing", "siov",
// "max_pwr").
VORN_STATUS VornGetDevicesData(VORN_LIST* List, const char* Value);
VORN_STATUS VornPrintDevicesListView(VORN_LIST* List, const char* Value);
VORN_STATUS VornPrintDevicesData(VORN_LIST* List, const char* Value);
VORN_STATUS VornSetDevicesFeature(VORN_LIST* List, const char* Feature, const char* Value, uint32_t Cage);
// Releases every port and the list: 0, or 10 when a port could not be released.
VORN_STATUS VornReleaseDevicesList(VORN_LIST* List);
