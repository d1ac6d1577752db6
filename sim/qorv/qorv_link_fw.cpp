// The simulated module-5 port's link: its firmware's PHY and link commands over a link
// model kept among the function's registers (the board's PHY, speeds and pause until a
// set-configuration says otherwise; the link comes up after it or a restart), the
// link-state register, the external PHY's registers behind the firmware's PHY-register
// commands and behind the MAC's MDIO controller.
#include "sim/qorv/qorv_link.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/core/link_partner.h"
#include "sim/phy/cable_tdr.h"
#include "sim/phy/mdio_phy.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/qorv/qorv_cable.h"
#include "sim/qorv/qorv_hardware_link.h"
#include "sim/qorv/qorv_mailbox_phy.h"
#include "sim/qorv/qorv_phy.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

constexpr uint32_t WrittenMark = 1u << 16;  // a PHY register written once (else its reset value)
constexpr uint32_t PartnerAdvertisementLow = 0x00000C00;
constexpr uint16_t PartnerAdvertisementHigh = 0x0001;
constexpr uint8_t ConfigFecMask = 0x1F;
constexpr uint8_t LoopbackOff = 16;  // the external-loopback off byte

// What the port runs now: the board's, or the last configuration's.
struct PortLink {
    uint32_t PhyTypes;
    uint8_t Speeds;
    uint8_t Abilities;
    uint8_t Fec;
    uint8_t PhyTypesExt;
};

PortLink Current(const SimRegisterFile& R, const SimQorvLinkBoard& Board)
{
    if (R.Get(QorvLinkConfigured) == 0) {
        return {Board.PhyTypes, Board.Speeds, Board.Abilities, Board.Fec, Board.PhyTypesExt};
    }
    const uint32_t bytes = R.Get(QorvLinkBytes);
    return {R.Get(QorvLinkPhyTypes), static_cast<uint8_t>(bytes), static_cast<uint8_t>(bytes >> 8),
            static_cast<uint8_t>(bytes >> 16), static_cast<uint8_t>(bytes >> 24)};
}

// The speed the link runs at: the fastest the board and the configuration share, else the
// board's fastest.
uint8_t RunningSpeed(const SimRegisterFile& R, const SimQorvLinkBoard& Board)
{
    const uint8_t shared = static_cast<uint8_t>(Current(R, Board).Speeds & Board.Speeds);
    const uint8_t speeds = shared != 0 ? shared : Board.Speeds;
    return speeds == 0 ? 0 : static_cast<uint8_t>(1u << (std::bit_width(speeds) - 1));
}

bool LinkUp(const SimQorvLinkBoard& Board) { return !Board.Down && !Board.NoMedia; }

uint8_t LinkInfo(const SimQorvLinkBoard& Board)
{
    return static_cast<uint8_t>((LinkUp(Board) ? QorvLinkUp : 0) | (Board.NoMedia ? 0 : QorvLinkMedia));
}

uint8_t AnInfo(const PortLink& Link)
{
    return static_cast<uint8_t>(((Link.Abilities & QorvAbilityPauseTx) != 0 ? QorvAnPauseTx : 0) |
                                ((Link.Abilities & QorvAbilityPauseRx) != 0 ? QorvAnPauseRx : 0));
}

// The loopback byte the link information reports for a set-loopback mode.
uint8_t ReportedLoopback(uint8_t Mode)
{
    switch (Mode) {
    case 8: return 2;
    case LoopbackOff: return 0;
    default: return static_cast<uint8_t>(Mode & 0x3F);
    }
}

constexpr uint8_t FirmwarePhyLoopback = 5;

void FillLinkStatus(SimDescriptor& D, const SimRegisterFile& R, const SimQorvLinkBoard& Board)
{
    const PortLink link = Current(R, Board);
    Put16(D, 16, R.Get(QorvLinkEvents) != 0 ? 1 : 0);
    D[18] = Board.PhyType;
    D[19] = LinkUp(Board) ? RunningSpeed(R, Board) : 0;
    D[20] = LinkInfo(Board);
    D[21] = AnInfo(link);
    D[22] = 0;
    D[23] = ReportedLoopback(static_cast<uint8_t>(R.Get(QorvLinkLoopback)));
    Put16(D, 24, QorvLinkMaxFrame);
    D[26] = static_cast<uint8_t>(link.Fec & 0x3);
    Put32(D, 27, Board.PhyTypes);
    D[31] = Board.PhyTypesExt;
}

