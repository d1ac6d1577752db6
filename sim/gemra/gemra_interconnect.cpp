// The chipset-LAN interconnect: 32 registers of 16 bits written and latched for reading
// through one control register; the PHY's power-control line and its SMBus mode.
#include "sim/gemra/gemra_interconnect.h"

#include <string_view>

#include "sim/gemra/gemra_chipset_flash.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/gemra/gemra_hardware_interconnect.h"
#include "sim/gemra/gemra_hardware_phy.h"

namespace sim {

namespace {

// Register r at InterconnectRegisters + r x 4 (after the PHY's pages).
constexpr uint32_t InterconnectRegisters = 0x80500000;

constexpr uint32_t Key(uint32_t Register) { return InterconnectRegisters + (Register & GEMRA_INTERCONNECT_OFFSET_MASK) * 4; }
// Nonzero once a LANPHYPC toggle took a PHY that came up in SMBus mode out of it.
constexpr uint32_t PhyLeftSmbus = InterconnectRegisters + 0x80;
constexpr std::string_view ToggleCounter = "gemra.interconnect.lanphypc_toggles";

}  // namespace

bool GemraInterconnectWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != GEMRA_INTERCONNECT_CONTROL || !GemraIsChipsetLan(V.Function)) {
        return false;
    }
    const uint32_t reg = (Value >> GEMRA_INTERCONNECT_OFFSET_SHIFT) & GEMRA_INTERCONNECT_OFFSET_MASK;
    if ((Value & GEMRA_INTERCONNECT_READ_ENABLE) != 0) {
        V.Set(Offset, (Value & ~0xFFFFu) | (V.Get(Key(reg)) & 0xFFFF));
    } else {
        V.Set(Key(reg), Value & 0xFFFF);
        V.Set(Offset, Value);
    }
    return true;
}

bool GemraChipsetStatusWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != GEMRA_STATUS || !GemraIsChipsetLan(V.Function)) {
        return false;
    }
    const uint32_t cleared = ~Value & (GEMRA_STATUS_LAN_INIT_DONE | GEMRA_STATUS_PHY_RESET_ASSERTED);
    V.Set(GEMRA_STATUS, V.Get(GEMRA_STATUS) & ~cleared);
    return true;
}

void GemraChipsetControlWritten(SimDeviceVisit& V, uint32_t Control)
{
    if (!GemraIsChipsetLan(V.Function)) {
        return;
    }
    if ((Control & GEMRA_CTRL_PHY_RESET) != 0) {
        // The LAN configures the new PHY, then says so.
        const uint32_t done = V.Function.Gemra.LanInitStuck ? 0 : GEMRA_STATUS_LAN_INIT_DONE;
        V.Set(GEMRA_STATUS, V.Get(GEMRA_STATUS) | GEMRA_STATUS_PHY_RESET_ASSERTED | done);
    }
    if ((Control & (GEMRA_CTRL_LANPHYPC_OVERRIDE | GEMRA_CTRL_LANPHYPC_VALUE)) == GEMRA_CTRL_LANPHYPC_OVERRIDE) {
        V.Session.Count(ToggleCounter);
        V.Set(PhyLeftSmbus, 1);
        V.Set(GEMRA_CTRL_EXT, V.Get(GEMRA_CTRL_EXT) | GEMRA_CTRL_EXT_LANPHYPC_DONE);
    }
}

bool GemraChipsetPhyOnMdio(const SimDeviceVisit& V)
{
    if (!GemraIsChipsetLan(V.Function)) {
        return true;
    }
    const bool smbus = V.Function.Gemra.PhyInSmbus && V.Get(PhyLeftSmbus) == 0;
    return !smbus && (V.Get(GEMRA_CTRL_EXT) & GEMRA_CTRL_EXT_FORCE_SMBUS) == 0;
}

SimWireLoopback GemraInterconnectLoopback(const SimDeviceVisit& V)
{
    if (!GemraIsChipsetLan(V.Function)) {
        return SimWireLoopback::None;
    }
    const uint32_t inband = V.Get(Key(GEMRA_INTERCONNECT_INBAND));
    return (inband & GEMRA_INTERCONNECT_INBAND_MAC_LOOPBACK) != 0 ? SimWireLoopback::Mac : SimWireLoopback::None;
}

uint16_t GemraInterconnectRegister(const SimDeviceVisit& V, uint8_t Register)
{
    return static_cast<uint16_t>(V.Get(Key(Register)));
}

}  // namespace sim
