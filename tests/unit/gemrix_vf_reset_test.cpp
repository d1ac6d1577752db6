// How a module-0 VF takes each answer its PF's agent can give to its reset: ACK with the
// address, NACK, no answer at all, or a PF reset that stays in progress. The VF's reset
// keeps its permanent address unless the answer is the ACK, its mailbox wait is left as
// the answer made it, and the adapter's start goes on whatever the reset gave.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "tests/unit/gemrix_vf_fixture.h"

namespace gemrix_vf_reset_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t StartFlags = 0x20000000;  // a start that initialises the hardware
constexpr std::array<uint8_t, 6> Marker = {0x02, 0xDE, 0xAD, 0xBE, 0xEF, 0x01};

class GemrixVfResetTest : public GemrixVfHostTest {};

struct ResetCase {
    sim::SimVfResetReply Reply;
    int32_t Result;         // of the hardware layer's VF reset
    bool TakesAddress;      // the reply's address becomes the permanent one
    uint32_t Timeout;       // the mailbox wait the reset leaves
    uint64_t StartMessages;  // messages the VF posts on a start that initialises it
};

TEST_F(GemrixVfResetTest, TakesEachResetReplyAsItComes)
{
    const ResetCase cases[] = {
        {sim::SimVfResetReply::Ack, GEMRA_SUCCESS, true, GEMRA_VF_MBX_INIT_TIMEOUT, 2},
        {sim::SimVfResetReply::Nack, GEMRA_ERR_MAC_INIT, false, GEMRA_VF_MBX_INIT_TIMEOUT, 2},
        // No answer: the read runs out, and no posted operation waits after it.
        {sim::SimVfResetReply::Silent, GEMRA_ERR_MBX, false, 0, 1},
        // The PF's reset never ends: the VF sends nothing.
        {sim::SimVfResetReply::ResetStuck, GEMRA_ERR_MAC_INIT, false, 0, 0},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(sim::SimVfResetReplyName(c.Reply));
        Restart();
        BoardKnobs(FespoBus).VfResetReply = c.Reply;
        EnableVfs(2);
        KEL_ADAPTER_HANDLE vf = OpenVf(1, StartFlags);
        ASSERT_NE(vf, nullptr);
        std::array<uint8_t, 6> address{};
        ASSERT_EQ(KelReadAdapterMacAddress(vf, address.data()), KEL_SUCCESS);

        gemra_hw& hw = Hw(vf);
        std::memcpy(hw.mac.perm_addr, Marker.data(), Marker.size());
        EXPECT_EQ(gemra_reset_hw(&hw), c.Result);
        EXPECT_EQ(std::memcmp(hw.mac.perm_addr, (c.TakesAddress ? address : Marker).data(), 6), 0);
        EXPECT_EQ(hw.mbx.timeout, c.Timeout);

        CloseVfs();
        vf = OpenVf(1, StartFlags);
        ASSERT_NE(vf, nullptr);
        const uint64_t sent = Counter("gemra.mailbox.vf_messages");
        EXPECT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
        EXPECT_EQ(vf->HardwareInitialized, 1);
        EXPECT_EQ(Counter("gemra.mailbox.vf_messages") - sent, c.StartMessages);
        CloseVfs();
        Release();
    }
}

// The agent's NACK to the reset still lets the VF's later messages through: the address
// message is answered, and the VF keeps the address its parent's entry gives.
TEST_F(GemrixVfResetTest, NackedResetLeavesTheMailboxUsable)
{
    BoardKnobs(FespoBus).VfResetReply = sim::SimVfResetReply::Nack;
    EnableVfs(2);
    KEL_ADAPTER_HANDLE vf = OpenVf(0, StartFlags);
    ASSERT_NE(vf, nullptr);
    const uint64_t answered = Counter("gemra.mailbox.answered");
    ASSERT_EQ(KelStartAdapter(vf), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.mailbox.answered") - answered, 2u);
    EXPECT_EQ(LastRequestWord(0, 0) & 0xFFFF, 2u);  // the address message came after the reset
    std::array<uint8_t, 6> address{};
    ASSERT_EQ(KelReadAdapterMacAddress(vf, address.data()), KEL_SUCCESS);
    EXPECT_EQ(std::memcmp(Hw(vf).mac.perm_addr, address.data(), 6), 0);
}

}  // namespace
}  // namespace gemrix_vf_reset_test
