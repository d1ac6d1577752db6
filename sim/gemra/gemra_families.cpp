// The older module-0 generations' boards: the MDIO bus that bohak-era boards bit-bang on the
// pins of device control (a PHY that samples the data pin on each rising clock edge and
// drives it while a read's data bits go out), the fibre port's signal pin and receive
// configuration word, and device control's second address. The bus's state lives in the
// device's register file, so that every process sees the same frame in flight.
#include "sim/gemra/gemra_families.h"

#include "sim/gemra/gemra_device.h"
#include "sim/gemra/gemra_hardware.h"
#include "sim/gemra/gemra_media.h"
#include "sim/gemra/gemra_phy.h"

namespace sim {

namespace {

constexpr uint32_t BusRegisters = 0x80B00000;
constexpr uint32_t LastControl = BusRegisters + 0x00;  // device control as last written
constexpr uint32_t Phase = BusRegisters + 0x04;
constexpr uint32_t Ones = BusRegisters + 0x08;   // preamble ones in a row
constexpr uint32_t Shift = BusRegisters + 0x0C;  // the frame's bits so far
constexpr uint32_t Count = BusRegisters + 0x10;  // and how many
constexpr uint32_t ReadData = BusRegisters + 0x14;
constexpr uint32_t DataOut = BusRegisters + 0x18;  // the data pin as the PHY drives it
constexpr uint32_t Interconnect = BusRegisters + 0x100;  // register n at + 4n: its value | 0x10000 once written

enum : uint32_t { Idle = 0, Frame = 1, Reading = 2 };

constexpr std::string_view MdioFrameCounter = "gemra.phy.mdio_frames";

bool LinkLit(const SimDeviceVisit& V) { return V.Function.LinkUp && !V.Function.Gemra.CableUnplugged; }

// A rising clock edge with the host driving the data pin: one bit of the frame.
void FrameBit(SimDeviceVisit& V, uint32_t Bit)
{
    if (V.Get(Phase) == Idle) {
        if (Bit != 0) {
            V.Set(Ones, V.Get(Ones) + 1);
            return;
        }
        if (V.Get(Ones) >= GEMRA_MDIO_PREAMBLE) {
            V.Set(Phase, Frame);
            V.Set(Shift, 0);
            V.Set(Count, 1);
        }
        V.Set(Ones, 0);
        return;
    }
    const uint32_t shift = V.Get(Shift) << 1 | Bit;
    const uint32_t count = V.Get(Count) + 1;
    V.Set(Shift, shift);
    V.Set(Count, count);
    const uint32_t header = count >= GEMRA_MDIO_HEADER_BITS ? shift >> (count - GEMRA_MDIO_HEADER_BITS) : 0;
    const uint32_t op = (header >> 10) & 3;
    const uint32_t address = (header >> 5) & 0x1F;
    const uint8_t reg = static_cast<uint8_t>(header & 0x1F);
    const bool ours = GemraPhyAnswersAt(V, address) && !V.Function.Gemra.PhyAbsent;
    if (count == GEMRA_MDIO_HEADER_BITS && ((header >> 12) != 1 || (op != GEMRA_MDIO_OP_WRITE && op != GEMRA_MDIO_OP_READ))) {
        V.Set(Phase, Idle);  // no frame the PHY knows: it waits for the next preamble
    } else if (count == GEMRA_MDIO_HEADER_BITS && op == GEMRA_MDIO_OP_READ) {
        V.Session.Count(MdioFrameCounter);
        V.Set(Phase, Reading);
        V.Set(Count, 0);
        V.Set(ReadData, ours ? GemraPhyRead(V, reg) : 0xFFFF);
    } else if (count == GEMRA_MDIO_FRAME_BITS) {
        V.Session.Count(MdioFrameCounter);
        if (ours) {
            GemraPhyWrite(V, reg, static_cast<uint16_t>(shift));
        }
        V.Set(Phase, Idle);
    }
}

// A rising clock edge of a read: the turnaround, then the data bits, most significant
// first, then the idle edge.
void ReadBit(SimDeviceVisit& V)
{
    const uint32_t edge = V.Get(Count);
    V.Set(Count, edge + 1);
    if (edge >= 1 && edge <= 16) {
        V.Set(DataOut, (V.Get(ReadData) >> (16 - edge)) & 1);
        return;
    }
    V.Set(DataOut, 0);
    if (edge > 16) {
        V.Set(Phase, Idle);
        V.Set(Ones, 0);
    }
}

}  // namespace

const GemraOlderBoard* GemraOlderBoardOf(uint16_t DeviceId)
{
    for (const GemraOlderBoard& board : GemraOlderBoards) {
        if (board.DeviceId == DeviceId) {
            return &board;
        }
    }
    return nullptr;
}

bool GemraHasCopperPhy(const SimFunction& Function)
{
    if (const GemraMediaBoard* media = GemraMediaBoardOf(Function.DeviceId)) {
        return media->MdioPhy;
    }
    const GemraOlderBoard* board = GemraOlderBoardOf(Function.DeviceId);
    return board == nullptr || board->Media == GemraMedia::Copper;
}

bool GemraAnswersOnMdi(const SimFunction& Function)
{
    const GemraOlderBoard* board = GemraOlderBoardOf(Function.DeviceId);
    return GemraHasCopperPhy(Function) || (board != nullptr && board->SerdesOnMdi);
}

SimEepromKind GemraBoardEeprom(const SimFunction& Function)
{
    const GemraOlderBoard* board = GemraOlderBoardOf(Function.DeviceId);
    return board != nullptr && Function.Gemra.Eeprom == SimEepromKind::Spi16 ? board->Eeprom : Function.Gemra.Eeprom;
}

bool GemraFamiliesRead(const SimDeviceVisit& V, uint32_t Offset, uint32_t* Value)
{
    if (Offset != GEMRA_CTRL && Offset != GEMRA_CTRL_DUP && Offset != GEMRA_RXCW) {
        return false;  // before the board's row is looked for: most reads are of other registers
    }
    const GemraOlderBoard* board = GemraOlderBoardOf(V.Function.DeviceId);
    if (board == nullptr) {
        return false;
    }
    if (Offset == GEMRA_CTRL || (board->ControlAlias && Offset == GEMRA_CTRL_DUP)) {
        uint32_t control = V.Get(GEMRA_CTRL);
        if (board->Media == GemraMedia::Fiber) {
            control = (control & ~GEMRA_CTRL_SIGNAL_PIN) | (LinkLit(V) != board->SignalPinLow ? GEMRA_CTRL_SIGNAL_PIN : 0);
        }
        if ((control & GEMRA_CTRL_MDIO_OUT) == 0) {
            control = (control & ~GEMRA_CTRL_MDIO) | (V.Get(DataOut) != 0 ? GEMRA_CTRL_MDIO : 0);
        }
        *Value = control;
        return true;
    }
    if (Offset == GEMRA_RXCW && board->Media != GemraMedia::Copper) {
        // A lit fibre's partner sends its configuration words, unless it does not
        // autonegotiate.
        const SimNicFaults& knobs = V.Function.Gemra;
        *Value = !LinkLit(V) ? 0
                             : GEMRA_RXCW_SYNCH | (knobs.SerdesPartnerForced ? 0 : GEMRA_RXCW_CONFIGS) |
                                   (knobs.SerdesInvalidSymbols ? GEMRA_RXCW_INVALID : 0);
        return true;
    }
    return false;
}

void GemraFamiliesControlWritten(SimDeviceVisit& V, uint32_t Control)
{
    if (!GemraOlderBoardOf(V.Function.DeviceId) || !GemraHasCopperPhy(V.Function)) {
        return;
    }
    const uint32_t last = V.Get(LastControl);
    V.Set(LastControl, Control);
    if ((last & GEMRA_CTRL_MDC) != 0 || (Control & GEMRA_CTRL_MDC) == 0) {
        return;
    }
    if (V.Get(Phase) == Reading) {
        ReadBit(V);
    } else if ((Control & GEMRA_CTRL_MDIO_OUT) != 0) {
        FrameBit(V, (Control & GEMRA_CTRL_MDIO) != 0 ? 1 : 0);
    }
}

bool GemraFamiliesWritten(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != GEMRA_KMRNCTRLSTA || GemraOlderBoardOf(V.Function.DeviceId) == nullptr) {
        return false;
    }
    const uint32_t reg = (Value >> GEMRA_KMRN_OFFSET_SHIFT) & 0x1F;
    const uint32_t key = Interconnect + 4 * reg;
    if ((Value & GEMRA_KMRN_READ) != 0) {
        const uint32_t stored = V.Get(key);
        const uint32_t value = stored != 0 ? stored & 0xFFFF : reg == GEMRA_KMRN_MODE ? GEMRA_KMRN_MODE_INBAND_MDIO : 0;
        V.Set(GEMRA_KMRNCTRLSTA, reg << GEMRA_KMRN_OFFSET_SHIFT | value);
    } else {
        V.Set(key, (Value & 0xFFFF) | 0x10000);
        V.Set(GEMRA_KMRNCTRLSTA, Value & ~GEMRA_KMRN_READ);
    }
    return true;
}

uint32_t GemraFamiliesWriteOffset(const SimFunction& Function, uint32_t Offset)
{
    if (Offset != GEMRA_CTRL_DUP) {
        return Offset;
    }
    const GemraOlderBoard* board = GemraOlderBoardOf(Function.DeviceId);
    return board != nullptr && board->ControlAlias && Offset == GEMRA_CTRL_DUP ? GEMRA_CTRL : Offset;
}

}  // namespace sim
