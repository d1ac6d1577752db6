// The adapter-list node, VEMB_ADAPTER_NODE, with its 108 family slots and the records it
// holds: what the engines and the family tests need of a node, without the list functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/hwbus_i.h"
#include "kel/src/kelrecordtypes.h"
#include "kel/src/keltypes.h"
#include "vemb/src/vembtxrx.h"

struct VEMB_ADAPTER_NODE;

// ---- family functions: the node's 108 diagnostic operation slots ----

constexpr uint32_t VEMB_FAMILY_FUNCTION_COUNT = 108;

// A slot no caller of this library reaches.
typedef void (*VEMB_GENERIC_FAMILY_OPERATION)();
// The slots a test entry point calls get the node first, then what the entry point passes.
typedef KEL_STATUS (*VEMB_NODE_TEST)(VEMB_ADAPTER_NODE* Node);
typedef KEL_STATUS (*VEMB_RESULT_TEST)(VEMB_ADAPTER_NODE* Node, uint32_t* Result);
typedef KEL_STATUS (*VEMB_OUTPUT_TEST)(VEMB_ADAPTER_NODE* Node, uint32_t* Output, uint32_t* Result);
typedef KEL_STATUS (*VEMB_FLAG_TEST)(VEMB_ADAPTER_NODE* Node, uint8_t Flag);
typedef KEL_STATUS (*VEMB_RECORD_TEST)(VEMB_ADAPTER_NODE* Node, void* Record);
typedef KEL_STATUS (*VEMB_OPTIONS_TEST)(VEMB_ADAPTER_NODE* Node, void* Options, uint32_t* Result);
typedef KEL_STATUS (*VEMB_TEXT_TEST)(VEMB_ADAPTER_NODE* Node, char* Text, uint32_t* Result);
typedef KEL_STATUS (*VEMB_EXTERNAL_LOOPBACK_TEST)(VEMB_ADAPTER_NODE* Node, void* Options, char* Text,
                                                  uint32_t* Result);
// Kind 0 MAC, 1 PHY.
typedef KEL_STATUS (*VEMB_PRECONFIGURED_LOOPBACK)(VEMB_ADAPTER_NODE* Node, uint32_t Kind);
// The offload, filter, receive, transmit-and-receive and sender tests.
typedef KEL_STATUS (*VEMB_PARAMETER_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                          KEL_LINK_SETTINGS* LinkSettings, uint32_t* Result);
typedef KEL_STATUS (*VEMB_LOOPBACK_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                         KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,
                                         const uint8_t* Packet, uint32_t* Result);
typedef KEL_STATUS (*VEMB_MODE_LOOPBACK_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                              KEL_LINK_SETTINGS* LinkSettings, uint16_t PacketLength,
                                              const uint8_t* Packet, uint32_t* Result, uint32_t LoopbackMode);
typedef KEL_STATUS (*VEMB_TRANSMIT_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                         const uint8_t* Packet, KEL_LINK_SETTINGS* LinkSettings,
                                         uint16_t PacketLength, uint32_t Count, uint32_t* Result);
// The simple transmit and the lock-step test.
typedef KEL_STATUS (*VEMB_PACKET_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       const uint8_t* Packet, uint16_t PacketLength, uint32_t Count,
                                       uint32_t* Result);
typedef KEL_STATUS (*VEMB_COUNTED_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        uint32_t Count, uint32_t* Result);
typedef KEL_STATUS (*VEMB_SPEED_TEST)(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                      VEMB_TXRX_PARAMETERS* Parameters, uint32_t Extra);
typedef KEL_STATUS (*VEMB_TIMESYNC_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                         VEMB_TIMESYNC_SETTINGS* Settings, uint32_t* Result);
typedef KEL_STATUS (*VEMB_BCN_RX_TEST)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                       KEL_LINK_SETTINGS* LinkSettings, uint32_t FilterIndex, uint32_t* Result);
// Slot 101 gets the QAV test's ID first.
typedef KEL_STATUS (*VEMB_QAV_TEST)(VEMB_ADAPTER_NODE* Node, uint32_t TestId, uint32_t Value, void* Record);
typedef KEL_STATUS (*VEMB_TIME_TO_LINK_TEST)(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings,
                                             uint32_t Argument, uint32_t* Milliseconds);
