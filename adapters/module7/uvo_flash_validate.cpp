// Module 7's checks of an image against the device before an update: each signed module
// must carry this device's LAD module ID, size, device ID and signing key (its CSS header,
// by MAC type) and a security revision no lower than the one the device accepts; the
// netlist, which may be unsigned, has rules of its own. Each check gives back only the
// Tools queue and flash ownership it took.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module7/uvo_flash.h"
#include "adapters/module7/uvo_fw_services.h"
#include "adapters/module7/uvo_slots.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"

namespace {

constexpr uint32_t MASK_FLASH = KEL_DEBUG_FLASH_ACCESS;

constexpr KEL_STATUS STATUS_UPDATE_FAILED = 0xC86A2FFF;
constexpr KEL_STATUS STATUS_LOWER_SREV = 0xC86A205A;
constexpr KEL_STATUS STATUS_UNSIGNED = 0xC86A205F;
constexpr KEL_STATUS STATUS_NETLIST_SIGN_UNKNOWN = 0x886A2060;

// Validation flags.
constexpr uint32_t CHECK_SREV = 0x01;
constexpr uint32_t CHECK_LAD_ID = 0x04;
constexpr uint32_t CHECK_SIZE = 0x08;
constexpr uint32_t CHECK_DEVICE_ID = 0x10;
constexpr uint32_t CHECK_KEY = 0x20;
constexpr uint32_t CHECK_OROM = 0x40;

constexpr uint32_t CSS_SIZE_AT = 24;
constexpr uint32_t CSS_SREV_AT = 40;
constexpr uint32_t CSS_LAD_AT = 60;
constexpr uint32_t CSS_KEY_AT = 128;
constexpr uint32_t LIBRARY_MODULES = 28;

// The CSS header of a MAC type: key bytes, the device ID's offset and the header's size.
struct CssLayout {
    uint32_t KeyBytes;
    uint32_t DeviceIdAt;
    uint32_t HeaderBytes;
};
struct CssRow {
    uint32_t MacType;
    CssLayout Layout;
};
constexpr std::array<CssRow, 2> CssRows = {{
    {UVO_MAC_GEN6, {2 * 194, 900, 2 * 458}},
    {UVO_MAC_SARTOK, {2 * 578, 1668, 2 * 842}},
}};
constexpr CssLayout CssOther = {2 * 130, 644, 2 * 330};

CssLayout LayoutOf(KEL_ADAPTER_HANDLE Handle)
{
    const uvo_module_context* context = _KelUvoGetContext(Handle);
    for (const CssRow& row : CssRows) {
        if (context != nullptr && context->hw.mac_type == row.MacType) {
            return row.Layout;
        }
    }
    return CssOther;
}

// Where a module's CSS header starts: its first byte for the NVM module, else its last
// header's worth of bytes.
uint32_t CssStart(uint32_t Module, uint32_t ModuleSize, const CssLayout& Layout)
{
    return Module == UVO_LIB_MODULE_NVM || ModuleSize < Layout.HeaderBytes ? 0 : ModuleSize - Layout.HeaderBytes;
}

// The data given must be the whole module: as long as the module in the flash.
KEL_STATUS CheckModuleSize(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Size, uint32_t* ModuleSize)
{
    const KEL_STATUS status = KelGetFlashModuleSize(Handle, Module, ModuleSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (Size != *ModuleSize) {
        KelDebugPrint(MASK_FLASH, "Incorrect buffer size\n");
        return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
    }
    return KEL_SUCCESS;
}

uint32_t Le32(const uint8_t* Bytes)
{
    return uint32_t{Bytes[0]} | uint32_t{Bytes[1]} << 8 | uint32_t{Bytes[2]} << 16 | uint32_t{Bytes[3]} << 24;
}

// A u32 of the module now in the flash, at a CSS offset.
KEL_STATUS FlashU32(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t At, uint32_t* Value)
{
    std::array<uint8_t, 4> bytes{};
    const KEL_STATUS status = KelReadFlashModule(Handle, Module, At, bytes.data(), 4);
    *Value = Le32(bytes.data());
    return status;
}

// The frame of one check: write ownership unless held, then the Tools queue; what was
// taken goes back when the check ends.
class CheckFrame {
public:
    explicit CheckFrame(KEL_ADAPTER_HANDLE Handle) : Frame_(Handle) {}
    KEL_STATUS Open(const char* ToolsQueueFailure)
    {
        KEL_STATUS status = Frame_.TakeOwnership(true);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to acquire flash ownership\n");
            return status;
        }
        status = Frame_.TakeToolsQueue();
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "%s", ToolsQueueFailure);
        }
        return status;
    }
    ~CheckFrame() { KelDebugPrint(MASK_FLASH, "Releasing Tools Q\n"); }

