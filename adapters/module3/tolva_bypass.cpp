// The bypass controller interface of pavil and Pemra: a word goes out most significant bit
// first on the data-out pin, clocked by the clock pin, while the controller's status word
// comes back on the data-in pin; a start (data falling while the clock is high) and a stop
// (data rising while it is high) frame it. Every pin change is written, flushed and held
// for a millisecond.
#include "adapters/module3/tolva_bypass.h"

#include "adapters/module3/tolva_osdep.h"

namespace {

constexpr uint32_t ESDP = 0x00020;
constexpr uint32_t COMMAND_BITS = 0xC0000000;
constexpr uint32_t WRITE_FLAG = 0x20000000;
constexpr uint32_t EEPROM_ADDRESS_LATCH = 0xA0000000;
constexpr uint32_t EEPROM_READ = 0x80000000;
constexpr uint32_t SET_CONFIRM_READS = 6;

// The pins of a generation: levels, and the direction bits set and cleared.
struct BYPASS_PINS {
    uint32_t MacType;
    uint32_t Clock;
    uint32_t DataOut;
    uint32_t DataIn;
    uint32_t OutputDirections;
    uint32_t InputDirection;
};
constexpr BYPASS_PINS PINS[] = {
    {tolva_mac_pavil, 0x80, 0x01, 0x40, 0x8000 | 0x100, 0x4000},
    {tolva_mac_Pemra, 0x04, 0x01, 0x02, 0x400 | 0x100, 0x200},
};

const BYPASS_PINS* PinsOf(const tolva_hw* hw)
{
    for (const BYPASS_PINS& pins : PINS) {
        if (pins.MacType == hw->mac.type) {
            return &pins;
        }
    }
    return nullptr;
}

void PinWrite(const tolva_hw* hw, uint32_t Value)
{
    tolva_write_reg(hw, ESDP, Value);
    tolva_write_flush(hw);
    tolva_msec_delay(1);
}

}  // namespace

int32_t tolva_bypass_rw_generic(tolva_hw* hw, uint32_t Command, uint32_t* Status)
{
    if (Status == nullptr) {
        return TOLVA_ERR_PARAM;
    }
    *Status = 0;
    const BYPASS_PINS* pins = PinsOf(hw);
    if (pins == nullptr) {
        return TOLVA_ERR_DEVICE_NOT_SUPPORTED;
    }
    uint32_t esdp = (tolva_read_reg(hw, ESDP) | pins->OutputDirections | pins->Clock) & ~pins->InputDirection;
    PinWrite(hw, esdp | pins->DataOut);
    PinWrite(hw, esdp & ~pins->DataOut);
    esdp &= ~(pins->DataOut | pins->Clock);
    PinWrite(hw, esdp);
    uint32_t status = 0;
    for (int32_t bit = 31; bit >= 0; bit--) {
        esdp = (Command >> bit & 1) != 0 ? esdp | pins->DataOut : esdp & ~pins->DataOut;
        PinWrite(hw, esdp);
        PinWrite(hw, esdp | pins->Clock);
        PinWrite(hw, esdp & ~pins->Clock);
        esdp = tolva_read_reg(hw, ESDP);
        status = status << 1 | ((esdp & pins->DataIn) != 0 ? 1 : 0);
        tolva_msec_delay(1);
    }
    PinWrite(hw, (esdp | pins->Clock) & ~pins->DataOut);
    tolva_write_reg(hw, ESDP, esdp | pins->Clock | pins->DataOut);
    tolva_write_flush(hw);
    *Status = (Command & COMMAND_BITS) | (status & ~COMMAND_BITS);
    return TOLVA_SUCCESS;
}

bool tolva_bypass_valid_rd_generic(uint32_t Sent, uint32_t Read)
{
    if ((Sent & COMMAND_BITS) != (Read & COMMAND_BITS)) {
        return false;
    }
    switch (Sent >> 30) {
    case 0:
        return (Sent & 0x73FF0) == (Read & 0x73FF0) && (Read & 0xC) != 0;
    case 1:
        return (Sent & 0x3FFFFFF) == (Read & 0x3FFFFFF);
    default:
        return true;
    }
}

int32_t tolva_bypass_set_generic(tolva_hw* hw, uint32_t Command, uint32_t Mask, uint32_t Value)
{
    TOLVA_TRACE();
    uint32_t current = 0;
    if (tolva_bypass_rw_generic(hw, Command, &current) != TOLVA_SUCCESS) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    const uint32_t next = ((current & ~Mask) | Value) | WRITE_FLAG;
    uint32_t ignored = 0;
    if (tolva_bypass_rw_generic(hw, next, &ignored) != TOLVA_SUCCESS) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    if ((next & COMMAND_BITS) != 0) {
        tolva_msec_delay(100);
        return TOLVA_SUCCESS;
    }
    for (uint32_t attempt = 0; attempt < SET_CONFIRM_READS; attempt++) {
        uint32_t status = 0;
        if (tolva_bypass_rw_generic(hw, 0, &status) != TOLVA_SUCCESS) {
            return TOLVA_ERR_INVALID_ARGUMENT;
        }
        if (tolva_bypass_valid_rd_generic(next, status)) {
            return TOLVA_SUCCESS;
        }
    }
    return TOLVA_ERR_BYPASS;
}

int32_t tolva_bypass_rd_eep_generic(tolva_hw* hw, uint32_t Address, uint8_t* Value)
{
    TOLVA_TRACE();
    const uint32_t at = (Address << 8) & 0xFFFF;
    uint32_t status = 0;
    if (tolva_bypass_rw_generic(hw, at | EEPROM_ADDRESS_LATCH, &status) != TOLVA_SUCCESS) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    tolva_msec_delay(100);
    if (tolva_bypass_rw_generic(hw, at | EEPROM_READ, &status) != TOLVA_SUCCESS) {
        return TOLVA_ERR_INVALID_ARGUMENT;
    }
    *Value = static_cast<uint8_t>(status);
    return TOLVA_SUCCESS;
}

void tolva_init_bypass_ops(tolva_hw* hw)
{
    tolva_mac_operations& mac = hw->mac.ops;
    mac.bypass_rw = tolva_bypass_rw_generic;
    mac.bypass_valid_rd = tolva_bypass_valid_rd_generic;
    mac.bypass_set = tolva_bypass_set_generic;
    mac.bypass_rd_eep = tolva_bypass_rd_eep_generic;
}
