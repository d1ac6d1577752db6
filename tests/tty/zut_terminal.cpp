// The terminal of the screen-toolkit tests: forkpty and libvterm for the driver's screen,
// tmux for the scenarios typed by key name. Every wait is bounded.
#include "tty/zut_terminal.h"
#include "tty/zut_read_to_end.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Bounds of the waits: generous for a loaded machine and the sanitizers; a passing
// scenario never comes near them.
constexpr int ZUT_IDLE_TIMEOUT_MS = 20000;
constexpr int ZUT_EXIT_TIMEOUT_MS = 20000;

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait for ever". The cast drops
// fractions, so less than one whole millisecond left also reads as 0 and ends the callers' loops.
int MillisecondsLeft(Clock::time_point Deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The DEC special-graphics characters as the emulator shows them.
struct LineGlyph {
    // Byte is the value held in the driver's cell buffer. Graphics is what the emulator shows for
    // it on a line-drawing terminal, Ansi what it shows on type "ansi".
    uint8_t Byte;
    const char* Graphics;
    const char* Ansi;
};
constexpr LineGlyph LineGlyphs[] = {
    {0xC9, "\u250C", "-"}, {0xBB, "\u2510", "-"}, {0xC8, "\u2514", "-"},
    {0xBC, "\u2518", "-"}, {0xCD, "\u2500", "-"}, {0xBA, "\u2502", "|"},
};

// Encodes one code point in one to four bytes, so that rows read from the emulator compare equal
// to the literals in the tests. U+250C takes the third branch: 0xE0 | 2, 0x80 | 0x14 and 0x80 |
// 0x0C give E2 94 8C.
void AppendUtf8(std::string& Out, uint32_t Code)
{
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
    } else if (Code < 0x800) {
        Out += static_cast<char>(0xC0 | (Code >> 6));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Out += static_cast<char>(0xE0 | (Code >> 12));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Code >> 18));
        Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Code & 0x3F));
    }
}

// Both negative results of ColorNumber, default colour and not a palette colour, come out as '.',
// so a colour map can't tell them apart. 15 gives 'F'.
char HexDigit(int Value)
{
    return Value < 0 ? '.' : "0123456789ABCDEF"[Value & 0xF];
}

// Parses lines of the form key=value. False means just that the file could not be opened. Rows are
// appended to Result, so reading twice into one object would double its cells; ZutTerminal reads
// once, at the moment it reaps the driver.
bool ReadDriverResult(const std::string& Path, ZutDriverResult* Result)
{
    std::ifstream file(Path);
    if (!file) {
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        // The split is at the first '=', so a value may hold further ones. A line without any is
        // skipped.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        if (key == "cells") {
            // The key "cells" comes once per screen row, and its position among them is the row
            // number. For other keys a repeated line replaces the earlier value.
            Result->Cells.push_back(line.substr(equals + 1));
        } else {
            Result->Values[key] = line.substr(equals + 1);
        }
    }
    return true;
}

