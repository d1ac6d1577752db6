// The register list screen on a simulated module-5 adapter: columns and names, refused
// layouts, bit fields and their write-back (read back through the library and counted by
// the host), invalid values, the arrow keys, dumps, EEPROM and extended lists, the extra key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tty/zut_screen_keys.h"
#include "tty/zut_terminal.h"

namespace zut_register_list_test {
namespace {

using namespace ZutKeys;

// Shows a table of registers, named by the first argument, as a list screen and checks what is
// drawn, written and dumped. Further arguments preset registers or make the list view-only. An
// edit is followed from the keys through the row on the screen to the writes the driver recorded,
// and in places on to a readback or the host's own counter. Lists that are drawn end by Escape or
// by the extra key's exit flag, while a list with nothing to draw ends by itself. Results are read
// after the program has ended.
constexpr const char* Port = "5e:00.0";  // the demo host's module-5 port

// The options are returned by value, so a test can overwrite the preset and the adapter for its
// own run, as the EEPROM test does.
ZutRunOptions List(const std::vector<std::string>& Arguments)
{
    ZutRunOptions options;
    options.Scenario = "register-list";
    options.Arguments = Arguments;
    options.Preset = "demo";
    options.HostSettings = {"clock=virtual"};
    options.Os = "native";
    options.Adapter = Port;
    return options;
}

// Gives the keys that empty a field of Old characters and type Text in its place. Old has to match
// the digits shown: 1 for a bit or a nibble, 4 for an EEPROM word, 8 for a whole register, 0 for
// an empty prompt. Replace("3", 1) is one Backspace, then 3.
std::vector<std::string> Replace(const std::string& Text, size_t Old)
{
    std::vector<std::string> keys(Old, Backspace);
    for (char c : Text) {
        keys.emplace_back(1, c);
    }
    return keys;
}

// The writes the screen made, as the driver recorded them.
std::vector<std::string> Writes(const ZutDriverResult& Result)
{
    std::vector<std::string> writes;
    // The entries are named write.0, write.1 and so on, up to the reported count. A count that is
    // missing or no number makes stoi throw, so it cannot pass for a run without writes.
    for (int i = 0; i < std::stoi(Result.Value("writes")); ++i) {
        writes.push_back(Result.Value("write." + std::to_string(i)));
    }
    return writes;
}

TEST(RegisterList, TwentyOneRegistersTakeTwoColumnsAndNamesShowTheIndex)
{
    ZutTerminal terminal(List({"mac21"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(0).find("[ MAC list ]"), std::string::npos);
    // Ten rows in the first column, eleven in the second.
    EXPECT_EQ(screen.Text(2, 2, 31), "Register 0  0x40000  00000000  ");
    // Register 10 heads the second column; its offset is 0x40000 + 4 * 10 = 0x40028.
    EXPECT_EQ(screen.Text(2, 33, 29), "Register 10 0x40028  00000000");
    EXPECT_EQ(screen.Text(11, 2, 11), "Register 9 ");
    EXPECT_EQ(screen.Text(12, 33, 11), "Register 20");
    // Only the second column reaches row 12, and the first one must be blank there.
    EXPECT_EQ(screen.Text(12, 2, 11), "           ");
    EXPECT_EQ(screen.Text(22, 2, 50), "[F3] Dump to File  [F5] Refresh Screen  [ESC] Exit");
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    EXPECT_EQ(terminal.Result().Value("last-action"), "000000FE");
    EXPECT_EQ(terminal.Result().Value("writes"), "0");
}

TEST(RegisterList, TwentyRegistersTakeOneColumn)
{
    ZutTerminal terminal(List({"mac20"}));
    ASSERT_TRUE(terminal.WaitIdle());
    // Register 19 stands at row 2 + 19 = 21, so 20 registers still fit one column; one more splits
    // the list in two.
    EXPECT_EQ(terminal.Emulator().Text(21, 2, 30), "Register 19 0x4004C  00000000 ");
    TypeAndLeave(&terminal, {Esc});
}

TEST(RegisterList, AListWiderThanTheScreenIsRefusedWithoutDrawing)
{
    ZutTerminal terminal(List({"wide"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_GE(RowOf(screen, "Internal Error: Screen exceeds horizontal columns by 9 characters"), 0);
    // The missing title shows that the width was checked before any of the list was drawn.
    EXPECT_EQ(RowOf(screen, "[ Wide ]"), -1);
    // The message waits for Enter, and then the program ends with an error status.
    TypeAndLeave(&terminal, {Enter});
    EXPECT_EQ(terminal.Result().Value("status"), "C86C1007");
}

// Names are no format strings: only "%d" (the index) and "%%" are expanded.
TEST(RegisterList, NamesExpandOnlyTheIndexAndPercent)
{
    ZutTerminal terminal(List({"names"}));
    ASSERT_TRUE(terminal.WaitIdle());
    // The %d has become the index 0. Given to printf, %s would read an argument that is not there
    // and %n would write through one, so both must come out as plain text.
    EXPECT_EQ(terminal.Emulator().Text(2, 2, 19), "Index 0 of %s at %n");
    // The pair %% becomes one percent sign, while %x stays as it is.
    EXPECT_EQ(terminal.Emulator().Text(3, 2, 12), "Load 100% %x");
    TypeAndLeave(&terminal, {Esc});
}

TEST(RegisterList, FieldsShowTheirBitsAndWriteOnlyThem)
{
    // Offset and value are hexadecimal without a prefix. The patterned values make a write that
    // spills over its field visible in the neighbouring digits.
    const std::vector<std::string> presets = {"mac=40000:12345678", "mac=40004:0f0f0f0f", "mac=40008:a5a5a5a5"};
    struct CASE {
        const char* Name;
        std::vector<std::string> Keys;
        std::vector<std::string> Writes;
        // Result key and value joined by "=", or empty where nothing is written.
        const char* Register;  // what the written register reads back
    };
    // The 1-bit field at bit 28 takes the digit F as 1; the nibble at bit 8 takes 3.
    const CASE cases[] = {
        {"no edit", {Esc}, {}, ""},
        {"bit 28", Concat(Concat({Down, Enter}, Replace("F", 1)), {Enter, Esc}), {"mac:00000000:00040004=1F0F0F0F"},
         "readback.mac:00000000:00040004=1F0F0F0F"},
        {"nibble", Concat(Concat({Up, Enter}, Replace("3", 1)), {Enter, Esc}), {"mac:00000000:00040008=A5A5A3A5"},
         "readback.mac:00000000:00040008=A5A5A3A5"},
        {"whole, lower case", Concat(Concat({Enter}, Replace("deadbeef", 8)), {Enter, Esc}),
         {"mac:00000000:00040000=DEADBEEF"}, "readback.mac:00000000:00040000=DEADBEEF"},
    };
    // Set by the first case, the one without an edit. That case has to stay at the head of the
    // list, or the others would be compared with 0.
    uint64_t baseline = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> arguments = {"bits"};
        arguments.insert(arguments.end(), presets.begin(), presets.end());
        ZutTerminal terminal(List(arguments));
        ASSERT_TRUE(terminal.WaitIdle());
        const ZutEmulator& screen = terminal.Emulator();
        EXPECT_EQ(screen.Text(2, 2, 26), "Whole    0x40000  12345678");
        // The top digit of 0F0F0F0F is 0, so bit 28 is 0.
        EXPECT_EQ(screen.Text(3, 2, 20), "Bit 28   0x40004  0 ");
        // Bits 8 to 11 are the third digit from the right of A5A5A5A5, a 5.
        EXPECT_EQ(screen.Text(4, 2, 20), "Nibble 8 0x40008  5 ");
        TypeAndLeave(&terminal, c.Keys);
        // The whole register is written, with only the field replaced: setting bit 28 turns
        // 0F0F0F0F into 1F0F0F0F, and a 3 in bits 8 to 11 turns A5A5A5A5 into A5A5A3A5.
        EXPECT_EQ(Writes(terminal.Result()), c.Writes);
        if (c.Register[0] != '\0') {
            // The part before the first "=" is the key to look up; the next line joins it with the
            // value found.
            const std::string key(c.Register, std::string(c.Register).find('='));
            EXPECT_EQ(key + "=" + terminal.Result().Value(key), c.Register);
        }
        // The host counts the same writes: the presets and bring-up, plus the screen's.
        const uint64_t writes = terminal.Counters()["qorv.registers.write"];
        if (c.Writes.empty()) {
            baseline = writes;
        } else {
            // Each case starts the program anew with the same three presets, so its count can
            // differ from the first case's only by the edits.
            EXPECT_EQ(writes, baseline + c.Writes.size());
        }
    }
}

// Each item of a mixed list reads its own space, right-aligned in its slot at its width.
TEST(RegisterList, MixedItemsKeepTheirSpacesAndWidths)
{
    ZutTerminal terminal(List({"mixed", "mac=40004:0f0f0f0f"}));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_EQ(screen.Text(2, 2, 27), "MAC        0x40000 00000000");
    // The slot is eight digits wide, as the widest item needs. A single bit gets seven more blanks
    // before it, a 16-bit value four.
    EXPECT_EQ(screen.Text(3, 2, 27), "MAC bit 28 0x40004        0");
    EXPECT_EQ(screen.Text(4, 2, 27), "PHY 2      0x00002     0000");
    EXPECT_EQ(screen.Text(5, 2, 27), "EEPROM 10  0x00010     0000");
    EXPECT_EQ(screen.Text(6, 2, 27), "PCI 0      0x00000     1583");  // the device ID, bits 16-31
    TypeAndLeave(&terminal, Concat(Concat({Down, Enter}, Replace("1", 1)), {Enter, Esc}));
    EXPECT_EQ(Writes(terminal.Result()), std::vector<std::string>{"mac:00000000:00040004=1F0F0F0F"});
    // The PCI item in the same list must not be touched by the edit of the MAC bit.
    EXPECT_EQ(terminal.Result().Value("config-changed"), "");
}

TEST(RegisterList, ArrowKeysMoveBetweenColumnsAndWrap)
{
    // Each register holds its index, so the bit editor shows which one has the focus.
    std::vector<std::string> arguments = {"mac21"};
    for (int i = 0; i < 21; ++i) {
        char text[32];
        // Registers are 4 bytes apart. For i = 20 the text is mac=40050:14, offset 0x40000 + 80
        // and value 20.
        snprintf(text, sizeof(text), "mac=%x:%x", 0x40000 + 4 * i, i);
        arguments.push_back(text);
    }
    struct CASE {
        std::vector<std::string> Moves;
        const char* Focus;
    };
    // The columns hold 0 to 9 and 10 to 20. Right from 0 keeps the row and gives 10 (0A), Up from
    // 0 wraps to the last, 20 (14), and Down and Right give 11 (0B) in either order.
    const CASE cases[] = {
        {{Right}, "0000000A"}, {{Right, Left}, "00000000"}, {{Up}, "00000014"},
        {{Down, Right}, "0000000B"}, {{Right, Down}, "0000000B"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Focus);
        ZutTerminal terminal(List(arguments));
        ASSERT_TRUE(terminal.WaitIdle());
        ASSERT_TRUE(terminal.TypeEach(Concat(c.Moves, {Enter})));
        EXPECT_GE(RowOf(terminal.Emulator(), std::string("Hex: ") + c.Focus), 0);
        // The first Escape closes the bit editor without a change, the second leaves the list.
        TypeAndLeave(&terminal, {Esc, Esc});
        EXPECT_EQ(terminal.Result().Value("writes"), "0");
    }
}

TEST(RegisterList, DumpWritesTheHeaderAndOneLinePerItem)
{
    struct CASE {
        const char* Table;
        const char* Dump;
    };
    const CASE cases[] = {
        {"bits", "MAC Registers\nOffset   Value     Description\n0x40000  12345678  Whole\n0x40004  0  Bit 28\n"
                 "0x40008  0  Nibble 8\n"},
        // Short offsets: the list's own, bit 31 cleared.
        {"short", "MAC Registers\nOffset   Value     Description\n0x0010  00000000  Short 10\n"
                  "0x0014  00000000  Short 14\n"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Table);
        // Both tables get this preset, but the short one has no entry at 0x40000, so its values
        // stay 0.
        ZutTerminal terminal(List({c.Table, "mac=40000:12345678"}));
        ASSERT_TRUE(terminal.WaitIdle());
        ASSERT_TRUE(terminal.Type(F3));
        EXPECT_GE(RowOf(terminal.Emulator(), "Please enter filename to dump contents:"), 0);
        // An Old of 0 sends no Backspace, as the name prompt starts empty.
        TypeAndLeave(&terminal, Concat(Replace("list.txt", 0), {Enter, Enter, Esc}));
        // The whole file is compared, so the digits of each width and the final line break are
        // fixed too.
        EXPECT_EQ(terminal.ReadFile("list.txt"), c.Dump);
    }
}

TEST(RegisterList, AnEmptyFileNameWritesNothing)
{
    ZutTerminal terminal(List({"bits"}));
    ASSERT_TRUE(terminal.WaitIdle());
    TypeAndLeave(&terminal, {F3, Enter, Enter, Esc});
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    // Searches the program's output instead of the screen, where a message drawn and then
    // overwritten would no longer be found.
    EXPECT_EQ(terminal.Output().find("Dumping Contents..."), std::string::npos);
}

// An edited EEPROM word leaves the NVM's checksum good on every family: the manageability
// CRCs where the family keeps them, then the checksum; a family without CRCs ("not
// implemented") goes on to the checksum all the same.
TEST(RegisterList, AnEepromEditLeavesTheChecksumGoodOnEveryFamily)
{
    struct CASE {
        const char* Name;
        const char* Preset;
        const char* Adapter;
        // The update calls in the order made. The checksum comes last, since a covered word
        // changed after it would make it stale.
        const char* Calls;
    };
    const CASE cases[] = {
        {"module 0, EEPROM", "mixed", "14:00.0", "crcs checksum"},
        {"module 0, Shadow RAM", "mixed", "1b:00.0", "crcs checksum"},
        {"module 0, chipset flash", "mixed", "19:00.0", "crcs checksum"},
        {"module 3", "mixed", "1e:00.0", "crcs checksum"},
        {"module 3, pavil", "mixed", "12:00.0", "crcs checksum"},
        {"module 3, pavil bypass board", "mixed", "28:00.0", "crcs checksum"},
        {"module 3, Pemra", "mixed", "13:00.0", "crcs checksum"},
        {"module 3, pavek", "mixed", "20:00.0", "crcs checksum"},
        {"module 3, newest model", "mixed", "18:00.0", "checksum"},
        {"module 5", "demo", Port, "checksum"},
        {"module 7", "demo", "3b:00.0", "checksum"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        ZutRunOptions options = List({"eeprom"});
        options.Preset = c.Preset;
        options.Adapter = c.Adapter;
        ZutTerminal terminal(options);
        ASSERT_TRUE(terminal.WaitIdle());
        // "0x%05x" in its column, a blank, then the word.
        EXPECT_EQ(terminal.Emulator().Text(4, 2, 16), "Word 0  0x00010 ");
        ASSERT_TRUE(terminal.TypeEach(Concat(Concat({Enter}, Replace("1234", 4)), {Enter})));
        // A family without these CRCs must not have its "not implemented" status shown as a
        // failure.
        EXPECT_EQ(RowOf(terminal.Emulator(), "KelUpdateManageabilityCrcs returned"), -1);
        EXPECT_EQ(terminal.Emulator().Text(4, 2, 20), "Word 0  0x00010 1234");
        TypeAndLeave(&terminal, {Esc});
        // Only the edited word counts as a write; the updates that follow it appear under "calls".
        EXPECT_EQ(Writes(terminal.Result()), std::vector<std::string>{"eeprom:00000000:00000010=00001234"});
        EXPECT_EQ(terminal.Result().Value("readback.eeprom:00000000:00000010"), "00001234");
        EXPECT_EQ(terminal.Result().Value("calls"), c.Calls);
        EXPECT_EQ(terminal.Result().Value("checksum"), "00000000");
        if (std::string(c.Adapter) == Port) {
            // The simulated adapter's own verdict.
            EXPECT_NE(ZutShowHost(terminal.HostPath()).find("checksum good"), std::string::npos);
        }
    }
}

TEST(RegisterList, ExtendedRegistersOfAModuleWithoutThemReadZeroAndRefuseEdits)
{
    ZutTerminal terminal(List({"extended"}));
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_EQ(terminal.Emulator().Text(2, 2, 28), "Extended 0 0x00100  00000000");
    EXPECT_EQ(terminal.Emulator().Text(3, 2, 28), "Extended 1 0x00104  00000000");
    // A register that cannot be read is not written: the edit ends in the message.
    ASSERT_TRUE(terminal.TypeEach(Concat(Concat({Enter}, Replace("00000001", 8)), {Enter})));
    EXPECT_GE(RowOf(terminal.Emulator(), "Issue reading register 00000100"), 0);
    // Enter closes the message. The edit is still pending, so Escape tries it again and meets the
    // same refusal.
    ASSERT_TRUE(terminal.TypeEach({Enter, Esc}));
    EXPECT_GE(RowOf(terminal.Emulator(), "Issue reading register 00000100"), 0);
    // Closing the second message ends the list.
    TypeAndLeave(&terminal, {Enter});
    EXPECT_EQ(terminal.Result().Value("writes"), "0");
}

TEST(RegisterList, TheExtraKeyRunsOncePerPressAndItsExitFlagEndsTheScreen)
{
    ZutTerminal terminal(List({"extra"}));
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_GE(RowOf(terminal.Emulator(), "[F3] Dump to File  [F5] Refresh Screen  [F4] Count [ESC] Exit"), 0);
    // The handler sets the exit flag on its second call.
    TypeAndLeave(&terminal, {F4, F4});
    // No Escape was typed, so it was the flag that ended the list after the second press.
    EXPECT_EQ(terminal.Result().Value("presses"), "2");
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    // Reports the extra key as the last action; a list left by Escape reports 000000FE.
    EXPECT_EQ(terminal.Result().Value("last-action"), "0000F400");
}

// A view-only list reads the keys itself: F3 dumps, the extra key runs its handler, Escape
// leaves; nothing is written.
TEST(RegisterList, AViewOnlyListReadsItsOwnKeys)
{
    {
        ZutTerminal terminal(List({"bits", "view", "mac=40000:12345678"}));
        ASSERT_TRUE(terminal.WaitIdle());
        EXPECT_EQ(terminal.Emulator().Text(2, 2, 26), "Whole    0x40000  12345678");
        // In an editable list Enter opens the bit editor and Down moves the focus. Here they must
        // do nothing, or the F3 that follows would not reach the dump.
        ASSERT_TRUE(terminal.TypeEach({"x", Enter, Down}));  // read over
        TypeAndLeave(&terminal, Concat(Concat({F3}, Replace("view.txt", 0)), {Enter, Enter, Esc}));
        EXPECT_EQ(terminal.ReadFile("view.txt").substr(0, 14), "MAC Registers\n");
        EXPECT_EQ(terminal.Result().Value("last-action"), "000000FE");
        EXPECT_EQ(terminal.Result().Value("writes"), "0");
    }
    ZutTerminal terminal(List({"extra", "view"}));
    ASSERT_TRUE(terminal.WaitIdle());
    // The exit flag ends a view-only list as well, again without an Escape.
    TypeAndLeave(&terminal, {F4, F4});
    EXPECT_EQ(terminal.Result().Value("presses"), "2");
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
}

TEST(RegisterList, AListThatDrawsNothingEndsAtOnce)
{
    struct CASE {
        const char* Table;
        const char* Status;
    };
    const CASE cases[] = {{"empty", "C86C0009"}, {"nospace", "00000001"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Table);
        ZutTerminal terminal(List({c.Table}));
        // Waits for the exit, not for an idle screen, because no key is typed and the program has
        // to end alone. Its exit code is 0 even so; the list's own status is in the result.
        ASSERT_EQ(terminal.WaitExit(), 0);
        EXPECT_EQ(terminal.Result().Value("status"), c.Status);
    }
}

}  // namespace
}  // namespace zut_register_list_test
