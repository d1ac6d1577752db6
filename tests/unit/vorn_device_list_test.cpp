// The tool's device list on the simulated host: functions grouped into one device per
// segment and bus, only the tool's module-5 and module-7 devices kept, lookup by
// "segment:bus", port initialisation with its flags and second attempt, the base-driver
// check, and release of every node the tool took over.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adapters/module7/uvo_type.h"
#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxindevice_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/sim_test_host.h"
#include "tests/unit/vorn_test_support.h"
#include "vemb/src/vembapi.h"
#include "vorn/vorn.h"
#include "vorn/vorn_cmdline.h"
#include "vorn/vorn_device.h"

namespace vorn_device_list_test {
namespace {

constexpr uint32_t NativeQuietFlags = 0x01000001;
constexpr uint8_t Module7Bus = 0x3b;  // the demo host's adapters, two functions each
constexpr uint8_t Module5Bus = 0x5e;

// The module the library calls in place of the registry; the test chooses its answers.
struct TestModuleState {
    std::vector<KEL_STATUS> Results;  // one per call, then success
    std::vector<uint32_t> Flags;
    int Releases = 0;
    uvo_hw Hardware{};   // what a module-7 adapter's hardware layer keeps of its bring-up
};
TestModuleState TestModule;

KEL_STATUS TestModuleRelease(KEL_ADAPTER_HANDLE)
{
    TestModule.Releases++;
    return KEL_SUCCESS;
}

// What a module-7 adapter answers to the recovery query of initialisation.
KEL_STATUS TestModuleRecoveryMode(KEL_ADAPTER_HANDLE, uint32_t* Mode)
{
    *Mode = 0;
    return KEL_SUCCESS;
}

// What a module-5 adapter answers to the firmware-version query of initialisation.
KEL_STATUS TestModuleFirmwareVersion(KEL_ADAPTER_HANDLE, char* Version)
{
    std::snprintf(Version, 64, "FW:8.5 API:1.12 ");
    return KEL_SUCCESS;
}

KEL_STATUS TestModuleInitialize(KEL_DEVICE_LOCATION, KEL_DEVICE*, KEL_ADAPTER_HANDLE* Handle, uint32_t InitFlags,
                                uint32_t ModuleId)
{
    const size_t call = TestModule.Flags.size();
    TestModule.Flags.push_back(InitFlags);
    const KEL_STATUS result = call < TestModule.Results.size() ? TestModule.Results[call] : KEL_SUCCESS;
    if (result == KEL_SUCCESS) {
        (*Handle)->MacType = static_cast<uint64_t>(ModuleId) << 16 | 1;
        (*Handle)->Operations.KelReleaseAdapter = TestModuleRelease;
        (*Handle)->Operations.KelGetFirmwareRecoveryMode = TestModuleRecoveryMode;
        (*Handle)->Operations.KelGetFirmwareVersion = TestModuleFirmwareVersion;
        (*Handle)->ModuleContext = &TestModule.Hardware;
    }
    return result;
}

sim::SimFunction CopiedFunction(const sim::SimFunction& From, uint8_t Bus, uint8_t Function, uint16_t DeviceId)
{
    sim::SimFunction function = From;
    function.Bus = Bus;
    function.Function = Function;
    function.DeviceId = DeviceId;
    function.Bars = {};
    function.Bars[0] = sim::SimBar{0xd0000000u + (uint64_t{Bus} << 24) + (uint64_t{Function} << 22), 0x400000,
                                   sim::BarType::Memory64, true};
    function.Vmnic = "vmnic" + std::to_string(20 + Bus + Function);
    return function;
}

struct Port {
    uint8_t Bus;
    uint8_t Function;
    bool operator==(const Port&) const = default;
};

class VornDeviceListTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        TestModule = TestModuleState{};
        VornListInitialize(&Devices);
    }