typedef KEL_STATUS (*VEMB_COVLU_SETUP)(VEMB_ADAPTER_NODE* Node, uint32_t* PoolCount, uint32_t* Pools,
                                       uint32_t* QueuesPerPool, uint32_t* Stepping, uint8_t Enable);
typedef KEL_STATUS (*VEMB_LINK_SETTINGS_QUERY)(VEMB_ADAPTER_NODE* Node, KEL_LINK_SETTINGS* LinkSettings);
typedef bool (*VEMB_LINK_POLL)(VEMB_ADAPTER_NODE* Node, uint32_t* Status, uint32_t Timeout);
typedef KEL_STATUS (*VEMB_VALUE_QUERY)(VEMB_ADAPTER_NODE* Node, uint32_t* Value);
// The quality figure and the record of the cable on the node's port.
typedef KEL_STATUS (*VEMB_CABLE_QUALITY_QUERY)(VEMB_ADAPTER_NODE* Node, int32_t* Quality, VEMB_CABLE_QUALITY* Record);
typedef KEL_STATUS (*VEMB_COUNTER_QUERY)(VEMB_ADAPTER_NODE* Node, uint64_t* Value);
typedef KEL_STATUS (*VEMB_OZV_STATUS_QUERY)(VEMB_ADAPTER_NODE* Node, uint32_t* First, uint32_t* Second,
                                            uint32_t* Third);
// The IDs fill Ids[0..*Count); the two values are the caller's.
typedef KEL_STATUS (*VEMB_SUPPORTED_TESTS_QUERY)(VEMB_ADAPTER_NODE* Node, uint32_t* Count, uint32_t* Ids,
                                                 uint32_t First, uint32_t Second);
typedef KEL_STATUS (*VEMB_RESPONDER_STATISTICS_QUERY)(VEMB_ADAPTER_NODE* Node, VEMB_RESPONDER_STATISTICS* Statistics);
typedef KEL_STATUS (*VEMB_HARDWARE_STATS_QUERY)(VEMB_ADAPTER_NODE* Node, VEMB_HARDWARE_STATS_SUMMARY* Summary);
// The engines and family operations the diagnostic engines reach through the slots.
typedef KEL_STATUS (*VEMB_SAME_PACKET_ENGINE)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                              const uint8_t* DestinationMac, uint16_t PayloadLength,
                                              const uint8_t* Payload, uint32_t* Status);
typedef KEL_STATUS (*VEMB_BLAST_ENGINE)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters,
                                        const uint8_t* DestinationMac, uint32_t* Status);
typedef KEL_STATUS (*VEMB_EXTERNAL_LOOPBACK_SETUP)(VEMB_ADAPTER_NODE* Node, uint32_t Argument,
                                                   VEMB_TXRX_PARAMETERS* Parameters);
// 0xC86A0003 tells the caller to count the frame itself.
typedef KEL_STATUS (*VEMB_TRANSMIT_COUNTER)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters);
// Receives one frame; *ChecksumGood says whether the adapter found its IP checksum good.
typedef KEL_STATUS (*VEMB_RECEIVE_CHECK)(VEMB_ADAPTER_NODE* Node, VEMB_TXRX_PARAMETERS* Parameters, uint32_t* Status,
                                         uint8_t* ChecksumGood);
typedef KEL_STATUS (*VEMB_VF_MAILBOX_TEST)(VEMB_ADAPTER_NODE* PfNode, VEMB_ADAPTER_NODE* VfNode, uint32_t* Stop);
// Descriptor: the 16-byte receive descriptor; ExpectedCrc 0 when none is expected.
typedef KEL_STATUS (*VEMB_SCTP_CRC_CHECK)(VEMB_ADAPTER_NODE* Node, const uint8_t* Descriptor, uint32_t ExpectedCrc,
                                          const uint8_t* Frame, uint32_t Pass);
