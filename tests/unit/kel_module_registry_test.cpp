// The module registry: answers for present, removed and out-of-range module IDs, the
// searches over the modules, the module-7 and module-5 claims against their device
// tables, branding names, and the random generator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adapters/module5/module5.h"
#include "adapters/module5/qorv_common.h"
#include "adapters/module7/module7.h"
#include "adapters/module7/uvo_common.h"
#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "tests/unit/kel_pci_test_host.h"
#include "tests/unit/kel_test_host.h"

namespace kel_module_registry_test {
namespace {

constexpr uint16_t VENDOR = 0x8086;

KEL_VENDOR_INFORMATION VendorInfo(uint16_t Vendor, uint16_t DeviceId)
{
    return KEL_VENDOR_INFORMATION{Vendor, DeviceId, 0x1234, 0x0001, 1};
}

// ---- answers by module ID ----

class ModuleRegistryIdTest : public ::testing::Test {
protected:
    // The text the library printed at the registry's mask while Body ran, without the
    // line prefixes (mask and time) and the closing banner.
    template <typename Body>
    std::string Logged(Body body)
    {
        KelSetDebugMask(KEL_DEBUG_MODULE_REGISTRY);
        EXPECT_EQ(KelOpenDebugLogFile("registry.log"), KEL_SUCCESS);
        const size_t start = keltest::ReadFile("registry.log").size();
        body();
        KelCloseDebugLogFile();
        std::string text;
        for (const std::string& line : keltest::Lines(keltest::ReadFile("registry.log").substr(start))) {
            if (line.find("Closing debuglog file") == std::string::npos) {
                text += line.substr(line.find(": ") + 2) + "\n";
            }
        }
        return text;
    }

    keltest::ScratchDirectory Scratch;
    keltest::ScopedDebugPrint Restore;
};

TEST_F(ModuleRegistryIdTest, PresentRemovedAndOutOfRangeIdsAnswerByTheirColumn)
{
    const KEL_DEVICE_LOCATION location{};
    const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, 0x1593);
    for (uint32_t id = 0; id < 13; id++) {
        const bool present = id == 0 || id == 3 || id == 5 || id == 7;
        const bool removed = id < KEL_MODULE_COUNT && !present;
        char text[64] = {};
        uint32_t length = sizeof(text);
        EXPECT_EQ(KelModuleIsActive(id), present) << id;
        EXPECT_EQ(KelModuleGetValidityCode(id), present ? KelModuleValidityCodes[id] : 0u) << id;
        if (!present) {
            EXPECT_FALSE(KelModuleIsSupportedDevice(&location, id)) << id;
            EXPECT_FALSE(KelModuleIsSupportedDeviceFromVendorInfo(&info, id)) << id;
            const KEL_STATUS expected = removed ? KEL_STATUS_NOT_IMPLEMENTED : KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED;
            EXPECT_EQ(KelModuleGetDeviceBrandingString(&location, text, &length, id), expected) << id;
            EXPECT_EQ(KelModuleGetDeviceBrandingStringFromVendorInfo(&info, text, &length, id), expected) << id;
        }
        const KEL_STATUS initialize = KelModuleInitializeAdapter(location, nullptr, nullptr, 0, id);
        if (removed) {
            EXPECT_EQ(initialize, KEL_STATUS_MODULE_NO_VALIDITY_SIGNATURE) << id;
        } else if (!present) {
            EXPECT_EQ(initialize, KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED) << id;
        }
    }
    for (uint32_t id = 0; id < KEL_MODULE_COUNT; id++) {
        EXPECT_NE(KelModuleValidityCodes[id], 0u) << id;
    }
    EXPECT_FALSE(KelModuleIsSupportedDeviceFromVendorInfo(nullptr, 7));
}

TEST_F(ModuleRegistryIdTest, RemovedIdsLogTheOperationAndIdsAbove9DoNot)
{
    const KEL_DEVICE_LOCATION location{};
    const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, 0x1593);
    char text[16];
    uint32_t length = sizeof(text);
    EXPECT_EQ(Logged([&] { KelModuleIsSupportedDevice(&location, 4); }),
              "KelModuleIsSupportedDevice used on removed Module 4.\n");
    EXPECT_EQ(Logged([&] { KelModuleIsSupportedDeviceFromVendorInfo(&info, 9); }),
              "KelModuleIsSupportedDeviceFromVendorInfo used on removed Module 9.\n");
    EXPECT_EQ(Logged([&] { KelModuleGetDeviceBrandingString(&location, text, &length, 1); }),
              "KelModuleGetDeviceBrandingString used on removed Module 1.\n");
    EXPECT_EQ(Logged([&] { KelModuleGetDeviceBrandingStringFromVendorInfo(&info, text, &length, 2); }),
              "KelModuleGetDeviceBrandingStringFromVendorInfo used on removed Module 2.\n");
    EXPECT_EQ(Logged([] { KelModuleIsActive(8); }), "KelModuleIsActive used on removed Module 8.\n");
    // The validity check runs first and logs under its own name.
    EXPECT_EQ(Logged([&] { KelModuleInitializeAdapter(location, nullptr, nullptr, 0, 6); }),
              "KelModuleGetValidityCode used on removed Module 6.\n");
    EXPECT_EQ(Logged([&] {
                  KelModuleIsSupportedDevice(&location, 12);
                  KelModuleIsActive(10);
                  KelModuleGetValidityCode(99);
                  KelModuleGetDeviceBrandingString(&location, text, &length, 10);
              }),
              "");
}

