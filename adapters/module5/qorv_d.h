// Module 5's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 5 claims it, the node hooks that node initialisation runs, and the family's
// own tests, one block per group.
#pragma once

#include <cstdint>

#include "kel/src/keltypes.h"
#include "vemb/src/vembapi.h"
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

constexpr KEL_STATUS VEMB_QORV_OPERATOR_TERMINATION = 0x486B6004;   // "Operator termination"
constexpr KEL_STATUS VEMB_QORV_INTERRUPT_TEST_FAILED = 0xC86B8002;  // "Interrupt test failed"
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