constexpr uint32_t ReportedKnown = 1u << 31;

// A link-status event on the receive queue, when the driver asked for them.
void PostLinkEvent(SimQorvDevice& Device, const SimQorvLinkBoard& Board)
{
    if (Device.Registers.Get(QorvLinkEvents) == 0) {
        return;
    }
    SimQorvEvent event;
    Put16(event.Descriptor, SimDescOpcode, QorvOpGetLinkStatus);
    FillLinkStatus(event.Descriptor, Device.Registers, Board);
    Device.Events.push_back(event);
    Device.Session.Count("qorv.link.events");
}

uint16_t PhyDefault(uint8_t Interface, uint8_t Mmd, uint16_t Register)
{
    struct Default {
        uint8_t Interface;
        uint8_t Mmd;
        uint16_t Register;
        uint16_t Value;
    };
    static constexpr Default Defaults[] = {
        {QorvPhyExternal, 1, 2, 0x31C3},       // the PHY identifier
        {QorvPhyExternal, 1, 3, 0x1C12},
        {QorvPhyEepromMailbox, 0, 0, 0x03E5},  // the EEPROM-mailbox PHY's identity register
    };
    for (const Default& entry : Defaults) {
        if (entry.Interface == Interface && entry.Mmd == Mmd && entry.Register == Register) {
            return entry.Value;
        }
    }
    return 0;
}

uint16_t ReadPhy(const SimRegisterFile& R, uint8_t Interface, uint8_t Mmd, uint16_t Register)
{
    const uint32_t stored = R.Get(QorvPhyRegister(Interface, Mmd, Register));
    return (stored & WrittenMark) != 0 ? static_cast<uint16_t>(stored) : PhyDefault(Interface, Mmd, Register);
}

void WritePhy(SimRegisterFile& R, uint8_t Interface, uint8_t Mmd, uint16_t Register, uint16_t Value)
{
    R.Set(QorvPhyRegister(Interface, Mmd, Register), WrittenMark | Value);
}

// The loopbacks an external PHY's registers turn on: the PMA loopback of each lane's PMA
// control (MMD 1, bit 0) and the PCS loopback of each lane's PCS control (MMD 3, bit 14) of
// the part-0x31 PHY, and the part-0x32 PHY's host-side loopback (MMD 4 0xC444 bit 11) and
// line-side one (MMD 1 0xE400 bit 15, a plug in the cage taken to be in place, as for the
// firmware's external loopback).
struct PhyLoopbackBit {
    uint8_t Part;
    uint8_t Mmd;
    uint16_t Register;
    uint16_t Bit;
};
constexpr PhyLoopbackBit PhyLoopbackBits[] = {
    {SimPhyPartSbus, 1, 0x0000, 0x0001}, {SimPhyPartSbus, 1, 0x2000, 0x0001}, {SimPhyPartSbus, 1, 0x4000, 0x0001},
    {SimPhyPartSbus, 1, 0x6000, 0x0001}, {SimPhyPartSbus, 3, 0x0000, 0x4000}, {SimPhyPartSbus, 3, 0x1000, 0x4000},
    {SimPhyPartSbus, 3, 0x2000, 0x4000}, {SimPhyPartSbus, 3, 0x2200, 0x4000}, {SimPhyPartSbus, 3, 0x2400, 0x4000},
    {SimPhyPartSbus, 3, 0x2600, 0x4000}, {SimPhyPartSbus, 3, 0x3000, 0x4000}, {SimPhyPartSbus, 3, 0x3200, 0x4000},
    {SimPhyPartSbus, 3, 0x3400, 0x4000}, {SimPhyPartSbus, 3, 0x3600, 0x4000}, {SimPhyPartNvr, 4, 0xC444, 0x0800},
    {SimPhyPartNvr, 1, 0xE400, 0x8000},
};
static_assert(std::size(PhyLoopbackBits) <= 32, "one bit of the loopback word per row");
// What the part-0x32 PHY's host-side status (MMD 4 0xE812) reads while its lanes to the MAC
// are locked, as they are whenever the PHY runs.
constexpr uint16_t NvrHostSideLocked = 0x3310;

void NoteLoopbackWrite(SimRegisterFile& R, uint8_t Part, uint8_t Mmd, uint16_t Register, uint16_t Value)
{
    for (size_t row = 0; row < std::size(PhyLoopbackBits); row++) {
        const PhyLoopbackBit& bit = PhyLoopbackBits[row];
        if (bit.Part == Part && bit.Mmd == Mmd && bit.Register == Register) {
            const uint32_t mask = 1u << row;
            const uint32_t kept = R.Get(QorvLinkPhyLoopback) & ~mask;
            R.Set(QorvLinkPhyLoopback, kept | ((Value & bit.Bit) != 0 ? mask : 0));
        }
    }
}

