// The EEPROM size probe on simulated EEPROMs that alias their addresses, and the
// manageability checksums on images and on the device: CRC-8, ASF1, ASF2, pointer,
// sideband and firmware sections, each computed, checked and updated.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/flash_board_fixture.h"

namespace kel_flash_eeprom_test {
namespace {

using flashtest::BoardOptions;
using flashtest::FlashBoard;

// CRC-8 over polynomial 0x07 a bit at a time, as the SMBus packet error code is defined.
uint8_t ReferenceCrc(const std::vector<uint8_t>& Bytes)
{
    uint8_t crc = 0;
    for (const uint8_t byte : Bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++) {
            crc = static_cast<uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

std::vector<uint16_t> Words(size_t Count)
{
    std::vector<uint16_t> words(Count);
    for (size_t index = 0; index < Count; index++) {
        words[index] = static_cast<uint16_t>(index * 0x0101 + 0x1357);
    }
    return words;
}

// The bytes of words First to Last, low byte first.
std::vector<uint8_t> BytesOf(const std::vector<uint16_t>& Image, size_t First, size_t Last)
{
    std::vector<uint8_t> bytes;
    for (size_t word = First; word <= Last; word++) {
        bytes.push_back(static_cast<uint8_t>(Image[word]));
        bytes.push_back(static_cast<uint8_t>(Image[word] >> 8));
    }
    return bytes;
}

BoardOptions WithEeprom(uint32_t Words)
{
    BoardOptions options;
    options.EepromWords = Words;
    options.WindowBytes = 0x20000;
    return options;
}

TEST(EepromSizeProbe, FindsTheSizeWhereTheMarkerStopsAliasing)
{
    struct Case {
        uint32_t Words;
        std::vector<uint32_t> Writes;
    };
    const Case cases[] = {
        {0x1000, {0x7FFF, 0x0FFF}},
        {0x8000, {0x7FFF, 0x7FFF}},
        {64, {0x7FFF, 63}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Words);
        FlashBoard board(WithEeprom(test.Words));
        board.Eeprom->Words()[test.Words - 1] = 0x4321;
        uint32_t size = 0;
        _KelGenericDetectEepromSize(board.Handle(), &size);
        EXPECT_EQ(size, test.Words);
        EXPECT_EQ(board.Handle()->EepromInfo.Size, test.Words);
        EXPECT_EQ(board.Eeprom->Words()[test.Words - 1], 0x4321);  // the saved word is back
        EXPECT_EQ(board.Eeprom->WordWrites, test.Writes);
    }
}

TEST(EepromChecksums, Crc8OfAbc)
{
    uint8_t crc = 0;
    for (const char letter : {'a', 'b', 'c'}) {
        crc = _KelCrc8(crc, static_cast<uint8_t>(letter));
    }
    EXPECT_EQ(crc, 0x5F);
    EXPECT_EQ(ReferenceCrc({'a', 'b', 'c'}), 0x5F);
}

TEST(EepromChecksums, BufferAccessors)
{
    FlashBoard board(WithEeprom(0x400));
    board.Handle()->EepromInfo.Size = 0x400;
    std::vector<uint16_t> image = Words(64);
    uint16_t value = 0;
    EXPECT_EQ(_KelReadEepromBuffer16(board.Handle(), 64, image.data(), 64, &value), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(_KelWriteEepromBuffer16(board.Handle(), 64, image.data(), 64, 1), KEL_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(_KelReadEepromBuffer16(board.Handle(), 63, image.data(), 64, nullptr), KEL_INVALID_PARAMETER);
    ASSERT_EQ(_KelReadEepromBuffer16(board.Handle(), 63, image.data(), 64, &value), KEL_SUCCESS);
    EXPECT_EQ(value, image[63]);
    EXPECT_EQ(_KelReadEepromBuffer16(board.Handle(), 1, nullptr, 64, &value), KEL_INVALID_PARAMETER);
    board.Eeprom->Words()[5] = 0xBEEF;
    ASSERT_EQ(_KelReadEepromBuffer16(board.Handle(), 5, nullptr, 0, &value), KEL_SUCCESS);
    EXPECT_EQ(value, 0xBEEF);
    ASSERT_EQ(_KelWriteEepromBuffer16(board.Handle(), 6, nullptr, 0, 0x1234), KEL_SUCCESS);
    EXPECT_EQ(board.Eeprom->Words()[6], 0x1234);
}

TEST(EepromChecksums, Asf1CoversItsBytesUpToTheCrcWordsLowByte)
{
    FlashBoard board;
    std::vector<uint16_t> image = Words(512);
    // Bytes 128 to 494: words 64 to 246 and the low byte of word 247.
    std::vector<uint8_t> covered = BytesOf(image, 64, 246);
    covered.push_back(static_cast<uint8_t>(image[247]));
    const uint8_t expected = ReferenceCrc(covered);
    uint8_t crc = 0;
    ASSERT_EQ(_KelCalculateEepromAsf1Crc(board.Handle(), image.data(), 512, 128, &crc), KEL_SUCCESS);
    EXPECT_EQ(crc, expected);

    image[247] = static_cast<uint16_t>((expected ^ 0xFF) << 8 | (image[247] & 0xFF));  // not covered
    EXPECT_EQ(_KelCheckEepromAsf1Crc(board.Handle(), image.data(), 512, 247, 128, false), 0xC86A202B);
    const uint16_t low = image[247] & 0xFF;
    ASSERT_EQ(_KelCheckEepromAsf1Crc(board.Handle(), image.data(), 512, 247, 128, true), KEL_SUCCESS);
    EXPECT_EQ(image[247], expected << 8 | low);
    EXPECT_EQ(_KelCheckEepromAsf1Crc(board.Handle(), image.data(), 512, 247, 128, false), KEL_SUCCESS);
    image[63] ^= 0xFFFF;  // before the covered bytes
    EXPECT_EQ(_KelCheckEepromAsf1Crc(board.Handle(), image.data(), 512, 247, 128, false), KEL_SUCCESS);
    image[246] ^= 0x0100;
    EXPECT_EQ(_KelCheckEepromAsf1Crc(board.Handle(), image.data(), 512, 247, 128, false), 0xC86A202B);

    EXPECT_EQ(_KelCalculateEepromAsf1Crc(board.Handle(), image.data(), 255, 128, &crc), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelCalculateEepromAsf1Crc(board.Handle(), image.data(), 0, 128, &crc), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelCalculateEepromAsf1Crc(keltest::ReleasedHandle(), image.data(), 512, 128, &crc),
              KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

uint16_t Swap(uint16_t Word) { return static_cast<uint16_t>(Word << 8 | Word >> 8); }

TEST(EepromChecksums, Asf2SumsTheFixedWordsAndTheBlockItsPointerNames)
{
    FlashBoard board;
    std::vector<uint16_t> image = Words(0x300);
    image[248] = 0x0001;  // start word 0x0100, byte-swapped
    uint16_t sum = 0;
    for (uint32_t word = 0x100; word <= 0x190; word++) {
        sum = static_cast<uint16_t>(sum + Swap(image[word]));
    }
    for (uint32_t word = 0x100; word <= 0x15B; word++) {
        sum = static_cast<uint16_t>(sum + Swap(image[word]));
    }
    ASSERT_EQ(_KelCheckEepromAsf2Checksum(board.Handle(), image.data(), 0x300, true), KEL_SUCCESS);
    EXPECT_EQ(image[0x15C], Swap(static_cast<uint16_t>(0 - sum)));

    // A block clear of the fixed words checks after its update.
    image[248] = 0x0002;
    EXPECT_EQ(_KelCheckEepromAsf2Checksum(board.Handle(), image.data(), 0x300, false), 0xC86A202C);
    ASSERT_EQ(_KelCheckEepromAsf2Checksum(board.Handle(), image.data(), 0x300, true), KEL_SUCCESS);
    EXPECT_EQ(_KelCheckEepromAsf2Checksum(board.Handle(), image.data(), 0x300, false), KEL_SUCCESS);

    struct Case {
        uint16_t Pointer;
        uint32_t Words;
        KEL_STATUS Status;
    };
    for (const Case test : {Case{0x0000, 0x300, KEL_SUCCESS}, Case{0xFFFF, 0x300, 0xC86A2029},
                            Case{0x0003, 0x300, 0xC86A200A}, Case{0x0002, 0x200, 0xC86A200A}}) {
        SCOPED_TRACE(test.Pointer);
        image[248] = test.Pointer;
        EXPECT_EQ(_KelCheckEepromAsf2Checksum(board.Handle(), image.data(), test.Words, false), test.Status);
    }
    uint16_t checksum = 0;
    EXPECT_EQ(_KelCalculateEepromAsf2Checksum(board.Handle(), image.data(), 495, 0x100, &checksum),
              KEL_INVALID_PARAMETER);
}

TEST(EepromChecksums, PointerSections)
{
    FlashBoard board;
    std::vector<uint16_t> image = Words(0x400);
    image[80] = 0x200;
    image[0x200] = 0xAB05;  // five words, CRC byte 0xAB
    std::vector<uint8_t> covered = BytesOf(image, 0x200, 0x204);
    covered[1] = 0;  // the CRC byte counts as 0
    const uint8_t expected = ReferenceCrc(covered);
    uint8_t crc = 0;
    uint16_t pointer = 0;
    ASSERT_EQ(_KelCalculateEepromPointerCrc(board.Handle(), image.data(), 0x400, 80, &crc, &pointer), KEL_SUCCESS);
    EXPECT_EQ(crc, expected);
    EXPECT_EQ(pointer, 0x200);
    image[0x200] = static_cast<uint16_t>((expected ^ 0xFF) << 8 | 0x05);
    EXPECT_EQ(_KelCheckEepromPointerCrc(board.Handle(), image.data(), 0x400, 80, false), 0xC86A202D);
    ASSERT_EQ(_KelCheckEepromPointerCrc(board.Handle(), image.data(), 0x400, 80, true), KEL_SUCCESS);
    EXPECT_EQ(image[0x200], expected << 8 | 0x05);
    EXPECT_EQ(_KelCheckEepromPointerCrc(board.Handle(), image.data(), 0x400, 80, false), KEL_SUCCESS);

    image[80] = 0xFFFF;
    EXPECT_EQ(_KelCheckEepromPointerCrc(board.Handle(), image.data(), 0x400, 80, false), 0xC86A2029);
    image[80] = 0;
    EXPECT_EQ(_KelCheckEepromPointerCrc(board.Handle(), image.data(), 0x400, 80, true), KEL_SUCCESS);
    image[80] = 0x3F0;
    image[0x3F0] = 0x0040;  // reaches past the image
    EXPECT_EQ(_KelCheckEepromPointerCrc(board.Handle(), image.data(), 0x400, 80, false), 0xC86A202A);
    EXPECT_EQ(_KelCalculateEepromPointerCrc(board.Handle(), image.data(), 510, 80, &crc, &pointer),
              KEL_INVALID_PARAMETER);
}

TEST(EepromChecksums, APointerWordBeyondTheEepromIsReadFromTheFlash)
{
    FlashBoard board(WithEeprom(0x400));
    board.Handle()->EepromInfo.Size = 0x400;
    board.UseWindowSlots();
    std::vector<uint16_t>& eeprom = board.Eeprom->Words();
    eeprom[0x300] = 0x0002;
    eeprom[0x301] = 0x1111;
    board.Bytes()[0xA00] = 0x00;  // pointer word 0x500 in the flash: 0x0300
    board.Bytes()[0xA01] = 0x03;
    uint8_t crc = 0;
    uint16_t pointer = 0;
    ASSERT_EQ(_KelCalculateEepromPointerCrc(board.Handle(), nullptr, 0, 0x500, &crc, &pointer), KEL_SUCCESS);
    EXPECT_EQ(pointer, 0x300);
    EXPECT_EQ(crc, ReferenceCrc({0x02, 0x00, 0x11, 0x11}));
    // A pointer the EEPROM cannot hold is no section.
    board.Bytes()[0xA01] = 0x05;
    ASSERT_EQ(_KelCalculateEepromPointerCrc(board.Handle(), nullptr, 0, 0x500, &crc, &pointer), KEL_SUCCESS);
    EXPECT_EQ(pointer, 0);
    EXPECT_EQ(_KelCalculateEepromPointerCrc(board.Handle(), nullptr, 0, 0x20000, &crc, &pointer),
              KEL_INVALID_PARAMETER);
}

TEST(EepromChecksums, SidebandSections)
{
    FlashBoard board;
    std::vector<uint16_t> image = Words(0x400);
    image[86] = 0x220;
    image[0x220] = 3;  // three data words after the CRC word
    const uint8_t expected = ReferenceCrc(BytesOf(image, 0x222, 0x224));
    ASSERT_EQ(_KelCheckEepromSidebandCrc(board.Handle(), image.data(), 0x400, 86, true), KEL_SUCCESS);
    EXPECT_EQ(image[0x221], expected);
    EXPECT_EQ(_KelCheckEepromSidebandCrc(board.Handle(), image.data(), 0x400, 86, false), KEL_SUCCESS);
    image[0x224] ^= 1;
    EXPECT_EQ(_KelCheckEepromSidebandCrc(board.Handle(), image.data(), 0x400, 86, false), 0xC86A202D);
    image[86] = 0xFFFF;
    EXPECT_EQ(_KelCheckEepromSidebandCrc(board.Handle(), image.data(), 0x400, 86, false), 0xC86A2029);
    image[86] = 0;
    EXPECT_EQ(_KelCheckEepromSidebandCrc(board.Handle(), image.data(), 0x400, 86, false), KEL_SUCCESS);
    uint8_t crc = 0;
    uint16_t pointer = 0;
    EXPECT_EQ(_KelCalculateEepromSidebandCrc(keltest::ReleasedHandle(), image.data(), 0x400, 86, &crc, &pointer),
              KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelCalculateEepromSidebandCrc(board.Handle(), image.data(), 510, 86, &crc, &pointer),
              KEL_INVALID_PARAMETER);
}

TEST(EepromChecksums, FirmwareSections)
{
    FlashBoard board;
    std::vector<uint16_t> image = Words(0x400);
    image[0x100] = 4;  // the length word and three more
    const uint8_t expected = ReferenceCrc(BytesOf(image, 0x100, 0x103));
    ASSERT_EQ(_KelCheckEepromFwCrc(board.Handle(), image.data(), 0x400, 0x100, true), KEL_SUCCESS);
    EXPECT_EQ(image[0x104], expected << 8);
    EXPECT_EQ(_KelCheckEepromFwCrc(board.Handle(), image.data(), 0x400, 0x100, false), KEL_SUCCESS);
    image[0x102] ^= 0x8000;
    EXPECT_EQ(_KelCheckEepromFwCrc(board.Handle(), image.data(), 0x400, 0x100, false), 0xC86A2042);

    // An empty section checks, and its update writes 0x0000 into the length word.
    image[0x200] = 0;
    EXPECT_EQ(_KelCheckEepromFwCrc(board.Handle(), image.data(), 0x400, 0x200, false), KEL_SUCCESS);
    ASSERT_EQ(_KelCheckEepromFwCrc(board.Handle(), image.data(), 0x400, 0x200, true), KEL_SUCCESS);
    EXPECT_EQ(image[0x200], 0x0000);

    uint8_t crc = 0;
    uint16_t crcWord = 0;
    image[0x300] = 0x100;  // ends past the image
    EXPECT_EQ(_KelCalculateEepromFwCrc(board.Handle(), image.data(), 0x400, 0x300, &crc, &crcWord), 0xC86A200B);
    EXPECT_EQ(_KelCheckEepromFwCrc(board.Handle(), image.data(), 0x400, 0x300, false), 0xC86A202A);
    EXPECT_EQ(_KelCalculateEepromFwCrc(board.Handle(), image.data(), 0x400, 0x400, &crc, &crcWord),
              KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kel_flash_eeprom_test
