// Module 3's diagnostic family set-up.
#include "adapters/module3/tolva_d.h"

KEL_STATUS _VembTolvaSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The family's hooks and tests are not built yet: the slots stay empty, so the node
    // has no statistics buffer and every test entry reports "Not Implemented".
    return KEL_SUCCESS;
}
