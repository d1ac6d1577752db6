// Module 0's address services: MAC and receive addresses through the hardware layer and
// the receive-address registers, the banked descriptor-cache windows, the physical
// function's mailbox slots and the part's own answers about FPGA and virtual functions.
#include "adapters/module0/gemrix_addr.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "adapters/module0/gemra_api.h"
#include "adapters/module0/gemra_mbx.h"
#include "adapters/module0/gemrix_eeprom.h"
#include "adapters/module0/gemrix_flash.h"
#include "adapters/module0/gemrix_txrx.h"
#include "adapters/module3/tolva_diag_services.h"
#include "kel/src/esxin/library/esxinlibraryos_i.h"
#include "kel/src/kelapi.h"
#include "kel/src/kelflash.h"
#include "kel/src/kelmailbox.h"
#include "kel/src/pciexp_i.h"

namespace {

constexpr uint32_t REG_RAL0 = 0x5400;
constexpr uint32_t REG_RAL16 = 0x5460;  // entries from 16 on: 0x5460 + 8 x index
constexpr uint32_t FIRST_HIGH_ENTRY = 16;
constexpr uint32_t RAH_VALID = 1u << 31;
constexpr uint32_t RAH_POOL_SHIFT = 18;
constexpr uint32_t RAH_POOL_MASK = 0xFF;
constexpr uint32_t REG_MRQC = 0x5818;
constexpr uint32_t REG_MRQC_SECOND = 0x581C;
constexpr uint32_t MRQC_POOLS_VELDA_C = 2;  // bits 0-1
constexpr uint32_t MRQC_POOLS = 3;          // bits 0-2

// The descriptor cache: a window of 1024 dwords per part, a bank select in bits 0-1.
constexpr uint32_t REG_RX_CACHE_WINDOW = 0x6000;
constexpr uint32_t REG_TX_CACHE_WINDOW = 0x7000;
constexpr uint32_t REG_RX_CACHE_BANK = 0x25FC;
constexpr uint32_t REG_TX_CACHE_BANK = 0x35FC;
constexpr uint32_t CACHE_BANK_BITS = 0x3;
constexpr uint32_t CACHE_WINDOW_WORDS = 0x400;
constexpr uint32_t CACHE_PORT_WORDS = 768;  // MAC codes above 65: each port's share

constexpr uint32_t REG_MBVFICR = 0x0C80;
constexpr uint32_t MAILBOX_POLLS = 1000;
constexpr uint32_t MAILBOX_POLL_MS = 1;

constexpr uint32_t SRIOV_TOTAL_VFS_DWORD = 91;  // TotalVFs in the upper half
constexpr uint32_t SRIOV_NUM_VFS_DWORD = 92;
constexpr uint32_t VF_FLASH_SHARE_SHIFT = 16;  // a VF for every 64 KiB of the flash...
constexpr uint32_t VF_FLASH_FREE_FROM = 0x10000;  // ...once it is larger than 64 KiB
constexpr uint32_t MASK_VFS = 0x100000;

uint32_t Read(KEL_ADAPTER_HANDLE Handle, uint32_t Offset) { return _KelGemrixRead(Handle, Offset); }
void Write(KEL_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) { _KelGemrixWrite(Handle, Offset, Value); }

gemra_hw* HwOf(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    return context != nullptr ? &context->Hardware : nullptr;
}

// The receive addresses are an array: on MAC code 1 its base moves with the legacy layout
// and every entry (both halves) follows it, though only the base is in the layout's table.
uint32_t ReceiveAddressLow(KEL_ADAPTER_HANDLE Handle, uint32_t Index)
{
    if (Handle->MacType == KEL_GEMRIX_MAC_BOGUN) {
        return _KelGemrixTranslateLegacyRegister(REG_RAL0) + 8 * Index;
    }
    return Index < FIRST_HIGH_ENTRY ? REG_RAL0 + 8 * Index : REG_RAL16 + 8 * Index;
}

void PutAddress(uint32_t Low, uint32_t High, uint8_t* Address)
{
    for (uint32_t i = 0; i < 4; i++) {
        Address[i] = static_cast<uint8_t>(Low >> (8 * i));
    }
    Address[4] = static_cast<uint8_t>(High);
    Address[5] = static_cast<uint8_t>(High >> 8);
}

uint32_t PoolCount(KEL_ADAPTER_HANDLE Handle)
{
    uint32_t pools = 1;
    _KelGemrixGetQueuePoolLayout(Handle, &pools, nullptr, nullptr);
    return pools == 0 ? 1 : pools;
}

// Bytes of each part of the cache; both 0 where there is none (below 63, the VFs).
struct CACHE_PARTS {
    uint32_t Receive;
    uint32_t Transmit;
};
CACHE_PARTS CacheParts(KEL_ADAPTER_HANDLE Handle)
{
    KEL_GEMRIX_INTERFACE* context = _KelGemrixGetInterface(Handle);
    const uint64_t code = Handle->MacType;
    if (context == nullptr || code < KEL_GEMRIX_MAC_FEMAR || code == KEL_GEMRIX_MAC_FESPO_VF ||
        code == KEL_GEMRIX_MAC_KAVRO_VF) {
        return {0, 0};
    }
    const uint32_t rx = context->RxQueueCount;
    const uint32_t tx = context->TxQueueCount;
    if (code == KEL_GEMRIX_MAC_FEMAR) {
        return {rx * 1024, tx * 1024};
    }
    if (code == KEL_GEMRIX_MAC_FESPO) {
        return {rx * 512, tx * 512};
    }
    return {rx * 256, tx * 384};
}

}  // namespace

