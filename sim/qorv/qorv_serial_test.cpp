// The module-5 serial interface's windowed register block and the pattern it transmits.
#include "sim/qorv/qorv_serial_test.h"

#include <cstdio>

namespace sim {

namespace {

// The block's registers at BlockRegisters + address, kept as written.
constexpr uint32_t BlockRegisters = 0x40000000;
constexpr uint32_t BlockAddressMask = 0x000FFFFC;
constexpr uint32_t PatternWords = 0x980C;
constexpr uint32_t PatternControl = 0x9838;
constexpr uint32_t PatternLength = 0x989C;
constexpr uint32_t PatternPrbs = 0x01;       // bit 0: the generator runs
constexpr uint32_t PatternFixed = 0x40;      // bit 6: the fixed words
constexpr uint32_t PrbsSelectionShift = 2;   // bits 4:2
constexpr uint32_t LengthShift = 12;         // bits 15:12

uint32_t Key(uint32_t Address) { return BlockRegisters + (Address & BlockAddressMask); }

}  // namespace

std::optional<uint32_t> SimQorvSerialWindowRead(const SimDeviceVisit& V, uint32_t Offset)
{
    if (Offset != QORV_REG_SERIAL_WINDOW_DATA) {
        return std::nullopt;
    }
    return V.Get(Key(V.Get(QORV_REG_SERIAL_WINDOW_ADDRESS)));
}

bool SimQorvSerialWindowWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value)
{
    if (Offset != QORV_REG_SERIAL_WINDOW_DATA) {
        return false;
    }
    V.Set(Key(V.Get(QORV_REG_SERIAL_WINDOW_ADDRESS)), Value);
    return true;
}

uint32_t SimQorvSerialRegister(const SimDeviceVisit& V, uint32_t Address) { return V.Get(Key(Address)); }

std::string SimQorvSerialPatternText(const SimDeviceVisit& V)
{
    const uint32_t control = SimQorvSerialRegister(V, PatternControl);
    const uint32_t length = SimQorvSerialRegister(V, PatternLength) >> LengthShift & 0xF;
    char line[160];
    if ((control & PatternPrbs) != 0) {
        std::snprintf(line, sizeof(line), "      serial pattern: PRBS selection %u\n",
                      control >> PrbsSelectionShift & 0x7);
        return line;
    }
    if ((control & PatternFixed) == 0 || length == 0) {
        return "";
    }
    std::string text = "      serial pattern: fixed, " + std::to_string(length) + " words";
    for (uint32_t index = 0; index < length && index < 6; index++) {
        std::snprintf(line, sizeof(line), " %08x", SimQorvSerialRegister(V, PatternWords + index * 4));
        text += line;
    }
    return text + "\n";
}

}  // namespace sim
