// The vorn tool's run: banner, debug log, command line, help, device selection, one
// action (-devices, -get or -set), release, the final status line and the exit code.
#pragma once

#include <cstdint>

#include "vorn/vorn_status.h"

inline constexpr uint32_t VORN_VERSION_MAJOR = 1;
inline constexpr uint32_t VORN_VERSION_MINOR = 42;
inline constexpr uint32_t VORN_VERSION_BUILD = 8;
inline constexpr uint32_t VORN_VERSION_FIX = 0;

// Flags of every port initialisation: the default, and the one of the hidden
// driver-debug switch.
inline constexpr uint32_t VORN_INIT_FLAGS_DEFAULT = 0x60000800;
inline constexpr uint32_t VORN_INIT_FLAGS_JX_DRIVER = 0x60000000;
uint32_t VornGetInitializationFlags();

// The exit code of the run.
int VornMain(int Argc, const char* const* Argv);
void VornPrintBanner();
// 0, or 11 for an unknown help topic.
VORN_STATUS VornPrintHelp();
// The notice after a successful action: Action "devices", "get" or "set"; Value the
// option's text (for set, the feature word).
void VornPrintChangeNotice(const char* Action, const char* Value);
// The status of the -devices action from what reading the data answered and the
// status the initialisation left: a feature no device offers (26) is no failure of
// its own, but it must not hide an initialisation failure either.
VORN_STATUS VornGetDevicesActionStatus(VORN_STATUS DataStatus, VORN_STATUS InitializeStatus);
