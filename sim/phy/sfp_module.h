// Pluggable modules in a cage: the identification bytes an SFP+ (SFF-8472) or QSFP+
// (SFF-8436) module answers at I2C address 0xA0, its diagnostics page at 0xA2, for each
// kind of module the simulated boards carry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace sim {

constexpr uint8_t SimModuleEepromAddress = 0xA0;
constexpr uint8_t SimModuleDiagnosticsAddress = 0xA2;

// The non-zero identification bytes of a module (offset, value).
struct SimModuleByte {
    uint8_t Offset;
    uint8_t Value;
};
struct SimModuleKind {
    const char* Name;
    const char* What;  // for vornsim --help
    SimModuleByte Bytes[10];
};

// Vendor OUIs in bytes 37-39 (SFP) or 165-167 (QSFP).
#define SIM_SFP_OUI(a, b, c) {37, a}, {38, b}, {39, c}
#define SIM_QSFP_OUI(a, b, c) {165, a}, {166, b}, {167, c}
constexpr SimModuleKind SimModuleKinds[] = {
    {"sr_sx", "SFP+ 10GBASE-SR and 1000BASE-SX optics of the adapter's maker",
     {{0, 3}, {3, 0x10}, {6, 0x01}, SIM_SFP_OUI(0x00, 0x1B, 0x21)}},
    {"lr", "SFP+ 10GBASE-LR optics of the adapter's maker", {{0, 3}, {3, 0x20}, SIM_SFP_OUI(0x00, 0x1B, 0x21)}},
    {"er", "SFP+ 10GBASE-ER optics of another maker", {{0, 3}, {3, 0x80}, SIM_SFP_OUI(0x00, 0x11, 0x22)}},
    {"da_passive", "SFP+ passive direct-attach cable (OUI 00-40-76)", {{0, 3}, {8, 0x04}, SIM_SFP_OUI(0x00, 0x40, 0x76)}},
    {"da_active", "SFP+ active limiting direct-attach cable (OUI 00-90-65)",
     {{0, 3}, {8, 0x08}, {60, 0x04}, SIM_SFP_OUI(0x00, 0x90, 0x65)}},
    {"1g_t", "SFP 1000BASE-T module of another maker", {{0, 3}, {6, 0x08}, SIM_SFP_OUI(0x00, 0x11, 0x22)}},
    {"1g_sx", "SFP 1000BASE-SX module (OUI 00-17-6A)", {{0, 3}, {6, 0x01}, SIM_SFP_OUI(0x00, 0x17, 0x6A)}},
    {"unsupported", "SFP+ 10GBASE-SR optics of another maker", {{0, 3}, {3, 0x10}, SIM_SFP_OUI(0x00, 0x11, 0x22)}},
    {"not_sfp", "a module whose identifier is not SFP", {{0, 1}}},
    {"qsfp_sr", "QSFP+ 40GBASE-SR4 and 1000BASE-SX optics of the adapter's maker",
     {{0, 0x0D}, {131, 0x10}, {134, 0x01}, SIM_QSFP_OUI(0x00, 0x1B, 0x21)}},
    {"qsfp_lr", "QSFP+ 40GBASE-LR4 optics of another maker", {{0, 0x0D}, {131, 0x20}, SIM_QSFP_OUI(0x00, 0x11, 0x22)}},
    {"qsfp_da", "QSFP+ passive copper cable", {{0, 0x0D}, {131, 0x08}}},
    {"qsfp_active_old", "QSFP+ active cable without its compliance bit", {{0, 0x0D}, {130, 0x23}, {146, 3}}},
};
#undef SIM_SFP_OUI
#undef SIM_QSFP_OUI

// The kind of a name; nullptr for none ("absent" or unknown).
const SimModuleKind* SimModuleKindOf(std::string_view Name);
// A byte of the module's identification page (0 where the kind lists none).
uint8_t SimModuleByteOf(const SimModuleKind& Kind, uint8_t Offset);

}  // namespace sim
