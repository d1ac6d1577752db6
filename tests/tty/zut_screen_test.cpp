// The terminal, the screen buffer and the keyboard of the screen toolkit, run by the
// driver on a pseudo-terminal and read back from the terminal emulator.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tty/zut_terminal.h"

namespace zut_screen_test {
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
    bool Colors = true;  // the terminal type shows colours
};

// Any SGR sequence: ESC [, parameters, m.
bool HasColorSequence(const std::string& Output)
{
    for (size_t at = Output.find("\033["); at != std::string::npos; at = Output.find("\033[", at + 1)) {
        const size_t end = Output.find_first_not_of("0123456789;", at + 2);
        if (end != std::string::npos && Output[end] == 'm') {
            return true;
        }
    }
    return false;
}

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
    const termios original = terminal.InitialSettings();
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
    if (param.Colors) {
        // Opened white on blue: the clear filled the screen with the background.
        EXPECT_EQ(screen.Backgrounds(20), std::string(80, '1'));
        EXPECT_EQ(screen.Foregrounds(12).substr(0, 5), "FFFFF");
    } else {
        // No colour sequence and no character-set switch reaches the terminal.
        EXPECT_EQ(screen.Backgrounds(20), std::string(80, '.'));
        EXPECT_FALSE(HasColorSequence(terminal.Output()));
        EXPECT_EQ(terminal.Output().find("\033(0"), std::string::npos);
    }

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
    if (param.Colors) {
        EXPECT_EQ(terminal.CellsAgainstEmulator(), "");
    }

    // Closing puts the settings back as they were before the opening.
    const termios closed = terminal.Settings();
    EXPECT_EQ(closed.c_lflag, original.c_lflag);
    EXPECT_EQ(closed.c_iflag, original.c_iflag);
    EXPECT_EQ(closed.c_oflag, original.c_oflag);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalScreen,
                         testing::Values(TerminalCase{"xterm", false, &DecBox}, TerminalCase{"ansi", false, &AnsiBox},
                                         TerminalCase{"ansi2", false, &DecBox}, TerminalCase{"", true, &DecBox},
                                         TerminalCase{"dumb", false, &AnsiBox, false}),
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

// A signal that ends the process gives the terminal back first: its settings, the
// default character set, the exit colours, and the cursor on a line of its own below the
// screen.
TEST(TerminalScreen, AnEndingSignalGivesTheTerminalBack)
{
    struct CASE {
        const char* Name;
        int Signal;
        bool ByKey;  // typed as the quit character, else sent
    };
    const CASE cases[] = {{"quit key", SIGQUIT, true}, {"terminate", SIGTERM, false}, {"hang-up", SIGHUP, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        ZutRunOptions options;
        options.Scenario = "terminal";
        ZutTerminal terminal(options);
        const termios original = terminal.InitialSettings();
        ASSERT_TRUE(terminal.WaitIdle());
        if (c.ByKey) {
            terminal.Send("\034");
        } else {
            terminal.Signal(c.Signal);
        }
        ASSERT_EQ(terminal.WaitExit(), 128 + c.Signal);
        const termios after = terminal.Settings();
        EXPECT_EQ(after.c_lflag, original.c_lflag);
        EXPECT_EQ(after.c_iflag, original.c_iflag);
        EXPECT_EQ(after.c_oflag, original.c_oflag);
        const std::string ending = "\033(B\033[0;37m\033[40m\033[25;1H\r\n";
        const std::string& output = terminal.Output();
        ASSERT_GE(output.size(), ending.size());
        EXPECT_EQ(output.substr(output.size() - ending.size()), ending);
    }
}

// A size change paints the picture again by itself: a smaller terminal shows what fits of
// it, nothing of the rows or columns beyond, and the old size shows all of it once more.
TEST(TerminalScreen, ASizeChangeRedrawsThePicture)
{
    ZutRunOptions options;
    options.Scenario = "terminal";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    const std::vector<std::string> picture = terminal.Emulator().Screen();

    terminal.Resize(20, 60);
    // A key the scenario ignores: the redraw comes before it is taken.
    ASSERT_TRUE(terminal.Type("z"));
    const ZutEmulator& screen = terminal.Emulator();
    for (int row = 0; row < 20; ++row) {
        if (row >= 5 && row <= 9) {
            EXPECT_EQ(screen.Text(row), DecBox[static_cast<size_t>(row - 5)]);
        } else {
            // Row 2's text lies beyond column 60; nothing of rows 20 to 24 comes up.
            EXPECT_EQ(screen.Text(row), row == 12 ? "ready" : "") << "row " << row;
        }
    }

    terminal.Resize(25, 80);
    ASSERT_TRUE(terminal.Type("z"));
    EXPECT_EQ(terminal.Emulator().Screen(), picture);
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.CellsAgainstEmulator(), "");
}

