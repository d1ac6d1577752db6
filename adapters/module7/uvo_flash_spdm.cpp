// Module 7's device-attestation services an update tool uses: the certificate
// distribution-point address the firmware reports, and its certificate slots programmed.
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_UPDATE = 0x80000;
constexpr uint32_t MASK_FAILURE = 0x800000;
constexpr uint32_t SPDM_SLOTS = 4;
constexpr uint32_t SPDM_CERTIFICATE_MAX = 4096;
constexpr KEL_STATUS STATUS_NO_OWNERSHIP = 0xC86A2014;

}  // namespace

KEL_STATUS _KelUvoGetSpdmUrl(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint16_t* Size)
{
    KelDebugPrint(MASK_UPDATE, "Entering %s\n", "_KelUvoGetSpdmUrl");
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Size == nullptr || *Size == 0) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Invalid hardware pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    if (uvo_get_distribution_point_url(&context->hw, Buffer, *Size, Size) != UVO_SUCCESS) {
        KelDebugPrint(MASK_FAILURE, "ERROR: Could not get distribution point URL.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_UPDATE, "Releasing Tools Q\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoProgramSpdmCert(KEL_ADAPTER_HANDLE Handle, uint8_t* Certificate, uint32_t Length, uint32_t Slot)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Slot >= SPDM_SLOTS || Length == 0 || Certificate == nullptr) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Invalid hardware pointer\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Length > SPDM_CERTIFICATE_MAX) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Cert file is to big.\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Could not acquire Tools Q\n");
        return status;
    }
    if (frame.TakeOwnership(true) != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Failed to acquire flash ownership\n");
        return STATUS_NO_OWNERSHIP;
    }
    if (uvo_program_spdm_cert_slot(&context->hw, static_cast<uint8_t>(Slot), Certificate,
                                   static_cast<uint16_t>(Length)) != UVO_SUCCESS) {
        KelDebugPrint(MASK_FAILURE, "ERROR: Could not program SPDM cert.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return KEL_SUCCESS;
}
