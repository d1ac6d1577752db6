// Module 5's roads through the native driver: admin commands (the request, descriptor
// and data, sent over the driver's NVM channel with its busy retries, the write-back read
// back, by opcode for NVM-write commands), the driver's NVM status, readiness and
// features, and the flash: reads, size probes, the whole image, module reads and the
// module update (partition erase, page writes, completion).
#include <algorithm>
#include <cstring>
#include <memory>

#include "adapters/module5/qorv_common.h"
#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t DESCRIPTOR_SIZE = sizeof(qorv_aq_desc);
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_MESSAGE = KEL_DEBUG_SHARED_CODE;
constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

constexpr uint32_t EMP_FAILURE_WAIT_MS = 5000;
constexpr uint32_t PRESERVE_NONE = 0;
constexpr uint32_t PRESERVE_DEFAULT = 2;
constexpr uint16_t AQ_DESCRIPTOR_BYTES = 32;

// Flash-size probes: the last byte of an 8, 4 and 2 MB part.
constexpr uint32_t FLASH_SIZE_PROBES[] = {0x800000, 0x400000, 0x200000};

// Driver NVM status bytes.
enum : uint8_t {
    DRIVER_IDLE = 0,
    DRIVER_READING = 1,
    DRIVER_WRITING = 2,
    DRIVER_BUSY = 3,
    DRIVER_BUSY_ALT = 4,
    DRIVER_ERROR = 5,
};

// A flash request with the busy retries of the flash paths.
template <typename Request>
KEL_STATUS Retried(Request Send)
{
    return _KelQorvRetryWhileBusy(QORV_FLASH_BUSY_TRIES, QORV_FLASH_BUSY_WAIT_MS, Send);
}

KEL_STATUS ReadModuleBytes(KEL_ADAPTER_HANDLE Handle, uint32_t Pointer, uint32_t Offset, void* Buffer, uint32_t Length)
{
    return Retried([&] { return _KelBaseDriverReadNvmModule(Handle, Pointer, Offset, Buffer, Length); });
}

// Reads of 1, 2 or 4 bytes of the flat flash, inside the flash; a 16-bit read across a
// 4 KB boundary goes as two byte reads, low byte first.
template <typename T>
KEL_STATUS ReadFlash(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, T* Value)
{
    uint32_t size = 0;
    const KEL_STATUS status = KelGetFlashSize(Handle, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (uint64_t{Offset} + sizeof(T) > size) {
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    if (sizeof(T) == 2 && Offset / QORV_FLASH_PAGE != (Offset + 1) / QORV_FLASH_PAGE) {
        uint8_t bytes[2] = {};
        for (uint32_t i = 0; i < 2; i++) {
            const KEL_STATUS read = ReadModuleBytes(Handle, QORV_MODULE_SHADOW_RAM, Offset + i, &bytes[i], 1);
            if (read != KEL_SUCCESS) {
                return read;
            }
        }
        *Value = static_cast<T>(bytes[0] | bytes[1] << 8);
        return KEL_SUCCESS;
    }
    return ReadModuleBytes(Handle, QORV_MODULE_SHADOW_RAM, Offset, Value, sizeof(T));
}

// The module's pointer for the driver: 0 for the Shadow RAM, else its pointer word.
KEL_STATUS ModulePointer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Pointer)
{
    *Pointer = 0;
    return Type == QORV_MODULE_SHADOW_RAM ? KEL_SUCCESS : _KelQorvGetFlashModulePointerOffset(Handle, Type, Pointer);
}

bool ValidHandle(KEL_ADAPTER_HANDLE Handle)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid adapter handle.\n");
        return false;
    }
    return true;
}

KEL_STATUS Failed(const char* Function, KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "Function %s returned error 0x%X - %s\n", Function, Status,
                  text != nullptr ? text : "");
    return Status;
}

