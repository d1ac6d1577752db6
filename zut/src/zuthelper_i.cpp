// The register screens and their helpers: value texts, file-name pieces, control links
// and columns, the text image of 16-bit words; the shared state and action codes, the
// register spaces, the value editors, register lists with their write-back and dump, the
// PHY screens, the single-register editors, the memory buffer editor and the debug print
// options screen.
#include "zut/src/zuthelper_i.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "kel/src/device_i.h"
#include "kel/src/devicegen_i.h"
#include "kel/src/esxin/library/esxinkellibrary.h"
#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelmailboxphy.h"
#include "kel/src/kelnvm.h"
#include "kel/src/kelphy.h"
#include "kel/src/kelregisters.h"
#include "kel/src/pci_i.h"
#include "kel/src/pciexp_i.h"
#include "zut/src/zutcmdline.h"

constexpr size_t ZUT_DECIMAL_TEXT_SIZE = 41;

char* _ZutFormatQwordHex(char* Buffer, uint64_t Value)
{
    if (Buffer != nullptr) {
        snprintf(Buffer, 17, "%08X%08X", static_cast<unsigned>(Value >> 32), static_cast<unsigned>(Value & 0xFFFFFFFFu));
    }
    return Buffer;
}

char* _ZutReverseText(char* Text, uint32_t Size)
{
    if (Text == nullptr) {
        return Text;
    }
    const size_t length = strnlen(Text, Size);
    char* copy = static_cast<char*>(KEL_ALLOCATE(static_cast<uint32_t>(length + 1)));
    if (copy == nullptr) {
        return Text;
    }
    memcpy(copy, Text, length);
    for (size_t i = 0; i < length; ++i) {
        Text[i] = copy[length - 1 - i];
    }
    KEL_FREE(copy);
    return Text;
}

char* _ZutInsertThousandsSeparators(char* Destination, const char* Digits)
{
    if (Destination == nullptr || Digits == nullptr) {
        return Destination;
    }
    const size_t length = strlen(Digits);
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % 3 == 0) {
            Destination[out++] = ',';
        }
        Destination[out++] = Digits[i];
    }
    Destination[out] = '\0';
    return Destination;
}

char* _ZutQwordToDecimalText(char* Buffer, uint64_t Value, uint8_t Separators)
{
    if (Buffer == nullptr) {
        return Buffer;
    }
    char digits[ZUT_DECIMAL_TEXT_SIZE] = {};
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + Value % 10);
        Value /= 10;
    } while (Value != 0 && count < ZUT_DECIMAL_TEXT_SIZE - 1);
    _ZutReverseText(digits, sizeof(digits));
    if (Separators != 0) {
        _ZutInsertThousandsSeparators(Buffer, digits);
    } else {
        memcpy(Buffer, digits, count + 1);
    }
    return Buffer;
}

char* ZutQwordToText(char* Buffer, uint64_t Value, uint8_t Decimal, uint8_t Separators)
{
    return Decimal != 0 ? _ZutQwordToDecimalText(Buffer, Value, Separators) : _ZutFormatQwordHex(Buffer, Value);
}

char* ZutQwordToHexText(char* Buffer, uint64_t Value)
{
    return _ZutFormatQwordHex(Buffer, Value);
}

char* ZutQwordToGroupedDecimalText(char* Buffer, uint64_t Value)
{
    return _ZutQwordToDecimalText(Buffer, Value, 1);
}

uint64_t ZutDecimalTextToNumber(const char* Text)
{
    // The characters are not checked: each adds (character - '0') at its power of ten.
    if (Text == nullptr) {
        return 0;
    }
    uint64_t value = 0;
    uint64_t power = 1;
    for (size_t i = strlen(Text); i-- > 0;) {
        value += static_cast<uint64_t>(static_cast<int64_t>(Text[i] - '0')) * power;
        power *= 10;
    }
    return value;
}

int _ZutUpperCaseText(char* Text)
{
    ZutStringToUpper(Text);
    return 0;
}

int ZutGetFileBaseName(const char* Path, char* Destination)
{
    if (Path == nullptr || Destination == nullptr) {
        return 1;
    }
    const char* start = strrchr(Path, '/');
    if (start == nullptr) {
        start = strrchr(Path, '\\');
    }
    start = start != nullptr ? start + 1 : Path;
    const char* dot = strrchr(start, '.');
    if (dot == nullptr) {
        return 1;
    }
    memcpy(Destination, start, static_cast<size_t>(dot - start));
    Destination[dot - start] = '\0';
    return 0;
}

int ZutGetTextBeforeDot(const char* Text, char* Destination)
{
    if (Text == nullptr || Destination == nullptr) {
        return 1;
    }
    const size_t length = strcspn(Text, ".");
    memcpy(Destination, Text, length);
    Destination[length] = '\0';
    return 0;
}

int ZutGetFileExtension(const char* Text, char* Destination)
{
    if (Text == nullptr || Destination == nullptr) {
        return 1;
    }
    const char* dot = strrchr(Text, '.');
    // No dot: no extension.
    const char* extension = dot != nullptr ? dot + 1 : "";
    memmove(Destination, extension, strlen(extension) + 1);
    return 0;
}

int ZutLinkControls(ZUT_CONTROL* First, ZUT_CONTROL* Second, uint8_t Vertical)
{
    if (First == nullptr || Second == nullptr) {
        return 1;
    }
    if (Vertical != 0) {
        First->Down = Second;
        Second->Up = First;
    } else {
        First->Right = Second;
        Second->Left = First;
    }
    return 0;
}

namespace {

// Links the controls in order into a ring, passing over the empty places.
void _ZutLinkRing(const std::vector<ZUT_CONTROL*>& Controls, uint8_t Vertical)
{
    std::vector<ZUT_CONTROL*> present;
    for (ZUT_CONTROL* control : Controls) {
        if (control != nullptr) {
            present.push_back(control);
        }
    }
    for (size_t i = 0; i < present.size(); ++i) {
        ZutLinkControls(present[i], present[(i + 1) % present.size()], Vertical);
    }
}

}  // namespace

int ZutArrangeControls(ZUT_SELECTION_SCREEN* Screen, uint32_t ColumnStep, const uint8_t* Layout)
{
    if (Screen == nullptr || Layout == nullptr) {
        return 1;
    }
    // slots[column][slot]: the control of each place, null for an empty row.
    constexpr size_t columnLimit = 255;
    std::array<std::array<ZUT_CONTROL*, ZUT_LAYOUT_COLUMN_SLOTS>, columnLimit> slots{};
    std::array<uint32_t, columnLimit> used{};
    uint32_t columns = 0;
    for (size_t i = 0; Layout[i] != ZUT_LAYOUT_END; i += 2) {
        const uint8_t index = Layout[i];
        const uint8_t columnNumber = Layout[i + 1];
        if (columnNumber == 0) {
            continue;
        }
        const uint32_t column = columnNumber - 1u;
        columns = std::max(columns, static_cast<uint32_t>(columnNumber));
        ZUT_CONTROL* control = nullptr;
        if (index != ZUT_LAYOUT_EMPTY_ROW) {
            const ZUT_SELECTION_ITEM* item = ZutGetSelectionItem(Screen, index);
            if (item == nullptr) {
                KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Error: Invalid reference to one of the control points!");
                continue;
            }
            control = item->Control;
        }
        if (used[column] < ZUT_LAYOUT_COLUMN_SLOTS) {
            slots[column][used[column]++] = control;
        }
    }
    // Rows: left and right in a ring across the columns.
    for (uint32_t slot = 0; slot < ZUT_LAYOUT_COLUMN_SLOTS; ++slot) {
        std::vector<ZUT_CONTROL*> row;
        for (uint32_t column = 0; column < columns; ++column) {
            row.push_back(slots[column][slot]);
        }
        _ZutLinkRing(row, 0);
    }
    // Columns: places, and up and down in a ring.
    for (uint32_t column = 0; column < columns; ++column) {
        std::vector<ZUT_CONTROL*> places(slots[column].begin(), slots[column].begin() + used[column]);
        for (uint32_t slot = 0; slot < places.size(); ++slot) {
            if (places[slot] != nullptr) {
                places[slot]->Row = static_cast<uint8_t>(Screen->Top + 1u + slot);
                places[slot]->Column = static_cast<uint8_t>(Screen->Left + 1u + column * ColumnStep);
            }
        }
        _ZutLinkRing(places, 1);
    }
    return 0;
}

int ZutCheckHexWordText(const char* Text, uint32_t Size)
{
    if (Text == nullptr || Size == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < Size; ++i) {
        const unsigned char character = static_cast<unsigned char>(Text[i]);
        if (character == ';') {
            // A comment runs to its line feed: printable characters and carriage returns.
            for (++i; i < Size && Text[i] != '\n'; ++i) {
                const unsigned char inside = static_cast<unsigned char>(Text[i]);
                if (ZutIsPrintableCharacter(inside) == 0 && inside != '\r') {
                    return 1;
                }
            }
            if (i >= Size) {
                return 1;
            }
            continue;
        }
        if (ZutIsHexDigit(character) == 0 && character != ' ' && character != '\r' && character != '\n') {
            return 1;
        }
    }
    return 0;
}

void ZutParseHexWordText(char* Text, uint32_t* Size)
{
    if (Text == nullptr || Size == nullptr || *Size == 0 || ZutCheckHexWordText(Text, *Size) != 0) {
        return;
    }
    const uint32_t size = *Size;
    uint32_t words = 0;
    for (uint32_t i = 0; i < size;) {
        const unsigned char character = static_cast<unsigned char>(Text[i]);
        if (character == ';') {
            while (i < size && Text[i] != '\n') {
                ++i;
            }
            ++i;
            continue;
        }
        if (ZutIsHexDigit(character) == 0) {
            ++i;
            continue;
        }
        // A last short group reads only what is left of the text.
        const uint32_t count = std::min<uint32_t>(4, size - i);
        const uint16_t word = static_cast<uint16_t>(ZutHexTextToNumber(Text + i, count));
        memcpy(Text + words * 2u, &word, sizeof(word));
        ++words;
        i += count;
    }
    *Size = words * 2u;
}

// ======================================================================== shared state and actions

