// PHY, firmware and sideband front end: traced dispatchers, external-PHY NVM range checks,
// ownership bookkeeping, PHY-ID NVM gate, firmware queries, alternate RAM and the LED blink.
#include "kel/src/kelphy.h"

#include <cstring>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/strings.h"

namespace {

const char* StatusText(KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    return text != nullptr ? text : "";
}

template <typename Slot, typename... Arguments>
KEL_STATUS CallSlot(Slot slot, Arguments... Values)
{
    return slot == nullptr ? KEL_STATUS_NOT_IMPLEMENTED : slot(Values...);
}

// ---- traced register access ----

// One trace per outcome; the value goes into the success line after the offset.
struct TraceTexts {
    KEL_DEBUG_MASK Mask;
    const char* Success;
    const char* Failure;
};

template <typename Value, typename Slot>
KEL_STATUS TracedRead(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member, uint32_t Offset,
                      Value* Output, const TraceTexts& Texts)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Output == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.*Member, Handle, Offset, Output);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(Texts.Mask, Texts.Success, Offset, static_cast<uint32_t>(*Output));
    } else {
        KelDebugPrint(Texts.Mask, Texts.Failure, Offset);
    }
    return status;
}

template <typename Value, typename Slot, typename... Rest>
KEL_STATUS TracedWrite(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member, const TraceTexts& Texts,
                       uint32_t Offset, Value Data, Rest... More)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.*Member, Handle, Offset, Data, More...);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(Texts.Mask, Texts.Success, Offset, static_cast<uint32_t>(Data));
    } else {
        KelDebugPrint(Texts.Mask, Texts.Failure, Offset);
    }
    return status;
}

constexpr TraceTexts PhyRead = {KEL_DEBUG_PHY_REGISTER_READ, "Read PHY Register offset 0x%08x = 0x%04x\n",
                                "FAILED to read PHY Register offset 0x%08x\n"};
constexpr TraceTexts PhyWrite = {KEL_DEBUG_PHY_REGISTER_WRITE, "Write PHY Register offset 0x%08x = 0x%04x\n",
                                 "FAILED to Write PHY Register offset 0x%08x\n"};
constexpr TraceTexts MphyRead = {KEL_DEBUG_PHY_REGISTER_READ, "Read mPHY Register offset 0x%08x = 0x%04x\n",
                                 "FAILED to read mPHY Register offset 0x%08x\n"};
constexpr TraceTexts MphyWrite = {KEL_DEBUG_PHY_REGISTER_WRITE, "Write mPHY Register offset 0x%08x = 0x%04x\n",
                                  "FAILED to Write mPHY Register offset 0x%08x\n"};

// ---- external-PHY NVM ----

// The two external-PHY devices the byte and image access checks against.
struct PhyNvmDevice {
    KEL_STATUS (*GetSize)(KEL_ADAPTER_HANDLE Handle, uint32_t* Size);
    const char* OffsetOutOfRange;
};
constexpr PhyNvmDevice PhyFlash = {KelGetPhyFlashSize, "Specified offset is not in range of FLASH.\n"};
constexpr PhyNvmDevice PhyEeprom = {KelGetPhyEepromSize, "Specified offset is not in range of EEPROM.\n"};

// A byte at Offset exists only below the device size.
template <typename Slot, typename Value>
KEL_STATUS CheckedByteAccess(KEL_ADAPTER_HANDLE Handle, const PhyNvmDevice& Device, Slot slot, uint32_t Offset,
                             Value Data)
{
    uint32_t size = 0;
    const KEL_STATUS status = Device.GetSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Offset >= size) {
        KelDebugPrint(KEL_DEBUG_PHY_NVM, "%s", Device.OffsetOutOfRange);
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(slot, Handle, Offset, Data);
}

