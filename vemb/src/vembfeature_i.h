// What the feature tests share: the set-up by hand, frames built for the node itself,
// one transmit and one receive on the current queues, and the restore every test runs
// on its way out.
#pragma once

#include <cstdint>

#include "vemb/src/vembnode.h"
#include "vemb/src/vembengine_i.h"
#include "vemb/src/vembtxrx.h"

namespace vembfeature {

using vembengine::Frame;

// Reset unless DontResetAdapter, start, the descriptor types, the loopback link with the
// settings (the preferred mode without), the link wait, the MAC address and both units.
void StartByHand(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS& Parameters, KEL_LINK_SETTINGS* LinkSettings,
                 uint32_t* Status, uint32_t TxDescriptorType, uint32_t RxDescriptorType);
// Both units off, the family's default link without loopback, the offload mode, stopped.
void Restore(VEMB_ADAPTER_NODE* Node, uint32_t OffloadMode);
// The family's default link with loopback mode 0, so that no loopback outlives the test.
void LeaveLoopback(VEMB_ADAPTER_NODE* Node);
// A frame to the node itself: by packet format, or by the header stack of the format.
uint32_t BuildByFormat(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, VEMB_FRAME_DESCRIPTION* Frame);
uint32_t BuildByStack(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, VEMB_FRAME_DESCRIPTION* Frame);
// On the current transmit queue; Flags may be null (1).
KEL_STATUS Send(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* Frame, uint32_t Length,
                const uint32_t* Flags = nullptr);
// Into the cleared buffer from the current receive queue; *Length the frame's length.
KEL_STATUS Receive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, VEMB_FRAME_DESCRIPTION* Buffer,
                   uint32_t* Length, uint32_t* Status, uint32_t* ReceiveStatus = nullptr);
// The same on a given queue.
KEL_STATUS ReceiveOn(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Queue,
                     VEMB_FRAME_DESCRIPTION* Buffer, uint32_t* Length, uint32_t* Status,
                     uint32_t* ReceiveStatus = nullptr);
// PacketFormat with another packet format number, the payload pattern kept.
uint64_t WithFormat(uint64_t PacketFormat, uint32_t Format);

}  // namespace vembfeature
