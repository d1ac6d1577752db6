// Device locations (the 16-byte record by which every layer names one PCI function),
// the device-information record, the bus scan and the lookups between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/keltypes.h"

constexpr uint32_t KEL_VIRTUAL_LOCATION_MARKER = 0xA55A5AA5;
// BaseDriverID of a function that no native driver listed.
constexpr uint32_t KEL_BASE_DRIVER_ID_NONE = 6;

#pragma pack(push, 1)

// Physical-function form, as the bus scan returns it. The virtual-function form reuses
// the same bytes: Marker holds KEL_VIRTUAL_LOCATION_MARKER, BaseDriverID the parent's
// PCI Express slot value, bytes 12-13 the building module's ID and byte 14 is 1.
struct KEL_DEVICE_LOCATION {
    uint8_t Bus;
    uint8_t DeviceFunction;  // device in bits 0-4, function in bits 5-7
    uint8_t Reserved0;
    uint8_t Segment;
    uint32_t Marker;        // 0 in the physical form
    uint32_t BaseDriverID;  // interface index 0-5 of the native driver that listed it, else 6
    uint8_t IsNative;       // 1 when the function came from a native driver's device list
    uint8_t Reserved1;
    uint8_t IsVirtual;
    uint8_t Reserved2;
};

#pragma pack(pop)

static_assert(sizeof(KEL_DEVICE_LOCATION) == 16);
static_assert(offsetof(KEL_DEVICE_LOCATION, DeviceFunction) == 1);
static_assert(offsetof(KEL_DEVICE_LOCATION, Segment) == 3);
static_assert(offsetof(KEL_DEVICE_LOCATION, Marker) == 4);
static_assert(offsetof(KEL_DEVICE_LOCATION, BaseDriverID) == 8);
static_assert(offsetof(KEL_DEVICE_LOCATION, IsNative) == 12);
static_assert(offsetof(KEL_DEVICE_LOCATION, IsVirtual) == 14);

inline uint8_t KelLocationDevice(const KEL_DEVICE_LOCATION& Location) { return Location.DeviceFunction & 0x1F; }
inline uint8_t KelLocationFunction(const KEL_DEVICE_LOCATION& Location)
{
    return static_cast<uint8_t>(Location.DeviceFunction >> 5);
}
inline uint8_t KelMakeDeviceFunction(uint8_t Device, uint8_t Function)
{
    return static_cast<uint8_t>((Device & 0x1F) | ((Function & 0x07) << 5));
}

// Two locations name the same function when their first 8 bytes agree.
bool KelIsSameDeviceLocation(const KEL_DEVICE_LOCATION* First, const KEL_DEVICE_LOCATION* Second);
// True when the location is of the virtual-function form (its second dword is the marker).
bool KelIsVirtualDeviceLocation(const KEL_DEVICE_LOCATION* Location);
// The virtual-function form of VF Vf of Parent, built by module ModuleId. OffsetStride is
// the parent's SR-IOV dword of the first VF's routing offset (low half) and the VF stride
// (high half); byte 1 takes the VF's routing value (bits 0-6) beside bit 0 of the
// parent's function (bit 7).
KEL_DEVICE_LOCATION KelMakeVirtualFunctionLocation(const KEL_DEVICE_LOCATION& Parent, uint32_t Vf,
                                                   uint32_t OffsetStride, uint16_t ModuleId);

// ---- configuration header image ----

constexpr uint32_t KEL_PCI_BAR_COUNT = 6;

#pragma pack(push, 1)

// A function's configuration space in its standard layout; the library fills the
// header (the first 16 dwords) and, for capability searches, all 64 dwords.
struct KEL_PCI_DEVICE {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t Command;
    uint16_t Status;
    uint8_t RevisionID;
    uint8_t ProgrammingInterface;
    uint8_t SubClass;
    uint8_t BaseClass;
    uint8_t CacheLineSize;
    uint8_t LatencyTimer;
    uint8_t HeaderType;
    uint8_t Bist;
    uint32_t Bars[KEL_PCI_BAR_COUNT];
    uint32_t CardbusCisPointer;
    uint16_t SubsystemVendorID;
    uint16_t SubsystemID;
    uint32_t ExpansionRomAddress;
    uint8_t CapabilitiesPointer;
    uint8_t Reserved[7];
    uint8_t InterruptLine;
    uint8_t InterruptPin;
    uint8_t MinimumGrant;
    uint8_t MaximumLatency;
    uint8_t DeviceSpecific[192];
};

#pragma pack(pop)

static_assert(sizeof(KEL_PCI_DEVICE) == 256);
static_assert(offsetof(KEL_PCI_DEVICE, Status) == 0x06);
static_assert(offsetof(KEL_PCI_DEVICE, RevisionID) == 0x08);
static_assert(offsetof(KEL_PCI_DEVICE, SubClass) == 0x0A);
static_assert(offsetof(KEL_PCI_DEVICE, BaseClass) == 0x0B);
static_assert(offsetof(KEL_PCI_DEVICE, HeaderType) == 0x0E);
static_assert(offsetof(KEL_PCI_DEVICE, Bars) == 0x10);
static_assert(offsetof(KEL_PCI_DEVICE, SubsystemVendorID) == 0x2C);
static_assert(offsetof(KEL_PCI_DEVICE, SubsystemID) == 0x2E);
static_assert(offsetof(KEL_PCI_DEVICE, CapabilitiesPointer) == 0x34);
static_assert(offsetof(KEL_PCI_DEVICE, InterruptLine) == 0x3C);
static_assert(offsetof(KEL_PCI_DEVICE, DeviceSpecific) == 0x40);

