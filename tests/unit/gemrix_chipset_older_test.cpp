// Module 0's older chipset LAN on the simulated board of the mixed host (bus 0x22, MAC code
// 55): the chipset's flash controller mapped from BAR 1 with the LAN region's size, the
// NVM's words from the valid bank, and the commit that copies the shadow into the other
// bank a byte at a time; power lost at chosen flash writes leaves the old words or the
// new across a reboot, never neither.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_chipset_fixture.h"

namespace gemrix_chipset_older_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t OlderChipsetBus = 0x22;
constexpr uint32_t SignatureByte = ChipsetSignatureByte;
constexpr uint32_t TestWord = 0x30;
constexpr uint16_t TestValue = 0x1234;
// The flash writes of a byte-wide commit: the erase of the new bank, its 4096 bytes, the
// new bank's signature byte and the old bank's.
constexpr uint32_t CommitWrites = 1 + 4096 + 2;

class GemrixOlderChipsetTest : public GemrixChipsetTest {
protected:
    uint8_t Bus() const override { return OlderChipsetBus; }
};

// MAC code 55 maps the controller from BAR 1, whose register 0 is the LAN region of two
// 4 KB sectors: the flash size the module reports is the region's; the NVM comes up from
// bank 0 with a valid checksum and the flash reads go through the controller.
TEST_F(GemrixOlderChipsetTest, MapsItsControllerFromBarOne)
{
    EXPECT_EQ(KelGetMacType(Handle), 55u);
    uint32_t size = 0;
    EXPECT_EQ(KelGetFlashSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 2 * ChipsetBankBytes);
    void* window = nullptr;
    uint64_t physical = 0;
    ASSERT_EQ(KelGetFlashMapping(Handle, &window, &physical), KEL_SUCCESS);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(physical, Device(OlderChipsetBus).Bars[1]->Address);
    EXPECT_EQ(KelGetEepromSize(Handle, &size), KEL_SUCCESS);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Word(0), FlashWord(0));
    uint16_t word = 0;
    ASSERT_EQ(KelReadFlash16(Handle, 2, &word), KEL_SUCCESS);
    EXPECT_EQ(word, FlashWord(2));
    EXPECT_EQ(SignatureBits(0), 0x2);
    EXPECT_EQ(SignatureBits(1), 0x3);  // erased
}

// The checksum update writes the other bank byte by byte, then its signature byte, then
// clears the old bank's; another opening reads the committed word.
TEST_F(GemrixOlderChipsetTest, CommitWritesTheOtherBankByteByByte)
{
    ASSERT_EQ(KelWriteEeprom16(Handle, TestWord, TestValue), KEL_SUCCESS);
    const uint64_t writes = Counter("gemra.chipset_flash.writes");
    const uint64_t erases = Counter("gemra.chipset_flash.erases");
    ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("gemra.chipset_flash.writes") - writes, CommitWrites - 1);
    EXPECT_EQ(Counter("gemra.chipset_flash.erases") - erases, 1u);
    EXPECT_EQ(FlashWord(ChipsetBankBytes + TestWord * 2), TestValue);
    EXPECT_EQ(SignatureBits(1), 0x2);
    EXPECT_EQ(FlashWord(SignatureByte - 1) >> 8, 0);
    ASSERT_EQ(Initialize(OlderChipsetBus, 0, ChipsetInit), KEL_SUCCESS);
    EXPECT_EQ(Word(TestWord), TestValue);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

// Power is lost before flash write N + 1 of the byte-wide commit: the erase, the first
// bytes, the bytes of the signature word, the middle and the end of the bank and the two
// signature writes leave bank 0 valid; a commit that ends leaves the new words.
TEST_F(GemrixOlderChipsetTest, PowerLossDuringACommitLeavesOldOrNew)
{
    struct Case {
        uint32_t After;
        bool NewWords;
    };
    const std::vector<Case> cases = {{0, false},    {1, false},    {SignatureByte, false}, {SignatureByte + 1, false},
                                     {2049, false}, {4096, false}, {4097, false},         {4098, false},
                                     {CommitWrites, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("power lost after " + std::to_string(c.After) + " flash writes");
        if (&c != &cases.front()) {
            TearDown();
            SetUp();
        }
        CommitCutByPowerLoss(c.After, c.NewWords, TestWord, TestValue);
    }
}

}  // namespace
}  // namespace gemrix_chipset_older_test
