// Test-only driver of the screen toolkit: opens the screen (25 or 50 rows, full-screen or
// line mode), runs the one toolkit call its command line names, closes the screen and
// writes the call's results and the cell buffer to a result file. The pty harness and the
// tmux scenarios run it; it is never installed.
//
// zut_screen_driver [--tall] [--line] [--stdin-null] [--banner TEXT] [--idle FIFO]
//                   [--os native|diagnostic] [--adapter BB:DD.F] --result FILE SCENARIO [ARG...]
// --banner prints a line before the screen is opened; --os starts the adapter access
// library on the simulated host VORN_SIM_HOST names, --adapter initialises an adapter for
// the adapter screens (driver/zut_adapter_scenarios.cpp).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinjxdriver_i.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "platform/platform.h"
#include "sim/sim_platform.h"
#include "tty/driver/zut_driver.h"
#include "tty/zut_read_to_end.h"
#include "zut/src/zutcontl.h"
#include "zut/src/zuthelper_i.h"
#include "zut/src/zutos_i.h"
#include "zut/src/zutout_i.h"

namespace {

// ---- the driver's host seam: a virtual clock, so that the adapter library's waits
// (bringing an adapter up, drawing a screen) take no real time. The screen library's key
// waits are its own: each time one starts with nothing typed, the driver tells the harness
// so (once until a key comes).

const VORN_PLATFORM* Backend = nullptr;
VORN_PLATFORM DriverPlatform{};
uint64_t VirtualNanoseconds = 0;
int IdleDescriptor = -1;
bool Idle = false;

bool DriverMonotonicNanoseconds(uint64_t* Nanoseconds)
{
    *Nanoseconds = VirtualNanoseconds;
    return true;
}

void DriverKeyWait(uint8_t Waiting)
{
    if (Waiting == 0) {
        Idle = false;
        return;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (Idle || poll(&input, 1, 0) > 0) {
        return;
    }
    Idle = true;
    if (IdleDescriptor >= 0) {
        const ssize_t written = write(IdleDescriptor, "i", 1);
        (void)written;
    }
}

// Set once the OS layer runs on a host whose own clock is virtual.
bool HostClockVirtual = false;

// A busy wait only moves the clocks on: a key wait that spun on it would spin here too.
// The host's virtual clock goes on with the driver's, so that what a device does in its
// time (an EEPROM's write cycle, a flash update) is over when the library has waited for it.
void DriverBusyWait(uint64_t Nanoseconds)
{
    VirtualNanoseconds += Nanoseconds;
    if (HostClockVirtual) {
        Backend->BusyWait(Nanoseconds);
    }
}

// In diagnostic-driver mode the library's delays are requests to the diagnostic driver,
// which keeps the host's clock; they move the driver's clock on by as much.
std::vector<vmk_MgmtUserHandle> JxHandles;

int DriverMgmtUserInit(const vmk_MgmtApiSignature* Signature, uint64_t Cookie, vmk_MgmtUserHandle* Handle)
{
    const int result = Backend->MgmtUserInit(Signature, Cookie, Handle);
    if (result == 0 && Signature != nullptr && Handle != nullptr &&
        strncmp(Signature->name, KEL_JX_SIGNATURE_NAME, sizeof(Signature->name)) == 0) {
        JxHandles.push_back(*Handle);
    }
    return result;
}

int DriverMgmtUserCallbackInvoke(vmk_MgmtUserHandle Handle, uint64_t InstanceId, uint32_t CallbackId,
                                 void* Parameter1, void* Parameter2)
{
    const bool jx = std::find(JxHandles.begin(), JxHandles.end(), Handle) != JxHandles.end();
    auto* request = static_cast<KEL_JX_DRIVER_REQUEST*>(Parameter1);
    if (jx && CallbackId == KEL_JX_DELAY.CallbackId && request != nullptr && request->FunctionCode == KEL_JX_DELAY.Code) {
        const int result = Backend->MgmtUserCallbackInvoke(Handle, InstanceId, CallbackId, Parameter1, Parameter2);
        VirtualNanoseconds += uint64_t{request->Payload.Delay.Microseconds} * 1000;  // the host's clock has waited
        return result;
    }
    return Backend->MgmtUserCallbackInvoke(Handle, InstanceId, CallbackId, Parameter1, Parameter2);
}

// "clear" is the real command; the library writes what it prints.
int DriverRunCommand(const char* Command, char* Output, size_t OutputSize, int* ExitStatus)
{
    if (Command == nullptr || strcmp(Command, "clear") != 0) {
        return Backend->RunCommand(Command, Output, OutputSize, ExitStatus);
    }
    FILE* pipe = popen("clear", "r");
    if (pipe == nullptr) {
        return -1;
    }
    const size_t count = fread(Output, 1, OutputSize - 1, pipe);
    Output[count] = '\0';
    const int status = pclose(pipe);
    *ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    return 0;
}

void InstallDriverPlatform()
{
    Backend = VornGetPlatform();
    DriverPlatform = *Backend;
    DriverPlatform.GetMonotonicNanoseconds = DriverMonotonicNanoseconds;
    DriverPlatform.BusyWait = DriverBusyWait;
    DriverPlatform.RunCommand = DriverRunCommand;
    DriverPlatform.MgmtUserInit = DriverMgmtUserInit;
    DriverPlatform.MgmtUserCallbackInvoke = DriverMgmtUserCallbackInvoke;
    VornSetPlatformForTesting(&DriverPlatform);
    _ZutSetKeyWaitObserver(DriverKeyWait);
}

using namespace zutdriver;

std::vector<std::pair<std::string, std::string>> Results;

std::string KeyText(const ZUT_KEY& Key)
{
    char text[16];
    snprintf(text, sizeof(text), "%02X:%u", Key.Code, Key.Plain);
    return text;
}

// What a call sends to the terminal, caught on a pipe in place of standard output.
std::string CaptureOutput(const std::function<void()>& Call)
{
    fflush(stdout);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "?";
    }
    const int saved = dup(STDOUT_FILENO);
    dup2(pipeEnds[1], STDOUT_FILENO);
    Call();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(pipeEnds[1]);
    const std::string bytes = ZutReadToEnd(pipeEnds[0]);
    close(pipeEnds[0]);
    return bytes;
}

std::vector<ZUT_SCREEN_CELL> Cells()
{
    std::vector<ZUT_SCREEN_CELL> cells(ZUT_SCREEN_CELL_COUNT);
    ZutSaveScreen(cells.data());
    return cells;
}

bool SameCells(const std::vector<ZUT_SCREEN_CELL>& A, const std::vector<ZUT_SCREEN_CELL>& B)
{
    const size_t count = static_cast<size_t>(ZutGetScreenRows()) * ZUT_SCREEN_COLUMNS;
    for (size_t i = 0; i < count; ++i) {
        if (A[i].Character != B[i].Character || A[i].Foreground != B[i].Foreground ||
            A[i].Background != B[i].Background) {
            return false;
        }
    }
    return true;
}

std::string Cursor()
{
    uint8_t row = 0;
    uint8_t column = 0;
    ZutGetCursorPosition(&row, &column);
    return std::to_string(row) + "," + std::to_string(column);
}

ZUT_KEY WaitKey()
{
    ZUT_KEY key{};
    while (ZutReadKey(&key) != KEL_SUCCESS) {
    }
    return key;
}

// ---- scenarios ----

// Printing, ranges, colours, line drawing, save and restore; then keys until 'q': 'r'
// redraws the screen, so that a resized terminal can be painted again.
int TerminalScenario(const Arguments&)
{
    const std::string hundred(100, 'x');
    ZutPrintAt(2, 70, "%s", hundred.c_str());
    Result("cursor-after-long-print", Cursor());
    Result("bytes-of-print-at-80", std::to_string(CaptureOutput([] { ZutPrint("more"); }).size()));
    const uint32_t rows = ZutGetScreenRows();
    Result("tall", std::to_string(ZutIsTallScreen()));
    Result("position-last", Hex(ZutSetCursorPosition(rows - 1, 79)));
    Result("position-below", Hex(ZutSetCursorPosition(rows, 0)));
    Result("position-right", Hex(ZutSetCursorPosition(0, 80)));
    KEL_STATUS status = 0;
    Result("bytes-of-background-9", std::to_string(CaptureOutput([&] { status = ZutSetBackgroundColor(9); }).size()));
    Result("background-9", Hex(status));
    Result("bytes-of-foreground-16", std::to_string(CaptureOutput([&] { status = ZutSetForegroundColor(16); }).size()));
    Result("foreground-16", Hex(status));

    ZUT_SCREEN_BOX box{};
    box.Top = 5;
    box.Left = 10;
    box.Bottom = 9;
    box.Right = 30;
    box.UseScheme = 1;
    box.Title = "Hi";
    ZutDrawScreenBox(&box);
    const std::vector<ZUT_SCREEN_CELL> before = Cells();
    ZutSetBackgroundColor(ZUT_RED);
    ZutPrintAt(6, 12, "%s", "scribble over the box");
    ZutRestoreScreen(before.data());
    Result("restore-equal", SameCells(before, Cells()) ? "1" : "0");
    ZutSetForegroundColor(ZUT_WHITE);
    ZutSetBackgroundColor(ZUT_BLUE);
    ZutPrintAt(12, 0, "%s", "ready");
    const std::string cursor = Cursor();
    const std::vector<ZUT_SCREEN_CELL> drawn = Cells();
    bool redrawn = false;
    for (ZUT_KEY key = WaitKey(); !(key.Plain != 0 && key.Code == 'q'); key = WaitKey()) {
        if (key.Plain != 0 && key.Code == 'r') {
            // Before the first redraw: what the resize left of the buffer and the cursor.
            if (!redrawn) {
                Result("cursor-kept", Cursor() == cursor ? "1" : "0");
                Result("cells-kept", SameCells(drawn, Cells()) ? "1" : "0");
            }
            redrawn = true;
            ZutRedrawScreen();
        }
    }
    return 0;
}

// Echoes every key until 'q'.
int KeysScenario(const Arguments&)
{
    std::string keys;
    for (ZUT_KEY key = WaitKey();; key = WaitKey()) {
        keys += (keys.empty() ? "" : " ") + KeyText(key);
        if (key.Plain != 0 && key.Code == 'q') {
            break;
        }
    }
    Result("keys", keys);
    return 0;
}

int HotKeyCalls = 0;

// F5 with a callback, F6 without one; keys until 'q'; and the table's limit.
int HotKeysScenario(const Arguments&)
{
    ZutRegisterHotKey(ZUT_KEY_F5, [](void* Data) { ++*static_cast<int*>(Data); }, &HotKeyCalls);
    ZutRegisterHotKey(0x40, nullptr, nullptr);
    KeysScenario({});
    Result("callbacks", std::to_string(HotKeyCalls));
    ZutUnregisterHotKey(ZUT_KEY_F5);
    ZutUnregisterHotKey(0x40);
    KEL_STATUS status = 0;
    for (uint8_t code = 0x60; code < 0x60 + ZUT_HOT_KEY_ROWS; ++code) {
        status |= ZutRegisterHotKey(code, nullptr, nullptr);
    }
    Result("table-full", Hex(status));
    Result("twenty-sixth", Hex(ZutRegisterHotKey(0x7F, nullptr, nullptr)));
    Result("reused", Hex(ZutRegisterHotKey(0x60, nullptr, nullptr)));
    return 0;
}

// Polls with the non-blocking read until 'q', a recording of nowait.txt open: F5 has a
// callback; a poll without a key says so.
int NoWaitScenario(const Arguments&)
{
    ZutRegisterHotKey(ZUT_KEY_F5, [](void* Data) { ++*static_cast<int*>(Data); }, &HotKeyCalls);
    Result("record", Hex(ZutStartKeyRecording("nowait.txt")));
    ZUT_KEY key{};
    Result("first", Hex(ZutReadKeyNoWait(&key)) + "/" + KeyText(key));
    std::string keys;
    for (;;) {
        if (ZutReadKeyNoWait(&key) != KEL_SUCCESS) {
            DriverKeyWait(1);  // this loop is the key wait here
            pollfd input{STDIN_FILENO, POLLIN, 0};
            poll(&input, 1, 10);
            continue;
        }
        DriverKeyWait(0);
        keys += (keys.empty() ? "" : " ") + KeyText(key);
        if (key.Plain != 0 && key.Code == 'q') {
            break;
        }
    }
    Result("keys", keys);
    Result("callbacks", std::to_string(HotKeyCalls));
    return 0;
}

// Records keys.txt until F1.
int RecordScenario(const Arguments& Args)
{
    Result("start", Hex(ZutStartKeyRecording(Argument(Args, 0, "keys.txt").c_str())));
    Result("directory", Hex(ZutStartKeyRecording(".")));
    std::string keys;
    for (ZUT_KEY key = WaitKey();; key = WaitKey()) {
        keys += (keys.empty() ? "" : " ") + KeyText(key);
        if (key.Plain == 0 && key.Code == ZUT_KEY_F1) {
            break;
        }
    }
    Result("keys", keys);
    return 0;
}

// Plays keys.txt after starting a recording of other.txt (which the playback closes), then
// reads one more key from the keyboard. Times are the virtual clock's milliseconds.
int PlaybackScenario(const Arguments&)
{
    Result("record", Hex(ZutStartKeyRecording("other.txt")));
    Result("missing", Hex(ZutStartKeyPlayback("missing.txt")));
    Result("start", Hex(ZutStartKeyPlayback("keys.txt")));
    const uint64_t start = KelGetTimeNanoseconds();
    std::string played;
    for (int i = 0; i < 6; ++i) {
        ZUT_KEY key{};
        const KEL_STATUS status = ZutReadKey(&key);
        const uint64_t milliseconds = (KelGetTimeNanoseconds() - start) / 1000000;
        played += (played.empty() ? "" : " ") + Hex(status) + "/" + KeyText(key) + "@" + std::to_string(milliseconds);
    }
    Result("played", played);
    return 0;
}

// Waits for keys until 'x'; the interrupt key only sets the break flag.
int BreakScenario(const Arguments&)
{
    Result("flag-at-open", std::to_string(ZutGetBreakFlag()));
    for (ZUT_KEY key = WaitKey(); !(key.Plain != 0 && key.Code == 'x'); key = WaitKey()) {
    }
    Result("flag", std::to_string(ZutGetBreakFlag()));
    return 0;
}

// Line mode: a line read with echo, then 'c' clears the terminal and 'q' ends.
int LineScenario(const Arguments&)
{
    char buffer[80] = {};
    Result("edit", std::to_string(ZutReadLine(buffer, 20, ZUT_CHARACTERS_ANY, 0, 0)));
    Result("text", buffer);
    for (ZUT_KEY key = WaitKey(); !(key.Plain != 0 && key.Code == 'q'); key = WaitKey()) {
        if (key.Plain != 0 && key.Code == 'c') {
            Result("clear", std::to_string(ZutClearTerminal()));
        }
    }
    return 0;
}

// Boxes: framed with a title, with a shadow, refused sizes, and the bottom row.
int BoxScenario(const Arguments&)
{
    const ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    ZUT_SCREEN_BOX box{};
    box.Top = 5;
    box.Left = 10;
    box.Bottom = 9;
    box.Right = 30;
    box.Title = "Hi";
    box.Fill = 1;
    box.FillBackground = ZUT_CYAN;
    box.FrameColors = &scheme->FrameColors;
    Result("plain", Hex(ZutDrawScreenBox(&box)));
    box.Top = 12;
    box.Bottom = 16;
    box.Shadow = 1;
    Result("shadow", Hex(ZutDrawScreenBox(&box)));
    ZUT_SCREEN_BOX narrow = box;
    narrow.Right = static_cast<uint8_t>(narrow.Left + 1);
    Result("narrow", Hex(ZutDrawScreenBox(&narrow)));
    Result("bottom-row", std::to_string(ZutGetBottomRow()));
    ZutGetColorScheme()->ScreenFrame = 1;
    Result("bottom-row-framed", std::to_string(ZutGetBottomRow()));
    ZutGetColorScheme()->ScreenFrame = 0;
    return 0;
}

// A message window of 100 characters without a space.
int WindowScenario(const Arguments&)
{
    const std::string text(70, 'a');
    Result("status", Hex(ZutShowMessageWindow((text + std::string(30, 'b')).c_str(), 0, 0, ZUT_SCHEME_COLOR,
                                              ZUT_SCHEME_COLOR)));
    return 0;
}

// One field: type, edit flags, initial text, width; the edit's result and the text.
int FieldScenario(const Arguments& Args)
{
    ZUT_CONTROL control{};
    ZutInitializeControl(&control, Number(Args, 0), 1);
    control.EditFlags = Number(Args, 1);
    snprintf(control.Text, sizeof(control.Text), "%s", Argument(Args, 2).c_str());
    control.Width = static_cast<uint8_t>(Number(Args, 3, 10));
    control.Row = 5;
    control.Column = 10;
    control.Draw(&control);
    Result("edit", std::to_string(_ZutEditTextControl(&control)));
    Result("text", control.Text);
    Result("modified", std::to_string(control.Modified));
    return 0;
}

// Progress bars of width 20, style 0, at 50, 0 and 100 per cent; a spinner drawn 4 times.
int ProgressScenario(const Arguments&)
{
    const uint32_t values[] = {50, 0, 100};
    for (uint32_t i = 0; i < 3; ++i) {
        ZUT_CONTROL bar{};
        ZutInitializeControl(&bar, ZUT_CONTROL_PROGRESS_BAR, 1);
        bar.Width = 20;
        bar.FrameStyle = 0;
        bar.Row = static_cast<uint8_t>(5 + i);
        bar.Column = 10;
        bar.Value = values[i];
        bar.Draw(&bar);
    }
    ZUT_CONTROL spinner{};
    ZutInitializeControl(&spinner, ZUT_CONTROL_SPINNER, 1);
    spinner.Row = 10;
    spinner.Column = 10;
    std::string steps;
    for (int i = 0; i < 4; ++i) {
        spinner.EnterAction(&spinner);
        steps += static_cast<char>(Cells()[10 * ZUT_SCREEN_COLUMNS + 10].Character);
    }
    Result("spinner", steps);
    return 0;
}

// Something to cover: the background and a line of text.
void DrawUnderlay()
{
    ZutDrawScreenBackground();
    ZutPrintAt(1, 1, "%s", "The screen under the box");
    ZutPrintAt(12, 30, "%s", "middle row text under the box");
}

// ZutShowMessage(text, type, style) over an underlay; the screen afterwards.
int MessageScenario(const Arguments& Args)
{
    DrawUnderlay();
    const std::vector<ZUT_SCREEN_CELL> before = Cells();
    std::string text = Argument(Args, 0, "Done");
    std::replace(text.begin(), text.end(), '|', '\n');
    Result("result", std::to_string(ZutShowMessage(text.c_str(), Number(Args, 1), Number(Args, 2))));
    Result("screen-kept", SameCells(before, Cells()) ? "1" : "0");
    Result("missing", std::to_string(ZutShowMessage(nullptr, 0, 0)));
    return 0;
}

// ZutInputBox(message, initial, textMode, 0).
int InputScenario(const Arguments& Args)
{
    DrawUnderlay();
    const std::vector<ZUT_SCREEN_CELL> before = Cells();
    const std::string initial = Argument(Args, 1);
    const char* text = ZutInputBox("Value?", initial.empty() ? nullptr : initial.c_str(),
                                   static_cast<uint8_t>(Number(Args, 0)), 0);
    Result("text", text);
    Result("screen-kept", SameCells(before, Cells()) ? "1" : "0");
    return 0;
}

// A selection screen: "list N PAGE" items "Item 0".."Item N-1", "hot" with 'Open' and
// 'Save' and item hot keys on, or "bar": a menu bar of three.
int SelectionScenario(const Arguments& Args)
{
    ZUT_SELECTION_SCREEN screen{};
    ZutInitializeSelectionScreen(&screen);
    if (Argument(Args, 0) == "bar") {
        for (const char* text : {"File", "Edit", "Help"}) {
            ZutAddSelectionItem(&screen, text, 0, 0, nullptr);
        }
        uint8_t choice = 0;
        Result("status", Hex(ZutShowMenuBar(&screen, &choice)));
        Result("choice", std::to_string(choice));
        ZutFreeSelectionScreen(&screen);
        return 0;
    }
    if (Argument(Args, 0) == "hot") {
        ZutAddSelectionItem(&screen, "Open", 1, 'O', nullptr);
        ZutAddSelectionItem(&screen, "Save", 0, 'S', nullptr);
        ZutSetSelectionItemHotKeys(&screen, 1);
    } else {
        const uint32_t count = Number(Args, 1, 10);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string text = "Item " + std::to_string(i);
            ZutAddSelectionItem(&screen, text.c_str(), i == 0 ? 1 : 0, 0, nullptr);
        }
        ZutSetSelectionPageSize(&screen, static_cast<uint8_t>(Number(Args, 2, 4)), 0);
    }
    uint8_t choice = 0;
    Result("status", Hex(ZutShowSelectionScreen(&screen, &choice)));
    Result("choice", std::to_string(choice));
    ZutFreeSelectionScreen(&screen);
    return 0;
}

