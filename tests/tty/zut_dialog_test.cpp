// Boxes, message windows, controls, message and input boxes, selection screens, menus and
// the file-open dialog of the screen toolkit, run by the driver on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_screen_keys.h"
#include "tty/zut_terminal.h"

namespace zut_dialog_test {
namespace {

using namespace ZutKeys;

// Each test starts a named scenario in its own terminal, sends it keys, and compares the
// emulator's characters and colours with literal rows; after the scenario has exited it also
// checks the values that the run reports. The Scenario struct carries this for most tests, while
// the file dialog tests build a ZutTerminal themselves because they need files in the working
// directory. WaitIdle comes before a look at a live screen, and WaitExit before a look at values.
// Keys passed to Send just ahead of WaitExit have to bring the scenario to its end. The
// parameterised suites keep their cases in tables of keys and expected answers.
std::string Blanks(size_t Count)
{
    return std::string(Count, ' ');
}

// Takes a string, not a char, because a frame character such as ─ is several bytes in UTF-8 and a
// key may be a whole sequence. A count of 0 gives an empty string.
std::string Repeat(const std::string& Text, size_t Count)
{
    std::string out;
    for (size_t i = 0; i < Count; ++i) {
        out += Text;
    }
    return out;
}

// The whole screen, for the message of a failed expectation.
std::string Picture(const ZutEmulator& Screen)
{
    std::string picture = "\n";
    for (int row = 0; row < Screen.Rows(); ++row) {
        picture += Screen.Text(row) + "\n";
    }
    return picture;
}

// Starts a scenario and waits until it asks for a key.
struct Scenario {
    // Tests call WaitIdle or WaitExit themselves before they read the screen, as some scenarios
    // run to their end without a key.
    explicit Scenario(const std::string& Name, const std::vector<std::string>& Arguments = {})
        : Terminal(Options(Name, Arguments))
    {
    }
    // Static, so that it can run in the initialiser before Terminal exists, and so that the file
    // dialog tests can take the same options and add files without starting a run.
    static ZutRunOptions Options(const std::string& Name, const std::vector<std::string>& Arguments)
    {
        ZutRunOptions options;
        options.Scenario = Name;
        options.Arguments = Arguments;
        return options;
    }
    // Gives a reference, not a copy: a test that keeps it sees the new picture after later keys
    // and after the exit.
    const ZutEmulator& Screen() const { return Terminal.Emulator(); }
    std::string Value(const std::string& Key) const { return Terminal.Result().Value(Key); }
    ZutTerminal Terminal;
};

// ---- boxes and message windows ----

TEST(Boxes, FrameTitleShadowAndRefusals)
{
    Scenario run("box");
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    const ZutEmulator& screen = run.Screen();
    // The inside is 8 + 2 + 9 = 19 cells, 21 with the frame. A whole row from Text comes without
    // its trailing blanks, so nothing follows the corner here; Text with a column and width keeps
    // them.
    EXPECT_EQ(screen.Text(5), Blanks(10) + "┌────────Hi─────────┐") << Picture(screen);
    EXPECT_EQ(screen.Text(7), Blanks(10) + "│" + Blanks(19) + "│");
    EXPECT_EQ(screen.Text(9), Blanks(10) + "└" + Repeat("─", 19) + "┘");
    // Backgrounds gives one colour digit per column, so substr offsets are columns here: frame
    // cells are 1, the inside is 3.
    EXPECT_EQ(screen.Backgrounds(7).substr(10, 21), "1" + std::string(19, '3') + "1");

    // With a shadow the frame ends a row higher and a column further left, and the freed
    // row and column are black.
    EXPECT_EQ(screen.Text(12), Blanks(10) + "┌───────Hi─────────┐");
    EXPECT_EQ(screen.Text(15), Blanks(10) + "└" + Repeat("─", 18) + "┘");
    // 22 cells are one more than the box's 21, so the column to its right is checked too. The top
    // row has no shadow.
    EXPECT_EQ(screen.Backgrounds(12).substr(10, 22), std::string(22, '1'));
    // Read from the left: frame 1, 18 inside cells, frame 1, shadow 0, and the untouched screen 1.
    EXPECT_EQ(screen.Backgrounds(13).substr(10, 22), "1" + std::string(18, '3') + "101");
    // The shadow row starts one column in from the left edge: column 10 keeps the screen's colour
    // and columns 11 to 30 are black.
    EXPECT_EQ(screen.Backgrounds(16).substr(10, 22), "1" + std::string(20, '0') + "1");

    EXPECT_EQ(run.Value("plain"), "00000000");
    EXPECT_EQ(run.Value("shadow"), "00000000");
    // A refusal is seen only in the status, printed as eight hex digits; zero is success.
    EXPECT_EQ(run.Value("narrow"), "C86C0006");
    EXPECT_EQ(run.Value("bottom-row"), "24");
    EXPECT_EQ(run.Value("bottom-row-framed"), "23");
    // An empty string means that no difference was found between the two pictures of the screen.
    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

TEST(Boxes, MessageWindowWrapsALongWordIntoLinesOf70)
{
    Scenario run("window");
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    const ZutEmulator& screen = run.Screen();
    // 72 is the 70 characters of a line plus one blank on each side.
    EXPECT_EQ(screen.Text(8), Blanks(5) + "┌" + Repeat("─", 72) + "┐") << Picture(screen);
    EXPECT_EQ(screen.Text(9), Blanks(5) + "│ " + std::string(70, 'a') + " │");
    // The second line holds the remaining 30 characters, and 40 blanks fill it to 70 so that the
    // right frame stays in its column.
    EXPECT_EQ(screen.Text(10), Blanks(5) + "│ " + std::string(30, 'b') + Blanks(40) + " │");
    EXPECT_EQ(screen.Text(11), Blanks(5) + "└" + Repeat("─", 72) + "┘");
    EXPECT_EQ(run.Value("status"), "00000000");
}

// ---- controls ----

struct FieldCase {
    // Becomes part of the test's name in gtest, so it may hold only letters, digits and
    // underscores and must be unique within the suite.
    const char* Name;
    // Later entries may be left out, as in {"5"}, which gives the type alone.
    std::vector<std::string> Field;  // type, edit flags, initial text, width
    std::string Keys;                // written at once
    std::string Result;
    std::string Text;
};

// Adds nothing of its own; it ties the tests to their parameter type, and each case runs as a
// separate test.
class Fields : public testing::TestWithParam<FieldCase> {};

TEST_P(Fields, EditsByTheFieldsCharacterClass)
{
    Scenario run("field", GetParam().Field);
    ASSERT_TRUE(run.Terminal.WaitIdle());
    // Nothing more is sent after this, so the Keys of each case must end with one that leaves the
    // field, or the wait for the exit would not be met.
    run.Terminal.Send(GetParam().Keys);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("edit"), GetParam().Result);
    EXPECT_EQ(run.Value("text"), GetParam().Text);
    // The typed text shows in the field.
    EXPECT_EQ(run.Screen().Text(5, 10, static_cast<int>(GetParam().Text.size())), GetParam().Text);    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

// The result tells which key left the field: 0 Enter, 1 Tab, 2 Esc, 4 Down, 5 Right, 8 F2. Typing
// overwrites at the cursor: "ab", Right (ignored at the end), Left onto b, then c gives "ac".
// Backspace also drops what follows: after "abc" and Left the cursor is on c, and Backspace steps
// to b and ends the text there, leaving "a".
INSTANTIATE_TEST_SUITE_P(
    Types, Fields,
    testing::Values(FieldCase{"DecimalIgnoresLetters", {"5"}, "a1b2\r", "0", "12"},
                    FieldCase{"HexRightLeavesAtOnce", {"3"}, Right, "5", ""},
                    FieldCase{"HexCursorMovesInsideAndStopsAtTheEnd", {"1"}, "ab" + Right + Left + "c\r", "0", "ac"},
                    FieldCase{"WidthLimitsTheText", {"0", "0", "", "4"}, "abcde\r", "0", "abcd"},
                    FieldCase{"EditFromTheEnd", {"4", "1", "ab"}, "c\r", "0", "abc"},
                    FieldCase{"EditFromTheStartOverwrites", {"4", "0", "ab"}, "c\r", "0", "cb"},
                    FieldCase{"BackspaceEndsTheTextAtTheCursor", {"4"}, "abc" + Left + Backspace + "\r", "0", "a"},
                    FieldCase{"HexWithoutBackspace", {"2"}, "ab" + Backspace + "\r", "0", "ab"},
                    FieldCase{"BinaryDigitsOnly", {"10"}, "1021\r", "0", "101"},
                    FieldCase{"TabLeaves", {"0"}, "x\t", "1", "x"},
                    FieldCase{"EscLeaves", {"0"}, Esc, "2", ""},
                    FieldCase{"F2Leaves", {"6"}, "7" + F2, "8", "7"},
                    FieldCase{"DownLeaves", {"4"}, Down, "4", ""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.Name; });

TEST(Controls, ProgressBarAndSpinner)
{
    Scenario run("progress");
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    const ZutEmulator& screen = run.Screen();
    // 50 of 20 cells: 10 filled, "50" at offsets 9 and 10.
    EXPECT_EQ(screen.Text(5), Blanks(19) + "50") << Picture(screen);
    // The bar starts at column 10, so the filled half ends at column 19, between the two digits of
    // "50".
    EXPECT_EQ(screen.Backgrounds(5).substr(10, 20), std::string(10, '7') + std::string(10, '1'));
    // Each digit takes the text colour of the cell under it: 5 stands on the filled part and shows
    // as 0, the 0 stands on the empty part and shows as F.
    EXPECT_EQ(screen.Foregrounds(5).substr(19, 2), "0F");
    EXPECT_EQ(screen.Text(6), Blanks(19) + "0");
    EXPECT_EQ(screen.Backgrounds(6).substr(10, 20), std::string(20, '1'));
    // The label starts at (20 - length) / 2, rounded down: offset 8 for "100", and 9 for both "50"
    // and "0".
    EXPECT_EQ(screen.Text(7), Blanks(18) + "100");
    EXPECT_EQ(screen.Backgrounds(7).substr(10, 20), std::string(20, '7'));
    EXPECT_EQ(run.Value("spinner"), "\\|/-");
}

// ---- message and input boxes ----

struct MessageCase {
    const char* Name;
    std::string Keys;
    // "0" is OK and "11" is CANCEL.
    std::string Result;
};

class MessageBoxes : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageBoxes, OkCancelAnswersAndPutsTheScreenBack)
{
    // The arguments are the message, the type (1 has both buttons, 0 only needs Enter) and the
    // style.
    Scenario run("message", {"Done", "1", "0"});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    const ZutEmulator& screen = run.Screen();
    EXPECT_EQ(screen.Text(8).substr(0, 27), Blanks(27)) << Picture(screen);
    // substr counts bytes, not columns; 27 is right for both because only one-byte blanks come
    // before the frame.
    EXPECT_EQ(screen.Text(8).substr(27), "┌" + Repeat("─", 23) + "┐");
    EXPECT_EQ(screen.Text(10, 27, 7), "│ Done ");
    EXPECT_EQ(screen.Text(12, 27, 23), "│ " + std::string("    OK      CANCEL  ") + " ");
    EXPECT_EQ(screen.Text(14).substr(27), "└" + Repeat("─", 23) + "┘");
    // OK has the focus: it shows in the selection colours.
    EXPECT_EQ(screen.Backgrounds(12).substr(29, 20), std::string(10, '7') + std::string(10, '1'));

    run.Terminal.Send(GetParam().Keys);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("result"), GetParam().Result);
    EXPECT_EQ(run.Value("screen-kept"), "1");
    EXPECT_EQ(run.Value("missing"), "6");
    // The same reference now shows the final picture, so these rows prove that the terminal itself
    // was repainted, beside the scenario's own "screen-kept" answer.
    EXPECT_EQ(screen.Text(1), " The screen under the box");
    EXPECT_EQ(screen.Text(12), Blanks(30) + "middle row text under the box");
    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

// Right on CANCEL has to stay there: if the focus wrapped round, Right, Right, Enter would land on
// OK and give 0. Function keys end the box with the same answer as Esc.
INSTANTIATE_TEST_SUITE_P(Keys, MessageBoxes,
                         testing::Values(MessageCase{"RightEnterIsCancel", Right + Enter, "11"},
                                         MessageCase{"EnterIsOk", Enter, "0"}, MessageCase{"EscIsCancel", Esc, "11"},
                                         MessageCase{"RightOnCancelIsIgnored", Right + Right + Enter, "11"},
                                         MessageCase{"LeftComesBack", Right + Left + Enter, "0"},
                                         MessageCase{"FunctionKeyCancels", F2, "11"}),
                         [](const testing::TestParamInfo<MessageCase>& info) { return info.param.Name; });

TEST(MessageBoxes, StyleOneShowsARedBandInsideTheFrame)
{
    Scenario run("message", {"Failed", "0", "1"});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    const ZutEmulator& screen = run.Screen();
    // Type 0 with a short message: 10 wide inside, the box from column 32 to 46.
    EXPECT_EQ(screen.Text(10, 32, 8), "│ Failed") << Picture(screen);
    // The red band is one cell thick: 13 cells across the row above the message, but only one at
    // each side of the message row, with 11 cells of the usual colour between them.
    EXPECT_EQ(screen.Backgrounds(9).substr(32, 15), "1" + std::string(13, '4') + "1");
    EXPECT_EQ(screen.Backgrounds(10).substr(32, 15), "14" + std::string(11, '1') + "41");
    run.Terminal.Send(Enter);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("result"), "0");
}

TEST(MessageBoxes, ALongMessageShowsAtMost15LinesOn25Rows)
{
    std::string text;
    for (int i = 1; i <= 20; ++i) {
        text += (i > 1 ? "|" : "") + std::string("line ") + std::to_string(i);
    }
    Scenario run("message", {text, "0", "0"});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    const ZutEmulator& screen = run.Screen();
    std::string all;
    for (int row = 0; row < 25; ++row) {
        all += screen.Text(row) + "\n";
    }
    EXPECT_NE(all.find("line 15"), std::string::npos) << all;
    EXPECT_EQ(all.find("line 16"), std::string::npos) << all;
    // The cut message still leaves a button that answers, so the box can be closed.
    run.Terminal.Send(Enter);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
}

struct InputCase {
    const char* Name;
    std::vector<std::string> Arguments;  // text mode, initial text
    // The first Enter or Tab goes from the field to the buttons and the next Enter presses one,
    // which is why an accepted text needs two keys after it.
    std::string Keys;
    std::string Text;
};

class InputBoxes : public testing::TestWithParam<InputCase> {};

TEST_P(InputBoxes, ReturnsTheTypedTextOnOk)
{
    Scenario run("input", GetParam().Arguments);
    ASSERT_TRUE(run.Terminal.WaitIdle());
    const ZutEmulator& screen = run.Screen();
    // The box starts at column 2, with the prompt in row 10 and the buttons in row 14.
    EXPECT_EQ(screen.Text(10, 2, 8), "│ Value?") << Picture(screen);
    EXPECT_EQ(screen.Text(14, 29, 20), "    OK      CANCEL  ");
    run.Terminal.Send(GetParam().Keys);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("text"), GetParam().Text);
    EXPECT_EQ(run.Value("screen-kept"), "1");    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

// With digits only, "a3" after "12" drops the a and appends the 3, giving "123". Leaving by Esc,
// CANCEL or a function key gives an empty text, not the initial "12" or "ab", so a caller cannot
// take the old value for an answer.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputBoxes,
    testing::Values(InputCase{"DigitsOnlyAfterTheInitialText", {"0", "12"}, "a3" + Enter + Enter, "123"},
                    InputCase{"EscGivesEmptyText", {"0", "12"}, "3" + Esc, ""},
                    InputCase{"CancelGivesEmptyText", {"0", "12"}, Enter + Right + Enter, ""},
                    InputCase{"APastedNumberArrivesWhole", {"0", ""}, "123456" + Enter + Enter, "123456"},
                    InputCase{"TextModeEditsAfterTheInitialText", {"1", "ab"}, "c" + Tab + Enter, "abc"},
                    InputCase{"FunctionKeyCancels", {"1", "ab"}, "c" + F2, ""}),
    [](const testing::TestParamInfo<InputCase>& info) { return info.param.Name; });

// Typed UTF-8 (é, €) and control characters are refused: a cell holds one printable
// character, so the field shows exactly what the text holds, Backspace included.
TEST(InputBoxes, OnlyPrintableCharactersAreTakenAndTheFieldShowsTheText)
{
    Scenario run("input", {"1", ""});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    // Five bytes of UTF-8 and two control characters stand between "ab" and "xyz". The x after
    // \x0E is no hex digit, so the escape ends where it should.
    ASSERT_TRUE(run.Terminal.Type("ab\xC3\xA9\xE2\x82\xAC\x01\x0Exyz"));
    ASSERT_TRUE(run.Terminal.Type(Backspace));
    // Six columns are read for four characters: the two blanks show that Backspace removed the z
    // from the screen as well, and that the refused bytes left no gaps.
    EXPECT_EQ(run.Screen().Text(12, 5, 6), "abxy  ") << Picture(run.Screen());
    run.Terminal.Send(Enter + Enter);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("text"), "abxy");
    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

// Every box starts as CANCEL: an input box that a function key ends after an earlier box
// was answered OK gives the empty text, not the typed one.
TEST(InputBoxes, AResultStartsAsCancelAfterAnEarlierOk)
{
    Scenario run("input-after-ok");
    ASSERT_TRUE(run.Terminal.WaitIdle());
    // Answers the first box alone, so that the keys sent next belong to the input box.
    ASSERT_TRUE(run.Terminal.Type(Enter));
    run.Terminal.Send("c" + F2);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    // Without an OK in the first box, the empty text below would prove nothing about a leftover
    // result.
    EXPECT_EQ(run.Value("first"), "0");
    EXPECT_EQ(run.Value("text"), "");
}

// A box whose controls cannot be allocated tells so in an error box and answers CANCEL:
// a question is never read as OK, and an input box gives the empty text.
TEST(MessageBoxes, ABoxWithoutItsControlsAnswersCancel)
{
    Scenario run("message-without-controls");
    ASSERT_TRUE(run.Terminal.WaitIdle());
    // RowOf gives the row where the text stands, or -1 when it is not there, so row 0 counts as
    // found.
    EXPECT_GE(RowOf(run.Screen(), "Error: Memory allocation for GUI object failed!"), 0) << Picture(run.Screen());
    // Closes the error box of the question; the input box then fails in the same way and puts up
    // the same message, which the next check finds.
    ASSERT_TRUE(run.Terminal.Type(Enter));
    EXPECT_GE(RowOf(run.Screen(), "Error: Memory allocation for GUI object failed!"), 0) << Picture(run.Screen());
    run.Terminal.Send(Enter);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("result"), "11");
    // The brackets come from the scenario and make an empty text visible as a reported value.
    EXPECT_EQ(run.Value("input"), "[]");
}