// The copper PHY of a board without an external PHY part pages its clause-22 registers by
// register 22; page 6 register 18 shows the external loopback (bit 3) that the firmware's
// set-loopback command put it in.
constexpr uint16_t CopperPageSelect = 22;
constexpr uint16_t CopperLoopbackPage = 6;
constexpr uint16_t CopperLoopbackControl = 18;
constexpr uint16_t CopperExternalLoopback = 0x0008;
constexpr uint8_t FirmwareExternalLoopback = 8;

// The external PHY of PHY port Port: the board's model when it names a part (false where
// nobody answers), else the plain register store.
bool ExternalRead(SimRegisterFile& R, const std::filesystem::path& Directory, const SimQorvLinkBoard& Board,
                  uint32_t Port, uint8_t Mmd, uint16_t Register, uint16_t& Value)
{
    if (Board.ExternalPhy == 0) {
        Value = ReadPhy(R, QorvPhyExternal, Mmd, Register);
        if (Mmd == 0 && Register == CopperLoopbackControl &&
            ReadPhy(R, QorvPhyExternal, 0, CopperPageSelect) == CopperLoopbackPage) {
            const bool looped = R.Get(QorvLinkLoopback) == FirmwareExternalLoopback;
            Value = static_cast<uint16_t>((Value & ~CopperExternalLoopback) | (looped ? CopperExternalLoopback : 0));
        }
        return true;
    }
    SimExternalPhy* phy = SimQorvBoardPhy(Directory, Board, Port);
    if (phy == nullptr || !phy->Read(Mmd, Register, Value)) {
        return false;
    }
    if (Board.ExternalPhy == SimPhyPartNvr && Mmd == 4 && Register == 0xE812) {
        Value = NvrHostSideLocked;
    }
    return true;
}

bool ExternalWrite(SimRegisterFile& R, const std::filesystem::path& Directory, const SimQorvLinkBoard& Board,
                   uint32_t Port, uint8_t Mmd, uint16_t Register, uint16_t Value)
{
    if (Board.ExternalPhy == 0) {
        WritePhy(R, QorvPhyExternal, Mmd, Register, Value);
        return true;
    }
    SimExternalPhy* phy = SimQorvBoardPhy(Directory, Board, Port);
    if (phy == nullptr || !phy->Write(Mmd, Register, Value)) {
        return false;
    }
    NoteLoopbackWrite(R, Board.ExternalPhy, Mmd, Register, Value);
    return true;
}

// Whether an I2C device answers behind the port.
bool I2cPresent(const SimQorvLinkBoard& Board, uint8_t Port, uint8_t Device)
{
    return Device == QorvI2cModuleEeprom || (Device == QorvI2cPhyIdNvm && Board.PhyIdNvmPort != 0 && Board.PhyIdNvmPort == Port);
}

uint8_t ReadI2c(const SimRegisterFile& R, const SimQorvLinkBoard& Board, uint8_t Port, uint8_t Device, uint8_t Register)
{
    const uint32_t stored = R.Get(QorvI2cByte(Port, Device, Register));
    if ((stored & WrittenMark) != 0) {
        return static_cast<uint8_t>(stored);
    }
    return Device == QorvI2cModuleEeprom && Register == 0 ? Board.ModuleIdentifier : 0;
}

void WriteI2c(SimRegisterFile& R, uint8_t Port, uint8_t Device, uint8_t Register, uint8_t Value)
{
    R.Set(QorvI2cByte(Port, Device, Register), WrittenMark | Value);
}

