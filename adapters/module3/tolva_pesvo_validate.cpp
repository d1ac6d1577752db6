// The newest module-3 model's checks of an image before it is written: each signed
// module's signature header must match the device's (module ID, size, device ID, key),
// its security revision may not fall below the minimum the device is opted in to, and an
// unsigned netlist may not replace a signed one. Also the image's type, the netlist
// version, the raise of the PFA's minimum revisions and the comparison with the flash.
// Each check gives back the Tools ACI and the flash ownership it took.
#include "adapters/module3/tolva_pesvo_validate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "adapters/module3/tolva_aci.h"
#include "adapters/module3/tolva_aci_caps.h"
#include "adapters/module3/tolva_aci_nvm.h"
#include "adapters/module3/tolva_aci_tools.h"
#include "adapters/module3/tolva_pesvo_flash.h"
#include "adapters/module3/tolva_pesvo_nvm.h"
#include "adapters/module3/tolva_pesvo_update.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelupdate.h"

namespace {

constexpr uint32_t MASK_ENTRY = 0x10000;
constexpr uint32_t MASK_RESULT = 0x40000;

constexpr uint32_t OROM_MODULE = 7;
constexpr uint32_t NETLIST_MODULE = 13;
constexpr uint32_t NVM_MODULE = 14;
constexpr uint32_t LIBRARY_MODULES = 28;

// The signature (CSS) header: at the start of the NVM module, at the end of the others.
constexpr uint32_t CSS_BYTES = 1684;
constexpr uint32_t CSS_SIZE_AT = 24;
constexpr uint32_t CSS_SREV_AT = 40;
constexpr uint32_t CSS_LAD_AT = 60;
constexpr uint32_t CSS_KEY_AT = 128;
constexpr uint32_t CSS_KEY_BYTES = 1156;
constexpr uint32_t CSS_HASH_AT = 1284;
constexpr uint32_t CSS_HASH_BYTES = 384;
constexpr uint32_t CSS_DEVICE_ID_AT = 1668;
constexpr uint32_t SIGNED_NETLIST_LAD_ID = 8;

constexpr uint32_t REG_ASSIGNED_DEVICE_ID = 0xB611C;

// Minimum-revision records: 0x130 {validity, NVM, option ROM}, 0x146 {validity, netlist}.
constexpr uint16_t TLV_MIN_SREV = 0x130;
constexpr uint16_t TLV_NETLIST_MIN_SREV = 0x146;
constexpr uint16_t TLV_MIN_SREV_WORDS = 5;
constexpr uint16_t TLV_NETLIST_MIN_SREV_WORDS = 3;
constexpr uint16_t VALID_NVM = 0x1;
constexpr uint16_t VALID_OROM = 0x2;
constexpr uint16_t VALID_NETLIST = 0x1;
constexpr uint8_t MINSREV_WRITE_FLAGS = 0x40;

// Module masks of the minimum-revision update.
constexpr uint32_t MASK_OROM = 1u << OROM_MODULE;
constexpr uint32_t MASK_NETLIST = 1u << NETLIST_MODULE;
constexpr uint32_t MASK_NVM = 1u << NVM_MODULE;

constexpr KEL_STATUS KEL_STATUS_TLV_PARSE_FAILED = 0xC86A1033;
constexpr KEL_STATUS KEL_STATUS_LOWER_SREV = 0xC86A205A;
constexpr KEL_STATUS KEL_STATUS_UNSIGNED_MODULE = 0xC86A205F;
constexpr KEL_STATUS KEL_STATUS_UPDATE_FAILED = 0xC86A2FFF;
constexpr KEL_STATUS KEL_STATUS_MINSREV_NOT_UPDATED = 0xC86A2E02;

// Update flags of the preparation.
constexpr uint32_t UPDATE_NO_OROM = 0x4;
constexpr uint32_t UPDATE_SKIP_IMAGE_CHECK = 0x20;
constexpr uint32_t UPDATE_NO_NETLIST = 0x800;
constexpr uint32_t UPDATE_UNIFORM_FLOW = 0x400000;
constexpr uint32_t IMAGE_MIN_BYTES = 0x7FF000;
constexpr uint32_t IMAGE_MAX_BYTES = 0x1000000;

uint32_t Le32(const uint8_t* Bytes)
{
    return Bytes[0] | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

bool AllZero(const uint8_t* Bytes, uint32_t Count)
{
    return std::all_of(Bytes, Bytes + Count, [](uint8_t Byte) { return Byte == 0; });
}

// Where the signature header lies in a module of Length bytes.
uint32_t CssStart(uint32_t Module, uint32_t Length) { return Module == NVM_MODULE ? 0 : Length - CSS_BYTES; }

bool KnownModule(uint32_t Module)
{
    return Module == OROM_MODULE || Module == NETLIST_MODULE || Module == NVM_MODULE;
}

KEL_STATUS FlashU32(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t At, uint32_t* Value)
{
    std::array<uint8_t, 4> bytes{};
    const KEL_STATUS status = KelReadFlashModule(Handle, Module, At, bytes.data(), 4);
    *Value = Le32(bytes.data());
    return status;
}

// The data given must be the whole module, as long as the one in the flash.
KEL_STATUS CheckWholeModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Length)
{
    uint32_t size = 0;
    const KEL_STATUS status = KelGetFlashModuleSize(Handle, Module, &size);
    if (status != KEL_SUCCESS || size != Length || (Module != NVM_MODULE && Length < CSS_BYTES)) {
        KelDebugPrint(MASK_RESULT, "Incorrect buffer size\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    return KEL_SUCCESS;
}

// A module's minimum-revision record, when the PFA holds it.
struct MIN_SREV_RECORD {
    bool Readable = false;
    std::array<uint16_t, TLV_MIN_SREV_WORDS> Words{};
    uint32_t Minimum(uint32_t Module) const
    {
        const uint32_t at = Module == OROM_MODULE ? 3 : 1;
        return Words[at] | uint32_t{Words[at + 1]} << 16;
    }
    bool OptedIn(uint32_t Module) const
    {
        return Readable && (Words[0] & (Module == OROM_MODULE ? VALID_OROM : VALID_NVM)) != 0;
    }
};

KEL_STATUS ReadMinimumRecord(KEL_ADAPTER_HANDLE Handle, uint32_t Module, MIN_SREV_RECORD* Record)
{
    uint16_t count = 0;
    KEL_STATUS status = _KelPesvoGetTlvMinSecRev(Handle, Module, &count, nullptr);
    if (status == KEL_SUCCESS) {
        status = _KelPesvoGetTlvMinSecRev(Handle, Module, &count, Record->Words.data());
    }
    Record->Readable = status == KEL_SUCCESS;
    return status;
}

KEL_STATUS CheckOromOrNvmRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t ImageRevision, uint32_t Css,
                                  const MIN_SREV_RECORD& Record)
{
    uint32_t reference = 0;
    if (Record.OptedIn(Module)) {
        KelDebugPrint(MASK_RESULT, "Image Security Revision will be compared with MinSecRev as it's valid\n");
        reference = Record.Minimum(Module);
    } else {
        KelDebugPrint(MASK_RESULT, "Image Security Revision will be compared with Security Revision from CSS header\n");
        const KEL_STATUS status = FlashU32(Handle, Module, Css + CSS_SREV_AT, &reference);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read module %d Security Revision\n", status, Module);
            return status;
        }
    }
    bool disabled = false;
    KEL_STATUS status = _KelPesvoIsSecurityCheckDisabled(Handle, &disabled);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Cannot determine security check enablement\n");
        return status;
    }
    if (ImageRevision >= reference) {
        return KEL_SUCCESS;
    }
    if (_KelPesvoIsRecoveryMode(Handle)) {
        KelDebugPrint(MASK_RESULT, "Image Security Revision - %d is lower than Security Revision on device - %d\n",
                      ImageRevision, reference);
        return KEL_STATUS_LOWER_SREV;
    }
    KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Module %d has Security Revision lower than on device\n",
                  KEL_STATUS_LOWER_SREV, Module);
    return disabled ? KEL_SUCCESS : KEL_STATUS_LOWER_SREV;
}

