// Module 5's NVM update flows: which update an image needs (flat or structured, or a
// transition between them), the flat flow (the two firmware modules with a preservation
// mode), the structured flow (every supported module, the Shadow RAM with the device's
// configuration kept), the EMP image's pre-update, the Preservation Rules module on up- and
// downgrades, and the end-of-update step.
#include <algorithm>
#include <cstring>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_nvm_pfa.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;

constexpr uint32_t IMAGE_MIN_BYTES = 0x400000;
constexpr uint32_t REG_UPDATE_CONTROL = 0xB8180;
constexpr uint32_t UPDATE_CONTROL_DURING = 31;
constexpr uint32_t IMAGE_MARKER_WORD = 0x10;
constexpr uint16_t IMAGE_MARKER = 0x8000;
constexpr uint32_t MODULE_FAILED_BASE = 0xC86A2F00;
constexpr uint32_t LAST_CHECKED_TYPE = 27;
constexpr KEL_STATUS KEL_STATUS_RULES_MODULE = MODULE_FAILED_BASE + QORV_MODULE_PRESERVATION_RULES;

// Update flags.
constexpr uint32_t SKIP_MAC = 0x2;
constexpr uint32_t SKIP_EMP_FLAT = 0x4;
constexpr uint32_t SKIP_FEATURES = 0x8;
constexpr uint32_t SKIP_VALIDATION = 0x20;
constexpr uint32_t SKIP_PF_ALLOCATION = 0x80000000;
constexpr uint32_t RECOVERY_FLAGS = 0x8000004A;
constexpr uint32_t VALIDATE_ALL = 0xFFFFFFFF;

// The EMP image's pre-update: a transition image of this device and module ID whose
// version the running firmware has.
constexpr uint32_t PRE_UPDATE_DEVICE_AT = 644;
constexpr uint16_t PRE_UPDATE_DEVICE = 0x154B;
constexpr uint32_t PRE_UPDATE_MODULE_AT = 60;
constexpr uint32_t PRE_UPDATE_VERSION_AT = 968;
constexpr uint32_t RULES_WAIT_MS = 10000;
constexpr uint16_t RULES_STRUCTURE_RUNDAL = 0x4002;
constexpr uint16_t RULES_STRUCTURE_RUPSI = 0x1004;

// The rearrangement: toward a flat or a structured NVM, three attempts 2 s apart polled in
// 100 ms steps within one budget of 180 s over all of them.
constexpr uint8_t REARRANGE_TO_FLAT = 32;
constexpr uint8_t REARRANGE_TO_STRUCTURED = 64;
constexpr uint32_t REARRANGE_ATTEMPTS = 3;
constexpr uint32_t REARRANGE_STEP_MS = 100;
constexpr uint32_t REARRANGE_EVENT_STEP_MS = 2;
constexpr uint32_t REARRANGE_BUDGET_MS = 180000;
constexpr uint32_t REARRANGE_RETRY_MS = 2000;
constexpr uint16_t OPCODE_NVM_UPDATE = 0x0703;
constexpr uint32_t TRANSITION_TO_STRUCTURED_FLAGS = 0x8000000A;
constexpr uint32_t WORD_ETRACK_LOW = 0x2D;
constexpr uint32_t WORD_ETRACK_HIGH = 0x2E;

enum UPDATE_TYPE : uint32_t { FLAT_ON_FLAT = 1, STRUCTURED_ON_STRUCTURED = 2, TO_FLAT = 3, TO_STRUCTURED = 4 };

void Progress(KEL_PROGRESS_CALLBACK Callback, uint32_t Percent)
{
    if (Callback != nullptr) {
        Callback(Percent);
    }
}

