// Module 5's register-level flash programming for debug firmware and blank devices: byte
// writes through the flash command register or the mapped window, device and sector
// erases through the flash access register, sector read-modify-write, the whole-image
// write and the region wrappers, and the Shadow RAM bank, section pointers and checksum
// of a blank device read straight from its flash.
#include <array>
#include <span>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_FAILURE = 0x880000;
constexpr uint64_t MAC_RUNDAL = 0x50001;

// The firmware-assisted byte write: the byte in the data register, then the command.
constexpr uint32_t REG_FLASH_COMMAND = 0xB6120;
constexpr uint32_t REG_FLASH_DATA = 0xB6124;
constexpr uint32_t COMMAND_WRITE = 0x5000000;
constexpr uint32_t COMMAND_OFFSET_MASK = 0xFFFFFF;
constexpr uint32_t COMMAND_DONE = 0x80000000;
constexpr uint32_t COMMAND_NOT_READY = 0x48000000;
constexpr uint32_t READY_POLLS = 100;
constexpr uint32_t READY_POLL_US = 5;
constexpr uint32_t DONE_POLLS = 200;
constexpr uint32_t DONE_POLL_US = 20;

// Erases through the flash access register.
constexpr uint32_t REG_FLASH_ACCESS = 0xB6108;
constexpr uint32_t FLA_DEVICE_ERASE = 0x80000000;
constexpr uint32_t FLA_SECTOR_ERASE = 0x20000000;
constexpr uint32_t FLA_SECTOR_SHIFT = 18;
constexpr uint32_t FLA_BUSY = 0x40000000;
constexpr uint32_t ERASE_POLL_MS = 10;
constexpr uint32_t SECTOR_ERASE_POLLS = 200;
constexpr uint32_t DEVICE_ERASE_POLLS = 40000;

// Serial-flash status bits that block writes: block protection and its write protection.
constexpr uint8_t STATUS_PROTECTION = 0xBC;
constexpr uint32_t UNPROTECT_SETTLE_MS = 15;

constexpr uint32_t SECTOR = QORV_FLASH_PAGE;
constexpr uint32_t BLANK_PROBE_BYTES = 10;
constexpr uint32_t ERASE_ATTEMPTS = 10;
constexpr uint32_t PROGRESS_STEP = 10000;

// Blank-flash layout: the checksum word of a bank and the two areas the sum leaves out.
constexpr uint32_t CHECKSUM_BYTE = 126;
constexpr uint32_t SECTION_VPD = 9;
constexpr uint32_t SECTION_PCIE_ALT = 18;
constexpr uint32_t EXCLUDED_AREA_BYTES = 1024;
constexpr uint16_t CHECKSUM_BASE = 0xBABA;

uint32_t Register(KEL_ADAPTER_HANDLE Handle, uint32_t Offset)
{
    uint32_t value = 0;
    KelReadMacRegister32(Handle, Offset, &value);
    return value;
}

bool IsRundal(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType == MAC_RUNDAL; }

bool CommandReady(uint32_t Value) { return (Value & COMMAND_DONE) != 0 && (Value & COMMAND_NOT_READY) == 0; }

KEL_STATUS WriteFailure(const char* Function, uint32_t Offset, KEL_STATUS Status)
{
    KelDebugPrint(MASK_FAILURE, "%s: ERROR 0x%X - failed to write flash at offset: 0x%X\n", Function, Status, Offset);
    return Status;
}

