// The screen toolkit typed at as a person would: the driver in a tmux session, keys sent
// by their names, the pane captured with its colours, the window resized.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tty/zut_terminal.h"

namespace zut_tmux_test {
namespace {

ZutRunOptions Options(const std::string& Scenario, const std::vector<std::string>& Arguments = {})
{
    ZutRunOptions options;
    options.Scenario = Scenario;
    options.Arguments = Arguments;
    return options;
}

TEST(Tmux, KeysByNameDecodeAsTheirSequences)
{
    ZutTmux tmux(Options("keys"));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitIdle());
    ASSERT_TRUE(tmux.SendKeys({"F1", "F5", "F9", "Home", "PageUp", "BSpace", "Up"}));
    // A word arrives in one piece: every letter of it is a key.
    ASSERT_TRUE(tmux.SendKeys({"abc"}));
    ASSERT_TRUE(tmux.SendKeys({"q"}, false));
    ZutDriverResult result;
    ASSERT_TRUE(tmux.WaitResult(&result));
    EXPECT_EQ(result.Value("keys"), "3B:0 3F:0 43:0 47:0 49:0 08:1 48:0 61:1 62:1 63:1 71:1");
}

TEST(Tmux, MessageBoxAsThePaneShowsIt)
{
    ZutTmux tmux(Options("message", {"Done", "1", "0"}));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitIdle());
    ZutEmulator pane(25, 80);
    ASSERT_TRUE(tmux.Capture(&pane));
    EXPECT_EQ(pane.Text(8, 27, 25), "┌───────────────────────┐");
    EXPECT_EQ(pane.Text(10, 27, 7), "│ Done ");
    EXPECT_EQ(pane.Text(12, 27, 23), "│     OK      CANCEL   ");
    EXPECT_EQ(pane.Backgrounds(12).substr(29, 20), std::string(10, '7') + std::string(10, '1'));
    EXPECT_EQ(pane.Foregrounds(10).substr(29, 4), "FFFF");
    ASSERT_TRUE(tmux.SendKeys({"Right", "Enter"}, false));
    ZutDriverResult result;
    ASSERT_TRUE(tmux.WaitResult(&result));
    EXPECT_EQ(result.Value("result"), "11");
    EXPECT_EQ(result.Value("screen-kept"), "1");
}

TEST(Tmux, PastedNumberFillsTheInputBox)
{
    ZutTmux tmux(Options("input", {"0", ""}));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitIdle());
    ASSERT_TRUE(tmux.SendKeys({"4096"}));
    ASSERT_TRUE(tmux.SendKeys({"Enter", "Enter"}, false));
    ZutDriverResult result;
    ASSERT_TRUE(tmux.WaitResult(&result));
    EXPECT_EQ(result.Value("text"), "4096");
}

TEST(Tmux, ResizedWindowKeepsTheScreenAndARedrawPaintsItAgain)
{
    ZutTmux tmux(Options("terminal"));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitIdle());
    ZutEmulator before(25, 80);
    ASSERT_TRUE(tmux.Capture(&before));

    ASSERT_TRUE(tmux.ResizeWindow(100, 30));
    ASSERT_TRUE(tmux.SendKeys({"r"}));
    ZutEmulator grown(30, 100);
    ASSERT_TRUE(tmux.Capture(&grown));
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(grown.Text(row, 0, 80), before.Text(row, 0, 80)) << "row " << row;
    }
    ASSERT_TRUE(tmux.ResizeWindow(60, 20));
    ASSERT_TRUE(tmux.SendKeys({"r"}));
    ASSERT_TRUE(tmux.ResizeWindow(80, 25));
    ASSERT_TRUE(tmux.SendKeys({"r"}));
    ZutEmulator after(25, 80);
    ASSERT_TRUE(tmux.Capture(&after));
    EXPECT_EQ(after.Screen(), before.Screen());
    EXPECT_EQ(after.Backgrounds(20), before.Backgrounds(20));
    ASSERT_TRUE(tmux.SendKeys({"q"}, false));
    ZutDriverResult result;
    ASSERT_TRUE(tmux.WaitResult(&result));
    EXPECT_EQ(result.Value("cursor-kept"), "1");
    EXPECT_EQ(result.Value("cells-kept"), "1");
}

