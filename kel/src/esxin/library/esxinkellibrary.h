// Start-up and shutdown of the ESXi OS layer and its process-wide state.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

// Start-up flags, byte by byte.
constexpr uint32_t KEL_OS_FLAG_NATIVE_DRIVER_MODE = 0x000000FF;  // byte 0 non-zero
constexpr uint32_t KEL_OS_FLAG_FALL_BACK = 0x0000FF00;           // byte 1
constexpr uint32_t KEL_OS_FLAG_SKIP_VERSION_CHECK = 0x00FF0000;  // byte 2
constexpr uint32_t KEL_OS_FLAG_QUIET = 0xFF000000;               // byte 3

KEL_STATUS KelInitializeOsEx(uint32_t Flags);
KEL_STATUS KelInitializeOs();
KEL_STATUS KelExitOs();
bool KelIsCorrectOs(uint32_t* OsType);
KEL_STATUS KelCheckRootPrivileges();
KEL_STATUS KelInitializeJxDriverMode(uint8_t SkipVersionCheck);
KEL_STATUS KelInitializeDriverlessMode();
uint8_t KelIsDriverlessModeDefault();
uint8_t KelIsDriverlessModeActive();
void KelSelectJxDriverAccess();
void KelSelectDriverlessAccess();
void KelRestoreStartupAccessMode();
KEL_STATUS KelGetDebugOutputCapabilities(uint32_t* Capabilities);
// The OS-type name (padded to 15 characters) of an OS-type number, "Unknown" otherwise.
const char* KelGetOsTypeName(uint32_t OsType);
// The quiet byte of the last start-up: start-up messages on standard output are suppressed.
uint8_t KelIsQuiet();

// The library's driver mode as the modules and the tool see it: true while adapters are
// reached through the native drivers; KelSetJxDriverMode (true) selects the diagnostic
// driver, (false) the native drivers.
bool KelIsDriverlessMode();
void KelSetJxDriverMode(bool UseJxDriver);

// Diagnostic-driver entry points that start-up and shutdown call: load, version check
// and connection; the virtual-machine query; unload at exit.
KEL_STATUS KelInitializeJxDriverConnection(uint8_t SkipVersionCheck);
KEL_STATUS KelIsVirtualMachine(uint8_t* IsVirtual);
KEL_STATUS _KelUnloadJxDriver();