template <typename Slot>
KEL_STATUS CheckedImageWrite(KEL_ADAPTER_HANDLE Handle, const PhyNvmDevice& Device, Slot slot, const uint8_t* Image,
                             uint32_t Size, uint8_t Flag, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle) || Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t deviceSize = 0;
    const KEL_STATUS status = Device.GetSize(Handle, &deviceSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (deviceSize < Size) {
        KelDebugPrint(KEL_DEBUG_PHY_NVM, "Flash size is too small to fit image.\n");
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(slot, Handle, Image, Size, Flag, Progress);
}

template <typename Slot>
KEL_STATUS CheckedImageRead(KEL_ADAPTER_HANDLE Handle, const PhyNvmDevice& Device, Slot slot, uint8_t* Buffer,
                            uint32_t BufferSize, KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle) || Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t deviceSize = 0;
    const KEL_STATUS status = Device.GetSize(Handle, &deviceSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (BufferSize < deviceSize) {
        KelDebugPrint(KEL_DEBUG_PHY_NVM, "Buffer is too small to fit image.\n");
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(slot, Handle, Buffer, BufferSize, Progress);
}

// Detection: the module is asked until it has flagged a detection; once flagged, the
// adapter's stored description is the answer.
template <typename Record, typename Slot>
KEL_STATUS Detect(KEL_ADAPTER_HANDLE Handle, Slot slot, uint8_t& Detected, const uint8_t* Stored, Record* Output)
{
    if (!KelIsAdapterHandleValid(Handle) || Output == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (Detected == 0) {
        if (slot == nullptr) {
            return KEL_STATUS_NOT_IMPLEMENTED;
        }
        status = slot(Handle, Output);
    }
    if (Detected != 0) {
        std::memcpy(Output, Stored, sizeof(Record));
    }
    return status;
}

// Ownership kept as a flag in the adapter; the module is asked only for a change.
template <typename Flag, typename Slot>
KEL_STATUS ChangeOwnership(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member, Flag KEL_EXTERNAL_PHY_AREA::*Owned,
                           bool Acquire, const char* NoChangeWarning)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    Flag& owned = Handle->ExternalPhy.*Owned;
    if ((owned != 0) == Acquire) {
        if (NoChangeWarning != nullptr) {
            KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "%s", NoChangeWarning);
        }
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.*Member, Handle);
    if (status == KEL_SUCCESS) {
        owned = Acquire ? 1 : 0;
    }
    return status;
}

// ---- firmware queries ----

template <typename Output, typename Slot>
KEL_STATUS FirmwareQuery(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member, Output* Result,
                         const char* Success, const char* Failure)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.*Member, Handle, Result);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "%s", Success);
    } else {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION | KEL_DEBUG_DIAG_FAILURES, Failure, static_cast<int>(status),
                      StatusText(status));
    }
    return status;
}

// ---- alternate RAM ----

// The dwords [Address, Address + Count) must lie below the alternate RAM's size.
KEL_STATUS CheckAltRamRange(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint64_t Count)
{
    uint32_t size = 0;
    const KEL_STATUS status = KelGetAltRamSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Address >= size || uint64_t{Address} + Count > size) {
        return KEL_INVALID_PARAMETER;
    }
    return KEL_SUCCESS;
}

uint64_t DwordsOf(uint32_t Bytes) { return (uint64_t{Bytes} + 3) / 4; }

template <typename Slot, typename... Arguments>
KEL_STATUS AltRamAccess(KEL_ADAPTER_HANDLE Handle, Slot slot, uint32_t Address, uint64_t Count, Arguments... Values)
{
    const KEL_STATUS status = CheckAltRamRange(Handle, Address, Count);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return CallSlot(slot, Handle, Address, Values...);
}

}  // namespace

// ======================================================================== registers

KEL_STATUS KelReadPhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return TracedRead(Handle, &KEL_ADAPTER_OPERATIONS::KelReadPhyRegister, Offset, Value, PhyRead);
}

KEL_STATUS KelWritePhyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value)
{
    return TracedWrite(Handle, &KEL_ADAPTER_OPERATIONS::KelWritePhyRegister, PhyWrite, Offset, Value);
}

namespace {

// A paged PHY register as one register number: the page above the 5-bit offset, 16 bits.
uint32_t PagedPhyRegister(uint32_t Page, uint32_t Offset) { return ((Page << 5) | (Offset & 0x1F)) & 0xFFFF; }

}  // namespace

KEL_STATUS KelReadPhyRegisterPaged(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value)
{
    return KelReadPhyRegister(Handle, PagedPhyRegister(Page, Offset), Value);
}

KEL_STATUS KelWritePhyRegisterPaged(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value)
{
    return KelWritePhyRegister(Handle, PagedPhyRegister(Page, Offset), Value);
}