private:
    UvoNvmFrame Frame_;
};

// The device's minimum-revision record of a module: its valid (or, for the netlist,
// opted-in) flag and its minimum.
struct MinimumRecord {
    bool Flag = false;
    uint32_t Minimum = 0;
};
KEL_STATUS ReadMinimumRecord(KEL_ADAPTER_HANDLE Handle, uint32_t Module, MinimumRecord* Record)
{
    uint16_t words = 0;
    KEL_STATUS status = _KelUvoGetTlvMinSecRev(Handle, Module, &words, nullptr);
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::vector<uint16_t> data(words);
    status = _KelUvoGetTlvMinSecRev(Handle, Module, &words, data.data());
    if (status != KEL_SUCCESS) {
        return status;
    }
    std::vector<uint8_t> bytes(data.size() * 2 + 8, 0);
    for (size_t index = 0; index < data.size(); index++) {
        bytes[2 * index] = static_cast<uint8_t>(data[index]);
        bytes[2 * index + 1] = static_cast<uint8_t>(data[index] >> 8);
    }
    // The option ROM's flag is bit 1 of the first word, its minimum at byte 6; the NVM's
    // and the netlist's are bit 0 and byte 2.
    const bool orom = Module == UVO_LIB_MODULE_OROM;
    Record->Flag = (bytes[0] & (orom ? 0x2 : 0x1)) != 0;
    Record->Minimum = Le32(bytes.data() + (orom ? 6 : 2));
    return KEL_SUCCESS;
}

void LogManageabilityErrors(KEL_ADAPTER_HANDLE Handle)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    uint64_t first = 0;
    uint64_t last = 0;
    if (context == nullptr || uvo_aq_get_mgblty_error_code_resp(&context->hw, 0, &first, &last) != UVO_SUCCESS) {
        return;
    }
    // Each record: flags, the command code (16 bits) and the response code.
    const auto log = [](const char* Format, uint64_t Record) {
        KelDebugPrint(MASK_FLASH, Format, static_cast<int>(Record & 0xFF), static_cast<int>((Record >> 8) & 0xFFFF),
                      static_cast<int>((Record >> 24) & 0xFF));
    };
    KelDebugPrint(MASK_FLASH, "Downgrade not permitted. Reponse from AQ 0xFF12:\n");
    log("First Error Code - Flags: %d, Command Code: %d, Response code: %d\n", first);
    log("Last Error Code - Flags: %d, Command Code: %d, Response code: %d\n", last);
}

