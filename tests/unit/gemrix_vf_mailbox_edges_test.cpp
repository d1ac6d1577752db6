// The mailbox's edges between the simulated fespo and its VFs: a VF number the parent's
// mailbox registers do not have is refused before any register is touched, and the VF's
// link check reads the PF's last word: a NACK, a word without CTS, CTS, and CTS after a
// posted wait ran out; its speed and duplex are the port's.
#include <gtest/gtest.h>

#include <array>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemra_vf.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmailbox.h"
#include "tests/unit/gemrix_vf_fixture.h"

namespace gemrix_vf_mailbox_edges_test {
namespace {

using namespace gemrixtest;

class GemrixVfMailboxEdgesTest : public GemrixVfHostTest {};

// VF numbers past the 16 mailboxes would shift past the cause register's bits and land on
// other registers (VF 16's memory is VF 0's control register): every PF-side operation
// refuses them with -15, and the dispatcher answers a time-out, with no register written.
TEST_F(GemrixVfMailboxEdgesTest, PfRefusesVfNumbersItHasNoMailboxFor)
{
    EnableVfs(2, FullInit);
    gemra_hw& pf = Hw(Handle);
    std::array<uint32_t, GEMRA_VFMAILBOX_SIZE> words{};
    for (const uint16_t vf : {GEMRA_PF_MAILBOXES, uint16_t{31}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(vf);
        const uint64_t writes = Counter("gemra.registers.write");
        EXPECT_EQ(gemra_write_mbx(&pf, words.data(), 1, vf), GEMRA_ERR_MBX);
        EXPECT_EQ(gemra_read_mbx(&pf, words.data(), 1, vf), GEMRA_ERR_MBX);
        EXPECT_EQ(gemra_check_for_msg(&pf, vf), GEMRA_ERR_MBX);
        EXPECT_EQ(gemra_check_for_ack(&pf, vf), GEMRA_ERR_MBX);
        EXPECT_EQ(gemra_check_for_rst(&pf, vf), GEMRA_ERR_MBX);
        KEL_MAILBOX_MESSAGE message{};
        message.VfIndex = vf;
        message.WordCount = 1;
        EXPECT_EQ(KelSendMailboxMessage(Handle, &message), KEL_STATUS_TIMEOUT);
        EXPECT_EQ(KelReceiveMailboxMessage(Handle, &message), KEL_STATUS_TIMEOUT);
        EXPECT_EQ(Counter("gemra.registers.write"), writes);
    }
}

// The VF's link check with link up reads one word of the mailbox: a NACK without CTS
// fails, a word without CTS leaves the check pending, CTS ends it unless a posted wait has
// run out (timeout 0), which fails it.
TEST_F(GemrixVfMailboxEdgesTest, LinkCheckFollowsThePfsLastWord)
{
    struct Case {
        const char* Name;
        uint32_t Word;
        uint32_t Timeout;
        int32_t Result;
        bool StillPending;  // get_link_status afterwards
    };
    constexpr Case cases[] = {
        {"nack", GEMRA_VT_MSGTYPE_NACK | GEMRA_VF_SET_MAC_ADDR, GEMRA_VF_MBX_INIT_TIMEOUT, GEMRA_ERR_MAC_INIT, true},
        {"no cts", GEMRA_VF_SET_MAC_ADDR, GEMRA_VF_MBX_INIT_TIMEOUT, GEMRA_SUCCESS, true},
        {"cts", GEMRA_VT_MSGTYPE_CTS | GEMRA_VF_SET_MAC_ADDR, GEMRA_VF_MBX_INIT_TIMEOUT, GEMRA_SUCCESS, false},
        {"cts after a wait ran out", GEMRA_VT_MSGTYPE_CTS | GEMRA_VF_SET_MAC_ADDR, 0, GEMRA_ERR_MAC_INIT, true},
    };
    EnableVfs(2, FullInit);
    gemra_hw& pf = Hw(Handle);
    KEL_ADAPTER_HANDLE vf = OpenVf(1);
    ASSERT_NE(vf, nullptr);
    gemra_hw& hw = Hw(vf);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint32_t word = c.Word;
        ASSERT_EQ(gemra_write_mbx(&pf, &word, 1, 1), GEMRA_SUCCESS);
        hw.mbx.timeout = c.Timeout;
        hw.mac.get_link_status = true;
        EXPECT_EQ(gemra_check_for_link(&hw), c.Result);
        EXPECT_EQ(hw.mac.get_link_status, c.StillPending);
    }
}

// A VF's speed and duplex are its port's: the status register's speed bits (1000, 100,
// else 10) and its duplex bit, against partners of each speed.
TEST_F(GemrixVfMailboxEdgesTest, LinkUpInfoIsThePortsStatus)
{
    for (const uint32_t partner : {1000u, 100u, 10u}) {
        SCOPED_TRACE(partner);
        BoardKnobs(FespoBus).PartnerSpeed = partner;
        EnableVfs(1, FullInit);
        KEL_ADAPTER_HANDLE vf = OpenVf(0);
        ASSERT_NE(vf, nullptr);
        uint16_t speed = 0;
        uint16_t duplex = 0;
        EXPECT_EQ(gemra_get_link_up_info_vf(&Hw(vf), &speed, &duplex), GEMRA_SUCCESS);
        EXPECT_EQ(speed, partner);
        EXPECT_EQ(duplex, 2);  // full
        Restart();
    }
}

}  // namespace
}  // namespace gemrix_vf_mailbox_edges_test
