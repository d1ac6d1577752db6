// Module 3's EEPROM services for the generations before the newest, on the `tolva`
// layer's EEPROM operations: words and buffers with their range checks, the checksum, the
// EEPROM-size word of the SPI parts, the settling of the EEPROM description with manual
// detection of the addressing mode, the ETrack ID and the version text.
#include "adapters/module3/tolva_eeprom.h"

#include <cstdio>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = 0x40000;
constexpr uint32_t MASK_EEPROM_ENTRY = 0x50000;
constexpr uint32_t MASK_EEPROM_INIT = 0x50200;
constexpr uint32_t MASK_DETECT = 0x200;
constexpr uint32_t MASK_DETECT_FAILED = 0x840200;

constexpr KEL_STATUS KEL_STATUS_EEPROM_OUT_OF_RANGE = 0xC86A200A;
constexpr KEL_STATUS KEL_STATUS_EEPROM_CHECKSUM = 0xC86A200B;
constexpr KEL_STATUS KEL_STATUS_EEPROM_WRITE_FAILED = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_EEPROM_SIZE_WORD = 0xC86A201B;
constexpr int32_t TOLVA_WRITE_BUFFER_PARTIAL = -37;

constexpr uint32_t DESCRIPTION_SPI = 1;
constexpr uint32_t DESCRIPTION_FLASH = 2;
constexpr uint32_t DESCRIPTION_NONE = 3;
constexpr uint16_t DETECTION_MARKER = 0xA5A5;
constexpr uint16_t DETECTION_WORD_SIZE = 0x8000;
constexpr uint32_t WORDS_16_BIT = 32768;
constexpr uint32_t WORDS_8_BIT = 256;
constexpr uint32_t SEMAPHORE_DELAY_SETTLED = 10;

constexpr uint16_t WORD_CONTROL = 0;
constexpr uint16_t WORD_VERSION_NEW = 24;
constexpr uint16_t WORD_VERSION_OLD_0 = 41;
constexpr uint16_t WORD_VERSION_OLD_1 = 42;
constexpr uint16_t WORD_ETRACK_LOW = 45;
constexpr uint16_t WORD_ETRACK_HIGH = 46;
constexpr uint16_t SIZE_FIELD_MASK = 0x0F00;
constexpr uint32_t VERSION_TEXT_SIZE = 64;

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

KEL_EEPROM_INFO& Description(KEL_ADAPTER_HANDLE Handle) { return Handle->EepromInfo; }

uint16_t DescriptionAddressBits(KEL_ADAPTER_HANDLE Handle)
{
    const uint8_t* bytes = Description(Handle).TypeData;
    return static_cast<uint16_t>(bytes[KEL_TOLVA_EEPROM_ADDRESS_BITS] | bytes[KEL_TOLVA_EEPROM_ADDRESS_BITS + 1] << 8);
}

void SetDescriptionAddressBits(KEL_ADAPTER_HANDLE Handle, uint16_t Bits)
{
    uint8_t* bytes = Description(Handle).TypeData;
    bytes[KEL_TOLVA_EEPROM_ADDRESS_BITS] = static_cast<uint8_t>(Bits);
    bytes[KEL_TOLVA_EEPROM_ADDRESS_BITS + 1] = static_cast<uint8_t>(Bits >> 8);
}

void SetPresent(KEL_ADAPTER_HANDLE Handle, uint8_t Present)
{
    Description(Handle).TypeData[KEL_TOLVA_EEPROM_PRESENT] = Present;
    Description(Handle).TypeData[KEL_TOLVA_EEPROM_PRESENT_TOO] = Present;
}

bool Settled(KEL_ADAPTER_HANDLE Handle) { return Description(Handle).TypeData[KEL_TOLVA_EEPROM_SETTLED] != 0; }
void SetSettled(KEL_ADAPTER_HANDLE Handle) { Description(Handle).TypeData[KEL_TOLVA_EEPROM_SETTLED] = 1; }

