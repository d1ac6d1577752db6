// Adapter-held configuration records, the SDP period arithmetic and the connection types.
#include "kel/src/kelrecords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "kel/src/esxin/library/esxinlibrarymemory_i.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelslotfields.h"

namespace {

constexpr uint32_t MaskSdp = 0x100000;
constexpr uint64_t Thousand = 1000;
// KelMakeReciprocalScaledValue keeps its dividend within 64 bits for these limits.
constexpr int32_t LowestReciprocalLimit = -1;
constexpr int32_t HighestReciprocalLimit = 5;
constexpr uint32_t ModuleZeroMacTypeLimit = 65;  // above it, derived tuple filters use queue 0

struct KelDeleter {
    void operator()(void* Block) const { KEL_FREE(Block); }
};
template <typename T>
using KelBlock = std::unique_ptr<T, KelDeleter>;

// An array of Count zeroed records from the library's heap; null for a count of 0.
template <typename T>
T* AllocateZeroed(uint32_t Count)
{
    if (Count == 0 || Count > UINT32_MAX / sizeof(T)) {
        return nullptr;
    }
    T* block = static_cast<T*>(KEL_ALLOCATE(Count * static_cast<uint32_t>(sizeof(T))));
    if (block != nullptr) {
        std::fill_n(block, Count, T{});
    }
    return block;
}

// Set and get of a record kept whole in the adapter; Field names it in a checked adapter.
template <typename FieldOf>
KEL_STATUS StoreRecord(KEL_ADAPTER_HANDLE Handle, const void* Source, FieldOf Field)
{
    if (Source == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    auto& field = Field(*Handle);
    std::memcpy(&field, Source, sizeof(field));
    return KEL_SUCCESS;
}

template <typename FieldOf>
KEL_STATUS LoadRecord(KEL_ADAPTER_HANDLE Handle, void* Destination, FieldOf Field)
{
    if (Destination == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const auto& field = Field(*Handle);
    std::memcpy(Destination, &field, sizeof(field));
    return KEL_SUCCESS;
}

#define KEL_RECORD(Path) [](KEL_ADAPTER_STRUCTURE& Adapter) -> auto& { return Adapter.Path; }

// A header whose first member points to an array: it goes out with the caller's own
// array, which receives the adapter's entries when both arrays exist.
template <typename Header, typename Entry>
KEL_STATUS CopyOutKeepingArray(const Header& Stored, uint32_t Entries, Header* Caller, Entry* Header::*Array)
{
    Entry* callerArray = Caller->*Array;
    std::memcpy(static_cast<void*>(Caller), &Stored, sizeof(Header));
    Caller->*Array = callerArray;
    if (callerArray != nullptr && Stored.*Array != nullptr) {
        std::copy_n(Stored.*Array, Entries, callerArray);
    }
    return KEL_SUCCESS;
}

// ---- default filter derivation ----

// The residues prime to 30 that step the candidate pairs.
constexpr std::array<uint32_t, 8> Residues = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr uint32_t CandidateStep = 30;

// How one filter kind is stored, compared and derived.
struct TupleKind {
    using Header = KEL_TUPLE_FILTER_CONFIGURATION;
    using Filter = KEL_TUPLE_FILTER;
    static constexpr uint32_t FilterKind = KEL_FILTER_KIND_TUPLE;
    static constexpr uint32_t MaxCandidates = 2000;
    static Header& Stored(KEL_ADAPTER_STRUCTURE& Adapter) { return Adapter.Configuration.TupleFilters; }
    static uint32_t& Entries(KEL_ADAPTER_STRUCTURE& Adapter) { return Adapter.Configuration.TupleFilterEntries; }
    static bool Collides(const Filter& Given, uint32_t P, uint32_t Q)
    {
        return Given.FirstAddress == P || Given.SecondAddress == Q || Given.FirstPort == static_cast<uint16_t>(P) ||
               Given.SecondPort == static_cast<uint16_t>(Q);
    }
    static Filter Derive(const KEL_ADAPTER_STRUCTURE& Adapter, uint32_t N, uint32_t P, uint32_t Q)
    {
        Filter filter{};
        filter.FirstAddress = P;
        filter.SecondAddress = Q;
        filter.FirstPort = static_cast<uint16_t>(P);
        filter.SecondPort = static_cast<uint16_t>(Q);
        filter.Protocol = Adapter.MacType > ModuleZeroMacTypeLimit ? 0 : static_cast<uint8_t>(N % 3);
        return filter;
    }
};

struct FlowKind {
    using Header = KEL_FLOW_FILTER_CONFIGURATION;
    using Filter = KEL_FLOW_FILTER;
    static constexpr uint32_t FilterKind = KEL_FILTER_KIND_FLOW_STEERING;
    static constexpr uint32_t MaxCandidates = 8000;
    static constexpr uint16_t FlexibleWord = 2048;
    static Header& Stored(KEL_ADAPTER_STRUCTURE& Adapter) { return Adapter.Configuration.FlowFilters; }
    static uint32_t& Entries(KEL_ADAPTER_STRUCTURE& Adapter) { return Adapter.Configuration.FlowFilterEntries; }
    // The caller's first address words are compared, while the derived filters fill the
    // last: the collision test keeps the comparison it has always made.
    static bool Collides(const Filter& Given, uint32_t P, uint32_t Q)
    {
        return Given.FirstAddress[0] == P || Given.SecondAddress[0] == Q ||
               Given.FirstPort == static_cast<uint16_t>(P) || Given.SecondPort == static_cast<uint16_t>(Q);
    }
    static Filter Derive(const KEL_ADAPTER_STRUCTURE&, uint32_t N, uint32_t P, uint32_t Q)
    {
        Filter filter{};
        filter.FlowType = 1;
        filter.FirstAddress[3] = P;
        filter.SecondAddress[3] = Q;
        filter.FirstPort = static_cast<uint16_t>(P);
        filter.SecondPort = static_cast<uint16_t>(Q);
        filter.FlexibleWord = FlexibleWord;
        filter.Queue = static_cast<uint8_t>(N % 3);
        return filter;
    }
};

template <typename Kind>
void DeriveDefaultFilters(KEL_ADAPTER_STRUCTURE& Adapter, const typename Kind::Filter* Given, uint32_t GivenCount)
{
    typename Kind::Header& header = Kind::Stored(Adapter);
    std::fill(std::begin(header.Defaults), std::end(header.Defaults), typename Kind::Filter{});
    uint32_t stored = 0;
    uint32_t step = CandidateStep;
    for (uint32_t candidate = 0; candidate < Kind::MaxCandidates && stored < KEL_DEFAULT_FILTER_COUNT; candidate++) {
        const uint32_t p = Residues[candidate % Residues.size()] + step;
        const uint32_t q = Residues[(candidate + 1) % Residues.size()] + step;
        step += CandidateStep;
        const bool refused = std::any_of(Given, Given + GivenCount, [&](const typename Kind::Filter& Filter) {
            return Kind::Collides(Filter, p, q);
        });
        if (!refused) {
            header.Defaults[stored] = Kind::Derive(Adapter, stored, p, q);
            stored++;
        }
    }
}

template <typename Kind>
KEL_STATUS SetFilterConfiguration(KEL_ADAPTER_HANDLE Handle, const typename Kind::Header* Header, bool CopyFilters)
{
    using Filter = typename Kind::Filter;
    if (Header == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    typename Kind::Header& stored = Kind::Stored(*Handle);
    uint32_t& entries = Kind::Entries(*Handle);
    if (stored.Filters != nullptr) {
        Filter* kept = stored.Filters;
        stored = *Header;
        stored.Filters = kept;
        if (!CopyFilters) {
            return KEL_SUCCESS;
        }
    } else {
        if (!CopyFilters) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        const uint32_t capacity = KelGetFilterCount(Handle, Kind::FilterKind);
        Filter* made = AllocateZeroed<Filter>(capacity);
        if (made == nullptr && capacity != 0) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        stored = *Header;
        stored.Filters = made;
        entries = capacity;
    }
    if (Header->Filters == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    std::copy_n(Header->Filters, entries, stored.Filters);
    // The test tuples must match no stored filter, whatever the header's count byte says
    // (the families use that byte as a flag).
    DeriveDefaultFilters<Kind>(*Handle, stored.Filters, entries);
    return KEL_SUCCESS;
}

template <typename Kind>
KEL_STATUS GetFilterConfiguration(KEL_ADAPTER_HANDLE Handle, typename Kind::Header* Header)
{
    if (Header == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    return CopyOutKeepingArray(Kind::Stored(*Handle), Kind::Entries(*Handle), Header, &Kind::Header::Filters);
}

// ---- scaled values ----

// Value x 1000^Steps; a wrapped product reaches 0 within a few steps and stays there.
uint64_t ScaleUp(uint64_t Value, uint64_t Steps)
{
    for (uint64_t step = 0; step < Steps && Value != 0; step++) {
        Value *= Thousand;
    }
    return Value;
}

uint64_t ScaleDown(uint64_t Value, uint64_t Steps)
{
    for (uint64_t step = 0; step < Steps && Value != 0; step++) {
        Value /= Thousand;
    }
    return Value;
}

uint64_t ExponentDistance(int32_t A, int32_t B)
{
    return static_cast<uint64_t>(std::max(A, B)) - static_cast<uint64_t>(static_cast<int64_t>(std::min(A, B)));
}

// ---- connection types ----

std::array<KEL_CONNECTION_TYPE_ENTRY, KEL_CONNECTION_TYPE_COUNT> ConnectionTypes{};

constexpr uint32_t MediaCopper = 0;
constexpr uint32_t MediaFiber = 1;
constexpr uint32_t MediaSerdes = 3;

}  // namespace

// ---- offload modes ----

uint32_t KelGetOffloadCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? Handle->OffloadCapabilities : 0;
}

uint32_t KelGetOffloadMode(KEL_ADAPTER_HANDLE Handle)
{
    return KelIsAdapterHandleValid(Handle) ? Handle->OffloadModes : 0;
}

bool KelIsOffloadCapabilitySupported(KEL_ADAPTER_HANDLE Handle, uint32_t Bits)
{
    return KelIsAdapterHandleValid(Handle) && (Handle->OffloadCapabilities & Bits) == Bits;
}

bool KelIsOffloadModeEnabled(KEL_ADAPTER_HANDLE Handle, uint32_t Bits)
{
    return KelIsAdapterHandleValid(Handle) && (Handle->OffloadModes & Bits) == Bits;
}

KEL_STATUS KelSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Modes)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t capabilities = Handle->OffloadCapabilities;
    if ((Modes == 0 && capabilities == 0) || Modes == Handle->OffloadModes) {
        return KEL_SUCCESS;
    }
    if ((Modes & ~capabilities) != 0) {
        return KEL_INVALID_PARAMETER;
    }
    const auto slot = Handle->Operations.KelSetOffloadMode;
    const KEL_STATUS status = slot != nullptr ? slot(Handle, Modes, capabilities) : KEL_STATUS_NOT_IMPLEMENTED;
    // After a failure the hardware's modes are unknown: none counts as enabled.
    Handle->OffloadModes = status == KEL_SUCCESS ? Modes : 0;
    return status;
}

KEL_STATUS KelSetDcbMode(KEL_ADAPTER_HANDLE Handle, bool Enable, void* Settings)
{
    if (Settings == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const auto slot = Handle->Operations.KelSetDcbMode;
    const KEL_STATUS status = slot != nullptr ? slot(Handle, Enable, Settings) : KEL_STATUS_NOT_IMPLEMENTED;
    if (status == KEL_SUCCESS) {
        KelSetOffloadMode(Handle, Enable ? KEL_OFFLOAD_DCB : 0);
    }
    return status;
}

// ---- plain records ----

KEL_STATUS KelSetDiagnosticSetting(KEL_ADAPTER_HANDLE Handle, const uint32_t* Setting)
{
    return StoreRecord(Handle, Setting, KEL_RECORD(Configuration.DiagnosticSetting));
}

KEL_STATUS KelGetDiagnosticSetting(KEL_ADAPTER_HANDLE Handle, uint32_t* Setting)
{
    return LoadRecord(Handle, Setting, KEL_RECORD(Configuration.DiagnosticSetting));
}

KEL_STATUS KelInitializeDefaultTestSetting(KEL_ADAPTER_HANDLE Handle)
{
    const uint32_t setting = KEL_DEFAULT_DIAGNOSTIC_SETTING;
    return KelSetDiagnosticSetting(Handle, &setting);
}

KEL_STATUS KelSetTestConfiguration(KEL_ADAPTER_HANDLE Handle, const void* Configuration)
{
    return StoreRecord(Handle, Configuration, KEL_RECORD(Configuration.TestConfiguration));
}

KEL_STATUS KelGetTestConfiguration(KEL_ADAPTER_HANDLE Handle, void* Configuration)
{
    return LoadRecord(Handle, Configuration, KEL_RECORD(Configuration.TestConfiguration));
}

KEL_STATUS KelSetSdpConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_SDP_CONFIGURATION* Configuration)
{
    return StoreRecord(Handle, Configuration, KEL_RECORD(Configuration.SdpClockOutput));
}

KEL_STATUS KelGetSdpConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_SDP_CONFIGURATION* Configuration)
{
    return LoadRecord(Handle, Configuration, KEL_RECORD(Configuration.SdpClockOutput));
}

KEL_STATUS KelSetSdpPinConfiguration(KEL_ADAPTER_HANDLE Handle, const void* Configuration)
{
    return StoreRecord(Handle, Configuration, KEL_RECORD(Configuration.SdpPinConfiguration));
}

KEL_STATUS KelSetSdpBasePeriod(KEL_ADAPTER_HANDLE Handle, uint64_t Mantissa, int32_t Exponent)
{
    const KEL_SCALED_VALUE period{Mantissa, Exponent, 0};
    return StoreRecord(Handle, &period, KEL_RECORD(Configuration.SdpClockOutput.BasePeriod));
}

KEL_STATUS KelGetSdpBasePeriod(KEL_ADAPTER_HANDLE Handle, KEL_SCALED_VALUE* Period)
{
    return LoadRecord(Handle, Period, KEL_RECORD(Configuration.SdpClockOutput.BasePeriod));
}

KEL_STATUS KelSetSdpMode(KEL_ADAPTER_HANDLE Handle, uint32_t Mode)
{
    return StoreRecord(Handle, &Mode, KEL_RECORD(Configuration.SdpClockOutput.Mode));
}

// A null output is refused like every other record's.
KEL_STATUS KelGetSdpMode(KEL_ADAPTER_HANDLE Handle, uint32_t* Mode)
{
    return LoadRecord(Handle, Mode, KEL_RECORD(Configuration.SdpClockOutput.Mode));
}

KEL_STATUS KelGetTransmitOffloadSettings(KEL_ADAPTER_HANDLE Handle, void* Settings)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    return LoadRecord(Handle, Settings, KEL_RECORD(TransmitOffloadSettings));
}

