// Adapter initialisation and release on the simulated host: refusals before anything is
// made, the order of the steps up to the module, clean-up of every failure, the forced
// base-driver mode, and the start, stop, reset and event-callback dispatchers.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinadapteros_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "kel/src/pci_i.h"
#include "sim/sim_platform.h"
#include "tests/unit/sim_test_host.h"

namespace kel_adapter_life_cycle_test {
namespace {

// Runs adapter initialisation, release and slot dispatch against a simulated host. In the first
// fixture, Start builds the host, starts the library and scans the bus; Initialize then calls
// KelInitializeAdapter, which reaches TestModuleInitialize through a hook and leaves a record in
// Module. The second fixture skips that path: it registers a bare structure, fills its Operations
// with recording slots and reads the order of calls from Slots. Module and Slots are globals
// because plain function pointers carry no fixture, so each SetUp resets the one its tests read.
constexpr uint32_t NativeQuietFlags = 0x01000001;
// Differs from NativeQuietFlags in bit 0 alone. A library started with it reports
// KelIsDriverlessMode() as false, which the forced-mode test requires as its starting point.
constexpr uint32_t JxQuietFlags = 0x01000000;
// Module 7 refuses init flag 0x4 after the library has registered the structure.
constexpr uint32_t ModuleRefusedFlags = 0x4;
// What the real module 7 answers when it refuses ModuleRefusedFlags. It looks nothing like the
// library's 0xC86A.... codes, so seeing it in a result shows that the module's own status was
// passed through.
constexpr KEL_STATUS ModuleStubStatus = 1;
// Given to the functions on bus 0x5e in the refusal test, so that the scan still finds them while
// the module search comes up empty.
constexpr uint16_t UnclaimedDeviceId = 0x0BAD;

// What the test module saw when the registry would have called the real one.
struct ModuleCall {
    int Calls = 0;
    // Set by a test before the call. Anything but KEL_SUCCESS makes the hook leave the structure
    // as it found it, without a release slot.
    KEL_STATUS Result = KEL_SUCCESS;
    KEL_DEVICE_LOCATION Location{};
    uint32_t Flags = 0;
    // Starts at the value KelGetDeviceModuleId gives for no module, so a hook that was not called
    // cannot be mistaken for module 0.
    uint32_t ModuleId = 0xFFFFFFFF;
    KEL_ADAPTER_HANDLE Handle = nullptr;
    bool MagicValid = false;
    bool OsContextPresent = false;
    bool OperationsClear = false;
    // The access mode during the call. It has to be captured there, because a forced mode is
    // undone again by a failure or by the release.
    bool Driverless = false;
    uint16_t DeviceID = 0;
    KEL_LINK_SETTINGS LinkSettings{};
    int Releases = 0;
    KEL_STATUS ReleaseResult = KEL_SUCCESS;
};
// The hook and the release slot have fixed signatures with no context argument, so this global is
// their one way to hand results to a test.
ModuleCall Module;

// Reached through the Operations slot that TestModuleInitialize fills on success. The count tells
// a release that ran the module's part from one that merely freed the structure.
KEL_STATUS TestModuleRelease(KEL_ADAPTER_HANDLE)
{
    Module.Releases++;
    return Module.ReleaseResult;
}

// Copies everything the tests look at while the structure is certain to exist: when Result is a
// failure, the library frees the structure before KelInitializeAdapter returns, and nothing could
// be read from it afterwards.
KEL_STATUS TestModuleInitialize(KEL_DEVICE_LOCATION Location, KEL_DEVICE* Device, KEL_ADAPTER_HANDLE* Handle,
                                uint32_t InitFlags, uint32_t ModuleId)
{
    Module.Calls++;
    Module.Location = Location;
    Module.Flags = InitFlags;
    Module.ModuleId = ModuleId;
    // Handle is an input here as well: it must already hold the registered structure, since the
    // lines below read its fields.
    KEL_ADAPTER_STRUCTURE* adapter = *Handle;
    Module.Handle = adapter;
    Module.MagicValid = _KelIsAdapterMagicValid(adapter, __FILE__, __LINE__);
    Module.OsContextPresent = adapter->OsContext != nullptr;
    const KEL_ADAPTER_OPERATIONS empty{};
    // Compares the whole table bytewise, so a newly added slot is covered without a change here.
    // It must stay ahead of the assignment of KelReleaseAdapter below, which would make the table
    // differ from the empty one.
    Module.OperationsClear = memcmp(&adapter->Operations, &empty, sizeof(empty)) == 0;
    Module.Driverless = KelIsDriverlessMode();
    Module.DeviceID = Device->DeviceID;
    Module.LinkSettings = adapter->LinkSettings;
    if (Module.Result == KEL_SUCCESS) {
        adapter->Operations.KelReleaseAdapter = TestModuleRelease;
        // A value to recognise later: KelGetMacType returning 0x70001 shows that the caller's
        // handle is the very structure the module wrote to.
        adapter->MacType = 0x70001;
    }
    return Module.Result;
}

// Owns every handle made through Initialize and releases it in TearDown, so a test may stop at a
// failed assertion without leaving table entries behind for the next one.
class KelAdapterLifeCycleTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        Module = ModuleCall{};
    }

