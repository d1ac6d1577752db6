// The application library's command-line parser: splits the arguments into a bounded
// token store, matches option tokens against a ZUT_COMMAND_OPTION_TABLE, reads each
// option's value by its type and keeps the first error; plus the text classifiers and
// hex readers that the screen library shares.
#include "zut/src/zutcmdline.h"

#include <array>
#include <cstring>
#include <string_view>

#include "zut/src/zutos_i.h"

namespace {

// One token per slot; an empty slot ends the tokens. Slot 0 holds the program name.
std::array<std::array<char, ZUT_TOKEN_SIZE>, ZUT_TOKEN_SLOTS> g_ZutTokens{};

// The last error, reset by every ZutParseCommandLine.
int32_t g_ZutErrorTokenIndex = -1;
int32_t g_ZutErrorOptionIndex = -1;
int32_t g_ZutErrorOtherIndex = -1;
const char* g_ZutErrorText = nullptr;

void _ZutResetError()
{
    g_ZutErrorTokenIndex = -1;
    g_ZutErrorOptionIndex = -1;
    g_ZutErrorOtherIndex = -1;
    g_ZutErrorText = nullptr;
}

// A slot past the store reads as empty, so a value parser looking one token ahead of
// the last slot sees the end of the tokens.
const char* _ZutToken(uint32_t Index)
{
    return Index < ZUT_TOKEN_SLOTS ? g_ZutTokens[Index].data() : "";
}

bool _ZutIsEmptyToken(uint32_t Index)
{
    return _ZutToken(Index)[0] == '\0';
}

void _ZutStoreToken(uint32_t Index, std::string_view Text)
{
    auto& slot = g_ZutTokens[Index];
    const size_t length = Text.size() < slot.size() - 1 ? Text.size() : slot.size() - 1;
    memcpy(slot.data(), Text.data(), length);
    slot[length] = '\0';
}

// Splits arguments at ',' and '=' (not inside double quotes) into the token store.
class _ZutTokenizer {
public:
    KEL_STATUS AddArgument(const char* Argument)
    {
        bool quoted = false;
        for (const char* p = Argument; *p != '\0'; ++p) {
            const char c = *p;
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == ',' || c == '=')) {
                const KEL_STATUS status = Separate(c);
                if (status != KEL_SUCCESS) {
                    return status;
                }
                continue;
            }
            if (m_PendingLength == ZUT_TOKEN_SIZE - 1) {
                return Fail();  // the token would not fit its slot
            }
            m_Pending[m_PendingLength++] = c;
        }
        return Store();
    }

    // The program name takes slot 0 whole: it is never parsed, so it is neither split
    // nor refused for its length (a path may hold ',' or '=').
    void SetProgramName(const char* Name)
    {
        _ZutStoreToken(0, Name != nullptr ? Name : "");
        m_Count = 1;
    }

private:
    KEL_STATUS Fail()
    {
        g_ZutErrorTokenIndex = static_cast<int32_t>(m_Count);
        return ZUT_STATUS_BAD_PARAMETER;
    }

    KEL_STATUS Store()
    {
        if (m_PendingLength == 0) {
            return KEL_SUCCESS;  // nothing between two separators
        }
        // The last slot stays empty so that it always ends the tokens.
        if (m_Count >= ZUT_TOKEN_SLOTS - 1) {
            return Fail();
        }
        _ZutStoreToken(m_Count, std::string_view(m_Pending.data(), m_PendingLength));
        m_LastIsOption = ZutIsOptionToken(_ZutToken(m_Count), nullptr);
        if (m_LastIsOption) {
            m_SeparatorSeen = false;
        }
        ++m_Count;
        m_PendingLength = 0;
        return KEL_SUCCESS;
    }

    // '=' may only join an option and its value: right after an option token.
    KEL_STATUS Separate(char Separator)
    {
        const KEL_STATUS status = Store();
        if (status != KEL_SUCCESS) {
            return status;
        }
        if (Separator == '=' && (!m_LastIsOption || m_SeparatorSeen)) {
            return Fail();
        }
        m_SeparatorSeen = true;
        return KEL_SUCCESS;
    }

    std::array<char, ZUT_TOKEN_SIZE> m_Pending{};
    size_t m_PendingLength = 0;
    uint32_t m_Count = 0;
    bool m_LastIsOption = false;
    bool m_SeparatorSeen = false;
};

