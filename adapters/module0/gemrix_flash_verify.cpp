// The verify of a jarko or jesko image against the flash: the valid Shadow RAM bank without
// the words the adapter keeps of its own, then jarko's option ROM and firmware module, or
// jesko's secured module, each from where the device and the image place it.
#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t PROGRESS_STEP = 1000;
constexpr uint32_t BANK_SIGNATURE_WORD_BYTE = 0x24;
constexpr uint16_t WORD_FIRST_POINTER = 0x2F;
constexpr uint16_t WORD_SECOND_POINTER = 0x37;
constexpr uint32_t FIRST_WINDOW_BYTES = 0x400;
constexpr uint32_t SECOND_WINDOW_BYTES = 6;
constexpr uint32_t OPTION_ROM_START = 0x2000;
constexpr uint32_t SECURED_OFFSET_SEARCH = 4096;
constexpr uint32_t SECURED_SIZE_SEARCH = 2048;
constexpr uint32_t COMPARE_PIECE = 4096;

// The Shadow RAM words each part keeps of its own, which an image never overwrites.
constexpr uint16_t JARKO_KEPT_WORDS[] = {0x00, 0x01, 0x02, 0x0A, 0x10, 0x11, 0x12, 0x30, 0x31, 0x37, 0x3F, 0x40, 0x41};
constexpr uint32_t JARKO_KEPT_BYTES[] = {0x1F3, 0x1F8};
constexpr uint16_t JESKO_KEPT_WORDS[] = {0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0D, 0x0E, 0x10, 0x11, 0x12, 0x17,
                                         0x20, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2A, 0x2B, 0x2C, 0x2D,
                                         0x2F, 0x30, 0x31, 0x34, 0x35, 0x37, 0x38, 0x39, 0x3A, 0x3C, 0x3D, 0x3F,
                                         0x40, 0x41, 0x44, 0x45, 0x46, 0x47, 0x48, 0x4A, 0x50, 0x51};

struct VERIFY {
    KEL_ADAPTER_HANDLE Handle;
    const uint8_t* Image;
    uint32_t Length;
    uint32_t* FailingOffset;
    KEL_PROGRESS_CALLBACK Progress;

    KEL_STATUS Fail(uint32_t Offset, KEL_STATUS Status) const
    {
        if (FailingOffset != nullptr) {
            *FailingOffset = Offset;
        }
        return Status;
    }
    void ReportAt(uint32_t Index) const
    {
        if (Index % PROGRESS_STEP == 0) {
            _KelReportProgress(Progress, _KelPercent(Index, Length));
        }
    }
    // Count bytes of the flash from Device against the image from At; a difference gives
    // Different with its flash offset.
    KEL_STATUS Compare(uint32_t Device, uint32_t At, uint32_t Count, KEL_STATUS Different) const
    {
        if (uint64_t{At} + Count > Length) {
            KelDebugPrint(MASK_FLASH, "Flash verify error at offset 0x%x\n", Device);
            return Fail(Device, Different);
        }
        // In pieces, so that a difference ends the read where it is found.
        std::array<uint8_t, COMPARE_PIECE> flash{};
        for (uint32_t done = 0; done < Count; done += COMPARE_PIECE) {
            const uint32_t piece = std::min(COMPARE_PIECE, Count - done);
            if (_KelGemrixReadFlashBytes(Handle, Device + done, flash.data(), piece) != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Flash read error at offset 0x%x\n", Device + done);
                return Fail(Device + done, KEL_STATUS_FLASH_READ_FAILED);
            }
            for (uint32_t i = 0; i < piece; i++) {
                ReportAt(Device + done + i);
                if (flash[i] != Image[At + done + i]) {
                    KelDebugPrint(MASK_FLASH, "Flash verify error at offset 0x%x\n", Device + done + i);
                    return Fail(Device + done + i, Different);
                }
            }
        }
        return KEL_SUCCESS;
    }
};

bool Kept(std::span<const uint16_t> Words, std::span<const uint32_t> Bytes, uint16_t First, uint16_t Second,
          uint32_t Byte)
{
    for (const uint16_t word : Words) {
        if (Byte / 2 == word) {
            return true;
        }
    }
    for (const uint32_t kept : Bytes) {
        if (Byte == kept) {
            return true;
        }
    }
    return (First != 0xFFFF && Byte >= 2u * First && Byte <= 2u * First + FIRST_WINDOW_BYTES - 1) ||
           (Second != 0xFFFF && Byte >= 2u * Second && Byte <= 2u * Second + SECOND_WINDOW_BYTES - 1);
}

