// Module 3's receive pattern filters through the offload modes on the simulated ports, by
// generation and mode: the values each set-up writes (their drawn parameter within its
// range), only the lowest pattern mode programmed, every filter disabled when the mode
// goes; and the device's receive side steering the frames a programmed filter matches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/tolva_steer_fixture.h"

namespace tolva_rx_pattern_test {
namespace {

using namespace tolvatest;

constexpr uint8_t PenkoBus = 0x1E;
constexpr uint32_t ModeFirst = 0x10000000;
constexpr uint32_t ModeSecond = 0x20000000;
constexpr uint32_t ModeThird = 0x40000000;
constexpr uint32_t Disabled = 0x7FFFFFFF;
constexpr uint32_t SetUps = 6;  // fresh parameters each time

std::vector<uint8_t> TypedFrame(size_t Length, uint16_t EtherType, bool Tagged)
{
    std::vector<uint8_t> frame(Length, 0x5A);
    std::fill_n(frame.begin(), 6, 0xFF);
    size_t at = 12;
    if (Tagged) {
        frame[12] = 0x81;
        frame[13] = 0x00;
        frame[14] = 0;
        frame[15] = 0;
        at = 16;
    }
    frame[at] = static_cast<uint8_t>(EtherType >> 8);
    frame[at + 1] = static_cast<uint8_t>(EtherType);
    return frame;
}

class TolvaRxPatternTest : public TolvaSteerTest {
protected:
    void Open(uint8_t Bus)
    {
        OpenPort(Bus);
        SetReg(0x05080, 0x700);  // every address accepted, so that only the patterns decide
    }
    // Whether the frame matches pattern filter Id, on the queue expected.
    void ExpectMatch(const std::vector<uint8_t>& Frame, uint32_t Id, uint16_t Queue)
    {
        const sim::TolvaRxVerdict verdict = Steer(Frame);
        EXPECT_TRUE(verdict.Accept);
        EXPECT_TRUE(verdict.FilterMatched);
        EXPECT_EQ(verdict.FilterId, Id);
        EXPECT_EQ(verdict.Queue, Queue);
    }
    void ExpectNoMatch(const std::vector<uint8_t>& Frame) { EXPECT_FALSE(Steer(Frame).FilterMatched); }
};

struct Generation {
    const char* Name;
    uint8_t Bus;
};
constexpr Generation Generations[] = {{"pavil", PavilBus}, {"Pemra", PemraBus}, {"Penko", PenkoBus}};

TEST_F(TolvaRxPatternTest, FirstFilterMatchesItsTypeFromItsLength)
{
    for (const Generation& g : Generations) {
        SCOPED_TRACE(g.Name);
        Open(g.Bus);
        for (uint32_t run = 0; run < SetUps; run++) {
            ASSERT_EQ(KelSetOffloadMode(Handle, ModeFirst | ModeSecond), KEL_SUCCESS);
            const uint32_t parameter = Reg(0x5B80);
            const uint32_t units = parameter >> 18;
            EXPECT_EQ(parameter & 0x3FFFF, 0u);
            EXPECT_GE(units, 2u);
            EXPECT_LE(units, 31u);
            EXPECT_EQ(Reg(0x5B84), 0x80008909u);
            EXPECT_EQ(Reg(0x5B8C), Disabled) << "only the lowest pattern mode is programmed";
            EXPECT_EQ(Reg(0x5B04), Disabled);
            ExpectMatch(TypedFrame(16 * units, 0x8909, false), 5, 0);
            ExpectNoMatch(TypedFrame(16 * units - 1, 0x8909, false));
            ExpectNoMatch(TypedFrame(16 * units, 0x8908, false));
            ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
            EXPECT_EQ(Reg(0x5B84), Disabled);
            ExpectNoMatch(TypedFrame(16 * units, 0x8909, false));
        }
        Release();
    }
}

TEST_F(TolvaRxPatternTest, SecondFilterSteersItsTypeToItsQueue)
{
    Open(PemraBus);
    for (uint32_t run = 0; run < SetUps; run++) {
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeSecond), KEL_SUCCESS);
        EXPECT_EQ(Reg(0x5B88), 1u);
        const uint32_t control = Reg(0x5B8C);
        const uint32_t queue = control >> 19 & 0xFFF;
        EXPECT_EQ(control & 0x8007FFFF, 0x80003263u);
        EXPECT_GE(queue, 1u);
        EXPECT_LE(queue, 15u);
        ExpectMatch(TypedFrame(64, 0x3263, true), 6, static_cast<uint16_t>(queue));  // the type after the tag
        ExpectNoMatch(TypedFrame(64, 0x3264, false));
        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    }
}

TEST_F(TolvaRxPatternTest, ThirdFilterTestsLengthGroupAndTag)
{
    Open(PavilBus);
    for (uint32_t run = 0; run < SetUps; run++) {
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeThird), KEL_SUCCESS);
        const uint32_t parameter = Reg(0x5B00);
        const uint32_t units = parameter >> 18;
        EXPECT_EQ(parameter & 0xFFFF, 0u);
        EXPECT_GE(units, 2u);
        EXPECT_LE(units, 29u);
        EXPECT_EQ(Reg(0x5B04), 0x80000000u);
        const bool tagged = (parameter & (1u << 17)) != 0;
        std::vector<uint8_t> frame = TypedFrame(16 * units, 0x1234, tagged);
        ExpectMatch(frame, 7, 0);
        if ((parameter & (1u << 16)) != 0) {
            frame[0] = 0x02;  // an individual address
            ExpectNoMatch(frame);
        }
        ExpectNoMatch(TypedFrame(16 * units - 1, 0x1234, true));
        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
    }
}

}  // namespace
}  // namespace tolva_rx_pattern_test
