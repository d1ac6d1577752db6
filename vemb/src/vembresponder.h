// The sender/responder protocol of two adapters joined by a cable: the responder's command
// frame, the responder loop and test, the sender's verdict, the two halves of the network
// test, the responder search and the sender test, and the two-adapter and peer tests that
// drive both ends from one program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembdiag.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

// The responder's commands.
constexpr uint32_t VEMB_COMMAND_RESET = 1;
constexpr uint32_t VEMB_COMMAND_STOP = 3;
constexpr uint32_t VEMB_COMMAND_CLEAR_STATISTICS = 4;
constexpr uint32_t VEMB_COMMAND_PACKETS_TO_SEND = 5;
constexpr uint32_t VEMB_COMMAND_GET_STATISTICS = 6;

constexpr uint32_t VEMB_COMMAND_DATA_SIZE = 70;
inline constexpr char VembCommandSignature[] = "VEMB COMMAND";  // 12 bytes on the wire

// A command frame as it goes on the wire, exactly this long.
struct VEMB_COMMAND_FRAME {
    uint8_t Destination[6];
    uint8_t Source[6];
    uint8_t Length[2];     // 100, little-endian
    char Signature[12];
    uint8_t Command[4];    // little-endian
    uint8_t Data[VEMB_COMMAND_DATA_SIZE];
};
static_assert(sizeof(VEMB_COMMAND_FRAME) == 100);
static_assert(offsetof(VEMB_COMMAND_FRAME, Signature) == 14);
static_assert(offsetof(VEMB_COMMAND_FRAME, Command) == 26);
static_assert(offsetof(VEMB_COMMAND_FRAME, Data) == 30);

// ---- the protocol ----

// Sends one command on queue 0 and waits for it to go; Data (at most 70 bytes used) may
// be null.
KEL_STATUS _VembTransmitCommandFrame(VEMB_ADAPTER_NODE* Node, const uint8_t* DestinationMac, uint32_t Command,
                                     const void* Data, uint32_t Size);
// The command of a command frame, 0 for any other frame.
uint32_t _VembGetCommandFromFrame(const uint8_t* Frame);
// Echoes data frames and obeys commands until *Status reads 1; the sender's verdict then.
KEL_STATUS _VembServeResponderCommands(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status);
KEL_STATUS _VembGenericTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
// 0 while more than a quarter of the frames sent came back, else 0x886B700B.
KEL_STATUS _VembDetermineSenderResults(VEMB_ADAPTER_NODE* Node);
// The receiving half asks for PacketsToReceive frames and counts them into Statistics (a
// 48-byte responder statistics record, may be null); the transmitting half sends them.
KEL_STATUS _VembNetworkTestReceive(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                   VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status, void* Statistics);
KEL_STATUS _VembNetworkTestTransmit(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                    VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status);

// ---- the responder search and the sender ----

// Sends the frame to Destination until an echo comes or PacketsToSend went out:
// 0x486B7018 with an echo (its source in ResponderMac when given), 0x486B7001 without.
KEL_STATUS _VembProbeForResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  const uint8_t* DestinationMac, uint8_t* ResponderMac, uint32_t* Status);
// At most nine probes of 8, 16, ... 72 frames, the adapter restarted after the fourth.
KEL_STATUS _VembFindResponder(VEMB_ADAPTER_NODE* Node, uint8_t* ResponderMac, KEL_LINK_SETTINGS* LinkSettings,
                              uint32_t* Status);
KEL_STATUS _VembTransmitToResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    const uint8_t* ResponderMac, uint16_t PayloadLength, const uint8_t* Payload,
                                    uint32_t* Status);
KEL_STATUS _VembGenericTestSender(VEMB_ADAPTER_NODE* Node, uint64_t Count, KEL_LINK_SETTINGS* LinkSettings,
                                  uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Status);
KEL_STATUS _VembFindResponderAndRunLockStep(VEMB_ADAPTER_NODE* Node, uint64_t Count, KEL_LINK_SETTINGS* LinkSettings,
                                            uint16_t PayloadLength, const uint8_t* Payload, uint64_t PacketFormat,
                                            uint32_t* Status);

// ---- two adapters of one host ----

KEL_STATUS _VembGenericTestDualAdapterSenderResponder(VEMB_ADAPTER_NODE* Sender, VEMB_ADAPTER_NODE* Responder,
                                                      VEMB_TXRX_PARAMETERS* Parameters,
                                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadLength,
                                                      const uint8_t* Payload, uint32_t* Status);
// Up to three resets of both adapters and their links; true when both have link.
bool _VembResetAndLinkBothAdapters(VEMB_ADAPTER_NODE* First, VEMB_ADAPTER_NODE* Second,
                                   KEL_LINK_SETTINGS* LinkSettings, uint32_t* Status);
// The two-adapter test at every speed both adapters offer, 10 Mb/s up.
KEL_STATUS _VembGenericTestPeerSenderResponder(VEMB_ADAPTER_NODE* First, VEMB_ADAPTER_NODE* Second,
                                               VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status);
