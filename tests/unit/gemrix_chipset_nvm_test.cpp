// Module 0's chipset-LAN NVM on the simulated board of the mixed host (bus 0x19): words
// from the valid bank of the chipset's flash, writes that stay in the shadow until the
// checksum update copies them into the other bank and flips the signatures, the range
// rules, a broken bank signature, and commits cut by a power loss at chosen flash writes,
// after which the board comes up across a reboot with the old or the new words, never
// neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_chipset_fixture.h"

namespace gemrix_chipset_nvm_test {
namespace {

using namespace gemrixtest;

constexpr uint32_t NvmInit = ChipsetInit;
constexpr uint32_t BankBytes = ChipsetBankBytes;
constexpr uint32_t SignatureByte = ChipsetSignatureByte;
constexpr uint32_t TestWord = 0x30;
constexpr uint16_t TestValue = 0x1234;
// The flash writes of a commit: the erase of the new bank, its 1024 dwords, the new
// bank's signature and the old bank's.
constexpr uint32_t CommitWrites = 1 + 1024 + 2;

class GemrixChipsetNvmTest : public GemrixChipsetTest {};

// The board comes up with its NVM in bank 0: MAC code 57, 2048 words, the station address
// and a valid checksum.
TEST_F(GemrixChipsetNvmTest, ComesUpWithTheValidBank)
{
    EXPECT_EQ(KelGetMacType(Handle), 57u);
    uint32_t size = 0;
    EXPECT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 2048u);
    const std::string& mac = Device(ChipsetBus).Mac;  // aa:bb:cc:dd:ee:ff
    const uint16_t first = static_cast<uint16_t>(std::stoul(mac.substr(0, 2), nullptr, 16) |
                                                 std::stoul(mac.substr(3, 2), nullptr, 16) << 8);
    EXPECT_EQ(Word(0), first);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(SignatureBits(0), 0x2);
    EXPECT_EQ(SignatureBits(1), 0x3);  // erased
}

// A write stays in the shadow (the flash is untouched and reads give it back); the checksum
// update writes the other bank, makes it valid and invalidates the old one; the next update
// goes back to bank 0. Another opening of the adapter reads the committed words.
TEST_F(GemrixChipsetNvmTest, CommitCopiesIntoTheOtherBankAndFlipsTheSignatures)
{
    const uint16_t old = FlashWord(TestWord * 2);
    ASSERT_EQ(KelWriteEeprom16(Handle, TestWord, TestValue), KEL_SUCCESS);
    EXPECT_EQ(FlashWord(TestWord * 2), old);
    EXPECT_EQ(Word(TestWord), TestValue);

    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(FlashWord(BankBytes + TestWord * 2), TestValue);
    EXPECT_EQ(SignatureBits(1), 0x2);
    EXPECT_EQ(FlashWord(SignatureByte - 1) >> 8, 0);  // bank 0's signature byte cleared
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);

    ASSERT_EQ(Initialize(ChipsetBus, 0, NvmInit), KEL_SUCCESS);
    EXPECT_EQ(Word(TestWord), TestValue);
    ASSERT_EQ(KelWriteEeprom16(Handle, TestWord + 1, 0x5678), KEL_SUCCESS);
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(SignatureBits(0), 0x2);
    EXPECT_EQ(FlashWord(BankBytes + SignatureByte - 1) >> 8, 0);
    EXPECT_EQ(FlashWord(TestWord * 2), TestValue);
    EXPECT_EQ(FlashWord((TestWord + 1) * 2), 0x5678);
}

// Words in the shadow are read without a flash cycle, pair by pair (the hardware layer's
// read; the module's slots read a word at a time); a read of three words from an odd word
// takes its last one from the upper half of the dword below it.
TEST_F(GemrixChipsetNvmTest, ReadsTakeShadowedPairsWithoutTheFlash)
{
    ASSERT_EQ(KelWriteEeprom16(Handle, 4, 0x1111), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 5, 0x2222), KEL_SUCCESS);
    gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
    // Each read finds the valid bank first: one read of bank 0's signature.
    const uint64_t reads = Counter("gemra.chipset_flash.reads");
    uint16_t pair[2] = {};
    ASSERT_EQ(gemra_read_nvm(&hw, 4, 2, pair), GEMRA_SUCCESS);
    EXPECT_EQ(Counter("gemra.chipset_flash.reads") - reads, 1u);
    EXPECT_EQ(pair[0], 0x1111);
    EXPECT_EQ(pair[1], 0x2222);

    uint16_t three[3] = {};
    ASSERT_EQ(gemra_read_nvm(&hw, 5, 3, three), GEMRA_SUCCESS);
    EXPECT_EQ(three[0], 0x2222);
    EXPECT_EQ(three[1], FlashWord(6 * 2));
    EXPECT_EQ(three[2], FlashWord(7 * 2));
}

