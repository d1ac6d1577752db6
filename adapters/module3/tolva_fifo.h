// Module 3's windows into the device's on-chip memories: the packet buffer (FIFO), receive
// part first, and the descriptor cache, receive part first; indices and ranges in words.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

KEL_STATUS _KelTolvaGetFifoRange(KEL_ADAPTER_HANDLE Handle, uint32_t Region, uint32_t* First, uint32_t* End);
KEL_STATUS _KelTolvaGetDescriptorCacheRange(KEL_ADAPTER_HANDLE Handle, uint32_t Transmit, uint32_t* First,
                                            uint32_t* End);
KEL_STATUS _KelTolvaReadFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value);
KEL_STATUS _KelTolvaWriteFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t Value);
KEL_STATUS _KelPavekReadFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value);
KEL_STATUS _KelPavekWriteFifo32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t Value);
KEL_STATUS _KelTolvaReadDescriptorCache32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value);
KEL_STATUS _KelPavekReadDescriptorCache32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value);
// Words per block of the descriptor cache of the second generation on (0 for no such block).
uint32_t _KelTolvaGetDescriptorCacheBlockSize(uint32_t Block);
