// Module 3's flash behind the firmware's host interface: the identity command, reads and
// writes of up to 1 KB per command under flash ownership, the small reads and writes,
// region erase in one- or three-sector commands and region write, the whole-flash read,
// the flash slots by NVM mode, and the firmware services next to them.
#include "adapters/module3/tolva_hostif_flash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_common.h"
#include "adapters/module3/tolva_flash.h"
#include "adapters/module3/tolva_flash_modules.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_penko_modules.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelslotinstall.h"

namespace {

constexpr uint32_t MASK_FLASH = 0x80000;
constexpr uint32_t MASK_FLASH_FAILURE = 0x880000;
constexpr uint32_t MASK_FIRMWARE = 0x840000;
constexpr uint32_t MASK_RECOVERY = 0x80200;

constexpr uint32_t COMMAND_BYTES = 1792;
constexpr uint32_t HEADER_BYTES = 12;
constexpr uint32_t CHUNK_BYTES = 1024;
constexpr uint32_t COMMAND_TIMEOUT = 500;
constexpr uint32_t ERASE_TIMEOUT = 1000;
constexpr uint8_t FLASH_READ = 0x30;
constexpr uint8_t FLASH_WRITE = 0x32;
constexpr uint8_t FLASH_ERASE = 0x35;
constexpr uint8_t FLASH_IDENTITY = 0x37;
constexpr uint32_t IDENTITY_BYTES = 12;
constexpr uint8_t IDENTITY_HAS_ID = 0x80;
constexpr uint32_t WRITE_PAUSE_EVERY = 10;
constexpr uint32_t WRITE_PAUSE_MILLISECONDS = 8;
constexpr uint32_t SECTOR_BYTES = 0x1000;
constexpr uint32_t ERASE_GROUP = 3 * SECTOR_BYTES;
constexpr uint32_t ERASE_PAUSE_MILLISECONDS = 10;

constexpr uint32_t REG_FLASH_PENKO = 0x11048;
constexpr uint32_t PENKO_WHOLE = 1u << 2;
constexpr uint32_t PENKO_KEPT_BACK = 0x40000;
constexpr uint32_t MIN_FLASH = 0x10000;

constexpr uint32_t PHY_RESET_BIT = 1u << 6;
constexpr uint32_t PHY_DEVICE_VENDOR = 30;
constexpr uint32_t PHY_REGISTER_CLEARED = 0xC474;
constexpr uint32_t PHY_REGISTER_SET = 0xC442;
constexpr uint32_t PHY_SETTLE_MILLISECONDS = 1000;

constexpr uint32_t FIRMWARE_MODULE = 21;
constexpr uint32_t FIRMWARE_VERSION_AT = 656;
constexpr uint32_t FIRMWARE_TEXT_BYTES = 64;
constexpr uint32_t FWSM_RECOVERY = 1u << 5;
constexpr uint32_t RECOVERY_MODE = 4;
constexpr uint32_t NVM_MODE_HOST = 0;
constexpr uint32_t NVM_MODE_NONE = 2;
constexpr uint32_t NVM_MODE_CORRUPTED = 4;
constexpr uint32_t PEMRA_VERIFY_SKIP = 8192;

void PutBig(uint8_t* At, uint32_t Value, uint32_t Bytes)
{
    for (uint32_t i = 0; i < Bytes; i++) {
        At[i] = static_cast<uint8_t>(Value >> (8 * (Bytes - 1 - i)));
    }
}

tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

// Flash ownership for one command: taken here only when the caller holds none of either
// kind, so that a caller's ownership is never given back in the middle of its work.
class ChunkOwnership {
public:
    explicit ChunkOwnership(KEL_ADAPTER_HANDLE Handle) : Handle(Handle) {}
    ChunkOwnership(const ChunkOwnership&) = delete;
    ChunkOwnership& operator=(const ChunkOwnership&) = delete;
    ~ChunkOwnership()
    {
        if (Taken) {
            KelReleaseFlashOwnership(Handle);
        }
    }
    KEL_STATUS Take(bool Write)
    {
        const KEL_FLASH_INFO& info = Handle->FlashInfo;
        if (info.ReadOwnership != 0 || info.WriteOwnership != 0) {
            return KEL_SUCCESS;
        }
        const KEL_STATUS status = KelAcquireFlashOwnership(Handle, Write);
        Taken = status == KEL_SUCCESS;
        return status;
    }
    bool TookIt() const { return Taken; }

private:
    KEL_ADAPTER_HANDLE Handle;
    bool Taken = false;
};

// One command in a buffer of the host interface's size, sent with the reply read back.
KEL_STATUS Send(tolva_hw* hw, uint8_t* Buffer, uint32_t Length, uint32_t Timeout)
{
    return tolva_host_interface_command(hw, Buffer, Length, Timeout, true) == TOLVA_SUCCESS ? KEL_SUCCESS
                                                                                           : KEL_STATUS_TOLVA_HOST_INTERFACE;
}

KEL_STATUS FlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    *Size = 0;
    return KelGetFlashSize(Handle, Size);
}