KEL_STATUS KelReadPhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReadPhyRegister16Ex, Handle, Page, Offset, Value);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_READ, "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page,
                      Offset, static_cast<uint32_t>(*Value));
    } else {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_READ, "FAILED to read PHY Register page 0x%04x, offset 0x%08x\n", Page,
                      Offset);
    }
    return status;
}

KEL_STATUS KelWritePhyRegister16Ex(KEL_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Offset, uint16_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelWritePhyRegister16Ex, Handle, Page, Offset, Value);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_WRITE, "Write PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page,
                      Offset, static_cast<uint32_t>(Value));
    } else {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_WRITE, "FAILED to Write PHY Register page 0x%04x, offset 0x%08x\n", Page,
                      Offset);
    }
    return status;
}

KEL_STATUS KelReadMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return TracedRead(Handle, &KEL_ADAPTER_OPERATIONS::KelReadMphyRegister, Offset, Value, MphyRead);
}

KEL_STATUS KelWriteMphyRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value, uint8_t Flag)
{
    return TracedWrite(Handle, &KEL_ADAPTER_OPERATIONS::KelWriteMphyRegister, MphyWrite, Offset, Value, Flag);
}

KEL_STATUS KelReadSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelReadSbCyvraRegister, Handle, Offset, Port, Value);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_READ, "Read SB CYVRA Register offset 0x%08x = 0x%08x\n", Offset, *Value);
    } else {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_READ, "FAILED to read SB CYVRA Register offset 0x%08x\n", Offset);
    }
    return status;
}

KEL_STATUS KelWriteSbCyvraRegister(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelWriteSbCyvraRegister, Handle, Offset, Port, Value);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_WRITE, "Written SB CYVRA Register offset 0x%08x = 0x%08x\n", Offset,
                      Value);
    } else {
        KelDebugPrint(KEL_DEBUG_PHY_REGISTER_WRITE, "FAILED to write SB CYVRA Register offset 0x%08x\n", Offset);
    }
    return status;
}

namespace {
template <typename Slot>
KEL_STATUS MphyGbeMode(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter KelSetMphyGbeMode function\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.*Member, Handle);
}
}  // namespace

KEL_STATUS KelApplyMphyNvmSettings(KEL_ADAPTER_HANDLE Handle)
{
    return MphyGbeMode(Handle, &KEL_ADAPTER_OPERATIONS::KelApplyMphyNvmSettings);
}
KEL_STATUS KelSetMphyGbeMode(KEL_ADAPTER_HANDLE Handle)
{
    return MphyGbeMode(Handle, &KEL_ADAPTER_OPERATIONS::KelSetMphyGbeMode);
}
KEL_STATUS KelSetMphyGbeModeEx(KEL_ADAPTER_HANDLE Handle)
{
    return MphyGbeMode(Handle, &KEL_ADAPTER_OPERATIONS::KelSetMphyGbeModeEx);
}

KEL_STATUS KelGetPhyIdHighWord(KEL_ADAPTER_HANDLE Handle, uint16_t* HighWord)
{
    if (!KelIsAdapterHandleValid(Handle) || HighWord == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t phyId = 0;
    const KEL_STATUS status = KelGetPhyId(Handle, &phyId);
    if (status != KEL_SUCCESS) {
        return status;
    }
    *HighWord = static_cast<uint16_t>(phyId >> 16);
    return KEL_SUCCESS;
}

// ======================================================================== external-PHY NVM

KEL_STATUS KelDetectPhyFlash(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO* Info)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_EXTERNAL_PHY_AREA& phy = Handle->ExternalPhy;
    return Detect(Handle, Handle->Operations.KelDetectPhyFlash, phy.FlashDetected, phy.FlashDescription, Info);
}

KEL_STATUS KelDetectPhyEeprom(KEL_ADAPTER_HANDLE Handle, KEL_PHY_EEPROM_INFO* Info)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_EXTERNAL_PHY_AREA& phy = Handle->ExternalPhy;
    return Detect(Handle, Handle->Operations.KelDetectPhyEeprom, phy.EepromDetected, phy.EepromDescription, Info);
}

