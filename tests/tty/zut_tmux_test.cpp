// The screen toolkit typed at as a person would: the driver in a tmux session, keys sent
// by their names, the pane captured with its colours, the window resized.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_terminal.h"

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

}  // namespace
