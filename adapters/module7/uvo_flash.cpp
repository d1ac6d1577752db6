// Module 7's flash services: flash ownership through the Tools queue, the NVM mode, flash
// module geometry on the device and in images, flash reads in 4 KB pieces with the busy
// retry, completion events, the pending-update test, rollback and the EMP reset.
#include "adapters/module7/uvo_flash.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module7/uvo_common.h"
#include "adapters/module7/uvo_controlq.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

constexpr KEL_STATUS STATUS_RESET_NOT_DONE = 0xC86A2005;
constexpr KEL_STATUS STATUS_NO_OWNERSHIP = 0xC86A2014;

constexpr uint16_t AQ_RC_PERMISSION = 1;  // the firmware's "not permitted"
constexpr uint16_t AQ_RC_BUSY = 12;

constexpr uint32_t PIECE = UVO_FLASH_SECTOR_SIZE;
constexpr uint32_t BUSY_RETRIES = 4;
constexpr uint32_t BUSY_PAUSE_MS = 50;

// Event wait: polls every 50 us, gives up past this count (100 per pass, 200 when idle).
constexpr uint32_t EVENT_POLL_US = 50;
constexpr uint32_t EVENT_IDLE_US = 100;
constexpr uint32_t EVENT_WAIT_LIMIT = 149999999;

// Reset wait.
constexpr uint32_t REG_RESET_STATUS = 0xB8188;  // bits 0-1: reset in progress
constexpr uint32_t REG_CSR_ENABLE = 0x82044;    // bit 0: the mailbox is back
constexpr uint32_t RESET_ROUNDS = 61;
constexpr uint32_t RESET_ROUND_MS = 500;
constexpr uint32_t RESET_SETTLE_MS = 10000;

constexpr uint32_t ROLLBACK_FLAG = 0x40000;
constexpr uint32_t ACTIVATE_REVERT = 0x10000;

// One updatable flash module: its pointer word, size word and second-bank bit.
struct MODULE_GEOMETRY {
    uint32_t Module;
    uint16_t PointerWord;
    uint16_t SizeWord;
    uint16_t SecondBankBit;
    const char* Name;
};

constexpr std::array<MODULE_GEOMETRY, 3> MODULES = {{
    {UVO_LIB_MODULE_OROM, UVO_SR_1ST_OROM_BANK_PTR, UVO_SR_OROM_BANK_SIZE, UVO_SR_CTRL_WORD_OROM_BANK, " (OROM)"},
    {UVO_LIB_MODULE_NETLIST, UVO_SR_NETLIST_BANK_PTR, UVO_SR_NETLIST_BANK_SIZE, UVO_SR_CTRL_WORD_NETLIST_BANK,
     " (NETLIST)"},
    {UVO_LIB_MODULE_NVM, UVO_SR_1ST_NVM_BANK_PTR, UVO_SR_NVM_BANK_SIZE, UVO_SR_CTRL_WORD_NVM_BANK, " (NVM)"},
}};

const MODULE_GEOMETRY* FindModule(uint32_t Module)
{
    for (const MODULE_GEOMETRY& geometry : MODULES) {
        if (geometry.Module == Module) {
            return &geometry;
        }
    }
    return nullptr;
}

uint32_t PointerToBytes(uint16_t Pointer)
{
    return (Pointer & UVO_SR_POINTER_4K_UNITS) != 0 ? (Pointer & 0x7FFFu) * UVO_SR_BANK_SIZE_UNIT
                                                    : static_cast<uint32_t>(Pointer) * 2;
}

uint16_t ImageWord(const uint8_t* Image, uint32_t ByteOffset)
{
    return static_cast<uint16_t>(Image[ByteOffset] | (Image[ByteOffset + 1] << 8));
}

bool IsBlank(const uvo_module_context& Context)
{
    const uint32_t mode = _KelUvoNvmModeOf(Context.module);
    return mode == 4 || mode == 5;
}

