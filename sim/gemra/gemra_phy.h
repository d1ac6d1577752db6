// The copper PHY behind a module-0 function's MDI control: control and status with
// autonegotiation against a simulated link partner, forced speed and duplex, loopback,
// power down, the pages of the M88 kind and the vendor registers each kind reports its
// resolved link, cable and MDI state in. Its registers live in the device's register file.
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

// Whether the board's PHY answers at that address of the MDI bus.
bool GemraPhyAnswersAt(const SimDeviceVisit& V, uint32_t Address);
// One MDI transaction to the PHY at that address: a read answers, a write acts.
uint16_t GemraPhyRead(SimDeviceVisit& V, uint8_t Register);
void GemraPhyWrite(SimDeviceVisit& V, uint8_t Register, uint16_t Value);
// Register Register of page Page as the PHY holds it (a test's look, which changes nothing).
uint16_t GemraPhyRegister(const SimDeviceVisit& V, uint32_t Page, uint8_t Register);
// The chipset-LAN PHY's extended register at Address (a test's look).
uint16_t GemraPhyEmiRegister(const SimDeviceVisit& V, uint16_t Address);
// The wake-up page's register at Address (a test's look).
uint16_t GemraPhyWakeupRegister(const SimDeviceVisit& V, uint16_t Address);
// Register Register of Clause-45 device Device as the PHY holds it (a test's look).
uint16_t GemraPhyMmdRegister(const SimDeviceVisit& V, uint32_t Device, uint32_t Register);
// Device control was written: its PHY reset bit puts the PHY's registers back to their
// reset values.
void GemraPhyControlWritten(SimDeviceVisit& V, uint32_t Control);
// Whether device control has powered the board's jv PHY down.
bool GemraPhyPoweredDown(const SimDeviceVisit& V);
// The link the PHY has, as the MAC's status register shows it: up, Mb/s, full duplex.
struct GemraPhyLink {
    bool Up = false;
    uint32_t Speed = 0;
    bool Full = false;
};
GemraPhyLink GemraPhyLinkOf(const SimDeviceVisit& V);
// Whether the PHY's control register has its loopback bit set (the data path loops there).
bool GemraPhyInLoopback(const SimDeviceVisit& V);
// The link as the MAC sees it: the PHY's (the board's link knob without a PHY), its
// indication inverted by device control, at the speed and duplex device control forces.
GemraPhyLink GemraMacLinkOf(const SimDeviceVisit& V);
// MAC registers the PHY answers in (jesko's PHY power-management register with its reset
// complete bit); false for any other.
bool GemraPhyMacRegisterRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);

}  // namespace sim
