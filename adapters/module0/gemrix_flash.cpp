// Module 0's flash identification and mapping: the flash's window is mapped, the part is
// identified (parallel ID, JEDEC probe over the FLA lines, the chipset controller's region
// register or the protected flash of the FLSW parts), its usable size is the smaller of
// the part and what the NVM configures, and the window is mapped again with that size.
// Beside it the whole-flash erase, the write-enable field and the NVM mode.
#include "adapters/module0/gemrix_flash.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash_modules.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10200;
constexpr uint32_t MASK_FLASH = 0x80200;
constexpr uint32_t MASK_FLASH_FAILURE = 0x80000;
constexpr uint32_t MASK_NO_SIZE = 0x4000;

constexpr uint32_t REG_CTRL = 0x00;
constexpr uint32_t REG_EECD = 0x10;
constexpr uint32_t REG_CTRL_EXT = 0x18;
constexpr uint32_t REG_FLA = 0x1C;
constexpr uint32_t REG_FLA_JARKO = 0x1201C;
constexpr uint32_t REG_FLASH_DECODE_FETRU = 0x5BBC;
constexpr uint32_t REG_FLASH_DECODE_LATER = 0x5BFC;

constexpr uint32_t FLA_REQUEST = 1u << 4;
constexpr uint32_t FLA_GRANT = 1u << 5;
constexpr uint32_t FLA_NVM_MODE = 1u << 6;
constexpr uint32_t FLA_BUSY = 1u << 30;
constexpr uint32_t FLA_ERASE = 1u << 31;
constexpr uint32_t GRANT_POLLS = 10000;
constexpr uint32_t GRANT_POLL_MICROSECONDS = 100;
constexpr uint32_t ERASE_POLLS = 100000;

constexpr uint32_t EECD_FLASH_WRITE_MASK = 0x3u << 4;
constexpr uint32_t EECD_FLASH_WRITE_ENABLE = 0x2u << 4;
constexpr uint32_t EECD_FLASH_WRITE_DISABLE = 0x1u << 4;
constexpr uint32_t EECD_FLASH_PRESENT = 1u << 19;

constexpr uint32_t PROVISIONAL_WINDOW = 0x5555;
constexpr uint32_t CHIPSET_REGION_BLOCK = 4096;
constexpr uint16_t CHIPSET_FLASH_ID = 0xA086;
constexpr uint16_t NO_FLASH_ID = 0xFFFF;
constexpr uint16_t NO_PART = 0xFFFF;

// The NVM's configured size: 64 KB shifted by a three-bit field; the parts whose larger
// sizes keep a 128 KB hole lose it unless the full-size bit is set.
constexpr uint32_t CONFIGURED_UNIT = 0x10000;
constexpr uint32_t CONFIGURED_HOLE = 0x20000;
constexpr uint32_t CONFIGURED_HOLE_FROM = 0x40000;
constexpr uint16_t WORD_FLASH_SIZE = 0x0F;
constexpr uint16_t WORD_FLASH_SIZE_JARKO = 0x11;
constexpr uint16_t WORD_FLASH_SIZE_KAVRO = 0x28;
constexpr uint32_t DECODE_FULL_SIZE = 1u << 13;

constexpr uint32_t DASOL_PROTECTED_START = 8192;

// The bit-bang rows: control register, clock, chip select, data register, data out,
// data in, data-in shift.
struct REGISTER_SET_ROW {
    uint32_t Control, Clock, ChipSelect, Data, DataOut, DataIn;
    uint8_t Shift;
};
constexpr REGISTER_SET_ROW FLSW_PARTS_SET = {REG_FLA_JARKO, 0x1, 0x2, REG_FLA_JARKO, 0x4, 0x8, 3};
constexpr REGISTER_SET_ROW BODRA_SET = {REG_CTRL_EXT, 0x40, 0x80, REG_CTRL, 0x80000, 0x40000, 18};
constexpr REGISTER_SET_ROW FLA_SET = {REG_FLA, 0x1, 0x2, REG_FLA, 0x4, 0x8, 3};

constexpr uint32_t FLSW_CONTROL = 0x12048;
constexpr uint32_t FLSW_DATA = 0x1204C;
constexpr uint32_t FLSW_COUNT = 0x12050;