// The description as the hardware layer's EEPROM information gives it.
void _KelTolvaFillEepromInfo(KEL_ADAPTER_HANDLE Handle, const tolva_hw& Hw)
{
    KelDebugPrint(MASK_EEPROM_INIT, "Entering _KelTolvaFillEepromInfo\n");
    KEL_EEPROM_INFO& info = Description(Handle);
    switch (Hw.eeprom.type) {
    case tolva_eeprom_spi:
        info.Type = DESCRIPTION_SPI;
        SetPresent(Handle, 1);
        info.Size = Hw.eeprom.word_size;
        SetDescriptionAddressBits(Handle, Hw.eeprom.address_bits);
        break;
    case tolva_flash:
        info.Type = DESCRIPTION_FLASH;
        SetPresent(Handle, 1);
        info.Size = Hw.eeprom.word_size;
        break;
    default:
        info.Size = 0;
        info.Type = DESCRIPTION_NONE;
        SetPresent(Handle, 0);
        SetDescriptionAddressBits(Handle, Hw.eeprom.address_bits);
        break;
    }
}

void _KelTolvaSetEepromMode(KEL_ADAPTER_HANDLE Handle, tolva_hw& Hw, uint16_t AddressBits)
{
    KelDebugPrint(MASK_DETECT, "Setting SPI %d bit address EEPROM\n", AddressBits);
    const uint32_t words = AddressBits == 16 ? WORDS_16_BIT : WORDS_8_BIT;
    Hw.eeprom.type = tolva_eeprom_spi;
    Hw.eeprom.address_bits = AddressBits;
    Hw.eeprom.word_size = static_cast<uint16_t>(words);
    Description(Handle).Type = DESCRIPTION_SPI;
    SetDescriptionAddressBits(Handle, AddressBits);
    Description(Handle).Size = words;
}

bool _KelTolvaAreStoredSettingsWorkable(KEL_ADAPTER_HANDLE Handle, tolva_hw& Hw)
{
    _KelTolvaFillEepromInfo(Handle, Hw);
    if (Handle->MacType >= KEL_TOLVA_MAC_PENKO && Description(Handle).Type == DESCRIPTION_FLASH) {
        return true;
    }
    KelDebugPrint(MASK_DETECT, "Verifying EEPROM checksum\n");
    bool correct = tolva_validate_eeprom_checksum(&Hw, nullptr) == TOLVA_SUCCESS;
    KelDebugPrint(MASK_DETECT, "Checksum is %s\n", correct ? "Correct" : "Incorrect");
    if (!correct) {
        const uint16_t bits = DescriptionAddressBits(Handle) == 8 ? 16 : 8;
        SetDescriptionAddressBits(Handle, bits);
        Hw.eeprom.address_bits = bits;
        correct = tolva_validate_eeprom_checksum(&Hw, nullptr) == TOLVA_SUCCESS;
    }
    return correct;
}

// Writes a marker into the last word and reads it back; the saved word goes back on
// every path after the marker was written, so that a failed probe leaves no trace.
bool _KelTolvaDoesEepromAccessWork(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t last = Description(Handle).Size - 1;
    uint16_t saved = 0;
    KelDebugPrint(MASK_DETECT, "Reading word 0x%x from EEPROM to save it off.\n", last);
    if (KelReadEeprom16(Handle, last, &saved) != KEL_SUCCESS) {
        KelDebugPrint(MASK_DETECT, "ERROR: Failed to read word 0x%x from EEPROM", last);
        return false;
    }
    KelDebugPrint(MASK_DETECT, "Writing 0x%x to word 0x%x in EEPROM\n", DETECTION_MARKER, last);
    if (KelWriteEeprom16(Handle, last, DETECTION_MARKER) != KEL_SUCCESS) {
        KelDebugPrint(MASK_DETECT, "ERROR: Failed to write word 0x%x to EEPROM", last);
        return false;
    }
    uint16_t back = 0;
    const bool read = KelReadEeprom16(Handle, last, &back) == KEL_SUCCESS;
    if (read) {
        KelDebugPrint(MASK_DETECT, "Read 0x%x from word 0x%x in EEPROM\n", back, last);
    } else {
        KelDebugPrint(MASK_DETECT, "ERROR: Failed to read word 0x%x from EEPROM", last);
    }
    const bool works = read && back == DETECTION_MARKER;
    KelDebugPrint(MASK_DETECT, works ? "Current settings work. EEPROM detection succeeded\n"
                                     : "Current settings do not work. EEPROM detection not yet complete.\n");
    if (KelWriteEeprom16(Handle, last, saved) != KEL_SUCCESS) {
        KelDebugPrint(MASK_DETECT, " ERROR: Failed to write word 0x%x to EEPROM", last);
    }
    return works;
}