// A flash read of 1, 2 or 4 bytes, assembled little-endian.
KEL_STATUS ReadFlashValue(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size, uint32_t* Value)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.Open(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::array<uint8_t, 4> bytes{};
    if (uvo_aq_read_nvm(&context->hw, UVO_AQC_NVM_START_POINT, Offset, static_cast<uint16_t>(Size), bytes.data(), true,
                        false, nullptr) != UVO_SUCCESS) {
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < Size; i++) {
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    *Value = value;
    return KEL_SUCCESS;
}

// Reads Length bytes in pieces that never cross a 4 KB boundary, each under read
// ownership; a busy firmware gets the resource back for 50 ms, up to four times a piece.
KEL_STATUS ReadPieces(KEL_ADAPTER_HANDLE Handle, UvoNvmFrame& Frame, uint16_t ModuleType, uint32_t Offset,
                      uint8_t* Buffer, uint32_t Length, const char* PieceError, bool FlashOnly = false)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    uvo_hw& hw = context->hw;
    uint32_t done = 0;
    while (done < Length) {
        const uint32_t at = Offset + done;
        const uint32_t piece = std::min(PIECE - at % PIECE, Length - done);
        const bool last = done + piece == Length;
        uint32_t retries = 0;
        for (;;) {
            if (Frame.TakeOwnership(false) != KEL_SUCCESS) {
                if (retries != 0) {
                    KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
                }
                return STATUS_NO_OWNERSHIP;
            }
            if (uvo_aq_read_nvm(&hw, ModuleType, at, static_cast<uint16_t>(piece), Buffer + done, last, !FlashOnly,
                                nullptr) == UVO_SUCCESS) {
                break;
            }
            KelDebugPrint(MASK_FLASH, "%s", PieceError);
            if (hw.adminq.last_send_status != AQ_RC_BUSY || retries >= BUSY_RETRIES) {
                KelDebugPrint(MASK_FLASH, "ERROR: AQ 0x0701 failed\n");
                return KEL_STATUS_UVO_AQ_FAILED;
            }
            retries++;
            KelDebugPrint(MASK_FLASH, "Reacquire NVM semaphore\n");
            Frame.ReleaseOwnership();
            KelDelayMilliseconds(BUSY_PAUSE_MS);
        }
        done += piece;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelUvoPickShadowRamBank(uint16_t First, uint16_t Second, uint32_t* Offset)
{
    return _KelPickValidShadowRamBank(First, Second, Offset);
}

// ============================================================================ frame

KEL_STATUS UvoNvmFrame::TakeToolsQueue()
{
    if (ToolsQueueTaken_) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = _KelUvoAcquireToolsAq(Handle_);
    ToolsQueueTaken_ = status == KEL_SUCCESS;
    return status;
}

KEL_STATUS UvoNvmFrame::TakeOwnership(bool Write)
{
    uvo_module_context* context = _KelUvoGetContext(Handle_);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (OwnershipTaken_ || context->module.nvm_owned != 0) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = KelAcquireFlashOwnership(Handle_, Write);
    OwnershipTaken_ = status == KEL_SUCCESS;
    return status;
}

KEL_STATUS UvoNvmFrame::Open(bool Write)
{
    KEL_STATUS status = TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    status = TakeOwnership(Write);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
        Close();
    }
    return status;
}

void UvoNvmFrame::ReleaseOwnership()
{
    if (OwnershipTaken_) {
        KelReleaseFlashOwnership(Handle_);
        KelDebugPrint(MASK_FLASH, "Releasing FLASH ownership\n");
        OwnershipTaken_ = false;
    }
}

void UvoNvmFrame::Close()
{
    ReleaseOwnership();
    if (ToolsQueueTaken_) {
        _KelUvoReleaseToolsAq(Handle_);
        ToolsQueueTaken_ = false;
    }
}

// ============================================================================ ownership

KEL_STATUS _KelUvoAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_FLASH, "Adapter handle is not correct: %p\n", static_cast<void*>(Handle));
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->module.nvm_owned != 0) {
        KelDebugPrint(MASK_FLASH, "Flash ownership already taken - skipping\n");
        return KEL_SUCCESS;
    }
    if (IsBlank(*context)) {
        KelDebugPrint(MASK_FLASH, "Blank flash mode detected - flash ownership is not required\n");
        return KEL_SUCCESS;
    }
    KEL_STATUS status = _KelUvoAcquireToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Acquiring Tools Q failed.");
        return status;
    }
    const int result = uvo_acquire_nvm(&context->hw, Write ? UVO_RES_WRITE : UVO_RES_READ);
    _KelUvoReleaseToolsAq(Handle);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "uvo_acquire_nvm failed - UVO STATUS: '%s', last SQ status: '%s'\n",
                      _KelUvoStatusToString(result), _KelUvoLastAqErrorText(Handle));
        return context->hw.adminq.last_send_status == AQ_RC_PERMISSION ? KEL_STATUS_UVO_NVM_REFUSED
                                                                        : KEL_STATUS_UVO_AQ_FAILED;
    }
    KelDebugPrint(MASK_FLASH, "FLASH ownership succesfully acquired (%s) \n", Write ? "Write" : "Read");
    context->module.nvm_owned = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_FLASH, "Adapter handle is not correct: %p\n", static_cast<void*>(Handle));
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->module.nvm_owned == 0) {
        KelDebugPrint(MASK_FLASH, "Flash ownership not taken - skipping\n");
        return KEL_SUCCESS;
    }
    if (IsBlank(*context)) {
        KelDebugPrint(MASK_FLASH, "Blank flash mode detected - flash ownership is not required\n");
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = _KelUvoAcquireToolsAq(Handle);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uvo_release_nvm(&context->hw);
    _KelUvoReleaseToolsAq(Handle);
    context->module.nvm_owned = 0;
    KelDebugPrint(MASK_FLASH, "FLASH ownership released\n");
    return KEL_SUCCESS;
}

