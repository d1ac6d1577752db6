// Module 7's security revisions: the minimum revisions the PFA holds (TLV 0x130 for the NVM
// and option ROM, 0x146 for the netlist), raised to those of the modules in the flash; the
// netlist's signature in its CSS header; opt-in support by firmware; and NVM sanitize.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_eeprom.h"
#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_nvm.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/strings.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

constexpr KEL_STATUS STATUS_NETLIST_SIGN_UNKNOWN = 0x886A2060;
constexpr KEL_STATUS STATUS_TLV_PARSE = 0xC86A1033;
constexpr KEL_STATUS STATUS_SREV_UNCHANGED = 0xC86A2E02;

constexpr uint32_t CSS_HEADER_BYTES = 660;
constexpr uint32_t CSS_SREV_FROM_END = 620;  // the option ROM's and netlist's revision, before the module's end
constexpr uint32_t CSS_NVM_SREV_AT = 40;     // the NVM module's, from its start
constexpr uint32_t CSS_LAD_AT = 60;
constexpr uint32_t CSS_LAD_NETLIST = 8;
constexpr uint32_t CSS_KEY_AT = 128;
constexpr uint32_t CSS_KEY_BYTES = 260;
constexpr uint32_t CSS_HASH_AT = 388;
constexpr uint32_t CSS_HASH_BYTES = 256;
constexpr uint32_t CSS_DEVICE_ID_AT = 644;
constexpr uint32_t REG_ASSIGNED_DEVICE_ID = 0xB611C;

constexpr uint16_t TLV_MIN_SREV = 0x130;
constexpr uint16_t TLV_NETLIST_MIN_SREV = 0x146;
constexpr uint16_t TLV_MIN_SREV_WORDS = 5;
constexpr uint16_t TLV_NETLIST_MIN_SREV_WORDS = 3;
constexpr uint8_t PFA_RECORD_UPDATE = 0x40;
constexpr uint32_t FACTORY_HEADER_WORDS = 16;  // before the factory copy's PFA
// The factory-settings header's password word: this value once manufacturing is closed.
constexpr uint32_t EOM_PASSWORD_AT = 4;
constexpr uint16_t EOM_PASSWORD = 0xEE0D;
constexpr uint32_t MASK_EOM = 0x10000;  // command flag: the module ID names a PFA record

// Library module flags of the revision update.
constexpr uint32_t SREV_NVM = 0x4000;
constexpr uint32_t SREV_OROM = 0x80;
constexpr uint32_t SREV_NETLIST = 0x2000;

uint32_t Le32(const uint8_t* Bytes)
{
    return uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

bool AllZero(const uint8_t* Bytes, uint32_t Count)
{
    return std::all_of(Bytes, Bytes + Count, [](uint8_t Byte) { return Byte == 0; });
}

// The revision a module carries in its CSS header.
KEL_STATUS ModuleSrev(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Srev)
{
    uint32_t at = CSS_NVM_SREV_AT;
    if (Module != UVO_LIB_MODULE_NVM) {
        uint32_t size = 0;
        const KEL_STATUS status = KelGetFlashModuleSize(Handle, Module, &size);
        if (status != KEL_SUCCESS || size < CSS_SREV_FROM_END) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read module %d size\n", status, Module);
            return status != KEL_SUCCESS ? status : KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
        }
        at = size - CSS_SREV_FROM_END;
    }
    std::array<uint8_t, 4> bytes{};
    const KEL_STATUS status = KelReadFlashModule(Handle, Module, at, bytes.data(), 4);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read module %d Security Revision\n", status, Module);
        return status;
    }
    *Srev = Le32(bytes.data());
    return KEL_SUCCESS;
}

