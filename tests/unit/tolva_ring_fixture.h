// Module-3 tests that send frames through a port's rings and take them off chosen receive
// queues: a port opened for transmit/receive and looped back at its MAC, frames addressed
// and tagged as a test needs, and the receive of one queue.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelqueues.h"
#include "kel/src/kelregisters.h"
#include "sim/tolva/tolva_hardware_lan.h"
#include "tests/unit/tolva_sim_fixture.h"

namespace tolvatest {

using MacAddress = std::array<uint8_t, 6>;
constexpr MacAddress Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr KEL_STATUS RingEmpty = 0xC86A2014;

// A 64-byte frame to Destination, with Tag inserted when it is not 0.
inline std::vector<uint8_t> AddressedFrame(const MacAddress& Destination, uint8_t Fill, uint16_t Tag = 0)
{
    std::vector<uint8_t> frame(Destination.begin(), Destination.end());
    frame.insert(frame.end(), {0x02, 0x00, 0x00, 0x00, 0x00, Fill});
    if (Tag != 0) {
        frame.insert(frame.end(), {0x81, 0x00, static_cast<uint8_t>(Tag >> 8), static_cast<uint8_t>(Tag)});
    }
    frame.insert(frame.end(), {0x88, 0xB5});
    for (uint8_t i = 0; frame.size() < (Tag != 0 ? 68u : 64u); i++) {
        frame.push_back(static_cast<uint8_t>(Fill + i));
    }
    return frame;
}

class TolvaRingTest : public TolvaSimTest {
protected:
    // The port open for transmit/receive and started with descriptors of Type, transmit
    // queue 0 current, its frames looped back at the MAC, the receive unit on.
    void OpenLooped(uint8_t Bus, uint8_t Function = 0, uint32_t Type = 0)
    {
        ASSERT_EQ(Initialize(Bus, Function, FullInit), KEL_SUCCESS);
        ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        ASSERT_EQ(KelSetRxDescriptorType(Handle, Type), KEL_SUCCESS);
        ASSERT_EQ(KelSetTxDescriptorType(Handle, Type), KEL_SUCCESS);
        LoopAtMac(Handle);
        ASSERT_EQ(KelSetCurrentTxQueue(Handle, 0), KEL_SUCCESS);
        ASSERT_EQ(KelSetReceiveUnit(Handle, true), KEL_SUCCESS);
    }
    static void LoopAtMac(KEL_ADAPTER_HANDLE On)
    {
        uint32_t hlreg0 = 0;
        ASSERT_EQ(KelReadMacRegister32(On, sim::TOLVA_HLREG0, &hlreg0), KEL_SUCCESS);
        ASSERT_EQ(KelWriteMacRegister32(On, sim::TOLVA_HLREG0, hlreg0 | sim::TOLVA_HLREG0_LOOPBACK), KEL_SUCCESS);
    }
    static void Send(KEL_ADAPTER_HANDLE On, const std::vector<uint8_t>& Frame)
    {
        ASSERT_EQ(KelTransmitData(On, Frame.data(), static_cast<uint32_t>(Frame.size()), nullptr), KEL_SUCCESS);
    }
    // What the queue holds next, empty with the status when nothing came.
    static std::vector<uint8_t> ReceiveOn(KEL_ADAPTER_HANDLE On, uint32_t Queue, KEL_STATUS* Status,
                                          uint32_t* Flags = nullptr)
    {
        std::vector<uint8_t> buffer(16384);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t flags = 0;
        *Status = KelReceiveDataOnQueue(On, Queue, buffer.data(), &size, &flags);
        if (Flags != nullptr) {
            *Flags = flags;
        }
        buffer.resize(*Status == KEL_SUCCESS ? size : 0);
        return buffer;
    }
    size_t PoolBlocks() { return Session().Kernel.Pool.BlockCount(); }
};

}  // namespace tolvatest