// The image's Shadow RAM module as words (low byte first), bounded by the module.
struct SHADOW_MODULE {
    const uint8_t* Bytes = nullptr;
    uint32_t Size = 0;
    uint16_t Word(uint32_t Index) const
    {
        return 2 * Index + 2 <= Size ? _KelQorvImageWord(Bytes, 2 * Index) : 0xFFFF;
    }
};
KEL_STATUS ShadowModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, SHADOW_MODULE* Module)
{
    void* data = nullptr;
    const KEL_STATUS status = KelGetModuleFromComboImage(Handle, QORV_MODULE_SHADOW_RAM, const_cast<uint8_t*>(Image),
                                                         Size, &data, &Module->Size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Both SR basic banks are invalid.\n");
        return status;
    }
    Module->Bytes = static_cast<const uint8_t*>(data);
    return KEL_SUCCESS;
}

KEL_STATUS ModuleOfImage(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Image, uint32_t Size,
                         const uint8_t** Data, uint32_t* DataSize)
{
    void* data = nullptr;
    const KEL_STATUS status =
        KelGetModuleFromComboImage(Handle, Type, const_cast<uint8_t*>(Image), Size, &data, DataSize);
    *Data = static_cast<const uint8_t*>(data);
    return status;
}

KEL_STATUS UpdateModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t Preservation, const uint8_t* Data,
                        uint32_t Size)
{
    return _KelQorvIsNativeConnected(Handle)
               ? _KelQorvBaseDriverUpdateFlashModuleEx(Handle, Type, Preservation, 0, Data, Size)
               : _KelQorvUpdateFlashModuleEx(Handle, Type, Preservation, 0, Data, Size);
}

// The structured flow's Shadow RAM: the device's PF allocation, feature configuration and
// MAC addresses kept, written over the device's present words.
KEL_STATUS WriteShadowRamModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Module, uint32_t ModuleSize,
                                const uint8_t* Image, uint32_t ImageSize, uint32_t Flags)
{
    std::vector<uint16_t> words(ModuleSize / 2);
    for (uint32_t i = 0; i < words.size(); i++) {
        words[i] = _KelQorvImageWord(Module, 2 * i);
    }
    const auto count = static_cast<uint32_t>(words.size());
    if ((Flags & SKIP_PF_ALLOCATION) == 0 &&
        _KelQorvPreserveMfpConfig(Handle, words.data(), count, Image, ImageSize) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Can not update image to write");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if ((Flags & SKIP_FEATURES) == 0) {
        const KEL_STATUS status = _KelQorvPreserveFeatureConfig(Handle, words.data(), count);
        if (status != KEL_SUCCESS && status != KEL_STATUS_QORV_NOT_READY) {
            KelDebugPrint(MASK_FLASH, "ERROR: Can not update image to write (preserve Feature Configuration)");
            return status;
        }
    }
    uint32_t deviceWords = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &deviceWords);
    std::vector<uint16_t> device(std::max(deviceWords, count), 0xFFFF);
    if (status == KEL_SUCCESS) {
        status = KelReadEepromBuffer16(Handle, 0, deviceWords, device.data());
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read eeprom buffer\n");
        return status;
    }
    return KelWriteEepromImage(Handle, words.data(), count, (Flags & SKIP_MAC) != 0 ? 1 : 0, device.data());
}

}  // namespace

bool _KelQorvIsTransitionFwAvailable(KEL_ADAPTER_HANDLE Handle)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    QorvToolsAqHold tools(Handle);
    if (context == nullptr || tools.Take() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Can not acquire Tools AQ.\n");
        return false;
    }
    uint8_t progress = 0;
    const bool available = qorv_aq_nvm_progress(&context->hw, &progress, nullptr) == QORV_STATUS_SUCCESS;
    KelDebugPrint(MASK_FLASH, available ? "Transition FW is availavle.\n" : "Transition FW is not availavle.\n");
    return available;
}

