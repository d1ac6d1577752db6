// The terminal of the screen-toolkit tests: the test-only driver on a pseudo-terminal
// whose output feeds a terminal emulator library, or in a tmux session; the emulator's
// cells as text and colour maps, the terminal's settings, and the driver's results.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

// Key bytes as an xterm sends them.
namespace ZutKeys {
inline const std::string Enter = "\r";
inline const std::string Esc = "\033";
inline const std::string Tab = "\t";
inline const std::string Backspace = "\177";
inline const std::string Up = "\033[A";
inline const std::string Down = "\033[B";
inline const std::string Right = "\033[C";
inline const std::string Left = "\033[D";
inline const std::string PageDown = "\033[6~";
inline const std::string PageUp = "\033[5~";
inline const std::string Insert = "\033[2~";
inline const std::string F1 = "\033OP";
inline const std::string F2 = "\033OQ";
inline const std::string F3 = "\033OR";
inline const std::string F4 = "\033OS";
inline const std::string F5 = "\033[15~";
inline const std::string F6 = "\033[17~";
inline const std::string F7 = "\033[18~";
inline const std::string F8 = "\033[19~";
inline const std::string F9 = "\033[20~";
inline const std::string F10 = "\033[21~";
inline const std::string F12 = "\033[24~";
}  // namespace ZutKeys

// A scratch directory, removed with everything in it.
class ZutScratchDirectory {
public:
    ZutScratchDirectory();
    ~ZutScratchDirectory();
    ZutScratchDirectory(const ZutScratchDirectory&) = delete;
    ZutScratchDirectory& operator=(const ZutScratchDirectory&) = delete;
    const std::string& Path() const { return m_Path; }
    void WriteFile(const std::string& Name, const std::string& Text) const;
    std::string ReadFile(const std::string& Name) const;
    void MakeDirectory(const std::string& Name) const;

private:
    std::string m_Path;
};

// An emulated screen: cells fed from terminal output.
class ZutEmulator {
public:
    ZutEmulator(int Rows, int Columns);
    ~ZutEmulator();
    ZutEmulator(const ZutEmulator&) = delete;
    ZutEmulator& operator=(const ZutEmulator&) = delete;
    void Feed(const std::string& Bytes);
    void Resize(int Rows, int Columns);
    int Rows() const { return m_Rows; }
    int Columns() const { return m_Columns; }
    // A row as UTF-8 text, trailing blanks cut.
    std::string Text(int Row) const;
    // Count cells of a row from Column as UTF-8 text, blanks kept.
    std::string Text(int Row, int Column, int Count) const;
    std::vector<std::string> Screen() const;
    // One hex digit per cell: the library's colour numbers (bold counts as bright);
    // '.' for the terminal's default colour.
    std::string Backgrounds(int Row) const;
    std::string Foregrounds(int Row) const;
    uint32_t Character(int Row, int Column) const;
    int Background(int Row, int Column) const;
    int Foreground(int Row, int Column) const;

private:
    VTerm* m_Terminal = nullptr;
    VTermScreen* m_Screen = nullptr;
    int m_Rows = 0;
    int m_Columns = 0;
};

struct ZutRunOptions {
    std::string Scenario;
    std::vector<std::string> Arguments;
    int Rows = 25;
    int Columns = 80;
    std::string Term = "xterm";
    bool Tall = false;
    bool LineMode = false;
    bool StdinNull = false;
    std::string Banner;  // printed by the driver before it opens the screen
    // Made in the driver's working directory before it starts: name and content; a name
    // ending in '/' is a directory.
    std::vector<std::pair<std::string, std::string>> Files;
    // The adapter screens: a simulated host made with vornsim from a preset (VORN_SIM_HOST
    // of the driver), changed with vornsim set and then by the test's own step; the OS
    // layer's mode ("native" or "diagnostic") and the adapter (BB:DD.F) the driver opens.
    std::string Preset;
    std::vector<std::string> HostSettings;
    std::function<void(const std::string& HostDirectory)> PrepareHost;
    std::string Os;
    std::string Adapter;
};

