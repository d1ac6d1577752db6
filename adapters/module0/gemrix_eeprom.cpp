// Module 0's EEPROM layer: finds out by trial what NVM the adapter carries (Microwire or
// SPI with its address width and size, NVM emulated in flash, or none), records it in the
// adapter's EEPROM description and the hardware layer's parameters, and serves the word,
// size-word, checksum and erase slots over the hardware layer's NVM operations.
#include "adapters/module0/gemrix_eeprom.h"

#include <bit>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_nvm.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_EEPROM = 0x40000;
constexpr uint32_t MASK_EEPROM_INIT = 0x40200;
constexpr uint32_t MASK_EEPROM_ENTRY = 0x50200;
constexpr uint32_t MASK_INIT = 0x200;
constexpr uint32_t MASK_HARDWARE = 0x800;

constexpr uint32_t REG_EECD = 0x10;
constexpr uint32_t REG_EERD = 0x14;
constexpr uint32_t REG_CTRL_EXT = 0x18;
constexpr uint32_t REG_SWSM = 0x5B50;
constexpr uint32_t REG_FWSM = 0x5B54;
constexpr uint32_t REG_MNG_RESET = 0x8F00;
constexpr uint32_t EECD_PRESENT = 1u << 8;
constexpr uint32_t EECD_VERIFY_SIZE_WORD = 1u << 13;
constexpr uint32_t EECD_ADDR_8 = 1u << 15;
constexpr uint32_t EECD_ADDR_16 = 1u << 16;
constexpr uint32_t EECD_ACCESS_BIT = 1u << 18;
constexpr uint32_t CTRL_EXT_EE_RST = 1u << 13;
constexpr uint32_t CTRL_EXT_BIT3 = 1u << 3;
constexpr uint32_t SWSM_PATCH = 1u << 2;
constexpr uint32_t FWSM_HELD = 1u << 0;

constexpr uint16_t WORD_SIZE_12 = 0x12;
constexpr uint16_t WORD_SIZE_0F = 0x0F;
constexpr uint16_t WORD_PATCH_POINTER = 0xF8;
constexpr uint16_t PATCH_FIRST = 0x200;
constexpr uint32_t PATCH_MINIMUM_WORDS = 580;
constexpr uint32_t MAX_WORDS = 0x8000;
constexpr uint16_t TRIAL_VALUE = 0xA5A5;
constexpr uint32_t SHARED_MAC_TYPE_BIT3 = 24;

uint64_t Code(const KEL_ADAPTER_STRUCTURE* Adapter) { return Adapter->MacType; }
bool CodeIn(const KEL_ADAPTER_STRUCTURE* Adapter, uint64_t First, uint64_t Last)
{
    return Code(Adapter) >= First && Code(Adapter) <= Last;
}

gemra_hw& Hardware(KEL_ADAPTER_STRUCTURE* Adapter) { return _KelGemrixGetInterface(Adapter)->Hardware; }

// The description's module bytes, read and written whole.
KEL_GEMRIX_EEPROM_DETAILS Details(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_GEMRIX_EEPROM_DETAILS details{};
    std::memcpy(&details, Adapter->EepromInfo.TypeData, sizeof(details));
    return details;
}
void PutDetails(KEL_ADAPTER_STRUCTURE* Adapter, const KEL_GEMRIX_EEPROM_DETAILS& Details)
{
    std::memcpy(Adapter->EepromInfo.TypeData, &Details, sizeof(Details));
}
template <typename CHANGE>
void ChangeDetails(KEL_ADAPTER_STRUCTURE* Adapter, CHANGE Change)
{
    KEL_GEMRIX_EEPROM_DETAILS details = Details(Adapter);
    Change(details);
    PutDetails(Adapter, details);
}

uint32_t ReadRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset) { return KelGetMacRegister32(Adapter, Offset); }
void WriteRegister(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Value)
{
    KelWriteMacRegister32(Adapter, Offset, Value);
}

// The word the size code lives in: 0x0F on MAC codes 30 and 31, 0x12 elsewhere.
uint16_t SizeWordIndex(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    return CodeIn(Adapter, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_DASOL) ? WORD_SIZE_0F : WORD_SIZE_12;
}

