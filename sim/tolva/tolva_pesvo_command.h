// A command of the newest module-3 model's simulated firmware as its topic files run it:
// the request (descriptor, buffer and the room the driver gave for the answer) and the
// opcode table each topic keeps, with the one loop that runs a row.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"

namespace sim {

struct PesvoRequest {
    SimDeviceVisit& V;
    SimDescriptor& D;
    std::vector<uint8_t>& Buffer;
    uint32_t Capacity;
    void Answer(uint16_t Retval) { le::Put16(D, SimDescRetval, Retval); }
};

struct PesvoHandler {
    uint16_t Opcode;
    void (*Run)(PesvoRequest& R);
    bool Reply;  // false: the buffer carried the request and nothing goes back
};

// Runs the table's row for the descriptor's opcode (true), none when it has no row.
inline bool PesvoRunFromTable(std::span<const PesvoHandler> Table, SimDeviceVisit& V, SimDescriptor& Descriptor,
                              std::vector<uint8_t>& Buffer, uint32_t Capacity)
{
    const uint16_t opcode = le::Get16(Descriptor, SimDescOpcode);
    for (const PesvoHandler& row : Table) {
        if (row.Opcode == opcode) {
            PesvoRequest request{V, Descriptor, Buffer, Capacity};
            row.Run(request);
            if (!row.Reply) {
                Buffer.clear();
            }
            return true;
        }
    }
    return false;
}

}  // namespace sim