// A minimum-revision record's words and where they lie (the word of its first data word).
KEL_STATUS ReadRecord(KEL_ADAPTER_HANDLE Handle, uint16_t Type, uint16_t Words, uint32_t* Offset,
                      std::vector<uint16_t>* Data)
{
    uint16_t length = 0;
    KEL_STATUS status = KelGetTlvOffsetInBuffer(Handle, Type, nullptr, 0, Offset);
    if (status == KEL_SUCCESS) {
        status = KelGetTlvLengthInBuffer(Handle, Type, nullptr, 0, &length);
    }
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read TLV size for ID 0x%X\n", status, Type);
        return status;
    }
    if (length < Words) {
        KelDebugPrint(MASK_FLASH, "ERROR: Incorrect TlvSize for ID 0x%X\n", Type);
        return STATUS_SREV_UNCHANGED;
    }
    Data->assign(length, 0);
    status = KelReadEepromBuffer16(Handle, *Offset, length, Data->data());
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read TLV value for ID 0x%X \n", status, Type);
    }
    return status;
}

// Raises the minimum in words At (low) and At + 1 of the record to Srev when it is not
// lower, with its validity bit; true when it did.
bool Raise(std::vector<uint16_t>& Record, uint32_t At, uint16_t ValidBit, uint32_t Srev, uint32_t Module)
{
    const uint32_t minimum = Record[At] | uint32_t{Record[At + 1]} << 16;
    if (Srev < minimum) {
        return false;
    }
    KelDebugPrint(MASK_FLASH, "MinSecRev will be updated for module %d\n", Module);
    Record[0] |= ValidBit;
    Record[At] = static_cast<uint16_t>(Srev);
    Record[At + 1] = static_cast<uint16_t>(Srev >> 16);
    return true;
}

// The record written back through the firmware as a PFA record, then the commit.
KEL_STATUS WriteRecord(KEL_ADAPTER_HANDLE Handle, uint16_t Type, std::vector<uint16_t>& Record)
{
    uvo_hw& hw = _KelUvoGetContext(Handle)->hw;
    if (uvo_aq_update_nvm(&hw, Type, 2, static_cast<uint16_t>(Record.size() * 2), Record.data(), false,
                          PFA_RECORD_UPDATE, nullptr) != UVO_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Admin Queue command failed: %s (%s)\n", "update NVM",
                      _KelUvoAqErrorToString(hw.adminq.last_send_status));
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    const KEL_STATUS status = KelUpdateEepromChecksum(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to update checksum \n");
    }
    return status;
}

}  // namespace

KEL_STATUS _KelUvoCheckNetlistCss(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t ImageSize, uint8_t* Signed)
{
    if (Signed == nullptr || (Image != nullptr && ImageSize == 0) || (Image == nullptr && ImageSize != 0)) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    *Signed = 0;
    std::vector<uint8_t> header(CSS_HEADER_BYTES);
    if (Image != nullptr) {
        if (ImageSize < CSS_HEADER_BYTES) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Buffer does not seem to contain CSS\n", KEL_INVALID_PARAMETER);
            return KEL_SUCCESS;
        }
        std::memcpy(header.data(), Image + ImageSize - CSS_HEADER_BYTES, CSS_HEADER_BYTES);
    } else {
        uint32_t size = 0;
        KEL_STATUS status = KelGetFlashModuleSize(Handle, UVO_LIB_MODULE_NETLIST, &size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Could get flash module Netlist size\n");
            return status;
        }
        if (size < CSS_HEADER_BYTES) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Netlist module does not seem to contain CSS\n", status);
            return KEL_SUCCESS;
        }
        status = KelReadFlashModule(Handle, UVO_LIB_MODULE_NETLIST, size - CSS_HEADER_BYTES, header.data(),
                                    CSS_HEADER_BYTES);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read CSS header from netlist module\n", status);
            return status;
        }
    }
    uint32_t assigned = 0;
    const KEL_STATUS status = _KelUvoReadRegister(Handle, REG_ASSIGNED_DEVICE_ID, &assigned);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read assigned Device ID\n", status);
        return STATUS_NETLIST_SIGN_UNKNOWN;
    }
    const uint16_t deviceId = static_cast<uint16_t>(header[CSS_DEVICE_ID_AT] | header[CSS_DEVICE_ID_AT + 1] << 8);
    if (deviceId != (assigned & 0xFFFF)) {
        KelDebugPrint(MASK_FLASH, "NVM Blank Device ID is different than Assigned Device ID\n");
    } else if (Le32(header.data() + CSS_LAD_AT) != CSS_LAD_NETLIST) {
        KelDebugPrint(MASK_FLASH, "lad_module_id is different than 8\n");
    } else if (AllZero(header.data() + CSS_KEY_AT, CSS_KEY_BYTES)) {
        KelDebugPrint(MASK_FLASH, "RSA Key is zero\n");
    } else if (AllZero(header.data() + CSS_HASH_AT, CSS_HASH_BYTES)) {
        KelDebugPrint(MASK_FLASH, "Hash is zero\n");
    } else {
        *Signed = 1;
        KelDebugPrint(MASK_FLASH, "Netlist module is signed\n");
    }
    return KEL_SUCCESS;
}

