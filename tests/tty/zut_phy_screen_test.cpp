// The PHY register list with its details panel and keys, and the PHY register editor, on
// simulated module-0, module-3, module-5 and module-7 ports: vendors, pages, the page
// select, offset bases, the F8 and F9 limits, dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_screen_keys.h"
#include "tty/zut_terminal.h"

namespace zut_phy_screen_test {
namespace {

using namespace ZutKeys;

// Drives the PHY register list and the PHY register editor on ports of several adapter families,
// each chosen by host preset and PCI address. The first argument names the scenario and the rest
// go to it, so the vector must not be empty; extra host settings follow the virtual clock. While a
// screen runs, the tests read the register rows and the details panel beside them. The page, the
// offset base and the PHY address are state that outlasts the key that set them, so their final
// values are read from the result at the end, along with the recorded writes and adapter calls.
ZutRunOptions Phy(const std::string& Preset, const std::string& Adapter, const std::vector<std::string>& Arguments,
                  const std::vector<std::string>& Settings = {})
{
    ZutRunOptions options;
    options.Scenario = Arguments.front();
    options.Arguments.assign(Arguments.begin() + 1, Arguments.end());
    options.Preset = Preset;
    options.HostSettings = {"clock=virtual"};
    options.HostSettings.insert(options.HostSettings.end(), Settings.begin(), Settings.end());
    options.Os = "native";
    options.Adapter = Adapter;
    return options;
}

// Turns text into one key for each character, the form TypeEach takes; an empty text gives no
// keys.
std::vector<std::string> Characters(const std::string& Text)
{
    std::vector<std::string> keys;
    for (char c : Text) {
        // The string constructor takes the count first: one copy of c.
        keys.emplace_back(1, c);
    }
    return keys;
}

// Cuts the panel's 24 columns out of a row. Expected texts are padded to that width, so that the
// remains of a longer earlier text would fail the comparison.
std::string Panel(const ZutEmulator& Screen, int Row)
{
    return Screen.Text(Row, 33, 24);
}

TEST(PhyList, PanelShowsTheVendorAndTheStartingPage)
{
    struct CASE {
        const char* Preset;
        const char* Adapter;
        // Replaces the PHY of the port named by its full PCI address. Two cases use 12:00.0 with
        // different PHYs, so the vendor text changes while the adapter family stays the same.
        std::vector<std::string> Settings;
        const char* Vendor;
        const char* Rev;  // row 9
        const char* Page;
    };
    const CASE cases[] = {
        {"mixed", "14:00.0", {}, "PHY Vendor:   Korva-M   ", "                        ", "PHY Page:     0x0       "},
        // Module 3 starts on page 1; the Tn PHY adds its firmware version.
        {"mixed", "12:00.0", {"tolva.0000:12:00.0.phy=tn"}, "PHY Vendor:   Korva-Tn  ", "PHY Rev:      ",
         "PHY Page:     0x1       "},
        {"mixed", "12:00.0", {"tolva.0000:12:00.0.phy=generic"}, "PHY Vendor:   Other 0ab0", "                        ",
         "PHY Page:     0x1       "},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.Adapter) + " " + c.Vendor);
        ZutTerminal terminal(Phy(c.Preset, c.Adapter, {"register-list", "phy"}, c.Settings));
        ASSERT_TRUE(terminal.WaitIdle());
        const ZutEmulator& screen = terminal.Emulator();
        EXPECT_EQ(screen.Text(2, 3, 15), "[PHY Registers]");
        EXPECT_EQ(screen.Text(2, 33, 13), "[PHY Details]");
        // Compares the 14 characters of the label and leaves the address after it open.
        EXPECT_EQ(Panel(screen, 4).substr(0, 14), "PHY Address:  ");
        EXPECT_EQ(Panel(screen, 8), c.Vendor);
        // Compares only as many characters as the case gives: 24 blanks demand an empty row, while
        // the 14 of the Tn label leave the version behind it open.
        EXPECT_EQ(Panel(screen, 9).substr(0, std::string(c.Rev).size()), c.Rev);
        EXPECT_EQ(Panel(screen, 10), c.Page);
        EXPECT_EQ(screen.Text(21, 2, 55), "[F7] Set PHY Page  [F8] Set Phy Address [F9] Set Offset");
        // U+2510 is the upper right corner of a box. The key line below takes columns 2 to 56 and
        // so fits inside the frame.
        EXPECT_EQ(screen.Character(0, 58), 0x2510u);  // the box ends at column 58
        EXPECT_EQ(screen.Text(4, 3, 11).substr(0, 7), "0x0000 ");
        TypeAndLeave(&terminal, {Esc});
        EXPECT_EQ(terminal.Result().Value("writes"), "0");
    }
}