KEL_STATUS CheckNetlistRevision(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length,
                                uint32_t ImageRevision, uint32_t Css, const MIN_SREV_RECORD& Record)
{
    uint32_t deviceRevision = 0;
    KEL_STATUS status = KEL_SUCCESS;
    if (Record.Readable && (status = FlashU32(Handle, NETLIST_MODULE, Css + CSS_SREV_AT, &deviceRevision)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read module %d Security Revision\n", status, NETLIST_MODULE);
        return status;
    }
    bool disabled = false;
    if ((status = _KelPesvoIsSecurityCheckDisabled(Handle, &disabled)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Cannot determine security check enablement\n");
        return status;
    }
    bool imageSigned = false;
    if ((status = _KelPesvoIsNetlistSigned(Handle, Data, Length, &imageSigned)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to verify whether Netlist is signed\n");
        return status;
    }
    const bool recoveryBlind = _KelPesvoIsRecoveryMode(Handle) && !Record.Readable;
    const bool optedIn = Record.Readable && (Record.Words[0] & VALID_NETLIST) != 0;
    auto deviceSigned = [&](bool* Signed) {
        const KEL_STATUS tested = _KelPesvoIsNetlistSigned(Handle, nullptr, 0, Signed);
        if (tested != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to verify whether current Netlist is signed\n");
        }
        return tested;
    };
    if (!imageSigned) {
        if (recoveryBlind) {
            bool current = false;
            if ((status = deviceSigned(&current)) != KEL_SUCCESS) {
                return status;
            }
            if (current) {
                KelDebugPrint(MASK_RESULT, "ERROR: Recovery mode, PFA cannot be parsed, trying to program unsigned "
                                           "netlist while current one is signed\n");
                return KEL_STATUS_UNSIGNED_MODULE;
            }
            return KEL_SUCCESS;
        }
        if (optedIn) {
            KelDebugPrint(MASK_RESULT, "ERROR: Reject update, opted but unsigned\n");
            return KEL_STATUS_UNSIGNED_MODULE;
        }
        return KEL_SUCCESS;
    }
    if (recoveryBlind) {
        return KEL_SUCCESS;
    }
    if (!optedIn) {
        KelDebugPrint(MASK_RESULT, "Accept updated. Normal mode, signed Netlist, not opted in\n");
        return KEL_SUCCESS;
    }
    if (disabled) {
        KelDebugPrint(MASK_RESULT, "Accept updated. Both modes, signed Netlist, security version check disabled\n");
        return KEL_SUCCESS;
    }
    bool current = false;
    if ((status = deviceSigned(&current)) != KEL_SUCCESS) {
        return status;
    }
    uint32_t other = deviceRevision;
    if (!current && _KelPesvoGetFactoryNetlistMinSrev(Handle, &other) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Failed to get min srev from factory settings, SREV is skipped\n");
        return KEL_SUCCESS;
    }
    const uint32_t limit = std::min(Record.Minimum(NETLIST_MODULE), other);
    if (ImageRevision < limit) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Module %d has Security Revision lower than one on device\n",
                      KEL_STATUS_LOWER_SREV, NETLIST_MODULE);
        return KEL_STATUS_LOWER_SREV;
    }
    return KEL_SUCCESS;
}

// The revision check once the ownership and the Tools ACI are held.
KEL_STATUS CheckRevisionHeld(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Length)
{
    KEL_STATUS status = CheckWholeModule(Handle, Module, Length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t css = CssStart(Module, Length);
    if (uint64_t{css} + CSS_SREV_AT + 4 > Length) {
        KelDebugPrint(MASK_RESULT, "ERROR: Searching for Security Revision beyond the buffer size\n");
        return KEL_STATUS_FLASH_IMAGE_BAD;
    }
    const uint32_t imageRevision = Le32(Data + css + CSS_SREV_AT);
    MIN_SREV_RECORD record;
    if (ReadMinimumRecord(Handle, Module, &record) != KEL_SUCCESS && Module != NETLIST_MODULE) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not get min sec rev from PFA\n");
        return KEL_STATUS_UPDATE_FAILED;
    }
    return Module == NETLIST_MODULE ? CheckNetlistRevision(Handle, Data, Length, imageRevision, css, record)
                                    : CheckOromOrNvmRevision(Handle, Module, imageRevision, css, record);
}

// One header field of the image against the device's module at the same place.
struct CSS_FIELD {
    uint32_t Flag;
    uint32_t At;
    uint32_t Bytes;
    const char* Name;     // of the beyond-the-buffer message
    const char* ReadFailed;
    const char* Differs;
};
constexpr CSS_FIELD CssFields[] = {
    {PESVO_VALIDATE_LAD_ID, CSS_LAD_AT, 4, "LAD ModuleID", "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
     "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
    {PESVO_VALIDATE_SIZE, CSS_SIZE_AT, 4, "Module Size", "ERROR 0x%X: Could not read Module Size for module %d\n",
     "ERROR 0x%X: Module Size for module %d do not match\n"},
    {PESVO_VALIDATE_DEVICE_ID, CSS_DEVICE_ID_AT, 2, "Device ID", "ERROR 0x%X: Could not read DeviceID for module %d\n",
     "ERROR 0x%X: Device ID for module %d do not match\n"},
    {PESVO_VALIDATE_KEY, CSS_KEY_AT, CSS_KEY_BYTES, "Signing Key",
     "ERROR 0x%X: Could not read module %d RSA Private Key\n", "ERROR 0x%X: RSA Private Key for module %d do not match\n"},
};

KEL_STATUS CompareFields(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Flags, const uint8_t* Data,
                         uint32_t Length, uint32_t Css)
{
    std::vector<uint8_t> device(CSS_KEY_BYTES, 0);
    for (const CSS_FIELD& field : CssFields) {
        if ((Flags & field.Flag) == 0) {
            continue;
        }
        if (uint64_t{Css} + field.At + field.Bytes > Length) {
            KelDebugPrint(MASK_RESULT, "ERROR: Searching for %s beyond the buffer size\n", field.Name);
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        const KEL_STATUS status = KelReadFlashModule(Handle, Module, Css + field.At, device.data(), field.Bytes);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, field.ReadFailed, status, Module);
            return status;
        }
        if (std::memcmp(device.data(), Data + Css + field.At, field.Bytes) != 0) {
            KelDebugPrint(MASK_RESULT, field.Differs, KEL_STATUS_FLASH_IMAGE_BAD, Module);
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS ValidateModuleHeld(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Flags, const uint8_t* Data,
                              uint32_t Length)
{
    KEL_STATUS status = CheckWholeModule(Handle, Module, Length);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t css = CssStart(Module, Length);
    if ((Flags & PESVO_VALIDATE_SREV) != 0 &&
        (status = _KelPesvoCheckSecurityRevision(Handle, Module, Data, Length)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Security check failed\n", status);
        return status;
    }
    if (Module == NETLIST_MODULE) {
        bool imageSigned = false;
        bool deviceSigned = false;
        if ((status = _KelPesvoIsNetlistSigned(Handle, Data, Length, &imageSigned)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to verify whether Netlist from image is signed\n");
            return status;
        }
        if ((status = _KelPesvoIsNetlistSigned(Handle, nullptr, 0, &deviceSigned)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to verify whether current Netlist on the device is signed\n");
            return status;
        }
        if (!imageSigned || !deviceSigned) {
            return KEL_SUCCESS;
        }
    }
    return CompareFields(Handle, Module, Flags, Data, Length, css);
}

// Takes write ownership unless held, then the Tools ACI; gives back both, logged, when done.
class CHECK_HOLD {
public:
    explicit CHECK_HOLD(KEL_ADAPTER_HANDLE Handle) : Flash(Handle, true), Tools(Handle)
    {
        if (Flash.Status() != KEL_SUCCESS) {
            Status_ = Flash.Status();
        } else if (Tools.Status() != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Could not acquire Tools ACI\n");
            Status_ = Tools.Status();
        }
    }
    ~CHECK_HOLD()
    {
        if (Tools.Status() == KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "Releasing Tools ACI\n");
        }
    }
    CHECK_HOLD(const CHECK_HOLD&) = delete;
    CHECK_HOLD& operator=(const CHECK_HOLD&) = delete;
    KEL_STATUS Status() const { return Status_; }

private:
    PESVO_FLASH_HOLD Flash;
    PESVO_TOOLS_ACI_HOLD Tools;
    KEL_STATUS Status_ = KEL_SUCCESS;
};

}  // namespace

KEL_STATUS _KelPesvoGetFlashImageType(KEL_ADAPTER_HANDLE, const uint8_t* Image, uint32_t ImageSize, uint32_t* Type)
{
    static constexpr std::array<uint8_t, 16> Marker = {0xF0, 0x18, 0x87, 0x8C, 0xCB, 0x7D, 0x49, 0x43,
                                                       0x98, 0x00, 0xA0, 0x2F, 0x05, 0x9A, 0xCA, 0x02};
    constexpr uint32_t Signature = 0x0FF0A55A;
    if (Image == nullptr || ImageSize < 20 || Type == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const bool signature = Le32(Image + 16) == Signature;
    if (AllZero(Image, 16) && signature) {
        *Type = 1;
    } else if (std::equal(Marker.begin(), Marker.end(), Image)) {
        *Type = 4;
    } else {
        *Type = signature ? 3 : 2;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoIsNetlistSigned(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Length, bool* Signed)
{
    if (Signed == nullptr || (Data != nullptr && Length == 0) || (Data == nullptr && Length != 0)) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    *Signed = false;
    std::vector<uint8_t> fromDevice;
    const uint8_t* css = nullptr;
    if (Data != nullptr) {
        if (Length < CSS_BYTES) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Buffer does not seem to contain CSS\n", KEL_INVALID_PARAMETER);
            return KEL_SUCCESS;
        }
        css = Data + Length - CSS_BYTES;
    } else {
        uint32_t size = 0;
        KEL_STATUS status = KelGetFlashModuleSize(Handle, NETLIST_MODULE, &size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Could get flash module Netlist size\n");
            return status;
        }
        if (size < CSS_BYTES) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Netlist module does not seem to contain CSS\n", KEL_INVALID_PARAMETER);
            return KEL_SUCCESS;
        }
        fromDevice.assign(CSS_BYTES, 0);
        if ((status = KelReadFlashModule(Handle, NETLIST_MODULE, size - CSS_BYTES, fromDevice.data(), CSS_BYTES)) !=
            KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read CSS header from netlist module\n", status);
            return status;
        }
        css = fromDevice.data();
    }
    uint32_t assigned = 0;
    const KEL_STATUS status = KelReadMacRegister32(Handle, REG_ASSIGNED_DEVICE_ID, &assigned);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read assigned Device ID\n", status);
        return KEL_STATUS_TOLVA_NETLIST_SIGN_UNKNOWN;
    }
    const uint16_t deviceId = static_cast<uint16_t>(css[CSS_DEVICE_ID_AT] | css[CSS_DEVICE_ID_AT + 1] << 8);
    if (deviceId != (assigned & 0xFFFF)) {
        KelDebugPrint(MASK_RESULT, "NVM Blank Device ID is different than Assigned Device ID\n");
    } else if (Le32(css + CSS_LAD_AT) != SIGNED_NETLIST_LAD_ID) {
        KelDebugPrint(MASK_RESULT, "lad_module_id is different than 8\n");
    } else if (AllZero(css + CSS_KEY_AT, CSS_KEY_BYTES)) {
        KelDebugPrint(MASK_RESULT, "RSA Key is zero\n");
    } else if (AllZero(css + CSS_HASH_AT, CSS_HASH_BYTES)) {
        KelDebugPrint(MASK_RESULT, "Hash is zero\n");
    } else {
        KelDebugPrint(MASK_RESULT, "Netlist module is signed\n");
        *Signed = true;
    }
    return KEL_SUCCESS;
}

bool _KelPesvoIsFlashModuleSigned(KEL_ADAPTER_HANDLE Handle, uint32_t Module)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Module == 0 || !KelIsFlashModuleSupported(Handle, Module)) {
        return false;
    }
    if (Module != NETLIST_MODULE) {
        return Module == OROM_MODULE || Module == NVM_MODULE;
    }
    bool signedNetlist = false;
    return _KelPesvoIsNetlistSigned(Handle, nullptr, 0, &signedNetlist) == KEL_SUCCESS && signedNetlist;
}

bool _KelPesvoIsOptInSupported(KEL_ADAPTER_HANDLE Handle)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const bool valid = _KelTolvaGetInterface(Handle) != nullptr;
    if (!valid) {
        KelDebugPrint(MASK_RESULT, "%s invalid handle passed\n", __func__);
    }
    KelDebugPrint(MASK_RESULT, "%s returns %s \n", __func__, valid ? "TRUE" : "FALSE");
    return valid;
}

KEL_STATUS _KelPesvoGetTlvMinSecRev(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint16_t* Count, uint16_t* Words)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (Count == nullptr || !KnownModule(Module) || (Words != nullptr && *Count == 0)) {
        return KEL_INVALID_PARAMETER;
    }
    const uint16_t type = Module == NETLIST_MODULE ? TLV_NETLIST_MIN_SREV : TLV_MIN_SREV;
    const uint16_t expected = Module == NETLIST_MODULE ? TLV_NETLIST_MIN_SREV_WORDS : TLV_MIN_SREV_WORDS;
    uint16_t length = 0;
    KEL_STATUS status = KelGetTlvLengthInBuffer(Handle, type, nullptr, 0, &length);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV size for ID 0x%X\n", status, type);
        return status;
    }
    if (length != expected) {
        KelDebugPrint(MASK_RESULT, "ERROR: Incorrect TlvSize for ID 0x%X\n", type);
        return KEL_STATUS_TLV_PARSE_FAILED;
    }
    if (Words == nullptr) {
        *Count = length;
        return KEL_SUCCESS;
    }
    if (*Count != length) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Given size is different than size of TLV field\n",
                      KEL_STATUS_TLV_PARSE_FAILED);
        return KEL_STATUS_TLV_PARSE_FAILED;
    }
    uint32_t offset = 0;
    if ((status = KelGetTlvOffsetInBuffer(Handle, type, nullptr, 0, &offset)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV offset for ID 0x%X \n", status, type);
        return status;
    }
    if ((status = KelReadEepromBuffer16(Handle, offset, length, Words)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV value for ID 0x%X \n", status, type);
    }
    return status;
}

KEL_STATUS _KelPesvoGetFactoryNetlistMinSrev(KEL_ADAPTER_HANDLE Handle, uint32_t* Revision)
{
    if (Revision == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameters\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t word = 0;
    KEL_STATUS status = _KelPesvoGetFactorySettingsTlvOffset(Handle, TLV_NETLIST_MIN_SREV, &word);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV offset for ID 0x%X \n", status, TLV_NETLIST_MIN_SREV);
        return status;
    }
    uint16_t length = 0;
    if ((status = KelReadFlash16(Handle, 2 * (word - 1), &length)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV size for ID 0x%X\n", status, TLV_NETLIST_MIN_SREV);
        return status;
    }
    if (length != TLV_NETLIST_MIN_SREV_WORDS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Incorrect TlvSize for ID 0x%X\n", TLV_NETLIST_MIN_SREV);
        return KEL_STATUS_EEPROM_IMAGE_BAD;
    }
    std::array<uint8_t, 2 * TLV_NETLIST_MIN_SREV_WORDS> value{};
    if ((status = KelReadFlashBuffer(Handle, 2 * word, value.data(), value.size())) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV value for ID 0x%X\n", status, TLV_NETLIST_MIN_SREV);
        return status;
    }
    *Revision = Le32(value.data() + 2);
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoIsSecurityCheckDisabled(KEL_ADAPTER_HANDLE Handle, bool* Disabled)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Disabled == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    // The firmware lists its capabilities only to a caller without the NVM; the ownership
    // is taken again only when it was held.
    const bool held = context->FlashOwned != 0;
    if (held) {
        KelDebugPrint(MASK_RESULT, "Releasing FLASH ownership\n");
        KelReleaseFlashOwnership(Handle);
    }
    if (!_KelPesvoIsRecoveryMode(Handle)) {
        const KEL_STATUS status = _KelPesvoDiscoverCapabilities(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "Cannot discover device capabilities\n");
            return status;
        }
    }
    if (held) {
        const KEL_STATUS status = KelAcquireFlashOwnership(Handle, true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to acquire flash ownership\n");
            return status;
        }
    }
    *Disabled = context->Hardware.aci.dev_caps.common.sec_rev_disabled != 0;
    KelDebugPrint(MASK_RESULT, *Disabled ? "Security check disabled\n" : "Security check enabled\n");
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoCheckSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data,
                                          uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    if (!KnownModule(Module) || Data == nullptr || Length == 0 ||
        (Module != NETLIST_MODULE && !KelIsFlashModuleSigned(Handle, Module))) {
        return KEL_INVALID_PARAMETER;
    }
    const CHECK_HOLD hold(Handle);
    return hold.Status() != KEL_SUCCESS ? hold.Status() : CheckRevisionHeld(Handle, Module, Data, Length);
}

KEL_STATUS _KelPesvoValidateModuleForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Flags,
                                            const uint8_t* Data, uint32_t Length)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr || !KnownModule(Module) || Data == nullptr || Length == 0) {
        return KEL_INVALID_PARAMETER;
    }
    if (context->FlashOwned != 0) {
        KelDebugPrint(MASK_RESULT, "Releasing FLASH ownership\n");
        KelReleaseFlashOwnership(Handle);
    }
    if (_KelPesvoIsRecoveryMode(Handle)) {
        if (Module == NETLIST_MODULE) {
            KelDebugPrint(MASK_RESULT, "Skip security checks for Netlist as FW is in recovery mode.\n");
            return KEL_SUCCESS;
        }
    } else {
        const KEL_STATUS status = _KelPesvoDiscoverCapabilities(Handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (Module == NETLIST_MODULE && context->Hardware.aci.dev_caps.common.netlist_auth == 0) {
            KelDebugPrint(MASK_RESULT, "Skip security checks for Netlist as Netlist authentication is not supported\n");
            return KEL_SUCCESS;
        }
    }
    const CHECK_HOLD hold(Handle);
    return hold.Status() != KEL_SUCCESS ? hold.Status() : ValidateModuleHeld(Handle, Module, Flags, Data, Length);
}

