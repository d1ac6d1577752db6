// The generic diagnostic engines: received-frame acceptance and verification with the
// bad-frame capture, the transmit path with queue rotation and per-frame options, and the
// lock-step transmit/receive engines. Test start-up lives beside them in vembengine.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembengine.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

constexpr uint32_t VEMB_RECEIVE_TIMEOUT = 200;  // milliseconds an engine waits for a frame
constexpr uint32_t VEMB_RECEIVE_ATTEMPTS = 500;
constexpr uint32_t VEMB_CONFIRM_TIMEOUT = 500;   // milliseconds
constexpr uint32_t VEMB_DEFAULT_PACING = 2;      // microseconds after a frame
constexpr uint32_t VEMB_VERIFY_START = 44;       // the bytes before are the test frame's own fields
constexpr uint32_t VEMB_ALL_QUEUES_ROTATE = 0xFFFFFFFF;

// Transmit flags word: bit 0 the last piece of a frame, bit 1 more copies follow, bit 2
// insert the VLAN tag held in bits 16-31.
constexpr uint32_t VEMB_TX_FLAG_LAST = 0x1;
constexpr uint32_t VEMB_TX_FLAG_MORE = 0x2;
constexpr uint32_t VEMB_TX_FLAG_VLAN = 0x4;
// Receive-status word: bit 1 a CRC error in the descriptor write-back, the stripped tag
// in bits 16-31.
constexpr uint32_t VEMB_RX_STATUS_CRC_ERROR = 0x02;

// ---- received frames ----

// The queue's context while a test spreads over queues, else null.
VEMB_QUEUE_CONTEXT* _VembQueueContext(VEMB_ADAPTER_NODE* Node, uint32_t Queue);

// Frames waiting on the queue, polled every 5 us up to Timeout ms (0: none asked).
uint32_t _VembPollForRxResources(VEMB_ADAPTER_NODE* Node, uint32_t Queue, uint32_t Timeout);
bool _VembIsPacketForThisAdapter(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame, const VEMB_TXRX_PARAMETERS* Parameters,
                                 uint32_t Queue);
bool _VembIsPacketForThisAdapterOnQueue0(VEMB_ADAPTER_NODE* Node, const uint8_t* Frame,
                                         const VEMB_TXRX_PARAMETERS* Parameters);
// One frame for this adapter from the queue into Buffer (*Length bytes, the frame's length
// on return): 0, 0xC86B7014 when none came, 0x486B701A when only frames for others came.
KEL_STATUS _VembPollForAndReceivePacket(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                                        uint32_t Queue, uint8_t* Buffer, uint32_t* Length, uint32_t* Status,
                                        uint32_t* ReceiveStatus);
// Compares the payload part (from byte 44, every (100 / Percentage)-th byte); a difference
// is counted and the pair captured in the node's work area.
bool _VembVerifyReceivedPacket(VEMB_ADAPTER_NODE* Node, const uint8_t* Received, uint32_t ReceivedLength,
                               const uint8_t* Sent, uint32_t SentLength, uint32_t Percentage);
bool _VembVerifyWholePacket(VEMB_ADAPTER_NODE* Node, const uint8_t* Received, uint32_t ReceivedLength,
                            const uint8_t* Sent, uint32_t SentLength, uint32_t Percentage);
bool _VembCompareBuffers(VEMB_ADAPTER_NODE* Node, const uint8_t* First, uint32_t FirstLength, const uint8_t* Second,
                         uint32_t SecondLength, uint32_t Start);
bool _VembVerifyReceivedPacketFully(VEMB_ADAPTER_NODE* Node, const uint8_t* Received, uint32_t ReceivedLength,
                                    const uint8_t* Sent, uint32_t SentLength);
bool _VembCheckPacketDataCrc(VEMB_ADAPTER_NODE* Node, uint64_t PacketFormat, const uint8_t* Frame, uint32_t Length);
bool _VembIsTestFrame(const uint8_t* Frame);
bool _VembCheckAndCountReceivedPacket(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                                      const uint8_t* Frame, uint32_t Length, const uint8_t* Sent, uint32_t SentLength);
KEL_STATUS _VembCheckVlanTag(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint32_t TransmitFlags,
                             uint32_t ReceiveStatus, uint32_t VlanId, KEL_STATUS Status);

// ---- the transmit path ----

// The queue rotation every node and test shares; a test continues where the last stopped.
struct VEMB_QUEUE_ROTATION {
    uint32_t Transmit;
    uint32_t Receive;
};
VEMB_QUEUE_ROTATION& _VembQueueRotation();

KEL_STATUS _VembSendOnePacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Queue,
                              const uint8_t* Frame, uint32_t Length, const uint32_t* Flags);
KEL_STATUS _VembCountTransmittedPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters);
// The same for a frame sent on Queue: while per-queue contexts exist it counts for the
// queue's context (the first one's when the queue has none).
KEL_STATUS _VembCountTransmittedPacketOnQueue(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                              uint32_t Queue);
void _VembSelectNextQueues(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, bool Transmit);
KEL_STATUS _VembSetNextVlanTag(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Flags,
                               uint32_t* VlanId);
KEL_STATUS _VembSetIpSec(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t FrameIndex);
// Receive queues with their own MAC addresses (the base address plus the queue in its
// third byte), or, with Enable clear, back to one queue.
KEL_STATUS _VembSetupRxQueuesForTest(VEMB_ADAPTER_NODE* Node, const uint8_t* BaseMac, uint32_t Count, uint8_t Enable);
uint32_t _VembGetThreadCount(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters);

// ---- lock-step engines ----

// Sends one frame, waits for it to come back, checks it, and only then sends the next,
// until the counts or the status word end the test; the status of the last frame.
KEL_STATUS _VembGenericTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                      const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                      const uint8_t* Payload, uint32_t* Status);
// The same frame sent in copies until BytesPerTransmit bytes went out, received likewise.
KEL_STATUS _VembGenericTestTransmitAndReceiveLockStepEx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                        const uint8_t* DestinationMac, uint16_t PayloadLength,
                                                        const uint8_t* Payload, uint32_t* Status);
// Frames compared with what the adapter's checksum and segmentation offloads make of them.
KEL_STATUS _VembGenericTestTransmitAndReceiveLockStepWithTxOffload(VEMB_ADAPTER_NODE* Node,
                                                                   VEMB_TXRX_PARAMETERS* Parameters,
                                                                   const uint8_t* DestinationMac,
                                                                   uint16_t PayloadLength, const uint8_t* Payload,
                                                                   uint32_t* Status);
// Stray (manageability) frames between the test's own ones are ignored.
KEL_STATUS _VembGenericTestTransmitAndReceiveLockStepWithMngTolerance(VEMB_ADAPTER_NODE* Node,
                                                                      VEMB_TXRX_PARAMETERS* Parameters,
                                                                      const uint8_t* DestinationMac,
                                                                      uint16_t PayloadLength, const uint8_t* Payload,
                                                                      uint32_t* Status);
// The main engine with the default parameters: 1008-byte frames, verified whole.
KEL_STATUS _VembRunDefaultLockStepTest(VEMB_ADAPTER_NODE* Node, uint64_t Count, uint16_t PayloadLength,
                                       const uint8_t* Payload, uint64_t PacketFormat, const uint8_t* DestinationMac,
                                       uint32_t* Status);