bool _KelUvoIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    if (!_KelUvoIsFlashModuleSupported(Handle, Module) || Module == UVO_LIB_MODULE_SHADOW_RAM) {
        return false;
    }
    if (Module != UVO_LIB_MODULE_NETLIST) {
        return true;
    }
    uint8_t signedModule = 0;
    return _KelUvoCheckNetlistCss(Handle, nullptr, 0, &signedModule) == KEL_SUCCESS && signedModule != 0;
}

KEL_STATUS _KelUvoGetTlvMinSecRev(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint16_t* Size, uint16_t* Data)
{
    KelDebugPrint(MASK_FLASH, "Entering %s\n", "_KelUvoGetTlvMinSecRev");
    if (!_KelUvoIsFlashModuleSupported(Handle, Module) || Size == nullptr || (Data != nullptr && *Size == 0)) {
        return KEL_INVALID_PARAMETER;
    }
    const bool netlist = Module == UVO_LIB_MODULE_NETLIST;
    const uint16_t type = netlist ? TLV_NETLIST_MIN_SREV : TLV_MIN_SREV;
    const uint16_t expected = netlist ? TLV_NETLIST_MIN_SREV_WORDS : TLV_MIN_SREV_WORDS;
    uint16_t length = 0;
    KEL_STATUS status = KelGetTlvLengthInBuffer(Handle, type, nullptr, 0, &length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read TLV size for ID 0x%X\n", status, type);
        return status;
    }
    if (length != expected) {
        KelDebugPrint(MASK_FLASH, "ERROR: Incorrect TlvSize for ID 0x%X\n", type);
        return STATUS_TLV_PARSE;
    }
    if (Data == nullptr) {
        *Size = length;
        return KEL_SUCCESS;
    }
    if (*Size != length) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Given size is different than size of TLV field\n", STATUS_TLV_PARSE);
        return STATUS_TLV_PARSE;
    }
    uint32_t offset = 0;
    status = KelGetTlvOffsetInBuffer(Handle, type, nullptr, 0, &offset);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read TLV offset for ID 0x%X \n", status, type);
        return status;
    }
    status = KelReadEepromBuffer16(Handle, offset, length, Data);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read TLV value for ID 0x%X \n", status, type);
    }
    return status;
}