// ---- device tables of modules 7 and 5 ----

struct ClaimRow {
    uint16_t DeviceId;
    uint32_t Module;  // KEL_MODULE_COUNT: neither module 5 nor 7 claims it
    uint64_t MacCode;
};

// The module-7 device table and its MAC codes, row by row.
std::vector<ClaimRow> Module7Rows()
{
    std::vector<ClaimRow> rows;
    auto add = [&rows](uint16_t first, uint16_t last, uint64_t code) {
        for (uint32_t id = first; id <= last; id++) {
            rows.push_back({static_cast<uint16_t>(id), 7, code});
        }
    };
    add(0x1590, 0x1590, 0x70001);
    add(0x1888, 0x1888, 0x70001);
    add(0x1591, 0x1593, 0x70002);
    add(0x1598, 0x159B, 0x70002);
    add(0x12D0, 0x12D3, 0x70003);
    add(0x12D5, 0x12D5, 0x70003);
    add(0x12D8, 0x12D8, 0x70003);
    add(0x12DA, 0x12DA, 0x70003);
    add(0x12DC, 0x12DE, 0x70003);
    add(0x124C, 0x124F, 0x70001);
    add(0x151D, 0x151D, 0x70001);
    add(0x188A, 0x188E, 0x70001);
    add(0x1890, 0x1894, 0x70001);
    add(0x1897, 0x189A, 0x70001);
    add(0x188F, 0x188F, 0x70001);
    add(0x1895, 0x1895, 0x70001);
    add(0x1896, 0x1896, 0x70001);
    add(0x0DBD, 0x0DBD, 0x70001);
    add(0x579B, 0x579F, 0x70001);
    return rows;
}

// The module-5 device table and its MAC codes, row by row.
std::vector<ClaimRow> Module5Rows()
{
    std::vector<ClaimRow> rows;
    auto add = [&rows](std::initializer_list<uint16_t> ids, uint64_t code) {
        for (uint16_t id : ids) {
            rows.push_back({id, 5, code});
        }
    };
    add({0x0CF8, 0x0D58, 0x0DD2, 0x101F, 0x104E, 0x104F, 0x154B, 0x1572, 0x1573, 0x1574, 0x1580, 0x1581, 0x1582,
         0x1583, 0x1584, 0x1585, 0x1586, 0x1587, 0x1588, 0x1589, 0x158A, 0x158B, 0x15FF, 0xFAFA},
        0x50001);
    add({0x154C, 0x1571, 0x1889, 0xFAFB}, 0x50064);
    add({0x0DDA, 0x374C, 0x37CC, 0x37CE, 0x37CF, 0x37D0, 0x37D1, 0x37D2, 0x37D3, 0xF0A2}, 0x50003);
    add({0x374D, 0x37CD, 0xF0A3, 0xF0A4}, 0x50064);
    return rows;
}

// IDs next to the tables' rows that neither table holds.
const uint16_t UNCLAIMED_IDS[] = {0x0000, 0x12D4, 0x12D9, 0x12DB, 0x12DF, 0x1594, 0x1597, 0x158C, 0x1570,
                                  0x189B, 0x1887, 0x124B, 0x579A, 0x57A0, 0x0DBC, 0x37D4, 0x374E, 0xFFFF};

