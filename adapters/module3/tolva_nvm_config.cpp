// Module 3's NVM feature configuration: a module of the EEPROM image (word 0x49 points to
// it) holding a length word and id/value pairs, read from the device or an image and the
// device's values carried into a new image before an update; the immediate fields of
// the module behind word 0x4E; the minimal rollback revision words of signed modules.
#include "adapters/module3/tolva_nvm_config.h"

#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FUNCTION = 0x10000;
constexpr uint32_t MASK_EEPROM = 0x40000;
constexpr uint32_t MASK_ERRORS = 0x80000;
constexpr uint16_t WORD_FEATURE_CONFIG = 0x49;
constexpr uint16_t WORD_IMMEDIATE_FIELDS = 0x4E;
constexpr uint16_t POINTER_VALUE_MASK = 0x7FFF;
constexpr uint16_t POINTER_IN_SECTORS = 0x8000;
constexpr uint32_t SECTOR_WORDS = 2048;
constexpr uint16_t END_OF_PAIRS = 0xFFFF;
constexpr uint32_t PAIR_BYTES = 4;
constexpr KEL_STATUS STATUS_NOT_ENOUGH_SPACE = 0xC86A0002;
constexpr KEL_STATUS STATUS_FEATURE_NOT_ENABLED = 0xC86A0005;
constexpr KEL_STATUS STATUS_NOT_SUPPORTED_IN_MODE = 0xC86A0007;
constexpr KEL_STATUS STATUS_IMAGE_TOO_SMALL = 0xC86A2010;
constexpr KEL_STATUS STATUS_ALLOCATION_FAILED = 0xC86A2013;
constexpr KEL_STATUS STATUS_EEPROM_READ_FAILED = 0xC86A2029;

struct ROLLBACK_ROW {
    uint32_t Module;
    uint16_t High, Low;
};
constexpr ROLLBACK_ROW ROLLBACK_WORDS[] = {{7, 0x49, 0x48}, {9, 0x47, 0x46}, {21, 0x4B, 0x4A}};

// The module's first word, or false when the pointer names none.
bool ModuleStart(uint16_t Pointer, uint32_t* Start)
{
    if ((Pointer & POINTER_VALUE_MASK) == POINTER_VALUE_MASK) {
        return false;
    }
    *Start = (Pointer & POINTER_IN_SECTORS) != 0 ? static_cast<uint32_t>(Pointer & POINTER_VALUE_MASK) * SECTOR_WORDS : Pointer;
    return true;
}

// Pairs of words into the caller's form until an id ends the list; the pairs converted.
uint32_t ToPairs(const uint16_t* Words, uint32_t Available, uint8_t* Pairs)
{
    uint32_t pairs = 0;
    for (; pairs < Available && Words[2 * pairs] != END_OF_PAIRS; pairs++) {
        for (uint32_t half = 0; half < 2; half++) {
            const uint16_t word = Words[2 * pairs + half];
            Pairs[PAIR_BYTES * pairs + 2 * half] = static_cast<uint8_t>(word >> 8);
            Pairs[PAIR_BYTES * pairs + 2 * half + 1] = static_cast<uint8_t>(word);
        }
    }
    return pairs;
}

uint16_t PairWord(const uint8_t* Pairs, uint32_t Index) { return static_cast<uint16_t>(Pairs[2 * Index] << 8 | Pairs[2 * Index + 1]); }

// The pair count a buffer must hold, or the answer that stops a reader first.
KEL_STATUS NeedRoom(const uint8_t* Pairs, uint32_t* Count, uint32_t Length)
{
    if (Pairs == nullptr || *Count < Length / 2) {
        *Count = Length / 2;
        return STATUS_NOT_ENOUGH_SPACE;
    }
    return KEL_SUCCESS;
}

// A pair list of the count a reader asks for, read by Read.
template <typename Reader>
KEL_STATUS ReadPairs(Reader&& Read, KEL_LIBRARY_BUFFER<uint8_t>* Pairs, uint32_t* Count)
{
    *Count = 0;
    KEL_STATUS status = Read(nullptr, Count);
    if (status != STATUS_NOT_ENOUGH_SPACE) {
        return status;
    }
    *Pairs = _KelAllocateBuffer<uint8_t>(uint64_t{*Count} * PAIR_BYTES + 1);
    if (*Pairs == nullptr) {
        return STATUS_ALLOCATION_FAILED;
    }
    return Read(Pairs->get(), Count);
}

}  // namespace

