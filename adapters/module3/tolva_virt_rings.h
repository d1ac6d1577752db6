// The virtual function's diagnostic rings: the VF runs the physical function's ring engine
// (queue selection included) on its own queue records, with its ring registers in the VF
// register space (which the parent maps onto the queues of the VF's pool), advanced
// descriptors only, and the start and receive buffer control of its own.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

struct KEL_TOLVA_RX_QUEUE;
struct KEL_TOLVA_TX_QUEUE;

// Ring register blocks of VF queue n.
inline uint32_t TolvaVfTxQueueBlock(uint32_t Queue) { return 0x2000 + 0x40 * Queue; }
inline uint32_t TolvaVfRxQueueBlock(uint32_t Queue) { return 0x1000 + 0x40 * Queue; }

bool _KelTolvaIsVirtAdapter(KEL_ADAPTER_HANDLE Handle);
// The VF queue's transmit ring in the VF register space.
void _KelTolvaVirtSetupTxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, KEL_TOLVA_TX_QUEUE& Record);
// The VF queue's receive ring: advanced descriptors, the queue enabled and awaited, its
// buffer control, then the ring's registers.
KEL_STATUS _KelTolvaVirtSetupRxRing(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// A consumed receive descriptor of the VF armed again and handed back.
void _KelTolvaVirtRefillRxDescriptor(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index);
void _KelTolvaVirtSetRxBufferControl(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// Start with transmit/receive: every queue's resources, advanced descriptors, the rings.
KEL_STATUS _KelTolvaVirtStartRings(KEL_ADAPTER_HANDLE Handle, bool HardwareInitializedNow);
// Sets up the receive queue's tail at its ring's end (the receive unit's enable).
void _KelTolvaVirtArmRxTail(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
// The ring operations of the VF's slot table.
void _KelTolvaVirtFillRingOperations(KEL_ADAPTER_STRUCTURE* Adapter);

KEL_STATUS _KelTolvaVirtSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelTolvaVirtSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
