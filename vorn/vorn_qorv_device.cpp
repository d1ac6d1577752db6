// The module-5 back end: the link modes of the NVM's metadata and the current one of the
// feature configuration, read word by word through the adapter library; a change written
// as the link-mode feature element under flash ownership and committed with the Shadow
// RAM checksum; the base-driver, recovery and firmware-version checks; the per-port texts.
#include "vorn/vorn_qorv_device.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/strings.h"
#include "vorn/vorn_cmdline.h"
#include "vorn/vorn_hw_i.h"
#include "vorn/vorn_log.h"
#include "vorn/vorn_print.h"
#include "vorn/vorn_stop.h"
#include "zut/src/zutcmdline.h"
#include "zut/src/zutos_i.h"

namespace {

constexpr std::array<VORN_QORV_MINIMUM_DRIVER, 2> MinimumDriverVersions = {{
    {0x50001, "1.3.21"},
    {0, nullptr},
}};

// A current ID that the metadata does not list stands for the listed one it pairs with.
struct VORN_QORV_ALIAS {
    uint16_t Id;
    uint16_t Alias;
};
constexpr std::array<VORN_QORV_ALIAS, 4> LinkModeAliases = {{
    {0x6403, 0x0103},
    {0x0103, 0x6403},
    {0xF401, 0x0501},
    {0x0501, 0xF401},
}};

constexpr const char* NOT_AVAILABLE = "N/A";
constexpr const char* INVALID_LINK_MODE = "Invalid";
constexpr const char* CONNECTOR = "QSFP";
constexpr const char* NO_QUADS = "-";
constexpr uint8_t UNSUPPORTED_40G_REVISION = 1;

// Structure versions: up to this one no layout at all, below the next one an old layout.
constexpr uint16_t STRUCTURE_VERSION_INVALID_LAST = 0x0FFF;
constexpr uint16_t STRUCTURE_VERSION_SUPPORTED_FIRST = 0x3000;

// Pointer words: below 0x8000 (and 0xFFFF) word offsets, else 2048-word units.
constexpr uint32_t POINTER_IN_UNITS = 0x8000;
constexpr uint32_t POINTER_UNSET = 0xFFFF;
constexpr uint32_t POINTER_UNIT_WORDS = 2048;
constexpr uint32_t POINTER_BITS = 0x7FFF;

// Metadata words from the metadata pointer M, entry sizes and fields.
constexpr uint32_t MD_SUPER_FEATURE_OFFSET = 1;
constexpr uint32_t MD_IMMEDIATE_FIELDS_OFFSET = 2;
constexpr uint32_t MD_NUMBER_OF_FEATURES = 4;
constexpr uint32_t SUPER_FEATURE_ENTRY_WORDS = 6;
constexpr uint32_t SUPER_FEATURE_OPTION_COUNT = 3;
constexpr uint32_t SUPER_FEATURE_OPTIONS_OFFSET = 5;
constexpr uint32_t OPTION_ENTRY_WORDS = 3;
constexpr uint32_t OPTION_NAME_OFFSET = 1;

// Far above what an NVM holds, so that a broken or hostile count cannot run the parse for
// hours: the options of the link-mode super feature, and a name's length in words (a name
// must fit the device record's description).
constexpr uint16_t MAX_LINK_MODES = 64;
constexpr uint16_t MAX_LINK_MODE_NAME_WORDS = sizeof(VORN_DEVICE::Description) / 2;

// A checksum update that fails is followed by this many writes of the library's own sum.
constexpr uint32_t CHECKSUM_REPAIR_ATTEMPTS = 3;

constexpr uint32_t FIRMWARE_VERSION_SIZE = 64;
constexpr uint32_t BASE_DRIVER_VERSION_SIZE = 32;
constexpr uint32_t LINK_MODE_CHANGE_WAIT_MS = 100;

const VORN_QORV_DEVICE_DATA& _VornQorv(const VORN_DEVICE* Device) { return Device->Family.Qorv; }

uint32_t _VornQorvPortCount(const VORN_DEVICE* Device) { return VornListGetSize(&Device->Ports); }

// A stop signal ends a read of the NVM, unless the read is part of a change already begun.
bool _VornQorvStopAsked() { return VornIsStopRequested() && !VornIsChangeBegun(); }

// The word offset a pointer word names.
uint32_t _VornQorvPointerWords(uint32_t Value)
{
    return Value < POINTER_IN_UNITS || Value == POINTER_UNSET ? Value : (Value - POINTER_IN_UNITS) * POINTER_UNIT_WORDS;
}

bool _VornQorvIsPointerValid(uint64_t Pointer, uint32_t FlashWords)
{
    return Pointer != 0 && Pointer < FlashWords && (Pointer > 0xFFFF || (Pointer & POINTER_BITS) != POINTER_BITS);
}

// Reads the NVM words of one parse: a read failure is traced and answers 3, a layout check
// that fails is traced with its text and answers 4.
struct VORN_QORV_NVM_READER {
    KEL_ADAPTER_HANDLE Handle;
    uint32_t FlashWords;

