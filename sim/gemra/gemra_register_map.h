// Each module-0 generation's own register file: the bits of its read/write registers that
// keep what is written (the others read 0), and the values its registers come up with
// after a device reset from the femar generations on, and femar's circuit-breaker block;
// one register may be stuck.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"
#include "sim/sim_session.h"

namespace sim {

// A write to a register of the generation's map: the writable bits stored; false for a
// register the map does not hold.
bool GemraRegisterMapWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The stuck-register knob holds this register: it takes no write.
bool GemraRegisterStuck(const SimDeviceVisit& V, uint32_t Offset);
// The generation's reset values into a device's register set.
void GemraRegisterMapResetRegisters(const SimFunction& Function, SimRegisterValues& Registers);
// Bits the NVM control register shows from reset on (kavro and kavsi: their flash found).
uint32_t GemraRegisterMapEecBits(const SimFunction& Function);

}  // namespace sim
