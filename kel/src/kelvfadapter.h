// What the virtual-function adapters of every module do alike: the stop that turns the
// units off and leaves the function marked stopped.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// Logs the stop at LogMask, turns the transmit and receive units off, masks the
// interrupts, marks the adapter stopped and lets the queues settle (500 ms). 0.
KEL_STATUS KelStopVirtualFunctionUnits(KEL_ADAPTER_HANDLE Handle, uint32_t LogMask);
