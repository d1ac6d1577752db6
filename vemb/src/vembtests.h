// The diagnostic tests' public entry points: the dispatcher that runs a test by its ID, the
// table of test names, the supported-test list, one entry point per test (each checks its
// arguments, prepares the adapter, builds the test's parameters and calls the family's
// slot with the node's test state set), the slot forwarders and the multi-adapter list.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembnode.h"
#include "vemb/src/vembtxrx.h"
#include "vemb/src/vembstatus.h"

constexpr uint32_t VEMB_TEST_ID_COUNT = 67;  // room an ID list needs: IDs up to 66
constexpr uint32_t VEMB_UNKNOWN_TEST_ID = 0xFFFFFFFF;
constexpr uint32_t VEMB_DEFAULT_CALLBACK_INTERVAL = 500;  // milliseconds
constexpr uint32_t VEMB_MULTI_ADAPTER_ENTRIES = 16;

struct VEMB_TEST_NAME {
    uint32_t Id;
    const char* Name;
};
static_assert(sizeof(VEMB_TEST_NAME) == 16);

// Roles of a multi-adapter entry (Value).
constexpr uint32_t VEMB_MULTI_ROLE_SKIPPED = 0;
constexpr uint32_t VEMB_MULTI_ROLE_BOTH = 1;
constexpr uint32_t VEMB_MULTI_ROLE_TRANSMIT = 2;
constexpr uint32_t VEMB_MULTI_ROLE_RECEIVE = 3;

struct VEMB_MULTI_ADAPTER_ENTRY {
    VEMB_ADAPTER_NODE* Node;
    uint8_t PartnerMac[6];  // the destination of this adapter's frames
    uint32_t Value;         // the role
    uint32_t Stopped;       // set when a run found the adapter without link
};

// ---- the dispatcher and the test list ----

// Callback and interval: the progress callback of IDs 5, 6, 12 and 65 runs on the node's
// timer inside the engines, every other one on the OS timer; interval 0 is 500 ms.
KEL_STATUS VembPerformDiagnosticTest(VEMB_ADAPTER_NODE* Node, VEMB_PROGRESS_CALLBACK Callback, uint32_t Interval,
                                     uint32_t TestId, uint32_t* Result, void* Options, char* Text);
const char* VembGetTestName(uint32_t TestId);
// The built-in table, ended by VEMB_UNKNOWN_TEST_ID with the name "Unknown".
const VEMB_TEST_NAME* VembGetTestNameTable();
// Ids holds *Count + 1 IDs; a null array tells the 67 IDs there can be (0xC86A0002).
KEL_STATUS VembGetSupportedTests(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids, uint32_t First,
                                 uint32_t Second);
uint32_t VembIsTestSupported(VEMB_ADAPTER_NODE* Node, uint32_t TestId);

// ---- the wrappers ----

