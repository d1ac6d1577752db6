// The EEPROM of an opened pavil through the public dispatchers and the `tolva` layer's
// image functions: size, words and buffers with their range checks, the checksum agreeing
// with the simulated device's rule, the size word, the ETrack ID and the version text,
// the part number in both formats and as raw words, and the protected-block merge into
// an image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "adapters/module3/tolva_api.h"
#include "adapters/module3/tolva_common.h"
#include "kel/src/kelmisc.h"
#include "kel/src/kelnvm.h"
#include "tests/unit/qorv_channel_log.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_eeprom_test {
namespace {

using namespace tolvatest;

constexpr uint32_t EepromInit = 0x20000000;

class TolvaEepromTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(PavilBus, 0, EepromInit), KEL_SUCCESS);
        ASSERT_EQ(KelGetEepromSize(Handle, &Words), KEL_SUCCESS);
    }
    // The device's EEPROM as the simulator holds it.
    std::vector<uint16_t> DeviceEeprom()
    {
        std::vector<uint16_t> words;
        std::string error;
        EXPECT_TRUE(sim::ReadTolvaEeprom(Session(), Device(PavilBus), &words, &error)) << error;
        return words;
    }
    // The device's own rule: words 0x00-0x3F and every pointed-to section sum to 0xBABA.
    static uint16_t DeviceSum(const std::vector<uint16_t>& Image)
    {
        uint16_t sum = 0;
        for (uint16_t word = 0; word <= 0x3F; word++) {
            sum = static_cast<uint16_t>(sum + Image[word]);
        }
        for (uint16_t pointer = 0x03; pointer <= 0x0E; pointer++) {
            const uint16_t at = Image[pointer];
            if (at == 0 || at == 0xFFFF || Image[at] == 0xFFFF) {
                continue;
            }
            for (uint32_t word = at + 1u; word <= at + uint32_t{Image[at]}; word++) {
                sum = static_cast<uint16_t>(sum + Image[word]);
            }
        }
        return sum;
    }
    uint16_t Word(uint32_t Offset)
    {
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, Offset, &value), KEL_SUCCESS) << Offset;
        return value;
    }
    uint32_t Words = 0;
};

TEST_F(TolvaEepromTest, SizeWordsAndRanges)
{
    EXPECT_EQ(Words, 0x2000u);
    struct Case {
        const char* Name;
        uint32_t Word;
        uint32_t Count;
        KEL_STATUS Read, Write;
    };
    const Case cases[] = {
        {"the first word", 0, 1, KEL_SUCCESS, KEL_SUCCESS},
        {"the last word", 0x1FFF, 1, KEL_SUCCESS, KEL_SUCCESS},
        {"past the end", 0x2000, 1, 0xC86A200A, 0xC86A200A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        uint16_t value = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, c.Word, &value), c.Read);
        EXPECT_EQ(KelWriteEeprom16(Handle, c.Word, value), c.Write);
    }
    // Buffers: the whole range must lie inside the EEPROM.
    std::array<uint16_t, 4> buffer{};
    EXPECT_EQ(KelReadEepromBuffer16(Handle, 0x1FFD, 4, buffer.data()), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelReadEepromBuffer16(Handle, 0x80, 4, buffer.data()), KEL_SUCCESS);
    EXPECT_EQ(buffer[1], 0x4B02);  // the station address, low byte first
    const std::array<uint16_t, 3> written = {0x1111, 0x2222, 0x3333};
    EXPECT_EQ(KelWriteEepromBuffer16(Handle, 0x1000, 3, written.data()), KEL_SUCCESS);
    const std::vector<uint16_t> device = DeviceEeprom();
    EXPECT_EQ(device[0x1000], 0x1111);
    EXPECT_EQ(device[0x1002], 0x3333);
}

// A word changed inside a checksummed section breaks the sum; the update mends it the
// way the device counts it.
TEST_F(TolvaEepromTest, ChecksumAgreesWithTheDevice)
{
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    uint16_t checksum = 0;
    EXPECT_EQ(KelCalculateEepromChecksum(Handle, &checksum), KEL_SUCCESS);
    EXPECT_EQ(checksum, DeviceEeprom()[0x3F]);

    ASSERT_EQ(KelWriteEeprom16(Handle, 0x84, 0x1234), KEL_SUCCESS);  // inside port 0's section
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), 0xC86A2029u);
    EXPECT_EQ(KelCalculateEepromChecksum(Handle, &checksum), 0xC86A200Bu);
    EXPECT_NE(DeviceSum(DeviceEeprom()), 0xBABA);
    EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceSum(DeviceEeprom()), 0xBABA);
    // Words outside every section count for nothing.
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x1800, 0x5555), KEL_SUCCESS);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
}

TEST_F(TolvaEepromTest, ChecksumSkipsUnsetPointersAndLengths)
{
    tolva_hw* hw = Hw();
    // Every pointer unset and words 0x00-0x3E summing to 0xBABA: the checksum is 0.
    for (uint16_t word = 0; word < 0x3F; word++) {
        ASSERT_EQ(tolva_write_eeprom(hw, word, word >= 0x03 && word <= 0x0E ? 0xFFFF : 0), TOLVA_SUCCESS);
    }
    const uint16_t rest = static_cast<uint16_t>(0xBABA - 12 * 0xFFFF);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x20, rest), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_calc_eeprom_checksum_generic(hw), 0);
    // A pointer of 0, and a section whose length word is 0xFFFF, add nothing either.
    ASSERT_EQ(tolva_write_eeprom(hw, 0x03, 0), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x04, 0x200), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x200, 0xFFFF), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_calc_eeprom_checksum_generic(hw), static_cast<uint16_t>(0xFFFF + 0xFFFF - 0x200));
}

