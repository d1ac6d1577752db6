// Module 3's flash access for the generations before the newest: FLA's bit-banged SPI
// lines and their grant, EEC's flash write enable, FLOP's opcodes and the MAC's own sector
// and device erases, flash ownership, the usable flash size, and the mapping and
// identification of the flash behind the flash size, ID, information and address slots.
#include "adapters/module3/tolva_flash.h"

#include <algorithm>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_eeprom.h"
#include "adapters/module3/tolva_hostif_flash.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pesvo_flash.h"
#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t MASK_FLASH_FAILURE = 0x880000;
constexpr uint32_t MASK_MAP = 0x80200;

// FLA: the lines, the grant handshake and the MAC's erase.
constexpr uint32_t FLA_SCK = 1u << 0;
constexpr uint32_t FLA_CE = 1u << 1;
constexpr uint32_t FLA_SI = 1u << 2;
constexpr uint32_t FLA_SO = 1u << 3;
constexpr uint8_t FLA_SO_SHIFT = 3;
constexpr uint32_t FLA_REQUEST = 1u << 4;
constexpr uint32_t FLA_GRANT = 1u << 5;
constexpr uint32_t FLA_SECTOR_SHIFT = 20;
constexpr uint32_t FLA_SECTOR_KEEP = 0xE00FFFFF;
constexpr uint32_t FLA_SECTOR_ERASE = 1u << 29;
constexpr uint32_t FLA_BUSY = 1u << 30;
constexpr uint32_t FLA_DEVICE_ERASE = 1u << 31;
constexpr uint32_t FLA_SECTORS = 512;
constexpr uint32_t GRANT_POLLS = 10000;
constexpr uint32_t GRANT_POLL_MICROSECONDS = 100;
constexpr uint32_t ERASE_POLLS = 100000;

constexpr uint32_t REG_FLOP = 0x1013C;
constexpr uint32_t REG_FLASH_SIZE_PAVIL = 0x110F4;  // bits 10:8 the size code, 13 the whole part
constexpr uint32_t REG_FLASH_SIZE_PENKO = 0x11048;  // bits 8:6 the size code, 2 the whole part
constexpr uint32_t PAVIL_WHOLE = 1u << 13;
constexpr uint32_t PENKO_WHOLE = 1u << 2;

// EEC bits 5:4: flash writes enabled (10) or disabled (01); 00 while the MAC erases.
constexpr uint32_t EEC_FWE_MASK = 0x3u << 4;
constexpr uint32_t EEC_FWE_ENABLED = 0x2u << 4;
constexpr uint32_t EEC_FWE_DISABLED = 0x1u << 4;

constexpr uint32_t OWNERSHIP_ROUNDS = 10;
constexpr uint32_t OWNERSHIP_WAIT_MILLISECONDS = 800;
constexpr uint32_t SWFW_EEPROM = 0x1;

constexpr uint32_t SECTOR_BYTES = 4096;
constexpr uint32_t REGAIN_EVERY_SECTORS = 4;
constexpr uint32_t REGAIN_WAIT_MILLISECONDS = 5;

constexpr uint32_t MIN_FLASH = 0x10000;
constexpr uint32_t PAVIL_KEPT_BACK = 0x20000;
constexpr uint32_t PENKO_KEPT_BACK = 0x40000;
constexpr uint32_t FIRST_MAP_BYTES = 0x5555;
constexpr uint16_t WORD_CONTROL = 0;
constexpr uint16_t WORD_SERIAL_POINTER = 6;
constexpr uint16_t SERIAL_FLASH_WORD = 7;  // after the word-6 pointer
constexpr uint16_t SIZE_CODE_SHIFT_WORD = 8;
constexpr uint16_t PAVIL_WHOLE_WORD = 1u << 13;

uint32_t Fla(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(const_cast<KEL_ADAPTER_STRUCTURE*>(Adapter));
    return context != nullptr ? tolva_mval(&context->Hardware, TOLVA_MVAL_FLA) : 0x1001C;
}

uint32_t Eec(const KEL_ADAPTER_STRUCTURE* Adapter)
{
    const KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(const_cast<KEL_ADAPTER_STRUCTURE*>(Adapter));
    return context != nullptr ? tolva_mval(&context->Hardware, TOLVA_MVAL_EEC) : 0x10010;
}

