// Module 0's virtual functions: the VF adapter (its initialisation, operations table and
// life cycle) and, on the SR-IOV parent, turning the VFs on and listing their locations;
// the VF's register access against the set of registers it owns, and its statistics.
#pragma once

#include <cstdint>
#include <span>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelmailbox.h"
#include "kel/src/kelslotinstall.h"

// The filler's rows of the ring engine (rings, queues, transmit and receive paths), which
// a VF installs as they are.
std::span<const KEL_SLOT_ROW> _KelGemrixRingEngineRows();

// The VF adapter.
void _KelGemrixVirtFillAdapterOperations(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
KEL_STATUS _KelGemrixVirtReleaseAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixVirtStartAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixVirtStopAdapter(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixVirtResetAdapter(KEL_ADAPTER_HANDLE Handle);
bool _KelGemrixVirtInitHardware(KEL_ADAPTER_STRUCTURE* Adapter);
KEL_STATUS _KelGemrixVirtReadMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress);
bool _KelGemrixVirtHasLinkChanged(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixVirtSetTxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelGemrixVirtSetRxDescriptorType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);
KEL_STATUS _KelGemrixVirtSetTransmitUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixVirtSetReceiveUnit(KEL_ADAPTER_HANDLE Handle, bool Enable);
bool _KelGemrixVirtIsQueueEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, bool Transmit);
KEL_STATUS _KelGemrixVirtSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);
KEL_STATUS _KelGemrixVirtReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);
// The VF's number from a location module 0 built (negative: no VF's).
int32_t _KelGemrixVirtNumberOf(const KEL_DEVICE_LOCATION& Location);

// On the parent (MAC code 64).
KEL_STATUS _KelGemrixEnableVirtualDevices(KEL_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable);
KEL_STATUS _KelGemrixGetVirtualFunctionList(KEL_ADAPTER_HANDLE Handle, KEL_DEVICE_LOCATION* Locations,
                                            uint32_t* Count);
bool _KelGemrixIsFespoOrLaterDevice(const KEL_PCI_DEVICE* PciDevice);
KEL_STATUS _KelGemrixVirtWriteRegisterThroughParent(KEL_ADAPTER_HANDLE Handle, uint32_t DwordIndex, uint32_t Value);
KEL_STATUS _KelGemrixVirtReadRegisterThroughParent(KEL_ADAPTER_HANDLE Handle, uint32_t DwordIndex, uint32_t* Value);

// On a VF: registers (offsets above 0x3FFF refused with 0xC86A2006; others outside the
// VF's set only logged), statistics and the VF form of the receive queue set-up.
bool _KelGemrixVirtIsLegalRegister(uint32_t Offset);
KEL_STATUS _KelGemrixVirtReadRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
KEL_STATUS _KelGemrixVirtWriteRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
void _KelGemrixVirtExtendCounter(uint64_t* Slot, uint32_t Raw, uint32_t* Wrap);
KEL_STATUS _KelGemrixVirtUpdatePacketCounters(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit);
KEL_STATUS _KelGemrixVirtGetStatistics(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
KEL_STATUS _KelGemrixVirtSetupReceiveQueue(KEL_ADAPTER_HANDLE Handle, uint32_t Queue);
