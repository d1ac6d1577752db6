// The simulated firmware of the newest module-3 model: the admin commands either register
// set carries, answered from one table by opcode.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"

namespace sim {

// Descriptor: the command, replaced by the reply. Buffer: the request's data in, the
// reply's out (never beyond what the request's datalen offered).
void PesvoRunCommand(SimDeviceVisit& V, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer);

// Registers the firmware keeps of its own, above every BAR (the device's file carries them).
constexpr uint32_t PesvoFirmwareRegisters = 0xFFFFE000;
constexpr uint32_t PesvoPfContext = PesvoFirmwareRegisters + 0x00;
constexpr uint32_t PesvoDriverVersion = PesvoFirmwareRegisters + 0x04;
constexpr uint32_t PesvoCsrMachine = PesvoFirmwareRegisters + 0x100;    // the direct set's command in flight
constexpr uint32_t PesvoToolsMachine = PesvoFirmwareRegisters + 0x200;  // the Tools set's

}  // namespace sim
