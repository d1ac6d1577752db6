// Bit-banged serial flash on a simulated part behind its SPI lines: the line timing of a
// read, byte, word and block reads, byte programs, both image writers, sector, image and
// chip erase, the status write, the module's access hooks, and what a part that loses
// power or stays busy leaves behind.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/flash_board_fixture.h"

namespace kel_flash_spi_test {
namespace {

using flashtest::BoardOptions;
using flashtest::FlashBoard;
using flashtest::Pattern;
using flashtest::ProgressSeen;
using flashtest::RecordProgress;
using keltest::DebugLines;

constexpr uint8_t OP_PROGRAM = 0x02;
constexpr uint8_t OP_AUTO_INCREMENT = 0xAD;

uint32_t HookCalls = 0;
void CountHook(KEL_ADAPTER_STRUCTURE*) { HookCalls++; }

// A board whose part (of the given table row's kind) is identified and set up.
BoardOptions Part(uint8_t Manufacturer, uint8_t Type, uint32_t Profile, uint32_t Bytes = 0x20000,
                  uint8_t Capacity = 0x11)
{
    BoardOptions options;
    options.FlashBytes = Bytes;
    options.Part.Manufacturer = Manufacturer;
    options.Part.MemoryType = Type;
    options.Part.Capacity = Capacity;
    options.Part.Profile = Profile;
    return options;
}
BoardOptions PagePart() { return Part(0x1F, 0x45, 5); }       // "Atmel 26DF081": 4 KB sectors
BoardOptions AutoIncrementPart() { return Part(0xBF, 0x8E, 17); }  // "SST 25VF080B"

class FlashSpiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgressSeen.clear();
        HookCalls = 0;
    }
};

TEST_F(FlashSpiTest, TheFirstBitOfAReadComesBeforeAnyClock)
{
    BoardOptions options;
    options.Part.InitialStatus = 0x9C;
    FlashBoard board(options);
    EXPECT_EQ(_KelBitBangReadStatusRegister(board.Handle()), 0x9C);
    // Eight clocks for the opcode, seven for the status byte.
    EXPECT_EQ(board.Lines.RisingEdges, 15u);
    EXPECT_EQ(board.Part.StatusPolls, 1u);
}

