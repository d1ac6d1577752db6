// The simulated pieces of the embedded module-3 boards on their own: the external
// 10GBASE-T PHY's alarms, masks and status registers, and the PenkoEM_a firmware's PHY
// token and PHY activities.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "sim/phy/ext_t_phy.h"
#include "sim/tolva/tolva_fw_phy.h"
#include "sim/tolva/tolva_hardware_fw_phy.h"

namespace sim_tolva_penkoem_test {
namespace {

using namespace sim;

// Backs either store interface with a plain map, so a test can preload a word, run the simulation
// and then look at what it left behind. Base supplies the interface and Value its word width: 16
// bits for the PHY's registers, 32 for the firmware's state.
template <typename Value, typename Base>
class MapStore final : public Base {
public:
    Value Get(uint32_t Key) const override
    {
        // A key never written reads as zero, so an emptied map is a blank device. Looking it up
        // with find also keeps a read from adding an entry.
        const auto found = Words.find(Key);
        return found == Words.end() ? 0 : found->second;
    }
    void Set(uint32_t Key, Value Word) override { Words[Key] = Word; }
    std::map<uint32_t, Value> Words;
};

class ExtTPhyTest : public ::testing::Test {
protected:
    uint16_t Read(uint8_t Mmd, uint16_t Register)
    {
        // The start value matches no expected one, so a read that reports success without filling
        // in the value still fails the caller's comparison.
        uint16_t value = 0xDEAD;
        EXPECT_TRUE(SimExtTPhyRead(Store, In, Mmd, Register, &value)) << Register;
        return value;
    }
    MapStore<uint16_t, SimMdioStore> Store;
    // Handed over afresh on each read, so a test moves the PHY to another state just by changing a
    // field between reads.
    SimExtTPhyInputs In;
};

// The alarm chain as a driver walks it, for each state of the PHY.
TEST_F(ExtTPhyTest, AlarmsFollowTheState)
{
    struct Case {
        const char* Name;
        bool Up;
        bool Hot;
        uint16_t Fault;
        // Expected values, in the order the loop reads the registers.
        uint16_t Vendor30, VendorFlags, Alarm1, Message, Alarm2Flag, Lsc;
    };
    const Case cases[] = {
        {"quiet", false, false, 0, 0, 0, 0, 0, 0, 0},
        {"link came up", true, false, 0, 0x1, 0x1000, 0, 0, 0x200, 0x1},
        {"over temperature", false, true, 0, 0x1, 0x4, 0x4000, 0, 0, 0},
        {"high-temperature fault", false, false, 0x8007, 0x1, 0x4, 0x10, 0x8007, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row starts from an empty store, so no alarm or acknowledgement carries over from
        // the row before.
        Store.Words.clear();
        In = {c.Up, 10000, c.Hot, c.Fault, true};
        EXPECT_EQ(Read(SimMdioVendor, SimExtTStdIntFlag), c.Vendor30);
        EXPECT_EQ(Read(SimMdioVendor, SimExtTVendorIntFlag), c.VendorFlags);
        EXPECT_EQ(Read(SimMdioVendor, SimExtTGlobalAlarm1), c.Alarm1);
        EXPECT_EQ(Read(SimMdioVendor, SimExtTFaultMessage), c.Message);
        // This flag has to be read before the alarm register below, because reading that one
        // clears both.
        EXPECT_EQ(Read(SimMdioAutoneg, SimExtTStdIntFlag), c.Alarm2Flag);
        EXPECT_EQ(Read(SimMdioAutoneg, SimExtTTxAlarm2), c.Lsc);
        // The change is acknowledged by its read.
        EXPECT_EQ(Read(SimMdioAutoneg, SimExtTTxAlarm2), 0);
        EXPECT_EQ(Read(SimMdioAutoneg, SimExtTStdIntFlag), 0);
    }
    // The link going down again is a change of its own.
    In = {true, 10000, false, 0, true};
    // The store still holds the last row's state, where the link was down, so raising it now
    // counts as a change. This read acknowledges it, which leaves the next one to report only the
    // drop.
    EXPECT_EQ(Read(SimMdioAutoneg, SimExtTTxAlarm2), 0x1);
    In.LinkUp = false;
    EXPECT_EQ(Read(SimMdioAutoneg, SimExtTTxAlarm2), 0x1);
    EXPECT_EQ(Read(SimMdioAutoneg, SimExtTTxAlarm2), 0);
}

// Link, speed and partner as the low-power link-up reads them; low power takes the link.
TEST_F(ExtTPhyTest, StatusRegisters)
{
    struct Case {
        bool Up;
        uint32_t Mbps;
        bool Partner1G;
        bool LowPower;
        uint16_t Status, Vendor, Partner;
    };
    // Bit 0 of Vendor is set in each row that has a link, and bits 1 and 2 follow the speed: 0x7
    // at 10000, 0x5 at 1000, 0x3 at 100. Partner shows 0x8000 only while the link is up. The last
    // row repeats the first with low power on, and everything drops to zero.
    const Case cases[] = {
        {true, 10000, true, false, 0x4, 0x7, 0x8000},  {true, 1000, false, false, 0x4, 0x5, 0},
        {true, 100, true, false, 0x4, 0x3, 0x8000},    {false, 10000, true, false, 0, 0, 0},
        {true, 10000, true, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mbps);
        Store.Words.clear();
        In = {c.Up, c.Mbps, false, 0, c.Partner1G};
        if (c.LowPower) {
            // Store keys carry the MMD in the upper 16 bits and the register in the lower 16.
            Store.Set(uint32_t{SimMdioVendor} << 16 | SimExtTVendorControl, SimExtTLowPower);
        }
        EXPECT_EQ(Read(SimMdioAutoneg, SimExtTAutonegStatus), c.Status);
        EXPECT_EQ(Read(SimMdioAutoneg, SimExtTVendorStatus), c.Vendor);
        EXPECT_EQ(Read(SimMdioAutoneg, SimExtTPartnerStatus), c.Partner);
    }
    uint16_t value = 0;
    // A register the PHY does not model makes the read return false; the Read helper expects true,
    // so the call is made directly.
    EXPECT_FALSE(SimExtTPhyRead(Store, In, SimMdioPma, 2, &value));
}

// A reset (PHY XS or PMA register 0 bit 15) clears the four alarm masks; other writes do not.
TEST_F(ExtTPhyTest, ResetClearsMasks)
{
    const std::array<uint32_t, 4> masks = {uint32_t{SimMdioAutoneg} << 16 | SimExtTTxAlarm2Mask,
                                           uint32_t{SimMdioVendor} << 16 | SimExtTGlobalIntMask,
                                           uint32_t{SimMdioVendor} << 16 | SimExtTVendorIntMask,
                                           uint32_t{SimMdioVendor} << 16 | SimExtTStdIntMask};
    for (uint8_t mmd : {SimMdioPhyXs, SimMdioPma}) {
        for (uint32_t key : masks) {
            // Filled again for each MMD, since the reset in the previous pass has zeroed them.
            Store.Set(key, 0x1234);
        }
        // 0x2040 has bit 15 clear, so this write to the same register must leave the masks alone.
        SimExtTPhyWritten(Store, mmd, 0, 0x2040);
        EXPECT_EQ(Store.Get(masks[0]), 0x1234);
        SimExtTPhyWritten(Store, mmd, 0, SimMdioResetBit);
        for (uint32_t key : masks) {
            EXPECT_EQ(Store.Get(key), 0) << key;
        }
    }
}

using Ram = std::array<uint8_t, TOLVA_HI_RAM_BYTES>;

// Builds a token command in an otherwise zeroed RAM. The default checksum is the placeholder the
// firmware accepts in place of a real sum.
Ram TokenCommand(uint8_t Request, uint8_t Checksum = TOLVA_FW_CHECKSUM_PLACEHOLDER)
{
    Ram ram{};
    ram[0] = TOLVA_FW_TOKEN;
    ram[1] = TOLVA_FW_TOKEN_LENGTH;
    ram[3] = Checksum;
    ram[5] = Request;
    return ram;
}

// The activity code is stored low byte first, but the data word high byte first: 0x005B0024
// becomes 00 5B 00 24. Only the first data word is filled; the rest stay zero.
Ram ActivityCommand(uint16_t Activity, uint32_t Word0 = 0)
{
    Ram ram{};
    ram[0] = TOLVA_FW_PHY_ACTIVITY;
    ram[1] = TOLVA_FW_PHY_ACTIVITY_LENGTH;
    ram[3] = TOLVA_FW_CHECKSUM_PLACEHOLDER;
    ram[6] = static_cast<uint8_t>(Activity);
    ram[7] = static_cast<uint8_t>(Activity >> 8);
    for (uint32_t i = 0; i < 4; i++) {
        ram[TOLVA_FW_PHY_ACTIVITY_DATA + i] = static_cast<uint8_t>(Word0 >> (24 - 8 * i));
    }
    return ram;
}

// Reply words are high byte first, like the command's data. Widening each byte before the shift
// keeps a top byte of 0x80 or more out of the sign bit of an int.
uint32_t ReplyWord(const Ram& R, uint32_t Word)
{
    const uint8_t* at = &R[TOLVA_FW_PHY_ACTIVITY_REPLY + 4 * Word];
    return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

class FwPhyTest : public ::testing::Test {
protected:
    // The firmware answers in the same RAM, so the command is overwritten and byte 2 then holds
    // the status.
    uint8_t Send(Ram& R)
    {
        EXPECT_TRUE(SimFwPhyCommand(Store, In, R));
        return R[2];
    }
    MapStore<uint32_t, SimFwPhyStore> Store;
    SimFwPhyInputs In;
};

// The token goes to one holder at a time and back only from it; a busy owner refuses it.
TEST_F(FwPhyTest, TokenSequence)
{
    struct Step {
        uint8_t Request;
        bool OtherOwner;
        uint8_t Status;
        uint32_t Held;
    };
    // The steps share one store, so their order matters: the second request is refused only
    // because the first still holds the token, and the last release works for the same reason.
    const Step steps[] = {
        {TOLVA_FW_TOKEN_RELEASE, false, TOLVA_FW_STATUS_REFUSED, 0},
        {TOLVA_FW_TOKEN_REQUEST, true, TOLVA_FW_STATUS_TOKEN_BUSY, 0},
        {TOLVA_FW_TOKEN_REQUEST, false, TOLVA_FW_STATUS_DONE, 1},
        {TOLVA_FW_TOKEN_REQUEST, false, TOLVA_FW_STATUS_TOKEN_BUSY, 1},
        {TOLVA_FW_TOKEN_RELEASE, false, TOLVA_FW_STATUS_DONE, 0},
    };
    for (const Step& step : steps) {
        Ram ram = TokenCommand(step.Request);
        In.TokenBusy = step.OtherOwner;
        EXPECT_EQ(Send(ram), step.Status);
        EXPECT_EQ(Store.Get(SimFwPhyTokenHeld), step.Held);
        uint8_t sum = 0;
        // The reply must carry a valid checksum: its header plus the length in byte 1 add up to
        // zero modulo 256.
        for (uint32_t i = 0; i < TOLVA_HI_HEADER + ram[1]; i++) {
            sum = static_cast<uint8_t>(sum + ram[i]);
        }
        EXPECT_EQ(sum, 0);
    }
}

// A real checksum is checked as well; a short command and another code are told apart.
TEST_F(FwPhyTest, HeaderChecks)
{
    // The checksum is the negated sum of the code and length bytes, modulo 256. The request byte
    // is not counted, which fits only a request value of zero.
    Ram good = TokenCommand(TOLVA_FW_TOKEN_REQUEST, static_cast<uint8_t>(0u - (TOLVA_FW_TOKEN + TOLVA_FW_TOKEN_LENGTH)));
    EXPECT_EQ(Send(good), TOLVA_FW_STATUS_DONE);
    // The command above took the token, so this release would be accepted if its checksum were
    // right.
    Ram bad = TokenCommand(TOLVA_FW_TOKEN_RELEASE, 0x12);
    EXPECT_EQ(Send(bad), TOLVA_HI_STATUS_BAD_CHECKSUM);
    Ram shortActivity = ActivityCommand(TOLVA_FW_ACT_GET_PHY_INFO);
    // The placeholder checksum stays in place, so the length alone is what gets the command
    // rejected.
    shortActivity[1] = 4;
    EXPECT_EQ(Send(shortActivity), TOLVA_HI_STATUS_BAD_LENGTH);
    Ram other{};
    // A command code that is not the PHY's returns false instead of a status, so Send, which
    // expects true, cannot be used.
    other[0] = 0xDD;
    EXPECT_FALSE(SimFwPhyCommand(Store, In, other));
}

// Each activity's answer, and what the link set-up, forced link down and reset keep.
TEST_F(FwPhyTest, Activities)
{
    Ram info = ActivityCommand(TOLVA_FW_ACT_GET_PHY_INFO);
    ASSERT_EQ(Send(info), TOLVA_FW_STATUS_DONE);
    EXPECT_EQ(ReplyWord(info, 0), 0x01410007u);
    EXPECT_EQ(ReplyWord(info, 1), 0x0000DD21u);

    // Stays true to the end of the test, so a link reported down below comes from an activity or
    // the heat, not from this input.
    In.LinkUp = true;
    Ram setup = ActivityCommand(TOLVA_FW_ACT_SETUP_LINK, 0x005B0024);
    ASSERT_EQ(Send(setup), TOLVA_FW_STATUS_DONE);
    EXPECT_EQ(ReplyWord(setup, 0), 0u);
    EXPECT_EQ(Store.Get(SimFwPhyLinkSetup), 0x005B0024u);

    struct Case {
        const char* Name;
        uint16_t Activity;
        uint32_t Word0;
        bool Hot;
        uint32_t LinkInfo;
    };
    // Rows build on each other and on the set-up above; activity 0 sends nothing first. Heat adds
    // 0x02000000 to the link word. Forcing the link down clears 0x31000000 but keeps the
    // 0x00300000 left by the set-up. The new set-up brings the link back with 0x00100000, and the
    // reset drops that too.
    const Case cases[] = {
        {"full pause, link up", 0, 0, false, 0x31300000},
        {"hot", 0, 0, true, 0x33300000},
        {"forced down", TOLVA_FW_ACT_FORCE_LINK_DOWN, 1, false, 0x00300000},
        {"set up again", TOLVA_FW_ACT_SETUP_LINK, 0x00410024, false, 0x31100000},
        {"reset", TOLVA_FW_ACT_PHY_SW_RESET, 0, false, 0x31000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        In.OverTemperature = c.Hot;
        if (c.Activity != 0) {
            Ram ram = ActivityCommand(c.Activity, c.Word0);
            ASSERT_EQ(Send(ram), TOLVA_FW_STATUS_DONE);
        }
        Ram link = ActivityCommand(TOLVA_FW_ACT_GET_LINK_INFO);
        ASSERT_EQ(Send(link), TOLVA_FW_STATUS_DONE);
        EXPECT_EQ(ReplyWord(link, 0), c.LinkInfo);
    }
    // Only the reset row may count here; the set-ups and the forced link down must not.
    EXPECT_EQ(Store.Get(SimFwPhyResets), 1u);

    In.OverTemperature = true;
    Ram hot = ActivityCommand(TOLVA_FW_ACT_SETUP_LINK, 0x00480004);
    ASSERT_EQ(Send(hot), TOLVA_FW_STATUS_DONE);
    // The command itself still succeeds when hot; the failure is told in the first reply word,
    // which was zero for the earlier set-up.
    EXPECT_EQ(ReplyWord(hot, 0), TOLVA_FW_LINK_PHY_DOWN);
    // An unknown activity is refused through the status, unlike an unknown command code, which is
    // not handled at all.
    Ram unknown = ActivityCommand(6);
    EXPECT_EQ(Send(unknown), TOLVA_FW_STATUS_REFUSED);
}

}  // namespace
}  // namespace sim_tolva_penkoem_test
