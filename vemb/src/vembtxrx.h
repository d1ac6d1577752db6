// The transmit/receive parameter record that drives every diagnostic transmit/receive
// test, and the small records the test entry points hand to the family tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/keltypes.h"
#include "kel/src/kelrecordtypes.h"

// Header values the packet builder takes when custom protocol information is enabled.
struct VEMB_PROTOCOL_INFO {
    uint8_t ProtocolSourceAddress[6];
    uint8_t LlcDsap;
    uint8_t LlcSsap;
    uint8_t SnapOui[3];
    uint32_t Ipv4DestinationAddress;
    uint32_t Ipv4SourceAddress;
    uint8_t Ipv6SourceAddress[16];
    uint8_t Ipv6DestinationAddress[16];
    uint16_t VlanTagControl;
    uint8_t Ipv6HopLimit;
    uint8_t Ipv4TimeToLive;
    uint32_t SctpVerificationTag;
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint16_t TcpFlagsWord;
    uint16_t Ipv4FragmentWord;
    uint16_t NvgreFlagsWord;
    uint32_t CtsL3Word;
    uint8_t KeepDefaultHeaders;
};
static_assert(sizeof(VEMB_PROTOCOL_INFO) == 80);
static_assert(offsetof(VEMB_PROTOCOL_INFO, Ipv4DestinationAddress) == 12);
static_assert(offsetof(VEMB_PROTOCOL_INFO, CtsL3Word) == 72);

// Zeroed at allocation. Flags are one byte: 0 false, anything else true.
struct VEMB_TXRX_PARAMETERS {
    uint64_t PacketCountLimit;
    uint64_t PacketsToSend;  // 0 and 0xFFFFFFFF: no limit
    uint64_t PacketsToReceive;
    uint8_t TxDataDescriptor[16];
    uint8_t TxContextDescriptor[16];
    uint8_t UseTxDescriptors;
    uint32_t PacketSize;
    uint32_t MinRandomPacketSize;
    uint32_t MaxRandomPacketSize;
    uint32_t HwStatErrorThreshold;
    uint32_t PacketPacingMicrosecondValue;
    uint32_t TxQueueNumber;  // 0xFFFFFFFF rotates over the queues
    uint32_t RxQueueNumber;
    int32_t TxFifoCfg;
    int32_t RxFifoCfg;
    uint8_t ExpectedSourceAddress[6];
    uint32_t NumberOfDestinationAddresses;
    uint32_t DiagTestMaxMissingPackets;
    int32_t EnableOffloads;
    uint64_t PacketFormat;  // 0xFF in the upper bits, the format in bits 16-23, the pattern below
    VEMB_PROTOCOL_INFO ProtocolInfo;
    uint32_t PacketVerifyPercentage;
    uint32_t BytesPerTransmit;
    uint32_t Threads;
    int32_t TestComplexity;
    uint8_t ClearStatsCounts;
    uint8_t StopOnDescWbError;
    uint8_t IgnoreLinkStatus;
    uint8_t UseVembHardwareStats;
    uint8_t ContinueAfterVerifyError;
    uint8_t ConfirmEveryTransmit;
    uint8_t DontResetAdapter;
    uint8_t DontStartAdapter;
    uint8_t ContinueOnMissingPacket;
    uint8_t AcceptBroadcastPackets;
    uint8_t CalculatePacketDataCrc;
    uint8_t GenerateRandomPacketData;
    uint8_t GenerateRandomPayloadData;
    uint8_t GenerateRandomPacketSize;
    uint8_t GenerateRandomPayloadSize;
    uint8_t SmartEchoDisabled;
    uint8_t TxPacketPacingDisabled;
    uint8_t StopOnHwStatError;
    uint8_t VlanStrippingEnabled;
    uint8_t VlanFilteringEnabled;
    uint8_t AddFabricTag;
    uint8_t EnableCustomProtocolInfo;
    uint8_t VerifyHwGeneratedCrc;
    uint8_t VerifyPacketDataCrc;
    uint8_t VerifyReceiveData;
    uint8_t RestrictToExpectedSource;
    uint8_t EnableThreadedTxrx;
    uint8_t DropBadPackets;
    uint8_t LineLoopback;
    uint8_t DisableK1;
};
static_assert(sizeof(VEMB_TXRX_PARAMETERS) == 256);
static_assert(offsetof(VEMB_TXRX_PARAMETERS, PacketSize) == 60);
static_assert(offsetof(VEMB_TXRX_PARAMETERS, EnableOffloads) == 112);
static_assert(offsetof(VEMB_TXRX_PARAMETERS, PacketFormat) == 120);
static_assert(offsetof(VEMB_TXRX_PARAMETERS, PacketVerifyPercentage) == 208);
static_assert(offsetof(VEMB_TXRX_PARAMETERS, ClearStatsCounts) == 224);
static_assert(offsetof(VEMB_TXRX_PARAMETERS, DisableK1) == 253);

// Signature test frames to the responder.
constexpr uint64_t VEMB_FORMAT_SIGNATURE = 0xFF020000;

// The responder statistics record: 48 bytes of counters, the family filling the leading
// ones from its hardware statistics.
struct VEMB_RESPONDER_STATISTICS {
    uint64_t Words[6];
};
static_assert(sizeof(VEMB_RESPONDER_STATISTICS) == 48);

// The family's hardware statistics summary.
struct VEMB_HARDWARE_STATS_SUMMARY {
    uint64_t Words[8];
};

