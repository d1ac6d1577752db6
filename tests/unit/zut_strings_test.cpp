// Tests of the application library's string helpers: case, case-insensitive comparison,
// wildcard patterns, replacement and padding.
#include <gtest/gtest.h>

#include <string>

#include "zut/src/zutos_i.h"

namespace zut_strings_test {
namespace {

// Pins down the exact results of the string helpers with literal inputs, mostly at the edges where
// a simpler implementation would differ. Conversions, replacement and padding change a local array
// in place, so consecutive calls in a test build on the text left by the one before. Comparison
// and pattern matching run through tables of cases, with the inputs printed when a case fails.
TEST(ZutStrings, CaseOfOneCharacterTouchesOnlyAsciiLetters)
{
    EXPECT_EQ(ZutToUpper('a'), 'A');
    EXPECT_EQ(ZutToUpper('z'), 'Z');
    EXPECT_EQ(ZutToUpper('A'), 'A');
    EXPECT_EQ(ZutToLower('Z'), 'z');
    // The four characters here are the direct neighbours of the letter ranges: '@' and '[' enclose
    // A to Z, '`' and '{' enclose a to z. A range check off by one would change them.
    EXPECT_EQ(ZutToLower('['), '[');
    EXPECT_EQ(ZutToLower('@'), '@');
    EXPECT_EQ(ZutToUpper('{'), '{');
    EXPECT_EQ(ZutToUpper('`'), '`');
    EXPECT_EQ(ZutToUpper(0xE9), 0xE9);
    EXPECT_EQ(ZutToLower(0xC9), 0xC9);
    EXPECT_EQ(ZutToLower(-23), -23);  // 0xE9 as a signed byte
}

TEST(ZutStrings, WholeStringCaseAndReplace)
{
    char text[] = "Dev-1_\xE9x/Z";
    ZutStringToUpper(text);
    EXPECT_STREQ(text, "DEV-1_\xE9X/Z");
    ZutStringToLower(text);
    EXPECT_STREQ(text, "dev-1_\xE9x/z");

    char path[] = "C:\\dir\\\\file";
    ZutBackslashesToSlashes(path);
    EXPECT_STREQ(path, "C:/dir//file");

    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // 'b' would become part of the escape.
    char high[] = "a\xE9" "b\xE9";
    ZutReplaceCharacter(high, '\xE9', '.');
    EXPECT_STREQ(high, "a.b.");
}

TEST(ZutStrings, CompareWithoutCase)
{
    struct Case {
        const char* Text1;
        const char* Text2;
        int Expected;  // exact value, or its sign when Exact is false
        bool Exact;
    };
    // The exact value is the difference of the first unequal characters after folding to lower
    // case. "dev" ends where "devices" has 'i', which gives 0 - 105, and "abc" against "ABCD"
    // gives 0 - 100. The byte 0xE9 sorts below 'a' and even below the terminator, so it counts as
    // negative.
    const Case cases[] = {
        {"", "", 0, true},
        {"Devices", "devices", 0, true},
        {"NIC", "nic", 0, true},
        {"dev", "devices", -105, true},
        {"b", "A", 1, true},
        {"abc", "ABCD", -100, true},
        {"devices", "dev", 105, true},
        {"a\xE9", "aa", -1, false},
        {"a", "a\xE9", 1, false},
        {"[", "{", -1, false},  // only letters fold: '[' (0x5B) stays below '{' (0x7B)
    };
    for (const Case& c : cases) {
        const int result = ZutCompareStringNoCase(c.Text1, c.Text2);
        if (c.Exact) {
            EXPECT_EQ(result, c.Expected) << c.Text1 << " / " << c.Text2;
        } else {
            EXPECT_EQ(result < 0 ? -1 : (result > 0 ? 1 : 0), c.Expected) << c.Text1 << " / " << c.Text2;
        }
    }
    EXPECT_NE(ZutCompareStringNoCase(nullptr, "a"), 0);
    EXPECT_NE(ZutCompareStringNoCase("", nullptr), 0);
}

TEST(ZutStrings, WildcardPatterns)
{
    struct Case {
        const char* Text;
        const char* Pattern;
        int NoCase;
        int WithCase;
    };
    const Case cases[] = {
        {"README.TXT", "*.txt", 1, 0},
        {"readme.txt", "*.txt", 1, 1},
        {"a.txt.bak", "*.txt", 0, 0},
        {"abc", "a*c", 1, 1},
        {"ac", "a*c", 1, 1},
        {"abc", "a?c", 1, 1},
        {"ab", "a?c", 0, 0},
        {"a", "a?", 1, 1},
        {"a", "a??", 1, 1},
        {"a", "a*", 1, 1},
        {"", "", 1, 1},
        {"x", "", 0, 0},
        {"", "*", 1, 1},
        {"", "?", 1, 1},
        {"abcdef", "a*c*f", 1, 1},
        {"abcdef", "a*c*e", 0, 0},
        {"ABCDEF", "a*C*f", 1, 0},
        {"a", "a??*", 1, 1},      // the star after '?' past the end sees an empty rest
        {"a", "a??*x", 0, 0},
        {"x.log", "!*.log", 0, 0},
        {"x.txt", "!*.log", 1, 1},
        {"X.LOG", "!*.log", 0, 1},
        {"abc", "!", 1, 1},
        {"", "!", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZutMatchPatternNoCase(c.Text, c.Pattern), c.NoCase) << c.Text << " ~ " << c.Pattern;
        EXPECT_EQ(ZutMatchPattern(c.Text, c.Pattern), c.WithCase) << c.Text << " ~ " << c.Pattern;
    }
    // These results run opposite to the two calls above: 0 for "a*", which fits the text, and 1
    // for "b*", which does not.
    EXPECT_EQ(_ZutWildcardMatch("abc", "a*", 1, 1), 0);
    EXPECT_EQ(_ZutWildcardMatch("abc", "b*", 0, 1), 1);
}

TEST(ZutStrings, PadNeverShortens)
{
    char text[8] = "ab";
    // The number is the total length to reach, not the count to add: "ab" gets three dots.
    ZutPadString(text, 5, '.');
    EXPECT_STREQ(text, "ab...");
    ZutPadString(text, 7, ' ');
    EXPECT_STREQ(text, "ab...  ");

    char shortText[4] = "ab";
    ZutPadString(shortText, 2, '.');
    EXPECT_STREQ(shortText, "ab");
    ZutPadString(shortText, 0, '.');
    EXPECT_STREQ(shortText, "ab");
    ZutPadString(shortText, 3, '.');
    // Comparing all four bytes also checks that the terminator sits in the last byte of the array.
    EXPECT_EQ(std::string(shortText, 4), std::string("ab.\0", 4));
}

}  // namespace
}  // namespace zut_strings_test
