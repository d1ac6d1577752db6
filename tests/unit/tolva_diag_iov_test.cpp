// The IOV test (id 38) on module 3's boards as a caller meets it: ports taken from the adapter
// list and brought up with VembInitializeAdapter, the test run through the diagnostic entry
// point, the link then restored by the caller, and the board's other tests run after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/pciexp_i.h"
#include "tests/unit/gemrix_log_capture.h"
#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembstatus.h"
#include "vemb/src/vembsupport.h"
#include "vemb/src/vembtests.h"

namespace tolva_diag_iov_test {
namespace {

using namespace tolvadiag;

constexpr uint32_t Iov = 38;
constexpr uint32_t SriovControlDword = 0x168 / 4;
constexpr uint32_t SriovNumVfsDword = 0x170 / 4;
constexpr uint32_t VfEnable = 0x1;
constexpr const char* PfMessages = "tolva.mailbox.pf_messages";
constexpr uint32_t ProgressAndErrors = 0x900000;  // the tests' progress and error lines

struct Board {
    const char* Name;
    uint8_t Bus;
    uint8_t Device;
    uint8_t Function;
    KEL_STATUS Expected;
};
// Every module-3 port kind of the mixed host. The first generation has no IOV test; the
// generations after Pemra show no SR-IOV capability, so they support no virtual function.
constexpr Board Boards[] = {
    {"pavek", 0x20, 0, 0, KEL_STATUS_NOT_IMPLEMENTED},
    {"pavil", 0x12, 0, 0, KEL_SUCCESS},
    {"pavil's cabled port", 0x12, 0, 1, KEL_SUCCESS},
    {"Pemra", 0x13, 0, 0, KEL_SUCCESS},
    {"pavil bypass", 0x28, 0, 0, KEL_SUCCESS},
    {"Penko", 0x1E, 0, 0, VEMB_STATUS_NOT_SUPPORTED},
    {"PenkoEM X", 0x1F, 0, 0, VEMB_STATUS_NOT_SUPPORTED},
    {"PenkoEM A", 0x1F, 1, 0, VEMB_STATUS_NOT_SUPPORTED},
    {"Pesvo", 0x18, 0, 0, VEMB_STATUS_NOT_SUPPORTED},
};
constexpr const Board& PavilBoard = Boards[1];
constexpr const Board& PemraBoard = Boards[3];

// A module that lists only the first of the VFs it enabled: no simulated board lists fewer
// than it enabled, so the PF's list slot is cut to one.
decltype(KEL_ADAPTER_OPERATIONS::KelGetVirtualFunctionList) ModuleVfList = nullptr;
KEL_STATUS ListOnlyTheFirstVf(KEL_ADAPTER_HANDLE Handle, KEL_DEVICE_LOCATION* Locations, uint32_t* Count)
{
    const KEL_STATUS status = ModuleVfList(Handle, Locations, Count);
    *Count = std::min<uint32_t>(*Count, 1);
    return status;
}

struct LinkView {
    uint8_t Established;
    uint32_t Loopback;
    bool operator==(const LinkView&) const = default;
};

class TolvaIovTest : public TolvaDiagTest {
protected:
    void TearDown() override
    {
        VembFreeAdapterList(&List);
        TolvaDiagTest::TearDown();
    }
    void CloseBoard()
    {
        VembFreeAdapterList(&List);
        Close();
    }
    // The port's node of the adapter list, brought up as a caller of the tests does.
    VEMB_ADAPTER_NODE* Bring(const Board& At)
    {
        if (List == nullptr) {
            EXPECT_EQ(VembGenerateAdapterList(VEMB_FILTER_CLAIMED_BY_MODULE, 0, &List), KEL_SUCCESS);
        }
        for (VEMB_ADAPTER_NODE* node = List; node != nullptr; node = node->Next) {
            if (node->Location.Bus == At.Bus && KelLocationDevice(node->Location) == At.Device &&
                KelLocationFunction(node->Location) == At.Function) {
                EXPECT_EQ(VembInitializeAdapter(VEMB_INIT_FLAG_TRANSMIT_RECEIVE, node), KEL_SUCCESS) << At.Name;
                return node->AdapterHandle != nullptr ? node : nullptr;
            }
        }
        ADD_FAILURE() << "no node for " << At.Name;
        return nullptr;
    }
    static KEL_STATUS Run(VEMB_ADAPTER_NODE* Node, uint32_t Id)
    {
        uint32_t result = 0;
        return VembPerformDiagnosticTest(Node, nullptr, 0, Id, &result, nullptr, nullptr);
    }
    static LinkView Link(VEMB_ADAPTER_NODE* Node)
    {
        KEL_LINK_STATE state{};
        state.Size = sizeof(state);
        EXPECT_EQ(KelGetLinkState(Node->AdapterHandle, &state), KEL_SUCCESS);
        return {state.LinkEstablished, state.LoopbackMode};
    }
    // What the caller does after the test, which leaves the port looped: the family's
    // default link, without loopback, and the time a link takes to come up.
    static void RestoreLink(VEMB_ADAPTER_NODE* Node)
    {
        KEL_LINK_SETTINGS settings{};
        ASSERT_EQ(_VembGetDefaultLinkSettings(Node, &settings), KEL_SUCCESS);
        settings.LoopbackMode = 0;
        ASSERT_EQ(KelResetLink(Node->AdapterHandle, &settings, nullptr), KEL_SUCCESS);
        uint32_t stop = 0;
        VembWaitForValidLink(Node, &stop, 0);
    }
    // No virtual function is left: none listed, VF enable off, NumVFs 0.
    static void ExpectVfsDisabled(VEMB_ADAPTER_NODE* Node)
    {
        KEL_DEVICE_LOCATION location{};
        uint32_t count = 1;
        EXPECT_EQ(KelGetVirtualFunctionList(Node->AdapterHandle, &location, &count), KEL_SUCCESS);
        EXPECT_EQ(count, 0u);
        uint32_t control = 0;
        uint32_t numVfs = 0;
        ASSERT_EQ(KelReadPciExConfigDword(Node->Location, SriovControlDword, &control), KEL_SUCCESS);
        ASSERT_EQ(KelReadPciExConfigDword(Node->Location, SriovNumVfsDword, &numVfs), KEL_SUCCESS);
        EXPECT_EQ(control & VfEnable, 0u);
        EXPECT_EQ(numVfs & 0xFFFF, 0u);
    }
    static size_t Count(const gemrixtest::LogCapture& Log, const std::string& Text)
    {
        return static_cast<size_t>(std::count_if(Log.Lines.begin(), Log.Lines.end(), [&](const std::string& Line) {
            return Line.find(Text) != std::string::npos;
        }));
    }

