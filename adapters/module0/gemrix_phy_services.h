// Module 0's PHY-side services beyond register access and reset: kavsi's mPHY (registers,
// gigabit mode, the settings its NVM keeps), K1, the jumbo-frame workaround of the
// chipset-LAN parts and the PHY line loopback.
#pragma once

#include <cstdint>

#include "adapters/module0/gemrix_i.h"

// The media-swap PHY's mode: mode 2 (page 1 register 5 bit 15) and mode 3 (page 1
// register 17 bit 10) tell copper (clear) from fibre (set) into the hardware layer; 1 for
// any other mode.
KEL_STATUS _KelGemrixSetPhyMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
// Line loopback where the port's PHY has it (copper only); 0xC86A0003 elsewhere.
KEL_STATUS _KelGemrixSetLineLoopback(KEL_ADAPTER_HANDLE Handle, bool Enable);
// Bit 14 of the PHY register (Page, Register) set or cleared; refused while another
// loopback mode is in force.
KEL_STATUS _KelGemrixSetPhyLineLoopbackBit(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t Page, uint32_t Register);
// K1 on or off in the interconnect, under the PHY semaphore.
KEL_STATUS _KelGemrixSetK1Mode(KEL_ADAPTER_HANDLE Handle, bool Enable);
// The receive addresses marked valid with one all-ones entry after them, the PHY's jumbo
// workaround and extended control bit 12; 0xC86A0006 when the workaround fails.
KEL_STATUS _KelGemrixSetJumboFrameWorkaround(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixReadMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelGemrixWriteMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value, uint8_t Flag);
KEL_STATUS _KelGemrixSetMphyGbeMode(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixSetMphyGbeModeEx(KEL_ADAPTER_HANDLE Handle);
// The records of the NVM's mPHY section written to the mPHY; the first failing write's
// status, else 0 (also without a section).
KEL_STATUS _KelGemrixApplyMphyNvmSettings(KEL_ADAPTER_HANDLE Handle);
