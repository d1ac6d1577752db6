// The application library's control module: selection screens and their key loop, the
// menu bar, menus from tables, and the file-open dialog over the directory lists.
#include "zut/src/zutcontl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "zut/src/zuthelper_i.h"

namespace {

constexpr char ZutInvalidParameterFormat[] = "%s - ERROR: Invalid parameter\n";

// A list only one item longer than its page does not scroll: all its rows are shown. With PageSize
// 16, 17 items give 17 rows, while 18 items give 16 rows and scroll marks.
bool _ZutIsScrolling(const ZUT_SELECTION_SCREEN* Screen)
{
    return Screen->PageSize != 0 && Screen->PageSize + 1u < Screen->Count;
}

// Rows of items in the window.
uint32_t _ZutItemRows(const ZUT_SELECTION_SCREEN* Screen)
{
    return _ZutIsScrolling(Screen) ? Screen->PageSize : Screen->Count;
}

// A control linked to itself marks the end of a chain just as a null link does, so a walk along Up
// or Down must stop on both.
bool _ZutHasLink(const ZUT_CONTROL* Control, const ZUT_CONTROL* Link)
{
    return Link != nullptr && Link != Control;
}

// The caller's colours and cursor, put back when the scope ends.
struct ZUT_COLORS_AND_CURSOR {
    uint8_t Row = 0;
    uint8_t Column = 0;
    ZUT_COLORS_AND_CURSOR() { ZutGetCursorPosition(&Row, &Column); }
    ~ZUT_COLORS_AND_CURSOR() { _ZutPutCursorBack(Row, Column); }
    ZUT_COLOR_KEEPER Colors;  // destroyed first: colours, then the cursor
};

// Links join controls, but descriptions hang on items, so a move along a link needs this way back.
// Gives null for a control that belongs to no item of the screen.
ZUT_SELECTION_ITEM* _ZutItemOfControl(const ZUT_SELECTION_SCREEN* Screen, const ZUT_CONTROL* Control)
{
    for (ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr; item = item->Next) {
        if (item->Control == Control) {
            return item;
        }
    }
    return nullptr;
}

// The item owns its description and its control, and their pointers live in it, so it is released
// last. Taking the item out of the list is left to the caller.
void _ZutFreeItem(ZUT_SELECTION_ITEM* Item)
{
    KEL_FREE(Item->Description);
    KEL_FREE(Item->Control);
    KEL_FREE(Item);
}

// The items in list order, for walks that go backwards.
std::vector<ZUT_SELECTION_ITEM*> _ZutItemArray(const ZUT_SELECTION_SCREEN* Screen)
{
    std::vector<ZUT_SELECTION_ITEM*> items;
    for (ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr; item = item->Next) {
        items.push_back(item);
    }
    return items;
}

// The widest item text or the title plus 2, whichever is larger. With a longest item of 12
// characters and a title of 16 the width is 18; an empty title adds nothing.
uint32_t _ZutSelectionWidth(const ZUT_SELECTION_SCREEN* Screen)
{
    uint32_t width = 0;
    for (const ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr; item = item->Next) {
        width = std::max<uint32_t>(width, static_cast<uint32_t>(strlen(item->Control->Text)));
    }
    const uint32_t titleLength = static_cast<uint32_t>(strlen(Screen->Title));
    if (titleLength != 0) {
        width = std::max(width, titleLength + 2);
    }
    return width;
}

// Works out the rectangle that the items are placed in and draws the frame when there is one.
// Right and Bottom are inclusive. The box borrows the colour pairs and the title from Screen, so
// it must not be used after they are gone. A redraw gets the same rectangle as long as the
// screen's settings and item count are unchanged.
KEL_STATUS _ZutDrawSelectionScreenBox(ZUT_SELECTION_SCREEN* Screen, ZUT_SCREEN_BOX* Box)
{
    if (Screen == nullptr || Box == nullptr) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, ZutInvalidParameterFormat, "_ZutDrawSelectionScreenBox");
        return KEL_INVALID_PARAMETER;
    }
    const int32_t rows = ZutGetScreenRows();
    const bool scrolling = _ZutIsScrolling(Screen);
    int32_t width = static_cast<int32_t>(_ZutSelectionWidth(Screen));
    int32_t shown = static_cast<int32_t>(_ZutItemRows(Screen));
    *Box = {};
    Box->Fill = 1;
    Box->FillBackground = Screen->ItemBackground;
    Box->FrameColors = Screen->FrameColors;

    // Full screen: the frame goes round the whole terminal, drawn from a copy, while Box keeps the
    // smaller area round the items. With 25 rows, 10 items of width 20 and Centered set, Box
    // covers columns 30 to 51 and rows 7 to 18, so the first item lands on row 8, column 31.
    if (Screen->FullScreen != 0) {
        width = std::min(width, 79);
        if (Screen->Frame != 0) {
            ZutClearTerminal();
            ZUT_SCREEN_BOX whole = *Box;
            whole.Bottom = static_cast<uint8_t>(rows - 1);
            whole.Right = ZUT_SCREEN_COLUMNS - 1;
            ZutDrawScreenBox(&whole);
        }
        const int32_t left = Screen->Centered != 0 ? (80 - width) / 2 : Screen->Left;
        const int32_t top = Screen->Centered != 0 ? std::max((rows - shown) / 2, 0) : Screen->Top;
        if (Screen->Frame == 0) {
            ZutClearTerminal();
        }
        Box->Left = static_cast<uint8_t>(left);
        // Starting one row higher makes room for the upper scroll mark and leaves the items on the
        // rows they would have had without scrolling.
        Box->Top = static_cast<uint8_t>(scrolling ? std::max(top - 1, 0) : top);
        Box->Right = static_cast<uint8_t>(std::min(left + width + 1, 79));
        Box->Bottom = static_cast<uint8_t>(std::min(Box->Top + shown + (scrolling ? 3 : 1), rows - 1));
        return KEL_SUCCESS;
    }

    // From here width and shown grow into the distance from the first to the last column and row.
    // With a plain frame, no shadow, 25 rows and 10 items of width 20, they become 21 and 11;
    // centred, Box is columns 29 to 50 and rows 7 to 18, which leaves 20 by 10 cells inside.
    width = std::max(width, static_cast<int32_t>(Screen->MinimumWidth));
    if (Screen->Frame != 0) {
        width = std::min(width + (Screen->InnerFrame != 0 ? 4 : 2), 79);
        shown = std::min(shown + (Screen->InnerFrame != 0 ? 4 : 2), rows);
    }
    // Right and Bottom are inclusive, so a box of 22 columns spans a distance of 21. With a shadow
    // the subtraction is left out, and the box is one column and one row larger.
    if (Screen->Shadow == 0) {
        width -= 1;
        shown -= 1;
    }
    // Two rows hold the scroll marks. Without a frame the two edge rows were not added above, so
    // they are added here as well: a page of 16 without shadow gives 19 either way, which keeps
    // the marks clear of the items.
    if (scrolling) {
        shown += Screen->Frame != 0 ? 2 : 4;
    }
    int32_t left = Screen->Left;
    int32_t top = Screen->Top;
    if (Screen->Centered != 0) {
        left = (80 - width) / 2;
        // BottomMargin rows are kept free for the description box. With 25 rows, a margin of 3 and
        // shown at 11, the top is 5 instead of 7. When the list does not fit above the margin, it
        // is centred over the full height.
        const int32_t withMargin = rows - Screen->BottomMargin - shown;
        top = Screen->BottomMargin != 0 && withMargin >= 0 ? withMargin / 2 : (rows - shown) / 2;
    }
    if (scrolling) {
        top -= 1;
    }
    Box->Left = static_cast<uint8_t>(std::max(left, 0));
    Box->Top = static_cast<uint8_t>(std::max(top, 0));
    Box->Right = static_cast<uint8_t>(std::min(Box->Left + width, 79));
    Box->Bottom = static_cast<uint8_t>(std::min(Box->Top + shown, rows - 1));
    Box->InnerColors = Screen->InnerFrame != 0 ? Screen->InnerColors : nullptr;
    Box->Shadow = Screen->Shadow;
    // Points into Screen's own title buffer. An empty title is passed as null, so that the box is
    // drawn as untitled.
    Box->Title = Screen->Title[0] != '\0' ? Screen->Title : nullptr;
    if (Screen->Frame != 0) {
        ZutDrawScreenBox(Box);
    }
    return KEL_SUCCESS;
}

