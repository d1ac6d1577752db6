// The simulated module-0 and module-3 ports' wake-up filters, congestion tag and low-power
// idle, through the library's dispatchers in diagnostic-driver mode with frames looped back
// at the MAC: a frame that reaches the port records the wake-up status bits of the filters
// it passes that the filter control enables; a marked frame leaves with the CM tag of its
// transmit queue behind its 802.1Q tag; the transmitter enters LPI after 100 µs without a
// frame and leaves it with the next one; module 3's RSC joins each flow's in-order TCP
// segments into one frame whose descriptor counts them.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "sim/core/frame_checksum.h"
#include "tests/unit/sim_adapter_fixture.h"

namespace sim_offloads_test {
namespace {

constexpr uint32_t FullInit = 0x80000000;
constexpr uint32_t ModeCongestionTag = 0x80000;
constexpr uint32_t ModeRsc = 0x20000;
constexpr uint32_t WakeFilters = 0xF00FF;
constexpr uint32_t Magic = 0x02;
constexpr uint32_t Exact = 0x04;
constexpr uint32_t Multicast = 0x08;
constexpr uint32_t Broadcast = 0x10;

// A port and where its MAC loopback is switched on.
struct Port {
    const char* Name;
    uint8_t Bus;
    uint32_t LoopbackRegister, LoopbackBit;
};
constexpr Port Fetru{"fetru (module 0)", 0x15, 0x0100, 1u << 6};
constexpr Port Fespo{"fespo (module 0)", 0x14, 0x0100, 1u << 6};
constexpr Port Kavro{"kavro (module 0)", 0x1A, 0x0100, 1u << 6};
constexpr Port Pavil{"pavil (module 3)", 0x12, 0x4240, 1u << 15};

using Mac = std::array<uint8_t, 6>;

class SimOffloadsTest : public simtest::SimAdapterTest {
protected:
    // The port open for transmit and receive with advanced descriptors, frames looped back.
    void Bring(const Port& P)
    {
        StopHost();
        StartHost(0);
        ASSERT_EQ(Initialize(P.Bus, 0, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, 1), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, 1), KEL_SUCCESS);
        ASSERT_EQ(KelSetTransmitUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
        ASSERT_EQ(KelSetCurrentRxQueue(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
        uint32_t control = 0;
        ASSERT_EQ(KelReadMacRegister32(Handle, P.LoopbackRegister, &control), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(Handle, P.LoopbackRegister, control | P.LoopbackBit), KEL_SUCCESS);
        ASSERT_EQ(KelReadAdapterMacAddress(Handle, Own.data()), KEL_SUCCESS);
    }
    void Send(const std::vector<uint8_t>& Frame)
    {
        ASSERT_EQ(KelTransmitData(Handle, Frame.data(), static_cast<uint32_t>(Frame.size()), nullptr), KEL_SUCCESS);
    }
    std::vector<uint8_t> Take()
    {
        KEL_STATUS status = 0;
        return Receive(Handle, &status);
    }
    // A frame to Destination (EtherType 0x8888) whose payload is a magic packet for Station,
    // or a plain pattern.
    static std::vector<uint8_t> Frame(const Mac& Destination, const Mac* Station)
    {
        std::vector<uint8_t> frame(Destination.begin(), Destination.end());
        frame.insert(frame.end(), {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0x88});
        if (Station != nullptr) {
            frame.insert(frame.end(), 6, 0xFF);
            for (int copy = 0; copy < 16; copy++) {
                frame.insert(frame.end(), Station->begin(), Station->end());
            }
        }
        while (frame.size() < 128) {
            frame.push_back(static_cast<uint8_t>(frame.size()));
        }
        return frame;
    }

    Mac Own{};
};

// Each frame kind sets the bits of the filters it passes, and only those the filter control
// enables; the clear takes them all away.
TEST_F(SimOffloadsTest, WakeUpStatusByFrameAndFilterControl)
{
    const Mac everyone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const Mac group = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x07};
    const Mac stranger = {0x02, 0x99, 0x99, 0x99, 0x99, 0x99};
    enum class To { Everyone, Own, Group };
    struct Case {
        const char* Name;
        To Destination;
        bool MagicForOwn;
        bool MagicForStranger;
        uint32_t Control;
        uint32_t Status;
    };
    const Case cases[] = {
        {"broadcast magic packet", To::Everyone, true, false, WakeFilters, Magic | Broadcast},
        {"magic packet to the station", To::Own, true, false, WakeFilters, Magic | Exact},
        {"plain broadcast", To::Everyone, false, false, WakeFilters, Broadcast},
        {"plain multicast", To::Group, false, false, WakeFilters, Multicast},
        {"magic packet for another station", To::Everyone, false, true, WakeFilters, Broadcast},
        {"magic filter alone, broadcast magic", To::Everyone, true, false, Magic, Magic},
        {"no filter enabled", To::Own, true, false, 0, 0},
    };
    for (const Port& port : {Fetru, Pavil}) {
        SCOPED_TRACE(port.Name);
        Bring(port);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Name);
            ASSERT_EQ(KelSetWakeUpFilterControl(Handle, c.Control), KEL_SUCCESS);
            ASSERT_EQ(KelClearWakeUpStatus(Handle), KEL_SUCCESS);
            const Mac& to = c.Destination == To::Own ? Own : c.Destination == To::Group ? group : everyone;
            Send(Frame(to, c.MagicForOwn ? &Own : c.MagicForStranger ? &stranger : nullptr));
            Take();
            uint32_t status = 0xDEAD;
            ASSERT_EQ(KelGetWakeUpStatus(Handle, &status), KEL_SUCCESS);
            EXPECT_EQ(status, c.Status);
        }
        ASSERT_EQ(KelClearWakeUpStatus(Handle), KEL_SUCCESS);
        uint32_t status = 0xDEAD;
        ASSERT_EQ(KelGetWakeUpStatus(Handle, &status), KEL_SUCCESS);
        EXPECT_EQ(status, 0u);
        StopHost();
    }
}

// With the congestion-tag offload on, a tagged frame sent on queue q comes back 4 bytes
// longer with 0x88 0x86 0x00 ~q behind its 802.1Q tag; with it off the frame is unchanged.
TEST_F(SimOffloadsTest, CongestionTagOfTheTransmitQueue)
{
    for (const Port& port : {Fespo, Pavil}) {
        SCOPED_TRACE(port.Name);
        Bring(port);
        std::vector<uint8_t> sent = Frame(Own, nullptr);
        const uint8_t vlan[] = {0x81, 0x00, 0x00, 0x05};
        sent.insert(sent.begin() + 12, std::begin(vlan), std::end(vlan));
        Handle->TransmitOffloadSettings[0] = 0x40;  // a built frame's header kinds: offloads apply
        ASSERT_EQ(KelSetOffloadMode(Handle, ModeCongestionTag), KEL_SUCCESS);
        for (uint32_t queue : {0u, 1u}) {
            SCOPED_TRACE(queue);
            ASSERT_EQ(KelSetCurrentTxQueue(Handle, queue), KEL_SUCCESS);
            Send(sent);
            const std::vector<uint8_t> got = Take();
            ASSERT_EQ(got.size(), sent.size() + 4);
            EXPECT_EQ(got[16], 0x88);
            EXPECT_EQ(got[17], 0x86);
            EXPECT_EQ(got[18], 0x00);
            EXPECT_EQ(got[19], static_cast<uint8_t>(~queue));
            EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 16, got.begin()));
            EXPECT_TRUE(std::equal(sent.begin() + 16, sent.end(), got.begin() + 20));
        }
        ASSERT_EQ(KelSetOffloadMode(Handle, 0), KEL_SUCCESS);
        Send(sent);
        EXPECT_EQ(Take(), sent);
        StopHost();
    }
}

