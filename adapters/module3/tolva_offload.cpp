// Module 3's offload modes: the switch compares the new mode with the current one and sets
// up each feature whose bits changed, in a fixed order (turned on first, then turned off),
// answering the status of the last set-up it ran. The set-ups here are short register
// sequences: checksum and CRC insertion, receive coalescing, the 5-tuple filters from the
// adapter's stored configuration, RSS with its redirection table and key, IEEE 1588 time
// stamping with its clock increment, and tag insertion.
#include "adapters/module3/tolva_offload.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module3/module3.h"
#include "adapters/module3/tolva_cruvosk.h"
#include "adapters/module3/tolva_i.h"
#include "adapters/module3/tolva_ipsec.h"
#include "adapters/module3/tolva_rss_services.h"
#include "adapters/module3/tolva_rx_pattern.h"
#include "adapters/module3/tolva_vask.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"
#include "kel/src/kelrsskey.h"

namespace {

constexpr uint32_t MASK_FILTERS = 0x10000;

constexpr KEL_STATUS NO_CHANGE = 0xC86A2026;
constexpr KEL_STATUS NO_CONFIGURATION = KEL_STATUS_INITIALIZATION_FAILED;

// ---- registers ----
constexpr uint32_t REG_MAC_CONTROL = 0x04240;
constexpr uint32_t MAC_TX_CRC = 0x1;
constexpr uint32_t MAC_RX_CRC_STRIP = 0x2;
constexpr uint32_t MAC_TX_PAD = 0x400;
constexpr uint32_t REG_TUPLE_SOURCE = 0x0E000;
constexpr uint32_t REG_TUPLE_DESTINATION = 0x0E200;
constexpr uint32_t REG_TUPLE_PORTS = 0x0E400;
constexpr uint32_t REG_TUPLE_CONTROL = 0x0E600;
constexpr uint32_t REG_TUPLE_QUEUE = 0x0E800;
constexpr uint32_t TUPLE_QUEUE_FIELD = 0x0FE00000;
constexpr uint32_t TUPLE_POOL_MASK = 0x40000000;
constexpr uint32_t TUPLE_ENABLE = 0x80000000;
constexpr uint32_t REG_RETA_LOW = 0x05C00;
constexpr uint32_t REG_RETA_HIGH = 0x0EE00;
constexpr uint32_t REG_RSS_KEY = 0x05C80;
constexpr uint32_t REG_MRQC = 0x05818;
constexpr uint32_t MRQC_RSS = 0x1;
constexpr uint32_t MRQC_POOLS = 0x8;
constexpr uint32_t MRQC_HASH_FIELDS = 0x338000;
constexpr uint32_t REG_RXCSUM = 0x05000;
constexpr uint32_t RXCSUM_HASH = 1u << 13;
constexpr uint32_t REG_TSYNCTXCTL = 0x08C00;
constexpr uint32_t REG_TSYNCRXCTL = 0x05188;
constexpr uint32_t TSYNC_ENABLE = 0x10;
constexpr uint32_t REG_TXSTMPH = 0x08C08;
constexpr uint32_t REG_RXSTMPH = 0x051A4;
constexpr uint32_t REG_SYSTIML = 0x08C0C;
constexpr uint32_t REG_SYSTIMH = 0x08C10;
constexpr uint32_t REG_TIMINCA = 0x08C14;
constexpr uint32_t TIMINCA_PERIOD_ONE = 0x1000000;
constexpr uint32_t REG_TIMADJL = 0x08C18;
constexpr uint32_t REG_TIMADJH = 0x08C1C;
constexpr uint32_t REG_TSAUXC = 0x08C20;
constexpr uint32_t TSAUXC_STOP = 0x80000000;
constexpr uint32_t REG_ETQF0 = 0x05128;
constexpr uint32_t ETQF_TIME_SYNC = 0xC00088F7;
constexpr uint32_t REG_RXMTRL = 0x05120;
constexpr uint32_t RXMTRL_MESSAGE_TYPE = 0x100;
constexpr uint32_t REG_TAG_CLASSES = 0x04A90;
constexpr uint32_t REG_TAG_TYPE = 0x08B00;
constexpr uint32_t TAG_TYPE = 0x88860000;

constexpr const std::array<uint8_t, 40>& RSS_KEY = KEL_RSS_DEFAULT_KEY;

constexpr uint32_t FLOW_TUNNEL_MODE = TOLVA_FLOW_TUNNEL_MODE;
constexpr uint32_t FLOW_BUFFER_ALLOCATION = 3;

uint32_t Swap32(uint32_t Value) { return __builtin_bswap32(Value); }
uint32_t Swap16(uint16_t Value) { return __builtin_bswap16(Value); }

KEL_STATUS Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value)
{
    return KelWriteMacRegister32(Handle, Offset, Value);
}
uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
KEL_STATUS Modify(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Clear, uint32_t Set)
{
    return Write(Handle, Offset, (Read(Handle, Offset) & ~Clear) | Set);
}