namespace {

ZUT_REGISTER_SCREEN_STATE ZutRegisterState{};

void _ZutSetAction(uint32_t Code)
{
    ZutRegisterState.LastAction = static_cast<ZUT_ACTION_CODE>(Code);
}

// The handlers that screens install as control actions: each leaves its code behind.
void _ZutLeaveScreenAction(ZUT_CONTROL*)
{
    _ZutSetAction(ZUT_ACTION_LEAVE);
}

void _ZutEscapeAction(ZUT_CONTROL*)
{
    _ZutSetAction(ZUT_ACTION_ESCAPE);
}

void _ZutKeyNumberAction(ZUT_CONTROL*, uint32_t Key)
{
    _ZutSetAction(ZUT_ACTION_KEY_BASE + Key);
}

void _ZutRefreshAction(ZUT_CONTROL*)
{
    _ZutSetAction(ZUT_ACTION_REFRESH);
}

void _ZutCommitAction(ZUT_CONTROL*)
{
    _ZutSetAction(ZUT_ACTION_COMMIT);
}

void _ZutSaveAction(ZUT_CONTROL*)
{
    _ZutSetAction(ZUT_ACTION_SAVE);
}

void _ZutNextPageAction(ZUT_CONTROL*)
{
    _ZutSetAction(ZUT_ACTION_NEXT_PAGE);
}

void _ZutPreviousPageAction(ZUT_CONTROL*)
{
    _ZutSetAction(ZUT_ACTION_PREVIOUS_PAGE);
}

// A function or cursor key in a list field.
void _ZutFunctionKeyCodeAction(ZUT_CONTROL*, uint32_t Key)
{
    _ZutSetAction((Key + 234u) * 256u);
}

// The memory editor's extra-key button; its record is the button's user data.
void _ZutExtraKeyAction(ZUT_CONTROL* Control)
{
    const auto* key = Control != nullptr ? static_cast<const ZUT_SCREEN_EXTRA_KEY*>(Control->UserData) : nullptr;
    if (key != nullptr) {
        _ZutSetAction(static_cast<uint32_t>((key->Key + ZUT_ACTION_KEY_BASE) & 0xFFFF));
    }
}

void _ZutMakeCurrentAction(ZUT_CONTROL* Control)
{
    ZutRegisterState.MemoryCurrent = Control;
}

// F6 and F7 anywhere on the debug print options screen.
void _ZutDebugFunctionKeyAction(ZUT_CONTROL* Control, uint32_t Key)
{
    if (Key == ZUT_EDIT_F1 + 5 || Key == ZUT_EDIT_F1 + 6) {
        _ZutSetAction(ZUT_ACTION_KEY_BASE + Key);
        ZutRegisterState.DebugCurrent = Control;
        return;
    }
    _ZutSetAction(ZUT_ACTION_NONE);
}

// A control of the library's screens: a button or field in the scheme's colours.
void _ZutInitializeScreenControl(ZUT_CONTROL* Control, uint32_t Type, uint32_t Row, uint32_t Column, uint32_t Width)
{
    ZutInitializeControl(Control, Type, 1);
    Control->Row = static_cast<uint8_t>(Row);
    Control->Column = static_cast<uint8_t>(Column);
    Control->Width = static_cast<uint8_t>(std::min<uint32_t>(Width, 79));
}

void _ZutLinkVertically(ZUT_CONTROL* Upper, ZUT_CONTROL* Lower)
{
    ZutLinkControls(Upper, Lower, 1);
}

void _ZutLinkHorizontally(ZUT_CONTROL* Left, ZUT_CONTROL* Right)
{
    ZutLinkControls(Left, Right, 0);
}

// A framed box filled with the window's background; the frame in the given colours.
void _ZutDrawFramedBox(uint32_t Top, uint32_t Left, uint32_t Bottom, uint32_t Right, const char* Title,
                       const ZUT_COLOR_PAIR* FrameColors)
{
    ZUT_SCREEN_BOX box{};
    box.Top = static_cast<uint8_t>(Top);
    box.Left = static_cast<uint8_t>(Left);
    box.Bottom = static_cast<uint8_t>(Bottom);
    box.Right = static_cast<uint8_t>(Right);
    box.Fill = 1;
    box.FillBackground = ZutGetSchemeBackground();
    box.Title = Title;
    box.FrameColors = FrameColors;
    ZutDrawScreenBox(&box);
}

void _ZutUseWindowColors()
{
    _ZutSetColors(ZutGetSchemeForeground(), ZutGetSchemeBackground());
}

// A caller's title framed as the screens show it.
void _ZutFrameTitle(char* Destination, size_t Size, const char* Title, const char* Default)
{
    if (Title == nullptr) {
        snprintf(Destination, Size, "%s", Default);
        return;
    }
    snprintf(Destination, Size, "[ %.75s ]", Title);
}

// The screen saved on entry and put back when the scope ends.
struct ZUT_SAVED_SCREEN {
    std::unique_ptr<ZUT_SCREEN_CELL[]> Cells;
    ZUT_SAVED_SCREEN() : Cells(new (std::nothrow) ZUT_SCREEN_CELL[ZUT_SCREEN_CELL_COUNT])
    {
        if (Cells) {
            ZutSaveScreen(Cells.get());
        }
    }
    ~ZUT_SAVED_SCREEN()
    {
        if (Cells) {
            ZutRestoreScreen(Cells.get());
        }
    }
    ZUT_SAVED_SCREEN(const ZUT_SAVED_SCREEN&) = delete;
    ZUT_SAVED_SCREEN& operator=(const ZUT_SAVED_SCREEN&) = delete;
};

// Controls of one screen, freed when the scope ends.
struct ZUT_CONTROL_BLOCK {
    ZUT_CONTROL* Controls = nullptr;
    explicit ZUT_CONTROL_BLOCK(uint32_t Count)
    {
        if (Count != 0 && Count <= UINT32_MAX / sizeof(ZUT_CONTROL)) {
            Controls = static_cast<ZUT_CONTROL*>(KEL_ALLOCATE(static_cast<uint32_t>(Count * sizeof(ZUT_CONTROL))));
        }
        if (Controls != nullptr) {
            memset(Controls, 0, Count * sizeof(ZUT_CONTROL));
        }
    }
    ~ZUT_CONTROL_BLOCK() { KEL_FREE(Controls); }
    ZUT_CONTROL_BLOCK(const ZUT_CONTROL_BLOCK&) = delete;
    ZUT_CONTROL_BLOCK& operator=(const ZUT_CONTROL_BLOCK&) = delete;
};

bool _ZutIsHexOnly(const char* Text, size_t Length)
{
    for (size_t i = 0; i < Length; ++i) {
        if (ZutIsHexDigit(static_cast<unsigned char>(Text[i])) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

ZUT_REGISTER_SCREEN_STATE* ZutGetRegisterScreenState()
{
    return &ZutRegisterState;
}

// ======================================================================== bit fields

namespace {

// The bits of a field, cut at bit 31.
uint32_t _ZutFieldMask(uint8_t FirstBit, uint8_t BitCount)
{
    if (BitCount == 0 || FirstBit >= 32) {
        return 0;
    }
    const uint64_t ones = BitCount >= 32 ? 0xFFFFFFFFull : (1ull << BitCount) - 1;
    return static_cast<uint32_t>((ones << FirstBit) & 0xFFFFFFFFull);
}

}  // namespace

uint32_t ZutGetBitField(uint32_t Value, uint8_t FirstBit, uint8_t BitCount)
{
    if (BitCount == 0) {
        return Value;
    }
    if (FirstBit >= 32) {
        return 0;
    }
    return (Value & _ZutFieldMask(FirstBit, BitCount)) >> FirstBit;
}

uint32_t ZutSetBitField(uint32_t Value, uint32_t FieldValue, uint8_t FirstBit, uint8_t BitCount)
{
    if (BitCount == 0) {
        return FieldValue;
    }
    // The field value is cut to the field: no bit outside it changes.
    const uint32_t mask = _ZutFieldMask(FirstBit, BitCount);
    const uint64_t shifted = FirstBit < 32 ? static_cast<uint64_t>(FieldValue) << FirstBit : 0;
    return (Value & ~mask) | (static_cast<uint32_t>(shifted & 0xFFFFFFFFull) & mask);
}

uint32_t ZutBitCountToHexDigits(uint32_t BitCount)
{
    return (BitCount + 3) / 4;
}

// ======================================================================== register spaces

namespace {

typedef KEL_STATUS (*ZUT_SPACE_READ)(KEL_ADAPTER_HANDLE Adapter, uint32_t Selector, uint32_t Offset, uint32_t* Value);
typedef KEL_STATUS (*ZUT_SPACE_WRITE)(KEL_ADAPTER_HANDLE Adapter, uint32_t Selector, uint32_t Offset, uint32_t Value);

// The selector is the PHY page, sideband port or I2C address where the space has one.
KEL_STATUS _ZutReadMac(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t* Value)
{
    return KelReadMacRegister32(Adapter, Offset, Value);
}
KEL_STATUS _ZutWriteMac(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Adapter, Offset, Value);
}
KEL_STATUS _ZutReadPhy(KEL_ADAPTER_HANDLE Adapter, uint32_t Page, uint32_t Offset, uint32_t* Value)
{
    uint16_t word = 0;
    const KEL_STATUS status = KelReadPhyRegister16Ex(Adapter, Page, Offset, &word);
    *Value = word;
    return status;
}
KEL_STATUS _ZutWritePhy(KEL_ADAPTER_HANDLE Adapter, uint32_t Page, uint32_t Offset, uint32_t Value)
{
    return KelWritePhyRegister16Ex(Adapter, Page, Offset, static_cast<uint16_t>(Value));
}
KEL_STATUS _ZutReadMphy(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t* Value)
{
    return KelReadMphyRegister(Adapter, Offset, Value);
}
KEL_STATUS _ZutWriteMphy(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t Value)
{
    return KelWriteMphyRegister(Adapter, Offset, Value, 0);
}
KEL_STATUS _ZutReadPci(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelReadPciConfig32(_KelGetAdapterStructure(Adapter)->Location, Offset, Value);
}
KEL_STATUS _ZutWritePci(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelWritePciConfig32(_KelGetAdapterStructure(Adapter)->Location, Offset, Value);
}
KEL_STATUS _ZutReadAnalog(KEL_ADAPTER_HANDLE Adapter, uint32_t Page, uint32_t Offset, uint32_t* Value)
{
    uint8_t byte = 0;
    const KEL_STATUS status = KelReadPagedRegister(Adapter, Page, Offset, &byte);
    *Value = byte;
    return status;
}
KEL_STATUS _ZutWriteAnalog(KEL_ADAPTER_HANDLE Adapter, uint32_t Page, uint32_t Offset, uint32_t Value)
{
    return KelWritePagedRegister(Adapter, Page, Offset, static_cast<uint8_t>(Value));
}
KEL_STATUS _ZutReadExtended(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t* Value)
{
    return KelReadExtendedRegister32(Adapter, Offset, Value);
}
KEL_STATUS _ZutWriteExtended(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t Value)
{
    return KelWriteExtendedRegister32(Adapter, Offset, Value);
}
KEL_STATUS _ZutReadEeprom(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t* Value)
{
    uint16_t word = 0;
    const KEL_STATUS status = KelReadEeprom16(Adapter, Offset, &word);
    *Value = word;
    return status;
}
KEL_STATUS _ZutWriteEeprom(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t Value)
{
    return KelWriteEeprom16(Adapter, Offset, static_cast<uint16_t>(Value));
}
KEL_STATUS _ZutReadPciExpress(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t* Value)
{
    if (!KelIsAdapterHandleValid(Adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelReadPciExConfigDword(_KelGetAdapterStructure(Adapter)->Location, Offset, Value);
}
KEL_STATUS _ZutWritePciExpress(KEL_ADAPTER_HANDLE Adapter, uint32_t, uint32_t Offset, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Adapter)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return KelWritePciExConfig32(_KelGetAdapterStructure(Adapter)->Location, Offset, Value);
}
KEL_STATUS _ZutReadSideband(KEL_ADAPTER_HANDLE Adapter, uint32_t Port, uint32_t Offset, uint32_t* Value)
{
    return KelReadSbCyvraRegister(Adapter, Offset, Port, Value);
}
KEL_STATUS _ZutWriteSideband(KEL_ADAPTER_HANDLE Adapter, uint32_t Port, uint32_t Offset, uint32_t Value)
{
    return KelWriteSbCyvraRegister(Adapter, Offset, Port, Value);
}
KEL_STATUS _ZutReadI2C(KEL_ADAPTER_HANDLE Adapter, uint32_t Address, uint32_t Offset, uint32_t* Value)
{
    uint16_t word = 0;
    const KEL_STATUS status =
        KelReadI2CCombined(Adapter, static_cast<uint16_t>(Offset), &word, static_cast<uint8_t>(Address));
    *Value = word;
    return status;
}
KEL_STATUS _ZutWriteI2C(KEL_ADAPTER_HANDLE Adapter, uint32_t Address, uint32_t Offset, uint32_t Value)
{
    return KelWriteI2CCombined(Adapter, static_cast<uint16_t>(Offset), static_cast<uint16_t>(Value),
                               static_cast<uint8_t>(Address));
}

void _ZutRegisterFieldEnterAction(ZUT_CONTROL* Field, uint32_t Space);

// The leave callback and Enter action of a list field of one space.
template <uint32_t Space>
void _ZutSpaceFieldLeave(ZUT_CONTROL* Field)
{
    _ZutWriteRegisterField(Field, Space);
}
template <uint32_t Space>
void _ZutSpaceFieldEnter(ZUT_CONTROL* Field)
{
    _ZutRegisterFieldEnterAction(Field, Space);
}

// Where the selector of a space comes from outside a mixed list.
enum ZUT_SELECTOR : uint8_t { ZUT_SELECTOR_NONE, ZUT_SELECTOR_PAGE, ZUT_SELECTOR_PORT, ZUT_SELECTOR_I2C };

// One register space: width, access, selector, list layout (first row, offset and value
// columns, rows besides the items), offset format on screen, and the dump's form. The
// offset column holds "0x" and the offset's digits, so that a blank parts it from the value.
struct ZUT_SPACE_INFO {
    uint8_t Defined;
    uint8_t Listed;
    uint8_t Bits;
    ZUT_SPACE_READ Read;
    ZUT_SPACE_WRITE Write;
    ZUT_SELECTOR Selector;
    uint8_t FirstRow;
    uint8_t OffsetWidth;
    uint8_t ValueWidth;
    uint8_t ExtraRows;
    const char* OffsetFormat;
    uint8_t ClearBit31;
    const char* DumpTitle;
    const char* DumpColumns;
    const char* DumpOffsetFormat;
    uint8_t DumpNames;
    ZUT_CONTROL_CALLBACK Leave;
    ZUT_CONTROL_CALLBACK Enter;
};

constexpr char ZutNamedColumns[] = "Offset   Value     Description\n";

constexpr std::array<ZUT_SPACE_INFO, ZUT_SPACE_COUNT> ZutSpaces = {{
    {1, 1, 32, _ZutReadMac, _ZutWriteMac, ZUT_SELECTOR_NONE, 2, 8, 8, 0, "%05x", 0, "MAC Registers\n", ZutNamedColumns,
     "%05x", 1, _ZutSpaceFieldLeave<0>, _ZutSpaceFieldEnter<0>},
    {1, 1, 16, _ZutReadPhy, _ZutWritePhy, ZUT_SELECTOR_PAGE, 4, 6, 4, 2, "%04x", 0, "PHY Registers\n",
     "Offset   Value\n", "%05x", 0, _ZutSpaceFieldLeave<1>, _ZutSpaceFieldEnter<1>},
    {1, 1, 32, _ZutReadMphy, _ZutWriteMphy, ZUT_SELECTOR_NONE, 2, 11, 8, 0, "%08x", 0, "mPHY Registers\n",
     "Offset      Value\n", "%08x", 0, _ZutSpaceFieldLeave<2>, _ZutSpaceFieldEnter<2>},
    {1, 1, 32, _ZutReadPci, _ZutWritePci, ZUT_SELECTOR_NONE, 2, 8, 8, 0, "%05x", 0, "Pci Registers\n",
     ZutNamedColumns, "%05x", 1, _ZutSpaceFieldLeave<3>, _ZutSpaceFieldEnter<3>},
    {1, 1, 8, _ZutReadAnalog, _ZutWriteAnalog, ZUT_SELECTOR_PAGE, 2, 7, 2, 0, "%05x", 0, "Analog Registers\n",
     ZutNamedColumns, "%05x", 1, _ZutSpaceFieldLeave<4>, _ZutSpaceFieldEnter<4>},
    {},
    {1, 1, 32, _ZutReadExtended, _ZutWriteExtended, ZUT_SELECTOR_NONE, 2, 8, 8, 0, "%05x", 0, "MAC Registers\n",
     ZutNamedColumns, "%05x", 1, _ZutSpaceFieldLeave<6>, _ZutSpaceFieldEnter<6>},
    {1, 1, 16, _ZutReadEeprom, _ZutWriteEeprom, ZUT_SELECTOR_NONE, 4, 7, 4, 2, "%05x", 0, "EEPROM Values\n",
     ZutNamedColumns, "%05x", 1, _ZutSpaceFieldLeave<7>, _ZutSpaceFieldEnter<7>},
    {1, 1, 32, _ZutReadPciExpress, _ZutWritePciExpress, ZUT_SELECTOR_NONE, 2, 8, 8, 0, "%05x", 0,
     "Pci(e) Registers\n", ZutNamedColumns, "%05x", 1, _ZutSpaceFieldLeave<8>, _ZutSpaceFieldEnter<8>},
    {1, 1, 32, nullptr, nullptr, ZUT_SELECTOR_NONE, 2, 7, 8, 0, "%05x", 0, "Register Contents\n", ZutNamedColumns,
     "%05x", 1, _ZutSpaceFieldLeave<9>, _ZutSpaceFieldEnter<9>},
    {1, 1, 32, _ZutReadMac, _ZutWriteMac, ZUT_SELECTOR_NONE, 2, 8, 8, 0, "%04x", 1, "MAC Registers\n",
     ZutNamedColumns, "%04x", 1, _ZutSpaceFieldLeave<10>, _ZutSpaceFieldEnter<10>},
    {1, 1, 32, _ZutReadSideband, _ZutWriteSideband, ZUT_SELECTOR_PORT, 2, 11, 8, 0, "%08x", 0,
     "CYVRA SB Registers\n", "Offset      Value\n", "%08x", 0, _ZutSpaceFieldLeave<11>, _ZutSpaceFieldEnter<11>},
    {},
    {1, 0, 16, _ZutReadI2C, _ZutWriteI2C, ZUT_SELECTOR_I2C, 0, 0, 0, 0, "%04x", 0, nullptr, nullptr, nullptr, 0,
     _ZutSpaceFieldLeave<13>, _ZutSpaceFieldEnter<13>},
}};

const ZUT_SPACE_INFO* _ZutSpaceInfo(uint32_t Space)
{
    return Space < ZutSpaces.size() && ZutSpaces[Space].Defined != 0 ? &ZutSpaces[Space] : nullptr;
}

// The register of a space that has access functions (not the mixed code).
bool _ZutHasAccess(uint32_t Space)
{
    const ZUT_SPACE_INFO* info = _ZutSpaceInfo(Space);
    return info != nullptr && info->Read != nullptr;
}

// The selector of a space from the shared state.
uint32_t _ZutSharedSelector(uint32_t Space)
{
    switch (ZutSpaces[Space].Selector) {
    case ZUT_SELECTOR_PAGE:
        return ZutRegisterState.CurrentPhyPage;
    case ZUT_SELECTOR_PORT:
        return ZutRegisterState.SidebandPort;
    case ZUT_SELECTOR_I2C:
        return ZutRegisterState.I2CAddress;
    default:
        return 0;
    }
}

// Reads one register; the value is cleared first, so a failed read gives 0.
KEL_STATUS _ZutReadSpace(KEL_ADAPTER_HANDLE Adapter, uint32_t Space, uint32_t Selector, uint32_t Offset,
                         uint32_t* Value)
{
    *Value = 0;
    if (!_ZutHasAccess(Space)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_STATUS status = ZutSpaces[Space].Read(Adapter, Selector, Offset, Value);
    if (status != KEL_SUCCESS) {
        *Value = 0;
    }
    return status;
}

KEL_STATUS _ZutWriteSpace(KEL_ADAPTER_HANDLE Adapter, uint32_t Space, uint32_t Selector, uint32_t Offset,
                          uint32_t Value)
{
    if (!_ZutHasAccess(Space)) {
        return KEL_INVALID_PARAMETER;
    }
    return ZutSpaces[Space].Write(Adapter, Selector, Offset, Value);
}

uint32_t _ZutSpaceWidthMask(uint32_t Space)
{
    const uint32_t bits = _ZutHasAccess(Space) ? ZutSpaces[Space].Bits : 32;
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Hex digits of a whole register of the space.
uint32_t _ZutSpaceDigits(uint32_t Space)
{
    return _ZutHasAccess(Space) ? ZutSpaces[Space].Bits / 4u : 8u;
}

}  // namespace

// ======================================================================== value editors

char* _ZutBinaryText(uint64_t Value, uint32_t Digits, uint8_t Grouped)
{
    char* text = ZutRegisterState.BinaryText;
    const uint32_t bits = 4 * std::min<uint32_t>(Digits, 8);
    size_t out = 0;
    for (uint32_t i = 0; i < bits; ++i) {
        const uint32_t bit = bits - 1 - i;
        text[out++] = ((Value >> bit) & 1u) != 0 ? '1' : '0';
        if (Grouped != 0 && bit % 4 == 0 && bit != 0) {
            text[out++] = ' ';
        }
    }
    text[out] = '\0';
    return text;
}

char* ZutHexTextToBinaryText(const char* HexText, uint8_t Grouped)
{
    if (HexText == nullptr) {
        return nullptr;
    }
    return _ZutBinaryText(ZutHexStringToNumber(HexText), static_cast<uint32_t>(strlen(HexText)), Grouped);
}

uint64_t _ZutBinaryTextValue(const char* Text)
{
    if (Text == nullptr) {
        return 0;
    }
    const size_t length = strlen(Text);
    uint64_t value = 0;
    for (size_t k = 0; k < length && k < 64; ++k) {
        if (Text[length - 1 - k] == '1') {
            value |= 1ull << k;
        }
    }
    return value;
}

namespace {

// Where a pop-up editor opens: the cursor, which drawing the edited field left after it.
void _ZutEditorOrigin(uint32_t* Row, uint32_t* Column)
{
    uint8_t row = 0;
    uint8_t column = 0;
    ZutGetCursorPosition(&row, &column);
    *Row = row;
    *Column = column;
}

// Keeps a window of the given height on the screen's last rows.
uint32_t _ZutKeepRowOnScreen(uint32_t Row, uint32_t Height)
{
    const uint32_t rows = ZutGetScreenRows();
    return Row + Height >= rows ? rows - Height - 1 : Row;
}

void _ZutUpperCaseHex(char* Text)
{
    for (char* c = Text; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'f') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
}

constexpr uint32_t ZUT_BIT_EDITOR_DIGITS = 8;

uint8_t _ZutRunBitEditor(char* Text, uint32_t Digits, uint32_t HexType)
{
    if (Text == nullptr) {
        return 0;
    }
    if (Digits > ZUT_BIT_EDITOR_DIGITS) {
        return ZutEditLongHexValue(Text, Digits);
    }
    const uint32_t n = static_cast<uint32_t>(strnlen(Text, ZUT_BIT_EDITOR_DIGITS));
    if (n == 0) {
        return 0;
    }
    ZUT_CONTROL_BLOCK fields(n + 1);
    if (fields.Controls == nullptr) {
        return 0;  // nothing to edit with: the text stays as it was
    }
    ZUT_SAVED_SCREEN saved;
    uint32_t top = 0;
    uint32_t left = 0;
    _ZutEditorOrigin(&top, &left);
    const uint32_t groupsWidth = 5 * (n + 1);
    const uint32_t width = std::max<uint32_t>(groupsWidth, 17);
    if (left + groupsWidth + 7 > 79) {
        left = 78 - groupsWidth;
    }
    // The narrow windows of one or two digits would still reach past the right edge.
    if (left + width + 1 > 79) {
        left = 78 - width;
    }
    top = _ZutKeepRowOnScreen(top, 6);

    ZUT_CONTROL* hex = &fields.Controls[0];
    _ZutInitializeScreenControl(hex, HexType, top + 1, left + 6, Digits);
    snprintf(hex->Text, sizeof(hex->Text), "%s", Text);
    hex->EscAction = _ZutEscapeAction;
    hex->EnterActs = 1;
    for (uint32_t i = 1; i <= n; ++i) {
        ZUT_CONTROL* group = &fields.Controls[i];
        _ZutInitializeScreenControl(group, ZUT_CONTROL_BUTTON, top + 2, left + 6 + 5 * (i - 1), 4);
        group->Value = i;
        group->SecondValue = n - i;
        group->Bound = hex;
        group->Up = hex;
        group->Right = &fields.Controls[i == n ? 1 : i + 1];
        group->Left = &fields.Controls[i == 1 ? n : i - 1];
        group->EnterAction = _ZutEditNibbleBits;
        group->EscAction = _ZutEscapeAction;
    }
    hex->Down = &fields.Controls[1];

    const ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    {
        ZUT_COLOR_KEEPER keeper;
        _ZutDrawFramedBox(top, left, top + 6, left + width + 1, nullptr, &scheme->Window);
        _ZutUseWindowColors();
        ZutPrintAt(top + 1, left + 1, "%s", "Hex: ");
        ZutPrintAt(top + 2, left + 1, "%s", "Bin: ");
        ZutPrintAt(top + 3, left + 1, "%s", "Bit# ");
        const char* help = width < 25 ? "ENT=save ESC=quit"
                                      : width > 39 ? "[ENTER] on hex=save  [ESC]=quit no save" : "[ENTER]=save   [ESC]=quit";
        ZutPrintAt(top + 5, left + 1, "%s", help);
        ZutSetCursorPosition(top + 3, left + 6);
        for (uint32_t i = 0; i < n; ++i) {
            ZutPrint("  %.2u ", 4 * (n - 1 - i));
        }
    }

    _ZutSetAction(ZUT_ACTION_NONE);
    for (;;) {
        const uint64_t value = ZutHexStringToNumber(hex->Text);
        for (uint32_t i = 1; i <= n; ++i) {
            ZUT_CONTROL* group = &fields.Controls[i];
            snprintf(group->Text, sizeof(group->Text), "%s", _ZutBinaryText((value >> (4 * (n - i))) & 0xF, 1, 0));
        }
        for (uint32_t i = 0; i <= n; ++i) {
            fields.Controls[i].Draw(&fields.Controls[i]);
        }
        const uint32_t start = ZutRegisterState.LastAction <= n ? ZutRegisterState.LastAction : 0;
        _ZutSetAction(ZUT_ACTION_NONE);
        _ZutRunControls(&fields.Controls[start]);
        const uint32_t code = ZutRegisterState.LastAction;
        if (code >= 1 && code <= n) {
            continue;
        }
        if (code == ZUT_ACTION_ESCAPE) {
            break;
        }
        _ZutUpperCaseHex(hex->Text);
        if (_ZutIsHexOnly(hex->Text, strlen(hex->Text))) {
            break;
        }
        _ZutSetAction(ZUT_ACTION_NONE);
    }
    if (ZutRegisterState.LastAction == ZUT_ACTION_ESCAPE) {
        _ZutSetAction(ZUT_ACTION_NONE);
        return 0;
    }
    memcpy(Text, hex->Text, n);
    // A text made shorter ends where the field's text ends.
    if (strlen(hex->Text) < n) {
        Text[strlen(hex->Text)] = '\0';
    }
    return 1;
}

}  // namespace

uint8_t ZutEditHexValue(char* Text, uint32_t Digits)
{
    return _ZutRunBitEditor(Text, Digits, ZUT_CONTROL_HEX);
}

uint8_t ZutEditHexValue(uint8_t* Text, uint32_t Digits)
{
    return ZutEditHexValue(reinterpret_cast<char*>(Text), Digits);
}

uint8_t ZutEditHexValueEx(char* Text, uint32_t Digits)
{
    return _ZutRunBitEditor(Text, Digits, ZUT_CONTROL_HEX_NO_BACKSPACE);
}

uint8_t ZutEditHexValueEx(uint8_t* Text, uint32_t Digits)
{
    return ZutEditHexValueEx(reinterpret_cast<char*>(Text), Digits);
}

void _ZutEditNibbleBits(ZUT_CONTROL* Group)
{
    if (Group == nullptr || Group->Bound == nullptr) {
        return;
    }
    auto* hex = static_cast<ZUT_CONTROL*>(Group->Bound);
    {
        ZUT_SAVED_SCREEN saved;
        uint32_t top = 0;
        uint32_t left = 0;
        _ZutEditorOrigin(&top, &left);
        if (left + 4 + 2 > 80) {
            left = 78 - 4;
        }
        top = _ZutKeepRowOnScreen(top, 2);
        ZUT_CONTROL field{};
        _ZutInitializeScreenControl(&field, ZUT_CONTROL_BINARY_MOVING, top + 1, left + 1, Group->Width);
        snprintf(field.Text, sizeof(field.Text), "%s", Group->Text);
        field.EscAction = _ZutEscapeAction;
        _ZutDrawFramedBox(top, left, top + 2, left + 5, nullptr, &ZutGetColorScheme()->Window);
        for (;;) {
            _ZutSetAction(ZUT_ACTION_NONE);
            field.Draw(&field);
            _ZutRunControls(&field);
            if (ZutRegisterState.LastAction == ZUT_ACTION_ESCAPE) {
                break;
            }
            if (strspn(field.Text, "01") == strlen(field.Text)) {
                break;
            }
        }
        if (ZutRegisterState.LastAction == ZUT_ACTION_ESCAPE) {
            _ZutSetAction(ZUT_ACTION_NONE);
        } else {
            snprintf(Group->Text, sizeof(Group->Text), "%s", field.Text);
            _ZutSetAction(Group->Value);
        }
    }
    // The group's digit in the hex text, in the text's own case.
    const size_t length = strlen(hex->Text);
    if (Group->SecondValue < length) {
        const uint32_t digit = static_cast<uint32_t>(_ZutBinaryTextValue(Group->Text) & 0xF);
        const bool lower = hex->Text[0] >= 'a' && hex->Text[0] <= 'z';
        const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
        hex->Text[length - 1 - Group->SecondValue] = digits[digit];
    }
}

uint8_t ZutEditLongHexValue(char* Text, uint32_t Digits)
{
    if (Text == nullptr) {
        return 0;
    }
    const uint32_t digits = std::min<uint32_t>(Digits, 77);
    uint8_t saved = 0;
    {
        ZUT_SAVED_SCREEN screen;
        uint32_t top = 0;
        uint32_t left = 0;
        _ZutEditorOrigin(&top, &left);
        if (left + digits + 2 > 80) {
            left = 78 - digits;
        }
        top = _ZutKeepRowOnScreen(top, 2);
        ZUT_CONTROL field{};
        _ZutInitializeScreenControl(&field, ZUT_CONTROL_HEX, top + 1, left + 1, digits);
        snprintf(field.Text, sizeof(field.Text), "%.79s", Text);
        field.EscAction = _ZutEscapeAction;
        _ZutDrawFramedBox(top, left, top + 2, left + digits + 1, nullptr, &ZutGetColorScheme()->Window);
        for (;;) {
            _ZutSetAction(ZUT_ACTION_NONE);
            field.Draw(&field);
            _ZutRunControls(&field);
            if (ZutRegisterState.LastAction == ZUT_ACTION_ESCAPE) {
                break;
            }
            _ZutUpperCaseHex(field.Text);
            if (_ZutIsHexOnly(field.Text, strlen(field.Text))) {
                break;
            }
        }
        if (ZutRegisterState.LastAction == ZUT_ACTION_ESCAPE) {
            _ZutSetAction(ZUT_ACTION_NONE);
        } else {
            const size_t length = std::min<size_t>(strlen(field.Text), digits);
            memcpy(Text, field.Text, length);
            if (length < digits) {
                Text[length] = '\0';
            }
            saved = 1;
        }
    }
    return saved;
}

uint8_t ZutEditLongHexValue(uint8_t* Text, uint32_t Digits)
{
    return ZutEditLongHexValue(reinterpret_cast<char*>(Text), Digits);
}

void _ZutEditBoundValue(ZUT_CONTROL* Field)
{
    if (Field == nullptr) {
        return;
    }
    char before[ZUT_CONTROL_TEXT_SIZE];
    memcpy(before, Field->Text, sizeof(before));
    ZutSetCursorPosition(Field->Row, std::min<uint32_t>(Field->Column + Field->Width, ZUT_SCREEN_COLUMNS - 1));
    ZutEditHexValue(Field->Text, Field->Width);
    if (memcmp(before, Field->Text, sizeof(before)) != 0) {
        Field->Modified = 1;
        const uint64_t value = ZutHexStringToNumber(Field->Text);
        if (Field->Bound != nullptr) {
            switch (Field->Width) {
            case 2: {
                const uint8_t byte = static_cast<uint8_t>(value);
                memcpy(Field->Bound, &byte, sizeof(byte));
                break;
            }
            case 4: {
                const uint16_t word = static_cast<uint16_t>(value);
                memcpy(Field->Bound, &word, sizeof(word));
                break;
            }
            case 8: {
                const uint32_t dword = static_cast<uint32_t>(value);
                memcpy(Field->Bound, &dword, sizeof(dword));
                break;
            }
            case 16:
                memcpy(Field->Bound, &value, sizeof(value));
                break;
            default:
                break;
            }
        }
    }
    Field->Draw(Field);
    _ZutMakeCurrentAction(Field);
}

// ======================================================================== register lists

namespace {

const ZUT_SPACE_INFO& _ZutListSpace(const ZUT_REGISTER_LIST* List)
{
    static constexpr ZUT_SPACE_INFO none{};
    const ZUT_SPACE_INFO* info = _ZutSpaceInfo(List->Space);
    return info != nullptr && info->Listed != 0 ? *info : none;
}

// The space, selector and field an item's register is reached with.
struct ZUT_ITEM_ACCESS {
    uint32_t Space;
    uint32_t Selector;
    uint8_t FirstBit;
    uint8_t BitCount;
};

ZUT_ITEM_ACCESS _ZutItemAccess(const ZUT_REGISTER_ITEM* Item, uint32_t ListSpace)
{
    if (ListSpace == ZUT_SPACE_MIXED) {
        return {Item->Space, Item->Page, Item->FirstBit, Item->BitCount};
    }
    const uint32_t selector = _ZutHasAccess(ListSpace) ? _ZutSharedSelector(ListSpace) : 0;
    return {ListSpace, selector, Item->FirstBit, Item->BitCount};
}

// Digits of an item's value: its field's, at most the space's register.
uint32_t _ZutItemDigits(const ZUT_REGISTER_ITEM* Item, uint32_t ListSpace, uint32_t ListWidth)
{
    const uint32_t natural = ListSpace == ZUT_SPACE_MIXED ? _ZutSpaceDigits(Item->Space) : ListWidth;
    const uint32_t digits = ZutBitCountToHexDigits(Item->BitCount);
    return Item->BitCount == 0 || digits > natural ? natural : digits;
}

// A register name as the screen shows it: "%d" is the item's index and "%%" a percent
// sign; anything else is text.
void _ZutExpandRegisterName(const char* Name, uint32_t Index, char* Text, size_t Size)
{
    size_t out = 0;
    for (size_t i = 0; Name[i] != '\0' && out + 1 < Size; ++i) {
        if (Name[i] == '%' && Name[i + 1] == 'd') {
            const int written = snprintf(Text + out, Size - out, "%u", Index);
            out = std::min(Size - 1, out + static_cast<size_t>(std::max(written, 0)));
            ++i;
        } else if (Name[i] == '%' && Name[i + 1] == '%') {
            Text[out++] = '%';
            ++i;
        } else {
            Text[out++] = Name[i];
        }
    }
    Text[out] = '\0';
}

// The register offset as a list shows and dumps it.
void _ZutFormatOffset(char* Text, size_t Size, const char* Format, uint8_t ClearBit31, uint32_t Offset)
{
    snprintf(Text, Size, Format, ClearBit31 != 0 ? (Offset & 0x7FFFFFFFu) : Offset);
    ZutStringToUpper(Text);
}

uint32_t _ZutRegisterOffset(const ZUT_REGISTER_ITEM* Item)
{
    return Item->Offset + ZutRegisterState.OffsetBase;
}

}  // namespace

ZUT_REGISTER_LIST* _ZutCreateRegisterList(KEL_ADAPTER_HANDLE Adapter, uint32_t Space, uint32_t Columns,
                                          const char* Title, ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint8_t ViewOnly)
{
    auto* list = static_cast<ZUT_REGISTER_LIST*>(KEL_ALLOCATE(sizeof(ZUT_REGISTER_LIST)));
    if (list == nullptr) {
        return nullptr;
    }
    memset(list, 0, sizeof(*list));
    list->Adapter = Adapter;
    list->Space = Space;
    list->Columns = Columns;
    list->ViewOnly = ViewOnly;
    list->ExtraKey = ExtraKey;
    _ZutFrameTitle(list->Title, sizeof(list->Title), Title != nullptr ? Title : "", "");
    return list;
}

ZUT_REGISTER_LIST* _ZutCreateContextRegisterList(void* Context, uint32_t Space, uint32_t Columns, const char* Title,
                                                 uint8_t ViewOnly)
{
    ZUT_REGISTER_LIST* list = _ZutCreateRegisterList(nullptr, Space, Columns, Title, nullptr, ViewOnly);
    if (list != nullptr) {
        list->Context = Context;
    }
    return list;
}

KEL_STATUS _ZutAddRegisterItem(ZUT_REGISTER_LIST* List, uint32_t Offset, uint32_t Page, uint8_t FirstBit,
                               uint8_t BitCount, uint32_t Space, const char* Name, uint8_t ShowOffset,
                               uint8_t ShowName)
{
    if (List == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    auto* item = static_cast<ZUT_REGISTER_ITEM*>(KEL_ALLOCATE(sizeof(ZUT_REGISTER_ITEM)));
    if (item == nullptr) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    memset(item, 0, sizeof(*item));
    snprintf(item->Name, sizeof(item->Name), "%.79s", Name != nullptr ? Name : "");
    item->ShowName = ShowName;
    item->Offset = Offset;
    item->ShowOffset = ShowOffset;
    item->Page = Page;
    item->FirstBit = FirstBit;
    item->BitCount = BitCount;
    item->Space = Space;
    ZUT_CONTROL* field = &item->Field;
    ZutInitializeControl(field, ZUT_CONTROL_BUTTON, 1);
    // Spaces without an Enter action of their own (the MAC-like ones and the mixed list)
    // take the MAC one.
    const bool own = Space == ZUT_SPACE_PHY || Space == ZUT_SPACE_MPHY || Space == ZUT_SPACE_PCI ||
                     Space == ZUT_SPACE_ANALOG || Space == ZUT_SPACE_EEPROM || Space == ZUT_SPACE_PCI_EXPRESS ||
                     Space == ZUT_SPACE_SIDEBAND;
    field->EnterAction = ZutSpaces[own ? Space : ZUT_SPACE_MAC].Enter;
    field->EscAction = _ZutLeaveScreenAction;
    field->SecondValue = Offset;
    field->Bound = item;
    field->UserData = List->Adapter;
    if (List->Tail == nullptr) {
        List->Head = item;
    } else {
        List->Tail->Next = item;
        item->Previous = List->Tail;
    }
    List->Tail = item;
    ++List->Count;
    return KEL_SUCCESS;
}

KEL_STATUS _ZutAddPlainRegisterItem(ZUT_REGISTER_LIST* List, uint32_t Offset, const char* Name, uint8_t ShowOffset,
                                    uint8_t ShowName)
{
    return _ZutAddRegisterItem(List, Offset, 0, 0, 0, ZUT_SPACE_MAC, Name, ShowOffset, ShowName);
}

KEL_STATUS _ZutFreeRegisterList(ZUT_REGISTER_LIST* List)
{
    if (List == nullptr) {
        return KEL_SUCCESS;
    }
    for (ZUT_REGISTER_ITEM* item = List->Head; item != nullptr;) {
        ZUT_REGISTER_ITEM* next = item->Next;
        KEL_FREE(item);
        item = next;
    }
    KEL_FREE(List);
    return KEL_SUCCESS;
}

KEL_STATUS _ZutLayoutRegisterList(ZUT_REGISTER_LIST* List)
{
    if (List == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const ZUT_SPACE_INFO& info = _ZutListSpace(List);
    const uint32_t count = List->Count;
    if (List->Columns == 0) {
        List->Columns = count + info.ExtraRows <= 20 ? 1 : 2;
    }
    if (List->Columns != 1 && List->Columns != 2) {
        return KEL_SUCCESS;  // a column count of the caller's own: nothing is placed
    }
    const bool mixed = List->Space == ZUT_SPACE_MIXED;
    const uint32_t L = info.OffsetWidth;
    const uint32_t V = info.ValueWidth;
    const uint32_t half = List->Columns == 2 ? count / 2 : count;
    bool anyName = false;
    bool anyOffset = false;
    uint32_t w1 = 0;
    uint32_t w2 = 0;
    uint32_t index = 0;
    for (const ZUT_REGISTER_ITEM* item = List->Head; item != nullptr; item = item->Next, ++index) {
        anyName = anyName || item->ShowName != 0;
        anyOffset = anyOffset || item->ShowOffset != 0;
        uint32_t& widest = index < half ? w1 : w2;
        widest = std::max<uint32_t>(widest, static_cast<uint32_t>(strlen(item->Name)));
    }
    if (List->Columns == 1) {
        w1 = std::max(w1, w2);
        w2 = 0;
    }
    if (anyName) {
        const uint32_t width = List->Columns == 1 ? V + w1 + (anyOffset ? L + 4 : 4)
                                                  : w1 + w2 + 2 * V + (anyOffset ? 2 * L + 4 : 4);
        if (width > 75) {
            ZutShowErrorFormatted("Internal Error: Screen exceeds horizontal columns by %d characters",
                                  static_cast<int>(width - 75));
            return ZUT_STATUS_SCREEN_TOO_WIDE;
        }
    }
    index = 0;
    for (ZUT_REGISTER_ITEM* item = List->Head; item != nullptr; item = item->Next, ++index) {
        const bool second = index >= half;
        const uint32_t row = info.FirstRow + (second ? index - half : index);
        const uint32_t digits = _ZutItemDigits(item, List->Space, V);
        uint32_t nameColumn = 2;
        uint32_t offsetColumn = w1 + 3;
        uint32_t valueColumn = mixed ? w1 + L + 12 - digits : w1 + L + 4;
        if (second) {
            nameColumn = mixed ? w1 + L + 14 : w1 + L + V + 6;
            offsetColumn = mixed ? w1 + w2 + L + 15 : w1 + w2 + L + V + 7;
            valueColumn = mixed ? w1 + w2 + 2 * L + 24 - digits : w1 + w2 + 2 * L + V + 8;
        }
        item->NameRow = item->OffsetRow = item->Field.Row = static_cast<uint8_t>(row);
        item->NameColumn = static_cast<uint8_t>(nameColumn);
        item->OffsetColumn = static_cast<uint8_t>(offsetColumn);
        item->Field.Column = static_cast<uint8_t>(valueColumn);
        item->Field.Width = static_cast<uint8_t>(digits);
    }
    return KEL_SUCCESS;
}

// ======================================================================== PHY details panel

namespace {

// Vendor lines by the upper word of the PHY identifier; the marked ones add the external
// PHY's firmware version.
struct ZUT_PHY_VENDOR {
    uint16_t HighWord;
    const char* Line;
    uint8_t FirmwareLine;
};
constexpr std::array<ZUT_PHY_VENDOR, 9> ZutPhyVendors = {{
    {0x02A8, "PHY Vendor:   Korva", 0},
    {0x0154, "PHY Vendor:   Korva", 0},
    {0x0141, "PHY Vendor:   Korva-M", 0},
    {0x67C9, "PHY Vendor:   Korva-Wox", 0},
    {0x0013, "PHY Vendor:   Korva-L1", 0},
    {0x004D, "PHY Vendor:   Korva-Ath", 0},
    {0x00A1, "PHY Vendor:   Korva-Tn", 1},
    {0x0342, "PHY Vendor:   Korva-Al", 1},
    {0x03A1, "PHY Vendor:   Korva-AQ", 1},
}};

constexpr uint32_t ZUT_PANEL_COLUMN = 33;
constexpr uint32_t ZUT_NO_PHY = 0xFFFFFFFF;
// A PHY of this identifier answers from page 0 only once register 31 is cleared.
constexpr uint32_t ZUT_PAGED_PHY_ID = 0x02A80380;

// The module-5 adapter's per-port PHY addresses, when the module has filled its external-PHY
// information.
bool _ZutModule5PhyAddresses(KEL_ADAPTER_HANDLE Adapter, std::array<uint32_t, 4>* Addresses)
{
    qorv_module_context* context = _KelQorvGetContext(Adapter);
    if (context == nullptr || context->module.external_phy_valid == 0) {
        return false;
    }
    for (size_t port = 0; port < Addresses->size(); ++port) {
        (*Addresses)[port] = context->module.link.phy_addresses[port];
    }
    return true;
}

}  // namespace

KEL_STATUS _ZutShowPhyAddressPanel(ZUT_REGISTER_LIST* List)
{
    if (List == nullptr || !KelIsAdapterHandleValid(List->Adapter)) {
        return KEL_SUCCESS;
    }
    const KEL_DEVICE_LOCATION location = _KelGetAdapterStructure(List->Adapter)->Location;
    std::array<uint32_t, 4> addresses{};
    if (!KelModuleIsSupportedDevice(&location, 5) || !_ZutModule5PhyAddresses(List->Adapter, &addresses)) {
        return KEL_SUCCESS;
    }
    ZutPrintAt(12, ZUT_PANEL_COLUMN, "%s", "Available PHY Addresses:");
    for (uint32_t port = 0; port < addresses.size(); ++port) {
        ZutPrintAt(13 + port, ZUT_PANEL_COLUMN, "Port%u:        0x%08X", port, addresses[port]);
    }
    return KEL_SUCCESS;
}

namespace {

void _ZutDrawPhyPanel(ZUT_REGISTER_LIST* List)
{
    KEL_ADAPTER_HANDLE adapter = List->Adapter;
    const uint32_t address = KelGetPhyAddress(adapter);
    uint32_t id = 0;
    KelGetPhyId(adapter, &id);
    if (id == ZUT_PAGED_PHY_ID) {
        KelWritePhyRegister(adapter, 31, 0);
    }
    ZutPrintAt(2, 3, "%s", "[PHY Registers]");
    ZutPrintAt(2, ZUT_PANEL_COLUMN, "%s", "[PHY Details]");
    if (address == ZUT_NO_PHY) {
        ZutPrintAt(4, ZUT_PANEL_COLUMN, "%s", "No PHY Found");
        return;
    }
    ZutPrintAt(4, ZUT_PANEL_COLUMN, "PHY Address:  0x%08X", address);
    ZutPrintAt(5, ZUT_PANEL_COLUMN, "PHY OUI:      0x%06X", id >> 10);
    ZutPrintAt(6, ZUT_PANEL_COLUMN, "PHY Model:    0x%02X", (id >> 4) & 0x3F);
    ZutPrintAt(7, ZUT_PANEL_COLUMN, "PHY Revision: 0x%01X", id & 0xF);
    uint16_t high = 0;
    KelGetPhyIdHighWord(adapter, &high);
    const auto vendor = std::find_if(ZutPhyVendors.begin(), ZutPhyVendors.end(),
                                     [&](const ZUT_PHY_VENDOR& Row) { return Row.HighWord == high; });
    if (vendor == ZutPhyVendors.end()) {
        ZutPrintAt(8, ZUT_PANEL_COLUMN, "PHY Vendor:   Other %04x", high);
    } else {
        ZutPrintAt(8, ZUT_PANEL_COLUMN, "%s", vendor->Line);
        if (vendor->FirmwareLine != 0) {
            uint16_t version = 0;
            KelGetExternalPhyFirmwareVersion(adapter, &version);
            ZutPrintAt(9, ZUT_PANEL_COLUMN, "PHY Rev:      %04x", version);
        }
    }
    _ZutShowPhyAddressPanel(List);
    ZutPrintAt(10, ZUT_PANEL_COLUMN, "PHY Page:     0x%X", ZutRegisterState.CurrentPhyPage);
    ZutPrintAt(21, 2, "%s", "[F7] Set PHY Page  [F8] Set Phy Address [F9] Set Offset");
}

// A PHY prompt: the answer's hexadecimal value, 16 bits; a cancelled prompt answers 0.
uint16_t _ZutAskPhyValue(const char* Title, uint32_t Current)
{
    char initial[16];
    snprintf(initial, sizeof(initial), "%X", Current);
    return static_cast<uint16_t>(ZutHexStringToNumber(ZutInputBox(Title, initial, 1, 0)));
}

}  // namespace

uint16_t _ZutAskPhyPage(uint16_t Current)
{
    return _ZutAskPhyValue("Enter PHY Page in Hexadecimal", Current);
}

uint16_t _ZutAskPhyAddress(uint16_t Current)
{
    return _ZutAskPhyValue("Enter PHY Address in Hexadecimal", Current);
}

uint16_t _ZutAskPhyOffsetBase(uint16_t Current)
{
    return _ZutAskPhyValue("Enter PHY Register Offset in Hexadecimal", Current);
}

// ======================================================================== drawing, write-back, dump

namespace {

constexpr char ZutWrongAdapterMessage[] = "Wrong adapter handle";

// Reads every item's register and sets its value text and register offset.
void _ZutReadRegisterItems(ZUT_REGISTER_LIST* List)
{
    for (ZUT_REGISTER_ITEM* item = List->Head; item != nullptr; item = item->Next) {
        const ZUT_ITEM_ACCESS access = _ZutItemAccess(item, List->Space);
        const uint32_t offset = _ZutRegisterOffset(item);
        uint32_t value = 0;
        _ZutReadSpace(List->Adapter, access.Space, access.Selector, offset, &value);
        const uint32_t field = ZutGetBitField(value, access.FirstBit, access.BitCount);
        snprintf(item->Field.Text, sizeof(item->Field.Text), "%0*X", static_cast<int>(item->Field.Width), field);
        item->Field.SecondValue = offset;
        item->Field.Modified = 0;
        item->Field.Highlighted = 0;
    }
}

// Arrow links, callbacks and handlers of an editable list's fields.
void _ZutLinkRegisterItems(ZUT_REGISTER_LIST* List, ZUT_REGISTER_ITEM** Items)
{
    const uint32_t count = List->Count;
    const uint32_t space = List->Space;
    for (uint32_t i = 0; i < count; ++i) {
        ZUT_CONTROL* field = &Items[i]->Field;
        field->Up = &Items[i == 0 ? count - 1 : i - 1]->Field;
        field->Down = &Items[i + 1 == count ? 0 : i + 1]->Field;
        field->Left = field->Right = field;
        field->Leave = ZutSpaces[space].Leave;
        field->EnterAction = ZutSpaces[space].Enter;
        field->EscAction = _ZutLeaveScreenAction;
        field->KeyHandler = _ZutFunctionKeyCodeAction;
    }
    if (List->Columns == 2) {
        const uint32_t step = count / 2;
        for (uint32_t i = 0; i < step && i + step < count; ++i) {
            ZUT_CONTROL* first = &Items[i]->Field;
            ZUT_CONTROL* second = &Items[i + step]->Field;
            first->Left = first->Right = second;
            second->Left = second->Right = first;
        }
    }
}

KEL_STATUS _ZutDrawRegisterList(ZUT_REGISTER_LIST* List)
{
    if (List->Head == nullptr) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    const ZUT_SPACE_INFO& info = _ZutListSpace(List);
    if (info.Defined == 0) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t count = List->Count;
    auto** items = static_cast<ZUT_REGISTER_ITEM**>(KEL_ALLOCATE(count * sizeof(ZUT_REGISTER_ITEM*)));
    if (items == nullptr) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    uint32_t index = 0;
    for (ZUT_REGISTER_ITEM* item = List->Head; item != nullptr && index < count; item = item->Next) {
        items[index++] = item;
    }
    _ZutReadRegisterItems(List);
    if (List->ViewOnly == 0) {
        _ZutLinkRegisterItems(List, items);
    }

    const bool phy = List->Space == ZUT_SPACE_PHY;
    ZutClearScreen();
    _ZutDrawFramedBox(0, 0, 23, phy ? 58 : 79, List->Title, &ZutGetColorScheme()->FrameColors);
    _ZutUseWindowColors();
    if (phy) {
        _ZutDrawPhyPanel(List);
    }
    for (uint32_t i = 0; i < count; ++i) {
        ZUT_REGISTER_ITEM* item = items[i];
        if (item->ShowName != 0) {
            char name[ZUT_REGISTER_NAME_SIZE + 16];
            _ZutExpandRegisterName(item->Name, i, name, sizeof(name));
            ZutPrintAt(item->NameRow, item->NameColumn, "%s", name);
        }
        if (item->ShowOffset != 0) {
            char offset[24];
            _ZutFormatOffset(offset, sizeof(offset), info.OffsetFormat, info.ClearBit31, item->Field.SecondValue);
            ZutPrintAt(item->OffsetRow, item->OffsetColumn, "0x%s", offset);
        }
        item->Field.Draw(&item->Field);
        _ZutUseWindowColors();
    }
    const ZUT_SCREEN_EXTRA_KEY* extra = List->ExtraKey;
    if (extra != nullptr) {
        ZutPrintAt(22, 2, "[F3] Dump to File  [F5] Refresh Screen  %s %s [ESC] Exit", extra->Label, extra->SecondLabel);
    } else {
        ZutPrintAt(22, 2, "%s", "[F3] Dump to File  [F5] Refresh Screen  [ESC] Exit");
    }
    ZUT_CONTROL* first = &items[0]->Field;
    KEL_FREE(items);
    if (List->ViewOnly == 0) {
        _ZutRunControls(first);
    }
    return KEL_SUCCESS;
}

void _ZutDumpRegisterList(ZUT_REGISTER_LIST* List)
{
    char name[ZUT_CONTROL_TEXT_SIZE];
    snprintf(name, sizeof(name), "%.79s", ZutInputBox("Please enter filename to dump contents:", nullptr, 1, 0));
    if (name[0] == '\0') {
        return;
    }
    FILE* file = KelOpenFile(name, "w");
    if (file == nullptr) {
        ZutShowMessage("Cannot open file for writing.", ZUT_MESSAGE_OK, 1);
        return;
    }
    ZutShowMessageWindow("Dumping Contents...", 0, 0, ZUT_SCHEME_COLOR, ZUT_SCHEME_COLOR);
    const ZUT_SPACE_INFO& info = _ZutListSpace(List);
    if (info.DumpTitle != nullptr) {
        fputs(info.DumpTitle, file);
        fputs(info.DumpColumns, file);
        for (const ZUT_REGISTER_ITEM* item = List->Head; item != nullptr; item = item->Next) {
            char offset[24];
            _ZutFormatOffset(offset, sizeof(offset), info.DumpOffsetFormat, info.ClearBit31, _ZutRegisterOffset(item));
            if (info.DumpNames != 0) {
                fprintf(file, "0x%s  %s  %s\n", offset, item->Field.Text, item->Name);
            } else {
                fprintf(file, "0x%s  %s\n", offset, item->Field.Text);
            }
        }
    }
    KelCloseFile(file);
    ZutRestoreSavedScreen();
}

// The view-only list reads the keys itself until one of its keys comes.
ZUT_ACTION_CODE _ZutReadViewOnlyKey(const ZUT_REGISTER_LIST* List)
{
    struct ZUT_VIEW_KEY {
        uint8_t Code;
        ZUT_ACTION_CODE Action;
    };
    static constexpr std::array<ZUT_VIEW_KEY, 6> keys = {{
        {ZUT_KEY_ESC, ZUT_ACTION_LEAVE},
        {ZUT_KEY_F1 + 2, ZUT_ACTION_DUMP},
        {ZUT_KEY_F5, ZUT_ACTION_LIST_REFRESH},
        {ZUT_KEY_F1 + 6, ZUT_ACTION_PHY_PAGE},
        {ZUT_KEY_F8, ZUT_ACTION_PHY_ADDRESS},
        {ZUT_KEY_F1 + 8, ZUT_ACTION_OFFSET_BASE},
    }};
    for (;;) {
        ZUT_KEY key{};
        if (ZutReadKey(&key) != KEL_SUCCESS || key.Plain != 0) {
            continue;
        }
        for (const ZUT_VIEW_KEY& row : keys) {
            if (row.Code == key.Code) {
                _ZutSetAction(row.Action);
                return row.Action;
            }
        }
        if (List->ExtraKey != nullptr && List->ExtraKey->Key == key.Code) {
            _ZutSetAction(static_cast<uint32_t>(List->ExtraKey->ActionCode));
            return ZutRegisterState.LastAction;
        }
    }
}

// F7, F8 and F9 of a PHY list.
void _ZutRunPhyListKey(ZUT_REGISTER_LIST* List, ZUT_ACTION_CODE Code)
{
    if (Code == ZUT_ACTION_PHY_PAGE) {
        ZutRegisterState.CurrentPhyPage = _ZutAskPhyPage(ZutRegisterState.CurrentPhyPage);
        return;
    }
    const uint32_t module = List->ModuleId;
    if (Code == ZUT_ACTION_PHY_ADDRESS) {
        if (module != 0 && module != 3 && module != 5) {
            ZutShowMessageFormatted("Not Supported by this adapter");
            return;
        }
        ZutRegisterState.PhyAddress = _ZutAskPhyAddress(ZutRegisterState.PhyAddress);
        KelSetPhyAddress(List->Adapter, ZutRegisterState.PhyAddress);
        return;
    }
    if (module != 5) {
        ZutShowMessageFormatted("Not Supported by this adapter");
        return;
    }
    ZutRegisterState.OffsetBase = _ZutAskPhyOffsetBase(ZutRegisterState.OffsetBase);
}

}  // namespace

void _ZutWriteRegisterField(ZUT_CONTROL* Field, uint32_t Space)
{
    if (Field == nullptr) {
        ZutShowErrorFormatted("Wrong Control.");
        return;
    }
    if (Field->Text[0] == '\0') {
        ZutShowErrorFormatted("Wrong Control string.");
        return;
    }
    auto done = [Field] {
        if (Field->Type == ZUT_CONTROL_BUTTON) {
            _ZutLeaveButton(Field);
        } else {
            _ZutLeaveTextControl(Field);
        }
        Field->Modified = 0;
    };
    const size_t length = strnlen(Field->Text, sizeof(Field->Text));
    if (length != Field->Width || !_ZutIsHexOnly(Field->Text, length)) {
        ZutShowErrorFormatted(
            "The value '%s' is invalid.\n You must enter characters with values 0-9, A-F\nPlease correct this now.",
            Field->Text);
        done();
        return;
    }
    if (Field->Modified == 0) {
        done();
        return;
    }
    // A list field leads to its item; the single-register editors' fields have no item
    // and no bit field.
    const auto* item = static_cast<const ZUT_REGISTER_ITEM*>(Field->Bound);
    ZUT_ITEM_ACCESS access{Space, 0, 0, 0};
    if (Space == ZUT_SPACE_MIXED) {
        if (item == nullptr) {
            done();
            return;
        }
        access = _ZutItemAccess(item, Space);
    } else {
        access.Selector = _ZutHasAccess(Space) ? _ZutSharedSelector(Space) : 0;
        if (item != nullptr) {
            access.FirstBit = item->FirstBit;
            access.BitCount = item->BitCount;
        }
    }
    if (!_ZutHasAccess(access.Space)) {
        done();  // a code without a space writes nothing
        return;
    }
    auto* adapter = static_cast<KEL_ADAPTER_HANDLE>(Field->UserData);
    const uint32_t offset = Field->SecondValue;
    if ((access.Space == ZUT_SPACE_PCI || access.Space == ZUT_SPACE_PCI_EXPRESS) && !KelIsAdapterHandleValid(adapter)) {
        ZutShowErrorFormatted("%s", ZutWrongAdapterMessage);
        return;
    }
    uint32_t current = 0;
    if (_ZutReadSpace(adapter, access.Space, access.Selector, offset, &current) != KEL_SUCCESS) {
        ZutShowErrorFormatted("Issue reading register %08X", offset);
        return;
    }
    uint32_t entered = static_cast<uint32_t>(ZutHexStringToNumber(Field->Text)) & _ZutSpaceWidthMask(access.Space);
    if (access.BitCount != 0) {
        entered &= _ZutFieldMask(0, access.BitCount);
    }
    uint32_t value = ZutSetBitField(current, entered, access.FirstBit, access.BitCount);
    if (_ZutWriteSpace(adapter, access.Space, access.Selector, offset, value) != KEL_SUCCESS) {
        ZutShowErrorFormatted("Issue writing register %08X", offset);
        return;
    }
    if (access.Space == ZUT_SPACE_EEPROM) {
        // A family without manageability CRCs answers "not implemented": it still has its
        // checksum, which the written word must not be left to break.
        KEL_STATUS status = KelUpdateManageabilityCrcs(adapter, nullptr, 0);
        if (status == KEL_SUCCESS || status == KEL_STATUS_NOT_IMPLEMENTED) {
            status = KelUpdateEepromChecksum(adapter);
        }
        if (status != KEL_SUCCESS) {
            ZutShowErrorFormatted("KelUpdateManageabilityCrcs returned %08X", status);
            return;
        }
    }
    if (access.Space == ZUT_SPACE_PHY) {
        uint16_t page = static_cast<uint16_t>(value);
        if (KelIsPhyPageSelectRegister(adapter, static_cast<uint16_t>(offset), &page)) {
            ZutRegisterState.CurrentPhyPage = page;
        }
    }
    done();
}

namespace {

void _ZutRegisterFieldEnterAction(ZUT_CONTROL* Field, uint32_t Space)
{
    char before[ZUT_CONTROL_TEXT_SIZE];
    memcpy(before, Field->Text, sizeof(before));
    ZutSetCursorPosition(Field->Row, std::min<uint32_t>(Field->Column + Field->Width, ZUT_SCREEN_COLUMNS - 1));
    ZutEditHexValue(Field->Text, Field->Width);
    if (memcmp(before, Field->Text, sizeof(before)) != 0) {
        Field->Modified = 1;
    }
    Field->Draw(Field);
    _ZutWriteRegisterField(Field, Space);
    _ZutRunControls(Field);
}

}  // namespace

KEL_STATUS ZutShowRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                               const char* Title, uint32_t Space, ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint8_t ViewOnly)
{
    _ZutSetAction(ZUT_ACTION_NONE);
    uint32_t module = 0xFFFFFFFF;
    if (KelIsAdapterHandleValid(Adapter)) {
        module = KelGetDeviceModuleId(&_KelGetAdapterStructure(Adapter)->Location);
    }
    ZUT_REGISTER_LIST* list = _ZutCreateRegisterList(Adapter, Space, 0, Title, ExtraKey, ViewOnly);
    if (list == nullptr) {
        return 3;
    }
    list->ModuleId = module;
    for (uint32_t i = 0; Descriptors != nullptr && i < Count; ++i) {
        const ZUT_REGISTER_DESCRIPTOR& row = Descriptors[i];
        // An item that cannot be allocated is left out.
        _ZutAddRegisterItem(list, row.Offset, row.Page, row.FirstBit, row.BitCount, row.Space, row.Name, 1, 1);
    }
    KEL_STATUS status = _ZutLayoutRegisterList(list);
    while (status == KEL_SUCCESS) {
        // A list that draws nothing ends the screen with the drawing's status.
        status = _ZutDrawRegisterList(list);
        if (status != KEL_SUCCESS) {
            break;
        }
        const ZUT_ACTION_CODE code = ViewOnly != 0 ? _ZutReadViewOnlyKey(list) : ZutRegisterState.LastAction;
        if (code == ZUT_ACTION_LEAVE) {
            break;
        }
        if (ExtraKey != nullptr && code == static_cast<ZUT_ACTION_CODE>(ExtraKey->ActionCode)) {
            if (ExtraKey->Handler != nullptr) {
                ExtraKey->Handler(ExtraKey);
            }
            if (ExtraKey->Exit != 0) {
                break;
            }
            continue;
        }
        if (code == ZUT_ACTION_DUMP) {
            _ZutDumpRegisterList(list);
        } else if (Space == ZUT_SPACE_PHY &&
                   (code == ZUT_ACTION_PHY_PAGE || code == ZUT_ACTION_PHY_ADDRESS || code == ZUT_ACTION_OFFSET_BASE)) {
            _ZutRunPhyListKey(list, code);
        }
    }
    _ZutFreeRegisterList(list);
    return status;
}

namespace {

// The one-space wrappers: every descriptor gets the space and page 0.
void _ZutSetDescriptorSpace(ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count, uint32_t Space)
{
    for (uint32_t i = 0; i < Count; ++i) {
        Descriptors[i].Page = 0;
        Descriptors[i].Space = Space;
    }
}

KEL_STATUS _ZutShowSpaceList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                             const char* Title, uint32_t Space, uint8_t ViewOnly)
{
    if (Descriptors == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    _ZutSetDescriptorSpace(Descriptors, Count, Space);
    return ZutShowRegisterList(Adapter, Descriptors, Count, Title, Space, nullptr, ViewOnly);
}

}  // namespace

KEL_STATUS ZutShowMixedRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                    ZUT_SCREEN_EXTRA_KEY* ExtraKey, const char* Title)
{
    return ZutShowRegisterList(Adapter, Descriptors, Count, Title, ZUT_SPACE_MIXED, ExtraKey, 0);
}

KEL_STATUS ZutShowMacRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                  const char* Title)
{
    if (Title == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return _ZutShowSpaceList(Adapter, Descriptors, Count, Title, ZUT_SPACE_MAC, 0);
}

KEL_STATUS ZutShowShortMacRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors,
                                       uint32_t Count, const char* Title)
{
    if (Title == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return _ZutShowSpaceList(Adapter, Descriptors, Count, Title, ZUT_SPACE_SHORT_MAC, 0);
}

KEL_STATUS ZutShowExtendedRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors,
                                       uint32_t Count, const char* Title)
{
    return _ZutShowSpaceList(Adapter, Descriptors, Count, Title, ZUT_SPACE_EXTENDED, 0);
}

KEL_STATUS ZutViewMacRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors, uint32_t Count,
                                  const char* Title)
{
    return _ZutShowSpaceList(Adapter, Descriptors, Count, Title, ZUT_SPACE_MAC, 1);
}

KEL_STATUS ZutViewExtendedRegisterList(KEL_ADAPTER_HANDLE Adapter, ZUT_REGISTER_DESCRIPTOR* Descriptors,
                                       uint32_t Count, const char* Title)
{
    return _ZutShowSpaceList(Adapter, Descriptors, Count, Title, ZUT_SPACE_EXTENDED, 1);
}

// ======================================================================== PHY lists

namespace {

// PHY screens start on page 1 on module 3 and on page 0 elsewhere.
uint16_t _ZutStartPage(KEL_ADAPTER_HANDLE Adapter)
{
    return KelGetModuleId(Adapter) == 3 ? 1 : 0;
}

KEL_STATUS _ZutShowPhyList(KEL_ADAPTER_HANDLE Adapter, const uint32_t* Offsets, uint32_t Count, const char* Title,
                           uint8_t ViewOnly)
{
    if (Offsets == nullptr && Count != 0) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t rows = std::max<uint32_t>(Count, 1);
    auto* descriptors = static_cast<ZUT_REGISTER_DESCRIPTOR*>(
        rows <= UINT32_MAX / sizeof(ZUT_REGISTER_DESCRIPTOR) ? KEL_ALLOCATE(rows * sizeof(ZUT_REGISTER_DESCRIPTOR))
                                                             : nullptr);
    if (descriptors == nullptr) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    memset(descriptors, 0, rows * sizeof(ZUT_REGISTER_DESCRIPTOR));
    ZutRegisterState.CurrentPhyPage = _ZutStartPage(Adapter);
    for (uint32_t i = 0; i < Count; ++i) {
        descriptors[i].Offset = Offsets[i];
        descriptors[i].Space = ZUT_SPACE_PHY;
    }
    const KEL_STATUS status =
        ZutShowRegisterList(Adapter, descriptors, Count, Title, ZUT_SPACE_PHY, nullptr, ViewOnly);
    KEL_FREE(descriptors);
    return status;
}

}  // namespace

KEL_STATUS ZutShowPhyRegisterList(KEL_ADAPTER_HANDLE Adapter, const uint32_t* Offsets, uint32_t Count,
                                  const char* Title)
{
    return _ZutShowPhyList(Adapter, Offsets, Count, Title, 0);
}

KEL_STATUS ZutViewPhyRegisterList(KEL_ADAPTER_HANDLE Adapter, const uint32_t* Offsets, uint32_t Count,
                                  const char* Title)
{
    return _ZutShowPhyList(Adapter, Offsets, Count, Title, 1);
}

// ======================================================================== single-register editors

namespace {

// Where an editor's address field keeps its value.
enum ZUT_EDITOR_VARIABLE : uint8_t {
    ZUT_VARIABLE_OFFSET,        // the editor's own offset, 0 at start
    ZUT_VARIABLE_PAGE,          // the editor's own page, 0 at start
    ZUT_VARIABLE_PHY_PAGE,      // the shared current PHY page
    ZUT_VARIABLE_SIDEBAND_PORT, // the shared current sideband port
    ZUT_VARIABLE_I2C_ADDRESS,   // the shared current I2C device address
    ZUT_VARIABLE_VALUE,         // not an address: the register's value field
    ZUT_VARIABLE_NONE,          // no selector besides the offset
};

struct ZUT_EDITOR_FIELD {
    uint8_t Row;
    uint8_t Width;
    ZUT_EDITOR_VARIABLE Variable;
    const char* Label;
};

// One single-register editor: its box, its fields in their up-and-down order, the space
// of its value, and what the register is selected with besides the offset.
struct ZUT_REGISTER_EDITOR {
    uint8_t Top;
    uint8_t Left;
    uint8_t Bottom;
    uint8_t Right;
    const char* Title;
    uint8_t FieldColumn;
    uint8_t LabelColumn;
    uint8_t ExitRow;
    uint32_t Space;
    ZUT_EDITOR_VARIABLE Selector;
    std::array<ZUT_EDITOR_FIELD, 3> Fields;
    uint8_t FieldCount;
};

constexpr ZUT_REGISTER_EDITOR ZutPhyEditor = {
    7, 28, 16, 51, "[PHY Register]", 46, 31, 15, ZUT_SPACE_PHY, ZUT_VARIABLE_PHY_PAGE,
    {{{9, 4, ZUT_VARIABLE_PHY_PAGE, "      PHY Page"},
      {11, 4, ZUT_VARIABLE_OFFSET, "        Offset"},
      {13, 4, ZUT_VARIABLE_VALUE, "Register Value"}}},
    3};
constexpr ZUT_REGISTER_EDITOR ZutSidebandEditor = {
    0, 0, 9, 27, "[CYVRA SB Register]", 18, 3, 8, ZUT_SPACE_SIDEBAND, ZUT_VARIABLE_SIDEBAND_PORT,
    {{{2, 8, ZUT_VARIABLE_SIDEBAND_PORT, "  CYVRA Address"},
      {4, 8, ZUT_VARIABLE_OFFSET, "        Offset"},
      {6, 8, ZUT_VARIABLE_VALUE, "Register Value"}}},
    3};
constexpr ZUT_REGISTER_EDITOR ZutMphyEditor = {
    2, 0, 9, 28, "[mPHY Register]", 18, 3, 8, ZUT_SPACE_MPHY, ZUT_VARIABLE_NONE,
    {{{4, 4, ZUT_VARIABLE_OFFSET, "        Offset"}, {6, 8, ZUT_VARIABLE_VALUE, "Register Value"}, {}}},
    2};
constexpr ZUT_REGISTER_EDITOR ZutAnalogEditor = {
    0, 0, 9, 23, "[Analog Register]", 18, 3, 8, ZUT_SPACE_ANALOG, ZUT_VARIABLE_PAGE,
    {{{2, 2, ZUT_VARIABLE_PAGE, "          Page"},
      {4, 2, ZUT_VARIABLE_OFFSET, "        Offset"},
      {6, 2, ZUT_VARIABLE_VALUE, "Register Value"}}},
    3};
constexpr ZUT_REGISTER_EDITOR ZutI2CEditor = {
    0, 0, 9, 27, "[I2C Combined Register]", 18, 3, 8, ZUT_SPACE_I2C, ZUT_VARIABLE_I2C_ADDRESS,
    {{{2, 4, ZUT_VARIABLE_OFFSET, "        Offset"},
      {4, 4, ZUT_VARIABLE_VALUE, "Register Value"},
      {6, 2, ZUT_VARIABLE_I2C_ADDRESS, "   I2C Address"}}},
    3};

// The editor's own variables, each of the width of its field.
struct ZUT_EDITOR_VALUES {
    uint32_t Offset32 = 0;
    uint16_t Offset16 = 0;
    uint8_t Offset8 = 0;
    uint8_t Page8 = 0;
};

void* _ZutEditorVariable(ZUT_EDITOR_VARIABLE Variable, uint8_t Width, ZUT_EDITOR_VALUES* Values)
{
    switch (Variable) {
    case ZUT_VARIABLE_OFFSET:
        return Width == 8 ? static_cast<void*>(&Values->Offset32)
                          : Width == 4 ? static_cast<void*>(&Values->Offset16) : static_cast<void*>(&Values->Offset8);
    case ZUT_VARIABLE_PAGE:
        return &Values->Page8;
    case ZUT_VARIABLE_PHY_PAGE:
        return &ZutRegisterState.CurrentPhyPage;
    case ZUT_VARIABLE_SIDEBAND_PORT:
        return &ZutRegisterState.SidebandPort;
    case ZUT_VARIABLE_I2C_ADDRESS:
        return &ZutRegisterState.I2CAddress;
    default:
        return nullptr;
    }
}

uint32_t _ZutVariableValue(const void* Variable, uint8_t Width)
{
    switch (Width) {
    case 2:
        return *static_cast<const uint8_t*>(Variable);
    case 4:
        return *static_cast<const uint16_t*>(Variable);
    default:
        return *static_cast<const uint32_t*>(Variable);
    }
}

KEL_STATUS _ZutRunRegisterEditor(KEL_ADAPTER_HANDLE Adapter, const ZUT_REGISTER_EDITOR& Editor)
{
    ZUT_CONTROL_BLOCK block(Editor.FieldCount);
    if (block.Controls == nullptr) {
        ZutShowMessage("Memory Allocation Failed!", ZUT_MESSAGE_OK, 0);
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    ZUT_CONTROL* fields = block.Controls;
    ZUT_EDITOR_VALUES values;
    ZUT_CONTROL* value = nullptr;
    void* offset = nullptr;
    uint8_t offsetWidth = 0;
    for (uint32_t i = 0; i < Editor.FieldCount; ++i) {
        const ZUT_EDITOR_FIELD& spec = Editor.Fields[i];
        ZUT_CONTROL* field = &fields[i];
        _ZutInitializeScreenControl(field, ZUT_CONTROL_BUTTON, spec.Row, Editor.FieldColumn, spec.Width);
        field->EscAction = _ZutLeaveScreenAction;
        field->Up = &fields[i == 0 ? Editor.FieldCount - 1 : i - 1];
        field->Down = &fields[i + 1 == Editor.FieldCount ? 0 : i + 1];
        if (spec.Variable == ZUT_VARIABLE_VALUE) {
            field->UserData = Adapter;
            field->Leave = ZutSpaces[Editor.Space].Leave;
            field->EnterAction = ZutSpaces[Editor.Space].Enter;
            value = field;
        } else {
            field->Bound = _ZutEditorVariable(spec.Variable, spec.Width, &values);
            field->EnterAction = _ZutEditBoundValue;
            if (spec.Variable == ZUT_VARIABLE_OFFSET) {
                offset = field->Bound;
                offsetWidth = spec.Width;
            }
        }
    }
    const void* selector = nullptr;
    for (uint32_t i = 0; i < Editor.FieldCount; ++i) {
        if (Editor.Fields[i].Variable == Editor.Selector) {
            selector = fields[i].Bound;
        }
    }
    const uint8_t selectorWidth = Editor.Selector == ZUT_VARIABLE_PHY_PAGE ? 4
                                  : Editor.Selector == ZUT_VARIABLE_SIDEBAND_PORT ? 8 : 2;

    ZutClearScreen();
    const ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    _ZutDrawFramedBox(Editor.Top, Editor.Left, Editor.Bottom, Editor.Right, Editor.Title, &scheme->FrameColors);
    _ZutUseWindowColors();
    for (uint32_t i = 0; i < Editor.FieldCount; ++i) {
        ZutPrintAt(Editor.Fields[i].Row, Editor.LabelColumn, "%s", Editor.Fields[i].Label);
    }
    ZutPrintAt(Editor.ExitRow, Editor.LabelColumn, "%s", "[ESC] to Exit");

    _ZutSetAction(ZUT_ACTION_NONE);
    for (;;) {
        // The analog value's write-back takes its page from the shared state.
        if (Editor.Space == ZUT_SPACE_ANALOG) {
            ZutRegisterState.CurrentPhyPage = values.Page8;
        }
        const uint32_t registerOffset = _ZutVariableValue(offset, offsetWidth);
        const uint32_t selected = selector != nullptr ? _ZutVariableValue(selector, selectorWidth) : 0;
        uint32_t registerValue = 0;
        _ZutReadSpace(Adapter, Editor.Space, selected, registerOffset, &registerValue);
        value->SecondValue = registerOffset;
        for (uint32_t i = 0; i < Editor.FieldCount; ++i) {
            ZUT_CONTROL* field = &fields[i];
            const uint32_t shown = field == value ? registerValue : _ZutVariableValue(field->Bound, field->Width);
            snprintf(field->Text, sizeof(field->Text), "%0*X", static_cast<int>(field->Width), shown);
            field->Modified = 0;
            field->Highlighted = 0;
            field->Draw(field);
        }
        _ZutRunControls(&fields[0]);
        if (ZutRegisterState.LastAction == ZUT_ACTION_LEAVE) {
            break;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS ZutEditPhyRegister(KEL_ADAPTER_HANDLE Adapter)
{
    ZutRegisterState.CurrentPhyPage = _ZutStartPage(Adapter);
    return _ZutRunRegisterEditor(Adapter, ZutPhyEditor);
}

KEL_STATUS ZutEditSidebandRegister(KEL_ADAPTER_HANDLE Adapter)
{
    ZutRegisterState.SidebandPort = 0;
    return _ZutRunRegisterEditor(Adapter, ZutSidebandEditor);
}

KEL_STATUS ZutEditMphyRegister(KEL_ADAPTER_HANDLE Adapter)
{
    return _ZutRunRegisterEditor(Adapter, ZutMphyEditor);
}

KEL_STATUS ZutEditAnalogRegister(KEL_ADAPTER_HANDLE Adapter)
{
    return _ZutRunRegisterEditor(Adapter, ZutAnalogEditor);
}

KEL_STATUS ZutEditI2CRegister(KEL_ADAPTER_HANDLE Adapter)
{
    // The detection leaves the external PHY's bus address in the adapter.
    ZutRegisterState.I2CAddress = static_cast<uint8_t>(_KelGetExternalPhyAddress(Adapter));
    return _ZutRunRegisterEditor(Adapter, ZutI2CEditor);
}

// ======================================================================== mPHY modes and GbE status

namespace {

constexpr std::array<ZUT_MENU_ITEM, 4> ZutMphyModeItems = {{
    {'G', " GbE Mode                             ", " Configure mPHY in GbE Mode"},
    {'S', " Qyrel Mode                           ", " Configure mPHY in Qyrel Mode"},
    {'L', " Loopback in Qyrel Mode               ", " Configure mPHY loopback in Qyrel Mode"},
    {' ', "End", ""},
}};
// The operation of each row of the menu, in its order.
constexpr std::array<KEL_STATUS (*)(KEL_ADAPTER_HANDLE), 3> ZutMphyModeActions = {
    KelApplyMphyNvmSettings, KelSetMphyGbeMode, KelSetMphyGbeModeEx};
static_assert(ZutMphyModeActions.size() + 1 == ZutMphyModeItems.size());

struct ZUT_STATUS_ROW {
    const char* Name;
    uint32_t Offset;
    uint8_t FirstBit;
    uint8_t BitCount;
};
constexpr std::array<ZUT_STATUS_ROW, 6> ZutGbeMphyStatusRows = {{
    {"GBE_MPHY_ADDR_CTRL.set_pll_enable", 0x24, 28, 1},
    {"GBE_MPHY_STAT.pll_locked", 0xE0C, 0, 1},
    {"GBE_MPHY_ADDR_CTLR.resp_stat", 0x24, 18, 2},
    {"GBE_MPHY_ADDR_CTLR.busy", 0x24, 16, 1},
    {"GBE_MPHY_ADDR_CTLR.addr", 0x24, 0, 16},
    {"GBE_MPHY_DATA", 0xE10, 0, 32},
}};

}  // namespace

KEL_STATUS ZutShowMphyModeMenu(KEL_ADAPTER_HANDLE Adapter)
{
    int32_t selected = 0;
    for (;;) {
        ZUT_SELECTION_SCREEN screen{};
        int32_t index = selected;
        ZutRunMenuScreen(&screen, "[mPHY Configuration Menu]", ZutMphyModeItems.data(), &index, 1);
        if (index == ZUT_SELECTION_ESC) {
            return KEL_SUCCESS;
        }
        if (index >= 0 && static_cast<size_t>(index) < ZutMphyModeActions.size()) {
            selected = index;
            const KEL_STATUS status = ZutMphyModeActions[static_cast<size_t>(index)](Adapter);
            ZutShowMessageFormatted(status == KEL_SUCCESS ? "Mode configured successfully" : "Mode configuration failed!");
        }
    }
}

KEL_STATUS ZutShowGbeMphyStatus(KEL_ADAPTER_HANDLE Adapter, void*, uint32_t Count, const char* Title)
{
    // The six rows need six descriptors.
    if (Count < ZutGbeMphyStatusRows.size()) {
        return KEL_INVALID_PARAMETER;
    }
    auto* descriptors = static_cast<ZUT_REGISTER_DESCRIPTOR*>(
        Count <= UINT32_MAX / sizeof(ZUT_REGISTER_DESCRIPTOR) ? KEL_ALLOCATE(Count * sizeof(ZUT_REGISTER_DESCRIPTOR))
                                                              : nullptr);
    if (descriptors == nullptr) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    memset(descriptors, 0, Count * sizeof(ZUT_REGISTER_DESCRIPTOR));
    for (size_t i = 0; i < ZutGbeMphyStatusRows.size(); ++i) {
        const ZUT_STATUS_ROW& row = ZutGbeMphyStatusRows[i];
        descriptors[i].Offset = row.Offset;
        descriptors[i].FirstBit = row.FirstBit;
        descriptors[i].BitCount = row.BitCount;
        snprintf(descriptors[i].Name, sizeof(descriptors[i].Name), "%s", row.Name);
    }
    const KEL_STATUS status = ZutShowRegisterList(Adapter, descriptors, Count, Title, ZUT_SPACE_MAC, nullptr, 0);
    KEL_FREE(descriptors);
    return status;
}

// ======================================================================== memory buffer editor

namespace {

constexpr uint32_t ZUT_MEMORY_MAX_ROWS = 50;
constexpr uint32_t ZUT_MEMORY_DEFAULT_ROWS = 16;
constexpr uint8_t ZUT_CONTROL_CHARACTER_DOT = ZUT_CHARACTER_MIDDLE_DOT;
constexpr uint8_t ZUT_CHARACTER_BAR = ZUT_CHARACTER_SINGLE_VERTICAL;

enum ZUT_MEMORY_BUTTON : uint32_t {
    ZUT_BUTTON_F5,
    ZUT_BUTTON_ESC,
    ZUT_BUTTON_EXTRA,
    ZUT_BUTTON_F6,
    ZUT_BUTTON_F7,
    ZUT_BUTTON_PAGE_DOWN,
    ZUT_BUTTON_PAGE_UP,
    ZUT_BUTTON_COUNT,
};

// The buttons: where they stand under the grid (rows above the window's bottom) and what
// Enter on them leaves behind.
struct ZUT_MEMORY_BUTTON_ROW {
    const char* Text;
    uint8_t RowsUp;
    uint8_t Column;
    uint8_t Width;
    ZUT_CONTROL_CALLBACK Action;
};
constexpr std::array<ZUT_MEMORY_BUTTON_ROW, ZUT_BUTTON_COUNT> ZutMemoryButtons = {{
    {"[F5]", 3, 2, 4, _ZutRefreshAction},
    {"[ESC]", 3, 25, 4, _ZutEscapeAction},
    {nullptr, 3, 50, 0, _ZutExtraKeyAction},
    {"[F6]", 2, 2, 4, _ZutCommitAction},
    {"[F7]", 2, 25, 4, _ZutSaveAction},
    {"[PGDN]", 1, 2, 6, _ZutNextPageAction},
    {"[PGUP]", 1, 25, 6, _ZutPreviousPageAction},
}};

struct ZUT_MEMORY_SCREEN {
    char Title[ZUT_REGISTER_NAME_SIZE];
    ZUT_CONTROL* Cells;
    std::array<ZUT_CONTROL, ZUT_BUTTON_COUNT> Buttons;
    std::array<uint8_t, ZUT_BUTTON_COUNT> Shown;
    ZUT_SCREEN_EXTRA_KEY* ExtraKey;
    uint8_t* Buffer;
    const uint8_t* Saved;
    ZUT_SCREEN_BOX Window;
    uint32_t RowsShown;
    uint32_t FirstShown;
    uint32_t AddressBase;
    uint8_t Modified;
    uint8_t Paged;
    // The layout the flags chose.
    uint32_t ElementCount;
    uint32_t ElementBytes;
    uint32_t PerRow;
    uint32_t AddressDigits;
    uint32_t Flags;
    uint8_t ReadOnly;
    uint32_t FirstCellColumn;
    uint32_t CellStep;
};

uint32_t _ZutCellWidth(const ZUT_MEMORY_SCREEN& Screen)
{
    return 2 * Screen.ElementBytes;
}

bool _ZutCellAddresses(const ZUT_MEMORY_SCREEN& Screen)
{
    return (Screen.Flags & ZUT_MEMORY_CELL_ADDRESSES) != 0 && Screen.ElementBytes == 4;
}

uint64_t _ZutReadElement(const ZUT_MEMORY_SCREEN& Screen, const uint8_t* Buffer, uint32_t Element)
{
    uint64_t value = 0;
    memcpy(&value, Buffer + static_cast<size_t>(Element) * Screen.ElementBytes, Screen.ElementBytes);
    return value;
}

void _ZutElementText(const ZUT_MEMORY_SCREEN& Screen, uint64_t Value, char* Text, size_t Size)
{
    if (Screen.ElementBytes == 8) {
        char hex[17];
        snprintf(Text, Size, "%s", ZutQwordToHexText(hex, Value));
        return;
    }
    snprintf(Text, Size, "%0*llX", static_cast<int>(_ZutCellWidth(Screen)), static_cast<unsigned long long>(Value));
}

// A row's address in the unit that bits 5 and 6 choose.
uint32_t _ZutRowAddress(const ZUT_MEMORY_SCREEN& Screen, uint32_t Row)
{
    const uint32_t start = Screen.FirstShown + Screen.AddressBase;
    if ((Screen.Flags & ZUT_MEMORY_HALF_ROW_ADDRESSES) != 0) {
        return start + Row * (Screen.PerRow / 2);
    }
    if ((Screen.Flags & ZUT_MEMORY_ELEMENT_ADDRESSES) != 0) {
        return start + Row * Screen.PerRow;
    }
    return (start + Row * Screen.PerRow) * Screen.ElementBytes;
}

uint32_t _ZutCellAddress(const ZUT_MEMORY_SCREEN& Screen, uint32_t Row, uint32_t Column)
{
    const uint32_t row = _ZutRowAddress(Screen, Row);
    if ((Screen.Flags & ZUT_MEMORY_HALF_ROW_ADDRESSES) != 0) {
        return row + Column / 2;
    }
    if ((Screen.Flags & ZUT_MEMORY_ELEMENT_ADDRESSES) != 0) {
        return row + Column;
    }
    return row + Column * Screen.ElementBytes;
}

void _ZutPrintRowAddress(const ZUT_MEMORY_SCREEN& Screen, uint32_t Row, uint32_t Column, uint32_t Address)
{
    const uint32_t digits = Screen.AddressDigits;
    const int width = digits >= 2 && digits <= 4 ? static_cast<int>(digits) : 8;
    ZutPrintAt(Row, Column, "0x%*.*X", width, width, Address);
}

ZUT_CONTROL* _ZutCell(ZUT_MEMORY_SCREEN& Screen, uint32_t Row, uint32_t Column)
{
    return &Screen.Cells[Row * Screen.PerRow + Column];
}

ZUT_CONTROL* _ZutButton(ZUT_MEMORY_SCREEN& Screen, ZUT_MEMORY_BUTTON Button)
{
    return Screen.Shown[Button] != 0 ? &Screen.Buttons[Button] : nullptr;
}

// The arrow links of the buttons and the grid's edges.
void _ZutLinkMemoryControls(ZUT_MEMORY_SCREEN& Screen)
{
    const uint32_t lastRow = Screen.RowsShown - 1;
    ZUT_CONTROL* first = _ZutCell(Screen, 0, 0);
    ZUT_CONTROL* lastRowFirst = _ZutCell(Screen, lastRow, 0);
    // The top row: F5, ESC and the extra key in a ring.
    std::vector<ZUT_CONTROL*> top;
    for (ZUT_MEMORY_BUTTON button : {ZUT_BUTTON_F5, ZUT_BUTTON_ESC, ZUT_BUTTON_EXTRA}) {
        if (ZUT_CONTROL* control = _ZutButton(Screen, button)) {
            top.push_back(control);
        }
    }
    for (size_t i = 0; i < top.size() && top.size() > 1; ++i) {
        _ZutLinkHorizontally(top[i], top[(i + 1) % top.size()]);
    }
    auto pair = [&](ZUT_MEMORY_BUTTON Left, ZUT_MEMORY_BUTTON Right) {
        ZUT_CONTROL* left = _ZutButton(Screen, Left);
        ZUT_CONTROL* right = _ZutButton(Screen, Right);
        if (left != nullptr && right != nullptr) {
            _ZutLinkHorizontally(left, right);
            _ZutLinkHorizontally(right, left);
        }
    };
    pair(ZUT_BUTTON_F6, ZUT_BUTTON_F7);
    pair(ZUT_BUTTON_PAGE_DOWN, ZUT_BUTTON_PAGE_UP);
    // Down each column of buttons and on to the grid's first cell.
    const std::array<std::array<ZUT_MEMORY_BUTTON, 3>, 2> columns = {{
        {ZUT_BUTTON_F5, ZUT_BUTTON_F6, ZUT_BUTTON_PAGE_DOWN},
        {ZUT_BUTTON_ESC, ZUT_BUTTON_F7, ZUT_BUTTON_PAGE_UP},
    }};
    ZUT_CONTROL* lowestFirstColumn = nullptr;
    for (const auto& column : columns) {
        ZUT_CONTROL* previous = nullptr;
        for (ZUT_MEMORY_BUTTON button : column) {
            ZUT_CONTROL* control = _ZutButton(Screen, button);
            if (control == nullptr) {
                continue;
            }
            if (previous == nullptr) {
                control->Up = lastRowFirst;
            } else {
                _ZutLinkVertically(previous, control);
            }
            previous = control;
        }
        previous->Down = first;
        if (lowestFirstColumn == nullptr) {
            lowestFirstColumn = previous;
        }
    }
    if (ZUT_CONTROL* extra = _ZutButton(Screen, ZUT_BUTTON_EXTRA)) {
        extra->Up = lastRowFirst;
        extra->Down = &Screen.Buttons[ZUT_BUTTON_F7];
    }
    for (uint32_t o = 0; o < Screen.RowsShown; ++o) {
        for (uint32_t i = 0; i < Screen.PerRow; ++i) {
            ZUT_CONTROL* cell = _ZutCell(Screen, o, i);
            cell->Left = i > 0 ? _ZutCell(Screen, o, i - 1) : cell;
            cell->Right = i + 1 < Screen.PerRow ? _ZutCell(Screen, o, i + 1) : cell;
            cell->Up = o > 0 ? _ZutCell(Screen, o - 1, i) : lowestFirstColumn;
            cell->Down = o < lastRow ? _ZutCell(Screen, o + 1, i) : &Screen.Buttons[ZUT_BUTTON_F5];
        }
    }
}

// The character column of a byte buffer: one character per cell, a dot for control bytes.
void _ZutDrawMemoryCharacters(ZUT_MEMORY_SCREEN& Screen)
{
    if ((Screen.Flags & ZUT_MEMORY_CHARACTERS) == 0 || Screen.ElementBytes != 1) {
        return;
    }
    // Without address digits the column stands where the 11-column address field puts it.
    const uint32_t digits = Screen.AddressDigits != 0 ? Screen.AddressDigits : 8;
    const uint32_t bar = Screen.Window.Left + digits + 3 * Screen.PerRow + 5;
    ZUT_COLOR_KEEPER keeper;
    _ZutUseWindowColors();
    for (uint32_t o = 0; o < Screen.RowsShown; ++o) {
        char line[ZUT_SCREEN_COLUMNS + 1] = {};
        for (uint32_t i = 0; i < Screen.PerRow && i < ZUT_SCREEN_COLUMNS; ++i) {
            const uint32_t element = Screen.FirstShown + o * Screen.PerRow + i;
            uint8_t byte = ' ';
            if (element < Screen.ElementCount) {
                byte = Screen.Buffer[element];
                // Control bytes, DEL and the 8-bit controls never reach the terminal.
                if (byte < 32 || (byte >= 0x7F && byte <= 0x9F)) {
                    byte = ZUT_CONTROL_CHARACTER_DOT;
                }
            }
            line[i] = static_cast<char>(byte);
        }
        const uint32_t row = Screen.Window.Top + 2 + o;
        ZutPrintAt(row, bar, "%c", static_cast<char>(ZUT_CHARACTER_BAR));
        ZutPrintAt(row, bar + 2, "%s", line);
    }
}

// Makes the cells of the page shown and draws them with their row addresses.
void _ZutDrawMemoryGrid(ZUT_MEMORY_SCREEN& Screen)
{
    ZUT_COLOR_KEEPER keeper;
    const bool cellAddresses = _ZutCellAddresses(Screen);
    const uint32_t addressGap = Screen.AddressDigits != 0 ? Screen.AddressDigits + 1 : 9;
    for (uint32_t o = 0; o < Screen.RowsShown; ++o) {
        const uint32_t row = Screen.Window.Top + 2 + o;
        _ZutUseWindowColors();
        _ZutPrintRowAddress(Screen, row, Screen.Window.Left + 1, _ZutRowAddress(Screen, o));
        for (uint32_t i = 0; i < Screen.PerRow; ++i) {
            ZUT_CONTROL* cell = _ZutCell(Screen, o, i);
            const uint32_t column = Screen.FirstCellColumn + i * Screen.CellStep;
            const uint32_t element = Screen.FirstShown + o * Screen.PerRow + i;
            _ZutInitializeScreenControl(cell, ZUT_CONTROL_BUTTON, row, column, _ZutCellWidth(Screen));
            cell->SecondValue = element;
            cell->EscAction = _ZutEscapeAction;
            cell->KeyHandler = _ZutKeyNumberAction;
            // Cells past the buffer's end are blank and can only be selected.
            if (element < Screen.ElementCount && Screen.ReadOnly == 0) {
                cell->Bound = Screen.Buffer + static_cast<size_t>(element) * Screen.ElementBytes;
                cell->EnterAction = _ZutEditBoundValue;
            } else {
                cell->EnterAction = _ZutMakeCurrentAction;
            }
            if (element < Screen.ElementCount) {
                _ZutElementText(Screen, _ZutReadElement(Screen, Screen.Buffer, element), cell->Text,
                                sizeof(cell->Text));
            } else {
                memset(cell->Text, ' ', _ZutCellWidth(Screen));
                cell->Text[_ZutCellWidth(Screen)] = '\0';
            }
            if (cellAddresses && i > 0) {
                _ZutUseWindowColors();
                ZutPrintAt(row, column - addressGap, "%4.4X", _ZutCellAddress(Screen, o, i));
            }
            cell->Draw(cell);
        }
    }
    _ZutLinkMemoryControls(Screen);
    _ZutDrawMemoryCharacters(Screen);
}

// The cells of the page shown again from the buffer.
void _ZutRedrawMemoryCells(ZUT_MEMORY_SCREEN& Screen)
{
    for (uint32_t o = 0; o < Screen.RowsShown; ++o) {
        for (uint32_t i = 0; i < Screen.PerRow; ++i) {
            ZUT_CONTROL* cell = _ZutCell(Screen, o, i);
            if (cell->SecondValue < Screen.ElementCount) {
                _ZutElementText(Screen, _ZutReadElement(Screen, Screen.Buffer, cell->SecondValue), cell->Text,
                                sizeof(cell->Text));
            }
            cell->Modified = 0;
            cell->Draw(cell);
        }
    }
    _ZutDrawMemoryCharacters(Screen);
}

void _ZutSaveMemoryBuffer(const ZUT_MEMORY_SCREEN& Screen)
{
    char name[ZUT_CONTROL_TEXT_SIZE];
    snprintf(name, sizeof(name), "%.79s",
             ZutInputBox("              Enter Legal File Name for this OS              ", "", 1, 0));
    if (name[0] == '\0') {
        return;
    }
    FILE* file = KelOpenFile(name, "w");
    if (file == nullptr) {
        ZutShowMessage("Could not open file for writing", ZUT_MESSAGE_OK, 0);
        return;
    }
    const uint32_t lines = (Screen.ElementCount + Screen.PerRow - 1) / Screen.PerRow;
    for (uint32_t line = 0; line < lines; ++line) {
        for (uint32_t i = 0; i < Screen.PerRow; ++i) {
            const uint32_t element = line * Screen.PerRow + i;
            const uint64_t value = element < Screen.ElementCount ? _ZutReadElement(Screen, Screen.Buffer, element) : 0;
            char text[24];
            _ZutElementText(Screen, value, text, sizeof(text));
            fprintf(file, "%s%s", i == 0 ? "" : " ", text);
        }
        fputc('\n', file);
    }
    KelCloseFile(file);
}

void _ZutDrawMemoryWindow(ZUT_MEMORY_SCREEN& Screen)
{
    ZutClearScreen();
    const ZUT_COLOR_SCHEME* scheme = ZutGetColorScheme();
    const ZUT_SCREEN_BOX& window = Screen.Window;
    _ZutDrawFramedBox(window.Top, window.Left, window.Bottom, window.Right, Screen.Title, &scheme->FrameColors);
    _ZutUseWindowColors();
    const uint32_t left = window.Left + 2;
    ZutPrintAt(window.Bottom - 3, left, "%s", "[F5] - Refresh Screen  [ESC] - Exit No Save");
    ZutPrintAt(window.Bottom - 2, left, "%s",
               Screen.ReadOnly != 0 ? "                       [F7] - Save to File"
                                    : "[F6] - Commit and Exit [F7] - Save to File");
    if (Screen.ExtraKey != nullptr) {
        ZutPrintAt(window.Bottom - 3, window.Left + 50, "%s %s", Screen.ExtraKey->Label, Screen.ExtraKey->SecondLabel);
    }
    if (Screen.Paged != 0) {
        ZutPrintAt(window.Bottom - 1, left, "%s", "[PGDN] - Page Down     [PGUP] - Page Up");
    }
    for (uint32_t button = 0; button < ZUT_BUTTON_COUNT; ++button) {
        if (Screen.Shown[button] != 0) {
            Screen.Buttons[button].Draw(&Screen.Buttons[button]);
        }
    }
}

void _ZutMakeMemoryButtons(ZUT_MEMORY_SCREEN& Screen)
{
    for (uint32_t button = 0; button < ZUT_BUTTON_COUNT; ++button) {
        const ZUT_MEMORY_BUTTON_ROW& row = ZutMemoryButtons[button];
        ZUT_CONTROL* control = &Screen.Buttons[button];
        const bool extra = button == ZUT_BUTTON_EXTRA;
        const char* text = extra ? (Screen.ExtraKey != nullptr ? Screen.ExtraKey->Label : "") : row.Text;
        const uint32_t width = extra ? static_cast<uint32_t>(strnlen(text, ZUT_REGISTER_NAME_SIZE - 1)) : row.Width;
        _ZutInitializeScreenControl(control, ZUT_CONTROL_BUTTON, Screen.Window.Bottom - row.RowsUp,
                                    Screen.Window.Left + row.Column, width);
        snprintf(control->Text, sizeof(control->Text), "%s", text);
        control->EnterAction = row.Action;
        control->EscAction = _ZutEscapeAction;
        control->KeyHandler = _ZutKeyNumberAction;
        control->UserData = Screen.ExtraKey;
    }
    Screen.Shown.fill(1);
    Screen.Shown[ZUT_BUTTON_EXTRA] = Screen.ExtraKey != nullptr ? 1 : 0;
    Screen.Shown[ZUT_BUTTON_F6] = Screen.ReadOnly == 0 ? 1 : 0;
    Screen.Shown[ZUT_BUTTON_PAGE_DOWN] = Screen.Shown[ZUT_BUTTON_PAGE_UP] = Screen.Paged;
}

// A control of this screen, or null.
bool _ZutIsMemoryControl(ZUT_MEMORY_SCREEN& Screen, const ZUT_CONTROL* Control)
{
    const ZUT_CONTROL* cells = Screen.Cells;
    if (Control >= cells && Control < cells + Screen.RowsShown * Screen.PerRow) {
        return true;
    }
    return Control >= Screen.Buttons.data() && Control < Screen.Buttons.data() + Screen.Buttons.size();
}

void _ZutRunMemoryKeys(ZUT_MEMORY_SCREEN& Screen)
{
    const uint32_t page = Screen.RowsShown * Screen.PerRow;
    ZUT_CONTROL* firstCell = _ZutCell(Screen, 0, 0);
    ZutRegisterState.MemoryCurrent = firstCell;
    auto restore = [&] {
        memcpy(Screen.Buffer, Screen.Saved, static_cast<size_t>(Screen.ElementCount) * Screen.ElementBytes);
        _ZutRedrawMemoryCells(Screen);
    };
    for (;;) {
        ZUT_CONTROL* current = ZutRegisterState.MemoryCurrent;
        if (!_ZutIsMemoryControl(Screen, current)) {
            current = firstCell;
        }
        _ZutSetAction(ZUT_ACTION_NONE);
        _ZutRunControls(current);
        const ZUT_ACTION_CODE code = ZutRegisterState.LastAction;
        _ZutDrawMemoryCharacters(Screen);
        if (code == ZUT_ACTION_ESCAPE) {
            restore();
            Screen.Modified = 0;
            return;
        }
        if (code == ZUT_ACTION_REFRESH) {
            restore();
            continue;
        }
        if (code == ZUT_ACTION_COMMIT) {
            // Edits of every page count, not only those of the page shown.
            Screen.Modified =
                memcmp(Screen.Buffer, Screen.Saved, static_cast<size_t>(Screen.ElementCount) * Screen.ElementBytes) != 0
                    ? 1
                    : 0;
            return;
        }
        if (code == ZUT_ACTION_SAVE) {
            _ZutSaveMemoryBuffer(Screen);
            continue;
        }
        const bool next = code == ZUT_ACTION_NEXT_PAGE_F9 || code == ZUT_ACTION_NEXT_PAGE;
        const bool previous = code == ZUT_ACTION_PREVIOUS_PAGE_F10 || code == ZUT_ACTION_PREVIOUS_PAGE;
        if ((next || previous) && Screen.Paged != 0) {
            if (next) {
                Screen.FirstShown += page;
                if (Screen.FirstShown >= Screen.ElementCount) {
                    Screen.FirstShown = 0;
                }
            } else if (Screen.FirstShown < page) {
                Screen.FirstShown = Screen.ElementCount > page ? Screen.ElementCount - page : 0;
            } else {
                Screen.FirstShown -= page;
            }
            _ZutDrawMemoryGrid(Screen);
            ZutRegisterState.MemoryCurrent = firstCell;
            continue;
        }
        ZUT_SCREEN_EXTRA_KEY* extra = Screen.ExtraKey;
        if (extra != nullptr && code == static_cast<ZUT_ACTION_CODE>((extra->Key + ZUT_ACTION_KEY_BASE) & 0xFFFF)) {
            if (extra->Handler != nullptr) {
                extra->Handler(extra);
            }
            if (extra->Exit != 0) {
                return;
            }
        }
    }
}

uint32_t _ZutDefaultPerRow(uint32_t ElementBytes)
{
    return ElementBytes == 1 ? 16 : ElementBytes == 2 ? 8 : 4;
}

}  // namespace

KEL_STATUS ZutShowMemoryBuffer(void* Buffer, uint32_t ElementCount, uint32_t AddressBase, uint32_t FirstElement,
                               ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly, const char* Title,
                               uint32_t ElementBits, uint32_t Flags, uint8_t* Modified)
{
    if (ElementBits != 8 && ElementBits != 16 && ElementBits != 32 && ElementBits != 64) {
        return KEL_INVALID_PARAMETER;
    }
    if (Buffer == nullptr || ElementCount == 0) {
        return KEL_INVALID_PARAMETER;
    }
    std::unique_ptr<ZUT_MEMORY_SCREEN> screen(new (std::nothrow) ZUT_MEMORY_SCREEN());
    if (!screen) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    ZUT_MEMORY_SCREEN& s = *screen;
    s.ElementBytes = ElementBits / 8;
    s.ElementCount = ElementCount;
    s.Buffer = static_cast<uint8_t*>(Buffer);
    s.AddressBase = AddressBase;
    s.FirstShown = FirstElement < ElementCount ? FirstElement : 0;
    s.ExtraKey = ExtraKey;
    s.ReadOnly = ReadOnly;
    s.Flags = Flags;
    s.AddressDigits = Flags & 0x1F;
    s.PerRow = (Flags >> 8) & 0x1F;
    if (s.PerRow == 0) {
        s.PerRow = _ZutDefaultPerRow(s.ElementBytes);
    }
    _ZutFrameTitle(s.Title, sizeof(s.Title), Title, "[ Memory Buffer ]");

    const uint32_t addressField = s.AddressDigits == 0 ? 11 : s.AddressDigits + 3;
    const uint32_t cellStep = s.ElementBytes == 1 ? 3 : s.ElementBytes == 2 ? 5 : s.ElementBytes == 4 ? 9 : 17;
    uint32_t width = (s.AddressDigits == 0 ? 13 : s.AddressDigits + 5) + s.PerRow * cellStep;
    s.CellStep = cellStep;
    if (_ZutCellAddresses(s)) {
        width += (s.PerRow - 1) * (s.AddressDigits == 0 ? 9 : s.AddressDigits + 1);
        if (width > 77) {
            return KEL_INVALID_PARAMETER;
        }
        s.CellStep = s.AddressDigits == 0 ? 18 : s.AddressDigits + 10;
    }
    const uint32_t rows = (ElementCount + s.PerRow - 1) / s.PerRow;
    s.RowsShown = std::min(rows, ZUT_MEMORY_DEFAULT_ROWS);
    if (Rows != 0) {
        if (Rows > ZUT_MEMORY_MAX_ROWS) {
            KelDebugPrint(KEL_DEBUG_DIAG_FAILURES, "Error: ZUT screen rows %d > maximum %d. Some controls are not visible!",
                          static_cast<int>(Rows), static_cast<int>(ZUT_MEMORY_MAX_ROWS));
        }
        s.RowsShown = std::min(Rows, ZUT_MEMORY_MAX_ROWS);
    }
    // Paged whenever the buffer holds more rows than are shown.
    s.Paged = rows > s.RowsShown ? 1 : 0;

    const size_t bytes = static_cast<size_t>(ElementCount) * s.ElementBytes;
    std::unique_ptr<uint8_t[]> saved(new (std::nothrow) uint8_t[bytes]);
    ZUT_CONTROL_BLOCK cells(s.RowsShown * s.PerRow);
    if (!saved || cells.Controls == nullptr) {
        return ZUT_STATUS_ALLOCATION_FAILED;
    }
    memcpy(saved.get(), Buffer, bytes);
    s.Saved = saved.get();
    s.Cells = cells.Controls;

    uint32_t windowWidth = width;
    if ((Flags & ZUT_MEMORY_CHARACTERS) != 0 && s.ElementBytes == 1) {
        windowWidth += s.PerRow + 4;
    }
    windowWidth = std::clamp<uint32_t>(windowWidth, 46, 79);
    uint32_t top = 0;
    uint32_t left = 0;
    if ((Flags & ZUT_MEMORY_CENTRED) != 0) {
        const int32_t free = static_cast<int32_t>(ZutGetScreenRows()) - static_cast<int32_t>(s.RowsShown) - 6;
        top = static_cast<uint32_t>(std::max(free / 2, 0));
        left = (ZUT_SCREEN_COLUMNS - windowWidth) / 2;
    }
    s.Window.Top = static_cast<uint8_t>(top);
    s.Window.Left = static_cast<uint8_t>(left);
    s.Window.Bottom = static_cast<uint8_t>(top + s.RowsShown + 6);
    s.Window.Right = static_cast<uint8_t>(left + windowWidth);
    s.FirstCellColumn = left + 1 + addressField;

    _ZutMakeMemoryButtons(s);
    _ZutDrawMemoryWindow(s);
    _ZutDrawMemoryGrid(s);
    _ZutRunMemoryKeys(s);
    if (Modified != nullptr) {
        *Modified = s.Modified;
    }
    return KEL_SUCCESS;
}

namespace {

uint32_t _ZutFlagsOf(const uint32_t* Flags)
{
    return Flags != nullptr ? *Flags : 0;
}

}  // namespace

KEL_STATUS ZutShowByteBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                             uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, nullptr, Rows, ReadOnly, Title, 8,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowWordBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                             uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, nullptr, Rows, ReadOnly, Title, 16,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowDwordBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                              uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, nullptr, Rows, ReadOnly, Title, 32,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowQwordBuffer(void* Buffer, uint32_t ElementCount, uint32_t FirstElement, uint32_t Rows,
                              uint8_t ReadOnly, const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, nullptr, Rows, ReadOnly, Title, 64,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowByteBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                    ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                    const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, ExtraKey, Rows, ReadOnly, Title, 8,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowWordBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                    ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                    const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, ExtraKey, Rows, ReadOnly, Title, 16,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowDwordBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                     ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                     const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, ExtraKey, Rows, ReadOnly, Title, 32,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowQwordBufferWithKey(void* Buffer, uint32_t ElementCount, uint32_t FirstElement,
                                     ZUT_SCREEN_EXTRA_KEY* ExtraKey, uint32_t Rows, uint8_t ReadOnly,
                                     const char* Title, const uint32_t* Flags, uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, 0, FirstElement, ExtraKey, Rows, ReadOnly, Title, 64,
                               _ZutFlagsOf(Flags), Modified);
}

KEL_STATUS ZutShowByteBufferAt(void* Buffer, uint32_t ElementCount, uint32_t AddressBase, uint32_t FirstElement,
                               uint32_t Rows, uint8_t ReadOnly, const char* Title, const uint32_t* Flags,
                               uint8_t* Modified)
{
    return ZutShowMemoryBuffer(Buffer, ElementCount, AddressBase, FirstElement, nullptr, Rows, ReadOnly, Title, 8,
                               _ZutFlagsOf(Flags), Modified);
}

// ======================================================================== raw configuration space

namespace {

constexpr uint32_t ZUT_PCI_DWORDS = 64;
constexpr uint32_t ZUT_PCI_EXPRESS_DWORDS = 1024;
constexpr uint32_t ZUT_PCI_RAW_FLAGS = 0x2408;
constexpr uint32_t ZUT_PCI_EXPRESS_RAW_FLAGS = 0x2484;
constexpr KEL_STATUS ZUT_NO_MEMORY_MAPPING = 0xC86A1002;
constexpr KEL_STATUS ZUT_NO_PCI_EXPRESS_CAPABILITY = 0xC86A4008;
constexpr char ZutNoMappingMessage[] = "This System does not support OS independent memory mapping for PCI Express";

// Shows the dwords and writes back the ones the user changed.
void _ZutEditConfigurationDwords(KEL_DEVICE_LOCATION Location, uint32_t* Dwords, const uint32_t* Copy,
                                 uint32_t Count, uint8_t ReadOnly, const char* Title, uint32_t Flags,
                                 const char* Failure, KEL_STATUS (*Write)(KEL_DEVICE_LOCATION, uint32_t, uint32_t))
{
    uint8_t modified = 0;
    const KEL_STATUS status = ZutShowDwordBuffer(Dwords, Count, 0, 16, ReadOnly, Title, &Flags, &modified);
    if (status != KEL_SUCCESS) {
        ZutShowMessage(Failure, ZUT_MESSAGE_OK, 0);
        return;
    }
    if (modified == 0) {
        return;
    }
    for (uint32_t i = 0; i < Count; ++i) {
        if (Dwords[i] != Copy[i]) {
            Write(Location, i, Dwords[i]);
        }
    }
}

}  // namespace

void ZutShowPciRawRegisters(KEL_DEVICE_LOCATION Location, uint8_t ReadOnly)
{
    std::unique_ptr<uint32_t[]> dwords(new (std::nothrow) uint32_t[ZUT_PCI_DWORDS]());
    std::unique_ptr<uint32_t[]> copy(new (std::nothrow) uint32_t[ZUT_PCI_DWORDS]());
    if (!dwords || !copy) {
        ZutShowMessage("Error allocating memory for PCI Device Read", ZUT_MESSAGE_OK, 0);
        return;
    }
    KelReadPciDevice(Location, dwords.get(), ZUT_PCI_DWORDS);
    memcpy(copy.get(), dwords.get(), ZUT_PCI_DWORDS * sizeof(uint32_t));
    _ZutEditConfigurationDwords(Location, dwords.get(), copy.get(), ZUT_PCI_DWORDS, ReadOnly,
                                "PCI Raw Register Display", ZUT_PCI_RAW_FLAGS,
                                "Error attempting to show the PCI Raw Registers", KelWritePciConfig32);
}

void ZutShowPciExpressRawRegisters(KEL_DEVICE_LOCATION Location, uint8_t ReadOnly)
{
    const KEL_STATUS capability = KelFindPciExpressCapability(Location);
    if (capability == ZUT_NO_MEMORY_MAPPING) {
        ZutShowMessage(ZutNoMappingMessage, ZUT_MESSAGE_OK, 0);
        return;
    }
    if (capability == ZUT_NO_PCI_EXPRESS_CAPABILITY) {
        ZutShowMessage("Warning: This Adapter does not contain PCI-Express capability, possibly a PCI adapter",
                       ZUT_MESSAGE_OK, 0);
    } else if (capability != KEL_SUCCESS) {
        ZutShowMessage("Cannot read PCI Express Config Space", ZUT_MESSAGE_OK, 0);
        return;
    }
    std::unique_ptr<uint32_t[]> dwords(new (std::nothrow) uint32_t[ZUT_PCI_EXPRESS_DWORDS]());
    std::unique_ptr<uint32_t[]> copy(new (std::nothrow) uint32_t[ZUT_PCI_EXPRESS_DWORDS]());
    if (!dwords || !copy) {
        ZutShowMessage("Error allocating memory for PCI Express Device Read", ZUT_MESSAGE_OK, 0);
        return;
    }
    if (KelReadPciExConfigBytes(Location, 0, ZUT_PCI_EXPRESS_DWORDS * sizeof(uint32_t), dwords.get()) ==
        ZUT_NO_MEMORY_MAPPING) {
        ZutShowMessage(ZutNoMappingMessage, ZUT_MESSAGE_OK, 0);
        return;
    }
    memcpy(copy.get(), dwords.get(), ZUT_PCI_EXPRESS_DWORDS * sizeof(uint32_t));
    _ZutEditConfigurationDwords(Location, dwords.get(), copy.get(), ZUT_PCI_EXPRESS_DWORDS, ReadOnly,
                                "PCI Express Raw Display", ZUT_PCI_EXPRESS_RAW_FLAGS,
                                "Error attempting to show the PCI Express Registers", KelWritePciExConfig32);
}

// ======================================================================== debug print options

namespace {

enum ZUT_DEBUG_MODE : uint32_t { ZUT_MODE_DEBUGGER, ZUT_MODE_FILE, ZUT_MODE_SYSLOG, ZUT_MODE_COUNT };

// Per output mode: the capability that offers it, its text for F7 and its mode line.
struct ZUT_DEBUG_MODE_ROW {
    uint32_t Capability;
    const char* Text;
    const char* Line;
    const char* OnlyMessage;
};
constexpr std::array<ZUT_DEBUG_MODE_ROW, ZUT_MODE_COUNT> ZutDebugModes = {{
    {ZUT_DEBUG_OUTPUT_DEBUGGER, "- Send debug output to debugger                               ",
     "[ESC]   - Exit with current options. (Mode: Output to Debugger)         ",
     "Only output to debug console is supported"},
    {ZUT_DEBUG_OUTPUT_FILE, "- Send debug output to file                                   ",
     "[ESC]   - Exit with current options. (Mode: Output to File %s)", "Only output to file is supported"},
    {ZUT_DEBUG_OUTPUT_SYSLOG, "- Send debug output to syslog                                 ",
     "[ESC]   - Exit with current options. (Mode: Output to Syslog)           ",
     "Only output to Syslog is supported"},
}};

constexpr char ZutDefaultDebugLogName[] = "debuglog.log";
constexpr uint32_t ZUT_DEBUG_LINE_COLUMN = 4;
constexpr uint32_t ZUT_DEBUG_ONE_COLUMN_LIMIT = 15;

KEL_STATUS (*ZutDebugCapabilitiesSource)(uint32_t* Capabilities) = nullptr;

struct ZUT_DEBUG_SCREEN {
    const char* LogName;
    uint32_t Capabilities;
    uint32_t Mode;
    ZUT_CONTROL* Categories;
    uint32_t Count;
    ZUT_CONTROL F6;
    ZUT_CONTROL F7;
    uint8_t HasF7;
};

bool _ZutOffers(const ZUT_DEBUG_SCREEN& Screen, uint32_t Mode)
{
    return (Screen.Capabilities & ZutDebugModes[Mode].Capability) != 0;
}

// The mode F7 switches to: the next offered one in the order debugger, file, system log.
uint32_t _ZutNextDebugMode(const ZUT_DEBUG_SCREEN& Screen)
{
    for (uint32_t step = 1; step < ZUT_MODE_COUNT; ++step) {
        const uint32_t mode = (Screen.Mode + step) % ZUT_MODE_COUNT;
        if (_ZutOffers(Screen, mode)) {
            return mode;
        }
    }
    return Screen.Mode;
}

void _ZutDrawDebugModeLines(const ZUT_DEBUG_SCREEN& Screen)
{
    ZUT_COLOR_KEEPER keeper;
    _ZutUseWindowColors();
    // The file's line is as long as its name: what stood there before is blanked first.
    const std::string blank(78 - ZUT_DEBUG_LINE_COLUMN, ' ');
    ZutPrintAt(19, ZUT_DEBUG_LINE_COLUMN, "%s", blank.c_str());
    char line[ZUT_SCREEN_COLUMNS + 1];
    snprintf(line, sizeof(line), ZutDebugModes[Screen.Mode].Line, Screen.LogName);
    ZutPrintAt(19, ZUT_DEBUG_LINE_COLUMN, "%.*s", static_cast<int>(blank.size()), line);
    if (Screen.HasF7 != 0) {
        const uint32_t next = _ZutNextDebugMode(Screen);
        const std::string none(strlen(ZutDebugModes[next].Text), ' ');
        ZutPrintAt(22, 12, "%s", next != Screen.Mode ? ZutDebugModes[next].Text : none.c_str());
    }
}

// The check boxes of the categories: a star where the category's bit is set.
void _ZutDrawDebugOptionMarks(ZUT_CONTROL* First, uint32_t Count)
{
    ZUT_COLOR_KEEPER keeper;
    const KEL_DEBUG_MASK mask = KelGetDebugMask();
    for (uint32_t i = 0; i < Count; ++i) {
        ZUT_CONTROL* control = &First[i];
        _ZutUseWindowColors();
        ZutPrintAt(control->Row, control->Column - 4u, "%s", "( ) ");
        if ((mask & control->Value) != 0) {
            _ZutSetColors(control->NormalForeground, control->NormalBackground);
            ZutPrintAt(control->Row, control->Column - 3u, "%s", "*");
        }
        control->Draw(control);
    }
}

void _ZutToggleDebugCategory(ZUT_CONTROL* Control)
{
    ZutRegisterState.DebugCurrent = Control;
    _ZutSetAction(ZUT_ACTION_KEY_BASE);
    const KEL_DEBUG_MASK mask = KelGetDebugMask();
    const bool set = (mask & Control->Value) != 0;
    KelSetDebugMask(set ? mask & ~Control->Value : mask | Control->Value);
    ZUT_COLOR_KEEPER keeper;
    if (set) {
        _ZutUseWindowColors();
    } else {
        _ZutSetColors(Control->NormalForeground, Control->NormalBackground);
    }
    ZutPrintAt(Control->Row, Control->Column - 3u, "%s", set ? " " : "*");
}

void _ZutDebugF6Action(ZUT_CONTROL* Control)
{
    ZutRegisterState.DebugCurrent = Control;
    _ZutSetAction(ZUT_ACTION_COMMIT);
}

void _ZutDebugF7Action(ZUT_CONTROL* Control)
{
    ZutRegisterState.DebugCurrent = Control;
    _ZutSetAction(ZUT_ACTION_SAVE);
}

void _ZutSwitchDebugMode(ZUT_DEBUG_SCREEN& Screen)
{
    const uint32_t next = _ZutNextDebugMode(Screen);
    if (next == Screen.Mode) {
        ZutShowMessage(ZutDebugModes[Screen.Mode].OnlyMessage, ZUT_MESSAGE_OK, 0);
        return;
    }
    if (Screen.Mode == ZUT_MODE_FILE) {
        KelCloseDebugLogFile();
    }
    if (next == ZUT_MODE_FILE) {
        KelOpenDebugLogFile(Screen.LogName);
    }
    if (next == ZUT_MODE_SYSLOG) {
        KelSetDebugPrintToSyslog(1);
    } else if (Screen.Mode == ZUT_MODE_SYSLOG) {
        KelSetDebugPrintToSyslog(0);
    }
    Screen.Mode = next;
    _ZutDrawDebugModeLines(Screen);
}

void _ZutLayoutDebugScreen(ZUT_DEBUG_SCREEN& Screen, const KEL_DEBUG_MASK_NAME* Table)
{
    const uint32_t count = Screen.Count;
    const uint32_t half = count <= ZUT_DEBUG_ONE_COLUMN_LIMIT ? count : count / 2;
    ZUT_CONTROL* categories = Screen.Categories;
    ZUT_CONTROL* above = Screen.HasF7 != 0 ? &Screen.F7 : &Screen.F6;
    for (uint32_t i = 0; i < count; ++i) {
        const bool second = i >= half;
        const uint32_t place = second ? i - half : i;
        ZUT_CONTROL* control = &categories[i];
        const char* name = Table[i].Name != nullptr ? Table[i].Name : "";
        _ZutInitializeScreenControl(control, ZUT_CONTROL_BUTTON, 2 + place, second ? 48 : 8,
                                    static_cast<uint32_t>(strnlen(name, ZUT_CONTROL_TEXT_SIZE - 1)));
        snprintf(control->Text, sizeof(control->Text), "%s", name);
        control->Value = Table[i].Mask;
        control->SecondValue = i;
        control->EnterAction = _ZutToggleDebugCategory;
        control->EscAction = _ZutEscapeAction;
        control->KeyHandler = _ZutDebugFunctionKeyAction;
        const bool firstOfColumn = i == 0 || i == half;
        const bool lastOfColumn = i + 1 == half || i + 1 == count;
        control->Up = firstOfColumn ? above : &categories[i - 1];
        control->Down = lastOfColumn ? &Screen.F6 : &categories[i + 1];
    }
    if (half < count) {
        for (uint32_t i = 0; i < half && i + half < count; ++i) {
            ZUT_CONTROL* left = &categories[i];
            ZUT_CONTROL* right = &categories[i + half];
            left->Left = left->Right = right;
            right->Left = right->Right = left;
        }
    }
    _ZutInitializeScreenControl(&Screen.F6, ZUT_CONTROL_BUTTON, 21, ZUT_DEBUG_LINE_COLUMN, 4);
    snprintf(Screen.F6.Text, sizeof(Screen.F6.Text), "%s", "[F6]");
    Screen.F6.EnterAction = _ZutDebugF6Action;
    Screen.F6.Up = &categories[half > 0 ? half - 1 : 0];
    Screen.F6.Down = Screen.HasF7 != 0 ? &Screen.F7 : &categories[0];
    _ZutInitializeScreenControl(&Screen.F7, ZUT_CONTROL_BUTTON, 22, ZUT_DEBUG_LINE_COLUMN, 4);
    snprintf(Screen.F7.Text, sizeof(Screen.F7.Text), "%s", "[F7]");
    Screen.F7.EnterAction = _ZutDebugF7Action;
    Screen.F7.Up = &Screen.F6;
    Screen.F7.Down = &categories[0];
    for (ZUT_CONTROL* button : {&Screen.F6, &Screen.F7}) {
        button->EscAction = _ZutEscapeAction;
        button->KeyHandler = _ZutDebugFunctionKeyAction;
    }
}

bool _ZutIsDebugControl(const ZUT_DEBUG_SCREEN& Screen, const ZUT_CONTROL* Control)
{
    return (Control >= Screen.Categories && Control < Screen.Categories + Screen.Count) || Control == &Screen.F6 ||
           (Screen.HasF7 != 0 && Control == &Screen.F7);
}

void _ZutRunDebugScreen(ZUT_DEBUG_SCREEN& Screen, const KEL_DEBUG_MASK_NAME* Table)
{
    _ZutLayoutDebugScreen(Screen, Table);
    ZutClearScreen();
    _ZutDrawFramedBox(0, 0, 23, 78, "[Debug Print Options]", &ZutGetColorScheme()->FrameColors);
    _ZutUseWindowColors();
    ZutPrintAt(20, ZUT_DEBUG_LINE_COLUMN, "%s", "[ENTER] - Toggle debug print option On/Off (On = *)");
    ZutPrintAt(21, ZUT_DEBUG_LINE_COLUMN, "%s", "[F6]    - Toggle all options On/Off");
    _ZutDrawDebugModeLines(Screen);
    Screen.F6.Draw(&Screen.F6);
    if (Screen.HasF7 != 0) {
        Screen.F7.Draw(&Screen.F7);
    }
    _ZutDrawDebugOptionMarks(Screen.Categories, Screen.Count);
    ZutRegisterState.DebugCurrent = &Screen.Categories[0];
    for (;;) {
        ZUT_CONTROL* current = ZutRegisterState.DebugCurrent;
        if (!_ZutIsDebugControl(Screen, current)) {
            current = &Screen.Categories[0];
        }
        _ZutSetAction(ZUT_ACTION_NONE);
        _ZutRunControls(current);
        const ZUT_ACTION_CODE code = ZutRegisterState.LastAction;
        if (code == ZUT_ACTION_ESCAPE) {
            return;
        }
        if (code == ZUT_ACTION_COMMIT) {
            KelSetDebugMask(KelGetDebugMask() != 0 ? 0 : 0xFFFFFFFFu);
            _ZutDrawDebugOptionMarks(Screen.Categories, Screen.Count);
        } else if (code == ZUT_ACTION_SAVE && Screen.HasF7 != 0) {
            _ZutSwitchDebugMode(Screen);
        }
    }
}

}  // namespace

void _ZutSetDebugOutputCapabilitiesSource(KEL_STATUS (*Source)(uint32_t* Capabilities))
{
    ZutDebugCapabilitiesSource = Source;
}

void ZutShowDebugPrintOptions(const char* LogFileName, uint8_t* FileFlag, const KEL_DEBUG_MASK_NAME* Table,
                              uint32_t Count)
{
    ZUT_DEBUG_SCREEN screen{};
    screen.LogName = LogFileName != nullptr ? LogFileName : ZutDefaultDebugLogName;
    (ZutDebugCapabilitiesSource != nullptr ? ZutDebugCapabilitiesSource : KelGetDebugOutputCapabilities)(
        &screen.Capabilities);
    if (KelIsDebugLogFileOpen()) {
        KelCloseDebugLogFile();
    }
    screen.HasF7 = (screen.Capabilities & (ZUT_DEBUG_OUTPUT_DEBUGGER | ZUT_DEBUG_OUTPUT_SYSLOG)) != 0 ? 1 : 0;
    // Any flag but 0 on entry means the file.
    const uint8_t flag = FileFlag != nullptr ? *FileFlag : 0;
    screen.Mode = screen.HasF7 != 0 ? (flag != 0 ? ZUT_MODE_FILE : ZUT_MODE_DEBUGGER) : ZUT_MODE_FILE;
    if (Table != nullptr && Count != 0) {
        ZUT_CONTROL_BLOCK categories(Count);
        if (categories.Controls == nullptr) {
            ZutShowMessage("Could not allocate memory for Screen Controls", ZUT_MESSAGE_OK, 0);
        } else {
            screen.Categories = categories.Controls;
            screen.Count = Count;
            _ZutRunDebugScreen(screen, Table);
        }
    }
    if (screen.Mode == ZUT_MODE_FILE) {
        KelOpenDebugLogFile(screen.LogName);
    }
    if (FileFlag != nullptr) {
        *FileFlag = screen.Mode == ZUT_MODE_FILE ? 1 : 0;
    }
}

void ZutShowLibraryDebugPrintOptions(const char* LogFileName, uint8_t* FileFlag)
{
    ZutShowDebugPrintOptions(LogFileName, FileFlag, KelDebugMaskNames,
                             static_cast<uint32_t>(std::size(KelDebugMaskNames)));
}