// A simulated host made for a run in Directory; its path, or empty when vornsim failed.
std::string ZutMakeHost(const ZutRunOptions& Options, const std::string& Directory);
// What `vornsim counters` says of a host: counter name to count.
std::map<std::string, uint64_t> ZutHostCounters(const std::string& HostDirectory);
// What `vornsim show` says of a host.
std::string ZutShowHost(const std::string& HostDirectory);

// Results the driver wrote: key=value lines and the cell buffer.
struct ZutDriverResult {
    std::map<std::string, std::string> Values;
    std::vector<std::string> Cells;  // per row: 80 cells of "CCFB" (character, colours)
    std::string Value(const std::string& Key) const;
};

// The driver on a pseudo-terminal (80 columns unless the options say otherwise); its
// output goes to the emulator.
class ZutTerminal {
public:
    explicit ZutTerminal(const ZutRunOptions& Options);
    ~ZutTerminal();
    ZutTerminal(const ZutTerminal&) = delete;
    ZutTerminal& operator=(const ZutTerminal&) = delete;

    // Writes the bytes in one write, then waits until the driver waits for a key again.
    bool Type(const std::string& Bytes);
    // Writes each key in a write of its own, waiting after each.
    bool TypeEach(const std::vector<std::string>& Keys);
    // Writes without waiting.
    void Send(const std::string& Bytes);
    // Waits (bounded) until the driver waits for a key with nothing typed, then takes all
    // of its output.
    bool WaitIdle();
    // Waits (bounded) for the driver's end; its exit code, -1 when it did not end.
    int WaitExit();
    void Resize(int Rows, int Columns);
    // Sends a signal to the driver.
    void Signal(int Number);
    // The processor time the driver has used so far, in nanoseconds (0 once it ended).
    uint64_t CpuNanoseconds() const;
    // The terminal's settings now, and as the driver found them when it started.
    termios Settings() const;
    termios InitialSettings() const;

    const ZutEmulator& Emulator() const { return m_Emulator; }
    const ZutDriverResult& Result() const { return m_Result; }
    const std::string& Output() const { return m_Output; }
    // The driver's working directory, and a file in it.
    const std::string& WorkPath() const { return m_Work; }
    // The simulated host of the run (empty without a preset) and its counters.
    const std::string& HostPath() const { return m_Host; }
    std::map<std::string, uint64_t> Counters() const { return ZutHostCounters(m_Host); }
    std::string ReadFile(const std::string& Name) const;
    // Empty when the driver's cell buffer shows as the emulator's cells, else the first
    // difference.
    std::string CellsAgainstEmulator() const;

private:
    void Drain();
    bool Pump(int Milliseconds);

    ZutScratchDirectory m_Directory;
    std::string m_Work;
    std::string m_Host;
    ZutRunOptions m_Options;
    ZutEmulator m_Emulator;
    ZutDriverResult m_Result;
    std::string m_Output;
    pid_t m_Child = -1;
    int m_Master = -1;
    int m_Slave = -1;
    termios m_Initial{};
    int m_Idle = -1;
    int m_IdleMarks = 0;
    int m_ExitCode = -1;
};

// The driver in a tmux session (80 x 25 unless the options say otherwise), keys sent by name.
class ZutTmux {
public:
    explicit ZutTmux(const ZutRunOptions& Options);
    ~ZutTmux();
    ZutTmux(const ZutTmux&) = delete;
    ZutTmux& operator=(const ZutTmux&) = delete;

    bool Started() const { return m_Started; }
    // Sends the keys, then waits until the driver waits for a key again (when Wait is set).
    bool SendKeys(const std::vector<std::string>& Names, bool Wait = true);
    bool WaitIdle();
    // The pane as tmux shows it (capture-pane -p -e), read into an emulator.
    bool Capture(ZutEmulator* Screen);
    bool ResizeWindow(int Columns, int Rows);
    bool WaitResult(ZutDriverResult* Result);

private:
    int Tmux(const std::vector<std::string>& Arguments, std::string* Output = nullptr);

    ZutScratchDirectory m_Directory;
    std::string m_Socket;
    int m_Idle = -1;
    bool m_Started = false;
};

// The path of the driver program.
const char* ZutDriverPath();
// The line-drawing character the emulator shows for a byte of the library's set.
std::string ZutShownCharacter(uint8_t Byte, bool AnsiTerminal);