// Closes the screen, then closes it again and opens it once more: what each sends.
int CloseTwiceScenario(const Arguments&)
{
    ZutExitScreen(0);
    Result("bytes-of-second-close", std::to_string(CaptureOutput([] { ZutExitScreen(1); }).size()));
    Result("reopen", Hex(ZutInitializeScreenEx(0, 1)));
    ZutPrintAt(3, 0, "%s", "open again");
    WaitKey();
    return 0;
}

// An OK box answered, then an input box: the second box's result starts afresh.
int InputAfterOkScenario(const Arguments&)
{
    Result("first", std::to_string(ZutShowMessage("First", ZUT_MESSAGE_OK_CANCEL, 0)));
    Result("text", ZutInputBox("Value?", "ab", 1, 0));
    return 0;
}

int FailedControlBlocks = 0;

// A question whose buttons cannot be allocated (the first allocation fails; the error box
// about it gets its own).
int MessageWithoutControlsScenario(const Arguments&)
{
    _ZutSetControlBlockAllocator([](uint32_t Size) -> void* {
        if (FailedControlBlocks++ == 0) {
            return nullptr;
        }
        return KelAllocateMemory(Size, __FILE__, __LINE__);
    });
    Result("result", std::to_string(ZutShowMessage("Go on?", ZUT_MESSAGE_OK_CANCEL, 0)));
    FailedControlBlocks = 0;
    Result("input", std::string("[") + ZutInputBox("Value?", "12", 0, 0) + "]");
    _ZutSetControlBlockAllocator(nullptr);
    return 0;
}

