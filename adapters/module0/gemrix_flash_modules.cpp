// Where the flash modules of jarko and jesko lie: module support, the Shadow RAM's pointer
// words on the device and in an image, module offsets and sizes, module reads, flash
// ownership through the hardware layer's NVM semaphore, the whole-flash erase over FLSW
// and the raw image write. Every position is read from the Shadow RAM again on each call,
// so an update that moves a pointer moves the module at once.
#include "adapters/module0/gemrix_flash_modules.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t MASK_FLASH_ENTRY = 0x90000;
constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_FLASH_FAILURE = 0x880000;

constexpr uint32_t REG_EECD = 0x10;
constexpr uint32_t EECD_SECOND_BANK_VALID = 1u << 25;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t FWSM_FIRMWARE_VALID = 1u << 15;
constexpr uint32_t REG_FLASH_RETRY = 0x12044;
constexpr uint32_t FLASH_RETRY_BIT = 1u << 19;

constexpr uint32_t ONE_MB = 0x100000;
constexpr uint32_t BANK_BYTES = 0x1000;
constexpr uint32_t OPTION_ROM_START = 0x2000;
constexpr uint32_t JESKO_OPTION_ROM_SIZE = 0x80000;
constexpr uint32_t JESKO_LARGE_MODULE = 0xFB000;
constexpr uint32_t JESKO_SMALL_MODULE = 0x7B000;
constexpr uint32_t JESKO_LARGE_FIRMWARE_SHIFT = 0xA0000;
constexpr uint32_t JESKO_SMALL_FIRMWARE_SHIFT = 0x20000;
constexpr uint32_t BLOCK = 0x1000;
constexpr uint32_t FLSW_ERASE_WHOLE = 0x03000000;

constexpr uint32_t OWNERSHIP_TRIES = 10;
constexpr uint32_t OWNERSHIP_PAUSE_MILLISECONDS = 800;

// The two layouts.
enum class PART { JARKO, JESKO };

bool FlashAboveOneMb(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t size = 0;
    return KelGetFlashSize(Handle, &size) == KEL_SUCCESS && size > ONE_MB;
}

// Where a word comes from: the device's Shadow RAM, or an image's little-endian words.
class WORDS {
public:
    explicit WORDS(KEL_ADAPTER_HANDLE Handle) : Handle_(Handle) {}
    WORDS(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length)
        : Handle_(Handle), Image_(Image), Length_(Length)
    {
    }
    bool FromImage() const { return Image_ != nullptr; }
    // 0xC86A2010 for a word beyond the image, else the read's status.
    KEL_STATUS Read(uint16_t Word, uint16_t* Value) const
    {
        if (!FromImage()) {
            return KelReadEeprom16(Handle_, Word, Value);
        }
        if (uint64_t{Word} * 2 + 1 >= Length_) {
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        *Value = static_cast<uint16_t>(Image_[2 * Word] | Image_[2 * Word + 1] << 8);
        return KEL_SUCCESS;
    }
    // The marker of jesko's larger layout: neither 0x0000 nor 0xFFFF.
    KEL_STATUS LargeLayout(bool* Large) const
    {
        uint16_t marker = 0;
        const KEL_STATUS status = Read(GEMRIX_WORD_LAYOUT_MARKER, &marker);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Could not read correct OROM pointer!\n");
            return FromImage() ? status : KEL_STATUS_GEMRIX_POINTERS_CORRUPTED;
        }
        *Large = !_KelGemrixIsEmptyPointer(marker);
        return KEL_SUCCESS;
    }
    KEL_ADAPTER_HANDLE Handle() const { return Handle_; }

private:
    KEL_ADAPTER_HANDLE Handle_;
    const uint8_t* Image_ = nullptr;
    uint32_t Length_ = 0;
};

