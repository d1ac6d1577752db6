// Settings the adapter holds for its module's offload and timing code: the offload modes,
// the test records, the IPsec security associations, the tuple and flow-steering filters
// with the default filters derived from them, the SDP clock period, and the process-wide
// registry of connection types with the adapter's connection-type services.
#pragma once

#include <cstdint>

#include "kel/src/device_i.h"
#include "kel/src/keltypes.h"

constexpr uint32_t KEL_OFFLOAD_DCB = 0x100000;
constexpr uint32_t KEL_DEFAULT_DIAGNOSTIC_SETTING = 560;
constexpr uint32_t KEL_FILTER_KIND_TUPLE = 1;
constexpr uint32_t KEL_FILTER_KIND_FLOW_STEERING = 2;

constexpr uint32_t KEL_CONNECTION_TYPE_COUNT = 128;
constexpr uint32_t KEL_CONNECTION_TYPE_NAME_SIZE = 128;
constexpr uint32_t KEL_CONNECTION_UNKNOWN = 0;
constexpr uint32_t KEL_CONNECTION_FIBER = 1;
constexpr uint32_t KEL_CONNECTION_COPPER = 2;
constexpr uint32_t KEL_CONNECTION_SERDES = 4;

struct KEL_CONNECTION_TYPE_ENTRY {
    uint8_t Used;
    int32_t Type;
    char Name[KEL_CONNECTION_TYPE_NAME_SIZE];
};
static_assert(sizeof(KEL_CONNECTION_TYPE_ENTRY) == 136);

// ---- offload modes ----

uint32_t KelGetOffloadCapabilities(KEL_ADAPTER_HANDLE Handle);
uint32_t KelGetOffloadMode(KEL_ADAPTER_HANDLE Handle);
// True when every asked bit is a capability (an enabled mode); false for a bad handle.
bool KelIsOffloadCapabilitySupported(KEL_ADAPTER_HANDLE Handle, uint32_t Bits);
bool KelIsOffloadModeEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Bits);
// 1 for a mode that is not a capability; a module failure leaves no mode enabled.
KEL_STATUS KelSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Modes);
// On success the DCB offload mode follows Enable.
KEL_STATUS KelSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* Settings);

// ---- plain records: 1 for a null record or a bad handle ----

KEL_STATUS KelSetDiagnosticSetting(KEL_ADAPTER_HANDLE Handle, const uint32_t* Setting);
KEL_STATUS KelGetDiagnosticSetting(KEL_ADAPTER_HANDLE Handle, uint32_t* Setting);
KEL_STATUS KelInitializeDefaultTestSetting(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS KelSetTestConfiguration(KEL_ADAPTER_HANDLE Handle, const void* Configuration);
KEL_STATUS KelGetTestConfiguration(KEL_ADAPTER_HANDLE Handle, void* Configuration);
KEL_STATUS KelSetSdpConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_SDP_CONFIGURATION* Configuration);
KEL_STATUS KelGetSdpConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_SDP_CONFIGURATION* Configuration);
KEL_STATUS KelSetSdpPinConfiguration(KEL_ADAPTER_HANDLE Handle, const void* Configuration);
KEL_STATUS KelSetSdpBasePeriod(KEL_ADAPTER_HANDLE Handle, uint64_t Mantissa, int32_t Exponent);
KEL_STATUS KelGetSdpBasePeriod(KEL_ADAPTER_HANDLE Handle, KEL_SCALED_VALUE* Period);
KEL_STATUS KelSetSdpMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode);
KEL_STATUS KelGetSdpMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode);
// 0xC86A2001 for a bad handle.
KEL_STATUS KelGetTransmitOffloadSettings(KEL_ADAPTER_HANDLE Handle, void* Settings);

// ---- IPsec ----

