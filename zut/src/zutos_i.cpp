// The application library's OS layer: string helpers (case, comparison, the wildcard
// matcher behind the directory filters, replacement, padding), the raw ANSI terminal and
// its screen buffer, the keyboard, and directory lists and paths.
#include "zut/src/zutos_i.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "platform/platform.h"
#include "zut/src/zutout_i.h"

int ZutToUpper(int Character)
{
    // Only the low byte decides; a byte outside a-z comes back as it was.
    if ((static_cast<unsigned>(Character & 0xFF) - 0x61u) < 26u) {
        return Character - 32;
    }
    return Character;
}

int ZutToLower(int Character)
{
    if ((static_cast<unsigned>(Character & 0xFF) - 0x41u) < 26u) {
        return Character + 32;
    }
    return Character;
}

void ZutStringToUpper(char* Text)
{
    if (Text == nullptr) {
        return;
    }
    for (; *Text != '\0'; ++Text) {
        *Text = static_cast<char>(ZutToUpper(static_cast<unsigned char>(*Text)));
    }
}

void ZutStringToLower(char* Text)
{
    if (Text == nullptr) {
        return;
    }
    for (; *Text != '\0'; ++Text) {
        *Text = static_cast<char>(ZutToLower(static_cast<unsigned char>(*Text)));
    }
}

void ZutReplaceCharacter(char* Text, char From, char To)
{
    if (Text == nullptr) {
        return;
    }
    for (; *Text != '\0'; ++Text) {
        if (static_cast<unsigned char>(*Text) == static_cast<unsigned char>(From)) {
            *Text = To;
        }
    }
}

void ZutBackslashesToSlashes(char* Text)
{
    ZutReplaceCharacter(Text, '\\', '/');
}

int ZutCompareStringNoCase(const char* Text1, const char* Text2)
{
    // A missing text never equals anything: callers only test for zero.
    if (Text1 == nullptr || Text2 == nullptr) {
        return 1;
    }
    const size_t length = std::max(strlen(Text1), strlen(Text2));
    int difference = 0;
    // The shorter text's terminator takes part at its position and always differs from
    // the other text's byte there, so the loop never passes either terminator.
    for (size_t i = 0; i < length; ++i) {
        difference = ZutToLower(static_cast<signed char>(Text1[i])) -
                     ZutToLower(static_cast<signed char>(Text2[i]));
        if (difference != 0) {
            break;
        }
    }
    return difference;
}

