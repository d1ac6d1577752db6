// The management-interface PHY model: identification, abilities, self-clearing bits and
// the link status, over the caller's register store.
#include "sim/phy/mdio_phy.h"

#include "sim/phy/cable_tdr.h"
#include "sim/phy/ext_t_phy.h"
#include "sim/phy/phy_external.h"

namespace sim {

namespace {

// Store keys: an MMD's register at (MMD << 16 | register), the latched address of an MMD
// beside them, the clause-22 registers after those.
constexpr uint32_t LatchKey = 0x200000;
constexpr uint32_t Key(uint8_t Mmd, uint16_t Register) { return SimMdioKey(Mmd, Register); }

// The vendor alarm register of the ext_t kind: bits 0-1 tell a reset has ended.
constexpr uint16_t ResetAlarm = 0xCC02;
constexpr uint16_t TemperatureStatus = 0x9005;
constexpr uint16_t OverTemperature = 0x0008;
constexpr uint16_t TnStatus = 0x0001;
constexpr uint16_t TnLinkUp = 0x0008;
constexpr uint16_t TnLink1G = 0x0010;
// The NL kind's I2C master: command (the address byte with its read bit, the offset),
// data (bits 8-15), status (1 done, 2 failed); its latched link status and fault bits.
constexpr uint16_t NlI2cCommand = 0xC30A;
// The byte read sits in the high half: 0x5A is stored as 0x5A00.
constexpr uint16_t NlI2cData = 0xC30B;
constexpr uint16_t NlI2cStatus = 0xC30C;
constexpr uint16_t NlI2cPass = 0x1;
constexpr uint16_t NlI2cFail = 0x2;
constexpr uint16_t NlLinkStatus = 0xC79F;
constexpr uint16_t ThermalTemperature = 0xC820;
constexpr uint16_t ThermalCaution = 0xC421;
constexpr uint16_t ThermalMaxOperating = 0xC423;

}  // namespace

// The name must match exactly; an unknown one gives null. The loop takes each row by reference, so
// the pointer returned is into the table itself and not to a loop copy.
const SimMdioPhyKind* SimMdioPhyKindOf(std::string_view Name)
{
    for (const SimMdioPhyKind& kind : SimMdioPhyKinds) {
        if (Name == kind.Name) {
            return &kind;
        }
    }
    return nullptr;
}

// Each MMD has its own latch word, so addressing one leaves the address latched for another
// untouched. Only the low five bits of the MMD count.
void SimMdioPhy::Address(uint8_t Mmd, uint16_t Register) { Store_.Set(LatchKey + (Mmd & 0x1Fu), Register); }

// The latched address does not advance, so repeated reads return to the same register until a new
// address is set.
uint16_t SimMdioPhy::Read(uint8_t Mmd) { return ReadRegister(Mmd, Store_.Get(LatchKey + (Mmd & 0x1Fu))); }

void SimMdioPhy::Write(uint8_t Mmd, uint16_t Value) { WriteRegister(Mmd, Store_.Get(LatchKey + (Mmd & 0x1Fu)), Value); }

// The first owner of a register answers: the NVR interface, the cable test, the alarm model, then
// the values computed from the kind and the link. Only what none of them claims comes from the
// store, so a write to a computed register is stored but does not change what it reads.
uint16_t SimMdioPhy::ReadRegister(uint8_t Mmd, uint16_t Register)
{
    if (Nvr_ != nullptr && Mmd == SimMdioVendor && SimNvrInterface::Owns(Register)) {
        return Nvr_->Read(Register);
    }
    // Reads and writes must pick the layout by the same rule, or a test started through one would
    // not be found through the other. The current time goes along because a read is what completes
    // a finished measurement.
    if (const SimTdrLayout& tdr = Kind_.TnStatus ? SimTdrTnLayout : SimTdrVendorLayout;
        Kind_.CableTdr && Mmd == SimMdioVendor && SimTdrOwns(tdr, Register)) {
        return SimTdrRead(tdr, Store_, Link_.Cable, Link_.Now, Register);
    }
    if (Kind_.ExtTAlarms) {
        const SimExtTPhyInputs in{Link_.Up, Link_.SpeedMbps, Link_.OverTemperature, Link_.FaultMessage,
                                  Link_.PartnerOffers1G};
        uint16_t value = 0;
        if (SimExtTPhyRead(Store_, in, Mmd, Register, &value)) {
            return value;
        }
    }
    if (Mmd == SimMdioPma) {
        switch (Register) {
        // The identifier is split with its high half first: 0x01234567 reads as 0x0123 here and
        // 0x4567 in register 3.
        case 2:
            return static_cast<uint16_t>(Kind_.Id >> 16);
        case 3:
            return static_cast<uint16_t>(Kind_.Id);
        case 4:
            return Kind_.SpeedAbility;
        case 0xB:
            return Kind_.ExtendedAbility;
        case TemperatureStatus:
            return Link_.OverTemperature ? OverTemperature : 0;
        case NlLinkStatus:
            if (Kind_.NlBridge) {
                return Link_.Up ? 0x1 : 0;
            }
            break;
        default:
            break;
        }
    }
    if (Mmd == SimMdioVendor) {
        if (Register == (Kind_.TnStatus ? 0x000B : 0x0020)) {
            return Kind_.FirmwareVersion;
        }
        if (Kind_.ThermalSensor) {
            const uint8_t temperature = Link_.OverTemperature ? SimMdioOverTemperature : SimMdioTemperature;
            // Zero stands for a register that is none of the three and lets the read go on to the
            // store. Otherwise the degrees go into the high byte, so 70 reads as 0x4600.
            const uint8_t degrees = Register == ThermalTemperature    ? temperature
                                    : Register == ThermalCaution      ? SimMdioCautionThreshold
                                    : Register == ThermalMaxOperating ? SimMdioMaxOperatingThreshold
                                                                      : 0;
            if (degrees != 0) {
                return static_cast<uint16_t>(degrees << 8);
            }
        }
        if (Kind_.TnStatus && Register == TnStatus) {
            // A link up at 1000 Mb/s reads 0x18, at any other speed 0x08, and a link that is down
            // 0.
            return static_cast<uint16_t>((Link_.Up ? TnLinkUp : 0) | (Link_.Up && Link_.SpeedMbps == 1000 ? TnLink1G : 0));
        }
    }
    return Store_.Get(Key(Mmd, Register));
}

void SimMdioPhy::WriteRegister(uint8_t Mmd, uint16_t Register, uint16_t Value)
{
    if (Nvr_ != nullptr && Mmd == SimMdioVendor && SimNvrInterface::Owns(Register)) {
        Nvr_->Write(Register, Value);
        return;
    }
    if (const SimTdrLayout& tdr = Kind_.TnStatus ? SimTdrTnLayout : SimTdrVendorLayout;
        Kind_.CableTdr && Mmd == SimMdioVendor && SimTdrOwns(tdr, Register)) {
        SimTdrWrite(tdr, Store_, Link_.Now, Register, Value);
        return;
    }
    // This has to come before the reset bit is stripped below; otherwise the alarm model would see
    // no reset and the masks would survive it.
    if (Kind_.ExtTAlarms) {
        SimExtTPhyWritten(Store_, Mmd, Register, Value);
    }
    // A reset ends at once: the bit reads clear and the alarm register tells it ended.
    if (Register == 0 && (Mmd == SimMdioPhyXs || Mmd == SimMdioPma) && (Value & SimMdioResetBit) != 0) {
        Value &= static_cast<uint16_t>(~SimMdioResetBit);
        Store_.Set(Key(SimMdioPma, ResetAlarm), 0x3);
    }
    if (Kind_.NlBridge && Mmd == SimMdioPma && Register == NlI2cCommand) {
        // The transfer runs at once: a read of the byte the command names.
        const uint8_t address = static_cast<uint8_t>((Value >> 8) & 0xFE);
        // The direction bit is masked off because the bus takes addresses with bit 0 clear:
        // command 0xA105 reads offset 0x05 of device 0xA0. Without a bus, or with no device at the
        // address, the data becomes 0 and the status tells failure.
        const bool answered = Bus_ != nullptr && Bus_->Present(address);
        Store_.Set(Key(SimMdioPma, NlI2cData),
                   answered ? static_cast<uint16_t>(Bus_->Read(address, static_cast<uint8_t>(Value)) << 8) : 0);
        Store_.Set(Key(SimMdioPma, NlI2cStatus), answered ? NlI2cPass : NlI2cFail);
    }
    // The restart bit clears itself, so a caller polling it sees the restart as already done.
    if (Register == 0 && Mmd == SimMdioAutoneg) {
        Value &= static_cast<uint16_t>(~SimMdioRestartAutoneg);
    }
    // The I2C command comes through here as well and reads back as written.
    Store_.Set(Key(Mmd, Register), Value);
}

// The identifier answers on whatever page is selected; the other registers are looked up under the
// page number kept in page 0's page register.
uint16_t SimMdioPhy::ReadClause22(uint8_t Register)
{
    switch (Register & 0x1F) {
    case 2:
        return static_cast<uint16_t>(Kind_.Id >> 16);
    case 3:
        return static_cast<uint16_t>(Kind_.Id);
    default:
        return Store_.Get(SimMdioClause22Key(Store_.Get(SimMdioClause22Key(0, SimMdioPageRegister)), Register));
    }
}

// Register 0 drops its reset bit before the store, so a reset reads as finished at once. Unlike
// the MMD path, this one leaves the reset alarm alone.
void SimMdioPhy::WriteClause22(uint8_t Register, uint16_t Value)
{
    if ((Register & 0x1F) == 0) {
        Value &= static_cast<uint16_t>(~SimMdioResetBit);
    }
    Store_.Set(SimMdioClause22Key(Store_.Get(SimMdioClause22Key(0, SimMdioPageRegister)), Register), Value);
}

}  // namespace sim