// Runs the detection under the debug mask the caller's mask asks for.
class DEBUG_MASK_SCOPE {
public:
    DEBUG_MASK_SCOPE(KEL_DEBUG_MASK Test, KEL_DEBUG_MASK Added) : Test_(Test)
    {
        Pushed_ = KelPushDebugMaskIfEnabled(Test, Added, &Level_, 1) == KEL_SUCCESS && Level_ != NOT_PUSHED;
    }
    ~DEBUG_MASK_SCOPE()
    {
        if (Pushed_) {
            KelPopDebugMaskIfEnabled(Test_, Level_);
        }
    }
    DEBUG_MASK_SCOPE(const DEBUG_MASK_SCOPE&) = delete;
    DEBUG_MASK_SCOPE& operator=(const DEBUG_MASK_SCOPE&) = delete;

private:
    static constexpr uint32_t NOT_PUSHED = UINT32_MAX;
    KEL_DEBUG_MASK Test_;
    uint32_t Level_ = NOT_PUSHED;
    bool Pushed_ = false;
};

void _KelGemrixCopyNvmParameters(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const gemra_nvm_info& nvm = Hardware(Adapter).nvm;
    Adapter->EepromInfo.Type = nvm.type == gemra_nvm_eeprom_microwire ? KEL_GEMRIX_EEPROM_MICROWIRE
                               : nvm.type == gemra_nvm_flash_hw       ? KEL_GEMRIX_EEPROM_EMULATED
                                                                      : KEL_GEMRIX_EEPROM_SPI;
    Adapter->EepromInfo.Size = nvm.word_size;
    ChangeDetails(Adapter, [&](KEL_GEMRIX_EEPROM_DETAILS& d) {
        d.AddressBits = nvm.address_bits;
        d.PageSize = nvm.page_size;
    });
}

bool ChecksumHolds(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_EEPROM_INIT, "Verifying EEPROM checksum\n");
    const bool valid = _KelGemrixIsEepromChecksumValid(Adapter);
    KelDebugPrint(MASK_EEPROM_INIT, "Checksum is %s\n", valid ? "Correct" : "Incorrect");
    return valid;
}

}  // namespace

const uint16_t _KelGemrixSizeWordPatch[KEL_GEMRIX_SIZE_WORD_PATCH_WORDS] = {
    0x0078, 0x00AD, 0x0040, 0x0001, 0x0811, 0x080B, 0x3006, 0x0101, 0x3E04, 0x100E, 0xFE14, 0x619F, 0x3E80, 0x2FDC,
    0x3000, 0x2FAF, 0xFFFE, 0x402D, 0xFE12, 0x601F, 0x5B80, 0x2FAF, 0xFFFC, 0x402D, 0xFE3F, 0x601F, 0x5A00, 0x2FAF,
    0x89FE, 0x080D, 0x7A10, 0x67E0, 0x89FC, 0x082D, 0x0381, 0x2000, 0x7C00, 0x6040, 0xC3FF, 0xFFFF, 0xFC00, 0x6000,
    0x3C00, 0x0000, 0x0400, 0x6800, 0x1000, 0x1820, 0x81FC, 0x108D, 0xFE12, 0x601F, 0x6180, 0x2FAF, 0x4780, 0x2FAF,
    0xFE14, 0x619F, 0x7500, 0x27DC, 0x4E49, 0x0249, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
};

KEL_GEMRIX_EEPROM_DETAILS _KelGemrixGetEepromDetails(KEL_ADAPTER_HANDLE Handle) { return Details(Handle); }

// ---- set-up and detection ----

void _KelGemrixInitializeNvmParameters(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = Hardware(Adapter);
    gemra_init_nvm_params(&hw);
    if (hw.mac.type > SHARED_MAC_TYPE_BIT3) {
        WriteRegister(Adapter, REG_CTRL_EXT, ReadRegister(Adapter, REG_CTRL_EXT) & ~CTRL_EXT_BIT3);
    }
    hw.nvm.spi_write_delay_ms = 0;
}