uint32_t _KelUvoGetNvmMode(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    return context == nullptr ? 0 : _KelUvoNvmModeOf(context->module);
}

// ============================================================================ geometry

bool _KelUvoIsFlashModuleSupported(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return false;
    }
    if (Module == UVO_LIB_MODULE_SHADOW_RAM) {
        return true;
    }
    if (Module == UVO_LIB_MODULE_OROM) {
        return context->hw.switch_mode == 0 || context->hw.qvlo_mode != 0;
    }
    return FindModule(Module) != nullptr;
}

KEL_STATUS _KelUvoGetFlashModulePointerOffset(KEL_ADAPTER_HANDLE, uint32_t Module, uint8_t* PointerWord)
{
    const MODULE_GEOMETRY* geometry = FindModule(Module);
    if (geometry == nullptr || PointerWord == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *PointerWord = static_cast<uint8_t>(geometry->PointerWord);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetFlashModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Module == UVO_LIB_MODULE_SHADOW_RAM) {
        *Size = UVO_SR_BANK_BYTES;
        return KEL_SUCCESS;
    }
    const MODULE_GEOMETRY* geometry = FindModule(Module);
    if (geometry == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t word = 0;
    const KEL_STATUS status = KelReadEeprom16(Handle, geometry->SizeWord, &word);
    if (status == KEL_SUCCESS) {
        *Size = static_cast<uint32_t>(word) * UVO_SR_BANK_SIZE_UNIT;
    }
    return status;
}

KEL_STATUS _KelUvoGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset)
{
    return _KelGetValidShadowRamBank(Handle, Offset);
}

KEL_STATUS _KelUvoGetShadowRamValidBankOffsetFromImage(KEL_ADAPTER_HANDLE, const uint8_t* Image, uint32_t ImageSize,
                                                       uint32_t* Offset)
{
    if (Image == nullptr || Offset == nullptr || ImageSize < UVO_SR_BANK_BYTES + 2) {
        return KEL_INVALID_PARAMETER;
    }
    return _KelPickValidShadowRamBank(ImageWord(Image, 0), ImageWord(Image, UVO_SR_BANK_BYTES), Offset);
}