    void TearDown() override
    {
        // The order matters: the hook goes first so that no later call reaches it, the adapters
        // are released while the library is still running, then the library is shut down and its
        // global state cleared, and the base fixture comes last.
        _KelSetModuleInitializeHook(nullptr);
        for (KEL_ADAPTER_HANDLE handle : Made) {
            KelReleaseAdapter(handle);  // 0xC86A2001 for those already gone
        }
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    void Start(const std::function<void(sim::SimHost&)>& Change = {}, uint32_t OsFlags = NativeQuietFlags)
    {
        // Change edits the simulated host before the library starts and scans, so the edits show
        // up in Scanned. A failed ASSERT in this helper ends Start but not the test that called
        // it.
        UseHost("demo", Change);
        ASSERT_EQ(KelInitializeOsEx(OsFlags), KEL_SUCCESS);
        // Passed in as the capacity of Scanned, 32, and overwritten with the number of locations
        // found. Entries past that number stay zeroed, which is why Find stops at ScannedCount.
        uint32_t count = static_cast<uint32_t>(Scanned.size());
        ASSERT_EQ(KelScanPciBus(Scanned.data(), &count), KEL_SUCCESS);
        ScannedCount = count;
    }

    // The scanned native location of bus/function.
    KEL_DEVICE_LOCATION Find(uint8_t Bus, uint8_t Function)
    {
        for (uint32_t index = 0; index < ScannedCount; index++) {
            const KEL_DEVICE_LOCATION& location = Scanned[index];
            if (location.Bus == Bus && KelLocationFunction(location) == Function) {
                return location;
            }
        }
        // Marks the test as failed without ending it. The zeroed location returned next lets the
        // caller run on to its own checks.
        ADD_FAILURE() << "no location " << int(Bus) << "/" << int(Function);
        return {};
    }

    // The location as a caller builds it: bus, device/function and segment only.
    static KEL_DEVICE_LOCATION Bare(const KEL_DEVICE_LOCATION& Location)
    {
        // Everything not copied stays zero. A test that passes this and later sees the full
        // scanned location knows that the library looked the rest up.
        KEL_DEVICE_LOCATION bare{};
        bare.Bus = Location.Bus;
        bare.DeviceFunction = Location.DeviceFunction;
        bare.Segment = Location.Segment;
        return bare;
    }

    // The lowest free handle-table entry: 0 while nothing is registered.
    static int32_t LowestFreeEntry()
    {
        // Registers a throwaway structure, reads which entry it got and frees it again, so asking
        // does not change the table. If a failed initialisation had left entry 0 taken, the probe
        // would land on 1; if no entry could be had, the answer is -1.
        KEL_ADAPTER_STRUCTURE* probe = nullptr;
        if (_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &probe) != KEL_SUCCESS) {
            return -1;
        }
        const int32_t index = _KelGetAdapterHandleIndex(probe);
        _KelFreeAdapterStructure(probe);
        return index;
    }

    // Handle must not be null, because it is read after the call. Any non-null handle is kept for
    // TearDown whatever the status, so an adapter left behind by a failed call would still be
    // released.
    KEL_STATUS Initialize(KEL_DEVICE_LOCATION Location, void* DeviceInfo, KEL_ADAPTER_HANDLE* Handle, uint32_t Flags)
    {
        const KEL_STATUS status = KelInitializeAdapter(Location, DeviceInfo, Handle, Flags);
        if (*Handle != nullptr) {
            Made.push_back(*Handle);
        }
        return status;
    }

    std::array<KEL_DEVICE_LOCATION, 32> Scanned{};
    uint32_t ScannedCount = 0;
    // Handles stay listed after a test has released them itself. TearDown then gets a refusal for
    // them, which it ignores.
    std::vector<KEL_ADAPTER_HANDLE> Made;
};

