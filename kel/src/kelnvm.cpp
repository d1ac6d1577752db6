// EEPROM and flash front end: traced EEPROM dispatchers, flash dispatchers with their
// fallbacks, ownership bookkeeping, flash part names and the generic slot implementations.
#include "kel/src/kelnvm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelflash_i.h"
#include "kel/src/pciexp_i.h"
#include "kel/src/strings.h"

namespace {

constexpr uint16_t FlashIdRefusedPart = 288;  // refused by the module and shared-image services
constexpr uint32_t RefusedPartEraseLimit = 0x20000;
constexpr std::array<uint16_t, 5> NoFlashIds = {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF};
constexpr uint32_t VerifyNvmFailedModule = 40;
constexpr uint32_t VerifyProgressStep = 1000;

const char* StatusText(KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    return text != nullptr ? text : "";
}

template <typename Slot, typename... Arguments>
auto CallSlot(Slot slot, Arguments... Values)
{
    return slot == nullptr ? KEL_STATUS_NOT_IMPLEMENTED : slot(Values...);
}

// True when the module answered itself (anything but "not implemented").
bool Answered(KEL_STATUS Status) { return Status != KEL_STATUS_NOT_IMPLEMENTED; }

bool IsNoFlashId(uint16_t FlashId)
{
    return std::find(NoFlashIds.begin(), NoFlashIds.end(), FlashId) != NoFlashIds.end();
}


// Reads Count bytes from Offset with the byte read and assembles them little-endian; the
// first failing read's status is returned and the output stays untouched then.
template <typename Value>
KEL_STATUS AssembleFromBytes(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, Value* Output)
{
    Value value = 0;
    for (uint32_t index = 0; index < sizeof(Value); index++) {
        uint8_t byte = 0;
        const KEL_STATUS status = KelReadFlash8(Handle, Offset + index, &byte);
        if (status != KEL_SUCCESS) {
            return status;
        }
        value = static_cast<Value>(value | static_cast<Value>(byte) << (8 * index));
    }
    *Output = value;
    return KEL_SUCCESS;
}

template <typename Value, typename Slot>
KEL_STATUS ReadFlashWithByteFallback(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member,
                                     uint32_t Offset, Value* Output)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Output == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.*Member, Handle, Offset, Output);
    if (status == KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE) {
        return AssembleFromBytes(Handle, Offset, Output);
    }
    return status;
}

// The module's own answer where it gives one, otherwise the value recorded when the
// adapter was set up, good as far as the recorded flash part is known.
template <typename Value, typename Slot>
KEL_STATUS SlotOrRecorded(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member,
                          Value KEL_FLASH_INFO::*Recorded, Value* Output)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Output == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.*Member, Handle, Output);
    if (Answered(status)) {
        return status;
    }
    *Output = Handle->FlashInfo.*Recorded;
    return KelGetFlashPartName(Handle->FlashInfo.FlashId, nullptr);
}

// The flash part the module and shared-image services do not take is refused before
// anything is written.
KEL_STATUS RefuseUnsupportedFlashPart(KEL_ADAPTER_HANDLE Handle)
{
    KEL_FLASH_INFO info = {};
    const KEL_STATUS status = KelGetFlashInfoStructure(Handle, &info);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return info.FlashId == FlashIdRefusedPart ? KEL_STATUS_FLASH_CHIP_NOT_SUPPORTED : KEL_SUCCESS;
}

KEL_STATUS CheckModuleUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image, uint32_t Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = RefuseUnsupportedFlashPart(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image == nullptr || Size == 0 || !_KelIsValidNvmModule(Module)) {
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

}  // namespace

bool _KelIsValidNvmModule(uint32_t Module) { return Module <= 39 && Module != 38; }

// ======================================================================== EEPROM

KEL_STATUS KelReadEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReadEeprom16, Handle, Word, Value);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Read 0x%04x from word 0x%04x\n", *Value, Word);
    } else {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Read from word %d failed code %08x %s\n", static_cast<int>(Word),
                      status, StatusText(status));
    }
    return status;
}

