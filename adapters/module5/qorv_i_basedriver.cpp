// Module 5's admin-command road through the native driver: the request (descriptor and
// data) sent over the driver's NVM channel with its busy retries, the write-back read
// back (by opcode for NVM-write commands), and the driver's NVM status and readiness.
#include <cstring>
#include <memory>

#include "adapters/module5/qorv_i.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinbasedrivernvm_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"

namespace {

constexpr uint32_t DESCRIPTOR_SIZE = sizeof(qorv_aq_desc);
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_MESSAGE = KEL_DEBUG_SHARED_CODE;
constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

// Every base-driver NVM request of the flash paths repeats a busy answer this often.
constexpr uint32_t FLASH_BUSY_TRIES = 1800;
constexpr uint32_t FLASH_BUSY_WAIT_MS = 100;

// Driver NVM status bytes.
enum : uint8_t {
    DRIVER_IDLE = 0,
    DRIVER_READING = 1,
    DRIVER_WRITING = 2,
    DRIVER_BUSY = 3,
    DRIVER_BUSY_ALT = 4,
    DRIVER_ERROR = 5,
};

// Repeats a request while the driver answers busy; the last answer is the result.
template <typename Request>
KEL_STATUS RetryWhileBusy(uint32_t Tries, uint32_t WaitMs, Request Send)
{
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t attempt = 1;; attempt++) {
        status = Send();
        if (status != KEL_STATUS_FLASH_BUSY || attempt == Tries) {
            return status;
        }
        KelDelayMilliseconds(WaitMs);
    }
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
    const KEL_STATUS status = RetryWhileBusy(FLASH_BUSY_TRIES, FLASH_BUSY_WAIT_MS, [&] {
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
        return RetryWhileBusy(QORV_BASE_DRIVER_BUSY_TRIES, QORV_BASE_DRIVER_BUSY_WAIT_MS,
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
    const KEL_STATUS sendStatus = RetryWhileBusy(QORV_BASE_DRIVER_BUSY_TRIES, QORV_BASE_DRIVER_BUSY_WAIT_MS, [&] {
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
