// Module 7's update preparation: the image checks, the roll-back of a pending update and
// the hand-over of the package data and its component tables to the firmware ("uniform"
// flow), before an update tool writes the modules.
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelupdate.h"

namespace {

constexpr uint32_t MASK_UPDATE = 0x80000;

constexpr uint32_t FLAG_SKIP_FIRST = 0x4;
constexpr uint32_t FLAG_NO_IMAGE_CHECK = 0x20;
constexpr uint32_t FLAG_SKIP_SECOND = 0x800;
constexpr uint32_t FLAG_UNIFORM_FLOW = 0x400000;

constexpr uint32_t IMAGE_SIZE_MIN = 0x7FF000;
constexpr uint32_t IMAGE_SIZE_MAX = 0x1000000;
constexpr uint32_t CHECK_ALL_MODULES = 0xFFFFFFFF;
constexpr uint32_t CHECK_WITHOUT_OROM = 0xFFFFFFBF;  // module bit 6 left out
constexpr KEL_STATUS STATUS_NETLIST_SIGN_UNKNOWN = 0x886A2060;

// Transfer flags of a component table: the first of several, one in between, the last,
// and the only one.
constexpr uint8_t TRANSFER_FIRST = 1;
constexpr uint8_t TRANSFER_MIDDLE = 2;
constexpr uint8_t TRANSFER_LAST = 4;
constexpr uint8_t TRANSFER_ONLY = 5;

bool Excluded(uint32_t Index, uint32_t Flags)
{
    return (Index == 0 && (Flags & FLAG_SKIP_FIRST) != 0) || (Index == 1 && (Flags & FLAG_SKIP_SECOND) != 0);
}

KEL_STATUS CheckImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize, uint32_t Flags)
{
    if (ImageSize < IMAGE_SIZE_MIN || ImageSize > IMAGE_SIZE_MAX) {
        KelDebugPrint(MASK_UPDATE, "Incorrect image size.\n");
        return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
    }
    if ((Flags & FLAG_NO_IMAGE_CHECK) != 0) {
        return KEL_SUCCESS;
    }
    const uint32_t modules = (Flags & FLAG_SKIP_FIRST) != 0 ? CHECK_WITHOUT_OROM : CHECK_ALL_MODULES;
    const KEL_STATUS status = KelValidateImageForUpdate(Handle, modules, Image, ImageSize);
    if (status == STATUS_NETLIST_SIGN_UNKNOWN) {
        KelDebugPrint(MASK_UPDATE, "Cannot determine whether Netlist is signed\n");
        return KEL_SUCCESS;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Image check has failed.\n");
    }
    return status;
}

// The package data, then each component table the flags keep, in order.
KEL_STATUS PassPackage(uvo_hw* Hw, KEL_UPDATE_PACKAGE& Package, uint32_t Flags)
{
    uint32_t remaining = 0;
    for (uint32_t i = 0; i < KEL_UPDATE_COMPONENTS; i++) {
        const KEL_UPDATE_COMPONENT& component = Package.Components[i];
        if (component.Present == 0) {
            continue;
        }
        if (component.Table == nullptr || component.Size == 0) {
            KelDebugPrint(MASK_UPDATE, "Buffer is NULL or empty for 0x070B module: %d.\n", static_cast<int>(i + 1));
            return KEL_INVALID_PARAMETER;
        }
        remaining++;
    }
    if (remaining == 0) {
        KelDebugPrint(MASK_UPDATE, "No modules for update, while there should be.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (uvo_nvm_set_pkg_data(Hw, false, Package.PackageData, Package.PackageDataSize, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "Command 0x070A failed!\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    uint8_t transfer = remaining == 1 ? TRANSFER_ONLY : TRANSFER_FIRST;
    for (uint32_t i = 0; i < KEL_UPDATE_COMPONENTS && remaining > 0; i++) {
        KEL_UPDATE_COMPONENT& component = Package.Components[i];
        if (component.Present == 0 || Excluded(i, Flags)) {
            continue;
        }
        KEL_UPDATE_RESPONSE& response = Package.Responses[i];
        if (uvo_nvm_pass_component_tbl(Hw, component.Table, component.Size, transfer, &response.Response,
                                       &response.Code, nullptr) != UVO_SUCCESS) {
            KelDebugPrint(MASK_UPDATE, "Command 0x070B failed!\n");
            return KEL_STATUS_UVO_AQ_FAILED;
        }
        remaining--;
        transfer = remaining == 1 ? TRANSFER_LAST : TRANSFER_MIDDLE;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelUvoPrepareUpdate(KEL_ADAPTER_HANDLE Handle, KEL_UPDATE_PACKAGE* Package, uint32_t PackageSize,
                                const uint8_t* Image, uint32_t ImageSize, bool CheckImageFirst, uint32_t Flags)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s.\n", __func__);
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t nvm = KelGetNvmMode(Handle);
    if (nvm == 4 || nvm == 5) {
        KelDebugPrint(MASK_UPDATE, "Blank mode detected - skipping preupdate image checks.\n");
        return KEL_SUCCESS;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (CheckImageFirst) {
        status = CheckImage(Handle, Image, ImageSize, Flags);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    status = _KelUvoCheckAndPerformRollback(Handle, Flags);
    if (status != KEL_SUCCESS) {
        return status;
    }
    UvoNvmFrame frame(Handle);
    status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = frame.TakeOwnership(true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_UPDATE, "ERROR: Failed to acquire flash ownership\n");
        return status;
    }
    if ((Flags & FLAG_UNIFORM_FLOW) == 0) {
        KelDebugPrint(MASK_UPDATE, "Flags indicated that uniform flow (pDCR153) should not be called.\n");
        return KEL_SUCCESS;
    }
    if (context->hw.dev_caps.common_cap.nvm_unified_update == 0) {
        KelDebugPrint(MASK_UPDATE, "Device caps indicated that uniform flow (pDCR153) should not be called.\n");
        return KEL_SUCCESS;
    }
    if (Package == nullptr || PackageSize < sizeof(KEL_UPDATE_PACKAGE)) {
        KelDebugPrint(MASK_UPDATE, "Buffer is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Package->PackageData == nullptr) {
        KelDebugPrint(MASK_UPDATE, "Buffer PackageData is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    return PassPackage(&context->hw, *Package, Flags);
}