void _KelGemrixDetectAndIdEeprom(KEL_ADAPTER_STRUCTURE* Adapter, bool Force)
{
    KelDebugPrint(0x10200, "Entering _KelGemrixDetectAndIdEeprom\n");
    const DEBUG_MASK_SCOPE mask(0x200, 0x40040);
    _KelGemrixInitializeNvmParameters(Adapter);
    gemra_hw& hw = Hardware(Adapter);
    KEL_EEPROM_INFO& info = Adapter->EepromInfo;
    if (hw.nvm.type == gemra_nvm_flash_hw || hw.nvm.type == gemra_nvm_flash_sw) {
        ChangeDetails(Adapter, [](KEL_GEMRIX_EEPROM_DETAILS& d) { d.Present = d.Detected = 1; });
        info.Type = KEL_GEMRIX_EEPROM_EMULATED;
        info.Size = hw.nvm.word_size;
        gemra_validate_nvm_checksum(&hw);
        KelDebugPrint(MASK_EEPROM_INIT, "Detected emulated eeprom type.\n");
    } else if (hw.nvm.type == gemra_nvm_none) {
        ChangeDetails(Adapter, [](KEL_GEMRIX_EEPROM_DETAILS& d) { d.Present = 0; });
        info.Size = 0;
        info.Type = KEL_GEMRIX_EEPROM_NONE;
    } else {
        ChangeDetails(Adapter, [](KEL_GEMRIX_EEPROM_DETAILS& d) { d.Present = d.Detected = 1; });
        if (!Force && _KelGemrixAreStoredSettingsWorkable(Adapter)) {
            hw.nvm.spi_write_delay_ms = 10;
        } else {
            _KelGemrixDetermineEepromType(Adapter);
            if (info.Type == KEL_GEMRIX_EEPROM_SPI) {
                KelDebugPrint(MASK_EEPROM_INIT, "SPI EEPROM Detected\n");
                _KelGemrixDetectSpiEepromSize(Adapter);
            } else {
                KelDebugPrint(MASK_EEPROM_INIT, "Non-SPI EEPROM Detected. Skipping size detection.\n");
            }
        }
        KelDebugPrint(MASK_INIT, "EepromSize: %d\n", static_cast<int>(info.Size));
    }
    ChangeDetails(Adapter, [](KEL_GEMRIX_EEPROM_DETAILS& d) { d.Detected = 1; });
}

bool _KelGemrixAreStoredSettingsWorkable(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_EEPROM_ENTRY, "Entering _KelGemrixAreStoredSettingsWorkable\n");
    if (Code(Adapter) >= KEL_GEMRIX_MAC_DAPRO && Code(Adapter) != KEL_GEMRIX_MAC_VELDA_C &&
        (ReadRegister(Adapter, REG_EECD) & EECD_PRESENT) == 0) {
        KelDebugPrint(MASK_EEPROM_INIT,
                      "HW does not believe EEPROM is present and valid. Flagging settings as unworkable.\n");
        return false;
    }
    _KelGemrixCopyNvmParameters(Adapter);
    if (CodeIn(Adapter, 1, 10)) {
        return true;
    }
    if (ChecksumHolds(Adapter)) {
        return true;
    }
    // The width the hardware reported may be wrong: try the other one.
    gemra_nvm_info& nvm = Hardware(Adapter).nvm;
    const bool toWide = Details(Adapter).AddressBits == 8;
    nvm.address_bits = toWide ? 16 : 8;
    nvm.page_size = toWide ? 32 : 8;
    ChangeDetails(Adapter, [&](KEL_GEMRIX_EEPROM_DETAILS& d) {
        d.AddressBits = nvm.address_bits;
        d.PageSize = nvm.page_size;
    });
    return ChecksumHolds(Adapter);
}

void _KelGemrixDetermineEepromType(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_EEPROM_ENTRY,
                  "Entering _KelGemrixDetermineEepromType - current EEPROM settings were not workable\n");
    if (CodeIn(Adapter, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_DASOL)) {
        _KelGemrixSetEepromType(Adapter, KEL_GEMRIX_EEPROM_SPI, 16);
    }
    const auto works = [&](uint32_t Kind, uint16_t Bits) {
        _KelGemrixSetEepromType(Adapter, Kind, Bits);
        return _KelGemrixDoesEepromAccessWork(Adapter);
    };
    if (!_KelGemrixAreStoredSettingsWorkable(Adapter)) {
        const bool microwire = Code(Adapter) < KEL_GEMRIX_MAC_DAPRO &&
                               (works(KEL_GEMRIX_EEPROM_MICROWIRE, 6) || works(KEL_GEMRIX_EEPROM_MICROWIRE, 8));
        if (!microwire && !works(KEL_GEMRIX_EEPROM_SPI, 16)) {
            works(KEL_GEMRIX_EEPROM_SPI, 8);
        }
    }
    ChangeDetails(Adapter, [](KEL_GEMRIX_EEPROM_DETAILS& d) { d.TypeDetermined = 1; });
}

