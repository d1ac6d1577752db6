// The native-driver management channel of the ESXi OS layer: the six drivers'
// interfaces, their device lists, PCI configuration and driver information.
#pragma once

#include "kel/src/esxin/library/esxinbasedriver_wire.h"
#include "kel/src/keltypes.h"

KEL_STATUS _KelOsSpecOpenBaseDriverInterfaces();
KEL_STATUS _KelOsSpecCloseBaseDriverInterfaces();
// Part of the OS state reset at every start-up: forget every interface and device list.
void _KelResetBaseDriverInterfaces();
