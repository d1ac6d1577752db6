// Module 7's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 7 claims it, and the node hooks that node initialisation runs.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembapi.h"

// Bytes of the module's statistics record (101 words), the size of the node's buffer.
constexpr uint32_t VEMB_UVO_HW_STATS_SIZE = 808;

// Fills the family's slots; 0, or 1 for a null node.
KEL_STATUS _VembUvoSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);
// Slot 6: the node's hardware-statistics buffer; 0 also without memory, 1 for a null node.
KEL_STATUS _VembUvoInitializeFamily(VEMB_ADAPTER_NODE* Node);
// Slot 11: MAC loopback is the family's preferred mode; 1 for a null node.
KEL_STATUS _VembUvoSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags);
