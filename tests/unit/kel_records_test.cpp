// The records an adapter holds, through the public functions on a simulated adapter whose
// offload, DCB and connection-type slots and whose counts are test fakes: offload modes,
// IPsec associations, the derived default filters, the SDP period and the connection
// types.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "tests/unit/kel_front_end_fixture.h"
#include "tests/unit/kel_hooked_adapter.h"

namespace kel_records_test {
namespace {

// What the fake slots answer and what they were asked.
struct FakeModule {
    KEL_STATUS OffloadStatus = KEL_SUCCESS;
    std::vector<std::pair<uint32_t, uint32_t>> OffloadCalls;  // modes, capabilities
    KEL_STATUS DcbStatus = KEL_SUCCESS;
    uint32_t TupleFilters = 4;
    uint32_t FlowFilters = 2;
    uint32_t SaTableSize = 4;
    uint32_t MediaType = 0;
    uint32_t ConnectionType = 0;
    std::vector<uint32_t> Supported = {1, 2, 4};
    std::vector<std::vector<uint32_t>> SetCalls;  // type, index of the entry, entries to the end
};
FakeModule Fake;

KEL_STATUS FakeSetOffloadMode(KEL_ADAPTER_HANDLE, uint32_t Modes, uint32_t Capabilities)
{
    Fake.OffloadCalls.emplace_back(Modes, Capabilities);
    return Fake.OffloadStatus;
}
KEL_STATUS FakeSetDcbMode(KEL_ADAPTER_HANDLE, bool, void*) { return Fake.DcbStatus; }
uint32_t FakeFilterCount(KEL_ADAPTER_HANDLE, uint32_t Kind)
{
    return Kind == KEL_FILTER_KIND_TUPLE ? Fake.TupleFilters : Fake.FlowFilters;
}
uint32_t FakeSaTableSize(KEL_ADAPTER_HANDLE) { return Fake.SaTableSize; }
uint32_t FakeMediaType(KEL_ADAPTER_HANDLE) { return Fake.MediaType; }
uint32_t FakeConnectionType(KEL_ADAPTER_HANDLE) { return Fake.ConnectionType; }
KEL_STATUS FakeSupportedTypes(KEL_ADAPTER_HANDLE, uint32_t* Types, uint32_t* Count)
{
    std::copy(Fake.Supported.begin(), Fake.Supported.end(), Types);
    *Count = static_cast<uint32_t>(Fake.Supported.size());
    return KEL_SUCCESS;
}
KEL_STATUS FakeSetConnectionType(KEL_ADAPTER_HANDLE Handle, uint32_t Type, const uint32_t* Entry,
                                 const uint32_t* End, KEL_ADAPTER_STRUCTURE* Adapter)
{
    EXPECT_EQ(Adapter, Handle);
    Fake.SetCalls.push_back({Type, *Entry, static_cast<uint32_t>(End - Entry)});
    return KEL_SUCCESS;
}

constexpr uint32_t Capabilities = 0x0010000F;

void InstallFakes(KEL_ADAPTER_STRUCTURE& Adapter)
{
    KEL_ADAPTER_OPERATIONS& ops = Adapter.Operations;
    Adapter.OffloadCapabilities = Capabilities;
    ops.KelSetOffloadMode = FakeSetOffloadMode;
    ops.KelSetDcbMode = FakeSetDcbMode;
    ops.KelGetFilterCount = FakeFilterCount;
    ops.KelGetIpSecSaTableSize = FakeSaTableSize;
    ops.KelGetMediaType = FakeMediaType;
    ops.KelGetConnectionType = FakeConnectionType;
    ops.KelGetSupportedConnectionTypes = FakeSupportedTypes;
    ops.KelSetConnectionType = FakeSetConnectionType;
}

class KelRecordsTest : public keltest::HookedAdapterTest {
protected:
    void SetUp() override
    {
        HookedAdapterTest::SetUp();
        Fake = FakeModule{};
        Start();
        Handle = OpenWithSlots(InstallFakes);
        ASSERT_NE(Handle, nullptr);
    }
    KEL_ADAPTER_HANDLE Handle = nullptr;
};

// ---- offload modes ----

TEST_F(KelRecordsTest, OffloadModeFollowsTheModuleAndIsRefusedOutsideTheCapabilities)
{
    ASSERT_EQ(KelSetOffloadMode(Handle, 0x3), KEL_SUCCESS);
    EXPECT_EQ(KelGetOffloadMode(Handle), 0x3u);
    EXPECT_EQ(Fake.OffloadCalls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x3, Capabilities}}));
    EXPECT_TRUE(KelIsOffloadModeEnabled(Handle, 0x2));
    EXPECT_FALSE(KelIsOffloadModeEnabled(Handle, 0x6));
    EXPECT_TRUE(KelIsOffloadCapabilitySupported(Handle, 0x100003));
    EXPECT_FALSE(KelIsOffloadCapabilitySupported(Handle, 0x10));

    struct Case {
        const char* Name;
        uint32_t Modes;
        KEL_STATUS Module;
        KEL_STATUS Expected;
        uint32_t ModesAfter;
        size_t Calls;
    };
    const Case cases[] = {
        {"the enabled modes again", 0x3, KEL_SUCCESS, KEL_SUCCESS, 0x3, 0},
        {"a bit outside the capabilities", 0x13, KEL_SUCCESS, KEL_INVALID_PARAMETER, 0x3, 0},
        {"the module fails", 0x1, 0xC86A0A02, 0xC86A0A02, 0, 1},
        {"after a failure none is enabled", 0x1, KEL_SUCCESS, KEL_SUCCESS, 0x1, 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Fake.OffloadCalls.clear();
        Fake.OffloadStatus = item.Module;
        EXPECT_EQ(KelSetOffloadMode(Handle, item.Modes), item.Expected);
        EXPECT_EQ(KelGetOffloadMode(Handle), item.ModesAfter);
        EXPECT_EQ(Fake.OffloadCalls.size(), item.Calls);
    }

    Handle->Operations.KelSetOffloadMode = nullptr;
    EXPECT_EQ(KelSetOffloadMode(Handle, 0x2), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelGetOffloadMode(Handle), 0u);
    EXPECT_EQ(KelSetOffloadMode(keltest::ReleasedHandle(), 0x1), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetOffloadCapabilities(keltest::ReleasedHandle()), 0u);
}