// First half of a scroll: it clears the marks of the old window, after which _ZutSelectionScroll
// marks the rows of the new one. Nothing is drawn here.
KEL_STATUS _ZutSelectionAllControlsInvisible(ZUT_SELECTION_SCREEN* Screen)
{
    if (Screen == nullptr) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, ZutInvalidParameterFormat, "_ZutSelectionAllControlsInvisible");
        return KEL_INVALID_PARAMETER;
    }
    for (ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr; item = item->Next) {
        item->Control->Visible = 0;
    }
    return KEL_SUCCESS;
}

// An item in its normal colours, its hot-key character emphasised when asked; or in its
// highlight colours without emphasis.
void _ZutPaintItem(const ZUT_CONTROL* Control, uint8_t HotKeys, bool Highlight)
{
    ZutSetCursorVisible(0);
    const uint32_t textLength = static_cast<uint32_t>(strlen(Control->Text));
    // The text ends at column 78 at the latest. A control in column 70 gets 9 characters, and one
    // in column 79 gets none, so it prints nothing.
    const uint32_t room = Control->Column < 79 ? 79u - Control->Column : 0;
    const uint32_t width = std::min(std::max<uint32_t>(Control->Width, textLength), room);
    char padded[ZUT_CONTROL_TEXT_SIZE + 1];
    snprintf(padded, sizeof(padded), "%.*s", static_cast<int>(width), Control->Text);
    ZutPadString(padded, width, ' ');
    const uint32_t foreground = Highlight ? Control->HighlightForeground : Control->NormalForeground;
    const uint32_t background = Highlight ? Control->HighlightBackground : Control->NormalBackground;

    ZUT_COLOR_KEEPER keeper;
    // A value equal to width means no emphasis: the first print then writes the whole text and the
    // second part is skipped. The same happens when the hot key does not occur in the text.
    size_t hot = width;
    if (!Highlight && HotKeys != 0 && Control->HotKey != 0) {
        // The first match wins, whatever its case. For "Save As" with hot key 'a', hot is 1: "S"
        // is printed in the item's colours, "a" in the hot-key colours and "ve As" in the item's
        // colours again.
        for (size_t i = 0; i < width; ++i) {
            if (ZutToLower(static_cast<unsigned char>(padded[i])) == ZutToLower(Control->HotKey)) {
                hot = i;
                break;
            }
        }
    }
    _ZutSetColors(foreground, background);
    ZutPrintAt(Control->Row, Control->Column, "%.*s", static_cast<int>(hot), padded);
    if (hot < width) {
        _ZutSetColors(ZutGetSchemeHotKeyForeground(), ZutGetSchemeHotKeyBackground());
        ZutPrint("%c", padded[hot]);
        _ZutSetColors(foreground, background);
        ZutPrint("%s", padded + hot + 1);
    }
}

void _ZutDrawItem(ZUT_CONTROL* Control, uint8_t HotKeys)
{
    _ZutPaintItem(Control, HotKeys, false);
}

void _ZutHighlightItem(ZUT_CONTROL* Control)
{
    _ZutPaintItem(Control, 0, true);
}

// An item without a description leaves the row as it is, so the previous text must have been
// erased first. The keeper returns the cursor and colours to where the caller had them.
void _ZutShowItemDescription(const ZUT_SELECTION_SCREEN* Screen, const ZUT_SELECTION_ITEM* Item)
{
    if (Item->Description == nullptr) {
        return;
    }
    ZUT_COLORS_AND_CURSOR keeper;
    _ZutSetColors(Screen->DescriptionForeground, Screen->DescriptionBackground);
    ZutPrintAt(Screen->DescriptionRow, Screen->DescriptionColumn, "%s", Item->Description);
}

// Needs the item whose text is on the row now, because the number of blanks comes from that text.
// It has to run before the selection moves to another item, or the end of a longer description
// would stay behind.
void _ZutEraseItemDescription(const ZUT_SELECTION_SCREEN* Screen, const ZUT_SELECTION_ITEM* Item)
{
    if (Item->Description == nullptr) {
        return;
    }
    ZUT_COLORS_AND_CURSOR keeper;
    // Zero-filled, and at most ZUT_SELECTION_TEXT_SIZE - 1 blanks are set, so the string keeps its
    // terminator.
    char blanks[ZUT_SELECTION_TEXT_SIZE] = {};
    memset(blanks, ' ', strnlen(Item->Description, ZUT_SELECTION_TEXT_SIZE - 1));
    _ZutSetColors(Screen->ItemForeground, Screen->ItemBackground);
    ZutPrintAt(Screen->DescriptionRow, Screen->DescriptionColumn, "%s", blanks);
}

// Each mark is three characters wide, so an arrow and "---" replace each other completely. For a
// box from column 10 to 51 the marks start at column 29. "---" tells that the list ends on that
// side.
void _ZutDrawScrollMarks(const ZUT_SELECTION_SCREEN* Screen, bool AtTop, bool AtBottom)
{
    const ZUT_SCREEN_BOX* Box = &Screen->Box;
    ZUT_COLOR_KEEPER keeper;
    _ZutSetColors(ZutGetSchemeForeground(), ZutGetSchemeBackground());
    const uint32_t column = Box->Left + (Box->Right - Box->Left) / 2u - 1u;
    // With OwnerHeader set, the row under the top edge is left untouched and only the lower mark
    // is drawn.
    if (Screen->OwnerHeader == 0) {
        ZutPrintAt(Box->Top + 1u, column, "%s", AtTop ? "---" : " /\\");
    }
    ZutPrintAt(Box->Bottom - 1u, column, "%s", AtBottom ? "---" : " \\/");
}

// A list without a frame has no window fill to wipe its rows: before the items are drawn
// again, their rows are blanked over the list's width, so that a shorter item never keeps
// a longer one's tail.
void _ZutBlankItemRows(const ZUT_SELECTION_SCREEN* Screen)
{
    if (Screen->Frame != 0 || Screen->Items == nullptr) {
        return;
    }
    // The first item's Row is the first row of the window even while that item is scrolled out,
    // because hidden items keep the Row they last had.
    const ZUT_CONTROL* first = Screen->Items->Control;
    const uint32_t room = first->Column < 79 ? 79u - first->Column : 0;
    const uint32_t width = std::min(_ZutSelectionWidth(Screen), room);
    char blanks[ZUT_SCREEN_COLUMNS + 1] = {};
    memset(blanks, ' ', width);
    ZUT_COLOR_KEEPER keeper;
    _ZutSetColors(Screen->ItemForeground, Screen->ItemBackground);
    for (uint32_t row = 0; row < _ZutItemRows(Screen); ++row) {
        ZutPrintAt(first->Row + row, first->Column, "%s", blanks);
    }
}

// Redraws the whole window after a scroll. The box comes first, since its fill wipes the old rows,
// then the items that are marked visible. Every item is painted in its normal colours, so the
// caller has to highlight the current one again afterwards.
KEL_STATUS _ZutSelectionScreenDrawControls(ZUT_SELECTION_SCREEN* Screen)
{
    if (Screen == nullptr) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, ZutInvalidParameterFormat, "_ZutSelectionScreenDrawControls");
        return KEL_INVALID_PARAMETER;
    }
    _ZutDrawSelectionScreenBox(Screen, &Screen->Box);
    _ZutBlankItemRows(Screen);
    uint32_t drawn = 0;
    bool firstVisible = false;
    bool lastVisible = false;
    // The visible items stand next to each other in the list, so the walk can stop once a full
    // window has been drawn. Seeing the first or the last item of the list on the way decides
    // which scroll mark becomes "---".
    for (ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr && drawn < _ZutItemRows(Screen); item = item->Next) {
        if (item->Control->Visible == 0) {
            continue;
        }
        firstVisible = firstVisible || item == Screen->Items;
        lastVisible = lastVisible || item->Next == nullptr;
        _ZutDrawItem(item->Control, Screen->ItemHotKeys);
        ++drawn;
    }
    if (_ZutIsScrolling(Screen)) {
        _ZutDrawScrollMarks(Screen, firstVisible, lastVisible);
    }
    return KEL_SUCCESS;
}