KEL_STATUS _KelUvoGetFlashModuleOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Offset)
{
    if (Offset == nullptr || !_KelUvoIsFlashModuleSupported(Handle, Module)) {
        return KEL_INVALID_PARAMETER;
    }
    if (Module == UVO_LIB_MODULE_SHADOW_RAM) {
        const KEL_STATUS status = _KelUvoGetShadowRamValidBankOffset(Handle, Offset);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to get Shadow Ram offset.\n");
        }
        return status;
    }
    const MODULE_GEOMETRY& geometry = *FindModule(Module);
    uint16_t pointer = 0;
    KEL_STATUS status = KelReadEeprom16(Handle, geometry.PointerWord, &pointer);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read module (%d) pointer\n", Module);
        return status;
    }
    uint16_t control = 0;
    status = KelReadEeprom16(Handle, UVO_SR_NVM_CTRL_WORD, &control);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read NVM Control Word.\n");
        return status;
    }
    uint32_t size = 0;
    status = _KelUvoGetFlashModuleSize(Handle, Module, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read Module size.\n");
        return status;
    }
    *Offset = PointerToBytes(pointer) + ((control & geometry.SecondBankBit) != 0 ? size : 0);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetFlashModuleSizeFromBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Image,
                                               uint32_t ImageSize, uint32_t* Size)
{
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t bank = 0;
    KEL_STATUS status = _KelUvoGetShadowRamValidBankOffsetFromImage(Handle, Image, ImageSize, &bank);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Module == UVO_LIB_MODULE_SHADOW_RAM) {
        *Size = UVO_SR_BANK_BYTES;
        return KEL_SUCCESS;
    }
    const MODULE_GEOMETRY* geometry = FindModule(Module);
    if (geometry == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The size word lies inside the bank, which the bank test above found in the image.
    *Size = static_cast<uint32_t>(ImageWord(Image, bank + 2u * geometry->SizeWord)) * UVO_SR_BANK_SIZE_UNIT;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetFlashModuleOffsetFromImage(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                                                uint32_t Module, uint32_t* Offset)
{
    if (Offset == nullptr || !_KelUvoIsFlashModuleSupported(Handle, Module)) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t bank = 0;
    KEL_STATUS status = _KelUvoGetShadowRamValidBankOffsetFromImage(Handle, Image, ImageSize, &bank);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to get Shadow Ram offset from image.\n");
        return status;
    }
    if (Module == UVO_LIB_MODULE_SHADOW_RAM) {
        *Offset = bank;
        return KEL_SUCCESS;
    }
    const MODULE_GEOMETRY& geometry = *FindModule(Module);
    uint32_t offset = PointerToBytes(ImageWord(Image, bank + 2u * geometry.PointerWord));
    KelDebugPrint(MASK_FLASH, "Module 0x%X%s offset in image: 0x%X\n", Module, geometry.Name, offset);
    uint32_t size = 0;
    status = _KelUvoGetFlashModuleSizeFromBuffer(Handle, Module, Image, ImageSize, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read Module size from image.\n");
        return status;
    }
    if ((ImageWord(Image, bank) & geometry.SecondBankBit) != 0) {
        offset += size;
    }
    *Offset = offset;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetModuleFromComboImage(KEL_ADAPTER_HANDLE Handle, uint32_t Module, void* Image, uint32_t ImageSize,
                                          void** ModuleData, uint32_t* ModuleSize)
{
    if (ModuleData == nullptr || ModuleSize == nullptr || !_KelUvoIsFlashModuleSupported(Handle, Module)) {
        return KEL_INVALID_PARAMETER;
    }
    auto* image = static_cast<uint8_t*>(Image);
    uint32_t size = 0;
    if (_KelUvoGetFlashModuleSizeFromBuffer(Handle, Module, image, ImageSize, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read Module size from image.\n");
        return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
    }
    uint32_t offset = 0;
    if (_KelUvoGetFlashModuleOffsetFromImage(Handle, image, ImageSize, Module, &offset) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to read Module offset from image.\n");
        return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
    }
    // The module must lie wholly inside the image (compared without overflow).
    if (offset > ImageSize || size > ImageSize - offset) {
        KelDebugPrint(MASK_FLASH, "ERROR: Module offset = %x exceeds buf size = %x\n", offset, ImageSize);
        return KEL_INVALID_PARAMETER;
    }
    *ModuleData = image + offset;
    *ModuleSize = size;
    return KEL_SUCCESS;
}

// ============================================================================ reads

KEL_STATUS _KelUvoReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    uint32_t value = 0;
    const KEL_STATUS status = Value == nullptr ? KEL_INVALID_PARAMETER : ReadFlashValue(Handle, Offset, 1, &value);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint8_t>(value);
    }
    return status;
}

KEL_STATUS _KelUvoReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    uint32_t value = 0;
    const KEL_STATUS status = Value == nullptr ? KEL_INVALID_PARAMETER : ReadFlashValue(Handle, Offset, 2, &value);
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint16_t>(value);
    }
    return status;
}

KEL_STATUS _KelUvoReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    return ReadFlashValue(Handle, Offset, 4, Value);
}

