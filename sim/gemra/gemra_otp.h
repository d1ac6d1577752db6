// The integrated OTP NVM of the simulated jarko and jesko: data words and lock bits that
// are programmed only under the enable value and only ever gain bits, a locked pair of
// words that takes nothing, and the knobs of an OTP that is full or wholly locked.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// A register of the OTP as read or written; false for another offset or model.
bool GemraOtpRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
bool GemraOtpWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A new board: a full OTP has every word programmed.
void GemraOtpCreate(SimDeviceVisit& V);

}  // namespace sim