KEL_STATUS _KelPesvoValidateImageForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, const uint8_t* Image,
                                           uint32_t Size)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    for (uint32_t module = 0; module < LIBRARY_MODULES; module++) {
        if (!KelIsFlashModuleSupported(Handle, module) ||
            (module != NETLIST_MODULE && !KelIsFlashModuleSigned(Handle, module))) {
            continue;
        }
        void* data = nullptr;
        uint32_t length = 0;
        KEL_STATUS status = KelGetModuleFromComboImage(Handle, module, const_cast<uint8_t*>(Image), Size, &data, &length);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
            return status;
        }
        if (module == OROM_MODULE && (Flags & PESVO_VALIDATE_OROM) == 0) {
            continue;
        }
        status = KelValidateModuleForUpdate(Handle, module, Flags, static_cast<const uint8_t*>(data), length);
        if (status == KEL_SUCCESS) {
            continue;
        }
        if (status == KEL_STATUS_TOLVA_NETLIST_SIGN_UNKNOWN) {
            if (module == NETLIST_MODULE) {
                KelDebugPrint(MASK_RESULT, "Cannot determine whether Netlist is signed\n");
            }
            return status;
        }
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Module %x cannot be updated\n", status, module);
        return status;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelPesvoVerifyNvm(KEL_ADAPTER_HANDLE Handle, const uint8_t* Image, uint32_t Size, uint32_t* FailedModule,
                              uint32_t* FailingOffset, KEL_PROGRESS_CALLBACK Progress)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    std::vector<uint32_t> modules;
    for (uint32_t module = 1; module < LIBRARY_MODULES; module++) {
        if (KelIsFlashModuleSupported(Handle, module)) {
            modules.push_back(module);
        }
    }
    uint32_t failing = 0;
    for (size_t index = 0; index < modules.size(); index++) {
        const KEL_STATUS status = _KelGenericVerifyNvmModule(Handle, Image, Size, modules[index],
                                                             FailingOffset != nullptr ? FailingOffset : &failing, nullptr);
        if (status != KEL_SUCCESS) {
            if (FailedModule != nullptr) {
                *FailedModule = modules[index];
            }
            KelDebugPrint(MASK_RESULT, "ERROR: module %d verification failed 0x%X\n", modules[index], status);
            return status;
        }
        if (Progress != nullptr) {
            Progress(static_cast<uint32_t>((index + 1) * 100 / modules.size()));
        }
    }
    return KEL_SUCCESS;
}