// ---- IPsec ----

KEL_STATUS KelSetIpSecConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_IPSEC_CONFIGURATION* Header)
{
    if (Header == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_ADAPTER_CONFIGURATION_RECORDS& records = Handle->Configuration;
    KEL_IPSEC_SA* array = records.IpSec.Associations;
    if (array == nullptr) {
        const uint32_t tableSize = KelGetIpSecSaTableSize(Handle);
        array = AllocateZeroed<KEL_IPSEC_SA>(tableSize);
        if (array == nullptr && tableSize != 0) {
            return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
        }
        records.IpSecEntries = tableSize;
    }
    records.IpSec = *Header;
    if (Header->Associations != nullptr && array != nullptr) {
        std::copy_n(Header->Associations, records.IpSecEntries, array);
    }
    records.IpSec.Associations = array;
    return KEL_SUCCESS;
}

KEL_STATUS KelGetIpSecConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_IPSEC_CONFIGURATION* Header)
{
    if (Header == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const KEL_ADAPTER_CONFIGURATION_RECORDS& records = Handle->Configuration;
    return CopyOutKeepingArray(records.IpSec, records.IpSecEntries, Header, &KEL_IPSEC_CONFIGURATION::Associations);
}

// A handle that is not registered, an adapter without associations and an index past
// the table are refused like a null handle.
uint32_t KelSelectIpSecSa(KEL_ADAPTER_HANDLE Handle, uint32_t Index, KEL_IPSEC_SA* Association)
{
    if (Association == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return 0;
    }
    KEL_ADAPTER_CONFIGURATION_RECORDS& records = Handle->Configuration;
    const uint8_t current = static_cast<uint8_t>(Index);
    if (records.IpSec.Associations == nullptr || Index >= records.IpSecEntries) {
        return 0;
    }
    records.IpSec.CurrentIndex = current;
    *Association = records.IpSec.Associations[current];
    return 0;
}

uint32_t KelGetCurrentIpSecSa(KEL_ADAPTER_HANDLE Handle, KEL_IPSEC_SA* Association)
{
    if (Association == nullptr || !KelIsAdapterHandleValid(Handle)) {
        return 0;
    }
    const KEL_ADAPTER_CONFIGURATION_RECORDS& records = Handle->Configuration;
    const uint8_t current = records.IpSec.CurrentIndex;
    if (records.IpSec.Associations == nullptr || current >= records.IpSecEntries) {
        return 0;
    }
    *Association = records.IpSec.Associations[current];
    return current;
}

KEL_STATUS KelInitializeDefaultTestBuffers(KEL_ADAPTER_HANDLE Handle)
{
    // The test association: a key of one repeated 16-bit pattern, its identifier and a
    // 64-bit starting value.
    constexpr uint32_t KeyPattern = 0x5AA55AA5;
    constexpr uint32_t KeyFirstDword = 1;
    constexpr uint32_t KeyDwords = 4;
    constexpr uint32_t IdentifierDword = 8;
    constexpr uint32_t Identifier = 0x100;
    constexpr uint32_t ValueDword = 11;
    constexpr uint64_t Value = 1;

    const uint32_t tableSize = KelGetIpSecSaTableSize(Handle);
    if (tableSize == 0) {
        return KEL_INVALID_PARAMETER;
    }
    // An allocation failure is reported, not taken for success.
    KelBlock<KEL_IPSEC_SA> table(AllocateZeroed<KEL_IPSEC_SA>(tableSize));
    if (!table) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    KEL_IPSEC_SA& first = table.get()[0];
    std::fill_n(first.Dwords + KeyFirstDword, KeyDwords, KeyPattern);
    first.Dwords[IdentifierDword] = Identifier;
    first.Dwords[ValueDword] = static_cast<uint32_t>(Value);
    first.Dwords[ValueDword + 1] = static_cast<uint32_t>(Value >> 32);
    KEL_IPSEC_CONFIGURATION header{};
    header.Associations = table.get();
    header.Count = 1;
    header.Flags[0] = 1;
    header.Flags[1] = 1;
    return KelSetIpSecConfiguration(Handle, &header);
}

// ---- filters ----

KEL_STATUS KelSetTupleFilterConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_TUPLE_FILTER_CONFIGURATION* Header,
                                          bool CopyFilters)
{
    return SetFilterConfiguration<TupleKind>(Handle, Header, CopyFilters);
}

