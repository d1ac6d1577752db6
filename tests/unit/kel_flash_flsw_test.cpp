// The FLSW flash command interface on the simulated controller over a serial part: command
// checks, small accesses, region erase in chunks under ownership, burst reads and writes
// with their progress, the region write, and a controller that never becomes ready.
#include <gtest/gtest.h>

#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/flash_board_fixture.h"

namespace kel_flash_flsw_test {
namespace {

using flashtest::BoardOptions;
using flashtest::FlashBoard;
using flashtest::Pattern;
using flashtest::ProgressSeen;
using flashtest::RecordProgress;
using keltest::DebugLines;

// A board whose module reaches its 128 KB flash through FLSW, as module 0 fills the slots.
struct FlswBoard : FlashBoard {
    FlswBoard() : FlashBoard(BoardOptions{})
    {
        ProgressSeen.clear();
        Handle()->FlashInfo.FlashSize = 0x20000;
        KEL_ADAPTER_OPERATIONS& ops = Handle()->Operations;
        ops.KelWriteFlash8 = _KelFlswWriteFlash8;
        ops.KelReadFlash8 = _KelFlswReadFlash8;
        ops.KelEraseFlashRegion = KelFlswEraseFlashRegion;
    }
    std::vector<sim::SimFlswCommand> Of(uint8_t Opcode) const
    {
        std::vector<sim::SimFlswCommand> found;
        for (const sim::SimFlswCommand& command : Flsw.Commands) {
            if (command.Opcode == Opcode) {
                found.push_back(command);
            }
        }
        return found;
    }
};

std::vector<uint32_t> Dwords(size_t Count)
{
    std::vector<uint32_t> dwords(Count);
    for (size_t index = 0; index < Count; index++) {
        dwords[index] = static_cast<uint32_t>(0x01020304u * (index + 1));
    }
    return dwords;
}

TEST(FlswTest, CommandsOutsideTheAddressRangeAreNotIssued)
{
    FlswBoard board;
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(_KelFlswIssueCommand(board.Handle(), KEL_FLSW_READ, 0x1000000), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelFlswIssueCommand(board.Handle(), 0x10000000, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(board.Flsw.ControlPolls, 0u);
    EXPECT_EQ(board.Flsw.Commands.size(), 0u);
    // A command the controller does not take.
    EXPECT_EQ(_KelFlswIssueCommand(board.Handle(), 0x03000000, 0x40), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(lines.Has("Hardware rejected opcode=3000000, addr=40"));
    EXPECT_EQ(_KelFlswSetBurstCount(board.Handle(), 4096), KEL_INVALID_PARAMETER);
    ASSERT_EQ(_KelFlswSetBurstCount(board.Handle(), 4095), KEL_SUCCESS);
    bool done = false;
    ASSERT_EQ(_KelFlswWaitForReady(board.Handle(), &done), KEL_SUCCESS);
    EXPECT_TRUE(done);
}

TEST(FlswTest, SmallAccesses)
{
    FlswBoard board;
    ASSERT_EQ(_KelFlswWriteFlash16(board.Handle(), 0x101, 0xBEEF), KEL_SUCCESS);
    EXPECT_EQ(board.Bytes()[0x101], 0xEF);
    EXPECT_EQ(board.Bytes()[0x102], 0xBE);
    EXPECT_EQ(board.Bytes()[0x103], 0xFF);
    ASSERT_EQ(board.Flsw.Commands.size(), 1u);
    EXPECT_EQ(board.Flsw.Commands[0].BurstBytes, 2u);
    EXPECT_EQ(board.Takes(), 1u);  // written under ownership
    EXPECT_FALSE(board.Ownership.back().Take);

    uint32_t dword = 0;
    ASSERT_EQ(_KelFlswReadFlash32(board.Handle(), 0x100, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, 0xFFBEEFFFu);
    uint8_t byte = 0;
    ASSERT_EQ(_KelFlswReadFlash8(board.Handle(), 0x102, &byte), KEL_SUCCESS);
    EXPECT_EQ(byte, 0xBE);
    EXPECT_EQ(board.Takes(), 1u);  // reads take none

    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(_KelFlswWriteFlash32(board.Handle(), 0x1FFFD, 0), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(lines.Has("Error: Trying to write beyond Flash Size"));
    EXPECT_EQ(_KelFlswWriteFlash(board.Handle(), 0, 5, 0), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelFlswReadFlash16(board.Handle(), 0x1FFFF, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(_KelFlswReadFlash8(keltest::ReleasedHandle(), 0, &byte), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    board.OwnershipAnswer = flashtest::OWNERSHIP_REFUSED;
    EXPECT_EQ(_KelFlswWriteFlash8(board.Handle(), 0, 0), flashtest::OWNERSHIP_REFUSED);
}

TEST(FlswTest, RegionEraseCoversEverySectorTheRegionTouches)
{
    struct Case {
        const char* Name;
        uint32_t Offset, Size;
        std::vector<uint32_t> Sectors;
    };
    const Case cases[] = {
        {"one byte at the end of a sector", 0x1FFF, 1, {0x1000}},
        {"two bytes across a sector boundary", 0x1FFF, 2, {0x1000, 0x2000}},
        {"nothing", 0x3000, 0, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        FlswBoard board;
        std::fill(board.Bytes().begin(), board.Bytes().end(), 0);
        ASSERT_EQ(KelFlswEraseFlashRegion(board.Handle(), test.Offset, test.Size), KEL_SUCCESS);
        std::vector<uint32_t> sectors;
        for (const sim::SimFlswCommand& command : board.Of(2)) {
            sectors.push_back(command.Address);
        }
        EXPECT_EQ(sectors, test.Sectors);
        for (const uint32_t sector : test.Sectors) {
            EXPECT_EQ(board.Bytes()[sector], 0xFF);
            EXPECT_EQ(board.Bytes()[sector + 0xFFF], 0xFF);
        }
    }
}

TEST(FlswTest, RegionEraseHoldsOwnershipForFourSectorsAtATime)
{
    FlswBoard board;
    ASSERT_EQ(KelFlswEraseFlashRegion(board.Handle(), 0, 0x5000), KEL_SUCCESS);
    EXPECT_EQ(board.Of(2).size(), 5u);
    ASSERT_EQ(board.Ownership.size(), 4u);
    EXPECT_EQ(board.Takes(), 2u);
    EXPECT_GE(board.Ownership[2].Nanoseconds - board.Ownership[1].Nanoseconds, 10000000u);

    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    EXPECT_EQ(KelFlswEraseFlashRegion(board.Handle(), 0x1F000, 0x1001), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(lines.Has("Region offset: 0001f000 + Region Size: 00001001 exceeded FlashSize: 00020000"));
    board.RefuseTakesFrom = 4;
    EXPECT_EQ(KelFlswEraseFlashRegion(board.Handle(), 0, 0x5000), flashtest::OWNERSHIP_REFUSED);
    EXPECT_TRUE(lines.Has("Failed to acquire flash ownership - c86a0a02"));
    // The first chunk's ownership was given back before the refused take.
    EXPECT_FALSE(board.Ownership[board.Ownership.size() - 2].Take);
}

TEST(FlswTest, WritesSendDwordBurstsAndTheLastBytesOneByOne)
{
    FlswBoard board;
    const std::vector<uint32_t> data = Dwords(2);
    ASSERT_EQ(_KelFlswWriteFlashData(board.Handle(), 0x400, 6, data.data(), RecordProgress), KEL_SUCCESS);
    const std::vector<sim::SimFlswCommand> writes = board.Of(1);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].Address, 0x400u);
    EXPECT_EQ(writes[0].BurstBytes, 4u);
    EXPECT_EQ(writes[1].Address, 0x404u);
    EXPECT_EQ(writes[1].BurstBytes, 1u);
    EXPECT_EQ(writes[2].Address, 0x405u);
    EXPECT_EQ(board.Flsw.DataWrites, 3u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    EXPECT_TRUE(std::equal(bytes, bytes + 6, board.Bytes().begin() + 0x400));
    EXPECT_EQ(board.Bytes()[0x406], 0xFF);
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{100, 100}));

    // 64 dwords a burst.
    board.Flsw.Commands.clear();
    const std::vector<uint32_t> many = Dwords(100);
    ASSERT_EQ(_KelFlswWriteFlashData(board.Handle(), 0x1000, 400, many.data(), nullptr), KEL_SUCCESS);
    ASSERT_EQ(board.Of(1).size(), 2u);
    EXPECT_EQ(board.Of(1)[1].BurstBytes, 144u);
    EXPECT_EQ(_KelFlswWriteFlashData(board.Handle(), 0x1FFFC, 8, many.data(), nullptr), KEL_INVALID_PARAMETER);
}

TEST(FlswTest, ReadsRunInBurstsOf1023Dwords)
{
    FlswBoard board;
    for (size_t index = 0; index < board.Bytes().size(); index++) {
        board.Bytes()[index] = static_cast<uint8_t>(index * 7);
    }
    std::vector<uint32_t> buffer(1024);
    ASSERT_EQ(_KelFlswReadFlashData(board.Handle(), 0x2000, 4096, buffer.data(), RecordProgress), KEL_SUCCESS);
    const std::vector<sim::SimFlswCommand> reads = board.Of(0);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].BurstBytes, 1023u * 4);
    EXPECT_EQ(reads[1].Address, 0x2000u + 1023 * 4);
    EXPECT_EQ(reads[1].BurstBytes, 4u);
    EXPECT_TRUE(std::equal(reinterpret_cast<const uint8_t*>(buffer.data()),
                           reinterpret_cast<const uint8_t*>(buffer.data()) + 4096, board.Bytes().begin() + 0x2000));
    EXPECT_EQ(ProgressSeen, (std::vector<uint32_t>{99, 99}));
    EXPECT_EQ(board.Takes(), 0u);

    EXPECT_EQ(_KelFlswReadFlashData(board.Handle(), 0, 6, buffer.data(), nullptr), KEL_INVALID_PARAMETER);
    ProgressSeen.clear();
    EXPECT_EQ(_KelFlswReadFlashData(board.Handle(), 0, 0, buffer.data(), RecordProgress), KEL_SUCCESS);
    EXPECT_TRUE(ProgressSeen.empty());

    uint32_t size = 0x1000;
    EXPECT_EQ(_KelFlswReadFlashImage(board.Handle(), buffer.data(), &size, nullptr), 0xC86A0002);
    EXPECT_EQ(size, 0x20000u);
    std::vector<uint32_t> image(0x8000);
    ASSERT_EQ(_KelFlswReadFlashImage(board.Handle(), image.data(), &size, nullptr), KEL_SUCCESS);
    EXPECT_EQ(image[0x800], buffer[0]);
}

TEST(FlswTest, RegionWriteErasesAndWrites)
{
    FlswBoard board;
    std::fill(board.Bytes().begin(), board.Bytes().end(), 0);
    const std::vector<uint32_t> data = Dwords(0x400);
    ASSERT_EQ(_KelFlswWriteFlashRegion(board.Handle(), data.data(), 0x1000, 0x3000, nullptr), KEL_SUCCESS);
    EXPECT_TRUE(std::equal(reinterpret_cast<const uint8_t*>(data.data()),
                           reinterpret_cast<const uint8_t*>(data.data()) + 0x1000, board.Bytes().begin() + 0x3000));
    EXPECT_EQ(board.Bytes()[0x2FFF], 0);
    DebugLines lines(KEL_DEBUG_FLASH_FAILURE);
    EXPECT_EQ(_KelFlswWriteFlashRegion(board.Handle(), data.data(), 0x1001, 0x1F000, nullptr), 0xC86A2010);
    EXPECT_TRUE(lines.Has("Flash image doesn't fit flash device"));
    EXPECT_EQ(_KelFlswWriteFlashRegion(board.Handle(), data.data(), 0, 0, nullptr), 0xC86A2010);
}

// A part that loses power mid-write, and a controller that never becomes ready: the
// writers fail and the part holds what reached it.
TEST(FlswTest, WritesFailWhenThePartLosesPowerOrTheControllerHangs)
{
    const std::vector<uint32_t> data = Dwords(0x100);
    {
        FlswBoard board;
        board.Part.Array().Faults.PowerLossAfterBytes = 10;
        EXPECT_EQ(_KelFlswWriteFlashData(board.Handle(), 0, 0x400, data.data(), nullptr), 0xC86A0004);
        EXPECT_TRUE(std::equal(reinterpret_cast<const uint8_t*>(data.data()),
                               reinterpret_cast<const uint8_t*>(data.data()) + 10, board.Bytes().begin()));
        EXPECT_EQ(board.Bytes()[10], 0xFF);
        EXPECT_FALSE(board.Ownership.back().Take);  // given back
    }
    FlswBoard board;
    board.Part.Array().Faults.StuckBusy = true;
    const uint64_t start = board.Clock;
    EXPECT_EQ(_KelFlswWriteFlash32(board.Handle(), 0, 0), 0xC86A0004);
    EXPECT_GE(board.Clock - start, 10000000000u);  // ten million polls 1 us apart
    EXPECT_FALSE(board.Ownership.back().Take);
}

}  // namespace
}  // namespace kel_flash_flsw_test
