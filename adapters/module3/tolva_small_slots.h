// Module 3's small adapter services: the flow-control timer of the current transmit
// queue, the chip's fuse word, the MSI-X vector mask, the packet-context record and the
// EEPROM words that hold the MAC addresses and their neighbours, the DCB mode, and whether
// the part is an FPGA and has offload capability bit 17.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelslotrecords.h"

KEL_STATUS _KelTolvaGetFlowControlTimerValue(KEL_ADAPTER_HANDLE Handle, uint32_t* Value);
KEL_STATUS _KelTolvaSetFlowControlTimerValue(KEL_ADAPTER_HANDLE Handle, uint32_t Value);
KEL_STATUS _KelPavekGetChipFuseInfo(KEL_ADAPTER_HANDLE Handle, KEL_MANUFACTURING_INFO* Info);
KEL_STATUS _KelTolvaGetChipFuseInfo(KEL_ADAPTER_HANDLE Handle, KEL_MANUFACTURING_INFO* Info);
uint32_t _KelTolvaGetMsixVectorMask(KEL_ADAPTER_HANDLE Handle, uint64_t TableBarAddress);
// The hardware layer's FPGA flag (false for a bad handle).
bool _KelTolvaIsFpgaDevice(KEL_ADAPTER_HANDLE Handle);
// Bit 17 of the adapter's offload capability mask; the slot has no dispatcher.
bool _KelTolvaIsOffloadCapability17Set(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaUpdatePacketContextInfo(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context);
bool _KelTolvaIsSpecialEepromWord(KEL_ADAPTER_HANDLE Handle, uint32_t WordOffset);
// DCB on or off; the class count (8) is written to *ClassCount.
KEL_STATUS _KelPavekSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* ClassCount);
KEL_STATUS _KelTolvaSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* ClassCount);
