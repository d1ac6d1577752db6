// Module 7's diagnostic family set-up and its node hooks.
#include "adapters/module7/uvo_d.h"

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

KEL_STATUS _VembUvoSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The node hooks; the test slots are filled as the family's tests are built. The
    // set-up never reads the adapter.
    Node->FamilyFunctions.VembFuncInitializeFamily = _VembUvoInitializeFamily;
    Node->FamilyFunctions.VembFuncSetPreferredLoopbackMode = _VembUvoSetPreferredLoopbackMode;
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoInitializeFamily(VEMB_ADAPTER_NODE* Node)
{
    if (Node == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Without memory the statistics tests report that they have no buffer.
    Node->HardwareStatsBuffer = KEL_ALLOCATE(VEMB_UVO_HW_STATS_SIZE);
    return KEL_SUCCESS;
}

KEL_STATUS _VembUvoSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t)
{
    if (Node == nullptr) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "ERROR: Invalid adapter node.");
        return KEL_INVALID_PARAMETER;
    }
    Node->PreferredLoopbackMode = VEMB_LOOPBACK_MAC;
    return KEL_SUCCESS;
}
