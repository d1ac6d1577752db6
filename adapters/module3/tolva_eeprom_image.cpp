// Module 3's whole-image EEPROM writes for the generations before the newest: the
// adapter's own words (MAC addresses, SAN block, words kept in flash-emulated EEPROMs)
// carried into the new image, the buffer write with its word-by-word fallback, the copy
// into a caller's buffer, and the MAC address read by index.
#include <algorithm>
#include <array>
#include <span>

#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

using namespace tolva_eeprom_words;

constexpr uint32_t MASK_EEPROM = 0x40000;
constexpr uint32_t MASK_EEPROM_FAILED = 0x840000;
constexpr KEL_STATUS KEL_STATUS_MAC_TYPE_NOT_SUPPORTED = 0xC86A2026;
constexpr uint32_t DESCRIPTION_FLASH = 2;

constexpr uint16_t WORD_CONTROL = 0;
constexpr uint16_t CONTROL_KEPT_BITS = 0x0700;  // bits 10:8 of a flash-emulated EEPROM
constexpr uint16_t WORD_SAN_POINTER = 40;
constexpr uint16_t SAN_WORDS = 6;
constexpr uint16_t BLOCK_WORDS = 6;
constexpr uint32_t TYPE_SERIAL = 5;
// Words a flash-emulated EEPROM keeps from the device (pointers to its flash modules).
constexpr uint16_t PEMRA_FLASH_WORDS[] = {62, 15, 4, 5};
constexpr uint16_t PENKO_FLASH_WORDS[] = {4, 5};
constexpr uint16_t PENKOEM_FLASH_WORDS[] = {5};
constexpr uint32_t PENKO_KEPT_MODULES[] = {30, 21, 65};  // a module the table does not know keeps nothing

// Copies Words words at the device's Pointer word's target + Skip to the image's, each
// target word only inside the image; unset pointers on either side copy nothing.
KEL_STATUS CopyBehindPointer(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count, uint16_t Pointer,
                             uint16_t Skip, uint16_t Words)
{
    uint16_t device = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, Pointer, &device);
    if (status != KEL_SUCCESS || !ValidPointer(device) || !ValidPointer(Image[Pointer])) {
        return status;
    }
    for (uint16_t i = 0; i < Words; i++) {
        const uint32_t to = uint32_t{Image[Pointer]} + Skip + i;
        if (to >= Count) {
            break;
        }
        status = KelReadEeprom16(Handle, uint32_t{device} + Skip + i, &Image[to]);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

// The adapter's MAC addresses, serial address and SAN block go into the image; the
// word-55 block is cleared, since its addresses belong to another board.
KEL_STATUS PreserveAdapterWords(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count)
{
    for (const uint16_t pointer : WORD_LAN_POINTER) {
        if (pointer >= Count) {
            break;
        }
        const KEL_STATUS status = CopyBehindPointer(Handle, Image, Count, pointer, 1, MAC_WORDS);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (Count > WORD_MAC_BLOCK_POINTER && Handle->MacType > KEL_TOLVA_MAC_PAVEK) {
        const uint16_t block = Image[WORD_MAC_BLOCK_POINTER];
        for (uint32_t i = 0; ValidPointer(block) && i < BLOCK_WORDS && block + i < Count; i++) {
            Image[block + i] = 0xFFFF;
        }
    }
    if (Handle->MacType == KEL_TOLVA_MAC_PAVEK) {
        return KEL_SUCCESS;
    }
    std::array<uint8_t, 6> serial{};
    uint16_t at = 0;
    if (_KelITolvaReadSerialMacAddress(Handle, serial.data()) == KEL_SUCCESS &&
        _KelTolvaGetSerialMacAddressLocation(Handle, Image, Count, &at) == KEL_SUCCESS) {
        for (uint16_t i = 0; i < MAC_WORDS; i++) {
            Image[at + i] = static_cast<uint16_t>(serial[2 * i] | serial[2 * i + 1] << 8);
        }
    }
    if (Count > WORD_SAN_POINTER) {
        return CopyBehindPointer(Handle, Image, Count, WORD_SAN_POINTER, 0, SAN_WORDS);
    }
    return KEL_SUCCESS;
}

// The device's word into the image when it holds a valid pointer.
KEL_STATUS KeepDeviceWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count, uint32_t Word)
{
    uint16_t device = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, Word, &device);
    if (status == KEL_SUCCESS && ValidPointer(device) && Word < Count) {
        Image[Word] = device;
    }
    return status;
}

