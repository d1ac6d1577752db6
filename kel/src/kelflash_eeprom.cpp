// The EEPROM size probe by address aliasing and the manageability checksums of an EEPROM
// or of an image of one: the ASF1 CRC, the ASF2 checksum, the CRCs of a section behind a
// pointer word, of the sideband section and of a firmware section, each checked or updated.
#include <array>
#include <optional>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t DEBUG_SIZE_PROBE = 0x50200;
constexpr uint32_t DEBUG_SIDEBAND_FAILURE = 0x200;
constexpr uint32_t PROBE_FIRST_GUESS = 0x8000;
constexpr uint32_t PROBE_SMALLEST = 32;
constexpr uint32_t PROBE_GUESSES = 9;
constexpr uint16_t PROBE_MARKER = 0xA5A5;

constexpr uint32_t ASF1_BYTES = 367;
constexpr uint32_t ASF1_MINIMUM_WORDS = 256;
constexpr uint32_t ASF2_MINIMUM_WORDS = 496;
constexpr uint32_t ASF2_POINTER_WORD = 248;
constexpr uint32_t ASF2_FIXED_FIRST = 0x100;
constexpr uint32_t ASF2_FIXED_LAST = 0x190;
constexpr uint32_t ASF2_BLOCK_WORDS = 92;
constexpr uint32_t SECTION_MINIMUM_WORDS = 511;
constexpr uint16_t NO_SECTION = 0x0000;
constexpr uint16_t SECTION_ERASED = 0xFFFF;
constexpr uint32_t LAST_WORD_INDEX = 0xFFFF;

// CRC-8, polynomial 0x07, most significant bit first.
constexpr std::array<uint8_t, 256> BuildCrcTable()
{
    std::array<uint8_t, 256> table{};
    for (uint32_t value = 0; value < 256; value++) {
        uint32_t crc = value;
        for (int bit = 0; bit < 8; bit++) {
            crc = (crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1;
        }
        table[value] = static_cast<uint8_t>(crc);
    }
    return table;
}
constexpr std::array<uint8_t, 256> CrcTable = BuildCrcTable();
static_assert(CrcTable[1] == 0x07 && CrcTable[0x80] == 0x89);

uint16_t Swapped(uint16_t Word) { return static_cast<uint16_t>(Word << 8 | Word >> 8); }
uint8_t Low(uint16_t Word) { return static_cast<uint8_t>(Word); }
uint8_t High(uint16_t Word) { return static_cast<uint8_t>(Word >> 8); }

// No image (and no word count) means the device; anything else half given is inconsistent.
bool Inconsistent(const uint16_t* Image, uint32_t ImageWords) { return (Image == nullptr) != (ImageWords == 0); }

// The words of the image, or the device EEPROM's size.
uint32_t WordCount(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords)
{
    if (Image != nullptr) {
        return ImageWords;
    }
    uint32_t size = 0;
    KelGetEepromSize(Handle, &size);
    return size;
}

// The checks ASF1 and ASF2 share; 0 when the calculation may go on.
KEL_STATUS CheckAsfArguments(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                             uint32_t MinimumWords, const void* Out)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Inconsistent(Image, ImageWords)) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Inconsistent parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    if (WordCount(Handle, Image, ImageWords) < MinimumWords || Out == nullptr) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

KEL_STATUS ReadWordOrFail(KEL_ADAPTER_HANDLE Handle, uint32_t Word, const uint16_t* Image, uint32_t ImageWords,
                          uint32_t Reported, uint16_t* Value)
{
    if (_KelReadEepromBuffer16(Handle, Word, Image, ImageWords, Value) != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Failed to read EEPROM word at offset 0x%08X\n", Reported);
        return KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED;
    }
    return KEL_SUCCESS;
}

// The CRC of words First to First + Count - 1, low byte then high byte; the high byte of
// the word at Zeroed (when inside) counts as 0. A failed read's status is passed on.
KEL_STATUS CrcOfWords(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords, uint32_t First,
                      uint32_t Count, uint64_t Zeroed, uint8_t* Crc)
{
    uint8_t crc = 0;
    for (uint32_t index = 0; index < Count; index++) {
        const uint32_t word = (First + index) & LAST_WORD_INDEX;
        uint16_t value = 0;
        const KEL_STATUS status = _KelReadEepromBuffer16(Handle, word, Image, ImageWords, &value);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Failed to read EEPROM word at offset 0x%08X\n", word);
            return status;
        }
        crc = _KelCrc8(crc, Low(value));
        crc = _KelCrc8(crc, word == Zeroed ? 0 : High(value));
    }
    *Crc = crc;
    return KEL_SUCCESS;
}