    VEMB_ADAPTER_NODE* List = nullptr;
};

// The main path on every board that has it: two VFs enabled and opened, each VF's own frame
// test, the PF's message to VF 0 through its mailbox, one frame from VF 0 to VF 1 through the
// port, both VFs released and disabled. The port stays looped until the caller restores its
// link, which then is what it was. Boards without VFs answer at once, without a reset.
TEST_F(TolvaIovTest, EveryBoardGivesItsAnswer)
{
    for (const Board& board : Boards) {
        SCOPED_TRACE(board.Name);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Bring(board);
        ASSERT_NE(node, nullptr);
        const LinkView before = Link(node);
        const uint64_t resets = Counter("tolva.resets.device") + Counter("tolva.resets.link");
        const uint64_t messages = Counter(PfMessages);
        KEL_STATUS status = 0;
        gemrixtest::LogCapture log;
        KelSetDebugMask(ProgressAndErrors);
        status = Run(node, Iov);
        EXPECT_EQ(status, board.Expected);
        if (board.Expected == KEL_SUCCESS) {
            EXPECT_EQ(Count(log, " Found VF #"), 2u);
            EXPECT_EQ(Count(log, "_VembGenericTestTransmitAndReceiveLockStep Finish stats"), 2u) << "one on each VF";
            EXPECT_TRUE(log.Logged(" Mail sent successfully"));
            EXPECT_EQ(Counter(PfMessages), messages + 1) << "the PF wrote VF 0's mailbox";
            EXPECT_TRUE(log.Logged(" _VembTestIovTwoVfTxRx:Packet validated correctly."));
            EXPECT_TRUE(log.Logged(" _VembGenericTestIov: Releasing virtual adapter 1"));
            EXPECT_TRUE(log.Logged(" _VembGenericTestIov: Disabling virtual functions in config space"));
            ExpectVfsDisabled(node);
            EXPECT_NE(Link(node).Loopback, 0u) << "the test leaves the port looped";
            RestoreLink(node);
        } else if (board.Expected == VEMB_STATUS_NOT_SUPPORTED) {
            EXPECT_TRUE(log.Logged(" _VembGenericTestIov: Error no supported VF's."));
            EXPECT_EQ(Counter("tolva.resets.device") + Counter("tolva.resets.link"), resets);
        }
        EXPECT_EQ(Link(node), before);
        CloseBoard();
    }
}

// Run twice in a row, the test passes both times; with the link restored by the caller the
// board's tests of queues, pools, receive filters and link pass after it. pavil's reset
// keeps the pool mode that the VF set-up turned on, which an enable takes for "set up".
TEST_F(TolvaIovTest, PassesTwiceAndTheBoardsTestsPassAfterIt)
{
    constexpr uint32_t After[] = {11, 26, 31, 41, 46};  // link, queues, filters, RSS, wake-up
    for (const Board& board : {PavilBoard, PemraBoard}) {
        SCOPED_TRACE(board.Name);
        StartHost(DiagnosticOsFlags);
        VEMB_ADAPTER_NODE* node = Bring(board);
        ASSERT_NE(node, nullptr);
        const LinkView before = Link(node);
        EXPECT_EQ(Run(node, Iov), KEL_SUCCESS);
        EXPECT_EQ(Run(node, Iov), KEL_SUCCESS) << "the second run";
        ExpectVfsDisabled(node);
        RestoreLink(node);
        EXPECT_EQ(Link(node), before);
        for (const uint32_t id : After) {
            SCOPED_TRACE(VembGetTestName(id));
            EXPECT_EQ(Run(node, id), KEL_SUCCESS);
        }
        CloseBoard();
    }
}

// A list that holds only VF 0: VF 0's own test runs, the missing VF 1 counts as not
// supported, the mailbox and VF-to-VF steps are skipped and the VFs are disabled all the
// same. With the whole list back the next run passes.
TEST_F(TolvaIovTest, AListOfOnlyVfZeroEndsWithoutTheMailbox)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Bring(PavilBoard);
    ASSERT_NE(node, nullptr);
    KEL_ADAPTER_OPERATIONS& operations = node->AdapterHandle->Operations;
    ModuleVfList = operations.KelGetVirtualFunctionList;
    operations.KelGetVirtualFunctionList = ListOnlyTheFirstVf;
    const uint64_t messages = Counter(PfMessages);
    {
        gemrixtest::LogCapture log;
        KelSetDebugMask(ProgressAndErrors);
        EXPECT_EQ(Run(node, Iov), VEMB_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(Count(log, " Found VF #"), 1u);
        EXPECT_EQ(Count(log, "_VembGenericTestTransmitAndReceiveLockStep Finish stats"), 1u) << "VF 0's own test";
        EXPECT_TRUE(log.Logged(" _VembGenericTestIov: VF[1] not found."));
        EXPECT_FALSE(log.Logged("Testing VF Mailbox"));
        EXPECT_FALSE(log.Logged("_VembTestIovTwoVfTxRx"));
        EXPECT_TRUE(log.Logged(" _VembGenericTestIov: Releasing virtual adapter 0"));
        EXPECT_FALSE(log.Logged(" _VembGenericTestIov: Releasing virtual adapter 1"));
        EXPECT_TRUE(log.Logged(" _VembGenericTestIov: Disabling virtual functions in config space"));
    }
    EXPECT_EQ(Counter(PfMessages), messages) << "no mailbox message";
    operations.KelGetVirtualFunctionList = ModuleVfList;
    ExpectVfsDisabled(node);
    RestoreLink(node);
    EXPECT_EQ(Run(node, Iov), KEL_SUCCESS);
}

// A switching loop that keeps handing VF 1 the frame VF 0 sent, altered: each of the 500
// tries receives a frame that fails the comparison, and the test ends "Packet failed
// validation" with the VFs disabled. Once the loop is gone the next run passes.
TEST_F(TolvaIovTest, FramesThatKeepArrivingAlteredFailValidation)
{
    StartHost(DiagnosticOsFlags);
    VEMB_ADAPTER_NODE* node = Bring(PavilBoard);
    ASSERT_NE(node, nullptr);
    sim::SimTolvaKnobs loop;
    loop.SwitchLoopByte = 100;  // in the payload
    const sim::SimFunction* port = Session().Host.FindFunction(0, PavilBoard.Bus, PavilBoard.Device, 0);
    ASSERT_NE(port, nullptr);
    sim::SetTolvaKnobs(port->Address(), loop);
    {
        gemrixtest::LogCapture log;
        KelSetDebugMask(ProgressAndErrors);
        EXPECT_EQ(Run(node, Iov), VEMB_STATUS_PACKET_FAILED_VALIDATION);
        EXPECT_EQ(Count(log, " _VembTestIovTwoVfTxRx:Packet failed validation. Will see if another packet exists."),
                  500u);
        EXPECT_FALSE(log.Logged("Packet validated correctly"));
    }
    EXPECT_GE(Counter("tolva.lan.switch_looped"), 499u);
    ExpectVfsDisabled(node);
    sim::ClearTolvaKnobs();
    RestoreLink(node);
    EXPECT_EQ(Run(node, Iov), KEL_SUCCESS);
}

}  // namespace
}  // namespace tolva_diag_iov_test