void _KelTolvaDetermineEepromType(KEL_ADAPTER_HANDLE Handle, tolva_hw& Hw)
{
    if (_KelTolvaAreStoredSettingsWorkable(Handle, Hw)) {
        if (Hw.eeprom.type == tolva_eeprom_none) {
            _KelTolvaSetEepromMode(Handle, Hw, Hw.eeprom.address_bits);
        }
        KelDebugPrint(MASK_DETECT, "Initial settings for EEPROM addressing works, usiing %d bit addressing.\n",
                      Hw.eeprom.address_bits);
        SetSettled(Handle);
        return;
    }
    for (const uint16_t bits : {uint16_t{16}, uint16_t{8}}) {
        _KelTolvaSetEepromMode(Handle, Hw, bits);
        if (_KelTolvaDoesEepromAccessWork(Handle)) {
            KelDebugPrint(MASK_DETECT, bits == 16 ? "Manually detected working 16 bit addressing mode.\n"
                                                  : "Manually detected working 8 bit addressing mode.\n");
            SetSettled(Handle);
            return;
        }
    }
    KelDebugPrint(MASK_DETECT_FAILED,
                  "EEPROM addressing mode manual detection not succeeded. No working addressing mode.\n");
}


bool InRange(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count)
{
    return Count != 0 && uint64_t{Word} + Count - 1 < Description(Handle).Size;
}

uint16_t Log2(uint32_t Value)
{
    uint16_t bits = 0;
    while (Value > 1) {
        Value >>= 1;
        bits++;
    }
    return bits;
}

// Word 0 with its size field (bits 11:8) set from the word count.
KEL_STATUS _KelTolvaComputeEepromSizeWord(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint16_t* Word)
{
    uint16_t control = 0;
    if (Image != nullptr) {
        control = Image[WORD_CONTROL];
    } else {
        const KEL_STATUS status = KelReadEeprom16(Handle, WORD_CONTROL, &control);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    const uint16_t field = static_cast<uint16_t>((Log2(Description(Handle).Size) - 6) & 0xF);
    *Word = static_cast<uint16_t>((control & ~SIZE_FIELD_MASK) | field << 8);
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelTolvaInitEepromSettings(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_DETECT, "Error: invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_DETECT, "Setting shared code EEPROM settings..\n");
    const int32_t status = tolva_init_eeprom_params(hw);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_DETECT, "Error: Failed to init EEPROM parameters, status: %d\n", status);
        return KEL_STATUS_EEPROM_CHECKSUM;
    }
    hw->eeprom.semaphore_delay = 0;
    if (hw->eeprom.type == tolva_eeprom_none) {
        KelDebugPrint(MASK_DETECT, "Manually detecting EEPROM settings because EEPROM image and EEC is invalid\n");
        return _KelTolvaManuallyDetectEeprom(Handle);
    }
    KelDebugPrint(MASK_DETECT, "Shared code settings seem to work - bypassing manual EEPROM detection.\n");
    _KelTolvaFillEepromInfo(Handle, *hw);
    KelDebugPrint(MASK_DETECT, "Validating EEPROM settings work\n");
    if (_KelTolvaAreStoredSettingsWorkable(Handle, *hw)) {
        hw->eeprom.semaphore_delay = SEMAPHORE_DELAY_SETTLED;
        return KEL_SUCCESS;
    }
    if (Handle->MacType > KEL_TOLVA_MAC_PAVIL) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_DETECT, "Manually detecting EEPROM settings because EEPROM image validation failed.\n");
    const KEL_STATUS detected = _KelTolvaManuallyDetectEeprom(Handle);
    if (detected != KEL_SUCCESS) {
        KelDebugPrint(MASK_DETECT, "Error: Failed to manually detect EEPROM, status: %X\n", detected);
    }
    return detected;
}