void SetFlashWriteEnable(KEL_ADAPTER_HANDLE Handle, uint32_t Field)
{
    const uint32_t eec = Eec(Handle);
    KelWriteMacRegister32(Handle, eec, (KelGetMacRegister32(Handle, eec) & ~EEC_FWE_MASK) | Field);
}

// 64 KB shifted by a size code, less the space the host cannot reach unless the part is
// whole; never below 0 (small parts keep nothing back that is not there).
uint32_t SizeLessKeptBack(uint32_t Code, bool Whole, uint32_t KeptBack)
{
    const uint32_t size = MIN_FLASH << Code;
    return Whole ? size : size - std::min(size, KeptBack);
}

// The word at (word 6) + 7, where the first generations keep their flash size code.
bool ReadSerialFlashWord(KEL_ADAPTER_HANDLE Handle, uint16_t* Word)
{
    uint16_t pointer = 0;
    return KelReadEeprom16(Handle, WORD_SERIAL_POINTER, &pointer) == KEL_SUCCESS &&
           KelReadEeprom16(Handle, static_cast<uint16_t>(pointer + SERIAL_FLASH_WORD), Word) == KEL_SUCCESS;
}

uint32_t SizeCode(uint16_t Word) { return (Word >> SIZE_CODE_SHIFT_WORD) & 0x7; }

// The size the NVM is set up for, by generation.
uint32_t NvmFlashSize(KEL_ADAPTER_HANDLE Handle)
{
    const uint64_t code = Handle->MacType;
    if (code == KEL_TOLVA_MAC_PAVEK) {
        uint16_t word = 0;
        return _KelTolvaIsEepromChecksumValid(Handle) && ReadSerialFlashWord(Handle, &word) ? MIN_FLASH << SizeCode(word)
                                                                                             : MIN_FLASH;
    }
    if (code <= KEL_TOLVA_MAC_PEMRA) {
        const uint32_t value = KelGetMacRegister32(Handle, REG_FLASH_SIZE_PAVIL);
        const uint32_t size = MIN_FLASH << ((value >> 8) & 0x7);
        const bool whole = (value & PAVIL_WHOLE) != 0 || size == MIN_FLASH || size == 2 * MIN_FLASH;
        return SizeLessKeptBack((value >> 8) & 0x7, whole, PAVIL_KEPT_BACK);
    }
    return _KelPenkoHostReachableSize(Handle);
}

KEL_STATUS MapFlash(KEL_ADAPTER_STRUCTURE* Adapter, uint32_t Bytes)
{
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    uint32_t length = Bytes;
    void* window = nullptr;
    const KEL_STATUS status = KelMmapAddress(&window, flash.PhysicalAddress, &length);
    if (status == KEL_SUCCESS) {
        flash.MappedAddress = window;
        flash.FlashSize = length;
    }
    return status;
}

void UnmapFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if (flash.MappedAddress != nullptr) {
        KelUnmapAddress(flash.MappedAddress, flash.PhysicalAddress, flash.FlashSize);
        flash.MappedAddress = nullptr;
    }
}

void LogFinal(const KEL_FLASH_INFO& Flash)
{
    KelDebugPrint(MASK_MAP, "Flash ID: 0x%04X Size: 0x%08X.\n", Flash.FlashId, Flash.FlashSize);
}

// Identification once per adapter; the part's name answers for it.
KEL_STATUS Identified(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->FlashIdentified == 0) {
        const KEL_STATUS status = _KelTolvaMapAndIdFlash(Handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
        context->FlashIdentified = 1;
    }
    return KelGetFlashPartName(Handle->FlashInfo.FlashId, nullptr);
}

}  // namespace

// ======================================================================== bit-bang lines

void _KelTolvaInitBitBangFlashInterface(KEL_ADAPTER_STRUCTURE* Adapter)
{
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    flash.BitBangControlRegister = Fla(Adapter);
    flash.ClockMask = FLA_SCK;
    flash.ChipSelectMask = FLA_CE;
    flash.BitBangDataRegister = Fla(Adapter);
    flash.DataOutMask = FLA_SI;
    flash.DataInMask = FLA_SO;
    flash.DataInShift = FLA_SO_SHIFT;
    flash.BeginAccess = _KelTolvaAcquireFlashGrant;
    flash.EndAccess = _KelTolvaReleaseFlashGrant;
}