uint32_t _ZutHexDigitValue(char Character)
{
    if (Character >= '0' && Character <= '9') {
        return static_cast<uint32_t>(Character - '0');
    }
    if (Character >= 'a' && Character <= 'f') {
        return static_cast<uint32_t>(Character - 'a' + 10);
    }
    return static_cast<uint32_t>(Character - 'A' + 10);
}

// Reads a decimal text (when allowed) or a hexadecimal text exactly, refusing a value
// above ZUT_NUMBER_MAXIMUM rather than cutting it.
KEL_STATUS _ZutReadNumber(const char* Text, bool AllowDecimal, uint64_t* Value)
{
    uint64_t value = 0;
    if (AllowDecimal && ZutIsDecimalText(Text)) {
        for (const char* p = Text; *p != '\0'; ++p) {
            value = value * 10 + static_cast<uint64_t>(*p - '0');
            if (value > ZUT_NUMBER_MAXIMUM) {
                return ZUT_STATUS_BAD_PARAMETER;
            }
        }
    } else if (ZutIsHexText(Text)) {
        const char* p = Text;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            p += 2;
        }
        for (; *p != '\0'; ++p) {
            value = value * 16 + _ZutHexDigitValue(*p);
            if (value > ZUT_NUMBER_MAXIMUM) {
                return ZUT_STATUS_BAD_PARAMETER;
            }
        }
    } else {
        return ZUT_STATUS_BAD_PARAMETER;
    }
    *Value = value;
    return KEL_SUCCESS;
}

// Against a record's range: Minimum and the maximum held in Value, 0 for none.
KEL_STATUS _ZutCheckRange(uint64_t Value, uint32_t Minimum, uint64_t Maximum)
{
    if ((Minimum != 0 && Value < Minimum) || (Maximum != 0 && Value > Maximum)) {
        return ZUT_STATUS_OUT_OF_RANGE;
    }
    return KEL_SUCCESS;
}

bool _ZutIsSaneRange(const ZUT_COMMAND_OPTION_TABLE& Record)
{
    return Record.Value == 0 || Record.Value >= Record.Minimum;
}

bool _ZutIsValidName(const char* Name)
{
    return Name != nullptr && Name[0] != '\0' && strpbrk(Name, "=-,/") == nullptr;
}

// The result of one value parser: on success Token is the next token to look at, on
// failure the token that failed.
struct _ZutStep {
    KEL_STATUS Status;
    uint32_t Token;
};

_ZutStep _ZutExpectEnd(uint32_t Token)
{
    if (!ZutIsEndOrOptionToken(Token)) {
        return {ZUT_STATUS_BAD_PARAMETER, Token};
    }
    return {KEL_SUCCESS, Token};
}

_ZutStep _ZutParseNumber(ZUT_COMMAND_OPTION_TABLE& Record, uint32_t Token, bool AllowDecimal)
{
    if (ZutIsEndOrOptionToken(Token)) {
        return {ZUT_STATUS_NO_ADDITIONAL_PARAMETERS, Token};
    }
    uint64_t value = 0;
    KEL_STATUS status = _ZutReadNumber(_ZutToken(Token), AllowDecimal, &value);
    if (status == KEL_SUCCESS) {
        status = _ZutCheckRange(value, Record.Minimum, Record.Value);
    }
    if (status != KEL_SUCCESS) {
        return {status, Token};
    }
    Record.Value = value;
    return _ZutExpectEnd(Token + 1);
}