// Low-power idle (EEE parameter 7) on the link once EEE is on and nothing was sent for
// 100 µs; a frame ends it; EEE off never enters it.
TEST_F(SimOffloadsTest, LowPowerIdleAfterTheIdleTime)
{
    Bring(Kavro);
    const auto lpi = [&] {
        uint32_t value = 0xDEAD;
        EXPECT_EQ(KelGetEeeParameter(Handle, 7, &value), KEL_SUCCESS);
        return value;
    };
    KelDelayMicroseconds(100);
    EXPECT_EQ(lpi(), 0u) << "EEE is off";
    ASSERT_EQ(KelEnableEee(Handle, true), KEL_SUCCESS);
    EXPECT_EQ(lpi(), 1u);
    Send(Frame(Own, nullptr));
    Take();
    EXPECT_EQ(lpi(), 0u) << "just sent";
    KelDelayMicroseconds(99);
    EXPECT_EQ(lpi(), 0u);
    KelDelayMicroseconds(1);
    EXPECT_EQ(lpi(), 1u);
    ASSERT_EQ(KelEnableEee(Handle, false), KEL_SUCCESS);
    EXPECT_EQ(lpi(), 0u);
}

// A TCP/IPv4 frame of flow Flow (its source address) carrying Payload bytes from Offset of
// the flow's data, sequence numbered from there, its checksums right.
std::vector<uint8_t> TcpSegment(const Mac& To, uint8_t Flow, size_t Offset, size_t Payload)
{
    std::vector<uint8_t> frame(To.begin(), To.end());
    frame.insert(frame.end(), {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x00});
    const size_t total = 40 + Payload;
    const uint32_t sequence = 1000 + static_cast<uint32_t>(Offset);
    const uint8_t headers[40] = {0x45, 0, static_cast<uint8_t>(total >> 8), static_cast<uint8_t>(total), 0, 1, 0x40, 0,
                                 64, 6, 0, 0, 10, 0, 0, Flow, 10, 0, 0, 1, 0x04, 0x00, 0x05, 0x00,
                                 static_cast<uint8_t>(sequence >> 24), static_cast<uint8_t>(sequence >> 16),
                                 static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, 0, 0, 0,
                                 0x50, 0x10, 0xFF, 0xFF, 0, 0, 0, 0};
    frame.insert(frame.end(), std::begin(headers), std::end(headers));
    for (size_t i = 0; i < Payload; i++) {
        frame.push_back(static_cast<uint8_t>((Offset + i) * 7 + Flow));
    }
    sim::SimFrameInsertChecksums(frame, 14, 34, true, true);
    return frame;
}