// One command of the port's I2C command register.
void RunI2cCommand(SimRegisterFile& R, const SimQorvLinkBoard& Board, uint32_t Offset, uint32_t Value)
{
    const uint8_t port = static_cast<uint8_t>((Offset - QORV_REG_I2C_COMMAND) / 4);
    const uint8_t reg = static_cast<uint8_t>(Value >> 16);
    const uint8_t device = static_cast<uint8_t>((Value >> 24) & 0x7);
    uint32_t result = Value & ~(QORV_I2C_READY | QORV_I2C_ERROR);
    if (Board.I2cStuck) {
        R.Set(Offset, result);
        return;
    }
    if (Board.I2cError || !I2cPresent(Board, port, device)) {
        R.Set(Offset, result | QORV_I2C_READY | QORV_I2C_ERROR);
        return;
    }
    if ((Value & QORV_I2C_READ) != 0) {
        const uint16_t word = static_cast<uint16_t>(ReadI2c(R, Board, port, device, reg) |
                                                    ReadI2c(R, Board, port, device, static_cast<uint8_t>(reg + 1)) << 8);
        result = (result & ~0xFFFFu) | word;
    } else {
        WriteI2c(R, port, device, reg, static_cast<uint8_t>(Value));
        WriteI2c(R, port, device, static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(Value >> 8));
    }
    R.Set(Offset, result | QORV_I2C_READY);
}

struct Link {
    SimQorvDevice& Device;
    const SimQorvDescription& Board;
    SimDescriptor& D;
    std::vector<uint8_t>& Buffer;
    size_t Capacity;
    uint16_t& Retval;
    SimQorvLinkBoard Port;  // the board's link as the port's cable leaves it
    SimRegisterFile& R() { return Device.Registers; }
    const SimQorvLinkBoard& L() const { return Port; }
};

void GetLinkStatus(Link& C)
{
    SimSession& session = C.Device.Session;
    if (session.TakeFault(session.Host.Faults.QorvLinkBusy, "faults.qorv_link_busy")) {
        C.Retval = QorvRcAgain;
        return;
    }
    const uint16_t flags = Get16(C.D, 16);
    if (flags == 3 || flags == 2) {
        C.R().Set(QorvLinkEvents, flags == 3 ? 1 : 0);
    }
    FillLinkStatus(C.D, C.R(), C.L());
}

void GetPhyAbilities(Link& C)
{
    SimSession& session = C.Device.Session;
    if (session.TakeFault(session.Host.Faults.QorvPhyAbilitiesBusy, "faults.qorv_phy_abilities_busy")) {
        C.Retval = QorvRcAgain;
        return;
    }
    if (session.TakeFault(session.Host.Faults.QorvPhyAbilitiesMissing, "faults.qorv_phy_abilities_missing")) {
        C.Retval = QorvRcIo;
        return;
    }
    if (C.Capacity < QorvPhyAbilitiesSize) {
        C.Retval = QorvRcInvalid;
        return;
    }
    const bool initial = (C.D[16] & 0x2) != 0;
    const PortLink link = initial ? PortLink{C.L().PhyTypes, C.L().Speeds, C.L().Abilities, C.L().Fec, C.L().PhyTypesExt}
                                  : Current(C.R(), C.L());
    C.Buffer.assign(QorvPhyAbilitiesSize, 0);
    Put16(C.D, SimDescDatalen, QorvPhyAbilitiesSize);
    Put32(C.Buffer, 0, link.PhyTypes);
    C.Buffer[4] = initial ? C.L().Speeds : link.Speeds;
    // Whether the PHY can auto-negotiate is its own, whatever the last configuration asked.
    C.Buffer[5] = static_cast<uint8_t>(link.Abilities | (C.L().Abilities & QorvAbilityAn));
    C.Buffer[13] = link.PhyTypesExt;
    C.Buffer[14] = link.Fec;
}

void SetPhyConfig(Link& C)
{
    C.R().Set(QorvLinkConfigured, 1);
    C.R().Set(QorvLinkPhyTypes, Get32(C.D, 16));
    const uint8_t fec = C.D[30] & ConfigFecMask;
    C.R().Set(QorvLinkBytes, uint32_t{C.D[20]} | uint32_t{C.D[21]} << 8 | uint32_t{fec} << 16 | uint32_t{C.D[29]} << 24);
    C.Device.Session.Count("qorv.link.configurations");
    SimWireLinkRestartedAt(C.Device.Session, C.Device.Function);
    PostLinkEvent(C.Device, C.L());
}

void RestartAn(Link& C)
{
    SimWireLinkRestartedAt(C.Device.Session, C.Device.Function);
    PostLinkEvent(C.Device, C.L());
}

void LocalAdvertisement(Link& C)
{
    // The register is written when the request carries a value, read back otherwise.
    const uint32_t low = Get32(C.D, 16);
    const uint16_t high = Get16(C.D, 20);
    if (low != 0 || high != 0) {
        C.R().Set(QorvLinkAdvertLow, low);
        C.R().Set(QorvLinkAdvertHigh, high);
    }
    Put32(C.D, 16, C.R().Get(QorvLinkAdvertLow));
    Put16(C.D, 20, static_cast<uint16_t>(C.R().Get(QorvLinkAdvertHigh)));
}

