// The simulated module-5 port's link model: what its firmware's PHY and link commands
// answer and change, the link-state and MDIO registers of the MAC, and the loopback the
// port runs (for the data path's frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/core/admin_ring.h"
#include "sim/core/register_file.h"

namespace sim {

struct SimDeviceVisit;
struct SimQorvDevice;
struct SimQorvDescription;
struct SimQorvLinkBoard;

// Whether the firmware's link model answers the opcode.
bool SimQorvIsLinkCommand(uint16_t Opcode);
// One PHY or link command: Retval gets the firmware's return code.
void SimQorvRunLinkCommand(SimQorvDevice& Device, const SimQorvDescription& Board, SimDescriptor& Descriptor,
                           std::vector<uint8_t>& Buffer, size_t Capacity, uint16_t& Retval);
// The host looks at the PF admin receive ring: true, with the link-status event in Event,
// when the port's link went down or up since it last told (the knobs' drops included) and
// link-status events are on.
bool SimQorvLinkEventDue(SimDeviceVisit& V, const SimQorvDescription& Board, SimDescriptor& Event);
// The set-loopback mode byte the port runs (0 none, 1 MAC, 5 PHY, 6 or 8 external).
uint8_t SimQorvLinkLoopback(const SimRegisterFile& Registers);
// Whether the board's external PHY turns the port's frames round by its loopback registers.
bool SimQorvExternalPhyLoops(const SimRegisterFile& Registers);
// The port's link (Port, as its cable leaves it) while its PHY turns the frames round, by the
// external PHY's registers or the firmware's PHY loopback: up whatever the cage holds, unless
// the board's own link (Own) is down.
SimQorvLinkBoard SimQorvLinkInsidePhyLoop(const SimRegisterFile& Registers, const SimQorvLinkBoard& Own,
                                          SimQorvLinkBoard Port);
// What show prints of them (qorv_link_text): the loopback the port runs (nothing for none),
// and the firmware the board's external PHY carries (nothing without one).
std::string SimQorvLinkText(const SimRegisterFile& Registers);
std::string SimQorvPhyFirmwareText(const SimQorvLinkBoard& Link);
// The link-state register as the MAC shows it.
uint32_t SimQorvLinkStateRegister(const SimRegisterFile& Registers, const SimQorvDescription& Board,
                                  const SimQorvLinkBoard& Port);
// A write to an MDIO, I2C or sideband command register of the MAC: an MDIO frame runs on the port's
// external PHY at once (the busy bit clears) unless the controller is stuck; an I2C command
// reads or writes the device behind the port and shows ready (or its error). False for
// another register.
bool SimQorvLinkRegisterWrite(SimRegisterFile& Registers, const SimQorvDescription& Board,
                              const std::filesystem::path& AdapterDirectory, uint32_t Offset, uint32_t Value);
// A register of the link the MAC computes (the MDIO address registers of a board with an
// external PHY, the I2C parameters with their line levels); false for another.
bool SimQorvLinkRegisterRead(const SimRegisterFile& Registers, const SimQorvDescription& Board, uint32_t Offset,
                             uint32_t* Value);

}  // namespace sim
