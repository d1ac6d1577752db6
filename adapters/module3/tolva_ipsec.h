// Module 3's IPsec security associations: the receive side's IP-address, SPI and key
// tables and the transmit side's key table, reached one entry at a time through their
// index registers, and the IPsec offload set-up that programs them from the adapter's
// stored associations.
#pragma once

#include <cstdint>

#include "kel/src/esxin/library/esxinlibraryos_i.h"

constexpr uint32_t KEL_TOLVA_IPSEC_TABLE_IP = 2;
constexpr uint32_t KEL_TOLVA_IPSEC_TABLE_SPI = 4;
constexpr uint32_t KEL_TOLVA_IPSEC_TABLE_KEY = 6;

// The module's reading of one stored association.
struct KEL_TOLVA_IPSEC_ENTRY {
    uint32_t Key[4];
    uint32_t Salt;
    uint32_t Address[4];
    uint32_t Spi;
    uint32_t Protocol;  // 0 AH, 1 ESP without encryption, 2 ESP with encryption
    uint8_t Unused[8];
    uint8_t Operation;  // 0 add, 1 delete
    uint8_t Ipv6;
    uint8_t Reserved[2];
};
static_assert(sizeof(KEL_TOLVA_IPSEC_ENTRY) == 56);
static_assert(offsetof(KEL_TOLVA_IPSEC_ENTRY, Operation) == 52);

void KelIpSecStoreRxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Table);
void KelIpSecStoreTxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
void KelIpSecLoadRxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Table);
void KelIpSecLoadTxSaTableEntry(KEL_ADAPTER_HANDLE Handle, uint32_t Index);
void _KelTolvaEnableIpSecEngines(KEL_ADAPTER_HANDLE Handle, bool Transmit, bool Receive);
KEL_STATUS _KelTolvaAddIpSecRxSa(KEL_ADAPTER_HANDLE Handle, uint32_t* IpCount, const KEL_TOLVA_IPSEC_ENTRY& Entry);
KEL_STATUS _KelTolvaRemoveIpSecRxSa(KEL_ADAPTER_HANDLE Handle, uint32_t* IpCount, KEL_TOLVA_IPSEC_ENTRY* Entry);
void _KelTolvaClearIpSecTables(KEL_ADAPTER_HANDLE Handle);
KEL_STATUS _KelTolvaSetupIpSec(KEL_ADAPTER_HANDLE Handle, bool LoadDefaults, bool Enable);
