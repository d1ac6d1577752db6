// How the `tolva` layer reaches its device: registers of the function through the
// adapter access core on the record's adapter handle, the flush read, the waits, the
// register-offset table entries of the generation and the layer's debug print.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_type.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelregisters.h"

constexpr uint32_t TOLVA_CTRL = 0x00000;
constexpr uint32_t TOLVA_STATUS = 0x00008;
constexpr uint32_t TOLVA_CTRL_EXT = 0x00018;

// Function entry at the trace mask; the layer's other messages at the shared-code mask.
inline void tolva_trace(const char* Function) { KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", Function); }
#define TOLVA_TRACE() tolva_trace(__func__)
#define TOLVA_DEBUG(...) KelDebugPrint(KEL_DEBUG_SHARED_CODE, __VA_ARGS__)

// Every read counts as successful: a failed read gives 0.
inline uint32_t tolva_read_reg(const tolva_hw* hw, uint32_t Register) { return KelGetMacRegister32(hw->back, Register); }
inline void tolva_write_reg(const tolva_hw* hw, uint32_t Register, uint32_t Value)
{
    KelWriteMacRegister32(hw->back, Register, Value);
}
// Posted writes reach the device before the status register answers.
inline void tolva_write_flush(const tolva_hw* hw) { tolva_read_reg(hw, TOLVA_STATUS); }

// The generation's register offset or bit mask of an entry of its table.
inline uint32_t tolva_mval(const tolva_hw* hw, uint32_t Entry) { return (*hw->mvals)[Entry]; }

inline void tolva_usec_delay(uint32_t Microseconds) { KelDelayMicroseconds(Microseconds); }
inline void tolva_msec_delay(uint32_t Milliseconds) { KelDelayMilliseconds(Milliseconds); }
