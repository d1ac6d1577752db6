// The public interrupt functions: they reach the OS layer, which asks the diagnostic
// driver to deliver an adapter's interrupts, instead of an operation slot.
#pragma once

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

// 1 for a bad handle; 0xC86A0007 outside diagnostic-driver mode; else the driver's result.
KEL_STATUS KelInitializeInterrupts(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelReleaseInterrupts(KEL_ADAPTER_HANDLE Handle);
// Whether the driver saw an interrupt of the adapter since it set them up; false for a
// bad handle or an adapter without an OS context.
bool KelIsInterruptReceived(KEL_ADAPTER_HANDLE Handle);