KEL_STATUS KelReadEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReadEepromBuffer16, Handle, Word, Count, Buffer);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Read %04d words from offset 0x%04x\n", static_cast<int>(Count), Word);
    } else {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Read from offset 0x%04x failed code %08x %s", Word, status,
                      StatusText(status));
    }
    return status;
}

KEL_STATUS KelWriteEeprom16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelWriteEeprom16, Handle, Word, Value);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Wrote 0x%04x to word %d\n", Value, static_cast<int>(Word));
    } else {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Write to word %d failed code %08x %s\n", static_cast<int>(Word),
                      status, StatusText(status));
    }
    return status;
}

KEL_STATUS KelWriteEepromBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, const uint16_t* Buffer)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelWriteEepromBuffer16, Handle, Word, Count, Buffer);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Writen buffer of %04d words from offset 0x%04x\n",
                      static_cast<int>(Count), Word);
    } else {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Write buffer from offset 0x%04x failed code %08x %s", Word, status,
                      StatusText(status));
    }
    return status;
}

KEL_STATUS KelReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (ETrackId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReadETrackId, Handle, ETrackId);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Read ETrackId: 0x%08x\n", *ETrackId);
    } else {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Read ETrackId failed code %08x %s\n", status, StatusText(status));
    }
    return status;
}

KEL_STATUS KelWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelWriteETrackId, Handle, ETrackId);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Wrote ETrackId 0x%08X\n", ETrackId);
    } else {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Write ETrackId failed code %08X %s\n", status, StatusText(status));
    }
    return status;
}

