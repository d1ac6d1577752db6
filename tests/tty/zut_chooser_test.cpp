// The adapter and virtual-function chooser on simulated hosts: the list, its keys, line
// mode, the in-use mark, impersonation and the rescan, paging of long lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tty/zut_terminal.h"

namespace zut_chooser_test {
namespace {

using namespace ZutKeys;

ZutRunOptions Chooser(const std::string& Preset, const std::vector<std::string>& Arguments = {})
{
    ZutRunOptions options;
    options.Scenario = "choose-adapter";
    options.Arguments = Arguments;
    options.Preset = Preset;
    options.HostSettings = {"clock=virtual"};
    options.Os = "native";
    return options;
}

// Keeps the first Count functions of a host.
void KeepFunctions(const std::string& Host, size_t Count)
{
    nlohmann::json host;
    std::ifstream(Host + "/host.json") >> host;
    auto& functions = host["functions"];
    functions.erase(functions.begin() + static_cast<std::ptrdiff_t>(std::min(Count, functions.size())),
                    functions.end());
    std::ofstream(Host + "/host.json") << host.dump(2);
}

// Types the keys, the last of which ends the driver.
bool TypeAndLeave(ZutTerminal* Terminal, std::vector<std::string> Keys)
{
    const std::string last = Keys.back();
    Keys.pop_back();
    if (!Keys.empty() && !Terminal->TypeEach(Keys)) {
        return false;
    }
    Terminal->Send(last);
    return Terminal->WaitExit() == 0;
}

int RowOf(const ZutEmulator& Screen, const std::string& Text)
{
    for (int row = 0; row < Screen.Rows(); ++row) {
        if (Screen.Text(row).find(Text) != std::string::npos) {
            return row;
        }
    }
    return -1;
}

TEST(Chooser, ListsTheAdaptersAndReturnsTheChosenLocation)
{
    struct CASE {
        const char* Name;
        std::vector<std::string> Keys;
        const char* Status;
        const char* Location;
    };
    const CASE cases[] = {
        {"exit key", {"x"}, "486C2000", "00:00.0"},
        {"exit item", {Down, Down, Down, Enter}, "486C2000", "00:00.0"},
        {"second item", {Down, Enter}, "00000000", "3b:00.1"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        ZutTerminal terminal(Chooser("phy"));
        ASSERT_TRUE(terminal.WaitIdle());
        const ZutEmulator& screen = terminal.Emulator();
        EXPECT_NE(screen.Text(2).find("[Select a Device]"), std::string::npos) << screen.Text(2);
        // " %-2.2d) %s" padded to 54, then class text, IDs and the decimal bus location.
        EXPECT_NE(screen.Text(4).find("│ 01) Vorn Family 7 Series 2 Adapter                    8086-1593   59:00.0 │"),
                  std::string::npos)
            << screen.Text(4);
        EXPECT_NE(screen.Text(5).find(" 02) "), std::string::npos);
        EXPECT_NE(screen.Text(6).find(" 03) "), std::string::npos);
        EXPECT_NE(screen.Text(7).find("     Exit"), std::string::npos);
        ASSERT_TRUE(TypeAndLeave(&terminal, c.Keys));
        EXPECT_EQ(terminal.Result().Value("status"), c.Status);
        EXPECT_EQ(terminal.Result().Value("location"), c.Location);
    }
}

TEST(Chooser, TwentyAdaptersPageBySeventeen)
{
    ZutRunOptions options = Chooser("bench16");
    options.PrepareHost = [](const std::string& Host) { KeepFunctions(Host, 20); };
    ZutTerminal terminal(options);
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(2).find("[Select a Device (20 found)]"), std::string::npos) << screen.Text(2);
    EXPECT_GE(RowOf(screen, " 17) "), 0);
    EXPECT_EQ(RowOf(screen, " 18) "), -1);
    ASSERT_TRUE(terminal.TypeEach({PageDown, PageDown}));
    EXPECT_GE(RowOf(screen, " 18) "), 0);
    EXPECT_GE(RowOf(screen, " 20) "), 0);
    terminal.Send("x");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("count"), "20");
}

TEST(Chooser, SixtyFourFunctionsAreCountedInTheTitle)
{
    ZutTerminal terminal(Chooser("bench16"));
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_NE(terminal.Emulator().Text(2).find("(64 found)"), std::string::npos);
    terminal.Send("x");
    ASSERT_EQ(terminal.WaitExit(), 0);
}

// A list longer than its page scrolls on the mixed host's rows, short "Unsupported" rows
// among them: every row shows itself whole (one location, nothing of another row), the
// column header stays as it is, and the help lines stand where the terminal shows them:
// on 24 rows the 25th (the description key) is left out, not drawn over the help line.
TEST(Chooser, AScrolledListShowsEveryRowWholeOn24And25Rows)
{
    const std::string header = " │ Num Description                                       Device-Id  Location │";
    const std::string help = "     Select = Up/Down   Action = [Enter]    Exit = X    Blink Adapter = B";
    for (const int rows : {24, 25}) {
        SCOPED_TRACE(rows);
        ZutRunOptions options = Chooser("mixed", {"filter=1"});
        options.Rows = rows;
        ZutTerminal terminal(options);
        ASSERT_TRUE(terminal.WaitIdle());
        const ZutEmulator& screen = terminal.Emulator();
        const auto check = [&](const std::string& When) {
            SCOPED_TRACE(When);
            EXPECT_EQ(screen.Text(3), header);
            for (int row = 4; row <= 20; ++row) {
                const std::string text = screen.Text(row);
                EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 1) << "row " << row << ": " << text;
                EXPECT_EQ(text.substr(text.size() - 4), " │") << "row " << row;
            }
            EXPECT_EQ(screen.Text(23), help);
            EXPECT_EQ(screen.Text(rows - 1), rows == 24 ? help : "     Switch Description = N");
        };
        check("first page");
        // Down past the unsupported rows (7 and 8), then a page further.
        std::vector<std::string> downs(20, Down);
        ASSERT_TRUE(terminal.TypeEach(downs));
        check("after Down");
        ASSERT_TRUE(terminal.TypeEach({PageDown, PageUp, Up}));
        check("after paging");
        terminal.Send("x");
        ASSERT_EQ(terminal.WaitExit(), 0);
    }
}

