// The simulated timing board of module-7 devices 0x1592 and 0x1593: the netlist nodes of
// its pin controller (type 10, part 0x47, checked as part 0x21), clock unit (type 9) and
// GNSS receiver (type 11, part 0x48); the controller's GPIO pins and byte registers; the
// receiver's I2C stream with its UBX answers; the clock unit's DPLL states, pins and
// priorities; recovered-clock outputs; the sideband queue's messages to its targets.
#include "sim/uvo/uvo_timing_fw.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "sim/core/gnss_receiver.h"
#include "sim/core/le_fields.h"
#include "sim/core/register_bytes.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_ptp_fw.h"

namespace sim {

namespace {

using le::Get16;
using le::Get32;
using le::Put16;
using le::Put32;

constexpr uint16_t OpGetNetlistNode = 0x06E0;
constexpr uint16_t OpGetNetlistPin = 0x06E1;
constexpr uint16_t OpReadI2c = 0x06E2;
constexpr uint16_t OpWriteI2c = 0x06E3;
constexpr uint16_t OpSetGpio = 0x06EC;
constexpr uint16_t OpGetGpio = 0x06ED;
constexpr uint16_t OpGetCguDpllStatus = 0x0C66;
constexpr uint16_t OpGetCguInfo = 0x0C6A;
constexpr uint16_t OpConfigureCguErrors = 0x0C60;
constexpr uint16_t OpReadCguRegister = 0x0C6E;
constexpr uint16_t OpWriteCguRegister = 0x0C6F;
constexpr uint16_t OpGetCguAbilities = 0x0C61;
constexpr uint16_t OpSetCguInput = 0x0C62;
constexpr uint16_t OpGetCguInput = 0x0C63;
constexpr uint16_t OpSetCguOutput = 0x0C64;
constexpr uint16_t OpGetCguOutput = 0x0C65;
constexpr uint16_t OpSetCguDpllConfig = 0x0C67;
constexpr uint16_t OpSetCguPriority = 0x0C68;
constexpr uint16_t OpGetCguPriority = 0x0C69;
constexpr uint16_t OpSetRecoveredClock = 0x0630;
constexpr uint16_t OpGetRecoveredClock = 0x0631;
constexpr uint16_t OpSideband = 0x0C00;
constexpr uint32_t SidebandGate = 0x2300F0;  // its low byte 0xFF opens the targets; bits 1 and 2 model 2's PHYs
constexpr uint32_t SidebandPhyGate = 0x6;
constexpr uint8_t SidebandDestinations = 16;
constexpr uint16_t OpAlternateWrite = 0x0900;
constexpr uint16_t OpAlternateRead = 0x0902;
constexpr uint32_t AlternateRam = 0xFFFC0000;  // + 4 x dword address
constexpr uint32_t AlternateRamDwords = 2048;
constexpr uint16_t RcOk = 0;
constexpr uint16_t RcNoEntry = 2;
constexpr uint16_t RcInvalid = 14;

constexpr uint8_t NodePinController = 10;
constexpr uint8_t NodeClockUnit = 9;
constexpr uint8_t NodeGnss = 11;
constexpr uint8_t PartPinController = 0x47;
constexpr uint8_t PartPinControllerCheck = 0x21;
constexpr uint8_t PartGnss = 0x48;
constexpr uint16_t PinControllerHandle = 0x0147;
constexpr uint8_t PinLookupContext = 0x4A;
constexpr uint8_t PinLookupFunction = 0x74;
constexpr uint8_t CheckContext = 1;
constexpr uint8_t I2cControllerContext = 0x40;
constexpr uint8_t I2cGnssContext = 0x50;
constexpr uint16_t GnssAddress = 0x42;
constexpr uint8_t I2cLengthMask = 0x0F;

// What the clock unit keeps, above every BAR in the function's register file: per input
// (type and flags, frequency, phase delay) and per output (flags and source, frequency,
// source frequency) four words each, per DPLL its configuration and its inputs'
// priorities, per recovered-clock output its flags, port and frequency.
constexpr uint32_t CguInputs = 0xFFFFF800;      // + 16 x input
constexpr uint32_t CguOutputs = 0xFFFFF900;     // + 16 x output
constexpr uint32_t CguPriorities = 0xFFFFFB00;  // + 4 x (16 x DPLL + input)
constexpr uint32_t CguDpllConfig = 0xFFFFFB80;  // + 4 x DPLL
constexpr uint32_t RecoveredClock = 0xFFFFFBC0;  // + 8 x output: flags and port, frequency
constexpr uint32_t CguErrorReporting = 0xFFFFFBA0;  // bit 0 events, bit 1 errors reported
constexpr uint32_t CguRegisters = 0xFFFE0000;       // the unit's byte registers, four to a word
constexpr uint8_t CguRegisterReadBytes = 16;
constexpr uint8_t CguRegisterWriteMax = 7;
constexpr uint8_t CguPins = 16;
constexpr uint8_t CguDplls = 2;
constexpr uint8_t RecoveredOutputs = 2;
constexpr uint8_t CguSetFrequency = 0x40;
constexpr uint8_t CguSetPhaseDelay = 0x80;
constexpr uint8_t CguInputType = 1;                    // every input a reference clock
constexpr uint32_t RecoveredFrequency = 25000000;      // Hz a port's recovered clock runs at
constexpr uint8_t RecoveredEnabled = 1;
// The 24-byte abilities: input and output counts, DPLL count, then the part's own bytes.
constexpr size_t CguAbilitiesSize = 24;
constexpr uint8_t CguAbilities[21] = {CguPins, CguPins, CguDplls, 0, 0x1F, 0x00, 0x07, 0x00, 0x01, 0x02, 0x03,
                                      0x04, 0x05, 0x06, 0x07, 0x08, 0x40, 0x42, 0x0F, 0x00, 0x03};

// What the board keeps, above every BAR in the function's register file.
constexpr uint32_t GpioPins = 0xFFFFFD00;              // bit n: pin n driven high
constexpr uint32_t ControllerRegisters = 0xFFFFFD40;  // + 4 x register (0-15)
constexpr uint32_t ControllerMapSet = 0xFFFFFD80;     // set once register 9 was written
constexpr uint32_t GnssOutLength = 0xFFFFFD84;
constexpr uint32_t GnssOutRead = 0xFFFFFD88;
constexpr uint32_t GnssInLength = 0xFFFFFD8C;
constexpr uint32_t GnssOut = 0xFFFD0000;  // bytes, four to a word
constexpr uint32_t GnssIn = 0xFFFD8000;

bool TimingBoard(const SimUvoDevice& Device)
{
    return Device.Function.DeviceId == 0x1592 || Device.Function.DeviceId == 0x1593;
}

uint8_t ClockUnitPart(const SimUvoDevice& Device) { return Device.Function.DeviceId == 0x1592 ? 0x24 : 0x25; }

// The receiver's queues in the register file.
constexpr SimGnssLayout GnssQueues{GnssOutLength, GnssOutRead, GnssInLength, GnssOut, GnssIn};

SimGnssReceiver GnssOf(SimUvoDevice& Device)
{
    return {Device.Registers, Device.Session, GnssQueues, "uvo.gnss",
            UvoAdapterLead(Device.Session.Host, Device.Function).Uvo.GnssShortRf};
}

uint8_t ByteAt(SimRegisterFile& R, uint32_t Base, uint32_t Index) { return SimRegisterByte(R, Base, Index); }
void PutByte(SimRegisterFile& R, uint32_t Base, uint32_t Index, uint8_t Byte) { SimSetRegisterByte(R, Base, Index, Byte); }

uint32_t ControllerRegister(SimRegisterFile& R, uint16_t Register)
{
    if (Register == 9 && R.Get(ControllerMapSet) == 0) {
        return 0xFF;  // every pin an input until the map is written
    }
    return R.Get(ControllerRegisters + 4 * (Register & 0xF));
}

void I2c(SimUvoDevice& Device, std::array<uint8_t, 32>& D, bool Write, uint16_t* Retval)
{
    SimRegisterFile& R = Device.Registers;
    const uint8_t context = D[18];
    const uint16_t handle = Get16(D, 20);
    const uint16_t reg = Get16(D, 22);
    const uint8_t count = D[24] & I2cLengthMask;
    const uint16_t address = Get16(D, 26);
    if (context == I2cGnssContext && address == GnssAddress) {
        SimGnssReceiver gnss = GnssOf(Device);
        if (Write) {
            gnss.Write(static_cast<uint8_t>(reg), std::span<const uint8_t>(D).subspan(28, std::min<size_t>(count, 4)));
        } else {
            gnss.Read(reg, count, std::span<uint8_t>(D).subspan(16, 16));
        }
        return;
    }
    if (context == I2cControllerContext && handle == PinControllerHandle && count == 1) {
        if (Write) {
            R.Set(ControllerRegisters + 4 * (reg & 0xF), D[28]);
            if (reg == 9) {
                R.Set(ControllerMapSet, 1);
            }
        } else {
            D[16] = static_cast<uint8_t>(ControllerRegister(R, reg));
        }
        return;
    }
    *Retval = RcNoEntry;
}

// The DPLLs: a state word (bit 0 locked, bit 2 holdover ready, bits 8-12 the reference
// pin), the reference state, the phase offset in the firmware's units and the mode code.
struct Dpll {
    uint8_t ReferenceState;
    uint16_t State;
    int64_t PhaseOffset;
    uint8_t Mode;
};
constexpr Dpll Dplls[] = {
    {0x01, 0x0801, -250000000000LL, 10},
    {0x05, 0x0105, 123456000LL, 11},
};

// An unlocked unit reports each DPLL's state without its locked bit.
void DpllStatus(std::array<uint8_t, 32>& D, bool Unlocked, uint16_t* Retval)
{
    const uint8_t number = D[16];
    if (number >= std::size(Dplls)) {
        *Retval = RcInvalid;
        return;
    }
    const Dpll& dpll = Dplls[number];
    D[17] = dpll.ReferenceState;
    Put16(D, 18, Unlocked ? dpll.State & ~1u : dpll.State);
    const uint64_t raw = static_cast<uint64_t>(dpll.PhaseOffset) & ((uint64_t{1} << 48) - 1);
    Put32(D, 20, static_cast<uint32_t>(raw >> 32));
    Put32(D, 24, static_cast<uint32_t>(raw));
    D[28] = dpll.Mode;
}

}  // namespace

bool SimUvoTimingTopology(SimUvoDevice& Device, std::array<uint8_t, 32>& D, uint16_t* Retval)
{
    if (!TimingBoard(Device)) {
        return false;
    }
    const uint16_t opcode = Get16(D, 2);
    const uint8_t type = D[18];
    if (opcode == OpGetNetlistPin) {
        if (type != PinLookupContext || D[22] != PinLookupFunction) {
            return false;
        }
        Put16(D, 20, PinControllerHandle);
        return true;
    }
    if (opcode != OpGetNetlistNode) {
        return false;
    }
    if (type == CheckContext && Get16(D, 20) == PinControllerHandle) {
        D[22] = PartPinControllerCheck;
        return true;
    }
    struct Node {
        uint8_t Type;
        uint8_t Part;
    };
    const Node nodes[] = {{NodePinController, PartPinController}, {NodeClockUnit, ClockUnitPart(Device)},
                          {NodeGnss, PartGnss}};
    for (const Node& node : nodes) {
        if (type == node.Type) {
            if (D[19] != 0) {
                *Retval = RcNoEntry;
                return true;
            }
            Put16(D, 20, static_cast<uint16_t>(node.Type << 8));
            D[22] = node.Part;
            return true;
        }
    }
    return false;
}

// A sideband message: byte 0 the destination, byte 2 the opcode (0 read, 1 write), bytes
// 6-7 and 8-11 the address's low and high parts, bytes 12-15 the data of a write; a read
// answers its data in bytes 4-7. The targets answer only while the gate is open.
void Sideband(SimUvoDevice& Device, std::vector<uint8_t>& Buffer, uint16_t* Retval)
{
    if (Buffer.size() < 12 || Buffer[0] >= SidebandDestinations || Buffer[2] > 1 ||
        (Buffer[2] == 1 && Buffer.size() < 16)) {
        *Retval = RcInvalid;
        return;
    }
    // Only the port PHYs of model 2 wait for their own gate bits; the other models' PHY answers.
    const uint32_t gate = Device.Registers.Get(SidebandGate);
    const bool phyOpen = SimUvoIsPhyDestination(Buffer[0]) &&
                         (SimUvoPtpModel(Device.Function.DeviceId) != UVO_PTP_MODEL_QUAD ||
                          (gate & SidebandPhyGate) == SidebandPhyGate);
    if ((gate & 0xFF) != 0xFF && !phyOpen) {
        Device.Session.Count("uvo.sideband.gate_closed");
        *Retval = RcInvalid;
        return;
    }
    const uint32_t address = Get16(Buffer, 6) | Get32(Buffer, 8) << 16;
    const uint32_t at = SimUvoSidebandRegister(Buffer[0], address);
    Device.Session.Count("uvo.sideband.messages");
    uint32_t computed = 0;
    if (Buffer[2] == 1) {
        if (!SimUvoIsPhyDestination(Buffer[0]) || !SimUvoPtpPhyWrite(Device, Buffer[0], address, Get32(Buffer, 12))) {
            Device.Registers.Set(at, Get32(Buffer, 12));
        }
    } else if (SimUvoIsPhyDestination(Buffer[0]) && SimUvoPtpPhyRead(Device, Buffer[0], address, &computed)) {
        Put32(Buffer, 4, computed);
    } else {
        Put32(Buffer, 4, Device.Registers.Get(at));
    }
}

namespace {

// Clock-unit configuration commands: pins, DPLL configuration and input priorities. An
// index past the unit's pins or DPLLs is refused.
void CguConfig(SimUvoDevice& Device, uint16_t Opcode, std::array<uint8_t, 32>& D, std::vector<uint8_t>& Buffer,
               uint16_t* Retval)
{
    SimRegisterFile& R = Device.Registers;
    const uint8_t index = D[16];
    const bool pinCommand = Opcode >= OpSetCguInput && Opcode <= OpGetCguOutput;
    const bool dpllCommand = Opcode == OpSetCguDpllConfig || Opcode == OpSetCguPriority || Opcode == OpGetCguPriority;
    if ((pinCommand && index >= CguPins) || (dpllCommand && index >= CguDplls) ||
        ((Opcode == OpSetCguPriority || Opcode == OpGetCguPriority) && D[17] >= CguPins)) {
        *Retval = RcInvalid;
        return;
    }
    const uint32_t input = CguInputs + 16u * index;
    const uint32_t output = CguOutputs + 16u * index;
    const uint32_t priority = CguPriorities + 4u * (CguPins * index + D[17]);
    switch (Opcode) {
    case OpGetCguAbilities:
        Buffer.assign(CguAbilitiesSize, 0);  // cut to what the request offered
        std::copy(std::begin(CguAbilities), std::end(CguAbilities), Buffer.begin());
        break;
    case OpSetCguInput:
        // The frequency and the phase delay each change only when their flag asks.
        R.Set(input, (R.Get(input) & 0xFF) | uint32_t(D[17] & ~(CguSetFrequency | CguSetPhaseDelay)) << 8 |
                         uint32_t{D[18]} << 16);
        if ((D[17] & CguSetFrequency) != 0) {
            R.Set(input + 4, Get32(D, 20));
        }
        if ((D[17] & CguSetPhaseDelay) != 0) {
            R.Set(input + 8, Get32(D, 24));
        }
        break;
    case OpGetCguInput:
        D[17] = 0;  // valid
        D[18] = CguInputType;
        D[19] = static_cast<uint8_t>(R.Get(input) >> 8);
        Put32(D, 20, R.Get(input + 4));
        Put32(D, 24, R.Get(input + 8));
        D[28] = static_cast<uint8_t>(R.Get(input) >> 16);
        break;
    case OpSetCguOutput: {
        const uint32_t source = (D[18] & 0x1Fu) % CguPins;
        R.Set(output, D[17] | uint32_t{D[18]} << 8);
        R.Set(output + 4, Get32(D, 20));
        R.Set(output + 8, R.Get(CguInputs + 16 * source + 4));  // the frequency of the input it follows
        break;
    }
    case OpGetCguOutput:
        D[17] = static_cast<uint8_t>(R.Get(output));
        D[18] = static_cast<uint8_t>(R.Get(output) >> 8);
        Put32(D, 20, R.Get(output + 4));
        Put32(D, 24, R.Get(output + 8));
        break;
    case OpSetCguDpllConfig:
        R.Set(CguDpllConfig + 4u * index, D[17] | uint32_t{D[19]} << 8 | uint32_t{D[28]} << 16);
        break;
    case OpSetCguPriority:
        R.Set(priority, D[18]);
        break;
    case OpGetCguPriority:
        D[18] = static_cast<uint8_t>(R.Get(priority));
        break;
    default:
        break;
    }
}

// A PHY's recovered-clock output: set enables or disables it (flags bit 0) and answers
// the frequency; get answers the flags, the port it follows and the frequency.
void RecoveredClockCommand(SimUvoDevice& Device, uint16_t Opcode, std::array<uint8_t, 32>& D, uint16_t* Retval)
{
    if (D[16] >= RecoveredOutputs) {
        *Retval = RcInvalid;
        return;
    }
    const uint32_t at = RecoveredClock + 8u * D[16];
    const uint8_t port = static_cast<uint8_t>(Device.Function.Function & 7);
    if (Opcode == OpSetRecoveredClock) {
        const bool enable = (D[18] & RecoveredEnabled) != 0;
        Device.Registers.Set(at, (enable ? RecoveredEnabled : 0u) | uint32_t{port} << 8);
        Device.Registers.Set(at + 4, enable ? RecoveredFrequency : 0);
        Put32(D, 20, Device.Registers.Get(at + 4));
        return;
    }
    D[17] = static_cast<uint8_t>(Device.Registers.Get(at) >> 8);
    D[18] = static_cast<uint8_t>(Device.Registers.Get(at) & RecoveredEnabled);
    Put32(D, 20, Device.Registers.Get(at + 4));
}

}  // namespace

bool SimUvoTimingCommand(SimUvoDevice& Device, std::array<uint8_t, 32>& D, std::vector<uint8_t>& Buffer,
                         uint16_t* Retval)
{
    const uint16_t opcode = Get16(D, 2);
    if (opcode == OpSideband) {
        *Retval = RcOk;
        Sideband(Device, Buffer, Retval);
        return true;
    }
    if (opcode == OpAlternateWrite || opcode == OpAlternateRead) {
        // The firmware's alternate RAM: two address and value pairs per command.
        *Retval = RcOk;
        const uint32_t first = Get32(D, 16);
        const uint32_t second = Get32(D, 24);
        if (first >= AlternateRamDwords || second >= AlternateRamDwords) {
            *Retval = RcInvalid;
        } else if (opcode == OpAlternateWrite) {
            Device.Registers.Set(AlternateRam + 4 * first, Get32(D, 20));
            Device.Registers.Set(AlternateRam + 4 * second, Get32(D, 28));
        } else {
            Put32(D, 20, Device.Registers.Get(AlternateRam + 4 * first));
            Put32(D, 28, Device.Registers.Get(AlternateRam + 4 * second));
        }
        return true;
    }
    if (opcode == OpSetRecoveredClock || opcode == OpGetRecoveredClock) {
        *Retval = RcOk;
        RecoveredClockCommand(Device, opcode, D, Retval);
        return true;
    }
    const bool cgu = (opcode >= OpConfigureCguErrors && opcode <= OpGetCguPriority && opcode != OpGetCguDpllStatus) ||
                     opcode == OpReadCguRegister || opcode == OpWriteCguRegister;
    const bool timing = cgu || opcode == OpReadI2c || opcode == OpWriteI2c || opcode == OpSetGpio ||
                        opcode == OpGetGpio || opcode == OpGetCguDpllStatus || opcode == OpGetCguInfo;
    if (!timing) {
        return false;
    }
    if ((opcode == OpSetGpio || opcode == OpGetGpio) && (!TimingBoard(Device) || Get16(D, 16) != PinControllerHandle)) {
        return false;  // another controller's pins (an external PHY's)
    }
    if (!TimingBoard(Device)) {
        *Retval = RcNoEntry;
        return true;
    }
    *Retval = RcOk;
    SimRegisterFile& R = Device.Registers;
    switch (opcode) {
    case OpReadI2c:
    case OpWriteI2c:
        I2c(Device, D, opcode == OpWriteI2c, Retval);
        break;
    case OpSetGpio:
    case OpGetGpio: {
        const uint8_t pin = D[18];
        if (pin > 31) {
            *Retval = RcInvalid;
        } else if (opcode == OpSetGpio) {
            const uint32_t pins = R.Get(GpioPins);
            R.Set(GpioPins, D[19] != 0 ? pins | 1u << pin : pins & ~(1u << pin));
        } else {
            D[19] = (R.Get(GpioPins) >> pin & 1) != 0 ? 1 : 0;
        }
        break;
    }
    case OpGetCguDpllStatus:
        DpllStatus(D, UvoAdapterLead(Device.Session.Host, Device.Function).Uvo.DpllUnlocked, Retval);
        break;
    case OpGetCguAbilities:
    case OpSetCguInput:
    case OpGetCguInput:
    case OpSetCguOutput:
    case OpGetCguOutput:
    case OpSetCguDpllConfig:
    case OpSetCguPriority:
    case OpGetCguPriority:
        CguConfig(Device, opcode, D, Buffer, Retval);
        break;
    case OpConfigureCguErrors:
        // Byte 16 turns reporting off: bit 0 for events, bit 1 for errors.
        R.Set(CguErrorReporting, ((D[16] & 1) == 0 ? 1u : 0u) | ((D[16] & 2) == 0 ? 2u : 0u));
        break;
    case OpReadCguRegister: {
        const uint16_t address = Get16(D, 16);
        for (uint8_t n = 0; n < CguRegisterReadBytes; n++) {
            D[16 + n] = ByteAt(R, CguRegisters, uint16_t(address + n));
        }
        break;
    }
    case OpWriteCguRegister:
        if (D[18] > CguRegisterWriteMax) {
            *Retval = RcInvalid;
            break;
        }
        for (uint8_t n = 0; n < D[18]; n++) {
            PutByte(R, CguRegisters, uint16_t(Get16(D, 16) + n), D[19 + n]);
        }
        break;
    case OpGetCguInfo:
        Put32(D, 16, ClockUnitPart(Device));
        Put32(D, 20, 0x00010203);
        Put32(D, 24, 0x01020304);
        break;
    default:
        break;
    }
    return true;
}

}  // namespace sim