// After the last page: the firmware version again and (after an EMP image) the device
// capabilities, which the new firmware may have changed.
void RefreshFirmware(KEL_ADAPTER_HANDLE Handle, bool Capabilities)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    qorv_hw& hw = context->hw;
    if (qorv_aq_get_firmware_version(&hw, &hw.aq.fw_maj_ver, &hw.aq.fw_min_ver, &hw.aq.fw_build, &hw.aq.api_maj_ver,
                                     &hw.aq.api_min_ver, nullptr) != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Failed to fetch firmware version in base driver mode\n");
    } else {
        qorv_set_hw_flags(&hw);
    }
    if (Capabilities && _KelQorvDiscoverCapabilities(Handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not re-discover device capabilities after EMPR.\n");
    }
}

// The wait after a module's last page: EMP images wait for the reset, the module bank's
// completion event gives the reset level the update needs.
KEL_STATUS FinishModuleWrite(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    const bool emp = Type == QORV_MODULE_EMP_IMAGE;
    if (emp) {
        if (_KelQorvWaitForEmpReset(Handle) != KEL_SUCCESS) {
            KelDelayMilliseconds(EMP_FAILURE_WAIT_MS);
        } else {
            KelDebugPrint(MASK_FLASH, "EMP reset is finished.\n");
        }
    }
    KelDebugPrint(MASK_FLASH, "Waiting for update module %d completion.\n", static_cast<int>(Type));
    const KEL_STATUS ready = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_NVM_WRITE_READINESS_LIMIT_MS,
                                                                      QORV_NVM_WRITE_READINESS_STEP_US);
    if (ready != KEL_SUCCESS) {
        if (ready == KEL_STATUS_QORV_DRIVER_TIMEOUT) {
            KelDebugPrint(MASK_FLASH, "Error: Waiting for completion timeout.\n");
        } else {
            KelDebugPrint(MASK_FLASH, "Error: Can't finish waiting for completion - error 0x%X occus.\n", ready);
        }
        if (emp) {
            RefreshFirmware(Handle, false);
            return KEL_STATUS_QORV_RESET_FAILED;
        }
        return ready == KEL_STATUS_QORV_DRIVER_TIMEOUT ? KEL_STATUS_QORV_DRIVER_TIMEOUT : KEL_STATUS_FLASH_WRITE_FAILED;
    }
    if (emp) {
        RefreshFirmware(Handle, true);
    } else if (Type == QORV_MODULE_NVM_BANK) {
        uint8_t event[AQ_DESCRIPTOR_BYTES] = {};
        uint32_t size = sizeof(event);
        if (_KelQorvBaseDriverGetDescriptor(Handle, qorv_aqc_opc_nvm_update, QORV_BASE_DRIVER_NVM_WRITEBACK, event,
                                            &size) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Can't read required reset level.\n");
        } else {
            _KelQorvGetContext(Handle)->module.required_reset_level = event[16] == 0 ? 1 : event[16] == 1 ? 2 : 0;
        }
    }
    return KEL_SUCCESS;
}

// The request buffer, released on every exit.
struct REQUEST_BUFFER {
    uint8_t* Bytes = nullptr;
    ~REQUEST_BUFFER() { KelFreeMemory(Bytes, __FILE__, __LINE__); }
};

qorv_aq_desc DescriptorOf(const void* Buffer)
{
    qorv_aq_desc desc;
    std::memcpy(&desc, Buffer, sizeof(desc));
    return desc;
}

}  // namespace

KEL_STATUS _KelQorvBaseDriverGetDriverStatus(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint8_t state = 0;
    const KEL_STATUS status = Retried([&] {
        return _KelBaseDriverReadNvm(Handle, QORV_DRIVER_STATUS_REQUEST, QORV_DRIVER_STATUS_MODULE, 0, &state,
                                     sizeof(state));
    });
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Reading driver status failed with error 0x%X.\n", status);
        return KEL_STATUS_IO_FAILURE;
    }
    switch (state) {
    case DRIVER_IDLE:
        return KEL_SUCCESS;
    case DRIVER_READING:
        return KEL_STATUS_QORV_FLASH_READING;
    case DRIVER_WRITING:
        return KEL_STATUS_QORV_FLASH_WRITING;
    case DRIVER_BUSY:
    case DRIVER_BUSY_ALT:
        return KEL_STATUS_FLASH_BUSY;
    case DRIVER_ERROR:
        KelDebugPrint(MASK_FLASH, "Read/write flash via Base Driver error reported by driver.\n");
        return KEL_STATUS_QORV_DRIVER_NVM_ERROR;
    default:
        KelDebugPrint(MASK_FLASH, "Unexpected status returned from driver.\n");
        return KEL_STATUS_IOCTL_FAILED;
    }
}

