// Module 5's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 5 claims it, the node hooks that node initialisation runs, and the family's
// own tests, one block per group.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembscript.h"

// Bytes of the module's statistics record (106 words), the size of the node's buffer.
constexpr uint32_t VEMB_QORV_HW_STATS_SIZE = 848;
// The MAC type whose ports prefer the switch loopback.
constexpr uint64_t VEMB_QORV_MAC_SWITCH_LOOPBACK = 0x50003;

// ---- set-up, node hooks, statistics and link polling (qorv_d) ----

// Fills the family's slots; 0, or 1 for a null node.
KEL_STATUS _VembQorvSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);
// The test IDs the port supports: *Count is the capacity on entry and the number of IDs
// on return; 0xC86A0002 when the capacity is smaller.
KEL_STATUS _VembQorvGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t First,
                                      uint32_t Second);
// Slot 6: the node's hardware-statistics buffer; 0 also without memory, 1 for a null node.
KEL_STATUS _VembQorvInitializeFamily(VEMB_ADAPTER_NODE* Node);
// Slot 11: switch loopback on MAC type 0x50003 and on partitioned or Flex10 ports, MAC
// loopback otherwise; 1 for a null node.
KEL_STATUS _VembQorvSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags);

// ---- the virtual-function and RDMA tests (0 passed) ----
// Slot 65: the mailbox test.
KEL_STATUS _VembQorvTestIov(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
// A fixed message from VF 0 to the PF and back; 0xC86B8031 on any failure.
KEL_STATUS _VembQorvTestIovMailbox(VEMB_ADAPTER_NODE* Node);
// Eight frames from VF 1's transmit queue to VF 2's receive queue over MAC loopback.
KEL_STATUS _VembQorvTestVfToVfCommunication(VEMB_ADAPTER_NODE* Node);
// Slot 97: the protocol engine up, one ARP entry added and removed, the engine down.
KEL_STATUS _VembQorvPreconfiguredPeBasicTest(VEMB_ADAPTER_NODE* Node);
// Slot 98: five sends and receives between two iWARP queue pairs of the port. Every
// failure leaves nothing behind and gives 0xC86B6009.
KEL_STATUS _VembQorvPreconfiguredIwarpLoopbackTest(VEMB_ADAPTER_NODE* Node);

// ---- loopback, receive-check, filter, FIFO, temperature and cable tests ----


// Slot 0: passes of 5000 frames to the adapter's own address, restarted after a missing
// frame up to 3 times (PacketsToSend / 5000 times for 20000 frames and more).
KEL_STATUS _VembQorvLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                             KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                             uint32_t* Stop);
// Slot 16: the engine in Mode (1 MAC, 2 PHY, 6 switch, 7 PCS); ends with the adapter stopped
// and the link reset without loopback.
KEL_STATUS _VembQorvTestLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                 uint32_t* Stop, uint32_t Mode);
// Slots 19, 17, 20, 18 and 21: the loopback test in MAC, PHY, switch, PCS and PHY mode.
KEL_STATUS _VembQorvTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                    uint32_t* Stop);
KEL_STATUS _VembQorvTestPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                    KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                    uint32_t* Stop);
KEL_STATUS _VembQorvTestSwitchLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                       uint32_t* Stop);
KEL_STATUS _VembQorvTestPcsPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                       uint32_t* Stop);
KEL_STATUS _VembQorvTestTcvrLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, uint16_t PayloadSize, const uint8_t* Payload,
                                     uint32_t* Stop);
// 50000 random frames through the PHY or MAC loopback test, or the TSO pass.
KEL_STATUS _VembQorvPerformPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, uint8_t Phy, uint8_t Tso,
                                                     uint32_t* Stop);
// Slots 46 and 47 (Phy 0 MAC, 1 PHY): the preconfigured loopback without and with TSO.
KEL_STATUS _VembQorvTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Phy);
KEL_STATUS _VembQorvTestPreconfiguredExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Phy);
// Slot 79: Options is a VEMB_EXTERNAL_LOOPBACK_PARAMETERS; Message, when given, an
// 80-byte text to which the user messages are appended.
KEL_STATUS _VembQorvExternalLoopbackTest(VEMB_ADAPTER_NODE* Node, void* Options, char* Message, uint32_t* Stop);
// One speed of the external loopback: 0x486B6004 whenever the stop flag reads 1 at its end.
KEL_STATUS _VembQorvRunExternalLoopbackAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t SpeedBit, uint32_t Count,
                                               char* Message, uint32_t* Stop);
// Frames sent in bursts of 8 on the current queue and received back in order; no slot
// holds it.
KEL_STATUS _VembQorvTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                   const uint8_t* DestinationMac, uint16_t PayloadSize,
                                                   const uint8_t* Payload, uint32_t* Stop);

// Slot 13: a received SCTP frame judged by its descriptor (16 bytes): in the transmit CRC
// test its checksum must be Expected, in the receive test pass 1 wants an error bit and
// pass 0 none; 0x486B701A otherwise or when the packet type is not one of UDP, TCP, SCTP
// or time sync.
KEL_STATUS _VembQorvCheckSctpCrc(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t ExpectedCrc,
                                 const uint8_t* Frame, uint32_t Pass);
// Slot 10: one frame received; *ChecksumGood 1 when no checksum error bit is set.
KEL_STATUS _VembQorvReceiveAndCheckIpChecksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                              uint32_t* Stop, uint8_t* ChecksumGood);
// Slot 15: with Enable 10 address filters, one per receive queue; without, *PoolCount of
// them removed and the queues back to queue 0. 0xC86B7024 for any failure.
KEL_STATUS _VembQorvSetupCovluForTest(VEMB_ADAPTER_NODE* Node, uint32_t* PoolCount, uint32_t* Pools,
                                      uint32_t* QueuesPerPool, uint32_t* Stepping, uint8_t Enable);