void _KelTolvaAcquireFlashGrant(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const KEL_STATUS owned = KelAcquireFlashOwnership(Adapter, false);
    if (owned != KEL_SUCCESS && owned != KEL_STATUS_NOT_IMPLEMENTED) {
        return;
    }
    const uint32_t fla = Fla(Adapter);
    KelWriteMacRegister32(Adapter, fla, KelGetMacRegister32(Adapter, fla) | FLA_REQUEST);
    for (uint32_t poll = 0; poll < GRANT_POLLS && (KelGetMacRegister32(Adapter, fla) & FLA_GRANT) == 0; poll++) {
        KelDelayMicroseconds(GRANT_POLL_MICROSECONDS);
    }
    _KelBitBangSetChipSelect(Adapter, 1);
    _KelBitBangSetDataOut(Adapter, 0);
    _KelBitBangLowerClock(Adapter);
}

void _KelTolvaReleaseFlashGrant(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint32_t fla = Fla(Adapter);
    KelWriteMacRegister32(Adapter, fla, KelGetMacRegister32(Adapter, fla) & ~FLA_REQUEST);
    KelReleaseFlashOwnership(Adapter);
}

// ======================================================================== write enable, opcodes, erases

KEL_STATUS _KelTolvaEnableFlashWrites(KEL_ADAPTER_HANDLE Handle)
{
    SetFlashWriteEnable(Handle, EEC_FWE_ENABLED);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaDisableFlashWrites(KEL_ADAPTER_HANDLE Handle)
{
    SetFlashWriteEnable(Handle, EEC_FWE_DISABLED);
    return KEL_SUCCESS;
}

void _KelTolvaSetFlashOpcodes(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    const uint8_t sector = Adapter->MacType <= KEL_TOLVA_MAC_PAVIL ? flash.LargeEraseOpcode : flash.SmallEraseOpcode;
    const uint32_t wanted = uint32_t{flash.ChipEraseOpcode} << 8 | sector;
    if (KelGetMacRegister32(Adapter, REG_FLOP) != wanted) {
        KelWriteMacRegister32(Adapter, REG_FLOP, wanted);
        KelDebugPrint(MASK_FLASH, "Wrote %X to FLOP register\n", wanted);
    }
}

KEL_STATUS _KelTolvaEraseFlashByFla(KEL_ADAPTER_HANDLE Handle, uint32_t Sector)
{
    const uint32_t fla = Fla(Handle);
    uint32_t value = KelGetMacRegister32(Handle, fla);
    if (Sector == KEL_TOLVA_ERASE_DEVICE) {
        value |= FLA_DEVICE_ERASE;
    } else if (Sector >= FLA_SECTORS) {
        return KEL_INVALID_PARAMETER;
    } else {
        value = Sector << FLA_SECTOR_SHIFT | (value & FLA_SECTOR_KEEP) | FLA_SECTOR_ERASE;
    }
    // The EEC value is given back on every path.
    const uint32_t eecRegister = Eec(Handle);
    const uint32_t eec = KelGetMacRegister32(Handle, eecRegister);
    KelWriteMacRegister32(Handle, eecRegister, eec & ~EEC_FWE_MASK);
    KelWriteMacRegister32(Handle, fla, value);
    for (uint32_t poll = 0; poll < ERASE_POLLS; poll++) {
        if ((KelGetMacRegister32(Handle, fla) & FLA_BUSY) == 0) {
            KelWriteMacRegister32(Handle, eecRegister, eec);
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(1);
    }
    KelDebugPrint(MASK_FLASH, "FLA bit indicates flash is busy and is not clearing. Erase did not succeed.\n");
    KelWriteMacRegister32(Handle, eecRegister, eec);
    return KEL_STATUS_TOLVA_FLASH_WRITE_FAILED;
}

KEL_STATUS _KelPemraEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length)
{
    if (Start % SECTOR_BYTES != 0) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Unable to acquire access!\n");
        return status;
    }
    const uint32_t first = Start / SECTOR_BYTES;
    const uint32_t end = static_cast<uint32_t>((uint64_t{Start} + Length + SECTOR_BYTES - 1) / SECTOR_BYTES);
    for (uint32_t sector = first; sector < end; sector++) {
        status = _KelTolvaEraseFlashByFla(Handle, sector);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH_FAILURE, "Unable to erase sector %x!\n", sector);
            break;
        }
        // Every fourth sector the firmware gets the flash for a moment.
        if (sector != 0 && sector % REGAIN_EVERY_SECTORS == 0) {
            KelReleaseFlashOwnership(Handle);
            KelDelayMilliseconds(REGAIN_WAIT_MILLISECONDS);
            status = KelAcquireFlashOwnership(Handle, true);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH_FAILURE, "Lost flash access!\n");
                return status;
            }
        }
    }
    KelReleaseFlashOwnership(Handle);
    return status;
}

