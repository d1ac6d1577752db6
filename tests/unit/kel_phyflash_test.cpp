// The part-0x32 PHY's flash services over the simulated PHY's NVR registers: part
// identification, taking and giving back the NVR interface, byte, word, image and page access,
// erase, the paged part's page-size rule, the PHY reset, bounded waits on a PHY that never
// finishes, and the PHY flash ownership given back on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelphyflash.h"
#include "sim/phy/phy_external.h"
#include "tests/unit/ext_phy_fixture.h"

namespace kel_phyflash_test {
namespace {

using extphytest::Access;
using extphytest::PHY_ACCESS_FAILED;

// The MMD in which the tests address the NVR registers. The PMA reset bit is the exception: the
// reset test looks for it in MMD 1.
constexpr uint8_t NVR = 30;
constexpr uint16_t NVR_CONTROL = 0x0100;
constexpr uint16_t DATA_HIGH = 0x0104;
constexpr uint16_t DATA_LOW = 0x0105;
constexpr uint16_t CONFIGURATION = 0xC450;
constexpr uint32_t ERROR_MASKS = 0x80180;

// The density sits in the type byte here, so Capacity stays 0. The part comes out as 0x80000
// bytes, the same as NvrBoard's default storage, so the erase test can look at the last byte,
// 0x7FFFF.
sim::SimNvrPhyConfig PagedPart()
{
    sim::SimNvrPhyConfig config;
    config.Manufacturer = 0x1F;
    config.MemoryType = 0x24;
    config.Capacity = 0x00;
    return config;
}

// The slot form of detection, as a module installs it.
KEL_STATUS DetectSlot(KEL_ADAPTER_HANDLE Handle, KEL_PHY_FLASH_INFO*) { return _KelAquantiaDetectPhyFlash(Handle); }

// A simulated part-0x32 PHY over memory flash, with the byte and word slots installed as a
// module fills them, so the generic accessors and the front end's range checks work.
struct NvrBoard {
    // Must stay declared before Board: members are built in declaration order and the simulated
    // PHY is made over this storage. Destruction runs the other way round, so the storage outlives
    // the PHY that uses it.
    sim::SimMemoryPhyStorage Flash;
    extphytest::ExternalPhyAdapter Board;

    explicit NvrBoard(const sim::SimNvrPhyConfig& Config = {}, uint32_t Size = 0x80000)
        : Flash(Size), Board(sim::MakeSimNvrPhy(Flash, Config))
    {
        // Filling the slots does not detect a part. A test that needs a known size calls Detect(),
        // or writes the description itself as the stuck-NVR test does.
        KEL_ADAPTER_OPERATIONS& ops = Board.Adapter->Operations;
        ops.KelDetectPhyFlash = DetectSlot;
        ops.KelWritePhyFlash8 = _KelAquantiaWritePhyFlash8;
        ops.KelReadPhyFlash8 = _KelAquantiaReadPhyFlash8;
        ops.KelWritePhyFlash16 = _KelWritePhyFlash16;
        ops.KelReadPhyFlash16 = _KelReadPhyFlash16;
        ops.KelWritePhyFlash32 = _KelWritePhyFlash32;
        ops.KelReadPhyFlash32 = _KelReadPhyFlash32;
    }
    KEL_ADAPTER_HANDLE Handle() const { return Board.Adapter; }