// Writes Value and turns a failure into the EEPROM write failure.
KEL_STATUS StoreWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image, uint32_t ImageWords, uint16_t Value)
{
    return _KelWriteEepromBuffer16(Handle, Word, Image, ImageWords, Value) == KEL_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_EEPROM_WRITE_FAILURE;
}

// The check-or-update step the section checks share: Stored is the word that holds the
// value, Expected what it must hold.
KEL_STATUS CheckOrStore(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint32_t Word,
                        uint16_t Expected, bool Update, bool (*Matches)(uint16_t Stored, uint16_t Expected),
                        KEL_STATUS Mismatch)
{
    uint16_t stored = 0;
    if (_KelReadEepromBuffer16(Handle, Word, Image, ImageWords, &stored) != KEL_SUCCESS) {
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if (Update) {
        return StoreWord(Handle, Word, Image, ImageWords, Expected);
    }
    return Matches(stored, Expected) ? KEL_SUCCESS : Mismatch;
}

// What a section check answers from its calculation and its pointer alone: a failed
// calculation, no section (0) or an erased pointer; nothing when the check goes on.
std::optional<KEL_STATUS> SectionVerdict(KEL_STATUS Calculated, uint16_t Pointer)
{
    if (Calculated != KEL_SUCCESS) {
        return KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED;
    }
    if (Pointer == NO_SECTION) {
        return KEL_SUCCESS;
    }
    if (Pointer == SECTION_ERASED) {
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    return std::nullopt;
}

bool HighByteMatches(uint16_t Stored, uint16_t Expected) { return High(Stored) == High(Expected); }
bool WordMatches(uint16_t Stored, uint16_t Expected) { return Stored == Expected; }

}  // namespace

// ======================================================================== accessors and CRC

uint8_t _KelCrc8(uint8_t Crc, uint8_t Byte) { return CrcTable[Crc ^ Byte]; }

KEL_STATUS _KelReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, const uint16_t* Image,
                                  uint32_t ImageWords, uint16_t* Value)
{
    if (Image == nullptr && ImageWords == 0) {
        return KelReadEeprom16(Handle, Word, Value);
    }
    if (Image == nullptr || Word >= ImageWords) {
        return Image == nullptr ? KEL_INVALID_PARAMETER : KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Value = Image[Word];
    return KEL_SUCCESS;
}

KEL_STATUS _KelWriteEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image, uint32_t ImageWords,
                                   uint16_t Value)
{
    if (Image == nullptr && ImageWords == 0) {
        return KelWriteEeprom16(Handle, Word, Value);
    }
    if (Image == nullptr || Word >= ImageWords) {
        return Image == nullptr ? KEL_INVALID_PARAMETER : KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    }
    Image[Word] = Value;
    return KEL_SUCCESS;
}

// ======================================================================== size probe

void _KelGenericDetectEepromSize(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t* Size)
{
    KelDebugPrint(DEBUG_SIZE_PROBE, "Entering _KelGenericDetectEepromSize\n");
    if (!KelIsAdapterHandleValid(Adapter)) {
        return;
    }
    uint32_t& size = Adapter->EepromInfo.Size;
    uint32_t guess = PROBE_FIRST_GUESS;
    for (uint32_t attempt = 0; attempt < PROBE_GUESSES; attempt++, guess /= 2) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Testing for a %d word EEPROM\n", static_cast<int>(guess));
        // The slots take the addresses of the size being tried.
        size = guess;
        uint16_t saved = 0;
        KelReadEeprom16(Adapter, guess - 1, &saved);
        KelWriteEeprom16(Adapter, guess - 1, PROBE_MARKER);
        // A smaller EEPROM wraps its addresses: the marker shows at every alias down to its
        // true last word.
        for (uint32_t candidate = guess; candidate >= PROBE_SMALLEST; candidate /= 2) {
            uint16_t value = 0;
            KelReadEeprom16(Adapter, candidate - 1, &value);
            if (value != PROBE_MARKER) {
                size = 2 * candidate;
                KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Size is %d word\n", static_cast<int>(size));
                break;
            }
        }
        KelWriteEeprom16(Adapter, size - 1, saved);
        if (size <= guess) {
            break;
        }
    }
    if (Size != nullptr) {
        *Size = size;
    }
}

