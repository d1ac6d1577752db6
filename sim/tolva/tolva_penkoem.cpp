// The simulated embedded Penko boards: the second variant's register aliases, the I2C
// control register of the family driving the port's bus, the side-band fabric with the
// internal PHY's registers behind it, the retimer and the port expander. Their state
// lives in the function's register file above the EEPROM, so device resets keep it.
#include "sim/tolva/tolva_penkoem.h"

#include <algorithm>
#include <string_view>

#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_fw_phy.h"
#include "sim/tolva/tolva_hardware.h"
#include "sim/tolva/tolva_hardware_fw_phy.h"
#include "sim/tolva/tolva_hardware_loopback.h"
#include "sim/tolva/tolva_hardware_penko.h"
#include "sim/tolva/tolva_phy_bus.h"
#include "sim/tolva/tolva_retimer_mailbox.h"

namespace sim {

namespace {

// The internal PHY's registers (by target, 24 bits of register), the retimer's, the port
// expander's (the byte | 0x100 once written), the retimer's combined-access state.
constexpr uint32_t InternalPhyRegisters = 0xB0000000;  // + target << 24 | register
constexpr uint32_t RetimerRegisters = 0xC0000000;      // + register
constexpr uint32_t ExpanderRegisters = 0xC1000000;     // + register
constexpr uint32_t ExpanderWritten = 0x100;
constexpr uint32_t RetimerBytes = 0xC2000000;    // bytes of the access since its address
constexpr uint32_t RetimerLatched = 0xC2000004;  // the register it names
constexpr uint32_t RetimerHigh = 0xC2000008;     // the high byte of a value written
constexpr uint32_t RetimerReading = 0xC200000C;  // the access asked for a read
constexpr uint32_t SidebandLatched = 0xC2000010;  // the control value of the access in flight

constexpr std::string_view SidebandReadCounter = "tolva.penkoem.sideband_reads";
constexpr std::string_view SidebandWriteCounter = "tolva.penkoem.sideband_writes";
constexpr std::string_view SidebandErrorCounter = "tolva.penkoem.sideband_errors";
constexpr std::string_view RestartCounter = "tolva.penkoem.an_restarts";
constexpr std::string_view RetimerResetCounter = "tolva.penkoem.retimer_resets";
constexpr std::string_view RetimerBadChecksumCounter = "tolva.penkoem.retimer_bad_checksums";

uint8_t OnesComplementAdd(uint8_t A, uint8_t B)
{
    const uint32_t sum = uint32_t{A} + B;
    return static_cast<uint8_t>((sum & 0xFF) + (sum >> 8));
}

bool InternalPhyTarget(uint32_t Target)
{
    return Target == PENKOEM_SB_TARGET_KR || Target == PENKOEM_SB_TARGET_KX4_CONTROL || Target == PENKOEM_SB_TARGET_KX4;
}

uint32_t InternalKey(uint32_t Target, uint32_t Register)
{
    return InternalPhyRegisters + (Target << 24 | (Register & 0xFFFFFF));
}

// Port 1's KR registers lie a stride above port 0's (which all sit below 0x8000).
uint32_t Port0Register(uint32_t Register)
{
    return Register >= 2 * PENKOEM_KR_PORT_STRIDE ? Register - PENKOEM_KR_PORT_STRIDE : Register;
}

bool IsRestartRegister(uint32_t Target, uint32_t Register)
{
    if (Target == PENKOEM_SB_TARGET_KX4) {
        return Register == PENKOEM_KX4_CONTROL;
    }
    const uint32_t port0 = Port0Register(Register);
    return port0 == PENKOEM_KR_LINK_CONTROL || port0 == PENKOEM_KR_PMD_FLEX_MASK;
}

// The autonegotiation status follows the port's link.
uint32_t InternalPhyRead(const SimDeviceVisit& V, uint32_t Target, uint32_t Register)
{
    const uint32_t stored = V.Get(InternalKey(Target, Register));
    if (Target == PENKOEM_SB_TARGET_KR && Port0Register(Register) == PENKOEM_KR_AN_STATUS) {
        return V.Function.LinkUp ? stored | PENKOEM_KR_AN_COMPLETE : stored & ~PENKOEM_KR_AN_COMPLETE;
    }
    return stored;
}

// A restart bit starts the autonegotiation (or tells the firmware to) and reads clear.
void InternalPhyWrite(SimDeviceVisit& V, uint32_t Target, uint32_t Register, uint32_t Value)
{
    // A stuck PHY control keeps the restart it was given: its busy bit never clears.
    const bool stuck = V.Function.Tolva.PmdControlStuck && Target == PENKOEM_SB_TARGET_KR &&
                       Port0Register(Register) == PENKOEM_KR_PMD_FLEX_MASK;
    if (IsRestartRegister(Target, Register) && (Value & PENKOEM_KR_RESTART) != 0 && !stuck) {
        V.Session.Count(RestartCounter);
        Value &= ~PENKOEM_KR_RESTART;
    }
    V.Set(InternalKey(Target, Register), Value);
}

bool SidebandBusy(const SimDeviceVisit& V) { return V.Function.Tolva.SidebandBusyStuck; }

// The control register after an access: the register's low bits, the target, and the
// response status and completion code of an error.
uint32_t SidebandCompletion(uint32_t Control, uint32_t Code)
{
    const uint32_t kept = Control & ~(PENKOEM_SB_STATUS_MASK | PENKOEM_SB_CODE_MASK | PENKOEM_SB_BUSY);
    return Code == 0 ? kept : kept | 1u << PENKOEM_SB_STATUS_SHIFT | (Code & 0xFF) << PENKOEM_SB_CODE_SHIFT;
}

uint32_t SidebandError(const SimDeviceVisit& V, uint32_t Target)
{
    if (V.Function.Tolva.SidebandErrorCode != 0) {
        return V.Function.Tolva.SidebandErrorCode;
    }
    return InternalPhyTarget(Target) ? 0 : PENKOEM_SB_NO_TARGET;
}

// A control write starts an access: the register is read into the data register (a
// following data write writes it).
void SidebandControlWritten(SimDeviceVisit& V, uint32_t Value)
{
    if (SidebandBusy(V)) {
        return;
    }
    const uint32_t target = Value >> PENKOEM_SB_TARGET_SHIFT;
    const uint32_t reg = Value & PENKOEM_SB_ADDRESS_MASK;
    const uint32_t code = SidebandError(V, target);
    V.Set(SidebandLatched, Value);
    V.Set(PENKOEM_SB_CONTROL, SidebandCompletion(Value, code));
    if (code != 0) {
        V.Session.Count(SidebandErrorCounter);
        return;
    }
    V.Session.Count(SidebandReadCounter);
    V.Set(PENKOEM_SB_DATA, InternalPhyRead(V, target, reg));
}

void SidebandDataWritten(SimDeviceVisit& V, uint32_t Value)
{
    V.Set(PENKOEM_SB_DATA, Value);
    const uint32_t control = V.Get(SidebandLatched);
    const uint32_t target = control >> PENKOEM_SB_TARGET_SHIFT;
    const uint32_t code = SidebandError(V, target);
    if (SidebandBusy(V)) {
        return;
    }
    V.Set(PENKOEM_SB_CONTROL, SidebandCompletion(control, code));
    if (code != 0) {
        V.Session.Count(SidebandErrorCounter);
        return;
    }
    V.Session.Count(SidebandWriteCounter);
    InternalPhyWrite(V, target, control & PENKOEM_SB_ADDRESS_MASK, Value);
}

uint32_t SidebandControlRead(const SimDeviceVisit& V)
{
    const uint32_t control = V.Get(PENKOEM_SB_CONTROL);
    return SidebandBusy(V) ? control | PENKOEM_SB_BUSY : control;
}

// ---- the I2C control register ----

// A line is released (high) while its output is not enabled, else at the level driven.
void I2cControlWritten(SimDeviceVisit& V, uint32_t Value)
{
    constexpr uint32_t out = PENKOEM_I2C_CLK_OUT | PENKOEM_I2C_DATA_OUT | PENKOEM_I2C_DATA_OE_N | PENKOEM_I2C_BB_EN |
                             PENKOEM_I2C_CLK_OE_N;
    V.Set(PENKOEM_I2CCTL, Value & out);
    const bool clock = (Value & (PENKOEM_I2C_CLK_OUT | PENKOEM_I2C_CLK_OE_N)) != 0;
    const bool data = (Value & (PENKOEM_I2C_DATA_OUT | PENKOEM_I2C_DATA_OE_N)) != 0;
    TolvaI2cDrive(V, clock, data);
}

uint32_t I2cControlRead(const SimDeviceVisit& V)
{
    bool clock = true;
    bool data = true;
    TolvaI2cSense(V, &clock, &data);
    return V.Get(PENKOEM_I2CCTL) | (clock ? PENKOEM_I2C_CLK_IN : 0) | (data ? PENKOEM_I2C_DATA_IN : 0);
}

// ---- the retimer and the port expander ----

uint8_t ExpanderRegister(const SimDeviceVisit& V, uint8_t Register)
{
    const uint32_t stored = V.Get(ExpanderRegisters + Register);
    return (stored & ExpanderWritten) != 0 ? static_cast<uint8_t>(stored) : 0xFF;  // inputs, pulled up
}

// The retimer's reset line: low while the expander drives it low.
bool RetimerInReset(const SimDeviceVisit& V)
{
    const bool driven = (ExpanderRegister(V, PENKOEM_EXPANDER_DIRECTION) & PENKOEM_EXPANDER_RETIMER_RESET) == 0;
    return driven && (ExpanderRegister(V, PENKOEM_EXPANDER_OUTPUTS) & PENKOEM_EXPANDER_RETIMER_RESET) == 0;
}

// Out of reset the retimer has loaded its e-fuses and EEPROM and forgotten what was written.
constexpr uint16_t RetimerResetRegisters[] = {PENKOEM_RETIMER_SCRATCH, 0x12AD, 0x12B0, 0x1AAD, 0x1AB0,
                                              0x22AD,                  0x22B0, 0x2AAD, 0x2AB0, 0x32AD,
                                              0x32B0,                  0x3AAD, 0x3AB0, 0x42AD, 0x42B0};

void ExpanderWrite(SimDeviceVisit& V, uint8_t Register, uint8_t Value)
{
    const bool before = RetimerInReset(V);
    V.Set(ExpanderRegisters + Register, ExpanderWritten | Value);
    if (before && !RetimerInReset(V)) {
        V.Session.Count(RetimerResetCounter);
        for (const uint16_t reg : RetimerResetRegisters) {
            V.Set(RetimerRegisters + reg, 0);
        }
    }
}

uint16_t RetimerRead(const SimDeviceVisit& V, uint16_t Register)
{
    // Out of reset the e-fuses report loaded (unless the reset never completes), then the
    // EEPROM's load (unless it failed).
    const SimNicFaults& knobs = V.Function.Tolva;
    if (Register == PENKOEM_RETIMER_EFUSE_STATUS) {
        return RetimerInReset(V) || knobs.RetimerResetStuck ? 0 : 1;
    }
    if (Register == PENKOEM_RETIMER_EEPROM_STATUS) {
        return RetimerInReset(V) || knobs.RetimerEepromUnloaded ? 0 : 1;
    }
    if (uint16_t own = 0; TolvaRetimerRead(V, Register, &own)) {
        return own;
    }
    return static_cast<uint16_t>(V.Get(RetimerRegisters + Register));
}

// The combined access: two bytes naming the register (bit 0 of the first a read), then
// for a write the value's two bytes, and a checksum byte that makes the bytes' ones'
// complement sum 0xFF; a read's reply is the value's two bytes and their checksum.
void RetimerByteWritten(SimDeviceVisit& V, uint8_t Offset, uint8_t Value)
{
    const uint32_t index = V.Get(RetimerBytes);
    V.Set(RetimerBytes, index + 1);
    if (index == 0) {
        V.Set(RetimerLatched, uint32_t{Offset & 0xFEu} << 7 | Value);
        V.Set(RetimerReading, Offset & 1u);
        V.Set(RetimerHigh, uint32_t{Offset} << 8 | Value);  // the two bytes, for the checksum
        return;
    }
    if (V.Get(RetimerReading) != 0 || RetimerInReset(V)) {
        return;
    }
    if (index == 1) {
        V.Set(RetimerHigh, V.Get(RetimerHigh) << 8 | Value);
    } else if (index == 2) {
        V.Set(RetimerHigh, V.Get(RetimerHigh) << 8 | Value);
    } else if (index == 3) {
        const uint32_t bytes = V.Get(RetimerHigh);
        uint8_t sum = Value;
        for (uint32_t i = 0; i < 4; i++) {
            sum = OnesComplementAdd(sum, static_cast<uint8_t>(bytes >> (8 * i)));
        }
        if (sum != 0xFF) {
            V.Session.Count(RetimerBadChecksumCounter);
            return;
        }
        const auto written = static_cast<uint16_t>(V.Get(RetimerLatched));
        V.Set(RetimerRegisters + written, bytes & 0xFFFF);
        TolvaRetimerWritten(V, written, static_cast<uint16_t>(bytes));
    }
}

uint8_t RetimerByteRead(SimDeviceVisit& V)
{
    const uint32_t index = V.Get(RetimerBytes);
    V.Set(RetimerBytes, index + 1);
    const uint16_t value = RetimerInReset(V) ? 0xFFFF : RetimerRead(V, static_cast<uint16_t>(V.Get(RetimerLatched)));
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    const uint8_t low = static_cast<uint8_t>(value);
    return index == 0 ? high : index == 1 ? low : static_cast<uint8_t>(~OnesComplementAdd(high, low));
}

}  // namespace

const PenkoEmBoardRow* PenkoEmBoardOf(uint16_t DeviceId)
{
    const auto row = std::find_if(std::begin(PenkoEmBoards), std::end(PenkoEmBoards),
                                  [&](const PenkoEmBoardRow& r) { return r.DeviceId == DeviceId; });
    return row != std::end(PenkoEmBoards) ? row : nullptr;
}

bool IsPenkoEmFunction(const SimFunction& Function)
{
    const TolvaModel model = TolvaModelOf(Function.DeviceId);
    return model == TolvaModel::PenkoEmX || model == TolvaModel::PenkoEmA;
}

uint32_t PenkoEmRegisterOffset(const SimFunction& Function, uint32_t Offset)
{
    if (TolvaModelOf(Function.DeviceId) != TolvaModel::PenkoEmA) {
        return Offset;
    }
    for (const PenkoEmRegisterAlias& alias : PenkoEmSecondVariantAliases) {
        if (alias.Own == Offset) {
            return alias.Family;
        }
    }
    return Offset;
}

void PenkoEmResetRegisters(const SimFunction& Function, SimRegisterValues& Registers)
{
    const PenkoEmBoardRow* board = PenkoEmBoardOf(Function.DeviceId);
    Registers[PENKOEM_MNG_IF_SEL] = board != nullptr ? board->MngIfSel : 0;
    Registers[PENKOEM_I2CCTL] = PENKOEM_I2C_CLK_OUT | PENKOEM_I2C_DATA_OUT;
    // The first variant's firmware has loaded once by the time the host sees the board.
    if (board != nullptr && !board->SecondVariant) {
        Registers[PENKO_FIRMWARE_STARTS] = 1;
    }
}

bool PenkoEmReadRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    switch (Offset) {
    case PENKOEM_SB_CONTROL:
        *Value = SidebandControlRead(V);
        return true;
    case PENKOEM_I2CCTL:
        *Value = I2cControlRead(V);
        return true;
    default:
        return false;
    }
}

