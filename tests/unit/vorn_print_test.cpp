// The column printer: suppressed conversions, wrapped columns and their breaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vorn/vorn_print.h"

namespace vorn_print_test {
namespace {

// What VornPrintMessage writes for the format and arguments.
template <typename... Arguments>
std::string Print(const char* Format, Arguments... Values)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    VornPrintMessage(stream, Format, Values...);
    fclose(stream);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

TEST(VornPrint, OrdinaryAndSuppressedConversions)
{
    EXPECT_EQ(Print("%!2d%03d", 7, 3), "003");
    EXPECT_EQ(Print("%2d) %03d:%03d:%02d%!02d    %04x-%04X %-9s|\n", 1, 0, 134, 0, 0, 0x8086, 0x1593, "QSFP"),
              " 1) 000:134:00    8086-1593 QSFP     |\n");
    EXPECT_EQ(Print("%c%3.3s%%", 'x', "abcdef"), "xabc%");
    EXPECT_EQ(Print("%u %X", 4294967295u, 0xABCu), "4294967295 ABC");
}

TEST(VornPrint, WrappedColumns)
{
    // 30 characters in a column of 29: 28 on the first line, the last 2 on the next; on
    // that line every other column and ordinary character is blank, the line end stays.
    const std::string description = "abcdefghijklmnopqrstuvwxyz0123";
    EXPECT_EQ(Print("%2d) %#29s|%s\n", 4, description.c_str(), "end"),
              " 4) abcdefghijklmnopqrstuvwxyz01 |end\n" + std::string(4, ' ') + "23" + std::string(27, ' ') +
                  std::string(4, ' ') + "\n");
    // Break after the '-' inside the line: six characters, then the other nine.
    EXPECT_EQ(Print("[%#11@-,@s]\n", "12345-789012345"),
              "[12345-     ]\n"
              " 789012345   \n");
    // The break character right at the cut: the line runs on over it and its run.
    EXPECT_EQ(Print("[%#6@-@s]\n", "abcde--fgh"),
              "[abcde-]\n"
              " fgh    \n");
    // A text of exactly the width is one line with no padding.
    EXPECT_EQ(Print("[%#5s]\n", "abcde"), "[abcde]\n");
    // Two wrapped columns stay aligned; the shorter one is blank on later lines.
    EXPECT_EQ(Print("%#4s|%#4s\n", "aaaaaaa", "bb"),
              "aaa |bb  \n"
              "aaa      \n"
              "a        \n");
    // Break after a blank.
    EXPECT_EQ(Print("%#12@ @s\n", "Network Adapter X"),
              "Network     \n"
              "Adapter X   \n");
}

TEST(VornPrint, WidthOneTakesOneCharacterPerLine)
{
    EXPECT_EQ(Print("%#1s|\n", "abc"), "a|\nb \nc \n");
    // The run of a break character beyond the width is dropped.
    EXPECT_EQ(Print("%#1@-@s|\n", "a--b"), "a|\nb \n");
}

TEST(VornPrint, MalformedConversionsStaySafe)
{
    // A printf spec longer than 31 characters, and characters that would make printf
    // read or write past its argument, print an empty value but still consume it.
    EXPECT_EQ(Print("[%0000000000000000000000000000000000000000005d]%d", 1, 2), "[]2");
    EXPECT_EQ(Print("[%nd][%*d]%s", 1, 2, "x"), "[][]x");
    EXPECT_EQ(Print("ab%-5"), "ab");   // cut off by the end of the format
    EXPECT_EQ(Print("%s", static_cast<const char*>(nullptr)), "(null)");
    // A formatted text is never used as a format.
    EXPECT_EQ(Print("%s", "%n%s%d"), "%n%s%d");
}

TEST(VornPrint, TrimTrailingWhitespace)
{
    char text[] = "Mode 4x25 \t\r\n\v\f ";
    VornTrimTrailingWhitespace(text);
    EXPECT_STREQ(text, "Mode 4x25");
    char blank[] = "  ";
    VornTrimTrailingWhitespace(blank);
    EXPECT_STREQ(blank, "");
}

}  // namespace
}  // namespace vorn_print_test
