// Module 5's flash modules through the firmware's NVM commands: reading a module in 4 KB
// pieces, erasing its partition and writing it (with the firmware hold renewed and the EMP
// image's reset), module and image validation against the running NVM's headers, the
// minimal security revisions and the security-check state.
#include <algorithm>
#include <cstring>
#include <vector>

#include "adapters/module5/qorv_flash.h"
#include "adapters/module5/qorv_i_link.h"
#include "adapters/module5/qorv_nvm.h"
#include "adapters/module5/qorv_register.h"
#include "adapters/module5/qorv_slots.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/keltxpool.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;
constexpr uint32_t MASK_ENTRY = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MASK_FAILURE = KEL_DEBUG_FLASH_FAILURE;
constexpr uint32_t MASK_EMP = 0x80800;
constexpr uint32_t MASK_DIAG = KEL_DEBUG_DIAG_FAILURES;
constexpr uint64_t MAC_RUNDAL = 0x50001;
constexpr uint64_t MAC_RUPSI = 0x50003;
constexpr KEL_STATUS KEL_STATUS_QORV_SECURITY_REVISION = 0xC86A205A;

constexpr uint32_t BUSY_WAIT_MS = 50;
constexpr uint32_t BUSY_LIMIT_MS = 8000;
constexpr uint32_t ERASE_EVENT_MS = 80000;
constexpr uint16_t ERASE_WHOLE_PARTITION = 0xFFFF;
// A hold with this little time left (µs of the device timer), or none, is taken anew.
constexpr int32_t HOLD_RENEW_US = 79999999;
constexpr uint32_t NO_FPA = 38;
constexpr uint8_t RO_UPDATE_POINTER = 1;
constexpr uint8_t PRESERVE_ALL = 2;

// Header fields, as byte offsets from the header's start.
constexpr uint32_t HEADER_BYTES = 660;
constexpr uint32_t HEADER_SIZE = 24;
constexpr uint32_t HEADER_SECURITY_REVISION = 40;
constexpr uint32_t HEADER_LAD_ID = 60;
constexpr uint32_t HEADER_KEY = 128;
constexpr uint32_t HEADER_KEY_BYTES = 260;
constexpr uint32_t HEADER_DEVICE_ID = 644;

// Validation flag bits.
constexpr uint32_t CHECK_SECURITY_REVISION = 0x1;
constexpr uint32_t CHECK_FPA_SIZES = 0x2;
constexpr uint32_t CHECK_LAD_ID = 0x4;
constexpr uint32_t CHECK_MODULE_SIZE = 0x8;
constexpr uint32_t CHECK_DEVICE_ID = 0x10;
constexpr uint32_t CHECK_KEY = 0x20;

// The Shadow RAM words of the minimal security revisions (low, then high).
struct MIN_REVISION_ROW {
    uint32_t Type;
    uint16_t LowWord;
};
constexpr MIN_REVISION_ROW MIN_REVISION_WORDS[] = {
    {1, 0x60}, {2, 0x62}, {8, 0x62}, {7, 0x64}, {21, 0x66}, {16, 0x68}, {17, 0x6A}, {18, 0x6C}, {19, 0x6E},
};
// The module sets a minimal security revision update takes, whole.
constexpr uint32_t RUNDAL_REVISION_MODULES = 0x200086;
constexpr uint32_t RUPSI_REVISION_MODULES = 0x2F0180;

bool ValidHandle(KEL_ADAPTER_HANDLE Handle, const char* Message)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_FLASH, "%s", Message);
        return false;
    }
    return true;
}

KEL_STATUS Failed(const char* Function, KEL_STATUS Status)
{
    const char* text = KelGetStatusDescription(Status);
    KelDebugPrint(MASK_FAILURE, "Function %s returned error 0x%X - %s\n", Function, Status, text != nullptr ? text : "");
    return Status;
}

// Where a module's header starts inside the module.
uint32_t HeaderOffset(uint32_t Type, uint32_t ModuleSize)
{
    return Type == QORV_MODULE_EMP_IMAGE ? 0 : ModuleSize - HEADER_BYTES;
}

// Sends a command again 50 ms later while the firmware answers busy, for at most 8 s;
// Waited gets the time spent waiting.
template <typename Send>
qorv_status WhileBusy(Send Command, uint32_t* Waited)
{
    *Waited = 0;
    for (;;) {
        const qorv_status status = Command();
        if (status != QORV_STATUS_NOT_READY || *Waited >= BUSY_LIMIT_MS) {
            return status;
        }
        KelDelayMilliseconds(BUSY_WAIT_MS);
        *Waited += BUSY_WAIT_MS;
    }
}