bool IsPavek(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType == KEL_TOLVA_MAC_PAVEK; }

uint32_t TupleFilterCount(KEL_ADAPTER_HANDLE Handle) { return KelGetFilterCount(Handle, KEL_FILTER_KIND_TUPLE); }

void ClearTupleFilters(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t i = 0; i < TupleFilterCount(Handle); i++) {
        _KelTolvaClearTupleFilter(Handle, i);
    }
}

void ProgramTupleFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Index, const TOLVA_TUPLE_ENTRY& Entry)
{
    const uint32_t at = 4 * Index;
    Write(Handle, REG_TUPLE_SOURCE + at, Swap32(Entry.Source));
    Write(Handle, REG_TUPLE_DESTINATION + at, Swap32(Entry.Destination));
    Write(Handle, REG_TUPLE_PORTS + at, Swap16(Entry.DestinationPort) << 16 | Swap16(Entry.SourcePort));
    const uint32_t control = (Entry.Protocol & 0x3u) | ((uint32_t{Entry.Priority} << 2) & 0x1C) |
                             ((uint32_t{Entry.Mask} << 25) & 0x3E000000) | TUPLE_POOL_MASK |
                             (Entry.Enable != 0 ? TUPLE_ENABLE : 0);
    Write(Handle, REG_TUPLE_CONTROL + at, control);
    Modify(Handle, REG_TUPLE_QUEUE + at, TUPLE_QUEUE_FIELD, (uint32_t{Entry.Queue} << 21) & TUPLE_QUEUE_FIELD);
}

// ---- the mode switch ----

using SETUP = KEL_STATUS (*)(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t Modes);

struct MODE_ROW {
    uint32_t Bits;
    SETUP On;   // null: nothing to set up, status 0
    SETUP Off;  // null: nothing to undo, status 0
};

KEL_STATUS Nothing(KEL_ADAPTER_HANDLE, bool, uint32_t) { return KEL_SUCCESS; }
KEL_STATUS TxCrc(KEL_ADAPTER_HANDLE Handle, bool, uint32_t) { return _KelTolvaEnableTxCrc(Handle); }
KEL_STATUS TxCrcAndPad(KEL_ADAPTER_HANDLE Handle, bool, uint32_t) { return _KelTolvaEnableTxCrcAndPad(Handle); }
KEL_STATUS FcoeTxCrc(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t) { return _KelTolvaEnableFcoeTxCrc(Handle, Enable); }
KEL_STATUS Rsc(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t) { return _KelTolvaSetRscOffload(Handle, Enable); }
KEL_STATUS Tuples(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t)
{
    if (!Enable) {
        return _KelTolvaSetupTupleFilters(Handle, false);
    }
    // A reset between the two programming passes; the second pass is what stays.
    _KelTolvaSetupTupleFilters(Handle, true);
    KelResetAdapter(Handle);
    return _KelTolvaSetupTupleFilters(Handle, true);
}
KEL_STATUS Tags(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t) { return _KelTolvaSetupTagInsertion(Handle, Enable); }
KEL_STATUS TimeSync(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t) { return _KelTolvaSetupTimeSync(Handle, false, Enable); }
KEL_STATUS Rss(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t) { return _KelTolvaSetupRss(Handle, Enable); }
KEL_STATUS IpSec(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t) { return _KelTolvaSetupIpSec(Handle, false, Enable); }
KEL_STATUS RxPatterns(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t Modes)
{
    return _KelTolvaSetupRxPatternFilter(Handle, Modes, Enable);
}
KEL_STATUS Cruvosk(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t) { return _KelTolvaSetupCruvosk(Handle, false, Enable); }
KEL_STATUS FlowSteering(KEL_ADAPTER_HANDLE Handle, bool Enable, uint32_t)
{
    return _KelTolvaSetupCorvantaFilters(Handle, Enable);
}

