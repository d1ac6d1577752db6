// Flow-steering filters of module 3: the two keyed hashes on the examples they are
// defined by, and the filters set up from the stored configuration when the mode turns on
// (perfect and signature filters, the drop queue); the device's receive side then sends
// the filtered flow to the filter's queue, and the mode off empties the table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "adapters/module3/tolva_offload.h"
#include "adapters/module3/tolva_vask.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/tolva_steer_fixture.h"

namespace tolva_flow_steering_test {
namespace {

using namespace tolvatest;

constexpr uint32_t ModeFlowSteering = 0x2000000;

// The signature hash of input bytes 00 02 00 00 over common bytes 12 34 56 78, and the
// bucket of a TCP flow 192.168.0.1:1024 -> 10.0.0.1:80 under an all-ones mask.
TEST(TolvaVaskHash, DefinedExamples)
{
    EXPECT_EQ(tolva_vask_signature_hash_pavil(0x00000200, 0x78563412), 0x01AD2428u);
    tolva_vask_input input{};
    input.formatted.flow_type = 2;
    input.formatted.dst_ip[0] = 0x0100000A;
    input.formatted.src_ip[0] = 0x0100A8C0;
    input.formatted.src_port = 0x0004;
    input.formatted.dst_port = 0x5000;
    tolva_vask_input mask{};
    std::memset(&mask, 0xFF, sizeof(mask));
    tolva_vask_perfect_hash_pavil(&input, &mask);
    EXPECT_EQ(input.formatted.bkt_hash, 0x0067);
}

// The stored flow from another source port.
std::vector<uint8_t> FlowFrom(uint16_t SourcePort)
{
    return TcpFrame({66, 9, 149, 187}, {161, 142, 100, 80}, SourcePort);
}

class TolvaFlowSteeringTest : public TolvaSteerTest {
protected:
    void SetUp() override
    {
        TolvaSteerTest::SetUp();
        OpenPort(PavilBus);
        SetReg(0x05080, 1u << 9);  // unicast promiscuous
    }
    // Every entry a TCP flow 66.9.149.187 -> 161.142.100.80:1766 from its own source port
    // (2794 + 2i), entry 0's to Queue and the others' to queue 1: the block's input mask is
    // one for all filters, so every entry carries the same fields.
    void StoreFlows(bool Perfect, uint8_t Queue)
    {
        std::vector<KEL_FLOW_FILTER> filters(8191);
        for (uint32_t i = 0; i < filters.size(); i++) {
            KEL_FLOW_FILTER& f = filters[i];
            f.FlowType = 0;  // TCP
            f.FirstAddress[0] = 0x420995BB;   // 66.9.149.187
            f.SecondAddress[0] = 0xA18E6450;  // the destination
            f.FirstPort = static_cast<uint16_t>(2794 + 2 * i);
            f.SecondPort = 0x06E6;
            f.Queue = static_cast<uint8_t>(i == 0 ? Queue : 1);
        }
        KEL_FLOW_FILTER_CONFIGURATION config{};
        config.Filters = filters.data();
        config.Count = Perfect ? 1 : 0;
        config.Reserved[0] = 1;  // the table cleared first
        ASSERT_EQ(KelSetCorvantaFilterConfiguration(Handle, &config, true), KEL_SUCCESS);
    }
};

// Perfect and signature filters steer the stored flow to their queue; a perfect filter
// to queue 127 drops it; other flows are left to the rest of the receive side. The mode
// off re-initialises the table, which forgets the filter.
TEST_F(TolvaFlowSteeringTest, StoredFlowsAreSteered)
{
    struct Case {
        const char* Name;
        bool Perfect;
        uint8_t Queue;
        uint32_t Control;
        bool Accept;
    };
    const Case cases[] = {
        {"perfect", true, 9, 0x4A067F3B, true},
        {"signature", false, 4, 0x4A06000B, true},
        {"perfect to the drop queue", true, 127, 0x4A067F3B, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StoreFlows(c.Perfect, c.Queue);
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeFlowSteering), KEL_SUCCESS);
        EXPECT_EQ(Reg(0xEE00), c.Control);
        EXPECT_EQ(Reg(0xEE2C) & 0x3, 0u);
        if (c.Perfect) {
            EXPECT_EQ(Reg(0xEE70), 0x37u);
            EXPECT_EQ(Reg(0xEE2C) >> 16 & 0x7F, 1u) << "the last entry's queue";
        }
        sim::TolvaRxVerdict verdict = Steer(FlowFrom(2794));
        EXPECT_TRUE(verdict.FilterMatched);
        EXPECT_EQ(verdict.Accept, c.Accept);
        EXPECT_EQ(verdict.Queue, c.Queue);
        verdict = Steer(FlowFrom(2795));
        EXPECT_FALSE(verdict.FilterMatched);
        EXPECT_TRUE(verdict.Accept);
        verdict = Steer(FlowFrom(2796));
        EXPECT_TRUE(verdict.FilterMatched);
        EXPECT_EQ(verdict.Queue, 1);

        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        EXPECT_FALSE(Steer(FlowFrom(2794)).FilterMatched);
    }
}

// An Ethernet frame in a tunnel: NVGRE (GRE keyed with the subnet, carrying Ethernet) or
// VXLAN (UDP to Port with the VNI), the inner frame a TCP flow to Inner.
std::vector<uint8_t> TunnelFrame(bool Vxlan, uint32_t Vni, uint16_t Port = 0x3FF,
                                 std::array<uint8_t, 6> Inner = {0x02, 0, 0, 0, 0, 9})
{
    std::vector<uint8_t> frame = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x08, 0x00,
                                  0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, Vxlan ? uint8_t{17} : uint8_t{47}, 0, 0,
                                  10, 0, 0, 1, 10, 0, 0, 2};
    const uint8_t vni[] = {static_cast<uint8_t>(Vni >> 16), static_cast<uint8_t>(Vni >> 8), static_cast<uint8_t>(Vni)};
    if (Vxlan) {
        frame.insert(frame.end(), {0x04, 0x00, static_cast<uint8_t>(Port >> 8), static_cast<uint8_t>(Port), 0, 0, 0, 0,
                                   0x08, 0, 0, 0, vni[0], vni[1], vni[2], 0});
    } else {
        frame.insert(frame.end(), {0x20, 0x00, 0x65, 0x58, vni[0], vni[1], vni[2], 0});
    }
    frame.insert(frame.end(), Inner.begin(), Inner.end());
    const std::vector<uint8_t> inner = TcpFrame();
    frame.insert(frame.end(), inner.begin() + 6, inner.end());
    return frame;
}

