// Module 0's offload-mode switch (the register bits and feature set-ups of each mode bit).
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// 0xC86A2026 below MAC code 20; else the result of the last feature set-up run (0 when
// only register bits changed). The caller records the new mode.
KEL_STATUS _KelGemrixSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Modes, uint32_t Capabilities);
