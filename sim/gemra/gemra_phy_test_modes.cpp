// The module-0 copper PHYs' compliance test modes: register 9's 1000BASE-T mode, the
// forced transmit tests and the indirect register window of the 0x0154 PHYs.
#include "sim/gemra/gemra_phy_test_modes.h"

#include <cstdio>
#include <string_view>

#include "sim/gemra/gemra_hardware_phy.h"
#include "sim/gemra/gemra_phy.h"

namespace sim {

namespace {

// The window's registers at WindowRegisters + address x 4, kept as written.
constexpr uint32_t WindowRegisters = 0x80E00000;
constexpr uint16_t WindowUpperWord = 0x0154;
constexpr uint8_t WindowAddress = 16;
constexpr uint8_t WindowData = 17;
constexpr std::string_view WindowWritesCounter = "gemra.phy.window_writes";
constexpr uint16_t TestModeShift = 13;
constexpr uint16_t ControlAutoneg = 0x1000;
constexpr uint16_t ControlSpeed100 = 0x2000;
constexpr uint16_t ControlFullDuplex = 0x0100;

}  // namespace

uint32_t GemraPhyTestMode(const SimDeviceVisit& V)
{
    // The shift leaves bits 15:13 as the low three bits, so a register value of 0x8000 gives mode
    // 4.
    return GemraPhyRegister(V, 0, GEMRA_PHY_1000T_CONTROL) >> TestModeShift;
}

bool GemraPhyWindowWrite(SimDeviceVisit& V, uint32_t Id, uint8_t Register, uint16_t Address, uint16_t Value)
{
    // Both tests must pass: the data register, and an identifier whose upper word is 0x0154,
    // whatever model its lower word names. False tells the caller that nothing was stored or
    // counted.
    if (Register != WindowData || (Id >> 16) != WindowUpperWord) {
        return false;
    }
    // Four bytes per address give every 16-bit address a slot of its own, the last at 0x80E3FFFC.
    V.Set(WindowRegisters + Address * 4u, Value);
    V.Session.Count(WindowWritesCounter);
    return true;
}

uint16_t GemraPhyWindowRegister(const SimDeviceVisit& V, uint16_t Address)
{
    return static_cast<uint16_t>(V.Get(WindowRegisters + Address * 4u));
}

std::string GemraPhyTestModeText(const SimDeviceVisit& V)
{
    char line[96];
    // A held 1000BASE-T mode is reported first, so the forced settings are not shown beside it.
    if (const uint32_t mode = GemraPhyTestMode(V); mode != 0) {
        std::snprintf(line, sizeof(line), "      test mode: 1000BASE-T mode %u\n", mode);
        return line;
    }
    const uint16_t control = GemraPhyRegister(V, 0, 0);
    // Speed and duplex bits count as forced only while autonegotiation is off. A control value of
    // 0x2100 then prints 100 Mb/s full duplex, and 0 prints 10 Mb/s half.
    if ((control & ControlAutoneg) != 0) {
        return "";
    }
    std::snprintf(line, sizeof(line), "      forced: %s Mb/s %s duplex, PHY options 0x%04x\n",
                  (control & ControlSpeed100) != 0 ? "100" : "10", (control & ControlFullDuplex) != 0 ? "full" : "half",
                  GemraPhyRegister(V, 0, WindowAddress));
    return line;
}

}  // namespace sim
