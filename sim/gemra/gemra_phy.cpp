// The module-0 copper PHY model: what the link resolves to from the control and
// advertisement registers and the board's link knobs, and how each PHY kind reports it.
#include "sim/gemra/gemra_phy.h"

#include <string_view>

#include "sim/core/link_partner.h"
#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_families.h"
#include "sim/gemra/gemra_hardware_media.h"
#include "sim/gemra/gemra_hardware_phy.h"
#include "sim/gemra/gemra_media.h"
#include "sim/gemra/gemra_phy_dsp.h"
#include "sim/gemra/gemra_phy_tdr.h"
#include "sim/gemra/gemra_phy_test_modes.h"
#include "sim/gemra/gemra_phy_wosk.h"
#include "sim/gemra/gemra_knobs.h"

namespace sim {

namespace {

// A register of a page at PhyRegisters + (page x 32 + register) x 4, kept as its value
// XOR its reset value, so that a register never written reads its reset value.
constexpr uint32_t PhyRegisters = 0x80400000;
constexpr uint32_t PhyRegistersEnd = PhyRegisters + 1024 * 32 * 4;
constexpr uint32_t PowerManagementJesko = 0x0E14;
constexpr std::string_view PhyResetCounter = "gemra.phy.resets";  // device control's PHY reset bit raised
constexpr uint32_t PhyResetDoneJesko = 1u << 8;

// The extended registers at EmiRegisters + address x 4; they and the lock-loss state
// outlive PHY resets (only the paged registers go back to their reset values).
constexpr uint32_t EmiRegisters = 0x80600000;
constexpr uint32_t LockLossShown = EmiRegisters + 0x40000;  // a diagnostics read showed the loss
constexpr uint32_t LockRegainedResets = EmiRegisters + 0x40004;  // PHY resets made after it showed
constexpr uint8_t LockLostForEver = 255;
// The wake-up page's registers at WakeupRegisters + address x 4, reached through its
// address (register 17) and data (register 18) opcodes.
constexpr uint32_t WakeupRegisters = EmiRegisters + 0x50000;
constexpr uint32_t WakeupPage = 800;
constexpr uint8_t WakeupAddress = 17;
constexpr uint8_t WakeupData = 18;
// The Clause-45 registers of a device at MmdRegisters + (device x 1024 + register) x 4
// (registers 0-1023 of devices 0-31), kept as written.
constexpr uint32_t MmdRegisters = 0x80700000;
constexpr uint32_t MmdRegistersEnd = MmdRegisters + 32 * 1024 * 4;
constexpr uint16_t MmdPcsStatusLpiReceived = 0x0C00;
constexpr uint8_t MmdPcs = 3;
constexpr uint16_t MmdPcsStatus = 1;

constexpr uint32_t Key(uint32_t Page, uint8_t Register) { return PhyRegisters + (Page * 32 + (Register & 0x1Fu)) * 4; }
constexpr uint32_t MmdKey(uint32_t Device, uint32_t Register)
{
    return MmdRegisters + ((Device & GEMRA_PHY_MMD_DEVICE_MASK) * 1024 + (Register & 0x3FFu)) * 4;
}

const GemraPhyKind& KindOf(const SimDeviceVisit& V)
{
    const uint32_t knob = V.Function.Gemra.PhyId;
    const uint32_t id = knob != 0 ? knob : GemraDeviceOf(V.Function.DeviceId)->PhyId;
    for (const GemraPhyKind& kind : GemraPhyKinds) {
        if (kind.Id == id) {
            return kind;
        }
    }
    return GemraPhyKinds[0];
}

// Both kinds come out of reset with automatic crossover.
uint16_t ResetValue(const SimDeviceVisit& V, uint32_t Page, uint8_t Register)
{
    if (Page == GEMRA_MEDIA_SWAP_MODE_PAGE && Register == GEMRA_MEDIA_SWAP_MODE_REGISTER && KindOf(V).MediaSwap) {
        return GEMRA_MEDIA_SWAP_MODE_DEFAULT << GEMRA_MEDIA_SWAP_MODE_SHIFT;
    }
    if (Page == GEMRA_PHY_INDIRECT_PAGE + GEMRA_PHY_INDIRECT_VCO_WORD && Register == GEMRA_PHY_INDIRECT_DATA &&
        KindOf(V).Indirect) {
        return GEMRA_PHY_INDIRECT_VCO_RESET;
    }
    if (Page != 0) {
        return 0;
    }
    const GemraPhyStyle style = KindOf(V).Style;
    switch (Register) {
    case GEMRA_M88_SPECIFIC_CONTROL:
        return style == GemraPhyStyle::M88 ? GEMRA_M88_MDI_AUTO : 0;
    case GEMRA_GIPRU_CONTROL_2:
        return style == GemraPhyStyle::Gipru ? GEMRA_GIPRU_MDI_AUTO : 0;
    case GEMRA_PHY_CONTROL:
        return GEMRA_PHY_CONTROL_DEFAULT;
    case GEMRA_PHY_ADVERTISEMENT:
        return GEMRA_PHY_ADVERTISEMENT_DEFAULT;
    case GEMRA_PHY_1000T_CONTROL:
        return GEMRA_PHY_1000T_CONTROL_DEFAULT;
    default:
        return 0;
    }
}

uint16_t Stored(const SimDeviceVisit& V, uint32_t Page, uint8_t Register)
{
    return static_cast<uint16_t>(V.Get(Key(Page, Register)) ^ ResetValue(V, Page, Register));
}
void Store(SimDeviceVisit& V, uint32_t Page, uint8_t Register, uint16_t Value)
{
    V.Set(Key(Page, Register), Value ^ ResetValue(V, Page, Register));
}

// The page registers 16-31 are reached in (the page register keeps it, on every page).
uint32_t PageOf(const SimDeviceVisit& V, uint8_t Register)
{
    if (Register == GEMRA_PHY_INDIRECT_DATA && KindOf(V).Indirect) {
        return GEMRA_PHY_INDIRECT_PAGE + (Stored(V, 0, GEMRA_PHY_INDIRECT_ADDRESS) & 0xFFu);
    }
    if (Register < 16 && KindOf(V).Clause45) {
        // Every register but the page register is paged; the Clause-45 access registers
        // are page 0's.
        const bool access = Register == GEMRA_PHY_MMD_CONTROL || Register == GEMRA_PHY_MMD_DATA;
        return access ? 0 : Stored(V, 0, GEMRA_M88_PAGE_SELECT) & 0xFFu;
    }
    if (Register < 16) {
        // The media-swap PHY's fibre side is page 1 of the standard registers.
        const bool fiber = KindOf(V).MediaSwap &&
                           (Stored(V, 0, GEMRA_M88_PAGE_SELECT) & 0xFFu) == GEMRA_MEDIA_SWAP_FIBER_PAGE;
        return fiber ? GEMRA_MEDIA_SWAP_FIBER_PAGE : 0;
    }
    switch (KindOf(V).Paging) {
    case GemraPhyPaging::Register22:
        return Register != GEMRA_M88_PAGE_SELECT ? Stored(V, 0, GEMRA_M88_PAGE_SELECT) & 0xFFu : 0;
    case GemraPhyPaging::Jv:
        if (Register == GEMRA_M88_PAGE_SELECT) {
            return 0;
        }
        [[fallthrough]];
    case GemraPhyPaging::Register31:
    case GemraPhyPaging::Register31Single:
        return Register != GEMRA_PHY_PAGE_SELECT_31 ? Stored(V, 0, GEMRA_PHY_PAGE_SELECT_31) >> GEMRA_PHY_PAGE_SHIFT_31
                                                     : 0;
    default:
        return 0;
    }
}

struct Resolved {
    bool Up = false;
    bool Negotiated = false;  // by autonegotiation with the partner (not forced, not looped)
    uint32_t Speed = 0;       // Mb/s
    bool Full = false;
};

// The speeds the partner advertises: up to the board's partner knob, and of those what the
// far end of the port's cable advertises when it has one (none when that end has no link).
uint32_t PartnerSpeeds(const SimDeviceVisit& V)
{
    const uint32_t knob = V.Function.Gemra.PartnerSpeed != 0 ? V.Function.Gemra.PartnerSpeed : 1000;
    uint32_t speeds = SimLinkSpeedsUpTo(knob);
    if (const std::optional<SimWireFarEnd> far = SimWireFarEndOf(V)) {
        speeds = far->Up ? speeds & far->Speeds : 0;
    }
    return speeds;
}

bool Offers(uint32_t Speeds, uint32_t Mbps) { return (Speeds & SimLinkSpeedBit(Mbps)) != 0; }

// The link the PHY has before the wire's link knobs: negotiated with the partner at the
// best both advertise, or forced at a speed the partner can take; Speeds gets what this
// end advertises.
Resolved Negotiate(const SimDeviceVisit& V, uint16_t Control, uint32_t* Speeds)
{
    const uint32_t forcedSpeed = (Control & GEMRA_PHY_CONTROL_SPEED_1000) != 0  ? 1000
                                 : (Control & GEMRA_PHY_CONTROL_SPEED_100) != 0 ? 100
                                                                                : 10;
    const bool forcedFull = (Control & GEMRA_PHY_CONTROL_FULL_DUPLEX) != 0;
    const uint32_t partner = PartnerSpeeds(V);
    if ((Control & GEMRA_PHY_CONTROL_AUTONEG) == 0) {
        *Speeds = SimLinkSpeedBit(forcedSpeed);
        return Offers(partner, forcedSpeed) ? Resolved{true, false, forcedSpeed, forcedFull} : Resolved{};
    }
    const uint16_t advertised = Stored(V, 0, GEMRA_PHY_ADVERTISEMENT);
    const uint16_t gigabit = Stored(V, 0, GEMRA_PHY_1000T_CONTROL);
    struct Offer {
        bool Local;
        uint32_t Speed;
        bool Full;
    };
    const Offer offers[] = {
        {(gigabit & GEMRA_PHY_1000T_FULL) != 0, 1000, true},
        {(gigabit & GEMRA_PHY_1000T_HALF) != 0, 1000, false},
        {(advertised & GEMRA_PHY_ABILITY_100_FULL) != 0, 100, true},
        {(advertised & GEMRA_PHY_ABILITY_100_HALF) != 0, 100, false},
        {(advertised & GEMRA_PHY_ABILITY_10_FULL) != 0, 10, true},
        {(advertised & GEMRA_PHY_ABILITY_10_HALF) != 0, 10, false},
    };
    *Speeds = 0;
    for (const Offer& offer : offers) {
        *Speeds |= offer.Local ? SimLinkSpeedBit(offer.Speed) : 0;
    }
    for (const Offer& offer : offers) {
        if (offer.Local && Offers(partner, offer.Speed)) {
            return {true, true, offer.Speed, offer.Full};
        }
    }
    return {};
}

// The link the PHY has: looped back at its forced speed, or negotiated (or forced) with the
// partner, then as the port's link knobs on the wire leave it.
Resolved Resolve(const SimDeviceVisit& V)
{
    const SimNicFaults& knobs = V.Function.Gemra;
    const uint16_t control = Stored(V, 0, GEMRA_PHY_CONTROL);
    // A 1000BASE-T test mode sends its test signal, never a link.
    if (knobs.PhyStuckInReset || (control & GEMRA_PHY_CONTROL_POWER_DOWN) != 0 || GemraPhyTestMode(V) != 0) {
        return {};
    }
    if ((control & GEMRA_PHY_CONTROL_LOOPBACK) != 0) {
        const uint32_t forcedSpeed = (control & GEMRA_PHY_CONTROL_SPEED_1000) != 0  ? 1000
                                     : (control & GEMRA_PHY_CONTROL_SPEED_100) != 0 ? 100
                                                                                    : 10;
        return {true, false, forcedSpeed, (control & GEMRA_PHY_CONTROL_FULL_DUPLEX) != 0};
    }
    const bool own = V.Function.LinkUp && !knobs.CableUnplugged && !knobs.PartnerAbsent;
    uint32_t speeds = 0;
    Resolved link = own ? Negotiate(V, control, &speeds) : Resolved{};
    const SimWireLinkResult seen = SimWireLinkSeen(V, speeds, own, link.Up, link.Speed);
    if (!seen.Up) {
        return {};
    }
    link.Speed = seen.Mbps;
    return link;
}

uint16_t PartnerAbility(const SimDeviceVisit& V, const Resolved& Link)
{
    if (!Link.Negotiated) {
        return 0;
    }
    const uint32_t partner = PartnerSpeeds(V);
    const uint16_t abilities =
        static_cast<uint16_t>((Offers(partner, 100) ? GEMRA_PHY_ABILITY_100_HALF | GEMRA_PHY_ABILITY_100_FULL : 0) |
                              (Offers(partner, 10) ? GEMRA_PHY_ABILITY_10_HALF | GEMRA_PHY_ABILITY_10_FULL : 0));
    return abilities | GEMRA_PHY_ABILITY_PAUSE | GEMRA_PHY_ABILITY_ACK | GEMRA_PHY_SELECTOR;
}

// The simulated cable is a crossed one: the PHY shows MDI-X unless forced to MDI (mode 0).
bool Crossed(uint16_t Mode) { return Mode != 0; }

bool IsJv(const SimDeviceVisit& V) { return (KindOf(V).Id & GEMRA_PHY_JV_ID_MASK) == GEMRA_PHY_JV_ID; }

uint16_t M88Status(const SimDeviceVisit& V, const Resolved& Link)
{
    if (!Link.Up) {
        const bool sleeping = IsJv(V) && V.Function.Gemra.CableUnplugged &&
                              (Stored(V, 0, GEMRA_M88_SPECIFIC_CONTROL) & GEMRA_M88_ENERGY_DETECT) != 0;
        return sleeping ? GEMRA_M88_STATUS_DISCONNECTED : 0;
    }
    const uint16_t mode = Stored(V, 0, GEMRA_M88_SPECIFIC_CONTROL) & GEMRA_M88_MDI_MODE_MASK;
    const uint16_t speed = Link.Speed == 1000 ? GEMRA_M88_STATUS_1000 : Link.Speed == 100 ? GEMRA_M88_STATUS_100 : 0;
    return static_cast<uint16_t>(speed | (Link.Full ? GEMRA_M88_STATUS_FULL_DUPLEX : 0) | GEMRA_M88_STATUS_RESOLVED |
                                 GEMRA_M88_STATUS_LINK | GEMRA_M88_CABLE_CODE << GEMRA_M88_CABLE_CODE_SHIFT |
                                 (Crossed(mode) ? GEMRA_M88_STATUS_MDIX : 0));
}

uint16_t GipruStatus(const SimDeviceVisit& V, const Resolved& Link)
{
    if (!Link.Up) {
        return 0;
    }
    const uint16_t mode = Stored(V, 0, GEMRA_GIPRU_CONTROL_2) & GEMRA_GIPRU_MDI_MODE_MASK;
    const uint16_t speed = Link.Speed == 1000 ? GEMRA_GIPRU_STATUS_1000 : Link.Speed == 100 ? GEMRA_GIPRU_STATUS_100 : 0;
    return static_cast<uint16_t>(speed | (Link.Full ? GEMRA_GIPRU_STATUS_FULL_DUPLEX : 0) |
                                 (Crossed(mode) ? GEMRA_GIPRU_STATUS_MDIX : 0));
}

// The cable the PHY measures: none while unplugged or without link (255: unknown).
uint16_t CableMetres(const SimDeviceVisit& V, const Resolved& Link)
{
    return Link.Up && !V.Function.Gemra.CableUnplugged ? GEMRA_PHY_CABLE_METRES : 0xFF;
}

bool HasEmi(const SimDeviceVisit& V) { return KindOf(V).Paging == GemraPhyPaging::Register31; }
uint32_t EmiKey(const SimDeviceVisit& V) { return EmiRegisters + Stored(V, 0, GEMRA_PHY_EMI_ADDRESS) * 4u; }
uint32_t WakeupKey(const SimDeviceVisit& V) { return WakeupRegisters + Stored(V, WakeupPage, WakeupAddress) * 4u; }

// The oldest chipset LAN's interconnect lock: lost (with the knob) until that many PHY
// resets were made after the PHY showed the loss; 255 never regains it.
bool LockLost(const SimDeviceVisit& V)
{
    const uint32_t losses = V.Function.Gemra.LockLosses;
    return losses != 0 && (losses == LockLostForEver || V.Get(LockRegainedResets) < losses);
}

// Register 14 moves the address register 13 names the device of (function 0) or that
// register's data (function 1); true when the access was one of these.
bool MmdAccess(SimDeviceVisit& V, uint8_t Register, uint16_t* Value, bool Write)
{
    if (!KindOf(V).Clause45 || Register != GEMRA_PHY_MMD_DATA) {
        return false;
    }
    const uint16_t control = Stored(V, 0, GEMRA_PHY_MMD_CONTROL);
    const uint32_t device = control & GEMRA_PHY_MMD_DEVICE_MASK;
    if ((control >> GEMRA_PHY_MMD_FUNCTION_SHIFT) == 0) {
        if (Write) {
            Store(V, 0, GEMRA_PHY_MMD_DATA, *Value);
        } else {
            *Value = Stored(V, 0, GEMRA_PHY_MMD_DATA);
        }
        return true;
    }
    const uint16_t address = Stored(V, 0, GEMRA_PHY_MMD_DATA);
    if (Write) {
        V.Set(MmdKey(device, address), *Value);
    } else if (device == MmdPcs && address == MmdPcsStatus) {
        // Low-power idle comes from the partner once the link is up with EEE advertised.
        const bool advertised =
            (V.Get(MmdKey(GEMRA_MMD_AUTONEG, GEMRA_MMD_EEE_ADVERTISEMENT)) & GEMRA_MMD_EEE_100_1000) != 0;
        *Value = advertised && Resolve(V).Up ? MmdPcsStatusLpiReceived : 0;
    } else {
        *Value = static_cast<uint16_t>(V.Get(MmdKey(device, address)));
    }
    return true;
}

}  // namespace

uint16_t GemraPhyMmdRegister(const SimDeviceVisit& V, uint32_t Device, uint32_t Register)
{
    return static_cast<uint16_t>(V.Get(MmdKey(Device, Register)));
}

bool GemraPhyAnswersAt(const SimDeviceVisit& V, uint32_t Address)
{
    const GemraPhyKind& kind = KindOf(V);
    return Address == kind.Address ||
           ((kind.Paging == GemraPhyPaging::Register31 || kind.Paging == GemraPhyPaging::Jv) &&
            Address == GEMRA_PHY_SECOND_ADDRESS);
}

namespace {

// The wosk_3's DSP cable test, as the wosk's (gemra_phy_dsp): its registers by their page
// and number, the pulse register's start bit sending the pulse on the routed pair, and the
// set-up's bit holding the link down until a PHY reset.
bool HasDsp(const SimDeviceVisit& V) { return KindOf(V).Id == GEMRA_WOSK3_PHY_ID; }
uint32_t DspAddress(const SimDeviceVisit& V, uint8_t Register)
{
    return PageOf(V, Register) << GEMRA_PHY_PAGE_SHIFT_31 | Register;
}
uint16_t DspRegister(const SimDeviceVisit& V, uint16_t Address)
{
    return Stored(V, Address >> GEMRA_PHY_PAGE_SHIFT_31, static_cast<uint8_t>(Address & 0x1F));
}
bool DspHoldsLink(const SimDeviceVisit& V)
{
    return HasDsp(V) && (DspRegister(V, GEMRA_DSP_CONTROL) & GEMRA_DSP_LINK_HELD) != 0;
}

// The register as the PHY shows it without a cable test.
uint16_t ReadRegister(SimDeviceVisit& V, uint8_t Register)
{
    if (uint16_t wosk = 0; GemraPhyWoskRead(V, Register, &wosk)) {
        return wosk;
    }
    if (DspHoldsLink(V)) {
        const uint32_t address = DspAddress(V, Register);
        if (address == GEMRA_DSP_LINK_STATE) {
            return GEMRA_DSP_LINK_DOWN;
        }
        if (address == GEMRA_M88_SPECIFIC_STATUS) {
            return 0;  // no link while the DSP's cable test holds it
        }
    }
    if (uint16_t mmd = 0; MmdAccess(V, Register, &mmd, false)) {
        return mmd;
    }
    const GemraPhyKind& kind = KindOf(V);
    const uint32_t page = PageOf(V, Register);
    if (page == GEMRA_MEDIA_SWAP_FIBER_PAGE && kind.MediaSwap) {
        const bool up = V.Function.Gemra.FiberLink && !V.Function.Gemra.PhyStuckInReset;
        switch (Register) {
        case GEMRA_PHY_STATUS:
            return static_cast<uint16_t>(GEMRA_PHY_STATUS_ABILITIES |
                                         (up ? GEMRA_PHY_STATUS_LINK | GEMRA_PHY_STATUS_AUTONEG_DONE : 0));
        case GEMRA_MEDIA_SWAP_SGMII_PARTNER:
            return up ? GEMRA_MEDIA_SWAP_SGMII_LINK : 0;
        case GEMRA_MEDIA_SWAP_FIBER_STATUS:
            return up ? GEMRA_MEDIA_SWAP_FIBER_LINK : 0;
        default:
            break;
        }
    }
    if (page == 0 && Register == GEMRA_PHY_EMI_DATA && HasEmi(V)) {
        return static_cast<uint16_t>(V.Get(EmiKey(V)));
    }
    if (page == WakeupPage && Register == WakeupData) {
        return static_cast<uint16_t>(V.Get(WakeupKey(V)));
    }
    if (page == GEMRA_PHY_TRVK_DIAGNOSTICS_PAGE && Register == GEMRA_PHY_TRVK_DIAGNOSTICS && LockLost(V)) {
        V.Set(LockLossShown, 1);
        return Stored(V, page, Register) | GEMRA_PHY_TRVK_LOCK_LOSS;
    }
    if (page == 0) {
        switch (Register) {
        case 2:
            return static_cast<uint16_t>(kind.Id >> 16);
        case 3:
            return static_cast<uint16_t>(kind.Id);
        case GEMRA_PHY_CONTROL:
            return Stored(V, 0, Register) | (V.Function.Gemra.PhyStuckInReset ? GEMRA_PHY_CONTROL_RESET : 0);
        case GEMRA_PHY_STATUS: {
            const Resolved link = Resolve(V);
            const bool autoneg = (Stored(V, 0, GEMRA_PHY_CONTROL) & GEMRA_PHY_CONTROL_AUTONEG) != 0;
            return static_cast<uint16_t>(GEMRA_PHY_STATUS_ABILITIES | (link.Up ? GEMRA_PHY_STATUS_LINK : 0) |
                                         (link.Negotiated && autoneg ? GEMRA_PHY_STATUS_AUTONEG_DONE : 0));
        }
        case GEMRA_PHY_PARTNER_ABILITY:
            return PartnerAbility(V, Resolve(V));
        case GEMRA_PHY_EXPANSION:
            return Resolve(V).Negotiated ? 1 : 0;
        case GEMRA_PHY_1000T_STATUS: {
            const Resolved link = Resolve(V);
            const uint16_t idleErrors = V.Function.Gemra.PhyHung ? GEMRA_PHY_IDLE_ERRORS : 0;
            return link.Up && link.Speed == 1000
                       ? GEMRA_PHY_1000T_RECEIVERS_OK | GEMRA_PHY_1000T_PARTNER_FULL | idleErrors
                       : idleErrors;
        }
        case GEMRA_PHY_RECEIVE_ERRORS:
            if (V.Function.Gemra.PhyHung) {
                return 0xFFFF;  // a hung PHY's counters sit at their limits
            }
            break;
        default:
            break;
        }
    }
    if (kind.Style == GemraPhyStyle::M88) {
        if (page == 0 && Register == GEMRA_M88_SPECIFIC_STATUS) {
            return M88Status(V, Resolve(V));
        }
        if (page == GEMRA_M88_CABLE_PAGE && Register == GEMRA_M88_CABLE_LENGTH) {
            const uint16_t metres = CableMetres(V, Resolve(V));
            return metres == 0xFF ? 0 : metres;
        }
        if (page == GEMRA_M88_CABLE_PAGE && Register == GEMRA_M88_CABLE_UNIT) {
            return GEMRA_M88_CABLE_IN_METRES;
        }
    } else if (page == 0 && Register == GEMRA_GIPRU_STATUS_2) {
        return GipruStatus(V, Resolve(V));
    } else if (page == 0 && Register == GEMRA_GIPRU_DIAGNOSTIC) {
        return static_cast<uint16_t>(CableMetres(V, Resolve(V)) << GEMRA_GIPRU_CABLE_SHIFT);
    }
    return Stored(V, page, Register);
}

uint16_t ExtendedAddress(const SimDeviceVisit& V) { return HasEmi(V) ? Stored(V, 0, GEMRA_PHY_EMI_ADDRESS) : 0; }

}  // namespace

uint16_t GemraPhyRead(SimDeviceVisit& V, uint8_t Register)
{
    Register &= 0x1F;
    if (const SimGemraKnobs knobs = GemraKnobsOf(V.Function);
        knobs.PhyRegisterStuck && knobs.PhyStuckRegister == Register) {
        return knobs.PhyStuckValue;
    }
    const uint16_t normal = ReadRegister(V, Register);
    return GemraPhyTdrRead(V, KindOf(V).Id, PageOf(V, Register), Register, ExtendedAddress(V), normal);
}

void GemraPhyWrite(SimDeviceVisit& V, uint8_t Register, uint16_t Value)
{
    Register &= 0x1F;
    if (const SimGemraKnobs knobs = GemraKnobsOf(V.Function);
        knobs.PhyRegisterStuck && knobs.PhyStuckRegister == Register) {
        return;
    }
    if (GemraPhyWoskWrite(V, Register, Value)) {
        return;
    }
    GemraPhyTdrWrite(V, KindOf(V).Id, PageOf(V, Register), Register, ExtendedAddress(V), Value);
    if (Register == GEMRA_M88_PAGE_SELECT && KindOf(V).Paging == GemraPhyPaging::Register22 &&
        V.Function.Gemra.PhyPageStuck) {
        return;
    }
    if (MmdAccess(V, Register, &Value, true)) {
        return;
    }
    if (Register == GEMRA_PHY_CONTROL) {
        if ((Value & (GEMRA_PHY_CONTROL_RESET | GEMRA_PHY_CONTROL_RESTART_AUTONEG)) != 0) {
            SimWireLinkRestarted(V);
        }
        if ((Value & GEMRA_PHY_CONTROL_RESET) != 0) {
            GemraPhyTdrForget(V);
        }
        // Reset and restart clear themselves at once; a PHY stuck in reset never leaves it.
        Value &= static_cast<uint16_t>(~(GEMRA_PHY_CONTROL_RESET | GEMRA_PHY_CONTROL_RESTART_AUTONEG));
    }
    if (Register == GEMRA_M88_PAGE_SELECT && KindOf(V).Paging == GemraPhyPaging::Jv) {
        // At the second address the jv PHY takes the page itself: one page for both.
        Store(V, 0, GEMRA_PHY_PAGE_SELECT_31, static_cast<uint16_t>(Value << GEMRA_PHY_PAGE_SHIFT_31));
        return;
    }
    const uint32_t page = PageOf(V, Register);
    if (page == 0 && Register == GEMRA_PHY_EMI_DATA && HasEmi(V)) {
        V.Set(EmiKey(V), Value);
        return;
    }
    if (page == WakeupPage && Register == WakeupData) {
        V.Set(WakeupKey(V), Value);
        return;
    }
    if (page == 0 && GemraPhyWindowWrite(V, KindOf(V).Id, Register, Stored(V, 0, 16), Value)) {
        return;
    }
    Store(V, page, Register, Value);
    if (HasDsp(V) && DspAddress(V, Register) == GEMRA_DSP_PULSE && (Value & GEMRA_DSP_PULSE_START) != 0) {
        GemraDspPulse(V, DspRegister(V, GEMRA_DSP_ROUTE));
    }
}

uint16_t GemraPhyRegister(const SimDeviceVisit& V, uint32_t Page, uint8_t Register)
{
    return Stored(V, Page, Register);
}

uint16_t GemraPhyEmiRegister(const SimDeviceVisit& V, uint16_t Address)
{
    return static_cast<uint16_t>(V.Get(EmiRegisters + Address * 4u));
}

uint16_t GemraPhyWakeupRegister(const SimDeviceVisit& V, uint16_t Address)
{
    return static_cast<uint16_t>(V.Get(WakeupRegisters + Address * 4u));
}

void GemraPhyControlWritten(SimDeviceVisit& V, uint32_t Control)
{
    if ((Control & GEMRA_CTRL_PHY_RESET) != 0) {
        const uint32_t modeKey = Key(GEMRA_MEDIA_SWAP_MODE_PAGE, GEMRA_MEDIA_SWAP_MODE_REGISTER);
        const uint32_t mode = V.Get(modeKey);
        V.Registers().Clear(PhyRegisters, PhyRegistersEnd);
        V.Registers().Clear(MmdRegisters, MmdRegistersEnd);
        GemraPhyTdrForget(V);
        GemraPhyWoskReset(V);
        if (HasDsp(V)) {
            GemraDspForget(V);
        }
        if (KindOf(V).MediaSwap) {
            V.Set(modeKey, mode);
        }
        if ((V.Get(GEMRA_CTRL) & GEMRA_CTRL_PHY_RESET) == 0) {
            V.Session.Count(PhyResetCounter);
            SimWireLinkRestarted(V);
            if (V.Get(LockLossShown) != 0) {
                V.Set(LockRegainedResets, V.Get(LockRegainedResets) + 1);
                V.Set(LockLossShown, 0);
            }
        }
    }
}

bool GemraPhyPoweredDown(const SimDeviceVisit& V)
{
    return IsJv(V) && (V.Get(GEMRA_CTRL) & GEMRA_CTRL_PHY_POWER_DOWN) != 0;
}

GemraPhyLink GemraPhyLinkOf(const SimDeviceVisit& V)
{
    const Resolved link = Resolve(V);
    return {link.Up, link.Speed, link.Full};
}

bool GemraPhyInLoopback(const SimDeviceVisit& V) { return (Stored(V, 0, GEMRA_PHY_CONTROL) & GEMRA_PHY_CONTROL_LOOPBACK) != 0; }
GemraPhyLink GemraMacLinkOf(const SimDeviceVisit& V)
{
    const bool noPhy = V.Function.Gemra.PhyAbsent || !GemraHasCopperPhy(V.Function);
    GemraPhyLink media;
    const bool other = !V.Function.Gemra.PhyAbsent && GemraMediaLinkOf(V, &media);
    GemraPhyLink link = other ? media
                        : noPhy ? GemraPhyLink{V.Function.LinkUp && !V.Function.Gemra.CableUnplugged, 1000, true}
                              : GemraPhyLinkOf(V);
    const uint32_t control = V.Get(GEMRA_CTRL);
    if ((control & GEMRA_CTRL_INVERT_LINK) != 0) {
        link.Up = !link.Up;
    }
    if (!link.Up) {
        return {};
    }
    if ((control & GEMRA_CTRL_FORCE_SPEED) != 0) {
        const uint32_t bits = (control >> GEMRA_CTRL_SPEED_SHIFT) & 0x3;
        link.Speed = bits >= 2 ? 1000 : bits == 1 ? 100 : 10;
    }
    if ((control & GEMRA_CTRL_FORCE_DUPLEX) != 0) {
        link.Full = (control & GEMRA_CTRL_FULL_DUPLEX) != 0;
    }
    return link;
}

bool GemraPhyMacRegisterRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset != PowerManagementJesko || GemraDeviceOf(V.Function.DeviceId)->Model != GemraModel::Jesko) {
        return false;
    }
    *Value = V.Get(Offset) | (V.Function.Gemra.PhyStuckInReset ? 0 : PhyResetDoneJesko);
    return true;
}

}  // namespace sim