TEST(ModuleDeviceTables, EveryRowIsClaimedByItsModuleWithItsMacCode)
{
    std::vector<ClaimRow> rows = Module7Rows();
    const std::vector<ClaimRow> module5 = Module5Rows();
    rows.insert(rows.end(), module5.begin(), module5.end());
    for (const ClaimRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << row.DeviceId);
        const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, row.DeviceId);
        uint32_t module = 0xAA;
        EXPECT_TRUE(KelFindModuleForVendorInfo(&info, &module));
        EXPECT_EQ(module, row.Module);
        KEL_PCI_DEVICE header{};
        header.VendorID = VENDOR;
        header.DeviceID = row.DeviceId;
        EXPECT_EQ(row.Module == 7 ? _KelUvoGetMacTypeFromPci(&header) : _KelQorvGetMacTypeFromPci(&header),
                  row.MacCode);
        // Exactly one of the two families claims it.
        EXPECT_EQ(_KelUvoIsSupportedDevice(&header), row.Module == 7);
        EXPECT_EQ(_KelQorvIsSupportedDevice(&header), row.Module == 5);
    }
}

TEST(ModuleDeviceTables, IdsOutsideTheTablesAndForeignVendorsAreNotClaimed)
{
    for (uint16_t id : UNCLAIMED_IDS) {
        SCOPED_TRACE(testing::Message() << std::hex << "device 0x" << id);
        const KEL_VENDOR_INFORMATION info = VendorInfo(VENDOR, id);
        EXPECT_FALSE(KelModuleIsSupportedDeviceFromVendorInfo(&info, 5));
        EXPECT_FALSE(KelModuleIsSupportedDeviceFromVendorInfo(&info, 7));
    }
    for (uint16_t id : {uint16_t{0x1593}, uint16_t{0x1572}, uint16_t{0x37D0}}) {
        const KEL_VENDOR_INFORMATION info = VendorInfo(0x8087, id);
        EXPECT_FALSE(KelModuleIsSupportedDeviceFromVendorInfo(&info, 5)) << id;
        EXPECT_FALSE(KelModuleIsSupportedDeviceFromVendorInfo(&info, 7)) << id;
    }
    uint32_t module = 0xAA;
    EXPECT_FALSE(KelFindModuleForVendorInfo(nullptr, &module));
    EXPECT_EQ(module, 0xAAu);
}

TEST(UvoSetMacType, RowsSetTheirModeFlagsAndTheSartokRowsProbeThePlatform)
{
    struct Case {
        uint16_t DeviceId;
        uint32_t MacType;
        uint8_t SlowPolling, SwitchMode, QvloMode, Sartok;
    };
    const Case cases[] = {
        {0x1590, 1, 1, 0, 0, 0}, {0x1888, 1, 1, 0, 0, 0}, {0x1593, 2, 0, 0, 0, 0}, {0x12DE, 3, 0, 0, 0, 1},
        {0x188E, 4, 0, 0, 0, 0}, {0x188F, 4, 0, 1, 1, 0}, {0x1895, 4, 0, 1, 1, 0}, {0x1896, 4, 0, 1, 0, 0},
        {0x0DBD, 5, 0, 1, 0, 0}, {0x579F, 6, 0, 0, 0, 0}, {0x1889, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uvo_hw hw{};
        hw.vendor_id = VENDOR;
        hw.device_id = c.DeviceId;
        EXPECT_EQ(uvo_set_mac_type(&hw), UVO_SUCCESS) << c.DeviceId;
        EXPECT_EQ(hw.mac_type, c.MacType) << c.DeviceId;
        EXPECT_EQ(hw.slow_polling, c.SlowPolling) << c.DeviceId;
        EXPECT_EQ(hw.switch_mode, c.SwitchMode) << c.DeviceId;
        EXPECT_EQ(hw.qvlo_mode, c.QvloMode) << c.DeviceId;
        EXPECT_EQ(hw.is_sartok, c.Sartok) << c.DeviceId;
        // Without a register behind the context the platform byte reads 0: undefined.
        EXPECT_EQ(hw.platform_type, c.Sartok ? UVO_PLATFORM_UNDEFINED : 0u) << c.DeviceId;
    }

    uvo_hw foreign{};
    foreign.vendor_id = 0x8087;
    foreign.device_id = 0x1593;
    foreign.mac_type = 9;
    EXPECT_EQ(uvo_set_mac_type(&foreign), UVO_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(foreign.mac_type, 9u);
}

TEST(UvoSetMacType, PlatformTypeIsTheRegistersLowByteWithZeroCountedAsUndefined)
{
    static uint32_t registerValue = 0;
    static uint32_t registerRead = 0;
    // The platform register is read through the adapter's register slot.
    KEL_ADAPTER_STRUCTURE* adapter = nullptr;
    ASSERT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &adapter), KEL_SUCCESS);
    adapter->Magic = _KelGetAdapterMagic(adapter);
    adapter->Operations.KelReadMacRegister32 = [](KEL_ADAPTER_HANDLE, uint32_t reg, uint32_t* value) {
        registerRead = reg;
        *value = registerValue;
        return KEL_SUCCESS;
    };
    for (const auto& [value, expected] : {std::pair<uint32_t, uint32_t>{0, 6}, {0xAB03, 3}, {0x04, 4}, {0x107, 7}}) {
        uvo_hw hw{};
        hw.back = adapter;
        registerValue = value;
        EXPECT_EQ(uvo_get_platform_type(&hw), expected) << value;
        EXPECT_EQ(registerRead, UVO_PLATFORM_TYPE_REGISTER);
    }
    uvo_hw sartok{};
    sartok.vendor_id = VENDOR;
    sartok.device_id = 0x12D0;
    sartok.back = adapter;
    registerValue = 5;
    EXPECT_EQ(uvo_set_mac_type(&sartok), UVO_SUCCESS);
    EXPECT_EQ(sartok.platform_type, 5u);
    _KelFreeAdapterStructure(adapter);
}