// A flash-emulated EEPROM keeps the device's pointers to its flash modules and the
// control word's bits 10:8.
KEL_STATUS _KelTolvaPreserveFlashEepromWords(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count)
{
    if (Handle->EepromInfo.Type != DESCRIPTION_FLASH) {
        return KEL_SUCCESS;
    }
    // The Penko family keeps the pointer words of its provisioning area and firmware first.
    if (Handle->MacType >= KEL_TOLVA_MAC_PENKO && Handle->MacType <= KEL_TOLVA_MAC_PENKOEM_A) {
        for (const uint32_t module : PENKO_KEPT_MODULES) {
            uint8_t word = 0;
            if (KelGetFlashModulePointerOffset(Handle, module, &word) != KEL_SUCCESS) {
                continue;
            }
            if (const KEL_STATUS status = KeepDeviceWord(Handle, Image, Count, word); status != KEL_SUCCESS) {
                return status;
            }
        }
    }
    std::span<const uint16_t> words = PENKOEM_FLASH_WORDS;
    if (Handle->MacType == KEL_TOLVA_MAC_PEMRA) {
        words = PEMRA_FLASH_WORDS;
    } else if (Handle->MacType == KEL_TOLVA_MAC_PENKO) {
        words = PENKO_FLASH_WORDS;
    }
    for (const uint16_t word : words) {
        if (const KEL_STATUS status = KeepDeviceWord(Handle, Image, Count, word); status != KEL_SUCCESS) {
            return status;
        }
    }
    uint16_t control = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, WORD_CONTROL, &control);
    if (status == KEL_SUCCESS && Count > WORD_CONTROL) {
        Image[WORD_CONTROL] = static_cast<uint16_t>((Image[WORD_CONTROL] & ~CONTROL_KEPT_BITS) |
                                                    (control & CONTROL_KEPT_BITS));
    }
    return status;
}

// Generations without a size word leave the image as it is.
KEL_STATUS UpdateSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count)
{
    const KEL_STATUS status = KelUpdateEepromSizeWord(Handle, Image, Count);
    return status == KEL_STATUS_NOT_IMPLEMENTED ? KEL_SUCCESS : status;
}

}  // namespace

KEL_STATUS _KelTolvaWriteSharedEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count,
                                           uint8_t Replace, uint8_t SkipFlashWords, uint16_t* Previous)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Replace == 0 && (status = PreserveAdapterWords(Handle, Image, Count)) != KEL_SUCCESS) {
        return status;
    }
    if (Handle->MacType <= KEL_TOLVA_MAC_PENKO || KelGetNvmMode(Handle) != 0) {
        if (SkipFlashWords == 0 && (status = _KelTolvaPreserveFlashEepromWords(Handle, Image, Count)) != KEL_SUCCESS) {
            return status;
        }
        Count = std::min(Count, Handle->EepromInfo.Size);
        if ((status = UpdateSizeWord(Handle, Image, Count)) != KEL_SUCCESS) {
            return status;
        }
        if (KelWriteEepromBuffer16(Handle, 0, Count, Image) == KEL_SUCCESS) {
            return KelUpdateManageabilityCrcsAndChecksum(Handle);
        }
    }
    KelDebugPrint(MASK_EEPROM, "Writing EEPOM buffer did ont succeed, trying write by word");
    Count = std::min(Count, Handle->EepromInfo.Size);
    for (uint32_t word = 0; word < Count; word++) {
        if (Previous != nullptr && Previous[word] == Image[word]) {
            continue;
        }
        if (KelWriteEeprom16(Handle, word, Image[word]) != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM_FAILED, "Writing EEPOM word failed, terminating the loop.");
            break;
        }
    }
    return KelUpdateManageabilityCrcsAndChecksum(Handle);
}

KEL_STATUS _KelTolvaWriteEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count, uint8_t Replace,
                                     uint16_t* Previous)
{
    return _KelTolvaWriteSharedEepromImage(Handle, Image, Count, Replace, 0, Previous);
}

KEL_STATUS _KelTolvaWriteEepromImageToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Source, uint32_t SourceCount,
                                             bool Replace, uint16_t* Destination, uint32_t DestinationCount)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Source == nullptr || Destination == nullptr) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (!Replace && (status = PreserveAdapterWords(Handle, Source, SourceCount)) != KEL_SUCCESS) {
        return status;
    }
    const uint32_t count = std::min(SourceCount, DestinationCount);
    if ((status = UpdateSizeWord(Handle, Source, count)) != KEL_SUCCESS) {
        return status;
    }
    std::copy_n(Source, count, Destination);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Address, uint32_t)
{
    return Type == TYPE_SERIAL ? _KelITolvaReadSerialMacAddress(Handle, Address) : KEL_STATUS_MAC_TYPE_NOT_SUPPORTED;
}

KEL_STATUS _KelTolvaPreserveAdapterWords(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count)
{
    return PreserveAdapterWords(Handle, Image, Count);
}