TEST_F(KelAdapterLifeCycleTest, RefusalsBeforeAllocationLeaveNothingRegistered)
{
    // Turns the functions on bus 0x5e into devices that exist but belong to no module. The
    // functions on bus 0x3b keep their identifiers for the flag case.
    Start([](sim::SimHost& Host) {
        for (sim::SimFunction& function : Host.Functions) {
            if (function.Bus == 0x5e) {
                function.DeviceId = UnclaimedDeviceId;
            }
        }
    });
    _KelSetModuleInitializeHook(TestModuleInitialize);
    // Zeroed apart from a bus number the host does not have, so the lookup among the scanned
    // locations has to fail.
    KEL_DEVICE_LOCATION never{};
    never.Bus = 0xEE;

    struct Case {
        const char* Name;
        KEL_DEVICE_LOCATION Location;
        uint32_t Flags;
        KEL_STATUS Expected;
    };
    // Each case breaks one thing: the first uses a supported function with a flag that driverless
    // mode refuses, the other two pass flags of 0 with a location that is unknown or unclaimed.
    // The status therefore names the check that stopped the call.
    const Case cases[] = {
        {"transmit and receive in driverless mode", Find(0x3b, 0), 0x80000000, 0xC86A2015},
        {"location the scan never saw", never, 0, 0xC86A4006},
        {"function no module claims", Find(0x5e, 0), 0, 0xC86A201F},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        // A non-null starting value proves that a refusal clears the caller's handle; with nullptr
        // here the check below would pass even if the library left the handle alone.
        KEL_ADAPTER_HANDLE handle = reinterpret_cast<KEL_ADAPTER_HANDLE>(&Module);  // stale value
        EXPECT_EQ(Initialize(item.Location, nullptr, &handle, item.Flags), item.Expected);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(LowestFreeEntry(), 0);
    }
    // Calls the library directly, since the Initialize helper would read through the null handle
    // pointer.
    EXPECT_EQ(KelInitializeAdapter(Find(0x3b, 0), nullptr, nullptr, 0), KEL_INVALID_PARAMETER);
    // Covers all four refusals at once: none of them got as far as the module.
    EXPECT_EQ(Module.Calls, 0);
}

TEST_F(KelAdapterLifeCycleTest, StepsBeforeTheModuleAndReleaseOfASuccessfulAdapter)
{
    Start();
    _KelSetModuleInitializeHook(TestModuleInitialize);
    const KEL_DEVICE_LOCATION scanned = Find(0x3b, 0);
    KEL_ADAPTER_HANDLE handle = nullptr;
    // The caller supplies bus, device/function and segment alone. The flags 0x1234 are arbitrary
    // to the test, which follows them into both the module's argument and the structure's
    // InitFlags.
    ASSERT_EQ(Initialize(Bare(scanned), nullptr, &handle, 0x1234), KEL_SUCCESS);

    // The module was handed the registered structure with the OS part attached, its slots
    // clear and the location completed from the scan.
    ASSERT_EQ(Module.Calls, 1);
    EXPECT_EQ(Module.Handle, handle);
    EXPECT_TRUE(Module.MagicValid);
    EXPECT_TRUE(Module.OsContextPresent);
    EXPECT_TRUE(Module.OperationsClear);
    EXPECT_EQ(Module.ModuleId, 7u);
    EXPECT_EQ(Module.Flags, 0x1234u);
    // Compares the whole structure, including the fields Bare left at zero, so a partly completed
    // location fails here.
    EXPECT_EQ(memcmp(&Module.Location, &scanned, sizeof(scanned)), 0);
    EXPECT_EQ(Module.DeviceID, 0x1592);
    // The link settings already hold their defaults when the module is called: the size and
    // all-ones values. A module that changes one field can rely on the others.
    EXPECT_EQ(Module.LinkSettings.Size, 36u);
    EXPECT_EQ(Module.LinkSettings.AutoNegAdvertisedSpeedDuplex, 0xFFFFFFFFu);
    EXPECT_EQ(Module.LinkSettings.ForcedSpeedDuplex, 0xFFFFFFFFu);
    EXPECT_EQ(Module.LinkSettings.LoopbackMode, 0xFFFFu);

    EXPECT_TRUE(KelIsAdapterHandleValid(handle));
    EXPECT_EQ(_KelGetAdapterHandleIndex(handle), 0);
    EXPECT_EQ(handle->VendorID, 0x8086);
    EXPECT_EQ(handle->DeviceID, 0x1592);
    EXPECT_EQ(handle->InitFlags, 0x1234u);
    EXPECT_EQ(KelGetMacType(handle), 0x70001u);

    // The module's failing release neither keeps the adapter nor changes the answer.
    Module.ReleaseResult = 0xC86A2004;
    EXPECT_EQ(KelReleaseAdapter(handle), KEL_SUCCESS);
    EXPECT_EQ(Module.Releases, 1);
    // The entry is gone although the module's release reported a failure. A caller therefore
    // cannot retry with the same handle, and the next line shows that trying is refused.
    EXPECT_FALSE(KelIsAdapterHandleValid(handle));
    EXPECT_EQ(KelReleaseAdapter(handle), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(LowestFreeEntry(), 0);
}

TEST_F(KelAdapterLifeCycleTest, DeviceInformationFormsGiveTheSameAdapter)
{
    Start();
    _KelSetModuleInitializeHook(TestModuleInitialize);
    const KEL_DEVICE_LOCATION scanned = Find(0x3b, 1);
    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(scanned, &device), KEL_SUCCESS);
    KEL_PCI_DEVICE header{};
    ASSERT_EQ(KelGetPciDeviceFromKelDevice(&device, &header), KEL_SUCCESS);

    // The parameter is a void pointer without a tag saying which structure it points to. With null
    // the library reads the device itself; the two other forms carry the same identifiers, so all
    // three adapters must match.
    void* const forms[] = {nullptr, &device, &header};
    for (void* form : forms) {
        KEL_ADAPTER_HANDLE handle = nullptr;
        ASSERT_EQ(Initialize(scanned, form, &handle, 0), KEL_SUCCESS);
        EXPECT_EQ(handle->DeviceID, 0x1592);
        EXPECT_EQ(handle->SubsystemID, device.SubsystemID);
        // Released inside the loop, so each form starts from an empty table and the same free
        // entry.
        EXPECT_EQ(KelReleaseAdapter(handle), KEL_SUCCESS);
    }
}