// Blink on a supported adapter: the window shows while the LED blinks its ten rounds,
// and the list comes back as it was; the adapter blinked and was put back each round.
TEST(Chooser, BlinkShowsItsWindowBlinksAndPutsTheListBack)
{
    ZutTerminal terminal(Chooser("phy"));
    ASSERT_TRUE(terminal.WaitIdle());
    const std::vector<std::string> list = terminal.Emulator().Screen();
    ASSERT_TRUE(terminal.Type("b"));
    EXPECT_NE(terminal.Output().find("Blinking Adapter, press [ESC] to stop.."), std::string::npos);
    EXPECT_EQ(RowOf(terminal.Emulator(), "Blinking Adapter"), -1);
    EXPECT_EQ(terminal.Emulator().Screen(), list);
    terminal.Send("x");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("status"), "486C2000");
    const std::map<std::string, uint64_t> counters = terminal.Counters();
    EXPECT_EQ(counters.count("uvo.led.blink") != 0 ? counters.at("uvo.led.blink") : 0, 10u);
    EXPECT_EQ(counters.count("uvo.led.restore") != 0 ? counters.at("uvo.led.restore") : 0, 10u);
}

// 'n' switches the descriptions to the interface names, shown after Esc; again back to
// the branding names.
TEST(Chooser, TheDescriptionKeySwitchesBetweenInterfaceAndBrandingNames)
{
    ZutTerminal terminal(Chooser("phy"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    ASSERT_TRUE(terminal.Type("n"));
    EXPECT_GE(RowOf(screen, "Showing friendly interface name as description."), 0);
    EXPECT_GE(RowOf(screen, "Refresh selection window using ESC."), 0);
    ASSERT_TRUE(terminal.TypeEach({Enter, Esc}));
    EXPECT_NE(screen.Text(4).find(" 01) vmnic0        "), std::string::npos) << screen.Text(4);
    EXPECT_NE(screen.Text(6).find(" 03) vmnic2        "), std::string::npos) << screen.Text(6);
    ASSERT_TRUE(terminal.Type("n"));
    EXPECT_GE(RowOf(screen, "Showing branding name as description."), 0);
    ASSERT_TRUE(terminal.TypeEach({Enter, Esc}));
    EXPECT_NE(screen.Text(4).find(" 01) Vorn Family 7 Series 2 Adapter"), std::string::npos) << screen.Text(4);
    terminal.Send("x");
    ASSERT_EQ(terminal.WaitExit(), 0);
}

TEST(Chooser, LineModeAsksAgainUntilANumberOrExit)
{
    struct CASE {
        std::vector<std::string> Lines;
        const char* Status;
        const char* Location;
    };
    const CASE cases[] = {
        {{"0\r", "4\r", "abc\r", "EXIT\r"}, "486C2000", "00:00.0"},
        {{"0\r", "3\r"}, "00000000", "5e:00.0"},
    };
    for (const CASE& c : cases) {
        ZutRunOptions options = Chooser("phy");
        options.LineMode = true;
        ZutTerminal terminal(options);
        ASSERT_TRUE(terminal.WaitIdle());
        ASSERT_TRUE(TypeAndLeave(&terminal, c.Lines));
        EXPECT_EQ(terminal.Result().Value("status"), c.Status);
        EXPECT_EQ(terminal.Result().Value("location"), c.Location);
        // Each refused answer asks again.
        size_t prompts = 0;
        for (size_t at = 0; (at = terminal.Output().find("Enter Device Number or 'exit' to quit", at)) != std::string::npos;
             ++at) {
            ++prompts;
        }
        EXPECT_EQ(prompts, c.Lines.size());
        EXPECT_NE(terminal.Output().find(" 01) Vorn Family 7 Series 2 Adapter"), std::string::npos);
    }
}

TEST(Chooser, OneAdapterIsTakenWithoutAScreenWhenAlwaysChooseIsCleared)
{
    ZutRunOptions options = Chooser("phy", {"always=0"});
    options.PrepareHost = [](const std::string& Host) { KeepFunctions(Host, 1); };
    ZutTerminal terminal(options);
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    EXPECT_EQ(terminal.Result().Value("location"), "3b:00.0");
}

TEST(Chooser, TheInUseAdapterIsMarkedAndCanBeChosen)
{
    ZutTerminal terminal(Chooser("phy", {"inuse=3b:00.1"}));
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_NE(terminal.Emulator().Text(5).find(" 02) *** Currently in-use adapter - do not select! ***"),
              std::string::npos)
        << terminal.Emulator().Text(5);
    ASSERT_TRUE(TypeAndLeave(&terminal, {Down, Enter}));
    EXPECT_EQ(terminal.Result().Value("location"), "3b:00.1");
}

TEST(Chooser, ImpersonationShowsTheNewIdAfterTheRescan)
{
    ZutTerminal terminal(Chooser("phy", {"impersonate=1"}));
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_GE(RowOf(terminal.Emulator(), "Impersonate = I"), 0);
    ASSERT_TRUE(terminal.Type("i"));
    EXPECT_GE(RowOf(terminal.Emulator(), "Please enter the device ID to substitute"), 0);
    ASSERT_TRUE(terminal.TypeEach({Backspace, Backspace, Backspace, Backspace, "1", "0", "a", "7", Enter, Enter}));
    EXPECT_GE(RowOf(terminal.Emulator(), "The device has been set to device id 0x10a7"), 0);
    ASSERT_TRUE(terminal.TypeEach({Enter, Esc}));
    EXPECT_NE(terminal.Emulator().Text(4).find("8086-10A7"), std::string::npos) << terminal.Emulator().Text(4);
    terminal.Send("x");
    ASSERT_EQ(terminal.WaitExit(), 0);
    EXPECT_EQ(terminal.Result().Value("ids"), "10A7 1593 1593");
}

TEST(Chooser, BlinkOnAnUnsupportedDeviceIsRefused)
{
    ZutTerminal terminal(Chooser("mixed", {"filter=1"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    int unsupported = -1;
    for (int row = 4; row < 21 && unsupported < 0; ++row) {
        if (screen.Text(row).find("Controller") != std::string::npos ||
            screen.Text(row).find("Device  ") != std::string::npos) {
            unsupported = row;
        }
    }
    ASSERT_GE(unsupported, 0);
    for (int row = 4; row < unsupported; ++row) {
        ASSERT_TRUE(terminal.Type(Down));
    }
    ASSERT_TRUE(terminal.Type("b"));
    EXPECT_GE(RowOf(screen, "This device is not a supported network adapter"), 0);
    ASSERT_TRUE(terminal.Type(Enter));
    terminal.Send("x");
    ASSERT_EQ(terminal.WaitExit(), 0);
}

}  // namespace

namespace {

ZutRunOptions VfChooser()
{
    ZutRunOptions options;
    options.Scenario = "choose-vf";
    options.Arguments = {"2", "impersonate=1"};
    options.Preset = "mixed";
    options.HostSettings = {"clock=virtual"};
    options.Os = "diagnostic";  // virtual functions are enabled through the diagnostic driver
    options.Adapter = "12:00.0";
    return options;
}

TEST(VirtualFunctionChooser, ListsTheFunctionsAndReturnsTheChosenOne)
{
    ZutTerminal terminal(VfChooser());
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(2).find("[Select a Virtual Function]"), std::string::npos) << screen.Text(2);
    EXPECT_NE(screen.Text(4).find(" 01) Vorn Family 3 Virtual Function"), std::string::npos) << screen.Text(4);
    EXPECT_NE(screen.Text(6).find("     Exit"), std::string::npos);
    ASSERT_TRUE(TypeAndLeave(&terminal, {Down, Enter}));
    EXPECT_EQ(terminal.Result().Value("enable"), "00000000");
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    EXPECT_EQ(terminal.Result().Value("location"), "12:12.1");
}

// Its data is a location array, not an adapter list: blink and impersonate are refused.
TEST(VirtualFunctionChooser, BlinkAndImpersonateAreNotSupported)
{
    for (const char* key : {"b", "i"}) {
        SCOPED_TRACE(key);
        ZutTerminal terminal(VfChooser());
        ASSERT_TRUE(terminal.WaitIdle());
        ASSERT_TRUE(terminal.Type(key));
        EXPECT_GE(RowOf(terminal.Emulator(), "Not Supported by this adapter"), 0);
        ASSERT_TRUE(terminal.Type(Enter));
        ASSERT_TRUE(TypeAndLeave(&terminal, {"x"}));
        EXPECT_EQ(terminal.Result().Value("status"), "486C2000");
    }
}

}  // namespace
}  // namespace zut_chooser_test