// In tunnel mode the first filter takes tunnelled frames by their network (here VNI 1 to
// queue 5, the other fields left out) and the rest of the entries are erased: a plain
// frame, another network and VXLAN to a port the device was not told are left to the rest
// of the receive side.
class TolvaTunnelSteeringTest : public TolvaSteerTest {
protected:
    void SetUp() override
    {
        TolvaSteerTest::SetUp();
        OpenPort(0x1E);  // Penko
        SetReg(0x05080, 1u << 9);
        SetReg(0x0507C, 0x3FF);  // the VXLAN port
    }
};

TEST_F(TolvaTunnelSteeringTest, TunnelModeTakesTunnelledFramesByTheirNetwork)
{
    std::vector<KEL_FLOW_FILTER> filters(KelGetFilterCount(Handle, 2));
    for (uint32_t i = 0; i < filters.size(); i++) {
        TOLVA_FLOW_ENTRY entry{};
        entry.Remove = i == 0 ? 0 : 1;
        if (i == 0) {
            entry.Kind = 13;  // tunnelled IPv4
            entry.TunnelId = 1;
            entry.Queue = 5;
            entry.Mode = TOLVA_FLOW_TUNNEL_MODE;
        }
        std::memcpy(&filters[i], &entry, sizeof(entry));
    }
    KEL_FLOW_FILTER_CONFIGURATION config{};
    config.Filters = filters.data();
    config.Count = 1;        // perfect filters
    config.Reserved[0] = 1;  // the table cleared first
    ASSERT_EQ(KelSetCorvantaFilterConfiguration(Handle, &config, true), KEL_SUCCESS);
    ASSERT_EQ(KelSetOffloadMode(Handle, ModeFlowSteering), KEL_SUCCESS);
    EXPECT_EQ(Reg(0xEE00), 0x4A467F3Bu) << "perfect filters in cloud mode";
    struct Case {
        const char* Name;
        std::vector<uint8_t> Frame;
        bool Taken;
    };
    const Case cases[] = {
        {"NVGRE, network 1", TunnelFrame(false, 1), true},
        {"VXLAN, network 1", TunnelFrame(true, 1), true},
        {"NVGRE, network 2", TunnelFrame(false, 2), false},
        {"VXLAN to another port", TunnelFrame(true, 1, 0x400), false},
        {"a plain frame", TcpFrame(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const sim::TolvaRxVerdict verdict = Steer(c.Frame);
        EXPECT_TRUE(verdict.Accept);
        EXPECT_EQ(verdict.FilterMatched, c.Taken);
        EXPECT_EQ(verdict.Queue, c.Taken ? 5 : 0);
    }
}

}  // namespace
}  // namespace tolva_flow_steering_test
