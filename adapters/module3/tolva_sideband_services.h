// Module 3's access to the side-band fabric of the embedded models: one register of a
// fabric target, through the `tolva` layer's side-band functions.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

KEL_STATUS _KelPenkoReadSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination,
                                        uint32_t* Value);
KEL_STATUS _KelPenkoWriteSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Destination,
                                         uint32_t Value);