    void TearDown() override
    {
        VornReleaseDevicesList(&Devices);
        _KelSetModuleInitializeHook(nullptr);
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // The demo host is cut down to its first module-7 and module-5 adapters, which the
    // tests are written for, before Change sees it.
    void Start(const std::function<void(sim::SimHost&)>& Change = {}, const char* Preset = "demo")
    {
        UseHost(Preset, [&Change](sim::SimHost& Host) {
            std::erase_if(Host.Functions, [](const sim::SimFunction& Function) {
                return Function.Bus != Module7Bus && Function.Bus != Module5Bus;
            });
            if (Change) {
                Change(Host);
            }
        });
        ASSERT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
    }

    // Module-initialisation stays the test's from here on.
    static void UseTestModule() { _KelSetModuleInitializeHook(TestModuleInitialize); }

    std::vector<std::vector<Port>> Grouping()
    {
        std::vector<std::vector<Port>> devices;
        for (VORN_LIST_NODE* item = VornListGetHead(&Devices); item != nullptr; item = VornListGetNext(item)) {
            std::vector<Port>& ports = devices.emplace_back();
            for (VORN_LIST_NODE* p = VornListGetHead(&VornGetDevice(item)->Ports); p != nullptr;
                 p = VornListGetNext(p)) {
                const VORN_PORT* port = static_cast<VORN_PORT*>(VornListGetItemData(p));
                EXPECT_EQ(port->Node, port->OwnedNode);
                EXPECT_EQ(port->Node->Next, nullptr) << "taken out of the adapter list";
                ports.push_back({port->Node->Location.Bus, KelLocationFunction(port->Node->Location)});
            }
        }
        return devices;
    }

    VORN_DEVICE* DeviceAt(uint32_t Index)
    {
        VORN_LIST_NODE* item = VornListGetHead(&Devices);
        for (uint32_t i = 0; i < Index && item != nullptr; i++) {
            item = VornListGetNext(item);
        }
        return VornGetDevice(item);
    }

    std::vector<uint32_t> PortStates(uint32_t Index)
    {
        std::vector<uint32_t> states;
        for (VORN_LIST_NODE* p = VornListGetHead(&DeviceAt(Index)->Ports); p != nullptr; p = VornListGetNext(p)) {
            states.push_back(static_cast<VORN_PORT*>(VornListGetItemData(p))->State);
        }
        return states;
    }

    // The lowest free handle-table entry: 0 while no adapter is registered.
    static int32_t LowestFreeEntry()
    {
        KEL_ADAPTER_STRUCTURE* probe = nullptr;
        if (_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &probe) != KEL_SUCCESS) {
            return -1;
        }
        const int32_t index = _KelGetAdapterHandleIndex(probe);
        _KelFreeAdapterStructure(probe);
        return index;
    }

    VORN_LIST Devices{};
};

// A module-7 adapter with four functions on bus 0x18, a module-3 function on bus 0x10
// before a module-7 function on 0x11, a module-5 ID that the tool does not serve sharing
// bus 0x70 with a module-7 function, and a bridge.
void CrowdedHost(sim::SimHost& Host)
{
    const sim::SimFunction module7 = Host.Functions.front();
    const sim::SimFunction module5 = Host.Functions.back();
    for (uint8_t function = 0; function < 4; function++) {
        Host.Functions.push_back(CopiedFunction(module7, 0x18, 3 - function, module7.DeviceId));
    }
    sim::SimFunction module3 = CopiedFunction(module7, 0x10, 0, 0x10FB);
    module3.Driver = "";
    module3.Vmnic = "";
    Host.Functions.push_back(module3);
    Host.Functions.push_back(CopiedFunction(module7, 0x11, 0, module7.DeviceId));
    Host.Functions.push_back(CopiedFunction(module5, 0x70, 0, 0x37D0));
    Host.Functions.push_back(CopiedFunction(module7, 0x70, 1, module7.DeviceId));
    sim::SimFunction bridge;
    bridge.Bus = 0x02;
    bridge.VendorId = 0x1234;
    bridge.DeviceId = 0x0001;
    bridge.ClassCode = 0x060400;
    Host.Functions.push_back(bridge);
}

