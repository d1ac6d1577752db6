// Module 0's packet-buffer (FIFO) access of the parts before the jarko generation, the
// jarko region read and the FIFO access mode. Sizes in bytes; indexes and partition
// bounds in dwords; a dword outside the buffer answers 1 with no register touched.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// MAC codes up to 63: the buffer window in the registers.
uint32_t _KelGemrixGetFifoSizeEarly(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetFifoPartitionEarly(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End);
KEL_STATUS _KelGemrixReadFifo32Early(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
KEL_STATUS _KelGemrixWriteFifo32Early(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);
// MAC code 64: the line register over the receive, transmit and other regions.
uint32_t _KelGemrixGetFifoSizeFespo(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetFifoPartitionFespo(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End);
KEL_STATUS _KelGemrixReadFifo32Fespo(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
KEL_STATUS _KelGemrixWriteFifo32Fespo(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);
// MAC codes 66-69: per-port buffers sized by codes.
uint32_t _KelGemrixGetFifoSizeFetru(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetFifoPartitionFetru(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End);
KEL_STATUS _KelGemrixReadFifo32Fetru(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
KEL_STATUS _KelGemrixWriteFifo32Fetru(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);
KEL_STATUS _KelGemrixReadFifo32ExFetru(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Region, uint32_t* Value);
// MAC codes 70-72: the region is not used.
KEL_STATUS _KelGemrixReadFifo32ExJarko(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Region, uint32_t* Value);
KEL_STATUS _KelGemrixSetFifoAccessMode(KEL_ADAPTER_HANDLE Handle, bool Enable);
