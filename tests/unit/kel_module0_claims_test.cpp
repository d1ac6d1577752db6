// Module 0's claim: the `gemra` device table with its MAC types and the module MAC codes
// they map to, the device-ID substitutions, the claim through the module's entry points,
// the virtual-function location rule and the virtual-function device record's checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/module0.h"
#include "adapters/module3/module3.h"
#include "kel/src/devicegen_i.h"
#include "tests/unit/kel_pci_test_host.h"

namespace kel_module0_claims_test {
namespace {

constexpr uint16_t VENDOR = 0x8086;

struct GemraRow {
    uint32_t MacType;
    uint64_t MacCode;
    std::vector<uint16_t> DeviceIds;
};

// The family's device table, MAC type by MAC type, with the module MAC code of each.
const std::vector<GemraRow>& GemraTable()
{
    static const std::vector<GemraRow> rows = {
        {1, 1, {0x1000}},
        {2, 3, {0x1001, 0x1004}},
        {3, 6, {0x1008, 0x1009, 0x100C, 0x100D}},
        {4, 7, {0x100E, 0x1015, 0x1016, 0x1017, 0x101E}},
        {5, 8, {0x100F, 0x1011}},
        {6, 8, {0x1026, 0x1027, 0x1028}},
        {7, 8, {0x1010, 0x1012, 0x101D}},
        {8, 8, {0x1079, 0x107A, 0x107B, 0x108A, 0x1099, 0x109B, 0x10B5}},
        {9, 11, {0x1013, 0x1014, 0x1018}},
        {10, 11, {0x1076, 0x1077, 0x1078, 0x107C}},
        {11, 13, {0x1019, 0x101A}},
        {12, 13, {0x1075}},
        {13, 20, {0x105E, 0x105F, 0x1060, 0x10A0, 0x10A1, 0x10A4, 0x10A5, 0x10BC, 0x10C1, 0x10D5, 0x10D9, 0x10DA}},
        {14, 20, {0x107D, 0x107E, 0x107F, 0x10B9}},
        {15, 30, {0x108B, 0x108C, 0x109A}},
        {16, 31, {0x10D3, 0x10F6, 0xF0F3}},
        {17, 31, {0x150C}},
        {18, 40, {0x1096, 0x1098, 0x10BA, 0x10BB}},
        {19, 50, {0x1049, 0x104A, 0x104B, 0x104C, 0x104D, 0x10C4, 0x10C5, 0x1501}},
        {20, 51, {0x10BD, 0x10BF, 0x10C0, 0x10C2, 0x10C3, 0x10CB, 0x10CC, 0x10CD, 0x10CE, 0x10E5, 0x10F5, 0x294C}},
        {21, 52, {0x10DE, 0x10DF, 0x1525, 0xF0FC, 0xF0FD, 0xF0FE}},
        {22, 53, {0x10EA, 0x10EB, 0x10EF, 0x10F0, 0x1506, 0x1519}},
        {23, 54, {0x1502, 0x1503}},
        {24, 55, {0x153A, 0x153B, 0x1559, 0x155A, 0x15A0, 0x15A1, 0x15A2, 0x15A3}},
        {25, 57, {0x0D53, 0x0D55, 0x156F, 0x1570, 0x15B7, 0x15B8, 0x15B9, 0x15D6, 0x15D7, 0x15D8, 0x15E3}},
        {26, 58, {0x0D4C, 0x0D4D, 0x0D4E, 0x0D4F, 0x15BB, 0x15BC, 0x15BD, 0x15BE, 0x15DF, 0x15E0, 0x15E1, 0x15E2}},
        {27, 59, {0x0DC5, 0x0DC6, 0x15F4, 0x15F5, 0x15F9, 0x15FA, 0x15FB, 0x15FC, 0x1A1E, 0x1A1F}},
        {28, 60, {0x0DC7, 0x0DC8, 0x1A1C, 0x1A1D}},
        {29, 61, {0x550A, 0x550B, 0x550C, 0x550D, 0x550E, 0x550F, 0x57A0, 0x57A1}},
        {30, 62, {0x57B3, 0x57B4}},
        {31, 63, {0x10A7, 0x10A9, 0x10AA, 0x10AC, 0x10D6, 0x10E2, 0xF0E0}},
        {32, 64, {0x10C9, 0x10E6, 0x10E7, 0x10E8, 0x150A, 0x150D, 0x1518, 0x1526, 0xF0E1}},
        {33, 66, {0x0436, 0x0438, 0x043A, 0x043C, 0x0440, 0x1509, 0x150E, 0x150F, 0x1510, 0x1511, 0x1516, 0x1527, 0xF0E2}},
        {34, 67, {0x151F, 0x1521, 0x1522, 0x1523, 0x1524, 0x1546, 0xF0F8, 0xF0F9}},
        {35, 69, {0x1F40, 0x1F41, 0x1F43, 0x1F45}},
        {36, 70, {0x1531, 0x1533, 0x1534, 0x1535, 0x1536, 0x1537, 0x1538, 0x157B, 0x157C, 0x15F6, 0xF0F0}},
        {37, 71, {0x1532, 0x1539, 0xF0F1}},
        {38, 72, {0x0D9F, 0x125B, 0x125C, 0x125D, 0x125E, 0x125F, 0x15F2, 0x15F3, 0x15F7, 0x15F8, 0x15FD, 0x3100, 0x3101, 0x3102, 0x5502, 0x5503}},
        {39, 65, {0x10CA, 0x152D}},
        {40, 68, {0x1520, 0x152F}},
    };
    return rows;
}

// IDs beside the table's rows that it does not hold (some belong to other families).
const uint16_t UNLISTED_IDS[] = {0x0000, 0x0FFF, 0x1002, 0x1003, 0x1005, 0x100A, 0x101B, 0x1029, 0x10B6,
                                 0x10FB, 0x1500, 0x151D, 0x1572, 0x1593, 0x1F42, 0x1F44, 0x1F46, 0x294D,
                                 0x3103, 0x57B5, 0xF0E3, 0xF0F2, 0xF0FF, 0xFFFF};

KEL_PCI_DEVICE Header(uint16_t Vendor, uint16_t DeviceId)
{
    KEL_PCI_DEVICE header{};
    header.VendorID = Vendor;
    header.DeviceID = DeviceId;
    header.RevisionID = 2;
    header.SubsystemVendorID = 0x1234;
    header.SubsystemID = 0x0001;
    return header;
}

KEL_VENDOR_INFORMATION VendorInfo(uint16_t Vendor, uint16_t DeviceId)
{
    return KEL_VENDOR_INFORMATION{Vendor, DeviceId, 0x1234, 0x0001, 2};
}

TEST(GemraDeviceTable, EveryRowGivesItsMacTypeAndModuleMacCode)
{
    size_t ids = 0;
    for (const GemraRow& row : GemraTable()) {
        for (uint16_t id : row.DeviceIds) {
            SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << id);
            ids++;
            gemra_hw hw{};
            hw.device_id = id;
            EXPECT_EQ(gemra_set_mac_type(&hw), GEMRA_SUCCESS);
            EXPECT_EQ(hw.mac.type, row.MacType);

            const KEL_PCI_DEVICE header = Header(VENDOR, id);
            EXPECT_EQ(_KelGemrixGetMacIdFromPci(&header), row.MacCode);
            EXPECT_TRUE(_KelGemrixIsSupportedDevice(&header));
            // No other family holds a module-0 ID; module 0 is asked first anyway.
            EXPECT_FALSE(_KelTolvaIsSupportedDevice(&header));
            const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, id);
            EXPECT_TRUE(KelModule0IsSupportedDeviceFromVendorInfo(&info));
            uint32_t module = 0xAA;
            EXPECT_TRUE(KelFindModuleForVendorInfo(&info, &module));
            EXPECT_EQ(module, 0u);
        }
    }
    EXPECT_EQ(ids, 228u);
    EXPECT_EQ(ids, GEMRA_DEVICE_ID_COUNT);
}

