// Module 0's address services: the adapter's MAC address, the receive-address table with
// its pools and the multiple-receive-queue switch, the on-chip descriptor cache of MAC
// codes 63 and above, the physical function's mailbox slots, and what the part says of
// itself (FPGA part, number of virtual functions, the SR-IOV NumVFs dword).
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"

struct KEL_MAILBOX_MESSAGE;

KEL_STATUS _KelGemrixReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress);
// 1 for an index above the part's last settable entry.
KEL_STATUS _KelGemrixSetMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* MacAddress);
uint32_t _KelGemrixGetReceiveAddressCount(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixSetReceiveAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Index);
// Answers 1 whatever it finds: callers judge the entry by Valid.
KEL_STATUS _KelGemrixGetReceiveAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address, uint64_t* Pool,
                                       uint8_t* Valid);
bool _KelGemrixIsReceiveAddressPresent(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Pool);
KEL_STATUS _KelGemrixEnableMultipleReceiveQueues(KEL_ADAPTER_HANDLE Handle, bool Enable);

// The descriptor cache: its size in bytes, each part's range in dwords (Transmit 0 is the
// receive part) and one dword through the part's banked window.
uint32_t _KelGemrixGetDescriptorCacheSize(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetDescriptorCacheRange(KEL_ADAPTER_HANDLE Handle, uint32_t Transmit, uint32_t* First,
                                             uint32_t* End);
KEL_STATUS _KelGemrixReadDescriptorCache32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value);

// The physical function's side of the mailbox of the VF the message names.
KEL_STATUS _KelGemrixSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);
KEL_STATUS _KelGemrixReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message);

KEL_STATUS _KelGemrixReadSriovNumVfsDword(KEL_ADAPTER_HANDLE Handle, uint32_t* Value);
uint32_t _KelGemrixGetNumOfSupportedVfs(KEL_ADAPTER_HANDLE Handle);
bool _KelGemrixIsFpgaDevice(KEL_ADAPTER_HANDLE Handle);
// The port index is the value given back (the answer module 3 gives too): 1 without an
// output, 0xC86A2001 for a handle that is not valid.
KEL_STATUS _KelGemrixGetPortIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* PortIndex);
