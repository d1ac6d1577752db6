// The sideband, mPHY, analog and I2C register editors, the mPHY mode menu and the GbE mPHY
// status list on simulated module-0, module-3, module-5 and module-7 ports.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tty/zut_screen_keys.h"
#include "tty/zut_terminal.h"

namespace zut_register_editor_test {
namespace {

using namespace ZutKeys;

// Opens the single-register editors and the mPHY screens on ports that have them or lack them,
// enters addresses, offsets and values, and compares the fields shown with the writes, calls and
// readbacks reported at the end. Entering an address or offset makes an editor read there, while
// entering a value makes it write, so tests that only move about demand a write count of 0. The
// mPHY tests need both kinds of port: one whose mPHY refuses reads, and one whose host description
// is altered so that it answers.
ZutRunOptions Editor(const std::string& Preset, const std::string& Adapter, const std::string& Scenario)
{
    ZutRunOptions options;
    options.Scenario = Scenario;
    options.Preset = Preset;
    options.HostSettings = {"clock=virtual"};
    options.Os = "native";
    options.Adapter = Adapter;
    return options;
}

TEST(SidebandEditor, StartsAtPortZeroAndKeepsALongPortWhole)
{
    ZutTerminal terminal(Editor("demo", "3b:00.0", "edit-sideband"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(0).find("[CYVRA SB Register]"), std::string::npos);
    // This label fills its 15 columns completely, so no blank separates it from the value, which
    // starts at column 18 as in the other rows.
    EXPECT_EQ(screen.Text(2, 3, 23), "  CYVRA Address00000000");
    EXPECT_EQ(screen.Text(4, 3, 23), "        Offset 00000000");
    ASSERT_TRUE(terminal.TypeEach(Edit("00012345")));
    // 0x12345 needs more than 16 bits; a port cut to 16 would show 00002345.
    EXPECT_EQ(screen.Text(2, 18, 8), "00012345");
    // The port holds no register: the value read is cleared first, so it shows 0.
    EXPECT_EQ(screen.Text(6, 18, 8), "00000000");
    TypeAndLeave(&terminal, {Esc});
    // The port is checked in the reported state too, so that the display and the value kept cannot
    // differ unnoticed.
    EXPECT_EQ(terminal.Result().Value("sideband-port"), "00012345");
    EXPECT_EQ(terminal.Result().Value("writes"), "0");
}

TEST(AnalogEditor, WritesThePagedRegisterShownAndKeepsItsPage)
{
    ZutTerminal terminal(Editor("mixed", "12:00.0", "edit-analog"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(0).find("[Analog Register]"), std::string::npos);
    EXPECT_EQ(screen.Text(2, 3, 17), "          Page 00");
    // The page is the field in focus at the start, and one step down from it is the offset.
    ASSERT_TRUE(terminal.TypeEach(Concat(Edit("02"), Edit("10", {Down}))));
    EXPECT_EQ(screen.Text(2, 18, 2), "02");
    EXPECT_EQ(screen.Text(4, 18, 2), "10");
    // Entering the offset has put the focus back on the page, so the value is two steps down.
    ASSERT_TRUE(terminal.TypeEach(Edit("5A", {Down, Down})));
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("writes"), "1");
    // Register space, page, offset and value of the write. The readback below uses the same page
    // and offset, which shows that the value landed there.
    EXPECT_EQ(terminal.Result().Value("write.0"), "paged:00000002:00000010=0000005A");
    EXPECT_EQ(terminal.Result().Value("readback.paged:00000002:00000010"), "0000005A");
    EXPECT_EQ(terminal.Result().Value("page"), "00000002");
}

// The module-0 port's mPHY answers no read: the edited value is refused before any write,
// and leaving tries again.
TEST(MphyEditor, AValueThatCannotBeReadIsNeverWritten)
{
    ZutTerminal terminal(Editor("mixed", "19:00.0", "edit-mphy"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(2).find("[mPHY Register]"), std::string::npos);
    EXPECT_EQ(screen.Text(4, 3, 19), "        Offset 0000");
    EXPECT_EQ(screen.Text(6, 3, 23), "Register Value 00000000");
    // The first edit sets the offset, and Down leads from there to the value, whose entry brings
    // up the message.
    ASSERT_TRUE(terminal.TypeEach(Concat(Edit("0010"), Edit("12345678", {Down}))));
    EXPECT_GE(RowOf(screen, "Issue reading register 00000010"), 0);
    // Enter closes the message. The edited value is still pending, so Escape attempts it once more
    // and the same message returns.
    ASSERT_TRUE(terminal.TypeEach({Enter, Esc}));
    EXPECT_GE(RowOf(screen, "Issue reading register 00000010"), 0);
    // The second message needs an Enter of its own, and after it the editor ends without another
    // Escape.
    TypeAndLeave(&terminal, {Enter});
    EXPECT_EQ(terminal.Result().Value("writes"), "0");
}

// The mixed host's kavro port at 1a:00.0 made a kavsi board (a test-only ID of the
// simulated family), whose MAC carries the mPHY.
ZutRunOptions KavsiPort(const std::string& Scenario)
{
    ZutRunOptions options = Editor("mixed", "1a:00.0", Scenario);
    // The callback gets the directory of the simulated host and rewrites the host description in
    // it.
    options.PrepareHost = [](const std::string& Host) {
        nlohmann::json host;
        // The unnamed stream is destroyed at the end of this statement, so the file is closed
        // again before the same path is opened for writing, which empties it.
        std::ifstream(Host + "/host.json") >> host;
        // Taken by reference, because a changed copy would leave the parsed document, and so the
        // file, as it was.
        for (auto& function : host["functions"]) {
            if (function["location"] == "0000:1a:00.0") {
                function["device"] = "0x1f41";
            }
        }
        std::ofstream(Host + "/host.json") << host.dump(2);
    };
    return options;
}

// Where the mPHY answers, the editor reads the register at the offset entered, writes the
// value edited and reads it back when it comes to that offset again.
TEST(MphyEditor, ReadsWritesAndReadsBackThroughTheMphyWindow)
{
    ZutTerminal terminal(KavsiPort("edit-mphy"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    ASSERT_TRUE(terminal.TypeEach(Concat(Edit("0015"), Edit("12345678", {Down}))));
    EXPECT_EQ(RowOf(screen, "Issue"), -1);
    EXPECT_EQ(screen.Text(6, 18, 8), "12345678");
    // Entering the value has left the focus on it, so one Up leads back to the offset.
    ASSERT_TRUE(terminal.TypeEach(Edit("0016", {Up})));
    EXPECT_EQ(screen.Text(4, 18, 4), "0016");
    // Nothing was written at 0x16. The 0 shows that the editor has read the new offset and does
    // not keep showing the old value.
    EXPECT_EQ(screen.Text(6, 18, 8), "00000000");
    ASSERT_TRUE(terminal.TypeEach(Edit("0015")));
    // The field showed 0 in between, so this value comes from the mPHY.
    EXPECT_EQ(screen.Text(6, 18, 8), "12345678");
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("writes"), "1");
    EXPECT_EQ(terminal.Result().Value("write.0"), "mphy:00000000:00000015=12345678");
    EXPECT_EQ(terminal.Result().Value("readback.mphy:00000000:00000015"), "12345678");
    EXPECT_EQ(terminal.Counters()["gemra.mphy.write"], 1u);
}

// Each mode of the menu is configured on the mPHY: GbE mode applies the NVM's mPHY
// section (none here), Qyrel mode writes two registers, its loopback one more.
TEST(MphyModeMenu, EveryModeIsConfiguredWhereTheMphyAnswers)
{
    ZutTerminal terminal(KavsiPort("mphy-menu"));
    ASSERT_TRUE(terminal.WaitIdle());
    // The three modes run in one session, so the menu has to come back after each message and
    // accept the next key.
    for (const char* key : {"g", "s", "l"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(terminal.Type(key));
        EXPECT_GE(RowOf(terminal.Emulator(), "Mode configured successfully"), 0);
        ASSERT_TRUE(terminal.Type(Enter));
        EXPECT_GE(RowOf(terminal.Emulator(), "[mPHY Configuration Menu]"), 0);
    }
    TypeAndLeave(&terminal, {Esc});
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    // GbE mode writes none, Qyrel mode 2, and the loopback 2 + 1 = 3: together 5.
    EXPECT_EQ(terminal.Counters()["gemra.mphy.write"], 5u);
}

TEST(I2CEditor, ShowsTheDetectedAddressAndReadsThroughTheOneEntered)
{
    ZutTerminal terminal(Editor("qorv_phy", "6c:00.0", "edit-i2c"));  // the EEPROM-mailbox PHY
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_NE(screen.Text(0).find("[I2C Combined Register]"), std::string::npos);
    EXPECT_EQ(screen.Text(6, 3, 17), "   I2C Address BE");
    // One Up from the field the editor opens on reaches the address.
    ASSERT_TRUE(terminal.TypeEach(Edit("A2", {Up})));
    EXPECT_EQ(screen.Text(6, 18, 2), "A2");
    TypeAndLeave(&terminal, {Esc});
    // Calls are listed in the order made: one read through the detected address when the editor
    // opens, one through the address entered.
    EXPECT_EQ(terminal.Result().Value("calls"), "i2c-read:000000BE i2c-read:000000A2");
    EXPECT_EQ(terminal.Result().Value("i2c-address"), "000000A2");
    EXPECT_EQ(terminal.Result().Value("writes"), "0");
}

TEST(MphyModeMenu, AMissingModeOperationFailsAndTheMenuReturns)
{
    ZutTerminal terminal(Editor("demo", "5e:00.0", "mphy-menu"));
    ASSERT_TRUE(terminal.WaitIdle());
    EXPECT_GE(RowOf(terminal.Emulator(), "[mPHY Configuration Menu]"), 0);
    ASSERT_TRUE(terminal.Type("l"));
    EXPECT_GE(RowOf(terminal.Emulator(), "Mode configuration failed!"), 0);
    ASSERT_TRUE(terminal.Type(Enter));
    EXPECT_GE(RowOf(terminal.Emulator(), "[mPHY Configuration Menu]"), 0);
    // The title could stay visible beside a message, so the message must be gone as well.
    EXPECT_EQ(RowOf(terminal.Emulator(), "Mode configuration failed!"), -1);
    TypeAndLeave(&terminal, {Esc});
    // A failed mode is told on the screen only; the menu itself still ends with success.
    EXPECT_EQ(terminal.Result().Value("status"), "00000000");
    EXPECT_EQ(terminal.Result().Value("writes"), "0");
}

TEST(GbeMphyStatus, FieldsShowTheirBitsAndSetPllEnableWritesBit28Only)
{
    ZutTerminal terminal(Editor("demo", "5e:00.0", "gbe-status"));
    ASSERT_TRUE(terminal.WaitIdle());
    const ZutEmulator& screen = terminal.Emulator();
    EXPECT_EQ(screen.Text(2, 2, 45), "GBE_MPHY_ADDR_CTRL.set_pll_enable 0x00024  0 ");
    // The digits shown follow the width of the field: one for a single bit, four for this address,
    // eight for a whole register. Two rows may name the same register, here 0x00024, and show
    // different bits of it.
    EXPECT_EQ(screen.Text(6, 2, 48), "GBE_MPHY_ADDR_CTLR.addr           0x00024  0000 ");
    EXPECT_EQ(screen.Text(7, 2, 52), "GBE_MPHY_DATA                     0x00E10  00000000 ");
    TypeAndLeave(&terminal, Concat(Edit("1"), {Esc}));
    EXPECT_EQ(terminal.Result().Value("writes"), "1");
    // A 1 in the field at bit 28 is 1 << 28 = 0x10000000; the other bits stay 0, the address field
    // among them.
    EXPECT_EQ(terminal.Result().Value("write.0"), "mac:00000000:00000024=10000000");
    EXPECT_EQ(terminal.Result().Value("readback.mac:00000000:00000024"), "10000000");
    EXPECT_EQ(terminal.Counters()["qorv.registers.write"], 1u);
}

}  // namespace
}  // namespace zut_register_editor_test
