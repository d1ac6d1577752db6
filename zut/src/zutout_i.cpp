// The application library's output module: colour schemes, screen boxes, the background,
// word wrapping and message windows; the line editor, the controls and their control
// loop; message boxes with their button sets and the input box.
#include "zut/src/zutout_i.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "zut/src/zutcmdline.h"

// ======================================================================== colour schemes

namespace {

// Pairs are written background first, as ZutSetColorPair stores them, so {ZUT_BLUE, ZUT_WHITE} is
// white on blue. The initializer is positional: a field added to ZUT_COLOR_SCHEME shifts every
// later value here.
constexpr ZUT_COLOR_SCHEME ZutSchemeDefaults = {
    {ZUT_BLUE, ZUT_WHITE}, 1, {ZUT_BLUE, ZUT_WHITE}, 0, {0, 0}, 0, 0, {0, 0}, {ZUT_LIGHT_GREY, ZUT_BLACK},
    ZUT_YELLOW, ZUT_BLUE,
};

// What each built-in scheme changes after the reset to the defaults.
struct ZUT_BUILT_IN_SCHEME {
    uint8_t Shadow;
    ZUT_COLOR_PAIR Window;
    ZUT_COLOR_PAIR Frame;
    ZUT_COLOR_PAIR Selection;
    uint32_t HotKeyForeground;
    uint32_t HotKeyBackground;
};
// Indexed directly by the number given to ZutSelectColorScheme. Schemes 0 and 1 differ only in the
// shadow; scheme 2 is white on cyan with black hot keys.
constexpr std::array<ZUT_BUILT_IN_SCHEME, 3> ZutBuiltInSchemes = {{
    {1, {ZUT_BLUE, ZUT_WHITE}, {ZUT_BLUE, ZUT_WHITE}, {ZUT_LIGHT_GREY, ZUT_BLACK}, ZUT_YELLOW, ZUT_BLUE},
    {0, {ZUT_BLUE, ZUT_WHITE}, {ZUT_BLUE, ZUT_WHITE}, {ZUT_LIGHT_GREY, ZUT_BLACK}, ZUT_YELLOW, ZUT_BLUE},
    {1, {ZUT_CYAN, ZUT_WHITE}, {ZUT_CYAN, ZUT_WHITE}, {ZUT_BLACK, ZUT_WHITE}, ZUT_BLACK, ZUT_CYAN},
}};

// Static storage owned by the library, so ZutFreeColorScheme must never pass it to KEL_FREE. It is
// also the fallback when the current scheme is freed.
ZUT_COLOR_SCHEME ZutDefaultScheme = ZutSchemeDefaults;
// Never null: it starts at the default, ZutSetColorScheme refuses null and ZutFreeColorScheme
// moves it back to the default. The drawing code therefore uses it unchecked. It only borrows a
// caller's scheme, which must live as long as it is current.
ZUT_COLOR_SCHEME* ZutCurrentScheme = &ZutDefaultScheme;

// Null selects the built-in clearing in ZutClearScreen.
ZUT_CLEAR_SCREEN_CALLBACK ZutClearScreenCallback = nullptr;
void* ZutClearScreenData = nullptr;

// The screen under a message window, message box or input box; each overwrites it.
ZUT_SCREEN_CELL ZutMessageSaveArea[ZUT_SCREEN_CELL_COUNT];

// A colour above 15 leaves the field as it was, so a caller can change one half of a pair by
// passing an out-of-range value for the other. Storing 16 over ZUT_WHITE keeps white.
void _ZutStoreColor(uint32_t* Field, uint32_t Color)
{
    if (Color <= 15) {
        *Field = Color;
    }
}

}  // namespace

// Takes the colours in force when the object is declared, so it has to be declared before the
// first colour change of a drawing routine.
ZUT_COLOR_KEEPER::ZUT_COLOR_KEEPER() : Foreground(ZutGetForegroundColor()), Background(ZutGetBackgroundColor())
{
}

// Puts the colours back on each way out of the scope, early returns included.
ZUT_COLOR_KEEPER::~ZUT_COLOR_KEEPER()
{
    ZutSetBackgroundColor(Background);
    ZutSetForegroundColor(Foreground);
}

void _ZutSetColors(uint32_t Foreground, uint32_t Background)
{
    ZutSetForegroundColor(Foreground);
    ZutSetBackgroundColor(Background);
}

// Resets a scheme to the defaults in place. Scheme must already hold valid data, because two of
// its colour pairs are read and carried over.
KEL_STATUS ZutInitColorScheme(ZUT_COLOR_SCHEME* Scheme)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // The screen-frame and inner colours are left as they are.
    const ZUT_COLOR_PAIR screenFrame = Scheme->ScreenFrameColors;
    // Only the two pairs survive. The ScreenFrame and InnerFrame flags are overwritten by the
    // defaults together with the rest of the struct.
    const ZUT_COLOR_PAIR inner = Scheme->Inner;
    *Scheme = ZutSchemeDefaults;
    Scheme->ScreenFrameColors = screenFrame;
    Scheme->Inner = inner;
    return KEL_SUCCESS;
}

// The caller owns the new scheme and gives it back through ZutFreeColorScheme. On failure the
// output pointer is left untouched, and a failed allocation returns the same status as a null
// argument.
KEL_STATUS ZutCreateColorScheme(ZUT_COLOR_SCHEME** Scheme)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* scheme = static_cast<ZUT_COLOR_SCHEME*>(KEL_ALLOCATE(sizeof(ZUT_COLOR_SCHEME)));
    if (scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // ZutInitColorScheme keeps the screen-frame and inner colours it finds, so without this
    // clearing they would be whatever bytes the allocator returned.
    memset(scheme, 0, sizeof(*scheme));
    ZutInitColorScheme(scheme);
    *Scheme = scheme;
    return KEL_SUCCESS;
}

KEL_STATUS ZutFreeColorScheme(ZUT_COLOR_SCHEME* Scheme)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // This has to come before the free: otherwise the next draw would read the released scheme
    // through ZutCurrentScheme. The screen colours themselves are not changed here.
    if (Scheme == ZutCurrentScheme) {
        ZutCurrentScheme = &ZutDefaultScheme;
    }
    if (Scheme != &ZutDefaultScheme) {
        KEL_FREE(Scheme);
    }
    return KEL_SUCCESS;
}

// Copies the library's default scheme, which can differ from the current one. ZutSelectColorScheme
// edits that default in place while it is current.
KEL_STATUS ZutGetDefaultColorScheme(ZUT_COLOR_SCHEME* Scheme)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Scheme = ZutDefaultScheme;
    return KEL_SUCCESS;
}

// Makes the caller's scheme current by keeping the pointer, not a copy, so later edits to it show
// in the next draw. It also switches the output colours to the window colours at once.
KEL_STATUS ZutSetColorScheme(ZUT_COLOR_SCHEME* Scheme)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Without an inner area the inner colours follow the window, so code that reads Inner gets
    // matching colours. This writes into the caller's scheme.
    if (Scheme->InnerFrame == 0) {
        Scheme->Inner = Scheme->Window;
    }
    ZutCurrentScheme = Scheme;
    _ZutSetColors(Scheme->Window.Foreground, Scheme->Window.Background);
    return KEL_SUCCESS;
}

// Returns the live scheme, not a copy: a change made through this pointer affects the next thing
// drawn.
ZUT_COLOR_SCHEME* ZutGetColorScheme()
{
    return ZutCurrentScheme;
}

// The reset must come first, because ZutSetColorScheme derives the inner colours and the output
// colours from the window colours it finds.
void ZutUseDefaultColorScheme()
{
    ZutInitColorScheme(&ZutDefaultScheme);
    ZutSetColorScheme(&ZutDefaultScheme);
}

// Rewrites the current scheme in place, whoever owns it, and leaves the output colours alone until
// something draws. The reset comes before the range check, so number 3 returns
// KEL_INVALID_PARAMETER with the scheme already back at the defaults.
KEL_STATUS ZutSelectColorScheme(uint32_t Number)
{
    ZUT_COLOR_SCHEME* scheme = ZutCurrentScheme;
    ZutInitColorScheme(scheme);
    if (Number >= ZutBuiltInSchemes.size()) {
        return KEL_INVALID_PARAMETER;
    }
    const ZUT_BUILT_IN_SCHEME& builtIn = ZutBuiltInSchemes[Number];
    scheme->Shadow = builtIn.Shadow;
    scheme->Window = builtIn.Window;
    scheme->Frame = 1;
    scheme->FrameColors = builtIn.Frame;
    scheme->Selection = builtIn.Selection;
    scheme->HotKeyForeground = builtIn.HotKeyForeground;
    scheme->HotKeyBackground = builtIn.HotKeyBackground;
    return KEL_SUCCESS;
}

// Takes the foreground first but stores the background first. Unlike the scheme setters it rejects
// a colour above 15 and changes nothing, instead of keeping the old half.
KEL_STATUS ZutSetColorPair(ZUT_COLOR_PAIR* Pair, uint32_t Foreground, uint32_t Background)
{
    if (Pair == nullptr || Foreground > 15 || Background > 15) {
        return KEL_INVALID_PARAMETER;
    }
    *Pair = {Background, Foreground};
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetSchemeShadow(ZUT_COLOR_SCHEME* Scheme, uint8_t Flag)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Scheme->Shadow = Flag;
    return KEL_SUCCESS;
}

namespace {

// A frame's flag (0 or 1) and those of its colours that are colours.
void _ZutSetFrame(uint8_t* Flag, ZUT_COLOR_PAIR* Colors, uint8_t On, uint32_t Foreground, uint32_t Background)
{
    *Flag = On != 0 ? 1 : 0;
    _ZutStoreColor(&Colors->Foreground, Foreground);
    _ZutStoreColor(&Colors->Background, Background);
}

}  // namespace

// This frame belongs to boxes smaller than the screen; ZutSetSchemeScreenFrame sets the one around
// the whole screen.
KEL_STATUS ZutSetSchemeFrame(ZUT_COLOR_SCHEME* Scheme, uint8_t On, uint32_t Foreground, uint32_t Background)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _ZutSetFrame(&Scheme->Frame, &Scheme->FrameColors, On, Foreground, Background);
    return KEL_SUCCESS;
}

// Besides the look of the background, the flag changes the layout: with it on, ZutGetBottomRow
// gives up the last row to the frame.
KEL_STATUS ZutSetSchemeScreenFrame(ZUT_COLOR_SCHEME* Scheme, uint8_t On, uint32_t Foreground, uint32_t Background)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _ZutSetFrame(&Scheme->ScreenFrame, &Scheme->ScreenFrameColors, On, Foreground, Background);
    return KEL_SUCCESS;
}

