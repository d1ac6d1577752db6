// Virtual-function locations: the device-information lookup hands them to the module that
// built them, and the registry's searches over them end (the claim tests ask for the very
// record the lookup builds, so a lookup that searched the registry would never return).
#include <gtest/gtest.h>

#include <cstring>

#include "adapters/module0/module0.h"
#include "adapters/module3/module3.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/hwbus_i.h"
#include "tests/unit/kel_pci_test_host.h"

namespace kel_vf_location_test {
namespace {

constexpr uint16_t VENDOR = 0x8086;

class VirtualLocationTest : public PciHostTest {
protected:
    // A virtual-function location built by BuildingModule for the parent at ParentBus:00.0;
    // the routing byte 0x10 names the first virtual function.
    static KEL_DEVICE_LOCATION VirtualLocation(uint8_t ParentBus, uint16_t BuildingModule, uint8_t RoutingByte = 0x10)
    {
        KEL_DEVICE_LOCATION location{};
        location.Bus = ParentBus;
        location.DeviceFunction = RoutingByte;
        location.Marker = KEL_VIRTUAL_LOCATION_MARKER;
        location.BaseDriverID = ParentBus;  // parent bus, device/function 0
        location.IsNative = static_cast<uint8_t>(BuildingModule);
        location.Reserved1 = static_cast<uint8_t>(BuildingModule >> 8);
        location.IsVirtual = 1;
        return location;
    }

    // A module-3 parent with virtual functions, with two memory BARs.
    void AddTolvaParent(uint8_t Bus)
    {
        PciImage image = MakePciImage(VENDOR, 0x10FB);
        image[4] = 0xF0000000;
        image[5] = 0xE0000000;
        AddSysFsFunction(Bus, 0, 0, image);
    }
};

TEST_F(VirtualLocationTest, ModuleThreeLocationResolvesToItsVirtualFunctionRecord)
{
    AddTolvaParent(2);
    const KEL_DEVICE_LOCATION location = VirtualLocation(2, 3);

    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(location, &device), KEL_SUCCESS);
    EXPECT_TRUE(KelIsKelDevice(&device));
    EXPECT_EQ(Value(device.VendorID), VENDOR);
    EXPECT_EQ(Value(device.DeviceID), 0x10ED);
    EXPECT_EQ(Value(device.SubsystemVendorID), 0x1234);
    EXPECT_EQ(Value(device.BarCount), 2u);
    EXPECT_EQ(KelGetDeviceBarAddress(&device, 0, KEL_BAR_TYPE_MEMORY), 0xF0000000u);
    EXPECT_TRUE(KelIsSameDeviceLocation(&device.Location, &location));

    // The same record as the module's own builder gives.
    KEL_DEVICE direct{};
    ASSERT_EQ(KelModule3GetDeviceInformation(location, &direct), KEL_SUCCESS);
    EXPECT_EQ(std::memcmp(&device, &direct, sizeof(device)), 0);

    // An impersonation set on the virtual location applies to its record too.
    ASSERT_EQ(KelSetDeviceIdOverride(&location, 0x1515, nullptr), KEL_SUCCESS);
    ASSERT_EQ(KelGetDeviceInformation(location, &device), KEL_SUCCESS);
    EXPECT_EQ(Value(device.DeviceID), 0x1515);

