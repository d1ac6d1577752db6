// The test dispatcher: test IDs with their names and entry points in one table, the
// progress callback around a test, and the list of the tests a node supports.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module5/module5.h"
#include "adapters/module7/module7.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembtests.h"
#include "vemb/src/vembtests_i.h"

namespace {

constexpr uint32_t MaskDispatch = KEL_DEBUG_SDK_FUNCTION;
constexpr uint32_t MaskFailure = KEL_DEBUG_DIAG_FAILURES;
constexpr uint32_t Module5NativeTestsFlag = 0x10000000;
// The loopback tests whose presence adds the generic loopback test.
constexpr uint32_t MacLoopbackTest = 5;
constexpr uint32_t PhyLoopbackTest = 6;
constexpr uint32_t SwitchLoopbackTest = 56;
constexpr uint32_t LoopbackTest = 17;

// What the dispatcher hands to an entry point.
struct DispatchCall {
    VEMB_ADAPTER_NODE* Node;
    KEL_LINK_SETTINGS* LinkSettings;  // the family's defaults
    uint32_t* Result;
    void* Options;
    char* Text;
};
using EntryPoint = KEL_STATUS (*)(const DispatchCall& Call);

struct TestRow {
    uint32_t Id;
    const char* Name;
    EntryPoint Run;  // null: the ID has a name but no entry point
};

// The offload and filter tests get no options record.
template <KEL_STATUS (*Test)(VEMB_ADAPTER_NODE*, KEL_LINK_SETTINGS*, uint32_t*)>
KEL_STATUS RunOffload(const DispatchCall& Call)
{
    return Test(Call.Node, nullptr, Call.Result);
}
template <KEL_STATUS (*Test)(VEMB_ADAPTER_NODE*, uint32_t*)>
KEL_STATUS RunWithResult(const DispatchCall& Call)
{
    return Test(Call.Node, Call.Result);
}
template <KEL_STATUS (*Test)(VEMB_ADAPTER_NODE*)>
KEL_STATUS RunNode(const DispatchCall& Call)
{
    return Test(Call.Node);
}
template <KEL_STATUS (*Test)(VEMB_ADAPTER_NODE*, uint32_t, void*)>
KEL_STATUS RunQav(const DispatchCall& Call)
{
    return Test(Call.Node, 0, Call.Options);
}
template <KEL_STATUS (*Test)(VEMB_ADAPTER_NODE*, void*)>
KEL_STATUS RunRecord(const DispatchCall& Call)
{
    return Test(Call.Node, Call.Options);
}
template <uint32_t Variant>
KEL_STATUS RunBcnRx(const DispatchCall& Call)
{
    return VembTestBcnRx(Call.Node, nullptr, Variant, Call.Result);
}

KEL_STATUS RunRegisters(const DispatchCall& Call)
{
    uint32_t output = 0;
    return VembTestRegisters(Call.Node, &output, Call.Result);
}
KEL_STATUS RunExternalLoopback(const DispatchCall& Call)
{
    if (Call.Options == nullptr) {
        return VEMB_STATUS_LOOPBACK_FAILED;
    }
    return VembTestExternalLoopback(Call.Node, Call.Options, Call.Text, Call.Result);
}
// The network test links by auto-negotiation, at the speeds of the options record.
KEL_STATUS RunNetwork(const DispatchCall& Call)
{
    KEL_LINK_SETTINGS settings = *Call.LinkSettings;
    settings.AutoNegEnabled = 1;
    if (Call.Options != nullptr) {
        std::memcpy(&settings.AutoNegAdvertisedSpeedDuplex, Call.Options, sizeof(uint32_t));
    }
    return VembTestPreconfiguredNetwork(Call.Node, &settings, Call.Result);
}
KEL_STATUS RunTdr(const DispatchCall& Call) { return VembTestTdr(Call.Node, Call.Text, Call.Result); }
KEL_STATUS RunIpSecurity(const DispatchCall& Call)
{
    return Call.Options != nullptr ? VembTestIpSecurity(Call.Node, Call.Options, Call.Result) : KEL_INVALID_PARAMETER;
}
KEL_STATUS RunLinkDisconnect(const DispatchCall& Call) { return VembTestLinkDisconnect(Call.Node, 1); }
KEL_STATUS RunEee(const DispatchCall& Call) { return VembTestEee(Call.Node, Call.Options, Call.Result); }

// The built-in table of test IDs, names and entry points, ended by the unknown test.
constexpr TestRow Tests[] = {
    {1, "EEPROM", RunNode<VembTestEeprom>},
    {2, "FIFO", RunWithResult<VembTestFifo>},
    {3, "Register", RunRegisters},
    {4, "Interrupt", RunNode<VembTestInterrupt>},
    {5, "MAC Loopback", RunWithResult<VembTestPreconfiguredMacLoopback>},
    {6, "PHY Loopback", RunWithResult<VembTestPreconfiguredPhyLoopback>},
    {7, "Tranceiver Loopback", nullptr},
    {8, "External Loopback", RunExternalLoopback},
    {11, "Link", RunWithResult<VembTestLink>},
    {12, "Network", RunNetwork},
    {13, "TDR", RunTdr},
    {14, "IPSecurity", RunIpSecurity},
    {15, "Modem", RunNode<VembTestModem>},
    {16, "Korva(R) OZV", RunNode<VembTestOzv>},
    {17, "Loopback", RunWithResult<VembTestPreconfiguredLoopback>},
    {18, "Extended Loopback", RunWithResult<VembTestExtendedLoopback>},
    {19, "TSO", RunWithResult<VembTestPreconfiguredTso>},
    {20, "TX Checksum Offload", RunOffload<VembTestTxChecksumOffload>},
    {21, "RX Checksum Offload", RunOffload<VembTestRxChecksumOffload>},
    {22, "VLAN", RunOffload<VembTestVlan>},
    {23, "Covlu", RunOffload<VembTestCovluSupport>},
    {24, "NFS", RunOffload<VembTestNfsPackets>},
    {25, "DCE", RunOffload<VembTestDceArbiters>},
    {26, "Rx Queues", RunOffload<VembTestMultipleRxQueues>},
    {27, "Cruvosk", RunOffload<VembTestMacSecOffload>},
    {28, "IPSec", RunOffload<VembTestIpSecOffload>},
    {29, "IPSec w/ TSO", RunOffload<VembTestIpSecTsoOffload>},
    {30, "Time Sync", RunOffload<VembTestTimeSyncOffload>},
    {31, "Rx Filters", RunWithResult<VembTestPreconfiguredRxFilter>},
    {32, "5 tuple filter Offload", RunOffload<VembTestTupleOffload>},
    {33, "SCTP Crc Offload", RunOffload<VembTestSctpTxCrcOffload>},
    {34, "BCN CM Tag Offload", RunOffload<VembTestBcnTx>},
    {35, "Short BCN Rx Filters", RunBcnRx<1>},
    {36, "BCN RX Filter", RunBcnRx<2>},
    {37, "RSC Offload", RunOffload<VembTestRscOffload>},
    {38, "IOV", RunWithResult<VembTestIov>},
    {39, "FCoE Tx/Rx Features", RunOffload<VembTestFcoeTxRxFeatures>},
    {40, "SCTP Rx CRC Offload", RunOffload<VembTestSctpRxCrcOffload>},
    {41, "RSS Offload", RunOffload<VembTestRss>},
    {42, "PHY Power Down", RunNode<VembTestPhyPowerDown>},
    {43, "PHY Link Disconnect", RunLinkDisconnect},
    {44, "MSIX Interrupts", RunNode<VembTestMsixInterrupt>},
    {45, "Corvanta filter Offload", RunOffload<VembTestCorvantaOffload>},
    {46, "Wake Up Filters", RunOffload<VembTestWakeUpFilterSupport>},
    {47, "HW Alarms", RunNode<VembTestHardwareAlarms>},
    {48, "EEE", RunEee},
    {49, "Shadow RAM", RunNode<VembTestShadowRam>},
    {50, "DMAC", RunNode<VembTestDmac>},
    {51, "QAV Bandwidth 1Q", RunQav<VembTestQavOneQueue>},
    {52, "QAV Bandwidth 2Q", RunQav<VembTestQavTwoQueues>},
    {53, "QAV Priority", RunQav<VembTestQavMixedQueues>},
    {54, "QAV Fetch Const Time", RunQav<VembTestQavFetchConstantTime>},
    {55, "NVM Security", RunNode<VembTestFlashSecurity>},
    {56, "Switch Loopback", RunWithResult<VembTestPreconfiguredSwitchLoopback>},
    {57, "NVGRE Filtering", RunOffload<VembTestNvgreFiltering>},
    {58, "NVGRE Offload", RunOffload<VembTestNvgreOffload>},
    {59, "VXLAN Filtering", RunOffload<VembTestVxlanFiltering>},
    {60, "VXLAN Offload", RunOffload<VembTestVxlanOffload>},
    {61, "Push Mode TX", RunRecord<VembTestPushMode>},
    {62, "RDMA", RunNode<VembTestPreconfiguredPeBasic>},
    {63, "FLASH", RunNode<VembTestFlash>},
    {64, "NVM Autoload", RunRecord<VembTestAutoload>},
    {65, "PCS PHY Loopback", RunWithResult<VembTestPreconfiguredPcsPhyLoopback>},
    {66, "Port VLAN", RunOffload<VembTestPortVlan>},
    {VEMB_UNKNOWN_TEST_ID, "Unknown", nullptr},
};

constexpr size_t TestCount = std::size(Tests);

// The name table the library hands out: the same rows as the dispatch table.
constexpr std::array<VEMB_TEST_NAME, TestCount> MakeNames()
{
    std::array<VEMB_TEST_NAME, TestCount> names{};
    for (size_t index = 0; index < TestCount; index++) {
        names[index] = VEMB_TEST_NAME{Tests[index].Id, Tests[index].Name};
    }
    return names;
}
constexpr std::array<VEMB_TEST_NAME, TestCount> TestNames = MakeNames();

// The row of a known test, or null.
const TestRow* FindTest(uint32_t TestId)
{
    for (const TestRow& row : Tests) {
        if (row.Id == TestId && row.Id != VEMB_UNKNOWN_TEST_ID) {
            return &row;
        }
    }
    return nullptr;
}

// These tests run the callback from inside their engines; all others get the OS timer.
bool UsesNodeTimer(uint32_t TestId) { return TestId == 5 || TestId == 6 || TestId == 12 || TestId == 65; }

// The native driver lets only a few tests run: the register, EEPROM and FIFO ones.
void FixedNativeList(VEMB_ADAPTER_NODE* Node, uint32_t Count, uint32_t* Ids)
{
    const KEL_DEVICE_LOCATION& location = Node->Location;
    const bool module5 = KelModule5IsSupportedDevice(&location);
    const bool module7 = KelModule7IsSupportedDevice(&location);
    uint32_t filled = 0;
    const auto add = [&](uint32_t Id) {
        if (filled < Count) {
            Ids[filled++] = Id;
        }
    };
    if (!module5 || (Node->InitFlags & Module5NativeTestsFlag) != 0) {
        add(1);
        add(3);
    }
    if (!module5 && !module7) {
        add(2);
    }
}

}  // namespace