TEST_F(FlashSpiTest, ByteWordAndBlockReads)
{
    FlashBoard board;
    board.Bytes()[0x10] = 0x34;
    board.Bytes()[0x11] = 0x12;
    board.Bytes()[0x12] = 0x78;
    board.Bytes()[0x13] = 0x56;
    board.Handle()->FlashInfo.BeginAccess = CountHook;
    board.Handle()->FlashInfo.EndAccess = CountHook;
    uint16_t word = 0;
    ASSERT_EQ(_KelBitBangReadFlash16(board.Handle(), 0x10, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    uint32_t dword = 0;
    ASSERT_EQ(_KelBitBangReadFlash32(board.Handle(), 0x10, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, 0x56781234u);
    EXPECT_EQ(HookCalls, 12u);  // every byte read is one bracketed transaction
    EXPECT_EQ(board.Sent(0x03).back().Address, 0x13u);

    board.Bytes() = Pattern(board.Bytes().size());
    std::vector<uint8_t> block(120);
    ASSERT_EQ(_KelBitBangReadFlashBlock(board.Handle(), 120, block.data(), 0x700, RecordProgress, 40), KEL_SUCCESS);
    EXPECT_EQ(block, std::vector<uint8_t>(board.Bytes().begin() + 0x700, board.Bytes().begin() + 0x778));
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{65, 90}));
    ASSERT_EQ(_KelBitBangReadFlashBuffer(board.Handle(), 4, block.data()), KEL_SUCCESS);
    EXPECT_EQ(block[3], board.Bytes()[3]);

    const KEL_ADAPTER_HANDLE released = keltest::ReleasedHandle();
    EXPECT_EQ(_KelBitBangReadFlash8(released, 0, block.data()), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelBitBangReadFlash8(board.Handle(), 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelBitBangReadFlash16(board.Handle(), 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelBitBangReadFlashBlock(board.Handle(), 4, nullptr, 0, nullptr, 0), KEL_INVALID_PARAMETER);
}

TEST_F(FlashSpiTest, BytePrograms)
{
    FlashBoard board;
    // Without write enable the part changes nothing; the caller enables writes.
    ASSERT_EQ(_KelBitBangWriteFlash8(board.Handle(), 0x20, 0x5A), KEL_SUCCESS);
    EXPECT_EQ(board.Bytes()[0x20], 0xFF);
    _KelBitBangWriteEnable(board.Handle());
    ASSERT_EQ(_KelBitBangWriteFlash8(board.Handle(), 0x20, 0x5A), KEL_SUCCESS);
    EXPECT_EQ(board.Bytes()[0x20], 0x5A);
    for (uint32_t poll = 0; poll < 4; poll++) {
        _KelBitBangReadStatusRegister(board.Handle());
    }
    for (uint32_t index = 0; index < 4; index++) {
        _KelBitBangWriteEnable(board.Handle());
        _KelBitBangWriteFlash8(board.Handle(), 0x30 + index, static_cast<uint8_t>(0xA0 + index));
        for (uint32_t poll = 0; poll < 4; poll++) {
            _KelBitBangReadStatusRegister(board.Handle());
        }
    }
    EXPECT_EQ(board.Bytes()[0x33], 0xA3);
    const std::vector<sim::SimSpiCommand> programs = board.Sent(OP_PROGRAM);
    ASSERT_EQ(programs.size(), 6u);  // the refused one too
    EXPECT_EQ(programs.back().Address, 0x33u);
    EXPECT_EQ(programs.back().DataBytes, 1u);
    EXPECT_EQ(_KelBitBangWriteFlash32(keltest::ReleasedHandle(), 0, 1), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

TEST_F(FlashSpiTest, ThePageWriterSendsAProgramCommandPer256Bytes)
{
    FlashBoard board(PagePart());
    board.Identify();
    const std::vector<uint8_t> image = Pattern(300);
    ASSERT_EQ(_KelAtmelSerialFlashWriteImage(board.Handle(), image.data(), 300, 0x1000, RecordProgress),
              KEL_SUCCESS);
    const std::vector<sim::SimSpiCommand> programs = board.Sent(OP_PROGRAM);
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].Address, 0x1000u);
    EXPECT_EQ(programs[0].DataBytes, 256u);
    EXPECT_EQ(programs[1].Address, 0x1100u);
    EXPECT_EQ(programs[1].DataBytes, 44u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), board.Bytes().begin() + 0x1000));
    EXPECT_EQ(board.Bytes()[0x1000 + 300], 0xFF);
    // 0 × 100 / (300 + 0x1000) + 0x1000 × 100 / 1 MB
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{0}));

    // A flash of unknown size is not written.
    board.Handle()->FlashInfo.ImageFlashSize = 0;
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(_KelAtmelSerialFlashWriteImage(board.Handle(), image.data(), 300, 0, nullptr), 0xC86A200D);
    EXPECT_TRUE(lines.Has("Failed to read flash chip size"));
}

TEST_F(FlashSpiTest, TheAutoIncrementWriterSendsTwoBytesPerCommand)
{
    FlashBoard board(AutoIncrementPart());
    board.Identify();
    ASSERT_EQ(board.Handle()->FlashInfo.ProgramOpcode, OP_AUTO_INCREMENT);
    board.Bytes()[301] = 0x77;  // the byte after an odd image keeps its value
    const std::vector<uint8_t> image = Pattern(301);
    ASSERT_EQ(_KelSstSerialFlashWriteImage(board.Handle(), image.data(), 301, 0, nullptr), KEL_SUCCESS);
    const std::vector<sim::SimSpiCommand> words = board.Sent(OP_AUTO_INCREMENT);
    ASSERT_EQ(words.size(), 151u);
    EXPECT_EQ(words[0].DataBytes, 2u);
    EXPECT_EQ(words[128].Address, 0x100u);  // the second chunk starts with an address again
    EXPECT_EQ(board.Sent(0x04).size(), 2u);  // each chunk ends with write disable
    EXPECT_TRUE(std::equal(image.begin(), image.end(), board.Bytes().begin()));
    EXPECT_EQ(board.Bytes()[301], 0x77);
}

