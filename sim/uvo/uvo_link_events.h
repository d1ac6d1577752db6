// The simulated module-7 port's link between the host's questions: the link its data path
// sends by, and the link-status events its firmware posts on the PF admin queue's receive
// ring when the link went down or up (with events requested and not masked).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/uvo/uvo_device.h"

namespace sim {

class SimRegisterFile;
struct SimDeviceVisit;

// Firmware state of the port, kept in the function's register file (a reset forgets it).
constexpr uint32_t UvoLinkEventMaskRegister = 0xFFFFFA24;  // the last 0x0613 mask: a set bit masks its event
constexpr uint32_t UvoLinkEventsOnRegister = 0xFFFFFA28;   // 1: link-status events requested (0x0607 byte 18 = 3)
constexpr uint32_t UvoLinkReportedRegister = 0xFFFFFA2C;   // bit 31 known, bit 0 up: the link as last told
constexpr uint32_t UvoLinkReportedKnown = 1u << 31;
constexpr uint16_t UvoLinkEventUpDown = 0x0002;             // the mask bit of the link up/down event

// The port's own side: its link bit, and a module in its cage.
bool UvoPortOwnSideUp(const SimFunction& Function);
// The link the port has now, as the far end and the port's link knobs see it.
bool UvoPortLinkUp(SimSession& Session, const SimFunction& Function);

// What a get-link-status request (descriptor byte 18) and a set-event-mask request ask
// of the port's events.
void UvoNoteLinkEventsRequest(SimRegisterFile& Registers, uint8_t Flags);
void UvoSetLinkEventMask(SimRegisterFile& Registers, uint16_t Mask);

// The host looks at the admin receive ring: a link that changed since the port last told
// it (or that the knobs took down and up again meanwhile) gives a 0x0607 event.
void UvoLinkEventsDue(SimDeviceVisit& V, std::vector<SimUvoEvent>& Events);

}  // namespace sim
