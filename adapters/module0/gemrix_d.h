// Module 0's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 0 claims it.
#pragma once

#include "kel/src/keltypes.h"
#include "vemb/src/vembapi.h"

KEL_STATUS _VembGemrixSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);
