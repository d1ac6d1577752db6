// The `qorv` hardware context as far as device identification uses it, its status values
// for identification, and the device table by which `qorv_set_mac_type` decides the MAC type.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"

constexpr uint16_t QORV_VENDOR_ID = 0x8086;

typedef int32_t qorv_status;
constexpr qorv_status QORV_STATUS_SUCCESS = 0;
constexpr qorv_status QORV_STATUS_DEVICE_NOT_SUPPORTED = -11;

enum qorv_mac_type : uint32_t {
    QORV_MAC_UNKNOWN = 0,    // not yet decided (the zeroed context)
    QORV_MAC_RUNDAL = 1,
    QORV_MAC_RUNDAL_VF = 2,
    QORV_MAC_RUPSI = 3,
    QORV_MAC_RUPSI_VF = 4,
    QORV_MAC_GENERIC = 5,    // every device ID the table does not hold
};

// Device IDs first..last (vendor QORV_VENDOR_ID) have the MAC type.
struct qorv_device_range {
    uint16_t first;
    uint16_t last;
    uint32_t mac_type;
};

inline constexpr qorv_device_range qorv_device_table[] = {
    {0x0CF8, 0x0CF8, QORV_MAC_RUNDAL},    {0x0D58, 0x0D58, QORV_MAC_RUNDAL},
    {0x0DD2, 0x0DD2, QORV_MAC_RUNDAL},    {0x101F, 0x101F, QORV_MAC_RUNDAL},
    {0x104E, 0x104F, QORV_MAC_RUNDAL},    {0x154B, 0x154B, QORV_MAC_RUNDAL},
    {0x1572, 0x1574, QORV_MAC_RUNDAL},    {0x1580, 0x158B, QORV_MAC_RUNDAL},
    {0x15FF, 0x15FF, QORV_MAC_RUNDAL},    {0xFAFA, 0xFAFA, QORV_MAC_RUNDAL},
    {0x154C, 0x154C, QORV_MAC_RUNDAL_VF}, {0x1571, 0x1571, QORV_MAC_RUNDAL_VF},
    {0x1889, 0x1889, QORV_MAC_RUNDAL_VF}, {0xFAFB, 0xFAFB, QORV_MAC_RUNDAL_VF},
    {0x0DDA, 0x0DDA, QORV_MAC_RUPSI},     {0x374C, 0x374C, QORV_MAC_RUPSI},
    {0x37CC, 0x37CC, QORV_MAC_RUPSI},     {0x37CE, 0x37D3, QORV_MAC_RUPSI},
    {0xF0A2, 0xF0A2, QORV_MAC_RUPSI},     {0x374D, 0x374D, QORV_MAC_RUPSI_VF},
    {0x37CD, 0x37CD, QORV_MAC_RUPSI_VF},  {0xF0A3, 0xF0A4, QORV_MAC_RUPSI_VF},
};

// The hardware context: the identity fields that device identification reads and the
// MAC type it decides.
struct qorv_hw {
    KEL_ADAPTER_HANDLE adapter;
    uint32_t mac_type;
    uint16_t device_id;
    uint16_t vendor_id;
    uint16_t subsystem_device_id;
    uint16_t subsystem_vendor_id;
    uint8_t revision_id;
};

// The MAC type from the device table: QORV_STATUS_SUCCESS, or
// QORV_STATUS_DEVICE_NOT_SUPPORTED (MAC type unchanged) for a foreign vendor.
qorv_status qorv_set_mac_type(qorv_hw* hw);
