// Tests of the screen library's pure helpers: number and file-name texts, the word-image
// parser, word wrapping, colour schemes, and the limits of selection screens and control
// layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zut/src/zutcontl.h"
#include "zut/src/zuthelper_i.h"

namespace zut_helper_test {
namespace {

// Checks pure text helpers, colour schemes and selection screens by calling them with fixed inputs
// and comparing exact results. In the text tests a local buffer is handed to one call after
// another, so each result is checked before the next call overwrites it. Wrap adapts the
// line-buffer interface of ZutWrapText to string vectors, which lets the expected lines be listed
// literally. The colour test reads one shared scheme object through a pointer taken at its start.
// The selection tests initialise a screen, add items, exercise it and free it, in that order.
TEST(ZutHelpers, ValueTexts)
{
    char buffer[64];
    EXPECT_STREQ(ZutQwordToText(buffer, 1234567, 1, 1), "1,234,567");
    EXPECT_STREQ(ZutQwordToText(buffer, 0, 1, 1), "0");
    EXPECT_STREQ(ZutQwordToText(buffer, 999, 1, 1), "999");
    EXPECT_STREQ(ZutQwordToText(buffer, 1000, 1, 1), "1,000");
    EXPECT_STREQ(ZutQwordToGroupedDecimalText(buffer, UINT64_MAX), "18,446,744,073,709,551,615");
    EXPECT_STREQ(ZutQwordToText(buffer, 1234567, 1, 0), "1234567");
    EXPECT_STREQ(ZutQwordToHexText(buffer, 0x1F), "000000000000001F");
    EXPECT_STREQ(ZutQwordToText(buffer, 0xDEADBEEF00C0FFEEull, 0, 0), "DEADBEEF00C0FFEE");
    EXPECT_EQ(ZutDecimalTextToNumber("1234"), 1234u);
    EXPECT_EQ(ZutDecimalTextToNumber(""), 0u);
}

TEST(ZutHelpers, FileNamePieces)
{
    char piece[64] = {};
    EXPECT_EQ(ZutGetFileBaseName("logs/dump.txt", piece), 0);
    EXPECT_STREQ(piece, "dump");
    EXPECT_EQ(ZutGetFileBaseName("/tmp/a.b/dump.tar.gz", piece), 0);
    EXPECT_STREQ(piece, "dump.tar");
    EXPECT_EQ(ZutGetFileBaseName("C:\\logs\\dump.txt", piece), 0);
    EXPECT_STREQ(piece, "dump");
    EXPECT_EQ(ZutGetFileBaseName("logs.d/dump", piece), 1);
    EXPECT_EQ(ZutGetFileBaseName(nullptr, piece), 1);

    EXPECT_EQ(ZutGetTextBeforeDot("eeprom.bin.txt", piece), 0);
    EXPECT_STREQ(piece, "eeprom");
    EXPECT_EQ(ZutGetTextBeforeDot("noext", piece), 0);
    EXPECT_STREQ(piece, "noext");
    EXPECT_EQ(ZutGetTextBeforeDot(".hidden", piece), 0);
    EXPECT_STREQ(piece, "");

    EXPECT_EQ(ZutGetFileExtension("eeprom.bin.txt", piece), 0);
    EXPECT_STREQ(piece, "txt");
    // A leftover text goes in first, so an empty result proves that the call wrote the terminator
    // itself.
    strcpy(piece, "stale");
    EXPECT_EQ(ZutGetFileExtension("noext", piece), 0);
    EXPECT_STREQ(piece, "");
}

TEST(ZutHelpers, WordImageParsesCommentsAndWords)
{
    // The parser works in place: these 23 bytes shrink to 4, as the comment and the line breaks
    // vanish and each four-digit group becomes one 16-bit word in the same buffer.
    std::string text = "; two words\r\n1234 ABCD\n";
    uint32_t size = static_cast<uint32_t>(text.size());
    EXPECT_EQ(ZutCheckHexWordText(text.data(), size), 0);
    ZutParseHexWordText(text.data(), &size);
    ASSERT_EQ(size, 4u);
    uint16_t words[2];
    memcpy(words, text.data(), sizeof(words));
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0xABCD);

    EXPECT_EQ(ZutCheckHexWordText("12G4", 4), 1);
    EXPECT_EQ(ZutCheckHexWordText("; G is fine here\n12", 19), 0);
    // A comment has to end in a line feed, so these 17 bytes are refused although the digits
    // before the comment are valid.
    EXPECT_EQ(ZutCheckHexWordText("12 ; no line feed", 17), 1);
    // A control character is refused even inside a comment, where the letter G passed above.
    EXPECT_EQ(ZutCheckHexWordText("; \x01\n", 4), 1);
    EXPECT_EQ(ZutCheckHexWordText(nullptr, 0), 0);

