// Module 3's claim: the `tolva` device table with its MAC types, register-offset tables
// and module MAC codes, the claim through the module's entry points, the virtual-function
// location test and the device record of a virtual function.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_api.h"
#include "kel/src/devicegen_i.h"
#include "tests/unit/kel_pci_test_host.h"

namespace kel_module3_claims_test {
namespace {

constexpr uint16_t VENDOR = 0x8086;

struct TolvaRow {
    uint32_t MacType;
    const tolva_mvals* Mvals;
    uint64_t MacCode;
    std::vector<uint16_t> DeviceIds;
};

// The family's device table, MAC type by MAC type.
const std::vector<TolvaRow>& TolvaTable()
{
    static const std::vector<TolvaRow> rows = {
        {1, &tolva_mvals_pavek, 0x30001,
         {0x10B6, 0x10C6, 0x10C7, 0x10C8, 0x10DB, 0x10DD, 0x10E1, 0x10EC, 0x10F1, 0x10F4, 0x1508, 0x150B}},
        {2, &tolva_mvals_pavek, 0x30002,
         {0x10D8, 0x10F7, 0x10F8, 0x10F9, 0x10FA, 0x10FB, 0x10FC, 0x1507, 0x1514, 0x1517, 0x151C, 0x1529, 0x152A,
          0x154A, 0x154D, 0x1557, 0x1558, 0x155D, 0xF0C4}},
        {3, &tolva_mvals_pavek, 0x30064, {0x10ED, 0x152E}},
        {4, &tolva_mvals_Pemra, 0x30003, {0x1512, 0x1528, 0x155C, 0x1560, 0xF0C2}},
        {5, &tolva_mvals_Pemra, 0x30064, {0x1515, 0x1530}},
        {6, &tolva_mvals_Penko, 0x30004, {0x1562, 0x1563, 0x15D1, 0xF0C6}},
        {7, &tolva_mvals_PenkoEM_x, 0x30005, {0x15A7, 0x15AA, 0x15AB, 0x15AC, 0x15AD, 0x15AE, 0x15B0, 0xF0C7}},
        {8, &tolva_mvals_PenkoEM_a, 0x30006,
         {0x1306, 0x1307, 0x15C2, 0x15C3, 0x15C4, 0x15C6, 0x15C7, 0x15C8, 0x15CA, 0x15CC, 0x15CE, 0x15E4, 0x15E5,
          0xF0C9}},
        {9, &tolva_mvals_Penko, 0x30064, {0x1564, 0x1565}},
        {10, &tolva_mvals_PenkoEM_x, 0x30064, {0x15A8, 0x15A9}},
        {11, &tolva_mvals_PenkoEM_a, 0x30064, {0x15B4, 0x15C5}},
        {12, &tolva_mvals_PenkoEM_a, 0x30007, {0x57AC, 0x57AE, 0x57AF, 0x57B0, 0x57B1, 0x57B2}},
        {13, &tolva_mvals_PenkoEM_a, 0x30064, {0x57AD}},
    };
    return rows;
}

// IDs beside the table's rows that it does not hold (some belong to other families).
const uint16_t UNLISTED_IDS[] = {0x0000, 0x10B5, 0x10B7, 0x10D9, 0x10EE, 0x10F5, 0x1509, 0x1513, 0x1516,
                                 0x152F, 0x1561, 0x15A6, 0x15B1, 0x15C9, 0x15E6, 0x57AB, 0x57B3, 0xF0C3,
                                 0xF0C8, 0xFFFF};

KEL_PCI_DEVICE Header(uint16_t Vendor, uint16_t DeviceId)
{
    KEL_PCI_DEVICE header{};
    header.VendorID = Vendor;
    header.DeviceID = DeviceId;
    header.RevisionID = 1;
    header.SubsystemVendorID = 0x1234;
    header.SubsystemID = 0x0001;
    return header;
}

KEL_VENDOR_INFORMATION VendorInfo(uint16_t Vendor, uint16_t DeviceId)
{
    return KEL_VENDOR_INFORMATION{Vendor, DeviceId, 0x1234, 0x0001, 1};
}

TEST(TolvaDeviceTable, EveryRowGivesItsMacTypeRegisterTableAndModuleMacCode)
{
    size_t ids = 0;
    for (const TolvaRow& row : TolvaTable()) {
        for (uint16_t id : row.DeviceIds) {
            SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << id);
            ids++;
            tolva_hw hw{};
            hw.vendor_id = VENDOR;
            hw.device_id = id;
            EXPECT_EQ(tolva_set_mac_type(&hw), TOLVA_SUCCESS);
            EXPECT_EQ(hw.mac.type, row.MacType);
            EXPECT_EQ(hw.mvals, row.Mvals);

            const KEL_PCI_DEVICE header = Header(VENDOR, id);
            EXPECT_EQ(_KelTolvaGetMacTypeFromPci(&header), row.MacCode);
            EXPECT_TRUE(_KelTolvaIsSupportedDevice(&header));
            const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, id);
            EXPECT_TRUE(KelModule3IsSupportedDeviceFromVendorInfo(&info));
            // No earlier module claims a module-3 ID, so module 3 wins the search.
            uint32_t module = 0xAA;
            EXPECT_TRUE(KelFindModuleForVendorInfo(&info, &module));
            EXPECT_EQ(module, 3u);
        }
    }
    EXPECT_EQ(ids, 79u);
    EXPECT_EQ(ids, TOLVA_DEVICE_ID_COUNT);
}

