// The retimer's EEPROM mailbox: a command written to the command register reads or writes
// one byte of the EEPROM at once and marks the status done.
#include "sim/tolva/tolva_retimer_mailbox.h"

#include <string_view>

#include "sim/tolva/tolva_hardware_retimer.h"
#include "sim/tolva/tolva_penkoem.h"

namespace sim {

namespace {

constexpr uint32_t EepromBytes = 0xC3000000;  // + address: the byte | 0x100 once written
constexpr uint32_t ByteWritten = 0x100;
constexpr std::string_view ReloadCounter = "tolva.penkoem.retimer_reloads";


}  // namespace

uint8_t TolvaRetimerEepromByte(const SimDeviceVisit& V, uint16_t Address)
{
    const uint32_t stored = V.Get(EepromBytes + Address);
    return (stored & ByteWritten) != 0 ? static_cast<uint8_t>(stored) : 0xFF;
}

bool TolvaRetimerRead(const SimDeviceVisit&, uint16_t Register, uint16_t* Value)
{
    switch (Register) {
    case RETIMER_IDENTITY_REGISTER: *Value = RETIMER_IDENTITY; return true;
    case RETIMER_FIRMWARE_VERSION_REGISTER: *Value = RETIMER_FIRMWARE_VERSION; return true;
    default: return false;
    }
}

void TolvaRetimerWritten(SimDeviceVisit& V, uint16_t Written, uint16_t Value)
{
    if (Written == RETIMER_RELOAD && Value == RETIMER_RELOAD_KEY) {
        V.Session.Count(ReloadCounter);
        return;
    }
    if (Written != RETIMER_MAILBOX_COMMAND) {
        return;
    }
    const uint16_t address = PenkoEmRetimerRegister(V, RETIMER_MAILBOX_ADDRESS);
    if (Value == RETIMER_MAILBOX_READ) {
        SetPenkoEmRetimerRegister(V, RETIMER_MAILBOX_READ_DATA, TolvaRetimerEepromByte(V, address));
    } else if (Value == RETIMER_MAILBOX_WRITE) {
        V.Set(EepromBytes + address, ByteWritten | (PenkoEmRetimerRegister(V, RETIMER_MAILBOX_WRITE_DATA) & 0xFF));
    }
    SetPenkoEmRetimerRegister(V, RETIMER_MAILBOX_STATUS, RETIMER_MAILBOX_DONE);
}

}  // namespace sim