typedef KEL_STATUS (*VEMB_TUPLE_FILTER_SETUP)(VEMB_ADAPTER_NODE* Node, KEL_TUPLE_FILTER_CONFIGURATION* Configuration);
// Adds or removes the filters for tunnelled traffic: frames they match go to Queue, and a
// family may set what the test's start must switch on in the parameters.
typedef KEL_STATUS (*VEMB_CLOUD_FILTER_SETUP)(VEMB_ADAPTER_NODE* Node, uint32_t Queue, VEMB_TXRX_PARAMETERS* Parameters);
// Slot 6: allocates the node's family statistics buffer.
typedef KEL_STATUS (*VEMB_FAMILY_INITIALIZE_HOOK)(VEMB_ADAPTER_NODE* Node);
// Slot 11: runs last in node initialisation and sets the preferred loopback mode.
typedef KEL_STATUS (*VEMB_FAMILY_POST_INITIALIZE_HOOK)(VEMB_ADAPTER_NODE* Node, uint32_t InitFlags);

// One row per slot, in slot order: (index, type, name).
#define VEMB_FAMILY_SLOTS(X)                                                        \
    X(0, VEMB_LOOPBACK_TEST, VembFuncLoopback)                                      \
    X(1, VEMB_SAME_PACKET_ENGINE, _VembRunTransmitAndReceiveSamePacket)             \
    X(2, VEMB_SAME_PACKET_ENGINE, _VembGenericTestTransmit)                         \
    X(3, VEMB_BLAST_ENGINE, _VembGenericTestCustomBlastTransmit)                    \
    X(4, VEMB_EXTERNAL_LOOPBACK_SETUP, VembFuncForceLinkSpeed)                      \
    X(5, VEMB_TRANSMIT_COUNTER, VembFuncUpdatePacketsSent)                          \
    X(6, VEMB_FAMILY_INITIALIZE_HOOK, VembFuncInitializeFamily)                     \
    X(7, VEMB_LINK_SETTINGS_QUERY, VembFuncGetDefaultLinkSettings)                \
    X(8, VEMB_RESPONDER_STATISTICS_QUERY, VembGetStatistics)                          \
    X(9, VEMB_NODE_TEST, VembCallReservedFunction)                   \
    X(10, VEMB_RECEIVE_CHECK, VembFuncReceiveAndCheckIpChecksum)                    \
    X(11, VEMB_FAMILY_POST_INITIALIZE_HOOK, VembFuncSetPreferredLoopbackMode)       \
    X(12, VEMB_VF_MAILBOX_TEST, VembFuncIovMailbox)                                 \
    X(13, VEMB_SCTP_CRC_CHECK, VembFuncCheckSctpCrc)                                \
    X(14, VEMB_TUPLE_FILTER_SETUP, VembFuncSetupTupleFilters)                       \
    X(15, VEMB_COVLU_SETUP, VembSetupCovluForTest)                     \
    X(16, VEMB_MODE_LOOPBACK_TEST, VembTestLoopback)                          \
    X(17, VEMB_LOOPBACK_TEST, VembTestPhyLoopback)                       \
    X(18, VEMB_LOOPBACK_TEST, VembTestPcsPhyLoopback)                    \
    X(19, VEMB_LOOPBACK_TEST, VembTestMacLoopback)                       \
    X(20, VEMB_LOOPBACK_TEST, VembTestSwitchLoopback)                    \
    X(21, VEMB_LOOPBACK_TEST, VembFuncTestTcvrLoopback)                  \
    X(22, VEMB_OUTPUT_TEST, VembTestRegisters)                         \
    X(23, VEMB_NODE_TEST, VembTestInterrupt)                         \
    X(24, VEMB_RESULT_TEST, VembTestFifo)                              \
    X(25, VEMB_RESULT_TEST, VembTestLink)                              \
    X(26, VEMB_TRANSMIT_TEST, VembTestTransmit)                          \
    X(27, VEMB_PACKET_TEST, VembTestGenericTransmit)                   \
    X(28, VEMB_PARAMETER_TEST, VembTestReceive)                           \
    X(29, VEMB_SPEED_TEST, VembTestTransmitAtSpeed)                   \
    X(30, VEMB_SPEED_TEST, VembTestReceiveAtSpeed)                    \
    X(31, VEMB_PARAMETER_TEST, VembTestTransmitAndReceive)                \
    X(32, VEMB_PARAMETER_TEST, VembTestSender)                            \
    X(33, VEMB_COUNTED_TEST, VembTestResponder)                         \
    X(34, VEMB_NODE_TEST, VembTestEeprom)                            \
    X(35, VEMB_TIMESYNC_TEST, VembTestTimesyncPrimary)                   \
    X(36, VEMB_TIMESYNC_TEST, VembTestTimesyncSecondary)                 \
    X(37, VEMB_PACKET_TEST, VembTestTransmitAndReceiveLockStep)        \
    X(38, VEMB_COUNTED_TEST, VembTestTransmitReceiveWithPayload)        \
    X(39, VEMB_OPTIONS_TEST, VembTestIpSecurity)                        \
    X(40, VEMB_NODE_TEST, VembTestModem)                             \
    X(41, VEMB_RECORD_TEST, VembCallFirmwareInterface)                 \
    X(42, VEMB_CABLE_QUALITY_QUERY, VembGetCableQuality)                 \
    X(43, VEMB_NODE_TEST, VembTestFirmwareInterface)                 \
    X(44, VEMB_NODE_TEST, VembTestOzv)                               \
    X(45, VEMB_OZV_STATUS_QUERY, VembGetOzvStatus)                          \
    X(46, VEMB_PRECONFIGURED_LOOPBACK, VembFuncPreconfiguredLoopback)             \
    X(47, VEMB_PRECONFIGURED_LOOPBACK, VembFuncPreconfiguredExtendedLoopback)     \
    X(48, VEMB_RESULT_TEST, VembRunFamilyExtraTest)                    \
    X(49, VEMB_PARAMETER_TEST, VembTestTxChecksumOffload)                 \
    X(50, VEMB_PARAMETER_TEST, VembTestVlan)                              \
    X(51, VEMB_PARAMETER_TEST, VembTestPortVlan)                          \
    X(52, VEMB_PARAMETER_TEST, VembTestCovluSupport)                      \
    X(53, VEMB_PARAMETER_TEST, VembTestDceArbiters)                       \
    X(54, VEMB_PARAMETER_TEST, VembTestMultipleRxQueues)                  \
    X(55, VEMB_PARAMETER_TEST, VembTestRxChecksumOffload)                 \
    X(56, VEMB_PARAMETER_TEST, VembTestNfsPackets)                        \
    X(57, VEMB_NODE_TEST, VembTestPhyPowerDown)                      \
    X(58, VEMB_FLAG_TEST, VembTestLinkDisconnect)                    \
    X(59, VEMB_PARAMETER_TEST, VembTestMacSecOffload)                     \
    X(60, VEMB_PARAMETER_TEST, VembTestIpSecOffload)                      \
    X(61, VEMB_PARAMETER_TEST, VembTestIpSecTsoOffload)                   \
    X(62, VEMB_GENERIC_FAMILY_OPERATION, VembUnusedSlot62)                          \
    X(63, VEMB_BCN_RX_TEST, VembTestBcnRx)                             \
    X(64, VEMB_PARAMETER_TEST, VembTestBcnTx)                             \
    X(65, VEMB_RESULT_TEST, VembTestIov)                               \
    X(66, VEMB_PARAMETER_TEST, VembTestTimeSyncOffload)                   \
    X(67, VEMB_PARAMETER_TEST, VembTestWakeUpFilterSupport)               \
    X(68, VEMB_PARAMETER_TEST, VembTestSctpTxCrcOffload)                  \
    X(69, VEMB_PARAMETER_TEST, VembTestSctpRxCrcOffload)                  \
    X(70, VEMB_RESULT_TEST, VembTestPreconfiguredRxFilter)             \
    X(71, VEMB_PARAMETER_TEST, VembTestRscOffload)                        \
    X(72, VEMB_GENERIC_FAMILY_OPERATION, VembFuncModule3Operation)                  \
    X(73, VEMB_NODE_TEST, VembTestFlashSecurity)                     \
    X(74, VEMB_RECORD_TEST, VembTestAutoload)                          \
    X(75, VEMB_COUNTER_QUERY, VembCalculateThroughput)                   \
    X(76, VEMB_COUNTER_QUERY, VembGetTransmittedBytes)                   \
    X(77, VEMB_COUNTER_QUERY, VembGetReceivedBytes)                      \
    X(78, VEMB_SUPPORTED_TESTS_QUERY, VembGetSupportedTests)                     \
    X(79, VEMB_EXTERNAL_LOOPBACK_TEST, VembTestExternalLoopback)                  \
    X(80, VEMB_TEXT_TEST, VembTestTdr)                               \
    X(81, VEMB_LINK_POLL, VembFuncPollForValidLink)                     \
    X(82, VEMB_NODE_TEST, VembCheckFanFailure)                       \
    X(83, VEMB_PARAMETER_TEST, VembTestTupleOffload)                      \
    X(84, VEMB_PARAMETER_TEST, VembTestRss)                               \
    X(85, VEMB_PARAMETER_TEST, VembTestFcoeTxRxFeatures)                  \
    X(86, VEMB_NODE_TEST, VembTestMsixInterrupt)                     \
    X(87, VEMB_PARAMETER_TEST, VembTestCorvantaOffload)                   \
    X(88, VEMB_PARAMETER_TEST, VembTestNvgreFiltering)                    \
    X(89, VEMB_PARAMETER_TEST, VembTestNvgreOffload)                      \
    X(90, VEMB_PARAMETER_TEST, VembTestVxlanFiltering)                    \
    X(91, VEMB_PARAMETER_TEST, VembTestVxlanOffload)                      \
    X(92, VEMB_RESULT_TEST, VembTestFifoMemoryShorts)                  \
    X(93, VEMB_RESULT_TEST, VembTestFifoEcc)                           \
    X(94, VEMB_NODE_TEST, VembCheckOverheat)                         \
    X(95, VEMB_NODE_TEST, VembTestTemperatureAlarms)                 \
    X(96, VEMB_OPTIONS_TEST, VembTestEee)                               \
    X(97, VEMB_NODE_TEST, VembTestPreconfiguredPeBasic)              \
    X(98, VEMB_RESULT_TEST, VembTestIwarpLoopback)                     \
    X(99, VEMB_NODE_TEST, VembTestShadowRam)                         \
    X(100, VEMB_NODE_TEST, VembTestDmac)                             \
    X(101, VEMB_QAV_TEST, VembTestQav)                              \
    X(102, VEMB_RECORD_TEST, VembTestPushMode)                         \
    X(103, VEMB_NODE_TEST, VembTestFlash)                            \
    X(104, VEMB_CLOUD_FILTER_SETUP, VembSetCloudFilters)            \
    X(105, VEMB_CLOUD_FILTER_SETUP, VembClearCloudFilters)          \
    X(106, VEMB_HARDWARE_STATS_QUERY, VembGetHardwareStats)                     \
    X(107, VEMB_TIME_TO_LINK_TEST, VembTestTimeToLink)

