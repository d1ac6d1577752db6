// The start-up services every diagnostic test uses before it moves a frame: the parameter
// dump, preparing the adapter, waiting for a usable link, the generic link test, the
// family's default link settings, the loopback link reset, the periodic progress callback,
// the choice of the transmit-offload engine and the per-queue receive counters.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"

// Link polls wait this long between checks, and this long in all without a time-out.
constexpr uint32_t VEMB_LINK_POLL_INTERVAL = 100;      // milliseconds
constexpr uint32_t VEMB_DEFAULT_LINK_TIMEOUT = 20000;  // milliseconds

// The adapter's link state read into the node's record; and that record as it stands.
KEL_LINK_STATE _VembRefreshLinkState(VEMB_ADAPTER_NODE* Node);
KEL_LINK_STATE _VembNodeLinkState(const VEMB_ADAPTER_NODE* Node);
// Writes the parameter record at debug mask 0x18.
void _VembPrintTxRxParameters(const VEMB_TXRX_PARAMETERS* Parameters);
// Resets (or starts) the adapter and its link as the parameters ask, sets the offload
// mode and reads the link state; with Enable the transmit and receive units are enabled.
// 1 when the offload mode cannot be set, else 0; the other failures are only logged.
uint32_t _VembStartAdapterForTest(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint8_t Enable);
// A link is up, or a loopback mode needs none.
bool _VembCheckForValidLinkState(VEMB_ADAPTER_NODE* Node);
// Polls every 100 ms until the link is valid, *Status reads 1 or Timeout (0: 20 s) passed.
bool _VembPollForValidLink(VEMB_ADAPTER_NODE* Node, uint32_t* Status, uint32_t Timeout);
// The same with one more second once the link is up; Ignore waits 6 s and reports up.
bool _VembPollForValidLinkState(VEMB_ADAPTER_NODE* Node, uint32_t* Status, uint32_t Timeout, uint8_t Ignore);
// Starts the adapter and waits for link: 0, or 0xC86B8007 without link.
KEL_STATUS _VembGenericTestLink(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
// The record cleared, then filled by the family; 0xC86A0003 without the family's slot.
KEL_STATUS _VembGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings);
// The link reset into the given settings, or into the node's preferred loopback mode
// (0xC86A0003 when it has none); a link reset that finds no link is no failure here.
KEL_STATUS _VembResetLinkForLoopback(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings);
// A family's loopback test in one mode: statistics cleared, the adapter started, the family's
// loopback engine run with the caller's link settings (or the adapter's own) in Mode, then
// the link reset out of loopback and the adapter stopped; the engine's status.
KEL_STATUS _VembRunLoopbackInMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                  uint32_t* Stop, uint32_t Mode, VEMB_LOOPBACK_TEST Engine);
// The received frames are checked against what the adapter's transmit offloads make.
bool _VembUseTxOffload(VEMB_ADAPTER_NODE* Node, const VEMB_TXRX_PARAMETERS* Parameters);
// Runs the node's progress callback when its interval has passed since the last run.
void _VembDetermineAndRunTxRxCallback(VEMB_ADAPTER_NODE* Node);
// Zeroes the frame count of each receive queue; the enabled flags stay.
void _VembClearQueueStatistics(VEMB_ADAPTER_NODE* Node);
