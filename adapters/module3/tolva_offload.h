// Module 3's offload modes: the switch that sets up each feature whose mode bit changes,
// and the feature set-ups themselves (checksum and CRC insertion, receive coalescing,
// tuple and flow-steering filters, RSS, time stamping, tag insertion).
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/module3/tolva_vask.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelrecordtypes.h"

// The module's reading of one stored tuple filter.
struct TOLVA_TUPLE_ENTRY {
    uint32_t Source;
    uint32_t Destination;
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint8_t Protocol;
    uint8_t Queue;
    uint8_t Mask;
    uint8_t Priority;
    uint8_t Enable;
    uint8_t Clear;
    uint8_t Reserved[2];
};
static_assert(sizeof(TOLVA_TUPLE_ENTRY) == sizeof(KEL_TUPLE_FILTER));
static_assert(offsetof(TOLVA_TUPLE_ENTRY, Protocol) == 12);
static_assert(offsetof(TOLVA_TUPLE_ENTRY, Clear) == 17);

// The module's reading of one stored flow-steering filter.
struct TOLVA_FLOW_ENTRY {
    uint8_t Kind;  // 0 TCP, 1 UDP, 2 SCTP, 10-12 the same tunnelled, 13 tunnelled IPv4
    uint8_t TunnelByte;
    uint16_t TunnelType;
    uint32_t Source;  // the first u32 of the core's first address
    uint32_t TunnelId;
    uint32_t Reserved[2];
    uint32_t Destination;  // the first u32 of the core's second address
    uint32_t Reserved2[3];
    uint16_t SourcePort;
    uint16_t DestinationPort;
    uint16_t FlexibleBytes;
    uint8_t Value;
    uint8_t Queue;
    uint8_t Enable;
    uint8_t Remove;
    uint8_t Reserved3[2];
    uint32_t Mode;  // the first entry's: 0x400000 tunnel mode
    uint8_t Reserved4[12];
};
// The entry is the core's flow filter seen with the fields this module adds.
static_assert(sizeof(TOLVA_FLOW_ENTRY) == sizeof(KEL_FLOW_FILTER));
static_assert(offsetof(TOLVA_FLOW_ENTRY, Kind) == offsetof(KEL_FLOW_FILTER, FlowType));
static_assert(offsetof(TOLVA_FLOW_ENTRY, Source) == offsetof(KEL_FLOW_FILTER, FirstAddress));
static_assert(offsetof(TOLVA_FLOW_ENTRY, Destination) == offsetof(KEL_FLOW_FILTER, SecondAddress));
static_assert(offsetof(TOLVA_FLOW_ENTRY, SourcePort) == offsetof(KEL_FLOW_FILTER, FirstPort));
static_assert(offsetof(TOLVA_FLOW_ENTRY, DestinationPort) == offsetof(KEL_FLOW_FILTER, SecondPort));
static_assert(offsetof(TOLVA_FLOW_ENTRY, FlexibleBytes) == offsetof(KEL_FLOW_FILTER, FlexibleWord));
static_assert(offsetof(TOLVA_FLOW_ENTRY, Queue) == offsetof(KEL_FLOW_FILTER, Queue));
static_assert(offsetof(TOLVA_FLOW_ENTRY, Enable) == offsetof(KEL_FLOW_FILTER, Fields));
static_assert(offsetof(TOLVA_FLOW_ENTRY, Mode) == 48);
// The first flow entry's filter mode that programs every filter in tunnel mode.
constexpr uint32_t TOLVA_FLOW_TUNNEL_MODE = 0x400000;

KEL_STATUS _KelTolvaSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Modes, uint32_t Capabilities);

KEL_STATUS _KelTolvaEnableTxCrc(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaEnableTxCrcAndPad(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaEnableFcoeTxCrc(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaSetRscOffload(KEL_ADAPTER_HANDLE Handle, bool Enable);

KEL_STATUS _KelTolvaSetupTupleFilters(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaClearTupleFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
KEL_STATUS _KelTolvaInitializeTupleFilterDefaults(KEL_ADAPTER_HANDLE Handle);
// The flow-steering filters from the stored configuration, signature or perfect.
KEL_STATUS _KelTolvaSetupCorvantaFilters(KEL_ADAPTER_HANDLE Handle, bool Enable);
// Removes filter Index by the hash of its input (its bucket taken over no field).
KEL_STATUS _KelTolvaRemoveCorvantaFilter(KEL_ADAPTER_HANDLE Handle, tolva_vask_input* Input, uint32_t Index,
                                         bool Perfect);
KEL_STATUS _KelTolvaSetupRss(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelTolvaFillRssRedirectionTable(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetupTimeSync(KEL_ADAPTER_HANDLE Handle, bool LoadDefaults, bool Enable);
KEL_STATUS _KelTolvaInitializeTimeSyncDefaults(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Exponent);
KEL_STATUS _KelTolvaSetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t Time);
KEL_STATUS _KelTolvaAdjustSystemTime(KEL_ADAPTER_HANDLE Handle, int64_t Delta);
KEL_STATUS _KelTolvaSetupTagInsertion(KEL_ADAPTER_HANDLE Handle, bool Enable);

// At adapter initialisation: the defaults of link encryption, the IPsec associations, the
// tuple filters and the time-sync clock.
KEL_STATUS _KelTolvaInitializeOffloadDefaults(KEL_ADAPTER_HANDLE Handle);