bool _KelGemrixDoesEepromAccessWork(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KelDebugPrint(MASK_EEPROM_ENTRY,
                  "Entering _KelGemrixDoesEepromAccessWork to test EEPROM settings by trial and error\n");
    gemra_hw& hw = Hardware(Adapter);
    const uint16_t last = static_cast<uint16_t>(hw.nvm.word_size - 1);
    KelDebugPrint(MASK_EEPROM, "Reading word 0x%x from EEPROM to save it off.\n", last);
    uint16_t saved = 0;
    gemra_read_nvm(&hw, last, 1, &saved);
    uint16_t test = saved == TRIAL_VALUE ? TRIAL_VALUE - 1 : TRIAL_VALUE;
    KelDebugPrint(MASK_EEPROM, "Writing 0x%x to word 0x%x in EEPROM\n", test, last);
    gemra_write_nvm(&hw, last, 1, &test);
    uint16_t back = 0;
    gemra_read_nvm(&hw, last, 1, &back);
    KelDebugPrint(MASK_EEPROM, "Read 0x%x from word 0x%x in EEPROM\n", back, last);
    if (back != test) {
        KelDebugPrint(MASK_EEPROM, "Current settings do not work. EEPROM detection not yet complete.\n");
        return false;
    }
    KelDebugPrint(MASK_EEPROM, "Current settings work. EEPROM detection succeeded\n");
    gemra_write_nvm(&hw, last, 1, &saved);
    return true;
}

void _KelGemrixSetEepromType(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Kind, uint16_t Bits)
{
    gemra_nvm_info& nvm = Hardware(Adapter).nvm;
    KEL_EEPROM_INFO& info = Adapter->EepromInfo;
    if (Kind == KEL_GEMRIX_EEPROM_MICROWIRE) {
        KelDebugPrint(MASK_EEPROM, "Setting Microwire %d bit address EEPROM\n", Bits);
        nvm.type = gemra_nvm_eeprom_microwire;
        nvm.opcode_bits = 3;
        nvm.delay_usec = 50;
        nvm.address_bits = Bits;
        nvm.word_size = Bits == 6 ? 64 : 256;
        info.Type = KEL_GEMRIX_EEPROM_MICROWIRE;
        info.Size = nvm.word_size;
        ChangeDetails(Adapter, [&](KEL_GEMRIX_EEPROM_DETAILS& d) { d.AddressBits = Bits; });
        return;
    }
    KelDebugPrint(MASK_EEPROM, "Setting SPI %d bit address EEPROM\n", Bits);
    nvm.delay_usec = 1;
    nvm.type = gemra_nvm_eeprom_spi;
    const bool wide = Bits == 16;
    nvm.address_bits = wide ? 16 : 8;
    nvm.page_size = wide ? 32 : 8;
    nvm.opcode_bits = 8;
    nvm.word_size = wide ? 0x4000 : 256;
    info.Type = KEL_GEMRIX_EEPROM_SPI;
    ChangeDetails(Adapter, [&](KEL_GEMRIX_EEPROM_DETAILS& d) {
        d.AddressBits = nvm.address_bits;
        d.PageSize = nvm.page_size;
    });
    _KelGemrixUpdateEecdForEepromType(Adapter);
}

void _KelGemrixUpdateEecdForEepromType(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (!CodeIn(Adapter, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_HEMDOZESMER) && Code(Adapter) <= KEL_GEMRIX_MAC_TRUB_G9) {
        return;
    }
    KelDebugPrint(MASK_HARDWARE, "Updating the EECD register for EEPROM type\n");
    const uint32_t eecd = ReadRegister(Adapter, REG_EECD);
    const uint32_t width = eecd & (EECD_ADDR_8 | EECD_ADDR_16);
    const uint16_t bits = Details(Adapter).AddressBits;
    if (width == EECD_ADDR_8 && bits != 8) {
        WriteRegister(Adapter, REG_EECD, (eecd & ~EECD_ADDR_8) | EECD_ADDR_16);
    } else if (width == EECD_ADDR_16 && bits != 16) {
        WriteRegister(Adapter, REG_EECD, (eecd & ~EECD_ADDR_16) | EECD_ADDR_8);
    }
}

