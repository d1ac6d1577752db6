// The flash of the module-3 boards' external 10GBASE-T PHY behind its NVR command
// registers: the part on the board, its cells in the port's register file beside the
// PHY's registers (so that device resets and reboots keep them and every process sees
// them), and the knobs that keep the interface or the flash busy.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/phy/phy_external.h"

namespace sim {

// The part the boards carry: 256 KB, JEDEC 1F 43 01.
constexpr uint8_t TolvaPhyFlashManufacturer = 0x1F;
constexpr uint8_t TolvaPhyFlashType = 0x43;
constexpr uint8_t TolvaPhyFlashCapacity = 0x01;
constexpr uint32_t TolvaPhyFlashSize = 0x40000;

// The NVR interface of the port's PHY for one management-interface cycle, over the PHY's
// register store (Store) and the port's flash cells.
class TolvaPhyNvr {
public:
    TolvaPhyNvr(SimDeviceVisit& V, SimMdioStore& Store);
    SimNvrInterface* Interface() { return &Nvr_; }

private:
    class Cells final : public SimPhyStorage {
    public:
        explicit Cells(SimDeviceVisit& V) : V_(V) {}
        uint32_t Size() const override { return TolvaPhyFlashSize; }
        uint8_t Read(uint32_t Address) override;
        void Write(uint32_t Address, uint8_t Value) override;

    private:
        SimDeviceVisit& V_;
    };

    Cells Cells_;
    SimNvrPhyConfig Config_;
    SimNvrInterface Nvr_;
};

// The simulator's own view of the port's PHY flash, from its start.
std::vector<uint8_t> TolvaPhyFlashBytes(const SimDeviceVisit& V, uint32_t Length);
void SetTolvaPhyFlashBytes(SimDeviceVisit& V, uint32_t Address, std::span<const uint8_t> Bytes);

}  // namespace sim
