// The module-3 device's IPsec association tables behind their index registers.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

void TolvaIpSecTxIndexWritten(SimDeviceVisit& V, uint32_t Value);
void TolvaIpSecRxIndexWritten(SimDeviceVisit& V, uint32_t Value);
// One stored word of a receive table entry (for tests): the IP table's four address words,
// the SPI table's SPI and IP index, the key table's key, salt and mode.
uint32_t TolvaIpSecRxWord(const SimDeviceVisit& V, uint32_t Table, uint32_t Index, uint32_t Word);
// One stored word of a transmit entry: its salt (word 0), then its key (words 1-4).
uint32_t TolvaIpSecTxWord(const SimDeviceVisit& V, uint32_t Index, uint32_t Word);

}  // namespace sim
