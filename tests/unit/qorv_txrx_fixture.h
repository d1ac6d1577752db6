// The module-5 data path's tests on the simulated adapter over the diagnostic driver,
// initialised for transmit/receive with its frames looped back at the MAC: frames to
// send, the queues' records, DMA blocks as the host's pool holds them, and receiving.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "adapters/module5/qorv_i.h"
#include "adapters/module5/qorv_txrx.h"
#include "kel/src/kelqueues.h"
#include "tests/unit/qorv_module_fixture.h"

namespace qorvtest {

constexpr uint32_t TxRxFlags = 0xF0001000;
constexpr uint32_t Polls = 100;
constexpr std::array<uint8_t, 6> Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A frame of Length bytes to Destination with its ethertype, filled with Fill.
inline std::vector<uint8_t> Frame(uint16_t EtherType, size_t Length, uint8_t Fill = 0x5A,
                                  std::span<const uint8_t, 6> Destination = Broadcast)
{
    std::vector<uint8_t> frame(Length, Fill);
    std::copy(Destination.begin(), Destination.end(), frame.begin());
    frame[12] = static_cast<uint8_t>(EtherType >> 8);
    frame[13] = static_cast<uint8_t>(EtherType);
    return frame;
}

class QorvTxRxTest : public QorvModuleTest {
protected:
    // The adapter up for transmit/receive with its frames looped back at the MAC.
    void Bring(const std::function<void(sim::SimQorvDescription&)>& Change = {}, bool Start = true)
    {
        StartHost(DiagnosticOsFlags, [&](sim::SimQorvDescription& Board) {
            Board.Loopback = 1;
            if (Change) {
                Change(Board);
            }
        });
        ASSERT_EQ(Initialize(TxRxFlags), KEL_SUCCESS);
        ASSERT_NE(Handle->InitFlags & 0x80000000, 0u) << "the queues are allocated to the PF";
        if (Start) {
            ASSERT_EQ(KelStartAdapter(Handle), KEL_SUCCESS);
        }
    }
    qorv_module_context& Context() { return *_KelQorvGetContext(Handle); }
    qorv_tx_queue_control Tx(uint32_t Queue = 0)
    {
        qorv_tx_queue_control record{};
        EXPECT_EQ(KelGetTxQueueConfigOnQueue(Handle, Queue, &record), KEL_SUCCESS);
        return record;
    }
    qorv_rx_queue_control Rx(uint32_t Queue = 0)
    {
        qorv_rx_queue_control record{};
        EXPECT_EQ(KelGetRxQueueConfigOnQueue(Handle, Queue, &record), KEL_SUCCESS);
        return record;
    }
    uint32_t BlockLength(const void* Kernel)
    {
        const sim::SimPoolBlock* block = Session().Kernel.Pool.FindByKernel(reinterpret_cast<uint64_t>(Kernel));
        return block != nullptr ? block->Length : 0;
    }
    std::span<uint8_t> Kernel(const void* Address, uint32_t Length)
    {
        return Session().Kernel.Pool.AtKernel(reinterpret_cast<uint64_t>(Address), Length);
    }
    std::vector<uint8_t> Receive(uint32_t Room, KEL_STATUS* Status, uint32_t* Flags = nullptr)
    {
        std::vector<uint8_t> buffer(Room);
        uint32_t size = Room;
        *Status = KelReceiveData(Handle, buffer.data(), &size, Flags);
        buffer.resize(*Status == KEL_SUCCESS ? size : 0);
        return buffer;
    }
    uint32_t QueueBase() { return Context().module.queue_base; }
};

}  // namespace qorvtest
