// Device locations and the bus scan: the device-information record and its BAR decode,
// the device-ID override table, and the lookups back to a scanned location.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/hwbus_i.h"
#include "kel/src/pci_i.h"
#include "tests/unit/kel_pci_test_host.h"

namespace kel_bus_scan_test {
namespace {

using BusScanTest = PciHostTest;

struct BarCase {
    const char* Name;
    std::array<uint32_t, 6> Bars;
    std::vector<KEL_DEVICE_BAR> Expected;
};

class BarDecode : public PciHostTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarDecode, DecodesTheSixBarDwordsInOrder)
{
    const BarCase& test = GetParam();
    PciImage image = MakePciImage(0x8086, 0x1572);
    std::copy(test.Bars.begin(), test.Bars.end(), image.begin() + 4);
    AddSysFsFunction(0x02, 0, 0, image);

    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(Location(0x02, 0, 0, 6, 0), &device), KEL_SUCCESS);
    ASSERT_EQ(Value(device.BarCount), test.Expected.size());
    for (size_t index = 0; index < test.Expected.size(); index++) {
        EXPECT_EQ(Value(device.Bars[index].Type), Value(test.Expected[index].Type)) << index;
        EXPECT_EQ(Value(device.Bars[index].Address), Value(test.Expected[index].Address)) << index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bars, BarDecode,
    ::testing::Values(
        BarCase{"EmptyBar0IsAMemoryEntryAtZero", {0, 0, 0, 0, 0, 0}, {{KEL_BAR_TYPE_MEMORY, 0}}},
        BarCase{"EmptyBar1IsSkipped", {0xF0000000, 0, 0xE001, 0, 0, 0},
                {{KEL_BAR_TYPE_MEMORY, 0xF0000000}, {KEL_BAR_TYPE_IO, 0xE000}}},
        BarCase{"SixtyFourBitTakesTheNextDword", {0xF000000C, 0x1, 0, 0, 0, 0}, {{KEL_BAR_TYPE_MEMORY, 0x1F0000000}}},
        BarCase{"SixtyFourBitInTheLastSlotEndsTheDecode", {0xE0000000, 0, 0, 0, 0, 0xD000000C},
                {{KEL_BAR_TYPE_MEMORY, 0xE0000000}}},
        BarCase{"IoAndMemoryAddressBitsCleared", {0xE0000008, 0xE003, 0x90000004, 0x0, 0xC001, 0},
                {{KEL_BAR_TYPE_MEMORY, 0xE0000000},
                 {KEL_BAR_TYPE_IO, 0xE000},
                 {KEL_BAR_TYPE_MEMORY, 0x90000000},
                 {KEL_BAR_TYPE_IO, 0xC000}}}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.Name); });