    // Refused text must come back unchanged, in its bytes as well as in its size.
    std::string refused = "12G4";
    uint32_t refusedSize = 4;
    ZutParseHexWordText(refused.data(), &refusedSize);
    EXPECT_EQ(refusedSize, 4u);
    EXPECT_EQ(refused, "12G4");
}

TEST(ZutHelpers, WordImageShortLastGroupReadsOnlyWhatIsLeft)
{
    // The buffer goes on past the size: the last group must not read "99" beyond it.
    char text[] = "1234 AB99";
    // Seven bytes cover "1234", the blank and "AB". The last group therefore gives 0x00AB, where
    // reading on would give 0xAB99.
    uint32_t size = 7;
    ZutParseHexWordText(text, &size);
    ASSERT_EQ(size, 4u);
    uint16_t words[2];
    memcpy(words, text, sizeof(words));
    EXPECT_EQ(words[0], 0x1234);
    EXPECT_EQ(words[1], 0xAB);
}

// Gives ZutWrapText MaxLines buffers of Width + 1 bytes, the extra byte being for the terminator,
// and returns the lines it reports as used.
std::vector<std::string> Wrap(const char* Text, uint32_t MaxLines, uint32_t Width)
{
    std::vector<std::vector<char>> buffers(MaxLines, std::vector<char>(Width + 1, 0));
    std::vector<char*> lines;
    for (auto& buffer : buffers) {
        lines.push_back(buffer.data());
    }
    uint32_t count = 0;
    uint32_t widest = 0;
    ZutWrapText(Text, lines.data(), &count, &widest, MaxLines, Width);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
        out.emplace_back(lines[i]);
    }
    // The widest length goes in as a last string, so one vector comparison checks the lines, their
    // count and the width together.
    out.push_back("widest " + std::to_string(widest));
    return out;
}

TEST(ZutHelpers, WordWrapping)
{
    using Lines = std::vector<std::string>;
    // "aaa bbb" fills the width of 7 exactly, and the blank at the break belongs to neither line.
    EXPECT_EQ(Wrap("aaa bbb ccc", 5, 7), (Lines{"aaa bbb", "ccc", "widest 7"}));
    EXPECT_EQ(Wrap("a\n\nb", 5, 70), (Lines{"a", "", "b", "widest 1"}));
    // A word longer than the width is cut hard: ten letters at width 4 give pieces of 4, 4 and 2.
    EXPECT_EQ(Wrap("abcdefghij", 5, 4), (Lines{"abcd", "efgh", "ij", "widest 4"}));
    EXPECT_EQ(Wrap("\r\n\nstart", 5, 70), (Lines{"start", "widest 5"}));
    // Text beyond MaxLines is dropped, and the widest length is that of the lines kept, 3, not the
    // width allowed.
    EXPECT_EQ(Wrap("one two three four", 2, 4), (Lines{"one", "two", "widest 3"}));
    EXPECT_EQ(Wrap("\n\r\n", 5, 70), (Lines{"widest 0"}));
    // Widths of 81 and 0 are both refused: no line is produced and the widest length is 0.
    EXPECT_EQ(Wrap("text", 5, 81), (Lines{"widest 0"}));
    EXPECT_EQ(Wrap("text", 5, 0), (Lines{"widest 0"}));
}

TEST(ZutSchemes, BuiltInSchemesAndUnknownOne)
{
    // The pointer is fetched once, so the checks below also require that selecting a scheme
    // changes this same object in place.
    ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    ASSERT_EQ(ZutSelectColorScheme(2), 0u);
    EXPECT_EQ(scheme->Window.Background, ZUT_CYAN);
    EXPECT_EQ(scheme->Selection.Foreground, ZUT_WHITE);
    EXPECT_EQ(scheme->Shadow, 1);
    ASSERT_EQ(ZutSelectColorScheme(0), 0u);
    EXPECT_EQ(scheme->Window.Background, ZUT_BLUE);
    EXPECT_EQ(scheme->Shadow, 1);
    // An unknown scheme is refused after the reset to the defaults.
    EXPECT_EQ(ZutSelectColorScheme(7), 1u);
    EXPECT_EQ(scheme->Shadow, 0);
    EXPECT_EQ(scheme->Window.Background, ZUT_BLUE);
    EXPECT_EQ(scheme->Window.Foreground, ZUT_WHITE);
    EXPECT_EQ(scheme->HotKeyForeground, ZUT_YELLOW);

    ZUT_COLOR_PAIR pair{};
    EXPECT_EQ(ZutSetColorPair(&pair, 16, 1), 1u);
    // The foreground comes before the background in the arguments: 14 lands in Foreground and 1 in
    // Background. The 16 above is out of range.
    EXPECT_EQ(ZutSetColorPair(&pair, 14, 1), 0u);
    EXPECT_EQ(pair.Background, 1u);
    EXPECT_EQ(pair.Foreground, 14u);
    // A hot-key colour out of range is replaced, here by the background of the selection.
    ZutSetSchemeHotKeyColors(scheme, 99, 99);
    EXPECT_EQ(scheme->HotKeyBackground, scheme->Selection.Background);
    // The scheme object outlives this test, so a built-in scheme is selected last instead of
    // leaving the fallback of the refused one.
    ZutSelectColorScheme(1);
}