void _KelGemrixDetectSpiEepromSize(KEL_ADAPTER_STRUCTURE* Adapter)
{
    gemra_hw& hw = Hardware(Adapter);
    uint16_t word = 0;
    gemra_read_nvm(&hw, WORD_SIZE_12, 1, &word);
    const uint64_t code = Code(Adapter);
    const bool fieldValid = (word >> 14) == 0x1 && (word & 0xF) != 0;
    const bool needsBit4 = code == KEL_GEMRIX_MAC_HEMDOZESMER || code == KEL_GEMRIX_MAC_FEMAR ||
                           code == KEL_GEMRIX_MAC_FESPO || code > KEL_GEMRIX_MAC_FESPO_VF;
    const bool decides = code == KEL_GEMRIX_MAC_DAPRO ? fieldValid : needsBit4 && fieldValid && (word & 0x10) != 0;
    KEL_EEPROM_INFO& info = Adapter->EepromInfo;
    if (decides) {
        const uint32_t shift = ((word >> 10) & 0xF) + 6;
        info.Size = shift >= 15 ? MAX_WORDS : 1u << shift;
        KelDebugPrint(MASK_EEPROM_INIT, "HEPSize different than 0000, took the EEPROM size from word 0x12\n");
        return;
    }
    hw.nvm.word_size = MAX_WORDS;
    uint32_t size = 0;
    _KelGenericDetectEepromSize(Adapter, &size);
    hw.nvm.word_size = static_cast<uint16_t>(size);
    if (info.Size > MAX_WORDS) {
        info.Size = MAX_WORDS;
    }
}

bool _KelGemrixIsEepromChecksumValid(KEL_ADAPTER_STRUCTURE* Adapter)
{
    uint16_t checksum = 0;
    uint16_t stored = 0;
    return _KelGemrixCalculateEepromChecksum(Adapter, &checksum) == KEL_SUCCESS &&
           KelReadEeprom16(Adapter, GEMRA_NVM_CHECKSUM_WORD, &stored) == KEL_SUCCESS && checksum == stored;
}

// ---- size ----

KEL_STATUS _KelGemrixGetEepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if ((Handle->InitFlags & GEMRIX_INIT_NVM) == 0) {
        *Size = 0;
        return KEL_SUCCESS;
    }
    if (Details(Handle).Detected == 0) {
        // The chipset-LAN parts keep their NVM in the chipset's flash: its controller is
        // mapped first (not on the FPGA parts 0xF0FC and 0xF0FD).
        if (CodeIn(Handle, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9) && Handle->DeviceID != 0xF0FC &&
            Handle->DeviceID != 0xF0FD) {
            _KelGemrixMapAndIdFlash(Handle);
        }
        const DEBUG_MASK_SCOPE mask(MASK_EEPROM, MASK_INIT);
        _KelGemrixDetectAndIdEeprom(Handle, false);
    }
    *Size = Handle->EepromInfo.Size;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixManuallyDetectEeprom(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) != nullptr) {
        _KelGemrixDetectAndIdEeprom(Handle, true);
    }
    return KEL_SUCCESS;
}

// ---- words ----

