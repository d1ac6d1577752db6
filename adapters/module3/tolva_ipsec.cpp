// Module 3's IPsec security associations. An entry is staged in the staging registers and
// stored (or loaded back into them) through its side's index register: the table in bits
// 1-2 (receive side), the entry in bits 3-12, bit 31 to write and bit 30 to read, each
// cleared by the device when done; bit 0, the engine enable, is kept. The receive side
// shares one IP-address entry among the associations of one address.
#include "adapters/module3/tolva_ipsec.h"

#include <algorithm>
#include <cstring>

#include "adapters/module3/module3.h"
#include "kel/src/device_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelrecords.h"
#include "kel/src/kelregisters.h"

namespace {

constexpr KEL_STATUS NO_FEATURE = 0xC86A2026;
constexpr KEL_STATUS TABLE_FULL = KEL_STATUS_NOT_ENOUGH_SPACE;
constexpr uint32_t MASK_TABLES = 0x20;
constexpr uint32_t MASK_SETUP = 0x18;
constexpr uint32_t MASK_FULL = 0x38;

constexpr uint32_t REG_SEC_TX_CONTROL = 0x08800;
constexpr uint32_t REG_SEC_TX_THRESHOLD = 0x08808;
constexpr uint32_t REG_SEC_RX_CONTROL = 0x08D00;
constexpr uint32_t REG_TX_INDEX = 0x08900;
constexpr uint32_t REG_TX_SALT = 0x08904;
constexpr uint32_t REG_TX_KEY = 0x08908;
constexpr uint32_t REG_RX_INDEX = 0x08E00;
constexpr uint32_t REG_RX_ADDRESS = 0x08E04;
constexpr uint32_t REG_RX_SPI = 0x08E14;
constexpr uint32_t REG_RX_IP_INDEX = 0x08E18;
constexpr uint32_t REG_RX_KEY = 0x08E1C;
constexpr uint32_t REG_RX_SALT = 0x08E2C;
constexpr uint32_t REG_RX_MODE = 0x08E30;
constexpr uint32_t INDEX_ENGINE = 0x1;
constexpr uint32_t INDEX_WRITE = 1u << 31;
constexpr uint32_t INDEX_READ = 1u << 30;
constexpr uint32_t POLLS = 10000;
constexpr uint32_t IP_ENTRIES = 128;
constexpr uint32_t SA_ENTRIES = 1024;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return KelGetMacRegister32(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { KelWriteMacRegister32(Handle, Offset, Value); }
uint32_t Swap32(uint32_t Value) { return __builtin_bswap32(Value); }

// One table operation: the index register written with its bit, polled until it clears.
void TableOperation(KEL_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Kept, uint32_t Fields, uint32_t Bit,
                    const char* Incomplete)
{
    Write(Handle, Register, (Read(Handle, Register) & Kept) | Fields | Bit);
    for (uint32_t i = 0; i < POLLS; i++) {
        if ((Read(Handle, Register) & Bit) == 0) {
            return;
        }
        KelDelayMicroseconds(10);
    }
    KelDebugPrint(MASK_TABLES, "%s", Incomplete);
}

uint32_t EntryField(uint32_t Index) { return (Index & 0x3FF) << 3; }

void _KelTolvaWriteIpSecTxSa(KEL_ADAPTER_HANDLE Handle, KEL_TOLVA_IPSEC_ENTRY* Entry, uint32_t Index)
{
    if (Entry->Operation == 1) {
        std::memset(Entry->Key, 0, sizeof(Entry->Key));
        Entry->Salt = 0;
    }
    for (uint32_t i = 0; i < 4; i++) {
        Write(Handle, REG_TX_KEY + 4 * i, Entry->Key[i]);
    }
    Write(Handle, REG_TX_SALT, Entry->Salt);
    KelIpSecStoreTxSaTableEntry(Handle, Index);
}

void _KelTolvaWriteIpSecRxSpi(KEL_ADAPTER_HANDLE Handle, uint32_t Spi, uint32_t Index)
{
    Write(Handle, REG_RX_SPI, Swap32(Spi));
    KelIpSecStoreRxSaTableEntry(Handle, Index, KEL_TOLVA_IPSEC_TABLE_SPI);
}

void _KelTolvaWriteIpSecRxKey(KEL_ADAPTER_HANDLE Handle, const KEL_TOLVA_IPSEC_ENTRY& Entry, uint32_t Index, bool Clear)
{
    for (uint32_t i = 0; i < 4; i++) {
        Write(Handle, REG_RX_KEY + 4 * i, Entry.Key[i]);
    }
    Write(Handle, REG_RX_SALT, Entry.Salt);
    if (Clear) {
        for (uint32_t offset = REG_RX_KEY; offset <= REG_RX_MODE; offset += 4) {
            Write(Handle, offset, 0);
        }
    } else {
        const uint32_t encryption = Entry.Protocol == 2 ? 0xC : Entry.Protocol == 1 ? 0x4 : 0;
        const uint32_t mode = (Read(Handle, REG_RX_MODE) & ~0x1Du) | (Entry.Ipv6 != 0 ? 0x10 : 0) | encryption | 0x1;
        Write(Handle, REG_RX_MODE, mode);
    }
    KelIpSecStoreRxSaTableEntry(Handle, Index, KEL_TOLVA_IPSEC_TABLE_KEY);
}

bool AddressAt(KEL_ADAPTER_HANDLE Handle, uint32_t IpIndex, const uint32_t* Address)
{
    KelIpSecLoadRxSaTableEntry(Handle, IpIndex, KEL_TOLVA_IPSEC_TABLE_IP);
    for (uint32_t i = 0; i < 4; i++) {
        if (Read(Handle, REG_RX_ADDRESS + 4 * i) != Swap32(Address[i])) {
            return false;
        }
    }
    return true;
}

// The SPI entry's IP index and SPI as stored (byte-swapped back).
void LoadSpi(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* IpIndex, uint32_t* Spi)
{
    KelIpSecLoadRxSaTableEntry(Handle, Index, KEL_TOLVA_IPSEC_TABLE_SPI);
    *IpIndex = Read(Handle, REG_RX_IP_INDEX);
    *Spi = Swap32(Read(Handle, REG_RX_SPI));
}

uint32_t SaCount(KEL_ADAPTER_HANDLE Handle) { return std::min(KelGetIpSecSaTableSize(Handle), SA_ENTRIES); }

// The first SPI entry whose SPI loads as 0; SA_ENTRIES when every one is taken.
uint32_t _KelTolvaFindFreeIpSecRxSa(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t i = 0; i < SaCount(Handle); i++) {
        uint32_t entryIp = 0;
        uint32_t spi = 0;
        LoadSpi(Handle, i, &entryIp, &spi);
        if (spi == 0) {
            return i;
        }
    }
    return SA_ENTRIES;
}

}  // namespace

void KelIpSecStoreRxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Table)
{
    TableOperation(Handle, REG_RX_INDEX, INDEX_ENGINE, EntryField(Index) | (Table & 0x6), INDEX_WRITE,
                   "Write Incomplete in KelIpSecStoreRxSaTableEntry function");
}

void KelIpSecStoreTxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    TableOperation(Handle, REG_TX_INDEX, 0x7, EntryField(Index), INDEX_WRITE,
                   "Write Incomplete in KelIpSecStoreTxSaTableEntry function");
}

void KelIpSecLoadRxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Table)
{
    TableOperation(Handle, REG_RX_INDEX, INDEX_ENGINE, EntryField(Index) | (Table & 0x6), INDEX_READ,
                   "Read Incomplete in KelIpSecLoadRxSaTableEntry function");
}

void KelIpSecLoadTxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    TableOperation(Handle, REG_TX_INDEX, 0x7, EntryField(Index), INDEX_READ,
                   "Read Incomplete in KelIpSecLoadTxSaTableEntry function");
}

void _KelTolvaEnableIpSecEngines(KEL_ADAPTER_HANDLE Handle, bool Transmit, bool Receive)
{
    Write(Handle, REG_TX_INDEX, (Read(Handle, REG_TX_INDEX) & ~INDEX_ENGINE) | (Transmit ? INDEX_ENGINE : 0));
    Write(Handle, REG_RX_INDEX, (Read(Handle, REG_RX_INDEX) & ~INDEX_ENGINE) | (Receive ? INDEX_ENGINE : 0));
}

