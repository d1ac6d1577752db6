// Module 0's diagnostic family: the set-up that fills an adapter-list node's family slots
// when module 0 claims it, the node hooks, and the family's own tests.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"

KEL_STATUS _VembGemrixSetupFamilyFunctions(VEMB_ADAPTER_NODE* Node);

// ---- set-up and node hooks ----

constexpr uint32_t VEMB_GEMRIX_HW_STATS_SIZE = 688;

KEL_STATUS _VembGemrixInitializeFamily(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixGetDefaultLinkSettings(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* Settings);
KEL_STATUS _VembGemrixSetPreferredLoopbackMode(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags);
KEL_STATUS _VembGemrixGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Statistics);
KEL_STATUS _VembGemrixGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary);
KEL_STATUS _VembGemrixGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes);
KEL_STATUS _VembGemrixGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes);
KEL_STATUS _VembGemrixUpdatePacketsSent(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters);
// Speed in Mb/s: 10, 100 or 1000; the parameters are not read.
KEL_STATUS _VembGemrixForceLinkSpeed(VEMB_ADAPTER_NODE* Node, uint32_t Speed, VEMB_TXRX_PARAMETERS* Parameters);
// *Count is the list's capacity on entry and the number of supported IDs on return.
KEL_STATUS _VembGemrixGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t First,
                                        uint32_t Second);
// The adapter runs on an emulation platform (its device ID says so).
bool _VembGemrixIsEmulation(VEMB_ADAPTER_NODE* Node);

// ---- register tests ----

KEL_STATUS _VembGemrixTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* LastOffset, uint32_t* Stop);
KEL_STATUS _VembFemarTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* Unused, uint32_t* Stop);
KEL_STATUS _VembGemrixTestPhyRegisters(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembFemarTestCircuitBreakerRegisters(VEMB_ADAPTER_NODE* Node);

// ---- interrupt tests ----

KEL_STATUS _VembGemrixTestInterrupt(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixTestMsixInterrupt(VEMB_ADAPTER_NODE* Node);
bool _VembGemrixTestInterruptPropagation(VEMB_ADAPTER_NODE* Node);
// One byte per cause bit; a non-zero byte tests the bit.
void _VembGemrixGetInterruptCauses(uint32_t MacType, uint8_t* Causes);

// ---- EEPROM, flash and Shadow RAM tests ----


KEL_STATUS _VembGemrixTestEeprom(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixCheckFlashEepromConfiguration(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixTestEepromWrite(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixCheckFlashVscc(VEMB_ADAPTER_NODE* Node);
uint32_t _VembGemrixReadChipsetVscc(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembJarkoTestShadowRam(VEMB_ADAPTER_NODE* Node);

// ---- loopback tests ----


KEL_STATUS _VembGemrixLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                               KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                               uint32_t* Stop);
KEL_STATUS _VembGemrixRunLoopbackInMode(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,
                                        const uint8_t* Packet, uint32_t* Stop, uint32_t LoopbackMode);
KEL_STATUS _VembGemrixTestMacLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                      uint32_t* Stop);
KEL_STATUS _VembGemrixTestPhyLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                      uint32_t* Stop);
KEL_STATUS _VembGemrixTestTcvrLoopback(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, const uint8_t* Packet,
                                       uint32_t* Stop);
// Counts: u32 frame counts for 10, 100 and 1000 Mb/s (and 2500 on jesko); 0 skips a speed.
KEL_STATUS _VembGemrixTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Counts, char* Message, uint32_t* Stop);
KEL_STATUS _VembJeskoTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Counts, char* Message, uint32_t* Stop);
KEL_STATUS _VembGemrixRunExternalLoopbackAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t Speed, uint32_t Count,
                                                 char* Message, uint32_t* Stop);
// Kind 0 MAC, 1 PHY.
KEL_STATUS _VembGemrixTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind);
KEL_STATUS _VembGemrixTestPreconfiguredExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t Kind);
KEL_STATUS _VembGemrixPerformPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, bool Phy, bool Extended,
                                                       uint32_t* Stop);
KEL_STATUS _VembTrubPerformPreconfiguredLoopbackTest(VEMB_ADAPTER_NODE* Node, bool Phy, bool Extended,
                                                     uint32_t* Stop);
void _VembGemrixSetRxPacketBuffer(VEMB_ADAPTER_NODE* Node, bool Maximum);

// ---- PHY, power and thermal tests ----

