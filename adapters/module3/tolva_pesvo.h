// The newest module-3 model's steps of adapter initialisation and release, and its
// module-layer slots of the ACI: raw admin commands and events of library callers.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"

// The model's steps after the hardware layer's set-up; the filler runs again after them.
KEL_STATUS _KelPesvoInitializeSteps(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Flags);
void _KelPesvoReleaseSteps(KEL_ADAPTER_STRUCTURE* Adapter);

KEL_STATUS _KelPesvoSendAdminQCmd(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize, void* Buffer,
                                  uint32_t BufferSize, uint8_t Flags);
KEL_STATUS _KelPesvoReceiveAdminQEvent(KEL_ADAPTER_HANDLE Handle, void* Descriptor, uint32_t DescriptorSize,
                                       void* Buffer, uint32_t BufferSize, uint16_t* MessageLength);
