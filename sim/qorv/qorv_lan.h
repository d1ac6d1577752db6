// The simulated module-5 device's LAN engine: the queue allocation and host-memory cache
// registers, segments resolved in host DMA memory and queue contexts read from there,
// queue enables whose status follows the request after a few reads, transmit rings walked
// on a tail write with their descriptors or head written back, and frames handed to the
// shared wire, which brings them back through the port's loopback or from a cable's far
// end into a receive ring with their write-back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/qorv/qorv_hardware_lan.h"

namespace sim {

// Whether an offset is one the engine answers or acts on (a cheap range test).
inline bool SimQorvIsLanRegister(uint32_t Offset)
{
    return Offset == QORV_REG_QUEUE_ALLOC || Offset == QORV_REG_BACKPRESSURE_SELECT ||
           Offset == QORV_REG_BACKPRESSURE_STATUS || Offset == QORV_REG_BACKPRESSURE_CONTROL ||
           (Offset >= QORV_REG_HMC_SD_COMMAND && Offset < 0xC6400) ||
           (Offset >= QORV_REG_QTX_ENA && Offset < QORV_REG_QTX_ENA + 4 * QORV_LAN_QUEUES) ||
           (Offset >= QORV_REG_QTX_TAIL && Offset < QORV_REG_QTX_TAIL + 4 * QORV_LAN_QUEUES) ||
           (Offset >= QORV_REG_QRX_ENA && Offset < QORV_REG_QRX_ENA + 4 * QORV_LAN_QUEUES) ||
           (Offset >= QORV_REG_QRX_TAIL && Offset < QORV_REG_QRX_TAIL + 4 * QORV_LAN_QUEUES);
}

// A read the engine answers (some reads move an enable's status on); nothing otherwise.
std::optional<uint32_t> SimQorvLanRead(SimDeviceVisit& V, uint32_t Offset);
// A write the engine acts on: true when it took it.
bool SimQorvLanWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// What vornsim show prints of the engine (empty when no queue was ever enabled): the
// loopback its frames take (Loopback: the board's knob), the enabled queues of the PF
// with their tails, and the frames counted.
std::string SimQorvLanText(const SimRegisterFile& Registers, const SimFunction& Function, uint8_t Loopback);

}  // namespace sim
