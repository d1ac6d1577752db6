// The chipset-LAN interconnect: 32 registers of 16 bits written and latched for reading
// through one control register.
#include "sim/gemra/gemra_interconnect.h"

#include "sim/gemra/gemra_chipset_flash.h"
#include "sim/gemra/gemra_hardware_interconnect.h"

namespace sim {

namespace {

// Register r at InterconnectRegisters + r x 4 (after the PHY's pages).
constexpr uint32_t InterconnectRegisters = 0x80500000;

constexpr uint32_t Key(uint32_t Register) { return InterconnectRegisters + (Register & GEMRA_INTERCONNECT_OFFSET_MASK) * 4; }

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

uint16_t GemraInterconnectRegister(const SimDeviceVisit& V, uint8_t Register)
{
    return static_cast<uint16_t>(V.Get(Key(Register)));
}

}  // namespace sim