// Frame counts of the external loopback, one per link speed; a count of 0 skips the speed.
enum VEMB_EXTERNAL_LOOPBACK_SPEED : uint32_t {
    VEMB_EXTERNAL_LOOPBACK_10MB,
    VEMB_EXTERNAL_LOOPBACK_100MB,
    VEMB_EXTERNAL_LOOPBACK_1GB,
    VEMB_EXTERNAL_LOOPBACK_2_5GB,
    VEMB_EXTERNAL_LOOPBACK_5GB,
    VEMB_EXTERNAL_LOOPBACK_10GB,
    VEMB_EXTERNAL_LOOPBACK_20GB,
    VEMB_EXTERNAL_LOOPBACK_25GB,
    VEMB_EXTERNAL_LOOPBACK_40GB,
    VEMB_EXTERNAL_LOOPBACK_50GB,
    VEMB_EXTERNAL_LOOPBACK_100GB,
    VEMB_EXTERNAL_LOOPBACK_200GB,
    VEMB_EXTERNAL_LOOPBACK_SPEEDS
};
struct VEMB_EXTERNAL_LOOPBACK_PARAMETERS {
    uint32_t PacketCount[VEMB_EXTERNAL_LOOPBACK_SPEEDS];
};
static_assert(sizeof(VEMB_EXTERNAL_LOOPBACK_PARAMETERS) == 48);

// The cable-quality record every cable check fills: the nearest fault, how many pairs
// have one, and each pair's own finding. Fault codes: 0 none, 1 short, 2 open, 3 test
// error or invalid result, 4 impedance mismatch, 5 a serial-link figure.
struct VEMB_CABLE_PAIR {
    uint32_t Status;
    uint32_t Distance;  // metres
};
struct VEMB_CABLE_QUALITY {
    uint32_t FaultType;
    uint32_t FaultDistance;  // metres to the nearest fault
    uint32_t FaultyPairCount;
    VEMB_CABLE_PAIR Pairs[4];  // pairs A to D
};
static_assert(sizeof(VEMB_CABLE_PAIR) == 8);
static_assert(sizeof(VEMB_CABLE_QUALITY) == 44);
static_assert(offsetof(VEMB_CABLE_QUALITY, FaultyPairCount) == 8);
static_assert(offsetof(VEMB_CABLE_QUALITY, Pairs) == 12);
// Quality figures: a good cable, and a fault found or the check failed.
constexpr int32_t VEMB_CABLE_QUALITY_GOOD = 9;
constexpr int32_t VEMB_CABLE_QUALITY_FAULT = 0;

// One sample of the time-sync secondary: its clock offset and the primary's send time.
struct VEMB_TIMESYNC_SAMPLE {
    int64_t Offset;
    uint64_t T1;
};

// What a time-synchronisation test asks of the adapter's SDP clock output, and what its
// engines count and compute; the caller fills the settings and frees Samples.
struct VEMB_TIMESYNC_SETTINGS {
    uint32_t Mode;  // 0 primary, else secondary
    uint32_t SdpMode;
    KEL_SCALED_VALUE SdpBasePeriod;
    uint8_t SetSdpPeriod;  // cleared when the period cannot be set; else the clock output is up
    uint64_t SdpFrequency;
    int32_t SdpLimit;
    uint32_t SdpValue;
    KEL_SCALED_VALUE SyncInterval;  // primary: between two Sync bursts
    uint32_t SampleCount;           // secondary: samples before the rate correction
    uint8_t NoAdjust;               // secondary: compute and print only
    uint64_t SystemTime;
    uint64_t TxTimestamp;
    uint64_t RxTimestamp;
    int64_t PathDelay;
    uint64_t SyncSent;
    uint64_t FollowUpSent;
    uint64_t DelayReqSent;
    uint64_t DelayRespSent;
    uint64_t SyncReceived;
    uint64_t FollowUpReceived;
    uint64_t DelayReqReceived;
    uint64_t DelayRespReceived;
    uint64_t T1;  // the primary's Sync send time, from the Follow_Up
    uint64_t T2;  // the Sync's receive time here
    uint64_t T3;  // the Delay_Req's send time here
    uint64_t T4;  // the primary's Delay_Req receive time, from the Delay_Resp
    uint16_t SequenceId;
    VEMB_TIMESYNC_SAMPLE* Samples;
    uint32_t SampleIndex;
};

// The test engines' frame buffers hold this many bytes, and no frame built is longer.
constexpr uint32_t VEMB_MAX_TEST_FRAME = 16384;

// A frame as the packet builder writes it and the engines send and receive it.
struct VEMB_FRAME_DESCRIPTION {
    uint8_t Bytes[VEMB_MAX_TEST_FRAME];
};
static_assert(sizeof(VEMB_FRAME_DESCRIPTION) == VEMB_MAX_TEST_FRAME);

// One register of a family's register table: optionally written, then read back and its
// masked bits compared.
struct VEMB_REGISTER_TEST_ENTRY {
    uint32_t Offset;
    uint32_t Mask;        // bits compared; also the value written when WriteValue is 0
    uint32_t Expected;    // of the masked bits
    uint32_t ReadValue;   // filled by the walker
    uint32_t WriteMask;   // bits of the written value that are kept
    uint32_t WriteValue;
    uint16_t DelayMicroseconds;  // after the write
    uint8_t WriteFirst;
    uint8_t Passed;  // entries already marked are not read again
};
static_assert(sizeof(VEMB_REGISTER_TEST_ENTRY) == 28);
static_assert(offsetof(VEMB_REGISTER_TEST_ENTRY, DelayMicroseconds) == 24);