void PartnerAdvertisement(Link& C)
{
    Put32(C.D, 16, LinkUp(C.L()) ? PartnerAdvertisementLow : 0);
    Put16(C.D, 20, LinkUp(C.L()) ? PartnerAdvertisementHigh : 0);
}

void SetLoopback(Link& C)
{
    C.R().Set(QorvLinkLoopback, C.D[16] == LoopbackOff ? 0 : C.D[16]);
    C.Device.Session.Count("qorv.link.loopback_changes");
}

void SetPhyDebug(Link& C)
{
    if (C.Board.Link.PhyDebugRefused) {
        C.Retval = QorvRcBusy;
        return;
    }
    C.R().Set(QorvLinkPhyDebug, C.D[16]);
}

void RunPhyActivity(Link& C)
{
    Put32(C.D, 20, QorvPhyActivityDone);
    Put32(C.D, 24, C.R().Get(QORV_REG_LPI_TX_COUNT));
    Put32(C.D, 28, C.R().Get(QORV_REG_LPI_RX_COUNT));
}

// Interfaces 1 (the external PHY), 2 (the plugged module) and 3 (the EEPROM-mailbox PHY).
bool KnownInterface(uint8_t Interface) { return Interface >= QorvPhyExternal && Interface <= QorvPhyEepromMailbox; }

// The external PHY's cable test keeps its registers and progress among the function's.
constexpr uint32_t TdrRegisters = 0xFF400000;  // + the PHY store's key

class TdrStore final : public SimMdioStore {
public:
    explicit TdrStore(SimRegisterFile& Registers) : Registers_(Registers) {}
    uint16_t Get(uint32_t Key) const override { return static_cast<uint16_t>(Registers_.Get(TdrRegisters + Key)); }
    void Set(uint32_t Key, uint16_t Value) override { Registers_.Set(TdrRegisters + Key, Value); }

private:
    SimRegisterFile& Registers_;
};

// The 10GBASE-T PHY's cable test (MMD 30) measures the port's cable; true when it took the access.
bool TdrAccess(Link& C, uint8_t Mmd, uint32_t Register, bool Write)
{
    if (Mmd != SimMdioVendor || Register > UINT16_MAX || !SimTdrOwns(static_cast<uint16_t>(Register))) {
        return false;
    }
    TdrStore store(C.R());
    const uint64_t now = HostClockNanoseconds(C.Device.Session);
    if (Write) {
        SimTdrWrite(store, now, static_cast<uint16_t>(Register), static_cast<uint16_t>(Get32(C.D, 24)));
    } else {
        Put32(C.D, 24, SimTdrRead(store, C.Device.Function.Cable, now, static_cast<uint16_t>(Register)));
    }
    return true;
}

void PhyRegister(Link& C, bool Write)
{
    const uint8_t interface = C.D[16];
    const uint8_t mmd = C.D[17];
    const uint32_t reg = Get32(C.D, 20);
    if (!KnownInterface(interface) || reg > UINT16_MAX) {
        C.Retval = QorvRcInvalid;
        return;
    }
    if (interface == QorvPhyModule) {
        // The plugged module's I2C devices by their 8-bit address; 0 is the module's own.
        const uint8_t device = static_cast<uint8_t>((mmd >> 1) & 0x7);
        if (!I2cPresent(C.L(), 0, device)) {
            C.Retval = QorvRcIo;
        } else if (Write) {
            WriteI2c(C.R(), 0, device, static_cast<uint8_t>(reg), static_cast<uint8_t>(Get32(C.D, 24)));
        } else {
            Put32(C.D, 24, ReadI2c(C.R(), C.L(), 0, device, static_cast<uint8_t>(reg)));
        }
        return;
    }
    if (interface == QorvPhyExternal && C.L().ExternalPhy == SimPhyPartNvr && TdrAccess(C, mmd, reg, Write)) {
        return;
    }
    if (interface == QorvPhyExternal || (interface == QorvPhyEepromMailbox && C.L().ExternalPhy == SimPhyPartMailbox)) {
        // The MDIO number names the PHY port when the request carries it; else the first
        // (the first of the mask for the EEPROM-mailbox PHY).
        const uint32_t first = static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(C.L().PhyPorts | 0x10)));
        const uint32_t port = (C.D[18] & 0x2) != 0 ? C.D[19] : interface == QorvPhyExternal ? 0 : first;
        const std::filesystem::path& at = C.Device.Directory;
        uint16_t value = static_cast<uint16_t>(Get32(C.D, 24));
        const bool answered = Write ? ExternalWrite(C.R(), at, C.L(), port, mmd, static_cast<uint16_t>(reg), value)
                                    : ExternalRead(C.R(), at, C.L(), port, mmd, static_cast<uint16_t>(reg), value);
        if (!answered) {
            C.Retval = QorvRcIo;
        } else if (!Write) {
            Put32(C.D, 24, value);
        }
        return;
    }
    if (Write) {
        WritePhy(C.R(), interface, mmd, static_cast<uint16_t>(reg), static_cast<uint16_t>(Get32(C.D, 24)));
    } else {
        Put32(C.D, 24, ReadPhy(C.R(), interface, mmd, static_cast<uint16_t>(reg)));
    }
}