KEL_STATUS _KelTolvaGetEepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr || (Handle->InitFlags & TOLVA_INIT_EEPROM) == 0) {
        *Size = 0;
        return KEL_SUCCESS;
    }
    if (!Settled(Handle)) {
        _KelTolvaFillEepromInfo(Handle, *hw);
        if (hw->eeprom.type == tolva_eeprom_uninitialized || hw->eeprom.type == tolva_eeprom_none) {
            _KelTolvaInitEepromSettings(Handle);
        }
    }
    *Size = Description(Handle).Size;
    return KEL_SUCCESS;
}

namespace {

// The description gets its size from the first size query; a word access before any
// settles it the same way, so that a freshly opened adapter's first word is in range.
// Detection's own accesses come after it has sized the description, so none comes back here.
void SettleForWordAccess(KEL_ADAPTER_HANDLE Handle)
{
    if (!Settled(Handle) && Description(Handle).Size == 0) {
        uint32_t size = 0;
        _KelTolvaGetEepromSize(Handle, &size);
    }
}

}  // namespace

KEL_STATUS _KelTolvaReadEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    SettleForWordAccess(Handle);
    if (Word >= Description(Handle).Size) {
        return KEL_STATUS_EEPROM_OUT_OF_RANGE;
    }
    return tolva_read_eeprom(HwOf(Handle), static_cast<uint16_t>(Word), Value) == TOLVA_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
}

KEL_STATUS _KelTolvaReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer)
{
    SettleForWordAccess(Handle);
    if (Buffer == nullptr || !InRange(Handle, Word, Count)) {
        return KEL_INVALID_PARAMETER;
    }
    const int32_t status = tolva_read_eeprom_buffer(HwOf(Handle), static_cast<uint16_t>(Word),
                                                    static_cast<uint16_t>(Count), Buffer);
    if (status == TOLVA_NOT_IMPLEMENTED) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return status == TOLVA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
}

KEL_STATUS _KelTolvaWriteEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    SettleForWordAccess(Handle);
    if (Word >= Description(Handle).Size) {
        return KEL_STATUS_EEPROM_OUT_OF_RANGE;
    }
    return tolva_write_eeprom(HwOf(Handle), static_cast<uint16_t>(Word), Value) == TOLVA_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_EEPROM_WRITE_FAILED;
}

KEL_STATUS _KelTolvaWriteEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, const uint16_t* Buffer)
{
    SettleForWordAccess(Handle);
    if (Buffer == nullptr || !InRange(Handle, Word, Count)) {
        return KEL_INVALID_PARAMETER;
    }
    // The layer's buffer write takes a mutable buffer but only reads it.
    const int32_t status = tolva_write_eeprom_buffer(HwOf(Handle), static_cast<uint16_t>(Word),
                                                     static_cast<uint16_t>(Count), const_cast<uint16_t*>(Buffer));
    if (status == TOLVA_NOT_IMPLEMENTED) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    return status == TOLVA_SUCCESS || status == TOLVA_WRITE_BUFFER_PARTIAL ? KEL_SUCCESS
                                                                           : KEL_STATUS_EEPROM_WRITE_FAILED;
}

KEL_STATUS _KelTolvaUpdateEepromChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_EEPROM_ENTRY, "Entering _KelTolvaUpdateEepromChecksum to update checksum in EEPROM\n");
    return tolva_update_eeprom_checksum(HwOf(Handle)) == TOLVA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_EEPROM_WRITE_FAILED;
}

KEL_STATUS _KelTolvaCalculateEepromChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    return tolva_validate_eeprom_checksum(HwOf(Handle), Checksum) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                   : KEL_STATUS_EEPROM_CHECKSUM;
}

KEL_STATUS _KelTolvaVerifyEepromChecksum(KEL_ADAPTER_HANDLE Handle)
{
    return tolva_validate_eeprom_checksum(HwOf(Handle), nullptr) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                  : KEL_STATUS_TOLVA_EEPROM_READ_FAILED;
}

