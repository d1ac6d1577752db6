// The module-7 back end's NVM word access and PFA walk on a fake adapter: record lookup
// bounded by the PFA's length, reading and changing a record's body, NVM pointers, the
// active flash bank and the capability test.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/unit/vorn_uvo_fake.h"
#include "vorn/vorn_hw_i.h"
#include "vorn/vorn_pfa.h"

namespace vorn_pfa_test {
namespace {

using namespace vorntest;

constexpr uint32_t Pfa = 0x100;

class VornPfaTest : public VornUvoTest {
protected:
    void SetUp() override
    {
        VornUvoTest::SetUp();
        Start();
    }
};

TEST_F(VornPfaTest, RecordsAreFoundInsideThePfaOnly)
{
    FakePfa({{0x0010, 1, 2, 3}, {VORN_TLV_TX_BALANCING, 0x0010}, {VORN_TLV_CAGE_POWER_OVERRIDE, 1, 2}});
    uint32_t pfa = 0;
    ASSERT_EQ(_VornGetPfaOffset(First(), &pfa), VORN_SUCCESS);
    EXPECT_EQ(pfa, Pfa);
    uint32_t offset = 0;
    ASSERT_EQ(_VornGetTlvOffset(First(), pfa, VORN_TLV_TX_BALANCING, &offset), VORN_SUCCESS);
    EXPECT_EQ(offset, Pfa + 6);
    EXPECT_EQ(_VornGetTlvOffset(First(), pfa, 0x0999, &offset), VORN_STATUS_TLV_NOT_FOUND);

    // The body as far as asked, and the record's own length.
    std::array<uint16_t, 2> body{};
    uint16_t length = 0;
    ASSERT_EQ(_VornReadTlv(First(), pfa, VORN_TLV_CAGE_POWER_OVERRIDE, body, &length), VORN_SUCCESS);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(body, (std::array<uint16_t, 2>{1, 2}));

    // A PFA that ends before a record hides it: a length of 1 holds nothing, and one that
    // stops inside the first record's body hides the records behind it.
    for (int pfaLength : {0, 1, 2, 6}) {
        FakePfa({{0x0010, 1, 2, 3}, {VORN_TLV_TX_BALANCING, 0x0010}}, pfaLength);
        EXPECT_EQ(_VornGetTlvOffset(First(), pfa, VORN_TLV_TX_BALANCING, &offset), VORN_STATUS_TLV_NOT_FOUND)
            << pfaLength;
    }
}

TEST_F(VornPfaTest, AnUnsetPfaPointerIsInconsistentNvm)
{
    FakePfa({{VORN_TLV_TX_BALANCING, 0x0010}});
    for (uint16_t unset : {0x0000, 0x7FFF, 0xFFFF}) {
        Fake.ShadowRam[VORN_SR_PFA_POINTER_WORD] = unset;
        uint32_t pfa = 0x1234;
        EXPECT_EQ(_VornGetPfaOffset(First(), &pfa), VORN_STATUS_NVM_INCONSISTENT) << unset;
        EXPECT_EQ(pfa, 0x1234u) << unset;
        // Its callers stop there rather than walk records from the pointer.
        EXPECT_EQ(VornGetTxbalancingData(First()), VORN_STATUS_NVM_INCONSISTENT) << unset;
    }
}

TEST_F(VornPfaTest, ARecordRunningPastThePfaIsInconsistent)
{
    // The last record claims five body words but the PFA ends after two of them.
    FakePfa({{VORN_TLV_TX_BALANCING, 0x0010, 0x0001}});
    Fake.ShadowRam[Pfa + 2] = 5;
    Fake.ShadowRam[Pfa + 5] = 0xBEEF;   // behind the PFA
    std::array<uint16_t, 1> word{};
    uint16_t length = 0;
    EXPECT_EQ(_VornReadTlv(First(), Pfa, VORN_TLV_TX_BALANCING, word, &length), VORN_STATUS_NVM_INCONSISTENT);
    const std::array<uint16_t, 1> change = {0};
    EXPECT_EQ(_VornModifyTlv(First(), Pfa, VORN_TLV_TX_BALANCING, change), VORN_STATUS_NVM_INCONSISTENT);

    // A sound record, but more words asked than the PFA holds.
    FakePfa({{VORN_TLV_TX_BALANCING, 0x0010}});
    std::array<uint16_t, 3> more{};
    EXPECT_EQ(_VornReadTlv(First(), Pfa, VORN_TLV_TX_BALANCING, more, &length), VORN_STATUS_NVM_INCONSISTENT);
    EXPECT_TRUE(Fake.ShadowRamWrites.empty());
}

TEST_F(VornPfaTest, ModifyingABodyKeepsTheRecordsLength)
{
    FakePfa({{VORN_TLV_CAGE_POWER_OVERRIDE, 0x0101, 0x0202, 0x0303}, {0x0020, 7}});
    const std::array<uint16_t, 1> first = {0x0110};
    ASSERT_EQ(_VornModifyTlv(First(), Pfa, VORN_TLV_CAGE_POWER_OVERRIDE, first), VORN_SUCCESS);
    EXPECT_EQ(Fake.ShadowRamWrites, (std::vector<std::pair<uint32_t, uint16_t>>{{Pfa + 3, 0x0110}}));
    uint16_t length = 0;
    std::array<uint16_t, 3> body{};
    ASSERT_EQ(_VornReadTlv(First(), Pfa, VORN_TLV_CAGE_POWER_OVERRIDE, body, &length), VORN_SUCCESS);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(body, (std::array<uint16_t, 3>{0x0110, 0x0202, 0x0303}));
    uint32_t offset = 0;
    EXPECT_EQ(_VornGetTlvOffset(First(), Pfa, 0x0020, &offset), VORN_SUCCESS) << "the next record is still found";

    // A record shorter than the data is left alone.
    FakePfa({{VORN_TLV_TX_BALANCING, 0x0010}});
    Fake.ShadowRamWrites.clear();
    const std::array<uint16_t, 2> two = {1, 2};
    EXPECT_EQ(_VornModifyTlv(First(), Pfa, VORN_TLV_TX_BALANCING, two), VORN_STATUS_TLV_TOO_SHORT);
    EXPECT_EQ(_VornModifyTlv(First(), Pfa, 0x0999, two), VORN_STATUS_TLV_NOT_FOUND);
    EXPECT_TRUE(Fake.ShadowRamWrites.empty());
}

TEST_F(VornPfaTest, WordAccessAnswersForMissingAdaptersAndLibraryFailures)
{
    VORN_DEVICE noAdapter{};
    uint16_t value = 0;
    std::array<uint16_t, 2> words{};
    EXPECT_EQ(_VornReadShadowram16(&noAdapter, 0, &value), VORN_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(_VornReadShadowram16(nullptr, 0, &value), VORN_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(_VornReadShadowramBuffer16(First(), 0, {}), VORN_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(_VornWriteShadowram16(&noAdapter, 0, 1), VORN_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(_VornUvoReadNvmBank16(&noAdapter, 0, &value), VORN_STATUS_INVALID_PARAMETER);

    Fake.Fail["read"] = FakeFailure;
    EXPECT_EQ(_VornReadShadowram16(First(), 0, &value), VORN_STATUS_ADAPTER_ACCESS);
    EXPECT_EQ(_VornReadShadowramBuffer16(First(), 0, words), VORN_STATUS_ADAPTER_ACCESS);
    uint32_t pfa = 0;
    EXPECT_EQ(_VornGetPfaOffset(First(), &pfa), VORN_STATUS_ADAPTER_ACCESS);
    Fake.Fail.clear();

    // Buffer writes go word by word and stop at the first failure (word 0x1000 is beyond
    // the fake's Shadow RAM).
    const std::array<uint16_t, 3> values = {7, 8, 9};
    EXPECT_EQ(_VornWriteShadowramBuffer16(First(), 0x0FFF, values), VORN_STATUS_ADAPTER_ACCESS);
    EXPECT_EQ(Fake.ShadowRamWrites, (std::vector<std::pair<uint32_t, uint16_t>>{{0x0FFF, 7}}));
}

TEST(VornNvmPointer, UnitsAndInvalidPointers)
{
    struct Case {
        uint32_t Word;
        VORN_STATUS Status;
        uint32_t Pointer;
    };
    for (const Case& item : {Case{0x8002, VORN_SUCCESS, 4096}, Case{0x0123, VORN_SUCCESS, 0x0123},
                             Case{0xFFFF, VORN_STATUS_INVALID_NVM_POINTER, 0xFFFF},
                             Case{0x7FFF, VORN_STATUS_INVALID_NVM_POINTER, 0x7FFF},
                             Case{0x0000, VORN_STATUS_INVALID_NVM_POINTER, 0},
                             Case{0x8000, VORN_STATUS_INVALID_NVM_POINTER, 0x8000}}) {
        uint32_t pointer = item.Word;
        EXPECT_EQ(_VornValidateNvmPointer(&pointer), item.Status) << std::hex << item.Word;
        EXPECT_EQ(pointer, item.Pointer) << std::hex << item.Word;
    }
}

TEST_F(VornPfaTest, BankWordsComeFromTheActiveBank)
{
    Fake.ShadowRam[VORN_SR_BANK_SIZE_WORD] = 0x100;
    Fake.Flash[26] = 0x1111;
    Fake.Flash[0x100000 + 26] = 0x2222;
    uint16_t value = 0;
    ASSERT_EQ(_VornUvoReadNvmBank16(First(), 13, &value), VORN_SUCCESS);
    EXPECT_EQ(value, 0x1111);
    Fake.ShadowRam[VORN_SR_CONTROL_WORD] = VORN_SR_SECOND_BANK_ACTIVE;
    ASSERT_EQ(_VornUvoReadNvmBank16(First(), 13, &value), VORN_SUCCESS);
    EXPECT_EQ(value, 0x2222);
    Fake.Fail["flash"] = FakeFailure;
    EXPECT_EQ(_VornUvoReadNvmBank16(First(), 13, &value), VORN_STATUS_ADAPTER_ACCESS);
}

TEST_F(VornPfaTest, TheFlashsValidBankSaysWhetherTheShadowRamIsStored)
{
    KEL_ADAPTER_HANDLE handle = _VornGetAdapterHandle(First());
    constexpr uint32_t SecondBank = 0x10000;
    constexpr uint32_t SumInBank = 2 * VORN_SR_CHECKSUM_WORD;
    Fake.ShadowRam[VORN_SR_CHECKSUM_WORD] = 0x1234;
    EXPECT_EQ(_VornUvoCheckShadowRamStored(handle), VORN_SUCCESS);
    Fake.Uncommitted = true;   // the copy holds a sum the flash does not
    EXPECT_EQ(_VornUvoCheckShadowRamStored(handle), VORN_STATUS_UNFINISHED_CHANGE);

    // The second bank valid and the first not: its word is the one that counts.
    Fake.Flash[0] = 0x0080;
    Fake.Flash[SecondBank] = 0x0040;
    Fake.Flash[SecondBank + SumInBank] = 0x1234;
    EXPECT_EQ(_VornUvoCheckShadowRamStored(handle), VORN_SUCCESS);
    Fake.Flash[SecondBank + SumInBank] = 0x4321;
    EXPECT_EQ(_VornUvoCheckShadowRamStored(handle), VORN_STATUS_UNFINISHED_CHANGE);

    // Both banks or neither marked valid: no bank keeps the copy.
    for (const uint16_t first : {uint16_t{0x0040}, uint16_t{0x00C0}}) {
        Fake.Flash[0] = first;
        Fake.Flash[SecondBank] = first;
        Fake.Flash[SumInBank] = 0x1234;
        Fake.Flash[SecondBank + SumInBank] = 0x1234;
        EXPECT_EQ(_VornUvoCheckShadowRamStored(handle), VORN_STATUS_UNFINISHED_CHANGE) << first;
    }
    Fake.Fail["flash"] = FakeFailure;
    EXPECT_EQ(_VornUvoCheckShadowRamStored(handle), VORN_STATUS_ADAPTER_ACCESS);
}

TEST_F(VornPfaTest, OnlyTheTransmitTopologyCapabilityIsKnown)
{
    EXPECT_TRUE(_VornIsCapabilitySet(First(), VORN_CAPABILITY_TX_SCHED_TOPO));
    EXPECT_FALSE(_VornIsCapabilitySet(First(), 134));
    Fake.TxTopology = false;
    EXPECT_FALSE(_VornIsCapabilitySet(First(), VORN_CAPABILITY_TX_SCHED_TOPO)) << "the module leaves the flag";
    Fake.TxTopology = true;
    Fake.Fail["topology"] = FakeFailure;
    EXPECT_FALSE(_VornIsCapabilitySet(First(), VORN_CAPABILITY_TX_SCHED_TOPO));
    VORN_DEVICE noAdapter{};
    EXPECT_FALSE(_VornIsCapabilitySet(&noAdapter, VORN_CAPABILITY_TX_SCHED_TOPO));
}

}  // namespace
}  // namespace vorn_pfa_test