// Runs a program with its arguments, no shell; its standard output when asked.
int RunProgram(const std::vector<std::string>& Arguments, std::string* Output)
{
    int pipeEnds[2] = {-1, -1};
    if (pipe(pipeEnds) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only the standard descriptors go along: a tmux server that stays behind must not
        // hold the pipe open.
        const int null = open("/dev/null", O_RDWR);
        // Without an Output the child keeps no end of the pipe after the closes below, so the
        // parent's read ends early and waitpid does the waiting.
        dup2(Output != nullptr ? pipeEnds[1] : null, STDOUT_FILENO);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        close(null);
        std::vector<char*> argv;
        for (const std::string& argument : Arguments) {
            // The pointers borrow from Arguments, which stays alive until the exec replaces the
            // process.
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit leaves out the exit handlers and the stdio buffers copied from the test process,
        // which would otherwise run or be flushed twice. 127 is the shell's code for a command
        // that could not be run.
        _exit(127);
    }
    // The parent's own write end has to go first: a pipe reports end of file when no write end is
    // left open.
    close(pipeEnds[1]);
    // Read before waiting. A child with more output than the pipe holds would block in its write,
    // and a waitpid placed first would then not return.
    const std::string bytes = ZutReadToEnd(pipeEnds[0]);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (Output != nullptr) {
        *Output = bytes;
    }
    // A program ended by a signal counts as -1, so callers that test for 0 take it as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes every idle mark the driver wrote; true when one came within the time.
bool WaitIdleMark(int Descriptor, int Milliseconds)
{
    // If the driver has closed its end, poll wakes with a hang-up and the read returns 0, so the
    // answer is false before the time is up.
    pollfd idle{Descriptor, POLLIN, 0};
    if (poll(&idle, 1, Milliseconds) <= 0) {
        return false;
    }
    char marks[64];
    return read(Descriptor, marks, sizeof(marks)) > 0;
}

// Empties the FIFO so that a mark written before the next key is not taken for the answer to it.
// The descriptor must be non-blocking, as both constructors open it; on a blocking one the last
// read would hang.
void DiscardIdleMarks(int Descriptor)
{
    char marks[64];
    while (read(Descriptor, marks, sizeof(marks)) > 0) {
    }
}

// The driver's options of the adapter screens.
void AppendHostArguments(const ZutRunOptions& Options, std::vector<std::string>* Arguments)
{
    // An empty option adds no argument at all, so the driver falls back on whatever it does
    // without it.
    if (!Options.Os.empty()) {
        Arguments->insert(Arguments->end(), {"--os", Options.Os});
    }
    if (!Options.Adapter.empty()) {
        Arguments->insert(Arguments->end(), {"--adapter", Options.Adapter});
    }
}

}  // namespace

// Creates the simulated host in a subdirectory, applies the settings, then runs the caller's hook.
// An empty result stands for "no preset asked for" as well as for a failed create or set; in each
// case the driver starts without VORN_SIM_HOST.
std::string ZutMakeHost(const ZutRunOptions& Options, const std::string& Directory)
{
    if (Options.Preset.empty()) {
        return "";
    }
    const std::string host = Directory + "/host";
    if (RunProgram({VORNSIM_PROGRAM, "create", host, "--preset", Options.Preset}, nullptr) != 0) {
        return "";
    }
    if (!Options.HostSettings.empty()) {
        std::vector<std::string> set = {VORNSIM_PROGRAM, "set", host};
        set.insert(set.end(), Options.HostSettings.begin(), Options.HostSettings.end());
        if (RunProgram(set, nullptr) != 0) {
            return "";
        }
    }
    // Runs last, so the hook finds the directory with its settings applied and what it changes is
    // not overwritten by them.
    if (Options.PrepareHost) {
        Options.PrepareHost(host);
    }
    return host;
}

// An empty map comes back for an empty directory name or a failed command. The output is read as
// pairs of name and number, and parsing stops at the first pair that does not fit.
std::map<std::string, uint64_t> ZutHostCounters(const std::string& HostDirectory)
{
    std::map<std::string, uint64_t> counters;
    std::string output;
    if (HostDirectory.empty() || RunProgram({VORNSIM_PROGRAM, "counters", HostDirectory}, &output) != 0) {
        return counters;
    }
    std::istringstream lines(output);
    std::string name;
    uint64_t count = 0;
    while (lines >> name >> count) {
        counters[name] = count;
    }
    return counters;
}

std::string ZutShowHost(const std::string& HostDirectory)
{
    std::string output;
    if (HostDirectory.empty() || RunProgram({VORNSIM_PROGRAM, "show", HostDirectory}, &output) != 0) {
        return "";
    }
    return output;
}

const char* ZutDriverPath()
{
    return ZUT_SCREEN_DRIVER;
}

// Gives the text the emulator should show for a buffer byte: 0xBA becomes "|" on an "ansi"
// terminal and U+2502 elsewhere, 'A' stays "A", and 0 counts as a space.
std::string ZutShownCharacter(uint8_t Byte, bool AnsiTerminal)
{
    for (const LineGlyph& glyph : LineGlyphs) {
        if (glyph.Byte == Byte) {
            return AnsiTerminal ? glyph.Ansi : glyph.Graphics;
        }
    }
    return std::string(1, static_cast<char>(Byte == 0 ? ' ' : Byte));
}

// ======================================================================== scratch directory

ZutScratchDirectory::ZutScratchDirectory()
{
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zut-tty-XXXXXX";
    const char* made = mkdtemp(pattern);
    m_Path = made != nullptr ? made : "/tmp";
}

ZutScratchDirectory::~ZutScratchDirectory()
{
    // The constructor falls back to /tmp itself when no directory could be made. Without this test
    // the clean-up would then delete everything in /tmp that it can.
    if (m_Path != "/tmp") {
        // The overload with an error code reports failures without throwing, which matters inside
        // a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
}

void ZutScratchDirectory::WriteFile(const std::string& Name, const std::string& Text) const
{
    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the driver starts.
    std::ofstream(m_Path + "/" + Name) << Text;
}

std::string ZutScratchDirectory::ReadFile(const std::string& Name) const
{
    // A file that does not exist reads as "", the same as an empty one.
    std::ifstream file(m_Path + "/" + Name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void ZutScratchDirectory::MakeDirectory(const std::string& Name) const
{
    std::filesystem::create_directories(m_Path + "/" + Name);
}

// ======================================================================== emulator

ZutEmulator::ZutEmulator(int Rows, int Columns) : m_Rows(Rows), m_Columns(Columns)
{
    m_Terminal = vterm_new(Rows, Columns);
    vterm_set_utf8(m_Terminal, 1);
    // The screen belongs to the terminal object, so the destructor frees just m_Terminal.
    m_Screen = vterm_obtain_screen(m_Terminal);
    vterm_screen_reset(m_Screen, 1);
}

ZutEmulator::~ZutEmulator()
{
    vterm_free(m_Terminal);
}

// Bytes may be cut anywhere, even inside an escape sequence: the parser keeps its state from one
// call to the next. Drain relies on this, since its reads end wherever the buffer does.
void ZutEmulator::Feed(const std::string& Bytes)
{
    if (!Bytes.empty()) {
        vterm_input_write(m_Terminal, Bytes.data(), Bytes.size());
    }
    // Answers the emulator would send back (none are asked for) are dropped.
    char discard[256];
    while (vterm_output_read(m_Terminal, discard, sizeof(discard)) > 0) {
    }
}

void ZutEmulator::Resize(int Rows, int Columns)
{
    // The readers below loop up to these copies, so they must change together with libvterm's own
    // size.
    m_Rows = Rows;
    m_Columns = Columns;
    vterm_set_size(m_Terminal, Rows, Columns);
}

uint32_t ZutEmulator::Character(int Row, int Column) const
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_Screen, VTermPos{Row, Column}, &cell);
    // A cell nothing was written to holds character 0. Reading it as a space makes erased and
    // blank cells equal.
    return cell.chars[0] == 0 ? ' ' : cell.chars[0];
}

namespace {

// Returns the library's colour number from 0 to 15, -1 for the terminal's default colour and -2
// for a colour outside the palette. ANSI blue, index 4, maps to 1, which is the '1' the tests
// expect as background; foreground index 7 with bold gives 7 + 8 = 15, shown as 'F'.
int ColorNumber(const VTermColor& Color, bool Bold, bool Foreground)
{
    if (Foreground ? VTERM_COLOR_IS_DEFAULT_FG(&Color) : VTERM_COLOR_IS_DEFAULT_BG(&Color)) {
        return -1;
    }
    if (!VTERM_COLOR_IS_INDEXED(&Color)) {
        return -2;
    }
    // SGR 30-37 with bold are the bright colours; the ANSI order maps onto the library's.
    static constexpr int FromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int index = Color.indexed.idx;
    const int base = FromAnsi[index & 7];
    // Bold and an index from 8 up both mean bright, and the 8 is added once even when both hold.
    return base + ((index >= 8 || (Foreground && Bold)) ? 8 : 0);
}

}  // namespace

int ZutEmulator::Background(int Row, int Column) const
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_Screen, VTermPos{Row, Column}, &cell);
    // Bold is passed as false because it brightens the character, not the cell behind it.
    return ColorNumber(cell.bg, false, false);
}

