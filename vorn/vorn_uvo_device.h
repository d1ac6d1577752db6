// The module-7 back end of the tool: port options read and changed through the
// firmware's port-option commands, the per-port texts of the device views, and the
// device features kept in NVM (tx_balancing, S-IOV, the maximum power of each cage).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vorn/vorn_device.h"
#include "vorn/vorn_status.h"

// Admin commands and flags the tool builds itself.
constexpr uint16_t VORN_UVO_OPCODE_GET_PORT_OPTIONS = 0x06EA;
constexpr uint16_t VORN_UVO_OPCODE_SET_PORT_OPTION = 0x06EB;
constexpr uint16_t VORN_UVO_AQ_FLAG_DEFAULT = 0x2000;
constexpr uint16_t VORN_UVO_AQ_FLAG_BUFFER = 0x1000;

constexpr uint32_t VORN_UVO_LOGICAL_PORTS = 8;
constexpr uint32_t VORN_UVO_MAX_PORT_OPTIONS = 16;
constexpr uint32_t VORN_UVO_OPTION_RECORD_SIZE = 6;
constexpr uint32_t VORN_UVO_OPTION_RECORD_SIZE_EXTENDED = 8;   // firmware API 1.7.7 and later

// Pending-update flag of an NVM update.
constexpr uint32_t VORN_UVO_PENDING_NVM_UPDATE = 0x200000;
// Firmware recovery mode that stops the tool.
constexpr uint32_t VORN_UVO_RECOVERY_MODE = 6;
// The only MAC type with S-IOV.
constexpr uint64_t VORN_UVO_SIOV_MAC_TYPE = 0x70002;
// NVM feature configuration items of the S-IOV mode; both hold the same value.
constexpr uint16_t VORN_UVO_SIOV_FEATURE_ITEM = 21;
constexpr uint16_t VORN_UVO_SIOV_SECOND_FEATURE_ITEM = 25;

#pragma pack(push, 1)
// The 32-byte admin descriptor of the two port-option commands. The get command's reply
// fills the count, the PHY index and the two option bytes; the set command carries the
// chosen index in SelectedOption (the count's place).
struct VORN_UVO_PORT_OPTION_DESCRIPTOR {
    uint16_t Flags;
    uint16_t Opcode;
    uint16_t DataLength;
    uint16_t ReturnValue;
    uint32_t CookieHigh;
    uint32_t CookieLow;
    uint8_t LportNum;
    uint8_t LportNumValid;
    uint8_t PortOptionsCount;      // get: reply; set: selected_port_option
    uint8_t InnermostPhyIndex;
    uint8_t PortOptions;           // bits 0-3 active index, 6 forced, 7 valid
    uint8_t PendingPortOption;     // bits 0-3 pending index, 7 valid
    uint8_t Reserved[2];
    uint32_t AddressHigh;
    uint32_t AddressLow;
};

// One NVM feature configuration element.
struct VORN_UVO_FEATURE_ELEMENT {
    uint16_t FeatureId;
    uint16_t Flags;
    uint16_t Value;
};
#pragma pack(pop)

static_assert(sizeof(VORN_UVO_PORT_OPTION_DESCRIPTOR) == 32);
static_assert(offsetof(VORN_UVO_PORT_OPTION_DESCRIPTOR, LportNum) == 16);
static_assert(offsetof(VORN_UVO_PORT_OPTION_DESCRIPTOR, PortOptionsCount) == 18);
static_assert(offsetof(VORN_UVO_PORT_OPTION_DESCRIPTOR, PortOptions) == 20);
static_assert(offsetof(VORN_UVO_PORT_OPTION_DESCRIPTOR, PendingPortOption) == 21);
static_assert(offsetof(VORN_UVO_PORT_OPTION_DESCRIPTOR, AddressHigh) == 24);
static_assert(sizeof(VORN_UVO_FEATURE_ELEMENT) == 6);

// Fills the device's family operations with this back end.
void _VornUvoInitializeWobFunctions(VORN_DEVICE* Device);

// ---- the family operations ----

VORN_STATUS _VornUvoCheckBaseDriverCapability(VORN_DEVICE* Device);
VORN_STATUS _VornUvoCheckFwRecoveryMode(VORN_DEVICE* Device);
VORN_STATUS _VornUvoGetPortOptions(VORN_DEVICE* Device);
VORN_STATUS _VornUvoSetPortOption(VORN_DEVICE* Device, const char* Option);
VORN_STATUS _VornUvoPrintPortOptions(VORN_DEVICE* Device);
VORN_STATUS _VornUvoGetFirmwareVersion(VORN_DEVICE* Device);
const char* _VornUvoGetConnectorType(VORN_DEVICE* Device, uint32_t PortIndex);
const char* _VornUvoGetPortSpeed(VORN_DEVICE* Device, uint32_t PortIndex);
const char* _VornUvoGetQuads(VORN_DEVICE* Device);
const char* _VornUvoGetLanesPerPfCount(VORN_DEVICE* Device, uint32_t PortIndex);
VORN_STATUS _VornUvoGetTxbalancing(VORN_DEVICE* Device);
VORN_STATUS _VornUvoSetTxbalancing(VORN_DEVICE* Device, uint32_t Mode);
VORN_STATUS _VornUvoGetSiovMode(VORN_DEVICE* Device);
VORN_STATUS _VornUvoSetSiovMode(VORN_DEVICE* Device, uint32_t Mode);
VORN_STATUS _VornUvoGetMaxPowerData(VORN_DEVICE* Device);
VORN_STATUS _VornUvoSetMaxPower(VORN_DEVICE* Device, const char* Value, uint8_t Cage);

// ---- helpers shared with the views and the tests ----

// Asks the firmware to recompute the Shadow RAM checksum and to write it to flash: 0 or 3.
VORN_STATUS _VornUvoCommitShadowRam(VORN_DEVICE* Device);
// The text of one option from its lane speed codes (lanes 0-3 quad 0, 4-7 quad 1), at
// most 79 characters.
std::string _VornUvoBuildOptionDescription(std::span<const uint32_t, VORN_PORT_OPTION_LANES> Speed);
// Lane speed code of a firmware speed code, and the texts of a lane speed code.
uint32_t _VornUvoLaneSpeedCode(uint32_t FirmwareCode);
const char* _VornUvoSpeedText(uint32_t LaneCode);
const char* _VornUvoLanesPerPfText(uint32_t LaneCode);
// "N/A" for a device ID outside the table.
const char* _VornUvoConnectorText(uint16_t DeviceId);
// A power text in watts ("7", "7.5", "7.0") in half-watts: 0; 32 for a number no cage
// takes (negative, or above 32766 W); 1 when the text is not such a number.
VORN_STATUS _VornUvoTranslateMaxPowerValueToUint(const char* Text, uint16_t* HalfWatts);
// The value against the cage's minimum and maximum: 0, or 32 (logged with the text given).
VORN_STATUS _VornUvoVerifyMaxPowerValue(VORN_DEVICE* Device, uint8_t Cage, uint16_t HalfWatts, const char* Value);
