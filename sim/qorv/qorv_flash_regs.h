// The simulated module-5 device's register-level flash: byte programs through the command
// register or the mapped window and erases through the flash access register, taken only
// while the device runs debug firmware or has a blank NVM (production firmware keeps the
// flash to itself and ignores them).
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/sim_session.h"

namespace sim {

bool QorvRegisterFlashOpen(const SimQorvDescription& Board);
// Programs bytes the way the part does: bits can only be cleared.
bool QorvProgramFlash(SimQorvNvm& Nvm, uint32_t Offset, std::span<const uint8_t> Bytes);
// A write of the command register: the register's new value (done set once the byte is in).
uint32_t QorvFlashCommand(SimSession& Session, SimQorvNvm* Nvm, uint32_t Command, uint8_t Data);
// A write of the flash access register with an erase bit: the device or one sector to 0xFF.
void QorvFlashErase(SimSession& Session, SimQorvNvm* Nvm, uint32_t Value);

// The SPI controller: a program-data write queues a dword; a control write with the start
// bit runs the operation at once (reading back idle) and sets the status; a read of the
// read-data register hands out the next dword of the last read.
void QorvSpiProgramData(SimDeviceVisit& V, uint32_t Value);
void QorvSpiControl(SimDeviceVisit& V, SimQorvNvm* Nvm, uint32_t Value);
uint32_t QorvSpiReadData(SimDeviceVisit& V);

}  // namespace sim