int ZutEmulator::Foreground(int Row, int Column) const
{
    VTermScreenCell cell{};
    vterm_screen_get_cell(m_Screen, VTermPos{Row, Column}, &cell);
    return ColorNumber(cell.fg, cell.attrs.bold != 0, true);
}

// Trailing spaces are cut, so a blank row is "" and tests need not pad to the width. The search
// runs over UTF-8 bytes, which is sound since a space byte does not occur inside a longer
// character.
std::string ZutEmulator::Text(int Row) const
{
    std::string text;
    for (int column = 0; column < m_Columns; ++column) {
        AppendUtf8(text, Character(Row, column));
    }
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Unlike the whole-row form this keeps trailing spaces. It stops at the right edge, so the result
// may cover fewer than Count columns.
std::string ZutEmulator::Text(int Row, int Column, int Count) const
{
    std::string text;
    for (int column = Column; column < Column + Count && column < m_Columns; ++column) {
        AppendUtf8(text, Character(Row, column));
    }
    return text;
}

std::vector<std::string> ZutEmulator::Screen() const
{
    std::vector<std::string> rows;
    for (int row = 0; row < m_Rows; ++row) {
        rows.push_back(Text(row));
    }
    return rows;
}

// One digit for each column, so a position in the string is the column number.
std::string ZutEmulator::Backgrounds(int Row) const
{
    std::string map;
    for (int column = 0; column < m_Columns; ++column) {
        map += HexDigit(Background(Row, column));
    }
    return map;
}

std::string ZutEmulator::Foregrounds(int Row) const
{
    std::string map;
    for (int column = 0; column < m_Columns; ++column) {
        map += HexDigit(Foreground(Row, column));
    }
    return map;
}

// ======================================================================== driver results

std::string ZutDriverResult::Value(const std::string& Key) const
{
    const auto found = Values.find(Key);
    return found != Values.end() ? found->second : "(missing " + Key + ")";
}

// ======================================================================== pty terminal

ZutTerminal::ZutTerminal(const ZutRunOptions& Options)
    : m_Work(m_Directory.Path() + "/work"), m_Options(Options), m_Emulator(Options.Rows, Options.Columns)
{
    // The driver works in a directory of its own: the idle FIFO and the result file stay
    // out of what it lists.
    m_Directory.MakeDirectory("work");
    // A name ending in '/' makes a directory and its content is ignored. A file inside such a
    // directory needs it to come earlier in the loop, because WriteFile makes no parents.
    for (const auto& [name, content] : Options.Files) {
        if (!name.empty() && name.back() == '/') {
            m_Directory.MakeDirectory("work/" + name);
        } else {
            m_Directory.WriteFile("work/" + name, content);
        }
    }
    m_Host = ZutMakeHost(Options, m_Directory.Path());
    const std::string idlePath = m_Directory.Path() + "/idle";
    // The FIFO has to exist before the open below and before the driver is given its path.
    mkfifo(idlePath.c_str(), 0600);
    // The harness holds a reader, so that the driver's open for writing never blocks.
    m_Idle = open(idlePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    std::vector<std::string> arguments = {ZutDriverPath()};
    AppendHostArguments(Options, &arguments);
    if (Options.Tall) {
        arguments.push_back("--tall");
    }
    if (Options.LineMode) {
        arguments.push_back("--line");
    }
    if (Options.StdinNull) {
        arguments.push_back("--stdin-null");
    }
    if (!Options.Banner.empty()) {
        arguments.insert(arguments.end(), {"--banner", Options.Banner});
    }
    // The scenario name follows all options, and its own arguments follow the name.
    arguments.insert(arguments.end(), {"--idle", idlePath, "--result", m_Directory.Path() + "/result.txt",
                                       Options.Scenario});
    arguments.insert(arguments.end(), Options.Arguments.begin(), Options.Arguments.end());

    winsize size{};
    size.ws_row = static_cast<unsigned short>(Options.Rows);
    size.ws_col = static_cast<unsigned short>(Options.Columns);
    // The pair is opened before the driver starts, so the settings it found are read before
    // it can change them, and a slave descriptor of our own keeps them readable after it ends.
    if (openpty(&m_Master, &m_Slave, nullptr, nullptr, &size) != 0) {
        m_Master = m_Slave = -1;
        return;
    }
    // Taken before the fork, this is the state that tests compare with after the driver has ended.
    tcgetattr(m_Slave, &m_Initial);
    m_Child = fork();
    if (m_Child == 0) {
        close(m_Master);
        // login_tty starts a new session, makes the slave its controlling terminal and puts it on
        // descriptors 0 to 2. Without a controlling terminal the typed quit and interrupt
        // characters would raise no signal in the driver.
        if (login_tty(m_Slave) != 0) {
            _exit(126);
        }
        if (chdir(m_Work.c_str()) != 0) {
            _exit(126);
        }
        if (Options.Term.empty()) {
            // An empty Term means the variable is absent, not set to an empty string.
            unsetenv("TERM");
        } else {
            setenv("TERM", Options.Term.c_str(), 1);
        }
        if (!m_Host.empty()) {
            setenv("VORN_SIM_HOST", m_Host.c_str(), 1);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Failures in the child surface as its exit status, 126 for the set-up and 127 for the
        // exec, which WaitExit returns.
        _exit(127);
    }
    // Set after the fork, in the parent alone. Programs started later from this process then don't
    // inherit the pair across their exec.
    fcntl(m_Master, F_SETFD, FD_CLOEXEC);
    fcntl(m_Slave, F_SETFD, FD_CLOEXEC);
    // Drain reads until nothing is left, which requires a master that doesn't block.
    fcntl(m_Master, F_SETFL, fcntl(m_Master, F_GETFL) | O_NONBLOCK);
}

ZutTerminal::~ZutTerminal()
{
    // An exit code of 0 or more means the child was already reaped, and its process number may
    // since belong to another process. SIGKILL can't be caught, so the blocking wait that follows
    // comes to an end.
    if (m_Child > 0 && m_ExitCode < 0) {
        kill(m_Child, SIGKILL);
        waitpid(m_Child, nullptr, 0);
    }
    for (const int descriptor : {m_Master, m_Slave, m_Idle}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
}

std::string ZutTerminal::ReadFile(const std::string& Name) const
{
    return m_Directory.ReadFile("work/" + Name);
}

// Keeps each chunk twice: raw in m_Output for tests that look at sequences, and interpreted in the
// emulator for tests that look at the picture. Stops when the non-blocking read finds nothing
// more.
void ZutTerminal::Drain()
{
    char buffer[8192];
    for (;;) {
        const ssize_t count = read(m_Master, buffer, sizeof(buffer));
        if (count <= 0) {
            return;
        }
        const std::string bytes(buffer, static_cast<size_t>(count));
        m_Output += bytes;
        m_Emulator.Feed(bytes);
    }
}

// Takes output for up to Milliseconds; true when an idle mark came.
bool ZutTerminal::Pump(int Milliseconds)
{
    pollfd descriptors[2] = {{m_Master, POLLIN, 0}, {m_Idle, POLLIN, 0}};
    if (poll(descriptors, 2, Milliseconds) <= 0) {
        return false;
    }
    Drain();
    if ((descriptors[1].revents & POLLIN) != 0) {
        char marks[64];
        const ssize_t count = read(m_Idle, marks, sizeof(marks));
        if (count > 0) {
            m_IdleMarks += static_cast<int>(count);
            return true;
        }
    }
    return false;
}

bool ZutTerminal::WaitIdle()
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ZUT_IDLE_TIMEOUT_MS);
    while (MillisecondsLeft(deadline) > 0) {
        // Waits in slices of at most 50 ms so that the exit check below gets its turn. A driver
        // that ends without a mark is then noticed soon and not after the full timeout.
        if (Pump(std::min(MillisecondsLeft(deadline), 50))) {
            // Pump reads the output first and the mark second, so a mark can arrive with output
            // that came between the two. This second pass picks that up before the test looks at
            // the screen.
            Drain();
            return true;
        }
        if (m_ExitCode < 0) {
            int status = 0;
            if (waitpid(m_Child, &status, WNOHANG) == m_Child) {
                // A signal is reported as 128 plus its number, as shells do: SIGTERM, 15, gives
                // 143.
                m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                Drain();
                ReadDriverResult(m_Directory.Path() + "/result.txt", &m_Result);
                return false;
            }
        }
    }
    return false;
}

void ZutTerminal::Send(const std::string& Bytes)
{
    // Marks left from earlier work are dropped before the write, so the next WaitIdle answers to
    // these bytes.
    DiscardIdleMarks(m_Idle);
    const ssize_t written = write(m_Master, Bytes.data(), Bytes.size());
    (void)written;
}

bool ZutTerminal::Type(const std::string& Bytes)
{
    Send(Bytes);
    return WaitIdle();
}

// Waits for idle after each key, so the driver has dealt with one before the next is written. The
// list must not hold a key that ends the driver: no idle mark follows it and the result would be
// false. An empty list succeeds.
bool ZutTerminal::TypeEach(const std::vector<std::string>& Keys)
{
    for (const std::string& key : Keys) {
        if (!Type(key)) {
            return false;
        }
    }
    return true;
}

// Returns the stored code at once when WaitIdle or an earlier call has already reaped the driver,
// and a negative number when the time runs out.
int ZutTerminal::WaitExit()
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ZUT_EXIT_TIMEOUT_MS);
    while (m_ExitCode < 0 && MillisecondsLeft(deadline) > 0) {
        // Output is taken while waiting, since a driver blocked on a full terminal buffer could
        // not reach its exit.
        Pump(std::min(MillisecondsLeft(deadline), 20));
        int status = 0;
        if (waitpid(m_Child, &status, WNOHANG) == m_Child) {
            m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The last output can still sit in the terminal after the process has gone; the ending
            // sequences are checked in it.
            Drain();
            ReadDriverResult(m_Directory.Path() + "/result.txt", &m_Result);
        }
    }
    return m_ExitCode;
}