// The pointer word of a module (jesko's secured module moves to 0x7F0 when the device's
// word 0x4A is empty); 0 for a module without one.
uint16_t PointerWordOf(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module)
{
    switch (Module) {
    case GEMRIX_MODULE_FIRMWARE:
        return GEMRIX_WORD_FIRMWARE_POINTER;
    case GEMRIX_MODULE_FREE_AREA:
        return GEMRIX_WORD_FREE_AREA_POINTER;
    case GEMRIX_MODULE_SECURED:
        if (Part == PART::JESKO) {
            uint16_t marker = 0;
            KelReadEeprom16(Handle, GEMRIX_WORD_LAYOUT_MARKER, &marker);
            return _KelGemrixIsEmptyPointer(marker) ? GEMRIX_WORD_SECURED_POINTER : GEMRIX_WORD_LAYOUT_MARKER;
        }
        return 0;
    default:
        return 0;
    }
}

bool IsSupported(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module)
{
    return Part == PART::JARKO ? _KelJarkoIsFlashModuleSupported(Handle, Module)
                               : _KelJeskoIsFlashModuleSupported(Handle, Module);
}

// Both pointer words that bound jarko's option ROM (and jesko's firmware) must be set.
KEL_STATUS ReadBoundingPointers(const WORDS& Words, uint16_t* Firmware, uint16_t* FreeArea)
{
    if (Words.Read(GEMRIX_WORD_FIRMWARE_POINTER, Firmware) != KEL_SUCCESS || _KelGemrixIsEmptyPointer(*Firmware)) {
        KelDebugPrint(MASK_FLASH, "Could not read correct FW pointer!\n");
        return KEL_STATUS_GEMRIX_POINTERS_CORRUPTED;
    }
    if (Words.Read(GEMRIX_WORD_FREE_AREA_POINTER, FreeArea) != KEL_SUCCESS || _KelGemrixIsEmptyPointer(*FreeArea)) {
        KelDebugPrint(MASK_FLASH, "Could not read correct Free Area pointer!\n");
        return KEL_STATUS_GEMRIX_POINTERS_CORRUPTED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS ReadFreeAreaBlocks(const WORDS& Words, uint32_t* Size, const char* Corrupted)
{
    uint16_t blocks = 0;
    const KEL_STATUS status = Words.Read(GEMRIX_WORD_FREE_AREA_SIZE, &blocks);
    if (status != KEL_SUCCESS && Words.FromImage()) {
        return status;
    }
    if (status != KEL_SUCCESS || _KelGemrixIsEmptyPointer(blocks)) {
        KelDebugPrint(MASK_FLASH, "%s", Corrupted);
        return KEL_STATUS_GEMRIX_POINTERS_CORRUPTED;
    }
    *Size = uint32_t{blocks} * BLOCK;
    return KEL_SUCCESS;
}

// One size rule for the device and for an image.
KEL_STATUS ModuleSize(const WORDS& Words, PART Part, uint32_t Module, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const char* sizeCorrupted =
        Words.FromImage() ? "Shadow RAM FPA size offset corrupted!\n" : "Shadow RAM FPA size corrupted!\n";
    if (Module == GEMRIX_MODULE_SHADOW_RAM) {
        *Size = BANK_BYTES;
        return KEL_SUCCESS;
    }
    if (Part == PART::JARKO) {
        if (Module == GEMRIX_MODULE_OPTION_ROM) {
            uint16_t firmware = 0;
            uint16_t freeArea = 0;
            const KEL_STATUS status = ReadBoundingPointers(Words, &firmware, &freeArea);
            if (status == KEL_SUCCESS) {
                *Size = std::min(_KelGemrixPointerToOffset(firmware), _KelGemrixPointerToOffset(freeArea)) -
                        OPTION_ROM_START;
            }
            return status;
        }
        if (Module == GEMRIX_MODULE_FIRMWARE || Module == GEMRIX_MODULE_FREE_AREA) {
            return ReadFreeAreaBlocks(Words, Size, sizeCorrupted);
        }
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Module == GEMRIX_MODULE_FIRMWARE) {
        uint16_t firmware = 0;
        uint16_t freeArea = 0;
        status = ReadBoundingPointers(Words, &firmware, &freeArea);
    } else if (Module == GEMRIX_MODULE_SECURED || (Module == GEMRIX_MODULE_FREE_AREA && !Words.FromImage())) {
        uint32_t unused = 0;
        status = ReadFreeAreaBlocks(Words, &unused, sizeCorrupted);
    } else if (Module != GEMRIX_MODULE_FREE_AREA && Module != GEMRIX_MODULE_OPTION_ROM) {
        return KEL_INVALID_PARAMETER;
    }
    bool large = false;
    if (status == KEL_SUCCESS) {
        status = Words.LargeLayout(&large);
    }
    if (status == KEL_SUCCESS) {
        if (Module == GEMRIX_MODULE_OPTION_ROM) {
            *Size = large ? JESKO_OPTION_ROM_SIZE : 0;
        } else {
            *Size = large ? JESKO_LARGE_MODULE : JESKO_SMALL_MODULE;
        }
    }
    return status;
}

// jesko's firmware module lies a fixed distance below where its pointer says.
KEL_STATUS ShiftJeskoFirmware(KEL_ADAPTER_HANDLE Handle, const WORDS& Words, uint32_t* Offset)
{
    bool large = false;
    const KEL_STATUS status = Words.LargeLayout(&large);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!FlashAboveOneMb(Handle)) {
        return KEL_STATUS_FLASH_REGION_EMPTY;
    }
    *Offset -= large ? JESKO_LARGE_FIRMWARE_SHIFT : JESKO_SMALL_FIRMWARE_SHIFT;
    return KEL_SUCCESS;
}

KEL_STATUS DeviceModuleOffset(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module, uint32_t* Offset)
{
    if (Offset == nullptr || !IsSupported(Handle, Part, Module)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Module == GEMRIX_MODULE_SHADOW_RAM) {
        *Offset = (KelGetMacRegister32(Handle, REG_EECD) & EECD_SECOND_BANK_VALID) != 0 ? BANK_BYTES : 0;
        return KEL_SUCCESS;
    }
    if (Module == GEMRIX_MODULE_OPTION_ROM) {
        if (!FlashAboveOneMb(Handle)) {
            return KEL_STATUS_FLASH_REGION_EMPTY;
        }
        *Offset = OPTION_ROM_START;
        return KEL_SUCCESS;
    }
    const bool jeskoFirmware = Part == PART::JESKO && Module == GEMRIX_MODULE_FIRMWARE;
    uint16_t pointer = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, PointerWordOf(Handle, Part, Module), &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (pointer == 0xFFFF && !jeskoFirmware) {
        KelDebugPrint(MASK_FLASH, "Shadow RAM FPA pointer corrupted!\n");
        return KEL_STATUS_GEMRIX_POINTERS_CORRUPTED;
    }
    *Offset = _KelGemrixPointerToOffset(pointer);
    return jeskoFirmware ? ShiftJeskoFirmware(Handle, WORDS(Handle), Offset) : KEL_SUCCESS;
}

KEL_STATUS ImageModuleOffset(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module, const uint8_t* Image,
                             uint32_t Length, uint32_t* Offset)
{
    if (Image == nullptr || Offset == nullptr || !IsSupported(Handle, Part, Module)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Module == GEMRIX_MODULE_SHADOW_RAM) {
        // A valid bank has bits 15:14 of its word 0x12 at 01.
        constexpr uint32_t SignatureByte = 0x25;
        const auto valid = [&](uint32_t Bank) {
            return Bank + SignatureByte < Length && (Image[Bank + SignatureByte] & 0xC0) == 0x40;
        };
        if (valid(0) || valid(BANK_BYTES)) {
            *Offset = valid(0) ? 0 : BANK_BYTES;
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_FLASH, "No valid Shadow RAM bank found in image!\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if (Module == GEMRIX_MODULE_OPTION_ROM) {
        if (!FlashAboveOneMb(Handle)) {
            return KEL_STATUS_FLASH_REGION_EMPTY;
        }
        *Offset = OPTION_ROM_START;
        return KEL_SUCCESS;
    }
    const WORDS words(Handle, Image, Length);
    uint16_t pointer = 0;
    const KEL_STATUS status = words.Read(PointerWordOf(Handle, Part, Module), &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (_KelGemrixIsEmptyPointer(pointer)) {
        KelDebugPrint(MASK_FLASH, "Pointer for module %d is empty\n", static_cast<int>(Module));
        return KEL_STATUS_FLASH_REGION_EMPTY;
    }
    *Offset = _KelGemrixPointerToOffset(pointer);
    if (Part == PART::JESKO && Module == GEMRIX_MODULE_FIRMWARE) {
        bool large = false;
        const KEL_STATUS layout = words.LargeLayout(&large);
        if (layout != KEL_SUCCESS) {
            return layout;
        }
        *Offset -= large ? JESKO_LARGE_FIRMWARE_SHIFT : JESKO_SMALL_FIRMWARE_SHIFT;
    }
    return KEL_SUCCESS;
}

KEL_STATUS ReadModule(KEL_ADAPTER_HANDLE Handle, PART Part, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                      uint32_t Count)
{
    uint32_t size = 0;
    if (Buffer == nullptr || !IsSupported(Handle, Part, Module) ||
        ModuleSize(WORDS(Handle), Part, Module, &size) != KEL_SUCCESS || Offset >= size) {
        return KEL_INVALID_PARAMETER;
    }
    std::memset(Buffer, 0xFF, Count);
    if (size - Offset < Count) {
        Count = size - Offset;
        KelDebugPrint(MASK_FLASH, "Warning: Requested Offset+BufferSize overlaps module size.\nRead size reduced to %d\n",
                      static_cast<int>(Count));
    }
    uint32_t moduleOffset = 0;
    KEL_STATUS status = DeviceModuleOffset(Handle, Part, Module, &moduleOffset);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelDebugPrint(MASK_FLASH, "Requested to read Module=%d of size=0x%X from offset=0x%X\n", static_cast<int>(Module),
                  Count, moduleOffset + Offset);
    uint32_t flashSize = 0;
    if (KelGetFlashSize(Handle, &flashSize) != KEL_SUCCESS || uint64_t{Offset} + moduleOffset + Count >= flashSize) {
        KelDebugPrint(MASK_FLASH, "Error: Requested read region overlaps flash size!\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_FLASH_OWNERSHIP ownership(Handle, false);
    status = ownership.Acquire();
    if (status != KEL_SUCCESS) {
        return status;
    }
    return _KelGemrixReadFlashBytes(Handle, moduleOffset + Offset, Buffer, Count);
}

}  // namespace

// ======================================================================== shared reads

KEL_STATUS _KelGemrixReadFlashBytes(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Buffer, uint32_t Count)
{
    uint32_t done = 0;
    for (; Count - done >= 4; done += 4) {
        uint32_t value = 0;
        if (KelReadFlash32(Handle, Offset + done, &value) != KEL_SUCCESS) {
            return KEL_STATUS_FLASH_READ_FAILED;
        }
        std::memcpy(Buffer + done, &value, sizeof(value));  // the flash's byte order is the host's
    }
    for (; done < Count; done++) {
        if (KelReadFlash8(Handle, Offset + done, Buffer + done) != KEL_SUCCESS) {
            return KEL_STATUS_FLASH_READ_FAILED;
        }
    }
    return KEL_SUCCESS;
}

// ======================================================================== support

bool _KelJarkoIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    switch (Module) {
    case GEMRIX_MODULE_SHADOW_RAM:
    case GEMRIX_MODULE_FIRMWARE:
    case GEMRIX_MODULE_FREE_AREA:
        return true;
    case GEMRIX_MODULE_OPTION_ROM:
        if (FlashAboveOneMb(Handle)) {
            return true;
        }
        [[fallthrough]];
    default:
        KelDebugPrint(MASK_FLASH, "Flash module not supported: %d\n", static_cast<int>(Module));
        return false;
    }
}

bool _KelJeskoIsFlashModuleSupported(KEL_ADAPTER_HANDLE, uint32_t Module)
{
    return Module == GEMRIX_MODULE_SHADOW_RAM || Module == GEMRIX_MODULE_FIRMWARE ||
           Module == GEMRIX_MODULE_FREE_AREA || Module == GEMRIX_MODULE_SECURED;
}

bool _KelJarkoIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    return Module == GEMRIX_MODULE_FIRMWARE && _KelJarkoIsFlashModuleSupported(Handle, Module);
}

// ======================================================================== pointers

KEL_STATUS _KelGemrixGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE, uint32_t Module, uint8_t* Word)
{
    if (Word == nullptr || (Module != GEMRIX_MODULE_FIRMWARE && Module != GEMRIX_MODULE_FREE_AREA)) {
        return KEL_INVALID_PARAMETER;
    }
    *Word = static_cast<uint8_t>(Module == GEMRIX_MODULE_FIRMWARE ? GEMRIX_WORD_FIRMWARE_POINTER
                                                                  : GEMRIX_WORD_FREE_AREA_POINTER);
    return KEL_SUCCESS;
}

KEL_STATUS _KelJeskoGetFlashModulePointerLocation(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint16_t* Word)
{
    const uint16_t word = PointerWordOf(Handle, PART::JESKO, Module);
    if (Word == nullptr || word == 0) {
        return KEL_INVALID_PARAMETER;
    }
    *Word = word;
    return KEL_SUCCESS;
}

// ======================================================================== offsets and sizes

KEL_STATUS _KelJarkoGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset)
{
    return DeviceModuleOffset(Handle, PART::JARKO, Module, Offset);
}