KEL_STATUS _KelTolvaAddIpSecRxSa(KEL_ADAPTER_HANDLE Handle, uint32_t* IpCount, const KEL_TOLVA_IPSEC_ENTRY& Entry)
{
    KEL_STATUS result = KEL_SUCCESS;
    uint32_t ipIndex = IP_ENTRIES;
    for (uint32_t k = 0; k < IP_ENTRIES && ipIndex == IP_ENTRIES; k++) {
        ipIndex = AddressAt(Handle, k, Entry.Address) ? k : IP_ENTRIES;
    }
    const bool newAddress = ipIndex == IP_ENTRIES;
    if (newAddress && *IpCount >= IP_ENTRIES) {
        KelDebugPrint(MASK_FULL, "Ipaddress table is full. No more IP addresses will be added.\n");
        result = TABLE_FULL;
        ipIndex = 0;
    } else if (newAddress) {
        for (uint32_t i = 0; i < 4; i++) {
            Write(Handle, REG_RX_ADDRESS + 4 * i, Swap32(Entry.Address[i]));
        }
        Write(Handle, REG_RX_IP_INDEX, *IpCount);
        KelIpSecStoreRxSaTableEntry(Handle, *IpCount, KEL_TOLVA_IPSEC_TABLE_IP);
        ipIndex = (*IpCount)++;
    }
    uint32_t spiIndex = SA_ENTRIES;
    for (uint32_t i = 0; i < SaCount(Handle) && spiIndex == SA_ENTRIES; i++) {
        uint32_t entryIp = 0;
        uint32_t spi = 0;
        LoadSpi(Handle, i, &entryIp, &spi);
        if (entryIp == ipIndex && spi == Entry.Spi) {
            spiIndex = i;
        } else if (entryIp == ipIndex && newAddress && result == KEL_SUCCESS && spi == 0) {
            // A new address takes the first free SPI entry that already points at it.
            _KelTolvaWriteIpSecRxSpi(Handle, Entry.Spi, i);
            spiIndex = i;
        }
    }
    if (spiIndex == SA_ENTRIES) {
        if (result != KEL_SUCCESS) {
            return result;
        }
        spiIndex = _KelTolvaFindFreeIpSecRxSa(Handle);
        if (spiIndex == SA_ENTRIES) {
            return TABLE_FULL;
        }
        Write(Handle, REG_RX_IP_INDEX, ipIndex);
        _KelTolvaWriteIpSecRxSpi(Handle, Entry.Spi, spiIndex);
    }
    _KelTolvaWriteIpSecRxKey(Handle, Entry, spiIndex, false);
    return result;
}

KEL_STATUS _KelTolvaRemoveIpSecRxSa(KEL_ADAPTER_HANDLE Handle, uint32_t* IpCount, KEL_TOLVA_IPSEC_ENTRY* Entry)
{
    // The IP table has 128 entries; an index beyond it names no entry to compare.
    uint32_t ipIndex = IP_ENTRIES;
    for (uint32_t k = 0; k < IP_ENTRIES && ipIndex == IP_ENTRIES; k++) {
        ipIndex = AddressAt(Handle, k, Entry->Address) ? k : IP_ENTRIES;
    }
    if (ipIndex == IP_ENTRIES) {
        return KEL_SUCCESS;
    }
    uint32_t users = 0;
    for (uint32_t i = 0; i < SaCount(Handle) && users < 2; i++) {
        uint32_t entryIp = 0;
        uint32_t spi = 0;
        LoadSpi(Handle, i, &entryIp, &spi);
        users += entryIp == ipIndex && spi != 0 ? 1 : 0;
    }
    if (users == 1) {
        for (uint32_t i = 0; i < 4; i++) {
            Write(Handle, REG_RX_ADDRESS + 4 * i, 0);
        }
        KelIpSecStoreRxSaTableEntry(Handle, ipIndex, KEL_TOLVA_IPSEC_TABLE_IP);
        *IpCount = *IpCount > 0 ? *IpCount - 1 : 0;
    }
    const uint32_t spi = Entry->Spi;
    for (uint32_t i = 0; i < SaCount(Handle); i++) {
        uint32_t entryIp = 0;
        uint32_t stored = 0;
        LoadSpi(Handle, i, &entryIp, &stored);
        if (entryIp == ipIndex && stored == spi) {
            *Entry = KEL_TOLVA_IPSEC_ENTRY{};
            _KelTolvaWriteIpSecRxSpi(Handle, 0, i);
            _KelTolvaWriteIpSecRxKey(Handle, *Entry, i, true);
        }
    }
    return KEL_SUCCESS;
}

