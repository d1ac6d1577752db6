// The application library's output module: colour schemes, screen boxes, the screen
// background, word wrapping and message windows; the line editor and the controls
// (fields, buttons, progress bar, spinner) with their control loop; message boxes and the
// input box.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "zut/src/zutos_i.h"

// ---- colour schemes ----
// Where a box or control needs a pair of colours.
struct ZUT_COLOR_PAIR {
    uint32_t Background;
    uint32_t Foreground;
};

struct ZUT_COLOR_SCHEME {
    ZUT_COLOR_PAIR Window;
    uint8_t Frame;
    ZUT_COLOR_PAIR FrameColors;
    uint8_t ScreenFrame;
    ZUT_COLOR_PAIR ScreenFrameColors;
    uint8_t Shadow;
    uint8_t InnerFrame;
    ZUT_COLOR_PAIR Inner;
    ZUT_COLOR_PAIR Selection;
    uint32_t HotKeyForeground;
    uint32_t HotKeyBackground;
};

KEL_STATUS ZutInitColorScheme(ZUT_COLOR_SCHEME* Scheme);
KEL_STATUS ZutCreateColorScheme(ZUT_COLOR_SCHEME** Scheme);
KEL_STATUS ZutFreeColorScheme(ZUT_COLOR_SCHEME* Scheme);
KEL_STATUS ZutGetDefaultColorScheme(ZUT_COLOR_SCHEME* Scheme);
KEL_STATUS ZutSetColorScheme(ZUT_COLOR_SCHEME* Scheme);
ZUT_COLOR_SCHEME* ZutGetColorScheme();
// Fills the library's default scheme with the defaults and makes it current.
void ZutUseDefaultColorScheme();
KEL_STATUS ZutSelectColorScheme(uint32_t Number);
KEL_STATUS ZutSetColorPair(ZUT_COLOR_PAIR* Pair, uint32_t Foreground, uint32_t Background);
KEL_STATUS ZutSetSchemeShadow(ZUT_COLOR_SCHEME* Scheme, uint8_t Flag);
KEL_STATUS ZutSetSchemeFrame(ZUT_COLOR_SCHEME* Scheme, uint8_t On, uint32_t Foreground, uint32_t Background);
KEL_STATUS ZutSetSchemeScreenFrame(ZUT_COLOR_SCHEME* Scheme, uint8_t On, uint32_t Foreground, uint32_t Background);
KEL_STATUS ZutSetSchemeInnerColors(ZUT_COLOR_SCHEME* Scheme, uint8_t On, uint32_t Foreground, uint32_t Background);
KEL_STATUS ZutSetSchemeSelectionColors(ZUT_COLOR_SCHEME* Scheme, uint32_t Background, uint32_t Foreground);
KEL_STATUS ZutSetSchemeHotKeyColors(ZUT_COLOR_SCHEME* Scheme, uint32_t Background, uint32_t Foreground);
uint32_t ZutGetSchemeBackground();
uint32_t ZutGetSchemeForeground();
uint32_t ZutGetSchemeFrameBackground();
uint32_t ZutGetSchemeFrameForeground();
uint32_t ZutGetSchemeScreenFrameBackground();
uint32_t ZutGetSchemeScreenFrameForeground();
uint32_t ZutGetSchemeInnerBackground();
uint32_t ZutGetSchemeInnerForeground();
uint32_t ZutGetSchemeSelectionBackground();
uint32_t ZutGetSchemeSelectionForeground();
uint32_t ZutGetSchemeHotKeyForeground();
uint32_t ZutGetSchemeHotKeyBackground();

// For the library's own layers: the caller's colours, put back when the scope ends
// (background first); and both colours set, foreground first.
struct ZUT_COLOR_KEEPER {
    ZUT_COLOR_KEEPER();
    ~ZUT_COLOR_KEEPER();
    ZUT_COLOR_KEEPER(const ZUT_COLOR_KEEPER&) = delete;
    ZUT_COLOR_KEEPER& operator=(const ZUT_COLOR_KEEPER&) = delete;
    uint32_t Foreground;
    uint32_t Background;
};
void _ZutSetColors(uint32_t Foreground, uint32_t Background);