TEST(TolvaDeviceTable, RegisterOffsetTablesHoldTheGenerationsValues)
{
    // Entry 0 the EEPROM control register, 4 the function-swap status, 8 a bit mask,
    // 14/15 the I2C pair, 23 the I2C bit-bang control register.
    struct Case {
        const tolva_mvals* Table;
        uint32_t Entry0, Entry4, Entry8, Entry14, Entry16, Entry23;
    };
    const Case cases[] = {
        {&tolva_mvals_pavek, 0x10010, 0x10150, 0x1, 0x11088, 0x1, 0x28},
        {&tolva_mvals_Pemra, 0x10010, 0x10150, 0x2, 0x11088, 0x1, 0x28},
        {&tolva_mvals_Penko, 0x10010, 0x10150, 0x2, 0x11508, 0x4000, 0x15F5C},
        {&tolva_mvals_PenkoEM_x, 0x10010, 0x10150, 0x2, 0x11508, 0x4000, 0x15F5C},
        {&tolva_mvals_PenkoEM_a, 0x15FF8, 0x15FEC, 0x2, 0x11508, 0x4000, 0x15F5C},
    };
    for (const Case& c : cases) {
        const tolva_mvals& t = *c.Table;
        EXPECT_EQ(t[0], c.Entry0);
        EXPECT_EQ(t[4], c.Entry4);
        EXPECT_EQ(t[8], c.Entry8);
        EXPECT_EQ(t[14], c.Entry14);
        EXPECT_EQ(t[16], c.Entry16);
        EXPECT_EQ(t[23], c.Entry23);
    }
    EXPECT_EQ(tolva_mvals_pavek[20], 0u);
    EXPECT_EQ(tolva_mvals_PenkoEM_a[7], 0x15F74u);
    EXPECT_EQ(tolva_mvals_PenkoEM_a[22], 0x2000u);
}

TEST(TolvaDeviceTable, UnlistedIdsAndForeignVendorsAreRefused)
{
    for (uint16_t id : UNLISTED_IDS) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << id);
        tolva_hw hw{};
        hw.vendor_id = VENDOR;
        hw.device_id = id;
        EXPECT_EQ(tolva_set_mac_type(&hw), TOLVA_ERR_DEVICE_NOT_SUPPORTED);
        EXPECT_EQ(hw.mac.type, 0u);
        EXPECT_EQ(hw.mvals, &tolva_mvals_pavek);
        const KEL_PCI_DEVICE header = Header(VENDOR, id);
        EXPECT_EQ(_KelTolvaGetMacTypeFromPci(&header), 0u);
        const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, id);
        EXPECT_FALSE(KelModule3IsSupportedDeviceFromVendorInfo(&info));
    }

    // Another vendor leaves the record as it was, and is no module-3 device.
    tolva_hw foreign{};
    foreign.vendor_id = 0x8087;
    foreign.device_id = 0x57AD;
    EXPECT_EQ(tolva_set_mac_type(&foreign), TOLVA_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(foreign.mac.type, 0u);
    EXPECT_EQ(foreign.mvals, nullptr);
    for (uint16_t id : {uint16_t{0x10B6}, uint16_t{0x57AD}, uint16_t{0x1563}}) {
        const KEL_PCI_DEVICE header = Header(0x8087, id);
        EXPECT_EQ(_KelTolvaGetMacTypeFromPci(&header), 0u) << id;
        EXPECT_FALSE(_KelTolvaIsSupportedDevice(&header)) << id;
    }
    EXPECT_EQ(_KelTolvaGetMacTypeFromPci(nullptr), 0u);
    EXPECT_FALSE(KelModule3IsSupportedDeviceFromVendorInfo(nullptr));

    // The shared-code lookup clears a stale type before it decides.
    tolva_hw stale{};
    stale.vendor_id = 0x8087;
    stale.device_id = 0x10B6;
    stale.mac.type = tolva_mac_Pesvo;
    EXPECT_EQ(_KelTolvaGetMacTypeFromSharedCode(&stale), 0u);
    EXPECT_EQ(stale.mac.type, 0u);
}

