// Module 0's on-chip packet buffer (its partitions and dword access through the line
// window) and the indirect register window of the chipset-integrated MAC codes 50-62.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// Partition types in the order they lie in the buffer.
constexpr uint32_t GEMRIX_FIFO_PARTITION_RX = 0;
constexpr uint32_t GEMRIX_FIFO_PARTITION_TX = 1;
constexpr uint32_t GEMRIX_FIFO_PARTITION_TX_OTHER = 3;
constexpr uint32_t GEMRIX_FIFO_PARTITION_RX_OTHER = 4;

KEL_STATUS _KelGemrixReadRegisterIndirect(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelGemrixWriteRegisterIndirect(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Value);
// Bytes.
uint32_t _KelGemrixGetFifoSize(KEL_ADAPTER_HANDLE Handle);
// Start and end (exclusive) in dwords; a type not in the buffer gets both at its end.
KEL_STATUS _KelGemrixGetFifoPartition(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Start, uint32_t* End);
// 1 for a dword outside every partition, with no register touched.
KEL_STATUS _KelGemrixReadFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
KEL_STATUS _KelGemrixWriteFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);