KEL_STATUS KelReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* MacAddress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (MacAddress == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReadMacAddressFromEeprom, Handle, Type, MacAddress);
    if (Answered(status)) {
        return status;
    }
    if (Type == 1) {
        return KEL_STATUS_FEATURE_NOT_SUPPORTED;
    }
    if (Type != 0) {
        return status;
    }
    std::array<uint8_t, 6> address = {};
    for (uint32_t word = 0; word < 3; word++) {
        uint16_t value = 0;
        const KEL_STATUS readStatus = KelReadEeprom16(Handle, word, &value);
        if (readStatus != KEL_SUCCESS) {
            return readStatus;
        }
        address[2 * word] = static_cast<uint8_t>(value & 0xFF);
        address[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    std::memcpy(MacAddress, address.data(), address.size());
    return KEL_SUCCESS;
}

KEL_STATUS KelWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* MacAddress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (MacAddress == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelWriteMacAddressToEeprom, Handle, Type, MacAddress);
    if (Answered(status) || Type != 0) {
        return status;
    }
    for (uint32_t word = 0; word < 3; word++) {
        const uint16_t value = static_cast<uint16_t>(MacAddress[2 * word] | MacAddress[2 * word + 1] << 8);
        const KEL_STATUS writeStatus = KelWriteEeprom16(Handle, word, value);
        if (writeStatus != KEL_SUCCESS) {
            return writeStatus;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelReadPartNumber(KEL_ADAPTER_HANDLE Handle, uint32_t* PartNumber)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (PartNumber == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReadPartNumber, Handle, PartNumber);
    if (Answered(status)) {
        return status;
    }
    uint16_t high = 0;
    uint16_t low = 0;
    KEL_STATUS readStatus = KelReadEeprom16(Handle, 8, &high);
    if (readStatus == KEL_SUCCESS) {
        readStatus = KelReadEeprom16(Handle, 9, &low);
    }
    if (readStatus == KEL_SUCCESS) {
        *PartNumber = static_cast<uint32_t>(high) << 16 | low;
    }
    return readStatus;
}

KEL_STATUS KelEraseEeprom(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelEraseEeprom, Handle);
    if (Answered(status)) {
        return status;
    }
    KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS, "Erasing EEPROM generically\n");
    uint32_t size = 0;
    const KEL_STATUS sizeStatus = KelGetEepromSize(Handle, &size);
    if (sizeStatus != KEL_SUCCESS) {
        return sizeStatus;
    }
    if (size == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    for (uint32_t word = 0; word < size; word++) {
        const KEL_STATUS writeStatus = KelWriteEeprom16(Handle, word, 0xFFFF);
        if (writeStatus != KEL_SUCCESS) {
            return writeStatus;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelUpdateManageabilityCrcs(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return CallSlot(Handle->Operations.KelUpdateManageabilityCrcs, Handle, Image, Size, uint8_t{1});
}

KEL_STATUS KelUpdateManageabilityCrcsEx(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return CallSlot(Handle->Operations.KelUpdateManageabilityCrcs, Handle, Image, Size, uint8_t{0});
}

KEL_STATUS KelUpdateManageabilityCrcsAndChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KelUpdateManageabilityCrcs(Handle, nullptr, 0);
    return KelUpdateEepromChecksum(Handle);
}

// ======================================================================== flash parts

KEL_STATUS KelGetFlashPartName(uint16_t FlashId, const char** Name)
{
    if (IsNoFlashId(FlashId)) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    const KEL_FLASH_PART* part = nullptr;
    _KelFindFlashPart(&FlashId, &part);
    if (Name != nullptr) {
        *Name = part->Name;
    }
    return KEL_SUCCESS;
}

KEL_STATUS KelGetFlashName(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = CallSlot(Handle->Operations.KelGetFlashName, Handle, Text, Length);
    if (Answered(status)) {
        return status;
    }
    uint16_t flashId = 0;
    KelGetFlashId(Handle, &flashId);

    const KEL_FLASH_INFO& info = Handle->FlashInfo;
    std::array<char, 16> unknown = {};
    const char* name = nullptr;
    if (info.SerialFlashSetUp != 0) {
        const bool named = info.PartName != nullptr && info.PartName[0] != '\0';
        name = named ? info.PartName : nullptr;
        status = named ? KEL_SUCCESS : KEL_STATUS_FLASH_DOES_NOT_EXIST;
    } else {
        status = KelGetFlashPartName(flashId, &name);
    }
    if (status == KEL_STATUS_FLASH_DOES_NOT_EXIST) {
        name = "No FLASH";
    } else if (status == KEL_STATUS_FLASH_ID_UNKNOWN) {
        KelPrintStringFormattedSafe(unknown.data(), unknown.size(), "Unknown [%-4.4X]", flashId);
        name = unknown.data();
    }
    if (name == nullptr) {
        return status;
    }
    const size_t length = strlen(name);
    if (Text != nullptr && *Length != 0) {
        const size_t copied = std::min<size_t>(length, *Length - 1);
        std::memcpy(Text, name, copied);
        Text[copied] = '\0';
    }
    *Length = static_cast<uint32_t>(length);
    return status;
}

// ======================================================================== flash

KEL_STATUS KelGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    return SlotOrRecorded(Handle, &KEL_ADAPTER_OPERATIONS::KelGetFlashSize, &KEL_FLASH_INFO::FlashSize, Size);
}

KEL_STATUS KelGetFlashId(KEL_ADAPTER_HANDLE Handle, uint16_t* FlashId)
{
    return SlotOrRecorded(Handle, &KEL_ADAPTER_OPERATIONS::KelGetFlashId, &KEL_FLASH_INFO::FlashId, FlashId);
}

// A bad handle is reported as such rather than as success with an untouched output.
KEL_STATUS KelGetFlashImageSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Size = Handle->FlashInfo.ImageFlashSize;
    return KelGetFlashPartName(Handle->FlashInfo.FlashId, nullptr);
}

KEL_STATUS KelGetFlashInfoStructure(KEL_ADAPTER_HANDLE Handle, KEL_FLASH_INFO* Info)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Info == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelGetFlashInfoStructure, Handle, Info);
    if (Answered(status)) {
        return status;
    }
    if (IsNoFlashId(Handle->FlashInfo.FlashId)) {
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    *Info = Handle->FlashInfo;
    return KEL_SUCCESS;
}

