// The application library's control module: selection screens (framed, scrolling lists
// with descriptions, item hot keys and screen hot keys), the menu bar, menus built from
// tables, and the file-open dialog.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "zut/src/zutout_i.h"

constexpr uint32_t ZUT_SELECTION_ITEM_LIMIT = 255;
constexpr uint32_t ZUT_SELECTION_HOT_KEY_LIMIT = 26;
constexpr uint32_t ZUT_MENU_BAR_LIMIT = 50;
constexpr uint32_t ZUT_MENU_ROW_LIMIT = 255;
constexpr uint32_t ZUT_SELECTION_TEXT_SIZE = 80;

// Results of the key loop besides an item's index.
constexpr int32_t ZUT_SELECTION_ESC = -1;
constexpr int32_t ZUT_SELECTION_REFRESH = -2;

struct ZUT_SELECTION_ITEM {
    ZUT_CONTROL* Control;   // a button: its text, its index as value, its hot key
    char* Description;      // ZUT_SELECTION_TEXT_SIZE bytes, or null
    ZUT_SELECTION_ITEM* Next;
    uint8_t HotKey;
};

// Called with the owner's data and the index of the highlighted item.
typedef void (*ZUT_SELECTION_HOT_KEY_CALLBACK)(void* Data, int32_t Index);

struct ZUT_SELECTION_HOT_KEY {
    ZUT_SELECTION_HOT_KEY_CALLBACK Callback;
    uint8_t Code;
    uint8_t Plain;   // 1: a character key, 0: a function or cursor key
    void* Data;
};

struct ZUT_SELECTION_SCREEN {
    ZUT_SELECTION_ITEM* Items;
    uint32_t Count;
    uint8_t PageSize;        // rows shown at once; 0 shows all
    uint32_t Selected;
    uint8_t ItemHotKeys;
    uint8_t FullScreen;
    uint8_t Frame;
    uint8_t InnerFrame;
    uint8_t Shadow;
    uint8_t Centered;
    uint8_t Top;
    uint8_t Left;
    uint8_t DescriptionRow;
    uint8_t DescriptionColumn;
    uint8_t BottomMargin;
    uint8_t MinimumWidth;
    ZUT_COLOR_PAIR* FrameColors;
    ZUT_COLOR_PAIR* InnerColors;
    uint32_t ItemForeground;
    uint32_t ItemBackground;
    uint32_t DescriptionForeground;
    uint32_t DescriptionBackground;
    ZUT_SCREEN_BOX Box;
    ZUT_SELECTION_HOT_KEY HotKeys[ZUT_SELECTION_HOT_KEY_LIMIT];
    uint32_t HotKeyCount;
    uint8_t ManualEntry;     // set by a hot-key callback: the key loop ends
    char Title[ZUT_SELECTION_TEXT_SIZE];
    // The row above the items is the owner's (the chooser's column header): a scrolling
    // list leaves its top mark out there.
    uint8_t OwnerHeader;
};

// A table of menu rows, ended by a row whose text is "End".
struct ZUT_MENU_ITEM {
    uint8_t HotKey;
    const char* Text;
    const char* Description;
};

KEL_STATUS ZutInitializeSelectionScreen(ZUT_SELECTION_SCREEN* Screen);
KEL_STATUS ZutSetSelectionPageSize(ZUT_SELECTION_SCREEN* Screen, uint8_t PageSize, uint8_t MinimumWidth);
KEL_STATUS ZutSetSelectionTitle(ZUT_SELECTION_SCREEN* Screen, const char* Title);
KEL_STATUS ZutSetSelectionItemHotKeys(ZUT_SELECTION_SCREEN* Screen, uint8_t On);
KEL_STATUS ZutSetSelectionColors(ZUT_SELECTION_SCREEN* Screen, uint8_t FullScreen, uint8_t UseScheme,
                                 uint32_t Background, uint32_t Foreground);