_ZutStep _ZutParseString(ZUT_COMMAND_OPTION_TABLE* Table, ZUT_COMMAND_OPTION_TABLE& Record,
                         uint32_t Token)
{
    const char* text = _ZutToken(Token);
    if (text[0] == '\0' || ZutIsOptionToken(text, Table)) {
        if (Record.Type == ZUT_OPTION_STRING) {
            return {ZUT_STATUS_NO_ADDITIONAL_PARAMETERS, Token};
        }
        Record.Value = 0;  // an optional string given alone
        return {KEL_SUCCESS, Token};
    }
    if (!ZutIsValueText(text)) {
        return {ZUT_STATUS_BAD_PARAMETER, Token};
    }
    Record.Value = reinterpret_cast<uintptr_t>(text);
    return _ZutExpectEnd(Token + 1);
}

// Each token up to the end or the next option is an element, parsed by the sub-table
// record at its position.
_ZutStep _ZutParseList(ZUT_COMMAND_OPTION_TABLE& Record, uint32_t Token)
{
    const uint64_t maximum = Record.Value;
    uint64_t count = 0;
    for (; !ZutIsEndOrOptionToken(Token); ++Token, ++count) {
        if (maximum != 0 && count == maximum) {
            return {ZUT_STATUS_OUT_OF_RANGE, Token};
        }
        ZUT_COMMAND_OPTION_TABLE& element = Record.SubTable[count];
        const char* text = _ZutToken(Token);
        KEL_STATUS status = KEL_SUCCESS;
        uint64_t value = 0;
        switch (element.Type) {
        case ZUT_ELEMENT_DECIMAL:
        case ZUT_ELEMENT_HEX:
            if (element.Type == ZUT_ELEMENT_DECIMAL && !ZutIsDecimalText(text)) {
                status = ZUT_STATUS_BAD_PARAMETER;
            } else {
                status = _ZutReadNumber(text, element.Type == ZUT_ELEMENT_DECIMAL, &value);
            }
            if (status == KEL_SUCCESS) {
                status = _ZutCheckRange(value, element.Minimum, element.Value);
            }
            break;
        case ZUT_ELEMENT_STRING:
            if (!ZutIsValueText(text)) {
                status = ZUT_STATUS_BAD_PARAMETER;
            }
            value = reinterpret_cast<uintptr_t>(text);
            break;
        default:
            // The terminator too: more elements than the sub-table describes.
            status = ZUT_STATUS_BAD_PARAMETER;
            break;
        }
        if (status != KEL_SUCCESS) {
            element.State = static_cast<int32_t>(status);
            return {status, Token};
        }
        element.Value = value;
        element.State = 1;
    }
    if (count < Record.Minimum) {
        return {ZUT_STATUS_NO_ADDITIONAL_PARAMETERS, Token};
    }
    Record.Value = count;
    return {KEL_SUCCESS, Token};
}

// Each token up to the end or the next option names one sub-option of the sub-table.
_ZutStep _ZutParseSubOptions(ZUT_COMMAND_OPTION_TABLE& Record, uint32_t Token)
{
    const uint64_t maximum = Record.Value;
    uint64_t count = 0;
    for (; !ZutIsEndOrOptionToken(Token); ++Token, ++count) {
        if (maximum != 0 && count == maximum) {
            return {ZUT_STATUS_OUT_OF_RANGE, Token};
        }
        const uint32_t index = ZutFindOption(_ZutToken(Token), Record.SubTable);
        ZUT_COMMAND_OPTION_TABLE& sub = Record.SubTable[index];
        if (sub.Type == ZUT_OPTION_END) {
            return {ZUT_STATUS_BAD_PARAMETER, Token};
        }
        if (sub.State == 1) {
            return {ZUT_STATUS_DUPLICATE, Token};
        }
        sub.State = 1;
    }
    if (count < Record.Minimum) {
        return {ZUT_STATUS_NO_ADDITIONAL_PARAMETERS, Token};
    }
    Record.Value = count;
    return {KEL_SUCCESS, Token};
}