// ---- device-information record ----

constexpr uint32_t KEL_DEVICE_MARKER = 0xA55A5AA5;
constexpr uint32_t KEL_BAR_TYPE_IO = 1;
constexpr uint32_t KEL_BAR_TYPE_MEMORY = 2;
// Vendor ID that keeps its own value when a device ID is impersonated, and the vendor
// ID any other impersonated device takes.
constexpr uint16_t KEL_OVERRIDE_KEPT_VENDOR_ID = 0x1678;
constexpr uint16_t KEL_OVERRIDE_VENDOR_ID = 0x8086;

#pragma pack(push, 1)

struct KEL_DEVICE_BAR {
    uint32_t Type;  // KEL_BAR_TYPE_IO or KEL_BAR_TYPE_MEMORY
    uint64_t Address;
};

// The library's digest of a function's configuration header. Note the subsystem ID
// stands before the subsystem vendor ID, the reverse of configuration space.
struct KEL_DEVICE {
    uint32_t Marker;  // KEL_DEVICE_MARKER
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubsystemID;
    uint16_t SubsystemVendorID;
    uint8_t RevisionID;
    uint32_t BaseClass;
    uint8_t SubClass;
    uint32_t BarCount;
    KEL_DEVICE_BAR Bars[KEL_PCI_BAR_COUNT];
    uint8_t FromConfigSpace;  // 1 in every record built from configuration space
    uint32_t InterruptLine;
    uint8_t Reserved0[24];
    KEL_DEVICE_LOCATION Location;
    uint8_t Reserved1;
};

// One impersonation: the device ID a function is shown with; DeviceID 0 = free entry.
struct KEL_DEVICE_ID_OVERRIDE {
    uint16_t DeviceID;
    KEL_DEVICE_LOCATION Location;
};

#pragma pack(pop)

static_assert(sizeof(KEL_DEVICE_BAR) == 12);
static_assert(sizeof(KEL_DEVICE) == 140);
static_assert(offsetof(KEL_DEVICE, VendorID) == 4);
static_assert(offsetof(KEL_DEVICE, DeviceID) == 6);
static_assert(offsetof(KEL_DEVICE, SubsystemID) == 8);
static_assert(offsetof(KEL_DEVICE, SubsystemVendorID) == 10);
static_assert(offsetof(KEL_DEVICE, RevisionID) == 12);
static_assert(offsetof(KEL_DEVICE, BaseClass) == 13);
static_assert(offsetof(KEL_DEVICE, SubClass) == 17);
static_assert(offsetof(KEL_DEVICE, BarCount) == 18);
static_assert(offsetof(KEL_DEVICE, Bars) == 22);
static_assert(offsetof(KEL_DEVICE, FromConfigSpace) == 94);
static_assert(offsetof(KEL_DEVICE, InterruptLine) == 95);
static_assert(offsetof(KEL_DEVICE, Location) == 123);
static_assert(sizeof(KEL_DEVICE_ID_OVERRIDE) == 18);

// The identity of a device as the marketing-name tables and module searches use it.
struct KEL_VENDOR_INFORMATION {
    uint16_t VendorID;
    uint16_t DeviceID;
    uint16_t SubsystemVendorID;
    uint16_t SubsystemID;
    uint8_t RevisionID;
};

constexpr uint32_t KEL_DEVICE_ID_OVERRIDE_COUNT = 128;

// ---- bus scan and lookups ----

// Count is the capacity on entry and the number found on return (which can exceed the
// capacity: read at most the capacity). A partial list with a failure counts as success.
KEL_STATUS KelScanForDevices(KEL_DEVICE_LOCATION* Locations, uint32_t* Count);
KEL_STATUS _KelScanForDevices(KEL_DEVICE_LOCATION* Locations, uint32_t* Count);
uint32_t KelGetDeviceCount();

KEL_STATUS KelGetDeviceInformation(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device);
KEL_STATUS KelGetPciDeviceFromKelDevice(const KEL_DEVICE* Device, KEL_PCI_DEVICE* PciDevice);
KEL_STATUS KelGetDeviceLocationFromKelDevice(const KEL_DEVICE* Device, KEL_DEVICE_LOCATION* Location);
bool KelIsKelDevice(const void* Record);

// The scanned location with the bus, device/function byte and segment of Location.
KEL_STATUS _KelResolveDeviceLocation(KEL_DEVICE_LOCATION Location, KEL_DEVICE_LOCATION* Resolved);

// Record may be null, a KEL_DEVICE (told by its marker) or a KEL_PCI_DEVICE to patch.
KEL_STATUS KelSetDeviceIdOverride(const KEL_DEVICE_LOCATION* Location, uint16_t DeviceId, void* Record);
KEL_STATUS _KelGetDeviceIdOverride(KEL_DEVICE_LOCATION Location, uint16_t* DeviceId);
// Part of the OS state reset at start-up.
void _KelResetDeviceIdOverrides();

KEL_STATUS KelGetDeviceLocationFromPciDevice(const KEL_PCI_DEVICE* PciDevice, KEL_DEVICE_LOCATION* Location);
// SlotValue: bus in bits 0-7, device/function byte in bits 8-15.
KEL_STATUS KelGetDeviceLocationFromPciExpressSlot(uint32_t SlotValue, KEL_DEVICE_LOCATION* Location);

// The address of the Index-th (from 0) BAR entry of the type; 0 when there is none.
uint64_t KelGetDeviceBarAddress(const KEL_DEVICE* Device, uint32_t Index, uint32_t Type);
KEL_STATUS KelIsBar0Address64Bit(KEL_DEVICE_LOCATION Location, uint8_t* Is64Bit);
