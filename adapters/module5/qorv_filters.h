// Module 5's main-VSI shaping: the bytes of the VSI properties block it changes, and the
// station-address, promiscuous, VLAN-filter, bad-packet and default-link services.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module5/qorv_slots.h"
#include "kel/src/keltypes.h"

// Offsets and values in the 128-byte VSI properties block.
constexpr size_t QORV_VSI_VALID_SECTIONS = 0;  // 16-bit
constexpr size_t QORV_VSI_SWITCH_WORD = 2;     // 16-bit
constexpr size_t QORV_VSI_SECURITY_FLAGS = 6;
constexpr size_t QORV_VSI_PVID = 8;            // 16-bit
constexpr size_t QORV_VSI_PVLAN_FLAGS = 12;
constexpr size_t QORV_VSI_FIRST_QS_HANDLE = 96;  // 16-bit
constexpr uint16_t QORV_VSI_SECTIONS_SWITCH_SECURITY = 0x0003;
constexpr uint16_t QORV_VSI_SECTIONS_SWITCH_VLAN = 0x0005;
constexpr uint16_t QORV_VSI_SECTIONS_ALL = 0x0007;
constexpr uint8_t QORV_VSI_SECURITY_VLAN_CHECKS = 0x06;
constexpr uint8_t QORV_VSI_SECURITY_LOOPBACK = 0x01;
constexpr uint16_t QORV_VSI_SWITCH_LOOPBACK = 0x4000;
constexpr uint8_t QORV_VSI_PVLAN_ALL = 0x03;
constexpr uint8_t QORV_VSI_PVLAN_PORT = 0x1F;

// The VLAN filter set on the main VSI: Enable on or off, PortVlan one port VLAN (inserted
// and stripped by the hardware) or the 127 VLANs from Vlan on.
KEL_STATUS _KelQorvSetupVlanFilteringEx(KEL_ADAPTER_HANDLE Handle, bool Enable, bool PortVlan, uint16_t Vlan);
// The main VSI's port VLAN ID.
KEL_STATUS _KelQorvChangeVlanTag(KEL_ADAPTER_HANDLE Handle, uint16_t Vlan);
// Takes the station address's own filter off the main VSI (messages only).
void _KelQorvRemoveMacSaDaFilter(KEL_ADAPTER_HANDLE Handle);
// The main VSI's promiscuous mode as the port started in it: all three modes with the
// link-reset flag (the start sets them), else the firmware's own for a new VSI, which takes
// broadcast frames and is promiscuous for nothing.
constexpr uint8_t QORV_PROMISCUOUS_FIRMWARE_DEFAULT = 0x4;
constexpr uint8_t QORV_PROMISCUOUS_UNKNOWN = 0xFF;  // a set that failed half-way
uint32_t _KelQorvGetStartingPromiscuousMode(KEL_ADAPTER_HANDLE Handle);
// Puts the starting mode back when a test changed it (nothing when it never did).
KEL_STATUS _KelQorvRestorePromiscuousMode(KEL_ADAPTER_HANDLE Handle);
// The adapter's default link settings (initialisation keeps them in the adapter).
KEL_STATUS _KelQorvSetDefaultLinkSettings(KEL_ADAPTER_HANDLE Handle, KEL_LINK_SETTINGS* Settings);

QORV_SLOT_TYPE(KelSetMacAddress) _KelQorvSetMacAddress;
QORV_SLOT_TYPE(KelReadAdapterMacAddress) _KelQorvReadAdapterMacAddress;
QORV_SLOT_TYPE(KelSetPromiscuousMode) _KelQorvSetPromiscueousMode;
QORV_SLOT_TYPE(KelSetStoreBadPackets) _KelQorvSetStoreBadPackets;
QORV_SLOT_TYPE(KelIsVlanFilterEnabled) _KelQorvIsVlanFilterEnabled;
QORV_SLOT_TYPE(KelSetupVlanFiltering) _KelQorvSetupVlanFiltering;