bool PenkoEmWriteRegister(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    switch (Offset) {
    case PENKOEM_SB_CONTROL:
        SidebandControlWritten(V, Value);
        return true;
    case PENKOEM_SB_DATA:
        SidebandDataWritten(V, Value);
        return true;
    case PENKOEM_I2CCTL:
        I2cControlWritten(V, Value);
        return true;
    default:
        return false;
    }
}

bool PenkoEmLinkMbps(const SimDeviceVisit& V, uint32_t* Mbps)
{
    const uint32_t port = (V.Function.Function & 1u) != 0 ? PENKOEM_KR_PORT_STRIDE : 0;
    const uint32_t kx4 = V.Get(InternalKey(PENKOEM_SB_TARGET_KX4, PENKOEM_KX4_CONTROL));
    const uint32_t kr = V.Get(InternalKey(PENKOEM_SB_TARGET_KR, PENKOEM_KR_LINK_CONTROL + port));
    const bool kx4Board = TolvaModelOf(V.Function.DeviceId) == TolvaModel::PenkoEmX && V.Function.DeviceId == 0x15AA;
    const uint32_t control = kx4Board ? kx4 : kr;
    if (control == 0) {
        return false;
    }
    if ((control & PENKOEM_LINK_AN_ENABLE) == 0) {
        const uint32_t forced = control & PENKOEM_LINK_FORCED_SPEED_MASK;
        *Mbps = kx4Board ? 2500 : forced == PENKOEM_LINK_FORCED_1G ? 1000 : 10000;
        return forced != 0 || kx4Board;
    }
    const uint32_t tenG = kx4Board ? PENKOEM_KX4_ABILITY_KX4 : PENKOEM_KR_ABILITY_KR;
    const uint32_t oneG = kx4Board ? PENKOEM_KX4_ABILITY_KX : PENKOEM_KR_ABILITY_KX;
    *Mbps = (control & tenG) != 0 ? 10000 : (control & oneG) != 0 ? 1000 : 10000;
    return true;
}

