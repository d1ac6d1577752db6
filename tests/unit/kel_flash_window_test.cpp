// The mapped flash window and generic image programming on simulated parts: window access
// and its bounds, range and image reads across the window's end with ownership given back
// on the way, the three parallel programming methods and the parallel erase, and the image
// and region writers of serial parts through the window, the flash slots and the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/flash_board_fixture.h"

namespace kel_flash_window_test {
namespace {

using flashtest::BoardOptions;
using flashtest::FlashBoard;
using flashtest::Pattern;
using flashtest::ProgressSeen;
using flashtest::RecordProgress;
using keltest::DebugLines;

// A page-programmed part with 4 KB sectors, identified, with Window bytes mapped and the
// window slots installed.
BoardOptions SerialBoard(uint32_t Window, uint32_t Bytes = 0x20000)
{
    BoardOptions options;
    options.FlashBytes = Bytes;
    options.Part.Manufacturer = 0xEF;
    options.Part.MemoryType = 0x40;
    options.Part.Capacity = 0x11;  // "Winbond W25Q Family", 128 KB
    options.Part.Profile = 15;
    options.WindowBytes = Window;
    return options;
}

class FlashWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ProgressSeen.clear(); }
};

TEST_F(FlashWindowTest, WindowAccessStaysInsideTheWindow)
{
    FlashBoard board(SerialBoard(0x2000));
    board.Bytes() = Pattern(board.Bytes().size());
    const std::vector<uint8_t>& bytes = board.Bytes();
    const KEL_ADAPTER_HANDLE handle = board.Handle();
    uint16_t word = 0;
    uint32_t dword = 0;
    uint8_t byte = 0;
    EXPECT_EQ(_KelMemReadFlash16(handle, 0x103, &word), KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);
    ASSERT_EQ(_KelMemReadFlash16(handle, 0x101, &word), KEL_SUCCESS);
    EXPECT_EQ(word, bytes[0x101] | bytes[0x102] << 8);
    ASSERT_EQ(_KelMemReadFlash32(handle, 0x2000 - 4, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, static_cast<uint32_t>(bytes[0x1FFC] | bytes[0x1FFD] << 8 | bytes[0x1FFE] << 16 |
                                           bytes[0x1FFF] << 24));
    EXPECT_EQ(_KelMemReadFlash32(handle, 0x2000 - 3, &dword), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelMemReadFlash32(handle, 0x102, &dword), KEL_STATUS_FLASH_INDEX_OUT_OF_RANGE);
    ASSERT_EQ(_KelMemReadFlash8(handle, 0x1FFF, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, bytes[0x1FFF]);
    EXPECT_EQ(_KelMemReadFlash8(handle, 0x2000, &byte), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelMemReadFlash8(handle, 0xFFFFFFFF, &byte), KEL_INVALID_PARAMETER);  // no wrap
    EXPECT_EQ(_KelMemReadFlash8(handle, 0, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelMemReadFlash8(keltest::ReleasedHandle(), 0, &byte), KEL_STATUS_ADAPTER_HANDLE_INVALID);

    // Writes program the part (bits can only be cleared) and keep to the window too.
    std::fill(board.Bytes().begin(), board.Bytes().end(), 0xFF);
    ASSERT_EQ(_KelMemWriteFlash32(handle, 0x1FFC, 0x12345678), KEL_SUCCESS);
    EXPECT_EQ(bytes[0x1FFC], 0x78);
    EXPECT_EQ(bytes[0x1FFF], 0x12);
    ASSERT_EQ(_KelMemWriteFlash8(handle, 0x40, 0x5A), KEL_SUCCESS);
    EXPECT_EQ(bytes[0x40], 0x5A);
    EXPECT_EQ(bytes[0x41], 0xFF);
    EXPECT_EQ(_KelMemWriteFlash16(handle, 0x1FFF, 1), KEL_INVALID_PARAMETER);

    // A window whose size is not known yet takes no access at all.
    board.Handle()->FlashInfo.FlashSize = 0;
    EXPECT_EQ(_KelMemReadFlash8(handle, 0, &byte), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelMemWriteFlash32(handle, 0, 0), KEL_INVALID_PARAMETER);
    board.Handle()->FlashInfo.MappedAddress = nullptr;
    board.Handle()->FlashInfo.FlashSize = 0x2000;
    EXPECT_EQ(_KelMemReadFlash8(handle, 0, &byte), KEL_INVALID_PARAMETER);
}

TEST_F(FlashWindowTest, OwnershipFormsTakeOwnershipOnlyWhenNotHeld)
{
    FlashBoard board(SerialBoard(0x2000));
    uint8_t byte = 0;
    ASSERT_EQ(_KelMemReadFlash8WithOwnership(board.Handle(), 4, &byte), KEL_SUCCESS);
    ASSERT_EQ(board.Ownership.size(), 2u);
    EXPECT_TRUE(board.Ownership[0].Take);
    EXPECT_FALSE(board.Ownership[0].Write);
    EXPECT_FALSE(board.Ownership[1].Take);

    ASSERT_EQ(KelAcquireFlashOwnership(board.Handle(), true), KEL_SUCCESS);
    ASSERT_EQ(_KelMemWriteFlash8WithOwnership(board.Handle(), 4, 0), KEL_SUCCESS);
    EXPECT_EQ(board.Ownership.size(), 3u);  // held already: no call
    ASSERT_EQ(KelReleaseFlashOwnership(board.Handle()), KEL_SUCCESS);

    board.OwnershipAnswer = flashtest::OWNERSHIP_REFUSED;
    EXPECT_EQ(_KelMemReadFlash32WithOwnership(board.Handle(), 4, nullptr), flashtest::OWNERSHIP_REFUSED);
    EXPECT_EQ(_KelMemReadFlash8WithOwnership(keltest::ReleasedHandle(), 0, &byte), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

TEST_F(FlashWindowTest, RangeReadsCrossTheWindowsEnd)
{
    FlashBoard board(SerialBoard(0x2000));
    board.Identify();
    board.Bytes() = Pattern(board.Bytes().size());
    std::vector<uint8_t> buffer(0x3000);
    const uint64_t start = board.Clock;
    ASSERT_EQ(KelMemReadFlashData(board.Handle(), 0, 0x3000, buffer.data(), RecordProgress), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), board.Bytes().begin()));
    EXPECT_EQ(board.WindowReads, 0x2000u);
    ASSERT_EQ(board.Sent(0x03).size(), 1u);
    EXPECT_EQ(board.Sent(0x03)[0].Address, 0x2000u);
    // Ownership is given back for 5 ms after 4096 bytes.
    ASSERT_EQ(board.Ownership.size(), 4u);
    EXPECT_GE(board.Ownership[2].Nanoseconds - board.Ownership[1].Nanoseconds, 5000000u);
    EXPECT_FALSE(board.Ownership[3].Take);
    EXPECT_EQ(ProgressSeen.front(), 33u);
    EXPECT_GT(board.Clock, start);

    // Without a window every byte is bit-banged.
    board.Handle()->FlashInfo.MappedAddress = nullptr;
    board.Part.Commands.clear();
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_EQ(KelMemReadFlashData(board.Handle(), 0x100, 0x200, buffer.data(), nullptr), KEL_SUCCESS);
    EXPECT_EQ(board.Sent(0x03).size(), 1u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 0x200, board.Bytes().begin() + 0x100));
    EXPECT_EQ(KelMemReadFlashData(board.Handle(), 0x1F000, 0x1001, buffer.data(), nullptr), KEL_INVALID_PARAMETER);
}

TEST_F(FlashWindowTest, ARangeReadStopsWhenOwnershipCannotBeTakenAgain)
{
    FlashBoard board(SerialBoard(0x2000));
    board.RefuseTakesFrom = 2;
    std::vector<uint8_t> buffer(0x2000);
    DebugLines lines(KEL_DEBUG_FLASH_FAILURE);
    EXPECT_EQ(KelMemReadFlashData(board.Handle(), 0, 0x2000, buffer.data(), nullptr), flashtest::OWNERSHIP_REFUSED);
    EXPECT_TRUE(lines.Has("Lost flash access!"));
    EXPECT_EQ(board.WindowReads, 4096u);
}

TEST_F(FlashWindowTest, ImageReadNeedsABufferAsLargeAsTheWindow)
{
    FlashBoard board(SerialBoard(0x2000));
    board.Bytes() = Pattern(board.Bytes().size());
    std::vector<uint8_t> buffer(0x2000);
    uint32_t size = 0x1000;
    EXPECT_EQ(KelMemReadFlashImageWithSemaphore(board.Handle(), buffer.data(), &size, nullptr), 0xC86A0002);
    EXPECT_EQ(size, 0x2000u);
    ASSERT_EQ(KelMemReadFlashImageWithSemaphore(board.Handle(), buffer.data(), &size, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), board.Bytes().begin()));
    board.Handle()->FlashInfo.MappedAddress = nullptr;
    EXPECT_EQ(KelMemReadFlashImageWithSemaphore(board.Handle(), buffer.data(), &size, nullptr), KEL_INVALID_PARAMETER);
}

// ---- parallel parts ----

struct ParallelBoard {
    // 32 KB at least: the command addresses lie inside the part.
    explicit ParallelBoard(const sim::SimParallelFlashConfig& Config, uint32_t Bytes = 0x8000)
        : Board([Bytes] {
              BoardOptions options;
              options.FlashBytes = Bytes;
              return options;
          }()),
          Part(Board.UseParallelPart(Config))
    {
        Board.UseWindowSlots();
        Board.Handle()->Operations.KelEraseFlashImage = _KelGenericEraseParallelFlash;
    }
    FlashBoard Board;
    sim::SimParallelFlash& Part;
};

TEST_F(FlashWindowTest, ParallelPartsAreErasedThroughTheModuleAndProgrammedByTheirMethod)
{
    std::vector<uint8_t> image = Pattern(0x8000);
    for (size_t index = 0; index < image.size(); index += 7) {
        image[index] = 0xFF;
    }
    const auto programmed = static_cast<size_t>(std::count_if(image.begin(), image.end(), [](uint8_t b) { return b != 0xFF; }));
    struct Case {
        const char* Name;
        sim::SimParallelFlashConfig Config;
    };
    const Case cases[] = {
        {"byte programs", {0xBFD6, sim::SimParallelProtocol::ByteProgram}},
        {"pages of 64", {0x1FDC, sim::SimParallelProtocol::PageWrite, 64}},
        {"pages of 256", {0x1FBA, sim::SimParallelProtocol::PageWrite, 256}},
        {"program and verify", {0x89B4, sim::SimParallelProtocol::ProgramVerify}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        ParallelBoard parallel(test.Config);
        std::fill(parallel.Board.Bytes().begin(), parallel.Board.Bytes().end(), 0x00);
        ASSERT_EQ(_KelGenericWriteFlashImage(parallel.Board.Handle(), image.data(), 0x8000, RecordProgress),
                  KEL_SUCCESS);
        EXPECT_EQ(parallel.Board.Bytes(), image);
        EXPECT_EQ(parallel.Part.ChipErases, 1u);
        if (test.Config.Protocol == sim::SimParallelProtocol::ByteProgram) {
            // The 0xFF bytes were left as the erase left them.
            const auto commands = std::count_if(parallel.Part.Writes.begin(), parallel.Part.Writes.end(),
                                                [](const sim::SimBusWrite& w) { return w.Address == 0x5555 && w.Value == 0xA0; });
            EXPECT_EQ(static_cast<size_t>(commands), programmed);
        }
    }
}

TEST_F(FlashWindowTest, AnAlreadyBlankParallelPartIsNotErased)
{
    {
        ParallelBoard parallel({0xBFD6, sim::SimParallelProtocol::ByteProgram});
        ASSERT_EQ(_KelGenericEraseParallelFlash(parallel.Board.Handle()), KEL_SUCCESS);
        EXPECT_TRUE(parallel.Part.Writes.empty());
    }
    // One byte of data is enough for an erase.
    ParallelBoard blocks({0x89B4, sim::SimParallelProtocol::ProgramVerify});
    blocks.Board.Bytes()[0x7FFF] = 0;
    ASSERT_EQ(_KelGenericEraseParallelFlash(blocks.Board.Handle()), KEL_SUCCESS);
    EXPECT_EQ(blocks.Part.ChipErases, 1u);
    EXPECT_EQ(blocks.Board.Bytes()[0x7FFF], 0xFF);
}

TEST_F(FlashWindowTest, ParallelWritersFailOnAPartThatLosesPowerOrNeverFinishes)
{
    struct Case {
        const char* Name;
        sim::SimParallelFlashConfig Config;
        bool Stuck;  // else power is lost after the 10th programmed byte
        long Kept;
    };
    const Case cases[] = {
        {"byte programs, power lost", {0xBFD6, sim::SimParallelProtocol::ByteProgram}, false, 10},
        {"pages, power lost", {0x1FDC, sim::SimParallelProtocol::PageWrite, 64}, false, 10},
        {"program and verify, power lost", {0x89B4, sim::SimParallelProtocol::ProgramVerify}, false, 10},
        {"byte programs, stuck", {0xBFD6, sim::SimParallelProtocol::ByteProgram}, true, 1},
        {"pages, stuck", {0x1FDC, sim::SimParallelProtocol::PageWrite, 64}, true, 64},
        {"program and verify, stuck", {0x89B4, sim::SimParallelProtocol::ProgramVerify}, true, 1},
    };
    const std::vector<uint8_t> image = Pattern(0x100);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        ParallelBoard parallel(test.Config);
        if (test.Stuck) {
            parallel.Part.Array().Faults.StuckBusy = true;
        } else {
            parallel.Part.Array().Faults.PowerLossAfterBytes = 10;
        }
        EXPECT_EQ(_KelGenericWriteFlashImageEx(parallel.Board.Handle(), image.data(), 0x100, 3, nullptr), 0xC86A2051);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + test.Kept, parallel.Board.Bytes().begin()));
        EXPECT_EQ(std::count(parallel.Board.Bytes().begin() + test.Kept, parallel.Board.Bytes().end(), 0xFF),
                  0x8000 - test.Kept);
    }
}