namespace {

// The handle, the access bit some parts want, and the offset against the size.
KEL_STATUS PrepareWordAccess(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint64_t AccessBitFirst, uint64_t AccessBitLast)
{
    if (CodeIn(Handle, AccessBitFirst, AccessBitLast)) {
        WriteRegister(Handle, REG_EECD, ReadRegister(Handle, REG_EECD) | EECD_ACCESS_BIT);
    }
    uint32_t size = 0;
    const KEL_STATUS status = KelGetEepromSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to get EEPROM size\n");
        return status;
    }
    if (Word >= size) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Provided WordIndex exceeds the EEPROM size\n");
        return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelGemrixReadEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = PrepareWordAccess(Handle, Word, KEL_GEMRIX_MAC_KAVRO, KEL_GEMRIX_MAC_KAVSI);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const int32_t read = gemra_read_nvm(&Hardware(Handle), static_cast<uint16_t>(Word), 1, Value);
    if (read != GEMRA_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read EEPROM at offset 0x%X, read status %d\n", Word, read);
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    KelDelayMicroseconds(100);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer)
{
    if (Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    const KEL_STATUS status = KelGetEepromSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Word >= size) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t i = 0; i < Count && Word + i < size; i++) {
        const KEL_STATUS read = _KelGemrixReadEeprom16(Handle, Word + i, &Buffer[i]);
        if (read != KEL_SUCCESS) {
            return read;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixWriteEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = PrepareWordAccess(Handle, Word, KEL_GEMRIX_MAC_KAVRO, KEL_GEMRIX_MAC_KAVRO);
    if (status != KEL_SUCCESS) {
        return status;
    }
    gemra_hw& hw = Hardware(Handle);
    const int32_t written = gemra_write_nvm(&hw, static_cast<uint16_t>(Word), 1, &Value);
    uint16_t back = 0;
    gemra_read_nvm(&hw, static_cast<uint16_t>(Word), 1, &back);
    KelDelayMicroseconds(100);
    return written == GEMRA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_EEPROM_WRITE_FAILURE;
}

KEL_STATUS _KelGemrixReadEeprom16ByRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    KelGetEepromSize(Handle, &size);
    if (Word >= size) {
        return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    }
    WriteRegister(Handle, REG_EERD, (Word << 2) + 1);
    uint32_t value = 0;
    bool done = false;
    for (uint32_t i = 0; i < 10000 && !done; i++) {
        value = ReadRegister(Handle, REG_EERD);
        done = (value & 0x2) != 0;
        if (!done) {
            KelDelayMicroseconds(5);
        }
    }
    *Value = static_cast<uint16_t>(value >> 16);
    return done ? KEL_SUCCESS : KEL_STATUS_TIMEOUT;
}

// ---- checksum ----

KEL_STATUS _KelGemrixCalculateEepromChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    if (Checksum == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t sum = 0;
    for (uint32_t word = 0; word < GEMRA_NVM_CHECKSUM_WORD; word++) {
        uint16_t value = 0;
        // A word that cannot be read leaves no sum to report.
        const KEL_STATUS status = KelReadEeprom16(Handle, word, &value);
        if (status != KEL_SUCCESS) {
            return status;
        }
        sum = static_cast<uint16_t>(sum + value);
    }
    *Checksum = static_cast<uint16_t>(GEMRA_NVM_SUM - sum);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixVerifyEepromChecksum(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return gemra_validate_nvm_checksum(&Hardware(Handle)) == GEMRA_SUCCESS ? KEL_SUCCESS
                                                                           : KEL_STATUS_EEPROM_READ_FAILED;
}

namespace {

// Reads a word, changes it and writes it back when it changed.
template <typename CHANGE>
void FixWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, const char* Message, CHANGE Change)
{
    uint16_t value = 0;
    if (KelReadEeprom16(Handle, Word, &value) != KEL_SUCCESS) {
        return;
    }
    const uint16_t fixed = Change(value);
    if (fixed != value) {
        if (Message != nullptr) {
            KelDebugPrint(MASK_EEPROM, "%s", Message);
        }
        KelWriteEeprom16(Handle, Word, fixed);
    }
}

// dasol's NVM names the flash part's small-sector erase: the words must match the part.
void FixDasolFlashWords(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_EEPROM, "Checking and updating dasol flash OpCodes\n");
    KEL_FLASH_INFO flash{};
    KelGetFlashInfoStructure(Handle, &flash);
    if (Handle->EepromInfo.Type != KEL_GEMRIX_EEPROM_EMULATED) {
        return;
    }
    FixWord(Handle, 0x11, "  Fixing word 11h, was incorrect sector erase opcode.\n", [&](uint16_t w) {
        return static_cast<uint16_t>((w & 0x00FF) | flash.SmallEraseOpcode << 8);
    });
    FixWord(Handle, 0x12, "  Fixing word 12h, was incorrect sector erase size.\n", [&](uint16_t w) {
        const uint16_t field = flash.SmallSectorSize == 4096 ? 0x4 : flash.SmallSectorSize == 256 ? 0x0 : (w & 0xC);
        return static_cast<uint16_t>((w & ~0xC) | field);
    });
    FixWord(Handle, 0x12, "  Fixing word 12h, setting FLOP loaded from NVM.\n",
            [](uint16_t w) { return static_cast<uint16_t>(w | 0x80); });
    FixWord(Handle, 0x15, "  Fixing word 15h, disabling HW NVM ID.\n",
            [](uint16_t w) { return static_cast<uint16_t>(w & ~0x80); });
}

}  // namespace

KEL_STATUS _KelGemrixUpdateEepromChecksum(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (CodeIn(Handle, KEL_GEMRIX_MAC_TRUB_SKEL, KEL_GEMRIX_MAC_TRUB_G9)) {
        FixWord(Handle, 0x03, nullptr, [](uint16_t w) { return static_cast<uint16_t>(w | 0x1); });
    } else if (CodeIn(Handle, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUBO)) {
        FixWord(Handle, 0x19, nullptr, [](uint16_t w) { return static_cast<uint16_t>(w | 0x40); });
    }
    if (Code(Handle) == KEL_GEMRIX_MAC_DASOL) {
        FixDasolFlashWords(Handle);
    }
    gemra_hw& hw = Hardware(Handle);
    const int32_t status = gemra_update_nvm_checksum(&hw);
    uint16_t first = 0;
    gemra_read_nvm(&hw, 0, 1, &first);
    return status == GEMRA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_EEPROM_WRITE_FAILURE;
}

// ---- the size word ----

