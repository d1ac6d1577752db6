// The module-3 serial link's signal sampler on page 1 of the analog registers: the error
// count (registers 0x5F low six bits and 0x5E) and the eye amplitude (register 0x86, seven
// bits) that a port's SNR knob yields, so that 10 log10((5a)^2 / count / 6.25) gives it back.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// A read of an analog register the sampler answers: true with *Value when it does (page 1,
// registers 0x5E, 0x5F and 0x86 of a port whose knob is set).
bool TolvaSerialSamplerRead(const SimDeviceVisit& V, uint32_t Page, uint8_t Register, uint8_t* Value);

}  // namespace sim
