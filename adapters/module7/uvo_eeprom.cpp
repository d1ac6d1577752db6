// Module 7's Shadow RAM services: every access runs in the NVM frame (Tools queue, flash
// ownership unless held, both given back in reverse order on every path). The commit asks
// the firmware for the checksum and then to dump the Shadow RAM to flash; when the dump is
// refused, rewriting one current Shadow RAM word as the last write of a sequence makes the
// firmware write it out instead.
#include "adapters/module7/uvo_eeprom.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_nvm.h"
#include "adapters/module7/uvo_nvm_image.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_EEPROM = KEL_DEBUG_FLASH_ACCESS;

constexpr uint16_t AQ_RC_PERMISSION = 1;
constexpr uint16_t AQ_RC_NOT_SUPPORTED_3 = 3;
constexpr uint16_t AQ_RC_BUSY = 12;
constexpr uint16_t AQ_RC_NOT_SUPPORTED_17 = 17;

constexpr uint32_t READ_TRIES = 10;
constexpr uint32_t BUSY_WAIT_MS = 10;

constexpr uint32_t EEPROM_KIND_SHADOW_RAM = 2;
constexpr uint16_t PFA_LENGTH_UNSET = 0xFFFF;

// Shadow RAM words that the tool lists by name.
constexpr std::array<uint16_t, 32> LISTED_WORDS = {0x04, 0x05, 0x06, 0x07, 0x08,  0x09, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                                                   0x16, 0x132, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x37, 0x38, 0x3A, 0x3B,
                                                   0x3C, 0x3D, 0x3E, 0x40, 0x41, 0x42, 0x44, 0x48, 0x4D, 0x4E};

bool IsPointerUnset(uint16_t Pointer) { return Pointer == 0 || (Pointer & 0x7FFF) == 0x7FFF; }

uint16_t Le16(const uint8_t* Bytes) { return static_cast<uint16_t>(Bytes[0] | (Bytes[1] << 8)); }

uint32_t ShadowRamWords(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t size = 0;
    _KelUvoGetShadowRamSize(Handle, &size);
    return size;
}

// The "not supported" answers of the activation: success when flags asked for something
// optional, the failure itself for a plain dump.
KEL_STATUS ActivationUnsupported(uint32_t Flags)
{
    if (Flags != 0) {
        KelDebugPrint(MASK_EEPROM, "Write and activate function not supported\n");
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_EEPROM, "ERROR: Activation failed\n");
    return KEL_STATUS_NOT_IMPLEMENTED;
}

// The 0x0707 command flags of the library's activation flags.
uint16_t ActivationCommandFlags(uint32_t Flags, uvo_module_state& Module)
{
    if (Flags == 0) {
        return UVO_AQC_NVM_ACTIV_SR_DUMP;
    }
    uint16_t command = 0;
    if ((Flags & UVO_ACTIVATE_PRESERVE_NONE) != 0) {
        command = 0;
    } else if ((Flags & UVO_ACTIVATE_PRESERVE_EMPR) != 0) {
        command = 2;
        Module.empr_activation = 1;
    } else if ((Flags & UVO_ACTIVATE_PRESERVE_4) != 0) {
        command = 4;
    } else {
        command = 6;
    }
    if ((Flags & UVO_ACTIVATE_REQ_EMPR) != 0) {
        command |= UVO_AQC_NVM_ACTIV_REQ_EMPR;
        Module.empr_available = 0;
    }
    if ((Flags & UVO_ACTIVATE_BIT4) != 0) {
        command |= UVO_AQC_NVM_ACTIV_BIT4;
    }
    if ((Flags & UVO_ACTIVATE_BIT5) != 0) {
        command |= UVO_AQC_NVM_ACTIV_BIT5;
    }
    if ((Flags & UVO_ACTIVATE_REVERT) != 0) {
        command |= UVO_AQC_NVM_REVERT_LAST_ACTIV;
    }
    return command;
}

