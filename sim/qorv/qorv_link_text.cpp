// What vornsim show prints of a simulated module-5 port's link beyond its board: the
// loopback the firmware runs, and the firmware the board's external PHY carries.
#include <cstdio>
#include <string>

#include "sim/phy/phy_external.h"
#include "sim/qorv/qorv_link.h"
#include "sim/qorv/qorv_mailbox_phy.h"
#include "sim/qorv/qorv_phy.h"
#include "sim/sim_host.h"

namespace sim {

namespace {

// The mode number is the key. Modes 6 and 8 share one name, so the printed line gives the number
// beside it.
struct LoopbackName {
    uint8_t Mode;
    const char* Name;
};
constexpr LoopbackName LOOPBACK_NAMES[] = {{1, "MAC"}, {5, "PHY"}, {6, "external"}, {8, "external"}};

// The values pass through C varargs, so each must match its place in Pattern, with strings as
// const char*. Text beyond 159 characters is cut, still terminated.
template <typename... Args>
std::string Format(const char* Pattern, Args... Values)
{
    char text[160];
    std::snprintf(text, sizeof(text), Pattern, Values...);
    return text;
}

}  // namespace

std::string SimQorvLinkText(const SimRegisterFile& Registers)
{
    const uint8_t mode = SimQorvLinkLoopback(Registers);
    // Mode 0 yields an empty string, so no loopback line appears.
    if (mode == 0) {
        return "";
    }
    for (const LoopbackName& entry : LOOPBACK_NAMES) {
        if (entry.Mode == mode) {
            return Format("      link loopback: %s (mode %u)\n", entry.Name, mode);
        }
    }
    // A mode outside the table is still shown by its number, for example 3 as "mode 3".
    return Format("      link loopback: mode %u\n", mode);
}

std::string SimQorvPhyFirmwareText(const SimQorvLinkBoard& Link)
{
    switch (Link.ExternalPhy) {
    case SimPhyPartNvr: {
        // A board version of 0 means unset and falls back to the default in the PHY's config.
        const uint16_t version = Link.PhyFirmwareVersion != 0 ? Link.PhyFirmwareVersion : SimNvrPhyConfig{}.FirmwareVersion;
        return Format("      PHY firmware: 0x%04x in its flash\n", version);
    }
    case SimPhyPartSbus: {
        // These numbers are the config's defaults; the board's PhyFirmwareVersion plays no part
        // here.
        const SimSbusPhyConfig sbus;
        return Format("      PHY firmware: Qzon 0x%04x, SerDes 0x%04x build 0x%04x, SBus 0x%04x build 0x%04x\n",
                      sbus.FirmwareRegister, sbus.SerdesFirmware, sbus.SerdesBuild, sbus.SbusFirmware, sbus.SbusBuild);
    }
    case SimPhyPartMailbox: {
        // With no board version set, this prints 0x2105, the mailbox config's default.
        const uint16_t version = Link.PhyFirmwareVersion != 0 ? Link.PhyFirmwareVersion : SimMailboxPhyConfig{}.FirmwareVersion;
        return Format("      PHY firmware: 0x%04x in its EEPROM\n", version);
    }
    case SimPhyPartProcessorMemory:
        return "      PHY firmware: loaded at every upload\n";
    default:
        return "";
    }
}

}  // namespace sim