    // A parent that is not on the bus: the builder's failure comes back.
    EXPECT_EQ(KelGetDeviceInformation(VirtualLocation(0x70, 3), &device),
              KelModule3GetDeviceInformation(VirtualLocation(0x70, 3), &direct));
    EXPECT_NE(KelGetDeviceInformation(VirtualLocation(0x70, 3), &device), KEL_SUCCESS);
}

TEST_F(VirtualLocationTest, ModuleZeroLocationIsBuiltByModuleZero)
{
    // A parent without virtual functions: module 0's builder clears the record and refuses.
    AddSysFsFunction(2, 0, 0, MakePciImage(VENDOR, 0x1533));
    KEL_DEVICE device{};
    device.DeviceID = 0x1234;
    EXPECT_EQ(KelGetDeviceInformation(VirtualLocation(2, 0), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(Value(device.DeviceID), 0);

    // A routing value below the first virtual function's: refused before anything is read.
    device.DeviceID = 0x1234;
    EXPECT_EQ(KelGetDeviceInformation(VirtualLocation(2, 0, 0x0E), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(Value(device.DeviceID), 0x1234);

    // The answers are module 0's, not the old "not implemented" and not module 3's.
    KEL_DEVICE direct{};
    for (const KEL_DEVICE_LOCATION& location : {VirtualLocation(2, 0), VirtualLocation(0x70, 0)}) {
        const KEL_STATUS status = KelGetDeviceInformation(location, &device);
        EXPECT_EQ(status, KelModule0GetDeviceInformation(location, &direct));
        EXPECT_NE(status, KEL_STATUS_NOT_IMPLEMENTED);
    }
    // The registry finds module 0 by the location's module ID and asks the same builder.
    const KEL_DEVICE_LOCATION own = VirtualLocation(2, 0);
    uint32_t module = 0xAA;
    EXPECT_TRUE(KelFindModuleForDevice(&own, &module));
    EXPECT_EQ(module, 0u);
    EXPECT_EQ(KelModuleGetDeviceInformation(own, &device), KEL_STATUS_INVALID_PCI_SLOT);
}

TEST_F(VirtualLocationTest, RegistrySearchesOverVirtualLocationsEnd)
{
    // Each of these would recurse until the stack ran out if the record of a virtual
    // location were looked up through the claim search.
    AddTolvaParent(2);
    const KEL_DEVICE_LOCATION tolva = VirtualLocation(2, 3);
    const KEL_DEVICE_LOCATION gemrix = VirtualLocation(2, 0);

    // Without a header at the virtual function's own routing ID, module 3's device test
    // sees nothing and no module claims the location.
    uint32_t module = 0xAA;
    EXPECT_FALSE(KelFindModuleForDevice(&tolva, &module));
    EXPECT_EQ(module, 0xAAu);
    KEL_DEVICE device{};
    EXPECT_EQ(KelModuleGetDeviceInformation(tolva, &device), KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
    EXPECT_FALSE(KelFindValidModuleForDevice(&tolva));
    EXPECT_EQ(KelModuleGetMacTypeFromPci(&tolva), 0u);

    // With the virtual function's header readable at its routing ID, module 3 claims it
    // and the registry hands back the record module 3 builds. (The module ID in byte 12
    // sends that header read to the native drivers' device lists.)
    AddNativeFunction(2, 2, 0x10, 0, 0x70, MakePciImage(VENDOR, 0x10ED));
    OpenDrivers();
    EXPECT_TRUE(KelFindModuleForDevice(&tolva, &module));
    EXPECT_EQ(module, 3u);
    ASSERT_EQ(KelModuleGetDeviceInformation(tolva, &device), KEL_SUCCESS);
    EXPECT_EQ(Value(device.DeviceID), 0x10ED);
    EXPECT_TRUE(KelIsSameDeviceLocation(&device.Location, &tolva));
    EXPECT_TRUE(KelFindValidModuleForDevice(&tolva));
    EXPECT_FALSE(KelIsDeviceInModuleSecondaryList(&tolva));

    for (const KEL_DEVICE_LOCATION& location : {tolva, gemrix}) {
        char text[64];
        uint32_t length = sizeof(text);
        KelGetDeviceBrandingString(&location, text, &length);
        for (uint32_t id = 0; id < KEL_MODULE_COUNT; id++) {
            KelModuleIsSupportedDevice(&location, id);
        }
        KelIsDeviceInModuleSecondaryList(&location);
    }
}

// The one builder of VF locations both modules list: the routing value from the parent's
// first VF offset and stride (seven bits, wrapping), bit 7 from the parent's function, the
// parent's first dword behind the marker, and the building module's ID.
TEST(VirtualLocationBuilderTest, BuildsTheVirtualFormFromTheParent)
{
    struct Case {
        uint8_t ParentDeviceFunction;
        uint32_t Vf;
        uint32_t OffsetStride;
        uint16_t ModuleId;
        uint8_t DeviceFunction;
    };
    const Case cases[] = {
        {0x00, 0, 2u << 16 | 0x80, 0, 16},          // the first VF of a function-0 parent
        {0x00, 1, 2u << 16 | 0x80, 0, 18},
        {0x20, 0, 2u << 16 | 0x180, 3, 0x80 | 48},  // function 1: bit 7 set
        {0x40, 3, 2u << 16 | 0x80, 3, 22},          // function 2: bit 0 of the function is clear
        {0x00, 60, 2u << 16 | 0x80, 0, 8},          // past 127 the routing value wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Vf);
        KEL_DEVICE_LOCATION parent{};
        parent.Bus = 0x14;
        parent.DeviceFunction = c.ParentDeviceFunction;
        parent.Segment = 1;
        parent.BaseDriverID = 6;
        const KEL_DEVICE_LOCATION location = KelMakeVirtualFunctionLocation(parent, c.Vf, c.OffsetStride, c.ModuleId);
        EXPECT_EQ(location.Bus, 0x14);
        EXPECT_EQ(location.Segment, 1);
        EXPECT_EQ(location.DeviceFunction, c.DeviceFunction);
        EXPECT_TRUE(KelIsVirtualDeviceLocation(&location));
        EXPECT_EQ(std::memcmp(&location.BaseDriverID, &parent, 4), 0);
        EXPECT_EQ(location.IsNative | location.Reserved1 << 8, c.ModuleId);
        EXPECT_EQ(location.IsVirtual, 1);
        EXPECT_EQ(location.Reserved2, 0);
    }
}

}  // namespace
}  // namespace kel_vf_location_test