void NoCallback(void*, int32_t) {}

TEST(ZutSelection, LimitsOfHotKeysItemsAndDescriptions)
{
    ZUT_SELECTION_SCREEN screen{};
    ASSERT_EQ(ZutInitializeSelectionScreen(&screen), 0u);
    for (uint32_t i = 0; i < ZUT_SELECTION_HOT_KEY_LIMIT; ++i) {
        ASSERT_EQ(ZutAddSelectionHotKey(&screen, NoCallback, static_cast<uint8_t>('a' + i), nullptr), 0u);
    }
    // Function keys share the table with hot keys, so the full table refuses this one too.
    EXPECT_EQ(ZutAddSelectionFunctionKey(&screen, NoCallback, 0x42, nullptr), ZUT_STATUS_OUT_OF_RANGE);

    for (uint32_t i = 0; i < ZUT_SELECTION_ITEM_LIMIT; ++i) {
        ASSERT_EQ(ZutAddSelectionItemChecked(&screen, "item", 0, 0, nullptr), 0u);
    }
    EXPECT_EQ(ZutAddSelectionItemChecked(&screen, "one too many", 0, 0, nullptr), ZUT_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(ZutCheckSelectionItemCount(&screen), 255);

    // A long description is cut to 79 characters; the caller's text stays as it was.
    const std::string longText(100, 'd');
    ASSERT_EQ(ZutSetSelectionItemDescription(&screen, 3, longText.c_str()), 0u);
    EXPECT_EQ(std::string(ZutGetSelectionItem(&screen, 3)->Description), std::string(79, 'd'));
    EXPECT_EQ(longText.size(), 100u);
    // With 255 items the last valid index is 254, so 255 is the first one refused.
    EXPECT_EQ(ZutSetSelectionItemDescription(&screen, 255, "x"), 1u);

    EXPECT_EQ(ZutRemoveSelectionItem(&screen, 0), 0u);
    EXPECT_EQ(ZutGetSelectionItemCount(&screen), 254u);
    // The former second item moves up to index 0 but keeps its value of 1: removal does not
    // renumber.
    EXPECT_EQ(ZutGetSelectionItem(&screen, 0)->Control->Value, 1u);
    EXPECT_EQ(ZutFreeSelectionScreen(&screen), 0u);
    EXPECT_EQ(ZutGetSelectionItemCount(&screen), 0u);
}

TEST(ZutSelection, ArrangedControlsLinkInRingsAndTakeTheirPlaces)
{
    ZUT_SELECTION_SCREEN screen{};
    ASSERT_EQ(ZutInitializeSelectionScreen(&screen), 0u);
    for (int i = 0; i < 4; ++i) {
        ZutAddSelectionItem(&screen, "x", 0, 0, nullptr);
    }
    screen.Top = 2;
    screen.Left = 4;
    // Column 1: items 0, an empty row, 1; column 2: items 2, 3; index 9 names nothing.
    const uint8_t layout[] = {0, 1, ZUT_LAYOUT_EMPTY_ROW, 1, 1, 1, 2, 2, 3, 2, 9, 2, ZUT_LAYOUT_END};
    // The layout is read as pairs of item index and column number. Columns are 20 apart and begin
    // one cell inside Top and Left, so column 1 is at 4 + 1 = 5 and column 2 at 25.
    EXPECT_EQ(ZutArrangeControls(&screen, 20, layout), 0);
    auto control = [&](uint32_t Index) { return ZutGetSelectionItem(&screen, Index)->Control; };
    EXPECT_EQ(control(0)->Row, 3);
    EXPECT_EQ(control(0)->Column, 5);
    EXPECT_EQ(control(1)->Row, 5);
    EXPECT_EQ(control(2)->Column, 25);
    EXPECT_EQ(control(3)->Row, 4);
    // Down from the last item of a column returns to its first, and Right from the last column
    // returns to the first. The empty row takes up a place on the screen but no link.
    EXPECT_EQ(control(0)->Down, control(1));
    EXPECT_EQ(control(1)->Down, control(0));
    EXPECT_EQ(control(0)->Right, control(2));
    EXPECT_EQ(control(2)->Right, control(0));
    EXPECT_EQ(control(2)->Up, control(3));
    EXPECT_EQ(ZutLinkControls(control(0), nullptr, 0), 1);
    ZutFreeSelectionScreen(&screen);
}

}  // namespace
}  // namespace zut_helper_test
