// Tests of the application library's command-line parser: tokenising, option tables of
// every type, the recorded error, table validation and the text helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "zut/src/zutcmdline.h"

namespace zut_cmdline_test {
namespace {

constexpr KEL_STATUS OK = KEL_SUCCESS;
constexpr KEL_STATUS BAD = ZUT_STATUS_BAD_PARAMETER;
constexpr KEL_STATUS MORE = ZUT_STATUS_NO_ADDITIONAL_PARAMETERS;
constexpr KEL_STATUS DUP = ZUT_STATUS_DUPLICATE;
constexpr KEL_STATUS CONFLICT = ZUT_STATUS_CONFLICT;
constexpr KEL_STATUS RANGE = ZUT_STATUS_OUT_OF_RANGE;
constexpr KEL_STATUS MALFORMED = ZUT_STATUS_TABLE_MALFORMED;

enum ToolOption : int32_t { H, QUESTION, HELP, DEVICES, GET, SET, NIC, CAGE, DEBUG_JX, LOCATION, TOOL_END };
constexpr int32_t NONE = -1;

// A table shaped like the tool's: fresh for every parse, since parsing writes into it.
std::array<ZUT_COMMAND_OPTION_TABLE, 11> MakeToolTable()
{
    return {{
        {"h", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 0, nullptr, 0},
        {"?", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 0, nullptr, 0},
        {"help", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 0, nullptr, 0},
        {"devices", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 1, nullptr, 0},
        {"get", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 2, nullptr, 0},
        {"set", ZUT_OPTION_STRING, 0, 0, 0, 2, nullptr, 0},
        {"nic", ZUT_OPTION_NUMBER, 0, 0, 0, 1, nullptr, 0},
        {"cage", ZUT_OPTION_NUMBER, 0, 0, 0, 0, nullptr, 0},
        {"debug_jx_driver", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
        {"location", ZUT_OPTION_STRING, 0, 0, 0, 1, nullptr, 0},
        {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
    }};
}

struct ParseResult {
    KEL_STATUS Status;
    int32_t Option;
    int32_t Other;
    std::string Text;  // "" when the parser gives no text
};

// Parses "vorn" followed by Arguments against Table.
ParseResult Parse(const std::vector<std::string>& Arguments, ZUT_COMMAND_OPTION_TABLE* Table)
{
    std::vector<const char*> argv{"vorn"};
    for (const std::string& argument : Arguments) {
        argv.push_back(argument.c_str());
    }
    ParseResult result{};
    result.Status = ZutParseCommandLine(static_cast<int>(argv.size()), argv.data(), Table);
    const char* text = nullptr;
    EXPECT_EQ(ZutGetCommandLineError(&result.Option, &result.Other, &text), OK);
    result.Text = text != nullptr ? text : "";
    return result;
}

std::string Describe(const std::vector<std::string>& Arguments)
{
    std::string line;
    for (const std::string& argument : Arguments) {
        line += "[" + argument + "] ";
    }
    return line;
}

TEST(ZutCommandLine, ToolShapedCommandLines)
{
    const std::string long191(191, 'x');
    const std::string long192(192, 'x');
    struct Case {
        std::vector<std::string> Arguments;
        KEL_STATUS Status;
        std::string Text;
        int32_t Option;
        int32_t Other;
        int32_t NicValue;  // checked on success when not NONE
    };
    const Case cases[] = {
        {{"-nic", "2", "-get"}, OK, "", NONE, NONE, 2},
        {{"-nic=2", "-get"}, OK, "", NONE, NONE, 2},
        {{"-nic,2", "-get"}, OK, "", NONE, NONE, 2},
        {{"-nic,,2", "-get"}, OK, "", NONE, NONE, 2},
        {{"-nic=", "2", "-get"}, OK, "", NONE, NONE, 2},
        {{"-nic==2"}, BAD, "-nic", NONE, NONE, NONE},
        {{"-nic,=2"}, BAD, "-nic", NONE, NONE, NONE},
        {{"-nic", "=2"}, OK, "", NONE, NONE, 2},
        {{"-nic,", "=2"}, BAD, "-nic", NONE, NONE, NONE},  // the mark outlives the argument
        {{"-nic=2=3"}, BAD, "2", NONE, NONE, NONE},
        {{"-get", "x=1"}, BAD, "x", NONE, NONE, NONE},
        {{"/NIC", "1", "/GET"}, OK, "", NONE, NONE, 1},
        {{"-Nic", "1", "-gEt"}, OK, "", NONE, NONE, 1},
        {{"--nic", "1"}, BAD, "--nic", NONE, NONE, NONE},
        {{"-/nic", "1"}, BAD, "-/nic", NONE, NONE, NONE},
        {{"nic", "1"}, BAD, "nic", NONE, NONE, NONE},
        {{"-nics", "1"}, BAD, "-nics", NONE, NONE, NONE},
        {{"-nic", "1a", "-get"}, OK, "", NONE, NONE, 26},
        {{"-nic", "0x2", "-get"}, OK, "", NONE, NONE, 2},
        {{"-nic", "0X1F"}, OK, "", NONE, NONE, 31},
        {{"-nic", "010"}, OK, "", NONE, NONE, 10},
        {{"-nic", "0000000000000000000000007"}, OK, "", NONE, NONE, 7},
        {{"-nic", "0x0000000000000000000000ff"}, OK, "", NONE, NONE, 255},
        {{"-nic", "2147483647"}, OK, "", NONE, NONE, 2147483647},
        {{"-nic", "0x7fffffff"}, OK, "", NONE, NONE, 2147483647},
        // Too large for the 32-bit value: refused, not cut down to another device.
        {{"-nic", "4294967297", "-get"}, BAD, "4294967297", NIC, NONE, NONE},
        {{"-nic", "2147483648"}, BAD, "2147483648", NIC, NONE, NONE},
        {{"-nic", "99999999999999999999999"}, BAD, "99999999999999999999999", NIC, NONE, NONE},
        {{"-nic", "0x80000000"}, BAD, "0x80000000", NIC, NONE, NONE},
        {{"-nic", "100000001"}, OK, "", NONE, NONE, 100000001},
        {{"-nic", "100000001a"}, BAD, "100000001a", NIC, NONE, NONE},
        {{"-nic", "zz"}, BAD, "zz", NIC, NONE, NONE},
        {{"-nic", "0x"}, OK, "", NONE, NONE, 0},
        {{"-nic", "1", "2"}, BAD, "2", NIC, NONE, NONE},
        {{"-nic"}, MORE, "-nic", NIC, NONE, NONE},
        {{"-nic", "-get"}, MORE, "-nic", NIC, NONE, NONE},
        {{"-nic", "1", "-nic", "2"}, DUP, "-nic", NIC, NONE, NONE},
        {{"-get", "/GET"}, DUP, "/GET", GET, NONE, NONE},
        {{"-devices", "-nic", "1"}, CONFLICT, "-nic", NIC, DEVICES, NONE},
        {{"-nic", "1", "-location", "1:2"}, CONFLICT, "-location", LOCATION, NIC, NONE},
        {{"-get", "-set", "siov"}, CONFLICT, "-set", SET, GET, NONE},
        {{"-set"}, MORE, "-set", SET, NONE, NONE},
        {{"-set", "-get"}, MORE, "-set", SET, NONE, NONE},
        {{"-set", "-bogus"}, BAD, "-bogus", SET, NONE, NONE},
        {{"-get", "-bogus"}, BAD, "-bogus", GET, NONE, NONE},
        {{"-set", "a\tb"}, BAD, "a\tb", SET, NONE, NONE},
        {{"-set", "a", "b"}, BAD, "b", SET, NONE, NONE},
        {{"-debug_jx_driver", "x"}, BAD, "x", DEBUG_JX, NONE, NONE},
        {{"-debug_jx_driver", "-get"}, OK, "", NONE, NONE, NONE},
        {{"-?"}, OK, "", NONE, NONE, NONE},
        {{"-h", "-help", "-?"}, OK, "", NONE, NONE, NONE},
        {{"", "-get", ""}, OK, "", NONE, NONE, NONE},
        {{}, OK, "", NONE, NONE, NONE},
        {{"-nic", "3", "-cage", "2", "-set", "max_pwr 3.5"}, OK, "", NONE, NONE, 3},
        {{"-set", long191}, OK, "", NONE, NONE, NONE},
        // A token too long for its slot: the text named is the last one stored.
        {{"-set", long192}, BAD, "-set", NONE, NONE, NONE},
        {{"-set=" + long192}, BAD, "-set", NONE, NONE, NONE},
    };
    for (const Case& c : cases) {
        auto table = MakeToolTable();
        const ParseResult result = Parse(c.Arguments, table.data());
        const std::string where = Describe(c.Arguments);
        EXPECT_EQ(result.Status, c.Status) << where;
        EXPECT_EQ(result.Text, c.Text) << where;
        EXPECT_EQ(result.Option, c.Option) << where;
        EXPECT_EQ(result.Other, c.Other) << where;
        if (c.Status == OK && c.NicValue != NONE) {
            EXPECT_EQ(table[NIC].State, 1) << where;
            EXPECT_EQ(table[NIC].Value, static_cast<uint64_t>(c.NicValue)) << where;
        }
        if (c.Status != OK && c.Option != NONE) {
            EXPECT_EQ(table[static_cast<size_t>(c.Option)].State, static_cast<int32_t>(c.Status)) << where;
        }
    }
}

TEST(ZutCommandLine, StringValuesPointAtTheirTokens)
{
    auto table = MakeToolTable();
    ASSERT_EQ(Parse({"-nic", "1", "-set", "tx_balancing enable"}, table.data()).Status, OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(table[SET].Value), "tx_balancing enable");

    table = MakeToolTable();
    ASSERT_EQ(Parse({"-location=\"1:2\"", "-set", "\"a,b=c\"", "-debug_jx_driver"}, table.data()).Status, OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(table[LOCATION].Value), "\"1:2\"");
    EXPECT_STREQ(reinterpret_cast<const char*>(table[SET].Value), "\"a,b=c\"");
    uint32_t index = 0;
    EXPECT_TRUE(ZutIsOptionPresent("debug_jx_driver", table.data(), &index));
    EXPECT_EQ(index, static_cast<uint32_t>(DEBUG_JX));
    EXPECT_FALSE(ZutIsOptionPresent("get", table.data(), &index));
    EXPECT_EQ(index, static_cast<uint32_t>(GET));
    EXPECT_FALSE(ZutIsOptionPresent("ZUT_END_OF_LIST", table.data(), &index));
    EXPECT_EQ(index, static_cast<uint32_t>(TOOL_END));

    // An unclosed quote runs to the end of its argument only.
    table = MakeToolTable();
    ASSERT_EQ(Parse({"-set", "\"a,b", "-debug_jx_driver"}, table.data()).Status, OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(table[SET].Value), "\"a,b");

    // An optional string given alone has no text.
    table = MakeToolTable();
    ASSERT_EQ(Parse({"-devices", "-debug_jx_driver"}, table.data()).Status, OK);
    EXPECT_EQ(table[DEVICES].State, 1);
    EXPECT_EQ(table[DEVICES].Value, 0u);
    table = MakeToolTable();
    ASSERT_EQ(Parse({"-devices", "branding"}, table.data()).Status, OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(table[DEVICES].Value), "branding");
}

TEST(ZutCommandLine, ErrorIsResetByTheNextParse)
{
    auto table = MakeToolTable();
    ASSERT_EQ(Parse({"-devices", "-nic", "1"}, table.data()).Status, CONFLICT);
    table = MakeToolTable();
    const ParseResult result = Parse({"-get"}, table.data());
    EXPECT_EQ(result.Status, OK);
    EXPECT_EQ(result.Option, NONE);
    EXPECT_EQ(result.Other, NONE);
    EXPECT_EQ(result.Text, "");
    EXPECT_EQ(ZutGetCommandLineErrorTokenIndex(), NONE);
    EXPECT_EQ(ZutGetCommandLineError(nullptr, nullptr, nullptr), OK);

    EXPECT_EQ(ZutParseCommandLine(1, nullptr, table.data()), KEL_INVALID_PARAMETER);
    const char* argv[] = {"vorn"};
    EXPECT_EQ(ZutParseCommandLine(1, argv, nullptr), KEL_INVALID_PARAMETER);
}

TEST(ZutCommandLine, ProgramNameIsOneTokenNeverParsed)
{
    auto table = MakeToolTable();
    const std::string program = "/opt/a=b,c/" + std::string(300, 'p');
    const char* argv[] = {program.c_str(), "-get"};
    EXPECT_EQ(ZutParseCommandLine(2, argv, table.data()), OK);
    EXPECT_EQ(table[GET].State, 1);
}

// Tokens and slots: 255 tokens fit, the program name included; the last slot always
// stays empty.
TEST(ZutCommandLine, TokenStoreHoldsAtMost255Tokens)
{
    std::vector<std::string> words(254, "w");
    std::vector<const char*> argv{"vorn"};
    for (const std::string& word : words) {
        argv.push_back(word.c_str());
    }
    EXPECT_EQ(ZutTokenizeCommandLine(static_cast<int>(argv.size()), argv.data()), OK);

    // One more, as an argument or after a separator, does not fit.
    argv.push_back("w");
    auto table = MakeToolTable();
    EXPECT_EQ(ZutParseCommandLine(static_cast<int>(argv.size()), argv.data(), table.data()), BAD);
    EXPECT_EQ(ZutGetCommandLineErrorTokenIndex(), 255);
    const char* text = nullptr;
    ZutGetCommandLineError(nullptr, nullptr, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "w");

    argv.pop_back();
    argv.back() = "w,w";
    EXPECT_EQ(ZutTokenizeCommandLine(static_cast<int>(argv.size()), argv.data()), BAD);

    // All in one argument, split at commas.
    std::string joined = "-get";
    for (int i = 0; i < 300; ++i) {
        joined += ",x";
    }
    const char* one[] = {"vorn", joined.c_str()};
    table = MakeToolTable();
    EXPECT_EQ(ZutParseCommandLine(2, one, table.data()), BAD);
    EXPECT_EQ(ZutGetCommandLineErrorTokenIndex(), 255);
}

// A table with a long list option fills the slots up to the last one a token can take,
// so the option after it has no token left for its value.
TEST(ZutCommandLine, OptionInTheLastTokenSlotNeedsItsValue)
{
    constexpr size_t ELEMENTS = 252;  // slots 2..253; slot 254 is the last a token can take
    std::vector<ZUT_COMMAND_OPTION_TABLE> elements(ELEMENTS + 1, ZUT_COMMAND_OPTION_TABLE{});
    for (size_t i = 0; i < ELEMENTS; ++i) {
        elements[i].Type = ZUT_ELEMENT_STRING;
    }
    struct Case {
        const char* Last;
        KEL_STATUS Status;
        int32_t Option;
    };
    const Case cases[] = {
        {"-set", MORE, 1}, {"-nic", MORE, 2}, {"-get", OK, NONE}, {"-flag", OK, NONE},
    };
    for (const Case& c : cases) {
        for (auto& element : elements) {
            element.State = 0;
            element.Value = 0;
        }
        ZUT_COMMAND_OPTION_TABLE table[] = {
            {"values", ZUT_OPTION_LIST, 0, 0, 0, 0, elements.data(), 0},
            {"set", ZUT_OPTION_STRING, 0, 0, 0, 0, nullptr, 0},
            {"nic", ZUT_OPTION_NUMBER, 0, 0, 0, 0, nullptr, 0},
            {"get", ZUT_OPTION_OPTIONAL_STRING, 0, 0, 0, 0, nullptr, 0},
            {"flag", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
            {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
        };
        std::vector<std::string> arguments{"-values"};
        arguments.resize(1 + ELEMENTS, "e");
        arguments.push_back(c.Last);  // token 254, after "vorn" and the list
        const ParseResult result = Parse(arguments, table);
        EXPECT_EQ(result.Status, c.Status) << c.Last;
        EXPECT_EQ(result.Option, c.Option) << c.Last;
        EXPECT_EQ(table[0].Value, ELEMENTS) << c.Last;
        if (c.Status != OK) {
            EXPECT_EQ(result.Text, c.Last);
            EXPECT_EQ(ZutGetCommandLineErrorTokenIndex(), 254);
            EXPECT_EQ(table[c.Option].State, static_cast<int32_t>(c.Status));
        } else {
            EXPECT_EQ(table[3].Value, 0u);
        }
    }
}

// A list of a decimal, a hexadecimal and a text element, sub-options, and a hex option.
struct TypedTables {
    ZUT_COMMAND_OPTION_TABLE Ports[4] = {
        {"port", ZUT_ELEMENT_DECIMAL, 0, 1, 100, 0, nullptr, 0},
        {"mask", ZUT_ELEMENT_HEX, 0, 0, 0, 0, nullptr, 0},
        {"name", ZUT_ELEMENT_STRING, 0, 0, 0, 0, nullptr, 0},
        {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
    };
    ZUT_COMMAND_OPTION_TABLE Pair[3] = {
        {"first", ZUT_ELEMENT_DECIMAL, 0, 0, 0, 0, nullptr, 0},
        {"second", ZUT_ELEMENT_DECIMAL, 0, 0, 0, 0, nullptr, 0},
        {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
    };
    ZUT_COMMAND_OPTION_TABLE Modes[4] = {
        {"fast", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
        {"slow", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
        {"safe", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
        {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
    };
    ZUT_COMMAND_OPTION_TABLE Options[6] = {
        {"ports", ZUT_OPTION_LIST, 0, 1, 3, 0, Ports, 0},
        {"mode", ZUT_OPTION_SUB_OPTIONS, 0, 1, 2, 0, Modes, 0},
        {"mask", ZUT_OPTION_HEX, 0, 0, 0, 0, nullptr, 0},
        {"pair", ZUT_OPTION_LIST, 0, 0, 0, 0, Pair, 0},
        {"level", ZUT_OPTION_NUMBER, 0, 2, 9, 0, nullptr, 0},
        {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
    };
};

TEST(ZutCommandLine, ListsSubOptionsAndRanges)
{
    enum { PORTS, MODE, MASK, PAIR, LEVEL };
    struct Case {
        std::vector<std::string> Arguments;
        KEL_STATUS Status;
        std::string Text;
        int32_t Option;
    };
    const Case cases[] = {
        {{"-ports", "5", "1f", "eth0", "-mask", "123"}, OK, "", NONE},
        {{"-ports"}, MORE, "-ports", PORTS},
        {{"-ports", "-mask", "1"}, MORE, "-ports", PORTS},
        {{"-ports", "0"}, RANGE, "0", PORTS},
        {{"-ports", "101"}, RANGE, "101", PORTS},
        {{"-ports", "1a"}, BAD, "1a", PORTS},
        {{"-ports", "1", "zz"}, BAD, "zz", PORTS},
        {{"-ports", "1", "0x100000000"}, BAD, "0x100000000", PORTS},
        {{"-ports", "1", "2", "a\x01"}, BAD, "a\x01", PORTS},
        {{"-ports", "1", "2", "a", "b"}, RANGE, "b", PORTS},
        {{"-pair", "1", "2", "3"}, BAD, "3", PAIR},
        {{"-pair"}, OK, "", NONE},
        {{"-mode", "fast", "SLOW"}, OK, "", NONE},
        {{"-mode", "fast", "Fast"}, DUP, "Fast", MODE},
        {{"-mode", "bogus"}, BAD, "bogus", MODE},
        {{"-mode", "fast", "slow", "safe"}, RANGE, "safe", MODE},
        {{"-mode"}, MORE, "-mode", MODE},
        {{"-mask", "0x"}, OK, "", NONE},
        {{"-mask", "ffffffff"}, BAD, "ffffffff", MASK},
        {{"-mask", "g"}, BAD, "g", MASK},
        {{"-level", "1"}, RANGE, "1", LEVEL},
        {{"-level", "10"}, RANGE, "10", LEVEL},
        {{"-level", "a"}, RANGE, "a", LEVEL},  // hexadecimal 10
        {{"-level", "9"}, OK, "", NONE},
    };
    for (const Case& c : cases) {
        TypedTables tables;
        const ParseResult result = Parse(c.Arguments, tables.Options);
        const std::string where = Describe(c.Arguments);
        EXPECT_EQ(result.Status, c.Status) << where;
        EXPECT_EQ(result.Text, c.Text) << where;
        EXPECT_EQ(result.Option, c.Option) << where;
    }

    TypedTables tables;
    ASSERT_EQ(Parse({"-ports", "5", "1f", "eth0", "-mode", "safe", "-mask", "0x123"}, tables.Options).Status, OK);
    EXPECT_EQ(tables.Options[PORTS].Value, 3u);
    EXPECT_EQ(tables.Ports[0].Value, 5u);
    EXPECT_EQ(tables.Ports[1].Value, 0x1Fu);
    EXPECT_STREQ(reinterpret_cast<const char*>(tables.Ports[2].Value), "eth0");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tables.Ports[i].State, 1);
    }
    EXPECT_EQ(tables.Options[MODE].Value, 1u);
    EXPECT_EQ(tables.Modes[0].State, 0);
    EXPECT_EQ(tables.Modes[2].State, 1);
    EXPECT_EQ(tables.Options[MASK].Value, 0x123u);
}

TEST(ZutCommandLine, TableValidation)
{
    ZUT_COMMAND_OPTION_TABLE flag[] = {{"fast", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
                                       {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0}};
    ZUT_COMMAND_OPTION_TABLE decimal[] = {{"n", ZUT_ELEMENT_DECIMAL, 0, 0, 0, 0, nullptr, 0},
                                          {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0}};
    ZUT_COMMAND_OPTION_TABLE dashed[] = {{"-x", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
                                         {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0}};
    ZUT_COMMAND_OPTION_TABLE unnamed[] = {{nullptr, ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
                                          {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0}};
    ZUT_COMMAND_OPTION_TABLE usedElement[] = {{"n", ZUT_ELEMENT_HEX, 1, 0, 0, 0, nullptr, 0},
                                              {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0}};
    ZUT_COMMAND_OPTION_TABLE invertedElement[] = {{"n", ZUT_ELEMENT_HEX, 0, 5, 4, 0, nullptr, 0},
                                                  {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0}};
    struct Case {
        ZUT_COMMAND_OPTION_TABLE Record;
        KEL_STATUS Status;
    };
    const Case cases[] = {
        {{"ok", ZUT_OPTION_NUMBER, 0, 3, 0, 0, nullptr, 0}, OK},  // no maximum
        {{"ok", ZUT_OPTION_NUMBER, 0, 3, 3, 0, nullptr, 0}, OK},
        {{"list", ZUT_OPTION_LIST, 0, 0, 0, 0, decimal, 0}, OK},
        {{"subs", ZUT_OPTION_SUB_OPTIONS, 0, 0, 0, 0, flag, 0}, OK},
        {{"", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{nullptr, ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{"a-b", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{"a=b", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{"a,b", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{"a/b", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{"used", ZUT_OPTION_FLAG, 1, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{"range", ZUT_OPTION_NUMBER, 0, 5, 4, 0, nullptr, 0}, MALFORMED},
        {{"elem", ZUT_ELEMENT_DECIMAL, 0, 0, 0, 0, nullptr, 0}, MALFORMED},
        {{"list", ZUT_OPTION_LIST, 0, 0, 0, 0, nullptr, 0}, KEL_INVALID_PARAMETER},
        {{"subs", ZUT_OPTION_SUB_OPTIONS, 0, 0, 0, 0, nullptr, 0}, KEL_INVALID_PARAMETER},
        {{"list", ZUT_OPTION_LIST, 0, 0, 0, 0, flag, 0}, MALFORMED},
        {{"subs", ZUT_OPTION_SUB_OPTIONS, 0, 0, 0, 0, decimal, 0}, MALFORMED},
        {{"subs", ZUT_OPTION_SUB_OPTIONS, 0, 0, 0, 0, dashed, 0}, MALFORMED},
        {{"subs", ZUT_OPTION_SUB_OPTIONS, 0, 0, 0, 0, unnamed, 0}, MALFORMED},
        {{"list", ZUT_OPTION_LIST, 0, 0, 0, 0, usedElement, 0}, MALFORMED},
        {{"list", ZUT_OPTION_LIST, 0, 0, 0, 0, invertedElement, 0}, MALFORMED},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        ZUT_COMMAND_OPTION_TABLE table[] = {
            {"get", ZUT_OPTION_FLAG, 0, 0, 0, 0, nullptr, 0},
            cases[i].Record,
            {"END", ZUT_OPTION_END, 0, 0, 0, 0, nullptr, 0},
        };
        const ParseResult result = Parse({"-get"}, table);
        EXPECT_EQ(result.Status, cases[i].Status) << "case " << i;
        EXPECT_EQ(result.Option, cases[i].Status == OK ? NONE : 1) << "case " << i;
        EXPECT_EQ(result.Text, "") << "case " << i;
    }
    EXPECT_EQ(ZutValidateOptionTable(nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(ZutParseTokens(nullptr), KEL_INVALID_PARAMETER);
}

TEST(ZutCommandLine, FindOptionDropsOneLeadingDashOrSlash)
{
    auto table = MakeToolTable();
    EXPECT_EQ(ZutFindOption("-?", table.data()), static_cast<uint32_t>(QUESTION));
    EXPECT_EQ(ZutFindOption("?", table.data()), static_cast<uint32_t>(QUESTION));
    EXPECT_EQ(ZutFindOption("/Help", table.data()), static_cast<uint32_t>(HELP));
    EXPECT_EQ(ZutFindOption("location", table.data()), static_cast<uint32_t>(LOCATION));
    EXPECT_EQ(ZutFindOption("--nic", table.data()), static_cast<uint32_t>(TOOL_END));
    EXPECT_EQ(ZutFindOption("-", table.data()), static_cast<uint32_t>(TOOL_END));
    EXPECT_EQ(ZutFindOption("END", table.data()), static_cast<uint32_t>(TOOL_END));
    EXPECT_EQ(ZutFindOption("ZUT_END_OF_LIST", table.data()), static_cast<uint32_t>(TOOL_END));
    EXPECT_EQ(ZutFindOption(nullptr, table.data()), static_cast<uint32_t>(TOOL_END));

    EXPECT_TRUE(ZutIsOptionToken("-nic", table.data()));
    EXPECT_TRUE(ZutIsOptionToken("/?", table.data()));
    EXPECT_FALSE(ZutIsOptionToken("-nicx", table.data()));
    EXPECT_TRUE(ZutIsOptionToken("-nicx", nullptr));
    EXPECT_TRUE(ZutIsOptionToken("-5", nullptr));
    EXPECT_FALSE(ZutIsOptionToken("-", nullptr));
    EXPECT_FALSE(ZutIsOptionToken("/", nullptr));
    EXPECT_FALSE(ZutIsOptionToken("//x", nullptr));
    EXPECT_FALSE(ZutIsOptionToken("-/x", nullptr));
    EXPECT_FALSE(ZutIsOptionToken("x-", nullptr));
    EXPECT_FALSE(ZutIsOptionToken(nullptr, nullptr));
}

TEST(ZutCommandLine, TextClassifiers)
{
    EXPECT_TRUE(ZutIsDecimalText("0123"));
    EXPECT_FALSE(ZutIsDecimalText(""));
    EXPECT_FALSE(ZutIsDecimalText("12a"));
    EXPECT_FALSE(ZutIsDecimalText("-1"));
    EXPECT_TRUE(ZutIsSignedDecimalText("-12"));
    EXPECT_TRUE(ZutIsSignedDecimalText("12"));
    EXPECT_FALSE(ZutIsSignedDecimalText("-"));
    EXPECT_FALSE(ZutIsSignedDecimalText("1-"));
    EXPECT_TRUE(ZutIsHexText("0x"));
    EXPECT_TRUE(ZutIsHexText("0XaF09"));
    EXPECT_TRUE(ZutIsHexText("123"));
    EXPECT_FALSE(ZutIsHexText("0x1g"));
    EXPECT_FALSE(ZutIsHexText("x1"));
    EXPECT_FALSE(ZutIsHexText(""));
    EXPECT_FALSE(ZutIsHexText(nullptr));
    EXPECT_TRUE(ZutIsPrintableText("a b~"));
    EXPECT_TRUE(ZutIsPrintableText(""));
    EXPECT_FALSE(ZutIsPrintableText("a\tb"));
    EXPECT_FALSE(ZutIsPrintableText("\xE9"));
    EXPECT_TRUE(ZutIsValueText("tx_balancing enable"));
    EXPECT_TRUE(ZutIsValueText("-"));
    EXPECT_FALSE(ZutIsValueText(""));
    EXPECT_FALSE(ZutIsValueText("-a"));
    EXPECT_FALSE(ZutIsValueText("a\x7F"));
    for (int c = -1; c < 0x100; ++c) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(ZutIsHexDigit(c), hex ? 1 : 0) << c;
        EXPECT_EQ(ZutIsPrintableCharacter(c), c >= 0x20 && c <= 0x7E ? 1 : 0) << c;
    }
}

TEST(ZutCommandLine, HexReadersOfTheScreens)
{
    EXPECT_EQ(ZutHexStringToNumber("1F"), 0x1Fu);
    EXPECT_EQ(ZutHexStringToNumber("0x1F"), 0x1Fu);
    EXPECT_EQ(ZutHexStringToNumber("abcDEF"), 0xABCDEFu);
    EXPECT_EQ(ZutHexStringToNumber("123456789abcdef0ff"), 0x123456789ABCDEF0u);  // 16 count
    EXPECT_EQ(ZutHexStringToNumber(""), 0u);
    EXPECT_EQ(ZutHexStringToNumber(nullptr), 0u);
    EXPECT_EQ(ZutHexTextToNumber("12345", 4), 0x1234u);
    EXPECT_EQ(ZutHexTextToNumber("1x", 2), 0x11u);   // a non-digit repeats the digit before it
    EXPECT_EQ(ZutHexTextToNumber("x1", 2), 0x01u);   // ... or 0 at the start
    EXPECT_EQ(ZutHexTextToNumber("ab", 10), 0xABu);  // stops at the end of the text
    EXPECT_EQ(ZutHexTextToNumber("ffffffffffffffffff", 20), ~0ull);
    EXPECT_EQ(ZutHexTextToNumber("12", 0), 0u);
    EXPECT_EQ(ZutHexTextToNumber(nullptr, 4), 0u);
}

}  // namespace
}  // namespace zut_cmdline_test