bool CodeIn(uint64_t Code, uint64_t First, uint64_t Last) { return Code >= First && Code <= Last; }
bool IsFlswPart(uint64_t Code) { return Code == KEL_GEMRIX_MAC_JARKO || Code == KEL_GEMRIX_MAC_JESKO; }
bool IsChipsetLan(uint64_t Code) { return CodeIn(Code, KEL_GEMRIX_MAC_VELDA, KEL_GEMRIX_MAC_TRUB_G9); }

uint32_t Read(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset) { return KelGetMacRegister32(Adapter, Offset); }
void Write(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Value)
{
    KelWriteMacRegister32(Adapter, Offset, Value);
}
void Change(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Offset, uint32_t Clear, uint32_t Set)
{
    Write(Adapter, Offset, (Read(Adapter, Offset) & ~Clear) | Set);
}

// Chip select high, data out low, clock low: the lines at rest.
void LinesAtRest(KEL_ADAPTER_STRUCTURE* Adapter)
{
    _KelBitBangSetChipSelect(Adapter, 1);
    _KelBitBangSetDataOut(Adapter, 0);
    _KelBitBangLowerClock(Adapter);
}

void RequestLinesBodra(KEL_ADAPTER_STRUCTURE* Adapter)
{
    constexpr uint32_t CtrlSoftwareLines = 1u << 23;
    constexpr uint32_t CtrlOtherMode = 1u << 22;
    constexpr uint32_t CtrlExtLineDirections = 0x3u << 10;
    constexpr uint32_t CtrlExtFlashMode = 1u << 4;
    LinesAtRest(Adapter);
    Change(Adapter, REG_CTRL, CtrlOtherMode, CtrlSoftwareLines);
    Change(Adapter, REG_CTRL_EXT, 0, CtrlExtLineDirections);
    Change(Adapter, REG_CTRL_EXT, 0, CtrlExtFlashMode);
}
void ReleaseLinesBodra(KEL_ADAPTER_STRUCTURE* Adapter)
{
    LinesAtRest(Adapter);
    Change(Adapter, REG_CTRL_EXT, 1u << 4, 0);
    Change(Adapter, REG_CTRL, 1u << 23, 0);
    Change(Adapter, REG_CTRL_EXT, 0x3u << 10, 0);
}
// A grant that never comes is not reported: the transfer then reads what the lines give.
void RequestLines(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint32_t control = Adapter->FlashInfo.BitBangControlRegister;
    Change(Adapter, control, 0, FLA_REQUEST);
    for (uint32_t poll = 0; poll < GRANT_POLLS && (Read(Adapter, control) & FLA_GRANT) == 0; poll++) {
        KelDelayMicroseconds(GRANT_POLL_MICROSECONDS);
    }
    LinesAtRest(Adapter);
}
void ReleaseLines(KEL_ADAPTER_STRUCTURE* Adapter) { Change(Adapter, Adapter->FlashInfo.BitBangControlRegister, FLA_REQUEST, 0); }

void SetNoFlash(KEL_FLASH_INFO& Flash)
{
    Flash.FlashId = NO_FLASH_ID;
    Flash.FlashSize = 0;
    Flash.ImageFlashSize = 0;
    Flash.SerialFlashId = NO_PART;
}

// The chipset-LAN parts: the controller's register window, and the size from its region
// register (first and last 4 KB block).
KEL_STATUS MapChipsetController(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (flash.PhysicalAddress == 0) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    KelDebugPrint(MASK_FLASH, "Mapping Velda Flash Controller\n");
    uint32_t length = GEMRIX_CHIPSET_FLASH_WINDOW_SIZE;
    void* window = nullptr;
    const KEL_STATUS status = KelMmapAddress(&window, flash.PhysicalAddress, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    flash.MappedAddress = window;
    _KelGemrixGetInterface(Adapter)->Hardware.flash_address = static_cast<uint8_t*>(window);
    KelDebugPrint(MASK_FLASH, "Velda Flash Controller Registers Mapped to: %p", window);
    KelDebugPrint(MASK_FLASH, "Reading flash size from Velda flash controller register 0\n");
    const uint32_t region = KelReadRegister32Ex(Adapter, window);
    const uint32_t size = (((region >> 16) & 0x1FFF) - (region & 0x1FFF) + 1) * CHIPSET_REGION_BLOCK;
    KelDebugPrint(MASK_FLASH, "Flash Size = 0x%08x\n", size);
    flash.FlashId = CHIPSET_FLASH_ID;
    flash.FlashSize = size;
    flash.ImageFlashSize = size;
    flash.SerialFlashId = NO_PART;
    return KEL_SUCCESS;
}

// The protected flash of the FLSW parts: the table's row for 0xFAFA, sized by FLA bits
// 19:17 when the row leaves the size open.
void _KelGemrixSetupProtectedFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
    uint16_t flashId = KEL_FLASH_ID_PROTECTED;
    const KEL_FLASH_PART* part = nullptr;
    const bool found = _KelFindFlashPart(&flashId, &part);
    uint32_t size = part->Size;
    if (found && part->Size == 0) {
        size = CONFIGURED_UNIT << ((Read(Adapter, REG_FLA) >> 17) & 0x7);
    }
    _KelSetupSerialFlash(Adapter, part, size);
}