bool Fits(uint32_t Offset, uint32_t Length, uint32_t Size)
{
    return uint64_t{Offset} + Length <= Size;
}

// The context and the flash size every transfer starts from.
KEL_STATUS StartTransfer(KEL_ADAPTER_HANDLE Handle, tolva_hw** Hw, uint32_t* Size)
{
    *Hw = HwOf(Handle);
    return *Hw != nullptr ? FlashSize(Handle, Size) : KEL_STATUS_ADAPTER_HANDLE_INVALID;
}

// Bytes 4-11 of a flash command: the address and the length, big-endian, then two
// reserved bytes.
void PutRange(uint8_t* Bytes, uint32_t Address, uint32_t Length)
{
    PutBig(&Bytes[4], Address, 4);
    PutBig(&Bytes[8], Length, 2);
    Bytes[10] = Bytes[11] = 0;
}

}  // namespace

// ======================================================================== identity

KEL_STATUS _KelTolvaGetSecuredFlashId(KEL_ADAPTER_STRUCTURE* Adapter)
{
    tolva_hw* hw = HwOf(Adapter);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint8_t command[IDENTITY_BYTES] = {FLASH_IDENTITY, 0, 0, 0xFF};
    KEL_STATUS status = Send(hw, command, IDENTITY_BYTES, COMMAND_TIMEOUT);
    if (status == KEL_SUCCESS && tolva_get_hi_status(hw, nullptr) != TOLVA_SUCCESS) {
        status = KEL_STATUS_TOLVA_HOST_INTERFACE;
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t size = uint32_t{command[4]} << 24 | uint32_t{command[5]} << 16 | uint32_t{command[6]} << 8 | command[7];
    uint16_t id = (command[8] & IDENTITY_HAS_ID) != 0 ? static_cast<uint16_t>(command[9] << 8 | command[10])
                                                      : KEL_FLASH_ID_PROTECTED;
    const KEL_FLASH_PART* part = nullptr;
    _KelFindFlashPart(&id, &part);
    status = _KelSetupSerialFlash(Adapter, part, size);
    Adapter->FlashInfo.FlashId = id;
    return status;
}

// ======================================================================== reads and writes

KEL_STATUS _KelTolvaHostIfReadFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length, uint8_t* Buffer,
                                        KEL_PROGRESS_CALLBACK Progress, uint32_t Scale)
{
    tolva_hw* hw = nullptr;
    uint32_t size = 0;
    KEL_STATUS status = StartTransfer(Handle, &hw, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Buffer == nullptr || Length % 4 != 0 || !Fits(Offset, Length, size) || Scale == 0 || Scale > 100) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_LIBRARY_BUFFER<uint8_t> command = _KelAllocateBuffer<uint8_t>(COMMAND_BYTES);
    if (command == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    for (uint32_t done = 0; done < Length;) {
        const uint32_t chunk = std::min(Length - done, CHUNK_BYTES);
        std::fill_n(command.get(), COMMAND_BYTES, uint8_t{0xFF});
        uint8_t* bytes = command.get();
        bytes[0] = FLASH_READ;
        bytes[1] = 0x06;
        bytes[2] = 0;
        bytes[3] = 0xFF;
        PutRange(bytes, Offset + done, chunk);
        ChunkOwnership ownership(Handle);
        status = ownership.Take(false);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH_FAILURE, "Failed to obtain flash ownership!\n");
            return status;
        }
        status = Send(hw, bytes, COMMAND_BYTES, COMMAND_TIMEOUT);
        if (status != KEL_SUCCESS || (bytes[2] & 0x0F) != TOLVA_HI_STATUS_SUCCESS) {
            KelDebugPrint(MASK_FLASH_FAILURE, "Failed to read offset 0x%X, breaking!\n", Offset + done);
            return KEL_STATUS_TOLVA_FLASH_READ_FAILED;
        }
        std::memcpy(Buffer + done, bytes + HEADER_BYTES, chunk);
        done += chunk;
        if (Progress != nullptr) {
            Progress(static_cast<uint8_t>(uint64_t{done} * Scale / Length));
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaHostIfWriteFlashData(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                                         const uint8_t* Data, KEL_PROGRESS_CALLBACK Progress)
{
    tolva_hw* hw = nullptr;
    uint32_t size = 0;
    KEL_STATUS status = StartTransfer(Handle, &hw, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Data == nullptr || !Fits(Offset, Length, size)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_LIBRARY_BUFFER<uint8_t> command = _KelAllocateBuffer<uint8_t>(COMMAND_BYTES);
    if (command == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    uint32_t owned = 0;
    for (uint32_t done = 0; done < Length;) {
        const uint32_t chunk = std::min(Length - done, CHUNK_BYTES);
        uint8_t* bytes = command.get();
        std::fill_n(bytes, COMMAND_BYTES, uint8_t{0});
        bytes[0] = FLASH_WRITE;
        PutBig(&bytes[1], chunk + 8, 2);
        bytes[3] = 0xFF;
        PutRange(bytes, Offset + done, chunk);
        std::memcpy(bytes + HEADER_BYTES, Data + done, chunk);
        ChunkOwnership ownership(Handle);
        status = ownership.Take(true);
        if (status != KEL_SUCCESS) {
            return status;
        }
        // The transport sends whole dwords.
        status = Send(hw, bytes, (HEADER_BYTES + chunk + 3) & ~3u, COMMAND_TIMEOUT);
        if (status != KEL_SUCCESS || bytes[2] != TOLVA_HI_STATUS_SUCCESS) {
            KelDebugPrint(MASK_FLASH_FAILURE, "Failed to write sector 0x%X, breaking!\n", Offset + done);
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        done += chunk;
        if (ownership.TookIt() && ++owned % WRITE_PAUSE_EVERY == 0) {
            KelDelayMilliseconds(WRITE_PAUSE_MILLISECONDS);
        }
        if (Progress != nullptr) {
            Progress(static_cast<uint8_t>(_KelPercent(done, Length)));
        }
    }
    return KEL_SUCCESS;
}

namespace {

template <typename Value>
KEL_STATUS ReadSmall(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, Value* Out)
{
    if (Out == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint8_t bytes[4] = {};
    const KEL_STATUS status = _KelTolvaHostIfReadFlashData(Handle, Offset, sizeof(bytes), bytes, nullptr, 100);
    if (status == KEL_SUCCESS) {
        Value value = 0;
        for (uint32_t i = 0; i < sizeof(Value); i++) {
            value = static_cast<Value>(value | Value{bytes[i]} << (8 * i));
        }
        *Out = value;
    }
    return status;
}

template <typename Value>
KEL_STATUS WriteSmall(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, Value In)
{
    uint8_t bytes[sizeof(Value)];
    for (uint32_t i = 0; i < sizeof(Value); i++) {
        bytes[i] = static_cast<uint8_t>(In >> (8 * i));
    }
    return _KelTolvaHostIfWriteFlashData(Handle, Offset, sizeof(Value), bytes, nullptr);
}

}  // namespace

KEL_STATUS _KelTolvaHostIfReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return ReadSmall(Handle, Offset, Value);
}
KEL_STATUS _KelTolvaHostIfReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return ReadSmall(Handle, Offset, Value);
}
KEL_STATUS _KelTolvaHostIfReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadSmall(Handle, Offset, Value);
}
KEL_STATUS _KelTolvaHostIfWriteFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return WriteSmall(Handle, Offset, Value);
}
KEL_STATUS _KelTolvaHostIfWriteFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return WriteSmall(Handle, Offset, Value);
}
KEL_STATUS _KelTolvaHostIfWriteFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return WriteSmall(Handle, Offset, Value);
}

