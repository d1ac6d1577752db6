// The `qorv` layer's self tests: the register pattern test over the PF interrupt and queue
// registers, the Shadow RAM signature and checksum test, and the loopback selector.
#pragma once

#include <cstdint>

#include "adapters/module5/qorv_type.h"

qorv_status qorv_diag_reg_test(qorv_hw* hw);
qorv_status qorv_diag_eeprom_test(qorv_hw* hw);
// Selectors 1 and 2 loop in the PHY (2 in its remote form), 4 at the MAC, others none.
qorv_status qorv_diag_set_loopback(qorv_hw* hw, uint32_t selector);
qorv_status qorv_diag_fw_alive_test(qorv_hw* hw);
// Sets the element counts a run leaves in the register table back to their start.
void qorv_diag_reset_reg_table();