// failed-box-picture KIND FAILS: over a drawn screen a question ("message") or an input box
// ("input") whose controls cannot be allocated, the first allocation failing ("first") or
// every one, so that the error box has no button either ("all"). Key waits before and
// after the box let the harness take the pictures; the cells afterwards against those
// before.
int FailedBoxPictureScenario(const Arguments& Args)
{
    DrawUnderlay();
    const std::vector<ZUT_SCREEN_CELL> before = Cells();
    WaitKey();
    FailedControlBlocks = 0;
    if (Argument(Args, 1, "first") == "all") {
        _ZutSetControlBlockAllocator([](uint32_t) -> void* { return nullptr; });
    } else {
        _ZutSetControlBlockAllocator([](uint32_t Size) -> void* {
            if (FailedControlBlocks++ == 0) {
                return nullptr;
            }
            return KelAllocateMemory(Size, __FILE__, __LINE__);
        });
    }
    if (Argument(Args, 0, "message") == "input") {
        Result("result", std::string("[") + ZutInputBox("Value?", "12", 0, 0) + "]");
    } else {
        Result("result", std::to_string(ZutShowMessage("Go on?", ZUT_MESSAGE_OK_CANCEL, 0)));
    }
    _ZutSetControlBlockAllocator(nullptr);
    Result("screen-kept", SameCells(before, Cells()) ? "1" : "0");
    WaitKey();
    return 0;
}

