// The generic engines in the shape of the node's family slots. A wrapper calls its slot with
// the slot's arguments and each engine takes its own, so the families fill these slots with
// the adapters below, each of which calls its engine with what the slot's wrapper passes.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"

// Slot 26: frames to the broadcast address; the count is the parameters' PacketsToSend.
KEL_STATUS _VembSlotGenericTestTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        const uint8_t* Packet, KEL_LINK_SETTINGS* LinkSettings,
                                        uint16_t PacketLength, uint32_t Count, uint32_t* Result);
// Slot 27: the custom blast; frames read from a file (payload pattern 3) name the file in the
// packet argument, at most PacketLength bytes of it.
KEL_STATUS _VembSlotGenericTestCustomBlastTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                   const uint8_t* Packet, uint16_t PacketLength, uint32_t Count,
                                                   uint32_t* Result);
// Slot 28.
KEL_STATUS _VembSlotGenericTestReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
// Slots 29 and 30: the engines keep their progress in a status word of their own.
KEL_STATUS _VembSlotGenericTransmitAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                           VEMB_TXRX_PARAMETERS* Parameters, uint32_t Extra);
KEL_STATUS _VembSlotGenericReceiveAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                          VEMB_TXRX_PARAMETERS* Parameters, uint32_t Extra);
// Slot 31: frames to the broadcast address.
KEL_STATUS _VembSlotGenericTestTransmitAndReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                  KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
// Slot 32: PacketsToSend frames to the responder it finds.
KEL_STATUS _VembSlotGenericTestSender(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
// Slot 33: serves the sender until its stop; the slot gives no link settings.
KEL_STATUS _VembSlotGenericTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Count,
                                         uint32_t* Result);
// Slot 37: frames to the broadcast address, one at a time.
KEL_STATUS _VembSlotGenericTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                          const uint8_t* Packet, uint16_t PacketLength,
                                                          uint32_t Count, uint32_t* Result);
// Slot 38: the payload echo, to the broadcast address.
KEL_STATUS _VembSlotGenericTestTransmitReceiveWithPayload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                          uint32_t Count, uint32_t* Result);
// Slot 63: the wrapper's filter index is the tag the filter is set up with.
KEL_STATUS _VembSlotGenericTestBcnRx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint32_t FilterIndex, uint32_t* Result);
// Slot 75: the rates brought up to date; the value is the sum of both directions in Mb/s.
KEL_STATUS _VembSlotGenericCalculateThroughput(VEMB_ADAPTER_NODE* Node, uint64_t* Throughput);
// Slot 96: the options record is the link settings to run with, or none.
KEL_STATUS _VembSlotGenericTestEee(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Result);
