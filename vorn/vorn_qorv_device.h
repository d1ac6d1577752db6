// The module-5 back end of the tool: the QSFP+ link modes that the NVM's metadata lists,
// the current one from the NVM feature configuration, a change written as one feature
// element and committed with the Shadow RAM checksum, and the per-port texts of the views.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/vorn_device.h"
#include "vorn/vorn_status.h"

// NVM words the back end reads (16-bit words).
constexpr uint32_t VORN_QORV_NVM_STRUCTURE_VERSION_WORD = 0x2B;
constexpr uint32_t VORN_QORV_FEATURE_CONFIGURATION_POINTER_WORD = 0x49;
constexpr uint32_t VORN_QORV_METADATA_POINTER_WORD = 0x4D;
constexpr uint32_t VORN_QORV_IMMEDIATE_FIELDS_POINTER_WORD = 0x4E;

// The link-mode super feature of the metadata, and the feature element that selects a mode.
constexpr uint16_t VORN_QORV_LINK_MODE_FEATURE = 0xFFF1;

#pragma pack(push, 1)
// One NVM feature configuration element as the feature write carries it.
struct VORN_QORV_FEATURE_ELEMENT {
    uint16_t FeatureId;
    uint16_t Options;
    uint16_t Selection;
};
#pragma pack(pop)
static_assert(sizeof(VORN_QORV_FEATURE_ELEMENT) == 6);
static_assert(offsetof(VORN_QORV_FEATURE_ELEMENT, Selection) == 4);

// One row of the minimum base-driver versions; MAC type 0 ends the table.
struct VORN_QORV_MINIMUM_DRIVER {
    uint64_t MacType;
    const char* Version;
};

// Fills the device's family operations with this back end (slots 0-9).
void _VornQorvInitializeWobFunctions(VORN_DEVICE* Device);
// Frees the device's link modes and their names.
void _VornQorvFreeLinkModes(VORN_DEVICE* Device);

// ---- the family operations ----

VORN_STATUS _VornQorvCheckBaseDriverCapability(VORN_DEVICE* Device);
VORN_STATUS _VornQorvCheckFwRecoveryMode(VORN_DEVICE* Device);
VORN_STATUS _VornQorvGetLinkModes(VORN_DEVICE* Device);
VORN_STATUS _VornQorvSetPortOption(VORN_DEVICE* Device, const char* Name);
VORN_STATUS _VornQorvPrintPortOptions(VORN_DEVICE* Device);
VORN_STATUS _VornQorvGetFirmwareVersion(VORN_DEVICE* Device);
const char* _VornQorvGetConnectorType(VORN_DEVICE* Device, uint32_t PortIndex);
const char* _VornQorvGetPortSpeed(VORN_DEVICE* Device, uint32_t PortIndex);
const char* _VornQorvGetQuads(VORN_DEVICE* Device);
const char* _VornQorvGetLanesPerPfCount(VORN_DEVICE* Device, uint32_t PortIndex);

// ---- helpers ----

// A word of the Shadow RAM (below the EEPROM size) or of the flash (byte 2 x Word): 0 or 3.
VORN_STATUS _VornQorvReadNvmWord(KEL_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
// The link modes of the metadata (4 for a layout fault, 7 for an old structure version, 3
// for an access failure), then the current mode of the feature configuration (1 without it).
VORN_STATUS _VornQorvParseMetadata(VORN_DEVICE* Device);
VORN_STATUS _VornQorvParseFeatureConfiguration(VORN_DEVICE* Device);
VORN_STATUS _VornQorvParseAnvm(VORN_DEVICE* Device);
// The current mode's name (through its alias when the ID is not listed), or "Invalid".
const char* _VornQorvGetCurrentLinkModeString(VORN_DEVICE* Device);
// 0, 3 (the device's information cannot be read) or 6 (a 40G mode on a revision-1 device).
VORN_STATUS _VornQorvIsOptionSupported(VORN_DEVICE* Device, const char* Name);
void _VornQorvDisplaySupportedLinkModes(VORN_DEVICE* Device);
// 0; 5 (no such mode, or a name two modes share); 23 (the current one, committed); 22
// when the NVM refuses the element or does not hold it after the commit; 3 when the
// adapter cannot be reached; the commit's statuses.
VORN_STATUS _VornQorvSetLinkMode(VORN_DEVICE* Device, const char* Name);
// Commits the Shadow RAM: 0 once the checksum holds; 35 when it still does not after the
// repair writes (the NVM must not boot before a run finishes it); 36 when what reached the
// flash cannot be told.
VORN_STATUS _VornQorvCommitShadowRam(KEL_ADAPTER_HANDLE Handle);
// A driver version of up to four numbers, the missing ones 0: false when the text does
// not start with a number.
bool _VornQorvParseDriverVersion(const char* Text, uint32_t (&Numbers)[4]);
