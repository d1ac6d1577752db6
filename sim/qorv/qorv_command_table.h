// One firmware command of the simulated module-5 device in flight, as the command tables of
// its switch, offload and alternate-RAM parts take it, and the lookup and run of a table
// keyed by opcode.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/le_fields.h"
#include "sim/core/register_file.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware.h"

namespace sim {

struct SimQorvCommand {
    SimQorvDevice& Device;
    SimDescriptor& D;
    std::vector<uint8_t>& Buffer;
    size_t Capacity;  // what the reply may carry
    uint16_t& Retval;

    SimRegisterFile& R() { return Device.Registers; }
    uint32_t Pf() const { return Device.Function.Function & 7; }
    // Replaces the buffer by Length bytes of reply data (zeroed), capped at the capacity.
    std::span<uint8_t> Reply(size_t Length)
    {
        Buffer.assign(std::min(Length, Capacity), 0);
        le::Put16(D, SimDescDatalen, static_cast<uint16_t>(Buffer.size()));
        return Buffer;
    }
};

struct SimQorvCommandEntry {
    uint16_t Opcode;
    void (*Run)(SimQorvCommand& C);
};

inline const SimQorvCommandEntry* SimQorvFindCommand(std::span<const SimQorvCommandEntry> Table, uint16_t Opcode)
{
    const auto entry = std::find_if(Table.begin(), Table.end(),
                                    [&](const SimQorvCommandEntry& Candidate) { return Candidate.Opcode == Opcode; });
    return entry != Table.end() ? &*entry : nullptr;
}

// Runs the descriptor's command from the table, or answers that the firmware has none.
inline void SimQorvRunFromTable(std::span<const SimQorvCommandEntry> Table, SimQorvDevice& Device,
                                SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer, size_t Capacity,
                                uint16_t& Retval)
{
    const SimQorvCommandEntry* entry = SimQorvFindCommand(Table, le::Get16(Descriptor, SimDescOpcode));
    if (entry == nullptr) {
        Retval = QorvRcNotImplemented;
        return;
    }
    SimQorvCommand command{Device, Descriptor, Buffer, Capacity, Retval};
    entry->Run(command);
}

}  // namespace sim