// Every failure after the structure was registered frees it, its table entry and its OS
// part, and clears the caller's handle; a full table cannot come of repeated failures.
TEST_F(KelAdapterLifeCycleTest, FailuresAfterAllocationFreeEverything)
{
    Start();
    const KEL_DEVICE_LOCATION location = Find(0x3b, 0);

    // The real module 7 refuses the function.
    for (int attempt = 0; attempt < static_cast<int>(KEL_ADAPTER_HANDLE_COUNT) + 2; attempt++) {
        KEL_ADAPTER_HANDLE handle = nullptr;
        // The loop makes two more attempts than the table has entries. If each failure lost one
        // entry, the table would be full at attempt KEL_ADAPTER_HANDLE_COUNT and the status would
        // no longer be the module's.
        ASSERT_EQ(Initialize(location, nullptr, &handle, ModuleRefusedFlags), ModuleStubStatus) << attempt;
        ASSERT_EQ(handle, nullptr);
    }
    EXPECT_EQ(LowestFreeEntry(), 0);

    // A failing module whose status stays the result.
    _KelSetModuleInitializeHook(TestModuleInitialize);
    Module.Result = 0xC86A0A05;
    KEL_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Initialize(location, nullptr, &handle, 0), 0xC86A0A05u);
    EXPECT_EQ(Module.Calls, 1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(LowestFreeEntry(), 0);
    // Module.Handle is the address the hook saw, and the structure behind it has been freed. The
    // test asks whether the address still counts as a handle and reads nothing through it.
    EXPECT_FALSE(KelIsAdapterHandleValid(Module.Handle));
}

// Started on the diagnostic driver, flag 0x2000 moves the library onto the native drivers
// for the adapter; this start-up opened no native-driver connection, so the OS part fails
// there and the switch is undone with everything else.
TEST_F(KelAdapterLifeCycleTest, ForcedBaseDriverModeIsUndoneWhenInitialisationFails)
{
    Start({}, JxQuietFlags);
    _KelSetModuleInitializeHook(TestModuleInitialize);
    // A precondition: if the library were driverless already, flag 0x2000 would switch nothing and
    // the check at the end would say nothing about undoing it.
    ASSERT_FALSE(KelIsDriverlessMode());

    KEL_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Initialize(Find(0x3b, 0), nullptr, &handle, KEL_INIT_FLAG_FORCE_BASE_DRIVER),
              KEL_STATUS_BASE_DRIVER_NOT_CONNECTED);
    EXPECT_EQ(handle, nullptr);
    // Shows where the attempt stopped: the OS part is set up before the module is called, so its
    // failure keeps the module out altogether.
    EXPECT_EQ(Module.Calls, 0);
    EXPECT_FALSE(KelIsDriverlessMode());
    EXPECT_EQ(LowestFreeEntry(), 0);
}