uint32_t PenkoEmInternalPhyRegister(const SimDeviceVisit& V, uint32_t Target, uint32_t Register)
{
    return InternalPhyRead(V, Target, Register);
}

void SetPenkoEmInternalPhyRegister(SimDeviceVisit& V, uint32_t Target, uint32_t Register, uint32_t Value)
{
    V.Set(InternalKey(Target, Register), Value);
}

uint16_t PenkoEmRetimerRegister(const SimDeviceVisit& V, uint16_t Register) { return RetimerRead(V, Register); }

void SetPenkoEmRetimerRegister(SimDeviceVisit& V, uint16_t Register, uint16_t Value)
{
    V.Set(RetimerRegisters + Register, Value);
}

// Each address byte starts an access of its own (a repeated start turns a register's
// naming into its read).
bool PenkoEmBoardI2c::Present(uint8_t Address) const
{
    // The retimer and its port expander sit in front of the cages of the first variant's
    // SFP boards; its backplane and copper boards have neither.
    const PenkoEmBoardRow* board = PenkoEmBoardOf(V_.Function.DeviceId);
    if (TolvaModelOf(V_.Function.DeviceId) != TolvaModel::PenkoEmX || board == nullptr ||
        board->Media != PenkoEmMedia::Sfp) {
        return false;
    }
    if (Address == PENKOEM_RETIMER_ADDRESS) {
        V_.Set(RetimerBytes, 0);
        return true;
    }
    return Address == PENKOEM_EXPANDER_ADDRESS;
}