// The netlist's rules: signed or not, opted in or not, by the device's record.
KEL_STATUS CheckNetlist(KEL_ADAPTER_HANDLE Handle, const uint8_t* Data, uint32_t Size, uint32_t ImageSrev,
                        uint32_t CssAt, bool RecordRead, const MinimumRecord& Record)
{
    uint8_t disabled = 0;
    if (_KelUvoIsSecurityCheckDisabled(Handle, &disabled) != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Cannot determine security check enablement\n");
        return STATUS_UPDATE_FAILED;
    }
    uint8_t imageSigned = 0;
    KEL_STATUS status = _KelUvoCheckNetlistCss(Handle, Data, Size, &imageSigned);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, "ERROR: Failed to verify whether Netlist is signed\n");
        return status;
    }
    const bool recovery = _KelUvoIsInRecoveryMode(Handle);
    const auto currentSigned = [&](uint8_t* Signed) {
        const KEL_STATUS read = _KelUvoCheckNetlistCss(Handle, nullptr, 0, Signed);
        if (read != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to verify whether current Netlist is signed\n");
        }
        return read;
    };
    const bool optedIn = RecordRead && _KelUvoIsOptInSupported(Handle) && Record.Flag;
    if (!RecordRead && imageSigned == 0 && recovery) {
        uint8_t signedNow = 0;
        if ((status = currentSigned(&signedNow)) != KEL_SUCCESS) {
            return status;
        }
        if (signedNow != 0) {
            KelDebugPrint(MASK_FLASH, "ERROR: Recovery mode, PFA cannot be parsed, trying to program unsigned netlist "
                                      "while current one is signed\n");
            return STATUS_UNSIGNED;
        }
        return KEL_SUCCESS;
    }
    if (imageSigned == 0) {
        if (optedIn) {
            KelDebugPrint(MASK_FLASH, "ERROR: Reject update, opted but unsigned\n");
            return STATUS_UNSIGNED;
        }
        return KEL_SUCCESS;
    }
    if (!optedIn) {
        if (!recovery) {
            KelDebugPrint(MASK_FLASH, "Accept updated. Normal mode, signed Netlist, not opted in\n");
        }
        return KEL_SUCCESS;
    }
    if (disabled != 0) {
        KelDebugPrint(MASK_FLASH, "Accept updated. Both modes, signed Netlist, security version check disabled\n");
        return KEL_SUCCESS;
    }
    uint8_t signedNow = 0;
    if ((status = currentSigned(&signedNow)) != KEL_SUCCESS) {
        return status;
    }
    uint32_t reference = Record.Minimum;
    if (signedNow != 0) {
        uint32_t flashSrev = 0;
        status = FlashU32(Handle, UVO_LIB_MODULE_NETLIST, CssAt + CSS_SREV_AT, &flashSrev);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read module %d Security Revision\n", status,
                          UVO_LIB_MODULE_NETLIST);
            return status;
        }
        reference = std::min(reference, flashSrev);
    } else {
        uint32_t factory = 0;
        if (_KelUvoGetFactoryNetlistMinSecRev(Handle, &factory) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Failed to get min srev from factory settings, SREV is skipped\n");
            return KEL_SUCCESS;
        }
        reference = std::min(reference, factory);
    }
    if (ImageSrev < reference) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Module %d has Security Revision lower than one on device\n",
                      STATUS_LOWER_SREV, UVO_LIB_MODULE_NETLIST);
        return STATUS_LOWER_SREV;
    }
    return KEL_SUCCESS;
}

// Modules other than the netlist: the image's revision against the record's minimum (when
// valid) or the revision of the module in the flash.
KEL_STATUS CheckSignedModule(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t ImageSrev, uint32_t CssAt,
                             const MinimumRecord& Record)
{
    uint32_t reference = Record.Minimum;
    if (Record.Flag) {
        KelDebugPrint(MASK_FLASH, "Image Security Revision will be compared with MinSecRev as it's valid\n");
    } else {
        KelDebugPrint(MASK_FLASH, "Image Security Revision will be compared with Security Revision from CSS header\n");
        const KEL_STATUS status = FlashU32(Handle, Module, CssAt + CSS_SREV_AT, &reference);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Could not read module %d Security Revision\n", status, Module);
            return status;
        }
    }
    if (ImageSrev >= reference) {
        return KEL_SUCCESS;
    }
    uint8_t disabled = 0;
    if (!_KelUvoIsInRecoveryMode(Handle) && _KelUvoIsSecurityCheckDisabled(Handle, &disabled) == KEL_SUCCESS &&
        disabled != 0) {
        KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Module %d has Security Revision lower than on device\n", 0, Module);
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_FLASH, "Image Security Revision - %d is lower than Security Revision on device - %d\n",
                  static_cast<int>(ImageSrev), static_cast<int>(reference));
    return STATUS_LOWER_SREV;
}

// One field of the image's CSS header against the same field of the module in the flash.
struct Field {
    uint32_t Flag;
    uint32_t At;     // from the CSS start
    uint32_t Bytes;
    const char* Name;       // "... beyond the buffer size"
    const char* ReadError;  // "Could not read ... for module %d"
    const char* Mismatch;   // "... for module %d do not match"
};

