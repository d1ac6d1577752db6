// The simulated module-7 device's LAN engine: transmit queues added by the firmware walk
// their rings in DMA memory when their tail is written, frames go through MAC loopback
// back to the PF's receive queue 0, which writes them into its ring and descriptors; the
// port's and the VSI's counters count what moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sim/core/device_store.h"
#include "sim/core/register_file.h"

namespace sim {

// Registers of the engine, per queue q of the function.
constexpr uint32_t UVO_REG_LAN_TX_HEAD = 0x0E0000;   // + 4q
constexpr uint32_t UVO_REG_LAN_TX_TAIL = 0x2C0000;   // + 4q
constexpr uint32_t UVO_REG_LAN_RX_CONTROL = 0x120000;  // + 4q: bit 0 request, bit 2 enabled
constexpr uint32_t UVO_REG_LAN_RX_CONTEXT = 0x280000;  // + 4q, 8 words 0x2000 apart
constexpr uint32_t UVO_REG_LAN_RX_TAIL = 0x290000;   // + 4q
constexpr uint32_t UVO_LAN_RX_CONTEXT_STEP = 0x2000;
constexpr uint32_t UVO_LAN_RX_CONTEXT_WORDS = 8;
constexpr uint32_t UVO_LAN_QUEUES = 2048;
constexpr uint32_t UVO_LAN_RX_ENABLE = 1u << 0;
constexpr uint32_t UVO_LAN_RX_ENABLED = 1u << 2;

// What the device keeps beyond the host's registers (above every BAR, like the command
// machine, so that the journal carries it): per transmit queue its ring base and count as
// the add-queue command gave them, per receive queue the next descriptor the device fills,
// and the port's MAC loopback.
constexpr uint32_t UVO_LAN_PRIVATE_TX = 0xFFF00000;  // + 16q: base low, base high, count, VSI
constexpr uint32_t UVO_LAN_PRIVATE_RX_HEAD = 0xFFF80000;  // + 4q
constexpr uint32_t UVO_LAN_PRIVATE_LOOPBACK = 0xFFFFFE00;

// Where an add-queue entry carries the queue's packed context, and its size.
constexpr size_t UVO_LAN_QUEUE_CONTEXT = 8;
constexpr size_t UVO_LAN_CONTEXT_SIZE = 22;

// The 22-byte transmit queue context of the add-queue command, stored for queue Queue.
void SimUvoLanQueueAdded(SimRegisterFile& Registers, std::span<const uint8_t> Context);
// A write the engine acts on (transmit tail, receive control): true when it took it.
bool SimUvoLanRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// What vornsim show prints of the engine on a function (empty when no queue was ever set
// up and nothing moved): loopback, link, queue 0 of each direction, the port's counters.
std::string SimUvoLanText(const SimRegisterFile& Registers, const SimFunction& Function);

// Whether an offset is one of the engine's acting registers (a cheap range test).
inline bool SimUvoIsLanRegister(uint32_t Offset)
{
    return (Offset - UVO_REG_LAN_TX_TAIL < 4 * UVO_LAN_QUEUES) || (Offset - UVO_REG_LAN_RX_CONTROL < 4 * UVO_LAN_QUEUES);
}

}  // namespace sim