namespace {

// The byte at Index, or the zero byte at and past the end (Length is strlen(Text)).
char _ZutByteAt(const char* Text, size_t Length, size_t Index)
{
    return Index < Length ? Text[Index] : '\0';
}

bool _ZutBytesMatch(char Byte1, char Byte2, uint8_t CaseSensitive)
{
    if (CaseSensitive != 0) {
        return Byte1 == Byte2;
    }
    return ZutToLower(static_cast<signed char>(Byte1)) == ZutToLower(static_cast<signed char>(Byte2));
}

// The star at Pattern[0] absorbs 0..kmax bytes of Text: each trial replaces it by that many
// '?' and matches the rest, so later stars are tried by the recursive calls.
bool _ZutMatchStar(const char* Text, const char* Pattern, uint8_t CaseSensitive)
{
    const size_t textLength = strlen(Text);
    const size_t patternLength = strlen(Pattern);
    size_t stars = 0;
    for (size_t i = 0; i < patternLength; ++i) {
        stars += Pattern[i] == '*' ? 1 : 0;
    }
    const char* rest = Pattern + 1;
    const size_t restLength = patternLength - 1;
    const int64_t absorbable = static_cast<int64_t>(textLength) + static_cast<int64_t>(stars) -
                               static_cast<int64_t>(patternLength);
    const int64_t maximum = absorbable >= 0 ? absorbable : 0;

    for (int64_t j = 0; j <= maximum; ++j) {
        const size_t size = restLength + static_cast<size_t>(j) + 1;
        char* trial = static_cast<char*>(KEL_ALLOCATE(static_cast<uint32_t>(size)));
        if (trial == nullptr) {
            KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Error: Out of memory!!");
            return j == 0 && absorbable >= 0;
        }
        memset(trial, 0, size);
        memset(trial, '?', static_cast<size_t>(j));
        memcpy(trial + j, rest, restLength);
        const int matched = _ZutWildcardMatch(Text, trial, CaseSensitive, 0);
        KEL_FREE(trial);
        if (matched != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int _ZutWildcardMatch(const char* Text, const char* Pattern, uint8_t CaseSensitive, uint8_t Negate)
{
    if (Text == nullptr || Pattern == nullptr) {
        return 0;
    }
    const size_t textLength = strlen(Text);
    const size_t patternLength = strlen(Pattern);
    const size_t length = std::max(textLength, patternLength);
    bool matched = true;

    for (size_t i = 0; matched && i < length; ++i) {
        const char patternByte = _ZutByteAt(Pattern, patternLength, i);
        if (patternByte == '?') {
            continue;  // any byte, the end of the text included
        }
        if (patternByte == '*') {
            // A '?' may have walked past the end of the text: what is left of it is then empty.
            const char* remaining = i <= textLength ? Text + i : Text + textLength;
            matched = _ZutMatchStar(remaining, Pattern + i, CaseSensitive);
            break;
        }
        matched = _ZutBytesMatch(patternByte, _ZutByteAt(Text, textLength, i), CaseSensitive);
    }
    if (Negate != 0) {
        matched = !matched;
    }
    return matched ? 1 : 0;
}

int ZutMatchPatternNoCase(const char* Text, const char* Pattern)
{
    if (Pattern != nullptr && Pattern[0] == '!') {
        return _ZutWildcardMatch(Text, Pattern + 1, 0, 1);
    }
    return _ZutWildcardMatch(Text, Pattern, 0, 0);
}

int ZutMatchPattern(const char* Text, const char* Pattern)
{
    if (Pattern != nullptr && Pattern[0] == '!') {
        return _ZutWildcardMatch(Text, Pattern + 1, 1, 1);
    }
    return _ZutWildcardMatch(Text, Pattern, 1, 0);
}

void ZutPadString(char* Text, uint32_t Length, char Character)
{
    if (Text == nullptr) {
        return;
    }
    const size_t current = strlen(Text);
    if (current >= Length) {
        return;  // never shortens
    }
    memset(Text + current, Character, Length - current);
    Text[Length] = '\0';
}

// ======================================================================== terminal

namespace {

constexpr char ZUT_ESCAPE = 27;
constexpr size_t ZUT_PRINT_BUFFER_SIZE = 1500;
constexpr size_t ZUT_COLOR_ESCAPE_SIZE = 15;

constexpr std::array<const char*, 16> ZutForegroundFormats = {
    "%c[0;30m", "%c[0;34m", "%c[0;32m", "%c[0;36m", "%c[0;31m", "%c[0;35m", "%c[0;33m", "%c[0;37m",
    "%c[1;30m", "%c[1;34m", "%c[1;32m", "%c[1;36m", "%c[1;31m", "%c[1;35m", "%c[1;33m", "%c[1;37m",
};
constexpr std::array<const char*, 8> ZutBackgroundFormats = {
    "%c[40m", "%c[44m", "%c[42m", "%c[46m", "%c[41m", "%c[45m", "%c[43m", "%c[47m",
};

// How the line-drawing bytes and the middle dot go out: a DEC special-graphics character,
// or on a terminal of type "ansi" a plain character.
struct ZUT_LINE_GLYPH {
    uint8_t Byte;
    const char* Graphics;
    char Ansi;
};
constexpr std::array<ZUT_LINE_GLYPH, 8> ZutLineGlyphs = {{
    {ZUT_CHARACTER_SINGLE_VERTICAL, "\033(0x\033(B", '|'},
    {ZUT_CHARACTER_MIDDLE_DOT, "\033(0~\033(B", '.'},
    {ZUT_LINE_VERTICAL, "\033(0x\033(B", '|'},
    {ZUT_LINE_TOP_RIGHT, "\033(0k\033(B", '-'},
    {ZUT_LINE_BOTTOM_RIGHT, "\033(0j\033(B", '-'},
    {ZUT_LINE_BOTTOM_LEFT, "\033(0m\033(B", '-'},
    {ZUT_LINE_TOP_LEFT, "\033(0l\033(B", '-'},
    {ZUT_LINE_HORIZONTAL, "\033(0q\033(B", '-'},
}};

// What a terminal type can show besides text: "ansi" draws lines with plain characters,
// every other type with DEC graphics; a dumb terminal shows neither colours nor graphics,
// so it gets plain characters and no colour sequences.
struct ZUT_TERMINAL_TYPE {
    const char* Name;
    bool Colors;
    bool LineGraphics;
};
constexpr std::array<ZUT_TERMINAL_TYPE, 2> ZutTerminalTypes = {{
    {"ansi", true, false},
    {"dumb", false, false},
}};
constexpr ZUT_TERMINAL_TYPE ZutOtherTerminalType = {"", true, true};

// The bytes that give the terminal back when a signal ends the process: written from the
// signal handler, so made before it can run.
constexpr size_t ZUT_GIVE_BACK_SIZE = 96;

struct ZUT_SCREEN_STATE {
    uint8_t Open = 0;  // between a successful opening and its closing
    uint8_t Rows = 0;
    uint8_t FullScreen = 1;
    uint32_t Foreground = 0;
    uint32_t Background = 0;
    uint8_t CursorRow = 0;
    uint8_t CursorColumn = 0;
    uint8_t CursorVisible = 0;
    char TerminalType[25] = {};
    ZUT_TERMINAL_TYPE Type = ZutOtherTerminalType;
    // The terminal's own size (0: not known); what lies beyond it is not sent, so that a
    // smaller terminal never shows a row or column on top of another.
    uint32_t ShownRows = 0;
    uint32_t ShownColumns = 0;
    // The terminal's cursor is not where the library's is (a move or print went past the
    // terminal's edge): the next print positions it first.
    bool CursorOutOfStep = false;
    char GiveBack[ZUT_GIVE_BACK_SIZE] = {};
    size_t GiveBackLength = 0;
    termios SavedSettings{};
    termios RawSettings{};
    bool SettingsSaved = false;  // only settings that were read are ever put back
    uint32_t ExitForeground = 0;
    uint32_t ExitBackground = 0;
    char ForegroundEscapes[16][ZUT_COLOR_ESCAPE_SIZE] = {};
    char BackgroundEscapes[8][ZUT_COLOR_ESCAPE_SIZE] = {};
    ZUT_SCREEN_CELL Buffer[ZUT_SCREEN_CELL_COUNT] = {};
};

ZUT_SCREEN_STATE ZutScreen;

void _ZutSend(const std::string& Bytes)
{
    if (!Bytes.empty()) {
        fwrite(Bytes.data(), 1, Bytes.size(), stdout);
    }
    fflush(stdout);
}

const char* _ZutForegroundEscape(uint32_t Color)
{
    return Color < 16 ? ZutScreen.ForegroundEscapes[Color] : "";
}

const char* _ZutBackgroundEscape(uint32_t Color)
{
    return Color < 8 ? ZutScreen.BackgroundEscapes[Color] : "";
}

// One byte as the terminal gets it.
void _ZutAppendTranslated(std::string& Out, uint8_t Byte)
{
    for (const ZUT_LINE_GLYPH& glyph : ZutLineGlyphs) {
        if (glyph.Byte == Byte) {
            if (ZutScreen.Type.LineGraphics) {
                Out += glyph.Graphics;
            } else {
                Out += glyph.Ansi;
            }
            return;
        }
    }
    Out += static_cast<char>(Byte);
}

bool _ZutIsShown(uint32_t Row, uint32_t Column)
{
    return (ZutScreen.ShownRows == 0 || Row < ZutScreen.ShownRows) &&
           (ZutScreen.ShownColumns == 0 || Column < ZutScreen.ShownColumns);
}

// Columns of a row from Column on that the terminal shows, at most Count.
size_t _ZutShownCount(uint32_t Row, uint32_t Column, size_t Count)
{
    if (!_ZutIsShown(Row, Column)) {
        return 0;
    }
    if (ZutScreen.ShownColumns == 0) {
        return Count;
    }
    return std::min<size_t>(Count, ZutScreen.ShownColumns - Column);
}

void _ZutReadTerminalSize()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
            size = {};
        }
    }
    ZutScreen.ShownRows = size.ws_row;
    ZutScreen.ShownColumns = size.ws_col;
    ZutScreen.CursorOutOfStep = true;
}

void _ZutAppendCursorMove(std::string& Out, uint32_t Row, uint32_t Column)
{
    char move[32];
    snprintf(move, sizeof(move), "%c[%u;%uH", ZUT_ESCAPE, Row + 1, Column + 1);
    Out += move;
}

// Moves without the range check: for putting back a cursor that stood past the last
// column (the terminal keeps it on the last one).
void _ZutMoveCursor(uint8_t Row, uint8_t Column)
{
    std::string out;
    _ZutAppendCursorMove(out, Row, Column);
    _ZutSend(out);
    ZutScreen.CursorRow = Row;
    ZutScreen.CursorColumn = Column;
    ZutScreen.CursorOutOfStep = !_ZutIsShown(Row, Column);
}

ZUT_SCREEN_CELL& _ZutCell(uint32_t Row, uint32_t Column)
{
    return ZutScreen.Buffer[Row * ZUT_SCREEN_COLUMNS + Column];
}

// Prints at the cursor, never past the end of the row, and records what it printed.
void _ZutPrintText(const char* Text, size_t Length)
{
    const size_t room = ZutScreen.CursorColumn < ZUT_SCREEN_COLUMNS ? ZUT_SCREEN_COLUMNS - ZutScreen.CursorColumn : 0;
    Length = std::min(Length, room);
    if (Length == 0) {
        return;
    }
    // What falls beyond the terminal's edge is recorded but not sent.
    const size_t shown = _ZutShownCount(ZutScreen.CursorRow, ZutScreen.CursorColumn, Length);
    std::string out;
    if (shown > 0 && ZutScreen.CursorOutOfStep) {
        _ZutAppendCursorMove(out, ZutScreen.CursorRow, ZutScreen.CursorColumn);
    }
    // The foreground sequence resets the background, so it goes first.
    out += _ZutForegroundEscape(ZutScreen.Foreground);
    out += _ZutBackgroundEscape(ZutScreen.Background);
    for (size_t i = 0; i < shown; ++i) {
        _ZutAppendTranslated(out, static_cast<uint8_t>(Text[i]));
    }
    _ZutSend(out);
    ZutScreen.CursorOutOfStep = shown < Length;
    if (ZutScreen.CursorRow < ZUT_SCREEN_MAX_ROWS) {
        for (size_t i = 0; i < Length; ++i) {
            _ZutCell(ZutScreen.CursorRow, ZutScreen.CursorColumn + i) = {
                ZutScreen.Foreground, ZutScreen.Background, static_cast<uint8_t>(Text[i])};
        }
    }
    ZutScreen.CursorColumn = static_cast<uint8_t>(ZutScreen.CursorColumn + Length);
}

size_t _ZutFormat(char* Buffer, const char* Format, va_list Arguments)
{
    if (Format == nullptr) {
        Buffer[0] = '\0';
        return 0;
    }
    const int length = vsnprintf(Buffer, ZUT_PRINT_BUFFER_SIZE, Format, Arguments);
    if (length < 0) {
        Buffer[0] = '\0';
        return 0;
    }
    return std::min(static_cast<size_t>(length), ZUT_PRINT_BUFFER_SIZE - 1);
}

void _ZutPrintV(const char* Format, va_list Arguments)
{
    char text[ZUT_PRINT_BUFFER_SIZE];
    const size_t length = _ZutFormat(text, Format, Arguments);
    _ZutPrintText(text, length);
}

// Applies raw mode to standard input: no echo, no line buffering, no CR to NL, reads that
// return at once; ISIG stays so that the interrupt key still raises SIGINT.
bool _ZutEnterRawMode(bool KeepOutputProcessing)
{
    if (tcgetattr(STDIN_FILENO, &ZutScreen.SavedSettings) != 0) {
        return false;
    }
    ZutScreen.SettingsSaved = true;
    termios raw = ZutScreen.SavedSettings;
    raw.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | ICRNL | IUCLC | IXON);
    if (!KeepOutputProcessing) {
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    }
    raw.c_cflag &= ~static_cast<tcflag_t>(PARENB);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ZutScreen.RawSettings = raw;
    tcsetattr(STDIN_FILENO, TCSANOW, &ZutScreen.RawSettings);
    return true;
}

void _ZutCopyTerminalType()
{
    const char* type = getenv("TERM");
    snprintf(ZutScreen.TerminalType, sizeof(ZutScreen.TerminalType), "%s", type != nullptr ? type : "");
    ZutScreen.Type = ZutOtherTerminalType;
    for (const ZUT_TERMINAL_TYPE& row : ZutTerminalTypes) {
        if (strcmp(ZutScreen.TerminalType, row.Name) == 0) {
            ZutScreen.Type = row;
        }
    }
}

// ---- signals: a size change redraws; a signal that ends the process gives the terminal
// back first. The break signals of the keyboard are not among them.

constexpr std::array<int, 16> ZutEndingSignals = {SIGHUP,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM, SIGUSR1,
                                                  SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGILL,
                                                  SIGFPE,  SIGSEGV, SIGBUS,  SIGSYS};
struct ZUT_TAKEN_SIGNALS {
    std::array<bool, ZutEndingSignals.size()> Ending{};
    bool SizeChange = false;
    struct sigaction PreviousSizeChange {};
};
ZUT_TAKEN_SIGNALS ZutTakenSignals;
volatile sig_atomic_t ZutSizeChanged = 0;

// The character set, the exit colours and the cursor on the line below the screen (sent
// while the output is still raw, so that they go as they are), then the settings; as a
// handler may give them: write and tcsetattr only.
void _ZutGiveTerminalBack()
{
    const size_t length = ZutScreen.GiveBackLength;
    for (size_t written = 0; written < length;) {
        const ssize_t count = write(STDOUT_FILENO, ZutScreen.GiveBack + written, length - written);
        if (count <= 0) {
            break;
        }
        written += static_cast<size_t>(count);
    }
    if (ZutScreen.SettingsSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &ZutScreen.SavedSettings);
    }
}