TEST_F(KelAdapterLifeCycleTest, ForcedBaseDriverModeLastsUntilReleaseRestoresTheStartupMode)
{
    Start();
    _KelSetModuleInitializeHook(TestModuleInitialize);
    // The native connections are open, but the library counts as started on the
    // diagnostic driver.
    KelOsState.StartupMode = KEL_ACCESS_JX_DRIVER;

    KEL_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(Find(0x3b, 0), nullptr, &handle, KEL_INIT_FLAG_FORCE_BASE_DRIVER), KEL_SUCCESS);
    // Recorded inside the hook, so the switch to the native drivers is known to come before the
    // module runs, not merely before the call returns.
    EXPECT_TRUE(Module.Driverless);
    EXPECT_TRUE(KelIsDriverlessMode());
    EXPECT_EQ(handle->RegisterAccessKind, KEL_REGISTER_ACCESS_BASE_DRIVER);
    EXPECT_EQ(KelReleaseAdapter(handle), KEL_SUCCESS);
    // The adapter was initialised with AccessMode already native, yet the release ends on the
    // diagnostic driver: it goes back to StartupMode, not to the mode found on entry.
    EXPECT_FALSE(KelIsDriverlessMode());

    // A failing module after the switch: the mode found on entry comes back.
    KelOsState.AccessMode = KEL_ACCESS_NATIVE_DRIVERS;
    Module.Result = 0xC86A2019;
    EXPECT_EQ(Initialize(Find(0x3b, 0), nullptr, &handle, KEL_INIT_FLAG_FORCE_BASE_DRIVER), 0xC86A2019u);
    // StartupMode still names the diagnostic driver here, so a driverless answer can come only
    // from the mode saved on entry. A failed initialisation and a release thus restore from
    // different sources.
    EXPECT_TRUE(KelIsDriverlessMode());
    EXPECT_EQ(LowestFreeEntry(), 0);
    // Puts back the mode the library was really started in, before TearDown shuts it down.
    KelOsState.StartupMode = KEL_ACCESS_NATIVE_DRIVERS;
}

TEST_F(KelAdapterLifeCycleTest, ModuleSearchOnALocation)
{
    Start();
    const KEL_DEVICE_LOCATION module7 = Find(0x3b, 0);
    const KEL_DEVICE_LOCATION module5 = Find(0x5e, 0);
    EXPECT_EQ(KelGetDeviceModuleId(&module7), 7u);
    EXPECT_EQ(KelGetDeviceModuleId(&module5), 5u);
    EXPECT_TRUE(KelIsDeviceSupported(&module5));
    // No module is reported as 0xFFFFFFFF rather than 0, so a caller must not treat the result as
    // a boolean; KelIsDeviceSupported does that translation.
    EXPECT_EQ(KelGetDeviceModuleId(nullptr), 0xFFFFFFFFu);
    EXPECT_FALSE(KelIsDeviceSupported(nullptr));
}