// Every module-3 part keeps CRC-8 manageability areas; a bad handle answers 0.
TEST_F(TolvaEepromTest, ManageabilityCrcTypeIsTwo)
{
    EXPECT_EQ(KelGetManageabilityCrcType(Handle), 2u);
    ASSERT_EQ(Initialize(PemraBus, 0, EepromInit), KEL_SUCCESS);
    EXPECT_EQ(KelGetManageabilityCrcType(Handle), 2u);
    EXPECT_EQ(KelGetManageabilityCrcType(nullptr), 0u);
}

TEST_F(TolvaEepromTest, SizeWordFollowsTheWordCount)
{
    uint16_t word = 0;
    EXPECT_EQ(KelCalculateEepromSizeWord(Handle, &word), KEL_SUCCESS);
    EXPECT_EQ(word, (Word(0) & 0xF0FF) | 0x0700);  // 8 K words: field 13 - 6
    EXPECT_EQ(KelVerifyEepromSizeWord(Handle), Word(0) == word ? KEL_SUCCESS : 0xC86A201Bu);
    EXPECT_EQ(KelUpdateEepromSizeWord(Handle, nullptr, 0), KEL_SUCCESS);
    EXPECT_EQ(DeviceEeprom()[0], word);
    EXPECT_EQ(KelVerifyEepromSizeWord(Handle), KEL_SUCCESS);
    // Into an image: only its word 0 changes.
    std::vector<uint16_t> image(0x40, 0);
    image[0] = 0xF3A5;
    EXPECT_EQ(KelUpdateEepromSizeWord(Handle, image.data(), static_cast<uint32_t>(image.size())), KEL_SUCCESS);
    EXPECT_EQ(image[0], 0xF7A5);
}

// Word 46 with bit 15 set swaps the halves; unreadable words give all ones and success.
TEST_F(TolvaEepromTest, ETrackIdAndVersionText)
{
    struct Case {
        uint32_t Written;
        uint32_t Read;
    };
    const Case cases[] = {{0x12345678, 0x56781234}, {0x80001234, 0x80001234}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Written);
        ASSERT_EQ(KelWriteETrackId(Handle, c.Written), KEL_SUCCESS);
        EXPECT_EQ(Word(45), c.Written & 0xFFFF);
        EXPECT_EQ(Word(46), c.Written >> 16);
        uint32_t id = 0;
        EXPECT_EQ(KelReadETrackId(Handle, &id), KEL_SUCCESS);
        EXPECT_EQ(id, c.Read);
    }
    ASSERT_EQ(KelWriteEeprom16(Handle, 41, 0x0A0B), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 42, 0x00C1), KEL_SUCCESS);
    char text[64] = {};
    EXPECT_EQ(KelGetEepromVersionString(Handle, text), KEL_SUCCESS);
    EXPECT_STREQ(text, "0A0B.00C1");

    Knobs(PavilBus).RegistersAllOnes = true;
    uint32_t id = 0;
    EXPECT_EQ(KelReadETrackId(Handle, &id), KEL_SUCCESS);
    EXPECT_EQ(id, 0xFFFFFFFFu);
}

TEST_F(TolvaEepromTest, PartNumberInBothFormats)
{
    tolva_hw* hw = Hw();
    struct Case {
        const char* Name;
        uint16_t First, Second;
        uint32_t Size;
        int32_t Status;
        const char* Text;
    };
    const Case cases[] = {
        {"old format", 0x1234, 0x5678, 11, TOLVA_SUCCESS, "123456-078"},
        {"old format, one byte short", 0x1234, 0x5678, 10, TOLVA_ERR_NO_SPACE, nullptr},
        {"a string block of one word", 0xFAFA, 0x0100, 11, TOLVA_SUCCESS, ""},
        {"a string block of three words", 0xFAFA, 0x0110, 11, TOLVA_SUCCESS, "ABCD"},
        {"a block too big for the buffer", 0xFAFA, 0x0110, 4, TOLVA_ERR_NO_SPACE, nullptr},
        {"a block of unset length", 0xFAFA, 0x0120, 11, TOLVA_ERR_PBA_SECTION, nullptr},
    };
    ASSERT_EQ(tolva_write_eeprom(hw, 0x100, 1), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x110, 3), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x111, 0x4142), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x112, 0x4344), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom(hw, 0x120, 0xFFFF), TOLVA_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(tolva_write_eeprom(hw, 0x15, c.First), TOLVA_SUCCESS);
        ASSERT_EQ(tolva_write_eeprom(hw, 0x16, c.Second), TOLVA_SUCCESS);
        std::array<uint8_t, 16> text{};
        text.fill(0xEE);
        EXPECT_EQ(tolva_read_pba_string(hw, text.data(), c.Size), c.Status);
        if (c.Text != nullptr) {
            EXPECT_STREQ(reinterpret_cast<const char*>(text.data()), c.Text);
        }
    }
    EXPECT_EQ(tolva_read_pba_string(hw, nullptr, 11), TOLVA_ERR_INVALID_ARGUMENT);
}