// ======================================================================== regions

KEL_STATUS _KelTolvaHostIfEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size)
{
    KelDebugPrint(MASK_FLASH, "Entering _KelTolvaHostIfEraseFlashRegion\n");
    tolva_hw* hw = KelIsAdapterHandleValid(Handle) ? HwOf(Handle) : nullptr;
    if (hw == nullptr) {
        KelDebugPrint(MASK_FLASH, "Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint32_t flash = 0;
    KEL_STATUS status = FlashSize(Handle, &flash);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Flash size cannot be defined - returned %08x\n", status);
        return status;
    }
    const uint32_t start = Offset & ~(SECTOR_BYTES - 1);
    const uint64_t end = (uint64_t{Offset} + Size + SECTOR_BYTES - 1) & ~uint64_t{SECTOR_BYTES - 1};
    if (end > flash) {
        KelDebugPrint(MASK_FLASH, "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n", Offset, Size,
                      flash);
        return KEL_INVALID_PARAMETER;
    }
    for (uint64_t at = start; at < end;) {
        const bool group = at + ERASE_GROUP <= end;
        uint8_t command[12] = {FLASH_ERASE, 0x00, 0x05, 0xFF};
        PutBig(&command[4], static_cast<uint32_t>(at), 4);
        command[8] = group ? 3 : 1;
        status = KelAcquireFlashOwnership(Handle, true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Issue with taking ownership of the Flash - returned %08X\n", status);
            return status;
        }
        const KEL_STATUS sent = Send(hw, command, sizeof(command), ERASE_TIMEOUT);
        status = KelReleaseFlashOwnership(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Failed to release flash ownership - returned %08X\n", status);
            return status;
        }
        if (sent != KEL_SUCCESS || command[2] != TOLVA_HI_STATUS_SUCCESS) {
            KelDebugPrint(MASK_FLASH_FAILURE, "Failed to erase region 0x%X, breaking!\n", static_cast<uint32_t>(at));
            return KEL_STATUS_FLASH_WRITE_FAILED;
        }
        at += group ? ERASE_GROUP : SECTOR_BYTES;
        if (at < end) {
            KelDelayMilliseconds(ERASE_PAUSE_MILLISECONDS);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaHostIfWriteFlashRegion(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length,
                                           uint32_t Offset, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_FLASH, "Entering _KelTolvaHostIfWriteFlashRegion\n");
    uint32_t flash = 0;
    KEL_STATUS status = FlashSize(Handle, &flash);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Flash size cannot be defined\n");
        return status;
    }
    if (Data == nullptr || Length == 0 || !Fits(Offset, Length, flash)) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Flash image doesn't fit flash device\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    status = KelEraseFlashRegion(Handle, Offset, Length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Flash region cannot be erased\n");
        return status;
    }
    status = _KelTolvaHostIfWriteFlashData(Handle, Offset, Length, Data, Progress);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Flash region cannot be written\n");
    }
    return status;
}

