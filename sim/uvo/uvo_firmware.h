// The simulated module-7 firmware: answers the admin commands a device's transports carry,
// from one table by opcode, over the NVM storage of uvo_flash.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "sim/sim_host.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

struct SimUvoDevice;
class SimUvoNvm;

// Descriptor: the 32 bytes the driver wrote, replaced by the reply. Buffer: the request
// data in, the reply data out (never above the request's datalen capacity).
void SimUvoRunAdminCommand(SimUvoDevice& Device, std::array<uint8_t, 32>& Descriptor, std::vector<uint8_t>& Buffer);
// Work on the adapter's NVM storage and firmware state as the commands see them (kept
// between commands while no other process ran any); the state is saved afterwards. False
// when the NVM cannot be opened.
// Every command comes this way: Work goes as a plain function and its context, which
// costs no allocation (the template below makes them of any callable).
using SimUvoNvmWork = void (*)(void* Context, SimUvoNvm& Nvm, SimUvoDescription& Uvo);
bool SimUvoWithNvm(SimUvoDevice& Device, SimUvoNvmWork Work, void* Context);
template <typename Work>
bool SimUvoWithNvm(SimUvoDevice& Device, Work&& Do)
{
    return SimUvoWithNvm(
        Device,
        [](void* Context, SimUvoNvm& Nvm, SimUvoDescription& Uvo) {
            (*static_cast<std::remove_reference_t<Work>*>(Context))(Nvm, Uvo);
        },
        &Do);
}
// A reset that a trigger register started (1 CoreR, 2 GlobalR, 3 EMP reset, 4 PF reset).
void SimUvoFirmwareReset(SimUvoDevice& Device, uint32_t Level);
// Called once when the device directory is created: the flash image and firmware state.
bool SimUvoFirmwareCreate(SimUvoDevice& Device, std::string* Error);
// A host reboot: the working copy is reloaded from flash (uncommitted writes are lost),
// the pending port option becomes active, update-pending marks clear, NVM ownership and
// the mailbox are released.
bool SimUvoFirmwareReboot(SimUvoDevice& Device, std::string* Error, bool* TookPendingOption = nullptr);

// The description the firmware works from: the function's own, or the default board of
// its device ID when the description has none.
SimUvoDescription UvoEffectiveDescription(const SimFunction& Function);

// What vornsim show prints of a device's NVM, read from its files (or from the image it
// would start with when it has not been powered yet).
struct SimUvoNvmView {
    bool FromFiles = false;
    bool Powered = true;
    bool OptionsKnown = false;
    uint8_t ActiveOption = 0;
    bool PendingOption = false;
    uint8_t Pending = 0;
    int TxBalancing = -1;  // -1 no record, else 0/1
    int Siov = -1;         // -1 no items, 0 mixed, 1 enabled, 2 disabled
    std::vector<int> CagePower;  // half-watts per cage, -1 no override
    int ValidBank = -1;
    bool ChecksumGood = false;
};
// False, with Error, when the files are there but cannot be used.
bool SimUvoReadNvmView(const std::filesystem::path& DeviceDirectory, const SimFunction& Function,
                       SimUvoNvmView* View, std::string* Error);
// The text of a port option as the tool names it ("4x25", "100-2x25", ...).
std::string UvoOptionText(const SimUvoPortOption& Option);

}  // namespace sim