KEL_STATUS ZutSetSelectionFrame(ZUT_SELECTION_SCREEN* Screen, uint8_t On, uint32_t Foreground, uint32_t Background);
KEL_STATUS ZutSetSelectionInnerFrame(ZUT_SELECTION_SCREEN* Screen, uint8_t On, uint32_t Foreground,
                                     uint32_t Background);
KEL_STATUS ZutSetDescriptionPosition(ZUT_SELECTION_SCREEN* Screen, uint32_t Row, uint32_t Column);
KEL_STATUS ZutSetDescriptionColors(ZUT_SELECTION_SCREEN* Screen, uint32_t Foreground, uint32_t Background);
KEL_STATUS ZutAddSelectionItem(ZUT_SELECTION_SCREEN* Screen, const char* Text, uint8_t Selected, uint8_t HotKey,
                               uint32_t* Index);
KEL_STATUS ZutAddSelectionItemChecked(ZUT_SELECTION_SCREEN* Screen, const char* Text, uint8_t Selected,
                                      uint8_t HotKey, uint32_t* Index);
KEL_STATUS ZutSetSelectionItemDescription(ZUT_SELECTION_SCREEN* Screen, uint32_t Index, const char* Text);
KEL_STATUS ZutRemoveSelectionItem(ZUT_SELECTION_SCREEN* Screen, uint32_t Index);
KEL_STATUS ZutSetSelectedItem(ZUT_SELECTION_SCREEN* Screen, uint32_t Index);
uint32_t ZutGetSelectionItemCount(const ZUT_SELECTION_SCREEN* Screen);
int32_t ZutCheckSelectionItemCount(const ZUT_SELECTION_SCREEN* Screen);
ZUT_SELECTION_ITEM* ZutGetSelectionItem(const ZUT_SELECTION_SCREEN* Screen, uint32_t Index);
KEL_STATUS ZutGetSelectionItemText(const ZUT_SELECTION_SCREEN* Screen, uint32_t Index, char* Buffer);
KEL_STATUS ZutAddSelectionHotKey(ZUT_SELECTION_SCREEN* Screen, ZUT_SELECTION_HOT_KEY_CALLBACK Callback,
                                 uint8_t Character, void* Data);
KEL_STATUS ZutAddSelectionFunctionKey(ZUT_SELECTION_SCREEN* Screen, ZUT_SELECTION_HOT_KEY_CALLBACK Callback,
                                      uint8_t KeyCode, void* Data);
KEL_STATUS ZutFreeSelectionScreen(ZUT_SELECTION_SCREEN* Screen);

// Choice: the index, 255 for Esc, 254 for the refresh key.
KEL_STATUS ZutShowSelectionScreen(ZUT_SELECTION_SCREEN* Screen, uint8_t* Choice);
KEL_STATUS ZutShowMenuBar(ZUT_SELECTION_SCREEN* Screen, uint8_t* Choice);
// Index: the initial row on entry; the chosen row, -1 for Esc or -2 for refresh on return.
KEL_STATUS ZutRunMenuScreen(ZUT_SELECTION_SCREEN* Screen, const char* Title, const ZUT_MENU_ITEM* Items,
                            int32_t* Index, uint8_t WithDescriptionBox);
KEL_STATUS ZutCreateMenuScreen(ZUT_SELECTION_SCREEN* Screen, const char* Title, const ZUT_MENU_ITEM* Items,
                               uint8_t* Choice, uint8_t WithDescriptionBox);
KEL_STATUS ZutCreateFilteredMenuScreen(ZUT_SELECTION_SCREEN* Screen, const char* Title, const ZUT_MENU_ITEM* Items,
                                       const uint8_t* Enabled, uint8_t* Choice, uint8_t WithDescriptionBox);

// ---- file-open dialog ----
// The chosen file as an absolute path (a shared buffer), a manually entered name as typed
// (the input box's shared text), or null.
char* ZutOpenFileDialog(const char* Title, uint32_t FilterIndex, uint32_t SortIndex, const char* const* Patterns,
                        uint8_t EnterDirectories, uint8_t RestoreScreen, uint8_t NoManualEntry);
