// Key sequences and screen lookups the adapter-screen tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_terminal.h"

// Types every key but the last, then the last one, which ends the screen.
inline void TypeAndLeave(ZutTerminal* Terminal, std::vector<std::string> Keys)
{
    const std::string last = Keys.back();
    Keys.pop_back();
    ASSERT_TRUE(Keys.empty() || Terminal->TypeEach(Keys));
    Terminal->Send(last);
    ASSERT_EQ(Terminal->WaitExit(), 0);
}

// Enter on the field the cursor is in, the new text, Enter to save it.
inline std::vector<std::string> Edit(const std::string& Text, std::vector<std::string> Before = {})
{
    Before.push_back(ZutKeys::Enter);
    for (char c : Text) {
        Before.emplace_back(1, c);
    }
    Before.push_back(ZutKeys::Enter);
    return Before;
}

inline std::vector<std::string> Concat(std::vector<std::string> A, const std::vector<std::string>& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

// The first row that holds Text, or -1.
inline int RowOf(const ZutEmulator& Screen, const std::string& Text)
{
    for (int row = 0; row < Screen.Rows(); ++row) {
        if (Screen.Text(row).find(Text) != std::string::npos) {
            return row;
        }
    }
    return -1;
}