// One byte through the command register, the wait for its ready state and for its end.
KEL_STATUS CommandWriteByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value, const char* Function)
{
    bool ready = false;
    for (uint32_t poll = 0; poll < READY_POLLS && !ready; poll++) {
        ready = CommandReady(Register(Handle, REG_FLASH_COMMAND));
        if (!ready) {
            KelDelayMicroseconds(READY_POLL_US);
        }
    }
    if (!ready) {
        return WriteFailure(Function, Offset, KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    KelWriteMacRegister32(Handle, REG_FLASH_DATA, Value);
    KelWriteMacRegister32(Handle, REG_FLASH_COMMAND, (Offset & COMMAND_OFFSET_MASK) | COMMAND_WRITE);
    for (uint32_t poll = 0; poll < DONE_POLLS; poll++) {
        KelDelayMicroseconds(DONE_POLL_US);
        if ((Register(Handle, REG_FLASH_COMMAND) & COMMAND_DONE) != 0) {
            return KEL_SUCCESS;
        }
    }
    return WriteFailure(Function, Offset, KEL_STATUS_FLASH_WRITE_FAILED);
}

// A wider value byte by byte; the first failure is returned.
template <typename T, typename Writer>
KEL_STATUS WriteBytes(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, T Value, bool MostSignificantFirst, Writer Write)
{
    for (uint32_t index = 0; index < sizeof(T); index++) {
        const uint32_t shift = 8 * (MostSignificantFirst ? sizeof(T) - 1 - index : index);
        const KEL_STATUS status = Write(Handle, Offset + index, static_cast<uint8_t>(Value >> shift));
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS WaitWhileErasing(KEL_ADAPTER_HANDLE Handle, uint32_t Polls)
{
    for (uint32_t poll = 0; poll < Polls; poll++) {
        if ((Register(Handle, REG_FLASH_ACCESS) & FLA_BUSY) == 0) {
            return KEL_SUCCESS;
        }
        KelDelayMilliseconds(ERASE_POLL_MS);
    }
    return KEL_STATUS_FLASH_WRITE_FAILED;
}

KEL_STATUS IdleBeforeErase(KEL_ADAPTER_HANDLE Handle)
{
    if (_KelQorvWaitForFlashIdle(Handle, 0, 0) != 0) {
        KelDebugPrint(MASK_FLASH, "Flash is busy (or you are in the normal programming mode)and is not clearing. Erase "
                                  "did not succeed.\n");
        return KEL_STATUS_FLASH_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

void Report(KEL_PROGRESS_CALLBACK Progress, uint32_t Offset, uint32_t Size)
{
    if (Progress != nullptr && Offset % PROGRESS_STEP == 0) {
        Progress(static_cast<uint8_t>(uint64_t{Offset} * 100 / Size));
    }
}

}  // namespace

bool _KelQorvFlashIsBlank(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t offset = 0; offset < BLANK_PROBE_BYTES; offset++) {
        uint8_t value = 0;
        if (KelReadFlash8(Handle, offset, &value) != KEL_SUCCESS || value != 0xFF) {
            return false;
        }
    }
    return true;
}

KEL_STATUS _KelQorvKeepDeviceMacAddresses(KEL_ADAPTER_HANDLE Handle, const uint8_t** Image, uint32_t Size,
                                          uint32_t Flags, std::vector<uint8_t>& Kept, bool* Keep,
                                          const char* ModuleError)
{
    *Keep = !_KelQorvFlashIsBlank(Handle) && (Flags & KEL_FLASH_WRITE_MAC_NOT_PRESERVED) == 0;
    if (!*Keep) {
        return KEL_SUCCESS;
    }
    Kept.assign(*Image, *Image + Size);
    void* module = nullptr;
    uint32_t moduleSize = 0;
    KEL_STATUS status =
        KelGetModuleFromComboImage(Handle, QORV_MODULE_SHADOW_RAM, Kept.data(), Size, &module, &moduleSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "%s", ModuleError);
        return status;
    }
    status = _KelQorvWriteMacAddressToImage(Handle, static_cast<uint16_t*>(module), moduleSize / 2);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Can not update image to write");
        return status;
    }
    *Image = Kept.data();
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvUnprotectFlashBeforeWrite(KEL_ADAPTER_HANDLE Handle)
{
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.BeginAccess != nullptr) {
        flash.BeginAccess(Handle);
    }
    const uint8_t status = _KelBitBangReadStatusRegister(Handle);
    if (flash.EndAccess != nullptr) {
        flash.EndAccess(Handle);
    }
    if ((status & STATUS_PROTECTION) == 0) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS written = _KelSerialFlashWriteStatusRegister(Handle, 1);
    KelDelayMilliseconds(UNPROTECT_SETTLE_MS);
    return written;
}

KEL_STATUS _KelQorvEmpWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return CommandWriteByte(Handle, Offset, Value, __func__);
}

KEL_STATUS _KelQorvEmpWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return WriteBytes(Handle, Offset, Value, true, _KelQorvEmpWriteFlash8);
}