// ======================================================================== ASF

KEL_STATUS _KelCalculateEepromAsf1Crc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                      uint32_t ByteOffset, uint8_t* Crc)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    const KEL_STATUS status = CheckAsfArguments(Handle, Image, ImageWords, ASF1_MINIMUM_WORDS, Crc);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint8_t crc = 0;
    const uint64_t end = uint64_t{ByteOffset} + ASF1_BYTES;
    for (uint64_t offset = ByteOffset; offset < end; offset += 2) {
        uint16_t value = 0;
        const KEL_STATUS read = ReadWordOrFail(Handle, static_cast<uint32_t>(offset / 2), Image, ImageWords,
                                               static_cast<uint32_t>(offset), &value);
        if (read != KEL_SUCCESS) {
            return read;
        }
        crc = _KelCrc8(crc, Low(value));
        if (offset + 1 != end) {
            crc = _KelCrc8(crc, High(value));
        }
    }
    *Crc = crc;
    return KEL_SUCCESS;
}

KEL_STATUS _KelCalculateEepromAsf2Checksum(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                           uint16_t StartWord, uint16_t* Checksum)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    const KEL_STATUS status = CheckAsfArguments(Handle, Image, ImageWords, ASF2_MINIMUM_WORDS, Checksum);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t sum = 0;
    const auto add = [&](uint32_t First, uint32_t Last) {
        for (uint32_t word = First; word <= Last; word++) {
            uint16_t value = 0;
            const KEL_STATUS read = ReadWordOrFail(Handle, word, Image, ImageWords, word, &value);
            if (read != KEL_SUCCESS) {
                return read;
            }
            sum = static_cast<uint16_t>(sum + Swapped(value));
        }
        return KEL_SUCCESS;
    };
    KEL_STATUS read = add(ASF2_FIXED_FIRST, ASF2_FIXED_LAST);
    if (read == KEL_SUCCESS) {
        read = add(StartWord, uint32_t{StartWord} + ASF2_BLOCK_WORDS - 1);
    }
    if (read != KEL_SUCCESS) {
        return read;
    }
    *Checksum = static_cast<uint16_t>(0 - sum);
    return KEL_SUCCESS;
}

KEL_STATUS _KelCheckEepromAsf1Crc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint16_t CrcWord,
                                  uint32_t ByteOffset, bool Update)
{
    uint16_t stored = 0;
    KEL_STATUS status = _KelReadEepromBuffer16(Handle, CrcWord, Image, ImageWords, &stored);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint8_t crc = 0;
    status = _KelCalculateEepromAsf1Crc(Handle, Image, ImageWords, ByteOffset, &crc);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Update) {
        return _KelWriteEepromBuffer16(Handle, CrcWord, Image, ImageWords,
                                       static_cast<uint16_t>(crc << 8 | Low(stored)));
    }
    return High(stored) == crc ? KEL_SUCCESS : KEL_STATUS_ASF1_CRC_INVALID;
}

