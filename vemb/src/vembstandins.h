// The routine table between the test entry points and the diagnostic engines and family
// tests they call: responder search, lock-step, network, multi-adapter, register scripts,
// test frames, multi-queue receive, time to link and the IEEE test modes. Each is called
// through one table, as the OS layer calls the host, so that a test can stand its own
// routine in; every row starts at the library's own routine.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/ieee.h"
#include "vemb/src/vembfeatures.h"
#include "vemb/src/vembpacket.h"
#include "vemb/src/vembresponder.h"
#include "vemb/src/vembscript.h"
#include "vemb/src/vembtraffic.h"
#include "vemb/src/vembtxrx.h"

// The rows that start at the library's engines: (result, name, parameters). Callers reach
// them as VembEngineRoutines.Name.
#define VEMB_ENGINE_ROUTINES(X)                                                                                        \
    /* the frame builder: the frame's length */                                                                        \
    X(uint32_t, _VembBuildPacket,                                                                                      \
      (VEMB_ADAPTER_NODE * Node, VEMB_TXRX_PARAMETERS * Parameters, const uint8_t* DestinationMac,                     \
       uint16_t DataLength, const uint8_t* Data, VEMB_FRAME_DESCRIPTION* Frame))                                       \
    X(KEL_STATUS, _VembRunDefaultLockStepTest,                                                                         \
      (VEMB_ADAPTER_NODE * Node, uint64_t Count, uint16_t PayloadLength, const uint8_t* Payload,                       \
       uint64_t PacketFormat, const uint8_t* DestinationMac, uint32_t* Result))                                        \
    X(KEL_STATUS, _VembGenericTestTransmitAndReceiveLockStep,                                                          \
      (VEMB_ADAPTER_NODE * Node, VEMB_TXRX_PARAMETERS * Parameters, const uint8_t* DestinationMac,                     \
       uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Result))                                              \
    X(KEL_STATUS, _VembTransmitCommandFrame,                                                                           \
      (VEMB_ADAPTER_NODE * Node, const uint8_t* DestinationMac, uint32_t Command, const void* Data, uint32_t Size))    \
    X(KEL_STATUS, _VembNetworkTestReceive,                                                                             \
      (VEMB_ADAPTER_NODE * Node, KEL_LINK_SETTINGS * LinkSettings, VEMB_TXRX_PARAMETERS * Parameters,                  \
       uint32_t * Status, void* Statistics))                                                                           \
    X(KEL_STATUS, _VembNetworkTestTransmit,                                                                            \
      (VEMB_ADAPTER_NODE * Node, KEL_LINK_SETTINGS * LinkSettings, VEMB_TXRX_PARAMETERS * Parameters,                  \
       uint32_t * Status))                                                                                             \
    X(KEL_STATUS, _VembFindResponder,                                                                                  \
      (VEMB_ADAPTER_NODE * Node, uint8_t * ResponderMac, KEL_LINK_SETTINGS * LinkSettings, uint32_t * Status))         \
    X(KEL_STATUS, _VembGenericTestDualAdapterSenderResponder,                                                          \
      (VEMB_ADAPTER_NODE * Sender, VEMB_ADAPTER_NODE * Responder, VEMB_TXRX_PARAMETERS * Parameters,                   \
       KEL_LINK_SETTINGS * LinkSettings, uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status))            \
    X(KEL_STATUS, _VembGenericTestPeerSenderResponder,                                                                 \
      (VEMB_ADAPTER_NODE * First, VEMB_ADAPTER_NODE * Second, VEMB_TXRX_PARAMETERS * Parameters, uint32_t * Status))   \
    X(KEL_STATUS, _VembGenericMultiQueueReceive, (VEMB_ADAPTER_NODE * Node, uint32_t * Status))                      \
    X(KEL_STATUS, _VembWaitForBridgeGroupFrame,                                                                        \
      (KEL_ADAPTER_HANDLE Handle, uint32_t Timeout, bool* Found, uint32_t* Status))                                    \
    X(KEL_STATUS, _VembRunMultipleAdapterTxRx,                                                                         \
      (VEMB_TXRX_PARAMETERS * Parameters, KEL_LINK_SETTINGS * LinkSettings, uint16_t PayloadLength,                    \
       const uint8_t* Payload, uint32_t* Status))                                                                      \
    X(KEL_STATUS, _VembLaunchMultipleAdapterExternalLoopback,                                                          \
      (VEMB_TXRX_PARAMETERS * Parameters, uint32_t Argument, uint32_t * Status))                                       \
    X(KEL_STATUS, _VembCheckRegisterValues,                                                                            \
      (VEMB_ADAPTER_NODE * Node, VEMB_REGISTER_TEST_ENTRY * Rows, uint32_t Count, uint32_t * Status))                  \
    X(KEL_STATUS, _VembParseRegisterScript, (VEMB_ADAPTER_NODE * Node, FILE * File, uint32_t * Line))                  \
    X(KEL_STATUS, _VembExecuteRegisterScript,                                                                          \
      (VEMB_ADAPTER_NODE * Node, uint32_t * FailingOffset, uint32_t * FailingValue, uint32_t * FailingLine))           \
    X(KEL_STATUS, _VembFreeRegisterScript, (VEMB_ADAPTER_NODE * Node))                                                 \
    /* milliseconds to a stable link, -1 on failure */                                                                 \
    X(int32_t, _VembGenericTestTimeToLink,                                                                             \
      (VEMB_ADAPTER_NODE * Node, KEL_LINK_SETTINGS * LinkSettings, uint32_t Argument))                                 \
    X(KEL_STATUS, _VembSetupRxQueuesForTest,                                                                           \
      (VEMB_ADAPTER_NODE * Node, const uint8_t* BaseMac, uint32_t Count, uint8_t Enable))                             \
    /* the IEEE 802.3 test modes */                                                                                    \
    X(KEL_STATUS, IeeeRunTest,                                                                                         \
      (VEMB_ADAPTER_NODE * Node, uint32_t TestMode, uint32_t * Stop, uint64_t First, uint64_t Second, uint64_t Third))  \
    X(KEL_STATUS, IeeeRunTestUntilStopped,                                                                             \
      (VEMB_ADAPTER_NODE * Node, uint32_t TestMode, uint32_t First, uint32_t Second, uint32_t * Stop))                 \
    X(KEL_STATUS, IeeeGetTestControlBits, (KEL_ADAPTER_HANDLE * Handle, uint8_t * Bits))                               \
    X(KEL_STATUS, IeeeSetTestControlBits, (KEL_ADAPTER_HANDLE * Handle, uint32_t Flags))

struct VEMB_ENGINE_ROUTINES {
#define VEMB_ENGINE_ROUTINE_MEMBER(Result, Name, Parameters) Result(*Name) Parameters;
    VEMB_ENGINE_ROUTINES(VEMB_ENGINE_ROUTINE_MEMBER)
#undef VEMB_ENGINE_ROUTINE_MEMBER
};

// The routines every call goes through, and the table they start as.
extern VEMB_ENGINE_ROUTINES VembEngineRoutines;
extern const VEMB_ENGINE_ROUTINES VembDefaultEngineRoutines;