KEL_STATUS _KelUvoReadFlashBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Buffer, uint32_t Length)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        KelDebugPrint(MASK_FLASH, "HW pointer is equal NULL\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Buffer == nullptr || Length == 0) {
        KelDebugPrint(MASK_FLASH, "Improper parameters detected\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Request for Tools AQ failed\n");
        return status;
    }
    uint32_t flashSize = 0;
    status = KelGetFlashSize(Handle, &flashSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Attempt to read Flash size failed\n");
    } else if (Offset > flashSize || Length > flashSize - Offset) {
        KelDebugPrint(MASK_FLASH, "Flash too small\n");
        status = KEL_INVALID_PARAMETER;
    } else {
        std::memset(Buffer, 0xFF, Length);
        status =
            ReadPieces(Handle, frame, UVO_AQC_NVM_START_POINT, Offset, Buffer, Length, "ERROR: Read Buffer failed\n");
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: NVM Buffer read failed (0x%X)\n", status);
    }
    return status;
}

KEL_STATUS _KelUvoReadFlashModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                                  uint32_t Length)
{
    if (Buffer == nullptr || !_KelUvoIsFlashModuleSupported(Handle, Module)) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t size = 0;
    status = KelGetFlashModuleSize(Handle, Module, &size);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: NVM Module read failed (0x%X)\n", status);
        return status;
    }
    if (Offset >= size) {
        return KEL_SUCCESS;
    }
    if (Length > size - Offset) {
        KelDebugPrint(MASK_FLASH, "ERROR: Requested Offset+BufferSize overlaps module size.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t moduleType = UVO_AQC_NVM_START_POINT;
    uint32_t start = Offset;
    if (Module == UVO_LIB_MODULE_SHADOW_RAM) {
        uint32_t bank = 0;
        status = _KelUvoGetShadowRamValidBankOffset(Handle, &bank);
        start += bank;
    } else {
        moduleType = FindModule(Module)->PointerWord;
    }
    if (status == KEL_SUCCESS) {
        std::memset(Buffer, 0xFF, Length);
        status = ReadPieces(Handle, frame, moduleType, start, Buffer, Length, "ERROR: Read module failed\n");
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: NVM Module read failed (0x%X)\n", status);
    }
    return status;
}

KEL_STATUS _KelUvoGetFlashImageType(KEL_ADAPTER_HANDLE, const uint8_t* Image, uint32_t ImageSize, uint32_t* Type)
{
    static constexpr std::array<uint8_t, 16> SIGNED_HEADER = {0xf0, 0x18, 0x87, 0x8c, 0xcb, 0x7d, 0x49, 0x43,
                                                              0x98, 0x00, 0xa0, 0x2f, 0x05, 0x9a, 0xca, 0x02};
    constexpr uint32_t MARKER = 0x0FF0A55A;
    if (Image == nullptr || Type == nullptr || ImageSize < 20) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t marker = 0;
    std::memcpy(&marker, Image + 16, sizeof(marker));
    const bool zeroHeader = std::all_of(Image, Image + 16, [](uint8_t Byte) { return Byte == 0; });
    if (zeroHeader && marker == MARKER) {
        *Type = 1;
    } else if (std::equal(SIGNED_HEADER.begin(), SIGNED_HEADER.end(), Image)) {
        *Type = 4;
    } else {
        *Type = marker == MARKER ? 3 : 2;
    }
    return KEL_SUCCESS;
}

// ============================================================================ whole images

namespace {

// The flash size, and whether the caller's buffer holds it (else the size asked for).
KEL_STATUS ImageLength(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length, uint32_t* FlashSize)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Buffer == nullptr || Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = KelGetFlashSize(Handle, FlashSize);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to getting Flash Size\n");
        return status;
    }
    if (*Length < *FlashSize) {
        *Length = *FlashSize;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    return KEL_SUCCESS;
}

// The progress callback is told at offsets that are multiples of this.
constexpr uint32_t PROGRESS_STEP = 10000;

void Progress(KEL_PROGRESS_CALLBACK Callback, uint32_t Offset, uint32_t Size)
{
    if (Callback != nullptr && Offset % PROGRESS_STEP == 0) {
        Callback(static_cast<uint32_t>(uint64_t{Offset} * 100 / Size));
    }
}

}  // namespace

