// The memory buffer editor on a patterned buffer (byte k holds k): pages, escape and commit,
// refresh, the character column, saving, read-only views; and the raw PCI and PCI Express
// configuration screens on a simulated port through the diagnostic driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_screen_keys.h"
#include "tty/zut_terminal.h"

namespace zut_memory_editor_test {
namespace {

using namespace ZutKeys;

// Each test starts the buffer editor or a raw configuration screen in a terminal of its own, types
// keys at it, and judges it twice: by the text on the emulated screen while it runs, and by the
// named results reported after it has ended. The option builders choose the scenario, its
// arguments and, for the raw screens, the driver. A test first waits for the screen to be idle,
// because keys and row checks need a finished drawing, and it reads results only after the leaving
// keys have been typed.
ZutRunOptions Memory(const std::vector<std::string>& Arguments)
{
    ZutRunOptions options;
    options.Scenario = "memory";
    options.Arguments = Arguments;
    return options;
}

constexpr const char* Dwords = "0x2408";  // 8 address digits, 4 dwords a row, centred

TEST(MemoryBuffer, SixtyFourDwordsFitOnePage)
{
    // The arguments are the element width in bits, the element count and the display flags. 64
    // dwords are 256 bytes, so at 16 bytes a row the last of the 16 rows starts at 0xF0.
    ZutTerminal terminal(Memory({"32", "64", Dwords}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_GE(RowOf(screen, "[ Memory Buffer ]"), 0);
    // Dwords are shown as little-endian values: the bytes 00 01 02 03 read 03020100.
    EXPECT_GE(RowOf(screen, "0x00000000 03020100 07060504 0B0A0908 0F0E0D0C"), 0);
    EXPECT_GE(RowOf(screen, "0x000000F0 F3F2F1F0 F7F6F5F4 FBFAF9F8 FFFEFDFC"), 0);
    EXPECT_GE(RowOf(screen, "[F6] - Commit and Exit [F7] - Save to File"), 0);
    // RowOf gives -1 for text that is nowhere on the screen; a single page offers no paging keys.
    EXPECT_EQ(RowOf(screen, "[PGDN]"), -1);
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    EXPECT_EQ(terminal.Result().Value("modified"), "0");
}

TEST(MemoryBuffer, SixteenPagesWrapBothWays)
{
    struct CASE {
        std::vector<std::string> Keys;
        const char* FirstRow;
    };
    // 1024 dwords are 0x1000 bytes, or 16 pages of 0x100. Sixteen steps down come back to 0, and
    // one step up from the first page shows the last, at 0x1000 - 0x100 = 0xF00.
    const CASE cases[] = {
        {{PageDown}, "0x00000100"},
        {std::vector<std::string>(16, PageDown), "0x00000000"},
        {{PageUp}, "0x00000F00"},
        {{PageUp, PageDown}, "0x00000000"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.FirstRow);
        ZutTerminal terminal(Memory({"32", "1024", Dwords}));
        ASSERT_TRUE(terminal.WaitIdle());
        EXPECT_GE(RowOf(terminal.Emulator(), "[PGDN] - Page Down     [PGUP] - Page Up"), 0);
        ASSERT_TRUE(terminal.TypeEach(c.Keys));
        // Row 3, column 16 is where the centred layout puts the first address: 0x and eight
        // digits, ten characters.
        EXPECT_EQ(terminal.Emulator().Text(3, 16, 10), c.FirstRow);
        TypeAndLeave(&terminal, {Esc});
    }
}

TEST(MemoryBuffer, EscapeRestoresAndCommitKeepsTheEdits)
{
    struct CASE {
        const char* Name;
        std::vector<std::string> Keys;
        const char* Modified;
        // Each differing byte as offset:value. DEADBEEF is stored low byte first, so bytes 0 to 3
        // become EF BE AD DE.
        const char* Changed;
    };
    // Edits on any page count: one on the first page, then the second page is shown.
    const CASE cases[] = {
        {"escape", Concat(Edit("DEADBEEF"), {Esc}), "0", ""},
        {"commit", Concat(Edit("DEADBEEF"), {F6}), "1", "0:EF 1:BE 2:AD 3:DE"},
        {"commit from another page", Concat(Edit("DEADBEEF"), {PageDown, F6}), "1", "0:EF 1:BE 2:AD 3:DE"},
        {"edits on two pages", Concat(Concat(Edit("00000001"), Edit("00000002", {PageDown})), {Esc}), "0", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        // 128 dwords make two pages, so an edit can lie on a page that is not shown when F6 or
        // Escape comes.
        ZutTerminal terminal(Memory({"32", "128", Dwords}));
        ASSERT_TRUE(terminal.WaitIdle());
        TypeAndLeave(&terminal, c.Keys);
        EXPECT_EQ(terminal.Result().Value("modified"), c.Modified);
        EXPECT_EQ(terminal.Result().Value("changed"), c.Changed);
    }
}

TEST(MemoryBuffer, RefreshOnTheSecondPageRestoresThatPagesCell)
{
    ZutTerminal terminal(Memory({"8", "512", "0x1004"}));  // 4 address digits, 16 bytes a row
    ASSERT_TRUE(terminal.WaitIdle());
    ASSERT_TRUE(terminal.TypeEach(Concat(Edit("AA", {PageDown}), {F5})));
    const ZutEmulator& screen = terminal.Emulator();
    const int row = RowOf(screen, "0x0100");
    ASSERT_GE(row, 0);
    // Byte 0x100 holds the low byte of its index, 00, so the AA typed there must be gone.
    EXPECT_NE(screen.Text(row).find("0x0100 00 01 02"), std::string::npos) << screen.Text(row);
    // Leaves by commit, because Escape would put the buffer back anyway and hide an edit that the
    // refresh had not undone.
    TypeAndLeave(&terminal, {F6});
    EXPECT_EQ(terminal.Result().Value("changed"), "");
}

TEST(MemoryBuffer, TheCharacterColumnShowsABarAndDotsForControlBytes)
{
    ZutTerminal terminal(Memory({"8", "128", "0x5004"}));  // characters, 16 bytes a row
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    const int first = RowOf(screen, "0x0000 00 01");
    const int third = RowOf(screen, "0x0020 20 21");
    ASSERT_GE(first, 0);
    ASSERT_GE(third, 0);
    EXPECT_NE(screen.Text(first).find("0F  │ ················"), std::string::npos) << screen.Text(first);
    // 0x20 is the space character, so the column begins with a blank after the separating one.
    EXPECT_NE(screen.Text(third).find("2F  │  !\"#$%&'()*+,-./"), std::string::npos) << screen.Text(third);
    TypeAndLeave(&terminal, {Esc});
}

TEST(MemoryBuffer, SaveWritesEveryElementAndPadsTheLastLine)
{
    // Ten one-byte elements at 8 a line give one full line and one with 2 elements, which the file
    // fills up with six 00.
    ZutTerminal terminal(Memory({"8", "10", "0x0804"}));  // 8 bytes a line
    ASSERT_TRUE(terminal.WaitIdle());
    ASSERT_TRUE(terminal.Type(F7));
    EXPECT_GE(RowOf(terminal.Emulator(), "Enter Legal File Name for this OS"), 0);
    TypeAndLeave(&terminal, {"b", ".", "t", "x", "t", Enter, Enter, Esc});
    EXPECT_EQ(terminal.ReadFile("b.txt"), "00 01 02 03 04 05 06 07\n08 09 00 00 00 00 00 00\n");
}

// Cells past the buffer's end are blank and only selected: nothing outside it is read or
// written.
TEST(MemoryBuffer, CellsPastTheEndAreBlankAndSelectOnly)
{
    ZutTerminal terminal(Memory({"8", "20", "0x1004"}));  // 16 bytes a row
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    const int row = RowOf(screen, "0x0010 10 11 12 13");
    ASSERT_GE(row, 0);
    // The blanks are part of the searched text, so a digit printed in the cells after 0x13 would
    // make the search fail.
    EXPECT_NE(screen.Text(row).find("0x0010 10 11 12 13                                     "), std::string::npos)
        << screen.Text(row);
    // One row down is 0x10 and five cells right is 0x15, beyond the last byte at 0x13.
    const std::vector<std::string> past = {Down, Right, Right, Right, Right, Right};
    ASSERT_TRUE(terminal.TypeEach(Concat(past, {Enter})));
    EXPECT_EQ(RowOf(screen, "Hex:"), -1);
    TypeAndLeave(&terminal, {F6});
    EXPECT_EQ(terminal.Result().Value("changed"), "");
}

TEST(MemoryBuffer, AReadOnlyViewHasNoCommitAndSelectsOnly)
{
    ZutTerminal terminal(Memory({"32", "64", Dwords, "read-only"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_EQ(RowOf(screen, "[F6]"), -1);
    const int keys = RowOf(screen, "[F7] - Save to File");
    ASSERT_GE(keys, 0);
    EXPECT_NE(screen.Text(keys).find("│                        [F7] - Save to File"), std::string::npos)
        << screen.Text(keys);
    // The first cell lies inside the buffer, so it is the read-only view that keeps Enter from
    // opening the editor here, not the cell's position.
    ASSERT_TRUE(terminal.Type(Enter));
    EXPECT_EQ(RowOf(screen, "Hex:"), -1);
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("modified"), "0");
}

ZutRunOptions Raw(const std::string& Scenario, const std::string& Os)
{
    ZutRunOptions options;
    options.Scenario = Scenario;
    options.Preset = "mixed";
    options.HostSettings = {"clock=virtual"};
    // Chooses the driver below the screen, on which the two raw tests turn: "diagnostic" carries
    // out configuration writes, "native" takes none.
    options.Os = Os;
    options.Adapter = "12:00.0";
    return options;
}

// Dword 15 holds the interrupt line (0x0B).
TEST(RawConfiguration, OnlyTheDwordsThatDifferAreWritten)
{
    struct CASE {
        const char* Scenario;
        const char* Title;
    };
    const CASE cases[] = {{"pci-raw", "[ PCI Raw Register Display ]"}, {"pcie-raw", "[ PCI Express Raw Display ]"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Scenario);
        ZutTerminal terminal(Raw(c.Scenario, "diagnostic"));
        ASSERT_TRUE(terminal.WaitIdle());
        EXPECT_GE(RowOf(terminal.Emulator(), c.Title), 0);
        // Dword 14 is typed as it stands: an edited cell that did not change is not written.
        const std::vector<std::string> to14 = {Down, Down, Down, Right, Right};
        // With four dwords a row, three rows down and two cells right is 3 * 4 + 2 = 14, and one
        // more Right is 15. Both cells are edited, so a commit that wrote each touched cell would
        // report 14 too.
        ASSERT_TRUE(terminal.TypeEach(Concat(Edit("00000000", to14), Edit("0000010C", {Right}))));
        TypeAndLeave(&terminal, {F6});
        // Dword index, old value, new value: the low byte goes from 0B to 0C and the interrupt pin
        // above it keeps its 01.
        EXPECT_EQ(terminal.Result().Value("config-changed"), "15:0000010B:0000010C");
    }
}

// Native drivers take no configuration-space write: the commit leaves the device as it was.
TEST(RawConfiguration, WithoutTheDiagnosticDriverNothingIsWritten)
{
    ZutTerminal terminal(Raw("pci-raw", "native"));
    ASSERT_TRUE(terminal.WaitIdle());
    TypeAndLeave(&terminal, Concat(Edit("0000010C", {Down, Down, Down, Right, Right, Right}), {F6}));
    EXPECT_EQ(terminal.Result().Value("config-changed"), "");
}

}  // namespace
}  // namespace zut_memory_editor_test