KEL_STATUS _KelJeskoGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset)
{
    return DeviceModuleOffset(Handle, PART::JESKO, Module, Offset);
}

KEL_STATUS _KelJarkoGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size)
{
    return ModuleSize(WORDS(Handle), PART::JARKO, Module, Size);
}

KEL_STATUS _KelJeskoGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size)
{
    return ModuleSize(WORDS(Handle), PART::JESKO, Module, Size);
}

KEL_STATUS _KelJarkoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size)
{
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return ModuleSize(WORDS(Handle, Image, ImageSize), PART::JARKO, Module, Size);
}

KEL_STATUS _KelJeskoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size)
{
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return ModuleSize(WORDS(Handle, Image, ImageSize), PART::JESKO, Module, Size);
}

KEL_STATUS _KelJarkoGetModuleOffsetFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                              uint32_t ImageSize, uint32_t* Offset)
{
    return ImageModuleOffset(Handle, PART::JARKO, Module, Image, ImageSize, Offset);
}

KEL_STATUS _KelJeskoGetModuleOffsetFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                              uint32_t ImageSize, uint32_t* Offset)
{
    return ImageModuleOffset(Handle, PART::JESKO, Module, Image, ImageSize, Offset);
}

// ======================================================================== module reads

KEL_STATUS _KelJarkoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Count)
{
    const KEL_STATUS status = ReadModule(Handle, PART::JARKO, Module, Offset, Buffer, Count);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: _KelJarkoReadFlashModule returned %x\n", status);
    }
    return status;
}

