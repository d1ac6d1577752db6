// The terminal, the screen buffer and the keyboard of the screen toolkit, run by the
// driver on a pseudo-terminal and read back from the terminal emulator.
#include <gtest/gtest.h>

#include <termios.h>

#include <string>
#include <vector>

#include "tty/zut_terminal.h"

namespace {

using namespace ZutKeys;

const std::string Blank10(10, ' ');

// The box (5, 10, 9, 30) titled "Hi" as a DEC line-drawing terminal shows it.
const std::vector<std::string> DecBox = {
    Blank10 + "┌────────Hi─────────┐",
    Blank10 + "│                   │",
    Blank10 + "│                   │",
    Blank10 + "│                   │",
    Blank10 + "└───────────────────┘",
};
// The same box on a terminal of type "ansi".
const std::vector<std::string> AnsiBox = {
    Blank10 + "---------Hi----------",
    Blank10 + "|                   |",
    Blank10 + "|                   |",
    Blank10 + "|                   |",
    Blank10 + "---------------------",
};

struct TerminalCase {
    const char* Term;
    bool Tall;
    const std::vector<std::string>* Box;
};

class TerminalScreen : public testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalScreen, PrintsClipsDrawsAndRestoresInRawMode)
{
    const TerminalCase& param = GetParam();
    ZutRunOptions options;
    options.Scenario = "terminal";
    options.Term = param.Term;
    options.Tall = param.Tall;
    options.Rows = param.Tall ? 50 : 25;
    ZutTerminal terminal(options);
    const termios original = terminal.Settings();
    ASSERT_TRUE(terminal.WaitIdle());

    // Raw while open: no echo, no lines, no CR to NL, no output processing; ISIG stays.
    const termios open = terminal.Settings();
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_NE(open.c_lflag & ISIG, 0u);
    EXPECT_EQ(open.c_iflag & (ICRNL | INLCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(open.c_cc[VMIN], 0);
    EXPECT_EQ(open.c_cc[VTIME], 0);

    const ZutEmulator& screen = terminal.Emulator();
    // 100 characters at column 70: the first 10 show, and nothing wraps onto row 3.
    EXPECT_EQ(screen.Text(2), std::string(70, ' ') + std::string(10, 'x'));
    EXPECT_EQ(screen.Text(3), "");
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(screen.Text(5 + i), (*param.Box)[static_cast<size_t>(i)]) << "row " << 5 + i;
    }
    EXPECT_EQ(screen.Text(12), "ready");
    // Opened white on blue: the clear filled the screen with the background.
    EXPECT_EQ(screen.Backgrounds(20), std::string(80, '1'));
    EXPECT_EQ(screen.Foregrounds(12).substr(0, 5), "FFFFF");

    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    const ZutDriverResult& result = terminal.Result();
    EXPECT_EQ(result.Value("open"), "00000000");
    EXPECT_EQ(result.Value("cursor-after-long-print"), "2,80");
    EXPECT_EQ(result.Value("bytes-of-print-at-80"), "0");
    EXPECT_EQ(result.Value("tall"), param.Tall ? "1" : "0");
    EXPECT_EQ(result.Value("position-last"), "00000000");
    EXPECT_EQ(result.Value("position-below"), "C86C0006");
    EXPECT_EQ(result.Value("position-right"), "C86C0006");
    EXPECT_EQ(result.Value("background-9"), "C86C0005");
    EXPECT_EQ(result.Value("bytes-of-background-9"), "0");
    EXPECT_EQ(result.Value("foreground-16"), "00000001");
    EXPECT_EQ(result.Value("bytes-of-foreground-16"), "0");
    EXPECT_EQ(result.Value("restore-equal"), "1");
    // The buffer keeps the library's own line-drawing bytes whatever the terminal shows.
    EXPECT_EQ(result.Cells.at(5).substr(40, 2), "C9");
    EXPECT_EQ(result.Cells.at(6).substr(40, 2), "BA");
    EXPECT_EQ(terminal.CellsAgainstEmulator(), "");

    // Closing puts the settings back as they were before the opening.
    const termios closed = terminal.Settings();
    EXPECT_EQ(closed.c_lflag, original.c_lflag);
    EXPECT_EQ(closed.c_iflag, original.c_iflag);
    EXPECT_EQ(closed.c_oflag, original.c_oflag);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalScreen,
                         testing::Values(TerminalCase{"xterm", false, &DecBox}, TerminalCase{"ansi", false, &AnsiBox},
                                         TerminalCase{"ansi2", false, &DecBox}, TerminalCase{"", true, &DecBox}),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                             const std::string term = info.param.Term;
                             return (term.empty() ? std::string("NoTerm") : term) + (info.param.Tall ? "Tall" : "");
                         });