// Moves the window so that Target is shown: on its first row, or on its last row with the
// items before it above. 1 when the window moved.
int _ZutSelectionScroll(ZUT_SELECTION_SCREEN* Screen, ZUT_SELECTION_ITEM* Target, bool TargetOnTop)
{
    if (Screen == nullptr || Target == nullptr) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, ZutInvalidParameterFormat, "_ZutSelectionScroll");
        return 0;
    }
    // A list of PageSize + 1 items passes the first two tests although it does not scroll; there
    // the last test ends the call, since showing the screen marked each of its items visible.
    if (Screen->PageSize == 0 || Screen->PageSize >= Screen->Count || Target->Control->Visible != 0) {
        return 0;
    }
    _ZutSelectionAllControlsInvisible(Screen);
    const std::vector<ZUT_SELECTION_ITEM*> items = _ZutItemArray(Screen);
    // Read from the first item, whose Row is the anchor of the window. Placing Target on the last
    // row therefore counts on at least PageSize - 1 items before it, which holds for a target
    // below the window; the first item then keeps its place in row one or stays hidden.
    const uint32_t firstRow = Screen->Items->Control->Row;
    const auto target = static_cast<size_t>(std::find(items.begin(), items.end(), Target) - items.begin());
    // With PageSize 16 and a first row of 4, Target 20 on top shows items 20 to 35 on rows 4 to
    // 19. The loop ends early at the end of the list.
    if (TargetOnTop) {
        for (size_t i = target, slot = 0; i < items.size() && slot < Screen->PageSize; ++i, ++slot) {
            items[i]->Control->Row = static_cast<uint8_t>(firstRow + slot);
            items[i]->Control->Visible = 1;
        }
    } else {
        // Fills the window from its last row upwards: with the same numbers, Target 20 at the
        // bottom gives items 20 down to 5 on rows 19 up to 4. Testing before the decrement lets
        // the unsigned index reach item 0 without wrapping.
        for (size_t i = target + 1, slot = Screen->PageSize; i-- > 0 && slot > 0;) {
            --slot;
            items[i]->Control->Row = static_cast<uint8_t>(firstRow + slot);
            items[i]->Control->Visible = 1;
        }
    }
    return 1;
}

// 1 when a screen hot key took the key.
bool _ZutDispatchSelectionHotKey(ZUT_SELECTION_SCREEN* Screen, const ZUT_KEY& Key, int32_t Index)
{
    // Hot keys are tried in the order they were added and the first match ends the search. Plain
    // has to match too, so a function key is not mistaken for a character with the same code. A
    // hot key with a null callback still uses up the key.
    for (uint32_t i = 0; i < Screen->HotKeyCount; ++i) {
        const ZUT_SELECTION_HOT_KEY& hotKey = Screen->HotKeys[i];
        if (hotKey.Plain == Key.Plain && ZutToLower(hotKey.Code) == ZutToLower(Key.Code)) {
            if (hotKey.Callback != nullptr) {
                hotKey.Callback(hotKey.Data, Index);
            }
            return true;
        }
    }
    return false;
}

// The key loop shared by the vertical screen and the menu bar, which must have placed, linked and
// drawn the controls before. Gives the Value of the chosen control, which both set to the item's
// index, or ZUT_SELECTION_ESC or ZUT_SELECTION_REFRESH. An empty screen ends at once with
// ZUT_SELECTION_ESC.
int32_t _ZutRunSelection(ZUT_SELECTION_SCREEN* Screen)
{
    if (Screen->Selected >= Screen->Count) {
        Screen->Selected = 0;
    }
    ZUT_SELECTION_ITEM* item = ZutGetSelectionItem(Screen, Screen->Selected);
    if (item == nullptr) {
        KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Error: Current selection item is invalid!");
        return ZUT_SELECTION_ESC;
    }
    // A selected item outside the first page is brought onto the window's last row.
    if (item->Control->Visible == 0 && _ZutSelectionScroll(Screen, item, false) != 0) {
        _ZutSelectionScreenDrawControls(Screen);
    }
    ZutSetCursorVisible(0);
    _ZutShowItemDescription(Screen, item);
    _ZutHighlightItem(item->Control);

    // Moves the highlight. The old description and the old highlight are removed while item still
    // names the old entry. The scroll comes next, since its redraw paints every visible item in
    // normal colours, and the new highlight comes last. A link to a control outside this screen
    // changes nothing.
    auto moveTo = [&](ZUT_CONTROL* Target, bool Scroll, bool TargetOnTop) {
        ZUT_SELECTION_ITEM* next = _ZutItemOfControl(Screen, Target);
        if (next == nullptr) {
            return;
        }
        _ZutEraseItemDescription(Screen, item);
        _ZutDrawItem(item->Control, Screen->ItemHotKeys);
        item = next;
        if (Scroll && _ZutSelectionScroll(Screen, item, TargetOnTop) != 0) {
            _ZutSelectionScreenDrawControls(Screen);
        }
        _ZutShowItemDescription(Screen, item);
        _ZutHighlightItem(item->Control);
    };

    for (;;) {
        ZUT_KEY key{};
        // A failed read is simply tried again, so the loop ends through one of the returns below
        // and not on a read error.
        if (ZutReadKey(&key) != KEL_SUCCESS) {
            continue;
        }
        ZUT_CONTROL* control = item->Control;
        if (control == nullptr) {
            KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Error: Current 'Control' is invalid!");
            return ZUT_SELECTION_ESC;
        }
        // Enter is tested before the screen's hot keys, so a hot key registered for it is not
        // called.
        if (key.Plain != 0 && key.Code == ZUT_KEY_ENTER) {
            _ZutEraseItemDescription(Screen, item);
            return static_cast<int32_t>(control->Value);
        }
        // Plain keys go straight on to the hot keys. A movement key goes there only when it was
        // not handled here, which lets a caller bind an arrow key for which the control has no
        // link.
        bool toHotKeys = true;
        if (key.Plain == 0) {
            ZUT_CONTROL* link = nullptr;
            bool handled = true;
            switch (key.Code) {
            case ZUT_KEY_UP:
            case ZUT_KEY_DOWN:
                link = key.Code == ZUT_KEY_UP ? control->Up : control->Down;
                // A null link hands the key to the hot keys; a link to the control itself is the
                // end of the list, where the key is used up without any movement.
                if (link == nullptr) {
                    handled = false;
                } else if (link != control) {
                    moveTo(link, true, key.Code == ZUT_KEY_UP);
                }
                break;
            case ZUT_KEY_PAGE_UP:
            case ZUT_KEY_PAGE_DOWN: {
                const bool up = key.Code == ZUT_KEY_PAGE_UP;
                // One step less than the page, so that a row of the old page stays in view. With
                // PageSize 16, Page Down goes from item 0 to 15, which is still visible, and then
                // to 30, which scrolls the window to items 15 to 30. Without paging the steps
                // reach the end of the list.
                const uint32_t steps = Screen->PageSize != 0 ? Screen->PageSize - 1u : Screen->Count - 1u;
                ZUT_CONTROL* target = control;
                for (uint32_t i = 0; i < steps; ++i) {
                    ZUT_CONTROL* step = up ? target->Up : target->Down;
                    // Near an end of the list the walk stops early, and the key then goes to the
                    // first or last item instead of being refused.
                    if (!_ZutHasLink(target, step)) {
                        break;
                    }
                    target = step;
                }
                if (target != control) {
                    moveTo(target, true, up);
                }
                break;
            }
            case ZUT_KEY_LEFT:
            case ZUT_KEY_RIGHT:
                link = key.Code == ZUT_KEY_LEFT ? control->Left : control->Right;
                if (link == nullptr) {
                    handled = key.Code == ZUT_KEY_RIGHT;  // a missing right neighbour is ignored
                } else if (link != control) {
                    moveTo(link, false, false);
                }
                break;
            default:
                handled = false;
                break;
            }
            toHotKeys = !handled;
        }
        if (!toHotKeys) {
            continue;
        }
        // Asked before Esc, refresh and the items' own letters, so a screen hot key can take over
        // any of them. The callback receives the Value of the highlighted control, not a key.
        if (_ZutDispatchSelectionHotKey(Screen, key, static_cast<int32_t>(control->Value))) {
            // A callback can end the screen by setting ManualEntry, as _ZutManualEntryKey does.
            // The result is then the same as for Esc, so the caller has to look at the flag to
            // tell the two apart. Without the flag the loop goes on with the same item.
            if (Screen->ManualEntry != 0) {
                _ZutEraseItemDescription(Screen, item);
                return ZUT_SELECTION_ESC;
            }
            continue;
        }
        if (key.Plain == 0 && key.Code == ZUT_KEY_ESC) {
            _ZutEraseItemDescription(Screen, item);
            return ZUT_SELECTION_ESC;
        }
        if (key.Code == ZUT_KEY_INSERT) {  // Insert, or the letter R
            _ZutEraseItemDescription(Screen, item);
            return ZUT_SELECTION_REFRESH;
        }
        // Item letters come last, so a key already taken above does not reach them. A match
        // returns that item at once, without moving the highlight to it, and also works for items
        // scrolled out of the window. When two items share a letter, the earlier one is chosen.
        if (Screen->ItemHotKeys != 0 && key.Plain != 0) {
            for (ZUT_SELECTION_ITEM* other = Screen->Items; other != nullptr; other = other->Next) {
                if (other->HotKey != 0 && ZutToLower(other->HotKey) == ZutToLower(key.Code)) {
                    _ZutEraseItemDescription(Screen, item);
                    return static_cast<int32_t>(other->Control->Value);
                }
            }
        }
    }
}