// ---- boxes, background, texts ----
// Corners are inclusive screen coordinates.
struct ZUT_SCREEN_BOX {
    uint8_t Top;
    uint8_t Left;
    uint8_t Bottom;
    uint8_t Right;
    uint8_t UseScheme;
    uint8_t Fill;
    uint32_t FillBackground;
    uint8_t Shadow;
    const char* Title;                    // or null
    const ZUT_COLOR_PAIR* FrameColors;    // null: no frame
    const ZUT_COLOR_PAIR* InnerColors;    // null: no inner area; only the background is used
};

typedef void (*ZUT_CLEAR_SCREEN_CALLBACK)(void* Data);

KEL_STATUS ZutDrawScreenBox(const ZUT_SCREEN_BOX* Box);
void ZutDrawScreenBackground();
KEL_STATUS ZutClearScreen();
void ZutSetClearScreenCallback(ZUT_CLEAR_SCREEN_CALLBACK Callback, void* Data);
void ZutResetClearScreenCallback();
uint32_t ZutGetBottomRow();
void ZutDrawBottomBox(const char* Title);
void ZutRedrawScreen();

// Lines are the caller's zeroed buffers of LineWidth + 1 bytes each.
void ZutWrapText(const char* Text, char** Lines, uint32_t* Count, uint32_t* Width, uint32_t MaxLines,
                 uint32_t LineWidth);
KEL_STATUS ZutShowMessageWindow(const char* Message, uint32_t Row, uint32_t Column, uint32_t Foreground,
                                uint32_t Background);
KEL_STATUS ZutRestoreSavedScreen();
void ZutPrintInBox(ZUT_SCREEN_BOX* Box, const char* Format, ...) ZUT_PRINTF_FORMAT(2, 3);

// ---- controls and the line editor ----
enum ZUT_CONTROL_TYPE : uint32_t {
    ZUT_CONTROL_TEXT = 0,
    ZUT_CONTROL_HEX = 1,
    ZUT_CONTROL_HEX_NO_BACKSPACE = 2,
    ZUT_CONTROL_HEX_FIXED = 3,
    ZUT_CONTROL_TEXT_MOVING = 4,
    ZUT_CONTROL_DECIMAL = 5,
    ZUT_CONTROL_DECIMAL_MOVING = 6,
    ZUT_CONTROL_BUTTON = 7,
    ZUT_CONTROL_PROGRESS_BAR = 8,
    ZUT_CONTROL_SPINNER = 9,
    ZUT_CONTROL_BINARY = 10,
    ZUT_CONTROL_BINARY_MOVING = 11,
};

// How an input or a button was left.
enum ZUT_EDIT_RESULT : uint32_t {
    ZUT_EDIT_ENTER = 0,
    ZUT_EDIT_TAB = 1,
    ZUT_EDIT_ESC = 2,
    ZUT_EDIT_UP = 3,
    ZUT_EDIT_DOWN = 4,
    ZUT_EDIT_RIGHT = 5,
    ZUT_EDIT_LEFT = 6,
    ZUT_EDIT_F1 = 7,
    ZUT_EDIT_F10 = 16,
    ZUT_EDIT_HOME = 17,
    ZUT_EDIT_END = 18,
    ZUT_EDIT_PAGE_DOWN = 19,
    ZUT_EDIT_PAGE_UP = 20,
    ZUT_EDIT_DELETE = 21,
    ZUT_EDIT_INSERT = 22,
    ZUT_EDIT_NO_CONTROL = 23,
};

// Character classes of the line editor.
enum : uint32_t {
    ZUT_CHARACTERS_DECIMAL = 0,
    ZUT_CHARACTERS_DECIMAL_DOT = 1,
    ZUT_CHARACTERS_HEX = 2,
    ZUT_CHARACTERS_HEX_NO_BACKSPACE = 3,
    ZUT_CHARACTERS_BINARY = 4,
    ZUT_CHARACTERS_ANY = 5,
};

constexpr uint32_t ZUT_EDIT_FROM_END = 0x1;  // edit flag: editing starts after the text
constexpr uint32_t ZUT_CONTROL_TEXT_SIZE = 80;

struct ZUT_CONTROL;
typedef void (*ZUT_CONTROL_CALLBACK)(ZUT_CONTROL* Control);
typedef void (*ZUT_CONTROL_KEY_HANDLER)(ZUT_CONTROL* Control, uint32_t Result);