KEL_STATUS _KelUvoUpdateMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Flags)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if ((Flags & ~(SREV_NVM | SREV_OROM | SREV_NETLIST)) != 0) {
        KelDebugPrint(MASK_FLASH, "Modules passed to function as an argument are not supported \n");
        return KEL_INVALID_PARAMETER;
    }
    if (Flags == 0) {
        KelDebugPrint(MASK_FLASH, "Any of supported modules weren't passed to function as an argument\n");
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Could not acquire Tools Q \n");
        return status;
    }
    status = frame.TakeOwnership(true);
    if (status != KEL_SUCCESS) {
        return status;
    }
    bool changed = false;
    if ((Flags & (SREV_NVM | SREV_OROM)) != 0) {
        uint32_t offset = 0;
        std::vector<uint16_t> record;
        status = ReadRecord(Handle, TLV_MIN_SREV, TLV_MIN_SREV_WORDS, &offset, &record);
        bool raised = false;
        // Words 1-2 the NVM's minimum (validity bit 0), 3-4 the option ROM's (bit 1).
        for (const auto& [flag, module, at, bit] : {std::array<uint32_t, 4>{SREV_NVM, UVO_LIB_MODULE_NVM, 1, 1},
                                                    std::array<uint32_t, 4>{SREV_OROM, UVO_LIB_MODULE_OROM, 3, 2}}) {
            uint32_t srev = 0;
            if (status == KEL_SUCCESS && (Flags & flag) != 0 && (status = ModuleSrev(Handle, module, &srev)) == KEL_SUCCESS) {
                raised = Raise(record, at, static_cast<uint16_t>(bit), srev, module) || raised;
            }
        }
        if (status == KEL_SUCCESS && raised) {
            status = WriteRecord(Handle, TLV_MIN_SREV, record);
            changed = status == KEL_SUCCESS;
        }
    }
    if (status == KEL_SUCCESS && (Flags & SREV_NETLIST) != 0) {
        uint32_t offset = 0;
        std::vector<uint16_t> record;
        uint32_t srev = 0;
        status = ReadRecord(Handle, TLV_NETLIST_MIN_SREV, TLV_NETLIST_MIN_SREV_WORDS, &offset, &record);
        if (status == KEL_SUCCESS) {
            status = ModuleSrev(Handle, UVO_LIB_MODULE_NETLIST, &srev);
        }
        if (status == KEL_SUCCESS && Raise(record, 1, 1, srev, UVO_LIB_MODULE_NETLIST)) {
            if (context->hw.dev_caps.common_cap.netlist_auth == 0) {
                KelDebugPrint(MASK_FLASH, "Error updating MinSrev: Netlist authentication is not supported\n");
                status = STATUS_SREV_UNCHANGED;
            } else {
                status = WriteRecord(Handle, TLV_NETLIST_MIN_SREV, record);
                changed = changed || status == KEL_SUCCESS;
            }
        }
    }
    if (status == KEL_SUCCESS && !changed) {
        KelDebugPrint(MASK_FLASH, "Sec Rev won't be updated for any module\n");
        status = STATUS_SREV_UNCHANGED;
    }
    KelDebugPrint(MASK_FLASH, "Releasing Tools Q\n");
    return status;
}

bool _KelUvoIsOptInSupported(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        return false;
    }
    if (context->hw.mac_type == UVO_MAC_GEN6 || context->hw.is_sartok != 0) {
        KelDebugPrint(MASK_FLASH, "OPT-IN available\n");
        return true;
    }
    std::array<char, 64> text{};
    if (_KelUvoGetFirmwareVersionString(Handle, text.data()) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "Could not get FW version.");
        return false;
    }
    const uvo_hw& hw = context->hw;
    const bool capable = hw.fw_maj_ver > 2 || (hw.fw_maj_ver == 2 && hw.fw_min_ver > 0);
    KelDebugPrint(MASK_FLASH, "%s return %s \n", "_KelUvoIsOptInSupported", capable ? "TRUE" : "FALSE");
    return capable;
}

KEL_STATUS _KelUvoSanitizeOperate(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_FLASH, "Invalid adapter handle!");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire Tools AQ");
        return status;
    }
    const int result = uvo_nvm_sanitize_operate(&context->hw);
    if (result == UVO_SUCCESS) {
        return KEL_SUCCESS;
    }
    if (result == UVO_ERR_AQ_ERROR) {
        KelDebugPrint(MASK_FLASH, "ERROR: Clean operation has failed");
    } else {
        KelDebugPrint(MASK_FLASH, "ERROR: NVM sanitization admin command failed: %d (%s)\n", result,
                      _KelUvoAqErrorToString(context->hw.adminq.last_send_status));
    }
    return KEL_STATUS_UVO_AQ_FAILED;
}

