// NVM services built on the adapter's module and flash slots: the verification of every
// NVM module against an image, the write of a shared image (EEPROM module and the other
// modules), and module 3's flash read, image read and verify through the native driver.
#include <algorithm>
#include <cstring>
#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"

namespace {

constexpr uint32_t FIRST_VERIFIED_MODULE = 1;
constexpr uint32_t LAST_MODULE = 27;
constexpr uint32_t MODULE_NEVER_VERIFIED = 22;
constexpr uint32_t NO_MODULE_SKIPPED = LAST_MODULE + 1;
constexpr uint32_t EEPROM_MODULE = 0;
constexpr uint32_t MODULE_SKIPPED_BY_FLAG = 7;
constexpr uint32_t SHARED_EEPROM_TYPE = 2;
constexpr uint32_t SHARED_IMAGE_MINIMUM = 0x100000;
constexpr uint32_t OWNERSHIP_CHUNK = 4096;
constexpr uint32_t OWNERSHIP_PAUSE_MILLISECONDS = 5;
constexpr uint32_t VERIFY_PROGRESS_STEP = 1000;

// The supported modules among First to Last, in order, without Skipped.
std::vector<uint32_t> SupportedModules(KEL_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Skipped)
{
    std::vector<uint32_t> modules;
    for (uint32_t module = First; module <= LAST_MODULE; module++) {
        if (module != Skipped && KelIsFlashModuleSupported(Handle, module)) {
            modules.push_back(module);
        }
    }
    return modules;
}

// Little-endian words of Bytes bytes (an odd last byte is padded with 0xFF).
KEL_LIBRARY_BUFFER<uint16_t> ToWords(const uint8_t* Bytes, uint32_t Length)
{
    const uint32_t count = (Length + 1) / 2;
    KEL_LIBRARY_BUFFER<uint16_t> words = _KelAllocateBuffer<uint16_t>(std::max<uint32_t>(count, 1));
    for (uint32_t index = 0; words != nullptr && index < count; index++) {
        const uint8_t high = 2 * index + 1 < Length ? Bytes[2 * index + 1] : 0xFF;
        words[index] = static_cast<uint16_t>(Bytes[2 * index] | high << 8);
    }
    return words;
}

// Read ownership for the native-driver paths: a module that keeps none counts as holding it.
KEL_STATUS TakeReadOwnership(KEL_FLASH_OWNERSHIP& Ownership) { return Ownership.Acquire(true); }

KEL_STATUS PauseReadOwnership(KEL_FLASH_OWNERSHIP& Ownership)
{
    const KEL_STATUS status = Ownership.Pause(OWNERSHIP_PAUSE_MILLISECONDS, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Lost flash access!\n");
    }
    return status;
}

}  // namespace

// ======================================================================== NVM verify

KEL_STATUS KelGenericVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                               uint32_t* FailedModule, uint32_t* FailedOffset, KEL_PROGRESS_CALLBACK Progress)
{
    static constexpr const char* Name = "KelGenericVerifyNvm";
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const std::vector<uint32_t> modules = SupportedModules(Handle, FIRST_VERIFIED_MODULE, MODULE_NEVER_VERIFIED);
    uint32_t offset = 0;
    for (size_t index = 0; index < modules.size(); index++) {
        const uint32_t module = modules[index];
        uint32_t moduleSize = 0;
        KEL_STATUS status = KelGetFlashModuleSize(Handle, module, &moduleSize);
        if (status != KEL_SUCCESS) {
            return status;
        }
        status = _KelGenericVerifyNvmModule(Handle, Image, ImageSize, module,
                                            FailedOffset != nullptr ? FailedOffset : &offset, nullptr);
        if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Warning 0x%X - Empty module %d pointer\n", Name, status,
                          static_cast<int>(module));
        } else if (status != KEL_SUCCESS) {
            if (FailedModule != nullptr) {
                *FailedModule = module;
            }
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error 0x%X - module %d verification failed\n", Name, status,
                          static_cast<int>(module));
            return status;
        }
        _KelReportProgress(Progress, _KelPercent(index + 1, modules.size()));
    }
    return KEL_SUCCESS;
}