// Reads the value of the option at Table[Index] from the tokens after it. Past the last
// slot the tokens read as empty, so an option there fails like one given without a value.
_ZutStep _ZutParseOptionValue(ZUT_COMMAND_OPTION_TABLE* Table, uint32_t Index, uint32_t Token)
{
    ZUT_COMMAND_OPTION_TABLE& record = Table[Index];
    switch (record.Type) {
    case ZUT_OPTION_FLAG:
        return _ZutExpectEnd(Token);
    case ZUT_OPTION_NUMBER:
        return _ZutParseNumber(record, Token, true);
    case ZUT_OPTION_HEX:
        return _ZutParseNumber(record, Token, false);
    case ZUT_OPTION_STRING:
    case ZUT_OPTION_OPTIONAL_STRING:
        return _ZutParseString(Table, record, Token);
    case ZUT_OPTION_LIST:
        return _ZutParseList(record, Token);
    case ZUT_OPTION_SUB_OPTIONS:
        return _ZutParseSubOptions(record, Token);
    default:
        return {ZUT_STATUS_TABLE_MALFORMED, Token};
    }
}

KEL_STATUS _ZutValidateSubTable(const ZUT_COMMAND_OPTION_TABLE& Record)
{
    for (const ZUT_COMMAND_OPTION_TABLE* sub = Record.SubTable; sub->Type != ZUT_OPTION_END; ++sub) {
        if (sub->State != 0 || !_ZutIsSaneRange(*sub)) {
            return ZUT_STATUS_TABLE_MALFORMED;
        }
        if (Record.Type == ZUT_OPTION_LIST &&
            (sub->Type < ZUT_ELEMENT_DECIMAL || sub->Type > ZUT_ELEMENT_STRING)) {
            return ZUT_STATUS_TABLE_MALFORMED;
        }
        if (Record.Type == ZUT_OPTION_SUB_OPTIONS &&
            (sub->Type != ZUT_OPTION_FLAG || !ZutIsValueText(sub->Name))) {
            return ZUT_STATUS_TABLE_MALFORMED;
        }
    }
    return KEL_SUCCESS;
}

}  // namespace