KEL_STATUS _KelUvoReadFlashImageByPages(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                        KEL_PROGRESS_CALLBACK Callback)
{
    uint32_t size = 0;
    KEL_STATUS status = ImageLength(Handle, Buffer, Length, &size);
    if (status != KEL_SUCCESS) {
        return status;
    }
    UvoNvmFrame frame(Handle);
    status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire Tools Queue\n");
        return status;
    }
    status = frame.TakeOwnership(false);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
        return status;
    }
    for (uint32_t offset = 0; offset < size && status == KEL_SUCCESS; offset += PIECE) {
        status = ReadPieces(Handle, frame, UVO_AQC_NVM_START_POINT, offset, Buffer + offset,
                            std::min(PIECE, size - offset), "ERROR: Read Buffer failed\n", true);
        Progress(Callback, offset, size);
    }
    return status;
}

KEL_STATUS _KelUvoReadFlashImage(KEL_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                 KEL_PROGRESS_CALLBACK Callback)
{
    uint32_t size = 0;
    KEL_STATUS status = ImageLength(Handle, Buffer, Length, &size);
    for (uint32_t offset = 0; offset < size && status == KEL_SUCCESS; offset += 4) {
        uint32_t dword = 0;
        status = KelReadFlash32(Handle, offset, &dword);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Read flash failed (0x%X)\n", status);
            break;
        }
        std::memcpy(Buffer + offset, &dword, std::min<uint32_t>(4, size - offset));
        Progress(Callback, offset, size);
    }
    return status;
}

KEL_STATUS _KelUvoVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize,
                            uint32_t* FailedModule, uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Callback)
{
    constexpr uint32_t LAST_MODULE_NUMBER = 27;
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::array<uint32_t, LAST_MODULE_NUMBER> modules{};
    uint32_t count = 0;
    for (uint32_t module = 1; module <= LAST_MODULE_NUMBER; module++) {
        if (_KelUvoIsFlashModuleSupported(Handle, module)) {
            modules[count++] = module;
        }
    }
    for (uint32_t i = 0; i < count; i++) {
        status = _KelGenericVerifyNvmModule(Handle, Image, ImageSize, modules[i], FailingOffset, nullptr);
        if (status != KEL_SUCCESS) {
            if (FailedModule != nullptr) {
                *FailedModule = modules[i];
            }
            KelDebugPrint(MASK_FLASH, "ERROR: module %d verification failed 0x%X\n", modules[i], status);
            return status;
        }
        if (Callback != nullptr) {
            Callback((i + 1) * 100 / count);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS || Module == UVO_LIB_MODULE_SHADOW_RAM || !_KelUvoIsFlashModuleSupported(Handle, Module)) {
        return status;
    }
    status = frame.TakeOwnership(true);
    if (status == KEL_SUCCESS &&
        uvo_aq_erase_nvm(&context->hw, FindModule(Module)->PointerWord, nullptr) != UVO_SUCCESS) {
        status = KEL_STATUS_UVO_ERASE_FAILED;
    }
    if (status == KEL_SUCCESS && context->hw.tools_q_in_csr == 0) {
        status = _KelUvoWaitForEventCompletion(Handle, uvo_aqc_opc_nvm_erase);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: %s %x \n", "_KelUvoEraseFlashModuleFpa", status);
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: NVM module %d erase failed 0x%X\n", Module, status);
    }
    return status;
}

// ============================================================================ events and update life cycle

KEL_STATUS _KelUvoWaitForEventCompletion(KEL_ADAPTER_HANDLE Handle, uint16_t Opcode)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_hw& hw = context->hw;
    if (hw.tools_q_in_csr != 0) {
        KelDebugPrint(MASK_FLASH, "Tools Q is in CSR, there's no need to wait for completion.");
        return KEL_SUCCESS;
    }
    uint32_t waited = 0;
    for (;;) {
        KelDelayMicroseconds(EVENT_POLL_US);
        uvo_rq_event_info event{};
        uint16_t pending = 0;
        const int result = uvo_clean_rq_elem(&hw, &hw.adminq, &event, &pending);
        if (result == UVO_SUCCESS && event.desc.opcode == Opcode) {
            KelDebugPrint(MASK_FLASH, "Operation completed.\n");
            return KEL_SUCCESS;
        }
        if (result == UVO_ERR_AQ_NO_WORK) {
            KelDelayMicroseconds(EVENT_IDLE_US);
            waited += 200;
        } else {
            if (result != UVO_SUCCESS) {
                KelDebugPrint(MASK_FLASH, "ERROR: SC error %d on CQ (CQ retval: 0x%X) \n", result,
                              hw.adminq.last_recv_status);
            }
            waited += 100;
        }
        if (waited > EVENT_WAIT_LIMIT && pending == 0) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to confirm CQ NVM cmd 0x%X - %s\n", Opcode,
                          KelGetStatusDescription(KEL_STATUS_UVO_AQ_FAILED));
            return KEL_STATUS_UVO_AQ_FAILED;
        }
    }
}