// The last word takes a write; beyond it, or no words at all, nothing does (the dispatcher,
// and below it the hardware layer's own bounds).
TEST_F(GemrixChipsetNvmTest, RangeOfTheShadow)
{
    EXPECT_EQ(KelWriteEeprom16(Handle, 2047, 0x4242), KEL_SUCCESS);
    EXPECT_EQ(Word(2047), 0x4242);
    EXPECT_NE(KelWriteEeprom16(Handle, 2048, 0x4242), KEL_SUCCESS);
    gemra_hw& hw = _KelGemrixGetInterface(Handle)->Hardware;
    uint16_t word = 0x4343;
    EXPECT_EQ(gemra_write_nvm(&hw, 2048, 1, &word), GEMRA_ERR_NVM);
    EXPECT_EQ(gemra_write_nvm(&hw, 0, 0, &word), GEMRA_ERR_NVM);
    EXPECT_EQ(gemra_read_nvm(&hw, 2047, 2, &word), GEMRA_ERR_NVM);
}

// With bank 0's signature reading broken no bank is valid: reads fall back to bank 0, and
// the next commit makes bank 1 valid. Its checksum was made over the broken signature, so a
// second commit, from the valid bank once the signature is whole again, makes it hold.
TEST_F(GemrixChipsetNvmTest, BrokenSignatureFallsBackToBankZeroUntilACommit)
{
    const uint16_t before = Word(TestWord);
    Knobs().BankSignatureBroken = true;
    ASSERT_EQ(Initialize(ChipsetBus, 0, NvmInit), KEL_SUCCESS);
    EXPECT_EQ(Word(TestWord), before);
    ASSERT_EQ(KelWriteEeprom16(Handle, TestWord, TestValue), KEL_SUCCESS);
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(SignatureBits(1), 0x2);
    ASSERT_EQ(Initialize(ChipsetBus, 0, NvmInit), KEL_SUCCESS);
    EXPECT_EQ(Word(TestWord), TestValue);
    EXPECT_NE(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    Knobs().BankSignatureBroken = false;
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(SignatureBits(0), 0x2);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Word(TestWord), TestValue);
}

// Power is lost before flash write N + 1 of a commit. The commit fails (the erase after its
// tenth refusal, a dword after its retries) and leaves bank 0 valid; only the signature
// writes decide, and after the reboot the adapter comes up with the old words or the new,
// its checksum valid, and commits again.
TEST_F(GemrixChipsetNvmTest, PowerLossDuringACommitLeavesOldOrNew)
{
    struct Case {
        uint32_t After;
        bool NewWords;
    };
    // The erase, the first dwords and the one with the signature word, every 61st write
    // across the bank, the last dword and the two signature writes, and a commit that ends.
    std::vector<Case> cases = {{0, false}, {1, false}, {10, false}, {11, false}};
    for (uint32_t after = 12; after < 1024; after += 61) {
        cases.push_back({after, false});
    }
    for (uint32_t after : {1024u, 1025u, 1026u}) {
        cases.push_back({after, false});
    }
    cases.push_back({CommitWrites, true});
    for (const Case& c : cases) {
        SCOPED_TRACE("power lost after " + std::to_string(c.After) + " flash writes");
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        const uint64_t errors = Counter("gemra.chipset_flash.errors");
        CommitCutByPowerLoss(c.After, c.NewWords, TestWord, TestValue, [&] {
            if (c.After == 0) {
                EXPECT_EQ(Counter("gemra.chipset_flash.errors") - errors, 10u);  // the erase gave up
                EXPECT_EQ(SignatureBits(1), 0x3);
            }
        });
    }
}

}  // namespace
}  // namespace gemrix_chipset_nvm_test