// The part number as raw words on the device: the block form is read whole into a record
// big enough for it and written back at another place; the old format has no block.
TEST_F(TolvaEepromTest, PartNumberRawWordsOnTheDevice)
{
    tolva_hw* hw = Hw();
    const uint16_t stored[] = {0xFAFA, 0x0110};
    const uint16_t block[] = {3, 0x4142, 0x4344};
    ASSERT_EQ(tolva_write_eeprom_buffer(hw, 0x15, 2, const_cast<uint16_t*>(stored)), TOLVA_SUCCESS);
    ASSERT_EQ(tolva_write_eeprom_buffer(hw, 0x110, 3, const_cast<uint16_t*>(block)), TOLVA_SUCCESS);
    uint16_t length = 0;
    EXPECT_EQ(tolva_get_pba_block_size(hw, nullptr, 0, &length), TOLVA_SUCCESS);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(tolva_get_pba_block_size(hw, nullptr, 0, nullptr), TOLVA_SUCCESS);
    std::array<uint16_t, 4> words{};
    tolva_pba_info pba{{0, 0}, words.data()};
    EXPECT_EQ(tolva_read_pba_raw(hw, nullptr, 0, 2, &pba), TOLVA_ERR_PARAM);  // no room for the block
    ASSERT_EQ(tolva_read_pba_raw(hw, nullptr, 0, 4, &pba), TOLVA_SUCCESS);
    EXPECT_EQ(pba.word[0], 0xFAFA);
    EXPECT_EQ(pba.word[1], 0x0110);
    EXPECT_TRUE(std::equal(block, block + 3, words.begin()));
    tolva_pba_info unbuffered{{0, 0}, nullptr};
    EXPECT_EQ(tolva_read_pba_raw(hw, nullptr, 0, 4, &unbuffered), TOLVA_ERR_PARAM);
    EXPECT_EQ(tolva_read_pba_raw(hw, nullptr, 0, 4, nullptr), TOLVA_ERR_PARAM);

    uint16_t moved[] = {2, 0x5A5A};
    tolva_pba_info written{{0xFAFA, 0x0180}, moved};
    ASSERT_EQ(tolva_write_pba_raw(hw, nullptr, 0, &written), TOLVA_SUCCESS);
    const std::vector<uint16_t> device = DeviceEeprom();
    EXPECT_EQ(device[0x15], 0xFAFA);
    EXPECT_EQ(device[0x16], 0x0180);
    EXPECT_EQ(device[0x180], 2);
    EXPECT_EQ(device[0x181], 0x5A5A);

    // The old format: the two words alone, the caller's block untouched.
    tolva_pba_info old{{0x1234, 0x5678}, nullptr};
    ASSERT_EQ(tolva_write_pba_raw(hw, nullptr, 0, &old), TOLVA_SUCCESS);
    EXPECT_EQ(tolva_get_pba_block_size(hw, nullptr, 0, &length), TOLVA_SUCCESS);
    EXPECT_EQ(length, 0u);
    words.fill(0xEEEE);
    pba = {{0, 0}, words.data()};
    ASSERT_EQ(tolva_read_pba_raw(hw, nullptr, 0, 4, &pba), TOLVA_SUCCESS);
    EXPECT_EQ(pba.word[0], 0x1234);
    EXPECT_EQ(pba.word[1], 0x5678);
    EXPECT_EQ(words[0], 0xEEEE);
}

