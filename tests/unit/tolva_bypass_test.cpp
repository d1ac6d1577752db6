// The bypass board of the mixed host (a pavil, bus 0x28): its controller behind the pins
// of PCI function 0, reached through the six bypass slots as their callers reach them (the
// slots have no dispatcher): each event's mode, the watchdog, and the log clear; and the
// word exchange's own answers.
#include <gtest/gtest.h>

#include <array>

#include "adapters/module3/tolva_bypass.h"
#include "sim/tolva/tolva_bypass.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolva_bypass_test {
namespace {

using namespace tolvatest;

constexpr uint8_t BypassBus = 0x28;
constexpr uint8_t PenkoBus = 0x1E;

using SetMode = KEL_STATUS (*)(KEL_ADAPTER_HANDLE, uint32_t, uint32_t);
using SetCode = KEL_STATUS (*)(KEL_ADAPTER_HANDLE, uint32_t);
using EnableWatchdog = KEL_STATUS (*)(KEL_ADAPTER_HANDLE, bool);
using GetMode = KEL_STATUS (*)(KEL_ADAPTER_HANDLE, uint32_t, uint32_t*);
using GetWatchdog = KEL_STATUS (*)(KEL_ADAPTER_HANDLE, bool*, uint32_t*);
using ClearLog = KEL_STATUS (*)(KEL_ADAPTER_HANDLE);

class TolvaBypassTest : public TolvaSimTest {
protected:
    void SetUp() override
    {
        TolvaSimTest::SetUp();
        StartHost(DiagnosticOsFlags);
        ASSERT_EQ(Initialize(BypassBus, 0, 0), KEL_SUCCESS);
    }
    template <typename Slot>
    Slot Op(KEL_GENERIC_OPERATION Generic)
    {
        return reinterpret_cast<Slot>(Generic);
    }
    uint32_t ControlWord()
    {
        uint32_t control = 0;
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), Device(BypassBus), [&](sim::SimDeviceVisit& V) {
            control = sim::TolvaBypassControl(V);
        }, &error));
        return control;
    }
    uint8_t EepromByte(uint32_t Address)
    {
        uint8_t value = 0;
        std::string error;
        EXPECT_TRUE(sim::VisitTolvaDevice(Session(), Device(BypassBus), [&](sim::SimDeviceVisit& V) {
            value = sim::TolvaBypassEepromByte(V, Address);
        }, &error));
        return value;
    }
    KEL_ADAPTER_OPERATIONS& Ops() { return Handle->Operations; }
};

// Each event's field takes the mode set and reads it back; code 4 stands for an event's
// empty field, the current mode's empty field reads 0; the other fields stay.
TEST_F(TolvaBypassTest, EachEventTakesItsMode)
{
    struct Case {
        uint32_t Event, Mode, Shift, Field, ReadBack;
    };
    const Case cases[] = {
        {0, 2, 0, 2, 2},  {0, 4, 0, 0, 0},  {1, 3, 4, 3, 3},  {2, 1, 6, 1, 1},
        {2, 4, 6, 0, 4},  {3, 2, 8, 2, 2},  {4, 0, 10, 0, 4}, {5, 3, 12, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << c.Event << " mode " << c.Mode);
        const uint32_t before = ControlWord();
        ASSERT_EQ(Op<SetMode>(Ops().KelBypassOperation346)(Handle, c.Event, c.Mode), KEL_SUCCESS);
        const uint32_t after = ControlWord();
        EXPECT_EQ((after >> c.Shift) & 3, c.Field);
        EXPECT_EQ(after & ~(3u << c.Shift), before & ~(3u << c.Shift));
        uint32_t mode = 9;
        ASSERT_EQ(Op<GetMode>(Ops().KelBypassOperation349)(Handle, c.Event, &mode), KEL_SUCCESS);
        EXPECT_EQ(mode, c.ReadBack);
    }
    const uint64_t exchanges = Counter("tolva.bypass.exchanges");
    EXPECT_EQ(Op<SetMode>(Ops().KelBypassOperation346)(Handle, 6, 1), 1u);
    EXPECT_EQ(Op<SetMode>(Ops().KelBypassOperation346)(Handle, 1, 5), 1u);
    uint32_t mode = 0;
    EXPECT_EQ(Op<GetMode>(Ops().KelBypassOperation349)(Handle, 6, &mode), 1u);
    EXPECT_EQ(Op<GetMode>(Ops().KelBypassOperation349)(Handle, 1, nullptr), 1u);
    EXPECT_EQ(Counter("tolva.bypass.exchanges"), exchanges);
}