struct ZUT_CONTROL {
    uint32_t Type;
    uint32_t EditFlags;
    uint8_t Row;
    uint8_t Column;
    uint8_t Width;
    uint8_t FrameStyle;   // progress bar: 0-6
    uint32_t Value;
    uint32_t SecondValue;
    void* Bound;
    char Text[ZUT_CONTROL_TEXT_SIZE];
    uint8_t HotKey;
    uint32_t NormalForeground;
    uint32_t NormalBackground;
    uint32_t HighlightForeground;
    uint32_t HighlightBackground;
    // A neighbour that is null or the control itself is none.
    ZUT_CONTROL* Left;
    ZUT_CONTROL* Right;
    ZUT_CONTROL* Up;
    ZUT_CONTROL* Down;
    ZUT_CONTROL* PageLink;  // a ring for Page Down and Page Up
    ZUT_CONTROL_CALLBACK Idle;
    ZUT_CONTROL_CALLBACK Run;
    ZUT_CONTROL_CALLBACK Leave;
    ZUT_CONTROL_CALLBACK Draw;
    ZUT_CONTROL_CALLBACK BeforeEdit;
    ZUT_CONTROL_CALLBACK EnterAction;
    ZUT_CONTROL_CALLBACK EscAction;
    ZUT_CONTROL_KEY_HANDLER KeyHandler;
    uint8_t UseScheme;
    uint8_t Highlighted;
    uint8_t Modified;
    void* UserData;
    uint8_t Visible;
    uint8_t EnterActs;
};

KEL_STATUS ZutInitializeControl(ZUT_CONTROL* Control, uint32_t Type, uint8_t UseScheme);
uint32_t ZutReadLine(char* Buffer, uint32_t MaxLength, uint32_t CharacterClass, uint32_t EditFlags,
                     uint8_t CursorMoves);
void ZutDrawTextControl(ZUT_CONTROL* Control);
void ZutDrawButton(ZUT_CONTROL* Control);
uint32_t _ZutEditTextControl(ZUT_CONTROL* Control);
uint32_t _ZutFocusButton(ZUT_CONTROL* Control);
void _ZutLeaveTextControl(ZUT_CONTROL* Control);
void _ZutLeaveButton(ZUT_CONTROL* Control);
void _ZutRunControls(ZUT_CONTROL* Control);
void _ZutDrawProgressBar(ZUT_CONTROL* Control);
void _ZutDrawProgressValue(ZUT_CONTROL* Control);
void _ZutDrawSpinner(ZUT_CONTROL* Control);
void _ZutSpinnerAction(ZUT_CONTROL* Control);
void _ZutNoAction(ZUT_CONTROL* Control);
void _ZutNoKeyAction(ZUT_CONTROL* Control, uint32_t Result);

// ---- message boxes and the input box ----
enum : uint32_t {
    ZUT_MESSAGE_OK = 0,
    ZUT_MESSAGE_OK_CANCEL = 1,
    ZUT_MESSAGE_YES_NO = 2,
    ZUT_MESSAGE_YES_NO_CANCEL = 3,
    ZUT_MESSAGE_ABORT_RETRY = 4,
    ZUT_MESSAGE_ABORT_RETRY_CANCEL = 5,
    ZUT_MESSAGE_TEXT_INPUT = 12,
    ZUT_MESSAGE_DECIMAL_INPUT = 13,
};
// Button codes: what a box returns.
enum : uint32_t {
    ZUT_RESULT_OK = 0,
    ZUT_RESULT_YES = 7,
    ZUT_RESULT_NO = 8,
    ZUT_RESULT_ABORT = 9,
    ZUT_RESULT_RETRY = 10,
    ZUT_RESULT_CANCEL = 11,
};

uint32_t ZutMessageBox(const char* Message, uint32_t Type, uint32_t Style, uint8_t WideInput, char* Buffer,
                       uint32_t BufferLength);
uint32_t ZutShowMessage(const char* Message, uint32_t Type, uint32_t Style);
uint32_t ZutShowMessageFormatted(const char* Format, ...) ZUT_PRINTF_FORMAT(1, 2);
uint32_t ZutShowErrorFormatted(const char* Format, ...) ZUT_PRINTF_FORMAT(1, 2);
char* ZutInputBox(const char* Message, const char* InitialText, uint8_t TextMode, uint32_t Style);
void _ZutButtonAction(ZUT_CONTROL* Control);
void _ZutCancelAction(ZUT_CONTROL* Control);
// Test seam: what allocates the controls of a message or input box (null: the library).
void _ZutSetControlBlockAllocator(void* (*Allocate)(uint32_t Size));