TEST_F(KelRecordsTest, DcbModeSwitchesTheDcbOffloadOnlyAfterTheModuleAgrees)
{
    uint32_t settings[2] = {};
    EXPECT_EQ(KelSetDcbMode(Handle, true, nullptr), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelSetDcbMode(Handle, true, settings), KEL_SUCCESS);
    EXPECT_EQ(KelGetOffloadMode(Handle), KEL_OFFLOAD_DCB);
    Fake.DcbStatus = 0xC86A0A02;
    EXPECT_EQ(KelSetDcbMode(Handle, false, settings), 0xC86A0A02u);
    EXPECT_EQ(KelGetOffloadMode(Handle), KEL_OFFLOAD_DCB);
    Fake.DcbStatus = KEL_SUCCESS;
    ASSERT_EQ(KelSetDcbMode(Handle, false, settings), KEL_SUCCESS);
    EXPECT_EQ(KelGetOffloadMode(Handle), 0u);
}

// ---- plain records ----

TEST_F(KelRecordsTest, PlainRecordsRoundTripAndRefuseNullsAndBadHandles)
{
    EXPECT_EQ(KelInitializeDefaultTestSetting(Handle), KEL_SUCCESS);
    uint32_t setting = 0;
    ASSERT_EQ(KelGetDiagnosticSetting(Handle, &setting), KEL_SUCCESS);
    EXPECT_EQ(setting, 560u);

    std::array<uint8_t, KEL_TEST_CONFIGURATION_SIZE> configuration{};
    configuration.front() = 0x11;
    configuration.back() = 0x22;
    ASSERT_EQ(KelSetTestConfiguration(Handle, configuration.data()), KEL_SUCCESS);
    std::array<uint8_t, KEL_TEST_CONFIGURATION_SIZE> back{};
    ASSERT_EQ(KelGetTestConfiguration(Handle, back.data()), KEL_SUCCESS);
    EXPECT_EQ(back, configuration);

    ASSERT_EQ(KelSetSdpMode(Handle, 3), KEL_SUCCESS);
    ASSERT_EQ(KelSetSdpBasePeriod(Handle, 8, 2), KEL_SUCCESS);
    KEL_SDP_CONFIGURATION sdp{};
    ASSERT_EQ(KelGetSdpConfiguration(Handle, &sdp), KEL_SUCCESS);
    EXPECT_EQ(sdp.Mode, 3u);
    EXPECT_EQ(sdp.BasePeriod.Mantissa, 8u);
    EXPECT_EQ(sdp.BasePeriod.Exponent, 2);
    uint32_t mode = 0;
    ASSERT_EQ(KelGetSdpMode(Handle, &mode), KEL_SUCCESS);
    EXPECT_EQ(mode, 3u);

    // A null output of the mode query is refused like every other record's.
    EXPECT_EQ(KelGetSdpMode(Handle, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelGetDiagnosticSetting(Handle, nullptr), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelSetTestConfiguration(keltest::ReleasedHandle(), configuration.data()), KEL_INVALID_PARAMETER);
    uint8_t offload[KEL_TRANSMIT_OFFLOAD_SETTINGS_SIZE];
    EXPECT_EQ(KelGetTransmitOffloadSettings(keltest::ReleasedHandle(), offload), KEL_STATUS_ADAPTER_HANDLE_INVALID);
    EXPECT_EQ(KelGetTransmitOffloadSettings(Handle, offload), KEL_SUCCESS);
}

// ---- IPsec ----

TEST_F(KelRecordsTest, IpSecAssociationsAreTheAdaptersCopyAndSelectionStaysInTheTable)
{
    std::array<KEL_IPSEC_SA, 4> mine{};
    for (uint32_t index = 0; index < mine.size(); index++) {
        mine[index].Dwords[0] = 0xA0 + index;
    }
    KEL_IPSEC_CONFIGURATION header{};
    header.Associations = mine.data();
    header.Count = 3;
    ASSERT_EQ(KelSetIpSecConfiguration(Handle, &header), KEL_SUCCESS);
    mine[2].Dwords[0] = 0;  // the adapter keeps its own copy

    std::array<KEL_IPSEC_SA, 4> out{};
    KEL_IPSEC_CONFIGURATION back{};
    back.Associations = out.data();
    ASSERT_EQ(KelGetIpSecConfiguration(Handle, &back), KEL_SUCCESS);
    EXPECT_EQ(back.Associations, out.data());
    EXPECT_EQ(back.Count, 3);
    EXPECT_EQ(out[2].Dwords[0], 0xA2u);

    KEL_IPSEC_SA selected{};
    EXPECT_EQ(KelSelectIpSecSa(Handle, 2, &selected), 0u);
    EXPECT_EQ(selected.Dwords[0], 0xA2u);
    KEL_IPSEC_SA current{};
    EXPECT_EQ(KelGetCurrentIpSecSa(Handle, &current), 2u);
    EXPECT_EQ(current.Dwords[0], 0xA2u);

    // An index past the table, a released handle and a null output change nothing.
    selected = {};
    EXPECT_EQ(KelSelectIpSecSa(Handle, 4, &selected), 0u);
    EXPECT_EQ(KelSelectIpSecSa(keltest::ReleasedHandle(), 1, &selected), 0u);
    EXPECT_EQ(KelSelectIpSecSa(Handle, 1, nullptr), 0u);
    EXPECT_EQ(selected.Dwords[0], 0u);
    EXPECT_EQ(KelGetCurrentIpSecSa(Handle, &current), 2u);
    EXPECT_EQ(KelGetCurrentIpSecSa(keltest::ReleasedHandle(), &current), 0u);
}

TEST_F(KelRecordsTest, AnAdapterWithoutAssociationsSelectsNothing)
{
    Fake.SaTableSize = 0;
    KEL_IPSEC_SA selected{};
    selected.Dwords[0] = 7;
    EXPECT_EQ(KelSelectIpSecSa(Handle, 0, &selected), 0u);
    EXPECT_EQ(KelGetCurrentIpSecSa(Handle, &selected), 0u);
    EXPECT_EQ(selected.Dwords[0], 7u);
    EXPECT_EQ(KelInitializeDefaultTestBuffers(Handle), KEL_INVALID_PARAMETER);

    Fake.SaTableSize = 4;
    ASSERT_EQ(KelInitializeDefaultTestBuffers(Handle), KEL_SUCCESS);
    KEL_IPSEC_CONFIGURATION header{};
    ASSERT_EQ(KelGetIpSecConfiguration(Handle, &header), KEL_SUCCESS);
    EXPECT_EQ(header.Count, 1);
    EXPECT_EQ(header.Flags[0], 1);
    EXPECT_EQ(header.Flags[1], 1);
    ASSERT_EQ(KelSelectIpSecSa(Handle, 0, &selected), 0u);
    EXPECT_NE(selected.Dwords[1], 0u);
}

// ---- filters ----

TEST_F(KelRecordsTest, DerivedTupleFiltersAvoidTheCallersAndSpreadOverQueuesBelowMacType66)
{
    struct Case {
        const char* Name;
        uint64_t MacType;
        uint32_t CallerFirstAddress;
        std::array<std::array<uint32_t, 3>, 3> First;  // p, q, queue of the first three
        uint32_t CallerFilter = 0;                      // the filter that holds the address
    };
    const Case cases[] = {
        {"module 0 type", 10, 1, {{{31, 37, 0}, {67, 71, 1}, {101, 103, 2}}}},
        {"module 7 type", 0x70001, 1, {{{31, 37, 0}, {67, 71, 0}, {101, 103, 0}}}},
        {"a caller filter holds 31", 10, 31, {{{67, 71, 0}, {101, 103, 1}, {133, 137, 2}}}},
        // The header's count byte (a flag to the families) does not shorten the comparison.
        {"a filter beyond the count byte holds 31", 10, 31, {{{67, 71, 0}, {101, 103, 1}, {133, 137, 2}}}, 3},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        Handle->MacType = item.MacType;
        std::array<KEL_TUPLE_FILTER, 4> filters{};
        filters[item.CallerFilter].FirstAddress = item.CallerFirstAddress;
        KEL_TUPLE_FILTER_CONFIGURATION header{};
        header.Filters = filters.data();
        header.Count = 1;
        ASSERT_EQ(KelSetTupleFilterConfiguration(Handle, &header, true), KEL_SUCCESS);
        KEL_TUPLE_FILTER_CONFIGURATION back{};
        ASSERT_EQ(KelGetTupleFilterConfiguration(Handle, &back), KEL_SUCCESS);
        for (size_t index = 0; index < item.First.size(); index++) {
            const KEL_TUPLE_FILTER& derived = back.Defaults[index];
            EXPECT_EQ(derived.FirstAddress, item.First[index][0]) << index;
            EXPECT_EQ(derived.SecondAddress, item.First[index][1]) << index;
            EXPECT_EQ(derived.FirstPort, item.First[index][0]) << index;
            EXPECT_EQ(derived.SecondPort, item.First[index][1]) << index;
            EXPECT_EQ(derived.Protocol, item.First[index][2]) << index;
        }
        EXPECT_NE(back.Defaults[KEL_DEFAULT_FILTER_COUNT - 1].FirstAddress, 0u);
    }
}

TEST_F(KelRecordsTest, TupleFiltersAreCopiedInAndOutAndNeedCopyingTheFirstTime)
{
    std::array<KEL_TUPLE_FILTER, 4> filters{};
    filters[3].SecondPort = 0x1234;
    KEL_TUPLE_FILTER_CONFIGURATION header{};
    header.Filters = filters.data();
    EXPECT_EQ(KelSetTupleFilterConfiguration(Handle, &header, false), KEL_STATUS_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(KelSetTupleFilterConfiguration(Handle, nullptr, true), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelSetTupleFilterConfiguration(Handle, &header, true), KEL_SUCCESS);
    // Later only the header may change.
    header.Count = 2;
    ASSERT_EQ(KelSetTupleFilterConfiguration(Handle, &header, false), KEL_SUCCESS);

    std::array<KEL_TUPLE_FILTER, 4> out{};
    KEL_TUPLE_FILTER_CONFIGURATION back{};
    back.Filters = out.data();
    ASSERT_EQ(KelGetTupleFilterConfiguration(Handle, &back), KEL_SUCCESS);
    EXPECT_EQ(back.Filters, out.data());
    EXPECT_EQ(back.Count, 2);
    EXPECT_EQ(out[3].SecondPort, 0x1234);

    // A header without filters to copy is refused after it was stored.
    header.Filters = nullptr;
    EXPECT_EQ(KelSetTupleFilterConfiguration(Handle, &header, true), KEL_INVALID_PARAMETER);
}

TEST_F(KelRecordsTest, DerivedFlowSteeringFiltersCarryTheFlexibleWord)
{
    std::array<KEL_FLOW_FILTER, 2> filters{};
    filters[0].FirstAddress[0] = 31;  // compared with the first address word
    KEL_FLOW_FILTER_CONFIGURATION header{};
    header.Filters = filters.data();
    header.Count = 1;
    ASSERT_EQ(KelSetCorvantaFilterConfiguration(Handle, &header, true), KEL_SUCCESS);
    KEL_FLOW_FILTER_CONFIGURATION back{};
    ASSERT_EQ(KelGetCorvantaFilterConfiguration(Handle, &back), KEL_SUCCESS);
    const std::array<std::array<uint32_t, 3>, 2> expected = {{{67, 71, 0}, {101, 103, 1}}};
    for (size_t index = 0; index < expected.size(); index++) {
        const KEL_FLOW_FILTER& derived = back.Defaults[index];
        EXPECT_EQ(derived.FlowType, 1);
        EXPECT_EQ(derived.FirstAddress[3], expected[index][0]);
        EXPECT_EQ(derived.FirstAddress[0], 0u);
        EXPECT_EQ(derived.SecondAddress[3], expected[index][1]);
        EXPECT_EQ(derived.FirstPort, expected[index][0]);
        EXPECT_EQ(derived.SecondPort, expected[index][1]);
        EXPECT_EQ(derived.FlexibleWord, 2048);
        EXPECT_EQ(derived.Queue, expected[index][2]);
    }
}

// ---- scaled values and the SDP period ----

TEST(KelScaledValues, ReciprocalsStayWithin64Bits)
{
    struct Case {
        uint64_t Divisor;
        int32_t Limit;
        KEL_STATUS Status;
        uint64_t Mantissa;
        int32_t Exponent;
    };
    const Case cases[] = {
        {8, 2, KEL_SUCCESS, 125, 3},        // 1000 is a multiple of 8
        {16, 1, KEL_SUCCESS, 62500, 1},     // 1000000 is
        {3, -1, KEL_SUCCESS, 333, 0},       // no scaling at limit -1
        {7, 0, KEL_SUCCESS, 142857, 0},     // one step, then the limit ends it
        {512, 4, KEL_SUCCESS, 1953125, 3},  // 10^9 is the first multiple
        {0, 2, KEL_INVALID_PARAMETER, 0, 3},
        {7, 5, KEL_INVALID_PARAMETER, 0, 6},  // its last step would pass 64 bits
        {7, 6, KEL_INVALID_PARAMETER, 0, 0},
        {7, -2, KEL_INVALID_PARAMETER, 0, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(std::to_string(item.Divisor) + "/" + std::to_string(item.Limit));
        KEL_SCALED_VALUE value{};
        EXPECT_EQ(KelMakeReciprocalScaledValue(item.Divisor, item.Limit, &value), item.Status);
        EXPECT_EQ(value.Mantissa, item.Mantissa);
        EXPECT_EQ(value.Exponent, item.Exponent);
    }
    EXPECT_EQ(KelMakeReciprocalScaledValue(8, 2, nullptr), KEL_INVALID_PARAMETER);

    KEL_SCALED_VALUE a{5, 2, 0};
    KEL_SCALED_VALUE b{7, 0, 0};
    ASSERT_EQ(KelNormalizeScaledValues(&a, &b), KEL_SUCCESS);
    EXPECT_EQ(a.Mantissa, 5000000u);
    EXPECT_EQ(a.Exponent, 0);
    EXPECT_EQ(b.Mantissa, 7u);
    EXPECT_EQ(KelDivideScaledValue(4, 0, 8, 1), 2000u);
    EXPECT_EQ(KelDivideScaledValue(4, 1, 8000, 0), 2u);
    EXPECT_EQ(KelDivideScaledValue(0, 0, 8, 0), 0u);
    // A scale of billions of steps ends at once.
    EXPECT_EQ(KelDivideScaledValue(1, INT32_MIN, 8, INT32_MAX), 0u);
}

TEST_F(KelRecordsTest, SdpPeriodIsStoredWhenNotShorterThanTheBasePeriod)
{
    keltest::DebugLines lines(0x100000);
    ASSERT_EQ(KelSetSdpBasePeriod(Handle, 5, 3), KEL_SUCCESS);
    ASSERT_EQ(KelSetSdpPeriod(Handle, 8, 2, 9), KEL_SUCCESS);  // 125 x 1000^3
    KEL_SDP_CONFIGURATION sdp{};
    ASSERT_EQ(KelGetSdpConfiguration(Handle, &sdp), KEL_SUCCESS);
    EXPECT_EQ(sdp.Period.Mantissa, 125u);
    EXPECT_EQ(sdp.Period.Exponent, 3);
    EXPECT_EQ(sdp.Value, 9u);
    EXPECT_EQ(sdp.HalfPeriodDelay, 12u);  // 125 / 5 / 2

    ASSERT_EQ(KelSetSdpBasePeriod(Handle, 200, 3), KEL_SUCCESS);
    EXPECT_EQ(KelSetSdpPeriod(Handle, 8, 2, 9), KEL_INVALID_PARAMETER);
    ASSERT_EQ(KelGetSdpConfiguration(Handle, &sdp), KEL_SUCCESS);
    EXPECT_EQ(sdp.Value, 0u);
    EXPECT_EQ(sdp.HalfPeriodDelay, 0u);
    EXPECT_EQ(KelSetSdpPeriod(keltest::ReleasedHandle(), 8, 2, 9), KEL_INVALID_PARAMETER);
    const std::vector<std::string> expected = {"Sdp Delay = 12", "Sdp Delay = 0", "Sdp Delay = 0"};
    ASSERT_EQ(lines.Lines.size(), expected.size());
    for (size_t index = 0; index < expected.size(); index++) {
        EXPECT_TRUE(lines.Lines[index].ends_with(": " + expected[index])) << lines.Lines[index];
    }
}

// ---- connection types ----

size_t RegisteredEntries(uint32_t Type)
{
    const KEL_CONNECTION_TYPE_ENTRY* registry = KelGetConnectionTypeRegistry();
    size_t count = 0;
    for (uint32_t index = 0; index < KEL_CONNECTION_TYPE_COUNT; index++) {
        count += registry[index].Used != 0 && registry[index].Type == static_cast<int32_t>(Type) ? 1 : 0;
    }
    return count;
}

TEST_F(KelRecordsTest, ConnectionTypeComesFromTheModuleOrTheMediaType)
{
    struct Case {
        uint32_t Module;
        uint32_t Media;
        uint32_t Expected;
    };
    const Case cases[] = {{0, 0, 2}, {0, 0, 2}, {0, 1, 1}, {0, 3, 4}, {0, 2, 0}, {9, 0, 9}};
    for (const Case& item : cases) {
        Fake.ConnectionType = item.Module;
        Fake.MediaType = item.Media;
        EXPECT_EQ(KelGetConnectionType(Handle), item.Expected) << item.Module << "/" << item.Media;
    }
    EXPECT_EQ(KelGetConnectionType(keltest::ReleasedHandle()), 0u);
    EXPECT_EQ(RegisteredEntries(KEL_CONNECTION_COPPER), 1u);
    EXPECT_EQ(RegisteredEntries(KEL_CONNECTION_UNKNOWN), 1u);
    EXPECT_EQ(KelRegisterConnectionType(KEL_CONNECTION_COPPER, "Copper"), KEL_CONNECTION_COPPER);
    EXPECT_EQ(RegisteredEntries(KEL_CONNECTION_COPPER), 1u);
    const KEL_CONNECTION_TYPE_ENTRY* registry = KelGetConnectionTypeRegistry();
    const auto copper = std::find_if(registry, registry + KEL_CONNECTION_TYPE_COUNT, [](const auto& Entry) {
        return Entry.Used != 0 && Entry.Type == static_cast<int32_t>(KEL_CONNECTION_COPPER);
    });
    EXPECT_STREQ(copper->Name, "Copper");
}

TEST_F(KelRecordsTest, SupportedConnectionTypesTellTheirCountFirst)
{
    uint32_t count = 0;
    EXPECT_EQ(KelGetSupportedConnectionTypes(Handle, nullptr, &count), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 3u);
    std::array<uint32_t, 3> types{};
    count = 2;
    EXPECT_EQ(KelGetSupportedConnectionTypes(Handle, types.data(), &count), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(types, (std::array<uint32_t, 3>{}));
    ASSERT_EQ(KelGetSupportedConnectionTypes(Handle, types.data(), &count), KEL_SUCCESS);
    EXPECT_EQ(types, (std::array<uint32_t, 3>{1, 2, 4}));
    EXPECT_EQ(KelGetSupportedConnectionTypes(Handle, types.data(), nullptr), KEL_STATUS_NOT_ENOUGH_SPACE);
    EXPECT_EQ(KelGetSupportedConnectionTypes(keltest::ReleasedHandle(), types.data(), &count),
              KEL_STATUS_ADAPTER_HANDLE_INVALID);

    // Only a listed type other than the current one reaches the module, with its entry.
    Fake.MediaType = 0;  // current: copper
    EXPECT_EQ(KelSetConnectionType(Handle, 2), KEL_SUCCESS);
    EXPECT_EQ(KelSetConnectionType(Handle, 3), KEL_SUCCESS);
    EXPECT_TRUE(Fake.SetCalls.empty());
    ASSERT_EQ(KelSetConnectionType(Handle, 1), KEL_SUCCESS);
    EXPECT_EQ(Fake.SetCalls, (std::vector<std::vector<uint32_t>>{{1, 1, 3}}));
    Handle->Operations.KelSetConnectionType = nullptr;
    EXPECT_EQ(KelSetConnectionType(Handle, 4), KEL_STATUS_NOT_IMPLEMENTED);
    EXPECT_EQ(KelSetConnectionType(keltest::ReleasedHandle(), 4), KEL_STATUS_ADAPTER_HANDLE_INVALID);
}

TEST(KelMacAddresses, DerivedAddressAddsTheIndexToTheThirdByte)
{
    const uint8_t base[6] = {0x02, 0x11, 0xF0, 0x33, 0x44, 0x55};
    uint8_t mac[6] = {};
    ASSERT_EQ(KelDeriveMacAddress(base, 0x20, mac), KEL_SUCCESS);
    EXPECT_EQ(mac[2], 0x10);  // no carry into byte 1
    EXPECT_EQ(mac[1], 0x11);
    EXPECT_EQ(mac[5], 0x55);
    EXPECT_EQ(KelDeriveMacAddress(base, 255, mac), KEL_INVALID_PARAMETER);
    EXPECT_EQ(KelDeriveMacAddress(base, 1, nullptr), KEL_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kel_records_test