KEL_STATUS KelGetTupleFilterConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_TUPLE_FILTER_CONFIGURATION* Header)
{
    return GetFilterConfiguration<TupleKind>(Handle, Header);
}

KEL_STATUS KelStoreDefaultTupleFilters(KEL_ADAPTER_HANDLE Handle, uint32_t Count, const KEL_TUPLE_FILTER& First)
{
    KelBlock<KEL_TUPLE_FILTER> filters(Count != 0 ? AllocateZeroed<KEL_TUPLE_FILTER>(Count) : nullptr);
    if (!filters) {
        return KEL_SUCCESS;
    }
    filters.get()[0] = First;
    KEL_TUPLE_FILTER_CONFIGURATION header{};
    header.Filters = filters.get();
    header.Count = 1;
    KelSetTupleFilterConfiguration(Handle, &header, true);
    return KEL_SUCCESS;
}

KEL_STATUS KelSetCorvantaFilterConfiguration(KEL_ADAPTER_HANDLE Handle, const KEL_FLOW_FILTER_CONFIGURATION* Header,
                                             bool CopyFilters)
{
    return SetFilterConfiguration<FlowKind>(Handle, Header, CopyFilters);
}

KEL_STATUS KelGetCorvantaFilterConfiguration(KEL_ADAPTER_HANDLE Handle, KEL_FLOW_FILTER_CONFIGURATION* Header)
{
    return GetFilterConfiguration<FlowKind>(Handle, Header);
}