    // Detects the part and starts the counts and the access log afresh.
    void Detect()
    {
        // A failed ASSERT returns from Detect() only, not from the test that called it, so the
        // test's own checks still run and may fail as a consequence.
        ASSERT_EQ(_KelAquantiaDetectPhyFlash(Handle()), KEL_SUCCESS);
        // Detection itself takes ownership once and writes the NVR registers. Without this reset a
        // later check for exactly one take would see two, and the command counts would include the
        // identification.
        Board.Accesses.clear();
        Board.OwnershipTakes = Board.OwnershipReturns = 0;
    }
    KEL_PHY_FLASH_INFO Description() const
    {
        // The description is copied out as bytes, which also works after a refused detection: the
        // manufacturer and device word are then filled in and the size is 0.
        KEL_PHY_FLASH_INFO info{};
        std::memcpy(&info, Handle()->ExternalPhy.FlashDescription, sizeof(info));
        return info;
    }
    // Lists the values written to one NVR register in the order they were logged. The last
    // argument of To() selects writes; the reset test passes false there to count reads.
    std::vector<uint16_t> Sent(uint16_t Register) const
    {
        std::vector<uint16_t> values;
        for (const Access& access : Board.To(NVR, Register, true)) {
            values.push_back(access.Value);
        }
        return values;
    }
    // Compares the whole 16-bit value, with no mask. 0xC002 and 0xC402 are therefore counted
    // apart, which the image test needs to tell a page's last chunk from the ones before it.
    size_t Count(uint16_t Register, uint16_t Value) const
    {
        const std::vector<uint16_t> values = Sent(Register);
        return static_cast<size_t>(std::count(values.begin(), values.end(), Value));
    }
};

// Byte i is (7i + 3) mod 256, so the data starts 3, 10, 17 and byte 37 wraps to 6. Neighbouring
// bytes differ, which makes a shifted or swapped byte visible; the sequence repeats every 256
// bytes.
std::vector<uint8_t> Pattern(size_t Size)
{
    std::vector<uint8_t> bytes(Size);
    for (size_t i = 0; i < Size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// The progress callback receives nothing but the percentage, so its record has to be global. Clear
// it before each operation whose progress is checked.
std::vector<uint32_t> Percentages;
void RecordProgress(uint32_t Percent) { Percentages.push_back(Percent); }

// ---- identification ----

struct DetectCase {
    uint8_t Manufacturer;
    uint8_t MemoryType;
    uint8_t Capacity;
    KEL_STATUS Expected;
    // Expected size in bytes; 0 where detection refuses the part.
    uint32_t Size;
};

TEST(PhyFlashDetect, SizesTheKnownPartsAndRefusesTheOthers)
{
    // In the first row capacity 0x17 is 23 and the size is 2 to the power 23, 0x800000. The byte
    // is not a plain exponent for every part: 0x1C (28) gives 2 to the 28, yet 0x3A (58) gives 2
    // to the 26. The last row repeats the first row's type and capacity under another manufacturer
    // and is refused, so the manufacturer takes part in the decision.
    const DetectCase cases[] = {
        {0xEF, 0x40, 0x17, KEL_SUCCESS, 0x800000},
        {0xEF, 0x40, 0x23, KEL_STATUS_PHY_FLASH_NOT_PRESENT, 0},
        {0x20, 0xBA, 0xFF, KEL_SUCCESS, 0x200000},
        {0xC2, 0x20, 0x3A, KEL_SUCCESS, 0x4000000},
        {0xC2, 0x20, 0x1C, KEL_SUCCESS, 0x10000000},
        {0x1F, 0x24, 0x00, KEL_SUCCESS, 0x80000},  // density 4 in the type byte
        {0x1F, 0x27, 0x01, KEL_STATUS_PHY_FLASH_NOT_PRESENT, 0},
        {0x9D, 0x40, 0x17, KEL_STATUS_PHY_FLASH_NOT_PRESENT, 0},
    };
    for (const DetectCase& c : cases) {
        // The casts to int matter: a uint8_t would be streamed as a character, not as a
        // hexadecimal number.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.Manufacturer) << "/" << int(c.Capacity));
        sim::SimNvrPhyConfig config;
        config.Manufacturer = c.Manufacturer;
        config.MemoryType = c.MemoryType;
        config.Capacity = c.Capacity;
        NvrBoard board(config);
        keltest::DebugLines lines(ERROR_MASKS);
        EXPECT_EQ(_KelAquantiaDetectPhyFlash(board.Handle()), c.Expected);
        const KEL_PHY_FLASH_INFO info = board.Description();
        EXPECT_EQ(info.Manufacturer, c.Manufacturer);
        // The type byte is the high half and the capacity byte the low half, so 0x40 and 0x17 give
        // 0x4017. This holds for refused parts as well.
        EXPECT_EQ(info.DeviceWord, uint32_t(c.MemoryType) << 8 | c.Capacity);
        EXPECT_EQ(info.Size, c.Size);
        EXPECT_EQ(board.Handle()->ExternalPhy.FlashDetected, c.Expected == KEL_SUCCESS ? 1 : 0);
        EXPECT_EQ(lines.Has("PHY flash is not available."), c.Expected != KEL_SUCCESS);
        // The identification is the last command sent, whether the part is accepted or refused;
        // nothing further goes to the control register afterwards.
        EXPECT_EQ(board.Sent(NVR_CONTROL).back(), 0x809F);
        EXPECT_EQ(board.Board.OwnershipTakes, 1u);
        EXPECT_EQ(board.Board.OwnershipReturns, 1u);
        EXPECT_EQ(board.Handle()->ExternalPhy.FlashOwned, 0);
    }
}

TEST(PhyFlashDetect, TakesOwnershipOnlyWhenNotHeldAndGivesBackOnlyWhatItTook)
{
    {
        // The module's frame already holds it: detection neither takes nor gives it back.
        NvrBoard board;
        board.Handle()->ExternalPhy.FlashOwned = 1;
        EXPECT_EQ(_KelAquantiaDetectPhyFlash(board.Handle()), KEL_SUCCESS);
        EXPECT_EQ(board.Board.OwnershipTakes, 0u);
        EXPECT_EQ(board.Board.OwnershipReturns, 0u);
        EXPECT_EQ(board.Handle()->ExternalPhy.FlashOwned, 1);
    }
    {
        // Ownership refused: its status, and the PHY is not touched.
        NvrBoard board;
        board.Board.OwnershipAnswer = 0xC86A2045;
        EXPECT_EQ(_KelAquantiaDetectPhyFlash(board.Handle()), 0xC86A2045u);
        EXPECT_TRUE(board.Board.To(NVR, NVR_CONTROL, true).empty());
        EXPECT_EQ(board.Board.OwnershipReturns, 0u);
    }
    {
        // A PHY that never finishes the identification: no flash, after a bounded wait.
        sim::SimNvrPhyConfig config;
        config.CommandsStuck = true;
        NvrBoard board(config);
        keltest::DebugLines lines(ERROR_MASKS);
        // Detection turns the timeout into "not present", and only the debug line tells the cause.
        // The other flash operations report KEL_STATUS_PHY_FLASH_TIMEOUT for the same condition.
        EXPECT_EQ(_KelAquantiaDetectPhyFlash(board.Handle()), KEL_STATUS_PHY_FLASH_NOT_PRESENT);
        EXPECT_TRUE(lines.Has("NVR command timed out."));
        EXPECT_EQ(board.Handle()->ExternalPhy.FlashDetected, 0);
        EXPECT_EQ(board.Board.OwnershipReturns, 1u);
    }
}

// ---- the NVR interface ----

TEST(PhyFlashNvr, AcquireStopsThePhysUseAndReleaseRestartsIt)
{
    NvrBoard board;
    ASSERT_EQ(_KelAquantiaAcquirePhyFlash(board.Handle()), KEL_SUCCESS);
    // This register tells who has the interface: 3 while it is acquired, 0 once it is released.
    // The prepare test below relies on the same reading.
    EXPECT_EQ(board.Board.Peek(NVR, 0xC452), 3);
    EXPECT_EQ(board.Board.Peek(NVR, 0xC451), 0x01FF);
    EXPECT_NE(board.Board.Peek(NVR, NVR_CONTROL) & 0x2000, 0);
    EXPECT_EQ(board.Board.Peek(NVR, 0x0000) & 0x8000, 0);    // soft reset pulsed and cleared
    // A pulse: bit 0x4000 is set and then cleared, so both writes must appear in this order.
    EXPECT_EQ(board.Sent(0xC006), (std::vector<uint16_t>{0x4000, 0x0000}));
    ASSERT_EQ(_KelAquantiaReleasePhyFlash(board.Handle()), KEL_SUCCESS);
    // The log is not cleared between the two calls, so this list spans acquisition and release.
    // Near the end 0x8041 raises bit 0x8000, then 0x0040 drops it together with bit 0x0001, and
    // the last write leaves the register at 0.
    EXPECT_EQ(board.Sent(0xC001), (std::vector<uint16_t>{0x0041, 0x0041, 0x8041, 0x0040, 0x0000}));
    EXPECT_EQ(board.Board.Peek(NVR, 0xC452), 0);

    // A failing step ends the acquisition with the PHY layer's status.
    board.Board.FailingWrites.insert({NVR, 0xC451});
    EXPECT_EQ(_KelAquantiaAcquirePhyFlash(board.Handle()), PHY_ACCESS_FAILED);
}

TEST(PhyFlashNvr, ConfigurationKeepsTheOtherBitsAndFirmwareVersionReads)
{
    NvrBoard board;
    // Starting from all ones makes each cleared bit visible. With a zero start, a call that wiped
    // the neighbouring fields would look the same as one that kept them.
    ASSERT_TRUE(board.Board.Phy->Write(NVR, CONFIGURATION, 0xFFFF));
    ASSERT_EQ(_KelAquantiaChangePhyNvrConfig(board.Handle(), 4, 1, 3), KEL_SUCCESS);
    // The call replaces three fields, masks 0x0700, 0x0070 and 0x0003. Clearing them in 0xFFFF
    // leaves 0xF88C; the arguments 4, 1 and 3 then go in as 0x0400, 0x0010 and 0x0003, giving
    // 0xFC9F.
    EXPECT_EQ(board.Board.Peek(NVR, CONFIGURATION), 0xF88C | 0x0400 | 0x0010 | 0x0003);
    EXPECT_NE(board.Board.Peek(NVR, 0xC451) & 0x0100, 0);

    uint16_t version = 0;
    EXPECT_EQ(_KelAquantiaGetExternalPhyFirmwareVersion(board.Handle(), &version), KEL_SUCCESS);
    EXPECT_EQ(version, 0x0305);
    board.Board.FailingReads.insert({NVR, 0x0020});
    EXPECT_EQ(_KelAquantiaGetExternalPhyFirmwareVersion(board.Handle(), &version), PHY_ACCESS_FAILED);
}

TEST(PhyFlashNvr, PrepareOnThePagedPartNeedsABinaryPageSize)
{
    {
        sim::SimNvrPhyConfig config = PagedPart();
        config.BinaryPageSize = false;
        NvrBoard board(config);
        board.Detect();
        keltest::DebugLines lines(ERROR_MASKS);
        // The call reports an error although the page-size command did go out: the new size needs
        // a power-on reset, so the caller must not carry on as if the part were ready.
        EXPECT_EQ(_KelAquantiaPreparePhyFlash(board.Handle()), KEL_STATUS_PHY_FLASH_PAGE_SIZE_CHANGED);
        EXPECT_EQ(board.Count(NVR_CONTROL, 0xC03D), 1u);
        // Together with the next check this fixes the bytes that follow the command. Data words
        // carry their low byte first, as the image test shows, so they are 0x2A, 0x80 and 0xA6.
        EXPECT_EQ(board.Count(DATA_LOW, 0x802A), 1u);
        EXPECT_EQ(board.Count(DATA_HIGH, 0x00A6), 1u);
        EXPECT_TRUE(lines.Has("PowerOn reset is required."));
        EXPECT_EQ(board.Board.Peek(NVR, 0xC452), 0);  // the interface went back to the PHY
    }
    {
        NvrBoard board(PagedPart());
        board.Detect();
        EXPECT_EQ(_KelAquantiaPreparePhyFlash(board.Handle()), KEL_SUCCESS);
        EXPECT_EQ(board.Count(NVR_CONTROL, 0xC03D), 0u);
        // On success the interface stays acquired, unlike in the refused case above, so whoever
        // calls prepare has to release it afterwards.
        EXPECT_EQ(board.Board.Peek(NVR, 0xC452), 3);
    }
}

// ---- byte and word access ----

TEST(PhyFlashBytes, WordsAreBigEndianAndReadBack)
{
    NvrBoard board;
    board.Detect();
    EXPECT_EQ(KelWritePhyFlash16(board.Handle(), 0x10, 0x1234), KEL_SUCCESS);
    EXPECT_EQ(board.Flash.Bytes()[0x10], 0x12);
    EXPECT_EQ(board.Flash.Bytes()[0x11], 0x34);
    EXPECT_EQ(KelWritePhyFlash32(board.Handle(), 0x20, 0xA1B2C3D4), KEL_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(board.Flash.Bytes().begin() + 0x20, board.Flash.Bytes().begin() + 0x24),
              (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));

    uint16_t word = 0;
    uint32_t dword = 0;
    EXPECT_EQ(KelReadPhyFlash16(board.Handle(), 0x10, &word), KEL_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(KelReadPhyFlash32(board.Handle(), 0x20, &dword), KEL_SUCCESS);
    EXPECT_EQ(dword, 0xA1B2C3D4u);

    // The low byte lies beyond the flash: nothing is stored.
    word = 0x5555;
    // 0x7FFFF is the last valid address, so the high byte could be read while its partner at
    // 0x80000 could not. The output must not receive half a word.
    EXPECT_EQ(KelReadPhyFlash16(board.Handle(), 0x7FFFF, &word), KEL_INVALID_PARAMETER);
    EXPECT_EQ(word, 0x5555);
    // How many times ownership changes hands depends on how the word accesses are split up, so the
    // check asks for balance and not for a fixed number.
    EXPECT_EQ(board.Board.OwnershipTakes, board.Board.OwnershipReturns);
}

TEST(PhyFlashBytes, ByteWriteBeyondTheSizeSendsNothing)
{
    NvrBoard board;
    board.Detect();
    // Called directly, without the front end, so it is the byte function's own range check that
    // answers. Valid addresses end at 0x7FFFF.
    EXPECT_EQ(_KelAquantiaWritePhyFlash8(board.Handle(), 0x80000, 0x00), KEL_INVALID_PARAMETER);
    EXPECT_TRUE(board.Sent(NVR_CONTROL).empty());
    // Ownership is taken before the address is refused, so the refusal path has to give it back
    // too.
    EXPECT_EQ(board.Board.OwnershipTakes, 1u);
    EXPECT_EQ(board.Board.OwnershipReturns, 1u);
}

TEST(PhyFlashBytes, ByteWriteGoesOutWithAddressBytesAfterWriteEnable)
{
    NvrBoard board;
    board.Detect();
    ASSERT_EQ(_KelAquantiaWritePhyFlash8(board.Handle(), 0x1234, 0x5A), KEL_SUCCESS);
    EXPECT_EQ(board.Flash.Bytes()[0x1234], 0x5A);
    // The configuration in force when the byte command starts: one data byte, three address bytes.
    uint16_t configuration = 0;
    bool sent = false;
    // Walks the log in order and remembers the latest configuration write. It must stop at the
    // first byte command, or a configuration written for a later command would replace the one
    // being checked.
    for (const Access& access : board.Board.Accesses) {
        if (access.Write && access.Mmd == NVR && access.Register == CONFIGURATION) {
            configuration = access.Value;
        }
        if (access.Write && access.Mmd == NVR && access.Register == NVR_CONTROL && access.Value == 0xC00B) {
            sent = true;
            break;
        }
    }
    ASSERT_TRUE(sent);
    // The mask picks two of the fields set by _KelAquantiaChangePhyNvrConfig: 1 in the 0x0700
    // field is the data length and 3 in the 0x0003 field the address length. The 0x0070 field is
    // left out of the comparison.
    EXPECT_EQ(configuration & 0x0703, 0x0103);
    EXPECT_EQ(board.Count(NVR_CONTROL, 0xC006), 1u);
    EXPECT_EQ(board.Sent(NVR_CONTROL).back() & 0xFF, 0x05);  // the disable's status check
    EXPECT_EQ(board.Count(NVR_CONTROL, 0xC004), 1u);
}

// ---- images ----

struct ImageCase {
    const char* Name;
    sim::SimNvrPhyConfig Config;
    // Control word that programs the last chunk of a page. The chunks before it use the same word
    // with bit 0x0400 added.
    uint16_t Program;
};

TEST(PhyFlashImage, ErasedWriteReadsBackOnBothKindsOfPart)
{
    const ImageCase cases[] = {{"write-enable part", {}, 0xC002}, {"paged part", PagedPart(), 0xC082}};
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        NvrBoard board(c.Config);
        board.Detect();
        std::fill(board.Flash.Bytes().begin(), board.Flash.Bytes().end(), 0x00);  // erase must undo this
        // 1001 is a multiple of neither 4 nor 256, so both the last chunk and the last page are
        // partly filled: three full pages take 768 bytes and 233 remain.
        const std::vector<uint8_t> image = Pattern(1001);
        Percentages.clear();
        // The fourth argument, 1, asks for an erase before programming; the short-page test passes
        // 0 and gets none.
        ASSERT_EQ(_KelAquantiaWritePhyFlashImage(board.Handle(), image.data(), uint32_t(image.size()), 1,
                                                 RecordProgress),
                  KEL_SUCCESS);
        EXPECT_EQ(Percentages.back(), 100u);
        EXPECT_TRUE(std::is_sorted(Percentages.begin(), Percentages.end()));
        EXPECT_EQ(board.Count(NVR_CONTROL, c.Program), 4u);  // four pages, one last chunk each
        // A 256-byte page goes out as 64 chunks of four bytes. All but the last carry bit 0x0400,
        // so four pages give 4 * 63 = 252 of these.
        EXPECT_EQ(board.Count(NVR_CONTROL, c.Program | 0x0400), 4u * 63);
        EXPECT_EQ(board.Count(NVR_CONTROL, 0xC006), c.Program == 0xC002 ? 5u : 0u);  // erase + pages
        EXPECT_EQ(board.Flash.Bytes()[1001], 0xFF);

        // A length that is not a multiple of four: the bytes after it stay untouched.
        std::vector<uint8_t> buffer(image.size() + 8, 0xAA);
        Percentages.clear();
        ASSERT_EQ(_KelAquantiaReadPhyFlashImage(board.Handle(), buffer.data(), uint32_t(image.size()),
                                                RecordProgress),
                  KEL_SUCCESS);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), buffer.begin()));
        EXPECT_TRUE(
            std::all_of(buffer.begin() + long(image.size()), buffer.end(), [](uint8_t b) { return b == 0xAA; }));
        EXPECT_EQ(Percentages.front(), 0u);
        EXPECT_EQ(Percentages.back(), 100u);
        // One take for the write and one for the read: each image operation holds ownership
        // throughout, not page by page.
        EXPECT_EQ(board.Board.OwnershipTakes, 2u);
        EXPECT_EQ(board.Board.OwnershipReturns, 2u);
    }
}

TEST(PhyFlashImage, ShortLastPageGoesOutPaddedWith0xFF)
{
    NvrBoard board;
    board.Detect();
    const std::vector<uint8_t> image = Pattern(300);
    // The progress callback is optional, so a null pointer is accepted.
    ASSERT_EQ(_KelAquantiaWritePhyFlashImage(board.Handle(), image.data(), 300, 0, nullptr), KEL_SUCCESS);
    // This register receives the start address of each page: 0 for the first and 0x0100, or 256,
    // for the second.
    const std::vector<uint16_t> offsets = board.Sent(0x0103);
    EXPECT_NE(std::find(offsets.begin(), offsets.end(), 0x0000), offsets.end());
    EXPECT_NE(std::find(offsets.begin(), offsets.end(), 0x0100), offsets.end());

    // The program chunks' data, two words each: page 2 carries bytes 256-299, then 0xFF.
    std::vector<uint16_t> low;
    std::vector<uint16_t> high;
    uint16_t lastLow = 0;
    uint16_t lastHigh = 0;
    // A program command sends whatever the two data registers hold at that moment. Replaying the
    // log and sampling the latest data at each command pairs every chunk with its own words, even
    // if other commands use the registers in between.
    for (const Access& access : board.Board.Accesses) {
        if (!access.Write || access.Mmd != NVR) {
            continue;
        }
        if (access.Register == DATA_LOW) {
            lastLow = access.Value;
        } else if (access.Register == DATA_HIGH) {
            lastHigh = access.Value;
        } else if (access.Register == NVR_CONTROL && (access.Value & 0xFBFF) == 0xC002) {
            // The mask 0xFBFF drops bit 0x0400, so the branch catches 0xC402 and 0xC002 alike and
            // gathers all chunks of both pages, 2 * 64 = 128.
            low.push_back(lastLow);
            high.push_back(lastHigh);
        }
    }
    ASSERT_EQ(low.size(), 128u);
    // Chunk 64 + 10 is the eleventh of page 2 and starts at byte 256 + 10 * 4 = 296. Within a data
    // word the lower address is the low byte, the opposite of the big-endian order used by the
    // 16-bit and 32-bit accessors.
    EXPECT_EQ(low[64 + 10], uint16_t(image[296] | image[297] << 8));
    EXPECT_EQ(high[64 + 10], uint16_t(image[298] | image[299] << 8));
    // Chunk 75 begins at byte 300, just past the image, and the padding runs to the page's end at
    // byte 511.
    for (size_t chunk = 64 + 11; chunk < 128; ++chunk) {
        EXPECT_EQ(low[chunk], 0xFFFF);
        EXPECT_EQ(high[chunk], 0xFFFF);
    }
    EXPECT_TRUE(std::equal(image.begin(), image.end(), board.Flash.Bytes().begin()));
    EXPECT_EQ(board.Flash.Bytes()[300], 0xFF);
}

TEST(PhyFlashImage, EraseClearsTheFlashOrReportsTheFailure)
{
    {
        NvrBoard board;
        board.Detect();
        std::fill(board.Flash.Bytes().begin(), board.Flash.Bytes().end(), 0x00);
        EXPECT_EQ(_KelAquantiaErasePhyFlash(board.Handle()), KEL_SUCCESS);
        EXPECT_TRUE(std::all_of(board.Flash.Bytes().begin(), board.Flash.Bytes().end(),
                                [](uint8_t b) { return b == 0xFF; }));
    }
    {
        NvrBoard board(PagedPart());
        board.Detect();
        std::fill(board.Flash.Bytes().begin(), board.Flash.Bytes().end(), 0x00);
        EXPECT_EQ(_KelAquantiaErasePhyFlash(board.Handle()), KEL_SUCCESS);
        EXPECT_EQ(board.Flash.Bytes()[0x7FFFF], 0xFF);
        EXPECT_EQ(board.Count(DATA_LOW, 0x8094), 1u);
        EXPECT_EQ(board.Count(DATA_HIGH, 0x009A), 1u);
        // The counts are unsigned, so their sum is zero only if both are. The paged part is erased
        // without the enable and disable commands that surround a byte write.
        EXPECT_EQ(board.Count(NVR_CONTROL, 0xC006) + board.Count(NVR_CONTROL, 0xC004), 0u);
    }
    {
        sim::SimNvrPhyConfig config;
        config.EraseFails = true;
        NvrBoard board(config);
        board.Detect();
        keltest::DebugLines lines(ERROR_MASKS);
        EXPECT_EQ(_KelAquantiaErasePhyFlash(board.Handle()), KEL_STATUS_PHY_FLASH_ERASE_FAILED);
        EXPECT_TRUE(lines.Has("Erase error."));
        // The erase failure is found after ownership was taken, so it must still be returned once.
        EXPECT_EQ(board.Board.OwnershipReturns, 1u);
    }
}

// ---- ownership on every path, and bounded waits ----

struct Operation {
    const char* Name;
    std::function<KEL_STATUS(KEL_ADAPTER_HANDLE)> Run;
};

const std::vector<Operation>& Operations()
{
    // The image and the buffer are static so that the lambdas below can use them without
    // capturing, and so that they stay alive as long as the operation list. At 600 bytes the image
    // covers two full pages and part of a third.
    static const std::vector<uint8_t> image = Pattern(600);
    static std::vector<uint8_t> buffer(600);
    static const std::vector<Operation> operations = {
        {"byte write", [](KEL_ADAPTER_HANDLE H) { return _KelAquantiaWritePhyFlash8(H, 0x40, 0x12); }},
        {"byte read",
         [](KEL_ADAPTER_HANDLE H) {
             uint8_t value = 0;
             return _KelAquantiaReadPhyFlash8(H, 0x40, &value);
         }},
        {"image read",
         [](KEL_ADAPTER_HANDLE H) {
             return _KelAquantiaReadPhyFlashImage(H, buffer.data(), uint32_t(buffer.size()), nullptr);
         }},
        {"image write",
         [](KEL_ADAPTER_HANDLE H) {
             return _KelAquantiaWritePhyFlashImage(H, image.data(), uint32_t(image.size()), 1, nullptr);
         }},
        {"erase", [](KEL_ADAPTER_HANDLE H) { return _KelAquantiaErasePhyFlash(H); }},
    };
    return operations;
}

TEST(PhyFlashOwnership, GivenBackOnFailureAndLeftAloneWhenTheCallerHoldsIt)
{
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.Name);
        {
            NvrBoard board;
            board.Detect();
            // Set after Detect(), which needs this register to work. Each operation writes it, so
            // all of them must fail with the PHY layer's status.
            board.Board.FailingWrites.insert({NVR, NVR_CONTROL});
            EXPECT_EQ(operation.Run(board.Handle()), PHY_ACCESS_FAILED);
            EXPECT_EQ(board.Board.OwnershipTakes, 1u);
            EXPECT_EQ(board.Board.OwnershipReturns, 1u);
            EXPECT_EQ(board.Handle()->ExternalPhy.FlashOwned, 0);
        }
        {
            NvrBoard board;
            board.Detect();
            // Plays a caller who already holds ownership. The operation must succeed without
            // taking it and must leave the flag set, or the caller would lose ownership in the
            // middle of its own work.
            board.Handle()->ExternalPhy.FlashOwned = 1;
            EXPECT_EQ(operation.Run(board.Handle()), KEL_SUCCESS);
            EXPECT_EQ(board.Board.OwnershipTakes, 0u);
            EXPECT_EQ(board.Board.OwnershipReturns, 0u);
            EXPECT_EQ(board.Handle()->ExternalPhy.FlashOwned, 1);
        }
        {
            // Refused ownership: its status, nothing sent to the NVR interface.
            NvrBoard board;
            board.Detect();
            board.Board.OwnershipAnswer = 0xC86A2045;
            EXPECT_EQ(operation.Run(board.Handle()), 0xC86A2045u);
            EXPECT_TRUE(board.Sent(NVR_CONTROL).empty());
            EXPECT_EQ(board.Board.OwnershipReturns, 0u);
        }
    }
}