// Switching the inner area off copies the window colours as they are now. A window colour changed
// afterwards reaches Inner only through another call here or through ZutSetColorScheme.
KEL_STATUS ZutSetSchemeInnerColors(ZUT_COLOR_SCHEME* Scheme, uint8_t On, uint32_t Foreground, uint32_t Background)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (On != 0) {
        _ZutStoreColor(&Scheme->Inner.Foreground, Foreground);
        _ZutStoreColor(&Scheme->Inner.Background, Background);
    } else {
        Scheme->Inner = Scheme->Window;
    }
    Scheme->InnerFrame = On;
    return KEL_SUCCESS;
}

// The background comes before the foreground here, the reverse of the frame setters. Both are
// plain integers, so swapped arguments compile silently.
KEL_STATUS ZutSetSchemeSelectionColors(ZUT_COLOR_SCHEME* Scheme, uint32_t Background, uint32_t Foreground)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _ZutStoreColor(&Scheme->Selection.Background, Background);
    _ZutStoreColor(&Scheme->Selection.Foreground, Foreground);
    return KEL_SUCCESS;
}

// A colour above 15 takes the selection colour instead of keeping the old one. With a light grey
// selection background, a Background of 16 gives a light grey hot key background. Selection
// colours must therefore be set first.
KEL_STATUS ZutSetSchemeHotKeyColors(ZUT_COLOR_SCHEME* Scheme, uint32_t Background, uint32_t Foreground)
{
    if (Scheme == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Scheme->HotKeyBackground = Background <= 15 ? Background : Scheme->Selection.Background;
    Scheme->HotKeyForeground = Foreground <= 15 ? Foreground : Scheme->Selection.Foreground;
    return KEL_SUCCESS;
}

// These getters read the current scheme at the time of the call, so their values go stale once
// another scheme is set or the current one is edited.
uint32_t ZutGetSchemeBackground() { return ZutCurrentScheme->Window.Background; }
uint32_t ZutGetSchemeForeground() { return ZutCurrentScheme->Window.Foreground; }
uint32_t ZutGetSchemeFrameBackground() { return ZutCurrentScheme->FrameColors.Background; }
uint32_t ZutGetSchemeFrameForeground() { return ZutCurrentScheme->FrameColors.Foreground; }
uint32_t ZutGetSchemeScreenFrameBackground() { return ZutCurrentScheme->ScreenFrameColors.Background; }
uint32_t ZutGetSchemeScreenFrameForeground() { return ZutCurrentScheme->ScreenFrameColors.Foreground; }
uint32_t ZutGetSchemeInnerBackground() { return ZutCurrentScheme->Inner.Background; }
uint32_t ZutGetSchemeInnerForeground() { return ZutCurrentScheme->Inner.Foreground; }
uint32_t ZutGetSchemeSelectionBackground() { return ZutCurrentScheme->Selection.Background; }
uint32_t ZutGetSchemeSelectionForeground() { return ZutCurrentScheme->Selection.Foreground; }
uint32_t ZutGetSchemeHotKeyForeground() { return ZutCurrentScheme->HotKeyForeground; }
uint32_t ZutGetSchemeHotKeyBackground() { return ZutCurrentScheme->HotKeyBackground; }

// ======================================================================== boxes

namespace {

// A line of a box: up to 81 cells (a right column of 80 is off the screen) and the zero.
constexpr uint32_t ZUT_BOX_LINE_SIZE = 82;

// The text goes through "%s" so that a percent sign in a title is printed and not taken as a
// format.
void _ZutPrintRun(uint32_t Row, uint32_t Column, const char* Text)
{
    ZutPrintAt(Row, Column, "%s", Text);
}

// Line must have room for Length + 1 characters. The longest run used for boxes is 81 cells, which
// exactly fills ZUT_BOX_LINE_SIZE with its terminator.
void _ZutFillLine(char* Line, uint32_t Length, char Character)
{
    memset(Line, Character, Length);
    Line[Length] = '\0';
}

}  // namespace

// Settles colours and parts first, then paints from back to front: shadow, frame, fill, inner
// area. Later parts cover earlier ones, so the order matters. Nothing is drawn when the
// coordinates are refused, and the caller's colours are back on return.
KEL_STATUS ZutDrawScreenBox(const ZUT_SCREEN_BOX* Box)
{
    if (Box == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t rows = ZutGetScreenRows();
    const uint32_t top = Box->Top;
    const uint32_t left = Box->Left;
    const uint32_t givenBottom = Box->Bottom;
    const uint32_t givenRight = Box->Right;
    // The corners must be at least two apart, so Left 5 needs a Right of 7 or more. That keeps the
    // unsigned subtractions below from wrapping. A Bottom equal to the row count and a Right equal
    // to the column count are still accepted.
    if (givenRight <= left + 1 || givenBottom <= top + 1 || givenBottom > rows || givenRight > ZUT_SCREEN_COLUMNS) {
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    ZUT_COLOR_KEEPER keeper;
    const ZUT_COLOR_SCHEME* scheme = ZutCurrentScheme;
    // Only the exact corners of the screen count as the whole screen. A box one cell smaller is an
    // ordinary one and gets the ordinary frame and shadow.
    const bool wholeScreen = top == 0 && left == 0 && givenRight == ZUT_SCREEN_COLUMNS - 1 && givenBottom == rows - 1;

    bool frame = false;
    ZUT_COLOR_PAIR frameColors{};
    bool inner = false;
    uint32_t innerBackground = 0;
    bool shadow = false;
    bool fill = false;
    uint32_t fillBackground = 0;
    // With UseScheme set, the box's own colour pointers, Fill and Shadow are ignored; only its
    // position and Title still count.
    if (Box->UseScheme != 0) {
        fill = true;
        fillBackground = scheme->Window.Background;
        if (wholeScreen) {
            frame = scheme->ScreenFrame != 0;
            frameColors = scheme->ScreenFrameColors;
        } else {
            frame = scheme->Frame != 0;
            frameColors = scheme->FrameColors;
            inner = scheme->InnerFrame != 0;
            innerBackground = scheme->Inner.Background;
            shadow = scheme->Shadow != 0;
        }
    } else {
        frame = Box->FrameColors != nullptr;
        if (frame) {
            frameColors = *Box->FrameColors;
        }
        inner = Box->InnerColors != nullptr;
        if (inner) {
            innerBackground = Box->InnerColors->Background;
        }
        fill = Box->Fill != 0;
        fillBackground = Box->FillBackground;
        // A box over the whole screen gets no shadow, so its frame stays on the outermost cells.
        shadow = Box->Shadow != 0 && !wholeScreen;
    }

    // A shadow takes the last row and column of the given area.
    const uint32_t bottom = shadow ? givenBottom - 1 : givenBottom;
    // With a Right of 78 and a shadow, the frame ends in column 77 and the shadow stands in 78.
    const uint32_t right = shadow ? givenRight - 1 : givenRight;
    const uint32_t fillTop = frame ? top + 1 : top;
    const uint32_t fillBottom = frame ? bottom - 1 : bottom;
    const uint32_t fillLeft = left + 1;
    const uint32_t fillRight = frame ? right - 1 : right;
    // A narrow box can have no interior. Left 5 and Right 7 with frame and shadow give right 6,
    // fillRight 5 and fillLeft 6; the test yields 0 where the unsigned subtraction could go wrong
    // for smaller values.
    const uint32_t fillWidth = fillRight >= fillLeft ? fillRight - fillLeft + 1 : 0;

    std::array<char, ZUT_BOX_LINE_SIZE> line{};
    // The shadow starts one row below the top and is set in from the left, which makes the box
    // appear to float. It goes first because the frame and the fill are painted against it.
    if (shadow) {
        ZutSetBackgroundColor(ZUT_BLACK);
        for (uint32_t row = top + 1; row <= givenBottom; ++row) {
            _ZutPrintRun(row, givenRight, " ");
        }
        const uint32_t shadowLeft = frame ? left + 1 : left + 2;
        if (givenRight >= shadowLeft) {
            _ZutFillLine(line.data(), givenRight - shadowLeft + 1, ' ');
            _ZutPrintRun(givenBottom, shadowLeft, line.data());
        }
    }
    if (frame) {
        // This is the distance between the side columns, so a line has width + 1 cells. For Left 0
        // and Right 79 it is 79, with the corners at indexes 0 and 79 of an 80-cell line.
        const uint32_t width = right - left;
        std::array<char, ZUT_BOX_LINE_SIZE> topLine{};
        std::array<char, ZUT_BOX_LINE_SIZE> bottomLine{};
        _ZutFillLine(topLine.data(), width + 1, static_cast<char>(ZUT_LINE_HORIZONTAL));
        topLine[0] = static_cast<char>(ZUT_LINE_TOP_LEFT);
        topLine[width] = static_cast<char>(ZUT_LINE_TOP_RIGHT);
        _ZutFillLine(bottomLine.data(), width + 1, static_cast<char>(ZUT_LINE_HORIZONTAL));
        bottomLine[0] = static_cast<char>(ZUT_LINE_BOTTOM_LEFT);
        bottomLine[width] = static_cast<char>(ZUT_LINE_BOTTOM_RIGHT);
        if (Box->Title != nullptr) {
            // The title is cut to fit, then centred over the line characters. With a width of 20,
            // a 5-letter title starts at index 7.
            const size_t titleLength = std::min<size_t>(strlen(Box->Title), width - 1);
            memcpy(topLine.data() + (width - titleLength) / 2, Box->Title, titleLength);
        }
        _ZutSetColors(frameColors.Foreground, frameColors.Background);
        _ZutPrintRun(bottom, left, bottomLine.data());
        _ZutPrintRun(top, left, topLine.data());
        const char side[2] = {static_cast<char>(ZUT_LINE_VERTICAL), '\0'};
        for (uint32_t row = top + 1; row < bottom; ++row) {
            _ZutPrintRun(row, left, side);
            _ZutPrintRun(row, right, side);
        }
    }
    // Only blanks are printed, so the background colour alone makes the fill, and whatever stood
    // inside the box is wiped.
    if (fill && fillWidth > 0) {
        ZutSetBackgroundColor(fillBackground);
        _ZutFillLine(line.data(), fillWidth, ' ');
        for (uint32_t row = fillTop; row <= fillBottom; ++row) {
            _ZutPrintRun(row, fillLeft, line.data());
        }
    }
    // The inner area sits one cell inside the fill. Framed columns 0 to 10 give a fill of 9 cells
    // and an inner area of 7, in columns 2 to 8. Smaller boxes skip it, since too little would be
    // left after the margin.
    if (inner && right - left > 4 && bottom - top > 4 && fillWidth > 4) {
        ZutSetBackgroundColor(innerBackground);
        _ZutFillLine(line.data(), fillWidth - 2, ' ');
        for (uint32_t row = top + 2; row <= bottom - 2; ++row) {
            _ZutPrintRun(row, left + 2, line.data());
        }
    }
    return KEL_SUCCESS;
}

// Clears in the window colours and leaves them set for the caller. The clear has to come after the
// colours are set and before the frame, which it would erase.
void ZutDrawScreenBackground()
{
    const ZUT_COLOR_SCHEME* scheme = ZutCurrentScheme;
    _ZutSetColors(scheme->Window.Foreground, scheme->Window.Background);
    ZutClearTerminal();
    if (scheme->ScreenFrame == 0) {
        return;
    }
    const uint32_t rows = ZutGetScreenRows();
    ZutSetBackgroundColor(scheme->ScreenFrameColors.Background);
    ZutPrintAt(rows - 1, ZUT_SCREEN_COLUMNS - 1, " ");
    ZutSetBackgroundColor(scheme->Window.Background);
    ZUT_SCREEN_BOX box{};
    // These corners satisfy the whole-screen test in ZutDrawScreenBox, which is what selects the
    // screen frame's flag and colours over those of an ordinary box.
    box.Bottom = static_cast<uint8_t>(rows - 1);
    box.Right = ZUT_SCREEN_COLUMNS - 1;
    box.UseScheme = 1;
    ZutDrawScreenBox(&box);
}

// A registered callback replaces the built-in clearing entirely and takes the decision away from
// the full-screen test. The result is KEL_SUCCESS on each path.
KEL_STATUS ZutClearScreen()
{
    if (ZutClearScreenCallback != nullptr) {
        ZutClearScreenCallback(ZutClearScreenData);
    } else if (ZutIsFullScreen() != 0) {
        ZutDrawScreenBackground();
    } else {
        ZutClearTerminal();
    }
    return KEL_SUCCESS;
}

// Data is handed to the callback unchanged and is not owned here, so it must stay valid until the
// callback is replaced or reset.
void ZutSetClearScreenCallback(ZUT_CLEAR_SCREEN_CALLBACK Callback, void* Data)
{
    ZutClearScreenCallback = Callback;
    ZutClearScreenData = Data;
}

void ZutResetClearScreenCallback()
{
    ZutClearScreenCallback = nullptr;
    ZutClearScreenData = nullptr;
}

// The last row free for content, counted from 0: on 25 rows it is 24, or 23 when a screen frame
// occupies the edge.
uint32_t ZutGetBottomRow()
{
    const uint32_t rows = ZutGetScreenRows();
    return ZutCurrentScheme->ScreenFrame != 0 ? rows - 2 : rows - 1;
}

// Leaves one text row whether or not there is a shadow. With 25 rows, no screen frame and a
// shadow, Bottom is 23 and Top 20: the frame uses rows 20 and 22, the text row is 21 and the
// shadow 23.
void ZutDrawBottomBox(const char* Title)
{
    ZUT_SCREEN_BOX box{};
    box.Bottom = static_cast<uint8_t>(ZutGetBottomRow() - 1);
    box.Top = static_cast<uint8_t>(box.Bottom - (ZutCurrentScheme->Shadow != 0 ? 3 : 2));
    box.Left = 2;
    box.Right = 78;
    box.UseScheme = 1;
    box.Title = Title;
    ZutDrawScreenBox(&box);
}

// Writes the screen's own contents back over it. The cells go into a separate buffer and not into
// ZutMessageSaveArea, so a picture still waiting there to be restored survives.
void ZutRedrawScreen()
{
    std::vector<ZUT_SCREEN_CELL> cells(ZUT_SCREEN_CELL_COUNT);
    ZUT_COLOR_KEEPER keeper;
    ZutSaveScreen(cells.data());
    ZutRestoreScreen(cells.data());
}

// ======================================================================== texts

void ZutWrapText(const char* Text, char** Lines, uint32_t* Count, uint32_t* Width, uint32_t MaxLines,
                 uint32_t LineWidth)
{
    // Both outputs are needed to report anything, so without them nothing is done. All other
    // unusable input returns with zero lines and zero width.
    if (Count == nullptr || Width == nullptr) {
        return;
    }
    *Count = 0;
    *Width = 0;
    if (Text == nullptr || Lines == nullptr) {
        return;
    }
    const size_t length = strlen(Text);
    // A width of 0 would never move on.
    if (length == 0 || MaxLines == 0 || LineWidth == 0 || LineWidth > ZUT_SCREEN_COLUMNS ||
        strspn(Text, "\r\n") == length) {
        return;
    }
    // Leading line breaks are dropped, so the first line is never an empty one. Breaks later in
    // the text do produce empty lines.
    size_t position = strspn(Text, "\r\n");
    // The caller checks *Count against MaxLines before each use, since this writes to
    // Lines[*Count] unchecked. Every line buffer must hold LineWidth + 1 characters.
    auto addLine = [&](const char* Start, size_t Size) {
        if (Size <= 79) {
            memcpy(Lines[*Count], Start, std::min<size_t>(Size, LineWidth));
            Lines[*Count][std::min<size_t>(Size, LineWidth)] = '\0';
        }
        *Width = std::max<uint32_t>(*Width, static_cast<uint32_t>(Size));
        ++*Count;
    };
    while (position < length && *Count < MaxLines) {
        const char* start = Text + position;
        const size_t rest = length - position;
        size_t size = 0;
        // Set when the line ends at a space or newline, which is then stepped over and not shown.
        // A hard break inside a word has no such character, and skipping one would lose a letter.
        bool skipBreaker = false;
        if (rest <= LineWidth) {
            size = rest;
        } else {
            size = LineWidth;  // a hard break unless a space is found
            // The search starts one past the full line, so a word that ends exactly at the width
            // still fits. At width 10, "hello world again" becomes "hello", "world" and "again".
            // Stopping at 1 keeps the size above zero, so the loop always advances.
            for (size_t k = LineWidth; k >= 1; --k) {
                if (start[k] == ' ') {
                    size = k;
                    skipBreaker = true;
                    break;
                }
            }
        }
        // A newline inside the piece wins over the space found above, because it comes earlier in
        // the text and must end the line there.
        if (const void* newline = memchr(start, '\n', size); newline != nullptr) {
            size = static_cast<size_t>(static_cast<const char*>(newline) - start);
            skipBreaker = true;
        } else if (rest <= LineWidth) {
            skipBreaker = false;
        }
        addLine(start, size);
        position += size + (skipBreaker ? 1 : 0);
        // Spaces after a break are swallowed so that the next line starts with a word, and each
        // further newline becomes an empty line. "a\n\nb" gives "a", an empty line and "b".
        while (position < length && (Text[position] == ' ' || Text[position] == '\n')) {
            // The limit is tested again because this inner loop can add lines without returning to
            // the outer condition.
            if (Text[position] == '\n' && *Count < MaxLines) {
                addLine(Text + position, 0);
            }
            ++position;
        }
    }
}

namespace {

// Line buffers for wrapped text, owned for one call.
struct ZUT_TEXT_LINES {
    // One allocation holds all the lines; the pointers in Lines point into it and die with this
    // object.
    char* Block = nullptr;
    std::vector<char*> Lines;
    bool Allocate(uint32_t Count, uint32_t Size)
    {
        Block = static_cast<char*>(KEL_ALLOCATE(Count * Size));
        if (Block == nullptr) {
            return false;
        }
        // Zeroed, so a line that receives no text prints as an empty string.
        memset(Block, 0, static_cast<size_t>(Count) * Size);
        for (uint32_t i = 0; i < Count; ++i) {
            Lines.push_back(Block + static_cast<size_t>(i) * Size);
        }
        return true;
    }
    ~ZUT_TEXT_LINES() { KEL_FREE(Block); }
};

// Text columns of a message; each line buffer has 80 bytes, enough for these and the terminator.
constexpr uint32_t ZUT_MESSAGE_WIDTH = 70;
constexpr uint32_t ZUT_MESSAGE_LINE_SIZE = 80;

// Ten rows are held back for the box around the text and its buttons: 25 rows allow 15 lines. At
// least one line is allowed, however small the screen.
uint32_t _ZutMessageLineLimit()
{
    const uint32_t rows = ZutGetScreenRows();
    return rows > 10 ? rows - 10 : 1;
}

}  // namespace

// Draws the window and returns without waiting for a key. ZutRestoreSavedScreen removes it, and
// must be called before another window or box reuses the save area. A Row or Column of 0 means
// centred, and ZUT_SCHEME_COLOR means the scheme's own colour.
KEL_STATUS ZutShowMessageWindow(const char* Message, uint32_t Row, uint32_t Column, uint32_t Foreground,
                                uint32_t Background)
{
    if (Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Has to happen before any drawing, or the window itself would be part of the saved picture.
    ZutSaveScreen(ZutMessageSaveArea);
    const uint32_t maxLines = _ZutMessageLineLimit();
    ZUT_TEXT_LINES lines;
    if (!lines.Allocate(maxLines, ZUT_MESSAGE_LINE_SIZE)) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    uint32_t count = 0;
    uint32_t width = 0;
    ZutWrapText(Message, lines.Lines.data(), &count, &width, maxLines, ZUT_MESSAGE_WIDTH);

    const ZUT_COLOR_SCHEME* scheme = ZutCurrentScheme;
    const uint32_t rows = ZutGetScreenRows();
    ZUT_SCREEN_BOX box{};
    box.Fill = 1;
    box.FillBackground = Background != ZUT_SCHEME_COLOR ? Background : scheme->Window.Background;
    box.Shadow = scheme->Shadow;
    box.FrameColors = scheme->Frame != 0 ? &scheme->FrameColors : nullptr;
    // A text 40 cells wide is placed at column 20. A column given by the caller is used as it
    // stands.
    const uint32_t left = Column != 0 ? Column : (ZUT_SCREEN_COLUMNS - width) / 2;
    // Computed signed because a low screen makes it negative: 5 rows with one line give -3 before
    // the halving, which the next line turns into row 0. With 25 rows and 3 lines the top is row
    // 7.
    const int32_t centredTop = (static_cast<int32_t>(rows) - static_cast<int32_t>(count) - 7) / 2;
    const uint32_t top = Row != 0 ? Row : static_cast<uint32_t>(std::max(centredTop, 0));
    ZUT_COLOR_PAIR text = scheme->Window;
    ZUT_COLOR_PAIR inner{};
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t textRow = 0;
    // The inner area needs a margin between itself and the frame. For top 7 and 3 lines the text
    // stands in rows 9 to 11 and the bottom is 13; without an inner area it is rows 8 to 10 and
    // bottom 11.
    if (scheme->InnerFrame != 0) {
        inner = scheme->Inner;
        text = scheme->Inner;
        right = left + width + 4;
        bottom = top + count + 3;
        textRow = top + 2;
    } else {
        right = left + width + 3;
        bottom = top + count + 1;
        textRow = top + 1;
    }
    if (Foreground != ZUT_SCHEME_COLOR) {
        text.Foreground = Foreground;
    }
    // The inner area must follow the override too, otherwise the text cells would stand out from
    // the surface behind them.
    if (Background != ZUT_SCHEME_COLOR) {
        text.Background = Background;
        inner.Background = Background;
    }
    // ZutDrawScreenBox takes the shadow row out of the given height, so a row is added here to
    // keep the text area the same.
    if (box.Shadow != 0) {
        ++bottom;
    }
    box.Top = static_cast<uint8_t>(top);
    box.Left = static_cast<uint8_t>(left);
    box.Bottom = static_cast<uint8_t>(bottom);
    box.Right = static_cast<uint8_t>(right);
    box.InnerColors = scheme->InnerFrame != 0 ? &inner : nullptr;
    ZUT_COLOR_KEEPER keeper;
    ZutDrawScreenBox(&box);
    _ZutSetColors(text.Foreground, text.Background);
    for (uint32_t i = 0; i < count; ++i) {
        ZutPrintAt(textRow + i, left + 2, "%s", lines.Lines[i]);
    }
    return KEL_SUCCESS;
}

// Brings back the picture from the most recent message window, message box or input box; there is
// one save area, with no nesting.
KEL_STATUS ZutRestoreSavedScreen()
{
    return ZutRestoreScreen(ZutMessageSaveArea);
}

// Formats a text, wraps it to the inside of the box, redraws the box and prints the lines in the
// colours in force. Text beyond 1499 characters is cut off, and lines beyond the box's height are
// dropped.
void ZutPrintInBox(ZUT_SCREEN_BOX* Box, const char* Format, ...)
{
    if (Box == nullptr || Format == nullptr) {
        return;
    }
    char text[1500];
    va_list arguments;
    va_start(arguments, Format);
    vsnprintf(text, sizeof(text), Format, arguments);
    va_end(arguments);
    // The distance between the side columns serves as the buffer size as well, since the text gets
    // one cell less. Left 10 and Right 30 give 20 bytes per line for 19 characters in columns 11
    // to 29.
    const int32_t width = static_cast<int32_t>(Box->Right) - Box->Left;
    const int32_t count = static_cast<int32_t>(Box->Bottom) - Box->Top - 1;
    if (width < 2 || width > 81 || count < 1 || count > 50) {
        return;
    }
    ZUT_TEXT_LINES lines;
    if (!lines.Allocate(static_cast<uint32_t>(count), static_cast<uint32_t>(width))) {
        return;
    }
    // Filling wipes the text of an earlier call, which a shorter new text would not cover. The
    // flag stays set in the caller's box.
    Box->Fill = 1;
    uint32_t wrapped = 0;
    uint32_t widest = 0;
    ZutWrapText(text, lines.Lines.data(), &wrapped, &widest, static_cast<uint32_t>(count),
                static_cast<uint32_t>(width - 1));
    ZutDrawScreenBox(Box);
    for (uint32_t i = 0; i < wrapped; ++i) {
        ZutPrintAt(Box->Top + 1u + i, Box->Left + 1u, "%s", lines.Lines[i]);
    }
}

// ======================================================================== line editor

namespace {

// A class without its own case accepts everything. Both hex classes accept the same digits; they
// differ only in how ZutReadLine treats Backspace.
bool _ZutInCharacterClass(uint8_t Character, uint32_t CharacterClass)
{
    switch (CharacterClass) {
    case ZUT_CHARACTERS_DECIMAL:
        return Character >= '0' && Character <= '9';
    case ZUT_CHARACTERS_DECIMAL_DOT:
        return (Character >= '0' && Character <= '9') || Character == '.';
    case ZUT_CHARACTERS_HEX:
    case ZUT_CHARACTERS_HEX_NO_BACKSPACE:
        return ZutIsHexDigit(Character) != 0;
    case ZUT_CHARACTERS_BINARY:
        return Character == '0' || Character == '1';
    default:
        return true;
    }
}

// The edit results of the keys that end an edit whatever the field, by key code.
struct ZUT_KEY_RESULT {
    uint8_t Code;
    uint32_t Result;
};
// The Down, Left and Right keys are missing on purpose of the lookup: ZutReadLine handles them
// before it searches this table, as the horizontal ones depend on CursorMoves.
constexpr std::array<ZUT_KEY_RESULT, 8> ZutEditKeyResults = {{
    {ZUT_KEY_ESC, ZUT_EDIT_ESC},
    {ZUT_KEY_HOME, ZUT_EDIT_HOME},
    {ZUT_KEY_END, ZUT_EDIT_END},
    {ZUT_KEY_PAGE_DOWN, ZUT_EDIT_PAGE_DOWN},
    {ZUT_KEY_PAGE_UP, ZUT_EDIT_PAGE_UP},
    {ZUT_KEY_DELETE, ZUT_EDIT_DELETE},
    {ZUT_KEY_INSERT, ZUT_EDIT_INSERT},
    {ZUT_KEY_UP, ZUT_EDIT_UP},
}};

// Plain must be zero: a character key can carry the same code number as a function key. F11 and
// F12 are outside the range.
bool _ZutIsFunctionKey(const ZUT_KEY& Key)
{
    return Key.Plain == 0 && Key.Code >= ZUT_KEY_F1 && Key.Code <= ZUT_KEY_F10;
}

}  // namespace

// Edits Buffer in place, overwriting and not inserting, and returns which key ended the edit. The
// typed text stays in Buffer even after Esc, so a caller that wants to undo needs its own copy.
// Buffer must hold the length limit plus a terminator.
uint32_t ZutReadLine(char* Buffer, uint32_t MaxLength, uint32_t CharacterClass, uint32_t EditFlags,
                     uint8_t CursorMoves)
{
    if (Buffer == nullptr) {
        return ZUT_EDIT_ENTER;
    }
    // The limit of 79 leaves room for the terminator in an 80-byte buffer and caps whatever
    // MaxLength the caller passes.
    const uint32_t maximum = std::min<uint32_t>(MaxLength, 79);
    uint32_t length = static_cast<uint32_t>(strnlen(Buffer, maximum));
    uint32_t position = 0;
    const bool fullScreen = ZutIsFullScreen() != 0;
    const uint8_t visible = ZutGetCursorVisible();
    uint8_t row = 0;
    uint8_t column = 0;
    if (fullScreen) {
        ZutSetCursorVisible(1);
        // Editing continues behind the existing text. Without the flag the position starts at 0
        // and the first typed characters replace the old ones.
        if ((EditFlags & ZUT_EDIT_FROM_END) != 0) {
            ZutGetCursorPosition(&row, &column);
            _ZutPutCursorBack(row, static_cast<uint8_t>(std::min<uint32_t>(column + length, ZUT_SCREEN_COLUMNS)));
            position = length;
        }
    }
    // The cursor is read back before each step instead of being tracked, so the step is relative
    // to where it really stands.
    auto moveCursor = [&](int Step) {
        ZutGetCursorPosition(&row, &column);
        _ZutPutCursorBack(row, static_cast<uint8_t>(column + Step));
    };
    uint32_t result = ZUT_EDIT_ENTER;
    for (;;) {
        ZUT_KEY key{};
        if (ZutReadKey(&key) != KEL_SUCCESS) {
            continue;  // a playback that ended: the next key comes from the keyboard
        }
        if (key.Plain != 0) {
            if (key.Code == ZUT_KEY_ENTER) {
                result = ZUT_EDIT_ENTER;
                break;
            }
            if (key.Code == ZUT_KEY_TAB) {
                result = ZUT_EDIT_TAB;
                break;
            }
            if (key.Code == ZUT_KEY_BACKSPACE) {
                // In the field without backspace, and at the start of any field, the key is
                // ignored and the edit goes on.
                if (CharacterClass == ZUT_CHARACTERS_HEX_NO_BACKSPACE || position == 0) {
                    continue;
                }
                if (fullScreen) {
                    ZutGetCursorPosition(&row, &column);
                    if (column == 0) {
                        continue;
                    }
                    --position;
                    // The cursor is moved back twice: once to reach the character, and again after
                    // the blank, because printing the blank advances it.
                    _ZutPutCursorBack(row, static_cast<uint8_t>(column - 1));
                    Buffer[position] = '\0';
                    ZutPrint(" ");
                    _ZutPutCursorBack(row, static_cast<uint8_t>(column - 1));
                } else {
                    --position;
                    Buffer[position] = '\0';
                    // The same erasure for plain console output: back, blank, back. The flush is
                    // needed because no newline follows.
                    fputs("\b \b", stdout);
                    fflush(stdout);
                }
                continue;
            }
            // A cell holds one printable character: the bytes of a UTF-8 character or a
            // control character would show as something other than the text holds.
            if (position >= maximum || ZutIsPrintableCharacter(key.Code) == 0 ||
                !_ZutInCharacterClass(key.Code, CharacterClass)) {
                continue;
            }
            if (fullScreen) {
                ZutPrint("%c", key.Code);
            } else {
                fputc(key.Code, stdout);
                fflush(stdout);
            }
            Buffer[position] = static_cast<char>(key.Code);
            // The length grows only at the end of the text. With 5 characters and the position at
            // 2, a typed character replaces the third one and the length stays 5.
            if (position == length) {
                ++length;
            }
            ++position;
            continue;
        }
        if (_ZutIsFunctionKey(key)) {
            // Relies on the ten function key codes and their edit results both being numbered in a
            // row, so F3 gives ZUT_EDIT_F1 + 2.
            result = ZUT_EDIT_F1 + (key.Code - ZUT_KEY_F1);
            break;
        }
        if (key.Code == ZUT_KEY_DOWN) {
            result = ZUT_EDIT_DOWN;
            break;
        }
        if (key.Code == ZUT_KEY_RIGHT || key.Code == ZUT_KEY_LEFT) {
            const bool right = key.Code == ZUT_KEY_RIGHT;
            // Without cursor moves the horizontal arrows end the edit, which lets the control loop
            // move the focus with them. With moves they stay inside the text and never pass its
            // end.
            if (CursorMoves == 0) {
                result = right ? ZUT_EDIT_RIGHT : ZUT_EDIT_LEFT;
                break;
            }
            if (right && position < length) {
                ++position;
                if (fullScreen) {
                    moveCursor(1);
                }
            } else if (!right && position > 0) {
                --position;
                if (fullScreen) {
                    moveCursor(-1);
                }
            }
            continue;
        }
        const auto ending = std::find_if(ZutEditKeyResults.begin(), ZutEditKeyResults.end(),
                                         [&](const ZUT_KEY_RESULT& Row) { return Row.Code == key.Code; });
        if (ending != ZutEditKeyResults.end()) {
            result = ending->Result;
            break;
        }
        // Any other function key (F11, F12) steps over a cell without printing.
        if (position < maximum) {
            ++position;
        }
    }
    // Characters typed at the end have overwritten the old terminator, so it is written again
    // here.
    Buffer[length] = '\0';
    if (fullScreen) {
        ZutSetCursorVisible(visible);
    }
    return result;
}

// ======================================================================== controls

namespace {

// What the line editor runs with when a field of each type gets the focus. The text field
// takes the edit flags too, so that the text input box edits after its initial text.
struct ZUT_CONTROL_EDIT_MODE {
    bool Editable;
    // Passed on to _ZutInCharacterClass for each typed character.
    uint32_t CharacterClass;
    // Zero makes Left and Right leave the field; non-zero makes them move within the text.
    uint8_t CursorMoves;
    bool PassFlags;
};
// Indexed by the control type's number, so the rows must keep the order of the ZUT_CONTROL_ type
// constants.
constexpr std::array<ZUT_CONTROL_EDIT_MODE, 12> ZutControlEditModes = {{
    {true, ZUT_CHARACTERS_ANY, 0, true},
    {true, ZUT_CHARACTERS_HEX, 1, true},
    {true, ZUT_CHARACTERS_HEX_NO_BACKSPACE, 1, true},
    {true, ZUT_CHARACTERS_HEX, 0, true},
    {true, ZUT_CHARACTERS_ANY, 1, true},
    {true, ZUT_CHARACTERS_DECIMAL, 0, true},
    {true, ZUT_CHARACTERS_DECIMAL, 1, true},
    {false, 0, 0, false},
    {false, 0, 0, false},
    {false, 0, 0, false},
    {true, ZUT_CHARACTERS_BINARY, 0, true},
    {true, ZUT_CHARACTERS_BINARY, 1, true},
}};

// ZutInitializeControl links a control to itself in all four directions, so a link to itself means
// no neighbour, just as null does.
bool _ZutHasNeighbour(const ZUT_CONTROL* Control, const ZUT_CONTROL* Neighbour)
{
    return Neighbour != nullptr && Neighbour != Control;
}

ZUT_CONTROL* _ZutNeighbour(ZUT_CONTROL* Control, uint32_t Result)
{
    switch (Result) {
    case ZUT_EDIT_UP:
        return Control->Up;
    case ZUT_EDIT_DOWN:
        return Control->Down;
    case ZUT_EDIT_LEFT:
        return Control->Left;
    case ZUT_EDIT_RIGHT:
        return Control->Right;
    default:
        return nullptr;
    }
}

// Drawing always uses the normal colours, so a button is highlighted by exchanging the pairs. A
// second exchange undoes the first; the Highlighted flag keeps the calls paired.
void _ZutSwapColors(ZUT_CONTROL* Control)
{
    std::swap(Control->NormalForeground, Control->HighlightForeground);
    std::swap(Control->NormalBackground, Control->HighlightBackground);
}

// The text padded with blanks to the width, at most 79 cells.
void _ZutPaddedText(const ZUT_CONTROL* Control, char* Padded)
{
    // The precision bounds the read to 79 characters, even when Text has no terminator.
    snprintf(Padded, ZUT_CONTROL_TEXT_SIZE + 1, "%.79s", Control->Text);
    ZutPadString(Padded, std::min<uint32_t>(Control->Width, 79), ' ');
}

// The control before Control in its page ring, or Control when the ring is broken.
ZUT_CONTROL* _ZutPageRingPrevious(ZUT_CONTROL* Control)
{
    ZUT_CONTROL* walker = Control->PageLink;
    // The ring is linked one way, so the predecessor is found by walking round: in A, B, C back to
    // A, the one before A is C. The step limit ends the walk when the links form a loop that does
    // not contain Control.
    for (uint32_t steps = 0; walker != nullptr && steps < 1024; ++steps) {
        if (walker->PageLink == Control) {
            return walker;
        }
        walker = walker->PageLink;
    }
    return Control;
}

// The key goes to the handler of the control on the other page, with that control as argument. A
// control without a page link receives it itself.
void _ZutRunPageStep(ZUT_CONTROL* Control, uint32_t Result)
{
    ZUT_CONTROL* target = Control;
    if (Result == ZUT_EDIT_PAGE_DOWN) {
        target = Control->PageLink != nullptr ? Control->PageLink : Control;
    } else {
        target = _ZutPageRingPrevious(Control);
    }
    target->KeyHandler(target, Result);
}

}  // namespace

// Its address also serves as a marker: _ZutRunControls compares EscAction with it to find out
// whether Esc has a meaning.
void _ZutNoAction(ZUT_CONTROL*) {}

void _ZutNoKeyAction(ZUT_CONTROL*, uint32_t) {}

// Clears the whole control, so it must run before the owner sets texts, links or callbacks.
// Colours are copied from the current scheme at this moment; a later change of scheme does not
// reach the control.
KEL_STATUS ZutInitializeControl(ZUT_CONTROL* Control, uint32_t Type, uint8_t UseScheme)
{
    // The range test depends on ZUT_CONTROL_BINARY_MOVING being the highest type number.
    if (Control == nullptr || Type > ZUT_CONTROL_BINARY_MOVING) {
        return KEL_INVALID_PARAMETER;
    }
    memset(Control, 0, sizeof(*Control));
    Control->Type = Type;
    Control->Left = Control->Right = Control->Up = Control->Down = Control;
    // These callbacks are invoked without a null test, so each gets a harmless default. Idle and
    // BeforeEdit stay null and are tested before use.
    Control->Run = Control->Leave = Control->EnterAction = Control->EscAction = _ZutNoAction;
    Control->KeyHandler = _ZutNoKeyAction;
    Control->UseScheme = UseScheme;
    Control->Visible = 1;
    Control->Width = 10;
    Control->FrameStyle = 1;

    const ZUT_COLOR_SCHEME* scheme = ZutCurrentScheme;
    if (UseScheme != 0) {
        Control->NormalForeground = scheme->Window.Foreground;
        Control->NormalBackground = scheme->Window.Background;
        Control->HighlightForeground = scheme->FrameColors.Foreground;
        Control->HighlightBackground = scheme->FrameColors.Background;
    } else {
        Control->NormalForeground = Control->HighlightForeground = ZutGetForegroundColor();
        Control->NormalBackground = Control->HighlightBackground = ZutGetBackgroundColor();
    }
    switch (Type) {
    case ZUT_CONTROL_PROGRESS_BAR:
        Control->Width = 78;
        // From 3 upwards the frame style is also the number of rows the bar's box takes, and 4 is
        // 3 plus a shadow row.
        Control->FrameStyle = scheme->Shadow != 0 ? 4 : 3;
        Control->Draw = Control->EnterAction = _ZutDrawProgressBar;
        Control->NormalForeground = scheme->Window.Foreground;
        Control->NormalBackground = scheme->Window.Background;
        Control->HighlightForeground = scheme->Selection.Foreground;
        Control->HighlightBackground = scheme->Selection.Background;
        break;
    case ZUT_CONTROL_SPINNER:
        Control->Width = 1;
        Control->Text[0] = '-';
        Control->Draw = _ZutDrawSpinner;
        Control->EnterAction = _ZutSpinnerAction;
        break;
    default:
        Control->Draw = Type == ZUT_CONTROL_BUTTON ? ZutDrawButton : ZutDrawTextControl;
        Control->Leave = Type == ZUT_CONTROL_BUTTON ? _ZutLeaveButton : _ZutLeaveTextControl;
        Control->Run = _ZutRunControls;
        // Fields and buttons take the selection colours for their highlight even when UseScheme is
        // 0.
        Control->HighlightForeground = scheme->Selection.Foreground;
        Control->HighlightBackground = scheme->Selection.Background;
        break;
    }
    return KEL_SUCCESS;
}

// The text is padded to the control's width, so a shorter text covers what remains of a longer
// one.
void ZutDrawTextControl(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    ZUT_COLOR_KEEPER keeper;
    ZutSetCursorVisible(1);
    char padded[ZUT_CONTROL_TEXT_SIZE + 1];
    _ZutPaddedText(Control, padded);
    _ZutSetColors(Control->NormalForeground, Control->NormalBackground);
    ZutPrintAt(Control->Row, Control->Column, "%s", padded);
}

// Shows the field highlighted and runs the line editor directly on Control->Text. It returns the
// key result with the field still highlighted; taking the highlight off is the job of the Leave
// callback.
uint32_t _ZutEditTextControl(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return ZUT_EDIT_NO_CONTROL;
    }
    const uint32_t foreground = ZutGetForegroundColor();
    const uint32_t background = ZutGetBackgroundColor();
    // A copy of the whole buffer from before the edit, to detect a change. Modified is only ever
    // set here, so clearing it is up to the owner.
    char before[ZUT_CONTROL_TEXT_SIZE];
    memcpy(before, Control->Text, sizeof(before));
    char padded[ZUT_CONTROL_TEXT_SIZE + 1];
    _ZutPaddedText(Control, padded);
    _ZutSetColors(Control->HighlightForeground, Control->HighlightBackground);
    ZutPrintAt(Control->Row, Control->Column, "%s", padded);
    Control->Highlighted = 1;
    // Printing the padded text left the cursor behind the field, and ZutReadLine starts from
    // wherever the cursor stands.
    ZutSetCursorPosition(Control->Row, Control->Column);
    const ZUT_CONTROL_EDIT_MODE& mode = ZutControlEditModes[std::min<uint32_t>(Control->Type, 11)];
    Control->Text[ZUT_CONTROL_TEXT_SIZE - 1] = '\0';
    const uint32_t result = ZutReadLine(Control->Text, Control->Width, mode.CharacterClass,
                                        mode.PassFlags ? Control->EditFlags : 0, mode.CursorMoves);
    if (memcmp(before, Control->Text, sizeof(before)) != 0) {
        Control->Modified = 1;
    }
    _ZutSetCurrentColors(foreground, background);
    return result;
}

// Clearing Highlighted tells the control loop that the focus may move on. A replacement callback
// that refuses the value leaves it set.
void _ZutLeaveTextControl(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    ZutSetCursorVisible(0);
    Control->Highlighted = 0;
    ZutDrawTextControl(Control);
}

// Pads the label inside Control->Text itself and narrows Width to 79 if needed, so both are
// changed for good. An invisible button goes through the same steps without printing.
void ZutDrawButton(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    ZUT_COLOR_KEEPER keeper;
    ZutSetCursorPosition(Control->Row, Control->Column);
    _ZutSetColors(Control->NormalForeground, Control->NormalBackground);
    Control->Width = std::min<uint8_t>(Control->Width, 79);
    Control->Text[ZUT_CONTROL_TEXT_SIZE - 1] = '\0';
    ZutPadString(Control->Text, Control->Width, ' ');
    if (Control->Visible != 0) {
        ZutPrint("%s", Control->Text);
    }
}

// Waits for a key the button can answer and returns it as an edit result. Arrows without a
// neighbour are swallowed here, so the caller gets a direction only when there is somewhere to go.
uint32_t _ZutFocusButton(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return ZUT_EDIT_NO_CONTROL;
    }
    ZutSetCursorVisible(0);
    // The control loop comes back here after a result it ignored, with the button still
    // highlighted. Exchanging the colours again would make it look unfocused.
    if (Control->Highlighted == 0) {
        _ZutSwapColors(Control);
        Control->Draw(Control);
        Control->Highlighted = 1;
    }
    for (;;) {
        ZUT_KEY key{};
        if (ZutReadKey(&key) != KEL_SUCCESS) {
            continue;
        }
        if (key.Plain != 0) {
            if (key.Code == ZUT_KEY_ENTER) {
                return ZUT_EDIT_ENTER;
            }
            // Tab acts as the right arrow. On the last button of a row it does nothing.
            if (key.Code == ZUT_KEY_TAB && _ZutHasNeighbour(Control, Control->Right)) {
                return ZUT_EDIT_RIGHT;
            }
            continue;
        }
        if (_ZutIsFunctionKey(key)) {
            return ZUT_EDIT_F1 + (key.Code - ZUT_KEY_F1);
        }
        switch (key.Code) {
        case ZUT_KEY_RIGHT:
            if (_ZutHasNeighbour(Control, Control->Right)) {
                return ZUT_EDIT_RIGHT;
            }
            break;
        case ZUT_KEY_LEFT:
            if (_ZutHasNeighbour(Control, Control->Left)) {
                return ZUT_EDIT_LEFT;
            }
            break;
        case ZUT_KEY_UP:
            if (_ZutHasNeighbour(Control, Control->Up)) {
                return ZUT_EDIT_UP;
            }
            break;
        case ZUT_KEY_DOWN:
            if (_ZutHasNeighbour(Control, Control->Down)) {
                return ZUT_EDIT_DOWN;
            }
            break;
        case ZUT_KEY_ESC:
            return ZUT_EDIT_ESC;
        case ZUT_KEY_HOME:
            return ZUT_EDIT_HOME;
        case ZUT_KEY_END:
            return ZUT_EDIT_END;
        case ZUT_KEY_PAGE_DOWN:
            return ZUT_EDIT_PAGE_DOWN;
        case ZUT_KEY_PAGE_UP:
            return ZUT_EDIT_PAGE_UP;
        default:
            break;
        }
    }
}

void _ZutLeaveButton(ZUT_CONTROL* Control)
{
    // Makes a repeated call harmless. The control loop leaves a button before its action, and
    // _ZutButtonAction leaves it again; without this test the second exchange would bring the
    // highlight back.
    if (Control == nullptr || Control->Highlighted == 0) {
        return;
    }
    _ZutSwapColors(Control);
    Control->Draw(Control);
    Control->Highlighted = 0;
}

// Moves the focus between linked controls until one key leads to an action, then returns. It
// reports no result itself: the actions store it, for example in ZutDialogResult. Idle and
// BeforeEdit run on every pass, also when the focus stays where it was.
void _ZutRunControls(ZUT_CONTROL* Control)
{
    ZUT_CONTROL* control = Control;
    while (control != nullptr) {
        if (control->Idle != nullptr) {
            control->Idle(control);
        }
        if (control->BeforeEdit != nullptr) {
            control->BeforeEdit(control);
        }
        const bool button = control->Type == ZUT_CONTROL_BUTTON;
        const uint32_t result = button ? _ZutFocusButton(control) : _ZutEditTextControl(control);
        const bool escInstalled = control->EscAction != _ZutNoAction;

        if (result == ZUT_EDIT_DOWN || result == ZUT_EDIT_UP || result == ZUT_EDIT_LEFT || result == ZUT_EDIT_RIGHT) {
            ZUT_CONTROL* neighbour = _ZutNeighbour(control, result);
            if (_ZutHasNeighbour(control, neighbour)) {
                control->Leave(control);
                // A leave callback that keeps the highlight (a refused value) keeps the focus.
                if (control->Highlighted == 0) {
                    control = neighbour;
                }
            }
            continue;
        }
        if (button) {
            if (result == ZUT_EDIT_ENTER) {
                // The button is drawn back to normal before its action runs, since the action may
                // draw over it or end the dialog.
                control->Leave(control);
                control->EnterAction(control);
                return;
            }
            if (result == ZUT_EDIT_ESC) {
                // Without an Esc action the key is ignored and the button keeps its focus.
                if (escInstalled) {
                    control->Leave(control);
                    control->EscAction(control);
                    return;
                }
                continue;
            }
            // The range covers what lies numerically between the F1 and End results, so it depends
            // on the order of the ZUT_EDIT_ constants.
            if (result >= ZUT_EDIT_F1 && result <= ZUT_EDIT_END) {
                control->Leave(control);
                control->KeyHandler(control, result);
                return;
            }
            if (result == ZUT_EDIT_PAGE_DOWN || result == ZUT_EDIT_PAGE_UP) {
                control->Leave(control);
                _ZutRunPageStep(control, result);
                return;
            }
            continue;
        }

        // Input fields.
        if (result == ZUT_EDIT_ENTER || result == ZUT_EDIT_TAB) {
            const bool alone = !_ZutHasNeighbour(control, control->Right) && !_ZutHasNeighbour(control, control->Down);
            // Enter triggers the action when the field asks for it or has nowhere to go. Otherwise
            // it only moves on, first choice right, then down, so a form can be filled in by
            // pressing Enter.
            if (control->EnterActs != 0 || alone) {
                control->Leave(control);
                // If the callback kept the highlight, the value was refused: the action is skipped
                // and the same field is edited again.
                if (control->Highlighted == 0) {
                    control->EnterAction(control);
                    return;
                }
                continue;
            }
            ZUT_CONTROL* next = _ZutHasNeighbour(control, control->Right) ? control->Right : control->Down;
            control->Leave(control);
            if (control->Highlighted == 0) {
                control = next;
            }
            continue;
        }
        if (result == ZUT_EDIT_ESC) {
            if (!escInstalled) {
                continue;
            }
            control->Leave(control);
            // On a refused leave the Esc action is skipped, but the loop still ends.
            if (control->Highlighted == 0) {
                control->EscAction(control);
            }
            return;
        }
        if (result >= ZUT_EDIT_F1 && result <= ZUT_EDIT_F10) {
            // In an input field the function keys work only when an Esc action is installed;
            // buttons have no such condition. Home, End and the page keys are not tied to it
            // either.
            if (!escInstalled) {
                continue;
            }
            control->Leave(control);
            if (control->Highlighted == 0) {
                control->KeyHandler(control, result);
            }
            return;
        }
        if (result == ZUT_EDIT_HOME || result == ZUT_EDIT_END) {
            control->Leave(control);
            if (control->Highlighted == 0) {
                control->KeyHandler(control, result);
            }
            return;
        }
        if (result == ZUT_EDIT_PAGE_DOWN || result == ZUT_EDIT_PAGE_UP) {
            control->Leave(control);
            if (control->Highlighted == 0) {
                _ZutRunPageStep(control, result);
            }
            return;
        }
        // Delete and Insert are the owner's to handle through its own keys.
    }
}

// ---- progress bar and spinner ----

namespace {

// Where the bar sits inside the control's area, by frame style.
struct ZUT_PROGRESS_LAYOUT {
    // Rows and columns from the control's corner to the first cell of the bar.
    uint8_t RowOffset;
    uint8_t ColumnOffset;
    // Columns of the control's width that the bar cannot use.
    uint8_t WidthLoss;
};
// Indexed by frame style. Styles 0 to 2 have no frame and lose nothing. Style 4 loses three
// columns, two to the frame and one to the shadow: a control 78 wide has a bar of 75 cells.
constexpr std::array<ZUT_PROGRESS_LAYOUT, 7> ZutProgressLayouts = {{
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 2}, {1, 1, 3}, {2, 2, 4}, {2, 2, 5},
}};

}  // namespace

void _ZutDrawProgressBar(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    Control->FrameStyle = std::min<uint8_t>(Control->FrameStyle, 6);
    const uint8_t style = Control->FrameStyle;
    ZUT_COLOR_KEEPER keeper;
    if (style >= 3) {
        const ZUT_COLOR_SCHEME* scheme = ZutCurrentScheme;
        ZUT_COLOR_PAIR frame{};
        ZUT_SCREEN_BOX box{};
        if (Control->UseScheme != 0) {
            frame = scheme->FrameColors;
            box.FillBackground = scheme->Window.Background;
        } else {
            frame = {Control->HighlightBackground, Control->HighlightForeground};
            box.FillBackground = Control->NormalBackground;
        }
        const ZUT_COLOR_PAIR inner = {Control->NormalBackground, Control->NormalForeground};
        box.Top = Control->Row;
        box.Left = Control->Column;
        // The style gives the height: style 3 covers Row to Row + 2, with the bar in the middle
        // row.
        box.Bottom = static_cast<uint8_t>(Control->Row + style - 1);
        box.Right = static_cast<uint8_t>(Control->Column + Control->Width - 1);
        box.Fill = 1;
        box.Shadow = style == 4 || style == 6 ? 1 : 0;
        box.FrameColors = &frame;
        box.InnerColors = style >= 5 ? &inner : nullptr;
        ZutDrawScreenBox(&box);
    }
    // The value is drawn separately, so an update can repaint just the bar without the frame. It
    // has to follow the box, whose fill would cover it.
    _ZutDrawProgressValue(Control);
}

void _ZutDrawProgressValue(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    const ZUT_PROGRESS_LAYOUT& layout = ZutProgressLayouts[std::min<uint8_t>(Control->FrameStyle, 6)];
    const int32_t width = std::min(static_cast<int32_t>(Control->Width) - layout.WidthLoss, 79);
    if (width <= 0) {
        return;
    }
    // Widened to 64 bits so a large Value cannot overflow in the product. A Value of 50 on 75
    // cells fills 37, rounded down.
    const uint64_t filled = static_cast<uint64_t>(Control->Value) * static_cast<uint32_t>(width) / 100;
    // A value far beyond 100 draws nothing: 200 on 75 cells gives 150. A slight excess such as 102
    // gives 76 and is cut to the full bar further down.
    if (filled > 79) {
        return;
    }
    char percentage[16];
    const int32_t textLength = snprintf(percentage, sizeof(percentage), "%u", Control->Value);
    const int32_t offset = (static_cast<int32_t>(Control->Width) - textLength) / 2;
    char cells[ZUT_BOX_LINE_SIZE] = {};
    for (int32_t i = 0; i < width; ++i) {
        // Digits that would fall outside a very narrow bar are left out by the loop's range.
        cells[i] = i >= offset && i < offset + textLength ? percentage[i - offset] : ' ';
    }
    const uint32_t row = Control->Row + layout.RowOffset;
    const uint32_t column = Control->Column + layout.ColumnOffset;
    ZUT_COLOR_KEEPER keeper;
    const int32_t filledCells = static_cast<int32_t>(std::min<uint64_t>(filled, static_cast<uint64_t>(width)));
    // The row is printed in two parts, so the number changes colour where the filled part ends.
    // With Width 78, 75 cells and Value 52, 39 cells are filled and the digits sit at 38 and 39:
    // the 5 is highlighted and the 2 is not.
    if (filledCells > 0) {
        _ZutSetColors(Control->HighlightForeground, Control->HighlightBackground);
        ZutPrintAt(row, column, "%.*s", filledCells, cells);
    }
    if (filledCells < width) {
        _ZutSetColors(Control->NormalForeground, Control->NormalBackground);
        ZutPrintAt(row, column + static_cast<uint32_t>(filledCells), "%.*s", width - filledCells, cells + filledCells);
    }
}

// Each call advances one step, with Value as the counter. A single cell turns through backslash,
// bar, slash and dash. A wider one grows a row of dots and then goes blank: for width 5 the sixth
// step from 0 empties it.
void _ZutDrawSpinner(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    static constexpr char Steps[] = {'\\', '|', '/'};
    ++Control->Value;
    char cells[ZUT_BOX_LINE_SIZE] = {};
    const uint32_t width = std::max<uint32_t>(std::min<uint32_t>(Control->Width, 79), 1);
    if (width == 1) {
        // Wrapping at 4 also keeps Value - 1 inside the three entries of Steps.
        if (Control->Value > 3) {
            cells[0] = '-';
            Control->Value = 0;
        } else {
            cells[0] = Steps[Control->Value - 1];
        }
    } else {
        if (Control->Value > width) {
            Control->Value = 0;
        }
        memset(cells, ' ', width);
        memset(cells, '.', Control->Value);
    }
    ZUT_COLOR_KEEPER keeper;
    _ZutSetColors(Control->NormalForeground, Control->NormalBackground);
    ZutPrintAt(Control->Row, Control->Column, "%s", cells);
}

// Goes through the Draw pointer, so a drawing routine put in by the owner is the one that runs.
void _ZutSpinnerAction(ZUT_CONTROL* Control)
{
    if (Control != nullptr && Control->Draw != nullptr) {
        Control->Draw(Control);
    }
}

// ======================================================================== message boxes

namespace {

constexpr uint32_t ZUT_BUTTON_WIDTH = 10;
// Equal to the button width, so the buttons touch and a row is ten cells per button.
constexpr uint32_t ZUT_BUTTON_SPACING = 10;

struct ZUT_BUTTON {
    const char* Label;
    uint32_t Code;
};

// The buttons of each box type, left to right, and the width of their row.
struct ZUT_BUTTON_SET {
    uint32_t Type;
    uint32_t Count;
    std::array<ZUT_BUTTON, 3> Buttons;
    // Must equal Count times ZUT_BUTTON_SPACING, since the row is centred by it.
    uint32_t RowWidth;
};
constexpr ZUT_BUTTON ZutOk = {"    OK    ", ZUT_RESULT_OK};
constexpr ZUT_BUTTON ZutCancel = {"  CANCEL  ", ZUT_RESULT_CANCEL};
constexpr ZUT_BUTTON ZutYes = {"    YES   ", ZUT_RESULT_YES};
constexpr ZUT_BUTTON ZutNo = {"    NO    ", ZUT_RESULT_NO};
constexpr ZUT_BUTTON ZutAbort = {"  ABORT   ", ZUT_RESULT_ABORT};
constexpr ZUT_BUTTON ZutRetry = {"  RETRY   ", ZUT_RESULT_RETRY};
constexpr std::array<ZUT_BUTTON_SET, 8> ZutButtonSets = {{
    {ZUT_MESSAGE_OK, 1, {ZutOk}, 10},
    {ZUT_MESSAGE_OK_CANCEL, 2, {ZutOk, ZutCancel}, 20},
    {ZUT_MESSAGE_YES_NO, 2, {ZutYes, ZutNo}, 20},
    {ZUT_MESSAGE_YES_NO_CANCEL, 3, {ZutYes, ZutNo, ZutCancel}, 30},
    {ZUT_MESSAGE_ABORT_RETRY, 2, {ZutAbort, ZutRetry}, 20},
    {ZUT_MESSAGE_ABORT_RETRY_CANCEL, 3, {ZutAbort, ZutRetry, ZutCancel}, 30},
    {ZUT_MESSAGE_TEXT_INPUT, 2, {ZutOk, ZutCancel}, 20},
    {ZUT_MESSAGE_DECIMAL_INPUT, 2, {ZutOk, ZutCancel}, 20},
}};

// Fill colour of a box by its style.
struct ZUT_BOX_STYLE {
    uint32_t Style;
    uint32_t Background;
};
constexpr std::array<ZUT_BOX_STYLE, 2> ZutBoxStyles = {{{1, ZUT_RED}, {2, ZUT_BROWN}}};

const char* const ZutAllocationFailureText = "Error: Memory allocation for GUI object failed!";

// Shared by all boxes. The button actions write it while the control loop runs, and the box reads
// it right after the loop returns.
uint32_t ZutDialogResult = 0;
// ZutInputBox hands this buffer itself to its caller, so the next input box overwrites the earlier
// answer.
char ZutInputText[ZUT_CONTROL_TEXT_SIZE];

const ZUT_BUTTON_SET& _ZutButtonSet(uint32_t Type)
{
    for (const ZUT_BUTTON_SET& set : ZutButtonSets) {
        if (set.Type == Type) {
            return set;
        }
    }
    // An unknown type gets the plain OK box.
    return ZutButtonSets[0];
}

bool _ZutIsInputBox(uint32_t Type)
{
    return Type == ZUT_MESSAGE_TEXT_INPUT || Type == ZUT_MESSAGE_DECIMAL_INPUT;
}

// The error box and the debug line of a failed allocation; the box's own failure is not
// reported again. A box that could not ask answers as Esc does: a question that was never
// shown is not answered OK. The error box saves the screen into the message save area too:
// the failed box's caller still needs the picture from before that box, so it is kept
// aside and put back.
uint32_t _ZutReportAllocationFailure()
{
    // The error box needs memory too and ends up here again if it fails. The flag stops that from
    // recursing without end.
    static bool reporting = false;
    // Static, so that setting the picture aside needs no allocation at the very moment one has
    // failed.
    static ZUT_SCREEN_CELL kept[ZUT_SCREEN_CELL_COUNT];
    KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "%s\n", ZutAllocationFailureText);
    if (!reporting) {
        reporting = true;
        memcpy(kept, ZutMessageSaveArea, sizeof(kept));
        ZutShowErrorFormatted("%s", ZutAllocationFailureText);
        memcpy(ZutMessageSaveArea, kept, sizeof(kept));
        reporting = false;
    }
    // Set after the error box, because confirming that box stores its own OK result here.
    ZutDialogResult = ZUT_RESULT_CANCEL;
    return ZUT_RESULT_CANCEL;
}

// When set, it replaces KEL_ALLOCATE for the controls of a box. The block is still released with
// KEL_FREE, so it must come from a compatible source.
void* (*ZutControlBlockAllocator)(uint32_t Size) = nullptr;

// Controls of one box, freed when it ends.
struct ZUT_CONTROL_BLOCK {
    ZUT_CONTROL* Controls = nullptr;
    // The memory is not cleared, as ZutInitializeControl does that for each control. Controls
    // stays null on failure, and both users test it before touching a control.
    explicit ZUT_CONTROL_BLOCK(uint32_t Count)
    {
        const uint32_t size = Count * static_cast<uint32_t>(sizeof(ZUT_CONTROL));
        void* block = ZutControlBlockAllocator != nullptr ? ZutControlBlockAllocator(size) : KEL_ALLOCATE(size);
        Controls = static_cast<ZUT_CONTROL*>(block);
    }
    ~ZUT_CONTROL_BLOCK() { KEL_FREE(Controls); }
};

void _ZutInitializeBoxButton(ZUT_CONTROL* Button, const ZUT_BUTTON& Spec, uint32_t Row, int32_t Column,
                             const ZUT_COLOR_PAIR& Text)
{
    // Comes first because it wipes the control. The box's text colours then replace the scheme's
    // normal ones, while the highlight keeps the selection colours.
    ZutInitializeControl(Button, ZUT_CONTROL_BUTTON, 1);
    snprintf(Button->Text, sizeof(Button->Text), "%s", Spec.Label);
    Button->Value = Spec.Code;
    Button->Row = static_cast<uint8_t>(Row);
    Button->Column = static_cast<uint8_t>(std::max(Column, 0));
    Button->Width = ZUT_BUTTON_WIDTH;
    Button->NormalForeground = Text.Foreground;
    Button->NormalBackground = Text.Background;
    Button->EnterAction = _ZutButtonAction;
    Button->EscAction = _ZutCancelAction;
}

// Builds the row, shows all of it and hands control to the first button. The controls live only
// for this call, so nothing may keep a pointer to them afterwards.
uint32_t _ZutRunButtons(uint32_t Type, uint32_t Row, uint32_t Column, uint32_t InnerWidth, const ZUT_COLOR_PAIR& Text)
{
    const ZUT_BUTTON_SET& set = _ZutButtonSet(Type);
    ZUT_CONTROL_BLOCK block(set.Count);
    if (block.Controls == nullptr) {
        return _ZutReportAllocationFailure();
    }
    // Signed, because a row wider than the area gives a negative offset. With Column 22,
    // InnerWidth 30 and two buttons, the first starts at 27 and the second at 37.
    const int32_t first = static_cast<int32_t>(Column) + (static_cast<int32_t>(InnerWidth) - static_cast<int32_t>(set.RowWidth)) / 2;
    for (uint32_t i = 0; i < set.Count; ++i) {
        _ZutInitializeBoxButton(&block.Controls[i], set.Buttons[i], Row, first + static_cast<int32_t>(i * ZUT_BUTTON_SPACING), Text);
    }
    // The outer buttons keep the links to themselves, so the arrows stop at the ends and do not go
    // round.
    for (uint32_t i = 0; i + 1 < set.Count; ++i) {
        block.Controls[i].Right = &block.Controls[i + 1];
        block.Controls[i + 1].Left = &block.Controls[i];
    }
    for (uint32_t i = 0; i < set.Count; ++i) {
        block.Controls[i].Draw(&block.Controls[i]);
    }
    block.Controls[0].Run(&block.Controls[0]);
    return ZutDialogResult;
}

uint32_t _ZutRunInputBox(uint32_t Type, uint32_t Row, uint32_t Column, uint32_t InnerWidth, const ZUT_COLOR_PAIR& Text,
                         char* Buffer, uint32_t BufferLength)
{
    ZUT_CONTROL_BLOCK block(3);
    if (block.Controls == nullptr) {
        return _ZutReportAllocationFailure();
    }
    ZUT_CONTROL* field = &block.Controls[0];
    ZUT_CONTROL* ok = &block.Controls[1];
    ZUT_CONTROL* cancel = &block.Controls[2];
    ZutInitializeControl(field, Type == ZUT_MESSAGE_TEXT_INPUT ? ZUT_CONTROL_TEXT : ZUT_CONTROL_DECIMAL, 1);
    field->EditFlags = ZUT_EDIT_FROM_END;
    // The field stands out while it has no focus.
    field->NormalBackground = field->HighlightBackground;
    // One cell is kept free on each side of the field, hence the start at Column + 1.
    field->Width = static_cast<uint8_t>(InnerWidth - 2);
    field->Row = static_cast<uint8_t>(Row);
    field->Column = static_cast<uint8_t>(Column + 1);
    if (Buffer != nullptr) {
        snprintf(field->Text, sizeof(field->Text), "%.*s", static_cast<int>(std::min<uint32_t>(BufferLength, 79)), Buffer);
    }
    // The 20 is the width of the OK and CANCEL pair.
    const int32_t okColumn = static_cast<int32_t>(Column) + (static_cast<int32_t>(InnerWidth) - 20) / 2;
    _ZutInitializeBoxButton(ok, ZutOk, Row + 2, okColumn, Text);
    _ZutInitializeBoxButton(cancel, ZutCancel, Row + 2, okColumn + static_cast<int32_t>(ZUT_BUTTON_SPACING), Text);
    // Because the field has neighbours and EnterActs is zero, Enter moves to the OK button and
    // does not close the box. A second Enter confirms.
    field->Right = field->Down = ok;
    ok->Left = ok->Up = field;
    ok->Right = cancel;
    cancel->Left = ok;
    cancel->Up = field;
    // Besides making Esc work, an installed action lets function keys end the loop in the field.
    // They run the empty key handler, so the preset cancel result stands.
    field->EscAction = _ZutCancelAction;
    for (ZUT_CONTROL* control : {field, ok, cancel}) {
        control->Draw(control);
    }
    field->Run(field);
    // The caller's buffer changes only on OK; a cancelled box leaves the initial text in it.
    if (ZutDialogResult == ZUT_RESULT_OK && Buffer != nullptr && BufferLength > 0) {
        snprintf(Buffer, BufferLength, "%s", field->Text);
    }
    return ZutDialogResult;
}

uint32_t _ZutStyleBackground(uint32_t Style)
{
    for (const ZUT_BOX_STYLE& row : ZutBoxStyles) {
        if (row.Style == Style) {
            return row.Background;
        }
    }
    return ZutCurrentScheme->Window.Background;
}

}  // namespace