struct VEMB_FAMILY_FUNCTIONS {
#define VEMB_FAMILY_SLOT_MEMBER(Index, Type, Name) Type Name;
    VEMB_FAMILY_SLOTS(VEMB_FAMILY_SLOT_MEMBER)
#undef VEMB_FAMILY_SLOT_MEMBER
};

static_assert(sizeof(VEMB_FAMILY_FUNCTIONS) == VEMB_FAMILY_FUNCTION_COUNT * sizeof(void*));
#define VEMB_FAMILY_SLOT_OFFSET(Index, Type, Name) \
    static_assert(offsetof(VEMB_FAMILY_FUNCTIONS, Name) == (Index) * sizeof(void*), #Name);
VEMB_FAMILY_SLOTS(VEMB_FAMILY_SLOT_OFFSET)
#undef VEMB_FAMILY_SLOT_OFFSET

// ---- the node ----

// Counters of the running test.
struct VEMB_TEST_STATISTICS {
    uint64_t TxBitsPerSecond;
    uint64_t RxBitsPerSecond;
    uint64_t TxMbps;
    uint64_t RxMbps;
    uint64_t TotalMbps;
    uint64_t Timestamp;
    uint64_t LastTimestamp;
    uint64_t TxBytes;
    uint64_t RxBytes;
    uint64_t LastTxBytes;
    uint64_t LastRxBytes;
    uint64_t PacketsReceived;
    uint64_t BadPacketsReceived;
    uint64_t GoodPacketsReceived;
    uint64_t PacketsSent;
    uint64_t TransmitErrors;
    uint64_t ReceiveErrors;
    uint64_t Reserved[6];
    uint64_t VerificationErrors;  // received frames that failed data validation
    uint64_t VerificationSuccess;
    uint64_t CrcErrors;
    uint64_t CrcGood;
    uint64_t Reserved2[2];
};
static_assert(sizeof(VEMB_TEST_STATISTICS) == 232);
static_assert(offsetof(VEMB_TEST_STATISTICS, PacketsReceived) == 11 * 8);
static_assert(offsetof(VEMB_TEST_STATISTICS, VerificationErrors) == 23 * 8);

// Progress callback that the test engines run when its interval has elapsed.
typedef void (*VEMB_PROGRESS_CALLBACK)(void* UserData);

struct VEMB_PROGRESS_TIMER {
    uint32_t Interval;  // milliseconds
    VEMB_PROGRESS_CALLBACK Callback;
    uint64_t LastRun;  // time stamp of the callback's last run; 0 at registration
    void* UserData;
};
static_assert(sizeof(VEMB_PROGRESS_TIMER) == 32);

// One MSI-X vector prepared for the interrupt tests.
struct VEMB_INTERRUPT_VECTOR {
    uint64_t MessageAddress;  // physical address of the vector's dword in the page
    uint64_t PageAddress;     // virtual address of that dword
    uint32_t Mask;            // the inverted cause bit
    uint32_t CauseBit;
};
static_assert(sizeof(VEMB_INTERRUPT_VECTOR) == 24);

// What the interrupt-test preparation finds and allocates.
struct VEMB_INTERRUPT_TEST_CONTEXT {
    uint32_t VectorCount;
    VEMB_INTERRUPT_VECTOR* Vectors;
    uint32_t MsixVectorMask;
    uint64_t MsixTableAddress;
    uint32_t MsixTableOffset;
    uint32_t MsixCapabilityOffset;
    uint8_t MsixPresent;
    void* MsixPage;
    uint64_t MsixPagePhysical;
    uint32_t MsiCapabilityOffset;
    uint8_t MsiPresent;
    void* MsiPage;
    uint64_t MsiPagePhysical;
};

// Frame count and enabled flag of one receive queue.
struct VEMB_QUEUE_COUNTER {
    uint64_t FrameCount;
    uint8_t Enabled;
};
static_assert(sizeof(VEMB_QUEUE_COUNTER) == 16);

// Defined by the test-packet builder.
struct VEMB_PACKET_BUILDER;

constexpr uint32_t VEMB_TEST_WORK_AREA_SIZE = 32780;

// The node's test work area holds the last frame pair that failed a comparison.
struct VEMB_BAD_FRAME_CAPTURE {
    uint8_t Stored;  // a pair is stored
    uint8_t Received[VEMB_MAX_TEST_FRAME];
    uint8_t Sent[VEMB_MAX_TEST_FRAME];
    uint32_t BadOffset;  // of the first differing byte
    uint32_t ComparedLength;
};
static_assert(sizeof(VEMB_BAD_FRAME_CAPTURE) == VEMB_TEST_WORK_AREA_SIZE);
static_assert(offsetof(VEMB_BAD_FRAME_CAPTURE, Sent) == 1 + VEMB_MAX_TEST_FRAME);
static_assert(offsetof(VEMB_BAD_FRAME_CAPTURE, BadOffset) == 32772);
// One queue's share of a test spread over several queues: its buffers, the destination
// address its frames carry, its own copy of the packet builder and its counters. The Covlu
// test uses only the addresses.
struct VEMB_QUEUE_CONTEXT {
    VEMB_FRAME_DESCRIPTION* TransmitBuffer;
    VEMB_FRAME_DESCRIPTION* ReceiveBuffer;
    uint8_t ExpectedMac[6];
    VEMB_PACKET_BUILDER* PacketBuilder;
    uint64_t Received;
    uint64_t Sent;
};

// Preferred loopback modes that the families' post-initialisation hooks choose.
constexpr uint32_t VEMB_LOOPBACK_MAC = 1;
constexpr uint32_t VEMB_LOOPBACK_SWITCH = 6;

constexpr uint32_t VEMB_LINK_STATE_SIZE = 36;
constexpr uint32_t VEMB_RANDOM_TABLE_SIZE = 256;

// One PCI function of the adapter list. Nodes are made with KelAllocateMemory, so a
// holder of a list node that takes it over frees it with KelFreeMemory.
struct VEMB_ADAPTER_NODE {
    KEL_ADAPTER_HANDLE AdapterHandle;  // null while the node is not initialised
    uint8_t MacAddress[6];
    VEMB_FAMILY_FUNCTIONS FamilyFunctions;
    VEMB_TEST_STATISTICS TestStatistics;
    KEL_DEVICE_LOCATION Location;
    KEL_PCI_DEVICE PciDevice;
    KEL_DEVICE DeviceInformation;
    void* HardwareStatsBuffer;  // made by the family's slot 6, freed at release
    void* RegisterScript;       // the loaded register-script lines
    uint32_t InitFlags;         // of the last initialisation
    VEMB_PROGRESS_TIMER ProgressTimer;
    uint32_t TestState;  // 0 idle, 1 a test runs; the engines write their phase codes
    uint8_t TestWorkArea[VEMB_TEST_WORK_AREA_SIZE];
    VEMB_INTERRUPT_TEST_CONTEXT InterruptTest;
    uint8_t LinkState[VEMB_LINK_STATE_SIZE];
    uint8_t RandomTable[VEMB_RANDOM_TABLE_SIZE];
    VEMB_PACKET_BUILDER* PacketBuilder;
    void* TestBuffers;
    VEMB_QUEUE_COUNTER* QueueCounters;  // one per receive queue
    uint32_t QueueCounterCount;         // entries of QueueCounters
    uint32_t PreferredLoopbackMode;
    VEMB_QUEUE_CONTEXT* PerQueueThreadData;  // null unless a test spreads over queues
    uint32_t PerQueueThreadCount;
    VEMB_ADAPTER_NODE* Next;  // the list link; null in a node that is not in a list
};
static_assert(offsetof(VEMB_ADAPTER_NODE, AdapterHandle) == 0);
static_assert(offsetof(VEMB_ADAPTER_NODE, MacAddress) == 8);
static_assert(offsetof(VEMB_ADAPTER_NODE, FamilyFunctions) == 16);
static_assert(offsetof(VEMB_ADAPTER_NODE, TestStatistics) == 16 + VEMB_FAMILY_FUNCTION_COUNT * sizeof(void*));

// How many of the 108 slots hold a function.
inline uint32_t _VembCountFamilyFunctions(const VEMB_FAMILY_FUNCTIONS& Functions)
{
    uint32_t count = 0;
#define VEMB_FAMILY_SLOT_COUNT(Index, Type, Name) count += Functions.Name != nullptr ? 1 : 0;
    VEMB_FAMILY_SLOTS(VEMB_FAMILY_SLOT_COUNT)
#undef VEMB_FAMILY_SLOT_COUNT
    return count;
}