KEL_STATUS _KelTolvaReadNvmConfig(KEL_ADAPTER_HANDLE Handle, uint8_t* Pairs, uint32_t* Count)
{
    KelDebugPrint(MASK_FUNCTION, "Entering _KelTolvaReadNvmConfig\n");
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_ERRORS, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Count == nullptr) {
        KelDebugPrint(MASK_ERRORS, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_FEATURE_CONFIG, &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t start = 0;
    if (!ModuleStart(pointer, &start)) {
        return STATUS_FEATURE_NOT_ENABLED;
    }
    uint16_t length = 0;
    status = KelReadEeprom16(Handle, start, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t words = 0;
    KelGetEepromSize(Handle, &words);
    if (length == 0 || length > words) {
        KelDebugPrint(MASK_EEPROM, "Invalid value of Feature Config Length.\n");
        return STATUS_EEPROM_READ_FAILED;
    }
    if (length < 2) {
        KelDebugPrint(MASK_EEPROM, "No preservation of Feature Configuration on device.\n");
        return STATUS_FEATURE_NOT_ENABLED;
    }
    status = NeedRoom(Pairs, Count, length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KEL_LIBRARY_BUFFER<uint16_t> module = _KelAllocateBuffer<uint16_t>(length);
    if (module == nullptr) {
        return STATUS_ALLOCATION_FAILED;
    }
    status = KelReadEepromBuffer16(Handle, start + 1, length, module.get());
    if (status != KEL_SUCCESS) {
        return status;
    }
    *Count = ToPairs(module.get(), length / 2u, Pairs);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadNvmConfigFromBuffer(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t Words,
                                            uint8_t* Pairs, uint32_t* Count)
{
    KelDebugPrint(MASK_FUNCTION, "Entering _KelTolvaReadNvmConfigFromBuffer\n");
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr || Count == nullptr || Words <= WORD_FEATURE_CONFIG) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t start = 0;
    if (!ModuleStart(Image[WORD_FEATURE_CONFIG], &start)) {
        return STATUS_FEATURE_NOT_ENABLED;
    }
    if (start >= Words) {
        return STATUS_IMAGE_TOO_SMALL;
    }
    const uint16_t length = Image[start];
    if (length < 2) {
        KelDebugPrint(MASK_EEPROM, "No preservation of Feature Configuration in the image.\n");
        return STATUS_FEATURE_NOT_ENABLED;
    }
    const KEL_STATUS status = NeedRoom(Pairs, Count, length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (start + 1 + 2 * (length / 2u) > Words) {
        return STATUS_IMAGE_TOO_SMALL;
    }
    *Count = ToPairs(Image + start + 1, length / 2u, Pairs);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaWriteNvmConfigToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words,
                                           const uint8_t* Pairs, uint32_t Count)
{
    KelDebugPrint(MASK_FUNCTION, "Entering _KelTolvaWriteNvmConfigToBuffer\n");
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr || Pairs == nullptr || Words <= WORD_FEATURE_CONFIG) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t start = 0;
    if (!ModuleStart(Image[WORD_FEATURE_CONFIG], &start)) {
        return STATUS_FEATURE_NOT_ENABLED;
    }
    if (start >= Words || start + 1 + 2 * (Image[start] / 2u) > Words) {
        return STATUS_IMAGE_TOO_SMALL;
    }
    // No more pairs than the image's module holds.
    const uint32_t pairs = Count < Image[start] / 2u ? Count : Image[start] / 2u;
    for (uint32_t i = 0; i < 2 * pairs; i++) {
        Image[start + 1 + i] = PairWord(Pairs, i);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaPreserveFeatureConfig(KEL_ADAPTER_HANDLE Handle, void* ImageWords, uint32_t Words)
{
    auto* Image = static_cast<uint16_t*>(ImageWords);
    KelDebugPrint(MASK_FUNCTION, "Entering _KelTolvaPreserveFeatureConfig\n");
    KEL_LIBRARY_BUFFER<uint8_t> device;
    uint32_t deviceCount = 0;
    KEL_STATUS status = ReadPairs(
        [&](uint8_t* Pairs, uint32_t* Count) { return _KelTolvaReadNvmConfig(Handle, Pairs, Count); }, &device,
        &deviceCount);
    if (status != KEL_SUCCESS) {
        if (device != nullptr) {
            KelDebugPrint(MASK_EEPROM, "Error: Cannot read ANVM Feature Configuration from device.\n");
        }
        return status;
    }
    KEL_LIBRARY_BUFFER<uint8_t> image;
    uint32_t imageCount = 0;
    status = ReadPairs(
        [&](uint8_t* Pairs, uint32_t* Count) {
            return _KelTolvaReadNvmConfigFromBuffer(Handle, Image, Words, Pairs, Count);
        },
        &image, &imageCount);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Cannot read ANVM Feature Configuration from image.\n");
        return status;
    }
    for (uint32_t d = 0; d < deviceCount; d++) {
        for (uint32_t i = 0; i < imageCount; i++) {
            if (PairWord(device.get(), 2 * d) == PairWord(image.get(), 2 * i)) {
                image[PAIR_BYTES * i + 2] = device[PAIR_BYTES * d + 2];
                image[PAIR_BYTES * i + 3] = device[PAIR_BYTES * d + 3];
                break;
            }
        }
    }
    status = _KelTolvaWriteNvmConfigToBuffer(Handle, Image, Words, image.get(), imageCount);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Error: Feature Configuration preservation failed.\n");
    }
    return status;
}

KEL_STATUS _KelTolvaWriteImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t FieldId, uint16_t Value, uint16_t* Image,
                                        uint32_t Words)
{
    KelDebugPrint(MASK_FUNCTION, "Entering _KelTolvaWriteImmediateField\n");
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_ERRORS, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint16_t pointer = 0;
    if (_KelTolvaReadEeprom16(Handle, WORD_IMMEDIATE_FIELDS, &pointer) != KEL_SUCCESS ||
        !tolva_eeprom_words::ValidPointer(pointer)) {
        KelDebugPrint(MASK_ERRORS, "ERROR: Invalid Immediate Field module pointer\n");
        return STATUS_NOT_SUPPORTED_IN_MODE;
    }
    uint16_t size = 0;
    KEL_STATUS status = _KelTolvaReadEeprom16(Handle, pointer, &size);
    uint32_t words = 0;
    KelGetEepromSize(Handle, &words);
    if (status != KEL_SUCCESS || size == 0 || size > words) {
        KelDebugPrint(MASK_ERRORS, "ERROR: Invalid Immediate Field module size\n");
        return STATUS_EEPROM_READ_FAILED;
    }
    for (uint32_t i = 0; i < size; i += 2) {
        uint16_t id = 0;
        status = _KelTolvaReadEeprom16(Handle, pointer + 1 + i, &id);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (id != FieldId) {
            continue;
        }
        const uint32_t at = pointer + 2 + i;
        if (Image == nullptr) {
            return KelWriteEeprom16(Handle, at, Value);
        }
        if (at >= Words) {
            return STATUS_IMAGE_TOO_SMALL;
        }
        Image[at] = Value;
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_ERRORS, "ERROR: Did not found requested Immediate Field ID (0x%X)\n", FieldId);
    return STATUS_NOT_SUPPORTED_IN_MODE;
}

KEL_STATUS _KelTolvaGetMinimalRollbackRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Revision)
{
    if (!KelIsFlashModuleSupported(Handle, Module) || !KelIsFlashModuleSigned(Handle, Module)) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to get minimal valid revision, wrong module.\n");
    } else {
        for (const ROLLBACK_ROW& row : ROLLBACK_WORDS) {
            uint16_t low = 0;
            uint16_t high = 0;
            if (row.Module == Module && Revision != nullptr && KelReadEeprom16(Handle, row.Low, &low) == KEL_SUCCESS &&
                KelReadEeprom16(Handle, row.High, &high) == KEL_SUCCESS) {
                *Revision = uint32_t{high} << 16 | low;
                return KEL_SUCCESS;
            }
        }
    }
    KelDebugPrint(MASK_EEPROM, "ERROR: Failed to get minimal rollback version \n");
    return STATUS_EEPROM_READ_FAILED;
}
