// Small operations around an adapter-list node that the diagnostic tests and their
// callers use: status texts, test parameters and frames, statistics clearing, the
// interrupt-test preparation, register scripts, multi-queue receive, random IPsec and
// tuple-filter tables, the IEEE 802.3 test modes and two generic family operations.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "kel/src/kelrecordtypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

constexpr uint32_t VEMB_ALL_QUEUES = 0xFFFFFFFF;
constexpr uint32_t VEMB_NO_QUEUES = 0xFFFFFFFE;
constexpr uint32_t VEMB_DMA_PAGE_SIZE = 4096;

// The text of a status (null without one) and its length.
const char* VembGetStatusMessage(KEL_STATUS Status, uint32_t* Length);
// *Length becomes the text's length + 1; 0xC86A0002 when Buffer cannot hold text and
// terminator, 0x486B6002 for a status without text, 1 for a null length.
KEL_STATUS VembGetStatusText(KEL_STATUS Status, char* Buffer, uint32_t* Length);

// A zeroed record the caller frees with KelFreeMemory; with Defaults the statistics are
// cleared before a test and the format is the signature test frame.
VEMB_TXRX_PARAMETERS* VembAllocateTxrxParameters(uint8_t Defaults);
// A null destination is the broadcast address; the data length is capped at 16384 bytes.
// Data (may be null) is the source of payload pattern 3. 0 for a null node, parameters or
// frame.
uint32_t VembBuildTestPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                             uint16_t DataLength, const uint8_t* Data, VEMB_FRAME_DESCRIPTION* Frame);
// The same frame with default parameters of that packet format, payload pattern and size.
uint32_t VembBuildSimpleTestPacket(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint8_t PacketFormat,
                                   uint16_t PayloadPattern, uint32_t PacketSize, const uint8_t* Data,
                                   uint16_t DataLength, VEMB_FRAME_DESCRIPTION* Frame);

// The test statistics, the adapter's counters and the queue counters.
KEL_STATUS VembClearStatistics(VEMB_ADAPTER_NODE* Node);
bool VembWaitForValidLink(VEMB_ADAPTER_NODE* Node, uint32_t* Stop, uint32_t Timeout);
KEL_STATUS VembCheckRegisterValues(VEMB_ADAPTER_NODE* Node, VEMB_REGISTER_TEST_ENTRY* Rows, uint32_t Count,
                                   uint32_t* Result);
// One vector entry per enabled MSI-X vector over a DMA page, and a page for MSI.
void VembPrepareInterruptTest(VEMB_ADAPTER_NODE* Node);
// Frees what the interrupt-test preparation made.
void _VembFreeInterruptTest(VEMB_ADAPTER_NODE* Node);

KEL_STATUS VembLoadRegisterScript(VEMB_ADAPTER_NODE* Node, const char* Path, uint32_t* Line);
KEL_STATUS VembRunRegisterScript(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t* FailingValue,
                                 uint32_t* FailingLine);
KEL_STATUS VembRunRegisterScriptFile(VEMB_ADAPTER_NODE* Node, const char* Path, uint32_t* FailingOffset,
                                     uint32_t* FailingValue, uint32_t* Line);

KEL_STATUS VembTestMultiQueueReceive(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
// Queue is an index, VEMB_ALL_QUEUES or VEMB_NO_QUEUES.
KEL_STATUS VembEnableMultiQueueReceive(VEMB_ADAPTER_NODE* Node, uint32_t Queue);
uint64_t* VembGetQueueCounter(VEMB_ADAPTER_NODE* Node, uint32_t Queue);

// Entries up to the record's count generated (beyond the adapter's current count) or
// zeroed (below it), then stored in the adapter.
KEL_STATUS VembGenerateIpSecSaTable(KEL_ADAPTER_HANDLE* Handle, KEL_IPSEC_CONFIGURATION* Configuration);
KEL_STATUS VembGenerateTupleFilters(KEL_ADAPTER_HANDLE* Handle, KEL_TUPLE_FILTER_CONFIGURATION* Configuration);
// Resets the adapter again and again until another party sets *Stop to 1.
KEL_STATUS VembResetAdapterUntilStopped(KEL_ADAPTER_HANDLE* Handle, uint32_t* Stop, uint32_t* Count);
KEL_STATUS VembSendResponderCommand(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint32_t Command,
                                    const void* Data, uint32_t Size);

KEL_STATUS VembRunIeeeTest(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint64_t First, uint64_t Second,
                           uint64_t Third, uint32_t* Result);
KEL_STATUS VembRunIeeeTestUntilStopped(VEMB_ADAPTER_NODE* Node, uint32_t TestMode, uint32_t First, uint32_t Second,
                                       uint32_t* Result);
KEL_STATUS VembGetIeeeTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint8_t* Bits);
KEL_STATUS VembSetIeeeTestControlBits(KEL_ADAPTER_HANDLE* Handle, uint32_t Flags);

// Generic slot 15 of modules 0 and 3 and generic slot 8 of modules 5 and 7.
KEL_STATUS _VembGenericSetupCovluForTest(VEMB_ADAPTER_NODE* Node, uint32_t* PoolCount, uint32_t* Pools,
                                         uint32_t* QueuesPerPool, uint32_t* Stepping, uint8_t Enable);
KEL_STATUS _VembGenericGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Statistics);
KEL_STATUS _VembNotImplemented();