// ---- serial image and region writers ----

TEST_F(FlashWindowTest, RegionsAreWrittenThroughTheWindowAndBitBangedBeyondIt)
{
    FlashBoard board(SerialBoard(0x2000));
    board.UseWindowSlots();
    board.Identify();
    std::fill(board.Bytes().begin(), board.Bytes().end(), 0x00);
    const std::vector<uint8_t> image = Pattern(0x2000);
    ASSERT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x2000, 0x1000, RecordProgress), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), board.Bytes().begin() + 0x1000));
    EXPECT_EQ(board.Bytes()[0x0FFF], 0x00);  // outside the region's sectors
    EXPECT_EQ(board.Bytes()[0x3000], 0x00);
    EXPECT_EQ(board.SerialWindow.Writes, 0x1000u);
    ASSERT_FALSE(board.Sent(0x02).empty());
    EXPECT_EQ(board.Sent(0x02).front().Address, 0x2000u);
    EXPECT_EQ(board.Sent(0x20).size(), 2u);
    EXPECT_EQ(ProgressSeen.back(), 100u);
    // Write ownership held around window bytes only, given back for 5 ms after 4096 bytes.
    EXPECT_TRUE(board.Ownership.front().Write);
    EXPECT_EQ(board.Takes(), 1u);
}