// Three flows of 1500 bytes, cut into 600 + 600 + 300 and sent interleaved: with RSC on,
// the queue receives each flow once, whole, its descriptor counting three segments; with
// RSC off the nine segments arrive as they were sent.
TEST_F(SimOffloadsTest, CoalescingJoinsEachFlowsSegments)
{
    constexpr size_t Cuts[] = {0, 600, 1200, 1500};
    for (bool rsc : {false, true}) {
        SCOPED_TRACE(rsc ? "RSC on" : "RSC off");
        Bring(Pavil);
        ASSERT_EQ(KelSetOffloadMode(Handle, rsc ? ModeRsc : 0), KEL_SUCCESS);
        std::vector<std::vector<uint8_t>> sent;
        for (size_t piece = 0; piece + 1 < std::size(Cuts); piece++) {
            for (uint8_t flow = 2; flow < 5; flow++) {
                sent.push_back(TcpSegment(Own, flow, Cuts[piece], Cuts[piece + 1] - Cuts[piece]));
                Send(sent.back());
            }
        }
        std::vector<std::vector<uint8_t>> expected = sent;
        if (rsc) {
            expected = {TcpSegment(Own, 2, 0, 1500), TcpSegment(Own, 3, 0, 1500), TcpSegment(Own, 4, 0, 1500)};
        }
        uint32_t waiting = 0;
        ASSERT_EQ(KelGetReceiveResourceCount(Handle, &waiting), KEL_SUCCESS);
        EXPECT_EQ(waiting, expected.size());
        for (const std::vector<uint8_t>& frame : expected) {
            std::vector<uint8_t> buffer(12272);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            uint32_t flags = 0;
            uint32_t descriptor[4] = {};
            ASSERT_EQ(KelReceiveDataAndDescriptor(Handle, buffer.data(), &size, &flags, descriptor), KEL_SUCCESS);
            buffer.resize(size);
            EXPECT_EQ(buffer, frame);
            EXPECT_EQ(descriptor[0] & 0x1E0000, rsc ? 3u << 17 : 0u);
            EXPECT_EQ(flags & 0x60, 0u) << "checksums right";
        }
        StopHost();
    }
}

}  // namespace
}  // namespace sim_offloads_test