namespace {
// The size of a detected external-PHY device; the output stays untouched when detection fails.
template <typename Info>
KEL_STATUS DetectedSize(KEL_ADAPTER_HANDLE Handle, KEL_STATUS (*DetectDevice)(KEL_ADAPTER_HANDLE, Info*),
                        uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Info info = {};
    const KEL_STATUS status = DetectDevice(Handle, &info);
    if (status == KEL_SUCCESS) {
        *Size = info.Size;
    }
    return status;
}
}  // namespace

KEL_STATUS KelGetPhyFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    return DetectedSize(Handle, KelDetectPhyFlash, Size);
}

KEL_STATUS KelGetPhyEepromSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    return DetectedSize(Handle, KelDetectPhyEeprom, Size);
}

KEL_STATUS KelReadPhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle) || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedByteAccess(Handle, PhyFlash, Handle->Operations.KelReadPhyFlash8, Offset, Value);
}

KEL_STATUS KelWritePhyFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedByteAccess(Handle, PhyFlash, Handle->Operations.KelWritePhyFlash8, Offset, Value);
}

KEL_STATUS KelReadPhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    if (!KelIsAdapterHandleValid(Handle) || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedByteAccess(Handle, PhyEeprom, Handle->Operations.KelReadPhyEeprom8, Offset, Value);
}

KEL_STATUS KelWritePhyEeprom8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedByteAccess(Handle, PhyEeprom, Handle->Operations.KelWritePhyEeprom8, Offset, Value);
}

KEL_STATUS KelWritePhyFlashImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t Flag,
                                 KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedImageWrite(Handle, PhyFlash, Handle->Operations.KelWritePhyFlashImage, Image, Size, Flag, Progress);
}

KEL_STATUS KelReadPhyFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedImageRead(Handle, PhyFlash, Handle->Operations.KelReadPhyFlashImage, Buffer, BufferSize, Progress);
}

KEL_STATUS KelWritePhyEepromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t Flag,
                                  KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedImageWrite(Handle, PhyEeprom, Handle->Operations.KelWritePhyEepromImage, Image, Size, Flag,
                             Progress);
}

KEL_STATUS KelReadPhyEepromImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t BufferSize,
                                 KEL_PROGRESS_CALLBACK Progress)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CheckedImageRead(Handle, PhyEeprom, Handle->Operations.KelReadPhyEepromImage, Buffer, BufferSize,
                            Progress);
}

KEL_STATUS KelAcquirePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    return ChangeOwnership(Handle, &KEL_ADAPTER_OPERATIONS::KelAcquirePhyFlashOwnership,
                           &KEL_EXTERNAL_PHY_AREA::FlashOwned, true,
                           "Warning! Trying to reacquire PHY FLASH ownership!\n");
}

KEL_STATUS KelReleasePhyFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    return ChangeOwnership(Handle, &KEL_ADAPTER_OPERATIONS::KelReleasePhyFlashOwnership,
                           &KEL_EXTERNAL_PHY_AREA::FlashOwned, false,
                           "Warning! Trying to release FLASH ownership that was not acquired!\n");
}

KEL_STATUS KelAcquirePhyInterface(KEL_ADAPTER_HANDLE Handle)
{
    return ChangeOwnership(Handle, &KEL_ADAPTER_OPERATIONS::KelAcquirePhyInterface,
                           &KEL_EXTERNAL_PHY_AREA::InterfaceOwnership, true, nullptr);
}

KEL_STATUS KelReleasePhyInterface(KEL_ADAPTER_HANDLE Handle)
{
    return ChangeOwnership(Handle, &KEL_ADAPTER_OPERATIONS::KelReleasePhyInterface,
                           &KEL_EXTERNAL_PHY_AREA::InterfaceOwnership, false, nullptr);
}

// ======================================================================== PHY-ID NVM

