// The tolva mailbox layer on the PF side of the simulated pavil and pavek: message sizes,
// configuration failures that touch no register, the poll loop's checks and waits, the
// reset causes by generation and the memory clear.
#include <gtest/gtest.h>

#include <array>

#include "adapters/module3/tolva_mbx.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_mbx_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PavekBus = 0x20;

class TolvaMbxTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    }
    uint64_t Accesses() { return Counter("tolva.registers.read") + Counter("tolva.registers.write"); }
};

// A read asks for at most the mailbox's size; a write above it is refused untouched, as is
// any write while the mailbox is not usable.
TEST_F(TolvaMbxTest, SizesAndUnusableMailboxes)
{
    tolva_hw* hw = Hw();
    ASSERT_EQ(hw->mbx.size, 16);
    ASSERT_EQ(hw->mbx.timeout, 2000u);
    std::array<uint32_t, 20> words{};
    for (uint32_t word = 0; word < 16; word++) {
        SetDeviceRegister(PavilBus, 0x13000 + 64 * 3 + 4 * word, 0x100 + word);
    }
    words.fill(0xEEEEEEEE);
    EXPECT_EQ(tolva_read_mbx(hw, words.data(), 20, 3), TOLVA_SUCCESS);
    EXPECT_EQ(words[15], 0x10Fu);
    EXPECT_EQ(words[16], 0xEEEEEEEEu);  // cut to 16 words

    uint64_t before = Accesses();
    EXPECT_EQ(tolva_write_mbx(hw, words.data(), 20, 3), TOLVA_ERR_PARAM);
    EXPECT_EQ(Accesses(), before);
    hw->mbx.timeout = 0;
    EXPECT_EQ(tolva_write_mbx(hw, words.data(), 2, 3), TOLVA_ERR_CONFIG);
    EXPECT_EQ(tolva_poll_mbx(hw, words.data(), 2, 3), TOLVA_ERR_CONFIG);
    EXPECT_EQ(Accesses(), before);
    EXPECT_EQ(tolva_clear_mbx(hw, 64), TOLVA_ERR_PARAM);
}

// With no message waiting the poll makes `timeout` checks and one wait fewer.
TEST_F(TolvaMbxTest, PollChecksTimeoutTimesAndWaitsBetween)
{
    tolva_hw* hw = Hw();
    std::array<uint32_t, 1> word{};
    for (uint32_t timeout : {1u, 3u}) {
        SCOPED_TRACE(timeout);
        hw->mbx.timeout = timeout;
        hw->mbx.usec_delay = 1000;
        const uint64_t reads = Counter("tolva.registers.read");
        const uint64_t start = sim::HostClockNanoseconds(Session());
        EXPECT_EQ(tolva_poll_mbx(hw, word.data(), 1, 5), TOLVA_ERR_TIMEOUT);
        EXPECT_EQ(Counter("tolva.registers.read") - reads, timeout);  // one cause read per check
        const uint64_t waited = sim::HostClockNanoseconds(Session()) - start;
        EXPECT_GE(waited, (timeout - 1) * 1000000ull);
        EXPECT_LT(waited, (timeout - 1) * 1000000ull + 500000);
    }
}

// pavil reads its VF reset status registers and clears the cause register; a generation
// without a PF mailbox answers at once and keeps its mailbox unusable.
TEST_F(TolvaMbxTest, ResetCausesByGeneration)
{
    tolva_hw* hw = Hw();
    std::string error;
    ASSERT_TRUE(sim::VisitTolvaDevice(Session(), Device(PavilBus), [](sim::SimDeviceVisit& V) {
        V.Set(0x1C0, 1u << 8);
        V.Set(0x704, 1u << 8 | 1u << 9);
    }, &error));
    EXPECT_EQ(tolva_check_for_rst(hw, 40), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, 0x704), 1u << 9);  // VF 40's cause bit cleared, VF 41's kept
    EXPECT_EQ(hw->mbx.stats.rsts, 1u);
    SetDeviceRegister(PavilBus, 0x1C0, 0);
    EXPECT_EQ(tolva_check_for_rst(hw, 40), TOLVA_ERR_MBX);

    ASSERT_EQ(Initialize(PavekBus, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(Hw()->mbx.timeout, 0u);
    std::array<uint32_t, 1> word{};
    EXPECT_EQ(tolva_write_mbx(Hw(), word.data(), 1, 0), TOLVA_ERR_CONFIG);
}

}  // namespace
}  // namespace tolva_mbx_test