// ======================================================================== shared image

KEL_STATUS KelGenericWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageSize,
                                             uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering KelGenericWriteSharedFlashImageEx. \n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_EEPROM_INFO* eeprom = KelGetEepromInfo(Handle);
    if (eeprom != nullptr && eeprom->Type != SHARED_EEPROM_TYPE) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    uint32_t flashSize = 0;
    KelGetFlashSize(Handle, &flashSize);
    if (ImageSize < SHARED_IMAGE_MINIMUM || ImageSize > flashSize) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }

    // The manageability CRCs are brought up to date in the caller's image itself.
    const uint32_t wordCount = ImageSize / 2;
    {
        KEL_LIBRARY_BUFFER<uint16_t> words = ToWords(Image, wordCount * 2);
        if (words == nullptr) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        const KEL_STATUS status = KelUpdateManageabilityCrcs(Handle, words.get(), wordCount);
        if (status != KEL_SUCCESS) {
            return status;
        }
        for (uint32_t index = 0; index < wordCount; index++) {
            Image[2 * index] = static_cast<uint8_t>(words[index]);
            Image[2 * index + 1] = static_cast<uint8_t>(words[index] >> 8);
        }
    }

    const std::vector<uint32_t> modules = SupportedModules(Handle, EEPROM_MODULE, NO_MODULE_SKIPPED);
    for (size_t index = 0; index < modules.size(); index++) {
        const uint32_t module = modules[index];
        _KelReportProgress(Progress, _KelPercent(index, modules.size()));
        void* data = nullptr;
        uint32_t size = 0;
        if (KelGetModuleFromComboImage(Handle, module, Image, ImageSize, &data, &size) != KEL_SUCCESS) {
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        if (module == EEPROM_MODULE) {
            KEL_LIBRARY_BUFFER<uint16_t> words = ToWords(static_cast<const uint8_t*>(data), size);
            if (words == nullptr) {
                return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
            }
            const uint8_t replace = (Flags & KEL_SHARED_IMAGE_REPLACE_EEPROM) != 0 ? 1 : 0;
            if (KelWriteSharedEepromImage(Handle, words.get(), size, replace, 1, nullptr) != KEL_SUCCESS) {
                return KEL_STATUS_EEPROM_WRITE_FAILURE;
            }
        } else if (module == MODULE_SKIPPED_BY_FLAG && (Flags & KEL_SHARED_IMAGE_SKIP_MODULE_7) != 0) {
            continue;
        } else {
            const KEL_STATUS status = KelUpdateFlashModule(Handle, module, static_cast<const uint8_t*>(data), size);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
    }
    _KelReportProgress(Progress, 100);
    return KEL_SUCCESS;
}

KEL_STATUS KelGenericWriteSharedFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageSize,
                                           KEL_PROGRESS_CALLBACK Progress)
{
    return KelGenericWriteSharedFlashImageEx(Handle, Image, ImageSize, 0, Progress);
}

// ======================================================================== module 3 through the native driver