// Lays out the box, prints the message and runs the buttons or the input field. Saving and
// restoring the screen is left to ZutShowMessage and ZutInputBox. It returns the chosen button's
// code, or cancel when the box ended any other way.
uint32_t ZutMessageBox(const char* Message, uint32_t Type, uint32_t Style, uint8_t WideInput, char* Buffer,
                       uint32_t BufferLength)
{
    const uint32_t maxLines = _ZutMessageLineLimit();
    ZUT_TEXT_LINES lines;
    if (!lines.Allocate(maxLines, ZUT_MESSAGE_LINE_SIZE)) {
        return _ZutReportAllocationFailure();
    }
    uint32_t count = 0;
    uint32_t width = 0;
    ZutWrapText(Message, lines.Lines.data(), &count, &width, maxLines, ZUT_MESSAGE_WIDTH);
    if (Type == ZUT_MESSAGE_YES_NO_CANCEL) {
        width = std::max<uint32_t>(width, 30);
    } else if (width <= 9) {
        width = Type == ZUT_MESSAGE_OK ? 10 : 20;
    } else if (width < 20) {
        width = 20;
    }
    if (WideInput != 0) {
        width = ZUT_MESSAGE_WIDTH;
    }

    const ZUT_COLOR_SCHEME* scheme = ZutCurrentScheme;
    const int32_t rows = ZutGetScreenRows();
    // The input layout needs two more rows, since its buttons stand two rows below the field.
    const int32_t extra = WideInput != 0 ? 0 : -2;
    const uint32_t left = static_cast<uint32_t>(std::max<int32_t>((80 - static_cast<int32_t>(width)) / 2 - 3, 0));
    const uint32_t top = static_cast<uint32_t>(std::max<int32_t>((rows - static_cast<int32_t>(count) - 7) / 2, 0));
    ZUT_COLOR_PAIR text = scheme->Window;
    uint32_t right = left + width + 4;
    // For top 7 and 3 lines without an inner frame, a plain box ends at row 15 with its buttons in
    // row 13. The wide input box ends at 17, with the field in 13 and the buttons in 15.
    int32_t bottom = static_cast<int32_t>(top + count) + extra + 7;
    if (scheme->InnerFrame != 0) {
        text = scheme->Inner;
        right = left + width + 6;
        bottom = static_cast<int32_t>(top + count) + extra + 9;
    }
    ZUT_SCREEN_BOX box{};
    box.Top = static_cast<uint8_t>(top);
    box.Left = static_cast<uint8_t>(left);
    box.Bottom = static_cast<uint8_t>(bottom);
    box.Right = static_cast<uint8_t>(right);
    box.Fill = 1;
    box.FillBackground = _ZutStyleBackground(Style);
    box.Shadow = scheme->Shadow;
    // The frame is drawn whatever the scheme's Frame flag says, unlike in ZutShowMessageWindow.
    box.FrameColors = &scheme->FrameColors;
    // The text area gets its own background, so the colour chosen by Style shows as a rim around
    // it.
    box.InnerColors = &text;
    ZUT_COLOR_KEEPER keeper;
    ZutDrawScreenBox(&box);
    _ZutSetColors(text.Foreground, text.Background);
    for (uint32_t j = 0; j < count; ++j) {
        ZutPrintAt(top + 2 + j, left + 2, "%s", lines.Lines[j]);
    }

    // A box that no button ends (a function key in a field) is cancelled, never given the
    // answer of an earlier box.
    ZutDialogResult = ZUT_RESULT_CANCEL;
    // Leaves one empty row below the last text line, which stands in row top + count + 1.
    const uint32_t buttonRow = top + count + 3;
    const uint32_t innerWidth = right - left - 4;
    if (_ZutIsInputBox(Type)) {
        return _ZutRunInputBox(Type, buttonRow, left + 2, innerWidth, text, Buffer, BufferLength);
    }
    return _ZutRunButtons(Type, buttonRow, left + 2, innerWidth, text);
}

