// A module-0 function's medium when it is not a plain copper PHY: the SFP cage with its
// module behind the I2C command register, the SerDes port's PCS, and the link the MAC sees
// through them (gemra_hardware_media.h holds the boards and modules).
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/core/device_store.h"
#include "sim/core/register_file.h"
#include "sim/gemra/gemra_hardware_media.h"
#include "sim/gemra/gemra_phy.h"

namespace sim {

// The board's row, or null for a board of plain copper.
const GemraMediaBoard* GemraMediaBoardOf(uint16_t DeviceId);
// Whether the sfp_module knob names a module ("" and "absent" too).
bool GemraSfpModuleKnown(std::string_view Name);
// The module in the function's cage, or null for no cage or an empty one.
const GemraSfpModule* GemraSfpModuleOf(const SimFunction& Function);
// Extended control's link mode at power-up.
void GemraMediaResetRegisters(const SimFunction& Function, SimRegisterValues& Registers);
// A MAC reset: extended control's link mode stays as the driver last wrote it.
void GemraMediaKeepOverReset(const SimDeviceVisit& V, SimRegisterValues& Registers);
// The PCS link status; false for another register or board.
bool GemraMediaRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// The I2C command register on a board with a cage; false for another register or board.
bool GemraMediaWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The link the MAC has on a SerDes or SGMII port (the optical module's, or the SGMII PHY's),
// and on the media-swap board either side's; false for a board of plain copper.
bool GemraMediaLinkOf(const SimDeviceVisit& V, GemraPhyLink* Link);
// The status register's speed strap of the board (bits 12-13).
uint32_t GemraMediaStatusStrap(const SimFunction& Function);
// One byte of the module's memory as it holds it (a test's look).
uint8_t GemraSfpByte(const SimDeviceVisit& V, uint32_t Address);

}  // namespace sim
