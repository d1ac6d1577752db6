// The column printer. Every conversion is formatted once, then the format is walked in
// passes: pass n prints line n of every wrapped column, so rows stay aligned.
#include "vorn/vorn_print.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr size_t VORN_PRINT_VALUE_SIZE = 1024;
constexpr size_t VORN_PRINT_SPEC_SIZE = 32;      // at most 31 characters
constexpr size_t VORN_PRINT_BREAKS_SIZE = 32;    // at most 31 break characters
constexpr uint32_t VORN_PRINT_MAX_WIDTH = VORN_PRINT_VALUE_SIZE - 1;

// One piece of the format: a run of ordinary characters or one conversion.
struct VORN_PRINT_FIELD {
    bool IsConversion = false;
    std::string_view Literal;
    bool Print = true;
    bool IsCharacter = false;
    uint32_t Width = 0;                 // 0: not a column
    std::string Breaks;
    std::string Text;                   // the formatted value
    // The column's lines when Width is set, as {offset, length} in Text (the field is
    // moved around, so no pointers into Text are kept).
    std::vector<std::pair<size_t, size_t>> Lines;
};

bool _VornIsConversionLetter(char Character)
{
    return strchr("diouxXcs", Character) != nullptr && Character != '\0';
}

// Characters a conversion's printf spec may hold: flags, width, precision.
// Anything else ('*', length modifiers, 'n') would make it read or write memory that is
// not its argument.
bool _VornIsSpecCharacter(char Character)
{
    return (Character >= '0' && Character <= '9') || Character == '-' || Character == '+' ||
           Character == ' ' || Character == '.';
}

// Cuts Text into the lines of a column Width wide.
void _VornWrapText(VORN_PRINT_FIELD& Field)
{
    const std::string_view text = Field.Text;
    const size_t width = Field.Width;
    if (text.size() <= width) {
        Field.Lines.emplace_back(0, text.size());
        return;
    }
    // Every line takes at least one character, so the walk always ends.
    const size_t step = std::max<size_t>(width - 1, 1);
    size_t start = 0;
    while (start < text.size()) {
        if (text.size() - start <= step) {
            Field.Lines.emplace_back(start, text.size() - start);
            break;
        }
        const size_t cut = start + step;
        size_t end = cut;
        size_t next = cut;
        for (const char breakCharacter : Field.Breaks) {
            if (text[cut] == breakCharacter) {
                size_t run = cut + 1;
                while (run < text.size() && text[run] == breakCharacter) {
                    ++run;
                }
                end = std::min(run, start + width);   // the rest of the run is dropped
                next = run;
                break;
            }
            const size_t last = text.substr(start, step).find_last_of(breakCharacter);
            if (last != std::string_view::npos) {
                end = start + last + 1;
                next = end;
                break;
            }
        }
        Field.Lines.emplace_back(start, end - start);
        start = next;
    }
}

// Reads one conversion starting after its '%'; Position ends after its letter.
// Returns false when the format ends inside it.
bool _VornParseConversion(const char* Format, size_t& Position, VORN_PRINT_FIELD& Field,
                          std::array<char, VORN_PRINT_SPEC_SIZE>& Spec, bool& SpecValid)
{
    size_t specLength = 0;
    Spec[specLength++] = '%';
    SpecValid = true;
    while (Format[Position] != '\0' && !_VornIsConversionLetter(Format[Position])) {
        const char character = Format[Position++];
        if (character == '!') {
            Field.Print = false;
        } else if (character == '#') {
            while (Format[Position] >= '0' && Format[Position] <= '9') {
                Field.Width = std::min<uint32_t>(Field.Width * 10 + (Format[Position] - '0'),
                                                 VORN_PRINT_MAX_WIDTH);
                ++Position;
            }
            if (Format[Position] == '@') {
                ++Position;
                while (Format[Position] != '\0' && Format[Position] != '@') {
                    if (Field.Breaks.size() < VORN_PRINT_BREAKS_SIZE - 1) {
                        Field.Breaks.push_back(Format[Position]);
                    }
                    ++Position;
                }
                if (Format[Position] == '@') {
                    ++Position;
                }
            }
        } else if (_VornIsSpecCharacter(character) && specLength < Spec.size() - 2) {
            Spec[specLength++] = character;
        } else {
            SpecValid = false;   // too long, or not a flag, width or precision
        }
    }
    if (Format[Position] == '\0') {
        return false;
    }
    Spec[specLength++] = Format[Position++];
    Spec[specLength] = '\0';
    return true;
}