TEST(QorvSetMacType, ForeignVendorLeavesTheMacTypeAndOtherIdsAreGeneric)
{
    qorv_hw hw{};
    hw.vendor_id = 0x8087;
    hw.device_id = 0x37CC;
    hw.mac_type = QORV_MAC_RUNDAL;
    EXPECT_EQ(qorv_set_mac_type(&hw), QORV_STATUS_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(hw.mac_type, QORV_MAC_RUNDAL);

    const std::pair<uint16_t, uint32_t> cases[] = {
        {0x37CD, QORV_MAC_RUPSI_VF}, {0x37CC, QORV_MAC_RUPSI}, {0x374C, QORV_MAC_RUPSI},
        {0x374D, QORV_MAC_RUPSI_VF}, {0x1889, QORV_MAC_RUNDAL_VF}, {0x1593, QORV_MAC_GENERIC},
    };
    for (const auto& [id, macType] : cases) {
        qorv_hw known{};
        known.vendor_id = VENDOR;
        known.device_id = id;
        EXPECT_EQ(qorv_set_mac_type(&known), QORV_STATUS_SUCCESS) << id;
        EXPECT_EQ(known.mac_type, macType) << id;
    }
    // The generic type is not a module-5 device.
    KEL_PCI_DEVICE header{};
    header.VendorID = VENDOR;
    header.DeviceID = 0x1593;
    EXPECT_EQ(_KelQorvGetMacTypeFromPci(&header), 0u);
}

// ---- searches over locations ----

class ModuleSearchTest : public PciHostTest {
protected:
    void SetUp() override
    {
        PciHostTest::SetUp();
        AddSysFsFunction(0x02, 0, 0, MakePciImage(VENDOR, 0x1572));  // module 5
        AddSysFsFunction(0x02, 0, 1, MakePciImage(VENDOR, 0x37D0));  // module 5, secondary list
        AddSysFsFunction(0x03, 0, 0, MakePciImage(VENDOR, 0x1593));  // module 7
        AddSysFsFunction(0x04, 0, 0, MakePciImage(0x1234, 0x0001));  // nobody's
    }

    const KEL_DEVICE_LOCATION Module5 = Location(0x02, 0, 0, KEL_BASE_DRIVER_ID_NONE, 0);
    const KEL_DEVICE_LOCATION Module5Secondary = Location(0x02, 0, 1, KEL_BASE_DRIVER_ID_NONE, 0);
    const KEL_DEVICE_LOCATION Module7 = Location(0x03, 0, 0, KEL_BASE_DRIVER_ID_NONE, 0);
    const KEL_DEVICE_LOCATION Unclaimed = Location(0x04, 0, 0, KEL_BASE_DRIVER_ID_NONE, 0);
    const KEL_DEVICE_LOCATION Missing = Location(0x05, 0, 0, KEL_BASE_DRIVER_ID_NONE, 0);
};

TEST_F(ModuleSearchTest, FirstClaimingModuleWinsAndNoClaimLeavesTheOutputAlone)
{
    uint32_t module = 0xAA;
    EXPECT_TRUE(KelFindModuleForDevice(&Module7, &module));
    EXPECT_EQ(module, 7u);
    EXPECT_TRUE(KelFindModuleForDevice(&Module5, &module));
    EXPECT_EQ(module, 5u);
    EXPECT_TRUE(KelFindModuleForDevice(&Module5, nullptr));
    module = 0xAA;
    EXPECT_FALSE(KelFindModuleForDevice(&Unclaimed, &module));
    EXPECT_FALSE(KelFindModuleForDevice(&Missing, &module));
    EXPECT_FALSE(KelFindModuleForDevice(nullptr, &module));
    EXPECT_EQ(module, 0xAAu);

    // Each module answers for its own devices only.
    EXPECT_TRUE(KelModuleIsSupportedDevice(&Module7, 7));
    EXPECT_FALSE(KelModuleIsSupportedDevice(&Module7, 5));
    EXPECT_FALSE(KelModuleIsSupportedDevice(&Module7, 0));
    EXPECT_FALSE(KelModuleIsSupportedDevice(&Module7, 3));

    EXPECT_EQ(KelModuleGetMacTypeFromPci(&Module7), 0x70002u);
    EXPECT_EQ(KelModuleGetMacTypeFromPci(&Module5), 0x50001u);
    EXPECT_EQ(KelModuleGetMacTypeFromPci(&Module5Secondary), 0x50003u);
    EXPECT_EQ(KelModuleGetMacTypeFromPci(&Unclaimed), 0u);

    EXPECT_TRUE(KelFindValidModuleForDevice(&Module7));
    EXPECT_TRUE(KelFindValidModuleForDevice(&Module5));
    EXPECT_FALSE(KelFindValidModuleForDevice(&Unclaimed));

    KEL_DEVICE device{};
    EXPECT_EQ(KelModuleGetDeviceInformation(Module7, &device), KEL_SUCCESS);
    EXPECT_EQ(KelModuleGetDeviceInformation(Unclaimed, &device), KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
}

TEST_F(ModuleSearchTest, EntryMacTypeZeroesItsOutputAndReturnsTheReadStatus)
{
    uint64_t macType = 0x1234;
    EXPECT_EQ(KelModule7GetMacTypeFromPci(&Module7, &macType), KEL_SUCCESS);
    EXPECT_EQ(macType, 0x70002u);
    EXPECT_EQ(KelModule7GetMacTypeFromPci(&Module5, &macType), KEL_SUCCESS);
    EXPECT_EQ(macType, 0u);
    macType = 0x1234;
    EXPECT_NE(KelModule5GetMacTypeFromPci(&Missing, &macType), KEL_SUCCESS);
    EXPECT_EQ(macType, 0u);
}

TEST_F(ModuleSearchTest, SecondaryListIsDecidedByTheClaimingModule)
{
    EXPECT_TRUE(KelIsDeviceInModuleSecondaryList(&Module5Secondary));
    EXPECT_FALSE(KelIsDeviceInModuleSecondaryList(&Module5));
    EXPECT_TRUE(KelIsDeviceInModuleSecondaryList(&Module7));
    EXPECT_FALSE(KelIsDeviceInModuleSecondaryList(&Unclaimed));
    EXPECT_FALSE(KelIsDeviceInModuleSecondaryList(&Missing));
    EXPECT_FALSE(KelIsDeviceInModuleSecondaryList(nullptr));

    // The device ID is the one the device record shows, impersonation included.
    ASSERT_EQ(KelSetDeviceIdOverride(&Module5, 0x37D0, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(KelIsDeviceInModuleSecondaryList(&Module5));
}

TEST_F(ModuleSearchTest, InitializationChecksValidityThenTheClaimAndFailsCleanly)
{
    KEL_DEVICE device{};
    KEL_ADAPTER_HANDLE handle = nullptr;
    // Modules 7 and 5 are entered and refuse the missing adapter structure.
    EXPECT_EQ(KelModuleInitializeAdapter(Module7, &device, &handle, 0x60002800, 7), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelModuleInitializeAdapter(Module5, &device, &handle, 0x70001800, 5), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelModuleInitializeAdapter(Module7, &device, &handle, 0x60002800, 5),
              KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(KelModuleInitializeAdapter(Unclaimed, &device, &handle, 0, 7), KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(KelModuleInitializeAdapter(Module7, &device, &handle, 0, 6), KEL_STATUS_MODULE_NO_VALIDITY_SIGNATURE);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(ModuleSearchTest, BrandingOfALocationNeedsTheModulesClaim)
{
    char text[64];
    uint32_t length = sizeof(text);
    EXPECT_EQ(KelModuleGetDeviceBrandingString(&Module7, text, &length, 7), KEL_SUCCESS);
    EXPECT_STREQ(text, "Vorn Family 7 Series 2 Adapter");
    EXPECT_EQ(length, std::strlen(text));
    length = sizeof(text);
    EXPECT_EQ(KelModuleGetDeviceBrandingString(&Module7, text, &length, 5), KEL_STATUS_MODULE_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(KelModuleGetDeviceBrandingString(&Module5, text, &length, 5), KEL_SUCCESS);
    EXPECT_STREQ(text, "Vorn Family 5 Series 1 Adapter");
}

// ---- branding lookup ----

TEST(BrandingLookup, RowsMatchWithWildcardsAndNamesAreCutToTheBuffer)
{
    const KEL_DEVICE_BRANDING_ENTRY table[] = {
        {VENDOR, 0x1000, 0xFFFF, 0xFFFF, 0x01, "Revision one", nullptr},
        {VENDOR, 0x1000, 0x1234, 0xFFFF, 0xFF, "Any revision", nullptr},
        {VENDOR, 0x2000, 0xFFFF, 0xFFFF, 0xFF, nullptr, nullptr},
    };
    KEL_VENDOR_INFORMATION info{VENDOR, 0x1000, 0x1234, 0x0042, 0x01};
    uint32_t length = 0;
    EXPECT_STREQ(_KelFindBrandingName(&info, &length, table, 3), "Revision one");
    info.RevisionID = 0x02;
    EXPECT_STREQ(_KelFindBrandingName(&info, &length, table, 3), "Any revision");
    EXPECT_EQ(length, 12u);
    info.SubsystemVendorID = 0x4321;
    EXPECT_STREQ(_KelFindBrandingName(&info, &length, table, 3), "Unknown Device");
    EXPECT_EQ(length, 14u);
    info.DeviceID = 0x2000;  // a matching row without a name
    EXPECT_STREQ(_KelFindBrandingName(&info, &length, table, 3), "Unknown Device");

    // A buffer of exactly the name's length loses the last character.
    const KEL_VENDOR_INFORMATION uvo = VendorInfo(VENDOR, 0x1593);
    const std::string name = "Vorn Family 7 Series 2 Adapter";
    std::vector<char> text(name.size(), 'x');
    length = static_cast<uint32_t>(text.size());
    EXPECT_EQ(KelModuleGetDeviceBrandingStringFromVendorInfo(&uvo, text.data(), &length, 7),
              KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(std::string(text.data()), name.substr(0, name.size() - 1));
    EXPECT_EQ(length, name.size());
    text.push_back('x');
    length = static_cast<uint32_t>(text.size());
    EXPECT_EQ(KelModuleGetDeviceBrandingStringFromVendorInfo(&uvo, text.data(), &length, 7), KEL_SUCCESS);
    EXPECT_EQ(std::string(text.data()), name);
    length = 0;
    EXPECT_EQ(KelModuleGetDeviceBrandingStringFromVendorInfo(&uvo, text.data(), &length, 7),
              KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, name.size());

    const KEL_VENDOR_INFORMATION other = VendorInfo(VENDOR, 0x4444);
    length = static_cast<uint32_t>(text.size());
    EXPECT_EQ(KelModuleGetDeviceBrandingStringFromVendorInfo(&other, text.data(), &length, 5), KEL_SUCCESS);
    EXPECT_STREQ(text.data(), "Unknown Device");
}

// ---- random numbers ----

TEST(RandomGenerator, SequenceFollowsTheLinearCongruenceWithin48Bits)
{
    const uint64_t saved = _KelGetRandomState();
    _KelSetRandomState(1);
    EXPECT_EQ(_KelGenerateRandomNumber(0), 0xBBDD9u);  // (0x5DEECE66D + 11) >> 15
    EXPECT_EQ(_KelGetRandomState(), 0x5DEECE678u);

    _KelSetRandomState(0xFFFFFFFFFFFFull);
    std::vector<uint32_t> first;
    for (int i = 0; i < 50; i++) {
        first.push_back(_KelGenerateRandomNumber(0));
        EXPECT_LT(_KelGetRandomState(), uint64_t{1} << 48);
        EXPECT_LT(first.back(), 0x80000000u);
    }
    _KelSetRandomState(0xFFFFFFFFFFFFull);
    for (uint32_t value : first) {
        EXPECT_EQ(_KelGenerateRandomNumber(0), value);
    }
    _KelSetRandomState(saved);
}

}  // namespace
}  // namespace kel_module_registry_test