TEST(GemraDeviceTable, UnlistedIdsAndForeignVendorsAreRefused)
{
    for (uint16_t id : UNLISTED_IDS) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << id);
        // The type the record held stays.
        gemra_hw hw{};
        hw.device_id = id;
        hw.mac.type = gemra_mac_bodra;
        EXPECT_EQ(gemra_set_mac_type(&hw), GEMRA_ERR_MAC_INIT);
        EXPECT_EQ(hw.mac.type, uint32_t{gemra_mac_bodra});
        const KEL_PCI_DEVICE header = Header(VENDOR, id);
        EXPECT_EQ(_KelGemrixGetMacIdFromPci(&header), 0u);
        EXPECT_FALSE(_KelGemrixIsSupportedDevice(&header));
        const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, id);
        EXPECT_FALSE(KelModule0IsSupportedDeviceFromVendorInfo(&info));
    }
    // The MAC code comes from the device ID alone, but the claim needs the vendor too.
    for (uint16_t id : {uint16_t{0x1000}, uint16_t{0x10C9}, uint16_t{0x10CA}, uint16_t{0x5503}}) {
        const KEL_PCI_DEVICE header = Header(0x8087, id);
        EXPECT_NE(_KelGemrixGetMacIdFromPci(&header), 0u) << id;
        EXPECT_FALSE(_KelGemrixIsSupportedDevice(&header)) << id;
        const KEL_VENDOR_INFORMATION info = VendorInfo(0x8087, id);
        EXPECT_FALSE(KelModule0IsSupportedDeviceFromVendorInfo(&info)) << id;
    }
    EXPECT_FALSE(_KelGemrixIsSupportedDevice(nullptr));
    EXPECT_EQ(_KelGemrixGetMacIdFromPci(nullptr), 0u);
    EXPECT_FALSE(KelModule0IsSupportedDeviceFromVendorInfo(nullptr));
}

