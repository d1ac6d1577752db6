// Where the simulated module-5 firmware keeps the immediate fields that 0x0704 / 0x0705 reach
// with command flag 0x2: a flat NVM's PFA record of type 1, else the module word 0x4E names.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/qorv/qorv_nvm.h"

namespace sim {

// The (ID, value) pairs of the list: the word offset of the first pair's ID and the count.
struct SimQorvPairList {
    uint32_t FirstPair = 0;
    uint16_t Pairs = 0;
};
// Nothing when the pointer is unset, the PFA lacks the record, or the list leads outside
// the flash or its record.
std::optional<SimQorvPairList> SimQorvFindImmediateFields(SimQorvNvm& Nvm);

}  // namespace sim
