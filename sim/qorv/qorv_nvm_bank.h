// The simulated module-5 NVM bank module of a flat NVM (pointer word 0x42, its half size in
// 4 KB units at 0x43) kept in two halves: bit 5 of the Shadow RAM's control word names the
// active one. Reads see the active half; erases and updates go to the other, and a half
// becomes the active one only with the last command of its write.
#pragma once

#include <cstdint>
#include <string>

#include "sim/qorv/qorv_nvm.h"

namespace sim {

constexpr uint16_t QorvSrControlNvmBankSecond = 0x0020;

// From where in the flash a command on the module of pointer word Word reads (or, with Write,
// erases and writes) when Base is where the pointer leads: Base but for the NVM bank module of
// a flat NVM, whose half the control word and Write choose.
uint32_t SimQorvNvmBankBase(SimQorvNvm& Nvm, uint32_t Word, uint32_t Base, bool Write);
// After an update command on the module of pointer word Word wrote its data: the last command
// of a write of the NVM bank makes the half it wrote the active one: bit 5 and the checksum
// go into the Shadow RAM, which is committed to its other bank and marked valid last, so that
// a power loss leaves the old Shadow RAM with the old half or the new one with the new half.
// False when that commit failed.
bool SimQorvCompleteNvmBankWrite(SimQorvNvm& Nvm, uint32_t Word, uint8_t CommandFlags);

// The native driver's counterpart: a write request that closes the driver's transaction on the
// NVM bank module switches halves only when it ends at the half's end (the module written
// whole); a request that merely closes a broken write leaves the active half as it is.
bool SimQorvCompleteDriverBankWrite(SimQorvNvm& Nvm, uint32_t Word, uint32_t Offset, uint32_t Length);

// What show prints of the NVM's modules: the layout, the Shadow RAM banks marked valid, a flat
// NVM's active bank half, the EMP image's version and security revision, and the PCIe serial
// number and Port MAC addresses of the records.
std::string SimQorvNvmModulesText(SimQorvNvm& Nvm);

}  // namespace sim