TEST(GemraDeviceTable, SubstitutedIdsAreClassifiedAndKeptAsTheirSubstitutes)
{
    struct Case {
        uint16_t Read, Used;
        uint32_t MacType;
        uint64_t MacCode;
    };
    const Case cases[] = {{0x10BE, 0x10F5, gemra_mac_velda_b, 51}, {0xFF20, 0xF0E0, gemra_mac_femar, 63}};
    for (const Case& c : cases) {
        const KEL_PCI_DEVICE header = Header(VENDOR, c.Read);
        gemra_hw hw{};
        EXPECT_EQ(_KelGemrixGetMacIdFromPci(&header, &hw), c.MacCode);
        EXPECT_EQ(hw.device_id, c.Used);
        EXPECT_EQ(hw.mac.type, c.MacType);
        EXPECT_EQ(hw.vendor_id, VENDOR);
        EXPECT_EQ(hw.revision_id, 2);
        EXPECT_EQ(hw.subsystem_vendor_id, 0x1234);
        EXPECT_EQ(hw.subsystem_device_id, 0x0001);
        EXPECT_TRUE(_KelGemrixIsSupportedDevice(&header));
    }
}

TEST(GemraDeviceTable, VirtualFunctionDeviceIds)
{
    for (uint16_t id : {uint16_t{0x10CA}, uint16_t{0x152D}, uint16_t{0x1520}, uint16_t{0x152F}}) {
        EXPECT_TRUE(_KelGemrixIsVirtualFunctionDeviceId(id)) << id;
        const KEL_PCI_DEVICE header = Header(VENDOR, id);
        const uint64_t code = _KelGemrixGetMacIdFromPci(&header);
        EXPECT_TRUE(code == KEL_GEMRIX_MAC_FESPO_VF || code == KEL_GEMRIX_MAC_KAVRO_VF) << id;
    }
    for (uint16_t id : {uint16_t{0x10C9}, uint16_t{0x1521}, uint16_t{0x0000}}) {
        EXPECT_FALSE(_KelGemrixIsVirtualFunctionDeviceId(id)) << id;
    }
}