// The watchdog's enable and time-out code; a code of 8 is refused before any exchange.
TEST_F(TolvaBypassTest, WatchdogTakesItsEnableAndTimeOut)
{
    for (auto [enable, code] : {std::pair<bool, uint32_t>{true, 5}, {false, 7}, {true, 0}}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(Op<EnableWatchdog>(Ops().KelBypassOperation348)(Handle, enable), KEL_SUCCESS);
        ASSERT_EQ(Op<SetCode>(Ops().KelBypassOperation347)(Handle, code), KEL_SUCCESS);
        EXPECT_EQ((ControlWord() >> 14) & 1, enable ? 1u : 0u);
        EXPECT_EQ((ControlWord() >> 16) & 7, code);
        bool enabled = !enable;
        uint32_t read = 9;
        ASSERT_EQ(Op<GetWatchdog>(Ops().KelBypassOperation350)(Handle, &enabled, &read), KEL_SUCCESS);
        EXPECT_EQ(enabled, enable);
        EXPECT_EQ(read, code);
    }
    const uint64_t exchanges = Counter("tolva.bypass.exchanges");
    EXPECT_EQ(Op<SetCode>(Ops().KelBypassOperation347)(Handle, 8), 1u);
    EXPECT_EQ(Counter("tolva.bypass.exchanges"), exchanges);
}

// The clear marks every live entry from the newest back (five on a new board) as cleared,
// oldest first; a log whose newest entry is not live is left alone.
TEST_F(TolvaBypassTest, ClearLogMarksTheLiveEntries)
{
    const uint64_t writes = Counter("tolva.bypass.eeprom_writes");
    ASSERT_EQ(Op<ClearLog>(Ops().KelBypassOperation351)(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.bypass.eeprom_writes"), writes + 5);
    const uint8_t base = EepromByte(1);
    for (uint32_t entry = 0; entry < 5; entry++) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(EepromByte(base + 5 * entry + 3), 0x0C);  // bit 26 kept, bit 27 the mark
        EXPECT_EQ(EepromByte(base + 5 * entry), entry);     // the rest unchanged
    }
    ASSERT_EQ(Op<ClearLog>(Ops().KelBypassOperation351)(Handle), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.bypass.eeprom_writes"), writes + 5);
}

// Only function 0 of a bypass ID has the slots.
TEST_F(TolvaBypassTest, OnlyFunctionZeroOfABypassBoardHasTheSlots)
{
    EXPECT_NE(Ops().KelBypassOperation346, nullptr);
    ASSERT_EQ(Initialize(BypassBus, 1, 0), KEL_SUCCESS);
    EXPECT_EQ(Ops().KelBypassOperation346, nullptr);
    EXPECT_EQ(Ops().KelBypassOperation351, nullptr);
    ASSERT_EQ(Initialize(PavilBus, 0, 0), KEL_SUCCESS);
    EXPECT_EQ(Ops().KelBypassOperation346, nullptr);
}

// The exchange refuses a generation without the controller's pins; the read-back check
// compares the command's fields.
TEST_F(TolvaBypassTest, ExchangeAndReadBackCheck)
{
    ASSERT_EQ(Initialize(PenkoBus, 0, 0), KEL_SUCCESS);
    uint32_t status = 0xFFFFFFFF;
    EXPECT_EQ(tolva_bypass_rw_generic(Hw(), 0, &status), TOLVA_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(tolva_bypass_rw_generic(Hw(), 0, nullptr), TOLVA_ERR_PARAM);
    struct Case {
        uint32_t Sent, Read;
        bool Valid;
    };
    for (const Case& c : {Case{0x40000123, 0x40000123, true}, Case{0x40000123, 0x80000123, false},
                          Case{0x00000010, 0x00000004, false}, Case{0x00000000, 0x00000004, true},
                          Case{0x00000000, 0x00000000, false}, Case{0xC0000001, 0xC0000002, true}}) {
        EXPECT_EQ(tolva_bypass_valid_rd_generic(c.Sent, c.Read), c.Valid) << std::hex << c.Sent << " " << c.Read;
    }
}

}  // namespace
}  // namespace tolva_bypass_test