KEL_STATUS _KelTolvaBaseDriverReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Count,
                                            uint32_t* Buffer, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Entering _KelTolvaBaseDriverReadFlashData\n");
    uint32_t size = 0;
    KEL_STATUS status = _KelBeginFlashRangeRead(Handle, Offset, Count, Buffer, KEL_INVALID_PARAMETER, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint64_t end = uint64_t{Offset} + Count;
    if (end > size) {
        if (Offset >= size) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "FlashSize lower then offset");
            return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
        }
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "FlashSize %x", size);
        end = size;
    }
    KEL_FLASH_OWNERSHIP ownership(Handle, false);
    status = TakeReadOwnership(ownership);
    if (status != KEL_SUCCESS) {
        return status;
    }
    auto* bytes = reinterpret_cast<uint8_t*>(Buffer);
    uint32_t dwords = 0;
    for (uint64_t at = Offset; at < end; at += 4) {
        if (dwords != 0 && dwords % OWNERSHIP_CHUNK == 0) {
            _KelReportProgress(Progress, _KelPercent(uint64_t{dwords} * 4, Count));
            status = PauseReadOwnership(ownership);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        // A range that ends inside a dword reads and fills only the bytes it asked for.
        uint8_t* into = bytes + (at - Offset);
        if (end - at >= 4) {
            uint32_t value = 0;
            status = KelReadFlash32(Handle, static_cast<uint32_t>(at), &value);
            std::copy_n(reinterpret_cast<const uint8_t*>(&value), 4, into);
        } else {
            for (uint64_t byte = at; byte < end && status == KEL_SUCCESS; byte++) {
                status = KelReadFlash8(Handle, static_cast<uint32_t>(byte), into + (byte - at));
            }
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
        dwords++;
    }
    return status;
}

KEL_STATUS _KelTolvaBaseDriverReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint32_t* Buffer, uint32_t* Size,
                                             KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Entering _KelTolvaBaseDriverReadFlashImage\n");
    if (!KelIsAdapterHandleValid(Handle) || Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Invalid adapter handle!");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t imageSize = 0;
    KelGetFlashImageSize(Handle, &imageSize);
    if (*Size > imageSize) {
        *Size = imageSize;
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    KelGetFlashSize(Handle, &size);
    if (*Size >= size) {
        return _KelTolvaBaseDriverReadFlashData(Handle, 0, *Size, Buffer, Progress);
    }
    *Size = size;
    return KEL_STATUS_NOT_ENOUGH_SPACE;
}

KEL_STATUS _KelTolvaBaseDriverReadFlashBytes(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                             KEL_PROGRESS_CALLBACK Progress)
{
    if (Buffer == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A request beyond the image is refused before anything is read: no more is held.
    uint32_t imageSize = 0;
    KelGetFlashImageSize(Handle, &imageSize);
    std::vector<uint32_t> dwords((std::min(*Size, imageSize) + 3) / 4);
    const KEL_STATUS status = _KelTolvaBaseDriverReadFlashImage(Handle, dwords.data(), Size, Progress);
    if (status == KEL_SUCCESS) {
        std::memcpy(Buffer, dwords.data(), *Size);
    }
    return status;
}

KEL_STATUS _KelTolvaBaseDriverVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t, const uint8_t* Image,
                                          uint32_t ImageSize, uint32_t* FailingOffset,
                                          KEL_PROGRESS_CALLBACK Progress)
{
    uint32_t size = 0;
    uint32_t wholeSize = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &size);
    if (status == KEL_SUCCESS) {
        status = KelGetFlashImageSize(Handle, &wholeSize);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image == nullptr || ImageSize != size) {
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "There is a mismatch between flash and file sizes\n");
        return KEL_INVALID_PARAMETER;
    }
    const auto fail = [FailingOffset](uint32_t Offset, KEL_STATUS Status) {
        if (FailingOffset != nullptr) {
            *FailingOffset = Offset;
        }
        return Status;
    };
    KEL_FLASH_OWNERSHIP ownership(Handle, false);
    status = TakeReadOwnership(ownership);
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t offset = 0; offset < ImageSize; offset++) {
        if (offset % VERIFY_PROGRESS_STEP == 0) {
            _KelReportProgress(Progress, _KelPercent(offset, ImageSize));
        }
        if (offset != 0 && offset % OWNERSHIP_CHUNK == 0) {
            status = PauseReadOwnership(ownership);
            if (status != KEL_SUCCESS) {
                return status;
            }
        }
        uint8_t value = 0;
        if (KelReadFlash8(Handle, offset, &value) != KEL_SUCCESS) {
            return fail(offset, KEL_STATUS_FLASH_READ_FAILED);
        }
        if (value != Image[offset]) {
            return fail(offset, KEL_STATUS_FLASH_IMAGE_BAD);
        }
    }
    return KEL_SUCCESS;
}
