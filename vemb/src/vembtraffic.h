// The traffic engines beside the lock-step ones: per-queue thread contexts and the threaded
// lock-step body, the transmit-only tests (frame by frame, same frame from the ring,
// paced at speed, custom blast), the receive-only tests, the same-frame transmit-and-receive
// engines, and the engines that serve several adapters in turn.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

constexpr uint32_t VEMB_MULTI_ADAPTER_PIECE = 2048;  // bytes per transmit or receive piece
constexpr uint32_t VEMB_MULTI_ADAPTER_MAX_FRAME = 12272;
constexpr uint32_t VEMB_BRIDGE_GROUP_TIMEOUT = 90000;  // milliseconds

// ---- per-queue threads ----

// One thread of a test spread over queues; the caller owns the array.
struct VEMB_THREAD_RECORD {
    VEMB_ADAPTER_NODE* Node;
    VEMB_TXRX_PARAMETERS* Parameters;
    const uint8_t* BaseMac;
    uint32_t Queue;
    uint32_t PayloadLength;
    const uint8_t* Payload;
    KEL_THREAD Thread;
    uint32_t* Status;
    uint32_t Result;
};

// Count thread records and count queue contexts (in the node), each context with its
// buffers and a copy of the node's builder; null, and nothing kept, when memory is short.
VEMB_THREAD_RECORD* _VembAllocateThreadContexts(VEMB_ADAPTER_NODE* Node, KEL_MUTEX* Mutex, uint32_t Count);
// Frees the node's contexts and, when given, the records.
void _VembFreeThreadContexts(VEMB_ADAPTER_NODE* Node, VEMB_THREAD_RECORD* Records, uint32_t Count);
// Runs the routine once per record (the record is its context) and sums the counters.
KEL_STATUS _VembRunThreads(KEL_THREAD_ROUTINE Routine, VEMB_THREAD_RECORD* Records, uint32_t Count);
// The node's sent and received counts become the sums of its contexts'.
void _VembSumThreadCounters(VEMB_ADAPTER_NODE* Node, uint32_t Count);
// The lock-step loop on the record's queue; its last frame's status goes into Result.
KEL_STATUS _VembGenericTransmitReceiveThread(void* Record, void*, void*, void*, void*, void*);

// ---- transmit tests ----

KEL_STATUS _VembGenericTestTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const void* Ignored,
                                    const uint8_t* DestinationMac, uint16_t PayloadLength, const uint8_t* Payload,
                                    uint32_t* Status);
KEL_STATUS _VembTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const uint8_t* DestinationMac,
                         uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status);
// One frame loaded into the transmit ring and sent again and again.
KEL_STATUS _VembGenericTransmitSamePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          const uint8_t* DestinationMac, uint16_t PayloadLength,
                                          const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembGenericTransmitAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                       VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status);
// Frames preloaded into the transmit queues (payloads from the file for payload pattern
// 3), then the family's blast, which runs until *Status reads 1. 1 when PacketSize
// cannot hold the frame's headers.
KEL_STATUS _VembGenericTestCustomBlastTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                               KEL_LINK_SETTINGS* LinkSettings, const uint8_t* DestinationMac,
                                               const char* PayloadPath, uint32_t* Status);
KEL_STATUS _VembCustomBlastTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    const uint8_t* DestinationMac, uint32_t* Status);

// ---- receive tests ----

KEL_STATUS _VembGenericTestReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, const void* Ignored,
                                   uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint16_t PayloadLength,
                        const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembGenericReceiveAtSpeed(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                      VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status);
// Round robin over the receive queues marked in use.
KEL_STATUS _VembGenericMultiQueueReceive(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
// Waits Timeout ms (0: 90 s) for a frame to 01:80:C2:00:00:00; *Found tells.
KEL_STATUS _VembWaitForBridgeGroupFrame(KEL_ADAPTER_HANDLE Handle, uint32_t Timeout, bool* Found, uint32_t* Status);
KEL_STATUS _VembRunLineLoopback(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);

// ---- same-frame transmit and receive ----

KEL_STATUS _VembGenericTestTransmitAndReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                              const uint8_t* DestinationMac, uint16_t PayloadLength,
                                              const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembRunTransmitAndReceiveSamePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembGenericTransmitAndReceiveSamePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                    const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                    const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembTransmitAndReceiveLoop(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       const uint8_t* DestinationMac, uint16_t PayloadLength, const uint8_t* Payload,
                                       uint32_t* Status);

// ---- several adapters ----

KEL_STATUS _VembRunMultipleAdapterTxRx(VEMB_TXRX_PARAMETERS* Parameters, KEL_LINK_SETTINGS* LinkSettings,
                                       uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembGenericMultipleAdapterTxRx(VEMB_TXRX_PARAMETERS* Parameters, uint16_t PayloadLength,
                                           const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembLaunchMultipleAdapterExternalLoopback(VEMB_TXRX_PARAMETERS* Parameters, uint32_t Argument,
                                                      uint32_t* Status);
KEL_STATUS _VembGenericMultiTransmitAndReceiveLockStep(VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status);
KEL_STATUS _VembSetupExternalLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Argument, VEMB_TXRX_PARAMETERS* Parameters);