// Reads a Shadow RAM word from the valid bank in the flash (recovery and blank flash).
KEL_STATUS ReadBankWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    uint32_t bank = 0;
    const KEL_STATUS status = _KelUvoGetShadowRamValidBankOffset(Handle, &bank);
    return status != KEL_SUCCESS ? status : KelReadFlash16(Handle, bank + Word * 2, Value);
}

}  // namespace

// ============================================================================ PFA

// Position (counted from the PFA's first word) of the first data word of the TLV, which
// must lie wholly inside the PFA.
KEL_STATUS _KelUvoFindPfaEntry(std::span<const uint16_t> Pfa, uint16_t Type, uint32_t* Position)
{
    uint32_t at = 1;  // the first entry's type word
    while (at + 1 < Pfa.size()) {
        const uint32_t length = Pfa[at + 1];
        const uint32_t data = at + 2;
        if (Pfa[at] == Type) {
            if (data + length > Pfa.size()) {
                break;
            }
            *Position = data;
            return KEL_SUCCESS;
        }
        at = data + length;
    }
    KelDebugPrint(MASK_EEPROM, "There is no such section in PFA. \n");
    return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
}

// The PFA of the image or the device: its pointer and its words, bounded by the Shadow RAM.
KEL_STATUS _KelUvoReadPfaWords(KEL_ADAPTER_HANDLE Handle, const uint16_t* Image, uint32_t ImageWords, uint16_t* Pointer,
                               std::vector<uint16_t>* Pfa)
{
    uint16_t pointer = 0;
    KEL_STATUS status = _KelUvoReadWordFromBufferOrDevice(Handle, UVO_SR_PFA_PTR, &pointer, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't read PFA offset from device.\n");
        return status;
    }
    if (IsPointerUnset(pointer)) {
        KelDebugPrint(MASK_EEPROM, "ERROR: PFA pointer is not set\n");
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    uint16_t length = 0;
    status = _KelUvoReadWordFromBufferOrDevice(Handle, pointer, &length, Image, ImageWords);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't read PFA offset from device.\n");
        return status;
    }
    if (length == 0 || length == PFA_LENGTH_UNSET) {
        KelDebugPrint(MASK_EEPROM, "ERROR: PFA size is not set\n");
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    const uint32_t limit = Image != nullptr ? ImageWords : ShadowRamWords(Handle);
    if (length > limit || pointer > limit - length) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid PFA size value.\n");
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    Pfa->assign(length, 0);
    if (Image != nullptr || _KelUvoGetNvmMode(Handle) == 4) {
        for (uint32_t i = 0; i < length && status == KEL_SUCCESS; i++) {
            status = _KelUvoReadWordFromBufferOrDevice(Handle, pointer + i, &(*Pfa)[i], Image, ImageWords);
        }
    } else {
        status = KelReadEepromBuffer16(Handle, pointer, length, Pfa->data());
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Can't read PFA offset from device.\n");
        return status;
    }
    *Pointer = pointer;
    return KEL_SUCCESS;
}

// ============================================================================ size and words

KEL_STATUS _KelUvoGetShadowRamSize(KEL_ADAPTER_HANDLE Handle, uint32_t* Size)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if ((Handle->InitFlags & UVO_INIT_EEPROM) == 0) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Access to the Shadow RAM (aka EEPROM) was not initialized. Use the proper "
                                   "init level.\n");
        *Size = 0;
        return KEL_SUCCESS;
    }
    // A blank flash leaves the NVM set-up of the hardware layer unrun: its size is then the
    // one the NVM status register gave at initialisation.
    *Size = context->hw.flash.sr_words != 0 ? context->hw.flash.sr_words : context->module.sr_size / 2;
    Handle->EepromInfo.Size = *Size;
    Handle->EepromInfo.Type = EEPROM_KIND_SHADOW_RAM;
    Handle->EepromInfo.TypeData[0] = 1;
    Handle->EepromInfo.TypeData[1] = 1;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Word >= ShadowRamWords(Handle)) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Offset is beyond Shadow RAM limit.\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.Open(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    for (uint32_t left = READ_TRIES; left-- > 0;) {
        if (uvo_read_sr_word_aq(&context->hw, static_cast<uint16_t>(Word), Value) == UVO_SUCCESS) {
            return KEL_SUCCESS;
        }
        if (context->hw.adminq.last_send_status != AQ_RC_BUSY) {
            break;
        }
        KelDelayMilliseconds(BUSY_WAIT_MS);
        KelDebugPrint(MASK_EEPROM, "Device is busy let's try another again (%d trials left)\n", static_cast<int>(left));
    }
    KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read the Shadow RAM word 0x%x\n", Word);
    return KEL_STATUS_UVO_EEPROM_READ_FAILED;
}

