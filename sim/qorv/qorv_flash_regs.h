// The simulated module-5 device's register-level flash: byte programs through the command
// register or the mapped window and erases through the flash access register, taken only
// while the device runs debug firmware or has a blank NVM (production firmware keeps the
// flash to itself and ignores them).
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace sim