uint32_t ZutShowMessage(const char* Message, uint32_t Type, uint32_t Style)
{
    // Tested before the screen is saved, so a null message leaves the save area and the screen
    // alone.
    if (Message == nullptr) {
        return 6;
    }
    ZutSaveScreen(ZutMessageSaveArea);
    const uint32_t foreground = ZutGetForegroundColor();
    const uint32_t background = ZutGetBackgroundColor();
    uint8_t row = 0;
    uint8_t column = 0;
    // Read before the box moves the cursor; with the colours and the saved cells, it lets the
    // caller go on printing as if no box had appeared.
    ZutGetCursorPosition(&row, &column);
    const uint32_t result = ZutMessageBox(Message, Type, Style, 0, nullptr, 0);
    ZutRestoreScreen(ZutMessageSaveArea);
    _ZutSetColors(foreground, background);
    _ZutPutCursorBack(row, column);
    return result;
}

uint32_t ZutShowMessageFormatted(const char* Format, ...)
{
    char text[1500];
    va_list arguments;
    va_start(arguments, Format);
    // A null format becomes an empty text, which still shows a box with its button. Longer output
    // is cut at 1499 characters.
    vsnprintf(text, sizeof(text), Format != nullptr ? Format : "", arguments);
    va_end(arguments);
    return ZutShowMessage(text, ZUT_MESSAGE_OK, 0);
}