void SetPhyRegister(Link& C) { PhyRegister(C, true); }
void GetPhyRegister(Link& C) { PhyRegister(C, false); }
void Accept(Link&) {}

struct Entry {
    uint16_t Opcode;
    void (*Run)(Link&);
};
constexpr Entry Handlers[] = {
    {QorvOpClearPxeMode, Accept},           {QorvOpGetPhyAbilities, GetPhyAbilities},
    {QorvOpSetPhyConfig, SetPhyConfig},     {QorvOpSetLinkRestartAn, RestartAn},
    {QorvOpGetLinkStatus, GetLinkStatus},   {QorvOpSetPhyIntMask, Accept},
    {QorvOpLocalAdvertisement, LocalAdvertisement}, {QorvOpPartnerAdvertisement, PartnerAdvertisement},
    {QorvOpSetLoopback, SetLoopback},       {QorvOpSetPhyDebug, SetPhyDebug},
    {QorvOpRunPhyActivity, RunPhyActivity}, {QorvOpSetPhyRegister, SetPhyRegister},
    {QorvOpGetPhyRegister, GetPhyRegister},
};

const Entry* Find(uint16_t Opcode)
{
    const Entry* entry = std::find_if(std::begin(Handlers), std::end(Handlers),
                                      [&](const Entry& Candidate) { return Candidate.Opcode == Opcode; });
    return entry == std::end(Handlers) ? nullptr : entry;
}

}  // namespace

bool SimQorvIsLinkCommand(uint16_t Opcode) { return Find(Opcode) != nullptr; }

void SimQorvRunLinkCommand(SimQorvDevice& Device, const SimQorvDescription& Board, SimDescriptor& Descriptor,
                           std::vector<uint8_t>& Buffer, size_t Capacity, uint16_t& Retval)
{
    const Entry* entry = Find(Get16(Descriptor, SimDescOpcode));
    if (entry == nullptr) {
        Retval = QorvRcNotImplemented;
        return;
    }
    Link command{Device, Board, Descriptor, Buffer, Capacity, Retval,
                 SimQorvLinkInsidePhyLoop(Device.Registers, Board.Link,
                                          SimQorvCabledLink(Device.Session, Device.Function, Board.Link))};
    entry->Run(command);
}

bool SimQorvExternalPhyLoops(const SimRegisterFile& Registers) { return Registers.Get(QorvLinkPhyLoopback) != 0; }

SimQorvLinkBoard SimQorvLinkInsidePhyLoop(const SimRegisterFile& Registers, const SimQorvLinkBoard& Own,
                                          SimQorvLinkBoard Port)
{
    if (LinkUp(Own) && (SimQorvExternalPhyLoops(Registers) || Registers.Get(QorvLinkLoopback) == FirmwarePhyLoopback)) {
        Port.Down = false;
    }
    return Port;
}

bool SimQorvLinkEventDue(SimDeviceVisit& V, const SimQorvDescription& Board, SimDescriptor& Event)
{
    SimRegisterFile& registers = V.Registers();
    if (registers.Get(QorvLinkEvents) == 0) {
        return false;
    }
    const SimQorvLinkBoard port = SimQorvCabledLink(V.Session, V.Function, Board.Link);
    const bool up = LinkUp(port);
    const uint32_t reported = registers.Get(QorvLinkReported);
    const bool latched = SimWireTakeLinkChange(V);  // a drop that came and went since the last look
    registers.Set(QorvLinkReported, ReportedKnown | (up ? 1u : 0u));
    if (!latched && ((reported & ReportedKnown) == 0 || (reported & 1u) == (up ? 1u : 0u))) {
        return false;
    }
    Event = {};
    Put16(Event, SimDescOpcode, QorvOpGetLinkStatus);
    FillLinkStatus(Event, registers, port);
    V.Session.Count("qorv.link.events");
    return true;
}