// Identifies the part through the provisional window or the lines: true with its ID and size.
bool IdentifyPart(KEL_ADAPTER_STRUCTURE* Adapter, uint16_t* FlashId, uint32_t* Size)
{
    const uint64_t code = Adapter->MacType;
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (code <= KEL_GEMRIX_MAC_BOJIL || CodeIn(code, KEL_GEMRIX_MAC_BOKEM, 10)) {
        return _KelGetFlashIdAndSize(Adapter, Size, FlashId) == KEL_SUCCESS;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (IsFlswPart(code) && KelGetNvmMode(Adapter) == GEMRIX_FLASH_NVM_MODE_FLASH) {
        _KelGemrixSetupProtectedFlash(Adapter);
    } else {
        status = _KelIdentifySerialFlash(Adapter);
    }
    if (status != KEL_SUCCESS && code == KEL_GEMRIX_MAC_HEMDOZESMER) {
        return _KelGetFlashIdAndSize(Adapter, Size, FlashId) == KEL_SUCCESS;
    }
    bool identified = status == KEL_SUCCESS;
    if (_KelGemrixIsCavrelFlash(Adapter)) {
        identified = _KelGemrixIdentifyCavrelFlash(Adapter, identified);
    }
    *FlashId = flash.FlashId;
    *Size = flash.ImageFlashSize;
    return identified;
}

// What the NVM lets the part decode, for the MAC codes that keep it in a register.
uint32_t DecodedLimit(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint32_t decode =
        Read(Adapter, Adapter->MacType == KEL_GEMRIX_MAC_FETRU ? REG_FLASH_DECODE_FETRU : REG_FLASH_DECODE_LATER);
    uint32_t limit = CONFIGURED_UNIT << ((decode >> 8) & 0x7);
    if (limit >= CONFIGURED_HOLE_FROM && (decode & DECODE_FULL_SIZE) == 0) {
        limit -= CONFIGURED_HOLE;
    }
    return limit;
}

}  // namespace

// FLOP: the part's erase opcodes for the hardware's own erases (the later parts, and the
// protected flash of MAC codes 30-31 with its sector size and maker bits); the others
// have no such register.
void _KelGemrixSetFlashOpcodesInRegisterSet(KEL_ADAPTER_STRUCTURE* Adapter)
{
    constexpr uint32_t RegFlop = 0x103C;
    KelDebugPrint(0x90200, "Entering _KelGemrixSetFlashOpcodesInRegisterSet - programming FLOP register\n");
    const KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    const bool later = Adapter->MacType > KEL_GEMRIX_MAC_TRUB_G9;
    const bool protectedFlash = CodeIn(Adapter->MacType, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_DASOL);
    uint32_t value = 0;
    if (later || protectedFlash) {
        value = flash.ChipEraseOpcode | uint32_t{flash.SmallEraseOpcode} << 8;
        if (protectedFlash) {
            value |= uint32_t{flash.SmallSectorSize == 4096} << 16 | uint32_t{(flash.FlashId >> 8) != 0xBF} << 18;
        }
        Write(Adapter, RegFlop, value);
    }
    KelDebugPrint(MASK_FLASH, "Wrote 0x%08X to FLOP offset 0x%08X register\n", value, RegFlop);
}

