// The firmware tables the simulated host lays out in low memory: their places, their
// fields from the description, and checksums that hold except where a fault spoils one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/sim_firmware.h"
#include "sim/sim_presets.h"

namespace sim_jx_firmware_test {
namespace {

// Builds the value from its lowest byte up, so the result is little-endian whatever the byte order
// of the machine running the test: bytes 01 3B read with Width 2 give 0x3B01. Width must be at
// most 8, since a larger one would shift past the 64-bit value. A range past the end of Memory
// makes at() throw, which fails the test.
uint64_t Read(const std::vector<uint8_t>& Memory, uint64_t At, size_t Width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < Width; i++) {
        value |= uint64_t{Memory.at(At + i)} << (8 * i);
    }
    return value;
}

// Adds modulo 256. A firmware table's checksum byte is chosen so that all the bytes it covers,
// itself included, add up to 0 this way.
uint8_t Sum(const std::vector<uint8_t>& Memory, uint64_t At, uint64_t Length)
{
    uint8_t sum = 0;
    for (uint64_t i = 0; i < Length; i++) {
        sum = static_cast<uint8_t>(sum + Memory.at(At + i));
    }
    return sum;
}

// Compares strlen(Signature) bytes, so the terminating null is not expected in memory. Nothing
// here checks bounds: At plus the signature's length must lie within Memory.
bool SignatureAt(const std::vector<uint8_t>& Memory, uint64_t At, const char* Signature)
{
    return std::memcmp(Memory.data() + At, Signature, std::strlen(Signature)) == 0;
}

// Adds to the demo preset what the checksum test needs to find all eight signatures. The two iBFT
// ports differ in bus and function, so swapped or wrongly packed addresses show up in the value
// test.
sim::SimHost HostWithEveryTable()
{
    sim::SimHost host = sim::FindPreset("demo")->Build();
    host.Firmware.Asf = true;
    host.Firmware.Pir = true;
    host.Firmware.IbftNic0 = "0000:3b:00.1";
    host.Firmware.IbftNic1 = "0000:5e:00.0";
    return host;
}

// Each table by name: where it lies and how many bytes its checksum covers.
struct Table {
    // Also the value given to Firmware.BrokenChecksum to spoil this table, so it must match the
    // name the simulator knows.
    const char* Name;
    uint64_t At;
    const char* Signature;
    // Takes the covered length from the table's own length field, whose place and width vary: four
    // bytes at 4 in the ACPI tables, one byte at 5 for SMBIOS, two at 6 for $PIR. The RSDP entry
    // is fixed at 20, the part its first checksum covers.
    uint64_t (*Length)(const std::vector<uint8_t>&);
};
const Table Tables[] = {
    {"rsdp", sim::AcpiRsdpAddress, "RSD PTR ", [](const std::vector<uint8_t>&) -> uint64_t { return 20; }},
    {"rsdt", sim::AcpiRsdtAddress, "RSDT", [](const std::vector<uint8_t>& m) { return Read(m, sim::AcpiRsdtAddress + 4, 4); }},
    {"xsdt", sim::AcpiXsdtAddress, "XSDT", [](const std::vector<uint8_t>& m) { return Read(m, sim::AcpiXsdtAddress + 4, 4); }},
    {"mcfg", sim::AcpiMcfgAddress, "MCFG", [](const std::vector<uint8_t>& m) { return Read(m, sim::AcpiMcfgAddress + 4, 4); }},
    {"asf", sim::AcpiAsfAddress, "ASF!", [](const std::vector<uint8_t>& m) { return Read(m, sim::AcpiAsfAddress + 4, 4); }},
    {"smbios", sim::SmbiosEntryAddress, "_SM_", [](const std::vector<uint8_t>& m) { return Read(m, sim::SmbiosEntryAddress + 5, 1); }},
    {"pir", sim::PirAddress, "$PIR", [](const std::vector<uint8_t>& m) { return Read(m, sim::PirAddress + 6, 2); }},
    {"ibft", sim::IbftAddress, "iBFT", [](const std::vector<uint8_t>& m) { return Read(m, sim::IbftAddress + 4, 4); }},
};

TEST(SimFirmware, EveryTableSumsToZeroUnlessItsChecksumIsBroken)
{
    // Each pass lays out memory afresh with one table spoiled and then sums all eight, which shows
    // both that the fault works and that it touches no other table.
    for (const Table& broken : Tables) {
        sim::SimHost host = HostWithEveryTable();
        host.Firmware.BrokenChecksum = broken.Name;
        const std::vector<uint8_t> memory = sim::BuildLowMemory(host);
        ASSERT_EQ(memory.size(), sim::LowMemorySize);
        for (const Table& table : Tables) {
            ASSERT_TRUE(SignatureAt(memory, table.At, table.Signature)) << table.Name;
            const uint8_t sum = Sum(memory, table.At, table.Length(memory));
            // Compares addresses, which works because both loops walk the same array by reference;
            // a loop over copies would never match.
            if (&table == &broken) {
                EXPECT_NE(sum, 0) << table.Name;
            } else {
                EXPECT_EQ(sum, 0) << table.Name << " with " << broken.Name << " broken";
            }
        }
        // The extended checksum covers all 36 bytes, the first 20 among them, so spoiling the
        // first checksum carries over and leaves this sum at 1. The std::string makes the
        // comparison one of text, not of pointers.
        EXPECT_EQ(Sum(memory, sim::AcpiRsdpAddress, 36), broken.Name == std::string("rsdp") ? 1 : 0)
            << "the extended RSDP checksum";
        // Expected to hold in the smbios pass too: that fault must stay out of these 15 bytes.
        EXPECT_EQ(Sum(memory, sim::SmbiosEntryAddress + 16, 15), 0) << "the intermediate SMBIOS checksum";
    }
}

TEST(SimFirmware, TablesCarryTheDescribedValues)
{
    sim::SimHost host = HostWithEveryTable();
    // Needs more than 32 bits, so a base cut to four bytes would fail the eight-byte read below.
    host.Firmware.McfgBase = 0x3F00000000ull;
    host.Firmware.McfgSegment = 1;
    host.Firmware.McfgStartBus = 0x10;
    host.Firmware.McfgEndBus = 0x7F;
    const std::vector<uint8_t> memory = sim::BuildLowMemory(host);
    EXPECT_EQ(Read(memory, sim::AcpiRsdpAddress + 15, 1), 2u);
    EXPECT_EQ(Read(memory, sim::AcpiRsdpAddress + 16, 4), sim::AcpiRsdtAddress);
    EXPECT_EQ(Read(memory, sim::AcpiRsdpAddress + 24, 8), sim::AcpiXsdtAddress);
    // A 36-byte header and two four-byte entries make 44. The XSDT has the same header but
    // eight-byte entries, hence the wider read at its offset 36.
    EXPECT_EQ(Read(memory, sim::AcpiRsdtAddress + 4, 4), 36u + 2 * 4) << "MCFG and ASF!";
    EXPECT_EQ(Read(memory, sim::AcpiRsdtAddress + 36, 4), sim::AcpiMcfgAddress);
    EXPECT_EQ(Read(memory, sim::AcpiRsdtAddress + 40, 4), sim::AcpiAsfAddress);
    EXPECT_EQ(Read(memory, sim::AcpiXsdtAddress + 36, 8), sim::AcpiMcfgAddress);
    EXPECT_EQ(Read(memory, sim::AcpiMcfgAddress + 44, 8), 0x3F00000000ull);
    EXPECT_EQ(Read(memory, sim::AcpiMcfgAddress + 52, 2), 1u);
    EXPECT_EQ(Read(memory, sim::AcpiMcfgAddress + 54, 1), 0x10u);
    EXPECT_EQ(Read(memory, sim::AcpiMcfgAddress + 55, 1), 0x7Fu);
    // Bus in the high byte, then five bits of device and three of function: 3b:00.1 packs to
    // 0x3B01 and 5e:00.0 to 0x5E00.
    EXPECT_EQ(Read(memory, sim::IbftAddress + 248, 2), 0x3B01u);
    EXPECT_EQ(Read(memory, sim::IbftAddress + 408, 2), 0x5E00u);
    EXPECT_TRUE(SignatureAt(memory, sim::IbftAddress + 10, "KORVA"));
    const uint64_t structures = Read(memory, sim::SmbiosEntryAddress + 24, 4);
    const uint64_t length = Read(memory, sim::SmbiosEntryAddress + 22, 2);
    // The closing structure is six bytes long, a four-byte header and two nulls, so its type byte
    // lies six before the end.
    EXPECT_EQ(Read(memory, structures + length - 6, 1), 127u) << "the end-of-table structure closes the table";
}

TEST(SimFirmware, OnlyTheTablesTheHostAsksForArePresent)
{
    sim::SimHost host = sim::FindPreset("empty")->Build();
    host.Firmware.RsdpRevision = 0;
    host.Firmware.Mcfg = false;
    host.Firmware.Smbios = false;
    const std::vector<uint8_t> memory = sim::BuildLowMemory(host);
    EXPECT_TRUE(SignatureAt(memory, sim::AcpiRsdpAddress, "RSD PTR "));
    EXPECT_EQ(Read(memory, sim::AcpiRsdtAddress + 4, 4), 36u) << "an RSDT without entries";
    // Four bytes are read where each signature would start; zero means that nothing was laid out
    // there.
    for (uint64_t at : {sim::AcpiXsdtAddress, sim::AcpiMcfgAddress, sim::AcpiAsfAddress, sim::SmbiosEntryAddress,
                        sim::PirAddress, sim::IbftAddress}) {
        EXPECT_EQ(Read(memory, at, 4), 0u) << std::hex << at;
    }
    EXPECT_EQ(Read(memory, sim::AcpiRsdpAddress + 20, 4), 0u) << "a 1.0 RSDP has no extended part";
}

}  // namespace
}  // namespace sim_jx_firmware_test
