// The library's cable test on a simulated module-3 port with a copper PHY, opened as a test
// node in diagnostic-driver mode: what the TDR reports is what the port's cable descriptor
// says, and a measurement that never ends gives up with every distance 0.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "tests/unit/sim_adapter_fixture.h"
#include "vemb/src/vembapi.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeatures.h"

namespace vemb_cable_sim_test {
namespace {

constexpr uint8_t PavilBus = 0x12;
constexpr uint32_t TransmitReceive = 0x80000000;

using sim::SimPairFault;

class VembCableSimTest : public simtest::SimAdapterTest {
protected:
    void TearDown() override
    {
        if (Node) {
            VembReleaseAdapter(Node.get());
            KEL_FREE(Node->PacketBuilder);
            Node.reset();
        }
        SimAdapterTest::TearDown();
    }
    void Open(const std::function<void(sim::SimFunction&)>& Cable)
    {
        StartHost(0, [&](sim::SimHost& Host) {
            for (sim::SimFunction& function : Host.Functions) {
                if (function.Bus == PavilBus && function.Function == 0) {
                    function.Tolva.Present = true;
                    function.Tolva.Phy = "copper_t";
                    Cable(function);
                }
            }
        });
        KEL_DEVICE_LOCATION location{};
        ASSERT_TRUE(qorvtest::ScanForFunction(PavilBus, 0, &location));
        Node = std::make_unique<VEMB_ADAPTER_NODE>();
        ASSERT_EQ(VembInitializeAdapterNode(location, nullptr, 1, TransmitReceive, Node.get()), KEL_SUCCESS);
    }
    std::unique_ptr<VEMB_ADAPTER_NODE> Node;
};

// Distances come back pair A in word 3 down to pair D in word 0; any pair's code, a
// mismatch too, marks the cable bad, and the stuck measurement reports nothing.
TEST_F(VembCableSimTest, TheTdrReportsTheCableDescriptor)
{
    struct Case {
        const char* Name;
        std::function<void(sim::SimFunction&)> Cable;
        uint32_t Completed;
        uint8_t Good;
        std::array<uint32_t, 4> Words;
    };
    const Case cases[] = {
        {"good cable", [](sim::SimFunction&) {}, 1, 1, {0, 0, 0, 0}},
        {"open, short and mismatch",
         [](sim::SimFunction& F) {
             F.Cable.Length = 50;
             F.Cable.Pairs[0] = {SimPairFault::Open, 12};
             F.Cable.Pairs[2] = {SimPairFault::Short, 40};
             F.Cable.Pairs[3] = {SimPairFault::Mismatch, 7};
         },
         1, 0, {7, 40, 0, 12}},
        {"mismatch only", [](sim::SimFunction& F) { F.Cable.Pairs[1] = {SimPairFault::Mismatch, 9}; }, 1, 0,
         {0, 0, 9, 0}},
        {"unplugged", [](sim::SimFunction& F) { F.Wire.Unplugged = true; }, 1, 0, {0, 0, 0, 0}},
        {"never completes",
         [](sim::SimFunction& F) {
             F.Cable.Pairs[1] = {SimPairFault::Open, 3};
             F.Cable.TdrNeverCompletes = true;
         },
         0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Open(c.Cable);
        std::array<uint32_t, 4> words = {0xAA, 0xAA, 0xAA, 0xAA};
        uint8_t good = 0xAA;
        EXPECT_EQ(_VembRunPhyTdr(Node.get(), words.data(), &good), c.Completed);
        EXPECT_EQ(good, c.Good);
        EXPECT_EQ(words, c.Words);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace vemb_cable_sim_test