KEL_STATUS VembTestEeprom(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestFifo(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS VembTestRegisters(VEMB_ADAPTER_NODE* Node, uint32_t* Output, uint32_t* Result);
KEL_STATUS VembTestInterrupt(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestMsixInterrupt(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestLink(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS VembTestIpSecurity(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Result);
KEL_STATUS VembTestModem(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestTdr(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t* Result);
KEL_STATUS VembTestOzv(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestFirmwareInterface(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestShadowRam(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestDmac(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestQavOneQueue(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record);
KEL_STATUS VembTestQavTwoQueues(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record);
KEL_STATUS VembTestQavMixedQueues(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record);
KEL_STATUS VembTestQavFetchConstantTime(VEMB_ADAPTER_NODE* Node, uint32_t Value, void* Record);
KEL_STATUS VembTestFlashSecurity(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestPhyPowerDown(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestLinkDisconnect(VEMB_ADAPTER_NODE* Node, uint8_t Argument);
KEL_STATUS VembTestIov(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS VembTestPreconfiguredRxFilter(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestEee(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Result);
KEL_STATUS VembTestPushMode(VEMB_ADAPTER_NODE* Node, void* Record);
KEL_STATUS VembTestPreconfiguredPeBasic(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestAutoload(VEMB_ADAPTER_NODE* Node, void* Record);
KEL_STATUS VembTestExternalLoopback(VEMB_ADAPTER_NODE* Node, void* Options, char* Text, uint32_t* Result);
KEL_STATUS VembTestHardwareAlarms(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestFlash(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestFifoEcc(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS VembTestFifoMemoryShorts(VEMB_ADAPTER_NODE* Node, uint32_t* Result);

// ---- transmit and receive entry points ----

// PacketFormat 3 sends the caller's packet of PacketLength bytes Count times.
KEL_STATUS VembTestTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, const uint8_t* Packet,
                            KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength, uint32_t Count, uint32_t* Result);
KEL_STATUS VembTestGenericTransmit(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, const uint8_t* Packet,
                                   uint16_t PacketLength, uint32_t Count, uint32_t* Result);
KEL_STATUS VembTestReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                           uint32_t* Result);
KEL_STATUS VembTestTransmitAndReceive(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                      KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
KEL_STATUS VembTestTransmitAndReceiveLockStep(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                              KEL_LINK_SETTINGS* LinkSettings, const uint8_t* Packet,
                                              uint16_t PacketLength, uint32_t Count, uint32_t* Result);
KEL_STATUS VembTestLockStepAfterLink(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                     KEL_LINK_SETTINGS* LinkSettings, const uint8_t* Packet, uint16_t PacketLength,
                                     uint32_t Count, uint32_t* Result);
KEL_STATUS VembTestTimesync(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                            VEMB_TIMESYNC_SETTINGS* Settings, uint32_t* Result);
KEL_STATUS VembTestResponder(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, uint32_t Count,
                             uint32_t* Result);
KEL_STATUS VembTestTransmitReceiveWithPayload(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters,
                                              uint32_t Count, uint32_t* Result);
KEL_STATUS VembTestSender(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                          uint32_t* Result);
// The milliseconds to a stable link; 0 for a null node.
int32_t VembTestTimeToLink(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Argument);
KEL_STATUS VembFindResponder(VEMB_ADAPTER_NODE* Node, uint8_t* ResponderMac, KEL_LINK_SETTINGS* LinkSettings,
                             uint32_t* Result);
KEL_STATUS VembTestDualAdapterSenderResponder(VEMB_ADAPTER_NODE* Sender, VEMB_ADAPTER_NODE* Responder,
                                              VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                                              uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Result);
KEL_STATUS VembTestMultipleAdapterTxRx(VEMB_TXRX_PARAMETERS Parameters, KEL_LINK_SETTINGS* LinkSettings,
                                       uint16_t PayloadLength, const uint8_t* Payload, uint32_t* Result);
KEL_STATUS VembTestMultipleAdapterExternalLoopback(VEMB_TXRX_PARAMETERS Parameters, uint32_t Argument,
                                                   uint32_t* Result);
KEL_STATUS VembWaitForBridgeGroupFrame(KEL_ADAPTER_HANDLE Handle, uint32_t Timeout, bool* Found, uint32_t* Result);

// ---- parameterised entry points ----

// Loopback wrappers: the parameters by value, a packet of PacketLength bytes or none.
#define VEMB_LOOPBACK_TESTS(X) \
    X(VembTestLoopback)        \
    X(VembTestPhyLoopback)     \
    X(VembTestPcsPhyLoopback)  \
    X(VembTestMacLoopback)     \
    X(VembTestSwitchLoopback)  \
    X(VembTestTcvrLoopback)
#define VEMB_DECLARE_LOOPBACK_TEST(Name)                                                                     \
    KEL_STATUS Name(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,         \
                    const uint8_t* Packet, uint32_t* Result, VEMB_TXRX_PARAMETERS Parameters);
VEMB_LOOPBACK_TESTS(VEMB_DECLARE_LOOPBACK_TEST)
#undef VEMB_DECLARE_LOOPBACK_TEST

// Preconfigured loopbacks: a stop flag already 1 returns 1 without running.
KEL_STATUS VembTestPreconfiguredMacLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestPreconfiguredPhyLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestPreconfiguredPcsPhyLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestPreconfiguredSwitchLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestPreconfiguredLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestExtendedLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestPreconfiguredExtendedMacLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestPreconfiguredExtendedPhyLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);
KEL_STATUS VembTestPreconfiguredTso(VEMB_ADAPTER_NODE* Node, uint32_t* Stop);

// Offload and filter tests: the link settings may be null.
#define VEMB_OFFLOAD_TESTS(X)                                                                                         \
    X(VembTestVlan)                                                                                                   \
    X(VembTestPortVlan)                                                                                               \
    X(VembTestCovluSupport)                                                                                           \
    X(VembTestDceArbiters)                                                                                            \
    X(VembTestMultipleRxQueues)                                                                                       \
    X(VembTestNfsPackets)                                                                                             \
    X(VembTestMacSecOffload)                                                                                          \
    X(VembTestIpSecOffload)                                                                                           \
    X(VembTestIpSecTsoOffload)                                                                                        \
    X(VembTestTimeSyncOffload)                                                                                        \
    X(VembTestBcnTx)                                                                                                  \
    X(VembTestFcoeTxRxFeatures)                                                                                       \
    X(VembTestTupleOffload)                                                                                           \
    X(VembTestFiveTupleOffload)                                                                                       \
    X(VembTestCorvantaOffload)                                                                                        \
    X(VembTestNvgreFiltering)                                                                                         \
    X(VembTestVxlanFiltering)                                                                                         \
    X(VembTestNvgreOffload)                                                                                           \
    X(VembTestVxlanOffload)                                                                                           \
    X(VembTestRscOffload)                                                                                             \
    X(VembTestWakeUpFilterSupport)                                                                                    \
    X(VembTestTxChecksumOffload)                                                                                      \
    X(VembTestRxChecksumOffload)                                                                                      \
    X(VembTestSctpTxCrcOffload)                                                                                       \
    X(VembTestSctpRxCrcOffload)                                                                                       \
    X(VembTestRss)
#define VEMB_DECLARE_OFFLOAD_TEST(Name) \
    KEL_STATUS Name(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
VEMB_OFFLOAD_TESTS(VEMB_DECLARE_OFFLOAD_TEST)
#undef VEMB_DECLARE_OFFLOAD_TEST

// Variant 1 runs filter index 4 once, variant 2 and above indices 0 to 7.
KEL_STATUS VembTestBcnRx(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t Variant, uint32_t* Result);

KEL_STATUS _VembRunNetworkTest(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t PacketCount,
                               uint8_t Retry, uint32_t* Result);
KEL_STATUS VembTestPreconfiguredNetwork(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
// A count of 0 takes each speed's default count.
KEL_STATUS VembTestNetworkMultispeed(VEMB_ADAPTER_NODE* Node, uint32_t PacketCount, uint8_t Retry, uint32_t* Result);
KEL_STATUS VembTestNetworkReceive(VEMB_ADAPTER_NODE* Node, uint32_t AdvertisedSpeeds, uint32_t Count,
                                  uint32_t* Result, void* Statistics);
KEL_STATUS VembTestNetworkTransmit(VEMB_ADAPTER_NODE* Node, uint32_t SpeedCode, uint32_t* Result);
KEL_STATUS VembTestTransmitAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t SpeedCode, uint32_t Count, uint32_t Extra);
KEL_STATUS VembTestReceiveAtSpeed(VEMB_ADAPTER_NODE* Node, uint32_t SpeedCode, uint32_t Count, uint32_t Extra);
KEL_STATUS VembTestPeerSenderResponder(VEMB_ADAPTER_NODE* Node, KEL_DEVICE_LOCATION PeerLocation, uint32_t* Result);
KEL_STATUS VembTestIovTransmitAndReceive(VEMB_ADAPTER_NODE* Node, uint32_t* Result);

// ---- slot forwarders: 1 for a null node, 0xC86A0003 for an empty slot ----

KEL_STATUS VembCalculateThroughput(VEMB_ADAPTER_NODE* Node, uint64_t* Throughput);
KEL_STATUS VembGetReceivedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes);
KEL_STATUS VembGetTransmittedBytes(VEMB_ADAPTER_NODE* Node, uint64_t* Bytes);
// 1 also for a null quality pointer.
KEL_STATUS VembGetCableQuality(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
KEL_STATUS VembRunFamilyExtraTest(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS VembGetStatistics(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Statistics);
KEL_STATUS VembCallReservedFunction(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembCheckFanFailure(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembCheckOverheat(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestTemperatureAlarms(VEMB_ADAPTER_NODE* Node);
KEL_STATUS VembTestIwarpLoopback(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
KEL_STATUS VembGetHardwareStats(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary);
KEL_STATUS VembSetupCovluForTest(VEMB_ADAPTER_NODE* Node, uint32_t* PoolCount, uint32_t* Pools,
                                 uint32_t* QueuesPerPool, uint32_t* Stepping, uint8_t Enable);
// Queue: where the filtered frames go; Parameters: the test's, which the family may change.
KEL_STATUS VembSetCloudFilters(VEMB_ADAPTER_NODE* Node, uint32_t Queue, VEMB_TXRX_PARAMETERS* Parameters);
KEL_STATUS VembClearCloudFilters(VEMB_ADAPTER_NODE* Node, uint32_t Queue, VEMB_TXRX_PARAMETERS* Parameters);
// 0 for a null node or an empty slot.
KEL_STATUS VembCallFirmwareInterface(VEMB_ADAPTER_NODE* Node, void* Record);
// The outputs become 0, 1 and 0 first.
KEL_STATUS VembGetOzvStatus(VEMB_ADAPTER_NODE* Node, uint32_t* First, uint32_t* Second, uint32_t* Third);

// ---- the multi-adapter transmit/receive list (process-wide) ----

KEL_STATUS VembAddMultipleAdapterEntry(VEMB_ADAPTER_NODE* Node, const uint8_t* PartnerMac, uint32_t Value);
const VEMB_MULTI_ADAPTER_ENTRY* VembGetMultipleAdapterList();
// The same entries for the engines, which mark the stopped ones.
VEMB_MULTI_ADAPTER_ENTRY* _VembGetMultipleAdapterEntries();
uint32_t VembGetMultipleAdapterCount();
void VembClearMultipleAdapterList();