TEST_F(KelAdapterLifeCycleTest, DeviceLevelFunctions)
{
    Start();
    const KEL_DEVICE_LOCATION location = Find(0x3b, 0);
    KEL_DEVICE device{};
    ASSERT_EQ(KelGetDeviceInformation(location, &device), KEL_SUCCESS);
    KEL_PCI_DEVICE header{};
    ASSERT_EQ(KelGetPciDeviceFromKelDevice(&device, &header), KEL_SUCCESS);
    EXPECT_TRUE(KelIsPciDeviceSupported(&header));
    EXPECT_FALSE(KelIsPciDeviceSupported(nullptr));

    KEL_VENDOR_INFORMATION information{};
    ASSERT_EQ(KelGetVendorInformationFromKelDevice(&device, &information), KEL_SUCCESS);
    EXPECT_EQ(information.DeviceID, 0x1592);
    EXPECT_EQ(KelGetVendorInformationFromKelDevice(&device, nullptr), KEL_INVALID_PARAMETER);

    // 0xFFFF and 0xFF keep the header's value.
    const KEL_VENDOR_INFORMATION override = {0xFFFF, 0x1209, 0x1234, 0xFFFF, 0xFF};
    // A copy, because the override edits the header in place and the untouched original is needed
    // for the comparisons below.
    KEL_PCI_DEVICE patched = header;
    ASSERT_EQ(KelApplyVendorInformationOverride(&patched, &override), KEL_SUCCESS);
    EXPECT_EQ(patched.VendorID, header.VendorID);
    EXPECT_EQ(patched.DeviceID, 0x1209);
    EXPECT_EQ(patched.SubsystemVendorID, 0x1234);
    EXPECT_EQ(patched.SubsystemID, header.SubsystemID);
    EXPECT_EQ(patched.RevisionID, header.RevisionID);
    // Being listed and being supported are separate questions: the original header, 0x1592, passes
    // KelIsPciDeviceSupported above but is not listed, while the overridden 0x1209 is.
    EXPECT_TRUE(KelIsListedDeviceId(&patched));
    EXPECT_FALSE(KelIsListedDeviceId(&header));
    EXPECT_EQ(KelApplyVendorInformationOverride(nullptr, &override), KEL_INVALID_PARAMETER);

    EXPECT_EQ(KelEnablePciCommandRegister(nullptr, true), KEL_INVALID_PARAMETER);
}

// ---------------------------------------------------------------- dispatchers

struct SlotLog {
    // Slots and event callbacks append to the same list, so their order relative to one another
    // can be checked, not just that each of them ran.
    std::vector<std::string> Calls;
    // Shared by all slots; setting it once makes every dispatcher see the same failure.
    KEL_STATUS Result = KEL_SUCCESS;
    bool Enable = false;
    uint32_t ResetKind = 0;
    KEL_LINK_SETTINGS* LinkSettings = nullptr;
    void* LinkState = nullptr;
};
SlotLog Slots;

// Every slot returns through here after storing its arguments, which keeps the name and the status
// handling in one place.
KEL_STATUS Record(const char* Name)
{
    Slots.Calls.emplace_back(Name);
    return Slots.Result;
}
KEL_STATUS SlotStart(KEL_ADAPTER_HANDLE) { return Record("start"); }
KEL_STATUS SlotStop(KEL_ADAPTER_HANDLE) { return Record("stop"); }
KEL_STATUS SlotReset(KEL_ADAPTER_HANDLE) { return Record("reset"); }
KEL_STATUS SlotResetEx(KEL_ADAPTER_HANDLE, uint32_t Kind)
{
    Slots.ResetKind = Kind;
    return Record("resetex");
}
KEL_STATUS SlotResetPhy(KEL_ADAPTER_HANDLE) { return Record("resetphy"); }
KEL_STATUS SlotResetLink(KEL_ADAPTER_HANDLE, KEL_LINK_SETTINGS* Settings, void* State)
{
    // Keeps the pointers themselves, not what they point to, so a test can tell that the caller's
    // own objects were passed on rather than copies.
    Slots.LinkSettings = Settings;
    Slots.LinkState = State;
    return Record("resetlink");
}
KEL_STATUS SlotTransmit(KEL_ADAPTER_HANDLE, bool Enable)
{
    // The receive slot writes the same field, so Enable has to be checked before the other unit is
    // switched.
    Slots.Enable = Enable;
    return Record("transmit");
}
KEL_STATUS SlotReceive(KEL_ADAPTER_HANDLE, bool Enable)
{
    Slots.Enable = Enable;
    return Record("receive");
}
// Context must be a null-terminated string, since it is appended to a std::string. The Rows entry
// that registers a null context is called with refused handles alone, so that null does not arrive
// here.
void EventCallback(void* Context) { Slots.Calls.push_back(std::string("event:") + static_cast<const char*>(Context)); }

class KelAdapterDispatchRowsTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        Slots = SlotLog{};
        // With the virtual clock, waits show up in the counter that BusyWaits reads, and the reset
        // delays can be checked as exact numbers.
        UseHost("demo", [](sim::SimHost& Host) { Host.VirtualClock = true; });
        ASSERT_EQ(_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &Adapter), KEL_SUCCESS);
        // Written by hand because this fixture does not go through KelInitializeAdapter.
        Adapter->Magic = _KelGetAdapterMagic(Adapter);
    }
    void TearDown() override
    {
        _KelFreeAdapterStructure(Adapter);
        SimHostTest::TearDown();
    }
    // Kept out of SetUp so that a test can also run the dispatchers against an adapter whose slots
    // are all empty.
    void Fill()
    {
        KEL_ADAPTER_OPERATIONS& ops = Adapter->Operations;
        ops.KelStartAdapter = SlotStart;
        ops.KelStopAdapter = SlotStop;
        ops.KelResetAdapter = SlotReset;
        ops.KelResetAdapterEx = SlotResetEx;
        ops.KelResetPhy = SlotResetPhy;
        ops.KelResetLink = SlotResetLink;
        ops.KelSetTransmitUnit = SlotTransmit;
        ops.KelSetReceiveUnit = SlotReceive;
    }
    // A running total for the session. Resetting Slots does not set it back, so later expectations
    // add to earlier ones.
    uint64_t BusyWaits() { return sim::CurrentSession()->Counters["clock.busy_waits"]; }

    KEL_ADAPTER_STRUCTURE* Adapter = nullptr;
};

