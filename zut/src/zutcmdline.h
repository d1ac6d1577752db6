// The application library's table-driven command-line parser, and the hex and printable
// text helpers that the screen library shares with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/keltypes.h"

enum ZUT_OPTION_TYPE : uint32_t {
    ZUT_OPTION_END = 0,
    ZUT_OPTION_FLAG = 1,
    ZUT_OPTION_NUMBER = 2,       // decimal, or hexadecimal when not all digits
    ZUT_OPTION_HEX = 3,
    ZUT_OPTION_STRING = 4,
    ZUT_OPTION_OPTIONAL_STRING = 5,
    ZUT_OPTION_LIST = 6,
    ZUT_OPTION_SUB_OPTIONS = 7,
    ZUT_ELEMENT_DECIMAL = 8,     // records of a list's sub-table
    ZUT_ELEMENT_HEX = 9,
    ZUT_ELEMENT_STRING = 10,
};

struct ZUT_COMMAND_OPTION_TABLE {
    const char* Name;
    uint32_t Type;
    int32_t State;       // 0 not seen, 1 parsed, otherwise the failing status
    uint32_t Minimum;
    uint64_t Value;      // the maximum (0 for none) before parsing; the value after it:
                         // a number, the address of the token text (0 for an optional
                         // string given alone), or the element count of a list/sub-options
    uint64_t ConflictMask;
    ZUT_COMMAND_OPTION_TABLE* SubTable;
    uint64_t Reserved;
};
static_assert(sizeof(ZUT_COMMAND_OPTION_TABLE) == 56);
static_assert(offsetof(ZUT_COMMAND_OPTION_TABLE, Type) == 8);
static_assert(offsetof(ZUT_COMMAND_OPTION_TABLE, State) == 12);
static_assert(offsetof(ZUT_COMMAND_OPTION_TABLE, Minimum) == 16);
static_assert(offsetof(ZUT_COMMAND_OPTION_TABLE, Value) == 24);
static_assert(offsetof(ZUT_COMMAND_OPTION_TABLE, ConflictMask) == 32);
static_assert(offsetof(ZUT_COMMAND_OPTION_TABLE, SubTable) == 40);
static_assert(offsetof(ZUT_COMMAND_OPTION_TABLE, Reserved) == 48);

constexpr uint32_t ZUT_TOKEN_SLOTS = 256;
constexpr uint32_t ZUT_TOKEN_SIZE = 192;   // one slot: at most 191 characters and the zero
// Numbers and list elements are read into a 32-bit signed value: a larger one is refused,
// so what a caller reads back through 32 bits is what was typed.
constexpr uint64_t ZUT_NUMBER_MAXIMUM = 0x7FFFFFFF;

// Tokenise, then parse. The last error is kept for ZutGetCommandLineError.
KEL_STATUS ZutParseCommandLine(int Argc, const char* const* Argv, ZUT_COMMAND_OPTION_TABLE* Table);
KEL_STATUS ZutTokenizeCommandLine(int Argc, const char* const* Argv);
KEL_STATUS ZutParseTokens(ZUT_COMMAND_OPTION_TABLE* Table);
KEL_STATUS ZutValidateOptionTable(ZUT_COMMAND_OPTION_TABLE* Table);
// The option index, other option index (-1 when none) and offending token text (null when
// none) of the last error; any output may be null.
KEL_STATUS ZutGetCommandLineError(int32_t* OptionIndex, int32_t* OtherOptionIndex,
                                  const char** TokenText);
// The token index of the last error, -1 when none.
int32_t ZutGetCommandLineErrorTokenIndex();
uint32_t ZutFindOption(const char* Name, const ZUT_COMMAND_OPTION_TABLE* Table);
bool ZutIsOptionPresent(const char* Name, const ZUT_COMMAND_OPTION_TABLE* Table, uint32_t* Index);

bool ZutIsOptionToken(const char* Text, const ZUT_COMMAND_OPTION_TABLE* Table);
bool ZutIsEndOrOptionToken(uint32_t TokenIndex);
bool ZutIsDecimalText(const char* Text);
bool ZutIsSignedDecimalText(const char* Text);
bool ZutIsHexText(const char* Text);
bool ZutIsPrintableText(const char* Text);
bool ZutIsValueText(const char* Text);
int ZutIsHexDigit(int Character);
int ZutIsPrintableCharacter(int Character);
uint64_t ZutHexStringToNumber(const char* Text);
uint64_t ZutHexTextToNumber(const char* Text, uint32_t Count);
