// Module-3 tests run one after another on one node, as a caller runs a node's list: what
// one test leaves behind, passed or failed, must not fail the next. Each pair runs on a
// fresh host; a lost frame makes the first test fail where the pair asks for it.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/tolva_diag_fixture.h"
#include "vemb/src/vembstatus.h"

namespace tolva_diag_sequence_test {
namespace {

using namespace tolvadiag;

constexpr uint32_t TxChecksum = 20;
constexpr uint32_t RxQueues = 26;
constexpr uint32_t LinkEncryption = 27;
constexpr uint32_t TimeSync = 30;
constexpr uint32_t BcnReceiveFilter = 36;
constexpr uint32_t Coalescing = 37;
constexpr uint32_t Fcoe = 39;
constexpr uint32_t VxlanOffload = 60;

class TolvaDiagSequenceTest : public TolvaDiagTest {};

TEST_F(TolvaDiagSequenceTest, ATestPassesAfterWhateverTheOneBeforeLeft)
{
    struct Case {
        const char* Name;
        Port At;
        uint32_t First;
        bool FirstLosesAFrame;
        KEL_STATUS FirstResult;
        uint32_t Then;
    };
    const Case cases[] = {
        // Any IPv4 frame built before left its lengths in the transmit context, where the
        // FCoE CRC offload took its frame length from.
        {"FCoE after a failed checksum test", Pavil, TxChecksum, true, VEMB_STATUS_PACKET_FAILED_VALIDATION, Fcoe},
        {"FCoE after a passed checksum test", Pavil, TxChecksum, false, KEL_SUCCESS, Fcoe},
        {"FCoE after coalescing", Pavil, Coalescing, false, KEL_SUCCESS, Fcoe},
        // Coalescing stayed on in queue 0 and held the next test's TCP frames.
        {"link encryption after coalescing", Pavil, Coalescing, false, KEL_SUCCESS, LinkEncryption},
        {"link encryption after failed coalescing", Pavil, Coalescing, true, VEMB_STATUS_PACKET_FAILED_VALIDATION,
         LinkEncryption},
        // The queue test left RSS on, which spread the next test's frames over queues
        // nobody looked at.
        {"link encryption after the queue test", Pavil, RxQueues, false, KEL_SUCCESS, LinkEncryption},
        {"link encryption after a failed queue test", Pavil, RxQueues, true, VEMB_STATUS_PACKET_FAILED_VALIDATION,
         LinkEncryption},
        {"FCoE after a failed queue test", Pavil, RxQueues, true, VEMB_STATUS_PACKET_FAILED_VALIDATION, Fcoe},
        // The BCN filters' queue selects stayed on after their filters went off, and the
        // time-sync filter, in entry 0, then steered its frames to the last BCN queue.
        {"time sync after the BCN receive filter", Pavil, BcnReceiveFilter, false, KEL_SUCCESS, TimeSync},
        // The later generations list time sync last, after the VXLAN offload test.
        {"Penko's time sync after the VXLAN offload", Penko, VxlanOffload, false, KEL_SUCCESS, TimeSync},
        {"PenkoEM A's time sync after the VXLAN offload", PenkoEmA, VxlanOffload, false, KEL_SUCCESS, TimeSync},
        {"Pesvo's time sync after the VXLAN offload", Pesvo, VxlanOffload, false, KEL_SUCCESS, TimeSync},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StartHost(DiagnosticOsFlags, [&](sim::SimHost& Host) {
            Change(Host, c.At, [&](sim::SimFunction& F) { F.Wire.DropFrame = c.FirstLosesAFrame ? 1 : 0; });
        });
        VEMB_ADAPTER_NODE* node = Open(c.At, F31);
        ASSERT_NE(node, nullptr);
        uint32_t result = 0;
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, c.First, &result, nullptr, nullptr), c.FirstResult);
        EXPECT_EQ(VembPerformDiagnosticTest(node, nullptr, 0, c.Then, &result, nullptr, nullptr), KEL_SUCCESS);
        Close();
    }
}

}  // namespace
}  // namespace tolva_diag_sequence_test