uint8_t PenkoEmBoardI2c::Read(uint8_t Address, uint8_t Offset)
{
    return Address == PENKOEM_RETIMER_ADDRESS ? RetimerByteRead(V_) : ExpanderRegister(V_, Offset);
}

void PenkoEmBoardI2c::Write(uint8_t Address, uint8_t Offset, uint8_t Value)
{
    if (Address == PENKOEM_RETIMER_ADDRESS) {
        RetimerByteWritten(V_, Offset, Value);
    } else {
        ExpanderWrite(V_, Offset, Value);
    }
}

namespace {

// The boards' own commands; the PHY token and firmware-managed PHY commands of the second
// variant are rows of this table.
struct PenkoEmHandler {
    uint8_t Code;
    bool (*Answer)(SimDeviceVisit& V, std::span<uint8_t> Bytes);
};
bool SecondVariantPhyCommand(SimDeviceVisit& V, std::span<uint8_t> Bytes)
{
    const PenkoEmBoardRow* board = PenkoEmBoardOf(V.Function.DeviceId);
    return board != nullptr && board->SecondVariant &&
           TolvaFwPhyHostInterfaceCommand(V, Bytes.first<TOLVA_HI_RAM_BYTES>());
}
constexpr PenkoEmHandler PenkoEmHandlers[] = {
    {TOLVA_FW_TOKEN, SecondVariantPhyCommand},
    {TOLVA_FW_PHY_ACTIVITY, SecondVariantPhyCommand},
};

}  // namespace

bool PenkoEmHostInterfaceCommand(SimDeviceVisit& V, std::span<uint8_t, TOLVA_HI_RAM_BYTES> Bytes)
{
    for (const PenkoEmHandler& handler : PenkoEmHandlers) {
        if (handler.Answer != nullptr && handler.Code == Bytes[0]) {
            return handler.Answer(V, Bytes);
        }
    }
    return false;
}

}  // namespace sim
