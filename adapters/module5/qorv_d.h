// Module 5's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 5 claims it, and the node hooks that node initialisation runs.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembapi.h"

// Bytes of the module's statistics record (106 words), the size of the node's buffer.
constexpr uint32_t VEMB_QORV_HW_STATS_SIZE = 848;
// The MAC type whose ports prefer the switch loopback.
constexpr uint64_t VEMB_QORV_MAC_SWITCH_LOOPBACK = 0x50003;

// Fills the family's slots; 0, or 1 for a null node.
KEL_STATUS _VembQorvSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);
// Slot 6: the node's hardware-statistics buffer; 0 also without memory, 1 for a null node.
KEL_STATUS _VembQorvInitializeFamily(VEMB_ADAPTER_NODE* Node);
// Slot 11: switch loopback on MAC type 0x50003 and on partitioned or Flex10 ports, MAC
// loopback otherwise; 1 for a null node.
KEL_STATUS _VembQorvSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags);

// ---- loopback, receive-check, filter, FIFO, temperature and cable tests ----

constexpr KEL_STATUS VEMB_QORV_STATUS_EXTERNAL_LOOPBACK_FAILED = 0xC86B7017;  // "External loopback failed"
constexpr KEL_STATUS VEMB_QORV_STATUS_NO_PACKETS_TRANSFERRED = 0xC86B701C;    // "LB: No packets were transferred."
constexpr KEL_STATUS VEMB_QORV_STATUS_OPERATOR_TERMINATION = 0x486B6004;      // "Operator termination"

// Slot 0: passes of 5000 frames to the adapter's own address, restarted after a missing
// frame up to 3 times (PacketsToSend / 5000 times for 20000 frames and more).
KEL_STATUS _VembQorvLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                             KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                             uint32_t* Stop);
// Slot 16: the engine in Mode (1 MAC, 2 PHY, 6 switch, 7 PCS); ends with the adapter stopped
// and the link reset without loopback.
KEL_STATUS _VembQorvTestLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                 uint32_t* Stop, uint32_t Mode);
// Slots 19, 17, 20, 18 and 21: the loopback test in MAC, PHY, switch, PCS and PHY mode.
KEL_STATUS _VembQorvTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                    uint32_t* Stop);
KEL_STATUS _VembQorvTestPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                    uint32_t* Stop);
KEL_STATUS _VembQorvTestSwitchLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                       uint32_t* Stop);
KEL_STATUS _VembQorvTestPcsPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                       uint32_t* Stop);
KEL_STATUS _VembQorvTestTcvrLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                     uint32_t* Stop);
// 50000 random frames through the PHY or MAC loopback test, or the TSO pass.
KEL_STATUS _VembQorvPerformPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, uint8_t Phy, uint8_t Tso,
                                                     uint32_t* Stop);
// Slots 46 and 47 (Phy 0 MAC, 1 PHY): the preconfigured loopback without and with TSO.
KEL_STATUS _VembQorvTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Phy);
KEL_STATUS _VembQorvTestPreconfiguredExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Phy);
// Slot 79: Options is a VEMB_EXTERNAL_LOOPBACK_PARAMETERS; Message, when given, an
// 80-byte text to which the user messages are appended.
KEL_STATUS _VembQorvExternalLoopbackTest(VEMB_ADAPTER_NODE* Node, void* Options, char* Message, uint32_t* Stop);
// One speed of the external loopback: 0x486B6004 whenever the stop flag reads 1 at its end.
KEL_STATUS _VembQorvRunExternalLoopbackAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t SpeedBit, uint32_t Count,
                                               char* Message, uint32_t* Stop);
// Frames sent in bursts of 8 on the current queue and received back in order; no slot
// holds it.
KEL_STATUS _VembQorvTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                   const uint8_t* DestinationMac, uint16_t PayloadSize,
                                                   const uint8_t* Payload, uint32_t* Stop);