uint32_t _KelPenkoHostReachableSize(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t value = KelGetMacRegister32(Handle, REG_FLASH_PENKO);
    const uint32_t size = MIN_FLASH << ((value >> 6) & 0x7);
    return (value & PENKO_WHOLE) != 0 ? size : size - std::min(size, PENKO_KEPT_BACK);
}

KEL_STATUS _KelPenkoReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                   KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_FLASH, "Entering _KelPenkoReadFlashImage\n");
    if (Length == nullptr || Buffer == nullptr || !KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flash = 0;
    KEL_STATUS status = FlashSize(Handle, &flash);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Getting Flash size failed\n");
        return status;
    }
    if (*Length < flash) {
        *Length = flash;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const uint32_t host = std::min(_KelPenkoHostReachableSize(Handle), flash);
    KelDebugPrint(MASK_FLASH, "Setting data size to read via Host IF to 0x%x\n", host);
    const uint32_t scale = flash != 0 ? static_cast<uint32_t>(uint64_t{host} * 100 / flash) : 100;
    if (host != 0) {
        status = _KelTolvaHostIfReadFlashData(Handle, 0, host, Buffer, Progress, std::max(scale, 1u));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error: Reading via Host Interface failed\n");
            return status;
        }
    }
    if (host < flash) {
        KelDebugPrint(MASK_FLASH, "Setting data size to read via serial Flash IF to 0x%x\n", flash - host);
        return _KelBitBangReadFlashBlock(Handle, flash - host, Buffer + host, host, Progress, scale);
    }
    KelDebugPrint(MASK_FLASH, "All Flash is read\n");
    return KEL_SUCCESS;
}

