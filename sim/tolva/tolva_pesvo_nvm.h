// The newest module-3 model's simulated NVM: the flash image built consistent (two
// Shadow RAM banks with the checksum, the preserved-field area with the part number, MAC
// addresses and minimum security revisions, the factory-settings area, the NVM, option-ROM
// and netlist modules in two banks each with their headers), over sim/core's flash image
// (working copy, dump into the other bank, power loss after the Nth flash operation, NVM
// write failures), and the firmware's NVM state (the NVM owner, the banks switched since
// it came up, a dump in flight) in a small file beside the flash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/core/flash_image.h"

namespace sim {

// File names inside the adapter directory.
constexpr const char* PesvoFlashFile = "pesvo_flash.bin";
constexpr const char* PesvoShadowRamFile = "pesvo_shadow_ram.bin";
constexpr const char* PesvoNvmStateFile = "pesvo_nvm.state";

// What the firmware keeps of its NVM between commands.
struct SimPesvoNvmState {
    bool Powered = true;
    int DumpTarget = -1;            // the Shadow RAM bank a dump was writing
    uint8_t PendingActivation = 0;  // banks switched since the firmware came up: 1 NVM, 2 OROM, 4 netlist
    uint8_t OwnerPf = 0;            // the PF holding the NVM resource, plus 1 (0: nobody)
    uint64_t OwnerExpiresNs = 0;
    bool operator==(const SimPesvoNvmState&) const = default;
};

// One updatable module: its pointer word (the module type ID of its commands), its first
// bank and bank size, the control word's bit of its second bank, its pending bit and the
// activation bit that switches it.
struct SimPesvoModule {
    uint16_t Pointer;
    uint32_t Offset;
    uint32_t Size;
    uint16_t SecondBankBit;
    uint8_t PendingBit;
    uint16_t ActivateBit;
};
std::span<const SimPesvoModule> SimPesvoModules();
const SimPesvoModule* SimPesvoFindModule(uint16_t Pointer);
uint32_t SimPesvoBankStart(const SimPesvoModule& Module, uint16_t Control, bool Inactive);

// 0xBABA minus the sum of every word but the checksum word and the VPD and ALT areas.
uint16_t SimPesvoShadowRamChecksum(std::span<const uint16_t> Words);
// A PFA record: the word number of its type word and its value length, or false.
bool SimPesvoFindTlv(std::span<const uint16_t> Words, uint16_t Type, uint32_t* At, uint16_t* Length);
// The flash the adapter is made with (the lead function's view of its siblings' addresses).
std::vector<uint8_t> SimPesvoBuildFlash(const SimHost& Host, const SimFunction& Lead);

class SimPesvoNvm final : public SimFlashImage {
public:
    SimPesvoNvm(std::filesystem::path Directory, SimFlashFaults Faults);
    // Opens the files, making them from the image first when the adapter has none yet.
    bool Open(const SimHost& Host, const SimFunction& Lead, std::string* Error);
    // Power-up: a dump cut short settles, the working copy is reloaded, the owner and the
    // pending activations are forgotten.
    bool Boot(std::string* Error);
    SimPesvoNvmState& State() { return State_; }
    bool SaveState(std::string* Error) override;
    void UseClock(SimSession* Session) { Clock = Session; }

private:
    void Spend(uint64_t Nanoseconds) override;
    bool& Powered() override { return State_.Powered; }
    int& DumpTarget() override { return State_.DumpTarget; }
    bool LoadState(std::string* Error);

    SimSession* Clock = nullptr;
    SimFileDescriptor StateFile;
    SimPesvoNvmState State_;
    SimPesvoNvmState Saved;
};

// Runs Work on the adapter's NVM under the adapter's lock (false when it cannot be opened):
// what this process keeps of it stays good while no other process touched the adapter.
bool SimPesvoWithNvm(SimDeviceVisit& V, const std::function<void(SimPesvoNvm&)>& Work);
// A host reboot of the adapter's function: its NVM powers up again.
void SimPesvoNvmReboot(SimDeviceVisit& V);
// The adapter's flash as it stands (vornsim and tests).
bool SimPesvoReadFlash(SimDeviceVisit& V, std::vector<uint8_t>* Bytes);

// One tolva.ADDR.FIELD key of the NVM (*Handled false when the field is not one of them),
// and the NVM knobs not at their defaults as show prints them.
bool ApplyPesvoNvmKnob(SimPesvoKnobs& Knobs, const std::string& Field, const std::string& Value, bool* Handled,
                       std::string* Expected);
std::string PesvoNvmKnobsText(const SimPesvoKnobs& Knobs);

}  // namespace sim
