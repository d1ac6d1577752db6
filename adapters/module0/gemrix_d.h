// Module 0's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 0 claims it.
#pragma once

#include "kel/src/keltypes.h"
#include "vemb/src/vembapi.h"

KEL_STATUS _VembGemrixSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);

// ---- PHY, power and thermal tests ----

KEL_STATUS _VembGemrixTestPhyPowerDown(VEMB_ADAPTER_NODE* Node);
// Prepare arms the test (the operator then removes the cable); clear, it verifies.
KEL_STATUS _VembGemrixTestLinkDisconnect(VEMB_ADAPTER_NODE* Node, uint8_t Prepare);
// Options: a KEL_LINK_SETTINGS record or null; Stop: the caller's stop flag.
KEL_STATUS _VembJeskoTestEee(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Stop);
KEL_STATUS _VembGemrixTestOverheatingAlarms(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixTestDmac(VEMB_ADAPTER_NODE* Node);

// ---- manageability tests ----

KEL_STATUS _VembGemrixTestFirmwareInterface(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixTestOzv(VEMB_ADAPTER_NODE* Node);
// *Result is set only when the firmware posts one within 4 s.
KEL_STATUS _VembGemrixRunOzvSelfTest(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS _VembGemrixGetOzvFirmwareState(VEMB_ADAPTER_NODE* Node, uint32_t* State);
// State 0 not implemented, 1 passed, 2 failed; Code the finding or the self test's result.
KEL_STATUS _VembGemrixGetOzvStatus(VEMB_ADAPTER_NODE* Node, uint32_t* State, uint32_t* Code, uint32_t* FirmwareState);
// The second argument is the caller's stop flag, which the test does not consult.
KEL_STATUS _VembGemrixTestCircuitBreaker(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
bool _VembGemrixIsCircuitBreakerEnabled(KEL_ADAPTER_HANDLE Handle);
// Entries: the 20 registers of the layout; Stride: between a table's entries.
void _VembGemrixSetCircuitBreakerFilters(KEL_ADAPTER_HANDLE Handle, const uint32_t* Entries, uint32_t Stride,
                                         bool Allow);
void _VembGemrixClearCircuitBreakerFilters(KEL_ADAPTER_HANDLE Handle, const uint32_t* Entries, uint32_t Stride);

// ---- offload-test hooks ----

// Descriptor: the 16 bytes the adapter wrote back; Pass 1 is the frame with the bad CRC.
KEL_STATUS _VembGemrixCheckSctpCrc(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t ExpectedCrc,
                                   const uint8_t* Frame, uint32_t Pass);
// *ChecksumGood := 1 when the adapter found the received frame's IPv4 checksum good.
KEL_STATUS _VembGemrixReceiveAndCheckIpChecksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                uint32_t* Ignored, uint8_t* ChecksumGood);
KEL_STATUS _VembGemrixSetupTupleFilters(VEMB_ADAPTER_NODE* Node, KEL_TUPLE_FILTER_CONFIGURATION* Configuration);
// The message goes from the node's physical function to its first virtual function.
KEL_STATUS _VembGemrixTestIovMailbox(VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE* VfNode, uint32_t* Stop);
