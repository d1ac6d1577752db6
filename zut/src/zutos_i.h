// The application library's OS layer: string helpers (ASCII case, case-insensitive
// comparison, wildcard patterns, replacement and padding; text is bytes and only A-Z and
// a-z have a case), the raw terminal with its screen buffer, the keyboard with keystroke
// files, hot keys and the break flag, and sorted, filtered directory lists and paths.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "zut/src/esxin/zutesxin_i.h"

#if defined(__GNUC__)
#define ZUT_PRINTF_FORMAT(FormatIndex, FirstArgument) __attribute__((format(printf, FormatIndex, FirstArgument)))
#else
#define ZUT_PRINTF_FORMAT(FormatIndex, FirstArgument)
#endif

// ---- strings ----
int ZutToUpper(int Character);
int ZutToLower(int Character);
void ZutStringToUpper(char* Text);
void ZutStringToLower(char* Text);
void ZutReplaceCharacter(char* Text, char From, char To);
void ZutBackslashesToSlashes(char* Text);
int ZutCompareStringNoCase(const char* Text1, const char* Text2);
int ZutMatchPatternNoCase(const char* Text, const char* Pattern);
int ZutMatchPattern(const char* Text, const char* Pattern);
int _ZutWildcardMatch(const char* Text, const char* Pattern, uint8_t CaseSensitive, uint8_t Negate);
void ZutPadString(char* Text, uint32_t Length, char Character);

// ---- statuses of the screen library (texts in the library's status registry) ----
constexpr KEL_STATUS ZUT_STATUS_INITIALIZATION_FAILED = 0xC86C0002;
constexpr KEL_STATUS ZUT_STATUS_NO_KEYSTROKE = 0x486C0003;
constexpr KEL_STATUS ZUT_STATUS_KEY_UNRECOGNIZED = 0xC86C0004;
constexpr KEL_STATUS ZUT_STATUS_FOREGROUND_AS_BACKGROUND = 0xC86C0005;
constexpr KEL_STATUS ZUT_STATUS_UNSUPPORTED = 0xC86C0007;
constexpr KEL_STATUS ZUT_STATUS_MENU_NOT_INITIALIZED = 0xC86C0008;
constexpr KEL_STATUS ZUT_STATUS_ALLOCATION_FAILED = 0xC86C0009;
constexpr KEL_STATUS ZUT_STATUS_DEVICE_ERROR = 0xC86C000A;
constexpr KEL_STATUS ZUT_STATUS_SCREEN_TOO_WIDE = 0xC86C1007;
constexpr KEL_STATUS ZUT_STATUS_USER_EXIT = 0x486C2000;

// ---- terminal and screen buffer ----
constexpr uint32_t ZUT_SCREEN_COLUMNS = 80;
constexpr uint32_t ZUT_SCREEN_MAX_ROWS = 50;
constexpr uint32_t ZUT_SCREEN_CELL_COUNT = ZUT_SCREEN_COLUMNS * ZUT_SCREEN_MAX_ROWS;

// Colours 0-15: black, blue, green, cyan, red, magenta, brown, light grey, then their bright
// forms; backgrounds are 0-7.
enum ZUT_COLOR : uint32_t {
    ZUT_BLACK = 0, ZUT_BLUE, ZUT_GREEN, ZUT_CYAN, ZUT_RED, ZUT_MAGENTA, ZUT_BROWN, ZUT_LIGHT_GREY,
    ZUT_DARK_GREY, ZUT_LIGHT_BLUE, ZUT_LIGHT_GREEN, ZUT_LIGHT_CYAN, ZUT_LIGHT_RED, ZUT_LIGHT_MAGENTA,
    ZUT_YELLOW, ZUT_WHITE,
};
// Stands for the colour scheme's colour where a call takes a colour.
constexpr uint32_t ZUT_SCHEME_COLOR = 255;

