// What a module-3 port shows of the compliance test modes it holds.
#include "sim/tolva/tolva_test_modes.h"

#include <cstdio>

#include "sim/phy/mdio_phy.h"
#include "sim/tolva/tolva_phy_bus.h"

namespace sim {

namespace {

constexpr uint32_t TestControl = 0x42A0;
constexpr uint32_t TestBits = 0x42B8;
constexpr uint32_t PatternLow = 0x42C4;
constexpr uint32_t PatternHigh = 0x42C8;
constexpr uint16_t TenGigabitModeRegister = 0x84;  // MMD 1
// Bits 15:10 select the mode; the rest of the register is ignored.
constexpr uint16_t TenGigabitModeMask = 0xFC00;
constexpr uint8_t GigabitModeDevice = 29;
constexpr uint16_t GigabitModeRegister = 0xC501;

}  // namespace

// Three independent checks, each adding its own line, so a port can show up to three and one
// holding nothing yields an empty string.
std::string TolvaTestModeText(const SimDeviceVisit& V)
{
    std::string text;
    char line[128];
    // Leaves bits 31:29 as a value from 0 to 7: 0xA0000000 gives 5, printed as 101.
    const uint32_t bits = V.Get(TestBits) >> 29;
    if ((V.Get(TestControl) & 1) != 0 || bits != 0) {
        std::snprintf(line, sizeof(line), "      serial pattern: test bits %u%u%u, words 0x%08x 0x%08x\n", bits >> 2 & 1,
                      bits >> 1 & 1, bits & 1, V.Get(PatternLow), V.Get(PatternHigh));
        text += line;
    }
    // Shared by both PHY checks; the && reads it only after a lookup has returned true.
    uint16_t mode = 0;
    if (TolvaPhyStored(V, SimMdioKey(SimMdioPma, TenGigabitModeRegister), &mode) && (mode & TenGigabitModeMask) != 0) {
        std::snprintf(line, sizeof(line), "      test mode: 10GBASE-T 1.0x84 = 0x%04x\n", mode & TenGigabitModeMask);
        text += line;
    }
    // The top three bits are the mode number: 0x4000 shows mode 2, and 0x1FFF counts as none.
    if (TolvaPhyStored(V, SimMdioKey(GigabitModeDevice, GigabitModeRegister), &mode) && (mode >> 13) != 0) {
        std::snprintf(line, sizeof(line), "      test mode: 1000BASE-T mode %u\n", mode >> 13);
        text += line;
    }
    return text;
}

}  // namespace sim
