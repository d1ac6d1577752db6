// The simulated module-5 firmware serving the VFs' admin rings over the PF's register
// space: a message to the PF is answered on the VF's ring and posted on the PF's receive
// ring as an event (the firmware runs no other command for a VF), and a PF's message to a
// VF goes the other way.
#include "sim/qorv/qorv_vf_fw.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sim/core/le_fields.h"
#include "sim/qorv/qorv_command_table.h"
#include "sim/qorv/qorv_device.h"
#include "sim/qorv/qorv_hardware.h"
#include "sim/sim_session.h"

namespace sim {

using le::Get16;
using le::Put16;
using le::Put32;

void SimQorvVfDoorbell(SimDeviceVisit& V, uint32_t Offset)
{
    const uint32_t vf = (Offset - QorvVfSendRing.Tail) / QorvVfStep;
    SimRunSendRing(V, QorvVfRing(QorvVfSendRing, vf), QorvAdminRingRules(), QorvAdminRingCounters(),
                   [&](SimDescriptor& Reply, std::vector<uint8_t>& Buffer) {
                       if (Get16(Reply, SimDescOpcode) != QorvOpMessageToPf) {
                           V.Session.Count("qorv.vf.refused");
                           Put16(Reply, SimDescRetval, QorvRcNotImplemented);
                           Buffer.clear();
                           return SimRingOutcome::Completed;
                       }
                       SimDescriptor event{};
                       Put16(event, SimDescOpcode, QorvOpMessageToPf);
                       std::copy_n(Reply.begin() + QorvVfCookieHigh, 8, event.begin() + QorvVfCookieHigh);
                       Put32(event, QorvVfEventVf, vf);
                       if (V.Session.TakeFault(V.Session.Host.Faults.QorvVfMessagePad, "faults.qorv_vf_message_pad")) {
                           Buffer.push_back(0);
                       }
                       SimPostEvent(V, QORV_QUEUE_PF.Receive, QorvAdminRingRules(), QorvAdminRingCounters(), event,
                                    Buffer);
                       V.Session.Count("qorv.vf.messages");
                       Put16(Reply, SimDescRetval, QorvRcOk);
                       Buffer.clear();  // the message stays as the VF wrote it
                       return SimRingOutcome::Completed;
                   });
}

void SimQorvMessageToVf(SimQorvCommand& C)
{
    const uint32_t vf = le::Get32(C.D, QorvVfEventVf);
    if (vf >= QorvVfCount) {
        C.Retval = QorvRcInvalid;
        return;
    }
    SimQorvEvent event{{}, std::move(C.Buffer), vf};
    Put16(event.Descriptor, SimDescOpcode, QorvOpMessageToVf);
    std::copy_n(C.D.begin() + QorvVfCookieHigh, 8, event.Descriptor.begin() + QorvVfCookieHigh);
    C.Device.Events.push_back(std::move(event));
    C.Device.Session.Count("qorv.vf.messages_to_vf");
    C.Buffer.clear();
}

}  // namespace sim