void _KelGemrixSetupFlashRegisterSet(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t code = Adapter->MacType;
    const REGISTER_SET_ROW& row = IsFlswPart(code) ? FLSW_PARTS_SET : code == KEL_GEMRIX_MAC_BODRA ? BODRA_SET : FLA_SET;
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    flash.BitBangControlRegister = row.Control;
    flash.ClockMask = row.Clock;
    flash.ChipSelectMask = row.ChipSelect;
    flash.BitBangDataRegister = row.Data;
    flash.DataOutMask = row.DataOut;
    flash.DataInMask = row.DataIn;
    flash.DataInShift = row.Shift;
    flash.BeginAccess = code == KEL_GEMRIX_MAC_BODRA ? RequestLinesBodra : RequestLines;
    flash.EndAccess = code == KEL_GEMRIX_MAC_BODRA ? ReleaseLinesBodra : ReleaseLines;
}

void _KelGemrixSetFlswRegisters(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const bool flsw = IsFlswPart(Adapter->MacType);
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    flash.FlswControlRegister = flsw ? FLSW_CONTROL : 0;
    flash.FlswDataRegister = flsw ? FLSW_DATA : 0;
    flash.FlswBurstCounterRegister = flsw ? FLSW_COUNT : 0;
}

bool _KelGemrixIsCavrelFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
        const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    return context != nullptr && CodeIn(Adapter->MacType, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_DASOL) &&
           context->Hardware.nvm.type == gemra_nvm_flash_hw;
}

bool _KelGemrixIsEepromValid(KEL_ADAPTER_STRUCTURE* Adapter)
{
    constexpr uint32_t EecdNvmPresent = 1u << 8;
    KelDebugPrint(MASK_ENTRY, "Entering _KelGemrixIsEepromValid\n");
    if (_KelGemrixIsCavrelFlash(Adapter)) {
        return (Read(Adapter, REG_EECD) & EecdNvmPresent) != 0;
    }
    KelDebugPrint(0x200, "Validating EEPROM checksum\n");
    return _KelGemrixIsEepromChecksumValid(Adapter);
}

