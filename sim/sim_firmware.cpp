// Firmware tables in the simulated host's low memory, built from the description: every
// table carries its published layout and a checksum that makes its bytes sum to 0, except
// the one the broken-checksum knob names, whose checksum byte is off by one.
#include "sim/sim_firmware.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

namespace sim {

namespace {

constexpr uint32_t AcpiHeaderLength = 36;
constexpr uint32_t AcpiChecksumOffset = 9;
// 36 bytes of common header, 8 reserved bytes and one 16-byte allocation entry make 60.
// BuildAcpiTables writes a single entry, so a second bus range would need another 16 bytes here.
constexpr uint32_t McfgLength = AcpiHeaderLength + 8 + 16;
constexpr uint32_t AsfLength = AcpiHeaderLength + 16;
constexpr uint32_t RsdpV1Length = 20;
constexpr uint32_t RsdpV2Length = 36;
constexpr uint32_t SmbiosEntryLength = 0x1F;
constexpr uint32_t PirHeaderLength = 32;
constexpr uint32_t PirSlotLength = 16;
constexpr uint32_t IbftLength = 470;
// Where BuildIbft puts the bus/device/function word of the first and second NIC. The rest of their
// structures stays zero from the cleared buffer.
constexpr uint32_t IbftNic0Offset = 248;
constexpr uint32_t IbftNic1Offset = 408;
constexpr const char* OemId = "KORVA ";       // six bytes, as ACPI has it
constexpr const char* OemTableId = "SIMHOST ";  // eight bytes

// Little-endian writes into low memory; every table lies wholly below 1 MB.
class Memory {
public:
    explicit Memory(std::vector<uint8_t>& Bytes) : Bytes(Bytes) {}

    // Stores the low Width bytes of Value, lowest first, and drops higher bits silently: Put(at,
    // 0x0100, 2) stores 00 01. A write past the buffer throws from at().
    void Put(uint64_t At, uint64_t Value, size_t Width)
    {
        for (size_t i = 0; i < Width; i++) {
            Bytes.at(At + i) = static_cast<uint8_t>(Value >> (8 * i));
        }
    }
    void Text(uint64_t At, std::string_view Value)
    {
        // No terminator is written. Callers that need one leave a byte after the text and rely on
        // the buffer starting as zeros.
        static_cast<void>(Bytes.at(At + Value.size() - 1));  // inside, or it throws
        std::memcpy(Bytes.data() + At, Value.data(), Value.size());
    }