// The rows of the terminal's picture, characters and colours.
std::vector<std::string> Rows(const ZutEmulator& Screen)
{
    std::vector<std::string> rows;
    for (int row = 0; row < Screen.Rows(); ++row) {
        // Colours are included because a leftover of a box may be a blank cell that differs in its
        // background only.
        rows.push_back(Screen.Text(row) + "|" + Screen.Foregrounds(row) + "|" + Screen.Backgrounds(row));
    }
    return rows;
}

// A box that could not get its controls, and the error box about it, leave the screen as
// it was before the box: no frame or text of either stays behind.
TEST(MessageBoxes, ABoxWithoutItsControlsLeavesTheScreenAsItWas)
{
    struct CASE {
        const char* Name;
        const char* Kind;
        // With "first" the error box still gets its button and waits for a key; with "all" it has
        // none, so there is nothing to answer and ErrorKeys is empty.
        const char* Fails;
        std::vector<std::string> ErrorKeys;  // what the error box takes
        const char* Result;
    };
    const CASE cases[] = {
        {"a question, its error box answered", "message", "first", {Enter}, "11"},
        {"an input box, its error box answered", "input", "first", {Enter}, "[]"},
        {"a question whose error box has no button either", "message", "all", {}, "11"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        Scenario run("failed-box-picture", {c.Kind, c.Fails});
        ASSERT_TRUE(run.Terminal.WaitIdle());
        // Has to be taken before the space below, which lets the scenario open the box.
        const std::vector<std::string> before = Rows(run.Screen());
        // Makes sure that the picture to compare with holds the text, so that two empty screens
        // cannot pass as equal.
        ASSERT_GE(RowOf(run.Screen(), "The screen under the box"), 0) << Picture(run.Screen());
        ASSERT_TRUE(run.Terminal.Type(" "));
        if (!c.ErrorKeys.empty()) {
            EXPECT_GE(RowOf(run.Screen(), "Error: Memory allocation for GUI object failed!"), 0)
                << Picture(run.Screen());
            ASSERT_TRUE(run.Terminal.TypeEach(c.ErrorKeys));
        }
        EXPECT_EQ(Rows(run.Screen()), before) << Picture(run.Screen());
        // The scenario waits once more after the box, so that the restored screen can be read
        // before it exits.
        run.Terminal.Send(" ");
        ASSERT_EQ(run.Terminal.WaitExit(), 0);
        EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
        EXPECT_EQ(run.Value("result"), c.Result);
        EXPECT_EQ(run.Value("screen-kept"), "1");
    }
}

// ---- selection screens and menus ----

const std::string TopOfList = Blanks(36) + "┌──────┐";

TEST(SelectionScreens, TenItemsInAPageOfFourScroll)
{
    // A list of 10 items with 4 shown at a time: items stand in rows 10 to 13, between a mark row
    // above and one below.
    Scenario run("selection", {"list", "10", "4"});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    const ZutEmulator& screen = run.Screen();
    EXPECT_EQ(screen.Text(8), TopOfList) << Picture(screen);
    // Dashes mean that nothing is hidden on that side; an arrow, as in row 14, means that there
    // are more items.
    EXPECT_EQ(screen.Text(9), Blanks(36) + "│ ---  │");
    EXPECT_EQ(screen.Text(10), Blanks(36) + "│Item 0│");
    EXPECT_EQ(screen.Text(13), Blanks(36) + "│Item 3│");
    EXPECT_EQ(screen.Text(14), Blanks(36) + "│  \\/  │");
    EXPECT_EQ(screen.Text(15), Blanks(36) + "└──────┘");
    EXPECT_EQ(screen.Backgrounds(10).substr(37, 6), "777777");

    // Down to item 3 stays in the window; one more shows items 1 to 4.
    ASSERT_TRUE(run.Terminal.TypeEach({Down, Down, Down}));
    EXPECT_EQ(screen.Text(10), Blanks(36) + "│Item 0│");
    // The choice is already in the last row of the window, so the list moves by one: item 0 goes
    // out, item 4 comes in, and the highlight stays in row 13.
    ASSERT_TRUE(run.Terminal.Type(Down));
    EXPECT_EQ(screen.Text(9), Blanks(36) + "│  /\\  │") << Picture(screen);
    EXPECT_EQ(screen.Text(10), Blanks(36) + "│Item 1│");
    EXPECT_EQ(screen.Text(13), Blanks(36) + "│Item 4│");
    EXPECT_EQ(screen.Backgrounds(13).substr(37, 6), "777777");
    run.Terminal.Send(Enter);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("choice"), "4");
    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

TEST(SelectionScreens, TheLastItemShownEndsTheBottomMark)
{
    Scenario run("selection", {"list", "10", "4"});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    // Nine Downs reach item 9 and the other three are ignored; a list that wrapped round would
    // stand on item 2.
    ASSERT_TRUE(run.Terminal.Type(Repeat(Down, 12)));
    const ZutEmulator& screen = run.Screen();
    EXPECT_EQ(screen.Text(13), Blanks(36) + "│Item 9│") << Picture(screen);
    EXPECT_EQ(screen.Text(14), Blanks(36) + "│ ---  │");
    // From item 9 three Ups reach item 6 at the top of the window, and the fourth scrolls item 5
    // into row 10.
    ASSERT_TRUE(run.Terminal.Type(Repeat(Up, 4)));
    EXPECT_EQ(screen.Text(10), Blanks(36) + "│Item 5│") << Picture(screen);
    run.Terminal.Send(Enter);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("choice"), "5");
}