void _ZutPrepareGiveBack()
{
    char bytes[ZUT_GIVE_BACK_SIZE] = {};
    if (ZutScreen.FullScreen != 0) {
        uint32_t row = ZutScreen.Rows;
        if (ZutScreen.ShownRows != 0) {
            row = std::min(row, ZutScreen.ShownRows);
        }
        snprintf(bytes, sizeof(bytes), "%c(B%s%s%c[%u;1H\r\n", ZUT_ESCAPE, _ZutForegroundEscape(ZutScreen.ExitForeground),
                 _ZutBackgroundEscape(ZutScreen.ExitBackground), ZUT_ESCAPE, std::max<uint32_t>(row, 1));
    }
    ZutScreen.GiveBackLength = 0;  // a handler that runs meanwhile writes nothing
    memcpy(ZutScreen.GiveBack, bytes, sizeof(bytes));
    ZutScreen.GiveBackLength = strlen(bytes);
}

void _ZutEndingSignalHandler(int Signal)
{
    _ZutGiveTerminalBack();
    // Then the signal's own end: its default action, raised again and let through.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(Signal, &action, nullptr);
    raise(Signal);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, Signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
}

void _ZutSizeChangeHandler(int)
{
    ZutSizeChanged = 1;
}

// Only signals the program leaves at their default action are taken: a handler of the
// program's own (a timer's, a sanitizer's) stays.
void _ZutTakeSignals()
{
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < ZutEndingSignals.size(); ++i) {
        struct sigaction current {};
        if (ZutTakenSignals.Ending[i] || sigaction(ZutEndingSignals[i], nullptr, &current) != 0 ||
            (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
            continue;
        }
        action.sa_handler = _ZutEndingSignalHandler;
        ZutTakenSignals.Ending[i] = sigaction(ZutEndingSignals[i], &action, nullptr) == 0;
    }
    if (ZutScreen.FullScreen != 0 && !ZutTakenSignals.SizeChange) {
        ZutSizeChanged = 0;
        action.sa_handler = _ZutSizeChangeHandler;
        ZutTakenSignals.SizeChange = sigaction(SIGWINCH, &action, &ZutTakenSignals.PreviousSizeChange) == 0;
    }
}