// The module pointer the NVM commands name: 0 for the Shadow RAM, 1 for the RO update
// module, else the module's pointer word.
KEL_STATUS CommandPointer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Pointer)
{
    *Pointer = 0;
    if (Type == QORV_MODULE_SHADOW_RAM) {
        return KEL_SUCCESS;
    }
    if (Type == QORV_MODULE_RO_UPDATE) {
        *Pointer = RO_UPDATE_POINTER;
        return KEL_SUCCESS;
    }
    return _KelQorvGetFlashModulePointerOffset(Handle, Type, Pointer);
}

// The partition's pointer word of a module; a module without one fails.
KEL_STATUS FpaPointer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Pointer, const char** Failure)
{
    uint32_t fpa = NO_FPA;
    if (_KelQorvGetFlashModuleFpa(Handle, Type, &fpa) != KEL_SUCCESS) {
        *Failure = "Error: Failed to get flash module FPA.\n";
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    if (_KelQorvGetFlashModulePointerOffset(Handle, fpa, Pointer) != KEL_SUCCESS) {
        *Failure = "Error: Failed to get flash module pointer offset.\n";
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    return KEL_SUCCESS;
}

// Renews the firmware's write hold when it ends within 80 s or has ended: the difference is
// taken as signed, so that an expired hold is not mistaken for one far off.
KEL_STATUS RenewHoldIfShort(KEL_ADAPTER_HANDLE Handle, qorv_hw& Hw)
{
    const uint32_t now = KelGetMacRegister32(Handle, QORV_GLVFGEN_TIMER);
    const auto left = static_cast<int32_t>(static_cast<uint32_t>(Hw.nvm_deadline) - now);
    if (left > HOLD_RENEW_US) {
        return KEL_SUCCESS;
    }
    KelReleaseFlashOwnership(Handle);
    if (KelAcquireFlashOwnership(Handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't reacquire NVM semaphore for NVM update.\n");
        return KEL_STATUS_FLASH_WRITE_FAILED;
    }
    return KEL_SUCCESS;
}

// After the EMP image: the firmware resets and starts it; the queues and the capabilities
// come back as the new firmware gives them.
KEL_STATUS RestartAfterEmpImage(KEL_ADAPTER_HANDLE Handle, qorv_module_context& Context)
{
    Handle->FlashInfo.ReadOwnership = 0;
    Handle->FlashInfo.WriteOwnership = 0;
    if (_KelQorvWaitForEmpReset(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Reset failed.\n");
        return KEL_STATUS_QORV_RESET_FAILED;
    }
    qorv_module_state& module = Context.module;
    const int32_t uses = module.tools_q_count;
    if (!KelIsDriverlessMode() && KelShutdownAdminQ(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Failed to shutdown AQ.\n");
        return KEL_STATUS_QORV_RESET_FAILED;
    }
    module.aq_running = 0;
    module.tools_q_count = 0;
    if (module.aq_initialized_once != 0 && !KelIsDriverlessMode() &&
        KelInitializeAdminQ(Handle, Context.hw.aq.num_arq_entries) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Failed to initialize AQ.\n");
        return KEL_STATUS_QORV_RESET_FAILED;
    }
    if (uses > 0) {
        if (_KelQorvAcquireToolsAq(Handle, true) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Error: Failed to aquire ToolsQ.\n");
            return KEL_STATUS_QORV_RESET_FAILED;
        }
        module.tools_q_count = uses;
    }
    if (Handle->TransmitPool.BufferCount != 0) {
        _KelResetTransmitBuffers(Handle);
    }
    const KEL_STATUS status = KelStartAdapter(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (_KelQorvDiscoverCapabilities(Handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not re-discover device capabilities after EMPR.\n");
    }
    return KEL_SUCCESS;
}

// A field of the running NVM's header of a module.
KEL_STATUS ReadHeaderField(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t ModuleSize, uint32_t Field,
                           uint8_t* Value, uint32_t Length)
{
    return KelReadFlashModule(Handle, Type, HeaderOffset(Type, ModuleSize) + Field, Value, Length);
}

// One header comparison of the module validation: the flash's field against the image's.
struct HEADER_CHECK {
    uint32_t Flag;
    uint32_t Field;
    uint32_t Length;
    const char* ReadError;
    const char* Mismatch;
};
constexpr HEADER_CHECK LAD_CHECK = {CHECK_LAD_ID, HEADER_LAD_ID, 4,
                                    "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
                                    "ERROR 0x%X: LAD ModuleID for module %d do not match\n"};
constexpr HEADER_CHECK SIZE_CHECK = {CHECK_MODULE_SIZE, HEADER_SIZE, 4,
                                     "ERROR 0x%X: Could not read Module Size for module %d\n",
                                     "ERROR 0x%X: Module Size for module %d do not match\n"};
constexpr HEADER_CHECK DEVICE_CHECK = {CHECK_DEVICE_ID, HEADER_DEVICE_ID, 2,
                                       "ERROR 0x%X: Could not read DeviceID for module %d\n",
                                       "ERROR 0x%X: Device ID for module %d do not match\n"};
constexpr HEADER_CHECK KEY_CHECK = {CHECK_KEY, HEADER_KEY, HEADER_KEY_BYTES,
                                    "ERROR 0x%X: Could not read module %d RSA Private Key\n",
                                    "ERROR 0x%X: RSA Private Key for module %d do not match\n"};

KEL_STATUS CompareHeader(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Flags, const uint8_t* Data,
                         uint32_t Size, const HEADER_CHECK& Check)
{
    if ((Flags & Check.Flag) == 0) {
        return KEL_SUCCESS;
    }
    uint8_t flash[HEADER_KEY_BYTES] = {};
    const KEL_STATUS status = ReadHeaderField(Handle, Type, Size, Check.Field, flash, Check.Length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, Check.ReadError, status, static_cast<int>(Type));
        return status;
    }
    if (std::memcmp(flash, Data + HeaderOffset(Type, Size) + Check.Field, Check.Length) != 0) {
        KelDebugPrint(MASK_FLASH, Check.Mismatch, KEL_STATUS_FLASH_IMAGE_BAD, static_cast<int>(Type));
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    return KEL_SUCCESS;
}

KEL_STATUS CheckSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Data, uint32_t Size)
{
    qorv_module_context* context = _KelQorvGetContext(Handle);
    uint32_t reference = 0;
    const bool minimal = KelIsOptInSupported(Handle) &&
                         ((Handle->MacType == MAC_RUPSI && _KelQorvApiVersion(context->hw) > 0x1000B) ||
                          Type < 16 || Type > 19);
    KEL_STATUS status = KEL_SUCCESS;
    if (minimal) {
        status = _KelQorvGetMinimalSecurityRevision(Handle, Type, &reference);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read module %d Minimal Security Revision\n", status,
                          static_cast<int>(Type));
            return status;
        }
    } else {
        uint8_t bytes[4] = {};
        status = ReadHeaderField(Handle, Type, Size, HEADER_SECURITY_REVISION, bytes, sizeof(bytes));
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read module %d Security Revision\n", status,
                          static_cast<int>(Type));
            return status;
        }
        reference = _KelQorvImageDword(bytes, 0);
    }
    status = _KelQorvDiscoverCapabilities(Handle, true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const bool disabled = context->hw.device_caps.sec_rev_disabled != 0;
    KelDebugPrint(MASK_FLASH, disabled ? "FW disables sec_rev check\n" : "FW enables sec_rev check\n");
    const uint32_t image = _KelQorvImageDword(Data, HeaderOffset(Type, Size) + HEADER_SECURITY_REVISION);
    if (image < reference) {
        if (!disabled) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Module %d has Security Revision lower than one in running NVM\n",
                          KEL_STATUS_QORV_SECURITY_REVISION, static_cast<int>(Type));
            return KEL_STATUS_QORV_SECURITY_REVISION;
        }
        KelDebugPrint(MASK_FLASH, "NvmImageFieleValue<NvmValue\n, %d, %d", static_cast<int>(image),
                      static_cast<int>(reference));
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelQorvReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Offset, uint8_t* Buffer,
                                   uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const auto fail = [](KEL_STATUS Status) {
        KelDebugPrint(MASK_FLASH, "Error: _KelQorvReadFlashModule returned %x\n", Status);
        return Status;
    };
    if (!ValidHandle(Handle, "Error: Invalid adapter handle.\n")) {
        return fail(KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    if (Buffer == nullptr || Length == 0) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid parameter.\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    if (!_KelQorvIsFlashModuleSupported(Handle, Type)) {
        KelDebugPrint(MASK_FLASH, "Error: Module is not supported.\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    if (Type == QORV_MODULE_RO_UPDATE) {
        KelDebugPrint(MASK_FLASH, "Error: Read of RO Update Module from Flash not supported.\n");
        return fail(KEL_STATUS_NOT_SUPPORTED_IN_MODE);
    }
    QorvToolsAqHold tools(Handle);
    KEL_STATUS status = tools.Take();
    if (status != KEL_SUCCESS) {
        return fail(status);
    }
    uint32_t size = 0;
    status = KelGetFlashModuleSize(Handle, Type, &size);
    if (status != KEL_SUCCESS) {
        return fail(status);
    }
    // A read at or past the module's end reads nothing; one running past it is refused.
    if (Offset >= size) {
        return KEL_SUCCESS;
    }
    if (uint64_t{Offset} + Length > size) {
        KelDebugPrint(MASK_FLASH, "Error: Requested Offset+BufferSize overlaps module size.\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    uint8_t pointer = 0;
    uint32_t base = 0;
    status = Type == QORV_MODULE_SHADOW_RAM ? _KelQorvGetFlashModuleOffset(Handle, Type, &base)
                                            : _KelQorvGetFlashModulePointerOffset(Handle, Type, &pointer);
    if (status != KEL_SUCCESS) {
        return fail(status);
    }
    qorv_hw& hw = _KelQorvGetContext(Handle)->hw;
    std::memset(Buffer, 0xFF, Length);
    for (uint32_t done = 0; done < Length;) {
        const uint32_t at = base + Offset + done;
        const uint32_t piece = std::min(Length - done, QORV_FLASH_PAGE - at % QORV_FLASH_PAGE);
        const bool last = done + piece == Length;
        QorvFlashOwnershipHold ownership(Handle);
        if (ownership.Take(false) != KEL_SUCCESS) {
            return fail(KEL_STATUS_RESOURCE_UNAVAILABLE);
        }
        uint32_t waited = 0;
        const qorv_status read = WhileBusy(
            [&] { return qorv_aq_read_nvm(&hw, pointer, at, static_cast<uint16_t>(piece), Buffer + done, last, nullptr); },
            &waited);
        if (read != QORV_STATUS_SUCCESS) {
            return fail(KEL_STATUS_FLASH_READ_FAILED);
        }
        if (waited != 0) {
            KelDebugPrint(MASK_FLASH, "Device was busy for %d ms.\n", static_cast<int>(waited));
        }
        done += piece;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const auto fail = [](const char* Message, KEL_STATUS Status) {
        KelDebugPrint(MASK_FLASH, "%s", Message);
        KelDebugPrint(MASK_FLASH, "Error: %s returned %x\n", "_KelQorvEraseFlashModuleFpa", Status);
        return KEL_STATUS_QORV_FPA_ERASE_FAILED;
    };
    if (!ValidHandle(Handle, "Error: Invalid adapter handle.\n")) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Type == QORV_MODULE_SHADOW_RAM || !_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return fail("Error: Not supported module.\n", KEL_INVALID_PARAMETER);
    }
    uint8_t fpa = 0;
    const char* failure = nullptr;
    KEL_STATUS status = FpaPointer(Handle, Type, &fpa, &failure);
    if (status != KEL_SUCCESS) {
        return fail(failure, status);
    }
    QorvFlashOwnershipHold ownership(Handle);
    status = ownership.Take(true);
    if (status != KEL_SUCCESS) {
        return fail("Error: Failed to acquire flash ownership.\n", status);
    }
    _KelQorvWaitForAqEvent(Handle, 0, 0, nullptr, 0);
    qorv_hw& hw = _KelQorvGetContext(Handle)->hw;
    if (qorv_aq_erase_nvm(&hw, fpa, 0, ERASE_WHOLE_PARTITION, true, nullptr) != QORV_STATUS_SUCCESS) {
        return fail("", KEL_STATUS_QORV_AQ_FAILED);
    }
    qorv_aq_desc event{};
    status = _KelQorvWaitForAqEvent(Handle, qorv_aqc_opc_nvm_erase, ERASE_EVENT_MS, &event, sizeof(event));
    if (status != KEL_SUCCESS) {
        return fail("", status);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvWriteFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t Preservation, const uint8_t* Data,
                                    uint32_t* Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    bool sent = false;
    const auto fail = [&](const char* Message, KEL_STATUS Status) {
        KelDebugPrint(MASK_FLASH, "%s", Message);
        KelDebugPrint(MASK_FLASH, "Error: _KelQorvWriteFlashModule returned %x\n", Status);
        if (Type == QORV_MODULE_EMP_IMAGE && sent) {
            KelDebugPrint(MASK_EMP, "EMP Image Update: EMPR reset start\n");
        }
        return Failed("_KelQorvWriteFlashModule", Status);
    };
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr || Length == nullptr) {
        return fail("Error: Invalid parameter.\n", KEL_INVALID_PARAMETER);
    }
    if (!_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return fail("Error: Module is not supported by adapter.\n", KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
    }
    uint32_t size = 0;
    if (KelGetFlashModuleSize(Handle, Type, &size) != KEL_SUCCESS) {
        return fail("Error: Failed to get flash module size.\n", KEL_STATUS_FLASH_DOES_NOT_EXIST);
    }
    if (size < *Length) {
        return fail("Error: Invalid buffer size.\n", KEL_STATUS_FLASH_IMAGE_BAD);
    }
    uint8_t pointer = 0;
    if (CommandPointer(Handle, Type, &pointer) != KEL_SUCCESS) {
        return fail("Error: Failed to get flash module pointer offset.\n", KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    uint8_t fpa = 0;
    const char* failure = nullptr;
    if (FpaPointer(Handle, Type, &fpa, &failure) != KEL_SUCCESS) {
        return fail(failure, KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    QorvFlashOwnershipHold ownership(Handle);
    if (ownership.Take(true) != KEL_SUCCESS) {
        return fail("Error: Failed to acquire flash ownership.\n", KEL_STATUS_RESOURCE_ALLOCATION_FAILED);
    }
    qorv_module_context& context = *_KelQorvGetContext(Handle);
    qorv_hw& hw = context.hw;
    for (uint32_t done = 0; done < *Length;) {
        const uint32_t piece = std::min(*Length - done, QORV_FLASH_PAGE);
        const bool last = done + piece == *Length;
        if (RenewHoldIfShort(Handle, hw) != KEL_SUCCESS) {
            return fail("", KEL_STATUS_FLASH_WRITE_FAILED);
        }
        _KelQorvWaitForAqEvent(Handle, 0, 0, nullptr, 0);
        uint32_t waited = 0;
        const qorv_status status = WhileBusy(
            [&] {
                return qorv_aq_update_nvm(&hw, pointer, done, static_cast<uint16_t>(piece),
                                          const_cast<uint8_t*>(Data + done), last, Preservation, nullptr);
            },
            &waited);
        sent = true;
        if (waited != 0) {
            KelDebugPrint(MASK_FLASH, "Device was busy for %d ms while updating module.\n", static_cast<int>(waited));
        }
        if (status == QORV_STATUS_ADMIN_QUEUE_CRITICAL) {
            return fail("Error: Critical AQ error.\n", KEL_STATUS_QORV_AQ_CRITICAL);
        }
        if (status != QORV_STATUS_SUCCESS) {
            return fail("Error: AQ comamnd failed.\n", KEL_STATUS_FLASH_WRITE_FAILED);
        }
        // The completion names the command's own module pointer, offset and length.
        if (_KelQorvWaitForNvmUpdateCompletion(Handle, Type, pointer, done, static_cast<uint16_t>(piece)) !=
            KEL_SUCCESS) {
            return fail("", KEL_STATUS_TIMEOUT);
        }
        done += piece;
    }
    if (Type != QORV_MODULE_EMP_IMAGE) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_EMP, "EMP Image Update: EMPR reset start\n");
    KelDebugPrint(MASK_EMP, "EMP Image Update: EMPR reset start\n");
    ownership.Release();
    const KEL_STATUS status = RestartAfterEmpImage(Handle, context);
    return status == KEL_SUCCESS ? status : Failed("_KelQorvWriteFlashModule", status);
}

KEL_STATUS _KelQorvUpdateFlashModuleEx(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t Preservation, uint32_t Offset,
                                       const uint8_t* Data, uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const auto fail = [&](const char* Message, KEL_STATUS Status) {
        KelDebugPrint(MASK_FLASH, Message, __func__, Offset, Length, 0u);
        const char* text = KelGetStatusDescription(Status);
        KelDebugPrint(MASK_FAILURE, "%s: Error 0x%X - %s. NVM Module (%d) update failed.\n", __func__, Status,
                      text != nullptr ? text : "", static_cast<int>(Type));
        return Status;
    };
    if (!ValidHandle(Handle, "ERROR: Invalid handle.\n")) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Data == nullptr || Length == 0) {
        return fail("Error: Invalid parameters.\n", KEL_INVALID_PARAMETER);
    }
    if (Type == QORV_MODULE_SHADOW_RAM) {
        return fail("Error: Invalid module.\n", KEL_INVALID_PARAMETER);
    }
    if (!_KelQorvIsFlashModuleSupported(Handle, Type)) {
        return fail("Error: Module is not supported by adapter.\n", KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
    }
    if (Type == QORV_MODULE_RO_UPDATE && Offset != 0) {
        return fail("%s: Error - Partial update of RO Update Module not supported\n", KEL_STATUS_NOT_SUPPORTED_IN_MODE);
    }
    QorvToolsAqHold tools(Handle);
    if (tools.Take() != KEL_SUCCESS) {
        return fail("Error: Failed to aqcuire ToolsQ.\n", KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    uint32_t size = 0;
    uint32_t flash = 0;
    if (KelGetFlashModuleSize(Handle, Type, &size) != KEL_SUCCESS) {
        return fail("Error: Failed to get flash module size.\n", KEL_STATUS_FLASH_DOES_NOT_EXIST);
    }
    if (KelGetFlashSize(Handle, &flash) == KEL_SUCCESS && size > flash) {
        KelDebugPrint(MASK_FLASH, "ERROR: Module size 0x%X exceeds flash size 0x%X\n", size, flash);
        return fail("", KEL_STATUS_FLASH_IMAGE_BAD);
    }
    if (Offset >= size || uint64_t{Offset} + Length > size) {
        KelDebugPrint(MASK_FLASH, "%s: Error - Requested Offset 0x%u + BufferSize 0x%u overlaps module size 0x%u\n",
                      __func__, Offset, Length, size);
        return fail("", KEL_STATUS_FLASH_IMAGE_BAD);
    }
    qorv_module_context& context = *_KelQorvGetContext(Handle);
    if (Type == QORV_MODULE_NVM_BANK) {
        context.module.required_reset_level = 0;
    }
    // A partial update writes the whole module, its present contents around the new bytes.
    std::vector<uint8_t> merged;
    const uint8_t* data = Data;
    uint32_t length = Length;
    if (Offset != 0) {
        merged.assign(size, 0xFF);
        if (_KelQorvReadFlashModule(Handle, Type, 0, merged.data(), size) != KEL_SUCCESS) {
            return fail("Error: Failed to read flash module.\n", KEL_STATUS_FLASH_READ_FAILED);
        }
        std::memcpy(merged.data() + Offset, Data, Length);
        data = merged.data();
        length = size;
    }
    if (_KelQorvStartUpdateFlow(Handle) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Failed to signal update in process.\n");
    }
    const auto endFlow = [&] {
        if (_KelQorvEndUpdateFlow(Handle) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Failed to end update step.\n");
        }
    };
    if (_KelQorvEraseFlashModuleFpa(Handle, Type) != KEL_SUCCESS) {
        endFlow();
        return fail("Error: Failed to erase flash module FPA.\n", KEL_STATUS_QORV_FPA_ERASE_FAILED);
    }
    if (_KelQorvWriteFlashModule(Handle, Type, Preservation, data, &length) != KEL_SUCCESS) {
        endFlow();
        return fail("Error: Failed to write flash module.\n", KEL_STATUS_FLASH_WRITE_FAILED);
    }
    endFlow();
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvUpdateFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Offset, const uint8_t* Data,
                                     uint32_t Length)
{
    return _KelQorvUpdateFlashModuleEx(Handle, Type, PRESERVE_ALL, Offset, Data, Length);
}

KEL_STATUS _KelQorvGetMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Revision)
{
    const auto fail = [] {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get minimal rollback version \n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    };
    if (Revision == nullptr || !_KelQorvIsFlashModuleSigned(Handle, Type)) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get minimal valid revision, wrong module.\n");
        return fail();
    }
    for (const MIN_REVISION_ROW& row : MIN_REVISION_WORDS) {
        if (row.Type != Type) {
            continue;
        }
        uint16_t low = 0;
        uint16_t high = 0;
        if (KelReadEeprom16(Handle, row.LowWord, &low) != KEL_SUCCESS ||
            KelReadEeprom16(Handle, row.LowWord + 1u, &high) != KEL_SUCCESS) {
            return fail();
        }
        *Revision = uint32_t{high} << 16 | low;
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FLASH, "ERROR: Failed to get minimal valid revision, wrong module.\n");
    return fail();
}

bool _KelQorvIsOptInSupported(KEL_ADAPTER_HANDLE Handle)
{
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    const uint32_t api = context != nullptr ? _KelQorvApiVersion(context->hw) : 0;
    const bool supported = (Handle->MacType == MAC_RUNDAL && api > 0x10009) || (Handle->MacType == MAC_RUPSI && api > 0x1000A);
    KelDebugPrint(MASK_FAILURE, "%s return %s \n", __func__, supported ? "TRUE" : "FALSE");
    return supported;
}

KEL_STATUS _KelQorvUpdateMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Modules)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const auto fail = [](const char* Message, KEL_STATUS Status) {
        KelDebugPrint(MASK_FLASH, "%s", Message);
        const char* text = KelGetStatusDescription(Status);
        KelDebugPrint(MASK_DIAG, "%s return error: %s \n", "_KelQorvUpdateMinimalSecurityRevision",
                      text != nullptr ? text : "");
        return Status;
    };
    uint32_t supported = 0;
    if (Handle->MacType == MAC_RUNDAL) {
        supported = RUNDAL_REVISION_MODULES;
    } else if (Handle->MacType == MAC_RUPSI) {
        supported = RUPSI_REVISION_MODULES;
    } else {
        return fail("", KEL_STATUS_NOT_SUPPORTED_IN_MODE);
    }
    if ((Modules & ~supported) != 0) {
        return fail("Modules passed to function as an argument are not supported \n", KEL_INVALID_PARAMETER);
    }
    if (Modules != supported) {
        return fail("No all supported Modules are selected. Single module update not implemented.\n",
                    KEL_STATUS_NOT_IMPLEMENTED);
    }
    QorvFlashOwnershipHold ownership(Handle);
    if (ownership.Take(true) != KEL_SUCCESS) {
        return fail("ERROR: Failed to acquire flash ownership\n", KEL_STATUS_RESOURCE_UNAVAILABLE);
    }
    qorv_hw& hw = _KelQorvGetContext(Handle)->hw;
    const qorv_status status = qorv_aq_update_min_security_revision(&hw, 0, 0, 0, nullptr);
    if (status != QORV_STATUS_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Admin Queue command failed: %s (0x%x)\n", _KelQorvGetSharedCodeStatusText(status),
                      hw.aq.asq_last_status);
        return fail("", KEL_STATUS_QORV_AQ_FAILED);
    }
    const KEL_STATUS checksum = KelUpdateEepromChecksum(Handle);
    if (checksum != KEL_SUCCESS) {
        return fail("ERROR: Failed to update checksum \n", checksum);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvGetRequiredResetLevel(KEL_ADAPTER_HANDLE Handle, uint32_t* Level)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const qorv_module_context* context = _KelQorvGetContext(Handle);
    if (context == nullptr || Level == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Level = context->module.required_reset_level;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvIsSecurityCheckDisabled(KEL_ADAPTER_HANDLE Handle, uint8_t* Disabled)
{
    if (Disabled == nullptr) {
        KelDebugPrint(MASK_FLASH, "Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KelReleaseFlashOwnership(Handle);
    KelDebugPrint(MASK_FLASH, "Releasing FLASH ownership\n");
    if (!_KelQorvIsFirmwareInRecoveryMode(Handle) && _KelQorvDiscoverCapabilities(Handle, true) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Cannot discover device capabilities\n");
    }
    // The caller holds write ownership afterwards, as the update flows expect.
    const KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
        return status;
    }
    *Disabled = _KelQorvGetContext(Handle)->hw.device_caps.sec_rev_disabled != 0 ? 1 : 0;
    KelDebugPrint(MASK_FLASH, *Disabled != 0 ? "Security check disabled\n" : "Security check enabled\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvValidateModuleForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Flags,
                                           const uint8_t* Data, uint32_t Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (!_KelQorvIsFlashModuleSupported(Handle, Type) || Data == nullptr || Size == 0) {
        KelDebugPrint(MASK_FLASH, "Error: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    KEL_STATUS status = KelGetFlashModuleSize(Handle, Type, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Error: Failed to get flash module size.\n");
        return status;
    }
    // Every header field below lies inside the module, so inside the data of that size.
    if (Size != size || size < HEADER_BYTES + (Type == QORV_MODULE_EMP_IMAGE ? HEADER_BYTES : 0)) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Module %u has unexpected size %u instead of %u\n",
                      KEL_STATUS_FLASH_IMAGE_BAD, Type, Size, size);
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    for (const HEADER_CHECK* check : {&LAD_CHECK, &SIZE_CHECK}) {
        status = CompareHeader(Handle, Type, Flags, Data, Size, *check);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if ((Flags & CHECK_SECURITY_REVISION) != 0) {
        status = CheckSecurityRevision(Handle, Type, Data, Size);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    for (const HEADER_CHECK* check : {&DEVICE_CHECK, &KEY_CHECK}) {
        status = CompareHeader(Handle, Type, Flags, Data, Size, *check);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvValidateImageForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, const uint8_t* Image,
                                          uint32_t Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint8_t* image = const_cast<uint8_t*>(Image);
    if ((Flags & CHECK_FPA_SIZES) != 0) {
        void* shadow = nullptr;
        uint32_t shadowSize = 0;
        KEL_STATUS status = KelGetModuleFromComboImage(Handle, QORV_MODULE_SHADOW_RAM, image, Size, &shadow, &shadowSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status, 0);
            return status;
        }
        for (uint32_t fpa : {30u, 31u}) {
            uint8_t word = 0;
            if (!_KelQorvIsFlashModuleSupported(Handle, fpa)) {
                continue;
            }
            status = _KelQorvGetFlashModulePointerOffset(Handle, fpa, &word);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get FPA module %d pointer offset\n", status,
                              static_cast<int>(fpa));
                return status;
            }
            uint16_t device = 0;
            status = KelReadEeprom16(Handle, word + 1u, &device);
            if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get FPA module %d size\n", status, static_cast<int>(fpa));
                return status;
            }
            const uint32_t at = 2u * (word + 1u);
            if (at + 2 > shadowSize || _KelQorvImageWord(static_cast<const uint8_t*>(shadow), at) != device) {
                KelDebugPrint(MASK_FLASH, "ERROR 0x%X: FPA Module %d size mismatch\n", KEL_STATUS_FLASH_IMAGE_BAD,
                              static_cast<int>(fpa));
                return KEL_STATUS_FLASH_IMAGE_BAD;
            }
        }
    }
    for (uint32_t type = 0; type <= 27; type++) {
        if (!_KelQorvIsFlashModuleSupported(Handle, type) || !_KelQorvIsFlashModuleSigned(Handle, type)) {
            continue;
        }
        void* module = nullptr;
        uint32_t moduleSize = 0;
        KEL_STATUS status = KelGetModuleFromComboImage(Handle, type, image, Size, &module, &moduleSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status, static_cast<int>(type));
            return status;
        }
        status = KelValidateModuleForUpdate(Handle, type, Flags, static_cast<const uint8_t*>(module), moduleSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Module %x cannot be updated\n", status, type);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvIsAdaptiveNvmEnabled(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint8_t* InImage,
                                        uint8_t* InDevice)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    *InImage = 0;
    *InDevice = 0;
    void* shadow = nullptr;
    uint32_t shadowSize = 0;
    KEL_STATUS status = KelGetModuleFromComboImage(Handle, QORV_MODULE_SHADOW_RAM, const_cast<uint8_t*>(Image), Size,
                                                   &shadow, &shadowSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get ShadowRAM module from image\n", status);
        return status;
    }
    // A side is adaptive when none of its three words has all of bits 0-14 set.
    const auto adaptive = [](const uint16_t (&Words)[3]) {
        return std::none_of(std::begin(Words), std::end(Words), [](uint16_t W) { return (W & 0x7FFF) == 0x7FFF; });
    };
    constexpr uint32_t WORDS[3] = {0x4D, 0x49, 0x4E};
    constexpr uint32_t ADAPTIVE_MAP = 0x200023;
    const auto* imageWords = static_cast<const uint16_t*>(shadow);
    const uint32_t imageCount = shadowSize / 2;
    uint32_t imageMap = 0;
    status = _KelQorvGetNvmMapVersion(Handle, &imageMap, nullptr, imageWords, imageCount);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint16_t image[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    for (uint32_t i = 0; imageMap > ADAPTIVE_MAP && i < 3; i++) {
        image[i] = WORDS[i] < imageCount ? _KelQorvImageWord(static_cast<const uint8_t*>(shadow), 2 * WORDS[i]) : 0xFFFF;
    }
    uint32_t deviceMap = 0;
    status = _KelQorvGetNvmMapVersion(Handle, &deviceMap, nullptr, nullptr, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Failed to get NVM map version\n", status);
        return status;
    }
    uint16_t device[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    for (uint32_t i = 0; deviceMap > ADAPTIVE_MAP && i < 3; i++) {
        status = KelReadEeprom16(Handle, WORDS[i], &device[i]);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    *InImage = adaptive(image) ? 1 : 0;
    *InDevice = adaptive(device) ? 1 : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelQorvVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t* FailedModule,
                             uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    QorvToolsAqHold tools(Handle);
    if (tools.Take() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "%s: Error: Unable to acquire admin queue \n", __func__);
        return KEL_STATUS_RESOURCE_UNAVAILABLE;
    }
    uint32_t map = 0;
    KEL_STATUS status = _KelQorvGetNvmMapVersion(Handle, &map, nullptr, nullptr, 0);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get NVM map version\n");
        return status;
    }
    constexpr uint32_t OLD_MAP = 0x200010;
    constexpr uint32_t OLD_MAP_KEPT = 0x100016;
    std::vector<uint32_t> types;
    for (uint32_t type = 1; type <= 27; type++) {
        const bool oldMapSkips = (type == 5 || type == 6) && map <= OLD_MAP && map != OLD_MAP_KEPT;
        if (_KelQorvIsFlashModuleSupported(Handle, type) && !oldMapSkips) {
            types.push_back(type);
        }
    }
    for (size_t position = 0; position < types.size(); position++) {
        const uint32_t type = types[position];
        bool verify = true;
        if (type == QORV_MODULE_CONFIG_METADATA) {
            uint8_t inImage = 0;
            uint8_t inDevice = 0;
            status = _KelQorvIsAdaptiveNvmEnabled(Handle, Image, Size, &inImage, &inDevice);
            if (status != KEL_SUCCESS) {
                return status;
            }
            if (inImage != inDevice) {
                KelDebugPrint(MASK_FLASH, "%s: Error 0x%X - Adaptive NVM is not supported in both Image and Flash\n",
                              __func__, KEL_STATUS_FLASH_IMAGE_BAD);
                return KEL_STATUS_FLASH_IMAGE_BAD;
            }
            verify = inImage != 0;
        }
        if (verify) {
            status = _KelGenericVerifyNvmModule(Handle, Image, Size, type, FailingOffset, nullptr);
            if (status != KEL_SUCCESS) {
                if (FailedModule != nullptr) {
                    *FailedModule = type;
                }
                KelDebugPrint(MASK_FLASH, "%s: Error 0x%X - module %d verification failed\n", __func__, status,
                              static_cast<int>(type));
                return status;
            }
        }
        if (Progress != nullptr) {
            Progress(static_cast<uint32_t>((position + 1) * 100 / types.size()));
        }
    }
    return KEL_SUCCESS;
}