namespace {

// The security revision a module on the device carries (its signature header's).
KEL_STATUS DeviceRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Revision)
{
    uint32_t css = 0;
    if (Module != NVM_MODULE) {
        uint32_t size = 0;
        const KEL_STATUS status = KelGetFlashModuleSize(Handle, Module, &size);
        if (status != KEL_SUCCESS || size < CSS_BYTES) {
            KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read module %d size\n", status, Module);
            return status != KEL_SUCCESS ? status : KEL_STATUS_FLASH_IMAGE_BAD;
        }
        css = size - CSS_BYTES;
    }
    const KEL_STATUS status = FlashU32(Handle, Module, css + CSS_SREV_AT, Revision);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read module %d Security Revision\n", status, Module);
    }
    return status;
}

// Reads a minimum-revision record of the PFA for an update.
KEL_STATUS ReadRecordForUpdate(KEL_ADAPTER_HANDLE Handle, uint16_t Type, uint16_t Words, uint16_t* Value,
                               uint32_t* Offset)
{
    uint16_t length = 0;
    KEL_STATUS status = KelGetTlvOffsetInBuffer(Handle, Type, nullptr, 0, Offset);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV offset for ID 0x%X\n", status, Type);
        return status;
    }
    if ((status = KelGetTlvLengthInBuffer(Handle, Type, nullptr, 0, &length)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV size for ID 0x%X\n", status, Type);
        return status;
    }
    if (length != Words) {
        KelDebugPrint(MASK_RESULT, Type == TLV_MIN_SREV ? "ERROR: Incorrect TLV size for ID 0x%X\n"
                                                        : "ERROR: Incorrect TlvSize for ID 0x%X\n",
                      Type);
        return KEL_STATUS_MINSREV_NOT_UPDATED;
    }
    if ((status = KelReadEepromBuffer16(Handle, *Offset, Words, Value)) != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR 0x%X: Could not read TLV value for ID 0x%X\n", status, Type);
    }
    return status;
}

