// The simulated module-5 switch: each PF's main VSI with its properties, MAC-VLAN and cloud
// filters and promiscuous modes kept among the function's registers, the firmware commands
// that change them, and what a frame meets on its way in (the port VLAN inserted on its way
// out, the filters deciding whether the VSI takes it and on which queue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/register_file.h"

namespace sim {

struct SimQorvDevice;
struct SimFunction;

// Whether the switch answers the opcode.
bool SimQorvIsSwitchCommand(uint16_t Opcode);
// One MAC address, VSI, filter or promiscuous command: Retval gets the firmware's code.
void SimQorvRunSwitchCommand(SimQorvDevice& Device, SimDescriptor& Descriptor, std::vector<uint8_t>& Buffer,
                             size_t Capacity, uint16_t& Retval);
// The properties block of the PF's main VSI as the firmware keeps it.
void SimQorvVsiProperties(const SimRegisterFile& Registers, uint32_t Pf, std::span<uint8_t> Into);

// A PF reset gives the PF's main VSI back the firmware's receive filters: its station
// filter alone, no cloud filter, the promiscuous default (the properties block stays).
void SimQorvVsiResetFilters(SimRegisterFile& Registers, uint32_t Pf);
// Whether the PF's main VSI has its switch loopback on (both loopback bits of its switch word).
bool SimQorvVsiLoopback(const SimRegisterFile& Registers, uint32_t Pf);
// A frame the PF sends: the port VLAN inserted when its main VSI asks for it.
void SimQorvVsiTransmit(const SimRegisterFile& Registers, uint32_t Pf, std::vector<uint8_t>& Frame);
// Whether the VSI's port-VLAN mode leaves a received frame's tag in the frame (else the
// receive write-back takes it).
bool SimQorvVsiKeepsTag(const SimRegisterFile& Registers, uint32_t Pf);
// Whether the PF's main VSI takes a frame: broadcast, multicast and unicast by the
// promiscuous modes and the MAC-VLAN filters (the station address until filters exist).
bool SimQorvVsiAccepts(const SimRegisterFile& Registers, const SimFunction& Function, uint32_t Pf,
                       std::span<const uint8_t> Frame);
// Whether an address of the PF's main VSI claims the frame's destination: the station
// address or a MAC-VLAN filter (the promiscuous modes aside).
bool SimQorvVsiClaims(const SimRegisterFile& Registers, const SimFunction& Function, uint32_t Pf,
                      std::span<const uint8_t> Frame);
// The queue the MAC-VLAN filter of the PF's main VSI that claims the frame steers it to,
// when that filter names one.
std::optional<uint32_t> SimQorvVsiFilterQueue(const SimRegisterFile& Registers, const SimFunction& Function, uint32_t Pf,
                                              std::span<const uint8_t> Frame);
// Whether a cloud filter of the PF's main VSI takes a frame that a tunnel the port knows
// carries (NVGRE, or VXLAN to VxlanPort, 0 for none), and the queue the filter names.
struct SimQorvCloudMatch {
    bool Matched = false;
    std::optional<uint32_t> Queue;
};
SimQorvCloudMatch SimQorvCloudFilterMatch(const SimRegisterFile& Registers, uint32_t Pf, std::span<const uint8_t> Frame,
                                          uint16_t VxlanPort);
// Counts a frame in the port's and the VSI's transmit or receive counters (wrapping at 40 bits).
void SimQorvCountTraffic(SimRegisterFile& Registers, uint32_t Port, uint32_t Vsi, bool Transmit,
                         std::span<const uint8_t> Frame);
// What vornsim show prints of the PF's main VSI (empty while nothing was set).
std::string SimQorvVsiText(const SimRegisterFile& Registers, uint32_t Pf);

}  // namespace sim
