// Module 0's offload features: the capability mask by MAC code and the default feature
// settings, IPsec, link encryption, the five-tuple filters, receive-side scaling, the
// congestion-notification path, the wake-up filter registers and the packet context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kel/src/device_i.h"
#include "kel/src/kelrecordtypes.h"
#include "kel/src/kelslotrecords.h"

// Module 0's reading of one 56-byte association record (the set-up programs it, the
// transmit path takes the current one's mode).
struct GEMRIX_IPSEC_SA {
    uint32_t FirstBlock[4];   // transmit key, receive address
    uint32_t FirstWord;       // transmit salt, receive SPI
    uint32_t SecondBlock[4];  // receive key
    uint32_t SecondWord;      // receive salt
    uint32_t Mode;            // GEMRIX_IPSEC_MODE_*
    uint8_t Further[8];
    uint8_t Operation;  // 0 add, 1 delete
    uint8_t Ipv6;
    uint8_t Reserved[2];
};
static_assert(sizeof(GEMRIX_IPSEC_SA) == sizeof(KEL_IPSEC_SA));
static_assert(offsetof(GEMRIX_IPSEC_SA, SecondBlock) == 20 && offsetof(GEMRIX_IPSEC_SA, Mode) == 40 &&
              offsetof(GEMRIX_IPSEC_SA, Operation) == 52);
// Module 0's reading of the tuple-filter configuration header, whose bytes after the entry
// pointer the core stores as given. Every flag has a byte of its own: the test's request for
// generated ports once shared a byte with the RSS-unavailable flag, and a five-tuple test
// left RSS without queues.
struct GEMRIX_TUPLE_HEADER {
    KEL_TUPLE_FILTER* Filters;
    // The test's number field (filter kinds, a 16-bit store); its first byte, set, asks the
    // set-up to clear every filter first.
    uint16_t Kinds;
    uint8_t ProtocolQueues[3];  // the queue of a generated tuple, by protocol (read by the generic test)
    uint8_t GeneratedPorts;     // the test asks for generated test ports
    uint8_t RssUnavailable;     // RSS reports no queues
    uint8_t Reserved[17];
    KEL_TUPLE_FILTER Defaults[KEL_DEFAULT_FILTER_COUNT];
};
static_assert(sizeof(GEMRIX_TUPLE_HEADER) == sizeof(KEL_TUPLE_FILTER_CONFIGURATION));
static_assert(offsetof(GEMRIX_TUPLE_HEADER, Kinds) == offsetof(KEL_TUPLE_FILTER_CONFIGURATION, Count));
static_assert(offsetof(GEMRIX_TUPLE_HEADER, ProtocolQueues) == offsetof(KEL_TUPLE_FILTER_CONFIGURATION, Reserved) + 1);
static_assert(offsetof(GEMRIX_TUPLE_HEADER, GeneratedPorts) == 13);
static_assert(offsetof(GEMRIX_TUPLE_HEADER, RssUnavailable) == 14);
static_assert(offsetof(GEMRIX_TUPLE_HEADER, Defaults) == offsetof(KEL_TUPLE_FILTER_CONFIGURATION, Defaults));

inline GEMRIX_TUPLE_HEADER GemrixTupleHeader(const KEL_TUPLE_FILTER_CONFIGURATION& C)
{
    GEMRIX_TUPLE_HEADER header{};
    std::memcpy(static_cast<void*>(&header), &C, sizeof(header));
    return header;
}
inline void GemrixStoreTupleHeader(const GEMRIX_TUPLE_HEADER& Header, KEL_TUPLE_FILTER_CONFIGURATION* C)
{
    std::memcpy(static_cast<void*>(C), &Header, sizeof(Header));
}

constexpr uint32_t GEMRIX_IPSEC_MODE_NONE = 0;
constexpr uint32_t GEMRIX_IPSEC_MODE_ESP = 1;            // receive mode bit 2
constexpr uint32_t GEMRIX_IPSEC_MODE_ESP_ENCRYPTED = 2;  // bits 2 and 3

// 0xC86A0003 below MAC code 20 (the mask is left as it was).
KEL_STATUS _KelGemrixInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle);
// The defaults of each supported feature (test setting, link encryption, test buffers,
// tuple filters, clock-output pins); run once at initialisation.
void _KelGemrixSetDefaultFeatureSettings(KEL_ADAPTER_HANDLE Handle);

uint32_t _KelGemrixGetIpSecSaTableSize(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetIpSecSaCount(KEL_ADAPTER_HANDLE Handle);
uint32_t _KelGemrixGetFilterCount(KEL_ADAPTER_HANDLE Handle, uint32_t Kind);
KEL_STATUS _KelGemrixGetRssHwSpecs(KEL_ADAPTER_HANDLE Handle, uint32_t* QueueCount, uint32_t* TableSize);
uint8_t _KelGemrixGetRssRedirectionEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
KEL_STATUS _KelGemrixSetWakeUpFilterControl(KEL_ADAPTER_HANDLE Handle, uint32_t Value);
KEL_STATUS _KelGemrixClearWakeUpStatus(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixGetWakeUpStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags);
KEL_STATUS _KelGemrixSetupBcnFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Filter, uint32_t EtherType,
                                    uint8_t Enable);
KEL_STATUS _KelGemrixUpdatePacketContextInfo(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context);

// The set-ups the offload switch runs.
KEL_STATUS _KelGemrixSetupCruvosk(KEL_ADAPTER_HANDLE Handle, bool ResetDefaults, bool Enable);
// 0xC86A0004 when the receive table stays busy; 1 when a delete finds no receive entry.
KEL_STATUS _KelGemrixSetupIpSec(KEL_ADAPTER_HANDLE Handle, bool ResetDefaults, bool Enable);
void _KelGemrixSetIpSecEnables(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit);
// 0xC86A8001 when enabling without a stored configuration.
KEL_STATUS _KelGemrixSetupTupleFilters(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixSetupRss(KEL_ADAPTER_HANDLE Handle, bool Enable);
// 0xC86A2026 when enabling on a MAC code other than 64.
KEL_STATUS _KelGemrixSetupBcn(KEL_ADAPTER_HANDLE Handle, bool Enable);
KEL_STATUS _KelGemrixInitCruvoskDefaults(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelGemrixInitTupleFilterDefaults(KEL_ADAPTER_HANDLE Handle);
