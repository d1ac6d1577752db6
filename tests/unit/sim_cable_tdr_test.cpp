// The cable test of a simulated module-3 port's copper PHY, through the library's PHY
// register services in diagnostic-driver mode: the start bit of 0xC470 reads set while the
// measurement runs on the virtual clock, then 0xC800 holds each pair's code and 0xC801,
// 0xC803, 0xC805, 0xC807 the distance of its fault in their high byte, as the port's cable
// descriptor says; an unplugged port finds every pair open at the port; the knob that
// keeps the measurement running holds the bit set for good.
#include <gtest/gtest.h>

#include <string>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelphy.h"
#include "tests/unit/sim_adapter_fixture.h"

namespace sim_cable_tdr_test {
namespace {

constexpr uint8_t PavilBus = 0x12;
constexpr uint32_t Vendor = 30;
constexpr uint16_t Control = 0xC470;
constexpr uint16_t Start = 0x0010;
constexpr uint16_t PairStatus = 0xC800;
constexpr uint16_t Distances[4] = {0xC801, 0xC803, 0xC805, 0xC807};

using sim::SimPairFault;

class SimCableTdrTest : public simtest::SimAdapterTest {
protected:
    void Open(const std::function<void(sim::SimFunction&)>& Cable)
    {
        StopHost();
        StartHost(0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PavilBus && function.Function == 0) {
                    function.Tolva.Present = true;
                    function.Tolva.Phy = "copper_t";
                    Cable(function);
                }
            }
        });
        ASSERT_EQ(Initialize(PavilBus, 0, 0x80000000), KEL_SUCCESS);
    }
    uint16_t Phy(uint16_t Register)
    {
        uint16_t value = 0xDEAD;
        EXPECT_EQ(KelReadPhyRegister16Ex(Handle, Vendor, Register, &value), KEL_SUCCESS);
        return value;
    }
    // Starts a measurement; the number of 100 ms polls until the bit clears (at most 200).
    uint32_t Measure()
    {
        EXPECT_EQ(KelWritePhyRegister16Ex(Handle, Vendor, Control, Start), KEL_SUCCESS);
        uint32_t polls = 0;
        while (polls < 200 && (Phy(Control) & Start) != 0) {
            KelDelayMilliseconds(100);
            polls++;
        }
        return polls;
    }
};

TEST_F(SimCableTdrTest, PairCodesAndDistancesFromTheDescriptor)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimFunction&)> Cable;
        uint16_t Status;
        std::array<uint16_t, 4> Metres;
    };
    const Case cases[] = {
        {"good cable", [](sim::SimFunction&) {}, 0x0000, {0, 0, 0, 0}},
        {"open, short and mismatch",
         [](sim::SimFunction& F) {
             F.Cable.Length = 50;
             F.Cable.Pairs[0] = {SimPairFault::Open, 12};
             F.Cable.Pairs[2] = {SimPairFault::Short, 40};
             F.Cable.Pairs[3] = {SimPairFault::Mismatch, 7};
         },
         0x5407, {12, 0, 40, 7}},
        {"unplugged", [](sim::SimFunction& F) { F.Wire.Unplugged = true; }, 0x7777, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Cable);
        EXPECT_EQ(Measure(), 5u) << "half a second of measurement";
        EXPECT_EQ(Phy(PairStatus), c.Status);
        for (size_t pair = 0; pair < 4; pair++) {
            EXPECT_EQ(Phy(Distances[pair]), c.Metres[pair] << 8) << "pair " << pair;
        }
    }
}

// The knob: the measurement never ends, the 20 s of polls run out and the results stay 0.
TEST_F(SimCableTdrTest, AMeasurementThatNeverCompletes)
{
    Open([](sim::SimFunction& F) {
        F.Cable.Pairs[1] = {SimPairFault::Open, 3};
        F.Cable.TdrNeverCompletes = true;
    });
    EXPECT_EQ(Measure(), 200u);
    EXPECT_EQ(Phy(Control) & Start, Start);
    EXPECT_EQ(Phy(PairStatus), 0u);
    EXPECT_EQ(Phy(Distances[1]), 0u);
}

}  // namespace
}  // namespace sim_cable_tdr_test