KEL_STATUS _KelQorvEmpWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return WriteBytes(Handle, Offset, Value, true, _KelQorvEmpWriteFlash8);
}

KEL_STATUS _KelQorvMemWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    if (_KelQorvWaitForFlashIdle(Handle, 0, 0) != 0) {
        KelDebugPrint(MASK_FLASH, "FLASH mem-mapped write failed - it seems the FLASH is busy.\n");
        return KEL_STATUS_FLASH_WRITE_FAILED;
    }
    const KEL_STATUS status = _KelMemWriteFlash8(Handle, Offset, Value);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "8 bit FLASH mem-mapped write error on address 0x%x.", Offset);
    }
    return status;
}

KEL_STATUS _KelQorvMemWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return WriteBytes(Handle, Offset, Value, false, _KelQorvMemWriteFlash8);
}

KEL_STATUS _KelQorvMemWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return WriteBytes(Handle, Offset, Value, false, _KelQorvMemWriteFlash8);
}

KEL_STATUS _KelQorvEraseFlashImage(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = IdleBeforeErase(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (IsRundal(Handle)) {
        _KelQorvUnprotectFlashBeforeWrite(Handle);
    }
    status = KelWriteMacRegister32(Handle, REG_FLASH_ACCESS, Register(Handle, REG_FLASH_ACCESS) | FLA_DEVICE_ERASE);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Flash Erase failed because register write did not succeed.\n");
        return status;
    }
    status = WaitWhileErasing(Handle, DEVICE_ERASE_POLLS);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "FL_BUSY bit indicates Flash is busy and is not clearing. Erase did not succeed.\n");
    }
    return status;
}

