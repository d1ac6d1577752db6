// The wosk PHY of the bofel and bomov boards: registers above 15 are reached through the
// page register (31), which takes the whole register number; the port status reports the
// resolved speed, the AGC value registers of the four channels the code the cable length
// is read from. The standard registers are the common copper model's (gemra_phy).
#pragma once

#include <cstdint>

#include "sim/core/device_store.h"

namespace sim {

constexpr uint32_t GEMRA_WOSK_PHY_ID = 0x02A80380;
constexpr uint32_t GEMRA_WOSK3_PHY_ID = 0x02A80390;  // the chipset LAN's, with the same DSP
// The AGC code every channel reports for the simulated 30 m cable.
constexpr uint16_t GEMRA_WOSK_AGC_CODE = 37;

// One MDI transaction to a wosk PHY: true when the wosk model answered it (registers 16-31
// and their pages, the expansion register of a faulted parallel detection), false for the
// common model's registers or another PHY.
bool GemraPhyWoskRead(SimDeviceVisit& V, uint8_t Register, uint16_t* Value);
bool GemraPhyWoskWrite(SimDeviceVisit& V, uint8_t Register, uint16_t Value);
// A test's hand on the cable: the AGC code channel (0-3) reports.
void GemraPhyWoskSetAgcCode(SimDeviceVisit& V, uint32_t Channel, uint16_t Code);
// A test's hand on the partner: one that does not autonegotiate, which the PHY's parallel
// detection faults on (the expansion register shows it).
void GemraPhyWoskSetParallelFault(SimDeviceVisit& V, bool Fault);
// A PHY reset: the DSP lets the link go and drops a queued capture (gemra_phy_dsp.h).
void GemraPhyWoskReset(SimDeviceVisit& V);
// The value the PHY last took for a paged register (Address as the driver names it).
uint16_t GemraPhyWoskRegister(const SimDeviceVisit& V, uint32_t Address);

}  // namespace sim
