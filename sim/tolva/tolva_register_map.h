// Which bits each generation's register map keeps in the registers the driver writes as
// plain storage: the transmit rings' base registers (and the first generation's receive
// rings') hold no bits below bit 7, and the first generation's control, packet-buffer size and PCI control registers hold only the
// bits of its own map. A port's knob can leave one register stuck at its value.
#pragma once

#include <cstdint>

#include "sim/tolva/tolva_hardware.h"

namespace sim {

struct SimDeviceVisit;

// The bits of Offset that keep what is written (0xFFFFFFFF for a plain register).
uint32_t TolvaStoredBits(TolvaModel Model, uint32_t Offset);
// A register write as the map takes it: false when the port's stuck register swallowed
// it, else true with *Value reduced to the bits the register keeps.
bool TolvaMapRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// The pins register as device 0x10C8 shows it: bit 1 is its onboard fan's alarm.
uint32_t TolvaFanPins(const SimDeviceVisit& V, uint32_t Pins);

}  // namespace sim
