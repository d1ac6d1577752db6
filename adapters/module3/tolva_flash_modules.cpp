// Module 3's flash module table for the generations before the newest: Pemra's modules
// and the Penko family's, their pointer words in the EEPROM, sizes and flash offsets,
// which of them carry a signature, and the Penko family's NVM mode.
#include "adapters/module3/tolva_flash_modules.h"

#include <algorithm>
#include <optional>
#include <span>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_osdep.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t NO_POINTER = 0;
constexpr uint16_t EMPTY_POINTER = 0xFFFF;
constexpr uint16_t POINTER_IN_SECTORS = 0x8000;
constexpr uint32_t SECTOR_BYTES = 4096;
constexpr uint16_t WORD_MODULE_SIZE = 0x41;  // the Penko family's sizes, in 4 KB units
constexpr uint32_t SIZE_FROM_WORD = 0;
constexpr uint32_t EEC_BANK1_VALID = 1u << 25;
constexpr uint32_t EEC_NVM_PRESENT = 1u << 8;
constexpr uint32_t FLA_FLASH_MODE = 1u << 6;
constexpr uint32_t FWSM_VALID = 1u << 15;

enum class Family : uint8_t { Pemra, Penko, PenkoEm };

struct MODULE_ROW {
    uint32_t Module;
    uint8_t PointerWord;  // NO_POINTER for the Shadow RAM
    uint32_t Size;        // bytes, or SIZE_FROM_WORD
    bool Penko;           // on Penko itself
    bool PenkoEm;         // on PenkoEM_x and PenkoEM_a
};

constexpr MODULE_ROW PENKO_MODULES[] = {
    {0, NO_POINTER, 0x4000, true, true},   {7, 0x05, SIZE_FROM_WORD, true, true},
    {9, 0x04, SIZE_FROM_WORD, true, false}, {12, 0x4D, 2048, true, false},
    {21, 0x3A, SIZE_FROM_WORD, true, true}, {22, 0x40, 8192, false, true},
    {30, 0x40, SIZE_FROM_WORD, true, true},
};
constexpr MODULE_ROW PEMRA_MODULES[] = {
    {0, NO_POINTER, 4096, false, false}, {7, 0x05, 0x80000, false, false}, {9, 0x04, 0x40000, false, false},
    {21, 0x0F, 0x40000, false, false},   {30, 0x3E, 0x40000, false, false},
};
constexpr uint32_t PEMRA_OPTION_ROM = 7;
constexpr uint32_t PEMRA_BANK_BYTES = 4096;

uint16_t ImageWordAt(const uint8_t* Image, uint32_t Byte) { return static_cast<uint16_t>(Image[Byte] | Image[Byte + 1] << 8); }

Family FamilyOf(KEL_ADAPTER_HANDLE Handle)
{
    if (Handle->MacType == KEL_TOLVA_MAC_PEMRA) {
        return Family::Pemra;
    }
    return Handle->MacType == KEL_TOLVA_MAC_PENKO ? Family::Penko : Family::PenkoEm;
}

// The generation's row for a module, whether or not its offset can be read.
const MODULE_ROW* Row(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    const Family family = FamilyOf(Handle);
    const std::span<const MODULE_ROW> rows = family == Family::Pemra ? std::span<const MODULE_ROW>(PEMRA_MODULES)
                                                                     : std::span<const MODULE_ROW>(PENKO_MODULES);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const MODULE_ROW& r) {
        return r.Module == Module &&
               (family == Family::Pemra || (family == Family::Penko ? r.Penko : r.PenkoEm));
    });
    return row != rows.end() ? &*row : nullptr;
}

uint32_t RegisterOf(KEL_ADAPTER_HANDLE Handle, uint32_t Entry, uint32_t Fallback)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? tolva_mval(&context->Hardware, Entry) : Fallback;
}

bool BankOneValid(KEL_ADAPTER_HANDLE Handle)
{
    return (KelGetMacRegister32(Handle, RegisterOf(Handle, TOLVA_MVAL_EEC, 0x10010)) & EEC_BANK1_VALID) != 0;
}

// A module's flash offset: the Shadow RAM by the valid bank, the rest by pointer word
// (in 4 KB units with bit 15 set, else the value itself).
KEL_STATUS ModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Bank1, uint32_t* Offset)
{
    const MODULE_ROW* row = Row(Handle, Module);
    if (Handle == nullptr || Offset == nullptr || row == nullptr) {
        return 1;
    }
    if (row->PointerWord == NO_POINTER) {
        *Offset = BankOneValid(Handle) ? Bank1 : 0;
        return KEL_SUCCESS;
    }
    uint16_t pointer = EMPTY_POINTER;
    const KEL_STATUS status = KelReadEeprom16(Handle, row->PointerWord, &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (pointer == EMPTY_POINTER) {
        KelDebugPrint(MASK_FLASH, "Shadow RAM pointer corrupted!\n");
        return KEL_STATUS_TOLVA_POINTERS_CORRUPTED;
    }
    *Offset = (pointer & POINTER_IN_SECTORS) != 0 ? (pointer & 0x7FFFu) * SECTOR_BYTES : pointer;
    return KEL_SUCCESS;
}

KEL_STATUS PointerWordOf(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* PointerWord)
{
    const MODULE_ROW* row = Handle != nullptr ? Row(Handle, Module) : nullptr;
    if (row == nullptr || row->PointerWord == NO_POINTER || PointerWord == nullptr) {
        return 1;
    }
    *PointerWord = row->PointerWord;
    return KEL_SUCCESS;
}

// Module 7 exists only where its pointer can be read.
bool Supported(KEL_ADAPTER_HANDLE Handle, uint32_t Module, KEL_STATUS (*Offset)(KEL_ADAPTER_HANDLE, uint32_t, uint32_t*))
{
    if (Handle == nullptr || Row(Handle, Module) == nullptr) {
        return false;
    }
    uint32_t offset = 0;
    return Module != PEMRA_OPTION_ROM || Offset(Handle, Module, &offset) == KEL_SUCCESS;
}

}  // namespace