bool KelIsPhyIdNvmSupported(KEL_ADAPTER_HANDLE Handle)
{
    static constexpr const char* Name = "KelIsPhyIdNvmSupported";
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Entering %s.\n", Name);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Invalid adapter handle passed to %s function.\n", Name);
        return false;
    }
    bool supported = false;
    uint32_t recoveryMode = 0;
    if (KelGetFirmwareRecoveryMode(Handle, &recoveryMode) != KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Can't get recovery mode type.\n");
    } else if (recoveryMode == 0 && Handle->Operations.KelIsPhyIdNvmSupported != nullptr) {
        supported = Handle->Operations.KelIsPhyIdNvmSupported(Handle);
    }
    KelDebugPrint(KEL_DEBUG_FLASH_ACCESS, "Exiting %s with %s.\n", Name,
                  supported ? "PhyID NVM supported" : "No PhyID NVM support");
    return supported;
}

namespace {
template <typename Slot, typename... Arguments>
KEL_STATUS PhyIdNvmAccess(KEL_ADAPTER_HANDLE Handle, Slot KEL_ADAPTER_OPERATIONS::*Member, const void* Data,
                          Arguments... Values)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!KelIsPhyIdNvmSupported(Handle)) {
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    if (Data == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.*Member, Handle, Values...);
}
}  // namespace

KEL_STATUS KelWritePhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value)
{
    return PhyIdNvmAccess(Handle, &KEL_ADAPTER_OPERATIONS::KelWritePhyIdNvmByte, &Value, Offset, Value);
}

KEL_STATUS KelReadPhyIdNvmByte(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return PhyIdNvmAccess(Handle, &KEL_ADAPTER_OPERATIONS::KelReadPhyIdNvmByte, Value, Offset, Value);
}

KEL_STATUS KelWritePhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Count,
                                 KEL_PROGRESS_CALLBACK Progress)
{
    return PhyIdNvmAccess(Handle, &KEL_ADAPTER_OPERATIONS::KelWritePhyIdNvmImage, Data, Data, Count, Progress);
}

KEL_STATUS KelReadPhyIdNvmImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Count,
                                KEL_PROGRESS_CALLBACK Progress)
{
    return PhyIdNvmAccess(Handle, &KEL_ADAPTER_OPERATIONS::KelReadPhyIdNvmImage, Buffer, Buffer, Count, Progress);
}

// ======================================================================== firmware

KEL_STATUS KelGetFirmwareVersion(KEL_ADAPTER_HANDLE Handle, char* Version)
{
    return FirmwareQuery(Handle, &KEL_ADAPTER_OPERATIONS::KelGetFirmwareVersion, Version,
                         "Firmware version read successfully\n",
                         "Firmware version read failed with status code %d: %s\n");
}

KEL_STATUS KelGetFirmwareStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* FirmwareStatus)
{
    return FirmwareQuery(Handle, &KEL_ADAPTER_OPERATIONS::KelGetFirmwareStatus, FirmwareStatus,
                         "Firmware status read successfully.\n",
                         "Firmware status read failed with status code %d: %s\n");
}

KEL_STATUS KelGetFirmwareRecoveryMode(KEL_ADAPTER_HANDLE Handle, uint32_t* RecoveryMode)
{
    return FirmwareQuery(Handle, &KEL_ADAPTER_OPERATIONS::KelGetFirmwareRecoveryMode, RecoveryMode,
                         "Firmware recovery mode read successfully.\n",
                         "Firmware recovery mode read failed with status code %d: %s\n");
}

KEL_STATUS KelGetFwLockdownSupport(KEL_ADAPTER_HANDLE Handle, bool* Supported)
{
    return FirmwareQuery(Handle, &KEL_ADAPTER_OPERATIONS::KelGetFwLockdownSupport, Supported,
                         "Firmware lockdown support read successfully.\n",
                         "Firmware lockdown support read failed with status code %d: %s\n");
}

KEL_STATUS KelGetFwLockdownStatus(KEL_ADAPTER_HANDLE Handle, bool* Locked)
{
    return FirmwareQuery(Handle, &KEL_ADAPTER_OPERATIONS::KelGetFwLockdownStatus, Locked,
                         "Firmware lockdown status read successfully.\n",
                         "Firmware lockdown status read failed with status code %d: %s\n");
}

KEL_STATUS KelLoadFirmware(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Image == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelLoadFirmware, Handle, Image, Size);
    if (status == KEL_SUCCESS) {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Firmware loaded successfully.");
    } else {
        KelDebugPrint(KEL_DEBUG_SDK_FUNCTION | KEL_DEBUG_DIAG_FAILURES, "Firmware load failed with status code %d: %s",
                      static_cast<int>(status), StatusText(status));
    }
    return status;
}