// Raises the minimum of one module in a record's words when the device's module is at it
// or above; true when it did.
KEL_STATUS RaiseMinimum(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint16_t* Words, uint16_t ValidBit, uint32_t At,
                        bool* Raised)
{
    uint32_t revision = 0;
    const KEL_STATUS status = DeviceRevision(Handle, Module, &revision);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const uint32_t minimum = Words[At] | uint32_t{Words[At + 1]} << 16;
    if (revision >= minimum) {
        KelDebugPrint(MASK_RESULT, "MinSecRev will be updated for module %d\n", Module);
        Words[0] |= ValidBit;
        Words[At] = static_cast<uint16_t>(revision);
        Words[At + 1] = static_cast<uint16_t>(revision >> 16);
        *Raised = true;
    }
    return KEL_SUCCESS;
}

// Writes a record's value words to the NVM and commits the Shadow RAM.
KEL_STATUS WriteRecord(KEL_ADAPTER_HANDLE Handle, uint16_t Type, uint16_t* Words, uint16_t Count)
{
    tolva_hw& hw = _KelTolvaGetInterface(Handle)->Hardware;
    std::array<uint8_t, 2 * TLV_MIN_SREV_WORDS> bytes{};
    for (uint16_t index = 0; index < Count; index++) {
        bytes[2 * index] = static_cast<uint8_t>(Words[index]);
        bytes[2 * index + 1] = static_cast<uint8_t>(Words[index] >> 8);
    }
    if (tolva_aci_update_nvm(&hw, Type, 2, static_cast<uint16_t>(2 * Count), bytes.data(), false,
                             MINSREV_WRITE_FLAGS) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Admin Queue command failed: %d (%s)\n", __LINE__,
                      _KelTolvaGetLastAciStatusString(Handle));
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    const KEL_STATUS status = KelUpdateEepromChecksum(Handle);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to update checksum\n");
    }
    return status;
}

