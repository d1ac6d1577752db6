// The `qorv` layer's alternate-RAM procedures, LLDP agent and DCB commands on the simulated
// adapter: the partitions' outer-VLAN priority words and their core reset, a PF's bandwidth
// words, the indirect forms' large mark, and the commands the firmware's flags decide.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapters/module5/qorv_commands.h"
#include "adapters/module5/qorv_dcb.h"
#include "tests/unit/qorv_txrx_fixture.h"

namespace qorv_altram_test {
namespace {

// The tests bring the simulated adapter up through the fixture, then call the layer's functions
// directly on that adapter's own hardware record. They judge each call by its status and by what
// it left behind: words read back from alternate RAM, counters, log lines and the descriptors kept
// in Log. Registers, flags and RAM words carry over from step to step inside a test, so the order
// of the calls matters.
constexpr uint32_t Flex10Pfs = 0x1C0AB4;
constexpr uint32_t Flex10Mode = 0xBE4C0;

class QorvAltRamTest : public qorvtest::QorvTxRxTest {
protected:
    qorv_hw& Hw() { return Context().hw; }
    // A failed read is recorded as a test failure here and the caller still gets a value, so a
    // check for 0 cannot pass silently on an error.
    uint32_t Word(uint32_t Address)
    {
        uint32_t value = 0;
        EXPECT_EQ(qorv_aq_alternate_read(&Hw(), Address, &value, 0, nullptr), QORV_STATUS_SUCCESS) << Address;
        return value;
    }
    qorvtest::CommandLog Log;
};

TEST_F(QorvAltRamTest, PartitionSetUpByPfModeAndFlex10)
{
    Bring({}, false);
    Hw().pf_id = 1;
    // The count is taken after bring-up, so equality below proves that the call itself returned
    // before touching a register.
    const uint64_t reads = Counter("qorv.registers.read");
    EXPECT_EQ(qorv_init_mfp_altram(&Hw(), 1), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Counter("qorv.registers.read"), reads) << "PF 1 reads nothing";
    Hw().pf_id = 0;
    EXPECT_EQ(qorv_init_mfp_altram(&Hw(), 2), QORV_STATUS_WRONG_CONFIGURATION);
    SetDeviceRegister(Flex10Pfs, 3);
    EXPECT_EQ(qorv_init_mfp_altram(&Hw(), 1), QORV_STATUS_SUCCESS);
    // This call succeeds without writing, which the still empty word shows; a success status alone
    // does not mean that the partitions were set up.
    EXPECT_EQ(Word(141), 0u) << "Flex10 off writes nothing";

    SetDeviceRegister(Flex10Mode, 0x2);
    ASSERT_EQ(qorv_init_mfp_altram(&Hw(), 1), QORV_STATUS_SUCCESS);
    // Each PF has a block of 64 words, and the priority word is number 13 in it: PF 2's is 2 * 64
    // + 13 = 141. Its value is bit 31 plus the PF number plus 1, so PF 2 holds 0x80000003.
    EXPECT_EQ(Word(13), 0x80000001u);
    EXPECT_EQ(Word(12), 0x80000000u);
    EXPECT_EQ(Word(141), 0x80000003u) << "PF 2's priority word";
    EXPECT_EQ(Word(140), 0x80000000u);
    // 3 * 64 + 13 = 205 would belong to PF 3, beyond the count of 3 set in the Flex10Pfs register.
    EXPECT_EQ(Word(205), 0u) << "three PFs only";
    // The counter covers the whole test, so 1 also shows that the three earlier calls caused no
    // core reset.
    EXPECT_EQ(Counter("qorv.firmware.core_resets"), 1u);
}

// A core reset that never ends gives -37, and the admin queue still answers afterwards.
TEST_F(QorvAltRamTest, ACoreResetTimeOutResumesTheAdminQueue)
{
    Bring({}, false);
    SetDeviceRegister(Flex10Pfs, 1);
    SetDeviceRegister(Flex10Mode, 0x2);
    Board().CoreResetStuck = true;
    const uint64_t before = Session().Host.VirtualNanoseconds;
    EXPECT_EQ(qorv_init_mfp_altram(&Hw(), 1), QORV_STATUS_TIMEOUT);
    // The bound is 1000 + 5100 = 6100 ms of virtual time, scaled to nanoseconds; the test does not
    // wait that long in real time.
    EXPECT_GE(Session().Host.VirtualNanoseconds - before, (1000u + 102u * 50u) * 1000000ull);
    EXPECT_EQ(Word(13), 0x80000001u) << "the admin queue answers";
}

TEST_F(QorvAltRamTest, BandwidthWordsOfThePfWithTheirValidBits)
{
    Bring({}, false);
    ASSERT_EQ(qorv_aq_alternate_write(&Hw(), 14, 0x80000064, 15, 0x3E8), QORV_STATUS_SUCCESS);
    uint32_t maximum = 0, minimum = 0;
    // Both flags start as the opposite of what is expected, so a call that left them alone would
    // fail the test.
    bool minValid = false, maxValid = true;
    ASSERT_EQ(qorv_read_bw_from_alt_ram(&Hw(), &maximum, &minimum, &minValid, &maxValid), QORV_STATUS_SUCCESS);
    EXPECT_EQ(maximum, 0x3E8u);
    // The valid bit is not stripped: bit 31 of word 14 sets minValid and also stays in the
    // returned value. A caller must mask it to get 0x64.
    EXPECT_EQ(minimum, 0x80000064u);
    EXPECT_TRUE(minValid);
    EXPECT_FALSE(maxValid);
}

TEST_F(QorvAltRamTest, IndirectRunsAboveOneHundredTwentyEightWordsCarryTheLargeMark)
{
    Bring({}, false);
    // The two lengths sit on either side of the limit: 128 words go without the mark, 129 with it.
    for (const uint32_t words : {128u, 129u}) {
        std::vector<uint32_t> values(words);
        for (uint32_t i = 0; i < words; i++) {
            // Every word differs, so a shifted, repeated or dropped word shows up in the
            // comparison.
            values[i] = 0x1000 + i;
        }
        Log.Commands.clear();
        ASSERT_EQ(qorv_aq_alternate_write_indirect(&Hw(), 64, words, values.data()), QORV_STATUS_SUCCESS);
        ASSERT_EQ(Log.Sent(0x0901).size(), 1u);
        // The flags are the first 16 bits of the descriptor, and 0x0200 is the large mark within
        // them.
        EXPECT_EQ(Log.Sent(0x0901)[0].U16(0) & 0x0200, words > 128 ? 0x0200 : 0) << words;
        std::vector<uint32_t> back(words);
        ASSERT_EQ(qorv_aq_alternate_read_indirect(&Hw(), 64, words, back.data()), QORV_STATUS_SUCCESS);
        EXPECT_EQ(back, values);
    }
    bool reset = false;
    ASSERT_EQ(qorv_aq_alternate_write_done(&Hw(), 0, &reset), QORV_STATUS_SUCCESS);
    EXPECT_TRUE(reset) << "words changed since the last write done";
    ASSERT_EQ(qorv_aq_alternate_clear(&Hw()), QORV_STATUS_SUCCESS);
    // Word 64 held 0x1000 from the runs above, so 0 can only come from the clear.
    EXPECT_EQ(Word(64), 0u);
}

TEST_F(QorvAltRamTest, LldpAndDcbCommandsByTheFirmwaresFlags)
{
    Bring({}, false);
    // Both flags are cleared by hand so that the refusals are tested first, whatever bring-up
    // detected.
    Hw().flags &= ~(QORV_HW_FLAG_LLDP_PERSISTENT | QORV_HW_FLAG_LLDP_STOPPABLE);
    ASSERT_EQ(qorv_aq_stop_lldp(&Hw(), true, true), QORV_STATUS_SUCCESS);
    // The persistent request is dropped rather than refused: the stop still goes out with 0x01,
    // whereas the persistent start below carries 0x03.
    EXPECT_EQ(Log.Sent(0x0A05).back().Descriptor[16], 0x01) << "no persistent bit";
    EXPECT_TRUE(Logged("Persistent Stop LLDP not supported by current FW version."));
    uint8_t setting = 0xFF;
    EXPECT_EQ(qorv_aq_restore_lldp(&Hw(), &setting, true), QORV_STATUS_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(qorv_aq_set_dcb_parameters(&Hw(), true), QORV_STATUS_DEVICE_NOT_SUPPORTED);
    // The two refusals come from the flags alone, before a command reaches the firmware.
    EXPECT_TRUE(Log.Sent(0x0A0A).empty());
    EXPECT_TRUE(Log.Sent(0x0303).empty());

    Hw().flags |= QORV_HW_FLAG_LLDP_PERSISTENT | QORV_HW_FLAG_LLDP_STOPPABLE;
    ASSERT_EQ(qorv_aq_start_lldp(&Hw(), true), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Log.Sent(0x0A06).back().Descriptor[16], 0x03);
    ASSERT_EQ(qorv_aq_restore_lldp(&Hw(), &setting, true), QORV_STATUS_SUCCESS);
    EXPECT_EQ(setting, 1u);
    ASSERT_EQ(qorv_aq_set_dcb_parameters(&Hw(), true), QORV_STATUS_SUCCESS);
    EXPECT_EQ(Log.Sent(0x0303).back().U16(16), 0x0101u);

    std::vector<uint8_t> tlv(14, 0x5A);
    uint16_t length = 0;
    ASSERT_EQ(qorv_aq_add_lldp_tlv(&Hw(), 0, tlv.data(), 10, 10, &length), QORV_STATUS_SUCCESS);
    EXPECT_EQ(length, 10u);
    // The 10 bytes added above are replaced by 14, so the reported length is 14 and no longer 10.
    ASSERT_EQ(qorv_aq_update_lldp_tlv(&Hw(), 0, tlv.data(), 14, 1, 10, 14, &length), QORV_STATUS_SUCCESS);
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(qorv_aq_update_lldp_tlv(&Hw(), 0, tlv.data(), 14, 0, 10, 14, &length), QORV_STATUS_INVALID_PARAMETER)
        << "position 0";
    std::vector<uint8_t> mib(64);
    // The remote length starts at 1 so that the 0 expected below must have been written by the
    // call.
    uint16_t local = 0, remote = 1;
    ASSERT_EQ(qorv_aq_get_lldp_mib(&Hw(), 0, 0, mib.data(), 64, &local, &remote), QORV_STATUS_SUCCESS);
    EXPECT_EQ(local, 14u);
    EXPECT_EQ(remote, 0u);
    ASSERT_EQ(qorv_aq_delete_lldp_tlv(&Hw(), 0, tlv.data(), 14, 14, &length), QORV_STATUS_SUCCESS);
    EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace qorv_altram_test