// The adapter's array (table size entries) is made on first use; the caller's array, if
// the header names one, is copied into it, and the stored header points to it.
KEL_STATUS KelSetIpSecConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_IPSEC_CONFIGURATION* Header);
// The header comes out with the caller's own array pointer, which receives the entries.
KEL_STATUS KelGetIpSecConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_IPSEC_CONFIGURATION* Header);
// Makes entry Index current and copies it out. No effect, 0, for a bad handle, an
// adapter without associations or an index not below the table size.
uint32_t KelSelectIpSecSa(KEL_ADAPTER_HANDLE Handle, uint32_t Index, KEL_IPSEC_SA* Association);
// The current index, its entry copied out; 0 without effect as above.
uint32_t KelGetCurrentIpSecSa(KEL_ADAPTER_HANDLE Handle, KEL_IPSEC_SA* Association);
// One test association with both flags set, handed to KelSetIpSecConfiguration.
KEL_STATUS KelInitializeDefaultTestBuffers(KEL_ADAPTER_HANDLE Handle);

// ---- filters ----

// Stores the caller's filters and derives ten default filters that none of them
// collides with; without CopyFilters only the header is stored.
KEL_STATUS KelSetTupleFilterConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_TUPLE_FILTER_CONFIGURATION* Header,
                                          bool CopyFilters);
KEL_STATUS KelGetTupleFilterConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_TUPLE_FILTER_CONFIGURATION* Header);
// The modules' default tuple filters: Count zeroed entries with First in front, every
// filter cleared first (the header's count byte 1); nothing is stored, and 0 returned,
// when the entries cannot be made or Count is 0.
KEL_STATUS KelStoreDefaultTupleFilters(KEL_ADAPTER_HANDLE Handle, uint32_t Count, const KEL_TUPLE_FILTER& First);
KEL_STATUS KelSetCorvantaFilterConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_FLOW_FILTER_CONFIGURATION* Header,
                                             bool CopyFilters);
KEL_STATUS KelGetCorvantaFilterConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_FLOW_FILTER_CONFIGURATION* Header);

// ---- scaled values and the SDP period ----

KEL_STATUS KelNormalizeScaledValues(KEL_SCALED_VALUE* A, KEL_SCALED_VALUE* B);
// 1000 / Divisor as a scaled value of at most Limit + 1 exponent steps; 1 for a zero
// divisor, a limit outside -1..5 or a dividend that would overflow.
KEL_STATUS KelMakeReciprocalScaledValue(uint64_t Divisor, int32_t Limit, KEL_SCALED_VALUE* Result);
// Dividend scaled by 1000 per exponent step from FirstExponent to SecondExponent, then
// divided by Divisor; 0 for a zero divisor.
uint64_t KelDivideScaledValue(uint64_t Divisor, int32_t FirstExponent, uint64_t Dividend, int32_t SecondExponent);
// Stores the period of Frequency with its half-period delay in base-period units when it
// is not shorter than the base period; 1 otherwise.
KEL_STATUS KelSetSdpPeriod(KEL_ADAPTER_HANDLE Handle, uint64_t Frequency, int32_t Limit, uint32_t Value);

// ---- connection types ----

// Registers a type not registered yet in the first free entry (a full registry keeps
// it out); the type is returned in every case.
uint32_t KelRegisterConnectionType(uint32_t Type, const char* Name);
// The registry's KEL_CONNECTION_TYPE_COUNT entries.
const KEL_CONNECTION_TYPE_ENTRY* KelGetConnectionTypeRegistry();
uint32_t KelGetConnectionType(KEL_ADAPTER_HANDLE Handle);
// *Count is the capacity on entry; a different count reported by the module is left for
// the caller with 0xC86A0002, so that a first call with 0 learns the size.
KEL_STATUS KelGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count);
// A type the module lists is handed to it; another changes nothing.
KEL_STATUS KelSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type);

// Base address with Index added to byte 2 (no carry); 1 for an index above 254.
KEL_STATUS KelDeriveMacAddress(const uint8_t* BaseMac, uint32_t Index, uint8_t* Mac);

// Frees the adapter's IPsec and filter arrays; part of KelReleaseAdapter.
void _KelFreeAdapterRecords(KEL_ADAPTER_STRUCTURE* Adapter);