KEL_STATUS UpdateMinimumsHeld(KEL_ADAPTER_HANDLE Handle, uint32_t Modules)
{
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    std::array<uint16_t, TLV_MIN_SREV_WORDS> record{};
    bool recordRaised = false;
    KEL_STATUS status = KEL_SUCCESS;
    if ((Modules & (MASK_NVM | MASK_OROM)) != 0) {
        uint32_t offset = 0;
        if ((status = ReadRecordForUpdate(Handle, TLV_MIN_SREV, TLV_MIN_SREV_WORDS, record.data(), &offset)) !=
            KEL_SUCCESS) {
            return status;
        }
        if ((Modules & MASK_NVM) != 0 &&
            (status = RaiseMinimum(Handle, NVM_MODULE, record.data(), VALID_NVM, 1, &recordRaised)) != KEL_SUCCESS) {
            return status;
        }
        if ((Modules & MASK_OROM) != 0 &&
            (status = RaiseMinimum(Handle, OROM_MODULE, record.data(), VALID_OROM, 3, &recordRaised)) != KEL_SUCCESS) {
            return status;
        }
    }
    bool netlistRaised = false;
    if ((Modules & MASK_NETLIST) != 0) {
        std::array<uint16_t, TLV_NETLIST_MIN_SREV_WORDS> netlist{};
        uint32_t offset = 0;
        if ((status = ReadRecordForUpdate(Handle, TLV_NETLIST_MIN_SREV, TLV_NETLIST_MIN_SREV_WORDS, netlist.data(),
                                          &offset)) != KEL_SUCCESS ||
            (status = RaiseMinimum(Handle, NETLIST_MODULE, netlist.data(), VALID_NETLIST, 1, &netlistRaised)) !=
                KEL_SUCCESS) {
            return status;
        }
        if (netlistRaised && context->Hardware.aci.dev_caps.common.netlist_auth == 0) {
            KelDebugPrint(MASK_RESULT, "Error updating MinSrev: Netlist authentication is not supported\n");
            return KEL_STATUS_MINSREV_NOT_UPDATED;
        }
        if (netlistRaised &&
            (status = WriteRecord(Handle, TLV_NETLIST_MIN_SREV, netlist.data(), TLV_NETLIST_MIN_SREV_WORDS)) !=
                KEL_SUCCESS) {
            return status;
        }
    }
    if (recordRaised && (status = WriteRecord(Handle, TLV_MIN_SREV, record.data(), TLV_MIN_SREV_WORDS)) != KEL_SUCCESS) {
        return status;
    }
    if (!recordRaised && !netlistRaised) {
        KelDebugPrint(MASK_RESULT, "Security Revision won't be updated for any module\n");
        return KEL_STATUS_MINSREV_NOT_UPDATED;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelPesvoUpdateMinimalSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Modules)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s\n", __func__);
    constexpr uint32_t Supported = MASK_NVM | MASK_OROM | MASK_NETLIST;
    if (_KelTolvaGetInterface(Handle) == nullptr || (Modules & ~Supported) != 0) {
        KelDebugPrint(MASK_RESULT, "Modules passed to function as an argument are not supported\n");
        return KEL_INVALID_PARAMETER;
    }
    if ((Modules & Supported) == 0) {
        KelDebugPrint(MASK_RESULT, "None of supported modules was passed to function as an argument\n");
        return KEL_INVALID_PARAMETER;
    }
    const PESVO_TOOLS_ACI_HOLD tools(Handle);
    if (tools.Status() != KEL_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "ERROR: Could not acquire Tools ACI\n");
        return tools.Status();
    }
    KEL_STATUS status = KEL_SUCCESS;
    {
        const PESVO_FLASH_HOLD flash(Handle, true);
        status = flash.Status() != KEL_SUCCESS ? flash.Status() : UpdateMinimumsHeld(Handle, Modules);
    }
    KelDebugPrint(MASK_RESULT, "Releasing Tools Q\n");
    return status;
}