KEL_STATUS _KelUvoReadShadowRamBuffer16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Count, uint16_t* Buffer)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Buffer == nullptr || Count == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t size = ShadowRamWords(Handle);
    if (Count > size || Word >= size || Count > size - Word) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.Open(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The layer's count is 16-bit: a full 65536-word Shadow RAM is read in two halves.
    uint32_t done = 0;
    while (done < Count) {
        uint16_t words = static_cast<uint16_t>(std::min<uint32_t>(Count - done, 0x8000));
        const int result = uvo_read_sr_buf_aq(&context->hw, static_cast<uint16_t>(Word + done), &words, Buffer + done);
        if (result != UVO_SUCCESS) {
            return result == UVO_ERR_NOT_SUPPORTED ? KEL_STATUS_NOT_IMPLEMENTED : KEL_STATUS_UVO_EEPROM_READ_FAILED;
        }
        if (words == 0) {
            return KEL_STATUS_UVO_EEPROM_READ_FAILED;
        }
        done += words;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoWriteShadowRam16(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Word >= ShadowRamWords(Handle)) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Incorect word offset \n");
        return KEL_INVALID_PARAMETER;
    }
    KelDebugPrint(MASK_EEPROM, "Working in the normal NVM programming mode\n");
    status = frame.Open(true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (__uvo_write_sr_word(&context->hw, Word, &Value) == UVO_SUCCESS) {
        return _KelUvoWaitForNvmUpdateCompletion(Handle, UVO_AQC_NVM_START_POINT, Word * 2, sizeof(Value), false);
    }
    if (context->hw.adminq.last_send_status == AQ_RC_PERMISSION) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to write the Shadow RAM RO word 0x%x\n", Word);
        return KEL_STATUS_UVO_RO_WORD;
    }
    KelDebugPrint(MASK_EEPROM, "ERROR: Failed to write the Shadow RAM word 0x%x\n", Word);
    return KEL_STATUS_FLASH_WRITE_FAILED;
}

KEL_STATUS _KelUvoReadWordFromBufferOrDevice(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value,
                                             const uint16_t* Image, uint32_t ImageWords)
{
    if (Value == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Image != nullptr) {
        if (Word >= ImageWords) {
            return KEL_STATUS_UVO_EEPROM_INDEX;
        }
        *Value = Image[Word];
        return KEL_SUCCESS;
    }
    if (_KelUvoGetNvmMode(Handle) == 4) {
        return ReadBankWord(Handle, Word, Value);
    }
    return KelReadEeprom16(Handle, Word, Value);
}

bool _KelUvoIsListedShadowRamWord(KEL_ADAPTER_HANDLE, uint32_t WordOffset)
{
    return std::find(LISTED_WORDS.begin(), LISTED_WORDS.end(), WordOffset) != LISTED_WORDS.end();
}

// ============================================================================ checksums and commit

KEL_STATUS _KelUvoCalculateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle, uint16_t* Checksum)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.Open(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return uvo_calc_sr_checksum(&context->hw, Checksum) == UVO_SUCCESS ? KEL_SUCCESS
                                                                       : KEL_STATUS_UVO_CHECKSUM_CALC_FAILED;
}

KEL_STATUS _KelUvoVerifyShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.Open(false);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const int result = uvo_nvm_validate_checksum(&context->hw);
    if (result == UVO_SUCCESS) {
        return KEL_SUCCESS;
    }
    return result == UVO_ERR_NVM_CHECKSUM ? KEL_STATUS_UVO_FW_CHECKSUM : KEL_STATUS_UVO_AQ_FAILED;
}

