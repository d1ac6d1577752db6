// Module 0's EEPROM words at the edges of what a caller hands in, on the simulated fespo,
// kavro and jesko: an image that ends before the size word, an alternate MAC area that is
// not there, the words jesko's image write keeps, and kavro's second port's addresses and
// the version texts of the later parts.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/gemrix_fixture.h"

namespace gemrix_eeprom_edges_test {
namespace {

using namespace gemrixtest;

constexpr uint8_t KavroBus = 0x1A;
constexpr uint8_t JeskoBus = 0x1C;
constexpr uint32_t NvmInit = GEMRIX_INIT_NVM;
using MAC = std::array<uint8_t, 6>;

class GemrixEepromEdgesTest : public GemrixHostTest {
protected:
    void Open(uint8_t Bus, uint8_t Function = 0, const std::function<void(sim::SimNicFaults&)>& Knobs = {})
    {
        StartBoard(Bus, Knobs);
        ASSERT_EQ(Initialize(Bus, Function, NvmInit), KEL_SUCCESS);
        ASSERT_EQ(KelGetEepromSize(Handle, &Size), KEL_SUCCESS);
    }
    uint16_t Word(uint32_t At)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, At, &value), KEL_SUCCESS) << "word 0x" << std::hex << At;
        return value;
    }
    std::vector<uint16_t> Words()
    {
        std::vector<uint16_t> words(Size);
        EXPECT_EQ(KelReadEepromBuffer16(Handle, 0, Size, words.data()), KEL_SUCCESS);
        return words;
    }
    uint32_t Size = 0;
};

// An image of 0x12 words holds no size word: the update takes the device's, and the word
// behind the image's end is neither read for it nor written.
TEST_F(GemrixEepromEdgesTest, AnImageEndingBeforeTheSizeWord)
{
    Open(FespoBus, 0, [](sim::SimNicFaults& F) { F.Eeprom = sim::SimEepromKind::Spi16; });
    const uint16_t device = Word(0x12);
    std::vector<uint16_t> image(0x13, 0);
    EXPECT_EQ(KelUpdateEepromSizeWord(Handle, image.data(), 0x12), KEL_SUCCESS);
    EXPECT_EQ(Word(0x12), device);
    EXPECT_EQ(image[0x12], 0);
}

// Word 0x37 (and 0x837 of the second bank) of 0x0000 or 0xFFFF names no alternate area:
// nothing is cleared, neither in an image nor in the device, and the port's own address
// words stay.
TEST_F(GemrixEepromEdgesTest, NoAlternateAreaClearsNothing)
{
    Open(KavroBus);
    const std::vector<uint16_t> own = {Word(0), Word(1), Word(2)};
    for (const uint16_t pointer : {uint16_t{0x0000}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(pointer);
        std::vector<uint16_t> image(0x1000, 0x1111);
        image[0x37] = pointer;
        image[0x837] = pointer;
        const std::vector<uint16_t> before = image;
        _KelGemrixClearAlternateMacInImage(Handle, image.data(), static_cast<uint32_t>(image.size()));
        EXPECT_EQ(image, before);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x37, pointer), KEL_SUCCESS);
        EXPECT_EQ(_KelGemrixClearAlternateMac(Handle), KEL_SUCCESS);
        EXPECT_EQ((std::vector<uint16_t>{Word(0), Word(1), Word(2)}), own);
    }
}

// jesko's image write leaves its own words (0x10, 0x40, 0x4A, 0x7F0, 0x7F1) and its port
// address as the device holds them, writes the others, and writes the alternate area the
// image names cleared.
TEST_F(GemrixEepromEdgesTest, JeskoImageWriteKeepsItsOwnWords)
{
    Open(JeskoBus);
    const std::vector<uint16_t> before = Words();
    std::vector<uint16_t> image = before;
    constexpr uint16_t Kept[] = {0x00, 0x01, 0x02, 0x10, 0x40, 0x4A, 0x7F0, 0x7F1};
    for (const uint16_t word : Kept) {
        image[word] ^= 0x0101;
    }
    image[0x30] = 0x1234;
    image[0x37] = 0x70;
    EXPECT_EQ(KelWriteEepromImage(Handle, image.data(), Size, 0, nullptr), KEL_SUCCESS);
    const std::vector<uint16_t> after = Words();
    for (const uint16_t word : Kept) {
        EXPECT_EQ(after[word], before[word]) << "word 0x" << std::hex << word;
    }
    EXPECT_EQ(after[0x30], 0x1234);
    for (uint32_t word = 0x70; word < 0x73; word++) {
        EXPECT_EQ(after[word], 0xFFFF) << "word 0x" << std::hex << word;
    }
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

// kavro's second port keeps its address at words 0x80-0x82 and its alternate entry three
// words into the area; kavro prints its version as v >> 12 and its low byte, jesko as
// v >> 12 and its low twelve bits.
TEST_F(GemrixEepromEdgesTest, KavroSecondPortAndLaterVersionTexts)
{
    Open(KavroBus, 1);
    EXPECT_EQ(KelGetPortNumber(Handle), 1u);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x37, 0x90), KEL_SUCCESS);
    const MAC address = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 0, address.data()), KEL_SUCCESS);
    for (const uint32_t first : {0x80u, 0x93u}) {
        EXPECT_EQ(Word(first), 0x1102) << first;
        EXPECT_EQ(Word(first + 1), 0x3322) << first;
        EXPECT_EQ(Word(first + 2), 0x5544) << first;
    }
    for (const uint32_t type : {0u, 6u}) {
        MAC back{};
        EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, type, back.data()), KEL_SUCCESS);
        EXPECT_EQ(back, address) << type;
    }
    MAC back{};
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 2, back.data()), KEL_STATUS_FEATURE_NOT_SUPPORTED);

    struct Case {
        uint8_t Bus;
        const char* Text;
    };
    for (const Case& c : {Case{KavroBus, "1.34"}, Case{JeskoBus, "1.234"}}) {
        SCOPED_TRACE(c.Text);
        Restart();
        Open(c.Bus);
        ASSERT_EQ(KelWriteEeprom16(Handle, 5, 0x1234), KEL_SUCCESS);
        char text[64] = {};
        EXPECT_EQ(KelGetNvmImageVersionString(Handle, text), KEL_SUCCESS);
        EXPECT_STREQ(text, c.Text);
    }
}

// dapro's locked size word goes through the firmware; when that cannot write it (here a
// part too small for the patch) the image write fails, though its other words are written.
TEST_F(GemrixEepromEdgesTest, ALockedSizeWordLeftUnwrittenFailsTheImageWrite)
{
    Open(FespoBus, 0, [](sim::SimNicFaults& F) { F.Eeprom = sim::SimEepromKind::Spi8; });
    EXPECT_FALSE(KelIsEepromSizeWordLocked(Handle)) << "only dapro's size word locks";
    EXPECT_FALSE(KelIsEepromSizeWordLocked(nullptr));
    const uint64_t own = Handle->MacType;
    Handle->MacType = KEL_GEMRIX_MAC_DAPRO;
    ASSERT_TRUE(KelIsEepromSizeWordLocked(Handle));
    std::vector<uint16_t> image = Words();
    image[0x30] = 0x1234;
    const uint16_t sizeWord = Word(0x12);
    EXPECT_EQ(KelWriteEepromImage(Handle, image.data(), Size, 1, nullptr), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(Word(0x30), 0x1234);
    EXPECT_EQ(Word(0x12), sizeWord);
    Handle->MacType = own;
}

}  // namespace
}  // namespace gemrix_eeprom_edges_test
