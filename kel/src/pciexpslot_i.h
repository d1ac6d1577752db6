// PCI Express slot services: the brute-force scan of the extended configuration space,
// the bridge above a device, slot presence and hot-plug capability, slot power and
// indicator control, configuration spaces saved and restored around a power cycle, the
// maximum payload size aligned with the bridge, and the device serial number. Writes
// reach the device only in diagnostic-driver mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/hwbus_i.h"
#include "kel/src/keltypes.h"

constexpr uint32_t KEL_PCIEX_STORE_ENTRIES = 32;
// Upward bridge walks end after this many steps, so that a bridge naming its own bus as
// its secondary bus cannot hold a walk for ever.
constexpr uint32_t KEL_PCIEX_MAX_WALK_STEPS = 256;

// The first 28 bytes of a PCI Express capability.
struct KEL_PCIEX_CAPABILITY_BLOCK {
    uint32_t Dwords[7];
};
static_assert(sizeof(KEL_PCIEX_CAPABILITY_BLOCK) == 28);

// Register offsets in the capability and the bits these services use.
constexpr uint32_t KEL_PCIEX_DEVICE_CONTROL = 0x08;
constexpr uint32_t KEL_PCIEX_SLOT_CAPABILITIES = 0x14;
constexpr uint32_t KEL_PCIEX_SLOT_CONTROL = 0x18;
constexpr uint32_t KEL_PCIEX_SLOT_STATUS = 0x1A;
constexpr uint32_t KEL_SLOT_CAP_POWER_CONTROLLER = 1u << 1;
constexpr uint32_t KEL_SLOT_CAP_POWER_INDICATOR = 1u << 4;
constexpr uint32_t KEL_SLOT_CAP_HOT_PLUG_CAPABLE = 1u << 6;
constexpr uint16_t KEL_SLOT_CONTROL_HOT_PLUG_INTERRUPT = 1u << 5;
constexpr uint16_t KEL_SLOT_CONTROL_INDICATOR_MASK = 3u << 8;
constexpr uint16_t KEL_SLOT_CONTROL_INDICATOR_BLINK = 2u << 8;
constexpr uint16_t KEL_SLOT_CONTROL_INDICATOR_OFF = 3u << 8;
constexpr uint16_t KEL_SLOT_CONTROL_POWER_OFF = 1u << 10;
constexpr uint16_t KEL_SLOT_STATUS_PRESENCE = 1u << 6;
constexpr uint32_t KEL_DEVICE_CONTROL_PAYLOAD_SHIFT = 5;
constexpr uint32_t KEL_DEVICE_CONTROL_PAYLOAD_MASK = 7u << KEL_DEVICE_CONTROL_PAYLOAD_SHIFT;
constexpr uint16_t KEL_PCIEX_SERIAL_NUMBER_CAPABILITY = 3;

inline uint32_t KelSlotCapabilities(const KEL_PCIEX_CAPABILITY_BLOCK& Block)
{
    return Block.Dwords[KEL_PCIEX_SLOT_CAPABILITIES / 4];
}
inline uint16_t KelSlotControl(const KEL_PCIEX_CAPABILITY_BLOCK& Block)
{
    return static_cast<uint16_t>(Block.Dwords[KEL_PCIEX_SLOT_CONTROL / 4]);
}
inline uint16_t KelSlotStatus(const KEL_PCIEX_CAPABILITY_BLOCK& Block)
{
    return static_cast<uint16_t>(Block.Dwords[KEL_PCIEX_SLOT_STATUS / 4] >> 16);
}

// Functions with a configuration space, bus 0..255 and device 0..31; without an array
// only counted (0xC86A0002). *Count is the capacity on entry and the number found.
KEL_STATUS KelScanPciExBus(KEL_DEVICE_LOCATION* Locations, uint32_t* Count);
// The PCI-to-PCI bridge whose secondary bus is the location's bus; 0xC86A4006 for none.
KEL_STATUS KelFindVirtualBridgeAssociatedWithTheSlot(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge);
// The PCI Express bridge whose secondary bus is the location's bus; 0xC86A4002 for none.
KEL_STATUS _KelFindUpstreamPciExBridge(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge);

// The store entry of a location (NewEntry 0), else the first free one (NewEntry 1), else -1.
int32_t KelFindStorageForConfigSpace(KEL_DEVICE_LOCATION Location, uint8_t* NewEntry);
// Saves the configuration space of the function, or of every function of a
// multi-function device; 0xC86A0002 when the store is full.
KEL_STATUS _KelStoreConfigSpace(KEL_DEVICE_LOCATION Location);
// Writes the saved spaces back; 0xC86A2001 when nothing was saved for the location.
KEL_STATUS _KelRestoreConfigSpace(KEL_DEVICE_LOCATION Location);

// The capability block of the bridge above the device's slot.
KEL_STATUS KelGetPciExpCapRegSetOfVBridge(KEL_DEVICE_LOCATION Location, uint8_t SkipCheck,
                                          KEL_PCIEX_CAPABILITY_BLOCK* Block, KEL_DEVICE_LOCATION* Bridge,
                                          uint32_t* CapabilityOffset);
bool KelIsCardPresent(KEL_DEVICE_LOCATION Location);
// True at the first bridge upwards whose slot is hot-plug capable; Bridge names it.
bool KelIsHotplugCapable(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge);
// The first hot-plug capable bridge upwards; with Store the devices on the way are saved.
KEL_STATUS _KelFindHotplugSlotBridge(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Bridge,
                                     KEL_PCIEX_CAPABILITY_BLOCK* Block, uint32_t* CapabilityOffset, uint8_t Store);

// Location is the bridge: its hot-plug interrupt is disabled.
KEL_STATUS KelInitHotPlug(KEL_DEVICE_LOCATION Location);
// Blinks the slot's power indicator for 10 s, then turns it off.
KEL_STATUS KelFlashSlotLeds(KEL_DEVICE_LOCATION Location);
KEL_STATUS KelPowerOffSlot(KEL_DEVICE_LOCATION Location, uint8_t Store);
KEL_STATUS KelPowerOnSlot(KEL_DEVICE_LOCATION Location, uint8_t Restore);

// The larger maximum payload size of device and bridge is lowered to the other.
KEL_STATUS KelAlignPciExMaxPayloadSize(KEL_DEVICE_LOCATION Location);
KEL_STATUS KelGetPciExSerialNumber(KEL_DEVICE_LOCATION Location, uint64_t* SerialNumber);

// The saved locations still to be restored, last saved last.
uint32_t _KelGetStoredDeviceCount();
// Part of the OS state reset at start-up.
void _KelResetPciExConfigStore();