bool KelIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    if (!KelIsAdapterHandleValid(Handle) || !_KelIsValidNvmModule(Module) ||
        Handle->Operations.KelIsFlashModuleSupported == nullptr) {
        return false;
    }
    return Handle->Operations.KelIsFlashModuleSupported(Handle, Module);
}

KEL_STATUS KelGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!_KelIsValidNvmModule(Module) || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.KelGetFlashModuleSize, Handle, Module, Size);
}

KEL_STATUS KelReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                              uint32_t Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!KelIsFlashModuleSupported(Handle, Module)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Error: FLASH Module %d is not supported by this device.\n",
                      static_cast<int>(Module));
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    if (Buffer == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.KelReadFlashModule, Handle, Module, Offset, Buffer, Size);
}

KEL_STATUS KelReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadFlashWithByteFallback(Handle, &KEL_ADAPTER_OPERATIONS::KelReadFlash32, Offset, Value);
}

KEL_STATUS KelReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return ReadFlashWithByteFallback(Handle, &KEL_ADAPTER_OPERATIONS::KelReadFlash16, Offset, Value);
}

KEL_STATUS KelReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                             KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle) || Buffer == nullptr || Size == nullptr || *Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.KelReadFlashImage, Handle, Buffer, Size, Progress);
}

KEL_STATUS KelEraseFlashRegion(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_FLASH_INFO info = {};
    const KEL_STATUS status = KelGetFlashInfoStructure(Handle, &info);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (info.FlashId == FlashIdRefusedPart && uint64_t{Offset} + Length > RefusedPartEraseLimit) {
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    return CallSlot(Handle->Operations.KelEraseFlashRegion, Handle, Offset, Length);
}

KEL_STATUS KelUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image, uint32_t Size,
                                  uint32_t Flags)
{
    const KEL_STATUS status = CheckModuleUpdate(Handle, Module, Image, Size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return CallSlot(Handle->Operations.KelUpdateFlashModuleEx, Handle, Module, uint32_t{0}, Image, Size, Flags);
}

KEL_STATUS KelUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image, uint32_t Size)
{
    const KEL_STATUS status = CheckModuleUpdate(Handle, Module, Image, Size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return CallSlot(Handle->Operations.KelUpdateFlashModule, Handle, Module, uint32_t{0}, Image, Size);
}

KEL_STATUS KelWriteSharedFlashImageEx(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t Flags,
                                      KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_STATUS status = RefuseUnsupportedFlashPart(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Image != nullptr) {
        status = CallSlot(Handle->Operations.KelWriteSharedFlashImageEx, Handle, Image, Size, Flags, Progress);
    }
    if (Progress != nullptr && status == KEL_SUCCESS) {
        Progress(100);
    }
    return status;
}

KEL_STATUS KelWriteSharedFlashImageNoFlags(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size,
                                           KEL_PROGRESS_CALLBACK Progress)
{
    return KelWriteSharedFlashImageEx(Handle, Image, Size, 0, Progress);
}

KEL_STATUS KelAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering KelAcquireFlashOwnership\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_FLASH_INFO& info = Handle->FlashInfo;
    const uint8_t held = Write ? info.WriteOwnership : info.ReadOwnership;
    const uint8_t other = Write ? info.ReadOwnership : info.WriteOwnership;
    if (held != 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Warning! Trying to reacquire FLASH ownership!\n");
        return KEL_SUCCESS;
    }
    if (other != 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Warning! Trying to reacquire FLASH ownership!\n");
        // Still holding the other kind, the module could not grant this one.
        const KEL_STATUS released = KelReleaseFlashOwnership(Handle);
        if (released != KEL_SUCCESS) {
            return released;
        }
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelAcquireFlashOwnership, Handle, Write);
    if (status == KEL_SUCCESS) {
        (Write ? info.WriteOwnership : info.ReadOwnership) = 1;
    }
    return status;
}