// The double-line set of the PC code page the screen buffer keeps.
enum : uint8_t {
    ZUT_LINE_TOP_LEFT = 0xC9,
    ZUT_LINE_TOP_RIGHT = 0xBB,
    ZUT_LINE_BOTTOM_LEFT = 0xC8,
    ZUT_LINE_BOTTOM_RIGHT = 0xBC,
    ZUT_LINE_HORIZONTAL = 0xCD,
    ZUT_LINE_VERTICAL = 0xBA,
};
// Two more characters of that code page the screens draw: a single bar and a middle dot.
enum : uint8_t {
    ZUT_CHARACTER_SINGLE_VERTICAL = 0xB3,
    ZUT_CHARACTER_MIDDLE_DOT = 0xFA,
};

struct ZUT_SCREEN_CELL {
    uint32_t Foreground;
    uint32_t Background;
    uint8_t Character;
};

KEL_STATUS ZutInitializeScreenEx(uint8_t Tall, uint8_t FullScreen);
KEL_STATUS ZutInitializeScreen(uint8_t Tall);
KEL_STATUS ZutExitScreen(uint8_t Clear);
KEL_STATUS ZutSetScreenRows(uint8_t Tall);
uint8_t ZutIsTallScreen();
// The rows in use (25 or 50; 0 before the first full-screen opening) and the mode.
uint8_t ZutGetScreenRows();
uint8_t ZutIsFullScreen();

KEL_STATUS ZutSetForegroundColor(uint32_t Color);
KEL_STATUS ZutSetBackgroundColor(uint32_t Color);
uint32_t ZutGetForegroundColor();
uint32_t ZutGetBackgroundColor();
KEL_STATUS ZutSetCursorPosition(uint32_t Row, uint32_t Column);
KEL_STATUS ZutGetCursorPosition(uint8_t* Row, uint8_t* Column);
uint8_t ZutSetCursorVisible(uint8_t Visible);
uint8_t ZutGetCursorVisible();

void ZutPrint(const char* Format, ...) ZUT_PRINTF_FORMAT(1, 2);
KEL_STATUS ZutPrintAt(uint32_t Row, uint32_t Column, const char* Format, ...) ZUT_PRINTF_FORMAT(3, 4);
KEL_STATUS ZutPrintCentered(uint32_t Row, const char* Format, ...) ZUT_PRINTF_FORMAT(2, 3);
void ZutPrintStatusLine(const char* Format, ...) ZUT_PRINTF_FORMAT(1, 2);
void ZutEraseStatusLine(const char* Format, ...) ZUT_PRINTF_FORMAT(1, 2);
void ZutPrintToolVersion(const char* Text);
int ZutClearTerminal();

// For the library's own layers: record colours without sending them, and put the cursor
// back where it stood, the column past the last one included.
void _ZutSetCurrentColors(uint32_t Foreground, uint32_t Background);
void _ZutPutCursorBack(uint8_t Row, uint8_t Column);

// Cells is an array of ZUT_SCREEN_CELL_COUNT cells in row order.
KEL_STATUS ZutSaveScreen(ZUT_SCREEN_CELL* Cells);
KEL_STATUS ZutRestoreScreen(const ZUT_SCREEN_CELL* Cells);

// ---- keyboard ----
// Code and plain flag; as one 16-bit value code + 256 x plain.
struct ZUT_KEY {
    uint8_t Code;
    uint8_t Plain;
};