// The part number as raw words in an image: an image must reach the two words, a block
// must lie inside it and have a length; a refused record leaves the image as it was.
TEST_F(TolvaEepromTest, PartNumberRawWordsInAnImage)
{
    tolva_hw* hw = Hw();
    struct Case {
        const char* Name;
        uint32_t Size;
        uint16_t Pointer, Length;
        int32_t Status;  // of the size, the read and the write back
    };
    const Case cases[] = {
        {"a block inside the image", 0x40, 0x30, 4, TOLVA_SUCCESS},
        {"a block ending at the image's end", 0x40, 0x3C, 4, TOLVA_SUCCESS},
        {"an image short of the part-number words", 22, 0x30, 4, TOLVA_ERR_PARAM},
        {"a block of unset length", 0x40, 0x30, 0xFFFF, TOLVA_ERR_PBA_SECTION},
        {"a block of no length", 0x40, 0x30, 0, TOLVA_ERR_PBA_SECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint16_t> image(0x40, 0x1111);
        image[0x15] = 0xFAFA;
        image[0x16] = c.Pointer;
        image[c.Pointer] = c.Length;
        uint16_t length = 0;
        EXPECT_EQ(tolva_get_pba_block_size(hw, image.data(), c.Size, &length), c.Status);
        std::array<uint16_t, 8> words{};
        tolva_pba_info pba{{0, 0}, words.data()};
        EXPECT_EQ(tolva_read_pba_raw(hw, image.data(), c.Size, 8, &pba), c.Status);
        std::vector<uint16_t> copy(0x40, 0x2222);
        pba.word[0] = 0xFAFA;
        pba.word[1] = c.Pointer;
        words[0] = c.Length;
        EXPECT_EQ(tolva_write_pba_raw(hw, copy.data(), c.Size, &pba), c.Status);
        if (c.Status == TOLVA_SUCCESS) {
            EXPECT_EQ(length, c.Length);
            EXPECT_TRUE(std::equal(image.begin() + c.Pointer, image.begin() + c.Pointer + c.Length, words.begin()));
            EXPECT_TRUE(std::equal(image.begin() + c.Pointer, image.begin() + c.Pointer + c.Length,
                                   copy.begin() + c.Pointer));
            EXPECT_EQ(copy[0x15], 0xFAFA);
            EXPECT_EQ(copy[0x16], c.Pointer);
        } else {
            EXPECT_EQ(copy, std::vector<uint16_t>(0x40, 0x2222));
        }
    }
    // A pointer past the image, and a block that runs past its end.
    std::vector<uint16_t> image(0x40, 0);
    image[0x15] = 0xFAFA;
    image[0x16] = 0x40;
    EXPECT_EQ(tolva_get_pba_block_size(hw, image.data(), 0x40, nullptr), TOLVA_ERR_PARAM);
    image[0x16] = 0x3D;
    image[0x3D] = 4;
    std::array<uint16_t, 8> words{};
    tolva_pba_info pba{{0, 0}, words.data()};
    EXPECT_EQ(tolva_read_pba_raw(hw, image.data(), 0x40, 8, &pba), TOLVA_ERR_PARAM);
    words[0] = 4;
    EXPECT_EQ(tolva_write_pba_raw(hw, image.data(), 0x40, &pba), TOLVA_ERR_PARAM);
    EXPECT_EQ(image[0x3D], 4);
}

// A protected block merged into an image keeps the image's bits outside the mask, not
// the device's, and an image too short for the block is refused.
TEST_F(TolvaEepromTest, ProtectedBlockMergesIntoTheImage)
{
    tolva_hw* hw = Hw();
    ASSERT_EQ(tolva_write_eeprom(hw, 0x300, 0xAAAA), TOLVA_SUCCESS);  // the device's word
    uint16_t saved[1] = {0x1234};
    tolva_protected_block block{0x300, 512, 0, 0, 1, 0x00FF, saved};
    std::vector<uint16_t> image(0x400, 0x5555);
    EXPECT_EQ(tolva_write_protected_blocks(hw, &block, 1, image.data(), static_cast<uint32_t>(image.size())),
              TOLVA_SUCCESS);
    EXPECT_EQ(image[0x300], 0x5534);
    EXPECT_EQ(DeviceEeprom()[0x300], 0xAAAA);  // the device is not written
    EXPECT_EQ(tolva_write_protected_blocks(hw, &block, 1, image.data(), 0x300), TOLVA_ERR_INVALID_ARGUMENT);
    // Onto the device: its word keeps the bits outside the mask.
    EXPECT_EQ(tolva_write_protected_blocks(hw, &block, 1, nullptr, 0), TOLVA_SUCCESS);
    EXPECT_EQ(DeviceEeprom()[0x300], 0xAA34);
    // Every block needs its saved words.
    block.data = nullptr;
    EXPECT_EQ(tolva_read_protected_blocks(hw, &block, 1, nullptr, 0), TOLVA_ERR_INVALID_ARGUMENT);
}

// A 4 KB-type block is listed only when its first word carries the signature.
TEST_F(TolvaEepromTest, ProtectedBlocksFromTheTable)
{
    tolva_hw* hw = Hw();
    std::vector<uint16_t> image(0x400, 0);
    image[0x10] = 0x200;  // pointer of a 4 KB-type block
    image[0x200] = 0x1111;
    image[0x201] = 4 << 9;
    image[0x20] = 0xFFFF;  // an unset pointer
    image[0x30] = 0x300;   // pointer of a 512-type block of 8 words
    image[0x300] = 7;
    const tolva_protected_block table[] = {
        {0x10, 4096, 1, 0, 0, 0xFFFF, nullptr},
        {0x20, 512, 1, 0, 0, 0xFFFF, nullptr},
        {0x30, 512, 1, 0, 0, 0xFFFF, nullptr},
    };
    const uint32_t size = static_cast<uint32_t>(image.size());
    uint16_t count = 0;
    EXPECT_EQ(tolva_get_protected_blocks_from_table(hw, table, 3, nullptr, &count, 0xFFFFFFFF, image.data(), size),
              TOLVA_SUCCESS);
    EXPECT_EQ(count, 1u);  // no signature, unset pointer: only the 512-type block
    image[0x200] = 0x4C56;
    std::array<tolva_protected_block, 2> blocks{};
    count = 2;
    EXPECT_EQ(tolva_get_protected_blocks_from_table(hw, table, 3, blocks.data(), &count, 0xFFFFFFFF, image.data(), size),
              TOLVA_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(blocks[0].size, 4u);
    EXPECT_EQ(blocks[1].size, 8u);
    count = 1;
    EXPECT_EQ(tolva_get_protected_blocks_from_table(hw, table, 3, blocks.data(), &count, 0xFFFFFFFF, image.data(), size),
              TOLVA_ERR_NO_SPACE);
}

// Manual detection when the checksum fails in both address widths: a part that takes
// writes settles on 16 bits with every probed word given back; a write-protected part
// settles on nothing, and each failed probe still writes its saved word back.
TEST_F(TolvaEepromTest, ManualDetectionGivesBackWhatItProbed)
{
    Knobs(PavilBus).ChecksumBroken = true;
    const std::vector<uint16_t> before = DeviceEeprom();
    Knobs(PavilBus).EepromWriteProtected = true;
    const uint64_t refused = Counter("tolva.eeprom.write_protected");
    EXPECT_EQ(KelManuallyDetectEeprom(Handle), 0xC86A200Bu);
    // The 16-bit probe wrote its marker and then its saved word back, two bytes each (the
    // 8-bit probe's commands carry the ninth address bit, which this part does not take).
    EXPECT_EQ(Counter("tolva.eeprom.write_protected"), refused + 4);
    EXPECT_EQ(DeviceEeprom(), before);

    Knobs(PavilBus).EepromWriteProtected = false;
    EXPECT_EQ(KelManuallyDetectEeprom(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceEeprom(), before);
    uint32_t words = 0;
    EXPECT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    EXPECT_EQ(words, 0x2000u);
    EXPECT_EQ(Hw()->eeprom.address_bits, 16u);
}

}  // namespace

namespace {

using namespace tolvatest;

// The MAC addresses by type on pavil's port 0: the LAN section, the serial address behind
// word 6 and the word-55 block; an unset pointer word refuses the access and writes
// nothing, where it would otherwise reach the control words 0-2.
TEST_F(TolvaEepromTest, MacAddressesByType)
{
    using Mac = std::array<uint8_t, 6>;
    const Mac station = {0x02, 0x4B, 0x52, 0x12, 0x10, 0x00};
    const Mac written = {0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xCC};
    Mac read{};
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 0, read.data()), KEL_SUCCESS);
    EXPECT_EQ(read, station);

    const std::vector<uint16_t> before = DeviceEeprom();
    struct Refused {
        uint32_t Type;
        KEL_STATUS Read, Write;
    };
    const Refused refused[] = {
        {5, 0xC86A2029, 0xC86A2029}, {6, 0xC86A2029, 0xC86A2026}, {1, KEL_SUCCESS, 0xC86A2026}, {3, 0xC86A2026, 0xC86A2026}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.Type);
        EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, r.Type, read.data()), r.Read);
        EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, r.Type, written.data()), r.Write);
    }
    // Without its block the SAN address reads as all ones.
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 1, read.data()), KEL_SUCCESS);
    EXPECT_EQ(read, (Mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(DeviceEeprom(), before);

    // With the block behind word 0x28 the SAN address is port 0's first three words.
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x28, 0x160), KEL_SUCCESS);
    EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 1, written.data()), KEL_SUCCESS);
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 1, read.data()), KEL_SUCCESS);
    EXPECT_EQ(read, written);
    EXPECT_EQ(DeviceEeprom()[0x160], 0x1B00);
    EXPECT_EQ(DeviceEeprom()[0x163], 0xFFFF);  // port 1's slot
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x28, 0xFFFF), KEL_SUCCESS);

    // With the serial section and the block in place, a LAN write reaches all three.
    ASSERT_EQ(KelWriteEeprom16(Handle, 6, 0x100), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x105, 0), KEL_SUCCESS);  // the functions not swapped
    ASSERT_EQ(KelWriteEeprom16(Handle, 55, 0x140), KEL_SUCCESS);
    EXPECT_EQ(KelWriteMacAddressToEeprom(Handle, 0, written.data()), KEL_SUCCESS);
    for (const uint32_t type : {0u, 5u, 6u}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, type, read.data()), KEL_SUCCESS);
        EXPECT_EQ(read, written);
    }
    const std::vector<uint16_t> after = DeviceEeprom();
    EXPECT_EQ(after[0x111], 0x1B00);  // serial at word-6 pointer + 17
    EXPECT_EQ(after[0x140], 0x1B00);  // slot 0 of the block
    EXPECT_EQ(after[0x143], 0xFFFF);  // the other port's slot untouched

    // The swap bit (bit 3 of the word at word-6 pointer + 5) makes function 0 port 1.
    EXPECT_EQ(KelGetPortNumber(Handle), 0u);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x105, 0x0008), KEL_SUCCESS);
    EXPECT_EQ(KelGetPortNumber(Handle), 1u);
    EXPECT_EQ(KelReadMacAddressFromEeprom(Handle, 0, read.data()), KEL_SUCCESS);
    EXPECT_EQ(read, (Mac{0x02, 0x4B, 0x52, 0x12, 0x10, 0x01}));  // port 1's section
}

}  // namespace

