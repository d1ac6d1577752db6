// The module-3 device's PHY and module buses. The PHY's registers, the I2C target's state
// and the bytes written to a module live in the function's register file beside the
// EEPROM, so that device resets keep them and every process sees them.
#include "sim/tolva/tolva_phy_bus.h"

#include <optional>

#include "sim/core/cable.h"
#include "sim/core/device_store.h"
#include "sim/core/link_partner.h"
#include "sim/phy/i2c_bitbang.h"
#include "sim/phy/mdio_phy.h"
#include "sim/phy/sfp_module.h"
#include "sim/sim_host.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_phy.h"
#include "sim/tolva/tolva_penkoem.h"
#include "sim/tolva/tolva_phy_nvr.h"
#include "sim/tolva/tolva_thermal_sensor.h"

namespace sim {

namespace {

constexpr uint32_t PhyRegisters = 0xA4000000;     // + the model's store key (above the flash's cells)
constexpr uint32_t ModuleWritten = 0xA2000000;    // + address << 8 | offset: the byte | 0x100
constexpr uint32_t I2cRegisters = 0xA3000000;     // the target's state words
// Marks a byte as written, so that a written zero (kept as 0x100) differs from a byte never
// written (read as 0), for which the module's own contents still show.
constexpr uint32_t ModuleByteWritten = 0x100;

constexpr std::string_view MdiCommandCounter = "tolva.mdio.commands";
constexpr std::string_view MdiUnansweredCounter = "tolva.mdio.unanswered";
constexpr std::string_view I2cReadCounter = "tolva.i2c.read";
constexpr std::string_view I2cWriteCounter = "tolva.i2c.write";
constexpr std::string_view I2cUnansweredCounter = "tolva.i2c.unanswered";

// The board's table row for this device ID, or null when the table has none; callers must handle
// null.
const TolvaPortDefault* PortDefault(uint16_t DeviceId)
{
    for (const TolvaPortDefault& row : TolvaPortDefaults) {
        if (row.DeviceId == DeviceId) {
            return &row;
        }
    }
    return nullptr;
}

// A PHY named by the simulator's knob replaces the table's, and its address comes from the knob as
// well, so the two sources never mix. Address is written on each path, but means something only
// when the result is not null.
const SimMdioPhyKind* PhyOf(const SimFunction& Function, uint8_t* Address)
{
    const TolvaPortDefault* port = PortDefault(Function.DeviceId);
    if (!Function.Tolva.Phy.empty()) {
        *Address = Function.Tolva.PhyAddress;
        return SimMdioPhyKindOf(Function.Tolva.Phy);
    }
    *Address = port != nullptr ? port->PhyAddress : 0;
    return port != nullptr ? SimMdioPhyKindOf(port->Phy) : nullptr;
}

// The knob's module wins over the board's default. Callers take null as no module plugged in.
const SimModuleKind* ModuleOf(const SimFunction& Function)
{
    if (!Function.Tolva.Module.empty()) {
        return SimModuleKindOf(Function.Tolva.Module);
    }
    const TolvaPortDefault* port = PortDefault(Function.DeviceId);
    return port != nullptr ? SimModuleKindOf(port->Module) : nullptr;
}

// Gives the PHY model its 16-bit registers out of the function's 32-bit store. It holds nothing
// itself, so it can be made anew for each command while the values last.
class PhyStore final : public SimMdioStore {
public:
    explicit PhyStore(SimDeviceVisit& V) : V_(V) {}
    uint16_t Get(uint32_t Key) const override { return static_cast<uint16_t>(V_.Get(PhyRegisters + Key)); }
    void Set(uint32_t Key, uint16_t Value) override { V_.Set(PhyRegisters + Key, Value); }

private:
    SimDeviceVisit& V_;
};

// The module's pages: its identification bytes, or what was written over them; and the
// board's own devices on the bus, when it has any.
class ModuleBus final : public SimI2cDevices {
public:
    // Board is optional: the MDIO path passes none and reaches only the module's two addresses,
    // while the bit-banged I2C path adds the board's devices. Neither pointer is owned.
    ModuleBus(SimDeviceVisit& V, const SimModuleKind* Kind, SimI2cDevices* Board = nullptr)
        : V_(V), Kind_(Kind), Board_(Board)
    {
    }
    bool Present(uint8_t Address) const override
    {
        if (Address != SimModuleEepromAddress && Address != SimModuleDiagnosticsAddress) {
            return Board_ != nullptr && Board_->Present(Address);
        }
        // The module's addresses go unanswered while the cage is empty.
        if (Kind_ == nullptr) {
            V_.Session.Count(I2cUnansweredCounter);
        }
        return Kind_ != nullptr;
    }
    uint8_t Read(uint8_t Address, uint8_t Offset) override
    {
        if (Board_ != nullptr && Address != SimModuleEepromAddress && Address != SimModuleDiagnosticsAddress) {
            return Board_->Read(Address, Offset);
        }
        V_.Session.Count(I2cReadCounter);
        // Written bytes lie over the module's own: the store is asked first, and its low eight
        // bits are the answer when the mark is set.
        const uint32_t written = V_.Get(ModuleWritten + (uint32_t{Address} << 8 | Offset));
        if ((written & ModuleByteWritten) != 0) {
            return static_cast<uint8_t>(written);
        }
        // Only the EEPROM address has built-in contents; the diagnostics address reads 0 until
        // something is written there.
        return Address == SimModuleEepromAddress && Kind_ != nullptr ? SimModuleByteOf(*Kind_, Offset) : 0;
    }
    void Write(uint8_t Address, uint8_t Offset, uint8_t Value) override
    {
        if (Board_ != nullptr && Address != SimModuleEepromAddress && Address != SimModuleDiagnosticsAddress) {
            Board_->Write(Address, Offset, Value);
            return;
        }
        V_.Session.Count(I2cWriteCounter);
        // The module kind's bytes are never changed; the new value goes to the store, for example
        // 0x37 as 0x137, where Read finds it first.
        V_.Set(ModuleWritten + (uint32_t{Address} << 8 | Offset), ModuleByteWritten | Value);
    }

private:
    SimDeviceVisit& V_;
    const SimModuleKind* Kind_;
    SimI2cDevices* Board_;
};

// Rebuilds the I2C target as the last StoreTarget left it. The order of the pointers here must
// match the order of the values there, because a word is known only by its index.
SimI2cTargetState LoadTarget(const SimDeviceVisit& V)
{
    SimI2cTargetState state;
    uint32_t* words[SimI2cStateWords] = {&state.Lines, &state.Mode,   &state.Bits,   &state.Shift,
                                        &state.Index, &state.Device, &state.Offset, &state.Data};
    // A word never written keeps its power-up value: the store reads 0 for it, so each
    // is kept with bit 31 set.
    for (uint32_t i = 0; i < SimI2cStateWords; i++) {
        const uint32_t stored = V.Get(I2cRegisters + 4 * i);
        // Words without the mark are skipped and keep the value that SimI2cTargetState starts
        // with. A stored 0x80000003 loads as 3.
        if ((stored & 0x80000000u) != 0) {
            *words[i] = stored & 0x7FFFFFFFu;
        }
    }
    return state;
}

// Saves the target between line changes, in LoadTarget's order. Bit 31 is taken by the mark, so
// each state word has only its lower 31 bits to itself.
void StoreTarget(SimDeviceVisit& V, const SimI2cTargetState& State)
{
    const uint32_t words[SimI2cStateWords] = {State.Lines, State.Mode,   State.Bits,   State.Shift,
                                              State.Index, State.Device, State.Offset, State.Data};
    for (uint32_t i = 0; i < SimI2cStateWords; i++) {
        V.Set(I2cRegisters + 4 * i, words[i] | 0x80000000u);
    }
}

}  // namespace

// Runs a whole MDIO transaction inside the register write. The PHY and its helpers are built for
// this one command; what must last from an address frame to the read or write after it has to go
// through the store.
void TolvaMdiCommandWritten(SimDeviceVisit& V, uint32_t Value)
{
    // The busy bit is never stored, so a driver that polls the register finds the command finished
    // at its first read. A value written without the bit is stored and starts nothing.
    V.Set(TOLVA_MSCA, Value & ~TOLVA_MSCA_BUSY);
    if ((Value & TOLVA_MSCA_BUSY) == 0) {
        return;
    }
    V.Session.Count(MdiCommandCounter);
    uint8_t address = 0;
    const SimMdioPhyKind* kind = PhyOf(V.Function, &address);
    const uint8_t target = (Value >> TOLVA_MSCA_PHY_SHIFT) & 0x1F;
    const uint8_t mmd = (Value >> TOLVA_MSCA_MMD_SHIFT) & 0x1F;
    const uint32_t op = (Value >> TOLVA_MSCA_OP_SHIFT) & 0x3;
    const bool clause22 = ((Value >> TOLVA_MSCA_FRAME_SHIFT) & 0x3) == TOLVA_MSCA_FRAME_C22;
    const uint32_t data = V.Get(TOLVA_MSRWD);
    // The two frame formats have their own operation codes for a read, so the frame type must be
    // decoded before the operation is judged.
    const bool reading = clause22 ? op == TOLVA_MSCA_OP_READ_C22 : op == TOLVA_MSCA_OP_READ;
    if (kind == nullptr || target != address) {
        // Nobody drives the data line: reads see it pulled up.
        V.Session.Count(MdiUnansweredCounter);
        // Only the read field becomes all ones; the low 16 bits, which hold the write data, are
        // kept. A write to an absent PHY changes nothing but the counter.
        if (reading) {
            V.Set(TOLVA_MSRWD, (data & 0xFFFF) | 0xFFFFu << TOLVA_MSRWD_READ_SHIFT);
        }
        return;
    }
    PhyStore store(V);
    const SimNicFaults& knobs = V.Function.Tolva;
    // A speed knob of 0 means that none was set, and the PHY is then told 10000.
    const SimMdioPhyLink link{V.Function.LinkUp,          knobs.LinkSpeed != 0 ? knobs.LinkSpeed : 10000,
                              knobs.OverTemperature,      knobs.PhyFaultMessage,
                              !knobs.PartnerWithout1G,    SimCableOf(V.Function),
                              HostClockNanoseconds(V.Session)};
    ModuleBus module(V, ModuleOf(V.Function));
    SimMdioPhy phy(*kind, store, link, &module);
    // Declared outside the branch because the PHY keeps using the attached interface in the reads
    // and writes below.
    std::optional<TolvaPhyNvr> nvr;
    if (kind->NvrFlash) {
        phy.AttachNvr(nvr.emplace(V, store).Interface());
    }
    uint16_t read = 0;
    if (clause22) {
        if (op == TOLVA_MSCA_OP_WRITE) {
            // Clause 22 has no separate address cycle: the register number arrives in the field
            // that holds the MMD in clause 45 frames.
            phy.WriteClause22(mmd, static_cast<uint16_t>(data));
        } else if (reading) {
            read = phy.ReadClause22(mmd);
        }
    } else if (op == TOLVA_MSCA_OP_ADDRESS) {
        // An address frame carries the register address in the low 16 bits of the command itself,
        // not in the data register.
        phy.Address(mmd, static_cast<uint16_t>(Value));
    } else if (op == TOLVA_MSCA_OP_WRITE) {
        phy.Write(mmd, static_cast<uint16_t>(data));
    } else if (reading) {
        read = phy.Read(mmd);
    }
    if (reading) {
        V.Set(TOLVA_MSRWD, (data & 0xFFFF) | uint32_t{read} << TOLVA_MSRWD_READ_SHIFT);
    }
}

// One step of the bit-banged bus: load the target, show it the new line levels, save it. A
// transfer takes many such calls, so leaving out the save would lose the bits shifted in so far.
void TolvaI2cDrive(SimDeviceVisit& V, bool Clock, bool Data)
{
    SimI2cTargetState state = LoadTarget(V);
    PenkoEmBoardI2c board(V);
    TolvaThermalSensor sensor(V);
    // At most one set of board devices joins the module on the bus. The embedded boards' own set
    // is chosen first, and the thermal sensor is considered only for other functions.
    SimI2cDevices* onBoard = IsPenkoEmFunction(V.Function) ? static_cast<SimI2cDevices*>(&board)
                             : TolvaHasThermalSensor(V)    ? &sensor
                                                           : nullptr;
    ModuleBus bus(V, ModuleOf(V.Function), onBoard);
    SimI2cLinesChanged(state, bus, Clock, Data);
    StoreTarget(V, state);
}

// Reads the lines without advancing the target. Data comes from SimI2cBusData and not straight
// from Lines, since the target may be the one driving it.
void TolvaI2cSense(const SimDeviceVisit& V, bool* Clock, bool* Data)
{
    const SimI2cTargetState state = LoadTarget(V);
    *Clock = (state.Lines & 0x1) != 0;
    *Data = SimI2cBusData(state);
}

void TolvaI2cControlWritten(SimDeviceVisit& V, uint32_t Value)
{
    // Only the two output bits are kept. The input bits are worked out anew at each read, so a
    // driver that writes back what it read cannot freeze them.
    V.Set(TOLVA_I2CCTL, Value & (TOLVA_I2C_CLK_OUT | TOLVA_I2C_DATA_OUT));
    TolvaI2cDrive(V, (Value & TOLVA_I2C_CLK_OUT) != 0, (Value & TOLVA_I2C_DATA_OUT) != 0);
}

uint32_t TolvaI2cControlRead(const SimDeviceVisit& V)
{
    bool clock = true;
    bool data = true;
    TolvaI2cSense(V, &clock, &data);
    return V.Get(TOLVA_I2CCTL) | (clock ? TOLVA_I2C_CLK_IN : 0) | (data ? TOLVA_I2C_DATA_IN : 0);
}

namespace {

// Tells a port with an empty cage from a port that has no cage, which ModuleOf alone cannot do as
// it returns null for both. TolvaLinkStatus needs the difference: only the first is kept down by a
// missing module.
bool HasCage(const SimFunction& Function)
{
    const TolvaPortDefault* port = PortDefault(Function.DeviceId);
    return (port != nullptr && port->Module[0] != 0) || !Function.Tolva.Module.empty();
}

}  // namespace

// The speeds the link mode advertises: by its select field, the 10 Gb/s ones with the KR
// or KX4 bit and 1 Gb/s with the KX bit in the autonegotiating modes.
uint32_t AdvertisedSpeeds(uint32_t Autoc)
{
    const uint32_t ten = (Autoc & (TOLVA_AUTOC_KR_SUPPORTED | TOLVA_AUTOC_KX4_SUPPORTED)) != 0 ? SimLinkSpeedBit(10000) : 0;
    const uint32_t one = (Autoc & TOLVA_AUTOC_KX_SUPPORTED) != 0 ? SimLinkSpeedBit(1000) : 0;
    // The fixed modes ignore the KR, KX4 and KX bits. The others use them: KR and KX set give 10
    // Gb/s and 1 Gb/s, and the SGMII mode adds 100 Mb/s. With none of the bits set the default
    // case returns 0, which TolvaLinkStatus replaces.
    switch (Autoc & TOLVA_AUTOC_LMS_MASK) {
    case TOLVA_AUTOC_LMS_1G:
    case TOLVA_AUTOC_LMS_1G_AN:
        return SimLinkSpeedBit(1000);
    case TOLVA_AUTOC_LMS_10G:
    case TOLVA_AUTOC_LMS_10G_SERIAL:
        return SimLinkSpeedBit(10000);
    case TOLVA_AUTOC_LMS_1G_100M:
        return SimLinkSpeedBit(1000) | SimLinkSpeedBit(100);
    case TOLVA_AUTOC_LMS_KX4_KX_KR_SGMII:
        return ten | one | SimLinkSpeedBit(100);
    default:
        return ten | one;
    }
}

// What a copper PHY's extended abilities offer: 10GBASE-T, 1000BASE-T, 100BASE-TX.
uint32_t CopperSpeeds(const SimMdioPhyKind& Phy)
{
    struct Ability {
        uint16_t Bit;
        uint32_t Mbps;
    };
    // An ability word of 0x24 has bits 2 and 5 set and so gives 10000 and 1000 without 100.
    constexpr Ability abilities[] = {{1u << 2, 10000}, {1u << 5, 1000}, {1u << 7, 100}};
    uint32_t speeds = 0;
    for (const Ability& ability : abilities) {
        speeds |= (Phy.ExtendedAbility & ability.Bit) != 0 ? SimLinkSpeedBit(ability.Mbps) : 0;
    }
    return speeds;
}

// Works out the link register at each read in four steps: whether this port would be up, at which
// speed, what it advertises, and what the far end and the wire make of that. Nothing is stored, so
// a changed knob, module or link mode shows at the next read.
uint32_t TolvaLinkStatus(const SimDeviceVisit& V)
{
    const SimFunction& function = V.Function;
    const uint32_t autoc = V.Get(TOLVA_AUTOC);
    // The port's own condition for a link, before the far end is considered: the simulated link is
    // on, the driver has not disabled it, and a cage, if there is one, holds a module.
    const bool own = function.LinkUp && (V.Get(TOLVA_AUTOC2) & TOLVA_AUTOC2_LINK_DISABLE) == 0 &&
                     (!HasCage(function) || ModuleOf(function) != nullptr);
    uint32_t mbps = function.Tolva.LinkSpeed;
    // The speed knob outranks everything. When PenkoEmLinkMbps returns false, the speed falls
    // through to the link mode like that of any other board.
    if (mbps == 0 && IsPenkoEmFunction(function) && PenkoEmLinkMbps(V, &mbps)) {
        // The embedded boards' internal PHY decides.
    } else if (mbps == 0) {
        mbps = 10000;
        // 10 Gb/s stands unless the link mode is one of the listed 1 Gb/s modes.
        for (uint32_t mode : TOLVA_AUTOC_LMS_1G_MODES) {
            mbps = (autoc & TOLVA_AUTOC_LMS_MASK) == mode ? 1000 : mbps;
        }
    }
    // A speed the board fixes is all the port advertises; otherwise its copper PHY's
    // abilities, or its link mode, say.
    uint8_t address = 0;
    const SimMdioPhyKind* phy = PhyOf(function, &address);
    uint32_t speeds = function.Tolva.LinkSpeed != 0 || IsPenkoEmFunction(function) ? SimLinkSpeedBit(mbps)
                      : phy != nullptr && phy->ExtendedAbility != 0                ? CopperSpeeds(*phy)
                                                                                   : AdvertisedSpeeds(autoc);
    // Keeps the set from being empty, as it would be for an autonegotiating mode with no ability
    // bit; the far end could then never share a speed.
    speeds = speeds != 0 ? speeds : SimLinkSpeedBit(mbps);
    bool up = own;
    // With a far end on the wire the fastest shared speed wins: 10000 and 1000 here against 1000
    // and 100 there give 1000. With none shared the speed is 0 and the link stays down, even if
    // both ends are on.
    if (const std::optional<SimWireFarEnd> far = SimWireFarEndOf(V); far && own) {
        mbps = SimLinkFastest(speeds & far->Speeds);
        up = far->Up && mbps != 0;
    }
    // From here on only this result counts, and it may differ from up and mbps. The call is made
    // for a port that is down as well, with own and up telling it so.
    const SimWireLinkResult seen = SimWireLinkSeen(V, speeds, own, up, mbps);
    if (!seen.Up) {
        return 0;
    }
    mbps = seen.Mbps;
    // Pavek has one bit for the speed, set from 10 Gb/s upwards, and not the speed field used
    // below.
    if (TolvaModelOf(function.DeviceId) == TolvaModel::Pavek) {
        return TOLVA_LINKS_UP | TOLVA_LINKS_AN_COMPLETE | (mbps >= 10000 ? TOLVA_LINKS_PAVEK_10G : 0);
    }
    // 2.5 Gb/s is the 10 Gb/s field with the alternative-speed bit.
    const uint32_t speed = mbps >= 2500 ? 3 : mbps >= 1000 ? 2 : 1;
    const uint32_t alternative = mbps == 2500 ? TOLVA_LINKS_SPEED_ALT : 0;
    return TOLVA_LINKS_UP | TOLVA_LINKS_AN_COMPLETE | speed << TOLVA_LINKS_SPEED_SHIFT | alternative;
}

// The link mode registers' starting values from the board table. For a device ID without a row it
// returns false and leaves both outputs as they were.
bool TolvaLinkModeAtReset(uint16_t DeviceId, uint32_t* Autoc, uint32_t* Autoc2)
{
    const TolvaPortDefault* port = PortDefault(DeviceId);
    if (port == nullptr) {
        return false;
    }
    *Autoc = port->Autoc;
    *Autoc2 = port->Autoc2;
    return true;
}

// The module-present pin follows the cage at each read, whatever was stored for it, while the
// other bits pass through. Which pin it is depends on the board family.
uint32_t TolvaSdpRead(const SimDeviceVisit& V, uint32_t Stored)
{
    const bool present = ModuleOf(V.Function) != nullptr;
    const uint32_t pin = IsPenkoEmFunction(V.Function) ? TOLVA_SDP_EMBEDDED_MODULE_PRESENT : TOLVA_SDP_MODULE_PRESENT;
    return (Stored & ~pin) | (present ? pin : 0);
}

// Looks straight into the PHY's stored registers without running an MDIO command, so no counter
// moves. Key is the same store key that PhyStore takes. A register never written gives true with
// the value 0, and false means only that the function has no PHY.
bool TolvaPhyStored(const SimDeviceVisit& V, uint32_t Key, uint16_t* Value)
{
    uint8_t address = 0;
    if (PhyOf(V.Function, &address) == nullptr) {
        return false;
    }
    *Value = static_cast<uint16_t>(V.Get(PhyRegisters + Key));
    return true;
}

}  // namespace sim