KEL_STATUS _KelJeskoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                    uint32_t Count)
{
    const KEL_STATUS status = ReadModule(Handle, PART::JESKO, Module, Offset, Buffer, Count);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: _KelJeskoReadFlashModule returned %x\n", status);
    }
    return status;
}

// ======================================================================== ownership

KEL_STATUS _KelJarkoAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (!Write) {
        return KEL_SUCCESS;
    }
    if (context == nullptr || context->Hardware.nvm.ops.acquire == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (uint32_t attempt = 0; attempt < OWNERSHIP_TRIES; attempt++) {
        if (attempt != 0) {
            KelDelayMilliseconds(OWNERSHIP_PAUSE_MILLISECONDS);
        }
        if (context->Hardware.nvm.ops.acquire(&context->Hardware) == 0) {
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_FLASH, "Error: Unable to acquire SW semaphore\n");
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelJarkoReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context != nullptr && context->Hardware.nvm.ops.release != nullptr) {
        context->Hardware.nvm.ops.release(&context->Hardware);
    }
    return KEL_SUCCESS;
}

// ======================================================================== erase and raw write

KEL_STATUS _KelJarkoEraseFlashmage(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_FLASH_ENTRY, "Entering _KelJarkoEraseFlashmage\n");
    const auto bitBang = [Handle] {
        KelDebugPrint(MASK_FLASH, "Erase operation failed using FLSW! Trying to erase using Bit-banging\n");
        return _KelSerialFlashEraseChip(Handle);
    };
    // One erase command and its wait: 0 erased, 1 timed out, -1 not issued.
    const auto eraseOnce = [Handle] {
        if (_KelFlswIssueCommand(Handle, FLSW_ERASE_WHOLE, 0) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Command not valid!\n");
            return -1;
        }
        return _KelFlswWaitForReady(Handle, nullptr) == KEL_SUCCESS ? 0 : 1;
    };
    if ((KelGetMacRegister32(Handle, REG_FWSM) & FWSM_FIRMWARE_VALID) != 0) {
        if (_KelFlswWaitForReady(Handle, nullptr) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Flash not ready!\n");
            return bitBang();
        }
        const int erased = eraseOnce();
        if (erased < 0) {
            return bitBang();
        }
        if (erased == 0) {
            KelDebugPrint(MASK_FLASH, "Flash erased successfully.\n");
            return KEL_SUCCESS;
        }
        KelDebugPrint(MASK_FLASH, "Flash erase timed out Retrying.\n");
    } else {
        KelDebugPrint(MASK_FLASH, "Firmware is corrupted!.\n");
    }
    KelWriteMacRegister32(Handle, REG_FLASH_RETRY, KelGetMacRegister32(Handle, REG_FLASH_RETRY) & ~FLASH_RETRY_BIT);
    const int erased = eraseOnce();
    if (erased == 0) {
        return KEL_SUCCESS;
    }
    if (erased > 0) {
        KelDebugPrint(MASK_FLASH, "Flash erase timed out.\n");
    }
    return bitBang();
}

