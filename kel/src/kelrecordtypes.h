// Records the adapter structure holds for the modules' transmit and offload code: the
// transmit-buffer pool and the configuration records that callers prepare in advance
// (IPsec security associations, tuple and flow-steering filters, SDP clock settings).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

// ---- transmit-buffer pool ----

struct KEL_TX_BUFFER {
    uint64_t PhysicalAddress;
    void* VirtualAddress;
    int32_t UseCount;
    int32_t Owner;  // queue index + 1; 0 = no owner
};
static_assert(sizeof(KEL_TX_BUFFER) == 24);
static_assert(offsetof(KEL_TX_BUFFER, UseCount) == 16);

struct KEL_TRANSMIT_POOL {
    KEL_TX_BUFFER* Buffers;
    uint32_t BufferCount;
    uint32_t NextIndex;  // where the next search starts
    uint32_t BufferSize;
    KEL_MUTEX Mutex;
    void* PacketTemplate;  // heap block a module may attach; freed with the pool
};

// ---- scaled values: Mantissa x 1000^Exponent ----

struct KEL_SCALED_VALUE {
    uint64_t Mantissa;
    int32_t Exponent;
    uint32_t Reserved;
};
static_assert(sizeof(KEL_SCALED_VALUE) == 16);

// ---- IPsec ----

struct KEL_IPSEC_SA {
    uint32_t Dwords[14];
};
static_assert(sizeof(KEL_IPSEC_SA) == 56);

struct KEL_IPSEC_CONFIGURATION {
    KEL_IPSEC_SA* Associations;  // table-size entries
    uint16_t Count;              // associations in use
    uint8_t CurrentIndex;
    uint8_t Flags[2];
    uint8_t Reserved[3];
};
static_assert(sizeof(KEL_IPSEC_CONFIGURATION) == 16);
static_assert(offsetof(KEL_IPSEC_CONFIGURATION, Count) == 8);
static_assert(offsetof(KEL_IPSEC_CONFIGURATION, CurrentIndex) == 10);

// ---- link encryption ----

// The two modes the link-encryption defaults set together.
struct KEL_CRUVOSK_MODES {
    uint32_t ReceiveValidationMode;  // bits 2-3 of the receive control register
    uint32_t TransmitMode;           // bits 0-1 of the transmit control register; non-zero marks the frames
};
static_assert(sizeof(KEL_CRUVOSK_MODES) == 8);

struct KEL_CRUVOSK_CONFIGURATION {
    uint8_t Enabled;
    uint8_t ReceiveAll;
    uint8_t Reserved[2];
    uint32_t PeerSciLow;
    uint32_t PeerSciHigh;
    uint32_t TransmitKey[4];
    uint32_t ReceiveKey[4];
    uint32_t TransmitPacketNumber;
    uint32_t TransmitSaSelection;  // 2 selects both association bits
    uint32_t ReceiveSaValid;
    uint32_t ReceiveAssociationNumber;
    uint32_t ReceivePort;
    uint32_t TransmitControlHighBits;  // the packet-number threshold, in bits 8-31 of the control
    uint32_t PeerPortIdentifier;
    KEL_CRUVOSK_MODES Modes;
    uint8_t TransmitSciFlag;
    uint8_t ReceiveFlagA;
    uint8_t ReceiveFlagB;
    uint8_t SkipProgramming;  // enabling stops after clearing the security blocks
    uint8_t StationAddress[6];
    uint8_t Reserved2[2];
};
static_assert(sizeof(KEL_CRUVOSK_CONFIGURATION) == 92);
static_assert(offsetof(KEL_CRUVOSK_CONFIGURATION, PeerSciLow) == 4);
static_assert(offsetof(KEL_CRUVOSK_CONFIGURATION, TransmitKey) == 12);
static_assert(offsetof(KEL_CRUVOSK_CONFIGURATION, TransmitPacketNumber) == 44);
static_assert(offsetof(KEL_CRUVOSK_CONFIGURATION, TransmitControlHighBits) == 64);
static_assert(offsetof(KEL_CRUVOSK_CONFIGURATION, Modes) == 72);
static_assert(offsetof(KEL_CRUVOSK_CONFIGURATION, TransmitSciFlag) == 80);
static_assert(offsetof(KEL_CRUVOSK_CONFIGURATION, StationAddress) == 84);

// ---- filters ----

