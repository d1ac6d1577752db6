// Module 3's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 3 claims it.
#pragma once

#include "kel/src/keltypes.h"
#include "vemb/src/vembapi.h"

KEL_STATUS _VembTolvaSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);
