// The debug print options screen: its categories, toggling one and all, and the output
// modes the capabilities offer, with the file flag it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_screen_keys.h"
#include "tty/zut_terminal.h"

namespace zut_debug_options_test {
namespace {

using namespace ZutKeys;

// Runs one scenario in a fresh terminal per case and checks it at two moments: the rows shown
// while the screen is up, and the values reported once it has been left. Options gives each run
// its setup, with the starting mask, capabilities and flag passed as arguments. A test waits for
// idle before it reads rows or types, and asks for result values only after TypeAndLeave, because
// they tell what the screen left behind.
ZutRunOptions Options(const std::vector<std::string>& Arguments)
{
    ZutRunOptions options;
    options.Scenario = "debug-options";
    options.Arguments = Arguments;
    // The library's debug output reaches the platform: a host without adapters serves.
    options.Preset = "empty";
    options.HostSettings = {"clock=virtual"};
    return options;
}

TEST(DebugOptions, TwentySixCategoriesInTwoColumns)
{
    ZutTerminal terminal(Options({"caps=0x1B", "mask=0x80"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(0).find("[Debug Print Options]"), std::string::npos);
    // Rows 2 to 14 in two columns give 13 x 2 = 26 entries; the blank row 15 checked below shows
    // that the list ends there.
    EXPECT_EQ(screen.Text(2, 4, 22), "( ) Application Prints");
    EXPECT_EQ(screen.Text(2, 44, 17), "( ) Get Link Flow");
    // 0x80 has only bit 7 set, and its entry stands seven rows below the first one: row 2 + 7 = 9.
    EXPECT_EQ(screen.Text(9, 4, 22), "(*) PHY Register Reads");
    EXPECT_EQ(screen.Text(14, 4, 19), "( ) Link Reset Flow");
    EXPECT_EQ(screen.Text(14, 44, 21), "( ) Reserved For User");
    EXPECT_EQ(screen.Text(15, 4, 20), "                    ");
    EXPECT_EQ(screen.Text(19, 4, 63), "[ESC]   - Exit with current options. (Mode: Output to Debugger)");
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("mask"), "00000080");
    EXPECT_EQ(terminal.Result().Value("flag"), "0");
}

TEST(DebugOptions, EnterTogglesOneCategoryAndF6All)
{
    struct CASE {
        const char* Mask;
        std::vector<std::string> Keys;
        const char* Shown;  // PHY Register Reads before leaving
        const char* Result;
    };
    // The focus starts on the entry in row 2, so seven Downs reach row 9.
    const std::vector<std::string> phyReads(7, Down);
    auto with = [&](std::vector<std::string> Tail) {
        std::vector<std::string> keys = phyReads;
        keys.insert(keys.end(), Tail.begin(), Tail.end());
        return keys;
    };
    // Enter flips the chosen entry's bit alone, so a second Enter restores it. F6 depends on the
    // mask: with one bit set it clears everything, and from 0 it sets all 32 bits, more than the
    // 26 listed.
    const CASE cases[] = {
        {"0x80", with({Enter}), "( ) PHY Register Reads", "00000000"},
        {"0x80", with({Enter, Enter}), "(*) PHY Register Reads", "00000080"},
        {"0x80", {F6}, "( ) PHY Register Reads", "00000000"},
        {"0", {F6}, "(*) PHY Register Reads", "FFFFFFFF"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.Mask) + " " + c.Result);
        ZutTerminal terminal(Options({"caps=0x1B", std::string("mask=") + c.Mask}));
        ASSERT_TRUE(terminal.WaitIdle());
        ASSERT_TRUE(terminal.TypeEach(c.Keys));
        EXPECT_EQ(terminal.Emulator().Text(9, 4, 22), c.Shown);
        TypeAndLeave(&terminal, {Esc});
        EXPECT_EQ(terminal.Result().Value("mask"), c.Result);
    }
}

TEST(DebugOptions, F7CyclesTheOutputsAndTheFileModeLeavesTheFileOpen)
{
    struct CASE {
        std::vector<std::string> Keys;
        const char* Mode;
        const char* Next;
        const char* Flag;
        const char* Open;
    };
    // Three presses come full circle: debugger, file, syslog, debugger. Next is the key line,
    // which names the output after the present one.
    const CASE cases[] = {
        {{}, "(Mode: Output to Debugger)", "[F7]    - Send debug output to file", "0", "0"},
        {{F7}, "(Mode: Output to File debuglog.log)", "[F7]    - Send debug output to syslog", "1", "1"},
        {{F7, F7}, "(Mode: Output to Syslog)", "[F7]    - Send debug output to debugger", "0", "0"},
        {{F7, F7, F7}, "(Mode: Output to Debugger)", "[F7]    - Send debug output to file", "0", "0"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Mode);
        ZutTerminal terminal(Options({"caps=0x1B"}));
        ASSERT_TRUE(terminal.WaitIdle());
        ASSERT_TRUE(c.Keys.empty() || terminal.TypeEach(c.Keys));
        EXPECT_NE(terminal.Emulator().Text(19).find(c.Mode), std::string::npos) << terminal.Emulator().Text(19);
        EXPECT_NE(terminal.Emulator().Text(22).find(c.Next), std::string::npos) << terminal.Emulator().Text(22);
        TypeAndLeave(&terminal, {Esc});
        // Syslog leaves 0 just as the debugger does, so the flag only separates file from not
        // file.
        EXPECT_EQ(terminal.Result().Value("flag"), c.Flag);
        EXPECT_EQ(terminal.Result().Value("log-open"), c.Open);
    }
}

// With the file as the only output the screen stays in file mode; so does any non-zero flag.
TEST(DebugOptions, FileOnlyCapabilitiesAndAFlagOnEntryMeanFileMode)
{
    // Both 0 and 2 come back as 1: the value on entry is replaced, not kept.
    for (const char* flag : {"0", "2"}) {
        SCOPED_TRACE(flag);
        ZutTerminal terminal(Options({"caps=0x08", std::string("flag=") + flag}));
        ASSERT_TRUE(terminal.WaitIdle());
        EXPECT_NE(terminal.Emulator().Text(19).find("(Mode: Output to File debuglog.log)"), std::string::npos)
            << terminal.Emulator().Text(19);
        EXPECT_EQ(terminal.Emulator().Text(22).find("[F7]"), std::string::npos);
        // F7 is not offered here but is pressed all the same, to show that it cannot leave file
        // mode.
        TypeAndLeave(&terminal, {F7, Esc});
        EXPECT_EQ(terminal.Result().Value("flag"), "1");
        EXPECT_EQ(terminal.Result().Value("log-open"), "1");
    }
}

}  // namespace
}  // namespace zut_debug_options_test
