// The tool's command line: the option table for the application library's parser and
// the checks that follow the parse.
#include "vorn/vorn_cmdline.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "zut/src/zutcmdline.h"
#include "zut/src/zutos_i.h"

namespace {

constexpr uint64_t VORN_CONFLICT_DEVICE = 1;   // devices, nic and location exclude each other
// The two groups use different bits, so one option of each may be given together: -nic 1 -get is
// no conflict, while -get with -set is one.
constexpr uint64_t VORN_CONFLICT_ACTION = 2;   // get and set exclude each other

// The parser writes each record's state and value.
std::array<ZUT_COMMAND_OPTION_TABLE, 11> g_VornOptionTable = {{
    {"h", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 0, nullptr, 0},
    {"?", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 0, nullptr, 0},
    {"help", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 0, nullptr, 0},
    {"devices", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, VORN_CONFLICT_DEVICE, nullptr, 0},
    {"get", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, VORN_CONFLICT_ACTION, nullptr, 0},
    {"set", ZUT_OPTION_STRING, 0, 0, 0, VORN_CONFLICT_ACTION, nullptr, 0},
    {"nic", ZUT_OPTION_NUMBER, 0, 0, 0, VORN_CONFLICT_DEVICE, nullptr, 0},
    {"cage", ZUT_OPTION_NUMBER, 0, 0, 0, 0, nullptr, 0},
    {"debug_jx_driver", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
    {"location", ZUT_OPTION_STRING, 0, 0, 0, VORN_CONFLICT_DEVICE, nullptr, 0},
    {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
}};

// The exact, case-sensitive texts that an option accepts. The empty text in a row stands for the
// option given without a value.
struct VORN_ALLOWED_VALUES {
    const char* Option;
    std::array<const char*, 4> Values;
};

// A value listed here must also have a branch in VornPrintDevicesListView (devices) or
// VornPrintDevicesData (get), where a text without a branch ends as an invalid parameter.
constexpr std::array<VORN_ALLOWED_VALUES, 2> g_VornAllowedValues = {{
    {"devices", {"", "branding", "tx_balancing", "siov"}},
    {"get", {"", "tx_balancing", "siov", "max_pwr"}},
}};

// An option, or a -set feature, and the options of which at least one must be given
// with it (null entries are unused).
struct VORN_REQUIREMENT {
    // Printed in the error line; for a -set feature it is also the word that the -set text is
    // compared with.
    const char* Name;
    // Alternatives, not a list to fulfil as a whole: one of them on the command line is enough.
    std::array<const char*, 3> Needs;
};

// A row counts only when its own option is present, and the rows work together: -cage 2 -nic 1
// passes the cage row but fails the nic row, which still wants get or set.
constexpr std::array<VORN_REQUIREMENT, 6> g_VornCompanions = {{
    {"get", {"nic", "location", nullptr}},
    {"set", {"nic", "location", nullptr}},
    {"nic", {"get", "set", nullptr}},
    {"location", {"get", "set", nullptr}},
    {"cage", {"nic", "set", nullptr}},
    {"debug_jx_driver", {"devices", "get", "set"}},
}};

enum class VORN_VALUE_CHECK { ENABLE_DISABLE, POWER };

// Ties a feature word to the options it needs and to the rule its value word must pass.
struct VORN_SET_FEATURE {
    VORN_REQUIREMENT Requirement;
    VORN_VALUE_CHECK ValueCheck;
};

// Only max_pwr needs a companion, since a power limit is set for one cage; the empty lists of the
// other two make _VornCheckRequirement answer true.
constexpr std::array<VORN_SET_FEATURE, 3> g_VornSetFeatures = {{
    {{"tx_balancing", {nullptr, nullptr, nullptr}}, VORN_VALUE_CHECK::ENABLE_DISABLE},
    {{"siov", {nullptr, nullptr, nullptr}}, VORN_VALUE_CHECK::ENABLE_DISABLE},
    {{"max_pwr", {"cage", nullptr, nullptr}}, VORN_VALUE_CHECK::POWER},
}};

// Words of a -set text that make the reader split it into feature and value.
constexpr std::array<const char*, 3> g_VornSplitWords = {"tx_balancing", "siov", "max_pwr"};

// An unknown name lands on the closing END record, which is turned into null here, so callers need
// one null test for both a missing name and an unknown one.
const ZUT_COMMAND_OPTION_TABLE* _VornFindRecord(const char* Name)
{
    if (Name == nullptr) {
        return nullptr;
    }
    const uint32_t index = ZutFindOption(Name, g_VornOptionTable.data());
    const ZUT_COMMAND_OPTION_TABLE& record = g_VornOptionTable[index];
    return record.Type == ZUT_OPTION_END ? nullptr : &record;
}

// Looking up a name that is in no row gives the position of the END record, 10 for this table.
// Indexes 0 to 9 therefore have a name, and the -1 that stands for "no option" gives null.
const char* _VornOptionName(int32_t Index)
{
    const uint32_t end = ZutFindOption("ZUT_END_OF_LIST", g_VornOptionTable.data());
    return Index >= 0 && static_cast<uint32_t>(Index) < end ? g_VornOptionTable[Index].Name : nullptr;
}

void _VornCopyText(std::string_view Source, char* Destination, size_t Size)
{
    if (Destination == nullptr || Size == 0) {
        return;
    }
    // The copy is cut to the buffer and to 255 characters, whichever is less, so the terminator
    // below has room: "enable" into a buffer of 4 becomes "ena".
    const size_t length = std::min({Source.size(), Size - 1, VORN_ARGUMENT_TEXT_SIZE - 1});
    if (length > 0) {
        memcpy(Destination, Source.data(), length);
    }
    Destination[length] = '\0';
}

// The first and second blank-separated words of Text.
void _VornSplitWords(std::string_view Text, std::string_view* First, std::string_view* Second)
{
    // The lambda shortens Text itself, so the second call goes on where the first word ended.
    auto nextWord = [&Text]() {
        const size_t begin = Text.find_first_not_of(' ');
        if (begin == std::string_view::npos) {
            Text = {};
            return std::string_view();
        }
        Text.remove_prefix(begin);
        // Without a further blank, find answers npos, and min turns that into the rest of the
        // text. "max_pwr  7.5" gives "max_pwr" and then "7.5"; a run of blanks counts as one
        // separator.
        const size_t end = std::min(Text.find(' '), Text.size());
        const std::string_view word = Text.substr(0, end);
        Text.remove_prefix(end);
        return word;
    };
    *First = nextWord();
    *Second = nextWord();
}

void _VornPrintParseError(KEL_STATUS Status)
{
    // These start values mean "not known" and select the general wording below when the parser
    // names no option or token.
    int32_t optionIndex = -1;
    int32_t otherIndex = -1;
    const char* token = nullptr;
    ZutGetCommandLineError(&optionIndex, &otherIndex, &token);
    const char* option = _VornOptionName(optionIndex);
    switch (Status) {
    case ZUT_STATUS_BAD_PARAMETER:
        if (token != nullptr) {
            printf("Error: Bad command line parameter \"%s\".\n", token);
        } else {
            puts("Error: A parameter starting with / or - was not recognized.");
        }
        break;
    case ZUT_STATUS_NO_ADDITIONAL_PARAMETERS:
        if (option != nullptr) {
            printf("Error: Additional parameters were expected for \"%s\".\n", option);
        } else {
            puts("Error: Additional parameters were expected.");
        }
        break;
    case ZUT_STATUS_TABLE_MALFORMED:
        puts("Error: ZUT_COMMAND_OPTION_TABLE was set up incorrectly.");
        break;
    case ZUT_STATUS_CONFLICT:
        puts("Error: Two conflicting parameters were detected.");
        if (option != nullptr) {
            printf("Error in parameter \"%s\".\n", option);
        }
        break;
    case ZUT_STATUS_DUPLICATE:
        if (option != nullptr) {
            printf("Error: Parameter \"%s\" was found on the command line more than once.\n", option);
        } else {
            puts("Error: Duplicate parameters present.");
        }
        break;
    default:
        puts("Error: General error in command line.");
        break;
    }
}

// True when one of the options the requirement needs is present (or it needs none);
// otherwise prints the "requires" line.
bool _VornCheckRequirement(const VORN_REQUIREMENT& Requirement)
{
    // Tells a requirement without needs, which passes, from one whose needs are all missing, which
    // fails.
    bool needsAny = false;
    for (const char* need : Requirement.Needs) {
        if (need != nullptr) {
            needsAny = true;
            if (VornIsCmdLineArgumentPresent(need)) {
                return true;
            }
        }
    }
    if (!needsAny) {
        return true;
    }
    // Built piece by piece; for -nic alone it reads: Error: Parameter 'nic' requires 'get' or
    // 'set' parameter.
    printf("Error: Parameter '%s' requires", Requirement.Name);
    bool first = true;
    for (const char* need : Requirement.Needs) {
        if (need != nullptr) {
            printf("%s '%s'", first ? "" : " or", need);
            first = false;
        }
    }
    printf(" parameter.\n");
    return false;
}

bool _VornCheckAllowedValues()
{
    for (const VORN_ALLOWED_VALUES& allowed : g_VornAllowedValues) {
        if (!VornIsCmdLineArgumentPresent(allowed.Option)) {
            continue;
        }
        std::array<char, VORN_ARGUMENT_TEXT_SIZE> text{};
        // An option given without a value leaves the text empty, which matches the "" entry of its
        // row.
        VornGetStringCmdLineArgument(allowed.Option, text.data(), text.size(), nullptr, 0);
        bool found = false;
        for (const char* value : allowed.Values) {
            found = found || strcmp(text.data(), value) == 0;
        }
        if (!found) {
            printf("Error: Invalid argument for parameter '%s'.\n", allowed.Option);
            return false;
        }
    }
    return true;
}

// Checks the value word of a -set feature and then its companions. Without -set the word stays
// empty, contains no feature name, and the check passes.
bool _VornCheckSetFeatures()
{
    for (const VORN_SET_FEATURE& feature : g_VornSetFeatures) {
        std::array<char, VORN_ARGUMENT_TEXT_SIZE> word{};
        std::array<char, VORN_ARGUMENT_TEXT_SIZE> value{};
        VornGetStringCmdLineArgument("set", word.data(), word.size(), value.data(), value.size());
        // The test is "contains", as in VornGetStringCmdLineArgument, because that is the
        // condition under which the reader has filled the value word.
        if (strstr(word.data(), feature.Requirement.Name) != nullptr) {
            if (feature.ValueCheck == VORN_VALUE_CHECK::ENABLE_DISABLE) {
                // A missing value passes here; VornGetRequestedMode refuses it later with the
                // status for an unsupported feature.
                if (value[0] != '\0' && strcmp(value.data(), "enable") != 0 &&
                    strcmp(value.data(), "disable") != 0) {
                    return false;
                }
            } else if (!VornIsPowerValueValid(value.data())) {
                return false;
            }
        }
        // The companion rule applies to the exact feature word only, so a longer word that merely
        // contains the name is not asked for -cage.
        if (strcmp(word.data(), feature.Requirement.Name) == 0 && !_VornCheckRequirement(feature.Requirement)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Runs the parser first, because the later checks read the states and values it leaves in the
// table. The first check that fails ends the parse.
VORN_STATUS VornParseCommandLine(int Argc, const char* const* Argv)
{
    KelDebugPrint(KEL_DEBUG_APP_FUNCTION, "Entering %s\n", "VornParseCommandLine");
    // Each parse starts from a clean table, as the parser expects.
    for (ZUT_COMMAND_OPTION_TABLE& record : g_VornOptionTable) {
        record.State = 0;
        record.Value = 0;
    }
    const KEL_STATUS status = ZutParseCommandLine(Argc, Argv, g_VornOptionTable.data());
    if (status != KEL_SUCCESS) {
        _VornPrintParseError(status);
        return VORN_STATUS_COMMAND_LINE;
    }
    if (!_VornCheckAllowedValues()) {
        return VORN_STATUS_COMMAND_LINE;
    }
    for (const VORN_REQUIREMENT& companion : g_VornCompanions) {
        if (VornIsCmdLineArgumentPresent(companion.Name) && !_VornCheckRequirement(companion)) {
            return VORN_STATUS_COMMAND_LINE;
        }
    }
    if (!_VornCheckSetFeatures()) {
        return VORN_STATUS_COMMAND_LINE;
    }
    // Only the form is checked here; whether a device sits at that place is found out by
    // VornGetDeviceIndex.
    if (VornIsCmdLineArgumentPresent("location")) {
        std::array<char, VORN_ARGUMENT_TEXT_SIZE> location{};
        VornGetStringCmdLineArgument("location", location.data(), location.size(), nullptr, 0);
        if (!VornIsLocationFormatValid(location.data())) {
            return VORN_STATUS_COMMAND_LINE;
        }
    }
    return VORN_SUCCESS;
}

bool VornIsCmdLineArgumentPresent(const char* Name)
{
    return Name != nullptr && ZutIsOptionPresent(Name, g_VornOptionTable.data(), nullptr);
}

// Whether the option was given is not part of the answer: an absent one reports success and the 0
// set before the parse. VornIsCmdLineArgumentPresent tells the two apart.
VORN_STATUS VornGetNumberCmdLineArgument(const char* Name, uint32_t* Value)
{
    const ZUT_COMMAND_OPTION_TABLE* record = _VornFindRecord(Name);
    // Only a number option holds a number; the others hold text addresses.
    if (record == nullptr || Value == nullptr ||
        (record->Type != ZUT_OPTION_NUMBER && record->Type != ZUT_OPTION_HEX)) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    *Value = static_cast<uint32_t>(record->Value);
    return VORN_SUCCESS;
}

VORN_STATUS VornGetStringCmdLineArgument(const char* Name, char* Text, size_t TextSize, char* OptionText,
                                         size_t OptionTextSize)
{
    const ZUT_COMMAND_OPTION_TABLE* record = _VornFindRecord(Name);
    if (record == nullptr || Text == nullptr || TextSize == 0 ||
        (record->Type != ZUT_OPTION_STRING && record->Type != ZUT_OPTION_OPTIONAL_STRING)) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    // The buffers stay untouched for an absent option, so a caller must clear them before the call
    // if it reads them afterwards.
    if (record->State != 1) {
        return VORN_SUCCESS;
    }
    // An optional text given without a value holds no address.
    const char* value = reinterpret_cast<const char*>(static_cast<uintptr_t>(record->Value));
    const std::string_view text = value != nullptr ? value : "";
    std::string_view first;
    std::string_view second;
    _VornSplitWords(text, &first, &second);
    bool split = false;
    // The words are looked for in the first word only. -set "max_pwr 7.5" gives "max_pwr" and
    // "7.5"; a text without them keeps its blanks, and OptionText is not written.
    for (const char* word : g_VornSplitWords) {
        split = split || first.find(word) != std::string_view::npos;
    }
    if (split) {
        _VornCopyText(first, Text, TextSize);
        _VornCopyText(second, OptionText, OptionTextSize);
    } else {
        _VornCopyText(text, Text, TextSize);
    }
    return VORN_SUCCESS;
}

VORN_STATUS VornIsSetFeatureRequested(const char* Feature, uint8_t* Flag)
{
    if (Feature == nullptr || Flag == nullptr) {
        return VORN_STATUS_INVALID_PARAMETER;
    }
    std::array<char, VORN_ARGUMENT_TEXT_SIZE> text{};
    const VORN_STATUS status = VornGetStringCmdLineArgument("set", text.data(), text.size(), nullptr, 0);
    std::string_view first;
    std::string_view second;
    // Splits again, because a text without a feature word comes back whole. "siov enable" matches
    // Feature "siov"; "siov2 enable" does not.
    _VornSplitWords(text.data(), &first, &second);
    *Flag = first == Feature ? 1 : 0;
    return status;
}

bool VornIsLocationFormatValid(const char* Text)
{
    if (Text == nullptr) {
        return false;
    }
    const std::string_view text = Text;
    // The shortest form is "0:1" with 3 characters and the longest is "000:255" with 7.
    if (text.size() < 3 || text.size() > 7 || text.find_first_not_of("0123456789:") != std::string_view::npos) {
        return false;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        return false;
    }
    // "0:59" passes with the colon at 1 and 2 digits after it; "0000:1" has a fitting length but
    // fails, as its colon is at 4.
    return colon >= 1 && colon <= 3 && text.size() - colon - 1 <= 3;
}

// Checks the form, not the range: "7.5", "-7.5" and "7." pass, ".5" and "7.5.1" do not. An empty
// text passes too, since the loop has nothing to refuse.
bool VornIsPowerValueValid(const char* Text)
{
    if (Text == nullptr) {
        return false;
    }
    const std::string_view text = Text;
    bool dotSeen = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char character = text[i];
        if (character >= '0' && character <= '9') {
            continue;
        }
        // A '-' counts only in front and with something after it, so "-" alone is refused.
        if (character == '-' && i == 0 && text.size() > 1) {
            continue;
        }
        if (character == '.' && i != 0 && !dotSeen) {
            dotSeen = true;
            continue;
        }
        return false;
    }
    return true;
}