namespace {

// The update an image needs, with whether transition firmware runs: asked once, so that no
// later probe (the progress command) ends a flow the firmware has open.
KEL_STATUS RequiredUpdateType(KEL_ADAPTER_HANDLE Handle, uint32_t* Type, const uint8_t* Image, uint32_t Size,
                              bool* TransitionFw)
{
    *TransitionFw = false;
    if (Handle->MacType == MAC_RUNDAL) {
        *Type = STRUCTURED_ON_STRUCTURED;
        KelDebugPrint(MASK_FLASH, "Structured NVM detected. Transition is not required.\n");
        return KEL_SUCCESS;
    }
    uint8_t flatImage = 0;
    uint8_t flatDevice = 0;
    if (_KelQorvIsFlatNvm(Handle, &flatImage, Image, Size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't read NVM structure version from image.\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    KEL_STATUS status = _KelQorvIsFlatNvm(Handle, &flatDevice, nullptr, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't read NVM structure version from device.\n");
        return status;
    }
    const bool transitionFw = _KelQorvIsTransitionFwAvailable(Handle);
    *TransitionFw = transitionFw;
    SHADOW_MODULE shadow;
    status = ShadowModule(Handle, Image, Size, &shadow);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const bool marker = (shadow.Word(IMAGE_MARKER_WORD) & IMAGE_MARKER) != 0;
    if (flatImage != 0 && flatDevice != 0) {
        if (marker && transitionFw) {
            KelDebugPrint(MASK_FLASH, "TFW to structured NVM is running, can't perform regular flat update.\n");
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        *Type = transitionFw ? TO_FLAT : FLAT_ON_FLAT;
        if (transitionFw) {
            KelDebugPrint(MASK_FLASH, "Transition from structured to flat is required - continure breaked update.\n");
        }
    } else if (flatImage != 0) {
        *Type = TO_FLAT;
        KelDebugPrint(MASK_FLASH, "Transition from structured to flat is required.\n");
    } else if (flatDevice == 0) {
        *Type = transitionFw ? TO_STRUCTURED : STRUCTURED_ON_STRUCTURED;
        KelDebugPrint(MASK_FLASH, transitionFw
                                      ? "Transition from flat to structured is required - continure breaked update.\n"
                                      : "Structured NVM detected. Transition is not required.\n");
    } else {
        *Type = TO_STRUCTURED;
        KelDebugPrint(MASK_FLASH, "Transition from flat to structured is required.\n");
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvGetRequiredUpdateType(KEL_ADAPTER_HANDLE Handle, uint32_t* Type, const uint8_t* Image,
                                         uint32_t Size)
{
    bool transitionFw = false;
    return RequiredUpdateType(Handle, Type, Image, Size, &transitionFw);
}

KEL_STATUS _KelQorvWriteFlatFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                       KEL_PROGRESS_CALLBACK Callback)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    qorv_module_state& module = _KelQorvGetContext(Handle)->module;
    uint32_t order[2] = {QORV_MODULE_EMP_FLAT, QORV_MODULE_NVM_BANK};
    if (module.nvm_transition != 0) {
        module.nvm_transition = 0;
        std::swap(order[0], order[1]);
    }
    const bool bothSkipped = (Flags & SKIP_MAC) != 0 && (Flags & SKIP_FEATURES) != 0;
    const bool someSkipped = (Flags & (SKIP_MAC | SKIP_FEATURES)) != 0;
    uint8_t preservation = 2;
    if ((Flags & SKIP_PF_ALLOCATION) != 0) {
        preservation = bothSkipped ? 0 : 1;
    } else if (someSkipped) {
        preservation = 1;
    }
    KelDebugPrint(MASK_FLASH, preservation == 0   ? "No preservation selected.\n"
                              : preservation == 1 ? "Partial preservation selected.\n"
                                                  : "Full preservation selected\n");
    for (uint32_t position = 0; position < 2; position++) {
        const uint32_t type = order[position];
        KelDebugPrint(MASK_FLASH, "Updating module %d.\n", static_cast<int>(type));
        const uint8_t* data = nullptr;
        uint32_t dataSize = 0;
        status = ModuleOfImage(Handle, type, Image, Size, &data, &dataSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status, static_cast<int>(type));
            return status;
        }
        if (!(type == QORV_MODULE_EMP_FLAT && (Flags & SKIP_EMP_FLAT) != 0)) {
            status = UpdateModule(Handle, type, preservation, data, dataSize);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Failed updating module %d\n", status, static_cast<int>(type));
                return status;
            }
        }
        Progress(Callback, position == 0 ? 50 : 100);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvPreUpdateEmpImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint8_t* fpa = nullptr;
    uint32_t fpaSize = 0;
    KEL_STATUS status = ModuleOfImage(Handle, 30, Image, Size, &fpa, &fpaSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
        return status;
    }
    // The fields read lie in the module.
    if (fpaSize < PRE_UPDATE_VERSION_AT + 4 ||
        _KelQorvImageWord(fpa, PRE_UPDATE_DEVICE_AT) != PRE_UPDATE_DEVICE) {
        KelDebugPrint(MASK_FLASH, "Double Update not applicable - DID not equal to 0x154B\n");
        return KEL_SUCCESS;
    }
    if (_KelQorvImageDword(fpa, PRE_UPDATE_MODULE_AT) != 1) {
        KelDebugPrint(MASK_FLASH, "Double Update not applicable - LAN Module ID not equal to 0x1\n");
        return KEL_SUCCESS;
    }
    const uint32_t raw = _KelQorvImageDword(fpa, PRE_UPDATE_VERSION_AT);
    const uint32_t transition = raw << 16 | raw >> 16;
    uint32_t running = 0;
    status = _KelQorvGetFwVersion(Handle, &running);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read FW Version for module EMP Image\n", status);
        return status;
    }
    if (transition != running) {
        KelDebugPrint(MASK_FLASH, "WARNING: transition FW version do not match running FW version.\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FLASH, "Upgrading from NVM Image without Adaptive NVM support to one with this support enabled.\n");
    uint32_t flash = 0;
    if (KelGetFlashSize(Handle, &flash) == KEL_SUCCESS && fpaSize > flash) {
        KelDebugPrint(MASK_FLASH, "ERROR: Module size 0x%X exceeds flash size 0x%X\n", fpaSize, flash);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    status = KelUpdateFlashModule(Handle, QORV_MODULE_EMP_IMAGE, fpa, fpaSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot pre-update (DCR185) EMP Image.\n", status);
    }
    return status;
}

KEL_STATUS _KelQorvDowngradePreservationRulesModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size)
{
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint8_t* rules = nullptr;
    uint32_t rulesSize = 0;
    if (ModuleOfImage(Handle, QORV_MODULE_PRESERVATION_RULES, Image, Size, &rules, &rulesSize) == KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    SHADOW_MODULE shadow;
    uint16_t structure = 0;
    KEL_STATUS status = ShadowModule(Handle, Image, Size, &shadow);
    if (status == KEL_SUCCESS) {
        status = _KelQorvGetNvmMapVersion(Handle, nullptr, &structure, reinterpret_cast<const uint16_t*>(shadow.Bytes),
                                          shadow.Size / 2);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot read map structure version from the image.\n", status);
        return status;
    }
    if ((Handle->MacType == MAC_RUNDAL && structure > RULES_STRUCTURE_RUNDAL) ||
        (Handle->MacType == MAC_RUPSI && structure > RULES_STRUCTURE_RUPSI)) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Preservation Rules Module is missing from the image.\n",
                      KEL_STATUS_RULES_MODULE);
        return KEL_STATUS_RULES_MODULE;
    }
    KelDebugPrint(MASK_FLASH, "WARNING: Downgrade to an image without Preservation Rules module.\n");
    uint32_t size = 0;
    status = KelGetFlashModuleSize(Handle, QORV_MODULE_PRESERVATION_RULES, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const std::vector<uint8_t> zeros(size, 0);
    KelDebugPrint(MASK_FLASH, "Overwriting the Preservation Rules module with zeros for downgrade.\n");
    if (KelUpdateFlashModule(Handle, QORV_MODULE_PRESERVATION_RULES, zeros.data(), size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Failed to cleanup Preservation Rules Module\n", KEL_STATUS_RULES_MODULE);
        return KEL_STATUS_RULES_MODULE;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvUpdatePreservationRulesModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size)
{
    if (!_KelQorvIsFlashModuleSupported(Handle, QORV_MODULE_PRESERVATION_RULES)) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FLASH, "Waiting after EMPR.\n");
    KelDelayMilliseconds(RULES_WAIT_MS);
    KelDebugPrint(MASK_FLASH, "Starting initial update of module %d (Preservation Rules module).\n",
                  static_cast<int>(QORV_MODULE_PRESERVATION_RULES));
    const uint8_t* rules = nullptr;
    uint32_t rulesSize = 0;
    const KEL_STATUS status = ModuleOfImage(Handle, QORV_MODULE_PRESERVATION_RULES, Image, Size, &rules, &rulesSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status,
                      static_cast<int>(QORV_MODULE_PRESERVATION_RULES));
        return status;
    }
    return KelUpdateFlashModule(Handle, QORV_MODULE_PRESERVATION_RULES, rules, rulesSize);
}

KEL_STATUS _KelQorvEndNvmUpdateStep(KEL_ADAPTER_HANDLE Handle)
{
    QorvToolsAqHold tools(Handle);
    const KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return status;
    }
    const qorv_status answer = qorv_aq_oem_post_update(&_KelQorvGetContext(Handle)->hw, nullptr);
    return answer == QORV_STATUS_SUCCESS || answer == QORV_STATUS_NOT_IMPLEMENTED ? KEL_SUCCESS
                                                                                 : KEL_STATUS_QORV_AQ_FAILED;
}

KEL_STATUS _KelQorvWriteStructuredFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                             uint32_t Flags, KEL_PROGRESS_CALLBACK Callback)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr || Size == 0) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const bool rulesBefore = _KelQorvIsFlashModuleSupported(Handle, QORV_MODULE_PRESERVATION_RULES);
    qorv_module_state& module = _KelQorvGetContext(Handle)->module;
    KEL_STATUS status = KEL_SUCCESS;
    if (module.nvm_transition != 0) {
        module.nvm_transition = 0;
    } else if ((Flags & SKIP_VALIDATION) == 0) {
        status = KelValidateImageForUpdate(Handle, VALIDATE_ALL, Image, Size);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    _KelQorvStartUpdateFlow(Handle);
    const auto endFlow = [&] {
        if (_KelQorvEndUpdateFlow(Handle) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Failed to end update step.\n");
        }
    };
    status = _KelQorvPreUpdateEmpImage(Handle, Image, Size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot pre-update EMP Image to enable support for Adaptive NVM.\n",
                      status);
        endFlow();
        return status;
    }
    if (rulesBefore) {
        status = _KelQorvDowngradePreservationRulesModule(Handle, Image, Size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Couldn't perform Preservation Rules Module downgrade.\n", status);
            endFlow();
            return status;
        }
    }
    std::vector<uint32_t> types;
    for (uint32_t type = 0; type <= LAST_CHECKED_TYPE; type++) {
        if (_KelQorvIsFlashModuleSupported(Handle, type)) {
            types.push_back(type);
        }
    }
    for (size_t position = 0; position < types.size(); position++) {
        const uint32_t type = types[position];
        KelDebugPrint(MASK_FLASH, "Updating module %d.\n", static_cast<int>(type));
        const uint8_t* data = nullptr;
        uint32_t dataSize = 0;
        status = ModuleOfImage(Handle, type, Image, Size, &data, &dataSize);
        if (status != KEL_SUCCESS && type == QORV_MODULE_CONFIG_METADATA) {
            KelDebugPrint(MASK_FLASH, "WARNING: Skipping Metadata module update. The image is not an Adaptive NVM.\n");
            continue;
        }
        if (status != KEL_SUCCESS && type == QORV_MODULE_PRESERVATION_RULES) {
            continue;
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status, static_cast<int>(type));
        } else if (type == QORV_MODULE_SHADOW_RAM) {
            Progress(Callback, 5);
            status = WriteShadowRamModule(Handle, data, dataSize, Image, Size, Flags);
        } else if (type == QORV_MODULE_EMP_FLAT && (Flags & SKIP_EMP_FLAT) != 0) {
            status = KEL_SUCCESS;
        } else {
            status = KelUpdateFlashModule(Handle, type, data, dataSize);
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Failed updating module %d\n", status, static_cast<int>(type));
            endFlow();
            return MODULE_FAILED_BASE + type;
        }
        Progress(Callback, static_cast<uint32_t>((position + 1) * 100 / types.size()));
    }
    if (!rulesBefore && _KelQorvUpdatePreservationRulesModule(Handle, Image, Size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Failed to perform initial update of Preservation Rules Module\n",
                      KEL_STATUS_RULES_MODULE);
        endFlow();
        return KEL_STATUS_RULES_MODULE;
    }
    if (Handle->MacType != MAC_RUPSI && !_KelQorvIsFirmwareInRecoveryMode(Handle)) {
        status = KelEndNvmUpdateStep(Handle);
        if (status == KEL_STATUS_NOT_IMPLEMENTED) {
            KelDebugPrint(MASK_FLASH, "OEM post update is not implemented.\n");
        } else if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Can't run OEM post update flow\n");
        }
    }
    endFlow();
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvRearrangeNvm(KEL_ADAPTER_HANDLE Handle, uint8_t Mode)
{
    qorv_hw* hw = &_KelQorvGetContext(Handle)->hw;
    const bool native = _KelQorvIsNativeConnected(Handle);
    KEL_STATUS status = KEL_SUCCESS;
    uint32_t spent = 0;
    for (uint32_t attempt = 1; attempt <= REARRANGE_ATTEMPTS; attempt++) {
        status = _KelQorvAcquireFlashOwnership(Handle, true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Can't acquire flash ownership for write.\n");
            return status;
        }
        if (qorv_aq_rearrange_nvm(hw, Mode, nullptr) != QORV_STATUS_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error during execution of rearrangement command.\n");
            _KelQorvReleaseFlashOwnership(Handle);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        // One budget over every attempt: one that starts after it is spent polls once.
        do {
            if (native) {
                KelDelayMilliseconds(REARRANGE_STEP_MS);
                status = _KelQorvBaseDriverGetDriverStatus(Handle);
                if (status == KEL_STATUS_FLASH_BUSY || status == KEL_STATUS_QORV_FLASH_WRITING ||
                    status == KEL_STATUS_QORV_FLASH_READING) {
                    status = KEL_STATUS_QORV_DRIVER_TIMEOUT;
                }
            } else {
                KelDelayMilliseconds(REARRANGE_EVENT_STEP_MS);
                uint8_t event[32] = {};
                status = _KelQorvWaitForAqEvent(Handle, OPCODE_NVM_UPDATE, 0, event, sizeof(event));
                if (status == KEL_SUCCESS && _KelQorvImageWord(event, 6) != 0) {
                    status = KEL_STATUS_FLASH_WRITE_FAILED;
                }
                KelDelayMilliseconds(REARRANGE_STEP_MS - REARRANGE_EVENT_STEP_MS);
            }
            spent += REARRANGE_STEP_MS;
            if (status == KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Flash rearrangement finished successfully.\n");
                _KelQorvReleaseFlashOwnership(Handle);
                return KEL_SUCCESS;
            }
            uint8_t progress = 0;
            if (qorv_aq_nvm_progress(hw, &progress, nullptr) == QORV_STATUS_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Flash rearrangemet progress: %d%%.\n", static_cast<int>(progress));
            } else {
                KelDebugPrint(MASK_FLASH, "Can't read rearrangemet progress.\n");
            }
        } while ((status == KEL_STATUS_QORV_NO_EVENT || status == KEL_STATUS_QORV_DRIVER_TIMEOUT) &&
                 spent < REARRANGE_BUDGET_MS);
        KelDebugPrint(MASK_FLASH, "Flash rearrangement failed, %d attempts left.\n",
                      static_cast<int>(REARRANGE_ATTEMPTS - attempt));
        _KelQorvReleaseFlashOwnership(Handle);
        if (attempt < REARRANGE_ATTEMPTS) {
            KelDelayMilliseconds(REARRANGE_RETRY_MS);
        }
    }
    return status;
}

KEL_STATUS _KelQorvTransitionToFlatNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                       KEL_PROGRESS_CALLBACK Callback, bool TransitionFw)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    SHADOW_MODULE shadow;
    KEL_STATUS status = ShadowModule(Handle, Image, Size, &shadow);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (TransitionFw) {
        KelDebugPrint(MASK_FLASH, "Transition to flat FW is already loaded.\n");
    } else {
        // The transition firmware is the EMP image in the image's second NVM bank.
        uint32_t bankSize = 0;
        uint8_t pointerWord = 0;
        status = KelGetFlashModuleSizeFromBuffer(Handle, QORV_MODULE_NVM_BANK, Image, Size, &bankSize);
        if (status == KEL_SUCCESS) {
            status = KelGetFlashModulePointerOffset(Handle, QORV_MODULE_NVM_BANK, &pointerWord);
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Can't read NVM bank module size from image.\n");
            return status;
        }
        const uint64_t bank2 = uint64_t{_KelQorvPointerToBytes(shadow.Word(pointerWord))} + bankSize;
        uint32_t empSize = 0;
        if (bank2 >= Size) {
            KelDebugPrint(MASK_FLASH, "NVM bank 2 is beyond NVM size.\n");
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        status = KelGetFlashModuleSizeFromBuffer(Handle, QORV_MODULE_EMP_IMAGE, Image, Size, &empSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Can't read EMP image module size.\n");
            return status;
        }
        if (bank2 + empSize > Size) {
            KelDebugPrint(MASK_FLASH, "NVM bank 2 is beyond NVM size.\n");
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        status = KelUpdateFlashModule(Handle, QORV_MODULE_EMP_IMAGE, Image + bank2, empSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Can't write transition FW during transition to flat NVM.\n");
            return status;
        }
        Progress(Callback, 5);
    }
    uint8_t flat = 0;
    status = _KelQorvIsFlatNvm(Handle, &flat, nullptr, 0);
    if (status == KEL_SUCCESS && flat == 0) {
        status = _KelQorvRearrangeNvm(Handle, REARRANGE_TO_FLAT);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Flash rearrangement failed.\n");
        }
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    Progress(Callback, 10);
    QorvFlashOwnershipHold ownership(Handle);
    status = ownership.Take(true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't acquire flash ownership for write.\n");
        return status;
    }
    // The image's words from its Shadow RAM on, the PFA among them.
    const auto offset = static_cast<uint32_t>(shadow.Bytes - Image);
    std::vector<uint16_t> words((Size - offset) / 2);
    std::memcpy(words.data(), shadow.Bytes, words.size() * sizeof(uint16_t));
    status = _KelQorvPreserveFieldsInTransitionToFlat(Handle, Flags, words.data(), static_cast<uint32_t>(words.size()));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't create PFA during transition to flat.\n");
        return status;
    }
    Progress(Callback, 15);
    status = _KelQorvWriteFlatFlashImage(Handle, Image, Size, Flags, Callback);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't write flat NVM during transition to flat.\n");
        return status;
    }
    uint32_t device = 0;
    status = KelReadETrackId(Handle, &device);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't read ETrack ID from device.\n");
        return status;
    }
    const uint32_t image = shadow.Word(WORD_ETRACK_LOW) | uint32_t{shadow.Word(WORD_ETRACK_HIGH)} << 16;
    KelDebugPrint(MASK_FLASH, "Device Etrack ID %#X, Image Etrack ID %#X.\n", device, image);
    if (device != image) {
        KelDebugPrint(MASK_FLASH, "Device Etrack Id doesn't mach with image ETrack Id - update failed.\n");
        return KEL_STATUS_FLASH_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvTransitionToStructuredNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                             uint32_t Flags, KEL_PROGRESS_CALLBACK Callback, bool TransitionFw)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!TransitionFw) {
        KelDebugPrint(MASK_FLASH, "Error. TFW is not loaded, transition can't be completed.\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    uint8_t flat = 0;
    KEL_STATUS status = _KelQorvIsFlatNvm(Handle, &flat, nullptr, 0);
    if (status == KEL_SUCCESS && flat != 0) {
        status = _KelQorvRearrangeNvm(Handle, REARRANGE_TO_STRUCTURED);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Flash rearrangement failed in transition to structured NVM.\n");
        }
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The device's MAC addresses go into a copy of the image's Shadow RAM module.
    std::vector<uint8_t> copy(Image, Image + Size);
    SHADOW_MODULE shadow;
    status = ShadowModule(Handle, copy.data(), Size, &shadow);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::vector<uint16_t> words(shadow.Size / 2);
    std::memcpy(words.data(), shadow.Bytes, words.size() * sizeof(uint16_t));
    status = _KelQorvPreserveFieldsInTransitionToStructured(Handle, Flags, words.data(),
                                                            static_cast<uint32_t>(words.size()));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Preservation faild in transition to structured NVM.\n");
        return status;
    }
    std::memcpy(copy.data() + (shadow.Bytes - copy.data()), words.data(), words.size() * sizeof(uint16_t));
    status = _KelQorvWriteStructuredFlashImage(Handle, copy.data(), Size, Flags | TRANSITION_TO_STRUCTURED_FLAGS,
                                               Callback);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Structured to structured update failed during transition to structured NVM.\n");
    }
    return status;
}

