// The time-sync primary and secondary, the throughput calculator, the payload echo test,
// the VLAN test over the enabled IDs, the BCN receive-filter test and the EEE test's
// progress callback.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

constexpr uint32_t VEMB_EEE_TIME_LIMIT = 30000;                   // milliseconds of timer ticks

// PTP message types.
constexpr uint8_t VEMB_PTP_SYNC = 0;
constexpr uint8_t VEMB_PTP_DELAY_REQ = 1;
constexpr uint8_t VEMB_PTP_FOLLOW_UP = 8;
constexpr uint8_t VEMB_PTP_DELAY_RESP = 9;

// What the EEE test's progress callback reads and writes.
struct VEMB_EEE_CALLBACK_CONTEXT {
    VEMB_ADAPTER_NODE* Node;
    uint32_t* Stop;
    KEL_STATUS* Result;
    uint64_t Elapsed;  // milliseconds
    uint8_t Done;
};

// ---- time sync ----

KEL_STATUS _VembSendTimesyncPacket(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                   VEMB_TIMESYNC_SETTINGS* Settings, uint8_t MessageType, uint16_t SequenceId,
                                   uint64_t Timestamp);
// The path delay and the clock offset of one exchange: (T4 + T2 - T1 - T3) / 2 and
// delay + T1 - T2.
void _VembComputeTimesyncOffset(uint64_t T1, uint64_t T2, uint64_t T3, uint64_t T4, int64_t* PathDelay,
                                int64_t* Offset);
KEL_STATUS _VembGenericTestTimesyncPrimaryMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                               VEMB_TIMESYNC_SETTINGS* Settings, uint32_t* Status);
// 1 for a sample count of 0; 0xC86A0002 without memory.
KEL_STATUS _VembGenericTestTimesyncSecondaryMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                 VEMB_TIMESYNC_SETTINGS* Settings, uint32_t* Status);

// ---- the other small pieces ----

KEL_STATUS _VembGenericCalculateThroughput(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGenericTestTransmitReceiveWithPayload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                      uint8_t* DestinationMac, uint32_t* Status);
KEL_STATUS _VembGenericTestVlanEnabledVids(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                           KEL_LINK_SETTINGS* Ignored, uint32_t* Status);
KEL_STATUS _VembGenericTestBcnRx(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Tag,
                                 uint32_t* Status);
// The progress callback of the EEE test; Context is a VEMB_EEE_CALLBACK_CONTEXT.
void VembEeeTestCallback(void* Context);
