// Module 0's integrated-NVM services of MAC codes 70-72: the version text the OTP's
// version records give.
#include "adapters/module0/gemrix_invm.h"

#include <cstdio>

#include "adapters/module0/gemra_shadow_ram.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelmisc.h"

KEL_STATUS _KelJarkoGetInvmVersionString(KEL_ADAPTER_HANDLE Handle, char* VersionText)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (VersionText == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    gemra_fw_version version{};
    const int32_t status = gemra_read_invm_version(&context->Hardware, &version);
    if (status == GEMRA_SUCCESS) {
        std::snprintf(VersionText, KEL_IMAGE_VERSION_TEXT_SIZE, "%d%d.%d-%d", version.invm_major >> 4,
                      version.invm_major & 0xF, version.invm_minor, version.invm_img_type);
    }
    return static_cast<KEL_STATUS>(status);
}