TEST_F(VornDeviceListTest, FunctionsOfOneBusFormOneDeviceAndOnlyTheToolsDevicesAreKept)
{
    Start(CrowdedHost);
    ASSERT_EQ(VornGetDevicesList(&Devices), VORN_SUCCESS);
    const std::vector<std::vector<Port>> expected = {
        {{0x11, 0}},
        {{0x18, 0}, {0x18, 1}, {0x18, 2}, {0x18, 3}},
        {{Module7Bus, 0}, {Module7Bus, 1}},
        {{Module5Bus, 0}, {Module5Bus, 1}},
        {{0x70, 1}},  // its own device, although an unsupported function of its bus comes first
    };
    EXPECT_EQ(Grouping(), expected);
    for (uint32_t i = 0; i < expected.size(); i++) {
        const VORN_DEVICE* device = DeviceAt(i);
        EXPECT_EQ(device->State, VORN_DEVICE_NOT_INITIALIZED);
        EXPECT_EQ(device->FirstNode, nullptr);
        EXPECT_EQ(device->Functions.CheckDriverCapability, nullptr);
    }

    // The lookup reads decimal numbers; device 3 sits at bus 59.
    struct Lookup {
        const char* Text;
        uint32_t Index;
    };
    for (const Lookup& item : {Lookup{"0:59", 3}, Lookup{"000:059", 3}, Lookup{"0:94", 4}, Lookup{"0:24", 2},
                               Lookup{"0:17", 1}, Lookup{"0:3b", 0}, Lookup{"0:16", 0}, Lookup{"1:59", 0},
                               Lookup{"0:59:0", 0}, Lookup{"0:59x", 0}, Lookup{"59", 0}, Lookup{"", 0}}) {
        EXPECT_EQ(VornGetDeviceIndex(&Devices, item.Text), item.Index) << item.Text;
    }
    EXPECT_EQ(VornGetDeviceIndex(&Devices, nullptr), 0u);

    // The location and IDs of a device come from its first port until one initialises.
    KEL_DEVICE_LOCATION location{};
    ASSERT_EQ(VornGetPciLocation(DeviceAt(1), &location), VORN_SUCCESS);
    EXPECT_EQ(location.Bus, 0x18);
    EXPECT_EQ(KelLocationFunction(location), 0);
    uint16_t vendor = 0;
    uint16_t device = 0;
    ASSERT_EQ(VornGetDeviceId(DeviceAt(3), &vendor, &device, nullptr, nullptr), VORN_SUCCESS);
    EXPECT_EQ(vendor, 0x8086);
    EXPECT_EQ(device, 0x1583);
    const VORN_DEVICE empty{};
    EXPECT_EQ(VornGetPciLocation(&empty, &location), VORN_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(VornGetDeviceId(&empty, &vendor, nullptr, nullptr, nullptr), VORN_STATUS_INVALID_PARAMETER);
}

TEST_F(VornDeviceListTest, HostWithoutSupportedFunctionsGivesNoAdapters)
{
    Start({}, "empty");
    EXPECT_EQ(VornGetDevicesList(&Devices), VORN_STATUS_NO_ADAPTERS);
    EXPECT_EQ(VornListGetSize(&Devices), 0u);
}

TEST_F(VornDeviceListTest, BothFamiliesOfTheDemoBringTheirPortsUp)
{
    Start();
    ASSERT_EQ(VornGetDevicesList(&Devices), VORN_SUCCESS);
    VornStdoutCapture capture;
    EXPECT_EQ(VornInitializeDevicesList(&Devices, 0), VORN_SUCCESS);
    EXPECT_EQ(capture.Finish(), "");
    ASSERT_EQ(VornListGetSize(&Devices), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(DeviceAt(i)->State, VORN_DEVICE_ALL_PORTS_INITIALIZED) << i;
        EXPECT_NE(DeviceAt(i)->FirstNode, nullptr) << i;
        EXPECT_EQ(PortStates(i), (std::vector<uint32_t>{VORN_PORT_INITIALIZED, VORN_PORT_INITIALIZED})) << i;
        EXPECT_NE(DeviceAt(i)->Functions.CheckDriverCapability, nullptr) << i;
    }
    EXPECT_EQ(VornReleaseDevicesList(&Devices), VORN_SUCCESS);
    EXPECT_EQ(LowestFreeEntry(), 0);
}

TEST_F(VornDeviceListTest, PortsInitialiseWithTheirFamilysFlagsAndTheSecondAttempt)
{
    Start();
    UseTestModule();
    ASSERT_EQ(VornGetDevicesList(&Devices), VORN_SUCCESS);
    // Module-7 port 0: exclusive once, then up with the same flags; port 1 up. Module-5
    // port 0: exclusive once, then up with 0x2000 in place of 0x1000; port 1 in use, which
    // the adapter list reports as a plain initialisation failure.
    TestModule.Results = {KEL_STATUS_PCI_RESOURCES_EXCLUSIVE, KEL_SUCCESS, KEL_SUCCESS,
                          KEL_STATUS_PCI_RESOURCES_EXCLUSIVE, KEL_SUCCESS, KEL_STATUS_ADAPTER_IN_USE};
    VornStdoutCapture capture;
    EXPECT_EQ(VornInitializeDevicesList(&Devices, 0), VORN_STATUS_INITIALIZE_FAILED);
    EXPECT_EQ(capture.Finish(), "Cannot initialize port: [00:094:00:01] Vorn Family 5 Series 1 Adapter\n");
    EXPECT_EQ(TestModule.Flags,
              (std::vector<uint32_t>{0x60002800, 0x60002800, 0x60002800, 0x70001800, 0x70002800, 0x70001800}));

    EXPECT_EQ(DeviceAt(0)->State, VORN_DEVICE_ALL_PORTS_INITIALIZED);
    EXPECT_EQ(DeviceAt(1)->State, VORN_DEVICE_SOME_PORTS_INITIALIZED);
    EXPECT_EQ(PortStates(1), (std::vector<uint32_t>{VORN_PORT_INITIALIZED, VORN_PORT_FAILED}));
    const VORN_PORT* first = static_cast<VORN_PORT*>(VornListGetItemData(VornListGetHead(&DeviceAt(1)->Ports)));
    EXPECT_EQ(DeviceAt(1)->FirstNode, first->Node);
    EXPECT_NE(LowestFreeEntry(), 0);

    // Release gives back every adapter and frees every node (the sanitizer build checks
    // the memory); the list is empty afterwards.
    EXPECT_EQ(VornReleaseDevicesList(&Devices), VORN_SUCCESS);
    EXPECT_EQ(TestModule.Releases, 3);
    EXPECT_EQ(LowestFreeEntry(), 0);
    EXPECT_EQ(VornListGetSize(&Devices), 0u);
}

TEST_F(VornDeviceListTest, ChosenDeviceAloneStaysAndIsInitialised)
{
    Start(CrowdedHost);
    UseTestModule();
    ASSERT_EQ(VornGetDevicesList(&Devices), VORN_SUCCESS);
    EXPECT_EQ(VornInitializeDevicesList(&Devices, 6), VORN_STATUS_INVALID_ADAPTER);
    EXPECT_EQ(VornListGetSize(&Devices), 5u);

    ASSERT_EQ(VornInitializeDevicesList(&Devices, 2), VORN_SUCCESS);
    EXPECT_EQ(Grouping(), (std::vector<std::vector<Port>>{{{0x18, 0}, {0x18, 1}, {0x18, 2}, {0x18, 3}}}));
    EXPECT_EQ(TestModule.Flags.size(), 4u) << "only the chosen device's ports";
    EXPECT_EQ(DeviceAt(0)->State, VORN_DEVICE_ALL_PORTS_INITIALIZED);
    EXPECT_EQ(VornListGetSize(&Devices), 1u);

    VORN_LIST empty{};
    EXPECT_EQ(VornInitializeDevicesList(&empty, 0), VORN_SUCCESS);
    EXPECT_EQ(VornInitializeDevicesList(nullptr, 0), VORN_STATUS_INVALID_PARAMETER);
}

TEST_F(VornDeviceListTest, MissingOrUnreadableBaseDriverKeepsTheDeviceUntouched)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimHost&)> Change;
        VORN_STATUS Status;
        uint32_t State;
    };
    const Case cases[] = {
        {"driver attached", [](sim::SimHost&) {}, VORN_SUCCESS, VORN_DEVICE_ALL_PORTS_INITIALIZED},
        {"no driver attached",
         [](sim::SimHost& Host) {
             for (sim::SimFunction& function : Host.Functions) {
                 if (function.Bus == Module7Bus) {
                     function.Driver = "";
                 }
             }
         },
         VORN_STATUS_NO_BASE_DRIVER, VORN_DEVICE_NO_BASE_DRIVER},
        {"version unreadable", [](sim::SimHost& Host) { Host.Drivers["uvon"].Version = std::string(40, '1'); },
         VORN_STATUS_BASE_DRIVER_TOO_OLD, VORN_DEVICE_BASE_DRIVER_TOO_OLD},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Start(item.Change);
        UseTestModule();
        TestModule = TestModuleState{};
        ASSERT_EQ(VornGetDevicesList(&Devices), VORN_SUCCESS);
        VornStdoutCapture capture;
        EXPECT_EQ(VornInitializeDevicesList(&Devices, 1), item.Status);
        const std::string printed = capture.Finish();
        ASSERT_EQ(VornListGetSize(&Devices), 1u);
        EXPECT_EQ(DeviceAt(0)->State, item.State);
        if (item.Status == VORN_SUCCESS) {
            EXPECT_EQ(printed, "");
            EXPECT_EQ(TestModule.Flags.size(), 2u);
        } else {
            EXPECT_EQ(printed, "Base driver not supported or not present: [00:059:00:00] Vorn Family 7 Series 2 "
                               "Adapter\n");
            EXPECT_TRUE(TestModule.Flags.empty()) << "no port is tried";
            EXPECT_EQ(PortStates(0), (std::vector<uint32_t>{VORN_PORT_NOT_TRIED, VORN_PORT_NOT_TRIED}));
        }
        EXPECT_EQ(VornReleaseDevicesList(&Devices), VORN_SUCCESS);
        KelExitOs();
        _KelResetOsState();
    }
}