KEL_STATUS _KelCheckEepromAsf2Checksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, bool Update)
{
    uint16_t pointer = 0;
    if (_KelReadEepromBuffer16(Handle, ASF2_POINTER_WORD, Image, ImageWords, &pointer) != KEL_SUCCESS) {
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if (pointer == NO_SECTION) {
        return KEL_SUCCESS;
    }
    if (pointer == SECTION_ERASED) {
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    const uint16_t start = Swapped(pointer);
    const auto words = static_cast<uint16_t>(WordCount(Handle, Image, ImageWords));
    if (words < uint32_t{start} + ASF2_BLOCK_WORDS) {
        return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    }
    uint16_t checksum = 0;
    if (_KelCalculateEepromAsf2Checksum(Handle, Image, ImageWords, start, &checksum) != KEL_SUCCESS) {
        return KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED;
    }
    const uint32_t stored = uint32_t{start} + ASF2_BLOCK_WORDS;
    if (Update) {
        return _KelWriteEepromBuffer16(Handle, stored, Image, ImageWords, Swapped(checksum));
    }
    uint16_t value = 0;
    const KEL_STATUS status = _KelReadEepromBuffer16(Handle, stored, Image, ImageWords, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return value == Swapped(checksum) ? status : KEL_STATUS_ASF2_CHECKSUM_INVALID;
}

// ======================================================================== section behind a pointer word

KEL_STATUS _KelCalculateEepromPointerCrc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                         uint32_t PointerWord, uint8_t* Crc, uint16_t* SectionPointer)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Inconsistent(Image, ImageWords)) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t words = WordCount(Handle, Image, ImageWords);
    if (words < SECTION_MINIMUM_WORDS || Crc == nullptr || SectionPointer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    if (Image != nullptr || PointerWord < words) {
        if (_KelReadEepromBuffer16(Handle, PointerWord, Image, ImageWords, &pointer) != KEL_SUCCESS) {
            return KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED;
        }
    } else {
        // A pointer word beyond the EEPROM lives in the flash, at twice its word index.
        uint32_t flashSize = 0;
        KelGetFlashSize(Handle, &flashSize);
        if (flashSize <= PointerWord) {
            return KEL_INVALID_PARAMETER;
        }
        if (KelReadFlash16(Handle, PointerWord * 2, &pointer) != KEL_SUCCESS) {
            return KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED;
        }
        if (pointer >= words) {
            pointer = NO_SECTION;
        }
    }
    *SectionPointer = pointer;
    if (pointer == NO_SECTION || pointer == SECTION_ERASED) {
        return KEL_SUCCESS;
    }
    uint16_t header = 0;
    if (_KelReadEepromBuffer16(Handle, pointer, Image, ImageWords, &header) != KEL_SUCCESS) {
        return KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED;
    }
    // The section's first word carries its length and, in the high byte, the CRC itself.
    return CrcOfWords(Handle, Image, ImageWords, pointer, Low(header), pointer, Crc) == KEL_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED;
}

KEL_STATUS _KelCheckEepromPointerCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                     uint32_t PointerWord, bool Update)
{
    uint8_t crc = 0;
    uint16_t pointer = 0;
    const KEL_STATUS calculated = _KelCalculateEepromPointerCrc(Handle, Image, ImageWords, PointerWord, &crc, &pointer);
    if (const std::optional<KEL_STATUS> verdict = SectionVerdict(calculated, pointer)) {
        return *verdict;
    }
    uint16_t header = 0;
    if (_KelReadEepromBuffer16(Handle, pointer, Image, ImageWords, &header) != KEL_SUCCESS) {
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    return CheckOrStore(Handle, Image, ImageWords, pointer, static_cast<uint16_t>(crc << 8 | Low(header)), Update,
                        HighByteMatches, KEL_STATUS_MANAGEABILITY_CRC_INVALID);
}

// ======================================================================== sideband section

KEL_STATUS _KelCalculateEepromSidebandCrc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                          uint16_t PointerWord, uint8_t* Crc, uint16_t* SectionPointer)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    uint8_t crc = 0;
    const auto leave = [&](KEL_STATUS Status) {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Exiting %s with status %X CRC %02X\n", "_KelCalculateEepromSidebandCrc",
                      Status, crc);
        return Status;
    };
    const auto fail = [&](const char* Message, KEL_STATUS Status) {
        KelDebugPrint(DEBUG_SIDEBAND_FAILURE, "%s", Message);
        return leave(Status);
    };
    if (!KelIsAdapterHandleValid(Handle)) {
        return fail("ERROR: Invalid handle as parameter\n", KEL_INVALID_PARAMETER);
    }
    if (Crc == nullptr || SectionPointer == nullptr) {
        return fail("ERROR: Invalid pointers as parameter\n", KEL_INVALID_PARAMETER);
    }
    if (Inconsistent(Image, ImageWords) || WordCount(Handle, Image, ImageWords) < SECTION_MINIMUM_WORDS) {
        return fail("ERROR: Invalid EEPROM image size\n", KEL_INVALID_PARAMETER);
    }
    const auto readFailed = [&](KEL_STATUS Status, const uint32_t* Word) {
        const char* text = KelGetStatusDescription(Status);
        text = text != nullptr ? text : "";
        if (Word != nullptr) {
            KelDebugPrint(DEBUG_SIDEBAND_FAILURE, "ERROR: _KelReadEepromBuffer16 failed at %u with %08X (%s)\n", *Word,
                          Status, text);
        } else {
            KelDebugPrint(DEBUG_SIDEBAND_FAILURE, "ERROR: _KelReadEepromBuffer16 failed with %08X (%s)\n", Status, text);
        }
        return leave(KEL_STATUS_MANAGEABILITY_CALCULATION_FAILED);
    };
    uint16_t pointer = 0;
    KEL_STATUS status = _KelReadEepromBuffer16(Handle, PointerWord, Image, ImageWords, &pointer);
    if (status != KEL_SUCCESS) {
        return readFailed(status, nullptr);
    }
    *SectionPointer = pointer;
    if (pointer == NO_SECTION || pointer == SECTION_ERASED) {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "AdditionalCrcLocation is zero or 0xFFFF\n");
        return KEL_SUCCESS;
    }
    uint16_t length = 0;
    status = _KelReadEepromBuffer16(Handle, pointer, Image, ImageWords, &length);
    if (status != KEL_SUCCESS) {
        return readFailed(status, nullptr);
    }
    // The data words follow the length and the CRC word; their indices are 16-bit.
    for (uint32_t index = 0; index < length; index++) {
        const uint32_t word = (uint32_t{pointer} + 2 + index) & LAST_WORD_INDEX;
        uint16_t value = 0;
        status = _KelReadEepromBuffer16(Handle, word, Image, ImageWords, &value);
        if (status != KEL_SUCCESS) {
            return readFailed(status, &word);
        }
        crc = _KelCrc8(_KelCrc8(crc, Low(value)), High(value));
    }
    *Crc = crc;
    return leave(KEL_SUCCESS);
}

