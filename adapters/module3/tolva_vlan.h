// Module 3's double-VLAN switch: the outer tag on transmit (DMATXCTL) and the extended
// VLAN mode (CTRL_EXT) turned on or off together.
#pragma once

#include "kel/src/device_i.h"

KEL_STATUS _KelTolvaSetDoubleVlan(KEL_ADAPTER_HANDLE Handle, bool Enable);