// The hidden driver-debug switch skips the base-driver check and keeps module 7 off the
// native-driver access flag.
TEST_F(VornDeviceListTest, DriverDebugSwitchSkipsTheBaseDriverCheck)
{
    Start([](sim::SimHost& Host) { Host.Drivers["uvon"].Version = std::string(40, '1'); });
    UseTestModule();
    ASSERT_EQ(VornGetDevicesList(&Devices), VORN_SUCCESS);
    const char* const arguments[] = {"vorn", "-devices", "-debug_jx_driver"};
    ASSERT_EQ(VornParseCommandLine(3, arguments), VORN_SUCCESS);
    VornStdoutCapture capture;
    const VORN_STATUS status = VornInitializeDevicesList(&Devices, 1);
    const std::string printed = capture.Finish();
    const char* const plain[] = {"vorn"};
    VornParseCommandLine(1, plain);   // no switch left for the other tests
    EXPECT_EQ(status, VORN_SUCCESS) << printed;
    EXPECT_EQ(printed, "");
    const uint32_t flags = VornGetInitializationFlags();
    EXPECT_EQ(TestModule.Flags, (std::vector<uint32_t>{flags, flags}));
    EXPECT_EQ(DeviceAt(0)->State, VORN_DEVICE_ALL_PORTS_INITIALIZED);
}