KEL_STATUS _KelUvoUpdateShadowRamSwChecksum(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.Open(true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const int result = uvo_nvm_recalc_checksum(&context->hw);
    if (result != UVO_SUCCESS) {
        if (result == UVO_ERR_NVM_CHECKSUM) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Failed to update checksum\n");
            return KEL_STATUS_UVO_FW_CHECKSUM;
        }
        KelDebugPrint(MASK_EEPROM, "ERROR: AdminQ command failed\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    status = _KelUvoDumpShadowRam(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to commit SR content fo flash\n");
    }
    return status;
}

KEL_STATUS _KelUvoDumpShadowRam(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.Open(true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (_KelUvoWriteActivate(Handle, 0) == KEL_SUCCESS) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_EEPROM, "AQ 0x707 failed, trying to read and write Shadow RAM word\n");
    uint32_t word = 0;
    status = KelGetTlvOffsetInBuffer(Handle, UVO_SR_DUMP_FALLBACK_TLV, nullptr, 0, &word);
    if (status != KEL_SUCCESS) {
        // Without the word there is nothing to rewrite: the Shadow RAM did not reach the flash.
        KelDebugPrint(MASK_EEPROM, "ERROR 0x%X: Cannot get TLV offset\n", status);
        return status;
    }
    // The word as the Shadow RAM holds it now, so the rewrite changes nothing but the flash.
    uint16_t value = 0;
    status = _KelUvoReadShadowRam16(Handle, word, &value);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    const int result = uvo_aq_update_nvm(&context->hw, UVO_AQC_NVM_START_POINT, word * 2,
                                         static_cast<uint16_t>(bytes.size()), bytes.data(), true, 0, nullptr);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Admin Queue command failed: %s (%s)\n", _KelUvoStatusToString(result),
                      _KelUvoLastAqErrorText(Handle));
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return _KelUvoWaitForNvmUpdateCompletion(Handle, UVO_AQC_NVM_START_POINT, word * 2,
                                             static_cast<uint16_t>(bytes.size()), true);
}

KEL_STATUS _KelUvoWriteActivate(KEL_ADAPTER_HANDLE Handle, uint32_t ActivationFlags)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    uvo_module_state& module = context->module;
    module.empr_activation = 0;
    if ((ActivationFlags & UVO_ACTIVATE_SKIP) != 0) {
        KelDebugPrint(MASK_EEPROM, "Activation intentionally skipped");
        return KEL_SUCCESS;
    }
    const uint16_t command = ActivationCommandFlags(ActivationFlags, module);
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status == KEL_SUCCESS) {
        status = frame.TakeOwnership(true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Failed to acquire flash ownership\n");
        }
    }
    if (status == KEL_STATUS_NOT_IMPLEMENTED) {
        return ActivationUnsupported(ActivationFlags);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Activation failed\n");
        return status;
    }
    uint8_t response = 0;
    const int result = uvo_nvm_write_activate(&context->hw, command, &response);
    if (result != UVO_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "Admin Queue command failed: %s (%s)\n", _KelUvoStatusToString(result),
                      _KelUvoLastAqErrorText(Handle));
        const uint32_t last = context->hw.adminq.last_send_status;
        if (last == AQ_RC_NOT_SUPPORTED_17 || last == AQ_RC_NOT_SUPPORTED_3) {
            frame.Close();
            return ActivationUnsupported(ActivationFlags);
        }
        KelDebugPrint(MASK_EEPROM, "ERROR: Activation failed\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    return _KelUvoWaitForEventCompletion(Handle, uvo_aqc_opc_nvm_write_activate);
}

// ============================================================================ ETrack and versions

