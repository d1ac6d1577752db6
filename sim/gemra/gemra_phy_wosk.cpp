// The wosk PHY model: its page register, port status, the AGC values of the cable and the
// registers the family's workarounds write (kept as written). Its state lives in the
// device's register file.
#include "sim/gemra/gemra_phy_wosk.h"

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_phy.h"
#include "sim/gemra/gemra_phy_dsp.h"

namespace sim {

namespace {

// Serves register reads and writes of the wosk PHY from a store with one slot for each 16-bit
// address. An access to registers 16-30 joins the page written earlier to register 31 with its own
// number, so the page has to be set first. Most reads return the value last written, while port
// status, link state and the AGC values are worked out at read time from the link, the DSP's hold
// bit and the test settings. A write that starts a pulse is passed on to the DSP model, and a
// reset releases the hold.
constexpr uint32_t WoskRegisters = 0x80B10000;  // (address & 0xFFFF) x 4 from here
// The last paged slot is at offset 0x3FFFC, so the state from here on cannot be overwritten by a
// paged write.
constexpr uint32_t PageSelect = WoskRegisters + 0x40000;
constexpr uint32_t AgcCodes = WoskRegisters + 0x40004;  // channels' codes + 1 (0: the cable's own)
constexpr uint32_t ParallelFault = WoskRegisters + 0x40014;

constexpr uint8_t PAGE_REGISTER = 31;
constexpr uint8_t FIRST_PAGED = 16;
constexpr uint8_t EXPANSION = 6;
constexpr uint16_t EXPANSION_PARALLEL_FAULT = 0x0010;
constexpr uint32_t PORT_STATUS = 17;
constexpr uint16_t PORT_STATUS_1000 = 0xC000;
constexpr uint16_t PORT_STATUS_100 = 0x8000;
constexpr uint16_t PORT_STATUS_LINK = 0x0400;
constexpr uint32_t AGC_VALUES[] = {0x1172, 0x1272, 0x1472, 0x1872};
constexpr uint32_t AGC_CODE_SHIFT = 7;

bool IsWosk(const SimDeviceVisit& V)
{
    const GemraDeviceRow* row = GemraDeviceOf(V.Function.DeviceId);
    return row != nullptr && row->PhyId == GEMRA_WOSK_PHY_ID;
}

// The register an access reaches: 16-31 on the page the page register names.
uint32_t AddressOf(const SimDeviceVisit& V, uint8_t Register)
{
    // The low five bits come from the register accessed, not from the page: page 0x1172 with
    // register 18 reaches 0x1172, and with register 17 reaches 0x1171.
    return (V.Get(PageSelect) & 0xFFE0u) | Register;
}

uint16_t AgcCode(const SimDeviceVisit& V, uint32_t Channel)
{
    const uint32_t stored = V.Get(AgcCodes + 4 * Channel);
    // Storing the code plus one keeps a set code of 0 (stored as 1) apart from no code set.
    return stored != 0 ? static_cast<uint16_t>(stored - 1) : GEMRA_WOSK_AGC_CODE;
}

bool LinkHeld(const SimDeviceVisit& V)
{
    return (V.Get(WoskRegisters + GEMRA_DSP_CONTROL * 4) & GEMRA_DSP_LINK_HELD) != 0;
}

uint16_t ReadAddress(const SimDeviceVisit& V, uint32_t Address)
{
    if (Address == GEMRA_DSP_LINK_STATE && LinkHeld(V)) {
        return GEMRA_DSP_LINK_DOWN;
    }
    if (Address == PORT_STATUS && LinkHeld(V)) {
        return 0;  // the DSP's cable test holds the link down
    }
    if (Address == PORT_STATUS) {
        const GemraPhyLink link = GemraPhyLinkOf(V);
        // A link at 1000 Mb/s reads 0xC400, at 100 Mb/s 0x8400 and at 10 Mb/s 0x0400.
        return !link.Up ? 0
                        : static_cast<uint16_t>(PORT_STATUS_LINK | (link.Speed == 1000  ? PORT_STATUS_1000
                                                                    : link.Speed == 100 ? PORT_STATUS_100
                                                                                        : 0));
    }
    for (uint32_t channel = 0; channel < 4; channel++) {
        if (Address == AGC_VALUES[channel]) {
            // The default code 37 reads as 0x1280. A value written to this address is stored but
            // does not show here.
            return static_cast<uint16_t>(AgcCode(V, channel) << AGC_CODE_SHIFT);
        }
    }
    return static_cast<uint16_t>(V.Get(WoskRegisters + (Address & 0xFFFF) * 4));
}

}  // namespace

bool GemraPhyWoskRead(SimDeviceVisit& V, uint8_t Register, uint16_t* Value)
{
    if (!IsWosk(V)) {
        return false;
    }
    // Register 6 lies below the paged range, so this has to come before the range check that
    // leaves it to the common model.
    if (Register == EXPANSION && V.Get(ParallelFault) != 0) {
        *Value = EXPANSION_PARALLEL_FAULT;  // and no autonegotiating partner
        return true;
    }
    if (Register < FIRST_PAGED) {
        return false;
    }
    *Value = Register == PAGE_REGISTER ? static_cast<uint16_t>(V.Get(PageSelect)) : ReadAddress(V, AddressOf(V, Register));
    return true;
}

bool GemraPhyWoskWrite(SimDeviceVisit& V, uint8_t Register, uint16_t Value)
{
    if (!IsWosk(V) || Register < FIRST_PAGED) {
        return false;
    }
    if (Register == PAGE_REGISTER) {
        V.Set(PageSelect, Value);
    } else {
        const uint32_t address = AddressOf(V, Register);
        V.Set(WoskRegisters + (address & 0xFFFF) * 4, Value);
        // The route is taken from the store as it stands now, so it must be written before the
        // pulse is started.
        if (address == GEMRA_DSP_PULSE && (Value & GEMRA_DSP_PULSE_START) != 0) {
            GemraDspPulse(V, GemraPhyWoskRegister(V, GEMRA_DSP_ROUTE));
        }
    }
    return true;
}

void GemraPhyWoskReset(SimDeviceVisit& V)
{
    if (!IsWosk(V)) {
        return;
    }
    const uint32_t control = WoskRegisters + GEMRA_DSP_CONTROL * 4;
    // Only the hold bit is cleared; the page and the other stored registers keep their values.
    V.Set(control, V.Get(control) & ~uint32_t{GEMRA_DSP_LINK_HELD});
    GemraDspForget(V);
}

void GemraPhyWoskSetAgcCode(SimDeviceVisit& V, uint32_t Channel, uint16_t Code)
{
    // The sum is 32 bits wide, so code 0xFFFF is stored as 0x10000 and does not wrap to 0, which
    // would mean unset. Channel 4 wraps to channel 0.
    V.Set(AgcCodes + 4 * (Channel & 3), Code + 1u);
    V.Dirty = true;
}

void GemraPhyWoskSetParallelFault(SimDeviceVisit& V, bool Fault)
{
    V.Set(ParallelFault, Fault ? 1 : 0);
    V.Dirty = true;
}

uint16_t GemraPhyWoskRegister(const SimDeviceVisit& V, uint32_t Address)
{
    // This reads the raw slot, so port status and AGC addresses give what was written, not the
    // values a PHY read computes.
    return static_cast<uint16_t>(V.Get(WoskRegisters + (Address & 0xFFFF) * 4));
}

}  // namespace sim