// Gives dispatchers with different parameter lists one shape, so a single loop can check the
// handle handling of them all. The lambdas supply the extra arguments and capture nothing, which
// lets them convert to a plain function pointer.
struct Row {
    const char* Name;
    KEL_STATUS (*Call)(KEL_ADAPTER_HANDLE);
};
// The names do more than label traces: the empty-slot loop skips the rows whose name contains
// EventCallback, so a new row of that kind must keep that text.
const Row Rows[] = {
    {"KelStartAdapter", [](KEL_ADAPTER_HANDLE H) { return KelStartAdapter(H); }},
    {"KelStopAdapter", [](KEL_ADAPTER_HANDLE H) { return KelStopAdapter(H); }},
    {"KelResetAdapter", [](KEL_ADAPTER_HANDLE H) { return KelResetAdapter(H); }},
    {"KelResetAdapterEx", [](KEL_ADAPTER_HANDLE H) { return KelResetAdapterEx(H, 2); }},
    {"KelResetPhy", [](KEL_ADAPTER_HANDLE H) { return KelResetPhy(H); }},
    {"KelResetLink", [](KEL_ADAPTER_HANDLE H) { return KelResetLink(H, nullptr, nullptr); }},
    {"KelSetTransmitUnit", [](KEL_ADAPTER_HANDLE H) { return KelSetTransmitUnit(H, true); }},
    {"KelSetReceiveUnit", [](KEL_ADAPTER_HANDLE H) { return KelSetReceiveUnit(H, true); }},
    {"KelUnregisterEventCallback", [](KEL_ADAPTER_HANDLE H) { return KelUnregisterEventCallback(H, 0); }},
    {"KelRegisterEventCallback",
     [](KEL_ADAPTER_HANDLE H) { return KelRegisterEventCallback(H, EventCallback, 0, nullptr); }},
};

