// Device names and the generic slots: branding names by module and MAC type, the generic
// table and its buffer rule, names of locations, adapters and headers, interface names and
// function counts on a simulated host, PHY type texts, and the generic MSI, MSI-X
// (with the table BAR indicator checks) and auxiliary-register implementations.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/pci_i.h"
#include "sim/sim_platform.h"
#include "sim/sim_platform_override.h"
#include "tests/unit/kel_pci_test_host.h"
#include "tests/unit/sim_test_host.h"

namespace kel_device_names_test {
namespace {

constexpr uint16_t VENDOR = 0x8086;
constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint64_t Port0Bar0 = 0xa0000000;  // the demo host's module-7 adapter, port 0
constexpr uint32_t Port0Bar0Size = 0x2000000;

KEL_VENDOR_INFORMATION Info(uint16_t DeviceId, uint16_t Vendor = VENDOR)
{
    return KEL_VENDOR_INFORMATION{Vendor, DeviceId, 0x1234, 0x0001, 1};
}

// ---- branding names ----

struct BrandingCase {
    uint16_t DeviceId;
    const char* Name;
};

// A device of each MAC type sampled, per module, and the generic table's rows.
const BrandingCase BRANDING_CASES[] = {
    // module 0
    {0x1000, "Vorn Family 0 Series 1 Adapter"},
    {0x10A7, "Vorn Family 0 Series 3 Adapter"},
    {0x10CA, "Vorn Family 0 Virtual Function"},
    {0x1520, "Vorn Family 0 Virtual Function"},
    // module 3
    {0x10B6, "Vorn Family 3 Series 1 Adapter"},
    {0x10D8, "Vorn Family 3 Series 2 Adapter"},
    {0x1562, "Vorn Family 3 Series 4 Adapter"},
    {0x57AC, "Vorn Family 3 Series 7 Adapter"},
    {0x10ED, "Vorn Family 3 Virtual Function"},
    // module 5
    {0x1572, "Vorn Family 5 Series 1 Adapter"},
    {0x154C, "Vorn Family 5 Series 1 Virtual Function"},
    {0x37D0, "Vorn Family 5 Series 3 Adapter"},
    {0x374D, "Vorn Family 5 Series 3 Virtual Function"},
    // module 7
    {0x1590, "Vorn Family 7 Series 1 Adapter"},
    {0x1593, "Vorn Family 7 Series 2 Adapter"},
    {0x12DE, "Vorn Family 7 Series 3 Adapter"},
    {0x188E, "Vorn Family 7 Series 4 Adapter"},
    {0x0DBD, "Vorn Family 7 Series 5 Adapter"},
    {0x579F, "Vorn Family 7 Series 6 Adapter"},
    // no module: the generic table, then nobody's
    {0x0DA0, "Vorn Management Controller Function"},
    {0x0DA4, "Vorn Sideband Bridge Function"},
    {0x0DA5, "Unknown Device"},
};

TEST(DeviceBranding, EachModulesMacTypesAndTheGenericRowsHaveTheirNames)
{
    for (const BrandingCase& c : BRANDING_CASES) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << c.DeviceId);
        const KEL_VENDOR_INFORMATION info = Info(c.DeviceId);
        char text[64];
        std::memset(text, 'x', sizeof(text));
        uint32_t length = sizeof(text);
        EXPECT_EQ(KelGetDeviceBrandingStringFromVendorInfo(&info, text, &length), KEL_SUCCESS);
        EXPECT_STREQ(text, c.Name);
        EXPECT_EQ(length, std::strlen(c.Name));
    }
    // The generic rows are for devices no module claims.
    for (const KEL_DEVICE_BRANDING_ENTRY& row : KelGenericBrandingTable) {
        const KEL_VENDOR_INFORMATION info = Info(row.DeviceID, row.VendorID);
        EXPECT_FALSE(KelFindModuleForVendorInfo(&info, nullptr)) << row.DeviceID;
    }
    // A foreign vendor with a known device ID is nobody's.
    const KEL_VENDOR_INFORMATION foreign = Info(0x1593, 0x1234);
    char text[32];
    uint32_t length = sizeof(text);
    EXPECT_EQ(KelGetDeviceBrandingStringFromVendorInfo(&foreign, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Unknown Device");
}

TEST(DeviceBranding, ABufferThatCannotHoldNameAndTerminatorIsReportedAndCut)
{
    const std::string name = "Vorn Timing Function";
    for (uint16_t device : {uint16_t{0x0DA1}, uint16_t{0x1593}}) {
        const KEL_VENDOR_INFORMATION info = Info(device);
        const std::string expected = device == 0x0DA1 ? name : "Vorn Family 7 Series 2 Adapter";
        const auto size = static_cast<uint32_t>(expected.size());
        struct Case {
            uint32_t Capacity;
            KEL_STATUS Status;
            std::string Text;
        };
        const Case cases[] = {
            {size + 1, KEL_SUCCESS, expected},
            {size, KEL_STATUS_NOT_ENOUGH_SPACE, expected.substr(0, size - 1)},
            {4, KEL_STATUS_NOT_ENOUGH_SPACE, expected.substr(0, 3)},
        };
        for (const Case& c : cases) {
            std::vector<char> buffer(64, 'x');
            uint32_t length = c.Capacity;
            EXPECT_EQ(KelGetDeviceBrandingStringFromVendorInfo(&info, buffer.data(), &length), c.Status)
                << device << " capacity " << c.Capacity;
            EXPECT_EQ(std::string(buffer.data()), c.Text);
            EXPECT_EQ(length, size);
            // Nothing is written past the capacity.
            EXPECT_EQ(buffer[c.Capacity], 'x');
        }
        // Capacity 0 writes nothing and still reports the length.
        char untouched = 'x';
        uint32_t length = 0;
        EXPECT_EQ(KelGetDeviceBrandingStringFromVendorInfo(&info, &untouched, &length), KEL_STATUS_NOT_ENOUGH_SPACE);
        EXPECT_EQ(untouched, 'x');
        EXPECT_EQ(length, size);
    }
    char text[8];
    uint32_t length = sizeof(text);
    const KEL_VENDOR_INFORMATION info = Info(0x0DA1);
    EXPECT_EQ(KelGetDeviceBrandingStringFromVendorInfo(nullptr, text, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceBrandingStringFromVendorInfo(&info, nullptr, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceBrandingStringFromVendorInfo(&info, text, nullptr), KEL_INVALID_PARAMETER);
}

// Shadow RAM word 3 of the OEM board test, and the words it was asked for.
uint16_t OemWord3 = 0;
KEL_STATUS ReadOemWord(KEL_ADAPTER_HANDLE, uint32_t Word, uint16_t* Value)
{
    *Value = Word == 3 ? OemWord3 : 0;
    return KEL_SUCCESS;
}

TEST(DeviceBranding, TheOemBoardNamesItselfOnlyWithTheOemFlagAndItsRetailBitClear)
{
    const std::string oem = "Vorn Family 0 Dual Port Server Adapter, OEM A";
    struct Case {
        const char* Name;
        uint16_t SubsystemId;
        uint32_t InitFlags;
        uint16_t Word3;
        uint32_t Capacity;
        std::string Text;  // empty: the location's name is asked (none here: a failure)
        uint32_t Length;
    };
    const Case cases[] = {
        {"OEM build", 0x115E, 0x20000000, 0x0000, 64, oem, 45},
        {"cut to a capacity of 45", 0x115E, 0x20000000, 0x0000, 45, oem.substr(0, 44), 44},
        {"cut to a capacity of 10", 0x115E, 0x60000800, 0x07FF, 10, oem.substr(0, 9), 9},
        {"retail bit set", 0x115E, 0x20000000, 0x0800, 64, "", 0},
        {"no OEM flag", 0x115E, 0x00000800, 0x0000, 64, "", 0},
        {"another subsystem", 0x115F, 0x20000000, 0x0000, 64, "", 0},
    };
    for (const Case& c : cases) {
        KEL_ADAPTER_STRUCTURE* adapter = nullptr;
        ASSERT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &adapter), KEL_SUCCESS);
        adapter->Magic = _KelGetAdapterMagic(adapter);
        adapter->VendorID = 0x8086;
        adapter->DeviceID = 0x105E;
        adapter->SubsystemVendorID = 0x8086;
        adapter->SubsystemID = c.SubsystemId;
        adapter->InitFlags = c.InitFlags;
        adapter->Operations.KelReadEeprom16 = ReadOemWord;
        OemWord3 = c.Word3;
        std::vector<char> text(80, 'x');
        uint32_t length = c.Capacity;
        const KEL_STATUS status = KelGetAdapterBrandingString(adapter, text.data(), &length);
        if (c.Text.empty()) {
            EXPECT_NE(status, KEL_SUCCESS) << c.Name;  // the zero location names no device
        } else {
            EXPECT_EQ(status, KEL_SUCCESS) << c.Name;
            EXPECT_EQ(std::string(text.data()), c.Text) << c.Name;
            EXPECT_EQ(length, c.Length) << c.Name;
            EXPECT_EQ(text[c.Capacity], 'x') << c.Name;
        }
        _KelFreeAdapterStructure(adapter);
    }
}

TEST(DeviceBranding, RowsMatchOnSubsystemWildcardsAndExactRevision)
{
    const KEL_DEVICE_BRANDING_ENTRY table[] = {
        {VENDOR, 0x0100, 0xFFFF, 0xFFFF, 0x01, "revision one", nullptr},
        {VENDOR, 0x0100, 0x1234, 0xFFFF, 0xFF, "subsystem vendor 0x1234", nullptr},
        {VENDOR, 0x0100, 0xFFFF, 0xFFFF, 0xFF, "any", nullptr},
        {VENDOR, 0x0200, 0xFFFF, 0xFFFF, 0xFF, nullptr, nullptr},
    };
    struct Case {
        KEL_VENDOR_INFORMATION Info;
        const char* Name;
    };
    const Case cases[] = {
        {{VENDOR, 0x0100, 0x1111, 0x2222, 0x01}, "revision one"},
        {{VENDOR, 0x0100, 0x1234, 0x2222, 0x02}, "subsystem vendor 0x1234"},
        {{VENDOR, 0x0100, 0x4321, 0x2222, 0x02}, "any"},
        {{VENDOR, 0x0200, 0x4321, 0x2222, 0x02}, "Unknown Device"},  // a row without a name
        {{0x1234, 0x0100, 0x4321, 0x2222, 0x01}, "Unknown Device"},
    };
    for (const Case& c : cases) {
        uint32_t length = 0;
        EXPECT_STREQ(_KelFindBrandingName(&c.Info, &length, table, 4), c.Name);
        EXPECT_EQ(length, std::strlen(c.Name));
    }
}

// ---- on a simulated host ----

class DeviceNamesHostTest : public simtest::SimHostTest {
protected:
    void TearDown() override
    {
        VornSetPlatformForTesting(nullptr);
        for (KEL_ADAPTER_STRUCTURE* adapter : Adapters) {
            if (adapter->OsContext != nullptr) {
                _KelReleaseAdapterOs(adapter);
            }
            _KelFreeAdapterStructure(adapter);
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    void Start()
    {
        UseHost("demo");
        ASSERT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
        uint32_t count = static_cast<uint32_t>(Scanned.size());
        ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
        ScannedCount = count;
    }

    KEL_DEVICE_LOCATION Find(uint8_t Bus, uint8_t Function)
    {
        for (uint32_t index = 0; index < ScannedCount; index++) {
            const KEL_DEVICE_LOCATION& location = Scanned[index];
            if (location.Bus == Bus && KelLocationFunction(location) == Function && location.IsNative != 0) {
                return location;
            }
        }
        ADD_FAILURE() << "no location " << int(Bus) << "/" << int(Function);
        return {};
    }

    // A registered adapter of the location with its OS side up, as a module leaves it.
    KEL_ADAPTER_STRUCTURE* Register(KEL_DEVICE_LOCATION Location)
    {
        KEL_ADAPTER_STRUCTURE* adapter = nullptr;
        EXPECT_EQ(_KelAllocateAdapterStructure(Location, &adapter), KEL_SUCCESS);
        adapter->Magic = _KelGetAdapterMagic(adapter);
        adapter->RegisterWindow = reinterpret_cast<void*>(Port0Bar0);
        adapter->RegisterWindowPhysical = Port0Bar0;
        adapter->RegisterWindowSize = Port0Bar0Size;
        Adapters.push_back(adapter);
        KEL_DEVICE device{};
        EXPECT_EQ(_KelInitializeAdapterOs(adapter->Location, &device, adapter, 0), KEL_SUCCESS);
        return adapter;
    }

    std::array<KEL_DEVICE_LOCATION, 32> Scanned{};
    uint32_t ScannedCount = 0;
    std::vector<KEL_ADAPTER_STRUCTURE*> Adapters;
};

TEST_F(DeviceNamesHostTest, LocationsHeadersAndAdaptersAreNamedByTheirClaimingModule)
{
    Start();
    char text[64];
    uint32_t length = sizeof(text);
    ASSERT_EQ(KelGetDeviceBrandingString(&Scanned[0], text, &length), KEL_SUCCESS);
    const KEL_DEVICE_LOCATION module7 = Find(0x3b, 1);
    const KEL_DEVICE_LOCATION module5 = Find(0x5e, 0);
    length = sizeof(text);
    EXPECT_EQ(KelGetDeviceBrandingString(&module7, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Vorn Family 7 Series 2 Adapter");
    length = sizeof(text);
    EXPECT_EQ(KelGetDeviceBrandingString(&module5, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Vorn Family 5 Series 1 Adapter");
    // The location rule for a short buffer is the same as the record's.
    length = 10;
    EXPECT_EQ(KelGetDeviceBrandingString(&module5, text, &length), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_STREQ(text, "Vorn Fami");
    EXPECT_EQ(length, 30u);

    // A header is named through the scanned function it matches.
    KEL_PCI_DEVICE header{};
    ASSERT_EQ(KelReadPciDevice(module5, reinterpret_cast<uint32_t*>(&header), KEL_PCI_HEADER_DWORDS), KEL_SUCCESS);
    length = sizeof(text);
    EXPECT_EQ(KelGetPciDeviceBrandingString(&header, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Vorn Family 5 Series 1 Adapter");
    header.DeviceID = 0x0DA0;
    EXPECT_EQ(KelGetPciDeviceBrandingString(&header, text, &length), KEL_STATUS_NOT_VALID_PCI_SLOT);

    KEL_ADAPTER_STRUCTURE* adapter = Register(module7);
    length = sizeof(text);
    EXPECT_EQ(KelGetAdapterBrandingString(adapter, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Vorn Family 7 Series 2 Adapter");
    KEL_ADAPTER_STRUCTURE stray{};
    EXPECT_EQ(KelGetAdapterBrandingString(&stray, text, &length), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelGetAdapterBrandingString(nullptr, text, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceBrandingString(nullptr, text, &length), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDeviceBrandingString(&module7, text, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetPciDeviceBrandingString(nullptr, text, &length), KEL_INVALID_PARAMETER);
}

TEST_F(DeviceNamesHostTest, ConnectionNamesAreTheInterfaceNamesOfTheNativeDriver)
{
    Start();
    struct Case {
        uint8_t Bus;
        uint8_t Function;
        const char* Name;
    };
    for (const Case& c : {Case{0x3b, 0, "vmnic0"}, Case{0x3b, 1, "vmnic1"}, Case{0x5e, 0, "vmnic2"}}) {
        const KEL_DEVICE_LOCATION location = Find(c.Bus, c.Function);
        char text[16] = {};
        uint32_t length = sizeof(text);
        EXPECT_EQ(KelGetLocationConnectionName(&location, text, &length), KEL_SUCCESS) << c.Name;
        EXPECT_STREQ(text, c.Name);
    }
    const KEL_DEVICE_LOCATION location = Find(0x3b, 0);
    char text[4];
    uint32_t length = sizeof(text);
    EXPECT_EQ(KelGetLocationConnectionName(&location, text, &length), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(KelGetLocationConnectionName(nullptr, text, &length), KEL_INVALID_PARAMETER);
}

TEST_F(DeviceNamesHostTest, HighestFunctionNumberCountsTheFunctionsOfTheSameDevice)
{
    Start();
    uint32_t number = 0xAA;
    const KEL_DEVICE_LOCATION port0 = Find(0x3b, 0);
    EXPECT_EQ(KelGetHighestFunctionNumber(&port0, &number), KEL_SUCCESS);
    EXPECT_EQ(number, 1u);
    KEL_DEVICE_LOCATION other = port0;
    other.DeviceFunction = KelMakeDeviceFunction(5, 0);
    number = 0xAA;
    EXPECT_EQ(KelGetHighestFunctionNumber(&other, &number), KEL_SUCCESS);
    EXPECT_EQ(number, 0u);
    other = port0;
    other.Segment = 1;
    EXPECT_EQ(KelGetHighestFunctionNumber(&other, &number), KEL_SUCCESS);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(KelGetHighestFunctionNumber(nullptr, &number), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetHighestFunctionNumber(&port0, nullptr), KEL_INVALID_PARAMETER);
}

// What the interrupt-cause slot was asked.
uint64_t AskedBar = 0;
uint32_t VectorMaskSlot(KEL_ADAPTER_HANDLE, uint64_t TableBarAddress)
{
    AskedBar = TableBarAddress;
    return 0xFFFFFFFF;
}

TEST_F(DeviceNamesHostTest, MsiAndMsixCapabilitiesOfTheAdaptersFunction)
{
    Start();
    const KEL_DEVICE_LOCATION port0 = Find(0x3b, 0);
    KEL_ADAPTER_STRUCTURE* adapter = Register(port0);

    uint32_t expectedMsi = 0;
    uint32_t expectedMsix = 0;
    ASSERT_TRUE(KelFindPciCapability(port0, 5, &expectedMsi));
    ASSERT_TRUE(KelFindPciCapability(port0, 17, &expectedMsix));

    // Through the dispatcher, as a module filler installs it.
    adapter->Operations.KelGetMsiCapability = _KelGenericGetMsiCapability;
    uint32_t offset = 0;
    uint8_t present = 0;
    EXPECT_EQ(KelGetMsiCapability(adapter, &offset, &present), KEL_SUCCESS);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(offset, expectedMsi);

    // The demo adapter's table lies at offset 0 of its 64-bit BAR 3.
    uint32_t bar3 = 0;
    uint32_t bar4 = 0;
    ASSERT_EQ(KelReadPciConfig32(port0, 4 + 3, &bar3), KEL_SUCCESS);
    ASSERT_EQ(KelReadPciConfig32(port0, 4 + 4, &bar4), KEL_SUCCESS);
    ASSERT_NE(bar3 & 0x6, 0u);
    const uint64_t bar = static_cast<uint64_t>(bar4) << 32 | bar3;
    EXPECT_EQ(bar & ~0xFull, 0xa4000000u);

    adapter->Operations.KelGetMsixCapability = _KelGenericGetMsixCapability;
    uint32_t mask = 0;
    uint64_t tableBar = 0;
    uint32_t tableOffset = 0xAA;
    offset = 0;
    present = 0;
    EXPECT_EQ(KelGetMsixCapability(adapter, &mask, &tableBar, &tableOffset, &offset, &present), KEL_SUCCESS);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(offset, expectedMsix);
    EXPECT_EQ(tableBar, bar);
    EXPECT_EQ(tableOffset, 0u);
    EXPECT_EQ(mask, KEL_STATUS_NOT_IMPLEMENTED);  // no interrupt-cause slot yet

    adapter->Operations.KelGetInterruptCauseMask = VectorMaskSlot;
    AskedBar = 0;
    EXPECT_EQ(KelGetMsixCapability(adapter, &mask, &tableBar, &tableOffset, &offset, &present), KEL_SUCCESS);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    EXPECT_EQ(AskedBar, bar);
}

TEST_F(DeviceNamesHostTest, AuxRegistersLieInTheSecondWindowByDwordIndex)
{
    Start();
    KEL_ADAPTER_STRUCTURE* adapter = Register(Find(0x3b, 0));
    uint32_t value = 0x5A5A;
    EXPECT_EQ(_KelGenericReadAuxRegister32(adapter, 0, &value), KEL_STATUS_FEATURE_NOT_ENABLED);
    EXPECT_EQ(value, 0x5A5Au);
    EXPECT_EQ(_KelGenericWriteAuxRegister32(adapter, 0, 1), KEL_STATUS_FEATURE_NOT_ENABLED);

    // A window inside the reachable registers shows where each index lands.
    adapter->SecondWindow = reinterpret_cast<void*>(Port0Bar0 + 0x200);
    EXPECT_EQ(_KelGenericWriteAuxRegister32(adapter, 3, 0xCAFEF00D), KEL_SUCCESS);
    EXPECT_EQ(KelReadRegister32Ex(adapter, reinterpret_cast<void*>(Port0Bar0 + 0x20C)), 0xCAFEF00Du);
    EXPECT_EQ(_KelGenericReadAuxRegister32(adapter, 3, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(_KelGenericReadAuxRegister32(adapter, 3, nullptr), KEL_INVALID_PARAMETER);
}

// ---- the table BAR indicator of MSI-X ----

struct IndicatorCase {
    uint32_t TableDword;  // indicator in bits 0-2, offset above
    uint32_t Bar;         // the value of the BAR it names
    bool Accepted;
    uint64_t Address;
    uint32_t TableOffset;
};

class MsixIndicatorTest : public PciHostTest {};

TEST_F(MsixIndicatorTest, IndicatorsThatNameNoBarAreRefused)
{
    const IndicatorCase cases[] = {
        {0x00002002, 0xC0000004, true, 0x00000001C0000004ull, 0x2000},  // 64-bit BAR 2, upper half in BAR 3
        {0x00000005, 0xD0000000, true, 0xD0000000ull, 0},                // 32-bit BAR 5
        {0x00000005, 0xD0000004, false, 0, 0},                           // 64-bit BAR 5: no upper half
        {0x00001006, 0xD0000000, false, 0, 0},                           // no BAR 6
        {0x00001007, 0xD0000000, false, 0, 0},                           // no BAR 7
    };
    uint64_t handle = 0x60;
    uint8_t bus = 0x60;
    for (const IndicatorCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "table dword 0x" << c.TableDword);
        PciImage image = MakePciImage(VENDOR, 0x0DA0);
        AddCapabilities(image, {{0x50, 0x11, 0x00}});
        image[0x54 / 4] = c.TableDword;
        const uint32_t indicator = c.TableDword & 7;
        if (indicator < 6) {
            image[4 + indicator] = c.Bar;
        }
        if (indicator < 5) {
            image[4 + indicator + 1] = 0x00000001;
        }
        image[10] = 0xEEEEEEEE;  // the CardBus dword past the BARs is never an address half
        AddNativeFunction(0, bus, 0, 0, handle, image);
        OpenDrivers();

        KEL_ADAPTER_STRUCTURE* adapter = nullptr;
        ASSERT_EQ(_KelAllocateAdapterStructure(Location(bus, 0, 0, 0, 1), &adapter), KEL_SUCCESS);
        adapter->Magic = _KelGetAdapterMagic(adapter);
        uint32_t mask = 0;
        uint64_t tableBar = 0xAA;
        uint32_t tableOffset = 0xAA;
        uint32_t offset = 0;
        uint8_t present = 0xAA;
        const KEL_STATUS status =
            _KelGenericGetMsixCapability(adapter, &mask, &tableBar, &tableOffset, &offset, &present);
        EXPECT_EQ(status, c.Accepted ? KEL_SUCCESS : KEL_STATUS_PCI_CAPABILITY_NOT_FOUND);
        EXPECT_EQ(present, c.Accepted ? 1 : 0);
        EXPECT_EQ(tableBar, c.Address);
        EXPECT_EQ(tableOffset, c.TableOffset);
        if (c.Accepted) {
            EXPECT_EQ(offset, 0x50u);
        }
        _KelFreeAdapterStructure(adapter);
        handle++;
        bus++;
    }
}

TEST_F(MsixIndicatorTest, AFunctionWithoutTheCapabilitiesReportsThemAbsent)
{
    AddNativeFunction(0, 0x70, 0, 0, 0x70, MakePciImage(VENDOR, 0x0DA0));
    OpenDrivers();
    KEL_ADAPTER_STRUCTURE* adapter = nullptr;
    ASSERT_EQ(_KelAllocateAdapterStructure(Location(0x70, 0, 0, 0, 1), &adapter), KEL_SUCCESS);
    adapter->Magic = _KelGetAdapterMagic(adapter);
    uint32_t mask = 0x77;
    uint64_t tableBar = 0xAA;
    uint32_t tableOffset = 0xAA;
    uint32_t offset = 0x77;
    uint8_t present = 0xAA;
    EXPECT_EQ(_KelGenericGetMsixCapability(adapter, &mask, &tableBar, &tableOffset, &offset, &present), KEL_SUCCESS);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(tableBar, 0u);
    EXPECT_EQ(tableOffset, 0u);
    EXPECT_EQ(mask, 0x77u);
    present = 0xAA;
    EXPECT_EQ(_KelGenericGetMsiCapability(adapter, &offset, &present), KEL_SUCCESS);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(offset, 0x77u);
    _KelFreeAdapterStructure(adapter);
}

// ---- PHY type texts ----

KEL_STATUS PhyTypesAnswer = KEL_SUCCESS;
uint64_t PhyTypesValue = 0;
KEL_STATUS PhyTypesSlot(KEL_ADAPTER_HANDLE, uint64_t* PhyTypes)
{
    *PhyTypes = PhyTypesValue;
    return PhyTypesAnswer;
}

struct RegisteredAdapter {
    RegisteredAdapter()
    {
        EXPECT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &Structure), KEL_SUCCESS);
        Structure->Magic = _KelGetAdapterMagic(Structure);
    }
    ~RegisteredAdapter() { _KelFreeAdapterStructure(Structure); }
    KEL_ADAPTER_STRUCTURE* Structure = nullptr;
};

TEST(PhyTypesString, ExactMasksHaveTheirTextsAndOthersNone)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0x0, "Unknown"},
        {0x3, "10GBase-T / 1000Base-T"},
        {0x5, "None"},
        {0x7, "10GBase-T / 1000Base-T / 100Base-TX"},
        {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
        {0x40000000, "2.5GBASE-KX"},
        {0x100000000, "2.5GBase-T"},
        {0x200000000, "5GBase-T"},
        {0x400000000, "None"},
        {0x100000001, "None"},
    };
    RegisteredAdapter adapter;
    adapter.Structure->Operations.KelGetSupportedPhyTypes = PhyTypesSlot;
    PhyTypesAnswer = KEL_SUCCESS;
    for (const auto& [mask, name] : cases) {
        PhyTypesValue = mask;
        char text[64];
        uint32_t length = sizeof(text);
        EXPECT_EQ(KelGetSupportedPhyTypesString(adapter.Structure, text, &length), KEL_SUCCESS) << mask;
        EXPECT_STREQ(text, name);
        EXPECT_EQ(length, std::strlen(name));
    }
}

TEST(PhyTypesString, FailedReadsCountAsUnknownAndTheTextIsCutToTheBuffer)
{
    RegisteredAdapter adapter;
    char text[8];
    uint32_t length = sizeof(text);
    // An empty slot and a failing slot both leave the mask 0.
    EXPECT_EQ(KelGetSupportedPhyTypesString(adapter.Structure, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Unknown");
    adapter.Structure->Operations.KelGetSupportedPhyTypes = PhyTypesSlot;
    PhyTypesAnswer = 0xC86A0A02;
    PhyTypesValue = 0x3;
    length = sizeof(text);
    EXPECT_EQ(KelGetSupportedPhyTypesString(adapter.Structure, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Unknown");
    length = sizeof(text);
    EXPECT_EQ(KelGetSupportedPhyTypesString(nullptr, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "Unknown");

    PhyTypesAnswer = KEL_SUCCESS;
    length = sizeof(text);
    EXPECT_EQ(KelGetSupportedPhyTypesString(adapter.Structure, text, &length), KEL_SUCCESS);
    EXPECT_STREQ(text, "10GBase");
    EXPECT_EQ(length, std::strlen("10GBase-T / 1000Base-T"));
    length = 0;
    EXPECT_EQ(KelGetSupportedPhyTypesString(adapter.Structure, nullptr, &length), KEL_SUCCESS);
    EXPECT_EQ(length, std::strlen("10GBase-T / 1000Base-T"));
    EXPECT_EQ(KelGetSupportedPhyTypesString(adapter.Structure, text, nullptr), KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kel_device_names_test
