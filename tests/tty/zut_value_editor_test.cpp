// The bit editor, its digit editor and the long hex editor, opened where the cursor stands:
// the groups and bit numbers, saving and cancelling, the case of the digits, the window's
// width, help text and place at the screen's edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_screen_keys.h"
#include "tty/zut_terminal.h"

namespace zut_value_editor_test {
namespace {

using namespace ZutKeys;

ZutRunOptions Editor(const std::vector<std::string>& Arguments)
{
    ZutRunOptions options;
    options.Scenario = "edit-hex";
    options.Arguments = Arguments;
    return options;
}

// Keys that replace the text of the field the cursor is in.
std::vector<std::string> Replace(const std::string& Text, size_t Old)
{
    std::vector<std::string> keys(Old, Backspace);
    for (char c : Text) {
        keys.emplace_back(1, c);
    }
    return keys;
}

TEST(BitEditor, ShowsTheGroupsAndBitNumbersOfTheValue)
{
    ZutTerminal terminal(Editor({"4", "00A5"}));  // the window opens at row 5, column 10
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_EQ(screen.Text(6, 11, 9), "Hex: 00A5");
    EXPECT_EQ(screen.Text(7, 11, 24), "Bin: 0000 0000 1010 0101");
    EXPECT_EQ(screen.Text(8, 11, 24), "Bit#   12   08   04   00");
    EXPECT_EQ(screen.Text(10, 11, 25), "[ENTER]=save   [ESC]=quit");
    TypeAndLeave(&terminal, {Esc});
}

TEST(BitEditor, SavesAndCancels)
{
    struct CASE {
        const char* Name;
        const char* Text;
        std::vector<std::string> Keys;
        const char* Shown;  // the hex field before the last key
        const char* Result;
        const char* Saved;
    };
    // Down reaches the first group, Left wraps to the last; Enter there edits its bits.
    const std::vector<std::string> lastGroup = Concat({Down, Left, Enter}, Replace("1111", 4));
    const CASE cases[] = {
        {"group edited and saved", "00A5", Concat(lastGroup, {Enter, Up, Enter}), "00AF", "1", "00AF"},
        {"lower-case text keeps its case in the digits", "a0f5", Concat(lastGroup, {Enter, Up, Enter}), "a0ff", "1",
         "A0FF"},
        {"escape after a group edit", "00A5", Concat(lastGroup, {Enter, Up, Esc}), "00AF", "0", "00A5"},
        {"hex typed", "00A5", Concat(Replace("beef", 4), {Enter}), "beef", "1", "BEEF"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        ZutTerminal terminal(Editor({"4", c.Text}));
        ASSERT_TRUE(terminal.WaitIdle());
        std::vector<std::string> keys = c.Keys;
        const std::string last = keys.back();
        keys.pop_back();
        ASSERT_TRUE(terminal.TypeEach(keys));
        EXPECT_EQ(terminal.Emulator().Text(6, 16, 4), c.Shown);
        terminal.Send(last);
        ASSERT_EQ(terminal.WaitExit(), 0);
        EXPECT_EQ(terminal.Result().Value("result"), c.Result);
        EXPECT_EQ(terminal.Result().Value("text"), c.Saved);
    }
}

TEST(BitEditor, WindowWidthAndHelpFollowTheDigits)
{
    struct CASE {
        const char* Digits;
        const char* Text;
        int Width;  // inside the frame
        const char* Help;
    };
    const CASE cases[] = {
        {"2", "5A", 17, "ENT=save ESC=quit"},
        {"4", "00A5", 25, "[ENTER]=save   [ESC]=quit"},
        {"8", "DEADBEEF", 45, "[ENTER] on hex=save  [ESC]=quit no save"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Digits);
        ZutTerminal terminal(Editor({c.Digits, c.Text}));
        ASSERT_TRUE(terminal.WaitIdle());
        const ZutEmulator& screen = terminal.Emulator();
        EXPECT_EQ(screen.Character(5, 10), 0x250Cu);  // top left corner
        EXPECT_EQ(screen.Character(5, 10 + c.Width + 1), 0x2510u);
        EXPECT_EQ(screen.Text(10, 11, static_cast<int>(std::string(c.Help).size())), c.Help);
        TypeAndLeave(&terminal, {Esc});
    }
}

TEST(BitEditor, WindowStaysOnScreenAtTheEdges)
{
    struct CASE {
        const char* Row;
        const char* Column;
        int Top;
        int Left;
    };
    // Four digits: 25 columns inside; at column 75 it moves to 78 - 25, at row 22 to 25 - 7.
    const CASE cases[] = {{"5", "75", 5, 53}, {"22", "10", 18, 10}, {"22", "75", 18, 53}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.Row) + "," + c.Column);
        ZutTerminal terminal(Editor({"4", "00A5", std::string("row=") + c.Row, std::string("col=") + c.Column}));
        ASSERT_TRUE(terminal.WaitIdle());
        EXPECT_EQ(terminal.Emulator().Text(c.Top + 1, c.Left + 1, 9), "Hex: 00A5");
        TypeAndLeave(&terminal, {Esc});
    }
}

TEST(LongHexEditor, SixteenDigitsAreSavedInUpperCase)
{
    ZutTerminal terminal(Editor({"16", "0000000000000000"}));
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_EQ(terminal.Emulator().Text(6, 11, 16), "0000000000000000");
    TypeAndLeave(&terminal, Concat(Replace("ffff0000ffff0000", 16), {Enter}));
    EXPECT_EQ(terminal.Result().Value("result"), "1");
    EXPECT_EQ(terminal.Result().Value("text"), "FFFF0000FFFF0000");
}

TEST(LongHexEditor, EscapeKeepsTheText)
{
    ZutTerminal terminal(Editor({"16", "0123456789ABCDEF"}));
    ASSERT_TRUE(terminal.WaitIdle());
    TypeAndLeave(&terminal, Concat(Replace("ff", 2), {Esc}));
    EXPECT_EQ(terminal.Result().Value("result"), "0");
    EXPECT_EQ(terminal.Result().Value("text"), "0123456789ABCDEF");
}

}  // namespace
}  // namespace zut_value_editor_test