KEL_STATUS _KelPesvoGetNetlistVersion(KEL_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageSize, char* Text)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    if (_KelTolvaGetInterface(Handle) == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid handle\n");
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Text == nullptr) {
        KelDebugPrint(MASK_RESULT, "ERROR: Invalid parameter\n");
        return KEL_INVALID_PARAMETER;
    }
    std::vector<uint8_t> fromDevice;
    const uint8_t* module = nullptr;
    uint32_t size = 0;
    if (Image != nullptr) {
        void* data = nullptr;
        const KEL_STATUS status = KelGetModuleFromComboImage(Handle, NETLIST_MODULE, Image, ImageSize, &data, &size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Problem getting SR module pointer\n");
            return status;
        }
        module = static_cast<const uint8_t*>(data);
    } else {
        uint32_t flashSize = 0;
        KEL_STATUS status = KelGetFlashSize(Handle, &flashSize);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to read flash size\n");
            return status;
        }
        if ((status = KelGetFlashModuleSize(Handle, NETLIST_MODULE, &size)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Failed to read Netlist module size.\n");
            return status;
        }
        if (size > flashSize) {
            KelDebugPrint(MASK_RESULT, "ERROR: Incorrect Netlist module size\n");
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        fromDevice.assign(size, 0);
        if ((status = _KelPesvoReadFlashModule(Handle, NETLIST_MODULE, 0, fromDevice.data(), size)) != KEL_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "ERROR: Could not read Netlist module\n");
            return status;
        }
        module = fromDevice.data();
    }
    auto word = [&](uint32_t Number) { return static_cast<uint16_t>(module[2 * Number] | module[2 * Number + 1] << 8); };
    auto dword = [&](uint32_t Number) { return word(Number) | uint32_t{word(Number + 1)} << 16; };
    const uint32_t nodes = size >= 8 ? word(3) & 0x3FFu : 0;
    const uint32_t id = 2 * nodes + 6;
    if (size < 8 || 2 * (2 * nodes + 53) > size) {
        KelDebugPrint(MASK_RESULT, "ERROR: Failed to determine start of Netlist ID Block\n");
        return KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE;
    }
    std::snprintf(Text, 64, "%X.%X.%X-%X.%X.%X.%X", dword(id + 2), dword(id + 4), word(id + 7), word(id + 6),
                  dword(id + 8), word(id + 47), dword(id + 24));
    return KEL_SUCCESS;
}

