// Module 0's offload features: the capability mask by MAC code and the default feature
// settings, IPsec, link encryption, the five-tuple filters, receive-side scaling, the
// congestion-notification path, the wake-up filter registers and the packet context.
#pragma once

#include <cstddef>
#include <cstdint>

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