// A disposition the program changed meanwhile is left as it is.
void _ZutReleaseSignals()
{
    for (size_t i = 0; i < ZutEndingSignals.size(); ++i) {
        struct sigaction current {};
        if (ZutTakenSignals.Ending[i] && sigaction(ZutEndingSignals[i], nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == _ZutEndingSignalHandler) {
            signal(ZutEndingSignals[i], SIG_DFL);
        }
        ZutTakenSignals.Ending[i] = false;
    }
    if (ZutTakenSignals.SizeChange) {
        struct sigaction current {};
        if (sigaction(SIGWINCH, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == _ZutSizeChangeHandler) {
            sigaction(SIGWINCH, &ZutTakenSignals.PreviousSizeChange, nullptr);
        }
        ZutTakenSignals.SizeChange = false;
    }
}

// After a size change the picture is painted again from the screen buffer, with the
// colours and the cursor as they were; what the new size cannot show is left out.
void _ZutRedrawIfResized()
{
    if (ZutSizeChanged == 0 || ZutScreen.Open == 0 || ZutScreen.FullScreen == 0) {
        return;
    }
    ZutSizeChanged = 0;
    _ZutReadTerminalSize();
    _ZutPrepareGiveBack();
    const uint8_t row = ZutScreen.CursorRow;
    const uint8_t column = ZutScreen.CursorColumn;
    ZutRedrawScreen();
    _ZutPutCursorBack(row, column);
}

}  // namespace

KEL_STATUS ZutInitializeScreenEx(uint8_t Tall, uint8_t FullScreen)
{
    ZutScreen.FullScreen = FullScreen != 0 ? 1 : 0;
    ZutScreen.Background = ZUT_BLACK;
    ZutScreen.ExitBackground = ZUT_BLACK;
    ZutScreen.Foreground = ZUT_LIGHT_GREY;
    ZutScreen.ExitForeground = ZUT_LIGHT_GREY;
    ZutClearBreakFlag();
    _ZutCopyTerminalType();

    // A terminal that shows no colours gets no colour sequences.
    for (size_t i = 0; i < ZutForegroundFormats.size(); ++i) {
        snprintf(ZutScreen.ForegroundEscapes[i], ZUT_COLOR_ESCAPE_SIZE, ZutScreen.Type.Colors ? ZutForegroundFormats[i] : "",
                 ZUT_ESCAPE);
    }
    for (size_t i = 0; i < ZutBackgroundFormats.size(); ++i) {
        snprintf(ZutScreen.BackgroundEscapes[i], ZUT_COLOR_ESCAPE_SIZE, ZutScreen.Type.Colors ? ZutBackgroundFormats[i] : "",
                 ZUT_ESCAPE);
    }
    ZutSetBreakHandler(1);

    // Reset the terminal, then select the default character set (ends a UTF-8 console
    // mode). Line mode keeps what the terminal shows: a reset would clear it.
    char reset[8];
    if (ZutScreen.FullScreen != 0) {
        snprintf(reset, sizeof(reset), "%cc", ZUT_ESCAPE);
        _ZutSend(reset);
    }
    snprintf(reset, sizeof(reset), "%c%%@", ZUT_ESCAPE);
    _ZutSend(reset);

    if (ZutScreen.FullScreen != 0) {
        ZutScreen.Rows = Tall != 0 ? 50 : 25;
        if (!_ZutEnterRawMode(false)) {
            return ZUT_STATUS_INITIALIZATION_FAILED;
        }
        ZutScreen.Open = 1;
        _ZutReadTerminalSize();
        _ZutPrepareGiveBack();
        _ZutTakeSignals();
        ZutScreen.CursorVisible = 0;
        ZutUseDefaultColorScheme();
        ZutSetForegroundColor(ZutScreen.Foreground);
        ZutSetBackgroundColor(ZutScreen.Background);
        ZutClearTerminal();
        return KEL_SUCCESS;
    }
    if (!_ZutEnterRawMode(true)) {
        return ZUT_STATUS_INITIALIZATION_FAILED;
    }
    ZutScreen.Open = 1;
    _ZutPrepareGiveBack();
    _ZutTakeSignals();
    return KEL_SUCCESS;
}

KEL_STATUS ZutInitializeScreen(uint8_t Tall)
{
    return ZutInitializeScreenEx(Tall, 1);
}

KEL_STATUS ZutExitScreen(uint8_t Clear)
{
    // Without an open screen there is nothing to close, and a reset would clear the
    // user's terminal.
    if (ZutScreen.Open == 0) {
        return KEL_SUCCESS;
    }
    if (ZutScreen.FullScreen != 0) {
        ZutSetForegroundColor(ZutScreen.ExitForeground);
        ZutSetBackgroundColor(ZutScreen.ExitBackground);
        if (Clear != 0) {
            char reset[8];
            snprintf(reset, sizeof(reset), "%cc", ZUT_ESCAPE);
            _ZutSend(reset);
        }
    } else if (Clear != 0) {
        ZutClearTerminal();
    }
    if (KelIsDebugLogFileOpen()) {
        KelCloseDebugLogFile();
    }
    if (ZutScreen.FullScreen != 0) {
        ZutScreen.CursorVisible = 1;
    }
    if (ZutScreen.SettingsSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &ZutScreen.SavedSettings);
    }
    _ZutReleaseSignals();
    ZutScreen.Open = 0;
    ZutScreen.ShownRows = 0;
    ZutScreen.ShownColumns = 0;
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetScreenRows(uint8_t Tall)
{
    ZutScreen.Rows = Tall != 0 ? 50 : 25;
    return KEL_SUCCESS;
}

uint8_t ZutIsTallScreen()
{
    return ZutScreen.Rows != 25 ? 1 : 0;
}

uint8_t ZutGetScreenRows()
{
    return ZutScreen.Rows;
}

uint8_t ZutIsFullScreen()
{
    return ZutScreen.FullScreen;
}

KEL_STATUS ZutSetForegroundColor(uint32_t Color)
{
    if (Color > 15) {
        return KEL_INVALID_PARAMETER;
    }
    ZutScreen.Foreground = Color;
    _ZutSend(_ZutForegroundEscape(Color));
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetBackgroundColor(uint32_t Color)
{
    if (Color > 15) {
        return KEL_INVALID_PARAMETER;
    }
    if (Color > 7) {
        return ZUT_STATUS_FOREGROUND_AS_BACKGROUND;
    }
    ZutScreen.Background = Color;
    _ZutSend(_ZutBackgroundEscape(Color));
    return KEL_SUCCESS;
}

uint32_t ZutGetForegroundColor()
{
    return ZutScreen.Foreground;
}

uint32_t ZutGetBackgroundColor()
{
    return ZutScreen.Background;
}

KEL_STATUS ZutSetCursorPosition(uint32_t Row, uint32_t Column)
{
    if (Row >= ZutScreen.Rows || Column >= ZUT_SCREEN_COLUMNS) {
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    _ZutMoveCursor(static_cast<uint8_t>(Row), static_cast<uint8_t>(Column));
    return KEL_SUCCESS;
}

KEL_STATUS ZutGetCursorPosition(uint8_t* Row, uint8_t* Column)
{
    if (Row == nullptr || Column == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Row = ZutScreen.CursorRow;
    *Column = ZutScreen.CursorColumn;
    return KEL_SUCCESS;
}

uint8_t ZutSetCursorVisible(uint8_t Visible)
{
    ZutScreen.CursorVisible = Visible;
    return ZutScreen.CursorVisible;
}

uint8_t ZutGetCursorVisible()
{
    return ZutScreen.CursorVisible;
}

void ZutPrint(const char* Format, ...)
{
    va_list arguments;
    va_start(arguments, Format);
    _ZutPrintV(Format, arguments);
    va_end(arguments);
}

KEL_STATUS ZutPrintAt(uint32_t Row, uint32_t Column, const char* Format, ...)
{
    const KEL_STATUS status = ZutSetCursorPosition(Row, Column);
    if (status == KEL_SUCCESS) {
        va_list arguments;
        va_start(arguments, Format);
        _ZutPrintV(Format, arguments);
        va_end(arguments);
    }
    return status;
}

KEL_STATUS ZutPrintCentered(uint32_t Row, const char* Format, ...)
{
    char text[ZUT_PRINT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, Format);
    const size_t length = _ZutFormat(text, Format, arguments);
    va_end(arguments);
    if (length >= ZUT_SCREEN_COLUMNS) {
        return KEL_SUCCESS;
    }
    const KEL_STATUS status = ZutSetCursorPosition(Row, static_cast<uint32_t>((ZUT_SCREEN_COLUMNS - length) / 2));
    if (status == KEL_SUCCESS) {
        _ZutPrintText(text, length);
    }
    return status;
}

namespace {

constexpr size_t ZUT_STATUS_LINE_WIDTH = 78;

// The status line's text, or as many blanks, at (rows - 2, 1); the cursor goes back.
void _ZutStatusLine(const char* Format, va_list Arguments, bool Erase)
{
    char text[ZUT_PRINT_BUFFER_SIZE];
    size_t length = std::min(_ZutFormat(text, Format, Arguments), ZUT_STATUS_LINE_WIDTH);
    if (Erase) {
        memset(text, ' ', length);
    }
    const uint8_t row = ZutScreen.CursorRow;
    const uint8_t column = ZutScreen.CursorColumn;
    if (ZutScreen.Rows >= 2 && ZutSetCursorPosition(ZutScreen.Rows - 2u, 1) == KEL_SUCCESS) {
        _ZutPrintText(text, length);
        _ZutPutCursorBack(row, column);
    }
}

}  // namespace

void ZutPrintStatusLine(const char* Format, ...)
{
    va_list arguments;
    va_start(arguments, Format);
    _ZutStatusLine(Format, arguments, false);
    va_end(arguments);
}

void ZutEraseStatusLine(const char* Format, ...)
{
    va_list arguments;
    va_start(arguments, Format);
    _ZutStatusLine(Format, arguments, true);
    va_end(arguments);
}

void ZutPrintToolVersion(const char* Text)
{
    printf("\nTool version: %s\n", Text != nullptr ? Text : "");
    fflush(stdout);
}

int ZutClearTerminal()
{
    if (ZutScreen.FullScreen == 0) {
        char output[256] = {};
        int exitStatus = 0;
        const int result = VornGetPlatform()->RunCommand("clear", output, sizeof(output), &exitStatus);
        if (result != 0) {
            return result;
        }
        _ZutSend(output);
        return exitStatus;
    }
    char clear[8];
    snprintf(clear, sizeof(clear), "%c[2J", ZUT_ESCAPE);
    _ZutSend(clear);
    ZutSetCursorPosition(0, 0);
    for (uint32_t i = 0; i < ZutScreen.Rows * ZUT_SCREEN_COLUMNS; ++i) {
        ZutScreen.Buffer[i] = {ZutScreen.Foreground, ZutScreen.Background, ' '};
    }
    return 0;
}

void _ZutSetCurrentColors(uint32_t Foreground, uint32_t Background)
{
    ZutScreen.Foreground = Foreground < 16 ? Foreground : ZutScreen.Foreground;
    ZutScreen.Background = Background < 8 ? Background : ZutScreen.Background;
}

void _ZutPutCursorBack(uint8_t Row, uint8_t Column)
{
    if (Row < ZutScreen.Rows && Column <= ZUT_SCREEN_COLUMNS) {
        _ZutMoveCursor(Row, Column);
    }
}

KEL_STATUS ZutSaveScreen(ZUT_SCREEN_CELL* Cells)
{
    if (Cells == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t rows = std::min<uint32_t>(ZutScreen.Rows, ZUT_SCREEN_MAX_ROWS);
    std::copy_n(ZutScreen.Buffer, rows * ZUT_SCREEN_COLUMNS, Cells);
    return KEL_SUCCESS;
}

KEL_STATUS ZutRestoreScreen(const ZUT_SCREEN_CELL* Cells)
{
    if (Cells == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // One move per row and colours only where they change; the terminal and the buffer
    // end as a cell-by-cell redraw leaves them, the colours at those of (0, 79).
    const uint32_t rows = std::min<uint32_t>(ZutScreen.Rows, ZUT_SCREEN_MAX_ROWS);
    std::string out;
    bool colorsSent = false;
    // Rows and columns the terminal cannot show are only recorded.
    for (uint32_t row = rows; row-- > 0;) {
        const size_t shown = _ZutShownCount(row, 0, ZUT_SCREEN_COLUMNS);
        if (shown > 0) {
            _ZutAppendCursorMove(out, row, 0);
        }
        for (uint32_t column = 0; column < ZUT_SCREEN_COLUMNS; ++column) {
            ZUT_SCREEN_CELL cell = Cells[row * ZUT_SCREEN_COLUMNS + column];
            cell.Foreground = cell.Foreground < 16 ? cell.Foreground : ZutScreen.Foreground;
            cell.Background = cell.Background < 8 ? cell.Background : ZutScreen.Background;
            if (!colorsSent || cell.Foreground != ZutScreen.Foreground || cell.Background != ZutScreen.Background) {
                ZutScreen.Foreground = cell.Foreground;
                ZutScreen.Background = cell.Background;
                out += _ZutForegroundEscape(cell.Foreground);
                out += _ZutBackgroundEscape(cell.Background);
                colorsSent = true;
            }
            if (column < shown) {
                _ZutAppendTranslated(out, cell.Character != 0 ? cell.Character : ' ');
            }
            _ZutCell(row, column) = cell;
        }
    }
    _ZutSend(out);
    if (rows > 0) {
        ZutScreen.CursorRow = 0;
        ZutScreen.CursorColumn = ZUT_SCREEN_COLUMNS;
        ZutScreen.CursorOutOfStep = _ZutShownCount(0, 0, ZUT_SCREEN_COLUMNS) < ZUT_SCREEN_COLUMNS;
    }
    return KEL_SUCCESS;
}

// ======================================================================== keyboard

namespace {

constexpr size_t ZUT_KEY_READ_SIZE = 7;
constexpr size_t ZUT_PENDING_SIZE = 64;
constexpr size_t ZUT_SEQUENCE_LIMIT = 16;
constexpr int ZUT_KEY_POLL_MILLISECONDS = 10;
// How long the rest of an escape sequence may come after its ESC: a terminal sends a key's
// sequence at once, but a loaded line or machine can split it; an Esc alone waits this long.
constexpr int ZUT_ESCAPE_SEQUENCE_MILLISECONDS = 50;
constexpr uint32_t ZUT_PLAYBACK_PAUSE_MILLISECONDS = 200;

struct ZUT_KEYBOARD_STATE {
    FILE* KeyFile = nullptr;
    uint8_t Recording = 0;
    uint8_t Playing = 0;
    std::array<ZUT_HOT_KEY, ZUT_HOT_KEY_ROWS> HotKeys{};
    ZUT_KEY Record{};
    // Typed bytes that a read brought beyond its first key: the next keys.
    std::array<uint8_t, ZUT_PENDING_SIZE> Pending{};
    size_t PendingCount = 0;
};

ZUT_KEYBOARD_STATE ZutKeyboard;
volatile uint8_t ZutBreakFlag = 0;

// One read of up to 7 bytes of standard input, kept behind what is pending.
size_t _ZutReadInput()
{
    if (ZutKeyboard.PendingCount + ZUT_KEY_READ_SIZE > ZutKeyboard.Pending.size()) {
        return 0;
    }
    const ssize_t count = read(STDIN_FILENO, ZutKeyboard.Pending.data() + ZutKeyboard.PendingCount, ZUT_KEY_READ_SIZE);
    if (count <= 0) {
        return 0;
    }
    ZutKeyboard.PendingCount += static_cast<size_t>(count);
    return static_cast<size_t>(count);
}

// The bytes of the first pending key: a plain byte, or an escape sequence taken whole
// (ESC O x, ESC [ [ x, ESC [ ... up to its final byte, ESC and one other byte). Complete
// is false when the pending bytes end inside the sequence.
size_t _ZutKeyLength(bool* Complete)
{
    const uint8_t* bytes = ZutKeyboard.Pending.data();
    const size_t count = ZutKeyboard.PendingCount;
    *Complete = true;
    if (bytes[0] != ZUT_KEY_ESC) {
        return 1;
    }
    if (count < 2) {
        *Complete = false;
        return count;
    }
    if (bytes[1] == ZUT_KEY_ESC) {
        return 1;  // a second Esc is a key of its own
    }
    if (bytes[1] == 'O') {
        *Complete = count >= 3;
        return std::min<size_t>(count, 3);
    }
    if (bytes[1] != '[') {
        return 2;
    }
    if (count < 3) {
        *Complete = false;
        return count;
    }
    if (bytes[2] == '[') {
        *Complete = count >= 4;
        return std::min<size_t>(count, 4);
    }
    for (size_t i = 2; i < count && i < ZUT_SEQUENCE_LIMIT; ++i) {
        if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) {
            return i + 1;  // the final byte
        }
        if (bytes[i] < 0x20 || bytes[i] > 0x3F) {
            return i;  // not a parameter or intermediate byte: the sequence ends before it
        }
    }
    if (count >= ZUT_SEQUENCE_LIMIT) {
        return ZUT_SEQUENCE_LIMIT;
    }
    *Complete = false;
    return count;
}

// The key of one key's bytes (at most 7, zero after them), by the PC key-code table.
ZUT_KEY _ZutDecodeKey(const uint8_t* Bytes)
{
    if (Bytes[0] == 0x7F) {
        return {ZUT_KEY_BACKSPACE, 1};
    }
    if (Bytes[0] != ZUT_KEY_ESC) {
        return {Bytes[0], 1};
    }
    ZUT_KEY key{ZUT_KEY_ESC, 0};
    if (Bytes[1] == 0) {
        return key;
    }
    auto pick = [](uint8_t Byte, const char* Characters, const uint8_t* Codes, uint8_t* Code) {
        for (size_t i = 0; Characters[i] != '\0'; ++i) {
            if (static_cast<uint8_t>(Characters[i]) == Byte) {
                *Code = Codes[i];
                return;
            }
        }
    };
    static constexpr uint8_t CursorCodes[] = {ZUT_KEY_UP, ZUT_KEY_DOWN, ZUT_KEY_RIGHT, ZUT_KEY_LEFT, ZUT_KEY_HOME, ZUT_KEY_END};
    static constexpr uint8_t ApplicationCodes[] = {ZUT_KEY_UP,   ZUT_KEY_DOWN, ZUT_KEY_RIGHT, ZUT_KEY_LEFT, ZUT_KEY_HOME,
                                                   ZUT_KEY_END,  ZUT_KEY_F1,   0x3C,          0x3D,         0x3E};
    static constexpr uint8_t LinuxFunctionCodes[] = {ZUT_KEY_F1, 0x3C, 0x3D, 0x3E, ZUT_KEY_F5};
    static constexpr uint8_t DigitFunctionCodes[] = {ZUT_KEY_F5, 0x40, 0x41, ZUT_KEY_F8, 0x43, ZUT_KEY_F10, ZUT_KEY_F11, ZUT_KEY_F12};
    static constexpr uint8_t TildeCodes[] = {ZUT_KEY_HOME, ZUT_KEY_PAGE_UP, ZUT_KEY_END, ZUT_KEY_PAGE_DOWN, ZUT_KEY_INSERT};
    if (Bytes[1] == 'O') {
        pick(Bytes[2], "ABCDHFPQRS", ApplicationCodes, &key.Code);
    } else if (Bytes[1] == '[' && Bytes[2] == '[') {
        pick(Bytes[3], "ABCDE", LinuxFunctionCodes, &key.Code);
    } else if (Bytes[1] == '[') {
        // Only the second digit of a function key's number counts: ESC [ 2 1 ~ is F10.
        pick(Bytes[3], "57890134", DigitFunctionCodes, &key.Code);
        pick(Bytes[2], "ABCDHF", CursorCodes, &key.Code);
        if (Bytes[3] == '~') {
            pick(Bytes[2], "15462", TildeCodes, &key.Code);
        }
    }
    return key;
}

// Sleeps, off the processor, until standard input has bytes, a signal comes or the time
// passes; true when input is there to read.
bool _ZutSleepForInput(int Milliseconds)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, Milliseconds) > 0 && (input.revents & POLLIN) != 0;
}

// Takes the first pending key, completing a sequence that a read cut from the next read or
// whose rest is still on its way.
void _ZutTakeKey(ZUT_KEY* Key)
{
    bool complete = false;
    size_t length = _ZutKeyLength(&complete);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ZUT_ESCAPE_SEQUENCE_MILLISECONDS);
    while (!complete) {
        if (_ZutReadInput() > 0) {
            length = _ZutKeyLength(&complete);
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || ZutKeyboard.PendingCount + ZUT_KEY_READ_SIZE > ZutKeyboard.Pending.size()) {
            break;
        }
        _ZutSleepForInput(static_cast<int>(left));
    }
    std::array<uint8_t, 8> bytes{};
    std::copy_n(ZutKeyboard.Pending.data(), std::min(length, ZUT_KEY_READ_SIZE), bytes.data());
    ZutKeyboard.PendingCount -= length;
    std::copy_n(ZutKeyboard.Pending.data() + length, ZutKeyboard.PendingCount, ZutKeyboard.Pending.data());
    const ZUT_KEY key = _ZutDecodeKey(bytes.data());
    if (Key != nullptr) {
        *Key = key;
    }
}

void (*ZutKeyWaitObserver)(uint8_t Waiting) = nullptr;

// The pause between two reads sleeps until a key comes (or 10 ms pass), so that a screen
// waiting for a key costs nothing. At the end of the input (nothing to read, yet poll says
// readable) it still takes its 10 ms.
KEL_STATUS _ZutWaitForKey(ZUT_KEY* Key)
{
    if (ZutKeyboard.PendingCount == 0 && ZutKeyWaitObserver != nullptr) {
        ZutKeyWaitObserver(1);
    }
    while (ZutKeyboard.PendingCount == 0) {
        _ZutRedrawIfResized();
        const bool readable = _ZutSleepForInput(ZUT_KEY_POLL_MILLISECONDS);
        if (_ZutReadInput() == 0 && readable) {
            const timespec pause{0, ZUT_KEY_POLL_MILLISECONDS * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    // A size change that came with the key is painted before the key acts.
    _ZutRedrawIfResized();
    if (ZutKeyWaitObserver != nullptr) {
        ZutKeyWaitObserver(0);
    }
    _ZutTakeKey(Key);
    return KEL_SUCCESS;
}

KEL_STATUS _ZutPollKey(ZUT_KEY* Key)
{
    if (ZutKeyboard.PendingCount == 0 && _ZutReadInput() == 0) {
        if (Key != nullptr) {
            *Key = {0, 0};
        }
        return ZUT_STATUS_NO_KEYSTROKE;
    }
    _ZutTakeKey(Key);
    return KEL_SUCCESS;
}

void _ZutCloseKeyFile()
{
    if (ZutKeyboard.KeyFile != nullptr) {
        KelCloseFile(ZutKeyboard.KeyFile);
        ZutKeyboard.KeyFile = nullptr;
    }
    ZutKeyboard.Recording = 0;
    ZutKeyboard.Playing = 0;
}

KEL_STATUS _ZutRecordKey(const ZUT_KEY* Key)
{
    if (ZutKeyboard.KeyFile == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    fprintf(ZutKeyboard.KeyFile, "%u\n", static_cast<unsigned>(Key->Code) + 256u * Key->Plain);
    fflush(ZutKeyboard.KeyFile);
    return KEL_SUCCESS;
}

KEL_STATUS _ZutPlayKey(ZUT_KEY* Key)
{
    if (Key == nullptr || ZutKeyboard.KeyFile == nullptr) {
        return ZUT_STATUS_NO_KEYSTROKE;
    }
    int value = 0;
    bool unreadable = false;
    if (feof(ZutKeyboard.KeyFile) == 0 && fscanf(ZutKeyboard.KeyFile, "%d", &value) != 1) {
        value = 0;
        unreadable = true;
    }
    KEL_STATUS status = ZUT_STATUS_NO_KEYSTROKE;
    if (value != 0) {
        *Key = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value & 0xFF00) != 0 ? 1 : 0)};
        KelDelayMilliseconds(ZUT_PLAYBACK_PAUSE_MILLISECONDS);
        status = KEL_SUCCESS;
    }
    // Text that is no number never moves the stream on: like the end, it ends the playback,
    // so that later reads go to the keyboard.
    if (feof(ZutKeyboard.KeyFile) != 0 || unreadable) {
        _ZutCloseKeyFile();
    }
    return status;
}

ZUT_HOT_KEY* _ZutFindHotKey(uint8_t Code)
{
    for (ZUT_HOT_KEY& row : ZutKeyboard.HotKeys) {
        if (row.Code != 0 && row.Code == Code) {
            return &row;
        }
    }
    return nullptr;
}

// Opens a keystroke file; an open one is closed first, once the new one is open.
KEL_STATUS _ZutOpenKeyFile(const char* Path, const char* Mode, bool Recording)
{
    if (Path == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    FILE* file = KelOpenFile(Path, Mode);
    if (file == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _ZutCloseKeyFile();
    ZutKeyboard.KeyFile = file;
    ZutKeyboard.Recording = Recording ? 1 : 0;
    ZutKeyboard.Playing = Recording ? 0 : 1;
    return KEL_SUCCESS;
}

bool _ZutIsF1(const ZUT_KEY& Key)
{
    return Key.Code == ZUT_KEY_F1 && Key.Plain == 0;
}

void _ZutBreakSignalHandler(int)
{
    ZutSetBreakHandler(1);
    ZutBreakFlag = 1;
}

constexpr std::array<int, 3> ZutBreakSignals = {SIGINT, SIGABRT, SIGTRAP};

}  // namespace

void _ZutSetKeyWaitObserver(void (*Observer)(uint8_t Waiting))
{
    ZutKeyWaitObserver = Observer;
}

KEL_STATUS ZutReadKey(ZUT_KEY* Key)
{
    ZUT_KEY* key = Key != nullptr ? Key : &ZutKeyboard.Record;
    for (;;) {
        if (ZutKeyboard.Playing != 0) {
            const KEL_STATUS status = _ZutPlayKey(key);
            if (status != KEL_SUCCESS) {
                return status;
            }
        } else {
            _ZutWaitForKey(key);
            if (_ZutIsF1(*key) && ZutKeyboard.Recording != 0) {
                _ZutCloseKeyFile();
                return KEL_SUCCESS;
            }
            if (ZutKeyboard.Recording != 0) {
                _ZutRecordKey(key);
            }
        }
        if (key->Code == 0 || key->Plain != 0) {
            return KEL_SUCCESS;
        }
        const ZUT_HOT_KEY* row = _ZutFindHotKey(key->Code);
        if (row == nullptr) {
            return KEL_SUCCESS;
        }
        if (row->Callback != nullptr) {
            row->Callback(row->Data);
        }
        // A hot key is consumed: read the next one.
    }
}

KEL_STATUS ZutReadKeyNoWait(ZUT_KEY* Key)
{
    ZUT_KEY* key = Key != nullptr ? Key : &ZutKeyboard.Record;
    KEL_STATUS status = _ZutPollKey(key);
    bool dispatch = false;
    if (status == KEL_SUCCESS && Key != nullptr) {
        if (_ZutIsF1(*key)) {
            if (ZutKeyboard.Recording != 0 || ZutKeyboard.Playing != 0) {
                _ZutCloseKeyFile();
            }
            dispatch = true;
        } else if (ZutKeyboard.Playing == 0) {
            dispatch = true;
        }
        // While playing a typed key is dropped and the next played key taken instead.
    }
    if (!dispatch) {
        if (ZutKeyboard.Playing == 0) {
            return status;
        }
        status = _ZutPlayKey(Key);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    if (key->Code == 0 || key->Plain != 0) {
        return KEL_SUCCESS;
    }
    const ZUT_HOT_KEY* row = _ZutFindHotKey(key->Code);
    if (row != nullptr && row->Callback != nullptr) {
        row->Callback(row->Data);
    }
    return KEL_SUCCESS;
}

KEL_STATUS ZutStartKeyRecording(const char* Path)
{
    return _ZutOpenKeyFile(Path, "w", true);
}

KEL_STATUS ZutStartKeyPlayback(const char* Path)
{
    return _ZutOpenKeyFile(Path, "r", false);
}

KEL_STATUS ZutStopKeyFile()
{
    _ZutCloseKeyFile();
    return KEL_SUCCESS;
}

KEL_STATUS ZutRegisterHotKey(uint8_t Code, ZUT_HOT_KEY_CALLBACK Callback, void* Data)
{
    if (Code == 0) {
        return KEL_INVALID_PARAMETER;
    }
    ZUT_HOT_KEY* row = _ZutFindHotKey(Code);
    for (size_t i = 0; row == nullptr && i < ZutKeyboard.HotKeys.size(); ++i) {
        if (ZutKeyboard.HotKeys[i].Code == 0) {
            row = &ZutKeyboard.HotKeys[i];
        }
    }
    if (row == nullptr) {
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    *row = {Code, Callback, Data};
    return KEL_SUCCESS;
}

KEL_STATUS ZutUnregisterHotKey(uint8_t Code)
{
    ZUT_HOT_KEY* row = _ZutFindHotKey(Code);
    if (row == nullptr) {
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    *row = {0, nullptr, nullptr};
    return KEL_SUCCESS;
}

volatile uint8_t* ZutSetBreakHandler(uint8_t On)
{
    if (On == 0) {
        for (const int signalNumber : ZutBreakSignals) {
            signal(signalNumber, SIG_DFL);
        }
        return nullptr;
    }
    struct sigaction action {};
    action.sa_handler = _ZutBreakSignalHandler;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : ZutBreakSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
    ZutBreakFlag = 0;
    return &ZutBreakFlag;
}

uint8_t ZutGetBreakFlag()
{
    return ZutBreakFlag;
}

void ZutClearBreakFlag()
{
    ZutBreakFlag = 0;
}

void ZutShowStatusMessage(const char* Format, ...)
{
    char text[ZUT_PRINT_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, Format);
    const size_t length = std::min(_ZutFormat(text, Format, arguments), ZUT_STATUS_LINE_WIDTH);
    va_end(arguments);
    text[length] = '\0';
    ZutPrintStatusLine("%s", text);
    ZutReadKey(nullptr);
    ZutEraseStatusLine("%s", text);
}

// ======================================================================== directory lists

namespace {

bool _ZutIsDirectory(const ZUT_DIRECTORY_ENTRY* Entry)
{
    return Entry->Type == ZUT_ENTRY_DIRECTORY;
}

bool _ZutIsNamed(const ZUT_DIRECTORY_ENTRY* Entry, const char* Name)
{
    return Entry->Name != nullptr && strcmp(Entry->Name, Name) == 0;
}

int _ZutMatchesPatterns(const void* FilterData, const ZUT_DIRECTORY_ENTRY* Entry)
{
    const auto* patterns = static_cast<const char* const*>(FilterData);
    if (patterns == nullptr || patterns[0] == nullptr) {
        return 1;
    }
    return _ZutMatchAnyPattern(patterns, Entry);
}

int _ZutFilterAll(const void* Data, const ZUT_DIRECTORY_ENTRY* Entry)
{
    return _ZutMatchesPatterns(Data, Entry);
}

int _ZutFilterDirectories(const void* Data, const ZUT_DIRECTORY_ENTRY* Entry)
{
    return _ZutIsDirectory(Entry) && _ZutMatchesPatterns(Data, Entry) != 0 ? 1 : 0;
}

int _ZutFilterFiles(const void* Data, const ZUT_DIRECTORY_ENTRY* Entry)
{
    return !_ZutIsDirectory(Entry) && _ZutMatchesPatterns(Data, Entry) != 0 ? 1 : 0;
}

// Files by the patterns; of the directories only the named ones, whatever the patterns say.
int _ZutFilterFilesAnd(const void* Data, const ZUT_DIRECTORY_ENTRY* Entry, bool Parent, bool Current)
{
    if (!_ZutIsDirectory(Entry)) {
        return _ZutMatchesPatterns(Data, Entry);
    }
    return (Parent && _ZutIsNamed(Entry, "..")) || (Current && _ZutIsNamed(Entry, ".")) ? 1 : 0;
}

int _ZutFilterFilesAndParent(const void* Data, const ZUT_DIRECTORY_ENTRY* Entry)
{
    return _ZutFilterFilesAnd(Data, Entry, true, false);
}

int _ZutFilterFilesAndCurrent(const void* Data, const ZUT_DIRECTORY_ENTRY* Entry)
{
    return _ZutFilterFilesAnd(Data, Entry, false, true);
}

int _ZutFilterFilesAndBoth(const void* Data, const ZUT_DIRECTORY_ENTRY* Entry)
{
    return _ZutFilterFilesAnd(Data, Entry, true, true);
}

constexpr std::array<ZUT_DIRECTORY_FILTER, 6> ZutDirectoryFilters = {
    _ZutFilterAll,           _ZutFilterDirectories,      _ZutFilterFiles,
    _ZutFilterFilesAndParent, _ZutFilterFilesAndCurrent, _ZutFilterFilesAndBoth,
};

const ZUT_DIRECTORY_ENTRY* _ZutEntry(const void* Entry)
{
    return static_cast<const ZUT_DIRECTORY_ENTRY*>(Entry);
}

// By name without regard to case; names equal but for case keep a fixed order.
int _ZutCompareNames(const ZUT_DIRECTORY_ENTRY* Entry1, const ZUT_DIRECTORY_ENTRY* Entry2)
{
    const int difference = ZutCompareStringNoCase(Entry1->Name, Entry2->Name);
    return difference != 0 ? difference : strcmp(Entry1->Name, Entry2->Name);
}

int _ZutCompareGrouped(const ZUT_DIRECTORY_ENTRY* Entry1, const ZUT_DIRECTORY_ENTRY* Entry2, bool DirectoriesFirst)
{
    const bool directory1 = _ZutIsDirectory(Entry1);
    if (directory1 != _ZutIsDirectory(Entry2)) {
        return directory1 == DirectoriesFirst ? -1 : 1;
    }
    return _ZutCompareNames(Entry1, Entry2);
}

int _ZutCompareParentLast(const ZUT_DIRECTORY_ENTRY* Entry1, const ZUT_DIRECTORY_ENTRY* Entry2, bool DirectoriesFirst)
{
    const bool parent1 = _ZutIsNamed(Entry1, "..");
    const bool parent2 = _ZutIsNamed(Entry2, "..");
    if (parent1 || parent2) {
        return parent1 == parent2 ? 0 : (parent1 ? 1 : -1);
    }
    return _ZutCompareGrouped(Entry1, Entry2, DirectoriesFirst);
}

int _ZutSortDirectoriesFirst(const void* Entry1, const void* Entry2)
{
    return _ZutCompareGrouped(_ZutEntry(Entry1), _ZutEntry(Entry2), true);
}

int _ZutSortDirectoriesLast(const void* Entry1, const void* Entry2)
{
    return _ZutCompareGrouped(_ZutEntry(Entry1), _ZutEntry(Entry2), false);
}

int _ZutSortParentLastDirectoriesFirst(const void* Entry1, const void* Entry2)
{
    return _ZutCompareParentLast(_ZutEntry(Entry1), _ZutEntry(Entry2), true);
}

int _ZutSortParentLastDirectoriesLast(const void* Entry1, const void* Entry2)
{
    return _ZutCompareParentLast(_ZutEntry(Entry1), _ZutEntry(Entry2), false);
}

int _ZutSortByName(const void* Entry1, const void* Entry2)
{
    return _ZutCompareNames(_ZutEntry(Entry1), _ZutEntry(Entry2));
}

constexpr std::array<ZUT_DIRECTORY_COMPARE, 5> ZutDirectorySorts = {
    _ZutSortDirectoriesFirst,           _ZutSortDirectoriesLast, _ZutSortParentLastDirectoriesFirst,
    _ZutSortParentLastDirectoriesLast,  _ZutSortByName,
};

// Owns a directory object for the length of a listing.
struct ZUT_DIRECTORY_CLOSER {
    ZUT_DIRECTORY* Directory;
    ~ZUT_DIRECTORY_CLOSER() { ZutCloseDirectory(Directory); }
};

// The most entries one list holds: its array stays within a 32-bit allocation.
constexpr uint32_t ZUT_DIRECTORY_LIST_LIMIT = 0x7FFFFFFFu / sizeof(ZUT_DIRECTORY_ENTRY);

}  // namespace

uint32_t ZutListDirectory(const char* Path, ZUT_DIRECTORY_ENTRY** List, ZUT_DIRECTORY_FILTER Filter,
                          ZUT_DIRECTORY_COMPARE Compare, const void* FilterData)
{
    if (Path == nullptr || List == nullptr || Filter == nullptr || Compare == nullptr) {
        return 0;
    }
    ZUT_DIRECTORY_CLOSER closer{ZutOpenDirectory(Path)};
    ZUT_DIRECTORY* directory = closer.Directory;
    if (directory == nullptr) {
        return 0;
    }
    uint32_t kept = 0;
    while (ZutReadDirectory(directory) != nullptr && kept < ZUT_DIRECTORY_LIST_LIMIT) {
        kept += Filter(FilterData, &directory->Current) != 0 ? 1 : 0;
    }
    if (kept == 0) {
        return 0;
    }
    ZutRewindDirectory(directory);
    auto* entries = static_cast<ZUT_DIRECTORY_ENTRY*>(KEL_ALLOCATE(kept * static_cast<uint32_t>(sizeof(ZUT_DIRECTORY_ENTRY))));
    if (entries == nullptr) {
        return 0;
    }
    memset(entries, 0, kept * sizeof(ZUT_DIRECTORY_ENTRY));
    uint32_t filled = 0;
    while (filled < kept && ZutReadDirectory(directory) != nullptr) {
        if (Filter(FilterData, &directory->Current) == 0) {
            continue;
        }
        const size_t length = strlen(directory->Current.Name);
        char* name = static_cast<char*>(KEL_ALLOCATE(static_cast<uint32_t>(length + 1)));
        if (name == nullptr) {
            ZutFreeDirectoryList(entries, filled);
            return 0;
        }
        memcpy(name, directory->Current.Name, length + 1);
        entries[filled++] = {name, directory->Current.Type};
    }
    if (filled == 0) {
        KEL_FREE(entries);
        return 0;
    }
    qsort(entries, filled, sizeof(ZUT_DIRECTORY_ENTRY), Compare);
    *List = entries;
    return filled;
}

uint32_t ZutGetDirectoryList(const char* Path, ZUT_DIRECTORY_ENTRY** List, uint32_t FilterIndex,
                             uint32_t SortIndex, const char* const* Patterns)
{
    if (FilterIndex >= ZutDirectoryFilters.size() || SortIndex >= ZutDirectorySorts.size()) {
        return 0;
    }
    return ZutListDirectory(Path, List, ZutDirectoryFilters[FilterIndex], ZutDirectorySorts[SortIndex], Patterns);
}

void ZutFreeDirectoryList(ZUT_DIRECTORY_ENTRY* List, uint32_t Count)
{
    if (List == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < Count; ++i) {
        KEL_FREE(List[i].Name);
    }
    KEL_FREE(List);
}

int _ZutMatchAnyPattern(const char* const* Patterns, const ZUT_DIRECTORY_ENTRY* Entry)
{
    if (Patterns == nullptr || Entry == nullptr || Entry->Name == nullptr) {
        return 0;
    }
    for (size_t i = 0; Patterns[i] != nullptr; ++i) {
        if (ZutMatchPatternNoCase(Entry->Name, Patterns[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

// ======================================================================== paths

char* ZutGetCurrentDirectory()
{
    static char path[ZUT_PATH_BUFFER_SIZE];
    if (getcwd(path, ZUT_PATH_BUFFER_SIZE - 2) == nullptr) {
        // Callers append names to the text: the working directory, relative.
        snprintf(path, sizeof(path), "./");
        return path;
    }
    ZutBackslashesToSlashes(path);
    const size_t length = strlen(path);
    if (length == 0 || path[length - 1] != '/') {
        path[length] = '/';
        path[length + 1] = '\0';
    }
    return path;
}

int ZutChangeDirectory(char* Path)
{
    if (Path == nullptr) {
        return 1;
    }
    const size_t length = strlen(Path);
    if (length > 0 && Path[length - 1] == '\\') {
        Path[length - 1] = '\0';
    }
    return chdir(Path) == 0 ? 0 : 1;
}