// filtered-menu ENABLED: the menu of five rows over the rows whose ENABLED digit is not 0.
int FilteredMenuScenario(const Arguments& Args)
{
    static const ZUT_MENU_ITEM items[] = {
        {'A', "Alpha", "Row 0"}, {'B', "Beta", "Row 1"}, {'C', "Gamma", "Row 2"},
        {'D', "Delta", "Row 3"}, {'E', "Epsilon", "Row 4"}, {0, "End", nullptr},
    };
    const std::string enabledText = Argument(Args, 0, "11111");
    uint8_t enabled[5] = {};
    for (size_t i = 0; i < 5 && i < enabledText.size(); ++i) {
        enabled[i] = enabledText[i] != '0' ? 1 : 0;
    }
    ZutDrawScreenBackground();
    ZUT_SELECTION_SCREEN screen{};
    uint8_t choice = 0;
    ZutCreateFilteredMenuScreen(&screen, "Filtered", items, enabled, &choice, 0);
    Result("choice", std::to_string(choice));
    return 0;
}

// A menu table whose hot key 'A' is used twice.
int MenuScenario(const Arguments&)
{
    static const ZUT_MENU_ITEM items[] = {
        {'A', "Alpha", "The first row"},
        {'B', "Beta", "The second row"},
        {'A', "Again", "The third row"},
        {0, "End", nullptr},
    };
    ZutDrawScreenBackground();
    ZUT_SELECTION_SCREEN screen{};
    uint8_t choice = 0;
    ZutCreateMenuScreen(&screen, "Menu", items, &choice, 1);
    Result("choice", std::to_string(choice));
    return 0;
}