// Draws the box first, because the positions of the items are derived from it, then places,
// colours, numbers and links the controls and starts the key loop. It does no checks of its own:
// callers pass an initialised screen.
int32_t _ZutShowVerticalSelection(ZUT_SELECTION_SCREEN* Screen)
{
    _ZutDrawSelectionScreenBox(Screen, &Screen->Box);
    const bool inner = Screen->InnerFrame != 0;
    const uint32_t column = Screen->Box.Left + (inner ? 2u : 1u);
    // One row for the frame, another for an inner frame and another for the upper scroll mark.
    // With Box.Top at 2, no inner frame and scrolling on, the first item is on row 4.
    const uint32_t firstRow = Screen->Box.Top + (inner ? 2u : 1u) + (_ZutIsScrolling(Screen) ? 1u : 0u);
    const uint32_t shown = _ZutItemRows(Screen);
    // The inner colours apply only where the inner frame is really drawn, which is in a framed
    // window that is not full screen.
    const bool innerColors = Screen->Frame != 0 && inner && Screen->FullScreen == 0;
    ZUT_CONTROL* previous = nullptr;
    uint32_t index = 0;
    for (ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr; item = item->Next, ++index) {
        ZUT_CONTROL* control = item->Control;
        // Column 0 and Row 0 mean not placed yet; a position that is already set is kept, also
        // when the same screen is shown again. Items past the first page keep Row 0 until a scroll
        // gives them a row.
        if (control->Column == 0) {
            control->Column = static_cast<uint8_t>(column);
        }
        if (control->Row == 0 && index < shown) {
            control->Row = static_cast<uint8_t>(firstRow + index);
        }
        if (innerColors) {
            control->NormalForeground = Screen->InnerColors->Foreground;
            control->NormalBackground = Screen->InnerColors->Background;
        } else {
            control->NormalForeground = Screen->ItemForeground;
            control->NormalBackground = Screen->ItemBackground;
        }
        // Numbered afresh at each showing, so the results are list positions even if items were
        // removed after they were added.
        control->Value = index;
        if (previous != nullptr) {
            // A link that still points at its own control counts as unset and is joined to the
            // neighbour. Links that were set to something else before the screen is shown are
            // kept.
            if (control->Up == control) {
                control->Up = previous;
            }
            if (previous->Down == previous) {
                previous->Down = control;
            }
        }
        control->EnterAction = _ZutButtonAction;
        control->Visible = index < shown ? 1 : 0;
        if (control->Visible != 0) {
            _ZutDrawItem(control, Screen->ItemHotKeys);
        }
        previous = control;
    }
    if (_ZutIsScrolling(Screen)) {
        // The window starts at the top, and scrolling means that more items follow below, so the
        // marks are known without looking at the items. _ZutRunSelection redraws them if the
        // selected item is further down.
        _ZutDrawScrollMarks(Screen, true, false);
    }
    return _ZutRunSelection(Screen);
}

// Lays the items out in one row and joins them by Left and Right, then runs the same key loop as a
// vertical screen. Row, Column and both links are overwritten here, unlike in the vertical layout.
// Items past ZUT_MENU_BAR_LIMIT are neither placed nor linked.
int32_t _ZutShowHorizontalSelection(ZUT_SELECTION_SCREEN* Screen)
{
    const ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    // With a screen frame, row 0 belongs to the frame and the bar moves to row 1.
    const uint32_t row = scheme->ScreenFrame != 0 ? 1 : 0;
    {
        ZUT_COLOR_KEEPER keeper;
        char blanks[ZUT_SCREEN_COLUMNS + 1] = {};
        if (scheme->ScreenFrame != 0) {
            if (scheme->InnerFrame != 0) {
                // 78 blanks from column 1 fill the space between the two side borders and leave
                // the borders standing.
                memset(blanks, ' ', 78);
                ZutSetBackgroundColor(scheme->Inner.Background);
                ZutPrintAt(row, 1, "%s", blanks);
            }
        } else {
            memset(blanks, ' ', ZUT_SCREEN_COLUMNS);
            _ZutSetColors(Screen->ItemForeground, Screen->ItemBackground);
            ZutPrintAt(row, 0, "%s", blanks);
        }
    }
    uint32_t column = 1;
    ZUT_CONTROL* previous = nullptr;
    uint32_t index = 0;
    for (ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr && index < ZUT_MENU_BAR_LIMIT;
         item = item->Next, ++index) {
        ZUT_CONTROL* control = item->Control;
        control->Row = static_cast<uint8_t>(row);
        control->Column = static_cast<uint8_t>(std::min<uint32_t>(column, 79));
        control->Width = static_cast<uint8_t>(strlen(control->Text));
        // Two columns separate the items: "File", "Edit" and "View" start at columns 1, 7 and 13.
        // Once the row is full, Column stays at 79, where _ZutPaintItem has no room and prints
        // nothing.
        column += control->Width + 2u;
        if (scheme->InnerFrame != 0) {
            control->NormalForeground = Screen->InnerColors->Foreground;
            control->NormalBackground = Screen->InnerColors->Background;
        } else {
            control->NormalForeground = Screen->ItemForeground;
            control->NormalBackground = Screen->ItemBackground;
        }
        control->Value = index;
        if (previous != nullptr) {
            control->Left = previous;
            previous->Right = control;
        }
        control->EnterAction = _ZutButtonAction;
        control->Visible = 1;
        _ZutDrawItem(control, Screen->ItemHotKeys);
        previous = control;
    }
    return _ZutRunSelection(Screen);
}

// 255 and 254 are taken by Esc and refresh, so an item's index must stay below 254 to be told
// apart from them in the byte.
uint8_t _ZutChoiceOf(int32_t Result)
{
    if (Result == ZUT_SELECTION_ESC) {
        return 255;
    }
    if (Result == ZUT_SELECTION_REFRESH) {
        return 254;
    }
    return static_cast<uint8_t>(Result);
}

// A table ends at a row with null text or with exactly the text "End", so no menu entry can carry
// that text itself. The comparison is case-sensitive: "END" is an ordinary row.
bool _ZutIsMenuEnd(const ZUT_MENU_ITEM& Row)
{
    return Row.Text == nullptr || strcmp(Row.Text, "End") == 0;
}

// A repeated hot key is reported once for the row that repeats it, and the row is added all the
// same. When an item cannot be added, those before it stay on the screen for the caller to
// release.
KEL_STATUS _ZutAddMenuItems(ZUT_SELECTION_SCREEN* Screen, const ZUT_MENU_ITEM* Items, uint8_t WithDescriptions)
{
    for (uint32_t i = 0; i < ZUT_MENU_ROW_LIMIT && !_ZutIsMenuEnd(Items[i]); ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            if (Items[j].HotKey == Items[i].HotKey) {
                ZutShowMessageFormatted("Duplicated '%c' HotKey detected !!!", Items[i].HotKey);
                break;
            }
        }
        uint32_t index = 0;
        const KEL_STATUS status = ZutAddSelectionItem(Screen, Items[i].Text, 0, Items[i].HotKey, &index);
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (WithDescriptions != 0 && Items[i].Description != nullptr) {
            ZutSetSelectionItemDescription(Screen, index, Items[i].Description);
        }
    }
    return KEL_SUCCESS;
}

