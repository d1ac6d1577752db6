// The newest module-3 model's device identity: its PCIe serial number, the end of
// manufacturing, and the adapter MAC address read and set through the Shadow RAM services
// while the flash is blank.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

KEL_STATUS _KelPesvoReadDeviceSerialNumber(KEL_ADAPTER_HANDLE Handle, uint64_t* SerialNumber);
// Whether the factory settings' end-of-manufacturing word says manufacturing has ended.
KEL_STATUS _KelPesvoIsEomDone(KEL_ADAPTER_HANDLE Handle, bool* Done);
KEL_STATUS _KelPesvoSetAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* MacAddress);
KEL_STATUS _KelPesvoReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress);
