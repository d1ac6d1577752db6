// The flash-part table, part lookup with the external table of fparts.txt, the serial
// flash's ID probes over the bit-bang lines of a simulated part, the set-up of the flash
// description, and the parallel-flash ID command with its sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "tests/unit/flash_board_fixture.h"
#include "tests/unit/kel_test_host.h"

namespace kel_flash_parts_test {
namespace {

using flashtest::BoardOptions;
using flashtest::FlashBoard;
using keltest::DebugLines;

// The parts as their data sheets and the table have always named them.
struct ExpectedProfile {
    uint32_t Strategy;
    uint8_t Chip, Small, Large, Read, Program;
    uint16_t WriteEnable;
    uint8_t Unprotect;
    uint32_t SmallSector, LargeSector;
};
constexpr ExpectedProfile ExpectedProfiles[26] = {
    {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1, 0x1000, 0x10000}, {0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x0006, 0, 0, 0x8000},
    {0, 0x62, 0x00, 0x52, 0x03, 0x02, 0x0006, 0, 0, 0x10000},      {0, 0xC7, 0xD7, 0x00, 0x03, 0x02, 0x0006, 0, 0x1000, 0},
    {0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006, 1, 0x1000, 0x10000}, {0, 0xC7, 0x50, 0x81, 0x03, 0x82, 0x0006, 0, 0, 0x8000},
    {0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x1000, 0x8000},  {0, 0x00, 0xD7, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x1000, 0x10000},
    {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1, 0x100, 0x10000},  {0, 0xC7, 0x00, 0x00, 0x0B, 0x02, 0x0006, 0, 0, 0},
    {0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x0006, 0, 0, 0x8000},       {0, 0xC7, 0x00, 0xD8, 0x0B, 0x02, 0x0006, 0, 0, 0x10000},
    {0, 0x00, 0xDB, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x100, 0x10000},  {0, 0xC7, 0x20, 0xD8, 0x0B, 0x02, 0x0006, 0, 0x1000, 0x10000},
    {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0, 0x1000, 0x10000}, {0, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 0, 0x100, 0x10000},
    {1, 0xC7, 0x20, 0xD8, 0x0B, 0xAD, 0x5006, 1, 0x1000, 0x1000A}, {1, 0x60, 0x20, 0x52, 0x00, 0xAF, 0x5006, 1, 0x1000, 0x8000},
    {1, 0x60, 0x20, 0x52, 0x0B, 0xAF, 0x5006, 1, 0x1000, 0x8000},  {2, 0x62, 0x00, 0x52, 0x03, 0x02, 0x0006, 0, 0, 0x10000},
    {2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x5006, 1, 0x1000, 0x8000},  {2, 0x60, 0x20, 0x52, 0x03, 0x02, 0x5006, 0, 0x1000, 0x10000},
    {2, 0xC7, 0xD7, 0xD8, 0x03, 0x02, 0x0006, 0, 0x1000, 0x8000},  {2, 0x00, 0xDB, 0xD8, 0x03, 0x02, 0x0006, 0, 0x100, 0x10000},
    {2, 0xC7, 0x20, 0xD8, 0x03, 0x02, 0x0006, 1, 0x1000, 0x10000}, {2, 0xC7, 0x20, 0x00, 0x03, 0x02, 0x0000, 0, 0x1000, 0},
};

struct ExpectedRow {
    uint16_t Id;
    const char* Name;
    uint32_t Size;
    uint32_t Profile;
};
const ExpectedRow ExpectedRows[67] = {
    {0xFDFD, "Generic JEDEC Flash", 0, 1},        {0x1F65, "Atmel 25F512", 0x10000, 2},
    {0x1F60, "Atmel 25F1024", 0x20000, 2},        {0x1F63, "Atmel 25F2048", 0x40000, 3},
    {0x1F64, "Atmel 25F4096", 0x80000, 3},        {0x1F66, "Atmel 25FS Family", 0, 4},
    {0x1F43, "Atmel 25DF021", 0x40000, 5},        {0x1F44, "Atmel 25DF041A", 0x80000, 5},
    {0x1F45, "Atmel 26DF081", 0x100000, 5},       {0x1F46, "Atmel 26DF161", 0x200000, 5},
    {0x1F47, "Atmel 26DF321", 0x400000, 5},       {0x1F27, "Atmel 45DB321", 0x10000, 6},
    {0x1F85, "Adesto 25SF081", 0x100000, 5},      {0x1F87, "Adesto 25SF321", 0x400000, 5},
    {0x9D7B, "PMC 25LV512", 0x10000, 7},          {0x9D7C, "PMC 25LV010", 0x20000, 7},
    {0x9D7D, "PMC 25LV020", 0x40000, 8},          {0x9D7E, "PMC 25LV040", 0x80000, 8},
    {0x9D13, "PMC 25LV080", 0x100000, 8},         {0x9D14, "PMC 25LV016", 0x200000, 8},
    {0xC220, "MX 25L Family", 0, 9},              {0xC224, "MX 25L1633E", 0x200000, 9},
    {0xC228, "MX 25R3235F", 0x400000, 9},         {0xC223, "MX 25V Family", 0, 1},
    {0x2020, "Numonyx M25P Family", 0, 10},       {0x20FC, "Numonyx M25P05", 0x10000, 11},
    {0x20FD, "Numonyx M25P10", 0x20000, 11},      {0x20FE, "Numonyx M25P", 0, 12},
    {0x2040, "Numonyx M45PE Family", 0, 13},      {0x2080, "Numonyx M25PE Family", 0, 13},
    {0x20FB, "Numonyx M25PE16", 0x200000, 14},    {0x2071, "Numonyx M25PX Family", 0, 14},
    {0x20BA, "Numonyx N25Q032", 0x400000, 1},     {0x20BB, "Numonyx N25Q064A", 0x800000, 1},
    {0xEF10, "Winbond W25P10", 0x20000, 12},      {0xEF11, "Winbond W25P20", 0x40000, 12},
    {0xEF12, "Winbond W25P40", 0x80000, 12},      {0xEF40, "Winbond W25Q Family", 0, 15},
    {0xEF30, "Winbond W25X Family", 0, 15},       {0xEF70, "Winbond W25Q128", 0, 15},
    {0x0102, "Spansion S25FL032P", 0x400000, 15}, {0x0120, "Spansion S25FL128S", 0x1000000, 16},
    {0x0140, "Spansion S25FL208K", 0x800000, 15}, {0xBF41, "SST 25VF016B", 0x200000, 17},
    {0xBF4A, "SST 25VF032B", 0x400000, 17},       {0xBF8D, "SST 25VF040B", 0x80000, 17},
    {0xBF8E, "SST 25VF080B", 0x100000, 17},       {0xBF80, "SST 25VF080", 0x100000, 18},
    {0xBF44, "SST 25VF040", 0x80000, 19},         {0xBF43, "SST 25VF020", 0x40000, 19},
    {0xBF49, "SST 25VF010", 0x20000, 19},         {0x1F86, "Protected Atmel Flash", 0, 20},
    {0xBF86, "Protected SST Flash", 0, 21},       {0xC286, "Protected MX Flash", 0, 22},
    {0x9D86, "Protected PMC Flash", 0, 23},       {0x2086, "Protected Numonyx Flash", 0, 24},
    {0xBF00, "Protected SST Flash", 0, 21},       {0x9D00, "Protected PMC Flash", 0, 23},
    {0x2000, "Protected Numonyx Flash", 0, 24},   {0x1C30, "EON EN25Q  Family", 0, 25},
    {0x1C70, "EON EN25QH16 Flash", 0x200000, 25}, {0xF832, "Fidelix FM25S16A", 0x200000, 1},
    {0x3730, "Amic A25L040M", 0x80000, 1},        {0x8C30, "ESMT F25L04PA", 0x80000, 15},
    {0xFAFA, "Protected Flash", 0, 26},           {0xFEFE, "40G Protected Flash", 0, 26},
    {0xC840, "GigaDevice GD25Q127C", 0x1000000, 25},
};

TEST(FlashPartTable, HoldsTheSixtySevenPartsInOrder)
{
    ASSERT_EQ(KelFlashPartTable.size(), 67u);
    for (size_t index = 0; index < KelFlashPartTable.size(); index++) {
        SCOPED_TRACE(index);
        const KEL_FLASH_PART& part = KelFlashPartTable[index];
        const ExpectedRow& row = ExpectedRows[index];
        const ExpectedProfile& profile = ExpectedProfiles[row.Profile - 1];
        EXPECT_EQ(part.FlashId, row.Id);
        EXPECT_STREQ(part.Name, row.Name);
        EXPECT_EQ(part.Size, row.Size);
        EXPECT_EQ(part.WriteStrategy, profile.Strategy);
        EXPECT_EQ(part.ChipEraseOpcode, profile.Chip);
        EXPECT_EQ(part.SmallEraseOpcode, profile.Small);
        EXPECT_EQ(part.LargeEraseOpcode, profile.Large);
        EXPECT_EQ(part.ReadOpcode, profile.Read);
        EXPECT_EQ(part.ProgramOpcode, profile.Program);
        EXPECT_EQ(part.WriteEnableOpcodes, profile.WriteEnable);
        EXPECT_EQ(part.Unprotect, profile.Unprotect);
        EXPECT_EQ(part.SmallSectorSize, profile.SmallSector);
        EXPECT_EQ(part.LargeSectorSize, profile.LargeSector);
    }
}

TEST(FlashPartTable, UnknownIdsComeBackAsTheGenericPart)
{
    DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
    uint16_t id = 0x1234;
    const KEL_FLASH_PART* part = nullptr;
    EXPECT_FALSE(_KelFindFlashPart(&id, &part));
    EXPECT_EQ(id, 0xFDFD);
    EXPECT_EQ(part, &KelFlashPartTable[0]);
    EXPECT_TRUE(lines.Has("Trying to find FlashID: 0x1234"));
    EXPECT_TRUE(lines.Has("Flash ID not found, assuming generic flash"));

    id = 0xBF8E;
    EXPECT_TRUE(_KelFindFlashPart(&id, &part));
    EXPECT_STREQ(part->Name, "SST 25VF080B");
    const char* name = nullptr;
    EXPECT_EQ(KelGetFlashPartName(0x20FB, &name), KEL_SUCCESS);
    EXPECT_STREQ(name, "Numonyx M25PE16");
}

// ---- fparts.txt ----

class ExternalTableTest : public ::testing::Test {
protected:
    void TearDown() override { KelDisableExternalFlashTable(); }
    void WriteFile(const std::string& Text) { std::ofstream(Scratch.Path / "fparts.txt") << Text; }
    static uint32_t LoadedCount()
    {
        uint32_t count = 0;
        _KelGetExternalFlashTable(&count);
        return count;
    }
    keltest::ScratchDirectory Scratch;
};

constexpr const char* GoodRecord = "ABCD, 131072, 4096, 65536, Test Part 1 , 0, C7, 20, D8, 3, 2, 6, 1\n";

TEST_F(ExternalTableTest, CommentsAndBlankLinesAroundOneGoodRecord)
{
    WriteFile(std::string("; parts of our own\n\n   \t\n") + GoodRecord);
    ASSERT_EQ(KelEnableExternalFlashTable(), KEL_SUCCESS);
    uint32_t count = 0;
    const KEL_EXTERNAL_FLASH_PART* records = _KelGetExternalFlashTable(&count);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records[0].FlashId, 0xABCD);
    EXPECT_EQ(records[0].Size, 131072u);
    EXPECT_STREQ(records[0].Name, "Test Part 1 ");  // leading blanks dropped, trailing kept
    EXPECT_EQ(records[0].ChipEraseOpcode, 0xC7);
    EXPECT_EQ(records[0].WriteEnableOpcodes, 0x6);
    EXPECT_EQ(records[0].Unprotect, 1);

