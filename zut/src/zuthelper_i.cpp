// Number and text helpers of the register screens and the toolkit: value texts, file-name
// pieces, control links and columns, and the text image of 16-bit words.
#include "zut/src/zuthelper_i.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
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