TEST_F(KelAdapterDispatchRowsTest, UnregisteredHandlesAndEmptySlots)
{
    KEL_ADAPTER_STRUCTURE released{};  // never registered, carrying a plausible magic
    // The magic is right for this very structure and its start slot is filled, so a refusal has to
    // come from its absence in the handle table. A dispatcher that trusted the magic would leave
    // "start" in Slots.Calls.
    released.Magic = _KelGetAdapterMagic(&released);
    released.Operations.KelStartAdapter = SlotStart;
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(row.Call(nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
        EXPECT_EQ(row.Call(&released), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    }
    EXPECT_TRUE(Slots.Calls.empty());

    // Three of the rows, KelResetAdapter, KelResetAdapterEx and KelResetLink, each wait three
    // times, which gives the 9 expected below.
    Adapter->ResetDelay = 3;
    for (const Row& row : Rows) {
        // The event-callback functions work on the adapter's own table and have no slot to be
        // missing, so they would not answer that they are not implemented.
        if (std::string(row.Name).find("EventCallback") == std::string::npos) {
            SCOPED_TRACE(row.Name);
            EXPECT_EQ(row.Call(Adapter), KEL_STATUS_NOT_IMPLEMENTED);
        }
    }
    // The adapter resets and the link reset wait even with nothing to run; the PHY reset
    // waits only after a successful slot.
    EXPECT_EQ(BusyWaits(), 3u * 3u);
}

TEST_F(KelAdapterDispatchRowsTest, SlotsRunThenTheirCallbacksAndTheResetDelay)
{
    Fill();
    // Writable arrays, because the context is a plain void pointer and a string literal would not
    // convert to it.
    static char start[] = "start", reset[] = "reset", transmit[] = "transmit", receive[] = "receive";
    ASSERT_EQ(KelRegisterEventCallback(Adapter, EventCallback, KEL_EVENT_START, start), KEL_SUCCESS);
    ASSERT_EQ(KelRegisterEventCallback(Adapter, EventCallback, KEL_EVENT_RESET, reset), KEL_SUCCESS);
    ASSERT_EQ(KelRegisterEventCallback(Adapter, EventCallback, KEL_EVENT_TRANSMIT_UNIT, transmit), KEL_SUCCESS);
    ASSERT_EQ(KelRegisterEventCallback(Adapter, EventCallback, KEL_EVENT_RECEIVE_UNIT, receive), KEL_SUCCESS);
    EXPECT_EQ(KelRegisterEventCallback(Adapter, EventCallback, 4, start), KEL_INVALID_PARAMETER);
    // Aimed at entry 0, the reset event registered above. The null callback must be refused
    // without removing that registration, which the Context check below confirms.
    EXPECT_EQ(KelRegisterEventCallback(Adapter, nullptr, 0, start), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelUnregisterEventCallback(Adapter, 4), KEL_INVALID_PARAMETER);
    EXPECT_EQ(Adapter->EventCallbacks[0].Context, reset);  // index 4 changed nothing

    Adapter->ResetDelay = 2;
    KEL_LINK_SETTINGS settings{};
    int state = 0;
    EXPECT_EQ(KelStartAdapter(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelStopAdapter(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelResetAdapter(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelResetAdapterEx(Adapter, 7), KEL_SUCCESS);
    EXPECT_EQ(KelResetPhy(Adapter), KEL_SUCCESS);
    EXPECT_EQ(KelResetLink(Adapter, &settings, &state), KEL_SUCCESS);
    EXPECT_EQ(KelSetTransmitUnit(Adapter, true), KEL_SUCCESS);
    EXPECT_TRUE(Slots.Enable);
    // Switching a unit off raises its event just as switching it on does; the expected list ends
    // with "event:receive" for this call.
    EXPECT_EQ(KelSetReceiveUnit(Adapter, false), KEL_SUCCESS);
    EXPECT_FALSE(Slots.Enable);
    EXPECT_EQ(Slots.ResetKind, 7u);
    EXPECT_EQ(Slots.LinkSettings, &settings);
    EXPECT_EQ(Slots.LinkState, &state);
    // Eight slots and five events: KelResetAdapterEx raises the reset event like KelResetAdapter,
    // while stop, the PHY reset and the link reset raise none. An event follows its slot, so a
    // callback sees the work already done.
    const std::vector<std::string> expected = {"start",    "event:start", "stop",     "reset",
                                               "event:reset", "resetex",  "event:reset", "resetphy",
                                               "resetlink", "transmit",   "event:transmit", "receive",
                                               "event:receive"};
    EXPECT_EQ(Slots.Calls, expected);
    EXPECT_EQ(BusyWaits(), 4u * 2u);  // two adapter resets, the PHY reset and the link reset

    // A failing slot's status comes back unchanged and no callback runs; the adapter reset
    // and the link reset still wait.
    Slots = SlotLog{};
    Slots.Result = 0xC86A2005;
    EXPECT_EQ(KelStartAdapter(Adapter), 0xC86A2005u);
    EXPECT_EQ(KelResetAdapter(Adapter), 0xC86A2005u);
    EXPECT_EQ(KelResetPhy(Adapter), 0xC86A2005u);
    EXPECT_EQ(KelResetLink(Adapter, nullptr, nullptr), 0xC86A2005u);
    EXPECT_EQ(KelSetTransmitUnit(Adapter, true), 0xC86A2005u);
    EXPECT_EQ(Slots.Calls, (std::vector<std::string>{"start", "reset", "resetphy", "resetlink", "transmit"}));
    // The 8 waits from before plus 2 each for the failed adapter reset and the failed link reset,
    // 12 in all; the failed PHY reset adds none.
    EXPECT_EQ(BusyWaits(), 4u * 2u + 2u * 2u);

    // Without a callback the slot alone runs.
    Slots = SlotLog{};
    // Clearing Slots leaves the adapter's registrations in place, so the start callback has to be
    // removed explicitly.
    EXPECT_EQ(KelUnregisterEventCallback(Adapter, KEL_EVENT_START), KEL_SUCCESS);
    EXPECT_EQ(KelStartAdapter(Adapter), KEL_SUCCESS);
    EXPECT_EQ(Slots.Calls, std::vector<std::string>{"start"});
}

}  // namespace
}  // namespace kel_adapter_life_cycle_test
