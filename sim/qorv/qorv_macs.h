// The simulated module-5 Shadow RAM's MAC address records (the PCIe serial number, the
// Port MAC addresses with the PF-to-port table, and the SAN, LAN and BMC tables, at the
// places the NVM's pointer words give them) and a flat NVM's PFA.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/sim_host.h"

namespace sim {

enum : uint16_t {
    QorvSrDeviceConfigPointer = 0x07,  // +7/+8 serial, +11..14 Port MAC words, +21/+22 PF-to-port table
    QorvSrSanPointer = 0x28,           // the SAN table, after its length word
    QorvSrSectionBlockPointer = 0x3B,  // a blank device's way to the 40 Gb sections: the same block as 0x07
};
// The four 40 Gb MAC sections: their starts at block + k and + k + 1 (summed), k = 0x2F, 0x31,
// 0x33, 0x35; each section's header word before it gives its entries in bits 5-15, two words each.
constexpr uint16_t QorvSectionPointerFirst = 0x2F;
constexpr uint16_t QorvSections = 4;
constexpr uint16_t QorvSectionEntries = 2;
constexpr uint16_t QorvSectionCountShift = 5;
// The records' places (words), all inside the checksummed Shadow RAM.
enum : uint16_t {
    QorvSrDeviceConfig = 0x0800,
    QorvSrSerialMac = 0x0880,
    QorvSrPortMacFirst = 0x0890,  // words 0 and 1 of port i at + 2i
    QorvSrPortMacThird = 0x08A0,  // word 2 of port i at + 2i
    QorvSrPfPortTable = 0x08B0,   // two words per PF: its port, or 0xFFFF for none
    QorvSrSanTable = 0x0901,      // 3 words per entry, the length word before
    QorvSrLanTable = 0x0A01,      // 4 words per entry
    QorvSrBmcTable = 0x0A51,      // 3 words per entry
    QorvSrSections = 0x0B01,      // section n at + 0x10 n, its header before it
    QorvSrImmediateModule = 0x0C00,  // the immediate-field module word 0x4E names: its length, then (ID, value) pairs
};
constexpr uint16_t QorvMacTableEntries = 16;
constexpr uint16_t QorvPfAreaLanOffset = 24;  // from the PF-allocation area: the LAN table's relative offset
constexpr uint16_t QorvPfAreaBmcOffset = 23;

// The address the image carries for a kind (1 SAN, 2 BMC, 3 Port, 4 LAN, 5 PCIe serial) and index.
std::array<uint8_t, 6> SimQorvNvmMacAddress(uint8_t Kind, uint8_t Index);
// The word Word of the 40 Gb section Section as the image carries it.
constexpr uint16_t SimQorvSectionWord(uint32_t Section, uint32_t Word)
{
    return static_cast<uint16_t>(0x4000 | Section << 8 | Word);
}
// Whether the Shadow RAM is large enough for the records.
bool SimQorvHasMacRecords(const SimQorvDescription& Board);
void SimQorvPutMacRecords(const SimQorvDescription& Board, std::vector<uint16_t>& Words);

// The PFA of a flat NVM at the word its pointer (word 0x40) names: its length word, then
// type-length-value records ending with type 0xFFFF, in this order.
enum : uint16_t {
    QorvPfaTlvFeatures = 0x00,   // four two-word elements, the first two the feature list's
    QorvPfaTlvImmediate = 0x01,  // its list length, then (ID, value) pairs
    QorvPfaTlvLanMacs = 0x0F,
    QorvPfaTlvBmcMacs = 0x10,
    QorvPfaTlvSanMacs = 0x11,
    QorvPfaTlvEnd = 0xFFFF,
};
constexpr uint16_t QorvPfaIdPxeVersion = 0x4846;
constexpr uint16_t QorvPfaIdDmwCapabilities = 0x5246;
constexpr uint16_t QorvPfaIdMfpConfig = 0x2C00;
constexpr uint16_t QorvPortMacIdBase = 60;
constexpr uint16_t QorvSerialMacIdBase = 70;
// The immediate-field module holds the PCIe serial number and port 0's address twice over:
// word i under ID base + 16 i (what an image carries) and under base + i (what a blank
// device's own writer names); its length word counts itself and the pairs.
constexpr uint16_t QorvImmediateModuleWords = 1 + 2 * 10;
// The immediate-field ID of word Word of the address of a kind's index.
constexpr uint16_t QorvMacFieldId(uint16_t Base, uint32_t Index, uint32_t Word)
{
    return static_cast<uint16_t>(((Index * 10 + 2 - Word) & 0xFF) << 8 | Base);
}
std::vector<uint16_t> SimQorvBuildPfa(const SimQorvDescription& Board);

}  // namespace sim