    uint16_t id = 0xABCD;
    const KEL_FLASH_PART* part = nullptr;
    ASSERT_TRUE(_KelFindFlashPart(&id, &part));
    EXPECT_STREQ(part->Name, "Test Part 1 ");
    EXPECT_EQ(part->LargeSectorSize, 65536u);
}

TEST_F(ExternalTableTest, TheBuiltInRowWinsOverAnExternalOne)
{
    WriteFile("EF40, 1024, 0, 0, Imposter, 0, C7, 0, 0, 3, 2, 6, 0\n");
    ASSERT_EQ(KelEnableExternalFlashTable(), KEL_SUCCESS);
    uint16_t id = 0xEF40;
    const KEL_FLASH_PART* part = nullptr;
    ASSERT_TRUE(_KelFindFlashPart(&id, &part));
    EXPECT_STREQ(part->Name, "Winbond W25Q Family");
}

TEST_F(ExternalTableTest, BadRecordsStopTheLoad)
{
    const std::string longName(50, 'N');
    struct Case {
        const char* Name;
        std::string Text;
        KEL_STATUS Status;
        uint32_t Count;
        const char* Message;
    };
    const Case cases[] = {
        {"name of 50 characters", "1234, 1, 0, 0, " + longName + ", 0, C7, 0, 0, 3, 2, 6, 0\n", 0xC86A1011, 0,
         "Error: In line 1 of the txt file has been incorrectly read.\nThere are 5 parameters have been read and "
         "should be read 13"},
        {"unprotect 2 after a good line", std::string(GoodRecord) + "1235, 1, 0, 0, P, 0, C7, 0, 0, 3, 2, 6, 2\n", 1,
         1, "Error: In line 2 in txt file the External Flash Table:Unprotect is out of bounds.\n2 Aborting table load"},
        {"strategy 3", "1235, 1, 0, 0, P, 3, C7, 0, 0, 3, 2, 6, 0\n", 1, 0,
         "Error: In line 1 in the file the External Flash Table: Strategy.\n3 Aborting table load"},
        {"semicolon after blanks", "  ; not a comment\n", 0xC86A1011, 0, "There are 0 parameters"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        WriteFile(test.Text);
        DebugLines lines(KEL_DEBUG_FLASH_FAILURE);
        EXPECT_EQ(KelEnableExternalFlashTable(), test.Status);
        EXPECT_EQ(LoadedCount(), test.Count);
        EXPECT_TRUE(lines.Has(test.Message)) << (lines.Lines.empty() ? "" : lines.Lines.back());
        uint16_t id = 0xABCD;
        const KEL_FLASH_PART* part = nullptr;
        EXPECT_FALSE(_KelFindFlashPart(&id, &part));  // a failed count leaves no table
    }
}

TEST_F(ExternalTableTest, AMissingFileAndASecondLoad)
{
    DebugLines lines(KEL_DEBUG_FLASH_FAILURE);
    EXPECT_EQ(KelEnableExternalFlashTable(), 0xC86A1012);
    EXPECT_TRUE(lines.Has("The file can not be open"));
    EXPECT_EQ(LoadedCount(), 0u);

    // The second load replaces the first table; the first one's memory is released.
    WriteFile(GoodRecord);
    ASSERT_EQ(KelEnableExternalFlashTable(), KEL_SUCCESS);
    WriteFile(std::string(GoodRecord) + "ABCE, 1, 0, 0, Second, 0, C7, 0, 0, 3, 2, 6, 0\n");
    ASSERT_EQ(KelEnableExternalFlashTable(), KEL_SUCCESS);
    EXPECT_EQ(LoadedCount(), 2u);
    uint16_t id = 0xABCE;
    const KEL_FLASH_PART* part = nullptr;
    ASSERT_TRUE(_KelFindFlashPart(&id, &part));
    EXPECT_STREQ(part->Name, "Second");
    KelDisableExternalFlashTable();
    EXPECT_EQ(LoadedCount(), 0u);
    EXPECT_FALSE(_KelFindFlashPart(&id, &part));
}

// ---- serial-flash identification ----

BoardOptions PartAnswering(uint8_t Manufacturer, uint8_t Type, uint8_t Capacity, uint32_t Profile = 15)
{
    BoardOptions options;
    options.Part.Manufacturer = Manufacturer;
    options.Part.MemoryType = Type;
    options.Part.Capacity = Capacity;
    options.Part.Profile = Profile;
    return options;
}

TEST(SerialFlashIdentification, JedecIdsBecomePartsAndSizes)
{
    struct Case {
        uint8_t Manufacturer, Type, Capacity;
        uint16_t Id;
        const char* Name;
        uint32_t Size;
    };
    const Case cases[] = {
        {0x20, 0x20, 0x11, 0x20FD, "Numonyx M25P10", 0x20000},
        {0x20, 0x20, 0x10, 0x20FC, "Numonyx M25P05", 0x10000},
        {0x20, 0x20, 0x14, 0x20FE, "Numonyx M25P", 1u << 0x14},
        {0x20, 0x20, 0x18, 0x2020, "Numonyx M25P Family", 1u << 0x18},
        {0x20, 0x80, 0x15, 0x20FB, "Numonyx M25PE16", 0x200000},
        {0x20, 0x80, 0x14, 0x2080, "Numonyx M25PE Family", 1u << 0x14},
        {0x1F, 0x66, 0x04, 0x1F66, "Atmel 25FS Family", 0x80000},
        {0xEF, 0x40, 0x16, 0xEF40, "Winbond W25Q Family", 0x400000},
        {0xBF, 0x8E, 0x8E, 0xBF8E, "SST 25VF080B", 0x100000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        FlashBoard board(PartAnswering(test.Manufacturer, test.Type, test.Capacity));
        ASSERT_EQ(_KelIdentifySerialFlash(board.Handle()), KEL_SUCCESS);
        const KEL_FLASH_INFO& info = board.Handle()->FlashInfo;
        EXPECT_EQ(info.FlashId, test.Id);
        EXPECT_EQ(info.SerialFlashId, test.Id);
        EXPECT_STREQ(info.PartName, test.Name);
        EXPECT_EQ(info.ImageFlashSize, test.Size);
        EXPECT_EQ(info.SerialFlashSize, test.Size);
        EXPECT_EQ(info.SerialFlashSetUp, 1);
        std::array<char, 32> text = {};
        uint32_t length = text.size();
        EXPECT_EQ(KelGetFlashName(board.Handle(), text.data(), &length), KEL_SUCCESS);
        EXPECT_STREQ(text.data(), test.Name);
    }
}

TEST(SerialFlashIdentification, AnUnknownPartLeavesTheGenericIdAndFails)
{
    FlashBoard board(PartAnswering(0x12, 0x34, 0x13));
    board.Handle()->FlashInfo.ImageFlashSize = 0x4000;
    EXPECT_EQ(_KelIdentifySerialFlash(board.Handle()), 0xC86A200D);
    EXPECT_EQ(board.Handle()->FlashInfo.FlashId, 0xFDFD);
    EXPECT_EQ(board.Handle()->FlashInfo.SerialFlashId, 0xFDFD);
    EXPECT_EQ(board.Handle()->FlashInfo.ImageFlashSize, 0x4000u);  // sizes untouched
    EXPECT_EQ(board.Handle()->FlashInfo.SerialFlashSetUp, 0);
    // Probed: JEDEC, then 0x90, 0xAB and 0x15.
    EXPECT_EQ(board.Opcodes(), (std::vector<uint8_t>{0x9F, 0x90, 0xAB, 0x15}));
}

TEST(SerialFlashIdentification, ASilentPartHasNoSize)
{
    BoardOptions options;
    options.Part.AnswersJedecId = false;
    FlashBoard board(options);
    uint32_t size = 7;
    uint16_t id = 0;
    const KEL_FLASH_PART* part = nullptr;
    EXPECT_FALSE(_KelReadSerialFlashJedecId(board.Handle(), &size, &id, &part));
    EXPECT_EQ(id, 0xFDFD);
    EXPECT_EQ(size, 0u);  // capacity 0xFF: no shift by 255
    EXPECT_FALSE(_KelReadSerialFlashJedecId(board.Handle(), nullptr, &id, &part));
}

TEST(SerialFlashIdentification, LegacyProbesKeepTheRowSize)
{
    struct Case {
        const char* Name;
        std::optional<uint16_t> Id90, IdAB, Id15;
        uint16_t Id;
        uint32_t Size;
    };
    const Case cases[] = {
        {"0x90 family row", 0xEF30, std::nullopt, std::nullopt, 0xEF30, 0},
        {"0xAB part", std::nullopt, 0x1F44, std::nullopt, 0x1F44, 0x80000},
        {"0x15 part", std::nullopt, std::nullopt, 0xC224, 0xC224, 0x200000},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        BoardOptions options;
        options.Part.AnswersJedecId = false;
        options.Part.LegacyId90 = test.Id90;
        options.Part.LegacyIdAB = test.IdAB;
        options.Part.LegacyId15 = test.Id15;
        FlashBoard board(options);
        ASSERT_EQ(_KelIdentifySerialFlash(board.Handle()), KEL_SUCCESS);
        EXPECT_EQ(board.Handle()->FlashInfo.FlashId, test.Id);
        EXPECT_EQ(board.Handle()->FlashInfo.ImageFlashSize, test.Size);
    }
}

TEST(SerialFlashIdentification, SetUpUnprotectsThePartsThatAskForIt)
{
    BoardOptions options = PartAnswering(0x1F, 0x45, 0x01, 5);  // "Atmel 26DF081", unprotect 1
    options.Part.InitialStatus = 0x1C;
    FlashBoard board(options);
    board.Handle()->Operations.KelUnprotectSerialFlash = _KelSerialFlashWriteStatusRegister;
    const uint64_t start = board.Clock;
    ASSERT_EQ(_KelIdentifySerialFlash(board.Handle()), KEL_SUCCESS);
    EXPECT_EQ(board.Part.Status() & 0x3C, 0);
    EXPECT_GE(board.Clock - start, 10000000u);  // and waited 10 ms
    EXPECT_EQ(_KelSetupSerialFlash(board.Handle(), nullptr, 0), KEL_INVALID_PARAMETER);

    // A part that does not ask keeps its protection.
    FlashBoard kept([] {
        BoardOptions protectedPart = PartAnswering(0xEF, 0x40, 0x13, 15);
        protectedPart.Part.InitialStatus = 0x1C;
        return protectedPart;
    }());
    kept.Handle()->Operations.KelUnprotectSerialFlash = _KelSerialFlashWriteStatusRegister;
    ASSERT_EQ(_KelIdentifySerialFlash(kept.Handle()), KEL_SUCCESS);
    EXPECT_EQ(kept.Part.Status() & 0x3C, 0x1C);
}

// ---- parallel flash ----

TEST(ParallelFlashId, TheIdCommandAndItsSizes)
{
    struct Case {
        uint16_t Id;
        uint32_t Size;
    };
    for (const Case test : {Case{0xEF70, 0xFA0000}, Case{0xBFD6, 0x40000}, Case{0x1FDC, 0x8000}, Case{0x1F04, 0}}) {
        SCOPED_TRACE(test.Id);
        BoardOptions options;
        options.FlashBytes = 0x10000;
        FlashBoard board(options);
        board.UseParallelPart({test.Id});
        board.UseDirectFlashSlots();
        DebugLines lines(KEL_DEBUG_FLASH_ACCESS);
        uint32_t size = 1;
        uint16_t id = 0;
        ASSERT_EQ(_KelGetFlashIdAndSize(board.Handle(), &size, &id), KEL_SUCCESS);
        EXPECT_EQ(id, test.Id);
        EXPECT_EQ(size, test.Size);
        EXPECT_EQ(lines.Has("Flash ID 0x1f04 not recognized"), test.Id == 0x1F04);
        // The part was left in read mode.
        uint8_t first = 0;
        board.Bytes()[0] = 0x5A;
        EXPECT_EQ(KelReadFlash8(board.Handle(), 0, &first), KEL_SUCCESS);
        EXPECT_EQ(first, 0x5A);
        EXPECT_EQ(_KelGetFlashIdAndSize(board.Handle(), nullptr, &id), KEL_INVALID_PARAMETER);
    }
}

}  // namespace
}  // namespace kel_flash_parts_test