namespace {

using namespace tolvatest;

// A whole image written over pavil's EEPROM: without the replace flag the device's own
// LAN and serial addresses survive and the word-55 block is cleared; with it the image's
// words land as given. Either way the checksum ends valid by the device's rule.
TEST_F(TolvaEepromTest, ImageWritesKeepTheAdaptersOwnWords)
{
    ASSERT_EQ(KelWriteEeprom16(Handle, 6, 0x100), KEL_SUCCESS);
    ASSERT_EQ(KelWriteEeprom16(Handle, 0x111, 0x1B00), KEL_SUCCESS);  // serial address, word 0
    const std::vector<uint16_t> device = DeviceEeprom();
    std::vector<uint16_t> image(device.begin(), device.begin() + Words);
    const uint16_t lan = image[9];
    image[lan + 1] = 0x1111;
    image[0x111] = 0x2222;
    image[55] = 0x140;
    image[0x140] = 0x3333;
    image[0x30] = 0x4444;  // an ordinary configuration word

    struct Case {
        uint8_t Replace;
        uint16_t Lan, Serial, Block;
    };
    const Case cases[] = {{0, device[lan + 1], 0x1B00, 0xFFFF}, {1, 0x1111, 0x2222, 0x3333}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.Replace});
        std::vector<uint16_t> written = image;
        ASSERT_EQ(KelWriteEepromImage(Handle, written.data(), Words, c.Replace, nullptr), KEL_SUCCESS);
        const std::vector<uint16_t> after = DeviceEeprom();
        EXPECT_EQ(after[lan + 1], c.Lan);
        EXPECT_EQ(after[0x111], c.Serial);
        EXPECT_EQ(after[0x140], c.Block);
        EXPECT_EQ(after[0x30], 0x4444);
        EXPECT_EQ(DeviceSum(after), 0xBABA);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    }

    std::array<uint8_t, 6> serial{};
    EXPECT_EQ(KelReadMacAddressByIndex(Handle, 5, serial.data(), 0), KEL_SUCCESS);
    EXPECT_EQ(serial[0], 0x22);
    EXPECT_EQ(KelReadMacAddressByIndex(Handle, 0, serial.data(), 0), 0xC86A2026);
    EXPECT_EQ(KelWriteEepromImage(Handle, nullptr, Words, 0, nullptr), KEL_INVALID_PARAMETER);
}

