// Module 0's offload features. The settings they program live in the adapter structure,
// filled by the test code or by the defaults here: the link-encryption channel, the IPsec
// association table and the tuple-filter configuration. The IPsec receive table answers
// through a busy bit that the device protocol leaves unbounded; every wait on it here is
// bounded and ends in a time-out.
#include "adapters/module0/gemrix_offload.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "adapters/module0/gemrix_phy_services.h"
#include "adapters/module0/gemrix_timesync.h"
#include "adapters/module0/gemrix_txrx.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelrsskey.h"

namespace {

constexpr uint32_t MASK_SETUP = 0x18;
constexpr uint32_t MASK_TRACE_WRITES = 0x4;
constexpr uint32_t MASK_FILTERS = 0x10000;
constexpr uint32_t MASK_TEST = 0x100000;

constexpr uint32_t REG_CTRL_EXT = 0x0018;
constexpr uint32_t REG_RXCSUM = 0x5000;
constexpr uint32_t RXCSUM_HASH = 1u << 13;
constexpr uint32_t REG_WUC = 0x5808;
constexpr uint32_t REG_WUS = 0x5810;

// Link encryption, transmit and receive.
constexpr uint32_t REG_CRVK_TX_CONTROL = 0xB004;
constexpr uint32_t REG_CRVK_TX_SCI_LOW = 0xB008;
constexpr uint32_t REG_CRVK_TX_SCI_HIGH = 0xB00C;
constexpr uint32_t REG_CRVK_TX_CONTROL2 = 0xB010;
constexpr uint32_t REG_CRVK_TX_CHANNEL = 0xB018;  // two, 4 apart
constexpr uint32_t REG_CRVK_TX_KEY = 0xB020;
constexpr uint32_t REG_CRVK_RX_CONTROL = 0xB304;
constexpr uint32_t REG_CRVK_RX_REPLAY = 0xB310;
constexpr uint32_t REG_CRVK_RX_WINDOW = 0xB314;
constexpr uint32_t REG_CRVK_RX_PN = 0xB330;
constexpr uint32_t REG_CRVK_RX_KEY = 0xB350;
constexpr uint32_t REG_CRVK_RX_SCI_LOW = 0xB3D0;
constexpr uint32_t REG_CRVK_RX_SCI_HIGH = 0xB3E0;
constexpr uint32_t CRVK_TX_MODES = 0x3;
constexpr uint32_t CRVK_TX_ENCRYPT = 0x20;
constexpr uint32_t CRVK_TX_VELDA_C = 0x80;
constexpr uint32_t CRVK_TX2_FIRST = 1u << 3;
constexpr uint32_t CRVK_TX2_SECOND = 1u << 4;
constexpr uint32_t CRVK_RX_MODES = 0xC;
constexpr uint32_t CRVK_RX_ON = 0x30;
constexpr uint32_t CRVK_RX_EXTENDED = 0x40;
constexpr uint32_t CRVK_RX_ALL = 0x80;
constexpr uint32_t CRVK_REPLAY_CHECK = 1u << 2;
constexpr uint32_t CRVK_RX_PN_START = 0x01000000;
constexpr uint16_t DEVICE_FIXED_ADDRESS = 0xF0FC;

// IPsec.
constexpr uint32_t REG_IPSEC_RX_INDEX = 0xB400;
constexpr uint32_t REG_IPSEC_RX_SPI = 0xB404;
constexpr uint32_t REG_IPSEC_RX_COMMAND = 0xB408;
constexpr uint32_t REG_IPSEC_RX_SALT = 0xB40C;
constexpr uint32_t REG_IPSEC_RX_ADDRESS = 0xB410;
constexpr uint32_t REG_IPSEC_RX_KEY = 0xB420;
constexpr uint32_t REG_IPSEC_ENABLE = 0xB430;
constexpr uint32_t REG_IPSEC_TX_INDEX = 0xB450;
constexpr uint32_t REG_IPSEC_TX_SALT = 0xB454;
constexpr uint32_t REG_IPSEC_TX_KEY = 0xB460;
constexpr uint32_t IPSEC_READ = 1u << 31;
constexpr uint32_t IPSEC_BUSY = 1u << 31;
constexpr uint32_t IPSEC_VALID = 1u << 30;
constexpr uint32_t IPSEC_IPV6 = 1u << 4;
constexpr uint32_t IPSEC_MODE_BITS = 0xC;
constexpr uint32_t IPSEC_COUNT_SHIFT = 8;
constexpr uint32_t IPSEC_COUNT_MASK = 0x1FF;
constexpr uint32_t IPSEC_ENGINES = 0x3;
constexpr uint32_t IPSEC_AUTHENTICATION = 0x4;
constexpr uint32_t IPSEC_TABLE_SIZE = 256;
constexpr uint32_t IPSEC_STEP_US = 100;
// The busy bit clears within microseconds on a working device: 100 ms is ample.
constexpr uint32_t IPSEC_BUSY_POLLS = 1000;

// Tuple filters.
constexpr uint32_t REG_TUPLE_CONTROL = 0x59E0;
constexpr uint32_t REG_TUPLE_PORT = 0x5A80;
constexpr uint32_t REG_TUPLE_EXTENDED = 0x5AA0;
constexpr uint32_t TUPLE_BYPASS_PROTOCOL = 1u << 28;
constexpr uint32_t TUPLE_IMMEDIATE = 1u << 8;
constexpr uint32_t TUPLE_QUEUE_SHIFT = 16;
constexpr uint32_t TUPLE_PORT_KEPT = 0x0FFC0000;
constexpr uint32_t TUPLE_PORT_CLEAR_KEPT = 0x0FFE0000;
constexpr uint32_t TUPLE_BYPASS_PORT = 1u << 17;
constexpr uint32_t TUPLE_PRIORITY_SHIFT = 29;
constexpr uint32_t TUPLE_EXTENDED_ON = 0x81FFF;
constexpr uint32_t TUPLE_EXTENDED_CLEAR_KEPT = 0xFFF80000;
constexpr uint8_t TUPLE_FLAG_PORT = 0x08;
constexpr uint8_t TUPLE_FLAG_PROTOCOL = 0x10;
constexpr uint8_t PROTOCOL_NUMBERS[] = {6, 0x11, 0x84};  // TCP, UDP, SCTP by selector
constexpr uint32_t FILTERS = 8;

// RSS.
constexpr uint32_t REG_RETA = 0x5C00;
constexpr uint32_t REG_RSS_KEY = 0x5C80;
constexpr uint32_t RETA_ENTRIES = 128;
constexpr uint32_t MRQC_RSS = 0x00330002;
constexpr uint32_t RSS_SETTLE_MS = 100;

// Congestion notification.
constexpr uint32_t REG_BCN_CONTROL = 0xB200;
constexpr uint32_t REG_BCN_QUEUES = 0x35A4;
constexpr uint32_t REG_BCN_FILTER = 0x5CB0;
constexpr uint32_t BCN_EXT_ENABLE = 1u << 29;
constexpr uint32_t BCN_ETHER_TYPE = 0x8886;
constexpr uint32_t BCN_CONTROL_ON = 0x88860000;
constexpr uint32_t BCN_CONTROL_FILTER = 0x88860001;

constexpr uint32_t MODE_TEST_SETTING = 0x2000;
constexpr uint32_t MODE_LINK_ENCRYPTION = 0x4000;
constexpr uint32_t MODE_IPSEC = 0x8000;
constexpr uint32_t MODE_TIMESYNC = 0x10000;
constexpr uint32_t MODE_TUPLE = 0x4000000;

// The fixed test key of both link-encryption directions.
constexpr uint32_t DEFAULT_KEY[4] = {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
constexpr uint32_t DEFAULT_THRESHOLD = 0x00FFFFFF;
constexpr uint32_t DEFAULT_MODE = 2;

struct CAPABILITY_ROW {
    uint8_t First;
    uint8_t Last;
    uint32_t Mask;
};
constexpr CAPABILITY_ROW CAPABILITIES[] = {
    {20, 20, 0x00002055}, {30, 30, 0x00002055}, {31, 31, 0x00012055}, {40, 40, 0x00002055},
    {50, 51, 0x00002055}, {52, 52, 0x00016055}, {53, 54, 0x00006055}, {55, 55, 0x00002055},
    {57, 60, 0x00002055}, {61, 61, 0x00000055}, {62, 63, 0x00002055}, {64, 64, 0x0809E055},
    {66, 67, 0x0D652055}, {69, 69, 0x0D652055}, {70, 72, 0x0D612055},
};

// Module 0's reading of one tuple-filter entry.
struct GEMRIX_TUPLE_ENTRY {
    uint32_t FirstWord;
    uint32_t SecondWord;
    uint16_t FirstPort;
    uint16_t Port;  // the filter's port
    uint8_t Protocol;  // 0 TCP, 1 UDP, 2 SCTP
    uint8_t Queue;
    uint8_t Flags;  // TUPLE_FLAG_*
    uint8_t Priority;
    uint8_t Immediate;
    uint8_t Clear;
    uint8_t Reserved[2];
};
static_assert(sizeof(GEMRIX_TUPLE_ENTRY) == sizeof(KEL_TUPLE_FILTER));
static_assert(offsetof(GEMRIX_TUPLE_ENTRY, Protocol) == 12 && offsetof(GEMRIX_TUPLE_ENTRY, Clear) == 17);

uint8_t ClearAllFirst(const KEL_TUPLE_FILTER_CONFIGURATION& C) { return GemrixTupleHeader(C).Kinds & 0xFF; }
uint8_t RssUnavailable(const KEL_TUPLE_FILTER_CONFIGURATION& C) { return GemrixTupleHeader(C).RssUnavailable; }

// The IPsec header's bytes after the two engine flags: authentication, already set up.
uint8_t Authentication(const KEL_IPSEC_CONFIGURATION& C) { return C.Reserved[0]; }
uint8_t IpSecInitialized(const KEL_IPSEC_CONFIGURATION& C) { return C.Reserved[1]; }

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return _KelGemrixRead(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { _KelGemrixWrite(Handle, Offset, Value); }

bool IsFespo(KEL_ADAPTER_HANDLE Handle) { return Handle->MacType == KEL_GEMRIX_MAC_FESPO; }

void WriteBlock(KEL_ADAPTER_HANDLE Handle, uint32_t First, const uint32_t (&Block)[4], bool Swapped = false)
{
    for (uint32_t i = 0; i < 4; i++) {
        Write(Handle, First + 4 * i, Swapped ? __builtin_bswap32(Block[i]) : Block[i]);
    }
}

std::array<uint32_t, 4> ReadBlock(KEL_ADAPTER_HANDLE Handle, uint32_t First)
{
    return {Read(Handle, First), Read(Handle, First + 4), Read(Handle, First + 8), Read(Handle, First + 12)};
}

bool SameBlock(const std::array<uint32_t, 4>& A, const std::array<uint32_t, 4>& B) { return A == B; }

void MacAddressWords(KEL_ADAPTER_HANDLE Handle, uint32_t* Low, uint32_t* High)
{
    uint8_t mac[6] = {};
    KelReadAdapterMacAddress(Handle, mac);
    *Low = uint32_t{mac[0]} | uint32_t{mac[1]} << 8 | uint32_t{mac[2]} << 16 | uint32_t{mac[3]} << 24;
    *High = uint32_t{mac[4]} | uint32_t{mac[5]} << 8;
}

// ---- IPsec ----

// Waits, 100 µs a step, for the receive table's busy bit; false when it stays set.
bool WaitIpSecIdle(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t poll = 0; poll < IPSEC_BUSY_POLLS; poll++) {
        if ((Read(Handle, REG_IPSEC_RX_COMMAND) & IPSEC_BUSY) == 0) {
            return true;
        }
        KelDelayMicroseconds(IPSEC_STEP_US);
    }
    KelDebugPrint(MASK_TEST, "IPsec receive table still busy\n");
    return false;
}

// Finds the receive entry holding the old transmit salt and key, and invalidates it.
KEL_STATUS DeleteRxEntry(KEL_ADAPTER_HANDLE Handle, uint32_t OldSalt, const std::array<uint32_t, 4>& OldKey)
{
    const uint32_t count = Read(Handle, REG_IPSEC_RX_COMMAND) >> IPSEC_COUNT_SHIFT & IPSEC_COUNT_MASK;
    for (uint32_t j = 0; j < count; j++) {
        // The index field takes j alone: OR-ing it into the previous index would skip entries.
        Write(Handle, REG_IPSEC_RX_INDEX, (Read(Handle, REG_IPSEC_RX_INDEX) & ~0xFFu) | (j & 0xFF) | IPSEC_READ);
        KelDelayMicroseconds(IPSEC_STEP_US);
        if (Read(Handle, REG_IPSEC_RX_SPI) == OldSalt && SameBlock(ReadBlock(Handle, REG_IPSEC_RX_ADDRESS), OldKey)) {
            KelDebugPrint(MASK_SETUP, "Found a match to delete from Rx SA entry\n");
            Write(Handle, REG_IPSEC_RX_COMMAND, Read(Handle, REG_IPSEC_RX_COMMAND) & ~IPSEC_VALID);
            return KEL_SUCCESS;
        }
    }
    KelDebugPrint(MASK_TEST, "Error Found no match in Rx table\n");
    return KEL_INVALID_PARAMETER;
}

KEL_STATUS AddRxEntry(KEL_ADAPTER_HANDLE Handle, const GEMRIX_IPSEC_SA& Sa)
{
    if (!WaitIpSecIdle(Handle)) {
        return KEL_STATUS_TIMEOUT;
    }
    WriteBlock(Handle, REG_IPSEC_RX_ADDRESS, Sa.FirstBlock);
    Write(Handle, REG_IPSEC_RX_SPI, Sa.FirstWord);
    Write(Handle, REG_IPSEC_RX_SALT, __builtin_bswap32(Sa.SecondWord));
    WriteBlock(Handle, REG_IPSEC_RX_KEY, Sa.SecondBlock, true);
    const uint32_t mode = Sa.Mode == GEMRIX_IPSEC_MODE_ESP             ? 0x4u
                          : Sa.Mode == GEMRIX_IPSEC_MODE_ESP_ENCRYPTED ? 0xCu
                                                                       : 0u;
    uint32_t command = Read(Handle, REG_IPSEC_RX_COMMAND) & ~(IPSEC_IPV6 | IPSEC_MODE_BITS);
    command |= (Sa.Ipv6 != 0 ? IPSEC_IPV6 : 0) | mode | IPSEC_VALID;
    Write(Handle, REG_IPSEC_RX_COMMAND, command);
    return KEL_SUCCESS;
}

KEL_STATUS ProgramAssociation(KEL_ADAPTER_HANDLE Handle, uint32_t Index, KEL_IPSEC_SA& Stored)
{
    GEMRIX_IPSEC_SA sa{};
    std::memcpy(&sa, &Stored, sizeof(sa));
    Write(Handle, REG_IPSEC_TX_INDEX, (Read(Handle, REG_IPSEC_TX_INDEX) & ~0xFFu) | Index);
    const bool remove = sa.Operation == 1;
    if (remove) {
        std::fill(std::begin(sa.FirstBlock), std::end(sa.FirstBlock), 0u);
        sa.FirstWord = 0;
        std::memcpy(&Stored, &sa, sizeof(sa));
    }
    const std::array<uint32_t, 4> oldKey = ReadBlock(Handle, REG_IPSEC_TX_KEY);
    const uint32_t oldSalt = Read(Handle, REG_IPSEC_TX_SALT);
    WriteBlock(Handle, REG_IPSEC_TX_KEY, sa.FirstBlock);
    Write(Handle, REG_IPSEC_TX_SALT, sa.FirstWord);
    const KEL_STATUS status = remove ? DeleteRxEntry(Handle, oldSalt, oldKey) : AddRxEntry(Handle, sa);
    if (status != KEL_SUCCESS) {
        return status;
    }
    if (!WaitIpSecIdle(Handle)) {
        return KEL_STATUS_TIMEOUT;
    }
    KelDebugPrint(MASK_SETUP, "IPSec initialization complete.\n");
    return KEL_SUCCESS;
}

// ---- tuple filters ----

void ClearTupleFilter(KEL_ADAPTER_HANDLE Handle, uint32_t N)
{
    Write(Handle, REG_TUPLE_CONTROL + 4 * N, 0);
    Write(Handle, REG_TUPLE_PORT + 4 * N, Read(Handle, REG_TUPLE_PORT + 4 * N) & TUPLE_PORT_CLEAR_KEPT);
    Write(Handle, REG_TUPLE_EXTENDED + 4 * N, Read(Handle, REG_TUPLE_EXTENDED + 4 * N) & TUPLE_EXTENDED_CLEAR_KEPT);
}

void ProgramTupleFilter(KEL_ADAPTER_HANDLE Handle, uint32_t N, const GEMRIX_TUPLE_ENTRY& E)
{
    const uint32_t protocol = E.Protocol < std::size(PROTOCOL_NUMBERS) ? PROTOCOL_NUMBERS[E.Protocol] : 0;
    uint32_t control = Read(Handle, REG_TUPLE_CONTROL + 4 * N) & ~TUPLE_BYPASS_PROTOCOL;
    control |= protocol | ((E.Flags & TUPLE_FLAG_PROTOCOL) != 0 ? TUPLE_BYPASS_PROTOCOL : 0) |
               (E.Immediate != 0 ? TUPLE_IMMEDIATE : 0) | uint32_t{E.Queue} << TUPLE_QUEUE_SHIFT;
    Write(Handle, REG_TUPLE_CONTROL + 4 * N, control);
    const uint32_t port = (Read(Handle, REG_TUPLE_PORT + 4 * N) & TUPLE_PORT_KEPT) |
                          uint32_t{E.Priority & 7u} << TUPLE_PRIORITY_SHIFT | __builtin_bswap16(E.Port) |
                          ((E.Flags & TUPLE_FLAG_PORT) != 0 ? TUPLE_BYPASS_PORT : 0);
    Write(Handle, REG_TUPLE_PORT + 4 * N, port);
    Write(Handle, REG_TUPLE_EXTENDED + 4 * N, Read(Handle, REG_TUPLE_EXTENDED + 4 * N) | TUPLE_EXTENDED_ON);
}

uint32_t TupleFilterCount(KEL_ADAPTER_HANDLE Handle) { return _KelGemrixGetFilterCount(Handle, KEL_FILTER_KIND_TUPLE); }

// ---- RSS ----

uint32_t RssQueueCount(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t queues = 0;
    uint32_t table = 0;
    _KelGemrixGetRssHwSpecs(Handle, &queues, &table);
    return queues == 0 ? 1 : queues;
}

}  // namespace

KEL_STATUS _KelGemrixInitOffloadCapabilities(KEL_ADAPTER_HANDLE Handle)
{
    for (const CAPABILITY_ROW& row : CAPABILITIES) {
        if (Handle->MacType >= row.First && Handle->MacType <= row.Last) {
            Handle->OffloadCapabilities = row.Mask;
            return KEL_SUCCESS;
        }
    }
    return KEL_STATUS_NOT_IMPLEMENTED;
}

void _KelGemrixSetDefaultFeatureSettings(KEL_ADAPTER_HANDLE Handle)
{
    if (KelIsOffloadCapabilitySupported(Handle, MODE_TEST_SETTING)) {
        KelInitializeDefaultTestSetting(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, MODE_LINK_ENCRYPTION)) {
        _KelGemrixInitCruvoskDefaults(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, MODE_IPSEC)) {
        KelInitializeDefaultTestBuffers(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, MODE_TUPLE)) {
        _KelGemrixInitTupleFilterDefaults(Handle);
    }
    if (KelIsOffloadCapabilitySupported(Handle, MODE_TIMESYNC)) {
        _KelGemrixInitSdpDefaults(Handle);
    }
}

uint32_t _KelGemrixGetIpSecSaTableSize(KEL_ADAPTER_HANDLE Handle)
{
    return Handle->MacType >= KEL_GEMRIX_MAC_FESPO ? IPSEC_TABLE_SIZE : 0;
}

uint32_t _KelGemrixGetIpSecSaCount(KEL_ADAPTER_HANDLE Handle)
{
    return Read(Handle, REG_IPSEC_RX_COMMAND) >> IPSEC_COUNT_SHIFT & IPSEC_COUNT_MASK;
}

uint32_t _KelGemrixGetFilterCount(KEL_ADAPTER_HANDLE Handle, uint32_t Kind)
{
    if (Kind == 0 || (Kind == KEL_FILTER_KIND_TUPLE && Handle->MacType > KEL_GEMRIX_MAC_FESPO_VF)) {
        return FILTERS;
    }
    return 0;
}

KEL_STATUS _KelGemrixGetRssHwSpecs(KEL_ADAPTER_HANDLE Handle, uint32_t* QueueCount, uint32_t* TableSize)
{
    uint32_t queues = 8;
    if (RssUnavailable(Handle->Configuration.TupleFilters) != 0) {
        queues = 0;
    } else if (Handle->MacType == KEL_GEMRIX_MAC_JARLI) {
        queues = 2;
    } else if (Handle->MacType == KEL_GEMRIX_MAC_JARKO || Handle->MacType == KEL_GEMRIX_MAC_JESKO) {
        queues = 4;
    }
    if (QueueCount != nullptr) {
        *QueueCount = queues;
    }
    if (queues != 0 && TableSize != nullptr) {
        *TableSize = RETA_ENTRIES;
    }
    return KEL_SUCCESS;
}

uint8_t _KelGemrixGetRssRedirectionEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    const uint32_t dword = Read(Handle, REG_RETA + 4 * ((Index / 4) % 32));
    return static_cast<uint8_t>(dword >> (8 * (Index % 4)) & 0xF);
}