// ---- MAC and receive addresses ----

KEL_STATUS _KelGemrixReadAdapterMacAddress(KEL_ADAPTER_HANDLE Handle, uint8_t* MacAddress)
{
    gemra_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (MacAddress == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t lowAt = ReceiveAddressLow(Handle, 0);
    uint32_t low = Read(Handle, lowAt);
    if (low == 0) {
        // An empty entry 0 on a part whose auto-read did not run: load it from the EEPROM once.
        if ((Read(Handle, lowAt + 4) & 0xFFFF) == 0) {
            _KelGemrixReloadEeprom(Handle);
        }
        low = Read(Handle, lowAt);
    }
    PutAddress(low, Read(Handle, lowAt + 4), MacAddress);
    std::memcpy(hw->mac.addr, MacAddress, sizeof(hw->mac.addr));
    std::memcpy(hw->mac.perm_addr, MacAddress, sizeof(hw->mac.perm_addr));
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixSetMacAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* MacAddress)
{
    gemra_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint64_t code = Handle->MacType;
    const uint32_t last = code == KEL_GEMRIX_MAC_FESPO || code > KEL_GEMRIX_MAC_FESPO_VF ? 23 : 7;
    if (MacAddress == nullptr || Index > last) {
        return KEL_INVALID_PARAMETER;
    }
    gemra_rar_set(hw, MacAddress, Index);
    return KEL_SUCCESS;
}

uint32_t _KelGemrixGetReceiveAddressCount(KEL_ADAPTER_HANDLE Handle)
{
    const gemra_hw* hw = HwOf(Handle);
    return hw != nullptr ? hw->mac.rar_entry_count : 0;
}

KEL_STATUS _KelGemrixSetReceiveAddress(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Index)
{
    gemra_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Address == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    gemra_rar_set(hw, Address, Index);
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixGetReceiveAddress(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address, uint64_t* Pool,
                                       uint8_t* Valid)
{
    if (Address == nullptr || Index >= _KelGemrixGetReceiveAddressCount(Handle)) {
        return KEL_INVALID_PARAMETER;
    }
    const uint32_t low = Read(Handle, ReceiveAddressLow(Handle, Index));
    const uint32_t high = Read(Handle, ReceiveAddressLow(Handle, Index) + 4);
    PutAddress(low, high, Address);
    const uint32_t field = (high >> RAH_POOL_SHIFT) & RAH_POOL_MASK;
    if (Pool != nullptr) {
        // From fespo on the field is a one-hot pool mask: the pool is its highest bit.
        *Pool = Handle->MacType < KEL_GEMRIX_MAC_FESPO ? field : field <= 1 ? 0 : std::bit_width(field) - 1;
    }
    if (Valid != nullptr) {
        *Valid = (high & RAH_VALID) != 0 ? 1 : 0;
    }
    return KEL_INVALID_PARAMETER;
}

bool _KelGemrixIsReceiveAddressPresent(KEL_ADAPTER_HANDLE Handle, const uint8_t* Address, uint32_t Pool)
{
    if (Address == nullptr || _KelGemrixGetInterface(Handle) == nullptr) {
        return false;
    }
    const uint32_t pools = PoolCount(Handle);
    const uint32_t count = KelGetReceiveAddressCount(Handle);
    for (uint32_t index = 0; index < count; index++) {
        uint8_t entry[6] = {};
        uint64_t pool = 0;
        uint8_t valid = 0;
        KelGetReceiveAddress(Handle, index, entry, &pool, &valid);
        if (valid != 0 && (pool == Pool || pool == Pool % pools) && std::memcmp(entry, Address, sizeof(entry)) == 0) {
            return true;
        }
    }
    return false;
}

KEL_STATUS _KelGemrixEnableMultipleReceiveQueues(KEL_ADAPTER_HANDLE Handle, bool Enable)
{
    if (_KelGemrixGetInterface(Handle) == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    const uint64_t code = Handle->MacType;
    const bool veldaC = code == KEL_GEMRIX_MAC_VELDA_C;
    const uint32_t poolBits = veldaC ? 0x3 : 0x7;
    const uint32_t count = _KelGemrixGetReceiveAddressCount(Handle);
    if (!Enable) {
        _KelGemrixClearBits(Handle, REG_MRQC, poolBits);
        for (uint32_t index = 0; index < count; index++) {
            Write(Handle, ReceiveAddressLow(Handle, index), 0);
            Write(Handle, ReceiveAddressLow(Handle, index) + 4, 0);
        }
        return KEL_SUCCESS;
    }
    Write(Handle, REG_MRQC, (Read(Handle, REG_MRQC) & ~poolBits) | (veldaC ? MRQC_POOLS_VELDA_C : MRQC_POOLS));
    if (!veldaC) {
        Write(Handle, REG_MRQC_SECOND, 0);
    }
    const uint32_t pools = PoolCount(Handle);
    for (uint32_t index = 0; index < count; index++) {
        const uint32_t at = ReceiveAddressLow(Handle, index) + 4;
        uint32_t high = Read(Handle, at);
        if (veldaC || code == KEL_GEMRIX_MAC_FEMAR) {
            high |= RAH_VALID | (index % pools) << RAH_POOL_SHIFT;
        } else if (code >= KEL_GEMRIX_MAC_FESPO) {
            high |= RAH_VALID | 1u << (RAH_POOL_SHIFT + index % pools);
        }
        Write(Handle, at, high);
    }
    return KEL_SUCCESS;
}

// ---- the descriptor cache ----

uint32_t _KelGemrixGetDescriptorCacheSize(KEL_ADAPTER_HANDLE Handle)
{
    const CACHE_PARTS parts = CacheParts(Handle);
    return parts.Receive + parts.Transmit;
}

KEL_STATUS _KelGemrixGetDescriptorCacheRange(KEL_ADAPTER_HANDLE Handle, uint32_t Transmit, uint32_t* First,
                                             uint32_t* End)
{
    const CACHE_PARTS parts = CacheParts(Handle);
    if (parts.Receive + parts.Transmit == 0) {
        return KEL_STATUS_NOT_IMPLEMENTED;
    }
    if (First == nullptr || End == nullptr || Transmit > 1) {
        return KEL_INVALID_PARAMETER;
    }
    *First = Transmit == 0 ? 0 : parts.Receive / 4;
    *End = (Transmit == 0 ? parts.Receive : parts.Receive + parts.Transmit) / 4;
    return KEL_SUCCESS;
}

KEL_STATUS _KelGemrixReadDescriptorCache32(KEL_ADAPTER_HANDLE Handle, uint32_t WordIndex, uint32_t* Value)
{
    const CACHE_PARTS parts = CacheParts(Handle);
    const uint32_t receiveEnd = parts.Receive / 4;
    if (Value == nullptr || WordIndex >= (parts.Receive + parts.Transmit) / 4) {
        return KEL_INVALID_PARAMETER;
    }
    const bool receive = WordIndex < receiveEnd;
    const uint32_t bankRegister = receive ? REG_RX_CACHE_BANK : REG_TX_CACHE_BANK;
    uint32_t index = receive ? WordIndex : WordIndex - receiveEnd;
    uint32_t select = Read(Handle, bankRegister) & ~CACHE_BANK_BITS;
    if (Handle->MacType > KEL_GEMRIX_MAC_FESPO_VF) {
        index += _KelGemrixGetPortNumber(Handle) * CACHE_PORT_WORDS;
    }
    if (index >= CACHE_WINDOW_WORDS) {
        select |= (((index - CACHE_WINDOW_WORDS) >> 10) + 1) & CACHE_BANK_BITS;
        index %= CACHE_WINDOW_WORDS;
    }
    Write(Handle, bankRegister, select);
    *Value = Read(Handle, (receive ? REG_RX_CACHE_WINDOW : REG_TX_CACHE_WINDOW) + index * 4);
    return KEL_SUCCESS;
}

// ---- the mailbox, the physical function's side ----

KEL_STATUS _KelGemrixSendMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    gemra_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    return gemra_write_mbx(hw, Message->Words, Message->WordCount, Message->VfIndex) == GEMRA_SUCCESS
               ? KEL_SUCCESS
               : KEL_STATUS_TIMEOUT;
}

KEL_STATUS _KelGemrixReceiveMailboxMessage(KEL_ADAPTER_HANDLE Handle, KEL_MAILBOX_MESSAGE* Message)
{
    gemra_hw* hw = HwOf(Handle);
    if (hw == nullptr) {
        return KEL_STATUS_ADAPTER_HANDLE_INVALID;
    }
    if (Message == nullptr) {
        return KEL_INVALID_PARAMETER;
    }
    // A VF without a mailbox has no request bit: the bit its number names modulo 32 would
    // be another VF's acknowledgement, which the taking would clear.
    if (Message->VfIndex >= GEMRA_PF_MAILBOXES) {
        return KEL_STATUS_TIMEOUT;
    }
    const uint32_t request = 1u << Message->VfIndex;
    for (uint32_t poll = 0; poll < MAILBOX_POLLS; poll++) {
        if ((Read(Handle, REG_MBVFICR) & request) != 0) {
            // Taken: the request bit is cleared (it clears by writing it), so the same
            // message is not read again as a new one.
            Write(Handle, REG_MBVFICR, request);
            // The record holds 16 words whatever length the caller wrote into it.
            const uint16_t words = std::min<uint16_t>(Message->WordCount, KEL_MAILBOX_WORDS);
            return gemra_read_mbx(hw, Message->Words, words, Message->VfIndex) == GEMRA_SUCCESS ? KEL_SUCCESS
                                                                                              : KEL_STATUS_TIMEOUT;
        }
        KelDelayMilliseconds(MAILBOX_POLL_MS);
    }
    return KEL_STATUS_TIMEOUT;
}

// ---- what the part says of itself ----

KEL_STATUS _KelGemrixReadSriovNumVfsDword(KEL_ADAPTER_HANDLE Handle, uint32_t* Value)
{
    if (Value == nullptr || Handle->MacType != KEL_GEMRIX_MAC_FESPO) {
        return KEL_INVALID_PARAMETER;
    }
    return KelReadPciExConfigDword(Handle->Location, SRIOV_NUM_VFS_DWORD, Value);
}

uint32_t _KelGemrixGetNumOfSupportedVfs(KEL_ADAPTER_HANDLE Handle)
{
    if (Handle->MacType != KEL_GEMRIX_MAC_FESPO) {
        return 0;
    }
    uint32_t capability = 0;
    if (KelReadPciExConfigDword(Handle->Location, SRIOV_TOTAL_VFS_DWORD, &capability) != KEL_SUCCESS) {
        return 0;
    }
    const uint32_t total = capability >> 16;
    const uint32_t flash = _KelGemrixGetEepromFlashSize(Handle);
    if (flash <= VF_FLASH_FREE_FROM) {
        KelDebugPrint(MASK_VFS, " _KelGemrixGetNumOfSupportedVfs: Flash did not have any memory for VFs.");
        return 0;
    }
    return std::min(total, flash >> VF_FLASH_SHARE_SHIFT);
}

bool _KelGemrixIsFpgaDevice(KEL_ADAPTER_HANDLE Handle)
{
    const gemra_hw* hw = HwOf(Handle);
    return hw != nullptr && hw->mac.fpga_platform;
}

KEL_STATUS _KelGemrixGetPortIndex(KEL_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* PortIndex)
{
    return _KelTolvaGetPortIndex(Handle, Index, PortIndex);
}