struct ChoiceCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::string Keys;
    std::string Choice;
};

class SelectionChoices : public testing::TestWithParam<ChoiceCase> {};

TEST_P(SelectionChoices, ReturnsTheChosenIndex)
{
    Scenario run("selection", GetParam().Arguments);
    ASSERT_TRUE(run.Terminal.WaitIdle());
    run.Terminal.Send(GetParam().Keys);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    // Leaving by Esc or refresh is not an error: the status stays zero and the choice alone
    // carries 255 or 254.
    EXPECT_EQ(run.Value("status"), "00000000");
    EXPECT_EQ(run.Value("choice"), GetParam().Choice);    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

// A page of four moves by three, so PageDown goes from item 0 to 3 and one item of the old page
// stays in view. A hot key chooses at once, without Enter, while a letter that belongs to no item
// does nothing, so that case needs Esc to end.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectionChoices,
    testing::Values(ChoiceCase{"PageDownMovesThree", {"list", "10", "4"}, PageDown + Enter, "3"},
                    ChoiceCase{"PageUpStopsAtTheFirst", {"list", "10", "4"}, Down + PageUp + Enter, "0"},
                    ChoiceCase{"UpOnTheFirstIsIgnored", {"list", "10", "4"}, Up + Enter, "0"},
                    ChoiceCase{"EscIs255", {"list", "10", "4"}, Esc, "255"},
                    ChoiceCase{"RefreshLetterIs254", {"list", "10", "4"}, "R", "254"},
                    ChoiceCase{"InsertIs254", {"list", "10", "4"}, Insert, "254"},
                    ChoiceCase{"ItemHotKey", {"hot"}, "s", "1"},
                    ChoiceCase{"OtherLettersDoNothing", {"hot"}, "x" + Esc, "255"},
                    ChoiceCase{"FiveItemsInAPageOfFourAreAllShown", {"list", "5", "4"}, Repeat(Down, 4) + Enter, "4"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.Name; });

TEST(SelectionScreens, MenuBarMovesLeftAndRight)
{
    Scenario run("selection", {"bar"});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    const ZutEmulator& screen = run.Screen();
    EXPECT_EQ(screen.Text(0), " File  Edit  Help") << Picture(screen);
    // Each entry takes six cells and the highlight covers only its four letters, so entry 2 starts
    // at column 12.
    EXPECT_EQ(screen.Backgrounds(0).substr(0, 6), "177771");
    // Left on the first entry must be ignored: if it wrapped to Help, the two Rights would end on
    // Edit and the highlight would not be at column 12.
    ASSERT_TRUE(run.Terminal.Type(Left + Right + Right));
    EXPECT_EQ(screen.Backgrounds(0).substr(12, 6), "177771");
    run.Terminal.Send(Enter);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("choice"), "2");
    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

TEST(SelectionScreens, HotKeyLettersShowInTheHotKeyColours)
{
    Scenario run("selection", {"hot"});
    ASSERT_TRUE(run.Terminal.WaitIdle());
    const ZutEmulator& screen = run.Screen();
    EXPECT_EQ(screen.Text(12), Blanks(37) + "│Open│") << Picture(screen);
    EXPECT_EQ(screen.Text(13), Blanks(37) + "│Save│");
    // Only the S has the hot key colour E; the other letters keep F.
    EXPECT_EQ(screen.Foregrounds(13).substr(38, 4), "EFFF");
    EXPECT_EQ(screen.Backgrounds(12).substr(38, 4), "7777");
    run.Terminal.Send(Esc);
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
}

TEST(Menus, DuplicatedHotKeyIsToldOnceAndBothRowsAreListed)
{
    Scenario run("menu");
    ASSERT_TRUE(run.Terminal.WaitIdle());
    std::string all;
    for (int row = 0; row < 25; ++row) {
        all += run.Screen().Text(row) + "\n";
    }
    EXPECT_NE(all.find("Duplicated 'A' HotKey detected !!!"), std::string::npos) << all;
    // The message about the duplicate stands in front of the menu and has to be answered before
    // the rows can be read.
    ASSERT_TRUE(run.Terminal.Type(Enter));
    all.clear();
    for (int row = 0; row < 25; ++row) {
        all += run.Screen().Text(row) + "\n";
    }
    EXPECT_EQ(all.find("Duplicated"), std::string::npos) << all;
    // Alpha and Again share the letter A, yet neither row is dropped.
    for (const char* row : {"Alpha", "Beta", "Again", "[Action Description]", "The first row"}) {
        EXPECT_NE(all.find(row), std::string::npos) << row << all;
    }
    // The refresh key ends the menu with 254 and the screen is painted again.
    run.Terminal.Send("R");
    ASSERT_EQ(run.Terminal.WaitExit(), 0);
    EXPECT_EQ(run.Value("choice"), "254");
    EXPECT_EQ(run.Terminal.CellsAgainstEmulator(), "");
}

// A filtered menu lists the enabled rows only and answers the chosen row's index in the
// whole table; Esc and the refresh key answer 255.
TEST(Menus, AFilteredMenuListsTheEnabledRowsAndAnswersTheirTableIndex)
{
    struct CASE {
        const char* Name;
        // One digit per table row from the left, so "10101" shows rows 0, 2 and 4.
        const char* Enabled;
        std::string Keys;
        const char* Choice;
    };
    // The second shown row of "10101" is Gamma, which answers 2, its place in the table, and not
    // 1. The key of the hidden Beta is ignored, so the Enter after it takes row 0. Refresh answers
    // 255 here, unlike the 254 of the plain menu.
    const CASE cases[] = {
        {"second shown row", "10101", Down + Enter, "2"},
        {"hot key of a shown row", "10101", "e", "4"},
        {"hot key of a hidden row", "10101", "b" + Enter, "0"},
        {"first row hidden", "01111", Enter, "1"},
        {"Esc", "10101", Esc, "255"},
        {"refresh", "10101", "R", "255"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        Scenario run("filtered-menu", {c.Enabled});
        ASSERT_TRUE(run.Terminal.WaitIdle());
        // The names are checked for this mask only, since "01111" shows other rows.
        if (std::string(c.Enabled) == "10101") {
            for (const char* shown : {"Alpha", "Gamma", "Epsilon"}) {
                EXPECT_GE(RowOf(run.Screen(), shown), 0) << shown << Picture(run.Screen());
            }
            for (const char* hidden : {"Beta", "Delta"}) {
                EXPECT_EQ(RowOf(run.Screen(), hidden), -1) << hidden;
            }
        }
        run.Terminal.Send(c.Keys);
        ASSERT_EQ(run.Terminal.WaitExit(), 0);
        EXPECT_EQ(run.Value("choice"), c.Choice);
    }
}

// ---- file-open dialog ----

ZutRunOptions FileDialogOptions(const std::string& NoManualEntry)
{
    ZutRunOptions options = Scenario::Options("file", {NoManualEntry});
    // A name that ends in a slash is a directory and has no content.
    options.Files = {{"a.txt", "a"}, {"b.txt", "b"}, {"logs/", ""}, {"logs/b.txt", "b"}};
    return options;
}

// The fixed width keeps the blanks after a name, so a remnant of a longer name painted there
// earlier would make the comparison fail.
std::string ItemAt(const ZutEmulator& Screen, int Row)
{
    // Items stand at column 25 of a list box 31 wide, after its frame.
    return Screen.Text(Row, 25, 30);
}

TEST(FileDialogs, ListsDirectoriesFirstEntersOneAndReturnsAnAbsolutePath)
{
    ZutTerminal terminal(FileDialogOptions("0"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    // The parent comes first, then the directories, then the files: "logs" stands before "a.txt"
    // although it sorts after it.
    EXPECT_EQ(ItemAt(screen, 11), ".." + Blanks(28)) << Picture(screen);
    EXPECT_EQ(ItemAt(screen, 12), "logs" + Blanks(26));
    EXPECT_EQ(ItemAt(screen, 13), "a.txt" + Blanks(25));
    EXPECT_EQ(ItemAt(screen, 14), "b.txt" + Blanks(25));
    EXPECT_NE(screen.Text(22).find("[F8] Manual Entry  " + terminal.WorkPath() + "/"), std::string::npos)
        << Picture(screen);
    EXPECT_NE(screen.Text(21).find("[Current Directory and Controls]"), std::string::npos);

    // Into 'logs': a list of two, one row lower.
    ASSERT_TRUE(terminal.Type(Down + Enter));
    EXPECT_EQ(ItemAt(screen, 12), ".." + Blanks(28)) << Picture(screen);
    EXPECT_EQ(ItemAt(screen, 13), "b.txt" + Blanks(25));
    // In 'logs' the focus is on ".." again, so one Down reaches b.txt, and Enter on a file ends
    // the dialog.
    terminal.Send(Down + Enter);
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("path"), terminal.WorkPath() + "/logs/b.txt");
    // Entering 'logs' must not leave the process there: later relative paths would mean other
    // files.
    EXPECT_EQ(terminal.Result().Value("back-in-start"), "1");    EXPECT_EQ(terminal.CellsAgainstEmulator(), "");
}

struct DialogCase {
    const char* Name;
    std::string NoManualEntry;
    std::string Keys;
    // A leading slash marks a path to be put after the working directory, which differs from run
    // to run; other values are compared as they stand.
    std::string Path;
};

class FileDialogKeys : public testing::TestWithParam<DialogCase> {};

TEST_P(FileDialogKeys, ReturnsWhatWasChosen)
{
    ZutTerminal terminal(FileDialogOptions(GetParam().NoManualEntry));
    ASSERT_TRUE(terminal.WaitIdle());
    terminal.Send(GetParam().Keys);
    ASSERT_EQ(terminal.WaitExit(), 0);
    // A chosen file comes back as a path under the working directory.
    const std::string expected = GetParam().Path[0] == '/' ? terminal.WorkPath() + GetParam().Path : GetParam().Path;
    EXPECT_EQ(terminal.Result().Value("path"), expected);
    EXPECT_EQ(terminal.Result().Value("back-in-start"), "1");    EXPECT_EQ(terminal.CellsAgainstEmulator(), "");
}

// A name typed by hand comes back as typed, neither made absolute nor required to exist: there is
// no x.cfg among the files. Esc in the manual entry ends the whole dialog, not just the input box.
// In the last case F8 is ignored and two Downs go from ".." past logs to a.txt.
INSTANTIATE_TEST_SUITE_P(
    Keys, FileDialogKeys,
    testing::Values(DialogCase{"EscIsNull", "0", Esc, "(null)"},
                    DialogCase{"ManualEntry", "0", F8 + "x.cfg" + Enter + Enter, "x.cfg"},
                    DialogCase{"ManualEntryCancelled", "0", F8 + Esc, "(null)"},
                    DialogCase{"ParentIsEnteredToo", "0", Enter + Esc, "(null)"},
                    DialogCase{"WithoutManualEntryF8DoesNothing", "1", F8 + Down + Down + Enter, "/a.txt"}),
    [](const testing::TestParamInfo<DialogCase>& info) { return info.param.Name; });

// In a directory whose path is long, a file whose full path would not fit the result
// buffer (1025 characters) is not returned cut to another name: the dialog answers null.
// A file whose path fits comes back whole.
TEST(FileDialogs, APathTooLongForTheResultIsNotReturned)
{
    // The length is spread over four long names because file systems commonly limit a single name
    // to 255 bytes. Together with "deep/" this makes 5 + 241 + 241 + 241 + 201 = 929 characters.
    const std::string deep = "deep/" + std::string(240, 'a') + "/" + std::string(240, 'b') + "/" +
                             std::string(240, 'c') + "/" + std::string(200, 'd') + "/";
    const std::string longName = "b" + std::string(99, 'x');
    struct CASE {
        const char* Name;
        std::string Keys;
        bool Found;
    };
    // The list is "..", a-ok.txt and the long name, so one Down reaches the file that fits and two
    // reach the other.
    const CASE cases[] = {{"path that fits", Down + Enter, true}, {"path too long", Down + Down + Enter, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        ZutRunOptions options = Scenario::Options("file", {"0", "start=" + deep});
        options.Files = {{deep, ""}, {deep + "a-ok.txt", "a"}, {deep + longName, "b"}};
        ZutTerminal terminal(options);
        ASSERT_TRUE(terminal.WaitIdle());
        terminal.Send(c.Keys);
        ASSERT_EQ(terminal.WaitExit(), 0);
        const std::string start = terminal.WorkPath() + "/" + deep;
        // Guards the set-up, since the working directory's length varies. The long name has 100
        // characters, so start stays below 1000 and the path to a-ok.txt, 8 more, fits the buffer.
        ASSERT_LT(start.size() + longName.size(), 1100u);
        // The other path has to be over the buffer's size, or the null answer would not be put to
        // the test.
        ASSERT_GT(start.size() + longName.size(), 1025u);
        EXPECT_EQ(terminal.Result().Value("path"), c.Found ? start + "a-ok.txt" : "(null)");
        EXPECT_EQ(terminal.Result().Value("back-in-start"), "1");
    }
}

TEST(FileDialogs, WithoutManualEntryTheDescriptionIsTheDirectory)
{
    ZutTerminal terminal(FileDialogOptions("1"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_EQ(screen.Text(22).find("[F8]"), std::string::npos) << Picture(screen);
    EXPECT_NE(screen.Text(22).find(terminal.WorkPath() + "/"), std::string::npos) << Picture(screen);
    EXPECT_NE(screen.Text(21).find("[Current Directory]"), std::string::npos);
    // The key must have no effect: the list still stands in its place and Esc is enough to end the
    // dialog.
    ASSERT_TRUE(terminal.Type(F8));
    EXPECT_EQ(ItemAt(screen, 11), ".." + Blanks(28)) << Picture(screen);
    terminal.Send(Esc);
    ASSERT_EQ(terminal.WaitExit(), 0);
}

}  // namespace
}  // namespace zut_dialog_test