uint8_t SimQorvLinkLoopback(const SimRegisterFile& Registers)
{
    return static_cast<uint8_t>(Registers.Get(QorvLinkLoopback));
}

uint32_t SimQorvLinkStateRegister(const SimRegisterFile& Registers, const SimQorvDescription& Board,
                                  const SimQorvLinkBoard& Port)
{
    const uint32_t stored = Registers.Get(QORV_REG_LINK_STATE) & ~(QORV_LINK_STATE_UP | 0x7u << QORV_LINK_STATE_SPEED_SHIFT);
    if (!LinkUp(Port)) {
        return stored;
    }
    static constexpr uint8_t SpeedBits[] = {0x02, 0x04, 0x08, 0x10, 0x20};  // codes 0-4
    const uint8_t speed = RunningSpeed(Registers, Board.Link);
    uint32_t code = 7;
    for (uint32_t index = 0; index < std::size(SpeedBits); index++) {
        if (SpeedBits[index] == speed) {
            code = index;
        }
    }
    return stored | QORV_LINK_STATE_UP | code << QORV_LINK_STATE_SPEED_SHIFT;
}

namespace {

bool InBank(uint32_t Offset, uint32_t First, uint32_t Count)
{
    return Offset >= First && Offset < First + 4 * Count && Offset % 4 == 0;
}

// The levels the master leaves on a port's lines: a released line is pulled high, and the
// engine keeps both high while bit-banging is off.
bool MasterClock(uint32_t Parameters)
{
    return (Parameters & QORV_I2C_BIT_BANG) == 0 || (Parameters & QORV_I2C_CLOCK_RELEASE) != 0 ||
           (Parameters & QORV_I2C_CLOCK_OUT) != 0;
}
bool MasterData(uint32_t Parameters)
{
    return (Parameters & QORV_I2C_BIT_BANG) == 0 || (Parameters & QORV_I2C_DATA_RELEASE) != 0 ||
           (Parameters & QORV_I2C_DATA_OUT) != 0;
}

void DriveI2cLines(SimRegisterFile& R, const SimQorvLinkBoard& Board, const std::filesystem::path& Directory,
                   uint32_t Offset, uint32_t Value)
{
    const uint32_t port = (Offset - QORV_REG_I2C_PARAMETERS) / 4;
    R.Set(Offset, Value);
    SimI2cLineDevice* device = SimQorvBoardI2cDevice(Directory, Board, port);
    const bool low = device != nullptr && device->Lines(MasterClock(Value), MasterData(Value));
    R.Set(QorvI2cPulledLow + 4 * port, low ? 1 : 0);
}

}  // namespace

bool SimQorvLinkRegisterRead(const SimRegisterFile& Registers, const SimQorvDescription& Board, uint32_t Offset,
                             uint32_t* Value)
{
    if (InBank(Offset, QORV_REG_I2C_PARAMETERS, QorvI2cPorts)) {
        const uint32_t stored = Registers.Get(Offset);
        const bool data = MasterData(stored) && Registers.Get(QorvI2cPulledLow + Offset - QORV_REG_I2C_PARAMETERS) == 0;
        *Value = (stored & ~(QORV_I2C_DATA_IN | QORV_I2C_CLOCK_IN)) | (data ? QORV_I2C_DATA_IN : 0) |
                 (MasterClock(stored) ? QORV_I2C_CLOCK_IN : 0);
        return true;
    }
    if (!InBank(Offset, QORV_REG_MDIO_ADDRESSES, QorvMdioPorts) || Board.Link.ExternalPhy == 0) {
        return false;
    }
    // A PHY per port of the board, at the addresses the board's PHYs are strapped to; the
    // EEPROM-mailbox PHY sits on the I2C lines of the ports of its mask.
    const uint32_t port = (Offset - QORV_REG_MDIO_ADDRESSES) / 4;
    uint32_t value = ((1u << std::min<uint32_t>(Board.Ports, QorvMdioPorts)) - 1) << QORV_MDIO_PHY_PORTS_SHIFT;
    for (uint32_t phy = 0; phy < QorvMdioPorts; phy++) {
        value |= (QorvDefaultPhyAddressBase + phy) << (QORV_MDIO_ADDRESS_SHIFT + 5 * phy);
    }
    if (Board.Link.ExternalPhy == SimPhyPartMailbox && (Board.Link.PhyPorts & (1u << port)) != 0) {
        value |= QORV_MDIO_I2C_SELECT;
    }
    *Value = value;
    return true;
}