KEL_STATUS _KelCheckEepromSidebandCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                      uint16_t PointerWord, bool Update)
{
    uint8_t crc = 0;
    uint16_t pointer = 0;
    const KEL_STATUS calculated =
        _KelCalculateEepromSidebandCrc(Handle, Image, ImageWords, PointerWord, &crc, &pointer);
    if (const std::optional<KEL_STATUS> verdict = SectionVerdict(calculated, pointer)) {
        return *verdict;
    }
    return CheckOrStore(Handle, Image, ImageWords, (uint32_t{pointer} + 1) & LAST_WORD_INDEX, crc, Update,
                        WordMatches, KEL_STATUS_MANAGEABILITY_CRC_INVALID);
}

// ======================================================================== firmware section

KEL_STATUS _KelCalculateEepromFwCrc(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                                    uint16_t SectionWord, uint8_t* Crc, uint16_t* CrcWord)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Inconsistent(Image, ImageWords)) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t words = WordCount(Handle, Image, ImageWords);
    if (SectionWord >= words || Crc == nullptr || CrcWord == nullptr) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t length = 0;
    KEL_STATUS status = _KelReadEepromBuffer16(Handle, SectionWord, Image, ImageWords, &length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Failed to read section length\n");
        return status;
    }
    const uint32_t end = uint32_t{SectionWord} + length;
    if (end > LAST_WORD_INDEX || end >= words) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "ERROR: Section end pointer exceeds allowed limits\n");
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    // The section covers its length word; the CRC follows it.
    status = CrcOfWords(Handle, Image, ImageWords, SectionWord, length, UINT64_MAX, Crc);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *CrcWord = static_cast<uint16_t>(end);
    return KEL_SUCCESS;
}

KEL_STATUS _KelCheckEepromFwCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                uint16_t SectionWord, bool Update)
{
    uint8_t crc = 0;
    uint16_t crcWord = 0;
    const KEL_STATUS calculated = _KelCalculateEepromFwCrc(Handle, Image, ImageWords, SectionWord, &crc, &crcWord);
    if (const std::optional<KEL_STATUS> verdict = SectionVerdict(calculated, crcWord)) {
        return *verdict;
    }
    return CheckOrStore(Handle, Image, ImageWords, crcWord, static_cast<uint16_t>(crc << 8), Update, WordMatches,
                        KEL_STATUS_FIRMWARE_CRC_INVALID);
}
