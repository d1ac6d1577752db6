// The adapter list on the simulated host: the scan keeps the functions the filters accept
// and sorts them by location, node initialisation reports the module's answer and keeps
// nothing after a failure, a successful node holds its family hooks and gives everything
// back at release, and the family choice asks the modules in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <functional>
#include <tuple>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinosstate_i.h"
#include "tests/unit/kel_test_host.h"
#include "tests/unit/sim_test_host.h"
#include "vemb/src/qorv_d.h"
#include "vemb/src/uvo_d.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembpacket.h"

namespace vemb_adapter_list_test {
namespace {

// Differs from the value the transmit/receive test passes, 0x01000000, only in bit 0. Listing and
// plain initialisation work with it, while transmit/receive preparation is refused, and the
// virtual function test relies on that refusal.
constexpr uint32_t NativeQuietFlags = 0x01000001;
// Bit 29 (0x20000000) is set in this value and in the next one, so a successful initialisation
// with either also reads the MAC address.
constexpr uint32_t ToolFlagsModule7 = 0x60002800;
constexpr uint32_t ToolFlagsModule5 = 0x70001800;
constexpr uint16_t Module7DeviceId = 0x1592;  // the demo host's adapters
constexpr uint16_t Module5DeviceId = 0x1583;
constexpr uint8_t Module7Bus = 0x3b;
constexpr uint8_t Module5Bus = 0x5e;
// Lower than the other buses of the shuffled host, so the bridge is the head of an unfiltered list
// although it is added last.
constexpr uint8_t UnclaimedBus = 0x02;
// Lies between the bridge's bus and the demo adapters' buses. Its functions are appended near the
// end of the host, so only sorting brings them to the front of the claimed list.
constexpr uint8_t ExtraModule7Bus = 0x18;
constexpr uint8_t TestMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// The module the library calls in place of the registry: its answer is chosen by the test.
struct TestModuleState {
    // Returned by the initialise hook. With any value but success the hook leaves the handle as it
    // found it.
    KEL_STATUS Result = KEL_SUCCESS;
    // Counts calls, failed ones included, so an unchanged value proves that the module was not
    // reached.
    int Initializations = 0;
    int Releases = 0;
    uint32_t Flags = 0;
    uint32_t RxQueueCount = 0;  // 0: the slot stays empty
};
// Global because the hooks are plain functions with no context argument. The fixture replaces it
// with a fresh state before each of its tests.
TestModuleState TestModule;

// Reads the count when called, but the slot is filled only if the count was nonzero at
// initialisation, so a test must set it before initialising the node.
uint32_t TestModuleRxQueueCount(KEL_ADAPTER_HANDLE) { return TestModule.RxQueueCount; }

KEL_STATUS TestModuleRelease(KEL_ADAPTER_HANDLE)
{
    TestModule.Releases++;
    return KEL_SUCCESS;
}

// Writes exactly six bytes, so the buffer behind Mac must have room for them.
KEL_STATUS TestModuleReadMac(KEL_ADAPTER_HANDLE, uint8_t* Mac)
{
    std::memcpy(Mac, TestMac, sizeof(TestMac));
    return KEL_SUCCESS;
}

// Takes the place of a module's initialisation once it is installed with
// _KelSetModuleInitializeHook. It writes through *Handle, so on a successful run the library must
// already have allocated the adapter structure. MacType packs the module ID above a fixed low 1:
// module 7 gives 0x70001.
KEL_STATUS TestModuleInitialize(KEL_DEVICE_LOCATION, KEL_DEVICE*, KEL_ADAPTER_HANDLE* Handle, uint32_t InitFlags,
                                uint32_t ModuleId)
{
    // Counted and recorded before the result is looked at, so that failing attempts leave a trace
    // too.
    TestModule.Initializations++;
    TestModule.Flags = InitFlags;
    if (TestModule.Result == KEL_SUCCESS) {
        (*Handle)->MacType = static_cast<uint64_t>(ModuleId) << 16 | 1;
        (*Handle)->Operations.KelReleaseAdapter = TestModuleRelease;
        (*Handle)->Operations.KelReadAdapterMacAddress = TestModuleReadMac;
        // With a count of 0 the slot is not touched, which makes the module look like one that
        // cannot report its queues.
        if (TestModule.RxQueueCount != 0) {
            (*Handle)->Operations.KelGetRxQueueCount = TestModuleRxQueueCount;
        }
    }
    return TestModule.Result;
}

// One function of a simulated adapter, copied from a demo function and moved.
sim::SimFunction MovedFunction(const sim::SimFunction& From, uint8_t Bus, uint8_t Function, uint64_t Bar0)
{
    sim::SimFunction function = From;
    function.Bus = Bus;
    function.Function = Function;
    // The copied BARs are dropped first, otherwise the new function would claim the same address
    // ranges as its model. Only a 32 MiB BAR 0 is put back.
    function.Bars = {};
    function.Bars[0] = sim::SimBar{Bar0, 0x2000000, sim::BarType::Memory64, true};
    // The operands are promoted to int, so the sum cannot wrap at 256. Bus 0x18 (24) with function
    // 1 gives vmnic35, and function 0 gives vmnic34.
    function.Vmnic = "vmnic" + std::to_string(10 + Bus + Function);
    return function;
}

// The demo host listed in reverse, with a module-7 adapter whose function 1 comes before
// function 0 and a bridge that no module claims.
void ShuffledHost(sim::SimHost& Host)
{
    // Reversed so that the order in which functions are found is not already the sorted order.
    std::vector<sim::SimFunction> functions(Host.Functions.rbegin(), Host.Functions.rend());
    // Used as the model for both added functions, which therefore carry the first demo function's
    // device ID.
    const sim::SimFunction model = Host.Functions.front();
    // The two BAR bases are 0x2000000 apart, exactly the size MovedFunction gives each BAR, so the
    // ranges touch but do not overlap.
    functions.push_back(MovedFunction(model, ExtraModule7Bus, 1, 0xc2000000));
    functions.push_back(MovedFunction(model, ExtraModule7Bus, 0, 0xc0000000));
    sim::SimFunction bridge;
    bridge.Bus = UnclaimedBus;
    bridge.VendorId = 0x1234;
    bridge.DeviceId = 0x0001;
    // PCI class 06, subclass 04 is a PCI-to-PCI bridge. The network class filter therefore drops
    // this function, while the filter that accepts all functions keeps it.
    bridge.ClassCode = 0x060400;
    functions.push_back(bridge);
    Host.Functions = functions;
}

using Where = std::tuple<uint8_t, uint8_t, uint16_t>;  // bus, function, device ID

// Shared setup for the tests that need a simulated host. A test calls Start first, then generates
// List, and installs the module hook only if it initialises nodes. Filter, hook and library state
// outlive a single test, so TearDown undoes each of them.
class VembAdapterListTest : public simtest::SimHostTest {
protected:
    void SetUp() override
    {
        SimHostTest::SetUp();
        // Counters and the chosen result would otherwise carry over from the previous test in the
        // same process.
        TestModule = TestModuleState{};
    }