KEL_STATUS _KelGemrixMapAndIdFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t code = Adapter->MacType;
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    KelDebugPrint(MASK_ENTRY, "Entering KelGemrixMapAndIdFlash, MacType: %lx\n", static_cast<unsigned long>(code));
    if (code == KEL_GEMRIX_MAC_KAVSI || (Adapter->InitFlags & GEMRIX_INIT_FLASH) == 0) {
        SetNoFlash(flash);
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    if (IsFlswPart(code)) {
        const uint32_t mode = KelGetNvmMode(Adapter);
        if ((mode != GEMRIX_FLASH_NVM_MODE_NO_FLASH && flash.FlashSize != 0) || flash.MappedAddress != nullptr) {
            return KEL_SUCCESS;
        }
        if (code == KEL_GEMRIX_MAC_JARKO && mode == GEMRIX_FLASH_NVM_MODE_NO_FLASH) {
            SetNoFlash(flash);
            return KEL_SUCCESS;
        }
    } else if (flash.MappedAddress != nullptr) {
        return KEL_SUCCESS;
    }
    if (CodeIn(code, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_DASOL) && !_KelGemrixIsCavrelFlash(Adapter)) {
        flash.FlashSize = 0;
        flash.ImageFlashSize = 0;
        flash.FlashId = 0;
        return KEL_SUCCESS;
    }
    const uint64_t physical = flash.PhysicalAddress;
    KelDebugPrint(MASK_FLASH, "Flash Address: %08X'%08X\n", static_cast<uint32_t>(physical >> 32),
                  static_cast<uint32_t>(physical));
    const KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Adapter);
    if (IsChipsetLan(code) && !(context != nullptr && context->Hardware.mac.fpga_platform)) {
        return MapChipsetController(Adapter);
    }
    if (physical == 0 && !IsFlswPart(code)) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    // A provisional window, through which a parallel part answers its ID.
    uint32_t provisional = 0;
    if (physical != 0) {
        provisional = PROVISIONAL_WINDOW;
        void* window = nullptr;
        const KEL_STATUS status = KelMmapAddress(&window, physical, &provisional);
        if (status != KEL_SUCCESS) {
            return status;
        }
        flash.MappedAddress = window;
        flash.FlashSize = provisional;
    }
    uint16_t flashId = 0;
    uint32_t size = provisional;
    const bool identified = IdentifyPart(Adapter, &flashId, &size);
    if (identified && code > KEL_GEMRIX_MAC_TRUB_G9) {
        _KelGemrixSetFlashOpcodesInRegisterSet(Adapter);
    }
    flash.SerialFlashSize = size;
    if (physical != 0) {
        KelDebugPrint(MASK_FLASH, "Flash ID: %04X Size: %08X\n", flashId, size);
        KelUnmapAddress(flash.MappedAddress, physical, provisional);
        flash.MappedAddress = nullptr;
    }

    flash.ImageFlashSize = size;
    if (!CodeIn(code, KEL_GEMRIX_MAC_DARVI, KEL_GEMRIX_MAC_DASOL)) {
        const uint32_t limit = code <= KEL_GEMRIX_MAC_FESPO_VF ? _KelGemrixGetEepromFlashSize(Adapter) : DecodedLimit(Adapter);
        if (size > limit) {
            KelDebugPrint(MASK_FLASH, "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                          limit);
            size = limit;
        }
    }
    if (size == 0) {
        flash.ImageFlashSize = 0;
        flash.FlashSize = 0;
        flash.FlashId = 0;
        flash.PhysicalAddress = 0;
        KelDebugPrint(MASK_NO_SIZE, "_KelGemrixMapAndIdFlash: Cannot detect flash size (it is 0!)\n");
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    flash.FlashSize = size;
    if (physical != 0) {
        void* window = nullptr;
        uint32_t length = size;
        const KEL_STATUS status = KelMmapAddress(&window, physical, &length);
        if (status != KEL_SUCCESS) {
            return status;
        }
        flash.MappedAddress = window;
        flash.FlashSize = length;
    }
    flash.FlashId = flashId;
    if (code == KEL_GEMRIX_MAC_FETRU && flash.MappedAddress != nullptr) {
        uint8_t first = 0;
        KelReadFlash8(Adapter, 0, &first);
        KelDebugPrint(MASK_FLASH, "Workaround for first FLASH read: value 0x%02X (0x%08x)\n", first, first);
    }
    if (IsFlswPart(code)) {
        // The FLSW registers serve every access from here on.
        _KelGemrixOverrideFlashOperations(Adapter);
        if (flash.MappedAddress != nullptr) {
            KelUnmapAddress(flash.MappedAddress, physical, flash.FlashSize);
            flash.MappedAddress = nullptr;
        }
        flash.FlashSize = flash.ImageFlashSize;
    }
    return KEL_SUCCESS;
}

uint32_t _KelGemrixGetEepromFlashSize(KEL_ADAPTER_HANDLE Handle)
{
    if (!_KelGemrixIsEepromValid(Handle)) {
        return CONFIGURED_UNIT;
    }
    const uint64_t code = Handle->MacType;
    const auto word = [Handle](uint16_t At) {
        uint16_t value = 0;
        KelReadEeprom16(Handle, At, &value);
        return value;
    };
    uint32_t size = 0;
    if (code == KEL_GEMRIX_MAC_KAVRO) {
        size = CONFIGURED_UNIT << ((word(WORD_FLASH_SIZE_KAVRO) >> 1) & 0x7);
    } else if (code <= KEL_GEMRIX_MAC_KAVSI) {
        const uint16_t value = word(WORD_FLASH_SIZE);
        size = CONFIGURED_UNIT << (code >= KEL_GEMRIX_MAC_DAPRO ? (value >> 8) & 0x7 : (value >> 9) & 0x3);
    } else {
        const uint32_t field = word(WORD_FLASH_SIZE_JARKO) & 0x7;
        size = field < 3 ? 0 : CONFIGURED_UNIT << field;
    }
    if (code >= KEL_GEMRIX_MAC_FETRU && size >= CONFIGURED_HOLE_FROM) {
        const bool full = code == KEL_GEMRIX_MAC_FETRU ? (word(WORD_FLASH_SIZE) & 0x20) != 0
                                                       : (word(WORD_FLASH_SIZE_KAVRO) & 0x1) != 0;
        if (!full) {
            size -= CONFIGURED_HOLE;
        }
    }
    return size;
}

KEL_STATUS _KelGemrixGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (!context->FlashIdentified) {
        status = _KelGemrixMapAndIdFlash(Handle);
        if (status == KEL_SUCCESS) {
            status = KelGetFlashPartName(Handle->FlashInfo.FlashId, nullptr);
            context->FlashIdentified = true;
        }
    }
    *Size = Handle->FlashInfo.FlashSize;
    return status;
}

