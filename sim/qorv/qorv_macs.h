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
};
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
};
constexpr uint16_t QorvMacTableEntries = 16;
constexpr uint16_t QorvPfAreaLanOffset = 24;  // from the PF-allocation area: the LAN table's relative offset
constexpr uint16_t QorvPfAreaBmcOffset = 23;

// The address the image carries for a kind (1 SAN, 2 BMC, 3 Port, 4 LAN, 5 PCIe serial) and index.
std::array<uint8_t, 6> SimQorvNvmMacAddress(uint8_t Kind, uint8_t Index);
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
// The immediate-field ID of word Word of the address of a kind's index.
constexpr uint16_t QorvMacFieldId(uint16_t Base, uint32_t Index, uint32_t Word)
{
    return static_cast<uint16_t>(((Index * 10 + 2 - Word) & 0xFF) << 8 | Base);
}
std::vector<uint16_t> SimQorvBuildPfa(const SimQorvDescription& Board);

}  // namespace sim
