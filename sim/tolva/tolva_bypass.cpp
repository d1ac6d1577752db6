// The bypass controller of a simulated bypass board. It frames a word between a start (data
// falling while the clock is high) and a stop (data rising while it is high), samples the
// driver's bit at each rising clock edge and puts its own answer's bit on the data-in line
// at each falling edge, most significant first: once the command's three top bits are in,
// it knows what to answer. A whole word is carried out at the stop. Its state (control word,
// EEPROM, the word in flight) lives in the function's register file above the registers,
// so that it survives resets and processes.
#include "sim/tolva/tolva_bypass.h"

#include "sim/core/device_store.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"
#include "sim/tolva/tolva_device.h"
#include "sim/tolva/tolva_hardware_bypass.h"

namespace sim {

namespace {

// The controller's state above the registers, below the SPI EEPROM's.
constexpr uint32_t BypassEeprom = 0xFFFFF000;  // one entry per byte
constexpr uint32_t BypassState = 0xFFFFFE00;
constexpr uint32_t Ready = BypassState + 0x0;
constexpr uint32_t Active = BypassState + 0x4;
constexpr uint32_t Bits = BypassState + 0x8;
constexpr uint32_t Incoming = BypassState + 0xC;
constexpr uint32_t Outgoing = BypassState + 0x10;
constexpr uint32_t DataIn = BypassState + 0x14;
constexpr uint32_t Control = BypassState + 0x18;
constexpr uint32_t Latched = BypassState + 0x1C;
constexpr uint32_t Newest = BypassState + 0x20;

constexpr std::string_view ExchangesCounter = "tolva.bypass.exchanges";
constexpr std::string_view ControlWritesCounter = "tolva.bypass.control_writes";
constexpr std::string_view EepromWritesCounter = "tolva.bypass.eeprom_writes";

const TolvaBypassPins& PinsOf(const SimFunction& Function)
{
    return Function.DeviceId == TOLVA_BYPASS_PEMRA ? TolvaBypassPinsPemra : TolvaBypassPinsPavil;
}

uint32_t EepromAt(uint32_t Address) { return BypassEeprom + 4 * (Address % TOLVA_BYPASS_EEPROM_BYTES); }

// The board as it leaves the factory: normal mode, an erased EEPROM with the log's base
// and its first entries.
void MakeReady(SimDeviceVisit& V)
{
    if (V.Get(Ready) != 0) {
        return;
    }
    V.Set(Ready, 1);
    V.Set(Control, TOLVA_BYPASS_CONTROL_RESET);
    for (uint32_t address = 0; address < TOLVA_BYPASS_EEPROM_BYTES; address++) {
        V.Set(EepromAt(address), 0xFF);
    }
    V.Set(EepromAt(TOLVA_BYPASS_LOG_BASE_BYTE), TOLVA_BYPASS_LOG_BASE);
    for (uint32_t entry = 0; entry < TOLVA_BYPASS_LOG_FIRST_ENTRIES; entry++) {
        const uint32_t at = TOLVA_BYPASS_LOG_BASE + TOLVA_BYPASS_LOG_ENTRY_BYTES * entry;
        const uint32_t status = TOLVA_BYPASS_LOG_LIVE | (entry + 1) << 8 | entry;
        for (uint32_t byte = 0; byte < 4; byte++) {
            V.Set(EepromAt(at + byte), (status >> (8 * byte)) & 0xFF);
        }
        V.Set(EepromAt(at + 4), entry);
    }
    V.Set(Newest, TOLVA_BYPASS_LOG_FIRST_ENTRIES - 1);
}

// What the controller answers to a command whose top three bits it has.
uint32_t AnswerFor(const SimDeviceVisit& V, uint32_t TopBits)
{
    const uint32_t command = TopBits >> 1;
    const bool write = (TopBits & 1) != 0;
    if (command == TOLVA_BYPASS_CONTROL_COMMAND) {
        return V.Get(Control) | TOLVA_BYPASS_STATUS_VALID;
    }
    if (command == TOLVA_BYPASS_EEPROM_COMMAND && !write) {
        return V.Get(EepromAt(V.Get(Latched))) | V.Get(Newest) << TOLVA_BYPASS_LOG_NEWEST_SHIFT;
    }
    return 0;
}

void CarryOut(SimDeviceVisit& V, uint32_t Word)
{
    V.Session.Count(ExchangesCounter);
    const uint32_t command = Word >> TOLVA_BYPASS_COMMAND_SHIFT;
    if ((Word & TOLVA_BYPASS_WRITE) == 0) {
        return;
    }
    if (command == TOLVA_BYPASS_CONTROL_COMMAND) {
        V.Session.Count(ControlWritesCounter);
        V.Set(Control, Word & TOLVA_BYPASS_CONTROL_BITS);
    } else if (command == TOLVA_BYPASS_EEPROM_COMMAND) {
        const uint32_t address = (Word >> 8) & 0xFF;
        if ((Word & TOLVA_BYPASS_EEPROM_DATA) != 0) {
            V.Session.Count(EepromWritesCounter);
            V.Set(EepromAt(address), Word & 0xFF);
        } else {
            V.Set(Latched, address);
        }
    }
}

}  // namespace

bool IsTolvaBypassFunction(const SimFunction& Function)
{
    return IsTolvaFunction(Function) && Function.Function == 0 &&
           (Function.DeviceId == TOLVA_BYPASS_PAVIL || Function.DeviceId == TOLVA_BYPASS_PEMRA);
}

void TolvaBypassPinsWritten(SimDeviceVisit& V, uint32_t Before, uint32_t Value)
{
    const TolvaBypassPins& pins = PinsOf(V.Function);
    const bool clockBefore = (Before & pins.Clock) != 0;
    const bool clock = (Value & pins.Clock) != 0;
    const bool dataBefore = (Before & pins.DataOut) != 0;
    const bool data = (Value & pins.DataOut) != 0;
    if (clockBefore && clock && dataBefore != data) {
        if (!data) {  // start
            MakeReady(V);
            V.Set(Active, 1);
            V.Set(Bits, 0);
            V.Set(Incoming, 0);
            V.Set(DataIn, 0);
        } else if (V.Get(Active) != 0) {  // stop
            V.Set(Active, 0);
            if (V.Get(Bits) == 32) {
                CarryOut(V, V.Get(Incoming));
            }
        }
        return;
    }
    if (V.Get(Active) == 0 || clockBefore == clock) {
        return;
    }
    const uint32_t bits = V.Get(Bits);
    if (clock) {
        // The stop's own rising clock after the 32nd bit carries no bit.
        if (bits < 32) {
            V.Set(Incoming, V.Get(Incoming) << 1 | (data ? 1 : 0));
            V.Set(Bits, bits + 1);
        }
        return;
    }
    // Falling edge: the answer's bit for the bit just taken; its command bits are the
    // driver's to fill in.
    if (bits == 3) {
        V.Set(Outgoing, AnswerFor(V, V.Get(Incoming)));
    }
    V.Set(DataIn, bits >= 3 && bits <= 32 ? (V.Get(Outgoing) >> (32 - bits)) & 1 : 0);
}

uint32_t TolvaBypassPinsRead(const SimDeviceVisit& V, uint32_t Value)
{
    const TolvaBypassPins& pins = PinsOf(V.Function);
    return V.Get(DataIn) != 0 ? Value | pins.DataIn : Value & ~pins.DataIn;
}

uint8_t TolvaBypassEepromByte(const SimDeviceVisit& V, uint32_t Address)
{
    return static_cast<uint8_t>(V.Get(Ready) != 0 ? V.Get(EepromAt(Address)) : 0xFF);
}

uint32_t TolvaBypassControl(const SimDeviceVisit& V) { return V.Get(Control); }

}  // namespace sim
