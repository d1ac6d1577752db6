// The newest module-3 model's flash ownership and its Shadow RAM, PFA and MAC-address
// services: each device operation runs under the Tools ACI and the flash ownership it
// takes when the module does not hold it, and gives back only what it took.
#include "adapters/module3/tolva_pesvo_nvm.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_aci_services.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_osdep.h"
#include "adapters/module3/tolva_pesvo_blank.h"
#include "adapters/module3/tolva_pesvo_flash.h"
#include "adapters/module3/tolva_pesvo_update.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_OWNERSHIP = 0x80000;
constexpr uint32_t MASK_RESULT = 0x40000;
constexpr uint32_t MASK_ERROR = 0x880000;
constexpr uint32_t MASK_SEARCH = 0xC0000;
constexpr uint32_t MASK_MAC = 0xD0000;
constexpr KEL_STATUS KEL_STATUS_TOLVA_BAD_IMAGE = 0xC86A200B;
constexpr KEL_STATUS KEL_STATUS_TOLVA_WRITE_FAILURE = 0xC86A200C;
constexpr KEL_STATUS KEL_STATUS_TOLVA_NOT_SUPPORTED_FEATURE = 0xC86A2026;
constexpr KEL_STATUS KEL_STATUS_TOLVA_CHECKSUM_CALC = 0xC86A202A;
constexpr KEL_STATUS KEL_STATUS_TOLVA_FLASH_INDEX = 0xC86A200F;
constexpr uint16_t SR_NVM_VERSION = 24;
constexpr uint16_t SR_MAP_VERSION = 41;
constexpr uint16_t SR_ETRACK_LOW = 45;
constexpr uint16_t SR_ETRACK_HIGH = 46;
constexpr uint16_t SR_CHECKSUM = 0x3F;
constexpr uint16_t SR_PFA_POINTER = 0x40;
constexpr uint16_t SR_FACTORY_POINTER = 0x61;
constexpr uint16_t SR_FACTORY_SIZE = 0x62;
constexpr uint32_t SR_BANK_BYTES = 0x10000;
constexpr uint16_t TLV_LAN_MACS = 0x10F;
constexpr uint16_t TLV_SERIAL_MAC = 0x133;
constexpr uint16_t TLV_PFA_CHECKSUM = 0x3F;
constexpr uint16_t NO_TLV = 0xFFFF;
constexpr uint32_t MAC_ENTRY_WORDS = 4;
constexpr uint32_t MAC_INDEX_MAX = 20;
constexpr uint32_t MAC_TYPE_SERIAL = 5;
constexpr uint32_t MAC_TYPE_ALTRAM = 6;
constexpr uint32_t READ_BUSY_RETRIES = 50;
constexpr uint32_t READ_BUSY_WAIT_MS = 10;
constexpr uint32_t PIECE_BYTES = 4096;
constexpr uint32_t FACTORY_HEADER_WORDS = 16;
constexpr int32_t TOLVA_ERR_NOT_SUPPORTED_BY_FW = -45;

KEL_TOLVA_INTERFACE* Context(KEL_ADAPTER_HANDLE Handle) { return _KelTolvaGetInterface(Handle); }
tolva_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = Context(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}
bool BlankMode(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t mode = _KelPesvoGetFlashMode(Handle);
    return mode == PESVO_NVM_MODE_BLANK_CONTROLLER || mode == PESVO_NVM_MODE_BLANK_BIT_BANG;
}

// A pointer counts as not set when it is 0 or its bits 14:0 are all ones.
bool PointerNotSet(uint16_t Value) { return Value == 0 || (Value & 0x7FFF) == 0x7FFF; }
bool LengthNotSet(uint16_t Value) { return Value == 0 || Value == 0xFFFF; }

// A word of the image when one is given (false beyond it), else of the device.
bool ImageOrDeviceWord(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords, uint32_t Word,
                       uint16_t* Value)
{
    return _KelPesvoReadImageOrDeviceWord(Handle, Word, Value, Image, ImageWords) == KEL_SUCCESS;
}

// The value offset of a TLV inside a PFA (its length word at index 0), or false.
bool FindTlv(const uint16_t* Pfa, uint32_t PfaWords, uint32_t Type, uint32_t* ValueAt)
{
    for (uint64_t at = 1; at + 1 < PfaWords; at += uint64_t{Pfa[at + 1]} + 2) {
        if (Pfa[at] == Type) {
            if (at + 2 + Pfa[at + 1] > PfaWords) {
                return false;
            }
            *ValueAt = static_cast<uint32_t>(at + 2);
            return true;
        }
    }
    return false;
}