TEST_F(FlashWindowTest, ARegionAtOrBeyondTheWindowIsBitBangedAlone)
{
    FlashBoard board(SerialBoard(0x2000));
    board.UseWindowSlots();
    board.Identify();
    const std::vector<uint8_t> image = Pattern(0x1000);
    ASSERT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x1000, 0x4000, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), board.Bytes().begin() + 0x4000));
    EXPECT_EQ(board.SerialWindow.Writes, 0u);
    EXPECT_EQ(board.WindowReads, 1u);  // only the byte-0 read before writing
}

TEST_F(FlashWindowTest, RegionChecks)
{
    FlashBoard board(SerialBoard(0x2000));
    board.UseWindowSlots();
    const std::vector<uint8_t> image = Pattern(0x100);
    EXPECT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x100, 0, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    board.Identify();
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x100, 0x1800, nullptr), 0xC86A200F);
    EXPECT_TRUE(lines.Has("Flash region offset does not align to Flash sector size.  Sector size = 0x1000 and "
                          "requested Region Offset = 0x1800"));
    EXPECT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x100, 0x20001, nullptr), 0xC86A200F);
    EXPECT_TRUE(lines.Has("Incorrect Region Offset 0x20001"));
    EXPECT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x1001, 0x1F000, nullptr), 0xC86A2010);
    EXPECT_EQ(_KelGenericWriteFlashRegion(board.Handle(), nullptr, 0x100, 0, nullptr), 0xC86A2010);
    EXPECT_TRUE(board.Part.Commands.empty());

    // A module whose region erase keeps failing: ten attempts, then its status.
    // The slot is a plain function pointer, so its count is static: reset for a repeated run.
    static uint32_t attempts;
    attempts = 0;
    board.Handle()->Operations.KelEraseFlashRegion = [](KEL_ADAPTER_HANDLE, uint32_t, uint32_t) {
        attempts++;
        return KEL_STATUS(0xC86A2025);
    };
    EXPECT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x100, 0x1000, nullptr), 0xC86A2025);
    EXPECT_EQ(attempts, 10u);
    EXPECT_TRUE(lines.Has("Flash erase error"));

    // A part without sectors takes regions at offset 0 only.
    board.Handle()->FlashInfo.SmallSectorSize = 0;
    board.Handle()->FlashInfo.LargeSectorSize = 0;
    EXPECT_EQ(_KelGenericWriteFlashRegion(board.Handle(), image.data(), 0x100, 0x1000, nullptr), 0xC86A200F);
    EXPECT_TRUE(lines.Has("Flash sector erase not supported on this hardware.  Unable to program flash at region "
                          "offset 0x1000"));
}