    void TearDown() override
    {
        // Comes first because nodes that still hold an adapter release it through the library,
        // which must still be running. List may already be null here, as after a test that freed
        // it.
        VembFreeAdapterList(&List);
        VembClearDeviceIdFilter();
        _KelSetModuleInitializeHook(nullptr);
        KelExitOs();
        _KelResetOsState();
        SimHostTest::TearDown();
    }

    // Prepares the host and then starts the library on it, in that order, so that the scan sees
    // what Change did. The ASSERT returns from Start only, not from the test that called it.
    void Start(const char* Preset = "demo", const std::function<void(sim::SimHost&)>& Change = {})
    {
        UseHost(Preset, Change);
        ASSERT_EQ(KelInitializeOsEx(NativeQuietFlags), KEL_SUCCESS);
    }

    // Flattens the list into comparable values in list order, so one comparison checks membership,
    // order and length together.
    std::vector<Where> Listed() const
    {
        std::vector<Where> listed;
        for (const VEMB_ADAPTER_NODE* node = List; node != nullptr; node = node->Next) {
            listed.emplace_back(node->Location.Bus, KelLocationFunction(node->Location), node->PciDevice.DeviceID);
        }
        return listed;
    }

    // Returns the first node with this bus and function; segment and device number are not
    // compared. The pointer refers into List and is dead once the list is freed or generated
    // again. A miss is recorded as a failure and also returns null, so callers assert before they
    // dereference.
    VEMB_ADAPTER_NODE* NodeAt(uint8_t Bus, uint8_t Function)
    {
        for (VEMB_ADAPTER_NODE* node = List; node != nullptr; node = node->Next) {
            if (node->Location.Bus == Bus && KelLocationFunction(node->Location) == Function) {
                return node;
            }
        }
        // The casts to int make the stream print numbers; a uint8_t would come out as a character.
        ADD_FAILURE() << "no node " << int(Bus) << "/" << int(Function);
        return nullptr;
    }

    // The lowest free handle-table entry: 0 while no adapter is registered.
    static int32_t LowestFreeEntry()
    {
        KEL_ADAPTER_STRUCTURE* probe = nullptr;
        // No valid index is negative, so a full table shows up as a mismatch in whichever check
        // called this.
        if (_KelAllocateAdapterStructure(KEL_DEVICE_LOCATION{}, &probe) != KEL_SUCCESS) {
            return -1;
        }
        // The index has to be read before the structure is given back.
        const int32_t index = _KelGetAdapterHandleIndex(probe);
        _KelFreeAdapterStructure(probe);
        return index;
    }

    // Checks the node's own pointers and then the handle table as a whole. The last check holds
    // only if no other node has an adapter at that moment, so it does not suit a test that keeps a
    // second adapter open.
    static void ExpectNothingHeld(const VEMB_ADAPTER_NODE& Node)
    {
        EXPECT_EQ(Node.AdapterHandle, nullptr);
        EXPECT_EQ(Node.HardwareStatsBuffer, nullptr);
        EXPECT_EQ(Node.PacketBuilder, nullptr);
        EXPECT_EQ(Node.QueueCounters, nullptr);
        EXPECT_EQ(LowestFreeEntry(), 0);
    }

