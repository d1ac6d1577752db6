// Module 0's alternate MAC area and its private value: the area that word 0x37 names,
// cleared to all ones in an image (both Shadow RAM banks) or in the device, held for
// callers that set an adapter back to its own addresses; and the private-table query,
// which module 0 answers with 0.
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint16_t WORD_ALT_MAC_POINTER = 0x37;
constexpr uint32_t SECOND_BANK = 0x800;
constexpr uint32_t MIN_IMAGE_WORDS = 0x38;
constexpr uint16_t CLEARED = 0xFFFF;

// The area's words: 3 on the jarko generation and later, 12 on kavro to kavsi.
uint32_t AreaWords(uint64_t Code) { return Code >= KEL_GEMRIX_MAC_JARKO ? 3 : 12; }

// A pointer of 0x0000 or 0xFFFF names no area: word 0 would be the port's own address.
void ClearInImage(uint16_t* Image, uint32_t Words, uint16_t Pointer, uint32_t Base, uint32_t Count)
{
    if (_KelGemrixIsEmptyPointer(Pointer)) {
        return;
    }
    for (uint32_t i = 0; i < Count && Base + Pointer + i < Words; i++) {
        Image[Base + Pointer + i] = CLEARED;
    }
}

}  // namespace

void _KelGemrixClearAlternateMacInImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words)
{
    if (_KelGemrixGetInterface(Handle) == nullptr || Image == nullptr || Handle->MacType < KEL_GEMRIX_MAC_KAVRO ||
        Words < MIN_IMAGE_WORDS) {
        return;
    }
    const uint32_t count = AreaWords(Handle->MacType);
    ClearInImage(Image, Words, Image[WORD_ALT_MAC_POINTER], 0, count);
    if (SECOND_BANK + WORD_ALT_MAC_POINTER < Words) {
        ClearInImage(Image, Words, Image[SECOND_BANK + WORD_ALT_MAC_POINTER], SECOND_BANK, count);
    }
}

KEL_STATUS _KelGemrixClearAlternateMac(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Handle->MacType < KEL_GEMRIX_MAC_KAVRO) {
        return KEL_SUCCESS;
    }
    uint16_t pointer = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, WORD_ALT_MAC_POINTER, &pointer);
    if (status != KEL_SUCCESS || _KelGemrixIsEmptyPointer(pointer)) {
        return status;
    }
    KEL_STATUS first = KEL_SUCCESS;
    for (uint32_t i = 0; i < AreaWords(Handle->MacType); i++) {
        status = KelWriteEeprom16(Handle, pointer + i, CLEARED);
        if (first == KEL_SUCCESS) {
            first = status;
        }
    }
    return first;
}

KEL_STATUS _KelGemrixQueryPrivateValue(uint32_t* Value)
{
    if (Value != nullptr) {
        *Value = 0;
    }
    return KEL_SUCCESS;
}
