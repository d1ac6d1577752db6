// The newest module-3 model's device identity: its PCIe serial number and the end of
// manufacturing.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

KEL_STATUS _KelPesvoReadDeviceSerialNumber(KEL_ADAPTER_HANDLE Handle, uint64_t* SerialNumber);
// Whether the factory settings' end-of-manufacturing word says manufacturing has ended.
KEL_STATUS _KelPesvoIsEomDone(KEL_ADAPTER_HANDLE Handle, bool* Done);
