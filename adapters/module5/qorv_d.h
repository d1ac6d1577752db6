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

// ---- the virtual-function and RDMA tests (0 passed) ----
// Slot 65: the mailbox test.
KEL_STATUS _VembQorvTestIov(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
// A fixed message from VF 0 to the PF and back; 0xC86B8031 on any failure.
KEL_STATUS _VembQorvTestIovMailbox(VEMB_ADAPTER_NODE* Node);
// Eight frames from VF 1's transmit queue to VF 2's receive queue over MAC loopback.
KEL_STATUS _VembQorvTestVfToVfCommunication(VEMB_ADAPTER_NODE* Node);
// Slot 97: the protocol engine up, one ARP entry added and removed, the engine down.
KEL_STATUS _VembQorvPreconfiguredPeBasicTest(VEMB_ADAPTER_NODE* Node);
// Slot 98: five sends and receives between two iWARP queue pairs of the port. Every
// failure leaves nothing behind and gives 0xC86B6009.
KEL_STATUS _VembQorvPreconfiguredIwarpLoopbackTest(VEMB_ADAPTER_NODE* Node);