void _KelTolvaClearIpSecTables(KEL_ADAPTER_HANDLE Handle)
{
    for (uint32_t i = 0; i < 4; i++) {
        Write(Handle, REG_RX_ADDRESS + 4 * i, 0);
    }
    for (uint32_t k = 0; k < IP_ENTRIES; k++) {
        KelIpSecStoreRxSaTableEntry(Handle, k, KEL_TOLVA_IPSEC_TABLE_IP);
    }
    const KEL_TOLVA_IPSEC_ENTRY none{};
    for (uint32_t i = 0; i < KelGetIpSecSaTableSize(Handle); i++) {
        _KelTolvaWriteIpSecRxSpi(Handle, 0, i);
        Write(Handle, REG_RX_MODE, Read(Handle, REG_RX_MODE) & ~0x1u);
        _KelTolvaWriteIpSecRxKey(Handle, none, i, true);
        for (uint32_t word = 0; word < 4; word++) {
            Write(Handle, REG_TX_KEY + 4 * word, 0);
        }
        Write(Handle, REG_TX_SALT, 0);
        KelIpSecStoreTxSaTableEntry(Handle, i);
    }
}

KEL_STATUS _KelTolvaSetupIpSec(KEL_ADAPTER_HANDLE Handle, bool LoadDefaults, bool Enable)
{
    if (Handle->MacType < KEL_TOLVA_MAC_PAVIL || Handle->MacType >= KEL_TOLVA_MAC_VF) {
        return Enable ? NO_FEATURE : KEL_SUCCESS;
    }
    if (LoadDefaults) {
        KelInitializeDefaultTestBuffers(Handle);
    }
    if (!Enable) {
        _KelTolvaEnableIpSecEngines(Handle, false, false);
        return KEL_SUCCESS;
    }
    Write(Handle, REG_SEC_TX_CONTROL, 4);
    Write(Handle, REG_SEC_TX_THRESHOLD, 21);
    Write(Handle, REG_SEC_RX_CONTROL, 0);
    // The header's bytes after the array: the two engines, the tables cleared first, and
    // programming skipped.
    const KEL_IPSEC_CONFIGURATION& stored = Handle->Configuration.IpSec;
    if (stored.Reserved[1] != 0) {
        return KEL_SUCCESS;
    }
    KelDebugPrint(MASK_SETUP, "Initializing IpSec configuration settings:\n");
    uint32_t level = 0;
    KelPushDebugMaskIfEnabled(MASK_SETUP, 4, &level, 0);
    _KelTolvaEnableIpSecEngines(Handle, stored.Flags[0] != 0, stored.Flags[1] != 0);
    if (stored.Reserved[0] != 0) {
        _KelTolvaClearIpSecTables(Handle);
    }
    KEL_STATUS status = KEL_SUCCESS;
    uint32_t ipCount = 0;
    const uint32_t entries = std::min(Handle->Configuration.IpSecEntries, SA_ENTRIES);
    for (uint32_t i = 0; stored.Associations != nullptr && i < entries; i++) {
        KEL_TOLVA_IPSEC_ENTRY entry{};
        std::memcpy(&entry, &stored.Associations[i], sizeof(entry));
        if ((entry.Key[0] | entry.Key[1] | entry.Key[2] | entry.Key[3]) == 0) {
            break;
        }
        _KelTolvaWriteIpSecTxSa(Handle, &entry, i);
        if (entry.Operation == 1) {
            _KelTolvaRemoveIpSecRxSa(Handle, &ipCount, &entry);
        } else if (entry.Operation == 0) {
            status = _KelTolvaAddIpSecRxSa(Handle, &ipCount, entry);
            if (status == KEL_INVALID_PARAMETER) {
                KelDebugPrint(MASK_FULL, "Invalid parameter at index = %d\n", i);
            }
        }
    }
    KelPopDebugMaskIfEnabled(MASK_SETUP, level);
    KelDebugPrint(MASK_SETUP, "IpSec initialization complete.\n");
    return status;
}