KEL_STATUS _KelQorvBaseDriverWaitForDriverReadiness(KEL_ADAPTER_HANDLE Handle, uint32_t LimitMs, uint32_t StepUs)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint64_t limitUs = uint64_t{LimitMs} * 1000;
    if (StepUs == 0 || LimitMs == 0 || StepUs > limitUs) {
        return KEL_SUCCESS;
    }
    for (uint64_t waited = 0; waited < limitUs; waited += StepUs) {
        const KEL_STATUS status = _KelQorvBaseDriverGetDriverStatus(Handle);
        KelDebugPrint(MASK_FLASH, "Returned status from driver 0x%X.\n", status);
        if (status != KEL_STATUS_FLASH_BUSY) {
            // A read or write in progress does not keep a command out.
            return status == KEL_STATUS_QORV_FLASH_READING || status == KEL_STATUS_QORV_FLASH_WRITING ? KEL_SUCCESS
                                                                                                       : status;
        }
        KelDelayMicroseconds(StepUs);
    }
    return KEL_STATUS_QORV_DRIVER_TIMEOUT;
}

KEL_STATUS _KelQorvBaseDriverGetDescriptor(KEL_ADAPTER_HANDLE Handle, uint16_t Opcode, uint32_t Kind, void* Buffer,
                                           uint32_t* Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Buffer == nullptr || Size == nullptr || *Size < DESCRIPTOR_SIZE) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t transaction = Kind == QORV_BASE_DRIVER_NVM_WRITEBACK ? Opcode : 0;
    const auto read = [&](uint32_t Length) {
        return _KelQorvRetryWhileBusy(QORV_BASE_DRIVER_BUSY_TRIES, QORV_BASE_DRIVER_BUSY_WAIT_MS,
                              [&] { return _KelBaseDriverReadAqResult(Handle, transaction, Buffer, Length); });
    };
    KEL_STATUS status = read(DESCRIPTOR_SIZE);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MESSAGE, "Error - Can't read write-back AQ descriptor via Base Driver.\n");
        return status;
    }
    qorv_aq_desc desc = DescriptorOf(Buffer);
    if (desc.opcode != Opcode) {
        KelDebugPrint(MASK_MESSAGE,
                      "Error - received opcode with descriptor doesn't mach sent AQ command opcode.\n");
        return KEL_STATUS_QORV_AQ_FAILED;
    }
    if (desc.datalen == 0) {
        *Size = DESCRIPTOR_SIZE;
        // A command the firmware refused fails here as it does with data.
        return desc.retval != 0 ? KEL_STATUS_QORV_AQ_FAILED : KEL_SUCCESS;
    }
    const uint32_t needed = desc.datalen + DESCRIPTOR_SIZE;
    if (*Size < needed) {
        *Size = needed;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    KelDebugPrint(MASK_MESSAGE,
                  "Get AQ command 0x%04X writeback or event descriptor via Base Driver, data length: 0x%d.\n", Opcode,
                  static_cast<int>(desc.datalen));
    status = read(needed);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MESSAGE, "Error - Can't read write-back AQ descriptor with data via Base Driver.\n");
        return status;
    }
    *Size = needed;
    desc = DescriptorOf(Buffer);
    return desc.retval != 0 ? KEL_STATUS_QORV_AQ_FAILED : KEL_SUCCESS;
}