constexpr uint32_t KEL_DEFAULT_FILTER_COUNT = 10;

struct KEL_TUPLE_FILTER {
    uint32_t FirstAddress;
    uint32_t SecondAddress;
    uint16_t FirstPort;
    uint16_t SecondPort;
    uint8_t Protocol;   // the transport kind: 0 TCP, 1 UDP, 2 SCTP
    uint8_t Queue;      // the receive queue
    uint8_t Fields[6];  // the families' own: mask code, selector, enable …
};
static_assert(sizeof(KEL_TUPLE_FILTER) == 20);
static_assert(offsetof(KEL_TUPLE_FILTER, Protocol) == 12 && offsetof(KEL_TUPLE_FILTER, Queue) == 13);

struct KEL_TUPLE_FILTER_CONFIGURATION {
    KEL_TUPLE_FILTER* Filters;  // one per tuple filter of the adapter
    uint8_t Count;              // the caller's filters
    uint8_t Reserved[23];
    KEL_TUPLE_FILTER Defaults[KEL_DEFAULT_FILTER_COUNT];  // derived by the library
};
static_assert(sizeof(KEL_TUPLE_FILTER_CONFIGURATION) == 232);
static_assert(offsetof(KEL_TUPLE_FILTER_CONFIGURATION, Defaults) == 32);

struct KEL_FLOW_FILTER {
    uint16_t FlowType;
    uint16_t Reserved;
    uint32_t FirstAddress[4];
    uint32_t SecondAddress[4];
    uint16_t FirstPort;
    uint16_t SecondPort;
    uint16_t FlexibleWord;
    uint8_t Value;
    uint8_t Queue;
    uint8_t Fields[20];
};
static_assert(sizeof(KEL_FLOW_FILTER) == 64);
static_assert(offsetof(KEL_FLOW_FILTER, FirstPort) == 36);
static_assert(offsetof(KEL_FLOW_FILTER, Queue) == 43);

struct KEL_FLOW_FILTER_CONFIGURATION {
    KEL_FLOW_FILTER* Filters;  // one per flow-steering filter of the adapter
    uint8_t Count;
    uint8_t Reserved[15];
    KEL_FLOW_FILTER Defaults[KEL_DEFAULT_FILTER_COUNT];
};
static_assert(sizeof(KEL_FLOW_FILTER_CONFIGURATION) == 664);
static_assert(offsetof(KEL_FLOW_FILTER_CONFIGURATION, Defaults) == 24);

// ---- SDP ----

struct KEL_SDP_CONFIGURATION {
    uint32_t Mode;
    uint32_t Reserved;
    KEL_SCALED_VALUE BasePeriod;
    KEL_SCALED_VALUE Period;
    uint64_t HalfPeriodDelay;
    uint32_t Value;
    uint32_t Reserved2;
};
static_assert(sizeof(KEL_SDP_CONFIGURATION) == 56);
static_assert(offsetof(KEL_SDP_CONFIGURATION, BasePeriod) == 8);
static_assert(offsetof(KEL_SDP_CONFIGURATION, HalfPeriodDelay) == 40);

constexpr uint32_t KEL_TEST_CONFIGURATION_SIZE = 220;
constexpr uint32_t KEL_SDP_PIN_CONFIGURATION_SIZE = 12;
constexpr uint32_t KEL_TRANSMIT_OFFLOAD_SETTINGS_SIZE = 36;

// All zero after KelInitializeAdapter; the arrays behind the IPsec and filter headers
// are the adapter's and are freed with it.
struct KEL_ADAPTER_CONFIGURATION_RECORDS {
    uint32_t DiagnosticSetting;
    uint8_t TestConfiguration[KEL_TEST_CONFIGURATION_SIZE];
    KEL_IPSEC_CONFIGURATION IpSec;
    KEL_TUPLE_FILTER_CONFIGURATION TupleFilters;
    uint8_t SdpPinConfiguration[KEL_SDP_PIN_CONFIGURATION_SIZE];
    KEL_FLOW_FILTER_CONFIGURATION FlowFilters;
    KEL_SDP_CONFIGURATION SdpClockOutput;
    KEL_CRUVOSK_CONFIGURATION Cruvosk;
    // Entries of the arrays the adapter made for the three headers.
    uint32_t IpSecEntries;
    uint32_t TupleFilterEntries;
    uint32_t FlowFilterEntries;
};
