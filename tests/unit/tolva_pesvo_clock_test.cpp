// The newest module-3 model's clock generation unit on the simulated adapter of the mixed
// host: presence in the netlist, the recovered-clock pins, the unit's information and
// abilities, input and output configurations written and read back, reference priorities,
// the DPLL states as the module converts them, the input names, and the refusals (an
// index beyond the unit's, a board without the unit, missing outputs).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "adapters/module3/tolva_aci_cgu.h"
#include "kel/src/kelapi.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/tolva_pesvo_board_fixture.h"

namespace tolva_pesvo_clock_test {
namespace {

using namespace tolvatest;

constexpr KEL_STATUS AciFailed = 0xC86A0A02;
constexpr uint32_t ClockMask = 0x80000;

class PesvoClockTest : public PesvoBoardTest {};

// A board with the unit says so and answers it; without one the netlist has no unit and
// every clock-unit command is the firmware's refusal.
TEST_F(PesvoClockTest, SupportFollowsTheNetlist)
{
    for (bool absent : {false, true}) {
        SCOPED_TRACE(absent);
        Open([&](sim::SimPesvoKnobs& K) { K.CguAbsent = absent; });
        bool supported = absent;
        ASSERT_EQ(KelIsCguConfigSupported(Handle, &supported), KEL_SUCCESS);
        EXPECT_EQ(supported, !absent);
        KEL_CGU_INFO info{};
        EXPECT_EQ(KelGetCguInfo(Handle, &info), absent ? AciFailed : KEL_SUCCESS);
        ExpectToolsFree();
        StopHost();
    }
}

TEST_F(PesvoClockTest, InformationAndAbilities)
{
    Open();
    KEL_CGU_INFO info{};
    ASSERT_EQ(KelGetCguInfo(Handle, &info), KEL_SUCCESS);
    EXPECT_EQ(info.CguId, 0x1B36u);
    EXPECT_EQ(info.FirmwareVersion, 0x01020304u);  // the answer's byte order reversed
    EXPECT_EQ(info.ChipInformation, 0x000A1234u);
    KEL_CGU_ABILITIES abilities{};
    ASSERT_EQ(KelGetCguAbilities(Handle, &abilities), KEL_SUCCESS);
    EXPECT_EQ(abilities.First, 0x000F003F0004060Au);
    EXPECT_EQ(abilities.Second, 0x1817161514131211u);
    EXPECT_EQ(abilities.Third, 0x00989680u);
    EXPECT_EQ(abilities.Fourth, 0x05);
    ExpectToolsFree();
}

TEST_F(PesvoClockTest, RecoveredClockPins)
{
    Open();
    keltest::DebugLines log(ClockMask);
    bool enabled = true;
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(Handle, 1, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled);
    ASSERT_EQ(KelSetPhyRecoveredClockOutput(Handle, 1, true), KEL_SUCCESS);
    EXPECT_TRUE(log.Has("Recovered clock output pin 1 enabled"));
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(Handle, 1, &enabled), KEL_SUCCESS);
    EXPECT_TRUE(enabled);
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(Handle, 0, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled) << "the other pin is untouched";
    ASSERT_EQ(KelSetPhyRecoveredClockOutput(Handle, 1, false), KEL_SUCCESS);
    ASSERT_EQ(KelGetPhyRecoveredClockOutput(Handle, 1, &enabled), KEL_SUCCESS);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(KelSetPhyRecoveredClockOutput(Handle, 2, true), AciFailed);
    EXPECT_EQ(KelGetPhyRecoveredClockOutput(Handle, 2, &enabled), AciFailed);
    ExpectToolsFree();
}

// The frequency and the phase delay go in two commands and come back as set, with both
// flags of byte 28; each input answers its own status.
TEST_F(PesvoClockTest, InputConfigurationRoundTripAndStatus)
{
    Open();
    KEL_CGU_INPUT_CONFIG wanted{};
    wanted.FrequencyAndPhaseDelay = uint64_t{static_cast<uint32_t>(-1250)} << 32 | 10000000u;
    wanted.Esync = 1;
    wanted.Flags2Bit0 = 1;
    const uint64_t sets = Counter("tolva.pesvo.aci.0x0C62");
    ASSERT_EQ(KelSetCguInputConfig(Handle, 6, &wanted), KEL_SUCCESS);
    EXPECT_EQ(Counter("tolva.pesvo.aci.0x0C62"), sets + 2);
    KEL_CGU_INPUT_CONFIG input{};
    ASSERT_EQ(KelGetCguInputConfig(Handle, 6, &input), KEL_SUCCESS);
    EXPECT_EQ(input.FrequencyAndPhaseDelay, wanted.FrequencyAndPhaseDelay);
    EXPECT_EQ(input.Esync, 1);
    EXPECT_EQ(input.Flags2Bit0, 1);
    EXPECT_EQ(input.StatusAndType, 0x0300);
    wanted.Esync = 0;
    ASSERT_EQ(KelSetCguInputConfig(Handle, 6, &wanted), KEL_SUCCESS);
    ASSERT_EQ(KelGetCguInputConfig(Handle, 6, &input), KEL_SUCCESS);
    EXPECT_EQ(input.Esync, 0);
    EXPECT_EQ(input.Flags2Bit0, 1);

    struct Case {
        uint32_t Input;
        const char* Line;
    };
    for (const Case& c : {Case{0, "Input 00 |      valid | los: 0 | scm: 0 | cfm: 0 | gst: 0 | pfm: 0 | esync: 0 | split_xo: 0"},
                          Case{4, "Input 04 |    invalid | los: 0 | scm: 1 | cfm: 1 | gst: 1 | pfm: 1 | esync: 0 | split_xo: 0"},
                          Case{7, "Input 07 | validating | los: 1 | scm: 0 | cfm: 1 | gst: 0 | pfm: 0 | esync: 1 | split_xo: 0"}}) {
        SCOPED_TRACE(c.Input);
        keltest::DebugLines log(ClockMask);
        ASSERT_EQ(KelGetCguInputConfig(Handle, c.Input, &input), KEL_SUCCESS);
        EXPECT_TRUE(log.Has(c.Line)) << (log.Lines.empty() ? "" : log.Lines.front());
    }
    EXPECT_EQ(KelGetCguInputConfig(Handle, 10, &input), AciFailed);
    EXPECT_EQ(KelSetCguInputConfig(Handle, 10, &wanted), AciFailed);
    ExpectToolsFree();
}

// The phase delay travels in the field the get fills, right after the frequency; the
// plain set adds its fixed flags.
TEST_F(PesvoClockTest, OutputConfigurationRoundTrip)
{
    Open();
    KEL_CGU_OUTPUT_CONFIG wanted{};
    wanted.Source = 0xE8;  // only bits 4:0 are sent
    wanted.Frequency = 25000000;
    wanted.SecondValue = static_cast<uint32_t>(-3000);
    wanted.PhaseDelay = 77;  // not the field that is sent
    ASSERT_EQ(KelSetCguOutputConfigEx(Handle, 3, &wanted, 0x05), KEL_SUCCESS);
    KEL_CGU_OUTPUT_CONFIG output{};
    output.PhaseDelay = 5;
    ASSERT_EQ(KelGetCguOutputConfig(Handle, 3, &output), KEL_SUCCESS);
    EXPECT_EQ(output.FlagBit0, 1);
    EXPECT_EQ(output.FlagBit1, 0);
    EXPECT_EQ(output.FlagBit2, 1);
    EXPECT_EQ(output.Source, 8);
    EXPECT_EQ(output.SourceHigh, 0);
    EXPECT_EQ(output.Frequency, 25000000u);
    EXPECT_EQ(output.SecondValue, static_cast<uint32_t>(-3000));

    wanted.FlagBit0 = 0;
    wanted.FlagBit1 = 1;
    wanted.Source = 9;
    ASSERT_EQ(KelSetCguOutputConfig(Handle, 3, &wanted), KEL_SUCCESS);  // flags 0x1E
    ASSERT_EQ(KelGetCguOutputConfig(Handle, 3, &output), KEL_SUCCESS);
    EXPECT_EQ(output.FlagBit0, 0);
    EXPECT_EQ(output.FlagBit1, 1);
    EXPECT_EQ(output.FlagBit2, 1);
    EXPECT_EQ(output.Source, 9);
    EXPECT_EQ(KelSetCguOutputConfig(Handle, 6, &wanted), AciFailed);
    EXPECT_EQ(KelGetCguOutputConfig(Handle, 6, &output), AciFailed);
    ExpectToolsFree();
}

TEST_F(PesvoClockTest, ReferencePriorities)
{
    Open();
    uint32_t priority = 99;
    ASSERT_EQ(KelGetCguReferencePriority(Handle, 1, 7, &priority), KEL_SUCCESS);
    EXPECT_EQ(priority, 7u);
    ASSERT_EQ(KelSetCguReferencePriority(Handle, 1, 7, 2), KEL_SUCCESS);
    ASSERT_EQ(KelGetCguReferencePriority(Handle, 1, 7, &priority), KEL_SUCCESS);
    EXPECT_EQ(priority, 2u);
    ASSERT_EQ(KelGetCguReferencePriority(Handle, 0, 7, &priority), KEL_SUCCESS);
    EXPECT_EQ(priority, 7u) << "another DPLL's priorities are its own";
    EXPECT_EQ(KelSetCguReferencePriority(Handle, 4, 0, 1), AciFailed);
    EXPECT_EQ(KelGetCguReferencePriority(Handle, 0, 10, &priority), AciFailed);
    ExpectToolsFree();
}

// State flags, the reference pin, the 3-bit field (255 beyond 0x9FFF), the signed phase
// offset in whole units and thousandths, and the mode code.
TEST_F(PesvoClockTest, DpllStatusConversion)
{
    Open();
    struct Case {
        uint32_t Dpll;
        std::array<uint8_t, 7> Reference;
        std::array<uint8_t, 5> State;
        uint8_t Pin;
        uint32_t High;
        int32_t Whole;
        uint32_t Thousandths;
        uint32_t Mode;
    };
    const Case cases[] = {
        {0, {1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, 3, 0, 1234, 567, 0},
        {1, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0x1F, 4, -2, 500, 1},
        {2, {0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, 0, 255, 0, 0, 2},
        {3, {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, 0, 0, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dpll);
        KEL_CGU_DPLL_STATUS status{};
        ASSERT_EQ(KelGetCguDpllStatus(Handle, c.Dpll, &status), KEL_SUCCESS);
        EXPECT_EQ(std::to_array(status.ReferenceState), c.Reference);
        EXPECT_EQ(std::to_array(status.DpllState), c.State);
        EXPECT_EQ(status.ReferencePin, c.Pin);
        EXPECT_EQ(status.DpllStateHigh, c.High);
        EXPECT_EQ(status.PhaseOffsetInteger, c.Whole);
        EXPECT_EQ(status.PhaseOffsetFraction, c.Thousandths);
        EXPECT_EQ(status.Mode, c.Mode);
    }
    KEL_CGU_DPLL_STATUS status{};
    EXPECT_EQ(KelGetCguDpllStatus(Handle, 4, &status), AciFailed);
    ExpectToolsFree();
}

TEST_F(PesvoClockTest, InputNames)
{
    Open();
    struct Case {
        uint32_t Index;
        uint8_t Size;
        const char* Name;
    };
    for (const Case& c : {Case{0, 32, "Qxa-SDP16"}, Case{2, 32, "P0-RCLK"}, Case{8, 32, "GNSS-1PPS"},
                          Case{9, 32, "OCXO"}, Case{10, 32, "invalid"}, Case{0xFFFFFFFF, 32, "invalid"},
                          Case{6, 4, "U.F"}}) {
        SCOPED_TRACE(c.Index);
        std::array<char, 32> name{};
        name.fill('x');
        ASSERT_EQ(KelGetCguInputName(Handle, c.Index, c.Size, name.data()), KEL_SUCCESS);
        EXPECT_STREQ(name.data(), c.Name);
    }
    std::array<char, 8> name{};
    EXPECT_EQ(KelGetCguInputName(Handle, 0, 0, name.data()), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetCguInputName(Handle, 0, 8, nullptr), KEL_INVALID_PARAMETER);
}

// A missing output is refused before the Tools ACI is asked for; a bad handle first.
TEST_F(PesvoClockTest, MissingOutputsAndBadHandle)
{
    Open();
    const uint64_t taken = Counter("tolva.pesvo.tools.owner_taken");
    struct Case {
        const char* Name;
        std::function<KEL_STATUS(KEL_ADAPTER_HANDLE)> Call;
    };
    const Case cases[] = {
        {"supported", [](KEL_ADAPTER_HANDLE H) { return KelIsCguConfigSupported(H, nullptr); }},
        {"recovered", [](KEL_ADAPTER_HANDLE H) { return KelGetPhyRecoveredClockOutput(H, 0, nullptr); }},
        {"abilities", [](KEL_ADAPTER_HANDLE H) { return KelGetCguAbilities(H, nullptr); }},
        {"info", [](KEL_ADAPTER_HANDLE H) { return KelGetCguInfo(H, nullptr); }},
        {"input", [](KEL_ADAPTER_HANDLE H) { return KelGetCguInputConfig(H, 0, nullptr); }},
        {"set input", [](KEL_ADAPTER_HANDLE H) { return KelSetCguInputConfig(H, 0, nullptr); }},
        {"output", [](KEL_ADAPTER_HANDLE H) { return KelGetCguOutputConfig(H, 0, nullptr); }},
        {"set output", [](KEL_ADAPTER_HANDLE H) { return KelSetCguOutputConfig(H, 0, nullptr); }},
        {"set output ex", [](KEL_ADAPTER_HANDLE H) { return KelSetCguOutputConfigEx(H, 0, nullptr, 0); }},
        {"priority", [](KEL_ADAPTER_HANDLE H) { return KelGetCguReferencePriority(H, 0, 0, nullptr); }},
        {"dpll", [](KEL_ADAPTER_HANDLE H) { return KelGetCguDpllStatus(H, 0, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Call(Handle), KEL_INVALID_PARAMETER);
    }
    EXPECT_EQ(Counter("tolva.pesvo.tools.owner_taken"), taken);
    EXPECT_EQ(_KelPesvoGetCguInfo(nullptr, nullptr), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(_KelPesvoSetCguReferencePriority(nullptr, 0, 0, 0), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

}  // namespace
}  // namespace tolva_pesvo_clock_test
