// The simulated module-7 device's LAN engine: transmit queues added by the firmware walk
// their rings in DMA memory when their tail is written, frames go onto the shared wire,
// which brings them back through the MAC loopback, or from a cable's far end, to the PF's
// receive queue 0, which writes them into its ring and descriptors; the port's and the
// VSI's counters count what moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "sim/core/device_store.h"
#include "sim/core/register_file.h"

namespace sim {

struct SimUvoRule;
struct SimSession;

// Registers of the engine, per queue q of the function.
constexpr uint32_t UVO_REG_LAN_TX_HEAD = 0x0E0000;   // + 4q
constexpr uint32_t UVO_REG_LAN_TX_TAIL = 0x2C0000;   // + 4q
constexpr uint32_t UVO_REG_LAN_RX_CONTROL = 0x120000;  // + 4q: bit 0 request, bit 2 enabled
constexpr uint32_t UVO_REG_LAN_RX_CONTEXT = 0x280000;  // + 4q, 8 words 0x2000 apart
constexpr uint32_t UVO_REG_LAN_RX_TAIL = 0x290000;   // + 4q
constexpr uint32_t UVO_LAN_RX_CONTEXT_STEP = 0x2000;
constexpr uint32_t UVO_LAN_RX_CONTEXT_WORDS = 8;
constexpr uint32_t UVO_LAN_QUEUES = 2048;
constexpr uint32_t UVO_LAN_RX_ENABLE = 1u << 0;
constexpr uint32_t UVO_LAN_RX_ENABLED = 1u << 2;
constexpr uint32_t UVO_LAN_RX_ENABLE_POLLS = 2;  // reads of the control register before it shows a change
// Completion queues, per ID c (0-511): base low and high, length, current generation, and
// the cache of the latest completions, entry n at + 0x800 n.
constexpr uint32_t UVO_REG_LAN_CQ_BASE_LOW = 0x0F0800;
constexpr uint32_t UVO_REG_LAN_CQ_BASE_HIGH = 0x0F1000;
constexpr uint32_t UVO_REG_LAN_CQ_LENGTH = 0x0F1800;
constexpr uint32_t UVO_REG_LAN_CQ_GENERATION = 0x0F2000;
constexpr uint32_t UVO_REG_LAN_CQ_CACHE = 0x0F3800;
constexpr uint32_t UVO_LAN_CQ_IDS = 512;
constexpr uint32_t UVO_LAN_CQ_CACHE_ENTRIES = 16;
constexpr uint32_t UVO_LAN_CQ_ENTRY_SIZE = 64;

// What the device keeps beyond the host's registers (above every BAR, like the command
// machine, so that the journal carries it): per transmit queue its ring base and count as
// the add-queue command gave them, per receive queue the next descriptor the device fills,
// and the port's MAC loopback.
constexpr uint32_t UVO_LAN_PRIVATE_TX = 0xFFF00000;  // + 16q: base low, base high, count, VSI and completion queue
constexpr uint32_t UVO_LAN_PRIVATE_RX_HEAD = 0xFFF80000;  // + 4q
constexpr uint32_t UVO_LAN_PRIVATE_RX_POLLS = 0xFFF88000;  // + 4q: control reads left before bit 2 follows bit 0
constexpr uint32_t UVO_LAN_PRIVATE_CQ = 0xFFF90000;  // + 4c: next entry, bit 31 an odd number of wraps
// The engine's copy of the PF's switch lookups, made whenever they change: a count, then
// four words a rule (destination MAC low, MAC high and VLAN ID, recipe and direction, action).
constexpr uint32_t UVO_LAN_PRIVATE_RULES = 0xFFFA0000;
constexpr uint32_t UVO_LAN_RULES_MAX = 256;
// Bit 23: VLAN filtering of the port. On, the port takes tagged frames of the VLANs its VLAN
// rules name, or of every VLAN 1-4095 while it has no VLAN rule (an empty table narrows
// nothing); off, it takes every tagged frame.
constexpr uint32_t UVO_REG_LAN_VLAN_FILTER = 0x286000;
constexpr uint32_t UVO_LAN_VLAN_FILTER_ON = 1u << 23;
// The VSIs that refuse tagged frames (bit VSI % 32 of + 4 (VSI / 32)): the security section
// (bit 1 of the valid sections) names it in byte 6, whose bit 4 set means "untagged only" --
// what switching VLAN filtering off writes; a VSI comes up taking tagged frames.
constexpr uint32_t UVO_LAN_PRIVATE_VLAN_REFUSE = 0xFFFB0100;
constexpr uint16_t UVO_VSI_SECTION_SECURITY = 1u << 1;
constexpr size_t UVO_VSI_SECURITY_FLAGS = 6;
constexpr uint8_t UVO_VSI_UNTAGGED_ONLY = 0x10;
constexpr uint32_t UVO_LAN_PRIVATE_LOOPBACK = 0xFFFFFE40;  // apart from the reset machine's word at 0xFFFFFE00
// The VSIs that take the first VLAN tag off the frames they receive, into the descriptor
// (bit VSI % 32 of + 4 (VSI / 32)), as their VLAN mode says: the VLAN section (bit 2 of the
// properties' valid sections) names it in byte 12, whose bits 3-4 clear mean "strip".
constexpr uint32_t UVO_LAN_PRIVATE_VLAN_STRIP = 0xFFFB0000;
constexpr uint16_t UVO_VSI_SECTION_VLAN = 1u << 2;
constexpr size_t UVO_VSI_VLAN_MODE = 12;
constexpr uint8_t UVO_VSI_VLAN_LEAVE_TAG = 0x18;

// Where an add-queue entry carries the queue's packed context, and its size.
constexpr size_t UVO_LAN_QUEUE_CONTEXT = 8;
constexpr size_t UVO_LAN_CONTEXT_SIZE = 22;

// The engine's registers at power-up beyond zero: the port counters near their wrap when
// the function's knob asks for it.
void SimUvoLanResetRegisters(const SimFunction& Function, std::map<uint32_t, uint32_t>& Registers);
// The 22-byte transmit queue context of the add-queue command, stored for queue Queue.
void SimUvoLanQueueAdded(SimRegisterFile& Registers, std::span<const uint8_t> Context);
// A write the engine acts on (transmit tail, receive control, completion-queue length):
// true when it took it.
bool SimUvoLanRegisterWrite(SimDeviceVisit& V, uint32_t Offset, uint32_t Value);
// A read of a receive queue's control register, which follows its request after some polls.
uint32_t SimUvoLanRegisterRead(SimDeviceVisit& V, uint32_t Offset);
// The PF's switch rules changed: the engine takes its copy of the lookups.
void SimUvoLanRulesChanged(SimRegisterFile& Registers, const std::vector<SimUvoRule>& Rules);
// A VSI was added or updated with these properties: the engine takes its VLAN mode (a VSI
// added without one leaves tags in the frames).
void SimUvoLanVsiChanged(SimRegisterFile& Registers, uint16_t Vsi, std::span<const uint8_t> Properties, bool Added);
// What vornsim show prints of the engine on a function (empty when no queue was ever set
// up and nothing moved): loopback, link, queue 0 of each direction, the port's counters.
std::string SimUvoLanText(const SimRegisterFile& Registers, const SimFunction& Function);

// Whether an offset is one of the engine's acting registers (a cheap range test).
constexpr bool SimUvoIsLanRegister(uint32_t Offset)
{
    return (Offset - UVO_REG_LAN_TX_TAIL < 4 * UVO_LAN_QUEUES) || (Offset - UVO_REG_LAN_RX_CONTROL < 4 * UVO_LAN_QUEUES) ||
           (Offset - UVO_REG_LAN_CQ_LENGTH < 4 * UVO_LAN_CQ_IDS);
}
constexpr bool SimUvoIsLanReadRegister(uint32_t Offset) { return Offset - UVO_REG_LAN_RX_CONTROL < 4 * UVO_LAN_QUEUES; }

}  // namespace sim