// Splits the format into fields and formats every conversion's value.
std::vector<VORN_PRINT_FIELD> _VornFormatFields(const char* Format, va_list Arguments)
{
    std::vector<VORN_PRINT_FIELD> fields;
    size_t position = 0;
    while (Format[position] != '\0') {
        if (Format[position] == '%' && Format[position + 1] == '%') {
            VORN_PRINT_FIELD field;
            field.Literal = "%";   // "%%" is one ordinary '%'
            fields.push_back(std::move(field));
            position += 2;
            continue;
        }
        if (Format[position] != '%') {
            const size_t begin = position;
            while (Format[position] != '\0' && Format[position] != '%') {
                ++position;
            }
            VORN_PRINT_FIELD field;
            field.Literal = std::string_view(Format + begin, position - begin);
            fields.push_back(std::move(field));
            continue;
        }
        ++position;
        VORN_PRINT_FIELD field;
        field.IsConversion = true;
        std::array<char, VORN_PRINT_SPEC_SIZE> spec{};
        bool specValid = true;
        if (!_VornParseConversion(Format, position, field, spec, specValid)) {
            break;   // a conversion cut off by the end of the format prints nothing
        }
        std::array<char, VORN_PRINT_VALUE_SIZE> value{};
        const char letter = Format[position - 1];
        switch (letter) {
        case 's': {
            const char* text = va_arg(Arguments, const char*);
            if (specValid) {
                snprintf(value.data(), value.size(), spec.data(), text != nullptr ? text : "(null)");
            }
            break;
        }
        case 'c': {
            const int character = va_arg(Arguments, int);
            field.IsCharacter = true;
            if (specValid) {
                snprintf(value.data(), value.size(), spec.data(), character);
            }
            break;
        }
        case 'd':
        case 'i': {
            const int number = va_arg(Arguments, int);
            if (specValid) {
                snprintf(value.data(), value.size(), spec.data(), number);
            }
            break;
        }
        default: {
            const unsigned number = va_arg(Arguments, unsigned);
            if (specValid) {
                snprintf(value.data(), value.size(), spec.data(), number);
            }
            break;
        }
        }
        field.Text = value.data();
        if (field.Width != 0) {
            _VornWrapText(field);
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

}  // namespace

void VornPrintMessageV(FILE* Stream, const char* Format, va_list Arguments)
{
    if (Stream == nullptr || Format == nullptr) {
        return;
    }
    std::vector<VORN_PRINT_FIELD> fields = _VornFormatFields(Format, Arguments);
    std::string output;
    for (size_t pass = 0;; ++pass) {
        bool more = false;
        for (const VORN_PRINT_FIELD& field : fields) {
            if (!field.IsConversion) {
                for (const char character : field.Literal) {
                    output.push_back(pass == 0 || character == '\n' ? character : ' ');
                }
                continue;
            }
            if (!field.Print) {
                continue;
            }
            if (field.Width != 0) {
                const std::string_view line =
                    pass < field.Lines.size()
                        ? std::string_view(field.Text).substr(field.Lines[pass].first, field.Lines[pass].second)
                        : std::string_view();
                output.append(line);
                output.append(field.Width - std::min<size_t>(line.size(), field.Width), ' ');
                more = more || pass + 1 < field.Lines.size();
            } else if (pass == 0) {
                output.append(field.Text);
            } else if (!field.IsCharacter) {
                output.append(field.Text.size(), ' ');
            }
        }
        if (!more) {
            break;
        }
    }
    fwrite(output.data(), 1, output.size(), Stream);
}

void VornPrintMessage(FILE* Stream, const char* Format, ...)
{
    va_list arguments;
    va_start(arguments, Format);
    VornPrintMessageV(Stream, Format, arguments);
    va_end(arguments);
}

void VornPrintMessageToStdout(const char* Format, ...)
{
    va_list arguments;
    va_start(arguments, Format);
    VornPrintMessageV(stdout, Format, arguments);
    va_end(arguments);
}

void VornTrimTrailingWhitespace(char* Text)
{
    if (Text == nullptr) {
        return;
    }
    size_t length = strlen(Text);
    while (length > 0 && (Text[length - 1] == ' ' || (Text[length - 1] >= 9 && Text[length - 1] <= 13))) {
        Text[--length] = '\0';
    }
}