KEL_STATUS _KelJarkoWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length, uint32_t Flags,
                                    KEL_PROGRESS_CALLBACK Progress)
{
    constexpr uint32_t FlagErased = 1u << 0;
    constexpr uint32_t FlagTakeMacAddress = 1u << 1;
    KelDebugPrint(MASK_ENTRY, "Entering _KelJarkoWriteFlashImage\n");
    uint32_t flashSize = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &flashSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Flash size cannot be defined\n");
        return status;
    }
    if (Image == nullptr || Length == 0 || Length > flashSize) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Flash image doesn't fit flash device\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if ((Flags & FlagTakeMacAddress) == 0) {
        KelDebugPrint(MASK_FLASH_FAILURE, "MAC address preservation not supported.\n");
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if ((Flags & FlagErased) == 0) {
        status = KelEraseFlashImage(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH_FAILURE, "Flash region cannot be erased\n");
            return status;
        }
    }
    // The FLSW writer takes dwords; the caller's bytes need not be aligned for them.
    std::vector<uint32_t> dwords((Length + 3) / 4, 0xFFFFFFFF);
    std::memcpy(dwords.data(), Image, Length);
    status = _KelFlswWriteFlashData(Handle, 0, Length, dwords.data(), Progress);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Flash region cannot be written\n");
    }
    return status;
}