KEL_STATUS _KelQorvWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                           uint32_t Flags, KEL_PROGRESS_CALLBACK Callback)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    qorv_module_state& module = context->module;
    if (Image == nullptr || Size < IMAGE_MIN_BYTES) {
        KelDebugPrint(MASK_FLASH, "Incorrect image size (image to small).\n");
        module.nvm_transition = 0;
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    module.required_reset_level = 0;
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't acquire tool AQ.\n");
        module.nvm_transition = 0;
        return status;
    }
    uint32_t saved = 0;
    _KelQorvReadRegisterViaAq(Handle, REG_UPDATE_CONTROL, &saved);
    _KelQorvWriteRegisterViaAq(Handle, REG_UPDATE_CONTROL, UPDATE_CONTROL_DURING);
    // What every exit restores: the register, the transition mark; the Tools queue by its hold.
    struct RESTORE {
        KEL_ADAPTER_HANDLE Handle;
        qorv_module_state& Module;
        uint32_t Saved;
        ~RESTORE()
        {
            Module.nvm_transition = 0;
            _KelQorvWriteRegisterViaAq(Handle, REG_UPDATE_CONTROL, Saved);
        }
    } restore{Handle, module, saved};

    uint32_t type = 0;
    bool transitionFw = false;
    status = RequiredUpdateType(Handle, &type, Image, Size, &transitionFw);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't retrieve required update type.\n");
        return status;
    }
    uint32_t recovery = 0;
    if (KelGetFirmwareRecoveryMode(Handle, &recovery) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't get reocovery mode type.\n");
    } else if (recovery != 0) {
        KelDebugPrint(MASK_FLASH, "Recovery mode detected, skipping preservation, preserved fields could be corrupted.\n");
        Flags |= RECOVERY_FLAGS;
    }
    switch (type) {
    case FLAT_ON_FLAT: {
        module.nvm_transition = 0;
        SHADOW_MODULE shadow;
        status = ShadowModule(Handle, Image, Size, &shadow);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if ((shadow.Word(IMAGE_MARKER_WORD) & IMAGE_MARKER) != 0) {
            status = _KelQorvSwitchNvmBank(Handle);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Error: can't switch NVM banks for transition to structured.\n");
                return status;
            }
            Progress(Callback, 5);
        }
        return _KelQorvWriteFlatFlashImage(Handle, Image, Size, Flags, Callback);
    }
    case STRUCTURED_ON_STRUCTURED:
        module.nvm_transition = 0;
        return _KelQorvWriteStructuredFlashImage(Handle, Image, Size, Flags, Callback);
    case TO_FLAT:
        module.nvm_transition = 1;
        return _KelQorvTransitionToFlatNvm(Handle, Image, Size, Flags, Callback, transitionFw);
    case TO_STRUCTURED:
        module.nvm_transition = 1;
        return _KelQorvTransitionToStructuredNvm(Handle, Image, Size, Flags, Callback, transitionFw);
    default:
        KelDebugPrint(MASK_FLASH, "Not supported update type.\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
}
