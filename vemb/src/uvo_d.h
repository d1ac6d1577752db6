// Module 7's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 7 claims it, the node hooks that node initialisation runs, the statistics
// hooks, and the family's own tests (NVM checksum, registers, MSI interrupt, time to link,
// responder, and the tests that move frames).
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"

// Bytes of the module's statistics record (101 words), the size of the node's buffer.
constexpr uint32_t VEMB_UVO_HW_STATS_SIZE = 808;

// One row of the family's register test.
struct VEMB_UVO_REGISTER_ROW {
    const char* Name;
    uint32_t Offset;
    bool ReadOnly;
    uint32_t Mask;
    uint32_t Expected;
    uint32_t WriteValue;
};

// Fills the family's slots; 0, or 1 for a null node.
KEL_STATUS _VembUvoSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);
// Slot 6: the node's hardware-statistics buffer; 0 also without memory, 1 for a null node.
KEL_STATUS _VembUvoInitializeFamily(VEMB_ADAPTER_NODE* Node);
// Slot 11: MAC loopback is the family's preferred mode; 1 for a null node.
KEL_STATUS _VembUvoSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags);
// Slot 78: *Count holds the capacity of Ids on entry and the family's count on return.
KEL_STATUS _VembUvoGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t First,
                                     uint32_t Second);
// Slot 7: the family's default link settings; always 0.
KEL_STATUS _VembUvoGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings);
// Slot 5: the node's packets-sent counter from the module's transmit counters.
KEL_STATUS _VembUvoUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters);
// Slots 76 and 77: the module's running byte counters.
KEL_STATUS _VembUvoGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value);
KEL_STATUS _VembUvoGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value);
// Slot 106: the seven-counter summary of the module's statistics.
KEL_STATUS _VembUvoGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary);

// Slot 34: the NVM checksum.
KEL_STATUS _VembUvoTestEeprom(VEMB_ADAPTER_NODE* Node);
// Slot 22: the five-row register test; *LastRegisterTested ends 0xFFFFFFFF when all passed.
KEL_STATUS _VembUvoTestAdapterRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* LastRegisterTested, uint32_t* Stop);
// Slot 23: the MSI interrupt raised by software.
KEL_STATUS _VembUvoTestAdapterInterrupt(VEMB_ADAPTER_NODE* Node);
// Slot 107: time to link with the firmware's link events masked.
KEL_STATUS _VembUvoTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Timeout,
                                  uint32_t* Milliseconds);
// Slot 33: the responder with the firmware's link events masked; the count is the
// wrapper's and not used.
KEL_STATUS _VembUvoTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Count,
                                 uint32_t* Stop);

// The family's loopback engine: lock-step passes of 5000 frames, restarted after a missing
// frame up to the retry limit of the request.
KEL_STATUS _VembUvoLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS* LinkSettings,
                            uint16_t PayloadSize, const uint8_t* Payload, uint32_t* Stop);
// The engine's restarts for a request of PacketsToSend frames.
uint32_t _VembUvoLoopbackRetryLimit(uint64_t PacketsToSend);
// Slot 16: the engine in the given mode; the settings go back with loopback off.
KEL_STATUS _VembUvoTestLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                uint32_t* Stop, uint32_t LoopbackMode);
// Slot 19: the engine in MAC loopback.
KEL_STATUS _VembUvoTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                   KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                   uint32_t* Stop);
// Slot 79: Options is a VEMB_EXTERNAL_LOOPBACK_PARAMETERS; Message, when given, is emptied.
KEL_STATUS _VembUvoTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Options, char* Message, uint32_t* Stop);
// Slot 50: tagged frames through the filter, then every VLAN id with filtering off.
KEL_STATUS _VembUvoTestVlan(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS* LinkSettings,
                            uint32_t* Stop);
// Slot 10: one frame and whether the adapter found its IPv4 checksum good.
KEL_STATUS _VembUvoReceiveAndCheckIpv4Checksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                               uint32_t* Stop, uint8_t* ChecksumGood);
