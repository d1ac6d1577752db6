// Device locations: the 16-byte record by which every layer names one PCI function.
#pragma once

#include <cstddef>
#include <cstdint>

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