KEL_STATUS CompareField(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data, uint32_t Size,
                        uint32_t CssAt, const Field& F)
{
    if (uint64_t{CssAt} + F.At + F.Bytes > Size) {
        KelDebugPrint(MASK_FLASH, "ERROR: Searching for %s beyond the buffer size\n", F.Name);
        return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
    }
    std::vector<uint8_t> flash(F.Bytes);
    const KEL_STATUS status = KelReadFlashModule(Handle, Module, CssAt + F.At, flash.data(), F.Bytes);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MASK_FLASH, F.ReadError, status, Module);
        return status;
    }
    if (!std::equal(flash.begin(), flash.end(), Data + CssAt + F.At)) {
        KelDebugPrint(MASK_FLASH, F.Mismatch, KEL_STATUS_UVO_FLASH_IMAGE_BAD, Module);
        return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS _KelUvoIsSecurityCheckDisabled(KEL_ADAPTER_HANDLE Handle, uint8_t* Disabled)
{
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (context == nullptr || Disabled == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    UvoNvmFrame frame(Handle);
    KEL_STATUS status = frame.TakeToolsQueue();
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!_KelUvoIsInRecoveryMode(Handle)) {
        status = _KelUvoRefreshCapabilities(Handle);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "Cannot discover device capabilities\n");
            return status;
        }
    }
    const bool disabled = context->hw.dev_caps.common_cap.sec_rev_disabled != 0;
    KelDebugPrint(MASK_FLASH, disabled ? "Security check disabled\n" : "Security check enabled\n");
    *Disabled = disabled ? 1 : 0;
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoCheckSecurityRevision(KEL_ADAPTER_HANDLE Handle, uint32_t Module, const uint8_t* Data,
                                        uint32_t Size)
{
    if (!_KelUvoIsFlashModuleSupported(Handle, Module) || Data == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const bool netlist = Module == UVO_LIB_MODULE_NETLIST;
    if (!netlist && !_KelUvoIsFlashModuleSigned(Handle, Module)) {
        return KEL_INVALID_PARAMETER;
    }
    CheckFrame frame(Handle);
    KEL_STATUS status = frame.Open("ERROR: Could not acquire Tools Q\n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t moduleSize = 0;
    status = CheckModuleSize(Handle, Module, Size, &moduleSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    // The revision lies where module validation finds it: by the CSS layout of the MAC type.
    const uint32_t cssAt = CssStart(Module, moduleSize, LayoutOf(Handle));
    if (!netlist && !_KelUvoIsOptInSupported(Handle)) {
        KelDebugPrint(MASK_FLASH, "OPT-IN is not supported\n");
        return STATUS_UPDATE_FAILED;
    }
    MinimumRecord record;
    const bool recordRead = ReadMinimumRecord(Handle, Module, &record) == KEL_SUCCESS;
    if (!recordRead && !netlist) {
        KelDebugPrint(MASK_FLASH, "ERROR: Could not get min sec rev from PFA\n");
        return STATUS_UPDATE_FAILED;
    }
    if (uint64_t{cssAt} + CSS_SREV_AT + 4 > Size) {
        KelDebugPrint(MASK_FLASH, "ERROR: Searching for Security Revision beyond the buffer size\n");
        return KEL_STATUS_UVO_FLASH_IMAGE_BAD;
    }
    const uint32_t imageSrev = Le32(Data + cssAt + CSS_SREV_AT);
    status = netlist ? CheckNetlist(Handle, Data, Size, imageSrev, cssAt, recordRead, record)
                     : CheckSignedModule(Handle, Module, imageSrev, cssAt, record);
    if (status == STATUS_LOWER_SREV) {
        LogManageabilityErrors(Handle);
    }
    return status;
}

KEL_STATUS _KelUvoValidateModuleForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Flags,
                                          const uint8_t* Data, uint32_t Size)
{
    if (!_KelUvoIsFlashModuleSupported(Handle, Module) || Data == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const bool netlist = Module == UVO_LIB_MODULE_NETLIST;
    if (netlist && _KelUvoIsInRecoveryMode(Handle)) {
        KelDebugPrint(MASK_FLASH, "Skip security checks for Netlist as FW is in recovery mode.\n");
        return KEL_SUCCESS;
    }
    CheckFrame frame(Handle);
    KEL_STATUS status = frame.Open("ERROR: Could not acquire Tools Q \n");
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!_KelUvoIsInRecoveryMode(Handle)) {
        status = _KelUvoRefreshCapabilities(Handle);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    uvo_module_context* context = _KelUvoGetContext(Handle);
    if (netlist && context->hw.dev_caps.common_cap.netlist_auth == 0) {
        KelDebugPrint(MASK_FLASH, "Skip security checks for Netlist as Netlist authentication is not supported\n");
        return KEL_SUCCESS;
    }
    uint32_t moduleSize = 0;
    status = CheckModuleSize(Handle, Module, Size, &moduleSize);
    if (status != KEL_SUCCESS) {
        return status;
    }
    const CssLayout layout = LayoutOf(Handle);
    const uint32_t cssAt = CssStart(Module, moduleSize, layout);
    KelDebugPrint(MASK_FLASH, "Calculated CSS header offset %X\n", cssAt);
    KelDebugPrint(MASK_FLASH, "Calculated RSA key size %X\n", layout.KeyBytes);
    KelDebugPrint(MASK_FLASH, "Calculated device ID offset %X\n", layout.DeviceIdAt);
    if ((Flags & CHECK_SREV) != 0) {
        status = _KelUvoCheckSecurityRevision(Handle, Module, Data, Size);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Security check failed\n", status);
            return status;
        }
    }
    if (netlist) {
        uint8_t imageSigned = 0;
        uint8_t currentSigned = 0;
        if (_KelUvoCheckNetlistCss(Handle, Data, Size, &imageSigned) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to verify whether Netlist from image is signed\n");
            return STATUS_NETLIST_SIGN_UNKNOWN;
        }
        if (_KelUvoCheckNetlistCss(Handle, nullptr, 0, &currentSigned) != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR: Failed to verify whether current Netlist on the device is signed\n");
            return STATUS_NETLIST_SIGN_UNKNOWN;
        }
        if (imageSigned == 0 || currentSigned == 0) {
            return KEL_SUCCESS;
        }
    }
    const std::array<Field, 4> fields = {{
        {CHECK_LAD_ID, CSS_LAD_AT, 4, "LAD ModuleID", "ERROR 0x%X: Could not read LAD ModuleID for module %d\n",
         "ERROR 0x%X: LAD ModuleID for module %d do not match\n"},
        {CHECK_SIZE, CSS_SIZE_AT, 4, "Module Size", "ERROR 0x%X: Could not read Module Size for module %d\n",
         "ERROR 0x%X: Module Size for module %d do not match\n"},
        {CHECK_DEVICE_ID, layout.DeviceIdAt, 2, "Device ID", "ERROR 0x%X: Could not read DeviceID for module %d\n",
         "ERROR 0x%X: Device ID for module %d do not match\n"},
        {CHECK_KEY, CSS_KEY_AT, layout.KeyBytes, "Signing Key", "ERROR 0x%X: Could not read module %d RSA Public Key\n",
         "ERROR 0x%X: RSA Public Key for module %d do not match\n"},
    }};
    for (const Field& field : fields) {
        if ((Flags & field.Flag) != 0 && (status = CompareField(Handle, Module, Data, Size, cssAt, field)) != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelUvoValidateImageForUpdate(KEL_ADAPTER_HANDLE Handle, uint32_t Flags, const uint8_t* Image,
                                         uint32_t Size)
{
    if (Image == nullptr || Size == 0) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t module = 0; module < LIBRARY_MODULES; module++) {
        if (!_KelUvoIsFlashModuleSupported(Handle, module) || (module == UVO_LIB_MODULE_OROM && (Flags & CHECK_OROM) == 0)) {
            continue;
        }
        const bool netlist = module == UVO_LIB_MODULE_NETLIST;
        if (!netlist && !_KelUvoIsFlashModuleSigned(Handle, module)) {
            continue;
        }
        void* data = nullptr;
        uint32_t length = 0;
        KEL_STATUS status =
            KelGetModuleFromComboImage(Handle, module, const_cast<uint8_t*>(Image), Size, &data, &length);
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Cannot get module %d from image\n", status, module);
            return status;
        }
        status = _KelUvoValidateModuleForUpdate(Handle, module, Flags, static_cast<const uint8_t*>(data), length);
        if (status == STATUS_NETLIST_SIGN_UNKNOWN) {
            if (netlist) {
                KelDebugPrint(MASK_FLASH, "Cannot determine whether Netlist is signed\n");
            }
            return status;
        }
        if (status != KEL_SUCCESS) {
            KelDebugPrint(MASK_FLASH, "ERROR 0x%X: Module %x cannot be updated\n", status, module);
            return status;
        }
    }
    return KEL_SUCCESS;
}
