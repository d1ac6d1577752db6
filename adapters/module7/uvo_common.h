// The `uvo` hardware context as far as device identification uses it, and the device
// table by which `uvo_set_mac_type` tells the family's MAC types apart.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

constexpr uint16_t UVO_VENDOR_ID = 0x8086;

constexpr int UVO_SUCCESS = 0;
constexpr int UVO_ERR_DEVICE_NOT_SUPPORTED = -8;

// The hardware layer's MAC types (0: not a device of this family).
enum uvo_mac_type : uint32_t {
    UVO_MAC_UNKNOWN = 0,
    UVO_MAC_GEN1 = 1,
    UVO_MAC_SARVEL = 2,
    UVO_MAC_SARTOK = 3,
    UVO_MAC_GEN4 = 4,
    UVO_MAC_GEN5 = 5,
    UVO_MAC_GEN6 = 6,
};

// What a device-table row sets besides the MAC type.
constexpr uint8_t UVO_DEV_SLOW_POLLING = 0x1;
constexpr uint8_t UVO_DEV_SWITCH_MODE = 0x2;
constexpr uint8_t UVO_DEV_QVLO_MODE = 0x4;
constexpr uint8_t UVO_DEV_PROBE_PLATFORM = 0x8;  // MAC-type-3 flag and the platform probe

// Device IDs first..last (vendor UVO_VENDOR_ID) have the MAC type and the effects.
struct uvo_device_range {
    uint16_t first;
    uint16_t last;
    uint32_t mac_type;
    uint8_t effects;
};

inline constexpr uvo_device_range uvo_device_table[] = {
    {0x1590, 0x1590, UVO_MAC_GEN1, UVO_DEV_SLOW_POLLING},
    {0x1888, 0x1888, UVO_MAC_GEN1, UVO_DEV_SLOW_POLLING},
    {0x1591, 0x1593, UVO_MAC_SARVEL, 0},
    {0x1598, 0x159B, UVO_MAC_SARVEL, 0},
    {0x12D0, 0x12D3, UVO_MAC_SARTOK, UVO_DEV_PROBE_PLATFORM},
    {0x12D5, 0x12D5, UVO_MAC_SARTOK, UVO_DEV_PROBE_PLATFORM},
    {0x12D8, 0x12D8, UVO_MAC_SARTOK, UVO_DEV_PROBE_PLATFORM},
    {0x12DA, 0x12DA, UVO_MAC_SARTOK, UVO_DEV_PROBE_PLATFORM},
    {0x12DC, 0x12DE, UVO_MAC_SARTOK, UVO_DEV_PROBE_PLATFORM},
    {0x124C, 0x124F, UVO_MAC_GEN4, 0},
    {0x151D, 0x151D, UVO_MAC_GEN4, 0},
    {0x188A, 0x188E, UVO_MAC_GEN4, 0},
    {0x1890, 0x1894, UVO_MAC_GEN4, 0},
    {0x1897, 0x189A, UVO_MAC_GEN4, 0},
    {0x188F, 0x188F, UVO_MAC_GEN4, UVO_DEV_SWITCH_MODE | UVO_DEV_QVLO_MODE},
    {0x1895, 0x1895, UVO_MAC_GEN4, UVO_DEV_SWITCH_MODE | UVO_DEV_QVLO_MODE},
    {0x1896, 0x1896, UVO_MAC_GEN4, UVO_DEV_SWITCH_MODE},
    {0x0DBD, 0x0DBD, UVO_MAC_GEN5, UVO_DEV_SWITCH_MODE},
    {0x579B, 0x579F, UVO_MAC_GEN6, 0},
};

// Register holding the platform type in its low byte.
constexpr uint32_t UVO_PLATFORM_TYPE_REGISTER = 0x9DDC4;
constexpr uint32_t UVO_PLATFORM_UNDEFINED = 6;  // what a platform byte of 0 counts as

struct uvo_hw;
// Register read of the context; until the register path of the adapter is in place the
// context carries it as a hook, and without one a register reads as 0.
typedef uint32_t (*uvo_reg_read_hook)(uvo_hw* hw, uint32_t reg);

// The hardware context: the identity fields, the mode flags and the platform type that
// device identification reads and writes.
struct uvo_hw {
    KEL_ADAPTER_HANDLE back;
    uint32_t mac_type;
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
    uint8_t pf_id;
    uint8_t is_sartok;  // set for MAC type 3
    uint8_t slow_polling;
    uint8_t switch_mode;
    uint8_t qvlo_mode;
    uint32_t platform_type;
    uvo_reg_read_hook reg_read;
};

uint32_t uvo_rd32(uvo_hw* hw, uint32_t reg);

// The MAC type and the device-dependent flags from the PCI IDs: 0, or
// UVO_ERR_DEVICE_NOT_SUPPORTED for a foreign vendor. An unknown device ID still
// gives 0, with MAC type 0.
int uvo_set_mac_type(uvo_hw* hw);
// Reads, prints and returns the platform type (UVO_PLATFORM_UNDEFINED for a byte of 0).
uint32_t uvo_get_platform_type(uvo_hw* hw);
bool uvo_is_sarvel(const uvo_hw* hw);
bool uvo_is_sartok(const uvo_hw* hw);