// ZutOpenFileDialog(null, 0, 0, null, 1, 1, noManualEntry): the path, and the working
// directory afterwards.
int FileScenario(const Arguments& Args)
{
    // start=DIR: the dialog starts in that directory of the working directory.
    std::string startDirectory = Option(Args, "start");
    if (!startDirectory.empty() && ZutChangeDirectory(startDirectory.data()) != 0) {
        Result("start", "not entered");
    }
    const std::string start = ZutGetCurrentDirectory();
    const char* path = ZutOpenFileDialog(nullptr, 0, 0, nullptr, 1, 1, static_cast<uint8_t>(Number(Args, 0)));
    Result("path", path != nullptr ? path : "(null)");
    Result("back-in-start", start == ZutGetCurrentDirectory() ? "1" : "0");
    return 0;
}

constexpr SCENARIO Scenarios[] = {
    {"terminal", TerminalScenario}, {"keys", KeysScenario},         {"hotkeys", HotKeysScenario},
    {"nowait", NoWaitScenario},
    {"record", RecordScenario},     {"playback", PlaybackScenario}, {"break", BreakScenario},
    {"line", LineScenario},         {"box", BoxScenario},           {"window", WindowScenario},
    {"field", FieldScenario},       {"progress", ProgressScenario}, {"message", MessageScenario},
    {"input", InputScenario},       {"selection", SelectionScenario}, {"menu", MenuScenario},
    {"file", FileScenario},         {"close-twice", CloseTwiceScenario}, {"input-after-ok", InputAfterOkScenario},
    {"message-without-controls", MessageWithoutControlsScenario}, {"filtered-menu", FilteredMenuScenario},
    {"failed-box-picture", FailedBoxPictureScenario},
};

