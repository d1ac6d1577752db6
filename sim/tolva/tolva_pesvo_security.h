// The newest module-3 model's signed modules on the simulated board: the signature
// headers its flash is made with, the factory settings' netlist minimum, the assigned
// device ID register, the capability bits of the checks, and their vornsim keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"

namespace sim {

// Both banks of every module get their header (Control decides nothing: both are signed
// alike); the factory settings' netlist record gets its minimum.
void SimPesvoPutSignatures(std::vector<uint8_t>& Flash, const SimFunction& Lead);
// The number of a capability record as the firmware lists it.
uint32_t PesvoCapabilityNumber(const SimDeviceVisit& V, uint16_t Id, uint32_t Number);
// The assigned-device-ID register, when Offset is it (true).
bool PesvoSecurityReadRegister(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);

bool ApplyPesvoSecurityKnob(SimPesvoKnobs& Knobs, const std::string& Field, const std::string& Value, bool* Handled,
                            std::string* Expected);
std::string PesvoSecurityKnobsText(const SimPesvoKnobs& Knobs);

}  // namespace sim