KEL_STATUS ZutValidateOptionTable(ZUT_COMMAND_OPTION_TABLE* Table)
{
    if (Table == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (uint32_t i = 0; Table[i].Type != ZUT_OPTION_END; ++i) {
        const ZUT_COMMAND_OPTION_TABLE& record = Table[i];
        KEL_STATUS status = KEL_SUCCESS;
        if (!_ZutIsValidName(record.Name) || record.State != 0 || !_ZutIsSaneRange(record) ||
            record.Type > ZUT_OPTION_SUB_OPTIONS) {
            status = ZUT_STATUS_TABLE_MALFORMED;
        } else if (record.Type == ZUT_OPTION_LIST || record.Type == ZUT_OPTION_SUB_OPTIONS) {
            status = record.SubTable == nullptr ? KEL_INVALID_PARAMETER : _ZutValidateSubTable(record);
        }
        if (status != KEL_SUCCESS) {
            g_ZutErrorOptionIndex = static_cast<int32_t>(i);
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS ZutTokenizeCommandLine(int Argc, const char* const* Argv)
{
    if (Argv == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    for (auto& slot : g_ZutTokens) {
        slot.fill('\0');
    }
    if (Argc <= 0) {
        return KEL_SUCCESS;
    }
    _ZutTokenizer tokenizer;
    tokenizer.SetProgramName(Argv[0]);
    for (int i = 1; i < Argc; ++i) {
        if (Argv[i] == nullptr || Argv[i][0] == '\0') {
            continue;
        }
        const KEL_STATUS status = tokenizer.AddArgument(Argv[i]);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS ZutParseTokens(ZUT_COMMAND_OPTION_TABLE* Table)
{
    KEL_STATUS status = ZutValidateOptionTable(Table);
    if (status != KEL_SUCCESS) {
        return status;
    }
    uint32_t token = 1;
    while (!_ZutIsEmptyToken(token)) {
        const char* text = _ZutToken(token);
        if (!ZutIsOptionToken(text, Table)) {
            g_ZutErrorTokenIndex = static_cast<int32_t>(token);
            return ZUT_STATUS_BAD_PARAMETER;
        }
        const uint32_t index = ZutFindOption(text, Table);
        ZUT_COMMAND_OPTION_TABLE& record = Table[index];
        int32_t other = -1;
        _ZutStep step{KEL_SUCCESS, token + 1};
        if (record.State == 1) {
            step = {ZUT_STATUS_DUPLICATE, token};
        } else {
            for (uint32_t j = 0; Table[j].Type != ZUT_OPTION_END; ++j) {
                if (j != index && Table[j].State == 1 && (Table[j].ConflictMask & record.ConflictMask) != 0) {
                    other = static_cast<int32_t>(j);
                    step = {ZUT_STATUS_CONFLICT, token};
                    break;
                }
            }
        }
        if (step.Status == KEL_SUCCESS) {
            step = _ZutParseOptionValue(Table, index, token + 1);
        }
        if (step.Status != KEL_SUCCESS) {
            record.State = static_cast<int32_t>(step.Status);
            g_ZutErrorOptionIndex = static_cast<int32_t>(index);
            g_ZutErrorOtherIndex = other;
            // A missing value is named by the option that lacks it.
            const uint32_t failed = step.Status == ZUT_STATUS_NO_ADDITIONAL_PARAMETERS ? token : step.Token;
            g_ZutErrorTokenIndex = static_cast<int32_t>(failed);
            return step.Status;
        }
        record.State = 1;
        token = step.Token;
    }
    return KEL_SUCCESS;
}

KEL_STATUS ZutParseCommandLine(int Argc, const char* const* Argv, ZUT_COMMAND_OPTION_TABLE* Table)
{
    _ZutResetError();
    if (Argv == nullptr || Table == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_STATUS status = ZutTokenizeCommandLine(Argc, Argv);
    if (status == KEL_SUCCESS) {
        status = ZutParseTokens(Table);
    }
    if (status != KEL_SUCCESS && g_ZutErrorTokenIndex >= 0) {
        // The failing token, or the one before it when the failure lies past the tokens.
        uint32_t index = static_cast<uint32_t>(g_ZutErrorTokenIndex);
        if (index >= ZUT_TOKEN_SLOTS) {
            index = ZUT_TOKEN_SLOTS - 1;
        }
        if (_ZutIsEmptyToken(index) && index > 0) {
            --index;
        }
        g_ZutErrorText = _ZutIsEmptyToken(index) ? nullptr : _ZutToken(index);
    }
    return status;
}

KEL_STATUS ZutGetCommandLineError(int32_t* OptionIndex, int32_t* OtherOptionIndex, const char** TokenText)
{
    if (OptionIndex != nullptr) {
        *OptionIndex = g_ZutErrorOptionIndex;
    }
    if (OtherOptionIndex != nullptr) {
        *OtherOptionIndex = g_ZutErrorOtherIndex;
    }
    if (TokenText != nullptr) {
        *TokenText = g_ZutErrorText;
    }
    return KEL_SUCCESS;
}

int32_t ZutGetCommandLineErrorTokenIndex()
{
    return g_ZutErrorTokenIndex;
}

uint32_t ZutFindOption(const char* Name, const ZUT_COMMAND_OPTION_TABLE* Table)
{
    if (Table == nullptr) {
        return 0;
    }
    if (Name != nullptr && strlen(Name) > 1 && (Name[0] == '-' || Name[0] == '/')) {
        ++Name;
    }
    uint32_t i = 0;
    for (; Table[i].Type != ZUT_OPTION_END; ++i) {
        if (Name != nullptr && Table[i].Name != nullptr && ZutCompareStringNoCase(Name, Table[i].Name) == 0) {
            break;
        }
    }
    return i;
}

bool ZutIsOptionPresent(const char* Name, const ZUT_COMMAND_OPTION_TABLE* Table, uint32_t* Index)
{
    if (Table == nullptr) {
        return false;
    }
    const uint32_t index = ZutFindOption(Name, Table);
    if (Index != nullptr) {
        *Index = index;
    }
    return Table[index].Type != ZUT_OPTION_END && Table[index].State == 1;
}

bool ZutIsOptionToken(const char* Text, const ZUT_COMMAND_OPTION_TABLE* Table)
{
    if (Text == nullptr || (Text[0] != '-' && Text[0] != '/') || Text[1] == '\0' || Text[1] == '-' ||
        Text[1] == '/') {
        return false;
    }
    return Table == nullptr || Table[ZutFindOption(Text, Table)].Type != ZUT_OPTION_END;
}

bool ZutIsEndOrOptionToken(uint32_t TokenIndex)
{
    return _ZutIsEmptyToken(TokenIndex) || ZutIsOptionToken(_ZutToken(TokenIndex), nullptr);
}

bool ZutIsDecimalText(const char* Text)
{
    if (Text == nullptr || Text[0] == '\0') {
        return false;
    }
    for (; *Text != '\0'; ++Text) {
        if (*Text < '0' || *Text > '9') {
            return false;
        }
    }
    return true;
}

bool ZutIsSignedDecimalText(const char* Text)
{
    if (Text != nullptr && Text[0] == '-') {
        ++Text;
    }
    return ZutIsDecimalText(Text);
}

bool ZutIsHexText(const char* Text)
{
    if (Text == nullptr || Text[0] == '\0') {
        return false;
    }
    if (Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        Text += 2;  // "0x" alone is a hexadecimal zero
    }
    for (; *Text != '\0'; ++Text) {
        if (ZutIsHexDigit(static_cast<unsigned char>(*Text)) == 0) {
            return false;
        }
    }
    return true;
}

bool ZutIsPrintableText(const char* Text)
{
    if (Text == nullptr) {
        return false;
    }
    for (; *Text != '\0'; ++Text) {
        if (ZutIsPrintableCharacter(static_cast<unsigned char>(*Text)) == 0) {
            return false;
        }
    }
    return true;
}

bool ZutIsValueText(const char* Text)
{
    return Text != nullptr && Text[0] != '\0' && ZutIsPrintableText(Text) && !ZutIsOptionToken(Text, nullptr);
}

int ZutIsHexDigit(int Character)
{
    return (Character >= '0' && Character <= '9') || (Character >= 'a' && Character <= 'f') ||
                   (Character >= 'A' && Character <= 'F')
               ? 1
               : 0;
}

int ZutIsPrintableCharacter(int Character)
{
    return Character >= 0x20 && Character <= 0x7E ? 1 : 0;
}

uint64_t ZutHexStringToNumber(const char* Text)
{
    if (Text == nullptr) {
        return 0;
    }
    return ZutHexTextToNumber(Text, static_cast<uint32_t>(strnlen(Text, 16)));
}

uint64_t ZutHexTextToNumber(const char* Text, uint32_t Count)
{
    if (Text == nullptr) {
        return 0;
    }
    // A character that is not a digit repeats the digit before it (0 at the start), so a
    // "0x" prefix leaves the value as it is.
    uint64_t value = 0;
    uint32_t digit = 0;
    for (uint32_t i = 0; i < Count && i < 16 && Text[i] != '\0'; ++i) {
        if (ZutIsHexDigit(static_cast<unsigned char>(Text[i])) != 0) {
            digit = _ZutHexDigitValue(Text[i]);
        }
        value = (value << 4) | digit;
    }
    return value;
}