KEL_STATUS _KelGemrixBuildEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Word, const uint16_t* Image,
                                         uint32_t WordCount)
{
    if (Handle->EepromInfo.Type != KEL_GEMRIX_EEPROM_SPI) {
        return KEL_SUCCESS;
    }
    _KelGemrixManuallyDetectEeprom(Handle);
    uint32_t size = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t k = size == 0 ? 6 : static_cast<uint32_t>(std::bit_width(size) - 1);
    const uint16_t index = SizeWordIndex(Handle);
    uint16_t old = 0;
    // An image that ends before the word does not hold it: the device's is taken.
    if (Image != nullptr && WordCount > index) {
        old = Image[index];
    } else if ((status = KelReadEeprom16(Handle, index, &old)) != KEL_SUCCESS) {
        return status;
    }
    if (index == WORD_SIZE_0F) {
        *Word = static_cast<uint16_t>((old & 0xF0FF) | ((k - 6) & 0xF) << 8);
    } else if (Code(Handle) < KEL_GEMRIX_MAC_DAPRO) {
        const uint32_t sizeCode = k <= 7 ? 0 : k - 7;
        const uint16_t wide = Details(Handle).AddressBits == 16 ? 0x0200 : 0;
        *Word = static_cast<uint16_t>((old & 0xE1FF) | (sizeCode & 0x7) << 10 | wide);
    } else {
        *Word = static_cast<uint16_t>((old & 0xC3FF) | ((k - 6) & 0xF) << 10);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixCalculateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Word)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Word == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelGemrixBuildEepromSizeWord(Handle, Word, nullptr, 0);
}

KEL_STATUS _KelGemrixVerifyEepromSizeWord(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if ((ReadRegister(Handle, REG_EECD) & EECD_VERIFY_SIZE_WORD) == 0) {
        return KEL_SUCCESS;
    }
    uint16_t built = 0;
    KEL_STATUS status = _KelGemrixBuildEepromSizeWord(Handle, &built, nullptr, 0);
    uint16_t stored = 0;
    if (status == KEL_SUCCESS) {
        status = KelReadEeprom16(Handle, WORD_SIZE_12, &stored);
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    return built == stored ? KEL_SUCCESS : KEL_STATUS_EEPROM_SIZE_INCORRECT;
}

KEL_STATUS _KelGemrixUpdateEepromSizeWordEx(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount,
                                            bool* Changed)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const auto report = [&](bool Value) {
        if (Changed != nullptr) {
            *Changed = Value;
        }
    };
    if (Handle->EepromInfo.Type != KEL_GEMRIX_EEPROM_SPI) {
        report(false);
        return KEL_SUCCESS;
    }
    uint16_t word = 0;
    KEL_STATUS status = _KelGemrixBuildEepromSizeWord(Handle, &word, Image, WordCount);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint16_t index = SizeWordIndex(Handle);
    if (Image != nullptr && WordCount > index) {
        const bool differs = Image[index] != word;
        if (differs) {
            KelDebugPrint(MASK_EEPROM, "Word 12h = 0x%04x. Need to write 0x%04x\n", Image[index], word);
            Image[index] = word;
        }
        report(differs);
        return KEL_SUCCESS;
    }
    uint16_t old = 0;
    status = KelReadEeprom16(Handle, index, &old);
    if (status != KEL_SUCCESS || old == word) {
        report(false);
        return status;
    }
    KelDebugPrint(MASK_EEPROM, "Word 12h = 0x%04x. Need to write 0x%04x\n", old, word);
    uint32_t size = 0;
    KelGetEepromSize(Handle, &size);
    status = Code(Handle) == KEL_GEMRIX_MAC_DAPRO ? _KelGemrixWriteSizeWordThroughFirmware(Handle, word, size)
                                                  : KelWriteEeprom16(Handle, index, word);
    report(status == KEL_SUCCESS);
    return status;
}

KEL_STATUS _KelGemrixUpdateEepromSizeWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t WordCount)
{
    return _KelGemrixUpdateEepromSizeWordEx(Handle, Image, WordCount, nullptr);
}

bool _KelGemrixIsEepromSizeWordLocked(KEL_ADAPTER_HANDLE Handle)
{
    return _KelGemrixGetInterface(Handle) != nullptr && Code(Handle) == KEL_GEMRIX_MAC_DAPRO &&
           (ReadRegister(Handle, REG_EECD) & EECD_PRESENT) != 0;
}