// The valid bank of the device against the image's, byte by byte, without the kept words.
KEL_STATUS VerifyShadowRam(const VERIFY& V, std::span<const uint16_t> Words, std::span<const uint32_t> Bytes,
                           const char* SizeFailure)
{
    uint16_t first = 0;
    uint16_t second = 0;
    for (const auto& [word, into] : {std::pair{WORD_FIRST_POINTER, &first}, std::pair{WORD_SECOND_POINTER, &second}}) {
        if (KelReadEeprom16(V.Handle, word, into) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Flash read error at offset 0x%x\n", word);
            return V.Fail(word, KEL_STATUS_FLASH_READ_FAILED);
        }
    }
    uint32_t size = 0;
    KEL_STATUS status = KelGetFlashModuleSize(V.Handle, GEMRIX_MODULE_SHADOW_RAM, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "%s", SizeFailure);
        return status;
    }
    uint16_t signature = 0;
    if (KelReadFlash16(V.Handle, BANK_SIGNATURE_WORD_BYTE, &signature) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Flash read error at offset 0x%x\n", BANK_SIGNATURE_WORD_BYTE);
        return V.Fail(BANK_SIGNATURE_WORD_BYTE, KEL_STATUS_FLASH_READ_FAILED);
    }
    const uint32_t device = (signature >> 14) == 1 ? 0 : size;
    const uint32_t image = V.Length > BANK_SIGNATURE_WORD_BYTE + 1 && (V.Image[BANK_SIGNATURE_WORD_BYTE + 1] >> 6) == 1
                               ? 0
                               : size;
    std::vector<uint8_t> flash(size);
    if (_KelGemrixReadFlashBytes(V.Handle, device, flash.data(), size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Flash read error at offset 0x%x\n", device);
        return V.Fail(device, KEL_STATUS_FLASH_READ_FAILED);
    }
    for (uint32_t c = 0; c < size; c++) {
        V.ReportAt(c);
        if (Kept(Words, Bytes, first, second, c)) {
            continue;
        }
        if (uint64_t{image} + c >= V.Length || flash[c] != V.Image[image + c]) {
            KelDebugPrint(MASK_FLASH, "Flash verify error at offset 0x%x\n", device + c);
            return V.Fail(device + c, KEL_STATUS_FLASH_READ_FAILED);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS ReadPointer(const VERIFY& V, uint16_t Word, uint32_t* Offset)
{
    uint16_t pointer = 0;
    if (KelReadEeprom16(V.Handle, Word, &pointer) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Eeprom read error at offset 0x%x\n", Word);
        return V.Fail(Word, KEL_STATUS_FLASH_READ_FAILED);
    }
    if (pointer == 0xFFFF) {
        KelDebugPrint(MASK_FLASH, "Shadow RAM FW pointer corrupted!\n");
        return V.Fail(Word, KEL_STATUS_FLASH_READ_FAILED);
    }
    *Offset = _KelGemrixPointerToOffset(pointer);
    return KEL_SUCCESS;
}

KEL_STATUS VerifyOptionRom(const VERIFY& V)
{
    uint32_t freeArea = 0;
    uint32_t firmware = 0;
    KEL_STATUS status = ReadPointer(V, GEMRIX_WORD_FREE_AREA_POINTER, &freeArea);
    if (status == KEL_SUCCESS) {
        status = ReadPointer(V, GEMRIX_WORD_FIRMWARE_POINTER, &firmware);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (freeArea == OPTION_ROM_START || firmware == OPTION_ROM_START) {
        KelDebugPrint(MASK_FLASH, "Option ROM not present in Flash ");
        return KEL_SUCCESS;
    }
    uint32_t device = 0;
    uint32_t image = 0;
    status = KelGetFlashModuleSize(V.Handle, GEMRIX_MODULE_OPTION_ROM, &device);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error reading flash module size!\n");
        return status;
    }
    status = KelGetFlashModuleSizeFromBuffer(V.Handle, GEMRIX_MODULE_OPTION_ROM, V.Image, V.Length, &image);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error reading flash module size from buffer!\n");
        return status;
    }
    if (image > V.Length) {
        KelDebugPrint(MASK_FLASH, "Option ROM in file has bigger size than buffer!\n");
        return V.Fail(OPTION_ROM_START, KEL_INVALID_PARAMETER);
    }
    if (image != 0 && image != device) {
        KelDebugPrint(MASK_FLASH, "Option ROM in file has different size than Option ROM in NVM!\n");
        return V.Fail(OPTION_ROM_START, KEL_INVALID_PARAMETER);
    }
    return V.Compare(OPTION_ROM_START, OPTION_ROM_START, image, KEL_INVALID_PARAMETER);
}

KEL_STATUS VerifyFirmware(const VERIFY& V)
{
    uint16_t pointer = 0;
    if (uint64_t{GEMRIX_WORD_FIRMWARE_POINTER} * 2 + 1 >= V.Length) {
        return V.Fail(0, KEL_INVALID_PARAMETER);
    }
    pointer = static_cast<uint16_t>(V.Image[2 * GEMRIX_WORD_FIRMWARE_POINTER] |
                                    V.Image[2 * GEMRIX_WORD_FIRMWARE_POINTER + 1] << 8);
    const uint32_t start = _KelGemrixPointerToOffset(pointer);
    uint32_t size = 0;
    KEL_STATUS status = KelGetFlashModuleSize(V.Handle, GEMRIX_MODULE_FIRMWARE, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error reading FLASH FW module size");
        return status;
    }
    uint32_t flashImageSize = 0;
    KelGetFlashImageSize(V.Handle, &flashImageSize);
    if (size == 0 || size > flashImageSize) {
        KelDebugPrint(MASK_FLASH, "Invalid FW module size\n");
        return V.Fail(0, KEL_INVALID_PARAMETER);
    }
    if (uint64_t{start} + size > V.Length) {
        KelDebugPrint(MASK_FLASH, "EMP image module exceeds buffer size\n");
        return V.Fail(start, KEL_INVALID_PARAMETER);
    }
    uint32_t device = 0;
    status = ReadPointer(V, GEMRIX_WORD_FIRMWARE_POINTER, &device);
    if (status == KEL_SUCCESS) {
        status = V.Compare(device, start, size, KEL_INVALID_PARAMETER);
    }
    return status;
}

KEL_STATUS VerifySecuredModule(const VERIFY& V)
{
    uint32_t device = 0;
    uint32_t image = 0;
    uint32_t deviceSize = 0;
    uint32_t imageSize = 0;
    if (KelGetFlashModuleOffset(V.Handle, GEMRIX_MODULE_SECURED, &device) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get flash module offset from NVM on platform.\n");
        return V.Fail(0, KEL_INVALID_PARAMETER);
    }
    KEL_STATUS status = _KelJeskoGetModuleOffsetFromBuffer(V.Handle, GEMRIX_MODULE_SECURED, V.Image,
                                                           std::min(V.Length, SECURED_OFFSET_SEARCH), &image);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get secured module offset from buffer.\n");
        return V.Fail(0, status);
    }
    status = KelGetFlashModuleSize(V.Handle, GEMRIX_MODULE_SECURED, &deviceSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error reading FLASH secured module size");
        return V.Fail(0, status);
    }
    status = KelGetFlashModuleSizeFromBuffer(V.Handle, GEMRIX_MODULE_SECURED, V.Image,
                                             std::min(V.Length, SECURED_SIZE_SEARCH), &imageSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get secured module size from buffer.\n");
        return V.Fail(0, status);
    }
    if (deviceSize != imageSize) {
        KelDebugPrint(MASK_FLASH, "Secured module in Platform NVM is defferent from the NVM on the file.\n");
        return KEL_SUCCESS;
    }
    return V.Compare(device, image, deviceSize, KEL_INVALID_PARAMETER);
}

}  // namespace

