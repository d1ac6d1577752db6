// Named starting points for a simulated host ("demo", "empty", ...).
#pragma once

#include <string_view>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

struct SimPreset {
    const char* Name;
    const char* Summary;
    SimHost (*Build)();
};

const std::vector<SimPreset>& Presets();
const SimPreset* FindPreset(std::string_view Name);
constexpr const char* DefaultPresetName = "demo";

}  // namespace sim
