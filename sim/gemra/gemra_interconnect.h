// The chipset-LAN boards' MAC-PHY interconnect registers behind their control register in
// BAR 0, kept in the device's register file so that what the driver writes reads back; the
// PHY's power-control line (LANPHYPC), SMBus mode and the reset-done status bits.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"
#include "sim/core/wire.h"

namespace sim {

// A write to the interconnect control register of a chipset-LAN board; false for any
// other register or board (the register is then a plain one).
bool GemraInterconnectWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A status write of a chipset-LAN board: it clears the reset-done bits written 0; false
// for any other register or board.
bool GemraChipsetStatusWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// Device control was written: a LANPHYPC toggle and the PHY reset's status bit.
void GemraChipsetControlWritten(SimDeviceVisit& V, uint32_t Control);
// Whether the chipset-LAN PHY answers on MDIO (true on any other board).
bool GemraChipsetPhyOnMdio(const SimDeviceVisit& V);
// The MAC loopback the interconnect's in-band control sets up on a chipset-LAN board (none
// on any other board).
SimWireLoopback GemraInterconnectLoopback(const SimDeviceVisit& V);
// Register Register of the interconnect (a test's look at it).
uint16_t GemraInterconnectRegister(const SimDeviceVisit& V, uint8_t Register);

}  // namespace sim