TEST(PhyFlashOwnership, AStuckNvrTimesOutInsteadOfHanging)
{
    for (const Operation& operation : Operations()) {
        SCOPED_TRACE(operation.Name);
        sim::SimNvrPhyConfig config;
        config.CommandsStuck = true;
        NvrBoard board(config);
        // The part was found before the PHY stopped answering.
        KEL_PHY_FLASH_INFO info{0xEF, 0x80000, 0x4013, 0};
        // Detect() would fail on a stuck PHY, so the description is planted by hand. The size must
        // be nonzero and cover the operations' addresses, or they would be refused before reaching
        // the wait that is tested here.
        std::memcpy(board.Handle()->ExternalPhy.FlashDescription, &info, sizeof(info));
        board.Handle()->ExternalPhy.FlashDetected = 1;
        EXPECT_EQ(operation.Run(board.Handle()), KEL_STATUS_PHY_FLASH_TIMEOUT);
        EXPECT_EQ(board.Board.OwnershipTakes, 1u);
        EXPECT_EQ(board.Board.OwnershipReturns, 1u);
    }
}

// ---- PHY reset ----

TEST(PhyFlashReset, WaitsForThePmaResetBitAndGivesUpAfterFifteenReads)
{
    {
        NvrBoard board;
        keltest::DebugLines lines(ERROR_MASKS);
        EXPECT_EQ(_KelResetExternalPhy(board.Handle()), KEL_SUCCESS);
        EXPECT_TRUE(lines.Has("PHY reset is done after 600 ms."));
        EXPECT_EQ(board.Board.Peek(NVR, 0xC452) & 0x3, 0);
        EXPECT_NE(board.Board.Peek(NVR, 0xC001) & 0x8000, 0);
        // The reset sets the bit and clears it again; both writes are needed, in this order.
        EXPECT_EQ(board.Sent(0xC452), (std::vector<uint16_t>{0x0001, 0x0000}));
    }
    {
        sim::SimNvrPhyConfig config;
        config.ResetStuck = true;
        NvrBoard board(config);
        EXPECT_EQ(_KelResetExternalPhy(board.Handle()), KEL_STATUS_PHY_FLASH_TIMEOUT);
        // Counts reads of register 0 in MMD 1. Exactly 15 shows that the wait is bounded and that
        // it does not give up early.
        EXPECT_EQ(board.Board.To(1, 0x0000, false).size(), 15u);
    }
}

}  // namespace
}  // namespace kel_phyflash_test