// As a terminal window does: what came before is shown at the old size, the window
// takes its new size, and only then is the program told.
void ZutTerminal::Resize(int Rows, int Columns)
{
    Drain();
    m_Emulator.Resize(Rows, Columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(Rows);
    size.ws_col = static_cast<unsigned short>(Columns);
    // The kernel itself sends SIGWINCH to the foreground process group when the size changes, so
    // no signal is sent by hand.
    ioctl(m_Master, TIOCSWINSZ, &size);
}

void ZutTerminal::Signal(int Number)
{
    // After the driver has been reaped its number may be in use by another process, so nothing is
    // sent.
    if (m_Child > 0 && m_ExitCode < 0) {
        kill(m_Child, Number);
    }
}

uint64_t ZutTerminal::CpuNanoseconds() const
{
    // The first field of schedstat: time spent on the processor.
    std::ifstream file("/proc/" + std::to_string(m_Child) + "/schedstat");
    // Stays 0 when the file can't be opened, which a caller can test for before it compares two
    // readings.
    uint64_t nanoseconds = 0;
    file >> nanoseconds;
    return nanoseconds;
}

termios ZutTerminal::InitialSettings() const
{
    return m_Initial;
}

termios ZutTerminal::Settings() const
{
    termios settings{};
    // The harness's own slave descriptor answers even after the driver has closed its copies, so
    // settings can be compared after the exit.
    tcgetattr(m_Slave >= 0 ? m_Slave : m_Master, &settings);
    return settings;
}

// Compares the driver's final cell buffer with the emulator and describes the first difference, or
// returns "" when they agree. The cells are there once WaitIdle or WaitExit has seen the driver
// end; before that the answer is "no cells".
std::string ZutTerminal::CellsAgainstEmulator() const
{
    const bool ansi = m_Options.Term == "ansi";
    const int rows = std::min<int>(static_cast<int>(m_Result.Cells.size()), m_Emulator.Rows());
    if (rows == 0) {
        return "no cells";
    }
    for (int row = 0; row < rows; ++row) {
        const std::string& cells = m_Result.Cells[static_cast<size_t>(row)];
        for (int column = 0; column < 80 && column < m_Emulator.Columns(); ++column) {
            // Four hex digits make a cell: two for the byte, one for the foreground, one for the
            // background. "C9F1" is byte C9 in colour 15 on colour 1, and column 10 starts at
            // offset 40.
            const std::string cell = cells.substr(static_cast<size_t>(column) * 4, 4);
            const uint8_t byte = static_cast<uint8_t>(std::stoul(cell.substr(0, 2), nullptr, 16));
            const int foreground = static_cast<int>(std::stoul(cell.substr(2, 1), nullptr, 16));
            const int background = static_cast<int>(std::stoul(cell.substr(3, 1), nullptr, 16));
            std::string shown;
            AppendUtf8(shown, m_Emulator.Character(row, column));
            const std::string expected = ZutShownCharacter(byte, ansi);
            // A space shows no foreground, so for blank cells just the background has to match.
            const bool blank = expected == " " && shown == " ";
            if (shown != expected || m_Emulator.Background(row, column) != background ||
                (!blank && m_Emulator.Foreground(row, column) != foreground)) {
                char where[160];
                snprintf(where, sizeof(where), "(%d, %d): buffer '%s' %d on %d, emulator '%s' %d on %d", row, column,
                         expected.c_str(), foreground, background, shown.c_str(), m_Emulator.Foreground(row, column),
                         m_Emulator.Background(row, column));
                return where;
            }
        }
    }
    return "";
}

// ======================================================================== tmux

ZutTmux::ZutTmux(const ZutRunOptions& Options) : m_Socket(m_Directory.Path() + "/tmux.socket")
{
    const std::string idlePath = m_Directory.Path() + "/idle";
    mkfifo(idlePath.c_str(), 0600);
    m_Idle = open(idlePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string host = ZutMakeHost(Options, m_Directory.Path());
    std::vector<std::string> hostArguments;
    AppendHostArguments(Options, &hostArguments);
    // The pane's shell runs the driver, then renames its result: it appears whole.
    std::string command = "cd " + m_Directory.Path() + " && " + (host.empty() ? "" : "VORN_SIM_HOST=" + host + " ") +
                          ZutDriverPath() + " --idle " + idlePath;
    for (const std::string& argument : hostArguments) {
        command += " " + argument;
    }
    command += " --result " + m_Directory.Path() + "/result.tmp " + Options.Scenario;
    for (const std::string& argument : Options.Arguments) {
        // The quotes keep spaces and shell characters in an argument from being interpreted by the
        // pane's shell.
        command += " '" + argument + "'";
    }
    // Joined with ';' and not "&&", so the result is moved whatever exit status the driver gave.
    command += "; mv " + m_Directory.Path() + "/result.tmp " + m_Directory.Path() + "/result.txt";
    // The empty configuration file keeps the user's tmux settings out of the test, and -d starts
    // the session without a terminal attached.
    m_Started = Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "zut", "-x", std::to_string(Options.Columns), "-y",
                      std::to_string(Options.Rows), command}) == 0;
}