// ---- scaled values and the SDP period ----

KEL_STATUS KelNormalizeScaledValues(KEL_SCALED_VALUE* A, KEL_SCALED_VALUE* B)
{
    if (A == nullptr || B == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    KEL_SCALED_VALUE& larger = A->Exponent > B->Exponent ? *A : *B;
    const KEL_SCALED_VALUE& smaller = A->Exponent > B->Exponent ? *B : *A;
    larger.Mantissa = ScaleUp(larger.Mantissa, ExponentDistance(larger.Exponent, smaller.Exponent));
    larger.Exponent = smaller.Exponent;
    return KEL_SUCCESS;
}

// Limits outside -1..5 and dividends past 64 bits would give a wrapped, wrong value.
KEL_STATUS KelMakeReciprocalScaledValue(uint64_t Divisor, int32_t Limit, KEL_SCALED_VALUE* Result)
{
    if (Result == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Result = KEL_SCALED_VALUE{0, 0, 0};
    if (Limit < LowestReciprocalLimit || Limit > HighestReciprocalLimit) {
        return KEL_INVALID_PARAMETER;
    }
    Result->Exponent = Limit + 1;
    if (Divisor == 0) {
        return KEL_INVALID_PARAMETER;
    }
    uint64_t dividend = Thousand;
    if (Limit != -1 && dividend % Divisor != 0) {
        for (int32_t limit = Limit;; limit--) {
            if (dividend > UINT64_MAX / Thousand) {
                return KEL_INVALID_PARAMETER;
            }
            dividend *= Thousand;
            if (limit == 0) {
                Result->Exponent = 0;
                break;
            }
            if (dividend % Divisor == 0) {
                Result->Exponent = limit;
                break;
            }
        }
    }
    Result->Mantissa = dividend / Divisor;
    return KEL_SUCCESS;
}

uint64_t KelDivideScaledValue(uint64_t Divisor, int32_t FirstExponent, uint64_t Dividend, int32_t SecondExponent)
{
    if (Divisor == 0) {
        return 0;
    }
    const uint64_t steps = ExponentDistance(FirstExponent, SecondExponent);
    const uint64_t scaled =
        FirstExponent < SecondExponent ? ScaleUp(Dividend, steps) : ScaleDown(Dividend, steps);
    return scaled / Divisor;
}

KEL_STATUS KelSetSdpPeriod(KEL_ADAPTER_HANDLE Handle, uint64_t Frequency, int32_t Limit, uint32_t Value)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        KelDebugPrint(MaskSdp, "Sdp Delay = %llu\n", 0ULL);
        return KEL_INVALID_PARAMETER;
    }
    KEL_SDP_CONFIGURATION& sdp = Handle->Configuration.SdpClockOutput;
    KEL_SCALED_VALUE period{};
    const KEL_STATUS reciprocal = KelMakeReciprocalScaledValue(Frequency, Limit, &period);
    KEL_SCALED_VALUE base = sdp.BasePeriod;
    KelNormalizeScaledValues(&base, &period);
    const uint64_t delay = KelDivideScaledValue(base.Mantissa, base.Exponent, period.Mantissa, period.Exponent) / 2;
    // A period that could not be made is refused like one shorter than the base period.
    if (reciprocal == KEL_SUCCESS && period.Mantissa >= base.Mantissa) {
        sdp.Period = period;
        sdp.Value = Value;
        sdp.HalfPeriodDelay = delay;
        KelDebugPrint(MaskSdp, "Sdp Delay = %llu\n", static_cast<unsigned long long>(delay));
        return KEL_SUCCESS;
    }
    sdp.Value = 0;
    sdp.HalfPeriodDelay = 0;
    KelDebugPrint(MaskSdp, "Sdp Delay = %llu\n", static_cast<unsigned long long>(delay));
    return KEL_INVALID_PARAMETER;
}