KEL_STATUS _KelUvoReadETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t* ETrackId)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (ETrackId == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool recovery = _KelUvoIsInRecoveryMode(Handle);
    uint16_t low = 0;
    uint16_t high = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if (recovery) {
        status = ReadBankWord(Handle, UVO_SR_NVM_EETRACK_LO, &low);
        if (status == KEL_SUCCESS) {
            status = ReadBankWord(Handle, UVO_SR_NVM_EETRACK_HI, &high);
        }
    } else {
        status = KelReadEeprom16(Handle, UVO_SR_NVM_EETRACK_LO, &low);
        if (status == KEL_SUCCESS) {
            status = KelReadEeprom16(Handle, UVO_SR_NVM_EETRACK_HI, &high);
        }
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, recovery ? "ERROR: Read of ETrack from FLASH failed.\n"
                                            : "ERROR: Read of ETrack from EEPROM failed.\n");
        return status;
    }
    *ETrackId = (static_cast<uint32_t>(high) << 16) | low;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoWriteETrackId(KEL_ADAPTER_HANDLE Handle, uint32_t ETrackId)
{
    KEL_STATUS status = KelWriteEeprom16(Handle, UVO_SR_NVM_EETRACK_LO, static_cast<uint16_t>(ETrackId));
    if (status == KEL_SUCCESS) {
        status = KelWriteEeprom16(Handle, UVO_SR_NVM_EETRACK_HI, static_cast<uint16_t>(ETrackId >> 16));
    }
    return status == KEL_SUCCESS ? KelUpdateEepromChecksum(Handle) : status;
}

