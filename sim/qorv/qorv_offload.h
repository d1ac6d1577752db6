// The simulated module-5 device's receive-side scaling, added VSIs, VEBs and UDP tunnels: the
// firmware commands that set a VSI's RSS key and table, add and delete VSIs, VEBs, their
// filters and tunnel ports, and the queue a received frame gets from an added VSI's filter
// or from the hash under the key and table in force.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/register_file.h"
#include "sim/qorv/qorv_hardware.h"

namespace sim {

struct SimQorvDevice;

// Whether the offload commands answer the opcode.
bool SimQorvIsOffloadCommand(uint16_t Opcode);
// One VSI, VEB, element, RSS or tunnel command: Retval gets the firmware's code.
void SimQorvRunOffloadCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                              size_t Capacity, uint16_t& Retval);
// The function's VEBs as switch elements, appended in SEID order.
void SimQorvAppendVebs(const SimRegisterFile& Registers, uint32_t Pf, std::vector<QorvSwitchElementRecord>& Into);

// The filters of a VSI the PF added (the SEID's valid bit aside): false when the SEID is none
// of them; else the command was answered (Retval).
bool SimQorvAddedVsiFilters(SimRegisterFile& Registers, uint32_t Pf, uint16_t Seid, bool Add,
                            std::span<const uint8_t> Elements, uint16_t Count, uint16_t& Retval);
// The queue of an added VSI's filter that takes the frame (address and VLAN 0 or any).
std::optional<uint32_t> SimQorvAddedVsiQueue(const SimRegisterFile& Registers, std::span<const uint8_t> Frame);
// The receive queue (its first filter's) of each VSI the PF added below one of its VEBs, in
// slot order: the VSIs the VEB bridges besides the PF's main one. Empty without such a VSI.
std::vector<uint32_t> SimQorvBridgedVsiQueues(const SimRegisterFile& Registers, uint32_t Pf);
// What vornsim show prints of the VEBs and added VSIs (empty when there are none).
std::string SimQorvAddedElementsText(const SimRegisterFile& Registers);

// Where a received frame goes: the receive queue of the PF, and its hash when the frame was hashed.
struct SimQorvRssChoice {
    uint32_t Queue = 0;
    uint32_t Hash = 0;
    bool Hashed = false;
};
// A frame is hashed while the hash-enable bit of its class is set: the Toeplitz hash of its
// addresses (and TCP ports) under the VSI's firmware key or the PF's key registers, its
// table entry (the VSI's firmware table or the PF's) picking a queue within the main VSI's
// traffic-class-0 mapping. Others go to the mapping's first queue.
SimQorvRssChoice SimQorvRssChoose(const SimRegisterFile& Registers, uint32_t Pf, std::span<const uint8_t> Frame);
// The UDP port of the PF's VXLAN tunnel filter, 0 without one.
uint16_t SimQorvVxlanPort(const SimRegisterFile& Registers);

}  // namespace sim
