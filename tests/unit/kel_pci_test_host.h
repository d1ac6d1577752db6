// A host with PCI functions for the configuration-access and bus-scan tests: functions
// under "/proc/bus/pci" (configuration files) and functions of native drivers (their
// device lists and configuration images), on top of the fake native host.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kel/src/esxin/library/esxinbasedriver_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/hwbus_i.h"
#include "tests/unit/kel_fake_native_host.h"

using PciImage = std::array<uint32_t, 64>;

// A field of a packed record by value, so that a comparison does not bind a reference
// to a misaligned member.
template <typename T>
T Value(T Field)
{
    return Field;
}

// A header with IDs, class and a capability list of the given (pointer, ID, next) entries.
inline PciImage MakePciImage(uint16_t Vendor, uint16_t Device)
{
    PciImage image{};
    image[0] = static_cast<uint32_t>(Device) << 16 | Vendor;
    image[2] = 0x02000001;  // class 02/00, revision 1
    image[11] = 0x00011234;  // subsystem 0x0001, subsystem vendor 0x1234
    return image;
}

inline void SetImageByte(PciImage& Image, uint32_t Offset, uint8_t Value)
{
    const uint32_t shift = (Offset % 4) * 8;
    Image[Offset / 4] = (Image[Offset / 4] & ~(0xFFu << shift)) | (static_cast<uint32_t>(Value) << shift);
}

// Capabilities as (offset, ID, next) triples; the first is where 0x34 points.
inline void AddCapabilities(PciImage& Image, std::initializer_list<std::array<uint8_t, 3>> Entries)
{
    Image[1] |= 0x10u << 16;  // status: capability list present
    bool first = true;
    for (const auto& [offset, id, next] : Entries) {
        if (first) {
            SetImageByte(Image, 0x34, offset);
            first = false;
        }
        SetImageByte(Image, offset, id);
        SetImageByte(Image, offset + 1u, next);
    }
}

class PciHostTest : public FakeNativeHostTest {
protected:
    void SetUp() override
    {
        FakeNativeHostTest::SetUp();
        _KelResetDeviceIdOverrides();
        SavedAccessMode = KelOsState.AccessMode;
        KelOsState.AccessMode = KEL_ACCESS_NATIVE_DRIVERS;
        Host.Files["/proc/bus/pci/devices"] = "0000\n";
    }
    void TearDown() override
    {
        KelOsState.AccessMode = SavedAccessMode;
        _KelResetDeviceIdOverrides();
        FakeNativeHostTest::TearDown();
    }

    static std::string SysFsPath(uint8_t Bus, uint8_t DeviceNumber, uint8_t Function)
    {
        char path[64];
        std::snprintf(path, sizeof(path), "/proc/bus/pci/%02x/%02x.%x", Bus, DeviceNumber, Function);
        return path;
    }

    // A configuration file of DwordCount dwords of the image.
    void AddSysFsFunction(uint8_t Bus, uint8_t DeviceNumber, uint8_t Function, const PciImage& Image,
                          uint32_t DwordCount = 64)
    {
        Host.Files[SysFsPath(Bus, DeviceNumber, Function)] =
            std::string(reinterpret_cast<const char*>(Image.data()), DwordCount * sizeof(uint32_t));
    }

    void AddNativeFunction(uint32_t Driver, uint8_t Bus, uint8_t DeviceNumber, uint8_t Function, uint64_t Handle,
                           const PciImage& Image)
    {
        Host.Drivers[Driver].Opens = true;
        Host.Drivers[Driver].Devices.push_back(Device(Bus, DeviceNumber, Function, Handle));
        Host.PciImages[Handle] = Image;
    }

    // Opens the drivers and reads their device lists, as start-up and the first scan do.
    void OpenDrivers()
    {
        _KelOsSpecOpenBaseDriverInterfaces();
        uint16_t count = 0;
        _KelOsSpecReadDeviceLocationsFromBaseDrivers(nullptr, &count);
    }

    size_t CallsOf(uint32_t CallbackId) const
    {
        size_t calls = 0;
        for (const FakeCall& call : Host.Calls) {
            calls += call.CallbackId == CallbackId ? 1 : 0;
        }
        return calls;
    }

    uint8_t SavedAccessMode = 0;
};
