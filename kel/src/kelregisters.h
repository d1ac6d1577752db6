// Register access front end: the traced MAC register dispatchers, the auxiliary register
// window, the small register helpers of the hardware layers, and CSR access through the
// PCI I/O window (an address/data register pair in configuration space).
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

// Debug masks of the register traces.
constexpr uint32_t KEL_DEBUG_MAC_REGISTER_READ = 0x2;
constexpr uint32_t KEL_DEBUG_MAC_REGISTER_WRITE = 0x4;

// Traced on success only. Reads answer 1 for a bad handle or a null output.
KEL_STATUS KelReadMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS KelReadMacRegister16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
KEL_STATUS KelReadMacRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
KEL_STATUS KelWriteMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS KelWriteMacRegister16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
KEL_STATUS KelWriteMacRegister8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// The mapped register BAR; null for a bad handle or an empty slot.
void* KelGetMacRegisterBase(KEL_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);

// Dword Index of the auxiliary window: 0xC86A0003 when the window size is 0, 1 when the
// index lies outside the window (or, reading, for a null output).
KEL_STATUS KelReadAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
KEL_STATUS KelWriteAuxRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);

// The register's value, 0 when the read fails.
uint32_t KelGetMacRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset);
// Offset holds the low half, Offset + 4 the high half.
uint64_t KelGetMacRegister64(KEL_ADAPTER_HANDLE Handle, uint32_t Offset);
// Two bytes of the adapter's PCIe configuration space; 0 when they cannot be read.
uint16_t KelReadAdapterPciExConfig16(KEL_ADAPTER_HANDLE Handle, uint32_t ByteOffset);
KEL_STATUS KelWriteAdapterPciExConfig16(KEL_ADAPTER_HANDLE Handle, uint32_t ByteOffset, uint16_t Value);

// CSR access through the adapter's PCI I/O window, serialised by the window mutex. The
// enable bit is cleared again whenever it was set, whatever the data step gave.
KEL_STATUS _KelCsrReadViaPciIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelCsrWriteViaPciIo(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);

// The configuration-space dword carriers of the CSR access; test seam, null restores the
// library's own.
struct KEL_CSR_CONFIG_ACCESS {
    KEL_STATUS (*ReadDword)(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value);
    KEL_STATUS (*WriteDword)(KEL_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value);
};
void _KelSetCsrConfigAccessForTesting(const KEL_CSR_CONFIG_ACCESS* Access);
