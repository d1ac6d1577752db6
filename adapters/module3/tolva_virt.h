// Module 3's virtual-function adapter: a VF of a pavil or Pemra PF opened as an adapter of
// its own, which opens its parent and reaches every VF register through the parent's;
// and the mailbox message services of both sides.
#pragma once

#include <cstdint>

#include "adapters/module3/tolva_i.h"
#include "kel/src/kelmailbox.h"

// The VF's own fields after the module context every module-3 adapter has.
struct KEL_TOLVA_VF_INTERFACE {
    KEL_TOLVA_INTERFACE Base;
    uint32_t FunctionId;  // the routing value's function part, less 8
    uint32_t VfNumber;    // the function id less 16: register mapping and pool index
    uint8_t HardwareInitialized;
    uint8_t ResetBits;  // reset indications of the VF mailbox register seen and kept
    // The 32-bit counters as 64-bit values: their wraps and last readings (good packets
    // received and transmitted, good octets received and transmitted).
    uint32_t Wraps[4];
    uint32_t Readings[4];
};

KEL_TOLVA_VF_INTERFACE* _KelTolvaGetVfInterface(KEL_ADAPTER_HANDLE Handle);
// Sets a VF queue's enable bit (Control: its control register) and waits up to half a
// second for it to read back.
bool _KelTolvaVirtEnableQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Control);

void _KelTolvaVirtFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
KEL_STATUS _KelTolvaVirtReleaseAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaVirtStartAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaVirtStopAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaVirtResetAdapter(KEL_ADAPTER_HANDLE Handle);
// A VF register offset that maps to no parent register is refused with 0xC86A2006.
KEL_STATUS _KelTolvaVirtReadRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelTolvaVirtWriteRegister32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
KEL_STATUS _KelTolvaVirtEnableInterrupts(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaVirtSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaVirtSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
bool _KelTolvaVirtIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit);
KEL_STATUS _KelTolvaVirtResetLink(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* LinkSettings, void* LinkState);
KEL_STATUS _KelTolvaVirtGetLinkState(KEL_ADAPTER_HANDLE Handle, KEL_LINK_STATE* LinkState);
KEL_STATUS _KelTolvaVirtGetLinkCapabilities(KEL_ADAPTER_HANDLE Handle, uint32_t* SpeedDuplex);
bool _KelTolvaVirtHasLinkChanged(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaVirtReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress);
uint32_t _KelTolvaVirtGetMediaType(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaVirtGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
KEL_STATUS _KelTolvaVirtUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Transmit, bool Receive);
uint32_t _KelTolvaVirtGetModuleId(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaVirtInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle);

// Mailbox messages: the VF's to its PF, and the PF's to the VF the record names.
KEL_STATUS _KelTolvaVirtSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);
KEL_STATUS _KelTolvaVirtReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);
KEL_STATUS _KelTolvaSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);
KEL_STATUS _KelTolvaReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);