KEL_STATUS KelSendHostInterfaceCmd(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter KelSendHostInterfaceCmd function\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == 0 || Length % 4 != 0) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.KelSendHostInterfaceCmd, Handle, Buffer, Length);
}

KEL_STATUS KelReadThermalData(KEL_ADAPTER_HANDLE Handle, void* ThermalData)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter KelReadThermalData function\n");
    if (!KelIsAdapterHandleValid(Handle) || ThermalData == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return CallSlot(Handle->Operations.KelReadThermalData, Handle, ThermalData);
}

// ======================================================================== alternate RAM

KEL_STATUS KelReadAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value)
{
    KelDebugPrint(KEL_DEBUG_ALT_RAM_READ, "Entering %s function, Address: %x\n", "KelReadAltRam32", Address);
    if (!KelIsAdapterHandleValid(Handle) || Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return AltRamAccess(Handle, Handle->Operations.KelReadAltRam32, Address, 1, Value);
}

KEL_STATUS KelWriteAltRam32(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value)
{
    KelDebugPrint(KEL_DEBUG_ALT_RAM_WRITE, "Entering %s function, Address: %x, Value: %x\n", "KelWriteAltRam32",
                  Address, Value);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return AltRamAccess(Handle, Handle->Operations.KelWriteAltRam32, Address, 1, Value);
}

KEL_STATUS KelReadAltRam(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t BufferSize, uint32_t* Buffer)
{
    KelDebugPrint(KEL_DEBUG_ALT_RAM_READ, "Entering %s function, Address: %x, BufferSize: %x\n", "KelReadAltRam",
                  Address, BufferSize);
    if (!KelIsAdapterHandleValid(Handle) || Buffer == nullptr || BufferSize == 0) {
        return KEL_INVALID_PARAMETER;
    }
    return AltRamAccess(Handle, Handle->Operations.KelReadAltRam, Address, DwordsOf(BufferSize), BufferSize, Buffer);
}

KEL_STATUS KelWriteAltRam(KEL_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t BufferSize, const uint32_t* Buffer)
{
    KelDebugPrint(KEL_DEBUG_ALT_RAM_WRITE, "Entering %s function, Address: %x, BufferSize: %x\n", "KelWriteAltRam",
                  Address, BufferSize);
    if (!KelIsAdapterHandleValid(Handle) || Buffer == nullptr || BufferSize == 0) {
        return KEL_INVALID_PARAMETER;
    }
    return AltRamAccess(Handle, Handle->Operations.KelWriteAltRam, Address, DwordsOf(BufferSize), BufferSize, Buffer);
}

// ======================================================================== others

KEL_STATUS KelAddUdpTunnel(KEL_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t TunnelType, uint8_t* Index)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter KelAddUdpTunnel function\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return CallSlot(Handle->Operations.KelAddUdpTunnel, Handle, Port, TunnelType, Index);
}

KEL_STATUS KelDelUdpTunnel(KEL_ADAPTER_HANDLE Handle, uint8_t Index)
{
    KelDebugPrint(KEL_DEBUG_SDK_FUNCTION, "Enter KelDelUdpTunnel function\n");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return CallSlot(Handle->Operations.KelDelUdpTunnel, Handle, Index);
}

KEL_STATUS KelBlinkAdapterLed(KEL_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMilliseconds)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = CallSlot(Handle->Operations.KelBlinkAdapterLed, Handle, Seconds, IntervalMilliseconds);
    if (status != KEL_STATUS_NOT_IMPLEMENTED) {
        return status;
    }
    KelSetAdapterLed(Handle, 0);
    if (Seconds == 0 || IntervalMilliseconds == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint64_t total = uint64_t{Seconds} * 1000;
    bool on = false;
    for (uint64_t elapsed = 0; elapsed < total; elapsed += IntervalMilliseconds) {
        KelDelayMilliseconds(IntervalMilliseconds);
        on = !on;
        if (elapsed + IntervalMilliseconds < total) {
            KelSetAdapterLed(Handle, on ? 1 : 0);
        }
    }
    KelSetAdapterLed(Handle, 0);
    return KEL_SUCCESS;
}