TEST_F(FlashWindowTest, ImagesGoThroughTheSlotsWithoutOwnershipAndBitBangedWithoutAWindow)
{
    const std::vector<uint8_t> image = Pattern(0x3000);
    struct Case {
        const char* Name;
        bool Mapped;
        bool OwnershipSlots;
        uint64_t WindowWrites;
    };
    const Case cases[] = {
        {"window", true, true, 0x2000},
        {"flash slots, no ownership", true, false, 0x2000},
        {"no window", false, true, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        FlashBoard board(SerialBoard(0x2000));
        board.UseWindowSlots();
        board.Identify();
        if (!test.Mapped) {
            board.Window->Mappable = false;
            board.MapWindow(0x2000);
            board.Handle()->Operations.KelReadFlash8 = _KelBitBangReadFlash8;
        }
        if (!test.OwnershipSlots) {
            board.Handle()->Operations.KelAcquireFlashOwnership = nullptr;
            board.Handle()->Operations.KelReleaseFlashOwnership = nullptr;
        }
        std::fill(board.Bytes().begin(), board.Bytes().end(), 0x00);
        ASSERT_EQ(_KelGenericWriteFlashImage(board.Handle(), image.data(), 0x3000, nullptr), KEL_SUCCESS);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), board.Bytes().begin()));
        EXPECT_EQ(board.SerialWindow.Writes, test.WindowWrites);
        EXPECT_EQ(board.Ownership.empty(), !(test.Mapped && test.OwnershipSlots));
    }
}

