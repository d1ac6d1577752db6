// The jesko family's copper link set-up.
#pragma once

#include <cstdint>

#include "adapters/module0/gemra_type.h"

// Link up forced on in the MAC, speed and duplex left to the PHY, the PHY's go-link-down
// bit cleared, then the generic copper set-up.
int32_t gemra_setup_copper_link_jesko(gemra_hw* hw);
