// Module 3's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 3 claims it, the node hooks around every test, and the family's own tests.
#pragma once

#include <cstdint>

#include "kel/src/kelrecordtypes.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"

struct tolva_hw;

// Statuses the family's tests return beside the library's own.
constexpr KEL_STATUS VEMB_STATUS_FEATURE_UNSUPPORTED = 0xC86A2026;  // "The adapter does not support this feature"

// The 1600-byte statistics block the module accumulates: 200 counters.
constexpr uint32_t VEMB_TOLVA_HW_STATS_SIZE = 1600;

KEL_STATUS _VembTolvaSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);

// ---- node hooks ----
KEL_STATUS _VembTolvaInitializeFamily(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembTolvaSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags);
KEL_STATUS _VembTolvaGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings);
KEL_STATUS _VembTolvaGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Record);
KEL_STATUS _VembTolvaGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary);
KEL_STATUS _VembTolvaGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes);
KEL_STATUS _VembTolvaGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes);
KEL_STATUS _VembTolvaUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters);
// On entry *Count is the list's capacity; on return the number of supported IDs, with
// 0xC86A0002 when they did not all fit.
KEL_STATUS _VembTolvaGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t First,
                                       uint32_t Second);

// The hardware layer's record behind a node (null without a module-3 context).
tolva_hw* _VembTolvaHardware(VEMB_ADAPTER_NODE* Node);

// ---- register, autoload, FIFO and alarm tests ----
KEL_STATUS _VembPavekTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t* Result);
KEL_STATUS _VembPavilTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t* Result);
KEL_STATUS _VembPemraTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* FailingOffset, uint32_t* Result);
KEL_STATUS _VembTolvaTestAutoload(VEMB_ADAPTER_NODE* Node, void* Record);
KEL_STATUS _VembTolvaTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
KEL_STATUS _VembTolvaTestFifoMemoryShorts(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
KEL_STATUS _VembTolvaTestFifoEcc(VEMB_ADAPTER_NODE* Node, uint32_t* Status);
KEL_STATUS _VembTolvaCheckFanFailure(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembTolvaCheckOverheat(VEMB_ADAPTER_NODE* Node);

// ---- receive-queue and arbiter tests (the last argument is the caller's stop flag) ----
KEL_STATUS _VembPavekTestMultipleRxQueues(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);
KEL_STATUS _VembTolvaTestDceArbiter(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);
KEL_STATUS _VembTolvaTestMultipleRxQueues(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);

// ---- offload, filter and mailbox tests and hooks ----
KEL_STATUS _VembTolvaTestFcoeTxCrcOffload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);
KEL_STATUS _VembTolvaTestNfsPackets(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);
KEL_STATUS _VembTolvaTestDmac(VEMB_ADAPTER_NODE* Node);
// Descriptor: the 16-byte receive descriptor; Pass 1 expects the CRC error reported.
KEL_STATUS _VembTolvaCheckSctpCrc(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t Expected,
                                  const uint8_t* Frame, uint32_t Pass);
// *Good becomes 1 when the adapter found the frame's IPv4 checksum good.
KEL_STATUS _VembTolvaReceiveAndCheckIpChecksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                               uint32_t* Unused, uint8_t* Good);
KEL_STATUS _VembTolvaSetupTupleFilters(VEMB_ADAPTER_NODE* Node, KEL_TUPLE_FILTER_CONFIGURATION* Configuration);
// 1 without flow filters or when the adapter refuses the table.
KEL_STATUS _VembTolvaSetupCorvantaFilters(VEMB_ADAPTER_NODE* Node, uint32_t Queue, VEMB_TXRX_PARAMETERS* Parameters);
KEL_STATUS _VembTolvaTestIovMailbox(VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE* VfNode, uint32_t* Stop);
KEL_STATUS _VembTolvaTestTimeSync(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);

// ---- loopback tests ----
KEL_STATUS _VembTolvaLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                              KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                              uint32_t* Stop);
// Without caller settings the current ones are used; they come back with loopback mode 0.
KEL_STATUS _VembTolvaTestLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                  KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                  uint32_t* Stop, uint32_t LoopbackMode);
KEL_STATUS _VembTolvaTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                     uint32_t* Stop);
KEL_STATUS _VembTolvaTestPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                     uint32_t* Stop);
KEL_STATUS _VembTolvaTestTcvrLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                      uint32_t* Stop);
KEL_STATUS _VembTolvaPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, uint32_t OtherThanMac, bool Segmentation,
                                               uint32_t* Stop);
KEL_STATUS _VembTolvaTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind);
KEL_STATUS _VembTolvaTestPreconfiguredExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind);
// Options: the frame counts by link speed, the first four 10 Mb/s, 100 Mb/s, 1 Gb/s and
// 10 Gb/s; Text (80 characters) collects the failed or cancelled passes.
KEL_STATUS _VembTolvaTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Options, char* Text, uint32_t* Stop);
KEL_STATUS _VembTolvaRunExternalLoopbackAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t Speed, uint32_t Count, char* Text,
                                                uint32_t* Stop);

// ---- EEPROM and Shadow RAM tests ----
KEL_STATUS _VembTolvaTestEeprom(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembTolvaTestEepromWrite(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembTolvaTestShadowRam(VEMB_ADAPTER_NODE* Node);

// ---- interrupt tests ----
KEL_STATUS _VembTolvaTestInterrupt(VEMB_ADAPTER_NODE* Node);
// The first generation's variant or the later generations' by MAC type; 0xC86A2026
// without MSI-X vectors.
KEL_STATUS _VembTolvaTestMsixInterrupt(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembTolvaTestMsixVectors(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembTolvaTestMsixAutoClear(VEMB_ADAPTER_NODE* Node);
void _VembTolvaMaskAllInterrupts(KEL_ADAPTER_HANDLE Handle);
// Causes: 32 bytes, a non-zero byte for each cause bit the MSI test triggers.
void _VembTolvaGetInterruptCauses(VEMB_ADAPTER_NODE* Node, uint8_t* Causes);
// Save: four dwords per prepared vector; SaveFlag 1 saves and repoints the table, 0 restores it.
void _VembTolvaSwapMsixTable(VEMB_ADAPTER_NODE* Node, uint32_t* Save, uint8_t SaveFlag);

// ---- the newest model's tests ----
KEL_STATUS _VembPesvoTestEeprom(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembPesvoTestFlashSecurity(VEMB_ADAPTER_NODE* Node);
// The frame count of the responder slot is not read; Stop is the caller's stop flag.
KEL_STATUS _VembPesvoTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t Count,
                                   uint32_t* Stop);
// *Milliseconds: the time to a stable link, 0xFFFFFFFF when the link did not come.
KEL_STATUS _VembPesvoTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Argument,
                                    uint32_t* Milliseconds);
