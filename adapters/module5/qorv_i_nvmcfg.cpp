// Module 5's NVM feature configuration: the write and read slots in both command variants
// on both roads (around the Tools queue, or in native-driver mode under the module's own
// flash ownership), the readers of the feature-configuration module from the Shadow RAM
// or an image and its writer into an image, and the two support tests.
#include <cstring>
#include <memory>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_nvm.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"

namespace {

constexpr uint32_t MASK_CONFIG = KEL_DEBUG_FLASH_ACCESS;
constexpr uint8_t FLAG_ALL_ELEMENTS = 0x1;
constexpr uint8_t FLAG_SECOND_VARIANT = 0x2;

constexpr uint32_t WORD_FEATURE_POINTER = 0x49;
constexpr uint32_t WORD_CONFIG_METADATA = 0x4D;
constexpr uint32_t WORD_CONFIG_SECOND = 0x4E;
constexpr uint32_t WORD_PRESERVATION_RULES = 0x70;
constexpr uint16_t POINTER_UNSET = 0x7FFF;
constexpr uint16_t POINTER_IN_SECTORS = 0x8000;
constexpr uint32_t SECTOR_SHIFT = 11;  // 4 KB in words
constexpr uint32_t ITEM_BYTES = 4;

constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr uint32_t MIN_FW_VERSION = 0x40015;
constexpr uint16_t FEATURE_DEVICES[] = {0x1583, 0x1584, 0x1585};
constexpr uint16_t MIN_STRUCTURE_RUNDAL = 0x4002;
constexpr uint16_t MIN_STRUCTURE_RUPSI = 0x1004;

bool IsUnset(uint16_t Pointer) { return (Pointer & POINTER_UNSET) == POINTER_UNSET; }

uint32_t WordOffsetOf(uint16_t Pointer)
{
    return (Pointer & POINTER_IN_SECTORS) != 0 ? static_cast<uint32_t>(Pointer & POINTER_UNSET) << SECTOR_SHIFT : Pointer;
}

// One element as the helpers deliver it: both words, high byte first.
void PutItem(uint8_t* Item, uint16_t First, uint16_t Second)
{
    Item[0] = static_cast<uint8_t>(First >> 8);
    Item[1] = static_cast<uint8_t>(First);
    Item[2] = static_cast<uint8_t>(Second >> 8);
    Item[3] = static_cast<uint8_t>(Second);
}

uint16_t ItemWord(const uint8_t* Item, uint32_t Index)
{
    return static_cast<uint16_t>(Item[2 * Index] << 8 | Item[2 * Index + 1]);
}

// Which ownership a road takes around one command, given back when the scope ends.
class ConfigRoad {
public:
    ConfigRoad(KEL_ADAPTER_HANDLE Handle, bool Native) : Handle_(Handle), Native_(Native) {}
    ~ConfigRoad()
    {
        if (!Taken_) {
            return;
        }
        if (Native_) {
            _KelQorvReleaseFlashOwnership(Handle_);
        } else {
            _KelQorvReleaseToolsAq(Handle_);
        }
    }
    ConfigRoad(const ConfigRoad&) = delete;
    ConfigRoad& operator=(const ConfigRoad&) = delete;

    KEL_STATUS Take(bool Write)
    {
        const KEL_STATUS status =
            Native_ ? _KelQorvAcquireFlashOwnership(Handle_, Write) : _KelQorvAcquireToolsAq(Handle_, true);
        Taken_ = status == KEL_SUCCESS;
        return status;
    }

private:
    KEL_ADAPTER_HANDLE Handle_;
    bool Native_;
    bool Taken_ = false;
};

// One command 0x0705 under the road's ownership; Second selects the immediate variant.
KEL_STATUS WriteConfigOnRoad(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t Size, uint16_t Count, bool Second,
                             bool Native)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    ConfigRoad road(Handle, Native);
    const KEL_STATUS status = road.Take(true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint8_t flags = Second ? FLAG_SECOND_VARIANT : 0;
    return qorv_aq_write_nvm_config(&context->hw, flags, Elements, Size, Count, nullptr) == QORV_STATUS_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_QORV_AQ_FAILED;
}

// One command 0x0704 under the road's ownership; id 0 asks for every element.
KEL_STATUS ReadConfigOnRoad(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements, uint16_t Size, void* Count,
                            bool Second, bool Native)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    ConfigRoad road(Handle, Native);
    const KEL_STATUS status = road.Take(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint8_t flags = static_cast<uint8_t>((FeatureId == 0 ? FLAG_ALL_ELEMENTS : 0) | (Second ? FLAG_SECOND_VARIANT : 0));
    return qorv_aq_read_nvm_config(&context->hw, flags, FeatureId, Elements, Size, static_cast<uint16_t*>(Count),
                                   nullptr) == QORV_STATUS_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_QORV_AQ_FAILED;
}

// The two roads, each body shared by its feature and immediate slots.
KEL_STATUS _KelQorvWriteNvmConfigViaToolsAq(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t Size, uint16_t Count,
                                            bool Second)
{
    return WriteConfigOnRoad(Handle, Elements, Size, Count, Second, false);
}

KEL_STATUS _KelQorvBaseDriverWriteNvmConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t Size, uint16_t Count,
                                            bool Second)
{
    return WriteConfigOnRoad(Handle, Elements, Size, Count, Second, true);
}

