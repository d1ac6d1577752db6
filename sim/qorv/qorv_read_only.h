// The module-5 Shadow RAM words a board marks read-only: the firmware and the native driver
// refuse any write that reaches one of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/sim_host.h"

namespace sim {

// Whether Length bytes written at byte Offset of the NVM (module pointer 0) reach a read-only word.
bool SimQorvTouchesReadOnlyWord(const SimQorvDescription& Board, uint32_t Offset, size_t Length);

}  // namespace sim