// Closing a screen that is not open sends nothing (a reset would clear the user's
// terminal); the screen opens again afterwards.
TEST(TerminalScreen, ClosingWithoutAnOpenScreenSendsNothing)
{
    ZutRunOptions options;
    options.Scenario = "close-twice";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_EQ(terminal.Emulator().Text(3), "open again");
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("bytes-of-second-close"), "0");
    EXPECT_EQ(terminal.Result().Value("reopen"), "00000000");
}

// ---- keyboard ----

// The pause of a key wait sleeps: a screen waiting for a key takes next to no processor
// time (a busy pause would take all of it; a loaded machine can only give it less).
TEST(Keyboard, AScreenWaitingForAKeySleeps)
{
    ZutRunOptions options;
    options.Scenario = "keys";
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    const uint64_t before = terminal.CpuNanoseconds();
    ASSERT_GT(before, 0u);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t used = terminal.CpuNanoseconds() - before;
    const auto wall = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    EXPECT_LT(used, wall / 4) << used << " ns of " << wall;
    terminal.Send("q");
    ASSERT_EQ(terminal.WaitExit(), 0);
}

// The rest of an escape sequence that comes a few milliseconds after its first bytes makes
// one key with them.
TEST(Keyboard, ASequenceWhoseRestComesLaterIsOneKey)
{
    struct CASE {
        const char* Name;
        std::vector<std::string> Parts;  // written 5 ms apart
        const char* Keys;
    };
    const CASE cases[] = {
        {"Up after Esc", {"\033", "[A"}, "48:0"},
        {"Up after Esc [", {"\033[", "A"}, "48:0"},
        {"F5 in three parts", {"\033[", "1", "5~"}, "3F:0"},
        {"F1 in application mode", {"\033O", "P"}, "3B:0"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        ZutRunOptions options;
        options.Scenario = "keys";
        ZutTerminal terminal(options);
        ASSERT_TRUE(terminal.WaitIdle());
        for (size_t i = 0; i < c.Parts.size(); ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            terminal.Send(c.Parts[i]);
        }
        ASSERT_TRUE(terminal.WaitIdle());
        terminal.Send("q");
        ASSERT_EQ(terminal.WaitExit(), 0);
        EXPECT_EQ(terminal.Result().Value("keys"), std::string(c.Keys) + " 71:1");
    }
}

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
    // The keyboard's key costs no time on the clock: its wait sleeps until it comes.
    EXPECT_EQ(result.Value("played"),
              "00000000/0D:1@200 00000000/78:1@400 00000000/3C:0@600 00000000/86:0@800 486C0003/00:0@800 "
              "00000000/7A:1@800");
    // Starting the playback closed the recording that was open: nothing was recorded.
    EXPECT_EQ(terminal.ReadFile("other.txt"), "");
}

// A line that is no number ends the playback at once, without a pause: the keys after
// it are never played and the keyboard's turn comes.
TEST(Keyboard, PlaybackStopsAtTextThatIsNoNumber)
{
    ZutRunOptions options;
    options.Scenario = "playback";
    options.Files = {{"keys.txt", "269\nabc\n376\n"}};
    ZutTerminal terminal(options);
    terminal.Send("wxyz");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("played"),
              "00000000/0D:1@200 486C0003/00:0@200 00000000/77:1@200 00000000/78:1@200 00000000/79:1@200 "
              "00000000/7A:1@200");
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
}  // namespace zut_screen_test