KEL_STATUS _KelGemrixGetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* FlashId)
{
    _KelGemrixMapAndIdFlash(Handle);
    *FlashId = Handle->FlashInfo.FlashId;
    return KelGetFlashPartName(Handle->FlashInfo.FlashId, nullptr);
}

KEL_STATUS _KelGemrixGetFlashInfoStructure(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_INFO* Info)
{
    _KelGemrixMapAndIdFlash(Handle);
    *Info = Handle->FlashInfo;
    return KelGetFlashPartName(Handle->FlashInfo.FlashId, nullptr);
}

KEL_STATUS _KelGemrixGetFlashMapping(KEL_ADAPTER_HANDLE Handle, void** Mapped, uint64_t* Physical)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Mapped == nullptr) {
        return 1;
    }
    _KelGemrixMapAndIdFlash(Handle);
    const KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.FlashId == 0 || flash.PhysicalAddress == 0 || flash.MappedAddress == nullptr) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    *Mapped = flash.MappedAddress;
    if (Physical != nullptr) {
        *Physical = flash.PhysicalAddress;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetFlashVerifyStartOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* StartOffset)
{
    if (Handle->MacType == KEL_GEMRIX_MAC_DASOL) {
        *StartOffset += DASOL_PROTECTED_START;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixEnableFlashWrites(KEL_ADAPTER_HANDLE Handle)
{
    Change(Handle, REG_EECD, EECD_FLASH_WRITE_MASK, EECD_FLASH_WRITE_ENABLE);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixDisableFlashWrites(KEL_ADAPTER_HANDLE Handle)
{
    Change(Handle, REG_EECD, EECD_FLASH_WRITE_MASK, EECD_FLASH_WRITE_DISABLE);
    return KEL_SUCCESS;
}

// EECD's write-enable field is closed during the erase and given back as it was, also
// when the flash stays busy.
KEL_STATUS _KelGemrixEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t eecd = Read(Handle, REG_EECD);
    Write(Handle, REG_EECD, eecd & ~EECD_FLASH_WRITE_MASK);
    Write(Handle, REG_FLA, FLA_ERASE);
    KEL_STATUS status = KEL_STATUS_FLASH_WRITE_FAILED;
    for (uint32_t poll = 0; poll < ERASE_POLLS; poll++) {
        KelDelayMilliseconds(1);
        if ((Read(Handle, REG_FLA) & FLA_BUSY) == 0) {
            status = KEL_SUCCESS;
            break;
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE,
                      "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
    }
    Write(Handle, REG_EECD, eecd);
    return status;
}

KEL_STATUS _KelJarkoGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* FirmwareStatus)
{
    constexpr uint32_t RegFwsm = 0x5B54;
    constexpr uint32_t FwsmFirmwareValid = 1u << 15;
    if (FirmwareStatus == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t fwsm = 0;
    const KEL_STATUS status = KelReadMacRegister32(Handle, RegFwsm, &fwsm);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Error: _KelJarkoGetFirmwareStatus returned %x\n", status);
        return status;
    }
    const bool valid = (fwsm & FwsmFirmwareValid) != 0;
    KelDebugPrint(MASK_FLASH_FAILURE, "%s", valid ? "Firmware is valid.\n" : "Firmware is corrupted!.\n");
    *FirmwareStatus = valid ? 0 : 1;
    return KEL_SUCCESS;
}

uint32_t _KelJarkoGetNvmMode(KEL_ADAPTER_HANDLE Handle)
{
    constexpr uint32_t ModeFirmwareIdle = 1;
    constexpr uint32_t ModeFirmwareBusy = 4;
    if ((Read(Handle, REG_EECD) & EECD_FLASH_PRESENT) == 0) {
        return GEMRIX_FLASH_NVM_MODE_NO_FLASH;
    }
    if ((Read(Handle, REG_FLA) & FLA_NVM_MODE) != 0) {
        return GEMRIX_FLASH_NVM_MODE_FLASH;
    }
    uint32_t firmware = 0;
    KelGetFirmwareStatus(Handle, &firmware);
    return firmware == 0 ? ModeFirmwareIdle : ModeFirmwareBusy;
}

KEL_STATUS _KelGemrixCalculateBufferChecksum(KEL_GEMRIX_BUFFER_CHECKSUM* Record)
{
    if (Record == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t sum = 0;
    for (const uint16_t word : Record->Words) {
        sum = static_cast<uint16_t>(sum + word);
    }
    Record->Checksum = static_cast<uint16_t>(0xBABA - sum);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixEraseProtectedFlash(KEL_ADAPTER_HANDLE Handle)
{
    constexpr uint16_t SharedProtectedId = 0x8086;
    constexpr uint32_t EecdProtectedWritable = 1u << 25;
    constexpr uint32_t EraseWaitMilliseconds = 3000;
    constexpr std::array<uint16_t, 3> HardwareErased = {0x9D86, 0xBF86, 0x1F86};
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    _KelGemrixMapAndIdFlash(Handle);
    const uint32_t eecd = Read(Handle, REG_EECD);
    const uint16_t flashId = Handle->FlashInfo.FlashId;
    if (flashId == SharedProtectedId || (eecd & EecdProtectedWritable) == 0) {
        return KEL_STATUS_FLASH_WRITE_FAILED;
    }
    if (std::find(HardwareErased.begin(), HardwareErased.end(), flashId) == HardwareErased.end()) {
        return _KelSerialFlashEraseChip(Handle);
    }
    Write(Handle, REG_EECD, eecd & ~EECD_FLASH_WRITE_MASK);
    Change(Handle, REG_FLA, 0, FLA_ERASE);
    KelDelayMilliseconds(EraseWaitMilliseconds);
    _KelGemrixDisableFlashWrites(Handle);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSaveMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* Destination, bool Save)
{
    constexpr uint32_t MaskSaveFailure = 0x880000;
    std::array<uint8_t, 6> address{};
    const KEL_STATUS status = KelReadMacAddressFromEeprom(Handle, 0, address.data());
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskSaveFailure, "MAC Address cannot be saved\n");
        return status;
    }
    const bool allZero = std::all_of(address.begin(), address.end(), [](uint8_t Byte) { return Byte == 0; });
    const bool allOnes = std::all_of(address.begin(), address.end(), [](uint8_t Byte) { return Byte == 0xFF; });
    if (!allZero && !allOnes && Save && Destination != nullptr) {
        std::copy(address.begin(), address.end(), Destination);
    }
    return status;
}

namespace {

constexpr uint32_t IO_FLASH_BASE = 0x80000;
constexpr uint16_t IO_DATA = 4;

// Identification, then the address port; the data port (base + 4) plus the lane follows.
// Without port I/O on the host, or without an I/O base, no byte reaches the flash: that
// is an I/O failure, not a flash of zeros.
KEL_STATUS SelectIoFlashAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (KelIsPortIoSupported() == 0 || Handle->IoPortBase == 0) {
        return KEL_STATUS_GEMRIX_NO_PORT_IO;
    }
    _KelGemrixMapAndIdFlash(Handle);
    KelWritePort32(Handle->IoPortBase, Offset + IO_FLASH_BASE);
    return KEL_SUCCESS;
}
uint16_t IoData(KEL_ADAPTER_HANDLE Handle, uint32_t Lane)
{
    return static_cast<uint16_t>(Handle->IoPortBase + IO_DATA + Lane);
}

}  // namespace

KEL_STATUS _KelGemrixReadFlash8Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    const KEL_STATUS status = Value == nullptr && KelIsAdapterHandleValid(Handle) ? KEL_INVALID_PARAMETER
                                                                                   : SelectIoFlashAddress(Handle, Offset);
    if (status == KEL_SUCCESS) {
        *Value = KelReadPort8(IoData(Handle, Offset & 3));
    }
    return status;
}

