// The simulated PenkoEM_a firmware's PHY commands: the PHY token of each port and the
// activities of the PHY it manages (information, link set-up and state, forced link down,
// resets). Its state is a few words of the function's device, kept by the caller.
#pragma once

#include <cstdint>
#include <span>

#include "sim/core/device_store.h"
#include "sim/tolva/tolva_hardware_hic.h"

namespace sim {

// Where the firmware keeps its words (keys below 0x100); unwritten words read 0.
class SimFwPhyStore {
public:
    virtual uint32_t Get(uint32_t Key) const = 0;
    virtual void Set(uint32_t Key, uint32_t Value) = 0;

protected:
    ~SimFwPhyStore() = default;
};

// What the firmware sees of the link when it answers.
struct SimFwPhyInputs {
    bool LinkUp = false;
    bool OverTemperature = false;
    bool TokenBusy = false;  // another owner holds the token for this request
};

// The firmware's words: the token holder flag, the last link set-up word, the forced-
// down flag, the PHY resets and the activities run.
constexpr uint32_t SimFwPhyTokenHeld = 0x00;
constexpr uint32_t SimFwPhyLinkSetup = 0x04;
constexpr uint32_t SimFwPhyForcedDown = 0x08;
constexpr uint32_t SimFwPhyResets = 0x0C;
constexpr uint32_t SimFwPhyActivities = 0x10;

// The command when it is one of these (false: another command), answered in place.
bool SimFwPhyCommand(SimFwPhyStore& Store, const SimFwPhyInputs& In, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes);

// Where a function's device keeps the firmware's words: this offset + the key.
constexpr uint32_t TolvaFwPhyDeviceWords = 0xA5000000;

// The same on a function's device: its words beside its registers, the link and
// temperature of its port, the token-busy fault of the host.
bool TolvaFwPhyHostInterfaceCommand(SimDeviceVisit& V, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes);

}  // namespace sim