namespace {

// A sideband command runs at once on the registers behind the engine; the data register
// then holds the addressed register, and a write of it stores there.
void RunSideband(SimRegisterFile& R, const SimQorvLinkBoard& Board, uint32_t Offset, uint32_t Value)
{
    if (Offset == QORV_REG_SIDEBAND_COMMAND) {
        const uint32_t command = Value & ~(QORV_SIDEBAND_BUSY | QORV_SIDEBAND_ERROR);
        R.Set(Offset, command | (Board.SidebandError ? QORV_SIDEBAND_ERROR : 0));
        R.Set(QORV_REG_SIDEBAND_DATA, R.Get(QorvSidebandRegister(command)));
        return;
    }
    R.Set(Offset, Value);
    R.Set(QorvSidebandRegister(R.Get(QORV_REG_SIDEBAND_COMMAND)), Value);
}

}  // namespace

bool SimQorvLinkRegisterWrite(SimRegisterFile& Registers, const SimQorvDescription& Board,
                              const std::filesystem::path& AdapterDirectory, uint32_t Offset, uint32_t Value)
{
    if (Offset >= QORV_REG_I2C_COMMAND && Offset < QORV_REG_I2C_COMMAND + 4u * QorvI2cPorts && Offset % 4 == 0) {
        RunI2cCommand(Registers, Board.Link, Offset, Value);
        return true;
    }
    if (Offset == QORV_REG_SIDEBAND_COMMAND || Offset == QORV_REG_SIDEBAND_DATA) {
        RunSideband(Registers, Board.Link, Offset, Value);
        return true;
    }
    if (InBank(Offset, QORV_REG_I2C_PARAMETERS, QorvI2cPorts)) {
        DriveI2cLines(Registers, Board.Link, AdapterDirectory, Offset, Value);
        return true;
    }
    if (Offset < QORV_REG_MDIO_COMMAND || Offset >= QORV_REG_MDIO_COMMAND + 4u * QorvMdioPorts || Offset % 4 != 0) {
        return false;
    }
    if ((Value & QORV_MDIO_BUSY) == 0 || Board.Link.MdioStuck) {
        Registers.Set(Offset, Value);
        return true;
    }
    const uint32_t port = (Offset - QORV_REG_MDIO_COMMAND) / 4;
    const uint32_t data = QORV_REG_MDIO_DATA + 4 * port;
    const uint32_t latch = QorvLinkModel + 0x40 + 4 * port;  // the clause-45 address frame's register
    const uint8_t device = static_cast<uint8_t>((Value >> QORV_MDIO_DEVICE_SHIFT) & 0x1F);
    const uint32_t op = (Value >> QORV_MDIO_OP_SHIFT) & 0x3;
    // The PHY port whose address the frame names; other addresses are nobody's.
    const uint32_t phyPort = ((Value >> QORV_MDIO_PHY_SHIFT) & 0x1F) - QorvDefaultPhyAddressBase;
    auto read = [&](uint8_t Mmd, uint16_t Register) {
        uint16_t value = QorvMdioNobody;
        if (!ExternalRead(Registers, AdapterDirectory, Board.Link, phyPort, Mmd, Register, value)) {
            value = QorvMdioNobody;
        }
        Registers.Set(data, uint32_t{value} << 16);
    };
    auto write = [&](uint8_t Mmd, uint16_t Register) {
        ExternalWrite(Registers, AdapterDirectory, Board.Link, phyPort, Mmd, Register,
                      static_cast<uint16_t>(Registers.Get(data)));
    };
    if ((Value & QORV_MDIO_CLAUSE45) != 0) {
        const uint16_t reg = static_cast<uint16_t>(Registers.Get(latch));
        switch (op) {
        case 0: Registers.Set(latch, Value & 0xFFFF); break;
        case 1: write(device, reg); break;
        default: read(device, reg); break;
        }
    } else if ((Value & QORV_MDIO_START22) != 0) {
        if (op == 1) {
            write(0, device);
        } else {
            read(0, device);
        }
    }
    Registers.Set(Offset, Value & ~QORV_MDIO_BUSY);
    return true;
}

}  // namespace sim