KEL_STATUS _KelUvoGetFactorySettingsTlvOffset(KEL_ADAPTER_HANDLE Handle, uint16_t Type, uint32_t* WordOffset)
{
    if (WordOffset == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    if (frame.TakeToolsQueue() != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Could not acquire Tools Q.\n");
        return KEL_STATUS_UVO_AQ_FAILED;
    }
    KEL_STATUS status = frame.TakeOwnership(false);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership.\n");
        return status;
    }
    uint16_t pointer = 0;
    uint16_t size = 0;
    if ((status = KelReadEeprom16(Handle, UVO_SR_FACTORY_SETTINGS_PTR, &pointer)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Can't read offset of Factory Settings.\n");
        return status;
    }
    if (pointer == 0 || (pointer & 0x7FFF) == 0x7FFF) {
        KelDebugPrint(MASK_FLASH, "ERROR: Factory Settings pointer is not set.\n");
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    // Bit 15: the pointer counts 2048-word units.
    const uint32_t start = (pointer & 0x8000) != 0 ? uint32_t{pointer & 0x7FFFu} * 2048 : pointer;
    if ((status = KelReadEeprom16(Handle, UVO_SR_FACTORY_SETTINGS_SIZE, &size)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Can't read size of Factory Settings.\n");
        return status;
    }
    const uint32_t sectors = size & 0xFFFu;
    if (sectors == 0 || sectors == 0xFFF) {
        KelDebugPrint(MASK_FLASH, "ERROR: Factory Settings size is not set.\n");
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    std::vector<uint8_t> bytes(sectors * UVO_FLASH_SECTOR_SIZE);
    status = KelReadFlashBuffer(Handle, start * 2, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The copy's PFA follows its header.
    std::vector<uint16_t> pfa(bytes.size() / 2 - FACTORY_HEADER_WORDS);
    for (size_t index = 0; index < pfa.size(); index++) {
        const size_t at = (index + FACTORY_HEADER_WORDS) * 2;
        pfa[index] = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
    }
    uint32_t position = 0;
    if (_KelUvoFindPfaEntry(pfa, Type, &position) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: In PFA of Factory Settings there is no TLV with id: 0x%X.\n", Type);
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    *WordOffset = start + FACTORY_HEADER_WORDS + position - 2;  // the record's type word
    KelDebugPrint(MASK_FLASH, "Releasing Tools Q\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoGetFactoryNetlistMinSecRev(KEL_ADAPTER_HANDLE Handle, uint32_t* Revision)
{
    if (Revision == nullptr) {
        KelDebugPrint(MASK_FLASH, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t offset = 0;
    KEL_STATUS status = _KelUvoGetFactorySettingsTlvOffset(Handle, TLV_NETLIST_MIN_SREV, &offset);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read TLV offset for ID 0x%X \n", status, TLV_NETLIST_MIN_SREV);
        return status;
    }
    // The type word, the length word (3), then the opt-in word and the minimum as a u32.
    std::array<uint8_t, 4 + 2 * TLV_NETLIST_MIN_SREV_WORDS> record{};
    status = KelReadFlashBuffer(Handle, offset * 2, record.data(), static_cast<uint32_t>(record.size()));
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read TLV size for ID 0x%X\n", status, TLV_NETLIST_MIN_SREV);
        return status;
    }
    if ((record[2] | record[3] << 8) != TLV_NETLIST_MIN_SREV_WORDS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Incorrect TlvSize for ID 0x%X\n", TLV_NETLIST_MIN_SREV);
        return KEL_STATUS_UVO_EEPROM_IMAGE_BAD;
    }
    *Revision = Le32(record.data() + 6);
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoIsEomDone(KEL_ADAPTER_HANDLE Handle, bool* Done)
{
    KelDebugPrint(MASK_EOM, "Entering %s.\n", "_KelUvoIsEomDone");
    if (Done == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    uint16_t pointer = 0;
    KEL_STATUS status = _KelUvoReadShadowRamBuffer16(Handle, UVO_SR_FACTORY_SETTINGS_PTR, 1, &pointer);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EOM, "Could not read Factory Settings word.\n");
        return status;
    }
    uint16_t password = 0;
    status = KelReadFlash16(Handle, uint32_t{pointer & 0x7FFFu} * UVO_FLASH_SECTOR_SIZE + EOM_PASSWORD_AT, &password);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_EOM, "Could not read Password word from the flash.\n");
        return status;
    }
    *Done = password == EOM_PASSWORD;
    KelDebugPrint(MASK_EOM, "Password word: 0x%x\n", password);
    return KEL_SUCCESS;
}