    VORN_STATUS Read(uint64_t Word, uint16_t* Value) const
    {
        const VORN_STATUS status = Word <= UINT32_MAX ? _VornQorvReadNvmWord(Handle, static_cast<uint32_t>(Word), Value)
                                                      : VORN_STATUS_ADAPTER_ACCESS;
        if (status != VORN_SUCCESS) {
            VORN_TRACE_STATUS("_VornQorvReadNvmWord status", status);
        }
        return status;
    }
    static VORN_STATUS Check(bool Holds, const char* Text)
    {
        if (Holds) {
            return VORN_SUCCESS;
        }
        VORN_TRACE_STATUS(Text, VORN_STATUS_INVALID_IMAGE);
        return VORN_STATUS_INVALID_IMAGE;
    }
    VORN_STATUS CheckPointer(uint64_t Pointer, const char* Text) const
    {
        return Check(_VornQorvIsPointerValid(Pointer, FlashWords), Text);
    }
    // A pointer word read and resolved; an invalid one is also logged with its value.
    VORN_STATUS ReadPointer(uint32_t Word, const char* Text, uint32_t* Pointer) const
    {
        uint16_t value = 0;
        const VORN_STATUS status = Read(Word, &value);
        if (status != VORN_SUCCESS) {
            return status;
        }
        *Pointer = _VornQorvPointerWords(value);
        if (!_VornQorvIsPointerValid(*Pointer, FlashWords)) {
            VornLogMessage(VORN_LOG_ERROR, "Invalid NVM pointer: %04x\n", value);
        }
        return CheckPointer(*Pointer, Text);
    }
};

// The reader of the device's adapter, with the flash size: 0 or 3.
VORN_STATUS _VornQorvOpenNvm(const VORN_DEVICE* Device, VORN_QORV_NVM_READER* Reader)
{
    Reader->Handle = _VornGetAdapterHandle(Device);
    if (Reader->Handle == nullptr) {
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    uint32_t flashBytes = 0;
    const KEL_STATUS status = KelGetFlashSize(Reader->Handle, &flashBytes);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelGetFlashSize status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    Reader->FlashWords = flashBytes / 2;
    return VORN_SUCCESS;
}

// The link mode whose ID is the given one, or null.
const VORN_QORV_LINK_MODE* _VornQorvFindLinkMode(const VORN_DEVICE* Device, uint16_t Id)
{
    const VORN_QORV_DEVICE_DATA& qorv = _VornQorv(Device);
    for (const VORN_QORV_LINK_MODE& mode : std::span(qorv.LinkModes, qorv.LinkModes != nullptr ? qorv.LinkModeCount : 0)) {
        if (mode.Id == Id) {
            return &mode;
        }
    }
    return nullptr;
}

std::span<const VORN_QORV_LINK_MODE> _VornQorvLinkModes(const VORN_DEVICE* Device)
{
    const VORN_QORV_DEVICE_DATA& qorv = _VornQorv(Device);
    return {qorv.LinkModes, qorv.LinkModes != nullptr ? qorv.LinkModeCount : 0u};
}

// The listed mode the current ID names, directly or through its alias, when the device
// offers it; null otherwise. Rows are matched by this mode, not by name: two modes of
// one name are two rows.
const VORN_QORV_LINK_MODE* _VornQorvFindCurrentLinkMode(VORN_DEVICE* Device)
{
    const uint16_t current = _VornQorv(Device).CurrentLinkModeId;
    const VORN_QORV_LINK_MODE* mode = _VornQorvFindLinkMode(Device, current);
    for (size_t alias = 0; mode == nullptr && alias < LinkModeAliases.size(); alias++) {
        if (LinkModeAliases[alias].Id == current) {
            mode = _VornQorvFindLinkMode(Device, LinkModeAliases[alias].Alias);
        }
    }
    if (mode == nullptr || _VornQorvIsOptionSupported(Device, mode->Name) == VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED) {
        return nullptr;
    }
    return mode;
}

// Step 6 of the metadata parse: the 0xFFF1 entry's option count and options offset.
VORN_STATUS _VornQorvFindLinkModeSuperFeature(const VORN_QORV_NVM_READER& Nvm, uint64_t SuperFeatures,
                                              uint16_t Count, uint16_t* OptionCount, uint16_t* OptionsOffset)
{
    for (uint32_t entry = 0; entry < Count; entry++) {
        if (_VornQorvStopAsked()) {
            return VORN_STATUS_INTERRUPTED;
        }
        const uint64_t at = SuperFeatures + 1 + uint64_t{entry} * SUPER_FEATURE_ENTRY_WORDS;
        uint16_t id = 0;
        VORN_STATUS status = Nvm.Read(at, &id);
        if (status != VORN_SUCCESS) {
            return status;
        }
        if (id != VORN_QORV_LINK_MODE_FEATURE) {
            continue;
        }
        status = Nvm.Read(at + SUPER_FEATURE_OPTION_COUNT, OptionCount);
        if (status == VORN_SUCCESS) {
            status = Nvm.Read(at + SUPER_FEATURE_OPTIONS_OFFSET, OptionsOffset);
        }
        return status;
    }
    VORN_TRACE_STATUS("QsfpSuperFeatureEntryFound status", VORN_STATUS_INVALID_IMAGE);
    return VORN_STATUS_INVALID_IMAGE;
}

// Step 7 for one option at Option: its ID and its name, two characters a word, low byte first.
VORN_STATUS _VornQorvReadLinkMode(const VORN_QORV_NVM_READER& Nvm, uint64_t Metadata, uint64_t Option,
                                  VORN_QORV_LINK_MODE* Mode)
{
    uint16_t id = 0;
    uint16_t nameOffset = 0;
    VORN_STATUS status = Nvm.Read(Option, &id);
    if (status == VORN_SUCCESS) {
        status = Nvm.Read(Option + OPTION_NAME_OFFSET, &nameOffset);
    }
    if (status != VORN_SUCCESS) {
        return status;
    }
    const uint64_t name = Metadata + nameOffset;
    status = Nvm.CheckPointer(name, "MetadataPointer + SuperFeatureOption.DescriptionPtr invalid");
    if (status != VORN_SUCCESS) {
        return status;
    }
    uint16_t length = 0;
    status = Nvm.Read(name, &length);
    if (status != VORN_SUCCESS) {
        return status;
    }
    status = VORN_QORV_NVM_READER::Check((name + length) * 2 < uint64_t{Nvm.FlashWords} * 2,
                                         "DescriptionEndOffset invalid");
    if (status == VORN_SUCCESS) {
        status = VORN_QORV_NVM_READER::Check(length <= MAX_LINK_MODE_NAME_WORDS, "DescriptionLength invalid");
    }
    if (status != VORN_SUCCESS) {
        return status;
    }
    const uint32_t size = 2u * length + 1;
    char* text = static_cast<char*>(KEL_ALLOCATE(size));
    if (text == nullptr) {
        return VORN_STATUS_NO_MEMORY;
    }
    for (uint32_t word = 0; word < length; word++) {
        uint16_t value = 0;
        status = Nvm.Read(name + 1 + word, &value);
        if (status != VORN_SUCCESS) {
            KEL_FREE(text);
            return status;
        }
        text[2 * word] = static_cast<char>(value & 0xFF);
        text[2 * word + 1] = static_cast<char>(value >> 8);
    }
    text[size - 1] = '\0';
    if (length != 0 && static_cast<uint8_t>(text[size - 2]) == 0xFF) {
        text[size - 2] = '\0';
    }
    // The name goes to the terminal: control bytes of the NVM do not.
    for (char* character = text; *character != '\0'; character++) {
        if (!ZutIsPrintableCharacter(*character)) {
            *character = '?';
        }
    }
    *Mode = {id, length, text};
    return VORN_SUCCESS;
}

// Whether a base-driver version is below the minimum, number by number from the first.
bool _VornQorvIsVersionLower(const uint32_t (&Version)[4], const uint32_t (&Minimum)[4])
{
    for (size_t index = 0; index < 4; index++) {
        if (Version[index] != Minimum[index]) {
            return Version[index] < Minimum[index];
        }
    }
    return false;
}

VORN_STATUS _VornQorvDriverTooOld(VORN_DEVICE* Device, const char* Text)
{
    VORN_TRACE_STATUS(Text, VORN_STATUS_BASE_DRIVER_TOO_OLD);
    Device->State = VORN_DEVICE_BASE_DRIVER_TOO_OLD;
    return VORN_STATUS_BASE_DRIVER_TOO_OLD;
}

// Writes the link-mode element selecting Id; the library takes and gives back the NVM.
KEL_STATUS _VornQorvWriteLinkModeElement(KEL_ADAPTER_HANDLE Handle, uint16_t Id)
{
    VORN_QORV_FEATURE_ELEMENT element{VORN_QORV_LINK_MODE_FEATURE, 0, Id};
    return KelWriteNvmFeatureConfig(Handle, &element, sizeof(element), 1);
}

}  // namespace

// ---- the operations table ----

void _VornQorvInitializeWobFunctions(VORN_DEVICE* Device)
{
    Device->Functions = VORN_WOB_FUNCTIONS{};
    VORN_WOB_FUNCTIONS& functions = Device->Functions;
    functions.CheckDriverCapability = _VornQorvCheckBaseDriverCapability;
    functions.CheckFwRecoveryMode = _VornQorvCheckFwRecoveryMode;
    functions.GetOptions = _VornQorvGetLinkModes;
    functions.SetPortOption = _VornQorvSetPortOption;
    functions.PrintPortOptions = _VornQorvPrintPortOptions;
    functions.GetFirmwareVersion = _VornQorvGetFirmwareVersion;
    functions.GetConnectorType = _VornQorvGetConnectorType;
    functions.GetPortSpeed = _VornQorvGetPortSpeed;
    functions.GetQuads = _VornQorvGetQuads;
    functions.GetLanesPerPfCount = _VornQorvGetLanesPerPfCount;
}

void _VornQorvFreeLinkModes(VORN_DEVICE* Device)
{
    VORN_QORV_DEVICE_DATA& qorv = Device->Family.Qorv;
    if (qorv.LinkModes != nullptr) {
        for (VORN_QORV_LINK_MODE& mode : std::span(qorv.LinkModes, qorv.LinkModeCount)) {
            if (mode.Name != nullptr) {
                KEL_FREE(mode.Name);
            }
        }
        KEL_FREE(qorv.LinkModes);
    }
    qorv.LinkModes = nullptr;
    qorv.LinkModeCount = 0;
}

// ---- driver, recovery and firmware version ----

bool _VornQorvParseDriverVersion(const char* Text, uint32_t (&Numbers)[4])
{
    Numbers[0] = Numbers[1] = Numbers[2] = Numbers[3] = 0;
    return Text != nullptr &&
           KelScanFormattedString(Text, "%u.%u.%u.%u", &Numbers[0], &Numbers[1], &Numbers[2], &Numbers[3]) >= 1;
}

VORN_STATUS _VornQorvCheckBaseDriverCapability(VORN_DEVICE* Device)
{
    KEL_DEVICE_LOCATION location{};
    const VORN_STATUS status = VornGetPciLocation(Device, &location);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetPciLocation error", status);
        return status;
    }
    const uint64_t macType = KelModuleGetMacTypeFromPci(&location);
    const VORN_QORV_MINIMUM_DRIVER* row = MinimumDriverVersions.data();
    while (row->MacType != 0 && row->MacType != macType) {
        row++;
    }
    if (row->MacType == 0) {
        return VORN_SUCCESS;
    }
    uint32_t minimum[4];
    if (!_VornQorvParseDriverVersion(row->Version, minimum)) {
        return _VornQorvDriverTooOld(Device, "KelScanFormattedString error");
    }
    std::array<char, BASE_DRIVER_VERSION_SIZE> text{};
    bool known = false;
    const VORN_STATUS present = VornGetBaseDriverVersion(Device, location, text, &known);
    if (present != VORN_SUCCESS || !known || location.IsNative != 0) {
        return present;   // a native driver's functions carry what the tool needs
    }
    uint32_t version[4];
    if (!_VornQorvParseDriverVersion(text.data(), version)) {
        return _VornQorvDriverTooOld(Device, "KelScanFormattedString error");
    }
    if (_VornQorvIsVersionLower(version, minimum)) {
        return _VornQorvDriverTooOld(Device, "Base driver version is too old");
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornQorvCheckFwRecoveryMode(VORN_DEVICE* Device)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    uint32_t mode = 0;
    const KEL_STATUS status = KelGetFirmwareRecoveryMode(handle, &mode);
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelGetFirmwareRecoveryMode status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    return mode == 1 || mode == 2 || mode == 4 ? VORN_STATUS_RECOVERY_MODE : VORN_SUCCESS;
}

VORN_STATUS _VornQorvGetFirmwareVersion(VORN_DEVICE* Device)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    std::array<char, FIRMWARE_VERSION_SIZE> text{};
    const KEL_STATUS status = KelGetFirmwareVersion(handle, text.data());
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelGetFirmwareVersion status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    text.back() = '\0';
    VORN_VERSION& firmware = Device->FirmwareVersion;
    VORN_VERSION& api = Device->ApiVersion;
    const int numbers = KelScanFormattedString(text.data(), "FW:%hu.%hu API:%hu.%hu", &firmware.Major, &firmware.Minor,
                                               &api.Major, &api.Minor);
    if (numbers != 4) {
        VORN_TRACE_STATUS("KelScanFormattedString status", numbers);
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    KEL_DEVICE_LOCATION location{};
    VornGetPciLocation(Device, &location);
    VornLogMessage(VORN_LOG_ERROR, "[%02u:%03u:%03u:%02u] FW: %d.%d API: %d.%d.%d\n", location.Segment, location.Bus,
                   KelLocationDevice(location), KelLocationFunction(location), firmware.Major, firmware.Minor,
                   api.Major, api.Minor, api.Patch);
    return VORN_SUCCESS;
}

// ---- NVM words, metadata and feature configuration ----

VORN_STATUS _VornQorvReadNvmWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value)
{
    uint32_t eepromWords = 0;
    KEL_STATUS status = KelGetEepromSize(Handle, &eepromWords);
    if (status == KEL_SUCCESS) {
        status = Word < eepromWords ? KelReadEeprom16(Handle, Word, Value) : KelReadFlash16(Handle, 2 * Word, Value);
    }
    if (status != KEL_SUCCESS) {
        VORN_TRACE_STATUS("NVM word read status", static_cast<VORN_STATUS>(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornQorvParseMetadata(VORN_DEVICE* Device)
{
    _VornQorvFreeLinkModes(Device);
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Get flash size.\n");
    VORN_QORV_NVM_READER nvm{};
    VORN_STATUS status = _VornQorvOpenNvm(Device, &nvm);
    if (status != VORN_SUCCESS) {
        return status;
    }

    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Read NVM structure version.\n");
    uint16_t structure = 0;
    if ((status = nvm.Read(VORN_QORV_NVM_STRUCTURE_VERSION_WORD, &structure)) != VORN_SUCCESS) {
        return status;
    }
    if (structure <= STRUCTURE_VERSION_INVALID_LAST) {
        VornLogMessage(VORN_LOG_ERROR, "Invalid NVM structure version: %04x\n", structure);
        return VORN_QORV_NVM_READER::Check(false, "NvmStructureVersion invalid");
    }
    if (structure < STRUCTURE_VERSION_SUPPORTED_FIRST) {
        VORN_TRACE_STATUS("NvmStructureVersion not supported", VORN_STATUS_NVM_LAYOUT_TOO_OLD);
        return VORN_STATUS_NVM_LAYOUT_TOO_OLD;
    }

    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Read NVM pointers.\n");
    uint32_t features = 0;
    uint32_t metadata = 0;
    uint32_t immediate = 0;
    if ((status = nvm.ReadPointer(VORN_QORV_FEATURE_CONFIGURATION_POINTER_WORD, "FeatureConfigurationPointer invalid",
                                  &features)) != VORN_SUCCESS ||
        (status = nvm.ReadPointer(VORN_QORV_METADATA_POINTER_WORD, "MetadataPointer invalid", &metadata)) !=
            VORN_SUCCESS ||
        (status = nvm.ReadPointer(VORN_QORV_IMMEDIATE_FIELDS_POINTER_WORD, "ImmediateFieldsPointer invalid",
                                  &immediate)) != VORN_SUCCESS) {
        return status;
    }
    uint16_t featuresLength = 0;
    if ((status = nvm.Read(features, &featuresLength)) != VORN_SUCCESS ||
        (status = nvm.Check(featuresLength < nvm.FlashWords, "FeatureConfigurationLength invalid")) != VORN_SUCCESS) {
        return status;
    }

    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Read metadata header.\n");
    uint16_t superOffset = 0;
    uint16_t immediateOffset = 0;
    uint16_t featureCount = 0;
    if ((status = nvm.Read(metadata + MD_SUPER_FEATURE_OFFSET, &superOffset)) != VORN_SUCCESS ||
        (status = nvm.Read(metadata + MD_IMMEDIATE_FIELDS_OFFSET, &immediateOffset)) != VORN_SUCCESS ||
        (status = nvm.Read(metadata + MD_NUMBER_OF_FEATURES, &featureCount)) != VORN_SUCCESS) {
        return status;
    }
    const uint64_t superFeatures = uint64_t{metadata} + superOffset;
    const uint64_t immediateFields = uint64_t{metadata} + immediateOffset;
    if ((status = nvm.CheckPointer(superFeatures, "MetadataPointer + SuperFeatureModuleOffset invalid")) !=
            VORN_SUCCESS ||
        (status = nvm.CheckPointer(immediateFields, "MetadataPointer + ImmediateFieldsModuleOffset invalid")) !=
            VORN_SUCCESS) {
        return status;
    }
    uint16_t superCount = 0;
    uint16_t immediateLength = 0;
    if ((status = nvm.Check(featureCount < nvm.FlashWords, "NumberOfFeatures invalid")) != VORN_SUCCESS ||
        (status = nvm.Read(superFeatures, &superCount)) != VORN_SUCCESS ||
        (status = nvm.Check(superCount < nvm.FlashWords, "NumberOfSuperFeatures invalid")) != VORN_SUCCESS ||
        (status = nvm.Read(immediateFields, &immediateLength)) != VORN_SUCCESS ||
        (status = nvm.Check(immediateLength < nvm.FlashWords, "ImmediateFieldsModuleLength invalid")) != VORN_SUCCESS) {
        return status;
    }

    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Find the QSFP+ super feature.\n");
    uint16_t optionCount = 0;
    uint16_t optionsOffset = 0;
    if ((status = _VornQorvFindLinkModeSuperFeature(nvm, superFeatures, superCount, &optionCount, &optionsOffset)) !=
        VORN_SUCCESS) {
        return status;
    }
    const uint64_t options = uint64_t{metadata} + optionsOffset;
    if ((status = nvm.CheckPointer(options, "MetadataPointer + SuperFeature.OptionsArrayPtr invalid")) != VORN_SUCCESS) {
        return status;
    }
    if ((status = nvm.Check(optionCount <= MAX_LINK_MODES, "SuperFeature.OptionCount invalid")) != VORN_SUCCESS) {
        return status;
    }
    VORN_QORV_DEVICE_DATA& qorv = Device->Family.Qorv;
    if (optionCount == 0) {
        return VORN_SUCCESS;
    }
    qorv.LinkModes = static_cast<VORN_QORV_LINK_MODE*>(KEL_ALLOCATE(sizeof(VORN_QORV_LINK_MODE) * optionCount));
    if (qorv.LinkModes == nullptr) {
        return VORN_STATUS_NO_MEMORY;
    }

    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Read the QSFP+ link modes.\n");
    for (uint32_t option = 0; option < optionCount; option++) {
        if (_VornQorvStopAsked()) {
            return VORN_STATUS_INTERRUPTED;
        }
        VORN_QORV_LINK_MODE mode{};
        status = _VornQorvReadLinkMode(nvm, metadata, options + uint64_t{option} * OPTION_ENTRY_WORDS, &mode);
        if (status != VORN_SUCCESS) {
            return status;
        }
        qorv.LinkModes[qorv.LinkModeCount++] = mode;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornQorvParseFeatureConfiguration(VORN_DEVICE* Device)
{
    VORN_QORV_NVM_READER nvm{};
    VORN_STATUS status = _VornQorvOpenNvm(Device, &nvm);
    if (status != VORN_SUCCESS) {
        return status;
    }
    uint32_t features = 0;
    if ((status = nvm.ReadPointer(VORN_QORV_FEATURE_CONFIGURATION_POINTER_WORD, "FeatureConfigurationPointer invalid",
                                  &features)) != VORN_SUCCESS) {
        return status;
    }
    uint16_t length = 0;
    if ((status = nvm.Read(features, &length)) != VORN_SUCCESS ||
        (status = nvm.Check(length < nvm.FlashWords, "FeatureConfigurationLength invalid")) != VORN_SUCCESS) {
        return status;
    }
    // The length counts words: two per {ID, value} element.
    for (uint16_t element = 0; element < length / 2; element++) {
        if (_VornQorvStopAsked()) {
            return VORN_STATUS_INTERRUPTED;
        }
        uint16_t id = 0;
        uint16_t value = 0;
        const uint64_t at = uint64_t{features} + 1 + 2u * element;
        if ((status = nvm.Read(at, &id)) != VORN_SUCCESS || (status = nvm.Read(at + 1, &value)) != VORN_SUCCESS) {
            return status;
        }
        if (id == VORN_QORV_LINK_MODE_FEATURE) {
            Device->Family.Qorv.CurrentLinkModeId = value;
            Device->Family.Qorv.LinkModeElementIndex = element;
            return VORN_SUCCESS;
        }
    }
    // The metadata lists link modes but the configuration holds none of them: the NVM's
    // data disagree, which no other parameter of the tool could mend.
    VORN_TRACE_STATUS("QSFP+ link mode element not found", VORN_STATUS_NVM_INCONSISTENT);
    return VORN_STATUS_NVM_INCONSISTENT;
}

VORN_STATUS _VornQorvParseAnvm(VORN_DEVICE* Device)
{
    VORN_STATUS status = _VornQorvParseMetadata(Device);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornQorvParseMetadata status", status);
        return status;
    }
    // Names are shown without what follows their first "(" and without trailing blanks.
    for (const VORN_QORV_LINK_MODE& mode : _VornQorvLinkModes(Device)) {
        char* bracket = strchr(mode.Name, '(');
        if (bracket != nullptr) {
            *bracket = '\0';
        }
        VornTrimTrailingWhitespace(mode.Name);
    }
    status = _VornQorvParseFeatureConfiguration(Device);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("_VornQorvParseFeatureConfiguration status", status);
    }
    return status;
}

// ---- link modes ----

const char* _VornQorvGetCurrentLinkModeString(VORN_DEVICE* Device)
{
    const VORN_QORV_LINK_MODE* mode = _VornQorvFindCurrentLinkMode(Device);
    return mode != nullptr ? mode->Name : INVALID_LINK_MODE;
}

VORN_STATUS _VornQorvIsOptionSupported(VORN_DEVICE* Device, const char* Name)
{
    KEL_DEVICE_LOCATION location{};
    VORN_STATUS status = VornGetPciLocation(Device, &location);
    if (status != VORN_SUCCESS) {
        VORN_TRACE_STATUS("VornGetPciLocation status", status);
        return status;
    }
    KEL_DEVICE information{};
    const KEL_STATUS kelStatus = KelGetDeviceInformation(location, &information);
    if (kelStatus != KEL_SUCCESS) {
        VORN_TRACE_STATUS("KelGetDeviceInformation status", static_cast<VORN_STATUS>(kelStatus));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    if (information.RevisionID == UNSUPPORTED_40G_REVISION && strstr(Name, "40") != nullptr) {
        return VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED;
    }
    return VORN_SUCCESS;
}

VORN_STATUS _VornQorvGetLinkModes(VORN_DEVICE* Device)
{
    const VORN_STATUS status = _VornQorvParseAnvm(Device);
    if (status != VORN_SUCCESS) {
        return status;
    }
    const char* current = _VornQorvGetCurrentLinkModeString(Device);
    KelStringCopySafe(Device->Description, sizeof(Device->Description), current, strlen(current));
    return VORN_SUCCESS;
}

VORN_STATUS _VornQorvPrintPortOptions(VORN_DEVICE* Device)
{
    puts("Available Port Options:");
    puts("======================================");
    puts(" Active  Port                         ");
    puts(" Option  Option (Gbps)                ");
    puts("======== =============================");
    const VORN_QORV_LINK_MODE* current = _VornQorvFindCurrentLinkMode(Device);
    VORN_STATUS result = VORN_SUCCESS;
    for (const VORN_QORV_LINK_MODE& mode : _VornQorvLinkModes(Device)) {
        const VORN_STATUS status = _VornQorvIsOptionSupported(Device, mode.Name);
        // A mode the device does not offer is left out of the table, not a failure of it.
        if (status == VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED) {
            continue;
        }
        result = status;
        if (status == VORN_SUCCESS) {
            VornPrintMessage(stdout, "%8s %#29s\n", &mode == current ? "    X   " : " ", mode.Name);
        }
    }
    // What the table shows of an uncommitted change lasts only until the next reboot.
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    return result != VORN_SUCCESS || handle == nullptr ? result : _VornCheckShadowRamSum(handle);
}

void _VornQorvDisplaySupportedLinkModes(VORN_DEVICE* Device)
{
    printf("\nAdapter supports QSFP+ Configuration modification.\n");
    printf("Current Configuration: %s\n\n", _VornQorvGetCurrentLinkModeString(Device));
    printf("Supported Configurations: ");
    for (const VORN_QORV_LINK_MODE& mode : _VornQorvLinkModes(Device)) {
        if (_VornQorvIsOptionSupported(Device, mode.Name) == VORN_SUCCESS) {
            printf(" %s\n", mode.Name);
        }
    }
}

VORN_STATUS _VornQorvSetPortOption(VORN_DEVICE* Device, const char* Name)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "_VornQorvSetPortOption");
    if (Name == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    VORN_STATUS status = _VornQorvParseAnvm(Device);
    if (status != VORN_SUCCESS) {
        return status;
    }
    if (_VornQorvIsOptionSupported(Device, Name) != VORN_SUCCESS) {
        _VornQorvDisplaySupportedLinkModes(Device);
        return VORN_STATUS_PORTS_CONFIG_NOT_SUPPORTED;
    }
    return _VornQorvSetLinkMode(Device, Name);
}

VORN_STATUS _VornQorvSetLinkMode(VORN_DEVICE* Device, const char* Name)
{
    const VORN_QORV_LINK_MODE* mode = nullptr;
    uint32_t matches = 0;
    for (const VORN_QORV_LINK_MODE& candidate : _VornQorvLinkModes(Device)) {
        if (ZutCompareStringNoCase(candidate.Name, Name) == 0) {
            mode = matches++ == 0 ? &candidate : mode;
        }
    }
    if (matches != 1) {
        // Two modes of one name: writing the first could be the one the user did not mean.
        VORN_TRACE_STATUS(matches == 0 ? "Requested link mode is not listed" : "Requested link mode name is ambiguous",
                          VORN_STATUS_OPTION_NOT_SUPPORTED);
        return VORN_STATUS_OPTION_NOT_SUPPORTED;
    }
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(Device);
    if (handle == nullptr) {
        KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Error: VembGetAdapterHandle\n");
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    if (mode->Id == _VornQorv(Device).CurrentLinkModeId) {
        // The mode the NVM reads is only in force when its checksum holds; otherwise a run
        // was cut off before its commit, and the change is made again to finish it.
        const VORN_STATUS sum = _VornCheckShadowRamSum(handle);
        if (sum != VORN_STATUS_UNFINISHED_CHANGE) {
            return sum == VORN_SUCCESS ? VORN_STATUS_SAME_OPTION : sum;
        }
        VornLogMessage(VORN_LOG_ERROR, "An uncommitted change to %s was found: it is made again.\n", mode->Name);
    }
    // The line stays open until the change is done; a failure ends it first.
    printf("\nChanging the configuration...");
    fflush(stdout);
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Begin QSFP+ link mode change from %s to %s\n",
                  _VornQorvGetCurrentLinkModeString(Device), mode->Name);
    KelDelayMilliseconds(LINK_MODE_CHANGE_WAIT_MS);
    // The last safe point: from the ownership on, the change and its commit complete.
    if (VornIsStopRequested()) {
        printf("\n");
        return VORN_STATUS_INTERRUPTED;
    }
    VornBeginChange();
    KEL_STATUS status = KelAcquireFlashOwnership(handle, true);
    if (status != KEL_SUCCESS) {
        printf("\n");
        KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Error: KelAcquireFlashOwnership - %s\n", KelGetStatusDescription(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    const auto fail = [&](VORN_STATUS Result) {
        KelReleaseFlashOwnership(handle);
        return Result;
    };
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Write the new feature configuration to Shadow RAM.\n");
    status = _VornQorvWriteLinkModeElement(handle, mode->Id);
    if (status != KEL_SUCCESS) {
        printf("\nError: KelWriteNvmFeatureConfig - %s\n", KelGetStatusDescription(status));
        return fail(VORN_STATUS_SET_PORT_CONFIG_FAILED);
    }
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Update the Shadow RAM checksum (4 bytes)\n");
    const VORN_STATUS committed = _VornQorvCommitShadowRam(handle);
    if (committed != VORN_SUCCESS) {
        return fail(committed);
    }
    // A reset of the adapter between the write and the commit would have committed the
    // mode it had: only the element read back says what the NVM now holds.
    const uint16_t requested = mode->Id;
    const VORN_STATUS readBack = _VornQorvParseFeatureConfiguration(Device);
    if (readBack != VORN_SUCCESS || _VornQorv(Device).CurrentLinkModeId != requested) {
        VornLogMessage(VORN_LOG_ERROR, "The link-mode element reads 0x%04X after the commit, not 0x%04X\n",
                       _VornQorv(Device).CurrentLinkModeId, requested);
        printf("\nError: The NVM does not hold the new configuration after the commit.\n");
        return fail(readBack == VORN_STATUS_ADAPTER_ACCESS ? VORN_STATUS_OUTCOME_UNKNOWN
                                                           : VORN_STATUS_SET_PORT_CONFIG_FAILED);
    }
    status = KelReleaseFlashOwnership(handle);
    if (status != KEL_SUCCESS) {
        printf("\nError: KelReleaseFlashOwnership - %s\n", KelGetStatusDescription(status));
        return VORN_STATUS_ADAPTER_ACCESS;
    }
    printf("Done.\n");
    return VORN_SUCCESS;
}

VORN_STATUS _VornQorvCommitShadowRam(KEL_ADAPTER_HANDLE Handle)
{
    KEL_STATUS status = KelUpdateEepromChecksum(Handle);
    if (status == KEL_SUCCESS) {
        return VORN_SUCCESS;
    }
    // The firmware may have written its copy to the flash before it failed, with whatever
    // word 0x3F held then: the library's own sum goes there, in a write of the word that
    // the native driver hands the firmware as a whole update, which it commits. (Through
    // the diagnostic driver the update above already was the library's own sum.)
    const KEL_STATUS update = status;
    VornLogMessage(VORN_LOG_ERROR, "KelUpdateEepromChecksum failed (0x%X)\n", update);
    const uint32_t attempts = VornIsCmdLineArgumentPresent("debug_jx_driver") ? 0 : CHECKSUM_REPAIR_ATTEMPTS;
    for (uint32_t attempt = 1; attempt <= attempts; attempt++) {
        uint16_t sum = 0;
        status = KelCalculateEepromChecksum(Handle, &sum);
        if (status == KEL_SUCCESS) {
            status = KelWriteEeprom16(Handle, VORN_SR_CHECKSUM_WORD, sum);
        }
        const VORN_STATUS holds = status == KEL_SUCCESS ? _VornCheckShadowRamSum(Handle) : VORN_STATUS_ADAPTER_ACCESS;
        VornLogMessage(VORN_LOG_ERROR, "Checksum write %u of 0x%04X: status 0x%X, sum %s\n", attempt, sum, status,
                       holds == VORN_SUCCESS ? "holds" : "does not hold");
        if (holds == VORN_SUCCESS) {
            return VORN_SUCCESS;
        }
    }
    printf("\nError: KelUpdateEepromChecksum - %s\n", KelGetStatusDescription(update));
    // Whether the flash holds the old mode or the new one, or neither with a sum that
    // holds, depends on what the firmware wrote before it failed.
    if (_VornCheckShadowRamSum(Handle) == VORN_STATUS_UNFINISHED_CHANGE) {
        VornLogMessage(VORN_LOG_ERROR, "The Shadow RAM is left without a valid checksum\n");
        return VORN_STATUS_NVM_CHECKSUM_INVALID;
    }
    // A failed commit may have written the firmware's copy with the word 0x3F it held, and
    // a repair cut short leaves that bank as the only valid one: a reboot would start the
    // adapter in recovery, so the run asks for another before it.
    VornLogMessage(VORN_LOG_ERROR, "The commit's outcome cannot be told\n");
    return VORN_STATUS_CHECKSUM_UNKNOWN;
}

// ---- per-port texts ----

const char* _VornQorvGetConnectorType(VORN_DEVICE* Device, uint32_t PortIndex)
{
    return PortIndex < _VornQorvPortCount(Device) ? CONNECTOR : NOT_AVAILABLE;
}

const char* _VornQorvGetPortSpeed(VORN_DEVICE* Device, uint32_t PortIndex)
{
    if (PortIndex >= _VornQorvPortCount(Device)) {
        return NOT_AVAILABLE;
    }
    if (strstr(Device->Description, "40") != nullptr) {
        return "40";
    }
    return strstr(Device->Description, "10") != nullptr ? "10" : NOT_AVAILABLE;
}

const char* _VornQorvGetQuads(VORN_DEVICE* /*Device*/) { return NO_QUADS; }

const char* _VornQorvGetLanesPerPfCount(VORN_DEVICE* /*Device*/, uint32_t /*PortIndex*/) { return NO_QUADS; }
