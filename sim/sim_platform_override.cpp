// A test's own platform table, stood in front of the simulated host.
#include "sim/sim_platform_override.h"

namespace {
const VORN_PLATFORM* PlatformOverride = nullptr;
}

void VornSetPlatformForTesting(const VORN_PLATFORM* Platform) { PlatformOverride = Platform; }

const VORN_PLATFORM* SimGetPlatformOverride() { return PlatformOverride; }