const char* VembGetTestName(uint32_t TestId)
{
    const TestRow* row = FindTest(TestId);
    return row != nullptr ? row->Name : Tests[TestCount - 1].Name;
}

const VEMB_TEST_NAME* VembGetTestNameTable() { return TestNames.data(); }

KEL_STATUS VembGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t First,
                                 uint32_t Second)
{
    if (Node == nullptr || Count == nullptr) {
        KelDebugPrint(MaskFailure, "ERROR: Invalid parameter.\n");
        return KEL_INVALID_PARAMETER;
    }
    if (Ids == nullptr) {
        *Count = VEMB_TEST_ID_COUNT;
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (KelIsDriverlessMode()) {
        FixedNativeList(Node, *Count, Ids);
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = vembtest::CallSlot<&VEMB_FAMILY_FUNCTIONS::VembGetSupportedTests>(Node, Count, Ids,
                                                                                               First, Second);
    if (status != KEL_SUCCESS) {
        KelDebugPrint(MaskFailure, "ERROR: Failed to get supported tests.\n");
        return status;
    }
    // A family with one of the preconfigured loopbacks also runs the generic one; Ids has
    // room for one more than the count.
    const uint32_t count = *Count;
    if (count >= 1 && count < VEMB_TEST_ID_COUNT) {
        uint32_t* end = Ids + count;
        const bool loopback = std::any_of(Ids, end, [](uint32_t Id) {
            return Id == MacLoopbackTest || Id == PhyLoopbackTest || Id == SwitchLoopbackTest;
        });
        if (loopback && std::find(Ids, end, LoopbackTest) == end) {
            Ids[count] = LoopbackTest;
            *Count = count + 1;
        }
    }
    return KEL_SUCCESS;
}

uint32_t VembIsTestSupported(VEMB_ADAPTER_NODE* Node, uint32_t TestId)
{
    std::array<uint32_t, VEMB_TEST_ID_COUNT> ids{};
    uint32_t count = VEMB_TEST_ID_COUNT - 1;
    if (VembGetSupportedTests(Node, &count, ids.data(), 0, 0) != KEL_SUCCESS) {
        return 0;
    }
    const auto end = ids.begin() + std::min<uint32_t>(count, VEMB_TEST_ID_COUNT);
    return std::find(ids.begin(), end, TestId) != end ? 1 : 0;
}

KEL_STATUS VembPerformDiagnosticTest(VEMB_ADAPTER_NODE* Node, VEMB_PROGRESS_CALLBACK Callback, uint32_t Interval,
                                     uint32_t TestId, uint32_t* Result, void* Options, char* Text)
{
    KelDebugPrint(MaskDispatch, "Entering %s\n", "VembPerformDiagnosticTest");
    // Nothing may reach another function's adapter through a node that holds its handle.
    if (Node != nullptr && !vembtest::NodeOwnsHandle(Node)) {
        if (Result != nullptr) {
            *Result = 0;
        }
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    KEL_LINK_SETTINGS settings{};
    _VembGetDefaultLinkSettings(Node, &settings);
    uint32_t local = 0;
    uint32_t* result = Result != nullptr ? Result : &local;
    *result = 0;

    const uint32_t interval = Interval != 0 ? Interval : VEMB_DEFAULT_CALLBACK_INTERVAL;
    const bool nodeTimer = UsesNodeTimer(TestId);
    uint32_t timerId = 0;
    if (Callback != nullptr) {
        if (nodeTimer) {
            VembRegisterAdapterTimerCallback(Node, Callback, interval, Node);
        } else {
            KelRegisterTimerCallback(Callback, &interval, Node, &timerId);
        }
    }

    const TestRow* row = FindTest(TestId);
    const KEL_STATUS status = row != nullptr && row->Run != nullptr
                                  ? row->Run(DispatchCall{Node, &settings, result, Options, Text})
                                  : KEL_STATUS_NOT_IMPLEMENTED;
    if (status != KEL_SUCCESS && row != nullptr) {
        KelDebugPrint(MaskFailure, "Test '%s' failed 0x%x (%s)\n", row->Name, status, vembtest::StatusText(status));
    }

    if (Callback != nullptr) {
        if (nodeTimer) {
            VembUnregisterAdapterTimerCallback(Node);
        } else {
            KelUnregisterTimerCallback(timerId);
        }
        KelDelayMilliseconds(interval);
    }
    return status;
}