TEST(PhyList, WithoutAPhyOnlyNoPhyFoundIsShown)
{
    ZutTerminal terminal(Phy("mixed", "2b:00.0", {"register-list", "phy"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    // The message takes the row where the address would stand.
    EXPECT_EQ(Panel(screen, 4), "No PHY Found            ");
    // With no PHY there is no page to show or to set, so both the label and its key must be
    // missing.
    EXPECT_EQ(RowOf(screen, "PHY Page:"), -1);
    EXPECT_EQ(RowOf(screen, "[F7] Set PHY Page"), -1);
    TypeAndLeave(&terminal, {Esc});
}

TEST(PhyList, WritingThePageSelectChangesThePage)
{
    struct CASE {
        const char* Adapter;
        int Row;  // of the page select in the list (offsets 0-3, 22, 31)
        const char* Value;
        const char* Page;
    };
    // The M88 PHY's page select is register 22 (its low byte); the other one's register 31,
    // whose page sits above bit 5.
    const CASE cases[] = {{"14:00.0", 8, "0002", "0x2"}, {"1a:00.0", 9, "0040", "0x2"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Adapter);
        ZutTerminal terminal(Phy("mixed", c.Adapter, {"register-list", "phy-page"}));
        ASSERT_TRUE(terminal.WaitIdle());
        // The list starts at row 4 with the focus on its first register, so the row minus 4 is the
        // number of steps: four to register 22 at row 8, five to register 31 at row 9.
        std::vector<std::string> keys(static_cast<size_t>(c.Row - 4), Down);
        // The second Enter writes the value; F5 then reads again, which brings the new page into
        // the panel.
        ASSERT_TRUE(terminal.TypeEach(Concat(Concat(keys, {Enter}), Concat(Characters(c.Value), {Enter, F5}))));
        // Both values select page 2: 0002 is the page itself, and 0040 holds it from bit 5 up,
        // 0x40 / 0x20 = 2.
        EXPECT_EQ(Panel(terminal.Emulator(), 10), std::string("PHY Page:     ") + c.Page + "       ");
        TypeAndLeave(&terminal, {Esc});
        // The third character of "0x2" is the page digit; after seven zeros it gives the
        // eight-digit form 00000002.
        EXPECT_EQ(terminal.Result().Value("page"), std::string("0000000") + c.Page[2]);
        EXPECT_EQ(terminal.Result().Value("writes"), "1");
    }
}

TEST(PhyList, CancellingThePagePromptSetsPageZero)
{
    // This port starts on page 1, so the 0 after the cancelled prompt is a visible change. A port
    // that starts on page 0 would prove nothing.
    ZutTerminal terminal(Phy("mixed", "12:00.0", {"register-list", "phy"}, {"tolva.0000:12:00.0.phy=tn"}));
    ASSERT_TRUE(terminal.WaitIdle());
    ASSERT_TRUE(terminal.Type(F7));
    EXPECT_GE(RowOf(terminal.Emulator(), "Enter PHY Page in Hexadecimal"), 0);
    ASSERT_TRUE(terminal.Type(Esc));
    EXPECT_EQ(Panel(terminal.Emulator(), 10), "PHY Page:     0x0       ");
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("page"), "00000000");
}

TEST(PhyList, OffsetBaseIsForModuleFiveOnlyAndAppliesToLaterLists)
{
    {
        ZutTerminal terminal(Phy("demo", "3b:00.0", {"register-list", "phy"}));
        ASSERT_TRUE(terminal.WaitIdle());
        // The module-7 port refuses both keys. Each refusal is a message that needs its own Enter
        // before the next key.
        for (const std::string& key : {F9, F8}) {
            ASSERT_TRUE(terminal.Type(key));
            EXPECT_GE(RowOf(terminal.Emulator(), "Not Supported by this adapter"), 0);
            ASSERT_TRUE(terminal.Type(Enter));
        }
        TypeAndLeave(&terminal, {Esc});
        EXPECT_EQ(terminal.Result().Value("offset-base"), "00000000");
        // The empty call list shows that F8 was refused before the adapter was given an address.
        EXPECT_EQ(terminal.Result().Value("calls"), "");
    }
    // The preset sits at 0x40100, which is 0x40000 plus the base of 0x100 typed below; CAFE
    // appears only if the later list adds the base to its offset.
    ZutTerminal terminal(Phy("demo", "5e:00.0", {"register-list", "then-mac", "mac=40100:cafe"}));
    ASSERT_TRUE(terminal.WaitIdle());
    // Backspace goes first so that a digit already in the prompt does not become part of the
    // number.
    ASSERT_TRUE(terminal.TypeEach(Concat(Concat({F9, Backspace}, Characters("100")), {Enter, Enter})));
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_EQ(screen.Text(4, 3, 6), "0x0100");
    EXPECT_EQ(screen.Text(5, 3, 6), "0x0101");
    // Leaves the PHY list, after which the same run opens the MAC list, so the base has to outlive
    // the first screen.
    ASSERT_TRUE(terminal.Type(Esc));
    // The MAC list after it shows and reads its offsets plus the base.
    EXPECT_EQ(screen.Text(2, 2, 29), "Register 0  0x40100  0000CAFE");
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("offset-base"), "00000100");
}

// F8 on a module-0, module-3 or module-5 port asks for the address and hands it to the
// adapter, which reads its PHY there from then on (module 5's port, without an external
// PHY, keeps answering its own address); the shared state keeps it for later screens.
TEST(PhyList, F8SetsThePhyAddressTheAdapterUses)
{
    struct CASE {
        const char* Preset;
        const char* Adapter;
        const char* Shown;
    };
    const CASE cases[] = {{"mixed", "14:00.0", "PHY Address:  0x00000003"},
                          {"mixed", "12:00.0", "PHY Address:  0x00000003"},
                          {"demo", "5e:00.0", "PHY Address:  0x00000000"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Adapter);
        ZutTerminal terminal(Phy(c.Preset, c.Adapter, {"register-list", "phy"}));
        ASSERT_TRUE(terminal.WaitIdle());
        ASSERT_TRUE(terminal.Type(F8));
        EXPECT_GE(RowOf(terminal.Emulator(), "Enter PHY Address in Hexadecimal"), 0);
        ASSERT_TRUE(terminal.TypeEach(Concat(Concat({Backspace}, Characters("3")), {Enter, Enter})));
        EXPECT_EQ(RowOf(terminal.Emulator(), "Not Supported by this adapter"), -1);
        // On 5e:00.0 the panel stays at 0 although 3 was entered, so the panel alone cannot show
        // that the address was taken; the stored address and the adapter call are checked as well.
        EXPECT_EQ(Panel(terminal.Emulator(), 4), c.Shown);
        TypeAndLeave(&terminal, {Esc});
        EXPECT_EQ(terminal.Result().Value("phy-address"), "00000003");
        EXPECT_EQ(terminal.Result().Value("calls"), "phy-address:00000003");
        // Setting the address is a call to the adapter and does not count as a register write.
        EXPECT_EQ(terminal.Result().Value("writes"), "0");
    }
}

TEST(PhyList, DumpWritesThePhyHeaderAndFourDigitValues)
{
    ZutTerminal terminal(Phy("mixed", "14:00.0", {"register-list", "phy"}));
    ASSERT_TRUE(terminal.WaitIdle());
    TypeAndLeave(&terminal, Concat(Concat({F3}, Characters("phy.txt")), {Enter, Enter, Esc}));
    const std::string dump = terminal.ReadFile("phy.txt");
    // The two header lines with their line breaks have 14 and 15 characters, 29 together.
    EXPECT_EQ(dump.substr(0, 29), "PHY Registers\nOffset   Value\n");
    EXPECT_NE(dump.find("\n0x00002  0141\n"), std::string::npos) << dump;
    // Two header lines and four registers make six line breaks.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 6);
}

TEST(PhyEditor, ReadsAtThePageAndOffsetAndWritesTheValue)
{
    ZutTerminal terminal(Phy("mixed", "14:00.0", {"edit-phy"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(7).find("[PHY Register]"), std::string::npos);
    // Each label is right-aligned and ends with a blank after 15 characters from column 31, so its
    // digits start at column 46, where the later checks read them.
    EXPECT_EQ(screen.Text(9, 31, 19), "      PHY Page 0000");
    EXPECT_EQ(screen.Text(11, 31, 19), "        Offset 0000");
    EXPECT_EQ(screen.Text(13, 31, 19), "Register Value 1140");
    EXPECT_EQ(screen.Text(15, 31, 13), "[ESC] to Exit");
    // Offset 2 reads the identifier's upper word.
    ASSERT_TRUE(terminal.TypeEach(Concat(Concat({Down, Enter}, Characters("0002")), {Enter})));
    EXPECT_EQ(screen.Text(13, 46, 4), "0141");
    // Writing the page select (register 22) moves the editor to that page.
    ASSERT_TRUE(terminal.TypeEach(Concat(Concat({Down, Enter}, Characters("0016")), {Enter})));
    // Entering an offset brings the focus back to the page field, so two steps down reach the
    // value. Entering a value leaves the focus there, so the single Up that follows lands on the
    // offset.
    ASSERT_TRUE(terminal.TypeEach(Concat(Concat({Down, Down, Enter}, Characters("0003")), {Enter})));
    // Enter on the offset reads again: the page field shows the new page.
    ASSERT_TRUE(terminal.TypeEach({Up, Enter, Enter}));
    EXPECT_EQ(screen.Text(9, 46, 4), "0003");
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("page"), "00000003");
    EXPECT_EQ(terminal.Result().Value("writes"), "1");
    // Offsets are hexadecimal, 0x16 being register 22. The write is recorded under page 0, which
    // was still selected when it was made.
    EXPECT_EQ(terminal.Result().Value("write.0"), "phyex:00000000:00000016=00000003");
}

}  // namespace
}  // namespace zut_phy_screen_test