KEL_STATUS _KelJarkoVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t, const uint8_t* Image, uint32_t Length,
                                uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    const VERIFY v{Handle, Image, Length, FailingOffset, Progress};
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "Invalid Adapter Handle\n");
        return v.Fail(0, KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    if (Image == nullptr) {
        KelDebugPrint(MASK_FLASH, "Buffer is null pointer\n");
        return v.Fail(0, KEL_INVALID_PARAMETER);
    }
    uint32_t flashImageSize = 0;
    KelGetFlashImageSize(Handle, &flashImageSize);
    if (Length == 0 || Length > flashImageSize) {
        KelDebugPrint(MASK_FLASH, "Invalid buffer length\n");
        return v.Fail(0, KEL_INVALID_PARAMETER);
    }
    KEL_STATUS status = VerifyShadowRam(v, JARKO_KEPT_WORDS, JARKO_KEPT_BYTES, "Error reading flash Shadow Ram module size\n");
    if (status == KEL_SUCCESS) {
        status = VerifyOptionRom(v);
    }
    if (status == KEL_SUCCESS) {
        status = VerifyFirmware(v);
    }
    if (status == KEL_SUCCESS) {
        _KelReportProgress(Progress, 100);
    }
    return status;
}

KEL_STATUS _KelJeskoVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t, const uint8_t* Image, uint32_t Length,
                                uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    const VERIFY v{Handle, Image, Length, FailingOffset, Progress};
    if (Image == nullptr) {
        KelDebugPrint(MASK_FLASH, "Buffer is null pointer\n");
        return v.Fail(0, KEL_INVALID_PARAMETER);
    }
    KEL_STATUS status = VerifyShadowRam(v, JESKO_KEPT_WORDS, {}, "Error reading flash Shadow Ram module siz\n");
    if (status == KEL_SUCCESS) {
        status = VerifySecuredModule(v);
    }
    if (status == KEL_SUCCESS) {
        _KelReportProgress(Progress, 100);
    }
    return status;
}