    // Head of the list under test. It stays a plain pointer because the library functions take its
    // address and replace or clear it.
    VEMB_ADAPTER_NODE* List = nullptr;
};

// ---- the scan and its filters ----

TEST_F(VembAdapterListTest, ClaimedFunctionsOfTheHostComeOutSortedByLocation)
{
    Start("demo", ShuffledHost);
    // The bridge on bus 0x02 is on this host as well, but no module claims it, so it must be
    // missing from the result.
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
    const std::vector<Where> expected = {
        {ExtraModule7Bus, 0, Module7DeviceId}, {ExtraModule7Bus, 1, Module7DeviceId},
        {Module7Bus, 0, Module7DeviceId},      {Module7Bus, 1, Module7DeviceId},
        {Module5Bus, 0, Module5DeviceId},      {Module5Bus, 1, Module5DeviceId},
    };
    EXPECT_EQ(Listed(), expected);
    EXPECT_EQ(VembGetAdapterCount(List), expected.size());

    // Nodes are set up, not initialised: records filled, no adapter, no family.
    for (VEMB_ADAPTER_NODE* node = List; node != nullptr; node = node->Next) {
        EXPECT_EQ(node->AdapterHandle, nullptr);
        EXPECT_TRUE(KelIsKelDevice(&node->DeviceInformation));
        EXPECT_EQ(node->DeviceInformation.DeviceID, node->PciDevice.DeviceID);
        EXPECT_EQ(node->PciDevice.VendorID, 0x8086);
        EXPECT_EQ(node->InitFlags, 0u);
        EXPECT_EQ(_VembCountFamilyFunctions(node->FamilyFunctions), 0u);
    }
    // The scan itself must not leave a handle-table entry taken.
    EXPECT_EQ(LowestFreeEntry(), 0);

    // Indexing and lookups walk the same order.
    EXPECT_EQ(VembGetAdapterFromList(List, 2), NodeAt(Module7Bus, 0));
    // The count used as an index is one past the end: with six nodes the last valid index is 5.
    EXPECT_EQ(VembGetAdapterFromList(List, static_cast<uint32_t>(expected.size())), nullptr);
    EXPECT_EQ(VembGetAdapterCount(nullptr), 0u);
    // The address of List serves only as a non-null value that no node has as its adapter handle.
    EXPECT_EQ(VembFindAdapterByHandle(reinterpret_cast<KEL_ADAPTER_HANDLE>(&List), List), nullptr);
}

TEST_F(VembAdapterListTest, FilterTypesAndTheDeviceIdFilterChooseTheFunctions)
{
    Start("demo", ShuffledHost);
    struct Case {
        uint32_t FilterType;
        size_t Count;  // 0: the list is not generated
    };
    // Six claimed network functions and one bridge; every claimed one is of module 5 or
    // 7, the demo's module-7 and module-5 IDs are not in the secondary lists.
    const Case cases[] = {{VEMB_FILTER_ALL, 7},         {VEMB_FILTER_NETWORK_CLASS, 6},
                          {VEMB_FILTER_CLAIMED_BY_MODULE, 6}, {VEMB_FILTER_MODULE_5_OR_7, 6},
                          {5, 0},                       {0, 0}};
    // List is handed from one run to the next, so each run also has to dispose of the previous
    // result. The two rejected types stand last so that the check after the loop sees what a
    // failed run leaves behind.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.FilterType);
        const KEL_STATUS status = VembGenerateAdapterList(item.FilterType, 0, &List);
        EXPECT_EQ(status, item.Count == 0 ? KEL_STATUS_ADAPTER_LIST_NOT_GENERATED : KEL_SUCCESS);
        // A failed run must leave an empty list, not the six nodes of the run before it, so the
        // expected count is 0 there too.
        EXPECT_EQ(VembGetAdapterCount(List), item.Count);
    }
    EXPECT_EQ(List, nullptr);  // the last run freed the list it was given

    // Only the module-5 adapter's functions match; the filter type still applies.
    const VEMB_DEVICE_ID_FILTER_ENTRY filter[] = {{0x8086, Module5DeviceId, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY}};
    ASSERT_EQ(VembSetDeviceIdFilter(filter, 1), KEL_SUCCESS);
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_ALL, 0, &List), KEL_SUCCESS);
    // With the type that accepts all functions, the ID filter alone decides: the two 0x1583
    // functions stay, and the module 7 functions and the bridge go.
    EXPECT_EQ(Listed(), (std::vector<Where>{{Module5Bus, 0, Module5DeviceId}, {Module5Bus, 1, Module5DeviceId}}));

    // A new array of the installed count changes nothing; clearing lifts the filter.
    const VEMB_DEVICE_ID_FILTER_ENTRY vendorOnly[] = {
        {0x8086, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY, VEMB_DEVICE_ID_ANY}};
    // Both arrays have one entry, which is the case that is refused. Had the vendor-only entry
    // replaced the first, the next scan would list six functions instead of two.
    EXPECT_EQ(VembSetDeviceIdFilter(vendorOnly, 1), KEL_INVALID_PARAMETER);
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_ALL, 0, &List), KEL_SUCCESS);
    EXPECT_EQ(VembGetAdapterCount(List), 2u);
    EXPECT_EQ(VembClearDeviceIdFilter(), KEL_SUCCESS);
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_ALL, 0, &List), KEL_SUCCESS);
    // Six claimed functions plus the bridge, which shows that no ID filter is left.
    EXPECT_EQ(VembGetAdapterCount(List), 7u);
}

TEST_F(VembAdapterListTest, EmptyHostGivesNoListAndFreesTheOneItWasGiven)
{
    Start("empty");
    VEMB_ADAPTER_NODE stale{};
    // Seeds the list with one node, so that the scan that finds nothing has something to free.
    ASSERT_NE(_VembAddAdapterToList(&stale, &List), nullptr);
    EXPECT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_STATUS_ADAPTER_LIST_NOT_GENERATED);
    EXPECT_EQ(List, nullptr);
    // A null list pointer must be tolerated and gives the same status as an empty result.
    EXPECT_EQ(VembGenerateAdapterList(VEMB_FILTER_ALL, 0, nullptr), KEL_STATUS_ADAPTER_LIST_NOT_GENERATED);
}

// ---- sort order ----