enum : uint8_t {
    ZUT_KEY_BACKSPACE = 8,
    ZUT_KEY_TAB = 9,
    ZUT_KEY_ENTER = 13,
    ZUT_KEY_ESC = 0x1B,
    ZUT_KEY_F1 = 0x3B,
    ZUT_KEY_F2 = 0x3C,
    ZUT_KEY_F5 = 0x3F,
    ZUT_KEY_F8 = 0x42,
    ZUT_KEY_F10 = 0x44,
    ZUT_KEY_HOME = 0x47,
    ZUT_KEY_UP = 0x48,
    ZUT_KEY_PAGE_UP = 0x49,
    ZUT_KEY_LEFT = 0x4B,
    ZUT_KEY_RIGHT = 0x4D,
    ZUT_KEY_END = 0x4F,
    ZUT_KEY_DOWN = 0x50,
    ZUT_KEY_PAGE_DOWN = 0x51,
    ZUT_KEY_INSERT = 0x52,
    ZUT_KEY_DELETE = 0x53,
    ZUT_KEY_F11 = 0x85,
    ZUT_KEY_F12 = 0x86,
};

constexpr uint32_t ZUT_HOT_KEY_ROWS = 25;
typedef void (*ZUT_HOT_KEY_CALLBACK)(void* Data);

struct ZUT_HOT_KEY {
    uint8_t Code;  // 0: a free row
    ZUT_HOT_KEY_CALLBACK Callback;
    void* Data;
};

KEL_STATUS ZutReadKey(ZUT_KEY* Key);
KEL_STATUS ZutReadKeyNoWait(ZUT_KEY* Key);
// Test seam: told 1 when a key read starts to wait with nothing typed, 0 when a key came.
void _ZutSetKeyWaitObserver(void (*Observer)(uint8_t Waiting));
KEL_STATUS ZutStartKeyRecording(const char* Path);
KEL_STATUS ZutStartKeyPlayback(const char* Path);
KEL_STATUS ZutStopKeyFile();
KEL_STATUS ZutRegisterHotKey(uint8_t Code, ZUT_HOT_KEY_CALLBACK Callback, void* Data);
KEL_STATUS ZutUnregisterHotKey(uint8_t Code);
volatile uint8_t* ZutSetBreakHandler(uint8_t On);
uint8_t ZutGetBreakFlag();
void ZutClearBreakFlag();
void ZutShowStatusMessage(const char* Format, ...) ZUT_PRINTF_FORMAT(1, 2);

// ---- directory lists and paths ----
enum : uint32_t {
    ZUT_FILTER_ALL = 0,
    ZUT_FILTER_DIRECTORIES = 1,
    ZUT_FILTER_FILES = 2,
    ZUT_FILTER_FILES_AND_PARENT = 3,
    ZUT_FILTER_FILES_AND_CURRENT = 4,
    ZUT_FILTER_FILES_AND_BOTH = 5,
};
enum : uint32_t {
    ZUT_SORT_DIRECTORIES_FIRST = 0,
    ZUT_SORT_DIRECTORIES_LAST = 1,
    ZUT_SORT_PARENT_LAST_DIRECTORIES_FIRST = 2,
    ZUT_SORT_PARENT_LAST_DIRECTORIES_LAST = 3,
    ZUT_SORT_BY_NAME = 4,
};

constexpr uint32_t ZUT_PATH_BUFFER_SIZE = 1026;

typedef int (*ZUT_DIRECTORY_FILTER)(const void* FilterData, const ZUT_DIRECTORY_ENTRY* Entry);
typedef int (*ZUT_DIRECTORY_COMPARE)(const void* Entry1, const void* Entry2);

uint32_t ZutListDirectory(const char* Path, ZUT_DIRECTORY_ENTRY** List, ZUT_DIRECTORY_FILTER Filter,
                          ZUT_DIRECTORY_COMPARE Compare, const void* FilterData);
uint32_t ZutGetDirectoryList(const char* Path, ZUT_DIRECTORY_ENTRY** List, uint32_t FilterIndex,
                             uint32_t SortIndex, const char* const* Patterns);
void ZutFreeDirectoryList(ZUT_DIRECTORY_ENTRY* List, uint32_t Count);
int _ZutMatchAnyPattern(const char* const* Patterns, const ZUT_DIRECTORY_ENTRY* Entry);
char* ZutGetCurrentDirectory();
int ZutChangeDirectory(char* Path);