// Counts no further than one past ZUT_MENU_ROW_LIMIT. That is enough to show that a table is too
// long and stops the reading of a table without an end row.
uint32_t _ZutCountMenuRows(const ZUT_MENU_ITEM* Items)
{
    uint32_t count = 0;
    while (count <= ZUT_MENU_ROW_LIMIT && !_ZutIsMenuEnd(Items[count])) {
        ++count;
    }
    return count;
}

// The refusals of the menu makers: missing arguments, a table too long.
KEL_STATUS _ZutCheckMenuArguments(const char* Name, bool ArgumentsGiven, const ZUT_MENU_ITEM* Items)
{
    if (!ArgumentsGiven || Items == nullptr) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, ZutInvalidParameterFormat, Name);
        return KEL_INVALID_PARAMETER;
    }
    if (_ZutCountMenuRows(Items) > ZUT_MENU_ROW_LIMIT) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, "Selection screen contains too many items and menu cannot be created.\n");
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    return KEL_SUCCESS;
}

// Packs the enabled rows into a table of their own, runs that, and translates the choice back.
// With Enabled {1, 0, 1, 1} the packed rows are 0, 2 and 3: a start Index of 2 becomes 1, and a
// choice of 2 comes back as 3. Enabled needs one entry for each row before the end row.
KEL_STATUS _ZutRunFilteredMenuScreen(ZUT_SELECTION_SCREEN* Screen, const char* Title, const ZUT_MENU_ITEM* Items,
                                     const uint8_t* Enabled, int32_t* Index, uint8_t WithDescriptionBox)
{
    const uint32_t rows = _ZutCountMenuRows(Items);
    std::vector<ZUT_MENU_ITEM> table;
    std::vector<uint32_t> rowOf;
    // Stays 0, the first enabled row, when the row asked for is disabled or does not exist.
    int32_t start = 0;
    for (uint32_t i = 0; i < rows; ++i) {
        if (Enabled[i] != 0) {
            if (static_cast<int32_t>(i) == *Index) {
                start = static_cast<int32_t>(table.size());
            }
            table.push_back(Items[i]);
            rowOf.push_back(i);
        }
    }
    // ZutRunMenuScreen finds the end of a table by its end row, so the packed copy needs one as
    // well. With no row enabled this is the whole table, the screen is empty and the result is -1.
    table.push_back({0, "End", nullptr});
    // Starts as the position in the packed table and comes back as the result. A result that is no
    // packed row is turned into -1 below.
    int32_t chosen = start;
    const KEL_STATUS status = ZutRunMenuScreen(Screen, Title, table.data(), &chosen, WithDescriptionBox);
    *Index = chosen >= 0 && static_cast<size_t>(chosen) < rowOf.size() ? static_cast<int32_t>(rowOf[chosen]) : -1;
    return status;
}

}  // namespace

// ======================================================================== building