// The PFA's pointer and length, with the checks and messages every PFA reader makes.
struct PFA_MESSAGES {
    const char* PointerRead;
    const char* LengthRead;
};
KEL_STATUS ReadPfaBounds(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords,
                         const PFA_MESSAGES& Messages, uint16_t* Pointer, uint16_t* Length)
{
    if (!ImageOrDeviceWord(Handle, Image, ImageWords, SR_PFA_POINTER, Pointer)) {
        KelDebugPrint(MASK_RESULT, "%s", Messages.PointerRead);
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if (PointerNotSet(*Pointer)) {
        KelDebugPrint(MASK_RESULT, "ERROR: PFA pointer is not set\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    if (!ImageOrDeviceWord(Handle, Image, ImageWords, *Pointer, Length)) {
        KelDebugPrint(MASK_RESULT, "%s", Messages.LengthRead);
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if (LengthNotSet(*Length)) {
        KelDebugPrint(MASK_RESULT, "ERROR: PFA size is not set\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    uint32_t size = 0;
    KelGetEepromSize(Handle, &size);
    if (*Length > size || (Image != nullptr && uint32_t{*Pointer} + *Length > ImageWords)) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid PFA size value.\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    return KEL_SUCCESS;
}

// The whole PFA: word by word from an image or in blank mode, else as one buffer read.
KEL_STATUS ReadPfaWords(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords, uint16_t Pointer,
                        std::vector<uint16_t>& Pfa)
{
    if (Image != nullptr || BlankMode(Handle)) {
        for (uint32_t index = 0; index < Pfa.size(); index++) {
            if (!ImageOrDeviceWord(Handle, Image, ImageWords, Pointer + index, &Pfa[index])) {
                return KEL_STATUS_EEPROM_READ_FAILED;
            }
        }
        return KEL_SUCCESS;
    }
    return KelReadEepromBuffer16(Handle, Pointer, static_cast<uint32_t>(Pfa.size()), Pfa.data());
}

}  // namespace

// ====================================================================== flash ownership

KEL_STATUS _KelPesvoAcquireFlashOwnership(KEL_ADAPTER_HANDLE Handle, bool Write)
{
    if (Handle == nullptr || !_KelIsAdapterMagicValid(Handle, __FILE__, __LINE__)) {
        KelDebugPrint(MASK_ERROR, "Adapter handle is not correct: %p\n", static_cast<void*>(Handle));
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_INTERFACE* context = Context(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->FlashOwned != 0) {
        KelDebugPrint(MASK_OWNERSHIP, "Flash ownership already taken - skipping\n");
        return KEL_SUCCESS;
    }
    if (BlankMode(Handle)) {
        KelDebugPrint(MASK_OWNERSHIP, "Blank flash mode detected - flash ownership is not required\n");
        return KEL_SUCCESS;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_OWNERSHIP, "Acquiring Tools ACI failed.");
        return tools.Status();
    }
    tolva_hw& hw = context->Hardware;
    const int32_t status = tolva_acquire_nvm(&hw, Write ? TOLVA_RES_WRITE : TOLVA_RES_READ);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_OWNERSHIP, "tolva_acquire_nvm failed - TOLVA STATUS: %d, admin command status: '%s'\n",
                      status, _KelTolvaGetLastAciStatusString(Handle));
        return hw.aci.last_status == TOLVA_ACI_RC_EPERM ? KEL_STATUS_TOLVA_RESOURCE_BUSY : KEL_STATUS_TOLVA_ACI_FAILED;
    }
    KelDebugPrint(MASK_OWNERSHIP, "FLASH ownership succesfully acquired (%s) \n", Write ? "Write" : "Read");
    context->FlashOwned = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoReleaseFlashOwnership(KEL_ADAPTER_HANDLE Handle)
{
    if (Handle == nullptr || !_KelIsAdapterMagicValid(Handle, __FILE__, __LINE__)) {
        KelDebugPrint(MASK_ERROR, "Adapter handle is not correct: %p\n", static_cast<void*>(Handle));
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_TOLVA_INTERFACE* context = Context(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (context->FlashOwned == 0) {
        KelDebugPrint(MASK_OWNERSHIP, "Flash ownership not taken - skipping\n");
        return KEL_SUCCESS;
    }
    if (BlankMode(Handle)) {
        KelDebugPrint(MASK_OWNERSHIP, "Blank flash mode detected - flash ownership is not required\n");
        return KEL_SUCCESS;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_OWNERSHIP, "Acquiring Tools ACI failed.");
        return tools.Status();
    }
    tolva_release_nvm(&context->Hardware);
    context->FlashOwned = 0;
    KelDebugPrint(MASK_OWNERSHIP, "FLASH ownership released\n");
    return KEL_SUCCESS;
}

PESVO_FLASH_HOLD::PESVO_FLASH_HOLD(KEL_ADAPTER_HANDLE Handle, bool Write, bool Quiet) : Handle_(Handle), Quiet_(Quiet)
{
    Reacquire(Write);
}

void PESVO_FLASH_HOLD::Reacquire(bool Write)
{
    KEL_TOLVA_INTERFACE* context = Context(Handle_);
    Status_ = KEL_SUCCESS;
    if (Took_ || context == nullptr || context->FlashOwned != 0) {
        return;
    }
    Status_ = KelAcquireFlashOwnership(Handle_, Write);
    if (Status_ != KEL_SUCCESS) {
        KelDebugPrint(MASK_OWNERSHIP, "ERROR: Failed to acquire flash ownership\n");
        return;
    }
    Took_ = true;
}

void PESVO_FLASH_HOLD::Release()
{
    if (!Took_) {
        return;
    }
    Took_ = false;
    if (!Quiet_) {
        KelDebugPrint(MASK_OWNERSHIP, "Releasing FLASH ownership\n");
    }
    KelReleaseFlashOwnership(Handle_);
}

PESVO_FLASH_HOLD::~PESVO_FLASH_HOLD() { Release(); }

// ====================================================================== flash reads

namespace {

// One to four bytes from the raw flash under the bracket.
KEL_STATUS ReadFlashBytes(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Bytes, uint16_t Length)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, false);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    const int32_t status = tolva_aci_read_nvm(hw, 0, Offset, Length, Bytes, true, false);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Admin command 0x0701 failed with status: %d\n", status);
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelPesvoReadFlash8(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value)
{
    return ReadFlashBytes(Handle, Offset, Value, 1);
}

KEL_STATUS _KelPesvoReadFlash16(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value)
{
    uint8_t bytes[2] = {};
    const KEL_STATUS status = ReadFlashBytes(Handle, Offset, bytes, sizeof(bytes));
    if (status == KEL_SUCCESS) {
        *Value = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
    }
    return status;
}

KEL_STATUS _KelPesvoReadFlash32(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value)
{
    uint8_t bytes[4] = {};
    const KEL_STATUS status = ReadFlashBytes(Handle, Offset, bytes, sizeof(bytes));
    if (status == KEL_SUCCESS) {
        *Value = bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    }
    return status;
}

KEL_STATUS _KelPesvoReadFlashBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Buffer, uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_STATUS status = KEL_SUCCESS;
    tolva_hw* hw = HwOf(Handle);
    auto fail = [&](KEL_STATUS Status) {
        KelDebugPrint(MASK_RESULT, "ERROR: NVM Buffer read failed (0x%X)\n", Status);
        return Status;
    };
    if (Buffer == nullptr || Length == 0 || Handle == nullptr) {
        KelDebugPrint(MASK_RESULT, "Improper parameters detected\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    if (hw == nullptr) {
        KelDebugPrint(MASK_RESULT, "HW pointer is equal NULL\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Request for Tools AQ failed\n");
        return fail(tools.Status());
    }
    uint32_t size = 0;
    if (KelGetFlashSize(Handle, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Attempt to read Flash size failed\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    if (uint64_t{Offset} + Length > size) {
        KelDebugPrint(MASK_RESULT, "Flash too small\n");
        return fail(KEL_INVALID_PARAMETER);
    }
    std::memset(Buffer, 0xFF, Length);
    PESVO_FLASH_HOLD flash(Handle, false);
    uint32_t done = 0;
    uint32_t reacquired = 0;
    while (status == KEL_SUCCESS && done < Length) {
        if (flash.Status() != KEL_SUCCESS) {
            status = KEL_STATUS_RESOURCE_UNAVAILABLE;
            break;
        }
        const uint32_t at = Offset + done;
        const uint32_t piece = std::min(Length - done, PIECE_BYTES - at % PIECE_BYTES);
        const bool last = done + piece == Length;
        if (tolva_aci_read_nvm(hw, 0, at, static_cast<uint16_t>(piece), Buffer + done, last, true) == TOLVA_SUCCESS) {
            done += piece;
            reacquired = 0;
            continue;
        }
        KelDebugPrint(MASK_RESULT, "ERROR: Read Buffer failed\n");
        if (reacquired == 4 || hw->aci.last_status != TOLVA_ACI_RC_EBUSY) {
            KelDebugPrint(MASK_RESULT, "ERROR: Admin command 0x0701 failed\n");
            status = KEL_STATUS_TOLVA_ACI_FAILED;
            break;
        }
        KelDebugPrint(MASK_RESULT, "Reacquire NVM semaphore\n");
        reacquired++;
        flash.Release();
        tolva_msec_delay(50);
        flash.Reacquire(false);
    }
    return status == KEL_SUCCESS ? KEL_SUCCESS : fail(status);
}

KEL_STATUS _KelPesvoGetShadowRamValidBankOffset(KEL_ADAPTER_HANDLE Handle, uint32_t* Offset)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Offset == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t first = 0;
    uint16_t second = 0;
    if (KelReadFlash16(Handle, 0, &first) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Flash read failed\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    if (KelReadFlash16(Handle, SR_BANK_BYTES, &second) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: flash read failed\n");
        return KEL_STATUS_FLASH_READ_FAILED;
    }
    const bool valid0 = (first & 0xC0) == 0x40;
    const bool valid1 = (second & 0xC0) == 0x40;
    if (valid0 == valid1) {
        KelDebugPrint(MASK_RESULT, "ERROR: both banks marked %s\n", valid0 ? "valid" : "not valid");
        return KEL_STATUS_TOLVA_FLASH_INDEX;
    }
    *Offset = valid0 ? 0 : SR_BANK_BYTES;
    return KEL_SUCCESS;
}

// ====================================================================== Shadow RAM

KEL_STATUS _KelPesvoReadShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    uint32_t size = 0;
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (KelGetEepromSize(Handle, &size) != KEL_SUCCESS || Word >= size) {
        KelDebugPrint(MASK_RESULT, "ERROR: Offset is beyond Shadow RAM limit.\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, false);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    for (uint32_t left = READ_BUSY_RETRIES;; left--) {
        if (tolva_read_sr_word_aci(hw, static_cast<uint16_t>(Word), Value) == TOLVA_SUCCESS) {
            return KEL_SUCCESS;
        }
        if (hw->aci.last_status != TOLVA_ACI_RC_EBUSY || left == 0) {
            break;
        }
        tolva_msec_delay(READ_BUSY_WAIT_MS);
        KelDebugPrint(MASK_RESULT, "Device is busy let's try another again (%d trials left)\n", left - 1);
    }
    KelDebugPrint(MASK_RESULT, "ERROR: Failed to read the Shadow RAM word 0x%x\n", Word);
    return KEL_STATUS_EEPROM_READ_FAILED;
}

KEL_STATUS _KelPesvoReadShadowRamBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    uint32_t size = 0;
    if (hw == nullptr || Buffer == nullptr || Count == 0 || KelGetEepromSize(Handle, &size) != KEL_SUCCESS ||
        Count > size || Word >= size || uint64_t{Word} + Count > size) {
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, false);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    uint16_t count = static_cast<uint16_t>(Count);
    const int32_t status = Count > UINT16_MAX ? TOLVA_ERR_PARAM
                                              : tolva_read_sr_buf_aci(hw, static_cast<uint16_t>(Word), &count, Buffer);
    return status == TOLVA_SUCCESS ? KEL_SUCCESS
           : status == TOLVA_ERR_NOT_SUPPORTED_BY_FW ? KEL_STATUS_NOT_IMPLEMENTED
                                   : KEL_STATUS_EEPROM_READ_FAILED;
}

KEL_STATUS _KelPesvoWriteShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid adapter handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    uint32_t size = 0;
    if (KelGetEepromSize(Handle, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to determine Shadow RAM size\n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if (Word >= size) {
        KelDebugPrint(MASK_RESULT, "ERROR: Incorect word offset\n");
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_RESULT, "Working in the normal NVM programming mode\n");
    if (tolva_write_sr_word_aci(hw, Word, Value) == TOLVA_SUCCESS) {
        return KEL_SUCCESS;
    }
    if (hw->aci.last_status == TOLVA_ACI_RC_EPERM) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to write the Shadow RAM RO word 0x%x\n", Word);
        return KEL_STATUS_TOLVA_RO_WORD;
    }
    KelDebugPrint(MASK_RESULT, "ERROR: Failed to write the Shadow RAM word 0x%x\n", Word);
    return KEL_STATUS_TOLVA_WRITE_FAILURE;
}

KEL_STATUS _KelPesvoDumpShadowRam(KEL_ADAPTER_HANDLE Handle)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    if (_KelPesvoWriteActivate(Handle, 0) == KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    // Without the activation the firmware still commits on a last write: the LAN MAC
    // record's first word, written back as the working copy holds it (the flash's first
    // bank may hold an older one once the banks have swapped).
    KelDebugPrint(MASK_RESULT, "AQ 0x707 failed, trying to read and write Shadow RAM word\n");
    uint32_t word = 0;
    const KEL_STATUS found = KelGetTlvOffsetInBuffer(Handle, TLV_LAN_MACS, nullptr, 0, &word);
    if (found != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Cannot get TLV offset\n", found);
        return found;
    }
    uint16_t value = 0;
    const KEL_STATUS read = KelReadEeprom16(Handle, word, &value);
    if (read != KEL_SUCCESS) {
        return read;
    }
    if (tolva_aci_update_nvm(hw, 0, 2 * word, sizeof(value), &value, true, 0) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Admin command failed: %d (%s)\n", __LINE__, _KelTolvaGetLastAciStatusString(Handle));
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoUpdateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    const int32_t status = tolva_nvm_recalculate_checksum(hw);
    if (status == TOLVA_ERR_NVM_CHECKSUM) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to update checksum\n");
        return KEL_STATUS_TOLVA_FW_CHECKSUM;
    }
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Admin command failed\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    const KEL_STATUS committed = _KelPesvoDumpShadowRam(Handle);
    if (committed != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to commit SR content fo flash\n");
    }
    return committed;
}

namespace {

// The firmware's own verification, under read ownership; the stored checksum word with it.
int32_t ValidateChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum, KEL_STATUS* Status)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        *Status = KEL_STATUS_ADAPTER_HANDLE_INVALID;
        return TOLVA_ERR_PARAM;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if ((*Status = tools.Status()) != KEL_SUCCESS) {
        return TOLVA_ERR_PARAM;
    }
    const PESVO_FLASH_HOLD flash(Handle, false);
    if ((*Status = flash.Status()) != KEL_SUCCESS) {
        return TOLVA_ERR_PARAM;
    }
    return tolva_validate_eeprom_checksum(hw, Checksum);
}

}  // namespace

KEL_STATUS _KelPesvoVerifyShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_STATUS taken = KEL_SUCCESS;
    const int32_t status = ValidateChecksum(Handle, nullptr, &taken);
    if (taken != KEL_SUCCESS) {
        return taken;
    }
    return status == TOLVA_SUCCESS            ? KEL_SUCCESS
           : status == TOLVA_ERR_NVM_CHECKSUM ? KEL_STATUS_TOLVA_FW_CHECKSUM
                                              : KEL_STATUS_TOLVA_ACI_FAILED;
}

KEL_STATUS _KelPesvoCalculateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Checksum == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS taken = KEL_SUCCESS;
    const int32_t status = ValidateChecksum(Handle, Checksum, &taken);
    if (taken != KEL_SUCCESS) {
        return taken;
    }
    return status == TOLVA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_TOLVA_CHECKSUM_CALC;
}

// ====================================================================== versions and part number

KEL_STATUS _KelPesvoGetNvmVersionString(KEL_ADAPTER_HANDLE Handle, char* Text)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (HwOf(Handle) == nullptr || Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    uint16_t version = 0;
    uint16_t map = 0;
    if (_KelPesvoIsRecoveryMode(Handle)) {
        // The firmware serves no Shadow RAM in recovery: the valid bank in flash tells.
        uint32_t bank = 0;
        KEL_STATUS status = _KelPesvoGetShadowRamValidBankOffset(Handle, &bank);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if ((status = _KelPesvoReadFlash16(Handle, bank + 2 * SR_NVM_VERSION, &version)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Read of NVM version from FLASH failed.\n");
            return status;
        }
        if ((status = _KelPesvoReadFlash16(Handle, bank + 2 * SR_MAP_VERSION, &map)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Read of NVM Map version from FLASH failed.\n");
            return status;
        }
    } else {
        KEL_STATUS status = KelReadEeprom16(Handle, SR_NVM_VERSION, &version);
        if (status == KEL_SUCCESS) {
            status = KelReadEeprom16(Handle, SR_MAP_VERSION, &map);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    std::snprintf(Text, 64, "%.1X.%02X MAP%.1X.%02X", version >> 12, version & 0xFF, map >> 12, map & 0xFF);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    uint16_t low = 0;
    uint16_t high = 0;
    if (_KelPesvoIsRecoveryMode(Handle)) {
        uint32_t bank = 0;
        const KEL_STATUS status = _KelPesvoGetShadowRamValidBankOffset(Handle, &bank);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (_KelPesvoReadFlash16(Handle, bank + 2 * SR_ETRACK_LOW, &low) != KEL_SUCCESS ||
            _KelPesvoReadFlash16(Handle, bank + 2 * SR_ETRACK_HIGH, &high) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Read of ETrack from FLASH failed.\n");
            return KEL_STATUS_FLASH_READ_FAILED;
        }
    } else if (KelReadEeprom16(Handle, SR_ETRACK_LOW, &low) != KEL_SUCCESS ||
               KelReadEeprom16(Handle, SR_ETRACK_HIGH, &high) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Read of ETrack from EEPROM failed.\n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    *ETrackId = low | uint32_t{high} << 16;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Text == nullptr || Size == nullptr || *Size == 0) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    const int32_t status = tolva_read_pba_string(hw, reinterpret_cast<uint8_t*>(Text), *Size);
    if (status != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read Part Number string (error code: %d)\n", status);
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    return KEL_SUCCESS;
}

// ====================================================================== PFA

KEL_STATUS _KelPesvoFindPfaSubmoduleOffsetInBuffer(KEL_ADAPTER_HANDLE, uint32_t Type, uint16_t* Pfa, uint32_t PfaWords,
                                                   uint16_t* Position)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s SubmoduleId %X.\n", __func__, Type);
    if (Pfa == nullptr || PfaWords == 0 || Position == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t at = 0;
    if (!FindTlv(Pfa, PfaWords, Type, &at)) {
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    *Position = static_cast<uint16_t>(at);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoFindPfaSubmoduleInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Pfa, uint32_t PfaWords,
                                             uint16_t** Data, uint16_t* Length)
{
    if (Type == NO_TLV) {
        KelDebugPrint(MASK_RESULT, "Invalid argument\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Pfa == nullptr || PfaWords == 0 || Length == nullptr) {
        KelDebugPrint(MASK_RESULT, "PFA buffer not provided\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t at = 0;
    const KEL_STATUS status = _KelPesvoFindPfaSubmoduleOffsetInBuffer(Handle, Type, Pfa, PfaWords, &at);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Data != nullptr) {
        *Data = Pfa + at;
    }
    *Length = Pfa[at - 1];
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoReadPfa(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint16_t* Length,
                            uint16_t* Pfa)
{
    if (HwOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Length == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    uint16_t length = 0;
    const KEL_STATUS status =
        ReadPfaBounds(Handle, Image, ImageWords, {"Can't read PFA offset\n", "Can't read PFA offset\n"}, &pointer, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The caller's room (*Length on entry) bounds what is copied.
    if (Pfa != nullptr) {
        if (*Length < length) {
            *Length = length;
            return KEL_STATUS_NOT_ENOUGH_SPACE;
        }
        for (uint32_t index = 0; index < length; index++) {
            if (!ImageOrDeviceWord(Handle, Image, ImageWords, pointer + index, &Pfa[index])) {
                return KEL_STATUS_EEPROM_READ_FAILED;
            }
        }
    }
    *Length = length;
    return KEL_SUCCESS;
}

namespace {

// The PFA of the device or an image, under the bracket when it comes from the device.
KEL_STATUS LoadPfa(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, const PFA_MESSAGES& Messages,
                   uint16_t* Pointer, std::vector<uint16_t>& Pfa)
{
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, false);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    uint16_t length = 0;
    KEL_STATUS status = ReadPfaBounds(Handle, Image, ImageWords, Messages, Pointer, &length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    Pfa.assign(length, 0);
    status = ReadPfaWords(Handle, Image, ImageWords, *Pointer, Pfa);
    KelDebugPrint(MASK_OWNERSHIP, "Releasing Tools ACI\n");
    return status;
}

constexpr PFA_MESSAGES TLV_MESSAGES = {"Can't read PFA offset from device.\n", "Can't read PFA offset from device.\n"};

// The PFA (of the image, or of the device) and the value position of its record Type.
KEL_STATUS FindTlvOfPfa(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Image, uint32_t ImageWords,
                        uint16_t* Pointer, std::vector<uint16_t>& Pfa, uint16_t* At)
{
    const KEL_STATUS status = LoadPfa(Handle, Image, ImageWords, TLV_MESSAGES, Pointer, Pfa);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const KEL_STATUS found =
        _KelPesvoFindPfaSubmoduleOffsetInBuffer(Handle, Type, Pfa.data(), static_cast<uint32_t>(Pfa.size()), At);
    if (found != KEL_SUCCESS) {
        KelDebugPrint(MASK_SEARCH, "There is no such section in PFA. \n");
    }
    return found;
}

}  // namespace

KEL_STATUS _KelPesvoGetTlvOffsetInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Image, uint32_t ImageWords,
                                         uint32_t* WordOffset)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (HwOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (WordOffset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    std::vector<uint16_t> pfa;
    uint16_t at = 0;
    const KEL_STATUS status = FindTlvOfPfa(Handle, Type, Image, ImageWords, &pointer, pfa, &at);
    if (status == KEL_SUCCESS) {
        *WordOffset = uint32_t{pointer} + at;
    }
    return status;
}

KEL_STATUS _KelPesvoGetTlvLengthInBuffer(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint16_t* Image, uint32_t ImageWords,
                                         uint16_t* Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (HwOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    std::vector<uint16_t> pfa;
    uint16_t at = 0;
    const KEL_STATUS status = FindTlvOfPfa(Handle, Type, Image, ImageWords, &pointer, pfa, &at);
    if (status == KEL_SUCCESS) {
        *Length = pfa[at - 1u];  // a record's value follows its type and length words
    }
    return status;
}

KEL_STATUS _KelPesvoListPfaTlvTypes(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords, uint32_t* Count,
                                    uint32_t* Types)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (HwOf(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Count == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    std::vector<uint16_t> pfa;
    const KEL_STATUS status =
        LoadPfa(Handle, Image, ImageWords,
                {"ERROR: Can't read PFA offset from device\n", "ERROR: Can't read PFA size from device\n"}, &pointer, pfa);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // *Count is the room in Types on entry: no type is stored beyond it.
    const uint32_t room = *Count;
    uint32_t found = 0;
    for (uint64_t at = 1; at + 1 < pfa.size(); at += uint64_t{pfa[at + 1]} + 2) {
        if (Types != nullptr && found < room) {
            Types[found] = pfa[at];
        }
        found++;
    }
    *Count = found;
    return Types != nullptr && found > room ? KEL_STATUS_NOT_ENOUGH_SPACE : KEL_SUCCESS;
}

KEL_STATUS _KelPesvoGetFactorySettingsTlvOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t* Word)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (HwOf(Handle) == nullptr || Word == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not acquire Tools ACI.\n");
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, false);
    if (flash.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to acquire flash ownership.\n");
        return flash.Status();
    }
    uint16_t pointer = 0;
    uint16_t size = 0;
    if (KelReadEeprom16(Handle, SR_FACTORY_POINTER, &pointer) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Can't read offset of Factory Settings.\n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if (PointerNotSet(pointer)) {
        KelDebugPrint(MASK_RESULT, "ERROR: Factory Settings pointer is not set.\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    if (KelReadEeprom16(Handle, SR_FACTORY_SIZE, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Can't read size of Factory Settings.\n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    if ((size & 0xFFF) == 0 || (size & 0xFFF) == 0xFFF) {
        KelDebugPrint(MASK_RESULT, "ERROR: Factory Settings size is not set.\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    const uint32_t start = (pointer & 0x8000) != 0 ? (pointer & 0x7FFFu) * 2048 : pointer;
    std::vector<uint16_t> area((size & 0xFFFu) * 2048, 0);
    KEL_STATUS status =
        _KelPesvoReadFlashBuffer(Handle, 2 * start, reinterpret_cast<uint8_t*>(area.data()), static_cast<uint32_t>(area.size() * 2));
    if (status != KEL_SUCCESS) {
        return status;
    }
    // A PFA-shaped list whose length word is area word 16.
    const uint32_t listWords = std::min<uint32_t>(area[FACTORY_HEADER_WORDS],
                                                  static_cast<uint32_t>(area.size()) - FACTORY_HEADER_WORDS);
    uint32_t at = 0;
    if (!FindTlv(area.data() + FACTORY_HEADER_WORDS, listWords, Type, &at)) {
        KelDebugPrint(MASK_SEARCH, "ERROR: In PFA of Factory Settings there is no TLV with id: 0x%X.\n", Type);
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    *Word = start + FACTORY_HEADER_WORDS + at;
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoUpdateChecksumInBuffer(KEL_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t ImageBytes)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Image == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    void* module = nullptr;
    uint32_t bankBytes = 0;
    if (_KelPesvoGetModuleFromComboImage(Handle, 0, Image, ImageBytes, &module, &bankBytes) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to get active ShadowRam\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    auto* bank = static_cast<uint8_t*>(module);
    auto* words = reinterpret_cast<uint16_t*>(bank);
    const uint32_t wordCount = std::min(bankBytes, ImageBytes - static_cast<uint32_t>(bank - Image)) / 2;
    uint16_t length = UINT16_MAX;
    std::vector<uint16_t> pfa(UINT16_MAX, 0);
    if (_KelPesvoReadPfa(Handle, words, wordCount, &length, nullptr) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to get PFA size\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    pfa.resize(length);
    if (_KelPesvoReadPfa(Handle, words, wordCount, &length, pfa.data()) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to read PFA module\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    const uint16_t pointer = words[SR_PFA_POINTER];
    if (PointerNotSet(pointer)) {
        KelDebugPrint(MASK_RESULT, "ERROR: PFA pointer is not set\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    uint32_t at = 0;
    if (!FindTlv(pfa.data(), length, TLV_PFA_CHECKSUM, &at)) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to get Checksum offset\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    uint16_t sum = 0;
    for (uint32_t index = 0; index < length; index++) {
        sum = static_cast<uint16_t>(sum + (index == at ? 0 : pfa[index]));
    }
    const uint16_t checksum = static_cast<uint16_t>(TOLVA_CHECKSUM_BASE - sum);
    words[pointer + at] = checksum;
    KelDebugPrint(MASK_RESULT, "Calculated checksum 0x%X \n", checksum);
    return KEL_SUCCESS;
}

// ====================================================================== MAC addresses

KEL_STATUS _KelPesvoGetMacAddressOffset(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index, uint32_t* Word,
                                        const uint16_t* Image, uint32_t ImageWords)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s Type %X Index %X.\n", __func__, Type, Index);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Word == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t size = 0;
    if (KelGetEepromSize(Handle, &size) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not get EEPROM size\n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    uint16_t tlv = NO_TLV;
    if (Type == 1 || Type == 2 || Type == 7 || Type == 8 || Type == 9) {
        return KEL_STATUS_TOLVA_NOT_SUPPORTED_FEATURE;
    }
    if (Type > 9 || Type == MAC_TYPE_ALTRAM) {
        KelDebugPrint(MASK_MAC, "ERROR: Invalid MAC address type\n");
    } else if ((Type == MAC_TYPE_SERIAL && Index > 0) || (Type != MAC_TYPE_SERIAL && Index > MAC_INDEX_MAX)) {
        KelDebugPrint(MASK_MAC, "ERROR: Invalid MAC address index\n");
    } else {
        tlv = Type == MAC_TYPE_SERIAL ? TLV_SERIAL_MAC : TLV_LAN_MACS;
    }
    uint16_t pointer = 0;
    uint16_t length = 0;
    const PFA_MESSAGES messages = {"Can't read PFA offset from device.\n", "Can't read PFA offset from device.\n"};
    KEL_STATUS status = ReadPfaBounds(Handle, Image, ImageWords, messages, &pointer, &length);
    if (status != KEL_SUCCESS) {
        return status == KEL_STATUS_EEPROM_READ_FAILED ? status : KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    std::vector<uint16_t> pfa(length, 0);
    if (Image != nullptr || BlankMode(Handle)) {
        status = ReadPfaWords(Handle, Image, ImageWords, pointer, pfa);
    } else {
        const PESVO_TOOLS_ACI_HOLD tools(Handle);
        if (tools.Status() != KEL_SUCCESS) {
            return tools.Status();
        }
        const PESVO_FLASH_HOLD flash(Handle, false);
        if (flash.Status() != KEL_SUCCESS) {
            return flash.Status();
        }
        const uint32_t bytes = 2u * length;
        for (uint32_t done = 0; done < bytes && status == KEL_SUCCESS; done += PIECE_BYTES) {
            const uint32_t piece = std::min(PIECE_BYTES, bytes - done);
            if (tolva_aci_read_nvm(hw, 0, 2u * pointer + done, static_cast<uint16_t>(piece),
                                   reinterpret_cast<uint8_t*>(pfa.data()) + done, done + piece == bytes,
                                   true) != TOLVA_SUCCESS) {
                status = KEL_STATUS_FLASH_READ_FAILED;
            }
        }
    }
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t at = 0;
    if (tlv == NO_TLV || !FindTlv(pfa.data(), length, tlv, &at)) {
        KelDebugPrint(MASK_SEARCH, "PFA has no submodule 0x%X.\n", tlv);
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    if (pfa[at - 1] < (Index + 1) * MAC_ENTRY_WORDS) {
        KelDebugPrint(MASK_RESULT, "%s Offset not inside submodule.\n", __func__);
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    *Word = uint32_t{pointer} + at + MAC_ENTRY_WORDS * Index;
    return KEL_SUCCESS;
}

namespace {

// The alternate address is kept in AltRAM, reached under the Tools ACI alone.
template <typename ACCESS>
KEL_STATUS AltRamMacAddress(KEL_ADAPTER_HANDLE Handle, ACCESS Access)
{
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    return tools.Status() != KEL_SUCCESS ? tools.Status() : Access();
}

}  // namespace

KEL_STATUS _KelPesvoReadMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac, uint32_t Index)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Mac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Type == MAC_TYPE_ALTRAM) {
        return AltRamMacAddress(Handle, [&] { return _KelPesvoReadAltRamMacAddress(Handle, Mac); });
    }
    uint32_t word = 0;
    const KEL_STATUS status = _KelPesvoGetMacAddressOffset(Handle, Type, Index, &word, nullptr, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, false, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    uint16_t words[3] = {};
    uint16_t count = 3;
    // Without firmware the words come from the flash's valid bank.
    const bool fromFlash = _KelPesvoGetFlashMode(Handle) == PESVO_NVM_MODE_BLANK_CONTROLLER;
    bool read = !fromFlash && tolva_read_sr_buf_aci(HwOf(Handle), static_cast<uint16_t>(word), &count, words) == TOLVA_SUCCESS;
    for (uint32_t at = 0; fromFlash && at < 3; at++) {
        read = _KelPesvoReadImageOrDeviceWord(Handle, word + at, &words[at], nullptr, 0) == KEL_SUCCESS;
        if (!read) {
            break;
        }
    }
    if (!read) {
        KelDebugPrint(MASK_RESULT, "Failed to read Shadow RAM\n");
        return KEL_STATUS_EEPROM_READ_FAILED;
    }
    for (uint32_t byte = 0; byte < 6; byte++) {
        const uint8_t value = static_cast<uint8_t>(words[byte / 2] >> (8 * (byte % 2)));
        Mac[Type == MAC_TYPE_SERIAL ? 5 - byte : byte] = value;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoWriteMacAddressByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac, uint32_t Index)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Mac == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Type == MAC_TYPE_ALTRAM) {
        return AltRamMacAddress(Handle, [&] { return _KelPesvoWriteAltRamMacAddress(Handle, Mac); });
    }
    uint32_t word = 0;
    const KEL_STATUS status = _KelPesvoGetMacAddressOffset(Handle, Type, Index, &word, nullptr, 0);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    uint8_t bytes[6] = {};
    for (uint32_t byte = 0; byte < 6; byte++) {
        bytes[byte] = Mac[Type == MAC_TYPE_SERIAL ? 5 - byte : byte];
    }
    if (tolva_aci_update_nvm(HwOf(Handle), 0, 2 * word, sizeof(bytes), bytes, false, 0) != TOLVA_SUCCESS) {
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoReadMacAddressFromEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint8_t* Mac)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool perPort = Type == 0 || Type == 3 || Type == 4;
    return _KelPesvoReadMacAddressByIndex(Handle, Type, Mac, perPort ? hw->bus.lan_id : 0);
}

KEL_STATUS _KelPesvoWriteMacAddressToEeprom(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint8_t* Mac)
{
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const bool perPort = Type == 0 || Type == 3;
    // Through the slot: without firmware it writes the flash itself.
    return KelWriteMacAddressByIndex(Handle, Type, Mac, perPort ? hw->bus.lan_id : 0);
}

KEL_STATUS _KelPesvoWriteMacAddressToImageByIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index,
                                                  uint16_t* Image, uint32_t ImageWords)
{
    uint32_t word = 0;
    KEL_STATUS status = _KelPesvoGetMacAddressOffset(Handle, Type, Index, &word, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (word == 0 || (word & 0x7FFF) == 0x7FFF) {
        return KEL_SUCCESS;
    }
    if (uint64_t{word} + 3 > ImageWords) {
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    uint8_t mac[6] = {};
    if ((status = _KelPesvoReadMacAddressByIndex(Handle, Type, mac, Index)) != KEL_SUCCESS) {
        return status;
    }
    // An image entry holds what the device write stores: a serial address byte-reversed.
    for (uint32_t at = 0; at < 3; at++) {
        const uint8_t low = Type == MAC_TYPE_SERIAL ? mac[5 - 2 * at] : mac[2 * at];
        const uint8_t high = Type == MAC_TYPE_SERIAL ? mac[4 - 2 * at] : mac[2 * at + 1];
        Image[word + at] = static_cast<uint16_t>(low | high << 8);
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoWriteMacAddressToImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords)
{
    if (_KelPesvoWriteMacAddressToImageByIndex(Handle, MAC_TYPE_SERIAL, 0, Image, ImageWords) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Error: Failed to preserve PCIe Serial MAC Address.\n");
        return KEL_STATUS_TOLVA_BAD_IMAGE;
    }
    for (uint32_t index : {0u, 1u}) {
        if (_KelPesvoWriteMacAddressToImageByIndex(Handle, 4, index, Image, ImageWords) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "Error: Failed to preserve Port/PF/LAN MAC Address.\n");
            return KEL_STATUS_TOLVA_BAD_IMAGE;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoEraseFlashModuleFpa(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    tolva_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Module == 0 || !KelIsFlashModuleSupported(Handle, Module)) {
        return KEL_SUCCESS;
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: NVM module %d erase failed 0x%X\n", Module, flash.Status());
        return flash.Status();
    }
    uint8_t pointer = 0;
    KEL_STATUS status = KelGetFlashModulePointerOffset(Handle, Module, &pointer);
    if (status == KEL_SUCCESS && tolva_aci_erase_nvm(hw, pointer) != TOLVA_SUCCESS) {
        status = KEL_STATUS_TOLVA_FLASH_ERASE_FAILED;
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: NVM module %d erase failed 0x%X\n", Module, status);
    }
    return status;
}

KEL_STATUS _KelPesvoSaveFactorySettings(KEL_ADAPTER_HANDLE Handle)
{
    KEL_TOLVA_INTERFACE* context = Context(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        return tools.Status();
    }
    // Taken always: the firmware copies under its own write ownership.
    if (KelAcquireFlashOwnership(Handle, true) != KEL_SUCCESS) {
        return KEL_STATUS_TOLVA_ACI_HW_ERROR;
    }
    const int32_t status = tolva_nvm_save_factory_settings(&context->Hardware);
    KelReleaseFlashOwnership(Handle);
    return status == TOLVA_SUCCESS ? KEL_SUCCESS : KEL_STATUS_TOLVA_ACI_HW_ERROR;
}
