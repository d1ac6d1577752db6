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