KEL_STATUS ZutInitializeSelectionScreen(ZUT_SELECTION_SCREEN* Screen)
{
    if (Screen == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // Everything is cleared without being released, so a screen that still holds items has to go
    // through ZutFreeSelectionScreen before it is initialised again.
    memset(Screen, 0, sizeof(*Screen));
    Screen->FrameColors = static_cast<ZUT_COLOR_PAIR*>(KEL_ALLOCATE(sizeof(ZUT_COLOR_PAIR)));
    Screen->InnerColors = static_cast<ZUT_COLOR_PAIR*>(KEL_ALLOCATE(sizeof(ZUT_COLOR_PAIR)));
    if (Screen->FrameColors == nullptr || Screen->InnerColors == nullptr) {
        // Either of the two may have been allocated. Both are released and set to null, which
        // later marks the screen as not initialised for ZutSetSelectionFrame and
        // ZutShowSelectionScreen.
        KEL_FREE(Screen->FrameColors);
        KEL_FREE(Screen->InnerColors);
        Screen->FrameColors = Screen->InnerColors = nullptr;
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    // The scheme's settings and colours are copied, so a later change of the scheme does not reach
    // a screen that is already initialised.
    const ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    Screen->Frame = scheme->Frame;
    Screen->InnerFrame = scheme->InnerFrame;
    Screen->Shadow = scheme->Shadow;
    // While Centered is set, Left and Top are not used.
    Screen->Centered = 1;
    Screen->ItemForeground = Screen->DescriptionForeground = scheme->Window.Foreground;
    Screen->ItemBackground = Screen->DescriptionBackground = scheme->Window.Background;
    *Screen->FrameColors = scheme->FrameColors;
    *Screen->InnerColors = scheme->Inner;
    const uint32_t rows = ZutGetScreenRows();
    // The last row but one: row 23 on a screen of 25 rows. The test keeps the subtraction from
    // wrapping on a screen of fewer than two rows.
    Screen->DescriptionRow = static_cast<uint8_t>(rows >= 2 ? rows - 2 : 0);
    Screen->DescriptionColumn = 2;
    return KEL_SUCCESS;
}

// PageSize 0 turns scrolling off and shows every item. MinimumWidth widens a window but has no
// effect on a full-screen list.
KEL_STATUS ZutSetSelectionPageSize(ZUT_SELECTION_SCREEN* Screen, uint8_t PageSize, uint8_t MinimumWidth)
{
    if (Screen == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Screen->PageSize = PageSize;
    Screen->MinimumWidth = MinimumWidth;
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetSelectionTitle(ZUT_SELECTION_SCREEN* Screen, const char* Title)
{
    if (Screen == nullptr || Title == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    snprintf(Screen->Title, sizeof(Screen->Title), "%.79s", Title);
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetSelectionItemHotKeys(ZUT_SELECTION_SCREEN* Screen, uint8_t On)
{
    if (Screen == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Screen->ItemHotKeys = On;
    return KEL_SUCCESS;
}

// Background comes before Foreground here, unlike in the frame and description setters. With
// UseScheme set both are ignored. The colours also go to the items already added; showing the
// screen assigns them to the items once more.
KEL_STATUS ZutSetSelectionColors(ZUT_SELECTION_SCREEN* Screen, uint8_t FullScreen, uint8_t UseScheme,
                                 uint32_t Background, uint32_t Foreground)
{
    if (Screen == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    Screen->FullScreen = FullScreen;
    Screen->ItemForeground = UseScheme != 0 ? ZutGetSchemeForeground() : Foreground;
    Screen->ItemBackground = UseScheme != 0 ? ZutGetSchemeBackground() : Background;
    for (ZUT_SELECTION_ITEM* item = Screen->Items; item != nullptr; item = item->Next) {
        item->Control->NormalForeground = Screen->ItemForeground;
        item->Control->NormalBackground = Screen->ItemBackground;
    }
    // The full-screen layout has no window to cast a shadow.
    if (FullScreen != 0) {
        Screen->Shadow = 0;
    }
    return KEL_SUCCESS;
}

namespace {

// A frame flag, and with it on the colour pair: 255 stands for the scheme's colour.
void _ZutSetSelectionPair(uint8_t* Flag, ZUT_COLOR_PAIR* Pair, uint8_t On, uint32_t Foreground, uint32_t Background,
                          const ZUT_COLOR_PAIR& Scheme)
{
    *Flag = On;
    // Switching a frame off leaves its colours as they were, so the pair still holds them if the
    // flag is set again.
    if (On != 0) {
        Pair->Foreground = Foreground == ZUT_SCHEME_COLOR ? Scheme.Foreground : Foreground;
        Pair->Background = Background == ZUT_SCHEME_COLOR ? Scheme.Background : Background;
    }
}

}  // namespace

KEL_STATUS ZutSetSelectionFrame(ZUT_SELECTION_SCREEN* Screen, uint8_t On, uint32_t Foreground, uint32_t Background)
{
    if (Screen == nullptr || Screen->FrameColors == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _ZutSetSelectionPair(&Screen->Frame, Screen->FrameColors, On, Foreground, Background,
                         ZutGetColorScheme()->FrameColors);
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetSelectionInnerFrame(ZUT_SELECTION_SCREEN* Screen, uint8_t On, uint32_t Foreground,
                                     uint32_t Background)
{
    if (Screen == nullptr || Screen->InnerColors == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _ZutSetSelectionPair(&Screen->InnerFrame, Screen->InnerColors, On, Foreground, Background,
                         ZutGetColorScheme()->Inner);
    return KEL_SUCCESS;
}

// The bounds also make sure that both values fit the byte fields they are stored in. A null screen
// is reported as out of range too.
KEL_STATUS ZutSetDescriptionPosition(ZUT_SELECTION_SCREEN* Screen, uint32_t Row, uint32_t Column)
{
    if (Screen == nullptr || Row >= ZutGetScreenRows() || Column >= ZUT_SCREEN_COLUMNS) {
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    Screen->DescriptionRow = static_cast<uint8_t>(Row);
    Screen->DescriptionColumn = static_cast<uint8_t>(Column);
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetDescriptionColors(ZUT_SELECTION_SCREEN* Screen, uint32_t Foreground, uint32_t Background)
{
    if (Screen == nullptr || Foreground > 16) {
        return KEL_INVALID_PARAMETER;
    }
    Screen->DescriptionForeground = Foreground;
    Screen->DescriptionBackground = Background;
    return KEL_SUCCESS;
}

// Appends at the end of the list, so the index given back is the old Count and list order is the
// order of adding. The text is copied and cut to 79 characters. Selected moves the start position
// to this item, so the last item added with it wins. The item limit is not checked here.
KEL_STATUS ZutAddSelectionItem(ZUT_SELECTION_SCREEN* Screen, const char* Text, uint8_t Selected, uint8_t HotKey,
                               uint32_t* Index)
{
    if (Screen == nullptr || Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* item = static_cast<ZUT_SELECTION_ITEM*>(KEL_ALLOCATE(sizeof(ZUT_SELECTION_ITEM)));
    auto* control = static_cast<ZUT_CONTROL*>(KEL_ALLOCATE(sizeof(ZUT_CONTROL)));
    // One of the two may have been allocated, so both are released before the call fails. The
    // screen has not been changed at that point.
    if (item == nullptr || control == nullptr) {
        KEL_FREE(item);
        KEL_FREE(control);
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    memset(item, 0, sizeof(*item));
    ZutInitializeControl(control, ZUT_CONTROL_BUTTON, 1);
    snprintf(control->Text, sizeof(control->Text), "%.79s", Text);
    control->Width = static_cast<uint8_t>(strlen(control->Text));
    // A first number only: showing the screen sets Value again from the position in the list.
    control->Value = Screen->Count;
    control->HotKey = HotKey;
    item->Control = control;
    item->HotKey = HotKey;
    // Walking by the address of the link lets the first item be added in the same way as any
    // other.
    ZUT_SELECTION_ITEM** tail = &Screen->Items;
    while (*tail != nullptr) {
        tail = &(*tail)->Next;
    }
    *tail = item;
    if (Selected != 0) {
        Screen->Selected = Screen->Count;
    }
    if (Index != nullptr) {
        *Index = Screen->Count;
    }
    ++Screen->Count;
    return KEL_SUCCESS;
}

KEL_STATUS ZutAddSelectionItemChecked(ZUT_SELECTION_SCREEN* Screen, const char* Text, uint8_t Selected,
                                      uint8_t HotKey, uint32_t* Index)
{
    // A null screen is let through on purpose of the call below, which refuses it with
    // KEL_INVALID_PARAMETER.
    if (Screen != nullptr && Screen->Count >= ZUT_SELECTION_ITEM_LIMIT) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, "Cannot add more items to selection screen.\n");
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    return ZutAddSelectionItem(Screen, Text, Selected, HotKey, Index);
}

// The buffer is allocated for the first description and reused for later ones. Its fixed size is
// the bound that _ZutEraseItemDescription relies on. ZutGetSelectionItem already refuses a null
// screen and an index past the end.
KEL_STATUS ZutSetSelectionItemDescription(ZUT_SELECTION_SCREEN* Screen, uint32_t Index, const char* Text)
{
    ZUT_SELECTION_ITEM* item = ZutGetSelectionItem(Screen, Index);
    if (item == nullptr || Text == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (item->Description == nullptr) {
        item->Description = static_cast<char*>(KEL_ALLOCATE(ZUT_SELECTION_TEXT_SIZE));
        if (item->Description == nullptr) {
            return ZUT_STATUS_ALLOCATION_FAILED;
        }
    }
    // The caller's text is only read: a longer one is shown cut to 79 characters.
    snprintf(item->Description, ZUT_SELECTION_TEXT_SIZE, "%.79s", Text);
    return KEL_SUCCESS;
}

// Later items move up by one index. Selected is left as it is, so it can name a different item
// afterwards; if it lies past the new end, showing the screen starts at item 0.
KEL_STATUS ZutRemoveSelectionItem(ZUT_SELECTION_SCREEN* Screen, uint32_t Index)
{
    if (Screen == nullptr || Index >= Screen->Count) {
        return KEL_INVALID_PARAMETER;
    }
    ZUT_SELECTION_ITEM** link = &Screen->Items;
    for (uint32_t i = 0; i < Index; ++i) {
        link = &(*link)->Next;
    }
    ZUT_SELECTION_ITEM* item = *link;
    *link = item->Next;
    _ZutFreeItem(item);
    --Screen->Count;
    return KEL_SUCCESS;
}

KEL_STATUS ZutSetSelectedItem(ZUT_SELECTION_SCREEN* Screen, uint32_t Index)
{
    if (Screen == nullptr || Index >= Screen->Count) {
        return KEL_INVALID_PARAMETER;
    }
    Screen->Selected = Index;
    return KEL_SUCCESS;
}

uint32_t ZutGetSelectionItemCount(const ZUT_SELECTION_SCREEN* Screen)
{
    return Screen != nullptr ? Screen->Count : 0;
}

// A count equal to the limit is still accepted. A null screen counts as empty and gives 0.
int32_t ZutCheckSelectionItemCount(const ZUT_SELECTION_SCREEN* Screen)
{
    const uint32_t count = ZutGetSelectionItemCount(Screen);
    if (count > ZUT_SELECTION_ITEM_LIMIT) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, "Number of elements in selection screen exceeds limit.\n");
        return -1;
    }
    return static_cast<int32_t>(count);
}

ZUT_SELECTION_ITEM* ZutGetSelectionItem(const ZUT_SELECTION_SCREEN* Screen, uint32_t Index)
{
    if (Screen == nullptr || Index >= Screen->Count) {
        return nullptr;
    }
    ZUT_SELECTION_ITEM* item = Screen->Items;
    for (uint32_t i = 0; i < Index && item != nullptr; ++i) {
        item = item->Next;
    }
    return item;
}

// Copies texts shorter than 79 characters, so at most 79 bytes are written, the zero included.
KEL_STATUS ZutGetSelectionItemText(const ZUT_SELECTION_SCREEN* Screen, uint32_t Index, char* Buffer)
{
    const ZUT_SELECTION_ITEM* item = ZutGetSelectionItem(Screen, Index);
    if (item == nullptr || Buffer == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const size_t length = strlen(item->Control->Text);
    if (length < 79) {
        memcpy(Buffer, item->Control->Text, length + 1);
    }
    return KEL_SUCCESS;
}

namespace {

// Characters and function keys share one fixed table and differ in Plain. The order of adding is
// the order in which _ZutDispatchSelectionHotKey tries them. Data is kept as a bare pointer and
// has to stay valid while the screen is shown.
KEL_STATUS _ZutAddScreenHotKey(ZUT_SELECTION_SCREEN* Screen, ZUT_SELECTION_HOT_KEY_CALLBACK Callback, uint8_t Code,
                               uint8_t Plain, void* Data)
{
    if (Screen == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Screen->HotKeyCount >= ZUT_SELECTION_HOT_KEY_LIMIT) {
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    Screen->HotKeys[Screen->HotKeyCount++] = {Callback, Code, Plain, Data};
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS ZutAddSelectionHotKey(ZUT_SELECTION_SCREEN* Screen, ZUT_SELECTION_HOT_KEY_CALLBACK Callback,
                                 uint8_t Character, void* Data)
{
    return _ZutAddScreenHotKey(Screen, Callback, Character, 1, Data);
}

KEL_STATUS ZutAddSelectionFunctionKey(ZUT_SELECTION_SCREEN* Screen, ZUT_SELECTION_HOT_KEY_CALLBACK Callback,
                                      uint8_t KeyCode, void* Data)
{
    return _ZutAddScreenHotKey(Screen, Callback, KeyCode, 0, Data);
}

// Releases what the screen owns, not the structure itself. The null colour pairs make
// ZutShowSelectionScreen and ZutShowMenuBar refuse the screen until it is initialised again.
KEL_STATUS ZutFreeSelectionScreen(ZUT_SELECTION_SCREEN* Screen)
{
    if (Screen == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    while (Screen->Items != nullptr) {
        ZUT_SELECTION_ITEM* next = Screen->Items->Next;
        _ZutFreeItem(Screen->Items);
        Screen->Items = next;
    }
    Screen->Count = 0;
    Screen->Selected = 0;
    KEL_FREE(Screen->FrameColors);
    KEL_FREE(Screen->InnerColors);
    Screen->FrameColors = Screen->InnerColors = nullptr;
    return KEL_SUCCESS;
}

// ======================================================================== showing

namespace {

// Shows a screen one way and gives the choice as a byte.
KEL_STATUS _ZutShowSelection(ZUT_SELECTION_SCREEN* Screen, uint8_t* Choice, int32_t (*Show)(ZUT_SELECTION_SCREEN*))
{
    // FrameColors is null after a failed initialisation and after release, so it serves as the
    // test for a usable screen.
    if (Screen == nullptr || Choice == nullptr || Screen->FrameColors == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    if (Screen->Count > ZUT_SELECTION_ITEM_LIMIT) {
        KelDebugPrint(KEL_DEBUG_APPLICATION, "Selection screen contains too many items and cannot be shown.\n");
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    *Choice = _ZutChoiceOf(Show(Screen));
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS ZutShowSelectionScreen(ZUT_SELECTION_SCREEN* Screen, uint8_t* Choice)
{
    return _ZutShowSelection(Screen, Choice, _ZutShowVerticalSelection);
}

KEL_STATUS ZutShowMenuBar(ZUT_SELECTION_SCREEN* Screen, uint8_t* Choice)
{
    return _ZutShowSelection(Screen, Choice, _ZutShowHorizontalSelection);
}

// Takes the screen through its whole life: initialise, fill, show and release. Whatever Screen
// held before is overwritten. Index is the start row on entry, with negative values meaning the
// first row, and the result on return. When initialisation fails, Index is left unchanged.
KEL_STATUS ZutRunMenuScreen(ZUT_SELECTION_SCREEN* Screen, const char* Title, const ZUT_MENU_ITEM* Items,
                            int32_t* Index, uint8_t WithDescriptionBox)
{
    if (Screen == nullptr || Items == nullptr || Index == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (WithDescriptionBox != 0) {
        ZutClearScreen();
        status = ZutInitializeSelectionScreen(Screen);
        if (status != KEL_SUCCESS) {
            return status;
        }
        Screen->ItemHotKeys = 1;
        const uint32_t bottom = ZutGetBottomRow();
        // With a bottom row of 24, the description box covers rows 21 to 23 and the text goes on
        // row 22, inside it.
        Screen->DescriptionRow = static_cast<uint8_t>(bottom - 2);
        Screen->DescriptionColumn = 3;
        ZUT_SCREEN_BOX box{};
        box.Top = static_cast<uint8_t>(bottom - 3);
        box.Left = 2;
        box.Bottom = static_cast<uint8_t>(bottom - 1);
        box.Right = 78;
        box.UseScheme = 1;
        box.Title = "[Action Description]";
        ZutDrawScreenBox(&box);
        // Makes the centring of the menu leave out the three rows of the description box.
        Screen->BottomMargin = 3;
    } else {
        status = ZutInitializeSelectionScreen(Screen);
        if (status != KEL_SUCCESS) {
            return status;
        }
        Screen->ItemHotKeys = 1;
        Screen->FrameColors->Background = ZUT_BLACK;
    }
    ZutSetSelectionTitle(Screen, Title != nullptr ? Title : "");
    status = _ZutAddMenuItems(Screen, Items, WithDescriptionBox);
    // Stands as the result when adding the items fails and the menu is not shown.
    int32_t result = ZUT_SELECTION_ESC;
    if (status == KEL_SUCCESS) {
        Screen->Selected = *Index >= 0 ? static_cast<uint32_t>(*Index) : 0;
        result = _ZutShowVerticalSelection(Screen);
    }
    ZutFreeSelectionScreen(Screen);
    *Index = result;
    // The screen is repainted here, but Index still holds ZUT_SELECTION_REFRESH, so the caller
    // learns of the request and can run the menu again.
    if (status == KEL_SUCCESS && result == ZUT_SELECTION_REFRESH) {
        ZutRedrawScreen();
    }
    return status;
}

KEL_STATUS ZutCreateMenuScreen(ZUT_SELECTION_SCREEN* Screen, const char* Title, const ZUT_MENU_ITEM* Items,
                               uint8_t* Choice, uint8_t WithDescriptionBox)
{
    const KEL_STATUS check = _ZutCheckMenuArguments("ZutCreateMenuScreen", Screen != nullptr && Choice != nullptr, Items);
    if (check != KEL_SUCCESS) {
        return check;
    }
    int32_t index = 0;
    const KEL_STATUS status = ZutRunMenuScreen(Screen, Title, Items, &index, WithDescriptionBox);
    *Choice = index == ZUT_SELECTION_ESC ? 255 : static_cast<uint8_t>(index);
    return status;
}

KEL_STATUS ZutCreateFilteredMenuScreen(ZUT_SELECTION_SCREEN* Screen, const char* Title, const ZUT_MENU_ITEM* Items,
                                       const uint8_t* Enabled, uint8_t* Choice, uint8_t WithDescriptionBox)
{
    const KEL_STATUS check = _ZutCheckMenuArguments("ZutCreateFilteredMenuScreen",
                                                    Screen != nullptr && Enabled != nullptr && Choice != nullptr, Items);
    if (check != KEL_SUCCESS) {
        return check;
    }
    // The highlight starts on the first enabled row. Choice is a row number of the full table, not
    // of the enabled rows, and 255 stands for every result that is not a row.
    int32_t index = 0;
    const KEL_STATUS status = _ZutRunFilteredMenuScreen(Screen, Title, Items, Enabled, &index, WithDescriptionBox);
    *Choice = index < 0 ? 255 : static_cast<uint8_t>(index);
    return status;
}

// ======================================================================== file-open dialog

namespace {

constexpr const char* ZutDefaultPatterns[] = {"!.", nullptr};
constexpr const char ZutOpenFileTitle[] = "[ Open File... ]";
constexpr uint32_t ZUT_START_DIRECTORY_SIZE = 1024;

// A chosen path is returned in this one buffer, so it lasts until a later dialog writes its own; a
// caller that needs it longer has to copy it. The screen below is shared by all dialogs as well.
char ZutFileDialogPath[ZUT_PATH_BUFFER_SIZE];
ZUT_SELECTION_SCREEN ZutFileDialogScreen;

// Data is the screen itself. Setting the flag makes _ZutRunSelection leave the screen as soon as
// this returns.
void _ZutManualEntryKey(void* Data, int32_t)
{
    static_cast<ZUT_SELECTION_SCREEN*>(Data)->ManualEntry = 1;
}

// Gives every item the same description, the current directory, so the line stays the same while
// the highlight moves. If an item cannot be added, the caller releases those already there.
KEL_STATUS _ZutAddFileItems(ZUT_SELECTION_SCREEN* Screen, const ZUT_DIRECTORY_ENTRY* Entries, uint32_t Count,
                            uint8_t FullNames, uint8_t NoManualEntry)
{
    // Formatted whole, then cut to 79 characters as every description is.
    char description[1500];
    const char* directory = ZutGetCurrentDirectory();
    if (NoManualEntry != 0) {
        snprintf(description, sizeof(description), "%.1499s", directory);
    } else {
        // The prefix has 19 characters, so with 1480 of the directory and the zero the buffer is
        // filled exactly. After the cut to 79 characters, 60 of the directory remain visible.
        snprintf(description, sizeof(description), "[F8] Manual Entry  %.1480s", directory);
    }
    for (uint32_t i = 0; i < Count; ++i) {
        char shortName[ZUT_PATH_BUFFER_SIZE];
        const char* text = Entries[i].Name;
        // Directories keep their full names. The length test makes sure the shortened name fits
        // its buffer, which lasts for this pass only; that is enough, because ZutAddSelectionItem
        // copies the text.
        if (FullNames == 0 && Entries[i].Type != ZUT_ENTRY_DIRECTORY && strlen(text) < sizeof(shortName)) {
            ZutGetTextBeforeDot(text, shortName);
            text = shortName;
        }
        uint32_t index = 0;
        const KEL_STATUS status = ZutAddSelectionItem(Screen, text, i == 0 ? 1 : 0, 0, &index);
        if (status != KEL_SUCCESS) {
            return status;
        }
        ZutSetSelectionItemDescription(Screen, index, description);
    }
    return KEL_SUCCESS;
}

// Shows one directory listing. The outcome is in Index, since the pointer returned is the same
// buffer in every case and is not filled here. The screen is set up anew on each call, so the F8
// key has to be registered each time too.
char* _ZutShowFileSelection(ZUT_SELECTION_SCREEN* Screen, const ZUT_DIRECTORY_ENTRY* Entries, const char* Title,
                            uint32_t Count, int32_t* Index, uint8_t FullNames, uint8_t NoManualEntry)
{
    const uint32_t bottom = ZutGetBottomRow();
    ZutClearScreen();
    if (ZutInitializeSelectionScreen(Screen) != KEL_SUCCESS) {
        *Index = ZUT_SELECTION_ESC;
        return ZutFileDialogPath;
    }
    ZutSetSelectionPageSize(Screen, 16, 30);
    const char* boxTitle = "[Current Directory]";
    if (NoManualEntry == 0) {
        ZutAddSelectionFunctionKey(Screen, _ZutManualEntryKey, ZUT_KEY_F8, Screen);
        boxTitle = "[Current Directory and Controls]";
    }
    ZutSetDescriptionPosition(Screen, bottom - 2, 3);
    ZUT_SCREEN_BOX box{};
    box.Top = static_cast<uint8_t>(bottom - 3);
    box.Left = 2;
    box.Bottom = static_cast<uint8_t>(bottom - 1);
    box.Right = 78;
    box.UseScheme = 1;
    box.Title = boxTitle;
    ZutDrawScreenBox(&box);
    ZutSetSelectionTitle(Screen, Title);
    int32_t result = ZUT_SELECTION_ESC;
    if (_ZutAddFileItems(Screen, Entries, Count, FullNames, NoManualEntry) == KEL_SUCCESS) {
        // Replaces the selection of the first item made while adding. An index past the end of a
        // shorter list is set to 0 by _ZutRunSelection.
        Screen->Selected = *Index >= 0 ? static_cast<uint32_t>(*Index) : 0;
        result = _ZutShowVerticalSelection(Screen);
    }
    // ZutOpenFileDialog reads the flag after the screen has been released, so it is carried across
    // the release.
    const uint8_t manualEntry = Screen->ManualEntry;
    ZutFreeSelectionScreen(Screen);
    Screen->ManualEntry = manualEntry;
    *Index = result;
    return ZutFileDialogPath;
}

// Owns the screen save area of one dialog.
struct ZUT_CELL_BLOCK {
    // Null when the allocation fails; the dialog then runs without saving and restoring the
    // screen. The destructor releases the block however the dialog ends.
    ZUT_SCREEN_CELL* Cells = static_cast<ZUT_SCREEN_CELL*>(
        KEL_ALLOCATE(ZUT_SCREEN_CELL_COUNT * static_cast<uint32_t>(sizeof(ZUT_SCREEN_CELL))));
    ~ZUT_CELL_BLOCK() { KEL_FREE(Cells); }
};

}  // namespace

// Each pass of the loop lists the current directory and shows it. Choosing a directory changes
// into it and goes round again; anything else ends the loop, and each way out changes back to the
// starting directory. Gives the chosen path with forward slashes, the typed text after F8, or
// null.
char* ZutOpenFileDialog(const char* Title, uint32_t FilterIndex, uint32_t SortIndex, const char* const* Patterns,
                        uint8_t EnterDirectories, uint8_t RestoreScreen, uint8_t NoManualEntry)
{
    ZUT_CELL_BLOCK saved;
    if (saved.Cells != nullptr) {
        ZutSaveScreen(saved.Cells);
    }
    char start[ZUT_START_DIRECTORY_SIZE + 1];
    // A copy is needed, because the loop changes the current directory and has to find its way
    // back.
    snprintf(start, sizeof(start), "%.1024s", ZutGetCurrentDirectory());
    const char* title = Title != nullptr ? Title : ZutOpenFileTitle;
    const char* const* patterns = Patterns != nullptr ? Patterns : ZutDefaultPatterns;
    ZUT_SELECTION_SCREEN* screen = &ZutFileDialogScreen;
    // Clears a ManualEntry flag left by an earlier dialog. Without this, an empty first listing
    // would end the loop with the old flag still set and open the input box.
    memset(screen, 0, sizeof(*screen));
    // Kept between passes, so the next listing starts at the same position. After entry 7 was
    // entered, a directory of 20 entries starts at 7 and one of 3 entries at 0.
    int32_t index = 0;
    char* result = nullptr;
    for (;;) {
        ZUT_DIRECTORY_ENTRY* list = nullptr;
        const uint32_t count = ZutGetDirectoryList(".", &list, FilterIndex, SortIndex, patterns);
        if (count == 0) {
            ZutChangeDirectory(start);
            break;
        }
        _ZutShowFileSelection(screen, list, title, count, &index, 1, NoManualEntry);
        // Esc ends here, and so does F8, which is told apart by the flag after the loop.
        if (index < 0 || static_cast<uint32_t>(index) >= count) {
            ZutFreeDirectoryList(list, count);
            ZutChangeDirectory(start);
            break;
        }
        const ZUT_DIRECTORY_ENTRY& entry = list[index];
        char path[ZUT_PATH_BUFFER_SIZE];
        // The two parts are joined without a separator, so the directory text has to end with its
        // own. The entry lies in the list, which is why the path is built before the list is
        // freed.
        const int length = snprintf(path, sizeof(path), "%s%s", ZutGetCurrentDirectory(), entry.Name);
        // A path cut to the buffer would name another file: none is returned.
        const bool fits = length >= 0 && static_cast<size_t>(length) < sizeof(path);
        // When directories are not to be entered, a chosen directory falls through and is returned
        // like a file.
        if (entry.Type == ZUT_ENTRY_DIRECTORY && EnterDirectories != 0) {
            // A directory whose path does not fit is not entered, and the same directory is listed
            // again.
            if (fits) {
                ZutChangeDirectory(path);
            }
            // Stays on the screen while the next pass reads the new directory.
            ZutShowMessageWindow("Scanning Directory...", 0, 0, ZUT_SCHEME_COLOR, ZUT_SCHEME_COLOR);
            ZutFreeDirectoryList(list, count);
            continue;
        }
        ZutFreeDirectoryList(list, count);
        ZutChangeDirectory(start);
        if (fits) {
            memcpy(ZutFileDialogPath, path, static_cast<size_t>(length) + 1);
            ZutBackslashesToSlashes(ZutFileDialogPath);
            result = ZutFileDialogPath;
        }
        break;
    }
    // The typed text replaces the null left by the loop. It is returned as it was entered, without
    // the slash conversion, and points to the input box's text instead of ZutFileDialogPath. Empty
    // input gives null.
    if (screen->ManualEntry != 0) {
        char* text = ZutInputBox(title, nullptr, 1, 0);
        result = text[0] != '\0' ? text : nullptr;
    }
    // Done after the input box, so that it is wiped from the screen together with the dialog.
    if (RestoreScreen != 0 && saved.Cells != nullptr) {
        ZutRestoreScreen(saved.Cells);
    }
    return result;
}
