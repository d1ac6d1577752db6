// The older module-0 generations' boards on the simulated device: their medium and EEPROM,
// the MDIO bus bit-banged on device control's pins, the fibre signal pin and receive
// configuration word, the second address of device control and the interconnect registers
// of the chipset LAN with its Hulgra PHY.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"
#include "sim/gemra/gemra_hardware_families.h"

namespace sim {

// The board's row, or null for the later generations.
const GemraOlderBoard* GemraOlderBoardOf(uint16_t DeviceId);
// False for a board without a copper PHY (the fibre and SerDes ports).
bool GemraHasCopperPhy(const SimFunction& Function);
// Whether anything answers on the MDI control register: a copper PHY, or the later bodra
// parts' internal SerDes.
bool GemraAnswersOnMdi(const SimFunction& Function);
// The EEPROM the board carries: the knob's, or the older generation's own part while the
// knob keeps its default.
SimEepromKind GemraBoardEeprom(const SimFunction& Function);
// Registers the older boards answer themselves (device control's input pins, the receive
// configuration word); false for any other.
bool GemraFamiliesRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// Device control was written (at either address): the MDIO pins move.
void GemraFamiliesControlWritten(SimDeviceVisit& V, uint32_t Control);
// Registers the older boards take themselves (the interconnect's control and status
// register); false for any other.
bool GemraFamiliesWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The offset a write lands on: the second address of device control is device control.
uint32_t GemraFamiliesWriteOffset(const SimFunction& Function, uint32_t Offset);

}  // namespace sim