KEL_STATUS _KelQorvReadNvmConfigViaToolsAq(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                           uint16_t Size, void* Count, bool Second)
{
    return ReadConfigOnRoad(Handle, FeatureId, Elements, Size, Count, Second, false);
}

KEL_STATUS _KelQorvBaseDriverReadNvmConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                           uint16_t Size, void* Count, bool Second)
{
    return ReadConfigOnRoad(Handle, FeatureId, Elements, Size, Count, Second, true);
}

}  // namespace

// ======================================================================== the slots

KEL_STATUS _KelQorvWriteNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t Size, uint16_t Count)
{
    return _KelQorvWriteNvmConfigViaToolsAq(Handle, Elements, Size, Count, false);
}

KEL_STATUS _KelQorvWriteNvmImmediateConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t Size, uint16_t Count)
{
    return _KelQorvWriteNvmConfigViaToolsAq(Handle, Elements, Size, Count, true);
}

KEL_STATUS _KelQorvReadNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements, uint16_t Size,
                                        void* Count)
{
    return _KelQorvReadNvmConfigViaToolsAq(Handle, FeatureId, Elements, Size, Count, false);
}

KEL_STATUS _KelQorvReadNvmImmediateConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements, uint16_t Size,
                                          void* Count)
{
    return _KelQorvReadNvmConfigViaToolsAq(Handle, FeatureId, Elements, Size, Count, true);
}

KEL_STATUS _KelQorvBaseDriverWriteNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t Size,
                                                   uint16_t Count)
{
    return _KelQorvBaseDriverWriteNvmConfig(Handle, Elements, Size, Count, false);
}

KEL_STATUS _KelQorvBaseDriverWriteNvmImmediateConfig(KEL_ADAPTER_HANDLE Handle, void* Elements, uint16_t Size,
                                                     uint16_t Count)
{
    return _KelQorvBaseDriverWriteNvmConfig(Handle, Elements, Size, Count, true);
}

KEL_STATUS _KelQorvBaseDriverReadNvmFeatureConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                                  uint16_t Size, void* Count)
{
    return _KelQorvBaseDriverReadNvmConfig(Handle, FeatureId, Elements, Size, Count, false);
}

KEL_STATUS _KelQorvBaseDriverReadNvmImmediateConfig(KEL_ADAPTER_HANDLE Handle, uint32_t FeatureId, void* Elements,
                                                    uint16_t Size, void* Count)
{
    return _KelQorvBaseDriverReadNvmConfig(Handle, FeatureId, Elements, Size, Count, true);
}

// ======================================================================== the module's words