TEST(VembAdapterListSort, SegmentBusDeviceFunctionAscendingAndEqualLocationsKeepTheirOrder)
{
    auto at = [](uint8_t Segment, uint8_t Bus, uint8_t Device, uint8_t Function, uint32_t Tag) {
        VEMB_ADAPTER_NODE node{};
        node.Location.Segment = Segment;
        node.Location.Bus = Bus;
        // Device and function share one byte, so the inputs are built through the library's helper
        // and not by setting the two parts separately.
        node.Location.DeviceFunction = KelMakeDeviceFunction(Device, Function);
        node.InitFlags = Tag;  // tells equal locations apart
        return node;
    };
    const VEMB_ADAPTER_NODE input[] = {
        at(1, 0x03, 0, 0, 1), at(0, 0x18, 0, 1, 2), at(0, 0x18, 0, 0, 3), at(0, 0x18, 2, 0, 4),
        at(0, 0x18, 0, 1, 5), at(0, 0x05, 31, 7, 6), at(1, 0x01, 0, 0, 7),
    };
    // This is a plain TEST with no simulated host and no started library, so adding, sorting and
    // freeing uninitialised nodes must work without either.
    VEMB_ADAPTER_NODE* list = nullptr;
    for (const VEMB_ADAPTER_NODE& node : input) {
        ASSERT_NE(_VembAddAdapterToList(&node, &list), nullptr);
    }
    // Takes the address of the head because sorting can put another node first.
    _VembSortAdapterList(&list, _VembCompareAdapterLocations);
    std::vector<uint32_t> order;
    for (const VEMB_ADAPTER_NODE* node = list; node != nullptr; node = node->Next) {
        order.push_back(node->InitFlags);
    }
    // Tag 6 leads because bus 0x05 outranks its device 31 and function 7. On bus 0x18, device 0
    // function 0 (3) precedes function 1 (2, then 5, in the order added), and device 2 (4) follows
    // although its function is 0. Segment 1 comes last, bus 0x01 (7) before bus 0x03 (1).
    EXPECT_EQ(order, (std::vector<uint32_t>{6, 3, 2, 5, 4, 7, 1}));

    // The comparison answers 1 when the first node sorts before the second, 2 when it sorts after
    // it and 0 when the locations are equal. Here function 0 is compared with function 1 of the
    // same device.
    EXPECT_EQ(_VembCompareAdapterLocations(&input[2], &input[1]), 1u);
    // Segment 1 against segment 0: the higher segment sorts later although its bus, 0x03, is lower
    // than 0x18.
    EXPECT_EQ(_VembCompareAdapterLocations(&input[0], &input[1]), 2u);
    EXPECT_EQ(_VembCompareAdapterLocations(&input[1], &input[4]), 0u);

    // Nodes that were never initialised are freed without a release.
    VembFreeAdapterList(&list);
    EXPECT_EQ(list, nullptr);
}

// ---- node initialisation and release ----