KEL_STATUS _KelQorvEraseFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector)
{
    KEL_STATUS status = IdleBeforeErase(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    KelWriteMacRegister32(Handle, REG_FLASH_ACCESS, Sector << FLA_SECTOR_SHIFT | FLA_SECTOR_ERASE);
    return WaitWhileErasing(Handle, SECTOR_ERASE_POLLS);
}

KEL_STATUS _KelQorvReadFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer, uint32_t* Size)
{
    if (Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(MASK_FLASH, "_KelQorvReadFlashSector error: Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Size < SECTOR) {
        KelDebugPrint(MASK_FLASH, "_KelQorvReadFlashSector error: buffer too small\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    *Size = SECTOR;
    for (uint32_t index = 0; index < SECTOR; index++) {
        const KEL_STATUS status = KelReadFlash8(Handle, Sector * SECTOR + index, &Buffer[index]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "_KelQorvReadFlashSector error: flash read failed");
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteFlashSector(KEL_ADAPTER_HANDLE Handle, uint32_t Sector, const uint8_t* Data, uint32_t Length)
{
    if (Data == nullptr || Length < SECTOR) {
        KelDebugPrint(MASK_FLASH, "_KelQorvWriteFlashSector: InvalidParameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelQorvEraseFlashSector(Handle, Sector);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "_KelQorvWriteFlashSector: error erasing sector: 0x%X\n", Sector);
        return status;
    }
    for (uint32_t index = 0; index < SECTOR; index++) {
        status = KelWriteFlash8(Handle, Sector * SECTOR + index, Data[index]);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "_KelQorvWriteFlashSector: error writing sector: 0x%X, byte: 0x%X\n", Sector,
                          index);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                     KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Image == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    bool keep = false;
    std::vector<uint8_t> kept;
    KEL_STATUS prepared =
        _KelQorvKeepDeviceMacAddresses(Handle, &Image, Size, Flags, kept, &keep, "ERROR: Problem geting SR module pointer\n");
    if (prepared != KEL_SUCCESS) {
        return prepared;
    }
    if (IsRundal(Handle)) {
        _KelQorvUnprotectFlashBeforeWrite(Handle);
    }
    if ((Flags & KEL_FLASH_WRITE_NO_ERASE) == 0) {
        KEL_STATUS erased = KEL_STATUS_FLASH_WRITE_FAILED;
        for (uint32_t attempt = 0; attempt < ERASE_ATTEMPTS && erased != KEL_SUCCESS; attempt++) {
            erased = KelEraseFlashImage(Handle);
        }
        if (erased != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Flash erase failed\n");
            return erased;
        }
        KelDelayMicroseconds(100);
    }
    uint8_t dummy = 0;
    KelReadFlash8(Handle, 0, &dummy);
    KelEnableFlashWrites(Handle);
    KEL_STATUS status = KEL_STATUS_RESOURCE_UNAVAILABLE;  // nothing written
    for (uint32_t offset = 0; offset < Size; offset++) {
        Report(Progress, offset, Size);
        if (Image[offset] == 0xFF) {
            continue;
        }
        status = CommandWriteByte(Handle, offset, Image[offset], __func__);
        if (status != KEL_SUCCESS) {
            break;
        }
    }
    KelDisableFlashWrites(Handle);
    if (!keep || status != KEL_SUCCESS) {
        return status;
    }
    status = _KelQorvBlankFlashUpdateChecksum(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to update checksum\n");
    }
    return status;
}

KEL_STATUS _KelQorvWriteFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                   KEL_PROGRESS_CALLBACK Progress)
{
    return _KelQorvWriteFlashImageEx(Handle, Image, Size, 0, Progress);
}

KEL_STATUS _KelQorvEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size)
{
    if (IsRundal(Handle)) {
        _KelQorvUnprotectFlashBeforeWrite(Handle);
    }
    return _KelGenericEraseFlashRegion(Handle, Offset, Size);
}

KEL_STATUS _KelQorvWriteFlashRegionEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                                      uint32_t Flags, KEL_PROGRESS_CALLBACK Progress)
{
    if (IsRundal(Handle)) {
        _KelQorvUnprotectFlashBeforeWrite(Handle);
    }
    return _KelGenericWriteFlashRegionEx(Handle, Data, Length, Offset, Flags, Progress);
}

KEL_STATUS _KelQorvWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, uint32_t Offset,
                                    KEL_PROGRESS_CALLBACK Progress)
{
    return _KelQorvWriteFlashRegionEx(Handle, Data, Length, Offset, 0, Progress);
}

// A whole flash image is the region that starts at the flash's first byte, erased first.
KEL_STATUS _KelQorvWriteSharedFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                         KEL_PROGRESS_CALLBACK Progress)
{
    return _KelQorvWriteFlashRegionEx(Handle, Image, Size, 0, 0, Progress);
}

// ======================================================================== blank-flash fields

KEL_STATUS _KelQorvBlankFlashGetShadowRamPointer(KEL_ADAPTER_HANDLE Handle, uint32_t* Bank)
{
    return _KelGetValidShadowRamBank(Handle, Bank);
}

KEL_STATUS _KelQorvBlankFlashIsSectionInShadowRam(KEL_ADAPTER_HANDLE, uint16_t Pointer, uint32_t* Sectors)
{
    if (Sectors == nullptr) {
        KelDebugPrint(MASK_FLASH, "%s: invalid parameter\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    *Sectors = (Pointer & 0x8000) != 0 ? Pointer & 0x7FFFu : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBlankFlashGetSectionPointer(KEL_ADAPTER_HANDLE Handle, uint32_t Section, uint32_t* Offset)
{
    if (Offset == nullptr) {
        KelDebugPrint(MASK_FLASH, "%s: invalid parameter\n", __func__);
        return KEL_INVALID_PARAMETER;
    }
    uint32_t bank = 0;
    KEL_STATUS status = _KelQorvBlankFlashGetShadowRamPointer(Handle, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "%s: failed to get Shadow RAM pointer\n", __func__);
        return status;
    }
    uint8_t word = 0;
    status = _KelQorvGetBlankFlashModulePointerWord(Handle, Section, &word);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "%s: failed to get Auto Generated Pointers module pointer\n", __func__);
        return status;
    }
    uint16_t pointer = 0;
    status = KelReadFlash16(Handle, bank + 2u * word, &pointer);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "%s: flash read failed\n", __func__);
        return status;
    }
    *Offset = (pointer & 0x8000) != 0 ? _KelQorvPointerToBytes(pointer) : bank + 2u * pointer;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBlankFlashCalculateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Checksum == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t bank = 0;
    uint32_t vpd = 0;
    uint32_t alternate = 0;
    KEL_STATUS status = _KelQorvBlankFlashGetShadowRamPointer(Handle, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to get Shadow RAM pointer\n");
        return status;
    }
    status = _KelQorvBlankFlashGetSectionPointer(Handle, SECTION_VPD, &vpd);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to get VPD pointer\n");
        return status;
    }
    status = _KelQorvBlankFlashGetSectionPointer(Handle, SECTION_PCIE_ALT, &alternate);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to get PCIe ALT Auto-Load pointer\n");
        return status;
    }
    auto excluded = [&](uint32_t At) {
        return At == bank + CHECKSUM_BYTE || (At >= vpd && At - vpd < EXCLUDED_AREA_BYTES) ||
               (At >= alternate && At - alternate < EXCLUDED_AREA_BYTES);
    };
    uint16_t sum = 0;
    for (uint32_t at = bank; at < bank + QORV_SHADOW_RAM_BANK_BYTES; at += 2) {
        if (excluded(at)) {
            continue;
        }
        uint16_t word = 0;
        status = KelReadFlash16(Handle, at, &word);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Failed to read flash at offset: %x\n", at);
            return status;
        }
        sum = static_cast<uint16_t>(sum + word);
    }
    *Checksum = static_cast<uint16_t>(CHECKSUM_BASE - sum);
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBlankFlashUpdateChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint32_t bank = 0;
    KEL_STATUS status = _KelQorvBlankFlashGetShadowRamPointer(Handle, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get ShadowRam pointer\n");
        return status;
    }
    uint16_t checksum = 0;
    status = _KelQorvBlankFlashCalculateChecksum(Handle, &checksum);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed calculate checksum\n");
        return status;
    }
    const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(checksum), static_cast<uint8_t>(checksum >> 8)};
    return _KelQorvBlankFlashPatchFlash(Handle, bank + CHECKSUM_BYTE, bytes, "ERROR: Failed to read flash sector\n",
                                        "ERROR: Failed to write new checksum\n");
}

