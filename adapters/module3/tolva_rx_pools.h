// Module 3's receive filtering by VLAN and by receive address, and the pools that spread
// the receive addresses over the receive queues: the VLAN filter table and its switches,
// one receive address set or read by index or looked up for a queue, the pool layout of
// each generation and the multiple-receive-queue mode.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

KEL_STATUS _KelTolvaSetupVlanFiltering(KEL_ADAPTER_HANDLE Handle, bool Enable);
bool _KelTolvaIsVlanFilterEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t VlanId);
// The hardware layer's status of setting the entry valid in pool 0.
KEL_STATUS _KelTolvaSetReceiveAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Index);
// Always 1; the outputs are written only for an index below the receive-address count.
KEL_STATUS _KelTolvaGetReceiveAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address, uint64_t* Pool,
                                      uint8_t* Valid);
KEL_STATUS _KelTolvaGetQueuePoolLayout(KEL_ADAPTER_HANDLE Handle, uint32_t* Pools, uint32_t* QueuesPerPool,
                                       uint8_t* Stepping);
KEL_STATUS _KelTolvaEnableMultipleReceiveQueues(KEL_ADAPTER_HANDLE Handle, bool Enable);
// The first generation at revision 0: both promiscuous modes off and the pools on, no
// receive address given a pool.
KEL_STATUS _KelTolvaPavekRev0EnableMultipleReceiveQueues(KEL_ADAPTER_HANDLE Handle, bool Enable);
// Whether an enabled receive address of Queue's pool holds the 6-byte Address.
bool _KelTolvaIsReceiveAddressPresent(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Queue);