bool _KelPemraIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    return Handle != nullptr && Row(Handle, Module) != nullptr;
}

KEL_STATUS _KelPemraGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* PointerWord)
{
    return PointerWordOf(Handle, Module, PointerWord);
}

KEL_STATUS _KelPemraGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset)
{
    return ModuleOffset(Handle, Module, SECTOR_BYTES, Offset);
}

// The option ROM's size is cut where it would run past the end of the flash.
KEL_STATUS _KelPemraGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size)
{
    const MODULE_ROW* row = Handle != nullptr ? Row(Handle, Module) : nullptr;
    if (row == nullptr || Size == nullptr) {
        return 1;
    }
    uint32_t size = row->Size;
    if (Module == PEMRA_OPTION_ROM) {
        uint32_t offset = 0;
        uint32_t flash = 0;
        const KEL_STATUS status = _KelPemraGetFlashModuleOffset(Handle, Module, &offset);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (KelGetFlashSize(Handle, &flash) == KEL_SUCCESS && offset + size > flash) {
            size = flash > offset ? flash - offset : 0;
            KelDebugPrint(MASK_FLASH, "Warning! OROM size decreased to 0x%x", size);
        }
    }
    *Size = size;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPemraGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                                 uint32_t ImageSize, uint32_t* Size)
{
    const MODULE_ROW* row = Handle != nullptr ? Row(Handle, Module) : nullptr;
    if (row == nullptr || Size == nullptr || Image == nullptr) {
        return 1;
    }
    uint32_t size = row->Size;
    if (Module == PEMRA_OPTION_ROM) {
        // The option ROM's pointer, from the first valid bank the image holds whole.
        for (const uint32_t bank : {0u, PEMRA_BANK_BYTES}) {
            if (uint64_t{bank} + PEMRA_BANK_BYTES > ImageSize || (ImageWordAt(Image, bank) & 0xC0) != 0x40) {
                continue;
            }
            const uint16_t pointer = ImageWordAt(Image, bank + 2u * row->PointerWord);
            const uint32_t offset = (pointer & POINTER_IN_SECTORS) != 0 ? (pointer & 0x7FFFu) * SECTOR_BYTES : pointer;
            if (pointer != 0 && pointer != EMPTY_POINTER && uint64_t{offset} + size > ImageSize) {
                size = ImageSize > offset ? ImageSize - offset : 0;
                KelDebugPrint(MASK_FLASH, "Warning! OROM size decreased to 0x%x", size);
            }
            break;
        }
    }
    *Size = size;
    return KEL_SUCCESS;
}

bool _KelTolvaIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    return Supported(Handle, Module, _KelTolvaGetFlashModuleOffset);
}

bool _KelPenkoEmIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    return Supported(Handle, Module, _KelTolvaGetFlashModuleOffset);
}

KEL_STATUS _KelTolvaGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* PointerWord)
{
    return PointerWordOf(Handle, Module, PointerWord);
}

KEL_STATUS _KelTolvaGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset)
{
    return ModuleOffset(Handle, Module, 0x4000, Offset);
}

KEL_STATUS _KelTolvaGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size)
{
    const MODULE_ROW* row = Handle != nullptr ? Row(Handle, Module) : nullptr;
    if (row == nullptr || Size == nullptr) {
        return 1;
    }
    if (row->Size != SIZE_FROM_WORD) {
        *Size = row->Size;
        return KEL_SUCCESS;
    }
    uint16_t word = 0;
    if (KelReadEeprom16(Handle, WORD_MODULE_SIZE, &word) != KEL_SUCCESS || word == 0 || word == 0xFFFF) {
        KelDebugPrint(MASK_FLASH, "Shadow RAM FPA size corrupted!\n");
        return KEL_STATUS_TOLVA_POINTERS_CORRUPTED;
    }
    *Size = word * SECTOR_BYTES;
    return KEL_SUCCESS;
}

bool _KelTolvaIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    KelDebugPrint(MASK_FLASH, "Entering function %s", __func__);
    if (Handle == nullptr || !KelIsFlashModuleSupported(Handle, Module)) {
        return false;
    }
    const uint64_t code = Handle->MacType;
    switch (Module) {
    case 7: return code >= KEL_TOLVA_MAC_PENKO && code <= KEL_TOLVA_MAC_PENKOEM_A;
    case 9: return code == KEL_TOLVA_MAC_PENKO;
    case 21: return code != KEL_TOLVA_MAC_PEMRA;
    default: return false;
    }
}

// 2: no NVM; 0: the flash is the host's; else the firmware's, valid (1) or corrupted (4).
uint32_t _KelPenkoGetNvmMode(KEL_ADAPTER_HANDLE Handle)
{
    if ((KelGetMacRegister32(Handle, RegisterOf(Handle, TOLVA_MVAL_EEC, 0x10010)) & EEC_NVM_PRESENT) == 0) {
        return 2;
    }
    if ((KelGetMacRegister32(Handle, RegisterOf(Handle, TOLVA_MVAL_FLA, 0x1001C)) & FLA_FLASH_MODE) != 0) {
        return 0;
    }
    return (KelGetMacRegister32(Handle, RegisterOf(Handle, TOLVA_MVAL_FWSM, 0x10148)) & FWSM_VALID) != 0 ? 1 : 4;
}