TEST_F(BusScanTest, DeviceRecordTakesTheHeaderFields)
{
    PciImage image = MakePciImage(0x8086, 0x1572);
    image[15] = 0x0000010B;  // interrupt pin 1, line 11
    AddNativeFunction(2, 0x3b, 0, 1, 0x60, image);
    OpenDrivers();
    const KEL_DEVICE_LOCATION location = Location(0x3b, 0, 1, 2, 1);

    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(location, &device), KEL_SUCCESS);
    EXPECT_TRUE(KelIsKelDevice(&device));
    EXPECT_EQ(Value(device.VendorID), 0x8086);
    EXPECT_EQ(Value(device.DeviceID), 0x1572);
    EXPECT_EQ(Value(device.SubsystemID), 0x0001);
    EXPECT_EQ(Value(device.SubsystemVendorID), 0x1234);
    EXPECT_EQ(Value(device.RevisionID), 1);
    EXPECT_EQ(Value(device.BaseClass), 2u);
    EXPECT_EQ(Value(device.SubClass), 0);
    EXPECT_EQ(Value(device.FromConfigSpace), 1);
    EXPECT_EQ(Value(device.InterruptLine), 11u);
    EXPECT_TRUE(KelIsSameDeviceLocation(&device.Location, &location));

    KEL_DEVICE_LOCATION back{};
    EXPECT_EQ(KelGetDeviceLocationFromKelDevice(&device, &back), KEL_SUCCESS);
    EXPECT_TRUE(KelIsSameDeviceLocation(&back, &location));
    KEL_PCI_DEVICE header{};
    ASSERT_EQ(KelGetPciDeviceFromKelDevice(&device, &header), KEL_SUCCESS);
    EXPECT_EQ(Value(header.DeviceID), 0x1572);
    EXPECT_EQ(Value(header.SubsystemVendorID), 0x1234);

    uint8_t is64Bit = 9;
    EXPECT_EQ(KelIsBar0Address64Bit(location, &is64Bit), KEL_SUCCESS);
    EXPECT_EQ(is64Bit, 0);

    KEL_DEVICE unmarked{};
    EXPECT_EQ(KelGetDeviceLocationFromKelDevice(&unmarked, &back), KEL_STATUS_NOT_VALID_PCI_SLOT);
    EXPECT_EQ(KelGetDeviceLocationFromKelDevice(nullptr, &back), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceInformation(location, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(BusScanTest, FailedReadLeavesTheRecordAlone)
{
    KEL_DEVICE device{};
    device.VendorID = 0xAAAA;
    EXPECT_EQ(KelGetDeviceInformation(Location(0x09, 0, 0, 6, 0), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(Value(device.VendorID), 0xAAAA);
    EXPECT_EQ(Value(device.Marker), 0u);

    KEL_DEVICE_LOCATION virtualLocation{};
    virtualLocation.Marker = KEL_VIRTUAL_LOCATION_MARKER;
    virtualLocation.IsVirtual = 1;
    virtualLocation.IsNative = 5;  // built by module 5, which builds none
    EXPECT_TRUE(KelIsVirtualDeviceLocation(&virtualLocation));
    EXPECT_EQ(KelGetDeviceInformation(virtualLocation, &device), KEL_INVALID_PARAMETER);
}

TEST_F(BusScanTest, BarAddressCountsEntriesOfTheType)
{
    KEL_DEVICE device{};
    device.Marker = KEL_DEVICE_MARKER;
    device.BarCount = 3;
    device.Bars[0] = {KEL_BAR_TYPE_MEMORY, 0x1000};
    device.Bars[1] = {KEL_BAR_TYPE_IO, 0xE000};
    device.Bars[2] = {KEL_BAR_TYPE_MEMORY, 0x3000};
    device.Bars[3] = {KEL_BAR_TYPE_MEMORY, 0x4000};  // beyond the count
    EXPECT_EQ(KelGetDeviceBarAddress(&device, 1, KEL_BAR_TYPE_MEMORY), 0x3000u);
    EXPECT_EQ(KelGetDeviceBarAddress(&device, 0, KEL_BAR_TYPE_IO), 0xE000u);
    EXPECT_EQ(KelGetDeviceBarAddress(&device, 2, KEL_BAR_TYPE_MEMORY), 0u);
    device.BarCount = 200;  // a count past the six slots reads only the six
    EXPECT_EQ(KelGetDeviceBarAddress(&device, 2, KEL_BAR_TYPE_MEMORY), 0x4000u);
    device.Marker = 0;
    EXPECT_EQ(KelGetDeviceBarAddress(&device, 0, KEL_BAR_TYPE_MEMORY), 0u);
    EXPECT_EQ(KelGetDeviceBarAddress(nullptr, 0, KEL_BAR_TYPE_MEMORY), 0u);
}

TEST_F(BusScanTest, OverrideTableReusesAnEntryAndHoldsOneHundredTwentyEight)
{
    KEL_DEVICE_LOCATION location = Location(0x02, 0, 0, 6, 0);
    EXPECT_EQ(KelSetDeviceIdOverride(nullptr, 0x1583, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelSetDeviceIdOverride(&location, 0, nullptr), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelSetDeviceIdOverride(&location, 0x1583, nullptr), KEL_SUCCESS);
    // Same bus/device/function/segment from the other source: the entry is taken again.
    KEL_DEVICE_LOCATION same = Location(0x02, 0, 0, 3, 1);
    ASSERT_EQ(KelSetDeviceIdOverride(&same, 0x1584, nullptr), KEL_SUCCESS);
    uint16_t deviceId = 0;
    EXPECT_EQ(_KelGetDeviceIdOverride(same, &deviceId), KEL_SUCCESS);
    EXPECT_EQ(deviceId, 0x1584);

    for (uint32_t entry = 1; entry < KEL_DEVICE_ID_OVERRIDE_COUNT; entry++) {
        KEL_DEVICE_LOCATION other = Location(0x10 + entry / 32, entry % 32, 0, 6, 0);
        ASSERT_EQ(KelSetDeviceIdOverride(&other, 0x1000, nullptr), KEL_SUCCESS) << entry;
    }
    KEL_DEVICE_LOCATION extra = Location(0xF0, 0, 0, 6, 0);
    EXPECT_EQ(KelSetDeviceIdOverride(&extra, 0x1000, nullptr), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(_KelGetDeviceIdOverride(extra, &deviceId), KEL_STATUS_NOT_VALID_PCI_SLOT);
    // A location already in the full table can still be re-pointed.
    EXPECT_EQ(KelSetDeviceIdOverride(&location, 0x1585, nullptr), KEL_SUCCESS);
}

TEST_F(BusScanTest, OverrideKeepsVendor1678OnlyInTheDeviceRecord)
{
    AddSysFsFunction(0x02, 0, 0, MakePciImage(0x1678, 0x1572));
    AddSysFsFunction(0x03, 0, 0, MakePciImage(0x1234, 0x1572));
    const KEL_DEVICE_LOCATION kept = Location(0x02, 0, 0, 6, 0);
    const KEL_DEVICE_LOCATION other = Location(0x03, 0, 0, 6, 0);

    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(kept, &device), KEL_SUCCESS);
    KEL_PCI_DEVICE header{};
    header.VendorID = 0x1678;
    ASSERT_EQ(KelSetDeviceIdOverride(&kept, 0x1583, &device), KEL_SUCCESS);
    EXPECT_EQ(Value(device.VendorID), 0x1678);
    EXPECT_EQ(Value(device.DeviceID), 0x1583);
    ASSERT_EQ(KelSetDeviceIdOverride(&kept, 0x1583, &header), KEL_SUCCESS);
    EXPECT_EQ(Value(header.VendorID), 0x8086);
    EXPECT_EQ(Value(header.DeviceID), 0x1583);

    // Later lookups see the override.
    KEL_DEVICE again{};
    ASSERT_EQ(KelGetDeviceInformation(kept, &again), KEL_SUCCESS);
    EXPECT_EQ(Value(again.VendorID), 0x1678);
    EXPECT_EQ(Value(again.DeviceID), 0x1583);
    ASSERT_EQ(KelSetDeviceIdOverride(&other, 0x1584, nullptr), KEL_SUCCESS);
    ASSERT_EQ(KelGetDeviceInformation(other, &again), KEL_SUCCESS);
    EXPECT_EQ(Value(again.VendorID), 0x8086);
    EXPECT_EQ(Value(again.DeviceID), 0x1584);
}

TEST_F(BusScanTest, ScanAndCount)
{
    AddSysFsFunction(0x02, 0, 0, MakePciImage(0x1234, 0x1));
    AddSysFsFunction(0x02, 0, 1, MakePciImage(0x1234, 0x1));
    AddNativeFunction(0, 0x3b, 0, 0, 0x60, MakePciImage(0x8086, 0x1572));
    OpenDrivers();

    EXPECT_EQ(KelGetDeviceCount(), 3u);
    std::vector<KEL_DEVICE_LOCATION> locations(3);
    uint32_t count = 3;
    EXPECT_EQ(KelScanForDevices(locations.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Value(locations[2].IsNative), 1);
    // Count only: the scan's "not enough space" becomes a success with the count.
    count = 0;
    EXPECT_EQ(KelScanForDevices(nullptr, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(KelScanForDevices(locations.data(), nullptr), KEL_INVALID_PARAMETER);

    Host.Files.clear();
    Host.Drivers[0].ListFails = true;
    EXPECT_EQ(KelGetDeviceCount(), 0u);
}

TEST_F(BusScanTest, ResolutionFindsTheSingleMergedEntry)
{
    const PciImage image = MakePciImage(0x8086, 0x1572);
    AddSysFsFunction(0x3b, 0, 1, image);
    AddSysFsFunction(0x3b, 0, 0, image);
    AddNativeFunction(4, 0x3b, 0, 1, 0x60, image);
    OpenDrivers();

    KEL_DEVICE_LOCATION partial{};
    partial.Bus = 0x3b;
    partial.DeviceFunction = KelMakeDeviceFunction(0, 1);
    KEL_DEVICE_LOCATION resolved{};
    ASSERT_EQ(_KelResolveDeviceLocation(partial, &resolved), KEL_SUCCESS);
    EXPECT_EQ(Value(resolved.IsNative), 1);
    EXPECT_EQ(Value(resolved.BaseDriverID), 4u);
    EXPECT_EQ(KelGetDeviceCount(), 2u);

    partial.Segment = 1;  // the segment takes part
    EXPECT_EQ(_KelResolveDeviceLocation(partial, &resolved), KEL_STATUS_NOT_VALID_PCI_SLOT);
    EXPECT_EQ(_KelResolveDeviceLocation(partial, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(BusScanTest, ReverseLookupsFromHeaderAndSlot)
{
    PciImage first = MakePciImage(0x8086, 0x1572);
    PciImage second = MakePciImage(0x8086, 0x1572);
    second[2] = 0x02000002;  // revision 2
    AddSysFsFunction(0x3b, 0, 0, first);
    AddNativeFunction(1, 0x5e, 0, 1, 0x61, second);
    OpenDrivers();

    KEL_PCI_DEVICE header{};
    std::memcpy(&header, second.data(), sizeof(header));
    KEL_DEVICE_LOCATION found{};
    ASSERT_EQ(KelGetDeviceLocationFromPciDevice(&header, &found), KEL_SUCCESS);
    EXPECT_EQ(Value(found.Bus), 0x5e);
    header.SubsystemID = 0x9999;
    EXPECT_EQ(KelGetDeviceLocationFromPciDevice(&header, &found), KEL_STATUS_NOT_VALID_PCI_SLOT);

    const uint32_t slot = 0x5e | (KelMakeDeviceFunction(0, 1) << 8);
    ASSERT_EQ(KelGetDeviceLocationFromPciExpressSlot(slot, &found), KEL_SUCCESS);
    EXPECT_EQ(Value(found.BaseDriverID), 1u);
    EXPECT_EQ(KelGetDeviceLocationFromPciExpressSlot(0x5f, &found), KEL_STATUS_NOT_VALID_PCI_SLOT);
    EXPECT_EQ(KelGetDeviceLocationFromPciExpressSlot(slot, nullptr), KEL_SUCCESS);
}

TEST(DeviceLocation, SameAndVirtualChecks)
{
    KEL_DEVICE_LOCATION first{};
    first.Bus = 3;
    KEL_DEVICE_LOCATION second = first;
    second.BaseDriverID = 4;  // beyond the first 8 bytes
    EXPECT_TRUE(KelIsSameDeviceLocation(&first, &second));
    second.Reserved0 = 1;
    EXPECT_FALSE(KelIsSameDeviceLocation(&first, &second));
    EXPECT_FALSE(KelIsSameDeviceLocation(&first, nullptr));
    EXPECT_FALSE(KelIsVirtualDeviceLocation(&first));
    EXPECT_FALSE(KelIsVirtualDeviceLocation(nullptr));
    EXPECT_FALSE(KelIsKelDevice(nullptr));
}

}  // namespace
}  // namespace kel_bus_scan_test