TEST_F(FlashSpiTest, SectorEraseSendsACommandPerSector)
{
    FlashBoard board(PagePart());
    board.Identify();
    std::fill(board.Bytes().begin(), board.Bytes().end(), 0x00);
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    ASSERT_EQ(_KelSerialFlashEraseSectors(board.Handle(), 0x800, 0x3000), KEL_SUCCESS);
    const std::vector<sim::SimSpiCommand> erases = board.Sent(0x20);
    ASSERT_EQ(erases.size(), 3u);
    EXPECT_EQ(erases[0].Address, 0x800u);
    EXPECT_EQ(erases[1].Address, 0x1800u);
    EXPECT_EQ(erases[2].Address, 0x2800u);
    // Each command erases the whole sector its address lies in.
    EXPECT_EQ(board.Bytes()[0x0000], 0xFF);
    EXPECT_EQ(board.Bytes()[0x2FFF], 0xFF);
    EXPECT_EQ(board.Bytes()[0x3000], 0x00);
    EXPECT_TRUE(lines.Has("Erasing Sector cmd(20) range 2048-6144"));
    EXPECT_TRUE(lines.Has("Status Register = 00000000"));

    board.Part.Commands.clear();
    EXPECT_EQ(_KelGenericEraseFlashRegion(board.Handle(), 0x800, 0), 0xC86A0004);
    EXPECT_TRUE(board.Part.Commands.empty());
    EXPECT_EQ(_KelSerialFlashEraseSectors(keltest::ReleasedHandle(), 0, 1), 0xC86A0004);
}

TEST_F(FlashSpiTest, APartWithoutSectorSizesIsNotErasedSectorBySector)
{
    FlashBoard board(Part(0x20, 0x20, 10, 0x20000, 0x18));  // "Numonyx M25P Family": neither sector size
    ASSERT_EQ(_KelIdentifySerialFlash(board.Handle()), KEL_SUCCESS);
    ASSERT_EQ(board.Handle()->FlashInfo.FlashId, 0x2020);
    board.Part.Commands.clear();
    EXPECT_EQ(_KelSerialFlashEraseSectors(board.Handle(), 0, 0x2000), 0xC86A0004);
    EXPECT_EQ(_KelSerialFlashEraseImage(board.Handle(), 0x2000), 0xC86A0004);
    EXPECT_TRUE(board.Part.Commands.empty());
}

TEST_F(FlashSpiTest, ImageEraseChoosesTheSectorSize)
{
    struct Case {
        const char* Name;
        BoardOptions Options;
        uint32_t Length;
        uint8_t Opcode;
        size_t Commands;
    };
    const Case cases[] = {
        {"small sectors cover a short image", PagePart(), 0x1000, 0x20, 1},
        {"large sectors for a longer one", PagePart(), 0x14000, 0xD8, 2},
        {"no small-sector opcode", Part(0x1F, 0x63, 3), 0x400, 0x52, 1},  // "Atmel 25F2048"
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        FlashBoard board(test.Options);
        board.Identify();
        board.Handle()->FlashInfo.BeginAccess = CountHook;
        HookCalls = 0;
        ASSERT_EQ(_KelSerialFlashEraseImage(board.Handle(), test.Length), KEL_SUCCESS);
        EXPECT_EQ(board.Sent(test.Opcode).size(), test.Commands);
        EXPECT_EQ(board.Part.Commands.size(), test.Commands + 2 * test.Commands);  // and two write enables each
        EXPECT_EQ(HookCalls, 1u);
    }
    // Before a part is set up the module's own image erase answers.
    FlashBoard board;
    EXPECT_EQ(_KelSerialFlashEraseImage(board.Handle(), 0x1000), KEL_STATUS_NOT_IMPLEMENTED);
    board.Handle()->Operations.KelEraseFlashImage = [](KEL_ADAPTER_HANDLE) { return KEL_STATUS(0x5A); };
    EXPECT_EQ(_KelSerialFlashEraseImage(board.Handle(), 0x1000), 0x5Au);
}