TEST(TerminalScreen, StdinNotATerminalFailsAfterTheResetSequences)
{
    ZutRunOptions options;
    options.Scenario = "terminal";
    options.StdinNull = true;
    ZutTerminal terminal(options);
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("open"), "C86C0002");
    EXPECT_EQ(terminal.Output().substr(0, 5), "\033c\033%@");
}

// Growing or shrinking the terminal under an open screen changes neither the cell buffer
// nor the cursor, and a redraw paints the same 80-column picture top left.
TEST(TerminalScreen, ResizeKeepsBufferAndRedrawPaintsTheSamePicture)
{
    ZutRunOptions options;
    options.Scenario = "terminal";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    const std::vector<std::string> picture = terminal.Emulator().Screen();

    terminal.Resize(30, 100);
    ASSERT_TRUE(terminal.Type("r"));
    std::vector<std::string> grown = terminal.Emulator().Screen();
    grown.resize(25);
    EXPECT_EQ(grown, picture);

    terminal.Resize(20, 60);
    ASSERT_TRUE(terminal.Type("r"));
    EXPECT_EQ(terminal.Emulator().Text(5).substr(0, 10), Blank10);

    terminal.Resize(25, 80);
    ASSERT_TRUE(terminal.Type("r"));
    EXPECT_EQ(terminal.Emulator().Screen(), picture);
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("cursor-kept"), "1");
    EXPECT_EQ(terminal.Result().Value("cells-kept"), "1");
    EXPECT_EQ(terminal.CellsAgainstEmulator(), "");
}

// ---- keyboard ----

