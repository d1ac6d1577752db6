// Module 3's loopback modes: the mode a port's hardware is in, leaving it and entering the
// one the link settings ask for, by generation, PHY and transceiver; and the line loopback
// of the first two generations.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

// Modes as the link settings and the module context name them.
constexpr uint32_t KEL_TOLVA_LOOPBACK_NONE = 0;
constexpr uint32_t KEL_TOLVA_LOOPBACK_MAC = 1;
constexpr uint32_t KEL_TOLVA_LOOPBACK_PHY = 2;
constexpr uint32_t KEL_TOLVA_LOOPBACK_TRANSCEIVER = 3;
constexpr uint32_t KEL_TOLVA_LOOPBACK_EXTERNAL = 4;

KEL_STATUS _KelTolvaGetLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode);
// Leaves the mode the hardware is in and enters the settings' one (nothing when they agree).
KEL_STATUS _KelTolvaSetLoopbackMode(KEL_ADAPTER_HANDLE Handle, const KEL_LINK_SETTINGS& Settings);
// The recorded mode is 0 afterwards whatever the answer.
KEL_STATUS _KelTolvaRevertLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Current);
KEL_STATUS _KelTolvaApplyLoopbackMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
KEL_STATUS _KelTolvaSetLineLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable);
