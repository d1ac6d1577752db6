// Module 0's flash slots of the chipset-LAN parts (MAC codes 50-62): bytes, words and
// dwords of the chipset's flash through the hardware layer's flash-controller cycles, and
// the erase of the image and of a region, which erase both NVM banks; and the
// controller's software-sequenced opcode cycles held beside them (gemrix_chipset_sequencing.cpp).
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

KEL_STATUS _KelVeldaReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelVeldaReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS _KelVeldaReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelVeldaWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelVeldaWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS _KelVeldaWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelVeldaEraseFlashImage(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelVeldaEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);

// Software-sequenced cycles; 0xC86A2001 for a handle that is not valid.
KEL_STATUS _KelVeldaWaitCycleIdle(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelVeldaRunCycle(KEL_ADAPTER_HANDLE Handle, uint32_t Polls);
KEL_STATUS _KelVeldaReadChipsetFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS _KelVeldaWriteChipsetFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
KEL_STATUS _KelVeldaEraseChipsetFlash(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelVeldaEraseChipsetFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
KEL_STATUS _KelVeldaEnableChipsetFlashWrites(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelVeldaDisableChipsetFlashWrites(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelVeldaUnprotectChipsetFlash(KEL_ADAPTER_HANDLE Handle);
// The byte read and write, the erases and the write enable and disable above into the slots.
KEL_STATUS _KelVeldaInstallChipsetFlashOperations(KEL_ADAPTER_HANDLE Handle);
// One ID read: the first two data bytes, first byte high; Id keeps its value on a failure.
KEL_STATUS _KelGemrixReadChipsetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* Id);
// The JEDEC probe of the four ID opcodes against the flash-part table.
KEL_STATUS _KelVeldaProbeChipsetFlash(KEL_ADAPTER_HANDLE Handle);
// The flash-descriptor signature and the density of its first component.
KEL_STATUS _KelVeldaCheckFlashDescriptor(KEL_ADAPTER_HANDLE Handle);
