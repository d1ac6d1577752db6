// The simulated module-5 NVM's signed flash modules: the pointer and partition words of
// the Shadow RAM, and the modules with their headers in the flash image.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_nvm.h"
#include "sim/sim_host.h"

namespace sim {

// Whether the board's flash and Shadow RAM hold the modules (a small test board may not, nor a
// layout without room for its MAC type's structured modules). The device ID (of the adapter's
// functions) picks the MAC type's modules and sizes, and module 9.
bool SimQorvHasModules(const SimQorvDescription& Board, uint16_t DeviceId);
void SimQorvPutModulePointers(const SimQorvDescription& Board, uint16_t DeviceId, std::vector<uint16_t>& Words);
void SimQorvPutModules(const SimQorvDescription& Board, uint16_t DeviceId, std::vector<uint8_t>& Flash);
// Offset, from the start of the module a Shadow RAM pointer word names, made a flash offset;
// false for an unset or zero pointer (no module) or a word outside the Shadow RAM.
bool SimQorvModuleBase(SimQorvDevice& Device, uint32_t PointerWord, uint32_t* Offset, bool Write = false);
// An EMP reset or a power-up: the firmware runs the EMP image the flash holds, whose version
// (major, minor, at byte 968 of the image word 0x0B names) the adapter's board reports from
// then on. A flash without that image leaves the board's version.
void SimQorvRunStoredEmpImage(SimSession& Session, const SimFunction& Function, SimQorvNvm& Nvm);
// 0x0707: the minimal security revision (words 0x60-0x6F, in the Shadow RAM's working copy,
// which the caller's checksum update commits) of module type Module becomes Value; module 0
// sets each signed module's of the MAC type to the revision its header in the flash carries.
// Nothing for a module without a minimal revision, false when a word cannot be written.
std::optional<bool> SimQorvUpdateMinSecurityRevision(SimQorvNvm& Nvm, uint16_t DeviceId, uint8_t Module,
                                                     uint32_t Value);

}  // namespace sim
