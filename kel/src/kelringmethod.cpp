// The checked choice of a ring side's resource calculation method.
#include "kel/src/kelringmethod.h"

#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t MaskResourceMethod = 0x18;

}  // namespace

KEL_STATUS _KelChooseResourceMethod(uint32_t Method, bool Transmit, const KEL_RESOURCE_METHOD_OFFER& Offer,
                                    uint32_t* Chosen)
{
    const char* side = Transmit ? "transmit" : "receive";
    switch (Method) {
    case KEL_RESOURCE_METHOD_DEFAULT:
        KelDebugPrint(MaskResourceMethod, "Setting %s resource calculation method to default\n", side);
        break;
    case KEL_RESOURCE_METHOD_WRITE_BACK:
        KelDebugPrint(MaskResourceMethod, "Setting %s resource calculation method to %s\n", side, Offer.WriteBackName);
        break;
    case KEL_RESOURCE_METHOD_HEAD_TAIL:
        KelDebugPrint(MaskResourceMethod, "Setting %s resource calculation method to head/tail math\n", side);
        break;
    case KEL_RESOURCE_METHOD_HEAD_WRITE_BACK:
        if (!Transmit || !Offer.HeadWriteBack) {
            return KEL_INVALID_PARAMETER;
        }
        KelDebugPrint(MaskResourceMethod, "Setting transmit resource calculation method to head writeback\n");
        break;
    default:
        return KEL_INVALID_PARAMETER;
    }
    *Chosen = Method;
    return KEL_SUCCESS;
}