bool _KelTolvaIsEepromChecksumValid(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    return hw != nullptr && tolva_validate_eeprom_checksum(hw, nullptr) == TOLVA_SUCCESS;
}

KEL_STATUS _KelTolvaCalculateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Word)
{
    return _KelTolvaComputeEepromSizeWord(Handle, nullptr, Word);
}

KEL_STATUS _KelTolvaUpdateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount)
{
    if (Description(Handle).Type != DESCRIPTION_SPI) {
        return KEL_SUCCESS;
    }
    uint16_t computed = 0;
    if (Image != nullptr && WordCount != 0) {
        _KelTolvaComputeEepromSizeWord(Handle, Image, &computed);
        Image[WORD_CONTROL] = computed;
        return KEL_SUCCESS;
    }
    uint16_t current = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_CONTROL, &current);
    if (status == KEL_SUCCESS) {
        status = _KelTolvaComputeEepromSizeWord(Handle, &current, &computed);
    }
    if (status == KEL_SUCCESS && computed != current) {
        status = KelWriteEeprom16(Handle, WORD_CONTROL, computed);
    }
    return status;
}

KEL_STATUS _KelTolvaVerifyEepromSizeWord(KEL_ADAPTER_HANDLE Handle)
{
    if (Description(Handle).Type != DESCRIPTION_SPI) {
        return KEL_SUCCESS;
    }
    uint16_t current = 0;
    uint16_t computed = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_CONTROL, &current);
    if (status == KEL_SUCCESS) {
        status = _KelTolvaComputeEepromSizeWord(Handle, &current, &computed);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    return computed == current ? KEL_SUCCESS : KEL_STATUS_EEPROM_SIZE_WORD;
}

KEL_STATUS _KelTolvaManuallyDetectEeprom(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    hw->eeprom.word_size = DETECTION_WORD_SIZE;
    _KelTolvaDetermineEepromType(Handle, *hw);
    if (!Settled(Handle)) {
        KelDebugPrint(MASK_DETECT, "Unable to detect EEPROM\n");
        _KelTolvaFillEepromInfo(Handle, *hw);
        return KEL_STATUS_EEPROM_CHECKSUM;
    }
    uint32_t words = 0;
    _KelGenericDetectEepromSize(Handle, &words);
    hw->eeprom.word_size = static_cast<uint16_t>(words);
    _KelTolvaFillEepromInfo(Handle, *hw);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId)
{
    // Unreadable words give the all-ones ID, and the answer stays success.
    tolva_nvm_version version{};
    tolva_get_nvm_version(HwOf(Handle), &version);
    *ETrackId = version.etrack_id;
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId)
{
    const KEL_STATUS status = KelWriteEeprom16(Handle, WORD_ETRACK_LOW, static_cast<uint16_t>(ETrackId));
    if (status != KEL_SUCCESS) {
        return status;
    }
    return KelWriteEeprom16(Handle, WORD_ETRACK_HIGH, static_cast<uint16_t>(ETrackId >> 16));
}

KEL_STATUS _KelTolvaGetEepromVersionString(KEL_ADAPTER_HANDLE Handle, char* Text)
{
    if (Handle == nullptr || Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t first = 0;
    uint16_t second = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_VERSION_OLD_0, &first);
    if (status == KEL_SUCCESS) {
        status = KelReadEeprom16(Handle, WORD_VERSION_OLD_1, &second);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Handle->MacType < KEL_TOLVA_MAC_PEMRA) {
        std::snprintf(Text, VERSION_TEXT_SIZE, "%04X.%04X", first, second);
        return KEL_SUCCESS;
    }
    uint16_t version = 0;
    status = KelReadEeprom16(Handle, WORD_VERSION_NEW, &version);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Handle->MacType == KEL_TOLVA_MAC_PEMRA) {
        std::snprintf(Text, VERSION_TEXT_SIZE, "%.1X.%02X.%.1X", version >> 12, (version >> 4) & 0xFF, version & 0xF);
    } else {
        std::snprintf(Text, VERSION_TEXT_SIZE, "%.1X.%02X", version >> 12, version & 0xFF);
    }
    return KEL_SUCCESS;
}