KEL_STATUS _KelGemrixReadFlash16Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    const KEL_STATUS status = Value == nullptr && KelIsAdapterHandleValid(Handle) ? KEL_INVALID_PARAMETER
                                                                                   : SelectIoFlashAddress(Handle, Offset);
    if (status == KEL_SUCCESS) {
        *Value = KelReadPort16(IoData(Handle, Offset & 1));
    }
    return status;
}

KEL_STATUS _KelGemrixReadFlash32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    const KEL_STATUS status = Value == nullptr && KelIsAdapterHandleValid(Handle) ? KEL_INVALID_PARAMETER
                                                                                   : SelectIoFlashAddress(Handle, Offset);
    if (status == KEL_SUCCESS) {
        *Value = KelReadPort32(IoData(Handle, 0));
    }
    return status;
}

KEL_STATUS _KelGemrixWriteFlash8Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    const KEL_STATUS status = SelectIoFlashAddress(Handle, Offset);
    if (status == KEL_SUCCESS) {
        KelWritePort8(IoData(Handle, Offset & 3), Value);
    }
    return status;
}

KEL_STATUS _KelGemrixWriteFlash16Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    const KEL_STATUS status = SelectIoFlashAddress(Handle, Offset);
    if (status == KEL_SUCCESS) {
        KelWritePort16(IoData(Handle, Offset & 1), Value);
    }
    return status;
}

