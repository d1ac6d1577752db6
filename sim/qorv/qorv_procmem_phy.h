// The processor-memory PHY of simulated module-5 boards: its firmware is loaded into the PHY
// processor's memory through loader registers at every upload, and the PHY reports when
// its processor runs and whether the firmware's checksum held.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/phy/phy_external.h"

namespace sim {

struct SimProcessorMemoryPhyConfig {
    uint16_t Checksum = 0x4000;  // 30.400D after a load: 0x4000-0x7FFF good
    uint32_t StartReads = 2;     // reads of the control register before the processor shows running
    bool NeverRuns = false;      // the processor never starts
};

std::unique_ptr<SimExternalPhy> MakeSimProcessorMemoryPhy(const SimProcessorMemoryPhyConfig& Config);

}  // namespace sim
