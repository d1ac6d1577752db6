// The wrappers pass each slot's arguments and the engines take their own: these adapters
// call the generic engines with what the slot gives and a broadcast destination where the
// engine needs one and the slot names none.
#include "vemb/src/vembslots.h"

#include <cstring>
#include <string>

#include "kel/src/device_i.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembtiming.h"
#include "vemb/src/vembtraffic.h"

namespace {

constexpr uint8_t Broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The wrappers start the adapter without its units, and the transmit-and-receive and
// lock-step engines send and receive at once: both units go on first, as the transmit-only
// and receive-only engines switch on theirs.
void EnableUnits(VEMB_ADAPTER_NODE* Node)
{
    if (Node != nullptr) {
        KelSetTransmitUnit(Node->AdapterHandle, true);
        KelSetReceiveUnit(Node->AdapterHandle, true);
    }
}

}  // namespace

KEL_STATUS _VembSlotGenericTestTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        const uint8_t* Packet, KEL_LINK_SETTINGS* LinkSettings,
                                        uint16_t PacketLength, uint32_t, uint32_t* Result)
{
    return _VembGenericTestTransmit(Node, Parameters, LinkSettings, Broadcast, PacketLength, Packet, Result);
}

KEL_STATUS _VembSlotGenericTestCustomBlastTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                   const uint8_t* Packet, uint16_t PacketLength, uint32_t,
                                                   uint32_t* Result)
{
    // The name need not end in a NUL within its length: it is copied, bounded by it.
    std::string path;
    if (Packet != nullptr) {
        const char* text = reinterpret_cast<const char*>(Packet);
        path.assign(text, strnlen(text, PacketLength));
    }
    return _VembGenericTestCustomBlastTransmit(Node, Parameters, nullptr, Broadcast,
                                               path.empty() ? nullptr : path.c_str(), Result);
}

KEL_STATUS _VembSlotGenericTestReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    return _VembGenericTestReceive(Node, Parameters, LinkSettings, 0, nullptr, Result);
}

KEL_STATUS _VembSlotGenericTransmitAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                           VEMB_TXRX_PARAMETERS* Parameters, uint32_t)
{
    uint32_t state = 0;
    return _VembGenericTransmitAtSpeed(Node, LinkSettings, Parameters, &state);
}

KEL_STATUS _VembSlotGenericReceiveAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                          VEMB_TXRX_PARAMETERS* Parameters, uint32_t)
{
    uint32_t state = 0;
    return _VembGenericReceiveAtSpeed(Node, LinkSettings, Parameters, &state);
}

KEL_STATUS _VembSlotGenericTestTransmitAndReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                  KEL_LINK_SETTINGS*, uint32_t* Result)
{
    EnableUnits(Node);
    return _VembGenericTestTransmitAndReceive(Node, Parameters, Broadcast, 0, nullptr, Result);
}

KEL_STATUS _VembSlotGenericTestSender(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result)
{
    if (Parameters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return _VembGenericTestSender(Node, Parameters->PacketsToSend, LinkSettings, 0, nullptr, Result);
}

KEL_STATUS _VembSlotGenericTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t,
                                         uint32_t* Result)
{
    return _VembGenericTestResponder(Node, Parameters, nullptr, Result);
}

KEL_STATUS _VembSlotGenericTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                          const uint8_t* Packet, uint16_t PacketLength, uint32_t,
                                                          uint32_t* Result)
{
    EnableUnits(Node);
    return _VembGenericTestTransmitAndReceiveLockStep(Node, Parameters, Broadcast, PacketLength, Packet, Result);
}

KEL_STATUS _VembSlotGenericTestTransmitReceiveWithPayload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                          uint32_t, uint32_t* Result)
{
    // The engine writes the destination it sends to into the record it is given.
    uint8_t destination[6] = {};
    std::memcpy(destination, Broadcast, sizeof(destination));
    return _VembGenericTestTransmitReceiveWithPayload(Node, Parameters, destination, Result);
}

KEL_STATUS _VembSlotGenericTestBcnRx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS*,
                                     uint32_t FilterIndex, uint32_t* Result)
{
    return _VembGenericTestBcnRx(Node, Parameters, FilterIndex, Result);
}

KEL_STATUS _VembSlotGenericCalculateThroughput(VEMB_ADAPTER_NODE* Node, uint64_t* Throughput)
{
    const KEL_STATUS status = _VembGenericCalculateThroughput(Node);
    if (status == KEL_SUCCESS && Throughput != nullptr) {
        *Throughput = Node->TestStatistics.TotalMbps;
    }
    return status;
}

KEL_STATUS _VembSlotGenericTestEee(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Result)
{
    return VembGenericTestEee(Node, static_cast<KEL_LINK_SETTINGS*>(Options), Result);
}