KEL_STATUS KelReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering KelReleaseFlashOwnership\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_FLASH_INFO& info = Handle->FlashInfo;
    if (info.ReadOwnership == 0 && info.WriteOwnership == 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Warning! Trying to release FLASH ownership that was not acquired!\n");
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReleaseFlashOwnership, Handle);
    if (status == KEL_SUCCESS) {
        info.ReadOwnership = 0;
        info.WriteOwnership = 0;
    }
    return status;
}

KEL_STATUS KelVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Skip, const uint8_t* Image, uint32_t Size,
                          uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s function\n", "KelVerifyFlash");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.KelVerifyFlash, Handle, Skip, Image, Size, FailingOffset, Progress);
}

KEL_STATUS KelVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t* FailedModule,
                        uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s function\n", "KelVerifyNvm");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        KelDebugPrint(KEL_DEBUG_EEPROM_ACCESS | KEL_DEBUG_FLASH_ACCESS, "%s error: invalid input parameter.\n",
                      "KelVerifyNvm");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status =
        CallSlot(Handle->Operations.KelVerifyNvm, Handle, Image, Size, FailedModule, FailingOffset, Progress);
    if (Answered(status)) {
        return status;
    }
    status = KelVerifyFlash(Handle, 0, Image, Size, FailingOffset, Progress);
    if (status != KEL_SUCCESS && status != KEL_STATUS_NOT_IMPLEMENTED && FailedModule != nullptr) {
        *FailedModule = VerifyNvmFailedModule;
    }
    return status;
}

KEL_STATUS KelVerifyNvmModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize, uint32_t Module,
                              uint32_t* FailingOffset, KEL_MODULE_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status =
        CallSlot(Handle->Operations.KelVerifyNvmModule, Handle, Image, ImageSize, Module, FailingOffset, Progress);
    if (Answered(status)) {
        return status;
    }
    return _KelGenericVerifyNvmModule(Handle, Image, ImageSize, Module, FailingOffset, Progress);
}

uint32_t KelGetEepromFlashSize(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Entering %s function\n", "KelGetEepromFlashSize");
    if (!KelIsAdapterHandleValid(Handle) || Handle->Operations.KelGetEepromFlashSize == nullptr) {
        return 0;
    }
    return Handle->Operations.KelGetEepromFlashSize(Handle);
}

// ======================================================================== generic slots

