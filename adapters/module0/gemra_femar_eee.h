// The femar family's Energy Efficient Ethernet set-up: kavro and later parts in the MAC,
// kavsi in its PHY; each switches EEE off while the family's EEE-disable flag is set.
#pragma once

#include "adapters/module0/gemra_type.h"

int32_t gemra_set_eee_kavro(gemra_hw* hw, bool adv1g, bool adv100m);
int32_t gemra_set_eee_kavsi(gemra_hw* hw, bool adv1g, bool adv100m);
// Whether the PHY receives low-power idle (Clause-45 register 3.1 bits 10-11); left as it
// is on the ports without the PHY's EEE.
int32_t gemra_get_eee_status_kavsi(gemra_hw* hw, bool* status);