void WriteResults(const std::string& Path)
{
    FILE* file = fopen(Path.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    for (const auto& [key, value] : Results) {
        fprintf(file, "%s=%s\n", key.c_str(), value.c_str());
    }
    // The cell buffer: per cell its character, foreground and background in hex.
    const std::vector<ZUT_SCREEN_CELL> cells = Cells();
    fprintf(file, "rows=%u\n", ZutGetScreenRows());
    for (uint32_t row = 0; row < ZutGetScreenRows(); ++row) {
        fprintf(file, "cells=");
        for (uint32_t column = 0; column < ZUT_SCREEN_COLUMNS; ++column) {
            const ZUT_SCREEN_CELL& cell = cells[row * ZUT_SCREEN_COLUMNS + column];
            fprintf(file, "%02X%X%X", cell.Character, cell.Foreground & 0xF, cell.Background & 0xF);
        }
        fprintf(file, "\n");
    }
    fclose(file);
}

}  // namespace

namespace zutdriver {

void Result(const std::string& Key, const std::string& Value)
{
    Results.emplace_back(Key, Value);
}

std::string Hex(uint32_t Value)
{
    char text[16];
    snprintf(text, sizeof(text), "%08X", Value);
    return text;
}

std::string Argument(const Arguments& Args, size_t Index, const std::string& Default)
{
    return Index < Args.size() ? Args[Index] : Default;
}

uint32_t Number(const Arguments& Args, size_t Index, uint32_t Default)
{
    return Index < Args.size() ? static_cast<uint32_t>(strtoul(Args[Index].c_str(), nullptr, 0)) : Default;
}

std::string Option(const Arguments& Args, const std::string& Key, const std::string& Default)
{
    for (const std::string& argument : Args) {
        if (argument.compare(0, Key.size() + 1, Key + "=") == 0) {
            return argument.substr(Key.size() + 1);
        }
    }
    return Default;
}

}  // namespace zutdriver