KEL_STATUS _KelQorvBaseDriverExecuteAqCommand(KEL_ADAPTER_HANDLE Handle, qorv_aq_desc* Descriptor, void* Data,
                                              uint16_t* Length, bool NvmWriteCommand)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint32_t dataLength = 0;
    if (Length != nullptr) {
        if (*Length != 0 && Data == nullptr) {
            return KEL_INVALID_PARAMETER;
        }
        dataLength = *Length;
    }
    const uint32_t requestSize = DESCRIPTOR_SIZE + dataLength;
    REQUEST_BUFFER request;
    request.Bytes = static_cast<uint8_t*>(KelAllocateMemory(requestSize, __FILE__, __LINE__));
    if (request.Bytes == nullptr) {
        KelDebugPrint(MASK_MESSAGE,
                      "Error - Can't allocate memory for AQ descriptor buffer for communication with Base Driver.\n");
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    qorv_aq_desc command = *Descriptor;
    command.datalen = static_cast<uint16_t>(dataLength);
    std::memcpy(request.Bytes, &command, DESCRIPTOR_SIZE);
    if (dataLength != 0) {
        std::memcpy(request.Bytes + DESCRIPTOR_SIZE, Data, dataLength);
    }

    KEL_STATUS status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_READINESS_LIMIT_MS, QORV_READINESS_STEP_US);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_MESSAGE, "Error - previous operation was not completed.\n");
        return status;
    }
    // An NVM-write command is told apart by its opcode, under which its write-back is kept.
    const uint32_t transaction = NvmWriteCommand ? command.opcode : 0;
    const KEL_STATUS sendStatus = _KelQorvRetryWhileBusy(QORV_BASE_DRIVER_BUSY_TRIES, QORV_BASE_DRIVER_BUSY_WAIT_MS, [&] {
        KelDebugPrint(MASK_MESSAGE, "Send AQ command 0x%04X via Base Driver, data length: 0x%d.\n", command.opcode,
                      static_cast<int>(dataLength));
        KelDebugPrint(MASK_MESSAGE, "        params  [0,1]    0x%08X  0x%08X\n", command.params.generic.param0,
                      command.params.generic.param1);
        KelDebugPrint(MASK_MESSAGE, "        address [l,h]    0x%08X  0x%08X\n", command.params.generic.addr_low,
                      command.params.generic.addr_high);
        return _KelBaseDriverSendAqCommand(Handle, transaction, request.Bytes, requestSize);
    });
    uint32_t kind = QORV_BASE_DRIVER_WRITEBACK;
    if (sendStatus != KEL_SUCCESS) {
        KelDebugPrint(MASK_MESSAGE, "Error - Can't execute AQ command via Base Driver.\n");
    } else if (NvmWriteCommand) {
        status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_NVM_WRITE_READINESS_LIMIT_MS,
                                                          QORV_NVM_WRITE_READINESS_STEP_US);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_MESSAGE, "Error - previous operation was not completed.\n");
            return status;
        }
        kind = QORV_BASE_DRIVER_NVM_WRITEBACK;
    }

    uint32_t received = requestSize;
    const KEL_STATUS readStatus = _KelQorvBaseDriverGetDescriptor(Handle, command.opcode, kind, request.Bytes, &received);
    if (Length != nullptr) {
        *Length = static_cast<uint16_t>(received - DESCRIPTOR_SIZE);
    }
    std::memcpy(Descriptor, request.Bytes, DESCRIPTOR_SIZE);
    if (readStatus == KEL_SUCCESS && received > DESCRIPTOR_SIZE) {
        std::memcpy(Data, request.Bytes + DESCRIPTOR_SIZE, received - DESCRIPTOR_SIZE);
    }
    return sendStatus != KEL_SUCCESS ? sendStatus : readStatus;
}

// ======================================================================== flash

KEL_STATUS _KelQorvBaseDriverReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return ReadFlash(Handle, Offset, Value);
}

KEL_STATUS _KelQorvBaseDriverReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    return ReadFlash(Handle, Offset, Value);
}

KEL_STATUS _KelQorvBaseDriverReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadFlash(Handle, Offset, Value);
}

