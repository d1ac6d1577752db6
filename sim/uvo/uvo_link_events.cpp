// The module-7 port's link between the host's questions and the firmware's link-status
// events: the data path and the event check ask the wire for the link now; an event goes
// out once per change, with the up/down bit unmasked and events requested.
#include "sim/uvo/uvo_link_events.h"

#include "sim/core/device_store.h"
#include "sim/core/le_fields.h"
#include "sim/core/link_partner.h"
#include "sim/core/register_file.h"
#include "sim/sim_host.h"
#include "sim/sim_session.h"
#include "sim/uvo/uvo_hardware.h"

namespace sim {

namespace {

constexpr uint16_t LinkStatusOpcode = 0x0607;
constexpr size_t LinkStatusLength = 32;
constexpr uint8_t LinkInfoUp = 0x01;
constexpr uint8_t LinkInfoMedia = 0x40;
constexpr uint8_t EventsChange = 0x02;  // byte 18 bit 1: the request sets events on or off by bit 0

}  // namespace

bool UvoPortOwnSideUp(const SimFunction& Function) { return Function.LinkUp && !Function.Uvo.NoModule; }

bool UvoPortLinkUp(SimSession& Session, const SimFunction& Function)
{
    const bool own = UvoPortOwnSideUp(Function);
    return own && SimWireLinkUpNow(Session, Function, own);
}

void UvoNoteLinkEventsRequest(SimRegisterFile& Registers, uint8_t Flags)
{
    if ((Flags & EventsChange) != 0) {
        Registers.Set(UvoLinkEventsOnRegister, Flags & 1u);
    }
}

void UvoSetLinkEventMask(SimRegisterFile& Registers, uint16_t Mask) { Registers.Set(UvoLinkEventMaskRegister, Mask); }

void UvoLinkEventsDue(SimDeviceVisit& V, std::vector<SimUvoEvent>& Events)
{
    if (V.Get(UvoLinkEventsOnRegister) == 0) {
        return;
    }
    const bool up = UvoPortLinkUp(V.Session, V.Function);
    const uint32_t reported = V.Get(UvoLinkReportedRegister);
    // A knob's drop may have come and gone since the last look: its latch tells.
    const bool latched = SimWireTakeLinkChange(V);
    const bool changed = latched || ((reported & UvoLinkReportedKnown) != 0 && (reported & 1u) != (up ? 1u : 0u));
    V.Set(UvoLinkReportedRegister, UvoLinkReportedKnown | (up ? 1u : 0u));
    if (!changed) {
        return;
    }
    if ((V.Get(UvoLinkEventMaskRegister) & UvoLinkEventUpDown) != 0) {
        V.Session.Count("uvo.link.events_masked");
        return;
    }
    SimUvoEvent event;
    le::Put16(event.Descriptor, 2, LinkStatusOpcode);
    event.Descriptor[16] = static_cast<uint8_t>(V.Get(UVO_REG_PF_NUMBER) & 7u);
    event.Descriptor[18] = 1;  // events stay on
    event.Data.assign(LinkStatusLength, 0);
    event.Data[2] = static_cast<uint8_t>((V.Function.Uvo.NoModule ? 0 : LinkInfoMedia) | (up ? LinkInfoUp : 0));
    Events.push_back(std::move(event));
    V.Session.Count("uvo.link.events");
}

}  // namespace sim
