// The simulated firmware of the newest module-3 model, its PHY, link and board-bus
// commands: PHY capabilities and configuration, link restart and information, event
// mask, loopback, cable test, the port's PHY control, the netlist, I2C, MDIO, GPIO,
// the transceiver module's EEPROM and the topology device's NVM.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

// Runs the command when it is one of these (true); Capacity is the bytes the request
// offered for the reply.
bool PesvoRunPhyCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                        uint32_t Capacity);

}  // namespace sim