KEL_STATUS _KelQorvBaseDriverGetFlashSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    KEL_FLASH_INFO& flash = Handle->FlashInfo;
    if (flash.ImageFlashSize != 0) {
        KelDebugPrint(MASK_FLASH, "Flash size read from structure %u.\n", flash.ImageFlashSize);
        *Size = flash.ImageFlashSize;
        return KEL_SUCCESS;
    }
    // The largest part whose last byte answers is the flash.
    for (uint32_t candidate : FLASH_SIZE_PROBES) {
        uint8_t byte = 0;
        if (ReadModuleBytes(Handle, QORV_MODULE_SHADOW_RAM, candidate - 1, &byte, 1) == KEL_SUCCESS) {
            flash.ImageFlashSize = candidate;
            *Size = candidate;
            KelDebugPrint(MASK_FLASH, "Read flash size is %d.\n", static_cast<int>(candidate));
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_FLASH, "Error. Flash doesn't exist.\n");
    *Size = 0;
    return KEL_STATUS_FLASH_DOES_NOT_EXIST;
}

KEL_STATUS _KelQorvBaseDriverReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                            KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!ValidHandle(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t flashSize = 0;
    KEL_STATUS status = KelGetFlashSize(Handle, &flashSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Can not retrieve flash size.\n");
        return status;
    }
    if (*Size < flashSize) {
        KelDebugPrint(MASK_FLASH, "Error: Buffer is too small.\n");
        *Size = flashSize;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    const uint32_t pages = (flashSize + QORV_FLASH_PAGE - 1) / QORV_FLASH_PAGE;
    for (uint32_t page = 0; page < pages; page++) {
        const uint32_t offset = page * QORV_FLASH_PAGE;
        status = ReadModuleBytes(Handle, QORV_MODULE_SHADOW_RAM, offset, Buffer + offset,
                                 std::min(QORV_FLASH_PAGE, flashSize - offset));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error: Can not read Flash page %d (offset: %d).\n", static_cast<int>(page),
                          static_cast<int>(offset));
            return status;
        }
        if (Progress != nullptr) {
            Progress(page * 100 / pages);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBaseDriverReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Offset,
                                             uint8_t* Buffer, uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!ValidHandle(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == 0) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint8_t pointer = 0;
    KEL_STATUS status = ModulePointer(Handle, Type, &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t size = 0;
    if (_KelQorvGetFlashModuleSize(Handle, Type, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Can not retrieve module size.\n");
        return KEL_STATUS_FLASH_DOES_NOT_EXIST;
    }
    if (Offset >= size) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid offset.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (uint64_t{Offset} + Length > size) {
        KelDebugPrint(MASK_FLASH, "Error: Requested Offset+BufferSize overlaps module size.\n");
        return KEL_INVALID_PARAMETER;
    }
    std::memset(Buffer, 0xFF, Length);
    // Pieces that end at 4 KB boundaries, as the driver reads the flash.
    for (uint32_t done = 0; done < Length;) {
        const uint32_t at = Offset + done;
        const uint32_t piece = std::min(Length - done, QORV_FLASH_PAGE - at % QORV_FLASH_PAGE);
        status = ReadModuleBytes(Handle, pointer, at, Buffer + done, piece);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error: Can not read Flash Module %d, page %d (offset: %d).\n",
                          static_cast<int>(Type), static_cast<int>(at / QORV_FLASH_PAGE), static_cast<int>(at));
            return status;
        }
        done += piece;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBaseDriverStopTransaction(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!ValidHandle(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uint8_t pointer = 0;
    const KEL_STATUS status = ModulePointer(Handle, Type, &pointer);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint8_t zero = 0;
    return Retried([&] { return _KelBaseDriverWriteNvm(Handle, KEL_NVM_TYPE_LAST, PRESERVE_NONE, pointer, 0, &zero, 1); });
}

KEL_STATUS _KelQorvBaseDriverWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Preservation,
                                              uint32_t Offset, const uint8_t* Data, uint32_t Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!ValidHandle(Handle)) {
        return Failed(__func__, KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    if (Data == nullptr || Size == 0 || Type == QORV_MODULE_SHADOW_RAM) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid parameter.\n");
        return Failed(__func__, KEL_INVALID_PARAMETER);
    }
    if (!_KelQorvIsFlashModuleSupported(Handle, Type)) {
        KelDebugPrint(MASK_FLASH, "Error: Flash Module %d is not supported by this device.\n", static_cast<int>(Type));
        return Failed(__func__, KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
    }
    if (Type == QORV_MODULE_RO_UPDATE && Offset != 0) {
        KelDebugPrint(MASK_FLASH, "Error: Partial write of RO Update Module to Flash not supported.\n");
        return Failed(__func__, KEL_STATUS_NOT_SUPPORTED_IN_MODE);
    }
    uint32_t moduleSize = 0;
    if (_KelQorvGetFlashModuleSize(Handle, Type, &moduleSize) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Can not retrieve module size.\n");
        return Failed(__func__, KEL_STATUS_FLASH_DOES_NOT_EXIST);
    }
    if (Size != moduleSize) {
        KelDebugPrint(MASK_FLASH,
                      "Error: Data buffer wrong size or buffer doesn't exist, buffer address %p buffer size: %X, module "
                      "size %X.\n",
                      static_cast<const void*>(Data), Size, moduleSize);
        return Failed(__func__, KEL_STATUS_FLASH_IMAGE_BAD);
    }
    uint8_t pointer = 1;
    if (Type != QORV_MODULE_RO_UPDATE && _KelQorvGetFlashModulePointerOffset(Handle, Type, &pointer) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Can not get module pointer.\n");
        return Failed(__func__, KEL_STATUS_QORV_NOT_OWNER);
    }
    const uint32_t preservation = Preservation == 1 || Preservation == 2 ? Preservation : PRESERVE_NONE;
    for (uint32_t offset = 0; offset < Size; offset += QORV_FLASH_PAGE) {
        const uint32_t piece = std::min(QORV_FLASH_PAGE, Size - offset);
        const bool last = offset + piece >= Size;
        const uint32_t kind = offset == 0 && !last ? KEL_NVM_TYPE_FIRST : last ? KEL_NVM_TYPE_LAST : KEL_NVM_TYPE_FIRST_ALT;
        KelDebugPrint(MASK_FLASH, "Write offset: 0x%X, data size %d.\n", offset, static_cast<int>(piece));
        KEL_STATUS status = Retried(
            [&] { return _KelBaseDriverWriteNvm(Handle, kind, preservation, pointer, offset, Data + offset, piece); });
        if (status != KEL_SUCCESS) {
            _KelQorvBaseDriverStopTransaction(Handle, Type);
            KelDebugPrint(MASK_FLASH, "Error: Can not write Flash module %d, offset: %d.\n", static_cast<int>(Type),
                          static_cast<int>(offset));
            return Failed(__func__, KEL_STATUS_FLASH_WRITE_FAILED);
        }
        if (last) {
            status = FinishModuleWrite(Handle, Type);
            return status == KEL_SUCCESS ? KEL_SUCCESS : Failed(__func__, status);
        }
        status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_READINESS_LIMIT_MS, QORV_READINESS_STEP_US);
        if (status != KEL_SUCCESS && status != KEL_STATUS_QORV_FLASH_WRITING) {
            KelDebugPrint(MASK_FLASH, "Error: Base driver is not ready, status %X.\n", status);
            return Failed(__func__, KEL_STATUS_FLASH_WRITE_FAILED);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBaseDriverEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const auto fail = [&](const char* Message) {
        KelDebugPrint(MASK_FLASH, "%s", Message);
        KelDebugPrint(MASK_FLASH, "Error: Can not erase FPA.\n");
        return Failed("_KelQorvBaseDriverEraseFlashModuleFpa", KEL_STATUS_QORV_FPA_ERASE_FAILED);
    };
    if (!KelIsAdapterHandleValid(Handle)) {
        return fail("Error: Invalid adapter handle.\n");
    }
    if (!_KelQorvIsFlashModuleSupported(Handle, Type)) {
        KelDebugPrint(MASK_FLASH, "Error: Flash Module %d is not supported by this device.\n", static_cast<int>(Type));
        return fail("");
    }
    uint32_t size = 0;
    if (_KelQorvGetFlashModuleSize(Handle, Type, &size) != KEL_SUCCESS) {
        return fail("Error: Can not retrieve module size.\n");
    }
    uint32_t fpa = 0;
    if (_KelQorvGetFlashModuleFpa(Handle, Type, &fpa) != KEL_SUCCESS) {
        return fail("Error: Can not retrieve FPA type for specified module.\n");
    }
    uint8_t pointer = 0;
    if (_KelQorvGetFlashModulePointerOffset(Handle, fpa, &pointer) != KEL_SUCCESS) {
        return fail("Error: Can not retrieve module pointer for specified FPA.\n");
    }
    if (Retried([&] { return _KelBaseDriverEraseNvmModule(Handle, pointer, size >> 12); }) != KEL_SUCCESS) {
        return fail("");
    }
    if (_KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_NVM_WRITE_READINESS_LIMIT_MS,
                                                 QORV_NVM_WRITE_READINESS_STEP_US) != KEL_SUCCESS) {
        return fail("Error: Timeout waiting for erase completion.\n");
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvBaseDriverUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Preservation,
                                                 uint32_t Offset, const uint8_t* Data, uint32_t Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid adapter handle.\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr || Size == 0) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid parameters.\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = _KelQorvBaseDriverWaitForDriverReadiness(Handle, QORV_READINESS_LIMIT_MS, QORV_READINESS_STEP_US);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Waiting for driver readiness failed, probably driver is not supporting extended "
                                  "communication.\n");
        return status;
    }
    if (Type == QORV_MODULE_NVM_BANK) {
        context->module.required_reset_level = 0;
    }
    status = _KelQorvStartUpdateFlow(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Failed to signal update in process.\n");
    } else {
        if (Type != QORV_MODULE_SHADOW_RAM) {
            KelDebugPrint(MASK_FLASH, "Erasing FPA for module %d.\n", static_cast<int>(Type));
            if (_KelQorvBaseDriverEraseFlashModuleFpa(Handle, Type) != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Error: Failed to erase FPA for module %d.\n", static_cast<int>(Type));
                status = KEL_STATUS_QORV_FPA_ERASE_FAILED;
            }
        }
        if (status == KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Writing module %d.\n", static_cast<int>(Type));
            if (_KelQorvBaseDriverWriteFlashModule(Handle, Type, Preservation, Offset, Data, Size) != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "Error: Failed to write module %d.\n", static_cast<int>(Type));
                status = KEL_STATUS_FLASH_WRITE_FAILED;
            }
        }
        if (_KelQorvEndUpdateFlow(Handle) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Failed to end update step.\n");
        }
    }
    if (status != KEL_SUCCESS) {
        const char* text = KelGetStatusDescription(status);
        KelDebugPrint(KEL_DEBUG_FLASH_FAILURE, "%s: Error 0x%X - %s. NVM Module (%d) update failed.\n", __func__, status,
                      text != nullptr ? text : "", static_cast<int>(Type));
    }
    return status;
}

KEL_STATUS _KelQorvBaseDriverUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Offset,
                                               const uint8_t* Data, uint32_t Size)
{
    return _KelQorvBaseDriverUpdateFlashModuleEx(Handle, Type, PRESERVE_DEFAULT, Offset, Data, Size);
}

KEL_STATUS _KelQorvBaseDriverGetDriverFeatures(KEL_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Size)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Size == nullptr) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid adapter handle.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (*Size < QORV_DRIVER_FEATURES_SIZE) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid buffer size.\n");
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = Retried([&] {
        return _KelBaseDriverReadNvm(Handle, QORV_DRIVER_FEATURES_REQUEST, QORV_DRIVER_FEATURES_MODULE, 0, Buffer,
                                     QORV_DRIVER_FEATURES_SIZE);
    });
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Reading driver status failed with error 0x%X.\n", status);
        return KEL_STATUS_IO_FAILURE;
    }
    *Size = QORV_DRIVER_FEATURES_SIZE;
    return KEL_SUCCESS;
}