TEST_F(FlashWindowTest, ImageWriterChecks)
{
    FlashBoard board(SerialBoard(0x2000));
    board.UseWindowSlots();
    board.Identify();
    const std::vector<uint8_t> image = Pattern(0x100);
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(_KelGenericWriteFlashImageEx(board.Handle(), image.data(), 0x100, 0, nullptr), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_TRUE(lines.Has("MAC address preservation not supported in generic function."));
    EXPECT_EQ(_KelGenericWriteFlashImage(board.Handle(), image.data(), 0x20001, nullptr), 0xC86A2010);
    EXPECT_EQ(_KelGenericWriteFlashImage(board.Handle(), nullptr, 0x100, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelGenericWriteFlashImage(keltest::ReleasedHandle(), image.data(), 0x100, nullptr),
              KEL_STATUS_ADAPTER_HANDLE_INVALID);
    board.Handle()->FlashInfo.WriteStrategy = KEL_FLASH_WRITE_WINDOW_ONLY;
    EXPECT_EQ(_KelSerialFlashWriteImage(board.Handle(), image.data(), 0x100, 0x4000, nullptr), 0x086A200E);
    board.Handle()->FlashInfo.SerialFlashSetUp = 0;
    EXPECT_EQ(_KelSerialFlashWriteImage(board.Handle(), image.data(), 0x100, 0, nullptr), 0x086A200E);
}

// Power lost after the Nth programmed byte, or a part stuck busy, while the window writer
// runs: the writers fail and the part holds what reached it.
TEST_F(FlashWindowTest, WindowWritersFailOnAPartThatLosesPowerOrStaysBusy)
{
    const std::vector<uint8_t> image = Pattern(0x3000);
    for (const uint64_t after : {uint64_t{100}, uint64_t{0x2800}}) {
        SCOPED_TRACE(after);
        FlashBoard board(SerialBoard(0x2000));
        board.UseWindowSlots();
        board.Identify();
        board.Part.Array().Faults.PowerLossAfterBytes = after;
        EXPECT_EQ(_KelGenericWriteFlashImage(board.Handle(), image.data(), 0x3000, nullptr), 0xC86A2051);
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<long>(after), board.Bytes().begin()));
        EXPECT_EQ(std::count(board.Bytes().begin() + static_cast<long>(after), board.Bytes().end(), 0xFF),
                  static_cast<long>(board.Bytes().size() - after));
    }
    {
        // A part that takes programs but flips no bit fails the window writer's read-back.
        FlashBoard board(SerialBoard(0x2000));
        board.Identify();
        board.Part.Array().Faults.ProgramFlipsNoBits = true;
        board.Bytes()[0] = 0x00;  // not what the image holds
        EXPECT_EQ(_KelSerialFlashUsingBarsWriteImage(board.Handle(), image.data(), 0x10, 0, nullptr), 0xC86A2051);
        EXPECT_EQ(board.SerialWindow.Writes, 25u);
        EXPECT_FALSE(board.Ownership.back().Take);
    }
    FlashBoard stuck(SerialBoard(0x2000));
    stuck.UseWindowSlots();
    stuck.Identify();
    stuck.Part.Array().Faults.StuckBusy = true;
    EXPECT_NE(_KelGenericWriteFlashImage(stuck.Handle(), image.data(), 0x3000, nullptr), KEL_SUCCESS);
}

}  // namespace
}  // namespace kel_flash_window_test
