// Number and text helpers of the register screens and the toolkit: 64-bit values as hex
// or grouped decimal text, decimal text to a number, pieces of file names, linking and
// arranging controls, and text images of 16-bit words.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "zut/src/zutcontl.h"

// A layout of ZutArrangeControls: pairs of (control index, column from 1), ended by 255.
constexpr uint8_t ZUT_LAYOUT_END = 255;
constexpr uint8_t ZUT_LAYOUT_EMPTY_ROW = 254;
constexpr uint32_t ZUT_LAYOUT_COLUMN_SLOTS = 19;

char* ZutQwordToText(char* Buffer, uint64_t Value, uint8_t Decimal, uint8_t Separators);
char* ZutQwordToHexText(char* Buffer, uint64_t Value);
char* ZutQwordToGroupedDecimalText(char* Buffer, uint64_t Value);
char* _ZutFormatQwordHex(char* Buffer, uint64_t Value);
char* _ZutQwordToDecimalText(char* Buffer, uint64_t Value, uint8_t Separators);
char* _ZutInsertThousandsSeparators(char* Destination, const char* Digits);
char* _ZutReverseText(char* Text, uint32_t Size);
uint64_t ZutDecimalTextToNumber(const char* Text);
int _ZutUpperCaseText(char* Text);
int ZutGetFileBaseName(const char* Path, char* Destination);
int ZutGetTextBeforeDot(const char* Text, char* Destination);
int ZutGetFileExtension(const char* Text, char* Destination);
int ZutLinkControls(ZUT_CONTROL* First, ZUT_CONTROL* Second, uint8_t Vertical);
int ZutArrangeControls(ZUT_SELECTION_SCREEN* Screen, uint32_t ColumnStep, const uint8_t* Layout);
int ZutCheckHexWordText(const char* Text, uint32_t Size);
void ZutParseHexWordText(char* Text, uint32_t* Size);