    // Sets the checksum byte so that Length bytes from Start sum to 0 (or, broken, to 1).
    void Checksum(uint64_t Start, uint32_t Length, uint32_t ChecksumOffset, bool Broken)
    {
        // Cleared first so that an earlier value does not enter the sum. If the other bytes sum to
        // 0xF0 the result is 0x10, or 0x11 when broken.
        Bytes.at(Start + ChecksumOffset) = 0;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < Length; i++) {
            sum = static_cast<uint8_t>(sum + Bytes.at(Start + i));
        }
        Bytes.at(Start + ChecksumOffset) = static_cast<uint8_t>(-sum + (Broken ? 1 : 0));
    }

private:
    std::vector<uint8_t>& Bytes;
};

// Leaves the checksum at offset 9 alone: the caller must call Checksum after the body is complete,
// because a later write would spoil the sum.
void AcpiHeader(Memory& Low, uint64_t At, const char* Signature, uint32_t Length, uint8_t Revision)
{
    Low.Text(At, std::string_view(Signature, 4));
    Low.Put(At + 4, Length, 4);
    Low.Put(At + 8, Revision, 1);
    Low.Text(At + 10, OemId);
    Low.Text(At + 16, OemTableId);
    Low.Put(At + 24, 1, 4);  // OEM revision
    Low.Text(At + 28, "VSIM");
    Low.Put(At + 32, 1, 4);  // creator revision
}

// The ACPI tables the RSDT and XSDT point at, in their order.
std::vector<uint64_t> BuildAcpiTables(Memory& Low, const SimFirmware& Firmware)
{
    std::vector<uint64_t> tables;
    if (Firmware.Mcfg) {
        AcpiHeader(Low, AcpiMcfgAddress, "MCFG", McfgLength, 1);
        // Skips the header and the 8 reserved bytes: 0xE0200 + 44 = 0xE022C.
        const uint64_t allocation = AcpiMcfgAddress + AcpiHeaderLength + 8;
        Low.Put(allocation, Firmware.McfgBase, 8);
        Low.Put(allocation + 8, Firmware.McfgSegment, 2);
        Low.Put(allocation + 10, Firmware.McfgStartBus, 1);
        Low.Put(allocation + 11, Firmware.McfgEndBus, 1);
        Low.Checksum(AcpiMcfgAddress, McfgLength, AcpiChecksumOffset, Firmware.BrokenChecksum == "mcfg");
        tables.push_back(AcpiMcfgAddress);
    }
    if (Firmware.Asf) {
        AcpiHeader(Low, AcpiAsfAddress, "ASF!", AsfLength, 0x20);
        const uint64_t info = AcpiAsfAddress + AcpiHeaderLength;
        Low.Put(info, 0x80, 1);  // ASF_INFO, the last record
        Low.Put(info + 2, 16, 2);
        Low.Put(info + 4, 0xFF, 1);  // minimum watchdog reset value
        Low.Checksum(AcpiAsfAddress, AsfLength, AcpiChecksumOffset, Firmware.BrokenChecksum == "asf");
        tables.push_back(AcpiAsfAddress);
    }
    return tables;
}

// The RSDT lists table addresses in 4 bytes and the XSDT lists the same ones in 8. With two tables
// the lengths are 36 + 8 = 44 and 36 + 16 = 52; with none, both are a bare header.
void BuildRootTables(Memory& Low, const SimFirmware& Firmware, const std::vector<uint64_t>& Tables)
{
    const uint32_t rsdtLength = AcpiHeaderLength + static_cast<uint32_t>(Tables.size()) * 4;
    AcpiHeader(Low, AcpiRsdtAddress, "RSDT", rsdtLength, 1);
    for (size_t i = 0; i < Tables.size(); i++) {
        Low.Put(AcpiRsdtAddress + AcpiHeaderLength + i * 4, Tables[i], 4);
    }
    Low.Checksum(AcpiRsdtAddress, rsdtLength, AcpiChecksumOffset, Firmware.BrokenChecksum == "rsdt");

    const bool extended = Firmware.RsdpRevision >= 2;
    if (extended) {
        const uint32_t xsdtLength = AcpiHeaderLength + static_cast<uint32_t>(Tables.size()) * 8;
        AcpiHeader(Low, AcpiXsdtAddress, "XSDT", xsdtLength, 1);
        for (size_t i = 0; i < Tables.size(); i++) {
            Low.Put(AcpiXsdtAddress + AcpiHeaderLength + i * 8, Tables[i], 8);
        }
        Low.Checksum(AcpiXsdtAddress, xsdtLength, AcpiChecksumOffset, Firmware.BrokenChecksum == "xsdt");
    }

    Low.Text(AcpiRsdpAddress, "RSD PTR ");
    Low.Text(AcpiRsdpAddress + 9, OemId);
    Low.Put(AcpiRsdpAddress + 15, Firmware.RsdpRevision, 1);
    Low.Put(AcpiRsdpAddress + 16, AcpiRsdtAddress, 4);
    const bool broken = Firmware.BrokenChecksum == "rsdp";
    if (extended) {
        Low.Put(AcpiRsdpAddress + 20, RsdpV2Length, 4);
        Low.Put(AcpiRsdpAddress + 24, AcpiXsdtAddress, 8);
    }
    // The 1.0 checksum covers the first 20 bytes; the extended one all 36, after it.
    Low.Checksum(AcpiRsdpAddress, RsdpV1Length, 8, broken);
    // This sum must come second, since its 36 bytes include the checksum byte at offset 8 that the
    // call above has just written.
    if (extended) {
        Low.Checksum(AcpiRsdpAddress, RsdpV2Length, 32, broken);
    }
}

// SMBIOS 2.8: BIOS information (type 0), system information (type 1), end of table.
void BuildSmbios(Memory& Low, const SimFirmware& Firmware)
{
    // Formatted is the fixed part, whose second byte must equal its own length (0x12 for the 18
    // bytes of type 0). Strings follow it, and the formatted bytes refer to them by number,
    // counting from 1.
    struct Structure {
        std::vector<uint8_t> Formatted;
        std::vector<std::string_view> Strings;
    };
    const Structure structures[] = {
        {{0, 0x12, 0x00, 0x00, 1, 2, 0x00, 0xE8, 3, 0x0F, 0x08, 0, 0, 0, 0, 0, 0, 0}, {"Korva", "1.0", "01/01/2024"}},
        {{1, 0x08, 0x01, 0x00, 1, 2, 3, 4}, {"Korva", "Simulated ESXi host", "1.0", "SIM0001"}},
        {{127, 0x04, 0x02, 0x00}, {}},
    };
    uint64_t at = SmbiosStructuresAddress;
    uint16_t largest = 0;
    for (const Structure& structure : structures) {
        const uint64_t start = at;
        for (uint8_t byte : structure.Formatted) {
            Low.Put(at++, byte, 1);
        }
        // The extra byte per string is its terminator, already zero in the buffer. Type 1 takes 8
        // + 6 + 20 + 4 + 8 bytes and one closing zero, 47 in total, which becomes the largest
        // structure size in the entry point.
        for (std::string_view text : structure.Strings) {
            Low.Text(at, text);
            at += text.size() + 1;
        }
        at += structure.Strings.empty() ? 2 : 1;  // the double terminator
        largest = std::max(largest, static_cast<uint16_t>(at - start));
    }
    const uint64_t entry = SmbiosEntryAddress;
    Low.Text(entry, "_SM_");
    Low.Put(entry + 5, SmbiosEntryLength, 1);
    Low.Put(entry + 6, 2, 1);
    Low.Put(entry + 7, 8, 1);
    Low.Put(entry + 8, largest, 2);
    Low.Text(entry + 16, "_DMI_");
    Low.Put(entry + 22, at - SmbiosStructuresAddress, 2);
    Low.Put(entry + 24, SmbiosStructuresAddress, 4);
    Low.Put(entry + 28, std::size(structures), 2);
    Low.Put(entry + 30, 0x28, 1);
    // Covers bytes 16 to 30 of the entry point and lands at byte 21. The full checksum covers that
    // byte too, so it has to be computed afterwards.
    Low.Checksum(entry + 16, 15, 5, false);  // the intermediate checksum
    Low.Checksum(entry, SmbiosEntryLength, 4, Firmware.BrokenChecksum == "smbios");
}

// One slot for the interrupt router and one per adapter device.
void BuildPir(Memory& Low, const SimHost& Host)
{
    // The set merges functions of one device into a single slot and orders slots by bus, then
    // device. An adapter at 0:1 would share the router's slot.
    std::set<std::pair<uint8_t, uint8_t>> slots = {{0, 1}};
    for (const SimFunction& function : Host.Functions) {
        slots.insert({function.Bus, function.Device});
    }
    const uint32_t size = PirHeaderLength + static_cast<uint32_t>(slots.size()) * PirSlotLength;
    Low.Text(PirAddress, "$PIR");
    Low.Put(PirAddress + 4, 0x0100, 2);
    Low.Put(PirAddress + 6, size, 2);
    Low.Put(PirAddress + 9, 1 << 3, 1);  // router at 0:1.0
    Low.Put(PirAddress + 12, 0x70008086, 4);
    uint64_t at = PirAddress + PirHeaderLength;
    uint8_t slotNumber = 1;
    for (const auto& [bus, device] : slots) {
        Low.Put(at, bus, 1);
        Low.Put(at + 1, static_cast<uint8_t>(device << 3), 1);
        // Three bytes per pin: a link value, then a 16-bit interrupt mask. The pins start at
        // offsets 2, 5, 8 and 11, which leaves bytes 12 and 13 zero before the slot number.
        for (uint32_t pin = 0; pin < 4; pin++) {
            Low.Put(at + 2 + pin * 3, 0x60 + pin, 1);
            Low.Put(at + 3 + pin * 3, 0xDEB8, 2);
        }
        Low.Put(at + 14, slotNumber++, 1);
        at += PirSlotLength;
    }
    Low.Checksum(PirAddress, size, 31, Host.Firmware.BrokenChecksum == "pir");
}

// Packs a location as the iBFT wants it and drops the segment: 03:02.1 gives 0x0300 | 0x10 | 1 =
// 0x0311. Text that does not parse leaves the zeros and gives 0; ValidateFirmware refuses such
// text.
uint16_t BusDeviceFunction(const std::string& Location)
{
    uint16_t segment = 0;
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    ParsePciAddress(Location, &segment, &bus, &device, &function);
    return static_cast<uint16_t>(bus << 8 | device << 3 | function);
}

void BuildIbft(Memory& Low, const SimFirmware& Firmware)
{
    Low.Text(IbftAddress, "iBFT");
    Low.Put(IbftAddress + 4, IbftLength, 4);
    Low.Put(IbftAddress + 8, 1, 1);
    Low.Text(IbftAddress + 10, OemId);
    Low.Text(IbftAddress + 16, OemTableId);
    Low.Put(IbftAddress + IbftNic0Offset, BusDeviceFunction(Firmware.IbftNic0), 2);
    if (!Firmware.IbftNic1.empty()) {
        Low.Put(IbftAddress + IbftNic1Offset, BusDeviceFunction(Firmware.IbftNic1), 2);
    }
    Low.Checksum(IbftAddress, IbftLength, 9, Firmware.BrokenChecksum == "ibft");
}

}  // namespace

std::vector<uint8_t> BuildLowMemory(const SimHost& Host)
{
    // The buffer must start as zeros: reserved fields, string terminators and absent tables depend
    // on it.
    std::vector<uint8_t> bytes(LowMemorySize, 0);
    Memory low(bytes);
    const SimFirmware& firmware = Host.Firmware;
    // The ACPI tables are built first, as an argument, because the root tables need the list of
    // their addresses. The root tables are built even when that list is empty.
    BuildRootTables(low, firmware, BuildAcpiTables(low, firmware));
    if (firmware.Smbios) {
        BuildSmbios(low, firmware);
    }
    if (firmware.Pir) {
        BuildPir(low, Host);
    }
    if (!firmware.IbftNic0.empty()) {
        BuildIbft(low, firmware);
    }
    return bytes;
}

}  // namespace sim