KEL_STATUS _KelQorvBlankFlashPatchFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, std::span<const uint8_t> Bytes,
                                        const char* ReadError, const char* WriteError)
{
    std::vector<uint8_t> sector(SECTOR);
    uint32_t done = 0;
    while (done < Bytes.size()) {
        const uint32_t at = Offset + done;
        const uint32_t index = at / SECTOR;
        uint32_t size = SECTOR;
        KEL_STATUS status = _KelQorvReadFlashSector(Handle, index, sector.data(), &size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "%s", ReadError);
            return status;
        }
        // The bytes that fall into this sector.
        while (done < Bytes.size() && (Offset + done) / SECTOR == index) {
            sector[(Offset + done) % SECTOR] = Bytes[done];
            done++;
        }
        // MAC codes above 0x50001 write through their SPI controller.
        status = Handle->MacType > MAC_RUNDAL ? _KelQnwWriteFlashSector(Handle, index, sector.data(), SECTOR)
                                              : _KelQorvWriteFlashSector(Handle, index, sector.data(), SECTOR);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "%s", WriteError);
            return status;
        }
    }
    return KEL_SUCCESS;
}

// ======================================================================== blank-flash MAC addresses

namespace {

constexpr uint32_t IMMEDIATE_POINTER_BYTE = 156;  // word 0x4E of the bank
constexpr uint16_t IMMEDIATE_STRUCTURE_MIN = 0x4000;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr uint32_t KIND_PORT = 3;
constexpr uint32_t KIND_PCIE_SERIAL = 5;

}  // namespace

