// The simulated module-5 firmware's alternate RAM (64 words per PF, as this PF's firmware
// keeps them), its LLDP agent and DCB commands (with the debug dump of qorv_dump), and the
// core reset a PF triggers through the firmware, whose end shows in GLNVM_ULD bit 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/register_file.h"

namespace sim {

struct SimQorvDevice;

constexpr uint32_t QORV_REG_CORE_RESET = 0x000B8190;
// Set (beside the host's registers) by a core reset that never ends: GLNVM_ULD keeps its
// done bit clear until the registers are reset.
constexpr uint32_t QORV_PRIVATE_CORE_RESET_STUCK = 0xFFB01010;

// Whether these commands answer the opcode.
bool SimQorvIsAltRamCommand(uint16_t Opcode);
// One alternate-RAM, LLDP, DCB or debug-dump command: Retval gets the firmware's code.
void SimQorvRunAltRamCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                             size_t Capacity, uint16_t& Retval);
// A write of the core-reset trigger through the firmware: the core reset is done at once
// (GLNVM_ULD shows it), unless the board's core reset never ends.
void SimQorvCoreReset(SimQorvDevice& Device);

}  // namespace sim