TEST_F(VembAdapterListTest, ModuleFailureIsReportedAndTheNodeKeepsNothing)
{
    Start();
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
    VEMB_ADAPTER_NODE* module7 = NodeAt(Module7Bus, 0);
    VEMB_ADAPTER_NODE* module5 = NodeAt(Module5Bus, 1);
    ASSERT_NE(module7, nullptr);
    ASSERT_NE(module5, nullptr);

    // A module whose initialisation answers "Not Implemented"; more failures than the
    // handle table has entries leave none of them taken.
    _KelSetModuleInitializeHook(TestModuleInitialize);
    TestModule.Result = KEL_STATUS_NOT_IMPLEMENTED;
    for (int attempt = 0; attempt < 130; attempt++) {
        // ASSERT ends the test at the first unexpected status, so a broken cleanup does not
        // produce a failure for each remaining attempt.
        ASSERT_EQ(VembInitializeAdapter(ToolFlagsModule7, module7), VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER);
    }
    ExpectNothingHeld(*module7);
    // The requested flags are the exception to the cleanup: they stay in the node after a failure.
    EXPECT_EQ(module7->InitFlags, ToolFlagsModule7);
    EXPECT_EQ(VembInitializeAdapter(ToolFlagsModule5, module5), VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER);
    ExpectNothingHeld(*module5);

    // The screens' variant passes the library's status on.
    EXPECT_EQ(VembInitializeAdapterNode(module7->Location, nullptr, 1, ToolFlagsModule7, module7),
              KEL_STATUS_NOT_IMPLEMENTED);
    ExpectNothingHeld(*module7);
    // A null node is refused as a bad parameter, not reported as a failed initialisation.
    EXPECT_EQ(VembInitializeAdapter(ToolFlagsModule7, nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(VembAdapterListTest, LibraryStatusesAreMappedAsTheToolExpects)
{
    Start();
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
    VEMB_ADAPTER_NODE* node = NodeAt(Module7Bus, 1);
    ASSERT_NE(node, nullptr);
    _KelSetModuleInitializeHook(TestModuleInitialize);
    // Each pair is the module's answer and the status VembInitializeAdapter makes of it. The first
    // two pass through unchanged, and the other two become the general "cannot initialize" status.
    const std::pair<KEL_STATUS, KEL_STATUS> cases[] = {
        {KEL_STATUS_PCI_RESOURCES_EXCLUSIVE, KEL_STATUS_PCI_RESOURCES_EXCLUSIVE},
        {VEMB_STATUS_ADMIN_QUEUE_API_UNSUPPORTED, VEMB_STATUS_ADMIN_QUEUE_API_UNSUPPORTED},
        {KEL_STATUS_CONNECTION_FAILED, VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER},
        {KEL_STATUS_INITIALIZATION_FAILED, VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER},
    };
    for (const auto& [module, expected] : cases) {
        SCOPED_TRACE(module);
        TestModule.Result = module;
        EXPECT_EQ(VembInitializeAdapter(ToolFlagsModule7, node), expected);
        ExpectNothingHeld(*node);
    }

    // A location the scan never saw never reaches a module.
    VEMB_ADAPTER_NODE unclaimed{};
    // Starts from a valid location and changes only the bus, so the absent bus is the one reason
    // for the refusal.
    unclaimed.Location = node->Location;
    unclaimed.Location.Bus = 0x7f;
    // The cases above have already raised the counter, so it restarts at 0 to make the next check
    // mean "not called".
    TestModule.Initializations = 0;
    EXPECT_EQ(VembInitializeAdapter(ToolFlagsModule7, &unclaimed), VEMB_STATUS_CANNOT_INITIALIZE_ADAPTER);
    EXPECT_EQ(TestModule.Initializations, 0);
    ExpectNothingHeld(unclaimed);
}

TEST_F(VembAdapterListTest, InitialisedNodeHoldsItsFamilyHooksAndReleaseGivesEverythingBack)
{
    Start();
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
    VEMB_ADAPTER_NODE* node = NodeAt(Module7Bus, 0);
    ASSERT_NE(node, nullptr);
    _KelSetModuleInitializeHook(TestModuleInitialize);
    // Nonzero bytes are planted in two work areas, and a timer callback is registered below, so
    // that the checks after initialisation can tell cleared fields from ones that were zero from
    // the start.
    node->TestWorkArea[0] = 0x5A;
    node->LinkState[3] = 0x5A;
    // A lambda without captures converts to the plain function pointer the timer takes.
    auto callback = [](void*) {};
    ASSERT_EQ(VembRegisterAdapterTimerCallback(node, callback, 100, node), KEL_SUCCESS);

    ASSERT_EQ(VembInitializeAdapter(ToolFlagsModule7, node), KEL_SUCCESS);
    ASSERT_NE(node->AdapterHandle, nullptr);
    EXPECT_EQ(TestModule.Flags, ToolFlagsModule7);
    // The adapter leads back to its node, so code that holds only the handle can reach the node's
    // data.
    EXPECT_EQ(KelGetVembAdapter(node->AdapterHandle), node);
    EXPECT_EQ(node->FamilyFunctions.VembFuncInitializeFamily, _VembUvoInitializeFamily);
    EXPECT_EQ(node->FamilyFunctions.VembFuncSetPreferredLoopbackMode, _VembUvoSetPreferredLoopbackMode);
    EXPECT_EQ(_VembCountFamilyFunctions(node->FamilyFunctions), 30u);
    EXPECT_NE(node->HardwareStatsBuffer, nullptr);
    EXPECT_EQ(node->PreferredLoopbackMode, VEMB_LOOPBACK_MAC);
    EXPECT_EQ(std::memcmp(node->MacAddress, TestMac, sizeof(TestMac)), 0);  // bit 29 asks for it
    EXPECT_EQ(node->ProgressTimer.Callback, nullptr);
    // The accessor answers null while the whole area is zero, so null here means the planted 0x5A
    // is gone.
    EXPECT_EQ(VembGetTestWorkArea(node), nullptr);
    EXPECT_EQ(node->LinkState[3], 0);
    EXPECT_EQ(node->PacketBuilder, nullptr);  // the tool's flags plan no transmit/receive work
    EXPECT_EQ(VembFindAdapterByHandle(node->AdapterHandle, List), node);

    // Initialising again gives back the first adapter and its buffer before the second.
    {
        // The log is opened and read by a bare file name. The inner block ends the lifetime of
        // both helper objects before the release counts are checked.
        keltest::ScratchDirectory scratch;
        keltest::ScopedDebugPrint restore;
        KelSetDebugMask(VEMB_DEBUG_NODE);
        ASSERT_EQ(KelOpenDebugLogFile("vemb.log"), KEL_SUCCESS);
        ASSERT_EQ(VembInitializeAdapter(ToolFlagsModule7, node), KEL_SUCCESS);
        // Closed before it is read back, so that the buffered lines are in the file.
        KelCloseDebugLogFile();
        const std::string log = keltest::ReadFile("vemb.log");
        size_t position = 0;
        for (const char* line : {"VEMB Initializing adapter\n", "Adapter needs to be released first\n",
                                 "KelInitializeAdapter returns 0\n", "Reading MAC address\n"}) {
            // Each search begins where the previous line was found, which makes this a check of
            // order and not only of presence. Once a line is missing, position is npos and the
            // later searches fail as well.
            position = log.find(line, position);
            EXPECT_NE(position, std::string::npos) << line;
        }
    }
    // The one release so far belongs to the first adapter, given back by the second
    // initialisation.
    EXPECT_EQ(TestModule.Releases, 1);
    // The node holds entry 0 again, so the probe gets entry 1. A result of 2 would mean that the
    // first adapter's entry was still taken.
    EXPECT_EQ(LowestFreeEntry(), 1);

    EXPECT_EQ(VembReleaseAdapter(node), KEL_SUCCESS);
    EXPECT_EQ(TestModule.Releases, 2);
    ExpectNothingHeld(*node);
    // The location and records stay, so the node can come up again; freeing the list
    // releases what it holds.
    ASSERT_EQ(VembInitializeAdapter(0, node), KEL_SUCCESS);
    EXPECT_EQ(node->MacAddress[0], TestMac[0]);  // from before: flags 0 read no address
    VembFreeAdapterList(&List);
    // Three initialisations are matched by three releases: one by initialising again, one by the
    // explicit call and one by freeing the list.
    EXPECT_EQ(TestModule.Releases, 3);
    EXPECT_EQ(LowestFreeEntry(), 0);
}

TEST_F(VembAdapterListTest, ReleaseOfANodeThatWasNeverInitialised)
{
    Start();
    VEMB_ADAPTER_NODE node{};
    EXPECT_EQ(VembReleaseAdapter(&node), KEL_INVALID_PARAMETER);  // releasing no adapter fails
    // The call reports an error, yet the node must still end up empty.
    ExpectNothingHeld(node);
    EXPECT_EQ(VembReleaseAdapter(nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(VembAdapterListTest, FamilyChoiceAsksTheModulesAndTheirHooksFillTheNode)
{
    Start("demo", ShuffledHost);
    // The unfiltered scan is needed here, because the bridge must have a node to show what happens
    // when no module takes the function.
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_ALL, 0, &List), KEL_SUCCESS);
    struct Case {
        uint8_t Bus;
        KEL_STATUS Status;
        VEMB_FAMILY_INITIALIZE_HOOK Initialize;
        VEMB_FAMILY_POST_INITIALIZE_HOOK PostInitialize;
        // Number of bytes the test writes into the statistics buffer, which the family's
        // initialise hook has to have allocated.
        size_t BufferSize;
        // Exact number of filled entries in the function table, so a leftover entry counts as a
        // failure too.
        size_t Slots;
    };
    const Case cases[] = {
        {Module7Bus, KEL_SUCCESS, _VembUvoInitializeFamily, _VembUvoSetPreferredLoopbackMode, 808, 30},
        // the hooks, the generic engines and the tests chosen without an initialised adapter
        {Module5Bus, KEL_SUCCESS, _VembQorvInitializeFamily, _VembQorvSetPreferredLoopbackMode, 848, 67},
        {UnclaimedBus, VEMB_STATUS_FUNCTION_TABLE_INIT_FAILURE, nullptr, nullptr, 0, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(int(item.Bus));
        VEMB_ADAPTER_NODE* node = NodeAt(item.Bus, 0);
        ASSERT_NE(node, nullptr);
        // left from an earlier family
        node->FamilyFunctions.VembTestEeprom = [](VEMB_ADAPTER_NODE*) { return KEL_SUCCESS; };
        EXPECT_EQ(_VembInitializeFamilyFunctions(node->Location, node), item.Status);
        EXPECT_EQ(node->FamilyFunctions.VembFuncInitializeFamily, item.Initialize);
        EXPECT_EQ(node->FamilyFunctions.VembFuncSetPreferredLoopbackMode, item.PostInitialize);
        // For the bridge this must be 0 although the EEPROM entry was planted above, so the table
        // is emptied even when no family is found.
        EXPECT_EQ(_VembCountFamilyFunctions(node->FamilyFunctions), item.Slots);
        if (item.Initialize != nullptr) {
            EXPECT_EQ(item.Initialize(node), KEL_SUCCESS);
            EXPECT_NE(node->HardwareStatsBuffer, nullptr);
            std::memset(node->HardwareStatsBuffer, 0xA5, item.BufferSize);  // ASan checks the size
            // The second hook runs after the first, in the order a family's initialisation uses
            // them.
            EXPECT_EQ(item.PostInitialize(node, 0), KEL_SUCCESS);
            EXPECT_EQ(node->PreferredLoopbackMode, VEMB_LOOPBACK_MAC);
            // The status is dropped on purpose: without an adapter the call answers
            // KEL_INVALID_PARAMETER but still frees what the node holds.
            VembReleaseAdapter(node);  // frees the buffer although no adapter is held
            EXPECT_EQ(node->HardwareStatsBuffer, nullptr);
        }
    }
    EXPECT_EQ(_VembInitializeFamilyFunctions(List->Location, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_VembUvoSetupFamilyFunctions(nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_VembUvoInitializeFamily(nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_VembUvoSetPreferredLoopbackMode(nullptr, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_VembQorvInitializeFamily(nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(VembAdapterListTest, AddedLocationsCarryTheirRecordsAndNullArgumentsAreRefused)
{
    Start();
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
    // Copied by value, so it does not depend on the node it came from.
    const KEL_DEVICE_LOCATION location = NodeAt(Module5Bus, 1)->Location;
    VEMB_ADAPTER_NODE* added = nullptr;
    // A second list, separate from List. TearDown does not know it, so the test frees it itself.
    VEMB_ADAPTER_NODE* extra = nullptr;

    // The device argument is null, so both device records have to be found from the location
    // alone. The assignment inside the ASSERT keeps the node for the checks below.
    ASSERT_NE(added = VembAddDeviceLocationToList(&extra, location, nullptr, 0, 0x1234), nullptr);
    EXPECT_EQ(extra, added);
    EXPECT_EQ(added->DeviceInformation.DeviceID, Module5DeviceId);
    EXPECT_EQ(added->PciDevice.DeviceID, Module5DeviceId);
    EXPECT_EQ(added->InitFlags, 0x1234u);
    ASSERT_NE(added = VembAddPciLocationToList(&extra, location, nullptr, 0, 0), nullptr);
    EXPECT_EQ(added->PciDevice.DeviceID, Module5DeviceId);
    // The second node is at index 1, so nodes are added at the tail and the head stays where it
    // was.
    EXPECT_EQ(VembGetAdapterFromList(extra, 1), added);

    EXPECT_EQ(VembAddDeviceLocationToList(nullptr, location, nullptr, 0, 0), nullptr);
    EXPECT_EQ(VembAddPciLocationToList(nullptr, location, nullptr, 0, 0), nullptr);
    KEL_DEVICE_LOCATION missing = location;
    missing.Bus = 0x7f;
    EXPECT_EQ(VembAddDeviceLocationToList(&extra, missing, nullptr, 0, 0), nullptr);
    // The refused location must not leave a half-filled node behind.
    EXPECT_EQ(VembGetAdapterCount(extra), 2u);
    VembFreeAdapterList(&extra);
}

TEST(VembNodeAccessors, NullNodesAnswerNullAndTheTimerTakesOneCallback)
{
    EXPECT_EQ(VembGetAdapterHandle(nullptr), nullptr);
    EXPECT_EQ(VembGetAdapterLocation(nullptr), nullptr);
    EXPECT_EQ(VembGetAdapterPciDevice(nullptr), nullptr);
    EXPECT_EQ(VembGetAdapterDeviceInformation(nullptr), nullptr);
    EXPECT_EQ(VembGetAdapterMacAddress(nullptr), nullptr);
    EXPECT_EQ(VembGetHardwareStatsBuffer(nullptr), nullptr);
    EXPECT_EQ(VembGetInitFlags(nullptr), 0u);
    EXPECT_EQ(VembGetTestWorkArea(nullptr), nullptr);

    VEMB_ADAPTER_NODE node{};
    node.InitFlags = 0x60002800;
    EXPECT_EQ(VembGetAdapterLocation(&node), &node.Location);
    EXPECT_EQ(VembGetAdapterPciDevice(&node), &node.PciDevice);
    EXPECT_EQ(VembGetInitFlags(&node), 0x60002800u);
    EXPECT_EQ(VembGetTestWorkArea(&node), nullptr);
    // Sets a byte other than the first, so a check of element 0 alone would miss it. The accessor
    // then returns the start of the area, not the byte that was set.
    node.TestWorkArea[2] = 1;
    EXPECT_EQ(VembGetTestWorkArea(&node), node.TestWorkArea);

    auto callback = [](void*) {};
    EXPECT_EQ(VembUnregisterAdapterTimerCallback(&node), VEMB_STATUS_CALLBACK_NOT_REGISTERED);
    // An interval of 0 is refused and registers nothing, otherwise the next call would find the
    // timer already taken.
    EXPECT_EQ(VembRegisterAdapterTimerCallback(&node, callback, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(VembRegisterAdapterTimerCallback(&node, callback, 500, &node), KEL_SUCCESS);
    // A timer that is already taken is reported with the same status as unregistering when nothing
    // is registered.
    EXPECT_EQ(VembRegisterAdapterTimerCallback(&node, callback, 500, &node), VEMB_STATUS_CALLBACK_NOT_REGISTERED);
    EXPECT_EQ(node.ProgressTimer.Interval, 500u);
    EXPECT_EQ(VembUnregisterAdapterTimerCallback(&node), KEL_SUCCESS);
    EXPECT_EQ(node.ProgressTimer.UserData, nullptr);
}


// ---- transmit/receive preparation ----

bool IsPermutation(const uint8_t (&Table)[VEMB_RANDOM_TABLE_SIZE])
{
    // Works on a copy, so the table under test keeps its order for later checks.
    std::array<uint8_t, VEMB_RANDOM_TABLE_SIZE> sorted{};
    std::copy(std::begin(Table), std::end(Table), sorted.begin());
    std::sort(sorted.begin(), sorted.end());
    std::array<uint8_t, VEMB_RANDOM_TABLE_SIZE> identity{};
    std::iota(identity.begin(), identity.end(), 0);
    // The sorted copy equals 0, 1, 2 and so on only if each value occurs exactly once. A second 7
    // in place of the 8 would sort to 7, 7, 9 and fail.
    return sorted == identity;
}

TEST_F(VembAdapterListTest, TransmitReceiveWorkGetsAShuffledTableAPacketBuilderAndQueueCounters)
{
    // Transmit/receive work is refused in native-driver mode: the diagnostic driver carries it.
    UseHost("demo");
    // Start is not used because it always passes the native-driver flags. This value lacks bit 0.
    ASSERT_EQ(KelInitializeOsEx(0x01000000), KEL_SUCCESS);
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
    VEMB_ADAPTER_NODE* node = NodeAt(Module7Bus, 0);
    ASSERT_NE(node, nullptr);
    _KelSetModuleInitializeHook(TestModuleInitialize);
    TestModule.RxQueueCount = 3;
    // Swapping equal bytes could never give a permutation, so the check below passes only if
    // initialisation refills the table before shuffling it.
    std::memset(node->RandomTable, 0x5A, sizeof(node->RandomTable));

    const uint32_t flags = 0x60000800 | VEMB_INIT_FLAG_TRANSMIT_RECEIVE;  // without the base-driver bit
    ASSERT_EQ(VembInitializeAdapter(flags, node), KEL_SUCCESS);
    EXPECT_EQ(TestModule.Flags, flags);
    EXPECT_TRUE(IsPermutation(node->RandomTable)) << "the shuffle starts from 0..255";
    std::array<uint8_t, VEMB_RANDOM_TABLE_SIZE> identity{};
    std::iota(identity.begin(), identity.end(), 0);
    // A permutation alone would also be met by the unshuffled table, so this rules out a table
    // that was only reset.
    EXPECT_NE(std::memcmp(node->RandomTable, identity.data(), identity.size()), 0);
    ASSERT_NE(node->PacketBuilder, nullptr);
    EXPECT_EQ(_VembGetPacketHeaderCount(node->PacketBuilder), 0u);
    EXPECT_EQ(node->PacketBuilder->FrameSequenceNumber, 1u);
    EXPECT_EQ(node->PacketBuilder->RawHeaders, 0u);
    ASSERT_NE(node->QueueCounters, nullptr);
    for (uint32_t queue = 0; queue < TestModule.RxQueueCount; queue++) {  // ASan checks the count
        EXPECT_EQ(node->QueueCounters[queue].FrameCount, 0u);
        // Marks each counter so that the second preparation can be seen to start from fresh ones.
        node->QueueCounters[queue].Enabled = 1;
    }

    // Again, with a module that reports no queues: one counter, and nothing of the first
    // preparation is left.
    TestModule.RxQueueCount = 0;
    // No release is called in between; initialising again has to give back the first builder and
    // counters itself.
    ASSERT_EQ(VembInitializeAdapter(flags, node), KEL_SUCCESS);
    ASSERT_NE(node->QueueCounters, nullptr);
    EXPECT_EQ(node->QueueCounters[0].Enabled, 0);
    EXPECT_NE(node->PacketBuilder, nullptr);
    EXPECT_EQ(VembReleaseAdapter(node), KEL_SUCCESS);
    ExpectNothingHeld(*node);
}

TEST(VembRandomTable, ShufflesKeepAPermutationAndNumbersHave31Bits)
{
    VEMB_ADAPTER_NODE node{};
    // The 1 asks for a reset to 0, 1, 2 and so on before the shuffle. The node starts with an
    // all-zero table, so a permutation can only come from that reset.
    _VembShuffleRandomTable(&node, 1);
    ASSERT_TRUE(IsPermutation(node.RandomTable));
    uint8_t before[VEMB_RANDOM_TABLE_SIZE];
    std::memcpy(before, node.RandomTable, sizeof(before));
    _VembShuffleRandomTable(&node, 0);  // from the table as it is
    EXPECT_TRUE(IsPermutation(node.RandomTable));
    EXPECT_NE(std::memcmp(before, node.RandomTable, sizeof(before)), 0);

    // All zero bytes stay zero without a reset: the entries are only swapped.
    std::memset(node.RandomTable, 0, sizeof(node.RandomTable));
    _VembShuffleRandomTable(&node, 0);
    EXPECT_EQ(*std::max_element(std::begin(node.RandomTable), std::end(node.RandomTable)), 0);

    uint32_t seenBits = 0;
    for (int draw = 0; draw < 64; draw++) {
        const uint32_t number = _VembGetRandomNumber();
        EXPECT_LT(number, 1u << 31);
        // Gathers each bit that was set in any of the draws.
        seenBits |= number;
    }
    // Each number is below 2^31, so exceeding 2^30 needs bit 30 and at least one lower bit among
    // the 64 draws.
    EXPECT_GT(seenBits, 1u << 30);  // the high bits are drawn too
    // Passes if the call returns at all: a null node must be ignored.
    _VembShuffleRandomTable(nullptr, 1);
    EXPECT_EQ(_VembCreatePacketBuilder(nullptr), KEL_SUCCESS);
}

}  // namespace

// ---- virtual functions ----

// The virtual functions a physical adapter reports: the test picks their locations.
std::vector<KEL_DEVICE_LOCATION> ReportedVirtualFunctions;

// Count works both ways: on entry it is the room in Locations, on return the number of functions
// that exist, which may be larger than the number written.
KEL_STATUS TestModuleVirtualFunctions(KEL_ADAPTER_HANDLE, KEL_DEVICE_LOCATION* Locations, uint32_t* Count)
{
    // Saved first because Count is overwritten with the total at the end.
    const uint32_t capacity = *Count;
    for (uint32_t index = 0; index < capacity && index < ReportedVirtualFunctions.size(); index++) {
        Locations[index] = ReportedVirtualFunctions[index];
    }
    *Count = static_cast<uint32_t>(ReportedVirtualFunctions.size());
    return KEL_SUCCESS;
}

TEST_F(VembAdapterListTest, VirtualFunctionsAreListedAndTheirFailedInitialisationKeepsTheList)
{
    Start();
    ASSERT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
    _KelSetModuleInitializeHook(TestModuleInitialize);
    VEMB_ADAPTER_NODE* parent = NodeAt(Module7Bus, 0);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(VembInitializeAdapter(ToolFlagsModule7, parent), KEL_SUCCESS);

    // TestModuleInitialize never fills the virtual function slot, so the parent is in this state
    // right after it comes up. The test then fills the slot by hand.
    EXPECT_EQ(VembInitializeVfAdapters(parent, 4), nullptr) << "an empty slot lists nothing";
    parent->AdapterHandle->Operations.KelGetVirtualFunctionList = TestModuleVirtualFunctions;
    ReportedVirtualFunctions.clear();
    EXPECT_EQ(VembInitializeVfAdapters(parent, 4), nullptr) << "no virtual functions";

    // Three reported: two real functions and one location nothing answers for.
    KEL_DEVICE_LOCATION nowhere = NodeAt(Module7Bus, 1)->Location;
    nowhere.Bus = 0x7F;
    // The dead location stands in the middle, so a listing that stopped at the first failure would
    // lose the third entry.
    ReportedVirtualFunctions = {NodeAt(Module7Bus, 1)->Location, nowhere, NodeAt(Module5Bus, 0)->Location};
    // The parent's own initialisation is already counted, so the check below compares against this
    // value and not against 0.
    const int before = TestModule.Initializations;
    // The 2 does not cut the reported locations to the first two: the third one, on the module 5
    // bus, is in the result.
    VEMB_ADAPTER_NODE* vfs = VembInitializeVfAdapters(parent, 2);
    ASSERT_EQ(VembGetAdapterCount(vfs), 2u) << "the location without a device is skipped";
    EXPECT_EQ(vfs->Location.Bus, Module7Bus);
    EXPECT_EQ(vfs->Next->Location.Bus, Module5Bus);
    // Virtual functions come up with transmit and receive, which the native-driver mode
    // refuses before any module is asked.
    EXPECT_EQ(vfs->AdapterHandle, nullptr);
    // A failed initialisation leaves the node in the list without an adapter, so users of this
    // list must check the handle first.
    EXPECT_EQ(vfs->Next->AdapterHandle, nullptr);
    EXPECT_EQ(TestModule.Initializations, before);
    // The returned list is the caller's to free and is not linked into List. The parent keeps its
    // adapter until TearDown.
    VembFreeAdapterList(&vfs);
    EXPECT_EQ(vfs, nullptr);
    // The vector is global and SetUp does not reset it, so the test empties it for whatever runs
    // next.
    ReportedVirtualFunctions.clear();
}

}  // namespace vemb_adapter_list_test