ZutTmux::~ZutTmux()
{
    // Ends the server on this object's socket alone. It runs before the members are destroyed, so
    // the scratch directory is still there.
    Tmux({"kill-server"});
    if (m_Idle >= 0) {
        close(m_Idle);
    }
}

int ZutTmux::Tmux(const std::vector<std::string>& Arguments, std::string* Output)
{
    // The private socket has to be named in every call; without it tmux would talk to the user's
    // default server.
    std::vector<std::string> command = {"tmux", "-S", m_Socket};
    command.insert(command.end(), Arguments.begin(), Arguments.end());
    return RunProgram(command, Output);
}

// Names are tmux key names such as those of send-keys. Wait has to be false for a key that ends
// the driver, since no mark follows it.
bool ZutTmux::SendKeys(const std::vector<std::string>& Names, bool Wait)
{
    DiscardIdleMarks(m_Idle);
    std::vector<std::string> arguments = {"send-keys", "-t", "zut"};
    arguments.insert(arguments.end(), Names.begin(), Names.end());
    return Tmux(arguments) == 0 && (!Wait || WaitIdle());
}

bool ZutTmux::WaitIdle()
{
    return WaitIdleMark(m_Idle, ZUT_IDLE_TIMEOUT_MS);
}

bool ZutTmux::Capture(ZutEmulator* Screen)
{
    std::string pane;
    if (Tmux({"capture-pane", "-p", "-e", "-t", "zut"}, &pane) != 0) {
        return false;
    }
    // tmux shows line drawing with SO and SI, the G1 set being DEC graphics as its own
    // terminal type sets it up. One emulator row per pane line; no newline after the last,
    // so nothing scrolls.
    std::string bytes = "\033)0";
    std::istringstream lines(pane);
    std::string line;
    for (int row = 0; std::getline(lines, line) && row < Screen->Rows(); ++row) {
        // The reset at the end of each line keeps its colours from running into the next one.
        bytes += (row == 0 ? "" : "\r\n") + line + "\033[0m";
    }
    // Nothing here homes the cursor or clears the screen, so Screen should be a fresh emulator at
    // least as wide as the pane.
    Screen->Feed(bytes);
    return true;
}

// Columns come first here, the reverse of ZutTerminal::Resize.
bool ZutTmux::ResizeWindow(int Columns, int Rows)
{
    return Tmux({"resize-window", "-t", "zut", "-x", std::to_string(Columns), "-y", std::to_string(Rows)}) == 0;
}

bool ZutTmux::WaitResult(ZutDriverResult* Result)
{
    // tmux gives no exit status of the pane: the result file, written whole, says it ended.
    const std::string path = m_Directory.Path() + "/result.txt";
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ZUT_EXIT_TIMEOUT_MS);
    while (MillisecondsLeft(deadline) > 0) {
        // The rename in the pane's command makes the file appear under this name in one step, so
        // once it exists it can be read without a further wait.
        if (access(path.c_str(), F_OK) == 0) {
            return ReadDriverResult(path, Result);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