KEL_STATUS _KelPemraEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = _KelTolvaEraseFlashByFla(Handle, KEL_TOLVA_ERASE_DEVICE);
    KelReleaseFlashOwnership(Handle);
    return status;
}

// ======================================================================== ownership

KEL_STATUS _KelPavilAcquireFlashOwnership(KEL_ADAPTER_HANDLE, bool) { return KEL_SUCCESS; }

KEL_STATUS _KelPavilReleaseFlashOwnership(KEL_ADAPTER_HANDLE) { return KEL_SUCCESS; }

KEL_STATUS _KelTolvaAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    for (uint32_t round = 0; round < OWNERSHIP_ROUNDS; round++) {
        if ((KelGetMacRegister32(Handle, Fla(Handle)) & FLA_BUSY) == 0 &&
            tolva_acquire_swfw_semaphore(&context->Hardware, SWFW_EEPROM) == TOLVA_SUCCESS) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(OWNERSHIP_WAIT_MILLISECONDS);
    }
    KelDebugPrint(MASK_FLASH, "Error: Unable to acquire SW semaphore\n");
    return KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelTolvaReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_release_swfw_semaphore(&context->Hardware, SWFW_EEPROM);
    return KEL_SUCCESS;
}

// ======================================================================== sizes and identification

uint32_t _KelTolvaGetEepromFlashSize(KEL_ADAPTER_HANDLE Handle)
{
    const uint64_t code = Handle->MacType;
    if (code == KEL_TOLVA_MAC_PAVEK || code == KEL_TOLVA_MAC_PAVIL) {
        uint16_t word = 0;
        if (!_KelTolvaIsEepromChecksumValid(Handle) || !ReadSerialFlashWord(Handle, &word)) {
            return MIN_FLASH;
        }
        const uint32_t size = MIN_FLASH << SizeCode(word);
        const bool keep = code == KEL_TOLVA_MAC_PAVIL && (word & PAVIL_WHOLE_WORD) == 0 && size > PAVIL_KEPT_BACK;
        return keep ? size - PAVIL_KEPT_BACK : size;
    }
    uint16_t control = 0;
    KelReadEeprom16(Handle, WORD_CONTROL, &control);
    const uint32_t size = MIN_FLASH << SizeCode(control);
    if (code == KEL_TOLVA_MAC_PEMRA) {
        uint16_t word = 0;
        const bool whole = ReadSerialFlashWord(Handle, &word) && (word & PAVIL_WHOLE_WORD) != 0;
        return whole || size <= PAVIL_KEPT_BACK ? size : size - PAVIL_KEPT_BACK;
    }
    if (code <= KEL_TOLVA_MAC_PENKOEM_A) {
        const bool whole = (KelGetMacRegister32(Handle, REG_FLASH_SIZE_PENKO) & PENKO_WHOLE) != 0;
        return SizeLessKeptBack(SizeCode(control), whole, PENKO_KEPT_BACK);
    }
    return MIN_FLASH;
}