KEL_STATUS _KelUvoFormatNvmVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words, char* Text)
{
    if (Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t version = 0;
    uint16_t map = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if (Image == nullptr && _KelUvoIsInRecoveryMode(Handle)) {
        status = ReadBankWord(Handle, UVO_SR_NVM_DEV_STARTER_VER, &version);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Read of NVM version from FLASH failed.\n");
            return status;
        }
        status = ReadBankWord(Handle, UVO_SR_NVM_MAP_VER, &map);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Read of NVM Map version from FLASH failed.\n");
            return status;
        }
    } else {
        status = _KelUvoReadWordFromBufferOrDevice(Handle, UVO_SR_NVM_DEV_STARTER_VER, &version, Image, Words);
        if (status == KEL_SUCCESS) {
            status = _KelUvoReadWordFromBufferOrDevice(Handle, UVO_SR_NVM_MAP_VER, &map, Image, Words);
        }
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    std::snprintf(Text, UVO_VERSION_TEXT_SIZE, "%.1X.%02X MAP%.1X.%02X", (version >> 12) & 0xFu, version & 0xFFu,
                  (map >> 12) & 0xFu, map & 0xFFu);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetNvmVersionString(KEL_ADAPTER_HANDLE Handle, char* Text)
{
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.TakeToolsQueue();
    return status != KEL_SUCCESS ? status : _KelUvoFormatNvmVersion(Handle, nullptr, 0, Text);
}

KEL_STATUS _KelUvoGetNetlistVersionString(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageSize, char* Text)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (context->module.old_fw_i2c != 0) {
        return KEL_STATUS_NOT_SUPPORTED_IN_MODE;
    }
    std::vector<uint8_t> owned;
    const uint8_t* module = nullptr;
    uint32_t size = 0;
    if (Image != nullptr) {
        void* data = nullptr;
        const KEL_STATUS status =
            _KelUvoGetModuleFromComboImage(Handle, UVO_LIB_MODULE_NETLIST, Image, ImageSize, &data, &size);
        if (status != KEL_SUCCESS) {
            return status;
        }
        module = static_cast<const uint8_t*>(data);
    } else {
        uint32_t flashSize = 0;
        if (KelGetFlashSize(Handle, &flashSize) != KEL_SUCCESS) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read flash size\n");
            return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
        }
        if (_KelUvoGetFlashModuleSize(Handle, UVO_LIB_MODULE_NETLIST, &size) != KEL_SUCCESS || flashSize < size) {
            KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read Netlist module size.\n");
            return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
        }
        owned.resize(size);
        const KEL_STATUS status = _KelUvoReadFlashModule(Handle, UVO_LIB_MODULE_NETLIST, 0, owned.data(), size);
        if (status != KEL_SUCCESS) {
            return status;
        }
        module = owned.data();
    }
    // Word 3 counts the nodes; the ID block follows them.
    if (size < 2 * (UVO_NETLIST_NODE_COUNT_WORD + 1)) {
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    const uint32_t nodes = Le16(module + 2 * UVO_NETLIST_NODE_COUNT_WORD) & UVO_NETLIST_NODE_COUNT_M;
    if ((2 * nodes + 53) * 2 >= size) {
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    const uint8_t* id = module + 2 * (6 + 2 * nodes);
    auto word = [id](uint32_t Index) { return static_cast<uint32_t>(Le16(id + 2 * Index)); };
    auto pair = [&word](uint32_t High, uint32_t Low) { return word(High) * 65536 + word(Low); };
    std::snprintf(Text, UVO_VERSION_TEXT_SIZE, "%X.%X.%X-%X.%X.%X.%X", pair(3, 2), pair(5, 4), word(7), word(6),
                  pair(9, 8), word(47), pair(25, 24));
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoReadPartNumberString(KEL_ADAPTER_HANDLE Handle, char* Text, uint32_t* Size)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Text == nullptr || Size == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (uvo_read_pba_string(&context->hw, reinterpret_cast<uint8_t*>(Text), *Size) != UVO_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Failed to read Part Number string.\n");
        return KEL_STATUS_UVO_EEPROM_READ_FAILED;
    }
    return KEL_SUCCESS;
}

// ============================================================================ PFA TLVs

KEL_STATUS _KelUvoGetTlvOffset(KEL_ADAPTER_HANDLE Handle, uint32_t TlvType, uint16_t* Image,
                                       uint32_t ImageWords, uint32_t* WordOffset)
{
    if (_KelUvoGetContext(Handle) == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (WordOffset == nullptr) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EEPROM, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    if (Image == nullptr) {
        status = frame.TakeOwnership(false);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    uint16_t pointer = 0;
    std::vector<uint16_t> pfa;
    status = _KelUvoReadPfaWords(Handle, Image, ImageWords, &pointer, &pfa);
    uint32_t position = 0;
    if (status == KEL_SUCCESS) {
        status = _KelUvoFindPfaEntry(pfa, static_cast<uint16_t>(TlvType), &position);
    }
    if (status == KEL_SUCCESS) {
        *WordOffset = pointer + position;
    }
    KelDebugPrint(MASK_EEPROM, "Releasing Tools Q\n");
    return status;
}

KEL_STATUS _KelUvoGetTlvLength(KEL_ADAPTER_HANDLE Handle, uint32_t TlvType, uint16_t* Image,
                                       uint32_t ImageWords, uint16_t* Length)
{
    if (Length == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint32_t offset = 0;
    const KEL_STATUS status = _KelUvoGetTlvOffset(Handle, TlvType, Image, ImageWords, &offset);
    return status != KEL_SUCCESS ? status
                                 : _KelUvoReadWordFromBufferOrDevice(Handle, offset - 1, Length, Image, ImageWords);
}

// ============================================================================ small slots

KEL_STATUS _KelUvoWriteEepromImage(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Size,
                                   uint8_t SkipMacPreservation, uint16_t* OldImage)
{
    return KelWriteSharedEepromImage(Handle, Image, Size, SkipMacPreservation, 0, OldImage);
}

KEL_STATUS _KelUvoSaveFactorySettings(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Ownership a caller already holds stays held, like every other NVM operation here.
    UvoNvmFrame frame(Handle);
    const KEL_STATUS status = frame.Open(true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    return uvo_nvm_save_factory_settings(&context->hw) == UVO_SUCCESS ? KEL_SUCCESS : KEL_STATUS_UVO_AQ_HW_ERROR;
}

KEL_STATUS _KelUvoGetPortIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* PortIndex)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MASK_EEPROM, "Handle is not valid\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (PortIndex == nullptr) {
        KelDebugPrint(MASK_EEPROM, "PortIndex is null\n");
        return KEL_INVALID_PARAMETER;
    }
    *PortIndex = Index;
    return KEL_SUCCESS;
}