// The mixed host's chooser as a person walks it in a window of 80 x 24, 80 x 25 and
// 132 x 50: down past the short "Unsupported" rows and a page on, every list row shows
// itself whole, the column header and the help line stay, and nothing of the 25th row
// lands on a 24-row window.
TEST(Tmux, TheChooserWalkedAtThreeWindowSizes)
{
    struct SIZE {
        int Columns;
        int Rows;
    };
    for (const SIZE size : {SIZE{80, 24}, SIZE{80, 25}, SIZE{132, 50}}) {
        SCOPED_TRACE(std::to_string(size.Columns) + "x" + std::to_string(size.Rows));
        ZutRunOptions options = Options("choose-adapter", {"filter=1"});
        options.Preset = "mixed";
        options.HostSettings = {"clock=virtual"};
        options.Os = "native";
        options.Columns = size.Columns;
        options.Rows = size.Rows;
        ZutTmux tmux(options);
        ASSERT_TRUE(tmux.Started());
        ASSERT_TRUE(tmux.WaitIdle());
        const auto check = [&](const std::string& When) {
            SCOPED_TRACE(When);
            ZutEmulator pane(size.Rows, size.Columns);
            ASSERT_TRUE(tmux.Capture(&pane));
            EXPECT_EQ(pane.Text(3, 0, 78), " │ Num Description                                       Device-Id  Location │");
            for (int row = 4; row <= 20; ++row) {
                const std::string text = pane.Text(row, 0, 80);
                EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 1) << "row " << row << ": " << text;
            }
            EXPECT_EQ(pane.Text(23), "     Select = Up/Down   Action = [Enter]    Exit = X    Blink Adapter = B");
            if (size.Rows > 24) {
                EXPECT_EQ(pane.Text(24), "     Switch Description = N");
            }
        };
        check("first page");
        ASSERT_TRUE(tmux.SendKeys({"-N", "20", "Down"}));
        check("after Down");
        ASSERT_TRUE(tmux.SendKeys({"PageDown"}));
        check("after Page Down");
        ASSERT_TRUE(tmux.SendKeys({"x"}, false));
        ZutDriverResult result;
        ASSERT_TRUE(tmux.WaitResult(&result));
        EXPECT_EQ(result.Value("status"), "486C2000");
    }
}

// A window made smaller and then as large again shows the whole picture with no key
// pressed: the size change itself redraws it.
TEST(Tmux, AResizedWindowIsRedrawnWithoutAKey)
{
    ZutTmux tmux(Options("terminal"));
    ASSERT_TRUE(tmux.Started());
    ASSERT_TRUE(tmux.WaitIdle());
    ZutEmulator before(25, 80);
    ASSERT_TRUE(tmux.Capture(&before));
    ASSERT_TRUE(tmux.ResizeWindow(60, 20));
    ASSERT_TRUE(tmux.ResizeWindow(80, 25));
    // tmux hands the sizes on to the pane in its own time: the pane is looked at until it
    // shows the picture again (bounded).
    std::vector<std::string> shown;
    std::string backgrounds;
    for (int look = 0; look < 200 && shown != before.Screen(); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ZutEmulator after(25, 80);
        ASSERT_TRUE(tmux.Capture(&after));
        shown = after.Screen();
        backgrounds = after.Backgrounds(20);
    }
    EXPECT_EQ(shown, before.Screen());
    EXPECT_EQ(backgrounds, before.Backgrounds(20));
    ASSERT_TRUE(tmux.SendKeys({"q"}, false));
    ZutDriverResult result;
    ASSERT_TRUE(tmux.WaitResult(&result));
}

}  // namespace
}  // namespace zut_tmux_test