struct KeyCase {
    const char* Name;
    std::string Bytes;   // written at once
    std::string Keys;    // code:plain of each key read, then 'q'
};

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, DecodesEveryKeyOfTheBytes)
{
    ZutRunOptions options;
    options.Scenario = "keys";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    terminal.Send(GetParam().Bytes + "q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("keys"), GetParam().Keys + " 71:1");
    EXPECT_EQ(terminal.CellsAgainstEmulator(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyDecoding,
    testing::Values(KeyCase{"CursorUp", "\033[A", "48:0"}, KeyCase{"ApplicationUp", "\033OA", "48:0"},
                    KeyCase{"OnlySecondDigitCounts", "\033[11~\033[13~\033[21~", "44:0 85:0 44:0"},
                    KeyCase{"FunctionKeys", "\033OP\033[15~\033[19~\033[20~\033[24~", "3B:0 3F:0 42:0 43:0 86:0"},
                    KeyCase{"LinuxConsole", "\033[[A\033[[E", "3B:0 3F:0"},
                    KeyCase{"TildeKeys", "\033[1~\033[5~\033[6~\033[4~\033[2~", "47:0 49:0 51:0 4F:0 52:0"},
                    KeyCase{"UnknownStayEsc", "\033[3~\033[1;5A", "1B:0 1B:0"},
                    KeyCase{"UnknownThenCharacter", "\033[1;5Ax", "1B:0 78:1"},
                    KeyCase{"TypedAhead", "ab", "61:1 62:1"},
                    KeyCase{"PlainBytes", "\177\r\t", "08:1 0D:1 09:1"},
                    KeyCase{"SequenceCutByTheRead", "abcdef\033[A", "61:1 62:1 63:1 64:1 65:1 66:1 48:0"},
                    KeyCase{"EscThenEsc", "\033\033[A", "1B:0 48:0"},
                    KeyCase{"AltCharacter", "\033x", "1B:0"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return info.param.Name; });

TEST(Keyboard, EscAloneInItsOwnRead)
{
    ZutRunOptions options;
    options.Scenario = "keys";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    ASSERT_TRUE(terminal.TypeEach({Esc, Up}));
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("keys"), "1B:0 48:0 71:1");
}

TEST(Keyboard, HotKeyCallbackRunsAndARowWithoutOneSwallowsTheKey)
{
    ZutRunOptions options;
    options.Scenario = "hotkeys";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    ASSERT_TRUE(terminal.TypeEach({F5, "x", F6, "y"}));
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    const ZutDriverResult& result = terminal.Result();
    EXPECT_EQ(result.Value("keys"), "78:1 79:1 71:1");
    EXPECT_EQ(result.Value("callbacks"), "1");
    EXPECT_EQ(result.Value("table-full"), "00000000");
    EXPECT_EQ(result.Value("twenty-sixth"), "C86C0006");
    EXPECT_EQ(result.Value("reused"), "00000000");
}

TEST(Keyboard, NonBlockingReadCallsHotKeysOnceKeepsTheKeyAndNeverRecords)
{
    ZutRunOptions options;
    options.Scenario = "nowait";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    ASSERT_TRUE(terminal.TypeEach({"a", F5, F1, "b"}));
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    const ZutDriverResult& result = terminal.Result();
    EXPECT_EQ(result.Value("record"), "00000000");
    EXPECT_EQ(result.Value("first"), "486C0003/00:0");
    EXPECT_EQ(result.Value("keys"), "61:1 3F:0 3B:0 62:1 71:1");
    EXPECT_EQ(result.Value("callbacks"), "1");
    EXPECT_EQ(terminal.ReadFile("nowait.txt"), "");
}

TEST(Keyboard, RecordingWritesEachKeyAndF1EndsIt)
{
    ZutRunOptions options;
    options.Scenario = "record";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    ASSERT_TRUE(terminal.TypeEach({Enter, "x", F2, F12}));
    terminal.Send(F1);
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("start"), "00000000");
    EXPECT_EQ(terminal.Result().Value("directory"), "00000001");
    EXPECT_EQ(terminal.Result().Value("keys"), "0D:1 78:1 3C:0 86:0 3B:0");
    EXPECT_EQ(terminal.ReadFile("keys.txt"), "269\n376\n60\n134\n");
}

TEST(Keyboard, PlaybackGivesTheKeys200MillisecondsApartThenNoKeystrokeOnce)
{
    ZutRunOptions options;
    options.Scenario = "playback";
    options.Files = {{"keys.txt", "269\n376\n60\n134\n"}};
    ZutTerminal terminal(options);
    // Typed ahead: the keyboard's turn comes when the file has ended.
    terminal.Send("z");
    ASSERT_EQ(terminal.WaitExit(), 0);
    const ZutDriverResult& result = terminal.Result();
    EXPECT_EQ(result.Value("missing"), "00000001");
    EXPECT_EQ(result.Value("start"), "00000000");
    EXPECT_EQ(result.Value("played"),
              "00000000/0D:1@200 00000000/78:1@400 00000000/3C:0@600 00000000/86:0@800 486C0003/00:0@800 "
              "00000000/7A:1@810");
    // Starting the playback closed the recording that was open: nothing was recorded.
    EXPECT_EQ(terminal.ReadFile("other.txt"), "");
}

TEST(Keyboard, InterruptKeySetsTheBreakFlagAndTheProgramGoesOn)
{
    ZutRunOptions options;
    options.Scenario = "break";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    // The signal is raised as the interrupt character is taken in, before the 'x' after it
    // can be read.
    terminal.Send("\003x");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("flag-at-open"), "0");
    EXPECT_EQ(terminal.Result().Value("flag"), "1");
}

TEST(LineMode, KeepsTheScreenEchoesAndClearsWithTheClearCommand)
{
    ZutRunOptions options;
    options.Scenario = "line";
    options.LineMode = true;
    options.Banner = "before";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    // Opening in line mode leaves what the terminal showed.
    EXPECT_EQ(terminal.Emulator().Text(0), "before");
    const termios open = terminal.Settings();
    EXPECT_NE(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO), 0u);
    ASSERT_TRUE(terminal.Type(std::string("ab") + Backspace + "c" + Enter));
    EXPECT_EQ(terminal.Emulator().Text(1), "ac");
    ASSERT_TRUE(terminal.Type("c"));
    EXPECT_EQ(terminal.Emulator().Text(0), "");
    EXPECT_EQ(terminal.Emulator().Text(1), "");
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("edit"), "0");
    EXPECT_EQ(terminal.Result().Value("text"), "ac");
    EXPECT_EQ(terminal.Result().Value("clear"), "0");
}

}  // namespace