KEL_STATUS _KelGenericVerifyFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Skip, const uint8_t* Image, uint32_t Size,
                                  uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const auto fail = [FailingOffset](uint32_t Offset, KEL_STATUS Status) {
        if (FailingOffset != nullptr) {
            *FailingOffset = Offset;
        }
        return Status;
    };

    uint32_t windowSize = 0;
    uint32_t wholeSize = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &windowSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = KelGetFlashImageSize(Handle, &wholeSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (wholeSize < Size) {
        return KEL_STATUS_FLASH_TOO_SMALL;
    }

    uint32_t start = 0;
    status = CallSlot(Handle->Operations.KelGetFlashVerifyStartOffset, Handle, &start);
    if (status == KEL_STATUS_NOT_IMPLEMENTED) {
        start = 0;
    } else if (status != KEL_SUCCESS) {
        return status;
    }
    start = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{start} + Skip, Size));
    const uint32_t toVerify = Size - start;

    status = KelAcquireFlashOwnership(Handle, false);
    if (status != KEL_SUCCESS && status != KEL_STATUS_NOT_IMPLEMENTED) {
        return status;
    }
    const bool owned = status == KEL_SUCCESS;
    const uint32_t windowEnd = std::min(Size, windowSize);
    for (uint32_t offset = start; offset < windowEnd; offset++) {
        if ((offset - start) % VerifyProgressStep == 0 && Progress != nullptr) {
            Progress(_KelPercent(offset - start, toVerify));
        }
        uint8_t byte = 0;
        status = KelReadFlash8(Handle, offset, &byte) == KEL_SUCCESS ? KEL_SUCCESS : KEL_STATUS_FLASH_READ_FAILED;
        if (status == KEL_SUCCESS && byte != Image[offset]) {
            status = KEL_STATUS_FLASH_IMAGE_BAD;
        }
        if (status != KEL_SUCCESS) {
            if (owned) {
                KelReleaseFlashOwnership(Handle);
            }
            return fail(offset, status);
        }
    }
    if (owned) {
        KelReleaseFlashOwnership(Handle);
    }

    // The part beyond the mapped window comes over the bit-bang interface.
    const uint32_t beyond = std::max(windowEnd, start);
    if (beyond < Size) {
        const uint32_t count = Size - beyond;
        KEL_LIBRARY_BUFFER<uint8_t> buffer = _KelAllocateBuffer<uint8_t>(count);
        if (buffer == nullptr) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        if (_KelBitBangReadFlashBlock(Handle, count, buffer.get(), beyond, Progress, _KelPercent(beyond - start, toVerify)) !=
            KEL_SUCCESS) {
            return fail(beyond, KEL_STATUS_FLASH_READ_FAILED);
        }
        for (uint32_t index = 0; index < count; index++) {
            if (buffer.get()[index] != Image[beyond + index]) {
                return fail(beyond + index, KEL_STATUS_FLASH_IMAGE_BAD);
            }
        }
    }
    if (Progress != nullptr) {
        Progress(100);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGenericVerifyNvmModule(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                                      uint32_t Module, uint32_t* FailingOffset,
                                      KEL_MODULE_PROGRESS_CALLBACK Progress)
{
    static constexpr const char* Name = "_KelGenericVerifyNvmModule";
    const int module = static_cast<int>(Module);
    if (Handle == nullptr || Image == nullptr || FailingOffset == nullptr || ImageSize == 0) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error: Invalid parameter\n", Name);
        return KEL_INVALID_PARAMETER;
    }
    if (!KelIsFlashModuleSupported(Handle, Module)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error: Module %d is not supported\n", Name, module);
        return KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
    }
    uint32_t flashModuleSize = 0;
    KEL_STATUS status = KelGetFlashModuleSize(Handle, Module, &flashModuleSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Error: Unable to get module size\n");
        return status;
    }
    void* moduleData = nullptr;
    uint32_t moduleSize = 0;
    status = KelGetModuleFromComboImage(Handle, Module, const_cast<uint8_t*>(Image), ImageSize, &moduleData,
                                        &moduleSize);
    if (status == KEL_SUCCESS && moduleData == nullptr && moduleSize != 0) {
        status = KEL_STATUS_FLASH_REGION_EMPTY;
    }
    if (status == KEL_STATUS_FLASH_REGION_EMPTY) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error 0x%X - Empty module %d pointer\n", Name, status, module);
        return status;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error 0x%X - Problem getting module %d from combo image\n", Name,
                      status, module);
        return status;
    }
    if (flashModuleSize < moduleSize) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS,
                      "%s: Error: Mismatch between sizes of module %d in flash (%d bytes) and file (%d bytes)\n", Name,
                      module, static_cast<int>(flashModuleSize), static_cast<int>(moduleSize));
        return KEL_STATUS_EEPROM_SIZE_INCORRECT;
    }
    if (moduleSize == 0) {
        return KEL_SUCCESS;
    }
    KEL_LIBRARY_BUFFER<uint8_t> fromFlash = _KelAllocateBuffer<uint8_t>(moduleSize);
    if (fromFlash == nullptr) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error: Unable to allocate ModuleBufferFromFlash memory\n", Name);
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    status = KelReadFlashModule(Handle, Module, 0, fromFlash.get(), moduleSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error 0x%X - read module %d failed\n", Name, status, module);
        return status;
    }
    const auto* fromImage = static_cast<const uint8_t*>(moduleData);
    // A tenth of the size, at least one byte, so that small modules report too.
    const uint32_t step = std::max<uint32_t>(moduleSize / 10, 1);
    for (uint32_t offset = 0; offset < moduleSize; offset++) {
        if (fromFlash.get()[offset] != fromImage[offset]) {
            *FailingOffset = offset;
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s: Error 0x%X - module %d verification failed on offset 0x%X\n",
                          Name, KEL_STATUS_FLASH_IMAGE_BAD, module, offset);
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        if (Progress != nullptr && offset % step == 0) {
            const uint32_t done = offset + 1;
            Progress(_KelPercent(done, moduleSize), fromImage, moduleSize - done, moduleSize);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGenericWriteShadowRamImageToBuffer(KEL_ADAPTER_HANDLE Handle, uint16_t* Source, uint32_t SourceCount,
                                                  bool KeepAddress, uint16_t* Destination,
                                                  uint32_t DestinationCount)
{
    if (Handle == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Source == nullptr || Destination == nullptr) {
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    const uint32_t count = std::min(SourceCount, DestinationCount);
    const KEL_STATUS status = KelUpdateEepromSizeWord(Handle, Source, count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // Words 0-2 hold the MAC address.
    for (uint32_t word = KeepAddress ? 0 : 3; word < count; word++) {
        Destination[word] = Source[word];
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGenericGetPcieSerialNumber(KEL_ADAPTER_HANDLE Handle, uint64_t* SerialNumber)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (SerialNumber == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    constexpr uint32_t CapabilityDword = 0x140 / 4;
    return _KelReadPcieSerialNumberAt(Handle, CapabilityDword, SerialNumber);
}

KEL_STATUS _KelReadPcieSerialNumberAt(KEL_ADAPTER_HANDLE Handle, uint32_t CapabilityDword, uint64_t* SerialNumber)
{
    constexpr uint32_t SerialNumberCapabilityId = 3;
    uint32_t header = 0;
    KEL_STATUS status = KelReadPciExConfigDword(Handle->Location, CapabilityDword, &header);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if ((header & 0xFFFF) != SerialNumberCapabilityId) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Incorrect capability ID for Serial Number\n");
        return KEL_STATUS_PCI_CAPABILITY_NOT_FOUND;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    status = KelReadPciExConfigDword(Handle->Location, CapabilityDword + 1, &low);
    if (status == KEL_SUCCESS) {
        status = KelReadPciExConfigDword(Handle->Location, CapabilityDword + 2, &high);
    }
    if (status == KEL_SUCCESS) {
        *SerialNumber = uint64_t{high} << 32 | low;
    }
    return status;
}

KEL_STATUS _KelPickValidShadowRamBank(uint16_t First, uint16_t Second, uint32_t* Offset)
{
    constexpr uint16_t ControlMask = 0x00C0;
    constexpr uint16_t ControlValid = 0x0040;
    const bool first = (First & ControlMask) == ControlValid;
    const bool second = (Second & ControlMask) == ControlValid;
    if (first == second) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "ERROR: both banks marked %s\n", first ? "valid" : "not valid");
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    *Offset = first ? 0 : KEL_SHADOW_RAM_BANK_BYTES;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGetValidShadowRamBank(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset)
{
    if (Offset == nullptr) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t first = 0;
    uint16_t second = 0;
    KEL_STATUS status = KelReadFlash16(Handle, 0, &first);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "ERROR: Flash read failed\n");
        return status;
    }
    status = KelReadFlash16(Handle, KEL_SHADOW_RAM_BANK_BYTES, &second);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "ERROR: flash read failed\n");
        return status;
    }
    return _KelPickValidShadowRamBank(first, second, Offset);
}