TEST_F(FlashSpiTest, ChipErase)
{
    FlashBoard board(PagePart());
    board.Identify();
    std::fill(board.Bytes().begin(), board.Bytes().end(), 0x00);
    ASSERT_EQ(_KelSerialFlashEraseChip(board.Handle()), KEL_SUCCESS);
    EXPECT_EQ(board.Opcodes(), (std::vector<uint8_t>{0x06, 0x06, 0xC7}));
    EXPECT_EQ(std::count(board.Bytes().begin(), board.Bytes().end(), 0xFF), 0x20000);

    // A part still busy after a minute has not been erased.
    board.Part.Array().Faults.StuckBusy = true;
    const uint64_t start = board.Clock;
    EXPECT_EQ(_KelSerialFlashEraseChip(board.Handle()), 0xC86A0004);
    EXPECT_GE(board.Clock - start, 60000000000u);
    EXPECT_EQ(_KelSerialFlashEraseChip(keltest::ReleasedHandle()), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

TEST_F(FlashSpiTest, ChipEraseWithoutItsOpcodeErasesTheImageBlockByBlock)
{
    FlashBoard board(Part(0x9D, 0x7D, 8, 0x40000));  // "PMC 25LV020"
    board.Identify();
    ASSERT_EQ(_KelSerialFlashEraseChip(board.Handle()), KEL_SUCCESS);
    EXPECT_EQ(board.Sent(0xD8).size(), 4u);
}

TEST_F(FlashSpiTest, StatusWriteProtectsAndUnprotects)
{
    struct Case {
        const char* Name;
        BoardOptions Options;
        uint8_t Enable;
    };
    for (const Case& test : {Case{"page part", PagePart(), 0x06}, Case{"auto-increment part", AutoIncrementPart(), 0x50}}) {
        SCOPED_TRACE(test.Name);
        FlashBoard board(test.Options);
        board.Identify();
        DebugLines lines(KEL_DEBUG_FLASH_PART);
        ASSERT_EQ(_KelSerialFlashWriteStatusRegister(board.Handle(), 0), KEL_SUCCESS);
        EXPECT_EQ(board.Opcodes(), (std::vector<uint8_t>{test.Enable, 0x01}));
        EXPECT_EQ(board.Part.Status(), 0xBC);  // bits 7 and 2-5; the latch is the part's own
        EXPECT_TRUE(lines.Has("Entering _KelSerialFlashWriteStatusRegister - writing status register"));

        // A protected part refuses programs until it is unprotected.
        const std::vector<uint8_t> image = Pattern(8);
        _KelAtmelSerialFlashWriteImage(board.Handle(), image.data(), 8, 0, nullptr);
        EXPECT_EQ(board.Bytes()[0], 0xFF);
        ASSERT_EQ(_KelSerialFlashWriteStatusRegister(board.Handle(), 1), KEL_SUCCESS);
        EXPECT_EQ(board.Part.Status() & 0xBC, 0);
        ASSERT_EQ(_KelAtmelSerialFlashWriteImage(board.Handle(), image.data(), 8, 0, nullptr), KEL_SUCCESS);
        EXPECT_EQ(board.Bytes()[0], image[0]);
    }
}

// Power lost after the Nth programmed byte, or a part that never finishes: the writers
// fail and the part holds exactly the bytes that reached it.
TEST_F(FlashSpiTest, WritersFailOnAPartThatLosesPowerOrStaysBusy)
{
    using Writer = KEL_STATUS (*)(KEL_ADAPTER_HANDLE, const uint8_t*, uint32_t, uint32_t, KEL_PROGRESS_CALLBACK);
    struct Case {
        const char* Name;
        BoardOptions Options;
        Writer Write;
        uint64_t PowerLossAfter;  // 0: stuck busy instead
        uint32_t Kept;
    };
    const Case cases[] = {
        {"page writer, power lost", PagePart(), _KelAtmelSerialFlashWriteImage, 300, 300},
        {"page writer, stuck", PagePart(), _KelAtmelSerialFlashWriteImage, 0, 256},
        {"auto-increment writer, power lost", AutoIncrementPart(), _KelSstSerialFlashWriteImage, 301, 301},
        {"auto-increment writer, stuck", AutoIncrementPart(), _KelSstSerialFlashWriteImage, 0, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        FlashBoard board(test.Options);
        board.Identify();
        if (test.PowerLossAfter != 0) {
            board.Part.Array().Faults.PowerLossAfterBytes = test.PowerLossAfter;
        } else {
            board.Part.Array().Faults.StuckBusy = true;
        }
        const std::vector<uint8_t> image = Pattern(1000);
        EXPECT_EQ(test.Write(board.Handle(), image.data(), 1000, 0, nullptr), 0xC86A2051);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + test.Kept, board.Bytes().begin()));
        EXPECT_EQ(std::count(board.Bytes().begin() + test.Kept, board.Bytes().end(), 0xFF),
                  static_cast<long>(board.Bytes().size() - test.Kept));
    }
}

}  // namespace
}  // namespace kel_flash_spi_test