uint32_t ZutShowErrorFormatted(const char* Format, ...)
{
    char text[1500];
    va_list arguments;
    va_start(arguments, Format);
    vsnprintf(text, sizeof(text), Format != nullptr ? Format : "", arguments);
    va_end(arguments);
    // Style 1 selects the red background in ZutBoxStyles.
    return ZutShowMessage(text, ZUT_MESSAGE_OK, 1);
}

// Returns a static buffer that the caller must not free and must copy to keep. An empty string
// comes back both for a cancelled box and for an empty text confirmed with OK, so the two look
// alike.
char* ZutInputBox(const char* Message, const char* InitialText, uint8_t TextMode, uint32_t Style)
{
    ZutSaveScreen(ZutMessageSaveArea);
    const uint32_t foreground = ZutGetForegroundColor();
    const uint32_t background = ZutGetBackgroundColor();
    memset(ZutInputText, 0, sizeof(ZutInputText));
    if (InitialText != nullptr) {
        snprintf(ZutInputText, sizeof(ZutInputText), "%.79s", InitialText);
    }
    const uint32_t result = ZutMessageBox(Message, TextMode != 0 ? ZUT_MESSAGE_TEXT_INPUT : ZUT_MESSAGE_DECIMAL_INPUT,
                                          Style, 1, ZutInputText, sizeof(ZutInputText));
    if (result == ZUT_RESULT_CANCEL) {
        // After a cancel the buffer still holds the initial text, which would pass for an answer.
        ZutInputText[0] = '\0';
    }
    ZutRestoreScreen(ZutMessageSaveArea);
    _ZutSetColors(foreground, background);
    return ZutInputText;
}

// Null goes back to KEL_ALLOCATE.
void _ZutSetControlBlockAllocator(void* (*Allocate)(uint32_t Size))
{
    ZutControlBlockAllocator = Allocate;
}

// Stores the button's code, put into Value when the box was built, as the result of the dialog.
void _ZutButtonAction(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    ZutDialogResult = Control->Value;
    Control->Leave(Control);
}

// Serves as the Esc action of both the buttons and the input field, so Leave is called through the
// pointer to suit either kind.
void _ZutCancelAction(ZUT_CONTROL* Control)
{
    if (Control == nullptr) {
        return;
    }
    ZutDialogResult = ZUT_RESULT_CANCEL;
    Control->Leave(Control);
}