// The image copied into a caller's buffer: the adapter's addresses go into the source
// first, the copy stops at the shorter of the two, and the device is not written.
TEST_F(TolvaEepromTest, ImageToBufferCopiesTheShorterCount)
{
    const std::vector<uint16_t> device = DeviceEeprom();
    std::vector<uint16_t> source(device.begin(), device.begin() + Words);
    const uint16_t lan = source[9];
    source[lan + 1] = 0x1111;
    std::vector<uint16_t> destination(Words - 1, 0xABCD);
    EXPECT_EQ(KelWriteEepromImageToBuffer(Handle, source.data(), Words, false, destination.data(), Words - 1),
              KEL_SUCCESS);
    EXPECT_EQ(destination[lan + 1], device[lan + 1]);
    EXPECT_EQ(destination[0x30], source[0x30]);
    EXPECT_EQ(DeviceEeprom(), device);
    EXPECT_EQ(KelWriteEepromImageToBuffer(Handle, source.data(), Words, true, nullptr, Words), 0xC86A200B);
}

}  // namespace

namespace {

using namespace tolvatest;

// CRC-8, polynomial 0x07, over each word's low byte then high byte.
uint8_t SectionCrc(const std::vector<uint16_t>& Words)
{
    uint8_t crc = 0;
    for (const uint16_t word : Words) {
        for (const uint8_t byte : {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)}) {
            crc ^= byte;
            for (int bit = 0; bit < 8; bit++) {
                crc = static_cast<uint8_t>(crc & 0x80 ? crc << 1 ^ 0x07 : crc << 1);
            }
        }
    }
    return crc;
}

// The firmware sections' CRC bytes on the device: rewritten into the header's high byte
// over the section with that byte taken as 0, then verified; a changed section word fails
// the check; no firmware pointer checks nothing. (The simulated Pemra's NVM is not
// emulated in flash yet, so it has no EEPROM words to run this on.)
TEST_F(TolvaEepromTest, ManageabilityCrcsAreRewrittenAndVerified)
{
    for (const uint8_t bus : {PavilBus}) {
        SCOPED_TRACE(int{bus});
        ASSERT_EQ(Initialize(bus, 0, EepromInit), KEL_SUCCESS);
        ASSERT_EQ(KelGetEepromSize(Handle, &Words), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEeprom16(Handle, 15, 0xFFFF), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), KEL_SUCCESS);

        const uint16_t base = 0x200;
        std::vector<uint16_t> module(11, 0);
        module[0] = 0x210;
        module[6] = 0x220;
        ASSERT_EQ(KelWriteEeprom16(Handle, 15, base), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEepromBuffer16(Handle, base, 11, module.data()), KEL_SUCCESS);
        const std::vector<uint16_t> section = {0x0004, 0x1234, 0x5678, 0x9ABC};
        ASSERT_EQ(KelWriteEepromBuffer16(Handle, 0x210, 4, section.data()), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEepromBuffer16(Handle, 0x220, 4, section.data()), KEL_SUCCESS);

        EXPECT_EQ(KelUpdateManageabilityCrcs(Handle, nullptr, 0), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), KEL_SUCCESS);
        EXPECT_EQ(Word(0x210), SectionCrc(section) << 8 | 0x04);
        ASSERT_EQ(KelWriteEeprom16(Handle, 0x212, 0x0000), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), 0xC86A202D);
    }
}