KEL_STATUS _KelUvoIsPendingUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t* PendingFlags)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (PendingFlags == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    uvo_hw_common_caps& caps = context->hw.dev_caps.common_cap;
    caps.update_pending_nvm = 0;
    caps.update_pending_orom = 0;
    caps.update_pending_netlist = 0;
    if (uvo_get_caps(&context->hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Can't get device capabilities \n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    *PendingFlags |= (caps.update_pending_netlist != 0 ? UVO_PENDING_NETLIST : 0) |
                     (caps.update_pending_orom != 0 ? UVO_PENDING_OROM : 0) |
                     (caps.update_pending_nvm != 0 ? UVO_PENDING_NVM : 0);
    KelDebugPrint(MASK_FLASH, "Releasing Tools Q\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoCheckAndPerformRollback(KEL_ADAPTER_HANDLE Handle, uint32_t Flags)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (_KelUvoIsInRecoveryMode(Handle)) {
        KelDebugPrint(MASK_FLASH, "Recovery mode detected, skiping checks for rollback.\n");
        return KEL_SUCCESS;
    }
    uint32_t pending = 0;
    KEL_STATUS status = _KelUvoIsPendingUpdate(Handle, &pending);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Pending Update function is failed with error 0x%x\n", status);
        return status;
    }
    if ((Flags & ROLLBACK_FLAG) == 0 || pending == 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FLASH, "Revert is required to update a new image\n");
    status = _KelUvoWriteActivate(Handle, ACTIVATE_REVERT);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Write activate function failed with error 0x%x\n", status);
    }
    return status;
}

KEL_STATUS _KelUvoWaitForResetCompletion(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool csr = context->hw.tools_q_in_csr != 0;
    bool complete = false;
    for (uint32_t round = 0; round < RESET_ROUNDS && !complete; round++) {
        KelDelayMilliseconds(RESET_ROUND_MS);
        uint32_t reset = 0;
        uint32_t mailbox = 1;
        const bool read = _KelUvoReadRegister(Handle, REG_RESET_STATUS, &reset) == KEL_SUCCESS &&
                          (!csr || _KelUvoReadRegister(Handle, REG_CSR_ENABLE, &mailbox) == KEL_SUCCESS);
        complete = read && (reset & 0x3) == 0 && (mailbox & 0x1) != 0;
    }
    if (complete) {
        KelDebugPrint(MASK_FLASH, "Reset completed \n");
    }
    KelDelayMilliseconds(RESET_SETTLE_MS);
    return complete ? KEL_SUCCESS : STATUS_RESET_NOT_DONE;
}

KEL_STATUS _KelUvoActivateNewFirmware(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_FLASH, "Invalid adapter handle!");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_state& module = context->module;
    if (context->hw.dev_caps.common_cap.reset_restrict_support != 0 && module.empr_available == 0) {
        KelDebugPrint(MASK_FLASH, "Cannot perform EMPR as it's not available\n");
        return KEL_STATUS_UVO_EMPR_NOT_AVAILABLE;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    status = frame.TakeOwnership(true);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
        return status;
    }
    if (_KelUvoIsInRecoveryMode(Handle)) {
        KelDebugPrint(MASK_FLASH, "%s\n", KelGetStatusDescription(KEL_STATUS_UVO_EMPR_IN_RECOVERY));
        return KEL_STATUS_UVO_EMPR_IN_RECOVERY;
    }
    if (uvo_aq_nvm_update_empr(&context->hw) != UVO_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: EMP reset failed\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    status = _KelUvoWaitForResetCompletion(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: EMP reset was not finished\n");
        return status;
    }
    // The reset dropped the firmware's side of the ownership: forget ours without a release.
    KelDebugPrint(MASK_FLASH, "Releasing FLASH ownership after EMPR\n");
    Handle->FlashInfo.ReadOwnership = 0;
    Handle->FlashInfo.WriteOwnership = 0;
    module.nvm_owned = 0;
    module.empr_available = 0;
    frame.ForgetOwnership();
    frame.Close();
    KelDebugPrint(MASK_FLASH, "Releasing Tools Q\n");
    return KEL_SUCCESS;
}