TEST(GemrixEntries, FixedAnswersAndBrandingNames)
{
    EXPECT_TRUE(KelModule0IsActive());
    EXPECT_EQ(KelModule0GetValidityCode(), KelModuleValidityCodes[0]);
    const KEL_DEVICE_LOCATION location{};
    EXPECT_FALSE(KelModule0IsDeviceInSecondaryList(&location));

    char text[64] = {};
    uint32_t length = sizeof(text);
    const KEL_VENDOR_INFORMATION listed = VendorInfo(VENDOR, 0x1533);
    ASSERT_EQ(KelModule0GetDeviceBrandingStringFromVendorInfo(&listed, text, &length), KEL_SUCCESS);
    EXPECT_NE(std::string(text), "Unknown Device");
    length = sizeof(text);
    const KEL_VENDOR_INFORMATION unlisted = VendorInfo(VENDOR, 0x1F42);
    ASSERT_EQ(KelModule0GetDeviceBrandingStringFromVendorInfo(&unlisted, text, &length), KEL_SUCCESS);
    EXPECT_EQ(std::string(text), "Unknown Device");
}

// ---- entry points on locations ----

class GemrixLocationTest : public PciHostTest {
protected:
    // A virtual-function location built by BuildingModule for the parent at Bus:00.0.
    static KEL_DEVICE_LOCATION VirtualLocation(uint8_t ParentBus, uint16_t BuildingModule, uint8_t VirtualFlag,
                                               uint8_t RoutingByte = 0x10)
    {
        KEL_DEVICE_LOCATION location{};
        location.Bus = ParentBus;
        location.DeviceFunction = RoutingByte;
        location.Marker = KEL_VIRTUAL_LOCATION_MARKER;
        location.BaseDriverID = ParentBus;  // parent bus, device/function 0
        location.IsNative = static_cast<uint8_t>(BuildingModule);
        location.Reserved1 = static_cast<uint8_t>(BuildingModule >> 8);
        location.IsVirtual = VirtualFlag;
        return location;
    }
};

TEST_F(GemrixLocationTest, FunctionsAreClaimedByTheirConfigurationHeader)
{
    struct Case {
        uint16_t Vendor, DeviceId;
        uint32_t Module;  // the first module that claims it; KEL_MODULE_COUNT: none
        uint64_t MacCode;
    };
    const Case cases[] = {
        {VENDOR, 0x1533, 0, 70},  {VENDOR, 0x10BE, 0, 51},  {VENDOR, 0x10CA, 0, 65},
        {VENDOR, 0x10FB, 3, 0},   {VENDOR, 0x1F42, KEL_MODULE_COUNT, 0}, {0x8087, 0x1533, KEL_MODULE_COUNT, 70},
    };
    uint8_t bus = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << c.DeviceId << " vendor 0x" << c.Vendor);
        AddSysFsFunction(bus, 0, 0, MakePciImage(c.Vendor, c.DeviceId));
        const KEL_DEVICE_LOCATION location = Location(bus, 0, 0, 6, 0);
        EXPECT_EQ(KelModule0IsSupportedDevice(&location), c.Module == 0);
        // The code is the device ID's, whoever the vendor.
        uint64_t macCode = 0xDEAD;
        EXPECT_EQ(KelModule0GetMacTypeFromPci(&location, &macCode), KEL_SUCCESS);
        EXPECT_EQ(macCode, c.MacCode);
        uint32_t module = 0xAA;
        EXPECT_EQ(KelFindModuleForDevice(&location, &module), c.Module != KEL_MODULE_COUNT);
        EXPECT_EQ(module, c.Module != KEL_MODULE_COUNT ? c.Module : 0xAAu);
        // A claimed device reaches the module's initialisation, which refuses missing records.
        EXPECT_EQ(KelModule0InitializeAdapter(location, nullptr, nullptr, 0),
                  c.Module == 0 ? KEL_INVALID_PARAMETER : KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
        char text[64];
        uint32_t length = sizeof(text);
        EXPECT_EQ(KelModule0GetDeviceBrandingString(&location, text, &length),
                  c.Module == 0 ? KEL_SUCCESS : KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
        bus++;
    }

    const KEL_DEVICE_LOCATION absent = Location(0x7E, 0, 0, 6, 0);
    EXPECT_FALSE(KelModule0IsSupportedDevice(&absent));
    uint64_t macCode = 0xDEAD;
    EXPECT_NE(KelModule0GetMacTypeFromPci(&absent, &macCode), KEL_SUCCESS);
    EXPECT_EQ(macCode, 0u);
    EXPECT_FALSE(KelModule0IsSupportedDevice(nullptr));
}