KEL_STATUS _KelGemrixSetWakeUpFilterControl(KEL_ADAPTER_HANDLE Handle, uint32_t Value)
{
    Write(Handle, REG_WUC, Value);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixClearWakeUpStatus(KEL_ADAPTER_HANDLE Handle)
{
    Write(Handle, REG_WUS, 0xFFFFFFFF);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetWakeUpStatus(KEL_ADAPTER_HANDLE Handle, uint32_t* Flags)
{
    if (Flags == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    *Flags = Read(Handle, REG_WUS);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetupBcnFilter(KEL_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Filter, uint32_t EtherType,
                                    uint8_t Enable)
{
    const uint32_t queues = _KelGemrixGetRxQueueCount(Handle);
    const uint32_t filters = _KelGemrixGetFilterCount(Handle, 0);
    if (!IsFespo(Handle) || queues == 0 || filters == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    const uint32_t reg = REG_BCN_FILTER + 4 * (Filter % filters);
    if (Enable == 0) {
        Write(Handle, REG_BCN_CONTROL, 0);
        Write(Handle, REG_BCN_QUEUES, 0);
        Write(Handle, reg, 0);
        return KEL_SUCCESS;
    }
    const uint32_t queue = Queue % queues;
    if (EtherType == BCN_ETHER_TYPE) {
        Write(Handle, REG_BCN_CONTROL, BCN_CONTROL_FILTER);
        Write(Handle, REG_BCN_QUEUES, 3);
        KelDebugPrint(MASK_TEST, "Queue %d and filter %d for BCN\n", Queue, Filter);
        Write(Handle, reg, (queue + 0xB400) << 16 | BCN_ETHER_TYPE);
    } else {
        Write(Handle, reg, (queue + 0xA400) << 16 | (EtherType & 0xFFFF));
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixUpdatePacketContextInfo(KEL_ADAPTER_HANDLE Handle, const KEL_PACKET_CONTEXT_INFO* Context)
{
    if (Context == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    constexpr size_t ChangedByte = offsetof(KEL_PACKET_CONTEXT_INFO, Changed);
    constexpr size_t PayloadByte = offsetof(KEL_PACKET_CONTEXT_INFO, PayloadLength);
    uint8_t* stored = Handle->TransmitOffloadSettings;
    const auto* given = reinterpret_cast<const uint8_t*>(Context);
    bool changed = false;
    for (size_t i = 2; i < sizeof(KEL_PACKET_CONTEXT_INFO); i++) {
        const bool payload = Handle->MacType >= KEL_GEMRIX_MAC_FEMAR && (i == PayloadByte || i == PayloadByte + 1);
        if (i != ChangedByte && !payload && stored[i] != given[i]) {
            changed = true;
        }
    }
    std::memcpy(stored, given, sizeof(KEL_PACKET_CONTEXT_INFO));
    if (changed) {
        stored[ChangedByte] = 1;
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixInitCruvoskDefaults(KEL_ADAPTER_HANDLE Handle)
{
    KEL_CRUVOSK_CONFIGURATION& c = Handle->Configuration.Cruvosk;
    c = KEL_CRUVOSK_CONFIGURATION{};
    c.TransmitSciFlag = 1;  // encrypt what is sent
    std::copy(std::begin(DEFAULT_KEY), std::end(DEFAULT_KEY), c.TransmitKey);
    std::copy(std::begin(DEFAULT_KEY), std::end(DEFAULT_KEY), c.ReceiveKey);
    c.TransmitPacketNumber = 1;  // the two channel identifiers
    c.ReceivePort = 1;
    c.TransmitSaSelection = 1;  // validation mode
    c.ReceiveSaValid = 1;       // replay mode
    c.TransmitControlHighBits = DEFAULT_THRESHOLD;
    c.PeerPortIdentifier = 0;
    c.Modes = {DEFAULT_MODE, DEFAULT_MODE};
    c.ReceiveFlagB = 1;  // receive all
    MacAddressWords(Handle, &c.PeerSciLow, &c.PeerSciHigh);
    return KEL_SUCCESS;
}

// The record's fields as this module reads them: the two channel identifiers are the
// packet-number and receive-port words, the validation mode the association selection,
// the replay mode and window the receive association's valid and number words, the
// receive mode the receive validation mode, and the receive-all flag the second flag.
KEL_STATUS _KelGemrixSetupCruvosk(KEL_ADAPTER_HANDLE Handle, bool ResetDefaults, bool Enable)
{
    if (ResetDefaults) {
        _KelGemrixInitCruvoskDefaults(Handle);
    }
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    if (!Enable) {
        _KelGemrixClearBits(Handle, REG_CRVK_TX_CONTROL, CRVK_TX_MODES);
        _KelGemrixClearBits(Handle, REG_CRVK_RX_CONTROL, CRVK_RX_MODES);
        if (context != nullptr) {
            context->Engine.LinkEncryptionTxMode = 0;
        }
        return KEL_SUCCESS;
    }
    KEL_CRUVOSK_CONFIGURATION& c = Handle->Configuration.Cruvosk;
    if (c.SkipProgramming != 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_SETUP, "Initializing Cruvosk configuration settings:\n");
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_SETUP, MASK_TRACE_WRITES, &level, 0);
    if (Handle->MacType >= KEL_GEMRIX_MAC_TRUBO && Handle->MacType <= KEL_GEMRIX_MAC_TRUB_G9) {
        KelSetJumboFrameWorkaround(Handle, false);
    }
    if (Handle->DeviceID == DEVICE_FIXED_ADDRESS) {
        _KelGemrixClearBits(Handle, REG_CTRL_EXT, 1u << 12);
    }
    uint32_t control = (c.Modes.TransmitMode & CRVK_TX_MODES) | (c.TransmitSciFlag != 0 ? CRVK_TX_ENCRYPT : 0) |
                       (c.TransmitControlHighBits & ~0xFFu);
    if (Handle->MacType == KEL_GEMRIX_MAC_VELDA_C) {
        control |= CRVK_TX_VELDA_C;
        KelDebugPrint(MASK_TRACE_WRITES, "Regvalue %x\n", control);
    }
    Write(Handle, REG_CRVK_TX_CONTROL, control);
    c.TransmitControlHighBits >>= 8;  // each enable moves the threshold down a byte
    if (Handle->DeviceID == DEVICE_FIXED_ADDRESS) {
        const uint8_t fixed[6] = {0, 1, 2, 3, 4, 5};
        KelSetReceiveAddress(Handle, fixed, 0);
    }
    uint32_t low = 0;
    uint32_t high = 0;
    MacAddressWords(Handle, &low, &high);
    Write(Handle, REG_CRVK_TX_SCI_LOW, low);
    Write(Handle, REG_CRVK_TX_SCI_HIGH, high);
    uint32_t second = (Read(Handle, REG_CRVK_TX_CONTROL2) & ~CRVK_TX2_SECOND) | CRVK_TX2_FIRST;
    if (c.TransmitSaSelection == 2) {
        second |= CRVK_TX2_SECOND;
    }
    Write(Handle, REG_CRVK_TX_CONTROL2, second);
    Write(Handle, REG_CRVK_TX_CHANNEL, __builtin_bswap32(c.TransmitPacketNumber));
    Write(Handle, REG_CRVK_TX_CHANNEL + 4, __builtin_bswap32(c.ReceivePort));
    WriteBlock(Handle, REG_CRVK_TX_KEY, c.TransmitKey);

    uint32_t receive = Read(Handle, REG_CRVK_RX_CONTROL) | CRVK_RX_ON | (c.ReceiveFlagA != 0 ? CRVK_RX_EXTENDED : 0);
    receive = (receive & ~(CRVK_RX_MODES | CRVK_RX_ALL)) | (c.Modes.ReceiveValidationMode & 3) << 2 |
              (c.ReceiveFlagB != 0 ? CRVK_RX_ALL : 0);
    Write(Handle, REG_CRVK_RX_CONTROL, receive);
    Write(Handle, REG_CRVK_RX_SCI_LOW, c.PeerSciLow);
    Write(Handle, REG_CRVK_RX_SCI_HIGH, c.PeerPortIdentifier << 16 | (c.PeerSciHigh & 0xFFFF));
    Write(Handle, REG_CRVK_RX_REPLAY, (c.ReceiveAssociationNumber & 3) | (c.ReceiveSaValid == 1 ? CRVK_REPLAY_CHECK : 0));
    Write(Handle, REG_CRVK_RX_WINDOW, 1);
    Write(Handle, REG_CRVK_RX_PN, CRVK_RX_PN_START);
    WriteBlock(Handle, REG_CRVK_RX_KEY, c.ReceiveKey);
    KelPopDebugMaskIfEnabled(MASK_SETUP, level);
    if (context != nullptr) {
        context->Engine.LinkEncryptionTxMode = c.Modes.TransmitMode & CRVK_TX_MODES;
    }
    KelDebugPrint(MASK_SETUP, "Cruvosk initialization complete.\n");
    return KEL_SUCCESS;
}

void _KelGemrixSetIpSecEnables(KEL_ADAPTER_HANDLE Handle, bool Receive, bool Transmit)
{
    const uint32_t value = (Read(Handle, REG_IPSEC_ENABLE) & ~IPSEC_ENGINES) | (Receive ? 1u : 0u) | (Transmit ? 2u : 0u);
    Write(Handle, REG_IPSEC_ENABLE, value);
}

KEL_STATUS _KelGemrixSetupIpSec(KEL_ADAPTER_HANDLE Handle, bool ResetDefaults, bool Enable)
{
    if (!IsFespo(Handle)) {
        return Enable ? KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE : KEL_SUCCESS;
    }
    if (ResetDefaults) {
        KelInitializeDefaultTestBuffers(Handle);
    }
    if (!Enable) {
        _KelGemrixSetIpSecEnables(Handle, false, false);
        return KEL_SUCCESS;
    }
    KEL_IPSEC_CONFIGURATION& stored = Handle->Configuration.IpSec;
    if (IpSecInitialized(stored) != 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_SETUP, "Initializing IpSec configuration settings:\n");
    _KelGemrixSetIpSecEnables(Handle, stored.Flags[0] != 0, stored.Flags[1] != 0);
    const uint32_t enable = Read(Handle, REG_IPSEC_ENABLE) & ~IPSEC_AUTHENTICATION;
    Write(Handle, REG_IPSEC_ENABLE, enable | (Authentication(stored) != 0 ? IPSEC_AUTHENTICATION : 0));
    const uint32_t entries = std::min(Handle->Configuration.IpSecEntries, IPSEC_TABLE_SIZE);
    for (uint32_t n = 0; stored.Associations != nullptr && n < entries; n++) {
        KEL_IPSEC_SA& record = stored.Associations[n];
        if ((record.Dwords[0] | record.Dwords[1] | record.Dwords[2] | record.Dwords[3]) == 0) {
            break;
        }
        const KEL_STATUS status = ProgramAssociation(Handle, n, record);
        if (status != KEL_SUCCESS) {
            return status;
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetupTupleFilters(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    KelDebugPrint(MASK_FILTERS, "In function _KelGemrixSetupTupleFilters\n");
    KEL_TUPLE_FILTER_CONFIGURATION& stored = Handle->Configuration.TupleFilters;
    const uint32_t count = TupleFilterCount(Handle);
    if (stored.Filters == nullptr && Enable) {
        return KEL_STATUS_INITIALIZATION_FAILED;
    }
    if (!Enable || ClearAllFirst(stored) != 0) {
        for (uint32_t n = 0; n < count; n++) {
            ClearTupleFilter(Handle, n);
        }
    }
    if (!Enable) {
        return KEL_SUCCESS;
    }
    const uint32_t entries = std::min(count, Handle->Configuration.TupleFilterEntries);
    for (uint32_t n = 0; n < entries; n++) {
        GEMRIX_TUPLE_ENTRY entry{};
        std::memcpy(&entry, &stored.Filters[n], sizeof(entry));
        if (entry.Clear != 0) {
            ClearTupleFilter(Handle, n);
        } else if (entry.Port != 0) {
            ProgramTupleFilter(Handle, n, entry);
        }
    }
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixInitTupleFilterDefaults(KEL_ADAPTER_HANDLE Handle)
{
    GEMRIX_TUPLE_ENTRY first{};
    first.FirstWord = 20;
    first.SecondWord = 21;
    first.FirstPort = 20;
    first.Port = 21;
    first.Queue = 1;
    first.Priority = 1;
    first.Immediate = 1;
    first.Clear = 1;
    KEL_TUPLE_FILTER entry{};
    std::memcpy(&entry, &first, sizeof(first));
    return KelStoreDefaultTupleFilters(Handle, TupleFilterCount(Handle), entry);
}

KEL_STATUS _KelGemrixSetupRss(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (!Enable) {
        Write(Handle, GEMRIX_REG_MRQC, 0);
        _KelGemrixClearBits(Handle, REG_RXCSUM, RXCSUM_HASH);
        return KEL_SUCCESS;
    }
    const uint32_t queues = RssQueueCount(Handle);
    for (uint32_t reg = 0; reg < RETA_ENTRIES / 4; reg++) {
        uint32_t value = 0;
        for (uint32_t byte = 0; byte < 4; byte++) {
            value |= ((4 * reg + byte) % queues) << (8 * byte);
        }
        Write(Handle, REG_RETA + 4 * reg, value);
    }
    KelDelayMilliseconds(RSS_SETTLE_MS);
    _KelGemrixSetBits(Handle, GEMRIX_REG_MRQC, MRQC_RSS);
    for (uint32_t i = 0; i < KEL_RSS_DEFAULT_KEY.size() / 4; i++) {
        const uint32_t value = uint32_t{KEL_RSS_DEFAULT_KEY[4 * i]} | uint32_t{KEL_RSS_DEFAULT_KEY[4 * i + 1]} << 8 |
                               uint32_t{KEL_RSS_DEFAULT_KEY[4 * i + 2]} << 16 |
                               uint32_t{KEL_RSS_DEFAULT_KEY[4 * i + 3]} << 24;
        Write(Handle, REG_RSS_KEY + 4 * i, value);
    }
    _KelGemrixSetBits(Handle, REG_RXCSUM, RXCSUM_HASH);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetupBcn(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (!IsFespo(Handle)) {
        return Enable ? KEL_STATUS_GEMRIX_FEATURE_UNAVAILABLE : KEL_SUCCESS;
    }
    if (Enable) {
        _KelGemrixSetBits(Handle, REG_CTRL_EXT, BCN_EXT_ENABLE);
        Write(Handle, REG_BCN_QUEUES, (Read(Handle, REG_BCN_QUEUES) & 0x7FFFFFFC) | 3);
        _KelGemrixSetBits(Handle, REG_BCN_CONTROL, BCN_CONTROL_ON);
    } else {
        _KelGemrixClearBits(Handle, REG_CTRL_EXT, BCN_EXT_ENABLE);
        _KelGemrixClearBits(Handle, REG_BCN_QUEUES, 0x80000003);
    }
    return KEL_SUCCESS;
}