TEST(TolvaEntries, FixedAnswersAndBrandingNames)
{
    EXPECT_TRUE(KelModule3IsActive());
    EXPECT_EQ(KelModule3GetValidityCode(), KelModuleValidityCodes[3]);

    char text[64] = {};
    uint32_t length = sizeof(text);
    const KEL_VENDOR_INFORMATION listed = VendorInfo(VENDOR, 0x10FB);
    ASSERT_EQ(KelModule3GetDeviceBrandingStringFromVendorInfo(&listed, text, &length), KEL_SUCCESS);
    EXPECT_NE(std::string(text), "Unknown Device");
    EXPECT_EQ(length, std::string(text).size());
    length = sizeof(text);
    const KEL_VENDOR_INFORMATION unlisted = VendorInfo(VENDOR, 0x10B7);
    ASSERT_EQ(KelModule3GetDeviceBrandingStringFromVendorInfo(&unlisted, text, &length), KEL_SUCCESS);
    EXPECT_EQ(std::string(text), "Unknown Device");
}

// ---- entry points on locations ----

class TolvaLocationTest : public PciHostTest {
protected:
    // A virtual-function location as module 3 builds it for the parent at Bus:00.0.
    static KEL_DEVICE_LOCATION VirtualLocation(uint8_t ParentBus, uint16_t BuildingModule, uint8_t VirtualFlag)
    {
        KEL_DEVICE_LOCATION location{};
        location.Bus = ParentBus;
        location.DeviceFunction = 0x10;
        location.Marker = KEL_VIRTUAL_LOCATION_MARKER;
        location.BaseDriverID = ParentBus;  // parent bus, device/function 0
        location.IsNative = static_cast<uint8_t>(BuildingModule);
        location.Reserved1 = static_cast<uint8_t>(BuildingModule >> 8);
        location.IsVirtual = VirtualFlag;
        return location;
    }
};

TEST_F(TolvaLocationTest, FunctionsAreClaimedByTheirConfigurationHeader)
{
    struct Case {
        uint16_t Vendor, DeviceId;
        bool Claimed;
        uint64_t MacCode;
    };
    const Case cases[] = {
        {VENDOR, 0x10FB, true, 0x30002}, {VENDOR, 0x57AE, true, 0x30007}, {VENDOR, 0x1565, true, 0x30064},
        {VENDOR, 0x1572, false, 0},      {VENDOR, 0x10B7, false, 0},      {0x8087, 0x10FB, false, 0},
    };
    uint8_t bus = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << c.DeviceId << " vendor 0x" << c.Vendor);
        AddSysFsFunction(bus, 0, 0, MakePciImage(c.Vendor, c.DeviceId));
        const KEL_DEVICE_LOCATION location = Location(bus, 0, 0, 6, 0);
        EXPECT_EQ(KelModule3IsSupportedDevice(&location), c.Claimed);
        uint64_t macCode = 0xDEAD;
        EXPECT_EQ(KelModule3GetMacTypeFromPci(&location, &macCode), KEL_SUCCESS);
        EXPECT_EQ(macCode, c.MacCode);
        // Without a device record and handle a claimed device is refused as a bad call.
        EXPECT_EQ(KelModule3InitializeAdapter(location, nullptr, nullptr, 0),
                  c.Claimed ? KEL_INVALID_PARAMETER : KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
        char text[64];
        uint32_t length = sizeof(text);
        const KEL_STATUS branding = KelModule3GetDeviceBrandingString(&location, text, &length);
        EXPECT_EQ(branding, c.Claimed ? KEL_SUCCESS : KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
        bus++;
    }

    // A function that is not there: no claim, no code, the read's failure.
    const KEL_DEVICE_LOCATION absent = Location(0x7E, 0, 0, 6, 0);
    EXPECT_FALSE(KelModule3IsSupportedDevice(&absent));
    uint64_t macCode = 0xDEAD;
    EXPECT_NE(KelModule3GetMacTypeFromPci(&absent, &macCode), KEL_SUCCESS);
    EXPECT_EQ(macCode, 0u);
    EXPECT_FALSE(KelModule3IsSupportedDevice(nullptr));
}