// Both ports of the adapter write the one EEPROM in turn, words and buffers: no word is
// lost, the synchronisation is free afterwards, the checksum either port writes holds for
// both, and everything outlives a reboot as the simulator shows it.
TEST_F(TolvaEepromTest, BothPortsWriteOneEepromThatOutlivesAReboot)
{
    constexpr uint32_t SwFwSync = 0x10160;
    constexpr uint32_t Swsm = 0x10140;
    KEL_DEVICE_LOCATION location{};
    ASSERT_TRUE(qorvtest::ScanForFunction(PavilBus, 1, &location));
    KEL_ADAPTER_HANDLE other = nullptr;
    ASSERT_EQ(KelInitializeAdapter(location, nullptr, &other, EepromInit), KEL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(KelGetEepromSize(other, &words), KEL_SUCCESS);
    const KEL_ADAPTER_HANDLE ports[] = {Handle, other};
    std::vector<uint16_t> expected = DeviceEeprom();
    for (uint32_t i = 0; i < 64; i++) {
        const uint32_t word = 0x300 + i;
        const uint16_t value = static_cast<uint16_t>(0xA000 + i);
        ASSERT_EQ(KelWriteEeprom16(ports[i % 2], word, value), KEL_SUCCESS);
        expected[word] = value;
    }
    for (uint32_t port = 0; port < 2; port++) {
        std::vector<uint16_t> block(40);
        for (uint32_t i = 0; i < block.size(); i++) {
            block[i] = static_cast<uint16_t>(0xB000 + port * 0x100 + i);
        }
        const uint32_t at = 0x400 + port * 0x20;  // the second block overlaps the first's end
        ASSERT_EQ(KelWriteEepromBuffer16(ports[port], at, static_cast<uint32_t>(block.size()), block.data()),
                  KEL_SUCCESS);
        std::copy(block.begin(), block.end(), expected.begin() + at);
    }
    ASSERT_EQ(KelUpdateEepromChecksum(other), KEL_SUCCESS);
    std::vector<uint16_t> device = DeviceEeprom();
    expected[0x3F] = device[0x3F];
    EXPECT_EQ(device, expected);
    EXPECT_EQ(DeviceSum(device), 0xBABA);
    EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
    EXPECT_EQ(DeviceRegister(PavilBus, SwFwSync), 0u);
    EXPECT_EQ(DeviceRegister(PavilBus, Swsm) & 0x3, 0u);

    std::string error;
    ASSERT_TRUE(sim::TolvaReboot(Session(), Device(PavilBus), &error)) << error;
    EXPECT_EQ(DeviceEeprom(), device);
    std::vector<uint16_t> read(expected.size());
    ASSERT_EQ(KelReadEepromBuffer16(Handle, 0, static_cast<uint32_t>(read.size()), read.data()), KEL_SUCCESS);
    EXPECT_EQ(read, device);
    KelReleaseAdapter(other);
}

}  // namespace

namespace {

using namespace tolvatest;

// Freshly opened ports, no size query made before their first EEPROM access.
class TolvaEepromFirstAccessTest : public TolvaSimTest {
protected:
    KEL_STATUS OpenFresh(uint8_t Bus, uint8_t DeviceNumber, uint32_t Flags)
    {
        Release();
        std::array<KEL_DEVICE_LOCATION, 64> scanned{};
        uint32_t count = static_cast<uint32_t>(scanned.size());
        EXPECT_EQ(KelScanPciBus(scanned.data(), &count), KEL_SUCCESS);
        for (uint32_t index = 0; index < count; index++) {
            const KEL_DEVICE_LOCATION& at = scanned[index];
            if (at.Bus == Bus && KelLocationDevice(at) == DeviceNumber && KelLocationFunction(at) == 0) {
                return KelInitializeAdapter(at, nullptr, &Handle, Flags);
            }
        }
        ADD_FAILURE() << "no port on bus " << int{Bus};
        return KEL_INVALID_PARAMETER;
    }
};

// On every generation before the newest, the first word read, buffer read or word write
// of a fresh port settles the EEPROM's size as a size query would, instead of finding
// every word out of range; what it reads is what the port reads once the size was asked.
TEST_F(TolvaEepromFirstAccessTest, TheFirstWordAccessSettlesTheSize)
{
    struct Port {
        const char* Name;
        uint8_t Bus;
        uint8_t Device;
    };
    const Port ports[] = {{"pavek", 0x20, 0}, {"pavil", PavilBus, 0}, {"Pemra", PemraBus, 0},
                          {"Penko", 0x1E, 0}, {"PenkoEM X", 0x1F, 0},  {"PenkoEM A", 0x1F, 1}};
    StartHost(DiagnosticOsFlags);
    for (const Port& port : ports) {
        SCOPED_TRACE(port.Name);
        ASSERT_EQ(OpenFresh(port.Bus, port.Device, EepromInit), KEL_SUCCESS);
        uint32_t words = 0;
        ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
        ASSERT_GT(words, 0x40u);
        std::array<uint16_t, 2> settled{};
        ASSERT_EQ(KelReadEepromBuffer16(Handle, 0x3E, 2, settled.data()), KEL_SUCCESS);

        ASSERT_EQ(OpenFresh(port.Bus, port.Device, EepromInit), KEL_SUCCESS);
        uint16_t word = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, 0x3E, &word), KEL_SUCCESS);
        EXPECT_EQ(word, settled[0]);
        uint32_t after = 0;
        EXPECT_EQ(KelGetEepromSize(Handle, &after), KEL_SUCCESS);
        EXPECT_EQ(after, words);

        ASSERT_EQ(OpenFresh(port.Bus, port.Device, EepromInit), KEL_SUCCESS);
        std::array<uint16_t, 2> buffer{};
        EXPECT_EQ(KelReadEepromBuffer16(Handle, 0x3E, 2, buffer.data()), KEL_SUCCESS);
        EXPECT_EQ(buffer, settled);

