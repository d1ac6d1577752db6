// The simulated module-7 firmware's NVM side: NVM reads, module erases and updates of the
// inactive banks with the reset level they need, write activation that switches banks
// (refusing a lower security revision), the EMP reset that brings the new banks up, the
// unified-update hand-over, sanitize, certificates, the firmware log and debug dump, the
// external PHY's NVM, GPIO pins and the port MAC address; and what the capabilities and the
// firmware version report of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_host.h"
#include "sim/uvo/uvo_flash.h"
#include "sim/uvo/uvo_nvm_knobs.h"

namespace sim {

struct SimUvoDevice;

// One updatable module: its pointer word (the module type ID of its commands), its two
// banks, the control-word bit of its second bank, its pending-activation bit and the
// 0x0707 command bit that switches it.
struct SimUvoModuleBank {
    const char* Name;
    uint16_t Pointer;
    uint32_t Offset;
    uint32_t Size;
    uint16_t SecondBankBit;
    uint8_t PendingBit;
    uint16_t ActivateBit;
};
std::span<const SimUvoModuleBank> SimUvoModuleBanks();
// Where a module's bank lies: the active one by the control word the working copy holds
// now, or the other.
uint32_t SimUvoBankStart(const SimUvoModuleBank& Module, uint16_t Control, bool Inactive);

// A capability element of 0x000B.
struct SimUvoCapability {
    uint16_t Id;
    uint32_t Number;
    uint32_t Logical;
    uint32_t Physical;
};
// The device capabilities of updates: pending updates (the description's knobs and the
// banks switched since the firmware came up), the update and dump capabilities of the
// knobs, and the external PHY's image.
void SimUvoNvmCapabilities(SimUvoDevice& Device, const SimUvoDescription& Uvo, SimUvoNvm& Nvm,
                           std::vector<SimUvoCapability>& Elements);

// The firmware the device runs: the record of the NVM bank it came up on, else the description's.
struct SimUvoFirmwareVersion {
    std::array<uint8_t, 3> Firmware{};
    std::array<uint8_t, 3> Api{};
    uint32_t Build = 0;
};
SimUvoFirmwareVersion SimUvoRunningFirmware(SimUvoNvm& Nvm, const SimUvoDescription& Uvo);
// The record an NVM bank carries, if any.
bool SimUvoBankFirmware(SimUvoNvm& Nvm, uint32_t BankStart, SimUvoFirmwareVersion* Version);
// The security revision in a module bank's CSS header (by the device's MAC type).
bool SimUvoBankSrev(SimUvoNvm& Nvm, uint16_t DeviceId, const SimUvoModuleBank& Module, uint32_t BankStart,
                    uint32_t* Srev);

// What a command asks of the firmware after its reply is written: an EMP reset.
struct SimUvoNvmOutcome {
    bool EmpReset = false;
};
// Runs an NVM-side opcode (false: not one of them) with *Retval as its answer.
bool SimUvoRunNvmCommand(SimUvoDevice& Device, SimUvoDescription& Uvo, SimUvoNvm& Nvm, std::array<uint8_t, 32>& D,
                         std::vector<uint8_t>& Buffer, size_t Capacity, uint16_t* Retval, SimUvoNvmOutcome* Outcome);
// The EMP reset of 0x0709: the firmware comes up again on the switched banks, the reset
// status shows it running for the knob's reads.
void SimUvoEmpReset(SimUvoDevice& Device);
class SimRegisterFile;
// 0xB8188 as the host reads it: a reset still running counts one read down (the count
// lives with the device's registers, not in a file of its own).
uint32_t SimUvoReadResetStatus(SimRegisterFile& Registers, SimSession& Session);

// What vornsim show prints of an adapter's modules and flash once its NVM is made: per
// module its active bank, version, security revision and a pending activation, then the
// flash mode with the NVM knobs set; and the firmware it runs. Nothing for a device whose
// files are not made yet (false with Error when they cannot be read).
bool SimUvoModulesText(const std::filesystem::path& AdapterDirectory, const SimFunction& Function, std::string* Text,
                       SimUvoFirmwareVersion* Running, std::string* Error);

// The certificate slot files of 0xDD03.
std::string SimUvoSpdmSlotFile(uint32_t Slot);
// The distribution-point address 0xDD02 answers.
std::string SimUvoSpdmUrl(const SimFunction& Function);

}  // namespace sim