TEST_F(TolvaLocationTest, SecondaryListHoldsTwoDeviceIds)
{
    const uint16_t ids[] = {0x1306, 0x1307, 0x15C2, 0x10FB};
    uint8_t bus = 2;
    for (uint16_t id : ids) {
        AddSysFsFunction(bus, 0, 0, MakePciImage(VENDOR, id));
        const KEL_DEVICE_LOCATION location = Location(bus, 0, 0, 6, 0);
        EXPECT_EQ(KelModule3IsDeviceInSecondaryList(&location), id == 0x1306 || id == 0x1307) << id;
        bus++;
    }
    EXPECT_FALSE(KelModule3IsDeviceInSecondaryList(nullptr));
}

TEST_F(TolvaLocationTest, VirtualFunctionTestReadsByte14OfAMarkedLocationOnly)
{
    EXPECT_EQ(_KelTolvaIsVirtualFunction(nullptr), 0u);
    KEL_DEVICE_LOCATION location = VirtualLocation(3, 3, 1);
    EXPECT_EQ(_KelTolvaIsVirtualFunction(&location), 1u);
    location.IsVirtual = 0;
    EXPECT_EQ(_KelTolvaIsVirtualFunction(&location), 0u);
    // Byte 14 without the marker is no virtual-function location.
    KEL_DEVICE_LOCATION unmarked = Location(3, 0, 0, 6, 0);
    unmarked.IsVirtual = 1;
    EXPECT_EQ(_KelTolvaIsVirtualFunction(&unmarked), 0u);
}

TEST_F(TolvaLocationTest, VirtualFunctionRecordTakesItsIdentityFromTheParent)
{
    struct Case {
        uint16_t ParentId;
        KEL_STATUS Status;
        uint16_t VfDeviceId;
    };
    const Case cases[] = {
        // Only pavil and Pemra parents have a virtual-function device ID.
        {0x10FB, KEL_SUCCESS, 0x10ED},
        {0x1528, KEL_SUCCESS, 0x1515},
        {0x10B6, KEL_STATUS_INVALID_PCI_SLOT, 0},
        {0x1563, KEL_STATUS_INVALID_PCI_SLOT, 0},
    };
    uint8_t bus = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "parent 0x" << c.ParentId);
        PciImage image = MakePciImage(VENDOR, c.ParentId);
        image[4] = 0xF0000000;
        image[5] = 0xE0000000;
        AddSysFsFunction(bus, 0, 0, image);
        const KEL_DEVICE_LOCATION location = VirtualLocation(bus, 3, 1);
        KEL_DEVICE device{};
        ASSERT_EQ(KelModule3GetDeviceInformation(location, &device), c.Status);
        if (c.Status == KEL_SUCCESS) {
            EXPECT_TRUE(KelIsKelDevice(&device));
            EXPECT_EQ(Value(device.DeviceID), c.VfDeviceId);
            EXPECT_EQ(Value(device.VendorID), VENDOR);
            EXPECT_EQ(Value(device.SubsystemVendorID), 0x1234);
            EXPECT_EQ(Value(device.SubsystemID), 0x0001);
            EXPECT_EQ(Value(device.RevisionID), 1);
            EXPECT_EQ(Value(device.BaseClass), 2u);
            EXPECT_EQ(Value(device.BarCount), 2u);
            EXPECT_EQ(KelGetDeviceBarAddress(&device, 0, KEL_BAR_TYPE_MEMORY), 0xF0000000u);
            EXPECT_EQ(KelGetDeviceBarAddress(&device, 1, KEL_BAR_TYPE_MEMORY), 0xE0000000u);
            EXPECT_TRUE(KelIsSameDeviceLocation(&device.Location, &location));
        }
        bus++;
    }

    KEL_DEVICE device{};
    // A location without the virtual flag, and one whose parent is not on the bus.
    EXPECT_EQ(KelModule3GetDeviceInformation(VirtualLocation(2, 3, 0), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(KelModule3GetDeviceInformation(Location(2, 0, 0, 6, 0), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_NE(KelModule3GetDeviceInformation(VirtualLocation(0x70, 3, 1), &device), KEL_SUCCESS);
    EXPECT_NE(KelModule3GetDeviceInformation(VirtualLocation(2, 3, 1), nullptr), KEL_SUCCESS);
}

}  // namespace
}  // namespace kel_module3_claims_test
