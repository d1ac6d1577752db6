// A module-3 port's loopback as its registers show it. Internal modes go first by where
// they loop: the MAC's own bit, then the SerDes block (pavek's and pavil's analog blocks,
// the embedded boards' blocks behind the side-band fabric), then the PHY (its PCS or system
// interface, the 1 Gb/s PHY's control bit, the newest model's firmware); external loopback
// is the PHY's bit or pavil's external analog settings, and a plug or cable carries it.
// The analog windows keep their registers (pavil's by page) in the function's register file.
#include "sim/tolva/tolva_loopback.h"
#include "sim/tolva/tolva_serial_quality.h"

#include "sim/core/device_store.h"
#include "sim/phy/mdio_phy.h"
#include "sim/sim_host.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_lan.h"
#include "sim/tolva/tolva_hardware_loopback.h"
#include "sim/tolva/tolva_hardware_penkoem.h"
#include "sim/tolva/tolva_hardware_pesvo_phy.h"
#include "sim/tolva/tolva_penkoem.h"
#include "sim/tolva/tolva_pesvo_device.h"
#include "sim/tolva/tolva_phy_bus.h"

namespace sim {

namespace {

constexpr uint32_t AnalogRegisters = 0xA6000000;  // + page << 8 | register
constexpr uint32_t AnalogPage = 0xA6010000;       // pavil's selected page

bool PhyBits(const SimDeviceVisit& V, const TolvaPhyBit& Bit)
{
    uint16_t value = 0;
    return TolvaPhyStored(V, SimMdioKey(Bit.Mmd, Bit.Register), &value) && (value & Bit.Bits) != 0;
}

bool Clause22Bits(const SimDeviceVisit& V, uint8_t Page, uint8_t Register, uint16_t Bits)
{
    uint16_t value = 0;
    return TolvaPhyStored(V, SimMdioClause22Key(Page, Register), &value) && (value & Bits) != 0;
}

bool TransceiverLooped(const SimDeviceVisit& V)
{
    switch (TolvaModelOf(V.Function.DeviceId)) {
    case TolvaModel::Pavek:
        return (TolvaAnalogRegister(V, 0, TOLVA_EDUMAR_LOOPBACK) & TOLVA_EDUMAR_TRANSCEIVER_LOOPBACK) != 0;
    case TolvaModel::Pavil:
        return (TolvaAnalogRegister(V, TOLVA_BUZMEL_LOOPBACK_PAGE, TOLVA_BUZMEL_LOOPBACK) & TOLVA_BUZMEL_LOOPBACK_ON) != 0;
    case TolvaModel::PenkoEmX:
    case TolvaModel::PenkoEmA: {
        const uint32_t stride = (V.Function.Function & 1u) != 0 ? PENKOEM_KR_PORT_STRIDE : 0;
        auto bits = [&](uint32_t Target, uint32_t Register, uint32_t Bits) {
            return (PenkoEmInternalPhyRegister(V, Target, Register + stride) & Bits) != 0;
        };
        return bits(PENKOEM_SB_TARGET_KR, PENKOEM_TRANSCEIVER_LINK_CONTROL, PENKOEM_TRANSCEIVER_LINK_LOOPBACK) ||
               bits(PENKOEM_SB_TARGET_KR, PENKOEM_TRANSCEIVER_DSP_CONTROL, PENKOEM_TRANSCEIVER_DSP_LOOPBACK) ||
               bits(PENKOEM_SB_TARGET_KX4_CONTROL, PENKOEM_KX4_LOOPBACK_CONTROL, PENKOEM_KX4_LOOPBACK);
    }
    default:
        return false;
    }
}

bool PhyLooped(const SimDeviceVisit& V)
{
    if (IsPesvoFunction(V.Function)) {
        return V.Get(PesvoPhyLoopback) != 0;
    }
    return PhyBits(V, TOLVA_PHY_PCS_LOOPBACK) || PhyBits(V, TOLVA_PHY_SYSTEM_LOOPBACK) ||
           Clause22Bits(V, 0, TOLVA_C22_CONTROL, TOLVA_C22_LOOPBACK);
}

bool ExternallyLooped(const SimDeviceVisit& V)
{
    if (TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavil &&
        TolvaAnalogRegister(V, TOLVA_BUZMEL_EXTERNAL_PAGE, TOLVA_BUZMEL_EXTERNAL) == TOLVA_BUZMEL_EXTERNAL_ON) {
        return true;
    }
    return PhyBits(V, TOLVA_PHY_EXTERNAL_LOOPBACK) ||
           Clause22Bits(V, TOLVA_C22_MAC_PAGE, TOLVA_C22_MAC_CONTROL, TOLVA_C22_EXTERNAL_LOOPBACK);
}

bool IsAnalogWindow(const SimFunction& Function, uint32_t Offset)
{
    if (Offset != TOLVA_PAVEK_ANALOG_WINDOW && Offset != TOLVA_PAVIL_ANALOG_WINDOW) {
        return false;  // the cheap test first: every register write asks
    }
    const TolvaModel model = TolvaModelOf(Function.DeviceId);
    return (model == TolvaModel::Pavek && Offset == TOLVA_PAVEK_ANALOG_WINDOW) ||
           (model == TolvaModel::Pavil && Offset == TOLVA_PAVIL_ANALOG_WINDOW);
}

}  // namespace

SimWireLoopback TolvaPortLoopback(const SimDeviceVisit& V)
{
    if ((V.Get(TOLVA_HLREG0) & TOLVA_HLREG0_LOOPBACK) != 0) {
        return SimWireLoopback::Mac;
    }
    if (TransceiverLooped(V)) {
        return SimWireLoopback::Transceiver;
    }
    if (PhyLooped(V)) {
        return SimWireLoopback::Phy;
    }
    return ExternallyLooped(V) ? SimWireLoopback::External : SimWireLoopback::None;
}

bool TolvaPortLinkUp(const SimDeviceVisit& V) { return V.Function.LinkUp && !V.Function.Wire.Unplugged; }

uint8_t TolvaAnalogRegister(const SimDeviceVisit& V, uint8_t Page, uint8_t Register)
{
    return static_cast<uint8_t>(V.Get(AnalogRegisters + (uint32_t{Page} << 8 | Register)));
}

bool TolvaAnalogWindowWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (!IsAnalogWindow(V.Function, Offset)) {
        return false;
    }
    const uint8_t reg = static_cast<uint8_t>((Value >> TOLVA_ANALOG_REGISTER_SHIFT) & TOLVA_ANALOG_REGISTER_MASK);
    // pavil's page register is on every page; pavek has one page.
    const bool paged = TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavil && reg != TOLVA_BUZMEL_PAGE;
    const uint32_t key = AnalogRegisters + ((paged ? V.Get(AnalogPage) : 0u) << 8 | reg);
    if ((Value & TOLVA_ANALOG_READ) != 0) {
        uint8_t sampled = 0;
        const bool sampler = paged && TolvaSerialSamplerRead(V, V.Get(AnalogPage), reg, &sampled);
        V.Set(Offset, (Value & ~0xFFu) | (sampler ? sampled : V.Get(key) & 0xFF));
        return true;
    }
    V.Set(key, Value & 0xFF);
    if (!paged && reg == TOLVA_BUZMEL_PAGE && TolvaModelOf(V.Function.DeviceId) == TolvaModel::Pavil) {
        V.Set(AnalogPage, Value & 0xFF);
    }
    V.Set(Offset, Value);
    return true;
}

}  // namespace sim
