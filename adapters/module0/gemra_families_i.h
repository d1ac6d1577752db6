// What the older generations' family files share: the registers and bits they use beyond
// the generic layer's, their statistics lists and the Microwire EEPROM they start with.
#pragma once

#include <cstdint>
#include <span>

#include "adapters/module0/gemra_type.h"

constexpr uint32_t GEMRA_FAMILY_CTRL_LRST = 1u << 3;
constexpr uint32_t GEMRA_FAMILY_CTRL_SLU = 1u << 6;
constexpr uint32_t GEMRA_FAMILY_CTRL_FRCSPD = 1u << 11;
constexpr uint32_t GEMRA_FAMILY_CTRL_FRCDPX = 1u << 12;
constexpr uint32_t GEMRA_FAMILY_CTRL_SWDPIN0 = 1u << 18;
constexpr uint32_t GEMRA_FAMILY_CTRL_SWDPIN1 = 1u << 19;
constexpr uint32_t GEMRA_FAMILY_CTRL_SWDPIO0 = 1u << 22;
constexpr uint32_t GEMRA_FAMILY_CTRL_RST = 1u << 26;
constexpr uint32_t GEMRA_FAMILY_STATUS_LU = 1u << 1;
constexpr uint32_t GEMRA_FAMILY_VET = 0x0038;
constexpr uint32_t GEMRA_FAMILY_FCAL = 0x0028;
constexpr uint32_t GEMRA_FAMILY_FCAH = 0x002C;
constexpr uint32_t GEMRA_FAMILY_FCT = 0x0030;
constexpr uint32_t GEMRA_FAMILY_ICR = 0x00C0;
constexpr uint32_t GEMRA_FAMILY_ICS = 0x00C8;
constexpr uint32_t GEMRA_FAMILY_IMS = 0x00D0;
constexpr uint32_t GEMRA_FAMILY_FCTTV = 0x0170;
constexpr uint32_t GEMRA_FAMILY_TXCW = 0x0178;
constexpr uint32_t GEMRA_FAMILY_TXCW_ANE = 1u << 31;
constexpr uint32_t GEMRA_FAMILY_RXCW = 0x0180;
constexpr uint32_t GEMRA_FAMILY_RXCW_C = 1u << 29;
constexpr uint32_t GEMRA_FAMILY_RCTL_SBP = 1u << 2;
constexpr uint32_t GEMRA_FAMILY_TCTL = 0x0400;
constexpr uint32_t GEMRA_FAMILY_TCTL_PSP = 0x8;
constexpr uint32_t GEMRA_FAMILY_RAH_AV = 1u << 31;

// The statistics bogun clears besides the base set; the bohak family adds its own.
constexpr uint32_t GEMRA_COUNTERS_OLDEST[] = {0x405C, 0x4060, 0x4064, 0x4068, 0x406C, 0x4070,
                                              0x40D8, 0x40DC, 0x40E0, 0x40E4, 0x40E8, 0x40EC};
constexpr uint32_t GEMRA_COUNTERS_BOHAK[] = {0x4004, 0x400C, 0x4034, 0x403C, 0x40F8, 0x40FC};

// The reset's first step: every interrupt masked, receiver and transmitter stopped, under
// the caller's name.
void gemra_stop_units_oldest(gemra_hw* hw, const char* name);
// Every multicast table register zeroed, flushing after each when Flush.
void gemra_zero_mta_oldest(gemra_hw* hw, const char* name, bool flush);
// The station address of NVM words 0-2 (low byte first) into perm_addr; Flip flips the
// last byte's lowest bit. addr takes a copy.
int32_t gemra_read_station_address_oldest(gemra_hw* hw, const char* name, bool flip);
// A family's three parameter steps in slot 0 of the MAC, NVM and PHY tables.
int32_t gemra_install_family_steps(gemra_hw* hw, int32_t (*mac)(gemra_hw*), int32_t (*nvm)(gemra_hw*),
                                   int32_t (*phy)(gemra_hw*));
// Reads the PHY identifier: its failure, -2 for another PHY than Expected, else 0.
int32_t gemra_require_phy_id_oldest(gemra_hw* hw, uint32_t expected);
// Reads (and so clears) each counter of the list.
void gemra_read_counters_oldest(gemra_hw* hw, std::span<const uint32_t> counters);
// The 64-word Microwire EEPROM of bogun and the bohak family, with its read, write and
// checksum operations.
void gemra_set_microwire_params_oldest(gemra_hw* hw);