KEL_STATUS _KelTolvaMapAndIdFlash(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        KelDebugPrint(MASK_MAP, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsAdapterHandleValid(Adapter)) {
        KelDebugPrint(MASK_MAP, "ERROR: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_FLASH_INFO& flash = Adapter->FlashInfo;
    if ((Adapter->InitFlags & TOLVA_INIT_FLASH) == 0) {
        flash.FlashSize = 0;
        flash.ImageFlashSize = 0;
        flash.FlashId = 0xFFFF;
        flash.SerialFlashId = 0xFFFF;
        KelDebugPrint(MASK_MAP, "ERROR: Flash could not be accessed: %s\n",
                      KelGetStatusDescription(KEL_STATUS_FLASH_DOES_NOT_EXIST));
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    if (flash.MappedAddress != nullptr) {
        LogFinal(flash);
        return KEL_SUCCESS;
    }
    const uint64_t code = Adapter->MacType;
    const uint32_t mode = code > KEL_TOLVA_MAC_PEMRA ? KelGetNvmMode(Adapter) : 0;
    _KelTolvaAssignFlashFunctions(Adapter);
    if (code > KEL_TOLVA_MAC_PEMRA) {
        if (mode != 2 && flash.FlashSize != 0) {
            LogFinal(flash);
            return KEL_SUCCESS;
        }
        if (code == KEL_TOLVA_MAC_PESVO) {
            return _KelPesvoMapAndIdFlash(Adapter);  // the newest model finds its flash through its firmware
        }
    }
    KelDebugPrint(MASK_MAP, "Flash Address: %08X'%08X\n", static_cast<uint32_t>(flash.PhysicalAddress >> 32),
                  static_cast<uint32_t>(flash.PhysicalAddress));
    if (flash.PhysicalAddress == 0) {
        LogFinal(flash);
        return KEL_SUCCESS;
    }
    KEL_STATUS status = MapFlash(Adapter, FIRST_MAP_BYTES);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const bool serial = code <= KEL_TOLVA_MAC_PEMRA || (mode != 0 && code != KEL_TOLVA_MAC_PENKOEM_A);
    // Parts behind the firmware are identified through its host interface.
    status = serial ? _KelIdentifySerialFlash(Adapter) : _KelTolvaGetSecuredFlashId(Adapter);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MAP, serial ? "ERROR: Failed to get flash information.\n"
                                       : "ERROR: Failed to get secured flash ID.\n");
        KelDebugPrint(MASK_MAP, "ERROR: Flash could not be accessed: %s\n", KelGetStatusDescription(status));
        UnmapFlash(Adapter);
        return status;
    }
    KelDebugPrint(MASK_MAP, "Flash ID: %04X Size: %08X\n", flash.FlashId, flash.ImageFlashSize);
    _KelTolvaSetFlashOpcodes(Adapter);
    UnmapFlash(Adapter);

    uint32_t size = flash.ImageFlashSize;
    const uint32_t nvm = NvmFlashSize(Adapter);
    if (nvm < size) {
        KelDebugPrint(MASK_MAP, "Physical flash size is larger than EEPROM setting - setting flash size to %d\n", nvm);
        size = nvm;
    }
    const uint16_t id = flash.FlashId;
    status = MapFlash(Adapter, size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    flash.FlashId = id;
    flash.FlashSize = size;
    if (code > KEL_TOLVA_MAC_PEMRA) {
        // The later generations reach their flash through the firmware: no window is kept.
        UnmapFlash(Adapter);
        flash.FlashSize = flash.ImageFlashSize;
    }
    LogFinal(flash);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    const KEL_STATUS status = Identified(Handle);
    *Size = Handle->FlashInfo.FlashSize;
    return status;
}

KEL_STATUS _KelTolvaGetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* FlashId)
{
    const KEL_STATUS status = Identified(Handle);
    *FlashId = Handle->FlashInfo.FlashId;
    return status;
}

KEL_STATUS _KelTolvaGetFlashInformation(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_INFO* Info)
{
    const KEL_STATUS status = Identified(Handle);
    *Info = Handle->FlashInfo;
    return status;
}

KEL_STATUS _KelTolvaGetFlashAddress(KEL_ADAPTER_HANDLE Handle, void** Mapped, uint64_t* Physical)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Mapped == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Identified(Handle);
    const KEL_FLASH_INFO& flash = Handle->FlashInfo;
    *Mapped = flash.MappedAddress;
    if (Physical != nullptr) {
        *Physical = flash.PhysicalAddress;
    }
    return flash.FlashId == 0 || flash.PhysicalAddress == 0 || flash.MappedAddress == nullptr
               ? KEL_STATUS_FLASH_DOES_NOT_EXIST
               : KEL_SUCCESS;
}