// Slots 104 and 105: the tunnel filter to queue 1 added, or removed (sent twice); the
// queue and parameters of the slot are not read.
KEL_STATUS _VembQorvConfigureFiltersForTunneledPackets(VEMB_ADAPTER_NODE* Node, uint32_t, VEMB_TXRX_PARAMETERS*);
KEL_STATUS _VembQorvClearFiltersForTunneledPackets(VEMB_ADAPTER_NODE* Node, uint32_t, VEMB_TXRX_PARAMETERS*);
// Slot 51: every port VLAN id in switch loopback, with a negative case on every 50th.
KEL_STATUS _VembQorvTestPortVlan(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                 KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);
// Slot 67: a magic frame must set the wake-up status bit 0x2.
KEL_STATUS _VembQorvTestWakeUpFilters(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Stop);


// Slot 24: 256 frames in one burst in PHY loopback must raise the MAC's back-pressure
// signal, which must then fall again; 0xC86B8009 otherwise.
KEL_STATUS _VembQorvTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
// Slot 95: a threshold 20 degrees below the PHY's temperature must set the alarm, which
// clears on read and stays clear with the threshold restored; every failure, a PHY
// interface that cannot be taken included, gives 0xC86B8021.
KEL_STATUS _VembQorvTestTemperatureAlarms(VEMB_ADAPTER_NODE* Node);
// Slot 42: the four pairs by the PHY's TDR: quality 9 and a zeroed record for a good cable,
// else the pairs' findings with the nearest short or open closer than 100 m; 0xC86B6010 when
// the PHY cannot be had, the TDR fails or a pair's test fails before any fault.
KEL_STATUS _VembQorvGetCableQualityAq(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);

KEL_STATUS _VembQorvGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings);
KEL_STATUS _VembQorvUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters);
KEL_STATUS _VembQorvGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value);
KEL_STATUS _VembQorvGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Value);
KEL_STATUS _VembQorvGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary);
// True once a valid link or loopback state was seen before the time-out (0: the device's
// default), false on a time-out or a stop.
bool _VembQorvPollForValidLink(VEMB_ADAPTER_NODE* Node, uint32_t* StopFlag, uint32_t Timeout);
KEL_STATUS _VembQorvNotImplemented(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                   KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
KEL_STATUS _VembQorvNotImplementedStub(VEMB_ADAPTER_NODE* Node);

constexpr KEL_STATUS VEMB_QORV_FEATURE_NOT_SUPPORTED = 0xC86A2026;  // "The adapter does not support this feature"

// ---- register, NVM and admin-queue tests (qorv_d_regs) ----

// Slot 22: the mapped-BAR, admin-queue and external-PHY passes; *LastRegisterTested is
// 0xFFFFFFFF when all pass, else 0xC86B8001 or the failing pass's status.
KEL_STATUS _VembQorvTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* LastRegisterTested, uint32_t* StopFlag);
// The three admin-queue registers through the firmware's debug commands, at the PF's copy.
KEL_STATUS _VembQorvTestRegistersAq(VEMB_ADAPTER_NODE* Node);
// The external PHY's rows on the devices that have them; 0 on every other device.
KEL_STATUS _VembQorvTestPhyRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* StopFlag);
KEL_STATUS _VembQorvSetPhyRegisterRow(uint32_t PhyDevice, uint32_t Register, uint32_t Expected, uint32_t Mask,
                                      uint32_t WriteValue, bool Write, VEMB_PHY_REGISTER_TEST_ENTRY* Row);
// Slot 34: the Shadow RAM's bank flag and checksum; 0 or 0xC86B8006.
KEL_STATUS _VembQorvTestEeprom(VEMB_ADAPTER_NODE* Node);
// Slot 99: two commits must move the valid bank away and back; 0 or 0xC86B8015.
KEL_STATUS _VembQorvTestShadowRam(VEMB_ADAPTER_NODE* Node);
// The registers an auto-load module of the NVM names against the values it holds: 0 with
// fewer than 25 mismatches, else (or on a failed read) 0xC86B8032; 1 for a bad handle.
KEL_STATUS _VembQorvVerifyNvmAutoLoadModule(KEL_ADAPTER_HANDLE Handle, uint32_t PointerWord);
// Reset type 5: the module of word 0x3B; 6: that of word 0x3C; any other type 1.
KEL_STATUS _VembQorvVerifyNvmAutoLoad(KEL_ADAPTER_HANDLE Handle, uint32_t ResetType);
KEL_STATUS _VembQorvTestResetAndCheckNvmAutoLoad(VEMB_ADAPTER_NODE* Node);
// Two phases of firmware-echoed commands (2 and 4 exchanges); 0 or 0xC86A0A02.
KEL_STATUS _VembQorvTestAdminQueueLoopback(VEMB_ADAPTER_NODE* Node);

// ---- interrupt tests (qorv_d_intr) ----

// Slot 23: vector 0 raised by software over MSI; 0 or 0xC86B8002. Ends with the adapter stopped.
KEL_STATUS _VembQorvTestAdapterInterrupt(VEMB_ADAPTER_NODE* Node);
// Slot 86: the MSI-X vector walk, whose verdict its messages carry: 0xC86A2026, or
// 0xC86B8002 without memory for the saved table.
KEL_STATUS _VembQorvTestAdapterMsiXInterrupts(VEMB_ADAPTER_NODE* Node);