KEL_STATUS _VembGemrixTestPhyPowerDown(VEMB_ADAPTER_NODE* Node);
// Prepare arms the test (the operator then removes the cable); clear, it verifies.
KEL_STATUS _VembGemrixTestLinkDisconnect(VEMB_ADAPTER_NODE* Node, uint8_t Prepare);
// Options: a KEL_LINK_SETTINGS record or null; Stop: the caller's stop flag.
KEL_STATUS _VembJeskoTestEee(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Stop);
KEL_STATUS _VembGemrixTestOverheatingAlarms(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixTestDmac(VEMB_ADAPTER_NODE* Node);

// ---- manageability tests ----

KEL_STATUS _VembGemrixTestFirmwareInterface(VEMB_ADAPTER_NODE* Node);
KEL_STATUS _VembGemrixTestOzv(VEMB_ADAPTER_NODE* Node);
// *Result is set only when the firmware posts one within 4 s.
KEL_STATUS _VembGemrixRunOzvSelfTest(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS _VembGemrixGetOzvFirmwareState(VEMB_ADAPTER_NODE* Node, uint32_t* State);
// The findings of the management firmware's status report; any other code is the self
// test's result (0x0119 a pass), and 0 none. Code 1 also stands for a test not
// implemented, 3 for an NVM that is not flash.
enum VEMB_OZV_STATUS : uint32_t {
    VEMB_OZV_ADAPTER_NOT_OZV = 1,
    VEMB_OZV_WRONG_NVM_TYPE = 2,
    VEMB_OZV_DISABLED = 3,
    VEMB_OZV_FW_CLOCK_ERROR = 5,
    VEMB_OZV_FW_RESET_LOOP = 6,
    VEMB_OZV_LAN_CONNECTIVITY_ERROR = 8,
    VEMB_OZV_PACKET_TYPE_FILTERS_ERROR = 9,
};
// State 0 not implemented, 1 passed, 2 failed; Code the finding or the self test's result.
KEL_STATUS _VembGemrixGetOzvStatus(VEMB_ADAPTER_NODE* Node, uint32_t* State, uint32_t* Code, uint32_t* FirmwareState);
// The second argument is the caller's stop flag, which the test does not consult.
KEL_STATUS _VembGemrixTestCircuitBreaker(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
bool _VembGemrixIsCircuitBreakerEnabled(KEL_ADAPTER_HANDLE Handle);
// Entries: the 20 registers of the layout; Stride: between a table's entries.
void _VembGemrixSetCircuitBreakerFilters(KEL_ADAPTER_HANDLE Handle, const uint32_t* Entries, uint32_t Stride,
                                         bool Allow);
void _VembGemrixClearCircuitBreakerFilters(KEL_ADAPTER_HANDLE Handle, const uint32_t* Entries, uint32_t Stride);

// ---- QAV tests (jarko and jesko) ----

// One transmit queue's QAV parameters (zero-filled on allocation).
struct VEMB_QAV_QUEUE {
    uint8_t Enabled;
    uint32_t TxBufferSize;
    uint8_t TxPrefetchThreshold;
    uint8_t MainPriority;
    uint8_t QavPriority;
    uint8_t SrMode;
    uint32_t IdleSlope;
    uint32_t CreditMax;
};

// The global QAV parameters of one run.
struct VEMB_QAV_SETTINGS {
    uint32_t TxPacketMaxSize;
    uint8_t QavModeActive;
    uint32_t FetchingPolicy;
    uint32_t LaunchPolicy;
    uint8_t FetchTimerEnabled;
    uint8_t LaunchTimerEnabled;
    VEMB_QAV_QUEUE* Queues;
    uint8_t QueueCount;
};

// Test ids 51 to 54; the value and record are not read.
KEL_STATUS _VembJarkoQavTestsEngine(VEMB_ADAPTER_NODE* Node, uint32_t TestId, uint32_t Value, void* Record);
// 0 or a status; 1 for an unknown test or a missing record.
KEL_STATUS _VembConfigureQavTest(VEMB_ADAPTER_NODE* Node, uint32_t TestId, KEL_LINK_SETTINGS* LinkSettings,
                                 VEMB_QAV_SETTINGS* Settings);
KEL_STATUS _VembSetQavConfigurationGlobalParameters(VEMB_ADAPTER_NODE* Node, VEMB_QAV_SETTINGS* Settings);
KEL_STATUS _VembSetQavConfigurationQueueParameters(VEMB_ADAPTER_NODE* Node, uint32_t Queue,
                                                   VEMB_QAV_SETTINGS* Settings);
// Mode 0 saves the registers a run changes, 1 restores them once saved; others do nothing.
void _VembGemrixSaveRestoreQavRegisters(VEMB_ADAPTER_NODE* Node, uint32_t Mode);
// The queue to feed in the low byte; all ones when none should be fed now.
uint32_t _VembJarkoQavChooseQueue(VEMB_ADAPTER_NODE* Node, uint32_t TestId, uint32_t Index, uint32_t* Underruns);
// 1 when the benchmark holds, 0 when it fails.
uint32_t _VembJarkoQavMeasureBandwidth(VEMB_ADAPTER_NODE* Node, uint32_t TestId, uint32_t Index);
KEL_STATUS _VembJarkoQavPriorityTest(VEMB_ADAPTER_NODE* Node);

// ---- offload-test hooks ----

// Descriptor: the 16 bytes the adapter wrote back; Pass 1 is the frame with the bad CRC.
KEL_STATUS _VembGemrixCheckSctpCrc(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t ExpectedCrc,
                                   const uint8_t* Frame, uint32_t Pass);
// *ChecksumGood := 1 when the adapter found the received frame's IPv4 checksum good.
KEL_STATUS _VembGemrixReceiveAndCheckIpChecksum(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                                uint32_t* Ignored, uint8_t* ChecksumGood);
KEL_STATUS _VembGemrixSetupTupleFilters(VEMB_ADAPTER_NODE* Node, KEL_TUPLE_FILTER_CONFIGURATION* Configuration);
// The message goes from the node's physical function to its first virtual function.
KEL_STATUS _VembGemrixTestIovMailbox(VEMB_ADAPTER_NODE* Node, VEMB_ADAPTER_NODE* VfNode, uint32_t* Stop);
