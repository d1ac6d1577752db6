// The firmware tables of the simulated host: ACPI (RSDP, RSDT, XSDT, MCFG, ASF!), the
// SMBIOS entry point and structures, the IRQ routing table and the iBFT, laid out in the
// host's low physical memory as platform firmware leaves them.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

constexpr uint64_t LowMemorySize = 0x100000;  // the first megabyte

// Where the tables lie (each on a 16-byte boundary).
constexpr uint64_t AcpiRsdtAddress = 0xE0000;
constexpr uint64_t AcpiXsdtAddress = 0xE0100;
constexpr uint64_t AcpiMcfgAddress = 0xE0200;
constexpr uint64_t AcpiAsfAddress = 0xE0300;
constexpr uint64_t IbftAddress = 0xE8000;
constexpr uint64_t AcpiRsdpAddress = 0xF0000;
constexpr uint64_t SmbiosEntryAddress = 0xF0100;
constexpr uint64_t PirAddress = 0xF0200;
constexpr uint64_t SmbiosStructuresAddress = 0xF1000;

// The first megabyte of physical memory with the tables the description asks for.
std::vector<uint8_t> BuildLowMemory(const SimHost& Host);

}  // namespace sim
