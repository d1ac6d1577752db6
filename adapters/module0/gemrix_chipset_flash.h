// Module 0's flash slots of the chipset-LAN parts (MAC codes 50-62): bytes, words and
// dwords of the chipset's flash through the hardware layer's flash-controller cycles, and
// the erase of the image and of a region, which erase both NVM banks.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

KEL_STATUS _KelVeldaReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelVeldaReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelVeldaReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelVeldaWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelVeldaWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelVeldaWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelVeldaEraseFlashImage(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelVeldaEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
