// Module 3's manageability CRC-8 bytes of the firmware sections for the generations
// before the newest: checked or rewritten in the device's EEPROM or in a full image,
// with Pemra's own section rule (CRC in the header word's high byte).
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

using namespace tolva_eeprom_words;

constexpr KEL_STATUS KEL_STATUS_SECTION_UNREADABLE = 0xC86A202A;
constexpr KEL_STATUS KEL_STATUS_HEADER_UNREADABLE = 0xC86A2029;
constexpr KEL_STATUS KEL_STATUS_CRC_MISMATCH = 0xC86A202D;
constexpr KEL_STATUS KEL_STATUS_WRITE_FAILED = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_IMAGE_TOO_SHORT = 0xC86A2010;

constexpr uint16_t WORD_FIRMWARE_POINTER = 15;
constexpr uint32_t PEMRA_BANK_WORDS = 2048;
constexpr uint32_t PEMRA_MIN_SECTION_WORDS = 510;
constexpr uint32_t SECTION_OFFSETS[] = {0, 5, 6, 7, 8, 10};
constexpr uint32_t PEMRA_OWN_SECTION = 6;

// Pemra's section at the pointer word P: its header word carries the length in the low
// byte and the CRC of the section (header's high byte taken as 0) in the high byte.
KEL_STATUS PemraSectionCrc(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count, uint16_t* Bank, uint32_t P,
                           bool Update)
{
    const uint32_t size = Image != nullptr ? Count : Handle->EepromInfo.Size;
    if (size <= PEMRA_MIN_SECTION_WORDS) {
        return KEL_STATUS_SECTION_UNREADABLE;
    }
    uint16_t v = 0;
    if (P < Handle->EepromInfo.Size) {
        if (_KelReadEepromBuffer16(Handle, P, Image, Count, &v) != KEL_SUCCESS) {
            return KEL_STATUS_SECTION_UNREADABLE;
        }
    } else {
        uint32_t flash = 0;
        if (KelGetFlashSize(Handle, &flash) != KEL_SUCCESS || 2 * P >= flash ||
            KelReadFlash16(Handle, 2 * P, &v) != KEL_SUCCESS) {
            return KEL_STATUS_SECTION_UNREADABLE;
        }
    }
    if (v >= size) {
        v = 0;
    }
    if (v == 0) {
        return KEL_SUCCESS;
    }
    if (v == 0xFFFF) {
        return KEL_STATUS_HEADER_UNREADABLE;
    }
    const auto word = [&](uint32_t At, uint16_t* Value) {
        if (Bank != nullptr) {
            *Value = Bank[At];
            return KEL_SUCCESS;
        }
        return KelReadEeprom16(Handle, At, Value);
    };
    uint16_t header = 0;
    if (word(v, &header) != KEL_SUCCESS) {
        return KEL_STATUS_HEADER_UNREADABLE;
    }
    const uint32_t length = header & 0xFF;
    const uint32_t end = v + length;
    if (end > size || end == 0) {
        return KEL_STATUS_SECTION_UNREADABLE;
    }
    uint8_t crc = 0;
    for (uint32_t at = v; at < end; at++) {
        uint16_t value = header & 0xFF;
        if (at != v && word(at, &value) != KEL_SUCCESS) {
            return KEL_STATUS_SECTION_UNREADABLE;
        }
        crc = _KelCrc8(_KelCrc8(crc, static_cast<uint8_t>(value)), static_cast<uint8_t>(value >> 8));
    }
    if (!Update) {
        return crc == header >> 8 ? KEL_SUCCESS : KEL_STATUS_CRC_MISMATCH;
    }
    const uint16_t updated = static_cast<uint16_t>(crc << 8 | (header & 0xFF));
    return _KelWriteEepromBuffer16(Handle, v, Bank, Bank != nullptr ? PEMRA_BANK_WORDS : 0, updated) == KEL_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_WRITE_FAILED;
}

// Pemra's full flash image: the valid Shadow RAM bank names the firmware module.
KEL_STATUS PemraImageCrcs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count, bool Update)
{
    if (Count < 2 * PEMRA_BANK_WORDS) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    uint16_t* bank = nullptr;
    for (const uint32_t at : {0u, PEMRA_BANK_WORDS}) {
        if (bank == nullptr && (Image[at] & 0xC0) == 0x40) {
            bank = &Image[at];
        }
    }
    if (bank == nullptr || bank[WORD_FIRMWARE_POINTER] < 0x8000 || bank[WORD_FIRMWARE_POINTER] == 0xFFFF) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    const uint32_t start = (uint32_t{bank[WORD_FIRMWARE_POINTER]} * PEMRA_BANK_WORDS) % 0x10000;
    const uint32_t span = ((bank[0] >> 8) & 7) == 4 ? 0x10000 : 0x20000;
    if (Count < start + span) {
        return KEL_STATUS_IMAGE_TOO_SHORT;
    }
    for (const uint32_t offset : SECTION_OFFSETS) {
        const KEL_STATUS status =
            offset == PEMRA_OWN_SECTION
                ? PemraSectionCrc(Handle, Image, Count, bank, start + offset, Update)
                : _KelCheckEepromPointerCrc(Handle, Image + start, Count - start, offset, Update);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelTolvaUpdateManageabilityCrcs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count,
                                            uint8_t Update)
{
    const bool update = Update != 0;
    if (Handle->MacType == KEL_TOLVA_MAC_PEMRA && Image != nullptr && Count > PEMRA_BANK_WORDS) {
        return PemraImageCrcs(Handle, Image, Count, update);
    }
    uint16_t base = 0;
    KEL_STATUS status = _KelReadEepromBuffer16(Handle, WORD_FIRMWARE_POINTER, Image, Count, &base);
    if (status != KEL_SUCCESS || !ValidPointer(base)) {
        return status;
    }
    if (Handle->MacType >= KEL_TOLVA_MAC_PENKO) {
        const uint32_t size = Image != nullptr ? Count : Handle->EepromInfo.Size;
        const uint32_t slots = Handle->MacType == KEL_TOLVA_MAC_PENKO ? 7 : 8;
        uint32_t kept[8] = {};
        uint32_t keptCount = 0;
        for (uint32_t k = 1; k <= slots; k++) {
            uint16_t v = 0;
            if ((status = KelReadEeprom16(Handle, base + k, &v)) != KEL_SUCCESS) {
                return status;
            }
            if (!ValidPointer(v)) {
                continue;
            }
            if (v + base + k >= size) {
                return KEL_STATUS_EEPROM_IMAGE_BAD;
            }
            kept[keptCount++] = k + v;
        }
        if ((status = _KelCheckEepromFwCrc(Handle, Image, Count, base, update)) != KEL_SUCCESS) {
            return status;
        }
        for (uint32_t i = 0; i < keptCount; i++) {
            if ((status = _KelCheckEepromFwCrc(Handle, Image, Count, static_cast<uint16_t>(base + kept[i]), update)) !=
                KEL_SUCCESS) {
                return status;
            }
        }
        return KEL_SUCCESS;
    }
    for (const uint32_t offset : SECTION_OFFSETS) {
        status = Handle->MacType == KEL_TOLVA_MAC_PEMRA && offset == PEMRA_OWN_SECTION
                     ? PemraSectionCrc(Handle, nullptr, 0, nullptr, base + offset, update)
                     : _KelCheckEepromPointerCrc(Handle, Image, Count, base + offset, update);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

uint32_t _KelTolvaGetManageabilityCrcType(KEL_ADAPTER_HANDLE) { return 2; }
