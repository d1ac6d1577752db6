// PCI configuration access: the host's function list, standard and extended
// configuration reads, the refused writes of native-driver mode, and the capability walks.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"
#include "tests/unit/kel_pci_test_host.h"

namespace kel_pci_test {
namespace {

using PciConfigTest = PciHostTest;

TEST_F(PciConfigTest, SysFsWalkTakesWellFormedFunctionNamesOnly)
{
    const PciImage image = MakePciImage(0x1234, 0x5678);
    AddSysFsFunction(0x3b, 0, 0, image);
    AddSysFsFunction(0x3b, 0, 1, image);
    Host.Files["/proc/bus/pci/3b/junk"] = "x";
    Host.Files["/proc/bus/pci/3b/20.0"] = "x";   // device 32 does not exist
    Host.Files["/proc/bus/pci/3b/00.8"] = "x";   // nor does function 8
    Host.Files["/proc/bus/pci/zz/00.0"] = "x";   // not a bus folder
    Host.Files["/proc/bus/pci/3b/.hidden"] = "x";

    std::vector<KEL_DEVICE_LOCATION> locations(8);
    uint16_t count = static_cast<uint16_t>(locations.size());
    ASSERT_EQ(_KelOsSpecReadDeviceLocationsFromSysFs(locations.data(), &count), KEL_SUCCESS);
    ASSERT_EQ(count, 2u);
    for (uint8_t function = 0; function < 2; function++) {
        const KEL_DEVICE_LOCATION expected = Location(0x3b, 0, function, KEL_BASE_DRIVER_ID_NONE, 0);
        EXPECT_EQ(std::memcmp(&locations[function], &expected, sizeof(expected)), 0) << int(function);
    }

    Host.Files.clear();
    count = 8;
    EXPECT_EQ(_KelOsSpecReadDeviceLocationsFromSysFs(locations.data(), &count), KEL_STATUS_INITIALIZATION_FAILED);
    EXPECT_EQ(count, 0u);
}

TEST_F(PciConfigTest, FunctionInBothListsIsListedOnceAsTheNativeDriversOwn)
{
    const PciImage image = MakePciImage(0x1234, 0x5678);
    AddSysFsFunction(0x01, 0, 0, image);
    AddSysFsFunction(0x3b, 0, 1, image);   // also listed by driver 3
    AddNativeFunction(3, 0x3b, 0, 1, 0x77, image);
    AddNativeFunction(3, 0x5e, 0, 0, 0x78, image);
    OpenDrivers();

    std::vector<KEL_DEVICE_LOCATION> locations(8);
    uint16_t count = static_cast<uint16_t>(locations.size());
    ASSERT_EQ(_KelOsSpecReadDeviceLocations(locations.data(), &count), KEL_SUCCESS);
    ASSERT_EQ(count, 3u);
    const KEL_DEVICE_LOCATION expected[] = {
        Location(0x01, 0, 0, KEL_BASE_DRIVER_ID_NONE, 0),
        Location(0x3b, 0, 1, 3, 1),
        Location(0x5e, 0, 0, 3, 1),
    };
    for (size_t index = 0; index < 3; index++) {
        EXPECT_EQ(std::memcmp(&locations[index], &expected[index], sizeof(KEL_DEVICE_LOCATION)), 0) << index;
    }
    uint16_t counted = 0;
    EXPECT_EQ(_KelOsSpecReadDeviceLocations(nullptr, &counted), KEL_SUCCESS);
    EXPECT_EQ(counted, 3u);
    EXPECT_EQ(_KelOsSpecGetDeviceLocationsCount(), 3u);
}

TEST_F(PciConfigTest, NativeDevicesBeyondTheCapacityAreOnlyCounted)
{
    for (uint8_t device = 0; device < 20; device++) {
        for (uint8_t function = 0; function < 2; function++) {
            AddSysFsFunction(0x10, device, function, MakePciImage(0x1234, 0x1));
        }
    }
    AddNativeFunction(0, 0x80, 0, 0, 0x90, MakePciImage(0x1234, 0x2));
    AddNativeFunction(0, 0x80, 0, 1, 0x91, MakePciImage(0x1234, 0x2));
    OpenDrivers();

    KEL_DEVICE_LOCATION sentinel{};
    sentinel.Bus = 0xEE;
    std::vector<KEL_DEVICE_LOCATION> locations(33, sentinel);
    uint16_t count = 32;
    ASSERT_EQ(_KelOsSpecReadDeviceLocations(locations.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(count, 34u);
    for (size_t index = 0; index < 32; index++) {
        EXPECT_EQ(Value(locations[index].Bus), 0x10) << index;
        EXPECT_EQ(Value(locations[index].IsNative), 0) << index;
    }
    EXPECT_EQ(Value(locations[32].Bus), 0xEE);  // nothing past the capacity
}

TEST_F(PciConfigTest, LocationSourcesFailingAloneOrTogether)
{
    uint16_t count = 0;
    EXPECT_EQ(_KelOsSpecReadDeviceLocations(nullptr, nullptr), KEL_INVALID_PARAMETER);

    // "/proc/bus/pci" present, no native driver answers: still a success.
    AddSysFsFunction(0x02, 0, 0, MakePciImage(0x1234, 0x1));
    EXPECT_EQ(_KelOsSpecReadDeviceLocations(nullptr, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 1u);

    // Neither source: the drivers' status.
    Host.Files.clear();
    count = 0;
    EXPECT_EQ(_KelOsSpecReadDeviceLocations(nullptr, &count), KEL_STATUS_CANNOT_READ_DEVICE_LIST);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(_KelOsSpecGetDeviceLocationsCount(), 0u);

    // Only the native drivers.
    AddNativeFunction(1, 0x40, 0, 0, 0x50, MakePciImage(0x1234, 0x1));
    OpenDrivers();
    count = 0;
    EXPECT_EQ(_KelOsSpecReadDeviceLocations(nullptr, &count), KEL_SUCCESS);
    EXPECT_EQ(count, 1u);
}

TEST_F(PciConfigTest, BusScanCountsWithoutArrayAndRetriesAnEmptyBusFiveTimes)
{
    AddSysFsFunction(0x02, 0, 0, MakePciImage(0x1234, 0x1));
    uint32_t count = 0;
    EXPECT_EQ(KelScanPciBus(nullptr, &count), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(KelScanPciBus(nullptr, nullptr), KEL_INVALID_PARAMETER);

    Host.Files.erase(SysFsPath(0x02, 0, 0));
    Host.Drivers[0].Opens = true;  // answers, with an empty list
    OpenDrivers();
    Host.Calls.clear();
    std::vector<KEL_DEVICE_LOCATION> locations(4);
    count = 4;
    EXPECT_EQ(KelScanPciBus(locations.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(CallsOf(KEL_BASE_DRIVER_CALLBACK_DEVICES), 5u);
}

TEST_F(PciConfigTest, ReadPciDeviceUsesTheLocationsCarrier)
{
    const PciImage legacy = MakePciImage(0x1111, 0x2222);
    const PciImage native = MakePciImage(0x3333, 0x4444);
    AddSysFsFunction(0x02, 3, 1, legacy);
    AddSysFsFunction(0x02, 3, 2, legacy, 8);  // a short file
    AddNativeFunction(2, 0x40, 0, 0, 0x50, native);
    OpenDrivers();

    std::array<uint32_t, 16> dwords{};
    ASSERT_EQ(KelReadPciDevice(Location(0x02, 3, 1, 6, 0), dwords.data(), 16), KEL_SUCCESS);
    EXPECT_EQ(dwords[0], legacy[0]);
    EXPECT_EQ(KelReadPciDevice(Location(0x02, 3, 2, 6, 0), dwords.data(), 16), KEL_STATUS_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(KelReadPciDevice(Location(0x02, 4, 0, 6, 0), dwords.data(), 16), KEL_STATUS_INVALID_PCI_SLOT);
    ASSERT_EQ(KelReadPciDevice(Location(0x40, 0, 0, 2, 1), dwords.data(), 16), KEL_SUCCESS);
    EXPECT_EQ(dwords[0], native[0]);
    EXPECT_EQ(KelReadPciDevice(Location(0x40, 0, 0, 2, 1), nullptr, 16), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadPciDevice(Location(0x40, 0, 0, 2, 1), dwords.data(), 0), KEL_INVALID_PARAMETER);
}

TEST_F(PciConfigTest, ConfigReadsTakeDwordsBelow64AndEvenOffsetsBelow256)
{
    PciImage image = MakePciImage(0x8086, 0x1572);
    image[63] = 0xAABBCCDD;
    AddNativeFunction(0, 0x40, 0, 0, 0x50, image);
    OpenDrivers();
    const KEL_DEVICE_LOCATION location = Location(0x40, 0, 0, 0, 1);

    uint32_t value = 0x12345678;
    Host.Calls.clear();
    EXPECT_EQ(KelReadPciConfig32(location, 64, &value), KEL_INVALID_PARAMETER);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_TRUE(Host.Calls.empty());
    ASSERT_EQ(KelReadPciConfig32(location, 63, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xAABBCCDDu);
    ASSERT_EQ(KelReadPciConfig32Masked(location, 63, 0x5, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x00BB00DDu);

    uint16_t half = 0;
    ASSERT_EQ(KelReadPciConfig16(location, 2, &half), KEL_SUCCESS);
    EXPECT_EQ(half, 0x1572);
    ASSERT_EQ(KelReadPciConfig16(location, 0, &half), KEL_SUCCESS);
    EXPECT_EQ(half, 0x8086);
    ASSERT_EQ(KelReadPciConfig16(location, 254, &half), KEL_SUCCESS);
    EXPECT_EQ(half, 0xAABB);

    Host.Calls.clear();
    for (uint32_t offset : {1u, 3u, 255u, 256u, 258u}) {
        EXPECT_EQ(KelReadPciConfig16(location, offset, &half), KEL_INVALID_PARAMETER) << offset;
        EXPECT_EQ(KelWritePciConfig16(location, offset, 0), KEL_INVALID_PARAMETER) << offset;
    }
    EXPECT_TRUE(Host.Calls.empty());

    // Configuration reads of a function no native driver lists fail at the driver lookup.
    EXPECT_EQ(KelReadPciConfig32(Location(0x41, 0, 0, 6, 0), 0, &value), KEL_STATUS_BASE_DRIVER_NOT_FOUND);
}

TEST_F(PciConfigTest, WritesAreRefusedWithoutTheDiagnosticDriver)
{
    AddNativeFunction(0, 0x40, 0, 0, 0x50, MakePciImage(0x8086, 0x1572));
    OpenDrivers();
    const KEL_DEVICE_LOCATION location = Location(0x40, 0, 0, 0, 1);
    const PciImage before = Host.PciImages[0x50];
    const uint8_t data[4] = {1, 2, 3, 4};
    Host.Calls.clear();

    EXPECT_EQ(KelWritePciConfig32(location, 1, 0), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelWritePciConfig32Masked(location, 1, 0xF, 0), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelWritePciConfig16(location, 4, 0), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelWritePciExConfig32(location, 300, 0), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelWritePciExConfig32Masked(location, 300, 0x3, 0), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelWritePciExConfigBytes(location, 0x100, 4, data), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelWritePciExConfig8(location, 0x100, 1), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    uint8_t buffer[8] = {};
    EXPECT_EQ(KelReadPciExConfigBytes(location, 0x100, 8, buffer), KEL_STATUS_PCI_CONFIG_NOT_AVAILABLE);
    EXPECT_EQ(KelWritePciConfig32(location, 64, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelWritePciExConfigBytes(location, 4096, 1, data), KEL_INVALID_PARAMETER);

    EXPECT_TRUE(Host.Calls.empty());
    EXPECT_EQ(Host.PciImages[0x50], before);
}

// ---- capability walks ----

struct CapabilityCase {
    const char* Name;
    std::vector<std::array<uint8_t, 3>> List;  // (offset, ID, next)
    uint8_t Wanted;
    int64_t Expected;  // offset, or -1 when not found
};

class CapabilityWalkTest : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(CapabilityWalkTest, FindsOrEndsTheWalk)
{
    const CapabilityCase& test = GetParam();
    PciImage dwords{};
    dwords[1] = 0x10u << 16;
    if (!test.List.empty()) {
        SetImageByte(dwords, 0x34, test.List.front()[0]);
    }
    for (const auto& [offset, id, next] : test.List) {
        SetImageByte(dwords, offset & 0xFC, id);
        SetImageByte(dwords, (offset & 0xFC) + 1u, next);
    }
    KEL_PCI_DEVICE image{};
    std::memcpy(&image, dwords.data(), sizeof(image));
    uint32_t found = 0xFFFF;
    const uint8_t* capability = _KelFindCapabilityInImage(&image, test.Wanted, &found);
    if (test.Expected < 0) {
        EXPECT_EQ(capability, nullptr);
    } else {
        ASSERT_NE(capability, nullptr);
        EXPECT_EQ(found, static_cast<uint32_t>(test.Expected));
        EXPECT_EQ(capability, reinterpret_cast<const uint8_t*>(&image) + test.Expected);
    }
}

std::vector<std::array<uint8_t, 3>> FullChain()
{
    // Every dword from 0x40 to 0xFC, the wanted ID in the last one: 48 capabilities.
    std::vector<std::array<uint8_t, 3>> chain;
    for (uint32_t offset = 0x40; offset <= 0xFC; offset += 4) {
        chain.push_back({static_cast<uint8_t>(offset), static_cast<uint8_t>(offset == 0xFC ? 0x11 : 0x09),
                         static_cast<uint8_t>(offset == 0xFC ? 0 : offset + 4)});
    }
    return chain;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CapabilityWalkTest,
    ::testing::Values(CapabilityCase{"Found", {{0x40, 0x01, 0x50}, {0x50, 0x10, 0x00}}, 0x10, 0x50},
                      CapabilityCase{"EndsAtZero", {{0x40, 0x01, 0x50}, {0x50, 0x10, 0x00}}, 0x05, -1},
                      CapabilityCase{"EndsAtFF", {{0x40, 0x01, 0xFF}}, 0x05, -1},
                      CapabilityCase{"Cycle", {{0x40, 0x01, 0x50}, {0x50, 0x05, 0x40}}, 0x11, -1},
                      CapabilityCase{"SelfLoop", {{0x48, 0x01, 0x48}}, 0x11, -1},
                      CapabilityCase{"LowBitsMasked", {{0x43, 0x01, 0x52}, {0x50, 0x11, 0x00}}, 0x11, 0x50},
                      CapabilityCase{"IntoTheHeader", {{0x40, 0x01, 0x10}}, 0x02, -1},
                      CapabilityCase{"FortyEightHops", FullChain(), 0x11, 0xFC}),
    [](const ::testing::TestParamInfo<CapabilityCase>& info) { return std::string(info.param.Name); });

TEST(CapabilityWalk, CyclicListStopsAfterFortyEightHops)
{
    // A reader that answers the same capability forever.
    struct Counter {
        uint32_t Reads = 0;
    } counter;
    auto reader = [](void* Context, uint32_t Offset, uint8_t* Value) -> KEL_STATUS {
        static_cast<Counter*>(Context)->Reads++;
        *Value = Offset == 0x40 ? 0x01 : 0x40;  // 0x34 and the next field point at 0x40, ID 1
        return KEL_SUCCESS;
    };
    uint32_t offset = 0;
    EXPECT_EQ(_KelWalkPciCapabilityList(reader, &counter, 0x10, &offset), KEL_STATUS_PCI_CAPABILITY_NOT_FOUND);
    EXPECT_EQ(counter.Reads, 1u + 2u * KEL_PCI_CAPABILITY_MAX_HOPS);
}

TEST(CapabilityWalk, ImageWithoutListStatusBitHasNoCapabilities)
{
    PciImage dwords{};
    SetImageByte(dwords, 0x34, 0x40);
    SetImageByte(dwords, 0x40, 0x10);
    KEL_PCI_DEVICE image{};
    std::memcpy(&image, dwords.data(), sizeof(image));
    EXPECT_EQ(_KelFindCapabilityInImage(&image, 0x10, nullptr), nullptr);
    image.Status = 0x10;
    EXPECT_NE(_KelFindCapabilityInImage(&image, 0x10, nullptr), nullptr);
    EXPECT_EQ(_KelFindCapabilityInImage(nullptr, 0x10, nullptr), nullptr);
}

TEST_F(PciConfigTest, CapabilitySearchesOfALocation)
{
    PciImage express = MakePciImage(0x8086, 0x1572);
    AddCapabilities(express, {{0x40, 0x01, 0x60}, {0x60, 0x10, 0x00}});
    PciImage plain = MakePciImage(0x8086, 0x1573);
    AddCapabilities(plain, {{0x40, 0x07, 0x00}});
    AddNativeFunction(0, 0x40, 0, 0, 0x50, express);
    AddSysFsFunction(0x41, 0, 0, plain);
    OpenDrivers();
    const KEL_DEVICE_LOCATION native = Location(0x40, 0, 0, 0, 1);
    const KEL_DEVICE_LOCATION legacy = Location(0x41, 0, 0, 6, 0);

    uint32_t offset = 0;
    EXPECT_TRUE(KelFindPciCapability(native, 0x10, &offset));
    EXPECT_EQ(offset, 0x60u);
    EXPECT_EQ(KelFindPciExpressCapability(native), KEL_SUCCESS);
    EXPECT_FALSE(KelIsPciXDevice(native));
    EXPECT_EQ(KelFindPciExpressCapability(legacy), KEL_STATUS_PCI_CAPABILITY_NOT_FOUND);
    EXPECT_TRUE(KelIsPciXDevice(legacy));
    EXPECT_FALSE(KelFindPciCapability(Location(0x42, 0, 0, 6, 0), 0x10, &offset));

    // The same list through extended-space dword reads of the native driver.
    offset = 0;
    EXPECT_EQ(_KelFindPciExCapability(native, 0x10, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x60u);
    EXPECT_EQ(_KelFindPciExCapability(native, 0x05, &offset), KEL_STATUS_PCI_CAPABILITY_NOT_FOUND);
}

TEST(CapabilityWalk, ExtendedListEndsWhenTheNextOffsetDoesNotIncrease)
{
    std::vector<uint32_t> image(1024, 0);
    image[256 / 4] = 0x0001 | (0x150u << 20);  // AER, next 0x150
    image[0x150 / 4] = 0x0003 | (0x1A3u << 20);  // serial number, next 0x1A0 (low bits dropped)
    image[0x1A0 / 4] = 0x000B | (0x100u << 20);  // vendor-specific, next points back
    uint32_t offset = 0;
    EXPECT_EQ(_KelFindPciExExtendedCapability(image.data(), 0x0003, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x150u);
    EXPECT_EQ(_KelFindPciExExtendedCapability(image.data(), 0x000B, &offset), KEL_SUCCESS);
    EXPECT_EQ(offset, 0x1A0u);
    EXPECT_EQ(_KelFindPciExExtendedCapability(image.data(), 0x0019, &offset), KEL_STATUS_PCI_CAPABILITY_NOT_FOUND);
    EXPECT_EQ(_KelFindPciExExtendedCapability(nullptr, 0x0019, &offset), KEL_INVALID_PARAMETER);
}

// ---- extended space ----

TEST_F(PciConfigTest, ExtendedDwordReadsAndDeviceInfoInNativeMode)
{
    PciImage image = MakePciImage(0x1678, 0x1572);
    image[3] = 0x00800000;  // multi-function header
    AddNativeFunction(0, 0x40, 0, 0, 0x50, image);
    OpenDrivers();
    const KEL_DEVICE_LOCATION location = Location(0x40, 0, 0, 0, 1);

    uint32_t value = 0;
    EXPECT_EQ(KelReadPciExConfigDword(location, 1024, &value), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelReadPciExConfigDword(location, 2, &value), KEL_SUCCESS);
    EXPECT_EQ(value, image[2]);
    ASSERT_EQ(KelReadPciExConfigDwordMasked(location, 0, 0xC, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0x15720000u);
    EXPECT_TRUE(KelIsMultiFunctionDevice(location));

    std::vector<uint32_t> info(80, 0xDEADBEEF);
    EXPECT_EQ(KelReadPciExDeviceInfo(location, info.data(), 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadPciExDeviceInfo(location, info.data(), 1025), KEL_INVALID_PARAMETER);
    // The fake driver answers only the first 256 bytes: the read stops there, the rest is 0.
    EXPECT_NE(KelReadPciExDeviceInfo(location, info.data(), 80), KEL_SUCCESS);
    EXPECT_EQ(info[2], image[2]);
    EXPECT_EQ(info[64], 0u);
    EXPECT_EQ(info[79], 0u);

    ASSERT_EQ(KelSetDeviceIdOverride(&location, 0x1583, nullptr), KEL_SUCCESS);
    ASSERT_EQ(KelReadPciExDeviceInfo(location, info.data(), 16), KEL_SUCCESS);
    EXPECT_EQ(info[0], 0x15838086u);
}

// In diagnostic-driver mode the byte-range checks come before any mapping.
TEST_F(PciConfigTest, ExtendedByteRangesStayInsideTheSpace)
{
    KelOsState.AccessMode = KEL_ACCESS_JX_DRIVER;
    const KEL_DEVICE_LOCATION location = Location(0x40, 0, 0, 6, 0);
    uint8_t buffer[16] = {};
    EXPECT_EQ(KelReadPciExConfigspace(location, 4092, 8, buffer), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadPciExConfigspace(location, 4096, 0, buffer), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadPciExConfigBytes(location, 4092, 8, buffer), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelWritePciExConfigBytes(location, 4096, 1, buffer), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelWritePciExConfig16(location, 4095, 0xFFFF), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadPciExConfig32(location, 1024, reinterpret_cast<uint32_t*>(buffer)), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelWritePciExConfigDword(location, 1024, 0), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(Host.Calls.empty());
}

}  // namespace
}  // namespace kel_pci_test
