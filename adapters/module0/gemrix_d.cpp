// Module 0's diagnostic family set-up.
#include "adapters/module0/gemrix_d.h"

KEL_STATUS _VembGemrixSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The family's hooks and tests are not built yet: the slots stay empty, so the node
    // has no statistics buffer and every test entry reports "Not Implemented".
    return KEL_SUCCESS;
}