TEST_F(GemrixLocationTest, VirtualFunctionLocationsAreDecidedByTheirBuildingModule)
{
    // Nothing is on the bus: a marked virtual-function location needs no header.
    const KEL_DEVICE_LOCATION own = VirtualLocation(3, 0, 1);
    const KEL_DEVICE_LOCATION module3 = VirtualLocation(3, 3, 1);
    EXPECT_TRUE(_KelGemrixIsVirtualFunctionLocation(&own));
    EXPECT_TRUE(_KelGemrixIsVirtualFunctionLocation(&module3));
    EXPECT_TRUE(KelModule0IsSupportedDevice(&own));
    EXPECT_FALSE(KelModule0IsSupportedDevice(&module3));
    const KEL_DEVICE_LOCATION module256 = VirtualLocation(3, 0x100, 1);
    EXPECT_FALSE(KelModule0IsSupportedDevice(&module256));
    // The module's virtual-function initialisation wants its handle and device record.
    EXPECT_EQ(KelModule0InitializeAdapter(own, nullptr, nullptr, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelModule0InitializeAdapter(module3, nullptr, nullptr, 0), KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);

    // Marked without the virtual flag, or the flag without the marker: no virtual function.
    const KEL_DEVICE_LOCATION flagClear = VirtualLocation(3, 0, 0);
    EXPECT_FALSE(_KelGemrixIsVirtualFunctionLocation(&flagClear));
    KEL_DEVICE_LOCATION unmarked = Location(3, 0, 0, 6, 0);
    unmarked.IsVirtual = 1;
    EXPECT_FALSE(_KelGemrixIsVirtualFunctionLocation(&unmarked));
    EXPECT_FALSE(_KelGemrixIsVirtualFunctionLocation(nullptr));

    // An unmarked location with the flag set is decided by bytes 12-13 as well, after
    // its header was read: here a module-3 function's header does not matter.
    AddSysFsFunction(3, 0, 0, MakePciImage(VENDOR, 0x10FB));
    EXPECT_TRUE(KelModule0IsSupportedDevice(&unmarked));
    unmarked.IsNative = 1;
    EXPECT_FALSE(KelModule0IsSupportedDevice(&unmarked));
}

TEST_F(GemrixLocationTest, VirtualFunctionRecordNeedsAVirtualLocationAndAParentWithVirtualFunctions)
{
    KEL_DEVICE device{};
    EXPECT_EQ(KelModule0GetDeviceInformation(Location(2, 0, 0, 6, 0), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(KelModule0GetDeviceInformation(VirtualLocation(2, 0, 0), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_NE(KelModule0GetDeviceInformation(VirtualLocation(2, 0, 1), nullptr), KEL_SUCCESS);
    // A routing value below the first virtual function's names none.
    EXPECT_EQ(KelModule0GetDeviceInformation(VirtualLocation(2, 0, 1, 0x0E), &device), KEL_STATUS_INVALID_PCI_SLOT);
    // No parent on the bus.
    EXPECT_NE(KelModule0GetDeviceInformation(VirtualLocation(0x70, 0, 1), &device), KEL_SUCCESS);

    // Only a MAC-code-64 parent has virtual functions; the record is left cleared.
    AddSysFsFunction(2, 0, 0, MakePciImage(VENDOR, 0x1533));
    device.DeviceID = 0x1234;
    EXPECT_EQ(KelModule0GetDeviceInformation(VirtualLocation(2, 0, 1), &device), KEL_STATUS_INVALID_PCI_SLOT);
    EXPECT_EQ(Value(device.DeviceID), 0);
    // A MAC-code-64 parent whose extended space cannot be read gives no record either.
    AddSysFsFunction(3, 0, 0, MakePciImage(VENDOR, 0x10C9));
    EXPECT_NE(KelModule0GetDeviceInformation(VirtualLocation(3, 0, 1), &device), KEL_SUCCESS);
    EXPECT_FALSE(KelIsKelDevice(&device));
}

}  // namespace
}  // namespace kel_module0_claims_test