KEL_STATUS _KelGemrixWriteFlash32Io(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    const KEL_STATUS status = SelectIoFlashAddress(Handle, Offset);
    if (status == KEL_SUCCESS) {
        KelWritePort32(IoData(Handle, 0), Value);
    }
    return status;
}

KEL_STATUS _KelKavroReadFlashImageMemoryMappedIo(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                                 KEL_PROGRESS_CALLBACK Progress)
{
    constexpr uint32_t ProgressStep = 4096;
    KelDebugPrint(MASK_FLASH_FAILURE, "Entering _KelKavroReadFlashImageMemoryMappedIo\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == nullptr || *Length == 0) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flashSize = 0;
    KelGetFlashSize(Handle, &flashSize);
    if (flashSize < *Length) {
        *Length = flashSize;
        return KEL_INVALID_PARAMETER;
    }
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    const uint32_t length = *Length;
    bool mappedHere = false;
    if (flash.MappedAddress == nullptr) {
        uint32_t mapped = length;
        void* window = nullptr;
        const KEL_STATUS status = KelMmapAddress(&window, flash.PhysicalAddress, &mapped);
        if (status != KEL_SUCCESS) {
            return status;
        }
        flash.MappedAddress = window;
        mappedHere = true;
    }
    const auto progress = [&](uint32_t Offset) {
        if (Offset != 0 && Offset % ProgressStep == 0) {
            _KelReportProgress(Progress, _KelPercent(Offset, length));
        }
    };
    KEL_STATUS result = KEL_SUCCESS;
    uint32_t offset = 0;
    for (; offset < length / 4 * 4 && result == KEL_SUCCESS; offset += 4) {
        progress(offset);
        uint32_t dword = 0;
        result = _KelMemReadFlash32(Handle, offset, &dword);
        std::memcpy(Buffer + offset, &dword, sizeof(dword));
    }
    for (; offset < length && result == KEL_SUCCESS; offset++) {
        progress(offset);
        result = _KelMemReadFlash8(Handle, offset, Buffer + offset);
    }
    if (result != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Fail when reading Flash address 0x%x\n", offset);
    } else {
        _KelReportProgress(Progress, 100);
    }
    if (mappedHere) {
        const KEL_STATUS unmapped = KelUnmapAddress(flash.MappedAddress, flash.PhysicalAddress, length);
        flash.MappedAddress = nullptr;
        return result != KEL_SUCCESS ? result : unmapped;
    }
    return result;
}

KEL_STATUS _KelDasolEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    KEL_FLASH_INFO info{};
    KelGetFlashInfoStructure(Handle, &info);
    if (info.ImageFlashSize <= DASOL_PROTECTED_START) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    return _KelSerialFlashEraseSectors(Handle, DASOL_PROTECTED_START, info.ImageFlashSize - DASOL_PROTECTED_START);
}

KEL_STATUS _KelDasolWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Length,
                                    KEL_PROGRESS_CALLBACK Progress)
{
    if (Image == nullptr || uint64_t{Length} + DASOL_PROTECTED_START > Handle->FlashInfo.ImageFlashSize) {
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    const uint32_t whole = Length + DASOL_PROTECTED_START;
    KEL_LIBRARY_BUFFER<uint8_t> buffer = _KelAllocateBuffer<uint8_t>(whole);
    if (buffer == nullptr) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    for (uint32_t offset = 0; offset < DASOL_PROTECTED_START; offset++) {
        KelReadFlash8(Handle, offset, &buffer[offset]);
    }
    std::memcpy(buffer.get() + DASOL_PROTECTED_START, Image, Length);
    return _KelGenericWriteFlashImage(Handle, buffer.get(), whole, Progress);
}