int main(int Argc, char** Argv)
{
    bool tall = false;
    bool line = false;
    bool stdinNull = false;
    const char* banner = nullptr;
    HOST_OPTIONS host;
    std::string resultPath = "result.txt";
    int index = 1;
    for (; index < Argc && strncmp(Argv[index], "--", 2) == 0; ++index) {
        const std::string option = Argv[index];
        if (option == "--tall") {
            tall = true;
        } else if (option == "--line") {
            line = true;
        } else if (option == "--stdin-null") {
            stdinNull = true;
        } else if (option == "--banner" && index + 1 < Argc) {
            banner = Argv[++index];
        } else if (option == "--idle" && index + 1 < Argc) {
            IdleDescriptor = open(Argv[++index], O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (option == "--os" && index + 1 < Argc) {
            host.Os = Argv[++index];
        } else if (option == "--adapter" && index + 1 < Argc) {
            host.Adapter = Argv[++index];
        } else if (option == "--result" && index + 1 < Argc) {
            resultPath = Argv[++index];
        }
    }
    if (index >= Argc) {
        fprintf(stderr, "usage: zut_screen_driver [--tall] [--line] [--stdin-null] [--banner TEXT] [--idle FIFO] "
                        "[--os native|diagnostic] [--adapter BB:DD.F] --result FILE SCENARIO [ARG...]\n");
        return 2;
    }
    const std::string name = Argv[index];
    const Arguments args(Argv + index + 1, Argv + Argc);
    const SCENARIO* scenario = nullptr;
    for (const SCENARIO& candidate : Scenarios) {
        if (name == candidate.Name) {
            scenario = &candidate;
        }
    }
    for (const SCENARIO& candidate : AdapterScenarios()) {
        if (name == candidate.Name) {
            scenario = &candidate;
        }
    }
    if (scenario == nullptr) {
        fprintf(stderr, "zut_screen_driver: no scenario %s\n", name.c_str());
        return 2;
    }
    InstallDriverPlatform();
    // The signals the tests end the driver with leave no core behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (stdinNull) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
    }
    if (banner != nullptr) {
        printf("%s\n", banner);
        fflush(stdout);
    }
    if (!host.Os.empty()) {
        // The host the OS layer is about to load.
        const sim::SimSession* session = sim::CurrentSession();
        HostClockVirtual = session != nullptr && session->Host.VirtualClock;
    }
    const bool hostStarted = StartHost(host);
    const KEL_STATUS status = ZutInitializeScreenEx(tall ? 1 : 0, line ? 0 : 1);
    Result("open", Hex(status));
    int exitCode = 0;
    if (status == KEL_SUCCESS && hostStarted) {
        exitCode = scenario->Run(args);
    }
    ZutExitScreen(0);
    FinishHost();
    WriteResults(resultPath);
    if (IdleDescriptor >= 0) {
        close(IdleDescriptor);
    }
    return exitCode;
}