KEL_STATUS _KelQorvReadFeatureConfigFromShadowRam(KEL_ADAPTER_HANDLE Handle, uint8_t* Items, uint32_t* Count)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_CONFIG, "ERROR: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t room = *Count;
    *Count = 0;
    uint16_t pointer = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_FEATURE_POINTER, &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (IsUnset(pointer)) {
        return KEL_STATUS_QORV_NOT_READY;
    }
    const uint32_t start = WordOffsetOf(pointer);
    uint16_t length = 0;
    status = KelReadEeprom16(Handle, start, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t size = 0;
    status = _KelQorvGetShadowRamSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_CONFIG, "Error: _KelQorvGetShadowRamSize function failed\n");
        return status;
    }
    if (length > size) {
        KelDebugPrint(MASK_CONFIG, "ERROR: FeatureConfigLength 0x%X exceeds Shadow RAM size 0x%X\n", length, size);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    *Count = length / 2;
    if (Items == nullptr || length == 0) {
        return KEL_SUCCESS;
    }
    std::unique_ptr<uint16_t[]> words(room >= *Count ? new (std::nothrow) uint16_t[length] : nullptr);
    if (!words) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    status = KelReadEepromBuffer16(Handle, start + 1, length, words.get());
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t i = 0; i < *Count; i++) {
        PutItem(Items + ITEM_BYTES * i, words[2 * i], words[2 * i + 1]);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvReadFeatureConfigFromImage(KEL_ADAPTER_HANDLE, const uint16_t* Image, uint32_t ImageWords,
                                              uint8_t* Items, uint32_t* Count)
{
    const uint32_t room = *Count;
    *Count = 0;
    if (ImageWords <= WORD_FEATURE_POINTER || IsUnset(Image[WORD_FEATURE_POINTER])) {
        return KEL_STATUS_QORV_NOT_READY;
    }
    const uint32_t start = WordOffsetOf(Image[WORD_FEATURE_POINTER]);
    // Indexes are kept inside the buffer itself, whatever size the caller names.
    if (start >= ImageWords) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    const uint32_t elements = Image[start] / 2u;
    *Count = elements;
    if (Items == nullptr) {
        return KEL_SUCCESS;
    }
    if (room < elements) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    for (uint32_t j = 1; j <= elements; j++) {
        if (start + 2 * j >= ImageWords) {
            *Count = j - 1;
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        PutItem(Items + ITEM_BYTES * (j - 1), Image[start + 2 * j - 1], Image[start + 2 * j]);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteFeatureConfigToImage(KEL_ADAPTER_HANDLE, uint16_t* Image, uint32_t ImageWords,
                                             const uint8_t* Items, uint32_t Count)
{
    if (ImageWords <= WORD_FEATURE_POINTER || IsUnset(Image[WORD_FEATURE_POINTER])) {
        return KEL_STATUS_QORV_NOT_READY;
    }
    const uint32_t start = WordOffsetOf(Image[WORD_FEATURE_POINTER]);
    if (start >= ImageWords) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if (Image[start] / 2u < Count) {
        return KEL_INVALID_PARAMETER;
    }
    Image[start] = static_cast<uint16_t>(2 * Count);
    for (uint32_t i = 0; i < Count; i++) {
        if (start + 2 * i + 2 >= ImageWords) {
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        Image[start + 2 * i + 1] = ItemWord(Items + ITEM_BYTES * i, 0);
        Image[start + 2 * i + 2] = ItemWord(Items + ITEM_BYTES * i, 1);
    }
    return KEL_SUCCESS;
}

// ======================================================================== support tests

bool _KelQorvIsNvmFeatureConfigSupported(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return false;
    }
    if (Handle->MacType == MAC_RUPSI) {
        return true;
    }
    if (Handle->MacType != MAC_RUNDAL) {
        return false;
    }
    uint32_t version = 0;
    if (_KelQorvGetFwVersion(Handle, &version) != KEL_SUCCESS || version <= MIN_FW_VERSION) {
        return false;
    }
    bool device = false;
    for (uint16_t id : FEATURE_DEVICES) {
        device = device || id == Handle->DeviceID;
    }
    if (!device) {
        return false;
    }
    for (uint32_t word : {WORD_FEATURE_POINTER, WORD_CONFIG_METADATA, WORD_CONFIG_SECOND}) {
        uint16_t value = 0;
        if (KelReadEeprom16(Handle, word, &value) != KEL_SUCCESS || IsUnset(value)) {
            return false;
        }
    }
    return true;
}

KEL_STATUS _KelQorvIsPreservationRulesModuleSupported(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    if (Supported == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t rules = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_PRESERVATION_RULES, &rules);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t structure = 0;
    status = _KelQorvGetNvmMapVersion(Handle, nullptr, &structure, nullptr, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Supported = rules != 0xFFFF && ((Handle->MacType == MAC_RUNDAL && structure > MIN_STRUCTURE_RUNDAL) ||
                                     (Handle->MacType == MAC_RUPSI && structure > MIN_STRUCTURE_RUPSI));
    KelDebugPrint(MASK_CONFIG, *Supported ? "Preservation Rules Module is supported by adapter.\n"
                                          : "Preservation Rules Module is NOT supported by adapter.\n");
    return KEL_SUCCESS;
}