TEST(VornDeviceRecords, StateMergeOperationsOfAnEmptyTableAndOptionValidity)
{
    struct Merge {
        uint32_t Before;
        uint32_t Initialised;
        uint32_t Failed;
    };
    for (const Merge& row : {Merge{1, 1, 2}, Merge{2, 2, 2}, Merge{3, 2, 3}, Merge{0, 1, 3}, Merge{4, 1, 3},
                             Merge{5, 1, 3}}) {
        EXPECT_EQ(VornSetDeviceStatus(row.Before, VORN_PORT_INITIALIZED), row.Initialised) << row.Before;
        EXPECT_EQ(VornSetDeviceStatus(row.Before, VORN_PORT_FAILED), row.Failed) << row.Before;
    }

    VORN_DEVICE device{};
    for (VORN_DEVICE* target : {&device, static_cast<VORN_DEVICE*>(nullptr)}) {
        EXPECT_EQ(VornCheckDriverCapability(target), VORN_STATUS_NOT_IMPLEMENTED);
        EXPECT_EQ(VornSetPortOption(target, "4x25"), VORN_STATUS_NOT_IMPLEMENTED);
        EXPECT_EQ(VornSetMaxPower(target, "3.5", 7), VORN_STATUS_NOT_IMPLEMENTED);
        EXPECT_STREQ(VornGetConnectorType(target, 0), "not implemented");
        EXPECT_STREQ(VornGetQuads(target), "not implemented");
    }
    device.Functions.GetQuads = [](VORN_DEVICE*) { return "-"; };
    device.Functions.SetTxbalancing = [](VORN_DEVICE*, uint32_t Mode) { return static_cast<VORN_STATUS>(40 + Mode); };
    EXPECT_STREQ(VornGetQuads(&device), "-");
    EXPECT_EQ(VornSetTxbalancing(&device, 2), 42);

    EXPECT_TRUE(VornIsActiveOptionValid(&device));
    device.Type = VORN_DEVICE_TYPE_PORT_OPTIONS;
    EXPECT_FALSE(VornIsActiveOptionValid(&device));
    device.Family.Uvo.Options = static_cast<VORN_PORT_OPTION*>(KEL_ALLOCATE(2 * sizeof(VORN_PORT_OPTION)));
    std::memset(device.Family.Uvo.Options, 0, 2 * sizeof(VORN_PORT_OPTION));
    device.Family.Uvo.OptionsCount = 2;
    device.Family.Uvo.ActiveOption = 1;
    EXPECT_TRUE(VornIsActiveOptionValid(&device));
    device.Family.Uvo.Options[1].IsOptionInvalid = 1;
    EXPECT_FALSE(VornIsActiveOptionValid(&device));
    device.Family.Uvo.ActiveOption = 2;   // beyond the array
    EXPECT_FALSE(VornIsActiveOptionValid(&device));
    EXPECT_EQ(VornReleaseDevice(&device), VORN_SUCCESS);   // frees the option array
    EXPECT_EQ(device.Family.Uvo.Options, nullptr);

    // A module-5 record's link modes and their names go with it (the sanitizer build
    // reports a leak otherwise).
    VORN_DEVICE module5{};
    module5.Family.Qorv.LinkModes = static_cast<VORN_QORV_LINK_MODE*>(KEL_ALLOCATE(2 * sizeof(VORN_QORV_LINK_MODE)));
    module5.Family.Qorv.LinkModeCount = 2;
    module5.Family.Qorv.LinkModes[0] = {0x0103, 2, static_cast<char*>(KEL_ALLOCATE(5))};
    module5.Family.Qorv.LinkModes[1] = {0x0501, 0, nullptr};
    EXPECT_EQ(VornReleaseDevice(&module5), VORN_SUCCESS);
    EXPECT_EQ(module5.Family.Qorv.LinkModes, nullptr);

    EXPECT_STREQ(VornStateToString(1), "Enabled");
    EXPECT_STREQ(VornStateToString(2), "Disabled");
    EXPECT_STREQ(VornStateToString(0), "N/A");
}

}  // namespace
}  // namespace vorn_device_list_test