// The whole flash through the host interface alone, whatever part of it the size register
// says the host reaches; kept for callers that know the firmware serves every byte.
KEL_STATUS _KelTolvaHostIfReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                         KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_FLASH, "Entering _KelTolvaHostIfReadFlashImage\n");
    if (Length == nullptr || Buffer == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flash = 0;
    const KEL_STATUS status = FlashSize(Handle, &flash);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (*Length < flash) {
        *Length = flash;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return _KelTolvaHostIfReadFlashData(Handle, 0, flash, Buffer, Progress, 100);
}

// ======================================================================== slots by NVM mode

void _KelTolvaAssignFlashFunctions(KEL_ADAPTER_STRUCTURE* Adapter)
{
    const uint64_t code = Adapter->MacType;
    if (code < KEL_TOLVA_MAC_PENKO || code > KEL_TOLVA_MAC_PENKOEM_A) {
        return;
    }
    KEL_ADAPTER_OPERATIONS& ops = Adapter->Operations;
    const uint32_t mode = KelGetNvmMode(Adapter);
    const bool host = mode == NVM_MODE_HOST || code == KEL_TOLVA_MAC_PENKOEM_A;
    if (host) {
        KelInstallSlot(ops.KelReadFlash8, _KelTolvaHostIfReadFlash8);
        KelInstallSlot(ops.KelReadFlash16, _KelTolvaHostIfReadFlash16);
        KelInstallSlot(ops.KelReadFlash32, _KelTolvaHostIfReadFlash32);
        KelInstallSlot(ops.KelWriteFlash8, _KelTolvaHostIfWriteFlash8);
        KelInstallSlot(ops.KelWriteFlash16, _KelTolvaHostIfWriteFlash16);
        KelInstallSlot(ops.KelWriteFlash32, _KelTolvaHostIfWriteFlash32);
    } else if (mode == NVM_MODE_CORRUPTED) {
        KelInstallSlot(ops.KelReadFlash8, _KelMemReadFlash8);
        KelInstallSlot(ops.KelReadFlash16, _KelMemReadFlash16);
        KelInstallSlot(ops.KelReadFlash32, _KelMemReadFlash32);
        KelInstallSlot(ops.KelWriteFlash8, _KelMemWriteFlash8);
        KelInstallSlot(ops.KelWriteFlash16, _KelMemWriteFlash16);
        KelInstallSlot(ops.KelWriteFlash32, _KelMemWriteFlash32);
    } else {
        KelInstallSlot(ops.KelReadFlash8, _KelBitBangReadFlash8);
        KelInstallSlot(ops.KelReadFlash16, _KelBitBangReadFlash16);
        KelInstallSlot(ops.KelReadFlash32, _KelBitBangReadFlash32);
        KelInstallSlot(ops.KelWriteFlash8, _KelBitBangWriteFlash8);
        KelInstallSlot(ops.KelWriteFlash16, _KelBitBangWriteFlash16);
        KelInstallSlot(ops.KelWriteFlash32, _KelBitBangWriteFlash32);
        KelInstallSlot(ops.KelEraseFlashImage, _KelSerialFlashEraseChip);
    }
    if (host) {
        KelInstallSlot(ops.KelWriteFlashImage, _KelPenkoWriteFlashImage);
    } else {
        KelInstallSlot(ops.KelWriteFlashImage, _KelPenkoWriteSerialFlashImage);
        KelInstallSlot(ops.KelVerifyFlash, _KelPenkoVerifyFlash);
    }
    KelInstallSlot(ops.KelReadFlashImage, _KelPenkoReadFlashImage);
    KelInstallSlot(ops.KelReadFlashModule, _KelPenkoReadFlashModule);
    KelInstallSlot(ops.KelUpdateFlashModule, _KelPenkoUpdateFlashModule);
    KelInstallSlot(ops.KelGetFlashModuleSizeFromBuffer, _KelPenkoGetFlashModuleSizeFromBuffer);
    KelInstallSlot(ops.KelGetModuleFromComboImage, _KelPenkoGetModuleFromComboImage);
    KelInstallSlot(ops.KelWriteSharedFlashImageEx, _KelPenkoWriteSharedFlashImageEx);
    KelInstallSlot(ops.KelValidateImageForUpdate, _KelPenkoValidateImageForUpdate);
    KelInstallSlot(ops.KelEnableFlashWrites, _KelGenericEnableFlashWrites);
    KelInstallSlot(ops.KelDisableFlashWrites, _KelGenericDisableFlashWrites);
    KelInstallSlot(ops.KelEraseFlashRegion, _KelTolvaHostIfEraseFlashRegion);
    KelInstallSlot(ops.KelWriteFlashRegion, _KelTolvaHostIfWriteFlashRegion);
    KelInstallSlot(ops.KelIsFlashModuleSupported,
                   code == KEL_TOLVA_MAC_PENKO ? _KelTolvaIsFlashModuleSupported : _KelPenkoEmIsFlashModuleSupported);
    KelInstallSlot(ops.KelIsFlashModuleSigned, _KelTolvaIsFlashModuleSigned);
    KelInstallSlot(ops.KelGetFlashModuleSize, _KelTolvaGetFlashModuleSize);
    KelInstallSlot(ops.KelGetFlashModulePointerOffset, _KelTolvaGetFlashModulePointerOffset);
    KelInstallSlot(ops.KelGetFlashModuleOffset, _KelTolvaGetFlashModuleOffset);
}

// ======================================================================== firmware services

KEL_STATUS _KelTolvaReinitializePhy(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t reg = tolva_mval(hw, TOLVA_MVAL_SRAM_REL);
    KelWriteMacRegister32(Handle, reg, KelGetMacRegister32(Handle, reg) | PHY_RESET_BIT);
    KelWriteMacRegister32(Handle, reg, KelGetMacRegister32(Handle, reg) & ~PHY_RESET_BIT);
    uint16_t value = 0;
    KelReadPhyRegister16Ex(Handle, PHY_DEVICE_VENDOR, PHY_REGISTER_CLEARED, &value);
    KelWritePhyRegister16Ex(Handle, PHY_DEVICE_VENDOR, PHY_REGISTER_CLEARED, static_cast<uint16_t>(value & ~1u));
    value = 0;
    KelReadPhyRegister16Ex(Handle, PHY_DEVICE_VENDOR, PHY_REGISTER_SET, &value);
    KelWritePhyRegister16Ex(Handle, PHY_DEVICE_VENDOR, PHY_REGISTER_SET, static_cast<uint16_t>(value | 1u));
    KelDelayMilliseconds(PHY_SETTLE_MILLISECONDS);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPenkoGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version)
{
    if (KelGetNvmMode(Handle) == NVM_MODE_NONE) {
        KelDebugPrint(MASK_FIRMWARE, "Flash not present");
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    uint32_t offset = 0;
    KEL_STATUS status = KelGetFlashModuleOffset(Handle, FIRMWARE_MODULE, &offset);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FIRMWARE, "Error reading EEPROM");
        return status;
    }
    uint16_t word = 0;
    status = KelReadFlash16(Handle, offset + FIRMWARE_VERSION_AT, &word);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH_FAILURE, "Error reading FLASH");
        return status;
    }
    std::snprintf(Version, FIRMWARE_TEXT_BYTES, "REV:%d.%d", word >> 8, word & 0xFF);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPenkoGetFirmwareRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* RecoveryMode)
{
    tolva_hw* hw = HwOf(Handle);
    const uint32_t fwsm = hw != nullptr ? KelGetMacRegister32(Handle, tolva_mval(hw, TOLVA_MVAL_FWSM)) : 0;
    *RecoveryMode = 0;
    if ((fwsm & FWSM_RECOVERY) != 0) {
        *RecoveryMode = RECOVERY_MODE;
        KelDebugPrint(MASK_RECOVERY, "WARNING: Firmware is in recovery mode NVM");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPemraGetVerifyStartOffset(KEL_ADAPTER_HANDLE, uint32_t* StartOffset)
{
    *StartOffset += PEMRA_VERIFY_SKIP;
    return KEL_SUCCESS;
}