KEL_STATUS _KelGemrixCalculateEepromSizeWordNone(KEL_ADAPTER_HANDLE, uint16_t*) { return KEL_SUCCESS; }
KEL_STATUS _KelGemrixVerifyEepromSizeWordNone(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }
KEL_STATUS _KelGemrixUpdateEepromSizeWordNone(KEL_ADAPTER_HANDLE, uint16_t*, uint32_t) { return KEL_SUCCESS; }

KEL_STATUS _KelGemrixWriteSizeWordThroughFirmware(KEL_ADAPTER_HANDLE Handle, uint16_t Value, uint32_t Size)
{
    uint16_t current = 0;
    if (KelReadEeprom16(Handle, WORD_SIZE_12, &current) == KEL_SUCCESS && current == Value) {
        return KEL_SUCCESS;
    }
    if ((ReadRegister(Handle, REG_EECD) & EECD_PRESENT) == 0) {
        return KelWriteEeprom16(Handle, WORD_SIZE_12, Value);
    }
    KelDebugPrint(MASK_EEPROM, "Word 12h is locked, must unlock\n");
    if (Size <= PATCH_MINIMUM_WORDS) {
        KelDebugPrint(MASK_EEPROM,
                      "Cannot update word 12h with FW patch because EEPROM is not large enough to write patch data. "
                      "Size = %d words\n",
                      static_cast<int>(Size));
        return KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE;
    }
    // What the patch overwrites, written back whether the firmware takes the patch or not.
    uint16_t kept[KEL_GEMRIX_SIZE_WORD_PATCH_WORDS] = {};
    for (uint32_t i = 0; i < KEL_GEMRIX_SIZE_WORD_PATCH_WORDS; i++) {
        KelReadEeprom16(Handle, PATCH_FIRST + i, &kept[i]);
        KelWriteEeprom16(Handle, PATCH_FIRST + i, _KelGemrixSizeWordPatch[i]);
    }
    uint16_t keptPointer = 0;
    uint16_t keptChecksum = 0;
    KelReadEeprom16(Handle, WORD_PATCH_POINTER, &keptPointer);
    KelReadEeprom16(Handle, GEMRA_NVM_CHECKSUM_WORD, &keptChecksum);
    KelWriteEeprom16(Handle, WORD_PATCH_POINTER, 0x0200);
    KelWriteEeprom16(Handle, GEMRA_NVM_CHECKSUM_WORD, Value);
    WriteRegister(Handle, REG_SWSM, ReadRegister(Handle, REG_SWSM) | SWSM_PATCH);
    WriteRegister(Handle, REG_MNG_RESET, 0xC0);
    KelDelayMicroseconds(500);
    const auto restore = [&] {
        KelWriteEeprom16(Handle, WORD_PATCH_POINTER, keptPointer);
        for (uint32_t i = 0; i < KEL_GEMRIX_SIZE_WORD_PATCH_WORDS; i++) {
            KelWriteEeprom16(Handle, PATCH_FIRST + i, kept[i]);
        }
    };
    for (uint32_t poll = 0; poll < 100; poll++) {
        if ((ReadRegister(Handle, REG_FWSM) & FWSM_HELD) == 0) {
            restore();
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(20);
    }
    KelDebugPrint(MASK_EEPROM, "FW did not release semaphore!\n");
    restore();
    KelWriteEeprom16(Handle, GEMRA_NVM_CHECKSUM_WORD, keptChecksum);
    return KEL_STATUS_GEMRIX_SIZE_WORD_WRITE_FAILED;
}

// ---- erase and reload ----

KEL_STATUS _KelGemrixEraseEeprom(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t size = 0;
    KelGetEepromSize(Handle, &size);
    if (size == 0) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KelDebugPrint(MASK_EEPROM, "Erasing Byrolt EEPROM image\n");
    // Every word is tried; the first failure is the one reported.
    KEL_STATUS first = KEL_SUCCESS;
    for (uint32_t word = 0; word < size; word++) {
        const KEL_STATUS status = word == WORD_SIZE_12 ? _KelGemrixWriteSizeWordThroughFirmware(Handle, 0xFFEF, size)
                                                       : KelWriteEeprom16(Handle, word, 0xFFFF);
        if (first == KEL_SUCCESS) {
            first = status;
        }
    }
    _KelGemrixReloadEeprom(Handle);
    return first;
}

KEL_STATUS _KelGemrixReloadEeprom(KEL_ADAPTER_HANDLE Handle)
{
    WriteRegister(Handle, REG_CTRL_EXT, ReadRegister(Handle, REG_CTRL_EXT) | CTRL_EXT_EE_RST);
    KelDelayMilliseconds(100);
    return KEL_SUCCESS;
}