// ---- records the modules fill through their slots ----

uint32_t KelReversedBitField(uint64_t Word, uint32_t First, uint32_t Width)
{
    return KelReverseBits(static_cast<uint32_t>(Word >> First) & ((1u << Width) - 1), Width);
}

KEL_STATUS KelDecodeManufacturingWord(uint64_t Word, KEL_MANUFACTURING_INFO* Info)
{
    KEL_MANUFACTURING_INFO info{};
    info.Raw = Word;
    info.Bits0To1 = static_cast<uint8_t>(KelReversedBitField(Word, 0, 2));
    info.Bits2To5 = static_cast<uint8_t>(KelReversedBitField(Word, 2, 4));
    info.Bits6To11 = static_cast<uint8_t>(KelReversedBitField(Word, 6, 6));
    info.Bits12To21 = static_cast<uint16_t>(KelReversedBitField(Word, 12, 10));
    const uint32_t wide = KelReversedBitField(Word, 22, 14);
    info.Bits22To35High = wide >> 4;
    info.Bits22To35Low = static_cast<uint8_t>(wide & 0xF);
    const uint32_t first = KelReversedBitField(Word, 36, 7);
    info.Bits36To42 = static_cast<uint8_t>(first & 0x3F);
    info.Bits36To42Flag = static_cast<uint8_t>(first >> 6);
    const uint32_t second = KelReversedBitField(Word, 43, 7);
    info.Bits43To49 = static_cast<uint8_t>(second & 0x3F);
    info.Bits43To49Flag = static_cast<uint8_t>(second >> 6);
    info.Bit50 = static_cast<uint8_t>(Word >> 50 & 1);
    info.Valid = Word != 0 && info.Bits2To5 >= 6 && info.Bits2To5 <= 12;
    *Info = info;
    return info.Valid != 0 ? KEL_SUCCESS : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS KelStorePacketContext(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context,
                                 bool (*PerFrame)(size_t At))
{
    if (Context == nullptr) {
        return 1;
    }
    static_assert(sizeof(Handle->TransmitOffloadSettings) == sizeof(KEL_PACKET_CONTEXT_INFO));
    uint8_t* stored = Handle->TransmitOffloadSettings;
    const auto* next = reinterpret_cast<const uint8_t*>(Context);
    bool changed = false;
    for (size_t at = 0; at < sizeof(KEL_PACKET_CONTEXT_INFO); at++) {
        changed = changed || (!PerFrame(at) && stored[at] != next[at]);
    }
    std::memcpy(stored, next, sizeof(KEL_PACKET_CONTEXT_INFO));
    if (changed) {
        stored[offsetof(KEL_PACKET_CONTEXT_INFO, Changed)] = 1;
    }
    return KEL_SUCCESS;
}

// ---- connection types ----

uint32_t KelRegisterConnectionType(uint32_t Type, const char* Name)
{
    // Entries are taken in order and never freed, so the used ones come first.
    for (KEL_CONNECTION_TYPE_ENTRY& entry : ConnectionTypes) {
        if (entry.Used != 0 && entry.Type == static_cast<int32_t>(Type)) {
            return Type;
        }
        if (entry.Used == 0) {
            entry.Used = 1;
            entry.Type = static_cast<int32_t>(Type);
            KelStringCopySafe(entry.Name, sizeof(entry.Name), Name != nullptr ? Name : "", sizeof(entry.Name) - 1);
            return Type;
        }
    }
    return Type;
}

const KEL_CONNECTION_TYPE_ENTRY* KelGetConnectionTypeRegistry() { return ConnectionTypes.data(); }

uint32_t KelGetConnectionType(KEL_ADAPTER_HANDLE Handle)
{
    KelRegisterConnectionType(KEL_CONNECTION_UNKNOWN, "Unknown");
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_CONNECTION_UNKNOWN;
    }
    const auto slot = Handle->Operations.KelGetConnectionType;
    const uint32_t type = slot != nullptr ? slot(Handle) : KEL_CONNECTION_UNKNOWN;
    if (type != KEL_CONNECTION_UNKNOWN) {
        return type;
    }
    switch (KelGetMediaType(Handle)) {
    case MediaCopper:
        return KelRegisterConnectionType(KEL_CONNECTION_COPPER, "Copper");
    case MediaFiber:
        return KEL_CONNECTION_FIBER;
    case MediaSerdes:
        return KEL_CONNECTION_SERDES;
    default:
        return KEL_CONNECTION_UNKNOWN;
    }
}