        // The same value again: the EEPROM keeps its contents and its checksum.
        ASSERT_EQ(OpenFresh(port.Bus, port.Device, EepromInit), KEL_SUCCESS);
        EXPECT_EQ(KelWriteEeprom16(Handle, 0x3F, settled[1]), KEL_SUCCESS);
        EXPECT_EQ(KelReadEeprom16(Handle, 0x3F, &word), KEL_SUCCESS);
        EXPECT_EQ(word, settled[1]);
    }
    // Without the EEPROM services asked for, every word stays out of range.
    ASSERT_EQ(OpenFresh(PavilBus, 0, 0), KEL_SUCCESS);
    uint16_t word = 0;
    EXPECT_EQ(KelReadEeprom16(Handle, 0, &word), 0xC86A200Au);
}

// Pemra finds its flash modules through EEPROM pointer words: a fresh port reads one at
// once, the same bytes as after a size query.
TEST_F(TolvaEepromFirstAccessTest, AFreshPemraReadsItsFlashModules)
{
    constexpr uint32_t EepromAndFlashInit = 0x60000000;
    constexpr uint32_t Firmware = 21;
    StartHost(DiagnosticOsFlags);
    std::array<uint8_t, 32> fresh{};
    ASSERT_EQ(OpenFresh(PemraBus, 0, EepromAndFlashInit), KEL_SUCCESS);
    EXPECT_EQ(KelReadFlashModule(Handle, Firmware, 0, fresh.data(), static_cast<uint32_t>(fresh.size())), KEL_SUCCESS);
    uint32_t words = 0;
    ASSERT_EQ(KelGetEepromSize(Handle, &words), KEL_SUCCESS);
    std::array<uint8_t, 32> settled{};
    ASSERT_EQ(KelReadFlashModule(Handle, Firmware, 0, settled.data(), static_cast<uint32_t>(settled.size())),
              KEL_SUCCESS);
    EXPECT_EQ(fresh, settled);
    EXPECT_NE(settled, (std::array<uint8_t, 32>{})) << "the module's bytes, not an empty buffer";
}

// A word edited inside a firmware section, then the manageability CRCs and the checksum
// updated as the EEPROM screen does it, on each older model (pavil and pavek: SPI EEPROM
// words; Pemra: Shadow RAM words committed to flash): afterwards both verify, the section's
// CRC byte is the one of its new content, and all of it outlives a reboot.
TEST_F(TolvaSimTest, AnEditedWordEndsWithGoodCrcsAndChecksumOnEveryOlderModel)
{
    constexpr uint8_t PavekBus = 0x20;
    constexpr uint16_t Base = 0x200;  // the firmware module, inside every model's EEPROM
    constexpr uint16_t Section = 0x210;
    constexpr uint16_t PemraOwnSection = 0x220;  // Pemra's own check reads module offset 6
    constexpr KEL_STATUS CrcMismatch = 0xC86A202D;
    StartHost(NativeQuietFlags);
    const std::vector<uint16_t> content = {0x0004, 0x1234, 0x5678, 0x9ABC};
    std::vector<uint16_t> module(11, 0);
    module[0] = Section;
    module[6] = PemraOwnSection;
    for (const uint8_t bus : {PavilBus, PemraBus, PavekBus}) {
        SCOPED_TRACE(int{bus});
        // The size first: it settles the EEPROM's description.
        OpenWithEeprom(bus);
        ASSERT_EQ(KelWriteEeprom16(Handle, 15, Base), KEL_SUCCESS);
        ASSERT_EQ(KelWriteEepromBuffer16(Handle, Base, 11, module.data()), KEL_SUCCESS);
        for (const uint16_t at : {Section, PemraOwnSection}) {
            ASSERT_EQ(KelWriteEepromBuffer16(Handle, at, 4, content.data()), KEL_SUCCESS);
        }
        ASSERT_EQ(KelUpdateManageabilityCrcs(Handle, nullptr, 0), KEL_SUCCESS);
        ASSERT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), KEL_SUCCESS);

        std::vector<uint16_t> edited = content;
        edited[2] = 0xBEEF;
        for (const uint16_t at : {Section, PemraOwnSection}) {
            ASSERT_EQ(KelWriteEeprom16(Handle, at + 2, edited[2]), KEL_SUCCESS);
        }
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), CrcMismatch);
        EXPECT_EQ(KelUpdateManageabilityCrcs(Handle, nullptr, 0), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), KEL_SUCCESS);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        const uint16_t header = static_cast<uint16_t>(SectionCrc(edited) << 8 | 0x04);
        for (const uint16_t at : {Section, PemraOwnSection}) {
            uint16_t word = 0;
            EXPECT_EQ(KelReadEeprom16(Handle, at, &word), KEL_SUCCESS);
            EXPECT_EQ(word, header) << at;
        }

        std::string error;
        ASSERT_TRUE(sim::TolvaReboot(Session(), Device(bus), &error)) << error;
        OpenWithEeprom(bus);
        EXPECT_EQ(KelVerifyEepromChecksum(Handle), KEL_SUCCESS);
        EXPECT_EQ(KelUpdateManageabilityCrcsEx(Handle, nullptr, 0), KEL_SUCCESS);
        uint16_t word = 0;
        EXPECT_EQ(KelReadEeprom16(Handle, Section + 2, &word), KEL_SUCCESS);
        EXPECT_EQ(word, 0xBEEF);
    }
}

}  // namespace
}  // namespace tolva_eeprom_test