constexpr uint32_t MODE_LINK_ENCRYPTION = 0x4000;
constexpr uint32_t MODE_IPSEC = 0x8000;

constexpr MODE_ROW TURNED_ON[] = {
    {0x2000, TxCrcAndPad, nullptr},   {0x20000D, TxCrc, nullptr},     {0xF0, Nothing, nullptr},
    {0x20000, Rsc, nullptr},          {MODE_LINK_ENCRYPTION, Cruvosk, nullptr},
    {MODE_IPSEC, IpSec, nullptr},  {0x4040000, Tuples, nullptr},   {0x80000, Tags, nullptr},
    {0x100000, Nothing, nullptr},     {0x400000, Nothing, nullptr},   {0x800000, FcoeTxCrc, nullptr},
    {0x10000, TimeSync, nullptr},
    {0x1000000, Rss, nullptr},        {0x2000000, FlowSteering, nullptr}, {0x70000000, RxPatterns, nullptr},
};
constexpr MODE_ROW TURNED_OFF[] = {
    {0xF0, nullptr, Nothing},       {0x400000, nullptr, Nothing}, {0x20000, nullptr, Rsc},
    {MODE_LINK_ENCRYPTION, nullptr, Cruvosk},
    {MODE_IPSEC, nullptr, IpSec}, {0x10000, nullptr, TimeSync}, {0x4040000, nullptr, Tuples},
    {0x80000, nullptr, Tags},       {0x1000000, nullptr, Rss},    {0x2000000, nullptr, FlowSteering},
    {0x70000000, nullptr, RxPatterns},
};

}  // namespace

KEL_STATUS _KelTolvaSetOffloadMode(KEL_ADAPTER_HANDLE Handle, uint32_t Modes, uint32_t)
{
    const uint32_t current = KelGetOffloadMode(Handle);
    const uint32_t on = Modes & ~current;
    const uint32_t off = current & ~Modes;
    KEL_STATUS status = NO_CHANGE;
    for (const MODE_ROW& row : TURNED_ON) {
        if ((on & row.Bits) == 0) {
            continue;
        }
        if (row.Bits == MODE_IPSEC && (Modes & MODE_LINK_ENCRYPTION) != 0) {
            status = KEL_STATUS_INITIALIZATION_FAILED;  // the two share the security blocks
            continue;
        }
        status = row.On(Handle, true, Modes);
    }
    for (const MODE_ROW& row : TURNED_OFF) {
        if ((off & row.Bits) != 0) {
            status = row.Off(Handle, false, Modes);
        }
    }
    return status;
}

// ---- checksum, CRC and coalescing ----

KEL_STATUS _KelTolvaEnableTxCrc(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_STATUS status = Modify(Handle, REG_MAC_CONTROL, 0, MAC_TX_CRC);
    KelDelayMilliseconds(10);
    return status;
}

KEL_STATUS _KelTolvaEnableTxCrcAndPad(KEL_ADAPTER_HANDLE Handle)
{
    const KEL_STATUS status = Modify(Handle, REG_MAC_CONTROL, 0, MAC_TX_CRC | MAC_TX_PAD);
    KelDelayMilliseconds(10);
    return status;
}

KEL_STATUS _KelTolvaEnableFcoeTxCrc(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    return Enable && !IsPavek(Handle) ? _KelTolvaEnableTxCrc(Handle) : KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetRscOffload(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (IsPavek(Handle)) {
        return KEL_SUCCESS;
    }
    // Turned off, queue 0 stops coalescing: a reset that only restarts the link keeps its
    // control, and the next test's TCP frames would wait there for a burst that never ends.
    // The rest of what the enable set stays as it was.
    if (!Enable) {
        return Modify(Handle, 0x0102C, 0x1, 0);
    }
    KelEnableInterrupts(Handle, false);
    Modify(Handle, 0x00900, 0, 0x80);
    Modify(Handle, 0x0102C, 0, 0x1);
    Modify(Handle, 0x12000, 0x2, 0x1);
    Modify(Handle, REG_MAC_CONTROL, 0, MAC_RX_CRC_STRIP);
    Modify(Handle, 0x02100, 0, 0x02000000);  // split receive control of queue 0
    Modify(Handle, 0x02F00, 0x80, 0);
    Modify(Handle, 0x05480, 0, 0x110);
    return KEL_SUCCESS;
}

// ---- 5-tuple filters ----

KEL_STATUS _KelTolvaClearTupleFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    const uint32_t at = 4 * Index;
    Modify(Handle, REG_TUPLE_QUEUE + at, TUPLE_QUEUE_FIELD, 0);
    Write(Handle, REG_TUPLE_CONTROL + at, 0);
    Write(Handle, REG_TUPLE_SOURCE + at, 0);
    Write(Handle, REG_TUPLE_DESTINATION + at, 0);
    return Write(Handle, REG_TUPLE_PORTS + at, 0);
}