KEL_STATUS KelGetSupportedConnectionTypes(KEL_ADAPTER_HANDLE Handle, uint32_t* Types, uint32_t* Count)
{
    if (Count == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint32_t asked = *Count;
    *Count = 0;
    std::array<uint32_t, KEL_CONNECTION_TYPE_COUNT> listed{};
    const auto slot = Handle->Operations.KelGetSupportedConnectionTypes;
    const KEL_STATUS status = slot != nullptr ? slot(Handle, listed.data(), Count) : KEL_STATUS_NOT_IMPLEMENTED;
    if (*Count != asked || Types == nullptr) {
        return KEL_STATUS_NOT_ENOUGH_SPACE;
    }
    std::copy_n(listed.begin(), std::min<uint32_t>(*Count, KEL_CONNECTION_TYPE_COUNT), Types);
    return status;
}

KEL_STATUS KelSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type)
{
    if (!KelIsAdapterHandleValid(Handle)) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Type == KelGetConnectionType(Handle)) {
        return KEL_SUCCESS;
    }
    uint32_t count = 0;
    KelGetSupportedConnectionTypes(Handle, nullptr, &count);
    count = std::min<uint32_t>(count, KEL_CONNECTION_TYPE_COUNT);
    KelBlock<uint32_t> list(AllocateZeroed<uint32_t>(std::max<uint32_t>(count, 1)));
    if (!list) {
        return KEL_STATUS_RESOURCE_ALLOCATION_FAILED;
    }
    const KEL_STATUS status = KelGetSupportedConnectionTypes(Handle, list.get(), &count);
    const uint32_t* begin = list.get();
    const uint32_t* end = begin + std::min<uint32_t>(count, KEL_CONNECTION_TYPE_COUNT);
    const uint32_t* entry = std::find(begin, end, Type);
    if (entry == end) {
        return status;
    }
    const auto slot = Handle->Operations.KelSetConnectionType;
    return slot != nullptr ? slot(Handle, Type, entry, end, Handle) : KEL_STATUS_NOT_IMPLEMENTED;
}

KEL_STATUS KelDeriveMacAddress(const uint8_t* BaseMac, uint32_t Index, uint8_t* Mac)
{
    constexpr uint32_t HighestIndex = 254;
    if (BaseMac == nullptr || Mac == nullptr || Index > HighestIndex) {
        return KEL_INVALID_PARAMETER;
    }
    std::memmove(Mac, BaseMac, 6);
    Mac[2] = static_cast<uint8_t>(Mac[2] + Index);
    return KEL_SUCCESS;
}

void _KelFreeAdapterRecords(KEL_ADAPTER_STRUCTURE* Adapter)
{
    if (Adapter == nullptr) {
        return;
    }
    KEL_ADAPTER_CONFIGURATION_RECORDS& records = Adapter->Configuration;
    KEL_FREE(records.IpSec.Associations);
    KEL_FREE(records.TupleFilters.Filters);
    KEL_FREE(records.FlowFilters.Filters);
    records.IpSec.Associations = nullptr;
    records.TupleFilters.Filters = nullptr;
    records.FlowFilters.Filters = nullptr;
    records.IpSecEntries = 0;
    records.TupleFilterEntries = 0;
    records.FlowFilterEntries = 0;
}
