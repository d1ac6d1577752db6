// Identification and bring-up of a `uvo` device: the device table of `uvo_set_mac_type`,
// hardware initialisation and its undoing, capabilities, and the firmware-log probe.
#pragma once

#include <cstdint>

#include "adapters/module7/uvo_type.h"
#include "kel/src/keltypes.h"

constexpr uint16_t UVO_VENDOR_ID = 0x8086;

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
constexpr uint32_t UVO_PF_FUNC_REGISTER = 0x9E880;  // bits 0-2: the PF number

// The MAC type and the device-dependent flags from the PCI IDs: 0, or
// UVO_ERR_DEVICE_NOT_SUPPORTED for a foreign vendor. An unknown device ID still
// gives 0, with MAC type 0.
int uvo_set_mac_type(uvo_hw* hw);
// Reads, prints and returns the platform type (UVO_PLATFORM_UNDEFINED for a byte of 0).
uint32_t uvo_get_platform_type(uvo_hw* hw);

// Brings the device up: reset, control path, firmware log, NVM, capabilities, ports,
// scheduler, switch and pipeline tables. Each failure undoes what was built before it.
int uvo_init_hw(uvo_hw* hw);
void uvo_deinit_hw(uvo_hw* hw);

// ---- capabilities ----
constexpr uint16_t UVO_CAPS_BUF_SIZE = 4096;
constexpr uint32_t UVO_CAPS_MAX_ELEMENTS = UVO_CAPS_BUF_SIZE / sizeof(uvo_aqc_list_caps_elem);

// Device then function capabilities; returns the function-capability status.
int uvo_get_caps(uvo_hw* hw);
// opcode 0x000A or 0x000B; count receives the element count the firmware answered.
int uvo_aq_list_caps(uvo_hw* hw, void* buf, uint16_t buf_size, uint32_t* count, uint16_t opcode,
                     uvo_aq_desc** cd);
// 1 when the element's ID is one of the common capabilities (applied to caps), else 0.
int uvo_parse_common_caps(uvo_hw* hw, uvo_hw_common_caps* caps, const uvo_aqc_list_caps_elem* elem,
                          const char* prefix);
void uvo_dump_caps(uvo_hw* hw, const uvo_hw_common_caps* caps, const char* prefix);
void uvo_dump_led_pins(uvo_hw* hw, const uvo_hw_common_caps* caps, const char* prefix, bool at_init);
void uvo_dump_sdp_pins(uvo_hw* hw, const uvo_hw_common_caps* caps, const char* prefix, bool at_init);
void uvo_dump_all_caps(uvo_hw* hw);
void uvo_dump_ptp_dev_caps(uvo_hw* hw);
void uvo_dump_ptp_func_caps(uvo_hw* hw);

// Slow-device registers written during bring-up.
void uvo_init_slow_device_regs(uvo_hw* hw);
// Switch-information records (one per port on qvlo_mode devices, else one).
int uvo_init_switch_info(uvo_hw* hw);
void uvo_free_all_switch_info(uvo_hw* hw);

// ---- firmware log: the support probe and applying a configuration ----
void uvo_fwlog_init(uvo_hw* hw);
bool uvo_fwlog_supported(const uvo_hw* hw);
int uvo_fwlog_get(uvo_hw* hw, uvo_fwlog_cfg* cfg);
int uvo_fwlog_set(uvo_hw* hw, const uvo_fwlog_cfg* cfg);
int uvo_aq_fwlog_set(uvo_hw* hw, const uvo_fwlog_module_entry* entries, uint16_t count, uint16_t options,
                     uint16_t resolution);
int uvo_fwlog_register(uvo_hw* hw);
int uvo_fwlog_unregister(uvo_hw* hw);
bool uvo_fwlog_valid_module_entries(uvo_hw* hw, const uvo_fwlog_module_entry* entries, uint16_t count);
bool uvo_fwlog_valid_cfg(uvo_hw* hw, const uvo_fwlog_cfg* cfg);
// The configuration read and kept in the hardware context; or kept without sending.
int uvo_fwlog_read_cfg(uvo_hw* hw, uvo_fwlog_cfg* cfg);
int uvo_fwlog_store_cfg(uvo_hw* hw, const uvo_fwlog_cfg* cfg);
// New levels for the given modules, with the firmware's current options and resolution.
int uvo_fwlog_update_modules(uvo_hw* hw, const uvo_fwlog_module_entry* entries, uint16_t count);
// Log data of the data set into buf (*length: room in, bytes out; *more: more is waiting).
int uvo_aq_fwlog_get_data(uvo_hw* hw, bool data_set, void* buf, uint16_t* length, bool* more);
int uvo_aq_fwlog_clear(uvo_hw* hw, bool data_set);