KEL_STATUS _KelQorvBlankFlashWriteImmediateField(KEL_ADAPTER_HANDLE Handle, uint16_t Id, uint16_t Value)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint16_t structure = 0;
    if (_KelQorvGetNvmMapVersion(Handle, nullptr, &structure, nullptr, 0) != KEL_SUCCESS ||
        structure < IMMEDIATE_STRUCTURE_MIN || Handle->MacType != MAC_RUPSI) {
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    uint32_t bank = 0;
    KEL_STATUS status = _KelQorvBlankFlashGetShadowRamPointer(Handle, &bank);
    uint16_t pointer = 0;
    if (status == KEL_SUCCESS) {
        status = KelReadFlash16(Handle, bank + IMMEDIATE_POINTER_BYTE, &pointer);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get Immediate Fields module offset\n");
        return status;
    }
    if ((pointer & 0x7FFF) == 0x7FFF) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid Immediate Fields module pointer\n");
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    const uint32_t start = 2u * pointer;
    uint16_t length = 0;
    status = KelReadFlash16(Handle, start, &length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get Immediate Fields module size\n");
        return status;
    }
    uint32_t flashSize = 0;
    KelGetFlashSize(Handle, &flashSize);
    // The module's words (its length word among them) lie in the flash; the pairs after the
    // length word are searched inside them.
    if (2ull * length > flashSize || uint64_t{start} + 2ull * length > flashSize) {
        KelDebugPrint(MASK_FLASH, "ERROR: Module size 0x%X exceeds flash size 0x%X\n", 2u * length, flashSize);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    for (uint32_t pair = 0; 2 * pair + 3 <= length; pair++) {
        uint16_t id = 0;
        status = KelReadFlash16(Handle, start + 2 + 4 * pair, &id);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to read Flash sector\n");
            return status;
        }
        if (id == Id) {
            const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
            return _KelQorvBlankFlashPatchFlash(Handle, start + 4 + 4 * pair, bytes,
                                                "ERROR: Failed to read Flash sector\n",
                                                "ERROR: Failed to replace Flash sector\n");
        }
    }
    return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
}

KEL_STATUS _KelQorvBlankFlashWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Kind, const uint8_t* Address,
                                                    uint32_t Index)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s (MAC Address type: %d)\n", __func__, Kind);
    uint16_t base = 0;
    if ((Kind == KIND_PORT || Kind == KIND_PCIE_SERIAL) && _KelQorvGetMacImmediateFieldBase(Kind, &base) == KEL_SUCCESS) {
        for (uint32_t word = 0; word < 3; word++) {
            const auto value = static_cast<uint16_t>(Address[2 * word] | Address[2 * word + 1] << 8);
            if (_KelQorvBlankFlashWriteImmediateField(Handle, static_cast<uint16_t>(base + word), value) !=
                KEL_SUCCESS) {
                break;  // a device without the field, or one that failed: the record still follows
            }
        }
    }
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t bank = 0;
    KEL_STATUS status = _KelQorvGetMacAddressOffset(Handle, Kind, Index, &first, &second, nullptr, 0);
    if (status == KEL_SUCCESS) {
        status = _KelQorvBlankFlashGetShadowRamPointer(Handle, &bank);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get MAC address offset\n");
        return status;
    }
    // The record's words are words of the valid bank, wherever that bank lies.
    const std::span<const uint8_t> bytes(Address, 6);
    const char* readError = "ERROR: Failed to read Flash sector\n";
    const char* writeError = "ERROR: Failed to replace Flash sector\n";
    if (Kind == KIND_PORT) {
        status = _KelQorvBlankFlashPatchFlash(Handle, bank + 2 * first, bytes.first(4), readError, writeError);
        if (status == KEL_SUCCESS) {
            status = _KelQorvBlankFlashPatchFlash(Handle, bank + 2 * second, bytes.subspan(4), readError, writeError);
        }
        return status;
    }
    return _KelQorvBlankFlashPatchFlash(Handle, bank + 2 * first, bytes, readError, writeError);
}
