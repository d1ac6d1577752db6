// A PHY on a MAC's management interface: clause-45 registers by MMD and register with the
// address cycle that selects them, clause-22 registers, the identifier and abilities of
// each copper PHY kind, self-clearing reset and restart bits, and the link status the
// simulated link drives. The registers live in the caller's store, so any device that
// keeps a register file can carry one.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/core/cable_descriptor.h"
#include "sim/phy/i2c_bitbang.h"

namespace sim {

class SimNvrInterface;

// One kind of PHY as its identification registers show it.
struct SimMdioPhyKind {
    const char* Name;
    uint32_t Id;               // MMD 1 registers 2 (high) and 3 (low, with the revision)
    uint16_t SpeedAbility;     // MMD 1 register 4: bit 0 10 Gb/s, bit 4 1 Gb/s, bit 5 100 Mb/s
    uint16_t ExtendedAbility;  // MMD 1 register 0xB: bit 2 10GBASE-T, bit 5 1000BASE-T, bit 7 100BASE-TX
    uint16_t FirmwareVersion;  // MMD 30 register 0x20 (0xB on the TN kind)
    bool TnStatus;             // the TN kind's firmware and link-status registers
    bool NlBridge;             // the NL kind's I2C master and link registers (MMD 1, 0xC30A-0xC30C, 0xC79F)
    bool ThermalSensor = false;  // MMD 30: temperature 0xC820, caution 0xC421 and limit 0xC423 thresholds
    bool ExtTAlarms = false;     // the embedded boards' alarm, mask and status registers (ext_t_phy.h)
    bool NvrFlash = false;       // a flash of its own behind the NVR command registers of MMD 30
    bool CableTdr = false;       // the cable test of MMD 30 (sim/phy/cable_tdr.h; the TN kind's own layout)
};
constexpr SimMdioPhyKind SimMdioPhyKinds[] = {
    {"tn", 0x00A19411, 0x0031, 0x00A4, 0x0A12, true, false, false, false, false, true},
    {"copper_t", 0x01540202, 0x0031, 0x00A4, 0x0203, false, false, true, false, false, true},
    {"penko_t", 0x01540223, 0x0031, 0x00A4, 0x0203, false, false, false, false, false, true},  // the Penko board's 10GBASE-T PHY
    {"ext_t", 0x01540241, 0x0031, 0x00A4, 0x0301, false, false, false, true, true, true},
    {"ext_1g_t", 0x01410DD1, 0x0030, 0x00A0, 0x0101, false, false},
    {"nl", 0x03429053, 0x0001, 0x0000, 0x0100, false, true},
    {"cu_unknown", 0x0AB01230, 0x0030, 0x0020, 0x0001, false, false},
    {"generic", 0x0AB04560, 0x0001, 0x0000, 0x0001, false, false},
};
// The kind of a name; nullptr for none ("" or unknown).
const SimMdioPhyKind* SimMdioPhyKindOf(std::string_view Name);

// The store's key of a clause-45 register, and of a clause-22 register on a page of the
// page register (22; page 0 is the PHY's own set), for a device that reads its PHY's bits.
constexpr uint32_t SimMdioKey(uint8_t Mmd, uint16_t Register) { return uint32_t{Mmd & 0x1Fu} << 16 | Register; }
constexpr uint8_t SimMdioPageRegister = 22;
constexpr uint32_t SimMdioClause22Key(uint16_t Page, uint8_t Register)
{
    return 0x210000 + (Register == SimMdioPageRegister ? 0u : uint32_t{Page & 0xFFu} << 5) + (Register & 0x1Fu);
}

// Where the PHY's registers are kept (keys below 1 << 24); unwritten registers read 0.
class SimMdioStore {
public:
    virtual uint16_t Get(uint32_t Key) const = 0;
    virtual void Set(uint32_t Key, uint16_t Value) = 0;

protected:
    ~SimMdioStore() = default;
};

// What the PHY sees of its surroundings when it answers.
// The thermal sensor's degrees Celsius (each in its register's high byte): the die in
// normal work and over temperature, and the two thresholds.
constexpr uint8_t SimMdioTemperature = 45;
constexpr uint8_t SimMdioOverTemperature = 115;
constexpr uint8_t SimMdioCautionThreshold = 100;
constexpr uint8_t SimMdioMaxOperatingThreshold = 110;

struct SimMdioPhyLink {
    bool Up = false;
    uint32_t SpeedMbps = 0;  // 10000, 1000, 100
    bool OverTemperature = false;
    uint16_t FaultMessage = 0;    // the global fault message of a PHY with alarms (0 none)
    bool PartnerOffers1G = true;  // the link partner advertises 1000BASE-T
    SimCableDescriptor Cable{};   // the cable in the port, as a cable test measures it
    uint64_t Now = 0;             // the host clock, in nanoseconds
};

// Registers the model gives meaning to (MMD, register).
constexpr uint8_t SimMdioPma = 1;
constexpr uint8_t SimMdioPhyXs = 4;
constexpr uint8_t SimMdioAutoneg = 7;
constexpr uint8_t SimMdioVendor = 30;
constexpr uint16_t SimMdioResetBit = 0x8000;
constexpr uint16_t SimMdioRestartAutoneg = 0x0200;

class SimMdioPhy {
public:
    // Bus: the I2C devices behind the NL kind's own I2C master (none for the others).
    SimMdioPhy(const SimMdioPhyKind& Kind, SimMdioStore& Store, const SimMdioPhyLink& Link,
               SimI2cDevices* Bus = nullptr)
        : Kind_(Kind), Store_(Store), Link_(Link), Bus_(Bus)
    {
    }
    // The NVR command registers of a kind with a flash of its own (none: they are plain).
    void AttachNvr(SimNvrInterface* Nvr) { Nvr_ = Nvr; }
    // Clause 45: the address cycle latches the register of an MMD; reads and writes use it.
    void Address(uint8_t Mmd, uint16_t Register);
    uint16_t Read(uint8_t Mmd);
    void Write(uint8_t Mmd, uint16_t Value);
    // Registers by MMD and register, as the address cycle and the data cycle reach them.
    uint16_t ReadRegister(uint8_t Mmd, uint16_t Register);
    void WriteRegister(uint8_t Mmd, uint16_t Register, uint16_t Value);
    // Clause 22: registers 0-31 of the PHY (2 and 3 the identifier).
    uint16_t ReadClause22(uint8_t Register);
    void WriteClause22(uint8_t Register, uint16_t Value);

private:
    const SimMdioPhyKind& Kind_;
    SimMdioStore& Store_;
    const SimMdioPhyLink& Link_;
    SimI2cDevices* Bus_;
    SimNvrInterface* Nvr_ = nullptr;
};

}  // namespace sim
