// The newest module-3 model's side of the simulated module-3 device: its register window,
// the registers it answers beyond the family's (both admin-command sets, the event and
// firmware-mode register, the flash status, access, mode and exposure registers and the
// flash controller), its reset values, the openings that find a foreign Tools owner, and
// its vornsim keys.
#pragma once

#include <cstdint>
#include <string>

#include "sim/core/device_store.h"
#include "sim/sim_host.h"

namespace sim {

bool IsPesvoFunction(const SimFunction& Function);
// Bytes of BAR 0 the function decodes as registers.
uint32_t PesvoRegisterWindow();

// What the model adds to the family's reset values.
void PesvoResetRegisters(const SimFunction& Function, SimRegisterValues& Registers);
// The register as the model answers it, when it is one of the model's (true).
bool PesvoReadRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value);
// A write the model acts on (true); the others are kept as written.
bool PesvoWriteRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// The first visit of this process: the opening faults leave another program's Tools owner.
void PesvoOpened(SimDeviceVisit& V);

// One tolva.ADDR.FIELD key of the model; Handled is false when the field is not one of them.
bool ApplyPesvoKnob(SimPesvoKnobs& Knobs, const std::string& Field, const std::string& Value, bool* Handled,
                    std::string* Expected);
// The knobs that are not at their defaults, as show prints them (" recovery_mode ...").
std::string PesvoKnobsText(const SimPesvoKnobs& Knobs);

}  // namespace sim