KEL_STATUS _KelTolvaSetupTupleFilters(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KelDebugPrint(MASK_FILTERS, "In function _KelTolvaSetupTupleFilters\n");
    const KEL_TUPLE_FILTER_CONFIGURATION& stored = Handle->Configuration.TupleFilters;
    if (stored.Filters == nullptr && Enable) {
        return NO_CONFIGURATION;
    }
    // The header's first byte after the array asks for every filter cleared first.
    if (!Enable || stored.Count != 0) {
        ClearTupleFilters(Handle);
    }
    if (!Enable) {
        return KEL_SUCCESS;
    }
    const uint32_t count = std::min(TupleFilterCount(Handle), Handle->Configuration.TupleFilterEntries);
    for (uint32_t i = 0; i < count; i++) {
        TOLVA_TUPLE_ENTRY entry{};
        std::memcpy(&entry, &stored.Filters[i], sizeof(entry));
        if (entry.Clear != 0) {
            _KelTolvaClearTupleFilter(Handle, i);
        } else if (entry.Source != 0) {
            ProgramTupleFilter(Handle, i, entry);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaInitializeTupleFilterDefaults(KEL_ADAPTER_HANDLE Handle)
{
    TOLVA_TUPLE_ENTRY first{};
    first.Source = 0x14;
    first.Destination = 0x15;
    first.SourcePort = 20;
    first.DestinationPort = 21;
    first.Queue = 1;
    first.Priority = 1;
    first.Enable = 1;
    first.Clear = 1;
    KEL_TUPLE_FILTER entry{};
    std::memcpy(&entry, &first, sizeof(first));
    return KelStoreDefaultTupleFilters(Handle, TupleFilterCount(Handle), entry);
}

// ---- flow-steering filters ----

namespace {

uint8_t FlowType(uint8_t Kind)
{
    switch (Kind) {
    case 0: return 0x02;
    case 1: return 0x01;
    case 2: return 0x03;
    case 10: return 0x12;
    case 11: return 0x11;
    case 12: return 0x13;
    case 13: return 0x10;
    default: return 0;
    }
}

// The block's input for one entry, and the mask that leaves out its zero fields.
void BuildFlowInput(const TOLVA_FLOW_ENTRY& Entry, bool Tunnel, tolva_vask_input* Input, tolva_vask_input* Mask)
{
    *Input = tolva_vask_input{};
    for (uint32_t& word : Mask->dword_stream) {
        word = 0xFFFFFFFF;
    }
    Mask->dword_stream[0] = 0;  // pool, flow type and VLAN
    Mask->formatted.bkt_hash = 0;
    auto& in = Input->formatted;
    auto& mask = Mask->formatted;
    in.src_ip[0] = Swap32(Entry.Source);
    mask.src_ip[0] = Entry.Source != 0 ? mask.src_ip[0] : 0;
    in.dst_ip[0] = Swap32(Entry.Destination);
    mask.dst_ip[0] = Entry.Destination != 0 ? mask.dst_ip[0] : 0;
    in.src_port = static_cast<uint16_t>(Swap16(Entry.SourcePort));
    in.dst_port = static_cast<uint16_t>(Swap16(Entry.DestinationPort));
    in.flow_type = FlowType(Entry.Kind);
    if (Entry.Kind == 13) {
        mask.src_port = 0;
        mask.dst_port = 0;
    }
    in.flex_bytes = static_cast<uint16_t>(Swap16(Entry.FlexibleBytes));
    mask.flex_bytes = Entry.FlexibleBytes != 0 ? mask.flex_bytes : 0;
    if (Tunnel) {
        in.inner_mac[0] = Entry.TunnelByte;
        mask.inner_mac[0] = Entry.TunnelByte != 0 ? mask.inner_mac[0] : 0;
        in.tunnel_type = static_cast<uint16_t>(Swap16(Entry.TunnelType));
        mask.tunnel_type = Entry.TunnelType != 0 ? mask.tunnel_type : 0;
        in.tni_vni = Swap32(Entry.TunnelId);
        mask.tni_vni = Entry.TunnelId != 0 ? mask.tni_vni : 0;
    }
}

uint32_t FoldedWords(const tolva_vask_input& Input, uint32_t Last)
{
    uint32_t folded = 0;
    for (uint32_t i = 1; i <= Last; i++) {
        folded ^= Input.dword_stream[i];
    }
    return folded;
}

}  // namespace

KEL_STATUS _KelTolvaRemoveCorvantaFilter(KEL_ADAPTER_HANDLE Handle, tolva_vask_input* Input, uint32_t Index,
                                         bool Perfect)
{
    uint32_t hash = 0;
    if (Perfect) {
        const tolva_vask_input none{};
        tolva_vask_perfect_hash_pavil(Input, &none);
        hash = Index << 16 | Input->formatted.bkt_hash;
    } else {
        hash = tolva_vask_signature_hash_pavil(Input->dword_stream[0], FoldedWords(*Input, 10));
    }
    Write(Handle, 0x0EE28, hash);
    return Write(Handle, 0x0EE2C, 2);
}

KEL_STATUS _KelTolvaSetupCorvantaFilters(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KelDebugPrint(MASK_FILTERS, "In function _KelTolvaSetupCorvantaFilters\n");
    KEL_TOLVA_INTERFACE* context = _KelTolvaGetInterface(Handle);
    if (context == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    tolva_hw* hw = &context->Hardware;
    const KEL_FLOW_FILTER_CONFIGURATION& stored = Handle->Configuration.FlowFilters;
    if (stored.Filters == nullptr && Enable) {
        return NO_CONFIGURATION;
    }
    if (!Enable) {
        tolva_reinit_vask_tables_pavil(hw);
        return KEL_SUCCESS;
    }
    // The header's two flags after the array: perfect filters, and the table cleared first.
    const bool perfect = stored.Count != 0;
    if (stored.Reserved[0] != 0) {
        tolva_reinit_vask_tables_pavil(hw);
    }
    TOLVA_FLOW_ENTRY first{};
    std::memcpy(&first, &stored.Filters[0], sizeof(first));
    const bool tunnel = first.Mode == FLOW_TUNNEL_MODE;
    if (perfect) {
        tolva_init_vask_perfect_pavil(hw, FLOW_BUFFER_ALLOCATION, tunnel);
    } else {
        tolva_init_vask_signature_pavil(hw, FLOW_BUFFER_ALLOCATION);
    }
    const uint32_t count =
        std::min(KelGetFilterCount(Handle, KEL_FILTER_KIND_FLOW_STEERING), Handle->Configuration.FlowFilterEntries);
    for (uint32_t i = 0; i < count; i++) {
        TOLVA_FLOW_ENTRY entry{};
        std::memcpy(&entry, &stored.Filters[i], sizeof(entry));
        tolva_vask_input input{};
        tolva_vask_input mask{};
        BuildFlowInput(entry, tunnel, &input, &mask);
        if (entry.Remove != 0) {
            _KelTolvaRemoveCorvantaFilter(Handle, &input, i, perfect);
        } else if (perfect) {
            tolva_vask_add_perfect_filter_pavil(hw, &input, &mask, static_cast<uint16_t>(i), entry.Queue, tunnel);
        } else {
            tolva_vask_add_signature_filter_pavil(hw, input.dword_stream[0], FoldedWords(input, 13), entry.Queue);
        }
    }
    return KEL_SUCCESS;
}

// ---- RSS ----

KEL_STATUS _KelTolvaFillRssRedirectionTable(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t queues = 0;
    KelGetRssHwSpecs(Handle, &queues, nullptr);
    queues = queues == 0 ? 1 : queues;
    // With the receive pools on, RSS spreads inside a pool: an entry at or beyond the pool's
    // queue count would name a queue of another pool, whose address check rejects the frame.
    if (Handle->MacType != KEL_TOLVA_MAC_PAVEK && (Read(Handle, REG_MRQC) & MRQC_POOLS) != 0) {
        uint32_t pools = 0;
        uint32_t perPool = 0;
        uint8_t stepping = 0;
        KelGetQueuePoolLayout(Handle, &pools, &perPool, &stepping);
        queues = perPool != 0 && perPool < queues ? perPool : queues;
    }
    const uint32_t dwords = Handle->MacType < KEL_TOLVA_MAC_PENKO ? 32 : 128;
    KEL_STATUS status = KEL_SUCCESS;
    for (uint32_t i = 0; i < dwords; i++) {
        uint32_t value = 0;
        for (uint32_t byte = 0; byte < 4; byte++) {
            value |= (((4 * i + byte) % queues) & 0xF) << (8 * byte);
        }
        status = Write(Handle, (i < 32 ? REG_RETA_LOW : REG_RETA_HIGH) + 4 * i, value);
    }
    return status;
}

KEL_STATUS _KelTolvaSetupRss(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (!Enable) {
        Write(Handle, REG_MRQC, 0);
        return Modify(Handle, REG_RXCSUM, RXCSUM_HASH, 0);
    }
    _KelTolvaFillRssRedirectionTable(Handle);
    KelDelayMilliseconds(100);
    uint32_t mrqc = Read(Handle, REG_MRQC);
    const uint32_t mode = mrqc & 0xFFFF;
    if (mode != 0xA && mode != 0xB) {
        mrqc |= MRQC_RSS;  // RSS alone unless the pools carry RSS already
    }
    Write(Handle, REG_MRQC, mrqc | MRQC_HASH_FIELDS);
    for (uint32_t i = 0; i < RSS_KEY.size() / 4; i++) {
        const uint32_t value = uint32_t{RSS_KEY[4 * i]} | uint32_t{RSS_KEY[4 * i + 1]} << 8 |
                               uint32_t{RSS_KEY[4 * i + 2]} << 16 | uint32_t{RSS_KEY[4 * i + 3]} << 24;
        Write(Handle, REG_RSS_KEY + 4 * i, value);
    }
    return Modify(Handle, REG_RXCSUM, 0, RXCSUM_HASH);
}

// ---- time sync ----

KEL_STATUS _KelTolvaInitializeTimeSyncDefaults(KEL_ADAPTER_HANDLE Handle)
{
    KEL_SDP_CONFIGURATION record{};
    if (Handle->MacType >= KEL_TOLVA_MAC_PENKO && Handle->MacType < KEL_TOLVA_MAC_VF) {
        record.BasePeriod.Mantissa = 1;
        record.BasePeriod.Exponent = 2;
    }
    return KelSetSdpConfiguration(Handle, &record);
}

KEL_STATUS _KelTolvaSetTimeIncrement(KEL_ADAPTER_HANDLE Handle, uint64_t Value, int32_t Exponent)
{
    KEL_SCALED_VALUE clock{Value, Exponent, 0};
    KEL_SCALED_VALUE sixteen{16, 2, 0};
    KelNormalizeScaledValues(&clock, &sixteen);
    const uint64_t scaled = sixteen.Mantissa;
    if (clock.Mantissa != 0 && scaled >= clock.Mantissa) {
        Write(Handle, REG_TIMINCA, static_cast<uint32_t>(scaled / clock.Mantissa) | TIMINCA_PERIOD_ONE);
        return KEL_SUCCESS;
    }
    // A clock slower than the increment's: it is counted in increments of one.
    KEL_SDP_CONFIGURATION record{};
    KelGetSdpConfiguration(Handle, &record);
    record.BasePeriod.Mantissa = scaled;
    record.BasePeriod.Exponent = sixteen.Exponent;
    KelSetSdpConfiguration(Handle, &record);
    Write(Handle, REG_TIMINCA, TIMINCA_PERIOD_ONE | 1);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetupTimeSync(KEL_ADAPTER_HANDLE Handle, bool LoadDefaults, bool Enable)
{
    if (IsPavek(Handle)) {
        return NO_CHANGE;
    }
    if (LoadDefaults) {
        _KelTolvaInitializeTimeSyncDefaults(Handle);
    }
    const bool auxiliaryClock = Handle->MacType > KEL_TOLVA_MAC_PEMRA;
    if (!Enable) {
        Modify(Handle, REG_TSYNCTXCTL, TSYNC_ENABLE, 0);
        Modify(Handle, REG_TSYNCRXCTL, TSYNC_ENABLE, 0);
        Read(Handle, REG_RXSTMPH);
        Read(Handle, REG_TXSTMPH);
        if (auxiliaryClock) {
            Modify(Handle, REG_TSAUXC, 0, TSAUXC_STOP);
        }
        return KEL_SUCCESS;
    }
    Write(Handle, REG_TSYNCTXCTL, TSYNC_ENABLE);
    Write(Handle, REG_TSYNCRXCTL, TSYNC_ENABLE);
    KEL_SDP_CONFIGURATION record{};
    KelGetSdpConfiguration(Handle, &record);
    _KelTolvaSetTimeIncrement(Handle, record.BasePeriod.Mantissa, record.BasePeriod.Exponent);
    if (auxiliaryClock) {
        Modify(Handle, REG_TSAUXC, TSAUXC_STOP, 0);
    }
    Write(Handle, REG_ETQF0, ETQF_TIME_SYNC);
    Write(Handle, REG_RXMTRL, (record.Mode & 0xFF) == 0 ? RXMTRL_MESSAGE_TYPE : 0);
    // Reading the stamps releases latches an earlier run may have left.
    Read(Handle, REG_RXSTMPH);
    Read(Handle, REG_TXSTMPH);
    Read(Handle, REG_TSYNCTXCTL);
    Read(Handle, REG_TSYNCRXCTL);
    Read(Handle, REG_TSYNCRXCTL);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaSetSystemTime(KEL_ADAPTER_HANDLE Handle, uint64_t Time)
{
    const uint32_t auxiliary = Read(Handle, REG_TSAUXC);
    Write(Handle, REG_TSAUXC, auxiliary | TSAUXC_STOP);
    Write(Handle, REG_SYSTIML, static_cast<uint32_t>(Time));
    Write(Handle, REG_SYSTIMH, static_cast<uint32_t>(Time >> 32));
    Write(Handle, REG_TSAUXC, auxiliary);
    return KEL_SUCCESS;
}

KEL_STATUS _KelTolvaAdjustSystemTime(KEL_ADAPTER_HANDLE Handle, int64_t Delta)
{
    const uint64_t magnitude = Delta < 0 ? 0 - static_cast<uint64_t>(Delta) : static_cast<uint64_t>(Delta);
    const uint32_t sign = Delta < 0 ? 0x80000000 : 0;
    if (Handle->MacType <= KEL_TOLVA_MAC_PEMRA) {
        Write(Handle, REG_TIMADJL, static_cast<uint32_t>(magnitude));
        Write(Handle, REG_TIMADJH, (static_cast<uint32_t>(magnitude >> 32) & 0x7FFFFFFF) | sign);
        return KEL_SUCCESS;
    }
    if (magnitude > 0x7FFFFFF) {
        // Beyond what one adjustment carries: the time is set anew.
        uint64_t now = 0;
        _KelTolvaGetSystemTime(Handle, &now);
        return _KelTolvaSetSystemTime(Handle, now + static_cast<uint64_t>(Delta));
    }
    const uint32_t change = (static_cast<uint32_t>(magnitude) & 0x3FFFFFFF) | sign;
    if (change != 0) {
        Write(Handle, REG_TIMADJL, change);
    }
    return KEL_SUCCESS;
}

// ---- tag insertion ----

KEL_STATUS _KelTolvaSetupTagInsertion(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (IsPavek(Handle)) {
        return Enable ? NO_CHANGE : KEL_SUCCESS;
    }
    if (!Enable) {
        Modify(Handle, REG_TAG_CLASSES, ~0x7FFFFF00u, 0);
        return KEL_SUCCESS;
    }
    Write(Handle, REG_TAG_CLASSES, (Read(Handle, REG_TAG_CLASSES) & 0x7FFFFF00) | 0xFF);
    Modify(Handle, REG_TAG_TYPE, 0, TAG_TYPE);
    return KEL_SUCCESS;
}

// ---- defaults at initialisation ----

KEL_STATUS _KelTolvaInitializeOffloadDefaults(KEL_ADAPTER_HANDLE Handle)
{
    if (KelIsOffloadCapabilitySupported(Handle, 0x2000)) {
        KelInitializeDefaultTestSetting(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, 0x4000)) {
        _KelTolvaInitCruvoskContext(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, 0x8000)) {
        KelInitializeDefaultTestBuffers(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, 0x4000000)) {
        _KelTolvaInitializeTupleFilterDefaults(Handle);
    }
    KEL_STATUS status = KEL_SUCCESS;
    if (KelIsOffloadCapabilitySupported(Handle, 0x10000)) {
        status = _KelTolvaInitializeTimeSyncDefaults(Handle);
    }
    return status;
}
