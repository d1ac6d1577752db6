// The module-5 device's switch as its firmware knows it: the opcodes of the MAC address,
// VSI, MAC-VLAN filter and promiscuous commands, the bytes of a VSI's properties block the
// switch acts on, and the filter and promiscuous flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr uint16_t QorvOpMacAddressRead = 0x0107;
constexpr uint16_t QorvOpSetPortParameters = 0x0203;
constexpr uint16_t QorvOpSetMacConfig = 0x0603;  // +16 the largest frame
constexpr uint16_t QorvOpUpdateVsiParameters = 0x0211;
constexpr uint16_t QorvOpAddMacVlan = 0x0250;
constexpr uint16_t QorvOpRemoveMacVlan = 0x0251;
constexpr uint16_t QorvOpSetPromiscuous = 0x0254;
constexpr uint16_t QorvOpAddCloudFilters = 0x025C;
constexpr uint16_t QorvOpRemoveCloudFilters = 0x025D;
// Cloud (tunnel) filter commands: the count at byte 16, the VSI at 18, a big-buffer flag
// at 20; elements of 64 bytes (128 with the flag).
constexpr size_t QorvCloudFilterCount = 16;
constexpr size_t QorvCloudFilterSeid = 18;
constexpr size_t QorvCloudFilterBigBuffer = 20;
constexpr size_t QorvCloudFilterElementSize = 64;
// An element: the outer and inner destination MAC at 0 and 6, the inner VLAN at 12, the
// flags at 30 (the match type in bits 0-5, 0x80 to take the element's queue, the tunnel
// in bits 9-12), the tenant at 32 (the VNI; for an NVGRE tunnel the GRE key as it stands,
// the subnet in its top 24 bits) and the queue at 40.
constexpr size_t QorvCloudOuterMac = 0;
constexpr size_t QorvCloudInnerMac = 6;
constexpr size_t QorvCloudInnerVlan = 12;
constexpr size_t QorvCloudFlags = 30;
constexpr size_t QorvCloudTenant = 32;
constexpr size_t QorvCloudQueue = 40;
constexpr uint16_t QorvCloudTypeMask = 0x3F;
constexpr uint16_t QorvCloudToQueue = 0x80;
constexpr uint32_t QorvCloudTunnelShift = 9;
constexpr uint16_t QorvCloudTunnelMask = 0xF;
constexpr uint32_t QorvCloudNvgreTenantShift = 8;
// The tunnels an element names: any the port knows, VXLAN alone, NVGRE alone.
enum class QorvCloudTunnel : uint16_t { Any = 0, Vxlan = 1, Nvgre = 2 };
// The match types: the fields of the tunnelled frame each compares.
struct QorvCloudMatchType {
    uint16_t Type;
    bool OuterMac;
    bool InnerMac;
    bool InnerVlan;
    bool Tenant;
};
constexpr QorvCloudMatchType QorvCloudMatchTypes[] = {
    {0x01, false, true, true, false},   // inner MAC and VLAN
    {0x03, false, true, false, true},   // inner MAC and tenant
    {0x06, false, true, false, false},  // inner MAC
    {0x09, true, false, false, true},   // outer MAC and tenant
    {0x0A, false, false, false, false}, // every frame the tunnel carries
};

// The MAC address read's reply: LAN address at 0, port address at 12, and its valid flags.
constexpr size_t QorvMacReadSize = 24;
constexpr size_t QorvMacReadPortAddress = 12;
constexpr uint16_t QorvMacReadLanValid = 0x10;
constexpr uint16_t QorvMacReadPortValid = 0x40;

// VSI properties: the sections an update takes (valid-sections word at 0), and the bytes.
constexpr size_t QorvVsiValidSections = 0;
constexpr uint16_t QorvVsiSectionSwitch = 0x1;    // the switch word at 2
constexpr uint16_t QorvVsiSectionSecurity = 0x2;  // the security flags at 6
constexpr uint16_t QorvVsiSectionVlan = 0x4;      // port VLAN ID at 8, port VLAN flags at 12
constexpr size_t QorvVsiSwitchWord = 2;
// The switch word's loopback bits: the VSI's frames are turned round by the VEB it hangs
// off (0x2000), and the VSI may take its own frames back (0x4000); with both, what the
// VSI sends comes back to it through the switch.
constexpr uint16_t QorvVsiSwitchVebLoopback = 0x2000;
constexpr uint16_t QorvVsiSwitchAllowLoopback = 0x4000;
constexpr size_t QorvVsiSecurityFlags = 6;
constexpr size_t QorvVsiPvid = 8;
constexpr size_t QorvVsiPvlanFlags = 12;
constexpr uint8_t QorvPvlanInsertPvid = 0x04;  // untagged frames sent take the port VLAN
// What the receive path does with a tag (bits 3-4): 0x18 leaves it in the frame; the other
// modes take it into the write-back.
constexpr uint8_t QorvPvlanTagMode = 0x18;
constexpr uint8_t QorvPvlanTagKept = 0x18;

// MAC-VLAN filter elements: 16 bytes, the command's SEID marked valid.
constexpr size_t QorvMacVlanElementSize = 16;
constexpr size_t QorvMacVlanVlan = 6;
constexpr size_t QorvMacVlanFlags = 8;
constexpr uint16_t QorvMacVlanIgnoreVlan = 0x4;
constexpr uint16_t QorvMacVlanIgnoreVlanMc = 0x10;
constexpr uint16_t QorvMacVlanToQueue = 0x8;  // the frames go to the element's queue (at byte 10)
// The VLAN a VSI belongs to until it filters VLANs of its own.
constexpr uint16_t QorvDefaultVlan = 1;
constexpr uint16_t QorvSeidValid = 0x8000;

// Promiscuous flags of command 0x0254.
constexpr uint16_t QorvPromiscUnicast = 0x1;
constexpr uint16_t QorvPromiscMulticast = 0x2;
constexpr uint16_t QorvPromiscBroadcast = 0x4;
constexpr uint16_t QorvPromiscDefault = 0x8;
constexpr uint16_t QorvPromiscVlan = 0x10;

// Traffic counters: 40 bits (the high 8 in the register after), bytes then unicast,
// multicast and broadcast packets; a port's at + 8 x port, a VSI's at + 8 x VSI number.
struct QorvTrafficCounters {
    uint32_t Bytes;
    uint32_t Packets[3];
};
constexpr QorvTrafficCounters QorvPortTx = {0x300000, {0x3005A0, 0x3005C0, 0x3005E0}};
constexpr QorvTrafficCounters QorvPortRx = {0x300680, {0x3009C0, 0x3009E0, 0x300A00}};
constexpr QorvTrafficCounters QorvVsiTx = {0x358000, {0x36C000, 0x36CC00, 0x36D800}};
constexpr QorvTrafficCounters QorvVsiRx = {0x328000, {0x33C000, 0x33CC00, 0x33D800}};
constexpr uint64_t QorvCounterMask = (uint64_t{1} << 40) - 1;

// The bit a broken register loses on every write (the self test's fault).
constexpr uint32_t QORV_LOST_BIT = 0x80000000;

}  // namespace sim