// ====================================================================== update preparation

namespace {

// The uniform flow: the package data, then the selected component tables in order.
KEL_STATUS PassPackage(KEL_ADAPTER_HANDLE Handle, KEL_UPDATE_PACKAGE* Package, uint32_t PackageSize, uint32_t Flags)
{
    tolva_hw& hw = _KelTolvaGetInterface(Handle)->Hardware;
    if (Package == nullptr || PackageSize < sizeof(KEL_UPDATE_PACKAGE)) {
        KelDebugPrint(MASK_RESULT, "Buffer is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Package->PackageData == nullptr) {
        KelDebugPrint(MASK_RESULT, "Buffer PackageData is NULL.\n");
        return KEL_INVALID_PARAMETER;
    }
    uint32_t selected = 0;
    for (uint32_t entry = 0; entry < KEL_UPDATE_COMPONENTS; entry++) {
        const KEL_UPDATE_COMPONENT& component = Package->Components[entry];
        if (component.Present == 0) {
            continue;
        }
        if (component.Table == nullptr || component.Size == 0) {
            KelDebugPrint(MASK_RESULT, "Buffer is NULL or empty for 0x070B module: %d.\n", entry);
            return KEL_INVALID_PARAMETER;
        }
        selected++;
    }
    if (selected == 0) {
        KelDebugPrint(MASK_RESULT, "No modules for update, while there should be.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (tolva_nvm_set_pkg_data(&hw, false, Package->PackageData, Package->PackageDataSize) != TOLVA_SUCCESS) {
        KelDebugPrint(MASK_RESULT, "Command 0x070A failed!\n");
        return KEL_STATUS_TOLVA_ACI_FAILED;
    }
    // Transfer flags: 1 the first of several, 2 a middle one, 4 the last, 5 the only one.
    const bool allowed[KEL_UPDATE_COMPONENTS] = {(Flags & UPDATE_NO_OROM) == 0, (Flags & UPDATE_NO_NETLIST) == 0, true};
    const uint32_t total = selected;
    uint32_t remaining = selected;
    bool first = true;
    for (uint32_t entry = 0; entry < KEL_UPDATE_COMPONENTS && remaining > 0; entry++) {
        KEL_UPDATE_COMPONENT& component = Package->Components[entry];
        if (component.Present == 0) {
            continue;
        }
        if (!allowed[entry]) {
            remaining--;
            continue;
        }
        const uint8_t transfer = first ? (total == 1 ? 5 : 1) : (remaining == 1 ? 4 : 2);
        first = false;
        KEL_UPDATE_RESPONSE& response = Package->Responses[entry];
        if (tolva_nvm_pass_component_tbl(&hw, component.Table, component.Size, transfer, &response.Response,
                                         &response.Code) != TOLVA_SUCCESS) {
            KelDebugPrint(MASK_RESULT, "Command 0x070B failed!\n");
            return KEL_STATUS_TOLVA_ACI_FAILED;
        }
        remaining--;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelPesvoPrepareUpdate(KEL_ADAPTER_HANDLE Handle, KEL_UPDATE_PACKAGE* Package, uint32_t PackageSize,
                                  const uint8_t* Image, uint32_t ImageSize, bool CheckImage, uint32_t Flags)
{
    KelDebugPrint(MASK_ENTRY, "Entering %s.\n", __func__);
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t mode = _KelPesvoGetFlashMode(Handle);
    if (mode == PESVO_NVM_MODE_BLANK_CONTROLLER || mode == PESVO_NVM_MODE_BLANK_BIT_BANG) {
        KelDebugPrint(MASK_RESULT, "Blank mode detected - skipping preupdate image checks.\n");
        return KEL_SUCCESS;
    }
    if (CheckImage) {
        if (ImageSize < IMAGE_MIN_BYTES || ImageSize > IMAGE_MAX_BYTES) {
            KelDebugPrint(MASK_RESULT, "Incorrect image size.\n");
            return KEL_STATUS_FLASH_IMAGE_BAD;
        }
        if ((Flags & UPDATE_SKIP_IMAGE_CHECK) == 0) {
            const uint32_t validation =
                (Flags & UPDATE_NO_OROM) != 0 ? PESVO_VALIDATE_ALL & ~PESVO_VALIDATE_OROM : PESVO_VALIDATE_ALL;
            const KEL_STATUS status = KelValidateImageForUpdate(Handle, validation, Image, ImageSize);
            if (status == KEL_STATUS_TOLVA_NETLIST_SIGN_UNKNOWN) {
                KelDebugPrint(MASK_RESULT, "Cannot determine whether Netlist is signed\n");
            } else if (status != KEL_SUCCESS) {
                KelDebugPrint(MASK_RESULT, "Image check has failed.\n");
                return status;
            }
        }
    }
    KEL_STATUS status = _KelPesvoCheckAndPerformRollback(Handle, Flags);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const PESVO_FLASH_HOLD flash(Handle, true);
    if (flash.Status() != KEL_SUCCESS) {
        return flash.Status();
    }
    if ((Flags & UPDATE_UNIFORM_FLOW) == 0) {
        KelDebugPrint(MASK_RESULT, "Flags indicated that uniform flow (pDCR153) should not be called.\n");
        return KEL_SUCCESS;
    }
    if (context->Hardware.aci.dev_caps.common.nvm_unified_update == 0) {
        KelDebugPrint(MASK_RESULT, "Device caps indicated that uniform flow (pDCR153) should not be called.\n");
        return KEL_SUCCESS;
    }
    return PassPackage(Handle, Package, PackageSize, Flags);
}
